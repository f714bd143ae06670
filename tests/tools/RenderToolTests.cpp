// rivulen-render, the LV2 bundle and the demo step of the main command, run
// as a user runs them, on a machine that looks like a musician's: our bundles
// installed in the (temporary) home beside another maker's plug-in. No test
// needs a display: DISPLAY names one that does not exist, because without
// DISPLAY the framework falls back to :0, which may be another test's
// short-lived X server.

#include "RenderToolHarness.h"
#include "SmallDisk.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace rivulen::test::render_tool;

//==============================================================================
// Errors: one line, a non-zero exit, and no output file.

struct ErrorCase
{
    // Becomes the last part of the test's name in googletest, so it must be unique within the
    // table and hold nothing but letters, digits and underscores.
    const char* name;
    std::vector<juce::String> arguments; // "@" stands for the test's folder, "~" for the home
    // In the table, 2 goes with a command line that is wrong in itself, such as Range=250 or a
    // missing -o, and 1 with a file, preset, plug-in or output that cannot be used.
    int exitCode;
    // Searched for anywhere in the output, so a row needs just the words that tell its cause. Rows
    // with the same arguments check different parts of one message.
    const char* message; // with the same stand-ins
};

// A WAV header, of PCM unless another format tag is given; the data chunk
// claims the given size.
juce::MemoryBlock wavHeader (int channels, int rate, int bits, int blockAlign, juce::uint32 dataBytes,
                             short formatTag = 1)
{
    // The header takes 44 bytes: 12 for the RIFF start, 24 for the format chunk and 8 for the head
    // of the data chunk. The fields are written as given, without checks, so that a test can ask
    // for a header that contradicts itself.
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size counts what follows its own field: 36 bytes of header plus the samples. The
    // sum is made in 64 bits because a claim of 0xfffffff0 bytes would wrap round to 20 in 32
    // bits; here it is capped at 0xfffffff8 instead.
    out.writeInt ((int) juce::jmin ((juce::uint64) 36 + dataBytes, (juce::uint64) 0xfffffff8));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (formatTag);
    out.writeShort ((short) channels);
    out.writeInt (rate);
    out.writeInt (rate * blockAlign);
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    return out.getMemoryBlock();
}

// Appends extraZeros zero bytes to fill the data chunk after a header. With the default of 0 the
// file ends with the bytes given, whatever size its header claims.
bool writeBytes (const juce::File& file, const juce::MemoryBlock& bytes, size_t extraZeros = 0)
{
    juce::MemoryBlock all (bytes);
    all.setSize (bytes.getSize() + extraZeros, true);
    return file.replaceWithData (all.getData(), all.getSize());
}

class RenderErrors
    : public RenderToolTest
    , public ::testing::WithParamInterface<ErrorCase>
{
};

