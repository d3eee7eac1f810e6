// Pins the item and message definitions: the format mask and its
// format-names text, availFormat and bitToNum, the list definition and its
// growing members, and the message definition's name, parity, multi-block /
// inquiry rules and comparison.
#include "ZS2ItemType.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "LogCapture.h"
#include "ZS2MessageType.h"
#include "z_value.h"

namespace {

// Checks the definitions that describe items and messages. An item type carries a mask of allowed
// formats with a default; a list type strings such definitions together by pointer, and a message
// type adds the stream and function, direction and multi-block mode around a body of them. The
// definitions refer to one another without copying, so the objects a test adds have to outlive the
// lists and messages that point to them. ProbeType only opens the protected bitToNum to the tests.
struct ProbeType : ZS2ItemType {
    using ZS2ItemType::bitToNum;
};

}  // namespace

TEST(ZS2ItemType, FormatNamesTextGroupsWholeIntegerAndFloatFamilies)
{
    // A family is shortened to I(), U() or F() only when all its bits are set: 0xF00 gives I(),
    // while 0x700 lacks the I8 bit and is spelled out as I1 I2 I4. A bit without a format adds no
    // name, as 0x10000 in 0x1E000 shows.
    struct Row { unsigned mask; const char* names; } rows[] = {
        {0x1, "LIST"},
        {0x2200, "I2 U2"},
        {0xCFF17, "LIST BIN BOOLEAN ASCII I() F() U()"},
        {0x4010, "ASCII U4"},
        {0xF00, "I()"},
        {0x700, "I1 I2 I4"},
        {0xC0000, "F()"},
        {0x80000, "F8"},
        {0x1E000, "U2 U4 U8"},
        {0x72, "BIN ASCII JIS UNICODE"},
        {0, ""},
    };
    for (const Row& row : rows) {
        ZS2ItemType type("X", row.mask, Z_ASCII);
        EXPECT_EQ(row.names, type.formatNames()) << std::hex << row.mask;
    }
}

TEST(ZS2ItemType, AvailFormatTestsTheMaskBitOfThePlainCode)
{
    ZS2ItemType type("X", ZS2_MASK_UNICODE | ZS2_MASK_INT4 | ZS2_MASK_FLOAT4, Z_INT4);
    EXPECT_TRUE(type.availFormat(Z_UNICODE));
    EXPECT_TRUE(type.availFormat(Z_INT4));
    EXPECT_TRUE(type.availFormat(Z_FLOAT4));
    // The array flag is not taken off here, so a caller with an array has to pass the plain
    // element code.
    EXPECT_FALSE(type.availFormat(Z_ARRAY | Z_INT4));
    EXPECT_FALSE(type.availFormat(Z_FLOAT8));
    // Codes that stand for no format, negative ones included, must give false and not some bit of
    // the mask.
    EXPECT_FALSE(type.availFormat(3));
    EXPECT_FALSE(type.availFormat(-1));
}

TEST(ZS2ItemType, BitToNumTakesTheFirstBitInFormatOrder)
{
    EXPECT_EQ(-1, ProbeType::bitToNum(0x8));
    EXPECT_EQ(-1, ProbeType::bitToNum(0));
    // Several bits are set, and the first one in the order of formats wins: the four unsigned bits
    // give U1.
    EXPECT_EQ(Z_UINT1, ProbeType::bitToNum(0xF000));
    EXPECT_EQ(Z_ASCII, ProbeType::bitToNum(0xCFF10));
    // The order is not simply that of the mask bits. The unsigned bits in 0xF000 lie below the
    // float bits in 0xC0000, yet F4 is returned, so floats are looked at before unsigned integers.
    EXPECT_EQ(Z_FLOAT4, ProbeType::bitToNum(0xCF000));
    EXPECT_EQ(Z_INT8, ProbeType::bitToNum(0x800 | 0x1000));
}

TEST(ZS2ItemType, PrintAndDumpWriteTheDefinitionLine)
{
    ZS2ItemType type("MDLN", ZS2_MASK_ASCII, Z_ASCII);
    StringSink sink;
    type.print(&sink);
    EXPECT_EQ("MDLN: ASCII (0x10)\n", sink.m_text);
    EXPECT_EQ("MDLN: ASCII (0x10)\n", captureStdout([&] { type.dump(); }));
}

