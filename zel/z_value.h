// The variant value under every SECS-II data item, and the identifier value.
//
// A z_value holds a format code (the SECS-II item format code, 0x40 added for
// an array), an element size, an element count and the data: a scalar of up to
// 8 bytes held inline, or a pointer to a text, a byte block, an element block
// or a vector of member values.
//
// Ownership: a value owns its text, byte block, element block and list vector.
// The members of a list are owned only when this value created them itself (a
// deep copy, or the one member of a list parsed from text); members that came
// in through the vector constructors, assignments and set() stay the caller's
// and are never released here.
//
// A z_value is not synchronised; one thread uses it at a time.
#ifndef Z_VALUE_H
#define Z_VALUE_H

#include <cstdint>
#include <string>
#include <vector>

#include "zellib.h"

class z_id;

// SECS-II item format codes (SEMI E5), octal in the comments.
enum {
    Z_LIST = 0x00,      // 00
    Z_BINARY = 0x08,    // 10
    Z_BOOLEAN = 0x09,   // 11
    Z_ASCII = 0x10,     // 20
    Z_JIS = 0x11,       // 21
    Z_UNICODE = 0x12,   // 22, 2-byte characters
    Z_INT8 = 0x18,      // 30
    Z_INT1 = 0x19,      // 31
    Z_INT2 = 0x1A,      // 32
    Z_INT4 = 0x1C,      // 34
    Z_FLOAT8 = 0x20,    // 40
    Z_FLOAT4 = 0x24,    // 44
    Z_UINT8 = 0x28,     // 50
    Z_UINT1 = 0x29,     // 51
    Z_UINT2 = 0x2A,     // 52
    Z_UINT4 = 0x2C,     // 54
    Z_ARRAY = 0x40,     // flag: count elements in one separate block
    Z_LIST_ALT1 = 0x38, // two further codes every list operation accepts
    Z_LIST_ALT2 = 0x78
};

class z_value {
public:
    typedef std::vector<z_value*> List;

    // The empty value; inline, as is the destructor's test below, because
    // every decoded item makes and destroys a value.
    z_value()
    {
        Z_TRACE_CTOR("z_value::z_value");
        m_format = Z_INT4;
        m_elemSize = 0;
        m_count = 0;
        m_data.ull = 0;
        m_hold = 0;
    }
    z_value(bool v);
    z_value(char v);
    z_value(unsigned char v);
    z_value(short v);
    z_value(unsigned short v);
    z_value(int v);
    z_value(unsigned int v);
    z_value(float v);
    z_value(double v);
    z_value(std::int64_t v);
    z_value(std::uint64_t v);
    z_value(const unsigned char* data, unsigned int size);   // binary, bytes copied
    z_value(const char* text);                               // ASCII
    z_value(const std::string& text);                        // ASCII
    z_value(List* members, int format);                      // adopts the vector
    z_value(const List& members);                            // list sharing the members
    z_value(const z_value& other);                           // deep copy
    z_value(const z_id& id);
    // Releases the content as clean() does; a scalar holds nothing to
    // release and takes no call.
    virtual ~z_value()
    {
        Z_TRACE_CTOR("z_value::~z_value");
        if (holdsHeap())
            releaseHeap();
    }

    z_value& operator=(bool v);
    z_value& operator=(char v);
    z_value& operator=(unsigned char v);
    z_value& operator=(short v);
    z_value& operator=(unsigned short v);
    z_value& operator=(int v);
    z_value& operator=(unsigned int v);
    z_value& operator=(float v);
    z_value& operator=(double v);
    z_value& operator=(std::int64_t v);
    z_value& operator=(std::uint64_t v);
    z_value& operator=(const std::string& text);
    z_value& operator=(const char* text);
    z_value& operator=(const List& members);
    z_value& operator=(const z_value& other);
    z_value& operator=(const z_id& id);

