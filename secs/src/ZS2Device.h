// The object an application opens for one SECS connection. It owns the three
// actors of the connection: the link driver (whose reading thread reads the
// link), the sender (whose thread writes to it) and the receiver (whose
// thread decodes what was read and queues the results), and it is the
// application's entry point for sending and receiving.
//
// Ownership: the device owns its driver, sender and receiver. All devices of
// a process share the one transaction table; each device's transactions are
// its own (a lost link ends only those), and the table is destroyed with the
// last device that uses it. A message given to send() stays the caller's; a
// received message comes inside the result record and is the application's.
//
// Threads: send() from any number of application threads; one receive at a
// time; cancelReceive() from any thread; connected() and disconnected() in
// the driver's reading thread. A derived device that overrides connected()
// or disconnected() calls close(-1) in its own destructor, so that the
// reading thread has ended before the derived part goes away.
#ifndef ZS2DEVICE_H
#define ZS2DEVICE_H

#include <ace/Synch_Traits.h>
#include <ace/Task_T.h>
#include <ace/Thread_Mutex.h>

#include <atomic>

#include <list>

struct DeviceParameter;
class ZS2Driver;
class ZS2Message;
class ZS2MessageInfo;
class ZS2Receiver;
class ZS2Sender;
class ZS2TransactionManager;
namespace secs_detail {
class DeviceLayer;
class Trace;
}

// A multi-block message waiting for the peer's grant: the message to send
// once granted (the caller's), and the stream and function number (stream x
// 256 + function) of the inquiry sent for it.
struct ZS2MultiBlock {
    ZS2Message* message;
    unsigned int sf;
};

class ZS2Device : public ACE_Task<ACE_MT_SYNCH> {
public:
    // Device id 0, equipment role, no name; takes the process-wide table.
    ZS2Device();
    // Closes the link, ends and joins the sender and receiver threads, ends
    // this device's transactions and destroys driver, sender and receiver;
    // the table goes with the last device.
    ~ZS2Device() override;

    // Loads the definitions (the built-in ones, then the file xmlFile when
    // it is readable), creates the driver and receiver that `protocol`
    // selects (1: HSMS over TCP; any other value: SECS-I over a serial
    // port), connects, listens or opens the port, and starts the sender and
    // receiver threads. 0; the negative result of
    // the definition file; -1 with a text when the connection cannot start.
    // Called once per device.
    virtual int initialize(DeviceParameter* parameter);
    // The built-in definitions, then the file when it exists and is
    // readable: 0 or the file reader's result.
    int initxml(DeviceParameter* parameter);

    // Starts the dispatcher thread, which takes commands until an empty
    // one; 0 (also when it runs already), -1 with "%p\n" "spawn".
    int open(void* args = nullptr) override;
    int restart(void* args = nullptr);
    int svc() override;
    int put(ACE_Message_Block* block, ACE_Time_Value* timeout = nullptr) override;
    // Queues a command text (copied) for the dispatcher; null queues the
    // empty command that ends it. 0; -1 (errno ENOMEM) when no block can be
    // made.
    int putCommand(char* text);

    // Closes the driver when flags is negative (its reading thread ends and
    // calls disconnected()); 0. Before it closes, what send() accepted goes
    // out in order, waiting at most the close limit; destruction does the
    // same.
    virtual int close(int flags);
    using ACE_Task<ACE_MT_SYNCH>::close;
    // The longest close() and destruction wait for queued messages to go
    // out, in milliseconds; 2,000 by default.
    enum { DEFAULT_CLOSE_LIMIT_MS = 2000 };
    void setCloseLimit(long ms);

    // send(message, null).
    int send(ZS2Message* message);
    // The sender's send: the 16-bit transaction number, or -1.
    int send(ZS2Message* message, void* userData);
    int send_s(ZS2Message* message, void* userData);

    int receive(ZS2MessageInfo& info);
    int receiveWithLimit(ZS2MessageInfo& info, ACE_Time_Value* limit);
    int sense(ZS2MessageInfo& info);
    // A receive blocked in another thread returns without a record.
    int cancelReceive();
    // Ends the dispatcher and cancels a pending receive.
    int stop_receive();

