// The game view's developer commands: each opens its dialog as the view's
// child and closes it again; its answer to the window survey, seen through
// the window customization page; and the floating dialogs it reopens at its
// creation and whose placement it stores.
#include "Vh/Ui/Game/Gm.h"

#include "Base/Os/Input.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharEffect.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Chat/ChatEdit.h"
#include "Vh/Chat/ChatLog.h"
#include "Vh/Cinematic/Cli/CinematicCli.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstKey.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstTime.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Dialog/Dlg.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/Controls/GmCtlSkProgress.h"
#include "Vh/Ui/Game/Controls/GmCtlVirtualJoystick.h"
#include "Vh/Ui/Game/GmChat.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmEffect.h"
#include "Vh/Ui/Game/GmHelpGuide.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/Game/GmLeast.h"
#include "Vh/Ui/Game/GmPerf.h"
#include "Vh/Ui/Game/GmSelectMission.h"
#include "Vh/Ui/Game/GmSkSlot.h"
#include "Vh/Ui/Game/GmSkillBar.h"
#include "Vh/Ui/Game/GmStartMenu.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "Vh/Ui/Game/GmViewInput.h"
#include "Vh/Ui/Game/GmViewMsg.h"
#include "Vh/Ui/Game/GmWalk.h"
#include "Vh/Ui/Game/Inventory/InvAccount.h"
#include "Vh/Ui/Game/StStatus.h"
#include "Vh/Ui/Ui.h"
#include "Vh/Ui/UiRoot.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Sound/SndCallLog.h"
#include "tests/TestUtil/Ui/GmHeroCommanderFake.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"
#include "tests/TestUtil/Ui/GmViewForms.h"
#include "tests/TestUtil/Ui/PtBattleHall.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kGmViewOsKey = 60;

class GmViewDev : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        Run([this] {
            PrefSetLocalPath(u"/nonexistent/vh-gm-view-test/Prefs.ini");
            PrefStartup();
            ChatEditInitialize();
            // A game master: the developer keys are registered with the view.
            m_playerFlags = MissionCliGetContext()->playerFlags;
            MissionCliGetContext()->playerFlags |= 0x8;
            parent = CreateParent(u"P", 0, 0, 1024, 768);
            view = FrameCreate(parent, 0, CONTROL_GAME_VIEW, GmViewProc, 0, u"View");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(view, offset, size);
            // Two OS keys bound to the developer commands.
            m_saved.resize(FRAME_KEYS);
            FrameGetKeyRemap(FRAME_KEYS, m_saved.data());
            std::vector<uint32_t> table = m_saved;
            table[kGmViewOsKey] = DLG_DEV_SOUND_COMMAND;
            table[kGmViewOsKey + 1] = DLG_DEV_TEXT_COMMAND;
            FrameSetKeyRemap(FRAME_KEYS, table.data());
        });
        Tick(16);
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(parent);
            MissionCliGetContext()->playerFlags = m_playerFlags;
            FrameSetKeyRemap(FRAME_KEYS, m_saved.data());
            ChatEditReset();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }
    std::string Children() {
        std::string out;
        Run([&] {
            out = std::string(FrameGetChild(view, DLG_DEV_SOUND_CHILD) ? "sound" : "-") + " " +
                  (FrameGetChild(view, DLG_DEV_TEXT_CHILD) ? "text" : "-");
        });
        return out;
    }
    // The developer keys take Ctrl and Shift.
    void Command(uint32_t command) {
        KeyDown(OS_KEY_CTRL);
        KeyDown(OS_KEY_SHIFT);
        Key(command == DLG_DEV_SOUND_COMMAND ? kGmViewOsKey : kGmViewOsKey + 1);
        KeyUp(OS_KEY_SHIFT);
        KeyUp(OS_KEY_CTRL);
        Settle();
    }
    FrameId parent = 0;
    FrameId view = 0;
    std::vector<uint32_t> m_saved;
    uint32_t m_playerFlags = 0;
};

TEST_F(GmViewDev, CommandsToggleTheDeveloperDialogs) {
    EXPECT_EQ(Children(), "- -");
    Command(DLG_DEV_SOUND_COMMAND);
    EXPECT_EQ(Children(), "sound -");
    Command(DLG_DEV_TEXT_COMMAND);
    EXPECT_EQ(Children(), "sound text");
    Command(DLG_DEV_SOUND_COMMAND);
    Command(DLG_DEV_TEXT_COMMAND);
    EXPECT_EQ(Children(), "- -");
    // Opened again after closing: one sound dialog at a time.
    Command(DLG_DEV_SOUND_COMMAND);
    EXPECT_EQ(Children(), "sound -");
}

// The list frame of an open customization page.
FrameId GmViewFindList(FrameId frame) {
    if (FrameHasClass(frame, DlgCustomizeListProc))
        return frame;
    for (FrameId child = FrameGetFirstChild(frame); child; child = FrameGetNextSibling(child))
        if (const FrameId found = GmViewFindList(child))
            return found;
    return 0;
}

// Check boxes on the page and placement handles on the view, playing and
// observing.
TEST_F(GmViewDev, TheCustomizationPageListsTheHudWindowsOfTheMode) {
    CGmPlayerFake player;
    struct Case {
        bool observing;
        uint32_t boxes;
        uint32_t handles;
    };
    for (const Case& c : {Case{false, 25, 29}, Case{true, 8, 9}}) {
        Run([&] {
            player.SetObserving(c.observing);
            FrameCreate(parent, 0, 4, DlgCustomizeProc, 0, u"Customize");
        });
        Tick(16);
        Run([&] {
            uint32_t boxes = 0;
            const FrameId list = GmViewFindList(FrameGetChild(parent, 4));
            for (FrameId box = FrameGetFirstChild(list); box; box = FrameGetNextSibling(box))
                ++boxes;
            EXPECT_EQ(boxes, c.boxes) << c.observing;
            uint32_t handles = 0;
            while (FrameGetChild(view, GM_VIEW_FIRST_FREE_CODE + handles))
                ++handles;
            EXPECT_EQ(handles, c.handles) << c.observing;
            FrameDestroy(FrameGetChild(parent, 4));
            EXPECT_EQ(FrameGetChild(view, GM_VIEW_FIRST_FREE_CODE), 0u);
        });
    }
}

// A new view reopens the dialogs left open; a moved dialog's notice stores
// its place.
TEST_F(GmViewDev, TheViewReopensDialogsAndStoresTheirPlacement) {
    Run([&] {
        PrefSetWindowVisible(97, true);
        FrameDestroy(view);
        view = FrameCreate(parent, 0, CONTROL_GAME_VIEW, GmViewProc, 0, u"View");
        const float offset[2] = {0, 0}, size[2] = {1024, 768};
        FrameSetRect(view, offset, size);
    });
    Tick(16);
    Run([&] {
        const FrameId minions = DialogGetFrame(view, GM_DLG_PARTY_MINIONS);
        ASSERT_NE(minions, 0u);
        const float offset[2] = {30, 40}, size[2] = {300, 200};
        FrameSetRect(minions, offset, size);
    });
    Tick(16);
    PrefWindow before{}, after{};
    Run([&] {
        PrefGetWindow(97, &before);
        FrameId id = DialogGetFrame(view, GM_DLG_PARTY_MINIONS);
        FrameBroadcastMsg(UI_MSG_DLG_PLACED, reinterpret_cast<uintptr_t>(&id), 0);
        PrefGetWindow(97, &after);
    });
    EXPECT_FALSE(PrefWindowEqual(before, after));
    EXPECT_EQ(after.flags & PREF_WINDOW_SHOWN, PREF_WINDOW_SHOWN);
}

}  // namespace

// The game view as the world entry makes it: its HUD for each kind of map
// and player, the hide bytes, placement from the window preferences, its
// layout, timers, tear-down and rebuild.
namespace {

bool s_gmViewMobile = false;
bool GmViewFeature(const char* name, bool defaultValue) {
    return std::string(name) == "MobileHUD" ? s_gmViewMobile : defaultValue;
}

class GmViewHud : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        Run([this] {
            PrefSetLocalPath(u"/nonexistent/vh-gm-view-hud-test/Prefs.ini");
            PrefStartup();
            ChatEditInitialize();
            ClientFeatureSetConfigProc(GmViewFeature);
            m_missionBefore = MissionCliGetContext()->m_missionId;
            parent = CreateParent(u"P", 0, 0, 1024, 768);
        });
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(parent);
            // The game view's statics outlive it (the next view resets them
            // at creation): hide bytes, flags, layout and the scroll bars.
            GmViewInitState();
            GmViewSetEntryHost(nullptr);
            GmViewMsgSetHost(nullptr);
            IAgentView::AvSetLabelFilterB(0);
            GmViewSetMobileLayout(false);
            UiCtlScrollSetGlobalFlags(0, UI_CTL_SCROLL_THIN);
            MissionCliGetContext()->m_missionId = m_missionBefore;
            ClientFeatureSetConfigProc(nullptr);
            s_gmViewMobile = false;
            UiSetClientSettingFlags(0);
            ChatEditReset();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }
    void Enter(uint32_t connectFlags = 0) {
        Run([&] {
            view = FrameCreate(parent, FRAME_STYLE_FILL_PARENT, CONTROL_GAME_VIEW, GmViewProc,
                               reinterpret_cast<uintptr_t>(&connectFlags), u"GameView");
        });
        Tick(16);
    }
    // One line per child: code, name, styles (hex), layer.
    std::vector<std::string> Survey() {
        std::vector<std::string> out;
        Run([&] {
            for (FrameId c = FrameGetFirstChild(view); c; c = FrameGetNextSibling(c)) {
                const char16_t* name = FrameGetName(c);
                std::string text;
                for (; name && *name; ++name)
                    text += char(*name);
                char line[96];
                std::snprintf(line, sizeof(line), "%u %s %x %d", FrameGetChildCode(c),
                              text.empty() ? "-" : text.c_str(), FrameTestStyles(c, ~0u),
                              FrameGetLayer(c));
                out.push_back(line);
            }
        });
        return out;
    }
    bool Shown(uint32_t code) {
        bool shown = false;
        Run([&] {
            const FrameId child = FrameGetChild(view, code);
            shown = child && FrameIsShown(child);
        });
        return shown;
    }
    CGmPlayerFake player;
    FrameId parent = 0;
    FrameId view = 0;
    uint32_t m_missionBefore = 0;
};

