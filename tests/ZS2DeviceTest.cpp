// The device an application opens: initialization with the definition file
// and its failure texts, the dispatcher and its commands, names and ids, the
// inquiry bookkeeping, and the same traffic from send and send_s.
#include "ZS2Device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "Hsms.h"
#include "LogCapture.h"
#include "RawSerialPeer.h"
#include "RuntimeHelpers.h"
#include "SecsI.h"
#include "ZS2DefineMessage.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"
#include "ZS2MessageType.h"
#include "ZS2MessageInfo.h"
#include "ZS2SECSReceiver.h"

namespace {

// Reaches the protected inquiry bookkeeping.
class InquiringDevice : public ZS2Device {
public:
    using ZS2Device::addInquiry;
    using ZS2Device::removeInquiry;
};

// A file in the temporary directory, removed again with the object.
struct TemporaryFile {
    // The path is the same for each object, so two of them alive at once would share, and then
    // remove, one file.
    explicit TemporaryFile(const std::string& text) : path(testing::TempDir() + "device-test.xml")
    {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file. The text is complete on disk before the constructor returns.
        std::ofstream(path) << text;
    }
    ~TemporaryFile() { std::remove(path.c_str()); }
    std::string path;
};

}  // namespace

// A definition file that does not exist is no failure: initialize still returns 0, and the debug
// log lacks the line that reports a found file.
TEST(ZS2Device, InitializeWithoutDefinitionFileUsesTheBuiltInOnes)
{
    LogCapture log;
    ZS2Device device;
    SocketParameter p = hsmsParameter(false, 2, 0);
    std::strcpy(p.xmlFile, "/nonexistent/secs.xml");
    ASSERT_EQ(0, device.initialize(&p));
    EXPECT_TRUE(device.isEquipment());
    EXPECT_EQ(1, device.getDeviceId());
    EXPECT_EQ(std::string::npos, log.debugs().find("SECS Message Definition file"));
    EXPECT_TRUE(device.getDriver() && device.getSender() && device.getReceiver());
}

// Covers the other two outcomes: a readable file is reported in the debug log, and an unreadable
// one makes initialize return a negative value.
TEST(ZS2Device, DefinitionFileIsReadAndAFailingOneStopsInitialization)
{
    {
        LogCapture log;
        ZS2Device device;
        SocketParameter p = hsmsParameter(true, 2, 0);
        std::strcpy(p.xmlFile, SECS_SOURCE_DIR "/examples/secs.xml");
        EXPECT_EQ(0, device.initialize(&p));
        EXPECT_NE(std::string::npos, log.debugs().find("SECS Message Definition file is found (" SECS_SOURCE_DIR
                                                       "/examples/secs.xml).\n"));
        EXPECT_TRUE(device.isHost());
    }
    // The text breaks off inside an attribute, so no XML parser can accept it. The file exists,
    // which sets this case apart from the missing file above.
    TemporaryFile broken("<secs><itemTypes><itemType name=");
    ZS2Device device;
    SocketParameter p = hsmsParameter(true, 2, 0);
    std::strcpy(p.xmlFile, broken.path.c_str());
    EXPECT_LT(device.initialize(&p), 0);
    // The failure comes before any driver is created, so the device is left without one.
    EXPECT_EQ(nullptr, device.getDriver());
}

// Every protocol but 1 is SECS-I: a serial driver on the named port and a
// SECS-I receiver with the record's T4.
TEST(ZS2Device, ProtocolsOtherThanOneMakeASecsIDevice)
{
    // One value on either side of 1 shows that the choice tests for 1 and does not look for a
    // particular SECS-I number.
    for (int protocol : {0, 2}) {
        // Declared before the device and therefore destroyed after it, so the port outlives the
        // driver that opened it.
        RawSerialPeer peer;
        ZS2Device device;
        SerialParameter p = serialParameter(false, peer.path());
        p.protocol = protocol;
        // An odd value, so that finding it in the receiver shows it came from this record.
        p.t4 = 1234;
        ASSERT_EQ(0, device.initialize(&p)) << protocol;
        EXPECT_NE(nullptr, dynamic_cast<ZS2Serial*>(device.getDriver()));
        ZS2SECSReceiver* receiver = dynamic_cast<ZS2SECSReceiver*>(device.getReceiver());
        ASSERT_NE(nullptr, receiver);
        EXPECT_EQ(1234, receiver->T4());
    }
}

