/*
 * Turns the command line into Options, or into a failure with the usage code. parseWithTable()
 * builds a CLI11 parser from optionTable() and returns raw texts by long option name; the read
 * steps then convert and range-check them one group at a time. checkCombination() and
 * readOutputFormat() come last, as they compare values from several groups, and are skipped when
 * only help, the version or a listing is wanted. Each step returns a Check, where a value means a
 * problem, and the first problem ends the work.
 */
#include "render/CommandLine.h"

#include <CLI/CLI.hpp>

#include <map>

namespace korvalis::render
{
namespace
{
    constexpr int kUsageError = 2;

    // The synthesised inputs' limits.
    constexpr double kShortestSynthSeconds = 0.001;
    // The message in readSources() spells out both limits as text, so change them together.
    constexpr double kLongestSynthSeconds = 3600.0;

    // Looks at which characters occur, not at their order: "1e3" and "-.5" pass, while "-", "auto"
    // and an empty text do not. getDoubleValue() gives 0 for text without a number, so without
    // this test such text would be read as zero.
    bool isNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();
        return trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789.+-eE") && trimmed.containsAnyOf ("0123456789");
    }

    // getChildFile() returns an absolute path as it is and resolves a relative one against the
    // working directory.
    juce::File fileFromArgument (const juce::String& argument)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (argument);
    }

    // "-o,--output" is known by its long name.
    juce::String longName (const char* names)
    {
        // The long name has to come last in a table row. A row with a single name gives that name.
        // The result is the key for every map in Parsed.
        return juce::StringArray::fromTokens (names, ",", "").strings.getLast();
    }

    // Stands for the missing length; readProcessing() compares with it. A user who types
    // --tail=auto gets the same result.
    constexpr const char* kUntilSilent = "auto";

    // A bare --tail renders until the echoes have gone; a number after it is a
    // length. The parser cannot tell the two apart, so a bare one is marked.
    std::vector<std::string> markBareTail (const juce::StringArray& arguments)
    {
        std::vector<std::string> marked;

        for (int i = 0; i < arguments.size(); ++i)
        {
            // "--tail 5" stays as two arguments, while "--tail in.wav" becomes "--tail=auto" and
            // "in.wav"; otherwise the parser would take the input file as the tail's length. A
            // --tail at the very end is bare too, and the size test keeps the look-ahead inside
            // the array.
            const auto bare = arguments[i] == "--tail" && !(i + 1 < arguments.size() && isNumber (arguments[i + 1]));
            marked.push_back (bare ? std::string ("--tail=") + kUntilSilent : arguments[i].toStdString());
        }

        return marked;
    }

    // What the parser found, option by option, before its values are checked.
    struct Parsed
    {
        std::map<juce::String, std::string> values; // last value of each option given, by long name
        // Holds only options that were given, which is what has() relies on.
        std::map<juce::String, size_t> counts;
        std::vector<std::string> inputs;
        std::vector<std::string> settings;
        std::vector<juce::String> order; // long names, in the order given

        bool has (const juce::String& name) const { return counts.count (name) > 0; }
        // Empty both for an option that was not given and for one given without a value, so
        // callers ask has() first.
        juce::String value (const juce::String& name) const
        {
            const auto found = values.find (name);
            return found == values.end() ? juce::String() : juce::String::fromUTF8 (found->second.c_str());
        }
    };

    std::optional<Parsed> parseWithTable (const juce::StringArray& arguments, Failure& failure)
    {
        CLI::App app;
        // Removes CLI11's built-in help option, so that --help can be declared as an ordinary row
        // of the table.
        app.set_help_flag();
        // Unknown options are collected instead of thrown, and reported below in this program's
        // own words.
        app.allow_extras (true);

        Parsed parsed;
        std::map<juce::String, CLI::Option*> declared;

        for (const auto& row : optionTable())
        {
            using Kind = OptionRow::Kind;
            const auto name = longName (row.names);

            // CLI11 keeps references into parsed and writes through them during the parse, so
            // parsed must stay in place until then; a std::map keeps references to its values
            // valid while more rows are added. Accepting no value at all lets "--output" without a
            // name reach readOutput(), whose message is more exact. A repeated option keeps all
            // its values, an ordinary one its last.
            if (row.kind == Kind::flag)
                declared[name] = app.add_flag (row.names);
            else if (row.kind == Kind::repeated)
                declared[name] = app.add_option (row.names, parsed.settings)
                                     ->expected (0, 1)
                                     ->multi_option_policy (CLI::MultiOptionPolicy::TakeAll);
            else if (row.kind == Kind::value)
                declared[name] = app.add_option (row.names, parsed.values[name])
                                     ->expected (0, 1)
                                     ->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);
        }

        // A name without dashes makes this positional: it gathers the arguments that belong to no
        // option.
        app.add_option ("inputs", parsed.inputs);

        const auto marked = markBareTail (arguments);
        std::vector<std::string> reversed (marked.rbegin(), marked.rend()); // CLI11 takes the arguments reversed

        try
        {
            app.parse (reversed);
        }
        catch (const CLI::ParseError& error)
        {
            failure = {juce::String (error.what()) + " (see --help)", kUsageError};
            return std::nullopt;
        }

        // Only the first unknown option is named.
        if (const auto extras = app.remaining(); !extras.empty())
        {
            failure = {"unknown option " + juce::String (extras.front()) + " (see --help)", kUsageError};
            return std::nullopt;
        }

        // Declaring the options created an empty text for every one that takes a single value.
        // Those not given are erased here, so that values and counts agree on what was on the
        // command line.
        for (const auto& [name, option] : declared)
            if (option->count() > 0)
                parsed.counts[name] = option->count();
            else
                parsed.values.erase (name);

        // Lists an option once for each time it occurred, so a later --tail can overrule an
        // earlier --no-tail. The positional inputs match no declared option and drop out.
        for (const auto* option : app.parse_order())
            for (const auto& [name, known] : declared)
                if (known == option)
                    parsed.order.push_back (name);

        return parsed;
    }

    using Check = std::optional<juce::String>; // a problem, or none

    // The limits are inclusive. The problem returned is the offending text, but callers only test
    // whether there is one and word their own message. A number out of range is still stored, so
    // number is meaningful only when no problem comes back.
    Check readNumber (const Parsed& parsed, const juce::String& name, double minimum, double maximum, double& number)
    {
        const auto text = parsed.value (name);

        // Even an empty text counts as a problem here, because the optional then holds a value.
        if (!isNumber (text))
            return text;

        number = text.getDoubleValue();
        return number >= minimum && number <= maximum ? Check() : Check (text);
    }

    // Adds up the inputs asked for, for checkCombination() to judge. "--impulse 1 --phrase 2"
    // gives 2, and so does "--impulse 1 in.wav".
    Check readSources (const Parsed& parsed, Options& options, int& sources)
    {
        for (const auto* name : {"--impulse", "--phrase"})
        {
            if (!parsed.has (name))
                continue;

            if (readNumber (parsed, name, kShortestSynthSeconds, kLongestSynthSeconds, options.synthSeconds))
                return juce::String (name) + " needs a length in seconds between 0.001 and 3600";

            options.source = juce::String (name) == "--impulse" ? SourceKind::impulse : SourceKind::phrase;
            // Counts occurrences, so a repeated --impulse is noticed although only its last length
            // is read.
            sources += (int) parsed.counts.at (name);
        }

        for (const auto& input : parsed.inputs)
            options.inputs.add (juce::String::fromUTF8 (input.c_str()));

        // Any number of files is one source; whether several are allowed depends on the output
        // folder.
        sources += juce::jmin (1, options.inputs.size());

        if (parsed.has ("--rate") && readNumber (parsed, "--rate", 8000.0, 384000.0, options.synthSampleRate))
            return juce::String ("--rate needs a sample rate between 8000 and 384000 Hz");

        return {};
    }

    Check readOutput (const Parsed& parsed, Options& options)
    {
        if (parsed.has ("--output"))
        {
            const auto value = parsed.value ("--output");

            if (value.isEmpty())
                return juce::String ("--output needs a file name");

            // A single dash means standard output, and no output file is set then.
            options.outputToStandardOutput = value == "-";
            if (!options.outputToStandardOutput)
                options.output = fileFromArgument (value);
        }

        if (parsed.has ("--output-dir"))
        {
            if (parsed.value ("--output-dir").isEmpty())
                return juce::String ("--output-dir needs a folder");
            options.outputFolder = fileFromArgument (parsed.value ("--output-dir"));
        }

        if (parsed.has ("--bits"))
        {
            const auto value = parsed.value ("--bits");
            // Compared as text, so "24.0" is refused. Whether the format takes this depth is
            // settled in readOutputFormat(), once the format is known.
            if (!(value == "16" || value == "24" || value == "32"))
                return juce::String ("--bits must be 16, 24 or 32");
            options.outputSpec.bitsPerSample = value.getIntValue();
        }

        if (parsed.has ("--quality"))
        {
            const auto value = parsed.value ("--quality");
            // Allowing digits alone shuts out signs and fractions: "-1" and "5.5" are both
            // refused.
            if (!value.containsOnly ("0123456789") || value.isEmpty() || value.getIntValue() > 10)
                return juce::String ("--quality must be a whole number from 0 to 10");
            options.outputSpec.quality = value.getIntValue();
        }

        options.mono = parsed.has ("--mono");
        return {};
    }

    Check readFileOptions (const Parsed& parsed, Options& options)
    {
        // Pairs an option with its message and a pointer to the member it fills, so that one loop
        // serves both options.
        struct FileOption
        {
            const char* name;
            const char* problem;
            std::optional<juce::File>* file;
        };

        for (const auto& [name, problem, file] :
             {FileOption{"--plot", "--plot needs a PNG file name", &options.plot},
              FileOption{"--plugin", "--plugin needs a .vst3 or .lv2 bundle", &options.plugin}})
        {
            if (!parsed.has (name))
                continue;

            if (parsed.value (name).isEmpty())
                return juce::String (problem);

            *file = fileFromArgument (parsed.value (name));
        }

        // Kept as text, not resolved to a path, because it may be a preset's name.
        if (parsed.has ("--preset"))
        {
            if (parsed.value ("--preset").isEmpty())
                return juce::String ("--preset needs a preset name or file");
            options.preset = parsed.value ("--preset");
        }

        return {};
    }

    Check readProcessing (const Parsed& parsed, Options& options)
    {
        for (const auto& setting : parsed.settings)
        {
            const auto value = juce::String::fromUTF8 (setting.c_str());

            if (!value.contains ("="))
                return juce::String ("--set needs NAME=VALUE, e.g. --set Range=120");

            // Splits at the first equals sign only, so the value may contain more: "Name = a=b"
            // gives "Name" and "a=b".
            options.settings.add ({value.upToFirstOccurrenceOf ("=", false, false).trim(),
                                   value.fromFirstOccurrenceOf ("=", false, false).trim()});
        }

        // The last of --tail and --no-tail counts.
        for (const auto& name : parsed.order)
        {
            // Each occurrence overwrites the mode. "--no-tail --tail 5" ends with a length in
            // seconds; "--tail 5 --no-tail" ends with none, and the 5 is then not checked.
            if (name == "--no-tail")
                options.tail = TailMode::none;
            else if (name == "--tail")
                options.tail = parsed.value ("--tail") == kUntilSilent ? TailMode::untilSilent : TailMode::seconds;
        }

        if (options.tail == TailMode::seconds)
        {
            // The message gives the upper limit as text, so it has to follow kMaxTailSeconds.
            if (readNumber (parsed, "--tail", 0.0, kMaxTailSeconds, options.tailSeconds))
                return juce::String ("--tail SECONDS must be between 0 and 300");
            // A length of zero is the same as --no-tail.
            options.tail = options.tailSeconds > 0.0 ? TailMode::seconds : TailMode::none;
        }

        if (parsed.has ("--block"))
        {
            double blockSize = 0.0;
            if (readNumber (parsed, "--block", 1.0, 8192.0, blockSize))
                return juce::String ("--block must be between 1 and 8192 samples");
            // The range was checked first, so the cast always fits; a fraction is cut off, 256.5
            // giving 256.
            options.blockSize = (int) blockSize;
        }

        return {};
    }

    // Settles the format from --format, from the kind of output or from the output's extension,
    // then checks depth and quality against it. It runs after checkCombination(), which has made
    // sure that exactly one of -o and --output-dir was given.
    Check readOutputFormat (const Parsed& parsed, Options& options)
    {
        std::optional<OutputFormat> format;

        if (parsed.has ("--format"))
        {
            // Borrows the extension lookup by making up a file name: "flac" is looked up as
            // "x.flac".
            format = outputFormatFor (juce::File ("x." + parsed.value ("--format")));

            // The dot test refuses a value such as "my.wav", which would otherwise pass by its
            // ending.
            if (!format || parsed.value ("--format").containsChar ('.'))
                return "--format must be wav, flac, ogg or aiff, not \"" + parsed.value ("--format") + "\"";

            if (!options.outputFolder)
                return juce::String ("--format is for --output-dir; with -o the file name's extension sets the format");
        }
        else if (options.outputToStandardOutput || options.outputFolder)
        {
            // Standard output has no extension to go by, and an output folder without --format
            // gets WAV files.
            format = OutputFormat::wav;
        }
        else
        {
            format = outputFormatFor (options.output);

            if (!format)
                return "the output's extension sets its format: give it a name ending in .wav, .flac, .ogg or "
                       ".aiff, not " +
                       options.output.getFileName();
        }

        // Set on every path that gets here; the branches above return when they find no format.
        options.outputSpec.format = *format;
        Failure failure;

        // Only the message is passed on; parseOptions() adds the failure code.
        if (!checkOutputSpec (options.outputSpec, parsed.has ("--bits"), parsed.has ("--quality"), failure))
            return failure.message;

        return {};
    }

    // Judges options against each other once each value has passed its own check. The order
    // decides which message a user sees when several rules are broken.
    Check checkCombination (const Parsed& parsed, const Options& options, int sources)
    {
        const auto batch = options.outputFolder.has_value();

        if (sources == 0)
            return juce::String ("no input: give an audio file, --impulse SECONDS or --phrase SECONDS (see --help)");

        // Files together count as one source, so a higher number means that a synthesised input
        // was repeated or mixed with another input.
        if (sources > 1 && !(options.source == SourceKind::file && options.inputs.size() == sources))
            return juce::String ("give only one input: an audio file, --impulse or --phrase");

        // Names the second file, the first one too many.
        if (options.inputs.size() > 1 && !batch)
            return "more than one input file given: " + options.inputs[1] +
                   " (--output-dir DIR renders each input into DIR)";

        if (batch && parsed.has ("--output"))
            return juce::String ("give either -o OUTPUT or --output-dir DIR, not both");

        if (batch && options.source != SourceKind::file)
            return juce::String ("--output-dir is for input files; --impulse and --phrase take -o OUTPUT");

        if (batch && options.inputs.contains ("-"))
            return juce::String ("standard input has no name to render into the output folder: use -o OUTPUT");

        if (batch && options.plot)
            return juce::String ("--plot draws one render: give it with -o OUTPUT, not with --output-dir");

        if (!batch && !parsed.has ("--output"))
            return juce::String ("no output file: give -o OUTPUT.wav");

        if (options.plot && !options.plot->hasFileExtension ("png"))
            return "the plot is a PNG image: give it a .png name, not " + options.plot->getFileName();

        if (parsed.has ("--rate") && options.source == SourceKind::file)
            return juce::String ("--rate is for --impulse and --phrase; a file keeps its own sample rate");

        return {};
    }
} // namespace

