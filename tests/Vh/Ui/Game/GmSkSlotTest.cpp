// The skill slot and the skill bar's first form: the slots mirror the
// character client's bar (the invariant after every bar broadcast, agent 0
// asking nothing, the recharge sweep), drops from a list place, move or are
// refused, drops between slots swap, a drag ended with result 5 empties the
// source, conflicts empty slots and name removed elite skills, clicks use or
// drag by style and map, preference 52 hides tooltips unless tip-always,
// and the darkener is the deck builder's. Sent game messages are read back
// through the scripted peer's session. Drags from skill lists (which come
// later) are the framework's drag messages sent to the slot directly.
#include "Vh/Ui/Game/GmSkSlot.h"

#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Account/AcctCliInt.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharHeroInt.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Char/Cli/CharSkillInt.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/GmAgentCommander.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/Game/GmTipSkill.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t SKSLOT_TEST_AGENT = 7;
constexpr uint32_t SKSLOT_TEST_BAR_STYLES = SKILL_SLOT_STYLE_USABLE;

// The first skill of the table that fits, other than those given.
uint32_t SkSlotTestSkill(const std::function<bool(const ConstSkill&)>& fits,
                         std::vector<uint32_t> not_ = {}) {
    // Id 0 is skipped because a hot key holding skill 0 is an empty one.
    for (uint32_t id = 1; id < SKILLS; ++id) {
        const ConstSkill& row = *ConstSkillGetData(id);
        // A row whose own id differs from its index is passed over. The exclusion list lets a test
        // pick several different skills with the same predicate.
        if (row.id == id && fits(row) && std::find(not_.begin(), not_.end(), id) == not_.end())
            return id;
    }
    // The failure is recorded without leaving the function, since gtest's fatal assertions need a
    // void return. Skill 1 is then returned so that the caller still has an id inside the table.
    ADD_FAILURE() << "no such skill in the table";
    return 1;
}
// A skill without bar rules of its own.
bool SkSlotTestPlain(const ConstSkill& row) {
    // Skills with these flags, titles or ids are left out so that putting one on a bar does not
    // bring the conflict rules into a test about something else.
    return !(row.flags & (CONST_SKILL_FLAG_ONE_PER_BAR | CONST_SKILL_FLAG_LIMITED |
                          CONST_SKILL_FLAG_PAIRED_FORM | CONST_SKILL_FLAG_REPEATABLE)) &&
           row.title != CONST_SKILL_TITLE_RIVAL_A && row.title != CONST_SKILL_TITLE_RIVAL_B &&
           row.id != 3068 && row.id != 411;
}

// The recorder keeps this in place of the message: the text is decoded into an owned string when
// the object is built, so a test can read it after the broadcast is over.
struct SkSlotTestChat {
    uint32_t channel;
    std::string text;
    explicit SkSlotTestChat(const CommUiChannelText& msg)
        : channel(msg.channel), text(CodedToText(msg.text)) {}
};
std::ostream& operator<<(std::ostream& out, const SkSlotTestChat& chat) {
    return out << chat.channel << " " << chat.text;
}

