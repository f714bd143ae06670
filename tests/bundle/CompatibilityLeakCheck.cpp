// The plug-in compatibility class, created, asked and released many times as
// hosts and validators do, under AddressSanitizer and LeakSanitizer. The test
// program alone is instrumented: the allocator that the sanitizers put in
// place serves the bundle too, so every block the bundle loses is found in
// the same bundle that hosts load. JUCE is kept out of this program so that
// only the bundle's allocations are checked.

#include "bundle/Vst3Module.h"

#include <gtest/gtest.h>

#include <sanitizer/lsan_interface.h>

#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:halt_on_error=1:alloc_dealloc_mismatch=1";
}

extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

using namespace Steinberg;

namespace
{
// HOME and the XDG folders point at a fresh folder, so the processors made
// here never read or write the real user's settings.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "rivulen-leak-home-XXXXXX").string();
        if (mkdtemp (pattern.data()) == nullptr)
            return;
        folder = pattern;

        const struct
        {
            const char* variable;
            const char* relativePath;
        } locations[] = {
            {"HOME", ""},
            {"XDG_CONFIG_HOME", ".config"},
            {"XDG_DATA_HOME", ".local/share"},
            {"XDG_CACHE_HOME", ".cache"},
        };

        for (const auto& location : locations)
            ::setenv (location.variable, (folder / location.relativePath).c_str(), 1);
    }

    ~TemporaryHome()
    {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all (folder, ignored);
    }

    std::filesystem::path folder;
};

constexpr int kRounds = 40;

TEST (CompatibilityLeakCheck, CreatedAskedAndReleasedManyTimes)
{
    TemporaryHome home;
    ASSERT_FALSE (home.folder.empty());

    {
        rivulen::test::Vst3Module module (RIVULEN_VST3_LIBRARY);
        ASSERT_NE (module.factory, nullptr) << dlerror();
        const TUID unknownInterface = INLINE_UID (1, 2, 3, 4);

        for (int round = 0; round < kRounds; ++round)
        {
            // As a host asks: created for the interface, asked, released.
            void* object = nullptr;
            ASSERT_EQ (module.factory->createInstance (rivulen::test::compatibilityClassID,
                                                       rivulen::test::compatibilityInterfaceID, &object),
                       kResultOk);
            auto* compatibility = static_cast<rivulen::test::IPluginCompatibility*> (object);
            rivulen::test::MemoryStream stream;
            ASSERT_EQ (compatibility->getCompatibilityJSON (&stream), kResultTrue);
            ASSERT_EQ (stream.data, "[]");
            ASSERT_EQ (compatibility->release(), 0u);

            // Created as a plain object, queried, released through both references.
            ASSERT_EQ (module.factory->createInstance (rivulen::test::compatibilityClassID, FUnknown_iid, &object),
                       kResultOk);
            auto* unknown = static_cast<FUnknown*> (object);
            void* queried = nullptr;
            ASSERT_EQ (unknown->queryInterface (rivulen::test::compatibilityInterfaceID, &queried), kResultOk);
            rivulen::test::MemoryStream full;
            full.writeLimit = 1;
            EXPECT_NE (static_cast<rivulen::test::IPluginCompatibility*> (queried)->getCompatibilityJSON (&full),
                       kResultTrue);
            EXPECT_EQ (unknown->release(), 1u);
            EXPECT_EQ (static_cast<FUnknown*> (queried)->release(), 0u);

            // Refused: the instance made for the request is released again.
            object = nullptr;
            ASSERT_EQ (module.factory->createInstance (rivulen::test::compatibilityClassID, unknownInterface, &object),
                       kNoInterface);
            ASSERT_EQ (object, nullptr);
        }
    }

    EXPECT_EQ (__lsan_do_recoverable_leak_check(), 0) << "the bundle lost memory; the report is above";
}
} // namespace
