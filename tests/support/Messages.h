// Test support: the messages the runtime tests exchange, built from the
// standard definitions, and a receive that cannot hang a test.
#ifndef SECS_TEST_MESSAGES_H
#define SECS_TEST_MESSAGES_H

#include <memory>
#include <string>

#include "ZS2Ascii.h"
#include "ZS2Binary.h"
#include "ZS2Device.h"
#include "ZS2Item.h"
#include "ZS2ListItem.h"
#include "ZS2BlockHeader.h"
#include "ZS2Message.h"
#include "ZS2MessageInfo.h"

typedef std::unique_ptr<ZS2Message> MessagePtr;

// S1F1 Are You There (header only, wait bit).
inline MessagePtr makeS1F1()
{
    return MessagePtr(ZS2Message::factory(0x0101));
}

// The S1F2 On Line Data answering primary: L[MDLN SOFTREV].
// message with the 15-bit block field of its header set to block, as a
// header copied from a SECS-I block may carry.
inline MessagePtr withBlockField(MessagePtr message, int block)
{
    ZS2BlockHeader header;
    message->get(&header);
    header.setBlock(block);
    message->set(&header);
    return message;
}

inline MessagePtr makeS1F2(const ZS2Message* primary, const char* model = "TOOL-1")
{
    MessagePtr reply(ZS2Message::response(primary));
    ZS2ListItem* body = new ZS2ListItem;
    body->add(ZS2Item::factory("MDLN", new ZS2Ascii(model)));
    body->add(ZS2Item::factory("SOFTREV", new ZS2Ascii("1.0")));
    reply->add(body);
    return reply;
}

// S7F3 Process Program Send: L[PPID PPBODY] with a binary body of size bytes.
inline MessagePtr makeS7F3(int size)
{
    MessagePtr message(ZS2Message::factory(0x0703));
    std::string bytes(static_cast<size_t>(size), '\0');
    for (int i = 0; i < size; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>(i * 7);
    ZS2ListItem* body = new ZS2ListItem;
    body->add(ZS2Item::factory("PPID", new ZS2Ascii("RECIPE-1")));
    body->add(ZS2Item::factory("PPBODY", new ZS2Binary(reinterpret_cast<unsigned char*>(&bytes[0]), size)));
    message->add(body);
    return message;
}

// A receive that gives up after two seconds (0 and no message then).
inline int receiveSoon(ZS2Device& device, ZS2MessageInfo& info, int ms = 2000)
{
    ACE_Time_Value limit(ms / 1000, (ms % 1000) * 1000);
    const int ended = device.receiveWithLimit(info, &limit);
    return ended < 0 ? ended : 0;
}

// How receiveWithLimit ended (ZS2MessageInfo::ReceiveEnd), waiting at most ms.
inline int receiveEnd(ZS2Device& device, ZS2MessageInfo& info, int ms = 2000)
{
    ACE_Time_Value limit(ms / 1000, (ms % 1000) * 1000);
    return device.receiveWithLimit(info, &limit);
}

// The message of a delivered record, owned by the test.
inline MessagePtr taken(ZS2MessageInfo& info)
{
    return MessagePtr(info.getMessageAndClear());
}

#endif
