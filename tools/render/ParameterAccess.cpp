/*
 * Converts between numbers written in a parameter's own unit and the normalised 0 to 1 values that
 * JUCE parameters take. Ranges are not stored here: they are recovered by parsing the text the
 * plug-in shows at both ends of its travel, so the rest leans on leadingNumber and rangeOf. A
 * single setting is checked and refused when it does not fit, while preset values are clamped to
 * the range. Both then let the plug-in map the number through getValueForText before setValue. The
 * two describing functions run the other way, from the plug-in's state to text.
 */
#include "render/ParameterAccess.h"

#include "render/BundleLoader.h"

#include "parameters/Identifiers.h"
#include "parameters/ParameterTable.h"
#include "presets/PresetDocument.h"
#include "state/StoredParameters.h"

#include <cmath>

namespace korvalis::render
{
namespace
{
    // Reads the leading number of a value text, including the display form of a
    // signed value, where a space follows the sign ("- 25.0 %").
    double leadingNumber (const juce::String& text, juce::String* rest = nullptr)
    {
        // For "- 25.0 %" the sign is split off, the scan stops after "25.0", the rest is "%" and
        // the result is -25.
        auto trimmed = text.trim();
        juce::String sign;

        if (trimmed.startsWithChar ('-') || trimmed.startsWithChar ('+'))
        {
            sign = trimmed.substring (0, 1);
            trimmed = trimmed.substring (1).trimStart();
        }

        int end = 0;
        bool seenDigit = false;
        bool seenPoint = false;

        while (end < trimmed.length())
        {
            const auto c = trimmed[end];

            if (juce::CharacterFunctions::isDigit (c))
                seenDigit = true;
            else if (c == '.' && !seenPoint)
                seenPoint = true;
            else
                break;

            ++end;
        }

        // Without a digit the whole text is handed back as the rest, sign included, so nothing of
        // the input is lost to the caller.
        if (rest != nullptr)
            *rest = seenDigit ? trimmed.substring (end).trim() : text.trim();

        // NaN stands for "no number". It compares false with everything, so a caller has to test
        // for it before any range check.
        if (!seenDigit)
            return std::nan ("");

        // The scan accepts digits and one point, no exponent: "1e3" reads as 1 with the rest "e3".
        const auto magnitude = trimmed.substring (0, end).getDoubleValue();
        return sign == "-" ? -magnitude : magnitude;
    }

    juce::String formatNumber (double value)
    {
        // Enough decimals for the ranges of this plug-in, without trailing zeros.
        auto text = juce::String (value, 3);

        // Trailing zeros may go only after a point, or "120" would shrink to "12". Zeros are cut
        // before the point: "120.000" becomes "120." and then "120".
        if (text.contains ("."))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

        // A tiny negative such as -0.0001 is rounded to "-0.000" and trimmed to "-0".
        return text == "-0" ? juce::String ("0") : text;
    }

    juce::String withUnit (double value, const juce::String& unit)
    {
        return unit.isEmpty() ? formatNumber (value) : formatNumber (value) + " " + unit;
    }

    // Compares pointers, so for a plug-in that reports no bypass parameter nothing matches and the
    // whole list counts as its own.
    bool isBypass (juce::AudioPluginInstance& plugin, juce::AudioProcessorParameter* parameter)
    {
        return parameter == plugin.getBypassParameter();
    }

    // As the host shows it, or, where it shows no units (LV2), as the
    // product's parameter table has it.
    bool isPercent (const juce::String& name, const ParameterRange& range)
    {
        // A unit that is already known settles the question; the table is consulted only for an
        // empty one, by exact identifier.
        if (range.unit.isNotEmpty())
            return range.unit == "%";

        for (const auto& definition : kParameterDefinitions)
            if (name == definition.identifier)
                return definition.unit == ParameterUnit::percent || definition.unit == ParameterUnit::bipolarPercent;

        return false;
    }
} // namespace

// Asks for the value text at normalised 0 and 1. "5 ms" and "200 ms" give 5, 200 and the unit
// "ms". An end without a number becomes NaN.
ParameterRange rangeOf (const juce::AudioProcessorParameter& parameter)
{
    ParameterRange range;
    juce::String unit;
    range.minimum = leadingNumber (parameter.getText (0.0f, 100), &unit);
    // The unit comes from the text at the lower end; the lookup by name is the fallback when that
    // text is a bare number.
    range.unit = unit.isNotEmpty() ? unit : lv2UnitOf (parameter.getName (100));
    range.maximum = leadingNumber (parameter.getText (1.0f, 100));
    return range;
}

juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> result;