// A mission whose row belongs to the fifth chapter.
uint32_t GmViewChapterFiveMission() {
    for (uint32_t mission = 0; mission < MISSIONS; ++mission)
        if (const ConstMission* row = ConstMissionGetClientData(mission); row && row->chapter == 5)
            return mission;
    return MISSIONS;
}

TEST_F(GmViewHud, TheHudOfEachModeIsBuiltInOrder) {
    const std::vector<std::string> desktop = {"104 NpcDialogue1 0 0",
                                              "105 NpcDialogue2 0 0",
                                              "11 Bundle 0 2",
                                              "14 Compass 0 -1",
                                              "77 Effects 1000 -3",
                                              "107 Hint 0 0",
                                              "85 LevelProgress 0 0",
                                              "90 MissionProgress 0 0",
                                              "103 - 0 0",
                                              "113 SkillBar e000 0",
                                              "116 SkillWarmup 0 1",
                                              "115 SkillUpkeep 3000 0",
                                              "120 StatEnergy 92000 1",
                                              "121 StatHealth a2000 1",
                                              "125 BtnTrade 40000 0",
                                              "126 WeaponBar 0 0",
                                              "124 TaskTracker 0 -1",
                                              "82 InputGuide 0 0",
                                              "106 Blurb 0 0",
                                              "13 Chat 0 0",
                                              "15 DamageMonitor 0 1",
                                              "79 DnStat 0 0",
                                              "16 StClock 800 10",
                                              "91 MissionStatus 0 4",
                                              "108 NotifyText 0 0",
                                              "114 SkillMonitor 0 1",
                                              "122 StartMenuBar 70020 8",
                                              "123 Target 0 0",
                                              "1 - 80 5"};
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::string> children;
    };
    const uint32_t chapterFive = GmViewChapterFiveMission();
    ASSERT_LT(chapterFive, MISSIONS);
    std::vector<std::string> fifth = desktop;
    fifth[9] = "113 SkillBar c000 0";
    fifth.erase(fifth.begin() + 15);  // no weapon bar
    // An outpost shows its title label (child 0) over the world.
    const auto titled = [](std::vector<std::string> children) {
        children.emplace_back("0 - 80 0");
        return children;
    };
    const std::vector<Case> cases = {
        {"desktop outpost", [] {}, titled(desktop)},
        {"fifth chapter game map",
         [&] {
             player.mission.map = MISSION_MAP_GAME;
             MissionCliGetContext()->m_missionId = chapterFive;
         },
         fifth},
        {"observing", [&] { player.SetObserving(true); },
         titled({"96 ObserveAuto 0 0", "98 ObservedPartiesHud 0 -4", "106 Blurb 0 0", "13 Chat 0 0",
                 "15 DamageMonitor 0 1", "79 DnStat 0 0", "16 StClock 800 10",
                 "91 MissionStatus 0 4", "108 NotifyText 0 0", "114 SkillMonitor 0 1",
                 "122 StartMenuBar 70020 8", "123 Target 0 0", "1 - 80 5"})},
        {"mobile", [] { s_gmViewMobile = true; },
         titled({"104 NpcDialogue1 0 0",
                 "105 NpcDialogue2 0 0",
                 "11 Bundle 0 2",
                 "84 JoystickRegion 0 -1",
                 "12 CameraSwipeZone 0 -1",
                 "93 MobileActionCluster 0 0",
                 "94 MobileWeaponCluster 0 0",
                 "14 - 0 -1",
                 "77 - 1000 -3",
                 "107 Hint 0 0",
                 "85 - 1000 0",
                 "90 - 0 0",
                 "103 - 0 0",
                 "116 SkillWarmup 0 1",
                 "115 - 3000 0",
                 "120 - 1092000 1",
                 "121 - 8a2000 1",
                 "125 BtnTrade 40000 0",
                 "124 TaskTracker 0 -1",
                 "82 InputGuide 0 0",
                 "106 Blurb 0 0",
                 "13 - 0 0",
                 "15 DamageMonitor 0 1",
                 "79 DnStat 0 0",
                 "16 StClock 800 10",
                 "91 MissionStatus 0 4",
                 "108 NotifyText 0 0",
                 "114 - 0 1",
                 "95 - 0 8",
                 "123 - 1000 0",
                 "1 - 80 5"})},
    };
    for (const Case& c : cases) {
        Run([&] {
            player.SetObserving(false);
            player.mission.map = MISSION_MAP_OUTPOST;
            MissionCliGetContext()->m_missionId = m_missionBefore;
            s_gmViewMobile = false;
            c.arrange();
        });
        Enter();
        EXPECT_EQ(Survey(), c.children) << c.what;
        Run([&] {
            EXPECT_EQ(GmViewIsMobileLayout(), s_gmViewMobile) << c.what;
            FrameDestroy(view);
        });
    }
}

}  // namespace

namespace {

TEST_F(GmViewHud, AChildShowsOnlyWhenEveryReasonIsCleared) {
    Enter();
    Run([&] {
        for (uint32_t code : {GM_VIEW_CODE_CHAT, GM_VIEW_CODE_TRADE_BUTTON})
            GmViewSetShown(view, code, true, 3);  // placed shown
        // The trade button waits for reason 0.
        EXPECT_FALSE(FrameIsShown(FrameGetChild(view, GM_VIEW_CODE_TRADE_BUTTON)));
        GmViewSetShown(view, GM_VIEW_CODE_TRADE_BUTTON, true, 0);
        EXPECT_TRUE(FrameIsShown(FrameGetChild(view, GM_VIEW_CODE_TRADE_BUTTON)));

        const FrameId chat = FrameGetChild(view, GM_VIEW_CODE_CHAT);
        ASSERT_TRUE(FrameIsShown(chat));
        GmViewSetShown(view, GM_VIEW_CODE_CHAT, false, 0);
        GmViewSetShown(view, GM_VIEW_CODE_CHAT, false, 2);
        GmViewSetShown(view, GM_VIEW_CODE_CHAT, true, 0);
        EXPECT_FALSE(FrameIsShown(chat));
        GmViewSetShown(view, GM_VIEW_CODE_CHAT, true, 2);
        EXPECT_TRUE(FrameIsShown(chat));
    });
}

// The effects and upkeep strips are effects monitors of the controlled
// character: its effects and maintained effects come up as icons. Their
// empty area takes no mouse, so clicks beside the icons reach what lies
// below.
TEST_F(GmViewHud, TheEffectsStripsAreMonitorsThatLeaveTheMouseToTheirIcons) {
    constexpr uint32_t agent = 40, buff = 700;
    uint32_t skill = 1;
    while (skill < SKILLS && !(ConstSkillGetData(skill) && ConstSkillGetData(skill)->id == skill &&
                               ConstSkillGetData(skill)->type == 3))
        ++skill;
    ASSERT_LT(skill, SKILLS);
    Run([&] { player.SetLocal(3, agent); });
    Enter();
    Run([&] {
        const CharEffectTarget effect{skill, 5, buff, 0, 10.0f, TimeGetMs()};
        const CharUiEffectTarget onAgent{agent, &effect};
        FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_EFFECT_TARGET_ADDED,
                          reinterpret_cast<uintptr_t>(&onAgent), 0);
        const CharEffectSource maintained{skill, 5, buff + 1, 41};
        const CharUiEffectSource byAgent{agent, &maintained};
        FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_EFFECT_SOURCE_ADDED,
                          reinterpret_cast<uintptr_t>(&byAgent), 0);
        EXPECT_NE(
            FrameGetChild(FrameGetChild(view, GM_VIEW_CODE_EFFECTS), GM_EFFECT_SKILL_FIRST + skill),
            0u);
        EXPECT_NE(FrameGetChild(FrameGetChild(view, GM_VIEW_CODE_SKILL_UPKEEP),
                                GM_EFFECT_UPKEEP_FIRST + buff + 1),
                  0u);
        for (const uint32_t code : {GM_VIEW_CODE_EFFECTS, GM_VIEW_CODE_SKILL_UPKEEP}) {
            const FrameId strip = FrameGetChild(view, code);
            ASSERT_NE(strip, 0u) << code;
            EXPECT_TRUE(FrameHasClass(strip, GmEffectProc)) << code;
            EXPECT_EQ(FrameGetMouseFlags(strip), 0u) << code;
            EXPECT_EQ(FrameTestStyles(strip, GM_EFFECT_STYLE_UPKEEP) != 0,
                      code == GM_VIEW_CODE_SKILL_UPKEEP);
        }
    });
}

