// The allocation of atoms and message items: small blocks of a few sizes
// (up to 64 bytes, in steps of 16) taken from bounded caches per thread
// instead of one heap allocation each, so that decoding a message and
// destroying it again costs next to no calls of the heap.
//
// Every block is a heap block of its own, allocated with ::operator new at
// the rounded size of its class, so that any block may go back to the heap
// at any time: a block freed in another thread than the one it came from goes
// into the freeing thread's cache, and what a thread cannot keep goes, a
// magazine of blocks at a time, to one process-wide depot of bounded size,
// from which every thread refills, or back to the heap. So the memory held for
// reuse is bounded whichever thread allocates and whichever frees (a receiver
// that decodes and an application that destroys). A thread's cache goes to
// the depot or the heap when the thread ends; a block freed after that goes
// to the heap directly.
//
// In an AddressSanitizer build a block that lies in a cache is poisoned, so
// that a use of a destroyed atom or item is reported.
//
// The members of list items and messages are held in std::list nodes of
// their own; a thread keeps a bounded number of the nodes of destroyed lists
// as well (recycleMembers), and the decoder appends the members of what it
// decodes with them (MemberNodes) instead of a heap allocation each. What a
// thread recycles beyond its bound goes to a depot of node batches of
// bounded size, from which a decoding thread that has none left refills, so
// that nodes made in one thread and freed in another do not go through the
// heap either. The
// nodes are std::list's own, moved by splicing, so every list stays a
// plain std::list<ZS2Item*>.
//
// Any thread may call these; the caches are per thread and the depot is
// guarded by its own mutex, which is held only while a batch moves.
// Internal to the library.
#ifndef SECS_DETAIL_BLOCKPOOL_H
#define SECS_DETAIL_BLOCKPOOL_H

#include <cstddef>
#include <list>
#include <string>

class ZS2Item;

namespace secs_detail {

// Each kind of block has caches of its own. Atoms and message items are kept
// apart: sharing one cache, they made a round trip with many messages in
// flight (HSMS, 32 outstanding S6F11 of 20 KB, decoded in the receiver and
// destroyed in the application) cost about 15 % more processor time than
// with the heap; kept apart they cost no more.
enum BlockKind { ATOM_BLOCKS, ITEM_BLOCKS, BLOCK_KINDS };

// A block of at least `size` bytes; throws std::bad_alloc as ::operator new
// does. Sizes above the largest class are plain heap blocks.
__attribute__((visibility("hidden"))) void* poolAllocate(BlockKind kind, std::size_t size);
// The same, or null when no memory can be had.
__attribute__((visibility("hidden"))) void* poolAllocateNoThrow(BlockKind kind, std::size_t size) noexcept;
// Takes back a block from poolAllocate of the same kind and size (null is
// ignored).
__attribute__((visibility("hidden"))) void poolRelease(BlockKind kind, void* block, std::size_t size) noexcept;
// Takes back a block whose size is not known, straight to the heap (a
// constructor that failed after a nothrow allocation).
__attribute__((visibility("hidden"))) void poolReleaseToHeap(void* block) noexcept;

// Text objects are kept with their character buffers: a text atom's
// std::string, emptied, waits in the caches and the depot as the blocks do,
// so that a text decoded in the reading thread and destroyed in an
// application thread costs neither thread a call of the heap. (Through the
// heap, each free of a buffer that another thread allocated takes that
// thread's arena lock, for which the decoding thread then waits: with 32
// event reports of 100 texts in flight, the whole round trip serialised on
// it.) A text whose buffer holds more than KEPT_TEXT_CAPACITY bytes is not
// kept, so that the memory held for reuse stays bounded.
enum { KEPT_TEXT_CAPACITY = 256 };
// An empty text object that keeps its buffer; null when none can be had.
__attribute__((visibility("hidden"))) std::string* takeText() noexcept;
// Takes back a text object (null is ignored), kept or destroyed; its block
// is a heap block of sizeof(std::string) bytes (from newText, takeText or a
// plain new std::string).
__attribute__((visibility("hidden"))) void keepText(std::string* text) noexcept;

// The list nodes the calling thread keeps, found once for a run of appends
// (the decoder takes one for each message). Used by that thread only.
class MemberNodes {
public:
    __attribute__((visibility("hidden"))) MemberNodes();

    // Appends item to `into` in a node this thread kept, or a new one;
    // throws std::bad_alloc as push_back does.
    void append(std::list<ZS2Item*>& into, ZS2Item* item)
    {
        if (m_spare == nullptr || (m_spare->empty() && !refill())) {
            into.push_back(item);
            return;
        }
        into.splice(into.end(), *m_spare, m_spare->begin());
        into.back() = item;
    }

private:
    // Takes a batch of nodes that other threads recycled from the depot:
    // false when it has none.
    __attribute__((visibility("hidden"))) bool refill();

    std::list<ZS2Item*>* m_spare;
};
// Empties `members`, whose items the caller has destroyed; this thread keeps
// the nodes while it holds fewer than a bound.
__attribute__((visibility("hidden"))) void recycleMembers(std::list<ZS2Item*>& members) noexcept;

}  // namespace secs_detail

#endif
