/*
 * Joins a named definition with an owned value and lets that value be copied, extended and
 * printed. The factories find the definition by name, and the constructor derives the item's
 * format from definition and value through formatFor(). add() extends a held value, either in
 * place when it is already an array or by building a joined value that replaces it. Copies
 * replicate the value, because each ZS2Item deletes its own.
 */
#include "ZS2Item.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ZS2Array.h"
#include "ZS2Ascii.h"
#include "ZS2Atom.h"
#include "ZS2Binary.h"
#include "ZS2InterpBase.h"
#include "ZS2ItemDictionary.h"
#include "ZS2ItemType.h"
#include "ZS2List.h"
#include "detail/BlockPool.h"
#include "detail/PrintEscape.h"
#include "detail/Refusal.h"
#include "detail/SmlPrint.h"
#include "z_value.h"
#include "zellib.h"

SECS_POOLED_ALLOCATION(ZS2ItemBase, secs_detail::ITEM_BLOCKS)

namespace {

// Strips the array flag so that single values and arrays of one element type compare equal: 90,
// which is 26 with 0x40 added, becomes 26.
int plainCode(int code) { return code & ~Z_ARRAY; }

// Appends the single element of value to array, when array is an array of T.
template <class T>
bool appendElement(ZS2Atom* array, const ZS2Atom* value)
{
    ZS2Array<T>* target = dynamic_cast<ZS2Array<T>*>(array);
    if (!target)
        return false;
    // The buffer has room for one T, so value must hold no more than one element; add() keeps to
    // this by refusing values with the array flag.
    unsigned char raw[sizeof(T)] = {};
    value->getStreamData(raw);
    // The temporary array turns the stream bytes into a T that can be read from its block. It is
    // given a length in bytes, while the add() below takes a count of elements.
    ZS2Array<T> element(reinterpret_cast<T*>(raw), sizeof(T));
    target->add(static_cast<const T*>(element.block()), 1);
    return true;
}

// Pairs a plain format code with the appendElement() instance for its C++ type, so that a run-time
// code can select a template.
struct ArrayAppender {
    int code;
    bool (*append)(ZS2Atom* array, const ZS2Atom* value);
};

// The numeric element formats an item's array value can grow by one element.
const ArrayAppender kAppenders[] = {
    {Z_INT1, appendElement<char>},          {Z_UINT1, appendElement<unsigned char>},
    {Z_INT2, appendElement<short>},         {Z_UINT2, appendElement<unsigned short>},
    {Z_INT4, appendElement<int>},           {Z_UINT4, appendElement<unsigned int>},
    {Z_INT8, appendElement<std::int64_t>},  {Z_UINT8, appendElement<std::uint64_t>},
    {Z_FLOAT4, appendElement<float>},       {Z_FLOAT8, appendElement<double>},
};

// Searches the table for the array's element format. A format without an entry gives false, which
// ZS2Item::add() reports as 0.
bool appendToArray(ZS2Atom* array, const ZS2Atom* value)
{
    int code = plainCode(array->format());
    for (const ArrayAppender& appender : kAppenders)
        if (appender.code == code)
            return appender.append(array, value);
    return false;
}

// The values of two lists joined: replicas of the members of both.
ZS2Atom* joinLists(const ZS2Atom* first, const ZS2Atom* second)
{
    // The members of first come before those of second. They are replicated because both lists
    // keep their own members, and add() deletes the first list afterwards. The casts rely on both
    // values being lists, which add() has checked.
    ZS2List* joined = new ZS2List;
    for (const ZS2Atom* part : {first, second}) {
        const ZS2List* list = static_cast<const ZS2List*>(part);
        for (unsigned i = 0; i < list->memberCount(); ++i)
            joined->adopt(list->member(i)->replicate());
    }
    return joined;
}

// One value of the first one's kind from the raw big-endian data of both.
ZS2Atom* joinElements(const ZS2Atom* first, const ZS2Atom* second)
{
    // Two I2 values of 2 bytes each give a 4-byte buffer, with the second written from offset 2. A
    // side without data is skipped and adds no bytes.
    std::vector<unsigned char> raw(first->size() + second->size());
    if (first->haveData())
        first->getStreamData(raw.data());
    if (second->haveData())
        second->getStreamData(raw.data() + first->size());
    return first->factory(raw.data(), static_cast<unsigned int>(raw.size()));
}

ZS2Atom* joinValues(const ZS2Atom* first, const ZS2Atom* second)
{
    // Only the format of first is examined. The casts of second in the cases below hold because
    // add() calls this after finding the plain codes equal.
    switch (plainCode(first->format())) {
    case Z_LIST:
        return joinLists(first, second);
    case Z_BINARY: {
        // Appending changes its target, so it works on a replica and leaves first untouched for
        // add() to delete.
        ZS2Binary* joined = static_cast<ZS2Binary*>(first->replicate());
        joined->add(const_cast<ZS2Binary*>(static_cast<const ZS2Binary*>(second)));
        return joined;
    }
    case Z_ASCII:
    case Z_JIS:
    case Z_UNICODE: {
        std::string text = first->toString() + second->toString();
        // For an empty text &text[0] is still valid, as it points at the terminator, and the
        // length passed is 0.
        return first->factory(reinterpret_cast<unsigned char*>(&text[0]),
                              static_cast<unsigned int>(text.size()));
    }
    default:
        return joinElements(first, second);
    }
}

}  // namespace