TEST_F(GmViewHud, TheHiddenStartHidesTheHudForReasonOne) {
    Enter(GM_VIEW_CREATE_HUD_HIDDEN);
    Run([&] {
        EXPECT_EQ(GmViewGetFlags() & GM_VIEW_FLAG_HUD_HIDDEN, GM_VIEW_FLAG_HUD_HIDDEN);
        for (uint32_t code = 10; code < CONTROL_DIRECTLY_MAPPED_TERM; ++code)
            EXPECT_TRUE(GmViewIsCodeHidden(view, code)) << code;
        EXPECT_FALSE(FrameIsShown(FrameGetChild(view, GM_VIEW_CODE_BLURB)));
        GmViewSetShownAll(view, 1, true);
        EXPECT_TRUE(FrameIsShown(FrameGetChild(view, GM_VIEW_CODE_BLURB)));
        // A dialog opened while its code is hidden starts hidden.
        GmViewSetShownAll(view, 2, false);
        const FrameId quest = GmViewShowDialog(view, GM_DLG_QUEST, true, 0);
        ASSERT_NE(quest, 0u);
        EXPECT_FALSE(FrameIsShown(quest));
    });
}

TEST_F(GmViewHud, ObserverPartyFramesFollowThePartyWindow) {
    Run([&] { player.SetObserving(true); });
    Enter();
    Run([&] {
        const FrameId party = FrameCreate(view, 0, GM_VIEW_CODE_PARTY, GmLeastProc, 0, nullptr);
        const FrameId a =
            FrameCreate(view, 0, CONTROL_DIRECTLY_MAPPED_TERM, GmLeastProc, 0, nullptr);
        const FrameId b =
            FrameCreate(view, 0, CONTROL_DIRECTLY_MAPPED_TERM, GmLeastProc, 0, nullptr);
        GmViewSetShownAll(view, 2, false);
        EXPECT_FALSE(FrameIsShown(party));
        EXPECT_FALSE(FrameIsShown(a));
        EXPECT_FALSE(FrameIsShown(b));
        // Hidden for another reason too: the frames stay hidden with it.
        GmViewSetShown(view, GM_VIEW_CODE_PARTY, false, 0);
        GmViewSetShownAll(view, 2, true);
        EXPECT_FALSE(FrameIsShown(a));
        GmViewSetShown(view, GM_VIEW_CODE_PARTY, true, 0);
        GmViewSetShownAll(view, 1, true);
        EXPECT_TRUE(FrameIsShown(party));
        EXPECT_TRUE(FrameIsShown(a));
        EXPECT_TRUE(FrameIsShown(b));
    });
}

// Every customisable child takes its window record's place, and shows by
// its table flag or the record's shown bit.
TEST_F(GmViewHud, ChildrenArePlacedFromTheirWindowRecords) {
    GmMovableWindows table{};
    Run([&] {
        GmViewGetCustomizeInfo(0, &table);
        for (uint32_t i = 0; i < table.count; ++i) {
            const uint32_t anchors = i % 2 ? 0x4 | 0x20 : 0x2 | 0x10;
            PrefWindow window{anchors | (i % 3 ? PREF_WINDOW_SHOWN : 0u),
                              {float(i), float(2 * i), float(100 + i), float(50 + i)}};
            PrefSetWindow(table.prefIds[i], window);
        }
    });
    Enter();
    Run([&] {
        for (uint32_t i = 0; i < table.count; ++i) {
            const uint32_t code = table.childCodes[i];
            const FrameId child = FrameGetChild(view, code);
            if (!child)
                continue;
            PrefWindow window{};
            PrefGetWindow(table.prefIds[i], &window);
            PrefFramePosition stored{};
            PrefPositionFromWindow(window, &stored);
            FramePosition position{};
            FrameGetPosition(child, &position);
            EXPECT_EQ(position.flags, stored.flags) << code;
            EXPECT_EQ(position.x0, stored.p[0]) << code;
            EXPECT_EQ(position.y1, stored.p[3]) << code;
            const bool shown = (table.flags[i] & 0x5) || i % 3;
            EXPECT_EQ(GmViewIsCodeHidden(view, code), !shown || code == GM_VIEW_CODE_TRADE_BUTTON)
                << code;
        }
    });
}

TEST_F(GmViewHud, TheDeviceModeChoosesTheLayoutForm) {
    Run([] {
        const char text[] =
            "[GmView-FullScreen]\nDefSize=800,600\n[GmView-Windowed]\nDefSize=640,480\n";
        FrameLoadFormsFromData(text, sizeof(text) - 1);
    });
    Enter();
    uint32_t size[2] = {};
    float viewSize[2] = {};
    Run([&] {
        FrameGetFormDefSize(view, size);
        GmViewGetSize(viewSize);
    });
    EXPECT_EQ(size[0], 640u);
    EXPECT_EQ(viewSize[0], 1024.0f);
    Run([&] {
        GrDeviceSetMode(FrameGetDevice(), GR_MODE_FULLSCREEN);
        FrameInvalidateLayout(view);
    });
    Tick(16);
    Run([&] {
        FrameGetFormDefSize(view, size);
        GrDeviceSetMode(FrameGetDevice(), GR_MODE_WINDOWED);
    });
    EXPECT_EQ(size[0], 800u);
}

}  // namespace

