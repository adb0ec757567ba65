// The game view's reactions to game UI messages on the controls' harness: a
// stand-in game view that registers by the table and hands every message to
// GmViewMsgProc, a recording host for the game state, camera, agent view,
// post-processing, sounds and chat, recording dialog procedures for the
// floating dialogs the cases look at, and a broadcast recorder for what the
// view says on.
#include "Vh/Ui/Game/GmViewMsg.h"

#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/AgentView/View/AvAgent.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharEffect.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharHeroInt.h"
#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Cinematic/Cli/CinematicCli.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstAccount.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Friend/Friend.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlDistrict.h"
#include "Vh/Ui/Game/AgentText/AtFloat.h"
#include "Vh/Ui/Game/Credits/GmCredits.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmAnnouncement.h"
#include "Vh/Ui/Game/GmContext.h"
#include "Vh/Ui/Game/GmHairStyle.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/Game/GmLeast.h"
#include "Vh/Ui/Game/GmMercenaryRoster.h"
#include "Vh/Ui/Game/GmSelectMission.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "Vh/Ui/Game/GmViewFrame.h"
#include "Vh/Ui/Game/GmViewInput.h"
#include "Vh/Ui/Game/GmVote.h"
#include "Vh/Ui/Game/Inventory/InvAccount.h"
#include "Vh/Ui/UiFrameQueue.h"
#include "tests/TestUtil/AgentView/AvCallLog.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Sound/SndCallLog.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the recording host answers, and its log.
struct GmVmWorld {
    // The view registers its messages on creation, and which rows it takes depends on this value.
    // A test that wants the other set must therefore call CreateView again. Handlers that ask the
    // host while running see a change at once, and the camera test relies on that.
    bool observing = false;
    bool gameMaster = false;
    uint32_t mapKind = 0;
    uint32_t missionFlags = 0;
    // SetUp gives agent 1 a position, so the controlled agent is valid from the start of each
    // test.
    uint32_t controlled = 1;
    bool postAvailable = true;
    // This clock answers the host alone and moves only when a test adds to it. Frame ticks and
    // TimeAdvance leave it as it is.
    uint64_t nowMs = 1000000;
    // Having a key here is what makes an agent valid. Each vector must hold three floats, because
    // the position answer reads indexes 0 to 2 without looking at the size.
    std::map<uint32_t, std::vector<float>> positions;  // valid agents
    // Maps agent to player. One hook reads it forwards and GmVmPlayerAgent searches it backwards,
    // so one entry serves both questions.
    std::map<uint32_t, uint32_t> agentPlayer;
    // Read with the index operator, so an agent without an entry reads as 0 and gains one.
    std::map<uint32_t, uint32_t> allegiance;
    // Presence says whether the item is known, and the value is its amount. The amount is read
    // with the index operator, which adds a missing item with 0 and so makes it known from then
    // on. Ask for presence first.
    std::map<uint32_t, uint32_t> quantity;  // valid items
    std::map<uint32_t, uint32_t> itemKind;
    uint32_t missionKind = 1;
    bool partyFlag7 = true;
    // Keyed by the narrowed name, so the lookup is sensitive to case.
    std::map<std::string, uint32_t> guildStatus;  // members by name: status now
    std::vector<std::string> log;
};

GmVmWorld& GmVmW() {
    // The recording host's lambdas capture nothing and all reach this one object. It outlives each
    // test, which is why SetUp assigns a fresh world.
    static GmVmWorld world;
    return world;
}

// The attribute lets the compiler check the arguments against the format string. It sits on a
// declaration of its own because GCC does not take it on a function definition.
void GmVmLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void GmVmLog(const char* format, ...) {
    // A longer line is cut to 159 characters and its terminator. An expected string beyond that
    // length could not match.
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    GmVmW().log.emplace_back(line);
}

// A name as the log shows it ("-" for none).
std::string GmVmNarrow(const char16_t* text) {
    // Each UTF-16 unit is cut to its low byte, which is lossless for the plain names used here.
    // Coded text turns into arbitrary bytes, so it may only be compared with text narrowed the
    // same way.
    std::string out;
    for (; text && *text; ++text)
        out += char(*text);
    return out.empty() ? "-" : out;
}

// Searches by value and returns the lowest agent number the player owns. With agent 42 owned by
// player 5, player 5 gives 42 and player 6 gives 0.
uint32_t GmVmPlayerAgent(uint32_t player) {
    for (const auto& [agent, owner] : GmVmW().agentPlayer)
        if (owner == player)
            return agent;
    return 0;
}

// The host is filled by position, so the order of these entries must follow the member order of
// GmViewMsgHost. Two neighbours with the same signature would still compile when swapped, and the
// log would then name the wrong call. Questions are answered from the world or with fixed values,
// and actions add one log line each.
GmViewMsgHost GmVmRecordingHost() {
    return GmViewMsgHost{
        [] { return GmVmW().observing; },
        [] { return GmVmW().gameMaster; },
        [] { return GmVmW().mapKind; },
        [] { return GmVmW().missionFlags; },
        []() -> uint32_t { return 7; },
        []() -> uint32_t { return 0; },
        []() -> uint32_t { return 0; },
        []() -> uint32_t { return 100; },
        [] { return GmVmW().controlled; },
        [](uint32_t agent) { return GmVmW().positions.count(agent) != 0; },
        [](uint32_t agent) {
            // Uses find rather than the index operator, because a lookup that added the agent with
            // owner 0 would change what the backward search in GmVmPlayerAgent sees.
            const auto it = GmVmW().agentPlayer.find(agent);
            return it == GmVmW().agentPlayer.end() ? 0u : it->second;
        },
        GmVmPlayerAgent,
        [](uint32_t) -> uint32_t { return 1; },
        [](uint32_t agent) { return GmVmW().positions.count(agent) != 0; },
        [](uint32_t agent) { return GmVmW().allegiance[agent]; },
        [](uint32_t agent, float position[3]) {
            // An agent without a position answers false and leaves the caller's array untouched.
            // The missing agent case of the camera test goes through here.
            const auto it = GmVmW().positions.find(agent);
            if (it == GmVmW().positions.end())
                return false;
            for (int i = 0; i < 3; ++i)
                position[i] = it->second[size_t(i)];
            return true;
        },
        [](uint32_t) -> const char16_t* { return nullptr; },
        [](uint32_t player) -> const char16_t* { return player ? u"Name" : nullptr; },
        []() -> uint32_t { return 0; },
        [](uint32_t agent) { GmVmLog("setTarget %u", agent); },
        [](uint32_t) -> uint32_t { return 0; },
        [](uint32_t agent) { GmVmLog("camFollowAgent %u", agent); },
        [](uint32_t marker) { GmVmLog("camFollowMarker %u", marker); },
        [](uint32_t agent) { GmVmLog("camAgentRemoved %u", agent); },
        [](float strength, float duration) { GmVmLog("shake %.3f %.3f", strength, duration); },
        [](float a, float b, float c) { GmVmLog("shakeSmooth %.3f %.3f %.3f", a, b, c); },
        [](const GmCamTracked& t) { GmVmLog("tracked %u %u %u", t.type, t.value, t.key); },
        [](uint32_t key) { GmVmLog("untracked %u", key); },
        [](uint32_t mode, uint32_t on) { GmVmLog("camMode %u %u", mode, on); },
        [](float eye[3], float lookAt[3], float* fov) {
            // Six different numbers, so that a mix-up of eye and look-at, or of two components,
            // shows in the camera request's answer.
            eye[0] = 1, eye[1] = 2, eye[2] = 3;
            lookAt[0] = 4, lookAt[1] = 5, lookAt[2] = 6;
            *fov = 0.5f;
        },
        [](uint32_t agent) { GmVmLog("lookAt %u", agent); },
        [] { GmVmLog("agentClick"); },
        [](uint32_t on) { GmVmLog("invertY %u", on); },
        [](float x, float y) { GmVmLog("pan %g %g", double(x), double(y)); },
        [](uint32_t player) { GmVmLog("walkPlayer %u", player); },
        [] { GmVmLog("walkResetMove"); },
        [] { GmVmLog("walkCancel"); },
        [] { GmVmLog("walkHold"); },
        [](bool on) { GmVmLog("walkOption %d", on ? 1 : 0); },
        [](float x, float y) { GmVmLog("stick %g %g", double(x), double(y)); },
        [](bool on) { GmVmLog("avEnable %d", on ? 1 : 0); },
        [](uint32_t agent) { GmVmLog("highlight %u", agent); },
        [](uint32_t agent) { GmVmLog("mark %u", agent); },
        [](uint32_t pref, uint32_t value) { GmVmLog("avPref %u %u", pref, value); },
        [] { return GmVmW().postAvailable; },
        [](float level) { GmVmLog("level %g", double(level)); },
        [](float level) { GmVmLog("fade %g", double(level)); },
        [](float a, float b) { GmVmLog("A %.5f %.5f", a, b); },
        [](float c, float d, float e) { GmVmLog("B %.5f %.5f %.5f", c, d, e); },
        [](float f, const uint8_t bgr[3], float saturation) {
            // The three bytes are logged in memory order, blue first, and the preset test writes
            // its expectation in that order too.
            GmVmLog("tint %.5f %u,%u,%u %g", f, bgr[0], bgr[1], bgr[2], double(saturation));
        },
        [](uint32_t sound) { GmVmLog("sound %u", sound); },
        [](uint32_t channel, const char16_t*) { GmVmLog("chat %u", channel); },
        [](const char16_t*) { GmVmLog("chatCommand"); },
        [](const char16_t*, uint32_t mark) { GmVmLog("friendMark %u", mark); },
        [](FrameId) { GmVmLog("labelCreate"); },
        [] { GmVmLog("labelRemove"); },
        [](FrameId, uintptr_t) { GmVmLog("labelShow"); },
        [](FrameId) { GmVmLog("levelLabel"); },
        [](FrameId, bool form) { GmVmLog("proximity %d", form ? 1 : 0); },
        [] { return GmVmW().partyFlag7; },
        [] { return false; },
        [](uint32_t agent) { GmVmLog("tradeRequest %u", agent); },
        [] { GmVmLog("tradeCancel"); },
        [](uint32_t item) { return GmVmW().quantity.count(item) != 0; },
        [](uint32_t item) { return GmVmW().quantity[item]; },
        [](uint32_t) { return TextEncodeId(9); },
        [](uint32_t item) { GmVmLog("discard %u", item); },
        [](uint32_t item, uint32_t quantity, uint32_t bag, uint32_t slot) {
            GmVmLog("moveToBag %u %u %u %u", item, quantity, bag, slot);
        },
        [](uint32_t item, uint32_t agent) { GmVmLog("useOnAgent %u %u", item, agent); },
        [](uint32_t) { return false; },
        [](uint32_t) { return true; },
        [](uint32_t player) { GmVmLog("selectPlayer %u", player); },
        [](uint32_t agent) { GmVmLog("selectAgent %u", agent); },
        [] { return GmVmW().nowMs; },
        [](uint32_t msg) { GmVmLog("notYet 0x%x", msg); },
        [] { return GmVmW().missionKind; },
        [](uint32_t item) { return GmVmW().itemKind[item]; },
        [](uint32_t agent, uint32_t attrib) { GmVmLog("skillAttrib %u %u", agent, attrib); },
        [](uint32_t agent, uint32_t owner) { GmVmLog("skillHero %u %u", agent, owner); },
        [](uint32_t item) { GmVmLog("iconRelease %u", item); },
        [](FrameId, uint32_t code, const char16_t*, bool flag) {
            // The text is left out of the line; the code and the flag are what the cases compare.
            GmVmLog("errorBox %u %d", code, flag ? 1 : 0);
        },
        [](uint32_t quest) { return quest == 7 ? TextEncodeId(9) : nullptr; },
        [](uint32_t searchId) -> const char16_t* { return searchId == 4 ? u"Wayfarers" : nullptr; },
        [] { GmVmLog("send121"); },
        [](uint32_t words[4]) {
            // The first three words come back in the district test as 140 2 3. The fourth is the
            // old instance, which the value of message 0xc5 replaces.
            words[0] = 140, words[1] = 2, words[2] = 3, words[3] = 1;
            return true;
        },
        [] { GmVmLog("heroSync"); },
        [](uint32_t hero) { GmVmLog("heroAdd %u", hero); },
        [](uint32_t hero) { GmVmLog("heroRemove %u", hero); },
        [](uint32_t hero) { return hero == 21 ? 2u : GM_HERO_COMMANDER_SLOTS; },
        [](uint32_t type, const char16_t* character, const char16_t* friendName,
           const char16_t* guildName) {
            // Absent names are written as a dash, so the three columns stay apart and a friend's
            // line differs from a guild member's: the one has no guild name, the other no friend
            // name.
            GmVmLog("person %u %s %s %s", type, GmVmNarrow(character).c_str(),
                    GmVmNarrow(friendName).c_str(), GmVmNarrow(guildName).c_str());
        },
        [](const char16_t* name, uint32_t* status, const char16_t** character) {
            // A name the roster lacks answers false without writing either output.
            const auto it = GmVmW().guildStatus.find(GmVmNarrow(name));
            if (it == GmVmW().guildStatus.end())
                return false;
            *status = it->second;
            *character = u"Char";
            return true;
        },
        []() -> const char16_t* { return u"Myself"; },
        [](uint32_t flag, uint32_t value) { GmVmLog("prefFlag %u %u", flag, value); },
        [](uint32_t value, uint32_t item) { GmVmLog("upgrade %u %u", value, item); },
        [](uint32_t) { return ITEM_FORMULAS; },
    };
}

