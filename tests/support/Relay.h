// Test support: a TCP relay on 127.0.0.1 between an HSMS host and its
// equipment, which the test commands to break the link the ways a network
// breaks it. It listens on a free port and forwards every connection it
// accepts to the target port, one connection at a time (a newer one ends the
// one before, as a passive HSMS entity takes one connection at a time).
//
// On command the relay drops the current connection with FIN (shutdown, then
// close, on both sides) or with RST (SO_LINGER 0, then close), stalls it (no
// byte is forwarded either way, both sockets stay open: a peer gone silent,
// whose TCP stack still acknowledges) and resumes it.
//
// Threads: one relay thread, started by the constructor and joined by the
// destructor; every other operation from any thread. The commands are
// queued and taken by the relay thread in order; a wake-up pipe interrupts
// its poll, whose timeout bounds every wait.
#ifndef SECS_TEST_RELAY_H
#define SECS_TEST_RELAY_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "LoopbackAddress.h"

class Relay {
public:
    enum Command { DROP_FIN, DROP_RST, STALL, RESUME, STOP };

    // Listens on 127.0.0.1 (a free port) and forwards to 127.0.0.1:target.
    // Throws when it cannot listen.
    explicit Relay(int target) : m_target(target)
    {
        if (::pipe(m_wake) != 0)
            throw std::runtime_error("relay: no pipe");
        nonBlocking(m_wake[0]);
        nonBlocking(m_wake[1]);
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = loopbackAddress(0);
        socklen_t size = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            closeAll();
            throw std::runtime_error("relay: cannot listen on 127.0.0.1");
        }
        nonBlocking(m_listener);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }

    // Ends the relay thread (closing the current connection with FIN) and
    // joins it.
    ~Relay()
    {
        command(STOP);
        m_thread.join();
        closeAll();
    }

    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    int port() const { return m_port; }

    // The connections made from here on go to 127.0.0.1:target.
    void setTarget(int target) { m_target = target; }

    void dropWithFin() { command(DROP_FIN); }
    void dropWithReset() { command(DROP_RST); }
    void stall() { command(STALL); }
    void resume() { command(RESUME); }

    // Connections accepted and forwarded to the target so far.
    int connections() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_connections;
    }

    // Waits at most ms until more than `count` connections were forwarded.
    bool waitForConnectionsAbove(int count, int ms) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_connections > count; });
    }

