// The cost of the built VST 3 bundle as a host calls it: loaded through its
// module entry points, driven through the bare VST 3 interfaces (no JUCE on
// the host's side), stereo at 48 kHz and Depth 50 %, noise in. Short blocks
// beside blocks of 512 per sample, and 16 instances processed round-robin
// on one thread beside one instance, per instance: what a block costs once
// (the wrapper, the parameters, the kernel's set-up) is what these ratios
// show. Run it on one pinned core:
//   taskset -c 3 ./build/bench/BundleBenchmark

#include "BenchmarkRounds.h"
#include "MachineInfo.h"
#include "Vst3Host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int depthIndex = 6; // in the host's parameter order

struct Case
{
    int block = 512;
    int instances = 1;
};

std::map<std::string, double> audioSecondsPerIteration;

void fillNoise (std::vector<float>& channel, unsigned seed)
{
    for (auto& v : channel)
    {
        seed = seed * 1664525u + 1013904223u;
        v = ((float) (seed >> 8) * (1.0f / 16777216.0f) - 0.5f) * 0.5f;
    }
}

void bundle (benchmark::State& state, Case c)
{
    std::vector<std::unique_ptr<rivulen::test::Plugin>> plugins;
    rivulen::test::ParameterChanges depth;
    for (int i = 0; i < c.instances; ++i)
    {
        plugins.push_back (std::make_unique<rivulen::test::Plugin> (rivulen::test::bundleLibrary(), rate, c.block));
        auto& p = *plugins.back();
        if (!p.ok() || !p.startProcessing (2, 2))
        {
            state.SkipWithError (("the bundle did not load: " + p.error).c_str());
            return;
        }
        fillNoise (p.inputLeft, 1u + (unsigned) i);
        fillNoise (p.inputRight, 1000u + (unsigned) i);
        depth.clear();
        depth.add (p.parameterIDs[(size_t) depthIndex], 0.5);
        p.process (&depth);
    }

    // Two seconds in: lines filled, controls settled.
    for (int b = 0; b < (int) (2.0 * rate / c.block); ++b)
        for (auto& p : plugins)
            p->process (nullptr);

    for (auto _ : state)
        for (auto& p : plugins)
        {
            p->process (nullptr);
            benchmark::DoNotOptimize (p->outputLeft.data());
        }
    benchmark::ClobberMemory();
}

void add (const std::string& name, const Case& c)
{
    audioSecondsPerIteration[name] = (double) c.block * c.instances / rate;
    benchmark::RegisterBenchmark (name.c_str(), [c] (benchmark::State& s) { bundle (s, c); });
}

using rivulen::bench::median;

void printTable (const rivulen::bench::RoundsCollector& collector)
{
    std::map<std::string, double> cost;
    std::printf ("\n%-34s %12s %8s %10s %12s\n", "case", "CPU s/audio s", "rounds", "spread", "x real time");
    for (const auto& [name, values] : collector.rounds)
    {
        const double m = median (values);
        cost[name] = m;
        const auto [low, high] = std::minmax_element (values.begin(), values.end());
        std::printf ("%-34s %12.6f %8zu %9.1f%% %12.0f\n", name.c_str(), m, values.size(),
                     m > 0.0 ? 100.0 * (*high - *low) / m : 0.0, m > 0.0 ? 1.0 / m : 0.0);
    }

    auto ratio = [&cost] (const char* a, const char* b)
    { return cost.count (a) != 0 && cost.count (b) != 0 && cost[b] > 0.0 ? cost[a] / cost[b] : 0.0; };
    const struct
    {
        const char* what;
        double value, limit;
    } goals[] = {
        {"block 64 / block 512, per sample", ratio ("bundle/block64", "bundle/block512"), 1.1},
        {"block 32 / block 512, per sample", ratio ("bundle/block32", "bundle/block512"), 1.2},
        {"16 instances / one, per instance", ratio ("bundle/block512_16instances", "bundle/block512"), 1.25},
        {"16 instances / one at block 64", ratio ("bundle/block64_16instances", "bundle/block64"), 1.25},
    };

    rivulen::bench::printMachine();
    std::printf ("\n%-40s %8s %8s\n", "goal (through the bundle)", "measured", "limit");
    for (const auto& g : goals)
        if (g.value == 0.0)
            std::printf ("%-40s %8s\n", g.what, "n/a");
        else
            std::printf ("%-40s %8.2f <=%6.2f %s\n", g.what, g.value, g.limit, g.value <= g.limit ? "met" : "NOT met");
}
} // namespace

int main (int argc, char** argv)
{
    rivulen::bench::AlternatedRounds arguments (argc, argv);

    for (const int block : {512, 64, 32})
        add ("bundle/block" + std::to_string (block), {block, 1});
    add ("bundle/block512_16instances", {512, 16});
    add ("bundle/block64_16instances", {64, 16});

    benchmark::Initialize (arguments.argc(), arguments.argv());
    if (benchmark::ReportUnrecognizedArguments (*arguments.argc(), arguments.argv()))
        return 1;

    rivulen::bench::RoundsCollector collector (audioSecondsPerIteration);
    benchmark::RunSpecifiedBenchmarks (&collector);
    printTable (collector);
    benchmark::Shutdown();
    return 0;
}
