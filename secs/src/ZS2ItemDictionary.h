// The process-wide dictionary of item definitions, keyed by item name
// (case-sensitive). It owns the definitions in it.
//
// Thread safety: every operation except instance() and close_singleton()
// holds the dictionary's recursive mutex for its whole duration; any thread
// may call them.
#ifndef ZS2ITEMDICTIONARY_H
#define ZS2ITEMDICTIONARY_H

#include <ace/Recursive_Thread_Mutex.h>

#include <map>
#include <string>

class ZS2Atom;
class ZS2Item;
class ZS2ItemType;
class ZS2InterpBase;

class ZS2ItemDictionary {
public:
    static ZS2ItemDictionary* instance();
    static void close_singleton();

    ~ZS2ItemDictionary();

    // Registers a definition, or changes the existing one of that name in
    // place (mask, default format, object flag; its kind and members stay).
    // A new name with the L bit and object set becomes a list definition.
    // A field is written only when it differs; threads decoding with the
    // definition may read it meanwhile (ZS2ItemType).
    ZS2ItemType* add(const std::string& name, unsigned formats, unsigned defaultFormat, bool object);
    ZS2ItemType* find(const char* name);
    ZS2ItemType* find(const std::string& name);
    bool exist(const std::string& name);
    int erase(const char* name);
    int erase(const std::string& name);
    void eraseAll();

    // A new plain item of the named definition, given value (format: the
    // definition's default format); null when the name is unknown, and the
    // value then stays the caller's.
    ZS2Item* factory(const char* name, ZS2Atom* value);
    ZS2Item* factory(const std::string& name, ZS2Atom* value);

    void print(ZS2InterpBase* out);
    void dump() const;

    static ZS2ItemDictionary* _itemdict;
    static int _delete_itemdict;

protected:
    ZS2ItemDictionary();
    int close();

private:
    ZS2ItemDictionary(const ZS2ItemDictionary&) = delete;
    ZS2ItemDictionary& operator=(const ZS2ItemDictionary&) = delete;
    void destroyAll();

    mutable ACE_Recursive_Thread_Mutex m_mutex;
    std::map<std::string, ZS2ItemType*> m_map;
};

#endif
