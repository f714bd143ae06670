/*
 * Loads a VST 3 or LV2 bundle from a given path as a plug-in instance, and reads and sets its
 * parameters in their own units. loadPlugin chooses a loader by file extension; both loaders end
 * in createInstance, which refuses a different product or a binary from elsewhere. One
 * process-wide HostingFormats object holds the formats, the temporary LV2 search folder and the
 * LV2 units that rangeOf falls back on. Instances must be gone before releaseHosting destroys that
 * object. The parameter functions work on the plug-in's value text, from which they recover ranges
 * and units.
 */
#include "render/PluginHost.h"

#include "parameters/Identifiers.h"
#include "presets/PresetDocument.h"
#include "state/StoredParameters.h"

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
        // Null until loadLv2 creates it, because its constructor has to run while HOME is
        // redirected.
        std::unique_ptr<juce::LV2PluginFormat> lv2;
        juce::File lv2SearchFolder;
        // The unit symbol of each LV2 control port, by the port's name: the
        // framework's LV2 hosting shows bare numbers.
        std::map<juce::String, juce::String> lv2Units;

        // The LV2 host goes first, since it works with the bundle through the folder that is
        // deleted next. Left to the normal order of member destruction, it would go after the
        // folder.
        ~HostingFormats()
        {
            lv2.reset();

            // An empty File means no folder was made. The bundle inside is a symbolic link, and
            // deleteRecursively does not follow links by default, so the user's bundle stays.
            if (lv2SearchFolder != juce::File())
                lv2SearchFolder.deleteRecursively();
        }
    };

    // Held by pointer so that releaseHosting can destroy the object at a chosen moment instead of
    // at process exit.
    std::unique_ptr<HostingFormats>& hostingFormats()
    {
        static std::unique_ptr<HostingFormats> instance;
        return instance;
    }

    // Creates the shared object on first use. A call after releaseHosting, rangeOf included,
    // starts a new one with no units.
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
        HeldBackErrors()
        {
            // Text already buffered belongs to the real stderr, so it is written out before the
            // descriptor is swapped.
            std::fflush (stderr);
            saved = ::dup (STDERR_FILENO);
            held = std::tmpfile();

            // Redirects at descriptor level, so output of C libraries that write to stderr is
            // caught as well. If either step before failed, stderr is left as it is and release
            // returns an empty text.
            if (saved >= 0 && held != nullptr)
                ::dup2 (::fileno (held), STDERR_FILENO);
        }

        // Restores stderr on paths that never call release themselves; after an explicit call this
        // does nothing more.
        ~HeldBackErrors() { release(); }

        // Ends the holding back; returns what was held, on one line.
        juce::String release()
        {
            // Also the second-call case: saved is -1 by then, and the text from the first call is
            // returned again.
            if (saved < 0 || held == nullptr)
                return text;

            // Pushes buffered text into the temporary file while the descriptor still points
            // there; later it would end up on the real stderr.
            std::fflush (stderr);
            ::dup2 (saved, STDERR_FILENO);
            ::close (saved);
            saved = -1;

            std::rewind (held);
            std::string bytes;
            char chunk[512];

            // Reads in pieces of 512 bytes and keeps at most 4096, so a flood of library messages
            // cannot swell the error line.
            for (size_t n; (n = std::fread (chunk, 1, sizeof (chunk), held)) > 0 && bytes.size() < 4096;)
                bytes.append (chunk, n);

            std::fclose (held);
            held = nullptr;
            // Line breaks become spaces, since the text ends up inside a one-line message.
            text = juce::StringArray::fromLines (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()))
                       .joinIntoString (" ")
                       .trim();
            return text;
        }

    private:
        // The descriptor of the real stderr; -1 means that nothing is being held back.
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

        // stat follows symbolic links, so a plug-in opened through the linked bundle in the
        // private LV2 folder still matches the original file.
        if (::stat (binary.getFullPathName().toRawUTF8(), &wanted) != 0)
            return false;

        // dl_iterate_phdr takes a plain function pointer, so the wanted file and the result travel
        // through its data pointer.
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

                // Entries with an empty name, as the main program has on Linux, are no files to
                // compare. Device and inode are compared together, since inode numbers are unique
                // only within one device.
                if (info->dlpi_name != nullptr && info->dlpi_name[0] != 0 && ::stat (info->dlpi_name, &loaded) == 0 &&
                    loaded.st_dev == s.device && loaded.st_ino == s.inode)
                    s.found = true;

                // A non-zero result ends the walk over the loaded modules.
                return s.found ? 1 : 0;
            },
            &search);

        return search.found;
    }

    // Both the name and the maker must match exactly, case included.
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

    // The last step of both loaders. The product is checked from the description alone, so a
    // foreign plug-in is refused before an instance is made; the binary can be checked only
    // afterwards, once its code is mapped. Each null return has filled in the failure.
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

        juce::String error;
        // Covers just the creation call. It is released at once so that the library's own words
        // can be added in brackets to the failure message.
        HeldBackErrors errors;
        auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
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
            // Returning null here also destroys the instance that was just created, because the
            // unique_ptr still owns it.
            failure = {cannotLoad (bundle, "another copy of the same plug-in, installed elsewhere, was loaded instead "
                                           "(LV2 hosts use the first copy on their search path)"),
                       1};
            return nullptr;
        }

        return instance;
    }

    // Holds copies of what the manifest says, so it stays usable after the lilv world it came from
    // is freed.
    struct Lv2Entry
    {
        juce::String uri;
        juce::File binary;
        std::map<juce::String, juce::String> units;
    };

    // Finds a unit in two steps: from the port to its unit node, then from that node to the
    // symbol, such as "ms". Ports lacking either are left out of the map. The key is the port
    // name, because rangeOf looks units up by parameter name.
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

            // If two ports share a name, the later one replaces the earlier.
            if (symbol != nullptr && name != nullptr)
                units[juce::String::fromUTF8 (lilv_node_as_string (name))] =
                    juce::String::fromUTF8 (lilv_node_as_string (symbol));

            // These nodes belong to the caller. lilv_node_free accepts null, so ports without a
            // unit need no special case.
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
        // Uses a lilv world of its own that loads one bundle, so plug-ins installed elsewhere do
        // not appear in the result.
        std::vector<Lv2Entry> entries;
        auto* world = lilv_world_new();

        if (world == nullptr)
            return entries;

        // lilv expects a bundle URI to end with a slash, as it names a folder.
        const auto folder = juce::File::addTrailingSeparator (bundle.getFullPathName());
        auto* bundleUri = lilv_new_file_uri (world, nullptr, folder.toRawUTF8());
        lilv_world_load_bundle (world, bundleUri);

        // The collection belongs to the world: it is not freed here and must not be used once the
        // world is gone.
        const auto* plugins = lilv_world_get_all_plugins (world);

        LILV_FOREACH (plugins, i, plugins)
        {
            const auto* plugin = lilv_plugins_get (plugins, i);
            Lv2Entry entry;
            entry.uri = juce::String::fromUTF8 (lilv_node_as_uri (lilv_plugin_get_uri (plugin)));

            // Without a library, or with one that is no file URI, the binary path stays empty.
            // isLoaded then fails, so createInstance refuses the plug-in.
            if (const auto* library = lilv_plugin_get_library_uri (plugin))
            {
                if (auto* path = lilv_file_uri_parse (lilv_node_as_uri (library), nullptr))
                {
                    entry.binary = juce::File (juce::String::fromUTF8 (path));
                    // The parsed path is allocated by lilv and has to go back through lilv_free.
                    lilv_free (path);
                }
            }

            entry.units = readPortUnits (world, plugin);
            entries.push_back (entry);
        }

        // Nodes are released before the world that created them.
        lilv_node_free (bundleUri);
        lilv_world_free (world);
        return entries;
    }

    // Reads the manifest to learn the one plug-in's URI, binary and units, then builds a private
    // search folder, starts the LV2 host with it and creates the instance by URI. Each step needs
    // the one before, and each failure returns null with a message.
    std::unique_ptr<juce::AudioPluginInstance> loadLv2 (const juce::File& bundle, double sampleRate, int blockSize,
                                                        Failure& failure)
    {
        struct stat manifest;

        // Tells a folder without a manifest from one whose manifest declares nothing, so that the
        // two get different messages.
        if (::stat (bundle.getChildFile ("manifest.ttl").getFullPathName().toRawUTF8(), &manifest) != 0 ||
            !S_ISREG (manifest.st_mode))
        {
            failure = {cannotLoad (bundle, "it has no manifest.ttl"), 1};
            return nullptr;
        }

        HeldBackErrors errors;
        const auto entries = readLv2Manifest (bundle);
        const auto details = errors.release();

        if (entries.empty())
        {
            failure = {withDetails (cannotLoad (bundle, "its manifest declares no LV2 plug-in"), details), 1};
            return nullptr;
        }

        // The caller names a bundle and not a plug-in, so with two or more entries there would be
        // no way to know which one is meant.
        if (entries.size() > 1)
        {
            failure = {cannotLoad (bundle, "its manifest declares " + juce::String ((int) entries.size()) +
                                               " plug-ins; give a bundle of one"),
                       1};
            return nullptr;
        }

        const auto& entry = entries.front();

        // LV2 hosts find plug-ins by searching folders of bundles; a private
        // folder that holds only this bundle limits the search to it. The
        // framework also searches ~/.lv2 when it starts, where an installed
        // copy of the same plug-in would be taken first: it starts with HOME
        // pointing into the private folder.
        auto& hosting = formats();
        // mkdtemp writes the final name over the six X characters, so the pattern has to be a
        // modifiable string.
        std::string pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("rivulen-render-XXXXXX")
                                  .getFullPathName()
                                  .toStdString();

        if (::mkdtemp (pattern.data()) == nullptr)
        {
            failure = {cannotLoad (bundle, "cannot create a private LV2 search folder"), 1};
            return nullptr;
        }

        // Stored as soon as the folder exists, so that the destructor of HostingFormats removes it
        // even if a later step fails.
        hosting.lv2SearchFolder = juce::File (juce::String (pattern));

        // A link avoids copying the bundle and leads to the same file on disk, which the inode
        // comparison in isLoaded relies on.
        if (!bundle.createSymbolicLink (hosting.lv2SearchFolder.getChildFile (bundle.getFileName()), true))
        {
            failure = {cannotLoad (bundle, "cannot prepare the private LV2 search folder"), 1};
            return nullptr;
        }

        {
            // Other bundles on the system may be broken or duplicated; that is
            // no concern of this render.
            HeldBackErrors othersBundles;
            const auto* home = std::getenv ("HOME");
            // Copied before setenv, which may invalidate the pointer that getenv returned. The
            // optional keeps an unset HOME apart from an empty one, so each is restored as it was.
            const std::optional<std::string> savedHome =
                home != nullptr ? std::optional<std::string> (home) : std::nullopt;
            ::setenv ("HOME", hosting.lv2SearchFolder.getFullPathName().toRawUTF8(), 1);
            // The constructor is the part that needs the redirected HOME. The variable belongs to
            // the whole process, so it is put back straight after.
            hosting.lv2 = std::make_unique<juce::LV2PluginFormat>();

            if (savedHome)
                ::setenv ("HOME", savedHome->c_str(), 1);
            else
                ::unsetenv ("HOME");

            // Neither recursive nor asynchronous: the bundle link sits directly in the folder, and
            // the search has to be finished before the lookup by URI below.
            hosting.lv2->searchPathsForPlugins (juce::FileSearchPath (hosting.lv2SearchFolder.getFullPathName()), false,
                                                false);
        }

        juce::OwnedArray<juce::PluginDescription> types;
        // An LV2 plug-in is identified by its URI, not by a file path.
        hosting.lv2->findAllTypesForFile (types, entry.uri);

        if (types.isEmpty())
        {
            failure = {cannotLoad (bundle, "the LV2 host cannot read the plug-in <" + entry.uri + ">"), 1};
            return nullptr;
        }

        // Set before the instance is created, so the units are in place for the first call of
        // rangeOf.
        hosting.lv2Units = entry.units;
        return createInstance (*hosting.lv2, *types[0], bundle, entry.binary, sampleRate, blockSize, failure);
    }

    std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                         Failure& failure)
    {
        // The module is expected to carry the bundle's name: Example.vst3 needs
        // Contents/x86_64-linux/Example.so. createInstance later checks that this very file was
        // loaded.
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

        // Starts from the first type, so that if none is ours, createInstance still has one to
        // name in its refusal. Otherwise the last matching type is taken.
        const auto* chosen = types[0];

        for (const auto* type : types)
            if (isOurs (*type))
                chosen = type;

        return createInstance (hosting.vst3, *chosen, bundle, binary, sampleRate, blockSize, failure);
    }

    // Reads the leading number of a value text, including the display form of a
    // signed value, where a space follows the sign ("- 25.0 %").
    double leadingNumber (const juce::String& text, juce::String* rest = nullptr)
    {
        // "+ 3.5 dB" loses its sign and the space after it, the scan takes "3.5", and "dB" is left
        // as the rest.
        auto trimmed = text.trim();
        juce::String sign;

        if (trimmed.startsWithChar ('-') || trimmed.startsWithChar ('+'))
        {
            sign = trimmed.substring (0, 1);
            trimmed = trimmed.substring (1).trimStart();
        }

        int end = 0;
        bool seenDigit = false;
        bool seenPoint = false;

        // A second point ends the number: "1.2.3" gives 1.2 with the rest ".3". A point may also
        // come first, so ".5" is 0.5.
        while (end < trimmed.length())
        {
            const auto c = trimmed[end];

            if (juce::CharacterFunctions::isDigit (c))
                seenDigit = true;
            else if (c == '.' && !seenPoint)
                seenPoint = true;
            else
                break;

            ++end;
        }

        if (rest != nullptr)
            *rest = seenDigit ? trimmed.substring (end).trim() : text.trim();

        // A lone sign or a lone point has no digit and counts as no number. Callers detect this
        // with std::isnan, as NaN would slip through range comparisons.
        if (!seenDigit)
            return std::nan ("");

        const auto magnitude = trimmed.substring (0, end).getDoubleValue();
        return sign == "-" ? -magnitude : magnitude;
    }

    juce::String formatNumber (double value)
    {
        // Enough decimals for the ranges of this plug-in, without trailing zeros.
        auto text = juce::String (value, 3);

        // Looks for a point first, since stripping zeros from a whole number would change it:
        // "200" would become "2".
        if (text.contains ("."))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

        // Values that round to zero from below would otherwise be shown with a minus sign.
        return text == "-0" ? juce::String ("0") : text;
    }

    juce::String withUnit (double value, const juce::String& unit)
    {
        return unit.isEmpty() ? formatNumber (value) : formatNumber (value) + " " + unit;
    }

    bool isBypass (juce::AudioPluginInstance& plugin, juce::AudioProcessorParameter* parameter)
    {
        // Identity, not name, decides: a parameter that merely has "bypass" in its name is kept.
        return parameter == plugin.getBypassParameter();
    }

} // namespace

