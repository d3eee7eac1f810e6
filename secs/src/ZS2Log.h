// How much of the library's log a program sees. The runtime logs its
// progress at debug priority (LM_DEBUG: sessions started, threads ending,
// the entry traces) and its failures at error priority (LM_ERROR), all
// through ACE's log, whose process-wide priority mask decides what is shown.
//
// The plain runtime never touches that mask. A ZS2Session, when it is
// initialized in a program that has configured neither the mask nor this
// class, hides the debug texts (and ACE's own notices below warnings) and
// keeps the errors; ZS2Log::debug(true) shows them again.
//
// Threads: any thread; the mask is process-wide.
#ifndef ZS2LOG_H
#define ZS2LOG_H

class ZS2Log {
public:
    // Shows or hides the debug texts; errors stay shown. The log counts as
    // configured from here on.
    static void debug(bool on);
    // Hides the debug texts unless the application configured the log
    // itself (ACE's mask changed from its default, or debug() called).
    static void quietUnlessConfigured();
};

#endif
