// The byte streams of one encoded SECS-II message: ZS2OStream collects the
// bytes of a message being built (its 10-byte header, then its items) in a
// growing buffer; ZS2IStream reads a received message: its header, its item
// headers and typed values. Every multi-byte number is big-endian on the wire.
//
// Ownership: ZS2StreamBuf owns the block it allocates itself and every block
// it adopts through setbuf/xsetbuf/setdata/xsetdata, and releases it with
// delete[]; such blocks must come from new[]. A block given to the
// (char*, int) constructor, or to ZS2IStream(const char*, int), stays the
// caller's and must outlive the buffer. A pointer obtained from str(), ptop(),
// gtop() or the like is valid until the buffer next grows, adopts a block or
// is destroyed.
//
// Streams are not synchronised: each message's stream is built by one thread
// and handed on whole.
#ifndef ZS2STREAM_H
#define ZS2STREAM_H

#include <climits>
#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>
#include <streambuf>
#include <vector>

#include "ZS2BlockHeader.h"
#include "ZS2ItemHeader.h"

class ZS2Atom;
class ZS2List;
class ZS2Message;

namespace secs_detail { struct StreamAccess; }

// A standard stream buffer over one byte block, with a get area (read
// position) and a put area (write position) that both start at the block.
// A write that finds no room grows the block (see overflow); a read at the end
// of the get area reports end of data.
class ZS2StreamBuf : public std::basic_streambuf<char> {
public:
    enum { INITIAL_SIZE = 512, FROZEN = 1 };

    // Allocates 512 bytes (zeroed) and sets both areas over them; if that
    // allocation fails the buffer has no block and a capacity of 0.
    ZS2StreamBuf();
    // Sets the put area over the caller's `size` bytes, which stay the
    // caller's; the get area stays empty.
    ZS2StreamBuf(char* data, int size);
    ~ZS2StreamBuf() override;

    ZS2StreamBuf(const ZS2StreamBuf&) = delete;
    ZS2StreamBuf& operator=(const ZS2StreamBuf&) = delete;

    // Freezes the buffer and returns the current read position.
    char* str();
    char* gcurptr() const;
    char* gtop() const;
    char* pcurptr() const;
    char* ptop() const;
    // Bytes written so far (0 without a put area).
    int pcount() const;
    // Length of the whole get area.
    int gsize() const;
    // Bytes between the read position and the end of the get area.
    int gremaining() const;
    // Move the read or write position by n, kept within its area.
    void gnext(int n);
    void pnext(int n);
    void greset();
    void preset();

    // Releases the current block (if owned) and adopts `data` (from new[])
    // for both areas, `size` bytes each, positions at the start.
    std::basic_streambuf<char>* setbuf(char* data, std::streamsize size) override;
    // The same without releasing the current block: whoever calls it takes
    // over the old block (fetch it first with gtop()) and must delete[] it
    // if the buffer owned it.
    void xsetbuf(char* data, int size);
    void setdata(char* data, int size);
    void xsetdata(char* data, int size);

    // Gets up to n bytes from the read position; returns the number taken.
    int read(char* out, int n);

    // Freezing leaves the put area no room, so the next write grows the
    // block; unfreezing gives the room back. Repeating either does nothing.
    void freeze(bool on = true);
    bool isFrozen() const;

    // mem_dump from the start of the get area to the end of the put area
    // (its real end while frozen) to standard output; nothing without a
    // block.
    void dump() const;

protected:
    // A write without room: the block grows geometrically (at least 512
    // bytes of room, at least doubling), keeps the written bytes and the read
    // offset, and releases the old block if owned. Also while frozen. On
    // allocation failure returns end of file and nothing changes.
    int_type overflow(int_type c) override;
    // There is never more data than the get area: end of file.
    int_type underflow() override;

private:
    friend class ZS2IStream;
    friend class ZS2OStream;

    // Copies the n bytes (n > 0) to the write position when the put area
    // has room for all of them: true. Otherwise nothing is written: false.
    bool putInPlace(const void* bytes, std::streamsize n)
    {
        if (n <= 0 || epptr() - pptr() < n)
            return false;
        std::memcpy(pptr(), bytes, static_cast<std::size_t>(n));
        pbump(static_cast<int>(n));
        return true;
    }

    // A new block with room for at least `needed` more bytes: 0, or -1 with
    // nothing changed when it cannot be had.
    int grow(std::streamsize needed);
    // Room for n more bytes at the write position, growing once if needed:
    // true, or false with nothing changed.
    bool makeRoom(std::streamsize n) { return epptr() - pptr() >= n || grow(n) == 0; }
    void adopt(char* data, int size, bool owned);
    void release();
    void putAt(char* position);
    void getOver(char* data, int size);

