// secs-decode: decodes SECS-II messages given as hexadecimal text, exactly
// as a receiving device does, and prints them with their item names.
//
//   secs-decode [--xml FILE] [--xml-form | --sml] [--hsms] [HEX...]
//   secs-decode [--xml FILE] [--xml-form | --sml] --sample
//
// The text comes from the arguments (joined by blanks into one line) or,
// without any, from standard input; blanks and 0x prefixes are allowed.
// Blank lines separate messages; a block of lines without a blank line holds
// one message per line when every line is a complete message by itself
// (10 header bytes and no body or exactly one whole item), otherwise the
// whole block is one message, a dump wrapped over several lines. With
// several messages each is printed under a heading that gives its ordinal
// and first line. With --hsms the text is an HSMS byte stream, frames of a
// 4-byte length and as many bytes back to back, and every frame is printed
// under a heading with its byte offset; control messages are named there.
// --sample decodes a built-in S6F11 event report; an empty input is bad
// usage.
// Exit status: 0 decoded, 1 not decodable (printed as a noise message, and
// the decoder's reason with its byte offset on standard error), an HSMS
// frame of a type HSMS does not define or a control message with a body, or
// an HSMS stream whose last frame is cut short or has an impossible length;
// 2 bad usage or an unreadable definition file.

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "DecodeInput.h"
#include "ErrorLog.h"
#include "ReadDefinitions.h"
#include "ZS2InterpBase.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"

namespace {

using secs_tools::Bytes;

// S6F11 event report: DATAID 1, CEID 4001, report 100 with the values
// "LOT-0001", U2 500 and BOOLEAN true.
const char kExample[] =
    "00 01 86 0B 80 00 00 00 00 01"
    " 01 03 B1 04 00 00 00 01 B1 04 00 00 0F A1"
    " 01 01 01 02 B1 04 00 00 00 64"
    " 01 03 41 08 4C 4F 54 2D 30 30 30 31 A9 02 01 F4 25 01 FF";

const char kUsage[] =
    "usage: secs-decode [--xml FILE] [--xml-form | --sml] [--hsms] [HEX...]\n"
    "       secs-decode [--xml FILE] [--xml-form | --sml] --sample\n"
    "Decodes SECS-II messages (10 header bytes, then the body) given as\n"
    "hexadecimal bytes in the arguments (one line) or on standard input.\n"
    "Blanks and 0x prefixes are allowed. Blank lines separate messages; lines\n"
    "without a blank line between them are one message each when every one of\n"
    "them is a complete message by itself, otherwise together one message.\n"
    "Several messages are printed each under a heading: its ordinal and line.\n"
    "  --xml FILE   read message definitions from FILE after the built-in ones\n"
    "  --xml-form   print the XML form instead of the plain form\n"
    "  --sml        print the SML form, which secs-encode reads back\n"
    "  --hsms       the input is an HSMS byte stream: frames of a 4-byte\n"
    "               big-endian length and as many bytes, back to back; each\n"
    "               frame is printed under a heading with its byte offset,\n"
    "               and a control message is named by that heading alone\n"
    "  --sample     decode a built-in S6F11 event report\n";

// Prints to standard output.
class StdoutSink : public ZS2InterpBase {
public:
    StdoutSink(Form form) : ZS2InterpBase(form, true) {}
    void print(const std::string& text) override { std::fputs(text.c_str(), stdout); }
};


struct Options {
    std::string xmlFile;
    ZS2InterpBase::Form form = ZS2InterpBase::PLAIN_FORM;
    bool hsms = false;
    bool sample = false;
    std::string hex;
};

int usageError(const std::string& problem)
{
    std::fprintf(stderr, "secs-decode: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

// The input once the options are read: the sample, the arguments, or
// standard input when it is no terminal.
int readInput(Options& options)
{
    if (options.sample) {
        if (!options.hex.empty() || options.hsms)
            return usageError("--sample takes no other input");
        options.hex = kExample;
    }
    if (options.hex.empty() && !isatty(STDIN_FILENO))
        options.hex.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (options.hex.find_first_not_of(" \t\r\n") == std::string::npos)
        return usageError("no input: give the bytes as arguments or on standard input");
    return 0;
}

// 0 when the options and the input were read, otherwise the exit status
// (-1: help shown).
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
        } else if (arg == "--hsms") {
            options.hsms = true;
        } else if (arg == "--sample") {
            options.sample = true;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return -1;
        } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            return usageError("unknown option " + arg);
        } else {
            options.hex += arg + " ";
        }
    }
    return readInput(options);
}

// A heading line, written as a comment where the form has comments, so that
// SML output stays text that secs-encode reads.
void printHeading(ZS2InterpBase::Form form, const std::string& text)
{
    static const struct { const char* open; const char* close; } kComment[] = {
        {"", ""},           // PLAIN_FORM
        {"<!-- ", " -->"},  // XML_FORM
        {"/* ", " */"},     // SML_FORM
    };
    std::printf("%s%s%s\n", kComment[form].open, text.c_str(), kComment[form].close);
}

// Decodes and prints one message: 0 when it decoded, 1 when it did not (the
// decoder's reason on standard error, after `where`).
int decodeMessage(const Bytes& bytes, ZS2InterpBase::Form form, const std::string& where)
{
    std::string reason;
    std::unique_ptr<ZS2Message> message(
        ZS2MessageDictionary::instance()->make(reinterpret_cast<const char*>(bytes.data()), bytes.size(), reason));
    if (message) {
        StdoutSink sink(form);
        message->print(&sink);
        std::fputs("\n", stdout);
    }
    if (message && !message->noise())
        return 0;
    std::fprintf(stderr, "secs-decode: %snot decodable: %s\n", where.c_str(), reason.c_str());
    return 1;
}

