// Test support: a soak that counts the outcomes of primaries sent across a
// link that keeps breaking. A host (active HSMS) connects through a Relay to
// an equipment (passive HSMS) of the same process; the equipment answers
// every S6F11 W with S6F12. One thread (the caller's) sends S6F11 W
// primaries, each with its DATAID (the index of the primary) and its attempt
// number as CEID, keeping a number of them outstanding, and takes every
// result record the host delivers; a fault thread breaks the link in the
// meantime: the relay drops it with FIN or RST or stalls it (the host's T3
// and linktest T6 then expire), the host or the equipment sends
// Separate.req, or the equipment device is destroyed and made again.
//
// Every primary that send() accepted (a transaction number, not -1) is owed
// exactly one result record: the reply, a time-out (-3), a link-lost record
// (-4), a send-failed record (0 without a message) or an undecodable reply
// (-5). A refused send (-1, the session is not selected) is owed nothing; its
// DATAID is sent again later, as is the DATAID of an attempt that ended
// without its reply, so that every DATAID is answered once in the end. The
// user pointer given to send() is the attempt number, which the result
// record carries back.
//
// Threads: run() in the caller's thread, which it alone uses to send and to
// receive on the host; the fault thread and the equipment's responder thread
// are started and joined inside run().
#ifndef SECS_TEST_OUTCOMESOAK_H
#define SECS_TEST_OUTCOMESOAK_H

#include <ace/Log_Msg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DeviceParameter.h"
#include "Hsms.h"
#include "Relay.h"
#include "ZS2Build.h"
#include "ZS2Device.h"
#include "ZS2Message.h"
#include "ZS2MessageInfo.h"
#include "ZS2Socket.h"

namespace soak {

typedef std::chrono::steady_clock Clock;

// The result codes of a result record, by value: 0 a message (or, without
// one, a send that failed), -3 T3 expired, -4 the transaction ended with its
// link, -5 a reply of which no message could be made.
enum Result { MESSAGE_OR_SEND_FAILED = 0, TIMEOUT = -3, LINK_LOST = -4, UNDECODABLE = -5 };

enum Fault { RELAY_FIN, RELAY_RST, RELAY_STALL, HOST_SEPARATE, EQUIPMENT_SEPARATE, EQUIPMENT_RESTART, FAULT_KINDS };

inline long msSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

inline const char* faultName(int fault)
{
    static const char* const names[FAULT_KINDS] = {"relay FIN",          "relay RST",          "relay stall",
                                                   "host Separate.req",  "equip Separate.req", "equip restart"};
    return names[fault];
}

struct Settings {
    int primaries = 2000;      // DATAIDs, each answered once in the end
    int outstanding = 8;       // accepted primaries without their outcome, at most
    int faultMinMs = 300;      // selected time before each fault: uniform in [min, max]
    int faultMaxMs = 500;
    bool randomFaults = false; // false: the kinds in rotation
    bool restartEquipment = false;
    int t3 = 800;
    int t5 = 100;
    int t6 = 300;
    int linktestMs = 200;
    // The pace, so that the run spans the faults (loopback answers thousands
    // a second): the equipment answers each primary this long after it
    // arrived, which keeps the window full (outstanding / delay primaries a
    // second), and the host accepts at most sendsPerSecond (0: no limit).
    int replyDelayMs = 0;
    int sendsPerSecond = 0;
    int runLimitMs = 20000;    // no new attempt after this
    unsigned seed = 1;
    bool withFaults = true;    // false: the link is left alone (the soak's own control)
    bool trace = false;        // each fault on stderr as it is injected
    // Called in run()'s thread once the devices run and the soak's tables
    // have their full size, before the first send (a memory baseline).
    std::function<void()> started;
};

struct Counts {
    long accepted = 0;
    long refused = 0;
    // The first outcome of each accepted send, by kind.
    long replies = 0;
    long timeouts = 0;
    long linkLost = 0;
    long sendFailed = 0;
    long undecodable = 0;
    long otherResult = 0;       // a record of an accepted send with any other code
    long duplicateOutcomes = 0; // a second or later record for one accepted send
    long unknownOutcomes = 0;   // a record that names no accepted send
    long idMismatch = 0;        // a record whose transaction id is not the one send returned
    long overdue = 0;           // no outcome within T3 and a margin: its DATAID was sent again
    long lateOutcomes = 0;      // of these, the ones whose outcome came later all the same
    long noOutcome = 0;         // accepted sends without any outcome at the end
    long answered = 0;          // DATAIDs answered
    // At the equipment.
    long delivered = 0;         // S6F11 received
    long resent = 0;            // a DATAID received again under another attempt (legitimate)
    long redelivered = 0;       // the same attempt received twice (a fault)
    long faults[FAULT_KINDS] = {};
    long noOutcomeAfter[FAULT_KINDS] = {};  // no-outcome sends by the next fault after them
    long connections = 0;       // made through the relay
    long elapsedMs = 0;

