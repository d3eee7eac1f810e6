// Test support for the Java tests: keeps what the library logs at error
// priority, in every thread, while a recording runs, instead of writing it to
// stderr (a process-wide ACE log backend). One recording at a time.
#ifndef SECS_TEST_JAVA_LOGRECORDER_H
#define SECS_TEST_JAVA_LOGRECORDER_H

#include <ace/Log_Msg_Backend.h>

#include <mutex>
#include <string>

class LogRecorder : public ACE_Log_Msg_Backend {
public:
    // Starts recording on the calling thread's log (the conversions of the
    // tests run on the Java thread that calls them); a recording already
    // running is cleared.
    static void start();
    // Ends the recording and returns the error texts, joined.
    static std::string stop();

    int open(const ACE_TCHAR*) override { return 0; }
    int reset() override { return 0; }
    int close() override { return 0; }
    ssize_t log(ACE_Log_Record& record) override;

private:
    std::mutex m_mutex;
    std::string m_errors;
    ACE_Log_Msg_Backend* m_previous = nullptr;
    unsigned long m_flags = 0;
    bool m_running = false;
};

#endif
