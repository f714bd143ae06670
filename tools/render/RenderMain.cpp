#include "render/Options.h"
#include "render/Plot.h"
#include "render/PluginHost.h"
#include "render/PresetNames.h"
#include "render/Renderer.h"
#include "render/Signals.h"
#include "state/SafeFileWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <csignal>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvalis::render;

namespace
{
int reportFailure (const Failure& failure)
{
    std::cerr << "rivulen-render: error: " << failure.message << std::endl;
    return failure.exitCode;
}

void warn (const juce::String& message)
{
    std::cerr << "rivulen-render: warning: " << message << std::endl;
}

// The same file, whatever the names: one path, a symbolic link or a hard link.
bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat first, second;
    return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0 &&
           ::stat (b.getFullPathName().toRawUTF8(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// A plain WAV file counts its size in 32 bits, header included.
constexpr juce::int64 kLargestWavData = 0xffffffffLL - 1024;

// Checks before any work that the file can be created where it is asked for.
bool checkWritable (const juce::File& file, const juce::String& what, Failure& failure)
{
    const auto folder = file.getParentDirectory();
    const auto name = file.getFullPathName();

    if (file.isDirectory())
        failure = {"cannot write " + what + " " + name + ": it is a folder", 1};
    else if (!folder.isDirectory())
        failure = {"cannot write " + what + " " + name + ": the folder " + folder.getFullPathName() + " does not exist",
                   1};
    else if (access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0 ||
             (file.exists() && access (name.toRawUTF8(), W_OK) != 0))
        failure = {"cannot write " + what + " " + name + ": permission denied", 1};
    else
        return true;

    return false;
}

void onSignal (int signalNumber)
{
    interruptingSignal.store (signalNumber);
    renderInterrupted.store (true);
}

// A progress bar on the terminal, shown only once a render has taken a while.
class ProgressBar
{
public:
    ProgressBar()
        : enabled (isatty (STDERR_FILENO) != 0)
        , started (juce::Time::getMillisecondCounterHiRes())
    {
    }

    ~ProgressBar()
    {
        if (shown)
            std::cerr << "\r\033[K" << std::flush;
    }

    void update (double done, double total, bool totalIsLimit)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (!enabled || now - started < 1500.0 || now - lastDrawn < 100.0)
            return;

        lastDrawn = now;
        shown = true;

        if (totalIsLimit)
        {
            std::cerr << "\rrendering " << juce::String (done, 1) << " s, until the echoes fade (at most "
                      << juce::String (total, 0) << " s)\033[K" << std::flush;
            return;
        }

        constexpr int width = 40;
        const auto fraction = total > 0.0 ? juce::jlimit (0.0, 1.0, done / total) : 1.0;
        const auto filled = (int) (fraction * width);
        std::cerr << "\r[" << juce::String::repeatedString ("#", filled)
                  << juce::String::repeatedString (" ", width - filled) << "] "
                  << juce::String (juce::roundToInt (fraction * 100.0)).paddedLeft (' ', 3) << " %  "
                  << juce::String (done, 1) << " / " << juce::String (total, 1) << " s\033[K" << std::flush;
    }

private:
    bool enabled;
    double started;
    double lastDrawn = 0.0;
    bool shown = false;
};

juce::String describeFormat (double sampleRate, int channels, int bits)
{
    return juce::String (channels == 1 ? "mono" : "stereo") + ", " + juce::String (juce::roundToInt (sampleRate)) +
           " Hz, " + (bits == 32 ? juce::String ("32-bit float") : juce::String (bits) + "-bit");
}

// Refuses, before any work, outputs that would overwrite the input or each
// other, or that cannot be created, and finds the preset asked for.
bool checkFilesBeforeWork (const Options& options, std::optional<juce::File>& preset, Failure& failure)
{
    if (options.source == SourceKind::file)
    {
        if (isSameFile (options.output, options.input))
        {
            failure = {"the output " + options.output.getFullPathName() +
                           " is the input file: give the output another name",
                       1};
            return false;
        }

        if (options.plot && isSameFile (*options.plot, options.input))
        {
            failure = {"the plot " + options.plot->getFullPathName() + " is the input file: give the plot another name",
                       1};
            return false;
        }
    }

    if (options.plot && (*options.plot == options.output || isSameFile (*options.plot, options.output)))
    {
        failure = {"the plot and the output are the same file: give them different names", 1};
        return false;
    }

    if (!checkWritable (options.output, "output", failure))
        return false;

    if (options.plot && !checkWritable (*options.plot, "plot", failure))
        return false;

    if (options.preset)
    {
        preset = resolvePreset (*options.preset, failure);

        if (!preset)
            return false;
    }

    return true;
}

std::unique_ptr<Source> openSource (const Options& options, Failure& failure)
{
    if (options.listParameters)
        return Source::impulse (0.01, 48000.0);

    if (options.source == SourceKind::file)
        return Source::fromFile (options.input, failure);

    if (options.source == SourceKind::impulse)
        return Source::impulse (options.synthSeconds, options.synthSampleRate);

    return Source::pluckedPhrase (options.synthSeconds, options.synthSampleRate);
}

// The preset first, then the single settings, which override it.
bool applyParameters (juce::AudioPluginInstance& plugin, const std::optional<juce::File>& preset,
                      const Options& options, Failure& failure)
{
    if (preset && !applyPreset (plugin, *preset, failure))
        return false;

    for (const auto& setting : options.settings)
        if (!applySetting (plugin, setting, failure))
            return false;

    return true;
}

RenderSettings makeRenderSettings (const Options& options)
{
    RenderSettings settings;
    settings.outputChannels = options.mono ? 1 : 2;
    settings.mixToMono = options.mono;
    settings.blockSize = options.blockSize;
    settings.tail = options.tail;
    settings.tailSeconds = options.tailSeconds;
    return settings;
}

// Refused before any work rather than written as a broken file.
bool checkOutputFitsWav (const Source& source, const RenderSettings& settings, int bitsPerSample,
                         double pluginTailSeconds, Failure& failure)
{
    const auto bytesPerFrame = (juce::int64) settings.outputChannels * bitsPerSample / 8;
    const auto longest = longestRender (source, settings, pluginTailSeconds);

    if (longest <= kLargestWavData / bytesPerFrame)
        return true;

    const auto gigabytes = (double) (longest * bytesPerFrame) / 1.0e9;
    failure = {"the output could reach " + juce::String (gigabytes, 1) +
                   " GB, past the 4 GB limit of a WAV file; render a shorter input or tail, fewer bits or --mono",
               1};
    return false;
}

std::unique_ptr<juce::AudioFormatWriter> createWavWriter (korvalis::SafeFileWriter& file, const Options& options,
                                                          double sampleRate, int numChannels, Failure& failure)
{
    if (!file.openedOk())
    {
        failure = {"cannot write output " + options.output.getFullPathName() + ": " + file.getError(), 1};
        return nullptr;
    }

    auto stream = file.createStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, options.bitsPerSample, {}, 0));

