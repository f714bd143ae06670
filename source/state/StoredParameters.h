#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

namespace korvalis
{
// The leading number of a stored value, read as the framework reads it
// (white space, sign, digits, fraction, exponent; anything else ends it),
// but with a defined result for every text: the framework's own reader
// overflows its exponent on texts such as "1e111111111111". A number out of
// range reads as infinity or 0, which the parameter then limits.
double readStoredNumber (const juce::String& text);

// One entry of a stored "Parameters" element as every reader of stored
// values (host state, presets, the renderer) takes it.
struct StoredParameterValue
{
    juce::String id;
    std::optional<double> value; // none: the entry has no value, the parameter goes to its default
    const juce::XmlElement* entry = nullptr; // the element it was read from
};

// The entries of a stored "Parameters" element that the plug-in takes, in
// their stored order: elements of any tag (the framework finds an entry by
// its "id" alone) whose identifier is a known parameter, the first of each
// identifier. An entry whose value is not
// a number (NaN) counts as absent, so that NaN never reaches a parameter; a
// later entry of the same identifier may then stand in for it.
std::vector<StoredParameterValue> readStoredParameterValues (const juce::XmlElement& parametersXml,
                                                             const std::function<bool (const juce::String&)>& isKnown);
} // namespace korvalis
