#include "ZS2Socket.h"

#include <ace/Log_Msg.h>
#include <ace/Thread_Manager.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "DeviceParameter.h"
#include "ZS2BlockHeader.h"
#include "ZS2Device.h"
#include "ZS2ErrorMessage.h"
#include "ZS2Receiver.h"
#include "ZS2Sender.h"
#include "ZS2SessionTimer.h"
#include "ZS2Stream.h"
#include "ZS2TransactionInfo.h"
#include "ZS2TransactionManager.h"
#include "detail/DeviceLayer.h"
#include "detail/BigEndian.h"
#include "detail/LogAddress.h"
#include "detail/Milliseconds.h"
#include "detail/RuntimeThread.h"
#include "detail/Trace.h"
#include "detail/Transactions.h"
#include "zellib.h"

namespace {

// SEMI E37 control message types (SType).
enum {
    DATA_MESSAGE = 0,
    SELECT_REQ = 1,
    SELECT_RSP = 2,
    DESELECT_REQ = 3,
    DESELECT_RSP = 4,
    LINKTEST_REQ = 5,
    LINKTEST_RSP = 6,
    REJECT_REQ = 7,
    SEPARATE_REQ = 9
};

// SEMI E37 Reject.req reason codes.
enum { STYPE_NOT_SUPPORTED = 1, PTYPE_NOT_SUPPORTED = 2, ENTITY_NOT_SELECTED = 4 };

// Session id of control messages that concern the whole connection; it goes out as FF FF.
const int kAllSessions = 0xFFFF;

// The 10-byte header of a control message: session id, bytes 2 and 3 (the
// status or reason of a response), PType 0, the SType, the system bytes.
ZS2BlockHeader controlHeader(int session, int byte2, int byte3, int sType, unsigned int systemBytes)
{
    ZS2BlockHeader header;
    unsigned char* h = header.bytes();
    secs_detail::putBigEndian<std::uint16_t>(static_cast<std::uint16_t>(session), h);
    h[2] = static_cast<unsigned char>(byte2);
    h[3] = static_cast<unsigned char>(byte3);
    h[5] = static_cast<unsigned char>(sType);
    header.setSystemBytes(systemBytes);
    return header;
}

bool setBlocking(int fd, bool on)
{
    int flags = ::fcntl(fd, F_GETFL);
    return flags != -1 && ::fcntl(fd, F_SETFL, on ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) != -1;
}

// The outcome of a non-blocking connect that has completed: 0 when it
// connected, otherwise the errno of its failure.
int pendingError(int fd)
{
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 ? error : errno;
}

// The system's text for an errno, without strerror's shared buffer.
std::string errorText(int error)
{
    char text[128];
    return ::strerror_r(error, text, sizeof text);
}

}  // namespace

ZS2Socket::ZS2Socket()
    : m_mode(0), m_status(NOT_CONNECTED), m_stop(0), m_abortConnect(0), m_connectError(0), m_closeAfterSeparate(false), m_sessionTimerId(-1),
      m_sessionTimer(nullptr), m_boundPort(0), m_portHold(-1), m_wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      m_maxMessage(DEFAULT_MAX_MESSAGE), m_readStart(0), m_readEnd(0)
{
    Z_TRACE_CTOR("ZS2Socket::ZS2Socket");
    m_writesInCaller = true;
    char* buffer = new (std::nothrow) char[RECEIVE_BUFFER];
    recvbuf(buffer, buffer ? RECEIVE_BUFFER : 0);
}

ZS2Socket::~ZS2Socket()
{
    Z_TRACE_CTOR("ZS2Socket::~ZS2Socket");
    if (m_open)
        close();
    // The thread must have ended before the buffer and the wake-up descriptor go, since it reads
    // into the one and polls the other.
    m_thread.join();
    delete[] recvbuf();
    if (m_wakeFd != -1)
        ::close(m_wakeFd);
}

// The reading thread rewrites sock_addr when it binds (under m_handleLock),
// and any thread may report it.
std::string ZS2Socket::addressText() const
{
    char text[64];
    std::lock_guard<std::mutex> lock(m_handleLock);
    if (sock_addr.addr_to_string(text, sizeof text) == -1)
        text[0] = '\0';
    return text;
}

void ZS2Socket::dump() const
{
    Z_TRACE("ZS2Socket::dump");
    ACE_DEBUG((LM_DEBUG, "\n====\n(%P|%t|%x)\n", secs_detail::logAddress(this)));
    ACE_DEBUG((LM_DEBUG, "\nsock_addr = %s", addressText().c_str()));
    ZS2Driver::dump();
    ACE_DEBUG((LM_DEBUG, "====\n"));
}

int ZS2Socket::initialize(DeviceParameter* parameter, ZS2Device* device)
{
    Z_TRACE("ZS2Socket::initialize");
    int result = ZS2Driver::initialize(parameter, device);
    if (result < 0)
        return result;
    // The caller must pass a SocketParameter here: the cast is not checked at run time.
    const SocketParameter* p = static_cast<const SocketParameter*>(parameter);
    // Mode 1 listens on every local address and ignores ipAddress; in mode 0 the address and port
    // are those of the peer to connect to.
    m_mode = p->mode;
    const u_short port = static_cast<u_short>(p->port & 0xFFFF);
    // A failure to resolve shows in every later connection attempt.
    if (m_mode == 1)
        sock_addr.set(port, static_cast<ACE_UINT32>(INADDR_ANY));
    else
        sock_addr.set(port, p->ipAddress);
    T5(p->t5);
    T6(p->t6);
    T7(p->t7);
    T8(p->t8);
    return 0;
}

