// The quiet log of the convenience layer: with ACE's mask as a program
// starts, the debug texts are hidden and the errors shown; a mask that the
// program set itself is left alone; ZS2Log::debug switches the debug texts.
// Each case runs in a child process of its own, the mask being process-wide.
#include "ZS2Log.h"

#include <gtest/gtest.h>

#include <ace/Log_Msg.h>

#include <cstdlib>

namespace {

bool shown(ACE_Log_Priority priority)
{
    return ACE_Log_Msg::instance()->log_priority_enabled(priority);
}

// Exits 0 when the priorities shown are the ones expected.
void expectShown(bool debug, bool errors)
{
    std::exit(shown(LM_DEBUG) == debug && shown(LM_ERROR) == errors ? 0 : 1);
}

}  // namespace

TEST(ZS2Log, QuietUnlessConfiguredHidesOnlyTheDebugTextsOfAnUnconfiguredProgram)
{
    EXPECT_EXIT((ZS2Log::quietUnlessConfigured(), expectShown(false, true)), testing::ExitedWithCode(0), "");
    EXPECT_EXIT((ZS2Log::quietUnlessConfigured(), ZS2Log::debug(true), expectShown(true, true)),
                testing::ExitedWithCode(0), "");
    EXPECT_EXIT((ZS2Log::debug(false), ZS2Log::quietUnlessConfigured(), ZS2Log::debug(true), expectShown(true, true)),
                testing::ExitedWithCode(0), "");
}

TEST(ZS2Log, AMaskTheProgramSetIsLeftAlone)
{
    EXPECT_EXIT((ACE_Log_Msg::instance()->priority_mask(LM_DEBUG | LM_ERROR, ACE_Log_Msg::PROCESS),
                 ZS2Log::quietUnlessConfigured(), expectShown(true, true)),
                testing::ExitedWithCode(0), "");
    EXPECT_EXIT((ZS2Log::debug(true), ZS2Log::quietUnlessConfigured(), expectShown(true, true)),
                testing::ExitedWithCode(0), "");
}
