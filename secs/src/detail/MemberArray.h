// The members of a list definition: appended by the thread that registers
// definitions while any number of decoding threads read them, with no lock on
// either side. Internal to the library.
//
// The members sit in a block of fixed capacity. A new member is written to the
// first free place, then the block's count is raised with release order; a
// reader loads the block and its count with acquire order and reads only the
// places below that count, which are never written again. A full block is
// replaced by a copy twice its size. Replaced blocks stay allocated until the
// array is destroyed, because a reader may still be reading one; they hold
// less than the current block does.
//
// Thread safety: size, at and copy may run in any thread beside one thread
// that appends or assigns; two threads must not append at the same time.
#ifndef SECS_DETAIL_MEMBERARRAY_H
#define SECS_DETAIL_MEMBERARRAY_H

#include <atomic>
#include <memory>
#include <vector>

class ZS2ItemType;

namespace secs_detail {

class MemberArray {
public:
    MemberArray() = default;
    MemberArray(const MemberArray& other);
    MemberArray& operator=(const MemberArray& other);

    void append(ZS2ItemType* member);

    unsigned size() const
    {
        const Block* block = m_current.load(std::memory_order_acquire);
        return block ? block->count.load(std::memory_order_acquire) : 0;
    }

    // Null when index is not below size().
    ZS2ItemType* at(unsigned index) const
    {
        const Block* block = m_current.load(std::memory_order_acquire);
        return block && index < block->count.load(std::memory_order_acquire) ? block->members[index] : nullptr;
    }

    // The members as they are now.
    std::vector<ZS2ItemType*> copy() const;

private:
    struct Block {
        explicit Block(unsigned room) : capacity(room), members(new ZS2ItemType*[room]) {}
        std::atomic<unsigned> count{0};
        const unsigned capacity;
        const std::unique_ptr<ZS2ItemType*[]> members;
    };

    // A new current block of the given capacity holding members.
    void replace(const std::vector<ZS2ItemType*>& members, unsigned capacity);

    std::atomic<Block*> m_current{nullptr};
    // Every block made, the current one last.
    std::vector<std::unique_ptr<Block>> m_blocks;
};

}  // namespace secs_detail

#endif
