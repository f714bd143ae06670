// rivulen-render speaking the conventions of sox and ffmpeg: the output's
// format by its extension, standard streams, --version and --quiet, batches,
// presets found more than once, fractions for percents.

#include "RenderToolHarness.h"

#include <csignal>
#include <unistd.h>

namespace
{
using namespace rivulen::test::render_tool;

// Runs a shell pipeline; the tool is $R, the bundle $P.
ProgramRun shell (const juce::String& command)
{
    // The paths travel in the environment rather than in the command text, so a space or quote in
    // them needs no escaping as long as commands write "$R" and "$P" in double quotes.
    setenv ("R", renderTool.getFullPathName().toRawUTF8(), 1);
    setenv ("P", vst3Bundle.getFullPathName().toRawUTF8(), 1);
    // With pipefail, a failure on the left of a pipe reaches the exit code. Without it bash would
    // report just the last command, and a first render that failed could pass unnoticed.
    return runProgram ({"bash", "-c", "set -o pipefail; " + command});
}

// Compares bits, not values: there is no tolerance, and 0.0 differs from -0.0. Use it where two
// renders must have gone through the same arithmetic.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // The shapes must agree first, because the loop below reads a's channel and sample counts from
    // both buffers.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

// One row of the table below: what to ask the tool for, and what the two independent readers must
// then report.
struct OutputCase
{
    // The extension selects the format. The name also becomes the suffix of the test's name, so it
    // must be unique in the table.
    const char* name;
    // Added after the common arguments; empty where the format's default depth is wanted.
    std::vector<juce::String> options;
    const char* formatName; // as JUCE's reader names it
    int precision;          // as sox reports it: a float counts its 24-bit mantissa and the sign
};

// Joins the tool's fixture to a parameter, which TEST_P needs for GetParam().
class OutputFormats
    : public RenderToolTest
    , public ::testing::WithParamInterface<OutputCase>
{
};

// Read back by sox and by JUCE's readers: the rate and length of the input,
// the format and depth asked for.
TEST_P (OutputFormats, FollowTheExtensionWithTheRateAndLengthOfTheInput)
{
    const auto& outputCase = GetParam();
    const auto output = file (outputCase.name);
    // With --no-tail the length is exactly that of the phrase: 0.5 s at 44100 Hz is 22050 samples,
    // the number checked below.
    juce::StringArray arguments{"--phrase", "0.5", "--rate", "44100", "--no-tail", "-o", output.getFullPathName()};

    for (const auto& option : outputCase.options)
        arguments.add (option);

    const auto run = render (arguments);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The match stops before the depth, which differs from case to case.
    EXPECT_TRUE (run.output.contains ("Wrote " + output.getFullPathName() + " (0.50 s, stereo, 44100 Hz"))
        << run.output;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (output));
    // Fatal, since the lines below dereference the reader.
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), outputCase.formatName);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->lengthInSamples, 22050);

    // A second decoder, independent of JUCE, guards against a file that only the library that
    // wrote it can read.
    const auto sox = runProgram ({"soxi", output.getFullPathName()});
    ASSERT_EQ (sox.exitCode, 0) << sox.output;
    EXPECT_TRUE (sox.output.contains ("Sample Rate    : 44100")) << sox.output;
    EXPECT_TRUE (sox.output.contains ("= 22050 samples")) << sox.output;
    // Here --bits 32 shows as 25 and the FLAC without --bits as 24, so this line tells the default
    // depth from the one asked for.
    EXPECT_TRUE (sox.output.contains ("Precision      : " + juce::String (outputCase.precision) + "-bit"))
        << sox.output;

    // The output must be the folder's sole file: a temporary or partial file left beside it fails
    // here.
    EXPECT_EQ (filesInFolder(), juce::StringArray (outputCase.name));
}

