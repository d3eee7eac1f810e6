// HSMS over real TCP on 127.0.0.1: the session states and every control
// message (against literal SEMI E37 bytes from a raw peer that misbehaves on
// purpose), the timers T5 to T8 (an unanswered control request ends the
// connection), frame boundaries through pieces, large, oversized (S9F11) and
// garbage frames, listening again, and a prompt end of the reading thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Hsms.h"
#include "LogCapture.h"
#include "LoopbackAddress.h"
#include "RawHsmsPeer.h"
#include "RuntimeHelpers.h"
#include "ZS2MessageInfo.h"

namespace {

typedef std::chrono::steady_clock Clock;

// Reads the steady clock, so a change of the system time cannot disturb a measurement. The cast
// drops fractions: 999.9 ms counts as 999.
long msSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// An equipment listening on 127.0.0.1 (a free port), the test timers with T7.
SocketParameter passiveSettings(int t7 = 1000)
{
    // The last argument is the port. With 0 the system picks one, so tests learn the real port
    // from localPort() only after the device has started.
    SocketParameter p = hsmsParameter(false, 2, 0);
    p.t7 = t7;
    return p;
}

// A host connecting to 127.0.0.1:port, the test timers with T7.
SocketParameter activeSettings(int port, int t7 = 1000)
{
    SocketParameter p = hsmsParameter(true, 0, port);
    p.t7 = t7;
    return p;
}

// A device initialized with settings; throws when it does not start.
template <class Device = ZS2Device>
std::unique_ptr<Device> started(SocketParameter settings)
{
    std::unique_ptr<Device> device(new Device);
    if (device->initialize(&settings) != 0)
        throw std::runtime_error("the device did not start");
    return device;
}

bool reaches(ZS2Socket& driver, int status)
{
    // The status changes on the driver's own thread, so a test has to wait for it. A plain
    // getStatus() right after sending a frame could still see the old state.
    return eventually([&] { return driver.getStatus() == status; });
}

bool logged(const LogCapture& log, const std::string& text)
{
    // Searches for a substring in everything captured so far, so a text left by an earlier step of
    // the same capture also counts. Texts that carry a length or a port tell such steps apart.
    return eventually([&] {
        for (const LoggedRecord& r : log.records())
            if (r.text.find(text) != std::string::npos)
                return true;
        return false;
    });
}

// A device that counts the sessions it saw selected and the connections its
// reading thread lost.
class LinkWatchingDevice : public ZS2Device {
public:
    ~LinkWatchingDevice() override { close(-1); }
    int connected() override
    {
        ++selections;
        return ZS2Device::connected();
    }
    // Counted once the device has handled the loss.
    int disconnected() override
    {
        const int handled = ZS2Device::disconnected();
        ++losses;
        return handled;
    }
    std::atomic<int> selections{0};
    std::atomic<int> losses{0};
};

// How often text occurs in what was logged.
int occurrences(const LogCapture& log, const std::string& text)
{
    int count = 0;
    for (const LoggedRecord& r : log.records())
        if (r.text.find(text) != std::string::npos)
            ++count;
    return count;
}

// A header-only control message (SEMI E37): session id, header bytes 2 and
// 3, PType 0, SType, system bytes.
Frame control(int session, int byte2, int byte3, int sType, unsigned system)
{
    // Starts from a data header with stream and function 0, then overwrites bytes 2, 3 and 5. Byte
    // 4, the PType, stays 0. For example control(0xFFFF, 0, 1, 0x02, s) is a Select.rsp with
    // status 1 in byte 3 and the system bytes s.
    Frame f = header(session, 0, 0, false, system);
    f[2] = static_cast<unsigned char>(byte2);
    f[3] = static_cast<unsigned char>(byte3);
    f[5] = static_cast<unsigned char>(sType);
    return f;
}

// The system bytes of a received header.
unsigned systemOf(const Frame& f)
{
    // Big-endian, and it expects a full ten-byte header: 00 01 00 2A gives 0x0001002A. The casts
    // to unsigned matter, because a first byte of 0x80 or more shifted by 24 as an int would not
    // fit.
    return (unsigned(f[6]) << 24) | (unsigned(f[7]) << 16) | (unsigned(f[8]) << 8) | f[9];
}

// A Linktest.req from the peer is answered next, with the SEMI E37 bytes of
// a Linktest.rsp: the connection works and nothing was sent before it.
testing::AssertionResult answersLinktest(RawHsmsPeer& peer, unsigned char tag)
{
    if (!peer.sendFrame({0xFF, 0xFF, 0, 0, 0, 0x05, 0, 0, 0x4C, tag}))
        return testing::AssertionFailure() << "the Linktest.req could not be sent";
    Frame answer;
    if (!peer.readFrame(answer))
        return testing::AssertionFailure() << "no answer to the Linktest.req";
    // The whole frame is compared, so any other frame still on its way to the peer fails here.
    // Tests use this to show that a previous frame got no answer without waiting out a silence.
    if (answer != Frame({0xFF, 0xFF, 0, 0, 0, 0x06, 0, 0, 0x4C, tag}))
        return testing::AssertionFailure() << "the next frame is not the Linktest.rsp, SType " << int(answer[5]);
    return testing::AssertionSuccess();
}

// The peer selects the device: Select.req, Select.rsp with status 0.
testing::AssertionResult selects(RawHsmsPeer& peer, ZS2Socket& driver)
{
    if (!peer.sendFrame({0xFF, 0xFF, 0, 0, 0, 0x01, 0, 0, 0x53, 0x01}))
        return testing::AssertionFailure() << "the Select.req could not be sent";
    Frame answer;
    if (!peer.readFrame(answer) || answer != Frame({0xFF, 0xFF, 0, 0, 0, 0x02, 0, 0, 0x53, 0x01}))
        return testing::AssertionFailure() << "no Select.rsp with status 0";
    // The Select.rsp is queued before the session opens, so having read it does not yet prove that
    // the driver is SELECTED. Without this wait a following send or status check could come too
    // early.
    if (!reaches(driver, ZS2Socket::SELECTED))
        return testing::AssertionFailure() << "the session was not selected";
    return testing::AssertionSuccess();
}

// A passive equipment on 127.0.0.1 and a raw host peer connected to it.
struct PassiveDevice {
    // Members are initialized in the order of their declaration: device first, then driver, which
    // refers into it, then port, which is asked of the driver. Reordering the declarations would
    // use a device that does not exist yet.
    explicit PassiveDevice(SocketParameter settings = passiveSettings())
        : device(started(settings)), driver(*socketOf(*device)), port(driver.localPort(5000))
    {
        if (!connect())
            throw std::runtime_error("the peer could not connect");
    }
    // Connects the peer again, waiting for the device to listen again.
    bool connect() { return peer.connect(port, 5000) && reaches(driver, ZS2Socket::CONNECTED); }

    // The device is declared before the peer and so destroyed after it: the peer's end of the
    // connection goes away first.
    std::unique_ptr<ZS2Device> device;
    ZS2Socket& driver;
    int port;
    RawHsmsPeer peer;
};

// An active host connecting to a raw equipment peer that listens on
// 127.0.0.1; the peer has taken the connection and read its Select.req.
struct ActiveDevice {
    explicit ActiveDevice(SocketParameter settings = activeSettings(0))
    {
        // The peer must listen before the device starts, since the device connects at once and
        // needs the port. Any port in the passed settings is replaced, which is why the callers
        // pass 0.
        settings.port = peer.listen();
        device = started(settings);
        driver = socketOf(*device);
        // Taking the Select.req here leaves the device CONNECTED with an open control transaction.
        // The frame is kept because a matching Select.rsp has to echo its system bytes.
        if (!peer.accept(5000) || !peer.readFrame(selectReq))
            throw std::runtime_error("the device did not connect");
    }

