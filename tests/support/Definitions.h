// Test support: small definition fixtures registered in the process-wide
// dictionaries, and helpers that turn literal bytes into streams.
#ifndef SECS_TEST_DEFINITIONS_H
#define SECS_TEST_DEFINITIONS_H

#include <initializer_list>
#include <string>
#include <vector>

#include "ZS2DefineMessage.h"
#include "ZS2ItemDictionary.h"
#include "ZS2ItemType.h"
#include "ZS2MessageDictionary.h"
#include "ZS2MessageType.h"
#include "ZS2Stream.h"
#include "z_value.h"

typedef std::vector<unsigned char> Bytes;

// The mask holds the formats the item may take, one bit each. With object true the result is used
// as a ZS2Itemtypes, an item with members of its own, as for ATTRDATA below.
inline ZS2ItemType* defineItem(const char* name, unsigned mask, int defaultFormat, bool object = false)
{
    return ZS2ItemDictionary::instance()->add(name, mask, static_cast<unsigned>(defaultFormat), object);
}

// Registers a message definition with a body in list notation.
inline ZS2MessageType* defineMessage(unsigned sf, const char* body, bool wait, unsigned multi = 0,
                                     int dir = ZS2_DIR_BOTH, const char* category = "")
{
    // sf holds the stream in the high byte and the function in the low one: 0x022A is S2F42. multi
    // is either a ZS2_MULTI_ constant or the sf of the inquiry message that goes with this one, as
    // 0x060B names 0x0605.
    ZS2MessageType* type = new ZS2MessageType(sf, dir, wait, category, multi);
    ZS2DefineMessage::addBody(type, body);
    ZS2MessageDictionary::instance()->add(type);
    return type;
}

// The items and messages the message tests use, shaped like the standard ones.
inline void defineTestDictionary()
{
    const unsigned anyValue = 0xCFF17;   // L B BOOLEAN A I1..I8 U1..U8 F4 F8
    for (const char* name : {"MDLN", "SOFTREV", "PPID", "RCPSPEC", "OBJSPEC", "MID"})
        defineItem(name, ZS2_MASK_ASCII, Z_ASCII);
    for (const char* name : {"ABS", "MHEAD", "SHEAD", "ACKC5", "ACKC6", "COMMACK", "GRANT",
                             "GRANT6", "IDTYP", "MAPFT", "PPGNT", "HCACK", "CPACK"})
        defineItem(name, ZS2_MASK_BINARY, Z_BINARY);
    for (const char* name : {"SVID", "CEID", "DATAID", "RPTID", "VID", "ATTRID", "RCMD", "CPNAME"})
        defineItem(name, 0xFF10, Z_ASCII);
    for (const char* name : {"DATALENGTH", "LENGTH"})
        defineItem(name, 0xFF00, Z_UINT4);
    for (const char* name : {"MLCL", "RMDATASIZE"})
        defineItem(name, 0xF000, Z_UINT4);
    defineItem("PPBODY", 0xFF12, Z_BINARY);
    defineItem("ATTRRELN", ZS2_MASK_UINT1, Z_UINT1);
    defineItem("SV", anyValue, Z_ASCII);
    defineItem("V", anyValue, Z_ASCII);
    // Takes what anyValue takes except a list.
    defineItem("CPVAL", anyValue & ~ZS2_MASK_LIST, Z_ASCII);
    ZS2Itemtypes* attrdata = static_cast<ZS2Itemtypes*>(defineItem("ATTRDATA", anyValue, Z_ASCII, true));
    // Filled only while empty, so that an ATTRDATA which already has its members does not get them
    // twice. ATTRID must be defined by then, which the loop above does.
    if (attrdata->size() == 0) {
        attrdata->add(ZS2ItemDictionary::instance()->find("ATTRID"));
        // The type is a member of itself, so attribute data can nest.
        attrdata->add(attrdata);
    }

    defineMessage(0x0101, "", true);
    defineMessage(0x0102, "L[MDLN SOFTREV]", false);
    // A list with one member stands for any number of them, so this is a list of SVIDs of any
    // length, while L[MDLN SOFTREV] has just those two.
    defineMessage(0x0103, "L[SVID]", true);
    defineMessage(0x0104, "L[SV]", false, ZS2_MULTI_BLOCK);
    defineMessage(0x010D, "L[MDLN SOFTREV]", true);
    defineMessage(0x010E, "L[COMMACK L[MDLN SOFTREV]]", false);
    defineMessage(0x0227, "L[DATAID DATALENGTH]", true, ZS2_MULTI_INQUIRE);
    defineMessage(0x0229, "L[RCMD L[L[CPNAME CPVAL]]]", true);
    // kS2F42 below has this shape: HCACK 3, then the inner pair twice, PPID with 1 and LOT with 2.
    defineMessage(0x022A, "L[HCACK L[L[CPNAME CPACK]]]", false);
    defineMessage(0x0228, "GRANT", false, ZS2_MULTI_GRANT);
    defineMessage(0x0501, "L[ACKC5]", true);
    defineMessage(0x0502, "ACKC5", false);
    defineMessage(0x0605, "L[DATAID DATALENGTH]", true, ZS2_MULTI_INQUIRE);
    defineMessage(0x0606, "GRANT6", false, ZS2_MULTI_GRANT);
    defineMessage(0x060B, "L[DATAID CEID L[L[RPTID L[V]]]]", true, 0x0605);
    defineMessage(0x060C, "ACKC6", false);
    // Names its inquiry, 0x0701, by number before the next line defines it.
    defineMessage(0x0703, "L[PPID PPBODY]", true, 0x0701);
    defineMessage(0x0701, "L[PPID LENGTH]", true, ZS2_MULTI_INQUIRE);
    defineMessage(0x0C05, "L[MID IDTYP MAPFT MLCL]", true, ZS2_MULTI_INQUIRE);
    defineMessage(0x0C07, "L[MID IDTYP]", true, 0x0C05);
    defineMessage(0x0E01, "L[OBJSPEC L[L[ATTRID ATTRDATA ATTRRELN]]]", true);
    // S9F1, F3, F5, F7 and F11 share one body; S9F9 differs and follows on its own.
    for (unsigned f : {1u, 3u, 5u, 7u, 11u})
        defineMessage(0x0900 + f, "MHEAD", false);
    defineMessage(0x0909, "SHEAD", false);
}

