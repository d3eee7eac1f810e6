#include "ZS2Stream.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "ZS2Atom.h"
#include "ZS2Item.h"
#include "ZS2List.h"
#include "ZS2ListItem.h"
#include "ZS2Message.h"
#include "detail/BigEndian.h"
#include "detail/ItemDecoding.h"
#include "detail/ItemHeaderCodec.h"
#include "detail/ItemKind.h"
#include "detail/ListAccess.h"
#include "detail/Prototypes.h"
#include "detail/StreamAccess.h"
#include "zellib.h"

namespace {

int clampSize(std::streamsize size)
{
    return size < 0 ? 0 : size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

}  // namespace

// ---------------------------------------------------------------------------
// ZS2StreamBuf

ZS2StreamBuf::ZS2StreamBuf()
{
    Z_TRACE_CTOR("ZS2StreamBuf::ZS2StreamBuf");
    char* block = new (std::nothrow) char[INITIAL_SIZE]();
    if (block != nullptr)
        adopt(block, INITIAL_SIZE, true);
}

ZS2StreamBuf::ZS2StreamBuf(char* data, int size)
{
    Z_TRACE_CTOR("ZS2StreamBuf::ZS2StreamBuf");
    if (data == nullptr || size < 0)
        size = 0;
    m_block = data;
    m_capacity = size;
    setp(data, data + size);
    m_savedEnd = data + size;
}

ZS2StreamBuf::~ZS2StreamBuf()
{
    Z_TRACE_CTOR("ZS2StreamBuf::~ZS2StreamBuf");
    release();
}

void ZS2StreamBuf::release()
{
    if (m_owned)
        delete[] m_block;
    m_block = nullptr;
    m_owned = false;
    m_capacity = 0;
}

// Both areas over `data`, positions at the start. A frozen buffer keeps no
// room, so its next write grows the block.
void ZS2StreamBuf::adopt(char* data, int size, bool owned)
{
    if (data == nullptr || size < 0)
        size = 0;
    m_block = data;
    m_owned = owned && data != nullptr;
    m_capacity = size;
    setg(data, data, data + size);
    m_savedEnd = data + size;
    setp(data, isFrozen() ? data : m_savedEnd);
}

void ZS2StreamBuf::getOver(char* data, int size)
{
    setg(data, data, data + size);
}

// Moves the write position within [pbase, saved end]. A frozen buffer that
// was left without room stays without room.
void ZS2StreamBuf::putAt(char* position)
{
    bool noRoom = isFrozen() && epptr() != m_savedEnd;
    int offset = static_cast<int>(position - pbase());
    setp(pbase(), noRoom ? position : m_savedEnd);
    pbump(offset);
}

char* ZS2StreamBuf::str()
{
    Z_TRACE("ZS2StreamBuf::str");
    freeze(true);
    return gptr();
}

char* ZS2StreamBuf::gcurptr() const
{
    Z_TRACE("ZS2StreamBuf::gcurptr");
    return gptr();
}

char* ZS2StreamBuf::gtop() const
{
    Z_TRACE("ZS2StreamBuf::gtop");
    return eback();
}

char* ZS2StreamBuf::pcurptr() const
{
    Z_TRACE("ZS2StreamBuf::pcurptr");
    return pptr();
}

char* ZS2StreamBuf::ptop() const
{
    Z_TRACE("ZS2StreamBuf::ptop");
    return pbase();
}

int ZS2StreamBuf::pcount() const
{
    Z_TRACE("ZS2StreamBuf::pcount");
    return pbase() == nullptr ? 0 : static_cast<int>(pptr() - pbase());
}

int ZS2StreamBuf::gsize() const
{
    Z_TRACE("ZS2StreamBuf::gsize");
    return static_cast<int>(egptr() - eback());
}

int ZS2StreamBuf::gremaining() const
{
    Z_TRACE("ZS2StreamBuf::gremaining");
    return static_cast<int>(egptr() - gptr());
}

void ZS2StreamBuf::gnext(int n)
{
    Z_TRACE("ZS2StreamBuf::gnext");
    long offset = static_cast<long>(gptr() - eback()) + n;
    offset = std::max(0L, std::min(offset, static_cast<long>(gsize())));
    setg(eback(), eback() + offset, egptr());
}

void ZS2StreamBuf::pnext(int n)
{
    Z_TRACE("ZS2StreamBuf::pnext");
    long offset = static_cast<long>(pcount()) + n;
    offset = std::max(0L, std::min(offset, static_cast<long>(m_savedEnd - pbase())));
    putAt(pbase() + offset);
}

void ZS2StreamBuf::greset()
{
    Z_TRACE("ZS2StreamBuf::greset");
    setg(eback(), eback(), egptr());
}

void ZS2StreamBuf::preset()
{
    Z_TRACE("ZS2StreamBuf::preset");
    putAt(pbase());
}

std::basic_streambuf<char>* ZS2StreamBuf::setbuf(char* data, std::streamsize size)
{
    Z_TRACE("ZS2StreamBuf::setbuf");
    // Adopting the block already held must not release it first.
    if (data != m_block)
        release();
    adopt(data, clampSize(size), true);
    return this;
}

void ZS2StreamBuf::xsetbuf(char* data, int size)
{
    Z_TRACE("ZS2StreamBuf::xsetbuf");
    adopt(data, size, true);
}

void ZS2StreamBuf::setdata(char* data, int size)
{
    Z_TRACE("ZS2StreamBuf::setdata");
    setbuf(data, size);
}

void ZS2StreamBuf::xsetdata(char* data, int size)
{
    Z_TRACE("ZS2StreamBuf::xsetdata");
    xsetbuf(data, size);
}

int ZS2StreamBuf::read(char* out, int n)
{
    Z_TRACE("ZS2StreamBuf::read");
    return n <= 0 ? 0 : static_cast<int>(sgetn(out, n));
}

void ZS2StreamBuf::freeze(bool on)
{
    Z_TRACE("ZS2StreamBuf::freeze");
    if (on == isFrozen())
        return;
    int written = pcount();
    if (on) {
        m_flags |= FROZEN;
        setp(pbase(), pptr());
    } else {
        m_flags &= ~FROZEN;
        setp(pbase(), m_savedEnd);
    }
    pbump(written);
}

bool ZS2StreamBuf::isFrozen() const
{
    Z_TRACE("ZS2StreamBuf::isFrozen");
    return (m_flags & FROZEN) != 0;
}

// From the start of the get area (of the put area while there is no get
// area) to the real end of the put area: a frozen buffer has left the put
// area no room and keeps that end aside.
void ZS2StreamBuf::dump() const
{
    Z_TRACE("ZS2StreamBuf::dump");
    if (m_block == nullptr)
        return;
    const char* from = eback() != nullptr ? eback() : pbase();
    const char* to = isFrozen() ? m_savedEnd : epptr();
    mem_dump(from, to, 0, 1);
}

ZS2StreamBuf::int_type ZS2StreamBuf::overflow(int_type c)
{
    Z_TRACE("ZS2StreamBuf::overflow");
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    if (pptr() == epptr() && grow(1) < 0)
        return traits_type::eof();
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

ZS2StreamBuf::int_type ZS2StreamBuf::underflow()
{
    Z_TRACE("ZS2StreamBuf::underflow");
    return traits_type::eof();
}

// A new block with room for the bytes needed and at least as many bytes
// again as are written (never less than 512), so that a long message is
// copied a logarithmic number of times and a long item grows the block once.
// The written bytes and the read offset carry over; the new room is left as
// it comes. The frozen flag stays, but the new block has room.
int ZS2StreamBuf::grow(std::streamsize needed)
{
    int written = pcount();
    int readOffset = static_cast<int>(gptr() - eback());
    std::streamsize room = std::max<std::streamsize>(needed, std::max(written, static_cast<int>(INITIAL_SIZE)));
    if (room > INT_MAX - written)
        return -1;
    int size = written + static_cast<int>(room);
    char* block = new (std::nothrow) char[size];
    if (block == nullptr)
        return -1;
    if (written > 0)
        std::memcpy(block, pbase(), written);
    release();
    m_block = block;
    m_owned = true;
    m_capacity = size;
    setg(block, block + std::min(readOffset, size), block + size);
    m_savedEnd = block + size;
    setp(block, m_savedEnd);
    pbump(written);
    return 0;
}

// ---------------------------------------------------------------------------
// ZS2IStream

ZS2IStream::ZS2IStream() : std::istream(nullptr)
{
    Z_TRACE_CTOR("ZS2IStream::ZS2IStream");
    std::istream::rdbuf(&m_buf);
}

ZS2IStream::ZS2IStream(const char* data, int size)
    : std::istream(nullptr), m_buf(const_cast<char*>(data), size)
{
    Z_TRACE_CTOR("ZS2IStream::ZS2IStream");
    // The caller's bytes are readable at once (the buffer's own (char*, int)
    // form sets the put area only); they stay the caller's.
    m_buf.getOver(m_buf.ptop(), m_buf.m_capacity);
    std::istream::rdbuf(&m_buf);
}

ZS2IStream::~ZS2IStream()
{
    Z_TRACE_CTOR("ZS2IStream::~ZS2IStream");
}

ZS2StreamBuf* ZS2IStream::rdbuf()
{
    Z_TRACE("ZS2IStream::rdbuf");
    return &m_buf;
}

const ZS2StreamBuf* ZS2IStream::rdbuf() const
{
    Z_TRACE("ZS2IStream::rdbuf");
    return &m_buf;
}

char* ZS2IStream::str()
{
    Z_TRACE("ZS2IStream::str");
    return m_buf.str();
}

char* ZS2IStream::gtop() const
{
    Z_TRACE("ZS2IStream::gtop");
    return m_buf.gtop();
}

char* ZS2IStream::curptr() const
{
    Z_TRACE("ZS2IStream::curptr");
    return m_buf.gcurptr();
}

int ZS2IStream::size() const
{
    Z_TRACE("ZS2IStream::size");
    return m_buf.gsize();
}

int ZS2IStream::remaining() const
{
    Z_TRACE("ZS2IStream::remaining");
    return m_buf.gremaining();
}

void ZS2IStream::reset()
{
    Z_TRACE("ZS2IStream::reset");
    m_buf.greset();
    clear();
}

void ZS2IStream::setdata(char* data, int size)
{
    Z_TRACE("ZS2IStream::setdata");
    m_buf.setdata(data, size);
    clear();
}

int ZS2IStream::read(char* out, int n)
{
    Z_TRACE("ZS2IStream::read");
    return m_buf.read(out, n);
}

void ZS2IStream::dump() const
{
    Z_TRACE("ZS2IStream::dump");
    m_buf.dump();
}

bool ZS2IStream::isDataOver() const
{
    Z_TRACE("ZS2IStream::isDataOver");
    return m_buf.gremaining() <= 0;
}

template <typename T>
ZS2IStream& ZS2IStream::readValue(T& v)
{
    unsigned char bytes[sizeof(T)];
    if (m_buf.read(reinterpret_cast<char*>(bytes), sizeof(T)) != static_cast<int>(sizeof(T))) {
        setstate(std::ios::eofbit | std::ios::failbit);
        return *this;
    }
    v = secs_detail::getBigEndian<T>(bytes);
    return *this;
}

ZS2IStream& ZS2IStream::operator>>(bool& v)
{
    Z_TRACE("ZS2IStream::operator>>bool&");
    char byte = 0;
    if (m_buf.read(&byte, 1) != 1)
        setstate(std::ios::eofbit | std::ios::failbit);
    else
        v = byte != 0;
    return *this;
}

ZS2IStream& ZS2IStream::operator>>(char& v)
{
    Z_TRACE("ZS2IStream::operator>>char&");
    return readValue(v);
}

ZS2IStream& ZS2IStream::operator>>(unsigned char& v)
{
    Z_TRACE("ZS2IStream::operator>>unsigned char&");
    return readValue(v);
}

ZS2IStream& ZS2IStream::operator>>(short& v)
{
    Z_TRACE("ZS2IStream::operator>>short&");
    return readValue(v);
}

ZS2IStream& ZS2IStream::operator>>(unsigned short& v)
{
    Z_TRACE("ZS2IStream::operator>>unsigned short&");
    return readValue(v);
}

ZS2IStream& ZS2IStream::operator>>(int& v)
{
    Z_TRACE("ZS2IStream::operator>>int&");
    return readValue(v);
}

ZS2IStream& ZS2IStream::operator>>(unsigned int& v)
{
    Z_TRACE("ZS2IStream::operator>>unsigned int&");
    return readValue(v);
}

ZS2IStream& ZS2IStream::operator>>(float& v)
{
    Z_TRACE("ZS2IStream::operator>>float&");
    return readValue(v);
}

ZS2IStream& ZS2IStream::operator>>(std::int64_t& v)
{
    Z_TRACE("ZS2IStream::operator>>__int64&");
    return readValue(v);
}

ZS2IStream& ZS2IStream::operator>>(std::uint64_t& v)
{
    Z_TRACE("ZS2IStream::operator>>unsigned __int64&");
    return readValue(v);
}

ZS2IStream& ZS2IStream::operator>>(double& v)
{
    Z_TRACE("ZS2IStream::operator>>double&");
    return readValue(v);
}

ZS2IStream& ZS2IStream::operator>>(ZS2ItemHeader& header)
{
    Z_TRACE("ZS2IStream::operator>>ZS2ItemHeader&");
    ZS2ItemHeader read;
    if (m_buf.read(reinterpret_cast<char*>(read.m_header), 1) != 1) {
        setstate(std::ios::eofbit | std::ios::failbit);
        return *this;
    }
    int announced = read.m_header[0] & 0x03;
    int got = m_buf.read(reinterpret_cast<char*>(read.m_header + 1), announced);
    header = read;
    if (got < announced) {
        z_error("%s: unexpected to read data size. \n", _ft.m_name);
        setstate(std::ios::eofbit | std::ios::failbit);
    }
    return *this;
}

int ZS2IStream::header(ZS2BlockHeader& out) const
{
    Z_TRACE("ZS2IStream::header");
    if (m_buf.gsize() < ZS2BlockHeader::SIZE)
        return -1;
    std::memcpy(out.bytes(), m_buf.gtop(), ZS2BlockHeader::SIZE);
    return 0;
}

bool ZS2IStream::isPrimary() const
{
    Z_TRACE("ZS2IStream::isPrimary");
    ZS2BlockHeader top;
    return header(top) == 0 && top.isPrimary();
}

bool ZS2IStream::isWait() const
{
    Z_TRACE("ZS2IStream::isWait");
    ZS2BlockHeader top;
    return header(top) == 0 && top.isWait();
}

const ZS2ItemHeader* ZS2IStream::currentItem() const
{
    Z_TRACE("ZS2IStream::currentItem");
    int left = m_buf.gremaining();
    if (left < 1)
        return nullptr;
    const unsigned char* at = reinterpret_cast<const unsigned char*>(m_buf.gcurptr());
    int announced = at[0] & 0x03;
    if (announced == 0 || left < 1 + announced)
        return nullptr;
    return reinterpret_cast<const ZS2ItemHeader*>(at);
}

int ZS2IStream::sgetItemHeader(ZS2ItemHeader& out) const
{
    Z_TRACE("ZS2IStream::sgetItemHeader");
    const ZS2ItemHeader* inPlace = currentItem();
    if (inPlace == nullptr)
        return -1;
    // Only the header's own bytes are copied: the structure may reach past
    // the end of the data.
    ZS2ItemHeader copy;
    std::memcpy(copy.m_header, inPlace->m_header, inPlace->size());
    out = copy;
    return 0;
}

int ZS2IStream::topItem(ZS2ItemHeader& out)
{
    Z_TRACE("ZS2IStream::topItem");
    m_buf.greset();
    m_buf.gnext(ZS2BlockHeader::SIZE);
    return sgetItemHeader(out);
}

int ZS2IStream::nextItem(ZS2ItemHeader& out)
{
    Z_TRACE("ZS2IStream::nextItem");
    const ZS2ItemHeader* inPlace = currentItem();
    if (inPlace == nullptr)
        return -1;
    // A list's members follow its header directly; any other item's data is
    // skipped, at most to the end of the data.
    unsigned int step = inPlace->itemSize();
    m_buf.gnext(static_cast<int>(std::min(step, static_cast<unsigned int>(m_buf.gremaining()))));
    return sgetItemHeader(out);
}

// ---------------------------------------------------------------------------
// ZS2OStream

ZS2OStream::ZS2OStream() : std::ostream(nullptr)
{
    Z_TRACE_CTOR("ZS2OStream::ZS2OStream");
    std::ostream::rdbuf(&m_buf);
}

ZS2OStream::~ZS2OStream()
{
    Z_TRACE_CTOR("ZS2OStream::~ZS2OStream");
}

ZS2StreamBuf* ZS2OStream::rdbuf()
{
    Z_TRACE("ZS2OStream::rdbuf");
    return &m_buf;
}

const ZS2StreamBuf* ZS2OStream::rdbuf() const
{
    Z_TRACE("ZS2OStream::rdbuf");
    return &m_buf;
}

char* ZS2OStream::ptop() const
{
    Z_TRACE("ZS2OStream::ptop");
    return m_buf.ptop();
}

int ZS2OStream::pcount() const
{
    Z_TRACE("ZS2OStream::pcount");
    return m_buf.pcount();
}

char* ZS2OStream::str()
{
    Z_TRACE("ZS2OStream::str");
    m_buf.freeze(true);
    return m_buf.ptop();
}

void ZS2OStream::freeze(bool on)
{
    Z_TRACE("ZS2OStream::freeze");
    m_buf.freeze(on);
}

void ZS2OStream::reset()
{
    Z_TRACE("ZS2OStream::reset");
    m_buf.preset();
    clear();
}

void ZS2OStream::setbuf(char* data, int size)
{
    Z_TRACE("ZS2OStream::setbuf");
    m_buf.xsetbuf(data, size);
}

unsigned char* ZS2OStream::roomGrowing(int n)
{
    if (!good())
        return nullptr;
    if (!m_buf.makeRoom(n)) {
        setstate(std::ios::badbit);
        return nullptr;
    }
    return reinterpret_cast<unsigned char*>(m_buf.pptr());
}

// The block grows once to hold all n bytes (n > 0), which then go in whole;
// when it cannot grow nothing is written and badbit is set. A good stream
// only.
ZS2OStream& ZS2OStream::putGrowing(const unsigned char* bytes, int n)
{
    if (n <= 0)
        return *this;
    if (!m_buf.makeRoom(n) || !m_buf.putInPlace(bytes, n))
        setstate(std::ios::badbit);
    return *this;
}

template <typename T>
ZS2OStream& ZS2OStream::writeValue(T v)
{
    unsigned char bytes[sizeof(T)];
    secs_detail::putBigEndian(v, bytes);
    return putBytes(bytes, sizeof(T));
}

ZS2OStream& ZS2OStream::operator<<(bool v)
{
    Z_TRACE("ZS2OStream::operator<<bool&");
    unsigned char byte = v ? 0xFF : 0x00;
    return putBytes(&byte, 1);
}

ZS2OStream& ZS2OStream::operator<<(char v)
{
    Z_TRACE("ZS2OStream::operator<<char&");
    return writeValue(v);
}

ZS2OStream& ZS2OStream::operator<<(unsigned char v)
{
    Z_TRACE("ZS2OStream::operator<<unsigned char&");
    return writeValue(v);
}

ZS2OStream& ZS2OStream::operator<<(short v)
{
    Z_TRACE("ZS2OStream::operator<<short&");
    return writeValue(v);
}

ZS2OStream& ZS2OStream::operator<<(unsigned short v)
{
    Z_TRACE("ZS2OStream::operator<<unsigned short&");
    return writeValue(v);
}

ZS2OStream& ZS2OStream::operator<<(int v)
{
    Z_TRACE("ZS2OStream::operator<<int&");
    return writeValue(v);
}

ZS2OStream& ZS2OStream::operator<<(unsigned int v)
{
    Z_TRACE("ZS2OStream::operator<<unsigned int&");
    return writeValue(v);
}

ZS2OStream& ZS2OStream::operator<<(float v)
{
    Z_TRACE("ZS2OStream::operator<<float&");
    return writeValue(v);
}

ZS2OStream& ZS2OStream::operator<<(std::int64_t v)
{
    Z_TRACE("ZS2OStream::operator<<__int64&");
    return writeValue(v);
}

ZS2OStream& ZS2OStream::operator<<(std::uint64_t v)
{
    Z_TRACE("ZS2OStream::operator<<unsigned __int64&");
    return writeValue(v);
}

ZS2OStream& ZS2OStream::operator<<(double v)
{
    Z_TRACE("ZS2OStream::operator<<double&");
    return writeValue(v);
}

int ZS2OStream::blockHeader(ZS2BlockHeader& out) const
{
    Z_TRACE("ZS2OStream::blockHeader");
    if (m_buf.pcount() < ZS2BlockHeader::SIZE)
        return -1;
    std::memcpy(out.bytes(), m_buf.ptop(), ZS2BlockHeader::SIZE);
    return 0;
}

bool ZS2OStream::isPrimary() const
{
    Z_TRACE("ZS2OStream::isPrimary");
    ZS2BlockHeader top;
    return blockHeader(top) == 0 && top.isPrimary();
}

bool ZS2OStream::isWait() const
{
    Z_TRACE("ZS2OStream::isWait");
    ZS2BlockHeader top;
    return blockHeader(top) == 0 && top.isWait();
}

ZS2IStream* ZS2OStream::make() const
{
    Z_TRACE("ZS2OStream::make");
    int written = m_buf.pcount();
    char* copy = new (std::nothrow) char[written];
    if (copy == nullptr)
        return nullptr;
    if (written > 0)
        std::memcpy(copy, m_buf.ptop(), written);
    ZS2IStream* in = new (std::nothrow) ZS2IStream();
    if (in == nullptr) {
        delete[] copy;
        return nullptr;
    }
    in->setdata(copy, written);
    return in;
}

void ZS2OStream::print(void*)
{
    Z_TRACE("ZS2OStream::print");
    dump();
}

void ZS2OStream::dump()
{
    Z_TRACE("ZS2OStream::dump");
    int written = m_buf.pcount();
    if (written > 0)
        mem_dump(m_buf.ptop(), m_buf.ptop() + written, 0, 1);
    m_buf.freeze(false);
}

// ---------------------------------------------------------------------------
// Body decoding into atoms (the item classes are in ZS2Atom.h and beside it)

namespace {

// Lists may nest this deep in received data. Destroying, copying, printing
// and encoding a list descend into its members, so a bound here keeps a
// hostile message from exhausting a thread's stack later on.
const std::size_t kMaxListDepth = ZS2IStream::MAX_LIST_DEPTH;

// The lists still being filled: each with the number of members it awaits.
struct OpenList {
    ZS2List* list;
    unsigned int left;
};

// The unread part of the data during one decoding: the read position and the
// end of the data. The stream's own read position is moved once, when the
// decoding returns (Decoding below).
struct Cursor {
    const unsigned char* at;
    const unsigned char* end;

    int left() const { return static_cast<int>(end - at); }
};

// Every item takes at least a format byte and one length byte, so the data
// left bounds the members a list can really have, whatever its header says.
unsigned int roomFor(unsigned int members, const Cursor& cursor)
{
    return std::min(members, static_cast<unsigned int>(cursor.left()) / 2);
}

// Decodes the item at the cursor and steps past it. A list comes back empty,
// owning the members it will get, room reserved for them, with `opened` set
// and `members` its announced count. Null, with nothing read, when the header
// or the data would run past the end of the data, the code has no item class
// or a numeric item's length is not a whole number of its elements. A header
// cut off in its length bytes also logs the stream's text under the
// operation's name, unless that is null.
inline ZS2Atom* takeItem(Cursor& cursor, const char* logName, ZS2List*& opened, unsigned int& members)
{
    opened = nullptr;
    members = 0;
    int left = cursor.left();
    // Only the format byte is known to lie within the data so far; the
    // header is read only as far as it is known to lie there too.
    secs_detail::HeaderFields header;
    if (!secs_detail::readItemHeader(cursor.at, left, header)) {
        if (left >= 1) {
            int count = secs_detail::announcedLengthBytes(cursor.at);
            if (logName != nullptr && count != 0 && left < 1 + count)
                z_error("%s: unexpected to read data size. \n", logName);
        }
        return nullptr;
    }
    const unsigned char* data = cursor.at + header.size;
    ZS2Atom* atom = nullptr;
    if (header.code == Z_LIST) {
        members = header.length;
        opened = new ZS2List();
        atom = opened;
    } else {
        atom = secs_detail::decodeAtom(header.code, data, header.length);
    }
    if (atom != nullptr) {
        cursor.at = data + (opened != nullptr ? 0 : header.length);
        if (opened != nullptr)
            secs_detail::ListAccess::reserve(*opened, roomFor(members, cursor));
    }
    return atom;
}

// Gives `list` `count` further members read at the cursor. Nested lists are
// filled from a stack of open lists rather than by recursion. Every item
// consumes at least two bytes, so a lying member count ends with the data.
// -1 when the data ends before all members are read, a member is illegal data
// (as for takeItem), or lists nest deeper than maxDepth (`list` counting as
// the first); the members read so far stay in their lists.
int fillList(Cursor& cursor, const char* logName, ZS2List* list, unsigned int count,
             std::size_t maxDepth = kMaxListDepth)
{
    std::vector<OpenList> open(1, OpenList{list, count});
    while (!open.empty()) {
        if (open.back().left == 0) {
            open.pop_back();
            continue;
        }
        --open.back().left;
        ZS2List* opened = nullptr;
        unsigned int members = 0;
        ZS2Atom* atom = takeItem(cursor, logName, opened, members);
        if (atom == nullptr)
            return -1;
        secs_detail::ListAccess::adopt(*open.back().list, atom);
        if (opened != nullptr) {
            if (open.size() >= maxDepth)
                return -1;
            open.push_back(OpenList{opened, members});
        }
    }
    return 0;
}

// One decoding over the stream's unread data: the cursor starts at the read
// position, and the read position follows it to where the decoding stopped
// when this goes out of scope.
class Decoding {
public:
    explicit Decoding(ZS2IStream& in)
        : m_in(in),
          m_start(reinterpret_cast<const unsigned char*>(in.curptr())),
          cursor{m_start, m_start + in.remaining()}
    {
    }
    ~Decoding() { m_in.rdbuf()->gnext(static_cast<int>(cursor.at - m_start)); }

    Decoding(const Decoding&) = delete;
    Decoding& operator=(const Decoding&) = delete;

private:
    ZS2IStream& m_in;
    const unsigned char* m_start;

public:
    Cursor cursor;
};

}  // namespace

// The top-level items of the body, after the 10 header bytes, are appended to
// `atoms`; the caller owns them, and each decoded list owns its members. On
// -1 every atom made here is destroyed again and `atoms` is left as it was.
int ZS2IStream::makeAtoms(std::vector<ZS2Atom*>& atoms)
{
    Z_TRACE("ZS2IStream::makeAtoms");
    if (size() <= ZS2BlockHeader::SIZE)
        return 0;
    m_buf.greset();
    m_buf.gnext(ZS2BlockHeader::SIZE);
    Decoding decoding(*this);
    Cursor& cursor = decoding.cursor;
    std::vector<ZS2Atom*> made;
    int result = 0;
    while (result == 0 && cursor.left() > 0) {
        ZS2List* opened = nullptr;
        unsigned int members = 0;
        ZS2Atom* atom = takeItem(cursor, _ft.m_name, opened, members);
        if (atom == nullptr) {
            result = -1;
            break;
        }
        made.push_back(atom);
        if (opened != nullptr)
            result = fillList(cursor, _ft.m_name, opened, members);
    }
    if (result < 0) {
        for (ZS2Atom* atom : made)
            delete atom;
        return -1;
    }
    atoms.insert(atoms.end(), made.begin(), made.end());
    return 0;
}

// Reads `count` member items at the read position into the list, which owns
// them; members the caller had added by pointer stay the caller's. -1 as for
// makeAtoms; the members read so far stay in the list.
int ZS2IStream::listElements(ZS2List* list, int count)
{
    Z_TRACE("ZS2IStream::listElements");
    if (list == nullptr || count < 0)
        return -1;
    secs_detail::ListAccess::holdVector(*list);
    Decoding decoding(*this);
    return fillList(decoding.cursor, _ft.m_name, list, static_cast<unsigned int>(count));
}

ZS2Atom* secs_detail::decodeItem(const unsigned char*& at, const unsigned char* end, std::size_t maxDepth)
{
    Cursor cursor{at, end};
    ZS2List* opened = nullptr;
    unsigned int members = 0;
    std::unique_ptr<ZS2Atom> atom(takeItem(cursor, nullptr, opened, members));
    if (!atom || (opened != nullptr && (maxDepth == 0 || fillList(cursor, nullptr, opened, members, maxDepth) < 0)))
        return nullptr;
    at = cursor.at;
    return atom.release();
}

// Whole messages

namespace {

// More than 16,777,215 members cannot be encoded: std::length_error
// "ZS2ItemHeader::set()", as ZS2ItemHeader::set says.
void writeListHeader(ZS2OStream& out, int members)
{
    if (members < 0 || members > secs_detail::MAX_ITEM_LENGTH)
        throw std::length_error("ZS2ItemHeader::set()");
    unsigned char header[secs_detail::MAX_ITEM_HEADER];
    secs_detail::StreamAccess::put(
        out, header, secs_detail::writeItemHeader(header, Z_LIST, static_cast<unsigned int>(members)));
}

// A list item writes its header and members; a plain item its value; a
// plain item without a value an empty list when its format is L, otherwise
// an empty U2 item.
void writeItem(ZS2OStream& out, const ZS2Item* item)
{
    if (const ZS2ListItem* list = secs_detail::ItemKind::listItem(item)) {
        writeListHeader(out, list->memberq());
        for (const ZS2Item* member : list->items())
            writeItem(out, member);
    } else if (item->atom()) {
        item->atom()->get(out);
    } else if (item->format() == 0) {
        writeListHeader(out, 0);
    } else {
        out << static_cast<unsigned char>(0xA9) << static_cast<unsigned char>(0x00);
    }
}

}  // namespace

ZS2IStream& ZS2IStream::operator>>(ZS2Message& message)
{
    Z_TRACE("ZS2IStream::operator>>");
    char bytes[ZS2BlockHeader::SIZE];
    if (read(bytes, ZS2BlockHeader::SIZE) == ZS2BlockHeader::SIZE) {
        ZS2BlockHeader header(reinterpret_cast<unsigned char*>(bytes));
        message.set(&header);
    }
    return *this;
}

ZS2OStream& ZS2OStream::operator<<(const ZS2Message& message)
{
    Z_TRACE("ZS2OStream::operator<<");
    ZS2BlockHeader header;
    message.get(&header);
    return putBytes(header.bytes(), ZS2BlockHeader::SIZE);
}

bool ZS2OStream::set(ZS2Message* message)
{
    Z_TRACE("ZS2OStream::set");
    if (!message)
        throw std::invalid_argument("ZS2OStream::set()");
    *this << *message;
    if (message->itemCount() < 0)
        return true;
    for (const ZS2Item* item : message->items())
        writeItem(*this, item);
    return true;
}
