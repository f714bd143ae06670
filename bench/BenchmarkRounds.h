#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace rivulen::bench
{
// The benchmark's command line, with alternated rounds by default (seven
// repetitions in random order, so that a noisy machine spreads over every
// case alike) unless the command line says otherwise. The pointers stay
// valid as long as this object.
class AlternatedRounds
{
public:
    AlternatedRounds (int argc, char** argv)
    {
        arguments.push_back (argv[0]);

        for (auto& d : defaults)
        {
            const auto flag = d.substr (0, d.find ('='));
            bool given = false;
            for (int i = 1; i < argc; ++i)
                given = given || std::strncmp (argv[i], flag.c_str(), flag.size()) == 0;
            if (!given)
                arguments.push_back (d.data());
        }

        for (int i = 1; i < argc; ++i)
            arguments.push_back (argv[i]);

        count = (int) arguments.size();
    }

    int* argc() noexcept { return &count; }
    char** argv() noexcept { return arguments.data(); }

private:
    std::vector<std::string> defaults{"--benchmark_repetitions=7", "--benchmark_enable_random_interleaving=true",
                                      "--benchmark_min_time=0.2"};
    std::vector<char*> arguments;
    int count = 0;
};

// Keeps every round's CPU time per second of audio, for the cases whose audio
// per iteration is known.
class RoundsCollector : public benchmark::ConsoleReporter
{
public:
    explicit RoundsCollector (const std::map<std::string, double>& audioSecondsPerIteration)
        : audioSeconds (audioSecondsPerIteration)
    {
    }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& r : runs)
        {
            const auto name = r.run_name.str();
            const auto audio = audioSeconds.find (name);
            if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred && audio != audioSeconds.end())
                rounds[name].push_back (r.cpu_accumulated_time / (double) r.iterations / audio->second);
        }
        ConsoleReporter::ReportRuns (runs);
    }

    std::map<std::string, std::vector<double>> rounds;

private:
    const std::map<std::string, double>& audioSeconds;
};

inline double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}
} // namespace rivulen::bench
