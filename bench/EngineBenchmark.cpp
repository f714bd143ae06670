// The cost of the signal engine beside the plain reference model measured in
// the same run (48 kHz stereo, 512-sample blocks, noise input unless a case
// says otherwise), and the memory of one prepared engine.
//
// Every case is repeated in alternated rounds (random interleaving); after the
// usual output a table gives, per case, the median CPU time per second of
// audio, the spread of the rounds, nanoseconds per line and sample, and the
// speed-ups and cost ratios the engine is held to. Run it on one pinned core:
//   taskset -c 3 ./build/bench/EngineBenchmark

#include "BenchmarkRounds.h"
#include "EngineInspector.h"
#include "MachineInfo.h"
#include "ReferenceModel.h"
#include "ReferenceParameters.h"
#include "engine/CascadeEngine.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double defaultRate = 48000.0;
constexpr int defaultBlock = 512;
// Divides a cost per sample into a cost per line, both in stages() and in the ns/line column of
// printTable(), so the figures of the two tables can be compared.
constexpr int linesPerFrame = 64;

// 64 blocks of noise, the same in every run.
struct Programme
{
    // The seed runs on from the first channel into the second, so the two sides carry different
    // noise.
    Programme()
    {
        unsigned seed = 1;
        for (auto& channel : input)
        {
            channel.resize ((size_t) length);
            for (auto& v : channel)
            {
                seed = seed * 1664525u + 1013904223u;
                // The top 24 bits fit a float exactly. Scaled by 2^-24 they span 0 to just below
                // 1, so after the shift and the halving v lies between -0.25 and just below 0.25.
                v = ((float) (seed >> 8) * (1.0f / 16777216.0f) - 0.5f) * 0.5f;
            }
        }
    }

    // 32768 samples per channel. The renderers wrap their offset at this length minus one block,
    // so a block has to stay shorter than the programme.
    static constexpr int length = defaultBlock * 64;
    std::vector<float> input[2];
};

const Programme programme;

// Cases are filled in by position, as in {50.0f, -50.0f} for depth and damping. A new field
// belongs at the end, since one in the middle would shift the values of the existing cases.
struct Case
{
    float depth = 0.0f;
    float damping = 0.0f;
    double rate = defaultRate;
    int block = defaultBlock;
    int instances = 1;
    bool silent = false;
    float range = 60.0f; // ms
};

namespace reference = rivulen::test::reference;
using rivulen::test::toEngine;

// Parameters that a case doesn't set keep the defaults of the reference. The engine's settings are
// converted from this same result, which keeps both sides of a ratio alike.
reference::Parameters settings (const Case& c)
{
    reference::Parameters p;
    p.depth = c.depth;
    p.damping = c.damping;
    p.range = c.range;
    return p;
}

// Seconds of audio one iteration renders, per case name, for the table.
std::map<std::string, double> audioSecondsPerIteration;

// Times engine and reference model with the same loop, so that their ratio compares only the
// processing. The instances arrive prepared, and one iteration renders one block through each of
// them, so its time covers c.instances blocks; add() allows for that.
template <typename Processor, typename Parameters>
void run (benchmark::State& state, std::vector<std::unique_ptr<Processor>>& processors, const Parameters& p,
          const Case& c)
{
    std::vector<float> l ((size_t) c.block), r ((size_t) c.block);
    float* channels[2] = {l.data(), r.data()};
    int offset = 0;

    // Every instance gets its own copy of the input, as every track of a
    // session gets its own.
    auto renderBlock = [&]
    {
        for (auto& processor : processors)
        {
            if (c.silent)
            {
                std::fill (l.begin(), l.end(), 0.0f);
                std::fill (r.begin(), r.end(), 0.0f);
            }
            else
            {
                std::copy_n (programme.input[0].data() + offset, c.block, l.begin());
                std::copy_n (programme.input[1].data() + offset, c.block, r.begin());
            }
            processor->process (p, channels, 2, 2, c.block);
        }
        // Moves on only after all instances have had the same block. With 512 samples the wrap is
        // at 32256, so the offsets run from 0 to 31744 and a copy never passes the end of the
        // programme.
        offset = (offset + c.block) % (Programme::length - c.block);
    };

    // Two seconds in: lines filled, controls settled.
    for (int b = 0; b < (int) (2.0 * c.rate / c.block); ++b)
        renderBlock();

    // Timing begins with this loop, so the blocks rendered above (187 at 48 kHz and 512 samples,
    // 375 at 96 kHz) aren't counted.
    for (auto _ : state)
    {
        renderBlock();
        // Makes the output count as used; with the memory clobber after it, the optimiser can't
        // drop the rendering as dead work.
        benchmark::DoNotOptimize (l.data());
        benchmark::ClobberMemory();
    }
}