    long outcomes() const { return replies + timeouts + linkLost + sendFailed + undecodable + otherResult; }
};

inline void print(const Counts& c, std::FILE* out = stdout)
{
    std::fprintf(out,
                 "accepted %ld  refused %ld  answered DATAIDs %ld  elapsed %ld ms  connections %ld\n"
                 "outcomes %ld: replies %ld, timeouts %ld, link-lost %ld, send-failed %ld, undecodable %ld, "
                 "other %ld\n"
                 "no outcome %ld (overdue during the run %ld, late %ld)  duplicate outcomes %ld  unknown %ld  "
                 "id mismatch %ld\n"
                 "equipment: S6F11 received %ld, resent DATAIDs %ld, same attempt twice %ld\n"
                 "invariant outcomes + no outcome == accepted: %ld + %ld %s %ld\n",
                 c.accepted, c.refused, c.answered, c.elapsedMs, c.connections, c.outcomes(), c.replies, c.timeouts,
                 c.linkLost, c.sendFailed, c.undecodable, c.otherResult, c.noOutcome, c.overdue, c.lateOutcomes,
                 c.duplicateOutcomes, c.unknownOutcomes, c.idMismatch, c.delivered, c.resent, c.redelivered,
                 c.outcomes(), c.noOutcome, c.outcomes() + c.noOutcome == c.accepted ? "==" : "!=", c.accepted);
    std::fprintf(out, "faults:");
    for (int k = 0; k < FAULT_KINDS; ++k)
        std::fprintf(out, " %s %ld%s", faultName(k), c.faults[k], k + 1 < FAULT_KINDS ? "," : "\n");
    std::fprintf(out, "no outcome by the fault after the send:");
    for (int k = 0; k < FAULT_KINDS; ++k)
        std::fprintf(out, " %s %ld%s", faultName(k), c.noOutcomeAfter[k], k + 1 < FAULT_KINDS ? "," : "\n");
    std::fflush(out);
}

// What the equipment received: per DATAID its first attempt, and the
// later ones (a resend follows only a primary that ended without its reply,
// a few in a thousand). Sized once, so that the soak's own memory does not
// grow while it runs. Any thread.
class Ledger {
public:
    explicit Ledger(int primaries) : m_first(static_cast<size_t>(primaries), 0) {}

    void add(unsigned dataId, unsigned attempt)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_delivered;
        if (dataId >= m_first.size())
            return;
        unsigned& first = m_first[dataId];
        if (first == 0)
            first = attempt;
        else if (first == attempt || !m_later.insert(std::make_pair(dataId, attempt)).second)
            ++m_redelivered;
        else
            ++m_resent;
    }
    void fill(Counts& c) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        c.delivered = m_delivered;
        c.resent = m_resent;
        c.redelivered = m_redelivered;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<unsigned> m_first;
    std::set<std::pair<unsigned, unsigned>> m_later;
    long m_delivered = 0;
    long m_resent = 0;
    long m_redelivered = 0;
};