namespace {

// The error line's timer after a rebuild took the line away does nothing;
// with the line it fades it in, and the game list's timer fades the list
// out and hides the HUD for reason 2.
TEST_F(GmViewHud, TimersFindTheirChildOrDoNothing) {
    Enter();
    Run([&] {
        FrameSetTimer(view, GM_VIEW_TIMER_ERROR_LINE, 0.1f);
        const uint32_t rebuild[1] = {2};
        FrameSendMsg(view, UI_MSG_GAME_VIEW_REBUILD, reinterpret_cast<uintptr_t>(rebuild), 0);
        EXPECT_EQ(FrameGetChild(view, GM_VIEW_CODE_ERROR_LINE), 0u);
    });
    Tick(200);
    FrameId line = 0;
    Run([&] {
        line = FrameCreate(view, 0, GM_VIEW_CODE_ERROR_LINE, GmLeastProc, 0, u"TxtError");
        FrameSetOpacity(line, 0.0f);
        FrameSetTimer(view, GM_VIEW_TIMER_ERROR_LINE, 0.1f);
        const FrameId games =
            FrameCreate(view, 0, GM_VIEW_CODE_OBSERVER_GAMES, GmLeastProc, 0, nullptr);
        (void)games;
        FrameSetTimer(view, GM_VIEW_TIMER_OBSERVER_GAMES, 0.1f);
    });
    for (int i = 0; i < 12; ++i)
        Tick(200);
    Run([&] {
        EXPECT_FLOAT_EQ(FrameGetOpacity(line), 1.0f);
        EXPECT_EQ(FrameGetUserData(FrameGetChild(view, GM_VIEW_CODE_OBSERVER_GAMES)), 2u);
        EXPECT_EQ(GmViewGetFlags() & GM_VIEW_FLAG_GAMES_FADED, GM_VIEW_FLAG_GAMES_FADED);
        EXPECT_FALSE(FrameIsShown(FrameGetChild(view, GM_VIEW_CODE_BLURB)));
    });
}

struct GmViewLeaveLog {
    std::vector<std::vector<uint32_t>> leaves;
    static void Receive(void* user, uint32_t msgId, uintptr_t p1, uintptr_t) {
        if (msgId != UI_MSG_GAME_LEAVE)
            return;
        const auto* words = reinterpret_cast<const uint32_t*>(p1);
        static_cast<GmViewLeaveLog*>(user)->leaves.push_back(
            words ? std::vector<uint32_t>{words[0], words[1]} : std::vector<uint32_t>{});
    }
};

// The rebuild builds the same HUD anew in place (other children go); any
// other kind changes nothing; leaving broadcasts the leave message once and
// forgets the size.
TEST_F(GmViewHud, RebuildInPlaceAndLeave) {
    Enter();
    const std::vector<std::string> built = Survey();
    Run([&] {
        FrameCreate(view, 0, GM_VIEW_CODE_ITEM_CONFIRM, GmLeastProc, 0, u"Extra");
        const uint32_t other[1] = {1};
        FrameSendMsg(view, UI_MSG_GAME_VIEW_REBUILD, reinterpret_cast<uintptr_t>(other), 0);
        EXPECT_NE(FrameGetChild(view, GM_VIEW_CODE_ITEM_CONFIRM), 0u);
        const uint32_t rebuild[1] = {2};
        FrameSendMsg(view, UI_MSG_GAME_VIEW_REBUILD, reinterpret_cast<uintptr_t>(rebuild), 0);
    });
    Tick(16);
    EXPECT_EQ(Survey(), built);
    GmViewLeaveLog log;
    float size[2] = {1, 1};
    Run([&] {
        FrameBroadcastRegister(GmViewLeaveLog::Receive, &log);
        FrameDestroy(view);
        FrameBroadcastUnregister(GmViewLeaveLog::Receive, &log);
        GmViewGetSize(size);
    });
    ASSERT_EQ(log.leaves.size(), 1u);
    EXPECT_EQ(log.leaves[0], (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(size[0], 0.0f);
    EXPECT_EQ(size[1], 0.0f);
}

TEST_F(GmViewHud, TheViewDrivesTheMovementController) {
    s_gmViewMobile = true;
    Enter();
    Run([&] {
        EXPECT_EQ(GmWalkGetDebugState().playerId, MissionCliGetPlayerId());
        FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_PLAYER_CONTROLLED, 12, 0);
        EXPECT_EQ(GmWalkGetDebugState().playerId, 12u);
        const PrefMsgValue doubleTap{GM_WALK_PREF_DOUBLE_TAP, 1};
        FrameBroadcastMsg(PREF_MSG_FLAG, reinterpret_cast<uintptr_t>(&doubleTap), 0);
        EXPECT_EQ(GmWalkGetDebugState().flags & 1, 1u);
        const FrameId joystick = FrameGetChild(view, GM_VIEW_CODE_JOYSTICK);
        ASSERT_NE(joystick, 0u);
        const GmCtlJoystickOutput output{0.0f, 1.0f, 0.25f, 0.5f};
        FrameNotifyParent(joystick, GM_CTL_JOYSTICK_NOTIFY_OUTPUT,
                          reinterpret_cast<uintptr_t>(&output), 0);
        EXPECT_EQ(GmWalkGetDebugState().stick.x, 0.25f) << "the shaped output walks";
        EXPECT_EQ(GmWalkGetDebugState().stick.y, 0.5f);
        FrameNotifyParent(joystick, GM_CTL_JOYSTICK_NOTIFY_STICK, 0, 0);
        EXPECT_EQ(GmWalkGetDebugState().stick.y, 0.0f) << "released";
        bool handled = false;
        GmWalkKeyDown(GM_WALK_KEY_AUTO_RUN, &handled);
        FrameBroadcastMsg(FRAME_MSG_GAME + CINE_UI_STARTED, 1, 0);
        EXPECT_FALSE(GmWalkGetDebugState().autoRun) << "a cinematic ends auto-run";
        FrameDestroy(view);
        EXPECT_EQ(GmWalkGetDebugState().playerId, 0u);
        EXPECT_EQ(GmWalkGetDebugState().flags, 0u);
    });
}

TEST(GmViewContract, CodesAndShowTypesOutOfRangeAssert) {
    EXPECT_DEATH(GmViewSetShown(0, CONTROL_DIRECTLY_MAPPED_TERM, true, 0),
                 Literal("controlCode < CONTROL_DIRECTLY_MAPPED_TERM"));
    EXPECT_DEATH(GmViewSetShown(0, GM_VIEW_CODE_CHAT, true, SHOW_TYPES),
                 Literal("showType < SHOW_TYPES"));
    EXPECT_DEATH(GmViewSetShownAll(0, 3, true), Literal("No valid case for switch variable"));
}

}  // namespace

// Enter (key command 136) opens the HUD's chat window for typing with the
// message line focused; a typed line goes to the game peer as message 100
// and the window closes again; closing all dialogs closes it too.
TEST_F(GmViewHud, EnterOpensTheChatAndATypedLineReachesThePeer) {
    Enter();
    CGameConn conn;
    std::vector<uint32_t> saved(FRAME_KEYS);
    Run([&] {
        PrefSetFlag(PREF_FLAG_CHAT_FIRST_USE_HINT, 0);
        GameMsgRegisterOnce();
        conn.Open(GameMsgPeerTables());
        CommCliInstall();
        CommCliReset();
        FrameGetKeyRemap(FRAME_KEYS, saved.data());
        std::vector<uint32_t> table = saved;
        table[OS_KEY_ENTER] = 136;
        FrameSetKeyRemap(FRAME_KEYS, table.data());
        FrameSendMsg(FrameGetChild(view, GM_VIEW_CODE_CHAT), GM_CHAT_MSG_CLOSE, 0, 0);
    });
    FrameId chat = 0, line = 0;
    Run([&] {
        chat = FrameGetChild(view, GM_VIEW_CODE_CHAT);
        line = FrameGetChild(chat, GM_CHAT_CHILD_MESSAGE);
    });
    ASSERT_NE(line, 0u);
    Key(OS_KEY_ENTER);
    Settle();
    FrameId focus = 0;
    uint32_t closed = 1;
    Run([&] {
        focus = FrameGetKeyFocus();
        closed = FrameSendMsg(chat, GM_CHAT_MSG_IS_CLOSED, 0, 0);
    });
    EXPECT_EQ(focus, line);
    EXPECT_EQ(closed, 0u);
    for (const char16_t ch : std::u16string(u"hi")) {
        KeyDown(OS_KEY_A + uint32_t(ch - u'a'));
        Char(ch);
        KeyUp(OS_KEY_A + uint32_t(ch - u'a'));
    }
    Key(OS_KEY_ENTER);
    Settle();
    std::vector<std::string> sent;
    Run([&] {
        for (const NetPeerMsg& msg : conn.Sent())
            sent.push_back(NetPeerDescribe(msg));
        closed = FrameSendMsg(chat, GM_CHAT_MSG_IS_CLOSED, 0, 0);
    });
    EXPECT_EQ(sent, std::vector<std::string>{"msg 100 { 0 0 }"});
    EXPECT_EQ(closed, 1u) << "a window opened for typing closes after the line";
    Run([&] {
        FrameSendMsg(chat, GM_CHAT_MSG_OPEN, 0, 0);
        GmViewCloseDialogs(view, false);
        closed = FrameSendMsg(chat, GM_CHAT_MSG_IS_CLOSED, 0, 0);
        FrameSetKeyRemap(FRAME_KEYS, saved.data());
        CommCliReset();
        CommCliUninstall();
        conn.Close();
    });
    EXPECT_EQ(closed, 1u) << "closing all dialogs closes the chat";
}

namespace {

// The view's form places every named child; the children the mobile layout
// leaves unnamed are not placed by it, and those it places itself follow
// the mobile layout.
TEST_F(GmViewHud, TheFormPlacesTheNamedChildren) {
    static const std::set<uint32_t> s_mobilePlaced = {84,  12,  103, 85,  121, 120, 123,
                                                      114, 115, 93,  99,  13,  94,  14,
                                                      124, 90,  95,  104, 105, 100, 77};
    Run([] {
        const std::string text = GmViewFormsText(1024, 768);
        FrameLoadFormsFromData(text.data(), text.size());
    });
    for (const bool mobile : {false, true}) {
        Run([&] { s_gmViewMobile = mobile; });
        Enter();
        Run([&] {
            const std::vector<std::u16string>& names = GmViewFormNames();
            for (uint32_t i = 0; i < names.size(); ++i) {
                uint32_t form[4];
                GmViewFormRect(i, form);
                const float expected[4] = {float(form[0]), float(768 - form[1] - form[3]),
                                           float(form[0] + form[2]), float(768 - form[1])};
                float rect[4], client[4], clip[4];
                if (const FrameId child = FrameGetChildByName(view, names[i].c_str())) {
                    if (mobile && s_mobilePlaced.count(FrameGetChildCode(child)))
                        continue;
                    FrameGetRects(child, rect, client, clip);
                    EXPECT_EQ(std::vector<float>(rect, rect + 4),
                              std::vector<float>(expected, expected + 4))
                        << i << " mobile " << mobile;
                }
            }
            if (mobile) {
                // StatEnergy (entry 15 of the list) is unnamed here.
                uint32_t form[4];
                GmViewFormRect(15, form);
                float rect[4], client[4], clip[4];
                FrameGetRects(FrameGetChild(view, GM_VIEW_CODE_STAT_ENERGY), rect, client, clip);
                EXPECT_NE(rect[0], float(form[0]));
                // The compass, unnamed here too, sits at the top of the left
                // column, a third of the screen high: the edge is
                // 1024 x 0.0146484375 = 15 units.
                FrameGetRects(FrameGetChild(view, GM_VIEW_CODE_COMPASS), rect, client, clip);
                EXPECT_FLOAT_EQ(rect[0], 15.0f);
                EXPECT_FLOAT_EQ(rect[3], 768.0f - 15.0f - 18.0f);
                EXPECT_NEAR(rect[3] - rect[1], 0.325f * 768.0f, 0.01f);
            }
            FrameDestroy(view);
        });
    }
}

// Without the view's form the skill bar stands as one row of eight slots in
// the middle of the bottom edge, its art for that edge.
TEST_F(GmViewHud, WithoutAFormTheSkillBarStandsInTheMiddleOfTheBottomEdge) {
    Enter();
    Run([&] {
        const FrameId bar = FrameGetChild(view, GM_VIEW_CODE_SKILL_BAR);
        ASSERT_TRUE(bar);
        float rect[4], client[4], clip[4];
        FrameGetRects(bar, rect, client, clip);
        const float in = SKILL_BAR_DEFAULT_INSET;
        EXPECT_EQ(std::vector<float>(rect, rect + 4),
                  (std::vector<float>{512 - 4 * 48, in, 512 + 4 * 48, in + 48}));
        uint32_t agent = 0, edge = 0, type = 0;
        GmSkBarGetState(bar, &agent, &edge, &type);
        EXPECT_EQ(edge, SKILL_BAR_EDGE_BOTTOM);
        FrameDestroy(view);
    });
}

// Without the form the skill warm-up stands above the skill bar's default
// place, in the middle, and shows the player's long activation as a bar
// filling across it.
TEST_F(GmViewHud, WithoutAFormTheSkillWarmupStandsAboveTheSkillBar) {
    constexpr uint32_t agent = 12;
    Run([&] { player.SetLocal(4, agent); });
    Enter();
    Run([&] {
        uint32_t seconds = 0;
        const float three = 3.0f;
        std::memcpy(&seconds, &three, sizeof(seconds));
        FrameBroadcastWords(GM_SK_WARMUP_MSG_BEGUN - FRAME_MSG_GAME, {agent, 1, seconds, seconds});
    });
    Tick(16);
    Run([&] {
        const FrameId warmup = FrameGetChild(view, GM_VIEW_CODE_SKILL_WARMUP);
        ASSERT_TRUE(warmup);
        float rect[4], client[4], clip[4];
        FrameGetRects(warmup, rect, client, clip);
        const float bottom = SKILL_BAR_DEFAULT_INSET + 48 + 8;
        const float half = GM_SK_WARMUP_DEFAULT_WIDTH / 2;
        EXPECT_EQ(std::vector<float>(rect, rect + 4),
                  (std::vector<float>{512 - half, bottom, 512 + half,
                                      bottom + GM_SK_WARMUP_DEFAULT_HEIGHT}));
        const FrameId icon = FrameGetFirstChild(warmup);
        ASSERT_TRUE(icon);
        const FrameId bar = FrameGetChild(icon, GM_CTL_SK_PROGRESS_CHILD_BAR);
        ASSERT_TRUE(bar);
        EXPECT_EQ(CtlProgressGetMax(bar), 3000u);
        float barRect[4];
        FrameGetRects(bar, barRect, client, clip);
        EXPECT_FLOAT_EQ(barRect[0], rect[0]);
        EXPECT_FLOAT_EQ(barRect[2], rect[2]);
        FrameDestroy(view);
    });
}

// The skill bar in the world: the character client installed behind a game
// connection whose server side is the scripted peer.
class GmViewSkillBar : public GmViewHud {
protected:
    static constexpr uint32_t AGENT = 7;
    void SetUp() override {
        GmViewHud::SetUp();
        Run([this] {
            GameMsgRegisterOnce();
            CharCliInstall();
            m_conn.Open(GameMsgPeerTables());
            player.SetLocal(3, AGENT);
            player.mission.map = MISSION_MAP_GAME;
            // An OS key bound to the command of hot key 0.
            m_savedKeys.resize(FRAME_KEYS);
            FrameGetKeyRemap(FRAME_KEYS, m_savedKeys.data());
            std::vector<uint32_t> table = m_savedKeys;
            table[kGmViewOsKey] = SKILL_SLOT_ACTION_FIRST;
            FrameSetKeyRemap(FRAME_KEYS, table.data());
        });
    }
    void TearDown() override {
        Run([this] {
            FrameSetKeyRemap(FRAME_KEYS, m_savedKeys.data());
            CharClient::CharCliGetContext()->hotKeys.Reset();
            m_conn.Close();
            CharCliUninstall();
        });
        GmViewHud::TearDown();
    }
    void Deliver(uint32_t id, const NetPeerValues& values) {
        Run([&] { EXPECT_EQ(m_conn.Deliver(id, values), 1u) << id; });
    }
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        Run([&] {
            for (const NetPeerMsg& msg : m_conn.Sent())
                out.push_back(NetPeerDescribe(msg));
        });
        return out;
    }
    FrameId Slot(uint32_t hotKey) {
        return FrameGetChild(FrameGetChild(view, GM_VIEW_CODE_SKILL_BAR), hotKey);
    }
    void MoveOntoSlot(uint32_t hotKey) {
        float rect[4] = {}, client[4], clip[4];
        uint32_t width = 0, height = 0;
        float extent[2] = {1, 1};
        Run([&] {
            // Without the archive's forms the own health and energy bars
            // (layer 1) lie over the skill bar: they take no clicks here.
            for (uint32_t code : {GM_VIEW_CODE_STAT_ENERGY, GM_VIEW_CODE_STAT_HEALTH})
                if (const FrameId bar = FrameGetChild(view, code))
                    FrameSetMouseFlags(bar, 0, ~0u);
            FrameLayoutPass();
            FrameGetRects(Slot(hotKey), rect, client, clip);
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
        });
        const float x = (rect[0] + rect[2]) / 2, y = (rect[1] + rect[3]) / 2;
        Move(int32_t(x * float(width) / extent[0]),
             int32_t(float(height) - y * float(height) / extent[1]));
    }