// Destroys the formats and deletes the temporary LV2 folder. Plug-in instances have to be
// destroyed before this call, as the formats must outlive them.
void releaseHosting()
{
    hostingFormats().reset();
}

juce::File defaultPluginBundle()
{
    // An installed bundle takes precedence over the build tree. The fallback path is fixed at
    // compile time and not checked here; loadPlugin reports it if it does not exist.
    const auto installed = juce::File ("~/.vst3").getChildFile (kProductName + ".vst3");

    if (installed.isDirectory())
        return installed;

    return juce::File (RIVULEN_BUILD_TREE_VST3);
}

// The single entry point for loading. A null result comes with the failure filled in, whichever
// branch produced it; the existence check comes first so that a mistyped path is not reported as a
// damaged bundle.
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

// Recovers the range by parsing the text shown at normalised 0 and 1, for example 5 and 200 from
// "5 ms" and "200 ms".
ParameterRange rangeOf (const juce::AudioProcessorParameter& parameter)
{
    ParameterRange range;
    juce::String unit;
    range.minimum = leadingNumber (parameter.getText (0.0f, 100), &unit);
    range.unit = unit;

    // A unit in the text itself wins; the manifest's unit fills in only when the host shows a bare
    // number.
    if (const auto lv2Unit = formats().lv2Units.find (parameter.getName (100));
        unit.isEmpty() && lv2Unit != formats().lv2Units.end())
        range.unit = lv2Unit->second;

    range.maximum = leadingNumber (parameter.getText (1.0f, 100));
    return range;
}

