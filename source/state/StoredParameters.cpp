#include "state/StoredParameters.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include <algorithm>

namespace korvalis
{
double readStoredNumber (const juce::String& text)
{
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", locale_t{});
    const auto utf8 = text.trimStart().toStdString();
    const char* start = utf8.c_str();
    const char* digits = start + ((*start == '+' || *start == '-') ? 1 : 0);

    // The framework has no hexadecimal form: "0x10" is the number 0.
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        return 0.0;

    return cLocale != locale_t{} ? strtod_l (start, nullptr, cLocale) : 0.0;
}

std::vector<StoredParameterValue> readStoredParameterValues (const juce::XmlElement& parametersXml,
                                                             const std::function<bool (const juce::String&)>& isKnown)
{
    static const juce::String entryType ("PARAM");
    std::vector<StoredParameterValue> result;

    for (auto* entry = parametersXml.getFirstChildElement(); entry != nullptr; entry = entry->getNextElement())
    {
        const auto id = entry->getStringAttribute ("id");

        if (entry->getTagName() != entryType || !isKnown (id) ||
            std::any_of (result.begin(), result.end(), [&] (const auto& taken) { return taken.id == id; }))
            continue;

        StoredParameterValue stored{id, std::nullopt};

        // Only the first "value" of an entry counts.
        if (entry->hasAttribute ("value"))
        {
            const auto value = readStoredNumber (entry->getStringAttribute ("value"));

            if (std::isnan (value))
                continue;

            stored.value = value;
        }

        result.push_back (std::move (stored));
    }

    return result;
}
namespace
{
    const juce::Identifier idProperty ("id");
    const juce::Identifier valueProperty ("value");
    const juce::Identifier parameterEntryType ("PARAM");
} // namespace

juce::ValueTree makeParameterTree (const juce::XmlElement& parametersXml,
                                   juce::AudioProcessorValueTreeState& valueTreeState)
{
    juce::ValueTree tree (valueTreeState.state.getType());
    juce::StringArray restored;
    const auto isKnown = [&valueTreeState] (const juce::String& id)
    { return valueTreeState.getParameter (id) != nullptr; };

    for (const auto& stored : readStoredParameterValues (parametersXml, isKnown))
    {
        juce::ValueTree child (parameterEntryType);
        child.setProperty (idProperty, stored.id, nullptr);

        // Stored as a number, so the framework never parses the text itself.
        if (stored.value.has_value())
            child.setProperty (valueProperty, *stored.value, nullptr);

        tree.appendChild (child, nullptr);
        restored.add (stored.id);
    }

    for (auto* parameter : valueTreeState.processor.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr || restored.contains (ranged->paramID) ||
            valueTreeState.getParameter (ranged->paramID) != ranged)
            continue;

        juce::ValueTree child (parameterEntryType);
        child.setProperty (idProperty, ranged->paramID, nullptr);
        child.setProperty (valueProperty, valueTreeState.getRawParameterValue (ranged->paramID)->load(), nullptr);
        tree.appendChild (child, nullptr);
    }

    return tree;
}
} // namespace korvalis
