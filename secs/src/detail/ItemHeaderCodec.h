// Reading and writing of SECS-II item headers (SEMI E5: the format byte, bits
// 7 to 2 the format code and bits 1 to 0 the number of length bytes, then the
// length most significant byte first) without entry traces, for the paths
// that run once per item: the body decoder and the encoders of the atoms.
// ZS2ItemHeader's traced accessors are built on the same functions. Only
// bytes known to lie within the data are ever looked at. Internal to the
// library.
#ifndef SECS_DETAIL_ITEMHEADERCODEC_H
#define SECS_DETAIL_ITEMHEADERCODEC_H

namespace secs_detail {

enum { MAX_ITEM_HEADER = 4, MAX_ITEM_LENGTH = 0xFFFFFF };

// The number of length bytes the format byte announces (0 is malformed).
inline int announcedLengthBytes(const unsigned char* header) { return header[0] & 0x03; }

// The `count` length bytes behind the format byte, big-endian.
inline unsigned int lengthField(const unsigned char* header, int count)
{
    unsigned int length = 0;
    for (int i = 1; i <= count; ++i)
        length = (length << 8) | header[i];
    return length;
}

// One header as it stands in the data.
struct HeaderFields {
    int code;               // the 6-bit format code
    unsigned int length;    // members of a list, data bytes of any other item
    int size;               // 1 + number of length bytes
};

// Reads the header at `at`, of which `available` bytes lie within the data:
// true when it is well-formed and the header and, for a non-list, its data
// lie within those bytes. The length bytes are looked at only once they are
// known to lie there.
inline bool readItemHeader(const unsigned char* at, int available, HeaderFields& out)
{
    if (available < 1)
        return false;
    const int count = announcedLengthBytes(at);
    if (count == 0 || available < 1 + count)
        return false;
    out.code = at[0] >> 2;
    out.length = lengthField(at, count);
    out.size = 1 + count;
    return out.code == 0 || out.length <= static_cast<unsigned int>(available - out.size);
}

// The fewest length bytes that hold the length (1 below 256, 2 below 65,536,
// 3 above); the caller has made sure it is at most MAX_ITEM_LENGTH.
inline int lengthBytesFor(unsigned int length) { return length < 0x100 ? 1 : length < 0x10000 ? 2 : 3; }

// Writes the format byte ((code << 2) | count, low eight bits, so that an
// array flag in the code falls out) and the low 8, 16 or 24 bits of the
// length at `out`; count is 1, 2 or 3. Returns the header size.
inline int writeItemHeader(unsigned char* out, int code, int count, unsigned int length)
{
    out[0] = static_cast<unsigned char>((code << 2) | count);
    for (int i = count; i >= 1; --i) {
        out[i] = static_cast<unsigned char>(length & 0xFF);
        length >>= 8;
    }
    return 1 + count;
}

// The same with the fewest length bytes.
inline int writeItemHeader(unsigned char* out, int code, unsigned int length)
{
    return writeItemHeader(out, code, lengthBytesFor(length), length);
}

}  // namespace secs_detail

#endif
