// NullModem: a null-modem cable between two serial device paths, made of two
// pseudo-terminal pairs and one relay thread, for running SECS-I (SEMI E4)
// over "serial ports" on one machine: secs-demo, the tests and the benchmarks.
//
// Each end is a pseudo-terminal pair (PtyPair). A serial driver opens the slave
// path of an end (endA(), endB(), e.g. "/dev/pts/7") by name, as it would open
// /dev/ttyS0, and configures it. The relay thread reads what the driver of one
// end writes (it arrives on that end's master) and writes it to the other
// end's master, where the other driver reads it from its slave. On the way the
// relay can emulate the line rate (baud()), mangle bytes (filter()) and record
// them (seen()), and either end can be hung up (hangUp()).
//
// Ownership: NullModem owns both pairs, the wake-up descriptor and the relay
// thread; the destructor stops and joins the thread before it closes anything.
// After construction only the relay thread touches the masters; the other
// operations hand their requests over under a mutex and wake the relay.
// Every public operation may be called from any thread; the destructor runs on
// the owner's thread once no other thread uses the object.
#ifndef SECS_TOOLS_NULLMODEM_H
#define SECS_TOOLS_NULLMODEM_H

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace secs_tools {

// The text of errno after a failed system call, as an exception.
inline std::runtime_error systemError(const std::string& call)
{
    return std::runtime_error(call + ": " + std::strerror(errno));
}

// One pseudo-terminal pair: the master (non-blocking, for the relay or a test
// peer) and the slave path a serial driver opens by name.
//
// The pair holds one slave descriptor of its own for its whole life and never
// reads it. Without it, a master whose slave nobody has open polls as hung up
// and its reads fail with EIO, so the master side would spin or fail every
// time the driver closes the port or reopens it. The held slave is put into
// raw mode at once (termios belongs to the terminal, not to a descriptor), so
// nothing is echoed back or translated before the driver sets its own modes.
//
// Closing the master (hangUp(), or the destructor) is what a driver sees as
// the cable pulled: its slave descriptor polls POLLHUP | POLLERR, reads give
// end of file (0) and writes fail with EIO, and the slave path disappears.
//
// The pair belongs to one thread at a time: the one that made it, or the
// thread it is handed to (NullModem's relay thread).
class PtyPair {
public:
    // Makes the pair; throws std::runtime_error with the errno text on failure.
    PtyPair()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (m_master == -1)
            throw systemError("posix_openpt");
        try {
            openSlave();
        } catch (...) {
            hangUp();
            throw;
        }
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    ~PtyPair() { hangUp(); }

    // The non-blocking master descriptor, -1 once hung up.
    int master() const { return m_master; }

    // The slave path a driver opens, e.g. "/dev/pts/7".
    const std::string& path() const { return m_path; }

    // Closes the master and the held slave: the driver on the slave sees a
    // hang-up. Closing an already hung-up pair does nothing.
    void hangUp()
    {
        closeFd(m_master);
        closeFd(m_heldSlave);
    }

private:
    static void closeFd(int& fd)
    {
        if (fd != -1)
            ::close(fd);
        fd = -1;
    }

    void openSlave()
    {
        char name[128];
        if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 || ::ptsname_r(m_master, name, sizeof name) != 0)
            throw systemError("grantpt/unlockpt/ptsname");
        m_path = name;
        m_heldSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_heldSlave == -1)
            throw systemError("open " + m_path);
        termios modes;
        if (::tcgetattr(m_heldSlave, &modes) != 0)
            throw systemError("tcgetattr " + m_path);
        ::cfmakeraw(&modes);
        if (::tcsetattr(m_heldSlave, TCSANOW, &modes) != 0)
            throw systemError("tcsetattr " + m_path);
    }

    int m_master = -1;
    int m_heldSlave = -1;
    std::string m_path;
};

class NullModem {
public:
    // A direction of the cable; direction d reads from end d and delivers to
    // the other end.
    enum Direction { A_TO_B = 0, B_TO_A = 1 };

    // What the relay delivers for one byte it read: the bytes (none drops the
    // byte), held back delayMs milliseconds when positive.
    struct Delivery {
        std::vector<unsigned char> bytes;
        int delayMs = 0;
    };

    // Decides the delivery of each byte read; index counts the bytes read in
    // that direction since construction, from 0.
    using Filter = std::function<Delivery(Direction, unsigned char byte, std::size_t index)>;

