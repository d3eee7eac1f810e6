/*
 * Keeps each pending timer twice: in a map sorted by deadline and id, and in a hash map from the
 * id to that map's iterator. Adding and cancelling change both together under the list lock, so
 * neither may hold an entry the other lacks. When the alarm goes off, the due entries are taken
 * from the front of the sorted map, and their handlers run once the lock is released.
 */
#include "detail/DeadlineList.h"

#include <climits>
#include <vector>

#include <ace/OS_NS_sys_time.h>

#include "ZS2TimerHandler.h"

namespace secs_detail {

namespace {

enum { SPARE_NODES = 256 };  // nodes kept of each container

DeadlineList::Clock::duration toDuration(const ACE_Time_Value& delay)
{
    return std::chrono::duration_cast<DeadlineList::Clock::duration>(std::chrono::seconds(delay.sec()) +
                                                                     std::chrono::microseconds(delay.usec()));
}

ACE_Time_Value toTimeValue(DeadlineList::Clock::duration span)
{
    // Whole microseconds, the rest cut off: 2,500,000 become 2 s and 500,000 us.
    const long long micros = std::chrono::duration_cast<std::chrono::microseconds>(span).count();
    ACE_Time_Value value;
    value.set(static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000));
    return value;
}

// Inserts key and value into map in a kept node when there is one; where
// they went.
template <class Map>
typename Map::iterator insertKept(Map& map, std::vector<typename Map::node_type>& spare,
                                  const typename Map::key_type& key, const typename Map::mapped_type& value)
{
    if (spare.empty())
        return map.emplace(key, value).first;
    // The key can be written because the node belongs to no map here. It must not be in the map
    // already: insert would then leave the old value in place.
    typename Map::node_type node = std::move(spare.back());
    spare.pop_back();
    node.key() = key;
    node.mapped() = value;
    return map.insert(std::move(node)).position;
}

template <class Map>
void eraseKept(Map& map, std::vector<typename Map::node_type>& spare, typename Map::iterator at)
{
    // Extracting leaves the iterators to all other entries valid, which those held in m_entryOf
    // rely on. Beyond the bound the node is freed on return.
    typename Map::node_type node = map.extract(at);
    if (spare.size() < SPARE_NODES)
        spare.push_back(std::move(node));
}

}  // namespace

DeadlineList::DeadlineList(Alarm& alarm) : m_alarm(alarm), m_lastId(0), m_armed(false), m_generation(0)
{
    // With the room reserved here, push_back in eraseKept never has to allocate.
    m_spareByDeadline.reserve(SPARE_NODES);
    m_spareEntryOf.reserve(SPARE_NODES);
}

int DeadlineList::nextId()
{
    do
        m_lastId = m_lastId == INT_MAX ? 1 : m_lastId + 1;
    while (m_entryOf.count(m_lastId) != 0);
    return m_lastId;
}

// The alarm is set anew only for a deadline before the one it is set for:
// this is the only step that wakes the proactor's timer thread.
bool DeadlineList::setAlarm(Clock::time_point deadline, Clock::time_point now)
{
    if (m_armed && m_armedFor <= deadline)
        return true;
    const Clock::duration delay = deadline > now ? deadline - now : Clock::duration::zero();
    // The old m_armed goes in as the replace argument before the result overwrites it. After a
    // failure it is false, so the next call tries again.
    m_armed = m_alarm.set(toTimeValue(delay), ++m_generation, m_armed);
    m_armedFor = deadline;
    return m_armed;
}

void DeadlineList::insert(Clock::time_point deadline, int id, ZS2TimerHandler* handler)
{
    // The inner call runs first and yields the iterator that is stored under the id.
    insertKept(m_entryOf, m_spareEntryOf, id, insertKept(m_byDeadline, m_spareByDeadline, Key(deadline, id), handler));
}

void DeadlineList::erase(ByDeadline::iterator pending, EntryOf::iterator entry)
{
    eraseKept(m_byDeadline, m_spareByDeadline, pending);
    eraseKept(m_entryOf, m_spareEntryOf, entry);
}

int DeadlineList::add(ZS2TimerHandler* handler, const ACE_Time_Value& delay)
{
    const Clock::time_point now = Clock::now();
    const Clock::time_point deadline = now + toDuration(delay);
    std::lock_guard<std::mutex> lock(m_lock);
    const int id = nextId();
    // Done before the insertion, so a failure leaves no entry to undo. An alarm that goes off at
    // once waits for the lock and then finds the entry.
    if (!setAlarm(deadline, now))
        return -1;
    handler->set_id(id);
    insert(deadline, id, handler);
    return id;
}

int DeadlineList::cancel(int id, const ZS2TimerHandler* handler)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto entry = m_entryOf.find(id);
    if (entry == m_entryOf.end())
        return 0;
    const ByDeadline::iterator pending = entry->second;
    if (handler && pending->second != handler)
        return 0;
    erase(pending, entry);
    return 1;
}

void DeadlineList::alarmed(unsigned long generation)
{
    std::vector<ZS2TimerHandler*> due;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // An alarm that was replaced while on its way here leaves the one
        // that replaced it set.
        if (generation == m_generation)
            m_armed = false;
        const Clock::time_point now = Clock::now();
        while (!m_byDeadline.empty() && m_byDeadline.begin()->first.first <= now) {
            const auto first = m_byDeadline.begin();
            due.push_back(first->second);
            // The id is read from the entry before erase takes it out.
            erase(first, m_entryOf.find(first->first.second));
        }
        if (!m_byDeadline.empty())
            setAlarm(m_byDeadline.begin()->first.first, now);
    }
    const ACE_Time_Value now = ACE_OS::gettimeofday();
    // The lock is free by now, so a handler may call add() or cancel() without deadlock.
    for (ZS2TimerHandler* handler : due)
        handler->handle_time_out(now, nullptr);
}

void DeadlineList::drop()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_byDeadline.clear();
    m_entryOf.clear();
    m_armed = false;
}

void DeadlineList::restart()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Cleared first, or setAlarm could take the earlier alarm as still set and return without
    // setting one.
    m_armed = false;
    if (!m_byDeadline.empty())
        setAlarm(m_byDeadline.begin()->first.first, Clock::now());
}

}  // namespace secs_detail