    // Declared before the device, so it is destroyed after it and the device still has its peer
    // while it shuts down.
    RawHsmsPeer peer;
    std::unique_ptr<ZS2Device> device;
    ZS2Socket* driver = nullptr;
    Frame selectReq;
};

// SEMI E5 S7F3 as a host puts it on the link, without the wait bit:
// L[2] <A "PP"> <B n bytes>, the binary item with three length bytes.
Frame s7f3(unsigned system, unsigned n)
{
    // The body starts at offset 20: 10 header bytes, 2 for the list, 4 for the "PP" item and 4 for
    // the binary item's header. Three length bytes limit n to 0xFFFFFF; n = 20 is written as 00 00
    // 14.
    Frame f = header(1, 7, 3, false, system) +
              Frame{0x01, 0x02, 0x41, 0x02, 'P', 'P', 0x23, static_cast<unsigned char>(n >> 16),
                    static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    // The factor 7 is odd, so the pattern runs through all 256 byte values before it repeats. Lost
    // or shifted bytes show up in a comparison unless the shift is a multiple of 256.
    for (unsigned i = 0; i < n; ++i)
        f.push_back(static_cast<unsigned char>(i * 7));
    return f;
}

// The PPBODY bytes of a received S7F3.
Frame ppbody(ZS2Message& message)
{
    std::vector<z_value> values;
    message.getValue("PPBODY", values);
    // A missing, repeated or empty item gives an empty frame, which the callers see as a mismatch
    // with the expected body instead of a crash.
    if (values.size() != 1 || !values[0].bytes())
        return Frame();
    return Frame(values[0].bytes(), values[0].bytes() + values[0].count());
}

// The next message delivered to the device: its sf and system bytes.
struct Delivered {
    // Stream in the high byte, function in the low byte: 0x0703 is S7F3. The value 0 stands for no
    // message.
    unsigned sf;
    unsigned system;
    Frame body;
};

Delivered nextMessage(ZS2Device& device)
{
    ZS2MessageInfo info;
    // The result is not checked here. When nothing arrives, taken() yields no message and the
    // caller gets sf 0, so its comparison fails.
    receiveSoon(device, info, 5000);
    MessagePtr message = taken(info);
    if (!message)
        return Delivered{0, 0, Frame()};
    // The body is copied out while the message is still held, because message is released when
    // this function returns. Only an S7F3 has a PPBODY to read.
    return Delivered{message->sf(), info.getTransactionID(), message->sf() == 0x0703 ? ppbody(*message) : Frame()};
}

// finish() belongs to the driver (protected); a member pointer named through
// a derived class reaches it.
struct SocketAccess : ZS2Socket {
    static int callFinish(ZS2Socket& driver)
    {
        // The pointer has the type of the base class, since finish is declared there, so it works
        // on any ZS2Socket without a cast and no SocketAccess object is ever made. Written as
        // &ZS2Socket::finish it would not compile.
        int (ZS2Socket::*finishing)() = &SocketAccess::finish;
        return (driver.*finishing)();
    }
};

// The host sends s1f1 (an S1F1 W), the equipment answers it with S1F2 under
// its system bytes, and the host gets the reply with its user pointer.
void exchangesS1F1(HsmsPair& pair, MessagePtr s1f1)
{
    int tag = 0;
    int number = pair.host->send(s1f1.get(), &tag);
    ASSERT_GT(number, 0);
    ZS2MessageInfo atEquipment;
    ASSERT_EQ(0, receiveSoon(*pair.equipment, atEquipment));
    MessagePtr primary = taken(atEquipment);
    ASSERT_TRUE(primary);
    EXPECT_EQ(0x0101u, primary->sf());
    EXPECT_EQ(number, pair.equipment->send(makeS1F2(primary.get()).get()));
    ZS2MessageInfo atHost;
    ASSERT_EQ(0, receiveSoon(*pair.host, atHost));
    MessagePtr reply = taken(atHost);
    ASSERT_TRUE(reply);
    EXPECT_EQ(0x0102u, reply->sf());
    EXPECT_EQ(&tag, atHost.getUserPtr());
}

}  // namespace

// Select

TEST(HsmsSession, HostAndEquipmentSelectAndExchangeMessages)
{
    HsmsPair pair;
    ASSERT_TRUE(pair.selected());
    exchangesS1F1(pair, makeS1F1());
}

// Block 7 in a message's header is the SType of a Reject.req, but the
// message is the application's: it goes out as data (PType and SType 0),
// is registered under T3 and gets its reply.
TEST(HsmsSession, APrimaryWithBlockFieldSevenIsDataAndGetsItsReply)
{
    HsmsPair pair;
    ASSERT_TRUE(pair.selected());
    exchangesS1F1(pair, withBlockField(makeS1F1(), 7));
}

TEST(HsmsSelect, PeerSelectsPassiveDeviceAndTheResponseGoesOutFirst)
{
    LogCapture log;
    PassiveDevice d;
    EXPECT_FALSE(d.driver.canSend());

    ASSERT_TRUE(d.peer.sendFrame({0xFF, 0xFF, 0, 0, 0, 0x01, 0, 0, 0, 0x2A}));
    // The application sends the moment it may; the Select.rsp was queued
    // before the session opened, so it leaves first.
    const Clock::time_point start = Clock::now();
    // Spins without sleeping, so the send below follows the opening of the session as closely as
    // possible; a pause between checks would hide a wrong order. If the session never opens, the
    // loop ends after 5 seconds and the send assertion fails.
    while (!d.driver.canSend() && msSince(start) < 5000) {
    }
    ASSERT_GT(d.device->send(makeS1F1().get()), 0);

    Frame first, second;
    ASSERT_TRUE(d.peer.readFrame(first));
    EXPECT_EQ(Frame({0xFF, 0xFF, 0, 0, 0, 0x02, 0, 0, 0, 0x2A}), first);
    ASSERT_TRUE(d.peer.readFrame(second));
    // Device id 1, then 0x81, which is the wait bit 0x80 plus stream 1, then function 1. The last
    // two of the eight bytes are the source id; the transaction number behind them is left out of
    // the comparison.
    EXPECT_EQ(Frame({0x00, 0x01, 0x81, 0x01, 0, 0, 0x00, 0x01}), Frame(second.begin(), second.begin() + 8));
    EXPECT_EQ(ZS2Socket::SELECTED, d.driver.getStatus());
    EXPECT_TRUE(logged(log, "start session.\n"));
}

TEST(HsmsSelect, ActiveDeviceSelectsWhenTheResponseCarriesStatusZero)
{
    ActiveDevice d;
    // Select.req: all sessions, SType 1, system bytes of a new control
    // transaction (source id 1 in the upper half).
    ASSERT_EQ(10u, d.selectReq.size());
    EXPECT_EQ(Frame({0xFF, 0xFF, 0, 0, 0, 0x01, 0x00, 0x01}), Frame(d.selectReq.begin(), d.selectReq.begin() + 8));
    EXPECT_EQ(ZS2Socket::CONNECTED, d.driver->getStatus());
    EXPECT_FALSE(d.driver->canSend());
    EXPECT_EQ(1, openOfType(*d.device, TT_CONTROL));

    ASSERT_TRUE(d.peer.sendFrame(control(0xFFFF, 0, 0, 0x02, systemOf(d.selectReq))));
    EXPECT_TRUE(reaches(*d.driver, ZS2Socket::SELECTED));
    EXPECT_TRUE(d.driver->canSend());
    EXPECT_TRUE(eventually([&] { return openOfType(*d.device, TT_CONTROL) == 0; }));
}

TEST(HsmsSelect, SelectRefusedWithANonzeroStatusIsNoSessionAndTheActiveDeviceTriesAgainAfterT5)
{
    LogCapture log;
    RawHsmsPeer peer;
    SocketParameter settings = activeSettings(peer.listen(), 10000);
    settings.t5 = 1500;   // longer than the reconnect pause of one second
    const Clock::time_point start = Clock::now();   // before the first attempt
    std::unique_ptr<LinkWatchingDevice> device = started<LinkWatchingDevice>(settings);
    ZS2Socket& driver = *socketOf(*device);
    ASSERT_TRUE(peer.accept(5000));
    Frame request;
    ASSERT_TRUE(peer.readFrame(request));
    // Select.rsp, status 1: communication already active.
    ASSERT_TRUE(peer.sendFrame(control(0xFFFF, 0, 1, 0x02, systemOf(request))));
    EXPECT_TRUE(peer.closedByDevice(3000));
    EXPECT_TRUE(logged(log, "select refused with status 1\n"));
    EXPECT_TRUE(reaches(driver, ZS2Socket::NOT_CONNECTED));
    EXPECT_FALSE(driver.canSend());
    EXPECT_EQ(-1, device->send(makeS1F1().get()));
    EXPECT_TRUE(eventually([&] { return openOfType(*device, TT_CONTROL) == 0; }));

    ASSERT_TRUE(peer.accept(5000));
    EXPECT_GE(msSince(start), settings.t5 - 50);
    ASSERT_TRUE(peer.readFrame(request));
    EXPECT_EQ(Frame({0xFF, 0xFF, 0, 0, 0, 0x01}), Frame(request.begin(), request.begin() + 6));
    EXPECT_EQ(0, device->selections);
    EXPECT_EQ(1, device->losses);
}

TEST(HsmsSelect, SelectRefusedToAPassiveDeviceLeavesItConnectedForThePeerToSelect)
{
    LogCapture log;
    PassiveDevice d(passiveSettings(10000));
    d.driver.sendSelectReq();
    Frame request;
    ASSERT_TRUE(d.peer.readFrame(request));
    EXPECT_EQ(Frame({0xFF, 0xFF, 0, 0, 0, 0x01}), Frame(request.begin(), request.begin() + 6));
    // Select.rsp, status 2: connection not ready.
    ASSERT_TRUE(d.peer.sendFrame(control(0xFFFF, 0, 2, 0x02, systemOf(request))));
    EXPECT_TRUE(logged(log, "select refused with status 2\n"));
    EXPECT_TRUE(eventually([&] { return openOfType(*d.device, TT_CONTROL) == 0; }));
    EXPECT_TRUE(answersLinktest(d.peer, 5));
    EXPECT_EQ(ZS2Socket::CONNECTED, d.driver.getStatus());
    EXPECT_TRUE(selects(d.peer, d.driver));
}

TEST(HsmsSelect, LateRefusalOfACrossedSelectKeepsTheSession)
{
    LogCapture log;
    ActiveDevice d(activeSettings(0, 10000));
    ASSERT_TRUE(selects(d.peer, *d.driver));
    // The peer, selected by its own request, answers the device's crossed
    // one with status 1, communication already active.
    ASSERT_TRUE(d.peer.sendFrame(control(0xFFFF, 0, 1, 0x02, systemOf(d.selectReq))));
    EXPECT_TRUE(eventually([&] { return openOfType(*d.device, TT_CONTROL) == 0; }));
    EXPECT_TRUE(answersLinktest(d.peer, 4));
    EXPECT_EQ(ZS2Socket::SELECTED, d.driver->getStatus());
    EXPECT_EQ("", log.errors());
}

TEST(HsmsSelect, CrossedSelectRequestsAndACollisionAreAnsweredWithStatusZero)
{
    LogCapture log;
    ActiveDevice d;
    // The peer's Select.req crosses the device's own.
    ASSERT_TRUE(d.peer.sendFrame({0xFF, 0xFF, 0, 0, 0, 0x01, 0, 0, 0, 0x2B}));
    Frame answer;
    ASSERT_TRUE(d.peer.readFrame(answer));
    EXPECT_EQ(Frame({0xFF, 0xFF, 0, 0, 0, 0x02, 0, 0, 0, 0x2B}), answer);
    // The peer's request alone opens the session. The device's own Select.req is still unanswered
    // at this point.
    EXPECT_TRUE(reaches(*d.driver, ZS2Socket::SELECTED));
    EXPECT_TRUE(logged(log, "start session.\n"));

    // The late response to the device's request ends its control transaction.
    ASSERT_TRUE(d.peer.sendFrame(control(0xFFFF, 0, 0, 0x02, systemOf(d.selectReq))));
    EXPECT_TRUE(eventually([&] { return openOfType(*d.device, TT_CONTROL) == 0; }));

    // Another Select.req while selected: status 0, not 1.
    ASSERT_TRUE(d.peer.sendFrame({0xFF, 0xFF, 0, 0, 0, 0x01, 0, 0, 0, 0x2C}));
    ASSERT_TRUE(d.peer.readFrame(answer));
    EXPECT_EQ(Frame({0xFF, 0xFF, 0, 0, 0, 0x02, 0, 0, 0, 0x2C}), answer);
    // The text for a repeated select differs before the full stop, so the earlier "start
    // session.\n" cannot satisfy this check.
    EXPECT_TRUE(logged(log, "start session (colligion).\n"));
    EXPECT_EQ(ZS2Socket::SELECTED, d.driver->getStatus());
}

// Linktest

TEST(HsmsLinktest, ResponseCarriesAllSessionsAndTheEchoedSystemBytes)
{
    PassiveDevice d;
    for (int session : {0xFFFF, 0x0001, 0x1234}) {
        SCOPED_TRACE(session);
        // Three different non-zero system bytes would reveal a swapped byte order, which a value
        // such as 1 could partly hide.
        ASSERT_TRUE(d.peer.sendFrame(control(session, 0, 0, 0x05, 0x00A1B2C3)));
        Frame answer;
        ASSERT_TRUE(d.peer.readFrame(answer));
        EXPECT_EQ(Frame({0xFF, 0xFF, 0, 0, 0, 0x06, 0x00, 0xA1, 0xB2, 0xC3}), answer);
    }
}

TEST(HsmsLinktest, DeviceLinktestEndsWithItsResponse)
{
    PassiveDevice d;
    ASSERT_TRUE(selects(d.peer, d.driver));
    d.driver.sendLinktestReq();
    Frame request;
    ASSERT_TRUE(d.peer.readFrame(request));
    ASSERT_EQ(10u, request.size());
    EXPECT_EQ(Frame({0xFF, 0xFF, 0, 0, 0, 0x05, 0x00, 0x01}), Frame(request.begin(), request.begin() + 8));
    EXPECT_EQ(1, openOfType(*d.device, TT_CONTROL));
    ASSERT_TRUE(d.peer.sendFrame(control(0xFFFF, 0, 0, 0x06, systemOf(request))));
    EXPECT_TRUE(eventually([&] { return openOfType(*d.device, TT_CONTROL) == 0; }));
    EXPECT_EQ(ZS2Socket::SELECTED, d.driver.getStatus());
    EXPECT_TRUE(answersLinktest(d.peer, 1));
}

TEST(HsmsLinktest, IdleLinkSendsLinktestsAfterTheInterval)
{
    SocketParameter settings = passiveSettings();
    settings.linktestTime = 200;
    PassiveDevice d(settings);
    ASSERT_TRUE(selects(d.peer, d.driver));
    // Two rounds show that the interval starts again after an answered linktest. Only six bytes
    // are compared, because each request has system bytes of its own, and the response must echo
    // them.
    for (int i = 0; i < 2; ++i) {
        Frame request;
        ASSERT_TRUE(d.peer.readFrame(request, 3000));
        EXPECT_EQ(Frame({0xFF, 0xFF, 0, 0, 0, 0x05}), Frame(request.begin(), request.begin() + 6));
        ASSERT_TRUE(d.peer.sendFrame(control(0xFFFF, 0, 0, 0x06, systemOf(request))));
    }
}

// Deselect

TEST(HsmsDeselect, AcceptedDeselectReturnsToConnectedAndT7Closes)
{
    LogCapture log;
    // T7 runs while the session is not selected, so the select has to be done within 300 ms of
    // connecting, and the second Deselect.req has to be answered within 300 ms of the first being
    // accepted.
    PassiveDevice d(passiveSettings(300));
    ASSERT_TRUE(selects(d.peer, d.driver));
    ASSERT_TRUE(d.peer.sendFrame({0xFF, 0xFF, 0, 0, 0, 0x03, 0, 0, 0, 0x71}));
    Frame answer;
    ASSERT_TRUE(d.peer.readFrame(answer));
    EXPECT_EQ(Frame({0xFF, 0xFF, 0, 0, 0, 0x04, 0, 0, 0, 0x71}), answer);
    // Read without waiting, so the driver has to leave SELECTED before its Deselect.rsp can reach
    // the peer. This is the reverse of a select, where the response is queued before the state
    // changes.
    EXPECT_EQ(ZS2Socket::CONNECTED, d.driver.getStatus());
    EXPECT_FALSE(d.driver.canSend());
    EXPECT_TRUE(logged(log, "stop session.\n"));

    // Not selected any more: status 1.
    ASSERT_TRUE(d.peer.sendFrame({0xFF, 0xFF, 0, 0, 0, 0x03, 0, 0, 0, 0x72}));
    ASSERT_TRUE(d.peer.readFrame(answer));
    EXPECT_EQ(Frame({0xFF, 0xFF, 0, 0x01, 0, 0x04, 0, 0, 0, 0x72}), answer);
    EXPECT_TRUE(d.peer.closedByDevice(3000));   // T7
}

TEST(HsmsDeselect, DeselectResponseReturnsToConnectedAndStartsT7)
{
    for (bool requested : {true, false}) {
        SCOPED_TRACE(requested);
        LogCapture log;
        PassiveDevice d(passiveSettings(300));
        ASSERT_TRUE(selects(d.peer, d.driver));
        // In the second round this value belongs to no request of the device. Even such an unasked
        // Deselect.rsp has to end the session and start T7.
        unsigned system = 0x77;
        if (requested) {
            d.driver.sendDeselectReq();
            Frame request;
            ASSERT_TRUE(d.peer.readFrame(request));
            EXPECT_EQ(Frame({0xFF, 0xFF, 0, 0, 0, 0x03, 0x00, 0x01}), Frame(request.begin(), request.begin() + 8));
            EXPECT_EQ(1, openOfType(*d.device, TT_CONTROL));
            system = systemOf(request);
        }
        ASSERT_TRUE(d.peer.sendFrame(control(0xFFFF, 0, 0, 0x04, system)));
        EXPECT_TRUE(reaches(d.driver, ZS2Socket::CONNECTED));
        EXPECT_TRUE(eventually([&] { return openOfType(*d.device, TT_CONTROL) == 0; }));
        EXPECT_TRUE(logged(log, "stop session.\n"));
        EXPECT_TRUE(d.peer.closedByDevice(3000));   // T7
    }
}

// Separate

TEST(HsmsSeparate, SeparateFromThePeerClosesTheDriverForGood)
{
    LogCapture log;
    PassiveDevice d;
    ASSERT_TRUE(selects(d.peer, d.driver));
    // Leaves a primary open that the peer never answers, so the check below can show that the
    // Separate.req ends it.
    ASSERT_GT(d.device->send(makeS1F1().get()), 0);
    Frame primary;
    ASSERT_TRUE(d.peer.readFrame(primary));
    EXPECT_EQ(1, openOfType(*d.device, TT_SENT_PRIMARY));

    ASSERT_TRUE(d.peer.sendFrame({0xFF, 0xFF, 0, 0, 0, 0x09, 0, 0, 0, 0x09}));
    EXPECT_TRUE(d.peer.closedByDevice(3000));
    // The peer can see the connection close before the reading thread is done. Waiting for its
    // last log text makes the checks of the final state below reliable.
    EXPECT_TRUE(logged(log, "terminate hsms receive thread. \n"));
    EXPECT_FALSE(d.driver.isOpened());
    EXPECT_EQ(ZS2Socket::NOT_CONNECTED, d.driver.getStatus());
    EXPECT_EQ(0, openOfType(*d.device, TT_SENT_PRIMARY));   // ended with the connection
    // The reading thread has ended: nobody listens any more.
    RawHsmsPeer late;
    EXPECT_FALSE(late.connect(d.port));
}

TEST(HsmsSeparate, FinishSendsTheSeparateRequestAndTheDeviceAcceptsAgain)
{
    SocketParameter settings = passiveSettings();
    settings.sourceId = 0x0102;
    PassiveDevice d(settings);
    ASSERT_TRUE(selects(d.peer, d.driver));
    // The number is read before finish() uses the next one. Only the low 16 bits count, as the
    // upper half of the system bytes holds the source id: 0x01020004 here means 5, sent as 00 05.
    const unsigned number = (d.device->getTransactionManager()->getTransactionId() & 0xFFFF) + 1;

    EXPECT_EQ(0, SocketAccess::callFinish(d.driver));
    Frame separate;
    ASSERT_TRUE(d.peer.readFrame(separate));
    // Length 10, all sessions, SType 9, the source id and a new transaction number.
    EXPECT_EQ(Frame({0x00, 0x00, 0x00, 0x0A, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x09, 0x01, 0x02,
                     static_cast<unsigned char>(number >> 8), static_cast<unsigned char>(number)}),
              framed(separate));
    EXPECT_TRUE(d.peer.closedByDevice(3000));
    // Unlike after a Separate.req from the peer, the driver stays open, so the same peer can
    // connect and select again on the same port.
    EXPECT_TRUE(d.driver.isOpened());
    ASSERT_TRUE(d.connect());
    EXPECT_TRUE(selects(d.peer, d.driver));
}

// Reject

TEST(HsmsReject, WhatCannotBeTakenIsRejectedWithItsSessionSystemBytesAndReason)
{
    struct Row {
        const char* name;
        Frame received;
        Frame reject;
    };
    const Row rows[] = {
        // Reason 1, SType not supported: byte 2 is the SType.
        {"SType 8", {0x00, 0x01, 0, 0, 0, 0x08, 0, 0, 0, 0x31}, {0x00, 0x01, 0x08, 0x01, 0, 0x07, 0, 0, 0, 0x31}},
        {"SType 10", {0xFF, 0xFF, 0, 0, 0, 0x0A, 0, 0, 0, 0x32}, {0xFF, 0xFF, 0x0A, 0x01, 0, 0x07, 0, 0, 0, 0x32}},
        // Reason 2, PType not supported: byte 2 is the PType.
        {"PType 1", {0xFF, 0xFF, 0, 0, 0x01, 0x01, 0, 0, 0, 0x33}, {0xFF, 0xFF, 0x01, 0x02, 0, 0x07, 0, 0, 0, 0x33}},
        // Reason 4, entity not selected: a data message (S1F1 W) while CONNECTED.
        {"data message", {0x00, 0x01, 0x81, 0x01, 0, 0, 0, 0, 0, 0x34}, {0x00, 0x01, 0x00, 0x04, 0, 0x07, 0, 0, 0, 0x34}},
    };
    // The session stays unselected through all the rows, so T7 must outlast them; with the usual
    // second it could close the connection in the middle.
    PassiveDevice d(passiveSettings(10000));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(d.peer.sendFrame(row.received));
        Frame answer;
        ASSERT_TRUE(d.peer.readFrame(answer));
        EXPECT_EQ(row.reject, answer);
        EXPECT_EQ(ZS2Socket::CONNECTED, d.driver.getStatus());
    }
    // A Reject.req from the peer changes nothing and is not answered.
    ASSERT_TRUE(d.peer.sendFrame({0xFF, 0xFF, 0x05, 0x01, 0, 0x07, 0, 0, 0, 0x35}));
    // If the Reject.req had been answered, that answer would arrive ahead of the Linktest.rsp and
    // fail this check.
    EXPECT_TRUE(answersLinktest(d.peer, 2));
    EXPECT_EQ(ZS2Socket::CONNECTED, d.driver.getStatus());

