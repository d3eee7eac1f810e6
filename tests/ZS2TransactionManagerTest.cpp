// The transaction table: system bytes issued with the source id in the upper
// half and a number that skips 0, registration keyed by the header's system
// bytes, oldest-first lookups narrowed by type and device, the hand-over of
// the result record, and the SECS-I block counter of a transaction. The
// lookups by id agree with a walk of the list in insertion order, also for
// ids that share a bucket of the table's index and for renamed transactions.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Definitions.h"
#include "LogCapture.h"
#include "ZS2MessageInfo.h"
#include "ZS2TransactionInfo.h"
#include "ZS2TransactionManager.h"

namespace {

// Reaches the protected operations.
class Table : public ZS2TransactionManager {
public:
    // With the default source id 1, the first id this table issues is 0x00010001.
    explicit Table(unsigned int sourceId = 1) : ZS2TransactionManager(sourceId) {}
    using ZS2TransactionManager::append;
    using ZS2TransactionManager::checkState;
    using ZS2TransactionManager::getType;
    using ZS2TransactionManager::setType;
};

// The stream is on the heap. A successful insert takes it over; after a refused one the caller
// still has to delete it.
ZS2OStream* primaryWithSystemBytes(unsigned system)
{
    return streamOf(header(1, 1, true, system));
}

// No device exists at these addresses. They serve as distinct keys to compare, so table code
// reached from these tests must not dereference them.
ZS2Device* const kDeviceA = reinterpret_cast<ZS2Device*>(0x10);
ZS2Device* const kDeviceB = reinterpret_cast<ZS2Device*>(0x20);

}  // namespace

TEST(ZS2TransactionManager, IssuesNumbersUnderTheSourceIdSkippingZero)
{
    Table table(5);
    EXPECT_EQ(0x00050001u, table.getTransactionId());
    EXPECT_EQ(0x00050002u, table.getTransactionId());
    EXPECT_EQ(0x00050003u, table.getTransactionId());
    table.sourceId(7);   // takes effect at the next id; the number goes on
    EXPECT_EQ(0x00070004u, table.getTransactionId());
    // The loop draws the numbers 5 to 0xFFFE, so the next call yields 0xFFFF, the last one that
    // fits in the lower half. The call after it wraps to 1, not 0, and must not carry into the
    // source id above.
    for (int i = 5; i < 0xFFFF; ++i)
        table.getTransactionId();
    EXPECT_EQ(0x0007FFFFu, table.getTransactionId());
    EXPECT_EQ(0x00070001u, table.getTransactionId());
}

TEST(ZS2TransactionManager, ReceivedPrimaryKeepsThePeersSystemBytes)
{
    Table table;
    ZS2MessageInfo* record = new ZS2MessageInfo;
    ZS2TransactionInfo* t = table.insert(TT_RECEIVED_PRIMARY, primaryWithSystemBytes(0x00010203), record);
    ASSERT_TRUE(t);
    EXPECT_EQ(0x00010203u, t->self());
    EXPECT_EQ(0x00010203u, record->getTransactionID());
    EXPECT_EQ(TT_RECEIVED_PRIMARY, t->type());
    EXPECT_EQ(&table, t->getTransactionManager());

    // The same key under the same type is a duplicate: the caller keeps
    // stream and record.
    ZS2OStream* again = primaryWithSystemBytes(0x00010203);
    EXPECT_EQ(nullptr, table.insert(TT_RECEIVED_PRIMARY, again, nullptr));
    delete again;
    // Any other type gets a new id.
    ZS2TransactionInfo* sent = table.insert(TT_SENT_PRIMARY, primaryWithSystemBytes(0x00010203), new ZS2MessageInfo);
    ASSERT_TRUE(sent);
    // Number 1 shows two things: the 0x00010203 in the header was not used as the key, and the
    // received primary before it drew no number from the counter.
    EXPECT_EQ(0x00010001u, sent->self());
    // The refused duplicate left no entry behind, so the count covers the received and the sent
    // primary.
    EXPECT_EQ(2, table.numTransactionsInType(TT_ANY));
}

