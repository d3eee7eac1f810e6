// Pins the result record: its fields after construction, the hand-over of the
// message by moveto and assignment (the source forgets it, nobody destroys
// it), the message accessors that keep or give away the message, the entry
// traces, and the debug dump, one log record per field.
#include "ZS2MessageInfo.h"

#include <gtest/gtest.h>

#include <ace/Log_Priority.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "ZS2Message.h"
#include "zellib.h"

namespace {

// A header-only message that counts its destruction.
struct CountedMessage : ZS2Message {
    // The arguments after true are stream 1, function 1 and block 0. Without a counter the
    // destructor counts nothing, which suits the messages the tests keep on the stack.
    explicit CountedMessage(unsigned transaction, int* destroyed = nullptr)
        : ZS2Message(0, true, 1, 1, 0, transaction), m_destroyed(destroyed) {}
    ~CountedMessage() override
    {
        if (m_destroyed != nullptr)
            ++*m_destroyed;
    }
    // Borrowed from the test, so the int has to outlive the message.
    int* m_destroyed;
};

// Its address serves as a recognisable non-null user pointer; the value is not read.
int g_user;

// A record with every field set to something other than its default.
void fill(ZS2MessageInfo& record, ZS2Message* message)
{
    record.setStatus(7);
    record.setResult(ZS2MessageInfo::TIMEOUT);
    record.setTransactionID(0x00010002u);
    record.setUserPtr(&g_user);
    record.setDelete();
    record.setMessage(message);
}

// Leaves the message out, because after a hand-over source and target agree on everything else but
// differ there.
void expectFilledFields(const ZS2MessageInfo& record)
{
    EXPECT_EQ(7, record.getStatus());
    EXPECT_EQ(ZS2MessageInfo::TIMEOUT, record.getResult());
    EXPECT_EQ(0x00010002u, record.getTransactionID());
    EXPECT_EQ(&g_user, record.getUserPtr());
    EXPECT_TRUE(record.canDelete());
}

}  // namespace

TEST(ZS2MessageInfo, DefaultRecordIsAllZero)
{
    ZS2MessageInfo record;
    EXPECT_EQ(0, record.getStatus());
    EXPECT_EQ(0, record.getResult());
    EXPECT_EQ(0u, record.getTransactionID());
    EXPECT_FALSE(record.canDelete());
    EXPECT_EQ(nullptr, record.getMessage());
    EXPECT_EQ(nullptr, record.getUserPtr());
}

TEST(ZS2MessageInfo, RecordOfAMessageTakesItsTransactionNumber)
{
    CountedMessage message(0xCAFE0102u);
    // The raw code -5 has to come back as UNDECODABLE, which pins the number behind the
    // enumerator. The transaction number is read from the message, as no other argument supplies
    // it.
    ZS2MessageInfo withMessage(-5, &message);
    EXPECT_EQ(ZS2MessageInfo::UNDECODABLE, withMessage.getResult());
    EXPECT_EQ(0xCAFE0102u, withMessage.getTransactionID());
    EXPECT_EQ(&message, withMessage.message());
    EXPECT_EQ(0, withMessage.getStatus());
    EXPECT_FALSE(withMessage.canDelete());
    EXPECT_EQ(nullptr, withMessage.getUserPtr());

    // With no message to ask, the transaction number stays 0 while the result -3 is still kept.
    ZS2MessageInfo without(-3, nullptr);
    EXPECT_EQ(ZS2MessageInfo::TIMEOUT, without.getResult());
    EXPECT_EQ(0u, without.getTransactionID());
    EXPECT_EQ(nullptr, without.getMessage());
}

TEST(ZS2MessageInfo, MovetoHandsOverTheMessageAndCopiesTheRest)
{
    int destroyed = 0;
    CountedMessage* moved = new CountedMessage(1, &destroyed);
    CountedMessage* heldBefore = new CountedMessage(2, &destroyed);
    ZS2MessageInfo source;
    fill(source, moved);
    // The target starts out holding a message, so the hand-over has one to overwrite.
    ZS2MessageInfo target(0, heldBefore);

    source.moveto(target);
    EXPECT_EQ(nullptr, source.getMessage());
    expectFilledFields(source);
    EXPECT_EQ(moved, target.getMessage());
    expectFilledFields(target);
    EXPECT_EQ(0, destroyed) << "the message target held is forgotten, not destroyed";

    // The test frees both messages itself. The records go out of scope after this, target still
    // holding the address of moved, so the destructor must not touch the message.
    delete moved;
    delete heldBefore;
}

TEST(ZS2MessageInfo, AssignmentMovesTheMessageOutOfTheRightHandRecord)
{
    // On the stack, so a record that deleted its message would break this test outright.
    CountedMessage message(1);
    ZS2MessageInfo right;
    fill(right, &message);
    ZS2MessageInfo left;
    left = right;
    EXPECT_EQ(&message, left.getMessage());
    expectFilledFields(left);
    EXPECT_EQ(nullptr, right.getMessage());
    expectFilledFields(right);

    // Assigning through a reference makes source and target the same object. Storing the pointer
    // and then clearing the source would leave nullptr here, so the hand-over has to cope with
    // itself as target.
    ZS2MessageInfo& alias = left;
    left = alias;
    EXPECT_EQ(&message, left.getMessage());
    expectFilledFields(left);

    left.moveto(alias);
    EXPECT_EQ(&message, left.getMessage()) << "a record moved onto itself keeps its message";
}

