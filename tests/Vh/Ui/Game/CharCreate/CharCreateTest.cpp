// The creation screen on the frame harness with a recording parent, a
// pre-game stub that answers the creation slot and a name step stub: the
// state walk with the children each state shows, leaving, the scene order
// list, the create request, create failure and retry, the play result, and
// the refused created message.
#include "Vh/Ui/Game/CharCreate/CharCreate.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/CharCreate/CrContext.h"
#include "Vh/Ui/Game/CharCreate/CrItemColor.h"
#include "Vh/Ui/Game/CharCreate/CrModes.h"
#include "Vh/Ui/Game/Controls/GmCtlColorPick.h"
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"
#include "Vh/Ui/Pregame/UiPregame.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Pref/PrefFakes.h"
#include "tests/TestUtil/Ui/GmItemFeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Drives the creation frame from outside and checks what it tells its surroundings. Tests act
// through button notifications, broadcasts and posted events. The results come back through the
// parent's frame procedure and through two tables of host callbacks, which are plain functions and
// so record into the variables at file level. SetUp installs both hosts before any creation frame
// exists, each test then calls Open, and most walk forward by pressing the next button. Frame
// calls are made inside Run.
std::vector<uint32_t> s_ccNotified;
GcCharacter s_ccNotifiedCharacter;
std::vector<std::u16string> s_ccPlayed;
std::vector<std::u16string> s_ccCreateNames;
std::vector<uint32_t> s_ccCreateModes;
std::vector<std::u16string> s_ccAccount;  // the account's listed characters
const char16_t* s_ccTypedName = u"Mira";

// Takes notifications only from child code 3, the code Open gives the creation frame, and only ids
// 7 to 9. Recorded or not, the message still goes on to the default procedure.
uint32_t CcTestParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify->childCode == 3 && notify->notifyId >= 7 && notify->notifyId <= 9) {
            s_ccNotified.push_back(notify->notifyId);
            // The record is copied during the notification, so a test can read it later without
            // relying on the sender's memory. Other notification ids leave the last copy as it
            // was.
            if (notify->notifyId == CHAR_CREATE_NOTIFY_CREATED && notify->notifyData)
                std::memcpy(&s_ccNotifiedCharacter,
                            reinterpret_cast<const void*>(notify->notifyData),
                            sizeof(s_ccNotifiedCharacter));
        }
    }
    return FrameDefProc(hdr, p1, p2);
}

// Gives the creation slot both ways, through p2 and as the return value, so p2 must point to a
// uint32_t. Slot 4 is why the order tests expect a byte 5, the slot plus one.
uint32_t CcTestPregameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == PREGAME_MSG_GET_CREATE_SLOT) {
        *reinterpret_cast<uint32_t*>(p2) = 4;
        return 4;
    }
    return FrameDefProc(hdr, p1, p2);
}

