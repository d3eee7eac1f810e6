// The HSMS driver (SEMI E37, single session): one TCP connection per device,
// active (connect to the peer) or passive (listen and accept one connection
// at a time). Every message on the stream is a frame: a 4-byte big-endian
// length, the 10-byte header (session id, header bytes 2 and 3, PType,
// SType, system bytes) and the body. The driver runs the connection states
// NOT CONNECTED, CONNECTED and SELECTED, answers the control messages
// (Select, Deselect, Linktest, Reject, Separate) itself, hands data messages
// to the device's receiver only while SELECTED, and connects again a second
// after a lost connection (the active side keeping T5 between two attempts).
// A passive driver that cannot listen tries again until it can or is closed.
//
// Timers: T5 between connection attempts (and attempts to listen), T6 for
// control requests (run by the sender's transaction timers; an expiry ends
// the connection), T7 until a connection is selected (ZS2SessionTimer), T8
// for every further piece of a frame once it started.
//
// Threads: the reading thread (connection set-up, frames, responses, and
// the receiver's parse of a data message while nothing is queued for the
// receiver thread), the sender thread (send, which an application thread's
// send() also calls while nothing is queued before its frame), the timer
// thread (T6, T7), and application threads (open, close, enable, disable,
// disconnect_endpoint, the control requests).
// Only the reading thread opens and closes the socket descriptors; the other
// threads shut a connection down, which wakes a blocked read at once, and a
// wake-up descriptor interrupts a pending connect, accept or pause. close()
// and disable() return after the reading thread has ended (unless the
// reading thread itself calls them). All writes go through one write lock,
// so frames never interleave.
//
// Locks: the write lock (every write to the connection), the handle lock
// (the descriptors that other threads shut down, the bound address), the
// session lock (the not-selected timer) and the status lock (a change of
// the connection state and its report) are each held alone, with these
// exceptions, always in this order:
//   status lock, then what the report takes: the layer over the device
//   (ZS2Session) records the state under its own lock and runs the
//   application's link-state callback, so that states are reported in the
//   order they were taken; a callback must not wait for another thread
//   that changes the link's state.
//   the sender's hand-over lock, then any lock of the driver's: a request
//   is handed to send() with it held (ZS2Sender.h), by the sender thread or
//   by an application thread; the reading thread never takes it.
//   the receiver's parse lock, then what a parse takes: the reading thread
//   parses a data message under it (ZS2Receiver.h); of the driver's locks a
//   parse takes only the enable flag's (a leaf, through canSend() when it
//   sends a stream 9 message), and it queues whatever it sends.
//   write lock, then handle lock: only the reading thread changes the
//   connection's descriptor (adopting or closing it), and it holds both, so
//   that no writer uses a closed or reused descriptor and no thread shuts it
//   down meanwhile. A writer holds only the write lock and may block in the
//   kernel; other threads shut the connection down under the handle lock
//   alone, which wakes the writer.
//   session lock, then the timer service's deadline list lock (a leaf): the
//   not-selected timer is scheduled and cancelled under the session lock,
//   because its callback may run before schedule() returns and must then
//   find itself the pending timer.
//
// Ownership: the receive buffer belongs to the driver; it grows to fit a
// frame up to maxMessageSize() bytes.
#ifndef ZS2SOCKET_H
#define ZS2SOCKET_H

#include <ace/INET_Addr.h>
#include <ace/SOCK_Acceptor.h>
#include <ace/SOCK_Connector.h>
#include <ace/SOCK_Stream.h>
#include <ace/Thread.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "ZS2Driver.h"
#include "detail/DriverThread.h"

class ZS2BlockHeader;
class ZS2SessionTimer;

class ZS2Socket : public ZS2Driver {
public:
    enum Status { NOT_CONNECTED = 0, CONNECTED = 1, SELECTED = 2 };
    enum { RECEIVE_BUFFER = 32000, DEFAULT_MAX_MESSAGE = 16 * 1024 * 1024 };

    ZS2Socket();
    // Closes the driver (ending the reading thread) and frees the buffer.
    ~ZS2Socket() override;

    void dump() const override;
    int initialize(DeviceParameter* parameter, ZS2Device* device) override;
    int open() override;
    int recv(char* buffer, int size) override;
    int send(ZS2TransactionInfo* transaction) override;
    int close() override;
    int recv_thread(void* argument) override;
    bool canSend() const override;
    ZS2OStream* makeLinktestMessage() override;
    int enable() override;
    int disable() override;
    int disconnect_endpoint() override;
    // Timer thread: a Select.req, Deselect.req or Linktest.req got no
    // response within T6. SEMI E37 takes the connection for unusable: it is
    // shut down, and the reading thread ends it as any lost connection.
    void controlTimedOut() override;

    int getStatus() const { return m_status; }

    // The control messages; each is queued with the sender, which writes it
    // in order with the application's messages. The result of the queueing.
    int sendSelectReq();
    int sendSelectRsp(int status, ZS2BlockHeader* request);
    int sendDeselectReq();
    int sendDeselectRsp(int status, ZS2BlockHeader* request);
    int sendLinktestReq();
    int sendLinktestRsp(ZS2BlockHeader* request);
    int sendRejectReq(int reason, ZS2BlockHeader* rejected);
    // Separate.req, queued behind what the application has queued: 0.
    int sendSeparateReq();

