// Pins the timers of the process-wide service end to end, on the real
// proactor: they expire in deadline order and only in the thread that runs
// the event loop, a cancelled one never, and a timer started after the
// earliest one was cancelled still expires (the alarm left for the
// cancelled deadline goes off empty and sets itself for the next).
#include <gtest/gtest.h>

#include <ace/Proactor.h>
#include <ace/Task.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZS2TimerHandler.h"
#include "ZS2TimerService.h"

namespace {

// The loop thread, named so that the callbacks can be checked against it.
class NamedLoop : public ACE_Task_Base {
public:
    int svc() override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_thread = std::this_thread::get_id();
        }
        ACE_Proactor::instance()->proactor_run_event_loop();
        return 0;
    }
    std::thread::id thread()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_thread;
    }

private:
    std::mutex m_lock;
    std::thread::id m_thread;
};

// What the callbacks did: their names in call order and their threads.
class Expiries {
public:
    void note(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_names.push_back(name);
        m_threads.push_back(std::this_thread::get_id());
        m_changed.notify_all();
    }
    // Waits until count callbacks ran; false when they did not within
    // ten seconds (a lost timer).
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_names.size() >= count; });
    }
    std::vector<std::string> names()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_names;
    }
    std::vector<std::thread::id> threads()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_threads;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_names;
    std::vector<std::thread::id> m_threads;
};

// A handler owned by the test that notes its expiry.
class Noting : public ZS2TimerHandler {
public:
    Noting(std::string name, Expiries& expiries) : m_name(std::move(name)), m_expiries(expiries) {}
    void handle_time_out(const ACE_Time_Value&, const void*) override { m_expiries.note(m_name); }

private:
    std::string m_name;
    Expiries& m_expiries;
};

ACE_Time_Value ms(int n)
{
    return ACE_Time_Value(0, n * 1000);
}

// The service runs once for the whole program, as in an application.
class ZS2TimerServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ZS2TimerService::start(loop); }
    static void TearDownTestSuite() { ZS2TimerService::stop(); }
    void SetUp() override { ASSERT_TRUE(ZS2TimerService::running()); }

    static NamedLoop loop;
    Expiries expiries;
};

NamedLoop ZS2TimerServiceTest::loop;

TEST_F(ZS2TimerServiceTest, TimersExpireInDeadlineOrderInTheLoopThreadAndACancelledOneNever)
{
    Noting late("late", expiries), early("early", expiries), middle("middle", expiries);
    Noting cancelled("cancelled", expiries);
    ASSERT_NE(late.schedule(ms(90)), -1);
    ASSERT_NE(early.schedule(ms(20)), -1);
    ASSERT_NE(cancelled.schedule(ms(30)), -1);
    ASSERT_NE(middle.schedule(ms(50)), -1);
    EXPECT_EQ(cancelled.cancel(), 1);
    ASSERT_TRUE(expiries.waitFor(3));
    EXPECT_EQ(expiries.names(), (std::vector<std::string>{"early", "middle", "late"}));
    for (std::thread::id thread : expiries.threads())
        EXPECT_EQ(thread, loop.thread());
    // Expired: a cancel finds nothing pending.
    EXPECT_EQ(early.cancel(), 0);
    EXPECT_EQ(cancelled.cancel(), 0);
}

TEST_F(ZS2TimerServiceTest, ATimerStartedAfterTheEarliestWasCancelledStillExpires)
{
    // The alarm stays set for the cancelled deadline; the later timer does
    // not move it, so it expires only if the empty alarm sets itself again.
    for (int round = 0; round < 3; ++round) {
        Noting cancelled("cancelled", expiries), later("later", expiries);
        ASSERT_NE(cancelled.schedule(ms(10)), -1);
        EXPECT_EQ(cancelled.cancel(), 1);
        ASSERT_NE(later.schedule(ms(40)), -1);
        ASSERT_TRUE(expiries.waitFor(static_cast<size_t>(round) + 1)) << "round " << round;
    }
    EXPECT_EQ(expiries.names(), (std::vector<std::string>(3, "later")));
}

}  // namespace
