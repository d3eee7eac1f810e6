// Fuzz target: the input is one received message as the runtime hands it to
// the message layer, 10 header bytes and the body. It is decoded with the
// built-in definitions (ZS2MessageDictionary::make), then printed in the
// plain form (with and without item names) and the XML form, copied, walked
// and searched by item name, encoded again, and answered: the reply of a
// primary (ZS2Message::response), or the S9F7 of an undecodable one.
//
// Invariants:
// - make() always gives a message, decoded or noise, and never throws.
// - The XML form is well-formed markup: every < opens a tag, every & an
//   entity or character reference, attribute values are quoted, and the
//   tags nest. (Which characters a text may hold is not looked at.)
// - A decoded message encodes to bytes that decode to a message that encodes
//   to the same bytes again: one round trip settles the encoding.
// - make's one-pass decoding gives the message the full decoding gives
//   (ZS2MessageType::factory over a stream), and noise exactly when that
//   refuses the bytes.
// - Decoding the bytes in place with a reason gives the same message or noise
//   as make(ZS2OStream*); the reason is empty exactly when the message was
//   decoded. The walk that finds the reasons refuses what the decoder refuses
//   and nothing else (the input, and a decoded message's check()).
// - Nothing reads past the input, and the heap budget holds.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "ZS2BlockHeader.h"
#include "ZS2DefineMessage.h"
#include "ZS2ErrorMessage.h"
#include "ZS2Item.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"
#include "ZS2MessageType.h"
#include "ZS2Stream.h"
#include "ZS2ToString.h"
#include "ZS2Traverser.h"
#include "detail/DecodeRefusal.h"
#include "z_value.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// The names of the plain items a walk meets, a few of them.
class ItemNames : public ZS2Traverser {
public:
    int parseItem(ZS2Item* item) override
    {
        if (m_names.size() < 8)
            m_names.insert(item->name());
        return 0;
    }
    const std::set<std::string>& names() const { return m_names; }

private:
    std::set<std::string> m_names;
};

