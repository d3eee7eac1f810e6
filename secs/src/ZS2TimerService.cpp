#include "ZS2TimerService.h"

#include <ace/Log_Msg.h>
#include <ace/POSIX_Proactor.h>
#include <ace/Proactor.h>
#include <ace/Task.h>
#include <ace/Thread_Manager.h>
#include <ace/Timer_Heap_T.h>

#include <cstdint>
#include <mutex>
#include <new>

#include "detail/DeadlineList.h"
#include "zellib.h"

namespace {

typedef ACE_Timer_Heap_T<ACE_Handler*, ACE_Proactor_Handle_Timeout_Upcall, ACE_SYNCH_RECURSIVE_MUTEX> TimerHeap;

// The proactor's timer thread asks its queue whether it is empty and for
// its earliest time without taking the queue's lock, while other threads
// schedule and cancel timers: the heap's first node may be gone in
// between, and the thread then reads freed memory. This heap answers both
// under its lock; when it has become empty in between, its earliest time
// is now, so that the thread looks again at once (and then waits for a new
// timer). A time far ahead would not do: the thread's wait fails on it and
// the thread ends.
class LockedTimerHeap : public TimerHeap {
public:
    bool is_empty() const override
    {
        ACE_Guard<ACE_SYNCH_RECURSIVE_MUTEX> guard(const_cast<LockedTimerHeap*>(this)->mutex());
        return TimerHeap::is_empty();
    }
    // A copy taken under the lock; only the timer thread asks.
    const ACE_Time_Value& earliest_time() const override
    {
        LockedTimerHeap* heap = const_cast<LockedTimerHeap*>(this);
        ACE_Guard<ACE_SYNCH_RECURSIVE_MUTEX> guard(heap->mutex());
        m_earliest = TimerHeap::is_empty() ? heap->gettimeofday() : TimerHeap::earliest_time();
        return m_earliest;
    }

private:
    mutable ACE_Time_Value m_earliest;
};

std::mutex serviceLock;
LockedTimerHeap* timerQueue = nullptr;
// The task whose one thread runs the loop: the service's own, or the
// caller's.
ACE_Task_Base* loopTask = nullptr;

class OwnLoop : public ACE_Task_Base {
public:
    int svc() override
    {
        ACE_Proactor::instance()->proactor_run_event_loop();
        return 0;
    }
};

OwnLoop& ownLoop()
{
    static OwnLoop loop;
    return loop;
}
bool proactorInstalled = false;

// The alarm of the process's deadline list: one proactor timer whose act is
// the generation it was set for. Its callback runs in the loop thread, and
// so does every handler of the list.
class ProactorAlarm : public ACE_Handler, public secs_detail::DeadlineList::Alarm {
public:
    bool set(const ACE_Time_Value& delay, unsigned long generation, bool replace) override
    {
        ACE_Proactor* proactor = ACE_Proactor::instance();
        if (replace)
            proactor->cancel_timer(*this, 1);
        return proactor->schedule_timer(*this, reinterpret_cast<const void*>(generation), delay) != -1;
    }
    void handle_time_out(const ACE_Time_Value&, const void* act) override
    {
        secs_detail::processDeadlines().alarmed(static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(act)));
    }
};

// Made once and never destroyed: a timer handler may still ask the list at
// exit, after the static objects are gone.
struct ProcessTimers {
    ProactorAlarm alarm;
    secs_detail::DeadlineList list{alarm};
};

void installProactor()
{
    if (proactorInstalled)
        return;
    // The proactor starts its timer thread through the thread manager. Made
    // first, the manager takes ACE's static locks before the proactor does,
    // always in the same order.
    ACE_Thread_Manager::instance();
    timerQueue = new LockedTimerHeap;
    ACE_Proactor* previous =
        ACE_Proactor::instance(new ACE_Proactor(new ACE_POSIX_AIOCB_Proactor, 1, timerQueue), 1);
    delete previous;
    proactorInstalled = true;
}

// Closing, the AIOCB proactor finds the read of its own notification pipe
// still pending and reports that as an error; it is none, so the log is
// quiet meanwhile (ACE logs what either the thread's or the process's mask
// lets through). The devices, which log too, are gone by now.
void closeProactor()
{
    ACE_Log_Msg* log = ACE_Log_Msg::instance();
    const u_long threadMask = log->priority_mask(ACE_Log_Msg::THREAD);
    const u_long processMask = log->priority_mask(ACE_Log_Msg::PROCESS);
    log->priority_mask(0, ACE_Log_Msg::THREAD);
    log->priority_mask(0, ACE_Log_Msg::PROCESS);
    ACE_Proactor::close_singleton();
    delete timerQueue;
    timerQueue = nullptr;
    log->priority_mask(processMask, ACE_Log_Msg::PROCESS);
    log->priority_mask(threadMask, ACE_Log_Msg::THREAD);
}

}  // namespace

secs_detail::DeadlineList& secs_detail::processDeadlines()
{
    static ProcessTimers* timers = new ProcessTimers;
    return timers->list;
}

int ZS2TimerService::start()
{
    return start(ownLoop());
}

int ZS2TimerService::start(ACE_Task_Base& loop)
{
    Z_TRACE("ZS2TimerService::start");
    std::lock_guard<std::mutex> lock(serviceLock);
    if (loopTask)
        return 0;
    installProactor();
    secs_detail::processDeadlines().restart();
    ACE_Proactor::instance()->proactor_reset_event_loop();
    if (loop.activate(THR_NEW_LWP | THR_JOINABLE, 1) == -1) {
        _ft.error("can't start the timer thread.\n");
        return -1;
    }
    loopTask = &loop;
    return 0;
}

int ZS2TimerService::stop()
{
    Z_TRACE("ZS2TimerService::stop");
    std::lock_guard<std::mutex> lock(serviceLock);
    if (!loopTask)
        return 0;
    ACE_Proactor::instance()->proactor_end_event_loop();
    loopTask->wait();
    loopTask = nullptr;
    // The proactor goes with the loop, joining its timer thread now rather
    // than in ACE's teardown at exit, when the locks it needs are gone.
    closeProactor();
    secs_detail::processDeadlines().drop();
    proactorInstalled = false;
    return 0;
}

bool ZS2TimerService::running()
{
    std::lock_guard<std::mutex> lock(serviceLock);
    return loopTask != nullptr;
}

ZS2TimerService::ZS2TimerService() : m_started(!running() && start() == 0)
{
}

ZS2TimerService::~ZS2TimerService()
{
    if (m_started)
        stop();
}
