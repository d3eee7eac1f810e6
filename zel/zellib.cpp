#include "zellib.h"

#include <ace/Log_Msg.h>
#include <ace/Log_Record.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/OS_NS_unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

int z_traceLevel = Z_TRACE_DEFAULT_LEVEL;

namespace {

// Per thread, as errno: the refusal a thread met is its own.
thread_local std::string lastErrorText;

// ACE prints a record to stderr or an ostream through a buffer that holds
// this many characters besides its verbose header; a longer record overruns it.
const size_t kAceRecordText = ACE_Log_Record::MAXLOGMSGLEN - 1;

// Hands text to ACE as consecutive records of at most kAceRecordText
// characters, in order; a destination that writes them one after the other
// (stderr, an ostream) shows the whole text. Records that other threads log
// meanwhile may come between the pieces.
void logPieces(ACE_Log_Msg* log, ACE_Log_Priority priority, const char* text)
{
    const size_t length = std::strlen(text);
    size_t at = 0;
    do {
        char piece[kAceRecordText + 1];
        size_t size = std::min(length - at, kAceRecordText);
        std::memcpy(piece, text + at, size);
        piece[size] = '\0';
        ACE_Log_Record record(priority, ACE_OS::gettimeofday(), ACE_OS::getpid());
        record.msg_data(piece);
        log->log(record, 0);
        at += size;
    } while (at < length);
}

// Hands one finished text to the calling thread's ACE log. The records are
// built here rather than through ACE's own formatter, so that the text reaches
// every destination whole (up to our own limit) and is never read as a format.
void logText(ACE_Log_Priority priority, int status, const char* file, int line, const char* text)
{
    int savedErrno = errno;
    ACE_Log_Msg* log = ACE_Log_Msg::instance();
    log->set(file, line, status, savedErrno, log->restart(), log->msg_ostream(), log->msg_callback());
    if (!log->log_priority_enabled(priority))
        return;
    logPieces(log, priority, text);
    errno = savedErrno;
}

// Formats prefix (may be null) and then the message into one buffer of the
// log limit; a longer text is cut and the buffer stays terminated.
void logFormatted(ACE_Log_Priority priority, int status, const char* prefix,
                  const char* format, va_list args)
{
    char buffer[Z_LOG_TEXT_LIMIT];
    int used = 0;
    if (prefix) {
        used = std::snprintf(buffer, sizeof buffer, "%s: ", prefix);
        if (used < 0)
            used = 0;
        if (used >= static_cast<int>(sizeof buffer))
            used = sizeof buffer - 1;
    }
    std::vsnprintf(buffer + used, sizeof buffer - used, format, args);
    if (priority == LM_ERROR)
        lastErrorText = buffer;
    logText(priority, status, nullptr, 0, buffer);
}

// Formats with ACE's formatter behind "prefix: ", with the source position
// cleared as for the other texts.
void logAce(ACE_Log_Priority priority, int status, const char* prefix, const char* format, va_list args)
{
    int savedErrno = errno;
    std::string text(prefix);
    text += ": ";
    text += format;
    // ACE's own directives stay unexpanded in the caller's copy.
    if (priority == LM_ERROR)
        lastErrorText = text;
    ACE_Log_Msg* log = ACE_Log_Msg::instance();
    if (!log->log_priority_enabled(priority))
        return;
    log->set(nullptr, 0, status, savedErrno, log->restart(), log->msg_ostream(), log->msg_callback());
    log->log(text.c_str(), priority, args);
    errno = savedErrno;
}

int printPrefixed(const char* prefix, const char* format, va_list args)
{
    if (prefix)
        std::fputs(prefix, stdout), std::fputs(": ", stdout);
    std::vfprintf(stdout, format, args);
    return 1;
}

const char* baseName(const char* path)
{
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Column positions of one dump line body.
struct DumpLayout {
    bool words;
    unsigned int length;    // body length with the character column
    unsigned int colon;     // position of ':'
    unsigned int hexAt(unsigned int i) const;
    unsigned int charAt(unsigned int i) const;
};

unsigned int DumpLayout::hexAt(unsigned int i) const
{
    if (words)
        return 2 * i + i / 2 + i / 4;
    return 1 + 3 * i + (i >= 8 ? 1 : 0);
}

unsigned int DumpLayout::charAt(unsigned int i) const
{
    if (words)
        return colon + 2 + i + i / 4;
    return colon + 2 + i + (i >= 8 ? 1 : 0);
}

// Fills body with one line: the bytes of [lineStart, lineStart + 16) that lie
// within [first, end) in hex and, when chars is set, as characters.
void dumpLine(std::string& body, const DumpLayout& layout, const char* digits,
              const unsigned char* lineStart, const unsigned char* first,
              const unsigned char* end, bool chars)
{
    body.assign(chars ? layout.length : layout.colon, ' ');
    if (chars)
        body[layout.colon] = ':';
    for (unsigned int i = 0; i < 16; ++i) {
        const unsigned char* p = lineStart + i;
        if (p < first || p >= end)
            continue;
        unsigned int at = layout.hexAt(i);
        body[at] = digits[*p >> 4];
        body[at + 1] = digits[*p & 0x0F];
        if (chars)
            body[layout.charAt(i)] = (*p >= 0x20 && *p <= 0x7E) ? static_cast<char>(*p) : '.';
    }
}

const DumpLayout kByteLayout = {false, 68, 49};
const DumpLayout kWordLayout = {true, 65, 43};
const DumpLayout kMemLayout = {false, 69, 50};

}  // namespace

void z_setTraceLevel(int level) { z_traceLevel = level; }

int z_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    return 1;
}

