// The game view's input: every key command's calls and broadcasts (one
// table over the layouts, playing and observing, game map and outpost), the
// edge cases of the wheel, the undo key, start-menu bindings, gold drops and
// cinematics, the free camera of the developer key, the select action's
// cases with the click meter, and a key from an SDL event to the command.
// The view runs with a recording input host: its outward calls and the
// broadcasts land in one log.
#include "Vh/Ui/Game/GmViewInput.h"

#include "Base/Os/Input.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Model/MdlOptions.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Chat/ChatEdit.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmCamController.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmHelpGuide.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/Game/GmMobile.h"
#include "Vh/Ui/Game/GmSkSlot.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "Vh/Ui/Game/GmViewFrame.h"
#include "Vh/Ui/Game/GmViewMsg.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/Frame/SdlInputWindow.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"
#include "tests/TestUtil/Ui/PtBattleHall.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// The recording host

// What the recording host answers.
struct GmViInWorld {
    // Much of the command table's expected text is built from these defaults: key 160 gives
    // "setTarget 50" because the controlled agent is 50, and key 128 gives "core 0 60 0" because
    // the target is 60. A changed default therefore changes rows of the table. SetUp assigns a
    // fresh world before each test, so a test may alter any field without putting it back.
    uint32_t controlled = 50;
    uint32_t target = 60;
    uint32_t manual = 0;
    uint32_t automatic = 0;
    // Agent 99 is left out on purpose, since the selection cases use it as the invalid agent. The
    // hero agents 90 and 91 and the pets are not listed either, so a check of their validity
    // answers false.
    std::set<uint32_t> valid = {50, 60, 70, 71, 80};
    // An agent without an entry reads as type 0 through GmViInGet. Agents 60 and 70 have the type
    // the selection treats as a character; 71 has another one, which together with its data flag 4
    // lets a dragged value be used on it.
    std::map<uint32_t, uint32_t> types = {{60, 0xdb}, {70, 0xdb}, {71, 0x200}};
    std::map<uint32_t, uint32_t> allegiance;
    std::map<uint32_t, uint32_t> viewFlags;
    std::map<uint32_t, uint32_t> dataFlags = {{71, 4}};
    uint32_t coreAction = 0;
    uint32_t picked = 0;
    uint32_t hover = 0;
    uint32_t called = 0;
    // partyMember hands out pointers into this vector, so they hold only until the vector is
    // assigned or resized. The index in the vector is the member index that the input asks for.
    std::vector<PartyMember> members;
    uint32_t gold = 1;
    std::set<uint32_t> walkKeys = {145};
    bool cinematic = false;
    bool steamDeck = false;
    bool chatOpen = false;
    bool chatModifier = false;
    bool optionBit2 = false;
    bool worldPoint = true;
    // Items listed as existing but not as enabled block the keys bound to them. With both sets
    // empty no item binds a key, which is why the dialog keys of the command table work in the
    // default world.
    std::set<uint32_t> startExists;
    std::set<uint32_t> startEnabled;
    // Maps a commander number to that hero's agent. A number without an entry answers 0, so the
    // key of a missing hero has nobody to act on.
    std::map<uint32_t, uint32_t> heroes = {{1, 90}, {6, 91}};
    // Hero skill bars by hero * 8 + slot: filled, in use.
    std::set<uint32_t> heroSkills = {90 * 8 + 0, 90 * 8 + 7, 91 * 8 + 7};
    // The key is hero * 8 + slot, so 90 * 8 + 7 = 727 is slot 7 of hero 90. Slots must stay below
    // 8, because 90 * 8 + 8 would already be slot 0 of hero 91. A skill listed here as well as in
    // heroSkills is cancelled by its key instead of used, as key 244 shows with "heroCancel 90 7".
    std::set<uint32_t> heroSkillsActive = {90 * 8 + 7};
    std::map<uint32_t, uint32_t> pets = {{50, 55}, {90, 95}};
    // camSetMode writes this array and camGetMode reads it back, so a mode that the input raised
    // is still seen as raised when it asks later.
    uint32_t camModes[GM_CAM_REQUESTS] = {};
    bool partyFlag6 = true;
    bool partyFlag7 = true;
};

// The host's lambdas capture nothing, so they reach their answers through this one instance. It
// lives as long as the process, and a test that skipped SetUp's reset would inherit the world of
// the test before it.
GmViInWorld& GmViInW() {
    static GmViInWorld s_world;
    return s_world;
}
// Host calls and broadcasts are appended to the same list in the order they happen. Comparing the
// joined list therefore checks the order of calls as well as their arguments.
std::vector<std::string>& GmViInLog() {
    static std::vector<std::string> s_log;
    return s_log;
}

std::string GmViInHex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%x", value);
    return text;
}
// The %g format drops trailing zeros and keeps up to six significant digits, so 2.0f is logged as
// "2" and 0.25f as "0.25". The expected strings rely on this short form.
std::string GmViInFloat(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", double(value));
    return text;
}
// Each UTF-16 unit is cut down to one char, which keeps ASCII texts such as "Aria" intact but
// would garble other characters. A null pointer gives an empty string.
std::string GmViInNarrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += char(*text);
    return out;
}
// Appends without a lock, so it counts on the steps of a test running one after the other.
void GmViInRec(const std::string& line) {
    GmViInLog().push_back(line);
}

// The broadcasts of the input, with their word counts.
const std::map<uint32_t, unsigned>& GmViInBroadcastWords() {
    // A message that is not listed here does not reach the log, so a test that expects a new
    // broadcast must add it first. The count says how many 32-bit words of the record are logged;
    // with 0 the message is logged by its number alone. GM_MSG_HINT has a count too, but its
    // record is written out member by member instead of word by word.
    static const std::map<uint32_t, unsigned> s_words = {{GM_MSG_SELECT_AGENT, 2},
                                                         {GM_MSG_SELECT_PLAYER, 2},
                                                         {GM_MSG_HINT, 9},
                                                         {GM_MSG_HERO_SELECT, 1},
                                                         {GM_MSG_PET_SELECT, 1},
                                                         {GM_MSG_TEMPLATE_OPEN, 1},
                                                         {GM_MSG_TEMPLATE_QUERY, 2},
                                                         {GM_MSG_TEMPLATE_SKILLS, 2},
                                                         {GM_MSG_TEMPLATE_CODE, 1},
                                                         {GM_MSG_TEMPLATE_EQUIP, 2},
                                                         {GM_MSG_START_MENU_MESSAGE, 0},
                                                         {GM_MSG_TRADE_TARGET, 1},
                                                         {0x179, 2},
                                                         {0x17a, 0}};
    return s_words;
}
// Receives the framework's broadcasts next to the view under test. Subtracting FRAME_MSG_GAME
// gives the game's own message number; a message below that base wraps round to a very large value
// and finds no entry in the table.
void GmViInBroadcast(void*, uint32_t msgId, uintptr_t p1, uintptr_t) {
    const uint32_t n = msgId - FRAME_MSG_GAME;
    const auto found = GmViInBroadcastWords().find(n);
    // A null record is dropped when words are expected from it, because the loop below would read
    // through it. A message with a count of 0 passes even with a null record.
    if (found == GmViInBroadcastWords().end() || (!p1 && found->second))
        return;
    std::string line = "bc " + GmViInHex(n);
    if (n == GM_MSG_HINT) {
        // A hint record: its id, coded text, pictures, time and code.
        const auto& hint = *reinterpret_cast<const CharUiHint*>(p1);
        // Gives for the click meter's hint "bc 0xe1 268435456 2243 00 0 0 0 15000 18": the hint
        // number, its decoded text, two digits telling that neither picture is present, three zero
        // values, the time of 15000 ms and the last value 18. The pictures are reduced to present
        // or absent because their pointers would differ from run to run.
        line += " " + std::to_string(hint.hint) + " " + CodedToText(hint.texts[0]) + " " +
                std::to_string(bool(hint.texts[1])) + std::to_string(bool(hint.texts[2])) + " " +
                std::to_string(hint.second) + " " + std::to_string(hint.third) + " " +
                std::to_string(hint.fourth) + " " + std::to_string(hint.firstMs) + " " +
                std::to_string(hint.fifth);
        GmViInRec(line);
        return;
    }
    // Reads the record as consecutive 32-bit words. A selection record of 4 and 70 becomes "bc
    // 0xb3 4 70". With a count of 0 the loop does not run, so p1 may be null here.
    for (unsigned i = 0; i < found->second; ++i)
        line += " " + std::to_string(reinterpret_cast<const uint32_t*>(p1)[i]);
    GmViInRec(line);
}

// Looks up with find, so asking for an unknown agent gives 0 and leaves the map as it was.
uint32_t GmViInGet(const std::map<uint32_t, uint32_t>& map, uint32_t key) {
    const auto found = map.find(key);
    return found == map.end() ? 0 : found->second;
}

