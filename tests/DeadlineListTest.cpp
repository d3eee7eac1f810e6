// Pins the deadline list behind the timer service: starting and cancelling
// timers that come after the earliest never moves the alarm, an earlier one
// moves it, an alarm that goes off runs every due handler in deadline order
// and sets itself for the next, an alarm replaced on its way leaves its
// successor set, and a stopped service's timers are dropped. The alarm is a recording double here; the timers'
// end-to-end tests (ZS2TimerServiceTest, OutcomeTest) run the real one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZS2TimerHandler.h"
#include "detail/DeadlineList.h"

namespace {

using secs_detail::DeadlineList;

struct AlarmSet {
    ACE_Time_Value delay;
    unsigned long generation;
    bool replace;
};

class RecordingAlarm : public DeadlineList::Alarm {
public:
    bool set(const ACE_Time_Value& delay, unsigned long generation, bool replace) override
    {
        if (refuse)
            return false;
        sets.push_back({delay, generation, replace});
        return true;
    }
    unsigned long lastGeneration() const { return sets.back().generation; }

    std::vector<AlarmSet> sets;
    bool refuse = false;
};

// A handler that notes its name when it is called back; the test owns it.
class Probe : public ZS2TimerHandler {
public:
    Probe(std::string name, std::vector<std::string>& calls) : m_name(std::move(name)), m_calls(calls) {}
    void handle_time_out(const ACE_Time_Value&, const void*) override { m_calls.push_back(m_name); }

private:
    std::string m_name;
    std::vector<std::string>& m_calls;
};

const ACE_Time_Value kHour(3600);
const ACE_Time_Value kNow(0);

class DeadlineListTest : public ::testing::Test {
protected:
    std::vector<std::string> calls;
    RecordingAlarm alarm;
    DeadlineList list{alarm};
};

TEST_F(DeadlineListTest, StartingAndCancellingLaterTimersLeavesTheAlarmAlone)
{
    Probe first("first", calls);
    ASSERT_GT(list.add(&first, kHour), 0);
    ASSERT_EQ(alarm.sets.size(), 1u);
    EXPECT_GT(alarm.sets[0].delay, ACE_Time_Value(3599));
    EXPECT_LE(alarm.sets[0].delay, kHour);
    EXPECT_FALSE(alarm.sets[0].replace);
    // A reply to each primary before its T3: every start and cancel after
    // the first, even with the list empty in between, leaves the alarm.
    EXPECT_EQ(list.cancel(first.get_id(), &first), 1);
    for (int i = 0; i < 1000; ++i) {
        Probe t3("t3", calls);
        ASSERT_GT(list.add(&t3, kHour), 0);
        ASSERT_EQ(list.cancel(t3.get_id(), &t3), 1);
    }
    EXPECT_EQ(alarm.sets.size(), 1u);
    // A deadline before the alarm's moves it.
    Probe limit("limit", calls);
    ASSERT_GT(list.add(&limit, ACE_Time_Value(1)), 0);
    ASSERT_EQ(alarm.sets.size(), 2u);
    EXPECT_TRUE(alarm.sets[1].replace);
    EXPECT_LE(alarm.sets[1].delay, ACE_Time_Value(1));
    EXPECT_TRUE(calls.empty());
}

TEST_F(DeadlineListTest, CancelIsOneOnlyForAPendingEntryOfThatHandler)
{
    Probe pending("pending", calls), other("other", calls), due("due", calls);
    const int id = list.add(&pending, kHour);
    const int dueId = list.add(&due, kNow);
    ASSERT_GT(id, 0);
    ASSERT_GT(dueId, 0);
    EXPECT_NE(id, dueId);
    EXPECT_EQ(pending.get_id(), id);
    list.alarmed(alarm.lastGeneration());
    ASSERT_EQ(calls, std::vector<std::string>{"due"});

    struct Case {
        const char* name;
        int id;
        const ZS2TimerHandler* handler;
        int expected;
    };
    const Case cases[] = {
        {"another handler's id", id, &other, 0},
        {"an id never issued", id + 100, nullptr, 0},
        {"an entry that expired", dueId, &due, 0},
        {"the pending entry", id, &pending, 1},
        {"the same entry again", id, &pending, 0},
        {"the pending entry by id alone, once gone", id, nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.cancel(c.id, c.handler), c.expected) << c.name;
    list.alarmed(alarm.lastGeneration());
    EXPECT_EQ(calls, std::vector<std::string>{"due"});
}

TEST_F(DeadlineListTest, AnAlarmRunsTheDueHandlersInDeadlineOrderAndSetsItselfForTheNext)
{
    Probe first("first", calls), second("second", calls), third("third", calls), later("later", calls);
    Probe cancelled("cancelled", calls);
    list.add(&first, kNow);
    list.add(&cancelled, kNow);
    list.add(&second, kNow);
    list.add(&later, kHour);
    list.add(&third, kNow);
    list.cancel(cancelled.get_id(), &cancelled);
    ASSERT_EQ(alarm.sets.size(), 1u);
    list.alarmed(alarm.lastGeneration());
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third"}));
    ASSERT_EQ(alarm.sets.size(), 2u);
    EXPECT_FALSE(alarm.sets[1].replace);
    EXPECT_GT(alarm.sets[1].delay, ACE_Time_Value(3599));
}

TEST_F(DeadlineListTest, AnAlarmWithNothingDueSetsItselfForTheEarliestLeft)
{
    Probe cancelled("cancelled", calls), later("later", calls);
    list.add(&cancelled, kNow);
    list.cancel(cancelled.get_id(), &cancelled);
    list.add(&later, kHour);
    ASSERT_EQ(alarm.sets.size(), 1u);
    list.alarmed(alarm.lastGeneration());
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(alarm.sets.size(), 2u);
    EXPECT_GT(alarm.sets[1].delay, ACE_Time_Value(3599));
    // Nothing left: the alarm stays unset, and the next timer sets it.
    list.cancel(later.get_id(), &later);
    list.alarmed(alarm.lastGeneration());
    EXPECT_EQ(alarm.sets.size(), 2u);
    list.add(&later, kHour);
    EXPECT_EQ(alarm.sets.size(), 3u);
}

TEST_F(DeadlineListTest, AnAlarmReplacedOnItsWayLeavesItsSuccessorSet)
{
    Probe late("late", calls), early("early", calls);
    list.add(&late, kHour);
    const unsigned long replaced = alarm.lastGeneration();
    list.add(&early, kNow);
    ASSERT_EQ(alarm.sets.size(), 2u);
    ASSERT_TRUE(alarm.sets[1].replace);
    // The replaced alarm arrives after all: it runs what is due and, the
    // successor being set still, sets nothing.
    list.alarmed(replaced);
    EXPECT_EQ(calls, std::vector<std::string>{"early"});
    EXPECT_EQ(alarm.sets.size(), 2u);
    // The successor goes off: it is set again for what is left.
    list.alarmed(alarm.lastGeneration());
    ASSERT_EQ(alarm.sets.size(), 3u);
    EXPECT_FALSE(alarm.sets[2].replace);
    EXPECT_EQ(calls, std::vector<std::string>{"early"});
}

TEST_F(DeadlineListTest, ATimerWhoseAlarmCannotBeSetIsRefusedAndNeverCalled)
{
    Probe refused("refused", calls), accepted("accepted", calls);
    alarm.refuse = true;
    EXPECT_EQ(list.add(&refused, kNow), -1);
    alarm.refuse = false;
    ASSERT_GT(list.add(&accepted, kNow), 0);
    ASSERT_EQ(alarm.sets.size(), 1u);
    list.alarmed(alarm.lastGeneration());
    EXPECT_EQ(calls, std::vector<std::string>{"accepted"});
}

TEST_F(DeadlineListTest, AStoppedServiceDropsItsTimersAndTheNextSetsAnAlarmOfItsOwn)
{
    Probe dropped("dropped", calls), next("next", calls), pending("pending", calls);
    list.add(&dropped, kNow);
    ASSERT_EQ(alarm.sets.size(), 1u);
    // The alarm went with the stopped service's proactor: the next timer
    // sets a new one, although its deadline is not before the old alarm's.
    list.drop();
    list.restart();
    EXPECT_EQ(alarm.sets.size(), 1u);
    list.add(&next, kNow);
    ASSERT_EQ(alarm.sets.size(), 2u);
    EXPECT_FALSE(alarm.sets[1].replace);
    list.alarmed(alarm.lastGeneration());
    EXPECT_EQ(calls, std::vector<std::string>{"next"});
    // Timers started before a service runs get its alarm when it starts.
    list.add(&pending, kHour);
    list.restart();
    ASSERT_EQ(alarm.sets.size(), 4u);
    EXPECT_FALSE(alarm.sets[3].replace);
}

}  // namespace
