// The SML print form of messages, items and atoms: the text notation SECS
// tools and logs use, which ZS2SmlParser reads back.
//
//   S1F13 W
//   <L[2]
//     <A "TOOL-1"> /* MDLN */
//     <A "1.0.3"> /* SOFTREV */
//   >
//   .
//
// A message is its header line (SxFy, then W when the wait bit is set), each
// top-level item on a line of its own, and a closing "." on the last line;
// without items the "." follows the header line directly ("S1F1 W."). An item
// is `<` its SML name (detail/SmlFormats.h), its values, `>`; a list shows its
// member count, `<L[2]`, and puts each member on a line of its own, indented
// by two blanks per level, with its closing `>` on a line at its own level;
// an empty list is `<L[0]>`, an empty item `<U4>` or `<A>`. With the sink's
// show-names flag each named item carries its name in a comment behind it
// (behind `<L[n]` for a named item that holds a whole list), so that the
// text still reads as SML. The printout has no line break after its end.
//
// An item shows what goes on the wire for it: its value as its own encoder
// writes it (a ZS2Unicode value is written as ASCII, so it prints as A), an
// item without a value as the empty list or the empty U2 item that the
// message encoder writes in its place (ZS2OStream::set).
//
// A noise message (ZS2NoiseMessage) shows the stream, function and wait bit
// of the header it holds, a comment saying it was not decodable, and its item
// ABS: every byte received, header included, as one B item. A noise message
// of fewer than 10 bytes shows its own S0F0.
//
// Internal to the library; the print operations of the message, item and
// atom classes call it when their sink is in the SML form. The printers keep
// nothing between calls; any thread may print what it owns.
#ifndef SECS_DETAIL_SMLPRINT_H
#define SECS_DETAIL_SMLPRINT_H

class ZS2Atom;
class ZS2InterpBase;
class ZS2Item;
class ZS2Message;

namespace secs_detail {

// When the sink is in the SML form: writes the SML form to it (one text
// output) and returns true. Otherwise writes nothing and returns false.
bool printedAsSml(const ZS2Message& message, ZS2InterpBase* sink);
bool printedAsSml(const ZS2Item& item, ZS2InterpBase* sink);
bool printedAsSml(const ZS2Atom& atom, ZS2InterpBase* sink);

}  // namespace secs_detail

#endif