// Hexadecimal text of one or more messages, cut by splitMessages.
int decodeText(const Options& options)
{
    std::vector<secs_tools::TextMessage> messages;
    int badLine = 0;
    if (!secs_tools::splitMessages(options.hex, messages, badLine))
        return usageError("line " + std::to_string(badLine) + ": the message must be hexadecimal bytes");
    bool several = messages.size() > 1;
    int status = 0;
    for (size_t i = 0; i < messages.size(); ++i) {
        std::string where =
            "message " + std::to_string(i + 1) + ", line " + std::to_string(messages[i].line);
        if (several)
            printHeading(options.form, where);
        status |= decodeMessage(messages[i].bytes, options.form, several ? where + ": " : "");
    }
    return status;
}

// HSMS message types by SType (header byte 5) when the PType (byte 4) is 0,
// with what header bytes 3 and 2 carry where they carry something (SEMI E37).
// SType 0 is a data message; 8 is not used.
struct HsmsType {
    const char* name;
    const char* byte3;
    const char* byte2;
};
const HsmsType kHsmsTypes[] = {
    {"data message", nullptr, nullptr},
    {"Select.req", nullptr, nullptr},
    {"Select.rsp", "status", nullptr},
    {"Deselect.req", nullptr, nullptr},
    {"Deselect.rsp", "status", nullptr},
    {"Linktest.req", nullptr, nullptr},
    {"Linktest.rsp", nullptr, nullptr},
    {"Reject.req", "reason", "rejected type"},
    {nullptr, nullptr, nullptr},
    {"Separate.req", nullptr, nullptr},
};

// The type of a frame's message, or null for a type HSMS does not define.
const HsmsType* hsmsType(const Bytes& message)
{
    unsigned ptype = message[4], stype = message[5];
    if (ptype != 0 || stype >= sizeof kHsmsTypes / sizeof kHsmsTypes[0] || !kHsmsTypes[stype].name)
        return nullptr;
    return &kHsmsTypes[stype];
}

// The heading of a frame: its offset, its type, session id and system bytes,
// and the status or reason byte of the control messages that carry one.
std::string frameHeading(const secs_tools::HsmsFrame& frame, const HsmsType* type)
{
    const Bytes& m = frame.message;
    char text[160];
    int n = std::snprintf(text, sizeof text, "byte %zu: ", frame.offset);
    if (type)
        n += std::snprintf(text + n, sizeof text - n, "%s", type->name);
    else
        n += std::snprintf(text + n, sizeof text - n, "PType %u SType %u", m[4], m[5]);
    n += std::snprintf(text + n, sizeof text - n, ", session 0x%02X%02X, system bytes 0x%02X%02X%02X%02X", m[0],
                       m[1], m[6], m[7], m[8], m[9]);
    if (type && type->byte3)
        n += std::snprintf(text + n, sizeof text - n, ", %s %u", type->byte3, m[3]);
    if (type && type->byte2)
        std::snprintf(text + n, sizeof text - n, ", %s %u", type->byte2, m[2]);
    return text;
}

// Prints one frame: a control message on its heading line, a data message
// decoded under it. 0 when it was either, 1 otherwise.
int printFrame(const secs_tools::HsmsFrame& frame, ZS2InterpBase::Form form)
{
    const HsmsType* type = hsmsType(frame.message);
    printHeading(form, frameHeading(frame, type));
    std::string where = "byte " + std::to_string(frame.offset) + ": ";
    if (!type) {
        std::fprintf(stderr, "secs-decode: %sPType %u SType %u is no HSMS message\n", where.c_str(),
                     frame.message[4], frame.message[5]);
        return 1;
    }
    if (type == &kHsmsTypes[0]) {
        // The driver hands a data message on as the last block of a message,
        // E-bit set, and so does this decoder.
        Bytes message = frame.message;
        message[4] |= 0x80;
        return decodeMessage(message, form, where);
    }
    if (frame.message.size() == secs_tools::kHeaderSize)
        return 0;
    std::fprintf(stderr, "secs-decode: %s%s of frame length %zu: a control message is its header alone\n",
                 where.c_str(), type->name, frame.message.size());
    return 1;
}

// An HSMS byte stream in hexadecimal text: every whole frame is printed,
// then the problem with the last one, if any.
int decodeHsms(const Options& options)
{
    Bytes stream;
    if (!secs_tools::parseHex(options.hex, stream))
        return usageError("the HSMS stream must be hexadecimal bytes");
    std::vector<secs_tools::HsmsFrame> frames;
    std::string problem;
    bool whole = secs_tools::splitFrames(stream, frames, problem);
    int status = 0;
    for (const secs_tools::HsmsFrame& frame : frames)
        status |= printFrame(frame, options.form);
    if (whole)
        return status;
    std::fprintf(stderr, "secs-decode: %s\n", problem.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (int status = readOptions(argc, argv, options))
        return status < 0 ? 0 : status;
    secs_tools::ErrorLog log;
    if (int status = secs_tools::readDefinitions("secs-decode", options.xmlFile, log))
        return status;
    return options.hsms ? decodeHsms(options) : decodeText(options);
}