// The recording dialog: keeps each creation's parameter's first word (0
// without one), answers control message 87 with the "trading" word and 88
// with the partner.
struct GmVmDialogState {
    // One entry for each frame created, in order. The size tells a window that was reused from one
    // that was made anew.
    std::vector<std::pair<uint32_t, uint32_t>> creations;  // {dialog code, first word}
    std::vector<uintptr_t> sets;                           // control message 86's p1
    // Answered by the dialog's own frame, so it has an effect only while a recorded dialog is
    // open.
    uint32_t trading = 0;
    uint32_t partner = 0;
};
GmVmDialogState& GmVmD() {
    static GmVmDialogState state;
    return state;
}

// Notes what the view tells a dialog and answers its two questions from GmVmDialogState. Setting
// and asking end here; creation and other messages go on to GmLeastProc.
uint32_t GmVmDialogProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // Two levels are followed: p1 points to a word holding the creation parameter, and
            // that parameter is itself taken as a pointer to a record. Null at either level gives
            // 0. A dialog that is created with a plain number as its parameter must not use this
            // procedure, as the number would be read as an address.
            const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            // The child code of a dialog is GM_DLG_FIRST_CODE plus its number, which is the form
            // the salvage test expects in the first half of the pair.
            GmVmD().creations.emplace_back(FrameGetChildCode(hdr->frameId),
                                           param ? *reinterpret_cast<const uint32_t*>(param) : 0);
            // Leaves the switch rather than the function, so that GmLeastProc still sees the
            // creation.
            break;
        }
        case FRAME_MSG_EX:
            GmVmD().sets.push_back(p1);
            return 0;
        case FRAME_MSG_EX + 1:
            return GmVmD().trading;
        case FRAME_MSG_EX + 2:
            return GmVmD().partner;
        default:
            break;
    }
    return GmLeastProc(hdr, p1, p2);
}

// The stand-in game view.
bool s_gmVmDispatch = true;
// Holds message numbers without FRAME_MSG_GAME, in order of arrival. A number is noted before its
// handler runs, so a message the handler broadcasts itself comes after the one that caused it, as
// with 0x14e followed by 0xa2.
std::vector<uint32_t> s_gmVmReceived;

// Registers on creation, notes each game message, then offers the message to GmViewMsgProc. Only a
// message that function leaves unhandled goes to FrameDefProc.
uint32_t GmVmViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Registration happens here and asks the host for the mode, so the host must be set before the
    // view is created.
    if (hdr->msgId == FRAME_MSG_CREATE)
        GmViewRegisterMessages(hdr->frameId);
    if (hdr->msgId >= FRAME_MSG_GAME)
        s_gmVmReceived.push_back(hdr->msgId - FRAME_MSG_GAME);
    uint32_t result = 0;
    // The result counts only when GmViewMsgProc returns true. With dispatch off the handlers are
    // skipped, which allows null records to be sent for each row.
    if (s_gmVmDispatch && GmViewMsgProc(hdr, p1, p2, &result))
        return result;
    return FrameDefProc(hdr, p1, p2);
}

// SetUp installs the recording procedure for these dialogs and TearDown removes it from the same
// list. A test that records another dialog, such as the salvage or tome one, has to install and
// remove it itself.
constexpr uint32_t kGmVmRecorded[] = {GM_DLG_TRADE, GM_DLG_INVENTORY, GM_DLG_VENDOR,
                                      GM_DLG_NPC_INTERACT_VENDOR, GM_DLG_TEMPLATES_MANAGE};

// Owns one game view and the host it talks to. Tests broadcast a message with Send or SendValue,
// then compare the log from TakeLog, the view's children and the recorded dialog calls. Log, world
// and dialog state are shared statics, so SetUp renews them and each check empties the log.
class GmViewMsg : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        // Must come before the view is created, since registration already asks the world whether
        // the player is observing.
        GmVmW() = GmVmWorld{};
        // Puts the controlled agent at the origin, so another agent's distance is simply the
        // length of its own position.
        GmVmW().positions[1] = {0, 0, 0};
        GmVmD() = GmVmDialogState{};
        s_gmVmDispatch = true;
        s_gmVmReceived.clear();
        m_host = GmVmRecordingHost();
        Run([this] {
            // Set before PrefStartup, and to a directory that should not exist, so that no real
            // preference file shapes the results.
            PrefSetLocalPath(u"/nonexistent/vh-gm-view-msg/Prefs.ini");
            PrefStartup();
            GmViewInitState();
            // Message state is reset before the host goes in and the view is made, so nothing
            // remembered from an earlier test, such as a warning already given, carries over.
            GmViewMsgReset();
            GmViewMsgSetHost(&m_host);
            for (uint32_t d : kGmVmRecorded)
                GmViewSetDialogProc(d, GmVmDialogProc);
        });
        // Comes last, because creating the view registers its messages through the host that was
        // just set.
        CreateView();
    }
    void TearDown() override {
        Run([this] {
            // The view goes first, while the host and the dialog procedures its handlers may call
            // are still in place.
            FrameDestroy(view);
            for (uint32_t d : kGmVmRecorded)
                GmViewSetDialogProc(d, nullptr);
            // The host is a member of this fixture. It must be unset before the fixture dies, or
            // the view's code would keep a pointer to freed memory.
            GmViewMsgSetHost(nullptr);
            GmViewMsgReset();
            GmViewResetShown();
            GmViewInitState();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CCtlHarness::TearDown();
        // Stopped after the harness has shut down, since the cleanup above runs through the
        // harness.
        CGameThread::Stop();
    }
    // Also replaces an existing view, which is how a test makes the table register anew for
    // another mode.
    void CreateView() {
        Run([this] {
            if (view)
                FrameDestroy(view);
            view = FrameCreate(0, 0, 6, GmVmViewProc, 0, u"View");
            // The height of 768 enters the credits test, which works out from it how far the list
            // travels.
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(view, offset, size);
            GmViewSetSize(size);
        });
        Tick(16);
        // Throws away what creation and the first tick logged, so a test's first TakeLog shows its
        // own messages alone.
        TakeLog();
    }
    // Broadcasts the address of the record, so the message arrives only if the view registered for
    // it. The record may be a temporary: it lives until the Send statement ends, and a handler may
    // not keep its address beyond that.
    template <class T>
    void Send(uint32_t n, const T& record) {
        Run([&] {
            FrameBroadcastMsg(FRAME_MSG_GAME + n, reinterpret_cast<uintptr_t>(&record), 0);
        });
    }
    // Passes the value itself as the first parameter. It serves messages that carry a bare number,
    // a string pointer such as the announcement's, or 0 for a missing record.
    void SendValue(uint32_t n, uintptr_t value) {
        Run([&] { FrameBroadcastMsg(FRAME_MSG_GAME + n, value, 0); });
    }
    // Swapping empties the shared log, so each comparison covers only what happened since the
    // previous one and stray calls cannot slip by.
    std::vector<std::string> TakeLog() {
        std::vector<std::string> out;
        out.swap(GmVmW().log);
        return out;
    }
    // Gives 0 when there is no such child. Unlike Count it does not leave out frames that are
    // being destroyed, so tests call Settle before expecting 0 after a removal that may take time.
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(view, code); });
        return child;
    }
    // Several children may share a code, as two texts over one agent do. Frames already being
    // destroyed are left out.
    uint32_t Count(uint32_t code) {
        uint32_t count = 0;
        Run([&] {
            for (FrameId c = FrameGetFirstChild(view); c; c = FrameGetNextSibling(c))
                if (FrameGetChildCode(c) == code && !FrameIsDestroying(c))
                    ++count;
        });
        return count;
    }
    // False means hidden or absent. A test that needs the difference has to check separately that
    // the child exists.
    bool Shown(uint32_t code) {
        bool shown = false;
        Run([&] { shown = FrameGetChild(view, code) && FrameIsShown(FrameGetChild(view, code)); });
        return shown;
    }
    // Takes the dialog number, not the child code. Count and Child need GM_DLG_FIRST_CODE added to
    // it.
    FrameId DialogFrame(uint32_t dialog) {
        FrameId frame = 0;
        Run([&] { frame = DialogGetFrame(view, dialog); });
        return frame;
    }
    // Drains the captured log, so a second call counts only newer lines. Lines without the
    // searched part are dropped too, so two different parts cannot be counted one after the other.
    size_t Warnings(CLogCapture& log, const char16_t* part) {
        size_t count = 0;
        for (const std::u16string& line : log.DrainText())
            if (line.find(part) != std::u16string::npos)
                ++count;
        return count;
    }
    // The view's code holds a pointer to this object. A test can therefore replace a single hook
    // after SetUp and have it used from the next message on.
    GmViewMsgHost m_host{};
    // Zero until the first CreateView, which uses that to tell whether there is an old view to
    // destroy.
    FrameId view = 0;
};

// ---------------------------------------------------------------------------
// Registration

TEST_F(GmViewMsg, TheTableDrivesRegistrationByMode) {
    uint32_t count = 0;
    const GmViewMsgRow* table = GmViewGetMsgTable(&count);
    // The map keeps the message numbers sorted. Messages go out in that order and the expected
    // list is built in it, so the two vectors can be compared directly.
    std::map<uint32_t, uint32_t> rows;
    // emplace reports false for a number already present, which is how a row listed twice is
    // found.
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_TRUE(rows.emplace(table[i].msg - FRAME_MSG_GAME, table[i].when).second)
            << std::hex << table[i].msg << " is listed twice";
    // Nothing is dispatched: only what reaches the view is looked at.
    s_gmVmDispatch = false;
    for (const bool observing : {false, true}) {
        GmVmW().observing = observing;
        // A new view for each pass, because the registered rows are fixed when the view is
        // created.
        CreateView();
        s_gmVmReceived.clear();
        for (const auto& [n, when] : rows)
            SendValue(n, 0);
        std::vector<uint32_t> expected;
        // The skill log rows are missing from this condition on purpose: the log is off here, so
        // the view must not receive them in either mode.
        for (const auto& [n, when] : rows)
            if (when == GM_VIEW_MSG_ALWAYS || when == GM_VIEW_MSG_SELF ||
                (when == GM_VIEW_MSG_PLAYING && !observing) ||
                (when == GM_VIEW_MSG_OBSERVING && observing))
                expected.push_back(n);
        EXPECT_EQ(s_gmVmReceived, expected) << "observing " << observing;
    }
    // The loop above takes the table at its word. These lines pin single rows, so a row that was
    // dropped or given the wrong mode is noticed as well.
    EXPECT_EQ(rows.count(0x114), 1u);
    EXPECT_EQ(rows.at(0x114), GM_VIEW_MSG_PLAYING);
    EXPECT_EQ(rows.at(0x12b), GM_VIEW_MSG_OBSERVING);
    EXPECT_EQ(rows.at(0x23), GM_VIEW_MSG_SKILL_LOG);
}

// ---------------------------------------------------------------------------
// Agents, texts over agents and monologues

TEST_F(GmViewMsg, FloatingTextsAndMonologuesLiveInTheirAgentRanges) {
    const uint32_t words[16] = {42};  // zeros as long as the longest record
    // Messages 0x0d and 0x0f each put a frame under the same child code, so the count is 2 and a
    // lookup by code alone would not show both.
    Send(0x0d, words);
    Send(0x0f, words);
    EXPECT_EQ(Count(GM_VIEW_RANGE_AGENT_FLOAT + 42), 2u);
    // The agent view's number payloads: the plain eight words {agent, value,
    // source, kind} and the skill form.
    const uint32_t plain[8] = {42, uint32_t(-1234), 9, 2, 0, 0, 0, 0};
    // The value travels as an unsigned word and must come back signed, as -1234.
    Send(0x0f, plain);
    const AvFloatSkillMsg skill{42, 7, u"", 31, 1, 56, 9, 0};
    Send(0x0f, skill);
    Run([] {
        std::vector<std::pair<int32_t, uint32_t>> numbers;
        // The cast picks the numbers out of all floating texts. Kind and icon are packed as kind x
        // 100 + icon, so kind 2 with icon 0 reads 200 and kind 0 with icon 1 reads 1.
        for (CAtFloat* f : AtFloaterList())
            if (const auto* n = dynamic_cast<CAtModelNumber*>(f))
                numbers.emplace_back(n->m_number, n->m_numberKind * 100 + n->m_icon);
        // One entry for each of the three 0x0f records: the zero record, the plain form and the
        // skill form, whose shown number is 56.
        const std::vector<std::pair<int32_t, uint32_t>> expected = {{0, 0}, {-1234, 200}, {56, 1}};
        EXPECT_EQ(numbers, expected);
    });
    EXPECT_EQ(Count(GM_VIEW_RANGE_AGENT_FLOAT + 42), 4u);
    // A single 0x0e clears all four frames of the agent, whichever message made them.
    Send(0x0e, words);
    Settle();
    EXPECT_EQ(Count(GM_VIEW_RANGE_AGENT_FLOAT + 42), 0u);

    Send(0x19, words);
    EXPECT_NE(Child(GM_VIEW_RANGE_AGENT_NAME + 42), 0u);
    Send(0x1a, words);
    Settle();
    EXPECT_EQ(Child(GM_VIEW_RANGE_AGENT_NAME + 42), 0u);

    // A second monologue for the agent replaces the first at once.
    const CharUiAgentText first{42, u"a", {0, 0}};
    Send(0x17, first);
    const FrameId before = Child(GM_VIEW_RANGE_AGENT_MONOLOGUE + 42);
    ASSERT_NE(before, 0u);
    // Sends the very same record again. Equal text must not keep the old frame, which the changed
    // frame id proves.
    Send(0x17, first);
    EXPECT_EQ(Count(GM_VIEW_RANGE_AGENT_MONOLOGUE + 42), 1u);
    EXPECT_NE(Child(GM_VIEW_RANGE_AGENT_MONOLOGUE + 42), before);
}

