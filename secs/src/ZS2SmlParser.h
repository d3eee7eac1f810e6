// Reads SML, the text notation of SECS-II messages that SECS tools and logs
// use, into messages and into their encoded bytes:
//
//   S1F13 W
//   <L[2]
//     <A "TOOL-1">   /* MDLN */
//     <A "1.0.3">    // SOFTREV
//   >.
//
// This is the notation that the print operations write when their sink is in
// the SML form (ZS2InterpBase::SML_FORM), so a printout reads back as the
// message it shows. A message is its header, S<stream>F<function> with W for
// the wait bit, its items, and a closing "."; an item is `<`, its format
// (L B BOOLEAN A J UNICODE I1 I2 I4 I8 U1 U2 U4 U8 F4 F8, in any case), an
// optional count (`<L[2] ...>`, `<A[6] "TOOL-1">`), its values and `>`.
// Texts go in double quotes, any other byte of a text as a number between
// the quoted parts: `<A "ab" 0x00 "cd">`; numbers may be decimal or 0x
// hexadecimal, with a sign, floats with an exponent, booleans TRUE, FALSE,
// T, F or a number; each value is checked against its format's range.
// Comments (/* */ and // to the end of the line) may stand wherever white
// space may. The full grammar is in detail/SmlReader.h, the forms of the
// values in detail/SmlFormats.h.
//
// A message is encoded as the library's own encoder writes it: the 10-byte
// header (R-bit 0, the device id, the W-bit and stream, the function, E-bit
// and block number 0, the system bytes), then the items (SEMI E5). Decoded,
// it is read against the message definitions exactly as a received message
// is (ZS2MessageDictionary::make), so that its items get their names from the
// definitions; a stream and function without a definition, or a body that
// does not fit its definition, is refused.
//
// Every refusal says where and why, as "line 3, column 7: expected '>' after
// the members of L[2], found '5'" or "line 1, column 12: 256 is out of range
// for U1". Hostile text is refused, never followed: lists nest at most
// MAX_DEPTH deep, an item holds at most 16,777,215 bytes or members.
//
// Ownership: a parser keeps its own copy of the text. The messages it makes
// are new objects that the caller owns; the bytes go into the caller's
// vector. A parser object is used by one thread at a time; the static
// operations may be called from any thread (the definitions they decode with
// are guarded by the message dictionary).
#ifndef ZS2SMLPARSER_H
#define ZS2SMLPARSER_H

#include <memory>
#include <string>
#include <vector>

class ZS2Message;

namespace secs_detail {
class SmlReader;
struct SmlHeader;
}  // namespace secs_detail

class ZS2SmlParser {
public:
    enum { MAX_DEPTH = 64 };

    // A parser over a copy of `text`, which may hold several messages one
    // after another.
    explicit ZS2SmlParser(const std::string& text);
    ~ZS2SmlParser();
    ZS2SmlParser(const ZS2SmlParser&) = delete;
    ZS2SmlParser& operator=(const ZS2SmlParser&) = delete;

    // The header fields that SML does not write, for the messages read from
    // now on: the device id (its low 15 bits) and the system bytes. Both are
    // 0 unless set.
    void setDeviceId(int deviceId);
    void setSystemBytes(unsigned systemBytes);

    // The next message of the text, encoded: header and body, not checked
    // against the definitions. 1 when a message was read, 0 when the text
    // holds no further message, -1 when the text is refused, with `reason`
    // saying where and why. A refused parser stays refused; `bytes` is then
    // left as it was.
    int nextBytes(std::vector<unsigned char>& bytes, std::string& reason);
    // The next message of the text, decoded against the message definitions:
    // 1 with the new message in `message`, 0 when the text holds no further
    // message, -1 when the text is refused, its stream and function have no
    // definition or its body does not fit the definition (`reason` says where
    // and why; `message` is then empty). When `bytes` is given it also gets
    // the encoded message, as nextBytes gives it.
    int nextMessage(std::unique_ptr<ZS2Message>& message, std::string& reason,
                    std::vector<unsigned char>* bytes = nullptr);

    // The one message that `text` holds, decoded against the definitions
    // (nextMessage); null, with the reason, when the text is refused or holds
    // anything but that one message.
    static std::unique_ptr<ZS2Message> parse(const std::string& text, std::string& reason);
    // The one message that `text` holds, encoded (nextBytes) with the given
    // device id and system bytes: 0, or -1 with the reason when the text is
    // refused or holds anything but that one message.
    static int encode(const std::string& text, std::vector<unsigned char>& bytes, std::string& reason,
                      int deviceId = 0, unsigned systemBytes = 0);

private:
    int read(secs_detail::SmlHeader& header, std::vector<unsigned char>& bytes, std::string& reason);
    std::unique_ptr<ZS2Message> decode(const secs_detail::SmlHeader& header, const std::vector<unsigned char>& bytes,
                                       std::string& reason) const;
    int refused(std::string& reason) const;
    int onlyMessage(std::string& reason);

    std::string m_text;
    std::unique_ptr<secs_detail::SmlReader> m_reader;
    int m_deviceId = 0;
    unsigned m_systemBytes = 0;
};

#endif
