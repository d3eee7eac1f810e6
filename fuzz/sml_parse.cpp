// Fuzz target: the input is SML text, as secs-encode and ZS2SmlParser read
// it. Each message of the text is read twice, encoded only (nextBytes) and
// decoded against the built-in definitions (nextMessage). A decoded message
// is printed in SML and read again; a message the definitions do not take is
// decoded as the receiver would, into a noise message (or, when only its
// items beyond the layout are refused, into a message without them), which
// is printed in SML and read again; the body of every message is decoded
// into atoms, which are printed in SML one by one and read again.
//
// Invariants:
// - The two readings agree: the same messages up to the same end or the
//   same refusal, and the same bytes for every message that decodes.
// - Every refusal has a reason that begins with "line L, column C: ".
// - A printout in SML reads back to exactly the bytes of what was printed
//   (the message's encoding, ZS2OStream::set; the atoms' own encodings):
//   the SML form shows what goes on the wire. A noise message reads back as
//   its header's SxFy holding one B item of every byte received.
// - The one-message operations agree with the first message of the text.
// - Nothing reads past the input, nothing recurses without bound, and the
//   heap budget holds.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "ZS2Atom.h"
#include "ZS2BlockHeader.h"
#include "ZS2ItemHeader.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"
#include "ZS2SmlParser.h"
#include "ZS2Stream.h"

namespace {

typedef std::vector<unsigned char> Bytes;

void checkReason(const std::string& reason)
{
    if (reason.compare(0, 5, "line ") != 0 || reason.find(", column ") == std::string::npos ||
        reason.find(": ") == std::string::npos)
        fuzz::finding("a refusal without its line and column");
}

template <class Printed>
std::string sml(const Printed& printed, bool names)
{
    fuzz::TextSink sink(false, names);
    sink.setForm(ZS2InterpBase::SML_FORM);
    printed.print(&sink);
    return sink.take();
}

// The bytes an SML text reads back to; a printout that does not read back
// is a finding.
Bytes readBack(const std::string& text)
{
    Bytes bytes;
    std::string reason;
    if (ZS2SmlParser::encode(text, bytes, reason) < 0)
        fuzz::finding("a printout in SML does not read back");
    return bytes;
}

Bytes bytesOf(ZS2OStream& out)
{
    const unsigned char* top = reinterpret_cast<const unsigned char*>(out.ptop());
    return Bytes(top, top + out.pcount());
}

void checkMessage(ZS2Message& message)
{
    ZS2OStream out;
    out.set(&message);
    Bytes encoded = bytesOf(out);
    for (bool names : {false, true})
        if (readBack(sml(message, names)) != encoded)
            fuzz::finding("a decoded message printed in SML reads back to other bytes");
}

// A message the decoding reading refuses: either its definition does not take
// it, and the receiver makes a noise message of it, or its items go beyond
// the definition's layout, which the receiver leaves out.
void checkRefused(const Bytes& bytes, const std::string& why)
{
    ZS2OStream in;
    in.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::unique_ptr<ZS2Message> message(ZS2MessageDictionary::instance()->make(&in));
    if (!message)
        fuzz::finding("make() gave no message");
    if (!message->noise()) {
        if (why.find("its definition has no place for this one") == std::string::npos)
            fuzz::finding("a message the definitions refuse decodes after all");
        return checkMessage(*message);
    }
    ZS2ItemHeader binary;
    binary.set(Z_BINARY, static_cast<int>(bytes.size()));
    Bytes expected(bytes.begin(), bytes.begin() + ZS2BlockHeader::SIZE);
    expected.insert(expected.end(), binary.bytes(), binary.bytes() + binary.size());
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    if (readBack(sml(*message, true)) != expected)
        fuzz::finding("a noise message printed in SML does not read back as its header and bytes");
}

struct Atoms {
    std::vector<ZS2Atom*> items;
    ~Atoms()
    {
        for (ZS2Atom* atom : items)
            delete atom;
    }
};

// A block of exactly the message's size, so that any read past it is
// reported.
void checkAtoms(const Bytes& bytes)
{
    std::unique_ptr<char[]> block(new char[bytes.size()]);
    std::memcpy(block.get(), bytes.data(), bytes.size());
    ZS2IStream in(block.get(), static_cast<int>(bytes.size()));
    Atoms atoms;
    if (in.makeAtoms(atoms.items) < 0)
        return;
    std::string text = "S0F0";
    Bytes encoded(ZS2BlockHeader::SIZE, 0);
    for (const ZS2Atom* atom : atoms.items) {
        text += "\n" + sml(*atom, false);
        ZS2OStream out;
        atom->get(out);
        Bytes item = bytesOf(out);
        encoded.insert(encoded.end(), item.begin(), item.end());
    }
    if (readBack(text) != encoded)
        fuzz::finding("atoms printed in SML read back to other bytes");
}

// The next message in both readings; false once they end or refuse.
bool nextMessage(ZS2SmlParser& raw, ZS2SmlParser& decoding, Bytes& first)
{
    Bytes bytes, decodedBytes;
    std::string reason, why;
    std::unique_ptr<ZS2Message> message;
    int rawResult = raw.nextBytes(bytes, reason);
    int decodedResult = decoding.nextMessage(message, why, &decodedBytes);
    if (rawResult < 0)
        checkReason(reason);
    if (decodedResult < 0)
        checkReason(why);
    if (rawResult <= 0) {
        if (decodedResult != rawResult || (rawResult < 0 && why != reason))
            fuzz::finding("the decoding reading ends otherwise than the encoding one");
        return false;
    }
    if (first.empty())
        first = bytes;
    if (decodedResult == 0)
        fuzz::finding("the decoding reading ends before the encoding one");
    if (decodedResult > 0 && decodedBytes != bytes)
        fuzz::finding("the two readings give other bytes");
    if (decodedResult > 0)
        checkMessage(*message);
    else
        checkRefused(bytes, why);
    checkAtoms(bytes);
    return true;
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
    ZS2SmlParser raw(text), decoding(text);
    Bytes first;
    size_t messages = 0;
    while (nextMessage(raw, decoding, first))
        ++messages;

    Bytes one;
    std::string reason;
    if (ZS2SmlParser::encode(text, one, reason) == 0 && (messages != 1 || one != first))
        fuzz::finding("encode() of the text is not its one message");
    std::unique_ptr<ZS2Message> parsed = ZS2SmlParser::parse(text, reason);
    if (parsed && (messages != 1 || ZS2SmlParser::encode(text, one, reason) < 0))
        fuzz::finding("parse() of the text is not its one message");
    return 0;
}