// Keeps the plug-in's parameter order, which the listings below therefore follow.
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> result;

    for (auto* parameter : plugin.getParameters())
        if (!isBypass (plugin, parameter))
            result.add (parameter);

    return result;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    // Ignores case for names typed by a user, and skips the bypass, which therefore cannot be set
    // by name.
    for (auto* parameter : ownParameters (plugin))
        if (parameter->getName (100).equalsIgnoreCase (name))
            return parameter;

    return nullptr;
}

// Validates in stages and touches the parameter only at the end, so a failure at any stage changes
// nothing.
bool applySetting (juce::AudioPluginInstance& plugin, const ParameterSetting& setting, Failure& failure)
{
    auto* parameter = findParameter (plugin, setting.name);

    if (parameter == nullptr)
    {
        juce::StringArray names;

        for (auto* own : ownParameters (plugin))
            names.add (own->getName (100));

        failure = {
            "unknown parameter \"" + setting.name + "\" (the parameters are " + names.joinIntoString (", ") + ")", 2};
        return false;
    }

    const auto name = parameter->getName (100);
    const auto range = rangeOf (*parameter);
    const auto allowed = formatNumber (range.minimum) + " to " + withUnit (range.maximum, range.unit);
    juce::String unit;
    const auto value = leadingNumber (setting.value, &unit);

    if (std::isnan (value))
    {
        failure = {name + " needs a number from " + allowed + ", not \"" + setting.value + "\"", 2};
        return false;
    }

    // "MS" is accepted for "ms". When the user gives no unit, or none is known for the parameter,
    // the mismatch check is skipped.
    const auto sameUnit = unit.removeCharacters (" ").equalsIgnoreCase (range.unit.removeCharacters (" "));

    if (unit.isNotEmpty() && range.unit.isNotEmpty() && !sameUnit)
    {
        failure = {name + " is set in " + range.unit + ", not \"" + unit + "\" (allowed: " + allowed + ")", 2};
        return false;
    }

    // The value text shows the ends rounded; allow for that rounding.
    const auto tolerance = 1.0e-6 * (range.maximum - range.minimum);

    // The slack grows with the range: a span of 100 allows 0.0001 beyond either end.
    if (value < range.minimum - tolerance || value > range.maximum + tolerance)
    {
        failure = {name + " = " + setting.value + " is out of range: allowed " + allowed, 2};
        return false;
    }

    // Only the number is passed on, without the unit, and the plug-in's own parser maps it to the
    // normalised value.
    parameter->setValue (parameter->getValueForText (juce::String (value, 6)));
    return true;
}

