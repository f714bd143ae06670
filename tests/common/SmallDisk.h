#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace rivulen::test
{
// A real disk that fills up: a small tmpfs mounted on a fresh, uniquely named
// folder for the lifetime of the object. Mounting needs root; elsewhere
// isMounted() is false and skipReason() says why. The mount lives in a mount
// namespace of the test's own thread (and the programs it starts), so it
// disappears with the test process however that ends; the destructor
// unmounts it and removes the folder as well.
class SmallDisk
{
public:
    explicit SmallDisk (size_t bytes)
    {
        if (::geteuid() != 0)
        {
            reason = "a full disk needs a tmpfs mounted by root; the test runs as another user";
            return;
        }

        if (!enterOwnMountNamespace())
        {
            reason = "cannot make a mount namespace of its own: " + std::string (std::strerror (errno));
            return;
        }

        std::string pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("rivulen-disk-XXXXXX")
                                  .getFullPathName()
                                  .toStdString();

        if (::mkdtemp (pattern.data()) == nullptr)
        {
            reason = "cannot create a mount point: " + std::string (std::strerror (errno));
            return;
        }

        mountPoint = pattern;
        const auto options = "size=" + std::to_string (bytes) + ",mode=0755";

        if (::mount ("rivulen-test", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        {
            reason = "cannot mount a tmpfs: " + std::string (std::strerror (errno));
            ::rmdir (mountPoint.c_str());
            mountPoint.clear();
            return;
        }

        mounted = true;
    }

    ~SmallDisk()
    {
        if (mounted)
            ::umount2 (mountPoint.c_str(), MNT_DETACH);

        if (!mountPoint.empty())
            ::rmdir (mountPoint.c_str());
    }

    SmallDisk (const SmallDisk&) = delete;
    SmallDisk& operator= (const SmallDisk&) = delete;

    bool isMounted() const { return mounted; }
    const std::string& skipReason() const { return reason; }

    juce::File folder() const { return juce::File (juce::String (mountPoint)); }
    juce::File file (const juce::String& name) const { return folder().getChildFile (name); }

    juce::int64 freeBytes() const
    {
        struct statvfs info;
        return ::statvfs (mountPoint.c_str(), &info) == 0 ? (juce::int64) info.f_bavail * (juce::int64) info.f_frsize
                                                          : 0;
    }

    // Fills the disk with a file of its own until at most bytesLeft stay
    // free (tmpfs counts whole pages). Returns the bytes left free.
    juce::int64 fillLeaving (juce::int64 bytesLeft)
    {
        const auto path = mountPoint + "/.filler";
        const auto descriptor = ::open (path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);

        if (descriptor < 0)
            return freeBytes();

        std::vector<char> zeros (1 << 16, 0);

        while (freeBytes() > bytesLeft)
        {
            const auto excess = (size_t) (freeBytes() - bytesLeft);

            if (::write (descriptor, zeros.data(), std::min (zeros.size(), excess)) <= 0)
                break;
        }

        ::close (descriptor);
        return freeBytes();
    }

private:
    static bool enterOwnMountNamespace()
    {
        static thread_local bool entered = false;

        if (entered)
            return true;

        if (::unshare (CLONE_NEWNS) != 0 || ::mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;

        entered = true;
        return true;
    }

    std::string mountPoint, reason;
    bool mounted = false;
};
} // namespace rivulen::test

// Skips the test, with the reason, where no small disk can be mounted.
#define RIVULEN_REQUIRE_SMALL_DISK(disk)                                                                               \
    if (!(disk).isMounted())                                                                                           \
    GTEST_SKIP() << (disk).skipReason()
