// Builds an S1F13 (establish communications request) from named items, with
// ownership in the types, checks it against its definition, encodes it,
// dumps the bytes, and decodes them back as a receiver would, printing the
// result through a ready sink.
#include <cstdio>
#include <memory>
#include <string>

#include "ZS2Ascii.h"
#include "ZS2DefineMessage.h"
#include "ZS2FileSink.h"
#include "ZS2Item.h"
#include "ZS2ListItem.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"
#include "ZS2Stream.h"

int main()
{
    ZS2DefineMessage::define();   // the standard definitions of streams 1 to 18

    // S1F13: L[MDLN SOFTREV]. Each add takes the item over; a refused item
    // (null, its reason logged) is not added and leaks nothing.
    std::unique_ptr<ZS2ListItem> body(new ZS2ListItem);
    body->add(ZS2Item::factory("MDLN", std::make_unique<ZS2Ascii>("TOOL-1")));
    body->add(ZS2Item::factory("SOFTREV", std::make_unique<ZS2Ascii>("1.0.3")));
    std::unique_ptr<ZS2Message> request = ZS2Message::create(0x010D);
    request->add(std::move(body));
    request->transNum(0x00010001);

    // A format the definition does not allow is refused as the item is made:
    // "COMMACK does not allow A (allowed: B)".
    if (ZS2Item::factory("COMMACK", std::make_unique<ZS2Ascii>("OK")))
        return 1;
    // The whole message against its layout, before it is sent.
    std::string reason;
    if (request->check(reason) != 0) {
        std::fprintf(stderr, "encode_decode: %s\n", reason.c_str());
        return 1;
    }

    ZS2OStream wire;
    wire.set(request.get());   // the 10-byte header, then the items
    std::printf("%d bytes on the wire:\n", wire.pcount());
    wire.dump();

    // The received bytes, read in place: a message of the definition, or a
    // noise message holding them, with the reason.
    std::unique_ptr<ZS2Message> received(ZS2MessageDictionary::instance()->make(wire.ptop(), wire.pcount(), reason));
    if (!received || received->noise()) {
        std::fprintf(stderr, "encode_decode: not decoded: %s\n", reason.c_str());
        return 1;
    }
    ZS2FileSink out;   // standard output, the plain form with item names
    received->print(&out);
    std::string model;
    received->valueOf("MDLN", model);
    std::printf("MDLN %s\n", model.c_str());
    return 0;
}