void ZS2Socket::T5(long ms) { m_t5 = secs_detail::fromMilliseconds(ms); }
void ZS2Socket::T6(long ms) { m_t6 = secs_detail::fromMilliseconds(ms); }
void ZS2Socket::T7(long ms) { m_t7 = secs_detail::fromMilliseconds(ms); }
void ZS2Socket::T8(long ms) { m_t8 = secs_detail::fromMilliseconds(ms); }
long ZS2Socket::T5() const { return secs_detail::toMilliseconds(m_t5); }
long ZS2Socket::T6() const { return secs_detail::toMilliseconds(m_t6); }
long ZS2Socket::T7() const { return secs_detail::toMilliseconds(m_t7); }
long ZS2Socket::T8() const { return secs_detail::toMilliseconds(m_t8); }

int ZS2Socket::open()
{
    Z_TRACE("ZS2Socket::open");
    if (m_open) {
        _ft.error("socket is opened %s\n", addressText().c_str());
        return -1;
    }
    m_thread.join();
    m_open = true;
    setDisabled(false);
    m_abortConnect = 0;
    m_connectError = 0;
    m_stop = 0;
    clearWake();
    if (m_thread.start(readingThread, this) != 0) {
        m_open = false;
        _ft.error("theread create for SocketReadThreadProc failed\n");
        return -1;
    }
    return 0;
}

int ZS2Socket::enable()
{
    Z_TRACE("ZS2Socket::enable");
    if (m_open) {
        _ft.debug("socket is opened %s\n", addressText().c_str());
        return 0;
    }
    m_thread.join();
    setStatus(NOT_CONNECTED);
    m_stop = 0;
    setDisabled(false);
    m_abortConnect = 0;
    m_connectError = 0;
    clearWake();
    m_open = true;
    if (m_thread.start(readingThread, this) != 0) {
        _ft.error("theread create for SocketReadThreadProc failed\n");
        m_open = false;
        return -1;
    }
    return 0;
}

int ZS2Socket::close()
{
    Z_TRACE("ZS2Socket::close");
    if (!m_open) {
        // After a Separate.req the reading thread has closed the driver and
        // ends on its own: joining it is all that is left, and no error.
        if (!m_thread.join())
            _ft.error("socket is not opened %s\n", addressText().c_str());
        return 0;
    }
    // The stop flag comes before the shutdown. acceptConnection() and adopt() test it under
    // m_handleLock, which shutdownLink() also takes, so a handle being set up is either refused
    // there or found and shut down here.
    m_stop = 1;
    m_abortConnect = 1;
    cancelSessionTimer();
    shutdownLink(true);
    wake();
    setStatus(NOT_CONNECTED);
    m_open = false;
    m_thread.join();
    // A connection the reading thread made just before it saw the stop has
    // set CONNECTED again; once the thread has ended nothing else writes it.
    setStatus(NOT_CONNECTED);
    return 0;
}

int ZS2Socket::disable()
{
    Z_TRACE("ZS2Socket::disable");
    if (!m_open) {
        _ft.error("socket is not opened %s\n", addressText().c_str());
        return 0;
    }
    m_stop = 1;
    shutdownLink(true);
    m_abortConnect = 1;
    wake();
    // Unlike close(), this also marks the driver disabled, which makes the loop condition in
    // readLoop() fail; enable() and open() take the mark away again.
    setDisabled(true);
    m_open = false;
    m_thread.join();
    return 0;
}

int ZS2Socket::close_endpoint()
{
    Z_TRACE("ZS2Socket::close_endpoint");
    // Ends only the present connection. m_stop stays 0, so once the reading thread has seen the
    // end of the link, readLoop() sets up a new one a second later.
    if (m_open && m_stop == 0) {
        cancelSessionTimer();
        shutdownLink(true);
        setStatus(NOT_CONNECTED);
    } else {
        _ft.error("socket is not opened %s\n", addressText().c_str());
    }
    return 0;
}

int ZS2Socket::disconnect_endpoint()
{
    Z_TRACE("ZS2Socket::disconnect_endpoint");
    if (m_status == NOT_CONNECTED)
        return 0;
    if (m_open && m_stop == 0) {
        // Closes the sending direction only: the peer sees the end of input, while frames it still
        // sends are read until it closes its side.
        std::lock_guard<std::mutex> lock(m_handleLock);
        if (m_stream.get_handle() != ACE_INVALID_HANDLE && m_stream.close_writer() == -1)
            _ft.aceError("%p\n", "close_writer");
    } else {
        _ft.debug("socket is not opened %s\n", addressText().c_str());
    }
    return 0;
}

// The connection ends once the Separate.req is out, after the messages
// queued before it (see send()).
int ZS2Socket::finish()
{
    Z_TRACE("ZS2Socket::finish");
    m_closeAfterSeparate = true;
    if (!queueSeparateReq()) {
        m_closeAfterSeparate = false;
        close_endpoint();
    }
    return 0;
}

