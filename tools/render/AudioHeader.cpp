/*
 * Measures uncompressed audio files by walking their chunks with small reads, without decoding a
 * sample. The first twelve bytes choose the RIFF or the AIFF walker; each remembers the frame size
 * and rate from the format chunk, so that chunk has to come before the audio data, and ends by
 * comparing the frames claimed with the bytes that follow. Two independent helpers serve the files
 * this walk does not cover: one names a format from its first bytes, the other counts a FLAC
 * file's samples by decoding it.
 */
#include "render/AudioHeader.h"

#include <FLAC/stream_decoder.h>

#include <cmath>

namespace korvalis::render
{
namespace
{
    // An empty chunk moves the walk on by only 8 bytes, so without a bound a long run of them
    // would mean a read for every 8 bytes of the file.
    constexpr int kMaxChunks = 4096;

    // A short read counts as a failure, so callers never look at a half-filled buffer. This is
    // also how the walkers notice the end of the file.
    bool readExactly (juce::FileInputStream& in, juce::int64 position, void* destination, int numBytes)
    {
        return in.setPosition (position) && in.read (destination, numBytes) == numBytes;
    }

    juce::uint32 littleEndian32 (const juce::uint8* p)
    {
        return juce::ByteOrder::littleEndianInt (p);
    }
    juce::uint16 littleEndian16 (const juce::uint8* p)
    {
        return juce::ByteOrder::littleEndianShort (p);
    }
    juce::uint32 bigEndian32 (const juce::uint8* p)
    {
        return juce::ByteOrder::bigEndianInt (p);
    }
    juce::uint16 bigEndian16 (const juce::uint8* p)
    {
        return juce::ByteOrder::bigEndianShort (p);
    }

    // Compares exactly four bytes, so p must have four left and id must be four characters long,
    // with the padding space where there is one ("fmt ").
    bool is (const juce::uint8* p, const char* id)
    {
        return std::memcmp (p, id, 4) == 0;
    }

    HeaderCheck impossible (const juce::String& problem)
    {
        HeaderCheck check;
        check.verdict = HeaderCheck::Verdict::impossible;
        check.problem = problem;
        return check;
    }

    // The WAV sample formats the renderer does not decode, by format tag.
    juce::String describeEncoding (juce::uint16 tag, juce::uint16 bits)
    {
        // An empty text means the samples can be counted. Integers up to 32 bits and 32-bit floats
        // give one; a float tag with 16 bits gives "16-bit float", and an unlisted tag 0x92 gives
        // "format tag 0x0092".
        switch (tag)
        {
            case 1:
                return bits > 32 ? juce::String (bits) + "-bit integer" : juce::String();
            case 0xfffe: // an extensible format whose sub-format could not be read
                return {};
            case 3:
                return bits == 64 ? "64-bit float" : bits == 32 ? "" : juce::String (bits) + "-bit float";
            case 2:
            case 0x11:
                return "ADPCM";
            case 6:
                return "A-law";
            case 7:
                return "mu-law";
            case 0x50:
            case 0x55:
                return "MPEG audio";
            default:
                return "format tag 0x" + juce::String::toHexString ((int) tag).paddedLeft ('0', 4);
        }
    }

    // Only whole frames count as held, and a negative byte count, from data placed past the end,
    // counts as none. With 1000 frames claimed, 4 bytes each and 3002 bytes available, 750 are
    // held and the file is truncated. Callers must have ruled out a bytesPerFrame of zero.
    HeaderCheck finish (juce::int64 framesClaimed, juce::int64 bytesAvailable, int bytesPerFrame, double sampleRate)
    {
        HeaderCheck check;
        check.sampleRate = sampleRate;
        check.framesClaimed = framesClaimed;
        check.framesHeld = juce::jmin (framesClaimed, juce::jmax ((juce::int64) 0, bytesAvailable) / bytesPerFrame);
        check.verdict =
            check.framesHeld < framesClaimed ? HeaderCheck::Verdict::truncated : HeaderCheck::Verdict::sound;
        return check;
    }

