#include "detail/BlockPool.h"

#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define SECS_POOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SECS_POOL_POISON 1
#endif
#endif

#ifdef SECS_POOL_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace secs_detail {

namespace {

enum {
    GRAIN = 16,                 // the classes are 16, 32, 48 and 64 bytes
    CLASSES = 4,
    MAGAZINE_BLOCKS = 256,      // blocks of one magazine
    DEPOT_MAGAZINES = 64        // full magazines the depot keeps per class, and empty ones in all
};

std::size_t classBytes(int sizeClass) { return static_cast<std::size_t>(sizeClass + 1) * GRAIN; }

int classOf(std::size_t size) { return size == 0 ? 0 : static_cast<int>((size - 1) / GRAIN); }

// Free blocks of one class. The blocks' own bytes are not used, so that a
// block can be poisoned whole while it waits (and the leak checker still
// finds it through the magazine).
struct Magazine {
    unsigned int count;
    void* blocks[MAGAZINE_BLOCKS];

    bool empty() const { return count == 0; }
    bool full() const { return count == MAGAZINE_BLOCKS; }

    void push(void* block, int sizeClass)
    {
#ifdef SECS_POOL_POISON
        ASAN_POISON_MEMORY_REGION(block, classBytes(sizeClass));
#else
        (void)sizeClass;
#endif
        blocks[count++] = block;
    }

    void* pop(int sizeClass)
    {
        void* block = blocks[--count];
#ifdef SECS_POOL_POISON
        ASAN_UNPOISON_MEMORY_REGION(block, classBytes(sizeClass));
#else
        (void)sizeClass;
#endif
        return block;
    }

    // Every block back to the heap.
    void releaseBlocks(int sizeClass)
    {
        while (!empty())
            ::operator delete(pop(sizeClass));
    }
};

// The magazines no thread holds: full ones per class, and empty ones.
// Constant-initialized and never destroyed, so that it serves threads that
// end while the process exits.
struct Depot {
    std::mutex mutex;
    Magazine* full[CLASSES][DEPOT_MAGAZINES] = {};
    unsigned int fullCount[CLASSES] = {};
    Magazine* empty[DEPOT_MAGAZINES] = {};
    unsigned int emptyCount = 0;

    // Exchanges an empty magazine (or none) for a full one; the one given
    // back when there is no full one, or null.
    Magazine* exchangeEmpty(int sizeClass, Magazine* given)
    {
        Magazine* extra = nullptr;
        Magazine* taken = given;
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (fullCount[sizeClass] != 0) {
                taken = full[sizeClass][--fullCount[sizeClass]];
                if (given != nullptr && emptyCount < DEPOT_MAGAZINES)
                    empty[emptyCount++] = given;
                else
                    extra = given;
            }
        }
        delete extra;
        return taken;
    }

    // Exchanges a full magazine for an empty one (a new one when the depot
    // has none). When the depot holds as many full ones as it may, or no
    // magazine can be had, the blocks go back to the heap and the emptied
    // magazine comes back.
    Magazine* exchangeFull(int sizeClass, Magazine* given)
    {
        Magazine* spare = takeEmpty();
        if (spare == nullptr)
            spare = newMagazine();
        if (spare != nullptr) {
            std::lock_guard<std::mutex> guard(mutex);
            if (fullCount[sizeClass] < DEPOT_MAGAZINES) {
                full[sizeClass][fullCount[sizeClass]++] = given;
                return spare;
            }
        }
        given->releaseBlocks(sizeClass);
        keepEmpty(spare);
        return given;
    }

    // Keeps a magazine of a thread that ends: a full one as full while
    // there is room, otherwise its blocks go to the heap and the magazine is
    // kept empty or destroyed.
    void retire(int sizeClass, Magazine* magazine)
    {
        if (magazine == nullptr)
            return;
        if (magazine->full()) {
            std::lock_guard<std::mutex> guard(mutex);
            if (fullCount[sizeClass] < DEPOT_MAGAZINES) {
                full[sizeClass][fullCount[sizeClass]++] = magazine;
                return;
            }
        }
        magazine->releaseBlocks(sizeClass);
        keepEmpty(magazine);
    }

    Magazine* takeEmpty()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return emptyCount != 0 ? empty[--emptyCount] : nullptr;
    }

    // An empty magazine (null is ignored) kept for reuse while there is room.
    void keepEmpty(Magazine* magazine)
    {
        if (magazine == nullptr)
            return;
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (emptyCount < DEPOT_MAGAZINES) {
                empty[emptyCount++] = magazine;
                return;
            }
        }
        delete magazine;
    }

    // An empty magazine from the heap; null when no memory can be had.
    static Magazine* newMagazine()
    {
        Magazine* magazine = new (std::nothrow) Magazine;
        if (magazine != nullptr)
            magazine->count = 0;
        return magazine;
    }
};