// A kernel the processor can't run ends as a skipped case. The collector ignores runs with an
// error, so the ratios that need it print as n/a while the other cases carry on.
void engine (benchmark::State& state, korvalis::EngineKernel kernel, Case c)
{
    if (kernel == korvalis::EngineKernel::avx2 && !korvalis::CascadeEngine::isAvx2Supported())
    {
        state.SkipWithError ("no AVX2 on this processor");
        return;
    }
    if (kernel == korvalis::EngineKernel::avx512 && !korvalis::CascadeEngine::isAvx512Supported())
    {
        state.SkipWithError ("no AVX-512 on this processor");
        return;
    }

    std::vector<std::unique_ptr<korvalis::CascadeEngine>> engines;
    for (int i = 0; i < c.instances; ++i)
    {
        engines.push_back (std::make_unique<korvalis::CascadeEngine>());
        engines.back()->setKernel (kernel);
        // Restarted before each prepare(), so anything it draws from rand() is the same for every
        // instance and every repetition.
        std::srand (1);
        engines.back()->prepare (c.rate, c.block);
    }
    run (state, engines, toEngine (settings (c)), c);
}

// Builds a single model whatever c.instances says, while add() multiplies the audio by that field.
// Reference cases therefore have to keep instances at 1, or their cost would come out too low.
void referenceModel (benchmark::State& state, Case c)
{
    std::vector<std::unique_ptr<reference::Model>> models;
    models.push_back (std::make_unique<reference::Model>());
    std::srand (1);
    models.back()->prepare (c.rate, c.block);
    run (state, models, settings (c), c);
}

// The engine's stages one by one: nanoseconds per line and sample each.
void stages (benchmark::State& state, korvalis::EngineKernel kernel, Case c)
{
    using Inspector = korvalis::CascadeEngineInspector;
    auto e = std::make_unique<korvalis::CascadeEngine>();
    e->setKernel (kernel);
    std::srand (1);
    e->prepare (c.rate, c.block);
    const auto p = toEngine (settings (c));
    std::vector<float> l ((size_t) c.block), r ((size_t) c.block);
    float* channels[2] = {l.data(), r.data()};
    int offset = 0;
    double seconds[Inspector::numStages] = {};

    auto renderBlock = [&]
    {
        std::copy_n (programme.input[0].data() + offset, c.block, l.begin());
        std::copy_n (programme.input[1].data() + offset, c.block, r.begin());
        Inspector::processTimed (*e, p, channels, c.block, seconds);
        offset = (offset + c.block) % (Programme::length - c.block);
    };

    for (int b = 0; b < (int) (2.0 * c.rate / c.block); ++b)
        renderBlock();
    // The warm-up blocks have left their times in the array. Clearing it leaves just the timed
    // blocks, which the division by the iteration count below relies on.
    for (auto& s : seconds)
        s = 0.0;

    for (auto _ : state)
    {
        renderBlock();
        benchmark::ClobberMemory();
    }

    // One name per stage, in the order of the seconds array. printTable() looks the counters up
    // under the same names, so the two lists have to change together.
    const char* names[] = {"capture", "smooth", "send", "lines", "mix"};
    // One block of 512 samples counts as 32768 line samples. After 1000 iterations, a stage that
    // took 0.032768 s in all comes to 1 ns.
    const double lineSamples = (double) state.iterations() * c.block * linesPerFrame;
    for (int s = 0; s < Inspector::numStages; ++s)
        state.counters[names[s]] = seconds[s] * 1e9 / lineSamples;
}

