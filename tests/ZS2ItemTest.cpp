// Pins the message items: the format rule, joining values with add, copies,
// clones and replicas, counting list items, find, the print and dump forms,
// the dictionary's and the checked factory, the adds that take ownership by
// std::unique_ptr, and reading an item's value through its atom.
#include "ZS2Item.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Definitions.h"
#include "LogCapture.h"
#include "ZS2Array.h"
#include "ZS2Ascii.h"
#include "ZS2Binary.h"
#include "ZS2Boolean.h"
#include "ZS2Int2.h"
#include "ZS2List.h"
#include "ZS2ListItem.h"
#include "ZS2UInt1.h"
#include "ZS2UInt2.h"
#include "ZS2UInt4.h"

namespace {

// The dictionary is a singleton filled once, before the first test of the suite. def hands out a
// pointer into it, so a test passes that pointer to items and leaves its deletion alone.
class ZS2ItemTest : public testing::Test {
protected:
    static void SetUpTestSuite() { defineTestDictionary(); }
    const ZS2ItemType* def(const char* name) { return ZS2ItemDictionary::instance()->find(name); }
};

// Returns a bare pointer from new, so each caller must hand it to an owner at once: an item, or a
// unique_ptr for the checked factory.
ZS2Atom* u4Array(std::initializer_list<unsigned int> values)
{
    ZS2Array<unsigned int>* array = new ZS2Array<unsigned int>;
    for (unsigned int v : values)
        array->add(v);
    return array;
}

}  // namespace

TEST_F(ZS2ItemTest, FormatCarriesTheArrayFlagForSeveralNumericElements)
{
    ZS2Item array(def("DATALENGTH"), u4Array({1, 2, 3}));
    EXPECT_EQ(Z_ARRAY | Z_UINT4, array.format());
    // Ten characters still give plain Z_ASCII: the length of a text does not set the array flag,
    // while three U4 elements do.
    ZS2Item text(def("MDLN"), new ZS2Ascii("0123456789"));
    EXPECT_EQ(Z_ASCII, text.format());
    ZS2Item none(def("DATALENGTH"), nullptr);
    EXPECT_EQ(Z_UINT4, none.format());
    // Without a value this definition reports Z_ASCII; the same definition holding a list reports
    // Z_LIST below.
    ZS2Item listDefinitionWithoutValue(def("ATTRDATA"), nullptr);
    EXPECT_EQ(Z_ASCII, listDefinitionWithoutValue.format());
    ZS2Item listDefinitionWithList(def("ATTRDATA"), new ZS2List);
    EXPECT_EQ(Z_LIST, listDefinitionWithList.format());
    EXPECT_TRUE(listDefinitionWithList.isListItem());
    EXPECT_TRUE(listDefinitionWithList.isObject());
    EXPECT_EQ("MDLN", text.name());
    // The ten characters measure 11, one more than the length of the text.
    EXPECT_EQ(11, text.size());
}

TEST_F(ZS2ItemTest, AddJoinsValuesOfTheSameFormat)
{
    std::unique_ptr<ZS2Item> item(ZS2Item::factory("DATALENGTH"));
    ZS2UInt2 first(5);
    // A return of 0 covers two cases: the empty item took the value over, as here, or the value
    // was refused, as further down. Only this value comes from new, because the item keeps it. The
    // later ones are locals, so add must neither keep nor delete them.
    EXPECT_EQ(0, item->add(new ZS2UInt2(first)));       // takes the value
    ZS2UInt2 second(6);
    EXPECT_EQ(1, item->add(&second));                  // joins: two elements
    EXPECT_EQ(2u, item->atom()->count());
    EXPECT_EQ(Z_ARRAY | Z_UINT2, item->atom()->format());
    ZS2UInt2 third(7);
    EXPECT_EQ(1, item->add(&third));                   // appended to the array
    EXPECT_EQ(3u, item->atom()->count());
    EXPECT_EQ(7, item->atom()->getIntAt(2));
    ZS2Int2 other(1);
    // Signed and unsigned two-byte integers count as different formats. Nothing is converted, and
    // the three elements stay as they were.
    EXPECT_EQ(0, item->add(&other));                   // another format
    ZS2Array<unsigned short> several;
    several.add(1);
    several.add(2);
    EXPECT_EQ(0, item->add(&several));                 // arrays are not joined in
    EXPECT_EQ(3u, item->atom()->count());

    ZS2Item flags(def("ATTRRELN"), new ZS2Boolean(true));
    ZS2Boolean off(false);
    EXPECT_EQ(1, flags.add(&off));
    ASSERT_EQ(2u, flags.atom()->count());
    EXPECT_EQ(1, flags.atom()->getIntAt(0));
    EXPECT_EQ(0, flags.atom()->getIntAt(1));
}