// The agent view's floating message {agent, text, colour, style, kind}
// becomes a text model over its agent with that colour and style.
TEST_F(GmViewMsg, AFloatingMessageBecomesATextModel) {
    const AvFloatMessageMsg message{42, u"", 0xffffff00, 9, 2, {}};
    Send(0x11, message);
    EXPECT_EQ(Count(GM_VIEW_RANGE_AGENT_FLOAT + 42), 1u);
    Run([] {
        const CAtModelText* text = nullptr;
        // Keeps the first text model found. None may be there, hence the assertion before its
        // fields are read.
        for (CAtFloat* f : AtFloaterList())
            text = text ? text : dynamic_cast<const CAtModelText*>(f);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->m_agent, 42u);
        EXPECT_EQ(text->m_colour, 0xffffff00u);
        EXPECT_EQ(text->m_style, 9);
    });
}

TEST_F(GmViewMsg, AnAgentIdBeyondTheRangeMakesNoChild) {
    // Draining first drops lines captured before the test's own messages, so the count at the end
    // is exact.
    CLogCapture log;
    log.DrainText();
    // GM_VIEW_RANGE_SIZE is the first id that no longer fits, since the ids that do run from 0 to
    // one less. Adding it to the base of a range would give a code outside that range.
    const uint32_t words[8] = {GM_VIEW_RANGE_SIZE, 0, 0, 0, 0, 0, 0, 0};
    Send(0x0d, words);
    Send(0x19, words);
    const CharUiAgentText text{GM_VIEW_RANGE_SIZE, u"a", {0, 0}};
    Send(0x17, text);
    EXPECT_EQ(Child(GM_VIEW_RANGE_AGENT_FLOAT + GM_VIEW_RANGE_SIZE), 0u);
    EXPECT_EQ(Child(GM_VIEW_RANGE_AGENT_NAME + GM_VIEW_RANGE_SIZE), 0u);
    EXPECT_EQ(Child(GM_VIEW_RANGE_AGENT_MONOLOGUE + GM_VIEW_RANGE_SIZE), 0u);
    // One warning for each of the three messages.
    EXPECT_EQ(Warnings(log, u"does not fit a child code"), 3u);
}

TEST_F(GmViewMsg, ADialogueLineForAHiddenFrameBecomesAMonologue) {
    Run([this] {
        // Static because the frame is given only the record's address, and the record has to
        // outlive this lambda.
        static constexpr UiFrameQueueCreate s_kind = {3, 0};
        FrameCreate(view, 0, GM_VIEW_CODE_NPC_DIALOGUE_2, UiFrameQueueProc,
                    reinterpret_cast<uintptr_t>(&s_kind), u"NpcDialogue2");
    });
    // The view's own chat line (a bubble's line, marked 1, is the bubble's).
    CBroadcastRecorder said;
    int viewLines = 0;
    // Counts a line only when its zero field is 0. Lines marked 1 come from a bubble and would
    // otherwise be counted as the view's.
    said.Answer(0x80, [&viewLines](uintptr_t p1) {
        viewLines += reinterpret_cast<const CharUiSpeechAgent*>(p1)->zero == 0 ? 1 : 0;
    });
    const CharUiAgentSays line{42, u"Npc", u"Hello", 0, 0};
    Send(0x0c, line);
    // Reads the counter and sets it back to 0, so each check covers the lines since the last one.
    const auto spoken = [&viewLines] { return std::exchange(viewLines, 0); };
    // While the dialogue frame is there and shown, the view neither writes a chat line nor makes a
    // monologue.
    EXPECT_EQ(spoken(), 0);
    EXPECT_EQ(Child(GM_VIEW_RANGE_AGENT_MONOLOGUE + 42), 0u);

    // The player hid the frame through the customisation.
    Run([this] { GmViewSetShown(view, GM_VIEW_CODE_NPC_DIALOGUE_2, false, 3); });
    Send(0x0c, line);
    EXPECT_EQ(spoken(), 1);
    EXPECT_NE(Child(GM_VIEW_RANGE_AGENT_MONOLOGUE + 42), 0u);
}

TEST_F(GmViewMsg, SpeechShowsAsAMonologueOnlyOnTheRightChannels) {
    // The speech names player 5. The monologue appears at agent 42 only because this entry links
    // the two.
    GmVmW().agentPlayer[42] = 5;
    struct Case {
        uint32_t channel;
        uint32_t missionFlags;
        bool shown;
    };
    // Channels 3 and 11 show a monologue and channel 2 does not. Channel 1 is tried with mission
    // flag 0x40000 set, which keeps it from showing.
    for (const Case& c :
         {Case{3, 0, true}, Case{11, 0, true}, Case{2, 0, false}, Case{1, 0x40000, false}}) {
        GmVmW().mapKind = MISSION_MAP_GAME;
        GmVmW().missionFlags = c.missionFlags;
        const CharUiSpeechPlayer speech{c.channel, u"Hi", 5};
        Send(0x82, speech);
        EXPECT_EQ(Child(GM_VIEW_RANGE_AGENT_MONOLOGUE + 42) != 0, c.shown) << c.channel;
        // Removes the monologue so that the next case cannot pass on a frame left by this one.
        Run([this] { GmViewDestroyAllChildren(view, GM_VIEW_RANGE_AGENT_MONOLOGUE + 42); });
        Settle();
    }
}

// ---------------------------------------------------------------------------
// Camera

TEST_F(GmViewMsg, CameraMessagesReachTheCamera) {
    GmVmW().positions[9] = {300, 400, 0};  // 500 from the controlled agent
    struct Case {
        const char* name;
        std::function<void()> send;
        std::vector<std::string> log;
    };
    // The whole log is compared for each case, so a call too many fails as surely as a missing
    // one. An empty list means the message must not reach the camera at all.
    const std::vector<Case> cases = {
        {"follow", [&] { SendValue(0x22, 9); }, {"camFollowAgent 9"}},
        {"shake",
         [&] {
             Send(0x71, CharUiFloats{2.0f, 1.5f});
         },
         {"shake 2.000 1.500"}},
        {"near agent",
         [&] {
             // The strength falls by 0.0032 for each unit of distance: 2.0 - 500 x 0.0032 = 0.4.
             // The duration stays as sent.
             Send(0x73, CharUiFloatsAgent{2.0f, 1.0f, 9});
         },
         {"shake 0.400 1.000"}},
        // 500 units need a strength above 500 x 0.0032 = 1.6.
        {"far agent",
         [&] {
             Send(0x73, CharUiFloatsAgent{1.5f, 1.0f, 9});
         },
         {}},
        {"missing agent",
         [&] {
             // Agent 77 has no position. Even strength 9 gives no shake, because there is no
             // distance to reckon with.
             Send(0x73, CharUiFloatsAgent{9.0f, 1.0f, 77});
         },
         {}},
        {"point",
         [&] {
             CharUiFloatsPoint point{};
             // The point lies 250 units from the controlled agent: 2.0 - 250 x 0.0032 = 1.2.
             point.a = 2.0f, point.b = 1.0f, point.y = 250.0f;
             Send(0x74, point);
         },
         {"shake 1.200 1.000"}},
        {"tracked, controlled",
         [&] {
             // Skill, value and buff id arrive as type, value and key. The key 5 is what message
             // 0x57 sends later to end the tracking.
             CharEffectTarget target{};
             target.skill = 3, target.value = 4, target.buffId = 5;
             Send(0x55, CharUiEffectTarget{1, &target});
         },
         {"tracked 3 4 5"}},
        {"tracked, other agent",
         [&] {
             // The same effect on agent 9, which is valid but not the controlled one, must not
             // reach the camera.
             CharEffectTarget target{};
             target.skill = 3, target.value = 4, target.buffId = 5;
             Send(0x55, CharUiEffectTarget{9, &target});
         },
         {}},
        {"untracked", [&] { SendValue(0x57, 5); }, {"untracked 5"}},
        {"orbit on",
         [&] { SendValue(0x8d, 0); },
         {"camMode 1 1", "fade 4", "tint 0.00000 0,0,0 0.4", "sound 1"}},
        {"orbit off",
         [&] { SendValue(0x8e, 0); },
         {"camMode 1 0", "walkResetMove", "level 1", "sound 2"}},
    };
    for (const Case& c : cases) {
        c.send();
        EXPECT_EQ(TakeLog(), c.log) << c.name;
    }
    // Observing: the orbit camera without the fade and the sounds.
    GmVmW().observing = true;
    // The mode change did not recreate the view, so this shows that the handlers ask for the mode
    // when the message comes.
    SendValue(0x8d, 0);
    SendValue(0x8e, 0);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"camMode 1 1", "camMode 1 0", "walkResetMove"}));
}

TEST_F(GmViewMsg, TheCameraRequestIsAnswered) {
    float position[3] = {}, lookAt[3] = {}, fov = 0;
    // The request carries pointers to the caller's variables, and the handler writes the host's
    // camera through them. One component from each array is enough, as the host's numbers all
    // differ.
    const CineUiCameraView request{position, lookAt, &fov};
    Send(0x6f, request);
    EXPECT_EQ(position[2], 3.0f);
    EXPECT_EQ(lookAt[0], 4.0f);
    EXPECT_EQ(fov, 0.5f);
}

// ---------------------------------------------------------------------------
// Cinematics, HUD state, layout

TEST_F(GmViewMsg, ACinematicHidesTheHudAndEndsWhereItStarted) {
    // An ordinary child in the place of a HUD part, so that hiding and showing it again can be
    // seen.
    Run([this] { FrameCreate(view, 0, GM_VIEW_CODE_TARGET, GmLeastProc, 0, nullptr); });
    ASSERT_TRUE(Shown(GM_VIEW_CODE_TARGET));
    SendValue(0x76, 1);
    // The order counts as well: the camera mode changes first, then movement, panning and the
    // stick are brought to rest, then the agent view and the labels go.
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"camMode 0 1", "walkResetMove", "pan 0 0", "stick 0 0",
                                        "avEnable 0", "labelRemove", "proximity 0"}));
    EXPECT_FALSE(Shown(GM_VIEW_CODE_TARGET));
    // Monologues are not received while the cinematic runs.
    const CharUiAgentText text{42, u"a", {0, 0}};
    // The same message is sent again after the cinematic, where it does make a monologue. That
    // rules out a faulty record as the reason for the missing child here.
    Send(0x17, text);
    EXPECT_EQ(Child(GM_VIEW_RANGE_AGENT_MONOLOGUE + 42), 0u);

    SendValue(0x7a, 0);
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{"camMode 0 0", "levelLabel", "avEnable 1", "proximity 1"}));
    EXPECT_TRUE(Shown(GM_VIEW_CODE_TARGET));
    Send(0x17, text);
    EXPECT_NE(Child(GM_VIEW_RANGE_AGENT_MONOLOGUE + 42), 0u);
    // The level label is made once.
    SendValue(0x76, 1);
    SendValue(0x7a, 0);
    const std::vector<std::string> log = TakeLog();
    // Only this one call is counted, since the other lines of a second cinematic are expected to
    // repeat.
    EXPECT_EQ(std::count(log.begin(), log.end(), "levelLabel"), 0);
}

TEST_F(GmViewMsg, ARebuildOfAnotherKindDoesNothing) {
    Run([this] { FrameCreate(view, 0, GM_VIEW_CODE_TARGET, GmLeastProc, 0, nullptr); });
    const FrameId before = Child(GM_VIEW_CODE_TARGET);
    // Kinds 0, 1 and 3 must leave the children alone. An unchanged frame id shows the target was
    // not destroyed and made again, which looking for a child alone would miss.
    for (const uint32_t kind : {0u, 1u, 3u}) {
        const uint32_t words[1] = {kind};
        Send(0x86, words);
    }
    Settle();
    EXPECT_EQ(Child(GM_VIEW_CODE_TARGET), before);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
}

TEST_F(GmViewMsg, PreferenceFlagsSetTheViewAndItsParts) {
    struct Case {
        uint32_t pref, value;
        std::vector<std::string> log;
        // Flags the case must leave set and flags it must leave clear. Flags named in neither are
        // not looked at.
        uint32_t flagsSet, flagsClear;
    };
    // The order matters for preference 21: value 0 sets its flag first, so that value 1 has
    // something to clear.
    for (const Case& c :
         {Case{21, 0, {}, GM_VIEW_FLAG_NO_PREF_21, 0}, Case{21, 1, {}, 0, GM_VIEW_FLAG_NO_PREF_21},
          Case{22, 1, {"invertY 1"}, 0, 0}, Case{66, 1, {"walkOption 1"}, 0, 0},
          Case{57, 1, {"avPref 57 1"}, 0, 0}, Case{89, 1, {}, GM_VIEW_FLAG_PREF_89, 0}}) {
        const PrefMsgValue value{c.pref, c.value};
        Send(0x141, value);
        EXPECT_EQ(TakeLog(), c.log) << c.pref;
        // Masking with both sets and comparing with the first checks the two demands in one step.
        // Cases with no flags pass here and are judged by their log alone.
        EXPECT_EQ(GmViewGetFlags() & (c.flagsSet | c.flagsClear), c.flagsSet) << c.pref;
    }
}

// ---------------------------------------------------------------------------
// Post-processing presets

