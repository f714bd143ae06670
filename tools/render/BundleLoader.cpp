/*
 * Loads one plug-in from a .vst3 or .lv2 bundle and returns an instance, or null with a one-line
 * failure. loadPlugin() picks the path by extension; both paths obtain a description from the JUCE
 * host and end in createInstance(), which checks the name and maker and then that the process
 * mapped the bundle's own binary. The hosting formats live in one process-wide object made at
 * first use, and instances must be gone before the next LV2 load or releaseHosting() drops them.
 * Loading redirects stderr and, for LV2, HOME for the whole process, so two loads must not run at
 * once.
 */
#include "render/BundleLoader.h"

#include "parameters/Identifiers.h"

#include <lilv/lilv/lilv.h>

#include <cstdio>
#include <cstdlib>
#include <link.h>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace korvalis::render
{
namespace
{
    // The hosting formats and the LV2 search folder outlive every instance they create.
    struct HostingFormats
    {
        juce::VST3PluginFormat vst3;
        // Null until the first LV2 load, and again after releaseLv2().
        std::unique_ptr<juce::LV2PluginFormat> lv2;
        // A default File means that there is no folder to delete.
        juce::File lv2SearchFolder;
        // The unit symbol of each LV2 control port, by the port's name: the
        // framework's LV2 hosting shows bare numbers.
        std::map<juce::String, juce::String> lv2Units;

        ~HostingFormats() { releaseLv2(); }

        // Returns the LV2 side to its starting state, so a second call does nothing. The format
        // goes first because it found its bundle through the folder deleted next.
        void releaseLv2()
        {
            lv2.reset();

            // The folder holds the bundle as a symbolic link. deleteRecursively() removes links
            // without following them by default, so the user's bundle stays.
            if (lv2SearchFolder != juce::File())
                lv2SearchFolder.deleteRecursively();

            lv2SearchFolder = juce::File();
        }
    };

    // Hands out the pointer itself, so that releaseHosting() can empty it before the process ends
    // and formats() can fill it again.
    std::unique_ptr<HostingFormats>& hostingFormats()
    {
        static std::unique_ptr<HostingFormats> instance;
        return instance;
    }

    // Makes the object on first use and again after releaseHosting(); a reference kept across that
    // call would dangle.
    HostingFormats& formats()
    {
        auto& instance = hostingFormats();

        if (instance == nullptr)
            instance = std::make_unique<HostingFormats>();

        return *instance;
    }

    juce::String cannotLoad (const juce::File& bundle, const juce::String& why)
    {
        return "cannot load plug-in " + bundle.getFullPathName() + ": " + why;
    }

    // Holds back what the hosting libraries print on stderr while a plug-in
    // loads, so that a failure is still one line: the text joins its message.
    class HeldBackErrors
    {
    public:
        // Works on the file descriptor, so output from C libraries is caught as well as the
        // framework's. The flush sends text printed earlier to the real stderr before the switch.
        // Unless both the duplicate and the temporary file exist, stderr is left as it is.
        HeldBackErrors()
        {
            std::fflush (stderr);
            saved = ::dup (STDERR_FILENO);
            held = std::tmpfile();

            if (saved >= 0 && held != nullptr)
                ::dup2 (::fileno (held), STDERR_FILENO);
        }

        ~HeldBackErrors() { release(); }

        // Ends the holding back; returns what was held, on one line.
        juce::String release()
        {
            // A later call returns the text of the first, which lets the destructor run after an
            // explicit release().
            if (saved < 0 || held == nullptr)
                return text;

            // Buffered text must go into the temporary file before the descriptor is switched
            // back, or it would show up on the real stderr.
            std::fflush (stderr);
            ::dup2 (saved, STDERR_FILENO);
            ::close (saved);
            // Marks the holding back as over for the test at the top.
            saved = -1;

            // The duplicated descriptor shares the file's position, which the writes have left at
            // the end.
            std::rewind (held);
            std::string bytes;
            char chunk[512];

            // Keeps at most 4096 bytes, so a noisy library cannot swell the message. After eight
            // full chunks of 512 bytes the size test fails, and a ninth chunk already read is
            // dropped.
            for (size_t n; (n = std::fread (chunk, 1, sizeof (chunk), held)) > 0 && bytes.size() < 4096;)
                bytes.append (chunk, n);

            std::fclose (held);
            held = nullptr;
            // Line breaks become spaces, because the text ends up inside a one-line failure.
            text = juce::StringArray::fromLines (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()))
                       .joinIntoString (" ")
                       .trim();
            return text;
        }

    private:
        int saved = -1;
        std::FILE* held = nullptr;
        juce::String text;
    };

    juce::String withDetails (const juce::String& message, const juce::String& details)
    {
        return details.isEmpty() ? message : message + " (" + details + ")";
    }

    // Whether the process has mapped this very file (the same inode, whatever
    // the path it was opened by).
    bool isLoaded (const juce::File& binary)
    {
        struct stat wanted;

        // A binary that cannot be examined counts as not loaded, and so does the empty path of an
        // LV2 entry without a library. createInstance() then refuses the plug-in.
        if (::stat (binary.getFullPathName().toRawUTF8(), &wanted) != 0)
            return false;

        // Carries the wanted identity in and the answer out through the callback's void pointer,
        // as a lambda used as a C callback cannot capture.
        struct Search
        {
            dev_t device;
            ino_t inode;
            bool found = false;
        } search{wanted.st_dev, wanted.st_ino};

        ::dl_iterate_phdr (
            [] (dl_phdr_info* info, size_t, void* data)
            {
                auto& s = *static_cast<Search*> (data);
                struct stat loaded;

                // The main program is listed with an empty name, and some entries have no file
                // behind them; both are passed over. Device and inode are compared together
                // because an inode number is unique only within one device.
                if (info->dlpi_name != nullptr && info->dlpi_name[0] != 0 && ::stat (info->dlpi_name, &loaded) == 0 &&
                    loaded.st_dev == s.device && loaded.st_ino == s.inode)
                    s.found = true;

                // A nonzero result ends the walk.
                return s.found ? 1 : 0;
            },
            &search);

        return search.found;
    }

    bool isOurs (const juce::PluginDescription& description)
    {
        return description.name == kProductName && description.manufacturerName == kManufacturer;
    }

    juce::String describe (const juce::PluginDescription& description)
    {
        return "\"" + description.name + "\" by " +
               (description.manufacturerName.isEmpty() ? juce::String ("an unnamed maker")
                                                       : description.manufacturerName);
    }

    // The last stage of both formats. The description is checked before anything is created, so a
    // foreign plug-in is never instantiated here. The binary must be the module inside the bundle
    // asked for, since the final check compares it with what the process has mapped.
    std::unique_ptr<juce::AudioPluginInstance> createInstance (juce::AudioPluginFormat& format,
                                                               const juce::PluginDescription& description,
                                                               const juce::File& bundle, const juce::File& binary,
                                                               double sampleRate, int blockSize, Failure& failure)
    {
        if (!isOurs (description))
        {
            failure = {cannotLoad (bundle, "it holds " + describe (description) + ", not " + kProductName + " by " +
                                               kManufacturer),
                       1};
            return nullptr;
        }

        // The reason can arrive in two ways: error receives the host's own message, while errors
        // collects what libraries print. The failure puts the printed text in brackets after the
        // message.
        juce::String error;
        HeldBackErrors errors;
        auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
        // Released at once, so that stderr works again before the checks below. On success the
        // held text is dropped.
        const auto details = errors.release();

        if (instance == nullptr)
        {
            failure = {withDetails (
                           cannotLoad (bundle, error.isEmpty() ? juce::String ("the plug-in refused to start") : error),
                           details),
                       1};
            return nullptr;
        }

        // The host may have found the same plug-in elsewhere first; render only
        // through the code of the bundle asked for.
        if (!isLoaded (binary))
        {
            failure = {cannotLoad (bundle, "another copy of the same plug-in, installed elsewhere, was loaded instead "
                                           "(LV2 hosts use the first copy on their search path)"),
                       1};
            // The instance of the other copy is destroyed on this return.
            return nullptr;
        }

        return instance;
    }

    // What the manifest tells of one plug-in, copied out of lilv. The binary stays empty when no
    // library is declared.
    struct Lv2Entry
    {
        juce::String uri;
        juce::File binary;
        std::map<juce::String, juce::String> units;
    };

    // Follows each port to its unit and the unit to its symbol: a port named "Delay" whose unit
    // has the symbol "ms" gives units["Delay"] = "ms". Ports lacking either are left out, and if
    // two ports share a name the later one wins. The symbol is looked up in the same world, which
    // holds this bundle alone, so the bundle itself has to state it.
    std::map<juce::String, juce::String> readPortUnits (LilvWorld* world, const LilvPlugin* plugin)
    {
        std::map<juce::String, juce::String> units;
        auto* unitKey = lilv_new_uri (world, "http://lv2plug.in/ns/extensions/units#unit");
        auto* symbolKey = lilv_new_uri (world, "http://lv2plug.in/ns/extensions/units#symbol");

        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            auto* unit = lilv_port_get (plugin, port, unitKey);
            auto* symbol = unit != nullptr ? lilv_world_get (world, unit, symbolKey, nullptr) : nullptr;
            auto* name = lilv_port_get_name (plugin, port);

            if (symbol != nullptr && name != nullptr)
                units[juce::String::fromUTF8 (lilv_node_as_string (name))] =
                    juce::String::fromUTF8 (lilv_node_as_string (symbol));

            // These three nodes belong to the caller and are freed for each port. lilv_node_free()
            // accepts null, so a port without a unit needs no extra test.
            lilv_node_free (name);
            lilv_node_free (symbol);
            lilv_node_free (unit);
        }

        lilv_node_free (symbolKey);
        lilv_node_free (unitKey);
        return units;
    }

    // The plug-ins the bundle's own manifest declares, read by lilv from that
    // bundle alone.
    std::vector<Lv2Entry> readLv2Manifest (const juce::File& bundle)
    {
        std::vector<Lv2Entry> entries;
        auto* world = lilv_world_new();

        // The caller sees an empty list and reports that no plug-in is declared.
        if (world == nullptr)
            return entries;

        // lilv requires a bundle's URI to end in a slash; without it, relative names in the
        // manifest would resolve against the parent folder.
        const auto folder = juce::File::addTrailingSeparator (bundle.getFullPathName());
        auto* bundleUri = lilv_new_file_uri (world, nullptr, folder.toRawUTF8());
        lilv_world_load_bundle (world, bundleUri);

        // The collection and its plug-ins belong to the world, so whatever is kept must be copied
        // before the world is freed.
        const auto* plugins = lilv_world_get_all_plugins (world);

        LILV_FOREACH (plugins, i, plugins)
        {
            const auto* plugin = lilv_plugins_get (plugins, i);
            Lv2Entry entry;
            entry.uri = juce::String::fromUTF8 (lilv_node_as_uri (lilv_plugin_get_uri (plugin)));

            // The library is given as a file URI. lilv decodes it into a path that it allocates
            // itself, hence lilv_free().
            if (const auto* library = lilv_plugin_get_library_uri (plugin))
            {
                if (auto* path = lilv_file_uri_parse (lilv_node_as_uri (library), nullptr))
                {
                    entry.binary = juce::File (juce::String::fromUTF8 (path));
                    lilv_free (path);
                }
            }

            entry.units = readPortUnits (world, plugin);
            entries.push_back (entry);
        }

        lilv_node_free (bundleUri);
        // Safe only at the end: the entries hold their own strings and files, and nothing in them
        // points into the world.
        lilv_world_free (world);
        return entries;
    }

    // LV2 hosts find plug-ins by searching folders of bundles; a private
    // folder that holds only this bundle limits the search to it. The
    // framework also searches ~/.lv2 when it starts, where an installed copy
    // of the same plug-in would be taken first: it starts with HOME pointing
    // into the private folder.
    bool startPrivateLv2Search (HostingFormats& hosting, const juce::File& bundle, Failure& failure)
    {
        // A later render (of a batch) starts its own search; the instances
        // of the last one are gone.
        hosting.releaseLv2();
        // A mutable string, because mkdtemp() replaces the six X characters in place with a unique
        // suffix and creates the folder under that name.
        std::string pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("rivulen-render-XXXXXX")
                                  .getFullPathName()
                                  .toStdString();

        if (::mkdtemp (pattern.data()) == nullptr)
        {
            failure = {cannotLoad (bundle, "cannot create a private LV2 search folder"), 1};
            return false;
        }

        // Stored before the next step can fail, so that releaseLv2() will delete the folder in
        // that case too.
        hosting.lv2SearchFolder = juce::File (juce::String (pattern));

        // The link keeps the bundle's own file name, so the search sees it under its .lv2 name.
        if (!bundle.createSymbolicLink (hosting.lv2SearchFolder.getChildFile (bundle.getFileName()), true))
        {
            failure = {cannotLoad (bundle, "cannot prepare the private LV2 search folder"), 1};
            return false;
        }

        {
            // Other bundles on the system may be broken or duplicated; that is
            // no concern of this render.
            HeldBackErrors othersBundles;
            // Copied into a string before setenv(), which may invalidate the pointer getenv()
            // returned. The optional keeps an unset HOME apart from an empty one, so that each is
            // put back as it was.
            const auto* home = std::getenv ("HOME");
            const std::optional<std::string> savedHome =
                home != nullptr ? std::optional<std::string> (home) : std::nullopt;
            ::setenv ("HOME", hosting.lv2SearchFolder.getFullPathName().toRawUTF8(), 1);
            // HOME has to be changed before this constructor runs and is restored straight after
            // it, so the plug-in created later sees the user's real one.
            hosting.lv2 = std::make_unique<juce::LV2PluginFormat>();

            if (savedHome)
                ::setenv ("HOME", savedHome->c_str(), 1);
            else
                ::unsetenv ("HOME");

            // The returned list is not needed. The call makes the host read the linked bundle, so
            // that loadLv2() can then ask for the plug-in by its URI.
            hosting.lv2->searchPathsForPlugins (juce::FileSearchPath (hosting.lv2SearchFolder.getFullPathName()), false,
                                                false);
        }

        return true;
    }

    // Reads the manifest twice: first with lilv alone, to learn the URI, the binary and the units
    // and to insist on a single plug-in, then through JUCE's host, which creates the instance.
    std::unique_ptr<juce::AudioPluginInstance> loadLv2 (const juce::File& bundle, double sampleRate, int blockSize,
                                                        Failure& failure)
    {
        struct stat manifest;

        // A folder of that name does not count; a symbolic link to a regular file does, because
        // stat() follows links.
        if (::stat (bundle.getChildFile ("manifest.ttl").getFullPathName().toRawUTF8(), &manifest) != 0 ||
            !S_ISREG (manifest.st_mode))
        {
            failure = {cannotLoad (bundle, "it has no manifest.ttl"), 1};
            return nullptr;
        }

        // Covers only the reading of the manifest; the printed text is used only when no plug-in
        // was found. The later stages hold stderr back for themselves.
        HeldBackErrors errors;
        const auto entries = readLv2Manifest (bundle);
        const auto details = errors.release();

        if (entries.empty())
        {
            failure = {withDetails (cannotLoad (bundle, "its manifest declares no LV2 plug-in"), details), 1};
            return nullptr;
        }

        if (entries.size() > 1)
        {
            failure = {cannotLoad (bundle, "its manifest declares " + juce::String ((int) entries.size()) +
                                               " plug-ins; give a bundle of one"),
                       1};
            return nullptr;
        }

        const auto& entry = entries.front();

        auto& hosting = formats();

        if (!startPrivateLv2Search (hosting, bundle, failure))
            return nullptr;

        juce::OwnedArray<juce::PluginDescription> types;
        // LV2 plug-ins are identified by URI, so the URI takes the place of a file path here.
        hosting.lv2->findAllTypesForFile (types, entry.uri);

        if (types.isEmpty())
        {
            failure = {cannotLoad (bundle, "the LV2 host cannot read the plug-in <" + entry.uri + ">"), 1};
            return nullptr;
        }

        // Replaces the units of an earlier bundle, for lv2UnitOf() to read. They are set before
        // the instance is created and stay if that fails; a VST 3 load does not touch them.
        hosting.lv2Units = entry.units;
        return createInstance (*hosting.lv2, *types[0], bundle, entry.binary, sampleRate, blockSize, failure);
    }

    std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                         Failure& failure)
    {
        // The module must carry the bundle's name: Echo.vst3 needs Contents/x86_64-linux/Echo.so
        // inside it. The same path later proves that this copy was loaded.
        const auto binary =
            bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");

        if (!binary.existsAsFile())
        {
            failure = {cannotLoad (bundle, "it has no module Contents/x86_64-linux/" + binary.getFileName()), 1};
            return nullptr;
        }

        auto& hosting = formats();
        juce::OwnedArray<juce::PluginDescription> types;
        hosting.vst3.findAllTypesForFile (types, bundle.getFullPathName());

        if (types.isEmpty())
        {
            failure = {cannotLoad (bundle, "no VST 3 plug-in found in it"), 1};
            return nullptr;
        }

        // A module can hold several plug-ins, so a matching one is preferred wherever it stands in
        // the list. With no match the first stays chosen, and createInstance() names it in its
        // refusal.
        const auto* chosen = types[0];

        for (const auto* type : types)
            if (isOurs (*type))
                chosen = type;

        return createInstance (hosting.vst3, *chosen, bundle, binary, sampleRate, blockSize, failure);
    }

} // namespace