// Starts from a copy of the default host and replaces functions one by one. A function that is not
// replaced here still goes to the real client, so an addition to the host structure needs a
// recording entry before the tests can see its calls. Tests that want a real effect do the reverse
// and put single default functions back into their copy.
GmViewInputHost GmViInRecordingHost() {
    GmViewInputHost h = GmViewInputGetDefaultHost();
    // Logs only keys the walk controller takes. A taken key ends there except for closing the
    // interaction dialogs: key 145 gives "walkKey 145; closeInteraction" and no command of its
    // own.
    h.walkKeyDown = [](uint32_t key, bool* handled) {
        *handled = GmViInW().walkKeys.count(key) != 0;
        if (*handled)
            GmViInRec("walkKey " + std::to_string(key));
    };
    // Answers that the release was not handled even for a walk key, so the input goes on to its
    // other receivers. The log entry shows that the walk controller was told nevertheless.
    h.walkKeyUp = [](uint32_t key, bool* handled) {
        *handled = false;
        if (GmViInW().walkKeys.count(key))
            GmViInRec("walkKeyUp " + std::to_string(key));
    };
    h.walkRegisterKeys = [](FrameId) { GmViInRec("walkRegister"); };
    h.walkMouseButton = [](uint32_t buttons, bool pressed) {
        GmViInRec("walkButton " + std::to_string(buttons) + " " + std::to_string(pressed));
    };
    h.walkMouseRelease = [] { GmViInRec("walkRelease"); };
    h.walkMouseMove = [](const float p[2]) {
        GmViInRec("walkMove " + GmViInFloat(p[0]) + " " + GmViInFloat(p[1]));
    };
    h.walkStop = [] { GmViInRec("walkStop"); };
    h.walkClickMove = [](const float p[2]) {
        GmViInRec("walkTo " + GmViInFloat(p[0]) + " " + GmViInFloat(p[1]));
    };
    h.walkCancel = [] { GmViInRec("walkCancel"); };
    h.walkGoToDevLocation = [](uint32_t i) { GmViInRec("devLocation " + std::to_string(i)); };
    h.walkDevMoveToPointer = [](const float p[2]) {
        GmViInRec("devMove " + GmViInFloat(p[0]) + " " + GmViInFloat(p[1]));
    };
    h.walkSetStickInput = [](const float s[2]) {
        GmViInRec("walkStick " + GmViInFloat(s[0]) + " " + GmViInFloat(s[1]));
    };
    // Stores the mode besides logging it, so that camGetMode answers consistently within a test.
    h.camSetMode = [](uint32_t mode, uint32_t on) {
        GmViInW().camModes[mode] = on;
        GmViInRec("camMode " + std::to_string(mode) + " " + std::to_string(on));
    };
    h.camGetMode = [](uint32_t mode) { return GmViInW().camModes[mode]; };
    h.camZoom = [](float d) { GmViInRec("zoom " + GmViInFloat(d)); };
    h.camRotate = [](uint32_t b, float x, float y) {
        GmViInRec("rotate " + std::to_string(b) + " " + GmViInFloat(x) + " " + GmViInFloat(y));
    };
    h.camSetPanInput = [](float x, float y) {
        GmViInRec("pan " + GmViInFloat(x) + " " + GmViInFloat(y));
    };
    h.camSetLookBehind = [](uint32_t on) { GmViInRec("lookBehind " + std::to_string(on)); };
    h.camSetFreeLook = [](uint32_t on) { GmViInRec("freeLook " + std::to_string(on)); };
    h.camSetLookAtAgent = [](uint32_t a) { GmViInRec("lookAt " + std::to_string(a)); };
    h.camFollowAgent = [](uint32_t a) { GmViInRec("follow " + std::to_string(a)); };
    h.camNoteClickMove = [] { GmViInRec("clickTimer"); };
    // Claims each key it is given. The test of the free camera replaces this pair with the real
    // functions, because there the camera's own held bits decide the outcome.
    h.camFreeKeyDown = [](uint32_t key) {
        GmViInRec("freeKey " + std::to_string(key));
        return true;
    };
    h.camFreeKeyUp = [](uint32_t) { return false; };
    h.camRegisterFreeKeys = [](FrameId) { GmViInRec("freeRegister"); };
    // The factor ten tells a world position from a screen position in the log. A click at (10, 20)
    // has the world position (100, 200), yet "walkTo 10 20" is expected, which shows that the
    // click move is handed the screen point. The output is filled in even when the world says that
    // the point is not on the ground, so the return value alone decides.
    h.worldPoint = [](const float s[2], float w[3]) {
        w[0] = s[0] * 10;
        w[1] = s[1] * 10;
        w[2] = 0;
        return GmViInW().worldPoint;
    };
    h.agentValid = [](uint32_t a) { return GmViInW().valid.count(a) != 0; };
    h.agentType = [](uint32_t a) { return GmViInGet(GmViInW().types, a); };
    h.agentAllegiance = [](uint32_t a) { return GmViInGet(GmViInW().allegiance, a); };
    h.agentViewFlags = [](uint32_t a) { return GmViInGet(GmViInW().viewFlags, a); };
    h.agentDataFlags = [](uint32_t a) { return GmViInGet(GmViInW().dataFlags, a); };
    // The mask is logged before the answer, because the input picks with different masks:
    // 0x60026db for a plain click and 0xdb when the camera is to follow the agent. The screen
    // position is ignored and the world's picked agent is returned; 0 means that the click hit
    // none.
    h.pickAgent = [](uint32_t mask, const float*) {
        GmViInRec("pick " + GmViInHex(mask));
        return GmViInW().picked;
    };
    h.hoverAgent = [] { return GmViInW().hover; };
    // This and the next four functions log the mask and answer 0. They leave the world's target as
    // it is, so the selection keys in the command table do not influence the rows after them.
    h.selectNearest = [](uint32_t m) {
        GmViInRec("nearest " + GmViInHex(m));
        return 0u;
    };
    h.selectNext = [](uint32_t m) {
        GmViInRec("next " + GmViInHex(m));
        return 0u;
    };
    h.selectPrevious = [](uint32_t m) {
        GmViInRec("previous " + GmViInHex(m));
        return 0u;
    };
    h.selectRight = [](uint32_t m) {
        GmViInRec("right " + GmViInHex(m));
        return 0u;
    };
    h.selectLeft = [](uint32_t m) {
        GmViInRec("left " + GmViInHex(m));
        return 0u;
    };
    // Records the request without writing it to the world. After key 160 has logged "setTarget 50"
    // the target is still 60, and a test that needs another target must set it itself.
    h.selectSetTarget = [](uint32_t a) { GmViInRec("setTarget " + std::to_string(a)); };
    h.selectClear = [] { GmViInRec("clearManual"); };
    h.getTarget = [] { return GmViInW().target; };
    h.getManualTarget = [] { return GmViInW().manual; };
    h.getAutoTarget = [] { return GmViInW().automatic; };
    h.setNameMask = [](uint32_t m) { GmViInRec("names " + GmViInHex(m)); };
    h.writeErrorLog = [](const char* name) { GmViInRec(std::string("errorLog ") + name); };
    h.controlledAgent = [] { return GmViInW().controlled; };
    h.carriedGold = [] { return GmViInW().gold; };
    h.discardGold = [](uint32_t n) { GmViInRec("discardGold " + std::to_string(n)); };
    h.useOnAgent = [](uint32_t a, uint32_t v) {
        GmViInRec("useOn " + std::to_string(a) + " " + std::to_string(v));
    };
    h.targetCalledAgent = [] { GmViInRec("targetCalled"); };
    h.sendCallout = [](uint32_t k, uint32_t a) {
        GmViInRec("callout " + std::to_string(k) + " " + std::to_string(a));
    };
    h.sendCancelAction = [] { GmViInRec("cancelAction"); };
    h.sendPosition = [] { GmViInRec("position"); };
    h.useSkill = [](uint32_t a, uint32_t s) {
        GmViInRec("skill " + std::to_string(a) + " " + std::to_string(s));
    };
    // Gives the same action for whichever agent is asked about. A test sets coreAction to choose
    // what an interaction would do.
    h.coreActionFor = [](uint32_t) { return GmViInW().coreAction; };
    h.coreDoAction = [](uint32_t action, uint32_t a, bool single) {
        GmViInRec("core " + std::to_string(action) + " " + std::to_string(a) + " " +
                  std::to_string(single));
    };
    // Only agent 60 has a player's name. Key 136 with Ctrl uses it to address a whisper, "child 13
    // 91 Aria"; for another target the null answer says that there is no player to write to.
    h.playerPlainName = [](uint32_t a) -> const char16_t* { return a == 60 ? u"Aria" : nullptr; };
    h.heroCommanderAgent = [](uint32_t c) { return GmViInGet(GmViInW().heroes, c); };
    h.petOf = [](uint32_t a) { return GmViInGet(GmViInW().pets, a); };
    // Returns 400 + slot for a filled slot, so that even slot 0 gives a value other than 0. Zero
    // means an empty slot, and the key for it does nothing.
    h.heroSkill = [](uint32_t hero, uint32_t slot) {
        return GmViInW().heroSkills.count(hero * 8 + slot) ? 400 + slot : 0u;
    };
    h.heroSkillActive = [](uint32_t hero, uint32_t slot) {
        return GmViInW().heroSkillsActive.count(hero * 8 + slot) != 0;
    };
    h.heroToggleSkill = [](uint32_t hero, uint32_t slot) {
        GmViInRec("heroToggle " + std::to_string(hero) + " " + std::to_string(slot));
    };
    h.heroCancelSkill = [](uint32_t hero, uint32_t slot) {
        GmViInRec("heroCancel " + std::to_string(hero) + " " + std::to_string(slot));
    };
    h.heroUseSkill = [](uint32_t hero, uint32_t slot) {
        GmViInRec("heroUse " + std::to_string(hero) + " " + std::to_string(slot));
    };
    h.partyCalledTarget = [] { return GmViInW().called; };
    // Answers null past the end instead of reading beyond the vector, so the input can ask for a
    // member number that the party does not have.
    h.partyMember = [](uint32_t i) -> const PartyMember* {
        return i < GmViInW().members.size() ? &GmViInW().members[i] : nullptr;
    };
    h.partyMemberCount = [] { return uint32_t(GmViInW().members.size()); };
    h.lastWhisper = []() -> const char16_t* { return u"Bren"; };
    h.sendChatCommand = [](const char16_t* t) { GmViInRec("chat " + GmViInNarrow(t)); };
    h.chatModifierHeld = [] { return GmViInW().chatModifier; };
    h.optionBit2 = [] { return GmViInW().optionBit2; };
    h.cinematicRunning = [] { return GmViInW().cinematic; };
    h.isSteamDeck = [] { return GmViInW().steamDeck; };
    // Stands in for the messages to the view's child frames and logs the child's code and the
    // message number. What p1 means depends on both: an output record, an input record, a text or
    // a plain number. Each form has its own branch, so that no address of a record gets into the
    // log where its content is meant.
    h.sendChild = [](FrameId, uint32_t code, uint32_t msg, uintptr_t p1, uintptr_t) -> uint32_t {
        std::string line = "child " + std::to_string(code) + " " + std::to_string(msg);
        // The amount dialog's bag and slot; the records handed on, by their
        // first word.
        if (code == GM_VIEW_CODE_ITEM_AMOUNT && msg == FRAME_MSG_EX && p1) {
            // Here p1 is an output: the input asks the amount dialog where the items go, and the
            // answer is bag 3, slot 4. These numbers come back in the expected "child 119 86;
            // moveToBag 81 5 3 4".
            reinterpret_cast<uint32_t*>(p1)[0] = 3;
            reinterpret_cast<uint32_t*>(p1)[1] = 4;
            GmViInRec(line);
            return 0;
        }
        // The compass and the party window receive a record with this message. Its first word is
        // enough to tell that the right record was passed on, as in "child 14 87 9" for a record
        // that begins with 9.
        if ((code == GM_VIEW_CODE_COMPASS || code == GM_VIEW_CODE_PARTY) &&
            msg == FRAME_MSG_EX + 1 && p1) {
            GmViInRec(line + " " + std::to_string(*reinterpret_cast<const uint32_t*>(p1)));
            return 0;
        }
        // This chat message carries a UTF-16 text, the name to whisper to, so "child 13 91 Aria"
        // shows the name. For the other messages a non-zero p1 is logged as a number and a zero p1
        // is left out, which is why "child 126 87 1" and "child 126 87" are different calls.
        if (code == GM_VIEW_CODE_CHAT && msg == FRAME_MSG_EX + 5)
            line += " " + GmViInNarrow(reinterpret_cast<const char16_t*>(p1));
        else if (p1 && (code != GM_VIEW_CODE_COMPASS || msg != FRAME_MSG_EX))
            line += " " + std::to_string(p1);
        GmViInRec(line);
        // Only the chat's question whether it is open gets an answer from the world. The other
        // messages return 0.
        return code == GM_VIEW_CODE_CHAT && msg == FRAME_MSG_EX + 2 ? GmViInW().chatOpen : 0;
    };
    // Logs the dialog's number and opens nothing, so the rows of the command table leave no
    // windows behind. Tests that check a window itself put the default function back.
    h.toggleDialog = [](FrameId, uint32_t d) { GmViInRec("dialog " + std::to_string(d)); };
    h.mobileTab = [](FrameId, uint32_t t) { GmViInRec("tab " + std::to_string(t)); };
    h.closeInteractionDialogs = [](FrameId) { GmViInRec("closeInteraction"); };
    h.startMenuItem = [](FrameId, uint32_t i) { GmViInRec("startItem " + std::to_string(i)); };
    h.toggleObserverList = [](FrameId) { GmViInRec("observerList"); };
    h.togglePartyWindow = [](FrameId) { GmViInRec("partyWindow"); };
    h.startItemExists = [](uint32_t i) { return GmViInW().startExists.count(i) != 0; };
    h.startItemEnabled = [](uint32_t i) { return GmViInW().startEnabled.count(i) != 0; };
    h.toggleGamepadCursor = [] { GmViInRec("gamepadCursor"); };
    h.offerItemDiscard = [](FrameId, uint32_t item) {
        GmViInRec("offerDiscard " + std::to_string(item));
    };
    h.debugSwitch = [](uint32_t key) { GmViInRec("debug " + std::to_string(key)); };
    h.itemSalvageAnswer = [](uint32_t m) { GmViInRec("salvage " + std::to_string(m)); };
    h.startMenuPlaceIcon = [](uint32_t item, FrameId, uint32_t code, const float p[2]) {
        GmViInRec("placeIcon " + std::to_string(item) + " " + std::to_string(code) + " " +
                  GmViInFloat(p[0]) + " " + GmViInFloat(p[1]));
    };
    h.startMenuRemoveIcon = [](uint32_t item, FrameId, uint32_t code) {
        GmViInRec("removeIcon " + std::to_string(item) + " " + std::to_string(code));
    };
    // Item 81 is the one item that exists. The notification tests use 82 as an unknown item and 0
    // as no item, and expect no call for either.
    h.itemValid = [](uint32_t item) { return item == 81; };
    h.itemMoveToBag = [](uint32_t item, uint32_t count, uint32_t bag, uint32_t slot) {
        GmViInRec("moveToBag " + std::to_string(item) + " " + std::to_string(count) + " " +
                  std::to_string(bag) + " " + std::to_string(slot));
    };
    h.discardItemCount = [](uint32_t item, uint32_t count) {
        GmViInRec("discardItems " + std::to_string(item) + " " + std::to_string(count));
    };
    h.partyFlag6 = [] { return GmViInW().partyFlag6; };
    h.partyFlag7 = [] { return GmViInW().partyFlag7; };
    return h;
}

// Puts "; " between the entries, so an empty log gives an empty string and a single entry stands
// alone.
std::string GmViInJoin(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += (out.empty() ? "" : "; ") + line;
    return out;
}

// ---------------------------------------------------------------------------
// The fixture: a game view on the controls' harness with the recording host

