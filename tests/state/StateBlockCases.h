#pragma once

// Host state blocks, good and bad, shared by the processor-level and the
// bundle-level state tests. Only juce_core is needed here.

#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace rivulen::test
{
inline const char* const stateParameterIds[] = { "Range", "Deviation", "Feedback", "Damping", "Stereo",
                                                 "Frequency", "Depth", "Input", "Send", "Return" };

inline const juce::String targetPresetPath = "/presets/User/Target \"Sound\" & <Co>.kp";

// A state block around the given XML text. lengthDelta is added to the length
// field, which is otherwise the exact text length.
// The bytes go in as they are, also when they are not valid UTF-8.
inline juce::MemoryBlock makeStateBlockFromBytes (const std::string& bytes, int lengthDelta = 0)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) bytes.size() + lengthDelta);
    out.write (bytes.data(), bytes.size());
    out.writeByte (0);
    out.flush();
    return block;
}

inline juce::MemoryBlock makeStateBlock (const juce::String& xmlText, int lengthDelta = 0)
{
    return makeStateBlockFromBytes (std::string (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8()), lengthDelta);
}

inline juce::String paramsXml (const std::vector<std::pair<juce::String, juce::String>>& entries)
{
    juce::String text ("<Parameters>");
    for (const auto& e : entries)
        text << "<PARAM id=\"" << e.first << "\" value=\"" << e.second << "\"/>";
    return text + "</Parameters>";
}

inline std::vector<std::pair<juce::String, juce::String>> targetEntries()
{
    return { { "Range", "120" }, { "Deviation", "75" }, { "Feedback", "80" }, { "Damping", "-40" },
             { "Stereo", "90" }, { "Frequency", "2" },  { "Depth", "35" },    { "Input", "64" },
             { "Send", "49" },   { "Return", "81" } };
}

inline juce::String stateXml (const juce::String& rootAttributes, const juce::String& children,
                              const juce::String& tag = "Korvalis")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + tag + rootAttributes + ">" + children + "</" + tag + ">";
}

inline juce::String escapedPathAttribute()
{
    juce::XmlElement e ("x");
    e.setAttribute ("presetPath", targetPresetPath);
    const auto text = e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    return text.fromFirstOccurrenceOf ("<x", false, false).upToLastOccurrenceOf ("/>", false, false);
}

// The valid block that every bad case is derived from: ten values of its own
// and a path with characters that need escaping.
inline juce::MemoryBlock targetBlock()
{
    return makeStateBlock (stateXml (escapedPathAttribute(), paramsXml (targetEntries())));
}

// What a restore is expected to leave behind.
enum class Outcome
{
    unchanged,      // parameters and path as before
    full,           // parameters and path of the target block
    pathOnly,       // parameters as before, path of the target block
    parametersOnly, // parameters of the target block, path as before
    allButFeedback, // Feedback as before, everything else of the target block
    limited         // path of the target block, values limited to their ranges (NaN: as before)
};

// Expected values of the "limited" case, real and normalised; NaN means "as before".
inline const float limitedValues[] = { 200.0f, 0.0f, 100.0f, -100.0f, 0.0f,
                                       0.05f, NAN, 100.0f, 0.0f, 100.0f };
inline const float limitedNormalisedValues[] = { 1.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                                                 0.0f, NAN, 1.0f, 0.0f, 1.0f };

struct StateCase
{
    const char* name;
    juce::MemoryBlock block;
    Outcome outcome;
};

inline juce::MemoryBlock bytes (const juce::MemoryBlock& block, size_t start, size_t count)
{
    return { static_cast<const char*> (block.getData()) + start, count };
}

inline juce::MemoryBlock withInt (juce::MemoryBlock block, size_t offset, juce::uint32 value)
{
    const auto le = juce::ByteOrder::swapIfBigEndian (value);
    block.copyFrom (&le, (int) offset, 4);
    return block;
}