TEST_F(GmViewMsg, PresetsFollowTheirTable) {
    // The table as red, green, blue; the tint goes out blue, green, red.
    struct Row {
        // a and b go to stage A, c, d and e to stage B, and f is how strongly the tint counts.
        float a, b, c, d, e, f;
        uint32_t r, g, bl;
    };
    const Row rows[GM_VIEW_PRESETS] = {
        {0.6f, 1.01f, 0.015f, 3.4f, 2.0f, 0.75f, 255, 92, 0},
        {0.8f, 1.02f, 0.04f, 0.75757f, 1.0f, 0.0f, 255, 255, 255},
        {0.6f, 1.01f, 0.01f, 2.5757f, 0.5f, 1.0f, 0, 149, 67},
        {0.6f, 1.01f, 0.01f, 1.7575f, 0.5f, 1.0f, 252, 120, 120},
        {0.8f, 1.02f, 0.04f, 1.2f, 2.0f, 1.0f, 248, 240, 28},
        {0.9f, 1.04f, 0.04f, 0.75757f, 1.0f, 0.0f, 255, 255, 255},
        {0.7f, 1.04f, 0.02f, 1.6f, 1.0f, 0.75f, 237, 95, 18},
        {0.6f, 1.01f, 0.01f, 0.75757f, 0.5f, 1.0f, 0, 149, 67},
        {0.6f, 1.01f, 0.01f, 0.75757f, 0.5f, 1.0f, 252, 120, 120},
    };
    for (uint32_t preset = 0; preset < GM_VIEW_PRESETS; ++preset) {
        for (const float strength : {0.0f, 0.5f, 1.0f}) {
            Send(0x34, CharUiValueFraction{preset, strength});
            // At strength 0 the preset is switched off: the level goes back to 1 and none of the
            // stages is set.
            std::vector<std::string> expected = {"level 1"};
            if (strength != 0.0f) {
                const Row& r = rows[preset];
                // The strength counts squared but for the first preset.
                const float s = preset == 0 ? strength : strength * strength;
                char line[4][96];
                // b moves from 1 towards its table value while a is scaled from 0. Preset 1 at
                // strength 0.5 gives s = 0.25, so A is 0.8 x 0.25 = 0.20000 and 1 + 0.02 x 0.25 =
                // 1.00500.
                snprintf(line[0], sizeof(line[0]), "A %.5f %.5f", r.a * s, 1 + (r.b - 1) * s);
                // Preset 0 at strength 0.5 keeps s = 0.5, so the tint is 0.75 x 0.5 = 0.37500 with
                // the colour 0,92,255.
                snprintf(line[1], sizeof(line[1]), "tint %.5f %u,%u,%u 1", r.f * s, r.bl, r.g, r.r);
                // Only c is scaled; d and e go out unchanged at each strength.
                snprintf(line[2], sizeof(line[2]), "B %.5f %.5f %.5f", r.c * s, r.d, r.e);
                snprintf(line[3], sizeof(line[3]), "fade 1");
                expected = {line[0], line[1], line[2], line[3]};
            }
            EXPECT_EQ(TakeLog(), expected) << preset << " at " << strength;
        }
    }
    // Without post-processing, and with an unknown preset, nothing.
    Send(0x34, CharUiValueFraction{GM_VIEW_PRESETS, 1.0f});
    // Switched off after the unknown preset was sent, so each of the two refusals is tested by
    // itself.
    GmVmW().postAvailable = false;
    Send(0x34, CharUiValueFraction{1, 1.0f});
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// Dialogs and windows

TEST_F(GmViewMsg, ATradeOpensItsWindowsAndIgnoresASecondRequest) {
    // The trade record names a player, but the window needs that player's agent. Player 5
    // therefore gets agent 42, which is also valid.
    GmVmW().agentPlayer[42] = 5;
    GmVmW().positions[42] = {0, 0, 0};
    Run([this] { FrameCreate(view, 0, GM_VIEW_CODE_TRADE_BUTTON, GmLeastProc, 0, nullptr); });
    // Asked by the partner: the prompt, the trade window alone.
    const uint32_t asked[2] = {1, 5};
    Send(0x165, asked);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"friendMark 4", "sound 4"}));
    EXPECT_NE(DialogFrame(GM_DLG_TRADE), 0u);
    EXPECT_EQ(DialogFrame(GM_DLG_INVENTORY), 0u);

    // A second request while the window is open: one warning, the trade
    // goes on undisturbed.
    CLogCapture log;
    log.DrainText();
    const FrameId trade = DialogFrame(GM_DLG_TRADE);
    const uint32_t again[2] = {0, 5};
    Send(0x165, again);
    EXPECT_EQ(Warnings(log, u"trade request"), 1u);
    // The same frame id, together with a single creation, shows that the window was neither closed
    // nor rebuilt.
    EXPECT_EQ(DialogFrame(GM_DLG_TRADE), trade);
    EXPECT_EQ(GmVmD().creations.size(), 1u);

    // Closed, then asking: trade window, inventory, the trade button hidden.
    Run([this] { GmViewShowDialog(view, GM_DLG_TRADE, false, 0); });
    // Shows the button again beforehand, so that finding it hidden afterwards is the work of this
    // message.
    Run([this] { GmViewSetShown(view, GM_VIEW_CODE_TRADE_BUTTON, true, 0); });
    Send(0x165, again);
    EXPECT_NE(DialogFrame(GM_DLG_TRADE), 0u);
    EXPECT_NE(DialogFrame(GM_DLG_INVENTORY), 0u);
    EXPECT_FALSE(Shown(GM_VIEW_CODE_TRADE_BUTTON));
    // A player without an agent: nothing.
    Run([this] { GmViewShowDialog(view, GM_DLG_TRADE, false, 0); });
    // Player 6 owns no agent in this world, so the backward lookup gives 0.
    const uint32_t stranger[2] = {0, 6};
    Send(0x165, stranger);
    EXPECT_EQ(DialogFrame(GM_DLG_TRADE), 0u);
}

TEST_F(GmViewMsg, TheTradeTargetRequestsOrKeepsTheTrade) {
    GmVmW().agentPlayer[42] = 5;
    GmVmW().positions[42] = {0, 0, 0};
    GmVmW().agentPlayer[43] = 6;
    GmVmW().positions[43] = {0, 0, 0};
    const uint32_t target[1] = {42};
    Send(0x1b0, target);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"tradeRequest 42"});
    Run([this] { GmViewShowDialog(view, GM_DLG_TRADE, true, 0); });
    // The view learns the partner by asking the open window, so this word decides whether the
    // target is the same player or another.
    GmVmD().partner = 5;
    Send(0x1b0, target);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
    // The same partner: the window is told the player again.
    EXPECT_EQ(GmVmD().sets, std::vector<uintptr_t>{5});
    const uint32_t other[1] = {43};
    Send(0x1b0, other);
    // The old trade is cancelled before the new one is requested, and the old window closes with
    // it.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"tradeCancel", "tradeRequest 43"}));
    EXPECT_EQ(DialogFrame(GM_DLG_TRADE), 0u);
}

TEST_F(GmViewMsg, VendorsChooseTheirDialogAndKeepTheBigState) {
    struct Case {
        uint32_t kind;
        uint32_t dialog;
        size_t creations;  // in total so far
        // What the vendor frame's user data must hold: 0 for the small layout, 1 for the big one.
        uintptr_t big;
    };
    // One interaction: the faction service has its own dialog; a buy opens
    // the small vendor frame, the guild register switches that same frame to
    // the big layout, and later services keep it.
    for (const Case& c : {Case{6, GM_DLG_NPC_INTERACT_VENDOR, 1, 0}, Case{1, GM_DLG_VENDOR, 2, 0},
                          Case{8, GM_DLG_VENDOR, 2, 1}, Case{9, GM_DLG_VENDOR, 2, 1},
                          Case{3, GM_DLG_VENDOR, 2, 1}}) {
        // Zeroed, so open is 0 and the record belongs to the interaction already going on.
        CharUiDialogElement element{};
        element.kind = c.kind;
        element.agent = 42;
        Send(0xb5, element);
        const FrameId vendor = DialogFrame(c.dialog);
        ASSERT_NE(vendor, 0u) << c.kind;
        EXPECT_EQ(GmVmD().creations.size(), c.creations) << c.kind;
        if (c.dialog == GM_DLG_VENDOR) {
            uintptr_t big = 0;
            Run([&] { big = FrameGetUserData(vendor); });
            EXPECT_EQ(big, c.big) << c.kind;
        }
    }
    // Every record reached its frame as control message 86.
    EXPECT_EQ(GmVmD().sets.size(), 5u);
    // A new interaction closes the others first: a fresh, small vendor frame.
    CharUiDialogElement element{};
    element.kind = 3;
    element.agent = 42;
    // With open set, the vendor windows are closed before the new one is made, so the big layout
    // of the old frame is lost with it.
    element.open = 1;
    Send(0xb5, element);
    EXPECT_EQ(GmVmD().creations.size(), 3u);
    const FrameId fresh = DialogFrame(GM_DLG_VENDOR);
    ASSERT_NE(fresh, 0u);
    // Starts at a value that is neither layout, so the check cannot pass on a variable nobody
    // wrote.
    uintptr_t big = 9;
    Run([&] { big = FrameGetUserData(fresh); });
    EXPECT_EQ(big, 0u);
}

TEST_F(GmViewMsg, TheTemplateManagerIsRaisedWhenOpen) {
    const uint32_t words[2] = {2, 0};
    Send(0x1c7, words);
    // The second message finds the manager open and must not create it again.
    Send(0x1c7, words);
    EXPECT_EQ(GmVmD().creations.size(), 1u);
    EXPECT_NE(DialogFrame(GM_DLG_TEMPLATES_MANAGE), 0u);
}

// ---------------------------------------------------------------------------
// Start menu, popups and notices

TEST_F(GmViewMsg, HeroBehaviourNoticesNameKnownBehavioursOnly) {
    CLogCapture log;
    // Modes 0 and 2 lie within the named behaviours; 3 is the first one past them and 7 lies
    // further out.
    for (const uint32_t mode : {0u, 2u, 3u, 7u}) {
        CharHeroActive hero{};
        hero.agent = 42;
        hero.aiMode = mode;
        Send(0x3a, hero);
        EXPECT_EQ(TakeLog(),
                  mode <= 2 ? std::vector<std::string>{"chat 11"} : std::vector<std::string>{})
            << mode;
    }
    // Two unknown modes were sent, yet at most one warning is allowed. Having none would pass too.
    EXPECT_LE(Warnings(log, u"hero behaviour"), 1u);
}

TEST_F(GmViewMsg, TheErrorLineShowsInItsColourAndFades) {
    std::u16string coded;
    // The coded text is copied into a string of the test's own, so the pointer in the record stays
    // good for both sends.
    Run([&] { coded = TextEncodeId(5); });
    // Channel 7 is the one that makes the line. The same text on channel 6 further down makes
    // none.
    const CharUiSpeech speech{7, coded.c_str()};
    Send(0x7f, speech);
    const FrameId line = Child(GM_VIEW_CODE_ERROR_LINE);
    ASSERT_NE(line, 0u);
    uint32_t colour = 0;
    Run([&] { colour = CtlTextGetColor(line); });
    EXPECT_EQ(colour, 0xfffc423bu);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"sound 3"});
    // Another channel: no line.
    Run([this] { GmViewDestroyAllChildren(view, GM_VIEW_CODE_ERROR_LINE); });
    Settle();
    const CharUiSpeech chat{6, coded.c_str()};
    Send(0x7f, chat);
    EXPECT_EQ(Child(GM_VIEW_CODE_ERROR_LINE), 0u);
}

// A completion notice makes the celebration (child 8) and reaches it once;
// later notices reach it once too (it registered for them itself), so its
// reward goes to the chat once per notice.
TEST_F(GmViewMsg, EachCompletionNoticeReachesTheCelebrationOnce) {
    std::vector<std::u16string> lines;
    CBroadcastRecorder chat;
    // Listens to the chat text the celebration broadcasts for its reward. A doubled delivery of
    // the notice would show as two lines.
    chat.Answer(COMM_UI_CHANNEL_TEXT, [&](uintptr_t p1) {
        lines.emplace_back(reinterpret_cast<const CommUiChannelText*>(p1)->text);
    });
    const CharNoticeEntry entry{4, {50, 0, 0}};
    const CharUiNotice notice{0, 1, &entry, {0, 0}};
    Send(CHAR_UI_NOTICE_108, notice);
    EXPECT_NE(Child(GM_VIEW_CODE_QUEST_COMPLETE), 0u);
    EXPECT_EQ(lines.size(), 1u);
    lines.clear();
    Send(CHAR_UI_NOTICE_108, notice);
    // The second notice must find the celebration that is already there and not put another beside
    // it.
    EXPECT_EQ(Count(GM_VIEW_CODE_QUEST_COMPLETE), 1u);
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(GmViewMsg, TheTradeButtonFollowsTheTarget) {
    GmVmW().agentPlayer[42] = 5;
    GmVmW().positions[42] = {0, 0, 0};
    // The controlled agent belongs to a player as well, so the own agent case is refused for being
    // oneself and not for lacking a player.
    GmVmW().agentPlayer[1] = 4;
    Run([this] { FrameCreate(view, 0, GM_VIEW_CODE_TRADE_BUTTON, GmLeastProc, 0, nullptr); });
    struct Case {
        const char* name;
        uint32_t target;
        uint32_t allegiance;
        uint32_t trading;
        bool shown;
    };
    // The trading case stands last because it leaves the trade window open, which would hide the
    // button in cases after it.
    for (const Case& c : {Case{"player", 42, 0, 0, true}, Case{"enemy", 42, 3, 0, false},
                          Case{"own agent", 1, 0, 0, false}, Case{"monster", 77, 0, 0, false},
                          Case{"trading", 42, 0, 1, false}}) {
        GmVmW().allegiance[42] = c.allegiance;
        GmVmD().trading = c.trading;
        // The trading word is answered by the trade window's procedure, so the window must be open
        // for it to be seen.
        if (c.trading)
            Run([this] { GmViewShowDialog(view, GM_DLG_TRADE, true, 0); });
        const uint32_t words[6] = {c.target, 0, 0, 0, 0, 0};
        Send(0x20, words);
        EXPECT_EQ(Shown(GM_VIEW_CODE_TRADE_BUTTON), c.shown) << c.name;
    }
}

TEST_F(GmViewMsg, ASingleItemIsDiscardedOnlyAfterAQuietMinute) {
    GmVmW().mapKind = MISSION_MAP_GAME;
    GmVmW().quantity[500] = 1;
    GmVmW().quantity[501] = 5;
    // Calls the view's function directly, so the cases depend on the item, the trade and the clock
    // but not on a message.
    const auto offer = [this](uint32_t item) { Run([&] { GmViewOfferItemDiscard(view, item); }); };
    // No trade ever: at once.
    offer(500);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"discard 500"});
    // A stack always asks for the amount.
    offer(501);
    EXPECT_NE(Child(GM_VIEW_CODE_ITEM_SPLIT), 0u);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
    // The trade window reported a change within the minute: a question,
    // whose confirmation discards the item.
    Run([this] {
        // Built as the trade window would send it: the child code is the dialog's number plus
        // GM_DLG_FIRST_CODE. The view notes the host's time when it arrives.
        const FrameMsgNotify changed{0, GM_DLG_FIRST_CODE + GM_DLG_TRADE, 7, 0, 0};
        GmViewNotify(view, changed);
    });
    // One millisecond short of the minute, so the question must still come. Adding 1 further down
    // makes it exactly 60000, and the item goes at once.
    GmVmW().nowMs += 59999;
    offer(500);
    const FrameId question = Child(GM_VIEW_CODE_ITEM_CONFIRM);
    ASSERT_NE(question, 0u);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
    Run([&] {
        // Notification 12 from the question's child is the confirmation. The item number is not in
        // it, so the view has to find it through the question.
        const FrameMsgNotify confirmed{question, GM_VIEW_CODE_ITEM_CONFIRM, 12, 0, 0};
        GmViewNotify(view, confirmed);
    });
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"discard 500"});
    // Takes the answered question away, so that the later checks for one see a new frame.
    Run([this] { GmViewDestroyAllChildren(view, GM_VIEW_CODE_ITEM_CONFIRM); });
    Settle();
    GmVmW().nowMs += 1;
    offer(500);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"discard 500"});
    // A trade going on: a question.
    Run([this] { GmViewShowDialog(view, GM_DLG_TRADE, true, 0); });
    // Here the minute has passed and the open trade alone must bring the question.
    GmVmD().trading = 1;
    offer(500);
    EXPECT_NE(Child(GM_VIEW_CODE_ITEM_CONFIRM), 0u);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
    // An unknown item: nothing.
    offer(999);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
}