// The caller owns the stream. Loopback.h has a streamOf for the same vector type that returns int,
// and overloads cannot differ in return type alone, so one source file cannot include both
// headers.
inline ZS2OStream* streamOf(const Bytes& bytes)
{
    ZS2OStream* out = new ZS2OStream;
    for (unsigned char b : bytes)
        *out << b;
    return out;
}

// The bytes a stream holds.
inline Bytes bytesOf(ZS2OStream& out)
{
    // Read as unsigned char, so that bytes from 0x80 up keep their values; the result is a copy
    // and does not depend on the stream afterwards.
    const unsigned char* start = reinterpret_cast<const unsigned char*>(out.ptop());
    return Bytes(start, start + out.pcount());
}

// A 10-byte header: device 1, the wait bit, stream and function, system bytes.
inline Bytes header(int stream, int function, bool wait = false, unsigned system = 0x00010002)
{
    // The stream must fit in 7 bits, since the wait bit is the eighth: stream 2 with wait gives
    // 0x82. The bytes 0x80, 0x00 are the end bit with block number 0. The system bytes go high
    // byte first, so the default becomes 00 01 00 02.
    return Bytes{0x00, 0x01, static_cast<unsigned char>((wait ? 0x80 : 0) | stream),
                 static_cast<unsigned char>(function), 0x80, 0x00,
                 static_cast<unsigned char>(system >> 24), static_cast<unsigned char>(system >> 16),
                 static_cast<unsigned char>(system >> 8), static_cast<unsigned char>(system)};
}

// S2F42 Host Command Acknowledge as received: HCACK 3 (a parameter is
// invalid), CPNAME PPID with CPACK 1 (no such parameter), CPNAME LOT with
// CPACK 2 (illegal value).
const Bytes kS2F42 = {
    0x00, 0x00, 0x02, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x01, 0x02,
    0x21, 0x01, 0x03,
    0x01, 0x02,
    0x01, 0x02, 0x41, 0x04, 'P', 'P', 'I', 'D', 0x21, 0x01, 0x01,
    0x01, 0x02, 0x41, 0x03, 'L', 'O', 'T', 0x21, 0x01, 0x02,
};

// Taking a by value leaves the caller's vector alone and lets x + x work, as insert must not read
// from the vector it grows. Bytes is a std::vector, so argument-dependent look-up does not search
// the global namespace: inside a namespace with an operator+ of its own, this one is hidden.
inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

#endif
