/*
 * Turns an output file name and its settings into a checked format, then writes the audio so that
 * the target changes only on success. The extension picks an OutputFormat, and the two check
 * functions refuse settings or lengths the format cannot take before a writer exists.
 * OutputFileWriter then joins a JUCE format writer to a stream of a SafeFileWriter. Callers test
 * isOpen(), write through get() and end with finish(), which must close the writer before it
 * commits.
 */
#include "render/AudioOutput.h"

#include "state/SafeFileWriter.h"

namespace korvalis::render
{
namespace
{
    // A WAV or AIFF file counts its size in 32 bits, header included.
    constexpr juce::int64 kLargest32BitData = 0xffffffffLL - 1024;

    // Each call makes a new format object. The constructor below needs it only until the writer
    // exists, so it is not kept.
    std::unique_ptr<juce::AudioFormat> makeFormat (OutputFormat format)
    {
        switch (format)
        {
            case OutputFormat::wav:
                return std::make_unique<juce::WavAudioFormat>();
            case OutputFormat::flac:
                return std::make_unique<juce::FlacAudioFormat>();
            case OutputFormat::oggVorbis:
                return std::make_unique<juce::OggVorbisAudioFormat>();
            case OutputFormat::aiff:
                return std::make_unique<juce::AiffAudioFormat>();
        }

        // Reached only by a value outside the enum. With no default case, a compiler can warn when
        // a new format is left out.
        return nullptr;
    }

    // {16, 24, 32} becomes "16, 24 or 32" and {16, 24} becomes "16 or 24"; a single depth stands
    // alone and an empty array gives an empty text.
    juce::String joinDepths (const juce::Array<int>& depths)
    {
        juce::StringArray texts;

        for (auto depth : depths)
            texts.add (juce::String (depth));

        if (texts.size() < 2)
            return texts.joinIntoString ("");

        // Copied, not referenced: the next line removes the element from the array.
        const auto last = texts[texts.size() - 1];
        texts.remove (texts.size() - 1);
        return texts.joinIntoString (", ") + " or " + last;
    }
} // namespace

// hasFileExtension() ignores case and takes alternatives split by semicolons, so TAKE.AIFC gives
// aiff. A name with no extension, or an unknown one, gives nullopt.
std::optional<OutputFormat> outputFormatFor (const juce::File& file)
{
    if (file.hasFileExtension ("wav"))
        return OutputFormat::wav;
    if (file.hasFileExtension ("flac"))
        return OutputFormat::flac;
    if (file.hasFileExtension ("ogg;oga"))
        return OutputFormat::oggVorbis;
    if (file.hasFileExtension ("aif;aiff;aifc"))
        return OutputFormat::aiff;
    return std::nullopt;
}

juce::String formatName (OutputFormat format)
{
    switch (format)
    {
        case OutputFormat::wav:
            return "WAV";
        case OutputFormat::flac:
            return "FLAC";
        case OutputFormat::oggVorbis:
            return "Ogg Vorbis";
        case OutputFormat::aiff:
            return "AIFF";
    }

    return {};
}

juce::String defaultExtension (OutputFormat format)
{
    switch (format)
    {
        case OutputFormat::wav:
            return ".wav";
        case OutputFormat::flac:
            return ".flac";
        case OutputFormat::oggVorbis:
            return ".ogg";
        case OutputFormat::aiff:
            return ".aiff";
    }

    return {};
}

bool hasBitDepths (OutputFormat format)
{
    return format != OutputFormat::oggVorbis;
}

juce::Array<int> bitDepthsOf (OutputFormat format)
{
    switch (format)
    {
        case OutputFormat::wav:
            return {16, 24, 32};
        case OutputFormat::flac:
        case OutputFormat::aiff:
            return {16, 24};
        case OutputFormat::oggVorbis:
            break;
    }

    return {};
}

juce::String outputFormatList()
{
    return "WAV, FLAC, Ogg Vorbis or AIFF (.wav, .flac, .ogg, .aiff)";
}

// Looks only at settings the user gave, so the default depth and quality never clash with a
// format. FLAC with --bits 32 fails with "FLAC is written at 16 or 24 bits, not 32 (32-bit float
// needs .wav)".
bool checkOutputSpec (const OutputSpec& spec, bool bitsGiven, bool qualityGiven, Failure& failure)
{
    const auto name = formatName (spec.format);

    // Tested first because Ogg Vorbis has an empty depth list, from which the next message could
    // name nothing.
    if (bitsGiven && !hasBitDepths (spec.format))
        failure = {
            "--bits is for WAV, FLAC and AIFF; " + name + " has no bit depth (--quality 0 to 10 sets its quality)", 2};
    else if (bitsGiven && !bitDepthsOf (spec.format).contains (spec.bitsPerSample))
        failure = {name + " is written at " + joinDepths (bitDepthsOf (spec.format)) + " bits, not " +
                       juce::String (spec.bitsPerSample) +
                       (spec.bitsPerSample == 32 ? " (32-bit float needs .wav)" : ""),
                   2};
    else if (qualityGiven && spec.format != OutputFormat::oggVorbis)
        failure = {"--quality is for Ogg Vorbis output (.ogg); " + name + " is lossless", 2};
    else
        return true;

    return false;
}

bool checkOutputFits (const OutputSpec& spec, juce::int64 longestSamples, int channels, Failure& failure)
{
    if (spec.format != OutputFormat::wav && spec.format != OutputFormat::aiff)
        return true;

    // Widened to 64 bits before multiplying. Channels and depth must be positive, as the next line
    // divides by the result.
    const auto bytesPerFrame = (juce::int64) channels * spec.bitsPerSample / 8;

    // Dividing the limit keeps the test itself free of overflow. Stereo at 24 bits takes 6 bytes a
    // frame, so 4294966271 / 6 allows 715827711 frames, a little over four hours at 48000 Hz.
    if (longestSamples <= kLargest32BitData / bytesPerFrame)
        return true;

    const auto gigabytes = (double) (longestSamples * bytesPerFrame) / 1.0e9;
    const auto name = formatName (spec.format);
    failure = {"the output could reach " + juce::String (gigabytes, 1) + " GB, past the 4 GB limit of a" +
                   (spec.format == OutputFormat::aiff ? "n " : " ") + name + " file; render a shorter input or tail, " +
                   "fewer bits or --mono, or write FLAC (.flac), which has no such limit",
               1};
    return false;
}

// A failure leaves the writer null and its reason in problem; nothing is thrown here. get()
// dereferences the writer, so isOpen() has to be true first.
OutputFileWriter::OutputFileWriter (const OutputSpec& spec, const juce::File& target, double sampleRate,
                                    int numChannels)
    : file (std::make_unique<SafeFileWriter> (target))
{
    if (!file->openedOk())
    {
        problem = file->getError();
        return;
    }

    const auto format = makeFormat (spec.format);
    // JUCE's Ogg Vorbis format lists 32 as its only depth, whatever the spec holds.
    const auto bits = spec.format == OutputFormat::oggVorbis ? 32 : spec.bitsPerSample;
    const auto quality = spec.format == OutputFormat::oggVorbis ? spec.quality : 0;
    auto stream = file->createStream();
    // The writer takes the stream over only when it is created. On null the local pointer still
    // owns the stream and deletes it.
    writer.reset (format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bits, {}, quality));

