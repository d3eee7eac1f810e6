#include "detail/PrintTarget.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "ZS2InterpBase.h"
#include "zellib.h"

namespace secs_detail {

PrintTarget::PrintTarget() : m_sink(nullptr), m_stdout(true), m_xml(false) {}

PrintTarget::PrintTarget(ZS2InterpBase* sink)
    : m_sink(sink), m_stdout(false), m_xml(sink && sink->isXmlForm())
{
}

void PrintTarget::operator()(const char* format, ...) const
{
    if (!m_sink && !m_stdout)
        return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? length : 0, '\0');
    if (length > 0)
        std::vsnprintf(&text[0], length + 1, format, again);
    va_end(again);
    if (m_sink)
        m_sink->printf("%s", text.c_str());
    else
        z_printf("%s", text.c_str());
}

}  // namespace secs_detail
