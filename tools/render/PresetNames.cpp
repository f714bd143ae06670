/*
 * Turns a preset argument into a file and lists the presets a user can name. The two folder
 * functions fix where the library is; resolvePreset() and describePresetLibrary() both go through
 * them, so lookup and listing agree on the places. Lookup touches the disk just to ask what kind
 * of file a name is; reading the preset is left to the caller.
 */
#include "render/PresetNames.h"

#include "parameters/Identifiers.h"

#include <sys/stat.h>

namespace korvalis::render
{
namespace
{
    const juce::String extension (kPresetExtension.fromLastOccurrenceOf ("*", false, false)); // ".kp"

    // Follows symbolic links, so a link to a preset counts, while a folder or a pipe with a
    // preset's name does not.
    bool isRegularFile (const juce::File& file)
    {
        struct stat status;
        return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode);
    }

    juce::StringArray presetNames (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, kPresetExtension))
            names.add (entry.getFile().getFileNameWithoutExtension());

        // Natural order puts "Echo 2" before "Echo 10".
        names.sortNatural();
        return names;
    }

    juce::String describeFolder (const juce::String& title, const juce::File& folder)
    {
        juce::String text = title + " presets (" + folder.getFullPathName() + "):\n";

        if (!folder.isDirectory())
            return text + "  none: the folder does not exist\n";

        const auto names = presetNames (folder);

        if (names.isEmpty())
            return text + "  none\n";

        for (const auto& name : names)
            text << "  " << name << "\n";

        return text;
    }
} // namespace

juce::File userPresetFolder()
{
    return juce::File (kProductPresetPath).getChildFile ("User");
}

juce::File factoryPresetFolder()
{
    return juce::File (kProductPresetPath).getChildFile ("Factory");
}

std::optional<juce::File> resolvePreset (const juce::String& argument, Failure& failure)
{
    const auto here = juce::File::getCurrentWorkingDirectory();

    if (argument.containsChar ('/'))
    {
        // An absolute argument replaces the current folder here. A missing file or a folder is
        // passed on as it is, so the caller must cope with both.
        const auto file = here.getChildFile (argument);
        struct stat status;

        // A pipe or a device would block the render until someone writes to it.
        if (::stat (file.getFullPathName().toRawUTF8(), &status) == 0 && !S_ISREG (status.st_mode) &&
            !S_ISDIR (status.st_mode))
        {
            failure = {"cannot read preset " + file.getFullPathName() + ": not a regular file", 1};
            return std::nullopt;
        }

        return file;
    }

    // "Warm" becomes "Warm.kp"; "Warm.KP" stays as typed.
    const auto fileName = argument.endsWithIgnoreCase (extension) ? argument : argument + extension;

    // The first match wins, so a User preset hides a Factory one of the same name.
    for (const auto& folder : {userPresetFolder(), factoryPresetFolder()})
        if (const auto candidate = folder.getChildFile (fileName); isRegularFile (candidate))
            return candidate;

    // The name as typed is tried first, so a file without the extension can be found here.
    for (const auto& name : {argument, fileName})
        if (const auto candidate = here.getChildFile (name); isRegularFile (candidate))
            return candidate;

    failure = {"no preset \"" + argument + "\": looked for " + fileName + " in " +
                   userPresetFolder().getFullPathName() + ", then " + factoryPresetFolder().getFullPathName() +
                   ", then the current folder (--list-presets lists them)",
               1};
    return std::nullopt;
}

juce::String describePresetLibrary()
{
    return describeFolder ("User", userPresetFolder()) + describeFolder ("Factory", factoryPresetFolder());
}
} // namespace korvalis::render