// Each row gets a machine of its own and a folder with the full set of odd files below, then one
// render. Comparing the folder's listing before and after catches a stray output, plot or
// temporary file alike.
TEST_P (RenderErrors, FailWithOneLineAndLeaveNoOutput)
{
    const auto& errorCase = GetParam();

    ASSERT_TRUE (file ("notes.wav").replaceWithText ("these are not samples"));
    // Each of these presets is wrong in one respect, so the message tells which check caught it:
    // the root element, the product, the product's letter case, XML that is never closed, no bytes
    // at all, and no Parameters element.
    ASSERT_TRUE (file ("foreign.kp").replaceWithText (presetText ("Other", "Rivulen v2", bareEchoParameters)));
    ASSERT_TRUE (file ("product.kp").replaceWithText (presetText ("Korvalis", "Lumen", bareEchoParameters)));
    ASSERT_TRUE (file ("lowercase.kp").replaceWithText (presetText ("Korvalis", "rivulen v2", bareEchoParameters)));
    ASSERT_TRUE (file ("broken.kp").replaceWithText ("<Korvalis product=\"Rivulen v2\"><Parameters>"));
    ASSERT_TRUE (file ("empty.kp").create());
    ASSERT_TRUE (file ("bare.kp").replaceWithText (presetText ("Korvalis", "Rivulen v2", "")));
    ASSERT_TRUE (file ("folder.wav").createDirectory());

    writeAudio (*std::make_unique<juce::WavAudioFormat>(), file ("in.wav"), tone (1, 4800, kRate), kRate, 16);
    // Creates link.wav pointing to in.wav, not the other way round. The table uses the pair in
    // both directions, as input and as output.
    ASSERT_TRUE (file ("in.wav").createSymbolicLink (file ("link.wav"), true));
    ASSERT_EQ (::link (path ("in.wav").toRawUTF8(), path ("hard.wav").toRawUTF8()), 0);
    // A hard link has a path of its own but the same inode, so comparing paths, even resolved
    // ones, does not show that it is the input. The .png name lets the plot case get past the
    // check of the plot's file name.
    ASSERT_EQ (::link (path ("in.wav").toRawUTF8(), path ("in.png").toRawUTF8()), 0);
    // Nobody writes to this pipe, so a plain open for reading would block for good. The tool has
    // to look at the kind of file before it opens it, for an input and for a preset.
    ASSERT_EQ (::mkfifo (path ("fifo.wav").toRawUTF8(), 0600), 0);
    // Three headers that parse but describe no audio: no channels, a frame too small and a rate of
    // 0. Two channels of 16 bits need 4 bytes a frame, while the second header says 1. The 200
    // bytes of data are really there, so the header alone is at fault.
    ASSERT_TRUE (writeBytes (file ("no-channels.wav"), wavHeader (0, 48000, 16, 2, 200), 200));
    ASSERT_TRUE (writeBytes (file ("bad-frame.wav"), wavHeader (2, 48000, 16, 1, 200), 200));
    ASSERT_TRUE (writeBytes (file ("no-rate.wav"), wavHeader (1, 0, 16, 2, 200), 200));
    // Format tag 3 is IEEE float and 6 is A-law. Both files are otherwise well formed, with 100
    // frames of 8 bytes and 800 frames of 1 byte, so the refusal must come from the sample format.
    ASSERT_TRUE (writeBytes (file ("double.wav"), wavHeader (1, 48000, 64, 8, 800, 3), 800));
    ASSERT_TRUE (writeBytes (file ("alaw.wav"), wavHeader (1, 8000, 8, 1, 800, 6), 800));
    {
        // The extensible form, which names its samples in a sub-format: 64-bit float.
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // What follows the size field: 4 bytes of WAVE, 48 of format chunk with its head, 8 of the
        // data chunk's head and 800 of samples, which makes 860.
        out.writeInt (4 + 48 + 8 + 800);
        out.write ("WAVEfmt ", 8);
        out.writeInt (40);
        out.writeShort ((short) 0xfffe);
        out.writeShort (1);
        out.writeInt (48000);
        out.writeInt (48000 * 8);
        out.writeShort (8);
        out.writeShort (64);
        // The size of the extension: 2 bytes of valid bits, 4 of channel mask and 16 of
        // sub-format. With the 18 bytes up to and including this field it makes the 40 announced
        // as the chunk's size.
        out.writeShort (22);
        out.writeShort (64);
        out.writeInt (4);
        out.writeInt (3); // the sub-format's first field: IEEE float
        // The rest of the 16-byte sub-format. The length is passed because the string holds zero
        // bytes, at which a C string would end.
        out.write ("\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 12);
        out.write ("data", 4);
        out.writeInt (800);
        ASSERT_TRUE (writeBytes (file ("extensible-double.wav"), out.getMemoryBlock(), 800));
    }
    // Here too the length is explicit, since the bytes include zeros; without it the file would
    // stop after the fourth byte.
    ASSERT_TRUE (file ("song.mp3").replaceWithData ("ID3\x04\0\0\0\0\0\0\xff\xfb\x90\x64", 14));
    {
        // The format chunk claims more bytes than the whole file holds.
        auto header = wavHeader (1, 48000, 16, 2, 200);
        // Byte 16 is the low byte of the format chunk's size, after RIFF, the RIFF size and the 8
        // letters that follow. It turns 16 into 240, while the file has 44 bytes.
        static_cast<juce::uint8*> (header.getData())[16] = 0xf0;
        ASSERT_TRUE (writeBytes (file ("long-format.wav"), header));
    }
    {
        // 64 bytes: the common chunk runs past the end of the file.
        juce::MemoryOutputStream out;
        // AIFF stores its numbers big-endian, unlike the WAV headers above. The size of 56 is
        // true: 64 bytes less the 8 of this head. Just the common chunk's claim of 1000 bytes is
        // false.
        out.write ("FORM", 4);
        out.writeIntBigEndian (56);
        out.write ("AIFFCOMM", 8);
        out.writeIntBigEndian (1000);
        out.writeShortBigEndian (1);
        out.writeIntBigEndian (100);
        out.writeShortBigEndian (16);
        out.writeRepeatedByte (0x40, 10);
        // 38 bytes are written so far, so this adds 26 zeros and the file comes to the 64 that its
        // FORM size promises.
        out.writeRepeatedByte (0, 64 - (int) out.getDataSize());
        ASSERT_TRUE (writeBytes (file ("short.aiff"), out.getMemoryBlock()));
    }
    ASSERT_TRUE (file ("empty.lv2").createDirectory());
    ASSERT_TRUE (file ("empty.vst3").createDirectory());
    // Taken after the last file was made, so that a difference later on can come from the render
    // alone.
    const auto before = filesInFolder();

    // Used on the expected message as well as on the arguments, so that a row can demand the full
    // path in the error text. The home is matched with its slash, and a lone tilde stays as it is.
    auto standIns = [this] (juce::String text)
    { return text.replace ("~/", machine->home().getFullPathName() + "/").replace ("@", folder.getFullPathName()); };

    juce::StringArray arguments;

    for (const auto& argument : errorCase.arguments)
        arguments.add (standIns (argument));

    const auto run = render (arguments);

    EXPECT_EQ (run.exitCode, errorCase.exitCode) << run.output;
    EXPECT_TRUE (run.output.startsWith ("rivulen-render: error: ")) << run.output;
    EXPECT_TRUE (run.output.contains (standIns (errorCase.message))) << run.output;
    // The output holds both streams together, so this also rules out a progress line on standard
    // output before the error.
    EXPECT_EQ (juce::StringArray::fromLines (run.output.trimEnd()).size(), 1) << run.output;
    EXPECT_EQ (filesInFolder(), before) << "left behind: " << filesInFolder().joinIntoString (" ");
}

// Limits are tried just outside the range where the unit allows it: 301 for a tail of at most 300,
// -101 for a Damping of at least -100. The size cases ask for an hour at 384 kHz: in stereo with
// 4-byte samples that is 3600 * 384000 * 2 * 4, about 11 GB, and with the 3-byte samples of the
// AIFF case about 8.3 GB, both far past what a 32-bit size can say.
INSTANTIATE_TEST_SUITE_P (
    Table, RenderErrors,
    ::testing::Values (
        ErrorCase{"MissingInput", {"@/missing.wav", "-o", "@/out.wav"}, 1, "cannot read input"},
        ErrorCase{"InputIsAFolder", {"@/folder.wav", "-o", "@/out.wav"}, 1, "it is a folder"},
        ErrorCase{"InputNotAudio", {"@/notes.wav", "-o", "@/out.wav"}, 1, "not an audio file"},
        // What was found, what is read, and how to convert it.
        ErrorCase{"InputNotAudioSaysWhatIsRead",
                  {"@/notes.wav", "-o", "@/out.wav"},
                  1,
                  "(it reads WAV (8 to 32-bit integer or 32-bit float), AIFF, FLAC and Ogg Vorbis); if it is audio in "
                  "another format, ffmpeg can convert it: ffmpeg -i notes.wav notes-pcm.wav"},
        ErrorCase{"InputIsMp3",
                  {"@/song.mp3", "-o", "@/out.wav"},
                  1,
                  "cannot read input @/song.mp3: an MP3 file, which this tool does not decode (it reads WAV"},
        ErrorCase{"InputIsMp3ConvertedByFfmpeg", {"@/song.mp3", "-o", "@/out.wav"}, 1, "ffmpeg -i song.mp3 song.wav"},
        ErrorCase{"InputOfDoubles",
                  {"@/double.wav", "-o", "@/out.wav"},
                  1,
                  "a WAV file of 64-bit float samples, which this tool does not decode"},
        ErrorCase{"InputOfDoublesConverted",
                  {"@/double.wav", "-o", "@/out.wav"},
                  1,
                  "ffmpeg -i double.wav -c:a pcm_f32le double-pcm.wav"},
        ErrorCase{"InputOfALaw", {"@/alaw.wav", "-o", "@/out.wav"}, 1, "a WAV file of A-law samples"},
        ErrorCase{"InputOfDoublesInTheExtensibleForm",
                  {"@/extensible-double.wav", "-o", "@/out.wav"},
                  1,
                  "a WAV file of 64-bit float samples"},
        ErrorCase{"UnknownParameter",
                  {"--impulse", "0.1", "--set", "Colour=3", "-o", "@/out.wav"},
                  2,
                  "unknown parameter \"Colour\" (the parameters are Range, Deviation, Feedback"},
        ErrorCase{
            "AboveRange", {"--impulse", "0.1", "--set", "Range=250", "-o", "@/out.wav"}, 2, "allowed 5 to 200 ms"},
        ErrorCase{
            "BelowRange", {"--impulse", "0.1", "--set", "Damping=-101", "-o", "@/out.wav"}, 2, "allowed -100 to 100 %"},
        ErrorCase{"FrequencyRange",
                  {"--impulse", "0.1", "--set", "Frequency=0.01", "-o", "@/out.wav"},
                  2,
                  "allowed 0.05 to 5 Hz"},
        ErrorCase{"NotANumber",
                  {"--impulse", "0.1", "--set", "Feedback=lots", "-o", "@/out.wav"},
                  2,
                  "needs a number from 0 to 100 %"},
        ErrorCase{
            "WrongUnit", {"--impulse", "0.1", "--set", "Range=120 Hz", "-o", "@/out.wav"}, 2, "Range is set in ms"},
        ErrorCase{"SetWithoutValue", {"--impulse", "0.1", "--set", "Range", "-o", "@/out.wav"}, 2, "NAME=VALUE"},
        ErrorCase{"MissingPreset", {"--impulse", "0.1", "--preset", "@/none.kp", "-o", "@/out.wav"}, 1, "no such file"},
        ErrorCase{"ForeignRoot",
                  {"--impulse", "0.1", "--preset", "@/foreign.kp", "-o", "@/out.wav"},
                  1,
                  "root element <Other>"},
        ErrorCase{"OtherProduct",
                  {"--impulse", "0.1", "--preset", "@/product.kp", "-o", "@/out.wav"},
                  1,
                  "for the product \"Lumen\""},
        ErrorCase{
            "ProductCase", {"--impulse", "0.1", "--preset", "@/lowercase.kp", "-o", "@/out.wav"}, 1, "\"rivulen v2\""},
        ErrorCase{
            "BrokenXml", {"--impulse", "0.1", "--preset", "@/broken.kp", "-o", "@/out.wav"}, 1, "not an XML file"},
        ErrorCase{
            "EmptyPreset", {"--impulse", "0.1", "--preset", "@/empty.kp", "-o", "@/out.wav"}, 1, "not an XML file"},
        ErrorCase{
            "NoParameters", {"--impulse", "0.1", "--preset", "@/bare.kp", "-o", "@/out.wav"}, 1, "no <Parameters>"},
        ErrorCase{"OutputFolderMissing", {"--impulse", "0.1", "-o", "@/nowhere/out.wav"}, 1, "does not exist"},
        ErrorCase{"OutputIsAFolder", {"--impulse", "0.1", "-o", "@/folder.wav"}, 1, "it is a folder"},
        ErrorCase{"PlotFolderMissing",
                  {"--impulse", "0.1", "-o", "@/out.wav", "--plot", "@/nowhere/p.png"},
                  1,
                  "cannot write plot"},
        ErrorCase{"NoOutput", {"--impulse", "0.1"}, 2, "no output file"},
        ErrorCase{"OutputOfNoFormat",
                  {"--impulse", "0.1", "-o", "@/out.mp3"},
                  2,
                  "give it a name ending in .wav, .flac, .ogg or .aiff, not out.mp3"},
        ErrorCase{"PlotNotPng", {"--impulse", "0.1", "-o", "@/out.wav", "--plot", "@/p.jpg"}, 2, "give it a .png name"},
        ErrorCase{
            "RateForAFile", {"@/notes.wav", "--rate", "44100", "-o", "@/out.wav"}, 2, "keeps its own sample rate"},
        ErrorCase{"NoInput", {"-o", "@/out.wav"}, 2, "no input"},
        ErrorCase{"TwoInputs", {"@/a.wav", "--impulse", "1", "-o", "@/out.wav"}, 2, "only one input"},
        ErrorCase{"UnknownOption", {"--impulse", "0.1", "--loud", "-o", "@/out.wav"}, 2, "unknown option --loud"},
        ErrorCase{"BadBits", {"--impulse", "0.1", "--bits", "20", "-o", "@/out.wav"}, 2, "--bits must be 16, 24 or 32"},
        ErrorCase{"TailTooLong", {"--impulse", "0.1", "--tail", "301", "-o", "@/out.wav"}, 2, "between 0 and 300"},
        ErrorCase{
            "MissingBundle", {"--impulse", "0.1", "-o", "@/out.wav", "--plugin", "@/none.vst3"}, 1, "no such bundle"},
        ErrorCase{"NotABundle",
                  {"--impulse", "0.1", "-o", "@/out.wav", "--plugin", "@/notes.wav"},
                  1,
                  "not a .vst3 or .lv2 bundle"},
        // Exactly the plug-in of the bundle given, or none.
        ErrorCase{
            "ForeignLv2",
            {"--impulse", "0.1", "-o", "@/out.wav", "--plugin", "~/.lv2/Plain Gain.lv2"},
            1,
            "cannot load plug-in ~/.lv2/Plain Gain.lv2: it holds \"Plain Gain\" by Elsewhere Audio, not Rivulen v2 "
            "by Korvalis"},
        ErrorCase{"ForeignVst3",
                  {"--list", "--plugin", "~/.vst3/Plain Gain.vst3"},
                  1,
                  "it holds \"Plain Gain\" by Elsewhere Audio, not Rivulen v2 by Korvalis"},
        ErrorCase{"Lv2WithoutManifest",
                  {"--impulse", "0.1", "-o", "@/out.wav", "--plugin", "@/empty.lv2"},
                  1,
                  "it has no manifest.ttl"},
        ErrorCase{"Vst3WithoutModule",
                  {"--impulse", "0.1", "-o", "@/out.wav", "--plugin", "@/empty.vst3"},
                  1,
                  "it has no module Contents/x86_64-linux/empty.so"},
        // The input is never overwritten.
        ErrorCase{"OutputIsTheInput", {"@/in.wav", "-o", "@/in.wav"}, 1, "the output @/in.wav is the input file"},
        ErrorCase{"OutputLinksToTheInput", {"@/in.wav", "-o", "@/link.wav"}, 1, "is the input file"},
        ErrorCase{"OutputIsAHardLinkOfTheInput", {"@/in.wav", "-o", "@/hard.wav"}, 1, "is the input file"},
        ErrorCase{"InputLinksToTheOutput", {"@/link.wav", "-o", "@/in.wav"}, 1, "is the input file"},
        ErrorCase{"PlotIsTheInput",
                  {"@/in.wav", "-o", "@/out.wav", "--plot", "@/in.png"},
                  1,
                  "the plot @/in.png is the input file"},
        ErrorCase{"PlotIsTheOutput",
                  {"--impulse", "0.1", "-o", "@/out.wav", "--plot", "@/out.wav"},
                  2,
                  "give it a .png name"},
        // Inputs that are not files, and headers no file can have.
        ErrorCase{"InputIsAPipe", {"@/fifo.wav", "-o", "@/out.wav"}, 1, "not a regular file"},
        ErrorCase{"InputIsADevice", {"/dev/zero", "-o", "@/out.wav"}, 1, "not a regular file"},
        ErrorCase{"PresetIsAPipe",
                  {"--impulse", "0.1", "--preset", "@/fifo.wav", "-o", "@/out.wav"},
                  1,
                  "cannot read preset @/fifo.wav: not a regular file"},
        ErrorCase{"WavWithoutChannels", {"@/no-channels.wav", "-o", "@/out.wav"}, 1, "broken header"},
        ErrorCase{"WavFrameTooSmall", {"@/bad-frame.wav", "-o", "@/out.wav"}, 1, "describes no possible audio"},
        ErrorCase{"WavWithoutRate", {"@/no-rate.wav", "-o", "@/out.wav"}, 1, "describes no possible audio"},
        ErrorCase{"WavFormatPastTheEnd", {"@/long-format.wav", "-o", "@/out.wav"}, 1, "format chunk is cut short"},
        ErrorCase{"AiffCommonPastTheEnd", {"@/short.aiff", "-o", "@/out.wav"}, 1, "common chunk is cut short"},
        // A WAV file's sizes are 32-bit: refused rather than written broken.
        ErrorCase{"OutputPastTheWavLimit",
                  {"--impulse", "3600", "--rate", "384000", "--bits", "32", "-o", "@/out.wav"},
                  1,
                  "past the 4 GB limit of a WAV file"},
        ErrorCase{"OutputPastTheWavLimitNamesAFormatThatHoldsIt",
                  {"--impulse", "3600", "--rate", "384000", "--bits", "32", "-o", "@/out.wav"},
                  1,
                  "or write FLAC (.flac), which has no such limit"},
        ErrorCase{"OutputPastTheAiffLimit",
                  {"--impulse", "3600", "--rate", "384000", "--bits", "24", "-o", "@/out.aiff"},
                  1,
                  "past the 4 GB limit of an AIFF file"},
        ErrorCase{
            "UnknownPresetName",
            {"--impulse", "0.1", "--preset", "Nowhere", "-o", "@/out.wav"},
            1,
            "no preset \"Nowhere\": looked for Nowhere.kp in ~/.local/share/Korvalis/Rivulen v2/Presets/User, then "
            "~/.local/share/Korvalis/Rivulen v2/Presets/Factory, then the current folder"}),
    [] (const ::testing::TestParamInfo<ErrorCase>& info) { return std::string (info.param.name); });

// The folder exists here, unlike in the table's case of a missing one, so the failure has to come
// from creating the file. The check looks at the file itself because /proc lies outside the test's
// folder.
TEST_F (RenderToolTest, UnwritableFolderFailsAndLeavesNothing)
{
    // Not even root may create files in /proc.
    const auto run = render ({"--impulse", "0.1", "-o", "/proc/rivulen-render-test.wav"});

    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.startsWith ("rivulen-render: error: cannot write output")) << run.output;
    EXPECT_FALSE (juce::File ("/proc/rivulen-render-test.wav").exists());
}