    // The largest frame (header and body) the driver receives; a longer one
    // is skipped and the connection kept (the equipment answers a data
    // message with S9F11 first). Default 16 MiB. Any
    // thread, also while the link runs (the device opens its driver inside
    // initialize): it applies from the next frame on.
    void maxMessageSize(int bytes) { m_maxMessage = bytes; }
    int maxMessageSize() const { return m_maxMessage; }

    // The local port of a passive driver while it listens for a connection
    // (the port given, or the one the system chose for port 0), waiting at
    // most waitMs for the reading thread to bind; 0 when it does not listen
    // (it stops while a connection is up).
    int localPort(int waitMs) const;

    // The errno of the last failed connection attempt of an active driver
    // (ECONNREFUSED when nothing listens at the peer's address), 0 before the
    // first attempt ends and once an attempt has connected. Any thread.
    int connectError() const;

    // Timer thread: the not-selected timer expired.
    void sessionTimeout(ZS2SessionTimer* timer);

protected:
    // One received frame (after its length); 0, or -1 when it was rejected
    // or too short.
    virtual int protocol(unsigned char* data, int length);
    // Writes one frame whole under the write lock, with its length prefix
    // when withLength: 0, or -1 when it could not be written completely.
    int send(char* data, int length, bool withLength);
    // Ends the current connection; the reading thread connects again.
    int close_endpoint();
    // Separate.req, then close_endpoint() once it is out.
    int finish();

    void T5(long ms);
    void T6(long ms);
    void T7(long ms);
    void T8(long ms);
    long T5() const;
    long T6() const;
    long T7() const;
    long T8() const;

private:
    static void readingThread(void* driver);
    void readLoop();

    int acceptConnection();
    int listen();
    int acceptOne();
    void stopListening();
    void holdPort();
    void releasePort();
    int connectToPeer();
    ACE_Time_Value reconnectPause() const;
    int adopt(ACE_HANDLE handle);
    void frameLoop();
    int readPrefix(unsigned int& length);
    bool fill(int need);
    // Read ahead and not yet taken: recvbuf() from m_readStart to m_readEnd.
    int buffered() const { return m_readEnd - m_readStart; }
    int refuseFrame(unsigned int length);
    int skipBody(unsigned int length);
    bool ensureBuffer(int length);
    // Waits until fd has events or the driver is woken (false) or T ms pass
    // (timeout, 0). 1: ready.
    int waitFor(int fd, short events, int ms);
    bool pause(const ACE_Time_Value& interval);
    void wake();
    void clearWake();
    void shutdownLink(bool andAcceptor);
    void closeHandles();
    void startSessionTimer();
    void cancelSessionTimer();
    ZS2SessionTimer* takeSessionTimer();
    void startSession();
    void selectRefused(int selectStatus);
    void endControlTransaction(const unsigned char* header);
    int queueControlMessage(int session, int byte2, int byte3, int sType, unsigned systemBytes);
    bool queueSeparateReq();
    // Also tells the device's layer (a session) of the change.
    void setStatus(int status);
    std::string addressText() const;

    int m_mode;
    ACE_SOCK_Connector m_connector;
    ACE_SOCK_Acceptor m_acceptor;
    ACE_SOCK_Stream m_stream;
    // Passive: rewritten with the bound address by the reading thread under
    // m_handleLock, read by others under it (addressText).
    ACE_INET_Addr sock_addr;
    std::mutex m_writeLock;
    std::atomic<int> m_status;
    // Held while the status changes and the change is reported.
    std::recursive_mutex m_statusLock;
    std::atomic<int> m_stop;
    std::atomic<int> m_abortConnect;
    // Written by the reading thread, read by any (connectError).
    std::atomic<int> m_connectError;
    // finish() asked for the connection to end once its Separate.req is out.
    std::atomic<bool> m_closeAfterSeparate;
    ACE_Time_Value m_t5;
    ACE_Time_Value m_t6;
    ACE_Time_Value m_t7;
    ACE_Time_Value m_t8;
    // When the active side last began to connect; reading thread only.
    std::chrono::steady_clock::time_point m_lastAttempt;
    int m_sessionTimerId;
    // The pending not-selected timer; guarded by m_sessionLock.
    ZS2SessionTimer* m_sessionTimer;
    std::mutex m_sessionLock;
    // The descriptors other threads may shut down; guarded by m_handleLock.
    mutable std::mutex m_handleLock;
    mutable std::condition_variable m_bound;
    int m_boundPort;
    // Passive, between two listeners: a socket bound to the listening port
    // and not listening, which keeps the port ours; reading thread only.
    int m_portHold;
    int m_wakeFd;
    std::atomic<int> m_maxMessage;
    // The read-ahead part of recvbuf(); reading thread only.
    int m_readStart;
    int m_readEnd;
    secs_detail::DriverThread m_thread;
};

#endif