void z_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logFormatted(LM_ERROR, -1, nullptr, format, args);
    va_end(args);
}

void z_debug(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logFormatted(LM_DEBUG, 0, nullptr, format, args);
    va_end(args);
}

const char* z_lastError() { return lastErrorText.c_str(); }

void z_clearLastError() { lastErrorText.clear(); }

void _FunctionTracer::error(const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    logFormatted(LM_ERROR, -1, m_name, format, args);
    va_end(args);
}

void _FunctionTracer::debug(const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    logFormatted(LM_DEBUG, 0, m_name, format, args);
    va_end(args);
}

void _FunctionTracer::aceError(const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    logAce(LM_ERROR, -1, m_name, format, args);
    va_end(args);
}

void _FunctionTracer::aceDebug(const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    logAce(LM_DEBUG, 0, m_name, format, args);
    va_end(args);
}

int _FunctionTracer::printf(const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    int result = printPrefixed(m_name, format, args);
    va_end(args);
    return result;
}

void _FunctionTracer::enter(const char* name, const char* file, int line)
{
    std::string text(name);
    text += '\n';
    logText(LM_DEBUG, 0, file, line, text.c_str());
}

void _Assert(const char* file, int line, const char* expression)
{
    char where[32];
    std::snprintf(where, sizeof where, "(%d): ", line);
    throw std::runtime_error(std::string(baseName(file)) + where + "ASSERT(" + expression + ")");
}

void _Panic(const char* message, const char* file, int line)
{
    char where[32];
    std::snprintf(where, sizeof where, "(%d): ", line);
    throw std::runtime_error(std::string("Panic! ") + baseName(file) + where + message);
}

void z_vappendf(std::string& out, const char* format, va_list args)
{
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    if (length > 0) {
        size_t at = out.size();
        out.resize(at + length + 1);
        std::vsnprintf(&out[at], length + 1, format, again);
        out.resize(at + length);
    }
    va_end(again);
}

void z_appendf(std::string& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    z_vappendf(out, format, args);
    va_end(args);
}

void del_space(char* text)
{
    if (!text)
        return;
    char* start = text;
    while (isTrimmed(*start))
        ++start;
    size_t length = std::strlen(start);
    std::memmove(text, start, length + 1);
    while (length > 0 && isTrimmed(text[length - 1]))
        --length;
    text[length] = '\0';
}

void hex_dump(const char* data, unsigned int length, std::string& out, int flags)
{
    out.clear();
    if (length == 0)
        return;
    const DumpLayout& layout = (flags & Z_HEX_WORDS) ? kWordLayout : kByteLayout;
    const char* digits = (flags & Z_HEX_UPPER) ? "0123456789ABCDEF" : "0123456789abcdef";
    bool chars = flags & Z_HEX_CHARS;
    bool lineEnd = chars || (flags & Z_HEX_NEWLINE);
    const unsigned char* first = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* end = first + length;
    unsigned long offset = 0;
    std::string body;
    for (const unsigned char* line = first; line < end; line += 16) {
        if (flags & Z_HEX_OFFSET) {
            char label[24];
            std::snprintf(label, sizeof label, "%08lx ", offset);
            out += label;
        }
        dumpLine(body, layout, digits, line, first, end, chars);
        out += body;
        if (lineEnd) {
            if (flags & Z_HEX_BACKSLASH)
                out += '\\';
            out += '\n';
        }
        offset += layout.words ? 8 : 16;
    }
}

void mem_dump(const char* from, const char* to, unsigned long label, int exact)
{
    const unsigned char* first = reinterpret_cast<const unsigned char*>(from);
    const unsigned char* end = reinterpret_cast<const unsigned char*>(to);
    const unsigned char* line = first;
    if (!exact) {
        line = reinterpret_cast<const unsigned char*>(reinterpret_cast<uintptr_t>(first) & ~uintptr_t(15));
        label &= ~15UL;
    }
    std::string body;
    for (; line < end; line += 16, label += 16) {
        dumpLine(body, kMemLayout, "0123456789abcdef", line, first, end, true);
        body += '\n';
        z_printf("%08lx %s", label, body.c_str());
    }
}