    HeaderCheck checkRiff (juce::FileInputStream& in, juce::int64 fileSize, bool isRf64)
    {
        // The chunks begin after the container's id, its size and its form type, 4 bytes each.
        juce::int64 position = 12;
        juce::uint64 rf64DataSize = 0;
        int bytesPerFrame = 0;
        double sampleRate = 0.0;

        for (int chunk = 0; chunk < kMaxChunks; ++chunk)
        {
            juce::uint8 header[8];

            if (!readExactly (in, position, header, 8))
                return impossible ("it has no audio data chunk");

            // Widened to 64 bits, so that adding a 32-bit size near its maximum to the position
            // cannot overflow.
            const auto size = (juce::int64) littleEndian32 (header + 4);
            const auto content = position + 8;

            if (is (header, "ds64"))
            {
                juce::uint8 ds64[16];

                if (size < 16 || !readExactly (in, content, ds64, 16))
                    return impossible ("its RF64 size chunk is cut short");

                // The first 8 bytes hold the size of the whole RIFF; the data size follows them.
                // It is kept until the data chunk asks for it.
                rf64DataSize = juce::ByteOrder::littleEndianInt64 (ds64 + 8);
            }
            else if (is (header, "fmt "))
            {
                // Room for the 16 bytes of the plain format and the 10 more that reach the start
                // of an extensible format's sub-format.
                juce::uint8 format[26] = {};

                if (size < 16 || content + size > fileSize || !readExactly (in, content, format, 16))
                    return impossible ("its format chunk is cut short");

                // Frames are counted for the samples the renderer decodes: integer
                // PCM up to 32 bits, 32-bit float and their extensible form; the
                // extensible form names its samples in its sub-format.
                auto tag = littleEndian16 (format);
                const auto channels = littleEndian16 (format + 2);

                // The sub-format's first two bytes are an ordinary format tag, at offset 24. When
                // they cannot be read the tag stays 0xfffe, which describeEncoding lets through,
                // so the frames are still counted.
                if (tag == 0xfffe && size >= 40 && readExactly (in, content + 16, format + 16, 10))
                    tag = littleEndian16 (format + 24);

                const auto encoding = describeEncoding (tag, littleEndian16 (format + 14));

                if (encoding.isNotEmpty())
                {
                    // The verdict stays notThisKind, so the file still goes to a decoder; the text
                    // is there to explain a refusal.
                    HeaderCheck unsupported;
                    unsupported.unsupportedEncoding = encoding;
                    return unsupported;
                }

                sampleRate = littleEndian32 (format + 4);
                bytesPerFrame = littleEndian16 (format + 12);
                const auto bits = littleEndian16 (format + 14);

                // A frame may be larger than its samples need, but not smaller. Stereo at 24 bits
                // needs 2 * 3 = 6 bytes: frames of 8 pass, frames of 4 do not.
                if (channels == 0 || sampleRate <= 0.0 || bits == 0 || bytesPerFrame == 0 ||
                    bytesPerFrame < channels * ((bits + 7) / 8))
                    return impossible ("its format chunk describes no possible audio (" + juce::String (channels) +
                                       " channels, " + juce::String (bits) + " bits, frames of " +
                                       juce::String (bytesPerFrame) + " bytes)");
            }
            else if (is (header, "data"))
            {
                // Zero still means that no format chunk has been accepted, and it would be the
                // divisor below.
                if (bytesPerFrame == 0)
                    return impossible ("its audio data comes before its format chunk");

                // In an RF64 file a 32-bit size of 0xffffffff refers to the ds64 chunk. The 64-bit
                // size is capped at 2^62 so that it stays positive once signed. A plain RIFF keeps
                // 0xffffffff as its literal claim.
                const auto claimedBytes = isRf64 && size == 0xffffffff
                                              ? (juce::int64) juce::jmin (rf64DataSize, (juce::uint64) 1 << 62)
                                              : size;
                return finish (claimedBytes / bytesPerFrame, fileSize - content, bytesPerFrame, sampleRate);
            }

            // Chunks start at even offsets: one of 5 bytes is followed by a pad byte that its size
            // leaves out, so the walk moves on by 8 + 5 + 1 = 14.
            position = content + size + (size & 1);
        }

        return impossible ("it has more than " + juce::String (kMaxChunks) + " chunks before its audio data");
    }

    // The 80-bit extended float of AIFF's sample rate.
    double extendedToDouble (const juce::uint8* p)
    {
        // The exponent is biased by 16383 and the mantissa is a 64-bit integer with its leading
        // one stored, hence the further 63. For 44100 the exponent is 16398 and the mantissa 44100
        // * 2^48; 16398 - 16383 - 63 = -48 brings back 44100.
        const auto exponent = (int) (bigEndian16 (p) & 0x7fff);
        const auto mantissa = juce::ByteOrder::bigEndianInt64 (p + 2);

        if (exponent == 0 && mantissa == 0)
            return 0.0;

        const auto value = std::ldexp ((double) mantissa, exponent - 16383 - 63);
        return (p[0] & 0x80) != 0 ? -value : value;
    }

