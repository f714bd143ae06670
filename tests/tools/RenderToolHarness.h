/*
 * Runs the built renderer as a child process and gives the tests the means to make its input and
 * measure its output. render() puts the tool's path in front of the arguments, names a bundle if
 * they name none, and hands over to runProgram(), which returns the exit code and both output
 * streams as one text. writeAudio() and tone() make input; readAudio() turns a result into float
 * samples, which echoesAbove() reduces to peaks with positions. RenderToolTest builds a new
 * machine for each test before making the work folder inside it, so file() and path() are usable
 * once SetUp has run.
 */
#pragma once

// What the renderer's end-to-end tests share: running the built programs,
// reading and writing audio, and a fixture on a machine that looks like a
// musician's (see MusicianMachine.h). Included by one test source each.

#include "MusicianMachine.h"
#include "common/ExpectedIdentity.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace rivulen::test::render_tool
{
using rivulen::test::MusicianMachine;

inline const juce::File renderTool (RIVULEN_RENDER);
inline const juce::File vst3Bundle = MusicianMachine::builtVst3();
inline const juce::File lv2Bundle = MusicianMachine::builtLv2();
inline const juce::String lv2Uri (rivulen::test::expected::lv2Uri);
inline constexpr double kRate = 48000.0;

struct ProgramRun
{
    // Stays -1 when the program could not be started, so a test that expects 0, 1 or 2 fails
    // rather than passes on a run that never happened.
    int exitCode = -1;
    juce::String output;
};

inline ProgramRun runProgram (const juce::StringArray& command)
{
    juce::ChildProcess process;
    ProgramRun run;

    if (!process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;

    // Reading to the end comes before waiting, because a child that fills the pipe would otherwise
    // block and never finish. The 120 s limit counts from the end of the output.
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

inline ProgramRun render (juce::StringArray arguments, const juce::File& bundle = vst3Bundle)
{
    arguments.insert (0, renderTool.getFullPathName());
    // An exact match on a whole argument: a test that passes its own --plugin keeps it, and the
    // bundle parameter is then ignored.
    if (!arguments.contains ("--plugin"))
        arguments.addArray ({"--plugin", bundle.getFullPathName()});
    return runProgram (arguments);
}

struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool isFloat = false;
};

inline std::optional<Audio> readAudio (const juce::File& file)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));

    if (reader == nullptr)
        return std::nullopt;

    Audio audio;
    audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    audio.sampleRate = reader->sampleRate;
    audio.bitsPerSample = (int) reader->bitsPerSample;
    audio.isFloat = reader->usesFloatingPointData;
    return audio;
}

inline void writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& samples,
                        double rate, int bits)
{
    // JUCE's file stream appends to a file that exists, so an old one must go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    // Takes the last quality option of a format that has any, and index 0 otherwise.
    const auto quality = format.getQualityOptions().isEmpty() ? 0 : format.getQualityOptions().size() - 1;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int) samples.getNumChannels(), bits, {}, quality));
    ASSERT_NE (writer, nullptr) << format.getFormatName();
    // The writer owns the stream only once it was created. Releasing after the null check avoids
    // both a leak on failure and a double delete on success.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

inline juce::AudioBuffer<float> tone (int channels, int length, double rate)
{
    juce::AudioBuffer<float> buffer (channels, length);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (
                c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * (220.0 + 110.0 * c) * i / rate));

    return buffer;
}

// Groups of samples above the level, closer than a millisecond, with the
// position and level of each group's peak (largest magnitude of any channel).
struct Echo
{
    int position;
    float level;
};

inline std::vector<Echo> echoesAbove (const juce::AudioBuffer<float>& samples, float decibels, double rate = kRate)
{
    const auto threshold = juce::Decibels::decibelsToGain (decibels);
    const auto gap = (int) (rate * 0.001);
    std::vector<Echo> echoes;
    // At 48 kHz the gap is 48 samples and this starts at -49, so a loud sample at 0 is 49 away and
    // opens a group. The first loud sample thus never reaches echoes.back() on an empty list.
    int lastLoud = -gap - 1;

    for (int i = 0; i < samples.getNumSamples(); ++i)
    {
        float magnitude = 0.0f;

        for (int c = 0; c < samples.getNumChannels(); ++c)
            magnitude = juce::jmax (magnitude, std::abs (samples.getSample (c, i)));

        if (magnitude < threshold)
            continue;

        if (i - lastLoud > gap)
            echoes.push_back ({i, magnitude});
        else if (magnitude > echoes.back().level)
            echoes.back() = {i, magnitude};

        // Moves with each loud sample, not with the peak, so a group that rings for longer than
        // the gap remains one echo.
        lastLoud = i;
    }

    return echoes;
}

inline juce::String presetText (const juce::String& root, const juce::String& product, const juce::String& parameters)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<" + root + " product=\"" + product +
           "\" version=\"2.0.4\">\n" + parameters + "</" + root + ">\n";
}

// PresetNames::writePreset replaces the Range attribute by its exact text, so its spelling here
// and there must agree.
inline const juce::String bareEchoParameters ("  <Parameters>\n"
                                              "    <PARAM id=\"Range\" value=\"100.0\"/>\n"
                                              "    <PARAM id=\"Feedback\" value=\"0.0\"/>\n"
                                              "    <PARAM id=\"Deviation\" value=\"0.0\"/>\n"
                                              "    <PARAM id=\"Stereo\" value=\"0.0\"/>\n"
                                              "  </Parameters>\n");

class RenderToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv ("DISPLAY", ":65000", 1);
        machine = std::make_unique<MusicianMachine> (machineOptions());
        ASSERT_TRUE (machine->getProblem().isEmpty()) << machine->getProblem();
        folder = machine->file ("work");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { machine.reset(); }

    // Called from SetUp rather than a constructor, so an override in a derived fixture takes
    // effect.
    virtual MusicianMachine::Options machineOptions() const { return {}; }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    // Every file in the folder, hidden ones included: a render that failed
    // must leave nothing behind, not even its temporary file.
    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;

        for (const auto& entry :
             juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());

        // Directory order is arbitrary; sorting makes two listings comparable.
        names.sort (false);
        return names;
    }

    std::unique_ptr<MusicianMachine> machine;
    juce::File folder;
};

} // namespace rivulen::test::render_tool
