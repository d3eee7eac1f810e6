/*
 * Keeps a ten-byte message header in its wire form and gives each field as a view on those bytes:
 * getters mask and shift on every call, setters write straight back. No decoded copy exists, so a
 * change made through bytes() shows at once in the getters. Three flag bits share a byte or word
 * with a number, and the setters on either side keep the other's bits. Values too wide for a field
 * lose their upper bits without an error.
 */
#include "ZS2BlockHeader.h"

#include <cstring>

#include "zellib.h"

namespace {

// Bytes i and i+1 as one big-endian word.
int word(const unsigned char* header, int i)
{
    // The bytes are unsigned, so the result lies in 0 to 65535 and is never negative: 0x81 and
    // 0x02 give 0x8102, or 33026.
    return (header[i] << 8) | header[i + 1];
}

void setWord(unsigned char* header, int i, int value)
{
    // Bits above the low 16 are dropped: 0x12345 is stored as 0x23, 0x45.
    header[i] = static_cast<unsigned char>((value >> 8) & 0xFF);
    header[i + 1] = static_cast<unsigned char>(value & 0xFF);
}

void setBit7(unsigned char& byte, bool on)
{
    byte = static_cast<unsigned char>(on ? (byte | 0x80) : (byte & 0x7F));
}

// A 15-bit field under a flag bit: the flag (bit 15 of the word) is kept.
void setLow15(unsigned char* header, int i, int value)
{
    // A value with bit 15 set cannot disturb the flag: 0x8005 written over 0x0001 gives 0x0005.
    setWord(header, i, (word(header, i) & 0x8000) | (value & 0x7FFF));
}

}  // namespace

ZS2BlockHeader::ZS2BlockHeader() : m_header()
{
    Z_TRACE_CTOR("ZS2BlockHeader::ZS2BlockHeader");
}

ZS2BlockHeader::ZS2BlockHeader(const unsigned char* bytes)
{
    Z_TRACE_CTOR("ZS2BlockHeader::ZS2BlockHeader");
    // Reads exactly SIZE bytes with no length or null test, so the caller must supply ten readable
    // bytes.
    std::memcpy(m_header, bytes, SIZE);
}

bool ZS2BlockHeader::isReverse() const
{
    Z_TRACE("ZS2BlockHeader::isReverse");
    return (m_header[0] & 0x80) != 0;
}

void ZS2BlockHeader::setReverse(bool on)
{
    Z_TRACE("ZS2BlockHeader::setReverse");
    setBit7(m_header[0], on);
}

int ZS2BlockHeader::getDeviceId() const
{
    Z_TRACE("ZS2BlockHeader::getDeviceId");
    return word(m_header, 0) & 0x7FFF;
}

void ZS2BlockHeader::setDeviceId(int id)
{
    Z_TRACE("ZS2BlockHeader::setDeviceId");
    setLow15(m_header, 0, id);
}

bool ZS2BlockHeader::isWait() const
{
    Z_TRACE("ZS2BlockHeader::isWait");
    return (m_header[2] & 0x80) != 0;
}

void ZS2BlockHeader::setWait(bool on)
{
    Z_TRACE("ZS2BlockHeader::setWait");
    setBit7(m_header[2], on);
}

int ZS2BlockHeader::getStream() const
{
    Z_TRACE("ZS2BlockHeader::getStream");
    return m_header[2] & 0x7F;
}

void ZS2BlockHeader::setStream(int stream)
{
    Z_TRACE("ZS2BlockHeader::setStream");
    m_header[2] = static_cast<unsigned char>((m_header[2] & 0x80) | (stream & 0x7F));
}

int ZS2BlockHeader::getFunction() const
{
    Z_TRACE("ZS2BlockHeader::getFunction");
    return m_header[3];
}

void ZS2BlockHeader::setFunction(int function)
{
    Z_TRACE("ZS2BlockHeader::setFunction");
    m_header[3] = static_cast<unsigned char>(function & 0xFF);
}

bool ZS2BlockHeader::isPrimary() const
{
    Z_TRACE("ZS2BlockHeader::isPrimary");
    // Derived from the function's lowest bit rather than stored, so setFunction changes the
    // answer: 41 is primary, 42 is not.
    return (m_header[3] & 1) != 0;
}

bool ZS2BlockHeader::isEndBit() const
{
    Z_TRACE("ZS2BlockHeader::isEndBit");
    return (m_header[4] & 0x80) != 0;
}

void ZS2BlockHeader::setEndBit(bool on)
{
    Z_TRACE("ZS2BlockHeader::setEndBit");
    setBit7(m_header[4], on);
}

int ZS2BlockHeader::getBlock() const
{
    Z_TRACE("ZS2BlockHeader::getBlock");
    return word(m_header, 4) & 0x7FFF;
}

void ZS2BlockHeader::setBlock(int block)
{
    Z_TRACE("ZS2BlockHeader::setBlock");
    setLow15(m_header, 4, block);
}

int ZS2BlockHeader::getSource() const
{
    Z_TRACE("ZS2BlockHeader::getSource");
    return word(m_header, 6);
}

void ZS2BlockHeader::setSource(int source)
{
    Z_TRACE("ZS2BlockHeader::setSource");
    setWord(m_header, 6, source);
}

int ZS2BlockHeader::getTransaction() const
{
    Z_TRACE("ZS2BlockHeader::getTransaction");
    return word(m_header, 8);
}

void ZS2BlockHeader::setTransaction(int transaction)
{
    Z_TRACE("ZS2BlockHeader::setTransaction");
    setWord(m_header, 8, transaction);
}

unsigned int ZS2BlockHeader::getSystemBytes() const
{
    Z_TRACE("ZS2BlockHeader::getSystemBytes");
    // The upper half is made unsigned before the shift, because a source of 0x8000 or more would
    // reach the sign bit of an int. Source 0x8001 with transaction 2 gives 0x80010002.
    return (static_cast<unsigned int>(word(m_header, 6)) << 16) | static_cast<unsigned int>(word(m_header, 8));
}

void ZS2BlockHeader::setSystemBytes(unsigned int systemBytes)
{
    Z_TRACE("ZS2BlockHeader::setSystemBytes");
    // Replaces both source and transaction.
    setWord(m_header, 6, static_cast<int>(systemBytes >> 16));
    setWord(m_header, 8, static_cast<int>(systemBytes & 0xFFFF));
}

void ZS2BlockHeader::dump() const
{
    Z_TRACE("ZS2BlockHeader::dump");
    z_debug("\n*** secs message header ***\n");
    z_debug(" reverse = %d,", isReverse() ? 1 : 0);
    // The device id is logged in hexadecimal, the other numbers in decimal.
    z_debug(" device-id = %x,", getDeviceId());
    z_debug(" wait = %d,", isWait() ? 1 : 0);
    z_debug(" stream = %d,", getStream());
    z_debug(" function = %d\n", getFunction());
    z_debug(" end-bit = %d,", isEndBit() ? 1 : 0);
    z_debug(" block = %d,", getBlock());
    z_debug(" source = %d,", getSource());
    z_debug(" transaction = %d\n", getTransaction());
}
