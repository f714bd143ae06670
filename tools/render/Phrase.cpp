/*
 * Synthesises a fixed test melody by letting short loops of noise circulate and decay, one per
 * note, summed into a mono buffer and scaled to a peak of 0.5.
 */
#include "render/Phrase.h"

#include <cmath>
#include <vector>

namespace korvalis::render
{
juce::AudioBuffer<float> makePluckedPhrase (double seconds, double sampleRate)
{
    const auto length = juce::jmax (1, (int) std::lround (seconds * sampleRate));
    juce::AudioBuffer<float> buffer (1, length);
    buffer.clear();

    // A minor pentatonic figure: MIDI note and start in beats of 0.25 s.
    struct Note
    {
        int midiNote;
        double beat;
    };

    const Note melody[] = {{57, 0.0}, {60, 1.0}, {64, 2.0}, {67, 3.0}, {69, 4.0}, {67, 6.0}, {64, 7.0}, {62, 8.0}};

    // The fixed seed makes repeated calls with the same arguments draw the same noise.
    juce::Random noise (2024);
    auto* out = buffer.getWritePointer (0);

    for (const auto& note : melody)
    {
        const auto start = (int) std::lround (note.beat * 0.25 * sampleRate);

        // Starts ascend, so once one note lies beyond the buffer the later ones do too.
        if (start >= length)
            break;

        const auto frequency = 440.0 * std::pow (2.0, (note.midiNote - 69) / 12.0);
        // The loop length sets the pitch: note 57 is 220 Hz, which at 48000 Hz gives 218 samples.
        const auto period = juce::jmax (2, (int) std::lround (sampleRate / frequency));
        std::vector<float> string ((size_t) period);

        for (auto& s : string)
            s = noise.nextFloat() * 2.0f - 1.0f;

        // Each note rings for at most two seconds, with a soft averaging loop.
        const auto end = juce::jmin (length, start + (int) (2.0 * sampleRate));
        size_t index = 0;

        for (int i = start; i < end; ++i)
        {
            const auto next = (index + 1) % string.size();
            const auto current = string[index];
            // Averaging neighbours dulls the tone as it rings, and 0.996 makes it fade.
            string[index] = 0.996f * 0.5f * (current + string[next]);
            out[i] += 0.25f * current;
            index = next;
        }
    }

    const auto peak = buffer.getMagnitude (0, 0, length);

    if (peak > 0.0f)
        buffer.applyGain (0.5f / peak);

    return buffer;
}
} // namespace korvalis::render
