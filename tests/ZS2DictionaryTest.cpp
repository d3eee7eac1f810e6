// Pins the two process-wide dictionaries: registering and changing item
// definitions in place, replacing message definitions while earlier ones stay
// valid, the per-stream counters, spooling streams, and the singletons.
#include "ZS2ItemDictionary.h"
#include "ZS2MessageDictionary.h"

#include <gtest/gtest.h>

#include "ZS2ItemType.h"
#include "ZS2MessageType.h"
#include "z_value.h"

namespace {

// The dictionaries outlive each test, so TearDown empties them and the next test starts from
// nothing. Messages go first, because their layouts point at item definitions.
class ZS2DictionaryTest : public testing::Test {
protected:
    void TearDown() override
    {
        ZS2MessageDictionary::instance()->eraseAll();
        ZS2ItemDictionary::instance()->eraseAll();
    }
    ZS2ItemDictionary* items = ZS2ItemDictionary::instance();
    ZS2MessageDictionary* messages = ZS2MessageDictionary::instance();
};

}  // namespace

TEST_F(ZS2DictionaryTest, ListBitWithObjectMakesAListDefinition)
{
    ZS2ItemType* list = items->add("X", ZS2_MASK_LIST, Z_LIST, true);
    EXPECT_TRUE(list->isList());
    EXPECT_TRUE(list->isObject());
    EXPECT_NE(nullptr, dynamic_cast<ZS2Itemtypes*>(list));
    EXPECT_EQ("X", list->itemName());
    // Without the object flag the same mask gives a plain item: it accepts a list as its value but
    // has no members of its own.
    ZS2ItemType* plain = items->add("Y", ZS2_MASK_LIST, Z_LIST, false);
    EXPECT_FALSE(plain->isList());
    EXPECT_TRUE(plain->availFormat(Z_LIST));
    EXPECT_FALSE(plain->availFormat(Z_ASCII));
}

TEST_F(ZS2DictionaryTest, RegisteringAgainChangesTheDefinitionInPlace)
{
    ZS2ItemType* first = items->add("CEID", ZS2_MASK_ASCII, Z_ASCII, false);
    // The new mask, default format and object flag replace the old ones at the same address, so
    // layouts that already point at CEID see the change.
    ZS2ItemType* second = items->add("CEID", 0x4000, Z_UINT4, true);
    EXPECT_EQ(first, second);
    EXPECT_FALSE(second->isList());
    EXPECT_TRUE(second->isObject());
    EXPECT_EQ(0x4000u, second->formats());
    EXPECT_EQ(Z_UINT4, second->defaultFormat());
    // The names come from the mask, not from the default format: the mask 0x4000 reads "ASCII"
    // although the default is now Z_UINT4.
    EXPECT_EQ("ASCII", second->formatNames());
    EXPECT_EQ(second, items->find("CEID"));
    std::string name("CEID");
    EXPECT_TRUE(items->exist(name));
    EXPECT_EQ(0, items->erase("CEID"));
    EXPECT_FALSE(items->exist(name));
    EXPECT_EQ(nullptr, items->find("CEID"));
    EXPECT_EQ(nullptr, items->find("ceid"));
}

TEST_F(ZS2DictionaryTest, StreamCountersFollowAddAndErase)
{
    EXPECT_FALSE(messages->existStreamNum(1));
    messages->add(new ZS2MessageType(0x0101, ZS2_DIR_BOTH, true, "", 0));
    // Replaces the first S1F1 and must not raise the counter for stream 1. If it did, the single
    // erase below would leave the stream marked as present.
    messages->add(new ZS2MessageType(0x0101, ZS2_DIR_BOTH, true, "", 0));
    EXPECT_TRUE(messages->existStreamNum(1));
    EXPECT_EQ(0, messages->erase(0x0101));
    EXPECT_FALSE(messages->existStreamNum(1));
    // 127 is the highest stream number; 128 and -1 lie outside the range and must answer false.
    messages->add(new ZS2MessageType(0x7F01, ZS2_DIR_BOTH, true, "", 0));
    EXPECT_TRUE(messages->existStreamNum(127));
    EXPECT_FALSE(messages->existStreamNum(0));
    EXPECT_FALSE(messages->existStreamNum(128));
    EXPECT_FALSE(messages->existStreamNum(-1));
}

