// The link driver of one device: the only object that touches the physical
// link. ZS2Socket carries HSMS (SEMI E37) over TCP/IP, ZS2Serial carries
// SECS-I (SEMI E4) over an RS-232 port. The device creates the driver that
// its DeviceParameter `protocol` selects, calls initialize and open, and
// destroys it when the device goes away.
//
// Obligations of a driver, which the device runtime relies on:
//
// - initialize(parameter, device), application thread: takes the
//   configuration without touching the link. 0 on success, negative on
//   failure (the device then destroys the driver). A derived driver calls
//   the base body first and returns its result when negative.
// - open(), application thread: opens the port or starts connecting and
//   starts the driver's one reading thread through the process-wide ACE
//   thread manager. 0 when the thread was started, -1 otherwise. The link
//   need not be usable yet when open returns.
// - recv(buffer, size): unused; reports "sorry, not yet implement !" and
//   returns -1. Received data always flows through the reading thread.
// - send(transaction), sender thread (or, when writesInCaller(), an
//   application thread of send()): transmits the encoded message of
//   transaction->buffer(), a ZS2OStream whose first ten bytes are the
//   ZS2BlockHeader. The driver owns the link's header bytes and writes them
//   (HSMS: session id, PType/SType; SECS-I: device id with the R-bit, block
//   number with the end bit), and writes the transaction's 32-bit id
//   (ZS2TransactionInfo::self()) big-endian into header bytes 6 to 9.
//   send() writes the link's header bytes into the stream and calls
//   restoreHeader() on the transaction before the first byte of the message
//   goes out on the link. Once the last byte of a message has gone out,
//   send() no longer touches the transaction's stream: the reply may already
//   be arriving. 0 when the message was handed to the link, -1 when not; the
//   transaction stays the caller's. The reading thread writes link control
//   traffic at the same time, so every driver serialises its writes to the
//   link with a write mutex of its own.
// - close(), application thread: closes the connection or port and makes the
//   reading thread end; m_open becomes false.
// - recv_thread(argument), the reading thread: its body. Hands every HSMS data
//   message or accepted SECS-I block, header first, to the device receiver's
//   dispatch (which copies what it keeps: the buffer is reused at once),
//   answers link-level traffic itself, calls the device's connected() when an
//   HSMS session becomes selected, and calls the device's disconnected()
//   before it returns when the link is lost or closed. Negative when it cannot
//   even begin reading, 0 otherwise.
// - canSend(), any thread that sends through the sender (an application
//   thread, the receiver's threads for stream 9 messages): whether messages
//   may go out now. HSMS: enabled and selected; SECS-I: enabled.
// - makeLinktestMessage(), sender thread: a new ZS2OStream holding a complete
//   link-test request, which the caller owns, or null when the link has none.
// - enable() / disable(), application thread: resume / stop the use of the
//   link without destroying anything; isEnable() follows. 0 or -1.
// - disconnect_endpoint(), application thread: ends the peer connection in an
//   orderly way where the link has that notion (HSMS: shuts down the sending
//   direction); 0.
// - controlTimedOut(), timer thread: a control request timed out; the link
//   is not usable (HSMS ends the connection). The base does nothing.
// - dump(), any thread: logs the driver's state at debug priority; a derived
//   driver logs its own heading and fields, calls the base body, then logs
//   "====\n".
//
// Ownership: the transmit and receive buffers belong to the derived driver,
// which allocates and frees them; the base only records them. The device is
// borrowed. m_open, m_hexDump and the device id may change while the link
// runs and are atomic; the source id is a plain field, written by the
// application thread before the reading thread runs or while it is being
// stopped; m_disabled is read by several threads and is guarded by its own
// mutex.
#ifndef ZS2DRIVER_H
#define ZS2DRIVER_H

#include <ace/Thread_Mutex.h>

#include <atomic>

struct DeviceParameter;
class ZS2Device;
class ZS2OStream;
class ZS2TransactionInfo;

class ZS2Driver {
public:
    virtual ~ZS2Driver();