// ZS2ItemBase

ZS2ItemBase::ZS2ItemBase(const ZS2ItemType* definition, ZS2Atom* value)
    : m_definition(definition), m_format(formatFor(definition, value)), m_value(value)
{
    Z_TRACE_CTOR("ZS2ItemBase::ZS2ItemBase");
}

// Replicates the value so that two items never delete the same atom. The m_listItem flag is not
// copied and starts out false.
ZS2ItemBase::ZS2ItemBase(const ZS2ItemBase& other)
    : m_definition(other.m_definition), m_format(other.m_format),
      m_value(other.m_value ? other.m_value->replicate() : nullptr)
{
    Z_TRACE_CTOR("ZS2ItemBase::ZS2ItemBase");
}

ZS2ItemBase& ZS2ItemBase::operator=(const ZS2ItemBase& other)
{
    Z_TRACE_CTOR("ZS2ItemBase::operator=");
    if (this == &other)
        return *this;
    // Replicated before the old value is deleted, so an exception during the copy leaves this item
    // as it was.
    ZS2Atom* value = other.m_value ? other.m_value->replicate() : nullptr;
    delete m_value;
    m_value = value;
    m_definition = other.m_definition;
    m_format = other.m_format;
    return *this;
}

// Does not free m_value; the ZS2Item destructor does that before this one runs.
ZS2ItemBase::~ZS2ItemBase()
{
    Z_TRACE_CTOR("ZS2ItemBase::~ZS2ItemBase");
}

int ZS2ItemBase::formatFor(const ZS2ItemType* definition, const ZS2Atom* value)
{
    // A list definition holding a list value gets the bare list code. A list definition holding
    // another kind of value falls through and takes that value's format, array flag included.
    if (definition->isList() && (!value || plainCode(value->format()) == Z_LIST))
        return value ? Z_LIST : definition->defaultFormat();
    if (value)
        return value->format();
    return definition->defaultFormat();
}

const std::string& ZS2ItemBase::name() const { return m_definition->itemName(); }

const char* ZS2ItemBase::charName() const { return m_definition->itemName().c_str(); }

const std::string& ZS2ItemBase::formatNames() const { return m_definition->formatNames(); }

bool ZS2ItemBase::availFormat(int code) const { return m_definition->availFormat(code); }

bool ZS2ItemBase::isListItem() const { return m_definition->isList(); }

bool ZS2ItemBase::isObject() const { return m_definition->isObject(); }

int ZS2ItemBase::size() const { return m_value ? static_cast<int>(m_value->size()) : 0; }

unsigned ZS2ItemBase::elementCount() const { return m_value ? m_value->elementCount() : 0; }

const ZS2Atom* ZS2ItemBase::valueToRead() const
{
    Z_TRACE("ZS2ItemBase::value");
    if (!m_value)
        _ft.error("item %s has no value.\n", charName());
    return m_value;
}

ZS2List* ZS2ItemBase::listValue() { return dynamic_cast<ZS2List*>(m_value); }

const ZS2List* ZS2ItemBase::listValue() const { return dynamic_cast<const ZS2List*>(m_value); }

// ZS2Item

ZS2Item::ZS2Item(const ZS2ItemType* definition, ZS2Atom* value) : ZS2ItemBase(definition, value)
{
    Z_TRACE_CTOR("ZS2Item::ZS2Item");
}

ZS2Item::ZS2Item(const ZS2Item& other) : ZS2ItemBase(other)
{
    Z_TRACE_CTOR("ZS2Item::ZS2Item");
}

ZS2Item& ZS2Item::operator=(const ZS2Item& other)
{
    Z_TRACE("ZS2Item::operator=");
    ZS2ItemBase::operator=(other);
    return *this;
}

ZS2Item::~ZS2Item()
{
    Z_TRACE_CTOR("ZS2Item::~ZS2Item");
    delete m_value;
    m_value = nullptr;
}

ZS2Item* ZS2Item::factory(const char* name, ZS2Atom* value)
{
    Z_TRACE("ZS2Item::factory");
    ZS2ItemDictionary* dictionary = ZS2ItemDictionary::instance();
    return dictionary ? dictionary->factory(name, value) : nullptr;
}

ZS2Item* ZS2Item::factory(const char* name)
{
    return factory(name, static_cast<ZS2Atom*>(nullptr));
}

ZS2Item* ZS2Item::factory(const char* name, z_id& id)
{
    Z_TRACE("ZS2Item::factory");
    // Goes through take() because the atom made here has no other owner and would leak if the name
    // were unknown.
    return take(name, ZS2Atom::factory(id));
}

