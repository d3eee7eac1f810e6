// Reads SML text, the notation SECS tools and logs use for messages, into
// the encoded bytes of each message's body (SEMI E5 item encoding). The text
// is a sequence of messages:
//
//   message  header item* "."?       the "." may be left out before the next
//                                    header and at the end of the text
//   header   S<stream>F<function> W? stream 0 to 127, function 0 to 255;
//                                    W sets the wait bit
//   item     "<" format ("[" count "]")? value* ">"
//
// Formats are the SML names in any case (L B BOOLEAN A J UNICODE I1 I2 I4 I8
// U1 U2 U4 U8 F4 F8, Boolean, u4). The values of L are items; those of a text
// format are texts in double quotes and numbers for single bytes, as the SML
// printer writes them ("ab" 0x00 "cd"); those of the other formats are
// written as detail/SmlFormats.h says. A count gives the number of members
// of L, of bytes of a text or B, of elements otherwise; a count that
// disagrees with the values is refused. White space of any kind separates
// the parts; comments (/* to */, and // to the end of the line) count as
// white space.
//
// Limits: lists nest at most ZS2SmlParser::MAX_DEPTH deep; an item holds at most
// 16,777,215 bytes or members (three length bytes, SEMI E5). Every refusal
// names the offset in the text where it was found and why.
//
// Internal to the library (ZS2SmlParser is the interface). A reader reads
// the caller's text, which must outlive it, and is used by one thread.
#ifndef SECS_DETAIL_SMLREADER_H
#define SECS_DETAIL_SMLREADER_H

#include <cstddef>
#include <string>
#include <vector>

namespace secs_detail {

struct SmlFormat;

// The header fields of a message read, and where it stands in the text.
struct SmlHeader {
    int stream = 0;
    int function = 0;
    bool wait = false;
    size_t headerAt = 0;   // offset of its S
    size_t bodyAt = 0;     // offset of its first item, or of its end
    std::vector<size_t> itemsAt;   // offset of each top-level item
};

class SmlReader {
public:
    explicit SmlReader(const std::string& text);

    // Reads the next message: its header into `header`, its items encoded
    // and appended to `body`. 1 when a message was read, 0 when only white
    // space and comments are left, -1 when the text is refused (why() and
    // where() tell; `body` may hold part of the message). A refused reader
    // stays refused.
    int next(SmlHeader& header, std::vector<unsigned char>& body);
    // Skips white space and comments: true when the text ends there. False
    // when more follows (where() is its offset) or a comment does not end
    // (the reader is then refused).
    bool atEnd();

    bool isRefused() const { return m_refused; }
    const std::string& why() const { return m_why; }
    size_t where() const { return m_where; }
    // "line L, column C" of an offset; both count from 1, columns in bytes.
    std::string position(size_t offset) const;

private:
    bool header(SmlHeader& header);
    bool number(unsigned long limit, const char* field, unsigned long& value);
    bool item(std::vector<unsigned char>& out, int depth);
    bool count(long& count, size_t& countAt);
    bool list(size_t start, long count, size_t countAt, std::vector<unsigned char>& out, int depth);
    bool values(const SmlFormat& format, size_t start, std::vector<unsigned char>& data);
    bool quoted(const SmlFormat& format, std::vector<unsigned char>& data);
    bool blank();
    std::string token();
    std::string found() const;
    bool fail(size_t at, const std::string& why);
    bool more() const { return m_at < m_text.size(); }
    char peek() const { return m_text[m_at]; }

    const std::string& m_text;
    size_t m_at = 0;
    bool m_refused = false;
    std::string m_why;
    size_t m_where = 0;
};

}  // namespace secs_detail

#endif