namespace
{
    // A stored text as part of a one-line message.
    juce::String oneLine (const juce::String& text)
    {
        juce::String result;

        // Stored text may hold line breaks or other control characters, which would split the
        // message; each is replaced by "?".
        for (auto c : text)
            result += juce::CharacterFunctions::isPrintable (c) || c > 127 ? c : (juce::juce_wchar) '?';

        return result;
    }

    // Covers the statuses without a default branch, so a compiler can warn when a new one is
    // added. The two cases that quote the root element need document.root to be set.
    juce::String presetReadFailure (const PresetDocument& document, const juce::String& name)
    {
        using Status = PresetDocument::Status;

        switch (document.status)
        {
            case Status::missing:
                return "cannot read preset " + name + ": no such file";
            case Status::notRegularFile:
                return "cannot read preset " + name + ": not a regular file";
            case Status::tooLarge:
                // Shifting by 20 bits turns bytes into whole units of 1048576.
                return "cannot read preset " + name + ": larger than " +
                       juce::String (PresetDocument::maximumFileBytes >> 20) + " MB";
            case Status::unreadable:
                return "cannot read preset " + name + ": it cannot be read";
            case Status::notXml:
                return "cannot read preset " + name + ": not an XML file";
            case Status::otherMaker:
                return "not a " + kProductName + " preset: " + name + " has the root element <" +
                       oneLine (document.root->getTagName()) + ">, expected <" + kManufacturer + ">";
            case Status::otherProduct:
                return "not a " + kProductName + " preset: " + name + " is for the product \"" +
                       oneLine (document.root->getStringAttribute ("product")) + "\"";
            case Status::noParameters:
                return "broken preset " + name + ": it has no <Parameters> element";
            case Status::valid:
                break;
        }

        return {};
    }

