// Pins the ready print sinks (a std::string, a C stream, a std::ostream) and
// the toString helpers: a decoded S1F13, its body list, one member item and
// one value print the same literal text into each of them, in the plain form
// with and without names and in the XML form; form and name flag pass through.
#include "ZS2StringSink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Definitions.h"
#include "LogCapture.h"
#include "ZS2Atom.h"
#include "ZS2FileSink.h"
#include "ZS2ListItem.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"
#include "ZS2OStreamSink.h"
#include "ZS2ToString.h"

namespace {

// S1F13 W <L[2] <A "TOOL-1"> <A "1.0.3">>, system bytes 1, as received.
const Bytes kS1F13 = {0x00, 0x00, 0x81, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x02, 0x41, 0x06,
                      0x54, 0x4F, 0x4F, 0x4C, 0x2D, 0x31, 0x41, 0x05, 0x31, 0x2E, 0x30, 0x2E, 0x33};

// Everything written to the C stream, read back from its start.
std::string contentOf(FILE* file)
{
    // The stream was last written to, and C requires a flush or a reposition before the same
    // stream may be read.
    std::fflush(file);
    std::rewind(file);
    std::string content;
    char buffer[256];
    // fread gives 0 at the end of the file, which ends the loop. The bytes are appended by count,
    // so a zero byte in the text is kept: 300 bytes arrive as 256 and then 44.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        content.append(buffer, n);
    return content;
}

// unique_ptr calls the deleter just for a non-null pointer, so a tmpfile() that failed is not
// passed to fclose. Closing the stream also deletes the temporary file.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
typedef std::unique_ptr<FILE, FileCloser> File;

class PrintSinkTest : public testing::Test {
protected:
    // Runs once, before the first test of the suite. The bytes of kS1F13 carry no names, so the
    // MDLN and SOFTREV of the expected texts have to come from the definitions registered here.
    static void SetUpTestSuite() { ASSERT_EQ(0, ZS2DefineMessage::define()); }

    void SetUp() override
    {
        // The stream ends with SetUp while the decoded message is printed later, in the test body.
        std::unique_ptr<ZS2OStream> stream(streamOf(kS1F13));
        m_message.reset(ZS2MessageDictionary::instance()->make(stream.get()));
        ASSERT_TRUE(m_message);
        ASSERT_EQ(1u, m_message->items().size());
        ASSERT_TRUE(m_message->items().front()->isListItem());
        // The cast rests on the isListItem() check above it. A failed ASSERT in SetUp makes gtest
        // skip the test body, so the tests may use m_list and m_mdln without checking them again.
        m_list = static_cast<const ZS2ListItem*>(m_message->items().front());
        ASSERT_EQ(2, m_list->memberq());
        m_mdln = m_list->items().front();
        ASSERT_NE(nullptr, m_mdln->atom());
    }

    // One printable object: its print to a sink and its toString.
    struct Printable {
        const char* what;
        std::function<void(ZS2InterpBase*)> print;
        std::function<std::string(ZS2InterpBase::Form, bool)> text;
    };

    // The lambdas capture references, and these bind to the objects themselves, not to the local
    // names. The result can therefore be used after the return, as long as m_message is neither
    // reset nor destroyed.
    std::vector<Printable> printables() const
    {
        const ZS2Message& message = *m_message;
        // The list and the item are both taken as ZS2ItemBase, so the list entry tests that print
        // and toString reach the list's own text through the base type.
        const ZS2ItemBase& list = *m_list;
        const ZS2ItemBase& item = *m_mdln;
        const ZS2Atom& atom = *m_mdln->atom();
        return {
            {"message", [&](ZS2InterpBase* s) { message.print(s); },
             [&](ZS2InterpBase::Form f, bool n) { return toString(message, f, n); }},
            {"list item", [&](ZS2InterpBase* s) { list.print(s); },
             [&](ZS2InterpBase::Form f, bool n) { return toString(list, f, n); }},
            {"item", [&](ZS2InterpBase* s) { item.print(s); },
             [&](ZS2InterpBase::Form f, bool n) { return toString(item, f, n); }},
            {"atom", [&](ZS2InterpBase* s) { atom.print(s); },
             [&](ZS2InterpBase::Form f, bool n) { return toString(atom, f, n); }},
        };
    }

