// The game view's developer commands: each opens its dialog as the view's
// child and closes it again; its answer to the window survey, seen through
// the window customization page; and the floating dialogs it reopens at its
// creation and whose placement it stores.
#include "Vh/Ui/Game/Gm.h"

#include "Base/Os/Input.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Chat/ChatEdit.h"
#include "Vh/Cinematic/Cli/CinematicCli.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstTime.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Dialog/Dlg.h"
#include "Vh/Ui/Game/Compass/Compass.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/Controls/GmCtlVirtualJoystick.h"
#include "Vh/Ui/Game/GmChat.h"
#include "Vh/Ui/Game/GmLeast.h"
#include "Vh/Ui/Game/GmSkSlot.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "Vh/Ui/Game/GmViewInput.h"
#include "Vh/Ui/Game/GmWalk.h"
#include "Vh/Ui/Game/StStatus.h"
#include "Vh/Ui/UiRoot.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"
#include "tests/TestUtil/Ui/GmViewForms.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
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
            GmViewSetMobileLayout(false);
            UiCtlScrollSetGlobalFlags(0, UI_CTL_SCROLL_THIN);
            MissionCliGetContext()->m_missionId = m_missionBefore;
            ClientFeatureSetConfigProc(nullptr);
            s_gmViewMobile = false;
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
                                              "122 StartMenuBar 20 8",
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
    const std::vector<Case> cases = {
        {"desktop outpost", [] {}, desktop},
        {"fifth chapter game map",
         [&] {
             player.mission.map = MISSION_MAP_GAME;
             MissionCliGetContext()->m_missionId = chapterFive;
         },
         fifth},
        {"observing",
         [&] { player.SetObserving(true); },
         {"96 ObserveAuto 0 0", "98 ObservedPartiesHud 0 -4", "106 Blurb 0 0", "13 Chat 0 0",
          "15 DamageMonitor 0 1", "79 DnStat 0 0", "16 StClock 800 10", "91 MissionStatus 0 4",
          "108 NotifyText 0 0", "114 SkillMonitor 0 1", "122 StartMenuBar 20 8", "123 Target 0 0",
          "1 - 80 5"}},
        {"mobile",
         [] { s_gmViewMobile = true; },
         {"104 NpcDialogue1 0 0",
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
          "1 - 80 5"}},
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
// leaves unnamed are not placed by it.
TEST_F(GmViewHud, TheFormPlacesTheNamedChildren) {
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
                // The compass, unnamed here too, takes the top-right corner
                // at its own size rather than measuring itself against the
                // screen.
                FrameGetRects(FrameGetChild(view, GM_VIEW_CODE_COMPASS), rect, client, clip);
                const float w = COMPASS_DEFAULT_WIDTH, h = 1.1f * COMPASS_DEFAULT_WIDTH;
                const float in = COMPASS_DEFAULT_INSET;
                EXPECT_EQ(std::vector<float>(rect, rect + 4),
                          (std::vector<float>{1024 - in - w, 768 - in - h, 1024 - in, 768 - in}));
            }
            FrameDestroy(view);
        });
    }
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
    EXPECT_EQ(Sent(), (std::vector<std::string>{NetPeerDescribe({28, {AGENT, a, 0u, 0u}}),
                                                NetPeerDescribe({28, {AGENT, b, 0u, 0u}})}));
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