    // Makes both pairs and starts the relay thread; throws std::runtime_error
    // with the errno text on failure.
    NullModem()
    {
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wake == -1)
            throw systemError("eventfd");
        try {
            m_relay = std::thread([this] { relay(); });
        } catch (...) {
            ::close(m_wake);
            throw;
        }
    }
    NullModem(const NullModem&) = delete;
    NullModem& operator=(const NullModem&) = delete;

    // Stops and joins the relay thread; the pairs close after it, so both
    // drivers see a hang-up if they still hold their ends.
    ~NullModem()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        wake();
        m_relay.join();
        ::close(m_wake);
    }

    const std::string& endA() const { return m_ends[0].path(); }
    const std::string& endB() const { return m_ends[1].path(); }

    // Emulates a line of bitsPerSecond in both directions (0: full speed, the
    // default). A byte takes ten bit times (start, eight data, stop) on the
    // line: it is delivered ten bit times after the line is free for it, that
    // is, after it was read (and any delay of its delivery ended) and after
    // the previous byte of its direction was delivered. The relay's wake-up
    // latency makes the line a little slower than that, never faster.
    void baud(int bitsPerSecond)
    {
        const std::int64_t bits = 10 * 1000000000LL;
        m_byteNs = bitsPerSecond > 0 ? (bits + bitsPerSecond - 1) / bitsPerSecond : 0;
        wake();
    }

    // Sets the fault filter (an empty function passes every byte). It runs on
    // the relay thread, from the next bytes read on; set from any thread.
    void filter(Filter f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_filter = std::move(f);
    }

    // A copy of every byte read in direction d, before the filter.
    std::vector<unsigned char> seen(Direction d) const
    {
        std::lock_guard<std::mutex> lock(m_seenMutex);
        return m_seen[d];
    }

    // Waits at most timeoutMs until at least count bytes were seen in
    // direction d: true when they were.
    bool waitSeen(Direction d, std::size_t count, int timeoutMs) const
    {
        std::unique_lock<std::mutex> lock(m_seenMutex);
        return m_seenGrew.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return m_seen[d].size() >= count; });
    }

    // Forgets what was seen; the filter's byte index keeps counting.
    void clearSeen()
    {
        std::lock_guard<std::mutex> lock(m_seenMutex);
        m_seen[A_TO_B].clear();
        m_seen[B_TO_A].clear();
    }

    // Hangs up end 0 (A) or 1 (B): its master and held slave close, and the
    // relay stops relaying to and from that end (what was queued for it is
    // dropped). Returns once the relay thread has done it; any thread.
    void hangUp(int end)
    {
        if (end != 0 && end != 1)
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_hangUpWanted[end] = true;
        wake();
        m_endChanged.wait(lock, [&] { return m_hungUp[end]; });
    }

