/*
 * Provides the renderer's input as Sources, which hand out blocks of samples by position, whether
 * they come from a file, standard input, memory or synthesis. Standard input is first copied whole
 * to a temporary file and then takes the same path as a named file. That path checks the file
 * type, then the header, then the decoder's view of the audio, and cuts the length to what the
 * file holds. A null result comes with the reason in the Failure argument.
 */
#include "render/AudioInput.h"

#include "render/AudioHeader.h"
#include "render/Phrase.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvalis::render
{
namespace
{
    // The length is kept apart from the reader because it can be lower than the reader's own, when
    // the file holds less than its header claims.
    class FileSource final : public Source
    {
    public:
        FileSource (std::unique_ptr<juce::AudioFormatReader> r, juce::int64 framesHeld)
            : reader (std::move (r))
            , length (framesHeld)
        {
        }

        double getSampleRate() const override { return reader->sampleRate; }
        int getNumChannels() const override { return (int) reader->numChannels; }
        juce::int64 getLengthInSamples() const override { return length; }

        void read (juce::AudioBuffer<float>& destination, juce::int64 start, int numSamples) override
        {
            reader->read (&destination, 0, numSamples, start, true, true);
        }

    private:
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::int64 length;
    };

    // One sample at full scale at the start, then silence.
    class ImpulseSource final : public Source
    {
    public:
        ImpulseSource (juce::int64 numSamples, double rate)
            : length (numSamples)
            , sampleRate (rate)
        {
        }

        double getSampleRate() const override { return sampleRate; }
        int getNumChannels() const override { return 1; }
        juce::int64 getLengthInSamples() const override { return length; }

        void read (juce::AudioBuffer<float>& destination, juce::int64 start, int numSamples) override
        {
            // Nothing is remembered between calls: only a block that starts at position 0 carries
            // the impulse, so blocks may be read again or out of order.
            destination.clear (0, 0, numSamples);

            if (start == 0 && numSamples > 0)
                destination.setSample (0, 0, 1.0f);
        }

    private:
        juce::int64 length;
        double sampleRate;
    };

    // A synthesised sound followed by silence up to the length asked for.
    class SoundThenSilence final : public Source
    {
    public:
        SoundThenSilence (juce::AudioBuffer<float> b, juce::int64 numSamples, double rate)
            : sound (std::move (b))
            , length (numSamples)
            , sampleRate (rate)
        {
        }

        double getSampleRate() const override { return sampleRate; }
        int getNumChannels() const override { return sound.getNumChannels(); }
        juce::int64 getLengthInSamples() const override { return length; }

        void read (juce::AudioBuffer<float>& destination, juce::int64 start, int numSamples) override
        {
            const auto soundLength = (juce::int64) sound.getNumSamples();
            // The part of this block that still lies in the sound. With a sound of 1000 samples, a
            // block of 512 from 512 copies 488 and clears 24; one from 1024 gives -24, limited to
            // 0, and is all silence. The limit is applied in 64 bits, before narrowing, so a
            // position far into the silence does no harm.
            const auto fromSound = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, soundLength - start);

            for (int channel = 0; channel < sound.getNumChannels(); ++channel)
            {
                if (fromSound > 0)
                    destination.copyFrom (channel, 0, sound, channel, (int) start, fromSound);

                destination.clear (channel, fromSound, numSamples - fromSound);
            }
        }

    private:
        juce::AudioBuffer<float> sound;
        juce::int64 length;
        double sampleRate;
    };

    // Rounds to the nearest sample and never gives an empty length: 0.5 s at 44100 Hz is 22050
    // samples, 0 s is 1.
    juce::int64 samplesFor (double seconds, double sampleRate)
    {
        return juce::jmax ((juce::int64) 1, (juce::int64) std::llround (seconds * sampleRate));
    }

    class BufferSource final : public Source
    {
    public:
        BufferSource (juce::AudioBuffer<float> b, double rate)
            : buffer (std::move (b))
            , sampleRate (rate)
        {
        }

        double getSampleRate() const override { return sampleRate; }
        int getNumChannels() const override { return buffer.getNumChannels(); }
        juce::int64 getLengthInSamples() const override { return buffer.getNumSamples(); }

        // Copies without clipping to the buffer, so start + numSamples must not go past
        // getLengthInSamples().
        void read (juce::AudioBuffer<float>& destination, juce::int64 start, int numSamples) override
        {
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                destination.copyFrom (channel, 0, buffer, channel, (int) start, numSamples);
        }

    private:
        juce::AudioBuffer<float> buffer;
        double sampleRate;
    };

    // Set in brackets within each message of describeUndecodable, hence no capital and no full
    // stop.
    const juce::String kFormatsRead ("it reads WAV (8 to 32-bit integer or 32-bit float), AIFF, FLAC and Ogg Vorbis");

    // A file name as a shell takes it.
    juce::String shellWord (const juce::String& name)
    {
        if (name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-+,"))
            return name;

        // Inside single quotes a shell takes everything literally except the quote itself, so each
        // one closes the quoting, adds an escaped quote and opens it again: it's.flac becomes
        // 'it'\''s.flac'.
        return "'" + name.replace ("'", "'\\''") + "'";
    }

    // Says what the file is, which formats are read, and how ffmpeg converts it.
    juce::String describeUndecodable (const juce::File& file, const HeaderCheck& header, bool fromStandardInput)
    {
        // Without a codec ffmpeg writes 16-bit integers into a WAV; naming 32-bit float keeps
        // float input in floating point.
        const auto codec = header.unsupportedEncoding.contains ("float") ? "-c:a pcm_f32le " : "";
        // A WAV input gets a suffix so that the command does not name its own input as the output:
        // take.wav becomes take-pcm.wav, while song.mp3 becomes song.wav.
        const auto converted =
            file.getFileNameWithoutExtension() + (file.hasFileExtension ("wav") ? "-pcm" : "") + ".wav";
        const auto conversion =
            "ffmpeg can convert it: " +
            (fromStandardInput ? "ffmpeg -i - " + juce::String (codec) + "-f wav - | rivulen-render - ..."
                               : "ffmpeg -i " + shellWord (file.getFileName()) + " " + codec + shellWord (converted));

        // The most exact answer comes first: the encoding read from the header, then the format
        // guessed from the first bytes, then a general text.
        if (header.unsupportedEncoding.isNotEmpty())
            return "a WAV file of " + header.unsupportedEncoding + " samples, which this tool does not decode (" +
                   kFormatsRead + "); " + conversion;

        const auto found = recogniseOtherFormat (file);

        if (found.isNotEmpty())
            return found + ", which this tool does not decode (" + kFormatsRead + "); " + conversion;

        return "not an audio file this tool decodes (" + kFormatsRead + "); if it is audio in another format, " +
               conversion;
    }

    // Keeps the copy of standard input for as long as it is read.
    class StandardInputSource final : public Source
    {
    public:
        StandardInputSource (std::unique_ptr<juce::TemporaryFile> copy, std::unique_ptr<Source> source)
            : temporary (std::move (copy))
            , fromCopy (std::move (source))
        {
            // Callers see only this wrapper, so a warning left on the inner source would be lost.
            warning = fromCopy->warning;
        }

        double getSampleRate() const override { return fromCopy->getSampleRate(); }
        int getNumChannels() const override { return fromCopy->getNumChannels(); }
        juce::int64 getLengthInSamples() const override { return fromCopy->getLengthInSamples(); }

        void read (juce::AudioBuffer<float>& destination, juce::int64 start, int numSamples) override
        {
            fromCopy->read (destination, start, numSamples);
        }

    private:
        // The order matters: members are destroyed in reverse, so the reader on the copy is gone
        // before the temporary file is deleted.
        std::unique_ptr<juce::TemporaryFile> temporary;
        std::unique_ptr<Source> fromCopy;
    };

    enum class Copied
    {
        whole,
        failed,
        interrupted
    };

    // Every byte of a chunk, or the reason it could not be written: a disk
    // that fills up takes only part of a write, which the framework's file
    // stream does not report, and the render would be of a cut copy.
    bool writeAll (int descriptor, const char* bytes, size_t numBytes, int& errorNumber)
    {
        while (numBytes > 0)
        {
            // May take only part of the chunk. If 40000 of 65536 bytes go out, the pointer moves
            // on by 40000 and the loop tries the remaining 25536.
            const auto written = ::write (descriptor, bytes, numBytes);

            // A signal came before anything was written, so the same bytes are tried again.
            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
            {
                // A write that takes nothing without failing sets no errno, so a full disk is
                // reported rather than some stale error.
                errorNumber = written < 0 ? errno : ENOSPC;
                return false;
            }

            bytes += written;
            numBytes -= (size_t) written;
        }

        return true;
    }

    // Waits for standard input in short steps, so that a signal stops the copy
    // even while nothing arrives.
    Copied copyStandardInput (const juce::File& destination, int& errorNumber)
    {
        // errorNumber is left alone here; the caller starts it at 0 and then gives no system
        // reason.
        if (!createPrivately (destination))
            return Copied::failed;

        // There is no O_CREAT, so this relies on the file created just above.
        const auto out = ::open (destination.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC | O_CLOEXEC);

        if (out < 0)
        {
            errorNumber = errno;
            return Copied::failed;
        }

        char chunk[65536];
        pollfd input{STDIN_FILENO, POLLIN, 0};
        // Holds unless the loop says otherwise: leaving through the loop's condition is the one
        // exit that does not set it.
        auto copied = Copied::interrupted;

        while (!renderInterrupted.load())
        {
            // Covers both a timeout and a poll cut short by a signal. Either way the loop looks at
            // renderInterrupted again, so a silent pipe delays a stop by about 100 ms at most.
            if (::poll (&input, 1, 100) <= 0)
                continue;

            const auto n = ::read (STDIN_FILENO, chunk, sizeof (chunk));

            // Zero bytes is the end of the input, the only point at which the copy counts as
            // whole.
            if (n == 0)
            {
                copied = Copied::whole;
                break;
            }

            // Neither is an error: a signal arrived, or a non-blocking input had nothing ready
            // after all.
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;

            if (n < 0)
                errorNumber = errno;

            // A failed read stops the test before writeAll, which keeps the errno stored above and
            // keeps a negative n out of the cast.
            if (n < 0 || !writeAll (out, chunk, (size_t) n, errorNumber))
            {
                copied = Copied::failed;
                break;
            }
        }

        // The file is closed on every path out of the loop. Closing can bring up a write error
        // that was held back, which spoils a whole copy but must not replace an earlier failure or
        // an interruption.
        if (::close (out) != 0 && copied == Copied::whole)
        {
            errorNumber = errno;
            copied = Copied::failed;
        }

        return copied;
    }

    // Only a regular file that can be read: a pipe or a device would block
    // the render until someone writes to it.
    bool checkInputFile (const juce::File& file, const juce::String& name, Failure& failure)
    {
        if (!file.existsAsFile())
        {
            failure = {"cannot read input " + name + ": " + (file.isDirectory() ? "it is a folder" : "no such file"),
                       1};
            return false;
        }

        struct stat status;

        // existsAsFile() rules out only missing paths and folders, so pipes and devices get this
        // far. stat follows links, so a link to a regular file passes.
        if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0 || !S_ISREG (status.st_mode))
        {
            failure = {
                "cannot read input " + name + ": not a regular file (a pipe, device or socket cannot be rendered)", 1};
            return false;
        }

        if (!file.hasReadAccess())
        {
            failure = {"cannot read input " + name + ": permission denied", 1};
            return false;
        }

        return true;
    }
} // namespace

