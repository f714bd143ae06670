#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace korvalis
{
// What the plug-in reads of an XML document that comes from outside (a host
// state block, a preset file). A state block the plug-in writes holds under
// 1 KB, 12 elements, depth 3 and 3 attributes on an element; a preset file a
// little more. The limits are far above that and keep the work, the memory
// and the names added to the framework's process-wide name pool small.
struct XmlReadLimits
{
    // UTF-8 bytes of the text, up to its first zero byte.
    static constexpr std::size_t maximumBytes = 1 << 20;
    // Elements open at once; the root is at depth 1.
    static constexpr int maximumDepth = 64;
    // Elements, and as many runs of text.
    static constexpr int maximumElements = 8192;
    static constexpr int maximumAttributesPerElement = 256;
    static constexpr int maximumAttributes = 16384;
    // Bytes of a tag or attribute name.
    static constexpr std::size_t maximumNameBytes = 256;
    // Bytes of an attribute value and of a run of text, after decoding.
    static constexpr std::size_t maximumValueBytes = 64 << 10;
    static constexpr std::size_t maximumTextBytes = 64 << 10;
    // Elements in which an attribute is repeated; the first one counts.
    static constexpr int maximumElementsWithRepeatedAttributes = 4;
};

// Reads UTF-8 text as an XML document with a non-recursive, strict parser,
// and only then builds the element tree, so that nothing of a refused
// document reaches the framework. The text ends at its first zero byte.
// Returns nullptr when the text is not a well-formed document within the
// limits, or holds what the plug-in never writes and will not take: a
// document type (and with it any entity), a processing instruction other
// than the leading declaration, a second declaration.
//
// Two departures from strict XML keep documents that the framework's own
// reader takes and that hosts and earlier versions hand back: a repeated
// attribute of an element is read once, with its first value, and a text
// that ends inside the closing tags of its open elements ("...</Par") is read
// as if they were complete. White space before the declaration is allowed,
// and control characters written as references ("&#1;", as the framework
// writes them) are read as the framework reads them.
std::unique_ptr<juce::XmlElement> readXmlDocument (const char* text, std::size_t numBytes);
} // namespace korvalis