TEST_F(GmViewMsg, AnOfferedItemOpensTheInventoryOnceWhereItemsAreOffered) {
    GmVmW().quantity[500] = 1;
    // Kind 6 is the one held back from the offer. Item 500 has no entry and reads as kind 0.
    GmVmW().itemKind[600] = 6;
    GmVmW().quantity[600] = 1;
    struct Case {
        const char* name;
        uint32_t missionKind;
        uint32_t item;
        bool inventory;
        // Preference 48 asks for the inventory to open once. It is used up by an item that would
        // count, even when the mission kind keeps the window shut, and is kept for an unknown item
        // or a held back kind.
        uint32_t prefAfter;
    };
    for (const Case& c :
         {Case{"offered", 1, 500, true, 0}, Case{"kept kind", 1, 600, false, 1},
          Case{"other mission", 2, 500, false, 0}, Case{"unknown item", 1, 999, false, 1}}) {
        GmVmW().missionKind = c.missionKind;
        Run([this] {
            // Set anew for each case, since the case before may have cleared it.
            PrefSetFlag(48, 1);
            GmViewShowDialog(view, GM_DLG_INVENTORY, false, 0);
        });
        SendValue(0xf6, c.item);
        EXPECT_EQ(DialogFrame(GM_DLG_INVENTORY) != 0, c.inventory) << c.name;
        uint32_t pref = 0;
        Run([&] { pref = PrefGetFlag(48); });
        EXPECT_EQ(pref, c.prefAfter) << c.name;
    }
    // Without the preference: nothing.
    Run([] { PrefSetFlag(48, 0); });
    SendValue(0xf6, 500);
    EXPECT_EQ(DialogFrame(GM_DLG_INVENTORY), 0u);
}

TEST_F(GmViewMsg, ItemsMovedIntoABagAskOrMove) {
    GmVmW().quantity[500] = 7;
    // The words are item, bag, slot and whether to ask for an amount. Without asking, the whole
    // stack of 7 moves.
    const uint32_t move[4] = {500, 2, 3, 0};
    Send(0x1ab, move);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"moveToBag 500 7 2 3"});
    const uint32_t ask[4] = {500, 2, 3, 1};
    Send(0x1ab, ask);
    EXPECT_NE(Child(GM_VIEW_CODE_ITEM_AMOUNT), 0u);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// Credits

uint32_t GmVmCreditCount(uint32_t chapter) {
    // The cursor starts at 0 and is moved on by each call. It must not be reset within the loop,
    // or the count would not end.
    uint32_t cursor = 0;
    uint32_t count = 0;
    while (ConstCreditsGetNext(chapter, &cursor))
        ++count;
    return count;
}

// List items are numbered from 1 without gaps, so the first missing id ends the count. A list of 0
// counts as empty.
uint32_t GmVmListItems(FrameId list) {
    uint32_t count = 0;
    while (list && CtlFrameListGetItemFrameId(list, count + 1))
        ++count;
    return count;
}

// The roll shows the chapter the message names, scrolls over the whole view
// by the millisecond clock and removes itself once the list has passed; a
// second message while it rolls makes no second roll.
TEST_F(GmViewMsg, TheCreditsRollShowsItsChapterAndRemovesItself) {
    const uint32_t chapter = 2;
    // An empty chapter would make the later comparison one of 0 with 0.
    ASSERT_GT(GmVmCreditCount(chapter), 0u);
    const uint32_t words[1] = {chapter};
    Send(0x99, words);
    const FrameId roll = Child(GM_VIEW_CODE_CREDITS);
    ASSERT_NE(roll, 0u);
    Settle();
    Tick(0);  // lays the categories out, without time
    float listHeight = 0;
    Run([&] {
        EXPECT_EQ(FrameGetLayer(roll), -5);
        const FrameId list = GmCreditsGetList(roll);
        EXPECT_EQ(GmVmListItems(list), GmVmCreditCount(chapter));
        float offset[2] = {}, size[2] = {};
        // Read only after the layout tick, because the list's height enters the expected running
        // time.
        FrameGetPlacement(list, offset, size, nullptr, nullptr);
        listHeight = size[1];
    });
    // Names another chapter, so a roll that was replaced or refilled would show a different number
    // of items and not merely a second frame.
    const uint32_t other[1] = {3};
    Send(0x99, other);
    EXPECT_EQ(Count(GM_VIEW_CODE_CREDITS), 1u);
    Run([&] { EXPECT_EQ(GmVmListItems(GmCreditsGetList(roll)), GmVmCreditCount(chapter)); });
    // The view is 768 high: the list travels 768 + its own height (without
    // string files its categories hold only their headings' spacing).
    const float seconds = (768.0f + listHeight) / GM_CREDITS_SPEED;
    uint32_t elapsed = 0;
    // The second condition ends the loop five seconds late, so a roll that stays fails the check
    // instead of hanging the test.
    while (Child(GM_VIEW_CODE_CREDITS) && elapsed < uint32_t(seconds) + 5) {
        // The roll goes by the millisecond clock, which a tick alone does not move. Both are
        // advanced by the same second.
        Run([] { TimeAdvance(1000); });
        Tick(1000);
        ++elapsed;
    }
    EXPECT_EQ(Child(GM_VIEW_CODE_CREDITS), 0u) << "the roll removed itself";
    // Time is counted in whole seconds, so the roll may end up to one step after the reckoned time
    // but not before it.
    EXPECT_GE(float(elapsed), seconds);
    EXPECT_LE(float(elapsed), seconds + 1.0f);
}

// A hit's flash covers the view at half its colour's opacity at once and is
// gone, frame and all, once its quarter second has passed; a second flash
// while the first fades is a frame of its own.
TEST_F(GmViewMsg, AFlashFadesFromHalfOpacityAndGoes) {
    const GmOverlayRequest red{0xFFC02020, 1};
    Send(0x1f, red);
    const FrameId flash = Child(GM_VIEW_CODE_OVERLAY);
    ASSERT_NE(flash, 0u);
    Run([&] {
        EXPECT_FLOAT_EQ(FrameGetOpacity(flash), GM_OVERLAY_START_OPACITY);
        EXPECT_EQ(FrameGetLayer(flash), 1);
        // The user data holds what the colour is drawn with; only its presence is checked.
        EXPECT_NE(FrameGetUserData(flash), 0u) << "the colour's material";
    });
    Run([] { TimeAdvance(50); });
    Tick(50);
    Run([&] { EXPECT_LT(FrameGetOpacity(flash), GM_OVERLAY_START_OPACITY); });
    // Sent 50 ms into the first flash, while that one still shows, so both must be counted.
    Send(0x1f, red);
    EXPECT_EQ(Count(GM_VIEW_CODE_OVERLAY), 2u);
    // Starts at 50, the age of the first flash when the second began. The second lasts 250 ms, so
    // the count cannot reach zero before 50 + 250 = 300.
    uint32_t ms = 50;
    while (Count(GM_VIEW_CODE_OVERLAY) && ms < 2000) {
        Run([] { TimeAdvance(50); });
        Tick(50);
        ms += 50;
    }
    EXPECT_EQ(Count(GM_VIEW_CODE_OVERLAY), 0u);
    EXPECT_GE(ms, 300u) << "the second flash lived its quarter second";
}

// The credits window opens on the last chapter as a dialog of its own size
// and place, and stays until closed.
TEST_F(GmViewMsg, TheCreditsWindowOpensOnTheLastChapter) {
    SendValue(0x170, 0);
    const FrameId window = Child(GM_VIEW_CODE_CREDITS_2);
    ASSERT_NE(window, 0u);
    // A second message must leave the one window in place.
    SendValue(0x170, 0);
    EXPECT_EQ(Count(GM_VIEW_CODE_CREDITS_2), 1u);
    Run([&] {
        const FrameId chapters = FrameGetChild(window, GM_CREDITS_CHILD_CHAPTERS);
        ASSERT_TRUE(chapters);
        // The selection counts from 0 while chapters start at GM_CREDITS_CHAPTER_FIRST, hence the
        // difference.
        EXPECT_EQ(CtlDropListGetSelection(chapters),
                  GM_CREDITS_CHAPTER_LAST - GM_CREDITS_CHAPTER_FIRST);
        EXPECT_EQ(GmVmListItems(GmCreditsGetList(window)),
                  GmVmCreditCount(GM_CREDITS_CHAPTER_LAST));
        EXPECT_TRUE(FrameHasClass(window, UiCtlDlgProc));
    });
    // A full minute on both clocks, the treatment that makes the rolling credits remove
    // themselves.
    Run([] { TimeAdvance(60000); });
    Tick(60000);
    EXPECT_EQ(Child(GM_VIEW_CODE_CREDITS_2), window) << "the window does not roll away";
}