std::unique_ptr<Source> Source::fromStandardInput (Failure& failure)
{
    // Reading from a terminal would sit waiting for someone to type.
    if (::isatty (STDIN_FILENO) != 0)
    {
        failure = {"no audio on standard input: it is a terminal (give a file, or pipe one in: ... | rivulen-render - "
                   "-o OUTPUT)",
                   1};
        return nullptr;
    }

    // Owns the copy from here on: each early return below also deletes the file.
    auto temporary = std::make_unique<juce::TemporaryFile> ("rivulen-render-input");

    int errorNumber = 0;
    const auto copied = copyStandardInput (temporary->getFile(), errorNumber);

    if (copied == Copied::interrupted)
    {
        failure = interruptionFailure();
        return nullptr;
    }

    if (copied == Copied::failed)
    {
        failure = {"cannot read input from standard input: it could not be copied to " +
                       temporary->getFile().getParentDirectory().getFullPathName() +
                       (errorNumber != 0 ? ": " + juce::String (std::strerror (errorNumber)) : juce::String()),
                   1};
        return nullptr;
    }

    // The name given here replaces the temporary path in messages and tells fromFile that the
    // audio came through standard input. On failure fromFile has already filled in the reason.
    auto source = fromFile (temporary->getFile(), failure, "from standard input");

    if (source == nullptr)
        return nullptr;

    // The temporary file moves into the source; left in this function it would be deleted on
    // return, under the reader.
    return std::make_unique<StandardInputSource> (std::move (temporary), std::move (source));
}

