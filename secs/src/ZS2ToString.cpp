/*
 * Renders a message, an item or a value by letting its own print operation write to a temporary
 * string sink.
 */
#include "ZS2ToString.h"

#include "ZS2Atom.h"
#include "ZS2Item.h"
#include "ZS2Message.h"
#include "ZS2StringSink.h"

namespace {

// One template serves the three overloads; the text is returned by value, so it outlives the local
// sink.
template <class Printable>
std::string printed(const Printable& object, ZS2InterpBase::Form form, bool names)
{
    ZS2StringSink sink(form, names);
    object.print(&sink);
    return sink.text();
}

}  // namespace

std::string toString(const ZS2Message& message, ZS2InterpBase::Form form, bool names)
{
    return printed(message, form, names);
}

std::string toString(const ZS2ItemBase& item, ZS2InterpBase::Form form, bool names)
{
    return printed(item, form, names);
}

std::string toString(const ZS2Atom& value, ZS2InterpBase::Form form, bool names)
{
    return printed(value, form, names);
}