class InterruptedRender
    : public RenderToolTest
    , public ::testing::WithParamInterface<int>
{
};

TEST_P (InterruptedRender, LeavesNoFile)
{
    // An hour of audio takes far longer than the second before the signal,
    // however fast the engine gets; a closed terminal (HUP) stops a render as
    // Ctrl-C (INT) and kill (TERM) do.
    const auto signalNumber = GetParam();
    // timeout sends the signal after one second, and with --preserve-status it exits with the
    // renderer's status instead of its own code for a timeout. The message goes to a file because
    // std::system returns nothing but a status.
    const auto command = "timeout --preserve-status -s " + juce::String (signalNumber) + " 1 \"" +
                         renderTool.getFullPathName() + "\" --plugin \"" + vst3Bundle.getFullPathName() +
                         "\" --impulse 3600 -o \"" + path ("long.wav") + "\" 2>\"" + path ("stderr.txt") + "\"";
    const auto status = std::system (command.toRawUTF8());
    const auto message = file ("stderr.txt").loadFileAsString();
    // The test's own file has to go before the folder is checked for being empty.
    ASSERT_TRUE (file ("stderr.txt").deleteFile());

    ASSERT_TRUE (WIFEXITED (status)) << "killed by the signal, not stopped by it";
    // By the shell's convention 128 plus the number of the signal: 130 for INT, 143 for TERM and
    // 129 for HUP.
    EXPECT_EQ (WEXITSTATUS (status), 128 + signalNumber);
    // A shell reports a program that the signal simply killed with the same number, so the message
    // is what shows that the renderer noticed the signal and ended by itself.
    EXPECT_TRUE (message.startsWith ("rivulen-render: error: interrupted")) << message;
    EXPECT_TRUE (filesInFolder().isEmpty()) << filesInFolder().joinIntoString (" ");
}

// sigabbrev_np is a GNU extension that gives the name without its prefix, such as INT, which suits
// a test name.
INSTANTIATE_TEST_SUITE_P (Signals, InterruptedRender, ::testing::Values (SIGINT, SIGTERM, SIGHUP),
                          [] (const ::testing::TestParamInfo<int>& info)
                          { return std::string (sigabbrev_np (info.param)); });

TEST_F (RenderToolTest, ReplacesAnExistingOutputOnlyWhenComplete)
{
    ASSERT_TRUE (file ("out.wav").replaceWithText ("previous take"));

    // Range ends at 200, so this run is refused with code 2, and the earlier file must be
    // untouched.
    EXPECT_EQ (render ({"--impulse", "0.1", "--set", "Range=300", "-o", path ("out.wav")}).exitCode, 2);
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "previous take");

    EXPECT_EQ (render ({"--impulse", "0.1", "-o", path ("out.wav")}).exitCode, 0);
    // The old content was plain text, which no audio reader accepts; a readable file therefore
    // proves that it was replaced.
    EXPECT_TRUE (readAudio (file ("out.wav")).has_value());
    EXPECT_EQ (filesInFolder(), juce::StringArray ("out.wav"));
}

// A disk that fills up while the last bytes go out: the short write the
// framework's file stream does not report must fail the render, and the
// earlier output must stay exactly as it was.
struct FullDiskCase
{
    const char* name;
    bool plotOnTheDisk; // else the audio output
};

class FullDisk
    : public RenderToolTest
    , public ::testing::WithParamInterface<FullDiskCase>
{
};

TEST_P (FullDisk, KeepsTheOldFileAndFailsWithOneLine)
{
    const auto plotOnTheDisk = GetParam().plotOnTheDisk;
    // Half a second without a tail keeps both files well below the small disk's 1 << 20: in 24-bit
    // stereo at 48 kHz the samples take 24000 * 2 * 3 = 144000 bytes.
    const juce::StringArray impulse{"--impulse", "0.5", "--no-tail"};

    // Renders are deterministic: a first one tells the size of the file.
    auto reference = impulse;
    reference.addArray ({"-o", path ("reference.wav"), "--plot", path ("reference.png")});
    ASSERT_EQ (render (reference).exitCode, 0);
    const auto size = file (plotOnTheDisk ? "reference.png" : "reference.wav").getSize();

    rivulen::test::SmallDisk disk (1 << 20);
    RIVULEN_REQUIRE_SMALL_DISK (disk);

    const auto target = disk.file (plotOnTheDisk ? "take.png" : "take.wav");
    const juce::String previous ("the previous take, which must survive");
    // Written before the disk is filled, so that the old file already has its space and does not
    // eat into the room measured out for the new one.
    ASSERT_TRUE (target.replaceWithText (previous));

    // Room for all but the last page of the new file.
    const auto room = (size - 1) / 4096 * 4096;
    // For a file of 10000 bytes the room is 9999 / 4096 * 4096 = 8192: two pages fit and the last
    // 1808 bytes do not. Subtracting 1 first matters for whole pages: 8192 bytes get 4096, not a
    // perfect fit. The check makes sure that the disk really leaves this much.
    ASSERT_EQ (disk.fillLeaving (room), room);

    auto arguments = impulse;
    // In the plot case the audio goes to the ordinary work folder, so the plot is the one file
    // that can run out of space.
    if (plotOnTheDisk)
        arguments.addArray ({"-o", path ("out.wav"), "--plot", target.getFullPathName()});
    else
        arguments.addArray ({"-o", target.getFullPathName()});

    const auto run = render (arguments);
    const auto what = plotOnTheDisk ? juce::String ("plot") : juce::String ("output");

    EXPECT_EQ (run.exitCode, 1) << run.output;
    // The line break at the end belongs to the check: nothing may follow the system's reason on
    // that line.
    EXPECT_TRUE (run.output.contains ("rivulen-render: error: cannot write " + what + " " + target.getFullPathName() +
                                      ": No space left on device\n"))
        << run.output;
    // When the plot fails the audio has already been dealt with, so two other lines stand beside
    // the error. When the audio itself fails, the error is the whole output. The next check makes
    // sure that neither case claims to have written the target.
    EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), plotOnTheDisk ? 3 : 1) << run.output;
    EXPECT_FALSE (run.output.contains ("Wrote " + target.getFullPathName())) << run.output;
    EXPECT_EQ (target.loadFileAsString(), previous);

    juce::StringArray left;
    // This listing includes hidden files, so a temporary file with a leading dot would show. The
    // filler that takes up the disk is hidden as well and therefore expected.
    for (const auto& entry : juce::RangedDirectoryIterator (disk.folder(), false, "*", juce::File::findFiles))
        left.add (entry.getFile().getFileName());
    left.sort (false);
    EXPECT_EQ (left, juce::StringArray (".filler", target.getFileName())) << "the temporary file must go";
}

INSTANTIATE_TEST_SUITE_P (Outputs, FullDisk,
                          ::testing::Values (FullDiskCase{"Audio", false}, FullDiskCase{"Plot", true}),
                          [] (const ::testing::TestParamInfo<FullDiskCase>& info)
                          { return std::string (info.param.name); });

