// SML in and out: the text notation of SECS-II messages that SECS tools and
// logs use, read into messages named by the definitions, shown as the bytes
// that go on the wire and printed back as SML; and a text that is refused,
// with the line and column of its fault.
//
//   sml               the built-in S2F41 below
//   sml 'TEXT'        one or more messages, each ending with "."
//   sml -             the same from standard input
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ZS2DefineMessage.h"
#include "ZS2Message.h"
#include "ZS2SmlParser.h"
#include "ZS2ToString.h"

// S2F41 Host Command Send: START for one lot. Comments may stand wherever
// blanks may; the item names come from the definitions, not from the text.
const char kCommand[] =
    "S2F41 W\n"
    "<L[2]\n"
    "  <A \"START\">                       // RCMD\n"
    "  <L[1]\n"
    "    <L[2] <A \"LOTID\"> <A \"LOT-0001\">> /* CPNAME, CPVAL */\n"
    "  >\n"
    ">.\n";

// A number too large for its format, on line 3.
const char kRefused[] = "S1F3 W\n<L[1]\n  <U1 256>\n>.\n";

int main(int argc, char** argv)
{
    ZS2DefineMessage::define();   // the built-in SEMI E5 definitions
    std::string text = kCommand;
    if (argc > 1 && std::string(argv[1]) == "-")
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    else if (argc > 1)
        text = argv[1];

    // Each message of the text: its bytes (header, device id 0 and system
    // bytes 0 unless set, then the body) and its SML form with item names.
    ZS2SmlParser parser(text);
    std::unique_ptr<ZS2Message> message;
    std::vector<unsigned char> bytes;
    std::string reason;
    int read;
    while ((read = parser.nextMessage(message, reason, &bytes)) == 1) {
        for (size_t i = 0; i < bytes.size(); ++i)
            std::printf(i ? " %02X" : "%02X", bytes[i]);
        std::printf("\n%s\n", toString(*message, ZS2InterpBase::SML_FORM).c_str());
    }
    if (read < 0) {
        std::fprintf(stderr, "sml: %s\n", reason.c_str());
        return 1;
    }

    // A refused text says where and why; nothing is made of it.
    if (ZS2SmlParser::parse(kRefused, reason)) {
        std::fprintf(stderr, "sml: a number out of range was not refused\n");
        return 1;
    }
    std::printf("refused: %s\n", reason.c_str());
    return 0;
}
