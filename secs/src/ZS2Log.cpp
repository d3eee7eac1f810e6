#include "ZS2Log.h"

#include <ace/Log_Msg.h>
#include <ace/Log_Priority.h>

#include <atomic>

namespace {

// ACE's process-wide mask as a program starts: every priority shown.
const u_long kAceDefault = LM_SHUTDOWN | LM_TRACE | LM_DEBUG | LM_INFO | LM_NOTICE | LM_WARNING | LM_STARTUP |
                           LM_ERROR | LM_CRITICAL | LM_ALERT | LM_EMERGENCY;
// What the quiet log hides: the library's progress and ACE's own notices
// (the proactor's start among them).
const u_long kProgress = LM_TRACE | LM_DEBUG | LM_INFO | LM_NOTICE | LM_STARTUP | LM_SHUTDOWN;

std::atomic<bool> configured(false);

void setShown(bool progress)
{
    ACE_Log_Msg* log = ACE_Log_Msg::instance();
    const u_long mask = log->priority_mask(ACE_Log_Msg::PROCESS);
    log->priority_mask(progress ? mask | kProgress : mask & ~kProgress, ACE_Log_Msg::PROCESS);
}

}  // namespace

void ZS2Log::debug(bool on)
{
    configured = true;
    setShown(on);
}

void ZS2Log::quietUnlessConfigured()
{
    if (configured.exchange(true))
        return;
    if (ACE_Log_Msg::instance()->priority_mask(ACE_Log_Msg::PROCESS) == kAceDefault)
        setShown(false);
}