// A passive equipment on 127.0.0.1 (a free port) whose responder thread
// answers every S6F11 with S6F12 ACKC6 0, each `delayMs` after it arrived
// (an equipment that takes its time keeps the host's window full at a
// modest rate), until the equipment is destroyed.
class Equipment {
public:
    Equipment(Ledger& ledger, int delayMs) : m_ledger(ledger), m_delay(delayMs), m_device(new ZS2Device)
    {
        SocketParameter p = hsmsParameter(false, 2, 0);
        p.linktestTime = 0;
        if (m_device->initialize(&p) != 0)
            throw std::runtime_error("the equipment did not start");
        m_port = socketOf(*m_device)->localPort(5000);
        if (m_port == 0)
            throw std::runtime_error("the equipment does not listen");
        m_thread = std::thread([this] { respond(); });
    }
    // Joins the responder, then destroys the device (which closes the link);
    // the primaries not yet answered stay unanswered.
    ~Equipment()
    {
        m_stop = true;
        m_device->cancelReceive();
        m_thread.join();
        m_device.reset();
    }

    int port() const { return m_port; }
    ZS2Socket& driver() const { return *socketOf(*m_device); }

private:
    typedef std::pair<Clock::time_point, std::unique_ptr<ZS2Message>> Due;

    // Responder thread: waits for the next primary, at most until the next
    // answer is due (50 ms at most, to see m_stop), then answers what is due.
    void respond()
    {
        std::deque<Due> due;
        while (!m_stop) {
            const long waitMs = due.empty() ? 50 : std::max(0L, std::min(50L, -msSince(due.front().first)));
            ZS2MessageInfo info;
            ACE_Time_Value limit(0, waitMs * 1000);
            if (waitMs > 0)
                m_device->receiveWithLimit(info, &limit);
            else
                m_device->sense(info);
            std::unique_ptr<ZS2Message> message(info.getMessageAndClear());
            if (message && message->sf() == 0x060B) {
                unsigned dataId = 0, attempt = 0;
                if (message->valueOf("DATAID", dataId) && message->valueOf("CEID", attempt))
                    m_ledger.add(dataId, attempt);
                due.emplace_back(Clock::now() + std::chrono::milliseconds(m_delay), std::move(message));
            }
            while (!due.empty() && due.front().first <= Clock::now()) {
                m_device->send(ZS2Build::reply(*due.front().second, ZS2Build::B(0)).get());
                due.pop_front();
            }
        }
    }

    Ledger& m_ledger;
    const int m_delay;
    std::unique_ptr<ZS2Device> m_device;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Keeps the library's log to its critical records while alive: a refused
// send logs an error each time, thousands of times in a soak.
class QuietLog {
public:
    QuietLog() : m_mask(ACE_Log_Msg::instance()->priority_mask(ACE_Log_Msg::PROCESS))
    {
        ACE_Log_Msg::instance()->priority_mask(LM_CRITICAL | LM_ALERT | LM_EMERGENCY, ACE_Log_Msg::PROCESS);
    }
    ~QuietLog() { ACE_Log_Msg::instance()->priority_mask(m_mask, ACE_Log_Msg::PROCESS); }

private:
    unsigned long m_mask;
};

class OutcomeSoak {
public:
    explicit OutcomeSoak(const Settings& settings)
        : m_settings(settings), m_random(settings.seed), m_ledger(settings.primaries)
    {
    }