    CGameConn m_conn;
    std::vector<uint32_t> m_savedKeys;
};

TEST_F(GmViewSkillBar, TheBarShowsTheServersSkillsAndUsesThem) {
    // Two skills of the table with a recharge time.
    std::vector<uint32_t> skills;
    for (uint32_t id = 1; id < SKILLS && skills.size() < 2; ++id)
        if (ConstSkillGetData(id)->recharge == 20 && !ConstSkillGetData(id)->adrenaline)
            skills.push_back(id);
    ASSERT_EQ(skills.size(), 2u);
    const uint32_t a = skills[0], b = skills[1];
    Enter();
    // Where the view's form would put the bar.
    Run([&] {
        const float offset[2] = {300, 20}, size[2] = {8 * 48, 48};
        FrameSetRect(FrameGetChild(view, GM_VIEW_CODE_SKILL_BAR), offset, size);
    });
    Deliver(218, {AGENT, NetPeerWordArray({a, 0, b}), NetPeerWordArray({0, 0, 0}), 1u});
    Run([&] {
        const uint32_t want[CHAR_SKILL_HOTKEYS] = {a, 0, b, 0, 0, 0, 0, 0};
        for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k) {
            uint32_t skill = 1, copy = 1;
            GmSkSlotGetSkill(Slot(k), &skill, &copy);
            EXPECT_EQ(skill, want[k]) << k;
            EXPECT_EQ(copy, 0u) << k;
        }
        const FrameId image = FrameGetChild(Slot(0), SKILL_SLOT_CHILD_IMAGE);
        EXPECT_TRUE(FrameGetChild(image, GM_CTL_SK_CHILD_HOTKEY)) << "the hot key's glyph";
        EXPECT_TRUE(FrameGetChild(image, GM_CTL_SK_CHILD_USABLE)) << "usable on a game map";
        EXPECT_FALSE(FrameGetChild(image, GM_CTL_SK_CHILD_RECHARGE));
    });
    // A bar naming a skill beyond the table is refused by the character
    // client with one line: the slots keep what they show.
    {
        CLogCapture log;
        Deliver(218, {AGENT, NetPeerWordArray({SKILLS}), NetPeerWordArray({0}), 1u});
        EXPECT_EQ(log.Drain().size(), 1u);
    }
    Run([&] {
        uint32_t skill = 0, copy = 0;
        GmSkSlotGetSkill(Slot(2), &skill, &copy);
        EXPECT_EQ(skill, b);
    });
    // The server starts a recharge: the sweep shows.
    Deliver(229, {AGENT, b, 0u, 12u});
    Run([&] {
        const FrameId image = FrameGetChild(Slot(2), SKILL_SLOT_CHILD_IMAGE);
        EXPECT_TRUE(FrameGetChild(image, GM_CTL_SK_CHILD_RECHARGE));
    });
    Sent();
    // Key command 164 and a click on the usable slot use the skill.
    Key(kGmViewOsKey);
    Settle();
    MoveOntoSlot(2);
    Down();
    Up();
    Settle();
    // Both go to the hot-key use of the skill texts, which needs the
    // server's character before it sends anything (its messages 39 and 70
    // are tested there): this world has none.
    EXPECT_EQ(Sent(), std::vector<std::string>{});
}

// In the world the HUD shows the connection indicator rating the game
// server's ping and the clock by its preference; in an outpost without a
// district instance there is no district chooser, and the trade button
// starts hidden.
TEST_F(GmViewHud, TheHudShowsThePingAndTheClock) {
    static const StStatusHost host = {
        [](uint32_t* last, uint32_t* average) { *last = *average = 300; },
        [](uint32_t* bytes) { *bytes = 0; },
        [] { return false; },
        [](bool, bool) {},
        [] {},
        [](IoAddress*) { return false; },
        [] { return uint64_t(0); },
        [] { return CONST_CLOCK_24_HOUR; },
        [](uint32_t, uint32_t) { return 60u; },
    };
    Run([] {
        StStatusSetHost(&host);
        PrefSetValue(STCLOCK_PREF_VALUE_MODE, STCLOCK_MODE_LOCAL);
    });
    Enter();
    Tick(1001);
    Run([&] {
        const FrameId indicator = FrameGetChild(view, GM_VIEW_CODE_DNSTAT);
        ASSERT_TRUE(indicator);
        uint32_t state[2] = {};
        FrameSendMsg(indicator, DNSTAT_MSG_GET_STATE, 0, reinterpret_cast<uintptr_t>(state));
        EXPECT_EQ(state[0], DNSTAT_ICON_MEDIUM);
        const FrameId clock = FrameGetChild(view, GM_VIEW_CODE_CLOCK);
        ASSERT_TRUE(clock);
        EXPECT_TRUE(FrameIsShown(FrameGetChild(clock, 0)));
        EXPECT_FALSE(FrameGetChild(view, GM_VIEW_CODE_DISTRICT));
        StStatusSetHost(nullptr);
    });
    EXPECT_FALSE(Shown(GM_VIEW_CODE_TRADE_BUTTON));
}

}  // namespace