class GmViewInput : public CCtlHarness {
protected:
    // The host and the broadcast receiver are in place before the view is created, so what the
    // view does while it starts already goes to the recording functions. The world and the log are
    // reset first, because both outlive the previous test.
    void SetUp() override {
        CCtlHarness::SetUp();
        GmViInW() = GmViInWorld{};
        GmViInLog().clear();
        m_host = GmViInRecordingHost();
        Run([this] {
            // The path is not expected to exist, which keeps the tests independent of a preference
            // file on the machine they run on.
            PrefSetLocalPath(u"/nonexistent/vh-gm-view-input-test/Prefs.ini");
            PrefStartup();
            ChatEditInitialize();
            GmViewInputSetHost(&m_host);
            FrameBroadcastRegister(GmViInBroadcast, nullptr);
            m_player.mission.map = MISSION_MAP_GAME;
            parent = CreateParent(u"P", 0, 0, 1024, 768);
            // The frame runs the real GmViewProc; the replaced part is the input host behind it.
            // The view fills the parent's 1024 by 768, so the positions used in the tests lie
            // inside it.
            view = FrameCreate(parent, 0, CONTROL_GAME_VIEW, GmViewProc, 0, u"View");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(view, offset, size);
        });
        Tick(16);
        // The preferences of single clicks and click-to-move start on.
        Run([] { GmViewSetFlags(0, GM_VIEW_FLAG_NO_PREF_21 | GM_VIEW_FLAG_NO_PREF_23); });
        // Drops what the creation and the first tick recorded, so that the first Take of a test
        // holds only the test's own steps.
        GmViInLog().clear();
    }
    // The frames are destroyed first, while the recording host and the receiver still stand, so a
    // call made during destruction does not go to the real clients. The layout, the camera, the
    // chat edit and the preferences are state outside the fixture and are put back here for the
    // next test.
    void TearDown() override {
        Run([this] {
            FrameDestroy(parent);
            FrameBroadcastUnregister(GmViInBroadcast, nullptr);
            GmViewInputSetHost(nullptr);
            GmViewSetMobileLayout(false);
            GmCamRestoreForTest();
            ChatEditReset();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }
    // The log of what the steps did, taken.
    std::string Take() {
        // Joins the log inside Run, where the steps themselves are run, and then empties it. Each
        // call therefore reports what happened since the one before, and checking the log twice
        // needs two separate steps.
        std::string out;
        Run([&] { out = GmViInJoin(GmViInLog()); });
        GmViInLog().clear();
        return out;
    }
    // Calls the key handler directly, without the key remap or the registration of keys, so the
    // number given is the command itself. Entries left over from earlier steps are part of the
    // result; take the log first where that matters.
    std::string KeyDownLog(uint32_t key, uint32_t modifiers = 0) {
        Run([&] { GmViewKeyDown(view, key, modifiers); });
        return Take();
    }
    // A framework message as GmViewProc hands it to the input; true when
    // the input took it.
    bool Send(uint32_t msg, const void* p1) {
        // Builds the header that a frame procedure would receive and keeps only whether the input
        // took the message. Answers to a drag do not come back through result but through the
        // pointer inside the drag record.
        bool taken = false;
        Run([&] {
            uintptr_t param = 0;
            const FrameMsgHdr hdr{view, msg, &param, 0, 0, 0};
            uint32_t result = 0;
            taken = GmViewInputProc(&hdr, reinterpret_cast<uintptr_t>(p1), 0, &result);
        });
        return taken;
    }
    static FrameMsgMouse Wheel(float delta) {
        FrameMsgMouse mouse{};
        // The wheel message carries its delta as the bits of a float in the button field. Copying
        // the bytes keeps them as they are, where an assignment would convert 240.0f to the
        // integer 240 and give the reader a wrong value.
        std::memcpy(&mouse.button, &delta, sizeof(delta));
        return mouse;
    }
    void SetGameMaster(bool on) {
        // Changes only bit 0x8 of the player's flags and leaves the others. The developer keys act
        // while it is set; without it the same key numbers are ordinary commands or nothing.
        uint32_t& flags = MissionCliGetContext()->playerFlags;
        flags = on ? flags | 0x8 : flags & ~0x8u;
    }

    CGmPlayerFake m_player;
    GmViewInputHost m_host{};
    FrameId parent = 0;
    FrameId view = 0;
};

// ---------------------------------------------------------------------------
// The command table

enum : uint32_t { GMVI_DESKTOP = 0, GMVI_MOBILE = 1 };
enum : uint32_t { GMVI_PLAYING = 0, GMVI_OBSERVING = 1 };

// One press and the whole log it must produce. The comparison is exact, so an empty string asserts
// that the key makes no recorded call and sends no listed broadcast.
struct GmViInCase {
    uint32_t key;
    uint32_t modifiers;
    uint32_t layout;
    uint32_t observing;
    uint32_t map;
    const char* expect;
};

constexpr uint32_t GMVI_GAME = MISSION_MAP_GAME;
constexpr uint32_t GMVI_OUTPOST = MISSION_MAP_OUTPOST;
constexpr uint32_t GMVI_SHIFT = FRAME_MOD_SHIFT;
constexpr uint32_t GMVI_CTRL = FRAME_MOD_CTRL;

// The Part's rows, one line per key (and per variant where the layout, the
// observer or the map changes the action). The world: controlled agent 50,
// target 60 (a player's character, "Aria"), hero commander 1's hero 90
// (skills in slots 0 and 7, 7 in use) and commander 6's hero 91 (slot 7),
// pets 55 (of 50) and 95 (of 90), core action 0 for every agent.
const GmViInCase GMVI_CASES[] = {
    {128, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "core 0 60 0"},
    {129, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "child 126 86"},
    {132, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "child 126 86 3"},
    {133, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "child 13 86"},
    {134, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "child 126 87 1"},
    {134, GMVI_SHIFT, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "child 126 87"},
    {136, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "child 13 90; child 13 87"},
    {136, GMVI_CTRL, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "child 13 91 Aria"},
    {137, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "names 0xa000693"},
    {137, 0, GMVI_DESKTOP, GMVI_OBSERVING, GMVI_GAME, "names 0x8000693"},
    {137, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_OUTPOST, "names 0x6a0"},
    {138, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "dialog 8"},
    {138, 0, GMVI_MOBILE, GMVI_PLAYING, GMVI_GAME, "dialog 8"},
    {139, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "dialog 17"},
    {139, 0, GMVI_MOBILE, GMVI_PLAYING, GMVI_GAME, "tab 5"},
    {142, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "dialog 40"},
    {142, 0, GMVI_MOBILE, GMVI_PLAYING, GMVI_GAME, "tab 13"},
    {143, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "dialog 10"},
    {143, 0, GMVI_MOBILE, GMVI_PLAYING, GMVI_GAME, "tab 15"},
    {144, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "lookBehind 1"},
    {147, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "nearest 0x2008"},
    {147, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_OUTPOST, "nearest 0x2000001"},
    {148, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "names 0x2008"},
    {149, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "next 0x2008"},
    {149, GMVI_SHIFT, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "previous 0x2008"},
    {150, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "bc 0xb4 4 7"},
    {157, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, ""},
    {158, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "previous 0x2008"},
    {158, GMVI_SHIFT, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "next 0x2008"},
    {159, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, ""},
    {160, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "setTarget 50"},
    {161, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "child 13 88; child 13 86"},
    {164, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "skill 50 0"},
    {171, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "skill 50 7"},
    {175, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME,
     "cancelAction; position; walkCancel; child 14 90 8"},
    {176, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "freeLook 1"},
    {178, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "dialog 17; child 36 88"},
    {181, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "dialog 17; child 36 88 3"},
    {182, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "dialog 23"},
    {182, 0, GMVI_MOBILE, GMVI_PLAYING, GMVI_GAME, "tab 8"},
    {184, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "dialog 19"},
    {184, 0, GMVI_MOBILE, GMVI_PLAYING, GMVI_GAME, "tab 5"},
    {185, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "dialog 13"},
    {185, 0, GMVI_MOBILE, GMVI_PLAYING, GMVI_GAME, "tab 1"},
    {186, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "dialog 14"},
    {186, 0, GMVI_MOBILE, GMVI_PLAYING, GMVI_GAME, "tab 2"},
    {188, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "nearest 0xa000093"},
    {188, 0, GMVI_DESKTOP, GMVI_OBSERVING, GMVI_GAME, "nearest 0x8000093"},
    {188, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_OUTPOST, "nearest 0xa0"},
    {189, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "dialog 42"},
    {189, 0, GMVI_MOBILE, GMVI_PLAYING, GMVI_GAME, "tab 14"},
    {190, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "child 13 90; child 13 91 Bren"},
    {191, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "partyWindow"},
    {191, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_OUTPOST, "dialog 30"},
    {191, 0, GMVI_MOBILE, GMVI_PLAYING, GMVI_OUTPOST, "tab 11"},
    {194, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "dialog 26"},
    {194, 0, GMVI_MOBILE, GMVI_PLAYING, GMVI_GAME, "tab 9"},
    {194, 0, GMVI_DESKTOP, GMVI_OBSERVING, GMVI_GAME, "startItem 11"},
    {195, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "nearest 0x1000600"},
    {196, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "next 0x1000600"},
    {196, GMVI_SHIFT, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "previous 0x1000600"},
    {197, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "previous 0x1000600"},
    {198, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, ""},
    {202, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "bc 0xb3 4 70"},
    {202, GMVI_SHIFT, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "bc 0xb4 4 7"},
    {203, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "bc 0xb4 4 7"},
    {204, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "core 1 60 0"},
    {205, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "targetCalled"},
    {206, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "zoom 1"},
    {207, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "zoom -1"},
    {208, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, ""},
    {209, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "bc 0x1c5 2 0; bc 0x1c6 1 50"},
    {210, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "bc 0x1c5 3 0; bc 0x1c6 0 50"},
    {211, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "bc 0x1c5 4 0; bc 0x1c7 2"},
    {212, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "bc 0x1c5 5 0; bc 0x1c8 1 50"},
    {213, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "bc 0x1c5 6 0; bc 0x1c8 0 50"},
    {214, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "child 14 90"},
    {217, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "child 14 90 3"},
    {261, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "child 14 90 7"},
    {218, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, ""},
    {218, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_OUTPOST, "dialog 39"},
    {218, 0, GMVI_MOBILE, GMVI_PLAYING, GMVI_OUTPOST, "tab 12"},
    {219, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "child 14 91"},
    {220, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, ""},
    {221, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "bc 0x1a3 90"},
    {223, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "bc 0x1bf 55"},
    {225, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "bc 0x1bf 95"},
    {254, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, ""},
    {227, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "setTarget 0"},
    {228, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "dialog 16"},
    {228, 0, GMVI_MOBILE, GMVI_PLAYING, GMVI_GAME, "tab 3"},
    {229, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, ""},
    {237, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "heroUse 90 0"},
    {238, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, ""},
    {244, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "heroCancel 90 7"},
    {252, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, ""},
    {262, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, ""},
    {293, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "heroUse 91 7"},
    {293, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_OUTPOST, ""},
    {253, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "dialog 29"},
    {300, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "nearest 0x2008"},
    {301, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, ""},
    {303, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "child 122 97"},
    {304, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "names 0x0"},
    {305, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "right 0x2008"},
    {306, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_OUTPOST, "left 0x2000001"},
    {309, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, ""},
    {310, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "dialog 17"},
    {310, 0, GMVI_MOBILE, GMVI_PLAYING, GMVI_GAME, "tab 5"},
    {315, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "child 126 87 1"},
    {316, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "child 126 87"},
    {317, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "gamepadCursor"},
    // Keys without an entry, and a walk key that the walk controller takes.
    {135, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, ""},
    {298, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, ""},
    {145, 0, GMVI_DESKTOP, GMVI_PLAYING, GMVI_GAME, "walkKey 145; closeInteraction"},
    {145, 0, GMVI_DESKTOP, GMVI_OBSERVING, GMVI_GAME, ""},
};

TEST_F(GmViewInput, EachKeyCommandMakesItsCallsAndBroadcasts) {
    // The party's member view: a player (7), then agent members 60 and 70;
    // the target is 60.
    GmViInW().members = {PartyMember{0, 0, 7}, PartyMember{1, 1, 60}, PartyMember{2, 1, 70}};
    // All rows run in one view, so the state a row depends on is set before each press. The three
    // party members surround the target 60: key 202 goes on to agent member 70 with "bc 0xb3 4
    // 70", while Shift with 202, or key 203, goes back to player 7 with "bc 0xb4 4 7". The message
    // differs because one member is known by its agent and the other by its player number.
    for (const GmViInCase& c : GMVI_CASES) {
        Run([&] {
            GmViewSetMobileLayout(c.layout == GMVI_MOBILE);
            // Observing narrows some masks: for key 137 the mask 0xa000693 loses the bit 0x2000000
            // and becomes 0x8000693. It also turns key 194 from a dialog into the start menu's
            // item 11.
            m_player.SetObserving(c.observing == GMVI_OBSERVING);
            m_player.mission.map = c.map;
            // Keys 137, 148, 208 and 304 leave flags behind, since the table sends no releases.
            // Without this, the names of key 137 would still be in the mask of key 148, and key
            // 208 would block the interactions of the rows after it.
            GmViewSetFlags(0, GM_VIEW_FLAG_PREF_89 | GM_VIEW_FLAG_PREF_90 |
                                  GM_VIEW_FLAG_NAMES_OVERRIDE | GM_VIEW_FLAG_NO_INTERACT);
        });
        // The modifiers, the layout and the map go into the message because several rows share a
        // key and could not be told apart otherwise.
        EXPECT_EQ(KeyDownLog(c.key, c.modifiers), c.expect)
            << "key " << c.key << " modifiers " << c.modifiers << " layout " << c.layout
            << " observing " << c.observing << " map " << c.map;
    }
    // Every key of the table has an action, and the table has no entry for
    // the walk controller's movement keys.
    for (const uint32_t key : {145u, 146u, 162u, 163u, 172u, 173u, 177u, 183u})
        EXPECT_EQ(GmViewGetKeyAction(key), 0u) << key;
}

// Keys 137, 148 and 208 hold their flags until released; 304 flips the
// override; 159, 160 and 301 follow the party's call and the targets.
TEST_F(GmViewInput, HeldKeysReturnToTheirPreferencesAndTargetsFollowTheWorld) {
    // The press shows the names of its mask at once, and the release returns to the preference,
    // which shows none here and so gives mask 0.
    EXPECT_EQ(KeyDownLog(137), "names 0xa000693");
    Run([&] { GmViewKeyUp(view, 137); });
    EXPECT_EQ(Take(), "names 0x0");
    KeyDownLog(208);
    Run([&] { EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_NO_INTERACT); });
    // In the command table the same key gives "core 1 60 0", so the empty log comes from the flag
    // that key 208 holds.
    EXPECT_EQ(KeyDownLog(204), "") << "interactions are blocked while 208 is held";
    EXPECT_EQ(KeyDownLog(237), "heroToggle 90 0") << "a hero's skill is toggled instead";
    Run([&] { GmViewKeyUp(view, 208); });
    Run([&] { EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_NO_INTERACT); });
    EXPECT_EQ(KeyDownLog(304), "names 0x0");
    // The second press lifts the override again and brings both sets of names together: 0xa000693,
    // the mask of key 137, combined with 0x2008, the mask of key 148, is 0xa00269b.
    EXPECT_EQ(KeyDownLog(304), "names 0xa00269b");
    // Key 176 was not pressed in this test. Its release switches the free look off regardless, so
    // a press that went elsewhere cannot leave it on.
    Run([&] { GmViewKeyUp(view, 176); });
    EXPECT_EQ(Take(), "freeLook 0");