    // Runs the soak to its end (every DATAID answered, or the run limit,
    // then T3 and a margin for the last outcomes) and returns the counts.
    // Throws when the devices cannot start.
    Counts run()
    {
        QuietLog quiet;
        const Clock::time_point start = m_start = Clock::now();
        m_equipment.reset(new Equipment(m_ledger, m_settings.replyDelayMs));
        m_relay.reset(new Relay(m_equipment->port()));
        SocketParameter p = hsmsParameter(true, 0, m_relay->port());
        p.t3 = m_settings.t3;
        p.t5 = m_settings.t5;
        p.t6 = m_settings.t6;
        p.linktestTime = m_settings.linktestMs;
        m_host.reset(new ZS2Device);
        if (m_host->initialize(&p) != 0)
            throw std::runtime_error("the host did not start");
        // The tables of the run at their full size: a few in a hundred
        // attempts are refused or sent again.
        m_answered.assign(static_cast<size_t>(m_settings.primaries), 0);
        m_attempts.resize(static_cast<size_t>(m_settings.primaries) * 3 / 2 + 4096);
        m_faultLog.reserve(4096);
        for (int i = 0; i < m_settings.primaries; ++i)
            m_todo.push_back(static_cast<unsigned>(i));
        if (m_settings.started)
            m_settings.started();

        std::thread faults([this] {
            if (m_settings.withFaults)
                injectFaults();
        });
        auto stopFaults = [&] {
            {
                std::lock_guard<std::mutex> lock(m_faultMutex);
                m_stopFaults = true;
            }
            m_faultWake.notify_all();
            faults.join();
        };
        const Clock::time_point sendLimit = start + std::chrono::milliseconds(m_settings.runLimitMs);
        try {
            while (m_counts.answered < m_settings.primaries && Clock::now() < sendLimit) {
                sendWhatFits();
                takeRecord(20);
                expireOverdue();
            }
        } catch (...) {
            stopFaults();
            throw;
        }
        stopFaults();
        if (!m_faultError.empty())
            throw std::runtime_error(m_faultError);

        // The stragglers: every open attempt has its T3 and a margin.
        const Clock::time_point last = Clock::now() + std::chrono::milliseconds(m_settings.t3 + 2000);
        while (m_withoutOutcome > 0 && Clock::now() < last)
            takeRecord(20);

        for (const Attempt& a : m_attempts)
            if (a.accepted && a.outcomes == 0) {
                ++m_counts.noOutcome;
                const int fault = faultAfter(a.sent);
                if (fault >= 0)
                    ++m_counts.noOutcomeAfter[fault];
            }
        m_counts.connections = m_relay->connections();
        m_ledger.fill(m_counts);
        m_counts.elapsedMs = msSince(start);
        m_host.reset();
        m_relay.reset();
        m_equipment.reset();
        return m_counts;
    }

private:
    // Indexed by the attempt number (the user pointer of its send).
    struct Attempt {
        bool accepted;
        unsigned dataId;
        unsigned transaction;
        Clock::time_point sent;
        int outcomes;
        bool overdue;
    };

    // Sends while fewer than `outstanding` attempts are open; stops at the
    // first refusal (the session is not selected), whose DATAID stays first.
    void sendWhatFits()
    {
        while (static_cast<int>(m_open.size()) < m_settings.outstanding && !m_todo.empty() && inPace()) {
            using namespace ZS2Build;
            const unsigned dataId = m_todo.front();
            if (m_answered[dataId]) {   // a late reply answered it meanwhile
                m_todo.pop_front();
                continue;
            }
            const unsigned attempt = ++m_lastAttempt;
            std::unique_ptr<ZS2Message> primary = message(0x060B, L(U4(dataId), U4(attempt), L()));
            const int transaction = m_host->send(primary.get(), reinterpret_cast<void*>(std::uintptr_t(attempt)));
            if (transaction < 0) {
                ++m_counts.refused;
                return;
            }
            m_todo.pop_front();
            ++m_counts.accepted;
            m_acceptedSoFar = m_counts.accepted;
            ++m_withoutOutcome;
            if (attempt >= m_attempts.size())
                m_attempts.resize(m_attempts.size() * 2);
            m_attempts[attempt] = Attempt{true, dataId, static_cast<unsigned>(transaction), Clock::now(), 0, false};
            m_open.insert(attempt);
        }
    }

    // The pace allows another send: the accepted sends so far are fewer
    // than the pace's share of the time since the start.
    bool inPace() const
    {
        if (m_settings.sendsPerSecond <= 0)
            return true;
        const double seconds = std::chrono::duration<double>(Clock::now() - m_start).count();
        return m_counts.accepted < static_cast<long>(seconds * m_settings.sendsPerSecond) + 1;
    }