// The floating dialogs in the game view as the world entry builds it: every
// row of the table opened, closed and toggled by what the player does (its
// key command, its start-menu item; the dialogs that only the game's
// messages open, by the view's toggle that those messages call), closed
// with the others by the close-all command (133), and the dialogs open on
// leaving open again at the next entry.
namespace {

std::set<uint32_t> s_gmViewEnabledItems;
bool GmViewStartItemEnabled(uint32_t item) {
    return s_gmViewEnabledItems.count(item) != 0;
}

// How the player reaches each dialog: its key command (0: none that opens
// it by itself) and start-menu item (GM_DLG_START_ITEM_NONE: none).
struct GmViewDialogWay {
    uint32_t dialog;
    uint32_t key;
    uint32_t item;
};
constexpr uint32_t kNS = GM_DLG_START_ITEM_NONE;
// The template code dialogs (47, 48) show the keys of the load dialogs
// (209, 210), which open those; the code dialogs come from the messages.
constexpr GmViewDialogWay kGmViewDialogWays[GM_DLG_COUNT] = {
    {0, 220, kNS},  {1, 221, kNS},  {2, 222, kNS},  {3, 294, kNS},  {4, 295, kNS},  {5, 296, kNS},
    {6, 297, kNS},  {7, 0, kNS},    {8, 138, 1},    {9, 0, kNS},    {10, 143, 2},   {11, 0, kNS},
    {12, 0, kNS},   {13, 185, 4},   {14, 186, 5},   {15, 0, kNS},   {16, 228, 6},   {17, 139, 7},
    {18, 0, kNS},   {19, 184, 0},   {20, 0, kNS},   {21, 0, kNS},   {22, 0, kNS},   {23, 182, 9},
    {24, 0, kNS},   {25, 0, kNS},   {26, 194, 10},  {27, 0, kNS},   {28, 0, kNS},   {29, 253, kNS},
    {30, 191, 14},  {31, 223, kNS}, {32, 224, kNS}, {33, 225, kNS}, {34, 226, kNS}, {35, 254, kNS},
    {36, 255, kNS}, {37, 256, kNS}, {38, 257, kNS}, {39, 218, kNS}, {40, 142, 15},  {41, 0, kNS},
    {42, 189, 16},  {43, 0, kNS},   {44, 0, kNS},   {45, 0, kNS},   {46, 0, kNS},   {47, 0, kNS},
    {48, 0, kNS},   {49, 209, kNS}, {50, 210, kNS}, {51, 211, kNS}, {52, 212, kNS}, {53, 213, kNS},
    {54, 0, kNS},   {55, 0, kNS},   {56, 0, kNS},   {57, 0, kNS}};

GM_LEAST_PROC(GmViewTestFriendsProc)

constexpr uint32_t kGmViewCloseAll = 133;
constexpr uint32_t kGmViewFirstOsKey = 10;
// The agents of the player, its pet, the seven commanded heroes and their
// pets.
constexpr uint32_t kGmViewPlayerAgent = 50;
constexpr uint32_t kGmViewHeroAgent = 60;  // hero of slot s: 60 + s; its pet 80 + s

class GmViewDialogsInView : public GmViewHud {
protected:
    void SetUp() override {
        GmViewHud::SetUp();
        s_gmViewEnabledItems.clear();
        for (uint32_t item = 0; item < START_MENU_ITEMS; ++item)
            s_gmViewEnabledItems.insert(item);
        Run([this] {
            GmViewSetStartMenuQuery(GmViewStartItemEnabled);
            // The player has a party and a score entry, so that party search
            // and the score chart are usable.
            static GmStartMenuWorld s_world = GmStartMenuGetDefaultWorld();
            s_world.partyId = []() -> uint32_t { return 1; };
            s_world.hasScores = [] { return true; };
            GmStartMenuSetWorld(&s_world);
            player.SetLocal(5, kGmViewPlayerAgent);
            player.mission.map = MISSION_MAP_OUTPOST;
            m_ownContext = !GmContextExists();
            if (m_ownContext)
                GmContextCreate();
            CharClient::CPetTable& pets = CharClient::CharCliGetContext()->pets;
            pets.Add(kGmViewPlayerAgent + 1, kGmViewPlayerAgent, CharMsgArg::Ptr(u"Rex", 8), 0, 0,
                     1);
            for (uint32_t slot = 0; slot < GM_HERO_COMMANDER_SLOTS; ++slot) {
                m_heroes.Put(1 + slot, kGmViewHeroAgent + slot);
                pets.Add(kGmViewHeroAgent + 20 + slot, kGmViewHeroAgent + slot,
                         CharMsgArg::Ptr(u"Rex", 8), 0, 0, 1);
            }
            // Every key command of the table, and close-all, on an OS key.
            m_savedKeys.resize(FRAME_KEYS);
            FrameGetKeyRemap(FRAME_KEYS, m_savedKeys.data());
            std::vector<uint32_t> table(FRAME_KEYS, CONST_KEY_NONE);
            uint32_t osKey = kGmViewFirstOsKey;
            for (const GmViewDialogWay& way : kGmViewDialogWays)
                if (way.key) {
                    m_osKeyOf[way.key] = osKey;
                    table[osKey++] = way.key;
                }
            m_osKeyOf[kGmViewCloseAll] = osKey;
            table[osKey] = kGmViewCloseAll;
            FrameSetKeyRemap(FRAME_KEYS, table.data());
            // No character logs in here: the friends window's re-login
            // panel would take the Enter key that this table binds.
            GmViewSetDialogProc(GM_DLG_FRIENDS, GmViewTestFriendsProc);
        });
    }
    void TearDown() override {
        Run([this] {
            if (view)
                FrameDestroy(view);
            view = 0;
            GmViewSetDialogProc(GM_DLG_FRIENDS, nullptr);
            FrameSetKeyRemap(FRAME_KEYS, m_savedKeys.data());
            CharClient::CharCliGetContext()->pets.Clear();
            if (m_ownContext)
                GmContextDestroy();
            else
                GmContextReset();
            GmViewSetStartMenuQuery(nullptr);
            GmStartMenuSetWorld(nullptr);
        });
        GmViewHud::TearDown();
    }
    void Command(uint32_t key) {
        Key(m_osKeyOf.at(key));
        Settle();
    }
    std::set<uint32_t> Open() {
        std::set<uint32_t> open;
        Run([&] {
            for (uint32_t d = 0; d < GM_DLG_COUNT; ++d)
                if (DialogGetFrame(view, d))
                    open.insert(d);
        });
        return open;
    }
    bool ShownBit(uint32_t dialog) {
        bool shown = false;
        Run([&] { shown = PrefGetWindowVisible(GmViewGetDialogRow(dialog).placement); });
        return shown;
    }

