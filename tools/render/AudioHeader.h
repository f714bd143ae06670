#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace korvalis::render
{
// What the header of an uncompressed WAV, RF64 or AIFF file claims, checked
// against the bytes the file really holds. Limits: chunk sizes are 32-bit (64
// for RF64's data), at most 4096 chunks are walked before the audio data, and
// only the fields that place and size the audio are read.
struct HeaderCheck
{
    enum class Verdict
    {
        notThisKind, // not an uncompressed WAV, RF64 or AIFF: left to the format's decoder
        sound,
        truncated, // the audio data ends before the header says it does
        impossible // the header cannot describe any file
    };

    Verdict verdict = Verdict::notThisKind;
    juce::int64 framesClaimed = 0;
    juce::int64 framesHeld = 0;
    double sampleRate = 0.0;
    juce::String problem; // for an impossible header: what is wrong with it

    // For a WAV file of samples the renderer does not decode: what they are
    // ("64-bit float", "A-law").
    juce::String unsupportedEncoding;
};

HeaderCheck checkAudioHeader (const juce::File& file);

// What the first bytes of a file say it is ("an MP3 file"), for the formats a
// user may try that the renderer does not read; empty when they say nothing.
juce::String recogniseOtherFormat (const juce::File& file);

// The samples a FLAC file really decodes to, counted by decoding it once,
// frame by frame (memory stays small whatever the length). Nothing when the
// file is not FLAC or its stream cannot be started.
std::optional<juce::int64> countFlacFrames (const juce::File& file);
} // namespace korvalis::render