    int format() const { return m_format; }
    void format(int code) { m_format = static_cast<short>(code); }
    unsigned int count() const { return m_count; }
    int elementSize() const { return m_elemSize; }

    unsigned int size() const;
    unsigned int dataq() const;
    const char* formatName() const;
    const char* smlName() const;
    static const char* formatStr(int code);
    static const char* smlStr(int code);
    static int strToFormat(const char* name);
    static int smlToFormat(const char* name);
    // The element size of a format code (0 for lists and unnamed codes).
    static int elementSizeOf(int code);

    bool isEmpty() const { return m_count == 0; }
    bool isNil() const;
    bool getBool() const;
    int getInt() const;
    unsigned int getUInt() const;
    std::int64_t getInt2() const;
    std::uint64_t getUInt2() const;
    int getIntAt(int index) const;
    int setInt(int v);
    int setDouble(double v);

    void set(const unsigned char* data, unsigned int size);
    // Adopts the vector under the code (a code that holds no vector releases
    // it). Its members are the caller's, also members this value owned before
    // and the vector shares; owned members it leaves out are released.
    void set(List* members, int code);
    void set(const z_value& other);
    void get(z_value& out) const;
    int set(const std::string& text, int code);
    int get(std::string& out) const;
    virtual std::string toString() const;
    void clean();

    // Direct views of the data, valid for the matching formats only. A text
    // holds every byte of its item, zero bytes included (its size() is
    // count()); the c_str() of a text with a zero byte ends there.
    const std::string* text() const { return isText() ? m_data.text : nullptr; }
    const unsigned char* bytes() const { return m_data.bytes; }
    List* list() const { return isListCode(m_format) ? m_data.list : nullptr; }
    const void* block() const { return m_data.block; }

    static const z_value zero;

    static bool isListCode(int code) { return code == Z_LIST || code == Z_LIST_ALT1 || code == Z_LIST_ALT2; }
    static bool isTextCode(int code) { return code == Z_ASCII || code == Z_JIS || code == Z_UNICODE; }

protected:
    unsigned int total() const;
    void copy(const z_value& source);
    bool isText() const { return isTextCode(m_format); }
    // The value holds an element block: an array code, or a typed array atom
    // that keeps its plain element code.
    bool hasBlock() const { return (m_format > Z_ARRAY) || (m_hold & HOLD_TYPED_ARRAY); }
    // The code that selects conversions: the element code with the array flag
    // for a typed array.
    int effectiveCode() const { return (m_hold & HOLD_TYPED_ARRAY) ? (m_format | Z_ARRAY) : m_format; }

    enum {
        HOLD_MEMBERS = 1,       // the list members were created by this value and are released with it
        HOLD_TYPED_ARRAY = 2    // element block of a typed array atom under its plain element code
    };

    // Heap content: texts are new std::string, list vectors new List, byte
    // blocks and element blocks new unsigned char[] (released with delete[]).
    union Data {
        bool b;
        char c;
        unsigned char uc;
        short s;
        unsigned short us;
        int i;
        unsigned int ui;
        std::int64_t ll;
        std::uint64_t ull;
        float f;
        double d;
        std::string* text;
        unsigned char* bytes;
        List* list;
        void* block;
    };

    short m_format;
    short m_elemSize;
    unsigned int m_count;
    Data m_data;
    unsigned char m_hold;

private:
    friend struct z_value_ops;  // the shared bodies of the operations, in z_value.cpp

    // Whether the content may be on the heap: a text, list, binary or array
    // code, a typed array or owned members. Scalars and the empty value are
    // not.
    bool holdsHeap() const
    {
        return m_hold != 0 || isTextCode(m_format) || isListCode(m_format) || m_format == Z_BINARY ||
               m_format >= Z_ARRAY;
    }
    // The destructor's release of heap content.
    void releaseHeap();
};

// An identifier: by use ASCII text or an unsigned 4-byte number.
class z_id : public z_value {
public:
    z_id();
    z_id(const z_value& other);
};

#endif