    // With a called target the key broadcasts its selection. In the command table, where no target
    // is called, the same key does nothing.
    GmViInW().called = 80;
    EXPECT_EQ(KeyDownLog(159), "bc 0xb3 4 80");
    // Without a manual target, key 301 first makes the automatic target 70 the target and then
    // looks at it. Once a manual target exists, the key only turns the camera to it.
    GmViInW().manual = 0;
    GmViInW().automatic = 70;
    EXPECT_EQ(KeyDownLog(301), "setTarget 70; lookAt 70");
    GmViInW().manual = 60;
    EXPECT_EQ(KeyDownLog(301), "lookAt 60");
    // With no controlled agent there is nobody to target, so key 160 must not send a request for
    // agent 0.
    GmViInW().controlled = 0;
    EXPECT_EQ(KeyDownLog(160), "");
}

// ---------------------------------------------------------------------------
// Edge cases

TEST_F(GmViewInput, TheWheelZoomsByWholeStepsOnly) {
    // A whole step is 120. 100 and -119 give no step, 240 gives two and -120 gives one back.
    // Remainders are not carried over: if they were, 100 - 119 = -19 would reduce the 240 to 221
    // and the log would read "zoom 1" instead of "zoom 2".
    for (const float delta : {100.0f, -119.0f, 240.0f, -120.0f}) {
        const FrameMsgMouse wheel = Wheel(delta);
        Send(FRAME_MSG_MOUSE_WHEEL, &wheel);
    }
    EXPECT_EQ(Take(), "zoom 2; zoom -1");
}

// One press undoes one thing, the first in the order that the test walks through. The recording
// host only logs the requests, so the test removes each reason itself before it expects the next
// one: "clearManual" leaves manual at 60 until the test sets it to 0.
TEST_F(GmViewInput, UndoClosesTheObserverListThenTheManualTargetThenDialogsThenCancels) {
    // The observer game list open: 302 closes it, every other key is swallowed.
    Run([&] { FrameCreate(view, 0, GM_VIEW_CODE_OBSERVER_GAMES, CtlHarnessSkinProc, 0, nullptr); });
    // Both a manual and a called target are set, so that "clearManual" proves that the manual
    // target comes first.
    GmViInW().manual = 60;
    GmViInW().called = 80;
    // Still fading in (state 0) or fading out (1) it is not open: input goes on.
    for (const uint32_t state :
         {GM_VIEW_OBSERVER_LIST_FADING_IN, GM_VIEW_OBSERVER_LIST_FADING_OUT}) {
        // The list keeps its fade state in the frame's user data. The input goes by this state and
        // not by the mere existence of the frame, so the test writes the state directly.
        Run([&] { FrameSetUserData(FrameGetChild(view, GM_VIEW_CODE_OBSERVER_GAMES), state); });
        const FrameMsgMouse wheel = Wheel(240.0f);
        Send(FRAME_MSG_MOUSE_WHEEL, &wheel);
        EXPECT_EQ(Take(), "zoom 2") << state;
        EXPECT_EQ(KeyDownLog(GM_KEY_UNDO), "clearManual") << state;
    }
    Run([&] {
        FrameSetUserData(FrameGetChild(view, GM_VIEW_CODE_OBSERVER_GAMES),
                         GM_VIEW_OBSERVER_LIST_SHOWN);
    });
    // The same wheel turn gave "zoom 2" a moment ago while the list was fading. Now the shown list
    // swallows it, as it does the inventory key.
    const FrameMsgMouse wheel = Wheel(240.0f);
    Send(FRAME_MSG_MOUSE_WHEEL, &wheel);
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(KeyDownLog(139), "");
    EXPECT_EQ(KeyDownLog(GM_KEY_UNDO), "observerList");
    Run([&] { FrameDestroy(FrameGetChild(view, GM_VIEW_CODE_OBSERVER_GAMES)); });
    EXPECT_EQ(KeyDownLog(GM_KEY_UNDO), "clearManual");
    GmViInW().manual = 0;
    EXPECT_EQ(KeyDownLog(GM_KEY_UNDO), "targetCalled");
    GmViInW().called = 0;
    // An open dialog is closed; the chat hears of it; nothing is cancelled.
    const FrameProcFn before = GmViewSetDialogProc(GM_DLG_QUEST, CtlHarnessSkinProc);
    // The dialog runs a plain procedure instead of the quest window's own, as the test only asks
    // whether it is there.
    Run([&] { GmViewShowDialog(view, GM_DLG_QUEST, true, 0); });
    Settle();
    EXPECT_EQ(KeyDownLog(GM_KEY_UNDO), "child 13 86");
    Settle();
    Run([&] { EXPECT_EQ(DialogGetFrame(view, GM_DLG_QUEST), 0u); });
    // The table of dialog procedures is shared by the tests, so the previous entry is put back.
    GmViewSetDialogProc(GM_DLG_QUEST, before);
    // Nothing left to undo: the action is cancelled.
    EXPECT_EQ(KeyDownLog(GM_KEY_UNDO),
              "child 13 86; cancelAction; position; walkCancel; child 14 90 8");
}

TEST_F(GmViewInput, AKeyOfDisabledStartMenuItemsDoesNothingEvenAsACommand) {
    // The dialog's row joins its key to its start menu item. Checking for key 139 first makes a
    // changed binding fail here and not in the lines below.
    const GmFloatingDialog& inventory = GmViewGetDialogRow(GM_DLG_INVENTORY);
    ASSERT_EQ(inventory.key, 139u);
    GmViInW().startExists = {inventory.startItem};
    EXPECT_EQ(KeyDownLog(139), "");
    // The press does nothing while the item exists but is not enabled. Enabling it is the only
    // change, so it alone accounts for "dialog 17".
    GmViInW().startEnabled = {inventory.startItem};
    EXPECT_EQ(KeyDownLog(139), "dialog 17");
    // An item that does not exist binds nothing.
    GmViInW().startExists.clear();
    GmViInW().startEnabled.clear();
    EXPECT_EQ(KeyDownLog(139), "dialog 17");
}

TEST_F(GmViewInput, DroppingOneGoldDropsItAtOnceAndMoreOpensTheAmountDialog) {
    // Stands for the answer that an earlier drag over the world left in the drag record. 5 is what
    // the drag test gets for code 3 on a game map, and 0 means that the drop was refused.
    uintptr_t accepted = 5;
    FrameMsgDrag drag{10, 10, 3, nullptr, reinterpret_cast<uintptr_t>(&accepted), 0, 0};
    GmViInW().gold = 1;
    Send(FRAME_MSG_DROP, &drag);
    EXPECT_EQ(Take(), "discardGold 1");
    Run([&] { EXPECT_EQ(FrameGetChild(view, GM_VIEW_CODE_GOLD_SPLIT), 0u); });
    // With more than one gold the drop itself discards nothing. It opens the split dialog, and the
    // discard follows from the dialog's notification 7 with the chosen amount, 120 out of 250
    // here.
    GmViInW().gold = 250;
    Send(FRAME_MSG_DROP, &drag);
    EXPECT_EQ(Take(), "");
    Run([&] { EXPECT_NE(FrameGetChild(view, GM_VIEW_CODE_GOLD_SPLIT), 0u); });
    // The dialog's answer drops that amount.
    Run([&] { FrameNotifyParent(FrameGetChild(view, GM_VIEW_CODE_GOLD_SPLIT), 7, 120, 0); });
    EXPECT_EQ(Take(), "discardGold 120");
    // A refused drop does nothing.
    accepted = 0;
    // Gold is set back to 1, the case that discards at once. The empty log can then only come from
    // the refusal.
    GmViInW().gold = 1;
    Send(FRAME_MSG_DROP, &drag);
    EXPECT_EQ(Take(), "");
}

TEST_F(GmViewInput, DragsOverTheWorldAnswerByTheirCodeAndValuesGoToTheHoveredAgent) {
    struct DragCase {
        uint32_t code;
        uint32_t map;
        uintptr_t result;
    };
    // The two records differ in their third word alone: 2 is a slot of the bar, and 8 lies past
    // the slots 0 to 7. In an outpost the first is answered with 5 and the second leaves the
    // answer untouched.
    const uint32_t skillFromBar[3] = {4, 50, 2};
    const uint32_t skillFromList[3] = {4, 50, 8};
    for (const DragCase& c :
         {DragCase{0, GMVI_GAME, 1}, DragCase{7, GMVI_GAME, 5}, DragCase{9, GMVI_GAME, 9},
          DragCase{10, GMVI_OUTPOST, 10}, DragCase{3, GMVI_GAME, 5}, DragCase{3, GMVI_OUTPOST, 0},
          DragCase{5, GMVI_GAME, 0}}) {
        // 77 is none of the expected answers, so a case that expects 0 proves that the input wrote
        // the 0 and did not just leave the word alone.
        uintptr_t result = 77;
        FrameMsgDrag drag{1, 2, c.code, nullptr, reinterpret_cast<uintptr_t>(&result), 0, 0};
        m_player.mission.map = c.map;
        Send(FRAME_MSG_DRAG_OVER, &drag);
        EXPECT_EQ(result, c.result) << c.code;
    }
    // A skill from a bar: discarded in an outpost, else passed on (untouched).
    uintptr_t result = 77;
    FrameMsgDrag skill{1, 2, 8, skillFromBar, reinterpret_cast<uintptr_t>(&result), 0, 0};
    m_player.mission.map = GMVI_OUTPOST;
    Send(FRAME_MSG_DRAG_OVER, &skill);
    EXPECT_EQ(result, 5u);
    result = 77;
    // Only the record and the start value change, while the map stays the outpost. The unchanged
    // 77 shows that the input gave no answer of its own.
    skill.data = skillFromList;
    Send(FRAME_MSG_DRAG_OVER, &skill);
    EXPECT_EQ(result, 77u);
    // Code 15 over agent 71 (type 0x200 with data flag 4), then dropped.
    const uint32_t value = 33;
    FrameMsgDrag use{4, 5, 15, &value, reinterpret_cast<uintptr_t>(&result), 0, 0};
    // Agent 71 passes with its type 0x200 together with data flag 4. Agent 60, hovered further
    // down, has neither, and the same drag is then answered with 0.
    GmViInW().hover = 71;
    Send(FRAME_MSG_DRAG_OVER, &use);
    EXPECT_EQ(result, 15u);
    // Compares both flags with the full pair, since a plain test of the masked value would pass
    // with one of them set.
    Run([&] {
        EXPECT_EQ(GmViewGetFlags() & (GM_VIEW_FLAG_POINTER_INSIDE | GM_VIEW_FLAG_DRAG_HOVER),
                  GM_VIEW_FLAG_POINTER_INSIDE | GM_VIEW_FLAG_DRAG_HOVER);
    });
    Send(FRAME_MSG_DROP, &use);
    EXPECT_EQ(Take(), "useOn 71 33");
    GmViInW().hover = 60;
    Send(FRAME_MSG_DRAG_OVER, &use);
    EXPECT_EQ(result, 0u);
}