    HeaderCheck checkAiff (juce::FileInputStream& in, juce::int64 fileSize)
    {
        juce::int64 position = 12;
        // Negative until a common chunk has been read, since zero frames is a valid claim.
        juce::int64 frames = -1;
        int bytesPerFrame = 0;
        double sampleRate = 0.0;

        for (int chunk = 0; chunk < kMaxChunks; ++chunk)
        {
            juce::uint8 header[8];

            if (!readExactly (in, position, header, 8))
                return impossible ("it has no sound data chunk");

            const auto size = (juce::int64) bigEndian32 (header + 4);
            const auto content = position + 8;

            if (is (header, "COMM"))
            {
                juce::uint8 common[18];

                if (size < 18 || content + size > fileSize || !readExactly (in, content, common, 18))
                    return impossible ("its common chunk is cut short");

                const auto channels = bigEndian16 (common);
                frames = bigEndian32 (common + 2);
                const auto bits = bigEndian16 (common + 6);
                sampleRate = extendedToDouble (common + 8);
                bytesPerFrame = channels * ((bits + 7) / 8);

                // The range also turns away zero, negative and infinite rates, which the 80-bit
                // format can express.
                if (channels == 0 || bits == 0 || bits > 32 || !(sampleRate >= 1.0 && sampleRate <= 1.0e7))
                    return impossible ("its common chunk describes no possible audio (" + juce::String (channels) +
                                       " channels, " + juce::String (bits) + " bits, " + juce::String (sampleRate, 1) +
                                       " Hz)");
            }
            else if (is (header, "SSND"))
            {
                juce::uint8 sound[8];

                if (frames < 0)
                    return impossible ("its sound data comes before its common chunk");

                if (size < 8 || !readExactly (in, content, sound, 8))
                    return impossible ("its sound data chunk is cut short");

                // The chunk opens with an offset and a block size, 4 bytes each, and the offset
                // says how many bytes to skip before the first sample. With content at 54, offset
                // 0 and a size of 4008, samples run from 62 to 4062: 4000 bytes, or 1000 frames of
                // 16-bit stereo. The file's end counts instead if it comes sooner.
                const auto start = content + 8 + (juce::int64) bigEndian32 (sound);
                const auto available = juce::jmin (fileSize, content + size) - start;
                return finish (frames, available, bytesPerFrame, sampleRate);
            }

            position = content + size + (size & 1);
        }

        return impossible ("it has more than " + juce::String (kMaxChunks) + " chunks before its sound data");
    }
} // namespace

HeaderCheck checkAudioHeader (const juce::File& file)
{
    juce::FileInputStream in (file);
    juce::uint8 start[12];

    if (!in.openedOk() || !readExactly (in, 0, start, 12))
        return {};

    const auto fileSize = in.getTotalLength();

    if ((is (start, "RIFF") || is (start, "RF64")) && is (start + 8, "WAVE"))
        return checkRiff (in, fileSize, is (start, "RF64"));

    if (is (start, "FORM") && (is (start + 8, "AIFF") || is (start + 8, "AIFC")))
        return checkAiff (in, fileSize);

    return {};
}

juce::String recogniseOtherFormat (const juce::File& file)
{
    juce::FileInputStream in (file);
    // Zeroed because four bytes are enough to go on: in a shorter file the later comparisons meet
    // zeros.
    juce::uint8 start[12] = {};

    if (!in.openedOk() || in.read (start, sizeof (start)) < 4)
        return {};

    // Either an ID3v2 tag or a bare MPEG frame, which starts with eleven set bits: 0xff 0xfb
    // matches, as 0xfb & 0xe0 is 0xe0.
    if (is (start, "ID3\x03") || is (start, "ID3\x04") || is (start, "ID3\x02") ||
        (start[0] == 0xff && (start[1] & 0xe0) == 0xe0))
        return "an MP3 file";
    if (is (start + 4, "ftyp"))
        return "an MP4 or M4A file (AAC or ALAC)";
    // The caller asks only after the decoders have refused the file, so Ogg here was not readable
    // as Vorbis; the same goes for FLAC below.
    if (is (start, "OggS"))
        return "an Ogg file that is not Vorbis (Opus or FLAC in Ogg)";
    if (is (start, "wvpk"))
        return "a WavPack file";
    if (is (start, "MAC "))
        return "a Monkey's Audio file";
    if (is (start, "caff"))
        return "a CAF file";
    if (start[0] == 0x1a && start[1] == 0x45 && start[2] == 0xdf && start[3] == 0xa3)
        return "a Matroska or WebM file";
    if (is (start, "fLaC"))
        return "a FLAC file this tool cannot decode";

    return {};
}

std::optional<juce::int64> countFlacFrames (const juce::File& file)
{
    auto* decoder = FLAC__stream_decoder_new();

    if (decoder == nullptr)
        return std::nullopt;

    // Both callbacks reach this through the client data pointer, so it has to outlive the
    // decoding.
    struct Count
    {
        juce::int64 frames = 0;
        bool broken = false;
    } count;

    const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[],
                           void* data) -> FLAC__StreamDecoderWriteStatus
    {
        // The block size counts samples per channel, so a stereo block of 4096 adds 4096. The
        // decoded audio itself is dropped.
        static_cast<Count*> (data)->frames += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };

    const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
    { static_cast<Count*> (data)->broken = true; };

    std::optional<juce::int64> result;

    if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), write, nullptr, error, &count) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        // A damaged frame ends the count: what follows is not played as it was meant.
        while (!count.broken && FLAC__stream_decoder_get_state (decoder) < FLAC__STREAM_DECODER_END_OF_STREAM)
            if (!FLAC__stream_decoder_process_single (decoder))
                break;

        // A stream that breaks off still gives a result: the frames counted up to there.
        result = count.frames;
        FLAC__stream_decoder_finish (decoder);
    }

    FLAC__stream_decoder_delete (decoder);
    return result;
}
} // namespace korvalis::render