// The change and its report are one step, so that a layer over the device
// learns the states in the order they were taken, whichever threads change
// them (the reading thread selects, an application thread closes). The lock
// is recursive: the report may close the driver itself.
void ZS2Socket::setStatus(int status)
{
    std::lock_guard<std::recursive_mutex> guard(m_statusLock);
    if (m_status.exchange(status) != status) {
        secs_detail::traceLink(m_device, status);
        secs_detail::linkChanged(m_device, status);
    }
}

bool ZS2Socket::canSend() const
{
    return isEnable() && m_status == SELECTED;
}

int ZS2Socket::recv(char* buffer, int size)
{
    return ZS2Driver::recv(buffer, size);
}

int ZS2Socket::localPort(int waitMs) const
{
    std::unique_lock<std::mutex> lock(m_handleLock);
    // Returns 0 when no listener is bound within the wait. That includes the time a connection
    // lasts, because stopListening() clears the port, and the connecting side, which never sets
    // it.
    m_bound.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_boundPort != 0; });
    return m_boundPort;
}

// Threads.

namespace {

// The reading thread of an ordinarily scheduled process becomes a batch
// thread: a frame that arrives while an application thread runs on the same
// processor no longer preempts it, and the reading thread runs when that
// thread waits, taking whatever frames have come meanwhile in one go. With
// many messages in flight this saves most context switches of a round trip;
// a thread that is alone on its processor, or an idle one, still runs at
// once. A real-time policy the application gave its threads is kept. A
// refusal leaves the thread as it was.
void yieldToTheApplication()
{
    if (sched_getscheduler(0) != SCHED_OTHER)
        return;
    const sched_param ordinary = {};
    sched_setscheduler(0, SCHED_BATCH, &ordinary);
}

}  // namespace

void ZS2Socket::readingThread(void* driver)
{
    const secs_detail::RuntimeThread mark;
    yieldToTheApplication();
    static_cast<ZS2Socket*>(driver)->readLoop();
}

// Connection after connection until a stop (close, disable, an aborted
// connect) ends the thread.
void ZS2Socket::readLoop()
{
    while (m_stop == 0 && isEnable()) {
        if (recv_thread(nullptr) < 0)
            break;
        if (!pause(reconnectPause()) || m_stop != 0)
            break;
    }
    {
        std::lock_guard<std::mutex> lock(m_handleLock);
        releasePort();
    }
    m_stop = 0;
    ACE_DEBUG((LM_DEBUG, "(%P|%t) terminate hsms receive thread. \n"));
}

// Waking: shut down what a blocked call waits on, and the wake-up
// descriptor for a pending connect, accept or pause.

void ZS2Socket::wake()
{
    // The descriptor stays readable until clearWake() reads it. One signal therefore ends the
    // current wait and also every later one, such as the T5 pause after an interrupted connect.
    const eventfd_t one = 1;
    if (m_wakeFd != -1)
        ::eventfd_write(m_wakeFd, one);
}

void ZS2Socket::clearWake()
{
    // Reading resets the counter to zero whatever the number of signals; as the descriptor is
    // non-blocking, the read returns at once when there was none.
    eventfd_t value;
    if (m_wakeFd != -1)
        ::eventfd_read(m_wakeFd, &value);
}

void ZS2Socket::shutdownLink(bool andAcceptor)
{
    // Takes m_handleLock but not m_writeLock: a sender blocked in sendmsg() holds the latter, and
    // this shutdown is what gets it moving again.
    std::lock_guard<std::mutex> lock(m_handleLock);
    if (m_stream.get_handle() != ACE_INVALID_HANDLE)
        ::shutdown(m_stream.get_handle(), SHUT_RDWR);
    if (andAcceptor && m_acceptor.get_handle() != ACE_INVALID_HANDLE)
        ::shutdown(m_acceptor.get_handle(), SHUT_RDWR);
}

// Reading thread only: the descriptors are closed where they are used, so
// that no other thread ever touches a descriptor number the system may
// already have given to someone else.
void ZS2Socket::closeHandles()
{
    std::lock_guard<std::mutex> writing(m_writeLock);
    std::lock_guard<std::mutex> lock(m_handleLock);
    m_stream.close();
    m_acceptor.close();
    m_boundPort = 0;
}

int ZS2Socket::waitFor(int fd, short events, int ms)
{
    // poll() skips negative descriptors, so a missing wake-up descriptor does no harm to the wait
    // itself. The result is 1 when fd has an event, 0 on time-out and -1 on a wake-up or error; an
    // ms of -1 waits without limit.
    pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {fd, events, 0}};
    for (;;) {
        int ready = ::poll(fds, fd == -1 ? 1 : 2, ms);
        if (ready == -1 && errno == EINTR)
            continue;
        if (ready <= 0)
            return ready;
        // The wake-up wins when both descriptors are ready, so that a stop is not held up by a
        // peer that keeps sending.
        if (fds[0].revents)
            return -1;
        return 1;
    }
}

bool ZS2Socket::pause(const ACE_Time_Value& interval)
{
    return waitFor(-1, 0, static_cast<int>(secs_detail::toMilliseconds(interval))) == 0;
}