    // The rejected data message was not delivered: the first message the
    // device receives once selected is the next one.
    ASSERT_TRUE(selects(d.peer, d.driver));
    // System bytes 0x36 tell this message from the rejected one, which carried 0x34. Had the
    // rejected one been kept, it would be delivered first.
    ASSERT_TRUE(d.peer.sendFrame(header(1, 1, 1, false, 0x36)));
    const Delivered next = nextMessage(*d.device);
    EXPECT_EQ(0x0101u, next.sf);
    EXPECT_EQ(0x36u, next.system);
}

// Frames

TEST(HsmsFraming, FrameShorterThanAHeaderIsLoggedAndTheConnectionStays)
{
    LogCapture log;
    PassiveDevice d(passiveSettings(10000));
    for (unsigned length : {0u, 1u, 9u}) {
        SCOPED_TRACE(length);
        // Frame(length, 0) in round brackets makes that many zero bytes. The announced bytes have
        // to be read even though the frame is dropped, or the next length prefix would be looked
        // for in the wrong place and the linktest would get no answer.
        ASSERT_TRUE(d.peer.send(lengthPrefix(length) + Frame(length, 0)));
        EXPECT_TRUE(answersLinktest(d.peer, static_cast<unsigned char>(length)));
        EXPECT_TRUE(logged(log, "received data size error " + std::to_string(length) + "\n"));
    }
}

