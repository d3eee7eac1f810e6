#include "ZS2ItemHeader.h"

#include <stdexcept>

#include "zellib.h"

unsigned char* ZS2ItemHeader::set(int format, int lengthBytes, int length)
{
    Z_TRACE("ZS2ItemHeader::set");
    if (lengthBytes < 1 || lengthBytes > 3)
        throw std::out_of_range("ZS2ItemHeader::set()");
    // The shifted code keeps only its low six bits in the byte, so the
    // array flag 0x40 falls out and the wire carries the plain code.
    m_header[0] = static_cast<unsigned char>((format << 2) | lengthBytes);
    unsigned int value = static_cast<unsigned int>(length);
    for (int i = lengthBytes; i >= 1; --i) {
        m_header[i] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
    return m_header + 1 + lengthBytes;
}

unsigned char* ZS2ItemHeader::set(int format, int length)
{
    Z_TRACE("ZS2ItemHeader::set");
    if (length < 0 || length > MAX_LENGTH)
        throw std::length_error("ZS2ItemHeader::set()");
    int lengthBytes = length < 0x100 ? 1 : length < 0x10000 ? 2 : 3;
    return set(format, lengthBytes, length);
}

int ZS2ItemHeader::format() const
{
    Z_TRACE("ZS2ItemHeader::format");
    return m_header[0] >> 2;
}

bool ZS2ItemHeader::isList() const
{
    Z_TRACE("ZS2ItemHeader::isList");
    return m_header[0] <= 0x03;
}

int ZS2ItemHeader::lengthBytes() const
{
    Z_TRACE("ZS2ItemHeader::lengthBytes");
    return m_header[0] & 0x03;
}

int ZS2ItemHeader::size() const
{
    Z_TRACE("ZS2ItemHeader::size");
    return 1 + lengthBytes();
}

unsigned int ZS2ItemHeader::dataLength() const
{
    Z_TRACE("ZS2ItemHeader::dataLength");
    int count = lengthBytes();
    if (count == 0)
        throw std::out_of_range("ZS2ItemHeader::dataLength()");
    unsigned int length = 0;
    for (int i = 1; i <= count; ++i)
        length = (length << 8) | m_header[i];
    return length;
}

unsigned char* ZS2ItemHeader::data()
{
    Z_TRACE("ZS2ItemHeader::data");
    if (lengthBytes() == 0)
        throw std::out_of_range("ZS2ItemHeader::data()");
    return m_header + size();
}

const unsigned char* ZS2ItemHeader::data() const
{
    return const_cast<ZS2ItemHeader*>(this)->data();
}

unsigned int ZS2ItemHeader::itemSize() const
{
    Z_TRACE("ZS2ItemHeader::itemSize");
    if (lengthBytes() == 0)
        return 0;
    return size() + (isList() ? 0 : dataLength());
}

bool ZS2ItemHeader::fits(int available) const
{
    Z_TRACE("ZS2ItemHeader::fits");
    // The format byte and the length bytes are looked at only once they are
    // known to lie within the available bytes.
    if (available < 1)
        return false;
    int count = lengthBytes();
    if (count == 0 || available < 1 + count)
        return false;
    return isList() || dataLength() <= static_cast<unsigned int>(available - 1 - count);
}
