// The JNI plumbing every converter of the Java binding shares: the calling
// thread's JNI environment, the check that ends a conversion when Java threw,
// the local reference frame of one element, and the once-per-process look-up
// of Java classes and members kept as global references.
//
// Internal to the Java binding.
#ifndef SECS_JNI_DETAIL_JNISUPPORT_H
#define SECS_JNI_DETAIL_JNISUPPORT_H

#include <jni.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace secs_jni {

// The JNI environment of the calling thread, as the last init on this thread
// stored it; null on a thread that never called init. A JNIEnv is valid only
// on its own thread, so each thread keeps its own and the converters, which
// otherwise hold only immutable look-up results after their first init, may
// convert on several threads at once.
JNIEnv* env();
void setEnv(JNIEnv* env);

// True when a Java exception is pending after a JNI call. The exception is
// then cleared and logged at error priority as "Java exception during
// conversion: %s\n" with its text, and the caller ends its conversion with its
// failure value: no conversion goes on past a Java exception, and none leaves
// one pending for the Java caller.
bool failed(JNIEnv* env);

// A local reference frame for the references one element of a conversion
// makes, popped when the frame goes out of scope, so that a conversion of any
// number of elements needs only a bounded number of local references.
class LocalFrame {
public:
    // Room for `capacity` local references; ok() is false when the JVM could
    // not make the frame (the OutOfMemoryError is cleared).
    LocalFrame(JNIEnv* env, jint capacity);
    ~LocalFrame();
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;

    bool ok() const { return m_pushed; }
    // Pops the frame now and returns a reference to result that is valid in
    // the enclosing frame (null for null).
    jobject keep(jobject result);

private:
    JNIEnv* m_env;
    bool m_pushed;
};

// The Java classes and members one converter uses, looked up once per process
// (a process hosts one JVM) and kept as global references. Every look-up is
// checked: a missing class, method or field throws std::runtime_error naming
// it (with its JNI signature) after the pending Java error is cleared, and the
// cache stays unready, with what it had looked up released, so that the next
// init tries again.
//
// Thread safety: prepare() may be called on any thread; the look-ups run once,
// under one process-wide lock; ready() is an atomic read.
class ClassCache {
public:
    bool ready() const { return m_ready.load(std::memory_order_acquire); }

protected:
    ClassCache() = default;
    // Global references are not deleted on destruction: the process-wide
    // converters are destroyed at exit, when no JNI environment can be had.
    ~ClassCache() = default;
    ClassCache(const ClassCache&) = delete;
    ClassCache& operator=(const ClassCache&) = delete;

    // Stores env as the calling thread's environment and, when the cache is
    // not ready yet, runs lookUp(env); throws what lookUp throws.
    template <class LookUp>
    void prepare(JNIEnv* env, LookUp lookUp);

    // A global reference to the class; throws when there is none.
    jclass findClass(JNIEnv* env, const char* name);
    static jmethodID method(JNIEnv* env, jclass cls, const char* className, const char* name,
                            const char* signature);
    static jmethodID staticMethod(JNIEnv* env, jclass cls, const char* className, const char* name,
                                  const char* signature);
    static jfieldID field(JNIEnv* env, jclass cls, const char* className, const char* name,
                          const char* signature);

private:
    static std::mutex& lookUpMutex();
    void releaseClasses(JNIEnv* env);

    std::atomic<bool> m_ready{false};
    std::vector<jclass> m_classes;   // global references made by findClass
};

template <class LookUp>
void ClassCache::prepare(JNIEnv* env, LookUp lookUp)
{
    setEnv(env);
    if (ready())
        return;
    std::lock_guard<std::mutex> lock(lookUpMutex());
    if (ready())
        return;
    releaseClasses(env);
    try {
        lookUp(env);
    } catch (...) {
        releaseClasses(env);
        throw;
    }
    m_ready.store(true, std::memory_order_release);
}

// The trace names of a converter's operations.
#define SECS_JNI_CONVERTER_NAMES(cls)                                  \
    static constexpr const char* toObjName = #cls "::toObj";           \
    static constexpr const char* toItemObjName = #cls "::toItemObj";   \
    static constexpr const char* toAtomName = #cls "::toAtom";         \
    static constexpr const char* toArrayName = #cls "::toArray";      \
    static constexpr const char* toBulkName = #cls "::toBulk";        \
    static constexpr const char* fromBulkName = #cls "::fromBulk"

// The name of the Java item class, whose constructors every value converter
// looks up.
extern const char* const kItemClass;

}  // namespace secs_jni

#endif
