// HSMS over real TCP on 127.0.0.1: devices of this library select, exchange
// data messages and control messages, keep frame boundaries through pieces,
// large and oversized frames, and end every thread promptly on close.
#include <gtest/gtest.h>

#include "Hsms.h"
#include "LogCapture.h"
#include "RuntimeHelpers.h"
#include "ZS2MessageInfo.h"

TEST(HsmsSession, HostAndEquipmentSelectAndExchangeMessages)
{
    HsmsPair pair;
    ASSERT_TRUE(pair.selected());
    int tag = 0;
    int number = pair.host->send(makeS1F1().get(), &tag);
    ASSERT_GT(number, 0);
    ZS2MessageInfo atEquipment;
    ASSERT_EQ(0, receiveSoon(*pair.equipment, atEquipment));
    MessagePtr primary = taken(atEquipment);
    ASSERT_TRUE(primary);
    EXPECT_EQ(0x0101u, primary->sf());
    EXPECT_EQ(number, pair.equipment->send(makeS1F2(primary.get()).get()));
    ZS2MessageInfo atHost;
    ASSERT_EQ(0, receiveSoon(*pair.host, atHost));
    MessagePtr reply = taken(atHost);
    ASSERT_TRUE(reply);
    EXPECT_EQ(0x0102u, reply->sf());
    EXPECT_EQ(&tag, atHost.getUserPtr());
}