// Standard input is copied to the temporary folder before the render: when
// that disk fills up during the copy's last write, which it takes only in
// part, the render fails and says why, and the copy goes.
TEST_F (RenderToolTest, StandardInputOnAFullTemporaryDiskFails)
{
    // One second of 24-bit stereo is 48000 * 2 * 3 = 288000 bytes of samples, which would fit on
    // the small disk if it were empty.
    writeAudio (*std::make_unique<juce::WavAudioFormat>(), file ("in.wav"), tone (2, 48000, kRate), kRate, 24);
    const auto size = file ("in.wav").getSize();

    rivulen::test::SmallDisk disk (1 << 20);
    RIVULEN_REQUIRE_SMALL_DISK (disk);

    // Room for all but the last page of the copy.
    const auto room = (size - 1) / 4096 * 4096;
    // The same sum as in the FullDisk test: the copy runs out of space in its last page, not at
    // its start, so an error at the very end of the copying has to be noticed.
    ASSERT_EQ (disk.fillLeaving (room), room);

    // TMPDIR moves the renderer's temporary folder to the small disk for this one command, while
    // the output stays on the ordinary one. A shell is needed because runProgram cannot redirect
    // standard input; the lone dash asks for it.
    const auto command = "TMPDIR=\"" + disk.folder().getFullPathName() + "\" \"" + renderTool.getFullPathName() +
                         "\" --plugin \"" + vst3Bundle.getFullPathName() + "\" --no-tail - -o \"" + path ("out.wav") +
                         "\" <\"" + path ("in.wav") + "\" 2>\"" + path ("stderr.txt") + "\"";
    const auto status = std::system (command.toRawUTF8());
    const auto message = file ("stderr.txt").loadFileAsString();

    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 1) << message;
    EXPECT_TRUE (message.startsWith ("rivulen-render: error: cannot read input from standard input: it could not be "
                                     "copied to " +
                                     disk.folder().getFullPathName() + ": No space left on device"))
        << message;
    EXPECT_FALSE (file ("out.wav").exists());
    // The filler counts as one entry. Folders are counted too, so a temporary folder left behind
    // would fail as well.
    EXPECT_EQ (disk.folder().findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1)
        << "only the filler stays: the copy must go";
}

// A render started with a standard stream closed (">&-"): the next file
// opened would take the stream's number, and the audio or the messages meant
// for the stream would go into it while the render says it wrote them.
TEST_F (RenderToolTest, ClosedStandardStreamsAreNeverWrittenInto)
{
    writeAudio (*std::make_unique<juce::WavAudioFormat>(), file ("in.wav"), tone (1, 4800, kRate), kRate, 16);
    // The old renderer waited for ever on a closed standard input.
    const auto tool = "timeout 60 \"" + renderTool.getFullPathName() + "\" --plugin \"" + vst3Bundle.getFullPathName() +
                      "\" --no-tail ";

    // The shell closes the stream before the renderer starts. Closed streams that carry audio are
    // errors, but a closed standard output that would carry just messages is not: that render must
    // succeed and say nothing on standard error.
    const struct
    {
        const char* name;
        juce::String arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {"audio to a closed standard output", "in.wav -o - 1>&-", 1,
         "rivulen-render: error: cannot write output standard output: it is closed\n"},
        {"audio from a closed standard input", "- -o out.wav 0<&-", 1,
         "rivulen-render: error: cannot read input from standard input: it is closed\n"},
        {"messages to a closed standard output", "in.wav -o out.wav 1>&-", 0, ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The rows name their files relative to the test's folder, hence the cd. Standard error is
        // redirected last, so it stays open in each of the rows and can be compared to the letter.
        const auto command =
            "cd \"" + folder.getFullPathName() + "\" && " + tool + c.arguments + " 2>\"" + path ("stderr.txt") + "\"";
        const auto status = std::system (command.toRawUTF8());
        ASSERT_TRUE (WIFEXITED (status));
        EXPECT_EQ (WEXITSTATUS (status), c.exitCode);
        EXPECT_EQ (file ("stderr.txt").loadFileAsString(), c.message);

        if (c.exitCode == 0)
            EXPECT_TRUE (readAudio (file ("out.wav")).has_value());

        // JUCE's deleteFile also returns true for a file that does not exist, so this line serves
        // the failing rows too. What is then left besides in.wav would be a temporary file or one
        // created under an odd name.
        EXPECT_TRUE (file ("out.wav").deleteFile() && file ("stderr.txt").deleteFile());
        EXPECT_EQ (filesInFolder(), juce::StringArray ("in.wav"));
    }
}

TEST_F (RenderToolTest, NamesAsLongAsTheFolderTakesAreWritten)
{
    // NAME_MAX is 255 bytes; the hidden temporary files beside the outputs
    // must fit as well.
    const auto stem = juce::String::repeatedString ("e", 246);
    // 246 letters and a suffix of 4 make 250 bytes, since the letters are ASCII. That leaves 5
    // bytes before the limit, too few for a temporary name built by adding a longer suffix to the
    // output's name.
    const auto audio = stem + ".wav", plot = stem + ".png";
    ASSERT_EQ (audio.length(), 250);

    const auto run = render ({"--impulse", "0.1", "--no-tail", "-o", path (audio), "--plot", path (plot)});

    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (readAudio (file (audio)).has_value());
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file (plot)).isValid());
    // The plot comes first because the listing is sorted and .png sorts before .wav.
    EXPECT_EQ (filesInFolder(), juce::StringArray (plot, audio));
}

