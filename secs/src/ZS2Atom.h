// One SECS-II data item as an object (SEMI E5 item encoding): a value of one
// format that writes itself to an output stream, is made from encoded bytes,
// copies itself, prints itself through a print sink and dumps itself to
// standard output. ZS2Atom is the abstract base of one class per format and
// of the array template ZS2Array<T>.
//
// Ownership: an atom owns its text, byte block and element block. What a
// list owns of its members is said in ZS2List.h. Factories (factory,
// replicate) return new atoms that the caller owns, or null.
//
// Atoms made with new come from bounded per-thread caches of blocks rather
// than one heap allocation each; an atom made in one thread may be destroyed
// in any other (the receiver decodes, the application destroys).
//
// Atoms are not synchronised; an atom belongs to one message and is used by
// one thread at a time. The table behind factory(const ZS2ItemHeader&) is
// constant.
#ifndef ZS2ATOM_H
#define ZS2ATOM_H

#include <cstddef>
#include <vector>
#include <new>

#include "ZS2value.h"
#include "detail/PooledAllocation.h"
#include "zellib.h"

class ZS2InterpBase;
class ZS2IStream;
class ZS2OStream;
struct ZS2ItemHeader;
namespace secs_detail { class AtomReader; }

class ZS2Atom : public ZS2value {
public:
    // The empty I4 value. Constructor and destructor are inline: every
    // decoded item makes and destroys an atom.
    ZS2Atom() { Z_TRACE_CTOR("ZS2Atom::ZS2Atom"); }
    ZS2Atom(const ZS2value& source);            // a copy of the value
    ZS2Atom(const ZS2Atom& other);
    ~ZS2Atom() override { Z_TRACE_CTOR("ZS2Atom::~ZS2Atom"); }

    ZS2Atom& operator=(const ZS2Atom& other);
    ZS2Atom& operator=(const ZS2value& source);

    // The allocation of every atom class: blocks from the per-thread caches.
    SECS_POOLED_ALLOCATION_MEMBERS

    // The value to standard output (z_printf).
    virtual void dump() const = 0;
    // The value through the caller's print sink, in the sink's form: plain,
    // XML or SML (the SML form is described in detail/SmlPrint.h).
    virtual void print(ZS2InterpBase* sink) const = 0;
    // Encodes item header and data into the stream: 0, or -1 when the stream
    // failed.
    virtual int get(ZS2OStream& out) const = 0;
    // Reads item header and data from the stream: 0, or -1 when the stream
    // held no complete item header or not the data announced.
    virtual int set(ZS2IStream& in) = 0;
    // Writes the single element big-endian at out.
    virtual void getStreamData(unsigned char* out) const;
    // Takes the single element, big-endian, from in.
    virtual void setStreamData(unsigned char* in) = 0;
    // A new atom made from `length` encoded data bytes (no item header);
    // null for a numeric format when the length is not a whole number of
    // elements (illegal data, SEMI E5).
    // The base form throws std::runtime_error "ZS2Atom::factory - not supported".
    virtual ZS2Atom* factory(unsigned char* data, unsigned int length) const = 0;
    // A new atom equal to this one.
    virtual ZS2Atom* replicate() const = 0;

    using ZS2value::get;
    using ZS2value::set;
    using z_value::format;

    // Copies the value into out (unless out is this atom); returns the
    // stored code.
    int get(z_value& out) const;
    // ASCII gives out the text, any other atom the U4 value getUInt();
    // returns the stored code.
    int get(z_id& out) const;
    // The same for an atom given by pointer: a null atom logs
    // "ZS2Atom::get(value): ATOM is null\n" or "ZS2Atom::get(id): ATOM is null\n"
    // and gives -1.
    static int get(const ZS2Atom* atom, z_value& out);
    static int get(const ZS2Atom* atom, z_id& out);

