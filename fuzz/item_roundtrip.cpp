// Fuzz target: the input is the body of a message, a sequence of SECS-II
// items (SEMI E5 item encoding). It is decoded as a received body is
// (ZS2IStream::makeAtoms), every item is encoded again, replicated, printed
// in both forms and turned into text; and the first item is read by every
// item class's own set().
//
// Invariants:
// - An input in canonical form comes back byte for byte. Canonical: the
//   decoding succeeded (which means it took every byte), every length field
//   has the fewest length bytes that hold its value (one below 256, two below
//   65,536, otherwise three), as the library's encoders write them, and every
//   single boolean is 0x00 or 0xFF, as a boolean is written.
// - A replica encodes exactly as its original, canonical input or not.
// - A successful decoding holds as many items, nested ones included, as the
//   walk over the item headers (ZS2IStream::topItem, nextItem) visits.
// - Nothing reads past the input, and the heap budget holds.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "ZS2Array.h"
#include "ZS2Ascii.h"
#include "ZS2Atom.h"
#include "ZS2Binary.h"
#include "ZS2Boolean.h"
#include "ZS2Float4.h"
#include "ZS2Float8.h"
#include "ZS2Int1.h"
#include "ZS2Int2.h"
#include "ZS2Int4.h"
#include "ZS2Int8.h"
#include "ZS2Jis.h"
#include "ZS2List.h"
#include "ZS2Stream.h"
#include "ZS2UInt1.h"
#include "ZS2UInt2.h"
#include "ZS2UInt4.h"
#include "ZS2UInt8.h"
#include "ZS2Unicode.h"
#include "z_value.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// The fewest length bytes that hold a length.
int fewestLengthBytes(unsigned int length) { return length < 0x100 ? 1 : length < 0x10000 ? 2 : 3; }

// Looks at the item headers only; whether the items decode is the decoder's
// to say.
bool canonicalForm(const unsigned char* data, size_t size)
{
    size_t at = 0;
    while (at < size) {
        int code = data[at] >> 2;
        int count = data[at] & 0x03;
        if (count == 0 || size - at < 1 + static_cast<size_t>(count))
            return false;
        unsigned int length = 0;
        for (int i = 1; i <= count; ++i)
            length = (length << 8) | data[at + i];
        if (count != fewestLengthBytes(length))
            return false;
        at += 1 + count;
        if (code == Z_LIST)
            continue;
        if (length > size - at)
            return false;
        if (code == Z_BOOLEAN && length == 1 && data[at] != 0x00 && data[at] != 0xFF)
            return false;
        at += length;
    }
    return true;
}

Bytes encode(const ZS2Atom& atom)
{
    ZS2OStream out;
    atom.get(out);
    const unsigned char* top = reinterpret_cast<const unsigned char*>(out.ptop());
    return Bytes(top, top + out.pcount());
}

void print(const ZS2Atom& atom)
{
    for (bool xmlForm : {false, true}) {
        fuzz::TextSink sink(xmlForm, true);
        atom.print(&sink);
        sink.take();
    }
    atom.toString();
}

// The atom and, for a list, its members, nested ones included.
size_t itemsIn(const ZS2Atom& atom)
{
    size_t items = 1;
    if (const ZS2List* list = dynamic_cast<const ZS2List*>(&atom))
        for (unsigned int i = 0; i < list->memberCount(); ++i)
            items += itemsIn(*list->member(i));
    return items;
}

size_t headersWalked(ZS2IStream& in)
{
    ZS2ItemHeader header;
    size_t headers = 0;
    for (int found = in.topItem(header); found == 0; found = in.nextItem(header))
        ++headers;
    return headers;
}

struct Atoms {
    std::vector<ZS2Atom*> items;
    ~Atoms()
    {
        for (ZS2Atom* atom : items)
            delete atom;
    }
};

// One default atom of every item class, each of which reads the first item
// with its own set().
typedef ZS2Atom* (*MakeAtom)();
template <class Atom>
ZS2Atom* make()
{
    return new Atom();
}
const MakeAtom kClasses[] = {
    make<ZS2List>,          make<ZS2Binary>,         make<ZS2Boolean>,           make<ZS2Ascii>,
    make<ZS2Jis>,           make<ZS2Unicode>,        make<ZS2Int1>,              make<ZS2Int2>,
    make<ZS2Int4>,          make<ZS2Int8>,           make<ZS2UInt1>,             make<ZS2UInt2>,
    make<ZS2UInt4>,         make<ZS2UInt8>,          make<ZS2Float4>,            make<ZS2Float8>,
    make<ZS2Array<bool>>,   make<ZS2Array<char>>,    make<ZS2Array<unsigned char>>,
    make<ZS2Array<short>>,  make<ZS2Array<unsigned short>>, make<ZS2Array<int>>,
    make<ZS2Array<unsigned int>>, make<ZS2Array<std::int64_t>>, make<ZS2Array<std::uint64_t>>,
    make<ZS2Array<float>>,  make<ZS2Array<double>>,
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::setUp(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::HeapBudget budget;
    // A message of exactly the header and the input, in a block of exactly
    // that size, so that any read past it is reported.
    const size_t total = ZS2BlockHeader::SIZE + size;
    std::unique_ptr<char[]> block(new char[total]());
    if (size)
        std::memcpy(block.get() + ZS2BlockHeader::SIZE, data, size);
    ZS2IStream in(block.get(), static_cast<int>(total));

    Atoms atoms;
    int result = in.makeAtoms(atoms.items);
    Bytes again;
    size_t items = 0;
    for (const ZS2Atom* atom : atoms.items) {
        items += itemsIn(*atom);
        Bytes encoded = encode(*atom);
        std::unique_ptr<ZS2Atom> replica(atom->replicate());
        if (!replica || encode(*replica) != encoded)
            fuzz::finding("a replica encodes differently from its original");
        print(*atom);
        again.insert(again.end(), encoded.begin(), encoded.end());
    }
    if (result == 0 && canonicalForm(data, size) && again != Bytes(data, data + size))
        fuzz::finding("a canonical input does not come back byte for byte");
    if (result == 0 && headersWalked(in) != items)
        fuzz::finding("the walk over the item headers visits another number of items than were decoded");

    for (MakeAtom makeAtom : kClasses) {
        std::unique_ptr<ZS2Atom> reader(makeAtom());
        in.reset();
        in.rdbuf()->gnext(ZS2BlockHeader::SIZE);
        reader->set(in);
        encode(*reader);
        print(*reader);
    }
    return 0;
}
