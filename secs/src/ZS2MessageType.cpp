#include "ZS2MessageType.h"

#include <cstdio>
#include <memory>

#include "ZS2InterpBase.h"
#include "ZS2Message.h"
#include "ZS2Stream.h"
#include "zellib.h"

ZS2MessageType::ZS2MessageType(unsigned sf, int dir, bool wait, const std::string& manager,
                               unsigned multi)
    : m_sfnum(sf), m_dir(dir), m_wait(wait), m_manager(manager), m_inqNum(0),
      m_multi(static_cast<int>(multi))
{
    Z_TRACE_CTOR("ZS2MessageType::ZS2MessageType");
    char name[32];
    std::snprintf(name, sizeof name, "S%dF%d", (sf >> 8) & 0xFF, sf & 0xFF);
    m_name = name;
    if (multi > 0 && multi < ZS2_MULTI_BLOCK) {
        m_inqNum = multi;
        m_multi = ZS2_MULTI_BLOCK;
    }
}

ZS2MessageType::ZS2MessageType(const ZS2MessageType& other) = default;

ZS2MessageType& ZS2MessageType::operator=(const ZS2MessageType& other) = default;

ZS2MessageType::~ZS2MessageType()
{
    Z_TRACE_CTOR("ZS2MessageType::~ZS2MessageType");
}

void ZS2MessageType::add(ZS2ItemType* item)
{
    Z_TRACE("ZS2MessageType::add");
    if (item)
        m_body.add(item);
}

void ZS2MessageType::add(ZS2Itemtypes* list)
{
    Z_TRACE("ZS2MessageType::add");
    if (list)
        m_body.add(list);
}

ZS2Message* ZS2MessageType::factory(const ZS2IStream* stream) const
{
    Z_TRACE("ZS2MessageType::factory");
    std::unique_ptr<ZS2Message> message(new ZS2Message(m_sfnum));
    message->m_definition = this;
    message->wait(m_wait);
    if (stream && message->factory_base(const_cast<ZS2IStream*>(stream)) < 0)
        return nullptr;
    return message.release();
}

void ZS2MessageType::print(ZS2InterpBase* out) const
{
    Z_TRACE("ZS2MessageType::print");
    if (out->isXmlForm())
        out->printf("<streamFunction>%s</streamFunction> ", m_name.c_str());
    else
        out->printf("%s ", m_name.c_str());
    for (const ZS2ItemType* member : m_body.members())
        member->print(out);
    out->printf(" \n");
}

void ZS2MessageType::dump() const
{
    Z_TRACE("ZS2MessageType::dump");
    for (const ZS2ItemType* member : m_body.members())
        member->dump();
}