// GoogleTest accepts only letters, digits and underscores in these suffixes, so "out.flac" becomes
// "out_flac".
INSTANTIATE_TEST_SUITE_P (Table, OutputFormats,
                          ::testing::Values (OutputCase{"out.flac", {}, "FLAC file", 24},
                                             OutputCase{"out16.flac", {"--bits", "16"}, "FLAC file", 16},
                                             OutputCase{"out.ogg", {"--quality", "2"}, "Ogg-Vorbis file", 16},
                                             OutputCase{"out.aiff", {"--bits", "16"}, "AIFF file", 16},
                                             OutputCase{"out.wav", {"--bits", "32"}, "WAV file", 25}),
                          [] (const auto& info)
                          { return juce::String (info.param.name).replaceCharacter ('.', '_').toStdString(); });

// Does the same two renders twice, once through files and once through pipes, and expects
// identical samples.
TEST_F (RenderToolTest, PipesCarryAWavFileAndTheMessagesGoToStandardError)
{
    ASSERT_EQ (render ({"--phrase", "1", "--no-tail", "-o", path ("first.wav")}).exitCode, 0);
    // The reference: the first render's file is the input of the second, just as the pipe below
    // feeds one to the other.
    ASSERT_EQ (render ({path ("first.wav"), "--no-tail", "--set", "Range=90", "-o", path ("files.wav")}).exitCode, 0);

    // The braces gather the standard error of both renders into messages.txt, while the inner
    // redirection takes only the second render's audio. Text mixed into either audio stream would
    // spoil the WAV.
    const auto piped = shell ("{ \"$R\" --plugin \"$P\" --phrase 1 --no-tail -o - | \"$R\" --plugin \"$P\" - --no-tail "
                              "--set Range=90 -o - > '" +
                              path ("piped.wav") + "'; } 2> '" + path ("messages.txt") + "'");
    ASSERT_EQ (piped.exitCode, 0) << file ("messages.txt").loadFileAsString();

    // Both renders told what they did, on standard error.
    const auto messages = juce::StringArray::fromLines (file ("messages.txt").loadFileAsString());
    // fromLines adds an empty entry after a final newline, so five entries are four lines of text,
    // two for each render.
    EXPECT_EQ (messages.size(), 5) << messages.joinIntoString ("\n");
    // The second and fourth lines. Neither render is given a rate or depth, and both report 48000
    // Hz and 24 bits.
    EXPECT_EQ (messages[1], "Wrote standard output (1.00 s, stereo, 48000 Hz, 24-bit)");
    EXPECT_EQ (messages[3], "Wrote standard output (1.00 s, stereo, 48000 Hz, 24-bit)");

    const auto direct = readAudio (file ("files.wav"));
    const auto throughPipes = readAudio (file ("piped.wav"));
    ASSERT_TRUE (throughPipes.has_value());
    // Exact equality is fair, because both routes pass through a WAV file of the same depth
    // between the renders.
    EXPECT_TRUE (sameSamples (direct->samples, throughPipes->samples));

    // A WAV streamed by sox claims more than it holds, as streamed WAVs must.
    const auto fromSox = shell ("sox -n -r 44100 -c 1 -b 16 -t wav - synth 0.5 sine 440 | \"$R\" --plugin \"$P\" - "
                                "--no-tail -o '" +
                                path ("sox.wav") + "'");
    EXPECT_EQ (fromSox.exitCode, 0) << fromSox.output;
    // The header's overlong claim is normal for a stream, so it must not be reported as a
    // truncated file.
    EXPECT_FALSE (fromSox.output.contains ("rivulen-render: warning")) << fromSox.output;
    // 0.5 s at 44100 Hz: the length follows the samples that arrived, not the length the header
    // claims.
    EXPECT_EQ (readAudio (file ("sox.wav"))->samples.getNumSamples(), 22050);

    // Nothing of standard input is left in the temporary folder.
    const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // This looks in the system's temporary folder, outside the test's own, so filesInFolder()
    // would not notice such a leftover.
    EXPECT_TRUE (temporary.findChildFiles (juce::File::findFiles, false, "*rivulen-render-input*").isEmpty());
}

