// The command-line tools' log: what the library logs at error priority is
// kept (the reasons a message or a definition file was refused) instead of
// going to standard error, so a tool reports it in its own words. Installed
// for the object's lifetime; one per process.
#ifndef SECS_TOOLS_ERRORLOG_H
#define SECS_TOOLS_ERRORLOG_H

#include <ace/Log_Msg.h>
#include <ace/Log_Msg_Callback.h>
#include <ace/Log_Record.h>

#include <string>

namespace secs_tools {

class ErrorLog : public ACE_Log_Msg_Callback {
public:
    ErrorLog()
    {
        ACE_Log_Msg* log = ACE_Log_Msg::instance();
        log->msg_callback(this);
        log->set_flags(ACE_Log_Msg::MSG_CALLBACK);
        log->clr_flags(ACE_Log_Msg::STDERR);
    }
    ~ErrorLog() override { ACE_Log_Msg::instance()->msg_callback(nullptr); }
    void log(ACE_Log_Record& record) override
    {
        if (record.type() == LM_ERROR)
            m_text += record.msg_data();
    }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

}  // namespace secs_tools

#endif
