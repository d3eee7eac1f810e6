#include "ZS2TimerService.h"

#include <ace/Log_Msg.h>
#include <ace/POSIX_Proactor.h>
#include <ace/Proactor.h>
#include <ace/Thread_Manager.h>

#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "zellib.h"

namespace {

std::mutex serviceLock;
std::thread* loopThread = nullptr;
bool proactorInstalled = false;

void installProactor()
{
    if (proactorInstalled)
        return;
    // The proactor starts its timer thread through the thread manager. Made
    // first, the manager takes ACE's static locks before the proactor does,
    // always in the same order.
    ACE_Thread_Manager::instance();
    ACE_Proactor* previous =
        ACE_Proactor::instance(new ACE_Proactor(new ACE_POSIX_AIOCB_Proactor, 1), 1);
    delete previous;
    proactorInstalled = true;
}

// Closing, the AIOCB proactor finds the read of its own notification pipe
// still pending and reports that as an error; it is none, so the log is
// quiet meanwhile (ACE logs what either the thread's or the process's mask
// lets through). The devices, which log too, are gone by now.
void closeProactor()
{
    ACE_Log_Msg* log = ACE_Log_Msg::instance();
    const u_long threadMask = log->priority_mask(ACE_Log_Msg::THREAD);
    const u_long processMask = log->priority_mask(ACE_Log_Msg::PROCESS);
    log->priority_mask(0, ACE_Log_Msg::THREAD);
    log->priority_mask(0, ACE_Log_Msg::PROCESS);
    ACE_Proactor::close_singleton();
    log->priority_mask(processMask, ACE_Log_Msg::PROCESS);
    log->priority_mask(threadMask, ACE_Log_Msg::THREAD);
}

}  // namespace

int ZS2TimerService::start()
{
    Z_TRACE("ZS2TimerService::start");
    std::lock_guard<std::mutex> lock(serviceLock);
    if (loopThread)
        return 0;
    installProactor();
    ACE_Proactor::instance()->proactor_reset_event_loop();
    try {
        loopThread = new std::thread([] { ACE_Proactor::instance()->proactor_run_event_loop(); });
    } catch (const std::exception&) {
        _ft.error("can't start the timer thread.\n");
        return -1;
    }
    return 0;
}

int ZS2TimerService::stop()
{
    Z_TRACE("ZS2TimerService::stop");
    std::lock_guard<std::mutex> lock(serviceLock);
    if (!loopThread)
        return 0;
    ACE_Proactor::instance()->proactor_end_event_loop();
    loopThread->join();
    delete loopThread;
    loopThread = nullptr;
    // The proactor goes with the loop, joining its timer thread now rather
    // than in ACE's teardown at exit, when the locks it needs are gone.
    closeProactor();
    proactorInstalled = false;
    return 0;
}

bool ZS2TimerService::running()
{
    std::lock_guard<std::mutex> lock(serviceLock);
    return loopThread != nullptr;
}

ZS2TimerService::ZS2TimerService() : m_started(!running() && start() == 0)
{
}

ZS2TimerService::~ZS2TimerService()
{
    if (m_started)
        stop();
}