ZS2Item* ZS2Item::factory(const char* name, z_value& value)
{
    Z_TRACE("ZS2Item::factory");
    return take(name, ZS2Atom::factory(value));
}

ZS2Item* ZS2Item::take(const char* name, ZS2Atom* value)
{
    // Holds the value until an item has been made. It is released only on success, when the item
    // owns it; on a null result or an exception the guard destroys it.
    std::unique_ptr<ZS2Atom> owned(value);
    ZS2Item* item = factory(name, owned.get());
    if (item)
        owned.release();
    return item;
}

std::unique_ptr<ZS2Item> ZS2Item::factory(const char* name, std::unique_ptr<ZS2Atom> value)
{
    Z_TRACE("ZS2Item::factory");
    std::string reason;
    const ZS2ItemType* definition = secs_detail::itemDefinition(name, reason);
    // The array flag is stripped before the check, so an array of I2 is allowed wherever a single
    // I2 is. Without a value there is no format to check. A refusal clears definition, so both
    // failures share the log and return below.
    if (definition && value &&
        !secs_detail::allowsFormat(*definition, plainCode(value->format()), reason))
        definition = nullptr;
    if (!definition) {
        _ft.error("%s\n", reason.c_str());
        return nullptr;
    }
    // The value is released only after the item exists; if the allocation throws, the unique_ptr
    // still destroys it.
    std::unique_ptr<ZS2Item> item(new ZS2Item(definition, value.get()));
    value.release();
    return item;
}

ZS2Item* ZS2Item::clone() const
{
    Z_TRACE("ZS2Item::clone");
    ZS2Item* copy = new ZS2Item(m_definition, m_value ? m_value->replicate() : nullptr);
    // The constructor works the format out afresh from definition and value, so this item's own
    // format is written back over the result.
    copy->m_format = m_format;
    return copy;
}

// The copy takes value but keeps this item's format, even where the value's own format differs.
ZS2Item* ZS2Item::clone(ZS2Atom* value) const
{
    Z_TRACE("ZS2Item::clone");
    ZS2Item* copy = new ZS2Item(m_definition, value);
    copy->m_format = m_format;
    return copy;
}

ZS2Item* ZS2Item::replicate() const
{
    Z_TRACE("ZS2Item::replicate");
    ZS2Item* copy = new ZS2Item(m_definition, nullptr);
    copy->m_format = m_format;
    return copy;
}

int ZS2Item::add(ZS2Atom* value)
{
    Z_TRACE("ZS2Item::add");
    // Here 0 means that value was taken, whereas the later returns of 0 leave it with the caller.
    // A caller has to know beforehand whether the item held a value.
    if (!m_value) {
        m_value = value;
        return 0;
    }
    if (!value)
        return 0;
    int mine = m_value->format();
    int theirs = value->format();
    // The element formats must match and value must not be an array itself. An I2 joins an I2 or
    // an array of I2, but an array of I2 is refused even by another such array.
    if (plainCode(mine) != plainCode(theirs) || (theirs & Z_ARRAY))
        return 0;
    // An array grows in place, so m_value stays the same object; the other kinds are replaced by a
    // new atom below.
    if (mine & Z_ARRAY)
        return appendToArray(m_value, value) ? 1 : 0;
    // Built before the old value is deleted, because joinValues() reads from it. A null result
    // leaves the item unchanged.
    ZS2Atom* joined = joinValues(m_value, value);
    if (!joined)
        return 0;
    delete m_value;
    m_value = joined;
    return 1;
}

void ZS2Item::print(ZS2InterpBase* out) const
{
    Z_TRACE("ZS2Item::print");
    // When this returns true the SML form has been dealt with, leaving the XML and plain forms to
    // the code below.
    if (secs_detail::printedAsSml(*this, out))
        return;
    if (out->isXmlForm()) {
        // Names come from the definitions, which a definition file may fill
        // with any text: attribute values are escaped.
        const char* type = m_value ? z_value::formatStr(plainCode(m_value->format()))
                                   : formatNames().c_str();
        // The strings from xmlText() are temporaries that live until the printf() call ends, so
        // their c_str() pointers stay valid for it. A null type is written as an empty attribute.
        out->printf("    <item name=\"%s\" type=\"%s\"> ", secs_detail::xmlText(name()).c_str(),
                    secs_detail::xmlText(type ? type : "").c_str());
        if (m_value)
            m_value->print(out);
        out->printf("   </item>\n");
        return;
    }
    if (out->showNames())
        out->printf(" :%s:", charName());
    if (m_value)
        m_value->print(out);
}

// Writes through z_printf() rather than a sink, so no form or showNames() setting applies and the
// name is printed even when there is no value.
void ZS2Item::dump() const
{
    Z_TRACE("ZS2Item::dump");
    z_printf(" :%s:", charName());
    if (m_value)
        m_value->dump();
}
