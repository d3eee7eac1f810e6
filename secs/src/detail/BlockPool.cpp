#include "detail/BlockPool.h"

#include <list>
#include <mutex>
#include <new>
#include <string>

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
    GRAIN = 16,                     // the size classes are 16, 32, 48 and 64 bytes
    CLASSES = 4,
    LARGEST = CLASSES * GRAIN,
    SLOTS = BLOCK_KINDS * CLASSES,  // a size class of one kind of block
    TEXT_SLOT = SLOTS,              // the kept text objects
    ALL_SLOTS = SLOTS + 1,
    MAGAZINE_BLOCKS = 256,          // blocks of one magazine
    DEPOT_MAGAZINES = 48,           // full magazines the depot keeps per slot, and empty ones in all
    HEAP_BATCH = 32,                // blocks taken from the heap at once when the depot has none
    SPARE_NODES = 4096,             // list nodes a thread keeps
    NODE_BATCH = 512,               // list nodes that move between a thread and the depot at once (at least)
    LARGEST_NODE_BATCH = 4 * NODE_BATCH,  // the nodes of a longer list go to the heap
    DEPOT_NODE_BATCHES = 32         // batches of list nodes the depot keeps
};

typedef std::list<ZS2Item*> Members;

// The blocks of a slot are of its size class; the text slot's are text
// objects.
std::size_t slotBytes(int slot)
{
    return slot == TEXT_SLOT ? sizeof(std::string) : static_cast<std::size_t>(slot % CLASSES + 1) * GRAIN;
}

// A block of the slot back to the heap; a text object with its buffer.
void releaseBlock(void* block, int slot)
{
    if (slot == TEXT_SLOT)
        static_cast<std::string*>(block)->~basic_string();
    ::operator delete(block);
}

int slotOf(BlockKind kind, std::size_t size)
{
    return kind * CLASSES + (size == 0 ? 0 : static_cast<int>((size - 1) / GRAIN));
}

// Free blocks of one slot. The blocks' own bytes are not used, so that a
// block can be poisoned whole while it waits (and the leak checker still
// finds it through the magazine). A kept text object is not poisoned: the
// leak checker does not look into poisoned bytes for the buffer it holds
// (a use of a destroyed text atom is still reported at the atom).
struct Magazine {
    unsigned int count;
    void* blocks[MAGAZINE_BLOCKS];

    bool empty() const { return count == 0; }
    bool full() const { return count == MAGAZINE_BLOCKS; }

    void push(void* block, int slot)
    {
#ifdef SECS_POOL_POISON
        if (slot != TEXT_SLOT)
            ASAN_POISON_MEMORY_REGION(block, slotBytes(slot));
#else
        (void)slot;
#endif
        blocks[count++] = block;
    }

    void* pop(int slot)
    {
        void* block = blocks[--count];
#ifdef SECS_POOL_POISON
        ASAN_UNPOISON_MEMORY_REGION(block, slotBytes(slot));
#else
        (void)slot;
#endif
        return block;
    }

    // Every block back to the heap.
    void releaseBlocks(int slot)
    {
        while (!empty())
            releaseBlock(pop(slot), slot);
    }
};

// The magazines no thread holds: full ones per slot, and empty ones.
// Constant-initialized and never destroyed, so that it serves threads that
// end while the process exits.
struct Depot {
    std::mutex mutex;
    Magazine* full[ALL_SLOTS][DEPOT_MAGAZINES] = {};
    unsigned int fullCount[ALL_SLOTS] = {};
    Magazine* empty[DEPOT_MAGAZINES] = {};
    unsigned int emptyCount = 0;

