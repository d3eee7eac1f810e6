// An identifier as the message interface takes it: by use an ASCII text or an
// unsigned 4-byte number (U4), made from a data item or turned into one.
// getAtom() returns a new atom that the caller owns.
//
// Not synchronised; one thread uses an identifier at a time.
#ifndef ZS2ID_H
#define ZS2ID_H

#include <string>

#include "z_value.h"

class ZS2Atom;

class ZS2id : public z_id {
public:
    ZS2id();                            // the empty I4 value
    ZS2id(int v);                       // I4
    ZS2id(unsigned int v);              // U4
    ZS2id(const std::string& text);     // ASCII
    ZS2id(const char* text);            // ASCII; null gives the empty text
    ZS2id(const z_id& other);
    ZS2id(const ZS2id& other);
    // The identifier of an item; see copy(). Throws std::bad_cast for an
    // array atom of a format that makes identifiers.
    ZS2id(const ZS2Atom& atom);
    ~ZS2id() override;

    ZS2id& operator=(const ZS2id& other);
    ZS2id& operator=(const ZS2Atom& atom);

    // A new ZS2Ascii for an ASCII identifier, a new ZS2UInt4 for a U4 one;
    // null, logging "Illegal variable type %d \n", for any other format.
    ZS2Atom* getAtom() const;

protected:
    // An atom without elements gives the empty ASCII identifier (ASCII) or
    // U4 0; binary gives U4 of the first byte, ASCII the text, I1/I2/I4 the
    // I4 value, U1/U2/U4 the U4 value. Any other format leaves the
    // identifier unchanged and logs the illegal-type text.
    void copy(const ZS2Atom& atom);
};

#endif
