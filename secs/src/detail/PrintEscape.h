// How the print forms show data that a reader must be able to take back
// byte for byte. Texts are bytes (SEMI E5 counts them and knows no
// terminator, so a zero byte is data); both forms write them as plain ASCII:
// the bytes 0x20 to 0x7E stand for themselves, a backslash is doubled, and
// every other byte (zero, control bytes, DEL, JIS-8 bytes above 0x7F) is
// written as a backslash, x and two upper-case hexadecimal digits: "\x00".
// The XML form also writes the markup characters & < > " ' as the predefined
// entities, so a printout stays well-formed XML 1.0 whatever a text or a
// name holds (XML cannot carry a zero byte at all, not even as a character
// reference, hence the \xHH form there too). Internal to the library.
#ifndef SECS_DETAIL_PRINTESCAPE_H
#define SECS_DETAIL_PRINTESCAPE_H

#include <string>

namespace secs_detail {

// The plain form of the bytes.
std::string plainText(const std::string& bytes);

// The XML form of the bytes, for element content and attribute values.
std::string xmlText(const std::string& bytes);

}  // namespace secs_detail

#endif
