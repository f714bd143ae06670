// Every factory preset does what its name promises. Each shipped file is
// loaded into the processor and rendered; the echoes of an impulse are found
// in the output and measured: their times, their place in the stereo field,
// their colour and the movement of their delay. The line tables are random
// per instance, so each preset is measured for several draws of them.

#include "FactoryPresets.h"

#include "render/Phrase.h"
#include "shell/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>

namespace
{
const juce::File shipped (RIVULEN_FACTORY_PRESETS);
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
const unsigned seeds[] = {1u, 7u, 1234u, 99991u, 31337u};

struct Echo
{
    double ms = 0;    // arrival after the impulse
    double level = 0; // peak of the mid signal (L + R) / 2, the impulse being 1
    double pan = 0;   // -1 all left ... +1 all right
    int sample = 0;
};

struct Render
{
    std::vector<float> left, right;
};

// Renders a mono signal on both channels through the preset after the
// parameters have settled; the output starts with the signal's first sample.
Render renderSignal (const juce::File& preset, unsigned seed, const juce::AudioBuffer<float>& signal, double seconds,
                     double signalDelaySeconds = 0.0)
{
    std::srand (seed);
    KorvalisTemplateAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    processor.presetManager.loadPreset (preset);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const int settle = (int) (2.0 * sampleRate) + (int) (signalDelaySeconds * sampleRate);
    const int total = settle + (int) (seconds * sampleRate);
    Render result;

    for (int done = 0; done < total; done += blockSize)
    {
        buffer.clear();
        for (int i = 0; i < blockSize; ++i)
        {
            const auto position = done + i - settle;
            if (position >= 0 && position < signal.getNumSamples())
                for (int channel = 0; channel < 2; ++channel)
                    buffer.setSample (channel, i, signal.getSample (0, position));
        }

        processor.processBlock (buffer, midi);

        for (int i = 0; i < blockSize; ++i)
        {
            if (done + i >= settle && done + i < total)
            {
                result.left.push_back (buffer.getSample (0, i));
                result.right.push_back (buffer.getSample (1, i));
            }
        }
    }

    processor.releaseResources();
    return result;
}

// The echoes of an impulse at full scale on both channels.
Render renderImpulse (const juce::File& preset, unsigned seed, double seconds, double impulseDelaySeconds = 0.0)
{
    juce::AudioBuffer<float> impulse (1, 1);
    impulse.setSample (0, 0, 1.0f);
    return renderSignal (preset, seed, impulse, seconds, impulseDelaySeconds);
}

double mid (const Render& r, int i)
{
    return 0.5 * ((double) r.left[(size_t) i] + (double) r.right[(size_t) i]);
}

// The echoes: peaks of the mid signal's magnitude, at least 2 ms apart, that
// rise above a floor relative to the loudest echo. The dry impulse (sample 0)
// is left out.
std::vector<Echo> findEchoes (const Render& r, double floorDb = -50.0)
{
    const int n = (int) r.left.size();
    const int separation = (int) (0.002 * sampleRate);
    double loudest = 0;
    for (int i = 2; i < n; ++i)
        loudest = std::max (loudest, std::abs (mid (r, i)));

    const double floor = loudest * std::pow (10.0, floorDb / 20.0);
    std::vector<Echo> echoes;

    for (int i = 2; i < n - 1; ++i)
    {
        const auto m = std::abs (mid (r, i));
        if (m < floor || m < std::abs (mid (r, i - 1)) || m < std::abs (mid (r, i + 1)))
            continue;

        bool isLargest = true;
        for (int j = std::max (2, i - separation); j < std::min (n, i + separation) && isLargest; ++j)
            if (j != i && (std::abs (mid (r, j)) > m || (std::abs (mid (r, j)) == m && j < i)))
                isLargest = false;

        if (!isLargest)
            continue;

        // An echo is sharp; the slow swing that the damping filters leave
        // after each echo is not.
        double around = 0;
        for (int j = std::max (1, i - separation); j < std::min (n, i + separation); ++j)
            around += std::abs (mid (r, j));
        if (m < 5.0 * around / (2 * separation))
            continue;

        // Parabolic interpolation of the peak for a fraction of a sample.
        const auto a = std::abs (mid (r, i - 1)), c = std::abs (mid (r, i + 1));
        const auto denominator = a - 2 * m + c;
        const auto offset = denominator != 0 ? 0.5 * (a - c) / denominator : 0.0;

        double l = 0, rr = 0;
        for (int j = std::max (1, i - 24); j < std::min (n, i + 25); ++j)
        {
            l += std::abs ((double) r.left[(size_t) j]);
            rr += std::abs ((double) r.right[(size_t) j]);
        }

        echoes.push_back ({(i + offset) * 1000.0 / sampleRate, m, l + rr > 0 ? (rr - l) / (rr + l) : 0.0, i});
    }

    return echoes;
}

// The level in dB of an echo's spectrum at a frequency, from a window around
// the echo.
double echoLevelAt (const Render& r, const Echo& echo, double hz, double halfWindowMs)
{
    const int half = (int) (halfWindowMs * 0.001 * sampleRate);
    std::complex<double> sum;
    for (int i = std::max (1, echo.sample - half); i < std::min ((int) r.left.size(), echo.sample + half); ++i)
        sum += mid (r, i) * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz * i / sampleRate);