// The rows that tell the skill lists, the icon lists, the party's error box
// and the notice queue: each record and what reaches the host.
TEST_F(GmViewMsg, AttributeItemPartyAndSalvageRowsReachTheirModules) {
    const CharAttrib attrib = {12, 3, 4, 0, 0};
    // Owner 100 is the number the host gives as a fixed answer for the player's own, and 55 is
    // somebody else. Both heroes reach the skill list, but only the own one is added to the hero
    // side.
    const PartyHero ownHero = {41, 100, 2, {}, 0};
    const PartyHero otherHero = {42, 55, 3, {}, 0};
    const char16_t* coded = TextEncodeId(9);
    struct Case {
        const char* what;
        uint32_t msg;
        std::function<void()> send;
        std::vector<std::string> log;
        // True unless a case says otherwise. The last case turns it off to send a travel result
        // that would be boxed if it were on.
        bool partyFlag7 = true;
    };
    const Case cases[] = {
        {"attribute taken off",
         0x2d,
         [&] {
             Send(0x2d, CharUiAgentValue{5, 17});
         },
         {"skillAttrib 5 17"}},
        {"attribute changed",
         0x30,
         [&] {
             // The attribute's number is the first word of the record pointed to, here 12. The
             // case after it sends no record and must log nothing.
             Send(0x30, CharUiAttrib{5, &attrib});
         },
         {"skillAttrib 5 12"}},
        {"attribute without record",
         0x30,
         [&] {
             Send(0x30, CharUiAttrib{5, nullptr});
         },
         {}},
        {"own hero added",
         0x11e,
         [&] {
             Send(0x11e, PartyUiHero{3, &ownHero});
         },
         {"skillHero 41 100", "heroAdd 2"}},
        {"another's hero added",
         0x11e,
         [&] {
             Send(0x11e, PartyUiHero{3, &otherHero});
         },
         {"skillHero 42 55"}},
        {"party changed",
         0x114,
         [&] {
             Send(0x114, std::array<uint32_t, 2>{3, 0});
         },
         {"heroSync"}},
        {"item left its bag",
         0xf1,
         [&] {
             // The item is the second word of this message, while the three after it carry the
             // item first.
             Send(0xf1, std::array<uint32_t, 4>{1, 77, 2, 3});
         },
         {"iconRelease 77"}},
        {"item destroyed",
         0xf9,
         [&] { Send(0xf9, std::array<uint32_t, 1>{78}); },
         {"iconRelease 78"}},
        {"item changed",
         0x106,
         [&] { Send(0x106, std::array<uint32_t, 1>{79}); },
         {"iconRelease 79"}},
        {"item files ready",
         0x107,
         [&] { Send(0x107, std::array<uint32_t, 1>{80}); },
         {"iconRelease 80"}},
        {"no item", 0x106, [&] { Send(0x106, std::array<uint32_t, 1>{0}); }, {}},
        {"travel result boxed with link",
         0x13a,
         [&] {
             // Result 81 boxes the text with the flag set and result 80 with it clear. The index
             // must be 8: the same result with 7 shows no box.
             Send(0x13a, PartyUiIndexResult{81, 8, coded});
         },
         {"errorBox 6 1"}},
        {"travel result boxed",
         0x13a,
         [&] {
             Send(0x13a, PartyUiIndexResult{80, 8, coded});
         },
         {"errorBox 6 0"}},
        {"travel result of another index",
         0x13a,
         [&] {
             Send(0x13a, PartyUiIndexResult{81, 7, coded});
         },
         {}},
        {"basic bag 0 attached",
         0xe3,
         [&] {
             // The second word is the bag slot. Slot 0 sets preference flag 61 and slot 4 sets 79,
             // while slot 21 has no flag.
             Send(0xe3, std::array<uint32_t, 3>{9, 0, 77});
         },
         {"prefFlag 61 1"}},
        {"basic bag 4 attached",
         0xe3,
         [&] {
             Send(0xe3, std::array<uint32_t, 3>{9, 4, 77});
         },
         {"prefFlag 79 1"}},
        {"another bag slot",
         0xe3,
         [&] {
             Send(0xe3, std::array<uint32_t, 3>{9, 21, 77});
         },
         {}},
        {"no bag record", 0xe3, [&] { SendValue(0xe3, 0); }, {}},
        {"salvage closed", 0x100, [&] { SendValue(0x100, 0); }, {"send121"}},
        {"salvage closed too", 0x101, [&] { SendValue(0x101, 0); }, {"send121"}},
        {"a listed party asks to join",
         0x137,
         [&] {
             // The host knows a party under search id 4 alone, so this request can be named in
             // chat and the one with id 5 cannot.
             Send(0x137, std::array<uint32_t, 2>{4, 9});
         },
         {"chat 10"}},
        {"an unlisted party asks to join",
         0x137,
         [&] {
             Send(0x137, std::array<uint32_t, 2>{5, 9});
         },
         {}},
        {"travel result outside the party kind",
         0x13a,
         [&] {
             Send(0x13a, PartyUiIndexResult{81, 8, coded});
         },
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GmVmW().partyFlag7 = c.partyFlag7;
        s_gmVmReceived.clear();
        c.send();
        EXPECT_EQ(TakeLog(), c.log);
        // The list must hold just the message sent. A handler that broadcast something back to the
        // view would add to it.
        EXPECT_EQ(s_gmVmReceived, std::vector<uint32_t>{c.msg});
    }
}

TEST_F(GmViewMsg, AHeroLeavingClosesItsCommanderBySlot) {
    // The host gives hero 21 slot 2, so commander 2 is the window that has to close.
    Run([&] { GmViewShowDialog(view, GM_DLG_AGENT_COMMANDER_0 + 2, true, 0); });
    ASSERT_NE(DialogFrame(GM_DLG_AGENT_COMMANDER_0 + 2), 0u);
    s_gmVmReceived.clear();
    // Owner 55 is another player. Hero and agent are the same as in the next record, so the owner
    // alone makes the difference.
    Send(0x11f, std::array<uint32_t, 4>{3, 41, 55, 21});
    EXPECT_NE(DialogFrame(GM_DLG_AGENT_COMMANDER_0 + 2), 0u) << "another player's hero";
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
    // Owner 100 is the player. The window is found from hero number 21 by way of its slot, not
    // from the agent.
    Send(0x11f, std::array<uint32_t, 4>{3, 41, 100, 21});
    EXPECT_EQ(DialogFrame(GM_DLG_AGENT_COMMANDER_0 + 2), 0u);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"heroRemove 21"});
    // 0x1a1 is counted rather than the whole list compared, because the message that caused the
    // closing is in there too.
    EXPECT_EQ(std::count(s_gmVmReceived.begin(), s_gmVmReceived.end(), 0x1a1u), 1)
        << "the commander's closing is announced once";
}

TEST_F(GmViewMsg, FriendsAndGuildMembersComingAndGoingAreNoticed) {
    auto friendRecord = [](uint32_t category, uint32_t status) {
        FriendRecord record{};
        record.category = category;
        record.status = status;
        // copy writes no terminator. The names still end properly because the record was zeroed
        // when it was made.
        std::u16string_view(u"Pal").copy(record.friendName, 3);
        std::u16string_view(u"Hero Pal").copy(record.characterName, 8);
        return record;
    };
    const FriendRecord online = friendRecord(FRIEND_CATEGORY_FRIEND, 2);
    const FriendRecord offline = friendRecord(FRIEND_CATEGORY_FRIEND, 0);
    const FriendRecord ignored = friendRecord(FRIEND_CATEGORY_IGNORE, 1);
    // The status now. The message brings the status before, and the two together decide between
    // coming and going.
    GmVmW().guildStatus = {{"Ally", 1}, {"Gone", 0}, {"Myself", 0}};
    struct Case {
        const char* what;
        std::function<void()> send;
        std::vector<std::string> log;
    };
    // The last word of a friend change is the old status and the record holds the new one. From 0
    // to 2 is coming online, from 3 to 0 going offline, and from 1 to 2 neither. An unknown old
    // status proves no change, so nothing is said.
    const Case cases[] = {
        {"a friend came online",
         [&] {
             Send(0x8b, FriendUiChange{&online, 1, 0});
         },
         {"person 1 Hero Pal Pal -"}},
        {"a friend went offline",
         [&] {
             Send(0x8b, FriendUiChange{&offline, 1, 3});
         },
         {"person 0 Hero Pal Pal -"}},
        {"an unknown status is no coming online",
         [&] {
             Send(0x8b, FriendUiChange{&offline, 1, FRIEND_STATUS_UNKNOWN});
         },
         {}},
        {"a status change online",
         [&] {
             Send(0x8b, FriendUiChange{&online, 1, 1});
         },
         {}},
        {"an ignored player",
         [&] {
             Send(0x8b, FriendUiChange{&ignored, 2, 0});
         },
         {}},
        {"no friend record",
         [&] {
             Send(0x8b, FriendUiChange{nullptr, 1, 0});
         },
         {}},
        {"a guild member came online",
         [&] {
             // The old status is 0 and the roster now says 1, so the member came online. The
             // character name is taken from the roster, not from the message.
             Send(0xda, GuildUiMemberUpdate{u"Ally", 5, 0});
         },
         {"person 1 Char - Ally"}},
        {"a guild member went offline",
         [&] {
             Send(0xda, GuildUiMemberUpdate{u"Gone", 5, 2});
         },
         {"person 0 Char - Gone"}},
        {"the player's own member",
         [&] {
             Send(0xda, GuildUiMemberUpdate{u"myself", 5, 2});
         },
         {}},
        {"a member the roster lacks",
         [&] {
             Send(0xda, GuildUiMemberUpdate{u"Stranger", 5, 0});
         },
         {}},
        {"no member name",
         [&] {
             Send(0xda, GuildUiMemberUpdate{nullptr, 5, 0});
         },
         {}},
    };
    CLogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.send();
        EXPECT_EQ(TakeLog(), c.log);
    }
    // Two messages had a missing record, and each warns by itself.
    EXPECT_EQ(Warnings(log, u"refused"), 2u) << "each message's missing record, once";
    // The same fault again stays quiet, since its message has warned already.
    Send(0x8b, FriendUiChange{nullptr, 1, 0});
    EXPECT_EQ(Warnings(log, u"refused"), 0u);
}

TEST_F(GmViewMsg, AGuildInvitationIsNamedInChatByItsKind) {
    GuildInvite invite{};
    // With no terminator in the array, the reader has to stop at the array's end and may not rely
    // on a zero.
    std::fill(std::begin(invite.playerName), std::end(invite.playerName), u'x');  // no terminator
    CLogCapture log;
    // Kinds 0 to 2 have a text of their own. Kind 3 is the first without one and is refused with a
    // warning.
    for (uint32_t kind : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(kind);
        invite.kind = kind;
        Send(0xd5, invite);
        EXPECT_EQ(TakeLog(),
                  kind < 3 ? std::vector<std::string>{"chat 10"} : std::vector<std::string>{});
    }
    EXPECT_EQ(Warnings(log, u"refused"), 1u);
}

TEST_F(GmViewMsg, TheUpgradeStateGoesToTheItemClientWhenItCanBeSent) {
    GmVmW().quantity[55] = 1;  // the upgrade item the item client knows
    struct Case {
        const char* what;
        std::function<void()> send;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"the whole state",
         [&] {
             // The words that count are the item, 55, and the value, 3. The item is remembered for
             // the next case.
             Send(0x1b1, std::array<uint32_t, 4>{9, 55, 3, 1});
         },
         {"upgrade 3 55"}},
        {"a new value", [&] { Send(0x108, std::array<uint32_t, 1>{4}); }, {"upgrade 4 55"}},
        {"a value beyond a byte", [&] { Send(0x108, std::array<uint32_t, 1>{256}); }, {}},
        {"an unknown upgrade item",
         [&] {
             // Item 56 is not among the world's quantities, so nothing may be sent for it.
             Send(0x1b1, std::array<uint32_t, 4>{9, 56, 3, 1});
         },
         {}},
        {"no record", [&] { SendValue(0x1b1, 0); }, {}},
        {"no value", [&] { SendValue(0x108, 0); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.send();
        EXPECT_EQ(TakeLog(), c.log);
    }
}

TEST_F(GmViewMsg, SkillEventsBecomeChatLinesWhileTheLogIsOn) {
    std::vector<std::pair<uint32_t, std::u16string>> lines;
    CBroadcastRecorder chat;
    // The view broadcasts the finished line as an ordinary speech message. The callback copies the
    // text, as the record lasts only for the broadcast.
    chat.Answer(0x7f, [&](uintptr_t p1) {
        const auto* speech = reinterpret_cast<const CharUiSpeech*>(p1);
        lines.emplace_back(speech->channel, speech->text);
    });
    const std::array<uint32_t, 3> event = {77, 1, 0};
    Send(0x25, event);
    EXPECT_TRUE(lines.empty()) << "not registered while the log is off";
    // Registers the five rows by hand, since a view created with the log off does not have them.
    Run([&] {
        for (uint32_t n = 0x23; n <= 0x27; ++n)
            FrameRegisterMsg(view, FRAME_MSG_GAME + n);
    });
    // In the order of messages 0x23 to 0x27, because the loop picks the verb with n - 0x23.
    const char16_t* verbs[] = {u" canceled ", u" executed ", u" used ",
                               u" was interrupted while using ", u" is warming up "};
    for (uint32_t n = 0x23; n <= 0x27; ++n) {
        SCOPED_TRACE(n);
        lines.clear();
        Send(n, event);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, 5u);
        // The plain verb is set into coded text, so the line has to be well formed as a whole and
        // not merely contain the words.
        EXPECT_TRUE(TextValidateCoded(lines[0].second.c_str()));
        EXPECT_NE(lines[0].second.find(verbs[n - 0x23]), std::u16string::npos);
    }
    lines.clear();
    SendValue(0x23, 0);
    // The name of such a skill cannot be looked up, yet a valid line must still come out.
    Send(0x24, std::array<uint32_t, 3>{77, 0xffffff, 0});  // a skill beyond the table
    ASSERT_EQ(lines.size(), 1u) << "no record: no line";
    EXPECT_TRUE(TextValidateCoded(lines[0].second.c_str()));
}

// The friend list keeps the players one grouped or traded with in its
// client-only categories; any other mark, or no name, adds nothing.
TEST_F(GmViewMsg, TheFriendMarkKeepsOnlyTheClientsOwnCategories) {
    Run([&] {
        // The friend list is shared by the whole process, so it is emptied both before and after.
        FriendReset();
        // This is the real host, not the recording one, because what its mark does to the friend
        // list is the thing looked at.
        const GmViewMsgHost& host = GmViewMsgGetDefaultHost();
        host.friendMark(u"Grouped", FRIEND_CATEGORY_LOCAL1);
        host.friendMark(u"Traded", FRIEND_CATEGORY_LOCAL2);
        host.friendMark(u"Friendly", FRIEND_CATEGORY_FRIEND);
        host.friendMark(u"", FRIEND_CATEGORY_LOCAL1);
        host.friendMark(nullptr, FRIEND_CATEGORY_LOCAL1);
        // Marked a second time with another category. The first category stays, and no second
        // record is made.
        host.friendMark(u"Grouped", FRIEND_CATEGORY_LOCAL2);
        const FriendRecord* grouped = FriendFindByName(u"Grouped");
        const FriendRecord* traded = FriendFindByName(u"Traded");
        ASSERT_TRUE(grouped && traded);
        EXPECT_EQ(grouped->category, FRIEND_CATEGORY_LOCAL1) << "a kept name keeps its category";
        EXPECT_EQ(traded->category, FRIEND_CATEGORY_LOCAL2);
        EXPECT_EQ(FriendFindByName(u"Friendly"), nullptr);
        // One entry, although the category was passed three times: the empty and the missing name
        // add nothing.
        EXPECT_EQ(FriendGetCategoryCount(FRIEND_CATEGORY_LOCAL1), 1u);
        FriendReset();
    });
}

