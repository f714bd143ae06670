/*
 * Turns one static table of option rows into two texts: the usage text for a terminal and a
 * Markdown table. Both generators walk the same rows in table order, so a row added or moved
 * changes both outputs. For the terminal, each option is padded to a fixed column and its help is
 * wrapped beside it; for Markdown, the help stays on one line and bars in the option cell are
 * escaped.
 */
#include "render/CommandLine.h"

namespace korvalis::render
{
namespace
{
    constexpr int kHelpColumn = 24;
    constexpr int kLineWidth = 100;

    // Fills lines greedily, word by word, and indents continuation lines to kHelpColumn.
    // firstColumn is the width already used on the first line. With 24 columns taken and 70
    // characters in the line, a word of 5 still fits (24 + 70 + 1 + 5 = 100) and one of 6 moves to
    // the next line.
    juce::String wrapped (const juce::String& text, int firstColumn)
    {
        juce::String result;
        juce::String line;
        auto column = firstColumn;

        for (const auto& word : juce::StringArray::fromTokens (text, " ", ""))
        {
            // An empty line takes its first word whatever the length, so an overlong word runs
            // past the limit instead of leaving a blank line before it.
            if (line.isNotEmpty() && column + line.length() + 1 + word.length() > kLineWidth)
            {
                result << line << "\n" << juce::String::repeatedString (" ", kHelpColumn);
                line = {};
                column = kHelpColumn;
            }

            line << (line.isEmpty() ? "" : " ") << word;
        }

        // The loop writes a line out only when the next word overflows it, so the last line is
        // still pending here.
        return result + line;
    }

