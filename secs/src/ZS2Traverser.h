// The visitor of a message walk (ZS2Message::traverse): list items open and
// close a nesting level, plain items are parsed, plain items holding a whole
// list open and close a value list. A non-zero result of any call ends the
// walk and becomes its result.
#ifndef ZS2TRAVERSER_H
#define ZS2TRAVERSER_H

#include <string>
#include <vector>

#include "z_value.h"

class ZS2Atom;
class ZS2Item;
class ZS2ListItem;

class ZS2Traverser {
public:
    ZS2Traverser();
    ZS2Traverser(const ZS2Traverser& other);
    ZS2Traverser& operator=(const ZS2Traverser& other);
    virtual ~ZS2Traverser();

    virtual int parseItem(ZS2Item* item);
    virtual int beginList(ZS2ListItem* item);
    virtual int endList(ZS2ListItem* item);
    virtual int beginValueList(ZS2Item* item);
    virtual int endValueList(ZS2Item* item);

    int nest() const { return m_nest; }
    int errcode() const { return m_errcode; }
    void dump() const;

protected:
    int m_nest;      // list depth
    int m_errcode;   // kept for subclasses
};

// Finds the value of the first plain item of a name; the value stays the
// message's.
class Taverser_GetAtom : public ZS2Traverser {
public:
    explicit Taverser_GetAtom(const char* name) : m_name(name), m_result(nullptr) {}
    int parseItem(ZS2Item* item) override;
    ZS2Atom* result() const { return m_result; }

private:
    std::string m_name;
    ZS2Atom* m_result;
};

// Appends a copy of the value of every plain item of a name.
class Taverser_GetValues : public ZS2Traverser {
public:
    Taverser_GetValues(const char* name, std::vector<z_value>* out) : m_name(name), m_out(out) {}
    int parseItem(ZS2Item* item) override;

private:
    std::string m_name;
    std::vector<z_value>* m_out;
};

// Appends the identifier of every plain item of a name.
class Taverser_GetID : public ZS2Traverser {
public:
    Taverser_GetID(const char* name, std::vector<z_id>* out) : m_name(name), m_out(out) {}
    int parseItem(ZS2Item* item) override;

private:
    std::string m_name;
    std::vector<z_id>* m_out;
};

#endif