TEST(HsmsFraming, FramesInPiecesOfAnySizeArriveAsOneMessageEach)
{
    PassiveDevice d;
    ASSERT_TRUE(selects(d.peer, d.driver));
    unsigned system = 0x100;
    // The two frames take 44 and 14 bytes with their prefixes. Pieces of 1 and 3 cut through the
    // four-byte length prefix, 10 cuts through header and body, and 1000 puts all 58 bytes into
    // one piece, so one read may hold two frames.
    for (size_t piece : {1, 3, 10, 1000}) {
        SCOPED_TRACE(piece);
        const Frame s7f3Frame = s7f3(system, 20);
        ASSERT_TRUE(d.peer.sendInPieces(framed(s7f3Frame) + framed(header(1, 1, 1, false, system + 1)), piece, 2));
        const Delivered program = nextMessage(*d.device);
        EXPECT_EQ(0x0703u, program.sf);
        EXPECT_EQ(system, program.system);
        EXPECT_EQ(Frame(s7f3Frame.begin() + 20, s7f3Frame.end()), program.body);
        const Delivered areYouThere = nextMessage(*d.device);
        EXPECT_EQ(0x0101u, areYouThere.sf);
        EXPECT_EQ(system + 1, areYouThere.system);
        // Each round uses two system values, so a message left over from an earlier round cannot
        // pass for a new one.
        system += 2;
    }
}