    char* m_block = nullptr;     // the block both areas lie in
    bool m_owned = false;        // m_block is released by this buffer
    int m_capacity = 0;          // size of m_block
    int m_flags = 0;             // FROZEN
    char* m_savedEnd = nullptr;  // the real end of the put area (kept while frozen)
};

// An encoded message being read: the 10-byte header, then the item headers
// and typed values of its body.
class ZS2IStream : public std::istream {
public:
    // Received lists may nest this deep; a list nested deeper is illegal
    // data (makeAtoms, listElements).
    enum { MAX_LIST_DEPTH = 1000 };

    // A default 512-byte buffer; give it data with setdata().
    ZS2IStream();
    // Reads the caller's `size` bytes, which stay the caller's and must
    // outlive the stream.
    ZS2IStream(const char* data, int size);
    ~ZS2IStream() override;

    ZS2StreamBuf* rdbuf();
    const ZS2StreamBuf* rdbuf() const;
    char* str();
    char* gtop() const;
    char* curptr() const;
    // Length of the data.
    int size() const;
    // Bytes left from the read position to the end of the data.
    int remaining() const;
    // Back to the start of the data; clears the stream state.
    void reset();
    // Adopts `data` (from new[]; the stream now owns it), positioned at the
    // start; the previous owned block is released.
    void setdata(char* data, int size);
    int read(char* out, int n);
    void dump() const;
    // The next byte is the end of the data.
    bool isDataOver() const;

    // Typed reads: big-endian from unsigned bytes. When fewer bytes are left
    // than the type needs, those bytes are consumed, the value is left as it
    // was, and eofbit and failbit are set.
    ZS2IStream& operator>>(bool& v);
    ZS2IStream& operator>>(char& v);
    ZS2IStream& operator>>(unsigned char& v);
    ZS2IStream& operator>>(short& v);
    ZS2IStream& operator>>(unsigned short& v);
    ZS2IStream& operator>>(int& v);
    ZS2IStream& operator>>(unsigned int& v);
    ZS2IStream& operator>>(float& v);
    ZS2IStream& operator>>(std::int64_t& v);
    ZS2IStream& operator>>(std::uint64_t& v);
    ZS2IStream& operator>>(double& v);
    // Reads the format byte, then the length bytes it announces. Without a
    // format byte the header is left as it was. When fewer length bytes are
    // left than announced, the ones there are consumed, the missing ones
    // read as zero, "%s: unexpected to read data size. \n" is logged and
    // failbit is set.
    ZS2IStream& operator>>(ZS2ItemHeader& header);

    // Copies the first 10 bytes of the data; -1 when the data is shorter.
    int header(ZS2BlockHeader& out) const;
    // Function odd / W-bit set, at the start of the data (not the read
    // position); false when the data is shorter than 10 bytes.
    bool isPrimary() const;
    bool isWait() const;

    // Copies the item header at the read position into `out` without
    // moving: 0; -1 (out unchanged) when no complete, well-formed header is
    // left. Nothing past the data is read.
    int sgetItemHeader(ZS2ItemHeader& out) const;
    // The item header in place at the read position (its data() follows it
    // in this buffer), or null as for sgetItemHeader. Use fits(remaining())
    // before reading the data.
    const ZS2ItemHeader* currentItem() const;
    // Moves to the start, skips the 10-byte message header, then
    // sgetItemHeader.
    int topItem(ZS2ItemHeader& out);
    // Steps past the item header at the read position and, for a non-list,
    // its data (at most to the end), then sgetItemHeader. Repeated calls
    // visit every item of the body in order, entering lists. -1 when there
    // is no header to step past or none after it.
    int nextItem(ZS2ItemHeader& out);

    // Reads 10 bytes and, when all were there, hands them to the message as
    // its header.
    ZS2IStream& operator>>(ZS2Message& message);

    // Body decoding into atoms; defined with the atom classes.
    int makeAtoms(std::vector<ZS2Atom*>& atoms);
    int listElements(ZS2List* list, int count);

private:
    template <typename T>
    ZS2IStream& readValue(T& v);

    ZS2StreamBuf m_buf;
};

// An encoded message being built in a growing buffer.
class ZS2OStream : public std::ostream {
public:
    // A default 512-byte buffer.
    ZS2OStream();
    ~ZS2OStream() override;