// The record names no serial port, so opening fails. The device must then report -1, log its
// protocol and id, and hold no driver.
TEST(ZS2Device, ASecsIDeviceWithoutAPortFailsCleanly)
{
    LogCapture log;
    ZS2Device device;
    SerialParameter p;
    p.xmlFile[0] = '\0';
    p.protocol = 2;
    p.deviceId = 3;
    p.dataBits = 8;
    p.stopBits = 1;
    EXPECT_EQ(-1, device.initialize(&p));
    EXPECT_NE(std::string::npos, log.errors().find("device module is not opened SECS-I 3\n"));
    EXPECT_EQ(nullptr, device.getDriver());
    // Sending stays a plain failure without a driver; it must not reach for the missing object.
    EXPECT_EQ(-1, device.send(makeS1F1().get(), nullptr));
}

TEST(ZS2Device, DispatcherDiscardsCommandsUntilAnEmptyOne)
{
    LogCapture log;
    ZS2Device device;
    device.setName("tool");
    char text[] = "abc";
    // Queued before the dispatcher runs, so the length can be checked before anything takes the
    // command out.
    EXPECT_EQ(0, device.putCommand(text));
    EXPECT_EQ(4u, device.msg_queue()->message_length());   // the text and its terminator
    EXPECT_EQ(0, device.open());
    EXPECT_EQ(0, device.open());   // running already
    // Waiting for the empty queue proves that the dispatcher consumed "abc" without stopping.
    ASSERT_TRUE(eventually([&] { return device.msg_queue()->is_empty(); }));
    // A null command is the empty one that ends the dispatcher. It has to be queued before wait,
    // which would otherwise not return.
    EXPECT_EQ(0, device.putCommand(nullptr));
    EXPECT_EQ(0, device.wait());
    EXPECT_NE(std::string::npos, log.debugs().find("tool \"device 0\" dispatcher is deleted.\n"));
}

// Of 60 characters 47 come back. A fresh device answers with an empty string, not with null.
TEST(ZS2Device, NameIsCutAt47Characters)
{
    ZS2Device device;
    EXPECT_STREQ("", device.getName());
    const std::string sixty(60, 'n');
    device.setName(sixty.c_str());
    EXPECT_EQ(std::string(47, 'n'), device.getName());
}

TEST(ZS2Device, MessagesAreAcceptedUnderTheDeviceIdSetLast)
{
    DevicePair pair(LoopbackDriver::HSMS);
    EXPECT_EQ(1, pair.equipment.setDeviceId(5));
    // The message is a temporary that dies at the end of this statement, so send must have
    // finished with it when it returns. The host still uses device id 1 here.
    pair.host.send(makeS1F1().get(), nullptr);
    // Device id 1 is not the equipment's any more: SEMI E5 S9F1.
    EXPECT_FALSE(pair.equipmentDriver->sent.waitFor(isSF(9, 1)).empty());
    EXPECT_EQ(1, pair.host.setDeviceId(5));
    // Now both ends use 5, and the same message reaches the application as S1F1.
    pair.host.send(makeS1F1().get(), nullptr);
    ZS2MessageInfo info;
    ASSERT_EQ(0, receiveSoon(pair.equipment, info));
    EXPECT_EQ(0x0101u, taken(info)->sf());
}

