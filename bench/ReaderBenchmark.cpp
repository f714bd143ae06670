// Time and peak heap of restoring a host state block and of loading a preset
// file, for the largest document the XML reader takes, beside the plug-in's
// own document (the baseline of the same run) and two hostile documents the
// reader refuses. Peak heap is the most memory the call held at once beyond
// what was in use before it, counted by wrapping the C allocator.

#include "common/HostileDocuments.h"
#include "common/TemporaryHome.h"
#include "state/StateBlockCases.h"

#include "shell/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <fstream>

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
std::atomic<long long> heapInUse{0};
std::atomic<long long> heapPeak{0};

void* counted (void* p)
{
    if (p != nullptr)
    {
        const auto now = heapInUse += (long long) malloc_usable_size (p);
        auto peak = heapPeak.load();

        while (now > peak && !heapPeak.compare_exchange_weak (peak, now))
        {
        }
    }

    return p;
}

void uncount (void* p)
{
    if (p != nullptr)
        heapInUse -= (long long) malloc_usable_size (p);
}
} // namespace

extern "C"
{
    void* malloc (size_t n)
    {
        return counted (__libc_malloc (n));
    }
    void* calloc (size_t n, size_t size)
    {
        return counted (__libc_calloc (n, size));
    }
    void free (void* p)
    {
        uncount (p);
        __libc_free (p);
    }
    void* realloc (void* p, size_t n)
    {
        uncount (p);
        auto* q = __libc_realloc (p, n);

        // A failed realloc keeps the old block.
        return counted (q != nullptr || n == 0 ? q : p);
    }
    void* memalign (size_t alignment, size_t n)
    {
        return counted (__libc_memalign (alignment, n));
    }
    void* aligned_alloc (size_t alignment, size_t n)
    {
        return counted (__libc_memalign (alignment, n));
    }
    int posix_memalign (void** out, size_t alignment, size_t n)
    {
        *out = counted (__libc_memalign (alignment, n));
        return *out != nullptr ? 0 : ENOMEM;
    }
}

namespace
{
namespace hostile = rivulen::test::hostile;

// The last two take the reader longest to refuse: the nesting of the first
// example goes as deep as the limit, and every element with a repeated
// attribute makes the reader start again, four times at most.
const std::string& documentFor (int which)
{
    static const std::string documents[] = {
        hostile::document ({}),
        hostile::largestAcceptedDocument(),
        hostile::document (hostile::elementWithAttributes (hostile::maximumAttributesPerElement + 1)),
        hostile::document (hostile::elementWithAttributes (1200000)),
        "<Korvalis>" + hostile::repeated ("<a>/>", 40000) + "</Korvalis>",
        hostile::document ("<!--" + std::string (hostile::maximumBytes - 2048, '.') + "-->" +
                           hostile::repeated ("<x a=\"1\" a=\"2\"/>", 5)),
    };
    return documents[which];
}

const char* const documentNames[] = {"own document",
                                     "largest accepted",
                                     "attributes past the limit",
                                     "1.2 million attribute names",
                                     "<a>/> x 40000",
                                     "1 MiB, five elements with a repeated attribute"};

template <typename Call>
void measure (benchmark::State& state, Call&& call)
{
    long long peak = 0;

    for (auto _ : state)
    {
        const auto before = heapInUse.load();
        heapPeak = before;
        call();
        peak = std::max (peak, heapPeak.load() - before);
    }

    state.counters["peak_heap_KiB"] = (double) peak / 1024.0;
    state.SetLabel (documentNames[state.range (0)]);
}

void restoreState (benchmark::State& state)
{
    const auto& text = documentFor ((int) state.range (0));
    const auto block = rivulen::test::makeStateBlockFromBytes (text);
    KorvalisTemplateAudioProcessor processor;
    state.counters["document_KiB"] = (double) text.size() / 1024.0;

    measure (state, [&] { processor.setStateInformation (block.getData(), (int) block.getSize()); });
}

void loadPreset (benchmark::State& state)
{
    const auto& text = documentFor ((int) state.range (0));
    rivulen::test::TemporaryHome home;
    const auto file = home.file ("Preset.kp");
    std::ofstream (file.getFullPathName().toStdString(), std::ios::binary)
        .write (text.data(), (std::streamsize) text.size());
    KorvalisTemplateAudioProcessor processor;
    state.counters["document_KiB"] = (double) text.size() / 1024.0;

    measure (state, [&] { processor.presetManager.loadPreset (file); });
}
} // namespace

BENCHMARK (restoreState)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
BENCHMARK (loadPreset)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