TEST_F(ZS2DictionaryTest, ReplacedDefinitionStaysValidUntilClose)
{
    ZS2MessageType* old = new ZS2MessageType(0x0101, ZS2_DIR_BOTH, true, "OLD", 0);
    messages->add(old);
    ZS2MessageType* replacement = new ZS2MessageType(0x0101, ZS2_DIR_HTOE, false, "NEW", 0);
    // Returns null even though it replaces an entry, so the caller gets no old definition to
    // delete.
    EXPECT_EQ(nullptr, messages->add(replacement));
    EXPECT_EQ(replacement, messages->search(0x0101));
    // A message made earlier still points at the old definition: it must
    // still be readable (the sanitizer build catches a use after free).
    EXPECT_EQ("OLD", old->manager());
    EXPECT_EQ("S1F1", old->name());
}

TEST_F(ZS2DictionaryTest, AddingTheStoredDefinitionAgainDestroysItOnce)
{
    ZS2MessageType* type = new ZS2MessageType(0x0201, ZS2_DIR_BOTH, true, "", 0);
    messages->add(type);
    // The pointer is already stored, so this must not retire it as a replaced definition.
    messages->add(type);
    EXPECT_EQ(type, messages->search(0x0201));
    EXPECT_EQ(0, messages->erase(0x0201));
    // After erase the object can be added again, so erasing takes it out of the search without
    // destroying it.
    messages->add(type);
    EXPECT_TRUE(messages->existStreamNum(2));
    // TearDown closes the dictionary: the sanitizer build catches a second delete.
}

TEST_F(ZS2DictionaryTest, SpoolingStreamsArePrimariesExceptS1F1AndS1F13)
{
    // The even functions S1F2 and S6F4 drop out as replies, S1F1 and S1F13 by exception. S1F3,
    // S6F3 and S6F11 remain.
    for (unsigned sf : {0x0101u, 0x0102u, 0x0103u, 0x010Du, 0x0603u, 0x0604u, 0x060Bu})
        messages->add(new ZS2MessageType(sf, ZS2_DIR_BOTH, false, "", 0));
    // The entries already present are kept and sorted together with the new ones: 5 moves to the
    // front and 0x0701 to the end.
    std::vector<int> out{0x0701, 5};
    messages->getSpoolingStreams(out);
    EXPECT_EQ((std::vector<int>{5, 0x0103, 0x0603, 0x060B, 0x0701}), out);
    messages->eraseAll();
    // With an empty dictionary the vector is not even sorted, so 9 stays ahead of 3.
    std::vector<int> untouched{9, 3};
    messages->getSpoolingStreams(untouched);
    EXPECT_EQ((std::vector<int>{9, 3}), untouched);
}

TEST_F(ZS2DictionaryTest, SingletonsAreCreatedOnceAndClosedOnDemand)
{
    EXPECT_EQ(items, ZS2ItemDictionary::instance());
    EXPECT_EQ(1, ZS2ItemDictionary::_delete_itemdict);
    ZS2MessageDictionary::close_singleton();
    EXPECT_EQ(nullptr, ZS2MessageDictionary::_msg_dict);
    EXPECT_EQ(0, ZS2MessageDictionary::_delete_msg_dict);
    // Closing destroyed the object the fixture member pointed at, so the member is fetched anew.
    // TearDown asks for the instance itself and works on the new one.
    messages = ZS2MessageDictionary::instance();
    EXPECT_NE(nullptr, messages);
    EXPECT_EQ(messages, ZS2MessageDictionary::_msg_dict);
}
