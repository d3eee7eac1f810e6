// Pins the built-in SEMI E5 definitions: the counts of the tables, directions,
// wait bits, multi-block modes and categories, the recursive list
// definitions (also after a second registration, which replaces nothing),
// and a round trip of one message per definition through encoding and
// ZS2MessageDictionary::make.
#include "ZS2DefineMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "LogCapture.h"
#include "ZS2Ascii.h"
#include "ZS2Binary.h"
#include "ZS2Boolean.h"
#include "ZS2Float4.h"
#include "ZS2Float8.h"
#include "ZS2Int1.h"
#include "ZS2Int2.h"
#include "ZS2Int4.h"
#include "ZS2Int8.h"
#include "ZS2Item.h"
#include "ZS2ItemDictionary.h"
#include "ZS2ItemType.h"
#include "ZS2List.h"
#include "ZS2ListItem.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"
#include "ZS2MessageType.h"
#include "ZS2Stream.h"
#include "ZS2UInt1.h"
#include "ZS2UInt2.h"
#include "ZS2UInt4.h"
#include "ZS2UInt8.h"

namespace {

// Both dictionaries are process-wide singletons, so one registration serves the whole suite. No
// test here empties them; what one test registers is still there for the next, and a test that
// calls define again must leave the same contents behind.
class ZS2DefineMessageTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(0, ZS2DefineMessage::define()); }

    static ZS2MessageDictionary* messages() { return ZS2MessageDictionary::instance(); }
    static ZS2ItemDictionary* items() { return ZS2ItemDictionary::instance(); }

    // Finds the definitions by probing keys instead of walking the dictionary. A key holds the
    // stream in its high byte and the function in its low byte, so S6F11 is 0x060B. The result
    // rises by key, which lets two calls be compared element by element.
    static std::vector<const ZS2MessageType*> allMessages()
    {
        std::vector<const ZS2MessageType*> all;
        // The bound 0x8000 covers streams 0 to 127 with functions 0 to 255.
        for (unsigned sf = 0; sf < 0x8000; ++sf)
            if (const ZS2MessageType* type = messages()->search(sf))
                all.push_back(type);
        return all;
    }
};

// Every item name a layout refers to, nested lists included.
void collectNames(const ZS2Itemtypes& layout, std::set<std::string>& names, std::set<const ZS2ItemType*>& seen)
{
    // A definition can contain itself, as ATTRDATA does in its second place. The set of visited
    // pointers ends the recursion there, and it also spares a second walk through items shared by
    // several messages.
    for (const ZS2ItemType* member : layout.members()) {
        if (!seen.insert(member).second)
            continue;
        // A member named "List" contributes no name, because the caller looks up each collected
        // name in the item dictionary. Its own members are still visited below.
        if (member->itemName() != "List")
            names.insert(member->itemName());
        // The cast relies on isList being true just for definitions that are ZS2Itemtypes. An item
        // that merely accepts the list format, such as V, answers false.
        if (member->isList())
            collectNames(*static_cast<const ZS2Itemtypes*>(member), names, seen);
    }
}

// A value of the given format, one element.
ZS2Atom* sampleValue(int code)
{
    // Returns a new object, or null for a code outside the table. Signed samples are negative and
    // unsigned ones positive, so a mixed-up sign shows in the printed text. Both fractions, 0.5
    // and 0.25, have exact binary forms and come back unchanged from encoding.
    switch (code) {
    case Z_LIST: return new ZS2List;
    case Z_BINARY: return new ZS2Binary(0x01);
    case Z_BOOLEAN: return new ZS2Boolean(true);
    case Z_ASCII: return new ZS2Ascii("x");
    case Z_INT1: return new ZS2Int1(-1);
    case Z_INT2: return new ZS2Int2(-2);
    case Z_INT4: return new ZS2Int4(-4);
    case Z_INT8: return new ZS2Int8(-8);
    case Z_UINT1: return new ZS2UInt1(1);
    case Z_UINT2: return new ZS2UInt2(2);
    case Z_UINT4: return new ZS2UInt4(4);
    case Z_UINT8: return new ZS2UInt8(8);
    case Z_FLOAT4: return new ZS2Float4(0.5f);
    case Z_FLOAT8: return new ZS2Float8(0.25);
    default: return nullptr;
    }
}

