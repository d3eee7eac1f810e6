// ZS2Session over the real drivers (HSMS on 127.0.0.1, SECS-I over the null
// modem): the link state and waiting for it; requests, from many threads and
// racing a lost link, with one outcome each that never reaches receive();
// handlers on the dispatcher, also failing ones; listening again after a Separate.req;
// the observer of the stream 9 messages the runtime sends by itself.
#include <gtest/gtest.h>

#include <ace/Thread_Manager.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Hsms.h"
#include "LogCapture.h"
#include "SecsI.h"
#include "secs.h"

using namespace ZS2Build;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// An equipment listening on a free port of 127.0.0.1 and a host connected
// to it, both sessions; selected when the constructor returns.
struct SessionPair {
    explicit SessionPair(long hostT3 = 5000)
    {
        SocketParameter e = hsmsParameter(false, 2, 0);
        if (equipment.initialize(&e) != 0)
            throw std::runtime_error("the equipment did not start");
        SocketParameter h = hsmsParameter(true, 0, equipment.localPort());
        h.t3 = hostT3;
        if (host.initialize(&h) != 0 || !host.waitSelected(seconds(5)) || !equipment.waitSelected(seconds(5)))
            throw std::runtime_error("no session");
    }
    ZS2Session equipment;
    ZS2Session host;
};

// S1F1 answered with the model name given.
ZS2Session::Handler areYouThere(const char* model)
{
    return [model](const ZS2Message& m) { return reply(m, L(A(model), A("1.0"))); };
}

std::string modelOf(const ZS2Answer& answer)
{
    std::string model;
    if (answer.message)
        answer.message->valueOf("MDLN", model);
    return model;
}

// Whether anything waits for receive() on device.
bool nothingListed(ZS2Device& device)
{
    ZS2MessageInfo info;
    return device.sense(info) == -1;
}

}  // namespace

TEST(ZS2Session, LinkStateFollowsTheHsmsSessionAndTheTimerServiceRunsByItself)
{
    ZS2Session equipment;
    SocketParameter e = hsmsParameter(false, 2, 0);
    ASSERT_EQ(0, equipment.initialize(&e));
    EXPECT_TRUE(ZS2TimerService::running());
    EXPECT_GT(equipment.localPort(), 0);
    EXPECT_EQ(ZS2Session::DOWN, equipment.linkState());
    EXPECT_FALSE(equipment.waitSelected(milliseconds(0)));

    std::mutex lock;
    std::vector<ZS2Session::LinkState> seen;
    ZS2Session host;
    host.onLinkState([&](ZS2Session::LinkState s) {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(s);
    });
    SocketParameter h = hsmsParameter(true, 0, equipment.localPort());
    ASSERT_EQ(0, host.initialize(&h));
    EXPECT_TRUE(host.waitSelected(seconds(5)));
    EXPECT_TRUE(equipment.waitSelected(seconds(5)));
    EXPECT_EQ(ZS2Session::SELECTED, host.linkState());
    host.close(-1);
    EXPECT_TRUE(equipment.waitLinkState(ZS2Session::DOWN, seconds(5)));
    std::lock_guard<std::mutex> guard(lock);
    const std::vector<ZS2Session::LinkState> expected = {ZS2Session::CONNECTED, ZS2Session::SELECTED,
                                                         ZS2Session::DOWN};
    EXPECT_EQ(expected, seen);
}

