#pragma once

#include "render/RenderTypes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace korvalis
{
class SafeFileWriter;
}

namespace korvalis::render
{
// The formats a render can be written in, chosen by the file name's extension.
enum class OutputFormat
{
    wav,
    flac,
    oggVorbis,
    aiff
};

struct OutputSpec
{
    OutputFormat format = OutputFormat::wav;
    int bitsPerSample = 24; // for the formats with bit depths
    int quality = 6;        // Ogg Vorbis, 0 to 10
};

constexpr int kDefaultBits = 24;
constexpr int kDefaultOggQuality = 6;

// The format a file name asks for: .wav, .flac, .ogg (.oga) or .aif (.aiff, .aifc).
std::optional<OutputFormat> outputFormatFor (const juce::File& file);

juce::String formatName (OutputFormat format);       // "FLAC"
juce::String defaultExtension (OutputFormat format); // ".flac"
bool hasBitDepths (OutputFormat format);
juce::Array<int> bitDepthsOf (OutputFormat format); // {16, 24} for FLAC

// "WAV, FLAC, Ogg Vorbis or AIFF (.wav, .flac, .ogg, .aiff)"
juce::String outputFormatList();

// Checks the bit depth or quality asked for against the format; the message
// names what the format takes.
bool checkOutputSpec (const OutputSpec& spec, bool bitsGiven, bool qualityGiven, Failure& failure);

// Refuses, before any work, a render that WAV's or AIFF's 32-bit sizes cannot
// hold, naming a format that can.
bool checkOutputFits (const OutputSpec& spec, juce::int64 longestSamples, int channels, Failure& failure);

// A writer of the format into a hidden file beside the target; nothing when
// the format refuses the settings. finish() closes it and, only when every
// write, the writer's last ones included, reached the disk whole, puts it in
// the target's place; until then an existing target stays as it was.
class OutputFileWriter
{
public:
    OutputFileWriter (const OutputSpec& spec, const juce::File& file, double sampleRate, int numChannels);
    ~OutputFileWriter();

    bool isOpen() const { return writer != nullptr; }
    juce::String getProblem() const { return problem; }
    juce::AudioFormatWriter& get() { return *writer; }

    // Ends the file: the writer's last words, the flush, the close, the size
    // check and the rename. On failure getProblem() says why.
    bool finish();

private:
    std::unique_ptr<SafeFileWriter> file; // outlives the writer, which owns its stream
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::String problem;
};

// Whether peaks above full scale are cut in the file: integer samples are.
bool clipsAboveFullScale (const OutputSpec& spec);

// "stereo, 48000 Hz, 24-bit FLAC"
juce::String describeOutput (const OutputSpec& spec, double sampleRate, int channels);
} // namespace korvalis::render