    return 20.0 * std::log10 (std::abs (sum) + 1.0e-12);
}

// The delay of the first echo for impulses sent at even steps through one
// period of the LFO: how far and how fast the echoes move.
struct Movement
{
    double excursionMs = 0;      // peak to peak
    double pitchPercent = 0;     // largest pitch deviation, from the steepest change of the delay
    double periodMismatchMs = 0; // delay one period later minus the delay now
};

Movement measureMovement (const juce::File& preset, unsigned seed, double periodSeconds)
{
    constexpr int steps = 16;
    std::vector<double> delays;

    for (int s = 0; s <= steps; ++s)
    {
        const auto r = renderImpulse (preset, seed, 0.7, periodSeconds * s / steps);
        const auto echoes = findEchoes (r, -30.0);
        delays.push_back (echoes.empty() ? 0.0 : echoes.front().ms);
    }

    Movement m;
    const auto [low, high] = std::minmax_element (delays.begin(), delays.end());
    m.excursionMs = *high - *low;
    m.periodMismatchMs = std::abs (delays.back() - delays.front());
    for (size_t s = 1; s < delays.size(); ++s)
        m.pitchPercent =
            std::max (m.pitchPercent, 100.0 * std::abs (delays[s] - delays[s - 1]) * 0.001 / (periodSeconds / steps));
    return m;
}

double parameter (const rivulen::test::FactoryPreset& preset, const juce::String& id)
{
    KorvalisTemplateAudioProcessor defaults;
    auto value = defaults.valueTreeState.getRawParameterValue (id)->load();
    for (const auto& [presetId, presetValue] : preset.values)
        if (presetId == id)
            value = presetValue;
    return value;
}

std::vector<double> gaps (const std::vector<Echo>& echoes, size_t count)
{
    std::vector<double> result;
    for (size_t k = 1; k < std::min (count, echoes.size()); ++k)
        result.push_back (echoes[k].ms - echoes[k - 1].ms);
    return result;
}

double meanAbsolutePan (const std::vector<Echo>& echoes, size_t count)
{
    double sum = 0;
    size_t n = 0;
    for (size_t k = 0; k < std::min (count, echoes.size()); ++k, ++n)
        sum += std::abs (echoes[k].pan);
    return n > 0 ? sum / (double) n : 0.0;
}

double spread (const std::vector<double>& values)
{
    if (values.empty())
        return 0;
    const auto [low, high] = std::minmax_element (values.begin(), values.end());
    return *high - *low;
}

// How long the echoes last: the end of the last 50 ms stretch whose level
// is within the given number of dB of the loudest stretch.
double lastingSeconds (const Render& r, double withinDb)
{
    const int window = (int) (0.05 * sampleRate);
    std::vector<double> levels;
    for (int start = 1; start + window <= (int) r.left.size(); start += window)
    {
        double sum = 0;
        for (int i = start; i < start + window; ++i)
            sum += mid (r, i) * mid (r, i);
        levels.push_back (sum);
    }

    const auto loudest = *std::max_element (levels.begin(), levels.end());
    double last = 0;
    for (size_t k = 0; k < levels.size(); ++k)
        if (levels[k] >= loudest * std::pow (10.0, -withinDb / 10.0))
            last = (double) (k + 1) * 0.05;
    return last;
}

