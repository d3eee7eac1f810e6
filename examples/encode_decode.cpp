// Builds an S1F13 (establish communications request) from named items,
// encodes it, dumps the bytes, and decodes them back as a receiver would.
#include <cstdio>
#include <memory>

#include "ZS2Ascii.h"
#include "ZS2DefineMessage.h"
#include "ZS2InterpBase.h"
#include "ZS2Item.h"
#include "ZS2ListItem.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"
#include "ZS2Stream.h"

namespace {

class StdoutSink : public ZS2InterpBase {
public:
    StdoutSink() : ZS2InterpBase(false, true) {}
    void print(const std::string& text) override { std::fputs(text.c_str(), stdout); }
};

}  // namespace

int main()
{
    ZS2DefineMessage::define();   // the standard definitions of streams 1 to 18

    // S1F13: L[MDLN SOFTREV]. The message owns the items it is given.
    std::unique_ptr<ZS2Message> request(ZS2Message::factory(0x010D));
    ZS2ListItem* body = new ZS2ListItem;
    body->add(ZS2Item::factory("MDLN", new ZS2Ascii("TOOL-1")));
    body->add(ZS2Item::factory("SOFTREV", new ZS2Ascii("1.0.3")));
    request->add(body);
    request->transNum(0x00010001);

    ZS2OStream wire;
    wire.set(request.get());
    std::printf("%d bytes on the wire:\n", wire.pcount());
    wire.dump();

    std::unique_ptr<ZS2Message> received(ZS2MessageDictionary::instance()->make(&wire));
    StdoutSink out;
    received->print(&out);
    return received->noise() ? 1 : 0;
}