inline std::vector<StateCase> stateBlockCases()
{
    const auto valid = targetBlock();
    const auto size = valid.getSize();
    const auto textLength = (juce::uint32) size - 9;
    const auto pathAttr = escapedPathAttribute();
    const auto target = paramsXml (targetEntries());

    auto missingFeedback = targetEntries();
    missingFeedback.erase (missingFeedback.begin() + 2);

    const auto limited = paramsXml ({ { "Range", "1000" }, { "Deviation", "-5" }, { "Feedback", "1e30" },
                                      { "Damping", "-500" }, { "Stereo", "abc" }, { "Frequency", "0" },
                                      { "Depth", "nan" }, { "Input", "150" }, { "Send", "-inf" },
                                      { "Return", "inf" } });

    // Exponents whose digits overflow a naive reader; they read as out of range.
    const auto longExponents = paramsXml ({ { "Range", "1e1111111111111111111111" }, { "Deviation", "-5" },
                                            { "Feedback", "1e30" }, { "Damping", "-1e1111111111111111111" },
                                            { "Stereo", "abc" }, { "Frequency", "1e-1111111111111111111" },
                                            { "Depth", "nan" }, { "Input", "150" }, { "Send", "-inf" },
                                            { "Return", "inf" } });

    auto withTrailer = valid;
    withTrailer.append ("\0\0\0\0trailing bytes\xff\xfe", 22);

    auto truncated = bytes (valid, 0, size / 2);
    truncated = withInt (truncated, 4, (juce::uint32) truncated.getSize() - 8);

    auto cutShort = bytes (valid, 0, size - 30); // length field still claims the whole text

    // A multi-byte lead in place of the last ">": decoding would run past the text.
    auto brokenUtf8 = valid;
    static_cast<char*> (brokenUtf8.getData())[size - 2] = (char) 0xf0;

    return {
        { "valid block", valid, Outcome::full },
        { "empty", {}, Outcome::unchanged },
        { "8 bytes", bytes (valid, 0, 8), Outcome::unchanged },
        { "header and terminator only", makeStateBlock ({}), Outcome::unchanged },
        { "wrong magic", withInt (valid, 0, 0x3f324356), Outcome::unchanged },
        { "magic in other byte order", withInt (valid, 0, 0x56433221), Outcome::unchanged },
        { "length 0", withInt (valid, 4, 0), Outcome::unchanged },
        { "length -1", withInt (valid, 4, 0xffffffff), Outcome::unchanged },
        { "length most negative", withInt (valid, 4, 0x80000000), Outcome::unchanged },
        { "length larger than the block, text complete", withInt (valid, 4, textLength + 1000), Outcome::full },
        { "length larger than the block, text cut", cutShort, Outcome::unchanged },
        { "length shorter than the text", withInt (valid, 4, textLength - 60), Outcome::unchanged },
        // XmlDocument takes any "</" as the close of the open element.
        { "length cuts into the closing tags", withInt (valid, 4, textLength - 20), Outcome::full },
        { "text not XML", makeStateBlock ("this is not XML at all"), Outcome::unchanged },
        { "binary garbage", makeStateBlock (juce::String::fromUTF8 ("\xc3\x28\xa0\xa1\xf0\x28\x8c\xbc", 8)), Outcome::unchanged },
        { "truncated XML", truncated, Outcome::unchanged },
        { "broken UTF-8 sequence at the end", brokenUtf8, Outcome::unchanged },
        // XmlDocument would loop for ever on this one.
        { "processing instruction inside an element", makeStateBlock (stateXml (pathAttr, "text<?pi x?>\r\n=more" + target)), Outcome::unchanged },
        { "document type with entities", makeStateBlock ("<?xml version=\"1.0\"?><!DOCTYPE Korvalis [<!ENTITY a \"&a;&a;\">]>" + stateXml (pathAttr, target).fromFirstOccurrenceOf ("?> ", false, false)), Outcome::unchanged },
        { "elements nested very deep", makeStateBlock (stateXml (pathAttr, juce::String::repeatedString ("<a>", 200000) + target)), Outcome::unchanged },
        { "second declaration", makeStateBlock (stateXml (pathAttr, target) + "<?xml version=\"1.0\"?>"), Outcome::unchanged },
        { "root of another maker", makeStateBlock (stateXml (pathAttr, target, "Othermaker")), Outcome::unchanged },
        { "root in lower case", makeStateBlock (stateXml (pathAttr, target, "korvalis")), Outcome::unchanged },
        { "root in upper case", makeStateBlock (stateXml (pathAttr, target, "KORVALIS")), Outcome::unchanged },
        { "Parameters missing Feedback", makeStateBlock (stateXml (pathAttr, paramsXml (missingFeedback))), Outcome::allButFeedback },
        { "values outside ranges", makeStateBlock (stateXml (pathAttr, limited)), Outcome::limited },
        { "exponents too long to read", makeStateBlock (stateXml (pathAttr, longExponents)), Outcome::limited },
        { "trailer behind the block", withTrailer, Outcome::full },
        { "path empty", makeStateBlock (stateXml (" presetPath=\"\"", target)), Outcome::parametersOnly },
        { "path absent", makeStateBlock (stateXml ({}, target)), Outcome::parametersOnly },
        { "path without Parameters", makeStateBlock (stateXml (pathAttr, {})), Outcome::pathOnly },
        // Found as XmlElement::getChildByName finds it, ignoring case.
        { "Parameters in lower case", makeStateBlock (stateXml (pathAttr, target.replace ("Parameters", "parameters"))), Outcome::full },
        { "product of another product", makeStateBlock (stateXml (pathAttr + " product=\"Other\" version=\"9\"", target)), Outcome::full },
        { "Parameters after another child", makeStateBlock (stateXml (pathAttr, "<Other/>" + target)), Outcome::full },
        // An entry counts by its identifier, whatever its tag.
        { "entries of other types and unknown identifiers", makeStateBlock (stateXml (pathAttr, target.replace ("<PARAM id=\"Feedback\"", "<Other id=\"Unknown\"/><param id=\"Feedback\""))), Outcome::full },
        { "repeated value attribute", makeStateBlock (stateXml (pathAttr, target.replace ("value=\"90\"", "value=\"90\" value=\"3\""))), Outcome::full },
        { "duplicate entry", makeStateBlock (stateXml (pathAttr, target.replace ("</Parameters>", "<PARAM id=\"Range\" value=\"7\"/></Parameters>"))), Outcome::full },
    };
}