TEST_F(GmViewMsg, ANewQuestWithANameIsAnnounced) {
    s_gmVmReceived.clear();
    Send(0x14e, std::array<uint32_t, 7>{8, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(s_gmVmReceived, std::vector<uint32_t>{0x14e}) << "a quest without a name";
    s_gmVmReceived.clear();
    // The host has a name for quest 7 alone. Announcing it means broadcasting 0xa2, which comes
    // back to the view as a message of its own and so stands second in the list.
    Send(0x14e, std::array<uint32_t, 7>{7, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(s_gmVmReceived, (std::vector<uint32_t>{0x14e, 0xa2}));
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
}

// The district chooser's record when the server names a new instance.
uint32_t GmVmDistrictProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Takes the record only when there is one; anything else is left to GmLeastProc.
    if (hdr->msgId == UI_CTL_DISTRICT_MSG_SET_CURRENT && p1) {
        const auto* d = reinterpret_cast<const UiCtlDistrict*>(p1);
        GmVmLog("district %u %d %u %u", d->mission, d->territory, d->language, d->instance);
        return 0;
    }
    return GmLeastProc(hdr, p1, p2);
}

TEST_F(GmViewMsg, ANewDistrictInstanceReachesTheChooser) {
    SendValue(0xc5, 4);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{}) << "no chooser";
    Run([&] { FrameCreate(view, 0, GM_VIEW_CODE_DISTRICT, GmVmDistrictProc, 0, u"District"); });
    // The host supplies 140, 2 and 3, and the message's value 4 takes the place of the old
    // instance 1.
    SendValue(0xc5, 4);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"district 140 2 3 4"});
}

TEST_F(GmViewMsg, TheGadgetMessageAndTheNoActionRowsPassOn) {
    s_gmVmReceived.clear();
    SendValue(0xa4, 0);
    SendValue(0x93, 0);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
    // Both messages arrive, so the empty log means the handlers did nothing, not that the rows
    // were unregistered.
    EXPECT_EQ(s_gmVmReceived, (std::vector<uint32_t>{0xa4, 0x93}));
}

// Every known feature is named in chat (no feature has the category that
// stays silent); one from beyond the table is refused once.
TEST_F(GmViewMsg, AccountFeatureNoticesNameTheFeature) {
    // Replaces the recording hook by one that logs the text too. The view uses it at once, because
    // it holds a pointer to this host.
    m_host.chatLine = [](uint32_t channel, const char16_t* coded) {
        GmVmLog("chat %u %s", channel, GmVmNarrow(coded).c_str());
    };
    // Builds the expected line with the same encoder and narrows it in the same way, so the two
    // can be compared although the bytes are not readable.
    const auto line = [](uint32_t feature) {
        return "chat 10 " +
               GmVmNarrow(TextEncodeFormat(
                   1728, {TextNum(TEXT_PARAM_ID1, ConstAccountGetFeatureTextId(feature))}));
    };
    CLogCapture log;
    // The first, a middle and the last feature, then the first number past the table and one far
    // beyond.
    for (uint32_t feature : {0u, 5u, ACCOUNT_FEATURES - 1, ACCOUNT_FEATURES, 0xffffu}) {
        SCOPED_TRACE(feature);
        Send(0x01, std::array<uint32_t, 3>{feature, 2, 1});
        EXPECT_EQ(TakeLog(), feature < ACCOUNT_FEATURES ? std::vector<std::string>{line(feature)}
                                                        : std::vector<std::string>{});
    }
    SendValue(0x01, 0);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
    // Two features out of range and one missing record were sent, but only the first of them
    // warns.
    EXPECT_EQ(Warnings(log, u"refused"), 1u);
}

// The crafting or salvage notice: the stored salvage tool (0x102's first
// word) and the item's crafting formula decide between the question (child
// 110) and the salvage dialog; an item the item client does not know is
// refused in chat.
TEST_F(GmViewMsg, ATomeOfNoProfessionOpensNoTomeDialog) {
    // This dialog is not in the fixture's list, so the test installs the recording procedure and
    // removes it at the end.
    Run([] { GmViewSetDialogProc(GM_DLG_SKILL_TOME, GmVmDialogProc); });
    GmVmW().quantity[80] = 1;
    {
        CLogCapture log;
        // CHAR_PROFESSIONS is one past the last profession. The item itself is known, so only the
        // profession can cause the refusal.
        const uint32_t tome[3] = {80, CHAR_PROFESSIONS, 0};
        Send(0x103, tome);
        EXPECT_EQ(DialogFrame(GM_DLG_SKILL_TOME), 0u);
        EXPECT_TRUE(log.Contains(u"refused"));
    }
    const uint32_t tome[3] = {80, 2, 1};
    Send(0x103, tome);
    EXPECT_NE(DialogFrame(GM_DLG_SKILL_TOME), 0u);
    Run([] { GmViewSetDialogProc(GM_DLG_SKILL_TOME, nullptr); });
}