    // Waits at most ms for one result record of the host and books it.
    void takeRecord(int ms)
    {
        ZS2MessageInfo info;
        ACE_Time_Value limit(ms / 1000, (ms % 1000) * 1000);
        m_host->receiveWithLimit(info, &limit);
        std::unique_ptr<ZS2Message> message(info.getMessageAndClear());
        const std::uintptr_t user = reinterpret_cast<std::uintptr_t>(info.getUserPtr());
        // A receive that ended without a record leaves the record empty; every
        // send of the soak names its attempt, so an empty record is none.
        if (!message && user == 0 && info.getResult() == 0)
            return;
        if (user == 0 || user >= m_attempts.size() || !m_attempts[user].accepted) {
            ++m_counts.unknownOutcomes;
            return;
        }
        Attempt& a = m_attempts[user];
        if (info.getTransactionID() != 0 && (info.getTransactionID() & 0xFFFF) != a.transaction)
            ++m_counts.idMismatch;
        if (++a.outcomes > 1) {
            ++m_counts.duplicateOutcomes;
            return;
        }
        --m_withoutOutcome;
        const int result = info.getResult();
        const bool reply = result == MESSAGE_OR_SEND_FAILED && message && message->sf() == 0x060C;
        if (reply)
            ++m_counts.replies;
        else if (result == MESSAGE_OR_SEND_FAILED && !message)
            ++m_counts.sendFailed;
        else if (result == TIMEOUT)
            ++m_counts.timeouts;
        else if (result == LINK_LOST)
            ++m_counts.linkLost;
        else if (result == UNDECODABLE)
            ++m_counts.undecodable;
        else
            ++m_counts.otherResult;
        if (reply)
            answer(a.dataId);
        if (a.overdue) {
            ++m_counts.lateOutcomes;   // its DATAID was queued again already
            return;
        }
        m_open.erase(static_cast<unsigned>(user));
        if (!reply)
            m_todo.push_back(a.dataId);
    }

    void answer(unsigned dataId)
    {
        if (!m_answered[dataId]) {
            m_answered[dataId] = 1;
            ++m_counts.answered;
        }
    }

    // An open attempt without an outcome after T3 and a margin is given up:
    // its slot is freed and its DATAID sent again.
    void expireOverdue()
    {
        const Clock::time_point now = Clock::now();
        for (auto it = m_open.begin(); it != m_open.end();) {
            Attempt& a = m_attempts[*it];
            if (now - a.sent < std::chrono::milliseconds(m_settings.t3 + 1000)) {
                ++it;
                continue;
            }
            a.overdue = true;
            ++m_counts.overdue;
            m_todo.push_back(a.dataId);
            it = m_open.erase(it);
        }
    }

    // After the run: the kind of the first fault injected after t (the one
    // that broke the link of a primary sent at t), or -1.
    int faultAfter(Clock::time_point t) const
    {
        for (const auto& fault : m_faultLog)
            if (fault.first >= t)
                return fault.second;
        return -1;
    }

    // Fault thread: once the host is selected, waits the fault interval and
    // injects the next fault, until told to stop.
    void injectFaults()
    {
        std::vector<int> kinds = {RELAY_FIN, RELAY_RST, RELAY_STALL, HOST_SEPARATE, EQUIPMENT_SEPARATE};
        if (m_settings.restartEquipment)
            kinds.push_back(EQUIPMENT_RESTART);
        std::uniform_int_distribution<int> interval(m_settings.faultMinMs, m_settings.faultMaxMs);
        std::uniform_int_distribution<size_t> pick(0, kinds.size() - 1);
        for (size_t n = 0; !stopping(0) && m_faultError.empty(); ++n) {
            if (!waitFor([this] { return socketOf(*m_host)->getStatus() == ZS2Socket::SELECTED; }, 10000))
                continue;   // stopped, or still not selected: look again
            // Traffic again, so that the fault finds primaries on their way: a
            // window's worth accepted since the session was selected (which
            // takes T3 and more while lost outcomes hold the window).
            const long accepted = m_acceptedSoFar;
            if (!waitFor([&] { return m_acceptedSoFar >= accepted + m_settings.outstanding; },
                         m_settings.t3 + 5000))
                continue;
            if (stopping(interval(m_random)))
                return;
            const int fault = kinds[m_settings.randomFaults ? pick(m_random) : n % kinds.size()];
            const int before = m_relay->connections();
            inject(fault);
            // Every fault but the stall ends the connection: the next one
            // comes through the relay again.
            if (fault != RELAY_STALL)
                waitFor([&] { return m_relay->connections() > before; }, 10000);
        }
    }