// The fixture runs the slots against the character client's own context, with a scripted peer at
// the other end of the connection and a fake player standing on an outpost map. Tests change the
// client or send frame messages inside Run, then compare three views: what the client holds (Bar),
// what the slots show (ExpectInvariant) and what was sent (Sent).
class GmSkSlotFrame : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        Run([this] {
            // The path is set before the preferences start and leads to no file, so the tests do
            // not depend on the settings of the machine they run on.
            PrefSetLocalPath(u"/nonexistent/vh-gm-sk-slot-test/Prefs.ini");
            PrefStartup();
            // The messages are registered before the connection opens on the peer's tables.
            GameMsgRegisterOnce();
            m_conn.Open(GameMsgPeerTables());
            m_player = std::make_unique<CGmPlayerFake>();
            m_player->SetLocal(3, SKSLOT_TEST_AGENT);
            // An outpost is the default because list drops are refused on a game map. Tests about
            // a game map switch it themselves.
            m_player->mission.map = MISSION_MAP_OUTPOST;
        });
    }
    void TearDown() override {
        Run([this] {
            // Tests that destroy their bar set m_bar to 0, so this catches the rest. It comes
            // first because the slots read the client data that is reset below.
            if (m_bar && FrameIsValid(m_bar))
                FrameDestroy(m_bar);
            // These contexts outlive the fixture object, so bars, owned copies, heroes and unlocks
            // have to be emptied by hand or they would reach the next test.
            CharClient::CharCliGetContext()->hotKeys.Reset();
            CharClient::CharCliGetContext()->skills.Reset();
            CharClient::CharCliGetContext()->heroes.Clear();
            AccountClient::Context()->unlocks.skillSet.SetBytes(nullptr, 0);
            PrefReset();
            PrefSetLocalPath(nullptr);
            m_player.reset();
            m_conn.Close();
        });
        Tick(0);
        CFrameHarness::TearDown();
        m_archive.reset();
        CGameThread::Stop();
    }

    // The server's bar for the agent (with its reset flag).
    void ServerBar(const std::vector<uint32_t>& skills, const std::vector<uint32_t>& copies) {
        Run([&] {
            // The final true is the reset flag. Hot keys past the given skills end up empty: {a,
            // 0, b} fills 0 and 2 and leaves the rest at 0/0. The copies need at least as many
            // entries as the skills, because one count is passed for both.
            CharClient::CharCliGetContext()->hotKeys.ServerSetSkillBar(
                SKSLOT_TEST_AGENT, unsigned(skills.size()), skills.data(), copies.data(), true);
        });
    }
    void Own(uint32_t skill, uint32_t copies) {
        // The number of owned copies decides whether a list drop adds another copy, moves one
        // already on the bar or does nothing.
        Run([&] { CharClient::CharCliGetContext()->skills.SetCopies(skill, copies); });
    }
    void MakeBar(uint32_t styles = SKSLOT_TEST_BAR_STYLES, bool withAgent = true) {
        Run([&] {
            // The styles go to the bar frame, and through it decide how the slots react to clicks,
            // tips and darkening.
            m_bar = FrameCreate(0, styles, 113, GmSkBarProc, 0, u"SkillBar");
            // The rectangle has room for eight slots of 48 by 48 in a row, one for each hot key.
            const float offset[2] = {100, 100}, size[2] = {8 * 48, 48};
            FrameSetRect(m_bar, offset, size);
            // This message tells the bar whose skills to show. Without it the bar stays with agent
            // 0, which is how the no-agent and hero tests begin.
            if (withAgent)
                FrameSendMsg(m_bar, FRAME_MSG_EX + 1, SKSLOT_TEST_AGENT, 0);
        });
        Tick(16);
    }
    FrameId Slot(uint32_t hotKey) const {
        // A slot's child code is its hot key number. The lookup does not enter Run itself, so
        // callers use it from inside one.
        return FrameGetChild(m_bar, hotKey);
    }
    // "skill/copy" of every hot key as the character client holds it.
    std::string Bar() {
        std::string out;
        Run([&] {
            for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k) {
                // Both values start at 0, so a hot key the client has nothing for reads as 0/0.
                uint32_t skill = 0, copy = 0;
                CharCliSkillBarGetSkill(SKSLOT_TEST_AGENT, k, &skill, &copy);
                out += (k ? " " : "") + std::to_string(skill) + "/" + std::to_string(copy);
            }
        });
        return out;
    }
    // Every slot shows what the character client holds.
    void ExpectInvariant() {
        // There is no tick before the comparison: a slot has to be up to date as soon as the
        // change to the client has returned, not one frame later.
        Run([&] {
            for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k) {
                uint32_t skill = 0, copy = 0, shown = 0, shownCopy = 0;
                CharCliSkillBarGetSkill(SKSLOT_TEST_AGENT, k, &skill, &copy);
                GmSkSlotGetSkill(Slot(k), &shown, &shownCopy);
                EXPECT_EQ(shown, skill) << "hot key " << k;
                EXPECT_EQ(shownCopy, copy) << "hot key " << k;
            }
        });
    }
    // The game messages sent since the last look.
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        Run([&] {
            // Looking also uses the messages up, so tests call Sent() with its result ignored to
            // drop the traffic of their setup.
            for (const NetPeerMsg& msg : m_conn.Sent())
                out.push_back(NetPeerDescribe(msg));
        });
        return out;
    }
    std::string Msg(uint32_t id, const NetPeerValues& values) {
        // Expected messages go through the same describer as the sent ones, so the two can be
        // compared as text.
        return NetPeerDescribe(NetPeerMsg{id, values});
    }
    // A drag of the skill over the slot and, when accepted, its drop: the
    // drop result.
    uint32_t DropOn(uint32_t hotKey, SkillDragData data) {
        uint32_t result = 0;
        Run([&] {
            FrameMsgDrag drag{};
            drag.value = MOUSE_OP_DRAG_SKILL;
            drag.data = &data;
            // During a drag the result field holds the address of a variable for the slot to write
            // its answer to. When a drag has ended the same field holds the answer itself, as the
            // discard test shows.
            drag.result = reinterpret_cast<uintptr_t>(&result);
            FrameSendTop(FrameGet(Slot(hotKey)), FRAME_MSG_DRAG_OVER,
                         reinterpret_cast<uintptr_t>(&drag), 0);
            // The answer stays 0 when the slot refuses, and then no drop is sent. A return of 0
            // therefore means that only the drag-over message reached the slot.
            if (result)
                FrameSendTop(FrameGet(Slot(hotKey)), FRAME_MSG_DROP,
                             reinterpret_cast<uintptr_t>(&drag), 0);
        });
        return result;
    }
    SkillDragData FromList(uint32_t skill) const {
        // A source hot key of CHAR_SKILL_HOTKEYS, one past the last real one, marks a drag that
        // did not come from a bar.
        return {skill, SKSLOT_TEST_AGENT, CHAR_SKILL_HOTKEYS};
    }
    // The pointer onto a slot's centre (window pixels, y down).
    void MoveOntoSlot(uint32_t hotKey) {
        float rect[4] = {}, client[4], clip[4];
        uint32_t width = 0, height = 0;
        float extent[2] = {1, 1};
        Run([&] {
            // The layout pass comes first because the rectangles of a bar just made or changed are
            // not settled until it has run.
            FrameLayoutPass();
            FrameGetRects(Slot(hotKey), rect, client, clip);
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
        });
        const float x = (rect[0] + rect[2]) / 2, y = (rect[1] + rect[3]) / 2;
        // The centre is scaled from screen extent to pixels, and y is then flipped because frames
        // count upwards and the pointer downwards. With an extent of 600 on a window 1200 pixels
        // high, a centre at y 124 becomes 1200 - 248 = 952.
        Move(int32_t(x * float(width) / extent[0]),
             int32_t(float(height) - y * float(height) / extent[1]));
    }
    FrameId ImageChild(uint32_t hotKey, uint32_t code) {
        // The slot's image keeps each state as a child of its own, such as recharge, disabled or
        // pending, so a test checks a state by asking whether that child exists.
        return FrameGetChild(FrameGetChild(Slot(hotKey), SKILL_SLOT_CHILD_IMAGE), code);
    }

    FrameId m_bar = 0;
    CGameConn m_conn;
    std::unique_ptr<CGmPlayerFake> m_player;
    std::unique_ptr<CUiModelArchive> m_archive;
};

