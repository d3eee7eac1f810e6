/*
 * Swaps one process-wide recorder in as ACE's message backend and later puts the previous one
 * back. While it is in place, log() appends error texts to a string that start() empties and
 * stop() hands over, all three under the same mutex.
 */
#include "LogRecorder.h"

#include <ace/Log_Msg.h>
#include <ace/Log_Priority.h>
#include <ace/Log_Record.h>

namespace {

LogRecorder& recorder()
{
    static LogRecorder instance;
    return instance;
}

}  // namespace

void LogRecorder::start()
{
    LogRecorder& r = recorder();
    std::lock_guard<std::mutex> lock(r.m_mutex);
    r.m_errors.clear();
    // The saved flags and backend must stay those of the first start: saved again, m_previous
    // would be the recorder itself, and stop() would put that back.
    if (r.m_running)
        return;
    ACE_Log_Msg* log = ACE_Log_Msg::instance();
    r.m_flags = log->flags();
    r.m_previous = ACE_Log_Msg::msg_backend(&r);
    log->clr_flags(ACE_Log_Msg::STDERR | ACE_Log_Msg::MSG_CALLBACK);
    log->set_flags(ACE_Log_Msg::CUSTOM);
    r.m_running = true;
}

std::string LogRecorder::stop()
{
    LogRecorder& r = recorder();
    std::lock_guard<std::mutex> lock(r.m_mutex);
    if (r.m_running) {
        ACE_Log_Msg* log = ACE_Log_Msg::instance();
        log->clr_flags(ACE_Log_Msg::CUSTOM);
        ACE_Log_Msg::msg_backend(r.m_previous);
        log->set_flags(r.m_flags);
        r.m_running = false;
    }
    std::string errors;
    errors.swap(r.m_errors);
    return errors;
}

ssize_t LogRecorder::log(ACE_Log_Record& record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (record.type() == LM_ERROR)
        m_errors += record.msg_data();
    return 0;
}
