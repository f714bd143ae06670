/*
 * Turns a preset argument into a file and lists the preset library as text. An argument with a
 * slash is resolved as a path; a bare name is matched without regard to case against the User,
 * Factory and current folders, and that order decides which file is used when several match. The
 * same folder scan feeds the lookup, the suggestions for an unknown name and the listing. Errors
 * are returned through the Failure argument together with an empty optional.
 */
#include "render/PresetNames.h"

#include "parameters/Identifiers.h"

#include <sys/stat.h>

namespace korvalis::render
{
namespace
{
    const juce::String extension (kPresetExtension.fromLastOccurrenceOf ("*", false, false)); // ".kp"

    // stat follows symbolic links, so a link to a regular file counts as one; a path that cannot
    // be queried gives false.
    bool isRegularFile (const juce::File& file)
    {
        struct stat status;
        return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode);
    }

    // The scan does not enter subfolders. Natural sorting puts "Pad 2" before "Pad 10".
    juce::StringArray presetNames (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, kPresetExtension))
            if (isRegularFile (entry.getFile()))
                names.add (entry.getFile().getFileNameWithoutExtension());

        names.sortNatural();
        return names;
    }

    // The presets of a folder whose name is the one asked for, in any case;
    // the exact spelling first.
    juce::Array<juce::File> matchesIn (const juce::File& folder, const juce::String& name)
    {
        juce::Array<juce::File> matches;

        // An exact spelling goes in at index 0 and other spellings at the end: asking for "pad"
        // where "PAD" and "pad" exist gives "pad", then "PAD".
        for (const auto& candidate : presetNames (folder))
            if (candidate.equalsIgnoreCase (name))
                matches.insert (candidate == name ? 0 : matches.size(), folder.getChildFile (candidate + extension));

        return matches;
    }

    // Levenshtein distance ignoring case, kept in a single row: before step i, row[j] is the cost
    // of turning the first i - 1 letters of a into the first j of b. "Pad" against "bed" gives 2,
    // one for each replaced letter.
    int editDistance (const juce::String& a, const juce::String& b)
    {
        std::vector<int> row ((size_t) b.length() + 1);

        for (size_t j = 0; j < row.size(); ++j)
            row[j] = (int) j;

        for (int i = 1; i <= a.length(); ++i)
        {
            auto diagonal = row[0];
            row[0] = i;

            for (int j = 1; j <= b.length(); ++j)
            {
                // Saved before the cell is overwritten, because the next column needs it as its
                // diagonal.
                const auto above = row[(size_t) j];
                const auto same = juce::CharacterFunctions::toLowerCase (a[i - 1]) ==
                                  juce::CharacterFunctions::toLowerCase (b[j - 1]);
                row[(size_t) j] = juce::jmin (above + 1, row[(size_t) j - 1] + 1, diagonal + (same ? 0 : 1));
                diagonal = above;
            }
        }

        return row.back();
    }

    // Up to three names of the library near the one asked for: a few letters
    // apart, or containing it.
    juce::StringArray nearestNames (const juce::String& name)
    {
        std::vector<std::pair<int, juce::String>> scored;

        for (const auto& folder : {userPresetFolder(), factoryPresetFolder()})
            for (const auto& candidate : presetNames (folder))
            {
                // Containment in either direction scores 0, so "Warm" ranks "Warm Hall" ahead of
                // names that merely differ by a letter.
                const auto distance = candidate.containsIgnoreCase (name) || name.containsIgnoreCase (candidate)
                                          ? 0
                                          : editDistance (name, candidate);

                // The tolerance grows with the name: 2 edits up to 8 letters, 4 edits for 12.
                if (distance <= juce::jmax (2, name.length() / 3))
                    scored.emplace_back (distance, candidate);
            }

        // Stability matters here: among equal distances, User names stay ahead of Factory names,
        // and natural order holds within a folder.
        std::stable_sort (scored.begin(), scored.end(),
                          [] (const auto& a, const auto& b) { return a.first < b.first; });
        juce::StringArray names;

        // The same name can come from both folders, so duplicates are dropped while filling the
        // three places.
        for (const auto& [distance, candidate] : scored)
            if (names.size() < 3)
                names.addIfNotAlreadyThere (candidate);

        return names;
    }

    // Three names read as "A", "B" or "C"; a single name is just quoted, and an empty list gives
    // an empty string.
    juce::String quotedList (const juce::StringArray& names)
    {
        juce::StringArray quoted;

        for (const auto& name : names)
            quoted.add ("\"" + name + "\"");

        if (quoted.size() < 2)
            return quoted.joinIntoString ("");

        const auto last = quoted[quoted.size() - 1];
        quoted.remove (quoted.size() - 1);
        return quoted.joinIntoString (", ") + " or " + last;
    }

    juce::String describeFolder (const juce::String& title, const juce::File& folder,
                                 const juce::StringArray& shadowingNames)
    {
        juce::String text = title + " presets (" + folder.getFullPathName() + "):\n";

        if (!folder.isDirectory())
            return text + "  none: the folder does not exist\n";

        const auto names = presetNames (folder);

        if (names.isEmpty())
            return text + "  none\n";

        for (const auto& name : names)
        {
            // Compared without case, as the lookup does, so a Factory "PAD" is marked when the
            // User folder holds "pad".
            const auto shadowed = shadowingNames.contains (name, true);
            text << "  " << name << (shadowed ? "  (shadowed: --preset " + name + " uses the User preset)" : "")
                 << "\n";
        }

        return text;
    }

    // Relative paths start at the current folder. A missing file or a directory still yields a
    // preset here; the check rejects just existing paths of other kinds.
    std::optional<ResolvedPreset> resolvePath (const juce::String& argument, Failure& failure)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argument);
        struct stat status;

        // A pipe or a device would block the render until someone writes to it.
        if (::stat (file.getFullPathName().toRawUTF8(), &status) == 0 && !S_ISREG (status.st_mode) &&
            !S_ISDIR (status.st_mode))
        {
            failure = {"cannot read preset " + file.getFullPathName() + ": not a regular file", 1};
            return std::nullopt;
        }

        return ResolvedPreset{file, file.getFileNameWithoutExtension(), {}};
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