TEST_F(GmSkSlotFrame, SlotsMirrorTheBarAfterEveryBroadcast) {
    const uint32_t a = SkSlotTestSkill(SkSlotTestPlain);
    const uint32_t b = SkSlotTestSkill(SkSlotTestPlain, {a});
    // The client already holds a filled bar before the frame is made, so empty slots below show
    // that the bar did not ask, not that there was nothing to find.
    ServerBar({a, 0, b}, {0, 0, 0});
    // A bar shown for no agent asks the character client nothing.
    MakeBar(SKSLOT_TEST_BAR_STYLES, false);
    Run([&] {
        for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k) {
            // Starting from 1 proves that the getter really writes zeros instead of leaving its
            // outputs alone.
            uint32_t skill = 1, copy = 1;
            GmSkSlotGetSkill(Slot(k), &skill, &copy);
            EXPECT_EQ(skill, 0u);
            EXPECT_EQ(copy, 0u);
            EXPECT_FALSE(FrameHasTip(Slot(k)));
        }
        // Giving the agent afterwards has to fill all the slots from the client at once, without
        // the bar being made again.
        FrameSendMsg(m_bar, FRAME_MSG_EX + 1, SKSLOT_TEST_AGENT, 0);
    });
    ExpectInvariant();
    Run([&] {
        EXPECT_TRUE(FrameHasTip(Slot(0)));
        EXPECT_FALSE(FrameHasTip(Slot(1))) << "an empty slot has no tooltip";
    });
    // Server changes, the player's own edits and swaps: the slots follow.
    Run([&] {
        // The same skill goes to hot key 5 as copy 1, beside copy 0 on hot key 0, so the copies
        // must be mirrored too and not just the skills.
        CharClient::CharCliGetContext()->hotKeys.ServerSetHotKey(SKSLOT_TEST_AGENT, 5, a, 1);
    });
    ExpectInvariant();
    // Swapping with the empty hot key 7 moves a/0 there and leaves 0 empty. Clearing hot key 2
    // then removes b, so that only a/1 on 5 and a/0 on 7 remain.
    Run([&] { CharCliSkillBarSwap(SKSLOT_TEST_AGENT, 0, 7); });
    ExpectInvariant();
    Run([&] { CharCliSkillBarSetHotKey(SKSLOT_TEST_AGENT, 2, 0, 0); });
    ExpectInvariant();
    EXPECT_EQ(Bar(),
              "0/0 0/0 0/0 0/0 0/0 " + std::to_string(a) + "/1 0/0 " + std::to_string(a) + "/0");
}

TEST_F(GmSkSlotFrame, RechargeAndStatesReachTheImage) {
    // The table's recharge of 20 is chosen to differ from the 10 started below, so the remaining
    // time and the full time are two distinct numbers.
    const uint32_t a =
        SkSlotTestSkill([](const ConstSkill& r) { return SkSlotTestPlain(r) && r.recharge == 20; });
    ServerBar({a}, {0});
    m_player->mission.map = MISSION_MAP_GAME;
    MakeBar();
    Run([&] {
        EXPECT_FALSE(ImageChild(0, GM_CTL_SK_CHILD_RECHARGE));
        // Each of these client calls is checked inside the same Run, so the image child must
        // appear during the call. Hot key 1 is empty and must stay without a sweep.
        CharClient::CharCliGetContext()->hotKeys.StartRecharge(SKSLOT_TEST_AGENT, a, 0, 10);
        EXPECT_TRUE(ImageChild(0, GM_CTL_SK_CHILD_RECHARGE)) << "the sweep";
        EXPECT_FALSE(ImageChild(1, GM_CTL_SK_CHILD_RECHARGE));
        CharClient::CharCliGetContext()->hotKeys.SetHotKeyFlag(SKSLOT_TEST_AGENT, 0, true);
        EXPECT_TRUE(ImageChild(0, GM_CTL_SK_CHILD_DISABLED));
        CharClient::CharCliGetContext()->hotKeys.PendingAdd(SKSLOT_TEST_AGENT, a, 0);
        EXPECT_TRUE(ImageChild(0, GM_CTL_SK_CHILD_PENDING));
    });
    // A slot made again reads the recharge left from the client: {remaining,
    // the larger of it and the table's 20 s}.
    Run([&] {
        // Destroying the bar takes its slots and their images away, but the recharge stays in the
        // client. The sweep on the new bar can therefore only come from asking the client, as no
        // new recharge is started.
        FrameDestroy(m_bar);
        m_bar = 0;
    });
    MakeBar();
    Run([&] { EXPECT_TRUE(ImageChild(0, GM_CTL_SK_CHILD_RECHARGE)); });
}

