/*
 * Describes one message and makes instances of it. The body layout is filled through add() and
 * newList(); factory() then builds an empty message or decodes one from a stream, while
 * decodeAtOnce() tries a single pass over the raw bytes. Each message made here points back to its
 * definition, so the definition must outlive it. sameAs() tells whether two definitions are
 * interchangeable, down to their nested lists.
 */
#include "ZS2MessageType.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "ZS2BlockHeader.h"
#include "ZS2InterpBase.h"
#include "ZS2Message.h"
#include "ZS2Stream.h"
#include "detail/BodyBuilder.h"
#include "zellib.h"

ZS2MessageType::ZS2MessageType(unsigned sf, int dir, bool wait, const std::string& manager,
                               unsigned multi)
    : m_sfnum(sf), m_dir(dir), m_wait(wait), m_manager(manager), m_inqNum(0),
      m_multi(static_cast<int>(multi))
{
    Z_TRACE_CTOR("ZS2MessageType::ZS2MessageType");
    char name[32];
    // The high byte is the stream and the low byte the function: 0x0229 gives 2 and 41, hence
    // "S2F41".
    std::snprintf(name, sizeof name, "S%dF%d", (sf >> 8) & 0xFF, sf & 0xFF);
    m_name = name;
    // An inquiry sfnum such as 0x0227 moves to m_inqNum; 0, 0xFFFF, 0x80000 and 0xC0000 fall
    // outside this range and stay in m_multi as modes.
    if (multi > 0 && multi < ZS2_MULTI_BLOCK) {
        m_inqNum = multi;
        m_multi = ZS2_MULTI_BLOCK;
    }
}

// Copies share the anonymous lists through m_lists, so a list changed through one definition
// changes for the other too.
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

// Only creates and keeps the list; the caller still has to add it to the body or to another list.
ZS2Itemtypes* ZS2MessageType::newList()
{
    Z_TRACE("ZS2MessageType::newList");
    m_lists.push_back(std::make_shared<ZS2Itemtypes>());
    return m_lists.back().get();
}

bool ZS2MessageType::owns(const ZS2ItemType* list) const
{
    return std::any_of(m_lists.begin(), m_lists.end(),
                       [list](const std::shared_ptr<ZS2Itemtypes>& own) { return own.get() == list; });
}

bool ZS2MessageType::sameLayout(const ZS2Itemtypes& layout, const ZS2MessageType& other,
                                const ZS2Itemtypes& theirs) const
{
    if (layout.size() != theirs.size())
        return false;
    for (unsigned i = 0; i < layout.size(); ++i) {
        const ZS2ItemType* mine = layout.at(static_cast<int>(i));
        const ZS2ItemType* their = theirs.at(static_cast<int>(i));
        // Item definitions match by address alone, so two separate ones with equal contents count
        // as different.
        if (mine == their)
            continue;
        // Ownership on both sides proves that the pointers are lists, which the casts rely on, so
        // these tests must come first.
        if (!owns(mine) || !other.owns(their) ||
            !sameLayout(*static_cast<const ZS2Itemtypes*>(mine), other, *static_cast<const ZS2Itemtypes*>(their)))
            return false;
    }
    return true;
}

bool ZS2MessageType::sameAs(const ZS2MessageType& other) const
{
    Z_TRACE("ZS2MessageType::sameAs");
    return m_sfnum == other.m_sfnum && m_dir == other.m_dir && m_wait == other.m_wait &&
           m_manager == other.m_manager && m_inqNum == other.m_inqNum && m_multi == other.m_multi &&
           sameLayout(m_body, other, other.m_body);
}

ZS2Message* ZS2MessageType::factory(const ZS2IStream* stream) const
{
    Z_TRACE("ZS2MessageType::factory");
    if (!stream) {
        std::unique_ptr<ZS2Message> message(new ZS2Message(m_sfnum));
        message->m_definition = this;
        message->wait(m_wait);
        return message.release();
    }
    // A received message takes every header field from the bytes
    // (factory_base), so nothing is looked up in the dictionary for it.
    std::unique_ptr<ZS2Message> message(new ZS2Message);
    message->m_definition = this;
    // On failure the unique_ptr destroys the partly filled message.
    if (message->factory_base(const_cast<ZS2IStream*>(stream)) < 0)
        return nullptr;
    return message.release();
}

ZS2Message* ZS2MessageType::decodeAtOnce(const unsigned char* data, std::size_t length) const
{
    Z_TRACE("ZS2MessageType::factory");
    std::unique_ptr<ZS2Message> message(new ZS2Message);
    message->m_definition = this;
    ZS2BlockHeader header(data);
    message->set(&header);
    message->m_complete = 1;
    const unsigned char* body = data + ZS2BlockHeader::SIZE;
    // A message of just the 10-byte header gives an empty range here, since body then equals data
    // + length. On refusal the unique_ptr destroys the message.
    if (!secs_detail::buildBody(m_body, body, data + length, message->m_items))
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