    // Names with a short form are shown with both: "-o, --output PATH".
    juce::String shownInUsage (const OptionRow& row)
    {
        const auto names = juce::StringArray::fromTokens (row.names, ",", "");
        const juce::String shown (row.shown);

        if (names.size() < 2)
            return shown;

        // The space is kept with the value: "-o PATH" gives " PATH" and so "-o, --output PATH".
        // With no space the value is empty, and "-q" becomes "-q, --quiet".
        const auto value = shown.fromFirstOccurrenceOf (" ", true, false);
        return names.joinIntoString (", ") + value;
    }
} // namespace

const std::vector<OptionRow>& optionTable()
{
    // The help texts are the README's too: written for both.
    using Kind = OptionRow::Kind;

    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A shownOnly row has to stay directly below the option it rewrites.
    static const std::vector<OptionRow> rows{
        {Kind::inputs, "INPUT", "INPUT",
         "audio files to process: WAV, AIFF, FLAC or Ogg Vorbis, mono or stereo; - reads one from standard input"},
        {Kind::value, "--impulse", "--impulse SECONDS",
         "process a synthesised impulse (0 dBFS, first sample) of this length instead"},
        {Kind::value, "--phrase", "--phrase SECONDS", "process a synthesised plucked phrase of this length instead"},
        {Kind::value, "--rate", "--rate HZ", "sample rate of the synthesised input (default 48000)"},
        {Kind::value, "-o,--output", "-o PATH",
         "output file, at the input's sample rate; its extension sets the format: .wav, .flac, .ogg (Ogg Vorbis) or "
         ".aiff; - writes a WAV to standard output"},
        {Kind::value, "--output-dir", "--output-dir DIR",
         "render every INPUT into DIR under its own name; a file that fails does not stop the others, and the exit "
         "status then names it"},
        {Kind::value, "--format", "--format wav|flac|ogg|aiff",
         "the format of the files written into --output-dir (default wav)"},
        {Kind::value, "--bits", "--bits 16|24|32",
         "WAV: 16 or 24-bit integer, or 32-bit float; FLAC and AIFF: 16 or 24-bit (default 24)"},
        {Kind::value, "--quality", "--quality 0-10", "Ogg Vorbis quality, from 0 (smallest) to 10 (best) (default 6)"},
        {Kind::flag, "--mono", "--mono",
         "mono output (a stereo input is mixed to mono first); otherwise the output is stereo"},
        {Kind::value, "--preset", "--preset NAME|PATH",
         "load a preset: a name (in any case, with or without .kp) from the User presets, else the Factory presets, "
         "else the current folder; a value with a / in it is a file's path"},
        {Kind::repeated, "--set", "--set NAME=VALUE",
         "set a parameter in its own unit (Range=120, Damping=-25, Frequency=1.5 Hz); after --preset; repeatable"},
        {Kind::value, "--tail", "--tail",
         "the default: keep rendering after the input until the echoes fall below -90 dBFS, at most the plug-in's "
         "300 s tail"},
        {Kind::shownOnly, "", "--tail SECONDS", "render this many seconds after the input"},
        {Kind::flag, "--no-tail", "--no-tail", "stop at the end of the input (as --tail 0)"},
        {Kind::value, "--plot", "--plot PATH.png",
         "draw the waveform and the peak level in dBFS with the echoes marked"},
        {Kind::value, "--plugin", "--plugin BUNDLE",
         "the .vst3 or .lv2 bundle to use (default ~/.vst3/Rivulen v2.vst3, else the build tree's)"},
        {Kind::value, "--block", "--block SAMPLES", "processing block size (default 512)"},
        {Kind::flag, "--list", "--list", "list the plug-in's parameters with their ranges and defaults"},
        {Kind::flag, "--list-presets", "--list-presets", "list the User and Factory presets by name"},
        {Kind::flag, "-q,--quiet", "-q", "print nothing but errors"},
        {Kind::flag, "--version", "--version", "print the product, maker and version"},
        {Kind::flag, "-h,--help", "-h", "show this text"},
    };
    return rows;
}

juce::String usage()
{
    juce::String text = "Usage: rivulen-render [options] INPUT -o OUTPUT\n"
                        "       rivulen-render [options] INPUT... --output-dir DIR\n"
                        "       rivulen-render [options] --impulse SECONDS -o OUTPUT\n"
                        "       rivulen-render [options] --phrase SECONDS -o OUTPUT\n"
                        "       rivulen-render --list [--plugin BUNDLE]\n"
                        "       rivulen-render --list-presets\n"
                        "\n"
                        "Renders audio files through Rivulen v2, hosted as a DAW hosts it.\n"
                        "\n";

    for (const auto& row : optionTable())
    {
        const auto shown = "  " + shownInUsage (row);
        // The length includes the indent of two. Up to 22 characters are padded to 24, which
        // leaves at least two spaces before the help; the --format row has 28, so its help starts
        // on the next line. Either way the text ends at kHelpColumn, where wrapped() is told to
        // start.
        const auto padded = shown.length() + 1 < kHelpColumn
                                ? shown.paddedRight (' ', kHelpColumn)
                                : shown + "\n" + juce::String::repeatedString (" ", kHelpColumn);
        text << padded << wrapped (row.help, kHelpColumn) << "\n";
    }

    return text;
}

juce::String optionTableMarkdown()
{
    juce::String text = "| Option | Meaning |\n|---|---|\n";

    for (const auto& row : optionTable())
    {
        const auto names = juce::StringArray::fromTokens (row.names, ",", "");
        const juce::String shown (row.shown);
        auto cell = "`" + shown + "`";

        // The shown form has to use the first name, because only the second is added here:
        // "-o,--output" with "-o PATH" gives "-o PATH" and "--output PATH" as separate code spans.
        if (names.size() > 1)
            cell = "`" + shown + "`, `" + names[1] + shown.fromFirstOccurrenceOf (" ", true, false) + "`";

        // A bare bar would end the table cell even inside a code span, so each bar in "16|24|32"
        // gets a backslash. The help is not escaped and must contain no bars.
        text << "| " << cell.replace ("|", "\\|") << " | " << row.help << " |\n";
    }

    return text;
}
} // namespace korvalis::render