TEST_F(ZS2ItemTest, AddConcatenatesTextsBinariesAndLists)
{
    ZS2Item text(def("MDLN"), new ZS2Ascii("AB"));
    ZS2Ascii more("CD");
    EXPECT_EQ(1, text.add(&more));
    EXPECT_EQ("ABCD", static_cast<ZS2Ascii*>(text.atom())->value());

    ZS2Item bytes(def("ABS"), new ZS2Binary(0x01));
    ZS2Binary tail(0x02);
    EXPECT_EQ(1, bytes.add(&tail));
    ASSERT_EQ(2u, bytes.atom()->count());
    EXPECT_EQ(0x02, bytes.atom()->bytes()[1]);

    // The item owns first, so it must come from new. The list second stays with the test and is
    // destroyed at its end, so the item must not hold on to that object.
    ZS2List* first = new ZS2List;
    first->add(ZS2value(1u));
    ZS2Item list(def("V"), first);
    ZS2List second;
    second.add(ZS2value(2u));
    EXPECT_EQ(1, list.add(&second));
    EXPECT_EQ(2u, static_cast<ZS2List*>(list.atom())->memberCount());
}

TEST_F(ZS2ItemTest, ClonesReplicasAndCopies)
{
    ZS2Item item(def("DATALENGTH"), u4Array({1, 2}));
    std::unique_ptr<ZS2Item> clone(item.clone());
    EXPECT_NE(item.atom(), clone->atom());
    EXPECT_EQ(2, clone->atom()->getIntAt(1));
    // A replica has the definition and format but no value. It still reports Z_ARRAY with Z_UINT4
    // from its two-element source, whereas an item constructed without a value reports plain
    // Z_UINT4.
    std::unique_ptr<ZS2Item> replica(item.replicate());
    EXPECT_EQ(nullptr, replica->atom());
    EXPECT_EQ(item.format(), replica->format());
    // The clone keeps the source's format even with a replacement value: a single U4 9 is reported
    // with the array flag.
    std::unique_ptr<ZS2Item> withValue(item.clone(new ZS2UInt4(9)));
    EXPECT_EQ(Z_ARRAY | Z_UINT4, withValue->format());
    ZS2Item assigned(def("MDLN"), new ZS2Ascii("x"));
    // Assignment replaces the definition along with the value, so the name changes from MDLN to
    // DATALENGTH, and the value is a copy of its own.
    assigned = item;
    EXPECT_EQ("DATALENGTH", assigned.name());
    EXPECT_NE(item.atom(), assigned.atom());
    // Self-assignment must keep both elements; freeing the old value before copying it would lose
    // them.
    assigned = assigned;
    EXPECT_EQ(2u, assigned.atom()->count());
}

TEST_F(ZS2ItemTest, ListItemCountsMembersAndMeasuresTheirData)
{
    ZS2ListItem list;
    list.add(new ZS2Item(def("DATALENGTH"), new ZS2UInt4(1)));
    ZS2ListItem* inner = new ZS2ListItem;
    inner->add(new ZS2Item(def("MDLN"), new ZS2Ascii("abc")));
    list.add(inner);
    list.add(ZS2Item::factory("ATTRDATA"));   // a plain item of a list definition: one value
    // The list counts 1 for itself and 3 for its direct members, then adds the inner list's own
    // count of 2. The inner list thus counts both as a member and as a list, which gives 6.
    EXPECT_EQ(1 + 3 + (1 + 1), list.itemCount());
    // The U4 gives 4 and "abc" gives 3 + 1. The member without a value and the two lists
    // themselves add nothing.
    EXPECT_EQ(4 + 4, list.size());
    EXPECT_EQ(3, list.memberq());
    // A list item answers to the name List, so find can return a nested list although it does not
    // look inside one.
    EXPECT_EQ(inner, list.find("List"));
    EXPECT_NE(nullptr, list.find("DATALENGTH"));
    EXPECT_EQ(nullptr, list.find("MDLN"));   // nested lists are not searched
    ZS2ListItem empty;
    EXPECT_EQ(nullptr, empty.find("MDLN"));
    EXPECT_EQ(1, empty.itemCount());
    EXPECT_EQ(0, empty.size());
}