// An item of the definition as a sender builds it: anonymous lists get one
// member item for each of their members, named items a value of their
// default format.
ZS2Item* sampleItem(const ZS2ItemType* definition)
{
    // Recursion is limited to lists that are not objects. ATTRDATA is a list and an object, so it
    // takes the last line and becomes one ASCII "x"; descending into its members would never end,
    // since it is a member of itself.
    if (definition->isList() && !definition->isObject()) {
        ZS2ListItem* list = new ZS2ListItem;
        for (const ZS2ItemType* member : static_cast<const ZS2Itemtypes*>(definition)->members())
            list->add(sampleItem(member));
        return list;
    }
    // The default format picks the sample: a definition that defaults to Z_UINT1 gets 1, and one
    // that defaults to Z_LIST gets an empty list, printed as {}.
    return new ZS2Item(definition, sampleValue(definition->defaultFormat()));
}

// Gives messages a comparable form. The round trip below treats two messages as equal when these
// texts match, names and values included.
std::string printed(const ZS2Message& message)
{
    StringSink sink(false, true);
    message.print(&sink);
    return sink.m_text;
}

}  // namespace

// The totals are exact, so adding or removing a built-in definition means changing them here. Of
// 424 messages 303 have no category; the other 121 share the 13 names listed.
TEST_F(ZS2DefineMessageTest, TablesHoldEveryStandardDefinition)
{
    std::vector<const ZS2MessageType*> all = allMessages();
    EXPECT_EQ(424u, all.size());
    int withoutCategory = 0;
    std::set<std::string> categories;
    for (const ZS2MessageType* type : all) {
        if (type->manager().empty())
            ++withoutCategory;
        else
            categories.insert(type->manager());
        // No built-in definition names an inquiry, so the inquiry test of the device has to
        // register an S7F3 of its own.
        EXPECT_EQ(0u, type->inqNum()) << type->name();
    }
    EXPECT_EQ(303, withoutCategory);
    EXPECT_EQ((std::set<std::string>{"CONTROL", "INFO", "COMMUNICATION", "EVENT", "ACCESS", "LIMIT", "SPOOL",
                                     "TRACE", "ALARM", "PROCPROG", "TERMINAL", "OBJECT", "RECIPE"}),
              categories);
    for (int stream = 1; stream <= 18; ++stream) {
        // Shifting by 8 leaves function 0: stream 4 gives 0x0400. Each of the 18 streams must have
        // this entry, with an empty body and no wait bit.
        const ZS2MessageType* zero = messages()->search(static_cast<unsigned>(stream) << 8);
        ASSERT_NE(nullptr, zero) << stream;
        EXPECT_FALSE(zero->wait());
        EXPECT_EQ(0u, zero->body().size());
        // Stream 4 is the one exception among the directions.
        EXPECT_EQ(stream == 4 ? ZS2_DIR_HTOE : ZS2_DIR_BOTH, zero->dir()) << stream;
        EXPECT_TRUE(messages()->existStreamNum(stream));
    }
    EXPECT_FALSE(messages()->existStreamNum(19));
}

