#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace korvalis
{
// The presets of the current preset's folder in stepping order (ascending by
// full path, by Unicode code point, as juce::File compares them on Linux),
// kept between steps so that a step through a large folder neither lists nor
// sorts it again. The folder is listed again only when it is another folder,
// or when its times say that it changed since it was listed (adding,
// removing or renaming an entry sets its modification time). A listing taken
// less than three seconds after the folder was last modified is not trusted:
// file systems keep those times in coarse steps (up to 2 s), and a change
// within the same step would go unseen.
class PresetStepList
{
public:
    using Lister = std::function<juce::Array<juce::File>()>;

    // Makes the list that of this folder, calling list() (which returns the
    // folder's presets in any order) only when the kept list may be stale.
    // Returns whether it listed the folder.
    bool update (const juce::File& folder, const Lister& list);

    // Lists the folder again, whatever its time says.
    void refresh (const juce::File& folder, const Lister& list);

    // The index of the file (exact full path) in the list, or -1.
    int indexOf (const juce::File& file) const;

    const juce::Array<juce::File>& getFiles() const noexcept { return files; }

private:
    struct FolderStamp
    {
        bool exists = false;
        juce::uint64 device = 0, inode = 0;
        juce::int64 modifiedSeconds = 0, modifiedNanoseconds = 0, changedSeconds = 0, changedNanoseconds = 0;

        bool operator== (const FolderStamp& other) const;
    };

    static FolderStamp stampOf (const juce::File& folder);

    juce::File listedFolder;
    FolderStamp listedStamp;
    bool listedTooSoon = true;
    bool listed = false;
    juce::Array<juce::File> files;
    juce::StringArray paths; // the full paths of files, for the search
};
} // namespace korvalis