    // Fault thread: waits (in steps of 5 ms, at most ms) until condition holds
    // (a driver's status, which nothing signals); false when it did not hold
    // or the fault thread is told to stop.
    template <class Condition>
    bool waitFor(Condition condition, int ms)
    {
        for (int waited = 0; waited < ms; waited += 5) {
            if (condition())
                return true;
            if (stopping(5))
                return false;
        }
        return condition();
    }

    // Fault thread: true when told to stop, after waiting at most ms for it.
    bool stopping(int ms)
    {
        std::unique_lock<std::mutex> lock(m_faultMutex);
        return m_faultWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopFaults; });
    }

    // Fault thread: Separate.req sent to `peer` closes peer's driver for
    // good (SEMI E37: the session ends; this driver then stays closed); the
    // application opens it again, as an operator would.
    void separate(ZS2Socket& from, ZS2Socket& peer)
    {
        from.sendSeparateReq();
        waitFor([&] { return !peer.isOpened(); }, 3000);
        peer.enable();
    }

    void inject(int fault)
    {
        ++m_counts.faults[fault];
        m_faultLog.emplace_back(Clock::now(), fault);
        if (m_settings.trace)
            std::fprintf(stderr, "%ld ms: %s (connections %d, accepted %ld)\n", msSince(m_start), faultName(fault),
                         m_relay->connections(), m_acceptedSoFar.load());
        switch (fault) {
        case RELAY_FIN: m_relay->dropWithFin(); break;
        case RELAY_RST: m_relay->dropWithReset(); break;
        case RELAY_STALL:
            // A silent peer: the outstanding primaries' T3 expires, then the
            // linktest's T6 once the link is idle (which leaves the
            // connection as it is); the bytes held back flow on resume.
            m_relay->stall();
            stopping(m_settings.t3 + m_settings.linktestMs + m_settings.t6 + 200);
            m_relay->resume();
            break;
        case HOST_SEPARATE: separate(*socketOf(*m_host), m_equipment->driver()); break;
        case EQUIPMENT_SEPARATE: separate(m_equipment->driver(), *socketOf(*m_host)); break;
        case EQUIPMENT_RESTART:
            // The fault thread ends when no equipment could be made; run()
            // reports it.
            m_equipment.reset();
            try {
                m_equipment.reset(new Equipment(m_ledger, m_settings.replyDelayMs));
            } catch (const std::exception& failure) {
                m_faultError = failure.what();
                return;
            }
            m_relay->setTarget(m_equipment->port());
            break;
        }
    }

    const Settings m_settings;
    std::mt19937 m_random;
    Ledger m_ledger;
    // The equipment is replaced by the fault thread only, while run()
    // waits for that thread; the host and the relay live through the run.
    std::unique_ptr<Equipment> m_equipment;
    std::unique_ptr<Relay> m_relay;
    std::unique_ptr<ZS2Device> m_host;

    // The caller's thread alone.
    Clock::time_point m_start;
    Counts m_counts;
    std::deque<unsigned> m_todo;
    std::vector<Attempt> m_attempts;
    std::set<unsigned> m_open;
    std::vector<char> m_answered;   // per DATAID
    unsigned m_lastAttempt = 0;
    long m_withoutOutcome = 0;
    std::atomic<long> m_acceptedSoFar{0};   // for the fault thread's trace

    // The fault thread's until it is joined.
    std::vector<std::pair<Clock::time_point, int>> m_faultLog;
    std::string m_faultError;
    std::mutex m_faultMutex;
    std::condition_variable m_faultWake;
    bool m_stopFaults = false;
};

}  // namespace soak

#endif