// Compares two sets from both sides: each name used in a message body must be registered, and the
// registered names that no body uses must be exactly the five listed at the end.
TEST_F(ZS2DefineMessageTest, ItemTableAndTheNamesTheBodiesUse)
{
    std::set<std::string> used;
    std::set<const ZS2ItemType*> seen;
    for (const ZS2MessageType* type : allMessages())
        collectNames(type->body(), used, seen);
    for (const std::string& name : used)
        EXPECT_NE(nullptr, items()->find(name)) << name;
    // Every name in the item table, by walking the dictionary's print.
    StringSink sink;
    // The names are read back from the printed table, so this test depends on its layout: one
    // entry to a line, with the name before the first colon.
    items()->print(&sink);
    std::set<std::string> defined;
    int count = 0;
    for (size_t at = 0; at < sink.m_text.size();) {
        size_t colon = sink.m_text.find(':', at);
        defined.insert(sink.m_text.substr(at, colon - at));
        // Each entry has to end in a newline. Without one, find returns npos, adding 1 wraps to 0,
        // and the loop would start again from the first entry.
        at = sink.m_text.find('\n', at) + 1;
        ++count;
    }
    // Counts lines, not distinct names, so an entry printed twice would show up here although the
    // set hides it.
    EXPECT_EQ(310, count);
    std::set<std::string> unused;
    for (const std::string& name : defined)
        if (!used.count(name))
            unused.insert(name);
    EXPECT_EQ((std::set<std::string>{"RPMDESTLOC", "RPMSOURTLOC", "STATUS", "STEMP", "TIMEFORMAT"}), unused);
}

TEST_F(ZS2DefineMessageTest, DefinitionsOfTheStandardEdgeCases)
{
    const ZS2MessageType* s1f1 = messages()->search(0x0101);
    EXPECT_EQ(ZS2_DIR_BOTH, s1f1->dir());
    EXPECT_TRUE(s1f1->wait());
    EXPECT_EQ("CONTROL", s1f1->manager());
    EXPECT_EQ(0, s1f1->multi());
    const ZS2MessageType* s1f4 = messages()->search(0x0104);
    EXPECT_EQ(ZS2_DIR_ETOH, s1f4->dir());
    EXPECT_EQ(ZS2_MULTI_BLOCK, s1f4->multi());
    // 0x27 is 39 and 0x28 is 40, so this pair is S2F39, the inquiry, and S2F40, the grant that
    // answers it.
    EXPECT_TRUE(messages()->search(0x0227)->isInquire());
    EXPECT_TRUE(messages()->search(0x0228)->isGrant());
    const ZS2MessageType* s2f40 = messages()->search(0x0228);
    ASSERT_EQ(1u, s2f40->body().size());
    EXPECT_EQ("GRANT", s2f40->body().at(0)->itemName());

    const ZS2ItemType* attrdata = items()->find("ATTRDATA");
    ASSERT_TRUE(attrdata->isList());
    EXPECT_TRUE(attrdata->isObject());
    EXPECT_EQ(0xCFF17u, attrdata->formats());
    EXPECT_EQ(Z_ASCII, attrdata->defaultFormat());
    const ZS2Itemtypes* list = static_cast<const ZS2Itemtypes*>(attrdata);
    ASSERT_EQ(2u, list->size());
    EXPECT_EQ(items()->find("ATTRID"), list->at(0));
    // The second member is the very same object, not a copy. Code that walks members must
    // therefore keep track of where it has been.
    EXPECT_EQ(attrdata, list->at(1));

    // V has the same format mask as ATTRDATA but is no list definition: the mask alone does not
    // decide isList.
    const ZS2ItemType* v = items()->find("V");
    EXPECT_FALSE(v->isList());
    EXPECT_EQ(0xCFF17u, v->formats());
    const ZS2ItemType* cepack = items()->find("CEPACK");
    EXPECT_TRUE(cepack->isObject());
    EXPECT_EQ(items()->find("CEPVAL"), static_cast<const ZS2Itemtypes*>(cepack)->at(1));

    std::vector<int> spooling;
    messages()->getSpoolingStreams(spooling);
    // 0x0101 is S1F1 and 0x010D is S1F13, both left out of spooling. S1F3 shows that the rest of
    // stream 1 still takes part, and that it is reported once.
    EXPECT_EQ(0, std::count(spooling.begin(), spooling.end(), 0x0101));
    EXPECT_EQ(0, std::count(spooling.begin(), spooling.end(), 0x010D));
    EXPECT_EQ(1, std::count(spooling.begin(), spooling.end(), 0x0103));
}

