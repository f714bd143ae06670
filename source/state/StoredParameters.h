#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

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

// The parameter tree to hand to replaceState for a stored "Parameters"
// element, typed exactly as the tree is: everything the element holds, in its
// stored order, as ValueTree::fromXml keeps it (entries of parameters this
// version does not know, other children), plus an entry holding the current
// value for every parameter the element lacks. Entries are found by their
// "id" whatever their tag; of a known parameter only the first entry with a
// number counts, and the others are dropped. An entry whose value is not a
// number (NaN) counts as lacking, so that NaN never reaches the host or the
// engine; an entry without a value still resets its parameter to the
// default. When what is kept would not read back within the reader's limits,
// only the known entries are kept.
juce::ValueTree makeParameterTree (const juce::XmlElement& parametersXml,
                                   juce::AudioProcessorValueTreeState& valueTreeState);
} // namespace korvalis
