/*
 * Reads the processor's name from /proc/cpuinfo and asks the compiler's CPU builtins for the
 * instruction sets, then prints both through one call, which the benchmarks make just above their
 * goal tables.
 */
#pragma once

// What the figures of a benchmark were measured on: the processor's model
// and the instruction sets the engine's kernels choose between.

#include <cstdio>
#include <fstream>
#include <string>

namespace rivulen::bench
{
// Takes the first matching line, since the file repeats it for each logical processor. The offset
// of 2 skips the colon and the space after it. An unreadable file ends in the fallback text.
inline std::string processorModel()
{
    std::ifstream cpuinfo ("/proc/cpuinfo");
    std::string line;
    while (std::getline (cpuinfo, line))
        if (line.rfind ("model name", 0) == 0)
        {
            const auto colon = line.find (':');
            return colon == std::string::npos ? line : line.substr (colon + 2);
        }
    return "unknown processor";
}

// The list starts with sse2 unconditionally; the others are appended only if detected.
inline std::string instructionSets()
{
    __builtin_cpu_init();
    std::string sets = "sse2";
    auto add = [&sets] (bool has, const char* name)
    {
        if (has)
            sets += std::string (" ") + name;
    };
    add (__builtin_cpu_supports ("avx2") != 0, "avx2");
    add (__builtin_cpu_supports ("fma") != 0, "fma");
    add (__builtin_cpu_supports ("avx512f") != 0, "avx512f");
    add (__builtin_cpu_supports ("avx512dq") != 0, "avx512dq");
    add (__builtin_cpu_supports ("avx512bw") != 0, "avx512bw");
    add (__builtin_cpu_supports ("avx512vl") != 0, "avx512vl");
    return sets;
}

inline void printMachine()
{
    std::printf ("\nprocessor: %s\ninstruction sets: %s\n", processorModel().c_str(), instructionSets().c_str());
}
} // namespace rivulen::bench
