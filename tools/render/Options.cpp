/*
 * Turns the command line into an Options value, or fills in a Failure and returns nothing.
 * parseOptions goes through the arguments once from left to right, with each option drawing its
 * value through takeValue or takeNumber, which may move the loop on by one argument. Rules that
 * involve several options wait until the loop is over, so the order in which options are typed
 * does not matter to them. Requests for help or lists return before those rules apply.
 */
#include "render/Options.h"

namespace korvalis::render
{
namespace
{
    constexpr int kUsageError = 2;

    // Checks characters, not grammar: at least one digit and nothing but digits, signs, points and
    // exponent letters. This turns away text such as "abc" or "5s", which getDoubleValue would
    // quietly read as 0 and 5.
    bool isNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();
        return trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789.+-eE") && trimmed.containsAnyOf ("0123456789");
    }

    // getChildFile returns an absolute path unchanged, so only relative arguments are resolved
    // against the working directory. A juce::File should not be built straight from a relative
    // path.
    juce::File fileFromArgument (const juce::String& argument)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (argument);
    }
} // namespace

// The limits and defaults quoted here are plain text, not tied to the values that parseOptions
// enforces. A change to one needs a change to the other: the 300 s tail, for instance, is
// kMaxTailSeconds in the parser.
juce::String usage()
{
    return "Usage: rivulen-render [options] INPUT -o OUTPUT.wav\n"
           "       rivulen-render [options] --impulse SECONDS -o OUTPUT.wav\n"
           "       rivulen-render [options] --phrase SECONDS -o OUTPUT.wav\n"
           "       rivulen-render --list [--plugin BUNDLE]\n"
           "       rivulen-render --list-presets\n"
           "\n"
           "Renders an audio file through Rivulen v2, hosted as a DAW hosts it.\n"
           "\n"
           "  INPUT                 audio file to process (WAV, AIFF, FLAC, Ogg Vorbis)\n"
           "  --impulse SECONDS     process a synthesised impulse (0 dBFS, first sample) of this length\n"
           "  --phrase SECONDS      process a synthesised plucked phrase of this length\n"
           "  --rate HZ             sample rate of the synthesised input (default 48000)\n"
           "  -o, --output PATH     WAV file to write, with the input's sample rate\n"
           "  --bits 16|24|32       16 or 24-bit integer, or 32-bit float samples (default 24)\n"
           "  --mono                mono output (a stereo input is mixed to mono first);\n"
           "                        otherwise a mono input gives a stereo output\n"
           "  --preset NAME|PATH    load the parameters from a Rivulen v2 preset: a name (with or\n"
           "                        without .kp) is looked for in the User, then the Factory presets\n"
           "  --set NAME=VALUE      set a parameter in its own unit, e.g. --set Range=120 --set Feedback=70\n"
           "                        (applied after --preset; may be repeated)\n"
           "  --tail                keep rendering after the input until the echoes fall below -90 dBFS,\n"
           "                        at most 300 s (the default)\n"
           "  --tail SECONDS        render this many seconds of echoes after the input\n"
           "  --no-tail, --tail 0   stop at the end of the input\n"
           "  --plot PATH.png       draw the output waveform and its echo levels\n"
           "  --plugin BUNDLE       the .vst3 or .lv2 bundle to use (default: the installed\n"
           "                        ~/.vst3/Rivulen v2.vst3, else the one in the build tree)\n"
           "  --block SAMPLES       processing block size (default 512)\n"
           "  --list                list the plug-in's parameters with their ranges and defaults\n"
           "  --list-presets        list the User and Factory presets by name\n"
           "  -h, --help            show this text\n";
}