// How long an impulse rings: until the output stays 60 dB below its loudest
// echo. The dry impulse (sample 0) is left out.
double ringingSeconds (const Render& r)
{
    float loudest = 0;
    for (size_t i = 2; i < r.left.size(); ++i)
        loudest = std::max ({loudest, std::abs (r.left[i]), std::abs (r.right[i])});

    const auto floor = loudest * juce::Decibels::decibelsToGain (-60.0f);
    size_t last = 0;
    for (size_t i = 2; i < r.left.size(); ++i)
        if (std::abs (r.left[i]) > floor || std::abs (r.right[i]) > floor)
            last = i;
    return (double) last / sampleRate;
}

// The renderer's plucked phrase with its loudest sample at -1 dBFS.
const juce::AudioBuffer<float>& phraseAtMinusOneDbfs()
{
    static const auto phrase = []
    {
        auto p = korvalis::render::makePluckedPhrase (korvalis::render::kPluckedPhraseSoundSeconds, sampleRate);
        p.applyGain (juce::Decibels::decibelsToGain (-1.0f) / p.getMagnitude (0, 0, p.getNumSamples()));
        return p;
    }();
    return phrase;
}

// The loudest sample of the preset's output for that phrase, echoes and all,
// as a 24-bit file holds it: in steps of 1/8388607 of full scale, and no more
// than full scale, beyond which it is clipped. Also counts what is clipped.
struct Peak24
{
    double steps = 0;
    int clipped = 0;
    double decibels() const { return juce::Decibels::gainToDecibels (steps / 8388607.0, -200.0); }
};

Peak24 phrasePeakAt24Bits (const juce::File& preset, unsigned seed)
{
    const auto r =
        renderSignal (preset, seed, phraseAtMinusOneDbfs(), korvalis::render::kPluckedPhraseSoundSeconds + 6.0);
    Peak24 peak;
    for (const auto* side : {&r.left, &r.right})
    {
        for (auto sample : *side)
        {
            const auto magnitude = std::abs ((double) sample);
            peak.clipped += magnitude > 1.0 ? 1 : 0;
            peak.steps = std::max (peak.steps, std::round (std::min (1.0, magnitude) * 8388607.0));
        }
    }
    return peak;
}

using Check = std::function<void (const rivulen::test::FactoryPreset&, const juce::File&)>;

// The echoes as milliseconds / stereo place, for failure messages.
std::string describeEchoes (unsigned seed, const std::vector<Echo>& echoes, size_t count)
{
    juce::String text = "tables of seed " + juce::String (seed) + ", echoes:";
    for (size_t k = 0; k < std::min (count, echoes.size()); ++k)
        text << " " << juce::String (echoes[k].ms, 1) << "ms/" << juce::String (echoes[k].pan, 2);
    return text.toStdString();
}

