// Pins the reading of list items decoded from literal SEMI E5 bytes: members
// by position and by iteration, a whole list value read the same way, the
// lookups of one level and of the whole tree, the rows of a repeated
// structure, and values read by member name with the reason for a refusal.
#include "ZS2ListItem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Definitions.h"
#include "LogCapture.h"
#include "ZS2List.h"
#include "ZS2Message.h"

namespace {

typedef std::unique_ptr<ZS2Message> MessagePtr;

class ZS2ListItemTest : public testing::Test {
protected:
    static void SetUpTestSuite() { defineTestDictionary(); }

    // The received bytes decoded as a receiving device does; the message
    // owns the list items the tests read.
    static MessagePtr decoded(const Bytes& bytes)
    {
        std::unique_ptr<ZS2OStream> stream(streamOf(bytes));
        MessagePtr message(ZS2MessageDictionary::instance()->make(stream.get()));
        EXPECT_FALSE(message->noise());
        return message;
    }

    static const ZS2ListItem& body(const MessagePtr& message)
    {
        return *static_cast<const ZS2ListItem*>(message->items().front());
    }
};

// S6F11 Event Report Send: DATAID 1, CEID 10; report 5 with the values "OK"
// and the list {U1 1, U1 2}, report 6 with the value U2 300.
const Bytes kS6F11 = {
    0x00, 0x00, 0x86, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,
    0x01, 0x03,
    0xB1, 0x04, 0x00, 0x00, 0x00, 0x01,
    0xB1, 0x04, 0x00, 0x00, 0x00, 0x0A,
    0x01, 0x02,
    0x01, 0x02, 0xB1, 0x04, 0x00, 0x00, 0x00, 0x05,
    0x01, 0x02, 0x41, 0x02, 'O', 'K', 0x01, 0x02, 0xA5, 0x01, 0x01, 0xA5, 0x01, 0x02,
    0x01, 0x02, 0xB1, 0x04, 0x00, 0x00, 0x00, 0x06,
    0x01, 0x01, 0xA9, 0x02, 0x01, 0x2C,
};

}  // namespace

TEST_F(ZS2ListItemTest, MembersReadByPositionAndByIteration)
{
    MessagePtr message = decoded(kS2F42);
    const ZS2ListItem& list = body(message);
    ASSERT_EQ(2u, list.memberCount());
    ASSERT_NE(nullptr, list.at(0));
    EXPECT_EQ("HCACK", list.at(0)->name());
    EXPECT_EQ(nullptr, list.at(2));
    EXPECT_EQ(nullptr, list.listAt(0));
    const ZS2ListItem* rows = list.listAt(1);
    ASSERT_NE(nullptr, rows);
    ASSERT_EQ(2u, rows->memberCount());
    EXPECT_EQ(nullptr, rows->listAt(2));

    std::vector<std::string> names;
    for (const ZS2Item* member : *rows->listAt(1))
        names.push_back(member->name());
    EXPECT_EQ((std::vector<std::string>{"CPNAME", "CPACK"}), names);

    ZS2ListItem& writable = *static_cast<ZS2ListItem*>(message->items().front());
    EXPECT_EQ(writable.at(1), list.at(1));
    EXPECT_EQ(list.memberq(), static_cast<int>(list.memberCount()));
}

TEST_F(ZS2ListItemTest, AWholeListValueReadsByPositionAsAListItemDoes)
{
    // S1F4: L[SV] with SV "A", SV U2 {1 2} and SV holding the list {U1 7, A "X"}.
    MessagePtr message = decoded(header(1, 4) + Bytes{0x01, 0x03, 0x41, 0x01, 'A', 0xA9, 0x04, 0x00, 0x01,
                                                      0x00, 0x02, 0x01, 0x02, 0xA5, 0x01, 0x07, 0x41, 0x01, 'X'});
    const ZS2ListItem& list = body(message);
    ASSERT_EQ(3u, list.memberCount());
    EXPECT_EQ(nullptr, list.at(0)->listValue());
    const ZS2List* value = list.at(2)->listValue();
    ASSERT_NE(nullptr, value);
    EXPECT_EQ(nullptr, list.listAt(2));
    ASSERT_EQ(2u, value->memberCount());
    EXPECT_EQ(2u, list.at(2)->elementCount());
    int seven = 0;
    EXPECT_TRUE(value->at(0)->value(seven));
    EXPECT_EQ(7, seven);
    std::string x;
    EXPECT_TRUE(value->at(1)->value(x));
    EXPECT_EQ("X", x);
    EXPECT_EQ(nullptr, value->at(2));

    std::vector<int> pair;
    EXPECT_TRUE(list.at(1)->values(pair));
    EXPECT_EQ((std::vector<int>{1, 2}), pair);
}