TEST(ZS2Session, RequestsFromEightThreadsEachGetTheirOwnReply)
{
    SessionPair pair;
    // S2F41 RCMD "Tn" is answered with HCACK n: each reply names its request.
    pair.equipment.handle(2, 41, [](const ZS2Message& m) {
        std::string command;
        m.valueOf("RCMD", command);
        return reply(m, L(B(static_cast<unsigned char>(std::stoi(command.substr(1)))), L()));
    });
    const int kThreads = 8, kRequests = 25;
    std::atomic<int> wrong(0);
    std::vector<std::thread> threads;
    for (int n = 0; n < kThreads; ++n)
        threads.emplace_back([&pair, &wrong, n] {
            for (int i = 0; i < kRequests; ++i) {
                ZS2Answer a = pair.host.request(*message(0x0229, L(A("T" + std::to_string(n)), L())));
                unsigned char hcack = 0xFF;
                if (!a || !a.message->valueOf("HCACK", hcack) || hcack != n)
                    ++wrong;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_TRUE(nothingListed(pair.host));
    EXPECT_TRUE(nothingListed(pair.equipment));
}

// The device's T3 is a minute: only the request's own T3 ends it soon. The
// unhandled primary reaches the equipment's receive(); the time-out never
// reaches the host's.
TEST(ZS2Session, RequestWhosePeerNeverAnswersEndsWithItsOwnT3AndNothingReachesReceive)
{
    SessionPair pair(60000);
    ZS2Answer a = pair.host.request(*message(0x0101), milliseconds(200));
    EXPECT_EQ(ZS2Answer::TIMEOUT, a.outcome);
    EXPECT_FALSE(a.reason.empty());
    EXPECT_TRUE(nothingListed(pair.host));
    ZS2MessageInfo info;
    ASSERT_EQ(ZS2MessageInfo::RECEIVED, pair.equipment.receiveWithLimit(info, seconds(5)));
    std::unique_ptr<ZS2Message> primary(info.getMessageAndClear());
    ASSERT_TRUE(primary);
    EXPECT_EQ(0x0101u, primary->sf());
    EXPECT_EQ(ZS2MessageInfo::RECEIVE_LIMIT_REACHED, pair.host.receiveWithLimit(info, milliseconds(20)));
}

TEST(ZS2Session, RequestAtALostLinkEndsLinkLostAndAfterwardsIsRefusedWithItsReason)
{
    SessionPair pair(60000);
    ZS2Answer lost;
    std::thread requester([&] { lost = pair.host.request(*message(0x0101)); });
    ZS2MessageInfo info;
    ASSERT_EQ(ZS2MessageInfo::RECEIVED, pair.equipment.receiveWithLimit(info, seconds(5)));
    delete info.getMessageAndClear();
    pair.equipment.close(-1);
    requester.join();
    EXPECT_EQ(ZS2Answer::LINK_LOST, lost.outcome);
    EXPECT_TRUE(nothingListed(pair.host));

    ASSERT_TRUE(pair.host.waitLinkState(ZS2Session::DOWN, seconds(5)));
    ZS2Answer refused = pair.host.request(*message(0x0101));
    EXPECT_EQ(ZS2Answer::REFUSED, refused.outcome);
    EXPECT_NE(std::string::npos, refused.reason.find("driver can not send message")) << refused.reason;
    ZS2Answer noWait = pair.host.request(*reply(*message(0x0101), L()));
    EXPECT_EQ(ZS2Answer::REFUSED, noWait.outcome);
    EXPECT_NE(std::string::npos, noWait.reason.find("S1F2 is no primary with the wait bit")) << noWait.reason;
}

TEST(ZS2Session, HandlerThatThrowsOrAnswersWronglyIsReportedAndTheSessionGoesOn)
{
    struct Row {
        const char* name;
        ZS2Session::Handler handler;
        const char* logged;
    };
    const Row rows[] = {
        {"throws", [](const ZS2Message&) -> std::unique_ptr<ZS2Message> { throw std::runtime_error("no tool"); },
         "The handler of S1F1 (system bytes"},
        {"answers with another function",
         [](const ZS2Message&) { return reply(*message(0x0103, L()), L()); }, "returned S1F4, which is not its reply"},
        {"answers with a primary", [](const ZS2Message&) { return message(0x0101); },
         "returned S1F1, which is not its reply"},
    };
    SessionPair pair;
    pair.equipment.handle(1, 13, [](const ZS2Message& m) { return reply(m, L(B(0), L())); });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        pair.equipment.handle(1, 1, row.handler);
        EXPECT_EQ(ZS2Answer::TIMEOUT, pair.host.request(*message(0x0101), milliseconds(300)).outcome);
        // The next request is answered: the dispatcher went on.
        EXPECT_TRUE(pair.host.request(*message(0x010D, L())));
        EXPECT_NE(std::string::npos, log.errors().find(row.logged)) << log.errors();
    }
    EXPECT_TRUE(nothingListed(pair.equipment));
}

// The handler waits for the host's answer on the dispatcher thread; the
// reply reaches it through the receiver thread.
TEST(ZS2Session, HandlerThatRequestsGetsItsReplyAndAWholeStreamHandlerTakesTheRest)
{
    SessionPair pair;
    // Every handler runs in the host's own dispatcher task.
    std::atomic<int> elsewhere(0);
    pair.host.handle(6, 11, [&pair, &elsewhere](const ZS2Message& m) {
        if (ACE_Thread_Manager::instance()->task() != &pair.host)
            ++elsewhere;
        return reply(m, B(0));
    });
    pair.equipment.handle(2, 41, [&pair](const ZS2Message& m) {
        ZS2Answer ack = pair.equipment.request(*message(0x060B, L(U4(1), U4(4001), L())));
        unsigned char ackc6 = 1;
        const bool accepted = ack && ack.message->valueOf("ACKC6", ackc6) && ackc6 == 0;
        return reply(m, L(B(accepted ? 0 : 1), L()));
    });
    pair.equipment.handle(1, [](const ZS2Message& m) { return reply(m, L(B(0), L(A("STREAM"), A("1.0")))); });
    pair.equipment.handle(1, 1, areYouThere("ONE"));
    ZS2Answer command = pair.host.request(*message(0x0229, L(A("START"), L())));
    unsigned char hcack = 0xFF;
    ASSERT_TRUE(command) << command.reason;
    EXPECT_TRUE(command.message->valueOf("HCACK", hcack));
    EXPECT_EQ(0, hcack);
    EXPECT_EQ("ONE", modelOf(pair.host.request(*message(0x0101))));
    EXPECT_EQ("STREAM", modelOf(pair.host.request(*message(0x010D, L()))));
    EXPECT_EQ(0, elsewhere.load());
}

TEST(ZS2Session, PassiveSessionListensAgainAfterTheHostSeparates)
{
    ZS2Session equipment;
    equipment.handle(1, 1, areYouThere("TOOL"));
    SocketParameter e = hsmsParameter(false, 2, 0);
    ASSERT_EQ(0, equipment.initialize(&e));
    const int port = equipment.localPort();
    for (int host = 0; host < 3; ++host) {
        SCOPED_TRACE(host);
        ZS2Session first;
        SocketParameter h = hsmsParameter(true, 0, port);
        ASSERT_EQ(0, first.initialize(&h));
        ASSERT_TRUE(first.waitSelected(seconds(5)));
        EXPECT_EQ("TOOL", modelOf(first.request(*message(0x0101))));
        EXPECT_EQ(0, first.separate());
        EXPECT_TRUE(equipment.waitLinkState(ZS2Session::DOWN, seconds(5)));
    }
}

TEST(ZS2Session, SecsISessionsOverTheNullModem)
{
    secs_tools::NullModem modem;
    std::atomic<int> downs(0);   // outlives the sessions, which call back as they go
    ZS2Session equipment, host;
    host.onLinkState([&downs](ZS2Session::LinkState s) { downs += s == ZS2Session::DOWN; });
    equipment.handle(1, 1, areYouThere("SERIAL"));
    SerialParameter e = serialParameter(false, modem.endA());
    SerialParameter h = serialParameter(true, modem.endB());
    ASSERT_EQ(0, equipment.initialize(&e));
    ASSERT_EQ(0, host.initialize(&h));
    EXPECT_TRUE(host.waitSelected(milliseconds(0)));
    EXPECT_EQ(ZS2Session::SELECTED, equipment.linkState());
    EXPECT_EQ("SERIAL", modelOf(host.request(*message(0x0101))));
    EXPECT_EQ(ZS2Answer::TIMEOUT, host.request(*message(0x010D, L()), milliseconds(300)).outcome);
    ZS2MessageInfo info;
    ASSERT_EQ(ZS2MessageInfo::RECEIVED, equipment.receiveWithLimit(info, seconds(5)));
    delete info.getMessageAndClear();
    EXPECT_EQ(-1, host.localPort(milliseconds(0)));
    EXPECT_EQ(-1, host.separate());
    EXPECT_NE(std::string::npos, ZS2Session::lastError().find("Only an HSMS session")) << ZS2Session::lastError();
    host.close(-1);
    EXPECT_EQ(ZS2Session::DOWN, host.linkState());
    EXPECT_EQ(1, downs.load());
    EXPECT_TRUE(nothingListed(host));
}

// Requests in flight while the peer goes: each ends once (a reply, its T3,
// the link lost, or refused once the link is down), none hangs and none
// reaches receive(). Repeated, for ThreadSanitizer.
TEST(ZS2Session, RequestsRacingALostLinkEachEndOnce)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        SessionPair pair;
        pair.equipment.handle(1, 1, areYouThere("RACE"));
        std::atomic<int> replies(0), ended(0);
        std::promise<void> first;
        std::once_flag once;
        std::vector<std::thread> threads;
        for (int n = 0; n < 4; ++n)
            threads.emplace_back([&] {
                for (int i = 0; i < 10; ++i) {
                    ZS2Answer a = pair.host.request(*message(0x0101), milliseconds(100));
                    (a ? replies : ended)++;
                    std::call_once(once, [&first] { first.set_value(); });
                }
            });
        first.get_future().wait();   // the link goes while the others are on their way
        pair.equipment.close(-1);
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(40, replies.load() + ended.load());
        EXPECT_TRUE(nothingListed(pair.host));
    }
}