    for (auto* parameter : plugin.getParameters())
        if (!isBypass (plugin, parameter))
            result.add (parameter);

    return result;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    // Case is ignored, so a user may type "range" for "Range"; the first match wins.
    for (auto* parameter : ownParameters (plugin))
        if (parameter->getName (100).equalsIgnoreCase (name))
            return parameter;

    return nullptr;
}

// Checks name, number, unit and range in that order. Each refusal returns before setValue, so a
// refused setting leaves the plug-in as it was.
bool applySetting (juce::AudioPluginInstance& plugin, const ParameterSetting& setting, Failure& failure)
{
    auto* parameter = findParameter (plugin, setting.name);

    if (parameter == nullptr)
    {
        juce::StringArray names;

        for (auto* own : ownParameters (plugin))
            names.add (own->getName (100));

        failure = {
            "unknown parameter \"" + setting.name + "\" (the parameters are " + names.joinIntoString (", ") + ")", 2};
        return false;
    }

    const auto name = parameter->getName (100);
    const auto range = rangeOf (*parameter);
    const auto allowed = formatNumber (range.minimum) + " to " + withUnit (range.maximum, range.unit);
    juce::String unit;
    const auto value = leadingNumber (setting.value, &unit);

    if (std::isnan (value))
    {
        failure = {name + " needs a number from " + allowed + ", not \"" + setting.value + "\"", 2};
        return false;
    }

    // Spaces and case do not count in a unit. The comparison matters only when both sides have
    // one, so a bare number is taken to be in the parameter's unit.
    const auto sameUnit = unit.removeCharacters (" ").equalsIgnoreCase (range.unit.removeCharacters (" "));

    if (unit.isNotEmpty() && range.unit.isNotEmpty() && !sameUnit)
    {
        failure = {name + " is set in " + range.unit + ", not \"" + unit + "\" (allowed: " + allowed + ")", 2};
        return false;
    }

    // The value text shows the ends rounded; allow for that rounding.
    const auto tolerance = 1.0e-6 * (range.maximum - range.minimum);

    // For a range of 5 to 200 the tolerance is 0.000195: 200.0001 passes and 200.001 is refused.
    if (value < range.minimum - tolerance || value > range.maximum + tolerance)
    {
        failure = {name + " = " + setting.value + " is out of range: allowed " + allowed, 2};
        return false;
    }

    // DAWs and other hosts write normalised values; here a percent is a percent.
    if (unit.isEmpty() && isPercent (name, range) && value > 0.0 && value < 1.0)
        warn (name + "=" + setting.value + " is " + formatNumber (value) + " %; write " + formatNumber (value * 100.0) +
              " for " + formatNumber (value * 100.0) + " %");

    // The plug-in's own text parser turns the number into the normalised value, so the shape of
    // its range need not be known here.
    parameter->setValue (parameter->getValueForText (juce::String (value, 6)));
    return true;
}

namespace
{
    // A stored text as part of a one-line message.
    juce::String oneLine (const juce::String& text)
    {
        juce::String result;

        // Control characters such as a line break become "?", which keeps the message on one line;
        // characters above 127 pass unchanged.
        for (auto c : text)
            result += juce::CharacterFunctions::isPrintable (c) || c > 127 ? c : (juce::juce_wchar) '?';

        return result;
    }