    // Exchanges an empty magazine (or none) for a full one; the one given
    // back when there is no full one, or null.
    Magazine* exchangeEmpty(int slot, Magazine* given)
    {
        Magazine* extra = nullptr;
        Magazine* taken = given;
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (fullCount[slot] != 0) {
                taken = full[slot][--fullCount[slot]];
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
    Magazine* exchangeFull(int slot, Magazine* given)
    {
        Magazine* spare = takeEmpty();
        if (spare == nullptr)
            spare = newMagazine();
        if (spare != nullptr) {
            std::lock_guard<std::mutex> guard(mutex);
            if (fullCount[slot] < DEPOT_MAGAZINES) {
                full[slot][fullCount[slot]++] = given;
                return spare;
            }
        }
        given->releaseBlocks(slot);
        keepEmpty(spare);
        return given;
    }

    // Keeps a magazine of a thread that ends: a full one as full while
    // there is room, otherwise its blocks go to the heap and the magazine is
    // kept empty or destroyed.
    void retire(int slot, Magazine* magazine)
    {
        if (magazine == nullptr)
            return;
        if (magazine->full()) {
            std::lock_guard<std::mutex> guard(mutex);
            if (fullCount[slot] < DEPOT_MAGAZINES) {
                full[slot][fullCount[slot]++] = magazine;
                return;
            }
        }
        magazine->releaseBlocks(slot);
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

// Batches of list nodes that threads freed beyond what they keep, for the
// threads that append members faster than they recycle them (a reading
// thread decodes, an application thread destroys). Constant-initialized
// and never destroyed, as the block depot.
struct NodeDepot {
    std::mutex mutex;
    Members* batches[DEPOT_NODE_BATCHES] = {};
    unsigned int count = 0;

    // False when the depot is full; the batch stays the caller's.
    bool put(Members* batch)
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (count == DEPOT_NODE_BATCHES)
            return false;
        batches[count++] = batch;
        return true;
    }

    Members* take()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return count != 0 ? batches[--count] : nullptr;
    }
};

NodeDepot g_nodeDepot;

enum CacheState { UNUSED, ACTIVE, RELEASED };

// One thread's blocks, per slot: the magazine it allocates from and frees
// into, and a second one that is either empty or full, so that at least a
// magazine's worth of allocations or releases lies between two visits of the
// depot; and the list nodes it keeps (at most SPARE_NODES) and those it
// gathers beyond them until they make a batch for the node depot (a node is
// a heap block of std::list's own, moved by splicing). Trivially constructed
// and destroyed; ThreadEnd gives it back.
struct ThreadCache {
    Magazine* loaded[ALL_SLOTS];
    Magazine* previous[ALL_SLOTS];
    Members* spareNodes;
    Members* outgoingNodes;
    CacheState state;

    void release()
    {
        for (int c = 0; c < ALL_SLOTS; ++c) {
            g_depot.retire(c, loaded[c]);
            g_depot.retire(c, previous[c]);
            loaded[c] = previous[c] = nullptr;
        }
        delete spareNodes;
        delete outgoingNodes;
        spareNodes = outgoingNodes = nullptr;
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
    Magazine* made[2 * ALL_SLOTS];
    bool complete = true;
    for (Magazine*& magazine : made) {
        magazine = Depot::newMagazine();
        complete = complete && magazine != nullptr;
    }
    Members* spareNodes = new (std::nothrow) Members;
    Members* outgoingNodes = new (std::nothrow) Members;
    if (!complete || spareNodes == nullptr || outgoingNodes == nullptr) {
        for (Magazine* magazine : made)
            delete magazine;
        delete spareNodes;
        delete outgoingNodes;
        return nullptr;
    }
    t_end.arm();
    for (int c = 0; c < ALL_SLOTS; ++c) {
        cache->loaded[c] = made[c];
        cache->previous[c] = made[ALL_SLOTS + c];
    }
    cache->spareNodes = spareNodes;
    cache->outgoingNodes = outgoingNodes;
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

// A block of the slot from the heap, or null when no memory can be had: a
// new, empty text object for the text slot.
void* newBlock(int slot) noexcept
{
    if (slot == TEXT_SLOT)
        return new (std::nothrow) std::string;
    return ::operator new(slotBytes(slot), std::nothrow);
}

// The loaded magazine is empty: the second one when it is full, otherwise a
// full one from the depot, otherwise a batch of new blocks from the heap (so
// that a thread that allocates faster than others release does not ask the
// depot again at every allocation); a block from it, or null when none can
// be had.
__attribute__((noinline)) void* reload(ThreadCache* cache, int slot) noexcept
{
    if (cache == nullptr)
        return nullptr;
    Magazine*& loaded = cache->loaded[slot];
    Magazine*& previous = cache->previous[slot];
    if (!previous->empty())
        swap(loaded, previous);
    else
        loaded = g_depot.exchangeEmpty(slot, loaded);
    if (loaded->empty())
        for (int i = 0; i < HEAP_BATCH; ++i) {
            void* block = newBlock(slot);
            if (block == nullptr)
                break;
            loaded->push(block, slot);
        }
    return loaded->empty() ? nullptr : loaded->pop(slot);
}

void* refill(ThreadCache* cache, int slot)
{
    if (void* block = reload(cache, slot))
        return block;
    return ::operator new(slotBytes(slot));
}

// The loaded magazine is full: the second one when it is empty, otherwise an
// empty one from the depot, which takes the full second one; the block goes
// in. Without a cache the block goes to the heap.
__attribute__((noinline)) void spill(ThreadCache* cache, void* block, int slot)
{
    if (cache == nullptr) {
        ::operator delete(block);
        return;
    }
    Magazine*& loaded = cache->loaded[slot];
    Magazine*& previous = cache->previous[slot];
    if (!previous->empty())
        previous = g_depot.exchangeFull(slot, previous);
    swap(loaded, previous);
    loaded->push(block, slot);
}

}  // namespace

void* poolAllocate(BlockKind kind, std::size_t size)
{
    if (size > LARGEST)
        return ::operator new(size);
    const int slot = slotOf(kind, size);
    ThreadCache* cache = threadCache();
    if (cache != nullptr && !cache->loaded[slot]->empty())
        return cache->loaded[slot]->pop(slot);
    return refill(cache, slot);
}

void* poolAllocateNoThrow(BlockKind kind, std::size_t size) noexcept
{
    try {
        return poolAllocate(kind, size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void poolRelease(BlockKind kind, void* block, std::size_t size) noexcept
{
    if (block == nullptr)
        return;
    if (size > LARGEST) {
        ::operator delete(block);
        return;
    }
    const int slot = slotOf(kind, size);
    ThreadCache* cache = threadCache();
    if (cache != nullptr && !cache->loaded[slot]->full())
        cache->loaded[slot]->push(block, slot);
    else
        spill(cache, block, slot);
}

void poolReleaseToHeap(void* block) noexcept
{
    ::operator delete(block);
}

std::string* takeText() noexcept
{
    ThreadCache* cache = threadCache();
    if (cache != nullptr && !cache->loaded[TEXT_SLOT]->empty())
        return static_cast<std::string*>(cache->loaded[TEXT_SLOT]->pop(TEXT_SLOT));
    return static_cast<std::string*>(reload(cache, TEXT_SLOT));
}

void keepText(std::string* text) noexcept
{
    if (text == nullptr)
        return;
    ThreadCache* cache = threadCache();
    if (cache == nullptr || text->capacity() > KEPT_TEXT_CAPACITY) {
        text->~basic_string();
        poolRelease(ATOM_BLOCKS, text, sizeof(std::string));
        return;
    }
    text->clear();
    if (!cache->loaded[TEXT_SLOT]->full())
        cache->loaded[TEXT_SLOT]->push(text, TEXT_SLOT);
    else
        spill(cache, text, TEXT_SLOT);
}

MemberNodes::MemberNodes()
{
    ThreadCache* cache = threadCache();
    m_spare = cache != nullptr ? cache->spareNodes : nullptr;
}

bool MemberNodes::refill()
{
    Members* batch = g_nodeDepot.take();
    if (batch == nullptr)
        return false;
    m_spare->splice(m_spare->end(), *batch);
    delete batch;
    return true;
}

// The nodes beyond what a thread keeps gather, whole lists at a time, until
// they make a batch for the depot; they go to the heap when the depot is
// full or no batch can be had, and so do those of a list longer than a few
// batches. Every step moves whole lists, whose lengths std::list knows: no
// node is visited here (walking cold nodes to cut a batch cost as much as
// destroying the items they held).
void recycleMembers(Members& members) noexcept
{
    ThreadCache* cache = threadCache();
    if (cache == nullptr || members.size() > LARGEST_NODE_BATCH) {
        members.clear();
        return;
    }
    Members& spare = *cache->spareNodes;
    if (spare.size() + members.size() <= SPARE_NODES) {
        spare.splice(spare.end(), members);
        return;
    }
    Members& outgoing = *cache->outgoingNodes;
    outgoing.splice(outgoing.end(), members);
    if (outgoing.size() < NODE_BATCH)
        return;
    Members* batch = new (std::nothrow) Members;
    if (batch == nullptr) {
        outgoing.clear();
        return;
    }
    batch->swap(outgoing);
    if (!g_nodeDepot.put(batch))
        delete batch;
}

}  // namespace secs_detail
