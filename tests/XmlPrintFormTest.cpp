// Pins that the XML print form of items and messages is well-formed XML 1.0
// whatever their texts and names hold: markup characters become entities,
// bytes that XML cannot carry (a zero byte among them) are written as \xHH.
// Each printout is checked against its literal text and parsed by Xerces-C.
#include <gtest/gtest.h>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Definitions.h"
#include "LogCapture.h"
#include "ZS2Ascii.h"
#include "ZS2Item.h"
#include "ZS2ItemDictionary.h"
#include "ZS2Jis.h"
#include "ZS2ListItem.h"
#include "ZS2Message.h"

namespace xc = XERCES_CPP_NAMESPACE;

namespace {

// Keeps the parser's complaints instead of throwing them.
class Complaints : public xc::HandlerBase {
public:
    // Both levels are overridden: HandlerBase throws from fatalError and ignores error, so without
    // these a malformed printout would end the test by an exception and a lesser error would go
    // unrecorded.
    void error(const xc::SAXParseException& e) override { keep(e); }
    void fatalError(const xc::SAXParseException& e) override { keep(e); }
    std::string m_text;

private:
    void keep(const xc::SAXParseException& e)
    {
        // transcode allocates a buffer that belongs to the caller; release frees it once the text
        // has been copied into m_text.
        char* message = xc::XMLString::transcode(e.getMessage());
        m_text += std::to_string(e.getColumnNumber()) + ": " + message + "\n";
        xc::XMLString::release(&message);
    }
};

// The parser's complaints about the text as an XML document; empty when it
// is well-formed. Namespaces are not processed: the secs: prefix is part of
// the element name.
std::string complaintsAbout(const std::string& text)
{
    xc::XercesDOMParser parser;
    parser.setDoNamespaces(false);
    parser.setValidationScheme(xc::XercesDOMParser::Val_Never);
    Complaints complaints;
    parser.setErrorHandler(&complaints);
    // The length is passed explicitly, so a raw zero byte left in a printout reaches the parser as
    // an illegal character instead of ending the text early. The source refers to the string's
    // memory, which must live until parse returns.
    xc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "printout");
    parser.parse(source);
    // An error that was counted but never reached the handler still yields a text, so an empty
    // result means that no error was seen.
    if (complaints.m_text.empty() && parser.getErrorCount() != 0)
        complaints.m_text = "errors without a message";
    return complaints.m_text;
}

class XmlPrintForm : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The parser classes may be used only between Initialize and Terminate, so both run at
        // suite level around the tests rather than inside complaintsAbout.
        xc::XMLPlatformUtils::Initialize();
        defineTestDictionary();
        defineItem(kMarkupName, ZS2_MASK_ASCII, Z_ASCII);
    }
    static void TearDownTestSuite() { xc::XMLPlatformUtils::Terminate(); }

    // Holds the five characters for which XML predefines entities; as an attribute value it needs
    // its quotes escaped as well.
    static constexpr const char* kMarkupName = "N<&\"'>";
};

struct XmlRow {
    const char* name;
    std::function<ZS2Item*()> make;
    const char* xml;
};

TEST_F(XmlPrintForm, TextsAndNamesWithMarkupStayWellFormed)
{
    // Zero bytes in a literal need the explicit length 3, else std::string would stop at A. A text
    // that already looks like an entity is escaped again: its ampersand becomes an entity of its
    // own, so a parser gives back the original characters.
    const std::vector<XmlRow> rows = {
        {"text with < and &", [] { return ZS2Item::factory("MDLN", new ZS2Ascii("a<b&c")); },
         "    <item name=\"MDLN\" type=\"ascii\">  a&lt;b&amp;c    </item>\n"},
        {"text with quotes and >", [] { return ZS2Item::factory("MDLN", new ZS2Ascii("say \"hi\", it's > 0")); },
         "    <item name=\"MDLN\" type=\"ascii\">  say &quot;hi&quot;, it&apos;s &gt; 0    </item>\n"},
        {"text that looks like markup", [] { return ZS2Item::factory("MDLN", new ZS2Ascii("</item><x>&amp;")); },
         "    <item name=\"MDLN\" type=\"ascii\">  &lt;/item&gt;&lt;x&gt;&amp;amp;    </item>\n"},
        {"text with a zero byte", [] { return ZS2Item::factory("MDLN", new ZS2Ascii(std::string("A\0B", 3))); },
         "    <item name=\"MDLN\" type=\"ascii\">  A\\x00B    </item>\n"},
        {"JIS-8 bytes above 0x7F",
         [] { return ZS2Item::factory("MDLN", new ZS2Jis(std::string("\xB1\xB2\x1B", 3))); },
         "    <item name=\"MDLN\" type=\"jis\">  \\xB1\\xB2\\x1B    </item>\n"},
        {"name with markup, with a value", [] { return ZS2Item::factory(kMarkupName, new ZS2Ascii("x")); },
         "    <item name=\"N&lt;&amp;&quot;&apos;&gt;\" type=\"ascii\">  x    </item>\n"},
        {"name with markup, without a value", [] { return ZS2Item::factory(kMarkupName); },
         "    <item name=\"N&lt;&amp;&quot;&apos;&gt;\" type=\"ASCII\">    </item>\n"},
    };
    // 0x010D holds stream 1 in the high byte and function 13 in the low byte, hence S1F13 in the
    // expected text.
    std::unique_ptr<ZS2Message> message(ZS2Message::factory(0x010D));
    ZS2ListItem* body = new ZS2ListItem;
    std::string members;
    for (const XmlRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<ZS2Item> item(row.make());
        ASSERT_TRUE(item);
        StringSink sink(true);
        item->print(&sink);
        EXPECT_EQ(row.xml, sink.m_text);
        EXPECT_EQ("", complaintsAbout(sink.m_text)) << sink.m_text;
        // The item is printed while the unique_ptr still owns it and only then released to the
        // list. members grows in the same order, so it is the exact text expected between the list
        // tags.
        body->add(item.release());
        members += row.xml;
    }
    message->add(body);
    StringSink sink(true);
    message->print(&sink);
    EXPECT_EQ("<secs:message sf=\"S1F13\" wait=\"TRUE\" transaction=\"0\">\n <body> <List> " + members +
                  " </List>   </body>\n</secs:message> ",
              sink.m_text);
    EXPECT_EQ("", complaintsAbout(sink.m_text)) << sink.m_text;
}

}  // namespace