TEST_F(GmSkSlotFrame, ListDropsPlaceMoveOrAreRefused) {
    const uint32_t twice = SkSlotTestSkill(SkSlotTestPlain);
    const uint32_t once = SkSlotTestSkill(SkSlotTestPlain, {twice});
    const uint32_t fresh = SkSlotTestSkill(SkSlotTestPlain, {twice, once});
    const std::string t = std::to_string(twice), o = std::to_string(once),
                      f = std::to_string(fresh);
    // The counts set up the three outcomes: both copies of the first skill are already on the bar,
    // the single copy of the second is too, and the third is owned but not placed.
    Own(twice, 2);
    Own(once, 1);
    Own(fresh, 1);
    ServerBar({twice, twice, once}, {0, 1, 0});
    MakeBar();
    Sent();

    // The third copy of a skill owned twice: copy 0 moves here.
    EXPECT_EQ(DropOn(5, FromList(twice)), SKILL_DROP_ACCEPT);
    EXPECT_EQ(Bar(), "0/0 " + t + "/1 " + o + "/0 0/0 0/0 " + t + "/0 0/0 0/0");
    const uint32_t agent = SKSLOT_TEST_AGENT;
    // Message 92 carries agent, hot key, skill and copy. A move sends two of them, and the order
    // is kept: the old hot key is emptied first, then the new one is filled, so the copy is not on
    // two keys in between.
    EXPECT_EQ(Sent(), (std::vector<std::string>{Msg(92, {agent, 0u, 0u, 0u}),
                                                Msg(92, {agent, 5u, twice, 0u})}));
    // A skill owned once already on the bar moves.
    EXPECT_EQ(DropOn(7, FromList(once)), SKILL_DROP_ACCEPT);
    // The single copy went from hot key 2 to 7, leaving 2 empty for the drops that follow.
    EXPECT_EQ(Bar(), "0/0 " + t + "/1 0/0 0/0 0/0 " + t + "/0 0/0 " + o + "/0");
    // A new skill takes copy 0 in place.
    EXPECT_EQ(DropOn(0, FromList(fresh)), SKILL_DROP_ACCEPT);
    EXPECT_EQ(Bar(), f + "/0 " + t + "/1 0/0 0/0 0/0 " + t + "/0 0/0 " + o + "/0");
    ExpectInvariant();
    Sent();

    // A skill not owned is accepted over the slot and then does nothing.
    const uint32_t unknown = SkSlotTestSkill(SkSlotTestPlain, {twice, once, fresh});
    // Being accepted while hovering is no promise that the skill is placed: ownership counts at
    // the drop, which here sends nothing.
    EXPECT_EQ(DropOn(2, FromList(unknown)), SKILL_DROP_ACCEPT);
    EXPECT_TRUE(Sent().empty());
    // Over its own skill, for another agent or from another drag: refused.
    EXPECT_EQ(DropOn(0, FromList(fresh)), 0u);
    EXPECT_EQ(DropOn(2, {fresh, SKSLOT_TEST_AGENT + 1, CHAR_SKILL_HOTKEYS}), 0u);

    // On a game map a list skill is refused; slots still swap.
    m_player->mission.map = MISSION_MAP_GAME;
    // This skill is owned and already on the bar, so it is the map alone that makes the slot
    // refuse it.
    EXPECT_EQ(DropOn(2, FromList(once)), 0u);
    EXPECT_EQ(DropOn(2, {twice, SKSLOT_TEST_AGENT, 1}), SKILL_DROP_ACCEPT);
    // Moving onto an empty slot goes out as message 95 with one skill. A swap of two filled slots
    // sends message 94 with both, as the pointer drag test shows.
    EXPECT_EQ(Sent(), (std::vector<std::string>{Msg(95, {agent, twice, 1u, 2u})}));
    EXPECT_EQ(Bar(), f + "/0 0/0 " + t + "/1 0/0 0/0 " + t + "/0 0/0 " + o + "/0");
    // A slot that no longer holds the dragged skill swaps nothing.
    EXPECT_EQ(DropOn(3, {twice, SKSLOT_TEST_AGENT, 1}), SKILL_DROP_ACCEPT);
    // The move above emptied hot key 1, so the drag data naming it as the source is out of date.
    // The slot accepts the drag but leaves the bar as it was.
    EXPECT_TRUE(Sent().empty());
    ExpectInvariant();
}

TEST_F(GmSkSlotFrame, DragEndedWithDiscardEmptiesTheSource) {
    const uint32_t a = SkSlotTestSkill(SkSlotTestPlain);
    ServerBar({0, a}, {0, 0});
    MakeBar();
    Sent();
    // Discard has to come last: the first two results must leave the skill where it is, so that
    // the third still has something to empty.
    for (const uint32_t result : {0u, SKILL_DROP_ACCEPT, SKILL_DROP_DISCARD}) {
        Run([&] {
            // The data names hot key 1 as the source, the same slot that receives the drag-end
            // message, as it would when the player drags the skill off the bar.
            const SkillDragData data{a, SKSLOT_TEST_AGENT, 1};
            FrameMsgDrag drag{};
            drag.value = MOUSE_OP_DRAG_SKILL;
            drag.data = &data;
            drag.result = result;
            FrameSendTop(FrameGet(Slot(1)), FRAME_MSG_DRAG_END, reinterpret_cast<uintptr_t>(&drag),
                         0);
        });
        const bool emptied = result == SKILL_DROP_DISCARD;
        EXPECT_EQ(Bar().substr(0, 4 + std::to_string(a).size() + 2),
                  emptied ? "0/0 0/0" : "0/0 " + std::to_string(a) + "/0")
            << result;
        const std::vector<std::string> none;
        const uint32_t agent = SKSLOT_TEST_AGENT;
        // Only the discard result sends anything: one message 92 that puts skill 0 on hot key 1.
        EXPECT_EQ(Sent(), emptied ? std::vector<std::string>{Msg(92, {agent, 1u, 0u, 0u})} : none);
    }
    ExpectInvariant();
}