TEST(ZS2TransactionManager, LookupsTakeTheOldestOfTypeAndDevice)
{
    Table table;
    EXPECT_EQ(0, table.numTransactionsInType(TT_ANY));
    ZS2TransactionInfo* older = new ZS2TransactionInfo;
    ZS2TransactionInfo* newer = new ZS2TransactionInfo;
    // append takes the id and type as given, which lets one id stand under two types. The order of
    // these two calls decides which entry counts as the oldest.
    table.append(42, TT_CONTROL, older);
    table.append(42, TT_SENT_PRIMARY, newer);
    EXPECT_EQ(older, table.find(42, TT_ANY));
    EXPECT_EQ(newer, table.find(42, TT_SENT_PRIMARY));
    EXPECT_EQ(nullptr, table.find(43, TT_ANY));
    ZS2BlockHeader key;
    key.setSystemBytes(42);
    EXPECT_EQ(older, table.buffer(&key, TT_ANY));

    // checkState answers 1 when the id is present under that type and 0 when it is not, whereas
    // getType and setType below return 0 for success and -1 for an unknown id.
    EXPECT_EQ(1, table.checkState(TT_CONTROL, 42));
    EXPECT_EQ(0, table.checkState(TT_RECEIVED_PRIMARY, 42));
    TransactionType type = TT_ANY;
    EXPECT_EQ(0, table.getType(42, type));
    EXPECT_EQ(TT_CONTROL, type);
    // With two entries under 42, setType changes the one appended first, the same entry that
    // getType reported on.
    EXPECT_EQ(0, table.setType(42, TT_REPLY_ASSEMBLY));
    EXPECT_EQ(TT_REPLY_ASSEMBLY, older->type());
    EXPECT_EQ(-1, table.getType(43, type));
    EXPECT_EQ(-1, table.setType(43, TT_CONTROL));

    // Devices sharing the table see their own transactions only.
    ZS2TransactionInfo* a = table.insert(TT_RECEIVED_PRIMARY, primaryWithSystemBytes(7), new ZS2MessageInfo, kDeviceA);
    // Same system bytes and same type as the insert before, yet accepted because the device
    // differs. A duplicate check that ignored the device would return null here.
    ZS2TransactionInfo* b = table.insert(TT_RECEIVED_PRIMARY, primaryWithSystemBytes(7), new ZS2MessageInfo, kDeviceB);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b, table.find(7, TT_RECEIVED_PRIMARY, kDeviceB));
    table.removeAll(kDeviceA);
    EXPECT_EQ(nullptr, table.find(7, TT_ANY, kDeviceA));
    // Without a device the search covers the whole table. It gives b because removeAll dropped the
    // entry of device A and left this one.
    EXPECT_EQ(b, table.find(7, TT_ANY));
}

namespace {

// What find() must answer: the oldest listed transaction with id, of type
// (TT_ANY: any) and owner (null: any).
ZS2TransactionInfo* oldestIn(const std::vector<ZS2TransactionInfo*>& listed, unsigned id, int type,
                             const ZS2Device* owner)
{
    for (ZS2TransactionInfo* t : listed)
        if (t->self() == id && (type == TT_ANY || t->type() == type) && (!owner || t->owner() == owner))
            return t;
    return nullptr;
}

}  // namespace