// The reading thread takes what the socket has in one read: a frame longer
// than its buffer may begin behind a short one already read, and a short
// one may follow it in the same read.
TEST(HsmsFraming, FramesBackToBackAroundOneLongerThanTheBufferKeepTheirBoundaries)
{
    PassiveDevice d;
    ASSERT_TRUE(selects(d.peer, d.driver));
    const Frame program = s7f3(0x301, 50000);
    const Frame stream =
        framed(header(1, 1, 1, false, 0x300)) + framed(program) + framed(header(1, 1, 1, false, 0x302));
    ASSERT_TRUE(d.peer.sendInPieces(stream, 40000, 2));
    const Delivered first = nextMessage(*d.device);
    EXPECT_EQ(0x0101u, first.sf);
    EXPECT_EQ(0x300u, first.system);
    const Delivered large = nextMessage(*d.device);
    EXPECT_EQ(0x0703u, large.sf);
    EXPECT_EQ(0x301u, large.system);
    EXPECT_EQ(Frame(program.begin() + 20, program.end()), large.body);
    const Delivered last = nextMessage(*d.device);
    EXPECT_EQ(0x0101u, last.sf);
    EXPECT_EQ(0x302u, last.system);
}

TEST(HsmsFraming, LargeProcessProgramsGoThroughBothWays)
{
    HsmsPair pair;
    ASSERT_TRUE(pair.selected());
    for (int size : {100 * 1000, 10 * 1024 * 1024})
        for (bool fromHost : {true, false}) {
            SCOPED_TRACE(std::to_string(size) + (fromHost ? " from the host" : " from the equipment"));
            ZS2Device& sender = fromHost ? *pair.host : *pair.equipment;
            ZS2Device& receiver = fromHost ? *pair.equipment : *pair.host;
            MessagePtr program = makeS7F3(size);
            // Without the wait bit no reply is due, so no transaction stays open into the next
            // round.
            program->wait(false);
            sender.send(program.get());
            const Delivered got = nextMessage(receiver);
            EXPECT_EQ(0x0703u, got.sf);
            // Compared as a plain condition, so a failure reports the received size and not the
            // contents of a 10 MiB body.
            EXPECT_TRUE(got.body == ppbody(*program)) << got.body.size() << " bytes received";
        }
}

TEST(HsmsFraming, FrameOverTheMaximumIsSkippedAndTheNextOneDelivered)
{
    LogCapture log;
    PassiveDevice d;
    const int maximum = 64 * 1024;
    d.driver.maxMessageSize(maximum);
    ASSERT_TRUE(selects(d.peer, d.driver));
    // An S7F3 frame is 20 bytes and the program.
    for (bool over : {false, true}) {
        SCOPED_TRACE(over);
        // The limit counts header and body without the length prefix, and it is inclusive: 65536
        // bytes, a program of 65516, is delivered, while 65537 is skipped.
        const unsigned length = maximum + (over ? 1 : 0);
        ASSERT_TRUE(d.peer.sendFrame(s7f3(0x200, length - 20)));
        ASSERT_TRUE(d.peer.sendFrame(header(1, 1, 1, false, 0x201)));
        const Delivered first = nextMessage(*d.device);
        if (over) {
            // The S1F1 sent behind the large frame arrives first, so the driver has read past
            // every byte of the skipped frame and found the next prefix.
            EXPECT_EQ(0x0101u, first.sf);
            EXPECT_TRUE(logged(log, "receive data overflow (" + std::to_string(length) + ")\n"));
        } else {
            EXPECT_EQ(0x0703u, first.sf);
            EXPECT_EQ(length - 20, first.body.size());
            EXPECT_EQ(0x0101u, nextMessage(*d.device).sf);
        }
        EXPECT_EQ(ZS2Socket::SELECTED, d.driver.getStatus());
    }
}

TEST(HsmsFraming, FrameOverTheMaximumIsAnsweredAtOnceWithS9F11ByTheEquipmentOnly)
{
    const int maximum = 64 * 1024;
    for (bool host : {false, true}) {
        SCOPED_TRACE(host ? "host" : "equipment");
        SocketParameter settings = passiveSettings(10000);
        settings.isHost = host ? 1 : 0;
        PassiveDevice d(settings);
        d.driver.maxMessageSize(maximum);
        ASSERT_TRUE(selects(d.peer, d.driver));
        Responder responder(*d.device);
        // One byte over: an S7F3 frame is 20 bytes and the program.
        ASSERT_TRUE(d.peer.sendFrame(s7f3(0x300, maximum + 1 - 20)));
        ASSERT_TRUE(d.peer.sendFrame(header(1, 1, 1, true, 0x301)));   // S1F1 W
        Frame answer;
        ASSERT_TRUE(d.peer.readFrame(answer));
        if (!host) {
            // S9F11, data too long, without the wait bit; its MHEAD, a binary
            // item of ten bytes, is the header of the S7F3 sent.
            ASSERT_EQ(22u, answer.size());
            EXPECT_EQ(Frame({0x00, 0x01, 0x09, 0x0B, 0x00, 0x00}), Frame(answer.begin(), answer.begin() + 6));
            EXPECT_EQ(Frame({0x21, 0x0A, 0x00, 0x01, 0x07, 0x03, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00}),
                      Frame(answer.begin() + 10, answer.end()));
            ASSERT_TRUE(d.peer.readFrame(answer));
        }
        // The connection stays: the S1F1 behind it is answered.
        EXPECT_EQ(Frame({0x00, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01}), headerOf(answer));
        EXPECT_EQ(ZS2Socket::SELECTED, d.driver.getStatus());
    }
}