TEST_F(GmViewInput, DuringACinematicKeysSticksClicksAndTheWheelDoNothing) {
    // Each kind of input is sent while the cinematic runs and the log is read once at the end, so
    // a single stray call makes the test fail.
    GmViInW().cinematic = true;
    EXPECT_EQ(KeyDownLog(139), "");
    EXPECT_EQ(KeyDownLog(145), "");
    const FrameMsgGamepadStick stick{0, 1, 0.5f, 0.25f};
    Send(FRAME_MSG_GAMEPAD_STICK, &stick);
    FrameMsgMouse click{0, 0, 10, 20, 1, 1, 0};
    Send(FRAME_MSG_MOUSE_DOWN, &click);
    const FrameMsgMouse wheel = Wheel(240.0f);
    Send(FRAME_MSG_MOUSE_WHEEL, &wheel);
    EXPECT_EQ(Take(), "");
    // Without it the same input acts.
    GmViInW().cinematic = false;
    // The stick gives "closeInteraction; walkStick 0.5 0.25". The click picks no agent, as picked
    // is 0, and becomes a click move to (10, 20). This shows that the sent messages were well
    // formed and that the silence before was the cinematic's doing.
    Send(FRAME_MSG_GAMEPAD_STICK, &stick);
    Send(FRAME_MSG_MOUSE_DOWN, &click);
    EXPECT_EQ(Take(),
              "closeInteraction; walkStick 0.5 0.25; closeInteraction; pick 0x60026db; "
              "clickTimer; walkTo 10 20; walkButton 1 1");
}

// Entering the pad's cursor mode resets the sticks' input (not while
// observing); the cursor shown again by a broadcast without a record counts
// as a pointer move; the second stick pans the camera, a third is passed on.
TEST_F(GmViewInput, InputResetCursorAndSticks) {
    // The input looks at whether this parameter is zero and does not read through it, so the
    // number 1 serves as "entered".
    const void* entered = reinterpret_cast<const void*>(uintptr_t(1));
    // The input resets both sticks and still answers that it did not take the message, so other
    // receivers get it too.
    EXPECT_FALSE(Send(FRAME_MSG_GAMEPAD_CURSOR_MODE, entered));
    EXPECT_EQ(Take(), "pan 0 0; walkStick 0 0");
    Run([&] { m_player.SetObserving(true); });
    Send(FRAME_MSG_GAMEPAD_CURSOR_MODE, entered);
    EXPECT_EQ(Take(), "");
    // The flag is cleared first, so that finding it set below proves that the broadcast without a
    // record set it. With a record the input leaves the message to others.
    Run([&] {
        m_player.SetObserving(false);
        GmViewSetFlags(0, GM_VIEW_FLAG_POINTER_MOVED);
    });
    EXPECT_TRUE(Send(FRAME_MSG_CURSOR_SHOW, nullptr));
    Run([&] { EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_POINTER_MOVED); });
    EXPECT_FALSE(Send(FRAME_MSG_CURSOR_SHOW, entered));
    const FrameMsgGamepadStick pan{0, 2, -0.5f, 1.0f};
    EXPECT_TRUE(Send(FRAME_MSG_GAMEPAD_STICK, &pan));
    const FrameMsgGamepadStick other{0, 3, 1.0f, 1.0f};
    EXPECT_FALSE(Send(FRAME_MSG_GAMEPAD_STICK, &other));
    EXPECT_EQ(Take(), "pan -0.5 1");
}

// Mouse buttons, moves and the camera's drag mode.
TEST_F(GmViewInput, ButtonsMovesAndRotationReachTheWalkControllerAndTheCamera) {
    // The sixth value is the set of buttons held, 4 for the right one, and it is what the walk
    // controller is told. After the release it is 0, hence "walkButton 0 0". The camera mode
    // changes before the walk controller hears of the button.
    FrameMsgMouse right{2, 0, 10, 20, 1, 4, 0};
    Send(FRAME_MSG_MOUSE_DOWN, &right);
    EXPECT_EQ(Take(), "camMode 5 1; walkButton 4 1");
    right.buttons = 0;
    Send(FRAME_MSG_MOUSE_UP, &right);
    EXPECT_EQ(Take(), "camMode 5 0; walkButton 0 0");
    // The log is not read after the move, so its "walkMove 30 40" appears in the next check, in
    // front of the rotation.
    FrameMsgMouse move{0, 0, 30, 40, 1, 0, 0};
    Send(FRAME_MSG_MOUSE_MOVE, &move);
    Run([&] {
        EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_POINTER_MOVED);
        EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_POINTER_INSIDE);
    });
    FrameMsgMouse rotate{0, 0, 3, -2, 1, 4, 0};
    Send(FRAME_MSG_MOUSE_MOVE_RELATIVE, &rotate);
    EXPECT_EQ(Take(), "walkMove 30 40; rotate 4 3 -2");
    // A world click picks an agent: selection broadcast, no walk.
    GmViInW().picked = 70;
    // A double click on an agent is broadcast with 3 as its first word, where the key commands
    // send 4. Since an agent was picked, neither "clickTimer" nor "walkTo" follows, but the walk
    // controller still learns of the button.
    FrameMsgMouse dbl{0, FRAME_MOUSE_DOUBLE, 1, 2, 1, 1, 0};
    Send(FRAME_MSG_MOUSE_DOWN, &dbl);
    EXPECT_EQ(Take(), "closeInteraction; pick 0x60026db; bc 0xb3 3 70; walkButton 1 1");
    // Modifiers 7 with the mission's option: the camera follows.
    GmViInW().optionBit2 = true;
    // Both the modifiers and the option are needed for this path. It picks with the mask 0xdb
    // instead of the wide one and makes the camera follow agent 70, with no selection broadcast.
    dbl.modifiers = 7;
    Send(FRAME_MSG_MOUSE_DOWN, &dbl);
    EXPECT_EQ(Take(), "closeInteraction; pick 0xdb; follow 70; walkButton 1 1");
    // No world position: nothing but the walk controller's button.
    GmViInW().worldPoint = false;
    // The click stops before the interaction dialogs are closed and before an agent is picked,
    // although picked is still 70.
    Send(FRAME_MSG_MOUSE_DOWN, &dbl);
    EXPECT_EQ(Take(), "walkButton 1 1");
}

// ---------------------------------------------------------------------------
// The free camera

TEST_F(GmViewInput, DeveloperKey70RaisesTheFreeCameraAndRoutesWasdToIt) {
    // Works on a copy of the recording host and puts the real camera functions back, because the
    // test checks the camera's own mode and held keys. The walk controller stays recorded, so the
    // log still shows which of the two got a key.
    GmViewInputHost host = m_host;
    const GmViewInputHost& real = GmViewInputGetDefaultHost();
    host.camSetMode = real.camSetMode;
    host.camGetMode = real.camGetMode;
    host.camFreeKeyDown = real.camFreeKeyDown;
    host.camFreeKeyUp = real.camFreeKeyUp;
    host.camRegisterFreeKeys = real.camRegisterFreeKeys;
    std::vector<uint32_t> saved(FRAME_KEYS);
    Run([&] {
        GmViewInputSetHost(&host);
        SetGameMaster(true);
        FrameGetKeyRemap(FRAME_KEYS, saved.data());
        // Maps each key to itself, so that key 87 arrives as 87 and not as the command bound to
        // it. The map is shared by the whole frame layer; the saved copy goes back at the end of
        // the test.
        std::vector<uint32_t> table = saved;
        for (uint32_t k = 0; k < FRAME_KEYS; ++k)
            table[k] = k;
        FrameSetKeyRemap(FRAME_KEYS, table.data());
        GmCamResetFreeKeys();
    });
    // W (OS key 87) goes to the walk controller while the camera is not free.
    GmViInW().walkKeys = {87};
    // The check before the switch is needed for the one after it: with the free camera on, the
    // same press must no longer reach the walk controller.
    EXPECT_EQ(KeyDownLog(87), "walkKey 87; closeInteraction");
    Run([&] { GmViewKeyDown(view, GM_DEV_KEY_FREE_CAMERA, GM_DEV_MODIFIERS); });
    Run([&] { EXPECT_EQ(GmCamGetMode(GM_CAM_REQUEST_FREE), 1u); });
    // The set of keys that the view listens to depends on the camera mode, so the change of mode
    // makes it register them anew. Without this the camera's keys would not arrive through the key
    // routing.
    EXPECT_EQ(Take(), "walkRegister") << "the keys are registered again";
    // The thirteen camera keys are registered: each reaches the camera.
    for (uint32_t i = 0; i < GM_CAM_FREE_KEYS; ++i) {
        const uint32_t code = GmCamGetFreeKeyCodes()[i];
        if (code == 7 || code == 8 || code == 0)
            continue;  // speed and print keys carry no held bit
        // Goes through the harness and the key routing, unlike KeyDownLog, so a key that was not
        // registered would leave the bits at 0. The release follows at once, so that the next key
        // is judged by its own bit.
        KeyDown(code);
        Settle();
        Run([&] { EXPECT_NE(GmCamGetFreeKeyBits(), 0u) << code; });
        KeyUp(code);
        Settle();
    }
    // Releases go to both (the walk controller drops a held key it had).
    const std::string log = Take();
    // The space after the word matters: it finds presses such as "walkKey 87" but not the allowed
    // releases, which are logged as "walkKeyUp 87".
    EXPECT_EQ(log.find("walkKey "), std::string::npos) << log;
    EXPECT_EQ(KeyDownLog(87), "");
    Run([&] { GmViewKeyUp(view, 87); });
    // Key 70 again lowers it.
    Run([&] { GmViewKeyDown(view, GM_DEV_KEY_FREE_CAMERA, GM_DEV_MODIFIERS); });
    // The mode must be 0 again after the second press. The key map and the camera's held keys are
    // restored here because they outlive this view.
    Run([&] {
        EXPECT_EQ(GmCamGetMode(GM_CAM_REQUEST_FREE), 0u);
        FrameSetKeyRemap(FRAME_KEYS, saved.data());
        GmCamResetFreeKeys();
    });
}