// The name step answers the name the player typed.
uint32_t CcTestNameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == CHAR_CREATE_NAME_MSG_GET) {
        // p1 is the buffer's size in characters with the terminator included: a size of 3 would
        // take "Mi" and the zero. The terminator is written in any case, so the caller must offer
        // room for at least one character.
        auto* out = reinterpret_cast<char16_t*>(p2);
        uint32_t i = 0;
        for (; i + 1 < p1 && s_ccTypedName[i]; ++i)
            out[i] = s_ccTypedName[i];
        out[i] = 0;
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Keeps its own copy of the name, one entry for each request, so a retry shows up as a second
// entry. The middle argument is not recorded.
void CcTestSendCreate(const char16_t* name, uint32_t, uint32_t modes) {
    s_ccCreateNames.emplace_back(name);
    s_ccCreateModes.push_back(modes);
}
void CcTestPlay(const char16_t* name) {
    s_ccPlayed.emplace_back(name);
}
// Answers false from the first index past the account's list, which is how a caller finds the end
// of it. An empty account therefore answers false at index 0.
bool CcTestGetCharacter(unsigned index, GcCharacter* out) {
    if (index >= s_ccAccount.size())
        return false;
    *out = GcCharacter{};
    // The terminator is copied along with the name. There is no length check here, so names put
    // into s_ccAccount must fit the field.
    std::memcpy(out->name, s_ccAccount[index].c_str(),
                (s_ccAccount[index].size() + 1) * sizeof(char16_t));
    return true;
}
// Not const, unlike the context host below, because a test turns steamDeck on. SetUp turns it off
// again so that the choice does not reach the next test.
CharCreateHost s_ccTestHost = {CcTestSendCreate, CcTestPlay, CcTestGetCharacter, false};

// SetUp does not clear this list, so a test that reads it has to clear it first.
std::vector<std::pair<uint32_t, uint32_t>> s_ccDyes;
void CcTestDye(uint32_t equipSlot, uint32_t color) {
    s_ccDyes.emplace_back(equipSlot, color);
}
void CcTestProfession(uint32_t, uint32_t) {}
// Passes the context's messages on to the real frames, so the steps under test hear each other's
// changes as they would in the game.
void CcTestBroadcast(uint32_t msgId, uintptr_t param) {
    FrameBroadcastMsg(msgId, param, 0);
}
void CcTestMusic(int32_t, int32_t) {}
// The equipment slot the server's items go to (9: none of the steps').
uint32_t s_ccEquipSlot = 9;
// Maps every item to the one slot the test has chosen, whatever item is asked about.
uint32_t CcTestEquipSlot(uint32_t) {
    return s_ccEquipSlot;
}
// The item the character wears in that slot.
uint32_t s_ccEquippedItem = 0;
// Slots other than the chosen one read as 0, meaning nothing is worn there.
uint32_t CcTestEquipped(uint32_t equipSlot) {
    return equipSlot == s_ccEquipSlot ? s_ccEquippedItem : 0;
}
constexpr CrContextHost kCcTestContextHost = {CcTestProfession, CcTestDye,       CcTestBroadcast,
                                              CcTestMusic,      CcTestEquipSlot, CcTestEquipped};

// Holds the three frames of a test: the parent, and below it the pre-game stub under code 5 and
// the creation frame under code 3. The helpers wrap each frame call in Run and return plain
// values, so the tests can compare them outside it.
class CharCreateTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_ccNotified.clear();
        s_ccPlayed.clear();
        s_ccCreateNames.clear();
        s_ccCreateModes.clear();
        s_ccAccount.clear();
        s_ccTypedName = u"Mira";
        s_ccNotifiedCharacter = GcCharacter{};
        s_ccTestHost.steamDeck = false;
        s_ccEquipSlot = 9;
        s_ccEquippedItem = 0;
        // Both hosts are in place before Open creates the screen, so whatever it sends while being
        // created is recorded too.
        CharCreateSetHost(&s_ccTestHost);
        CrContextSetHost(&kCcTestContextHost);
        Run([this] {
            // The path is set before PrefStartup and names a place that does not exist, so the
            // tests do not depend on a preferences file of the machine they run on.
            PrefSetLocalPath(u"/nonexistent/vh-char-create/Prefs.ini");
            PrefStartup();
            m_parent = FrameCreate(0, 0, 1, CcTestParentProc, 0, u"Game");
            m_pregame = FrameCreate(m_parent, 0, 5, CcTestPregameProc, 0, u"Pregame");
        });
    }
    void TearDown() override {
        Run([this] {
            // The pre-game and creation frames were created below this one and are not destroyed
            // separately. The hosts are removed only afterwards, so callbacks made while the
            // frames go down still find them.
            FrameDestroy(m_parent);
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CharCreateSetHost(nullptr);
        CrContextSetHost(nullptr);
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }
    void Open(bool pvp = false) {
        Run([&] {
            // Two words, the PvP flag and the pre-game frame's id. The array is local to this
            // lambda, so its address is good only while FrameCreate runs.
            const uintptr_t param[2] = {pvp ? 1u : 0u, uintptr_t(m_pregame)};
            m_create = FrameCreate(m_parent, 0x80, 3, CharCreateFrameProc,
                                   reinterpret_cast<uintptr_t>(param), u"CharCreate");
        });
    }
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(m_create, code); });
        return child;
    }
    void Press(uint32_t code) {
        // Sends the clicked notification in the child's name instead of pressing the control, so
        // the same helper serves the next button and a step such as the chapter choice.
        Run([&] { FrameNotifyParent(FrameGetChild(m_create, code), CTLBTN_NOTIFY_CLICKED, 0, 0); });
    }
    // Like Press, but with a free notification id; the tests use it to answer the error boxes with
    // 7 or 8.
    void NotifyFrom(uint32_t code, uint32_t id) {
        Run([&] { FrameNotifyParent(FrameGetChild(m_create, code), id, 0, 0); });
    }
    // The codes of the shown children of the table.
    std::vector<uint32_t> Shown() {
        // Codes are gathered in ascending order, so the lists a test compares with must be sorted.
        // A child that does not exist is skipped just like a hidden one.
        std::vector<uint32_t> shown;
        Run([&] {
            for (uint32_t code = 0; code < CHAR_CREATE_CHILDREN; ++code) {
                const FrameId child = FrameGetChild(m_create, code);
                if (child && FrameIsShown(child))
                    shown.push_back(code);
            }
        });
        return shown;
    }
    uint32_t Query(uint32_t msgId) {
        // Starts at a value that is neither 0 nor 1, so a query nobody answers fails the test
        // instead of passing as "no".
        uint32_t out = 7;
        Run([&] { FrameSendMsg(m_create, msgId, reinterpret_cast<uintptr_t>(&out), 0); });
        return out;
    }
    // Walks to the name state and swaps in the name step stub.
    void WalkToName() {
        // Five presses lead from state 0 to state 5, the last row of the table in the first test.
        for (int i = 0; i < 5; ++i)
            Press(CHAR_CREATE_CHILD_NEXT);
        Run([&] {
            FramePushClass(FrameGetChild(m_create, CHAR_CREATE_CHILD_NAME), CcTestNameProc, 0);
        });
    }
    void Created(uint32_t summaryBytes, const char16_t* name = u"Mira") {
        Run([&] {
            // The byte count travels apart from the data, so a test can claim any length. The
            // array must be at least as long as the largest count that is accepted, since the
            // screen then copies that many bytes.
            static const uint8_t summary[80] = {1, 2, 3};
            MissionUiCharacterCreated msg{{11, 12, 13, 14}, name, 99, summaryBytes, summary};
            FrameBroadcastMsg(FRAME_MSG_GAME + MISSION_UI_CREATED,
                              reinterpret_cast<uintptr_t>(&msg), 0);
        });
    }
    // The result travels as a posted event, unlike the created message, which is a frame
    // broadcast. The tick afterwards lets the screen act on it before the test looks.
    void PlayResult(uint32_t error) {
        GcPlayResult result{};
        result.error = error;
        Run([&] {
            EventPost(EventContextGetActive(), nullptr, GC_NET_CHAR_PLAY, &result, sizeof(result));
        });
        Tick(16);
    }
    // Unpacks the stored string, which holds two order bytes in each character, low byte first,
    // and ends at the first zero byte. The character 0x0201 gives 1 and then 2, returned as "12".
    // A missing string gives an empty result, and only bytes up to 9 come out as digits.
    std::string StoredOrder() {
        std::string bytes;
        Run([&] {
            const char16_t* text = PrefGetString(PREF_STRING_SLOT_ORDER);
            for (uint32_t k = 0; text; ++k) {
                const uint8_t byte = uint8_t(k & 1 ? text[k / 2] >> 8 : text[k / 2] & 0xff);
                if (!byte)
                    break;
                bytes.push_back(char('0' + byte));
            }
        });
        return bytes;
    }

    CPrefFakeHost m_prefHost;  // the preferences' save timers stay off the event context
    FrameId m_parent = 0;
    FrameId m_pregame = 0;
    FrameId m_create = 0;
};

