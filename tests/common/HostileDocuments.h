#pragma once

// Documents a hostile host, project file or preset folder may hand the
// plug-in, shared by the tests of the state reader, the preset reader and the
// renderer's preset path, by the reader benchmark and by the fuzzers' seeds.
// Every document is at once a state document and a preset document: its root
// carries a preset path and the product, and a valid one sets the ten
// parameters below. Plain C++ with no framework, so that every user can
// build it.

#include "common/ExpectedIdentity.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace rivulen::test::hostile
{
// The limits of the plug-in's reader, restated so that a change to them is
// a visible decision.
constexpr std::size_t maximumBytes = 1 << 20;
constexpr int maximumDepth = 64;
constexpr int maximumElements = 8192;
constexpr int maximumAttributesPerElement = 256;
constexpr int maximumAttributes = 16384;
constexpr std::size_t maximumNameBytes = 256;
constexpr std::size_t maximumValueBytes = 64 << 10;
constexpr std::size_t maximumTextBytes = 64 << 10;

inline const std::string targetPath = "/presets/User/Hostile Target.kp";

// Elements and attributes of a document with no payload.
constexpr int ownElements = 12;   // root, Parameters, ten entries
constexpr int ownAttributes = 23; // three on the root, two on each entry

inline std::string repeated (const std::string& text, std::size_t count)
{
    std::string result;
    result.reserve (text.size() * count);

    for (std::size_t i = 0; i < count; ++i)
        result += text;

    return result;
}

inline std::string parametersElement()
{
    static const char* const entries[][2] = {
        {"Range", "120"},   {"Deviation", "75"}, {"Feedback", "80"}, {"Damping", "-40"}, {"Stereo", "90"},
        {"Frequency", "2"}, {"Depth", "35"},     {"Input", "64"},    {"Send", "49"},     {"Return", "81"}};
    std::string text = "<Parameters>";

    for (const auto& entry : entries)
        text += std::string ("<PARAM id=\"") + entry[0] + "\" value=\"" + entry[1] + "\"/>";

    return text + "</Parameters>";
}

// The root with `payload` ahead of the parameters.
inline std::string document (const std::string& payload, const std::string& rootAttributes = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Korvalis presetPath=\"" + targetPath + "\" product=\"" +
           expected::productName + "\" version=\"" + expected::version + "\"" + rootAttributes + ">" + payload +
           parametersElement() + "</Korvalis>";
}

// `count` elements nested in each other, each opened by `open` and closed by `close`.
inline std::string nested (std::size_t count, const std::string& open, const std::string& close)
{
    return document (repeated (open, count) + repeated (close, count));
}

// Every way of opening an element that the reader must count one level
// deeper, with its close.
inline const std::pair<const char*, std::pair<std::string, std::string>> nestingConstructs[] = {
    {"<a>", {"<a>", "</a>"}},
    {"<a>/>", {"<a>/>", "</a>"}},
    {"<a> with CDATA", {"<a><![CDATA[<b>]]>", "</a>"}},
    {"<a> with a comment", {"<a><!--<b>-->", "</a>"}},
    {"<a> with an attribute holding >", {"<a x=\">\">", "</a>"}},
};

// One element with `count` attributes named a0, a1, ... (names padded to `nameBytes`).
inline std::string elementWithAttributes (std::size_t count, std::size_t nameBytes = 0, std::size_t first = 0)
{
    std::string text = "<x";

    for (std::size_t i = first; i < first + count; ++i)
    {
        auto name = "a" + std::to_string (i);

        if (name.size() < nameBytes)
            name += std::string (nameBytes - name.size(), '_');

        text += " " + name + "=\"\"";
    }

    return text + "/>";
}

// Elements that together carry `count` attributes, at most the limit each.
inline std::string attributesInElements (std::size_t count)
{
    std::string text;

    for (std::size_t first = 0; first < count; first += maximumAttributesPerElement)
        text += elementWithAttributes (std::min<std::size_t> (maximumAttributesPerElement, count - first), 0, first);

    return text;
}

// A document padded with a comment to exactly `bytes` bytes.
inline std::string documentOfSize (std::size_t bytes)
{
    const auto bare = document ("<!---->");
    return document ("<!--" + std::string (bytes - bare.size(), '.') + "-->");
}

// The largest document the reader takes: every limit but the depth reached
// at once, in the shape of the plug-in's own documents.
inline std::string largestAcceptedDocument()
{
    const auto elements = (std::size_t) (maximumElements - ownElements);
    const auto attributes = (std::size_t) (maximumAttributes - ownAttributes);
    std::string payload;

    for (std::size_t i = 0; i < elements; ++i)
    {
        const auto inThis = attributes / elements + (i < attributes % elements ? 1 : 0);
        payload += "<PARAM";

        for (std::size_t a = 0; a < inThis; ++a)
            payload += " v" + std::to_string (i) + "_" + std::to_string (a) + "=\"0\"";

        payload += "/>";
    }

    const auto bare = document (payload + "<!---->");
    return document (payload + "<!--" + std::string (maximumBytes - bare.size(), '.') + "-->");
}

struct Case
{
    std::string name;
    std::string text;
    bool accepted; // sets the parameters (and the path) of the document
};

inline std::vector<Case> cases()
{
    std::vector<Case> result{
        {"valid", document ({}), true},
        {"issue example: <a>/> x 40000 in the root",
         "<Korvalis presetPath=\"" + targetPath + "\" product=\"Rivulen v2\">" + repeated ("<a>/>", 40000) +
             "</Korvalis>",
         false},
        {"issue example: 1.2 million distinct attribute names", document (elementWithAttributes (1200000)), false},
        {"text of 10 MB", document ("<x>" + std::string (10 << 20, 't') + "</x>"), false},
        {"comment of 10 MB", document ("<!--" + std::string (10 << 20, 'c') + "-->"), false},
        {"depth at the limit", nested (maximumDepth - 1, "<a>", "</a>"), true},
        {"depth past the limit", nested (maximumDepth, "<a>", "</a>"), false},
        {"elements at the limit", document (repeated ("<a/>", maximumElements - ownElements)), true},
        {"elements past the limit", document (repeated ("<a/>", maximumElements - ownElements + 1)), false},
        {"attributes of an element at the limit", document (elementWithAttributes (maximumAttributesPerElement)), true},
        {"attributes of an element past the limit", document (elementWithAttributes (maximumAttributesPerElement + 1)),
         false},
        {"attributes at the limit", document (attributesInElements (maximumAttributes - ownAttributes)), true},
        {"attributes past the limit", document (attributesInElements (maximumAttributes - ownAttributes + 1)), false},
        {"names at the limit",
         document (elementWithAttributes (8, maximumNameBytes) + "<" + std::string (maximumNameBytes, 't') + "/>"),
         true},
        {"attribute name past the limit", document (elementWithAttributes (1, maximumNameBytes + 1)), false},
        {"tag name past the limit", document ("<" + std::string (maximumNameBytes + 1, 't') + "/>"), false},
        {"value at the limit", document ("<x v=\"" + std::string (maximumValueBytes, 'v') + "\"/>"), true},
        {"value past the limit", document ("<x v=\"" + std::string (maximumValueBytes + 1, 'v') + "\"/>"), false},
        {"text at the limit", document ("<x>" + std::string (maximumTextBytes, 't') + "</x>"), true},
        {"text past the limit", document ("<x>" + std::string (maximumTextBytes + 1, 't') + "</x>"), false},
        {"size at the limit", documentOfSize (maximumBytes), true},
        {"size past the limit", documentOfSize (maximumBytes + 1), false},
        {"largest accepted document", largestAcceptedDocument(), true},
        {"comments and sections holding markup",
         document ("<!-- <a> <b> <?pi?> -->" + repeated ("<![CDATA[<a><b>]]>", 100) +
                   "<x y=\"&lt;z&gt;\">&lt;a&gt;</x>"),
         true},
    };

    // Nesting through every construct, from 10^3 to 10^6 levels.
    for (const auto& [name, tags] : nestingConstructs)
        for (const std::size_t depth : {1000ul, 10000ul, 100000ul, 1000000ul})
            result.push_back ({std::string ("nesting of ") + std::to_string (depth) + " " + name,
                               nested (depth, tags.first, tags.second), false});

    // Not nested, but as many: one level of siblings.
    for (const std::size_t count : {1000ul, 10000ul, 100000ul, 1000000ul})
        result.push_back ({std::to_string (count) + " x <a/>", document (repeated ("<a/>", count)),
                           count <= (std::size_t) (maximumElements - ownElements)});

    // Open without a close: the framework's own reader counted "/>" in text as one.
    for (const std::size_t count : {1000ul, 100000ul})
        result.push_back ({std::to_string (count) + " x <a>/> unclosed", document (repeated ("<a>/>", count)), false});

    return result;
}
} // namespace rivulen::test::hostile