    std::map<uint32_t, uint32_t> m_osKeyOf;  // command -> OS key
    std::vector<uint32_t> m_savedKeys;
    bool m_ownContext = false;
    CGmHeroCommanderFake m_heroes;
};

TEST_F(GmViewDialogsInView, KeysAndStartItemsOpenCloseAndToggleEveryDialog) {
    const CPtBattleHall hall;  // where the battle guide opens
    Enter();
    ASSERT_NE(view, 0u);
    ASSERT_TRUE(Open().empty());
    for (const GmViewDialogWay& way : kGmViewDialogWays) {
        const uint32_t d = way.dialog;
        const GmFloatingDialog& row = GmViewGetDialogRow(d);
        ASSERT_EQ(d, uint32_t(&way - kGmViewDialogWays));
        // The key the table names for the dialog reaches it, or the dialog
        // has none of its own.
        if (way.key) {
            EXPECT_EQ(row.key, way.key) << d;
        }
        EXPECT_EQ(row.startItem, way.item) << d;
        std::vector<std::function<void()>> ways;
        if (way.key)
            ways.push_back([&] { Command(way.key); });
        if (way.item != kNS)
            ways.push_back([&] {
                Run([&] { GmViewStartMenuItem(view, way.item); });
                Settle();
            });
        // The storage window comes with its interaction's record.
        static const InvAccountCreate s_storage{0, 1};
        const uintptr_t param =
            d == GM_DLG_INV_ACCOUNT ? reinterpret_cast<uintptr_t>(&s_storage) : 0;
        if (ways.empty())
            ways.push_back([&] { Run([&] { GmViewToggleDialog(view, d, param); }); });
        for (size_t w = 0; w < ways.size(); ++w) {
            ways[w]();
            EXPECT_EQ(Open(), std::set<uint32_t>{d}) << "dialog " << d << " way " << w;
            if (row.flags & GM_DLG_FLAG_SHOWN_PREF) {
                EXPECT_TRUE(ShownBit(d)) << d;
            }
            ways[w]();
            EXPECT_TRUE(Open().empty()) << "dialog " << d << " way " << w << " again";
            if (row.flags & GM_DLG_FLAG_SHOWN_PREF) {
                EXPECT_FALSE(ShownBit(d)) << d;
            }
        }
        // Close-all closes it; the trade window stays for its trade, and a
        // modal dialog keeps the keys from the view until it is answered.
        ways[0]();
        Command(kGmViewCloseAll);
        const bool stays = d == GM_DLG_TRADE || (row.frameStyles & 0x10) != 0;
        EXPECT_EQ(Open(), stays ? std::set<uint32_t>{d} : std::set<uint32_t>{})
            << "dialog " << d << " close-all";
        if (!Open().empty())
            ways[0]();
        ASSERT_TRUE(Open().empty()) << d;
    }
}

// The friends list's own key command opens the real window (the table's
// test proc is taken away), which shows the list once a character is logged
// in; the key again closes it.
TEST_F(GmViewDialogsInView, TheFriendsKeyOpensTheFriendsListWindow) {
    Enter();
    Run([] { GmViewSetDialogProc(GM_DLG_FRIENDS, nullptr); });
    const auto panels = [&] {
        std::string out;
        Run([&] {
            const FrameId dialog = DialogGetFrame(view, GM_DLG_FRIENDS);
            if (!dialog)
                return;
            out = FrameGetChild(dialog, GM_FRIENDS_CHILD_CONTENT)  ? "list"
                  : FrameGetChild(dialog, GM_FRIENDS_CHILD_REAUTH) ? "login"
                                                                   : "none";
        });
        return out;
    };
    Command(GmViewGetDialogRow(GM_DLG_FRIENDS).key);
    EXPECT_EQ(Open(), std::set<uint32_t>{GM_DLG_FRIENDS});
    EXPECT_EQ(panels(), "login") << "no character is logged in here";
    const uint32_t loggedIn = 1;
    Run([&] { EventPost(EventContextGetActive(), nullptr, GC_NET_LOGGED_IN, &loggedIn, 4); });
    Settle();
    EXPECT_EQ(panels(), "list");
    Command(GmViewGetDialogRow(GM_DLG_FRIENDS).key);
    EXPECT_TRUE(Open().empty());
}

// What the party window would pass on, kept for the test that stands in
// for it: the party client's offer (0x12E) and the dialog's pick (0x179).
struct GmViewOfferSeen {
    uintptr_t offer = 0;
    std::vector<uint32_t> pick;
};
void GmViewOfferListen(void* user, uint32_t msgId, uintptr_t p1, uintptr_t) {
    auto* seen = static_cast<GmViewOfferSeen*>(user);
    if (msgId == FRAME_MSG_GAME + PARTY_UI_TABLES)
        seen->offer = p1;
    else if (msgId == FRAME_MSG_GAME + 0x179 && p1) {
        const auto* words = reinterpret_cast<const uint32_t*>(p1);
        seen->pick = {words[0], words[1]};
    }
}

// A mission offer from the server to the leader's pick on the game
// connection: the party client fed by its tables message, the game view's
// select mission dialog opened from the offer, the pick of a mission and a
// foe option, and the travel request it makes. The party window is not
// built yet; the test stands in for its two links: it re-broadcasts the
// offer as 0x17B and turns the pick into the party client's request.
TEST_F(GmViewDialogsInView, AMissionOfferFromTheServerLetsTheLeaderPick) {
    Enter();
    CGameConn conn;
    GmViewOfferSeen seen;
    Run([&] {
        GameMsgRegisterOnce();
        conn.Open(GameMsgPeerTables());
        PartyCliInstall();
        PartyCliReset();
        FrameBroadcastRegister(GmViewOfferListen, &seen);
    });
    const auto deliver = [&](uint32_t id, const NetPeerValues& values) {
        Run([&] { EXPECT_EQ(conn.Deliver(id, values), 1u) << "message " << id; });
        Settle();
    };
    // Missions 5 and 7 (16-bit ids), two foe options {value, name, description}.
    std::string ids;
    for (const uint16_t id : {uint16_t(5), uint16_t(7)})
        ids += {char(id & 0xff), char(id >> 8)};
    deliver(458, {1u});  // the player leads
    deliver(471, {ids, 2u, 11u, 900u, 901u, 22u, 902u, 903u});
    ASSERT_NE(seen.offer, 0u) << "the party client broadcasts the offer";
    Run([&] { FrameBroadcastMsg(FRAME_MSG_GAME + 0x17b, seen.offer, 0); });
    Settle();
    FrameId dialog = 0;
    Run([&] { dialog = DialogGetFrame(view, GM_DLG_SELECT_MISSION); });
    ASSERT_NE(dialog, 0u) << "the game view opens the dialog";

    Run([&] {
        conn.Sent();
        CtlFrameListSelectItem(CtlViewGetPage(FrameGetChild(dialog, GM_SELECT_MISSION_CHILD_LIST)),
                               7);
        const FrameId foe = FrameGetChild(FrameGetChild(dialog, GM_SELECT_MISSION_CHILD_FOE),
                                          GM_SELECT_MISSION_FOE_LIST);
        CtlDropListSelect(foe, 2);
        FrameNotifyParent(foe, CTL_DROPLIST_NOTIFY_SELECTION, 2, 0);
        CtlBtnPress(FrameGetChild(dialog, GM_SELECT_MISSION_CHILD_ACCEPT));
    });
    Settle();
    EXPECT_EQ(seen.pick, (std::vector<uint32_t>{7, 22})) << "the mission and the second option";
    EXPECT_EQ(Open(), std::set<uint32_t>{}) << "accepting closes the dialog";
    ASSERT_EQ(seen.pick.size(), 2u);
    std::vector<NetPeerMsg> sent;
    Run([&] {
        EXPECT_EQ(PartyCliTravel(seen.pick[0], seen.pick[1], 0), uint32_t(PARTY_RESULT_OK));
        sent = conn.Sent();
    });
    EXPECT_EQ(sent, (std::vector<NetPeerMsg>{{166, {7u, 22u, 0u}}}));

    Run([&] {
        FrameBroadcastUnregister(GmViewOfferListen, &seen);
        PartyCliReset();
        PartyCliUninstall();
        conn.Close();
    });
}

// Dialogs left open are back at the next entry: those that keep their open
// state and have an available start item or the reopen flag; an item no
// longer available keeps its dialog closed.
TEST_F(GmViewDialogsInView, OpenDialogsComeBackAtTheNextEntry) {
    Enter();
    std::set<uint32_t> reopened;
    for (const GmViewDialogWay& way : kGmViewDialogWays) {
        if (!way.key)
            continue;
        Command(way.key);
        const GmFloatingDialog& row = GmViewGetDialogRow(way.dialog);
        if ((row.flags & GM_DLG_FLAG_SHOWN_PREF) &&
            (row.startItem != kNS || (row.flags & GM_DLG_FLAG_REOPEN)) &&
            way.dialog != GM_DLG_SCORE_CHART)
            reopened.insert(way.dialog);
    }
    const std::set<uint32_t> left = Open();
    EXPECT_EQ(left.size(), 34u) << "every dialog with a key of its own is open";
    EXPECT_EQ(reopened, (std::set<uint32_t>{8, 10, 13, 14, 16, 17, 19, 23, 26, 29, 30, 40}));
    Run([&] {
        FrameDestroy(view);
        view = 0;
    });
    s_gmViewEnabledItems.erase(16);  // the score chart's item
    Enter();
    EXPECT_EQ(Open(), reopened);
    // And once more: what came back stays for the entry after.
    Run([&] {
        FrameDestroy(view);
        view = 0;
    });
    Enter();
    EXPECT_EQ(Open(), reopened);
}

}  // namespace

