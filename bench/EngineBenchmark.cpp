// Real-time factor (seconds of audio per second of CPU) of the signal engine,
// beside the plain reference model measured in the same run, at 48 kHz
// stereo with 512-sample blocks; and the memory of one prepared engine.

#include "ReferenceModel.h"
#include "engine/CascadeEngine.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Programme
{
    Programme()
    {
        unsigned seed = 1;
        for (auto& channel : input)
        {
            channel.resize ((size_t) blockSize * 64);
            for (auto& v : channel)
            {
                seed = seed * 1664525u + 1013904223u;
                v = ((float) (seed >> 8) * (1.0f / 16777216.0f) - 0.5f) * 0.5f;
            }
        }
    }

    const float* block (int channel, int index) const
    {
        return input[(size_t) channel].data() + (size_t) (index % 64) * blockSize;
    }

    std::vector<float> input[2];
};

const Programme programme;

reference::Parameters settings (bool damped)
{
    reference::Parameters p;
    if (damped)
        p.damping = -50.0f;
    return p;
}

korvalis::EngineParameters toEngine (const reference::Parameters& r)
{
    return {r.range,     r.deviation, r.feedback, r.damping, r.stereo,
            r.frequency, r.depth,     r.input,    r.send,    r.returnLevel};
}

template <typename Processor, typename Parameters>
void run (benchmark::State& state, Processor& processor, const Parameters& p, bool silent = false)
{
    std::vector<float> l (blockSize), r (blockSize);
    float* channels[2] = {l.data(), r.data()};
    int index = 0;

    auto renderBlock = [&]
    {
        std::copy (programme.block (0, index), programme.block (0, index) + blockSize, l.begin());
        std::copy (programme.block (1, index), programme.block (1, index) + blockSize, r.begin());
        if (silent)
        {
            std::fill (l.begin(), l.end(), 0.0f);
            std::fill (r.begin(), r.end(), 0.0f);
        }
        processor.process (p, channels, 2, 2, blockSize);
        ++index;
    };

    // Two seconds in: lines filled, controls settled.
    for (int b = 0; b < (int) (2.0 * sampleRate / blockSize); ++b)
        renderBlock();

    for (auto _ : state)
    {
        renderBlock();
        benchmark::DoNotOptimize (l.data());
        benchmark::ClobberMemory();
    }

    state.counters["rtf"] =
        benchmark::Counter ((double) state.iterations() * blockSize / sampleRate, benchmark::Counter::kIsRate);
}

void engine (benchmark::State& state, korvalis::EngineKernel kernel, bool damped, bool silent = false)
{
    if (kernel == korvalis::EngineKernel::avx2 && !korvalis::CascadeEngine::isAvx2Supported())
    {
        state.SkipWithError ("no AVX2 on this processor");
        return;
    }

    auto e = std::make_unique<korvalis::CascadeEngine>();
    e->setKernel (kernel);
    std::srand (1);
    e->prepare (sampleRate, blockSize);
    run (state, *e, toEngine (settings (damped)), silent);
}

void referenceModel (benchmark::State& state, bool damped, bool silent = false)
{
    auto m = std::make_unique<reference::Model>();
    std::srand (1);
    m->prepare (sampleRate, blockSize);
    run (state, *m, settings (damped), silent);
}

size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void preparedMemory (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    for (auto _ : state)
    {
        const auto before = heapInUse();
        auto e = std::make_unique<korvalis::CascadeEngine>();
        e->prepare (rate, blockSize);
        state.counters["MiB"] = (double) (heapInUse() - before) / (1024.0 * 1024.0);
    }
}

using korvalis::EngineKernel;
BENCHMARK_CAPTURE (referenceModel, default, false);
BENCHMARK_CAPTURE (referenceModel, dampingMinus50, true);
BENCHMARK_CAPTURE (engine, plain_default, EngineKernel::plain, false);
BENCHMARK_CAPTURE (engine, plain_dampingMinus50, EngineKernel::plain, true);
BENCHMARK_CAPTURE (engine, sse2_default, EngineKernel::sse2, false);
BENCHMARK_CAPTURE (engine, sse2_dampingMinus50, EngineKernel::sse2, true);
BENCHMARK_CAPTURE (engine, avx2_default, EngineKernel::avx2, false);
BENCHMARK_CAPTURE (engine, avx2_dampingMinus50, EngineKernel::avx2, true);
BENCHMARK_CAPTURE (engine, automatic_default, EngineKernel::automatic, false);
BENCHMARK_CAPTURE (engine, automatic_dampingMinus50, EngineKernel::automatic, true);
// Silent input into empty lines: the engine skips the line work.
BENCHMARK_CAPTURE (referenceModel, silence, false, true);
BENCHMARK_CAPTURE (engine, automatic_silence, EngineKernel::automatic, false, true);
BENCHMARK (preparedMemory)->Arg (48000)->Arg (96000)->Iterations (1);
} // namespace

BENCHMARK_MAIN();