std::unique_ptr<Source> Source::fromFile (const juce::File& file, Failure& failure, const juce::String& shownName)
{
    // A shown name doubles as the mark of standard input, so passing one for an ordinary file
    // would change how its format is found, drop the warning for a short file and alter the ffmpeg
    // advice.
    const auto fromStandardInput = shownName.isNotEmpty();
    const auto name = fromStandardInput ? shownName : file.getFullPathName();

    // Comes before anything opens the file, since opening a pipe with no writer would block.
    if (!checkInputFile (file, name, failure))
        return nullptr;

    const auto header = checkAudioHeader (file);

    // Only an impossible header stops here. A truncated one is still rendered as far as it goes,
    // and notThisKind leaves the decision to the decoders.
    if (header.verdict == HeaderCheck::Verdict::impossible)
    {
        failure = {"cannot read input " + name + ": broken header: " + header.problem, 1};
        return nullptr;
    }

    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    // A file is read as its extension says; standard input has no name to say it.
    std::unique_ptr<juce::AudioFormatReader> reader (
        fromStandardInput ? manager.createReaderFor (file.createInputStream()) : manager.createReaderFor (file));

    if (reader == nullptr)
    {
        failure = {"cannot read input " + name + ": " + describeUndecodable (file, header, fromStandardInput), 1};
        return nullptr;
    }

    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        failure = {"cannot use input " + name + ": it has " + juce::String (reader->numChannels) +
                       " channels; the plug-in takes mono or stereo",
                   1};
        return nullptr;
    }

    if (reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
    {
        failure = {"cannot use input " + name + ": unsupported sample rate " + juce::String (reader->sampleRate), 1};
        return nullptr;
    }

    // Starts as the reader's claim and is only ever lowered. Where framesHeld stays empty, as for
    // Ogg Vorbis, the claim stands.
    auto length = reader->lengthInSamples;
    std::optional<juce::int64> framesHeld;

    if (header.verdict == HeaderCheck::Verdict::truncated || header.verdict == HeaderCheck::Verdict::sound)
        framesHeld = header.framesHeld;
    else if (reader->getFormatName() == "FLAC file")
        framesHeld = countFlacFrames (file);

    juce::String warning;

    // For example, 441000 frames claimed and 220500 held at 44100 Hz warns of 5.000 s of the
    // 10.000 s and renders 220500 frames.
    if (framesHeld && *framesHeld < length)
    {
        const auto rate = reader->sampleRate;

        // A WAV streamed into a pipe cannot know its length when its header
        // is written: there a long claim is the rule, not a fault worth a word.
        if (!fromStandardInput)
            warning = "the input " + name + " is shorter than its header says: it holds " +
                      juce::String ((double) *framesHeld / rate, 3) + " s of the " +
                      juce::String ((double) length / rate, 3) + " s claimed; rendering what it holds";

        length = *framesHeld;
    }

    // The reader has moved into the source after this line and must not be used below it.
    auto source = std::make_unique<FileSource> (std::move (reader), length);
    source->warning = warning;
    return source;
}

// Takes the buffer over without the channel and sample rate checks that fromFile makes.
std::unique_ptr<Source> Source::fromBuffer (juce::AudioBuffer<float> buffer, double sampleRate)
{
    return std::make_unique<BufferSource> (std::move (buffer), sampleRate);
}

std::unique_ptr<Source> Source::impulse (double seconds, double sampleRate)
{
    // samplesFor gives at least one sample, so even a length of 0 s contains the impulse.
    return std::make_unique<ImpulseSource> (samplesFor (seconds, sampleRate), sampleRate);
}

std::unique_ptr<Source> Source::pluckedPhrase (double seconds, double sampleRate)
{
    // The phrase has sounded by then; what follows is silence.
    const auto soundSeconds = juce::jmin (seconds, kPluckedPhraseSoundSeconds);
    // Only the sounding part is synthesised and held in memory; the rest of a long request is
    // cleared block by block as it is read.
    return std::make_unique<SoundThenSilence> (makePluckedPhrase (soundSeconds, sampleRate),
                                               samplesFor (seconds, sampleRate), sampleRate);
}

} // namespace korvalis::render
