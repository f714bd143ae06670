#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace rivulen::test
{
// Gives the whole test process, and every program it starts, its own empty
// HOME, XDG folders, temporary folder and plug-in search paths (the HOME's
// ~/.vst3 and ~/.lv2 only), in a fresh uniquely named folder that is removed
// at the end. A test never sees the user's plug-ins, presets or settings, nor
// what the machine has installed, and test processes can run side by side.
// Tests that want other plug-ins present put them there. The variables it
// set are restored on destruction, so environments may follow one another.
class HermeticEnvironment
{
public:
    HermeticEnvironment();
    ~HermeticEnvironment();

    HermeticEnvironment (const HermeticEnvironment&) = delete;
    HermeticEnvironment& operator= (const HermeticEnvironment&) = delete;

    const std::string& home() const { return homeFolder; }

private:
    void set (const char* name, const std::string& value);

    struct SavedVariable
    {
        std::string name, value;
        bool wasSet = false;
    };

    std::vector<SavedVariable> saved;
    std::string root, homeFolder;
};

namespace hermetic
{
    inline std::string makeUniqueFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "rivulen-test-XXXXXX").string();
        std::vector<char> buffer (pattern.begin(), pattern.end());
        buffer.push_back (0);

        if (::mkdtemp (buffer.data()) == nullptr)
            throw std::runtime_error ("cannot create a temporary folder from " + pattern);

        return buffer.data();
    }

    inline std::string makeFolder (const std::string& path)
    {
        std::filesystem::create_directories (path);
        ::chmod (path.c_str(), 0700);
        return path;
    }

    // Tests may leave read-only folders behind; make everything removable.
    inline void makeWritable (const std::filesystem::path& path)
    {
        std::error_code error;
        const auto status = std::filesystem::symlink_status (path, error);

        if (error || std::filesystem::is_symlink (status))
            return;

        std::filesystem::permissions (path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                      error);

        if (std::filesystem::is_directory (status))
            for (const auto& entry : std::filesystem::directory_iterator (path, error))
                makeWritable (entry.path());
    }
} // namespace hermetic

inline void HermeticEnvironment::set (const char* name, const std::string& value)
{
    const char* previous = std::getenv (name);
    saved.push_back ({name, previous != nullptr ? previous : "", previous != nullptr});
    ::setenv (name, value.c_str(), 1);
}

inline HermeticEnvironment::HermeticEnvironment()
    : root (hermetic::makeUniqueFolder())
    , homeFolder (hermetic::makeFolder (root + "/home"))
{
    set ("HOME", homeFolder);
    set ("XDG_CONFIG_HOME", hermetic::makeFolder (homeFolder + "/.config"));
    set ("XDG_DATA_HOME", hermetic::makeFolder (homeFolder + "/.local/share"));
    set ("XDG_STATE_HOME", hermetic::makeFolder (homeFolder + "/.local/state"));
    set ("XDG_CACHE_HOME", hermetic::makeFolder (homeFolder + "/.cache"));
    set ("XDG_RUNTIME_DIR", hermetic::makeFolder (root + "/runtime"));
    set ("TMPDIR", hermetic::makeFolder (root + "/tmp"));
    set ("VST3_PATH", hermetic::makeFolder (homeFolder + "/.vst3"));
    set ("LV2_PATH", hermetic::makeFolder (homeFolder + "/.lv2"));
}

inline HermeticEnvironment::~HermeticEnvironment()
{
    std::error_code error;
    hermetic::makeWritable (root);
    std::filesystem::remove_all (root, error);

    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
    {
        if (it->wasSet)
            ::setenv (it->name.c_str(), it->value.c_str(), 1);
        else
            ::unsetenv (it->name.c_str());
    }
}
} // namespace rivulen::test