TEST_F(GmSkSlotFrame, ConflictsEmptySlotsAndNameRemovedEliteSkills) {
    // Two skills that may not share a bar, the removed one elite.
    const uint32_t elite = SkSlotTestSkill([](const ConstSkill& r) {
        return (r.flags & CONST_SKILL_FLAG_ONE_PER_BAR) && (r.flags & CONST_SKILL_FLAG_LIMITED) &&
               !(r.flags & CONST_SKILL_FLAG_PAIRED_FORM) && r.id != 3068;
    });
    const uint32_t rival = SkSlotTestSkill(
        [](const ConstSkill& r) {
            return (r.flags & CONST_SKILL_FLAG_ONE_PER_BAR) &&
                   !(r.flags & CONST_SKILL_FLAG_PAIRED_FORM) && r.id != 3068;
        },
        {elite});
    // The plain skill is a control: it shares the bar with the conflict and must still be there
    // afterwards.
    const uint32_t plain = SkSlotTestSkill(SkSlotTestPlain);
    // Only the rival needs to be owned, since it comes from the list. The elite skill is put on
    // the bar by the server.
    Own(rival, 1);
    ServerBar({plain, 0, 0, elite}, {0, 0, 0, 0});
    MakeBar();
    Sent();
    CBroadcastRecorder* chat = nullptr;
    Run([&] {
        // The recorder is made and deleted inside Run, and a raw pointer lets it live across the
        // drop between the two.
        chat = new CBroadcastRecorder;
        chat->Typed<CommUiChannelText, SkSlotTestChat>(COMM_UI_CHANNEL_TEXT);
    });
    // Hot key 6 is empty, so nothing there is replaced. The elite skill on hot key 3 is removed
    // because of the bar rule alone.
    EXPECT_EQ(DropOn(6, FromList(rival)), SKILL_DROP_ACCEPT);
    EXPECT_EQ(Bar(),
              std::to_string(plain) + "/0 0/0 0/0 0/0 0/0 0/0 " + std::to_string(rival) + "/0 0/0");
    const uint32_t agent = SKSLOT_TEST_AGENT;
    // The conflicting hot key is emptied before the new skill is placed, so the two skills do not
    // stand on the bar together even between messages.
    EXPECT_EQ(Sent(), (std::vector<std::string>{Msg(92, {agent, 3u, 0u, 0u}),
                                                Msg(92, {agent, 6u, rival, 0u})}));
    Run([&] {
        std::vector<std::string> texts;
        // Other broadcasts may be recorded as well, so the code is checked first and the payload
        // read as chat text only for a match.
        for (size_t i = 0; i < chat->Calls().size(); ++i)
            if (chat->Calls()[i].n == COMM_UI_CHANNEL_TEXT) {
                const SkSlotTestChat& line = chat->Payload<SkSlotTestChat>(i);
                texts.push_back(std::to_string(line.channel) + " " + line.text);
            }
        const std::string name = "[" + std::to_string(ConstSkillGetData(elite)->nameTextId) + "]";
        // Exactly one line is expected, on channel 10, with the elite skill's name as the argument
        // of the text. The plain skill causes none.
        EXPECT_EQ(texts, (std::vector<std::string>{"10 72196(10=" + name + ")"}));
        delete chat;
    });
    ExpectInvariant();
}

