// Any text through the hardened XML reader: never crash, and whenever both
// it and the framework's own reader take a text, they find the same elements
// and the same (first) attribute values, so that a document the plug-in took
// before means the same now. The framework reads only what the hardened
// reader took: well-formed, shallow text without the constructs on which it
// does not return.

#include "state/XmlReader.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace
{
// Line ends and tabs in attribute values: the hardened reader folds them
// into spaces as XML requires, the framework keeps them.
juce::String folded (const juce::String& value)
{
    return value.replace ("\r\n", " ").replaceCharacters ("\t\r\n", "   ");
}

// The framework's reader garbles a character reference of more than 12
// decimal or 8 hexadecimal digits ("&#0000000000000065;" reads as "065;"),
// where XML allows any number of leading zeros: no comparison there.
bool hasLongCharacterReference (std::string_view text)
{
    for (auto position = text.find ("&#"); position != std::string_view::npos;
         position = text.find ("&#", position + 2))
    {
        auto i = position + 2;
        const auto hex = i < text.size() && text[i] == 'x';
        i += hex ? 1 : 0;
        const auto start = i;

        while (i < text.size() && std::isxdigit ((unsigned char) text[i]))
            ++i;

        if (i - start > (hex ? 8u : 12u))
            return true;
    }

    return false;
}

bool sameElements (const juce::XmlElement& ours, const juce::XmlElement& theirs)
{
    if (ours.getTagName() != theirs.getTagName())
        return false;

    for (int i = 0; i < ours.getNumAttributes(); ++i)
    {
        const auto name = ours.getAttributeName (i);

        if (!theirs.hasAttribute (name) ||
            folded (ours.getAttributeValue (i)) != folded (theirs.getStringAttribute (name)))
            return false;
    }

    for (int i = 0; i < theirs.getNumAttributes(); ++i)
        if (!ours.hasAttribute (theirs.getAttributeName (i)))
            return false;

    auto* a = ours.getFirstChildElement();
    auto* b = theirs.getFirstChildElement();

    for (;;)
    {
        while (a != nullptr && a->isTextElement())
            a = a->getNextElement();

        while (b != nullptr && b->isTextElement())
            b = b->getNextElement();

        if (a == nullptr || b == nullptr)
            return a == b;

        if (!sameElements (*a, *b))
            return false;

        a = a->getNextElement();
        b = b->getNextElement();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    const auto ours = korvalis::readXmlDocument (text, size);

    if (ours == nullptr)
        return 0;

    const auto length = ::strnlen (text, size);
    const auto theirs = juce::XmlDocument (juce::String::fromUTF8 (text, (int) length)).getDocumentElement();

    if (theirs != nullptr && !hasLongCharacterReference ({text, length}) && !sameElements (*ours, *theirs))
    {
        std::fprintf (stderr, "the readers differ:\n%s\n%s\n", ours->toString().toRawUTF8(),
                      theirs->toString().toRawUTF8());
        __builtin_trap();
    }

    return 0;
}
