// secs-decode: decodes one SECS-II message given as hexadecimal text, exactly
// as a receiving device does, and prints it with its item names.
//
//   secs-decode [--xml FILE] [--xml-form | --sml] [HEX...]
//
// The message (10 header bytes, then the body) comes from the arguments or,
// without any, from standard input; blanks, line breaks and 0x prefixes are
// allowed. Without any input a built-in S6F11 event report is decoded.
// Exit status: 0 decoded, 1 not decodable (printed as a noise message, and
// the decoder's reason with its byte offset on standard error), 2 bad usage
// or an unreadable definition file.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ErrorLog.h"
#include "HexInput.h"
#include "SECSXmlParser.h"
#include "ZS2DefineMessage.h"
#include "ZS2InterpBase.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"

namespace {

// S6F11 event report: DATAID 1, CEID 4001, report 100 with the values
// "LOT-0001", U2 500 and BOOLEAN true.
const char kExample[] =
    "00 01 86 0B 80 00 00 00 00 01"
    " 01 03 B1 04 00 00 00 01 B1 04 00 00 0F A1"
    " 01 01 01 02 B1 04 00 00 00 64"
    " 01 03 41 08 4C 4F 54 2D 30 30 30 31 A9 02 01 F4 25 01 FF";

const char kUsage[] =
    "usage: secs-decode [--xml FILE] [--xml-form | --sml] [HEX...]\n"
    "Decodes one SECS-II message (10 header bytes, then the body) given as\n"
    "hexadecimal bytes in the arguments or on standard input. Blanks, line\n"
    "breaks and 0x prefixes are allowed. Without input a built-in S6F11\n"
    "event report is decoded.\n"
    "  --xml FILE   read message definitions from FILE after the built-in ones\n"
    "  --xml-form   print the XML form instead of the plain form\n"
    "  --sml        print the SML form, which secs-encode reads back\n";

// Prints to standard output.
class StdoutSink : public ZS2InterpBase {
public:
    StdoutSink(Form form) : ZS2InterpBase(form, true) {}
    void print(const std::string& text) override { std::fputs(text.c_str(), stdout); }
};


struct Options {
    std::string xmlFile;
    ZS2InterpBase::Form form = ZS2InterpBase::PLAIN_FORM;
    std::string hex;
};

int usageError(const char* problem)
{
    std::fprintf(stderr, "secs-decode: %s\n%s", problem, kUsage);
    return 2;
}

// 0 when the options were read, otherwise the exit status.
int readOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--xml") {
            if (++i == argc)
                return usageError("--xml needs a file name");
            options.xmlFile = argv[i];
        } else if (arg == "--xml-form") {
            options.form = ZS2InterpBase::XML_FORM;
        } else if (arg == "--sml") {
            options.form = ZS2InterpBase::SML_FORM;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return -1;
        } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            return usageError(("unknown option " + arg).c_str());
        } else {
            options.hex += arg + " ";
        }
    }
    if (options.hex.empty() && !isatty(STDIN_FILENO))
        options.hex.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (options.hex.find_first_not_of(" \t\r\n") == std::string::npos)
        options.hex = kExample;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (int status = readOptions(argc, argv, options))
        return status < 0 ? 0 : status;
    std::vector<unsigned char> bytes;
    if (!secs_tools::parseHex(options.hex, bytes))
        return usageError("the message must be hexadecimal bytes");

    secs_tools::ErrorLog log;
    ZS2DefineMessage::define();
    if (!options.xmlFile.empty()) {
        if (access(options.xmlFile.c_str(), R_OK) != 0 ||
            SECSXmlParser::instance()->parseMessage(options.xmlFile.c_str()) < 0) {
            std::fprintf(stderr, "secs-decode: cannot read the definition file %s\n%s", options.xmlFile.c_str(),
                         log.text().c_str());
            return 2;
        }
    }

    std::string reason;
    std::unique_ptr<ZS2Message> message(
        ZS2MessageDictionary::instance()->make(reinterpret_cast<const char*>(bytes.data()), bytes.size(), reason));
    if (!message) {
        std::fprintf(stderr, "secs-decode: not decodable: %s\n", reason.c_str());
        return 1;
    }
    StdoutSink sink(options.form);
    message->print(&sink);
    std::fputs("\n", stdout);
    if (!message->noise())
        return 0;
    std::fprintf(stderr, "secs-decode: not decodable: %s\n", reason.c_str());
    return 1;
}