// Ids 4096 apart in the transaction number, under one source id, fall into
// one bucket: registrations, removals and renames in random order, each
// followed by every lookup, compared with the list walk.
TEST(ZS2TransactionManager, LookupsByIdAgreeWithTheListWalkAcrossSharedBuckets)
{
    const unsigned ids[] = {0x00010005, 0x00011005, 0x00012005, 0x00020005, 0x00010077, 0x00011077};
    const TransactionType types[] = {TT_ANY, TT_SENT_PRIMARY, TT_RECEIVED_PRIMARY, TT_CONTROL};
    ZS2Device* const owners[] = {nullptr, kDeviceA, kDeviceB};
    Table table;
    std::vector<ZS2TransactionInfo*> listed;
    std::mt19937 random(7);
    auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
    for (int step = 0; step < 3000; ++step) {
        const unsigned id = ids[pick(6)];
        const size_t what = pick(8);
        if (what < 3) {
            ZS2TransactionInfo* t = new ZS2TransactionInfo;
            ASSERT_EQ(0, table.append(id, types[1 + pick(3)], t));
            listed.push_back(t);
        } else if (what < 5) {
            ZS2Device* owner = owners[1 + pick(2)];
            const bool duplicate = oldestIn(listed, id, TT_RECEIVED_PRIMARY, owner) != nullptr;
            ZS2OStream* stream = primaryWithSystemBytes(id);
            ZS2TransactionInfo* t = table.insert(TT_RECEIVED_PRIMARY, stream, nullptr, owner);
            ASSERT_EQ(duplicate, t == nullptr);
            if (t)
                listed.push_back(t);
            else
                delete stream;
        } else if (what < 7 && !listed.empty()) {
            const size_t at = pick(listed.size());
            ASSERT_EQ(0, table.remove(listed[at]));
            listed.erase(listed.begin() + static_cast<long>(at));
        } else if (!listed.empty()) {
            listed[pick(listed.size())]->self(id);
        }
        for (unsigned key : ids)
            for (TransactionType type : types)
                for (ZS2Device* owner : owners)
                    ASSERT_EQ(oldestIn(listed, key, type, owner), table.find(key, type, owner))
                        << "step " << step << ", id " << std::hex << key << ", type " << type;
    }
    std::vector<unsigned> inOrder(listed.size());
    ASSERT_EQ(static_cast<int>(listed.size()), table.numTransactionsInType(TT_ANY));
    table.transactionList(TT_ANY, inOrder.data(), static_cast<unsigned>(inOrder.size()));
    for (size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(listed[i]->self(), inOrder[i]);
}

TEST(ZS2TransactionManager, TransactionListWritesAtMostSizeIdsInOrder)
{
    Table table;
    // The entries carry no transaction object, so listing and counting have to work from id and
    // type without touching the pointer.
    for (unsigned id : {10u, 11u, 12u})
        table.append(id, TT_CONTROL, nullptr);
    table.append(13, TT_SENT_PRIMARY, nullptr);
    // The 99 lies beyond every size passed below and reveals a write past the end of the requested
    // range.
    unsigned ids[4] = {0, 0, 0, 99};
    // Three entries match but two fit. The result is still 0, so a caller cannot tell from it that
    // the list was cut short.
    EXPECT_EQ(0, table.transactionList(TT_CONTROL, ids, 2));
    EXPECT_EQ(10u, ids[0]);
    EXPECT_EQ(11u, ids[1]);
    EXPECT_EQ(0u, ids[2]);
    EXPECT_EQ(0, table.transactionList(TT_ANY, ids, 3));
    EXPECT_EQ(12u, ids[2]);
    EXPECT_EQ(99u, ids[3]);
    EXPECT_EQ(3, table.numTransactionsInType(TT_CONTROL));
}

TEST(ZS2TransactionManager, InfoHandsOverTheRecordAndEndsTheTransaction)
{
    Table table;
    int tag = 0;
    ZS2MessageInfo* record = new ZS2MessageInfo;
    record->setUserPtr(&tag);
    ZS2TransactionInfo* t = table.insert(TT_SENT_PRIMARY, primaryWithSystemBytes(0), record);
    ASSERT_TRUE(t);
    t->hold();   // as a receiver does while it decodes the reply
    ZS2MessageInfo* handed = table.info(t, ZS2MessageInfo::UNDECODABLE, nullptr);
    EXPECT_EQ(record, handed);
    EXPECT_TRUE(handed->canDelete());
    EXPECT_EQ(ZS2MessageInfo::UNDECODABLE, handed->getResult());
    EXPECT_EQ(&tag, handed->getUserPtr());
    EXPECT_EQ(0, table.numTransactionsInType(TT_ANY));
    EXPECT_EQ(nullptr, t->getTransactionManager());
    // Ended once: a second ender gets nothing.
    EXPECT_EQ(nullptr, table.info(t, ZS2MessageInfo::MESSAGE, nullptr));
    EXPECT_EQ(-1, table.remove(t));
    t->release();
    delete handed;
}

TEST(ZS2TransactionInfo, BlockCounterUnderTheEndBit)
{
    ZS2TransactionInfo t(1, streamOf(header(1, 1)), nullptr);   // end bit set
    EXPECT_EQ(0, t.blockCount());
    // 0x7FFF is the highest count that 15 bits hold. The increment returns -1 and restarts at 0
    // with the end bit intact; a plain 16-bit addition would turn 0xFFFF into 0 and lose that bit.
    t.blockCount(0x7FFF);
    EXPECT_EQ(-1, t.incBlockCount());
    EXPECT_EQ(0, t.blockCount());
    EXPECT_TRUE(t.header().isEndBit());
    EXPECT_EQ(0, t.incBlockCount());
    EXPECT_EQ(1, t.blockCount());
    // 0x18005 has bits 15 and 16 set above the 5. Both are dropped, so an oversized count cannot
    // spill into the end bit.
    t.blockCount(0x18005);   // the low 15 bits
    EXPECT_EQ(5, t.blockCount());
}

TEST(ZS2TransactionInfo, TimeoutAndReplyComparison)
{
    ZS2TransactionInfo t;
    // The argument is in milliseconds: 1500 becomes 1 second and 500000 microseconds.
    t.timeout(1500);
    EXPECT_EQ(1, t.timeout().sec());
    EXPECT_EQ(500000, t.timeout().usec());

    // All three share the same system bytes, so stream and function decide the outcome. The
    // operator is not symmetric: the primary stands on the left and its reply on the right, so
    // S1F1 matches S1F2 but not the reverse, and S2F2 fails on the stream.
    ZS2TransactionInfo primary(0x10002, streamOf(header(1, 1, true, 0x10002)), nullptr);
    ZS2TransactionInfo reply(0x10002, streamOf(header(1, 2, false, 0x10002)), nullptr);
    ZS2TransactionInfo other(0x10002, streamOf(header(2, 2, false, 0x10002)), nullptr);
    EXPECT_EQ(1, primary == reply);
    EXPECT_EQ(0, reply == primary);
    EXPECT_EQ(0, primary == other);
    EXPECT_EQ(1, primary != other);
}

TEST(ZS2TransactionManager, DumpLogsTheTableAndEachTransaction)
{
    LogCapture log;
    Table table(3);
    table.insert(TT_RECEIVED_PRIMARY, primaryWithSystemBytes(9), new ZS2MessageInfo);
    table.dump();
    const std::string text = log.debugs();
    // The source id 3 sits in the upper half over a number that is still 0, since inserting a
    // received primary issues no id.
    EXPECT_NE(std::string::npos, text.find("\nm_transaction_id = 0x30000"));
    EXPECT_NE(std::string::npos, text.find("\nm_srcid = 3"));
    EXPECT_NE(std::string::npos, text.find("\ncurrent count = 1"));
    EXPECT_NE(std::string::npos, text.find(" * [m_transid = 9, m_type = 2]"));
    EXPECT_EQ(std::string("====\n"), text.substr(text.size() - 5));
}

TEST(ZS2TransactionManager, SingletonCreatedOnceAndReplaceable)
{
    ZS2TransactionManager* made = ZS2TransactionManager::instance();
    ASSERT_TRUE(made);
    EXPECT_EQ(made, ZS2TransactionManager::instance());
    // This holds only while nothing else in the process has drawn an id from the singleton before
    // this test.
    EXPECT_EQ(0x00010001u, made->getTransactionId());   // source id 1

    Table mine(9);
    // Installing a manager returns the previous one, and with it the duty to delete it, which the
    // test does below.
    EXPECT_EQ(made, ZS2TransactionManager::instance(&mine));
    EXPECT_EQ(&mine, ZS2TransactionManager::instance());
    ZS2TransactionManager::close_singleton();   // the application's own: kept
    EXPECT_EQ(&mine, ZS2TransactionManager::instance());
    // Clearing the pointer keeps the singleton from referring to the local object after the test,
    // and makes the next instance() create a new manager.
    ZS2TransactionManager::instance(nullptr);
    delete made;
    ZS2TransactionManager* fresh = ZS2TransactionManager::instance();
    ASSERT_TRUE(fresh);
    ZS2TransactionManager::close_singleton();
    // The static pointer is read directly because instance() would create another manager and hide
    // the result.
    EXPECT_EQ(nullptr, ZS2TransactionManager::_trans_mgr);
}