private:
    using Clock = std::chrono::steady_clock;

    // A byte on its way and the earliest time it may leave.
    struct Pending {
        unsigned char byte;
        Clock::time_point notBefore;
    };

    // The relay thread's state of one direction.
    struct Lane {
        std::deque<Pending> queue;
        Clock::time_point lastDelivered = Clock::time_point::min();
        std::size_t readCount = 0;
        bool blocked = false;  // the receiving master refused the last write; wait for POLLOUT
    };

    void wake()
    {
        const std::uint64_t one = 1;
        while (::write(m_wake, &one, sizeof one) == -1 && errno == EINTR) {
        }
    }

    // The relay thread: waits on both masters and the wake-up descriptor until
    // the next delivery is due, reads, delivers, and serves the requests.
    void relay()
    {
        while (serveRequests()) {
            pollfd fds[3] = {{m_wake, POLLIN, 0}, pollEnd(0), pollEnd(1)};
            timespec timeout;
            ::ppoll(fds, 3, nextTimeout(timeout), nullptr);
            drainWake(fds[0].revents);
            for (int end = 0; end < 2; ++end)
                if (fds[1 + end].revents & (POLLIN | POLLHUP | POLLERR))
                    readFrom(end);
            for (int d = 0; d < 2; ++d)
                deliver(d);
        }
    }

    // Carries out the hang-ups asked for: false once the relay is to stop.
    bool serveRequests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int end = 0; end < 2; ++end)
            if (m_hangUpWanted[end] && !m_hungUp[end])
                endLineLocked(end);
        return !m_stop;
    }

    // Closes an end for good; called with m_mutex held.
    void endLineLocked(int end)
    {
        m_ends[end].hangUp();
        m_hungUp[end] = true;
        m_endChanged.notify_all();
    }

    void endLine(int end)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        endLineLocked(end);
    }

    // An end's master always polls for input, and for output while the lane
    // delivering to it waits for room. A closed end has -1, which poll skips.
    pollfd pollEnd(int end) const
    {
        const short out = m_lanes[1 - end].blocked ? POLLOUT : 0;
        return pollfd{m_ends[end].master(), static_cast<short>(POLLIN | out), 0};
    }

    void drainWake(short revents)
    {
        std::uint64_t count;
        if (revents & POLLIN)
            while (::read(m_wake, &count, sizeof count) == -1 && errno == EINTR) {
            }
    }

    // When the head byte of a lane may be written to the receiving master.
    Clock::time_point due(const Lane& lane) const
    {
        const Clock::time_point free = std::max(lane.queue.front().notBefore, lane.lastDelivered);
        return free + std::chrono::nanoseconds(m_byteNs.load());
    }

    // The wait until the earliest due delivery, or null (wait for input or a
    // wake-up only) when nothing is due on a lane that may write.
    const timespec* nextTimeout(timespec& timeout) const
    {
        Clock::time_point earliest = Clock::time_point::max();
        for (const Lane& lane : m_lanes)
            if (!lane.queue.empty() && !lane.blocked)
                earliest = std::min(earliest, due(lane));
        if (earliest == Clock::time_point::max())
            return nullptr;
        const auto ns = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                      earliest - Clock::now()).count());
        timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
        timeout.tv_nsec = static_cast<long>(ns % 1000000000);
        return &timeout;
    }

    // Reads what the driver of an end wrote, records it and queues its
    // deliveries. A master that fails (it cannot while its slave is held)
    // is closed so that the relay does not spin on it.
    void readFrom(int end)
    {
        unsigned char buffer[4096];
        const ssize_t n = ::read(m_ends[end].master(), buffer, sizeof buffer);
        if (n > 0) {
            record(end, buffer, static_cast<std::size_t>(n));
            enqueue(end, buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            endLine(end);
        }
    }

    void record(int d, const unsigned char* bytes, std::size_t n)
    {
        {
            std::lock_guard<std::mutex> lock(m_seenMutex);
            m_seen[d].insert(m_seen[d].end(), bytes, bytes + n);
        }
        m_seenGrew.notify_all();
    }

    Filter currentFilter()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_filter;
    }

    // Queues the deliveries of bytes just read in direction d, in line order.
    void enqueue(int d, const unsigned char* bytes, std::size_t n)
    {
        const Filter filter = currentFilter();
        const Clock::time_point now = Clock::now();
        Lane& lane = m_lanes[d];
        for (std::size_t i = 0; i < n; ++i, ++lane.readCount) {
            if (!filter) {
                lane.queue.push_back({bytes[i], now});
                continue;
            }
            const Delivery out = filter(static_cast<Direction>(d), bytes[i], lane.readCount);
            const Clock::time_point notBefore = now + std::chrono::milliseconds(std::max(0, out.delayMs));
            for (unsigned char b : out.bytes)
                lane.queue.push_back({b, notBefore});
        }
    }

    // Writes the due bytes of direction d to the receiving master: one at a
    // time when paced, else every byte due in one write. A write the master
    // cannot take waits for POLLOUT; nothing is lost or reordered. What is
    // queued for an end that was hung up is dropped.
    void deliver(int d)
    {
        Lane& lane = m_lanes[d];
        const int to = m_ends[1 - d].master();
        lane.blocked = false;
        if (to == -1)
            lane.queue.clear();
        while (!lane.queue.empty()) {
            const Clock::time_point now = Clock::now();
            const Clock::time_point at = due(lane);
            if (at > now)
                return;
            unsigned char buffer[4096];
            const std::size_t n = takeDue(lane, now, buffer, sizeof buffer);
            const ssize_t written = ::write(to, buffer, n);
            if (written < 0) {
                if (errno == EAGAIN)
                    lane.blocked = true;
                else if (errno != EINTR)
                    endLine(1 - d);
                return;
            }
            lane.queue.erase(lane.queue.begin(), lane.queue.begin() + written);
            // The line was busy until the byte's due time, however late the
            // relay wrote it: the next byte follows one byte time after that,
            // so that wake-up delays do not add up to a slower line.
            lane.lastDelivered = at;
        }
    }

    // Copies the due bytes at the head of a lane (one when paced).
    std::size_t takeDue(const Lane& lane, Clock::time_point now, unsigned char* buffer, std::size_t size) const
    {
        const std::size_t limit = m_byteNs.load() > 0 ? 1 : std::min(size, lane.queue.size());
        std::size_t n = 0;
        while (n < limit && lane.queue[n].notBefore <= now) {
            buffer[n] = lane.queue[n].byte;
            ++n;
        }
        return n;
    }

    PtyPair m_ends[2];
    int m_wake = -1;
    std::atomic<std::int64_t> m_byteNs{0};

    // Guards the filter and the requests to the relay thread.
    std::mutex m_mutex;
    std::condition_variable m_endChanged;
    Filter m_filter;
    bool m_stop = false;
    bool m_hangUpWanted[2] = {false, false};
    bool m_hungUp[2] = {false, false};

    mutable std::mutex m_seenMutex;
    mutable std::condition_variable m_seenGrew;
    std::vector<unsigned char> m_seen[2];

    // The relay thread's own.
    Lane m_lanes[2];
    std::thread m_relay;
};

}  // namespace secs_tools

#endif