// Covers both directions: "-o -" with a terminal as output, then "-" with a terminal as input.
TEST_F (RenderToolTest, BinaryAudioIsNeverWrittenToATerminalNorReadFromOne)
{
    // script gives the render a terminal for its standard streams.
    const auto toTerminal = shell ("script -qec '\"$R\" --plugin \"$P\" --impulse 0.1 -o -' /dev/null");
    // The -e option makes script return the exit code of its command; without it this check would
    // see script's own success.
    EXPECT_NE (toTerminal.exitCode, 0);
    EXPECT_TRUE (toTerminal.output.contains ("rivulen-render: error: will not write binary audio to a terminal"))
        << toTerminal.output;
    // A WAV file begins with the letters RIFF, so their absence shows that not even the header was
    // sent before the refusal.
    EXPECT_FALSE (toTerminal.output.contains ("RIFF")) << toTerminal.output;

    const auto fromTerminal = shell ("script -qec '\"$R\" --plugin \"$P\" - -o " + path ("out.wav") + "' /dev/null");
    EXPECT_NE (fromTerminal.exitCode, 0);
    EXPECT_TRUE (fromTerminal.output.contains ("no audio on standard input: it is a terminal")) << fromTerminal.output;
    // Covers both runs: the second was given out.wav and must refuse before creating it.
    EXPECT_TRUE (filesInFolder().isEmpty()) << filesInFolder().joinIntoString (" ");
}

TEST_F (RenderToolTest, AnInterruptionWhileStandardInputIsReadLeavesNothing)
{
    // Nothing arrives on standard input before the signal.
    const auto run =
        shell ("sleep 3 | timeout --preserve-status -s TERM 1 \"$R\" --plugin \"$P\" - -o '" + path ("out.wav") + "'");
    // sleep holds the pipe open without writing, so the tool is still reading when timeout sends
    // TERM after 1 s. --preserve-status passes on the tool's own status, 128 + 15 = 143, in place
    // of timeout's 124, and sleep ends with 0, so pipefail leaves it alone.
    EXPECT_EQ (run.exitCode, 128 + SIGTERM) << run.output;
    // The message shows that the tool handled the signal itself; the default action of TERM would
    // end it without a word.
    EXPECT_TRUE (run.output.startsWith ("rivulen-render: error: interrupted")) << run.output;
    EXPECT_TRUE (filesInFolder().isEmpty()) << filesInFolder().joinIntoString (" ");
    EXPECT_TRUE (juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .findChildFiles (juce::File::findFiles, false, "*rivulen-render-input*")
                     .isEmpty());
}

TEST_F (RenderToolTest, VersionNamesProductMakerAndVersion)
{
    // Run with --version alone: no plug-in, input or output is named.
    const auto run = runProgram ({renderTool.getFullPathName(), "--version"});
    EXPECT_EQ (run.exitCode, 0);
    namespace expected = rivulen::test::expected;
    // Compares the whole output, newline included, so an extra line of any kind fails.
    EXPECT_EQ (run.output, juce::String ("rivulen-render (") + expected::productName + " by " + expected::manufacturer +
                               ") " + expected::version + "\n");
}

// Checks both sides of --quiet, in its short and long spelling: warnings vanish, errors stay.
TEST_F (RenderToolTest, QuietPrintsNothingButErrors)
{
    // Clipping and a fraction for a percent, which would each be a warning.
    const auto quiet = render ({"-q", "--phrase", "2", "--set", "Return=100", "--set", "Feedback=95", "--set",
                                "Depth=0.5", "-o", path ("out.wav")});
    EXPECT_EQ (quiet.exitCode, 0);
    EXPECT_EQ (quiet.output, "");
    // Silence alone could also mean that nothing was done, so the file itself is checked.
    EXPECT_TRUE (file ("out.wav").existsAsFile());

    const auto failing = render ({"--quiet", "--impulse", "0.1", "--set", "Range=300", "-o", path ("out.wav")});
    // A setting out of range ends with 2, while an input or preset that cannot be used ends with 1
    // in the tests below. Scripts can tell the two apart, so keep the codes distinct.
    EXPECT_EQ (failing.exitCode, 2);
    EXPECT_TRUE (failing.output.startsWith ("rivulen-render: error: Range = 300 is out of range")) << failing.output;
}