TEST_F(ZS2ItemTest, ListItemCopyAssignAndClone)
{
    ZS2ListItem source;
    source.add(new ZS2Item(def("DATALENGTH"), new ZS2UInt4(1)));
    source.add(new ZS2Item(def("MDLN"), new ZS2Ascii("a")));
    // The copy constructor leaves the members behind; clone is the call that duplicates them
    // together with their values.
    ZS2ListItem copy(source);
    EXPECT_EQ(0, copy.memberq());
    std::unique_ptr<ZS2ListItem> clone(source.clone());
    ASSERT_EQ(2, clone->memberq());
    EXPECT_NE(source.items().front()->atom(), clone->items().front()->atom());
    EXPECT_EQ(1u, clone->items().front()->atom()->getUInt());
    ZS2ListItem assigned;
    assigned.add(new ZS2Item(def("MDLN"), new ZS2Ascii("kept")));
    // Assignment appends to what is already there: one kept member plus two from the source make
    // three. The new ones are replicas, so their values are null.
    assigned = source;
    ASSERT_EQ(3, assigned.memberq());
    EXPECT_EQ(nullptr, assigned.items().back()->atom());
}

// add() takes a null member, but a clone of such a list item (and so a copy
// of a message holding it) and an assignment from it called the null
// member's clone() and replicate(). The copies keep the null where it was.
TEST_F(ZS2ItemTest, CloneOfAListItemHoldingANullMemberCrashed)
{
    ZS2ListItem source;
    source.add(new ZS2Item(def("MDLN"), new ZS2Ascii("a")));
    // The cast picks the raw-pointer overload, since add also takes const pointers and unique_ptr.
    // The null takes up a place and counts as a member.
    source.add(static_cast<ZS2Item*>(nullptr));
    std::unique_ptr<ZS2ListItem> clone(source.clone());
    ASSERT_EQ(2, clone->memberq());
    EXPECT_EQ("a", clone->items().front()->atom()->toString());
    EXPECT_EQ(nullptr, clone->items().back());
    ZS2ListItem assigned;
    assigned = source;
    ASSERT_EQ(2, assigned.memberq());
    EXPECT_EQ(nullptr, assigned.items().back());
}

TEST_F(ZS2ItemTest, PrintForms)
{
    ZS2ListItem list;
    list.add(new ZS2Item(def("DATALENGTH"), new ZS2UInt4(7)));
    list.add(new ZS2Item(def("MDLN"), nullptr));
    // The second argument turns on the item names, the first one XML. A member without a value
    // prints just its name here and leaves no trace in the plain form.
    StringSink named(false, true);
    list.print(&named);
    EXPECT_EQ(" { :DATALENGTH: 7 :MDLN:} ", named.m_text);
    StringSink plain;
    list.print(&plain);
    EXPECT_EQ(" { 7} ", plain.m_text);
    StringSink xml(true);
    list.print(&xml);
    EXPECT_EQ(" <List>     <item name=\"DATALENGTH\" type=\"uint4\">  7    </item>\n"
              "    <item name=\"MDLN\" type=\"ASCII\">    </item>\n </List> ",
              xml.m_text);
    // An empty list collapses to a single self-closing tag in XML but keeps its braces in the
    // plain form.
    ZS2ListItem empty;
    StringSink emptyXml(true), emptyPlain;
    empty.print(&emptyXml);
    empty.print(&emptyPlain);
    EXPECT_EQ(" <List/> ", emptyXml.m_text);
    EXPECT_EQ(" { } ", emptyPlain.m_text);
    EXPECT_EQ(" { :DATALENGTH: 7 :MDLN:} ", captureStdout([&] { list.dump(); }));
}