TEST_F(GmSkSlotFrame, ClicksUseOrDragByStyleAndMap) {
    const uint32_t a = SkSlotTestSkill(SkSlotTestPlain);
    ServerBar({a}, {0});
    // These are the expected outcomes of a press: the skill is used, a drag starts, or the deck
    // builder is asked for.
    enum EClick { USE, DRAG, DECK };
    struct Case {
        uint32_t styles;
        uint32_t map;
        EClick click;
    };
    constexpr uint32_t OUTPOST_HUD = SKILL_SLOT_STYLE_USABLE | SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON;
    // Using a skill needs both the usable style and a game map. Without the style a press drags on
    // either map, and in an outpost the deck builder button takes the press even though the usable
    // style is set too.
    const Case cases[] = {
        {SKILL_SLOT_STYLE_USABLE, MISSION_MAP_GAME, USE},
        {SKILL_SLOT_STYLE_USABLE, MISSION_MAP_OUTPOST, DRAG},
        {0, MISSION_MAP_GAME, DRAG},
        {0, MISSION_MAP_OUTPOST, DRAG},
        {OUTPOST_HUD, MISSION_MAP_OUTPOST, DECK},
    };
    for (const Case& c : cases) {
        m_player->mission.map = c.map;
        MakeBar(c.styles);
        Sent();
        std::unique_ptr<CBroadcastRecorder> ui;
        // The recorder starts after the bar is made and is dropped before the button is released,
        // so it hears only what the press causes.
        Run([&] { ui = std::make_unique<CBroadcastRecorder>(1); });
        MoveOntoSlot(0);
        Down();
        Settle();
        bool dragging = false;
        std::vector<RecordedUiMsg> deck;
        Run([&] {
            dragging = FrameIsDragging();
            // Recorded codes are counted from FRAME_MSG_GAME, so the same amount is taken off the
            // constant before comparing.
            for (const RecordedUiMsg& msg : ui->TakeLike({}))
                if (msg.n == SKILL_SLOT_UI_DECK_CLICK - FRAME_MSG_GAME) {
                    EXPECT_EQ(msg.words, std::vector<uint32_t>{SKSLOT_TEST_AGENT});
                    deck.push_back(msg);
                }
            ui.reset();
        });
        // A use shows neither sign: no drag begins and no deck click is broadcast, so for that
        // case both checks expect nothing.
        EXPECT_EQ(dragging, c.click == DRAG) << c.styles << " on map " << c.map;
        EXPECT_EQ(deck.size(), c.click == DECK ? 1u : 0u) << c.styles << " on map " << c.map;
        // The button is released before the next case so that a drag started here has ended by the
        // time a new bar is made.
        Up();
        Settle();
        // A use goes through the hot-key use of the skill texts, which sends
        // nothing without the server's character (its messages are tested
        // there); no click of any style sends a message of its own.
        EXPECT_EQ(Sent(), std::vector<std::string>{}) << c.styles << " on map " << c.map;
        // Each case needs other styles, and these are given when the bar is created, so the old
        // bar is destroyed and m_bar cleared.
        Run([&] {
            FrameDestroy(m_bar);
            m_bar = 0;
        });
        Tick(16);
    }
}

TEST_F(GmSkSlotFrame, DragBetweenSlotsSendsTheSwap) {
    const uint32_t a = SkSlotTestSkill(SkSlotTestPlain);
    const uint32_t b = SkSlotTestSkill(SkSlotTestPlain, {a});
    ServerBar({a, 0, b}, {0, 0, 0});
    MakeBar();
    Sent();
    // This drives the whole path with the pointer, where DropOn hands the messages to a slot
    // directly. The ticks between the steps let the drag begin on slot 0 and reach slot 2 before
    // the button goes up.
    MoveOntoSlot(0);
    Down();
    Tick(16);
    MoveOntoSlot(2);
    Tick(16);
    Up();
    Tick(16);
    const uint32_t agent = SKSLOT_TEST_AGENT;
    // Both slots are filled, so one message 94 names the two skills with their copies, and the
    // client's bar changes at the same time.
    EXPECT_EQ(Sent(), (std::vector<std::string>{Msg(94, {agent, a, 0u, b, 0u})}));
    EXPECT_EQ(Bar(), std::to_string(b) + "/0 0/0 " + std::to_string(a) + "/0 0/0 0/0 0/0 0/0 0/0");
    ExpectInvariant();
    Run([&] { EXPECT_FALSE(FrameGetDragFrame()) << "the drag image went with the drag"; });
}

TEST_F(GmSkSlotFrame, PreferenceFiftyTwoHidesTipsUnlessTipAlways) {
    const uint32_t a = SkSlotTestSkill(SkSlotTestPlain);
    ServerBar({a}, {0});
    for (const uint32_t styles : {SKILL_SLOT_STYLE_USABLE, SKILL_SLOT_STYLE_TIP_ALWAYS}) {
        MakeBar(styles);
        Run([&] {
            // With the preference off both styles have a tip, so a missing tip further down can
            // only come from the change of preference.
            EXPECT_TRUE(FrameHasTip(Slot(0)));
            // The value is stored before the message goes out, so a slot that looks the preference
            // up on hearing it finds the new setting.
            PrefSetFlag(SKILL_SLOT_HIDE_TIPS_PREF, 1);
            const PrefMsgValue msg{SKILL_SLOT_HIDE_TIPS_PREF, 1};
            FrameBroadcastMsg(PREF_MSG_FLAG, reinterpret_cast<uintptr_t>(&msg), 0);
            EXPECT_EQ(FrameHasTip(Slot(0)), styles == SKILL_SLOT_STYLE_TIP_ALWAYS) << styles;
            // The flag is turned off again so that the bar of the next style starts with its tip.
            PrefSetFlag(SKILL_SLOT_HIDE_TIPS_PREF, 0);
            FrameDestroy(m_bar);
            m_bar = 0;
        });
    }
}