// Resolves against the working directory at the time of the call, not of the parse. The index must
// lie within inputs.
juce::File Options::inputFile (int index) const
{
    return fileFromArgument (inputs[index]);
}

std::optional<Options> parseOptions (const juce::StringArray& arguments, Failure& failure)
{
    const auto parsed = parseWithTable (arguments, failure);

    if (!parsed)
        return std::nullopt;

    Options options;
    options.help = parsed->has ("--help");
    options.version = parsed->has ("--version");
    options.listParameters = parsed->has ("--list");
    options.listPresets = parsed->has ("--list-presets");
    options.quiet = parsed->has ("--quiet");
    int sources = 0;

    auto problem = readSources (*parsed, options, sources);

    // These steps share one signature, so a loop can run them in turn and stop calling them after
    // the first problem. They run for listings too: "--help --bits 7" still fails.
    for (auto* step : {readOutput, readFileOptions, readProcessing})
        if (!problem)
            problem = step (*parsed, options);

    // These requests need no input or output, so the rules that demand both are skipped and the
    // output format keeps its default.
    const auto listing = options.help || options.version || options.listParameters || options.listPresets;

    if (!problem && !listing)
        problem = checkCombination (*parsed, options, sources);

    if (!problem && !listing)
        problem = readOutputFormat (*parsed, options);

    if (problem)
    {
        failure = {*problem, kUsageError};
        return std::nullopt;
    }

    return options;
}

// Drops the input's folder and its last extension only: "takes/voice.1.wav" as FLAC becomes
// "voice.1.flac" in the folder. Inputs that differ just in folder or extension therefore get the
// same output name.
juce::File outputInFolder (const juce::File& folder, const juce::File& input, OutputFormat format)
{
    return folder.getChildFile (input.getFileNameWithoutExtension() + defaultExtension (format));
}
} // namespace korvalis::render
