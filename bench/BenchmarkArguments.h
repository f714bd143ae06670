#pragma once

#include <cstring>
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
} // namespace rivulen::bench