// Ten parameter values (real or normalised) and a preset path.
struct StoredState
{
    bool valid = false;
    float values[10] {};
    juce::String path;
};

// What a state block holds, read independently of the plug-in's reader.
inline StoredState readStoredState (const juce::MemoryBlock& block)
{
    StoredState result;
    const auto* data = static_cast<const char*> (block.getData());

    if (block.getSize() < 9 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
        return result;

    const auto n = (int) juce::ByteOrder::littleEndianInt (data + 4);
    if (n != (int) block.getSize() - 9)
        return result;

    const auto root = juce::parseXML (juce::String::fromUTF8 (data + 8, n));
    if (root == nullptr || root->getTagName() != "Korvalis")
        return result;

    const auto* parameters = root->getChildByName ("Parameters");
    if (parameters == nullptr)
        return result;

    int found = 0;
    for (int i = 0; i < 10; ++i)
        for (auto* entry : parameters->getChildIterator())
            if (entry->getStringAttribute ("id") == stateParameterIds[i])
            {
                result.values[i] = (float) entry->getDoubleAttribute ("value");
                ++found;
                break;
            }

    result.path = root->getStringAttribute ("presetPath");
    result.valid = found == 10 && root->hasAttribute ("presetPath");
    return result;
}

// The state expected after restoring a case into an instance that held
// `before`, given what the valid block restores to (`full`).
inline StoredState expectedState (Outcome outcome, const StoredState& before, const StoredState& full,
                                  const float* limited)
{
    auto expected = before;
    const auto takeValues = outcome == Outcome::full || outcome == Outcome::parametersOnly
                            || outcome == Outcome::allButFeedback;
    const auto takePath = outcome != Outcome::unchanged && outcome != Outcome::parametersOnly;

    if (takeValues)
        for (int i = 0; i < 10; ++i)
            expected.values[i] = (outcome == Outcome::allButFeedback && i == 2) ? before.values[i] : full.values[i];

    if (outcome == Outcome::limited)
        for (int i = 0; i < 10; ++i)
            expected.values[i] = std::isnan (limited[i]) ? before.values[i] : limited[i];

    if (takePath)
        expected.path = full.path;

    return expected;
}
} // namespace rivulen::test