// Connection set-up.

int ZS2Socket::adopt(ACE_HANDLE handle)
{
    std::lock_guard<std::mutex> writing(m_writeLock);
    std::lock_guard<std::mutex> lock(m_handleLock);
    if (m_stop != 0) {
        ::close(handle);
        return -1;
    }
    const int on = 1;
    ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    m_closeAfterSeparate = false;
    m_stream.set_handle(handle);
    return 0;
}

// A lost connection is made again after one second. The active side also
// keeps T5, the connect separation of SEMI E37, between two attempts, so that
// a peer that ends or refuses a session at once is not asked again at once.
ACE_Time_Value ZS2Socket::reconnectPause() const
{
    typedef std::chrono::milliseconds Ms;
    long ms = 1000;
    if (m_mode == 0) {
        const Ms since = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - m_lastAttempt);
        ms = std::max(ms, T5() - static_cast<long>(since.count()));
    }
    return secs_detail::fromMilliseconds(ms);
}

// The passive side must stay reachable: a failure to listen (the port taken
// by another socket meanwhile) or to accept is logged and tried again after
// T5, for as long as the driver runs. -1 only when the driver is stopped.
int ZS2Socket::acceptConnection()
{
    for (;;) {
        if (listen() == 0 && acceptOne() == 0)
            return 0;
        stopListening();
        if (!pause(m_t5) || m_stop != 0)
            return -1;
    }
}

int ZS2Socket::listen()
{
    Z_TRACE("ZS2Socket::recv_thread");
    {
        std::lock_guard<std::mutex> lock(m_handleLock);
        if (m_stop != 0)
            return -1;
        // Address reuse lets the listener bind again over connections in
        // TIME_WAIT, right after one closes.
        if (m_acceptor.open(sock_addr, 1, PF_INET, 5) == -1) {
            _ft.aceError("%p\n", "open");
            return -1;
        }
        if (m_acceptor.get_local_addr(sock_addr) == -1) {
            _ft.aceError("%p\n", "get_local_addr");
            return -1;
        }
        m_boundPort = sock_addr.get_port_number();
        releasePort();
    }
    m_bound.notify_all();
    return 0;
}

int ZS2Socket::acceptOne()
{
    Z_TRACE("ZS2Socket::recv_thread");
    if (waitFor(m_acceptor.get_handle(), POLLIN, -1) < 0)
        return -1;
    ACE_SOCK_Stream accepted;
    if (m_acceptor.accept(accepted) == -1) {
        if (m_stop == 0)
            _ft.aceError("%p\n", "accept");
        return -1;
    }
    stopListening();
    if (adopt(accepted.get_handle()) != 0)
        return -1;
    _ft.debug("Connected passive at port %d\n", sock_addr.get_port_number());
    return 0;
}

// A single-session entity takes one connection at a time: while it lasts,
// further connection requests are refused at once instead of waiting in the
// backlog to be reset when the session ends.
//
// The closed listener's port is held meanwhile by a socket bound to it that
// does not listen, so connection requests are still refused, and the system
// gives the port to no other socket (an outgoing connection of this host
// takes any free port of the ephemeral range as its own, a listener asked for
// port 0 any free one): the next listener binds it again beside the holder.
void ZS2Socket::stopListening()
{
    std::lock_guard<std::mutex> lock(m_handleLock);
    m_acceptor.close();
    m_boundPort = 0;
    holdPort();
}

// Caller holds m_handleLock. Without a holder the port may only be lost to
// another socket, which the next listen then reports and retries.
void ZS2Socket::holdPort()
{
    if (m_portHold != -1 || sock_addr.get_port_number() == 0)
        return;
    m_portHold = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (m_portHold == -1)
        return;
    if (::setsockopt(m_portHold, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(m_portHold, static_cast<const sockaddr*>(sock_addr.get_addr()), sock_addr.get_addr_size()) != 0)
        releasePort();
}

// Caller holds m_handleLock.
void ZS2Socket::releasePort()
{
    if (m_portHold != -1)
        ::close(m_portHold);
    m_portHold = -1;
}

// Each failed attempt is logged with the reason the system gave for it (the
// socket's pending error once a non-blocking connect has completed, not the
// EINPROGRESS of the connect call) and kept for connectError().
int ZS2Socket::connectToPeer()
{
    Z_TRACE("ZS2Socket::recv_thread");
    for (;;) {
        m_lastAttempt = std::chrono::steady_clock::now();
        int failure = 0;
        bool connected = false;
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd == -1 || !setBlocking(fd, false)) {
            failure = errno;
        } else if (::connect(fd, static_cast<const sockaddr*>(sock_addr.get_addr()),
                             static_cast<socklen_t>(sock_addr.get_size())) == 0) {
            connected = true;
        } else if (errno != EINPROGRESS) {
            failure = errno;
        } else if (waitFor(fd, POLLOUT, -1) == 1) {
            failure = pendingError(fd);
            connected = failure == 0;
        }
        // Otherwise woken while the connect was pending: no failure of the
        // peer's, and the pause below ends the attempts.
        if (connected && !setBlocking(fd, true)) {
            failure = errno;
            connected = false;
        }
        if (connected) {
            m_connectError = 0;
            if (adopt(fd) != 0)
                return -1;
            _ft.debug("connected active at port %d.\n", sock_addr.get_port_number());
            return 0;
        }
        if (failure != 0) {
            m_connectError = failure;
            _ft.debug("connect to %s: %s\n", addressText().c_str(), errorText(failure).c_str());
        }
        if (fd != -1)
            ::close(fd);
        if (!pause(m_t5) || m_abortConnect != 0) {
            const int last = m_connectError;
            _ft.debug("(connect: %s) terminate hsms receive thread.\n",
                      last != 0 ? errorText(last).c_str() : "stopped");
            return -1;
        }
    }
}