using Codes = std::vector<uint32_t>;

TEST_F(CharCreateTest, TheStatesShowTheirChildrenAndKeepTheOthersHidden) {
    Open();
    // One row for each state in walking order, with the codes ascending as Shown returns them.
    const Codes expected[CREATE_STATES] = {
        {3, 10, 11, 13, 15},    {8, 10, 13, 14, 15},       {9, 10, 13, 14, 15},
        {0, 4, 10, 13, 14, 15}, {1, 4, 5, 10, 13, 14, 15}, {2, 4, 6, 7, 10, 12, 14, 15},
    };
    EXPECT_EQ(Shown(), expected[0]);
    const FrameId chapter = Child(CHAR_CREATE_CHILD_CHAPTER);
    for (uint32_t state = 1; state < CREATE_STATES; ++state) {
        Press(CHAR_CREATE_CHILD_NEXT);
        EXPECT_EQ(Shown(), expected[state]) << "state " << state;
    }
    EXPECT_EQ(Child(CHAR_CREATE_CHILD_CHAPTER), chapter) << "hidden, never destroyed";
    // The decrement happens in the condition, which keeps the unsigned counter from wrapping
    // inside the loop. With six states it starts at 5 and the body sees 4 down to 0, one press
    // back for each.
    for (uint32_t state = CREATE_STATES - 1; state-- > 0;) {
        Press(CHAR_CREATE_CHILD_PREV);
        EXPECT_EQ(Shown(), expected[state]) << "back to state " << state;
    }
    // Walking in either direction stays inside the screen; the parent hears nothing until the
    // player leaves or a character is played.
    EXPECT_TRUE(s_ccNotified.empty());
    // A step's own choice moves on like the next button.
    Press(CHAR_CREATE_CHILD_CHAPTER);
    EXPECT_EQ(Shown(), expected[1]);
}