    // The otherMaker and otherProduct cases read document.root, so these two statuses need a
    // parsed root element. A valid document gives an empty text.
    juce::String presetReadFailure (const PresetDocument& document, const juce::String& name)
    {
        using Status = PresetDocument::Status;

        switch (document.status)
        {
            case Status::missing:
                return "cannot read preset " + name + ": no such file";
            case Status::notRegularFile:
                return "cannot read preset " + name + ": not a regular file";
            case Status::tooLarge:
                return "cannot read preset " + name + ": larger than " +
                       juce::String (PresetDocument::maximumFileBytes >> 20) + " MB";
            case Status::unreadable:
                return "cannot read preset " + name + ": it cannot be read";
            case Status::notXml:
                return "cannot read preset " + name + ": not an XML file";
            case Status::otherMaker:
                return "not a " + kProductName + " preset: " + name + " has the root element <" +
                       oneLine (document.root->getTagName()) + ">, expected <" + kManufacturer + ">";
            case Status::otherProduct:
                return "not a " + kProductName + " preset: " + name + " is for the product \"" +
                       oneLine (document.root->getStringAttribute ("product")) + "\"";
            case Status::noParameters:
                return "broken preset " + name + ": it has no <Parameters> element";
            case Status::valid:
                break;
        }

        return {};
    }

    // Stored entries name parameters by identifier, exactly as the plug-in
    // matches them; its identifiers double as its parameter names.
    juce::AudioProcessorParameter* findStoredParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
    {
        // The match is case-sensitive, unlike findParameter: a stored "range" does not find
        // "Range".
        for (auto* parameter : ownParameters (plugin))
            if (parameter->getName (100) == id)
                return parameter;

        return nullptr;
    }
} // namespace

bool applyPreset (juce::AudioPluginInstance& plugin, const juce::File& file, Failure& failure)
{
    const auto document = readPresetDocument (file, "Parameters");

    if (!document.isValid())
    {
        failure = {presetReadFailure (document, file.getFullPathName()), 1};
        return false;
    }

    // The loop below uses the parameter it finds without a null check, so it depends on this test
    // keeping unknown identifiers out of the returned entries.
    const auto isKnown = [&plugin] (const juce::String& id) { return findStoredParameter (plugin, id) != nullptr; };

    // As the plug-in loads a preset: an entry without a value means the
    // default, a value beyond the range its end; parameters without an entry
    // keep their value.
    for (const auto& stored : readStoredParameterValues (*document.parameters, isKnown))
    {
        auto* parameter = findStoredParameter (plugin, stored.id);

        if (!stored.value.has_value())
        {
            // The default is already normalised, so it needs no trip through text.
            parameter->setValue (parameter->getDefaultValue());
            continue;
        }

        const auto range = rangeOf (*parameter);
        const auto value = *stored.value;

        // The ends are set directly as 0 and 1: a stored 500 in a range of 5 to 200 sets 1. If an
        // end was unreadable and is NaN, its comparison is false and the value can still go
        // through the text parser.
        if (value <= range.minimum)
            parameter->setValue (0.0f);
        else if (value >= range.maximum)
            parameter->setValue (1.0f);
        else
            parameter->setValue (parameter->getValueForText (juce::String (value, 6)));
    }

    return true;
}

juce::String describeParameters (juce::AudioPluginInstance& plugin)
{
    juce::String text;

    for (auto* parameter : ownParameters (plugin))
    {
        const auto range = rangeOf (*parameter);
        // The default is shown as text, parsed and formatted again, so it gets the same decimals
        // and unit as the range. Padding to ten characters aligns the columns for names up to that
        // length.
        text << parameter->getName (100).paddedRight (' ', 10) << " " << formatNumber (range.minimum) << " to "
             << withUnit (range.maximum, range.unit) << ", default "
             << withUnit (leadingNumber (parameter->getText (parameter->getDefaultValue(), 100)), range.unit) << "\n";
    }

    return text;
}

juce::String currentSettings (juce::AudioPluginInstance& plugin)
{
    juce::StringArray parts;

    // Uses the plug-in's text as it stands; a unit known only from the lookup in rangeOf is not
    // added here.
    for (auto* parameter : ownParameters (plugin))
        parts.add (parameter->getName (100) + " " + parameter->getText (parameter->getValue(), 100));

    return parts.joinIntoString (", ");
}
} // namespace korvalis::render
