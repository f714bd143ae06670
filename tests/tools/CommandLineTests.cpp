// The renderer's command line, read without starting the program.

#include "render/CommandLine.h"

#include <gtest/gtest.h>

namespace
{
using namespace korvalis::render;

// Argument lists go straight to parseOptions, without a program name in front, and come back
// either as Options or as a Failure. The refused command lines are a table run through one
// parameterised test, which looks at the exit code and the message. The accepted ones are checked
// field by field, and the last test compares the option table with the README and the usage text.
std::optional<Options> parse (const juce::StringArray& arguments, Failure& failure)
{
    return parseOptions (arguments, failure);
}

struct RefusedCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    juce::StringArray arguments;
    // A fragment that may stand anywhere in the failure text, matched with its case.
    const char* message;
};

// Empty because it only ties the test to its parameter type.
class RefusedCommandLines : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P (RefusedCommandLines, SayWhatIsWrongWithExitStatus2)
{
    Failure failure;
    EXPECT_FALSE (parse (GetParam().arguments, failure).has_value());
    EXPECT_EQ (failure.exitCode, 2);
    EXPECT_TRUE (failure.message.contains (GetParam().message)) << failure.message;
}

// Numeric limits are probed just outside the range: 11 for a quality of 0 to 10, and 301 and -1
// for a tail of 0 to 300. The function at the end names each test after its row, giving for
// example "Table/RefusedCommandLines.SayWhatIsWrongWithExitStatus2/FloatFlac".
INSTANTIATE_TEST_SUITE_P (
    Table, RefusedCommandLines,
    ::testing::Values (
        RefusedCase{"UnknownOption", {"a.wav", "--loud", "-o", "b.wav"}, "unknown option --loud (see --help)"},
        RefusedCase{"OutputWithoutName", {"a.wav", "-o"}, "--output needs a file name"},
        RefusedCase{"OutputFollowedByAnOption", {"a.wav", "-o", "--mono"}, "--output needs a file name"},
        RefusedCase{
            "UnknownExtension", {"a.wav", "-o", "b.mp3"}, "give it a name ending in .wav, .flac, .ogg or .aiff"},
        RefusedCase{"BitsForOgg", {"a.wav", "-o", "b.ogg", "--bits", "16"}, "Ogg Vorbis has no bit depth"},
        RefusedCase{"FloatFlac", {"a.wav", "-o", "b.flac", "--bits", "32"}, "FLAC is written at 16 or 24 bits"},
        RefusedCase{"QualityForWav", {"a.wav", "-o", "b.wav", "--quality", "5"}, "--quality is for Ogg Vorbis"},
        RefusedCase{"QualityPastTen", {"a.wav", "-o", "b.ogg", "--quality", "11"}, "from 0 to 10"},
        RefusedCase{
            "TwoInputsWithoutFolder", {"a.wav", "b.wav", "-o", "c.wav"}, "more than one input file given: b.wav"},
        RefusedCase{"FolderAndOutput", {"a.wav", "--output-dir", "d", "-o", "c.wav"}, "not both"},
        RefusedCase{"FolderForAnImpulse", {"--impulse", "1", "--output-dir", "d"}, "--output-dir is for input files"},
        RefusedCase{"FolderForStandardInput", {"-", "--output-dir", "d"}, "standard input has no name"},
        RefusedCase{
            "FormatWithoutFolder", {"a.wav", "--format", "flac", "-o", "b.wav"}, "--format is for --output-dir"},
        RefusedCase{"UnknownFormat", {"a.wav", "--format", "mp3", "--output-dir", "d"}, "--format must be wav"},
        RefusedCase{"ImpulseAndFile", {"a.wav", "--impulse", "1", "-o", "b.wav"}, "only one input"},
        RefusedCase{"TailPastTheLimit", {"a.wav", "--tail", "301", "-o", "b.wav"}, "between 0 and 300"},
        RefusedCase{"NegativeTail", {"a.wav", "--tail", "-1", "-o", "b.wav"}, "between 0 and 300"},
        RefusedCase{"SetWithoutEquals", {"a.wav", "--set", "Range", "-o", "b.wav"}, "NAME=VALUE"}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (CommandLine, TheTailIsAutomaticABareNumberIsALengthAndTheLastWordCounts)
{
    struct TailCase
    {
        juce::StringArray arguments;
        TailMode tail;
        // Stays 0 unless the mode is TailMode::seconds. With "--tail 4 --no-tail" the later word
        // must also clear the 4.
        double seconds;
    };

    for (const auto& tailCase :
         {TailCase{{}, TailMode::untilSilent, 0.0}, TailCase{{"--tail"}, TailMode::untilSilent, 0.0},
          TailCase{{"--tail", "2.5"}, TailMode::seconds, 2.5}, TailCase{{"--tail=0"}, TailMode::none, 0.0},
          TailCase{{"--no-tail"}, TailMode::none, 0.0}, TailCase{{"--no-tail", "--tail"}, TailMode::untilSilent, 0.0},
          TailCase{{"--tail", "4", "--no-tail"}, TailMode::none, 0.0}})
    {
        // A bare --tail before the input leaves the input an input.
        auto arguments = tailCase.arguments;
        // Appended last, so in the bare "--tail" case the next word is "in.wav". It is not a
        // number and must end up in inputs, which the last check of the loop confirms.
        arguments.addArray ({"in.wav", "-o", "out.wav"});
        Failure failure;
        const auto options = parse (arguments, failure);
        const auto name = arguments.joinIntoString (" ");
        ASSERT_TRUE (options.has_value()) << name << ": " << failure.message;
        EXPECT_EQ (options->tail, tailCase.tail) << name;
        EXPECT_EQ (options->tailSeconds, tailCase.seconds) << name;
        EXPECT_EQ (options->inputs, juce::StringArray ("in.wav")) << name;
    }
}

TEST (CommandLine, StandardStreamsSettingsInOrderAndTheFormatByExtension)
{
    Failure failure;
    // A lone "-" is accepted as the value of -o, although a word such as "--mono" is refused
    // there. In "--set=Feedback=70" the first equals sign ends the option and the second parts
    // name from value. Of the two --bits the later one, 32, counts.
    const auto options = parse (
        {"-", "-o", "-", "--set", "Range=120", "--set=Feedback=70", "-q", "--bits", "16", "--bits", "32"}, failure);
    ASSERT_TRUE (options.has_value()) << failure.message;
    EXPECT_TRUE (options->inputIsStandardInput());
    EXPECT_TRUE (options->outputToStandardOutput);
    // "-" has no extension to go by, and the format is then WAV.
    EXPECT_EQ (options->outputSpec.format, OutputFormat::wav);
    EXPECT_EQ (options->outputSpec.bitsPerSample, 32);
    EXPECT_TRUE (options->quiet);
    // Must stop the test on failure, since the lines below index both entries.
    ASSERT_EQ (options->settings.size(), 2);
    EXPECT_EQ (options->settings[0].name, "Range");
    EXPECT_EQ (options->settings[1].value, "70");

    // Covers an extension in upper case and the alternative spellings .oga and .aif.
    for (const auto& [name, format] :
         {std::pair ("x.FLAC", OutputFormat::flac), std::pair ("x.oga", OutputFormat::oggVorbis),
          std::pair ("x.aif", OutputFormat::aiff), std::pair ("x.wav", OutputFormat::wav)})
    {
        // "--phrase 1" takes the place of an input file, so the output name is all that varies.
        const auto byName = parse ({"--phrase", "1", "-o", name}, failure);
        ASSERT_TRUE (byName.has_value()) << name << ": " << failure.message;
        EXPECT_EQ (byName->outputSpec.format, format) << name;
    }

    // Two inputs are accepted here because a folder is given; the same without one is refused in
    // the table above.
    const auto batch = parse ({"a.wav", "sub/a.flac", "--output-dir", "out", "--format", "ogg"}, failure);
    ASSERT_TRUE (batch.has_value()) << failure.message;
    EXPECT_EQ (batch->inputs.size(), 2);
    // "sub/a.flac" becomes "a.ogg": the name drops its subfolder and takes the extension of the
    // chosen format.
    EXPECT_EQ (outputInFolder (*batch->outputFolder, batch->inputFile (1), batch->outputSpec.format).getFileName(),
               "a.ogg");
}

// The README's option table is the one the usage text is made from.
TEST (CommandLine, TheReadmeShowsTheOptionTable)
{
    // RIVULEN_README is a macro that has to be defined for this file as the README's path. If the
    // file cannot be read the text is empty, indexOf gives -1 and the assertion below ends the
    // test.
    const auto readme = juce::File (RIVULEN_README).loadFileAsString();
    const auto start = readme.indexOf ("| Option | Meaning |");
    ASSERT_GE (start, 0);
    // The table runs to the first blank line. Taking one character past that position keeps the
    // newline of the last row, so optionTableMarkdown() has to end in exactly one newline.
    const auto end = readme.indexOf (start, "\n\n");
    EXPECT_EQ (readme.substring (start, end + 1), optionTableMarkdown()) << "replace the README's table with:\n"
                                                                         << optionTableMarkdown();

    // Only the first 20 characters of each help text are looked for, so a line break later in the
    // text does not matter, but one within them fails the check.
    for (const auto& row : optionTable())
        EXPECT_TRUE (usage().contains (juce::String (row.help).substring (0, 20))) << row.help;
}
} // namespace