int ZS2Socket::connectError() const
{
    return m_connectError;
}

int ZS2Socket::recv_thread(void*)
{
    Z_TRACE("ZS2Socket::recv_thread");
    if (!recvbuf()) {
        _ft.error("No buffer for read !\n");
        return -1;
    }
    if (!m_open) {
        _ft.error("socket not opened !\n");
        return -1;
    }
    if ((m_mode != 0 ? acceptConnection() : connectToPeer()) != 0) {
        closeHandles();
        return -1;
    }
    setStatus(CONNECTED);
    // The timer is running and the Select.req queued before frameLoop() reads anything, so a quick
    // Select.rsp finds the timer in place and can cancel it.
    startSessionTimer();
    if (m_mode == 0)
        sendSelectReq();
    frameLoop();
    // The not-selected timer belongs to this connection, however it ended:
    // disable() and a close() that races with the set-up leave it pending.
    cancelSessionTimer();
    // The handles go before the device is told, so that a send made from then on fails on the
    // invalid handle instead of writing to a dead link.
    closeHandles();
    m_device->disconnected();
    return 0;
}

// Frames.

void ZS2Socket::frameLoop()
{
    Z_TRACE("ZS2Socket::recv_thread");
    m_readStart = m_readEnd = 0;
    for (;;) {
        unsigned int length = 0;
        if (readPrefix(length) != 0)
            break;
        const int size = static_cast<int>(length);
        if (length > static_cast<unsigned int>(m_maxMessage) || !ensureBuffer(size)) {
            _ft.error("receive data overflow (%d)\n", size);
            if (refuseFrame(length) != 0)
                break;
            continue;
        }
        if (!fill(size)) {
            if (m_stop == 0)
                _ft.error("not equal received data size (%d:%d)\n", buffered(), size);
            break;
        }
        unsigned char* frame = reinterpret_cast<unsigned char*>(recvbuf()) + m_readStart;
        m_readStart += size;
        if (m_hexDump)
            ACE_HEX_DUMP((LM_DEBUG, reinterpret_cast<char*>(frame), static_cast<size_t>(size)));
        secs_detail::traceFrame(m_device, false, reinterpret_cast<char*>(frame), size);
        protocol(frame, size);
    }
    if (m_stop == 0 && m_status != NOT_CONNECTED)
        close_endpoint();
}

// The length prefix: waits without limit for its first byte, then at most T8
// for the rest, so that a prefix arriving in pieces keeps the frame
// boundaries. 0, or -1 when the connection ends.
int ZS2Socket::readPrefix(unsigned int& length)
{
    Z_TRACE("ZS2Socket::recv_thread");
    if (buffered() == 0) {
        m_readStart = m_readEnd = 0;
        const ssize_t first = ::recv(m_stream.get_handle(), recvbuf(), static_cast<size_t>(recvbufSize()), 0);
        if (first == -1) {
            if (m_stop == 0 && m_status != NOT_CONNECTED)
                _ft.aceError("%p\n", "recv");
            return -1;
        }
        if (first == 0) {
            if (m_stop == 0 && m_status != NOT_CONNECTED)
                _ft.aceDebug("(%P|%t) reached end of input, connection closed by endpoint\n");
            return -1;
        }
        m_readEnd = static_cast<int>(first);
    }
    const int prefixSize = 4;
    if (!fill(prefixSize)) {
        _ft.error("not received message size (%d)\n", buffered());
        return -1;
    }
    length = secs_detail::getBigEndian<std::uint32_t>(reinterpret_cast<unsigned char*>(recvbuf()) + m_readStart);
    m_readStart += prefixSize;
    return 0;
}

