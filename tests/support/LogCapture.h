// Test support: captures what the library writes to the ACE log in every
// thread, with each record's priority, a print sink that records its text, and
// the capture of standard output.
#ifndef SECS_TEST_LOGCAPTURE_H
#define SECS_TEST_LOGCAPTURE_H

#include <ace/Log_Msg.h>
#include <ace/Log_Msg_Backend.h>
#include <ace/Log_Record.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZS2InterpBase.h"

struct LoggedRecord {
    unsigned long priority;
    std::string text;
};

// While alive, every record logged in any thread of the process is kept
// here and not written to stderr. It is a process-wide ACE log backend
// (callbacks are per thread and not inherited by the threads the runtime
// starts). One capture at a time.
class LogCapture : public ACE_Log_Msg_Backend {
public:
    LogCapture()
    {
        ACE_Log_Msg* log = ACE_Log_Msg::instance();
        m_flags = log->flags();
        m_previous = ACE_Log_Msg::msg_backend(this);
        log->clr_flags(ACE_Log_Msg::STDERR | ACE_Log_Msg::MSG_CALLBACK);
        log->set_flags(ACE_Log_Msg::CUSTOM);
    }
    ~LogCapture() override
    {
        ACE_Log_Msg* log = ACE_Log_Msg::instance();
        log->clr_flags(ACE_Log_Msg::CUSTOM);
        ACE_Log_Msg::msg_backend(m_previous);
        log->set_flags(m_flags);
    }
    int open(const ACE_TCHAR*) override { return 0; }
    int reset() override { return 0; }
    int close() override { return 0; }
    ssize_t log(ACE_Log_Record& record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.push_back({record.type(), record.msg_data()});
        return 0;
    }
    std::vector<LoggedRecord> records() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }
    // All texts logged at the given priority, joined.
    std::string text(unsigned long priority) const
    {
        std::string all;
        for (const LoggedRecord& r : records())
            if (r.priority == priority)
                all += r.text;
        return all;
    }
    std::string errors() const { return text(LM_ERROR); }
    std::string debugs() const { return text(LM_DEBUG); }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<LoggedRecord> m_records;
    ACE_Log_Msg_Backend* m_previous = nullptr;
    unsigned long m_flags = 0;
};

// A print sink that keeps everything printed to it.
class StringSink : public ZS2InterpBase {
public:
    explicit StringSink(bool xmlForm = false, bool showNames = false)
        : ZS2InterpBase(xmlForm, showNames) {}
    explicit StringSink(Form form, bool showNames = false) : ZS2InterpBase(form, showNames) {}
    void print(const std::string& text) override { m_text += text; }
    std::string m_text;
};

// What body writes to standard output.
template <class Body>
std::string captureStdout(Body body)
{
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

#endif