TEST_F(ZS2DefineMessageTest, RegisteringAgainGivesTheSameDefinitions)
{
    LogCapture log;
    // Keeps the pointer from before the second registration, to be used again after it.
    const ZS2MessageType* before = messages()->search(0x060B);
    std::string layoutBefore;
    {
        StringSink sink;
        before->print(&sink);
        layoutBefore = sink.m_text;
    }
    ASSERT_EQ(0, ZS2DefineMessage::define());
    // Each of these lists has two members. A registration that appended to the existing list
    // instead of refilling it would leave four.
    for (const char* name : {"ATTRDATA", "CATTRDATA", "CEPACK", "CEPVAL", "RCPATTRDATA", "SPVAL"})
        EXPECT_EQ(2u, static_cast<const ZS2Itemtypes*>(items()->find(name))->size()) << name;
    EXPECT_EQ(424u, allMessages().size());
    StringSink sink;
    messages()->search(0x060B)->print(&sink);
    EXPECT_EQ(layoutBefore, sink.m_text);
    EXPECT_EQ("S6F11", before->name());   // the replaced definition is still valid
    EXPECT_EQ("", log.errors());
}

TEST_F(ZS2DefineMessageTest, RegisteringUnchangedDefinitionsAgainReplacesNothing)
{
    // The vectors hold pointers, so their comparison below is one of identity. A definition
    // rebuilt with equal contents would pass the text comparison of the previous test but fail
    // this one.
    const std::vector<const ZS2MessageType*> before = allMessages();
    const ZS2ItemType* attrdata = items()->find("ATTRDATA");
    ASSERT_EQ(0, ZS2DefineMessage::define());
    // Every definition stored is the one stored before: none was retired.
    EXPECT_EQ(before, allMessages());
    EXPECT_EQ(attrdata, items()->find("ATTRDATA"));
    EXPECT_EQ(2u, static_cast<const ZS2Itemtypes*>(attrdata)->size());
}

// Builds one sample message for each definition, encodes it, decodes the bytes and compares the
// printed texts. The item names are what the dictionary has to supply while decoding.
TEST_F(ZS2DefineMessageTest, EveryDefinitionRoundTripsThroughTheWire)
{
    LogCapture log;
    for (const ZS2MessageType* type : allMessages()) {
        std::unique_ptr<ZS2Message> message(ZS2Message::factory(type->sfnum()));
        for (const ZS2ItemType* member : type->body().members())
            message->add(sampleItem(member));
        ZS2OStream out;
        out.set(message.get());
        std::unique_ptr<ZS2Message> decoded(messages()->make(&out));
        ASSERT_NE(nullptr, decoded);
        EXPECT_FALSE(decoded->noise()) << type->name();
        EXPECT_EQ(printed(*message), printed(*decoded)) << type->name();
        // Equal texts alone would also result if both sides had lost their item names. A message
        // with a body must therefore show at least one colon, which marks a name.
        if (type->body().size() > 0) {
            EXPECT_NE(std::string::npos, printed(*decoded).find(':')) << type->name();
        }
        // 0x100B is S16F11, whose nested lists show the sample rules at work: SLOTID prints 1,
        // PRRECIPEMETHOD 4, PRPROCESSSTART true, and PRPAUSEEVENT an empty list.
        if (type->sfnum() == 0x100B) {
            EXPECT_EQ("MESSAGE {0x0 WAIT} S16F11  { :DATAID: \"x\" :PRJOBID: \"x\" :MF: \"x\" { { :CARRIERID: \"x\" "
                      "{ :SLOTID: 1} } }  { :PRRECIPEMETHOD: 4 :RCPSPEC: \"x\" { { :RCPPARNM: \"x\" :RCPPARVAL: \"x\"} } }  "
                      ":PRPROCESSSTART: true :PRPAUSEEVENT: {} }  \n",
                      printed(*decoded));
        }
    }
    EXPECT_EQ("", log.errors());
}