// The system bytes in the header that a stream 9 message complains about.
unsigned complainedSystem(const ZS2Message& m)
{
    const ZS2Atom* about = m.getAtom("MHEAD");
    if (!about || about->count() != 10)
        return 0;
    const unsigned char* b = about->bytes();
    return unsigned(b[6]) << 24 | unsigned(b[7]) << 16 | unsigned(b[8]) << 8 | b[9];
}

// The stream 9 message the runtime sends by itself reaches onRuntimeSent:
// S9F1 for a primary of another device id.
TEST(ZS2Session, RuntimeSentStreamNineReachesItsObserver)
{
    ZS2Session equipment;
    SocketParameter e = hsmsParameter(false, 2, 0);
    ASSERT_EQ(0, equipment.initialize(&e));
    std::promise<std::pair<unsigned, unsigned>> observed;   // sf, and the system bytes it complains about
    equipment.onRuntimeSent(
        [&observed](const ZS2Message& m) { observed.set_value({m.sf(), complainedSystem(m)}); });
    ZS2Session host;
    SocketParameter h = hsmsParameter(true, 0, equipment.localPort());
    h.deviceId = 2;
    ASSERT_EQ(0, host.initialize(&h));
    ASSERT_TRUE(host.waitSelected(seconds(5)));
    std::unique_ptr<ZS2Message> s1f1 = message("S1F1");
    const ZS2Answer answer = host.request(*s1f1);
    ASSERT_EQ(ZS2Answer::PEER_ERROR, answer.outcome) << answer.reason;
    std::future<std::pair<unsigned, unsigned>> seen = observed.get_future();
    ASSERT_EQ(std::future_status::ready, seen.wait_for(seconds(5)));
    const std::pair<unsigned, unsigned> sent = seen.get();
    EXPECT_EQ(0x0901u, sent.first);
    EXPECT_NE(0u, sent.second);
    EXPECT_EQ(complainedSystem(*answer.message), sent.second);
    equipment.onRuntimeSent(nullptr);
}