TEST_F(CharCreateTest, TheHandheldHidesTheCameraHelp) {
    // Set before Open, so the screen is created with the flag already on.
    s_ccTestHost.steamDeck = true;
    Open();
    WalkToName();
    // The last row of the state table without code 2.
    EXPECT_EQ(Shown(), (Codes{4, 6, 7, 10, 12, 14, 15}));
}

TEST_F(CharCreateTest, BackInTheCampaignStateLeaves) {
    Open();
    EXPECT_EQ(Query(CHAR_CREATE_MSG_QUERY_CANCELLED), 0u);
    Press(CHAR_CREATE_CHILD_CANCEL);
    EXPECT_EQ(s_ccNotified, Codes{CHAR_CREATE_NOTIFY_LEAVE});
    // The frame still answers after its leave notification, because leaving only tells the parent,
    // and this parent does not destroy it.
    EXPECT_EQ(Query(CHAR_CREATE_MSG_QUERY_CANCELLED), 1u);
}

TEST_F(CharCreateTest, CreateSendsTheNameAndStoresTheSceneOrder) {
    Open();
    WalkToName();
    Press(CHAR_CREATE_CHILD_CREATE);
    EXPECT_EQ(s_ccCreateNames, std::vector<std::u16string>{u"Mira"});
    EXPECT_EQ(s_ccCreateModes, Codes{0});
    EXPECT_EQ(StoredOrder(), "5") << "no characters: one byte, the creation slot + 1";
}

TEST(CharCreateOrder, TheNewSlotGoesToItsNamesPlace) {
    // The names are sorted and run parallel to the order bytes: 3 belongs to Bea, 1 to Cal and 2
    // to Dan. The new slot 7 is stored as 8. "Cam" sorts after Cal, so 8 goes in at index 2; with
    // only one old byte that index is past the end, and 8 is appended instead.
    const char16_t* names[] = {u"Bea", u"Cal", u"Dan"};
    const uint8_t old[] = {3, 1, 2};
    struct Case {
        const char16_t* name;
        uint32_t oldBytes;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {u"Abe", 3, {8, 3, 1, 2}},  // sorts first
        {u"Zoe", 3, {3, 1, 2, 8}},  // sorts last
        {u"Cam", 3, {3, 1, 8, 2}},
        {u"Cam", 1, {3, 8}},  // an older list shorter than the characters
        {u"Abe", 0, {8}},
    };
    for (const Case& c : cases) {
        uint8_t out[8] = {};
        const uint32_t n = CharCreateInsertOrder(old, c.oldBytes, names, 3, c.name, 7, out, 8);
        // The failure text narrows the first three characters of the name, so each case needs a
        // name of at least three letters.
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.expected)
            << std::string(c.name, c.name + 3) << " " << c.oldBytes;
    }
    // Never more than the bound.
    uint8_t out[2] = {};
    // The full list would be four bytes with Zoe's last; the output array holds just the two
    // allowed.
    EXPECT_EQ(CharCreateInsertOrder(old, 3, names, 3, u"Zoe", 7, out, 2), 2u);
}