// The arguments must not include the program's own name, which would be taken for the input file.
// Parsing stops at the first error.
std::optional<Options> parseOptions (const juce::StringArray& arguments, Failure& failure)
{
    Options options;
    // haveInput gives a second file its own message, while sources counts files and synthesised
    // inputs together, so that a file combined with --impulse is caught after the loop.
    bool haveInput = false;
    bool rateGiven = false;
    int sources = 0;

    // Fills in failure and yields the empty optional in one expression, so a failed check is a
    // single return. Nothing else writes to failure, which stays untouched on success.
    auto fail = [&failure] (const juce::String& message) -> std::optional<Options>
    {
        failure = {message, kUsageError};
        return std::nullopt;
    };

    for (int i = 0; i < arguments.size(); ++i)
    {
        auto argument = arguments[i];
        juce::String inlineValue;
        bool hasInlineValue = false;

        // Splits at the first equals sign only, so --set=Range=120 becomes --set with the value
        // Range=120. Short options are not split: -o=a.wav ends up as an unknown option.
        if (argument.startsWith ("--") && argument.contains ("="))
        {
            inlineValue = argument.fromFirstOccurrenceOf ("=", false, false);
            argument = argument.upToFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }

        // Without an inline value this consumes the next argument by advancing the loop's own
        // index, so it must be called just once per option. The argument is taken whatever it
        // looks like, even if it starts with a dash.
        auto takeValue = [&] (juce::String& value) -> bool
        {
            if (hasInlineValue)
            {
                value = inlineValue;
                return true;
            }

            if (i + 1 >= arguments.size())
                return false;

            value = arguments[++i];
            return true;
        };

        // The number is stored before its range is checked, so it may be out of range when this
        // returns false. That does no harm as long as the caller gives up the parse, as the
        // callers below do.
        auto takeNumber = [&] (double& number, double minimum, double maximum) -> bool
        {
            juce::String value;

            if (!takeValue (value) || !isNumber (value))
                return false;

            number = value.getDoubleValue();
            return number >= minimum && number <= maximum;
        };

        juce::String value;

        if (argument == "-h" || argument == "--help")
        {
            // Only sets a flag and lets the loop go on, so a mistake later on the line is still
            // reported instead of the help.
            options.help = true;
        }
        else if (argument == "--list")
        {
            options.listParameters = true;
        }
        else if (argument == "--list-presets")
        {
            options.listPresets = true;
        }
        else if (argument == "-o" || argument == "--output")
        {
            if (!takeValue (value) || value.isEmpty())
                return fail ("--output needs a file name");
            options.output = fileFromArgument (value);
        }
        else if (argument == "--impulse" || argument == "--phrase")
        {
            if (!takeNumber (options.synthSeconds, 0.001, 3600.0))
                return fail (argument + " needs a length in seconds between 0.001 and 3600");
            options.source = argument == "--impulse" ? SourceKind::impulse : SourceKind::phrase;
            // Repeats count as well: --impulse 1 --impulse 2 makes two sources and is refused
            // after the loop.
            ++sources;
        }
        else if (argument == "--rate")
        {
            if (!takeNumber (options.synthSampleRate, 8000.0, 384000.0))
                return fail ("--rate needs a sample rate between 8000 and 384000 Hz");
            rateGiven = true;
        }
        else if (argument == "--bits")
        {
            // Compared as text, so spellings such as 024 or 24.0 are refused and getIntValue sees
            // only one of the three allowed values.
            if (!takeValue (value) || !(value == "16" || value == "24" || value == "32"))
                return fail ("--bits must be 16, 24 or 32");
            options.bitsPerSample = value.getIntValue();
        }
        else if (argument == "--mono")
        {
            options.mono = true;
        }
        else if (argument == "--preset")
        {
            if (!takeValue (value) || value.isEmpty())
                return fail ("--preset needs a preset name or file");
            options.preset = value;
        }
        else if (argument == "--set")
        {
            if (!takeValue (value) || !value.contains ("="))
                return fail ("--set needs NAME=VALUE, e.g. --set Range=120");
            // Kept as text in the order given; parameter names and values are not checked here.
            // The split is at the first equals sign and trims both sides, so "Range = 120" gives
            // Range and 120.
            options.settings.add ({value.upToFirstOccurrenceOf ("=", false, false).trim(),
                                   value.fromFirstOccurrenceOf ("=", false, false).trim()});
        }
        else if (argument == "--tail")
        {
            // A bare --tail renders until the echoes have gone; a number after it is a length.
            if (hasInlineValue || (i + 1 < arguments.size() && isNumber (arguments[i + 1])))
            {
                // The condition above only peeks at the next argument; takeNumber is what consumes
                // it. Thus --tail 5 song.wav uses up the 5, while --tail song.wav leaves the file
                // name for the next turn of the loop. An inline value always comes here, so
                // --tail=abc is an error, not a bare --tail.
                if (!takeNumber (options.tailSeconds, 0.0, kMaxTailSeconds))
                    return fail ("--tail SECONDS must be between 0 and 300");
                // A length of zero becomes TailMode::none, so TailMode::seconds is set only with a
                // positive length.
                options.tail = options.tailSeconds > 0.0 ? TailMode::seconds : TailMode::none;
            }
            else
            {
                options.tail = TailMode::untilSilent;
            }
        }
        else if (argument == "--no-tail")
        {
            // The tail options overwrite one another, so the last one on the line wins.
            options.tail = TailMode::none;
        }
        else if (argument == "--plot")
        {
            if (!takeValue (value) || value.isEmpty())
                return fail ("--plot needs a PNG file name");
            options.plot = fileFromArgument (value);
        }
        else if (argument == "--plugin")
        {
            if (!takeValue (value) || value.isEmpty())
                return fail ("--plugin needs a .vst3 or .lv2 bundle");
            options.plugin = fileFromArgument (value);
        }
        else if (argument == "--block")
        {
            double blockSize = 0.0;
            if (!takeNumber (blockSize, 1.0, 8192.0))
                return fail ("--block must be between 1 and 8192 samples");
            // The fraction is dropped, so 512.9 becomes 512. The minimum of 1 is tested first,
            // which keeps the result from reaching zero.
            options.blockSize = (int) blockSize;
        }
        else if (argument.startsWith ("-") && argument != "-")
        {
            // A lone dash does not come here: it falls through to the branch below and is taken as
            // a file name.
            return fail ("unknown option " + argument + " (see --help)");
        }
        else
        {
            // Reported at once, so the message can name the extra file.
            if (haveInput)
                return fail ("more than one input file given: " + argument);
            options.input = fileFromArgument (argument);
            haveInput = true;
            ++sources;
        }
    }

    // These requests need neither an input nor an output, so they skip the completeness checks
    // below. Several flags may be set together, and the caller decides between them.
    if (options.help || options.listParameters || options.listPresets)
        return options;

    if (sources == 0)
        return fail ("no input: give an audio file, --impulse SECONDS or --phrase SECONDS (see --help)");

    if (sources > 1)
        return fail ("give only one input: an audio file, --impulse or --phrase");

    // fileFromArgument gives a full path, so an empty File here means that --output was not given.
    if (options.output == juce::File())
        return fail ("no output file: give -o OUTPUT.wav");

    // hasFileExtension ignores case, so OUT.WAV passes too.
    if (!options.output.hasFileExtension ("wav"))
        return fail ("the output is a WAV file: give it a .wav name, not " + options.output.getFileName());

    // The plot is optional, so its name is checked only if one was given.
    if (options.plot && !options.plot->hasFileExtension ("png"))
        return fail ("the plot is a PNG image: give it a .png name, not " + options.plot->getFileName());

    // This has to wait until the loop is over, because --rate may be typed before or after the
    // input it applies to. rateGiven is needed since the stored rate alone does not show whether
    // the user typed it.
    if (rateGiven && options.source == SourceKind::file)
        return fail ("--rate is for --impulse and --phrase; a file keeps its own sample rate");

    return options;
}
} // namespace korvalis::render
