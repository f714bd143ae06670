// Renders a fixed stretch of audio through the engine or the reference model
// (48 kHz stereo, 512-sample blocks unless given), for profilers and
// instruction counters.
// Usage: EngineRender reference|plain|sse2|avx2|avx512 default|damped|silent|depth50|depth50damped [block [rate]]

#include "EngineInspector.h"
#include "ReferenceModel.h"
#include "ReferenceParameters.h"
#include "engine/CascadeEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
namespace reference = rivulen::test::reference;

// main() may replace both values, and has to do so before the warm-up length is worked out and the
// buffers are sized from them.
int blockSize = 512;
double sampleRate = 48000.0;

struct Input
{
    explicit Input (bool silent)
        : silence (silent)
    {
    }

    // The seed lives on between calls, so the measured stretch continues the noise of the warm-up.
    // The right channel is the left one inverted at half level, which keeps the two sides
    // different.
    void fill (float* l, float* r)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const float v = silence ? 0.0f : ((float) (seed >> 8) * (1.0f / 16777216.0f) - 0.5f) * 0.5f;
            l[i] = v;
            r[i] = -0.5f * v;
        }
    }

    bool silence;
    unsigned seed = 1;
};

// The input is written afresh before each block, because process() works on these same buffers.
template <typename Processor, typename Parameters>
void render (Processor& p, const Parameters& parameters, Input& input, int blocks)
{
    std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
    float* channels[2] = {l.data(), r.data()};
    for (int b = 0; b < blocks; ++b)
    {
        input.fill (l.data(), r.data());
        p.process (parameters, channels, 2, 2, blockSize);
    }
}

// Kept out of line so that it has a symbol of its own, by which a profiler can tell the measured
// second from the warm-up. 48000 / 512 gives 93 whole blocks; the remainder is dropped.
template <typename Processor, typename Parameters>
__attribute__ ((noinline)) void renderMeasured (Processor& p, const Parameters& parameters, Input& input)
{
    render (p, parameters, input, (int) (sampleRate / blockSize));
}
} // namespace

int main (int argc, char** argv)
{
    const char* which = argc > 1 ? argv[1] : "avx2";
    const char* setting = argc > 2 ? argv[2] : "default";
    // atoi() gives 0 for text that isn't a number, and the lower bound of 1 keeps the divisions by
    // blockSize valid.
    if (argc > 3)
        blockSize = std::max (1, std::atoi (argv[3]));
    if (argc > 4)
        sampleRate = std::max (1.0, std::atof (argv[4]));

    reference::Parameters parameters;
    if (std::strcmp (setting, "damped") == 0 || std::strcmp (setting, "depth50damped") == 0)
        parameters.damping = -50.0f;
    // Compares just the first seven characters, so depth50damped matches here as well as above and
    // gets depth 50 with damping -50. An unknown setting leaves the defaults in place.
    if (std::strncmp (setting, "depth50", 7) == 0)
        parameters.depth = 50.0f;

    Input input (std::strcmp (setting, "silent") == 0);
    const int warmUp = (int) (2.0 * sampleRate / blockSize);
    std::srand (1);

    // The reference has no kernel to choose and no sample counters to print, so it finishes here.
    if (std::strcmp (which, "reference") == 0)
    {
        auto model = std::make_unique<reference::Model>();
        model->prepare (sampleRate, blockSize);
        render (*model, parameters, input, warmUp);
        renderMeasured (*model, parameters, input);
        return 0;
    }

    auto engine = std::make_unique<korvalis::CascadeEngine>();
    // Any name not listed here, a misspelt one included, ends up with the avx2 kernel.
    if (std::strcmp (which, "plain") == 0)
        engine->setKernel (korvalis::EngineKernel::plain);
    else if (std::strcmp (which, "sse2") == 0)
        engine->setKernel (korvalis::EngineKernel::sse2);
    else if (std::strcmp (which, "avx512") == 0)
        engine->setKernel (korvalis::EngineKernel::avx512);
    else
        engine->setKernel (korvalis::EngineKernel::avx2);

    const auto e = rivulen::test::toEngine (parameters);
    engine->prepare (sampleRate, blockSize);
    render (*engine, e, input, warmUp);
    renderMeasured (*engine, e, input);
    std::printf ("idle channel-samples %lld, in-order channel-samples %lld\n",
                 korvalis::CascadeEngineInspector::idleSamples (*engine),
                 korvalis::CascadeEngineInspector::plainOrderSamples (*engine));
    return 0;
}