TEST_F(CharCreateTest, TheStoredOrderFollowsTheAccountsNames) {
    // The account lists Zed before Ann, while the stored order follows the sorted names. Mira
    // falls between the two, so her byte 5 lands between 1 and 2.
    s_ccAccount = {u"Zed", u"Ann"};
    Run([] { PrefSetString(PREF_STRING_SLOT_ORDER, u"\x0201"); });  // Ann 1, Zed 2
    Open();
    WalkToName();
    Press(CHAR_CREATE_CHILD_CREATE);
    EXPECT_EQ(StoredOrder(), "152");
}

TEST_F(CharCreateTest, AFailedCreateShowsTheBoxThatRetriesOrReturns) {
    Open();
    WalkToName();
    Press(CHAR_CREATE_CHILD_CREATE);
    Run([] { FrameBroadcastWords(MISSION_UI_CREATE_FAILED, {25}); });
    EXPECT_NE(Child(CHAR_CREATE_CHILD_CREATE_ERROR), 0u);
    // Answer 8 sends the same name a second time. Answer 7, further down, returns to the step,
    // where the previous button must be usable.
    NotifyFrom(CHAR_CREATE_CHILD_CREATE_ERROR, 8);
    EXPECT_EQ(s_ccCreateNames, (std::vector<std::u16string>{u"Mira", u"Mira"}));
    NotifyFrom(CHAR_CREATE_CHILD_CREATE_ERROR, 7);
    bool enabled = false;
    Run([&] { enabled = FrameIsEnabled(FrameGetChild(m_create, CHAR_CREATE_CHILD_PREV)); });
    EXPECT_TRUE(enabled);
}

TEST_F(CharCreateTest, ThePlayResultDecidesTheNotification) {
    struct Case {
        uint32_t error;
        Codes notified;
        bool errorBox;
    };
    for (const Case& c :
         {Case{0, {CHAR_CREATE_NOTIFY_CREATED}, false},
          Case{GC_TRANS_ERROR_CANCELLED, {CHAR_CREATE_NOTIFY_LOGOUT}, false}, Case{7, {}, true}}) {
        // SetUp runs once for the whole test, so the lists checked below are emptied by hand for
        // each case.
        s_ccNotified.clear();
        s_ccPlayed.clear();
        Open();
        WalkToName();
        Press(CHAR_CREATE_CHILD_CREATE);
        Created(3, u"Mira the Long Named One");
        // The created name has 23 characters and only the first 19 are passed on to play.
        EXPECT_EQ(s_ccPlayed, std::vector<std::u16string>{u"Mira the Long Named"});
        EXPECT_NE(Child(CHAR_CREATE_CHILD_NET_WAIT), 0u);
        // The query answers 1 only between the created message and the play result. The wait box
        // exists for the same span.
        EXPECT_EQ(Query(CHAR_CREATE_MSG_QUERY_PLAYING), 1u);
        PlayResult(c.error);
        EXPECT_EQ(Child(CHAR_CREATE_CHILD_NET_WAIT), 0u);
        EXPECT_EQ(Query(CHAR_CREATE_MSG_QUERY_PLAYING), 0u);
        // Success notifies "created" and a cancelled transaction notifies "logout". Any other
        // error, here 7, notifies nothing yet and puts up a box instead.
        EXPECT_EQ(s_ccNotified, c.notified) << c.error;
        EXPECT_EQ(Child(CHAR_CREATE_CHILD_PLAY_ERROR) != 0, c.errorBox) << c.error;
        if (c.error == 0) {
            // These values come from the message Created built, which shows that key, summary and
            // value survive the wait for the play result.
            EXPECT_EQ(s_ccNotifiedCharacter.key[0], 11u);
            EXPECT_EQ(s_ccNotifiedCharacter.summaryBytes, 3u);
            EXPECT_EQ(s_ccNotifiedCharacter.summary[2], 3u);
            EXPECT_EQ(s_ccNotifiedCharacter.value, 99u);
        }
        if (c.errorBox) {
            // The logout that the error held back is sent once the player answers the box.
            NotifyFrom(CHAR_CREATE_CHILD_PLAY_ERROR, 7);
            EXPECT_EQ(s_ccNotified, Codes{CHAR_CREATE_NOTIFY_LOGOUT});
        }
        // Frees child code 3 under the parent for the next case's Open.
        Run([&] { FrameDestroy(m_create); });
    }
}

