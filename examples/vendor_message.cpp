// A vendor's own message from an XML definition file: S100F1 of vendor.xml
// (a chamber's sensor readings) built by its item names, encoded, decoded from
// the bytes as a receiver does, printed with its item names and read back; and
// a wrong body that check() refuses before anything is sent.
//
//   vendor_message [DEFINITIONS]   default examples/vendor.xml
#include <cstdio>
#include <memory>
#include <string>

#include "SECSXmlParser.h"
#include "ZS2Ascii.h"
#include "ZS2Build.h"
#include "ZS2DefineMessage.h"
#include "ZS2ListItem.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"
#include "ZS2Stream.h"
#include "ZS2ToString.h"

using namespace ZS2Build;

int failed(const std::string& why)
{
    std::fprintf(stderr, "vendor_message: %s\n", why.c_str());
    return 1;
}

int main(int argc, char** argv)
{
    // The built-in SEMI E5 definitions first; the file adds to them.
    const std::string file = argc > 1 ? argv[1] : "examples/vendor.xml";
    if (ZS2DefineMessage::define() != 0 || SECSXmlParser::instance()->parseMessage(file.c_str()) != 0)
        return failed("cannot read the definitions of " + file);

    // The builder names each element from the file's layout of S100F1 and
    // throws ZS2Build::Error for a body that does not fit it.
    std::unique_ptr<ZS2Message> readings;
    try {
        readings = message(0x6401, L(A("PM1"), L(L(A("TEMP"), F4(351.5)), L(A("PRESSURE"), F4(0.25)))));
    } catch (const Error& refused) {
        return failed(refused.what());
    }
    ZS2OStream wire;
    wire.set(readings.get());   // the 10-byte header, then the items
    std::printf("%d bytes:", wire.pcount());
    for (int i = 0; i < wire.pcount(); ++i)
        std::printf(" %02X", static_cast<unsigned char>(wire.ptop()[i]));
    std::printf("\n");

    // Received bytes become a message of the definition, or a noise message
    // with the reason. The decoded message is ours.
    std::string reason;
    std::unique_ptr<ZS2Message> received(ZS2MessageDictionary::instance()->make(wire.ptop(), wire.pcount(), reason));
    if (!received || received->noise())
        return failed("not decoded: " + reason);
    std::printf("%s%s\n", toString(*received).c_str(), toString(*received, ZS2InterpBase::SML_FORM).c_str());
    std::string chamber;
    received->valueOf("CHAMBERID", chamber);
    for (const ZS2ListItem* pair : received->findRows("SENSOR")) {
        std::string sensor;
        float reading = 0;
        if (pair->valueOf("SENSOR", sensor) && pair->valueOf("READING", reading))
            std::printf("%s %s: %g\n", chamber.c_str(), sensor.c_str(), reading);
    }

    // Built by hand, the readings list forgotten: check() says what a
    // receiver would refuse.
    std::unique_ptr<ZS2Message> wrong = ZS2Message::create(0x6401);
    std::unique_ptr<ZS2ListItem> body(new ZS2ListItem);
    body->add(ZS2Item::factory("CHAMBERID", std::unique_ptr<ZS2Atom>(new ZS2Ascii("PM1"))));
    wrong->add(std::move(body));
    if (wrong->check(reason) == 0)
        return failed("the wrong body was not refused");
    std::printf("refused: %s\n", reason.c_str());
    return 0;
}