TEST_F(ZS2ItemTest, FactoryByUnknownNameLogsAndLeavesTheValueToTheCaller)
{
    LogCapture log;
    ZS2UInt1 value(3);
    // The value is a local, so the raw-pointer factory must not delete it when it refuses the
    // name. The checked factory, in contrast, consumes its value even on refusal.
    EXPECT_EQ(nullptr, ZS2Item::factory("NOSUCH", &value));
    EXPECT_EQ("ZS2ItemDictionary::factory : illegal item name (NOSUCH).\n", log.errors());
    z_value number(5u);
    std::unique_ptr<ZS2Item> item(ZS2Item::factory("DATALENGTH", number));
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(Z_UINT4, item->format());
    EXPECT_EQ(5u, item->atom()->getUInt());
    z_id id;
    id = z_value("E1");
    std::unique_ptr<ZS2Item> byId(ZS2Item::factory("CEID", id));
    ASSERT_NE(nullptr, byId);
    EXPECT_EQ("E1", byId->atom()->toString());
}

TEST_F(ZS2ItemTest, CheckedFactoryRefusesWhatAPeersDecoderRefusesAndFreesTheValue)
{
    struct Row {
        const char* name;
        const char* item;
        // A function instead of a stored pointer, because the rows are const and a unique_ptr
        // could not be moved out of them. Each call makes a fresh value to give away.
        std::function<std::unique_ptr<ZS2Atom>()> value;
        const char* log;
    };
    const Row rows[] = {
        {"unknown name", "RCMDX", [] { return std::make_unique<ZS2Ascii>("START"); },
         "ZS2Item::factory: unknown item name RCMDX\n"},
        {"null name", nullptr, [] { return std::make_unique<ZS2Ascii>("START"); },
         "ZS2Item::factory: unknown item name (null)\n"},
        {"text for a binary item", "ACKC5", [] { return std::make_unique<ZS2Ascii>("OK"); },
         "ZS2Item::factory: ACKC5 does not allow A (allowed: B)\n"},
        {"array for a text item", "MDLN", [] { return std::unique_ptr<ZS2Atom>(u4Array({1, 2})); },
         "ZS2Item::factory: MDLN does not allow U4 (allowed: A)\n"},
        {"list for a numeric item", "DATALENGTH", [] { return std::make_unique<ZS2List>(); },
         "ZS2Item::factory: DATALENGTH does not allow L (allowed: I1 I2 I4 I8 U1 U2 U4 U8)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new capture for each row, so the comparison sees that row's message alone.
        LogCapture log;
        EXPECT_EQ(nullptr, ZS2Item::factory(row.item, row.value()));   // the value goes with it
        EXPECT_EQ(row.log, log.errors());
    }
    // The raw-pointer factory keeps taking any format.
    std::unique_ptr<ZS2Item> unchecked(ZS2Item::factory("ACKC5", new ZS2Ascii("OK")));
    ASSERT_NE(nullptr, unchecked);
    // The item reports the binary format of its definition, not the text format of the value
    // passed in.
    EXPECT_EQ(Z_BINARY, unchecked->format());
}

TEST_F(ZS2ItemTest, CheckedFactoryGivesTheItemTheFormatOfItsValue)
{
    LogCapture log;
    // Wrapping the array in a unique_ptr selects the checked overload; the bare pointer from
    // u4Array would go to the unchecked one.
    std::unique_ptr<ZS2Item> array =
        ZS2Item::factory("DATALENGTH", std::unique_ptr<ZS2Atom>(u4Array({1, 2})));
    ASSERT_NE(nullptr, array);
    EXPECT_EQ(Z_ARRAY | Z_UINT4, array->format());
    std::unique_ptr<ZS2Item> whole = ZS2Item::factory("V", std::make_unique<ZS2List>());
    ASSERT_NE(nullptr, whole);
    EXPECT_TRUE(whole->isList());
    // A null value leaves nothing to check, so this is no refusal: the item is made without a
    // value, reports its definition's format and logs nothing.
    std::unique_ptr<ZS2Item> none = ZS2Item::factory("DATALENGTH", std::unique_ptr<ZS2Atom>());
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(nullptr, none->atom());
    EXPECT_EQ(Z_UINT4, none->format());
    EXPECT_EQ("", log.errors());
}

TEST_F(ZS2ItemTest, ListItemAddsTakeOwnershipAndUniquePointerAddsGiveTheMemberBack)
{
    ZS2ListItem list;
    ZS2Item* plain = new ZS2Item(def("MDLN"), new ZS2Ascii("a"));
    EXPECT_EQ(plain, list.add(plain).back());
    const ZS2Item* constant = new ZS2Item(def("MDLN"), new ZS2Ascii("b"));
    EXPECT_EQ(constant, list.add(constant).back());   // owned as well, though const
    std::unique_ptr<ZS2Item> owned = ZS2Item::factory("DATALENGTH", std::make_unique<ZS2UInt4>(7));
    // Taken before the move, because owned is null afterwards. The list then owns the member, and
    // the returned pointer is just for access.
    ZS2Item* expected = owned.get();
    EXPECT_EQ(expected, list.add(std::move(owned)));
    // The return type follows the argument, so the nested list can be filled after it was added,
    // without a cast.
    ZS2ListItem* inner = list.add(std::make_unique<ZS2ListItem>());
    ASSERT_NE(nullptr, inner);
    inner->add(ZS2Item::factory("MDLN", std::make_unique<ZS2Ascii>("c")));
    // A null unique_ptr adds no member, unlike a null raw pointer, which is kept. A refused
    // factory result can therefore go straight into add: the count stays at 4.
    EXPECT_EQ(nullptr, list.add(std::unique_ptr<ZS2Item>()));
    LogCapture log;
    EXPECT_EQ(nullptr, list.add(ZS2Item::factory("NOSUCH", std::make_unique<ZS2Ascii>("d"))));
    EXPECT_EQ(4, list.memberq());
    // 1 for the list, 4 for its members and 2 for the inner list's own count make 7.
    EXPECT_EQ(1 + 4 + (1 + 1), list.itemCount());
}

TEST_F(ZS2ItemTest, ValueReadsThroughTheAtomAndAnItemWithoutOneSaysSo)
{
    // 70000 fits unsigned int but exceeds 65535, the limit of the unsigned short read at the end.
    // Indexes start at 0, so it is element 1.
    ZS2Item lengths(def("DATALENGTH"), u4Array({7, 70000}));
    EXPECT_EQ(2u, lengths.elementCount());
    unsigned second = 0;
    EXPECT_TRUE(lengths.value(second, 1));
    EXPECT_EQ(70000u, second);
    std::vector<long long> all;
    EXPECT_TRUE(lengths.values(all));
    EXPECT_EQ((std::vector<long long>{7, 70000}), all);
    EXPECT_EQ(nullptr, lengths.listValue());

    ZS2List* pair = new ZS2List;
    pair->adopt(new ZS2UInt1(1));
    ZS2Item whole(def("V"), pair);
    EXPECT_EQ(pair, whole.listValue());
    EXPECT_EQ(1u, whole.elementCount());

    LogCapture log;
    ZS2Item none(def("DATALENGTH"), nullptr);
    EXPECT_EQ(0u, none.elementCount());
    // A failed read leaves its target alone: second is still 70000 and all still has two elements.
    // Both calls log the same line, while elementCount returns 0 without logging.
    EXPECT_FALSE(none.value(second));
    EXPECT_FALSE(none.values(all));
    EXPECT_EQ(70000u, second);
    EXPECT_EQ(2u, all.size());
    unsigned short narrow = 0;
    // The element is refused rather than cut down to 16 bits, which would have given 70000 - 65536
    // = 4464.
    EXPECT_FALSE(lengths.value(narrow, 1));
    EXPECT_EQ("ZS2ItemBase::value: item DATALENGTH has no value.\n"
              "ZS2ItemBase::value: item DATALENGTH has no value.\n"
              "ZS2Atom::value: element 1 of U4[2], 70000, does not fit uint16.\n",
              log.errors());
}