    if (writer == nullptr)
    {
        failure = {"cannot write output " + options.output.getFullPathName() + ": unsupported WAV format", 1};
        return nullptr;
    }

    stream.release(); // the writer owns it now
    return writer;
}

// Renders into a hidden file beside the output, which takes the output's
// name only when it is complete.
bool renderToFile (juce::AudioPluginInstance& plugin, Source& source, const RenderSettings& settings,
                   const Options& options, OutputSummary* summary, RenderResult& result, Failure& failure)
{
    korvalis::SafeFileWriter file (options.output);
    auto writer = createWavWriter (file, options, source.getSampleRate(), settings.outputChannels, failure);

    if (writer == nullptr)
        return false;

    bool rendered = false;

    {
        ProgressBar progressBar;
        rendered = render (
            plugin, source, settings, *writer, summary,
            [&progressBar] (double done, double total, bool isLimit) { progressBar.update (done, total, isLimit); },
            result, failure);
    }

    // The WAV writer completes the header as it closes.
    const auto flushed = rendered && writer->flush();
    writer.reset();

    if (file.failed() || (rendered && (!flushed || !file.commit())))
    {
        failure = {"cannot write output " + options.output.getFullPathName() +
                       (file.failed() ? ": " + file.getError() : juce::String()),
                   1};
        return false;
    }

    return rendered;
}