// glibc counts large blocks that malloc maps directly in hblkhd and not in uordblks, so big
// buffers would be missed without the sum.
size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The engine is still alive when the heap is read the second time, so the difference is what the
// object and its prepared buffers occupy.
void preparedMemory (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    for (auto _ : state)
    {
        const auto before = heapInUse();
        auto e = std::make_unique<korvalis::CascadeEngine>();
        e->prepare (rate, defaultBlock);
        state.counters["MiB"] = (double) (heapInUse() - before) / (1024.0 * 1024.0);
    }
}

// The audio of all instances goes into the divisor, which makes the cost per instance: 16
// instances of 512 samples at 48 kHz render 0.171 s per iteration, one renders 0.0107 s. The name
// is also the key under which the collector looks the run up, so it has to match the reported name
// exactly; Arg() or Iterations() would add a suffix to it.
void add (const std::string& name, std::function<void (benchmark::State&)> body, const Case& c)
{
    audioSecondsPerIteration[name] = (double) c.block * c.instances / c.rate;
    benchmark::RegisterBenchmark (name.c_str(), [body] (benchmark::State& s) { body (s); });
}

// The names given here are looked up again by printTable(). A renamed case raises no error there;
// its goals just turn to n/a.
void registerCases()
{
    using korvalis::EngineKernel;
    const struct
    {
        const char* name;
        Case c;
    } cases[] = {
        {"default", {}},
        {"depth50", {50.0f}},
        {"depth50_dampingMinus50", {50.0f, -50.0f}},
        {"depth50_dampingPlus50", {50.0f, 50.0f}},
        {"dampingMinus50", {0.0f, -50.0f}},
        {"silence", {0.0f, 0.0f, defaultRate, defaultBlock, 1, true}},
    };

    for (const auto& k : cases)
    {
        const Case c = k.c;
        add (
            std::string ("reference/") + k.name, [c] (benchmark::State& s) { referenceModel (s, c); }, c);
        add (
            std::string ("automatic/") + k.name, [c] (benchmark::State& s) { engine (s, EngineKernel::automatic, c); },
            c);
        // The silence goal compares only the reference with the automatic kernel, so the fixed
        // kernels skip that case.
        if (!c.silent)
        {
            add (
                std::string ("sse2/") + k.name, [c] (benchmark::State& s) { engine (s, EngineKernel::sse2, c); }, c);
            add (
                std::string ("avx2/") + k.name, [c] (benchmark::State& s) { engine (s, EngineKernel::avx2, c); }, c);
        }
    }

    add ("plain/depth50", [] (benchmark::State& s) { engine (s, EngineKernel::plain, {50.0f}); }, {50.0f});

    const Case sixteen{50.0f, 0.0f, defaultRate, defaultBlock, 16};
    add (
        "automatic/depth50_16instances",
        [sixteen] (benchmark::State& s) { engine (s, EngineKernel::automatic, sixteen); }, sixteen);
    // The 96kHz in the name is what tells printTable() to use this rate for the ns/line column.
    const Case fast{50.0f, 0.0f, 96000.0};
    add (
        "automatic/depth50_96kHz", [fast] (benchmark::State& s) { engine (s, EngineKernel::automatic, fast); }, fast);
    // The shortest delays, which read what the writes stored only a few runs before.
    const Case shortDelays{50.0f, 0.0f, defaultRate, defaultBlock, 1, false, 5.0f};
    add (
        "automatic/depth50_range5",
        [shortDelays] (benchmark::State& s) { engine (s, EngineKernel::automatic, shortDelays); }, shortDelays);
    for (const int block : {32, 64})
    {
        const Case shortBlocks{50.0f, 0.0f, defaultRate, block};
        add (
            "automatic/depth50_block" + std::to_string (block),
            [shortBlocks] (benchmark::State& s) { engine (s, EngineKernel::automatic, shortBlocks); }, shortBlocks);
    }

    // Registered without add(), so these cases have no entry in the audio map and no row in the
    // cost table. Their stages/ prefix is what the Collector selects them by.
    for (const auto& k : {std::make_pair ("stages/automatic_depth50", EngineKernel::automatic),
                          std::make_pair ("stages/sse2_depth50", EngineKernel::sse2),
                          std::make_pair ("stages/plain_depth50", EngineKernel::plain)})
    {
        const auto kernel = k.second;
        benchmark::RegisterBenchmark (k.first, [kernel] (benchmark::State& s) { stages (s, kernel, {50.0f}); });
    }
    const auto dampedStages = [] (benchmark::State& s) { stages (s, EngineKernel::automatic, {50.0f, -50.0f}); };
    benchmark::RegisterBenchmark ("stages/automatic_depth50_dampingMinus50", dampedStages);

    // This reads a size and not a time, so one iteration per rate is enough.
    benchmark::RegisterBenchmark ("preparedMemory", preparedMemory)->Arg (48000)->Arg (96000)->Iterations (1);
}

