// The device of the Java binding without a JVM, against an equipment session
// of this process over 127.0.0.1: the link state and waiting for it, a
// request with its reply, the system bytes of a plain send and its end
// without reply listed for receiveFor, and a close that races requests and
// waits in other threads, repeated (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Hsms.h"
#include "Messages.h"
#include "ZS2JavaDevice.h"
#include "secs.h"

using namespace ZS2Build;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// An equipment that answers S1F1 and leaves S2F17 unanswered, and the
// binding's device opened as its host with the given T3.
struct JavaHost {
    explicit JavaHost(int t3 = 300)
    {
        SocketParameter e = hsmsParameter(false, 2, 0);
        if (equipment.initialize(&e) != 0)
            throw std::runtime_error("the equipment did not start");
        equipment.handle(1, 1, [](const ZS2Message& m) { return reply(m, L(A("TOOL-1"), A("1.0"))); });
        SocketParameter h = hsmsParameter(true, 0, equipment.localPort());
        h.t3 = t3;
        if (task->open(&h) != 0)
            throw std::runtime_error("the Java device did not open");
    }
    ~JavaHost()
    {
        task->stopLoop();
        task->close(0);
    }
    ZS2Session equipment;
    ZS2JavaDevice* task = ZS2JavaDevice::instance();
};

MessagePtr s2f17()
{
    return MessagePtr(ZS2Message::factory(0x0211));
}

}  // namespace

TEST(ZS2JavaDevice, RequestGetsItsReplyAndAPlainSendsTimeOutIsListedWithItsSystemBytes)
{
    JavaHost host;
    ASSERT_TRUE(host.task->waitSelected(seconds(5)));
    EXPECT_EQ(ZS2Session::SELECTED, host.task->linkState());

    ZS2Answer answer = host.task->request(*makeS1F1(), milliseconds(0));
    ASSERT_EQ(ZS2Answer::REPLY, answer.outcome) << answer.reason;
    EXPECT_EQ(0x0102u, answer.message->sf());

    MessagePtr unanswered = s2f17();
    const int number = host.task->send(unanswered.get());
    ASSERT_GT(number, 0);
    // Source id 1 in the upper half, as the equipment sees the header.
    const unsigned id = host.task->transactionId(number);
    EXPECT_EQ(0x10000u | static_cast<unsigned>(number), id);
    ZS2JavaDevice::Entry entry;
    ASSERT_EQ(1, host.task->receiveFor(seconds(5), entry));
    EXPECT_EQ(ZS2MessageInfo::TIMEOUT, entry.result);
    EXPECT_EQ(id, entry.transactionId);
    EXPECT_EQ(nullptr, entry.message);
    EXPECT_EQ(0, host.task->receiveFor(milliseconds(0), entry)) << "each primary ends once";
}

TEST(ZS2JavaDevice, CloseEndsTheRequestsAndWaitsInProgressEveryTime)
{
    for (int round = 0; round < 10; ++round) {
        std::vector<std::future<ZS2Answer>> requests;
        std::future<bool> selected, received;
        {
            JavaHost host(30000);
            ASSERT_TRUE(host.task->waitSelected(seconds(5)));
            for (int i = 0; i < 4; ++i)
                requests.push_back(std::async(std::launch::async,
                                              [&host] { return host.task->request(*s2f17(), milliseconds(30000)); }));
            received = std::async(std::launch::async, [&host] {
                ZS2JavaDevice::Entry entry;
                return host.task->receiveFor(seconds(30), entry) == -1;
            });
            // Closed (by the destructor) while the requests may still be
            // on their way in, and a wait for selection that begins late.
            std::this_thread::sleep_for(milliseconds(round));
        }
        selected = std::async(std::launch::async,
                              [] { return ZS2JavaDevice::instance()->waitSelected(seconds(30)); });
        for (std::future<ZS2Answer>& request : requests) {
            ASSERT_EQ(std::future_status::ready, request.wait_for(seconds(10)));
            const ZS2Answer answer = request.get();
            // Lost under way, not written before the link went, or refused
            // at a closed link: never a time-out.
            EXPECT_TRUE(answer.outcome == ZS2Answer::LINK_LOST || answer.outcome == ZS2Answer::SEND_FAILED ||
                        answer.outcome == ZS2Answer::REFUSED)
                << answer.outcome << " " << answer.reason;
        }
        ASSERT_EQ(std::future_status::ready, received.wait_for(seconds(10)));
        EXPECT_TRUE(received.get()) << "the waiting receive sees the close";
        ASSERT_EQ(std::future_status::ready, selected.wait_for(seconds(10)));
        EXPECT_FALSE(selected.get());
        EXPECT_EQ(ZS2Session::DOWN, ZS2JavaDevice::instance()->linkState());
    }
}