void warnAboutResult (const RenderResult& result, int bitsPerSample)
{
    if (result.tailStoppedAtLimit)
        warn ("the echoes had not faded below " + juce::String ((int) kSilenceDecibels) + " dBFS after " +
              juce::String (result.tailLimitSeconds, 0) +
              " s, the longest tail of the plug-in: the render stops there (--tail SECONDS sets a length)");

    if (bitsPerSample < 32 && result.samplesBeyondFullScale > 0)
    {
        const auto peak = juce::Decibels::gainToDecibels (result.peak);
        warn (juce::String (result.samplesBeyondFullScale) +
              (result.samplesBeyondFullScale == 1 ? " sample" : " samples") + " clipped at " +
              juce::String (bitsPerSample) + "-bit (peak " + (peak > 0.0f ? "+" : "") + juce::String (peak, 1) +
              " dBFS); --bits 32 keeps the peaks above full scale");
    }
}

bool writePlot (const Options& options, const OutputSummary& summary, const juce::String& title,
                const juce::String& caption, Failure& failure)
{
    const auto what = options.source == SourceKind::impulse  ? juce::String ("impulse response")
                      : options.source == SourceKind::phrase ? juce::String ("plucked phrase")
                                                             : options.input.getFileName();

    if (!writePng (drawPlot (summary, title + ": " + what, caption), *options.plot, failure))
        return false;

    std::cout << "Wrote " << options.plot->getFullPathName() << "\n";
    return true;
}

int run (const Options& options)
{
    Failure failure;
    std::optional<juce::File> preset;

    if (!options.listParameters && !checkFilesBeforeWork (options, preset, failure))
        return reportFailure (failure);

    const auto source = openSource (options, failure);

    if (source == nullptr)
        return reportFailure (failure);

    const auto bundle = options.plugin.value_or (defaultPluginBundle());
    auto plugin = loadPlugin (bundle, source->getSampleRate(), options.blockSize, failure);

    if (plugin == nullptr)
        return reportFailure (failure);

    if (options.listParameters)
    {
        std::cout << plugin->getName() << " (" << bundle.getFullPathName() << ")\n"
                  << describeParameters (*plugin) << std::flush;
        return 0;
    }

    if (!applyParameters (*plugin, preset, options, failure))
        return reportFailure (failure);

    const auto settings = makeRenderSettings (options);

    if (!checkOutputFitsWav (*source, settings, options.bitsPerSample, plugin->getTailLengthSeconds(), failure))
        return reportFailure (failure);

    if (source->warning.isNotEmpty())
        warn (source->warning);

    std::unique_ptr<OutputSummary> summary;

    if (options.plot)
        summary = std::make_unique<OutputSummary> (source->getSampleRate(), settings.outputChannels);

    const auto settingsText = currentSettings (*plugin);
    RenderResult result;

    if (!renderToFile (*plugin, *source, settings, options, summary.get(), result, failure))
        return reportFailure (failure);

    const auto seconds = (double) result.samplesWritten / source->getSampleRate();
    const auto format = describeFormat (source->getSampleRate(), settings.outputChannels, options.bitsPerSample);
    warnAboutResult (result, options.bitsPerSample);

    std::cout << "Rendered through " << bundle.getFullPathName() << "\n";
    std::cout << "Wrote " << options.output.getFullPathName() << " (" << juce::String (seconds, 2) << " s, " << format
              << ")\n";

    // The audio is complete; the plot failing does not undo it.
    if (options.plot && !writePlot (options, *summary, plugin->getName(),
                                    settingsText + "\n" + format + ", " + juce::String (seconds, 2) + " s", failure))
        return reportFailure (failure);

    std::cout << std::flush;
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    Failure failure;
    const auto options = parseOptions (arguments, failure);

    if (!options)
        return reportFailure (failure);

    if (options->help)
    {
        std::cout << usage();
        return 0;
    }

    if (options->listPresets)
    {
        std::cout << describePresetLibrary() << std::flush;
        return 0;
    }

    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);
    std::signal (SIGHUP, onSignal);

    int status = 0;

    {
        // Hosting needs JUCE's message manager; it does not need a display.
        juce::ScopedJuceInitialiser_GUI juce;
        status = run (*options);
        releaseHosting();
    }

    return status;
}