TEST_F(GmViewMsg, ASalvageNoticeAsksOpensOrRefuses) {
    Run([] { GmViewSetDialogProc(GM_DLG_SALVAGE, GmVmDialogProc); });
    GmVmW().quantity[70] = 1;  // crafting formula 12
    GmVmW().quantity[71] = 1;  // no formula
    // ITEM_FORMULAS is one past the last formula and stands for having none.
    m_host.itemFormula = [](uint32_t item) { return item == 70 ? 12u : ITEM_FORMULAS; };
    struct Case {
        const char* what;
        uint32_t storedTool;
        // The first word is the item and the second the tool.
        std::array<uint32_t, 5> notice;
        bool question;
        uint32_t salvageDialogItem;  // 0: not opened
        std::vector<std::string> log;
    };
    // The question needs both a formula and a tool equal to the stored one. With no tool stored, 0
    // equals 0 but does not count as a match, so the salvage dialog opens.
    const Case cases[] = {
        {"a formula and the stored tool", 8, {70, 8, 0, 0, 0}, true, 0, {}},
        {"another tool", 8, {70, 9, 0, 0, 0}, false, 70, {}},
        {"no formula", 8, {71, 8, 0, 0, 0}, false, 71, {}},
        {"no tool stored", 0, {70, 0, 0, 0, 0}, false, 70, {}},
        {"an unknown item", 8, {72, 8, 0, 0, 0}, false, 0, {"chat 7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Closes whatever the case before opened. Without this an open dialog could be reused and
        // no creation would be recorded.
        Run([this] {
            GmViewDestroyAllChildren(view, 110);
            if (DialogGetFrame(view, GM_DLG_SALVAGE))
                GmViewShowDialog(view, GM_DLG_SALVAGE, false, 0);
        });
        Settle();
        GmVmD().creations.clear();
        // Stores the tool before the notice arrives, since the notice is judged against it.
        Send(0x102, std::array<uint32_t, 2>{c.notice[0], c.storedTool});
        Send(0xfd, c.notice);
        EXPECT_EQ(TakeLog(), c.log);
        EXPECT_EQ(Count(110), c.question ? 1u : 0u);
        if (c.question) {
            uint32_t item = 0;
            // The question keeps its item in the frame's user data, which is how an answer later
            // finds it.
            Run([&] { item = uint32_t(FrameGetUserData(FrameGetChild(view, 110))); });
            EXPECT_EQ(item, c.notice[0]);
        }
        // The dialog's creation parameter begins with the item, so the recorded pair names both
        // the window and what it is to salvage.
        const auto opened =
            c.salvageDialogItem
                ? std::vector<std::pair<uint32_t, uint32_t>>{{GM_DLG_FIRST_CODE + GM_DLG_SALVAGE,
                                                              c.salvageDialogItem}}
                : std::vector<std::pair<uint32_t, uint32_t>>{};
        EXPECT_EQ(GmVmD().creations, opened);
    }
    // The question's answers reach the item client.
    Send(0x102, std::array<uint32_t, 2>{70, 8});
    Send(0xfd, std::array<uint32_t, 5>{70, 8, 0, 0, 0});
    std::vector<uint32_t> answers;
    // A copy of the current host with one hook changed, so the rest of the view's input goes on as
    // before.
    GmViewInputHost input = GmViewInputGetHost();
    // The hook captures nothing and reaches the local vector through this pointer. It is cleared
    // afterwards, because it would outlive the vector.
    static std::vector<uint32_t>* s_answers = nullptr;
    s_answers = &answers;
    input.itemSalvageAnswer = [](uint32_t message) { s_answers->push_back(message); };
    Run([&] {
        GmViewInputSetHost(&input);
        const FrameId question = FrameGetChild(view, 110);
        // Answer 12 goes out as message 122 and answer 10 as 120. Both are sent to the same
        // question, one after the other.
        GmViewNotify(view, FrameMsgNotify{question, 110, 12, 0, 0});
        GmViewNotify(view, FrameMsgNotify{question, 110, 10, 0, 0});
        GmViewInputSetHost(nullptr);
    });
    s_answers = nullptr;
    EXPECT_EQ(answers, (std::vector<uint32_t>{122, 120}));
    // A missing record must pass without harm; nothing is compared afterwards.
    SendValue(0xfd, 0);
    Run([] { GmViewSetDialogProc(GM_DLG_SALVAGE, nullptr); });
}

// ---------------------------------------------------------------------------
// The HUD's notices: server messages through the view's rows into the notice
// queues, shown one after another.

constexpr uint32_t kGmVmNoticeText = 61401, kGmVmNoticeName = 61402, kGmVmNoticeLine = 61403;

// Adds the three queue frames, readable strings, a sound log and a chat listener. Waiting and
// showing are decided across the queues, so the tests look at several queues after each step.
class GmViewNotices : public GmViewMsg {
protected:
    // The view has to exist before the queues can be made in it, so the base set-up comes first.
    void SetUp() override {
        GmViewMsg::SetUp();
        // With these strings in place the notices' coded texts can be resolved.
        StringFiles().PutStrings({{kGmVmNoticeText, u"The gate opens"},
                                  {kGmVmNoticeName, u"Lantern"},
                                  {kGmVmNoticeLine, u"Find the gate"}});
        Run([this] {
            m_sounds = std::make_unique<CSndCallLog>();
            static constexpr UiFrameQueueCreate s_text = {0, 0}, s_hint = {2, 1};
            const FrameId blurb = FrameCreate(view, 0, GM_VIEW_CODE_BLURB, UiFrameQueueProc,
                                              reinterpret_cast<uintptr_t>(&s_text), u"Blurb");
            // Puts the panel into its queue in advance, so a later blurb line has a frame to fill.
            UiFrameQueueEnqueue(blurb, 0, 0, GmBlurbProc, 0);
            FrameCreate(view, 0, GM_VIEW_CODE_HINT, UiFrameQueueProc,
                        reinterpret_cast<uintptr_t>(&s_hint), u"Hint");
            FrameCreate(view, 0, GM_VIEW_CODE_NOTIFY_TEXT, UiFrameQueueProc,
                        reinterpret_cast<uintptr_t>(&s_text), u"NotifyText");
        });
        m_chat.Answer(COMM_UI_CHANNEL_TEXT, [this](uintptr_t p1) {
            const auto& line = *reinterpret_cast<const CommUiChannelText*>(p1);
            // Stored as channel and decoded text, for example channel 10 with text 1157 and its
            // parameter.
            m_lines.push_back(std::to_string(line.channel) + " " + CodedToText(line.text));
        });
    }
    void TearDown() override {
        // The sound log goes on the game thread, where it was made, and before the base takes the
        // view down.
        Run([this] { m_sounds.reset(); });
        GmViewMsg::TearDown();
    }
    // The items of a queue child of the view, each "shown" or "waiting".
    std::vector<std::string> Items(uint32_t code) {
        std::vector<std::string> out;
        Run([&] {
            const FrameId queue = FrameGetChild(view, code);
            for (FrameId item = queue ? FrameGetFirstChild(queue) : 0; item;
                 item = FrameGetNextSibling(item))
                out.push_back(FrameIsShown(item) ? "shown" : "waiting");
        });
        return out;
    }
    // Goes in steps of 100 ms, so 4200 makes 42 ticks. One long tick would leave no room for an
    // item to end and the next to begin and run.
    void Pass(uint32_t ms) {
        for (; ms >= 100; ms -= 100)
            Tick(100);
        if (ms)
            Tick(ms);
    }
    std::vector<std::string> TakeLines() {
        std::vector<std::string> out;
        // Swapped on the game thread, because the chat listener fills the vector there.
        Run([&] { out.swap(m_lines); });
        return out;
    }

    std::unique_ptr<CSndCallLog> m_sounds;
    CBroadcastRecorder m_chat;
    std::vector<std::string> m_lines;
};

TEST_F(GmViewNotices, ServerNoticesAppearOneAfterAnotherInTheirQueues) {
    std::u16string text;
    Run([&] { text = TextEncodeId(kGmVmNoticeText); });
    const MissionUiText notice{text.c_str()}, empty{u""};
    Send(0xa2, notice);
    Send(0xa2, notice);
    // An empty text makes no item, so the queue holds two and not three.
    Send(0xa2, empty);
    Tick(16);
    EXPECT_EQ(Items(GM_VIEW_CODE_NOTIFY_TEXT), (std::vector<std::string>{"shown", "waiting"}));

    // An unlock waits behind the notification; the refused ones make nothing.
    std::u16string name;
    Run([&] { name = TextEncodeId(kGmVmNoticeName); });
    const AccountUnlockMsg item{4, name.c_str(), nullptr, 0};
    Send(0xc0, item);
    // The value 0 is refused here, and in the next two lines a mission and a skill one past the
    // end of their tables.
    Send(0xc2, CharUiIdValue{5, 0});
    Send(0xc2, CharUiIdValue{MISSIONS, 1});
    Send(0xc3, std::array<uint32_t, 1>{SKILLS});
    Tick(16);
    // It sits in another queue but waits all the same: the text queues take turns among
    // themselves.
    EXPECT_EQ(Items(GM_VIEW_CODE_UNLOCK_BLURB), std::vector<std::string>{"waiting"});
    // The chat line belongs to the showing of the unlock, not to its arrival.
    EXPECT_TRUE(TakeLines().empty());

    // A blurb line queues the panel; a hint shows at once in its own group,
    // and the same hint again is not added.
    std::u16string line;
    Run([&] { line = TextEncodeId(kGmVmNoticeLine); });
    Send(CHAR_UI_TEXT_ENTRY, CharUiTextEntry{line.c_str(), 0});
    const CharUiHint hint{0x10000007, {text.c_str(), nullptr, nullptr}, 0, 0, 0, 2500, 18};
    Send(0xe1, hint);
    // The same hint id a second time; the single item found below shows it was dropped.
    Send(0xe1, hint);
    Tick(16);
    EXPECT_EQ(Items(GM_VIEW_CODE_HINT), std::vector<std::string>{"shown"});
    EXPECT_EQ(Items(GM_VIEW_CODE_BLURB), std::vector<std::string>{"waiting"});

    // The notification stays 4 s, then the unlock with its chat line.
    Pass(4200);
    EXPECT_EQ(Items(GM_VIEW_CODE_UNLOCK_BLURB), std::vector<std::string>{"shown"});
    EXPECT_EQ(TakeLines(), std::vector<std::string>{"10 1157(10=[61402])"});

    // 7 s later the second notification, then the blurb panel with its sound.
    Pass(7200);
    // Only the last item is looked at, so it does not matter whether the first has left the queue
    // yet.
    EXPECT_EQ(Items(GM_VIEW_CODE_NOTIFY_TEXT).back(), "shown");
    EXPECT_EQ(Items(GM_VIEW_CODE_HINT), std::vector<std::string>{});
    EXPECT_EQ(Items(GM_VIEW_CODE_BLURB), std::vector<std::string>{"waiting"});
    // Throws away the sounds so far, so that the count below covers the blurb panel alone.
    m_sounds->Take();
    // 14.7 s have passed since the first notice. The second began at about 11 s, so it has shown
    // for less than its 4 s. The next second takes it past 15 s and lets the panel in.
    Pass(3300);
    EXPECT_EQ(Items(GM_VIEW_CODE_BLURB), std::vector<std::string>{"waiting"})
        << "the notification shows 4 s";
    Pass(1000);
    EXPECT_EQ(Items(GM_VIEW_CODE_BLURB), std::vector<std::string>{"shown"});
    const std::vector<std::string> calls = m_sounds->Take();
    // Compared by its beginning, because the rest of the logged call does not matter here.
    EXPECT_EQ(
        std::count_if(calls.begin(), calls.end(),
                      [](const std::string& call) { return call.rfind("Play #144773", 0) == 0; }),
        1);
}

TEST_F(GmViewNotices, AHintIsTakenOutByItsId) {
    std::u16string text;
    Run([&] { text = TextEncodeId(kGmVmNoticeText); });
    const CharUiHint first{0x10000008, {text.c_str(), nullptr, nullptr}, 0, 0, 0, 9000, 18};
    const CharUiHint second{0x10000009, {text.c_str(), nullptr, nullptr}, 0, 0, 0, 9000, 18};
    Send(0xe1, first);
    // Both hints have the same text, so the different id is what keeps the second one.
    Send(0xe1, second);
    Tick(16);
    EXPECT_EQ(Items(GM_VIEW_CODE_HINT), (std::vector<std::string>{"shown", "waiting"}));
    // A waiting hint goes at once; the shown one fades out.
    Send(0xe2, std::array<uint32_t, 1>{0x10000009});
    Tick(16);
    EXPECT_EQ(Items(GM_VIEW_CODE_HINT), std::vector<std::string>{"shown"});
    Send(0xe2, std::array<uint32_t, 1>{0x10000008});
    // Long enough for the fade to end and the frame to go; right after the message it would still
    // be there.
    Pass(1200);
    EXPECT_EQ(Items(GM_VIEW_CODE_HINT), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// Announcements and mission offers

std::u16string GmVmAnnouncementText(FrameId dialog) {
    // The page fills this array on request. It stays empty when the dialog has no view or page,
    // and the function then returns an empty string.
    TArray<char16_t> coded;
    const FrameId view = FrameGetChild(dialog, GM_ANNOUNCEMENT_CHILD_VIEW);
    if (const FrameId page = view ? CtlViewGetPage(view) : 0)
        FrameSendMsg(page, CTLML_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
    std::u16string text(coded.Ptr(), coded.Count());
    // The array can end in terminators, which a string built from a count would keep. They are cut
    // so that it equals the text sent.
    while (!text.empty() && !text.back())
        text.pop_back();
    return text;
}

TEST_F(GmViewMsg, ASecondAnnouncementReplacesTheFirst) {
    std::u16string first, second;
    Run([&] {
        // Both texts use the same format and differ only in the inserted words, so a dialog still
        // showing the first would be noticed.
        first = TextEncodeFormat(9, {TextStr(TEXT_PARAM_STR1, u"Servers restart soon")});
        second = TextEncodeFormat(9, {TextStr(TEXT_PARAM_STR1, u"Servers restart now")});
    });
    SendValue(0x28, reinterpret_cast<uintptr_t>(first.c_str()));
    const FrameId dialog = DialogFrame(GM_DLG_ANNOUNCEMENT);
    ASSERT_NE(dialog, 0u);
    Run([&] { EXPECT_EQ(GmVmAnnouncementText(dialog), first) << "in the scrolling view"; });
    SendValue(0x28, reinterpret_cast<uintptr_t>(second.c_str()));
    const FrameId again = DialogFrame(GM_DLG_ANNOUNCEMENT);
    ASSERT_NE(again, 0u);
    EXPECT_EQ(Count(GM_DLG_FIRST_CODE + GM_DLG_ANNOUNCEMENT), 1u);
    Run([&] {
        // One dialog is left, but it is a new frame: the old one is destroyed, not refilled.
        EXPECT_FALSE(FrameIsValid(dialog)) << "the first dialog is gone";
        EXPECT_EQ(GmVmAnnouncementText(again), second);
    });
}

// The storage interaction (receive 131, kind 0) opens the storage window
// with its record, whose second word offers the material page.
TEST_F(GmViewMsg, TheStorageInteractionOpensStorageWithItsRecord) {
    CLogCapture log;
    // The second word is 1, so the material page is offered and the window has something to show
    // even without a storage bag.
    Send(0x40, CharUiAgentKind0{5, 1, 0});
    const FrameId storage = DialogFrame(GM_DLG_INV_ACCOUNT);
    ASSERT_NE(storage, 0u);
    Run([&] {
        const FrameId pages = FrameGetChild(storage, INV_ACCOUNT_CHILD_PAGES);
        EXPECT_NE(CtlPageGetPageFrame(pages, INV_ACCOUNT_PAGE_MATERIAL), 0u);
    });
    // No storage bag here: without the material page nothing is left to show.
    Send(0x40, CharUiAgentKind0{5, 0, 0});
    // The window open from the first message is closed as well, not merely left as it was.
    EXPECT_EQ(DialogFrame(GM_DLG_INV_ACCOUNT), 0u);
    EXPECT_EQ(Warnings(log, u"no storage bag and no material page"), 1u);
}

TEST_F(GmViewMsg, AMissionOfferWithNothingToChooseOpensNoDialog) {
    const uint32_t missions[2] = {5, 7};
    const uint32_t outOfRange[1] = {MISSIONS};
    const PartyTableRow options[1] = {{{11, 900, 901}}};
    const PartyCliTables offer{2, missions, 1, options};
    // MISSIONS is one past the last mission. With its only mission dropped, this offer has nothing
    // to choose although the count says 1.
    const PartyCliTables noMission{1, outOfRange, 1, options};
    const PartyCliTables noOption{2, missions, 0, nullptr};
    std::unique_ptr<CBroadcastRecorder> ui;
    // Made and destroyed on the game thread, which the broadcasts it records run on.
    Run([&] { ui = std::make_unique<CBroadcastRecorder>(); });
    CLogCapture log;
    // A valid offer first, so the refused one after it has an open dialog to close.
    Send(0x17b, offer);
    EXPECT_NE(DialogFrame(GM_DLG_SELECT_MISSION), 0u);
    Send(0x17b, noMission);
    EXPECT_EQ(DialogFrame(GM_DLG_SELECT_MISSION), 0u) << "the open dialog closes";
    // Drops what the earlier offers broadcast, so the count below belongs to the last offer, which
    // comes while no dialog is open.
    Run([&] { ui->TakeIds(); });
    Send(0x17b, noOption);
    EXPECT_EQ(DialogFrame(GM_DLG_SELECT_MISSION), 0u);
    Run([&] {
        const std::vector<uint32_t> ids = ui->TakeIds();
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x17au), 1) << "read as a closed dialog";
    });
    EXPECT_GE(Warnings(log, u"Mission offer refused"), 2u);
    Run([&] { ui.reset(); });
}

// The vote request and the mercenary roster's request open their rows.

TEST_F(GmViewMsg, AVoteRequestOpensTheVoteAndTheRosterRequestItsRoster) {
    std::u16string name = u"Mira Vale";
    // The leading 0 is what forbids the leech choice; the vote button stays usable.
    const CharUiByteName request{0, name.c_str()};
    Send(0x6e, request);
    const FrameId vote = DialogFrame(GM_DLG_VOTE);
    ASSERT_NE(vote, 0u);
    Run([&] {
        // Leech not allowed: its radio is disabled.
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(vote, 5)));
        EXPECT_TRUE(FrameIsEnabled(FrameGetChild(vote, GM_VOTE_CHILD_VOTE)));
    });
    // A request without a name opens nothing.
    Run([this] { GmViewShowDialog(view, GM_DLG_VOTE, false, 0); });
    // The byte is 1 this time, so the missing name alone is the reason for opening nothing.
    const CharUiByteName nameless{1, nullptr};
    Send(0x6e, nameless);
    EXPECT_EQ(DialogFrame(GM_DLG_VOTE), 0u);

    SendValue(0x44, 0);
    EXPECT_NE(DialogFrame(GM_DLG_MERCENARY_ROSTER), 0u);
}

// The three requests reach the scripted game peer from dialogs the game
// view opened: the vote (192), the stylist's new look (85) and a hire into
// the roster (31 in an outpost, then 86).
TEST_F(GmViewMsg, DialogsOpenedByTheViewSendTheirRequests) {
    CGameConn conn;
    std::unique_ptr<CAvCallLog> av;
    const uint32_t look = 0x00012345;
    // The connection and the message tables come first, then the world the dialogs read: the look
    // of the player, an account counter and hero 28.
    Run([&] {
        GameMsgRegisterOnce();
        conn.Open(GameMsgPeerTables());
        av = std::make_unique<CAvCallLog>();
        av->playerSummaryWord = look;
        AccountCliReset();
        const uint32_t counter[4] = {15, GM_MERC_COUNTERS[0], 1, 0};
        AccountCliRecv(counter, nullptr);
        CharMsgArg a[14];
        for (CharMsgArg& arg : a)
            arg = CharMsgArg::Value(0);
        a[0] = CharMsgArg::Value(28);
        a[7] = a[11] = a[12] = a[13] = CharMsgArg::Ptr(nullptr, 0);
        CharClient::CharCliGetContext()->heroes.DataAdd(116, a);
    });
    // Sends the notification from the child to its parent, as the control itself would when
    // clicked.
    const auto press = [&](FrameId parent, uint32_t child, uint32_t notifyId) {
        Run([&] { FrameNotifyParent(FrameGetChild(parent, child), notifyId, 0, 0); });
    };
    std::vector<NetPeerMsg> sent;

    const std::u16string name = u"Mira Vale";
    const CharUiByteName request{1, name.c_str()};
    Send(0x6e, request);
    press(DialogFrame(GM_DLG_VOTE), GM_VOTE_CHILD_VOTE, CTLBTN_NOTIFY_CLICKED);
    // Hands over what was sent since the last call, so each of the later lists holds its own
    // step's messages alone.
    Run([&] { sent = conn.Sent(); });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 192u);
    // Sending the vote also closes the dialog.
    EXPECT_EQ(DialogFrame(GM_DLG_VOTE), 0u);

    Run([this] { GmViewShowDialog(view, GM_DLG_HAIR_STYLE, true, 0); });
    const FrameId stylist = DialogFrame(GM_DLG_HAIR_STYLE);
    ASSERT_NE(stylist, 0u);
    Run([&] {
        // Chooses 3 for the size. The choice is applied and then confirmed, and only then is the
        // request expected.
        FrameNotifyParent(FrameGetChild(stylist, GM_STYLIST_CHILD_SIZE), 8, 3, 0);
        FrameNotifyParent(FrameGetChild(stylist, GM_STYLIST_CHILD_APPLY), CTLBTN_NOTIFY_CLICKED, 0,
                          0);
    });
    press(stylist, GM_STYLIST_CHILD_CONFIRM, DLG_MSG_NOTIFY_BTN_6);
    Run([&] { sent = conn.Sent(); });
    // The expected word is composed from the look set above with 3 in the size's place, so a
    // request built from some other look would differ.
    EXPECT_EQ(sent, (std::vector<NetPeerMsg>{
                        {85, {GmStylistComposeAppearanceFrom(look, 64, 32, 32, 32, 3, 0)}}}));

    SendValue(0x44, 0);
    press(DialogFrame(GM_DLG_MERCENARY_ROSTER), GM_MERC_CHILD_RANDOM, CTLBTN_NOTIFY_CLICKED);
    Run([&] { sent = conn.Sent(); });
    // The order is part of the check: message 31 names hero 28, and message 86 then hires it.
    EXPECT_EQ(sent, (std::vector<NetPeerMsg>{{31, {28u}}, {86, {28u, 1u}}}));

    // Heroes and account data outlive the view, so they are emptied here, and the connection is
    // closed after the agent view's log is gone.
    Run([&] {
        GmViewShowDialog(view, GM_DLG_MERCENARY_ROSTER, false, 0);
        CharClient::CharCliGetContext()->heroes.Clear();
        AccountCliReset();
        av.reset();
        conn.Close();
    });
}

}  // namespace
