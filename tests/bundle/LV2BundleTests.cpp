// The LV2 bundle as LV2 hosts see it: filed as a delay, and rendered by
// lv2file, a command-line host that does not promise bounded block lengths.

#include "common/ExpectedIdentity.h"
#include "common/HostHarness.h"
#include "common/TemporaryHome.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
const juce::File bundle (RIVULEN_LV2_BUNDLE);
const juce::String pluginUri = rivulen::test::expected::lv2Uri;

// Runs a program found on PATH; returns its exit code and fills its output.
int run (const juce::StringArray& command, juce::String& output)
{
    juce::ChildProcess process;
    if (!process.start (command))
        return -1;
    output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return (int) process.getExitCode();
}

bool isInstalled (const juce::String& program)
{
    juce::String output;
    return run ({"sh", "-c", "command -v " + program}, output) == 0 && output.trim().isNotEmpty();
}

// Points LV2_PATH at the given folders for the lifetime of the object.
struct ScopedLv2Path
{
    explicit ScopedLv2Path (const juce::String& path) { ::setenv ("LV2_PATH", path.toRawUTF8(), 1); }
    ~ScopedLv2Path() { ::unsetenv ("LV2_PATH"); }
};

TEST (LV2Bundle, DeclaresADelayThatNeedsNoBoundedBlocks)
{
    const auto ttl = bundle.getChildFile ("dsp.ttl").loadFileAsString();
    ASSERT_TRUE (ttl.isNotEmpty());
    EXPECT_TRUE (ttl.contains ("\ta lv2:Plugin , lv2:DelayPlugin ;\n"));

    const auto required =
        ttl.fromFirstOccurrenceOf ("lv2:requiredFeature", false, false).upToFirstOccurrenceOf (";", false, false);
    EXPECT_TRUE (required.contains ("urid:map"));
    EXPECT_TRUE (required.contains ("opts:options"));
    EXPECT_FALSE (required.contains ("boundedBlockLength"));

    // How lilv, which most Linux hosts use, classifies it (with the LV2 core
    // specification for the class names).
    if (!isInstalled ("lv2info"))
        GTEST_SKIP() << "lv2info (lilv-utils) not installed";

    rivulen::test::TemporaryHome home;
    ScopedLv2Path path (bundle.getParentDirectory().getFullPathName() + ":/usr/lib/lv2");
    juce::String info;
    ASSERT_EQ (run ({"lv2info", pluginUri}, info), 0) << info;
    EXPECT_TRUE (info.contains ("Class:             Delay Plugin")) << info;
}

TEST (LV2Bundle, LV2FileRendersTheEchoes)
{
    if (!isInstalled ("lv2file"))
        GTEST_SKIP() << "lv2file not installed (the test command installs it)";

    rivulen::test::TemporaryHome home;
    ScopedLv2Path path (bundle.getParentDirectory().getFullPathName());
    const auto input = home.file ("in.wav"), output = home.file ("out.wav");

    // A second of silence lets the plug-in's parameter smoothing settle
    // before the impulse.
    constexpr int rate = 48000, impulseAt = 48000, length = 96000;
    juce::AudioBuffer<float> impulse (2, length);
    impulse.clear();
    impulse.setSample (0, impulseAt, 0.5f);
    impulse.setSample (1, impulseAt, 0.5f);
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (input), rate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (impulse, 0, length));
    }

    juce::String log;
    ASSERT_EQ (run ({"lv2file", "-i", input.getFullPathName(), "-o", output.getFullPathName(), pluginUri}, log), 0)
        << log;
    EXPECT_FALSE (log.contains ("Failed")) << log;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (output));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, length);
    ASSERT_EQ (reader->numChannels, 2u);
    juce::AudioBuffer<float> rendered (2, length);
    ASSERT_TRUE (reader->read (&rendered, 0, length, 0, true, true));

    const auto peak = [&] (int from, int to)
    { return std::max (rendered.getMagnitude (0, from, to - from), rendered.getMagnitude (1, from, to - from)); };

    // The default settings: the dry sound at full level, then silence until
    // the first echo, no earlier than the 60 ms Range.
    EXPECT_LT (peak (0, impulseAt), 1.0e-6f);
    EXPECT_NEAR (rendered.getSample (0, impulseAt), 0.5f, 1.0e-3f);
    EXPECT_LT (peak (impulseAt + 1, impulseAt + rate * 59 / 1000), 1.0e-6f);
    EXPECT_GT (peak (impulseAt + rate * 59 / 1000, impulseAt + rate / 2), 0.01f);
}
} // namespace