TEST(ZS2Itemtypes, IsAnAnonymousListOfSharedMembers)
{
    ZS2Itemtypes list;
    EXPECT_EQ("List", list.itemName());
    EXPECT_EQ(ZS2_MASK_LIST, list.formats());
    EXPECT_EQ(Z_LIST, list.defaultFormat());
    EXPECT_TRUE(list.isList());
    EXPECT_FALSE(list.isObject());
    ZS2ItemType member("SVID", 0xFF10, Z_ASCII);
    list.add(&member);
    // The list can even hold itself, because it stores bare pointers and does not own what they
    // point to.
    list.add(&list);
    EXPECT_EQ(2u, list.size());
    EXPECT_EQ(&member, list.at(0));
    EXPECT_EQ(&list, list.at(1));
    // An index outside the list gives null on both sides, so a caller can walk the members until
    // null.
    EXPECT_EQ(nullptr, list.at(-1));
    EXPECT_EQ(nullptr, list.at(2));
    ZS2Itemtypes copy(list);
    EXPECT_EQ(&member, copy.at(0));
}

TEST(ZS2Itemtypes, MembersGrowInOrderAndCopiesAndAssignmentsTakeThemAll)
{
    ZS2ItemType a("A", ZS2_MASK_ASCII, Z_ASCII);
    ZS2ItemType b("B", ZS2_MASK_BINARY, Z_BINARY);
    ZS2Itemtypes list;
    std::vector<ZS2ItemType*> expected;
    // Two definitions alternate so that repeats must be kept, and the whole sequence is compared
    // after each add. A loss or a swap while the storage grows shows up at the step where it
    // happens.
    for (int i = 0; i < 19; ++i) {
        expected.push_back(i % 3 ? &a : &b);
        list.add(expected.back());
        ASSERT_EQ(expected, list.members()) << i;
        ASSERT_EQ(expected.back(), list.at(i));
    }
    ZS2Itemtypes copy(list);
    EXPECT_EQ(expected, copy.members());
    // A copy has its own sequence of pointers: adding to it leaves the source at 19, though the
    // definitions themselves are shared.
    copy.add(&a);
    EXPECT_EQ(20u, copy.size());
    EXPECT_EQ(19u, list.size());
    ZS2Itemtypes assigned;
    assigned.add(&a);
    // Assignment replaces the earlier members instead of adding to them.
    assigned = list;
    EXPECT_EQ(expected, assigned.members());
    assigned = ZS2Itemtypes();
    EXPECT_EQ(0u, assigned.size());
    EXPECT_EQ(nullptr, assigned.at(0));
}

TEST(ZS2MessageType, NameParityAndMultiBlockModes)
{
    // The number holds the stream in its high byte and the function in its low one: 0x0D0B is
    // S13F11. A multi value such as 0x701 names an inquiry message; it is kept in inqNum() and the
    // stored mode becomes 0xFFFF. The values 0x80000 and 0xC0000 are modes themselves, for an
    // inquiry and for a grant.
    struct Row { unsigned sf; unsigned multi; const char* name; bool primary; int storedMulti; unsigned inq; } rows[] = {
        {0x0D0B, 0, "S13F11", true, 0, 0},
        {0x0100, 0, "S1F0", false, 0, 0},
        {0x0703, 0x701, "S7F3", true, 0xFFFF, 0x701},
        {0x0104, 0xFFFF, "S1F4", false, 0xFFFF, 0},
        {0x0227, 0x80000, "S2F39", true, 0x80000, 0},
        {0x0228, 0xC0000, "S2F40", false, 0xC0000, 0},
    };
    for (const Row& row : rows) {
        ZS2MessageType type(row.sf, ZS2_DIR_BOTH, row.primary, "INFO", row.multi);
        EXPECT_EQ(row.name, type.name());
        EXPECT_STREQ(row.name, type.charName());
        EXPECT_EQ(row.primary, type.isPrimary()) << row.name;
        EXPECT_EQ(!row.primary, type.isSecondary()) << row.name;
        EXPECT_EQ(row.storedMulti, type.multi()) << row.name;
        EXPECT_EQ(row.inq, type.inqNum()) << row.name;
        EXPECT_EQ(row.multi == 0x80000, type.isInquire()) << row.name;
        EXPECT_EQ(row.multi == 0xC0000, type.isGrant()) << row.name;
        EXPECT_EQ("INFO", type.manager());
    }
    ZS2MessageType inquiry(0x0605, ZS2_DIR_ETOH, true, "", 0);
    // Turns a definition built without any multi-block mode into a grant afterwards.
    inquiry.setGrant();
    EXPECT_TRUE(inquiry.isGrant());
}