TEST_F(CharCreateTest, ACreatedMessageWithAnOversizedSummaryIsRefused) {
    Open();
    WalkToName();
    Press(CHAR_CREATE_CHILD_CREATE);
    CLogCapture log;
    // One byte over the limit: the message must not start play or the wait box, and ends in the
    // create error box.
    Created(CHAR_CREATE_SUMMARY_MAX + 1);
    EXPECT_TRUE(s_ccPlayed.empty());
    EXPECT_EQ(Child(CHAR_CREATE_CHILD_NET_WAIT), 0u);
    EXPECT_NE(Child(CHAR_CREATE_CHILD_CREATE_ERROR), 0u);
    EXPECT_EQ(Query(CHAR_CREATE_MSG_QUERY_PLAYING), 0u);
    // Counts the lines that mention the summary, so the refusal has to be logged once and not
    // repeated.
    size_t lines = 0;
    for (const std::u16string& line : log.DrainText())
        lines += line.find(u"summary") != std::u16string::npos;
    EXPECT_EQ(lines, 1u);
    // The full summary still plays.
    Created(CHAR_CREATE_SUMMARY_MAX);
    EXPECT_EQ(s_ccPlayed.size(), 1u);
}

}  // namespace

namespace {

// The toggles the name state's mode panel holds.
uint32_t CcTestToggleCount(FrameId modes) {
    // Calls the frame functions directly, so it has to be called from inside Run. Code 0 up to
    // CR_MODES_TOGGLES is tried, and a missing child answers 0.
    uint32_t count = 0;
    for (uint32_t code = 0; code < CR_MODES_TOGGLES; ++code)
        if (FrameGetChild(modes, code))
            ++count;
    return count;
}

}  // namespace

TEST_F(CharCreateTest, TheSecondModeToggleSendsModeValueFour) {
    Open();
    WalkToName();
    const FrameId modes = Child(CHAR_CREATE_CHILD_MODES);
    ASSERT_NE(modes, 0u);
    Run([&] {
        EXPECT_EQ(CcTestToggleCount(modes), CR_MODES_TOGGLES);
        EXPECT_TRUE(FrameHasTip(FrameGetChild(modes, 1)));
        // Presses the real control, unlike the Press helper, because the button's own checked
        // state is part of what is tested.
        CtlBtnPress(FrameGetChild(modes, 1));
        EXPECT_TRUE(CtlBtnGetChecked(FrameGetChild(modes, 1)));
    });
    // The flags' broadcast does not rebuild under the panel's own change.
    Run([&] { EXPECT_TRUE(CtlBtnGetChecked(FrameGetChild(modes, 1))); });
    Press(CHAR_CREATE_CHILD_CREATE);
    EXPECT_EQ(s_ccCreateModes, Codes{4});
}

TEST_F(CharCreateTest, APvpCharacterGetsAnEmptyModePanel) {
    Open(true);
    WalkToName();
    const FrameId modes = Child(CHAR_CREATE_CHILD_MODES);
    // The panel frame itself still exists for a PvP character; only its toggles are left out, and
    // the create request then carries mode value 0.
    ASSERT_NE(modes, 0u);
    Run([&] { EXPECT_EQ(CcTestToggleCount(modes), 0u); });
    Press(CHAR_CREATE_CHILD_CREATE);
    EXPECT_EQ(s_ccCreateModes, Codes{0});
}

