/*
 * Keeps an undecodable message as raw bytes in a single binary item, so that its contents can
 * still be examined and printed. Such a message has no definition, and print() recovers the stream
 * and function from the stored bytes instead of the message's own fields.
 */
#include "ZS2NoiseMessage.h"

#include <cstdio>

#include "ZS2Binary.h"
#include "ZS2BlockHeader.h"
#include "ZS2Item.h"
#include "ZS2Stream.h"
#include "zellib.h"

ZS2NoiseMessage::ZS2NoiseMessage() : ZS2Message(0u)
{
    Z_TRACE_CTOR("ZS2NoiseMessage::ZS2NoiseMessage");
    m_definition = nullptr;
    m_wait = false;
}

ZS2NoiseMessage::ZS2NoiseMessage(ZS2IStream* stream) : ZS2NoiseMessage()
{
    add(ZS2Item::take("ABS", new ZS2Binary(reinterpret_cast<unsigned char*>(stream->gtop()),
                                           static_cast<unsigned int>(stream->size()))));
}

ZS2NoiseMessage::ZS2NoiseMessage(const ZS2NoiseMessage& other) : ZS2Message(other.sf())
{
    Z_TRACE_CTOR("ZS2NoiseMessage::ZS2NoiseMessage");
    m_definition = nullptr;
}

ZS2NoiseMessage& ZS2NoiseMessage::operator=(const ZS2NoiseMessage& other)
{
    Z_TRACE("ZS2NoiseMessage::operator=");
    replaceItems(other);
    return *this;
}

ZS2NoiseMessage::~ZS2NoiseMessage()
{
    Z_TRACE_CTOR("ZS2NoiseMessage::~ZS2NoiseMessage");
}

bool ZS2NoiseMessage::noise() const
{
    Z_TRACE("ZS2NoiseMessage::noise");
    return true;
}

void ZS2NoiseMessage::print(ZS2InterpBase* out) const
{
    Z_TRACE("ZS2NoiseMessage::print");
    const ZS2Atom* bytes = m_items.empty() ? nullptr : m_items.front()->atom();
    // The header is read only from a first item that is binary and holds at least ten bytes; a
    // message without items, or with only 5 bytes, prints under its own name.
    if (!bytes || !bytes->isBinary() || bytes->count() < ZS2BlockHeader::SIZE) {
        printAs(out, name());
        return;
    }
    ZS2BlockHeader header(static_cast<const unsigned char*>(bytes->bytes()));
    char received[32];
    std::snprintf(received, sizeof received, "S%dF%d", header.getStream(), header.getFunction());
    printAs(out, received);
}