    ZS2StreamBuf* rdbuf();
    const ZS2StreamBuf* rdbuf() const;
    // Start of the written data.
    char* ptop() const;
    // Bytes written.
    int pcount() const;
    // Freezes, returns the start of the data.
    char* str();
    void freeze(bool on = true);
    // Moves the write position back to the start (the written data counts
    // as discarded) and clears the stream state.
    void reset();
    // The buffer's xsetbuf: the caller takes over the current block.
    void setbuf(char* data, int size);

    // Typed writes, big-endian. A bool is one byte, 0xFF for true. When the
    // buffer cannot grow, badbit is set and nothing more is written.
    ZS2OStream& operator<<(bool v);
    ZS2OStream& operator<<(char v);
    ZS2OStream& operator<<(unsigned char v);
    ZS2OStream& operator<<(short v);
    ZS2OStream& operator<<(unsigned short v);
    ZS2OStream& operator<<(int v);
    ZS2OStream& operator<<(unsigned int v);
    ZS2OStream& operator<<(float v);
    ZS2OStream& operator<<(std::int64_t v);
    ZS2OStream& operator<<(std::uint64_t v);
    ZS2OStream& operator<<(double v);
    // Writes the header's size() bytes.
    ZS2OStream& operator<<(const ZS2ItemHeader& header);

    // The standard unformatted write of n bytes (std::ostream::write, which
    // it hides for calls through a ZS2OStream). The common case, a good
    // stream with no tied stream writing into its own buffer, is a plain
    // copy, after the buffer has grown once when it lacks the room; every
    // other case is the standard write.
    ZS2OStream& write(const char* data, std::streamsize n);

    // Writes the message's 10-byte header (E-bit 0).
    ZS2OStream& operator<<(const ZS2Message& message);
    // Writes the whole message, header and body; true. A null message throws
    // std::invalid_argument "ZS2OStream::set()".
    bool set(ZS2Message* message);

    // Copies the first 10 written bytes; -1 when fewer were written.
    int blockHeader(ZS2BlockHeader& out) const;
    // As for ZS2IStream, on the first 10 written bytes.
    bool isPrimary() const;
    bool isWait() const;

    // A new input stream with its own copy of the written bytes, positioned
    // at the start; the caller owns it. Null when the copy cannot be made.
    ZS2IStream* make() const;

    // mem_dump of the written bytes; the buffer is unfrozen afterwards.
    void print(void* unused);
    void dump();

private:
    // The encoders of the atoms write through these without entry traces.
    friend struct secs_detail::StreamAccess;

    template <typename T>
    ZS2OStream& writeValue(T v);
    ZS2OStream& putBytes(const unsigned char* bytes, int n);
    ZS2OStream& putGrowing(const unsigned char* bytes, int n);
    // Room for n bytes at the write position, the buffer grown once if
    // needed: where to write them before commit(n). Null for a stream that
    // is not good, and (badbit set) when the buffer cannot grow.
    unsigned char* room(int n);
    unsigned char* roomGrowing(int n);
    void commit(int n) { m_buf.pbump(n); }

    ZS2StreamBuf m_buf;
};

// The writes of every encoded item are inline; only a write that needs the
// buffer to grow leaves the header.

// A write that cannot be completed is taken back whole, so the written
// bytes stay as they were.
inline ZS2OStream& ZS2OStream::putBytes(const unsigned char* bytes, int n)
{
    if (good() && !m_buf.putInPlace(bytes, n))
        putGrowing(bytes, n);
    return *this;
}

inline unsigned char* ZS2OStream::room(int n)
{
    if (good() && m_buf.epptr() - m_buf.pptr() >= n)
        return reinterpret_cast<unsigned char*>(m_buf.pptr());
    return roomGrowing(n);
}

inline ZS2OStream& ZS2OStream::operator<<(const ZS2ItemHeader& header)
{
    Z_TRACE("ZS2OStream::operator<<ZS2ItemHeader&");
    return putBytes(header.m_header, header.size());
}

inline ZS2OStream& ZS2OStream::write(const char* data, std::streamsize n)
{
    Z_TRACE("ZS2OStream::write");
    // The standard write's sentry does nothing more for such a stream: no
    // tied stream to flush, and this buffer's sync (at unitbuf) always
    // succeeds.
    if (good() && tie() == nullptr && std::ostream::rdbuf() == &m_buf && n > 0 && n <= INT_MAX) {
        if (!m_buf.putInPlace(data, n))
            putGrowing(reinterpret_cast<const unsigned char*>(data), static_cast<int>(n));
        return *this;
    }
    std::ostream::write(data, n);
    return *this;
}

#endif