std::optional<ResolvedPreset> resolvePreset (const juce::String& argument, Failure& failure)
{
    // A slash skips the library search, so "./Pad.kp" names the file in the current folder even if
    // the User folder has a "Pad".
    if (argument.containsChar ('/'))
        return resolvePath (argument, failure);

    const auto here = juce::File::getCurrentWorkingDirectory();
    // "Pad", "Pad.kp" and "Pad.KP" all search for "Pad"; the argument itself is kept for the exact
    // file test and the messages.
    const auto name =
        argument.endsWithIgnoreCase (extension) ? argument.dropLastCharacters (extension.length()) : argument;
    juce::Array<juce::File> found;

    // Folder order outranks spelling: for "pad", a User "PAD" comes before a Factory "pad".
    for (const auto& folder : {userPresetFolder(), factoryPresetFolder(), here})
        found.addArray (matchesIn (folder, name));

    // A file of the current folder named exactly as given, whatever its extension.
    if (const auto exact = here.getChildFile (argument); found.isEmpty() && isRegularFile (exact))
        found.add (exact);

    if (found.isEmpty())
    {
        const auto nearest = nearestNames (name);
        failure = {"no preset \"" + argument + "\": looked for " + name + extension + " in " +
                       userPresetFolder().getFullPathName() + ", then " + factoryPresetFolder().getFullPathName() +
                       ", then the current folder" +
                       (nearest.isEmpty() ? juce::String() : "; did you mean " + quotedList (nearest) + "?") +
                       " (--list-presets lists them)",
                   1};
        return std::nullopt;
    }

    // The name is taken from the file, so it has the file's capitals and not those typed.
    ResolvedPreset preset{found.getFirst(), found.getFirst().getFileNameWithoutExtension(), {}};

    if (found.size() > 1)
    {
        juce::StringArray others;

        for (int i = 1; i < found.size(); ++i)
            others.add (found[i].getFullPathName());

        preset.shadows = "the preset \"" + argument + "\" is found more than once: using " +
                         preset.file.getFullPathName() + ", not " + others.joinIntoString (" nor ");
    }

    return preset;
}

juce::String describePresetLibrary()
{
    // User names are gathered first because they decide the marks in the Factory section; the User
    // section gets an empty list and so has no marks.
    juce::StringArray userNames;

    if (userPresetFolder().isDirectory())
        userNames = presetNames (userPresetFolder());

    return describeFolder ("User", userPresetFolder(), {}) +
           describeFolder ("Factory", factoryPresetFolder(), userNames);
}
} // namespace korvalis::render