TEST_F(ZS2ListItemTest, FindSearchesOneLevelAndFindDeepAndFindAllTheWholeTree)
{
    MessagePtr message = decoded(kS6F11);
    const ZS2ListItem& list = body(message);
    EXPECT_EQ(nullptr, list.find("RPTID"));
    const ZS2Item* first = list.findDeep("RPTID");
    ASSERT_NE(nullptr, first);
    unsigned rptid = 0;
    EXPECT_TRUE(first->value(rptid));
    EXPECT_EQ(5u, rptid);
    EXPECT_EQ(list.find("CEID"), list.findDeep("CEID"));

    std::vector<std::string> values;
    for (const ZS2Item* v : list.findAll("V"))
        values.push_back(v->atom()->toString());
    EXPECT_EQ((std::vector<std::string>{"OK", "1, 2 ", "300"}), values);

    // List items carry the generic list definition and are never matched.
    EXPECT_EQ(nullptr, list.findDeep("List"));
    EXPECT_TRUE(list.findAll("List").empty());
    EXPECT_EQ(nullptr, list.findDeep("SVID"));
    EXPECT_EQ(nullptr, list.findDeep(nullptr));
    EXPECT_TRUE(list.findAll(nullptr).empty());

    ZS2ListItem& writable = *static_cast<ZS2ListItem*>(message->items().front());
    EXPECT_EQ(first, writable.findDeep("RPTID"));
    EXPECT_EQ(3u, writable.findAll("V").size());
}

TEST_F(ZS2ListItemTest, FindRowsGivesEachRowOfARepeatedStructure)
{
    MessagePtr message = decoded(kS2F42);
    const ZS2ListItem& list = body(message);
    std::vector<std::pair<std::string, int>> acks;
    for (const ZS2ListItem* row : list.findRows("CPNAME")) {
        std::string name;
        int ack = -1;
        EXPECT_TRUE(row->valueOf("CPNAME", name));
        EXPECT_TRUE(row->valueOf("CPACK", ack));
        acks.emplace_back(name, ack);
    }
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"PPID", 1}, {"LOT", 2}}), acks);

    // The list that holds the name directly is a row of its own.
    std::vector<const ZS2ListItem*> top = list.findRows("HCACK");
    ASSERT_EQ(1u, top.size());
    EXPECT_EQ(&list, top[0]);
    EXPECT_TRUE(list.findRows("CPVAL").empty());

    MessagePtr none = decoded(header(2, 42) + Bytes{0x01, 0x02, 0x21, 0x01, 0x00, 0x01, 0x00});
    EXPECT_TRUE(body(none).findRows("CPNAME").empty());
}

TEST_F(ZS2ListItemTest, ValueOfReadsADirectMemberAndSaysWhichIsMissing)
{
    MessagePtr message = decoded(kS2F42);
    const ZS2ListItem& list = body(message);
    unsigned hcack = 0;
    EXPECT_TRUE(list.valueOf("HCACK", hcack));
    EXPECT_EQ(3u, hcack);
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(list.valuesOf("HCACK", bytes));
    EXPECT_EQ((std::vector<unsigned char>{3}), bytes);

    LogCapture log;
    std::string name = "kept";
    EXPECT_FALSE(list.valueOf("CPNAME", name));
    EXPECT_EQ("kept", name);
    EXPECT_FALSE(list.valuesOf("HCACKX", bytes));
    std::string text;
    EXPECT_FALSE(list.valueOf("HCACK", text));
    EXPECT_FALSE(list.listAt(1)->value(hcack));
    EXPECT_EQ("ZS2ListItem::valueOf: no member named CPNAME.\n"
              "ZS2ListItem::valueOf: no member named HCACKX.\n"
              "ZS2Atom::value: B[1] is not read as string.\n"
              "ZS2ItemBase::value: item List has no value.\n",
              log.errors());
}
