// The variant value as the message interface takes it, and its conversion
// into data items (atoms).
//
// A ZS2value is a z_value: it owns its text, byte block, element block and
// list vector; list members are owned only when the value created them
// itself (a copy). getAtom() returns a new atom that the caller owns.
//
// Not synchronised; one thread uses a value at a time.
#ifndef ZS2VALUE_H
#define ZS2VALUE_H

#include <cstdint>
#include <string>

#include "z_value.h"
#include "zellib.h"

class ZS2Atom;
class ZS2id;
class ZS2TimeValue;

class ZS2value : public z_value {
public:
    // The empty value; inline with the destructor, as every atom has them.
    ZS2value() { Z_TRACE_CTOR("ZS2value::ZS2value"); }
    ZS2value(bool v);
    ZS2value(char v);
    ZS2value(unsigned char v);
    ZS2value(short v);
    ZS2value(unsigned short v);
    ZS2value(int v);
    ZS2value(unsigned int v);
    ZS2value(float v);
    ZS2value(double v);
    ZS2value(std::int64_t v);
    ZS2value(std::uint64_t v);
    ZS2value(const unsigned char* data, unsigned int size);   // binary, bytes copied
    ZS2value(const char* text);                               // ASCII
    ZS2value(const std::string& text);                        // ASCII
    ZS2value(const z_value& other);                           // deep copy
    ZS2value(const ZS2value& other);                          // deep copy
    ZS2value(const ZS2id& id);
    ZS2value(const ZS2Atom& atom);                            // a copy of the atom's value
    ~ZS2value() override { Z_TRACE_CTOR("ZS2value::~ZS2value"); }

    ZS2value& operator=(bool v);
    ZS2value& operator=(char v);
    ZS2value& operator=(unsigned char v);
    ZS2value& operator=(short v);
    ZS2value& operator=(unsigned short v);
    ZS2value& operator=(int v);
    ZS2value& operator=(unsigned int v);
    ZS2value& operator=(float v);
    ZS2value& operator=(double v);
    ZS2value& operator=(std::int64_t v);
    ZS2value& operator=(std::uint64_t v);
    ZS2value& operator=(const std::string& text);
    ZS2value& operator=(const char* text);
    ZS2value& operator=(const List& members);                 // members shared, not owned
    ZS2value& operator=(const z_value& other);
    ZS2value& operator=(const ZS2value& other);
    ZS2value& operator=(const ZS2id& id);
    ZS2value& operator=(const ZS2Atom& atom);
    // The U4 scalar of the time value's whole seconds (microseconds dropped).
    ZS2value& operator=(const ZS2TimeValue& time);

    using z_value::get;
    using z_value::set;

    // Parses the text as the format code; returns the stored code.
    int set(const std::string& text, int code);
    // The printed form.
    void get(std::string& out) const;
    void set(const ZS2value& other);
    void get(ZS2value& out) const;

    // The value read as a point in time (an ASCII date text, read as local
    // time) or a duration (I4/U4 whole seconds, F4/F8 seconds with fraction).
    // Any other format logs "When cast, illegal variable type %d \n" and gives
    // zero.
    ZS2TimeValue getTimeValue() const;

    // A new atom of the value's own format; null, with a log text, for
    // formats without an atom (JIS-8, 2-byte characters, arrays, unnamed).
    // A list gives a ZS2List that owns its new members.
    ZS2Atom* getAtom() const;
    // A new atom of the requested format, converting where the format allows.
    ZS2Atom* getAtom(int code) const;

    // The empty default value (I4, count 0).
    static const ZS2value zero;

protected:
    // Takes a copy of the atom's value unless the atom is this object.
    void copy(const ZS2Atom& atom);
    // The text of a text value; empty without a text object.
    std::string textOrEmpty() const;

private:
    ZS2Atom* convert(int code) const;
    ZS2Atom* listAtom() const;
};

#endif
