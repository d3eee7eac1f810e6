/*
 * Keeps one heap-allocated definition per item name and builds items from it. Registration, lookup
 * and item creation go through m_map under the recursive mutex, and lookups hand out the stored
 * pointer itself. Such a pointer is therefore valid only until erase(), eraseAll() or close()
 * deletes the definition, while add() under the same name keeps the object and its address.
 * instance() and close_singleton() work on the same two static members.
 */
#include "ZS2ItemDictionary.h"

#include <new>

#include "ZS2Item.h"
#include "ZS2ItemType.h"
#include "detail/Singleton.h"
#include "zellib.h"

ZS2ItemDictionary* ZS2ItemDictionary::_itemdict = nullptr;
int ZS2ItemDictionary::_delete_itemdict = 0;

ZS2ItemDictionary::ZS2ItemDictionary()
{
    Z_TRACE_CTOR("ZS2ItemDictionary::ZS2ItemDictionary");
}

ZS2ItemDictionary::~ZS2ItemDictionary()
{
    Z_TRACE_CTOR("ZS2ItemDictionary::~ZS2ItemDictionary");
    close();
}

ZS2ItemDictionary* ZS2ItemDictionary::instance()
{
    Z_TRACE("ZS2ItemDictionary::instance");
    // The constructor is protected, so the creation is written inside a member; nothrow new gives
    // null, not an exception, when memory for the object cannot be had.
    return secs_detail::singletonInstance(_itemdict, _delete_itemdict,
                                        [] { return new (std::nothrow) ZS2ItemDictionary; });
}

void ZS2ItemDictionary::close_singleton()
{
    Z_TRACE("ZS2ItemDictionary::close_singleton");
    secs_detail::singletonClose(_itemdict, _delete_itemdict);
}

// The caller must hold m_mutex, as close() and eraseAll() do.
void ZS2ItemDictionary::destroyAll()
{
    for (auto& entry : m_map)
        delete entry.second;
    m_map.clear();
}

int ZS2ItemDictionary::close()
{
    Z_TRACE("ZS2ItemDictionary::close");
    ZS2_LOCK_OR_RETURN(m_mutex, -1);
    destroyAll();
    return 0;
}

void ZS2ItemDictionary::eraseAll()
{
    Z_TRACE("ZS2ItemDictionary::eraseAll");
    ZS2_LOCK_OR_RETURN(m_mutex);
    destroyAll();
}

ZS2ItemType* ZS2ItemDictionary::add(const std::string& name, unsigned formats,
                                    unsigned defaultFormat, bool object)
{
    Z_TRACE("ZS2ItemDictionary::add");
    ZS2_LOCK_OR_RETURN(m_mutex, nullptr);
    // operator[] inserts a null slot for a new name, and the reference lets the code below fill it
    // without a second search.
    ZS2ItemType*& stored = m_map[name];
    if (!stored) {
        // The list constructor names itself "List" and sets just the L bit, so the name is given
        // here and the mask by the comparison below: formats 0x11 with object set makes a list
        // whose mask then goes from 0x1 to 0x11.
        if ((formats & ZS2_MASK_LIST) && object) {
            ZS2Itemtypes* list = new ZS2Itemtypes;
            list->itemName(name);
            stored = list;
        } else {
            stored = new ZS2ItemType(name, formats, static_cast<int>(defaultFormat));
        }
    }
    // Registering the same definition again (every device initialization
    // registers the built-in ones) writes nothing.
    if (stored->formats() != formats)
        stored->formats(formats);
    if (stored->defaultFormat() != static_cast<int>(defaultFormat))
        stored->defaultFormat(static_cast<int>(defaultFormat));
    if (stored->isObject() != object)
        stored->setObject(object);
    return stored;
}

ZS2ItemType* ZS2ItemDictionary::find(const std::string& name)
{
    Z_TRACE("ZS2ItemDictionary::find");
    ZS2_LOCK_OR_RETURN(m_mutex, nullptr);
    auto it = m_map.find(name);
    return it == m_map.end() ? nullptr : it->second;
}

ZS2ItemType* ZS2ItemDictionary::find(const char* name)
{
    return name ? find(std::string(name)) : nullptr;
}

bool ZS2ItemDictionary::exist(const std::string& name)
{
    Z_TRACE_CTOR("ZS2ItemDictionary::exist");
    ZS2_LOCK_OR_RETURN(m_mutex, false);
    auto it = m_map.find(name);
    return it != m_map.end() && it->second;
}

int ZS2ItemDictionary::erase(const std::string& name)
{
    Z_TRACE("ZS2ItemDictionary::erase");
    ZS2_LOCK_OR_RETURN(m_mutex, 0);
    auto it = m_map.find(name);
    if (it != m_map.end()) {
        // The map holds bare pointers, so removing the entry alone would leak the definition.
        delete it->second;
        m_map.erase(it);
    }
    return 0;
}

int ZS2ItemDictionary::erase(const char* name)
{
    return name ? erase(std::string(name)) : 0;
}

ZS2Item* ZS2ItemDictionary::factory(const std::string& name, ZS2Atom* value)
{
    Z_TRACE("ZS2ItemDictionary::factory");
    ZS2_LOCK_OR_RETURN(m_mutex, nullptr);
    // find() locks m_mutex again, which needs the recursive mutex; the outer lock keeps the
    // definition from being erased before the item is made.
    const ZS2ItemType* definition = find(name);
    if (!definition) {
        z_error("ZS2ItemDictionary::factory : illegal item name (%s).\n", name.c_str());
        return nullptr;
    }
    ZS2Item* item = new ZS2Item(definition, nullptr);
    if (value)
        item->add(value);
    return item;
}

ZS2Item* ZS2ItemDictionary::factory(const char* name, ZS2Atom* value)
{
    // A std::string must not be constructed from a null pointer, hence the substitute.
    return factory(std::string(name ? name : ""), value);
}

void ZS2ItemDictionary::print(ZS2InterpBase* out)
{
    Z_TRACE("ZS2ItemDictionary::print");
    ZS2_LOCK_OR_RETURN(m_mutex);
    for (const auto& entry : m_map)
        entry.second->print(out);
}

void ZS2ItemDictionary::dump() const
{
    Z_TRACE("ZS2ItemDictionary::dump");
    ZS2_LOCK_OR_RETURN(m_mutex);
    for (const auto& entry : m_map)
        entry.second->dump();
}