    // Reading thread: the HSMS session was selected. Does nothing; for
    // derived devices.
    virtual int connected();
    // Reading thread: the link was lost or closed. Lets the receiver thread
    // parse what was read before (within the close limit), ends this
    // device's open transactions (their timers cancelled; each primary that
    // awaited its reply gets a LINK_LOST record) and stops a pending receive
    // (receiveWithLimit: RECEIVE_LINK_LOST); 1.
    virtual int disconnected();

    // Appends every HSMS frame of the session in both directions, each
    // primary's end without its reply (T3 time-out, link lost, send failed,
    // undecodable reply) and each change of the link state to the file at
    // path (created when missing), as timestamped lines in SML; a writer
    // thread of the device writes them, so that no thread of the session
    // waits for the file. close(-1) returns once everything traced so far is
    // in the file. Chosen before initialize(); null or "" for none. 0, or -1
    // with the text when the file cannot be opened or the device runs.
    int setTrace(const char* path);
    secs_detail::Trace* trace() const { return m_trace.load(std::memory_order_acquire); }

    // Stores id in the device and the driver; the previous id.
    int setDeviceId(int id);
    void hexDump(bool on);
    // Keeps at most 47 characters.
    void setName(const char* name);
    const char* getName() const { return m_name; }
    int getDeviceId() const { return m_deviceId.load(std::memory_order_relaxed); }
    bool isHost() const { return m_role == 1; }
    bool isEquipment() const { return m_role != 1; }

    ZS2Driver* getDriver() const { return m_driver; }
    ZS2Sender* getSender() const { return m_sender; }
    ZS2Receiver* getReceiver() const { return m_receiver; }
    ZS2TransactionManager* getTransactionManager() const { return m_table; }

    // The convenience layer over this device (a ZS2Session), null for a
    // plain device. Read by the runtime's threads.
    secs_detail::DeviceLayer* layer() const { return m_layer.load(std::memory_order_acquire); }

protected:
    // The multi-block inquiries sent and not yet granted (for derived
    // devices): addInquiry makes the inquiry for block->message (null when
    // none is due) and keeps block; removeInquiry takes the entry a grant
    // answers and returns its message (the entry record is destroyed).
    ZS2Message* addInquiry(ZS2MultiBlock* block);
    ZS2Message* removeInquiry(ZS2Message* grant);

    // Starts the connection over the given receiver and driver (both owned
    // from here on, the driver not yet initialized): creates the sender,
    // takes ids and role, initializes and opens the driver, starts the
    // sender thread with T3, T6 (ms) and the linktest interval, and starts
    // the receiver thread. 0; -1 with the failure's text, after which the
    // device holds no driver, sender or receiver.
    // A derived layer sets itself before initialize() and clears itself
    // once the runtime's threads no longer run.
    void setLayer(secs_detail::DeviceLayer* layer) { m_layer.store(layer, std::memory_order_release); }

    int start(DeviceParameter* parameter, ZS2Receiver* receiver, ZS2Driver* driver, const char* protocol,
              long t6);

private:
    ZS2Device(const ZS2Device&) = delete;
    ZS2Device& operator=(const ZS2Device&) = delete;

    int fail(const char* text, const char* protocol, int deviceId);
    // Ends the threads and destroys driver, sender and receiver.
    void shutdown();
    void drain();

    // Read by the reading thread for every message; may be changed while
    // the link runs.
    std::atomic<int> m_deviceId;
    int m_role;
    char m_name[48];
    ZS2TransactionManager* m_table;
    ZS2Driver* m_driver;
    ZS2Sender* m_sender;
    ZS2Receiver* m_receiver;
    bool m_driverOpened;   // the driver's open() succeeded: shutdown closes it
    long m_closeLimitMs;
    ACE_Thread_Mutex m_inquiryLock;
    std::list<ZS2MultiBlock*> m_inquiries;
    std::atomic<secs_detail::DeviceLayer*> m_layer;
    std::atomic<secs_detail::Trace*> m_trace;   // owned; read by the runtime's threads
};

#endif