Depot g_depot;

enum CacheState { UNUSED, ACTIVE, RELEASED };

// One thread's blocks, per class: the magazine it allocates from and frees
// into, and a second one that is either empty or full, so that at least a
// magazine's worth of allocations or releases lies between two visits of the
// depot. Trivially constructed and destroyed; ThreadEnd gives it back.
struct ThreadCache {
    Magazine* loaded[CLASSES];
    Magazine* previous[CLASSES];
    CacheState state;

    void release()
    {
        for (int c = 0; c < CLASSES; ++c) {
            g_depot.retire(c, loaded[c]);
            g_depot.retire(c, previous[c]);
            loaded[c] = previous[c] = nullptr;
        }
        state = RELEASED;
    }
};

thread_local ThreadCache t_cache;

// Registered at a thread's first use of its cache, it releases the cache when
// the thread ends.
struct ThreadEnd {
    ~ThreadEnd() { t_cache.release(); }
    void arm() {}
};

thread_local ThreadEnd t_end;

// The cache of a thread that has not used it yet, now in use; null once the
// thread has released it.
__attribute__((noinline)) ThreadCache* startCache(ThreadCache* cache)
{
    if (cache->state == RELEASED)
        return nullptr;
    Magazine* made[2 * CLASSES];
    bool complete = true;
    for (Magazine*& magazine : made) {
        magazine = Depot::newMagazine();
        complete = complete && magazine != nullptr;
    }
    if (!complete) {
        for (Magazine* magazine : made)
            delete magazine;
        return nullptr;
    }
    t_end.arm();
    for (int c = 0; c < CLASSES; ++c) {
        cache->loaded[c] = made[c];
        cache->previous[c] = made[CLASSES + c];
    }
    cache->state = ACTIVE;
    return cache;
}

// This thread's cache; null once the thread has released it. The address
// is looked up once (a shared library's thread-local address costs a call,
// which the compiler would otherwise repeat for every use).
inline ThreadCache* threadCache()
{
    ThreadCache* cache = &t_cache;
    asm("" : "+r"(cache));
    return cache->state == ACTIVE ? cache : startCache(cache);
}

template <class T>
void swap(T& a, T& b)
{
    T t = a;
    a = b;
    b = t;
}

// The loaded magazine is empty: the second one when it is full, otherwise a
// full one from the depot; a block from it, or from the heap when there is
// none.
__attribute__((noinline)) void* refill(ThreadCache* cache, int sizeClass)
{
    if (cache != nullptr) {
        Magazine*& loaded = cache->loaded[sizeClass];
        Magazine*& previous = cache->previous[sizeClass];
        if (!previous->empty())
            swap(loaded, previous);
        else
            loaded = g_depot.exchangeEmpty(sizeClass, loaded);
        if (!loaded->empty())
            return loaded->pop(sizeClass);
    }
    return ::operator new(classBytes(sizeClass));
}

// The loaded magazine is full: the second one when it is empty, otherwise an
// empty one from the depot, which takes the full second one; the block goes
// in. Without a cache the block goes to the heap.
__attribute__((noinline)) void spill(ThreadCache* cache, void* block, int sizeClass)
{
    if (cache == nullptr) {
        ::operator delete(block);
        return;
    }
    Magazine*& loaded = cache->loaded[sizeClass];
    Magazine*& previous = cache->previous[sizeClass];
    if (!previous->empty())
        previous = g_depot.exchangeFull(sizeClass, previous);
    swap(loaded, previous);
    loaded->push(block, sizeClass);
}

}  // namespace

void* poolAllocate(std::size_t size)
{
    if (size > classBytes(CLASSES - 1))
        return ::operator new(size);
    const int sizeClass = classOf(size);
    ThreadCache* cache = threadCache();
    if (cache != nullptr && !cache->loaded[sizeClass]->empty())
        return cache->loaded[sizeClass]->pop(sizeClass);
    return refill(cache, sizeClass);
}

void* poolAllocateNoThrow(std::size_t size) noexcept
{
    try {
        return poolAllocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void poolRelease(void* block, std::size_t size) noexcept
{
    if (block == nullptr)
        return;
    if (size > classBytes(CLASSES - 1)) {
        ::operator delete(block);
        return;
    }
    const int sizeClass = classOf(size);
    ThreadCache* cache = threadCache();
    if (cache != nullptr && !cache->loaded[sizeClass]->full())
        cache->loaded[sizeClass]->push(block, sizeClass);
    else
        spill(cache, block, sizeClass);
}

void poolReleaseToHeap(void* block) noexcept
{
    ::operator delete(block);
}

}  // namespace secs_detail
