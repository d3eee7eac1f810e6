// Fuzz target: the input is the text secs-decode reads, hexadecimal bytes
// with blanks, line breaks and 0x prefixes. It is read by the tool's own
// reader (tools/HexInput.h), and the bytes, when there are any, are decoded
// and printed in both forms as the tool does. The text is also cut into
// messages, and the bytes into HSMS frames, as the tool cuts them
// (tools/DecodeInput.h).
//
// Invariants:
// - The bytes of accepted text, written again as hexadecimal text, read back
//   to the same bytes.
// - Text the reader refuses leaves the bytes already given untouched.
// - Text that is cut into messages is accepted as a whole, and its messages
//   together are its bytes, in order, their lines rising.
// - The HSMS frames are back to back from the first byte, none shorter than
//   a message header, and reach the end unless a problem is reported.
// - Nothing reads past the input, and the heap budget holds.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "DecodeInput.h"
#include "HexInput.h"
#include "ZS2DefineMessage.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"
#include "ZS2Stream.h"

namespace {

typedef std::vector<unsigned char> Bytes;

std::string hexText(const Bytes& bytes)
{
    std::string text;
    char digits[4];
    for (unsigned char b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", b);
        text += digits;
    }
    return text;
}

void decodeAndPrint(const Bytes& bytes)
{
    ZS2OStream stream;
    for (unsigned char b : bytes)
        stream << b;
    std::unique_ptr<ZS2Message> message(ZS2MessageDictionary::instance()->make(&stream));
    if (!message)
        fuzz::finding("make() gave no message");
    for (bool xmlForm : {false, true}) {
        fuzz::TextSink sink(xmlForm, true);
        message->print(&sink);
        sink.take();
    }
}

void checkMessages(const std::string& text)
{
    std::vector<secs_tools::TextMessage> messages;
    int badLine = 0;
    if (!secs_tools::splitMessages(text, messages, badLine))
        return;
    Bytes whole, joined;
    if (!secs_tools::parseHex(text, whole))
        fuzz::finding("text cut into messages is refused as a whole");
    int line = 0;
    for (const secs_tools::TextMessage& message : messages) {
        if (message.line <= line)
            fuzz::finding("the lines of the messages do not rise");
        line = message.line;
        joined.insert(joined.end(), message.bytes.begin(), message.bytes.end());
    }
    if (joined != whole)
        fuzz::finding("the messages together are not the bytes of the text");
}

void checkFrames(const Bytes& stream)
{
    std::vector<secs_tools::HsmsFrame> frames;
    std::string problem;
    bool whole = secs_tools::splitFrames(stream, frames, problem);
    size_t at = 0;
    for (const secs_tools::HsmsFrame& frame : frames) {
        if (frame.offset != at || frame.message.size() < secs_tools::kHeaderSize)
            fuzz::finding("HSMS frames not back to back or shorter than a header");
        at += 4 + frame.message.size();
    }
    if (whole != (at == stream.size()) || whole != problem.empty())
        fuzz::finding("HSMS frames end before the stream without a problem");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HeapBudget budget;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Bytes given = {0xA5};
    Bytes bytes = given;
    if (!secs_tools::parseHex(text, bytes)) {
        if (bytes != given)
            fuzz::finding("refused text changed the bytes");
        return 0;
    }
    bytes.erase(bytes.begin());
    Bytes again;
    if (!secs_tools::parseHex(hexText(bytes), again) || again != bytes)
        fuzz::finding("the bytes written as hexadecimal text do not read back");
    checkMessages(text);
    checkFrames(bytes);
    if (!bytes.empty())
        decodeAndPrint(bytes);
    return 0;
}
