// secs-encode: turns SML text, the notation SECS tools and logs use, into the
// hexadecimal bytes of each message, 10 header bytes and then the body, as
// secs-decode reads them, so that captures and test messages can be made by
// hand:
//
//   secs-encode [--xml FILE] [--raw] [--device N] [--system N] [SML...]
//
// The text comes from the arguments (joined by blanks) or, without any, from
// standard input, and may hold several messages; each is written on a line
// of its own. Unless --raw is given, each message is decoded against the
// message definitions as a receiving device decodes it, and a message that
// its definition does not take is refused. Nothing is written unless every
// message of the text is encoded.
// Exit status: 0 encoded, 1 a text refused (standard error says where and
// why: "secs-encode: line L, column C: reason"), 2 bad usage or an
// unreadable definition file.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ErrorLog.h"
#include "ReadDefinitions.h"
#include "ZS2Message.h"
#include "ZS2SmlParser.h"

namespace {

const char kUsage[] =
    "usage: secs-encode [--xml FILE] [--raw] [--device N] [--system N] [SML...]\n"
    "Encodes SML text, one or more messages such as\n"
    "  S1F13 W <L[2] <A \"TOOL-1\"> <A \"1.0.3\">>.\n"
    "given in the arguments or on standard input, into the hexadecimal bytes of\n"
    "each message (10 header bytes, then the body), one message per line.\n"
    "  --xml FILE   read message definitions from FILE after the built-in ones\n"
    "  --raw        do not check the messages against their definitions\n"
    "  --device N   the device id of the headers, 0 to 32767 (default 0)\n"
    "  --system N   the system bytes of the headers, 0 to 0xFFFFFFFF (default 0)\n";


struct Options {
    std::string xmlFile;
    bool raw = false;
    unsigned long device = 0;
    unsigned long system = 0;
    std::string sml;
};

int usageError(const std::string& problem)
{
    std::fprintf(stderr, "secs-encode: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

// A number in decimal or 0x hexadecimal, at most `limit`.
bool readNumber(const char* text, unsigned long limit, unsigned long& value)
{
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text, &end, 0);
    return *text && *text != '-' && *end == '\0' && errno == 0 && value <= limit;
}

// 0 when the options were read, otherwise the exit status (-1: help shown).
int readOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool valued = arg == "--xml" || arg == "--device" || arg == "--system";
        if (valued && i + 1 == argc)
            return usageError(arg + " needs a value");
        if (arg == "--xml") {
            options.xmlFile = argv[++i];
        } else if (arg == "--device") {
            if (!readNumber(argv[++i], 0x7FFF, options.device))
                return usageError(std::string("--device takes 0 to 32767, not ") + argv[i]);
        } else if (arg == "--system") {
            if (!readNumber(argv[++i], 0xFFFFFFFFul, options.system))
                return usageError(std::string("--system takes 0 to 0xFFFFFFFF, not ") + argv[i]);
        } else if (arg == "--raw") {
            options.raw = true;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return -1;
        } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            return usageError("unknown option " + arg);
        } else {
            options.sml += arg + " ";
        }
    }
    if (options.sml.empty())
        options.sml.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return 0;
}

std::string hexLine(const std::vector<unsigned char>& bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string line;
    for (unsigned char b : bytes) {
        if (!line.empty())
            line += ' ';
        line += kHex[b >> 4];
        line += kHex[b & 0x0F];
    }
    return line + "\n";
}

// The next message as a hex line: 1, 0 at the end of the text, -1 refused.
int nextLine(ZS2SmlParser& parser, bool raw, std::string& line, std::string& reason)
{
    std::vector<unsigned char> bytes;
    std::unique_ptr<ZS2Message> message;
    int result = raw ? parser.nextBytes(bytes, reason) : parser.nextMessage(message, reason, &bytes);
    if (result > 0)
        line = hexLine(bytes);
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (int status = readOptions(argc, argv, options))
        return status < 0 ? 0 : status;

    secs_tools::ErrorLog log;
    if (int status = secs_tools::readDefinitions("secs-encode", options.xmlFile, log))
        return status;

    ZS2SmlParser parser(options.sml);
    parser.setDeviceId(static_cast<int>(options.device));
    parser.setSystemBytes(static_cast<unsigned>(options.system));
    std::string out, line, reason;
    int result = 0, messages = 0;
    while ((result = nextLine(parser, options.raw, line, reason)) > 0) {
        out += line;
        ++messages;
    }
    if (result < 0 || messages == 0) {
        std::fprintf(stderr, "secs-encode: %s\n", reason.c_str());
        return 1;
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}