// The other developer keys, only with Ctrl and Shift.
TEST_F(GmViewInput, DeveloperKeysActWithCtrlAndShiftOnly) {
    Run([&] { SetGameMaster(true); });
    const FrameMsgMouse move{0, 0, 30, 40, 1, 0, 0};
    // Gives the view a known pointer position, which key 84 then uses in "devMove 30 40". The log
    // is cleared afterwards because the move itself may record a walk controller call.
    Send(FRAME_MSG_MOUSE_MOVE, &move);
    GmViInLog().clear();
    struct DevCase {
        uint32_t key;
        const char* expect;
    };
    for (const DevCase& c :
         {DevCase{41, "chat /.write"}, DevCase{90, "chat /.hotkey 1 4"},
          DevCase{65, "errorLog AvError.log"}, DevCase{34, "debug 34"}, DevCase{86, "debug 86"},
          DevCase{84, "devMove 30 40"}, DevCase{69, ""}, DevCase{26, ""}}) {
        // The key is pressed with both modifiers and then with Ctrl alone. The second press must
        // stay silent, so that an ordinary Ctrl combination does not set off a developer function.
        // Empty expectations cover keys that make no recorded call.
        EXPECT_EQ(KeyDownLog(c.key, GM_DEV_MODIFIERS), c.expect) << c.key;
        EXPECT_EQ(KeyDownLog(c.key, FRAME_MOD_CTRL), "") << c.key;
    }
    // The concise toggle: engaged on the press, disengaged on the release.
    Run([&] {
        // The press flips preference flag 50 and the release puts the former value back, whichever
        // it was. The comparison is with the value read beforehand, so the test does not depend on
        // the default.
        const uint32_t before = PrefGetFlag(50);
        EXPECT_EQ(GmViewGameMasterKey(view, GM_DEV_KEY_CONCISE, GM_DEV_MODIFIERS), 1u);
        EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_CONCISE);
        EXPECT_NE(PrefGetFlag(50), before);
        GmViewKeyUp(view, GM_DEV_KEY_CONCISE);
        EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_CONCISE);
        EXPECT_EQ(PrefGetFlag(50), before);
    });
    // Skill event logging toggles flag 4.
    Run([&] {
        GmViewGameMasterKey(view, 76, GM_DEV_MODIFIERS);
        EXPECT_TRUE(GmViewGetFlags() & GM_VIEW_FLAG_SKILL_LOG);
        GmViewGameMasterKey(view, 76, GM_DEV_MODIFIERS);
        EXPECT_FALSE(GmViewGetFlags() & GM_VIEW_FLAG_SKILL_LOG);
    });
    // The engine's switches behind them: key 34 forces full model detail and
    // turns impostors off, and back; a map display without a map does
    // nothing.
    Run([&] {
        // Uses the default host, as the recorded one only logs the key number. Key 34 is pressed
        // twice: the first time forced detail and disabled impostors both become the opposite of
        // before, the second time both return, which also leaves the engine's shared settings as
        // they were.
        const GmViewInputHost& real = GmViewInputGetDefaultHost();
        const bool before = ModelFullDetailForced();
        real.debugSwitch(34);
        EXPECT_NE(ModelFullDetailForced(), before);
        EXPECT_EQ(ModelImpostorsDisabled(), !before);
        real.debugSwitch(34);
        EXPECT_EQ(ModelFullDetailForced(), before);
        EXPECT_EQ(ModelImpostorsDisabled(), before);
        real.debugSwitch(33);
        real.debugSwitch(40);
    });
    // Not a game master: the keys are commands (or nothing) again.
    Run([&] { SetGameMaster(false); });
    // The same key and modifiers gave "chat /.write" above, so the player's flag alone makes the
    // difference.
    EXPECT_EQ(KeyDownLog(41, GM_DEV_MODIFIERS), "");
}

// ---------------------------------------------------------------------------
// Selection

TEST_F(GmViewInput, TheSelectActionsCases) {
    // One question to GmViewSelectAction with the world it is asked in. The expected value is the
    // action: 6 is the answer where the selection leads to nothing, as for an invalid agent or the
    // controlled one, and other values are core actions.
    struct SelectCase {
        uint32_t agent;
        bool interact;
        uint32_t flags;
        uint32_t allegiance;
        uint32_t core;
        uint32_t viewFlags;  // flags of the agent's view
        uint32_t expect;
    };
    constexpr uint32_t CLICK = GM_SELECT_DUE_TO_CLICK;
    constexpr uint32_t DOUBLE = GM_SELECT_DUE_TO_CLICK | GM_SELECT_DBL_CLICK;
    // A single click on a character acts only with allegiance 3, which gives 0; 1, 2, 4 and 5 give
    // 6. A double click acts with allegiance 1 as well. Agent 71 is no character, so allegiance
    // does not hold its single click back. With interact set, the core actions 0, 2, 3 and 5 are
    // turned into 1 while 4 stays 4.
    const SelectCase cases[] = {
        // A single click on a character by allegiance.
        {60, false, CLICK, 1, 0, 0, 6},
        {60, false, CLICK, 2, 0, 0, 6},
        {60, false, CLICK, 3, 0, 0, 0},
        {60, false, CLICK, 4, 0, 0, 6},
        {60, false, CLICK, 5, 0, 0, 6},
        {60, false, DOUBLE, 1, 0, 0, 0},
        {71, false, CLICK, 1, 0, 0, 0},  // no character
        // Interact turns 0, 2, 3 and 5 into 1, and leaves 4.
        {60, true, 0, 1, 0, 0, 1},
        {60, true, 0, 1, 2, 0, 1},
        {60, true, 0, 1, 3, 0, 1},
        {60, true, 0, 1, 5, 0, 1},
        {60, true, 0, 1, 4, 0, 4},
        // Invalid agents and the controlled one.
        {99, false, 0, 3, 0, 0, 6},
        {50, false, 0, 3, 0, 0, 6},
    };
    // The allegiance of an agent stays in the world after its case. Each case writes the one for
    // its own agent first, so the order of the cases does not matter.
    for (const SelectCase& c : cases) {
        GmViInW().allegiance[c.agent] = c.allegiance;
        GmViInW().coreAction = c.core;
        Run([&] { EXPECT_EQ(GmViewSelectAction(c.agent, c.interact, c.flags), c.expect); });
    }
    // Flag 0x80 (single clicks do not act), and a controlled agent's view
    // with flag 0x10.
    GmViInW().allegiance[60] = 3;
    GmViInW().coreAction = 0;
    Run([&] {
        // With allegiance 3 a single click would act, so the 6 comes from the flag. A double click
        // is not held back by it.
        GmViewSetFlags(GM_VIEW_FLAG_NO_PREF_21, 0);
        EXPECT_EQ(GmViewSelectAction(60, false, CLICK), 6u);
        EXPECT_EQ(GmViewSelectAction(60, false, DOUBLE), 0u);
        GmViewSetFlags(0, GM_VIEW_FLAG_NO_PREF_21);
    });
    // The flag is on the view of the controlled agent 50, not of the target: the agent that would
    // act cannot. Observing has the same effect, as there is no agent of the player's own to act
    // with.
    GmViInW().viewFlags[50] = 0x10;
    Run([&] { EXPECT_EQ(GmViewSelectAction(60, false, 0), 6u); });
    GmViInW().viewFlags.clear();
    Run([&] {
        m_player.SetObserving(true);
        EXPECT_EQ(GmViewSelectAction(60, false, 0), 6u);
        m_player.SetObserving(false);
    });
}

TEST_F(GmViewInput, NoActionWithTheChatModifierCallsTheAgentOut) {
    // Allegiance 1 makes a single click answer 6, no action. That would be the case for a callout,
    // but a selection that comes from a click is excluded.
    GmViInW().allegiance[60] = 1;
    GmViInW().chatModifier = true;
    Run([&] { GmViewSelectAgent(60, false, GM_SELECT_DUE_TO_CLICK); });
    EXPECT_EQ(Take(), "") << "a single click calls nothing out";
    GmViInW().coreAction = GM_CORE_ACTION_NONE;
    Run([&] { GmViewSelectAgent(60, false, 0); });
    EXPECT_EQ(Take(), "callout 10 60");
    // The same request now calls out with kind 0 instead of 10, because the target's view has flag
    // 0x10. Without the modifier, nothing is called out at all.
    GmViInW().viewFlags[60] = 0x10;
    Run([&] { GmViewSelectAgent(60, false, 0); });
    EXPECT_EQ(Take(), "callout 0 60");
    GmViInW().chatModifier = false;
    Run([&] { GmViewSelectAgent(60, false, 0); });
    EXPECT_EQ(Take(), "");
}

TEST_F(GmViewInput, TheClickMeterHintsAfterFiveClicksInMissionsOfKind7Or11) {
    constexpr uint32_t mission = 30;
    for (const uint32_t kind : {7u, 11u, 3u}) {
        // The row is zero except for its first kind, so the kind alone decides whether clicks are
        // counted. Kind 3 is the counterexample, where the meter stays at 0.
        ConstMission row{};
        row.kind[0] = kind;
        ConstMissionSetTestRow(mission, &row);
        m_player.mission.missionId = mission;
        GmViInW().allegiance[60] = 3;
        // Clears what the previous kind left on the meter, so that each kind starts counting at 0.
        Run([&] { GmViewInputReset(view); });
        // Four clicks bring the meter to 4 and give no hint yet. No tick lies between them, so the
        // meter has no time to run down.
        for (int i = 0; i < 4; ++i)
            Run([&] { GmViewSelectAgent(60, false, GM_SELECT_DUE_TO_CLICK); });
        Run([&] { EXPECT_FLOAT_EQ(GmViewGetClickMeter(), kind == 3 ? 0.0f : 4.0f); });
        GmViInLog().clear();
        // The fifth click sends the hint before its own action and sets the meter back to 0, so
        // the next hint needs five new clicks. With kind 3 the action comes alone.
        Run([&] { GmViewSelectAgent(60, false, GM_SELECT_DUE_TO_CLICK); });
        if (kind == 3)
            EXPECT_EQ(Take(), "clickTimer; core 0 60 1") << kind;
        else
            EXPECT_EQ(Take(), "bc 0xe1 268435456 2243 00 0 0 0 15000 18; clickTimer; core 0 60 1")
                << kind;
        Run([&] { EXPECT_FLOAT_EQ(GmViewGetClickMeter(), 0.0f); });
    }
    // The meter runs down with time and stays at zero.
    ConstMission row{};
    row.kind[0] = 7;
    ConstMissionSetTestRow(mission, &row);
    Run([&] {
        // One click puts the meter at 1. Lowering it by 0.25 leaves 0.75, and lowering that by 5
        // stops at 0 instead of going below, which would make later clicks count for less.
        GmViewSelectAgent(60, false, GM_SELECT_DUE_TO_CLICK);
        GmViewLowerClickMeter(0.25f);
        EXPECT_FLOAT_EQ(GmViewGetClickMeter(), 0.75f);
        GmViewLowerClickMeter(5.0f);
        EXPECT_FLOAT_EQ(GmViewGetClickMeter(), 0.0f);
    });
    // The table of missions is shared, so the test row is taken out before the next test reads
    // mission 30.
    ConstMissionSetTestRow(mission, nullptr);
}

// ---------------------------------------------------------------------------
// From an SDL event to the command

// The children's notifications to the game view: one table of (child,
// notification, value) and what follows. The swipe zone keeps its first
// touch: a second one is ignored until the first ends.
TEST_F(GmViewInput, TheChildrensNotificationsActByTheirTable) {
    const uint32_t codes[] = {GM_VIEW_CODE_CAMERA_SWIPE,       GM_VIEW_CODE_JOYSTICK,
                              GM_VIEW_CODE_MOBILE_ACTIONS,     GM_VIEW_CODE_MOBILE_START_MENU,
                              GM_VIEW_CODE_START_MENU_MESSAGE, GM_VIEW_CODE_TRADE_BUTTON};
    Run([&] {
        // The children are plain frames under the codes of the real controls. The test sends their
        // notifications by hand, so the view's reaction is checked without the controls' own
        // behaviour.
        for (uint32_t code : codes)
            FrameCreate(view, 0, code, CtlHarnessSkinProc, 0, nullptr);
    });
    // A touch holds its number, its position and its movement since the last report. The number, 2
    // or 5, is what tells the two touches apart.
    GmSwipeTouch first{2, {100, 200}, {3, -4}};
    GmSwipeTouch second{5, {300, 400}, {6, 7}};
    // The walk controller receives the last two values, hence "walkStick 0.5 -0.25".
    const float stick[4] = {0, 0, 0.5f, -0.25f};
    struct Case {
        uint32_t code;
        uint32_t notification;
        uintptr_t value;
        const char* calls;
    };
    // The swipe cases build on each other and must keep their order. 7 starts a touch, 10 moves
    // it, 9 reports the hold, 8 ends it and 11 drops it. Touch 2 starts first, so the start, move
    // and end of touch 5 are ignored. After touch 2 has ended, a second end does nothing and touch
    // 5 can start; dropping it makes its next move count for nothing. The mobile start menu has
    // the entries 0 to 10, so 11 gives no call.
    const Case cases[] = {
        {GM_VIEW_CODE_CAMERA_SWIPE, 7, uintptr_t(&first), ""},
        {GM_VIEW_CODE_CAMERA_SWIPE, 7, uintptr_t(&second), ""},
        {GM_VIEW_CODE_CAMERA_SWIPE, 10, uintptr_t(&second), ""},
        {GM_VIEW_CODE_CAMERA_SWIPE, 10, uintptr_t(&first), "rotate 4 3 -4"},
        {GM_VIEW_CODE_CAMERA_SWIPE, 9, uintptr_t(&first), "camMode 5 1"},
        {GM_VIEW_CODE_CAMERA_SWIPE, 8, uintptr_t(&second), ""},
        {GM_VIEW_CODE_CAMERA_SWIPE, 8, uintptr_t(&first),
         "closeInteraction; pick 0x60026db; clickTimer; walkTo 100 200; walkRelease; walkButton "
         "4 0"},
        {GM_VIEW_CODE_CAMERA_SWIPE, 8, uintptr_t(&first), ""},
        {GM_VIEW_CODE_CAMERA_SWIPE, 7, uintptr_t(&second), ""},
        {GM_VIEW_CODE_CAMERA_SWIPE, 11, 0, ""},
        {GM_VIEW_CODE_CAMERA_SWIPE, 10, uintptr_t(&second), ""},
        {GM_VIEW_CODE_JOYSTICK, 7, uintptr_t(stick), "closeInteraction; walkStick 0.5 -0.25"},
        {GM_VIEW_CODE_JOYSTICK, 8, 0, "walkStick 0 0"},
        {GM_VIEW_CODE_JOYSTICK, 8, 1, ""},
        {GM_VIEW_CODE_MOBILE_START_MENU, 7, 0, "startItem 1"},
        {GM_VIEW_CODE_MOBILE_START_MENU, 7, 10, "startItem 3"},
        {GM_VIEW_CODE_MOBILE_START_MENU, 7, 11, ""},
        {GM_VIEW_CODE_START_MENU_MESSAGE, 12, 0, "bc 0x180"},
        {GM_VIEW_CODE_START_MENU_MESSAGE, 7, 0, ""},
        {GM_VIEW_CODE_TRADE_BUTTON, 7, 0, "bc 0x1b0 60"},
        {GM_VIEW_CODE_TRADE_BUTTON, 12, 0, ""},
    };
    for (const Case& c : cases) {
        // The notification is sent from the child, as the view finds out from the sender's code
        // which row of its table applies.
        Run([&] { FrameNotifyParent(FrameGetChild(view, c.code), c.notification, c.value, 0); });
        EXPECT_EQ(Take(), c.calls) << c.code << " " << c.notification;
    }
    // The level progress opens its dialog; the dialog's close notification
    // closes it.
    FrameId dialog = 0;
    Run([&] {
        const FrameId level =
            FrameCreate(view, 0, GM_VIEW_CODE_LEVEL_PROGRESS, CtlHarnessSkinProc, 0, nullptr);
        FrameNotifyParent(level, 7, 0, 0);
        dialog = FrameGetChild(view, 19 + GM_VIEW_DIALOG_LEVEL);
    });
    ASSERT_NE(dialog, 0u);
    Run([&] {
        // Closing only sends a notification to the view, and the view then removes the dialog. The
        // second lookup proves that it did.
        FrameClose(dialog);
        dialog = FrameGetChild(view, 19 + GM_VIEW_DIALOG_LEVEL);
    });
    EXPECT_EQ(dialog, 0u);
}