TEST(ZS2Device, SendAndSendSGiveTheSameResultAndTraffic)
{
    DevicePair pair(LoopbackDriver::HSMS);
    const int first = pair.host.send(makeS1F1().get(), nullptr);
    const int second = pair.host.send_s(makeS1F1().get(), nullptr);
    // Both calls draw their results from one running count, so the second is exactly one higher.
    EXPECT_EQ(first + 1, second);
    // Guards the indexing below, which needs two recorded frames.
    ASSERT_TRUE(eventually([&] { return pair.hostDriver->sent.frames().size() == 2; }));
    const std::vector<Frame> frames = pair.hostDriver->sent.frames();
    // The leading eight bytes must match exactly. The system bytes are checked apart from them,
    // because they rise by one with each message.
    EXPECT_EQ(Frame(frames[0].begin(), frames[0].begin() + 8), Frame(frames[1].begin(), frames[1].begin() + 8));
    EXPECT_EQ(systemBytesOf(frames[0]) + 1, systemBytesOf(frames[1]));
}

TEST(ZS2Device, InquiryIsKeptUntilItsGrantArrives)
{
    InquiringDevice device;
    // The built-in definitions go in first; the S7F3 made next then takes the place of theirs and
    // adds the inquiry number 0x0701.
    ZS2DefineMessage::define();
    // S7F3, sent after an S7F1 inquiry that the peer grants with S7F2.
    ZS2MessageType* type = new ZS2MessageType(0x0703, ZS2_DIR_BOTH, true, "", 0x0701);
    ZS2DefineMessage::addBody(type, "L[PPID PPBODY]");
    ZS2MessageDictionary::instance()->add(type);
    MessagePtr program = makeS7F3(600);   // more than one block
    program->transNum(0x00010007);
    // Allocated with new because the device holds it beyond this call, until the grant arrives.
    // The message itself still belongs to program.
    ZS2MultiBlock* block = new ZS2MultiBlock{program.get(), 0x0701};
    std::unique_ptr<ZS2Message> inquiry(device.addInquiry(block));
    ASSERT_TRUE(inquiry);
    EXPECT_EQ(0x0701u, inquiry->sf());

    MessagePtr grant(ZS2Message::factory(0x0702));
    grant->transNum(0x00010008);
    // A grant is matched by its transaction number. A mismatch returns null and must leave the
    // entry in place, as the lookup with 0x00010007 then shows.
    EXPECT_EQ(nullptr, device.removeInquiry(grant.get()));   // another transaction
    grant->transNum(0x00010007);
    EXPECT_EQ(program.get(), device.removeInquiry(grant.get()));
    EXPECT_EQ(nullptr, device.removeInquiry(grant.get()));   // taken once

    // A message that needs no inquiry keeps nothing.
    MessagePtr plain = makeS1F1();
    // This one can live on the stack, since the device does not hold on to it.
    ZS2MultiBlock none{plain.get(), 0x0101};
    EXPECT_EQ(nullptr, device.addInquiry(&none));
}

// One pair exchanges 200 messages while three others are initialized, so lookups and registrations
// in the shared dictionaries overlap in time.
TEST(ZS2Device, InitializingADeviceWhileAnotherDecodesIsSafe)
{
    HsmsPair busy;
    ASSERT_TRUE(busy.selected());
    Responder responder(*busy.equipment);
    std::thread traffic([&] {
        for (int i = 0; i < 200; ++i) {
            busy.host->send(makeS1F1().get(), nullptr);
            ZS2MessageInfo info;
            receiveSoon(*busy.host, info);
            EXPECT_TRUE(taken(info)) << i;
        }
    });
    // Every initialization registers the built-in definitions again.
    for (int i = 0; i < 3; ++i) {
        HsmsPair other;
        // A plain expectation keeps going on failure. A fatal one would leave the test before
        // join, and destroying a running std::thread ends the process.
        EXPECT_TRUE(other.selected());
    }
    // The thread uses busy by reference, so it has to end before that object is destroyed.
    traffic.join();
}

TEST(ZS2Device, DestroyingADeviceAfterTheSeparationLogsNoError)
{
    LogCapture log;
    {
        HsmsPair pair;
        ASSERT_TRUE(pair.selected());
        socketOf(*pair.host)->sendSeparateReq();
        // The separation is handled by another thread. The pair may be destroyed only after the
        // equipment has closed its side, or the test would cover a different case.
        ASSERT_TRUE(eventually([&] { return !pair.equipment->getDriver()->isOpened(); }));
    }
    EXPECT_EQ(std::string::npos, log.errors().find("socket is not opened"));
}
