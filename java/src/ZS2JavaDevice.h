// The one device of the Java binding: an ACE task that owns a ZS2Device,
// collects in its own thread every message the device receives into a list,
// and hands the messages out one by one to Java threads calling receive().
//
// Ownership: the device is the task's from open() to close(); the listed
// messages are the task's until receive() hands one out, which the caller
// then owns. The process-wide instance lives until the process ends.
//
// Threads: open(), close(), send() and init() by Java threads, serialised
// by the entry points; receive() by any Java thread, also while another one
// sends; svc() in the task's own thread.
#ifndef ZS2JAVADEVICE_H
#define ZS2JAVADEVICE_H

#include <ace/Synch_Traits.h>
#include <ace/Task_T.h>
#include <ace/Thread_Mutex.h>

#include <jni.h>

#include <atomic>
#include <list>
#include <string>

#include "detail/AutoEvent.h"

class ZS2Device;
class ZS2Message;

class ZS2JavaDevice : public ACE_Task<ACE_MT_SYNCH> {
public:
    explicit ZS2JavaDevice(const char* name);
    ~ZS2JavaDevice() override;

    // The process-wide task, named "MORVANE".
    static ZS2JavaDevice* instance();

    // Hands the calling thread's environment to every converter; -1 with
    // "Error class setting(%s).\n" when a Java class or member is missing.
    int init(JNIEnv* env);

    // parameter: a DeviceParameter*, borrowed. Creates and initializes the
    // device and starts the task's thread: 0, or -1.
    int open(void* parameter) override;
    // Ends the task's thread (which may be waiting for the device's next
    // message), wakes a receive() that waits, then closes and destroys the
    // device: 0. The argument is not used.
    virtual int close(int flags);
    // Queues the hang-up that ends the task's loop: 0, or -1 (errno ENOMEM).
    int stopLoop();

    // The device's send(message); the message stays the caller's.
    int send(ZS2Message* message);
    // The oldest received message, which the caller owns, waiting until
    // there is one; null when the wait fails or the device is closed.
    ZS2Message* receive();

    ZS2Device* device() const { return m_device; }

protected:
    int svc() override;

private:
    // Ends a receive of the device that the task's thread may have begun,
    // until the thread has seen the hang-up and ended.
    void endLoop();
    void collect(ZS2Message* message);
    ZS2Message* takeOldest();

    std::string m_name;
    unsigned long m_logMask;
    ZS2Device* m_device;
    secs_detail::AutoEvent m_messageEvent;
    ACE_Thread_Mutex m_listLock;
    std::list<ZS2Message*> m_messages;
    JNIEnv* m_env;
    std::atomic<bool> m_looping;
    std::atomic<bool> m_closed;
};

#endif
