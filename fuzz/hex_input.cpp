// Fuzz target: the input is the text secs-decode reads, hexadecimal bytes
// with blanks, line breaks and 0x prefixes. It is read by the tool's own
// reader (tools/HexInput.h), and the bytes, when there are any, are decoded
// and printed in both forms as the tool does.
//
// Invariants:
// - The bytes of accepted text, written again as hexadecimal text, read back
//   to the same bytes.
// - Text the reader refuses leaves the bytes already given untouched.
// - Nothing reads past the input, and the heap budget holds.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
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
    if (!bytes.empty())
        decodeAndPrint(bytes);
    return 0;
}