// Hovering a slot shows its skill's tooltip: the skill's name and its
// description (the full or the concise text, with the scaled numbers); an
// empty slot shows none.
TEST_F(GmSkSlotFrame, HoverShowsTheSkillsNameAndDescription) {
    // A skill with both a name and a description text is needed, because the checks below look for
    // the ids of those texts.
    const uint32_t a = SkSlotTestSkill([](const ConstSkill& row) {
        return SkSlotTestPlain(row) && row.descTextId != TEXTSTRS && row.nameTextId != TEXTSTRS;
    });
    ServerBar({a}, {0});
    MakeBar();
    const auto shownTip = [&](uint32_t hotKey) {
        MoveOntoSlot(hotKey);
        // The tooltip is not there at once after the pointer moves, so two frames pass before it
        // is read.
        Tick(16);
        Tick(16);
        // The word none means there was no tip window, while an empty string means there was one
        // without text, so the two failures look different.
        std::string name = "none", description = "none";
        Run([&] {
            const FrameId tip = FrameGetTipWindow();
            if (!tip)
                return;
            const auto text = [&](uint32_t child) {
                TArray<char16_t> coded;
                CtlTextMlGetCodedText(FrameGetChild(tip, child), &coded);
                // An empty array is not decoded, since there would be no text behind its pointer.
                return coded.Count() ? CodedToText(coded.Ptr()) : std::string();
            };
            name = text(GM_TIP_SKILL_CHILD_NAME);
            description = text(GM_TIP_SKILL_CHILD_DESCRIPTION);
        });
        return std::make_pair(name, description);
    };
    // The description follows the concise-description preference, also
    // while the tip is up.
    const ConstSkill& row = *ConstSkillGetData(a);
    bool concise = false;
    // The first round takes the preference as it stands and the second switches to the other
    // setting, so both descriptions are covered whichever is the default.
    Run([&] { concise = PrefGetFlag(GM_TIP_SKILL_DESCRIPTION_PREF) != 0; });
    for (int round = 0; round < 2; ++round, concise = !concise) {
        if (round)
            Run([&] {
                // The pointer still rests on slot 0 from the first round, so the open tip has to
                // follow the change by itself.
                PrefSetFlag(GM_TIP_SKILL_DESCRIPTION_PREF, concise ? 1 : 0);
                const PrefMsgValue msg{GM_TIP_SKILL_DESCRIPTION_PREF, concise ? 1u : 0u};
                FrameBroadcastMsg(PREF_MSG_FLAG, reinterpret_cast<uintptr_t>(&msg), 0);
            });
        const auto [name, description] = shownTip(0);
        EXPECT_NE(name.find(std::to_string(row.nameTextId)), std::string::npos) << name;
        const uint32_t body = concise ? row.conciseTextId : row.descTextId;
        // Besides the id of the expected text, the opening of its first argument must follow,
        // which shows that the numbers were filled in and not just the bare text chosen.
        EXPECT_NE(description.find(std::to_string(body) + "(10=["), std::string::npos)
            << description << " concise " << concise;
    }
    // The pointer comes from the filled slot, so this also shows that the earlier tip does not
    // stay up over an empty one.
    EXPECT_EQ(shownTip(3).second, "none") << "an empty slot has no tooltip";
}

TEST_F(GmSkSlotFrame, OnlyTheDeckBuilderDarkens) {
    const uint32_t a = SkSlotTestSkill(SkSlotTestPlain);
    ServerBar({a}, {0});
    for (const uint32_t styles : {SKILL_SLOT_STYLE_USABLE, SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON}) {
        MakeBar(styles);
        const bool deck = styles == SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON;
        Run([&] {
            // A word of 1 darkens and 0 lifts it. The slot's own answer and the darkener child are
            // both checked, so the state and what is drawn cannot drift apart.
            FrameBroadcastWords(SKILL_SLOT_UI_DARKEN - FRAME_MSG_GAME, {1});
            EXPECT_EQ(GmSkSlotIsDarkened(Slot(0)), deck);
            EXPECT_EQ(FrameGetChild(Slot(0), SKILL_SLOT_CHILD_DARKENER) != 0, deck);
            FrameBroadcastWords(SKILL_SLOT_UI_DARKEN - FRAME_MSG_GAME, {0});
            EXPECT_FALSE(GmSkSlotIsDarkened(Slot(0)));
            EXPECT_FALSE(FrameGetChild(Slot(0), SKILL_SLOT_CHILD_DARKENER));
            FrameDestroy(m_bar);
            m_bar = 0;
        });
    }
}

TEST_F(GmSkSlotFrame, HeroDropsTakeOnlyUnlockedSkills) {
    constexpr uint32_t HERO = 12, HERO_AGENT = 9;
    const uint32_t unlocked = SkSlotTestSkill(SkSlotTestPlain);
    const uint32_t locked = SkSlotTestSkill(SkSlotTestPlain, {unlocked});
    Run([&] {
        CharMsgArg args[14] = {};
        args[0] = CharMsgArg::Value(HERO);
        args[1] = CharMsgArg::Value(20);
        // The hero's data is added before it is activated. Activation ties the hero to its agent,
        // and the lookup by agent confirms it before a bar is set for that agent.
        CharClient::CharCliGetContext()->heroes.DataAdd(113, args);
        CharClient::CharCliGetContext()->heroes.Activate(HERO, HERO_AGENT, 0, 0);
        ASSERT_TRUE(CharCliHeroFindByAgent(HERO_AGENT));
        // One empty hot key is enough to give the hero a bar. Without one there would be nothing
        // to place a skill on.
        const uint32_t none[1] = {0};
        CharClient::CharCliGetContext()->hotKeys.ServerSetSkillBar(HERO_AGENT, 1, none, none, true);
        // Both bits are set explicitly, so the result does not depend on what the account's set
        // held before.
        AccountClient::Context()->unlocks.skillSet.SetBit(unlocked, true);
        AccountClient::Context()->unlocks.skillSet.SetBit(locked, false);
    });
    MakeBar(SKSLOT_TEST_BAR_STYLES, false);
    // MakeBar would name the player's own agent, so the bar is made without one and told to show
    // the hero here.
    Run([&] { FrameSendMsg(m_bar, FRAME_MSG_EX + 1, HERO_AGENT, 0); });
    Sent();
    const uint32_t agent = HERO_AGENT;
    {
        CLogCapture log;
        // As with a skill that is not owned, the slot accepts the drag and decides at the drop:
        // nothing is sent, and a single log line is written.
        EXPECT_EQ(DropOn(4, {locked, HERO_AGENT, CHAR_SKILL_HOTKEYS}), SKILL_DROP_ACCEPT);
        EXPECT_TRUE(Sent().empty()) << "a skill the account has not unlocked stays off";
        EXPECT_EQ(log.Drain().size(), 1u);
    }
    EXPECT_EQ(DropOn(4, {unlocked, HERO_AGENT, CHAR_SKILL_HOTKEYS}), SKILL_DROP_ACCEPT);
    // Own was not called for this skill. For a hero the account's unlock is what counts, and the
    // skill is placed as copy 0.
    EXPECT_EQ(Sent(), (std::vector<std::string>{Msg(92, {agent, 4u, unlocked, 0u})}));
    Run([&] {
        uint32_t skill = 0, copy = 1;
        GmSkSlotGetSkill(Slot(4), &skill, &copy);
        EXPECT_EQ(skill, unlocked);
        EXPECT_EQ(copy, 0u);
    });
}