// The touch layout, as the server's "MobileHUD" feature chooses it.
bool GmViInMobileFeature(const char* name, bool fallback) {
    // Switches on this one feature and leaves the others at the default that the caller offers.
    return std::string(name) == "MobileHUD" ? true : fallback;
}

class GmViewInputMobile : public GmViewInput {
protected:
    void SetUp() override {
        // Has to come before the base SetUp, which creates the view: the layout is chosen while
        // the view builds its children. TearDown keeps the reverse order, so the view does not
        // outlive the setting it was built with.
        ClientFeatureSetConfigProc(GmViInMobileFeature);
        GmViewInput::SetUp();
    }
    void TearDown() override {
        GmViewInput::TearDown();
        ClientFeatureSetConfigProc(nullptr);
    }
};

// The touch controls stand in for the desktop HUD; a finger dragged over
// the world turns the camera (OS touch records through the harness); the
// targeting buttons act as their key commands.
TEST_F(GmViewInputMobile, TouchControlsReplaceTheDesktopHudAndSwipesTurnTheCamera) {
    FrameId cluster = 0;
    Run([&] {
        EXPECT_TRUE(GmViewIsMobileLayout());
        cluster = FrameGetChild(view, GM_VIEW_CODE_MOBILE_ACTIONS);
        ASSERT_NE(cluster, 0u);
        EXPECT_TRUE(FrameHasClass(cluster, GmMobileActionClusterProc));
        // A slot of the cluster must belong to the controlled agent, or its button would use the
        // skill of someone else.
        for (uint32_t slot = 0; slot < GM_MOBILE_CLUSTER_SLOTS; ++slot)
            EXPECT_EQ(GmSkSlotGetAgent(FrameGetChild(cluster, slot)), CharCliAgentGetControlled());
        EXPECT_TRUE(FrameHasClass(FrameGetChild(view, GM_VIEW_CODE_MOBILE_WEAPONS),
                                  GmMobileWeaponClusterProc));
        const FrameId group = FrameGetChild(view, GM_VIEW_CODE_MOBILE_START_MENU);
        EXPECT_TRUE(FrameHasClass(group, GmMobileMenuButtonProc));
        EXPECT_NE(FrameGetChild(group, 11), 0u) << "eleven entries";
        for (uint32_t desktop :
             {GM_VIEW_CODE_SKILL_BAR, GM_VIEW_CODE_WEAPON_BAR, GM_VIEW_CODE_START_MENU})
            EXPECT_EQ(FrameGetChild(view, desktop), 0u) << desktop;
    });
    Take();
    // Held still past the hold time, then dragged: the swipe camera mode,
    // then turns.
    Touch(OS_MSG_TOUCH_DOWN, 1, 600, 300);
    // Ten ticks of 50 ms hold the finger still for 500 ms before it moves. A movement without this
    // pause would not test the hold that turns the swipe camera mode on.
    for (int i = 0; i < 10; ++i)
        Tick(50);
    Touch(OS_MSG_TOUCH_MOVE, 1, 640, 300);
    Touch(OS_MSG_TOUCH_UP, 1, 640, 300);
    Settle();
    const std::string swipe = Take();
    // Searches for the parts of interest instead of comparing the whole log, as the number of
    // moves that the gesture is split into is not fixed.
    EXPECT_NE(swipe.find("camMode 5 1"), std::string::npos) << swipe;
    const size_t rotate = swipe.find("rotate 4 ");
    ASSERT_NE(rotate, std::string::npos) << swipe;
    // y starts at 1 so that the check for 0 further down depends on a value that was really read.
    // The finger goes from x 600 to 640 with y kept at 300, so the turn is positive in x and
    // exactly 0 in y.
    float x = 0, y = 1;
    ASSERT_EQ(std::sscanf(swipe.c_str() + rotate, "rotate 4 %g %g", &x, &y), 2) << swipe;
    EXPECT_GT(x, 0.0f) << "a drag to the right";
    EXPECT_EQ(y, 0.0f);
    // The first targeting button does what its key does.
    const std::string byKey = KeyDownLog(GM_MOBILE_TARGET_COMMANDS[0]);
    // Compares the button with the log of its key command, so the test still holds when the
    // command itself changes.
    Run([&] { CtlBtnPress(FrameGetChild(cluster, GM_MOBILE_CODE_TARGET_FIRST)); });
    EXPECT_EQ(Take(), byKey);
}

// The salvage questions, the amount dialog, the start menu's bar and icons
// and the floating dialogs' own notifications.
TEST_F(GmViewInput, ItemStartMenuAndDialogNotificationsActByTheirTable) {
    const uint32_t codes[] = {110,
                              111,
                              GM_VIEW_CODE_ITEM_AMOUNT,
                              GM_VIEW_CODE_START_MENU,
                              GM_VIEW_CODE_START_ICON_FIRST + 3,
                              GM_DLG_FIRST_CODE + GM_DLG_MAP_WINDOW,
                              GM_DLG_FIRST_CODE + GM_DLG_PARTY_CONTEXT_MENU,
                              GM_DLG_FIRST_CODE + GM_DLG_SELECT_MISSION};
    Run([&] {
        for (uint32_t code : codes)
            FrameCreate(view, 0, code, CtlHarnessSkinProc, 0, nullptr);
    });
    // An item and its count. For item 81 the view asks the amount dialog for bag and slot and then
    // moves 5 pieces there. Item 82 is not valid and item 0 is none, so not even the question is
    // sent.
    const uint32_t amount[2] = {81, 5};
    const uint32_t unknownAmount[2] = {82, 5};
    const uint32_t noItem[2] = {0, 5};
    uint32_t bar[3] = {2, 0, 0};
    const float barPosition[2] = {1.5f, 2.5f};
    // The start menu's record is an item number followed by two floats. The bytes are copied into
    // the word array, since converting 1.5 to an integer would lose the fraction that "placeIcon 2
    // 129 1.5 2.5" shows.
    std::memcpy(bar + 1, barPosition, sizeof(barPosition));
    const float iconPosition[2] = {7.0f, 8.0f};
    // The third word tells whether a choice was made. With 1 the record goes on to the party
    // window, which logs its first word 12; with 0 nothing is sent.
    const uint32_t member[3] = {12, 0, 1};
    const uint32_t noMember[3] = {12, 0, 0};
    const uint32_t mission[2] = {5, 6};
    const uint32_t compass[1] = {9};
    struct Case {
        uint32_t code;
        uint32_t notification;
        uintptr_t value;
        const char* calls;
    };
    // The party menu's real choice comes last because it closes the menu, and later rows could no
    // longer send from it. An icon's code is 127 plus its item number: item 2 from the bar is
    // placed at 129, and the icon of item 3 is 130. The salvage questions answer with 122, 121 or
    // 120, depending on the child and its notification.
    const Case cases[] = {
        {110, 12, 0, "salvage 122"},
        {111, 12, 0, "salvage 121"},
        {110, 10, 0, "salvage 120"},
        {111, 7, 0, ""},
        {GM_VIEW_CODE_ITEM_AMOUNT, 7, uintptr_t(amount), "child 119 86; moveToBag 81 5 3 4"},
        {GM_VIEW_CODE_ITEM_AMOUNT, 7, uintptr_t(unknownAmount), ""},
        {GM_VIEW_CODE_ITEM_AMOUNT, 7, uintptr_t(noItem), ""},
        {GM_VIEW_CODE_START_MENU, 10, uintptr_t(bar), "placeIcon 2 129 1.5 2.5"},
        {GM_VIEW_CODE_START_MENU, 11, 4, "startItem 4"},
        {GM_VIEW_CODE_START_ICON_FIRST + 3, 7, 0, "startItem 3"},
        {GM_VIEW_CODE_START_ICON_FIRST + 3, 12, uintptr_t(iconPosition), "placeIcon 3 130 7 8"},
        {GM_VIEW_CODE_START_ICON_FIRST + 3, 10, 0, "removeIcon 3 130"},
        {GM_DLG_FIRST_CODE + GM_DLG_MAP_WINDOW, 7, uintptr_t(compass), "child 14 87 9"},
        {GM_DLG_FIRST_CODE + GM_DLG_PARTY_CONTEXT_MENU, 7, uintptr_t(noMember), ""},
        {GM_DLG_FIRST_CODE + GM_DLG_SELECT_MISSION, 7, uintptr_t(mission), "bc 0x179 5 6"},
        {GM_DLG_FIRST_CODE + GM_DLG_PARTY_CONTEXT_MENU, 7, uintptr_t(member), "child 99 87 12"},
    };
    for (const Case& c : cases) {
        Run([&] { FrameNotifyParent(FrameGetChild(view, c.code), c.notification, c.value, 0); });
        EXPECT_EQ(Take(), c.calls) << c.code << " " << c.notification;
    }
    // The party menu's choice closes the menu.
    FrameId menu = 0;
    Run([&] { menu = DialogGetFrame(view, GM_DLG_PARTY_CONTEXT_MENU); });
    EXPECT_EQ(menu, 0u);
    // The mission selection's end is said on.
    Run([&] { FrameDestroy(DialogGetFrame(view, GM_DLG_SELECT_MISSION)); });
    // Destroying the frame is enough for the broadcast, so the receivers hear of the end however
    // the window goes away.
    EXPECT_EQ(Take(), "bc 0x17a");
}