// Three parts: a batch with one bad input, two inputs that map to one output name, and outputs
// that are links to inputs.
TEST_F (RenderToolTest, ABatchRendersEveryInputPastOneThatFailsAndNamesIt)
{
    writeAudio (*std::make_unique<juce::WavAudioFormat>(), file ("one.wav"), tone (1, 4800, kRate), kRate, 16);
    writeAudio (*std::make_unique<juce::FlacAudioFormat>(), file ("three.flac"), tone (2, 9600, 44100.0), 44100.0, 16);
    // Named as a WAV file but holding text. It stands between two good inputs, so three.flac is
    // rendered only if the batch goes on after the failure.
    ASSERT_TRUE (file ("two.wav").replaceWithText ("not audio"));
    ASSERT_TRUE (file ("out").createDirectory());

    const auto run = render ({path ("one.wav"), path ("two.wav"), path ("three.flac"), "--no-tail", "--output-dir",
                              path ("out"), "--format", "flac"});
    // One failed input is enough for a failing exit code, although the other two were rendered.
    EXPECT_EQ (run.exitCode, 1) << run.output;

    // The trailing newline is trimmed, or the last entry would be empty and the check of the
    // summary line below would fail.
    const auto lines = juce::StringArray::fromLines (run.output.trimEnd());
    EXPECT_TRUE (lines.contains ("rivulen-render: error: cannot read input " + path ("two.wav") +
                                 ": not an audio file this tool decodes (it reads WAV (8 to 32-bit integer or 32-bit "
                                 "float), AIFF, FLAC and Ogg Vorbis); if it is audio in another format, ffmpeg can "
                                 "convert it: ffmpeg -i two.wav two-pcm.wav"))
        << run.output;
    EXPECT_EQ (lines[lines.size() - 1], "rivulen-render: error: 1 of 3 inputs failed: " + path ("two.wav"));

    const auto outputs = file ("out").findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    // Two, not three: the failed input leaves no empty or partial output.
    EXPECT_EQ (outputs.size(), 2);

    // Each input keeps its own rate and length. The rates differ on purpose, so a setting carried
    // over from the first file to the next would show.
    for (const auto& [name, rate, length] :
         {std::tuple ("one.flac", kRate, 4800), std::tuple ("three.flac", 44100.0, 9600)})
    {
        const auto audio = readAudio (file ("out").getChildFile (name));
        ASSERT_TRUE (audio.has_value()) << name;
        EXPECT_EQ (audio->sampleRate, rate) << name;
        EXPECT_EQ (audio->samples.getNumSamples(), length) << name;
    }

    // Two inputs of one name would write one file: refused before any work.
    ASSERT_TRUE (file ("sub").createDirectory());
    // Holds WAV data despite its extension, which does no harm here: the clash is found from the
    // names, before the audio matters.
    writeAudio (*std::make_unique<juce::WavAudioFormat>(), file ("sub/one.aiff"), tone (1, 480, kRate), kRate, 16);
    const auto clash = render ({path ("one.wav"), path ("sub/one.aiff"), "--output-dir", path ("clash")});
    EXPECT_EQ (clash.exitCode, 2) << clash.output;
    // Output names are built from the input's name without its extension, plus that of the format.
    // Both one.wav and one.aiff give clash/one.wav.
    EXPECT_TRUE (clash.output.contains ("would both be written to " + path ("clash/one.wav"))) << clash.output;

    // An output that is a link to a later input would replace that input
    // before it is read: refused before any work, in either order.
    ASSERT_TRUE (file ("linked").createDirectory());
    // Link targets are relative to the folder of the link, so "../three.flac" is the input beside
    // "linked". Rendering one.wav to linked/one.flac would thus write through the link onto
    // three.flac.
    ASSERT_EQ (::symlink ("../three.flac", path ("linked/one.flac").toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("../one.wav", path ("linked/three.flac").toRawUTF8()), 0);
    // The inputs' bytes before the refused runs, for the comparison at the end.
    juce::MemoryBlock three, one;
    ASSERT_TRUE (file ("three.flac").loadFileAsData (three) && file ("one.wav").loadFileAsData (one));

    // The links cross, so in each order the first output points at the input that is still to be
    // read.
    for (const auto& [first, second] : {std::pair ("one.wav", "three.flac"), std::pair ("three.flac", "one.wav")})
    {
        const auto over = render ({path (first), path (second), "--output-dir", path ("linked"), "--format", "flac"});
        EXPECT_EQ (over.exitCode, 2) << over.output;
        EXPECT_TRUE (over.output.contains ("would be written over the input")) << over.output;
    }

    juce::MemoryBlock threeAfter, oneAfter;
    ASSERT_TRUE (file ("three.flac").loadFileAsData (threeAfter) && file ("one.wav").loadFileAsData (oneAfter));
    // The exit code alone would not show that an input had been damaged before the refusal, so the
    // bytes are compared too.
    EXPECT_TRUE (threeAfter == three && oneAfter == one);
}

// Renders one setting in three spellings: a bare fraction, the same number with its unit, and a
// whole number.
TEST_F (RenderToolTest, AFractionForAPercentIsWarnedAboutAndStillApplies)
{
    // Samples of 32 bits keep small differences in feedback that a coarser depth could round away
    // before the comparison below.
    const juce::StringArray bare{"--impulse", "0.3", "--no-tail", "--bits", "32", "--set", "Deviation=0"};

    // Works on a copy of the bare options, so the three renders differ in the feedback and the
    // file name alone.
    auto withFeedback = [&] (const juce::String& value, const juce::String& name)
    {
        auto options = bare;
        options.addArray ({"--set", "Feedback=" + value, "-o", path (name)});
        return render (options);
    };

    const auto fraction = withFeedback ("0.7", "fraction.wav");
    const auto percent = withFeedback ("0.7 %", "percent.wav");
    const auto whole = withFeedback ("1", "whole.wav");
    ASSERT_EQ (fraction.exitCode, 0) << fraction.output;

    // The advice multiplies by 100, 0.7 to 70, but the value in force stays 0.7 %.
    EXPECT_TRUE (fraction.output.contains ("rivulen-render: warning: Feedback=0.7 is 0.7 %; write 70 for 70 %\n"))
        << fraction.output;
    // A written unit settles what is meant, so the same number passes without a warning.
    EXPECT_FALSE (percent.output.contains ("warning")) << percent.output;
    // 1 marks the edge: it is no fraction and is taken as 1 %.
    EXPECT_FALSE (whole.output.contains ("warning")) << whole.output;
    // The proof that the warning changes nothing: the bare 0.7 sounds exactly as 0.7 % does, not
    // as 70 %.
    EXPECT_TRUE (sameSamples (readAudio (file ("fraction.wav"))->samples, readAudio (file ("percent.wav"))->samples));

    // LV2 hosting shows no units; the warning still comes.
    const auto lv2 = render ({"--impulse", "0.1", "--set", "Damping=0.25", "-o", path ("lv2.wav")}, lv2Bundle);
    EXPECT_EQ (lv2.exitCode, 0) << lv2.output;
    EXPECT_TRUE (lv2.output.contains ("rivulen-render: warning: Damping=0.25 is 0.25 %; write 25 for 25 %"))
        << lv2.output;
}

// Works on pixels: two plots of the same sound are compared area by area, then the label is found
// by its colour.
TEST_F (RenderToolTest, ThePlotsTitleNamesThePresetAndItsMinus90LineIsLabelled)
{
    ASSERT_TRUE (file ("Bright Room.kp").replaceWithText (presetText ("Korvalis", "Rivulen v2", bareEchoParameters)));
    const juce::StringArray common{"--impulse", "0.5", "--no-tail", "-o", path ("p.wav")};

    // Renders with the given options and returns the plot as an image. A file that cannot be
    // decoded gives an invalid image, which the check of isValid() below catches before pixels are
    // read.
    auto plot = [&] (const juce::StringArray& options, const juce::String& name)
    {
        auto arguments = common;
        arguments.addArray (options);
        arguments.addArray ({"--plot", path (name)});
        const auto run = render (arguments);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return juce::ImageFileFormat::loadFrom (file (name));
    };

    // The same settings, with and without the preset's name.
    const auto named = plot ({"--preset", path ("Bright Room.kp")}, "named.png");
    // Spells out by hand the settings the preset holds, so that its name is the only thing left to
    // differ.
    const auto unnamed = plot (
        {"--set", "Range=100", "--set", "Feedback=0", "--set", "Deviation=0", "--set", "Stereo=0"}, "unnamed.png");
    ASSERT_TRUE (named.isValid() && unnamed.isValid());

    // Counts the pixels of an area in which the two plots differ. The right and bottom edges are
    // exclusive.
    auto differingPixels = [&] (juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += named.getPixelAt (x, y) != unnamed.getPixelAt (x, y) ? 1 : 0;
        return count;
    };

    // The area covers x 70 to 1179 and y 12 to 37. These coordinates are tied to the plot's layout
    // and must move with it.
    EXPECT_GT (differingPixels ({70, 12, 1110, 26}), 100) << "the title";
    // No difference at all is allowed here, which shows that the preset's name changes the title
    // without shifting what lies below it.
    EXPECT_EQ (differingPixels ({70, 40, 1110, 300}), 0) << "the settings and the waveform";

    // Text in the line's colour just above it, at the right of the level chart.
    int labelPixels = 0;
    // Much red with little green counts as the line's colour. The search stays within 15 rows of
    // 480 pixels.
    for (int y = 672; y < 687; ++y)
        for (int x = 700; x < 1180; ++x)
            labelPixels += named.getPixelAt (x, y).getRed() > 150 && named.getPixelAt (x, y).getGreen() < 130 ? 1 : 0;
    EXPECT_GT (labelPixels, 200);
}

//==============================================================================
// Presets found in more than one folder, in any case, and names near a typo.

class ShadowedPresets : public RenderToolTest
{
protected:
    // Replaces the base's version, and GoogleTest calls only the final override, so the base must
    // be called explicitly, before machine is used.
    void SetUp() override
    {
        RenderToolTest::SetUp();
        ASSERT_TRUE (machine->userPresets().createDirectory());
        ASSERT_TRUE (machine->factoryPresets().createDirectory());

        // The echo time tells which file was loaded: 50 ms is the user's Slapback, 150 ms the
        // factory's. The replaced text must match bareEchoParameters to the letter, since replace
        // leaves a text without a match as it is and all presets would then keep 100 ms.
        for (const auto& [preset, range] : {std::pair (machine->factoryPresets().getChildFile ("Slapback.kp"), 150),
                                            std::pair (machine->factoryPresets().getChildFile ("Telephone.kp"), 80),
                                            std::pair (machine->userPresets().getChildFile ("Slapback.kp"), 50)})
            ASSERT_TRUE (preset.replaceWithText (
                presetText ("Korvalis", "Rivulen v2",
                            bareEchoParameters.replace ("\"Range\" value=\"100.0\"",
                                                        "\"Range\" value=\"" + juce::String (range) + ".0\""))));
    }

    // The time of the one echo, in samples.
    int echoAt (const ProgramRun& run)
    {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a method that returns an int.
        EXPECT_EQ (run.exitCode, 0) << run.output;
        const auto echoes = echoesAbove (readAudio (file ("out.wav"))->samples, -90.0f);
        // The first entry is the impulse itself, the second its echo. Any other count gives -1,
        // which is far from each expected time and so fails the caller's check.
        return echoes.size() == 2 ? echoes[1].position : -1;
    }

    // Writes to out.wav, the file echoAt reads, so call echoAt before the next render replaces it.
    ProgramRun withPreset (const juce::String& name)
    {
        return render ({"--impulse", "0.4", "--no-tail", "--bits", "32", "--preset", name, "-o", path ("out.wav")});
    }
};

TEST_F (ShadowedPresets, TheFileUsedIsNamedAndTheShadowedOneMarked)
{
    for (const auto* name : {"Slapback", "slapback", "SLAPBACK.kp"})
    {
        const auto run = withPreset (name);
        // 50 ms at 48 samples per millisecond is sample 2400. The factory file would give 150 * 48
        // = 7200.
        EXPECT_NEAR (echoAt (run), 50 * 48, 2) << name;
        // The warning repeats the name as typed but gives the paths as they are on disk, with the
        // file in use first.
        EXPECT_TRUE (run.output.contains (
            "rivulen-render: warning: the preset \"" + juce::String (name) + "\" is found more than once: using " +
            machine->userPresets().getChildFile ("Slapback.kp").getFullPathName() + ", not " +
            machine->factoryPresets().getChildFile ("Slapback.kp").getFullPathName()))
            << run.output;
    }

    // A batch says it once.
    writeAudio (*std::make_unique<juce::WavAudioFormat>(), file ("a.wav"), tone (1, 480, kRate), kRate, 16);
    writeAudio (*std::make_unique<juce::WavAudioFormat>(), file ("b.wav"), tone (1, 480, kRate), kRate, 16);
    ASSERT_TRUE (file ("out").createDirectory());
    const auto batch =
        render ({path ("a.wav"), path ("b.wav"), "--preset", "Slapback", "--no-tail", "--output-dir", path ("out")});
    EXPECT_EQ (batch.exitCode, 0) << batch.output;
    // Equal first and last positions mean at most one occurrence. A missing warning gives -1 for
    // both and would pass as well, hence the check after it.
    EXPECT_EQ (batch.output.indexOf ("is found more than once"), batch.output.lastIndexOf ("is found more than once"))
        << batch.output;
    EXPECT_TRUE (batch.output.contains ("is found more than once")) << batch.output;

    // Found in one folder only, and in another case than the file's name: the case alone is no
    // reason to warn.
    const auto once = withPreset ("telephone");
    EXPECT_NEAR (echoAt (once), 80 * 48, 2);
    EXPECT_FALSE (once.output.contains ("warning")) << once.output;

    const auto list = runProgram ({renderTool.getFullPathName(), "--list-presets"});
    // The list marks the factory's Slapback as shadowed and leaves Telephone plain, in agreement
    // with what the renders above used.
    EXPECT_TRUE (list.output.contains ("Factory presets (" + machine->factoryPresets().getFullPathName() +
                                       "):\n  Slapback  (shadowed: --preset Slapback uses the User preset)\n  "
                                       "Telephone\n"))
        << list.output;
}

TEST_F (ShadowedPresets, AnUnknownNameSuggestsTheNearestOnes)
{
    struct TypoCase
    {
        const char* name;
        const char* suggestion; // nullptr: none
    };

    // Covers a missing letter, a part of a longer name, and a name with nothing close to it, for
    // which a suggestion would only mislead.
    for (const auto& typo : {TypoCase{"Slapbak", "; did you mean \"Slapback\"? (--list-presets lists them)"},
                             TypoCase{"phone", "; did you mean \"Telephone\"?"}, TypoCase{"Cathedral", nullptr}})
    {
        const auto run = withPreset (typo.name);
        // An unknown name is an error even when a near one exists: the suggestion is printed,
        // never used in its place.
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.startsWith ("rivulen-render: error: no preset \"" + juce::String (typo.name) + "\""))
            << run.output;

        if (typo.suggestion != nullptr)
            EXPECT_TRUE (run.output.contains (typo.suggestion)) << run.output;
        else
            EXPECT_FALSE (run.output.contains ("did you mean")) << run.output;
    }
}
} // namespace
