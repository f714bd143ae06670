// The renderer's --preset reads a preset as the plug-in does: the shared
// hostile documents and files, each refused in one line with exit code 1
// and no output, or taken, without a hang.

#include "common/HostileDocuments.h"
#include "common/MusicianMachine.h"
#include "common/NonRegularFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The default exit code of -1 is neither 0 nor 1, so a renderer that did not start or was killed
// fails the check for acceptance and the one for refusal alike.
struct Run
{
    int exitCode = -1;
    juce::String output;
};

// Waits for the renderer as a hang check, then kills it.
Run renderWithPreset (const juce::File& preset, const juce::File& output)
{
    juce::ChildProcess process;
    Run run;

    // Both streams are captured, since errors must be seen in the output as well as ordinary
    // messages.
    if (!process.start (juce::StringArray{RIVULEN_RENDER, "--impulse", "0.05", "--preset", preset.getFullPathName(),
                                          "--plugin", rivulen::test::MusicianMachine::builtVst3().getFullPathName(),
                                          "--no-tail", "-o", output.getFullPathName()},
                        juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;

    if (!process.waitForProcessToFinish (120000))
    {
        process.kill();
        run.output = "hang: the renderer did not finish within 120 s";
        return run;
    }

    // Read after the process has ended. Reading first would block until the renderer closed its
    // output, and a hang would never reach the time limit above.
    run.output = process.readAllProcessOutput();
    run.exitCode = (int) process.getExitCode();
    return run;
}

// Gives each test a simulated machine and a folder for its presets. The tests go through
// expectOutcome or run the renderer themselves.
class RenderPreset : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Child processes inherit this, so it takes the place of the display of whoever runs the
        // tests.
        setenv ("DISPLAY", ":65000", 1);
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Writes the text byte for byte: binary mode changes no line ends, and the explicit size
    // carries null bytes through. The stream is a temporary, closed at the end of its statement,
    // so the file is complete when it is returned.
    juce::File writeFile (const juce::String& name, const std::string& text)
    {
        const auto file = folder.getChildFile (name);
        std::ofstream (file.getFullPathName().toStdString(), std::ios::binary)
            .write (text.data(), (std::streamsize) text.size());
        return file;
    }

    // Renders with the preset and checks the exit code, the messages and the output file together.
    void expectOutcome (const juce::File& preset, bool accepted, const std::string& name)
    {
        // Adds the case's name to any failure below, since many cases share these lines.
        SCOPED_TRACE (name);
        const auto output = folder.getChildFile ("out.wav");
        const auto run = renderWithPreset (preset, output);

        if (accepted)
        {
            EXPECT_EQ (run.exitCode, 0) << run.output;
            EXPECT_TRUE (output.existsAsFile());
        }
        else
        {
            EXPECT_EQ (run.exitCode, 1) << run.output;
            EXPECT_TRUE (run.output.startsWith ("rivulen-render: error: ")) << run.output;
            // The trailing newline is trimmed first, as it would count as a second, empty line.
            EXPECT_EQ (juce::StringArray::fromLines (run.output.trimEnd()).size(), 1) << run.output;
            EXPECT_FALSE (output.exists());
        }

        // Every case writes the same path. A file left here would make the next refusal look as if
        // it had produced output.
        output.deleteFile();
    }

    // Must stay above folder, whose initialiser calls machine.home(): members are initialised in
    // the order of their declaration.
    rivulen::test::MusicianMachine machine;
    juce::File folder = machine.home().getChildFile ("presets under test");
};

TEST_F (RenderPreset, HostileDocumentsAreRefusedOrTakenAsThePlugInDoes)
{
    int index = 0;

    for (const auto& c : rivulen::test::hostile::cases())
    {
        // Files are numbered, "Case 1.kp" and on, so the case's own name need not be fit for a
        // file name.
        const auto file = writeFile ("Case " + juce::String (++index) + ".kp", c.text);
        expectOutcome (file, c.accepted, c.name);
        file.deleteFile();
    }
}

TEST_F (RenderPreset, FilesThatAreNotRegularFilesOrTooLargeAreRefused)
{
    rivulen::test::NonRegularFiles special;
    // A fatal failure inside the helper returns only from the helper. The wrapper ends the test
    // too, before it uses paths that were not made.
    ASSERT_NO_FATAL_FAILURE (rivulen::test::makeNonRegularFiles (folder, special));

    // Opening a pipe that has no writer blocks an ordinary read, and /dev/zero never ends, so a
    // renderer that simply read these would run into the time limit of renderWithPreset.
    expectOutcome (special.fifo, false, "named pipe without a writer");
    expectOutcome (special.zero, false, "link to /dev/zero");
    expectOutcome (special.sparse, false, "sparse file of 5 GB");
    expectOutcome (special.directory, false, "directory");
    expectOutcome (special.loopA, false, "symbolic link loop");
}

// Numbers read as the plug-in reads them: a vanishing exponent gives 0, a
// huge one infinity, both limited to the range; "nan" counts as no entry, so
// the next entry of that identifier stands in (150 ms), whatever its tag, as
// the framework finds entries. Identifiers must match exactly. Range is the
// time of the one echo.
TEST_F (RenderPreset, StoredNumbersReadAsThePlugInReadsThem)
{
    // Each value as stored, with the echo's position at 48 samples per millisecond: 240 is 5 ms
    // and 9600 is 200 ms, the two ends of the range; 7200 is the 150 ms of the second entry and
    // 4800 the plain 100 ms.
    const std::pair<const char*, int> cases[] = {
        {"1e-111111111111", 240}, {"1e111111111111", 9600}, {"nan", 7200}, {"100", 4800}};

    for (const auto& [value, echoAt] : cases)
    {
        SCOPED_TRACE (value);
        const auto preset = writeFile (
            "Numbers.kp",
            std::string (
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Korvalis product=\"Rivulen v2\" version=\"2.0.4\">"
                "<Parameters><PARAM id=\"Feedback\" value=\"0\"/><PARAM id=\"Deviation\" value=\"0\"/>"
                "<PARAM id=\"Stereo\" value=\"0\"/><PARAM id=\"Range\" value=\"") +
                value + "\"/><param id=\"Range\" value=\"150\"/><PARAM id=\"range\" value=\"150\"/>" +
                "</Parameters></Korvalis>");
        const auto output = folder.getChildFile ("out.wav");

        juce::ChildProcess process;
        // 0.3 s is 14400 samples, enough to hold the latest echo expected, at 9600.
        ASSERT_TRUE (process.start (juce::StringArray{RIVULEN_RENDER, "--impulse", "0.3", "--bits", "32", "--preset",
                                                      preset.getFullPathName(), "--plugin",
                                                      rivulen::test::MusicianMachine::builtVst3().getFullPathName(),
                                                      "--no-tail", "-o", output.getFullPathName()}));
        const auto text = process.readAllProcessOutput();
        ASSERT_TRUE (process.waitForProcessToFinish (120000));
        ASSERT_EQ (process.getExitCode(), 0u) << text;

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (output));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> samples ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
        // Closes the file before it is deleted below.
        reader.reset();

        // The first loud sample after the impulse itself.
        int first = -1;

        // Starting at 50 passes over the impulse and stays well before the earliest echo, at 240.
        // If no sample is loud enough, first stays -1 and the check below fails.
        for (int i = 50; i < samples.getNumSamples() && first < 0; ++i)
            if (std::abs (samples.getSample (0, i)) > 0.01f)
                first = i;

        EXPECT_NEAR (first, echoAt, 3);
        output.deleteFile();
    }
}
} // namespace