// Also deletes the private LV2 folder, through the destructor, and forgets the units.
void releaseHosting()
{
    hostingFormats().reset();
}

// JUCE expands the leading ~ to the user's home folder. Only a directory counts as installed, as a
// VST 3 bundle is a folder; the fallback is returned without a check.
juce::File defaultPluginBundle (const juce::File& fallback)
{
    const auto installed = juce::File ("~/.vst3").getChildFile (kProductName + ".vst3");
    return installed.isDirectory() ? installed : fallback;
}

// Goes by the extension alone and leaves the bundle's contents to the two loaders. The failure is
// written only when null is returned.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize,
                                                       Failure& failure)
{
    if (!bundle.exists())
    {
        failure = {"cannot load plug-in " + bundle.getFullPathName() + ": no such bundle", 1};
        return nullptr;
    }

    if (bundle.hasFileExtension ("lv2"))
        return loadLv2 (bundle, sampleRate, blockSize, failure);

    if (bundle.hasFileExtension ("vst3"))
        return loadVst3 (bundle, sampleRate, blockSize, failure);

    failure = {"cannot load plug-in " + bundle.getFullPathName() + ": not a .vst3 or .lv2 bundle", 1};
    return nullptr;
}

// The name must match exactly. Before any LV2 load, formats() makes an object with an empty map
// and the answer is an empty text.
juce::String lv2UnitOf (const juce::String& parameterName)
{
    const auto& units = formats().lv2Units;
    const auto found = units.find (parameterName);
    return found != units.end() ? found->second : juce::String();
}
} // namespace korvalis::render
