// Test support: an HSMS peer on a plain POSIX socket that the test drives
// byte by byte, so that it can misbehave on purpose: frames split anywhere,
// wrong lengths, stalls, a close in the middle of a frame. It listens on
// 127.0.0.1 (a port of its own choosing, or one it keeps bound without
// listening, so that connections are refused until listen()) or connects to
// a port. Every read has a time limit; the peer has no thread of its own.
#ifndef SECS_TEST_RAWHSMSPEER_H
#define SECS_TEST_RAWHSMSPEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

#include "LoopbackAddress.h"

typedef std::vector<unsigned char> Frame;

// The length prefix of an HSMS frame: the byte count that follows it, most
// significant byte first.
inline Frame lengthPrefix(unsigned int length)
{
    return Frame{static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
                 static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
}

// A message (header and body) as one frame on the TCP stream.
inline Frame framed(const Frame& message)
{
    Frame frame = lengthPrefix(static_cast<unsigned int>(message.size()));
    frame.insert(frame.end(), message.begin(), message.end());
    return frame;
}

class RawHsmsPeer {
public:
    RawHsmsPeer() = default;
    RawHsmsPeer(const RawHsmsPeer&) = delete;
    RawHsmsPeer& operator=(const RawHsmsPeer&) = delete;
    ~RawHsmsPeer()
    {
        close();
        closeFd(m_listener);
    }

    // Binds 127.0.0.1:port (0: a free port) without listening: connections
    // to it are refused until listen(). The bound port, 0 on failure.
    int bind(int port = 0)
    {
        closeFd(m_listener);
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = loopbackAddress(port);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return 0;
        socklen_t size = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        return m_port;
    }

    // Listens (on a free port when not bound yet) with the given backlog:
    // the port, 0 on failure.
    int listen(int backlog = 5)
    {
        if (m_listener == -1 && bind() == 0)
            return 0;
        return ::listen(m_listener, backlog) == 0 ? m_port : 0;
    }

    // Takes the next connection, waiting at most ms: true when connected.
    bool accept(int ms)
    {
        if (!readable(m_listener, ms))
            return false;
        close();
        m_fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        noDelay();
        return m_fd != -1;
    }

    // Connects to 127.0.0.1:port, trying again until ms have passed (a
    // passive device listens again only after its reconnect pause): true
    // when connected.
    bool connect(int port, int ms = 0)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            close();
            m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address = loopbackAddress(port);
            if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                noDelay();
                return true;
            }
            close();
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Writes the bytes as they are.
    bool send(const Frame& bytes) { return send(bytes.data(), bytes.size()); }

    // A message with its length prefix.
    bool sendFrame(const Frame& message) { return send(framed(message)); }

    // Writes the bytes in pieces of `piece` bytes, pausing gapMs after each
    // so that the device reads them as separate pieces.
    bool sendInPieces(const Frame& bytes, size_t piece, int gapMs)
    {
        for (size_t at = 0; at < bytes.size(); at += piece) {
            const size_t n = bytes.size() - at < piece ? bytes.size() - at : piece;
            if (!send(bytes.data() + at, n))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        }
        return true;
    }

    // Reads one frame within ms and gives its message (header and body):
    // false on time-out, end of stream, or a length above maxLength.
    bool readFrame(Frame& message, int ms = 2000, unsigned int maxLength = 1u << 20)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        Frame prefix(4);
        if (!readExactly(prefix.data(), prefix.size(), deadline))
            return false;
        const unsigned int length = (unsigned(prefix[0]) << 24) | (unsigned(prefix[1]) << 16) |
                                    (unsigned(prefix[2]) << 8) | prefix[3];
        if (length > maxLength)
            return false;
        message.assign(length, 0);
        return readExactly(message.data(), length, deadline);
    }

    // True when the device ends the connection within ms; what it sends
    // before that is dropped.
    bool closedByDevice(int ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        unsigned char scratch[256];
        while (m_fd != -1 && readable(m_fd, remaining(deadline))) {
            ssize_t n = ::recv(m_fd, scratch, sizeof scratch, 0);
            if (n <= 0)
                return true;
        }
        return false;
    }

    void close() { closeFd(m_fd); }
    // Ends the connection with a reset (RST) instead of a FIN.
    void reset()
    {
        const linger abort = {1, 0};
        if (m_fd != -1)
            ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        closeFd(m_fd);
    }
    int port() const { return m_port; }
    bool connected() const { return m_fd != -1; }

private:

    static void closeFd(int& fd)
    {
        if (fd != -1)
            ::close(fd);
        fd = -1;
    }

    static int remaining(std::chrono::steady_clock::time_point deadline)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }

    static bool readable(int fd, int ms)
    {
        pollfd p = {fd, POLLIN, 0};
        return fd != -1 && ::poll(&p, 1, ms) == 1;
    }

    void noDelay()
    {
        const int on = 1;
        if (m_fd != -1)
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }

    bool send(const unsigned char* data, size_t size)
    {
        while (size > 0) {
            ssize_t n = ::send(m_fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    bool readExactly(unsigned char* to, size_t size, std::chrono::steady_clock::time_point deadline)
    {
        while (size > 0) {
            if (!readable(m_fd, remaining(deadline)))
                return false;
            ssize_t n = ::recv(m_fd, to, size, 0);
            if (n <= 0)
                return false;
            to += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    int m_listener = -1;
    int m_fd = -1;
    int m_port = 0;
};

#endif