    if (writer != nullptr)
        stream.release(); // the writer owns it now
    else
        problem = "the " + formatName (spec.format) + " writer refuses " +
                  juce::String (numChannels == 1 ? "mono" : "stereo") + " at " +
                  juce::String (juce::roundToInt (sampleRate)) + " Hz";
}

// Closes the stream while the SafeFileWriter still exists, and commits nothing. It is defined here
// because the header only forward-declares SafeFileWriter, and deleting one needs the full type.
OutputFileWriter::~OutputFileWriter()
{
    writer.reset();
}

// Ends the object's use for writing: afterwards isOpen() is false and get() must not be called,
// whether or not the commit worked.
bool OutputFileWriter::finish()
{
    // The writer's last words (a WAV or AIFF header's sizes) go out as it closes.
    writer.reset();

    if (file->commit())
        return true;

    problem = file->getError();
    return false;
}

// 32 bits means float samples here, which keep values above full scale.
bool clipsAboveFullScale (const OutputSpec& spec)
{
    return spec.format != OutputFormat::oggVorbis && spec.bitsPerSample < 32;
}

juce::String describeOutput (const OutputSpec& spec, double sampleRate, int channels)
{
    const auto layout = juce::String (channels == 1 ? "mono" : "stereo") + ", " +
                        juce::String (juce::roundToInt (sampleRate)) + " Hz, ";

    if (spec.format == OutputFormat::oggVorbis)
        return layout + "Ogg Vorbis quality " + juce::String (spec.quality);

    const auto depth =
        spec.bitsPerSample == 32 ? juce::String ("32-bit float") : juce::String (spec.bitsPerSample) + "-bit";
    // WAV goes unnamed, as in "mono, 44100 Hz, 32-bit float".
    return layout + depth + (spec.format == OutputFormat::wav ? juce::String() : " " + formatName (spec.format));
}
} // namespace korvalis::render
