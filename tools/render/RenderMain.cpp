/*
 * Turns a command line into a rendered audio file or stream. Control passes from main to run for
 * one input, or to runBatch, which calls run once per input. run checks the files, opens the
 * source, loads the plug-in, applies the parameters and hands over to renderToOutput. A step that
 * fails fills in a Failure and returns false or null; reportFailure prints it, and its code
 * becomes the exit status. The signal handler shares two atomics with the render loop and the
 * copying, and two flags remember which standard streams were closed at the start.
 */
#include "parameters/Identifiers.h"
#include "render/AudioOutput.h"
#include "render/BundleLoader.h"
#include "render/CommandLine.h"
#include "render/OutputChecks.h"
#include "render/ParameterAccess.h"
#include "render/Plot.h"
#include "render/PresetNames.h"
#include "render/Progress.h"
#include "render/Renderer.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvalis::render;

namespace
{
// Returns the failure's exit code, so a caller can print the message and leave with the right
// status in one statement.
int reportFailure (const Failure& failure)
{
    std::cerr << "rivulen-render: error: " << failure.message << std::endl;
    return failure.exitCode;
}

// What the renderer says about its work: on standard output, unless the audio
// goes there; nothing when asked for quiet.
void say (const Options& options, const juce::String& text)
{
    if (options.quiet)
        return;

    (options.outputToStandardOutput ? std::cerr : std::cout) << text << "\n" << std::flush;
}

juce::String outputName (const Options& options)
{
    return options.outputToStandardOutput ? juce::String ("standard output") : options.output.getFullPathName();
}

// Standard streams the renderer was started without (">&-").
bool standardInputClosed = false, standardOutputClosed = false;

// A closed standard stream is held by /dev/null, so that no file the renderer
// opens takes its number and gets the messages or the audio meant for it.
// Returns whether the stream was closed.
bool holdIfClosed (int descriptor)
{
    // F_GETFD fails with EBADF only for a number that is not open; any other outcome leaves the
    // stream as it is.
    if (::fcntl (descriptor, F_GETFD) != -1 || errno != EBADF)
        return false;

    const auto held = ::open ("/dev/null", O_RDWR | O_NOCTTY);

    // open gives the lowest free number, so held usually is the descriptor already, and closing it
    // then would undo the hold. Only when another number came back is it duplicated into place and
    // the spare closed.
    if (held >= 0 && held != descriptor)
    {
        ::dup2 (held, descriptor);
        ::close (held);
    }

    return true;
}

void onSignal (int signalNumber)
{
    // The number is stored before the flag, so whoever sees the flag set also finds the signal
    // that interruptionFailure names. A handler may do little more than such atomic stores.
    interruptingSignal.store (signalNumber);
    renderInterrupted.store (true);
}

// Refuses, before any work, outputs that would overwrite the input or each
// other, or that cannot be created, and finds the preset asked for.
bool checkFilesBeforeWork (const Options& options, std::optional<ResolvedPreset>& preset, Failure& failure)
{
    const auto toFile = !options.outputToStandardOutput;

    if (!checkOutputsAreNotTheInput (options, failure))
        return false;

    // A closed standard output is now held by /dev/null, which would accept the audio and lose it
    // without an error; only the flag set in main still tells.
    if (!toFile && standardOutputClosed)
    {
        failure = {"cannot write output standard output: it is closed", 1};
        return false;
    }

    // Held by /dev/null, a closed standard input would read as an empty one, so this too goes by
    // the flag.
    if (options.source == SourceKind::file && options.inputIsStandardInput() && standardInputClosed)
    {
        failure = {"cannot read input from standard input: it is closed", 1};
        return false;
    }

    if (!toFile && isatty (STDOUT_FILENO) != 0)
    {
        failure = {"will not write binary audio to a terminal: redirect standard output (> out.wav) or pipe it", 1};
        return false;
    }

    if (!checkOutputsCanBeWritten (options, failure))
        return false;

    if (options.preset)
    {
        // Found here but applied only once the plug-in is loaded, so a wrong preset name fails
        // before the input is opened. The result goes back through the reference, for
        // applyParameters and for the plot's title.
        preset = resolvePreset (*options.preset, failure);

        if (!preset)
            return false;

        if (preset->shadows.isNotEmpty())
            warn (preset->shadows);
    }

    return true;
}

std::unique_ptr<Source> openSource (const Options& options, Failure& failure)
{
    // Listing renders nothing, but run still needs a source for the sample rate it loads the
    // plug-in with: 0.01 s at 48000 Hz, 480 samples, is enough.
    if (options.listParameters)
        return Source::impulse (0.01, 48000.0);

    if (options.source == SourceKind::impulse)
        return Source::impulse (options.synthSeconds, options.synthSampleRate);

    if (options.source == SourceKind::phrase)
        return Source::pluckedPhrase (options.synthSeconds, options.synthSampleRate);

    if (options.inputIsStandardInput())
        return Source::fromStandardInput (failure);

    return Source::fromFile (options.inputFile(), failure);
}

// The preset first, then the single settings, which override it.
bool applyParameters (juce::AudioPluginInstance& plugin, const std::optional<ResolvedPreset>& preset,
                      const Options& options, Failure& failure)
{
    if (preset && !applyPreset (plugin, preset->file, failure))
        return false;

    // Settings are applied in the order given. The first one refused ends the run, with those
    // before it already set on this instance, which run then discards.
    for (const auto& setting : options.settings)
        if (!applySetting (plugin, setting, failure))
            return false;

    return true;
}

RenderSettings makeRenderSettings (const Options& options)
{
    RenderSettings settings;
    // Mono sets two fields: one output channel, and mixToMono, which makes render average a stereo
    // input before the plug-in instead of after it. Samples of 0.8 and 0.4 go in as 0.6.
    settings.outputChannels = options.mono ? 1 : 2;
    settings.mixToMono = options.mono;
    settings.blockSize = options.blockSize;
    settings.tail = options.tail;
    settings.tailSeconds = options.tailSeconds;
    return settings;
}

// Copies the file in chunks of up to 65536 bytes and leaves the descriptor open for the caller to
// close.
bool copyInto (int descriptor, const juce::File& render, const juce::String& where, Failure& failure)
{
    juce::FileInputStream in (render);
    char chunk[65536];

    while (in.openedOk() && !in.isExhausted())
    {
        const auto n = in.read (chunk, (int) sizeof (chunk));

        // write may take fewer bytes than offered. If a pipe accepts 4096 of 65536, the next turn
        // goes on from chunk + 4096 with 61440 left.
        for (ssize_t written = 0; n > 0 && written < n;)
        {
            const auto result = ::write (descriptor, chunk + written, (size_t) (n - written));

            // A write broken off by a signal that did not set the flag took no bytes, so the same
            // ones are offered again.
            if (result < 0 && errno == EINTR && !renderInterrupted.load())
                continue;

            // Tested after successful writes too, so a long copy stops soon after an interruption
            // and not only when a write fails.
            if (renderInterrupted.load())
            {
                failure = interruptionFailure();
                return false;
            }

            // main ignores SIGPIPE, so a reader that has gone shows up here as a failed write with
            // EPIPE instead of ending the process.
            if (result <= 0)
            {
                failure = {"cannot write the output to " + where + ": " + juce::String (std::strerror (errno)), 1};
                return false;
            }

            written += result;
        }
    }

    // A file that could not be opened never enters the loop above and falls through to the failure
    // below.
    if (in.openedOk())
        return true;

    failure = {"cannot write the output to " + where + ": its temporary copy cannot be read", 1};
    return false;
}

// A named pipe or a device (/dev/null) is written into as standard output is,
// once the render is complete; it cannot be replaced or seek back.
bool isStream (const juce::File& file)
{
    // stat follows symbolic links, so a link to a pipe counts as a stream. A path that does not
    // exist yet makes stat fail and is treated as an ordinary file to create.
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 &&
           (S_ISFIFO (info.st_mode) || S_ISCHR (info.st_mode));
}

// Copies the complete render to standard output, or into the stream named as the output.
bool copyToStream (const juce::File& render, const Options& options, Failure& failure)
{
    const auto toFile = !options.outputToStandardOutput;
    // There is no O_CREAT: the stream must still exist. Opening a named pipe for writing waits
    // until a reader opens the other end. O_NOCTTY keeps a terminal from becoming the controlling
    // one before isatty refuses it.
    const auto descriptor =
        toFile ? ::open (options.output.getFullPathName().toRawUTF8(), O_WRONLY | O_NOCTTY | O_CLOEXEC) : STDOUT_FILENO;
    const auto where = outputName (options);

    if (descriptor < 0)
    {
        failure = {"cannot write output " + where + ": " + juce::String (std::strerror (errno)), 1};
        return false;
    }

    // A terminal is a character device, so isStream lets it through to here; standard output had
    // the same test in checkFilesBeforeWork.
    if (toFile && isatty (descriptor) != 0)
    {
        ::close (descriptor);
        failure = {"will not write binary audio to a terminal: " + where + " is one", 1};
        return false;
    }

    const auto written = copyInto (descriptor, render, where, failure);

    // close can report a write error that was delayed. It runs whether or not the copy succeeded,
    // but its error counts only after a good copy, so it does not replace the earlier reason in
    // failure. Standard output stays open.
    if (toFile && ::close (descriptor) != 0 && written)
    {
        failure = {"cannot write output " + where + ": " + juce::String (std::strerror (errno)), 1};
        return false;
    }

    return written;
}

// Renders into a hidden file beside the output, which takes the output's name
// only when it is complete; for standard output, into a private file in the
// temporary folder, copied out once complete.
bool renderToOutput (juce::AudioPluginInstance& plugin, Source& source, const RenderSettings& settings,
                     const Options& options, OutputSummary* summary, RenderResult& result, Failure& failure)
{
    // Null when the output is an ordinary file. Otherwise it lives until the function returns, so
    // the temporary file is deleted on each path out, after the copying as well as after a
    // failure.
    std::unique_ptr<juce::TemporaryFile> standardOutputCopy;

    if (options.outputToStandardOutput || isStream (options.output))
    {
        standardOutputCopy = std::make_unique<juce::TemporaryFile> (".wav");

        if (!createPrivately (standardOutputCopy->getFile()))
        {
            failure = {"cannot write output " + outputName (options) + ": cannot create a temporary file in " +
                           standardOutputCopy->getFile().getParentDirectory().getFullPathName(),
                       1};
            return false;
        }
    }

    const auto target = standardOutputCopy != nullptr ? standardOutputCopy->getFile() : options.output;
    OutputFileWriter writer (options.outputSpec, target, source.getSampleRate(), settings.outputChannels);

    if (!writer.isOpen())
    {
        failure = {"cannot write output " + outputName (options) + ": " + writer.getProblem(), 1};
        return false;
    }

    bool rendered = false;

    {
        // The inner scope ends the progress bar's life before any message about the result is
        // printed.
        ProgressBar progressBar (options.quiet);
        rendered = render (
            plugin, source, settings, writer.get(), summary,
            [&progressBar] (const RenderProgress& progress) { progressBar.update (progress); }, result, failure);
    }

    if (!rendered)
        return false;

    // finish must come before copyToStream, which reads the file back and needs it complete.
    if (!writer.finish())
    {
        failure = {"cannot write output " + outputName (options) + ": " + writer.getProblem(), 1};
        return false;
    }

    return standardOutputCopy == nullptr || copyToStream (standardOutputCopy->getFile(), options, failure);
}

void warnAboutResult (const RenderResult& result, const OutputSpec& spec)
{
    if (result.tailStoppedAtLimit)
        warn ("the echoes had not faded below " + juce::String ((int) kSilenceDecibels) + " dBFS after " +
              juce::String (result.tailLimitSeconds, 0) +
              " s, the longest tail of the plug-in: the render stops there (--tail SECONDS sets a length)");

    // Samples are counted per channel, so a stereo frame with both sides beyond full scale counts
    // as two.
    if (clipsAboveFullScale (spec) && result.samplesBeyondFullScale > 0)
    {
        // A peak of 2.0 becomes 6.02 dB and is printed as +6.0. The plus sign is added by hand,
        // since the conversion writes only a minus.
        const auto peak = juce::Decibels::gainToDecibels (result.peak);
        const auto remedy = spec.format == OutputFormat::wav
                                ? juce::String ("--bits 32 keeps the peaks above full scale")
                                : juce::String ("a 32-bit float WAV (.wav, --bits 32) "
                                                "keeps the peaks above full scale");
        warn (juce::String (result.samplesBeyondFullScale) +
              (result.samplesBeyondFullScale == 1 ? " sample" : " samples") + " clipped at " +
              juce::String (spec.bitsPerSample) + "-bit (peak " + (peak > 0.0f ? "+" : "") + juce::String (peak, 1) +
              " dBFS); " + remedy);
    }
}

// Needs options.plot to be set, which run checks before calling.
bool writePlot (const Options& options, const OutputSummary& summary, const juce::String& title,
                const juce::String& caption, Failure& failure)
{
    const auto what = options.source == SourceKind::impulse  ? juce::String ("impulse response")
                      : options.source == SourceKind::phrase ? juce::String ("plucked phrase")
                      : options.inputIsStandardInput()       ? juce::String ("standard input")
                                                             : options.inputFile().getFileName();

    if (!writePng (drawPlot (summary, title + ": " + what, caption), *options.plot, failure))
        return false;

    say (options, "Wrote " + options.plot->getFullPathName());
    return true;
}

// Handles one input from the checks to the plot and returns the exit status. The order matters:
// cheap refusals come before slow work, and the source is opened before the plug-in because
// loading needs its sample rate.
int run (const Options& options, const juce::File& bundle)
{
    Failure failure;
    std::optional<ResolvedPreset> preset;

    if (!options.listParameters && !checkFilesBeforeWork (options, preset, failure))
        return reportFailure (failure);

    const auto source = openSource (options, failure);

    if (source == nullptr)
        return reportFailure (failure);

    auto plugin = loadPlugin (bundle, source->getSampleRate(), options.blockSize, failure);

    if (plugin == nullptr)
        return reportFailure (failure);

    // Comes before applyParameters, so the plug-in is described as loaded, without any preset or
    // setting from the command line.
    if (options.listParameters)
    {
        std::cout << plugin->getName() << " (" << bundle.getFullPathName() << ")\n"
                  << describeParameters (*plugin) << std::flush;
        return 0;
    }

    if (!applyParameters (*plugin, preset, options, failure))
        return reportFailure (failure);

    const auto settings = makeRenderSettings (options);

    // Checks the upper bound before rendering; a tail that fades early makes the file shorter. A
    // 10 s input at 48000 Hz with a reported tail of 30 s, rendered until silent, counts as 480000
    // + 1440000 = 1920000 samples.
    if (!checkOutputFits (options.outputSpec, longestRender (*source, settings, plugin->getTailLengthSeconds()),
                          settings.outputChannels, failure))
        return reportFailure (failure);

    if (source->warning.isNotEmpty())
        warn (source->warning);

    std::unique_ptr<OutputSummary> summary;

    // Without a plot the summary stays null, and the render skips collecting it.
    if (options.plot)
        summary = std::make_unique<OutputSummary> (source->getSampleRate(), settings.outputChannels);

    const auto settingsText = currentSettings (*plugin);
    RenderResult result;

    if (!renderToOutput (*plugin, *source, settings, options, summary.get(), result, failure))
        return reportFailure (failure);

    // samplesWritten grows once per block, not once per channel, so 96000 at 48000 Hz is 2 s in
    // stereo as in mono. Quiet blocks held back at the end of the tail are not in it.
    const auto seconds = (double) result.samplesWritten / source->getSampleRate();
    const auto format = describeOutput (options.outputSpec, source->getSampleRate(), settings.outputChannels);
    warnAboutResult (result, options.outputSpec);

    say (options, "Rendered through " + bundle.getFullPathName());
    say (options, "Wrote " + outputName (options) + " (" + juce::String (seconds, 2) + " s, " + format + ")");

    const auto title = plugin->getName() + (preset ? ", preset " + preset->name : juce::String());

    // The audio is complete; the plot failing does not undo it.
    if (options.plot && !writePlot (options, *summary, title,
                                    settingsText + "\n" + format + ", " + juce::String (seconds, 2) + " s", failure))
        return reportFailure (failure);

    return 0;
}

// Every input into the output folder; one that fails does not stop the others.
int runBatch (const Options& options, const juce::File& bundle)
{
    Failure failure;

    if (!checkBatchNames (options, failure))
        return reportFailure (failure);

    // The preset is found once for the whole batch, and said once.
    auto shared = options;

    if (options.preset)
    {
        const auto preset = resolvePreset (*options.preset, failure);

        if (!preset)
            return reportFailure (failure);

        if (preset->shadows.isNotEmpty())
            warn (preset->shadows);

        // run resolves the preset again for each input; the full path in place of the name leads
        // it to the file already chosen.
        shared.preset = preset->file.getFullPathName();
    }

    juce::StringArray failed;

    for (int i = 0; i < options.inputs.size() && !renderInterrupted.load(); ++i)
    {
        // Each input gets a fresh copy of the shared options, reduced to one input and one output
        // file, so run sees an ordinary single render.
        auto single = shared;
        single.inputs = juce::StringArray (options.inputs[i]);
        single.output = outputInFolder (*options.outputFolder, options.inputFile (i), options.outputSpec.format);
        single.outputFolder.reset();

        // run has already printed any failure, so only the status counts here. SIGINT gives 128 +
        // 2 = 130, which is above 128 and ends the batch.
        const auto status = run (single, bundle);

        // An interruption stops the batch; so does a setting no file can take.
        if (status > 128 || status == 2)
            return status;

        if (status != 0)
            failed.add (options.inputs[i]);
    }

    if (failed.isEmpty())
        return 0;

    // Two failures out of five give "2 of 5 inputs failed: " and their names, with status 1 even
    // though the other three were written.
    return reportFailure ({juce::String (failed.size()) + " of " + juce::String (options.inputs.size()) +
                               " inputs failed: " + failed.joinIntoString (", "),
                           1});
}
} // namespace