TEST(ZS2MessageInfo, NothingTheRecordDoesDestroysItsMessage)
{
    int destroyed = 0;
    CountedMessage* first = new CountedMessage(1, &destroyed);
    CountedMessage* second = new CountedMessage(2, &destroyed);
    {
        // The inner block ends the record's life before the counter is read, so 0 covers replacing
        // the message as well as destroying the record.
        ZS2MessageInfo record(0, first);
        record.setMessage(second);   // first is forgotten
        EXPECT_EQ(second, record.getMessage());
    }
    EXPECT_EQ(0, destroyed);
    delete first;
    delete second;
    EXPECT_EQ(2, destroyed);
}

TEST(ZS2MessageInfo, TakingTheMessageClearsTheRecord)
{
    CountedMessage message(1);
    using Take = ZS2Message* (ZS2MessageInfo::*)();
    // Both ways of taking the message out run through the same checks, each on a fresh record. The
    // second call returns nullptr, which shows that the first one emptied the record.
    for (Take take : {Take(&ZS2MessageInfo::getMessageAndClear), Take(&ZS2MessageInfo::remove)}) {
        ZS2MessageInfo record(0, &message);
        EXPECT_EQ(&message, record.getMessage());
        EXPECT_EQ(&message, record.message()) << "reading leaves the message in the record";
        EXPECT_EQ(&message, (record.*take)());
        EXPECT_EQ(nullptr, record.getMessage());
        EXPECT_EQ(nullptr, (record.*take)());
    }
}

TEST(ZS2MessageInfo, ConstructorsTraceAtTheConstructorThreshold)
{
    // The trace level outlives the test, so it is put back before the expectations run.
    int saved = z_getTraceLevel();
    LogCapture log;
    // One below the threshold, construction and destruction must both stay silent.
    z_setTraceLevel(Z_TRACE_CONSTRUCTOR - 1);
    { ZS2MessageInfo quiet; }
    EXPECT_EQ("", log.debugs());

    z_setTraceLevel(Z_TRACE_CONSTRUCTOR);
    {
        // The closing brace has to come before the level is restored, or the destructor trace
        // would be missing from the captured text.
        ZS2MessageInfo record;
        ZS2MessageInfo other;
        other = record;
    }
    z_setTraceLevel(saved);
    std::string traced = log.debugs();
    EXPECT_NE(std::string::npos, traced.find("ZS2MessageInfo::ZS2MessageInfo()\n"));
    EXPECT_NE(std::string::npos, traced.find("ZS2MessageInfo::operator=\n"));
    EXPECT_NE(std::string::npos, traced.find("ZS2MessageInfo::~ZS2MessageInfo\n"));
}

TEST(ZS2MessageInfo, DumpLogsEachFieldSeparately)
{
    struct Row {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, so each row can carry
        // its own setup.
        void (*setUp)(ZS2MessageInfo&);
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"default", [](ZS2MessageInfo&) {},
         {"\n* ZS2MessageInfo\n", "m_status = 0, ", "m_result = 0, ", "m_tid = 0x0, ", "m_del = 0, ",
          "m_msg = 0, ", "m_userptr = 0\n"}},
        {"filled",
         [](ZS2MessageInfo& r) {
             r.setStatus(-1);
             r.setResult(ZS2MessageInfo::UNDECODABLE);
             r.setTransactionID(0xABCD0001u);
             r.setDelete();
             // The address is expected back as bare lower-case hex, 1234abcd, whereas the
             // transaction number prints as 0xABCD0001 with prefix and capitals.
             r.setMessage(reinterpret_cast<ZS2Message*>(0x1234abcdu));   // never dereferenced
             r.setUserPtr(reinterpret_cast<void*>(0xbeefu));
         },
         {"\n* ZS2MessageInfo\n", "m_status = -1, ", "m_result = -5, ", "m_tid = 0xABCD0001, ",
          "m_del = 1, ", "m_msg = 1234abcd, ", "m_userptr = beef\n"}},
    };
    for (const Row& row : rows) {
        ZS2MessageInfo record;
        row.setUp(record);
        // Capturing starts after the setup and ends before the record is destroyed, so what is
        // counted comes from dump.
        LogCapture log;
        record.dump();
        std::vector<LoggedRecord> records = log.records();
        // Stops the test on a different count, since the loop below indexes expected by the number
        // of records logged.
        ASSERT_EQ(row.expected.size(), records.size()) << row.name;
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(static_cast<unsigned long>(LM_DEBUG), records[i].priority) << row.name << i;
            EXPECT_EQ(row.expected[i], records[i].text) << row.name << i;
        }
    }
}