// An output named through a symbolic link or a named pipe is written into
// where the name leads, as the shell's ">" would: the link stays a link (a
// settings folder kept in a repository of links), and a pipe gets the WAV
// rather than a regular file put in its place.
TEST_F (RenderToolTest, OutputsThroughLinksAndPipesAreWrittenIntoNotReplaced)
{
    const juce::StringArray impulse{"--impulse", "0.1", "--no-tail", "-q"};
    // An ordinary file written with the same options gives the bytes that each of the later
    // outputs must match.
    auto reference = impulse;
    reference.addArray ({"-o", path ("reference.wav")});
    ASSERT_EQ (render (reference).exitCode, 0);
    juce::MemoryBlock expected;
    ASSERT_TRUE (file ("reference.wav").loadFileAsData (expected));

    ASSERT_TRUE (file ("takes").createDirectory());
    ASSERT_TRUE (file ("takes/take.wav").replaceWithText ("previous take"));
    // The link targets are relative, so they are resolved from the folder the link is in. The
    // three cover a plain link, a link to a link, and a link to a file that does not exist yet and
    // has to be created in takes.
    ASSERT_EQ (::symlink ("takes/take.wav", path ("link.wav").toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("link.wav", path ("chain.wav").toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("takes/new.wav", path ("dangling.wav").toRawUTF8()), 0);

    for (const auto* name : {"link.wav", "chain.wav", "dangling.wav"})
    {
        auto arguments = impulse;
        arguments.addArray ({"-o", path (name)});
        const auto run = render (arguments);

        EXPECT_EQ (run.exitCode, 0) << name << ": " << run.output;
        // If the renderer moved its finished file onto the name itself, the link would be gone and
        // a regular file would stand here.
        EXPECT_TRUE (file (name).isSymbolicLink()) << name;
        juce::MemoryBlock written;
        // Loading follows the link, so this compares the content of the file it leads to.
        EXPECT_TRUE (file (name).loadFileAsData (written) && written == expected) << name;
    }

    // The reader is there before the render and the pipe holds the whole
    // file, so a renderer that replaces the pipe fails here rather than hangs.
    ASSERT_EQ (::mkfifo (path ("pipe.wav").toRawUTF8(), 0600), 0);
    // Without O_NONBLOCK this open would wait for a writer, and the writer starts further down in
    // this same thread.
    const auto reader = ::open (path ("pipe.wav").toRawUTF8(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE (reader, 0);
    // F_SETPIPE_SZ returns the capacity that was granted. It must hold the whole file because
    // render() returns only after the program has ended, and nothing is read until then.
    ASSERT_GE (::fcntl (reader, F_SETPIPE_SZ, 1 << 20), (int) expected.getSize());
    auto arguments = impulse;
    arguments.addArray ({"-o", path ("pipe.wav")});
    const auto run = render (arguments);

    juce::MemoryOutputStream received;
    char chunk[4096];
    // Ends at 0, when the pipe is empty and its writer has closed it, or at -1 on an error; in
    // both cases the comparison below decides.
    for (ssize_t n; (n = ::read (reader, chunk, sizeof (chunk))) > 0;)
        received.write (chunk, (size_t) n);
    ::close (reader);

    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (received.getMemoryBlock() == expected) << received.getDataSize() << " bytes";
    struct stat info;
    // Reading the right bytes is not enough by itself: this shows that the name still belongs to a
    // pipe.
    ASSERT_EQ (::stat (path ("pipe.wav").toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode)) << "the pipe was replaced";
}

//==============================================================================
// Formats, channels, lengths.

struct FormatCase
{
    // The part before the underscore, in lower case, is the input's suffix and selects its format.
    // A prefix other than WAV, AIFF or FLAC is written as Ogg Vorbis, so a new row must start with
    // a fitting one.
    const char* name;
    int inputChannels;
    double rate;
    int inputBits;
    std::vector<juce::String> options;
    int outputChannels;
    // Without --bits the rows expect 24-bit integers. Asking for 32 gives float samples, which is
    // why the two fields below go together.
    int outputBits;
    bool outputFloat;
};

class RenderFormats
    : public RenderToolTest
    , public ::testing::WithParamInterface<FormatCase>
{
};

TEST_P (RenderFormats, KeepRateAndLengthWithTheChosenSamples)
{
    const auto& formatCase = GetParam();
    const auto extension = juce::String (formatCase.name).upToFirstOccurrenceOf ("_", false, false).toLowerCase();
    // For example 17640 frames at 44100 Hz and 38400 at 96000 Hz.
    const auto length = (int) (formatCase.rate * 0.4);
    const auto input = file ("in." + extension);

    std::unique_ptr<juce::AudioFormat> format;
    if (extension == "wav")
        format = std::make_unique<juce::WavAudioFormat>();
    else if (extension == "aiff")
        format = std::make_unique<juce::AiffAudioFormat>();
    else if (extension == "flac")
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::OggVorbisAudioFormat>();

    writeAudio (*format, input, tone (formatCase.inputChannels, length, formatCase.rate), formatCase.rate,
                formatCase.inputBits);

    // The output is WAV whatever the input was, so a row tests the reading of its format and not
    // the writing. Without a tail the output must have exactly the input's length.
    juce::StringArray arguments{input.getFullPathName(), "--no-tail", "-o", path ("out.wav")};
    for (const auto& option : formatCase.options)
        arguments.add (option);

    const auto run = render (arguments);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto output = readAudio (file ("out.wav"));
    ASSERT_TRUE (output.has_value());
    EXPECT_EQ (output->sampleRate, formatCase.rate);
    EXPECT_EQ (output->samples.getNumChannels(), formatCase.outputChannels);
    EXPECT_EQ (output->samples.getNumSamples(), length);
    EXPECT_EQ (output->bitsPerSample, formatCase.outputBits);
    EXPECT_EQ (output->isFloat, formatCase.outputFloat);
    // The input peaks at 0.5, so this tells a real render from a silent file with the right shape.
    EXPECT_GT (output->samples.getMagnitude (0, 0, length), 0.1f);
}

INSTANTIATE_TEST_SUITE_P (
    Table, RenderFormats,
    ::testing::Values (FormatCase{"WAV_MonoGivesStereo", 1, 44100.0, 16, {}, 2, 24, false},
                       FormatCase{"WAV_MonoStaysMono", 1, 48000.0, 24, {"--mono", "--bits", "16"}, 1, 16, false},
                       FormatCase{"WAV_StereoMixedToMono", 2, 96000.0, 16, {"--mono"}, 1, 24, false},
                       FormatCase{"AIFF_Stereo", 2, 48000.0, 24, {"--bits", "32"}, 2, 32, true},
                       FormatCase{"FLAC_Stereo", 2, 44100.0, 16, {"--bits", "16"}, 2, 16, false},
                       FormatCase{"OGG_Stereo", 2, 48000.0, 16, {}, 2, 24, false}),
    [] (const ::testing::TestParamInfo<FormatCase>& info) { return std::string (info.param.name); });

TEST_F (RenderToolTest, FixedTailAddsItsLength)
{
    const auto run = render ({"--impulse", "0.25", "--tail", "0.5", "-o", path ("out.wav")});
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // 0.25 s of input and 0.5 s of tail make 0.75 s, which is 36000 samples at the default rate of
    // 48 kHz.
    EXPECT_EQ (readAudio (file ("out.wav"))->samples.getNumSamples(), 36000);
}

TEST_F (RenderToolTest, AutomaticTailEndsWhenTheEchoesFallBelowMinus90dB)
{
    // Here --tail has no number, which asks for the automatic tail. Float samples matter at this
    // level: -90 dB is a gain of about 0.0000316, hardly more than one step of a 16-bit file.
    ASSERT_EQ (render ({"--impulse", "0.1", "--tail", "--bits", "32", "-o", path ("auto.wav")}).exitCode, 0);
    ASSERT_EQ (render ({"--impulse", "0.1", "--tail", "20", "--bits", "32", "-o", path ("long.wav")}).exitCode, 0);

    const auto automatic = readAudio (file ("auto.wav"))->samples;
    const auto full = readAudio (file ("long.wav"))->samples;
    const auto end = automatic.getNumSamples();

    // Default settings ring for seconds, and the 20 s render is the same sound.
    ASSERT_GT (end, (int) kRate);
    ASSERT_LT (end, full.getNumSamples());

    for (int c = 0; c < 2; ++c)
    {
        // Equal maxima over the common stretch show, channel by channel, that the automatic render
        // is the start of the longer one.
        EXPECT_EQ (juce::FloatVectorOperations::findMaximum (automatic.getReadPointer (c), end),
                   juce::FloatVectorOperations::findMaximum (full.getReadPointer (c), end));
        // Nothing after the cut may reach the level, up to the end of the 20 s tail. So the
        // automatic tail did not stop during a quiet moment between two echoes.
        EXPECT_LT (full.getMagnitude (c, end, full.getNumSamples() - end), juce::Decibels::decibelsToGain (-90.0f));
    }

    // The last block written still holds an echo above the level.
    const auto lastBlock =
        juce::jmax (automatic.getMagnitude (0, end - 512, 512), automatic.getMagnitude (1, end - 512, 512));
    // With the check above, this holds the end from both sides: no echo is cut off, and no more
    // than a block of 512 samples goes by after the last one.
    EXPECT_GE (lastBlock, juce::Decibels::decibelsToGain (-90.0f));
}

TEST_F (RenderToolTest, EndlessEchoesStopAtThePlugInsTail)
{
    // Feedback 100 % without damping never fades; 8 kHz keeps the five minutes small.
    for (const auto& bundle : {vst3Bundle, lv2Bundle})
    {
        const auto run = render ({"--impulse", "0.5", "--rate", "8000", "--bits", "16", "--set", "Feedback=100",
                                  "--tail", "-o", path ("endless.wav")},
                                 bundle);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // Half a second of input plus the 300 s limit: 300.5 * 8000 = 2404000 samples.
        EXPECT_EQ (readAudio (file ("endless.wav"))->samples.getNumSamples(), (int) (300.5 * 8000))
            << bundle.getFileName();
        EXPECT_TRUE (run.output.contains ("rivulen-render: warning: the echoes had not faded below -90 dBFS after "
                                          "300 s, the longest tail of the plug-in: the render stops there"))
            << run.output;
    }
}

TEST_F (RenderToolTest, TheTailIsAutomaticUnlessCut)
{
    struct TailCase
    {
        juce::StringArray options;
        bool untilSilent;
    };

    const int input = 4800;
    // Holds the length of the first automatic render. The others must match it; the first is
    // compared with itself, through value_or, and so passes.
    std::optional<int> automaticLength;

    for (const auto& tailCase : {TailCase{{}, true}, TailCase{{"--tail"}, true}, TailCase{{"--no-tail"}, false},
                                 TailCase{{"--tail", "0"}, false}, TailCase{{"--tail=0"}, false}})
    {
        // The case's options come first, so a bare --tail is followed by --impulse and not by a
        // number. The renderer must not take the next option for the tail's length.
        auto options = tailCase.options;
        options.addArray ({"--impulse", "0.1", "--bits", "32", "-o", path ("out.wav")});
        const auto run = render (options);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_FALSE (run.output.contains ("warning")) << run.output;

        const auto length = readAudio (file ("out.wav"))->samples.getNumSamples();
        const auto name = tailCase.options.joinIntoString (" ");

        if (!tailCase.untilSilent)
        {
            // A tail of zero, in either spelling, must mean the same as --no-tail: 0.1 s at 48 kHz
            // is 4800 samples and nothing more.
            EXPECT_EQ (length, input) << name;
            continue;
        }

        // The default echoes ring for seconds after the tenth of a second of input.
        EXPECT_GT (length, 10 * input) << name;
        EXPECT_EQ (length, automaticLength.value_or (length)) << name;
        automaticLength = length;
    }
}

TEST_F (RenderToolTest, ClippingIsReportedAndNeverFails)
{
    struct ClipCase
    {
        const char* bits;
        bool loud;
        bool reported;
    };

    // Loud settings must be reported in both integer formats but not in float, which can hold
    // values above 1.0. The last row shows that the default settings do not clip this phrase, so
    // the warning is not simply always there.
    for (const auto& clipCase : {ClipCase{"24", true, true}, ClipCase{"16", true, true}, ClipCase{"32", true, false},
                                 ClipCase{"24", false, false}})
    {
        juce::StringArray options{"--phrase", "2", "--bits", clipCase.bits, "-o", path ("out.wav")};

        if (clipCase.loud)
            options.addArray ({"--set", "Return=100", "--set", "Feedback=95"});

        const auto run = render (options);
        const auto name = juce::String (clipCase.bits) + (clipCase.loud ? " bits, loud" : " bits");
        ASSERT_EQ (run.exitCode, 0) << name << ": " << run.output;
        ASSERT_TRUE (file ("out.wav").existsAsFile()) << name;

        // Empty when there is no warning at all; otherwise it starts with the number of clipped
        // samples, which is what the check of getLargeIntValue below reads.
        const auto report = run.output.fromFirstOccurrenceOf ("rivulen-render: warning: ", false, false);
        EXPECT_EQ (report.isNotEmpty(), clipCase.reported) << name << ": " << run.output;

        if (!clipCase.reported)
            continue;

        // "1476 samples clipped at 24-bit (peak +4.3 dBFS); --bits 32 keeps the peaks above full scale"
        EXPECT_GT (report.getLargeIntValue(), 0) << report;
        // The plus sign is part of the check: a clipped peak lies above full scale, so its level
        // in dBFS is positive.
        EXPECT_TRUE (report.contains (" samples clipped at " + juce::String (clipCase.bits) + "-bit (peak +"))
            << report;
        EXPECT_TRUE (report.contains (" dBFS); --bits 32 keeps the peaks above full scale")) << report;
    }

    // The float file keeps what the integer ones clip.
    ASSERT_EQ (render ({"--phrase", "2", "--bits", "32", "--set", "Return=100", "--set", "Feedback=95", "-o",
                        path ("float.wav")})
                   .exitCode,
               0);
    // The integer files cannot show how far the sound went past full scale. In the float file at
    // least one channel must exceed 1.0, which proves that the loud settings really do overshoot.
    const auto floating = readAudio (file ("float.wav"))->samples;
    EXPECT_GT (juce::jmax (floating.getMagnitude (0, 0, floating.getNumSamples()),
                           floating.getMagnitude (1, 0, floating.getNumSamples())),
               1.0f);
}

TEST_F (RenderToolTest, SynthesisedInputStreamsInFlatMemory)
{
    // An hour at 24 kHz: held whole, the impulse alone would take 345 MB.
    const auto run = render (
        {"--impulse", "3600", "--rate", "24000", "--no-tail", "--mono", "--bits", "16", "-o", path ("hour.wav")});
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // 86400000 mono samples of 2 bytes each, plus 104 bytes of everything else in the file, come
    // to 172800104.
    EXPECT_EQ (file ("hour.wav").getSize(), 3600 * 24000 * 2 + 104);

    rusage usage{};
    // On Linux ru_maxrss gives, in KB, the peak of the largest child waited for so far. The limit
    // of 120 MB therefore applies to programs that earlier tests ran in the same process too.
    ASSERT_EQ (getrusage (RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT (usage.ru_maxrss, 120 * 1024) << "peak memory of the render in KB";
}

//==============================================================================
// Plug-ins found beside ours never stand in for the bundle given.

TEST_F (RenderToolTest, AnInstalledCopyNeverStandsInForTheBundleGiven)
{
    // Broken installed copies: a render through the build's bundles shows
    // that neither the framework's LV2 search of ~/.lv2 nor anything else
    // reached them.
    for (const auto& binary : {machine->installedLv2().getChildFile ("libRivulen v2.so"),
                               machine->installedVst3().getChildFile ("Contents/x86_64-linux/Rivulen v2.so")})
        ASSERT_TRUE (binary.replaceWithText ("not a shared library"));

    // The build's bundles have to load although a damaged plug-in of the same name is installed.
    // The path in the output shows which bundle was used.
    for (const auto& bundle : {lv2Bundle, vst3Bundle})
    {
        const auto run = render ({"--impulse", "0.2", "--set", "Range=100", "-o", path ("out.wav")}, bundle);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("Rendered through " + bundle.getFullPathName())) << run.output;
    }

    // The other way round: when the damaged copy is the bundle given, the render has to fail and
    // name it. Falling back to the build's working bundle would give exit code 0 here.
    for (const auto& bundle : {machine->installedLv2(), machine->installedVst3()})
    {
        const auto run = render ({"--impulse", "0.2", "-o", path ("out.wav")}, bundle);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.startsWith ("rivulen-render: error: cannot load plug-in " + bundle.getFullPathName()))
            << run.output;
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trimEnd()).size(), 1) << run.output;
    }
}

TEST_F (RenderToolTest, TheInstalledBundleBesideAnotherMakersRendersItself)
{
    for (const auto& bundle : {machine->installedLv2(), machine->installedVst3()})
    {
        const auto list = render ({"--list"}, bundle);
        ASSERT_EQ (list.exitCode, 0) << list.output;
        // The first line of the list carries the path, so it shows that the installed bundle was
        // described and not the one in the build folder.
        EXPECT_TRUE (list.output.startsWith ("Rivulen v2 (" + bundle.getFullPathName() + ")")) << list.output;
        // The same for both formats: the LV2 build's units come from its ports.
        EXPECT_TRUE (list.output.contains ("Range      5 to 200 ms, default 60 ms\n")) << list.output;
        EXPECT_TRUE (list.output.contains ("Frequency  0.05 to 5 Hz, default 0.5 Hz\n")) << list.output;

        // Without feedback and deviation one echo remains beside the direct sound: Range 100 ms is
        // 4800 samples at 48 kHz, well inside the 14400 of the 0.3 s input.
        const auto run = render ({"--impulse", "0.3", "--no-tail", "--bits", "32", "--set", "Feedback=0", "--set",
                                  "Deviation=0", "--set", "Range=100", "-o", path ("out.wav")},
                                 bundle);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto echoes = echoesAbove (readAudio (file ("out.wav"))->samples, -90.0f);
        ASSERT_EQ (echoes.size(), 2u) << bundle.getFileName();
        EXPECT_NEAR (echoes[1].position, 4800, 2) << bundle.getFileName();
    }
}

//==============================================================================
// Files shorter than their headers say: what they hold is rendered.

struct TruncatedCase
{
    // Selects the branch in makeInput. A name that no branch there knows gets the RF64 file, so a
    // new case needs a branch of its own.
    const char* name;
    int framesHeld; // 0: some, but fewer than the 48000 written (a compressed file ends at a whole frame)
};

class TruncatedInputs
    : public RenderToolTest
    , public ::testing::WithParamInterface<TruncatedCase>
{
protected:
    // Writes the case's file and returns it.
    juce::File makeInput (const juce::String& name)
    {
        // Writes a whole second of tone first and shortens the file afterwards, so the header
        // still promises 48000 frames.
        if (name == "WavCutInHalf" || name == "AiffCutInHalf" || name == "FlacCutInHalf")
        {
            const auto extension = name.upToFirstOccurrenceOf ("Cut", false, false).toLowerCase();
            const auto input = file ("in." + extension);
            std::unique_ptr<juce::AudioFormat> format;

            if (extension == "wav")
                format = std::make_unique<juce::WavAudioFormat>();
            else if (extension == "aiff")
                format = std::make_unique<juce::AiffAudioFormat>();
            else
                format = std::make_unique<juce::FlacAudioFormat>();

            writeAudio (*format, input, tone (1, 48000, kRate), kRate, 16);
            juce::MemoryBlock bytes;
            input.loadFileAsData (bytes);
            // A 16-bit mono frame takes 2 bytes, so cutting 48000 bytes off the end leaves 24000
            // of the 48000 frames. In FLAC bytes do not map to frames; half the file is kept, and
            // the case just expects fewer frames than were written.
            bytes.setSize (extension == "flac" ? bytes.getSize() / 2 : bytes.getSize() - 48000);
            input.replaceWithData (bytes.getData(), bytes.getSize());
            return input;
        }

        // The 44 bytes of header are followed by 56 of data, which at 2 bytes a frame gives the 28
        // frames that the table expects.
        if (name == "WavClaimsFourGigabytes")
        {
            // 100 bytes in all.
            writeBytes (file ("in.wav"), wavHeader (1, 48000, 16, 2, 0xfffffff0u), 56);
            return file ("in.wav");
        }

        // RF64 claiming 2^40 frames, holding 1000.
        juce::MemoryOutputStream out;
        out.write ("RF64", 4);
        // All bits set in the 32-bit size tells a reader to take the real one from the ds64 chunk.
        // The data chunk below does the same.
        out.writeInt (-1);
        out.write ("WAVEds64", 8);
        // The size of the ds64 chunk: three 64-bit numbers and one 32-bit count, 3 * 8 + 4 = 28.
        out.writeInt (28);
        // In order the RIFF size, the data size and the number of frames. The last two agree with
        // each other: 2^40 frames of 2 bytes are 2^41 bytes. Just the length of the file
        // contradicts them.
        out.writeInt64 ((juce::int64) 1 << 42);
        out.writeInt64 ((juce::int64) 1 << 41);
        out.writeInt64 ((juce::int64) 1 << 40);
        out.writeInt (0);
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (1);
        out.writeInt (48000);
        out.writeInt (96000);
        out.writeShort (2);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt (-1);
        // 2000 zero bytes are 1000 frames of 16-bit mono. A renderer that trusted the header and
        // set aside memory for 2^40 frames would fail before it got to them.
        writeBytes (file ("in.wav"), out.getMemoryBlock(), 2000);
        return file ("in.wav");
    }
};

TEST_P (TruncatedInputs, RenderWhatTheFileHoldsAndSaySo)
{
    const auto& truncatedCase = GetParam();
    const auto input = makeInput (truncatedCase.name);

    const auto run = render ({input.getFullPathName(), "--no-tail", "-o", path ("out.wav")});
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // A short input is a warning and not an error: the exit code stays 0, but the user must be
    // told that something is missing.
    EXPECT_TRUE (run.output.contains ("rivulen-render: warning: the input " + input.getFullPathName() +
                                      " is shorter than its header says: it holds "))
        << run.output;

    const auto output = readAudio (file ("out.wav"));
    ASSERT_TRUE (output.has_value());
    if (truncatedCase.framesHeld > 0)
    {
        EXPECT_EQ (output->samples.getNumSamples(), truncatedCase.framesHeld);
    }
    else
    {
        EXPECT_GT (output->samples.getNumSamples(), 0);
        EXPECT_LT (output->samples.getNumSamples(), 48000);
    }
}

INSTANTIATE_TEST_SUITE_P (Table, TruncatedInputs,
                          ::testing::Values (TruncatedCase{"WavCutInHalf", 24000},
                                             TruncatedCase{"AiffCutInHalf", 24000}, TruncatedCase{"FlacCutInHalf", 0},
                                             TruncatedCase{"WavClaimsFourGigabytes", 28},
                                             TruncatedCase{"Rf64ClaimsATerabyte", 1000}),
                          [] (const ::testing::TestParamInfo<TruncatedCase>& info)
                          { return std::string (info.param.name); });

// Both formats list the parameters alike: order, ranges, units and defaults.
TEST_F (RenderToolTest, ListsTheParametersWithTheirRangesAlikeForBothFormats)
{
    const auto run = render ({"--list"});
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("Range      5 to 200 ms, default 60 ms")) << run.output;
    EXPECT_TRUE (run.output.contains ("Damping    -100 to 100 %, default 0 %")) << run.output;
    EXPECT_TRUE (run.output.contains ("Frequency  0.05 to 5 Hz, default 0.5 Hz")) << run.output;
    EXPECT_TRUE (run.output.contains ("Return     0 to 100 %, default 25 %")) << run.output;
    // A bypass switch would be a host's concern and no setting of the sound; the list must not
    // offer it in any spelling of the letters.
    EXPECT_FALSE (run.output.containsIgnoreCase ("bypass")) << run.output;

    const auto lv2 = render ({"--list"}, lv2Bundle);
    ASSERT_EQ (lv2.exitCode, 0) << lv2.output;
    // The first line names the bundle's path and so differs between the two. From the first line
    // break on the texts must be identical.
    EXPECT_EQ (lv2.output.fromFirstOccurrenceOf ("\n", false, false),
               run.output.fromFirstOccurrenceOf ("\n", false, false));
}

//==============================================================================
// Echo times and levels of an impulse.

class RenderEchoes : public RenderToolTest
{
protected:
    // Renders 0.6 s, or 28800 samples, with nothing after them: an echo later than that does not
    // appear in the result. Float output keeps the levels free of integer rounding.
    juce::AudioBuffer<float> impulseResponse (juce::StringArray options)
    {
        options.addArray ({"--impulse", "0.6", "--no-tail", "--bits", "32", "-o", path ("echo.wav")});
        const auto run = render (options);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        const auto audio = readAudio (file ("echo.wav"));
        // A function that returns a value cannot use the ASSERT macros. A file that cannot be read
        // gives an empty buffer instead, in which no echoes are found, so the caller's check of
        // their number fails.
        return audio ? audio->samples : juce::AudioBuffer<float>();
    }

    std::vector<Echo> impulseEchoes (juce::StringArray options)
    {
        return echoesAbove (impulseResponse (options), -90.0f);
    }
};

TEST_F (RenderEchoes, NoFeedbackGivesOneEchoAtRange)
{
    for (auto range : {20, 120, 200})
    {
        const auto echoes =
            impulseEchoes ({"--set", "Feedback=0", "--set", "Deviation=0", "--set", "Range=" + juce::String (range)});

        // The direct sound and its one echo. This has to be an ASSERT, because the lines below
        // read both elements.
        ASSERT_EQ (echoes.size(), 2u) << "Range " << range;
        EXPECT_EQ (echoes[0].position, 0);
        // The engine's smoothing settles within a float step of its target, not on it.
        EXPECT_NEAR (echoes[0].level, 1.0f, 1.0e-4f);
        // One millisecond is 48 samples at 48 kHz, so the echoes are expected at 960, 5760 and
        // 9600, give or take 2.
        EXPECT_NEAR (echoes[1].position, range * 48, 2) << "Range " << range;
    }
}

TEST_F (RenderEchoes, EchoLevelFollowsReturnAndDryFollowsInput)
{
    const juce::StringArray bare{"--set", "Feedback=0", "--set", "Deviation=0", "--set", "Range=50"};
    // Works on a copy of the common options, so that the four renders differ in nothing but Input
    // and Return.
    auto withLevels = [&bare] (const juce::String& input, const juce::String& returnLevel)
    {
        auto options = bare;
        options.addArray ({"--set", "Input=" + input, "--set", "Return=" + returnLevel});
        return options;
    };

    const auto quarter = impulseEchoes (withLevels ("100", "25"));
    const auto half = impulseEchoes (withLevels ("100", "50"));
    const auto dryOnly = impulseEchoes (withLevels ("100", "0"));
    const auto wetOnly = impulseEchoes (withLevels ("0", "50"));

    ASSERT_EQ (quarter.size(), 2u);
    ASSERT_EQ (half.size(), 2u);
    // Doubling Return from 25 to 50 must double the echo. The ratio is compared rather than the
    // levels, so the test needs no knowledge of the engine's overall gain.
    EXPECT_NEAR (half[1].level / quarter[1].level, 2.0f, 1.0e-4f);
    EXPECT_EQ (half[1].position, quarter[1].position);

    ASSERT_EQ (dryOnly.size(), 1u);
    EXPECT_EQ (dryOnly[0].position, 0);

    // With Input at 0 the direct sound is gone, and the first entry of the list is the echo
    // itself.
    ASSERT_EQ (wetOnly.size(), 1u);
    EXPECT_EQ (wetOnly[0].position, half[1].position);
    // The echo must be as loud as with the direct sound present: Input sets the dry level and has
    // no effect on what goes into the echoes.
    EXPECT_FLOAT_EQ (wetOnly[0].level, half[1].level);
}

TEST_F (RenderEchoes, FeedbackRepeatsTheEchoEveryRangeWithItsGain)
{
    // With Input at 0 the list starts with the first echo. A Range of 15 ms puts the echoes 720
    // samples apart, so 32 of them end at 23040, inside the 28800 samples of the render.
    const auto response = impulseResponse (
        {"--set", "Feedback=50", "--set", "Deviation=0", "--set", "Range=15", "--set", "Stereo=0", "--set", "Input=0"});
    const auto echoes = echoesAbove (response, -90.0f);
    // The fifth root of one half, about 0.871: five echoes on, the level has halved. The last of
    // the 32 is then still at about 0.0136 of the first, far above the -90 dB that echoesAbove
    // needs.
    const auto gain = std::pow (0.5, 0.2); // Feedback 50 %: the gain from line to line

    // Fractional delays spread an echo over a few samples but keep its sum.
    auto echoSum = [&response] (int centre)
    {
        double sum = 0.0;
        // 49 samples round the expected place. The echoes are 720 apart, so the windows never
        // overlap and each sum belongs to one echo.
        for (int i = centre - 24; i <= centre + 24; ++i)
            sum += response.getSample (0, i);
        return sum;
    };

    ASSERT_GE (echoes.size(), 32u);

    for (int k = 0; k < 32; ++k)
    {
        // Echo 0 is expected at 720 and echo 31 at 23040. The distance is counted from the start
        // and not from the echo before, so a small error in the delay would add up and show.
        EXPECT_NEAR (echoes[(size_t) k].position, (k + 1) * 720, 1) << "echo " << k;

        // Compares each echo with the one before it, which the first does not have.
        if (k > 0)
            EXPECT_NEAR (echoSum ((k + 1) * 720) / echoSum (k * 720), gain, 2.0e-4) << "echo " << k;
    }
}

TEST_F (RenderEchoes, DefaultsGiveADecayingTrainOfEchoes)
{
    const auto echoes = impulseEchoes ({});

    ASSERT_GE (echoes.size(), 6u);
    EXPECT_EQ (echoes[0].position, 0);
    // Compared with the first echo at index 1; index 0 is the direct sound, which would make the
    // test too easy to pass.
    EXPECT_LT (echoes.back().level, echoes[1].level);

    // The first echo comes from the first line: at least Range stretched by
    // Deviation, which never shortens it below 5 ms.
    EXPECT_GT (echoes[1].position, (int) (0.005 * kRate));
}

TEST_F (RenderEchoes, PresetSetsTheParametersAndSetOverridesIt)
{
    ASSERT_TRUE (file ("bare.kp").replaceWithText (presetText ("Korvalis", "Rivulen v2", bareEchoParameters)));

    const auto fromPreset = impulseEchoes ({"--preset", path ("bare.kp")});
    ASSERT_EQ (fromPreset.size(), 2u);
    // The preset's Range of 100 ms at 48 samples each.
    EXPECT_NEAR (fromPreset[1].position, 4800, 2);

    // The value carries its unit here, which must be accepted when it is the parameter's own.
    // There is still exactly one echo afterwards, so the preset's Feedback and Deviation of 0 stay
    // in force while Range alone changes.
    const auto overridden = impulseEchoes ({"--preset", path ("bare.kp"), "--set", "Range=50 ms"});
    ASSERT_EQ (overridden.size(), 2u);
    EXPECT_NEAR (overridden[1].position, 2400, 2);
}

TEST_F (RenderEchoes, PlotIsAPngWithTheEchoes)
{
    // Range is not set, so the echo comes at its default of 60 ms. The pixel position below
    // depends on that and on the 0.5 s length, which is the width of the time axis.
    const auto run = render ({"--impulse", "0.5", "--no-tail", "--set", "Feedback=0", "--set", "Deviation=0", "-o",
                              path ("p.wav"), "--plot", path ("p.png")});
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains (path ("p.png"))) << run.output;

    const auto image = juce::ImageFileFormat::loadFrom (file ("p.png"));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1200);
    EXPECT_EQ (image.getHeight(), 760);

    // The echo marker at 60 ms of 500 ms in the level chart is drawn in its own colour.
    int markerPixels = 0;
    // The chart's time axis starts at pixel 70 and is 1110 wide, so 60 of 500 ms lie at 70 + 133 =
    // 203. These numbers follow the layout drawn by the renderer and have to change with it.
    const auto x = 70 + (int) (60.0 / 500.0 * 1110.0);

    // Covers the rows of the level chart and 4 pixels to either side, which allows for the
    // marker's width and for rounding. Strong red with little green picks out the marker's colour.
    for (int y = 380; y < 710; ++y)
        for (int dx = -4; dx <= 4; ++dx)
            if (image.getPixelAt (x + dx, y).getRed() > 200 && image.getPixelAt (x + dx, y).getGreen() < 120)
                ++markerPixels;

    // More than a few stray pixels are needed, so that an antialiased edge or a bit of text is not
    // taken for the marker.
    EXPECT_GT (markerPixels, 10);
}

