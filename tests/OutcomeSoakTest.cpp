// Every primary that send() accepts ends in exactly one result record while
// the HSMS link keeps breaking (FIN, RST, a silent peer, Separate.req from
// either side): no accepted primary is left without its outcome, none gets
// two, no record names a send that never happened, no attempt reaches the
// equipment twice.
#include <gtest/gtest.h>

#include <cstdlib>

#include "OutcomeSoak.h"
#include "RuntimeHelpers.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers slow the runtime several times; fewer primaries see the
// same faults.
const int kPrimaries = 600;
#else
const int kPrimaries = 2000;
#endif

TEST(OutcomeSoak, EveryAcceptedPrimaryEndsInExactlyOneOutcomeAcrossLinkFaults)
{
    soak::Settings settings;
    settings.primaries = kPrimaries;
    settings.sendsPerSecond = kPrimaries / 12;   // about 12 s: every fault kind at least once
    settings.runLimitMs = 22000;
    settings.trace = std::getenv("SOAK_TRACE") != nullptr;
    soak::Counts counts = soak::OutcomeSoak(settings).run();
    soak::print(counts);

    // The run saw every fault of the rotation and got somewhere.
    for (int fault = soak::RELAY_FIN; fault < soak::EQUIPMENT_RESTART; ++fault)
        EXPECT_GT(counts.faults[fault], 0) << soak::faultName(fault);
    EXPECT_GT(counts.replies, 0);
    EXPECT_EQ(counts.accepted, counts.outcomes() + counts.noOutcome);

    EXPECT_EQ(0, counts.noOutcome);
    EXPECT_EQ(0, counts.duplicateOutcomes);
    EXPECT_EQ(0, counts.unknownOutcomes);
    EXPECT_EQ(0, counts.redelivered);
}

}  // namespace