private:
    // One direction of the current connection: bytes read from `from` and
    // not yet written to `to`.
    struct Direction {
        int from;
        int to;
        std::vector<char> pending;
    };


    static void nonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

    void command(Command c)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_commands.push_back(c);
        }
        char byte = 1;
        ssize_t written = ::write(m_wake[1], &byte, 1);   // a full pipe already wakes the thread
        (void)written;
    }

    void closeAll()
    {
        for (int* fd : {&m_listener, &m_wake[0], &m_wake[1]})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

    // Relay thread: ends the current connection on both sides.
    void drop(bool reset)
    {
        for (int* fd : {&m_down, &m_up}) {
            if (*fd < 0)
                continue;
            if (reset) {
                linger off{1, 0};
                ::setsockopt(*fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
            } else {
                ::shutdown(*fd, SHUT_RDWR);
            }
            ::close(*fd);
            *fd = -1;
        }
        m_flow[0].pending.clear();
        m_flow[1].pending.clear();
        m_stalled = false;
        ++m_generation;
    }

    // Relay thread: connects to the target, which may not listen yet (a
    // passive HSMS entity listens again only after its last connection
    // ended). Tries for at most a second; -1 when stopped or refused.
    int connectTarget()
    {
        for (int attempt = 0; attempt < 40; ++attempt) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address = loopbackAddress(m_target);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                nonBlocking(fd);
                return fd;
            }
            if (fd >= 0)
                ::close(fd);
            pollfd wake{m_wake[0], POLLIN, 0};
            if (::poll(&wake, 1, 25) > 0 && stopRequested())
                return -1;
        }
        return -1;
    }

    bool stopRequested()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Command c : m_commands)
            if (c == STOP)
                return true;
        return false;
    }

    // Relay thread: the commands queued so far; false on STOP.
    bool takeCommands()
    {
        char bytes[64];
        while (::read(m_wake[0], bytes, sizeof bytes) > 0) {
        }
        std::deque<Command> commands;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            commands.swap(m_commands);
        }
        for (Command c : commands) {
            switch (c) {
            case DROP_FIN: drop(false); break;
            case DROP_RST: drop(true); break;
            case STALL: m_stalled = m_down >= 0; break;
            case RESUME: m_stalled = false; break;
            case STOP: return false;
            }
        }
        return true;
    }

    // Relay thread: a new connection ends the current one and is forwarded.
    void acceptConnection()
    {
        int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0)
            return;
        drop(false);
        int up = connectTarget();
        if (up < 0) {
            ::close(fd);
            return;
        }
        nonBlocking(fd);
        m_down = fd;
        m_up = up;
        m_flow[0] = Direction{m_down, m_up, {}};
        m_flow[1] = Direction{m_up, m_down, {}};
        ++m_generation;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_connections;
        }
        m_changed.notify_all();
    }

    // Relay thread: moves what one side has to the other; false when the
    // connection ended (end of file or an error on either side).
    static bool forward(Direction& d, short events)
    {
        if (events & (POLLERR | POLLNVAL))
            return false;
        if (d.pending.empty() && (events & (POLLIN | POLLHUP))) {
            char bytes[65536];
            ssize_t n = ::recv(d.from, bytes, sizeof bytes, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return false;
            if (n > 0)
                d.pending.assign(bytes, bytes + n);
        }
        if (!d.pending.empty()) {
            ssize_t n = ::send(d.to, d.pending.data(), d.pending.size(), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (n > 0)
                d.pending.erase(d.pending.begin(), d.pending.begin() + n);
        }
        return true;
    }

    void run()
    {
        for (;;) {
            // 0: wake-up pipe, 1: listener, then one entry per direction:
            // its source while nothing is pending, else its destination.
            pollfd fds[4] = {{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
            bool linked = m_down >= 0 && !m_stalled;
            const unsigned generation = m_generation;
            for (int i = 0; linked && i < 2; ++i) {
                Direction& d = m_flow[i];
                fds[2 + i] = d.pending.empty() ? pollfd{d.from, POLLIN, 0} : pollfd{d.to, POLLOUT, 0};
            }
            if (::poll(fds, 4, 100) < 0 && errno != EINTR)
                break;
            if ((fds[0].revents & POLLIN) && !takeCommands())
                break;
            if (fds[1].revents & POLLIN)
                acceptConnection();
            // The events are stale when a command or a new connection changed
            // the connection meanwhile.
            if (!linked || m_stalled || generation != m_generation)
                continue;
            short events[2] = {fds[2].revents, fds[3].revents};
            for (int i = 0; i < 2; ++i) {
                // POLLOUT on the destination with bytes pending; the source
                // is read only when nothing waits for it.
                short e = events[i];
                if (!m_flow[i].pending.empty())
                    e = (e & POLLOUT) ? POLLOUT : (e & (POLLERR | POLLHUP | POLLNVAL));
                if (e && !forward(m_flow[i], e)) {
                    drop(false);
                    break;
                }
            }
        }
        drop(false);
    }

    std::atomic<int> m_target;
    int m_port = 0;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    // The current connection, owned by the relay thread: the accepted side
    // (toward the host) and the side toward the target.
    int m_down = -1;
    int m_up = -1;
    bool m_stalled = false;
    unsigned m_generation = 0;   // counts the changes of the current connection
    Direction m_flow[2] = {{-1, -1, {}}, {-1, -1, {}}};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<Command> m_commands;
    int m_connections = 0;
    std::thread m_thread;
};

#endif
