// Pins the one-expression body builder against the standard definitions: the
// SEMI E5 bytes of every value it makes and of S1F13, S2F41/S2F42 and
// S6F11/S6F12 built with it, the item names the layout gives unnamed
// elements, and the reason of every refusal (nothing leaks on any of them).
#include "ZS2Build.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Definitions.h"
#include "LogCapture.h"
#include "ZS2Ascii.h"
#include "ZS2Atom.h"
#include "ZS2DefineMessage.h"
#include "ZS2Item.h"
#include "ZS2ListItem.h"
#include "ZS2Message.h"
#include "ZS2Stream.h"

using namespace ZS2Build;

namespace {

typedef std::unique_ptr<ZS2Message> MessagePtr;

class ZS2BuildTest : public testing::Test {
protected:
    // Runs once, before the first test of the suite. The tests that build messages depend on it:
    // message layouts such as S2F41's and item names such as RCMD have to be defined before the
    // builder can look them up.
    static void SetUpTestSuite() { ASSERT_EQ(0, ZS2DefineMessage::define()); }
};

// Writes the value alone, with no message header, so the result starts at the item's format byte.
Bytes encoded(const ZS2Atom& value)
{
    ZS2OStream out;
    value.get(out);
    return bytesOf(out);
}

// Writes the whole message, so the result is the 10 header bytes followed by the body. The
// parameter is not const because the stream's set() takes a pointer to a non-const message.
Bytes encoded(ZS2Message& message)
{
    ZS2OStream out;
    out.set(&message);
    return bytesOf(out);
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The 10 header bytes of a message the builder made: device 1, no end bit.
Bytes head(unsigned char stream, unsigned char function, unsigned system = 0)
{
    // The top bit of the stream byte is the wait bit, and callers put it in themselves: 0x81 is
    // stream 1 with a reply expected, 0x01 is stream 1 without. The system bytes go out high byte
    // first, so 0x00010002 becomes 00 01 00 02.
    return Bytes{0x00, 0x01, stream, function, 0x00, 0x00,
                 static_cast<unsigned char>(system >> 24), static_cast<unsigned char>(system >> 16),
                 static_cast<unsigned char>(system >> 8), static_cast<unsigned char>(system)};
}

// Shared by s2f41() and the expected headers below. The S2F42 row expects the same number, because
// a reply has to carry the system bytes of its primary.
const unsigned kS2F41System = 0x00010002;

MessagePtr s2f41()
{
    // The code holds the stream in its high byte and the function in its low byte: 0x0229 is
    // stream 2, function 0x29 = 41. The second element is a list of parameters, each a list of
    // name and value, which is why a single parameter still needs two nested L().
    MessagePtr m = message(0x0229, L(A("START"), L(L(A("PPID"), A("R7")))));
    m->transNum(kS2F41System);
    return m;
}

MessagePtr s6f11()
{
    // One event with one report: the innermost list holds the report's values. U1({1, 2}) is one
    // item carrying two numbers, not two items, so the report has two values and not three.
    MessagePtr m = message(0x060B, L(U4(1), U4(10), L(L(U4(5), L(A("OK"), U1({1, 2}))))));
    m->transNum(0x00010003);
    return m;
}

}  // namespace

TEST_F(ZS2BuildTest, EachValueEncodesToItsLiteralBytes)
{
    struct Row {
        const char* name;
        // A function rather than a finished Node, so that each value is built inside the loop,
        // where SCOPED_TRACE already names the row if building it fails.
        std::function<Node()> make;
        Bytes bytes;
    };
    // The two ends of the 64-bit ranges. A detour through a double or through the other signedness
    // would change the bytes expected for them.
    const std::uint64_t u8max = std::numeric_limits<std::uint64_t>::max();
    const std::int64_t i8min = std::numeric_limits<std::int64_t>::min();
    // The low two bits of the format byte tell how many length bytes follow, which is why the long
    // rows are there: 255 bytes is the most that one length byte holds, so 256 characters turn
    // 0x41 into 0x42 with length 01 00, and 65536 binary bytes need 0x23 with 01 00 00. The length
    // counts bytes, not elements: three U2 values give 6. The text with a zero byte is made with
    // an explicit size of 3, since a plain literal would end at the zero.
    const Row rows[] = {
        {"A", [] { return A("AB"); }, {0x41, 0x02, 0x41, 0x42}},
        {"A with a zero byte", [] { return A(std::string("A\0B", 3)); }, {0x41, 0x03, 0x41, 0x00, 0x42}},
        {"A empty", [] { return A(); }, {0x41, 0x00}},
        {"A of 256 bytes", [] { return A(std::string(256, 'x')); },
         Bytes{0x42, 0x01, 0x00} + Bytes(256, 'x')},
        {"J", [] { return J("ab"); }, {0x45, 0x02, 0x61, 0x62}},
        {"B", [] { return B({1, 2}); }, {0x21, 0x02, 0x01, 0x02}},
        {"B one byte", [] { return B(0x0A); }, {0x21, 0x01, 0x0A}},
        {"B empty", [] { return B(); }, {0x21, 0x00}},
        {"B of 65536 bytes", [] { return B(std::vector<unsigned char>(65536, 7)); },
         Bytes{0x23, 0x01, 0x00, 0x00} + Bytes(65536, 7)},
        {"BOOLEAN", [] { return BOOLEAN(true); }, {0x25, 0x01, 0xFF}},
        {"BOOLEAN array", [] { return BOOLEAN({true, false}); }, {0x25, 0x02, 0xFF, 0x00}},
        {"BOOLEAN from a vector", [] { return BOOLEAN(std::vector<bool>{false}); }, {0x25, 0x01, 0x00}},
        {"BOOLEAN empty", [] { return BOOLEAN(); }, {0x25, 0x00}},
        {"I1", [] { return I1(-1); }, {0x65, 0x01, 0xFF}},
        {"I2", [] { return I2(-2); }, {0x69, 0x02, 0xFF, 0xFE}},
        {"I4", [] { return I4(-4); }, {0x71, 0x04, 0xFF, 0xFF, 0xFF, 0xFC}},
        {"I8 minimum", [=] { return I8(i8min); }, {0x61, 0x08, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {"I4 array", [] { return I4({1, -1}); }, {0x71, 0x08, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"I2 empty", [] { return I2(); }, {0x69, 0x00}},
        {"U1", [] { return U1(255); }, {0xA5, 0x01, 0xFF}},
        {"U2 array", [] { return U2({1, 2, 3}); }, {0xA9, 0x06, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03}},
        {"U4", [] { return U4(7); }, {0xB1, 0x04, 0x00, 0x00, 0x00, 0x07}},
        {"U4 from a vector", [] { return U4(std::vector<unsigned>{1, 2}); },
         {0xB1, 0x08, 0, 0, 0, 1, 0, 0, 0, 2}},
        {"U4 empty", [] { return U4(); }, {0xB1, 0x00}},
        {"U8 maximum", [=] { return U8(u8max); }, {0xA1, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"F4", [] { return F4(1.5); }, {0x91, 0x04, 0x3F, 0xC0, 0x00, 0x00}},
        {"F4 from an integer", [] { return F4(2); }, {0x91, 0x04, 0x40, 0x00, 0x00, 0x00}},
        {"F8", [] { return F8(-2.0); }, {0x81, 0x08, 0xC0, 0, 0, 0, 0, 0, 0, 0}},
        {"F8 empty", [] { return F8(); }, {0x81, 0x00}},
        {"F4 infinity", [] { return F4(std::numeric_limits<double>::infinity()); },
         {0x91, 0x04, 0x7F, 0x80, 0x00, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Node node = row.make();
        // Fatal, because value() is dereferenced on the next line. A wrong encoding is only an
        // EXPECT, so the remaining rows still run.
        ASSERT_FALSE(node.isList());
        EXPECT_EQ(row.bytes, encoded(*node.value()));
    }
}

TEST_F(ZS2BuildTest, StandardMessagesEncodeToTheirLiteralBytes)
{
    struct Row {
        const char* name;
        std::function<MessagePtr()> make;
        Bytes bytes;
    };
    // For a list the length counts elements, not bytes: 0x01 0x03 opens a list of three, however
    // long they are. Rows that call head() without system bytes expect zeros, which is what a
    // built message carries until transNum() is called. Primaries here have the wait bit in the
    // stream byte (0x81, 0x82, 0x86), replies do not (0x01, 0x02, 0x06).
    const Row rows[] = {
        {"S1F1 header only", [] { return message(0x0101); }, head(0x81, 0x01)},
        {"S1F13", [] { return message(0x010D, L(A("TOOL-1"), A("1.0.3"))); },
         head(0x81, 0x0D) + Bytes{0x01, 0x02, 0x41, 0x06} + text("TOOL-1") + Bytes{0x41, 0x05} +
             text("1.0.3")},
        {"S1F3 empty list", [] { return message(0x0103, L()); }, head(0x81, 0x03) + Bytes{0x01, 0x00}},
        {"S1F3 SVIDs of three formats, one empty",
         [] { return message(0x0103, L(U4(), A("X"), I2({1, -2}))); },
         head(0x81, 0x03) + Bytes{0x01, 0x03, 0xB1, 0x00, 0x41, 0x01, 0x58, 0x69, 0x04, 0x00, 0x01, 0xFF, 0xFE}},
        {"S2F41", [] { return s2f41(); },
         head(0x82, 0x29, kS2F41System) + Bytes{0x01, 0x02, 0x41, 0x05} + text("START") +
             Bytes{0x01, 0x01, 0x01, 0x02, 0x41, 0x04} + text("PPID") + Bytes{0x41, 0x02} + text("R7")},
        {"S2F41 with its item names",
         [] {
             // The names must leave no trace in the encoding: the body bytes expected here are
             // those of the unnamed S2F41 row above. Only the system bytes differ, as transNum()
             // is not called.
             return message(0x0229, L(item("RCMD", A("START")),
                                      L(L(item("CPNAME", A("PPID")), item("CPVAL", A("R7"))))));
         },
         head(0x82, 0x29) + Bytes{0x01, 0x02, 0x41, 0x05} + text("START") +
             Bytes{0x01, 0x01, 0x01, 0x02, 0x41, 0x04} + text("PPID") + Bytes{0x41, 0x02} + text("R7")},
        {"S2F42 reply", [] { return reply(*s2f41(), L(B(0), L(L(A("PPID"), B(0))))); },
         head(0x02, 0x2A, kS2F41System) + Bytes{0x01, 0x02, 0x21, 0x01, 0x00, 0x01, 0x01, 0x01, 0x02,
                                               0x41, 0x04} +
             text("PPID") + Bytes{0x21, 0x01, 0x00}},
        {"S6F11 with a report of a text and a U1 array", [] { return s6f11(); },
         head(0x86, 0x0B, 0x00010003) +
             Bytes{0x01, 0x03, 0xB1, 0x04, 0, 0, 0, 1, 0xB1, 0x04, 0, 0, 0, 10, 0x01, 0x01, 0x01, 0x02,
                   0xB1, 0x04, 0, 0, 0, 5, 0x01, 0x02, 0x41, 0x02, 0x4F, 0x4B, 0xA5, 0x02, 0x01, 0x02}},
        {"S6F12 reply", [] { return reply(*s6f11(), B(0)); },
         head(0x06, 0x0C, 0x00010003) + Bytes{0x21, 0x01, 0x00}},
        {"S1F13 by stream and function", [] { return message(1, 13, L(A("TOOL-1"), A("1.0.3"))); },
         head(0x81, 0x0D) + Bytes{0x01, 0x02, 0x41, 0x06} + text("TOOL-1") + Bytes{0x41, 0x05} +
             text("1.0.3")},
        {"S1F13 by name", [] { return message("S1F13", L(A("TOOL-1"), A("1.0.3"))); },
         head(0x81, 0x0D) + Bytes{0x01, 0x02, 0x41, 0x06} + text("TOOL-1") + Bytes{0x41, 0x05} +
             text("1.0.3")},
        {"S1F1 by lower-case name", [] { return message("s1f1"); }, head(0x81, 0x01)},
        {"S1F4 nested lists kept whole in SV", [] { return message(0x0104, L(L(L(), L(U1(1))))); },
         head(0x01, 0x04) + Bytes{0x01, 0x01, 0x01, 0x02, 0x01, 0x00, 0x01, 0x01, 0xA5, 0x01, 0x01}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MessagePtr built = row.make();
        ASSERT_NE(nullptr, built);
        EXPECT_EQ(row.bytes, encoded(*built));
    }
}

TEST_F(ZS2BuildTest, UnnamedElementsTakeTheNamesOfTheLayout)
{
    // s2f41() names none of its elements, so a lookup by name can succeed only if the builder took
    // the names from each element's position in the layout.
    MessagePtr command = s2f41();
    ASSERT_NE(nullptr, command->getAtom("RCMD"));
    EXPECT_EQ("START", command->getAtom("RCMD")->toString());
    EXPECT_EQ("PPID", command->getAtom("CPNAME")->toString());
    EXPECT_EQ("R7", command->getAtom("CPVAL")->toString());
    EXPECT_EQ(Z_ASCII, command->getAtom("CPVAL")->format());

    MessagePtr event = s6f11();
    EXPECT_EQ(10u, event->getAtom("CEID")->getUInt());
    EXPECT_EQ(5u, event->getAtom("RPTID")->getUInt());
    std::vector<z_value> values;
    // The layout repeats V for each value of a report, so both elements of the innermost list get
    // that name and getValue() collects them in order. The U1 array is the second of them, one
    // value with a count of 2.
    ASSERT_EQ(2, event->getValue("V", values));
    EXPECT_EQ("OK", values[0].toString());
    EXPECT_EQ(2u, values[1].count());
}

TEST_F(ZS2BuildTest, ABuiltMessageCountsAsOneBuiltByHand)
{
    MessagePtr built = s2f41();
    // A message counts its items as they are added: the body goes in whole.
    MessagePtr byHand = ZS2Message::create(0x0229);
    auto body = std::make_unique<ZS2ListItem>();
    body->add(ZS2Item::factory("RCMD", std::make_unique<ZS2Ascii>("START")));
    // Each add() takes ownership and returns the list just added, so the chain makes the parameter
    // list, then the pair inside it. The pointer stays good after body is moved, since only
    // ownership changes hands, but the pair has to be filled before that for its items to be
    // counted.
    ZS2ListItem* pair = body->add(std::make_unique<ZS2ListItem>())->add(std::make_unique<ZS2ListItem>());
    pair->add(ZS2Item::factory("CPNAME", std::make_unique<ZS2Ascii>("PPID")));
    pair->add(ZS2Item::factory("CPVAL", std::make_unique<ZS2Ascii>("R7")));
    byHand->add(std::move(body));
    EXPECT_EQ(byHand->itemCount(), built->itemCount());
    EXPECT_EQ(byHand->dataSize(), built->dataSize());
    EXPECT_FALSE(built->isComplete());
    EXPECT_TRUE(built->reply());
}

TEST_F(ZS2BuildTest, ElementsAreValuesThatCanBeCopiedAndBuiltAtRunTime)
{
    Node parameter = L(A("PPID"), A("R7"));
    std::vector<Node> parameters;
    // Copies the element, so each entry has to own a value of its own. Moving the vector into L()
    // below then leaves the original untouched, which the isUsable() check after it confirms.
    for (int i = 0; i < 2; ++i)
        parameters.push_back(parameter);
    MessagePtr command = message(0x0229, L(A("START"), L(std::move(parameters))));
    std::vector<z_value> names;
    // One CPNAME from each of the two copies.
    EXPECT_EQ(2, command->getValue("CPNAME", names));
    EXPECT_TRUE(parameter.isUsable());

    Node moved = std::move(parameter);
    // Looks at a moved-from element on purpose: it may still be asked whether it is usable, and
    // has to say no.
    EXPECT_FALSE(parameter.isUsable());
    EXPECT_TRUE(moved.isUsable());
}

TEST_F(ZS2BuildTest, EveryRefusalSaysWhy)
{
    struct Row {
        const char* name;
        // Returns nothing because the result does not matter: the refusal has to come as an
        // exception while the expression is evaluated.
        std::function<void()> build;
        const char* reason;
    };
    // Byte positions in the reasons count from the start of the message, so byte 10 is the first
    // one after the header. Byte 36 in the S6F11 row is reached by 10 header bytes, 2 for the
    // outer list, 6 for each of the two U4 items, 2 each for the report list and the report, 6 for
    // its U4 and 2 for the list of values. The text that is too long has 0x1000000 characters, one
    // more than three length bytes can express. Code 0x4001 is stream 0x40 = 64, function 1.
    const Row rows[] = {
        {"unknown item name", [] { item("RCMDX", A("START")); }, "unknown item name RCMDX"},
        {"format the item does not allow", [] { item("HCACK", A("OK")); },
         "HCACK does not allow A (allowed: B)"},
        {"array of a format the item does not allow", [] { item("RCMD", U2({1, 2})); },
         "RCMD does not allow U2 (allowed: A I1 U1)"},
        {"list for a plain item", [] { item("RCMD", L()); }, "RCMD does not allow L (allowed: A I1 U1)"},
        {"a named item as a value", [] { item("RCMD", item("CPNAME", A("x"))); },
         "RCMD takes a value, not the item CPNAME"},
        {"U1 too large", [] { U1(300); }, "U1 value 300 is out of range"},
        {"U4 negative", [] { U4({1, -1}); }, "U4 value -1 is out of range"},
        {"I1 too large", [] { I1(128); }, "I1 value 128 is out of range"},
        {"I8 too large", [] { I8(std::numeric_limits<std::uint64_t>::max()); },
         "I8 value 18446744073709551615 is out of range"},
        {"fraction for an integer format", [] { U4(1.5); },
         "U4 takes integers, not the floating-point value 1.5"},
        {"F4 too large", [] { F4(1e300); }, "F4 value 1e+300 is out of range"},
        {"a numeric format of another code", [] { NumberFormat{Z_ASCII}(1); },
         "A is not a numeric format"},
        {"a text format of another code", [] { TextFormat{Z_UINT4}("x"); }, "U4 is not a text format"},
        {"a text format without an item class", [] { TextFormat{Z_UNICODE}("x"); },
         "UNICODE cannot be built"},
        {"null text", [] { A(static_cast<const char*>(nullptr)); }, "A of a null text"},
        {"text too long", [] { A(std::string(0x1000000, 'x')); },
         "A of 16777216 bytes is longer than an item can carry (16777215 bytes)"},
        {"null value", [] { Node none{std::unique_ptr<ZS2Atom>()}; }, "a body element without a value"},
        {"element used after it was moved",
         [] {
             // After the move the variable still exists but holds no value, and L() has to refuse
             // it rather than make a list with a gap.
             Node text = A("x");
             Node taken = std::move(text);
             L(text);
         },
         "a body element is used after it was moved"},
        {"undefined message", [] { message(0x4001, L()); }, "S64F1 is not defined"},
        {"undefined message by name", [] { message("S64F1", L()); }, "S64F1 is not defined"},
        {"stream out of range", [] { message(128, 1); }, "stream 128 is out of range (0 to 127)"},
        {"function out of range", [] { message(1, 256); }, "function 256 is out of range (0 to 255)"},
        {"name of another shape", [] { message("S2-F41"); }, "\"S2-F41\" is not a stream and function such as S2F41"},
        {"name with more after it", [] { message("S2F41x"); }, "\"S2F41x\" is not a stream and function such as S2F41"},
        {"name with too many digits", [] { message("S0002F41"); },
         "\"S0002F41\" is not a stream and function such as S2F41"},
        {"null name", [] { message(static_cast<const char*>(nullptr)); },
         "\"\" is not a stream and function such as S2F41"},
        {"more top-level elements than the layout", [] { message(0x060C, B(0), B(1)); },
         "the body has more top-level elements (2) than S6F12 defines (1)"},
        {"a body for a message without one", [] { message(0x0101, L()); },
         "the body has more top-level elements (1) than S1F1 defines (0)"},
        {"a list shorter than its layout", [] { message(0x0229, L(A("START"))); },
         "S2F41: byte 10: L[2] expected, found L[1]"},
        {"unnamed value of a refused format", [] { message(0x060C, A("x")); },
         "S6F12: byte 10: item ACKC6: expected B, found A"},
        {"a nested value of a refused format",
         [] { message(0x060B, L(U4(1), U4(10), L(L(U4(5), L(J("x")))))); },
         "S6F11: byte 36: item V: expected one of L B BOOLEAN A I1 I2 I4 I8 U1 U2 U4 U8 F4 F8, found J"},
        {"a name where the layout has another",
         [] { message(0x0229, L(item("CPNAME", A("START")), L())); },
         "CPNAME is given where S2F41 has RCMD"},
        {"a name inside a list kept whole",
         [] { message(0x060B, L(U4(1), U4(10), L(L(U4(5), L(L(item("CPNAME", A("x")))))))); },
         "V keeps its list whole: the name CPNAME inside it is not kept"},
        {"reply to a secondary", [] { reply(*message(0x0102), L()); }, "S1F2 is not a primary message"},
        {"reply that is not defined", [] { reply(*message(0x0901, B({0}))); },
         "the reply S9F2 to S9F1 is not defined"},
    };
    LogCapture log;   // the decoder's own texts for bodies that do not fit
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            row.build();
            // Reached only when nothing was thrown. It records the failure without leaving the
            // loop, so the later rows are still tried.
            ADD_FAILURE() << "built";
        } catch (const Error& error) {
            // Compares the characters, not the pointers, and the whole text: rewording a message
            // in the builder means changing its row here.
            EXPECT_STREQ(row.reason, error.what());
        }
    }
}
