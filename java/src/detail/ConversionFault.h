// The fault of one message conversion, named by the item it happened at. A
// conversion runs inside a FaultScope on its thread; every converter that
// refuses an item (or meets a Java exception) notes its reason, and the
// position of the item being converted is kept by an ItemScope per item, so
// that the first reason of the conversion becomes one text that names the
// item: "item 1.2 (U1): Parse error ("UInt1" other object found)".
//
// Positions are those of getChildAt: the members of the top list counted from
// 0, a nested member as the list's position, a dot and its own; the message's
// top item or list itself is "top item". The format is the item's format code
// as the Java item carries it ("U1", "I2 array", "L"), left out where it is
// not known yet.
//
// Thread safety: everything here is per thread (thread-local); a conversion
// and its scopes live on the thread that converts. Internal to the Java
// binding.
#ifndef SECS_JNI_DETAIL_CONVERSIONFAULT_H
#define SECS_JNI_DETAIL_CONVERSIONFAULT_H

#include <string>

struct _FunctionTracer;

namespace secs_jni {

// One conversion: opens an empty fault record on this thread, and closes it
// when it goes out of scope. Scopes nest: an inner one (a converter called by
// another) shares the outer record.
class FaultScope {
public:
    FaultScope();
    ~FaultScope();
    FaultScope(const FaultScope&) = delete;
    FaultScope& operator=(const FaultScope&) = delete;

    bool faulted() const;
    // The fault naming its item, or the empty text when nothing was noted.
    std::string text() const;

private:
    bool m_outer;
};

// The item at `index` of the list being converted (kTop: the message's top
// item) while the scope lives.
class ItemScope {
public:
    static const int kTop = -1;
    explicit ItemScope(int index);
    ~ItemScope();
    ItemScope(const ItemScope&) = delete;
    ItemScope& operator=(const ItemScope&) = delete;

    // The item's format code, with the array flag 0x40 where it has one.
    static void format(int code);
};

// Notes the reason of a refusal (a text as logged, a final line feed is
// dropped) at the current item. The first reason of a conversion is kept;
// outside any FaultScope nothing is noted.
void noteFault(const std::string& reason);
// Logs the formatted text through the tracer, at error priority, and notes it.
void report(const _FunctionTracer& tracer, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace secs_jni

#endif
