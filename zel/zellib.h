// Diagnostics shared by the whole library: the process-wide trace level, the
// log functions over the ACE log, the per-operation function tracer, assertion
// and panic exceptions, the formatter that appends to a std::string, and the
// hexadecimal dump formatters.
//
// Any thread may call every function here. The trace level is a plain integer
// read without a lock; a change takes effect at the next comparison.
#ifndef ZELLIB_H
#define ZELLIB_H

#include <cstdarg>
#include <string>

// Trace thresholds: an operation announces its entry when the trace level is
// at or above its threshold. The level starts at 40, so nothing is traced.
enum {
    Z_TRACE_DEFAULT_LEVEL = 40,
    Z_TRACE_CONVERSION = 50,   // the Java object conversions
    Z_TRACE_ORDINARY = 80,     // every ordinary operation
    Z_TRACE_CONSTRUCTOR = 99   // constructors, destructors, copies, very frequent calls
};

// Formatted log texts are cut at this many bytes (terminator included). ACE
// prints one record of at most ACE_MAXLOGMSGLEN (4,096) characters, so a longer
// text reaches the ACE log as consecutive records of at most that size, in order.
enum { Z_LOG_TEXT_LIMIT = 0x3F00 };

// hex_dump flag bits.
enum {
    Z_HEX_WORDS = 0x0001,      // 2-byte groups instead of single bytes
    Z_HEX_UPPER = 0x0002,      // upper-case digits
    Z_HEX_OFFSET = 0x1000,     // each line starts with its offset ("%08lx ")
    Z_HEX_CHARS = 0x2000,      // ": " and the bytes as characters, then a line end
    Z_HEX_BACKSLASH = 0x4000,  // a backslash before each line end
    Z_HEX_NEWLINE = 0x8000     // a line end after each line even without the characters
};

// The process-wide trace level. It is a plain integer, read inline by the
// entry trace of every operation; change it only through z_setTraceLevel.
extern int z_traceLevel;

void z_setTraceLevel(int level);
inline int z_getTraceLevel() { return z_traceLevel; }

// Writes the formatted text to standard output unchanged; returns 1.
int z_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Log the formatted text at LM_ERROR (status -1) or LM_DEBUG (status 0).
void z_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void z_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The latest error text the calling thread logged (with its "name: "
// prefix), whether or not the log shows it; empty after z_clearLastError.
// Lets an operation that refused hand its reason to its caller.
const char* z_lastError();
void z_clearLastError();

// Throw std::runtime_error with "File.cpp(12): ASSERT(expr)" or
// "Panic! File.cpp(12): message"; the file is the part after the last backslash.
[[noreturn]] void _Assert(const char* file, int line, const char* expression);
[[noreturn]] void _Panic(const char* message, const char* file, int line);

// Append the formatted text to out, whatever its length (no cut). A format
// the C library cannot render appends nothing.
void z_vappendf(std::string& out, const char* format, va_list args);
void z_appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Trims blanks, tabs and line feeds at both ends, in place. Null is ignored.
void del_space(char* text);

// Replaces out by a hexadecimal dump of length bytes at data, laid out by the
// Z_HEX_ flags. Bytes past the end are neither read nor shown.
void hex_dump(const char* data, unsigned int length, std::string& out, int flags);

// Prints the bytes in [from, to) to standard output, 16 per line, each line
// preceded by its label ("%08lx "). With exact 0 the start and the label are
// first aligned down to a multiple of 16.
void mem_dump(const char* from, const char* to, unsigned long label, int exact);

// The function tracer of one operation: holds its qualified name (always a
// string literal; borrowed, never copied or freed) and prefixes the texts it
// logs with "name: ".
struct _FunctionTracer {
    const char* m_name;

    explicit _FunctionTracer(const char* name) : m_name(name) {}

    void error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    int printf(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // The same texts through ACE's own formatter, for texts that use its
    // directives (%t thread id, %P process id, %p the text and the system
    // error). ACE formats into its own buffer and cuts the text at
    // ACE_MAXLOGMSGLEN (4,096) characters, prefix included: keep such texts short.
    void aceError(const char* format, ...) const;
    void aceDebug(const char* format, ...) const;
    // Logs the entry trace "name\n" at LM_DEBUG with the source position.
    // Inline over a static form, so that an entry trace that is not taken
    // leaves the tracer unused and the compiler need not build it.
    void enter(const char* file, int line) const { enter(m_name, file, line); }
    static void enter(const char* name, const char* file, int line);
};

// The entry trace every operation begins with. The level is compared before
// anything is formatted, so a disabled trace costs one load and one comparison.
#define Z_TRACE_AT(threshold, name)                    \
    _FunctionTracer _ft(name);                         \
    if (z_getTraceLevel() >= (threshold))              \
    _ft.enter(__FILE__, __LINE__)

#define Z_TRACE(name) Z_TRACE_AT(Z_TRACE_ORDINARY, name)
#define Z_TRACE_CTOR(name) Z_TRACE_AT(Z_TRACE_CONSTRUCTOR, name)

#endif