// What each preset's name promises, measured.
const std::map<juce::String, Check>& promises()
{
    static const std::map<juce::String, Check> checks{
        {"Default",
         // The parameters' defaults, only quieter: dry and echoes trimmed by
         // the same factor, so they keep the defaults' balance.
         [] (const auto& preset, const auto&)
         {
             KorvalisTemplateAudioProcessor defaults;
             const auto defaultOf = [&] (const char* id)
             { return (double) defaults.valueTreeState.getRawParameterValue (id)->load(); };
             for (const auto& [id, value] : preset.values)
                 EXPECT_TRUE (id == "Input" || id == "Return") << id << " differs from its default";
             EXPECT_LT (parameter (preset, "Input"), defaultOf ("Input"));
             EXPECT_NEAR (parameter (preset, "Return") / parameter (preset, "Input"),
                          defaultOf ("Return") / defaultOf ("Input"), 1.0e-6);
         }},

        {"Slapback",
         // One short echo, 60 to 180 ms after the sound, and nothing after it.
         [] (const auto&, const auto& file)
         {
             for (auto seed : seeds)
             {
                 const auto echoes = findEchoes (renderImpulse (file, seed, 2.0), -60.0);
                 SCOPED_TRACE (describeEchoes (seed, echoes, 4));
                 ASSERT_EQ (echoes.size(), 1u);
                 EXPECT_GE (echoes[0].ms, 60.0);
                 EXPECT_LE (echoes[0].ms, 180.0);
             }
         }},

        {"Rhythmic Taps",
         // A long train of evenly spaced taps: every gap the same to a tenth
         // of a millisecond, whatever the line tables.
         [] (const auto& preset, const auto& file)
         {
             EXPECT_EQ (parameter (preset, "Deviation"), 0.0);
             EXPECT_EQ (parameter (preset, "Depth"), 0.0);
             for (auto seed : seeds)
             {
                 const auto echoes = findEchoes (renderImpulse (file, seed, 8.0), -40.0);
                 SCOPED_TRACE (describeEchoes (seed, echoes, 12));
                 ASSERT_GE (echoes.size(), 20u);
                 const auto g = gaps (echoes, 32);
                 EXPECT_NEAR (g.front(), parameter (preset, "Range"), 0.1);
                 EXPECT_LT (spread (g), 0.1);
                 EXPECT_NEAR (echoes[0].ms, parameter (preset, "Range"), 0.1);
             }
         }},

        {"Scattered Stereo Echoes",
         // Echoes at irregular times, thrown far to both sides.
         [] (const auto&, const auto& file)
         {
             for (auto seed : seeds)
             {
                 const auto echoes = findEchoes (renderImpulse (file, seed, 6.0), -40.0);
                 SCOPED_TRACE (describeEchoes (seed, echoes, 12));
                 ASSERT_GE (echoes.size(), 16u);
                 const auto g = gaps (echoes, 17);
                 const auto [shortest, longest] = std::minmax_element (g.begin(), g.end());
                 EXPECT_GT (*longest / *shortest, 1.5) << "irregular gaps";
                 EXPECT_GT (meanAbsolutePan (echoes, 16), 0.35) << "far to the sides";
                 int left = 0, right = 0;
                 for (size_t k = 0; k < 16; ++k)
                 {
                     left += echoes[k].pan < -0.2 ? 1 : 0;
                     right += echoes[k].pan > 0.2 ? 1 : 0;
                 }
                 EXPECT_GE (left, 3);
                 EXPECT_GE (right, 3);
             }
         }},

        {"Wide Chorus Echo",
         // Distinct echoes spread wide, each one gently moving in pitch at a
         // chorus's slow rate.
         [] (const auto& preset, const auto& file)
         {
             for (auto seed : seeds)
             {
                 const auto echoes = findEchoes (renderImpulse (file, seed, 4.0), -30.0);
                 SCOPED_TRACE (describeEchoes (seed, echoes, 12));
                 ASSERT_GE (echoes.size(), 6u);
                 const auto g = gaps (echoes, 12);
                 EXPECT_GT (*std::min_element (g.begin(), g.end()), 50.0) << "heard as separate echoes";
                 EXPECT_GT (meanAbsolutePan (echoes, 16), 0.35) << "wide";
             }

             const auto frequency = parameter (preset, "Frequency");
             EXPECT_GE (frequency, 0.3);
             EXPECT_LE (frequency, 2.0);
             const auto movement = measureMovement (file, 1u, 1.0 / frequency);
             EXPECT_GE (movement.pitchPercent, 0.3);
             EXPECT_LE (movement.pitchPercent, 2.0);
             EXPECT_LT (movement.periodMismatchMs, 0.05);
         }},

        {"Dark Feedback Wash",
         // Dense echoes that last for seconds and lose their highs echo
         // after echo.
         [] (const auto&, const auto& file)
         {
             for (auto seed : seeds)
             {
                 const auto r = renderImpulse (file, seed, 10.0);
                 const auto echoes = findEchoes (r, -40.0);
                 SCOPED_TRACE (describeEchoes (seed, echoes, 12));
                 // Later echoes are smeared by the damping beyond recognition as echoes.
                 ASSERT_GE (echoes.size(), 10u);
                 EXPECT_LT (echoes[9].ms, 1200.0) << "dense";
                 EXPECT_GT (lastingSeconds (r, 30.0), 4.0) << "a long wash";

                 double previous = 0;
                 for (size_t k = 0; k < 8; ++k)
                 {
                     const auto tilt = echoLevelAt (r, echoes[k], 4000.0, 3.0) - echoLevelAt (r, echoes[k], 150.0, 3.0);
                     if (k > 0)
                         EXPECT_LT (tilt, previous - 1.0) << "echo " << k << " darker than the one before";
                     else
                         EXPECT_LT (tilt, -1.0);
                     previous = tilt;
                 }
                 EXPECT_LT (previous, -20.0);
             }
         }},

        {"Thin Echo",
         // Echoes that lose their low end, more with every repeat, and keep
         // their highs.
         [] (const auto&, const auto& file)
         {
             for (auto seed : seeds)
             {
                 const auto r = renderImpulse (file, seed, 3.0);
                 const auto echoes = findEchoes (r, -40.0);
                 ASSERT_GE (echoes.size(), 4u);
                 double previous = 0;
                 for (size_t k = 0; k < 4; ++k)
                 {
                     const auto low = echoLevelAt (r, echoes[k], 150.0, 3.0) - echoLevelAt (r, echoes[k], 1000.0, 3.0);
                     EXPECT_LT (low, k == 0 ? -10.0 : previous - 10.0) << "echo " << k;
                     previous = low;
                     EXPECT_NEAR (echoLevelAt (r, echoes[k], 10000.0, 3.0), echoLevelAt (r, echoes[k], 4000.0, 3.0),
                                  3.0)
                         << "echo " << k << " keeps its highs";
                 }
             }
         }},

        {"Tape Flutter",
         // Evenly spaced repeats that waver fast and slightly in pitch and
         // darken like tape.
         [] (const auto& preset, const auto& file)
         {
             for (auto seed : seeds)
             {
                 const auto r = renderImpulse (file, seed, 3.0);
                 const auto echoes = findEchoes (r, -40.0);
                 SCOPED_TRACE (describeEchoes (seed, echoes, 12));
                 ASSERT_GE (echoes.size(), 6u);
                 EXPECT_LT (spread (gaps (echoes, 12)), 1.0) << "even repeats";
                 const auto tilt = [&] (size_t k)
                 { return echoLevelAt (r, echoes[k], 10000.0, 3.0) - echoLevelAt (r, echoes[k], 150.0, 3.0); };
                 EXPECT_LT (tilt (3), tilt (0) - 6.0) << "darker repeats";
             }

             const auto frequency = parameter (preset, "Frequency");
             EXPECT_GE (frequency, 4.0) << "flutter is fast";
             const auto movement = measureMovement (file, 1u, 1.0 / frequency);
             EXPECT_GE (movement.pitchPercent, 0.3);
             EXPECT_LE (movement.pitchPercent, 1.5);
             EXPECT_LT (movement.excursionMs, 1.0);
             EXPECT_LT (movement.periodMismatchMs, 0.05);
         }},

        {"Diffuse Cloud",
         // Echoes too close together to be heard one by one, at irregular
         // times, spread across the field, lasting well over a second.
         [] (const auto&, const auto& file)
         {
             for (auto seed : seeds)
             {
                 const auto r = renderImpulse (file, seed, 6.0);
                 const auto echoes = findEchoes (r, -40.0);
                 SCOPED_TRACE (describeEchoes (seed, echoes, 12));
                 ASSERT_GE (echoes.size(), 48u);
                 const auto g = gaps (echoes, 48);
                 const auto [shortest, longest] = std::minmax_element (g.begin(), g.end());
                 EXPECT_LE (*longest, 30.0) << "no gap the ear hears as an echo";
                 EXPECT_GT (*longest / *shortest, 1.5) << "irregular";
                 EXPECT_GT (meanAbsolutePan (echoes, 32), 0.25) << "spread";
                 EXPECT_GT (lastingSeconds (r, 30.0), 1.5);
             }
         }},
    };

    return checks;
}