    // The stored code, with the array flag 0x40 when the atom holds more
    // than one element and is not a list, binary or ASCII.
    int format() const;
    bool isArray() const;
    bool isList() const;
    bool isBinary() const;
    bool isBoolean() const;
    bool isAscii() const;
    bool isJis() const;
    bool isUnicode() const;
    bool isInt1() const;
    bool isInt2() const;
    bool isInt4() const;
    bool isInt8() const;
    bool isUInt1() const;
    bool isUInt2() const;
    bool isUInt4() const;
    bool isUInt8() const;
    bool isFloat4() const;
    bool isFloat8() const;
    bool isInt1Array() const;
    bool isInt2Array() const;
    bool isInt4Array() const;
    bool isInt8Array() const;
    bool isUInt1Array() const;
    bool isUInt2Array() const;
    bool isUInt4Array() const;
    bool isUInt8Array() const;
    bool isFloat4Array() const;
    bool isFloat8Array() const;
    bool isInt() const;
    bool isUInt() const;
    bool isFloat() const;
    bool haveData() const;
    ZS2value& getValue();

    // Reading the value in the caller's types, whatever the atom's class
    // (scalar, array, text, binary or list). T is one of bool, char, signed
    // char, unsigned char, short, unsigned short, int, unsigned int, long,
    // unsigned long, long long, unsigned long long, float, double,
    // std::string and z_value:
    // - the integer types read the elements of I1 to I8 and U1 to U8 and the
    //   bytes of a binary value; a value outside the type's range is refused,
    //   never wrapped or cut;
    // - float and double read F4 and F8 elements and integer ones (as the
    //   nearest value); a finite F8 beyond the range of float is refused as
    //   float;
    // - bool reads BOOLEAN elements (any byte but 0 is true);
    // - std::string reads a text (A, J or 2-byte characters) whole, at index 0;
    // - z_value reads element index as a scalar of the atom's own format, a
    //   text whole at index 0, and member index of a list as a copy.
    // Any other pairing is refused. A refusal logs its reason at error
    // priority, prefixed "ZS2Atom::value: " or "ZS2Atom::values: "
    // ("U2[1] is not read as bool.\n", "U4[2] has no element 3.\n",
    // "element 0 of U2[1], 300, does not fit uint8.\n"), gives false and
    // leaves out as it was. What is read is the caller's copy.

    // The number of elements as SEMI E5 counts them: members of a list, bytes
    // of a text or binary value, numbers or booleans of the other formats;
    // 0 for an empty item.
    unsigned elementCount() const;
    // Element index as T.
    template <class T>
    bool value(T& out, size_t index = 0) const;
    // Every element as T (a text gives one string); out is replaced.
    template <class T>
    bool values(std::vector<T>& out) const;

    // Decodes the item whose header stands in its buffer, its data directly
    // behind it: the class of the header's format code makes the atom, as
    // that code's prototype would.
    // Null for a code without an item class (2-byte characters, unnamed
    // codes) and for a numeric item whose length is not a whole number of
    // elements. The caller has made sure the data lies within the buffer.
    static ZS2Atom* factory(const ZS2ItemHeader& header);
    // A new atom converted from the value (ZS2value::getAtom).
    static ZS2Atom* factory(const z_value& value);
    static ZS2Atom* factory(const ZS2Atom* atom);
    // A new atom from the identifier (ZS2id::getAtom).
    static ZS2Atom* factory(const z_id& id);
    // A new atom equal to the value: a replica when it is an atom already
    // (arrays included), otherwise converted by getAtom(); null when it has
    // no atom form.
    static ZS2Atom* atomOf(const z_value& value);

protected:
    // Sets the three fields (every atom construction does, so it is inline).
    void init(int format, int count, int size)
    {
        Z_TRACE("ZS2Atom::init");
        m_format = static_cast<short>(format);
        m_count = static_cast<unsigned int>(count);
        m_elemSize = static_cast<short>(size);
    }
    // Takes a copy of the source's value unless the source is this atom. A
    // list source gives a list that owns new member atoms.
    void copy(const ZS2value& source);
    // Makes this atom a list of new atoms equal to (or converted from) the
    // source's members; the list owns them. The content is released first
    // (a list's members that are its caller's stay alive).
    void copyMembers(const z_value& source);
    bool hasCode(int code) const { return m_format == code; }
    // More than one element of a format other than list, binary and ASCII.
    bool holdsSeveral() const
    {
        return m_count > 1 && m_format != Z_LIST && m_format != Z_BINARY && m_format != Z_ASCII;
    }
    bool isArrayOf(int code) const { return m_count > 1 && m_format == code; }

private:
    // Releases the content before a copy replaces it (clean(), for a list
    // without the members that are its caller's).
    void releaseContent();

    // The value readers see where each class keeps its elements.
    friend class secs_detail::AtomReader;
};

#endif
