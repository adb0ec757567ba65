// The equipment set preferences in the frame harness with the preferences
// started from an empty store: the boxes show the four flags, a toggle
// writes its own flag alone, and a reopened window shows what is stored.
#include "Vh/Ui/Game/Inventory/InvEquipSet.h"

#include "Engine/Controls/CtlBtn.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"
#include "tests/TestUtil/Ui/InvFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class InvEquipSetTest : public CInvFixture {
protected:
    void SetUp() override {
        CInvFixture::SetUp();
        InWorld([&] {
            const uint32_t stored[ITEM_PLAYER_EQUIP_SETS] = {1, 1, 0, 0};
            for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set)
                PrefSetFlag(PREF_FLAG_EQUIP_SET_1 + set, stored[set]);
            m_ui->Typed<InvWords<2>>(0x141);
        });
        Requests();
    }
    FrameId Open() {
        FrameId window = 0;
        InWorld([&] { window = FrameCreate(m_host, 0, 82, InvEquipSetProc, 0, u"InvEquipSet"); });
        return window;
    }
    // The boxes' checks, set 1 first.
    std::vector<bool> Checked(FrameId window) {
        std::vector<bool> out;
        InWorld([&] {
            for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set)
                out.push_back(
                    CtlBtnGetChecked(FrameGetChild(window, INV_EQUIP_SET_CHILD_FIRST_BOX + set)));
        });
        return out;
    }
    std::vector<uint32_t> Flags() {
        std::vector<uint32_t> out;
        InWorld([&] {
            for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set)
                out.push_back(PrefGetFlag(PREF_FLAG_EQUIP_SET_1 + set));
        });
        return out;
    }
    void Toggle(FrameId window, uint32_t set) {
        InWorld([&] { CtlBtnPress(FrameGetChild(window, INV_EQUIP_SET_CHILD_FIRST_BOX + set)); });
    }
};

TEST_F(InvEquipSetTest, EachBoxWritesItsOwnFlagAndAReopenedWindowShowsTheStoredStates) {
    FrameId window = Open();
    EXPECT_EQ(Checked(window), (std::vector<bool>{true, true, false, false}));
    EXPECT_TRUE(Requests().empty()) << "showing the flags writes none";
    // Box 3 on, then box 1 off: each time one flag, one notice.
    Toggle(window, 2);
    EXPECT_EQ(Flags(), (std::vector<uint32_t>{1, 1, 1, 0}));
    EXPECT_EQ(Requests(), (std::vector<std::string>{"0x141 {15 1}"}));
    Toggle(window, 0);
    EXPECT_EQ(Flags(), (std::vector<uint32_t>{0, 1, 1, 0}));
    EXPECT_EQ(Requests(), (std::vector<std::string>{"0x141 {13 0}"}));
    InWorld([&] { FrameDestroy(window); });
    window = Open();
    EXPECT_EQ(Checked(window), (std::vector<bool>{false, true, true, false}));
}

}  // namespace
