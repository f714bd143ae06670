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
    std::vector<StoredParameterValue> result;

    for (auto* entry = parametersXml.getFirstChildElement(); entry != nullptr; entry = entry->getNextElement())
    {
        const auto id = entry->getStringAttribute ("id");

        if (entry->isTextElement() || !isKnown (id) ||
            std::any_of (result.begin(), result.end(), [&] (const auto& taken) { return taken.id == id; }))
            continue;

        StoredParameterValue stored{id, std::nullopt, entry};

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
} // namespace korvalis
