// A message definition: stream and function, allowed direction, wait bit,
// multi-block mode, application category and body layout.
//
// Ownership: message definitions belong to the message dictionary; the body
// layout refers to item definitions (the item dictionary's) and anonymous
// list definitions (the message dictionary's) without owning them.
#ifndef ZS2MESSAGETYPE_H
#define ZS2MESSAGETYPE_H

#include <cstddef>
#include <string>

#include "ZS2ItemType.h"

class ZS2IStream;
class ZS2Message;
class ZS2InterpBase;

// Directions a message may travel in.
enum { ZS2_DIR_HTOE = 1, ZS2_DIR_ETOH = 2, ZS2_DIR_BOTH = 3 };

// Multi-block modes of a message definition.
enum {
    ZS2_SINGLE_BLOCK = 0,
    ZS2_MULTI_BLOCK = 0xFFFF,
    ZS2_MULTI_INQUIRE = 0x80000,
    ZS2_MULTI_GRANT = 0xC0000
};

class ZS2MessageType {
public:
    // multi above 0 and below 0xFFFF is the sfnum of the inquiry message that
    // must precede a multi-block send: it goes to inqNum and multi becomes 0xFFFF.
    ZS2MessageType(unsigned sf, int dir, bool wait, const std::string& manager, unsigned multi);
    ZS2MessageType(const ZS2MessageType& other);
    ZS2MessageType& operator=(const ZS2MessageType& other);
    virtual ~ZS2MessageType();

    const std::string& name() const { return m_name; }
    const char* charName() const { return m_name.c_str(); }
    const std::string& manager() const { return m_manager; }
    unsigned sfnum() const { return m_sfnum; }
    int dir() const { return m_dir; }
    bool wait() const { return m_wait; }
    bool isPrimary() const { return (m_sfnum & 1) != 0; }
    bool isSecondary() const { return (m_sfnum & 1) == 0; }
    int multi() const { return m_multi; }
    bool isInquire() const { return m_multi == ZS2_MULTI_INQUIRE; }
    bool isGrant() const { return m_multi == ZS2_MULTI_GRANT; }
    void setGrant() { m_multi = ZS2_MULTI_GRANT; }
    unsigned inqNum() const { return m_inqNum; }
    void inqNum(unsigned sf) { m_inqNum = sf; }
    ZS2Itemtypes& body() { return m_body; }
    const ZS2Itemtypes& body() const { return m_body; }

    void add(ZS2ItemType* item);
    void add(ZS2Itemtypes* list);
    // A new empty anonymous list definition for the body layout, owned by
    // this definition; it lives as long as the definition or a copy of it.
    ZS2Itemtypes* newList();

    // True when other defines the same message: the same fields, and a body
    // layout of the same item definitions, anonymous lists compared by their
    // members in turn.
    bool sameAs(const ZS2MessageType& other) const;

    // A new message of this definition; decoded from stream when one is
    // given (null when decoding fails). The caller owns the message.
    ZS2Message* factory(const ZS2IStream* stream) const;

    void print(ZS2InterpBase* out) const;
    void dump() const;

private:
    friend class ZS2MessageDictionary;

    // A message of this definition decoded from the received bytes (the
    // header and the body, at least the header) in one pass; null, having
    // logged nothing, when the one pass does not take the body as it stands
    // and the full decoding of factory() must judge it. The caller owns the
    // message.
    ZS2Message* decodeAtOnce(const unsigned char* data, std::size_t length) const;
    bool owns(const ZS2ItemType* list) const;
    bool sameLayout(const ZS2Itemtypes& layout, const ZS2MessageType& other, const ZS2Itemtypes& theirs) const;

    unsigned m_sfnum;
    int m_dir;
    bool m_wait;
    std::string m_name;
    std::string m_manager;
    ZS2Itemtypes m_body;
    unsigned m_inqNum;
    int m_multi;
    std::vector<std::shared_ptr<ZS2Itemtypes>> m_lists;
};

#endif