// Makes at least need bytes (no more than the buffer holds) ready at
// m_readStart. The reading thread takes whatever the socket has in one call,
// so that frames arriving back to back cost one read between them; each
// piece still missing is waited for at most T8. False on time-out, error or
// end of stream.
bool ZS2Socket::fill(int need)
{
    if (buffered() >= need)
        return true;
    if (m_readStart + need > recvbufSize()) {
        std::memmove(recvbuf(), recvbuf() + m_readStart, static_cast<size_t>(buffered()));
        m_readEnd -= m_readStart;
        m_readStart = 0;
    }
    const int fd = m_stream.get_handle();
    while (buffered() < need) {
        const ssize_t n =
            ::recv(fd, recvbuf() + m_readEnd, static_cast<size_t>(recvbufSize() - m_readEnd), MSG_DONTWAIT);
        if (n > 0) {
            m_readEnd += static_cast<int>(n);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return false;
        if (errno != EINTR && waitFor(fd, POLLIN, static_cast<int>(secs_detail::toMilliseconds(m_t8))) != 1)
            return false;
    }
    return true;
}

// A frame too long to take. Its header is read first, so that the equipment
// can tell the host at once with SEMI E5 S9F11 (data too long) carrying that
// header, instead of leaving it to wait for T3; the rest is then skipped.
// Stream 9 is the equipment's, and only about a data message of a selected
// session: a host, or the equipment about anything else, only skips. 0, or
// -1 when the connection ended meanwhile.
int ZS2Socket::refuseFrame(unsigned int length)
{
    const int headerSize = ZS2BlockHeader::SIZE;
    if (length < static_cast<unsigned int>(headerSize))
        return skipBody(length);
    if (!fill(headerSize))
        return -1;
    unsigned char* received = reinterpret_cast<unsigned char*>(recvbuf()) + m_readStart;
    m_readStart += headerSize;
    if (isEquipment() && received[4] == 0 && received[5] == DATA_MESSAGE && m_status == SELECTED) {
        ZS2BlockHeader header(received);
        ZS2S9F11Message tooLong(header);
        m_device->getSender()->send(&tooLong, nullptr);
        secs_detail::runtimeSent(m_device, tooLong);
    }
    return skipBody(length - headerSize);
}

// Bytes read and dropped, keeping the connection and the frame boundaries.
// The count is unsigned: a length prefix may announce up to 4 GiB - 1 bytes.
// 0, or -1 when the connection ended meanwhile.
int ZS2Socket::skipBody(unsigned int length)
{
    unsigned int left = length;
    while (left > 0) {
        if (buffered() == 0 && !fill(1))
            return -1;
        const unsigned int dropped = std::min(left, static_cast<unsigned int>(buffered()));
        m_readStart += static_cast<int>(dropped);
        left -= dropped;
    }
    return 0;
}

// A frame longer than the buffer: the buffer grows to fit it, keeping what
// has been read ahead.
bool ZS2Socket::ensureBuffer(int length)
{
    if (length <= recvbufSize())
        return true;
    char* grown = new (std::nothrow) char[static_cast<size_t>(length)];
    if (!grown)
        return false;
    std::memcpy(grown, recvbuf() + m_readStart, static_cast<size_t>(buffered()));
    m_readEnd -= m_readStart;
    m_readStart = 0;
    delete[] recvbuf();
    recvbuf(grown, length);
    return true;
}

int ZS2Socket::protocol(unsigned char* data, int length)
{
    Z_TRACE("ZS2Socket::protocol");
    if (length < ZS2BlockHeader::SIZE) {
        ACE_ERROR((LM_ERROR, "received data size error %d\n", length));
        return -1;
    }
    ZS2BlockHeader header(data);
    if (data[4] != 0) {
        sendRejectReq(PTYPE_NOT_SUPPORTED, &header);
        return -1;
    }
    const int status = m_status;
    switch (data[5]) {
    case DATA_MESSAGE:
        if (status == SELECTED) {
            data[4] |= 0x80;   // one complete message: the end bit of the block layout
            m_device->getReceiver()->dispatch(reinterpret_cast<char*>(data), length);
        } else {
            sendRejectReq(ENTITY_NOT_SELECTED, &header);
        }
        return 0;
    case SELECT_REQ:
        if (status == CONNECTED) {
            // The response is queued before the session opens, so that no
            // data message of ours overtakes it.
            sendSelectRsp(0, &header);
            startSession();
        } else if (status == SELECTED) {
            sendSelectRsp(0, &header);
            ACE_DEBUG((LM_DEBUG, "start session (colligion).\n"));
        } else {
            sendSelectRsp(1, &header);
        }
        return 0;
    case SELECT_RSP:
        if (status == CONNECTED && data[3] == 0)
            startSession();
        else if (status == CONNECTED)
            selectRefused(data[3]);
        if (status == CONNECTED || status == SELECTED)
            endControlTransaction(data);
        return 0;
    case DESELECT_REQ:
        if (status == SELECTED) {
            setStatus(CONNECTED);
            sendDeselectRsp(0, &header);
            startSessionTimer();
            ACE_DEBUG((LM_DEBUG, "stop session.\n"));
        } else {
            sendDeselectRsp(1, &header);
        }
        return 0;
    case DESELECT_RSP:
        setStatus(CONNECTED);
        startSessionTimer();
        endControlTransaction(data);
        ACE_DEBUG((LM_DEBUG, "stop session.\n"));
        return 0;
    case LINKTEST_REQ:
        sendLinktestRsp(&header);
        return 0;
    case LINKTEST_RSP:
        endControlTransaction(data);
        return 0;
    case REJECT_REQ:
        return 0;
    case SEPARATE_REQ:
        close();
        return 0;
    default:
        sendRejectReq(STYPE_NOT_SUPPORTED, &header);
        return -1;
    }
}

// The session opens: T7 ends and the device is told.
void ZS2Socket::startSession()
{
    setStatus(SELECTED);
    cancelSessionTimer();
    ACE_DEBUG((LM_DEBUG, "start session.\n"));
    m_device->connected();
}

// SEMI E37: a Select.rsp with a nonzero status (1 communication already
// active, 2 connection not ready, 3 connections exhausted) leaves the
// connection not selected. The active side, which asked, gives the
// connection up and connects again after T5; a passive side that asked stays
// CONNECTED until the peer selects it or T7 ends the connection. A refusal
// that comes when the session is selected already (the answer to a crossed
// Select.req) changes nothing.
void ZS2Socket::selectRefused(int selectStatus)
{
    Z_TRACE("ZS2Socket::protocol");
    _ft.error("select refused with status %d\n", selectStatus);
    if (m_mode == 0)
        close_endpoint();
}

void ZS2Socket::endControlTransaction(const unsigned char* data)
{
    secs_detail::Transactions(m_device).end(ZS2BlockHeader(data), TT_CONTROL);
}

// Sending.

int ZS2Socket::send(ZS2TransactionInfo* transaction)
{
    Z_TRACE("ZS2Socket::send");
    if (!m_open) {
        _ft.error("socket is not opened %s\n", addressText().c_str());
        return -1;
    }
    if (m_status == NOT_CONNECTED) {
        _ft.error("socket is not connected %s\n", addressText().c_str());
        return -1;
    }
    ZS2OStream* stream = transaction->buffer();
    if (!stream || stream->pcount() < ZS2BlockHeader::SIZE)
        return -1;
    unsigned char* header = reinterpret_cast<unsigned char*>(stream->ptop());
    if (transaction->type() == TT_CONTROL) {
        ACE_Time_Value t6 = m_t6;
        transaction->timeout(t6);
    } else {
        // A data message: the session id, PType 0 and SType 0.
        secs_detail::putBigEndian<std::uint16_t>(static_cast<std::uint16_t>(m_deviceId), header);
        secs_detail::putBigEndian<std::uint16_t>(0, header + 4);
    }
    secs_detail::putBigEndian<std::uint32_t>(transaction->self(), header + 6);
    transaction->restoreHeader();
    const int sent = send(stream->ptop(), stream->pcount(), true);
    if (transaction->type() == TT_CONTROL && header[5] == SEPARATE_REQ && m_closeAfterSeparate.exchange(false))
        close_endpoint();
    return sent;
}

int ZS2Socket::send(char* data, int length, bool withLength)
{
    Z_TRACE("ZS2Socket::send");
    std::lock_guard<std::mutex> guard(m_writeLock);
    if (m_stream.get_handle() == ACE_INVALID_HANDLE)
        return -1;
    unsigned char prefix[4];
    secs_detail::putBigEndian<std::uint32_t>(static_cast<std::uint32_t>(length), prefix);
    if (m_hexDump)
        ACE_HEX_DUMP((LM_DEBUG, data, static_cast<size_t>(length)));
    // Traced before it goes, so that its answer is traced after it.
    secs_detail::traceFrame(m_device, true, data, length);
    // Prefix and frame in one call, completed when the system takes less.
    iovec pieces[2] = {{prefix, withLength ? sizeof prefix : 0},
                       {data, static_cast<size_t>(length)}};
    msghdr message = {};
    message.msg_iov = pieces;
    message.msg_iovlen = 2;
    size_t left = pieces[0].iov_len + pieces[1].iov_len;
    while (left > 0) {
        ssize_t sent = ::sendmsg(m_stream.get_handle(), &message, MSG_NOSIGNAL);
        if (sent == -1 && errno == EINTR)
            continue;
        if (sent <= 0)
            return -1;
        left -= static_cast<size_t>(sent);
        for (size_t done = static_cast<size_t>(sent); done > 0;) {
            iovec& piece = message.msg_iov[0];
            const size_t taken = done < piece.iov_len ? done : piece.iov_len;
            piece.iov_base = static_cast<char*>(piece.iov_base) + taken;
            piece.iov_len -= taken;
            done -= taken;
            if (piece.iov_len == 0 && message.msg_iovlen > 1) {
                ++message.msg_iov;
                --message.msg_iovlen;
            }
        }
    }
    return 0;
}

ZS2OStream* ZS2Socket::makeLinktestMessage()
{
    Z_TRACE("ZS2Socket::makeLinktestMessage");
    ZS2OStream* stream = new ZS2OStream;
    const ZS2BlockHeader header = controlHeader(kAllSessions, 0, 0, LINKTEST_REQ, 0);
    stream->write(reinterpret_cast<const char*>(header.bytes()), ZS2BlockHeader::SIZE);
    return stream;
}

int ZS2Socket::queueControlMessage(int session, int byte2, int byte3, int sType, unsigned systemBytes)
{
    const ZS2BlockHeader header = controlHeader(session, byte2, byte3, sType, systemBytes);
    ZS2OStream* stream = new ZS2OStream;
    stream->write(reinterpret_cast<const char*>(header.bytes()), ZS2BlockHeader::SIZE);
    return queueControl(stream);
}

namespace {

int sessionOf(const ZS2BlockHeader* header)
{
    return secs_detail::getBigEndian<std::uint16_t>(header->bytes());
}

}  // namespace

int ZS2Socket::sendSelectReq()
{
    Z_TRACE("ZS2Socket::sendSelectReq");
    // The system bytes of a request are 0 at this point; send() puts in the transaction's own
    // number. The responses below pass the number of the request they answer instead.
    return queueControlMessage(kAllSessions, 0, 0, SELECT_REQ, 0);
}

int ZS2Socket::sendSelectRsp(int status, ZS2BlockHeader* request)
{
    Z_TRACE("ZS2Socket::sendSelectRsp");
    return queueControlMessage(sessionOf(request), 0, status, SELECT_RSP, request->getSystemBytes());
}

int ZS2Socket::sendDeselectReq()
{
    Z_TRACE("ZS2Socket::sendDeselectReq");
    return queueControlMessage(kAllSessions, 0, 0, DESELECT_REQ, 0);
}

int ZS2Socket::sendDeselectRsp(int status, ZS2BlockHeader* request)
{
    Z_TRACE("ZS2Socket::sendDeselectRsp");
    return queueControlMessage(sessionOf(request), 0, status, DESELECT_RSP, request->getSystemBytes());
}

int ZS2Socket::sendLinktestReq()
{
    Z_TRACE("ZS2Socket::sendLinktestReq");
    return queueControlMessage(kAllSessions, 0, 0, LINKTEST_REQ, 0);
}

int ZS2Socket::sendLinktestRsp(ZS2BlockHeader* request)
{
    Z_TRACE("ZS2Socket::sendLinktestRsp");
    return queueControlMessage(kAllSessions, 0, 0, LINKTEST_RSP, request->getSystemBytes());
}

// SEMI E37 Reject.req: byte 2 names what was refused, the PType when that
// is nonzero, else the SType; byte 3 is the reason.
int ZS2Socket::sendRejectReq(int reason, ZS2BlockHeader* rejected)
{
    Z_TRACE("ZS2Socket::sendRejectReq");
    const unsigned char* r = rejected->bytes();
    // A data message before selection gives byte 2 = 0 (its SType) and byte 3 = 4; a PType of 5
    // gives 5 and 2.
    return queueControlMessage(sessionOf(rejected), r[4] != 0 ? r[4] : (r[5] & 0x7F), reason, REJECT_REQ,
                               rejected->getSystemBytes());
}

// Separate.req is written at once, not through the sender: the connection
// ends right after it.
int ZS2Socket::sendSeparateReq()
{
    Z_TRACE("ZS2Socket::sendSeparateReq");
    queueSeparateReq();
    return 0;
}

// Separate.req goes through the sender like every other message, so that
// what the application queued before it goes out first. Its system bytes
// carry the source id and a newly issued transaction number. False when
// there is no connection to end.
bool ZS2Socket::queueSeparateReq()
{
    const unsigned int number = m_device->getTransactionManager()->getTransactionId() & 0xFFFF;
    const unsigned int systemBytes = (static_cast<unsigned int>(m_sourceId & 0xFFFF) << 16) | number;
    if (!m_open || m_status == NOT_CONNECTED)
        return false;
    return queueControlMessage(kAllSessions, 0, 0, SEPARATE_REQ, systemBytes) == 0;
}

// The not-selected timer.

// The timer is made, and a replaced one released, outside the session lock:
// a timer counts itself at the receiver under the receiver's lock. It is
// scheduled under the session lock, because its callback may run before
// schedule() returns and must then find itself the pending timer.
void ZS2Socket::startSessionTimer()
{
    ZS2Receiver* receiver = m_device->getReceiver();
    ZS2SessionTimer* timer = new ZS2SessionTimer(m_t7, this, receiver);
    ZS2SessionTimer* replaced = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_sessionLock);
        replaced = takeSessionTimer();
        m_sessionTimerId = receiver->addTimer(m_t7, timer);
        if (m_sessionTimerId != -1) {
            m_sessionTimer = timer;
            timer = nullptr;
        }
    }
    delete replaced;
    delete timer;
}