// The HUD's own children: the party's error box, the proximity list, the
// gold and item amount dialogs, the observer game list, and the inventory
// and its aggregate window.
TEST_F(GmViewInput, HudAndInventoryNotificationsActByTheirTable) {
    const CPtBattleHall hall;  // where the battle guide opens, in its outpost
    Run([&] { m_player.mission.map = MISSION_MAP_OUTPOST; });
    const uint32_t codes[] = {6,
                              GM_VIEW_CODE_PROXIMITY,
                              GM_VIEW_CODE_GOLD_SPLIT,
                              GM_VIEW_CODE_ITEM_SPLIT,
                              GM_DLG_FIRST_CODE + GM_DLG_INVENTORY,
                              GM_DLG_FIRST_CODE + GM_DLG_INV_AGGREGATE};
    Run([&] {
        for (uint32_t code : codes)
            FrameCreate(view, 0, code, CtlHarnessSkinProc, 0, nullptr);
    });
    // Agent and action of a list entry. They arrive in the opposite order in "core 12 70 1",
    // action first.
    const uint32_t interaction[2] = {70, 12};
    const uint32_t items[2] = {81, 4};
    const uint32_t unknownItems[2] = {82, 4};
    const uint32_t noItem[2] = {0, 4};
    struct Case {
        uint32_t code;
        uint32_t notification;
        uintptr_t value;
        bool partyFlag6;
        bool steamDeck;
        const char* calls;
    };
    const uint32_t inventory = GM_DLG_FIRST_CODE + GM_DLG_INVENTORY;
    const uint32_t aggregate = GM_DLG_FIRST_CODE + GM_DLG_INV_AGGREGATE;
    // The first row does two things: it sends to child 91 and it opens the party battle, which is
    // checked after the loop. Without the party's flag 6 the same notification does nothing. Gold
    // amount 0 and items that are unknown or missing are refused as well.
    const Case cases[] = {
        {6, 7, 0, true, false, "child 91 88"},
        {6, 7, 0, false, false, ""},
        {6, 8, 0, true, false, ""},
        {GM_VIEW_CODE_PROXIMITY, 7, uintptr_t(interaction), true, false, "core 12 70 1"},
        {GM_VIEW_CODE_PROXIMITY, 8, uintptr_t(interaction), true, false, ""},
        {GM_VIEW_CODE_GOLD_SPLIT, 7, 250, true, false, "discardGold 250"},
        {GM_VIEW_CODE_GOLD_SPLIT, 7, 0, true, false, ""},
        {GM_VIEW_CODE_ITEM_SPLIT, 7, uintptr_t(items), true, false, "discardItems 81 4"},
        {GM_VIEW_CODE_ITEM_SPLIT, 7, uintptr_t(unknownItems), true, false, ""},
        {GM_VIEW_CODE_ITEM_SPLIT, 7, uintptr_t(noItem), true, false, ""},
        {inventory, 10, 0, true, false, "dialog 21"},
    };
    for (const Case& c : cases) {
        GmViInW().partyFlag6 = c.partyFlag6;
        GmViInW().steamDeck = c.steamDeck;
        Run([&] { FrameNotifyParent(FrameGetChild(view, c.code), c.notification, c.value, 0); });
        EXPECT_EQ(Take(), c.calls) << c.code << " " << c.notification;
    }
    // The inventory's PvP item button: the creation dialog, in an outpost.
    for (const uint32_t map : {GMVI_GAME, GMVI_OUTPOST}) {
        // The same button is tried on both maps, so the silence on the game map is shown to depend
        // on the map.
        m_player.mission.map = map;
        Run([&] { FrameNotifyParent(FrameGetChild(view, inventory), 11, 0, 0); });
        EXPECT_EQ(Take(), map == GMVI_OUTPOST ? "dialog 39" : "") << map;
    }
    m_player.mission.map = GMVI_GAME;
    // The party's error box opens the party battle with the party's flag 7.
    FrameId battle = 0;
    Run([&] { battle = DialogGetFrame(view, GM_DLG_PARTY_BATTLE); });
    EXPECT_NE(battle, 0u);

    // The inventory asks whether the aggregate window is open, and closes it
    // with its window preference.
    uint32_t open = 7;
    // The view answers notification 9 through the pointer passed as the second value. The start
    // value 7 is neither answer, so both the 1 and the later 0 must have been written by the view.
    Run([&] {
        FrameNotifyParent(FrameGetChild(view, inventory), 9, 0, uintptr_t(&open));
        EXPECT_EQ(open, 1u);
        // The stored preference is set to shown first. Otherwise the cleared flag after the close
        // could just be the default.
        PrefSetWindowVisible(68, true);
        FrameNotifyParent(FrameGetChild(view, inventory), 8, 0, 0);
        EXPECT_EQ(FrameGetChild(view, aggregate), 0u);
        PrefWindow window{};
        PrefGetWindow(68, &window);
        EXPECT_FALSE(window.flags & PREF_WINDOW_SHOWN);
        FrameNotifyParent(FrameGetChild(view, inventory), 9, 0, uintptr_t(&open));
        EXPECT_EQ(open, 0u);
    });
    // The aggregate window's end: the handheld closes the inventory too.
    for (bool steamDeck : {false, true}) {
        // The order matters: the run without the handheld has to leave the inventory open, because
        // the second run needs it there to see it closed.
        GmViInW().steamDeck = steamDeck;
        Run([&] {
            FrameDestroy(FrameCreate(view, 0, aggregate, CtlHarnessSkinProc, 0, nullptr));
            EXPECT_EQ(FrameGetChild(view, inventory) == 0, steamDeck);
        });
    }
}

// When the trade window goes, the trade button shows again only for another
// player's character as the target.
TEST_F(GmViewInput, TheTradeButtonFollowsTheTargetWhenTheTradeWindowGoes) {
    // Agents 60 and 50 both belong to a player, but 50 is the controlled one and 70 has no player.
    // So the cases separate the three reasons for hiding the button: the player's own character,
    // no player's character, and no target.
    GmViewMsgHost world = GmViewMsgGetDefaultHost();
    world.agentPlayer = [](uint32_t agent) { return agent == 60 || agent == 50 ? 9u : 0u; };
    world.controlledAgent = [] { return 50u; };
    world.agentAllegiance = [](uint32_t) { return 1u; };
    struct Case {
        uint32_t target;
        bool shown;
    };
    for (const Case& c : {Case{60, true}, Case{50, false}, Case{70, false}, Case{0, false}}) {
        GmViInW().target = c.target;
        bool hidden = false;
        Run([&] {
            GmViewMsgSetHost(&world);
            // The view lives through all four cases, so the button is created once.
            if (!FrameGetChild(view, GM_VIEW_CODE_TRADE_BUTTON))
                FrameCreate(view, 0, GM_VIEW_CODE_TRADE_BUTTON, CtlHarnessSkinProc, 0, nullptr);
            // Starts from the opposite of the expected state, so the result can only come from the
            // trade window going away.
            GmViewSetShown(view, GM_VIEW_CODE_TRADE_BUTTON, !c.shown, 0);
            const FrameId trade = FrameCreate(view, 0, GM_DLG_FIRST_CODE + GM_DLG_TRADE,
                                              CtlHarnessSkinProc, 0, nullptr);
            FrameDestroy(trade);
            hidden = GmViewIsCodeHidden(view, GM_VIEW_CODE_TRADE_BUTTON);
            GmViewMsgSetHost(nullptr);
        });
        EXPECT_EQ(hidden, !c.shown) << c.target;
    }
}

// The trade window's end shows the inventory and hides the trade button
// until the next target.
TEST_F(GmViewInput, TheTradesEndKeepsTheInventoryAndHidesTheButton) {
    Run([&] {
        FrameCreate(view, 0, GM_VIEW_CODE_TRADE_BUTTON, CtlHarnessSkinProc, 0, nullptr);
        GmViewSetShown(view, GM_VIEW_CODE_TRADE_BUTTON, true, 0);
        const FrameId trade =
            FrameCreate(view, 0, GM_DLG_FIRST_CODE + GM_DLG_TRADE, CtlHarnessSkinProc, 0, nullptr);
        FrameNotifyParent(trade, 8, 0, 0);
        EXPECT_NE(DialogGetFrame(view, GM_DLG_INVENTORY), 0u);
        EXPECT_TRUE(GmViewIsCodeHidden(view, GM_VIEW_CODE_TRADE_BUTTON));
    });
}

// The help guide's key through the command table opens the guide itself,
// which lists the mission entered last; the key again closes it.
TEST_F(GmViewInput, TheHelpGuideKeyOpensTheGuideWithTheRecentMission) {
    GmViewInputHost host = m_host;
    // The real toggle replaces the logging one, since the test needs the window and its content.
    host.toggleDialog = GmViewInputGetDefaultHost().toggleDialog;
    uint32_t mission = 0;
    Run([&] {
        GmViewInputSetHost(&host);
        ASSERT_FALSE(HelpGuideHasContext());
        HelpGuideContextCreate();
        // Takes the first mission for which the guide has a text, because a mission without one
        // could not appear in the list. A fixed number would tie the test to the constant data.
        for (uint32_t m = 1; m < MISSIONS && !mission; ++m)
            if (ConstMissionGetClientData(m) &&
                HelpGuideMissionKindText(1, ConstMissionGetClientData(m)->kind[1]))
                mission = m;
        HelpGuideAddMission(mission, 1);
    });
    ASSERT_NE(mission, 0u);
    // The result is not used here, as the window is checked instead. The tick that follows lets
    // the guide build its page before its groups are read.
    KeyDownLog(228);
    Tick(16);
    Run([&] {
        const FrameId guide = DialogGetFrame(view, GM_DLG_HELP_GUIDE);
        ASSERT_NE(guide, 0u);
        EXPECT_TRUE(FrameHasClass(guide, GmHelpGuideProc));
        const FrameId missions =
            GmHelpGuideGetGroup(GmHelpGuideGetPage(guide), HELP_ENTRY_GROUP_MISSIONS);
        ASSERT_NE(missions, 0u);
        EXPECT_TRUE(FrameIsShown(missions));
        TArray<FrameId> entries;
        GmHelpEntryGroupGetEntries(missions, &entries);
        EXPECT_EQ(entries.Count(), 1u);
    });
    KeyDownLog(228);
    Run([&] {
        EXPECT_EQ(DialogGetFrame(view, GM_DLG_HELP_GUIDE), 0u);
        // The test created the guide's context itself after checking that there was none, and
        // removes it so that the next test finds the same state.
        HelpGuideContextDestroy();
    });
}

class GmViewInputSdl : public GmViewInput {
protected:
    void SetUp() override {
        GmViewInput::SetUp();
        // If the base SetUp failed there is no view to send to, so the window is not opened.
        if (HasFatalFailure())
            return;
        std::string why;
        // A machine without a usable video driver skips the test with the reason instead of
        // failing it.
        if (!m_input.Open("GmViewInput", &why))
            GTEST_SKIP() << "no dummy video window: " << why;
    }
    void TearDown() override {
        // The window is closed before the frames go, so no input reaches a view that is being
        // destroyed.
        m_input.Close();
        GmViewInput::TearDown();
    }
    CSdlInputWindow m_input;
};

// The key through SDL, the input layer, the key routing and the command
// table opens the inventory (the real toggle), and the next press closes it.
TEST_F(GmViewInputSdl, AnSdlKeyReachesTheBoundCommandAndTogglesItsWindow) {
    constexpr uint32_t osKeyI = OS_KEY_A + 8;
    GmViewInputHost host = m_host;
    host.toggleDialog = GmViewInputGetDefaultHost().toggleDialog;
    // The inventory gets a plain procedure, so opening it needs no item data. What remains under
    // test is the way from the event to the dialog.
    const FrameProcFn before = GmViewSetDialogProc(GM_DLG_INVENTORY, CtlHarnessSkinProc);
    std::vector<uint32_t> saved(FRAME_KEYS);
    Run([&] {
        GmViewInputSetHost(&host);
        FrameGetKeyRemap(FRAME_KEYS, saved.data());
        std::vector<uint32_t> table = saved;
        // Only the entry of this one key changes, so the press arrives as command 139 and the rest
        // of the map stays as it was.
        table[osKeyI] = 139;
        FrameSetKeyRemap(FRAME_KEYS, table.data());
    });
    // The first round must open the window and the second must close it, with the same events both
    // times.
    for (const bool open : {true, false}) {
        // The release between the two presses makes the second one a new press and not the repeat
        // of a held key.
        for (const uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event event{};
            event.type = type;
            event.key.type = type;
            // Names the window opened by the fixture, so that the input layer can match the event
            // to it.
            event.key.windowID = m_input.Id();
            event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.key.keysym.scancode = SDL_SCANCODE_I;
            event.key.keysym.sym = SDLK_i;
            SDL_PushEvent(&event);
        }
        // Turns the pending SDL events into the engine's own records and puts them in the
        // harness's queue. They take effect in Settle, so the window must not be checked before
        // it.
        m_input.Pump([this](const OsMsg& record) { Queue(record); });
        Settle();
        Run([&] { EXPECT_EQ(DialogGetFrame(view, GM_DLG_INVENTORY) != 0, open); });
    }
    // The key map and the dialog procedure outlive this test, so both are put back.
    Run([&] { FrameSetKeyRemap(FRAME_KEYS, saved.data()); });
    GmViewSetDialogProc(GM_DLG_INVENTORY, before);
}

}  // namespace
