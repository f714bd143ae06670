#include "state/HostState.h"

#include "parameters/Identifiers.h"
#include "presets/PresetManager.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string_view>

namespace korvalis
{
namespace
{
    constexpr juce::uint32 hostStateMagic = 0x21324356; // "VC2!" read little-endian
    constexpr int headerSize = 8;

    const juce::Identifier presetPathAttribute ("presetPath");
    const juce::Identifier idProperty ("id");
    const juce::Identifier valueProperty ("value");
    const juce::Identifier parameterEntryType ("PARAM");
} // namespace

void writeHostState (juce::AudioProcessorValueTreeState& valueTreeState,
                     PresetManager& presetManager,
                     juce::MemoryBlock& destData)
{
    juce::XmlElement root (kManufacturer);

    // copyState flushes values the tree has not picked up from the parameters yet.
    if (const auto parameters = valueTreeState.copyState().createXml())
        root.addChildElement (new juce::XmlElement (*parameters));

    root.setAttribute (presetPathAttribute, presetManager.currentPresetPath.get());

    juce::AudioProcessor::copyXmlToBinary (root, destData);
}

std::unique_ptr<juce::XmlElement> parseHostStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= headerSize)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != hostStateMagic)
        return {};

    const auto textLength = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (textLength <= 0)
        return {};

    const auto available = sizeInBytes - headerSize;
    return parseUtf8Xml (bytes + headerSize, juce::jmin (textLength, available));
}

namespace
{
    bool containsIgnoringCase (std::string_view text, std::string_view word)
    {
        return std::search (text.begin(), text.end(), word.begin(), word.end(), [] (char a, char b)
                            { return juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) a)
                                     == juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) b); })
               != text.end();
    }

    // Two constructs that our documents never hold and on which XmlDocument
    // never returns: a processing instruction ("<?...?>") inside an element,
    // which it skips as white space and then rolls back to in order to read
    // text, and entities of a document type declaration that expand into
    // each other. The only processing instruction we write is the declaration.
    bool hasConstructsTheParserCannotTake (const char* text, int numBytes)
    {
        const std::string_view view (text, (size_t) numBytes);

        // XmlDocument descends one call per nested element; elements nested
        // deeper than any document of ours would be allowed to exhaust the stack.
        constexpr int maximumNesting = 64;
        int depth = 0;

        for (size_t i = 0; i + 1 < view.size(); ++i)
        {
            if (view[i] == '<' && view[i + 1] != '/' && view[i + 1] != '?' && view[i + 1] != '!')
            {
                if (++depth > maximumNesting)
                    return true;
            }
            else if ((view[i] == '<' && view[i + 1] == '/') || (view[i] == '/' && view[i + 1] == '>'))
            {
                --depth;
            }
        }

        if (containsIgnoringCase (view, "<!DOCTYPE") || containsIgnoringCase (view, "<!ENTITY"))
            return true;

        auto position = view.find ("<?");

        if (position == std::string_view::npos)
            return false;

        const auto leading = view.substr (0, position);
        const auto isDeclaration = view.compare (position, 5, "<?xml") == 0
                                   && leading.find_first_not_of (" \t\r\n") == std::string_view::npos;

        if (! isDeclaration)
            return true;

        const auto end = view.find ("?>", position + 2);
        return end == std::string_view::npos || view.find ("<?", end + 2) != std::string_view::npos;
    }
} // namespace

std::unique_ptr<juce::XmlElement> parseUtf8Xml (const char* text, int numBytes)
{
    if (text == nullptr || numBytes <= 0)
        return {};

    // The text ends at its first zero byte, as a juce::String would.
    numBytes = (int) ::strnlen (text, (size_t) numBytes);

    if (numBytes == 0 || ! juce::CharPointer_UTF8::isValidString (text, numBytes)
        || hasConstructsTheParserCannotTake (text, numBytes))
        return {};

    return juce::XmlDocument (juce::String::fromUTF8 (text, numBytes)).getDocumentElement();
}

const juce::XmlElement* findParametersElement (const juce::XmlElement& root,
                                              const juce::AudioProcessorValueTreeState& valueTreeState)
{
    // XmlElement::getChildByName ignores case; the tree's type must match exactly,
    // or the restored tree would carry the stored spelling into later saves.
    const auto type = valueTreeState.state.getType().toString();

    for (auto* child = root.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (child->getTagName() == type)
            return child;

    return nullptr;
}

namespace
{
    // The leading number of a stored value, read as the framework reads it
    // (white space, sign, digits, fraction, exponent; anything else ends it),
    // but with a defined result for every text: the framework's own reader
    // overflows its exponent on texts such as "1e111111111111". A number out
    // of range reads as infinity or 0, which the parameter then limits.
    double readStoredNumber (const juce::String& text)
    {
        static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", locale_t {});
        const auto utf8 = text.trimStart().toStdString();
        const char* start = utf8.c_str();
        const char* digits = start + ((*start == '+' || *start == '-') ? 1 : 0);

        // The framework has no hexadecimal form: "0x10" is the number 0.
        if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
            return 0.0;

        return cLocale != locale_t {} ? strtod_l (start, nullptr, cLocale) : 0.0;
    }
} // namespace

juce::ValueTree makeParameterTree (const juce::XmlElement& parametersXml,
                                   juce::AudioProcessorValueTreeState& valueTreeState)
{
    juce::ValueTree tree (valueTreeState.state.getType());
    juce::StringArray restored;

    for (auto* entry = parametersXml.getFirstChildElement(); entry != nullptr; entry = entry->getNextElement())
    {
        const auto id = entry->getStringAttribute (idProperty);

        if (entry->getTagName() != parameterEntryType.toString() || valueTreeState.getParameter (id) == nullptr
            || restored.contains (id))
            continue;

        // Only the identifier and the first "value": a stored entry with
        // repeated attributes would otherwise leave the tree holding another
        // value than the parameter.
        juce::ValueTree child (parameterEntryType);
        child.setProperty (idProperty, id, nullptr);

        if (entry->hasAttribute (valueProperty.toString()))
        {
            // Stored as a number, so the framework never parses the text itself.
            const auto value = readStoredNumber (entry->getStringAttribute (valueProperty));

            if (std::isnan (value))
                continue;

            child.setProperty (valueProperty, value, nullptr);
        }

        tree.appendChild (child, nullptr);
        restored.add (id);
    }

    for (auto* parameter : valueTreeState.processor.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr || restored.contains (ranged->paramID)
            || valueTreeState.getParameter (ranged->paramID) != ranged)
            continue;

        juce::ValueTree child (parameterEntryType);
        child.setProperty (idProperty, ranged->paramID, nullptr);
        child.setProperty (valueProperty, valueTreeState.getRawParameterValue (ranged->paramID)->load(), nullptr);
        tree.appendChild (child, nullptr);
    }

    return tree;
}

void readHostState (juce::AudioProcessorValueTreeState& valueTreeState,
                    PresetManager& presetManager,
                    const void* data,
                    int sizeInBytes)
{
    const auto root = parseHostStateXml (data, sizeInBytes);

    if (root == nullptr || root->getTagName() != kManufacturer)
        return;

    if (const auto* parameters = findParametersElement (*root, valueTreeState))
        valueTreeState.replaceState (makeParameterTree (*parameters, valueTreeState));

    const auto presetPath = root->getStringAttribute (presetPathAttribute);

    if (presetPath.isNotEmpty())
        presetManager.setCurrentPresetPath (presetPath);
}
} // namespace korvalis
