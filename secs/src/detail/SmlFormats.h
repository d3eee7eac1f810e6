// The item formats as the SML text notation writes them (the notation SECS
// tools and logs use: `<U4 1 2 3>`, `<A "TOOL-1">`), one table keyed on the
// SECS-II format code (SEMI E5) that the SML printer and the SML reader both
// use, so that every value reads back as the bytes it was printed from.
//
// How values are written, per kind of format:
// - integers (I1 to I8, U1 to U8) in decimal;
// - floats (F4, F8) in the shortest decimal form that reads back to the same
//   bits ("0.1", "1e+20", "-0"); infinities as Inf and -Inf, the quiet NaN as
//   NaN (-NaN with the sign bit), any other NaN with its payload, the
//   mantissa bits, in hexadecimal: NaN(0x1);
// - BOOLEAN as TRUE (the byte 0xFF) and FALSE (0x00), any other byte as a
//   number (0x02), so that the received byte is kept;
// - binary (B) as 0xHH per byte;
// - texts (A, J, UNICODE) as runs: printable ASCII (0x20 to 0x7E) other than
//   the double quote in double quotes, every other byte, the double quote
//   among them, as 0xHH between the quoted runs: "ab" 0x00 "cd". A backslash
//   is an ordinary character; there are no escapes within quotes.
// Read, values may also be given as the other tools write them: integers and
// bytes in decimal or hexadecimal (0x..), with a sign; floats with an
// exponent; booleans as TRUE, FALSE, T or F in any case, or a number 0 to
// 255. Each value is checked against the range of its format.
//
// Internal to the library. The table is constant; any thread may read it.
#ifndef SECS_DETAIL_SMLFORMATS_H
#define SECS_DETAIL_SMLFORMATS_H

#include <cstddef>
#include <string>
#include <vector>

namespace secs_detail {

// What the elements of a format are.
enum SmlKind { SML_LIST, SML_TEXT, SML_BINARY, SML_BOOLEAN, SML_SIGNED, SML_UNSIGNED, SML_FLOAT };

struct SmlFormat {
    int code;           // SECS-II format code
    SmlKind kind;
    unsigned size;      // bytes per element on the wire; 0 for L
    const char* name;   // the SML name (z_value::smlStr)
};

// The format of a code; null for a code without an SML name.
const SmlFormat* smlFormat(int code);
// The format whose SML name is `name`, compared without regard to case
// (Boolean, BOOLEAN, u4); null when there is none.
const SmlFormat* smlFormatNamed(const std::string& name);

// Appends the values of an item's data (its wire bytes after the header, a
// whole number of elements), each preceded by one blank.
void appendSmlValues(const SmlFormat& format, const unsigned char* data, size_t length, std::string& out);

// Appends the wire bytes of one value written as `token` (not a text in
// quotes: those the reader takes itself). False, with `why` saying what is
// wrong ("256 is out of range for U1") and `data` unchanged, when the token
// is no value of the format.
bool readSmlValue(const SmlFormat& format, const std::string& token, std::vector<unsigned char>& data,
                  std::string& why);

}  // namespace secs_detail

#endif