    // Owns the whole decoded tree. m_list and m_mdln point into it and must not be deleted or
    // outlive it.
    std::unique_ptr<ZS2Message> m_message;
    const ZS2ListItem* m_list = nullptr;
    const ZS2Item* m_mdln = nullptr;
};

// The literal texts, in the order of printables().
struct FormRow {
    const char* name;
    ZS2InterpBase::Form form;
    bool names;
    // Indexed with the position in printables(): message, list item, item, atom. A new printable
    // needs a text in each row, and the array size has to grow with it.
    const char* expected[4];
};

// The defaults test picks rows by index, 1 for the plain form with names and 2 for XML, so a row
// inserted before them breaks that test.
const FormRow kFormRows[] = {
    {"plain form without names", ZS2InterpBase::PLAIN_FORM, false,
     {"MESSAGE {0x1 WAIT} S1F13  { \"TOOL-1\" \"1.0.3\"}  \n", " { \"TOOL-1\" \"1.0.3\"} ", " \"TOOL-1\"",
      " \"TOOL-1\""}},
    {"plain form with names", ZS2InterpBase::PLAIN_FORM, true,
     {"MESSAGE {0x1 WAIT} S1F13  { :MDLN: \"TOOL-1\" :SOFTREV: \"1.0.3\"}  \n",
      " { :MDLN: \"TOOL-1\" :SOFTREV: \"1.0.3\"} ", " :MDLN: \"TOOL-1\"", " \"TOOL-1\""}},
    {"XML form", ZS2InterpBase::XML_FORM, true,
     {"<secs:message sf=\"S1F13\" wait=\"TRUE\" transaction=\"1\">\n"
      " <body> <List>     <item name=\"MDLN\" type=\"ascii\">  TOOL-1    </item>\n"
      "    <item name=\"SOFTREV\" type=\"ascii\">  1.0.3    </item>\n"
      " </List>   </body>\n"
      "</secs:message> ",
      " <List>     <item name=\"MDLN\" type=\"ascii\">  TOOL-1    </item>\n"
      "    <item name=\"SOFTREV\" type=\"ascii\">  1.0.3    </item>\n"
      " </List> ",
      "    <item name=\"MDLN\" type=\"ascii\">  TOOL-1    </item>\n", " TOOL-1 "}},
};

TEST_F(PrintSinkTest, EverySinkAndToStringGiveTheLiteralTextOfEachForm)
{
    // The same four objects are printed again for each row and sink, so a print that altered its
    // object would show up in a later comparison.
    const std::vector<Printable> objects = printables();
    for (const FormRow& row : kFormRows) {
        for (size_t i = 0; i < objects.size(); ++i) {
            SCOPED_TRACE(std::string(row.name) + ", " + objects[i].what);
            const std::string expected = row.expected[i];

            ZS2StringSink text(row.form, row.names);
            objects[i].print(&text);
            EXPECT_EQ(expected, text.text());

            // A fresh temporary file for each object keeps earlier output out of contentOf(),
            // which reads from the start.
            File file(std::tmpfile());
            ASSERT_TRUE(file);
            ZS2FileSink toFile(file.get(), row.form, row.names);
            objects[i].print(&toFile);
            EXPECT_EQ(expected, contentOf(file.get()));

            std::ostringstream out;
            ZS2OStreamSink toStream(out, row.form, row.names);
            objects[i].print(&toStream);
            EXPECT_EQ(expected, out.str());

            EXPECT_EQ(expected, objects[i].text(row.form, row.names));
        }
    }
}

TEST_F(PrintSinkTest, FormAndNamesPassThroughToThePrintOperations)
{
    // Beside a sink of the test's own, in every form (the SML form included).
    const std::vector<Printable> objects = printables();
    // Three forms, two name flags and four objects give 24 combinations. They are compared with a
    // reference sink instead of literal texts, because kFormRows has no row for the SML form.
    for (ZS2InterpBase::Form form : {ZS2InterpBase::PLAIN_FORM, ZS2InterpBase::XML_FORM, ZS2InterpBase::SML_FORM}) {
        for (bool names : {false, true}) {
            for (const Printable& object : objects) {
                SCOPED_TRACE(std::string(object.what) + ", form " + std::to_string(form) + ", names " +
                             std::to_string(names));
                StringSink reference;
                reference.setForm(form);
                reference.setShowNames(names);
                object.print(&reference);

                ZS2StringSink text(form, names);
                EXPECT_EQ(form, text.form());
                EXPECT_EQ(names, text.showNames());
                object.print(&text);
                EXPECT_EQ(reference.m_text, text.text());
                EXPECT_EQ(reference.m_text, object.text(form, names));
            }
        }
    }
}

TEST_F(PrintSinkTest, DefaultsArePlainFormWithNamesAndStandardOutput)
{
    const std::string plain = kFormRows[1].expected[0];
    EXPECT_EQ(plain, toString(*m_message));
    EXPECT_EQ(kFormRows[1].expected[2], toString(*m_mdln));
    EXPECT_EQ(kFormRows[1].expected[3], toString(*m_mdln->atom()));

    ZS2StringSink text;
    m_message->print(&text);
    EXPECT_EQ(plain, text.text());

    // The sink is built inside the captured call, with no arguments, and must pick stdout itself.
    // The second capture gives just a form, which must also leave the file at stdout.
    EXPECT_EQ(plain, captureStdout([&] {
                  ZS2FileSink out;
                  EXPECT_EQ(stdout, out.file());
                  m_message->print(&out);
              }));
    EXPECT_EQ(kFormRows[2].expected[0], captureStdout([&] {
                  ZS2FileSink out(ZS2InterpBase::XML_FORM);
                  m_message->print(&out);
              }));

    std::ostringstream stream;
    ZS2OStreamSink toStream(stream);
    m_message->print(&toStream);
    EXPECT_EQ(plain, stream.str());
}

TEST_F(PrintSinkTest, TextsArriveUnchangedAndInOrder)
{
    // The explicit length of 12 counts the embedded zero and the line break. Built from the
    // literal alone, the string would end after "zero ", at 5 characters.
    const std::string first("zero \0 byte\n", 12);
    const std::string second = "second\n";

    ZS2StringSink text;
    text.print(first);
    text.printf("%s%d", "second", 2);
    EXPECT_EQ(first + "second2", text.text());
    // After clear() the sink is used again, and the next text must stand alone, without "second2"
    // before it.
    text.clear();
    EXPECT_EQ("", text.text());
    text.print(second);
    EXPECT_EQ(second, text.text());

    File file(std::tmpfile());
    ASSERT_TRUE(file);
    ZS2FileSink toFile(file.get());
    toFile.print(first);
    toFile.print(second);
    EXPECT_EQ(first + second, contentOf(file.get()));

    std::ostringstream stream;
    ZS2OStreamSink toStream(stream);
    toStream.print(first);
    toStream.print(second);
    EXPECT_EQ(first + second, stream.str());
    // The addresses must agree: the sink writes into the caller's stream, which therefore has to
    // outlive it.
    EXPECT_EQ(&stream, &toStream.stream());
}

TEST_F(PrintSinkTest, NullFileSwallowsEverything)
{
    // An explicit null file differs from no file argument: the sink keeps the null and does not
    // fall back to stdout, so the capture stays empty.
    ZS2FileSink none(static_cast<FILE*>(nullptr), ZS2InterpBase::XML_FORM);
    EXPECT_EQ("", captureStdout([&] { m_message->print(&none); }));
    EXPECT_EQ(nullptr, none.file());
}

}  // namespace