//==============================================================================
// Presets by name, from the User folder, then the Factory folder.

class PresetNames : public RenderEchoes
{
protected:
    void SetUp() override
    {
        // The base class must run first: it creates the machine and the folder that all the lines
        // below write into.
        RenderEchoes::SetUp();
        ASSERT_TRUE (machine->userPresets().createDirectory());
        ASSERT_TRUE (machine->factoryPresets().createDirectory());
        // Each preset gets a Range of its own, so the place of the echo tells which file was used.
        // Slap exists in both folders, with 150 and 50, to show which one wins.
        writePreset (machine->factoryPresets().getChildFile ("Slap.kp"), 150);
        writePreset (machine->factoryPresets().getChildFile ("Telephone.kp"), 80);
        writePreset (machine->userPresets().getChildFile ("Slap.kp"), 50);
        writePreset (machine->userPresets().getChildFile ("My Take.kp"), 120);
        writePreset (file ("Local.kp"), 30);
    }

    static void writePreset (const juce::File& preset, int range)
    {
        // The replacement finds the attribute by its exact text. If bareEchoParameters were
        // spelled differently nothing would be replaced, each preset would keep 100 ms, and the
        // echoes would be in the wrong place.
        ASSERT_TRUE (preset.replaceWithText (
            presetText ("Korvalis", "Rivulen v2",
                        bareEchoParameters.replace ("\"Range\" value=\"100.0\"",
                                                    "\"Range\" value=\"" + juce::String (range) + ".0\""))));
    }
};

