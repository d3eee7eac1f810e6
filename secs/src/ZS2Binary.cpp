/*
 * Keeps a binary item as one heap block with its byte count, and encodes, decodes and prints it.
 * Construction from bytes, appending and decoding all build a new block first and then hand it to
 * initv(), which releases the old content and adopts the block; copying between atoms goes through
 * ZS2Atom::copy() instead. An atom without bytes has a null block and count 0. The bytes need no
 * conversion on their way to or from a stream, as single bytes have no byte order.
 */
#include "ZS2Binary.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "ZS2InterpBase.h"
#include "ZS2Stream.h"
#include "detail/ItemHeaderCodec.h"
#include "detail/PrintTarget.h"
#include "detail/SmlPrint.h"
#include "detail/StreamAccess.h"
#include "zellib.h"

namespace {

// A new block holding a copy of the bytes; null for none.
unsigned char* copyOf(const unsigned char* data, unsigned int length)
{
    // No data and no length both give null, so a zero-length block is not allocated.
    if (!data || length == 0)
        return nullptr;
    unsigned char* block = new unsigned char[length];
    std::memcpy(block, data, length);
    return block;
}

}  // namespace

ZS2Binary::ZS2Binary()
{
    Z_TRACE_CTOR("ZS2Binary::ZS2Binary");
    initNull();
}

ZS2Binary::ZS2Binary(unsigned char byte)
{
    Z_TRACE_CTOR("ZS2Binary::ZS2Binary");
    initv(copyOf(&byte, 1), 1);
}

ZS2Binary::ZS2Binary(const unsigned char* data, unsigned int length)
{
    Z_TRACE_CTOR("ZS2Binary::ZS2Binary");
    unsigned char* block = copyOf(data, length);
    // The count follows the block, not the argument: a null pointer with length 5 gives count 0.
    initv(block, block ? length : 0);
}

ZS2Binary::ZS2Binary(const ZS2Binary& other) : ZS2Atom(other)
{
    Z_TRACE_CTOR("ZS2Binary::ZS2Binary");
}

ZS2Binary::~ZS2Binary()
{
    Z_TRACE_CTOR("ZS2Binary::~ZS2Binary");
}

ZS2Binary& ZS2Binary::operator=(const ZS2Binary& other)
{
    Z_TRACE_CTOR("ZS2Binary::operator=");
    copy(other);
    return *this;
}

const unsigned char* ZS2Binary::value() const
{
    Z_TRACE("ZS2Binary::value");
    return m_data.bytes;
}

void ZS2Binary::add(unsigned char byte)
{
    Z_TRACE("ZS2Binary::add");
    append(&byte, 1, "ZS2Binary::add(BYTE) - lack memory");
}

void ZS2Binary::add(const ZS2Binary* other)
{
    Z_TRACE("ZS2Binary::add");
    if (other && other->m_count && other->m_data.bytes)
        append(other->m_data.bytes, other->m_count, "ZS2Binary::add(ZS2Binary *) - lack memory");
}

// The old bytes and then the new ones in one new block. The new bytes may
// lie in this atom's own block (add(this)).
void ZS2Binary::append(const unsigned char* bytes, unsigned int n, const char* failure)
{
    // With 3 old bytes and 2 new ones the block has 5 bytes, and the new ones start at offset 3.
    unsigned int old = m_data.bytes ? m_count : 0;
    unsigned char* block = new (std::nothrow) unsigned char[old + n];
    if (!block)
        throw std::runtime_error(failure);
    if (old)
        std::memcpy(block, m_data.bytes, old);
    std::memcpy(block + old, bytes, n);
    // Must come after both copies, because initv() releases the old block, which is still the
    // source of the first copy and, for add(this), of the second.
    initv(block, old + n);
}