// The server's head items reach the colour step: a head item of an
// undyeable type shows its picture without a picker, a dyeable one brings
// the picker back, and an item that leaves empties the picture.
TEST_F(CharCreateTest, AnUndyeableHeadItemShowsItsPictureWithoutColours) {
    constexpr uint32_t kHelm = 71, kCap = 72, kHeadEquipSlot = 4;
    constexpr uint32_t kAdded = 0xf8, kRemoved = 0xf9;
    const CUiModelArchive archive(CUiModelArchive::IO_KEEP);
    // Declared after the archive, so the feed is gone first even without the explicit reset at the
    // end.
    std::unique_ptr<CGmItemFeed> feed;
    Run([&] {
        // Apart from id and file, the two items differ only in the third argument, 6 for the
        // undyeable helm and 11 for the dyeable cap.
        feed = std::make_unique<CGmItemFeed>();
        feed->Add(kHelm, 7101, 6, 0, 1, u"");
        feed->Add(kCap, 7102, 11, 0, 1, u"");
    });
    Open();
    for (int i = 0; i < 4; ++i)
        Press(CHAR_CREATE_CHILD_NEXT);
    const FrameId colors = Child(CHAR_CREATE_CHILD_ITEM_COLOR);
    ASSERT_NE(colors, 0u);
    // Until here the slot was 9, so the walk through the states ran without a head item.
    s_ccEquipSlot = kHeadEquipSlot;
    struct Seen {
        uint32_t item;
        bool picker;
    };
    auto arrive = [&](uint32_t msg, uint32_t item) {
        Seen seen{};
        // What the character wears is changed before the broadcast, so a step that asks the host
        // while handling the message already gets the new answer. A removal leaves the slot at 0.
        s_ccEquippedItem = msg == kAdded ? item : 0;
        Run([&] {
            FrameBroadcastMsg(FRAME_MSG_GAME + msg, reinterpret_cast<uintptr_t>(&item), 0);
            const FrameId head = FrameGetChild(colors, 0);
            // The item starts at 0, so an unanswered request would look like an empty picture. The
            // two arrivals, which expect 71 and 72, show that the icon does answer.
            FrameSendMsg(FrameGetChild(head, CR_ITEM_COLOR_CHILD_ICON), GM_ITEM_IMAGE_MSG_GET_ITEM,
                         0, reinterpret_cast<uintptr_t>(&seen.item));
            seen.picker = FrameIsShown(FrameGetChild(head, CR_ITEM_COLOR_CHILD_COLORS));
        });
        return seen;
    };
    Seen seen = arrive(kAdded, kHelm);
    EXPECT_EQ(seen.item, kHelm);
    EXPECT_FALSE(seen.picker) << "an undyeable head item";
    seen = arrive(kAdded, kCap);
    EXPECT_EQ(seen.item, kCap);
    EXPECT_TRUE(seen.picker);
    seen = arrive(kRemoved, kCap);
    EXPECT_EQ(seen.item, 0u);
    EXPECT_TRUE(seen.picker);
    // The pictures go before the archive and the items they show.
    Run([&] {
        FrameDestroy(m_create);
        feed.reset();
    });
}