int main (int argc, char** argv)
{
    // In order: each takes the lowest free number, its own.
    standardInputClosed = holdIfClosed (STDIN_FILENO);
    standardOutputClosed = holdIfClosed (STDOUT_FILENO);
    holdIfClosed (STDERR_FILENO);

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    Failure failure;
    const auto options = parseOptions (arguments, failure);

    if (!options)
        return reportFailure (failure);

    // This and the next two requests are answered before the signal handlers and JUCE are set up,
    // as they load no plug-in. Listing parameters does need one, so it goes through run.
    if (options->help)
    {
        std::cout << usage();
        return 0;
    }

    if (options->version)
    {
        std::cout << "rivulen-render (" << korvalis::kProductName << " by " << korvalis::kManufacturer << ") "
                  << korvalis::kProductVersion << "\n";
        return 0;
    }

    if (options->listPresets)
    {
        std::cout << describePresetLibrary() << std::flush;
        return 0;
    }

    // say reads the options, but warn reads this process-wide switch, so it must be set before any
    // step that may warn.
    setQuiet (options->quiet);
    // From here on these signals only set the flag, which render tests before each block. The work
    // then ends through the ordinary failure path, where temporary files are cleaned up.
    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);
    std::signal (SIGHUP, onSignal);
    // A reader that leaves the pipe early is reported as a failed write.
    std::signal (SIGPIPE, SIG_IGN);

    int status = 0;

    {
        // Hosting needs JUCE's message manager; it does not need a display.
        juce::ScopedJuceInitialiser_GUI juce;
        const auto bundle = options->plugin.value_or (defaultPluginBundle (juce::File (RIVULEN_BUILD_TREE_VST3)));
        status = options->outputFolder ? runBatch (*options, bundle) : run (*options, bundle);
        // run has destroyed its plug-in by now, and JUCE is still initialised until the scope
        // closes. The status is kept in a variable instead of returned at once so that this call
        // comes in between.
        releaseHosting();
    }

    return status;
}