TEST (FactoryPresetSound, EveryNameIsMeasuredForWhatItPromises)
{
    for (const auto& preset : rivulen::test::factoryPresets())
        EXPECT_EQ (promises().count (preset.name), 1u) << preset.name << " has no check of its promise";
}

TEST (FactoryPresetSound, EachPresetDoesWhatItsNameSays)
{
    for (const auto& preset : rivulen::test::factoryPresets())
    {
        SCOPED_TRACE (preset.name);
        const auto check = promises().find (preset.name);
        if (check != promises().end())
            check->second (preset, shipped.getChildFile (preset.name + ".kp"));
    }
}

// Every preset leaves headroom: the renderer's plucked phrase peaking at
// -1 dBFS, echoes and all, stays under full scale when written at 24 bits,
// with a margin for the other places that other instances draw for their lines.
TEST (FactoryPresetSound, NoneClipsAPhrasePeakingAtMinusOneDbfs)
{
    for (const auto& preset : rivulen::test::factoryPresets())
    {
        for (auto seed : seeds)
        {
            const auto peak = phrasePeakAt24Bits (shipped.getChildFile (preset.name + ".kp"), seed);
            EXPECT_LE (peak.decibels(), -0.3)
                << preset.name << ", tables of seed " << seed << ": peak " << juce::String (peak.decibels(), 2)
                << " dBFS, " << peak.clipped << " samples clipped";
        }
    }
}

