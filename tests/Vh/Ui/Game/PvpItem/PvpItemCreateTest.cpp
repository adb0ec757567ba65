// The PvP item creation dialog with the player's character in the world:
// for a character that is not a PvP character it stays empty and asks the
// server nothing; for a PvP character it asks for the equipment
// list at once and keeps its create button disabled until the
// answer. The full creation runs end to end in GmViewMsgConnTest.cpp.
#include "Vh/Ui/Game/PvpItem/PvpItem.h"

#include "Engine/Frame/Frame.h"
#include "Vh/Char/Cli/CharCli.h"
#include "tests/TestUtil/Ui/InvFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PvpItemCreateTest : public CInvFixture {};

TEST_F(PvpItemCreateTest, OnlyAPvpCharacterGetsTheDialog) {
    struct Case {
        const char* what;
        uint32_t summaryFlags;
        bool built;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"a normal character", 0, false, {}},
        {"a PvP character", CHAR_SUMMARY_FLAG_PVP, true, {"msg 133 { 1 }"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameId dialog = 0;
        InWorld([&] {
            Send(89, {7u, 5u, 0u, 0u, c.summaryFlags, 0u, std::u16string(u"Me")});
            m_world->Sent();
            dialog = FrameCreate(m_host, 0x20, 80, PvpItemCreateProc, 0, nullptr);
        });
        ASSERT_NE(dialog, 0u);
        EXPECT_EQ(SentText(), c.sent);
        InWorld([&] {
            EXPECT_EQ(FrameGetFirstChild(dialog) != 0, c.built);
            const FrameId create = FrameGetChild(dialog, PVP_ITEM_CREATE_CHILD_CREATE);
            EXPECT_EQ(create != 0, c.built);
            if (create) {
                EXPECT_FALSE(FrameIsEnabled(create)) << "not before the equipment list";
            }
            FrameDestroy(dialog);
        });
    }
}

}  // namespace
