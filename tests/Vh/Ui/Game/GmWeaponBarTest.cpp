// The weapon set bar through the product's character and item clients to the
// game connection: choosing another set asks for it, choosing the set in
// hand puts a carried bundle down, and with the party-callout modifier held
// a choice also calls the set's items out (only when the set holds any);
// the server's refusal puts the mark back on the set in hand.
#include "Vh/Ui/Game/GmWeaponBar.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmWeaponSlot.h"
#include "tests/Vh/Ui/Game/GmAgentWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kWbInventory = 1;
constexpr uint32_t kWbSword = 30;
constexpr uint32_t kWbBundle = 40;

class GmWeaponBar : public CGmAgentWorld {
protected:
    void SetUp() override {
        CGmAgentWorld::SetUp();
        InWorld([&] {
            PrefSetLocalPath(u"/nonexistent/vh-gm-weapon-bar-test/Prefs.ini");
            PrefStartup();
            for (uint32_t set = 0; set < 4; ++set)
                PrefSetFlag(WEAPON_BAR_PREF_FIRST + set, set < 2);
            // The player's inventory: a sword in set 0 (the current one),
            // set 1 empty; a bundle item (type 6) the character can carry.
            m_world->Send({324, {kWbInventory, 0u}});
            m_world->Send({350, {kWbSword, 100u, 2u, 1u, 0u, 0u, 0u, 0u, 7u}});
            m_world->Send({350, {kWbBundle, 100u, 6u, 1u, 0u, 0u, 0u, 0u, 7u}});
            m_world->Send({327, {kWbInventory, 0u, kWbSword, 0u}});
        });
    }
    void TearDown() override {
        InWorld([] {
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CGmAgentWorld::TearDown();
    }
};

TEST_F(GmWeaponBar, ChoosingASetSendsTheChangeTheBundleDropAndTheCallout) {
    struct Case {
        const char* name;
        bool bundle;
        bool callout;
        uint32_t set;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"the set in hand, nothing carried", false, false, 0, {}},
        {"another set", false, false, 1, {"msg 50 { 1 }"}},
        {"the set in hand puts the bundle down", true, false, 0, {"msg 46 { }"}},
        {"another set keeps the bundle", true, false, 1, {"msg 50 { 1 }"}},
        {"callout of the set in hand", false, true, 0, {"msg 37 { 5 30 0 }"}},
        {"callout with a bundle", true, true, 0, {"msg 46 { }", "msg 37 { 5 30 0 }"}},
        {"an empty set is not called out", false, true, 1, {"msg 50 { 1 }"}},
    };
    for (const Case& c : cases) {
        InWorld([&] { m_world->Send({111, {kPlayerAgent, 0u, c.bundle ? kWbBundle : 0u}}); });
        FrameId bar = 0;
        InWorld(
            [&] { bar = FrameCreate(FrameRootId(), 0, 126, GmWeaponBarProc, 0, u"WeaponBar"); });
        HoldCallout(c.callout);
        SentText();
        InWorld([&] { FrameSendMsg(bar, WEAPON_BAR_MSG_SELECT, c.set, 0); });
        EXPECT_EQ(SentText(), c.sent) << c.name;
        HoldCallout(false);
        InWorld([&] { FrameDestroy(bar); });
    }
}

TEST_F(GmWeaponBar, ARefusalMarksTheSetInHandAgain) {
    FrameId bar = 0;
    InWorld([&] { bar = FrameCreate(FrameRootId(), 0, 126, GmWeaponBarProc, 0, u"WeaponBar"); });
    auto active = [&](uint32_t set) {
        WeaponSlotState state{};
        InWorld([&] {
            EXPECT_TRUE(
                GmWeaponSlotGetState(FrameGetChild(bar, GmWeaponSlotChildCode(set)), &state));
        });
        return state.active;
    };
    InWorld([&] { FrameSendMsg(bar, WEAPON_BAR_MSG_SELECT, 1, 0); });
    EXPECT_TRUE(active(1)) << "marked at once";
    EXPECT_FALSE(active(0));
    InWorld([] { FrameBroadcastWords(234, {kWbInventory}); });  // refused
    EXPECT_TRUE(active(0));
    EXPECT_FALSE(active(1));
    uint32_t current = 0, pending = 0;
    InWorld([&] { GmWeaponBarGetSets(bar, &current, &pending); });
    EXPECT_EQ(current, 0u);
    EXPECT_EQ(pending, UINT32_MAX) << "the next choice is taken again";
    SentText();
    InWorld([&] { FrameSendMsg(bar, WEAPON_BAR_MSG_SELECT, 1, 0); });
    EXPECT_EQ(SentText(), std::vector<std::string>{"msg 50 { 1 }"});
    InWorld([&] { FrameDestroy(bar); });
}

}  // namespace