TEST_F (PresetNames, ResolveInTheUserFolderThenTheFactoryFolder)
{
    struct NameCase
    {
        const char* argument;
        int range;
    };

    const auto previousFolder = juce::File::getCurrentWorkingDirectory();
    // The current folder is the last place where a name is looked for, and the renderer inherits
    // it from this process. Local.kp can be found in no other way.
    folder.setAsCurrentWorkingDirectory();

    for (const auto& nameCase :
         {NameCase{"Telephone", 80}, NameCase{"Telephone.kp", 80}, NameCase{"Slap", 50}, NameCase{"Slap.kp", 50},
          NameCase{"My Take", 120}, NameCase{"Local", 30}, NameCase{"./Local.kp", 30}})
    {
        const auto echoes = impulseEchoes ({"--preset", nameCase.argument});
        ASSERT_EQ (echoes.size(), 2u) << nameCase.argument;
        // Slap, for example, must give 50 * 48 = 2400 samples; the Factory file of that name would
        // put the echo at 7200.
        EXPECT_NEAR (echoes[1].position, nameCase.range * 48, 2) << nameCase.argument;
    }

    previousFolder.setAsCurrentWorkingDirectory();
}

TEST_F (PresetNames, ListBothFolders)
{
    // Goes through runProgram and not render(), which would add a --plugin: the presets are to be
    // listed without one.
    const auto run = runProgram ({renderTool.getFullPathName(), "--list-presets"});
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The whole text is compared, so the order of the names, the missing suffixes and the remark
    // on the hidden Slap are all fixed here.
    EXPECT_EQ (run.output, "User presets (" + machine->userPresets().getFullPathName() +
                               "):\n  My Take\n  Slap\nFactory presets (" +
                               machine->factoryPresets().getFullPathName() +
                               "):\n  Slap  (shadowed: --preset Slap uses the User preset)\n  Telephone\n");

    // A missing folder is the normal state before the user saves a first preset, so the list has
    // to say so and not fail.
    ASSERT_TRUE (machine->userPresets().deleteRecursively());
    const auto withoutUser = runProgram ({renderTool.getFullPathName(), "--list-presets"});
    EXPECT_TRUE (withoutUser.output.startsWith ("User presets (" + machine->userPresets().getFullPathName() +
                                                "):\n  none: the folder does not exist\n"))
        << withoutUser.output;
}