// Prints what every preset does, for people to read; every one of them echoes.
TEST (FactoryPresetSound, Report)
{
    for (const auto& preset : rivulen::test::factoryPresets())
    {
        const auto file = shipped.getChildFile (preset.name + ".kp");
        const auto r = renderImpulse (file, 1u, 20.0);
        const auto echoes = findEchoes (r, -60.0);
        EXPECT_FALSE (echoes.empty()) << preset.name;
        const auto g = gaps (echoes, 17);
        std::cout << "== " << preset.name << ": " << echoes.size() << " echoes above -60 dB";
        if (!echoes.empty())
            std::cout << ", first at " << juce::String (echoes[0].ms, 1) << " ms, level "
                      << juce::String (20 * std::log10 (echoes[0].level), 1) << " dB";
        std::cout << ", level within 30 dB of its top for " << juce::String (lastingSeconds (r, 30.0), 2) << " s";
        std::cout << "\n   times:";
        for (size_t k = 0; k < std::min<size_t> (12, echoes.size()); ++k)
            std::cout << " " << juce::String (echoes[k].ms, 1);
        std::cout << "\n   pans:";
        for (size_t k = 0; k < std::min<size_t> (12, echoes.size()); ++k)
            std::cout << " " << juce::String (echoes[k].pan, 2);
        std::cout << "\n   mean |pan| of 16: " << juce::String (meanAbsolutePan (echoes, 16), 2);
        if (!g.empty())
            std::cout << ", gaps " << juce::String (*std::min_element (g.begin(), g.end()), 1) << " to "
                      << juce::String (*std::max_element (g.begin(), g.end()), 1) << " ms";
        std::cout << "\n   colour (dB at 150 Hz / 1 kHz / 4 kHz / 10 kHz) of echoes 0, 3, 7:";
        for (size_t k : {0u, 3u, 7u})
        {
            if (k >= echoes.size())
                break;
            const auto halfWindow =
                std::min (3.0, k + 1 < echoes.size() ? 0.45 * (echoes[k + 1].ms - echoes[k].ms) : 3.0);
            std::cout << " [";
            for (double hz : {150.0, 1000.0, 4000.0, 10000.0})
                std::cout << " " << juce::String (echoLevelAt (r, echoes[k], hz, halfWindow), 1);
            std::cout << " ]";
        }
        const auto depth = parameter (preset, "Depth");
        if (depth > 0)
        {
            const auto m = measureMovement (file, 1u, 1.0 / parameter (preset, "Frequency"));
            std::cout << "\n   LFO " << parameter (preset, "Frequency") << " Hz: first echo moves "
                      << juce::String (m.excursionMs, 2) << " ms peak to peak, pitch up to "
                      << juce::String (m.pitchPercent, 2) << " %";
        }

        // The figures that vary with the line tables, over all of them.
        std::vector<double> firsts, gapsSeen, ringing, peaks;
        for (auto seed : seeds)
        {
            const auto impulse = seed == 1u ? r : renderImpulse (file, seed, 20.0);
            const auto e = findEchoes (impulse, -60.0);
            if (!e.empty())
                firsts.push_back (e.front().ms);
            for (auto gap : gaps (e, 17))
                gapsSeen.push_back (gap);
            ringing.push_back (ringingSeconds (impulse));
            peaks.push_back (phrasePeakAt24Bits (file, seed).decibels());
        }
        const auto range = [] (const std::vector<double>& v, int decimals, const char* unit)
        {
            if (v.empty())
                return juce::String ("none");
            const auto [low, high] = std::minmax_element (v.begin(), v.end());
            return juce::String (*low, decimals) + " to " + juce::String (*high, decimals) + unit;
        };
        std::cout << "\n   over the tables of " << std::size (seeds) << " seeds: first echo "
                  << range (firsts, 1, " ms") << ", gaps " << range (gapsSeen, 1, " ms")
                  << ", rings to -60 dB below its loudest echo for " << range (ringing, 1, " s")
                  << ", a phrase peaking at -1 dBFS peaks at " << range (peaks, 2, " dBFS");
        std::cout << "\n";
    }
}
} // namespace
