// What the fuzz targets share: the library's log written by ACE as by
// default but to nowhere, a print sink that keeps the last text it was given,
// the heap budget of one input, and the finding of a broken invariant.
//
// The targets run every input in libFuzzer's main thread; all of this is
// meant for that one thread.
#ifndef SECS_FUZZ_FUZZSUPPORT_H
#define SECS_FUZZ_FUZZSUPPORT_H

#include <ace/Log_Msg.h>
#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>

#include "ZS2DefineMessage.h"
#include "ZS2InterpBase.h"

namespace fuzz {

// A broken invariant: the message, then an abort, which libFuzzer reports as
// a crash and keeps the input of.
[[noreturn]] inline void finding(const char* what)
{
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

// The library logs every refused input. ACE formats and writes each record
// itself, as it does for its default stderr destination, but into a stream
// buffer that drops the text, so that millions of inputs stay silent while
// ACE's own printing of the library's texts is exercised. Install once, in
// the thread that runs the inputs.
class QuietLog {
public:
    static void install()
    {
        static QuietLog quiet;
        ACE_Log_Msg* log = ACE_Log_Msg::instance();
        log->msg_ostream(&quiet.m_stream, false);
        log->clr_flags(ACE_Log_Msg::STDERR);
        log->set_flags(ACE_Log_Msg::OSTREAM);
    }

private:
    class Drop : public std::streambuf {
    protected:
        int_type overflow(int_type c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    };

    QuietLog() : m_stream(&m_drop) {}

    Drop m_drop;
    std::ostream m_stream;
};

// Keeps the text of the last print, so that the formatted output is
// produced and looked at, not only asked for.
class TextSink : public ZS2InterpBase {
public:
    TextSink(bool xmlForm, bool showNames) : ZS2InterpBase(xmlForm, showNames) {}
    void print(const std::string& text) override { m_text += text; }
    std::string take()
    {
        std::string text;
        text.swap(m_text);
        return text;
    }

private:
    std::string m_text;
};

// The heap one input may hold at once, counted from what the process held
// when the input began: 8 MiB. An input of at most 4 KB (-max_len=4096) that
// makes the library hold more, for example by believing a length field
// before the bytes are there, is a finding. libFuzzer's -malloc_limit_mb
// catches a single large allocation; this catches many smaller ones.
// The sanitizer's own shadow memory and quarantine are not counted.
class HeapBudget {
public:
    enum : long long { LIMIT = 8LL << 20 };

    // Hooks the allocator once; the budget counts only while one is alive.
    static void install() { __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree); }

    HeapBudget()
    {
        s_inUse = 0;
        s_peak = 0;
        s_counting = true;
    }
    ~HeapBudget()
    {
        s_counting = false;
        if (s_peak > LIMIT) {
            std::fprintf(stderr, "fuzz finding: one input held %lld bytes of heap at once (budget %lld)\n",
                         static_cast<long long>(s_peak), static_cast<long long>(LIMIT));
            std::abort();
        }
    }
    HeapBudget(const HeapBudget&) = delete;
    HeapBudget& operator=(const HeapBudget&) = delete;

private:
    static void onMalloc(const volatile void*, size_t size)
    {
        if (!s_counting)
            return;
        long long now = s_inUse.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
        if (now > s_peak)
            s_peak = now;
    }
    static void onFree(const volatile void* block)
    {
        if (s_counting && block)
            s_inUse -= static_cast<long long>(__sanitizer_get_allocated_size(const_cast<const void*>(block)));
    }

    static inline std::atomic<bool> s_counting{false};
    static inline std::atomic<long long> s_inUse{0};
    static inline std::atomic<long long> s_peak{0};
};

// What every target's LLVMFuzzerInitialize does first: the quiet log, the
// heap budget and, for the targets that decode against them, the built-in
// definitions.
inline void setUp(bool withDefinitions)
{
    QuietLog::install();
    HeapBudget::install();
    if (withDefinitions && ZS2DefineMessage::define() < 0)
        finding("the built-in definitions did not register");
}

}  // namespace fuzz

#endif
