/*
 * Holds the JNI state and checks that converters share. The environment is kept per thread, and
 * failed() turns a pending Java exception into a log line, a noted fault and a plain true. Class
 * and member look-ups instead throw a C++ exception, on which ClassCache::prepare releases the
 * classes found so far.
 */
#include "detail/JniSupport.h"

#include <stdexcept>
#include <string>

#include "detail/ConversionFault.h"
#include "detail/JavaText.h"
#include "zellib.h"

namespace secs_jni {

const char* const kItemClass = "com/talvik/secs/SECSItem";

namespace {

thread_local JNIEnv* t_env = nullptr;

// Clears the error a failed look-up left pending and throws the text.
[[noreturn]] void lookUpFailed(JNIEnv* env, const std::string& text)
{
    env->ExceptionClear();
    throw std::runtime_error(text);
}

// The exception's toString(), or its absence when that throws too.
std::string describe(JNIEnv* env, jthrowable thrown)
{
    jclass cls = env->GetObjectClass(thrown);
    jmethodID toString = env->GetMethodID(cls, "toString", "()Ljava/lang/String;");
    jstring text = toString ? static_cast<jstring>(env->CallObjectMethod(thrown, toString)) : nullptr;
    env->DeleteLocalRef(cls);
    std::string result;
    // The order matters: utf8Bytes runs only with no exception pending and a text to read.
    if (env->ExceptionCheck() || !text || !utf8Bytes(env, text, result)) {
        env->ExceptionClear();
        result = "(no description)";
    }
    if (text)
        env->DeleteLocalRef(text);
    return result;
}

}  // namespace

JNIEnv* env() { return t_env; }

void setEnv(JNIEnv* env) { t_env = env; }

bool failed(JNIEnv* env)
{
    if (!env->ExceptionCheck())
        return false;
    jthrowable thrown = env->ExceptionOccurred();
    // Cleared before describe(), which calls back into Java; JNI does not allow that while an
    // exception is pending.
    env->ExceptionClear();
    const std::string text = "Java exception during conversion: " + describe(env, thrown);
    z_error("%s\n", text.c_str());
    noteFault(text);
    env->DeleteLocalRef(thrown);
    return true;
}

LocalFrame::LocalFrame(JNIEnv* env, jint capacity)
    : m_env(env), m_pushed(env->PushLocalFrame(capacity) == 0)
{
    if (!m_pushed)
        env->ExceptionClear();
}

LocalFrame::~LocalFrame()
{
    if (m_pushed)
        m_env->PopLocalFrame(nullptr);
}

jobject LocalFrame::keep(jobject result)
{
    // Without a frame of its own, result already belongs to the enclosing one. Otherwise m_pushed
    // is reset so that the destructor does not pop the caller's frame as well.
    if (!m_pushed)
        return result;
    m_pushed = false;
    return m_env->PopLocalFrame(result);
}

std::mutex& ClassCache::lookUpMutex()
{
    // One lock serves all caches, and it is not recursive. A lookUp passed to prepare() must
    // therefore not prepare another cache that is unready.
    static std::mutex mutex;
    return mutex;
}

jclass ClassCache::findClass(JNIEnv* env, const char* name)
{
    jclass local = env->FindClass(name);
    if (!local)
        lookUpFailed(env, std::string("Java class not found: ") + name);
    // The local reference ends with the native call; the global one outlives it and keeps the
    // class loaded, which the method and field ids depend on.
    jclass global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    if (!global)
        lookUpFailed(env, std::string("No global reference for the Java class ") + name);
    m_classes.push_back(global);
    return global;
}

namespace {

// The id looked up for className.name with signature; a null id ends the
// loading with "Java <kind> not found: Class.name signature".
template <class Id>
Id found(JNIEnv* env, Id id, const char* kind, const char* className, const char* name, const char* signature)
{
    // For class a/B, name count and signature ()I, the text is "Java method not found: a/B.count
    // ()I".
    if (!id)
        lookUpFailed(env, std::string("Java ") + kind + " not found: " + className + "." + name + " " + signature);
    return id;
}

}  // namespace

jmethodID ClassCache::method(JNIEnv* env, jclass cls, const char* className, const char* name,
                             const char* signature)
{
    return found(env, env->GetMethodID(cls, name, signature), "method", className, name, signature);
}

jmethodID ClassCache::staticMethod(JNIEnv* env, jclass cls, const char* className, const char* name,
                                   const char* signature)
{
    return found(env, env->GetStaticMethodID(cls, name, signature), "method", className, name, signature);
}

jfieldID ClassCache::field(JNIEnv* env, jclass cls, const char* className, const char* name,
                           const char* signature)
{
    return found(env, env->GetFieldID(cls, name, signature), "field", className, name, signature);
}

// prepare() calls this only while the cache is unready, since a ready converter still uses these
// references. Clearing the list keeps a second call from deleting them twice.
void ClassCache::releaseClasses(JNIEnv* env)
{
    for (jclass cls : m_classes)
        env->DeleteGlobalRef(cls);
    m_classes.clear();
}

}  // namespace secs_jni