void ZS2Socket::cancelSessionTimer()
{
    ZS2SessionTimer* cancelled = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_sessionLock);
        cancelled = takeSessionTimer();
    }
    delete cancelled;
}

// Under the session lock: the pending timer is no longer the driver's. Its
// handler, when it was still pending, is returned for the caller to release
// after the lock; one that expired already finds itself no longer pending
// and releases itself.
ZS2SessionTimer* ZS2Socket::takeSessionTimer()
{
    ZS2SessionTimer* timer = m_sessionTimer;
    m_sessionTimer = nullptr;
    m_sessionTimerId = -1;
    return timer && timer->cancel() > 0 ? timer : nullptr;
}

// The connection is only shut down here, so that the timer thread never
// waits: the reading thread sees its read end and does the rest (the
// device's disconnected(), the pause, a new connection).
void ZS2Socket::controlTimedOut()
{
    Z_TRACE("ZS2Socket::controlTimedOut");
    if (!m_open || m_stop != 0 || m_status == NOT_CONNECTED)
        return;
    _ft.error("no control response within T6, connection closed\n");
    close_endpoint();
}

void ZS2Socket::sessionTimeout(ZS2SessionTimer* timer)
{
    Z_TRACE("ZS2Socket::sessionTimeout");
    {
        std::lock_guard<std::mutex> guard(m_sessionLock);
        if (m_sessionTimer != timer)
            return;
        m_sessionTimer = nullptr;
        m_sessionTimerId = -1;
    }
    if (m_status != SELECTED)
        close_endpoint();
}
