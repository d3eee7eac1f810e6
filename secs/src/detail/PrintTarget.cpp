/*
 * Formats a text once and passes it to a sink or to z_printf; a target built with a null sink
 * drops it.
 */
#include "detail/PrintTarget.h"

#include <cstdarg>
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
    std::string text;
    va_list args;
    va_start(args, format);
    z_vappendf(text, format, args);
    va_end(args);
    // Passed through "%s", so a percent sign in the finished text isn't read as a conversion.
    if (m_sink)
        m_sink->printf("%s", text.c_str());
    else
        z_printf("%s", text.c_str());
}

}  // namespace secs_detail