void ZS2Binary::printTo(const secs_detail::PrintTarget& target) const
{
    const unsigned char* bytes = m_data.bytes;
    unsigned int n = bytes ? m_count : 0;
    // A single byte prints without braces, as " 0x0A". Bytes 0A and FF print as " { 0x0A 0xFF }"
    // in plain form and " 0x0A 0xFF " in XML; no bytes give " { }" or " ".
    if (n == 1) {
        target(target.xml() ? " 0x%02X " : " 0x%02X", bytes[0]);
        return;
    }
    if (!target.xml())
        target(" {");
    for (unsigned int i = 0; i < n; ++i)
        target(" 0x%02X", bytes[i]);
    target(target.xml() ? " " : " }");
}

void ZS2Binary::dump() const
{
    Z_TRACE("ZS2Binary::dump");
    printTo(secs_detail::PrintTarget());
}

void ZS2Binary::print(ZS2InterpBase* sink) const
{
    Z_TRACE("ZS2Binary::print");
    if (secs_detail::printedAsSml(*this, sink))
        return;
    printTo(secs_detail::PrintTarget(sink));
}

int ZS2Binary::get(ZS2OStream& out) const
{
    Z_TRACE("ZS2Binary::get");
    unsigned int length = m_data.bytes ? m_count : 0;
    // Tested before anything is written, so an item that is too long leaves the stream as it was.
    if (length > secs_detail::MAX_ITEM_LENGTH)
        throw std::length_error("ZS2Binary::get()");
    unsigned char header[secs_detail::MAX_ITEM_HEADER];
    // The inner call fills header and gives its size before put() runs.
    secs_detail::StreamAccess::put(out, header, secs_detail::writeItemHeader(header, Z_BINARY, length));
    if (length)
        secs_detail::StreamAccess::put(out, m_data.bytes, length);
    // One test at the end covers both writes.
    return out ? 0 : -1;
}

// Announced bytes beyond the end of the data are never read: the atom then
// holds no bytes and the result is -1.
int ZS2Binary::set(ZS2IStream& in)
{
    Z_TRACE("ZS2Binary::set");
    ZS2ItemHeader header;
    // A failure here keeps the atom's old content, whereas a failure after initNull() leaves it
    // empty.
    if (in.sgetItemHeader(header) < 0)
        return -1;
    in >> header;
    unsigned int length = header.dataLength();
    initNull();
    if (length == 0)
        return 0;
    // Checked before allocating, so a large announced length with little data behind it costs no
    // memory.
    if (static_cast<unsigned int>(in.remaining()) < length)
        return -1;
    unsigned char* block = new unsigned char[length];
    in.read(reinterpret_cast<char*>(block), static_cast<int>(length));
    initv(block, length);
    return 0;
}

// Writes nothing to the buffer; a binary item's bytes leave through get().
void ZS2Binary::getStreamData(unsigned char*) const
{
    Z_TRACE("ZS2Binary::getStreamData");
}

// Reads nothing and keeps the content; bytes arrive through set() or factory().
void ZS2Binary::setStreamData(unsigned char*)
{
    Z_TRACE("ZS2Binary::setStreamData");
}

// Does not return null, since any length is a whole number of one-byte elements.
ZS2Atom* ZS2Binary::factory(unsigned char* data, unsigned int length) const
{
    Z_TRACE("ZS2Binary::factory");
    return new ZS2Binary(data, length);
}

ZS2Atom* ZS2Binary::replicate() const
{
    Z_TRACE("ZS2Binary::replicate");
    ZS2Binary* atom = new ZS2Binary();
    *atom = *this;
    return atom;
}

// The old content is released while m_data still points to it, so data must not be the block the
// atom already holds.
void ZS2Binary::initv(unsigned char* data, unsigned int length)
{
    Z_TRACE("ZS2Binary::initv");
    clean();
    init(Z_BINARY, static_cast<int>(length), 1);
    m_data.bytes = data;
}

void ZS2Binary::initNull()
{
    Z_TRACE("ZS2Binary::initNull");
    clean();
    init(Z_BINARY, 0, 1);
    m_data.bytes = nullptr;
}
