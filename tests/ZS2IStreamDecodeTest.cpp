// Pins the body decoding into atoms (ZS2IStream::makeAtoms, listElements):
// top-level items and nested lists with their member counts and ownership,
// and malformed bodies: every truncation point, lying lengths and member
// counts, codes without an item class, cut headers and nesting beyond the
// bound all give -1 with nothing read past the data and nothing leaked.
#include "ZS2Stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ZS2Ascii.h"
#include "ZS2Atom.h"
#include "ZS2List.h"
#include "ZS2UInt1.h"

namespace {

// Feeds hand-written bodies to the stream decoder and checks the atoms that come back. A body goes
// into a Message, which puts ten zero header bytes in front and gives the stream a pointer and a
// length; makeAtoms then appends to the vector inside an Atoms holder, whose destructor frees the
// result even when an assertion ends a test early. The encode helper runs the other way, so that a
// decoded tree can be compared byte for byte with its source. The last tests drive listElements
// directly, which needs a topItem call first.
typedef std::vector<unsigned char> Bytes;

// A message (10 header bytes, then the body) held in an exactly sized heap
// block, so that the sanitizer build reports any read past the data.
class Message {
public:
    // The count in keep includes the ten header bytes, so keep 11 leaves one byte of body. The
    // default is the largest size_t, which is never below the message size, so nothing is cut.
    explicit Message(const Bytes& body, size_t keep = size_t(-1))
    {
        Bytes all(10, 0);
        all.insert(all.end(), body.begin(), body.end());
        if (keep < all.size())
            all.resize(keep);
        m_size = all.size();
        m_block.reset(new char[m_size]);
        std::memcpy(m_block.get(), all.data(), m_size);
        m_stream.reset(new ZS2IStream(m_block.get(), static_cast<int>(m_size)));
    }
    ZS2IStream& stream() { return *m_stream; }

private:
    size_t m_size;
    std::unique_ptr<char[]> m_block;
    // Declared after m_block and therefore destroyed before it: the stream works on a raw pointer
    // into that block.
    std::unique_ptr<ZS2IStream> m_stream;
};

struct Atoms {
    std::vector<ZS2Atom*> items;
    // Deletes the top-level atoms only. A decoded list owns its members and takes them along.
    // Atoms put in here must come from new and belong to nobody else.
    ~Atoms()
    {
        for (ZS2Atom* atom : items)
            delete atom;
    }
};

Bytes encode(const std::vector<ZS2Atom*>& atoms)
{
    ZS2OStream out;
    for (const ZS2Atom* atom : atoms)
        atom->get(out);
    const unsigned char* top = reinterpret_cast<const unsigned char*>(out.ptop());
    // The bytes are copied out while the stream that holds them still exists; out is gone once the
    // function returns.
    return Bytes(top, top + out.pcount());
}

// L[3] { U1 1, L[2] { A "AB", L[0] }, U4 1000 }, then B 0xFF at the top.
const Bytes kNested = {0x01, 0x03, 0xA5, 0x01, 0x01, 0x01, 0x02, 0x41, 0x02, 'A', 'B', 0x01, 0x00,
                       0xB1, 0x04, 0x00, 0x00, 0x03, 0xE8, 0x21, 0x01, 0xFF};

TEST(ZS2IStreamDecode, HeaderOnlyMessageHasNoAtoms)
{
    Message message({});
    Atoms atoms;
    EXPECT_EQ(0, message.stream().makeAtoms(atoms.items));
    EXPECT_TRUE(atoms.items.empty());
}

TEST(ZS2IStreamDecode, ListWithAU1AndAnEmptyAscii)
{
    // In a header byte the low two bits count the length bytes and the upper six are the format.
    // So 0x01 0x02 is a list of two members, 0xA5 0x01 a U1 with one data byte, and 0x41 0x00 a
    // text of no bytes. A list's length counts members, not bytes.
    Message message({0x01, 0x02, 0xA5, 0x01, 0x01, 0x41, 0x00});
    Atoms atoms;
    ASSERT_EQ(0, message.stream().makeAtoms(atoms.items));
    ASSERT_EQ(1u, atoms.items.size());
    // A cast to a reference throws std::bad_cast on a wrong type, so a mismatch fails the test
    // instead of dereferencing a null pointer.
    ZS2List& list = dynamic_cast<ZS2List&>(*atoms.items[0]);
    EXPECT_EQ(2u, list.count());
    EXPECT_TRUE(list.ownsMembers());
    EXPECT_EQ(1, dynamic_cast<ZS2UInt1&>(*list.member(0)).value());
    EXPECT_TRUE(dynamic_cast<ZS2Ascii&>(*list.member(1)).isEmpty());
}

TEST(ZS2IStreamDecode, NestedListsAndTopLevelItemsDecodeInOrder)
{
    Message message(kNested);
    Atoms atoms;
    ASSERT_EQ(0, message.stream().makeAtoms(atoms.items));
    ASSERT_EQ(2u, atoms.items.size());
    const ZS2List& top = dynamic_cast<const ZS2List&>(*atoms.items[0]);
    ASSERT_EQ(3u, top.count());
    const ZS2List& inner = dynamic_cast<const ZS2List&>(*top.member(1));
    EXPECT_EQ(2u, inner.count());
    EXPECT_EQ("AB", dynamic_cast<const ZS2Ascii&>(*inner.member(0)).value());
    EXPECT_EQ(0u, dynamic_cast<const ZS2List&>(*inner.member(1)).count());
    EXPECT_TRUE(atoms.items[1]->isBinary());
    // The round trip can match exactly because each header in kNested already uses a single length
    // byte, the fewest its length needs.
    EXPECT_EQ(kNested, encode(atoms.items));
}

TEST(ZS2IStreamDecode, AppendsToTheCallersVectorOnlyOnSuccess)
{
    ZS2UInt1 mine((unsigned char)3);
    // A plain vector, not an Atoms holder: the first entry lives on the stack and must not be
    // deleted.
    std::vector<ZS2Atom*> atoms = {&mine};
    // The U1 in front is well formed and the failure comes at the second item, 0x49. The vector
    // must still hold one entry, so atoms decoded before a failure are not handed out.
    Message bad({0xA5, 0x01, 0x01, 0x49, 0x01, 'x'});
    EXPECT_EQ(-1, bad.stream().makeAtoms(atoms));
    ASSERT_EQ(1u, atoms.size());
    Message good({0xA5, 0x01, 0x01});
    EXPECT_EQ(0, good.stream().makeAtoms(atoms));
    ASSERT_EQ(2u, atoms.size());
    delete atoms[1];
}

TEST(ZS2IStreamDecode, EveryTruncationOfANestedBodyFails)
{
    const size_t full = 10 + kNested.size();
    // Cutting just before the last top-level item leaves a complete body.
    const size_t complete = full - 3;
    // Starts at 11 because a message of just the ten header bytes is valid and gives 0.
    for (size_t keep = 11; keep < full; ++keep) {
        SCOPED_TRACE(keep);
        LogCapture log;
        Message message(kNested, keep);
        Atoms atoms;
        EXPECT_EQ(keep == complete ? 0 : -1, message.stream().makeAtoms(atoms.items));
        EXPECT_EQ(keep == complete ? 1u : 0u, atoms.items.size());
    }
}

struct MalformedRow {
    const char* name;
    Bytes body;
    // The exact text expected in the log; an empty string means the failure must log nothing.
    const char* log;
};

TEST(ZS2IStreamDecode, MalformedBodiesFailWithoutReadingPastTheData)
{
    // Only a header cut within its length bytes is logged: 0x42 0x01 promises two length bytes and
    // has one. Lying lengths, missing members, 0x40 with no length bytes at all and codes without
    // an item class fail silently.
    const std::vector<MalformedRow> rows = {
        {"item length past the end", {0x41, 0x05, 'a', 'b'}, ""},
        {"three-byte length past the end", {0x23, 0xFF, 0xFF, 0xFF, 0x00, 0x01}, ""},
        {"list announcing more members than there are", {0x01, 0x05, 0xA5, 0x01, 0x01, 0xA5, 0x01, 0x02}, ""},
        {"member count of three bytes, no members", {0x03, 0xFF, 0xFF, 0xFF}, ""},
        {"member length past the end", {0x01, 0x01, 0xB1, 0x04, 0x00}, ""},
        {"header cut in its length bytes", {0x42, 0x01},
         "ZS2IStream::makeAtoms: unexpected to read data size. \n"},
        {"member header cut in its length bytes", {0x01, 0x01, 0x43, 0x00, 0x00},
         "ZS2IStream::makeAtoms: unexpected to read data size. \n"},
        {"header without length bytes", {0x40}, ""},
        {"2-byte character item", {0x49, 0x02, 'A', 'B'}, ""},
        {"2-byte character member", {0x01, 0x02, 0xA5, 0x01, 0x01, 0x49, 0x01, 'A'}, ""},
        {"unnamed code as a member", {0x01, 0x01, 0x0D, 0x01, 0x00}, ""},
        {"unnamed code after a good item", {0xA5, 0x01, 0x01, 0xFD, 0x00}, ""},
    };
    for (const MalformedRow& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        Message message(row.body);
        Atoms atoms;
        EXPECT_EQ(-1, message.stream().makeAtoms(atoms.items));
        EXPECT_TRUE(atoms.items.empty());
        EXPECT_EQ(row.log, log.errors());
    }
}

// Builds depth lists, each the only member of the one around it, with an empty list innermost:
// depth 3 gives 01 01 01 01 01 00. Depth 0 still gives one empty list.
Bytes nestedLists(size_t depth)
{
    Bytes body;
    for (size_t i = 1; i < depth; ++i)
        body.insert(body.end(), {0x01, 0x01});
    body.insert(body.end(), {0x01, 0x00});
    return body;
}

TEST(ZS2IStreamDecode, ListsNestUpToAThousandDeep)
{
    // The bound counts the outermost list too: 1000 lists in all pass, 1001 do not.
    Message deep(nestedLists(1000));
    Atoms atoms;
    ASSERT_EQ(0, deep.stream().makeAtoms(atoms.items));
    ASSERT_EQ(1u, atoms.items.size());

    Message tooDeep(nestedLists(1001));
    Atoms none;
    EXPECT_EQ(-1, tooDeep.stream().makeAtoms(none.items));
    EXPECT_TRUE(none.items.empty());

    // A body of 400,000 bytes has to get the same plain -1, where descending one call per level
    // could use up the stack.
    Message hostile(nestedLists(200000));
    EXPECT_EQ(-1, hostile.stream().makeAtoms(none.items));
}

TEST(ZS2IStreamDecode, ListElementsFillsAGivenList)
{
    Message message({0xA5, 0x01, 0x07, 0x01, 0x01, 0x41, 0x01, 'x', 0xA5, 0x01, 0x09});
    ZS2IStream& in = message.stream();
    ZS2ItemHeader first;
    // Moves the stream to the first item without consuming it: the U1 7 read here is still the
    // first member listElements adds below.
    ASSERT_EQ(0, in.topItem(first));
    ZS2List list;
    // The count covers direct members only. The two are U1 7 and the inner list; the text "x"
    // comes with the inner list, and U1 9 stays unread.
    EXPECT_EQ(0, in.listElements(&list, 2));
    EXPECT_TRUE(list.ownsMembers());
    EXPECT_EQ(2u, list.count());
    EXPECT_EQ((Bytes{0x01, 0x02, 0xA5, 0x01, 0x07, 0x01, 0x01, 0x41, 0x01, 'x'}), encode({&list}));
    ZS2List more;
    EXPECT_EQ(-1, in.listElements(&more, 2));   // one item left for two members
    // Unlike makeAtoms, a failing listElements leaves the members it had decoded in the list.
    EXPECT_EQ(1u, more.count());
    EXPECT_EQ(-1, in.listElements(nullptr, 1));
}

// Members the caller added to the list by pointer stay the caller's; the
// list owns the members it decodes.
TEST(ZS2IStreamDecode, ListElementsLeavesTheCallersMembersTheCallers)
{
    Message message({0xA5, 0x01, 0x07});
    ZS2IStream& in = message.stream();
    ZS2ItemHeader first;
    ASSERT_EQ(0, in.topItem(first));
    std::unique_ptr<ZS2UInt1> mine(new ZS2UInt1(static_cast<unsigned char>(5)));
    {
        // The list lives in an inner block so that it is destroyed before mine is read again
        // below; if it deleted the caller's member, that read would touch freed memory.
        ZS2List list;
        list.add(mine.get());
        EXPECT_EQ(0, in.listElements(&list, 1));
        ASSERT_EQ(2u, list.memberCount());
        EXPECT_EQ(mine.get(), list.member(0));
        // Ownership is kept for each member, so one list can mix borrowed and owned ones.
        EXPECT_FALSE(list.ownsMember(0));
        EXPECT_TRUE(list.ownsMember(1));
        EXPECT_EQ((Bytes{0x01, 0x02, 0xA5, 0x01, 0x05, 0xA5, 0x01, 0x07}), encode({&list}));
    }
    EXPECT_EQ(5u, mine->value());
}

}  // namespace
