#pragma once

// A machine that looks like a musician's, for the lifetime of the object:
// - a fresh temporary HOME with its own XDG folders and plug-in search paths
//   (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME,
//   LV2_PATH, VST3_PATH), so nothing reaches the real user's files;
// - an installed copy of our bundles, as the main command installs them:
//   ~/.vst3/Rivulen v2.vst3 and ~/.lv2/Rivulen v2.lv2;
// - another maker's plug-in ("Plain Gain" by "Elsewhere Audio") installed in
//   both formats beside ours.
// The environment is restored and the folder removed on destruction. The
// environment is the process's: one machine at a time, made before the
// threads or child processes that should see it.
//
// Link the CMake target RivulenMusicianMachine to use it; Options leaves out
// our bundles (a machine before the install) or the other maker's plug-in.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace rivulen::test
{
class MusicianMachine
{
public:
    struct Options
    {
        bool installOurBundles = true;
        bool installForeignPlugins = true;
    };

    MusicianMachine()
        : MusicianMachine (Options{})
    {
    }

    explicit MusicianMachine (Options options)
    {
        // mkdtemp picks a fresh name atomically: parallel tests never share a folder.
        const auto tmp = juce::File::getSpecialLocation (juce::File::tempDirectory);
        std::string pattern = tmp.getChildFile ("home-XXXXXX").getFullPathName().toStdString();

        if (::mkdtemp (pattern.data()) == nullptr)
        {
            problem = "cannot create a temporary home in " + tmp.getFullPathName();
            return;
        }

        folder = juce::File (juce::String (pattern));

        setVariable ("HOME", folder);
        setVariable ("XDG_CONFIG_HOME", folder.getChildFile (".config"));
        setVariable ("XDG_DATA_HOME", folder.getChildFile (".local/share"));
        setVariable ("XDG_CACHE_HOME", folder.getChildFile (".cache"));
        setVariable ("XDG_STATE_HOME", folder.getChildFile (".local/state"));
        setVariable ("LV2_PATH", lv2Folder().getFullPathName() + ":/usr/local/lib/lv2:/usr/lib/lv2");
        setVariable ("VST3_PATH", vst3Folder().getFullPathName() + ":/usr/local/lib/vst3:/usr/lib/vst3");

        for (const auto* name : {".config", ".local/share", ".cache", ".local/state"})
            folder.getChildFile (name).createDirectory();

        if (options.installOurBundles)
        {
            install (juce::File (RIVULEN_MACHINE_VST3), installedVst3());
            install (juce::File (RIVULEN_MACHINE_LV2), installedLv2());
        }

        if (options.installForeignPlugins)
        {
            install (juce::File (RIVULEN_FOREIGN_VST3), foreignVst3());
            install (juce::File (RIVULEN_FOREIGN_LV2), foreignLv2());
        }
    }

    ~MusicianMachine()
    {
        for (const auto& [name, value] : previous)
        {
            if (value)
                ::setenv (name.c_str(), value->c_str(), 1);
            else
                ::unsetenv (name.c_str());
        }

        if (folder != juce::File())
        {
            folder.setReadOnly (false, true);
            folder.deleteRecursively();
        }
    }

    MusicianMachine (const MusicianMachine&) = delete;
    MusicianMachine& operator= (const MusicianMachine&) = delete;

    // Empty when the machine is complete; else what went wrong.
    const juce::String& getProblem() const { return problem; }

    const juce::File& home() const { return folder; }
    juce::File file (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

    juce::File vst3Folder() const { return folder.getChildFile (".vst3"); }
    juce::File lv2Folder() const { return folder.getChildFile (".lv2"); }

    juce::File installedVst3() const { return vst3Folder().getChildFile ("Rivulen v2.vst3"); }
    juce::File installedLv2() const { return lv2Folder().getChildFile ("Rivulen v2.lv2"); }
    juce::File foreignVst3() const { return vst3Folder().getChildFile ("Plain Gain.vst3"); }
    juce::File foreignLv2() const { return lv2Folder().getChildFile ("Plain Gain.lv2"); }

    // The build tree's bundles, which the tests mean when they name ours.
    static juce::File builtVst3() { return juce::File (RIVULEN_MACHINE_VST3); }
    static juce::File builtLv2() { return juce::File (RIVULEN_MACHINE_LV2); }

    static constexpr const char* foreignName = "Plain Gain";
    static constexpr const char* foreignLv2Uri = "https://elsewhere.example/plugins/plain-gain";

    juce::File presetFolder() const { return folder.getChildFile (".local/share/Korvalis/Rivulen v2/Presets"); }
    juce::File userPresets() const { return presetFolder().getChildFile ("User"); }
    juce::File factoryPresets() const { return presetFolder().getChildFile ("Factory"); }

private:
    void setVariable (const char* name, const juce::File& value) { setVariable (name, value.getFullPathName()); }

    void setVariable (const char* name, const juce::String& value)
    {
        if (previous.count (name) == 0)
        {
            const auto* old = std::getenv (name);
            previous[name] = old != nullptr ? std::optional<std::string> (old) : std::nullopt;
        }

        ::setenv (name, value.toRawUTF8(), 1);
    }

    void install (const juce::File& bundle, const juce::File& destination)
    {
        if (!bundle.isDirectory())
            problem = "no bundle at " + bundle.getFullPathName();
        else if (!destination.getParentDirectory().createDirectory() || !bundle.copyDirectoryTo (destination))
            problem = "cannot install " + bundle.getFullPathName() + " as " + destination.getFullPathName();
    }

    juce::File folder;
    juce::String problem;
    std::map<std::string, std::optional<std::string>> previous;
};
} // namespace rivulen::test
