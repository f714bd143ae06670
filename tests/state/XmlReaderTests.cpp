// The hardened XML reader that every untrusted document goes through: its
// limits, and the trees it builds next to the framework's own reader.

#include "common/HostileDocuments.h"

#include "state/XmlReader.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace rivulen::test;

namespace
{
// The reader itself, on the documents at and past its limits: the same
// verdict as through the plug-in, and the header's limits are the ones the
// table assumes.
TEST (XmlReader, LimitsAreTheDocumentedOnes)
{
    using Limits = korvalis::XmlReadLimits;
    EXPECT_EQ (Limits::maximumBytes, hostile::maximumBytes);
    EXPECT_EQ (Limits::maximumDepth, hostile::maximumDepth);
    EXPECT_EQ (Limits::maximumElements, hostile::maximumElements);
    EXPECT_EQ (Limits::maximumAttributesPerElement, hostile::maximumAttributesPerElement);
    EXPECT_EQ (Limits::maximumAttributes, hostile::maximumAttributes);
    EXPECT_EQ (Limits::maximumNameBytes, hostile::maximumNameBytes);
    EXPECT_EQ (Limits::maximumValueBytes, hostile::maximumValueBytes);
    EXPECT_EQ (Limits::maximumTextBytes, hostile::maximumTextBytes);

    for (const auto& c : hostile::cases())
        EXPECT_EQ (korvalis::readXmlDocument (c.text.data(), c.text.size()) != nullptr, c.accepted) << c.name;
}

// The tree is what the framework's own reader builds from a well-formed
// document, text nodes included.
TEST (XmlReader, BuildsTheSameTreeAsTheFrameworkForWellFormedDocuments)
{
    const char* const documents[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Korvalis product=\"Rivulen v2\" version=\"2.0.4\">\r\n  "
        "<Parameters>\r\n"
        "    <PARAM id=\"Range\" value=\"120.0\"/>\r\n  </Parameters>\r\n</Korvalis>\r\n",
        "<a x=\"&amp;&lt;&gt;&quot;&apos;&#233;&#x263A;&#9;\" y='single'>text &amp; more<!-- c --> tail<b/>"
        "<![CDATA[ raw <markup> ]]><c z=\"\">  </c>\xc3\xa9</a>",
        "<r><a><b><c><d/></c></b></a><e f=\"1\" g=\"2\" h=\"3\"/></r>",
    };

    for (const auto* text : documents)
    {
        const auto ours = korvalis::readXmlDocument (text, std::strlen (text));
        const auto framework = juce::parseXML (juce::String::fromUTF8 (text));
        ASSERT_NE (ours, nullptr) << text;
        ASSERT_NE (framework, nullptr) << text;
        EXPECT_TRUE (ours->isEquivalentTo (framework.get(), false)) << text;
        EXPECT_EQ (ours->toString(), framework->toString()) << text;
    }
}

// What the framework writes, and what its reader took that hosts and files
// may hold, reads as the framework's reader read it.
TEST (XmlReader, TakesWhatTheFrameworkWritesAndTook)
{
    juce::String path ("/presets/");
    for (juce::juce_wchar c = 1; c < 32; ++c)
        path += juce::String::charToString (c);
    path += juce::String::fromUTF8 ("\xc3\xa9\xe2\x98\xba \"&<>'.kp");

    juce::XmlElement written ("Korvalis");
    written.setAttribute ("presetPath", path);
    written.createNewChildElement ("Parameters")->addTextElement ("text " + path);

    const auto framework = [] (const juce::String& text) { return juce::parseXML (text); };
    const auto ours = [] (const juce::String& text)
    { return korvalis::readXmlDocument (text.toRawUTF8(), text.getNumBytesAsUTF8()); };

    const juce::String texts[] = {
        written.toString (juce::XmlElement::TextFormat().singleLine()),
        written.toString(),
        " \r\n\t" + written.toString(),
        "<Korvalis presetPath=\"/a.kp\" presetPath=\"/b.kp\"><Parameters x=\"1\" y=\"2\" x=\"3\"/></Korvalis>",
        "<Korvalis presetPath=\"/a.kp\"><Parameters></Param",
        // Stand-ins that the document holds itself stay as they are.
        juce::String::fromUTF8 ("<Korvalis presetPath=\"\xf4\x8f\xbc\x81&#x10FF02;\"/>"),
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        const auto expected = framework (text);
        const auto got = ours (text);
        ASSERT_NE (expected, nullptr);
        ASSERT_NE (got, nullptr);
        EXPECT_EQ (got->getStringAttribute ("presetPath"), expected->getStringAttribute ("presetPath"));
        EXPECT_EQ (got->getChildByName ("Parameters") != nullptr, expected->getChildByName ("Parameters") != nullptr);

        if (const auto* parameters = expected->getChildByName ("Parameters"))
        {
            EXPECT_EQ (got->getChildByName ("Parameters")->getAllSubText(), parameters->getAllSubText());
            EXPECT_EQ (got->getChildByName ("Parameters")->getStringAttribute ("x"),
                       parameters->getStringAttribute ("x"));
        }
    }

    EXPECT_EQ (ours (texts[0])->getStringAttribute ("presetPath"), path);
}
} // namespace
