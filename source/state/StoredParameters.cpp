#include "state/StoredParameters.h"

#include "parameters/Identifiers.h"
#include "state/XmlReader.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include <algorithm>

namespace korvalis
{
double readStoredNumber (const juce::String& text)
{
    // Created on first use and kept; plain strtod follows the process locale, where "0.5" may end
    // at the point and read as 0.
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", locale_t{});
    const auto utf8 = text.trimStart().toStdString();
    const char* start = utf8.c_str();
    // Only the test for "0x" skips the sign; the conversion begins at start, so "-5" stays
    // negative.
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
namespace
{
    const juce::Identifier idProperty ("id");
    const juce::Identifier valueProperty ("value");
    const juce::Identifier parameterEntryType ("PARAM");

    // ValueTree::fromXml without the text the tree cannot hold.
    juce::ValueTree treeFromXml (const juce::XmlElement& xml)
    {
        juce::XmlElement element (xml.getTagName());

        for (int i = 0; i < xml.getNumAttributes(); ++i)
            element.setAttribute (xml.getAttributeName (i), xml.getAttributeValue (i));

        auto tree = juce::ValueTree::fromXml (element);

        for (auto* child = xml.getFirstChildElement(); child != nullptr; child = child->getNextElement())
            if (!child->isTextElement())
                tree.appendChild (treeFromXml (*child), nullptr);

        return tree;
    }

    // What is kept must read back: the tree, written as a preset writes it
    // (the longer of the two forms) under a root with every attribute a
    // preset or a state block gives it, stays within the reader's limits with
    // room to spare for the rest of the document.
    bool readsBackWithinLimits (const juce::ValueTree& tree)
    {
        juce::XmlElement root (kManufacturer);

        for (const auto* attribute : {"product", "version", "presetPath"})
            root.setAttribute (attribute, juce::String());

        if (auto xml = tree.createXml())
            root.addChildElement (xml.release());

        const auto text = root.toString();
        return text.getNumBytesAsUTF8() <= XmlReadLimits::maximumBytes / 2 &&
               readXmlDocument (text.toRawUTF8(), text.getNumBytesAsUTF8()) != nullptr;
    }

    juce::ValueTree makeEntry (const StoredParameterValue& stored, juce::ValueTree entry)
    {
        entry.setProperty (idProperty, stored.id, nullptr);

        while (entry.hasProperty (valueProperty))
            entry.removeProperty (valueProperty, nullptr);

        // Stored as a number, so the framework never parses the text itself.
        if (stored.value.has_value())
            entry.setProperty (valueProperty, *stored.value, nullptr);

        return entry;
    }
} // namespace

juce::ValueTree makeParameterTree (const juce::XmlElement& parametersXml,
                                   juce::AudioProcessorValueTreeState& valueTreeState)
{
    const auto isKnown = [&valueTreeState] (const juce::String& id)
    { return valueTreeState.getParameter (id) != nullptr; };
    const auto storedValues = readStoredParameterValues (parametersXml, isKnown);
    const auto storedFor = [&storedValues] (const juce::XmlElement* entry)
    {
        const auto found = std::find_if (storedValues.begin(), storedValues.end(),
                                         [entry] (const auto& stored) { return stored.entry == entry; });
        return found != storedValues.end() ? &*found : nullptr;
    };

    // The framework's fromXml keeps every entry and child, and the next save
    // writes them again: what a later version stored survives a round trip
    // through this one. Entries of known parameters that are not taken (a
    // second entry, a value that is not a number) are dropped.
    juce::ValueTree tree (valueTreeState.state.getType());
    auto keptUnknown = false;

    for (auto* child = parametersXml.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (child->isTextElement())
            continue;

        if (const auto* stored = storedFor (child))
        {
            tree.appendChild (makeEntry (*stored, treeFromXml (*child)), nullptr);
            keptUnknown = keptUnknown || child->getFirstChildElement() != nullptr ||
                          child->getNumAttributes() > (child->hasAttribute (valueProperty) ? 2 : 1);
        }
        else if (!isKnown (child->getStringAttribute (idProperty)))
        {
            tree.appendChild (treeFromXml (*child), nullptr);
            keptUnknown = true;
        }
    }

    juce::StringArray restored;

    for (const auto& stored : storedValues)
        restored.add (stored.id);

    const auto addLacking = [&] (juce::ValueTree& parameters)
    {
        for (auto* parameter : valueTreeState.processor.getParameters())
        {
            const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

            if (ranged == nullptr || restored.contains (ranged->paramID) ||
                valueTreeState.getParameter (ranged->paramID) != ranged)
                continue;

            juce::ValueTree child (parameterEntryType);
            child.setProperty (idProperty, ranged->paramID, nullptr);
            child.setProperty (valueProperty, valueTreeState.getRawParameterValue (ranged->paramID)->load(), nullptr);
            parameters.appendChild (child, nullptr);
        }
    };

    addLacking (tree);

    // Checked with the lacking entries added, as the next save writes them.
    // The entries of the ten parameters alone always read back.
    if (keptUnknown && !readsBackWithinLimits (tree))
    {
        tree = juce::ValueTree (valueTreeState.state.getType());

        for (const auto& stored : storedValues)
            tree.appendChild (makeEntry (stored, juce::ValueTree (parameterEntryType)), nullptr);

        addLacking (tree);
    }

    return tree;
}
} // namespace korvalis