// The pointer onto a part of a slot lights that slot and dims the lit one;
// a frame outside the slots changes nothing.
TEST_F(CharCreateTest, ThePointerOnASlotLightsItAndDimsTheOthers) {
    Open();
    for (int i = 0; i < 4; ++i)
        Press(CHAR_CREATE_CHILD_NEXT);
    const FrameId colors = Child(CHAR_CREATE_CHILD_ITEM_COLOR);
    ASSERT_NE(colors, 0u);
    // Runs four ticks of 100 before reading, so the fades have ended and the values are final.
    auto opacities = [&] {
        for (int i = 0; i < 4; ++i)
            Tick(100);
        std::vector<float> out;
        Run([&] {
            for (uint32_t s = 0; s < CR_ITEM_COLOR_SLOTS; ++s)
                out.push_back(FrameGetOpacity(FrameGetChild(colors, s)));
        });
        return out;
    };
    auto focus = [&](FrameId frame) {
        Run([&] {
            const uint32_t words[2] = {frame, 0};
            FrameBroadcastInternal(FRAME_MSG_MOUSE_FOCUS_CHANGED,
                                   reinterpret_cast<uintptr_t>(words), 0);
        });
    };
    // Which slots are lit, once the fades are over.
    auto lit = [&] {
        std::vector<uint32_t> out;
        const std::vector<float> now = opacities();
        for (uint32_t s = 0; s < now.size(); ++s) {
            // Each slot must be fully lit or fully dimmed; a fade stuck halfway fails here. The
            // 0.5 split below relies on CR_ITEM_COLOR_DIMMED being under it.
            EXPECT_TRUE(std::fabs(now[s] - 1) < 0.01f ||
                        std::fabs(now[s] - CR_ITEM_COLOR_DIMMED) < 0.01f)
                << s << ": " << now[s];
            if (now[s] > 0.5f)
                out.push_back(s);
        }
        return out;
    };
    EXPECT_EQ(lit(), (std::vector<uint32_t>{0}));
    FrameId swatch = 0;
    Run([&] {
        // The swatch lies two levels below slot 2, inside its colour picker, so lighting the slot
        // requires matching a frame to the slot that contains it.
        swatch =
            FrameGetChild(FrameGetChild(FrameGetChild(colors, 2), CR_ITEM_COLOR_CHILD_COLORS), 3);
    });
    ASSERT_NE(swatch, 0u);
    focus(swatch);
    EXPECT_EQ(lit(), (std::vector<uint32_t>{2}));
    // First a frame outside the slots, then no frame at all; slot 2 keeps its light through both.
    focus(Child(CHAR_CREATE_CHILD_NEXT));
    focus(0);
    EXPECT_EQ(lit(), (std::vector<uint32_t>{2}));
}

// The body state's colour step: picking a head dye asks the server for the
// dye and checks show-head.
TEST_F(CharCreateTest, AHeadDyeIsSentAndChecksShowHead) {
    Open();
    for (int i = 0; i < 4; ++i)
        Press(CHAR_CREATE_CHILD_NEXT);
    const FrameId colors = Child(CHAR_CREATE_CHILD_ITEM_COLOR);
    ASSERT_NE(colors, 0u);
    FrameId head = 0;
    Run([&] {
        head = FrameGetChild(colors, 0);
        // Every slot has a colour picker, but only slot 0 also carries the show-head button.
        for (uint32_t s = 0; s < CR_ITEM_COLOR_SLOTS; ++s)
            EXPECT_NE(FrameGetChild(FrameGetChild(colors, s), CR_ITEM_COLOR_CHILD_COLORS), 0u) << s;
        EXPECT_NE(FrameGetChild(head, CR_ITEM_COLOR_CHILD_SHOW_HEAD), 0u);
        EXPECT_EQ(FrameGetChild(FrameGetChild(colors, 1), CR_ITEM_COLOR_CHILD_SHOW_HEAD), 0u)
            << "show-head belongs to the head slot";
    });
    // Drops the dyes recorded while the screen opened, and those of earlier tests, so only what
    // follows the pick counts.
    s_ccDyes.clear();
    // The server answers the profession the campaign step asked for (its
    // outfit's first item arrives): the context may send again.
    Run([] {
        const uint32_t item = 0;
        FrameBroadcastMsg(FRAME_MSG_GAME + 0xf8, reinterpret_cast<uintptr_t>(&item), 0);
    });
    Run([&] {
        // The 1 is the index of the picked colour, which is why the search below looks for entry 1
        // of the creation dyes.
        FrameNotifyParent(FrameGetChild(head, CR_ITEM_COLOR_CHILD_COLORS),
                          GM_CTL_COLOR_PICK_NOTIFY_PICKED, 1, 0);
        EXPECT_TRUE(CtlBtnGetChecked(FrameGetChild(head, CR_ITEM_COLOR_CHILD_SHOW_HEAD)));
    });
    // The show-head button is checked at once, while the dye request is given eight ticks to go
    // out.
    for (int i = 0; i < 8; ++i)
        Tick(100);
    bool sent = false;
    // Looks through all recorded requests and compares the colour alone, so other dyes in the list
    // do not disturb the result.
    for (const auto& [equipSlot, color] : s_ccDyes)
        if (color == CrItemColorDyes()[1])
            sent = true;
    EXPECT_TRUE(sent) << "the second creation dye went out";
}