    // Slots 1 to 12, in this order. All are pure; those with a base body
    // (dump, initialize, open, recv, send, close, canSend,
    // makeLinktestMessage) may be called explicitly by a derived driver.
    virtual void dump() const = 0;
    virtual int initialize(DeviceParameter* parameter, ZS2Device* device) = 0;
    virtual int open() = 0;
    virtual int recv(char* buffer, int size) = 0;
    virtual int send(ZS2TransactionInfo* transaction) = 0;
    virtual int close() = 0;
    virtual int recv_thread(void* argument) = 0;
    virtual bool canSend() const = 0;
    virtual ZS2OStream* makeLinktestMessage() = 0;
    virtual int enable() = 0;
    virtual int disable() = 0;
    virtual int disconnect_endpoint() = 0;

    // Slot 13, with an empty body. Timer thread: a control request of the
    // link (HSMS Select.req, Deselect.req, Linktest.req) got no response
    // within T6. A driver whose link has control transactions ends the
    // connection here without waiting for its reading thread.
    virtual void controlTimedOut();

    bool isOpened() const { return m_open; }
    // True while m_disabled is 0 (read under its mutex).
    bool isEnable() const;
    bool isHost() const { return m_host; }
    bool isEquipment() const { return !m_host; }
    void hexDump(bool on) { m_hexDump = on; }
    // The device id (in HSMS the session id) that received headers must carry.
    int deviceId() const { return m_deviceId; }
    // Called by ZS2Device::setDeviceId, application thread.
    void deviceId(int id) { m_deviceId = id; }
    void sourceId(int id) { m_sourceId = id; }
    // True when send() may run in an application thread as well as in the
    // sender thread: the driver writes a whole frame under a lock of its
    // own and needs no answer from its reading thread for it (HSMS). A
    // SECS-I send runs the line's block handshake and stays with the sender
    // thread.
    bool writesInCaller() const { return m_writesInCaller; }

protected:
    ZS2Driver();
    ZS2Driver(const ZS2Driver&) = delete;
    ZS2Driver& operator=(const ZS2Driver&) = delete;

    // The buffers and their capacities; the derived driver owns them.
    void sendbuf(char* buffer, int size);
    void recvbuf(char* buffer, int size);
    char* sendbuf() const { return m_sendbuf; }
    char* recvbuf() const { return m_recvbuf; }
    int recvbufSize() const { return m_recvbufSize; }
    int recvSize() const { return m_recvSize; }

    // Writes m_disabled under its mutex: 1 when on, 0 when off. open and
    // enable clear it, disable sets it.
    void setDisabled(bool on);

    // Reading thread: queues an HSMS control message (owned from here on)
    // with the device's sender, which hands it back to send() on the sender
    // thread, registering a request that awaits its response under T6.
    int queueControl(ZS2OStream* stream);

    std::atomic<int> m_deviceId;
    int m_sourceId;         // HSMS: the source half of the Separate.req system bytes
    bool m_host;            // host role; false: equipment role
    std::atomic<bool> m_open;   // from a successful open (or enable) until close (or disable)
    char* m_sendbuf;        // SECS-I: the block being assembled; null in HSMS
    int m_sendbufSize;
    int m_sendSize;         // SECS-I: length of the block in m_sendbuf
    char* m_recvbuf;        // what the reading thread reads into
    int m_recvbufSize;      // HSMS 32,000; SECS-I 512
    int m_recvSize;         // SECS-I: the length byte of the block examined last
    ZS2Device* m_device;    // the owning device; borrowed

private:
    // m_disabled is a plain int guarded by an ACE_Thread_Mutex (rather than
    // an atomic) so that a derived driver's further state flags, which are
    // held the same way, follow one pattern. 0: enabled, 1: disabled.
    mutable ACE_Thread_Mutex m_disabledLock;
    int m_disabled;

protected:
    std::atomic<bool> m_hexDump;   // log every chunk read and every frame or block written
    bool m_writesInCaller;         // set once by the derived driver's constructor
};

#endif