// Keeps every round's CPU time per second of audio, and the stage counters.
class Collector : public rivulen::bench::RoundsCollector
{
public:
    Collector()
        : RoundsCollector (audioSecondsPerIteration)
    {
    }

    // Takes single rounds only: the mean, median and deviation that the library reports after the
    // repetitions would otherwise count as further rounds. The base class then collects the CPU
    // times and prints the usual output.
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.run_name.str().rfind ("stages/", 0) == 0)
                for (const auto& [counter, value] : r.counters)
                    stageRounds[r.run_name.str()][counter].push_back (value.value);
        RoundsCollector::ReportRuns (runs);
    }

    // Case name, then stage name, then one value per round.
    std::map<std::string, std::map<std::string, std::vector<double>>> stageRounds;
};

using rivulen::bench::median;

void printTable (const Collector& collector)
{
    std::map<std::string, double> cost;
    std::printf ("\n%-34s %12s %8s %10s %8s\n", "case", "CPU s/audio s", "rounds", "spread", "ns/line");
    for (const auto& [name, values] : collector.rounds)
    {
        const double m = median (values);
        cost[name] = m;
        // A case enters the map with its first value, so the range is never empty here. The spread
        // is the range over the median: rounds of 0.9, 1.0 and 1.2 give 30 %.
        const auto [low, high] = std::minmax_element (values.begin(), values.end());
        const double rate = name.find ("96kHz") != std::string::npos ? 96000.0 : defaultRate;
        std::printf ("%-34s %12.6f %8zu %9.1f%% %8.3f\n", name.c_str(), m, values.size(),
                     m > 0.0 ? 100.0 * (*high - *low) / m : 0.0, m * 1e9 / (rate * linesPerFrame));
    }

    // Returns 0.0 when either case didn't run, which the goal table shows as n/a. The count checks
    // come first because cost[] would insert a missing name.
    auto ratio = [&cost] (const char* a, const char* b)
    { return cost.count (a) != 0 && cost.count (b) != 0 && cost[b] > 0.0 ? cost[a] / cost[b] : 0.0; };

    // A limit of 0.0 marks a figure that is printed without a verdict.
    struct Goal
    {
        const char* what;
        double value;
        bool higherIsBetter;
        double limit;
    };
    // The kernel automatic picks is held to the goal of the widest
    // instruction set the processor has.
    const bool wide = korvalis::CascadeEngine::isAvx512Supported();
    const double widest = wide ? 24.0 : 16.0;
    const Goal goals[] = {
        {"Depth 50 %: reference / engine", ratio ("reference/depth50", "automatic/depth50"), true, widest},
        {"Damping -50 %: reference / engine",
         ratio ("reference/depth50_dampingMinus50", "automatic/depth50_dampingMinus50"), true, widest},
        {"Damping +50 %: reference / engine",
         ratio ("reference/depth50_dampingPlus50", "automatic/depth50_dampingPlus50"), true, widest},
        {"AVX2, Depth 50 %: reference / engine", ratio ("reference/depth50", "avx2/depth50"), true, 16.0},
        {"AVX2, Damping -50 %: reference / engine",
         ratio ("reference/depth50_dampingMinus50", "avx2/depth50_dampingMinus50"), true, 16.0},
        {"AVX2, Damping +50 %: reference / engine",
         ratio ("reference/depth50_dampingPlus50", "avx2/depth50_dampingPlus50"), true, 16.0},
        {"Depth 0: reference / engine", ratio ("reference/default", "automatic/default"), true, 0.0},
        {"SSE2, Depth 50 %: reference / engine", ratio ("reference/depth50", "sse2/depth50"), true, 8.0},
        {"16 instances: per instance / lone", ratio ("automatic/depth50_16instances", "automatic/depth50"), false,
         1.25},
        {"96 kHz / 48 kHz", ratio ("automatic/depth50_96kHz", "automatic/depth50"), false, 2.1},
        {"block 64 / block 512", ratio ("automatic/depth50_block64", "automatic/depth50"), false, 1.1},
        {"block 32 / block 512", ratio ("automatic/depth50_block32", "automatic/depth50"), false, 1.2},
        {"silence: reference / engine", ratio ("reference/silence", "automatic/silence"), true, 0.0},
    };

    std::printf ("\nns per line and sample, per stage (median of rounds)\n%-40s", "");
    const char* stageNames[] = {"capture", "smooth", "send", "lines", "mix"};
    for (auto* s : stageNames)
        std::printf (" %10s", s);
    std::printf ("\n");
    for (const auto& [name, counters] : collector.stageRounds)
    {
        std::printf ("%-40s", name.c_str());
        // A stage without a counter prints as 0, so a zero column can also mean a name that
        // doesn't match the one in stages().
        for (auto* s : stageNames)
            std::printf (" %10.4f", counters.count (s) != 0 ? median (counters.at (s)) : 0.0);
        std::printf ("\n");
    }

    rivulen::bench::printMachine();
    // Derived from the same processor queries, widest first, and not asked of an engine. It has to
    // follow any change in how the automatic kernel is picked.
    std::printf ("automatic runs: %s\n", wide                                         ? "avx512"
                                         : korvalis::CascadeEngine::isAvx2Supported() ? "avx2"
                                                                                      : "sse2");
    std::printf ("\n%-40s %8s %8s\n", "goal", "measured", "limit");
    for (const auto& g : goals)
    {
        if (g.value == 0.0)
            std::printf ("%-40s %8s\n", g.what, "n/a");
        else if (g.limit > 0.0)
            std::printf ("%-40s %8.2f %s%6.2f %s\n", g.what, g.value, g.higherIsBetter ? ">=" : "<=", g.limit,
                         (g.higherIsBetter ? g.value >= g.limit : g.value <= g.limit) ? "met" : "NOT met");
        else
            std::printf ("%-40s %8.2f\n", g.what, g.value);
    }
}
} // namespace

// Cases must be registered before the run, and the table needs the finished rounds. A goal that is
// not met shows only in the text; the exit code stays 0.
int main (int argc, char** argv)
{
    rivulen::bench::AlternatedRounds arguments (argc, argv);

    registerCases();
    benchmark::Initialize (arguments.argc(), arguments.argv());
    // Initialize() removes the flags it knows and lowers the count through the pointer, so
    // whatever is left is a mistyped option and ends the program before the long run.
    if (benchmark::ReportUnrecognizedArguments (*arguments.argc(), arguments.argv()))
        return 1;

    Collector collector;
    benchmark::RunSpecifiedBenchmarks (&collector);
    printTable (collector);
    benchmark::Shutdown();
    return 0;
}