TEST(HsmsFraming, GarbageFromThePeerNeverBreaksTheDriver)
{
    // A fixed seed gives the same bytes in each run, so a failure can be repeated. Adding a row or
    // changing the order of the calls changes the bytes of those that follow.
    std::mt19937 random(8);
    auto randomBytes = [&](size_t n) {
        Frame bytes(n);
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(random());
        return bytes;
    };
    // Frames of header size and a little more with random contents, but
    // never a Separate.req, which would end the driver for good.
    auto randomFrames = [&](int count) {
        Frame bytes;
        for (int i = 0; i < count; ++i) {
            // 10 to 29 bytes, so no frame is shorter than a header and byte 5, patched below,
            // always exists.
            Frame message = randomBytes(10 + random() % 20);
            if ((message[5] & 0x7F) == 0x09)
                message[5] = 0x0B;
            bytes = bytes + framed(message);
        }
        return bytes;
    };
    struct Row {
        const char* name;
        Frame bytes;
    };
    const Row rows[] = {
        // A length of 4 GiB - 1: skipped byte for byte, so the Linktest.req
        // behind it belongs to the announced frame and gets no answer.
        {"length 0xFFFFFFFF", lengthPrefix(0xFFFFFFFF) + framed({0xFF, 0xFF, 0, 0, 0, 0x05, 0, 0, 0, 0x01})},
        {"random bytes", randomBytes(4096)},
        {"random frames", randomFrames(300)},
    };
    LogCapture log;
    PassiveDevice d(passiveSettings(10000));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(selects(d.peer, d.driver));
        ASSERT_TRUE(d.peer.send(row.bytes));
        // Compares addresses to pick out the first row, the only one whose outcome is known
        // exactly.
        if (&row == &rows[0]) {
            // The length is logged as a signed 32-bit number, so 0xFFFFFFFF appears as -1.
            EXPECT_TRUE(logged(log, "receive data overflow (-1)\n"));
            Frame unexpected;
            EXPECT_FALSE(d.peer.readFrame(unexpected, 300));
            EXPECT_EQ(ZS2Socket::SELECTED, d.driver.getStatus());
        }
        // Whatever it made of them, the device takes the next connection.
        d.peer.close();
        ASSERT_TRUE(d.connect());
    }
    EXPECT_TRUE(selects(d.peer, d.driver));
}

// Timers

TEST(HsmsTimers, UnansweredControlRequestEndsTheConnectionAfterT6AndTheDeviceConnectsAgain)
{
    struct Row {
        const char* name;
        bool active;
        int linktestTime;                       // the idle interval; 0: none
        std::function<void(ZS2Socket&)> ask;    // a request of the application
        int sType;                              // of the request left unanswered
    };
    const Row rows[] = {
        {"Select.req of the active side", true, 0, nullptr, 0x01},
        {"Linktest.req of the idle interval, active side", true, 200, nullptr, 0x05},
        {"Linktest.req of the idle interval, passive side", false, 200, nullptr, 0x05},
        {"Deselect.req, passive side", false, 0, [](ZS2Socket& driver) { driver.sendDeselectReq(); }, 0x03},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        RawHsmsPeer peer;
        // T6 500 ms; T7 is far: only T6 can end the connection soon.
        SocketParameter settings = row.active ? activeSettings(peer.listen(), 10000) : passiveSettings(10000);
        settings.linktestTime = row.linktestTime;
        std::unique_ptr<LinkWatchingDevice> device = started<LinkWatchingDevice>(settings);
        ZS2Socket& driver = *socketOf(*device);
        const int port = row.active ? 0 : driver.localPort(5000);
        Frame request;
        if (row.active) {
            ASSERT_TRUE(peer.accept(5000));
            ASSERT_TRUE(peer.readFrame(request));
            if (row.sType != 0x01) {
                ASSERT_TRUE(peer.sendFrame(control(0xFFFF, 0, 0, 0x02, systemOf(request))));
                ASSERT_TRUE(reaches(driver, ZS2Socket::SELECTED));
            }
        } else {
            ASSERT_TRUE(peer.connect(port, 5000));
            ASSERT_TRUE(selects(peer, driver));
        }
        if (row.ask)
            row.ask(driver);
        if (row.sType != 0x01) {
            ASSERT_TRUE(peer.readFrame(request, 3000));
        }
        EXPECT_EQ(Frame({0xFF, 0xFF, 0, 0, 0, static_cast<unsigned char>(row.sType)}),
                  Frame(request.begin(), request.begin() + 6));

        EXPECT_TRUE(peer.closedByDevice(3000));
        EXPECT_TRUE(logged(log, "no control response within T6, connection closed\n"));
        EXPECT_TRUE(eventually([&] { return device->losses == 1; }));
        EXPECT_TRUE(reaches(driver, ZS2Socket::NOT_CONNECTED));
        EXPECT_EQ(0, openOfType(*device, TT_CONTROL));
        if (row.active) {
            ASSERT_TRUE(peer.accept(5000));
            ASSERT_TRUE(peer.readFrame(request));
            EXPECT_EQ(Frame({0xFF, 0xFF, 0, 0, 0, 0x01}), Frame(request.begin(), request.begin() + 6));
        } else {
            ASSERT_TRUE(peer.connect(port, 5000));
            EXPECT_TRUE(selects(peer, driver));
        }
    }
}

TEST(HsmsTimers, ControlTimeOutRacingTheEndOfTheConnectionEndsItOnce)
{
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        SocketParameter settings = passiveSettings(10000);
        settings.t6 = 1 + i % 20;   // expires about when the connection ends
        std::unique_ptr<LinkWatchingDevice> device = started<LinkWatchingDevice>(settings);
        ZS2Socket& driver = *socketOf(*device);
        RawHsmsPeer peer;
        ASSERT_TRUE(peer.connect(driver.localPort(5000)));
        ASSERT_TRUE(selects(peer, driver));
        driver.sendLinktestReq();
        Frame request;
        peer.readFrame(request, 1000);   // T6 may end the connection before it is written
        // The peer leaves, the application closes, or only T6 ends it.
        if (i % 3 == 0) {
            peer.close();
        } else if (i % 3 == 1) {
            EXPECT_EQ(0, driver.close());
        }
        EXPECT_TRUE(eventually([&] { return device->losses == 1; }));
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(0, driver.close());
        device.reset();
        EXPECT_LT(msSince(start), 1000);
    }
}

TEST(HsmsTimers, PassiveDeviceClosesAnUnselectedConnectionAfterT7AndAcceptsASecondLater)
{
    const int t7 = 500;
    PassiveDevice d(passiveSettings(t7));
    // Taken after the device has reported CONNECTED, so T7 may already have been running for a
    // moment. The lower bound below therefore allows 50 ms.
    const Clock::time_point connected = Clock::now();
    ASSERT_TRUE(d.peer.closedByDevice(5000));
    EXPECT_GE(msSince(connected), t7 - 50);
    const Clock::time_point closed = Clock::now();
    ASSERT_TRUE(d.connect());
    EXPECT_GE(msSince(closed), 900);   // the reconnect pause of one second
    EXPECT_TRUE(selects(d.peer, d.driver));
}

