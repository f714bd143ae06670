#include "state/XmlReader.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace korvalis
{
namespace
{
    using Limits = XmlReadLimits;

    // The four characters that XML counts as white space, whatever the C locale, which
    // std::isspace would follow.
    bool isXmlSpace (char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    // The framework writes the control characters that XML 1.0 forbids (a
    // file name may hold them) as references such as "&#1;", which a strict
    // parser refuses. They pass the parser as references to stand-ins from a
    // private-use block, which are turned back into the controls in values
    // and text. A document that holds such a stand-in itself is read as it is.
    constexpr long standInBase = 0x10FF00;

    bool isForbiddenControl (long c)
    {
        // Zero is left out, so "&#0;" stays as written and the parser refuses it.
        return c >= 1 && c < 32 && c != '\t' && c != '\n' && c != '\r';
    }

    // Returns true and fills out only if a reference was replaced; otherwise out is untouched and
    // the caller parses the original bytes. For example "a&#1;b" becomes "a&#x10FF01;b".
    bool substituteControlReferences (std::string_view text, std::string& out)
    {
        if (text.find ("&#") == std::string_view::npos)
            return false;

        // U+10FF00 to U+10FF1F in UTF-8.
        for (std::size_t i = 0; i + 3 < text.size(); ++i)
            if (text[i] == '\xf4' && text[i + 1] == '\x8f' && text[i + 2] == '\xbc' &&
                (unsigned char) text[i + 3] < 0xa0)
                return false;

        std::string result;
        bool substituted = false;
        std::size_t done = 0;

        for (auto position = text.find ("&#"); position != std::string_view::npos;
             position = text.find ("&#", position + 2))
        {
            auto i = position + 2;
            const auto hex = i < text.size() && text[i] == 'x';
            i += hex ? 1 : 0;
            const auto digitsStart = i;
            long value = 0;

            // Eight digits at most keep value from passing 0xFFFFFFFF. A longer run fails the
            // semicolon test below and goes to the parser as written.
            while (i < text.size() && i - digitsStart < 8 &&
                   (hex ? std::isxdigit ((unsigned char) text[i]) : std::isdigit ((unsigned char) text[i])))
            {
                const auto c = text[i++];
                // Setting bit 0x20 turns a capital into its small letter, so "&#x1F;" gives 1 * 16
                // + 15 = 31.
                value = value * (hex ? 16 : 10) + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
            }

            if (i == digitsStart || i >= text.size() || text[i] != ';')
                continue;

            if (value >= standInBase && value < standInBase + 32)
                return false;

            if (!isForbiddenControl (value))
                continue;

            // The longest reference is "&#x10FF1F;", ten characters and the ending zero.
            char reference[16];
            std::snprintf (reference, sizeof (reference), "&#x%lX;", standInBase + value);
            // Copies everything since the last replacement, including references that were passed
            // over; done then marks the end of the input already dealt with.
            result.append (text.substr (done, position - done));
            result += reference;
            done = i + 1;
            substituted = true;
        }

        if (!substituted)
            return false;

        result.append (text.substr (done));
        out = std::move (result);
        return true;
    }

    // Works in place: four bytes shrink to one, so the write index never overtakes the read index.
    // The bytes F4 8F BC 81 become the single byte 01.
    void restoreControlCharacters (std::string& text)
    {
        std::size_t out = 0;

        for (std::size_t i = 0; i < text.size(); ++i)
        {
            if (i + 3 < text.size() && text[i] == '\xf4' && text[i + 1] == '\x8f' && text[i + 2] == '\xbc' &&
                (unsigned char) text[i + 3] < 0xa0)
            {
                text[out++] = (char) ((unsigned char) text[i + 3] - 0x80);
                i += 3;
                continue;
            }

            text[out++] = text[i];
        }

        text.resize (out);
    }

    // An element or a run of text, in document order. Names stay plain bytes
    // until the whole document has passed.
    struct Node
    {
        // Index into the node list, lower than the node's own because a parent is stored first; -1
        // marks the root.
        int parent = -1;
        bool isText = false;
        std::string name; // the tag, or the text of a text node
        std::vector<std::pair<std::string, std::string>> attributes;
    };

    // Turns expat's callbacks into the flat node list. Expat may deliver one run of text in
    // several pieces, so they gather in pendingText and become a node when an element starts or
    // ends or a CDATA section starts. A comment in between does not split the run.
    class TreeCollector
    {
    public:
        TreeCollector (XML_Parser p, bool withStandIns)
            : parser (p)
            , restoreControls (withStandIns)
        {
            XML_SetUserData (parser, this);
            XML_SetElementHandler (parser, startElement, endElement);
            XML_SetCharacterDataHandler (parser, characters);
            XML_SetCdataSectionHandler (parser, startCdata, endCdata);
            XML_SetCommentHandler (parser, comment);
            XML_SetProcessingInstructionHandler (parser, processingInstruction);
            XML_SetStartDoctypeDeclHandler (parser, startDoctype);
            XML_SetEntityDeclHandler (parser, entityDeclaration);
            XML_SetXmlDeclHandler (parser, declaration);
            // Takes the tokens that have no handler of their own, such as white space after the
            // root, so that consumed covers them too.
            XML_SetDefaultHandlerExpand (parser, other);
        }

        std::vector<Node> nodes;
        // Indexes into nodes of the elements not yet closed, the root first and the innermost
        // last.
        std::vector<int> open;
        std::size_t consumed = 0; // bytes of input the parser has reported on
        bool refused = false;
        bool rootClosed = false;

    private:
        static TreeCollector& of (void* userData) { return *static_cast<TreeCollector*> (userData); }

        void refuse()
        {
            refused = true;
            // XML_FALSE makes the stop final: the parser cannot be resumed, and XML_Parse returns
            // an error.
            XML_StopParser (parser, XML_FALSE);
        }

        // Returns false when parsing has already been stopped.
        bool track()
        {
            // Expat may still deliver a callback after a stop, such as the end of an empty element
            // whose start was refused. That element was never pushed, so handling its end would
            // pop the wrong entry off open.
            if (refused)
                return false;

            const auto index = XML_GetCurrentByteIndex (parser);

            // Index plus length is the end of the current token: 5 bytes at index 10 give 15. The
            // maximum keeps the mark from moving back.
            if (index >= 0)
                consumed = std::max (consumed, (std::size_t) index + (std::size_t) XML_GetCurrentByteCount (parser));

            return true;
        }

        void flushText()
        {
            // Blank runs between tags are dropped as layout, while a run with any other character
            // keeps its surrounding white space.
            const auto hasContent =
                std::any_of (pendingText.begin(), pendingText.end(), [] (char c) { return !isXmlSpace (c); });

            if (hasContent)
                addText (pendingText);

            pendingText.clear();
        }

        void addText (const std::string& text)
        {
            if (open.empty())
                return;

            if (++textNodes > Limits::maximumElements)
                return refuse();

            Node node;
            node.parent = open.back();
            node.isText = true;
            node.name = text;

            if (restoreControls)
                restoreControlCharacters (node.name);

            nodes.push_back (std::move (node));
        }

        void onStart (const char* name, const char** attributes)
        {
            if (!track())
                return;

            // The text before this tag belongs to the element on top of open, so it has to be
            // stored before the new element is pushed.
            flushText();

            // The new element is not in open yet: with 63 open it becomes the 64th and passes,
            // with 64 open it is refused.
            if ((int) open.size() >= Limits::maximumDepth || ++elements > Limits::maximumElements ||
                std::strlen (name) > Limits::maximumNameBytes)
                return refuse();

            Node node;
            node.parent = open.empty() ? -1 : open.back();
            node.name = name;

            // Expat passes names and values in turn, ended by a null pointer, hence the step of
            // two.
            for (int i = 0; attributes[i] != nullptr; i += 2)
            {
                if ((int) node.attributes.size() >= Limits::maximumAttributesPerElement ||
                    ++totalAttributes > Limits::maximumAttributes ||
                    std::strlen (attributes[i]) > Limits::maximumNameBytes ||
                    std::strlen (attributes[i + 1]) > Limits::maximumValueBytes)
                    return refuse();

                node.attributes.emplace_back (attributes[i], attributes[i + 1]);

                if (restoreControls)
                    restoreControlCharacters (node.attributes.back().second);
            }

            open.push_back ((int) nodes.size());
            nodes.push_back (std::move (node));
        }

        void onEnd()
        {
            if (!track())
                return;

            // Flushed before the pop, while the closing element is still the parent that addText
            // takes from open.
            flushText();
            open.pop_back();
            rootClosed = open.empty();
        }

        void onCharacters (const char* text, int length)
        {
            if (!track() || open.empty())
                return;

            auto& target = inCdata ? cdata : pendingText;

            // Checked against the whole run gathered so far, so splitting a text over several
            // callbacks does not get it past the limit.
            if (target.size() + (std::size_t) length > Limits::maximumTextBytes)
                return refuse();

            target.append (text, (std::size_t) length);
        }

        static void XMLCALL startElement (void* u, const char* name, const char** atts) { of (u).onStart (name, atts); }
        static void XMLCALL endElement (void* u, const char*) { of (u).onEnd(); }
        static void XMLCALL characters (void* u, const char* s, int n) { of (u).onCharacters (s, n); }

        static void XMLCALL startCdata (void* u)
        {
            auto& self = of (u);

            if (self.track())
            {
                // Ends the text before the section, so ordinary text, a section and more ordinary
                // text give three nodes in that order.
                self.flushText();
                self.inCdata = true;
                self.cdata.clear();
            }
        }

        // A section of character data is a text node of its own, even when blank.
        static void XMLCALL endCdata (void* u)
        {
            auto& self = of (u);

            if (self.track())
            {
                self.inCdata = false;
                self.addText (self.cdata);
            }
        }

        static void XMLCALL comment (void* u, const char*) { of (u).track(); }
        static void XMLCALL declaration (void* u, const char*, const char*, int) { of (u).track(); }
        static void XMLCALL other (void* u, const char*, int) { of (u).track(); }

        static void XMLCALL processingInstruction (void* u, const char*, const char*) { of (u).refuse(); }

        static void XMLCALL startDoctype (void* u, const char*, const char*, const char*, int) { of (u).refuse(); }

        static void XMLCALL entityDeclaration (void* u, const char*, int, const char*, int, const char*, const char*,
                                               const char*, const char*)
        {
            of (u).refuse();
        }

        XML_Parser parser;
        bool restoreControls;
        std::string pendingText, cdata;
        bool inCdata = false;
        // Totals for the whole document, never reset between elements; each pass starts from zero
        // with its new collector.
        int elements = 0, textNodes = 0, totalAttributes = 0;
    };

    struct ParserDeleter
    {
        void operator() (XML_ParserStruct* p) const { XML_ParserFree (p); }
    };

    // Drops the repeated attributes of the start tag that holds `position`,
    // keeping the first of each name. The tag has passed the parser's
    // tokenizer, which refuses repeated names only after it has checked
    // everything else: its values are quoted, hold no "<" and contain their
    // closing quote.
    bool dropRepeatedAttributes (std::string& text, std::size_t position)
    {
        if (position >= text.size())
            return false;

        // The reported position may lie inside the tag, at the repeated attribute. Stepping back
        // to the nearest "<" finds the start of the tag, since no value holds that character.
        position = text.rfind ('<', position);

        if (position == std::string::npos)
            return false;

        auto i = position + 1;
        const auto n = text.size();

        while (i < n && !isXmlSpace (text[i]) && text[i] != '/' && text[i] != '>')
            ++i;

        // These names are views into text, so nothing may be erased until the loop is over.
        std::vector<std::string_view> names;
        std::vector<std::pair<std::size_t, std::size_t>> repeated;

        for (;;)
        {
            // Taken before the white space, so that erasing a repeat removes its leading space as
            // well: x="1" y="2" x="3" becomes x="1" y="2".
            const auto start = i;

            while (i < n && isXmlSpace (text[i]))
                ++i;

            if (i >= n)
                return false;

            if (text[i] == '/' || text[i] == '>')
                break;

            const auto nameStart = i;

            while (i < n && !isXmlSpace (text[i]) && text[i] != '=')
                ++i;

            const std::string_view name (text.data() + nameStart, i - nameStart);

            while (i < n && isXmlSpace (text[i]))
                ++i;

            if (i >= n || text[i] != '=')
                return false;

            ++i;

            while (i < n && isXmlSpace (text[i]))
                ++i;

            if (i >= n || (text[i] != '"' && text[i] != '\''))
                return false;

            // Searches for the same quote that opened the value, as the other kind may stand
            // inside it.
            const auto close = text.find (text[i], i + 1);

            if (close == std::string::npos)
                return false;

            i = close + 1;

            if (std::find (names.begin(), names.end(), name) != names.end())
                repeated.emplace_back (start, i - start);
            else
                names.push_back (name);
        }

        // With nothing to remove, the next pass would fail in the same way, so the caller is told
        // to give up.
        if (repeated.empty())
            return false;

        // From last to first, so the offsets of the ranges still to be erased stay valid.
        for (auto it = repeated.rbegin(); it != repeated.rend(); ++it)
            text.erase (it->first, it->second);

        return true;
    }

    // The framework's reader closes every open element at the first "</" it
    // meets, even when the tag is cut off by the end of the text.
    bool endsInsideClosingTags (std::string_view tail)
    {
        const auto start = tail.find_first_not_of (" \t\r\n");

        if (start == std::string_view::npos)
            return false;

        tail.remove_prefix (start);
        // A tail of "</Par" or just "</" passes; a ">" or a second "<" after the start does not.
        return tail.size() >= 2 && tail[0] == '<' && tail[1] == '/' &&
               tail.find_first_of ("<>", 1) == std::string_view::npos;
    }

    std::unique_ptr<juce::XmlElement> buildTree (const std::vector<Node>& nodes)
    {
        if (nodes.empty() || nodes.front().isText)
            return {};

        // Runs index for index with nodes, text nodes included, so a parent index is good for both
        // lists.
        std::vector<std::unique_ptr<juce::XmlElement>> elements;
        elements.reserve (nodes.size());

        for (const auto& node : nodes)
        {
            if (node.isText)
            {
                elements.emplace_back (juce::XmlElement::createTextElement (
                    juce::String::fromUTF8 (node.name.data(), (int) node.name.size())));
                continue;
            }

            auto element =
                std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (node.name.data(), (int) node.name.size()));

            for (const auto& [name, value] : node.attributes)
                element->setAttribute (juce::Identifier (juce::String::fromUTF8 (name.data(), (int) name.size())),
                                       juce::String::fromUTF8 (value.data(), (int) value.size()));

            elements.push_back (std::move (element));
        }

        // Prepending from the back keeps document order without walking the lists.
        for (auto i = nodes.size(); --i > 0;)
            elements[(size_t) nodes[i].parent]->prependChildElement (elements[i].release());

        // Every other slot has been released to its parent, so the root now owns the whole tree.
        return std::move (elements.front());
    }
} // namespace

std::unique_ptr<juce::XmlElement> readXmlDocument (const char* text, std::size_t numBytes)
{
    if (text == nullptr)
        return {};

    // Looks at one byte past the limit at most, which is enough to tell a text that is too long: 2
    // MB without a zero byte gives 1048577 and is refused.
    numBytes = ::strnlen (text, std::min (numBytes, Limits::maximumBytes + 1));

    if (numBytes > Limits::maximumBytes)
        return {};

    // Expat accepts an XML declaration only at the very start of its input, so the white space
    // before it has to go.
    while (numBytes > 0 && isXmlSpace (*text))
    {
        ++text;
        --numBytes;
    }

    // Refused whole, as before: the parser would hold back a broken sequence
    // at the end without looking at it. A byte-order mark is no part of a
    // state block, and preset files are decoded before they get here.
    if (numBytes == 0 || !juce::CharPointer_UTF8::isValidString (text, (int) numBytes) ||
        std::string_view (text, numBytes).substr (0, 3) == "\xef\xbb\xbf")
        return {};

    // Owns the text once it has been changed; input then views it, so it has to outlive every
    // pass.
    std::string edited;
    std::string_view input (text, numBytes);
    const auto standIns = substituteControlReferences (input, edited);

    if (standIns)
        input = edited;

    // A parser that has failed cannot go on, so each pass starts again with a new one. A pass
    // repairs one element: four repairs are allowed, and a fifth element with a repeat gives null.
    for (int attempt = 0;; ++attempt)
    {
        const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser (XML_ParserCreate ("UTF-8"));

        if (parser == nullptr)
            return {};

        // Expat keeps a plain pointer to the collector, which therefore must not move before the
        // last parse call.
        TreeCollector collector (parser.get(), standIns);

        // Passed as not final, so that a text cut off inside a closing tag is not an error yet.
        if (XML_Parse (parser.get(), input.data(), (int) input.size(), XML_FALSE) != XML_STATUS_OK)
        {
            if (collector.refused || XML_GetErrorCode (parser.get()) != XML_ERROR_DUPLICATE_ATTRIBUTE ||
                attempt >= Limits::maximumElementsWithRepeatedAttributes)
                return {};

            const auto position = XML_GetCurrentByteIndex (parser.get());

            // Copies on the first edit only. After substitution or an earlier repair, input
            // already views edited.
            if (input.data() != edited.data())
                edited.assign (input);

            if (position < 0 || !dropRepeatedAttributes (edited, (std::size_t) position))
                return {};

            // Erasing has shortened the string, so the old view would have the wrong length.
            input = edited;
            continue;
        }

        if (collector.rootClosed)
        {
            // The final call makes expat refuse an unfinished token after the root, such as an
            // unclosed comment. It can still run handlers, hence the second look at refused.
            if (XML_Parse (parser.get(), nullptr, 0, XML_TRUE) != XML_STATUS_OK || collector.refused)
                return {};
        }
        else if (collector.open.empty() ||
                 !endsInsideClosingTags (input.substr (std::min (collector.consumed, input.size()))))
        {
            // Reached when no element was opened, or when what follows the last reported token is
            // not the beginning of a closing tag.
            return {};
        }

        return buildTree (collector.nodes);
    }
}
} // namespace korvalis
