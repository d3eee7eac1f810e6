// The printed form of a message, an item or a value as one text: what its
// print operation writes to a ZS2StringSink of the given form (plain, XML or
// SML) and name flag. Names are shown unless asked otherwise; the plain and
// SML forms show them beside the values, the XML form always names its items.
//
//     std::string text = toString(*message);                         // plain
//     std::string xml = toString(*message, ZS2InterpBase::XML_FORM);
//
// Ownership: the object is only read and stays the caller's; the text is the
// caller's.
//
// Thread safety: any thread may call these for an object no other thread
// changes at the same time.
#ifndef ZS2TOSTRING_H
#define ZS2TOSTRING_H

#include <string>

#include "ZS2InterpBase.h"

class ZS2Atom;
class ZS2ItemBase;
class ZS2Message;

std::string toString(const ZS2Message& message, ZS2InterpBase::Form form = ZS2InterpBase::PLAIN_FORM,
                     bool names = true);
std::string toString(const ZS2ItemBase& item, ZS2InterpBase::Form form = ZS2InterpBase::PLAIN_FORM,
                     bool names = true);
std::string toString(const ZS2Atom& value, ZS2InterpBase::Form form = ZS2InterpBase::PLAIN_FORM,
                     bool names = true);

#endif
