/*
 * Turns SML text into encoded messages and, where asked, into message objects. read() lets the
 * reader append the body behind ten reserved bytes and then fills in the header; decode() takes
 * those bytes to the message dictionary. The static operations build a short-lived parser and also
 * demand that nothing follows the message. Encoded bytes reach the caller only on success, while a
 * failure leaves a reason that starts with a position in the text.
 */
#include "ZS2SmlParser.h"

#include <algorithm>

#include "ZS2BlockHeader.h"
#include "ZS2Message.h"
#include "ZS2MessageDictionary.h"
#include "ZS2MessageType.h"
#include "detail/SmlReader.h"
#include "zellib.h"

namespace {

std::string nameOf(const secs_detail::SmlHeader& header)
{
    return "S" + std::to_string(header.stream) + "F" + std::to_string(header.function);
}

}  // namespace

// The reader is built over the member copy, not the argument, so m_text must stay declared before
// m_reader: members are initialised in the order of their declaration.
ZS2SmlParser::ZS2SmlParser(const std::string& text) : m_text(text), m_reader(new secs_detail::SmlReader(m_text))
{
    Z_TRACE_CTOR("ZS2SmlParser::ZS2SmlParser");
}

// Defined here, where SmlReader is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
ZS2SmlParser::~ZS2SmlParser()
{
    Z_TRACE_CTOR("ZS2SmlParser::~ZS2SmlParser");
}

void ZS2SmlParser::setDeviceId(int deviceId)
{
    Z_TRACE("ZS2SmlParser::setDeviceId");
    // Bit 15 is cut off because the header keeps the R-bit there: 0x8001 becomes 1, and -1 becomes
    // 32767.
    m_deviceId = deviceId & 0x7FFF;
}

void ZS2SmlParser::setSystemBytes(unsigned systemBytes)
{
    Z_TRACE("ZS2SmlParser::setSystemBytes");
    m_systemBytes = systemBytes;
}

int ZS2SmlParser::nextBytes(std::vector<unsigned char>& bytes, std::string& reason)
{
    Z_TRACE("ZS2SmlParser::nextBytes");
    secs_detail::SmlHeader header;
    return read(header, bytes, reason);
}

int ZS2SmlParser::nextMessage(std::unique_ptr<ZS2Message>& message, std::string& reason,
                              std::vector<unsigned char>* bytes)
{
    Z_TRACE("ZS2SmlParser::nextMessage");
    message.reset();
    secs_detail::SmlHeader header;
    std::vector<unsigned char> encoded;
    int result = read(header, encoded, reason);
    if (result <= 0)
        return result;
    message = decode(header, encoded, reason);
    if (!message)
        return -1;
    if (bytes)
        bytes->swap(encoded);
    return 1;
}

std::unique_ptr<ZS2Message> ZS2SmlParser::parse(const std::string& text, std::string& reason)
{
    Z_TRACE("ZS2SmlParser::parse");
    ZS2SmlParser parser(text);
    secs_detail::SmlHeader header;
    std::vector<unsigned char> bytes;
    // An empty text (0) fails here just like a refused one (-1), and onlyMessage() is asked only
    // after a message has been read.
    if (parser.read(header, bytes, reason) <= 0 || parser.onlyMessage(reason) < 0)
        return nullptr;
    return parser.decode(header, bytes, reason);
}

int ZS2SmlParser::encode(const std::string& text, std::vector<unsigned char>& bytes, std::string& reason,
                         int deviceId, unsigned systemBytes)
{
    Z_TRACE("ZS2SmlParser::encode");
    ZS2SmlParser parser(text);
    parser.setDeviceId(deviceId);
    parser.setSystemBytes(systemBytes);
    secs_detail::SmlHeader header;
    std::vector<unsigned char> encoded;
    if (parser.read(header, encoded, reason) <= 0 || parser.onlyMessage(reason) < 0)
        return -1;
    bytes.swap(encoded);
    return 0;
}

// The header goes in front of the body the reader appends.
int ZS2SmlParser::read(secs_detail::SmlHeader& header, std::vector<unsigned char>& bytes, std::string& reason)
{
    std::vector<unsigned char> encoded(ZS2BlockHeader::SIZE, 0);
    int result = m_reader->next(header, encoded);
    if (result < 0)
        return refused(reason);
    if (result == 0) {
        // The normal end of the text gets a reason too, since parse() and encode() report it as a
        // failure.
        reason = m_reader->position(m_text.size()) + ": the text holds no message";
        return 0;
    }
    ZS2BlockHeader wire;
    wire.setDeviceId(m_deviceId);
    wire.setWait(header.wait);
    wire.setStream(header.stream);
    wire.setFunction(header.function);
    wire.setSystemBytes(m_systemBytes);
    std::copy(wire.bytes(), wire.bytes() + ZS2BlockHeader::SIZE, encoded.begin());
    bytes.swap(encoded);
    return 1;
}

// Decoded as a received message is, so that a body that does not fit is
// refused for the same reasons.
std::unique_ptr<ZS2Message> ZS2SmlParser::decode(const secs_detail::SmlHeader& header,
                                                 const std::vector<unsigned char>& bytes, std::string& reason) const
{
    ZS2MessageDictionary* dictionary = ZS2MessageDictionary::instance();
    // The dictionary key holds the stream above the low byte: S1F13 gives 1 * 256 + 13 = 269.
    unsigned sf = static_cast<unsigned>(header.stream) * 256 + static_cast<unsigned>(header.function);
    const ZS2MessageType* type = dictionary ? dictionary->search(sf) : nullptr;
    if (!type) {
        reason = m_reader->position(header.headerAt) + ": " + nameOf(header) + " has no message definition";
        return nullptr;
    }
    // The decoder leaves out items beyond the layout; a text loses none.
    size_t layout = type->body().size();
    if (header.itemsAt.size() > layout) {
        // The first surplus item is the one at index layout: with a layout of 2 and three items,
        // itemsAt[2] points at the third. The test above guarantees that this index exists.
        reason = m_reader->position(header.itemsAt[layout]) + ": " + nameOf(header) + " takes " +
                 (layout == 1 ? std::string("1 item") : std::to_string(layout) + " items") +
                 "; its definition has no place for this one";
        return nullptr;
    }
    std::string why;
    std::unique_ptr<ZS2Message> message(
        dictionary->make(reinterpret_cast<const char*>(bytes.data()), bytes.size(), why));
    // An object that comes back marked as noise is refused as well and freed with the unique_ptr;
    // `why` may be empty then, so it is added only when there is one.
    if (message && !message->noise())
        return message;
    reason = m_reader->position(header.bodyAt) + ": the body does not fit the definition of " + nameOf(header);
    if (!why.empty())
        reason += " (" + why + ")";
    return nullptr;
}

int ZS2SmlParser::refused(std::string& reason) const
{
    reason = m_reader->position(m_reader->where()) + ": " + m_reader->why();
    return -1;
}

// After the one message a text may hold only white space and comments.
int ZS2SmlParser::onlyMessage(std::string& reason)
{
    if (m_reader->atEnd())
        return 0;
    // The reader's own refusal is more exact than the general text below, so it goes first.
    if (m_reader->isRefused())
        return refused(reason);
    reason = m_reader->position(m_reader->where()) + ": the text goes on after the end of the message";
    return -1;
}
