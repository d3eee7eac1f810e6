/*
 * Builds a stream 9 message in a fixed order: the base class gets sf, setStreamFunction() splits
 * it into stream and function, then addHeader() stores the offending header as a binary item. The
 * order matters because addHeader() chooses the item name by m_function.
 */
#include "ZS2ErrorMessage.h"

#include "ZS2Binary.h"
#include "ZS2BlockHeader.h"
#include "ZS2Item.h"
#include "zellib.h"

ZS2ErrorMessage::ZS2ErrorMessage(int sf, ZS2BlockHeader& header) : ZS2Message(static_cast<unsigned>(sf))
{
    Z_TRACE_CTOR("ZS2ErrorMessage::ZS2ErrorMessage");
    setStreamFunction(sf);
    addHeader(header);
}

ZS2ErrorMessage::ZS2ErrorMessage(int sf, ZS2Message* message) : ZS2Message(static_cast<unsigned>(sf))
{
    Z_TRACE_CTOR("ZS2ErrorMessage::ZS2ErrorMessage");
    setStreamFunction(sf);
    ZS2BlockHeader header;
    message->get(&header);
    addHeader(header);
}

ZS2ErrorMessage::ZS2ErrorMessage(const ZS2ErrorMessage& other) : ZS2Message(other.sf())
{
    Z_TRACE_CTOR("ZS2ErrorMessage::ZS2ErrorMessage");
    setStreamFunction(static_cast<int>(other.sf()));
}

ZS2ErrorMessage& ZS2ErrorMessage::operator=(const ZS2ErrorMessage& other)
{
    Z_TRACE("ZS2ErrorMessage::operator=");
    replaceItems(other);
    return *this;
}

ZS2ErrorMessage::~ZS2ErrorMessage()
{
    Z_TRACE_CTOR("ZS2ErrorMessage::~ZS2ErrorMessage");
}

// Stream and function come from sf even when no definition has it; an error
// message never expects a reply.
void ZS2ErrorMessage::setStreamFunction(int sf)
{
    // For 0x0905 the shift leaves 9 as the stream and the low byte gives function 5; the 0x7F mask
    // keeps bit 15 of sf out of the stream.
    m_stream = (sf >> 8) & 0x7F;
    m_function = sf & 0xFF;
    m_wait = false;
}

void ZS2ErrorMessage::addHeader(const ZS2BlockHeader& header)
{
    const char* name = m_function == 9 ? "SHEAD" : "MHEAD";
    add(ZS2Item::take(name, new ZS2Binary(const_cast<unsigned char*>(header.bytes()), ZS2BlockHeader::SIZE)));
}
