// The one device of the Java binding: an ACE task that owns a ZS2Session,
// collects in its own thread everything the device delivers for receive()
// into a list (the peer's primaries, the replies to primaries sent with
// send(), and the end without reply of such a primary: its time-out, the
// link lost, a failed send, an undecodable reply), and hands the entries
// out one by one to Java threads. request() goes around the list: the
// session hands a request's outcome to its requester only.
//
// Ownership: the device is the task's from open() to close(); the listed
// messages are the task's until an entry is handed out, whose message the
// caller then owns. The process-wide instance lives until the process ends.
//
// Threads: open(), close(), send() and init() by Java threads, serialised
// by the entry points; receive(), receiveFor(), waitSelected(), linkState()
// and request() by any Java thread, also while another one sends or closes
// (close() waits for the requests in progress, which the closed link ends);
// svc() in the task's own thread; the link-state callback in the driver's
// reading thread.
#ifndef ZS2JAVADEVICE_H
#define ZS2JAVADEVICE_H

#include <ace/Synch_Traits.h>
#include <ace/Task_T.h>

#include <jni.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "ZS2Session.h"

class ZS2Message;

class ZS2JavaDevice : public ACE_Task<ACE_MT_SYNCH> {
public:
    // One entry of the list: a received message (result 0, message set), or
    // the end of a primary sent with send() without a reply (result
    // ZS2MessageInfo::TIMEOUT, LINK_LOST, UNDECODABLE, or SEND_FAILED
    // without message), with its system bytes.
    struct Entry {
        int result = 0;
        unsigned transactionId = 0;
        ZS2Message* message = nullptr;   // owned by whoever holds the entry
    };

    explicit ZS2JavaDevice(const char* name);
    ~ZS2JavaDevice() override;

    // The process-wide task, named "MORVANE".
    static ZS2JavaDevice* instance();

    // Hands the calling thread's environment to every converter; -1 with
    // "Error class setting(%s).\n" when a Java class or member is missing.
    int init(JNIEnv* env);

    // parameter: a DeviceParameter*, borrowed. Creates and initializes the
    // device and starts the task's thread: 0, or -1. The driver dumps the
    // link traffic when the record's hexDump is set.
    int open(void* parameter) override;
    // Ends the task's thread (which may be waiting for the device's next
    // message), closes the link (which ends the requests in progress),
    // wakes every receive that waits, then destroys the device: 0. The
    // argument is not used.
    virtual int close(int flags);
    // Queues the hang-up that ends the task's loop: 0, or -1 (errno ENOMEM).
    int stopLoop();

    // The device's send(message); the message stays the caller's.
    int send(ZS2Message* message);
    // The 32-bit system bytes of the primary whose send() returned number.
    unsigned transactionId(int number) const;
    // The oldest received message, which the caller owns, waiting until
    // there is one; the ends of primaries without reply are passed over
    // (svc() has logged them). Null when the wait fails or the device is
    // closed.
    ZS2Message* receive();
    // The oldest entry, waiting at most limit: 1 with entry filled, 0 when
    // the limit passed, -1 when the device is closed.
    int receiveFor(std::chrono::milliseconds limit, Entry& entry);
    // The session's request() under T3 = timeout (0: the device's T3); a
    // refusal when no device is open.
    ZS2Answer request(const ZS2Message& primary, std::chrono::milliseconds timeout);

    // The link state as the session last reported it (DOWN without device).
    ZS2Session::LinkState linkState() const;
    // Waits at most timeout for the SELECTED state: whether the link is in
    // it. A close ends the wait.
    bool waitSelected(std::chrono::milliseconds timeout);

    ZS2Session* device() const { return m_device; }

protected:
    int svc() override;

private:
    // Ends a receive of the device that the task's thread may have begun,
    // until the thread has seen the hang-up and ended.
    void endLoop();
    void collect(ZS2MessageInfo& record);
    bool takeOldest(Entry& entry);
    void stateChanged(ZS2Session::LinkState state);
    void discardEntries();

    std::string m_name;
    unsigned long m_logMask;
    ZS2Session* m_device;
    unsigned m_sourceId;
    // Guards m_entries and m_closed; m_entryAdded is signalled with every
    // entry listed and at close.
    mutable std::mutex m_listLock;
    std::condition_variable m_entryAdded;
    std::list<Entry> m_entries;
    bool m_closed;
    // Guards m_state and m_deviceOpen; m_stateChanged is signalled with
    // every change of either.
    mutable std::mutex m_stateLock;
    std::condition_variable m_stateChanged;
    ZS2Session::LinkState m_state;
    bool m_deviceOpen;
    // Held shared by each request while it uses the device, exclusively by
    // close() before the device goes.
    std::shared_mutex m_inUse;
    JNIEnv* m_env;
    std::atomic<bool> m_looping;
};

#endif