//==============================================================================
// The LV2 bundle.

// The parameters are the control ports after the client's own nine, in host
// order; no parameter is a patch property as well, which hosts would list twice.
TEST_F (RenderToolTest, Lv2DescriptionListsTheTenParametersAsControlPorts)
{
    const auto dsp = lv2Bundle.getChildFile ("dsp.ttl").loadFileAsString();
    const juce::StringArray expected{"Range",     "Deviation", "Feedback", "Damping", "Stereo",
                                     "Frequency", "Depth",     "Input",    "Send",    "Return"};
    juce::StringArray found;

    // The description is cut at each opening bracket, so a piece holds the text of one port. The
    // empty last argument turns off the handling of quotes, which would otherwise keep a quoted
    // bracket from splitting.
    for (const auto& port :
         juce::StringArray::fromTokens (dsp.fromFirstOccurrenceOf ("lv2:port [", false, false), "[", ""))
        if (port.contains ("lv2:ControlPort") && port.contains ("lv2:InputPort") && !port.contains ("lv2:designation"))
        {
            const auto index = port.fromFirstOccurrenceOf ("lv2:index ", false, false).getIntValue();
            // Checked before the name is added: the first parameter must have index 9, the second
            // 10, and the tenth 18. A gap or a port out of order shows here.
            EXPECT_EQ (index, 9 + found.size());
            found.add (
                port.fromFirstOccurrenceOf ("lv2:name \"", false, false).upToFirstOccurrenceOf ("\"", false, false));
        }

    EXPECT_EQ (found, expected);
    EXPECT_FALSE (dsp.contains ("a lv2:Parameter")) << dsp;
    EXPECT_FALSE (dsp.contains ("patch:writable")) << dsp;
    EXPECT_TRUE (lv2Bundle.getChildFile ("manifest.ttl").loadFileAsString().contains ("<" + lv2Uri + ">"));
}

TEST_F (RenderToolTest, LilvToolsAcceptTheLv2Bundle)
{
    if (juce::String (RIVULEN_LV2LS).isEmpty() || juce::String (RIVULEN_LV2INFO).isEmpty())
        GTEST_SKIP() << "lilv-utils not installed";

    const auto machinePath = juce::SystemStats::getEnvironmentVariable ("LV2_PATH", {});
    // Points the tools at the build's own folder instead of the machine's, so the installed copy
    // and the other maker's plug-in are out of their sight. The old value is put back before the
    // checks, as the variable belongs to the whole process.
    setenv ("LV2_PATH", lv2Bundle.getParentDirectory().getFullPathName().toRawUTF8(), 1);
    const auto list = runProgram ({RIVULEN_LV2LS});
    const auto info = runProgram ({RIVULEN_LV2INFO, lv2Uri});
    setenv ("LV2_PATH", machinePath.toRawUTF8(), 1);

    EXPECT_EQ (list.exitCode, 0);
    // The tool prints one URI per line; equality means that ours is found and that the folder
    // holds no second plug-in.
    EXPECT_EQ (list.output.trim(), lv2Uri);
    EXPECT_EQ (info.exitCode, 0) << info.output;
    EXPECT_TRUE (info.output.contains (rivulen::test::expected::productName)) << info.output;
    EXPECT_TRUE (info.output.contains (rivulen::test::expected::manufacturer)) << info.output;
}

TEST_F (RenderToolTest, Lv2RenderEqualsVst3RenderBitForBit)
{
    writeAudio (*std::make_unique<juce::WavAudioFormat>(), file ("in.wav"), tone (2, 24000, kRate), kRate, 32);

    struct Input
    {
        juce::StringArray source;
        juce::String name;
    };

    for (const auto& input : {Input{{path ("in.wav")}, "stereo file"}, Input{{"--impulse", "0.5"}, "mono impulse"},
                              Input{{"--phrase", "1"}, "mono phrase"}})
    {
        auto options = input.source;
        // Range, Damping and Frequency are set away from their defaults, so a value that gets lost
        // on the way through one of the formats changes the sound. The fixed tail gives both
        // renders the same length whatever their levels are.
        options.addArray ({"--bits", "32", "--tail", "1", "--set", "Range=80", "--set", "Feedback=60", "--set",
                           "Depth=40", "--set", "Damping=-30", "--set", "Stereo=80", "--set", "Frequency=2"});

        auto vst3Options = options;
        vst3Options.addArray ({"-o", path ("vst3.wav")});
        auto lv2Options = options;
        lv2Options.addArray ({"-o", path ("lv2.wav")});

        const auto vst3Run = render (vst3Options, vst3Bundle);
        const auto lv2Run = render (lv2Options, lv2Bundle);
        ASSERT_EQ (vst3Run.exitCode, 0) << vst3Run.output;
        ASSERT_EQ (lv2Run.exitCode, 0) << lv2Run.output;

        const auto vst3 = readAudio (file ("vst3.wav"));
        const auto lv2 = readAudio (file ("lv2.wav"));
        // Must hold before the memory is compared, because the number of samples of the first
        // buffer is used for both.
        ASSERT_EQ (vst3->samples.getNumSamples(), lv2->samples.getNumSamples()) << input.name;
        ASSERT_EQ (vst3->samples.getNumChannels(), 2);
        ASSERT_EQ (lv2->samples.getNumChannels(), 2);

        // memcmp compares the bits themselves, so it is stricter than comparing floats: 0.0 and
        // -0.0 count as different.
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (vst3->samples.getReadPointer (c), lv2->samples.getReadPointer (c),
                                    sizeof (float) * (size_t) vst3->samples.getNumSamples()),
                       0)
                << input.name << ", channel " << c;

        // Two silent files would be equal as well; this makes sure that there was something to
        // compare.
        EXPECT_GT (vst3->samples.getMagnitude (0, vst3->samples.getNumSamples()), 0.01f);
    }
}

//==============================================================================
// The demo step of the main command, against a temporary home.

class DemoScript : public RenderToolTest
{
protected:
    // The script is given to bash, so it need not be marked as executable. The demo folder does
    // not exist yet when the script starts.
    ProgramRun runDemo() { return runProgram ({"bash", RIVULEN_DEMO_SCRIPT, RIVULEN_BUILD_DIR, path ("demo")}); }
};

class DemoScriptWithoutPlugIn : public DemoScript
{
protected:
    // The base class calls this during SetUp, before it builds the machine, so the bundles are
    // never installed rather than removed again.
    MusicianMachine::Options machineOptions() const override
    {
        MusicianMachine::Options options;
        options.installOurBundles = false;
        return options;
    }
};

TEST_F (DemoScript, RendersThroughTheInstalledBundle)
{
    const auto installed = machine->installedVst3();

    const auto run = runDemo();
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The build folder is passed to the script too, so the path in the output is what shows that
    // the installed bundle was preferred.
    EXPECT_TRUE (run.output.contains (installed.getFullPathName())) << run.output;
    EXPECT_TRUE (run.output.contains (path ("demo/rivulen-demo.wav"))) << run.output;
    EXPECT_TRUE (run.output.contains (path ("demo/rivulen-demo.png"))) << run.output;

    const auto audio = readAudio (file ("demo/rivulen-demo.wav"));
    ASSERT_TRUE (audio.has_value());
    EXPECT_EQ (audio->samples.getNumChannels(), 2);
    // More than 2.5 s, or 120000 samples; the exact length is left open because the end of the
    // echoes may depend on the settings of the demo.
    EXPECT_GT (audio->samples.getNumSamples(), (int) (2.5 * kRate));
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file ("demo/rivulen-demo.png")).isValid());
}

TEST_F (DemoScriptWithoutPlugIn, SaysSoWhenThePlugInIsNotInstalled)
{
    const auto run = runDemo();
    EXPECT_EQ (run.exitCode, 1);
    // A render through the bundle in the build folder would hide that the user has no plug-in, so
    // the script has to stop and leave no audio.
    EXPECT_TRUE (run.output.contains ("not installed")) << run.output;
    EXPECT_FALSE (file ("demo/rivulen-demo.wav").exists());
}
} // namespace