bool nameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':'; }
bool nameChar(char c) { return nameStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.'; }

// The name at `at`, which moves past it; empty when none starts there.
std::string name(const std::string& text, size_t& at)
{
    size_t from = at;
    if (at < text.size() && nameStart(text[at]))
        while (++at < text.size() && nameChar(text[at])) {
        }
    return text.substr(from, at - from);
}

// A reference at `at` (which is at the &): &name; or &#digits; or &#xhex;.
bool reference(const std::string& text, size_t& at)
{
    size_t end = text.find(';', at);
    if (end == std::string::npos)
        return false;
    std::string body = text.substr(at + 1, end - at - 1);
    at = end + 1;
    if (body.size() > 2 && body[0] == '#' && body[1] == 'x')
        return body.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
    if (body.size() > 1 && body[0] == '#')
        return body.find_first_not_of("0123456789", 1) == std::string::npos;
    size_t inName = 0;
    return !name(body, inName).empty() && inName == body.size();
}

// A start or end tag at `at` (which is at the <); the open tags on `open`.
bool tag(const std::string& text, size_t& at, std::vector<std::string>& open)
{
    bool closing = ++at < text.size() && text[at] == '/';
    at += closing;
    std::string tagName = name(text, at);
    if (tagName.empty())
        return false;
    while (at < text.size()) {
        size_t blanks = at;
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        if (text.compare(at, 1, ">") == 0 || text.compare(at, 2, "/>") == 0) {
            bool empty = text[at] == '/';
            at += empty ? 2 : 1;
            if (closing) {
                if (empty || open.empty() || open.back() != tagName)
                    return false;
                open.pop_back();
            } else if (!empty) {
                open.push_back(tagName);
            }
            return true;
        }
        if (closing || at == blanks || name(text, at).empty() || text.compare(at, 2, "=\"") != 0)
            return false;
        for (at += 2; at < text.size() && text[at] != '"';)
            if (text[at] == '<' || (text[at] == '&' && !reference(text, at)))
                return false;
            else if (text[at] != '&')
                ++at;
        if (at++ == text.size())
            return false;
    }
    return false;
}

bool wellFormed(const std::string& text)
{
    std::vector<std::string> open;
    for (size_t at = 0; at < text.size();) {
        if (text[at] == '<') {
            if (!tag(text, at, open))
                return false;
        } else if (text[at] == '&') {
            if (!reference(text, at))
                return false;
        } else {
            ++at;
        }
    }
    return open.empty();
}

void print(const ZS2Message& message)
{
    const bool forms[][2] = {{false, false}, {false, true}, {true, false}};
    for (const bool* form : forms) {
        fuzz::TextSink sink(form[0], form[1]);
        message.print(&sink);
        std::string text = sink.take();
        if (form[0] && !wellFormed(text))
            fuzz::finding("the XML form is not well-formed");
    }
}

Bytes encode(ZS2Message& message)
{
    ZS2OStream out;
    out.set(&message);
    const unsigned char* top = reinterpret_cast<const unsigned char*>(out.ptop());
    return Bytes(top, top + out.pcount());
}

std::unique_ptr<ZS2Message> decode(const unsigned char* data, size_t size)
{
    ZS2OStream in;
    in.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::unique_ptr<ZS2Message> message(ZS2MessageDictionary::instance()->make(&in));
    if (!message)
        fuzz::finding("make() gave no message");
    return message;
}

// The definition of the stream and function in a header; null for none.
const ZS2MessageType* definitionOf(const unsigned char* header)
{
    ZS2BlockHeader fields(header);
    unsigned sf = static_cast<unsigned>(fields.getStream()) * 256 + fields.getFunction();
    return ZS2MessageDictionary::instance()->search(sf);
}

// make decodes most bodies in one pass and leaves the rest to the full
// decoding (ZS2MessageType::factory over a stream): the two must agree.
void agreeWithFullDecoding(const ZS2Message& message, const unsigned char* data, size_t size)
{
    const ZS2MessageType* type = size >= ZS2BlockHeader::SIZE ? definitionOf(data) : nullptr;
    if (!type)
        return;
    ZS2IStream in(reinterpret_cast<const char*>(data), static_cast<int>(size));
    std::unique_ptr<ZS2Message> full;
    try {
        full.reset(type->factory(&in));
    } catch (const std::exception&) {
    }
    if (!full != message.noise())
        fuzz::finding("make and the full decoding disagree on whether the message decodes");
    else if (full && (toString(*full, ZS2InterpBase::SML_FORM) != toString(message, ZS2InterpBase::SML_FORM) ||
                      toString(*full) != toString(message)))
        fuzz::finding("make and the full decoding give different messages");
}

void agree(const ZS2Message& message, const unsigned char* data, size_t size)
{
    std::string reason;
    std::unique_ptr<ZS2Message> inPlace(
        ZS2MessageDictionary::instance()->make(reinterpret_cast<const char*>(data), size, reason));
    if (!inPlace || inPlace->noise() != message.noise())
        fuzz::finding("decoding in place and from an output stream disagree");
    if (reason.empty() != !message.noise())
        fuzz::finding("a reason is given exactly for a noise message");
    secs_detail::DecodeRefusal refusal;
    if (!message.noise() && secs_detail::findRefusal(*message.messageType(), data, size, refusal))
        fuzz::finding("the walk for reasons refuses a message the decoder accepts");
    if (message.noise() && size >= ZS2BlockHeader::SIZE) {
        const ZS2MessageType* type = definitionOf(data);
        if (type && !secs_detail::findRefusal(*type, data, size, refusal))
            fuzz::finding("the walk for reasons accepts a message the decoder refuses");
    }
    agreeWithFullDecoding(message, data, size);
    if (!message.noise() && message.check(reason) != 0)
        fuzz::finding("a decoded message fails its check");
}

void lookUp(ZS2Message& message)
{
    ItemNames walk;
    message.traverse(&walk);
    for (const std::string& name : walk.names()) {
        message.getAtom(name.c_str());
        std::vector<z_value> values;
        message.getValue(name.c_str(), values);
        std::vector<z_id> ids;
        message.getId(name.c_str(), ids);
    }
}

void answer(ZS2Message& message, const unsigned char* data, size_t size)
{
    std::unique_ptr<ZS2Message> reply;
    if (message.noise()) {
        if (size < ZS2BlockHeader::SIZE)
            return;
        ZS2BlockHeader header(const_cast<unsigned char*>(data));
        reply.reset(new ZS2S9F7Message(header));
    } else if (message.isPrimary()) {
        reply.reset(ZS2Message::response(&message));
    }
    if (reply) {
        print(*reply);
        encode(*reply);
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
    std::unique_ptr<ZS2Message> message = decode(data, size);
    agree(*message, data, size);
    print(*message);
    ZS2Message copy(*message);
    print(copy);
    lookUp(*message);
    answer(*message, data, size);
    if (message->noise())
        return 0;
    Bytes once = encode(*message);
    std::unique_ptr<ZS2Message> again = decode(once.data(), once.size());
    if (again->noise() || encode(*again) != once)
        fuzz::finding("a decoded message does not keep its encoding through a second round trip");
    return 0;
}
