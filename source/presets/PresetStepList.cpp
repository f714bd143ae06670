/*
 * Keeps a sorted listing of a preset folder together with a stamp of the folder's identity and
 * times. An update compares the stamp and calls the lister only if the listing may be out of date.
 * The files and their paths are held in the same order, so an index found by searching the paths
 * also fits the files.
 */
#include "presets/PresetStepList.h"

#include <algorithm>
#include <ctime>
#include <sys/stat.h>

namespace korvalis
{
namespace
{
    // Coarser than the coarsest time step of a Linux file system (FAT's 2 s).
    constexpr juce::int64 trustAfterSeconds = 3;

    // Sorting and searching must share this order, or the binary search in indexOf would miss
    // entries.
    bool comesBefore (const juce::String& a, const juce::String& b)
    {
        return a.compare (b) < 0;
    }
} // namespace

bool PresetStepList::FolderStamp::operator== (const FolderStamp& other) const
{
    return exists == other.exists && device == other.device && inode == other.inode &&
           modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds &&
           changedSeconds == other.changedSeconds && changedNanoseconds == other.changedNanoseconds;
}

PresetStepList::FolderStamp PresetStepList::stampOf (const juce::File& folder)
{
    FolderStamp stamp;
    struct stat info;

    // A folder that cannot be examined keeps the default stamp, whose exists is false; refresh
    // then marks the listing as too soon, so the next update lists again.
    if (folder.getFullPathName().isEmpty() || ::stat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return stamp;

    stamp.exists = true;
    stamp.device = (juce::uint64) info.st_dev;
    stamp.inode = (juce::uint64) info.st_ino;
    stamp.modifiedSeconds = (juce::int64) info.st_mtim.tv_sec;
    stamp.modifiedNanoseconds = (juce::int64) info.st_mtim.tv_nsec;
    stamp.changedSeconds = (juce::int64) info.st_ctim.tv_sec;
    stamp.changedNanoseconds = (juce::int64) info.st_ctim.tv_nsec;
    return stamp;
}

bool PresetStepList::update (const juce::File& folder, const Lister& list)
{
    // The stamp is taken last, so the file system is asked only when the cheaper tests pass.
    if (listed && !listedTooSoon && folder == listedFolder && stampOf (folder) == listedStamp)
        return false;

    refresh (folder, list);
    return true;
}

void PresetStepList::refresh (const juce::File& folder, const Lister& list)
{
    // The stamp before the listing: a change during it shows at the next step.
    listedStamp = stampOf (folder);
    listedFolder = folder;
    listed = true;

    struct timespec now;
    ::clock_gettime (CLOCK_REALTIME, &now);
    // With a folder modified at second 100, a listing at 102 is too soon (2 < 3) and one at 103 is
    // kept. A modification time in the future gives a negative difference and also counts as too
    // soon.
    listedTooSoon = !listedStamp.exists || (juce::int64) now.tv_sec - listedStamp.modifiedSeconds < trustAfterSeconds;

    files = list != nullptr ? list() : juce::Array<juce::File>();
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b)
               { return comesBefore (a.getFullPathName(), b.getFullPathName()); });

    paths.clearQuick();
    paths.ensureStorageAllocated (files.size());

    for (const auto& file : files)
        paths.add (file.getFullPathName());
}

int PresetStepList::indexOf (const juce::File& file) const
{
    const auto path = file.getFullPathName();
    // Finds the first path not less than the one sought, which may be a different file, hence the
    // equality test below.
    const auto found = std::lower_bound (paths.begin(), paths.end(), path, comesBefore);

    return found != paths.end() && *found == path ? (int) (found - paths.begin()) : -1;
}
} // namespace korvalis