TEST(HsmsTimers, ActiveDeviceRetriesEveryT5UntilThePeerListens)
{
    RawHsmsPeer peer;
    const int port = peer.bind();   // bound, not listening: connections are refused
    ASSERT_NE(0, port);
    std::unique_ptr<ZS2Device> device = started(activeSettings(port));
    // The application sees only the reason of the last refused attempt; a
    // few T5 periods pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_EQ(ZS2Socket::NOT_CONNECTED, socketOf(*device)->getStatus());
    EXPECT_EQ(ECONNREFUSED, socketOf(*device)->connectError());
    ASSERT_EQ(port, peer.listen());
    ASSERT_TRUE(peer.accept(5000));
    Frame request;
    ASSERT_TRUE(peer.readFrame(request));
    EXPECT_EQ(Frame({0xFF, 0xFF, 0, 0, 0, 0x01}), Frame(request.begin(), request.begin() + 6));
    EXPECT_EQ(0, socketOf(*device)->connectError());
}

// The connect is non-blocking: its own errno is always EINPROGRESS, and the
// log once showed that instead of why the attempt failed.
TEST(HsmsTimers, RefusedConnectIsLoggedWithTheRefusalNotTheInProgressErrno)
{
    LogCapture log;
    RawHsmsPeer peer;
    const int port = peer.bind();   // bound, not listening: connections are refused
    ASSERT_NE(0, port);
    std::unique_ptr<ZS2Device> device = started(activeSettings(port));
    EXPECT_TRUE(logged(log, "connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused\n"));
    EXPECT_EQ(0, socketOf(*device)->close());
    EXPECT_TRUE(logged(log, "(connect: Connection refused) terminate hsms receive thread.\n"));
    EXPECT_EQ(std::string::npos, log.debugs().find("in progress")) << log.debugs();
    EXPECT_EQ("", log.errors());
}

TEST(HsmsTimers, StalledOrLostFrameEndsTheConnectionAndItsTransactions)
{
    struct Row {
        const char* name;
        Frame bytes;
        bool stall;   // the peer stops sending; otherwise it closes
        const char* text;
    };
    // The numbers in the texts are what arrived: (2) is two of the four prefix bytes, and (10:20)
    // is ten body bytes of twenty announced.
    const Row rows[] = {
        {"stalled prefix", {0x00, 0x00}, true, "not received message size (2)\n"},
        {"stalled body", lengthPrefix(20) + Frame(10, 0), true, "not equal received data size (10:20)\n"},
        {"lost in the prefix", {0x00, 0x00}, false, "not received message size (2)\n"},
        {"lost in the body", lengthPrefix(20) + Frame(5, 0), false, "not equal received data size (5:20)\n"},
    };
    LogCapture log;
    PassiveDevice d(passiveSettings(10000));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(selects(d.peer, d.driver));
        // Opens a transaction on this connection that the peer leaves unanswered, so the loss of
        // the connection has something to end.
        ASSERT_GT(d.device->send(makeS1F1().get()), 0);
        Frame primary;
        ASSERT_TRUE(d.peer.readFrame(primary));
        ASSERT_TRUE(d.peer.send(row.bytes));
        if (row.stall)
            EXPECT_TRUE(d.peer.closedByDevice(5000));   // T8
        else
            d.peer.close();
        EXPECT_TRUE(logged(log, row.text));
        EXPECT_TRUE(reaches(d.driver, ZS2Socket::NOT_CONNECTED));
        EXPECT_TRUE(eventually([&] { return openOfType(*d.device, TT_SENT_PRIMARY) == 0; }));
        d.peer.close();
        ASSERT_TRUE(d.connect());
    }
}

// Listening again

TEST(HsmsListen, PassiveDeviceThatCannotListenAgainKeepsTryingUntilItListensOrIsClosed)
{
    enum Ending { RELEASE, CLOSE, DISABLE };
    struct Row {
        const char* name;
        int t5;   // the pause between two attempts to listen
        Ending ending;
    };
    const Row rows[] = {
        {"port given back", 100, RELEASE},
        {"closed while it waits", 10000, CLOSE},
        {"disabled while it waits", 10000, DISABLE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        SocketParameter settings = passiveSettings(10000);
        settings.t5 = row.t5;
        PassiveDevice d(settings);
        // While a connection lasts the device does not listen: another
        // socket takes the port and listens on it.
        std::unique_ptr<RawHsmsPeer> taker(new RawHsmsPeer);
        ASSERT_EQ(d.port, taker->bind(d.port));
        ASSERT_EQ(d.port, taker->listen());
        d.peer.close();
        const int attempts = row.ending == RELEASE ? 2 : 1;
        EXPECT_TRUE(eventually([&] { return occurrences(log, "open: Address already in use") >= attempts; }));
        EXPECT_TRUE(d.driver.isOpened());
        if (row.ending == RELEASE) {
            taker.reset();
            EXPECT_EQ(d.port, d.driver.localPort(5000));
            ASSERT_TRUE(d.connect());
            EXPECT_TRUE(selects(d.peer, d.driver));
        } else {
            const Clock::time_point start = Clock::now();
            EXPECT_EQ(0, row.ending == CLOSE ? d.driver.close() : d.driver.disable());
            EXPECT_LT(msSince(start), 1000);
            EXPECT_TRUE(logged(log, "terminate hsms receive thread. \n"));
            EXPECT_FALSE(d.driver.isOpened());
        }
    }
}

// Between two sessions (the pause of a second before it listens again) the
// port stays the device's: a socket bound without address reuse, as the
// system binds an outgoing connection or a listener asking for port 0,
// cannot take it, and a host is refused at once.
TEST(HsmsListen, PassiveDeviceKeepsItsPortBetweenTwoSessions)
{
    PassiveDevice d;
    d.peer.close();
    ASSERT_TRUE(reaches(d.driver, ZS2Socket::NOT_CONNECTED));
    const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_NE(-1, other);
    sockaddr_in address = loopbackAddress(d.port);
    EXPECT_EQ(-1, ::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address));
    EXPECT_EQ(EADDRINUSE, errno);
    EXPECT_EQ(-1, ::connect(other, reinterpret_cast<sockaddr*>(&address), sizeof address));
    EXPECT_EQ(ECONNREFUSED, errno);
    ::close(other);
    // And the next host finds it listening on the same port.
    EXPECT_EQ(d.port, d.driver.localPort(5000));
    ASSERT_TRUE(d.connect());
    EXPECT_TRUE(selects(d.peer, d.driver));
}

// Ending the reading thread

