// The class-specific allocation functions of the classes whose objects come
// from the per-thread block caches (detail/BlockPool.h): atoms and message
// items. SECS_POOLED_ALLOCATION_MEMBERS declares them in the class, which
// keeps the forms of placement new; SECS_POOLED_ALLOCATION defines them in
// the class's unit, which includes detail/BlockPool.h. Internal to the
// library.
#ifndef SECS_DETAIL_POOLEDALLOCATION_H
#define SECS_DETAIL_POOLEDALLOCATION_H

#include <cstddef>
#include <new>

#define SECS_POOLED_ALLOCATION_MEMBERS                                                 \
    static void* operator new(std::size_t size);                                       \
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;       \
    static void* operator new(std::size_t, void* place) noexcept { return place; }     \
    static void operator delete(void* block, std::size_t size) noexcept;               \
    static void operator delete(void* block, const std::nothrow_t&) noexcept;          \
    static void operator delete(void*, void*) noexcept {}

// The definitions of the class-specific allocation functions that Class
// declares over the pool, with blocks of the kind: new, nothrow new, sized
// delete, and the delete of a nothrow new whose constructor failed.
#define SECS_POOLED_ALLOCATION(Class, kind)                                            \
    void* Class::operator new(std::size_t size)                                        \
    {                                                                                  \
        return secs_detail::poolAllocate(kind, size);                                  \
    }                                                                                  \
    void* Class::operator new(std::size_t size, const std::nothrow_t&) noexcept        \
    {                                                                                  \
        return secs_detail::poolAllocateNoThrow(kind, size);                           \
    }                                                                                  \
    void Class::operator delete(void* block, std::size_t size) noexcept                \
    {                                                                                  \
        secs_detail::poolRelease(kind, block, size);                                   \
    }                                                                                  \
    void Class::operator delete(void* block, const std::nothrow_t&) noexcept           \
    {                                                                                  \
        secs_detail::poolReleaseToHeap(block);                                         \
    }

#endif