TEST(ZS2MessageType, SameAsComparesTheFieldsAndTheLayoutWithAnonymousListsByMembers)
{
    ZS2ItemType dataid("DATAID", 0xFF10, Z_ASCII);
    ZS2ItemType ceid("CEID", 0xFF10, Z_ASCII);
    // The first row is the base and each later one departs from it in one respect, so a comparison
    // that skips a field fails in the row named after it. A null inner leaves the list with one
    // member instead of two.
    struct Row {
        const char* name;
        unsigned sf;
        int dir;
        bool wait;
        const char* manager;
        unsigned multi;
        ZS2ItemType* inner;   // the member of the anonymous list
        bool same;
    } rows[] = {
        {"the same", 0x060B, ZS2_DIR_ETOH, true, "EVENT", 0x0605, &ceid, true},
        {"sf", 0x060D, ZS2_DIR_ETOH, true, "EVENT", 0x0605, &ceid, false},
        {"direction", 0x060B, ZS2_DIR_BOTH, true, "EVENT", 0x0605, &ceid, false},
        {"wait", 0x060B, ZS2_DIR_ETOH, false, "EVENT", 0x0605, &ceid, false},
        {"category", 0x060B, ZS2_DIR_ETOH, true, "", 0x0605, &ceid, false},
        {"inquiry", 0x060B, ZS2_DIR_ETOH, true, "EVENT", 0x0603, &ceid, false},
        {"multi-block mode", 0x060B, ZS2_DIR_ETOH, true, "EVENT", 0, &ceid, false},
        {"list member", 0x060B, ZS2_DIR_ETOH, true, "EVENT", 0x0605, &dataid, false},
        {"list length", 0x060B, ZS2_DIR_ETOH, true, "EVENT", 0x0605, nullptr, false},
    };
    auto make = [&](const Row& row) {
        std::unique_ptr<ZS2MessageType> type(new ZS2MessageType(row.sf, row.dir, row.wait, row.manager, row.multi));
        // Each call creates a list of its own through newList(). Two equal definitions therefore
        // hold different list objects, which can only match when compared by their members.
        ZS2Itemtypes* list = type->newList();
        list->add(&dataid);
        if (row.inner)
            list->add(row.inner);
        type->add(list);
        return type;
    };
    const std::unique_ptr<ZS2MessageType> base = make(rows[0]);
    for (const Row& row : rows) {
        EXPECT_EQ(row.same, base->sameAs(*make(row))) << row.name;
        // Asked from both sides, because the answer must not depend on which definition does the
        // comparing.
        EXPECT_EQ(row.same, make(row)->sameAs(*base)) << row.name;
    }
    // A list that is not the definition's own is compared by identity.
    ZS2Itemtypes foreign;
    foreign.add(&dataid);
    foreign.add(&ceid);
    ZS2MessageType borrowing(0x060B, ZS2_DIR_ETOH, true, "EVENT", 0x0605);
    borrowing.add(&foreign);
    EXPECT_FALSE(base->sameAs(borrowing));
    // The copy points to the very same foreign list, so comparing by identity succeeds here,
    // although it fails against base, whose list has equal members.
    EXPECT_TRUE(borrowing.sameAs(ZS2MessageType(borrowing)));
    ZS2MessageType grant(*base);
    grant.setGrant();
    EXPECT_FALSE(base->sameAs(grant));
    EXPECT_TRUE(base->sameAs(ZS2MessageType(*base)));
}

TEST(ZS2MessageType, PrintWritesTheNameAndEachMemberLine)
{
    ZS2ItemType mdln("MDLN", ZS2_MASK_ASCII, Z_ASCII);
    ZS2Itemtypes list;
    list.add(&mdln);
    ZS2MessageType type(0x0102, ZS2_DIR_BOTH, false, "", 0);
    type.add(&list);
    type.add(&mdln);
    // Adding null is ignored, so the body keeps its two entries.
    type.add(static_cast<ZS2ItemType*>(nullptr));
    EXPECT_EQ(2u, type.body().size());
    StringSink plain;
    type.print(&plain);
    // The members of a list are not printed: the one MDLN line comes from the second entry of the
    // body, not from inside the list.
    EXPECT_EQ("S1F2 List:  (0x0)\nMDLN: ASCII (0x10)\n \n", plain.m_text);
    StringSink xml(true);
    type.print(&xml);
    // In the XML form only the message name is wrapped in a tag; the member lines stay as they
    // are.
    EXPECT_EQ("<streamFunction>S1F2</streamFunction> List:  (0x0)\nMDLN: ASCII (0x10)\n \n", xml.m_text);
}