TEST(HsmsClose, CloseAndDisableEndTheReadingThreadWithinASecondWhateverItDoes)
{
    // The device is declared last and so destroyed first, while the sockets it talks to or waits
    // for still exist.
    struct Scene {
        RawHsmsPeer peer;
        RawHsmsPeer filler;
        std::unique_ptr<ZS2Device> device;
    };
    // T7, and T5 below, last 10 seconds, ten times the limit checked at the end. A close that
    // merely waited for a timer to run out would fail clearly. The scenes capture both settings by
    // reference, and two of them set the active port anew.
    SocketParameter passive = passiveSettings(10000);
    SocketParameter active = activeSettings(0, 10000);
    active.t5 = 10000;
    struct Row {
        const char* name;
        std::function<void(Scene&)> arrange;
    };
    const Row rows[] = {
        {"reading",
         [&](Scene& s) {
             s.device = started(passive);
             ASSERT_TRUE(s.peer.connect(socketOf(*s.device)->localPort(5000)));
             ASSERT_TRUE(reaches(*socketOf(*s.device), ZS2Socket::CONNECTED));
         }},
        {"accepting",
         [&](Scene& s) {
             s.device = started(passive);
             ASSERT_NE(0, socketOf(*s.device)->localPort(5000));
         }},
        {"connecting",
         [&](Scene& s) {
             // A listener whose backlog of one is taken: the system drops
             // further connection requests, and a connect waits.
             active.port = s.peer.listen(0);
             ASSERT_TRUE(s.filler.connect(active.port));
             s.device = started(active);
             // Nothing reports that the thread has reached its blocking connect, so the scene
             // gives it 100 ms. The status check then shows that the connection was not made.
             std::this_thread::sleep_for(std::chrono::milliseconds(100));
             ASSERT_EQ(ZS2Socket::NOT_CONNECTED, socketOf(*s.device)->getStatus());
         }},
        {"pausing T5",
         [&](Scene& s) {
             active.port = s.peer.bind();   // refused
             s.device = started(active);
             std::this_thread::sleep_for(std::chrono::milliseconds(100));
         }},
        {"pausing before it listens again",
         [&](Scene& s) {
             s.device = started(passive);
             ASSERT_TRUE(s.peer.connect(socketOf(*s.device)->localPort(5000)));
             ASSERT_TRUE(reaches(*socketOf(*s.device), ZS2Socket::CONNECTED));
             s.peer.close();
             // From here the thread is in its reconnect pause, and the close has to interrupt that
             // pause too.
             ASSERT_TRUE(reaches(*socketOf(*s.device), ZS2Socket::NOT_CONNECTED));
         }},
    };
    for (const Row& row : rows)
        for (bool disable : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (disable ? ", disable" : ", close"));
            LogCapture log;
            Scene scene;
            row.arrange(scene);
            // An ASSERT inside a scene only leaves the lambda. Without this check the test would
            // go on with a scene that was not set up, possibly without a device.
            if (HasFatalFailure())
                return;
            ZS2Socket& driver = *socketOf(*scene.device);
            // Drops what setting up the scene has logged, such as refused connections, so the
            // checks below see only what the close itself writes.
            log.clear();
            Clock::time_point start = Clock::now();
            EXPECT_EQ(0, disable ? driver.disable() : driver.close());
            EXPECT_LT(msSince(start), 1000);
            EXPECT_NE(std::string::npos, log.debugs().find("terminate hsms receive thread. \n"));
            EXPECT_EQ("", log.errors());   // our own close is no read error
            EXPECT_FALSE(driver.isOpened());
            EXPECT_FALSE(driver.canSend());
            start = Clock::now();
            // Destroying the device has to be quick as well: a T7 or T5 still pending would hold
            // it for up to 10 seconds.
            scene.device.reset();
            EXPECT_LT(msSince(start), 1000);
        }
}

TEST(HsmsClose, CloseRacingANewConnectionLeavesItClosedAndNoTimerBehind)
{
    // Where close() meets the accepting thread differs from run to run, so many rounds are needed
    // to hit the different points.
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        std::unique_ptr<ZS2Device> device = started(passiveSettings(10000));
        ZS2Socket& driver = *socketOf(*device);
        RawHsmsPeer peer;
        // A connect succeeds as soon as the system completes it, which can be before the driver
        // has accepted. Waiting for CONNECTED here would remove the race.
        ASSERT_TRUE(peer.connect(driver.localPort(5000)));
        EXPECT_EQ(0, driver.close());
        EXPECT_EQ(ZS2Socket::NOT_CONNECTED, driver.getStatus());
        const Clock::time_point start = Clock::now();
        device.reset();   // waits for a pending T7
        EXPECT_LT(msSince(start), 1000);
    }
}

// Sending

TEST(HsmsSend, CanSendOnlyWhileSelectedAndEnabled)
{
    PassiveDevice d;
    EXPECT_FALSE(d.driver.canSend());
    ASSERT_TRUE(selects(d.peer, d.driver));
    EXPECT_TRUE(d.driver.canSend());
    EXPECT_EQ(0, d.driver.disable());
    EXPECT_FALSE(d.driver.canSend());
    EXPECT_FALSE(d.driver.isEnable());
    // disable() leaves the last status standing, so the status alone does not tell whether a
    // message can be sent; canSend() also needs the driver to be enabled.
    EXPECT_EQ(ZS2Socket::SELECTED, d.driver.getStatus());
    EXPECT_EQ(-1, d.device->send(makeS1F1().get()));
    EXPECT_TRUE(d.peer.closedByDevice(3000));

    EXPECT_EQ(0, d.driver.enable());
    EXPECT_EQ(ZS2Socket::NOT_CONNECTED, d.driver.getStatus());
    // The peer uses the port read at the start, so the device has to listen on that same port
    // after it is enabled again.
    ASSERT_TRUE(d.connect());
    ASSERT_TRUE(selects(d.peer, d.driver));
    EXPECT_TRUE(d.driver.canSend());
}

TEST(HsmsSend, DataMessageCarriesTheDeviceIdAndPTypeAndSTypeZero)
{
    SocketParameter settings = passiveSettings();
    settings.deviceId = 0x1234;
    PassiveDevice d(settings);
    ASSERT_TRUE(selects(d.peer, d.driver));
    for (int id : {0x1234, 0x0042}) {
        SCOPED_TRACE(id);
        // The id can change while the session is selected. The second round shows that the header
        // follows the current id of the device and not the one from its settings.
        d.device->setDeviceId(id);
        MessagePtr message = makeS1F1();
        message->deviceNum(0x0777);   // not what goes on the link
        const int number = d.device->send(message.get());
        ASSERT_GT(number, 0);
        Frame sent;
        ASSERT_TRUE(d.peer.readFrame(sent));
        EXPECT_EQ(Frame({static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id), 0x81, 0x01, 0x00,
                         0x00, 0x00, 0x01, static_cast<unsigned char>(number >> 8),
                         static_cast<unsigned char>(number)}),
                  sent);
    }
}

TEST(HsmsSend, SendingWhileTheConnectionIsDownFailsAtOnce)
{
    LogCapture log;
    RawHsmsPeer refusing;
    const int port = refusing.bind();
    SocketParameter settings = activeSettings(port);
    settings.t6 = 60000;   // only the failure can end the request soon
    std::unique_ptr<ZS2Device> device = started(settings);
    ZS2Socket& driver = *socketOf(*device);
    driver.sendLinktestReq();
    EXPECT_TRUE(logged(log, "socket is not connected 127.0.0.1:" + std::to_string(port) + "\n"));
    EXPECT_TRUE(eventually([&] { return openOfType(*device, TT_CONTROL) == 0; }));

    EXPECT_EQ(0, driver.close());
    // After the close the same call fails for another reason and logs another text: not opened,
    // where before it was not connected. Either way its control transaction must not stay open
    // until T6.
    driver.sendLinktestReq();
    EXPECT_TRUE(logged(log, "socket is not opened 127.0.0.1:" + std::to_string(port) + "\n"));
    EXPECT_TRUE(eventually([&] { return openOfType(*device, TT_CONTROL) == 0; }));
}

// Devices of one process

TEST(HsmsLifecycle, DestroyingOneDeviceWhileAnotherIsInUseIsSafe)
{
    // The other devices are made first: initialize registers the built-in
    // definitions again, which is no part of what is tested here.
    std::vector<std::unique_ptr<ZS2Device>> others;
    for (int i = 0; i < 5; ++i)
        others.push_back(started(passiveSettings()));
    HsmsPair pair;
    ASSERT_TRUE(pair.selected());
    Responder responder(*pair.equipment);
    std::thread churn([&others] {
        for (std::unique_ptr<ZS2Device>& other : others) {
            RawHsmsPeer peer;
            if (peer.connect(socketOf(*other)->localPort(5000)))
                selects(peer, *socketOf(*other));
            other.reset();
        }
    });
    int replies = 0;
    for (int i = 0; i < 50; ++i) {
        pair.host->send(makeS1F1().get());
        ZS2MessageInfo info;
        receiveSoon(*pair.host, info, 5000);
        MessagePtr reply = taken(info);
        if (reply && reply->sf() == 0x0102 && info.getResult() == ZS2MessageInfo::MESSAGE)
            ++replies;
    }
    churn.join();
    EXPECT_EQ(50, replies);
}
