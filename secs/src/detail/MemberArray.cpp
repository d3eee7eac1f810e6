/*
 * Publishes member blocks to concurrent readers through atomic stores. Appending, copying and
 * assigning all put a new block in place through replace, while copy takes the snapshot they start
 * from.
 */
#include "detail/MemberArray.h"

#include <algorithm>

namespace secs_detail {

namespace {

// Most lists of the standard layouts have one to four members.
const unsigned kFirstCapacity = 4;

}  // namespace

MemberArray::MemberArray(const MemberArray& other)
{
    const std::vector<ZS2ItemType*> members = other.copy();
    if (!members.empty())
        replace(members, static_cast<unsigned>(members.size()));
}

MemberArray& MemberArray::operator=(const MemberArray& other)
{
    if (this != &other) {
        const std::vector<ZS2ItemType*> members = other.copy();
        // At least kFirstCapacity, even for an empty source: a capacity of 0 would double to 0,
        // leaving append no room to write.
        replace(members, std::max(kFirstCapacity, static_cast<unsigned>(members.size())));
    }
    return *this;
}

void MemberArray::append(ZS2ItemType* member)
{
    Block* block = m_current.load(std::memory_order_relaxed);
    if (!block || block->count.load(std::memory_order_relaxed) == block->capacity) {
        // Capacities run 4, 8, 16: the fifth member moves the first four into a block of 8.
        replace(copy(), block ? 2 * block->capacity : kFirstCapacity);
        block = m_current.load(std::memory_order_relaxed);
    }
    const unsigned count = block->count.load(std::memory_order_relaxed);
    block->members[count] = member;
    // Stored after the member is written, so a reader that sees the new count also sees the
    // pointer.
    block->count.store(count + 1, std::memory_order_release);
}

std::vector<ZS2ItemType*> MemberArray::copy() const
{
    const Block* block = m_current.load(std::memory_order_acquire);
    if (!block)
        return {};
    const unsigned count = block->count.load(std::memory_order_acquire);
    return std::vector<ZS2ItemType*>(block->members.get(), block->members.get() + count);
}

void MemberArray::replace(const std::vector<ZS2ItemType*>& members, unsigned capacity)
{
    std::unique_ptr<Block> block(new Block(capacity));
    std::copy(members.begin(), members.end(), block->members.get());
    block->count.store(static_cast<unsigned>(members.size()), std::memory_order_relaxed);
    // Owned before it is published: if push_back throws, m_current still points to the previous
    // block.
    m_blocks.push_back(std::move(block));
    m_current.store(m_blocks.back().get(), std::memory_order_release);
}

}  // namespace secs_detail
