// Pins the multi-block inquiries that makeInquiry builds against the built-in
// definitions: each one reads back through the library's own decoder, and the
// data size goes out in a format its item definition allows (SEMI E5 gives
// MLCL and RMDATASIZE the unsigned formats only).
#include "ZS2Message.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Definitions.h"
#include "LogCapture.h"
#include "ZS2Ascii.h"
#include "ZS2Binary.h"
#include "ZS2Item.h"
#include "ZS2ListItem.h"

namespace {

class MultiBlockInquiryTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ZS2DefineMessage::define(); }

    // The message of `sf` as a definition file links it to the inquiry `inquiry`.
    struct Linked {
        Linked(unsigned sf, unsigned inquiry) : type(*ZS2MessageDictionary::instance()->search(sf))
        {
            type.inqNum(inquiry);
        }
        std::unique_ptr<ZS2Message> message() const { return std::unique_ptr<ZS2Message>(type.factory(nullptr)); }
        ZS2MessageType type;
    };

    static std::unique_ptr<ZS2Message> inquiryFor(const ZS2Message& message)
    {
        return std::unique_ptr<ZS2Message>(ZS2Message::makeInquiry(&message));
    }

    static Bytes encoded(ZS2Message& message)
    {
        ZS2OStream out;
        out.set(&message);
        return bytesOf(out);
    }

    static std::unique_ptr<ZS2Message> decoded(const Bytes& bytes)
    {
        std::unique_ptr<ZS2OStream> stream(streamOf(bytes));
        return std::unique_ptr<ZS2Message>(ZS2MessageDictionary::instance()->make(stream.get()));
    }
};

ZS2Item* item(const char* name, ZS2Atom* value) { return ZS2Item::factory(name, value); }

ZS2Item* block(size_t bytes)
{
    const std::vector<unsigned char> data(bytes, 0x5A);
    return item("PPBODY", new ZS2Binary(data.data(), static_cast<unsigned int>(data.size())));
}

constexpr unsigned S(unsigned stream, unsigned function) { return stream * 256 + function; }

}  // namespace

// The size went out as I4, which MLCL and RMDATASIZE do not allow: the
// library's own decoder (and a peer's) refused every S12F5 and S15F1 it built.
TEST_F(MultiBlockInquiryTest, EveryInquiryReadsBackThroughTheDecoder)
{
    struct Row {
        unsigned inquiry;
        std::vector<unsigned> messages;
    };
    const Row rows[] = {
        {S(2, 39), {S(2, 23), S(2, 33), S(2, 35), S(2, 45), S(2, 49)}},
        {S(6, 5), {S(6, 3), S(6, 9), S(6, 11), S(6, 13)}},
        {S(7, 1), {S(7, 3), S(7, 23), S(7, 31)}},
        {S(12, 5), {S(12, 7), S(12, 9), S(12, 11)}},
        {S(15, 1), {S(15, 13), S(15, 15), S(15, 23), S(15, 25), S(15, 27), S(15, 29), S(15, 33), S(15, 35),
                    S(15, 37), S(15, 39), S(15, 41), S(15, 43), S(15, 45), S(15, 47)}},
        {S(16, 1), {S(16, 11), S(16, 13), S(16, 15)}},
    };
    for (const Row& row : rows)
        for (unsigned sf : row.messages) {
            SCOPED_TRACE(sf);
            LogCapture log;
            Linked linked(sf, row.inquiry);
            std::unique_ptr<ZS2Message> message = linked.message();
            message->add(block(300));
            std::unique_ptr<ZS2Message> inquiry = inquiryFor(*message);
            ASSERT_TRUE(inquiry);
            EXPECT_EQ(row.inquiry, inquiry->sf());
            // The decoded inquiry names its items by the inquiry's own definition
            // (PPID where the builder says DATAID); its encoding is the same.
            const Bytes bytes = encoded(*inquiry);
            std::unique_ptr<ZS2Message> back = decoded(bytes);
            ASSERT_TRUE(back);
            EXPECT_FALSE(back->noise());
            EXPECT_EQ(bytes, encoded(*back));
            EXPECT_EQ("", log.errors());
        }
}

TEST_F(MultiBlockInquiryTest, MapAndRecipeInquiriesCarryTheSizeAsU4)
{
    Linked map(S(12, 7), S(12, 5));
    std::unique_ptr<ZS2Message> s12f7 = map.message();
    ZS2ListItem* mapBody = new ZS2ListItem;
    mapBody->add(item("MID", new ZS2Ascii("W1")));
    mapBody->add(item("IDTYP", new ZS2Binary(0x00)));
    s12f7->add(mapBody);
    std::unique_ptr<ZS2Message> s12f5 = inquiryFor(*s12f7);
    ASSERT_TRUE(s12f5);
    const Bytes s12f5Bytes = encoded(*s12f5);
    // L[MID "W1", IDTYP 0x00, MAPFT 0x00 (row and column map), MLCL U4 4]
    EXPECT_EQ((Bytes{0x01, 0x04, 0x41, 0x02, 'W', '1', 0x21, 0x01, 0x00, 0x21, 0x01, 0x00,
                     0xB1, 0x04, 0x00, 0x00, 0x00, 0x04}),
              Bytes(s12f5Bytes.begin() + 10, s12f5Bytes.end()));
    EXPECT_EQ((Bytes{0x8C, 0x05}), Bytes(s12f5Bytes.begin() + 2, s12f5Bytes.begin() + 4));

    Linked recipe(S(15, 13), S(15, 1));
    std::unique_ptr<ZS2Message> s15f13 = recipe.message();
    ZS2ListItem* recipeBody = new ZS2ListItem;
    recipeBody->add(item("DATAID", new ZS2Ascii("D1")));
    recipeBody->add(item("RCPSPEC", new ZS2Ascii("RCP")));
    recipeBody->add(block(293));
    s15f13->add(recipeBody);
    std::unique_ptr<ZS2Message> s15f1 = inquiryFor(*s15f13);
    ASSERT_TRUE(s15f1);
    const Bytes s15f1Bytes = encoded(*s15f1);
    // L[DATAID "D1", RCPSPEC "RCP", RMDATASIZE U4 300]
    EXPECT_EQ((Bytes{0x01, 0x03, 0x41, 0x02, 'D', '1', 0x41, 0x03, 'R', 'C', 'P',
                     0xB1, 0x04, 0x00, 0x00, 0x01, 0x2C}),
              Bytes(s15f1Bytes.begin() + 10, s15f1Bytes.end()));
    EXPECT_EQ((Bytes{0x8F, 0x01}), Bytes(s15f1Bytes.begin() + 2, s15f1Bytes.begin() + 4));
}
