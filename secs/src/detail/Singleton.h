// Double-checked creation of the process-wide singletons under ACE's lock for
// static objects, and their release. Internal to the library.
#ifndef SECS_DETAIL_SINGLETON_H
#define SECS_DETAIL_SINGLETON_H

#include <ace/Guard_T.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Static_Object_Lock.h>

#include <cerrno>

namespace secs_detail {

// Returns the instance in pointer, creating it with make() on first use; owned
// is set to 1 when this call created it. Null (errno ENOMEM) when make() fails.
template <class T, class Make>
T* singletonInstance(T*& pointer, int& owned, Make make)
{
    T* existing = __atomic_load_n(&pointer, __ATOMIC_ACQUIRE);
    if (existing)
        return existing;
    ACE_Recursive_Thread_Mutex* lock = ACE_Static_Object_Lock::instance();
    if (!lock)
        return nullptr;
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(*lock);
    if (!pointer) {
        T* created = make();
        if (!created) {
            errno = ENOMEM;
            return nullptr;
        }
        __atomic_store_n(&pointer, created, __ATOMIC_RELEASE);
        owned = 1;
    }
    return pointer;
}

// Destroys the instance when singletonInstance created it.
template <class T>
void singletonClose(T*& pointer, int& owned)
{
    ACE_Recursive_Thread_Mutex* lock = ACE_Static_Object_Lock::instance();
    if (!lock)
        return;
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(*lock);
    if (owned) {
        delete pointer;
        __atomic_store_n(&pointer, static_cast<T*>(nullptr), __ATOMIC_RELEASE);
        owned = 0;
    }
}

}  // namespace secs_detail

// Takes the mutex m for the rest of the scope, or returns the given value.
#define ZS2_LOCK_OR_RETURN(m, ...)                          \
    ACE_Guard<ACE_Recursive_Thread_Mutex> guard(m);        \
    if (!guard.locked())                                   \
    return __VA_ARGS__

#endif