TEST_F(GmSkSlotFrame, ABarForgottenUnannouncedIsShownAgainWithOneLine) {
    const uint32_t a = SkSlotTestSkill(SkSlotTestPlain);
    const uint32_t b = SkSlotTestSkill(SkSlotTestPlain, {a});
    // The dropped skill is owned, so the missing bar is the only thing that can keep it from being
    // placed.
    Own(b, 1);
    ServerBar({a, a}, {0, 1});
    MakeBar();
    Sent();
    // What the server's "forget agent" does to the agent's bar: no message.
    Run([&] { CharClient::CharCliGetContext()->hotKeys.Remove(SKSLOT_TEST_AGENT); });
    {
        CLogCapture log;
        // The drop is the moment the slot meets the missing bar. It logs one line, sends nothing
        // and then shows itself empty, as the client would now answer.
        EXPECT_EQ(DropOn(0, FromList(b)), SKILL_DROP_ACCEPT);
        EXPECT_EQ(log.Drain().size(), 1u);
    }
    EXPECT_TRUE(Sent().empty()) << "no bar to place on";
    Run([&] {
        uint32_t skill = 1, copy = 1;
        GmSkSlotGetSkill(Slot(0), &skill, &copy);
        EXPECT_EQ(skill, 0u);
        EXPECT_EQ(copy, 0u);
    });
}

// The agent commander's own bar: a click on a hero's skill there, on a
// game map, orders the hero to use it on the current target (message 28).
TEST_F(GmSkSlotFrame, AClickInTheAgentCommandersBarHasTheHeroUseTheSkill) {
    constexpr uint32_t HERO = 12, HERO_AGENT = 9;
    const uint32_t skill = SkSlotTestSkill(SkSlotTestPlain);
    m_player->mission.map = MISSION_MAP_GAME;
    FrameId commander = 0;
    Run([&] {
        CharMsgArg args[14] = {};
        args[0] = CharMsgArg::Value(HERO);
        args[1] = CharMsgArg::Value(20);
        CharClient::CharCliGetContext()->heroes.DataAdd(113, args);
        CharClient::CharCliGetContext()->heroes.Activate(HERO, HERO_AGENT, 0, 0);
        // The skill sits on hot key 2, so the slot clicked below must be child 2 of the
        // commander's bar.
        const uint32_t skills[3] = {0, 0, skill}, copies[3] = {0, 0, 0};
        CharClient::CharCliGetContext()->hotKeys.ServerSetSkillBar(HERO_AGENT, 3, skills, copies,
                                                                   true);
        // The commander builds its own skill bar as a child, and it is given the hero's agent
        // through a message once it has a size.
        commander = FrameCreate(0, 0, 50, GmAgentCommanderProc, 0, u"Commander");
        const float offset[2] = {100, 100}, size[2] = {300, 90};
        FrameSetRect(commander, offset, size);
        FrameSendMsg(commander, GM_AGENT_COMMANDER_MSG_SET_AGENT, HERO_AGENT, 0);
    });
    Tick(16);
    Sent();
    float rect[4] = {}, client[4], clip[4];
    uint32_t width = 0, height = 0;
    float extent[2] = {1, 1};
    Run([&] {
        // This is the same way from frame to pointer coordinates as in MoveOntoSlot, repeated here
        // because that helper looks up its slots in m_bar.
        FrameLayoutPass();
        const FrameId bar = FrameGetChild(commander, GM_AGENT_COMMANDER_CHILD_SKILLS);
        FrameGetRects(FrameGetChild(bar, 2), rect, client, clip);
        FrameGetScreenSize(&width, &height);
        FrameGetScreenExtent(extent);
    });
    const float x = (rect[0] + rect[2]) / 2, y = (rect[1] + rect[3]) / 2;
    Move(int32_t(x * float(width) / extent[0]),
         int32_t(float(height) - y * float(height) / extent[1]));
    Down();
    Up();
    Settle();
    // The order names the hero's agent, the skill, copy 0 and whatever target is selected at that
    // moment. It is the hero that acts, so the player's agent does not appear.
    EXPECT_EQ(Sent(),
              (std::vector<std::string>{Msg(28, {HERO_AGENT, skill, 0u, AvSelectGetTarget()})}));
    // The commander is not held in m_bar, so TearDown would not find it and the test destroys it
    // here.
    Run([&] { FrameDestroy(commander); });
}

}  // namespace