// What the entry tells the agent view and the help guide, and the flag of
// the missions that draw no label, by map, mission and preference.
namespace {

uint32_t GmViewFindMission(const std::function<bool(const ConstMission&)>& matches) {
    for (uint32_t mission = 0; mission < MISSIONS; ++mission)
        if (const ConstMission* row = ConstMissionGetClientData(mission); row && matches(*row))
            return mission;
    return MISSIONS;
}

TEST_F(GmViewHud, TheEntryTellsTheAgentViewAndTheHelpGuide) {
    const uint32_t ownKind = GmViewFindMission(
        [](const ConstMission& m) { return m.kind[0] == GM_VIEW_MISSION_KIND_OWN; });
    const uint32_t noGuide = GmViewFindMission(
        [](const ConstMission& m) { return m.kind[0] == GM_VIEW_MISSION_KIND_NO_GUIDE; });
    const uint32_t plain = GmViewFindMission([](const ConstMission& m) {
        return !(m.flags & 0x40000) && m.kind[0] != GM_VIEW_MISSION_KIND_OWN &&
               m.kind[0] != GM_VIEW_MISSION_KIND_NO_GUIDE;
    });
    ASSERT_LT(ownKind, MISSIONS);
    ASSERT_LT(noGuide, MISSIONS);
    ASSERT_LT(plain, MISSIONS);
    struct Case {
        const char* what;
        uint32_t mission;
        uint32_t map;
        bool observing;
        bool pref59;
        uint32_t mask;
        bool ownFlag;
        bool guideTold;
    };
    const Case cases[] = {
        // The mission table holds no mission of flag 0x40000: every entry
        // has the default mask, with or without preference flag 59.
        {"outpost", plain, MISSION_MAP_OUTPOST, false, true, 0x404, false, true},
        {"game map observing", plain, MISSION_MAP_GAME, true, true, 0x404, false, true},
        {"a mission of kind 4", ownKind, MISSION_MAP_OUTPOST, false, false, 0x404, true, true},
        {"a mission of kind 14", noGuide, MISSION_MAP_OUTPOST, false, false, 0x404, false, false},
    };
    for (const Case& c : cases) {
        uint32_t mask = 0, mission = 0, type = 0, created = 0;
        bool ownFlag = false;
        Run([&] {
            MissionCliGetContext()->m_missionId = c.mission;
            player.mission.missionId = c.mission;
            player.mission.map = c.map;
            player.SetObserving(c.observing);
            PrefSetFlag(GM_VIEW_PREF_FLAG_DISPLAY, c.pref59 ? 1 : 0);
            if (!HelpGuideHasContext())
                HelpGuideContextCreate();
            HelpGuideContextClear();
        });
        Enter();
        Run([&] {
            // Setting the mask the view set changes nothing.
            mask = IAgentView::AvSetLabelFilterB(c.mask) == 0 ? c.mask : 0;
            IAgentView::AvSetLabelFilterB(0);
            ownFlag = (GmViewGetFlags() & GM_VIEW_FLAG_OWN_MISSION) != 0;
            TArray<HelpGuideMission> missions;
            HelpGuideGetMissions(&missions);
            mission = missions.Count() ? missions[0].missionId : MISSIONS;
            type = missions.Count() ? missions[0].missionMap : 99;
            HelpGuideContextDestroy();
            created = GmViewGetCreateTime();
            FrameDestroy(view);
            player.SetObserving(false);
        });
        EXPECT_EQ(mask, c.mask) << c.what;
        EXPECT_EQ(ownFlag, c.ownFlag) << c.what;
        EXPECT_EQ(mission, c.guideTold ? c.mission : MISSIONS) << c.what;
        EXPECT_EQ(type, c.guideTold ? c.map : 99u) << c.what;
        EXPECT_NE(created, 0u) << c.what;
    }
}

// The entry's notices: the item client's outpost values in the chat and its
// condition 6 opening the auxiliary inventory (outposts only); the heroes
// with many points unspent, and on a game map those without skills or
// weapon.
struct GmViewEntryFake {
    uint32_t values[3] = {};
    uint32_t condition = 0;
    std::vector<GmViewEntryHero> heroes;
    std::vector<std::string> lines;  // "channel text"
};
GmViewEntryFake* s_gmViewEntry = nullptr;

TEST_F(GmViewHud, TheEntryNoticesTheItemReportAndTheHeroes) {
    GmViewEntryFake fake;
    s_gmViewEntry = &fake;
    const GmViewEntryHost host = {
        [](uint32_t values[3], uint32_t* condition) {
            for (uint32_t i = 0; i < 3; ++i)
                values[i] = s_gmViewEntry->values[i];
            *condition = s_gmViewEntry->condition;
        },
        [](uint32_t index, GmViewEntryHero* out) {
            if (index >= s_gmViewEntry->heroes.size())
                return false;
            *out = s_gmViewEntry->heroes[index];
            return true;
        },
        [](uint32_t channel, const char16_t* coded) {
            const std::string text = CodedToText(coded);
            s_gmViewEntry->lines.push_back(std::to_string(channel) + " " +
                                           text.substr(0, text.find('(')));
        },
        [](TArray<uint32_t>*) {},
    };
    fake.values[0] = 4;
    fake.values[2] = 1;
    fake.condition = GM_VIEW_ITEM_CONDITION_AUXILIARY;
    fake.heroes = {
        {61, 6, 10, false, false},  // more than half of ten unspent
        {62, 5, 10, true, true},    // half: no notice; nothing on its bar or in its hand
        {63, 9, 9, false, false},   // not more than nine
    };
    struct Case {
        const char* what;
        uint32_t map;
        std::vector<std::string> lines;
        bool auxiliary;
    };
    const Case cases[] = {
        {"outpost", MISSION_MAP_OUTPOST, {"10 32923", "10 32922", "10 56362"}, true},
        {"game map", MISSION_MAP_GAME, {"10 56362", "10 56560", "10 56561"}, false},
    };
    Run([&] { GmViewSetEntryHost(&host); });
    for (const Case& c : cases) {
        fake.lines.clear();
        Run([&] { player.mission.map = c.map; });
        Enter();
        bool auxiliary = false;
        Run([&] {
            auxiliary = DialogGetFrame(view, GM_DLG_INV_AUXILIARY) != 0;
            FrameDestroy(view);
        });
        EXPECT_EQ(fake.lines, c.lines) << c.what;
        EXPECT_EQ(auxiliary, c.auxiliary) << c.what;
    }
    Run([] { GmViewSetEntryHost(nullptr); });
    s_gmViewEntry = nullptr;
}

// Leaving plays the closing sound, unless observing; the mobile HUD's
// joystick takes the pointer from the start and its start menu gets its
// twelve images.
TEST_F(GmViewHud, LeavingSoundsAndTheMobileHudIsReady) {
    for (const bool observing : {false, true}) {
        CSndCallLog sounds;
        Run([&] { player.SetObserving(observing); });
        Enter();
        sounds.Take();
        Run([&] {
            FrameDestroy(view);
            player.SetObserving(false);
        });
        size_t plays = 0;
        for (const std::string& line : sounds.Take())
            plays += line.rfind("Play ", 0) == 0;
        EXPECT_EQ(plays, observing ? 0u : 1u) << observing;
    }
    s_gmViewMobile = true;
    Enter();
    Run([&] {
        const FrameId joystick = FrameGetChild(view, GM_VIEW_CODE_JOYSTICK);
        ASSERT_NE(joystick, 0u);
        EXPECT_NE(FrameGetMouseFlags(joystick), 0u) << "the pointer drives the stick";
    });
}

// The "perf" switch puts the performance line (child 7 "Perf", layer 9)
// and the graphics core's graph "Sounds" over the HUD, also in the touch
// layout; without it there is neither. Leaving takes the graph away.
TEST_F(GmViewHud, ThePerfSwitchShowsThePerformanceLineAndGraph) {
    StringFiles().PutStrings({{GM_PERF_TEXT, u"T %num1% F %num2% M %num3%"}});
    for (const bool perf : {false, true}) {
        for (const bool mobile : {false, true}) {
            s_gmViewMobile = mobile;
            Run([&] { UiSetClientSettingFlags(perf ? CLIENT_SETTING_PERF : 0); });
            Enter();
            for (int i = 0; i < 4; ++i)
                Tick(16);
            Run([&] {
                const FrameId line = FrameGetChild(view, GM_VIEW_CODE_PERF);
                EXPECT_EQ(line != 0, perf) << mobile;
                EXPECT_EQ(GmPerfHasGraph(), perf) << mobile;
                if (line) {
                    EXPECT_EQ(std::u16string(FrameGetName(line)), u"Perf");
                    EXPECT_EQ(FrameGetLayer(line), 9);
                    const std::u16string text = GmPerfGetText(line);
                    EXPECT_EQ(text.rfind(u"T ", 0), 0u) << mobile;
                    EXPECT_NE(text.find(u" M "), std::u16string::npos) << mobile;
                }
                FrameDestroy(view);
                EXPECT_FALSE(GmPerfHasGraph()) << "the last line takes the graph";
            });
        }
    }
}

// In an outpost the entry labels the other players' characters the agent
// view shows (not the player's own); on a game map none.
TEST_F(GmViewHud, TheEntryLabelsThePlayersInAnOutpost) {
    const GmViewEntryHost entry = {
        [](uint32_t values[3], uint32_t* condition) {
            values[0] = values[1] = values[2] = 0;
            *condition = 0;
        },
        [](uint32_t, GmViewEntryHero*) { return false; },
        [](uint32_t, const char16_t*) {},
        [](TArray<uint32_t>* out) {
            for (const uint32_t agent : {101u, 102u, 103u, 104u})
                out->Add(agent);
        },
    };
    static uint32_t s_map = MISSION_MAP_OUTPOST;
    GmViewMsgHost world = GmViewMsgGetDefaultHost();
    world.mapKind = [] { return s_map; };
    world.missionType = [] { return 0u; };
    world.world = [] { return 0u; };
    world.missionFlags = [] { return 0u; };
    world.controlledAgent = [] { return 101u; };
    // Agents 101 to 103 are players 1 to 3; 104 is no player's.
    world.agentPlayer = [](uint32_t agent) { return agent < 104 ? agent - 100 : 0u; };
    world.agentShown = [](uint32_t agent) { return agent != 103; };
    world.playerTeam = [](uint32_t) { return 1u; };
    for (const uint32_t map : {uint32_t(MISSION_MAP_OUTPOST), uint32_t(MISSION_MAP_GAME)}) {
        s_map = map;
        Run([&] {
            player.mission.map = map;
            GmViewSetEntryHost(&entry);
            GmViewMsgSetHost(&world);
        });
        Enter();
        std::vector<uint32_t> labelled;
        Run([&] {
            for (uint32_t p = 0; p < 6; ++p)
                if (FrameGetChild(view, GM_VIEW_RANGE_PARTY_LABEL + p))
                    labelled.push_back(p);
            FrameDestroy(view);
            GmViewMsgSetHost(nullptr);
            GmViewSetEntryHost(nullptr);
        });
        EXPECT_EQ(labelled,
                  map == MISSION_MAP_OUTPOST ? std::vector<uint32_t>{2} : std::vector<uint32_t>{})
            << map;
    }
}

// The chat log holds whispers back outside the world: the view's entry
// lets them through, its leaving holds them again.
TEST_F(GmViewHud, TheChatLogDeliversWhispersWhileTheViewLives) {
    bool before = true, during = false, after = true;
    Run([&] {
        ChatInitialize();
        before = ChatLogIsReady();
    });
    Enter();
    Run([&] {
        during = ChatLogIsReady();
        FrameDestroy(view);
        after = ChatLogIsReady();
        ChatShutdown();
        ChatEditInitialize();
    });
    EXPECT_FALSE(before);
    EXPECT_TRUE(during);
    EXPECT_FALSE(after);
}

}  // namespace
