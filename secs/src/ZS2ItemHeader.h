// The header of one encoded SECS-II item (SEMI E5): the format byte (bits 7
// to 2 the 6-bit format code, bits 1 to 0 the number of length bytes, 1 to 3)
// followed by the length, most significant byte first. For a list the length
// counts member items, for every other format the data bytes that follow.
//
// ZS2ItemHeader is a plain 4-byte structure holding those bytes exactly in
// wire order. A decoder may also look at a header where it stands in the
// received buffer (ZS2IStream::currentItem()); data() is then the address of
// the item's data in that buffer. Only the bytes the format byte announces
// are ever read, so a header in place at the very end of a buffer is safe;
// fits() tells whether the item is complete within the bytes that are left.
//
// Not synchronised; a header belongs to the one thread that encodes or
// decodes the message.
#ifndef ZS2ITEMHEADER_H
#define ZS2ITEMHEADER_H

#include "detail/ItemHeaderCodec.h"
#include "zellib.h"

struct ZS2ItemHeader {
    enum {
        MAX_HEADER = secs_detail::MAX_ITEM_HEADER,  // format byte and up to three length bytes
        MAX_LENGTH = secs_detail::MAX_ITEM_LENGTH   // the largest length three bytes can carry
    };

    // The encoded header: format byte, then the length bytes.
    unsigned char m_header[MAX_HEADER] = {0, 0, 0, 0};

    // Writes the format byte ((format << 2) | lengthBytes, low eight bits)
    // and the low 8, 16 or 24 bits of length, big-endian. Returns the address
    // just past the written header. Throws std::out_of_range
    // "ZS2ItemHeader::set()" unless lengthBytes is 1, 2 or 3.
    unsigned char* set(int format, int lengthBytes, int length);
    // The same with the fewest length bytes that hold the length (1 below
    // 256, 2 below 65,536, 3 below 16,777,216). A length outside 0 to
    // 16,777,215 cannot be encoded: std::length_error "ZS2ItemHeader::set()",
    // and the header is left unchanged.
    unsigned char* set(int format, int length);

    // The 6-bit format code (without the array flag).
    int format() const;
    // The item is a list (format code 0).
    bool isList() const;
    // Number of length bytes announced by the format byte (0 to 3; 0 is
    // malformed).
    int lengthBytes() const;
    // Encoded header size: 1 + number of length bytes.
    int size() const;

    // The length field. Throws std::out_of_range "ZS2ItemHeader::dataLength()"
    // when the format byte announces no length bytes.
    unsigned int dataLength() const;
    // The first data byte: this header's address plus its size. Meaningful
    // only for a header in place in its buffer. Throws std::out_of_range
    // "ZS2ItemHeader::data()" when the format byte announces no length bytes.
    unsigned char* data();
    const unsigned char* data() const;

    // Bytes the item itself occupies from the header's first byte: the
    // header, plus the data for a non-list (a list's members are items of
    // their own). 0 for a malformed header (no length bytes).
    unsigned int itemSize() const;
    // True when the header is well-formed and the header and, for a
    // non-list, its data lie within `available` bytes counted from the
    // header's first byte. Looks at no byte beyond those `available` ones,
    // so it may be asked of a header in place at the end of a buffer. A
    // decoder checks this before it reads the data.
    bool fits(int available) const;

    // The encoded bytes (size() of them are meaningful).
    const unsigned char* bytes() const { return m_header; }

private:
    // The exceptions of a malformed header or an unencodable length.
    [[noreturn]] static void throwOutOfRange(const char* what);
    [[noreturn]] static void throwLengthError(const char* what);
};

static_assert(sizeof(ZS2ItemHeader) == ZS2ItemHeader::MAX_HEADER && alignof(ZS2ItemHeader) == 1,
              "ZS2ItemHeader must overlay the encoded bytes exactly");

// The accessors are inline over the untraced header code of
// detail/ItemHeaderCodec.h, which the decoder and the encoders use per item.

inline unsigned char* ZS2ItemHeader::set(int format, int lengthBytes, int length)
{
    Z_TRACE("ZS2ItemHeader::set");
    if (lengthBytes < 1 || lengthBytes > 3)
        throwOutOfRange("ZS2ItemHeader::set()");
    // The shifted code keeps only its low six bits in the byte, so the
    // array flag 0x40 falls out and the wire carries the plain code.
    return m_header + secs_detail::writeItemHeader(m_header, format, lengthBytes, static_cast<unsigned int>(length));
}

inline unsigned char* ZS2ItemHeader::set(int format, int length)
{
    Z_TRACE("ZS2ItemHeader::set");
    if (length < 0 || length > MAX_LENGTH)
        throwLengthError("ZS2ItemHeader::set()");
    return set(format, secs_detail::lengthBytesFor(static_cast<unsigned int>(length)), length);
}

inline int ZS2ItemHeader::format() const
{
    Z_TRACE("ZS2ItemHeader::format");
    return m_header[0] >> 2;
}

inline bool ZS2ItemHeader::isList() const
{
    Z_TRACE("ZS2ItemHeader::isList");
    return m_header[0] <= 0x03;
}

inline int ZS2ItemHeader::lengthBytes() const
{
    Z_TRACE("ZS2ItemHeader::lengthBytes");
    return secs_detail::announcedLengthBytes(m_header);
}

inline int ZS2ItemHeader::size() const
{
    Z_TRACE("ZS2ItemHeader::size");
    return 1 + lengthBytes();
}

inline unsigned int ZS2ItemHeader::dataLength() const
{
    Z_TRACE("ZS2ItemHeader::dataLength");
    int count = lengthBytes();
    if (count == 0)
        throwOutOfRange("ZS2ItemHeader::dataLength()");
    return secs_detail::lengthField(m_header, count);
}

inline unsigned char* ZS2ItemHeader::data()
{
    Z_TRACE("ZS2ItemHeader::data");
    if (lengthBytes() == 0)
        throwOutOfRange("ZS2ItemHeader::data()");
    return m_header + size();
}

inline const unsigned char* ZS2ItemHeader::data() const
{
    return const_cast<ZS2ItemHeader*>(this)->data();
}

inline unsigned int ZS2ItemHeader::itemSize() const
{
    Z_TRACE("ZS2ItemHeader::itemSize");
    int count = lengthBytes();
    if (count == 0)
        return 0;
    return 1 + count + (isList() ? 0 : secs_detail::lengthField(m_header, count));
}

inline bool ZS2ItemHeader::fits(int available) const
{
    Z_TRACE("ZS2ItemHeader::fits");
    secs_detail::HeaderFields fields;
    return secs_detail::readItemHeader(m_header, available, fields);
}

#endif
