// The pending timers of the process, ordered by deadline, behind a single
// alarm: the timer service keeps one proactor timer set for the earliest
// deadline and moves it only when a new deadline comes before it. Starting
// and cancelling a timer (T3 for every primary sent, T6, T7, the receive
// limits) therefore only changes this list under its lock; no thread is
// woken. A cancelled timer leaves the alarm where it is: when it goes off
// with nothing due, the list sets it again for the earliest deadline left.
// With a steady T3 every new deadline comes after the pending ones, so the
// alarm goes off about once per T3 however many primaries are sent.
//
// A timer id names one entry of the list. Ids run from 1 upwards and skip
// those still pending, so an id names one schedule only until it has been
// issued some two thousand million times since.
//
// Ownership: the list holds the handlers it is given but never destroys
// them: a handler whose timer expired is called back (and usually releases
// itself there), one whose timer was cancelled is released by whoever
// cancelled it.
//
// Threads: add() and cancel() in any thread; alarmed() in the thread in
// which the alarm goes off (the proactor's event loop), which is the thread
// that runs every handler's handle_time_out.
//
// Locks: the list lock is held for the list's own steps and, below it, the
// alarm's (ACE's timer queue lock) to move the alarm; no handler runs under
// it. Callers may hold a lock of their own (the transaction table's, the
// session lock, the receive-limit lock): the list lock is a leaf for them.
#ifndef SECS_DETAIL_DEADLINELIST_H
#define SECS_DETAIL_DEADLINELIST_H

#include <ace/Time_Value.h>

#include <chrono>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

class ZS2TimerHandler;

namespace secs_detail {

class DeadlineList {
public:
    // The one wake-up the list keeps set: after delay, the alarm calls
    // alarmed(generation) in the thread that runs the handlers. Called with
    // the list lock held; takes no lock of ours. With replace, the alarm
    // set before is cancelled (or, already on its way, arrives with its own
    // generation). False when the alarm cannot be set.
    class Alarm {
    public:
        virtual ~Alarm() = default;
        virtual bool set(const ACE_Time_Value& delay, unsigned long generation, bool replace) = 0;
    };

    typedef std::chrono::steady_clock Clock;

    explicit DeadlineList(Alarm& alarm);

    // Schedules handler once after delay: the id of its entry (also stored
    // in the handler, before the handler can be called back), or -1 when
    // the alarm could not be set for it.
    int add(ZS2TimerHandler* handler, const ACE_Time_Value& delay);
    // Removes the entry id: 1 when it was pending (its handler will not be
    // called back), 0 when there is none (it expired, its callback may be
    // on its way, or it was cancelled before). With handler given, only
    // that handler's entry is removed.
    int cancel(int id, const ZS2TimerHandler* handler = nullptr);
    // The alarm of generation went off: runs the handler of every entry
    // that is due, in deadline order, after the lock; sets the alarm for
    // the earliest entry left when none is set.
    void alarmed(unsigned long generation);
    // The alarm has gone with the timer service: pending entries are
    // dropped (their handlers are neither called nor released).
    void drop();
    // A new timer service runs: the alarm is set for the earliest entry.
    void restart();

private:
    typedef std::pair<Clock::time_point, int> Key;
    typedef std::map<Key, ZS2TimerHandler*> ByDeadline;
    // The entry of each pending id.
    typedef std::unordered_map<int, ByDeadline::iterator> EntryOf;

    int nextId();
    void insert(Clock::time_point deadline, int id, ZS2TimerHandler* handler);
    void erase(ByDeadline::iterator pending, EntryOf::iterator entry);
    bool setAlarm(Clock::time_point deadline, Clock::time_point now);

    Alarm& m_alarm;
    std::mutex m_lock;
    ByDeadline m_byDeadline;
    EntryOf m_entryOf;
    // The nodes of entries that went, kept for the next ones (a primary's T3
    // costs no heap allocation in the thread that sends it, nor a free in the
    // one that ends it).
    std::vector<ByDeadline::node_type> m_spareByDeadline;
    std::vector<EntryOf::node_type> m_spareEntryOf;
    int m_lastId;
    bool m_armed;
    Clock::time_point m_armedFor;
    unsigned long m_generation;
};

// The list of the process-wide timer service (ZS2TimerService), whose
// alarm is a timer of the process-wide proactor.
DeadlineList& processDeadlines();

}  // namespace secs_detail

#endif