    // Stored entries name parameters by identifier, exactly as the plug-in
    // matches them; its identifiers double as its parameter names.
    juce::AudioProcessorParameter* findStoredParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
    {
        // Compares case-sensitively, since stored identifiers are written by programs and not
        // typed.
        for (auto* parameter : ownParameters (plugin))
            if (parameter->getName (100) == id)
                return parameter;

        return nullptr;
    }
} // namespace

bool applyPreset (juce::AudioPluginInstance& plugin, const juce::File& file, Failure& failure)
{
    const auto document = readPresetDocument (file, "Parameters");

    if (!document.isValid())
    {
        failure = {presetReadFailure (document, file.getFullPathName()), 1};
        return false;
    }

    // Lets the reader sort out unknown identifiers; the loop relies on that, as it uses the found
    // parameter without testing for null.
    const auto isKnown = [&plugin] (const juce::String& id) { return findStoredParameter (plugin, id) != nullptr; };

    // As the plug-in loads a preset: an entry without a value means the
    // default, a value beyond the range its end; parameters without an entry
    // keep their value.
    for (const auto& stored : readStoredParameterValues (*document.parameters, isKnown))
    {
        auto* parameter = findStoredParameter (plugin, stored.id);

        if (!stored.value.has_value())
        {
            // getDefaultValue is already on the 0 to 1 scale.
            parameter->setValue (parameter->getDefaultValue());
            continue;
        }

        const auto range = rangeOf (*parameter);
        const auto value = *stored.value;

        // Out-of-range values are pulled to the nearest end instead of being refused as in
        // applySetting: 3 in a range of 5 to 200 sets 0.
        if (value <= range.minimum)
            parameter->setValue (0.0f);
        else if (value >= range.maximum)
            parameter->setValue (1.0f);
        else
            parameter->setValue (parameter->getValueForText (juce::String (value, 6)));
    }

    return true;
}

juce::String describeParameters (juce::AudioPluginInstance& plugin)
{
    juce::String text;

    for (auto* parameter : ownParameters (plugin))
    {
        const auto range = rangeOf (*parameter);
        // The default passes through text and back to a number, so that a unit known only from the
        // manifest is shown with it as well.
        text << parameter->getName (100).paddedRight (' ', 10) << " " << formatNumber (range.minimum) << " to "
             << withUnit (range.maximum, range.unit) << ", default "
             << withUnit (leadingNumber (parameter->getText (parameter->getDefaultValue(), 100)), range.unit) << "\n";
    }

    return text;
}

juce::String currentSettings (juce::AudioPluginInstance& plugin)
{
    juce::StringArray parts;

    // Shows the text as the host gives it, so an LV2 value appears here without its unit.
    for (auto* parameter : ownParameters (plugin))
        parts.add (parameter->getName (100) + " " + parameter->getText (parameter->getValue(), 100));

    return parts.joinIntoString (", ");
}
} // namespace korvalis::render
