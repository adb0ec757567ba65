// The game view's reactions to game UI messages. See Vh/Ui/Game/GmViewMsg.h.
#include "Vh/Ui/Game/GmViewMsg.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/Url.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/View/AvAgent.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEffect.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Char/Gen/CharMsgRecords.h"
#include "Vh/Cinematic/Cli/CinematicCli.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstAccount.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Friend/Friend.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Party/Cli/PartySearch.h"
#include "Vh/Party/PartyCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Trade/Cli/TradeCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlDistrict.h"
#include "Vh/Ui/Game/AgentText/AgentText.h"
#include "Vh/Ui/Game/Book/Book.h"
#include "Vh/Ui/Game/Controls/GmCtlSkListContext.h"
#include "Vh/Ui/Game/Credits/GmCredits.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmApi.h"
#include "Vh/Ui/Game/GmChat.h"
#include "Vh/Ui/Game/GmDeckBuilder.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmHeroCommander.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/Game/GmItemHelpers.h"
#include "Vh/Ui/Game/GmPerson.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "Vh/Ui/Game/GmViewFrame.h"
#include "Vh/Ui/Game/GmViewInput.h"
#include "Vh/Ui/Game/GmViewSkillLog.h"
#include "Vh/Ui/Game/GmVote.h"
#include "Vh/Ui/Game/GmWalk.h"
#include "Vh/Ui/Game/Inventory/InvSalvage.h"
#include "Vh/Ui/Game/Party/Party.h"
#include "Vh/Ui/Game/Score/Score.h"
#include "Vh/Ui/Game/Vendor/Vendor.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiDlgMsg.h"
#include "Vh/Ui/UiError.h"
#include "Vh/Ui/UiFrameQueue.h"
#include "Vh/Ui/UiIcon.h"
#include "Vh/Ui/UiInput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

namespace {

// ---------------------------------------------------------------------------
// Constants

constexpr uint32_t VM_DLG_PLACED = 0x84;
// Offsets from FRAME_MSG_GAME, not whole message ids. The table rows and the FrameBroadcastMsg
// calls add the base themselves; FrameBroadcastWords is handed the bare offset, as with
// VM_HERO_REMOVED, VM_HELP_OPEN and VM_MISSION_SELECT_CLOSED.
constexpr uint32_t VM_REBUILD = 0x86;
constexpr uint32_t VM_MONOLOGUE = 0x17;
constexpr uint32_t VM_SPEECH_AGENT = 0x80;
constexpr uint32_t VM_NOTIFY_TEXT = 0xa2;
constexpr uint32_t VM_PET_QUERY = 0x1bc;
constexpr uint32_t VM_HERO_REMOVED = 0x1a1;
constexpr uint32_t VM_HELP_QUERY = 0x18a;
constexpr uint32_t VM_HELP_OPEN = 0x186;
constexpr uint32_t VM_MISSION_SELECT_CLOSED = 0x17a;
constexpr uint32_t VM_ITEM_LEFT_BAG = 0xf1;
// The travel result that shows in the party's error box (child 6), and its
// code whose box carries the link.
constexpr uint32_t VM_TRAVEL_RESULT_BOXED = 8;
constexpr uint32_t VM_TRAVEL_CODE_LINKED = 81;
// The child code of the party's error box. VmTravelResult makes the box under it, and
// VmOutpostParty looks for the same child to hold the party battle window back while the box is
// up, so both must use this code.
constexpr uint32_t VM_CODE_PARTY_ERROR = 6;

// The framework broadcasts the game view answers besides the game UI
// messages: the layout, tick, frame and key messages of its own parts.
constexpr uint32_t VM_FRAME_BROADCASTS[] = {68, 69, 70, 71, 75, 77, 82};

// Layers and durations.
constexpr int32_t VM_LAYER_AGENT_TEXT = -8;
// How long a bubble made from a speech message (0x80 or 0x82) stays. Message 0x17 fills the same
// field of the monologue from its own record instead.
constexpr uint32_t VM_MONOLOGUE_MS = 3000;
// Shake strength lost per unit of distance between the source and the controlled agent. A shake of
// strength 1 is therefore gone at 1 / 0.0032 = 312.5 units.
constexpr float VM_DISTANCE_SHAKE_FALLOFF = 0.0032f;
constexpr float VM_ORBIT_LEVEL = 4.0f;
constexpr float VM_ORBIT_TINT_SATURATION = 0.4f;
constexpr float VM_ERROR_LINE_SECONDS = 1.5f;
constexpr uint32_t VM_ERROR_LINE_COLOUR = 0xfffc423b;
constexpr uint32_t VM_ERROR_LINE_STYLES = 0x24020;
constexpr uint32_t VM_ERROR_LINE_TEXT_STYLE = 8;
constexpr uint32_t VM_ERROR_LINE_LAYOUT = 8;
// For one minute after the last noted change in a trade, discarding a single item asks first; see
// GmViewConfirmItem.
constexpr uint64_t VM_TRADE_QUIET_MS = 60000;
// The largest value VmRequestUpgrade lets through, since the request carries it in a single byte.
constexpr uint32_t VM_UPGRADE_VALUE_MAX = 0xff;
// Three handlers read this flag differently. Together with a game map it stops speech bubbles, in
// VmHeroActivated it has to be set for the notice to appear, and in VmStatDialog it keeps the deck
// builder closed.
constexpr uint32_t VM_MISSION_FLAG_NO_SPEECH = 0x40000;
// A mask of two bits, 0x80000 and 0x10. Either one alone is enough to suppress the party labels;
// VmOutpostParty tests 0x80000 by itself for another purpose.
constexpr uint32_t VM_MISSION_FLAG_NO_LABELS = 0x80010;
constexpr uint32_t VM_MISSION_NO_DECK_HINT = 212;
// The preference that shows the next offered item in the inventory, the
// mission kind that offers items and the item kinds it leaves alone.
constexpr uint32_t VM_PREF_SHOW_OFFERED = 48;
constexpr uint32_t VM_MISSION_KIND_OFFERS = 1;
constexpr uint32_t VM_ITEM_KIND_KEPT_A = 6;
constexpr uint32_t VM_ITEM_KIND_KEPT_B = 20;
// The name texts' layers by kind (the fifth word of the record).
constexpr int32_t VM_NAME_LAYERS[] = {-8, -7, -6, -5, -4};

// Texts.
constexpr uint32_t VM_TEXT_HERO_BEHAVIOUR[3] = {56359, 56360, 56361};
constexpr uint32_t VM_TEXT_HERO_NOTICE = 1643;
constexpr uint32_t VM_TEXT_ATTRIBUTE_NOTICE = 82876;
constexpr uint32_t VM_TEXT_ATTRIBUTE_NAME = 82779;
constexpr uint32_t VM_TEXT_TRADE_BUSY = 1111;
constexpr uint32_t VM_TEXT_TRADE_RECENT = 1112;
constexpr uint32_t VM_TEXT_SPLIT_TITLE = 806;
constexpr uint32_t VM_TEXT_SPLIT_TEXT = 807;
constexpr uint32_t VM_TEXT_AMOUNT_TITLE = 32942;
constexpr uint32_t VM_TEXT_AMOUNT_TEXT = 32945;
constexpr uint32_t VM_TEXT_BUTTON_YES = 25;
constexpr uint32_t VM_TEXT_BUTTON_NO = 26;
constexpr uint32_t VM_TEXT_NO_NAME = 3;
constexpr uint32_t VM_TEXT_EXAMINE_ON = 8;
constexpr uint32_t VM_TEXT_QUEST_ADDED = 1735;
constexpr uint32_t VM_TEXT_SEARCH_ASKED = 57793;
constexpr uint32_t VM_TEXT_GUILD_INVITE[GUILD_INVITE_KINDS] = {32919, 1844, 32920};
constexpr uint32_t VM_TEXT_ACCOUNT_FEATURE = 1728;
constexpr uint32_t VM_TEXT_SALVAGE_CONFIRM = 31618;
constexpr uint32_t VM_TEXT_SALVAGE_REFUSED = 2516;
constexpr unsigned VM_URL_HELP = 48;

// Children of the game view and the key commands of their input hints.
constexpr uint32_t VM_CODE_INPUT_HINT_TARGET = 80;
constexpr uint32_t VM_CODE_INPUT_HINT_ACTION = 81;
constexpr uint32_t VM_KEY_INPUT_HINT_ACTION = 311;
constexpr uint32_t VM_CODE_TRADE_DIALOG = GM_DLG_FIRST_CODE + GM_DLG_TRADE;
constexpr uint32_t VM_CODE_ITEM_CONFIRM = GM_VIEW_CODE_ITEM_CONFIRM;
constexpr uint32_t VM_CONFIRM_STYLES = 0x94000;
constexpr uint32_t VM_SPLIT_STYLES = 0x30;
// The salvage question (its answers are game messages 122 and 120).
constexpr uint32_t VM_CODE_SALVAGE_CONFIRM = 110;
constexpr uint32_t VM_SALVAGE_CONFIRM_STYLES = 0x254030;
// Control messages of the HUD children.
constexpr uint32_t VM_CTL_SET = FRAME_MSG_EX;               // 86
// What this message means depends on the receiver. The trade window answers non-zero while a trade
// goes on; the amount window made by GmViewAskAmount gets the target bag and slot with it.
constexpr uint32_t VM_CTL_QUERY = FRAME_MSG_EX + 1;         // 87
// The trade window answers this with its partner's player id, 0 for none. The inventory is sent an
// item id with it instead, when VmItemOffered opens it.
constexpr uint32_t VM_CTL_PARTNER = FRAME_MSG_EX + 2;       // 88
constexpr uint32_t VM_CTL_HINT_DISMISS = FRAME_MSG_EX + 4;  // 90
// The hide reason of the trade button and the show type the player sets.
constexpr uint32_t VM_HIDE_REASON_TRADE = 0;
constexpr uint32_t VM_SHOW_TYPE_PLAYER = 3;
constexpr uint32_t VM_SHOW_TYPE_CINEMATIC = 1;

// ---------------------------------------------------------------------------
// State kept for the messages

struct VmState {
    // The agent whose dialog, skill offer or vendor window was opened last. VmStopped compares it
    // with the current target: while they are the same, stopping leaves the interaction windows
    // open.
    uint32_t interactionAgent = 0;
    // {item, upgrade item, value, slot}. Message 0x1b1 fills all four words, while 0x108 and 0x109
    // replace the value alone and rely on the rest being there from before. The upgrade dialog is
    // created with the address of this array.
    uint32_t upgrade[4] = {};
    // {item, kit} of the salvage that was started, stored by message 0x102. VmSalvageNotice
    // compares the kit with the one its notice names to decide whether to ask first.
    uint32_t salvage[2] = {};
    // Has a meaning only while tradeChanged is set. Without that flag, a 0 here would read as a
    // recent trade during the first minute of the clock.
    uint64_t tradeChangeMs = 0;
    bool tradeChanged = false;
    // Kept for the life of the process: GmViewMsgReset leaves it alone, so a message number is
    // logged once however many game views are made. The refused messages below start afresh with
    // each reset.
    std::set<uint32_t> notYetLogged;
    std::set<uint32_t> refusedLogged;  // messages refused so far in this game view
};
VmState s_vm;

// Reads p1 as the address of the sender's record. A p1 of 0 gives a null pointer, so callers test
// p1 or the result before they read a word. Some messages carry an id in p1 itself; those must not
// go through here.
const uint32_t* VmWords(uintptr_t p1) {
    return reinterpret_cast<const uint32_t*>(p1);
}
template <class T>
const T* VmRec(uintptr_t p1) {
    return reinterpret_cast<const T*>(p1);
}

// ---------------------------------------------------------------------------
// Default host

bool VmAgentValid(uint32_t agent) {
    // The order of the tests matters: agent 0 and an agent view that is not up yet are ruled out
    // before the view is asked to validate the id. The other default entries that need an agent's
    // view build on this check.
    return agent && IAgentView::AvIsInitialized() && IAgentView::AvValidate(agent);
}
// 0 stands both for an agent that is no player and for one without a valid view, so callers need a
// single test.
uint32_t VmAgentPlayer(uint32_t agent) {
    return VmAgentValid(agent) ? IAgentView::AvCharGetPlayerId(agent) : 0;
}
// On false the position is left as it was. Callers pass uninitialised arrays and must not read
// them then.
bool VmAgentPosition(uint32_t agent, float position[3]) {
    if (!VmAgentValid(agent))
        return false;
    Coord3f at{};
    IAgentView::AvAgentGetPosition(&at, agent);
    position[0] = at.x;
    position[1] = at.y;
    position[2] = at.z;
    return true;
}
// The set's insert reports whether the number is new, which limits the log to one line per
// message.
void VmNotYetLog(uint32_t msg) {
    if (s_vm.notYetLogged.insert(msg).second)
        LogMsg(LOG_ERROR, "Game view: message 0x%x is not handled yet", msg);
}
// Keyed by the entry's text rather than its address, so two calls with equal literals still share
// one log line.
void VmNotYetEntry(const char* entry) {
    static std::set<std::string> s_logged;
    if (s_logged.insert(entry).second)
        LogMsg(LOG_ERROR, "Game view: %s is not available yet", entry);
}
// The sounds' archive keys; the camera requests' sounds play as the sound
// system's own, the others as interface sounds.
constexpr const char16_t* VM_SOUND_KEYS[] = {u"", u"Ui\\CamOn", u"Ui\\CamOff", u"Ui\\Error",
                                             u"Ui\\TradePrompt"};
constexpr uint32_t VM_SOUND_CAMERA_FLAGS = 65;
// The sound number is an index into VM_SOUND_KEYS, whose order has to follow the GM_VIEW_SOUND_
// constants. A number past the table is ignored silently.
void VmPlaySound(uint32_t sound) {
    if (sound >= sizeof(VM_SOUND_KEYS) / sizeof(VM_SOUND_KEYS[0]))
        return;
    if (sound == GM_VIEW_SOUND_ORBIT_ON || sound == GM_VIEW_SOUND_ORBIT_OFF)
        SndPlay(VM_SOUND_KEYS[sound], VM_SOUND_CAMERA_FLAGS);
    else
        UiPlaySound(VM_SOUND_KEYS[sound], 0);
}
// A window points at an agent (its mouse-over mark, as if the pointer were
// over it); 0 takes the mark away. An agent without a view is no agent.
void VmAvHighlight(uint32_t agent) {
    if (IAgentView::AvIsInitialized() && (!agent || IAgentView::AvValidate(agent)))
        IAgentView::AvSelectSetMouseOver(agent);
}
// The new target gets the target cursor at its feet.
void VmAvMark(uint32_t agent) {
    // Two separate modules have to know the agent: the agent view, which draws the cursor, and the
    // agent module, which supplies the position. Either may lack it, so both are asked before the
    // position is read.
    if (!IAgentView::AvIsInitialized() || !agent || !IAgentView::AvValidate(agent) ||
        !AgentIsValid(agent))
        return;
    AgentPoint point{};
    AgentGetPosition(&point, agent);
    IAgentView::AvSelectShowTargetCursor(point);
}
// The friend list keeps the players one met in its client-only categories
// (3: grouped with, 4: traded with); a name it holds already keeps its
// category.
void VmFriendMark(const char16_t* name, uint32_t mark) {
    // Marks outside the two client-only categories are dropped here, so this path cannot put a
    // player in the real friend categories. Empty and null names stop here as well.
    if (name && *name && (mark == FRIEND_CATEGORY_LOCAL1 || mark == FRIEND_CATEGORY_LOCAL2))
        FriendAdd(name, name, mark);
}
void VmPostTint(float amount, const uint8_t bgr[3], float saturation) {
    // Turns the blue, green, red bytes into one opaque word with red above green above blue. The
    // bytes {0, 92, 255} become 0xffff5c00.
    const uint32_t argb = 0xff000000u | uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
    PostProcSetTint(amount, &argb, saturation);
}

// The entries are matched to the members of GmViewMsgHost by position alone. A member added or
// moved there has to be added or moved here in the same place; two neighbours with the same
// signature would swap without a compile error.
const GmViewMsgHost VM_DEFAULT_HOST = {
    MissionCliIsObserver,
    MissionCliIsGameMaster,
    MissionCliGetMap,
    MissionCliGetMissionFlags,
    MissionCliGetMissionId,
    MissionCliGetMissionType,
    MissionCliGetWorld,
    MissionCliGetPlayerId,
    CharCliAgentGetControlled,
    VmAgentValid,
    VmAgentPlayer,
    CharCliPlayerGetAgent,
    [](uint32_t player) { return CharCliPlayerGetValue(player); },
    [](uint32_t agent) { return VmAgentValid(agent) && CharCliAgentIsDisplayed(agent); },
    [](uint32_t agent) { return VmAgentValid(agent) ? IAgentView::AvCharGetAllegiance(agent) : 0; },
    VmAgentPosition,
    CharCliAgentGetName,
    CharCliPlayerGetPlainName,
    [] { return IAgentView::AvIsInitialized() ? IAgentView::AvSelectGetTarget() : 0u; },
    [](uint32_t agent) {
        if (IAgentView::AvIsInitialized())
            IAgentView::AvSelectSetTarget(agent);
    },
    CharCliGetStat,
    GmCamFollowAgent,
    GmCamFollowMarker,
    GmCamAgentRemoved,
    GmCamShake,
    GmCamShakeSmooth,
    GmCamAddTracked,
    GmCamRemoveTracked,
    GmCamSetMode,
    [](float eye[3], float lookAt[3], float* fov) {
        // The camera fills its own vector type, which is then copied component by component into
        // the caller's plain arrays. The arrays must hold three floats each.
        Coord3f e{}, l{};
        GmCamGetView(&e, &l, fov);
        eye[0] = e.x, eye[1] = e.y, eye[2] = e.z;
        lookAt[0] = l.x, lookAt[1] = l.y, lookAt[2] = l.z;
    },
    GmCamSetLookAtAgent,
    GmCamNoteAgentClick,
    GmCamSetInvertY,
    [](float x, float y) {
        GmCamSetPanInput(Coord2f{x, y});
    },
    GmWalkSetPlayer,
    GmWalkResetMoveFlag,
    GmWalkCancel,
    GmWalkHold,
    GmWalkSetOption,
    [](float x, float y) {
        const float stick[2] = {x, y};
        GmWalkSetStick(stick);
    },
    [](bool enable) {
        if (!IAgentView::AvIsInitialized())
            return;
        if (enable)
            IAgentView::AvEnable();
        else
            IAgentView::AvDisable();
    },
    VmAvHighlight,
    VmAvMark,
    [](uint32_t pref, uint32_t value) {
        // Preference 102 depends on the map as well: outside a game map the agent view is told
        // false even when the preference is on. The map kind is read at the time of the call, so
        // the value stands until the preference is sent again.
        if (pref == 57)
            IAgentView::AvSelectSetFacingAutoTarget(value != 0);
        else if (pref == 58)
            IAgentView::AvSelectSetNearestAutoTarget(value != 0);
        else if (pref == 102)
            IAgentView::AvSelectSetAlwaysAutoTarget(value &&
                                                    MissionCliGetMap() == MISSION_MAP_GAME);
    },
    PostProcIsInitialized,
    [](float) { PostProcFadeIn(0.0f); },
    [](float) { PostProcFadeIn(1.0f); },
    PostProcSetMotionBlur,
    PostProcSetDistortion,
    VmPostTint,
    VmPlaySound,
    CommCliShowCodedText,
    [](const char16_t* text) { GmChatSendText(text, 0); },
    VmFriendMark,
    GmLabelCreate,
    GmLabelRemove,
    [](FrameId view, uintptr_t record) {
        GmLabelShow(view, 0, reinterpret_cast<const GmLabelRequest*>(record));
    },
    GmMatchCreate,
    GmViewUpdateProximityList,
    PartyCliIsFlag7Set,
    PartyCliIsFlag6Set,
    [](uint32_t) { VmNotYetEntry("the trade request"); },
    [] { TradeCliCancel(); },
    [](uint32_t item) { return item && ItemCliValidate(item); },
    ItemCliGetQuantity,
    [](uint32_t) { return TextEncodeId(VM_TEXT_NO_NAME); },
    CharCliDiscardItem,
    GmItemMoveToBag,
    GmItemUseOnAgent,
    GmCanCommandPlayer,
    GmCanCommandAgent,
    CharMsgSend68,
    CharMsgSend66,
    [] { return uint64_t(TimeGetMs()); },
    VmNotYetLog,
    [] {
        // A mission without constant data gives 0, which differs from VM_MISSION_KIND_OFFERS, so
        // VmItemOffered treats it as a mission that offers nothing.
        const ConstMission* mission = ConstMissionGetClientData(MissionCliGetMissionId());
        return mission ? mission->kind[0] : 0u;
    },
    [](uint32_t item) {
        const ItemData* data = item ? ItemCliGetData(item) : nullptr;
        return data ? uint32_t(data->type) : 0u;
    },
    SkillListContext::AttribChanged,
    [](uint32_t agent, uint32_t ownerPlayer) {
        // The party may name a hero before the character client knows it;
        // the skill lists have no memory for it then.
        const CharHeroActive* hero = CharCliHeroFindByAgent(agent);
        // The controlled agent passes without a hero record. Any other agent needs one, and its
        // hero number plus one must stay below SKILL_LIST_USERS, which keeps the skill lists from
        // being addressed past their end.
        if (agent && (agent == CharCliAgentGetControlled() ||
                      (hero && hero->hero + 1 < SkillListContext::SKILL_LIST_USERS)))
            SkillListContext::RefreshOnHeroAdded(agent, ownerPlayer);
    },
    UiIconRelease,
    [](FrameId view, uint32_t childCode, const char16_t* coded, bool flag) {
        UiErrorCreateBox(view, childCode, coded, flag, false);
    },
    [](uint32_t quest) {
        // An unnamed quest and an empty name both become null, the one value VmQuestAdded tests
        // before it announces anything.
        const char16_t* name = CharCliQuestGetInfo(quest).name;
        return name && *name ? name : nullptr;
    },
    [](uint32_t searchId) -> const char16_t* {
        // One static buffer serves all calls, so the returned name holds only until the next call.
        // VmSearchAsked puts it into a chat text at once and keeps no pointer.
        static char16_t s_name[PARTY_SEARCH_NAME_CHARS + 1];
        const PartySearchEntry* entry = PartyCliSearchGetParty(searchId);
        if (!entry)
            return nullptr;
        // The entry's field need not end within its size.
        std::copy(entry->name, entry->name + PARTY_SEARCH_NAME_CHARS, s_name);
        // The copy fills the whole field, so the terminator goes into the one extra element the
        // buffer has for it.
        s_name[PARTY_SEARCH_NAME_CHARS] = 0;
        return s_name;
    },
    ItemCliRequest121,
    [](uint32_t words[4]) {
        // Without a district the four words stay unwritten and the answer is false;
        // VmDistrictInstance relies on that and does not read them.
        const District* district = MissionCliGetDistrict();
        if (!district)
            return false;
        words[0] = district->mission;
        words[1] = district->territory;
        words[2] = district->language;
        words[3] = district->instance;
        return true;
    },
    GmHeroCommanderSync,
    GmHeroCommanderAddFromParty,
    GmHeroCommanderRemove,
    [](uint32_t heroId) {
        // A hero without a commander gives GM_HERO_COMMANDER_SLOTS, one past the last slot.
        // Callers have to compare with that limit before they use the number as a slot.
        const GmHeroCommander* commander = GmHeroCommanderFind(heroId);
        return commander ? commander->slotIndex : GM_HERO_COMMANDER_SLOTS;
    },
    PersonNotify,
    [](const char16_t* name, uint32_t* status, const char16_t** characterName) {
        // Both outputs are written only when the member is found. A null name is answered like an
        // unknown one.
        const GuildMember* member = name ? GuildCliFindMember(name) : nullptr;
        if (!member)
            return false;
        const GuildMemberView view = GuildCliViewMember(member);
        *status = view.valueB;
        *characterName = view.displayName;
        return true;
    },
    GuildCliGetPlayerName,
    PrefSetFlag,
    ItemCliRequestUpgrade,
    [](uint32_t item) {
        // ITEM_FORMULAS is the answer for an item without a formula and for an item the client
        // does not know. VmSalvageNotice therefore tests for a smaller number rather than for
        // non-zero.
        return item && ItemCliValidate(item) ? ItemCliGetFormula(item) : ITEM_FORMULAS;
    },
};

// Points at a complete host at all times: GmViewMsgSetHost replaces null by the defaults, so Vh()
// needs no test.
const GmViewMsgHost* s_vmHost = &VM_DEFAULT_HOST;

const GmViewMsgHost& Vh() {
    return *s_vmHost;
}

// ---------------------------------------------------------------------------
// Shared helpers

FrameId VmView(const FrameMsgHdr* hdr) {
    return hdr->frameId;
}

// Creates a child and gives it a layer in one step. Layer 0 means that the layer is not touched,
// and a failed creation returns 0, which callers test before they send the child anything.
FrameId VmMake(FrameId parentFrameId, uint32_t styles, uint32_t code, FrameProcFn proc,
               uintptr_t createParam, int32_t layer, const char16_t* name = nullptr) {
    const FrameId child = FrameCreate(parentFrameId, styles, code, proc, createParam, name);
    if (child && layer)
        FrameSetLayer(child, layer);
    return child;
}

// Both conditions are needed: the mission flag has no effect on speech outside a game map.
bool VmOnGameMapWithoutSpeech() {
    return Vh().mapKind() == MISSION_MAP_GAME && (Vh().missionFlags() & VM_MISSION_FLAG_NO_SPEECH);
}

// The trade window answers control message 87 with non-zero while a trade
// goes on.
bool VmTrading(FrameId view) {
    // No trade window means no trade. With a window open the window itself decides, because it may
    // be showing just a request that was not accepted yet.
    const FrameId trade = DialogGetFrame(view, GM_DLG_TRADE);
    return trade && FrameSendMsg(trade, VM_CTL_QUERY, 0, 0) != 0;
}

void VmSetTradeButton(FrameId view, bool show) {
    GmViewSetShown(view, GM_VIEW_CODE_TRADE_BUTTON, show, VM_HIDE_REASON_TRADE);
}

void VmChatText(uint32_t channel, uint32_t text, std::initializer_list<TextParam> params) {
    Vh().chatLine(channel, TextEncodeFormat(text, params));
}

// A record the sender always fills came without one: refused, one line
// per message and game view.
void VmRefuseRecord(uint32_t msg, const char* what) {
    // msg is the offset without FRAME_MSG_GAME, and what completes the sentence in the log. The
    // message is remembered, so a sender that repeats a bad record does not flood the log;
    // GmViewMsgReset forgets it for the next view.
    if (s_vm.refusedLogged.insert(msg).second)
        LogMsg(LOG_ERROR, "Game view: message 0x%x came without %s; refused", msg, what);
}

// ---------------------------------------------------------------------------
// Agents, texts over agents and monologues

bool VmAgentChild(FrameId parentFrameId, uint32_t range, uint32_t agent, FrameProcFn proc,
                  uintptr_t createParam, uint32_t styles, int32_t layer) {
    // Answers true even when no child was made: an agent id too large for a child code was logged
    // by GmViewAgentCode, and the message counts as dealt with. A child that already carries the
    // code is not replaced, so several floating texts can hang over one agent until
    // VmDestroyInRange removes them together.
    uint32_t code = 0;
    if (!GmViewAgentCode(range, agent, &code))
        return true;
    VmMake(parentFrameId, styles, code, proc, createParam, layer);
    return true;
}

// p1 is the agent id itself here, not the address of a record. The same holds for the messages
// about a removed, a controlled and a followed agent.
bool VmControlledAgent(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    GmViewShowPartyLabel(VmView(hdr), uint32_t(p1));
    return true;
}

bool VmAgentRemoved(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    Vh().camAgentRemoved(uint32_t(p1));
    return true;
}

bool VmAgentTextForward(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    uint32_t code = 0;
    // The third word is read as signed and just a negative one lets the message through to the
    // name text. Other records end here as handled, as does an agent without a name text.
    if (!w || int32_t(w[2]) >= 0 || !GmViewAgentCode(GM_VIEW_RANGE_AGENT_NAME, w[0], &code))
        return true;
    if (const FrameId text = FrameGetChild(VmView(hdr), code))
        FrameSendMsg(text, hdr->msgId, p1, 0);
    return true;
}

bool VmDialogueLine(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const auto* says = VmRec<CharUiAgentSays>(p1);
    if (!says)
        return true;
    const FrameId view = VmView(hdr);
    // A value of 0 selects the second dialogue queue, any other value the first. The same value
    // decides the flags the item is queued with below.
    const uint32_t code =
        says->value == 0 ? GM_VIEW_CODE_NPC_DIALOGUE_2 : GM_VIEW_CODE_NPC_DIALOGUE_1;
    const FrameId queue = FrameGetChild(view, code);
    if (queue && !GmViewIsCodeHidden(view, code)) {
        UiFrameQueueEnqueue(queue, says->value == 0 ? 0x1000 : 0, says->agent, GmAgentDialogueProc,
                            p1);
        return true;
    }
    // With the queue absent or hidden the line is not lost. It is sent again as speech message
    // 0x80 with value 11 and a zero last word, which is exactly what VmSpeechAgent accepts, so it
    // appears as a bubble over the agent unless speech is off on this map.
    const CharUiSpeechAgent speech{says->name, says->text, 11, says->agent, 0};
    FrameBroadcastMsg(FRAME_MSG_GAME + VM_SPEECH_AGENT, reinterpret_cast<uintptr_t>(&speech), 0);
    return true;
}

// The agent view's number payloads as the number floater's record: the
// plain form is eight words {agent, value, source, kind, zeros}; the skill
// form {agent, 7, text, skill, mode 1 or 2, value, source, kind} is told
// apart by its mode word (zero in the plain form).
AtNumberParam VmNumberParam(uintptr_t p1) {
    // Word 5 is the mode only where pointers take eight bytes: agent and kind are words 0 and 1,
    // the text pointer fills words 2 and 3, the skill is word 4 and the mode word 5. In the plain
    // form the same word is one of the trailing zeros. Changing the record's layout breaks this
    // test.
    const uint32_t* w = VmWords(p1);
    if (w[5] == 0)
        return {w[0], w[3], nullptr, 0, 0, 0, w[2], int32_t(w[1])};
    struct Skill {
        uint32_t agent, kind;
        const char16_t* text;
        uint32_t skill, mode, value, source, numberKind;
    };
    const auto* s = reinterpret_cast<const Skill*>(p1);
    return {s->agent, s->numberKind, s->text, 0, s->skill, s->mode, s->source, int32_t(s->value)};
}

// Three messages share this handler because they differ just in the model that draws the text.
// 0x0f and 0x11 first rebuild the record in the form their model expects; 0x0d hands p1 on
// unchanged.
bool VmFloatText(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    if (!w)
        return true;
    const uint32_t n = hdr->msgId - FRAME_MSG_GAME;
    if (n == 0x0f) {
        // The converted record is a local. Its address is good during the creation only, so the
        // model has to copy what it needs while it is being made.
        const AtNumberParam number = VmNumberParam(p1);
        return VmAgentChild(VmView(hdr), GM_VIEW_RANGE_AGENT_FLOAT, w[0], AtModelNumberProc,
                            reinterpret_cast<uintptr_t>(&number), 0, VM_LAYER_AGENT_TEXT);
    }
    if (n == 0x11) {
        // The agent view's floating message {agent, text, colour, style,
        // kind} as the text model's record.
        const auto* message = reinterpret_cast<const AvFloatMessageMsg*>(p1);
        const AtTextParam text{message->agentId, message->c, message->text,
                               message->a,       message->b, 0};
        return VmAgentChild(VmView(hdr), GM_VIEW_RANGE_AGENT_FLOAT, w[0], AtModelTextProc,
                            reinterpret_cast<uintptr_t>(&text), 0, VM_LAYER_AGENT_TEXT);
    }
    return VmAgentChild(VmView(hdr), GM_VIEW_RANGE_AGENT_FLOAT, w[0], AtFloatProc, p1, 0,
                        VM_LAYER_AGENT_TEXT);
}

// Removes all children that share the agent's code in this range. An id that fits no code could
// not have been given a child, so there is nothing to remove, and the message still counts as
// handled.
bool VmDestroyInRange(FrameId view, uint32_t range, uint32_t agent) {
    uint32_t code = 0;
    if (GmViewAgentCode(range, agent, &code))
        GmViewDestroyAllChildren(view, code);
    return true;
}

bool VmFloatTextGone(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    // A null record ends the message as handled before the agent is read from it. The two other
    // handlers that remove texts over agents follow the same pattern.
    return !p1 || VmDestroyInRange(VmView(hdr), GM_VIEW_RANGE_AGENT_FLOAT, VmWords(p1)[0]);
}

bool VmAnimMonitor(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const FrameId view = VmView(hdr);
    FrameId monitor = FrameGetChild(view, GM_VIEW_CODE_ANIM_MONITOR);
    // The monitor is made by the first event that needs it and then kept. The event that caused
    // its creation is passed to it too, so the first one is not lost.
    if (!monitor) {
        monitor =
            VmMake(view, 0, GM_VIEW_CODE_ANIM_MONITOR, GmAnimMonitorProc, 0, 0, u"AnimMonitor");
        FrameApplyForm(view, u"GmView");
    }
    if (monitor)
        FrameSendMsg(monitor, hdr->msgId, p1, 0);
    return true;
}

bool VmMonologueMsg(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const auto* text = VmRec<CharUiAgentText>(p1);
    if (text)
        GmViewShowMonologue(VmView(hdr), {text->agent, text->text, text->zero[0], text->zero[1]});
    return true;
}

bool VmMonologueGone(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    return !p1 || VmDestroyInRange(VmView(hdr), GM_VIEW_RANGE_AGENT_MONOLOGUE, VmWords(p1)[0]);
}

// Gives the layer for a name text's kind: kind 0 gives -8 and kind 4 gives -4. A kind from 5 up is
// outside the table and falls back to -8, the layer of the other texts over agents.
int32_t VmNameLayer(uint32_t kind) {
    return kind < sizeof(VM_NAME_LAYERS) / sizeof(VM_NAME_LAYERS[0]) ? VM_NAME_LAYERS[kind]
                                                                     : VM_LAYER_AGENT_TEXT;
}

bool VmNameText(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    if (!w)
        return true;
    return VmAgentChild(VmView(hdr), GM_VIEW_RANGE_AGENT_NAME, w[0], AtNameProc, p1, 0x100,
                        VmNameLayer(w[4]));
}

bool VmNameTextGone(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    return !p1 || VmDestroyInRange(VmView(hdr), GM_VIEW_RANGE_AGENT_NAME, VmWords(p1)[0]);
}

bool VmNameTextChanged(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    uint32_t code = 0;
    if (!w || !GmViewAgentCode(GM_VIEW_RANGE_AGENT_NAME, w[0], &code))
        return true;
    // The text is told with message 0x1c rather than the 0x1b that came in. Its layer is set again
    // too, because the kind in the fifth word may have changed with the rest of the name. Without
    // a name text nothing is made here.
    if (const FrameId text = FrameGetChild(VmView(hdr), code)) {
        FrameSendMsg(text, FRAME_MSG_GAME + 0x1c, p1, 0);
        FrameSetLayer(text, VmNameLayer(w[4]));
    }
    return true;
}

bool VmPlayerFlags(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const auto* flags = VmRec<CharUiPlayerFlags>(p1);
    uint32_t code = 0;
    // The message names a player while name texts are filed under agents, hence the lookup of the
    // player's agent before the child code is formed.
    if (!flags ||
        !GmViewAgentCode(GM_VIEW_RANGE_AGENT_NAME, Vh().playerAgent(flags->player), &code))
        return true;
    if (const FrameId text = FrameGetChild(VmView(hdr), code))
        FrameSendMsg(text, hdr->msgId, p1, 0);
    return true;
}

// Shows speech as a bubble for the values 1 and 11. All refusals return false rather than true, so
// that GmViewMsgProc reports the message as not handled and its caller can still do something with
// it.
bool VmSpeechAgent(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const auto* speech = VmRec<CharUiSpeechAgent>(p1);
    if (!speech || speech->zero != 0 || (speech->value != 1 && speech->value != 11) ||
        VmOnGameMapWithoutSpeech())
        return false;
    GmViewShowMonologue(VmView(hdr), {speech->agent, speech->text, VM_MONOLOGUE_MS, 0});
    return true;
}

// The player form of VmSpeechAgent; it accepts the value 3 as well. The bubble belongs to an
// agent, so a player whose agent is not known here gets none and the message stays unhandled.
bool VmSpeechPlayer(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const auto* speech = VmRec<CharUiSpeechPlayer>(p1);
    if (!speech || (speech->value != 1 && speech->value != 3 && speech->value != 11) ||
        VmOnGameMapWithoutSpeech())
        return false;
    const uint32_t agent = Vh().playerAgent(speech->player);
    if (!agent)
        return false;
    GmViewShowMonologue(VmView(hdr), {agent, speech->text, VM_MONOLOGUE_MS, 1});
    return true;
}

bool VmPlayerLinked(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    if (const auto* player = VmRec<CharUiPlayer>(p1))
        GmViewShowPartyLabel(VmView(hdr), Vh().playerAgent(player->player));
    return true;
}

bool VmPartyChanged(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    if (!w)
        return true;
    const uint32_t local = Vh().localPlayer();
    const GmViewInputHost& input = GmViewInputGetHost();
    // Marks the other human members as grouped with (category 3) in the friend list. The local
    // player, members that are not players and players without an agent are skipped, and a null
    // member is allowed for.
    for (uint32_t i = 0, count = input.partyMemberCount(); i < count; ++i) {
        const PartyMember* member = input.partyMember(i);
        if (member && member->kind == PARTY_MEMBER_PLAYER && member->id != local &&
            Vh().playerAgent(member->id))
            GmViewRefreshPlayerLabel(member->id, 3);
    }
    const FrameId view = VmView(hdr);
    if (FrameGetChild(view, GM_VIEW_CODE_PARTY)) {
        GmViewTogglePartyWindow(view);
        GmViewTogglePartyWindow(view);
    } else if (Vh().mapKind() == MISSION_MAP_OUTPOST) {
        // An outpost is where the party is formed: its window opens with
        // the party (the toggle only brings an open one to the front).
        GmViewShowPartyWindow(view, true);
    }
    Vh().heroCommanderSync();
    return true;
}

bool VmPartyPlayerAdded(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    const auto* added = VmRec<PartyUiPlayer>(p1);
    if (!added || !added->player)
        return true;
    const uint32_t agent = Vh().playerAgent(added->player->playerId);
    // The own arrival in the party is no meeting, so the controlled agent gets no mark. A player
    // who has no agent here is skipped as well.
    if (agent && agent != Vh().controlledAgent())
        GmViewRefreshPlayerLabel(added->player->playerId, 3);
    return true;
}

// ---------------------------------------------------------------------------
// Camera

bool VmPlayerControlled(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    Vh().walkSetPlayer(uint32_t(p1));
    return true;
}

bool VmFollowAgent(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    Vh().camFollowAgent(uint32_t(p1));
    return true;
}

// A question rather than an order: the record holds the sender's pointers, and the camera's
// current view is written through them. If one pointer is null nothing is written at all.
bool VmCameraView(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    const auto* view = VmRec<CineUiCameraView>(p1);
    if (!view || !view->position || !view->lookAt || !view->fov)
        return true;
    Vh().camGetView(view->position, view->lookAt, view->fov);
    return true;
}

bool VmFollowMarker(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    if (p1)
        Vh().camFollowMarker(VmWords(p1)[0]);
    return true;
}

bool VmShake(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    if (const auto* shake = VmRec<CharUiFloats>(p1))
        Vh().camShake(shake->a, shake->b);
    return true;
}

bool VmShakeSmooth(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    if (const auto* shake = VmRec<CineUiEffectChannel>(p1))
        Vh().camShakeSmooth(float(shake->channel), shake->amount, shake->seconds);
    return true;
}

// Shakes the camera less the farther the controlled agent stands from the source. Without a
// controlled agent or its position there is nothing to measure from and no shake happens.
void VmDistanceShake(float strength, float duration, const float at[3], bool flat) {
    float picked[3];
    if (!Vh().agentPosition(Vh().controlledAgent(), picked))
        return;
    const float dx = picked[0] - at[0], dy = picked[1] - at[1];
    // A source given as a point on the ground has no height, so the difference in height is left
    // out there instead of being measured against 0.
    const float dz = flat ? 0.0f : picked[2] - at[2];
    const float falloff =
        strength - VM_DISTANCE_SHAKE_FALLOFF * std::sqrt(dx * dx + dy * dy + dz * dz);
    // The loss is linear. Strength 2 at 500 units leaves 2 - 0.0032 * 500 = 0.4, and at 625 units
    // nothing. Farther away the result is negative and must not reach the camera.
    if (falloff > 0.0f)
        Vh().camShake(falloff, duration);
}

bool VmShakeAtAgent(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    const auto* shake = VmRec<CharUiFloatsAgent>(p1);
    float at[3];
    if (shake && Vh().agentPosition(shake->agent, at))
        VmDistanceShake(shake->a, shake->b, at, false);
    return true;
}

bool VmShakeAtPoint(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    if (const auto* shake = VmRec<CharUiFloatsPoint>(p1)) {
        const float at[3] = {shake->x, shake->y, 0.0f};
        VmDistanceShake(shake->a, shake->b, at, true);
    }
    return true;
}

bool VmTrackedAdded(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    const auto* added = VmRec<CharUiEffectTarget>(p1);
    // The camera follows effects on the controlled agent alone; effects on others end here.
    if (added && added->target && added->agent == Vh().controlledAgent())
        Vh().camAddTracked({added->target->skill, added->target->value, added->target->buffId});
    return true;
}

bool VmTrackedRemoved(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    // The removal brings a single number and no agent, so it cannot be filtered the way the
    // addition is. The camera is also asked to remove entries that VmTrackedAdded never gave it.
    Vh().camRemoveTracked(uint32_t(p1));
    return true;
}

bool VmOrbitOn(const FrameMsgHdr*, uintptr_t, uintptr_t) {
    Vh().camSetMode(GM_CAM_REQUEST_ORBIT, 1);
    // An observer gets the camera change but neither the post-processing nor the sound. VmOrbitOff
    // makes the same distinction, so the two stay a pair.
    if (!Vh().observing()) {
        Vh().postFadeLevel(VM_ORBIT_LEVEL);
        const uint8_t black[3] = {0, 0, 0};
        Vh().postSetTint(0.0f, black, VM_ORBIT_TINT_SATURATION);
        Vh().playSound(GM_VIEW_SOUND_ORBIT_ON);
    }
    return true;
}

bool VmOrbitOff(const FrameMsgHdr*, uintptr_t, uintptr_t) {
    Vh().camSetMode(GM_CAM_REQUEST_ORBIT, 0);
    // The move flag is reset for observers too; just the picture and the sound depend on who is
    // watching.
    Vh().walkResetMoveFlag();
    if (!Vh().observing()) {
        Vh().postSetLevel(1.0f);
        Vh().playSound(GM_VIEW_SOUND_ORBIT_OFF);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Cinematics, HUD state, layout

bool VmCinematicStart(const FrameMsgHdr* hdr, uintptr_t, uintptr_t) {
    const FrameId view = VmView(hdr);
    // The layout is invalidated only when the flag was really set, which saves a new layout at the
    // start of each other cinematic.
    if (GmViewGetFlags() & GM_VIEW_FLAG_SCORE_RAISED) {
        GmViewSetFlags(0, GM_VIEW_FLAG_SCORE_RAISED);
        FrameInvalidateLayout(view);
    }
    Vh().camSetMode(GM_CAM_REQUEST_CINEMATIC, 1);
    // While the cinematic runs the view no longer receives message 0x17. The end registers it
    // again; without that step agents would show no monologues for the rest of this view's life.
    FrameUnregisterMsg(view, FRAME_MSG_GAME + VM_MONOLOGUE);
    Vh().walkResetMoveFlag();
    // Clears the last stick values, so that neither the camera's pan nor the walk goes on with an
    // input held when the cinematic began.
    Vh().camSetPanInput(0.0f, 0.0f);
    Vh().walkSetStick(0.0f, 0.0f);
    GmViewSetShownAll(view, VM_SHOW_TYPE_CINEMATIC, false);
    Vh().avEnable(false);
    Vh().labelRemove();
    Vh().proximityUpdate(view, false);
    return true;
}

bool VmCinematicEnd(const FrameMsgHdr* hdr, uintptr_t, uintptr_t) {
    const FrameId view = VmView(hdr);
    Vh().camSetMode(GM_CAM_REQUEST_CINEMATIC, 0);
    FrameRegisterMsg(view, FRAME_MSG_GAME + VM_MONOLOGUE);
    GmViewSetShownAll(view, VM_SHOW_TYPE_CINEMATIC, true);
    // The level progress label is made once. The flag set with it makes the end of later
    // cinematics skip it.
    if (!(GmViewGetFlags() & GM_VIEW_FLAG_LEVEL_LABEL)) {
        Vh().levelProgressLabel(view);
        GmViewSetFlags(GM_VIEW_FLAG_LEVEL_LABEL, 0);
    }
    Vh().avEnable(true);
    // Makes up for what VmLabelAgain held back: while the HUD is hidden that handler creates no
    // label. Here the flag is cleared first and the label is made, unless the own-mission flag
    // still stands against it.
    if (GmViewGetFlags() & GM_VIEW_FLAG_HUD_HIDDEN) {
        GmViewSetFlags(0, GM_VIEW_FLAG_HUD_HIDDEN);
        if (!(GmViewGetFlags() & GM_VIEW_FLAG_OWN_MISSION))
            Vh().labelCreate(view);
    }
    Vh().proximityUpdate(view, true);
    return true;
}

bool VmRebuild(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    // Only a first word of 2 asks for a rebuild; other values are accepted and ignored.
    if (!p1 || VmWords(p1)[0] != 2)
        return true;
    const FrameId view = VmView(hdr);
    // Whether the party window was open is noted before the rebuild, since afterwards that can no
    // longer be told. The window is brought back only if the rebuild did not already make it,
    // because toggling is not the same as opening.
    const bool party = FrameGetChild(view, GM_VIEW_CODE_PARTY) != 0;
    GmViewRebuild(view, *hdr->param);
    if (party && !FrameGetChild(view, GM_VIEW_CODE_PARTY))
        GmViewTogglePartyWindow(view);
    return true;
}

bool VmKeysChanged(const FrameMsgHdr* hdr, uintptr_t, uintptr_t) {
    const FrameId view = VmView(hdr);
    // All keys are dropped before the new ones are registered, or the keys of the old bindings
    // would go on reaching the view. The start-menu icons are made again after that.
    FrameUnregisterAllKeys(view);
    GmViewRegisterKeys(view);
    GmViewCreateStartMenuIcons(view);
    // Examine mode does not survive the loss of game master status; otherwise the flag would lie
    // dormant and take effect again later.
    if (!Vh().gameMaster())
        GmViewSetFlags(0, GM_VIEW_FLAG_EXAMINE);
    return true;
}

// Serves messages 0xcb and 0xcc. The own-mission flag is cleared in either case, even if the HUD
// is hidden and no label is made now; VmCinematicEnd then finds the way free and makes it.
bool VmLabelAgain(const FrameMsgHdr* hdr, uintptr_t, uintptr_t) {
    if (GmViewGetFlags() & GM_VIEW_FLAG_OWN_MISSION)
        GmViewSetFlags(0, GM_VIEW_FLAG_OWN_MISSION);
    if (!(GmViewGetFlags() & GM_VIEW_FLAG_HUD_HIDDEN))
        Vh().labelCreate(VmView(hdr));
    return true;
}

// These flags mean the opposite of their preference: a non-zero value clears the flag and 0 sets
// it. Preferences 89 and 90 work the direct way and therefore do not use this helper.
void VmFlagByPref(uint32_t flag, uint32_t value) {
    if (value)
        GmViewSetFlags(0, flag);
    else
        GmViewSetFlags(flag, 0);
}

// Passes a changed preference to the part that uses it. A preference without a case returns false,
// so the message is reported as not handled and stays open to the caller.
bool VmPrefFlag(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    const auto* pref = VmRec<PrefMsgValue>(p1);
    if (!pref)
        return false;
    switch (pref->pref) {
        case 17:
        case 57:
        case 58:
        case 59:
        case 102:
            Vh().avPreference(pref->pref, pref->value);
            return true;
        case 21:
            VmFlagByPref(GM_VIEW_FLAG_NO_PREF_21, pref->value);
            return true;
        case 23:
            VmFlagByPref(GM_VIEW_FLAG_NO_PREF_23, pref->value);
            return true;
        case 22:
            Vh().camSetInvertY(pref->value ? 1 : 0);
            return true;
        case GM_WALK_PREF_DOUBLE_TAP:
            Vh().walkSetOption(pref->value != 0);
            return true;
        case 89:
        case 90: {
            const uint32_t flag = pref->pref == 89 ? GM_VIEW_FLAG_PREF_89 : GM_VIEW_FLAG_PREF_90;
            GmViewSetFlags(pref->value ? flag : 0, pref->value ? 0 : flag);
            // The agent view's name mask is derived from the flags, so it has to be applied after
            // they changed.
            GmViewApplyNameDisplay();
            return true;
        }
        default:
            return false;
    }
}

bool VmWindowPref(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    if (p1)
        GmViewApplyPlacementOfPref(VmView(hdr), VmWords(p1)[0]);
    return true;
}

bool VmCustomizeInfo(const FrameMsgHdr* hdr, uintptr_t, uintptr_t p2) {
    GmViewGetCustomizeInfo(VmView(hdr), reinterpret_cast<GmMovableWindows*>(p2));
    return true;
}

// Answers through p2, which points at the asker's word. A null p2 is accepted and gets no answer.
bool VmInteractionsBlocked(const FrameMsgHdr*, uintptr_t, uintptr_t p2) {
    if (auto* out = reinterpret_cast<uint32_t*>(p2))
        *out = (GmViewGetFlags() & GM_VIEW_FLAG_NO_INTERACT) ? 1 : 0;
    return true;
}

bool VmDialogPlaced(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    // Returns whether the placement was stored, so a frame that is not stored leaves the message
    // unhandled. A null p1 does the same.
    return p1 && GmViewStorePlacedDialog(VmView(hdr), *reinterpret_cast<const FrameId*>(p1));
}

bool VmHighlight(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    // The flag mirrors whether an agent is being pointed at. p1 is the agent id itself, and 0
    // takes the highlight away in the flag and in the agent view alike.
    if (p1)
        GmViewSetFlags(GM_VIEW_FLAG_HIGHLIGHT, 0);
    else
        GmViewSetFlags(0, GM_VIEW_FLAG_HIGHLIGHT);
    Vh().avHighlight(uint32_t(p1));
    return true;
}

// ---------------------------------------------------------------------------
// Dialogs and windows

FrameId VmShow(FrameId view, uint32_t dialog, uintptr_t param) {
    return GmViewShowDialog(view, dialog, true, param);
}

void VmDestroyDialog(FrameId view, uint32_t dialog) {
    if (DialogGetFrame(view, dialog))
        GmViewShowDialog(view, dialog, false, 0);
}

// A row that (re)builds one dialog with p1.
template <uint32_t DIALOG, bool FRESH>
bool VmShowRow(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    // With FRESH an open window is destroyed first, so that the new one is created from this
    // message's p1. Without it the message is content with the window already there.
    if (FRESH)
        VmDestroyDialog(VmView(hdr), DIALOG);
    VmShow(VmView(hdr), DIALOG, p1);
    return true;
}

template <uint32_t DIALOG>
bool VmShowPlain(const FrameMsgHdr* hdr, uintptr_t, uintptr_t) {
    VmShow(VmView(hdr), DIALOG, 0);
    return true;
}

// The server's mission offer opens the select mission dialog; an offer
// that leaves nothing to choose opens none and reads as a closed dialog.
bool VmMissionOffer(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const FrameId view = VmView(hdr);
    if (GmSelectMissionOfferIsUsable(reinterpret_cast<const PartyCliTables*>(p1))) {
        VmShow(view, GM_DLG_SELECT_MISSION, p1);
        return true;
    }
    if (DialogGetFrame(view, GM_DLG_SELECT_MISSION))
        VmDestroyDialog(view, GM_DLG_SELECT_MISSION);  // its close says so
    else
        FrameBroadcastWords(VM_MISSION_SELECT_CLOSED, {});
    return true;
}

bool VmFeatBoard(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const FrameId view = VmView(hdr);
    // Only a board made by this call is sent the message; one that is open already is left alone.
    if (DialogGetFrame(view, GM_DLG_FEAT_BOARD))
        return true;
    if (const FrameId board = VmShow(view, GM_DLG_FEAT_BOARD, 0))
        FrameSendMsg(board, hdr->msgId, p1, 0);
    return true;
}

bool VmVote(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const auto* request = VmRec<CharUiByteName>(p1);
    if (!request || !request->name)
        return true;
    // {leech allowed, name}; the dialog copies the name while it is created.
    const GmVoteCreate create{request->value, request->name};
    VmShow(VmView(hdr), GM_DLG_VOTE, reinterpret_cast<uintptr_t>(&create));
    return true;
}

bool VmSkillShown(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const auto* shown = VmRec<CharUiSkillShown>(p1);
    if (!shown)
        return true;
    const FrameId view = VmView(hdr);
    // The windows of the previous conversation go first. Done after the new dialog has opened, the
    // same call could close that one too.
    GmViewCloseInteractionDialogs(view);
    VmShow(view, GM_DLG_SKILL_PLACE, p1);
    s_vm.interactionAgent = shown->agent;
    return true;
}

bool VmDialogText(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const auto* text = VmRec<CharUiDialogText>(p1);
    if (!text)
        return true;
    const FrameId view = VmView(hdr);
    // A null or empty text is the signal to close the dialog. The agent of the last interaction
    // stays stored in that case.
    if (text->text && text->text[0]) {
        GmViewCloseInteractionDialogs(view);
        VmShow(view, GM_DLG_NPC_INTERACT, p1);
        s_vm.interactionAgent = text->agent;
    } else {
        VmDestroyDialog(view, GM_DLG_NPC_INTERACT);
    }
    return true;
}

bool VmVendorMsg(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    if (const auto* element = VmRec<CharUiDialogElement>(p1))
        GmViewShowVendor(VmView(hdr), *element);
    return true;
}

bool VmBook(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const FrameId view = VmView(hdr);
    GmViewCloseInteractionDialogs(view);
    FrameId book = FrameGetChild(view, GM_VIEW_CODE_BOOK);
    if (!book) {
        book = VmMake(view, 0x20, GM_VIEW_CODE_BOOK, BkMainProc, 0, 0, u"Book");
        FrameApplyForm(view, u"GmView");
    }
    if (book)
        FrameSendMsg(book, VM_CTL_SET, p1, 0);
    return true;
}

// A dialog that exists but is hidden is deliberately left as it is; VmDestroyDialog is the helper
// that does not ask about this.
bool VmDestroyIfShown(FrameId view, uint32_t dialog) {
    const FrameId frame = DialogGetFrame(view, dialog);
    if (frame && FrameIsShown(frame))
        GmViewShowDialog(view, dialog, false, 0);
    return true;
}

// An item offered while the preference asks to show it in the inventory:
// only in missions of the kind that offers items, and not for the kinds
// that go elsewhere.
bool VmItemOffered(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t item = uint32_t(p1);
    // The preference works once. It is cleared after an item was shown, and also when the mission
    // is of another kind, but an unknown item or one of the two kinds left alone keeps it set for
    // the next offer.
    if (!Vh().itemValid(item) || !PrefGetFlag(VM_PREF_SHOW_OFFERED))
        return true;
    if (Vh().missionKind() != VM_MISSION_KIND_OFFERS) {
        PrefSetFlag(VM_PREF_SHOW_OFFERED, 0);
        return true;
    }
    const uint32_t kind = Vh().itemKind(item);
    if (kind == VM_ITEM_KIND_KEPT_A || kind == VM_ITEM_KIND_KEPT_B)
        return true;
    if (const FrameId inventory = VmShow(VmView(hdr), GM_DLG_INVENTORY, 0))
        FrameSendMsg(inventory, VM_CTL_PARTNER, item, 0);
    PrefSetFlag(VM_PREF_SHOW_OFFERED, 0);
    return true;
}

bool VmSalvageGone(const FrameMsgHdr* hdr, uintptr_t, uintptr_t) {
    return VmDestroyIfShown(VmView(hdr), GM_DLG_SALVAGE);
}

bool VmSkillTome(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    const FrameId view = VmView(hdr);
    // The old tome closes before the new record is examined, so a refused record leaves no window
    // with outdated contents.
    VmDestroyDialog(view, GM_DLG_SKILL_TOME);
    if (!w || !Vh().itemValid(w[0]))
        return true;
    if (!w[0] || w[1] >= CHAR_PROFESSIONS) {
        // The tome's item data is the server's.
        LogMsg(LOG_ERROR, "Skill tome %u of profession %u refused", w[0], w[1]);
        return true;
    }
    // A copy of the three words the dialog is created with. Like the other creation records here
    // it is a local and good only while the dialog is being made.
    const uint32_t record[3] = {w[0], w[1], w[2]};
    if (const FrameId tome = VmShow(view, GM_DLG_SKILL_TOME, reinterpret_cast<uintptr_t>(record)))
        FrameSetTitle(tome, Vh().itemName(w[0]));
    return true;
}

bool VmUpgradeShow(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    // Only the value is replaced; the item, the upgrade item and the slot come from an earlier
    // message 0x1b1. A null record opens the dialog with the stored words as they are.
    if (w)
        s_vm.upgrade[2] = w[0];
    VmShow(VmView(hdr), GM_DLG_INV_UPGRADE, reinterpret_cast<uintptr_t>(s_vm.upgrade));
    return true;
}

bool VmUpgradeGone(const FrameMsgHdr* hdr, uintptr_t, uintptr_t) {
    return VmDestroyIfShown(VmView(hdr), GM_DLG_INV_UPGRADE);
}

bool VmPartyBattleGone(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    if (p1 && VmWords(p1)[0] == 0 && Vh().partyFlag7())
        VmDestroyDialog(VmView(hdr), GM_DLG_PARTY_BATTLE);
    return true;
}

bool VmPartySearchGone(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    if (p1 && VmWords(p1)[0] != 0)
        VmDestroyDialog(VmView(hdr), GM_DLG_PARTY_SEARCH);
    return true;
}

bool VmObservedParty(const FrameMsgHdr* hdr, uintptr_t, uintptr_t) {
    const FrameId view = VmView(hdr);
    if (FrameGetChild(view, GM_VIEW_CODE_PARTY)) {
        GmViewTogglePartyWindow(view);
        GmViewTogglePartyWindow(view);
    }
    GmViewSetShown(view, GM_VIEW_CODE_PARTY, PrefGetFlag(36) != 0, 0);
    VmShow(view, GM_DLG_MAP_WINDOW, 0);
    return true;
}

bool VmOutpostParty(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    if (!w)
        return true;
    const FrameId view = VmView(hdr);
    if (Vh().mapKind() == MISSION_MAP_OUTPOST && (Vh().missionFlags() & 0x80000))
        GmViewSetShown(view, GM_VIEW_CODE_PARTY, w[0] == 0, 0);
    // The party battle window opens on a first word of 0, and only while no party error box is up,
    // so that the two do not compete for the player's attention. Both party flags must be set.
    if (w[0] == 0 && Vh().partyFlag6() && !FrameGetChild(view, VM_CODE_PARTY_ERROR) &&
        Vh().partyFlag7())
        VmShow(view, GM_DLG_PARTY_BATTLE, 0);
    return true;
}

bool VmAutoTournSend(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    if (const FrameId dialog = VmShow(VmView(hdr), GM_DLG_AUTO_TOURN, 0))
        FrameSendMsg(dialog, VM_CTL_SET, p1, 0);
    return true;
}

bool VmDeckBuilder(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const auto* agent = reinterpret_cast<const uint32_t*>(p1);
    // A null record is allowed and stands for agent 0. The creation record is a local, good during
    // the call only.
    const DeckBuilderCreate param{agent ? *agent : 0, 0};
    GmViewToggleDialog(VmView(hdr), GM_DLG_DECK_BUILDER, reinterpret_cast<uintptr_t>(&param));
    return true;
}

bool VmPartyBattleShow(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    if (Vh().partyFlag7())
        GmViewShowDialog(VmView(hdr), GM_DLG_PARTY_BATTLE, p1 != 0, 0);
    return true;
}

// In the mobile layout the party search is a tab of the mobile menu, which
// the toggle opens and closes.
bool VmPartySearchToggle(const FrameMsgHdr* hdr, uintptr_t, uintptr_t) {
    GmViewToggleDialog(VmView(hdr), GM_DLG_PARTY_SEARCH, 0);
    return true;
}

// The hero commander of an agent: its slot, false when the agent commands
// none (a stale message: nothing to show).
bool VmHeroSlot(uint32_t agent, uint32_t* slot) {
    const GmViewInputHost& input = GmViewInputGetHost();
    for (uint32_t i = 0; i < GM_HERO_COMMANDER_SLOTS; ++i) {
        // The test for a non-zero agent is essential: an empty slot answers 0, so agent 0 would
        // otherwise match the first free slot.
        if (input.heroCommanderAgent(i) == agent && agent) {
            *slot = i;
            return true;
        }
    }
    return false;
}

// Serves three messages: 0x1a1 closes, 0x1a2 opens and 0x1a3 toggles, which is why it alone looks
// at whether the window is open. The dialog's number is the first commander dialog plus the slot,
// so those dialog numbers must stay consecutive.
bool VmHeroCommander(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t agent = p1 ? VmWords(p1)[0] : 0;
    uint32_t slot = 0;
    if (!VmHeroSlot(agent, &slot))
        return true;
    const FrameId view = VmView(hdr);
    const uint32_t dialog = GM_DLG_AGENT_COMMANDER_0 + slot;
    const uint32_t n = hdr->msgId - FRAME_MSG_GAME;
    const bool open = DialogGetFrame(view, dialog) != 0;
    if (n == 0x1a1 || (n == 0x1a3 && open)) {
        GmViewShowDialog(view, dialog, false, 0);
        return true;
    }
    // The agent is sent to a window that was open already as well, so that it shows the hero who
    // now holds the slot.
    if (const FrameId frame = VmShow(view, dialog, 0))
        FrameSendMsg(frame, VM_CTL_SET, agent, 0);
    return true;
}

bool VmPetClose(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    GmViewClosePetCommander(VmView(hdr), p1 ? VmWords(p1)[0] : 0);
    return true;
}

bool VmPetOpen(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    GmViewOpenPetCommander(VmView(hdr), p1 ? VmWords(p1)[0] : 0);
    return true;
}

bool VmPetToggle(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t agent = p1 ? VmWords(p1)[0] : 0;
    struct {
        uint32_t agent;
        uint32_t handled;
    } query{agent, 0};
    // The broadcast has finished when the next line reads the answer. If a pet window claims the
    // agent by setting handled, it is closed, otherwise one is opened.
    FrameBroadcastMsg(FRAME_MSG_GAME + VM_PET_QUERY, reinterpret_cast<uintptr_t>(&query), 0);
    if (query.handled)
        GmViewClosePetCommander(VmView(hdr), agent);
    else
        GmViewOpenPetCommander(VmView(hdr), agent);
    return true;
}

bool VmTemplateClose(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    // A missing record is read as kind GM_DLG_TEMPLATES, which is just past the valid kinds, so
    // the test below rejects it without a case of its own.
    const uint32_t kind = p1 ? VmWords(p1)[0] : GM_DLG_TEMPLATES;
    if (kind < GM_DLG_TEMPLATES)
        VmDestroyDialog(VmView(hdr), GmViewTemplateDialog(kind));
    return true;
}

// Writes 1 or 0 into the asker's record. For a kind outside the range the answer stays as the
// asker set it, so it should be initialised before asking.
bool VmTemplateQuery(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    // The query's record: {kind, answer}.
    auto* query = reinterpret_cast<uint32_t*>(p1);
    if (query && query[0] < GM_DLG_TEMPLATES)
        query[1] = DialogGetFrame(VmView(hdr), GmViewTemplateDialog(query[0])) ? 1 : 0;
    return true;
}

// An open template window is not touched, and this message's record does not reach it.
// VmTemplateCode needs the opposite and destroys the window first.
void VmTemplateShow(FrameId view, uint32_t kind, uintptr_t p1) {
    const uint32_t dialog = GmViewTemplateDialog(kind);
    if (!DialogGetFrame(view, dialog))
        VmShow(view, dialog, p1);
}

bool VmTemplateSkills(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    // Skill templates are refused on a game map; the equipment templates of VmTemplateEquip have
    // no such condition. The first word selects the window: 0 gives template dialog 3 and 1 gives
    // 2.
    if (!w || w[0] > 1 || Vh().mapKind() == MISSION_MAP_GAME)
        return true;
    VmTemplateShow(VmView(hdr), w[0] == 0 ? 3 : 2, p1);
    return true;
}

bool VmTemplateManager(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const FrameId view = VmView(hdr);
    const uint32_t dialog = GmViewTemplateDialog(4);
    if (DialogGetFrame(view, dialog)) {
        // Already open: raised rather than built anew.
        VmShow(view, dialog, 0);
        return true;
    }
    VmShow(view, dialog, p1);
    return true;
}

bool VmTemplateEquip(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    if (w && w[0] <= 1)
        VmTemplateShow(VmView(hdr), w[0] == 0 ? 6 : 5, p1);
    return true;
}

bool VmTemplateCode(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    if (!w)
        return true;
    // The second word picks the window: 0 gives template dialog 1, anything else dialog 0. It is
    // built anew each time, so the code just received is the one shown.
    const uint32_t dialog = GmViewTemplateDialog(w[1] == 0 ? 1 : 0);
    VmDestroyDialog(VmView(hdr), dialog);
    VmShow(VmView(hdr), dialog, p1);
    return true;
}

bool VmAutoTournMobile(const FrameMsgHdr* hdr, uintptr_t, uintptr_t) {
    GmViewToggleDialog(VmView(hdr), GM_DLG_AUTO_TOURN, 0);
    return true;
}

bool VmTradeOpened(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    if (!w)
        return true;
    const FrameId view = VmView(hdr);
    if (DialogGetFrame(view, GM_DLG_TRADE)) {
        // The sender's contract is a closed trade window; an ongoing trade
        // is not disturbed by a second request.
        LogMsg(LOG_ERROR, "Warning: trade request from player %u ignored, a trade is open", w[1]);
        return true;
    }
    // Without an agent for the player there is no partner to show, so no window opens and no mark
    // is set.
    if (!Vh().playerAgent(w[1]))
        return true;
    // Category 4 notes the player as traded with. That happens for a mere request too, before it
    // is known whether a trade comes of it.
    GmViewRefreshPlayerLabel(w[1], 4);
    const char16_t* form = u"GmView-Trade-Prompt";
    // A first word of 0 means that the trade itself begins: the inventory opens beside it and the
    // trade button goes. Any other value is a request, which gets the prompt's form and a sound.
    // The form is applied last, when the window it places exists.
    if (w[0] == 0) {
        form = u"GmView-Trade";
        VmShow(view, GM_DLG_INVENTORY, 0);
        VmSetTradeButton(view, false);
    } else {
        Vh().playSound(GM_VIEW_SOUND_TRADE_PROMPT);
    }
    VmShow(view, GM_DLG_TRADE, p1);
    FrameApplyForm(view, form);
    return true;
}

// Trades with the agent that was pointed at. Without a trade window a request goes out; a window
// with the same partner is simply told the player; a window with someone else is closed and its
// trade cancelled before the new request is made, in that order.
bool VmTradeTarget(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t agent = p1 ? VmWords(p1)[0] : 0;
    if (!Vh().agentValid(agent))
        return true;
    const FrameId view = VmView(hdr);
    const FrameId trade = DialogGetFrame(view, GM_DLG_TRADE);
    if (!trade) {
        Vh().tradeRequest(agent);
        return true;
    }
    const uint32_t partner = FrameSendMsg(trade, VM_CTL_PARTNER, 0, 0);
    const uint32_t player = Vh().agentPlayer(agent);
    if (partner && partner == player) {
        FrameSendMsg(trade, VM_CTL_SET, player, 0);
        return true;
    }
    GmViewShowDialog(view, GM_DLG_TRADE, false, 0);
    Vh().tradeCancel();
    Vh().tradeRequest(agent);
    return true;
}

// ---------------------------------------------------------------------------
// Start menu, popups and notices

void VmExamine(uint32_t agent) {
    char narrow[32];
    // The fixed text has 10 characters and the largest 32-bit number 10 digits. With the
    // terminator that makes 21, so neither this buffer nor the wide one below can overflow.
    snprintf(narrow, sizeof(narrow), "/.examine %u", agent);
    char16_t line[32];
    uint32_t i = 0;
    for (; narrow[i]; ++i)
        line[i] = char16_t(narrow[i]);
    line[i] = 0;
    Vh().chatCommand(line);
}

bool VmOverlay(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    // A flash over one still fading is a new frame beside it.
    if (!p1)
        return true;
    if (const FrameId overlay =
            VmMake(VmView(hdr), 0x80, GM_VIEW_CODE_OVERLAY, GmOverlayProc, p1, 1))
        FrameFadeOpacity(overlay, GM_OVERLAY_START_OPACITY, 0.0f, GM_OVERLAY_FADE_SECONDS,
                         FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
    return true;
}

// The central reaction to a new target: it updates the trade button, the cursor, the camera, the
// examine mode and the input hint. Agent 0 means that there is no target now.
bool VmTargetChanged(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    if (!w)
        return true;
    const FrameId view = VmView(hdr);
    const uint32_t agent = w[0];
    // The button shows for another player only, and not during a trade, even if the target changes
    // meanwhile.
    VmSetTradeButton(view, GmViewIsOtherPlayer(agent) && !VmTrading(view));
    if (w[1]) {
        GmViewSetFlags(0, GM_VIEW_FLAG_POINTER_MOVED);
        Vh().avMark(agent);
    }
    if (w[5])
        Vh().camSetLookAtAgent(0);
    // In examine mode each change to a new target sends the examine command by itself. Game master
    // status is asked again at this point and not taken from the flag.
    if ((GmViewGetFlags() & GM_VIEW_FLAG_EXAMINE) && Vh().gameMaster() && agent)
        VmExamine(agent);
    // Called for agent 0 as well, because the function first removes the hint of the former
    // target.
    GmViewShowInputHint(view, agent, VM_CODE_INPUT_HINT_TARGET, GM_KEY_ACT_ON_TARGET);
    return true;
}

bool VmLabel(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    Vh().labelShow(VmView(hdr), p1);
    return true;
}

bool VmPreset(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    if (const auto* preset = VmRec<CharUiValueFraction>(p1))
        GmViewApplyPreset(preset->value, preset->fraction);
    return true;
}

bool VmHeroActivated(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    const auto* hero = VmRec<CharHeroActive>(p1);
    if (hero && hero->hero == 16 && (Vh().missionFlags() & VM_MISSION_FLAG_NO_SPEECH))
        VmChatText(10, VM_TEXT_ATTRIBUTE_NOTICE, {TextNum(TEXT_PARAM_ID1, VM_TEXT_ATTRIBUTE_NAME)});
    return true;
}

bool VmHeroBehaviour(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    const auto* hero = VmRec<CharHeroActive>(p1);
    if (!hero)
        return true;
    // The mode indexes a table of three texts, so anything above 2 has to be turned away before it
    // is used. The log line is written once per run.
    if (hero->aiMode > 2) {
        static bool s_logged = false;
        if (!s_logged)
            LogMsg(LOG_ERROR, "Game view: hero behaviour %u is unknown", hero->aiMode);
        s_logged = true;
        return true;
    }
    const char16_t* name = Vh().agentName(hero->agent);
    // Two texts are nested: the hero's name goes into the sentence for the behaviour, and that
    // encoded sentence becomes the parameter of the chat notice. Its buffer has to live until the
    // notice has been formatted.
    TextBuffer behaviour;
    TextEncodeFormatBuf(
        &behaviour, VM_TEXT_HERO_BEHAVIOUR[hero->aiMode],
        {TextCoded(TEXT_PARAM_CODED1, name ? name : TextEncodeId(VM_TEXT_NO_NAME))});
    VmChatText(11, VM_TEXT_HERO_NOTICE, {TextCoded(TEXT_PARAM_CODED1, behaviour.Ptr())});
    return true;
}

bool VmHelp(const FrameMsgHdr*, uintptr_t, uintptr_t) {
    uint32_t handled = 0;
    // Asks the other frames first whether one of them handles help. The answer is there when the
    // broadcast returns; only if nobody took it does the web page open.
    FrameBroadcastMsg(FRAME_MSG_GAME + VM_HELP_QUERY, reinterpret_cast<uintptr_t>(&handled), 0);
    if (handled)
        FrameBroadcastWords(VM_HELP_OPEN, {1});
    else
        UrlOpen(VM_URL_HELP);
    return true;
}

// Tells the server about the selection, as a player if the agent is one the user may command,
// otherwise as an agent. A player who may not be commanded as such still gets the second test, and
// if both fail nothing is sent.
void VmServerSelect(uint32_t agent, uint32_t player) {
    if (GmViewGetFlags() & GM_VIEW_FLAG_NO_INTERACT)
        return;
    if (player && Vh().canCommandPlayer(player))
        Vh().sendSelectPlayer(player);
    else if (Vh().canCommandAgent(agent))
        Vh().sendSelectAgent(agent);
}

// The first word holds the GM_SELECT_ bits. 2 (a click) is noted by the camera and goes on to the
// selection, 3 (a double click) adds the double-click bit, and 4 (a key) sets the target and
// informs the server without any interaction.
bool VmSelectAgent(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    if (!w || !Vh().agentValid(w[1]))
        return true;
    const uint32_t agent = w[1];
    Vh().setTarget(agent);
    VmServerSelect(agent, Vh().agentPlayer(agent));
    if (w[0] & GM_SELECT_DUE_TO_CLICK)
        Vh().camNoteAgentClick();
    if (!(w[0] & GM_SELECT_NO_INTERACT))
        GmViewSelectAgent(agent, false, w[0]);
    return true;
}

// The same steps as VmSelectAgent, starting from a player id. The agent is looked up first, and
// without a valid one nothing is selected.
bool VmSelectPlayer(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    if (!w)
        return true;
    const uint32_t agent = Vh().playerAgent(w[1]);
    if (!Vh().agentValid(agent))
        return true;
    Vh().setTarget(agent);
    VmServerSelect(agent, w[1]);
    if (w[0] & GM_SELECT_DUE_TO_CLICK)
        Vh().camNoteAgentClick();
    if (!(w[0] & GM_SELECT_NO_INTERACT))
        GmViewSelectAgent(agent, false, w[0]);
    return true;
}

bool VmStopped(const FrameMsgHdr* hdr, uintptr_t, uintptr_t) {
    // Windows of an interaction stay open while its agent is still the target. The walk is
    // cancelled in both cases.
    if (Vh().target() != s_vm.interactionAgent)
        GmViewCloseInteractionDialogs(VmView(hdr));
    Vh().walkCancel();
    return true;
}

bool VmSpeech(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const auto* speech = VmRec<CharUiSpeech>(p1);
    // Only channel 7 appears as an error line over the world. Speech on the other channels is
    // accepted here without effect.
    if (speech && speech->channel == 7)
        GmViewShowErrorLine(VmView(hdr), speech->text);
    return true;
}

bool VmChatChild(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    if (const FrameId chat = FrameGetChildByName(VmView(hdr), u"Chat"))
        FrameSendMsg(chat, UI_FRAME_QUEUE_MSG_ENQUEUE, p1, 0);
    return true;
}

bool VmCreditsRoll(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const FrameId view = VmView(hdr);
    if (FrameGetChild(view, GM_VIEW_CODE_CREDITS) || !p1)
        return true;
    if (const FrameId roll = VmMake(view, 0x80, GM_VIEW_CODE_CREDITS, GmCreditsRollProc, 0, -5))
        FrameSendMsg(roll, GM_CREDITS_MSG_SHOW_CHAPTER, VmWords(p1)[0], 0);
    return true;
}

bool VmCreditsWindow(const FrameMsgHdr* hdr, uintptr_t, uintptr_t) {
    const FrameId view = VmView(hdr);
    if (FrameGetChild(view, GM_VIEW_CODE_CREDITS_2))
        return true;
    const FrameId window = VmMake(view, 0x1020, GM_VIEW_CODE_CREDITS_2, GmCreditsRollProc, 0, 0);
    if (!window)
        return true;
    FramePushClass(window, UiCtlDlgProc, 0x159);
    const float offset[2] = {362.0f, 234.0f}, size[2] = {300.0f, 300.0f};
    FrameSetRect(window, offset, size);
    FrameSendMsg(window, GM_CREDITS_MSG_SHOW_CHAPTER, GM_CREDITS_CHAPTER_LAST, 0);
    return true;
}

// The mission client joins the text from the server's pieces, which may
// all be empty: such a notification makes no item.
bool VmNotify(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const auto* notice = VmRec<MissionUiText>(p1);
    if (!notice || !notice->text || !notice->text[0]) {
        LogMsg(LOG_DEBUG, "Game view: an empty notification text is not shown");
        return true;
    }
    if (const FrameId queue = FrameGetChild(VmView(hdr), GM_VIEW_CODE_NOTIFY_TEXT))
        UiFrameQueueEnqueue(queue, 0, 0, GmNotifyTextProc, p1);
    return true;
}

FrameId VmUnlockBlurb(FrameId view) {
    // The queue for unlock messages is made with the first message and reused afterwards. Its
    // creation record is static, so its address stays good for as long as the queue may want it.
    FrameId blurb = FrameGetChild(view, GM_VIEW_CODE_UNLOCK_BLURB);
    if (!blurb) {
        static constexpr UiFrameQueueCreate s_kind = {1, 0};
        blurb = VmMake(view, 0x1000, GM_VIEW_CODE_UNLOCK_BLURB, UiFrameQueueProc,
                       reinterpret_cast<uintptr_t>(&s_kind), 0, u"UnlockBlurb");
        FrameApplyForm(view, u"GmView-Popup");
    }
    return blurb;
}

// The queues make their items at once: an item copies what it needs of
// the message's record while it is made. A record with server ids outside
// the tables is refused here, before any frame exists.
void VmQueueBlurb(FrameId view, uint32_t kind, uintptr_t p1) {
    const GmUnlockRecord record = {kind, reinterpret_cast<const void*>(p1)};
    if (!GmUnlockBlurbIsValid(record))
        return;
    const FrameId blurb = VmUnlockBlurb(view);
    if (!blurb)
        return;
    UiFrameQueueEnqueue(blurb, 0, 0, GmUnlockBlurbProc, reinterpret_cast<uintptr_t>(&record));
}

bool VmBlurb(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    // One handler for three messages: 0xbe announces a hero, 0xc0 an item, and the remaining one,
    // 0xc3, a skill.
    const uint32_t n = hdr->msgId - FRAME_MSG_GAME;
    VmQueueBlurb(VmView(hdr),
                 n == 0xbe ? GM_UNLOCK_HERO : (n == 0xc0 ? GM_UNLOCK_ITEM : GM_UNLOCK_SKILL), p1);
    return true;
}

bool VmBlurbKind2(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    // A zero second word means that there is nothing to announce.
    if (p1 && VmWords(p1)[1])
        VmQueueBlurb(VmView(hdr), GM_UNLOCK_MISSION, p1);
    return true;
}

bool VmHint(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const auto* hint = VmRec<CharUiHint>(p1);
    const FrameId view = VmView(hdr);
    const FrameId queue = FrameGetChild(view, GM_VIEW_CODE_HINT);
    if (!hint || !queue || GmViewIsCodeHidden(view, GM_VIEW_CODE_HINT))
        return true;
    // The queue's items carry the hint id as child code: a hint it shows
    // already is not queued twice.
    if (!FrameGetChild(queue, hint->hint))
        UiFrameQueueEnqueue(queue, 0, hint->hint, GmHintProc, p1);
    return true;
}

bool VmHintDismiss(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const FrameId view = VmView(hdr);
    const FrameId queue = FrameGetChild(view, GM_VIEW_CODE_HINT);
    if (p1 && queue && !GmViewIsCodeHidden(view, GM_VIEW_CODE_HINT))
        FrameSendMsg(queue, VM_CTL_HINT_DISMISS, VmWords(p1)[0], 0);
    return true;
}

bool VmSalvageValues(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    if (const uint32_t* w = VmWords(p1)) {
        s_vm.salvage[0] = w[0];
        s_vm.salvage[1] = w[1];
    }
    return true;
}

// The stored upgrade {item, upgrade item, value, slot} goes to the item
// client as its upgrade request: the value (a byte on the wire) and the
// upgrade item. An upgrade item the item client does not know, or a value
// that does not fit, is refused (its request would assert on the first).
void VmRequestUpgrade(uint32_t msg) {
    const uint32_t value = s_vm.upgrade[2];
    const uint32_t upgradeItem = s_vm.upgrade[1];
    if (value > VM_UPGRADE_VALUE_MAX || !Vh().itemValid(upgradeItem)) {
        VmRefuseRecord(msg, "an upgrade the item client can send");
        return;
    }
    Vh().itemRequestUpgrade(value, upgradeItem);
}

bool VmUpgradeValue(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    if (!w) {
        VmRefuseRecord(hdr->msgId - FRAME_MSG_GAME, "its value");
        return true;
    }
    // The value is stored before it is checked. If the request is then refused, the dialog's
    // record still holds what was sent.
    s_vm.upgrade[2] = w[0];
    VmRequestUpgrade(hdr->msgId - FRAME_MSG_GAME);
    return true;
}

bool VmUpgradeState(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    if (!w) {
        VmRefuseRecord(hdr->msgId - FRAME_MSG_GAME, "its upgrade record");
        return true;
    }
    for (uint32_t i = 0; i < 4; ++i)
        s_vm.upgrade[i] = w[i];
    VmRequestUpgrade(hdr->msgId - FRAME_MSG_GAME);
    return true;
}

bool VmPartyResult(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    const auto* result = VmRec<PartyUiResult>(p1);
    if (result && result->text)
        Vh().chatLine(7, result->text);
    return true;
}

bool VmRedirect(const FrameMsgHdr* hdr, uintptr_t, uintptr_t) {
    const FrameId view = VmView(hdr);
    // A redirect that is still open is replaced, so no more than one of them exists.
    GmViewDestroyAllChildren(view, GM_VIEW_CODE_REDIRECT);
    if (const FrameId redirect =
            VmMake(view, 0, GM_VIEW_CODE_REDIRECT, PtRedirectProc, 0, 2, u"DlgRedirect")) {
        FramePushClass(redirect, UiCtlTipProc, 0);
        FrameApplyForm(view, u"GmView-Popup");
    }
    return true;
}

bool VmInputHintMsg(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    if (p1)
        GmViewShowInputHint(VmView(hdr), VmWords(p1)[0], VM_CODE_INPUT_HINT_ACTION,
                            VM_KEY_INPUT_HINT_ACTION);
    return true;
}

bool VmProximityHint(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t n = hdr->msgId - FRAME_MSG_GAME;
    // The three messages are consecutive, and their distance from 0x149 is the hint's kind: 0x149
    // gives 0, 0x14a gives 1 and 0x14b gives 2.
    GmViewShowProximityHint(VmView(hdr), n - 0x149, p1);
    return true;
}

bool VmQuestBanner(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const FrameId view = VmView(hdr);
    // The banner registers for the notices itself: only the one that made it
    // is passed on (it missed that broadcast), or it would see later ones twice.
    if (FrameGetChild(view, GM_VIEW_CODE_QUEST_COMPLETE))
        return true;
    if (const FrameId banner =
            VmMake(view, 0x80, GM_VIEW_CODE_QUEST_COMPLETE, GmQuestCompleteProc, 0, 6))
        FrameSendMsg(banner, hdr->msgId, p1, 0);
    return true;
}

bool VmScoreSummary(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const auto* texts = reinterpret_cast<const CharUiTexts192*>(p1);
    if (!texts)
        return true;
    const ScoreSummaryRecord record{texts->a, texts->first, texts->b, texts->second};
    const auto summary = reinterpret_cast<uintptr_t>(&record);
    const FrameId view = VmView(hdr);
    // An open summary is updated with a message; a new one receives the same record when it is
    // created, so both ways lead to the same contents.
    if (const FrameId score = FrameGetChild(view, GM_VIEW_CODE_SCORE_SUMMARY))
        FrameSendMsg(score, SCORE_SUMMARY_MSG_SET, summary, 0);
    else
        VmMake(view, 0x100, GM_VIEW_CODE_SCORE_SUMMARY, ScoreSummaryProc, summary, 3);
    return true;
}

bool VmExamineSelected(const FrameMsgHdr*, uintptr_t, uintptr_t) {
    if (Vh().gameMaster() && Vh().target())
        VmExamine(Vh().target());
    return true;
}

bool VmExamineToggle(const FrameMsgHdr*, uintptr_t, uintptr_t) {
    if (!Vh().gameMaster())
        return true;
    const bool on = !(GmViewGetFlags() & GM_VIEW_FLAG_EXAMINE);
    GmViewSetFlags(on ? GM_VIEW_FLAG_EXAMINE : 0, on ? 0 : GM_VIEW_FLAG_EXAMINE);
    const char16_t* literal = on ? u"Examine mode enabled." : u"Examine mode disabled.";
    Vh().chatLine(10, TextEncodeFormat(VM_TEXT_EXAMINE_ON, {TextStr(TEXT_PARAM_STR1, literal)}));
    return true;
}

bool VmDiscardMobile(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t item = p1 ? VmWords(p1)[0] : 0;
    // Both 0 and 0xffffffff stand for no item. Outside the mobile layout the message has no
    // effect.
    if (item && item != 0xffffffffu && GmViewIsMobileLayout())
        GmViewOfferItemDiscard(VmView(hdr), item);
    return true;
}

bool VmItemOnAgent(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    if (w && w[0] && w[1])
        Vh().itemUseOnAgent(w[0], w[1]);
    return true;
}

bool VmItemToBag(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    if (!w)
        return true;
    // The record is {item, bag, slot, ask}. A non-zero last word opens the amount window,
    // otherwise the whole quantity moves at once.
    if (w[3])
        GmViewAskAmount(VmView(hdr), w[0], w[1], w[2]);
    else
        Vh().itemMoveToBag(w[0], Vh().itemQuantity(w[0]), w[1], w[2]);
    return true;
}

// A hero left the local player's party ({party, agent, owner, hero id}):
// its commander window closes and its slot goes. The window is found by the
// hero's slot, since the hero's agent may already be gone from the
// character client; the notice 0x100001a1 names the hero's agent, as the
// commander messages do.
bool VmHeroLeft(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    // Heroes of other players and records without a hero id are ignored, since only the local
    // player's heroes have commander slots.
    if (!w || !w[3] || w[2] != Vh().localPlayer())
        return true;
    // The slot is looked up and the window closed while the commander still exists. After
    // heroCommanderRemove the hero no longer leads to a slot and the window could not be found.
    const uint32_t slot = Vh().heroCommanderSlot(w[3]);
    if (slot < GM_HERO_COMMANDER_SLOTS)
        VmDestroyDialog(VmView(hdr), GM_DLG_AGENT_COMMANDER_0 + slot);
    if (w[1])
        FrameBroadcastWords(VM_HERO_REMOVED, {w[1]});
    Vh().heroCommanderRemove(w[3]);
    return true;
}

bool VmSkillLog(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    GmViewSkillEventLog(hdr->msgId - FRAME_MSG_GAME, p1);
    return true;
}

// The skill lists' memory of open attribute groups follows the attributes.
bool VmAttribUnlisted(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    if (const auto* unlisted = VmRec<CharUiAgentValue>(p1))
        Vh().skillAttribChanged(unlisted->agent, unlisted->value);
    return true;
}

bool VmAttribChanged(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    const auto* changed = VmRec<CharUiAttrib>(p1);
    if (changed && changed->attrib)
        Vh().skillAttribChanged(changed->agent, changed->attrib->id);
    return true;
}

bool VmHeroAdded(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    const auto* added = VmRec<PartyUiHero>(p1);
    if (!added || !added->hero)
        return true;
    // The skill lists hear of each hero in the party, but a commander slot is made only for the
    // local player's own. Owner 0 is excluded, or it would match a local player id that is still
    // 0.
    Vh().skillHeroAdded(added->hero->agentId, added->hero->ownerPlayerId);
    if (added->hero->ownerPlayerId && added->hero->ownerPlayerId == Vh().localPlayer())
        Vh().heroCommanderAdd(added->hero->heroId);
    return true;
}

// The item messages whose item's picture the icon lists drop: the item is
// the second word of 0x100000f1's record, the first of the others'.
bool VmIconRelease(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    if (!w)
        return true;
    const uint32_t item = hdr->msgId == FRAME_MSG_GAME + VM_ITEM_LEFT_BAG ? w[1] : w[0];
    if (item)
        Vh().iconRelease(item);
    return true;
}

// A party travel result of the party's own kind shows in an error box.
bool VmTravelResult(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const auto* result = VmRec<PartyUiIndexResult>(p1);
    if (!result || !Vh().partyFlag7() || result->index != VM_TRAVEL_RESULT_BOXED || !result->text)
        return true;
    Vh().errorBox(VmView(hdr), VM_CODE_PARTY_ERROR, result->text,
                  result->code == VM_TRAVEL_CODE_LINKED);
    return true;
}

// A new quest with a name is announced in the notice queue.
bool VmQuestAdded(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    const char16_t* name = w ? Vh().questName(w[0]) : nullptr;
    if (!name)
        return true;
    TextBuffer notice;
    // The record below points into this buffer, and the broadcast reaches VmNotify of this same
    // view. The buffer outlives the call, and the queue's item copies the text while it is made.
    TextEncodeFormatBuf(&notice, VM_TEXT_QUEST_ADDED, {TextCoded(TEXT_PARAM_CODED1, name)});
    // The notification's record, as the mission client sends it.
    const MissionUiText record{notice.Ptr()};
    FrameBroadcastMsg(FRAME_MSG_GAME + VM_NOTIFY_TEXT, reinterpret_cast<uintptr_t>(&record), 0);
    return true;
}

// Another party asked to join the own advertised one: its name in chat. The
// server may name a party the list has already dropped; that shows nothing.
bool VmSearchAsked(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    if (!w)
        return true;
    const char16_t* name = Vh().partySearchName(w[0]);
    if (!name) {
        static bool s_logged = false;
        if (!s_logged)
            LogMsg(LOG_ERROR, "Game view: party search %u is not listed", w[0]);
        s_logged = true;
        return true;
    }
    VmChatText(10, VM_TEXT_SEARCH_ASKED, {TextStr(TEXT_PARAM_STR1, name)});
    return true;
}

// The district's instance changed: the chooser shows the new district.
bool VmDistrictInstance(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const FrameId chooser = FrameGetChild(VmView(hdr), GM_VIEW_CODE_DISTRICT);
    uint32_t words[4];
    if (!chooser || !Vh().district(words))
        return true;
    // Three of the words come from the mission client, but the instance is taken from p1: that is
    // the value this message announces.
    const UiCtlDistrict current = {words[0], int32_t(words[1]), words[2], uint32_t(p1)};
    FrameSendMsg(chooser, UI_CTL_DISTRICT_MSG_SET_CURRENT, reinterpret_cast<uintptr_t>(&current),
                 0);
    return true;
}

bool VmSalvageClosed(const FrameMsgHdr*, uintptr_t, uintptr_t) {
    Vh().itemSend121();
    return true;
}

// A friend of the friend list's first category came online or went offline:
// the online notice queue records it.
bool VmFriendChanged(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const auto* change = VmRec<FriendUiChange>(p1);
    if (!change || !change->record) {
        VmRefuseRecord(hdr->msgId - FRAME_MSG_GAME, "its friend record");
        return true;
    }
    const FriendRecord& record = *change->record;
    if (record.category != FRIEND_CATEGORY_FRIEND)
        return true;
    // change->status is the status before and record.status the one after. From 0 to 1 the friend
    // came online, from 1 to 0 went offline, and a change from 1 to 2 makes no notice because the
    // friend was online all along.
    if (change->status == 0 && record.status != 0)
        Vh().personNotice(PERSON_CAME_ONLINE, record.characterName, record.friendName, nullptr);
    else if (change->status >= 1 && change->status < FRIEND_STATUSES && record.status == 0)
        Vh().personNotice(PERSON_WENT_OFFLINE, record.characterName, record.friendName, nullptr);
    return true;
}

// A member of the player's guild other than the player came online or went
// offline ({name, changed time and status before the update}).
bool VmGuildMemberUpdated(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const auto* update = VmRec<GuildUiMemberUpdate>(p1);
    if (!update || !update->name) {
        VmRefuseRecord(hdr->msgId - FRAME_MSG_GAME, "its member record");
        return true;
    }
    const char16_t* own = Vh().guildPlayerName();
    uint32_t status = 0;
    const char16_t* characterName = nullptr;
    // The comparison ignores case and keeps the player's own coming and going out of the notices.
    // Without an own name, nobody is left out.
    if ((own && !StrCmpI(own, update->name, GUILD_PLAYER_NAME_CHARS)) ||
        !Vh().guildMember(update->name, &status, &characterName))
        return true;
    // valueB is the status before the update, while status was just read from the guild client and
    // is the one after. Only a change between zero and non-zero is announced.
    if (update->valueB == 0 && status != 0)
        Vh().personNotice(PERSON_CAME_ONLINE, characterName, nullptr, update->name);
    else if (update->valueB != 0 && status == 0)
        Vh().personNotice(PERSON_WENT_OFFLINE, characterName, nullptr, update->name);
    return true;
}

// A guild invitation arrived: by its kind, a chat notice naming the player
// who sent it.
bool VmGuildInvite(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const auto* invite = VmRec<GuildInvite>(p1);
    if (!invite) {
        VmRefuseRecord(hdr->msgId - FRAME_MSG_GAME, "its invitation");
        return true;
    }
    if (invite->kind >= GUILD_INVITE_KINDS) {
        VmRefuseRecord(hdr->msgId - FRAME_MSG_GAME, "an invitation kind it knows");
        return true;
    }
    // The record's name field need not end within its size.
    char16_t name[GUILD_INVITE_PLAYER_CHARS + 1];
    StrCopy(name, invite->playerName, GUILD_INVITE_PLAYER_CHARS + 1);
    VmChatText(10, VM_TEXT_GUILD_INVITE[invite->kind], {TextStr(TEXT_PARAM_STR1, name)});
    return true;
}

// A basic bag was attached ({inventory, bag slot, bag item}): the vendor's
// inventory list shows it from now on.
bool VmBagAttached(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    if (!w) {
        VmRefuseRecord(hdr->msgId - FRAME_MSG_GAME, "its bag record");
        return true;
    }
    // PREF_FLAGS is the answer for a bag slot that has no preference of its own, so it must not be
    // used as a flag.
    if (const uint32_t flag = VnBagShowPrefFlag(w[1]); flag != PREF_FLAGS)
        Vh().prefSetFlag(flag, 1);
    return true;
}

// An account feature's count changed. No feature category is known to the
// constant tables, so every feature gets its chat line; a feature beyond the
// table is refused.
bool VmAccountFeature(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    if (!w || w[0] >= ACCOUNT_FEATURES) {
        VmRefuseRecord(hdr->msgId - FRAME_MSG_GAME, "a known account feature");
        return true;
    }
    VmChatText(10, VM_TEXT_ACCOUNT_FEATURE,
               {TextNum(TEXT_PARAM_ID1, ConstAccountGetFeatureTextId(w[0]))});
    return true;
}

// The crafting or salvage notice {item, tool, ...}: an item the item client
// does not know is refused in chat; an item with a crafting formula whose
// notice names the stored salvage tool asks first (the question's answers
// are game messages 122 and 120); anything else opens the salvage dialog.
bool VmSalvageNotice(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    const uint32_t* w = VmWords(p1);
    if (!w) {
        VmRefuseRecord(hdr->msgId - FRAME_MSG_GAME, "its item record");
        return true;
    }
    const uint32_t item = w[0];
    if (!Vh().itemValid(item)) {
        VmChatText(7, VM_TEXT_SALVAGE_REFUSED, {});
        return true;
    }
    const FrameId view = VmView(hdr);
    const char16_t* name = Vh().itemName(item);
    // The item slot stores {item, kit} when it starts a salvage.
    const uint32_t tool = s_vm.salvage[1];
    // A stored tool of 0 means that no salvage was started. Without the first test a notice with a
    // zero second word would match it and bring up the question.
    if (tool && w[1] == tool && Vh().itemFormula(item) < ITEM_FORMULAS) {
        GmViewDestroyAllChildren(view, VM_CODE_SALVAGE_CONFIRM);
        const char16_t* text =
            TextEncodeFormat(VM_TEXT_SALVAGE_CONFIRM, {TextCoded(TEXT_PARAM_CODED1, name)});
        const FrameId box = FrameCreate(view, VM_SALVAGE_CONFIRM_STYLES, VM_CODE_SALVAGE_CONFIRM,
                                        UiDlgMsgProc, reinterpret_cast<uintptr_t>(text), nullptr);
        if (!box)
            return true;
        FramePushClass(box, UiCtlDlgProc, 0);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_6_TEXT,
                     reinterpret_cast<uintptr_t>(TextEncodeId(VM_TEXT_BUTTON_YES)), 0);
        FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_4_TEXT,
                     reinterpret_cast<uintptr_t>(TextEncodeId(VM_TEXT_BUTTON_NO)), 0);
        // The item travels with the box as its user data, since the box itself was created with
        // nothing but a text.
        FrameSetUserData(box, item);
        return true;
    }
    // The salvage window's record: the notice's item is the one salvaged,
    // its second word the kit and its array the components.
    const InvSalvageCreate record = {item, {w[2], w[3], w[4]}, item, w[1]};
    VmShow(view, GM_DLG_SALVAGE, reinterpret_cast<uintptr_t>(&record));
    return true;
}

bool VmPassOn(const FrameMsgHdr*, uintptr_t, uintptr_t) {
    // Rows with this handler exist for the registration: the message reaches the game view, and
    // false then leaves it to the caller of GmViewMsgProc.
    return false;
}

bool VmStatDialog(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t) {
    if (Vh().missionFlags() & VM_MISSION_FLAG_NO_SPEECH)
        return true;
    if (Vh().missionId() != VM_MISSION_NO_DECK_HINT && p1 == 9 && Vh().charStat(9) == 2)
        VmShow(VmView(hdr), GM_DLG_DECK_BUILDER, 0);
    return true;
}

// ---------------------------------------------------------------------------
// The table

#define VM_ROW(n, fn) \
    { FRAME_MSG_GAME + (n), fn, GM_VIEW_MSG_ALWAYS }
#define VM_ROW_WHEN(n, fn, when) \
    { FRAME_MSG_GAME + (n), fn, when }

// Drives both the registration and the dispatch, so a new message needs just a row here. Each
// message number may appear once: VmFind stops at the first match and a second row would not be
// reached.
constexpr GmViewMsgRow VM_TABLE[] = {
    // Agents, texts over agents and monologues.
    VM_ROW(0x07, VmControlledAgent),
    VM_ROW(0x08, VmAgentRemoved),
    VM_ROW(0x09, VmAgentTextForward),
    VM_ROW(0x0c, VmDialogueLine),
    VM_ROW(0x0d, VmFloatText),
    VM_ROW(0x0e, VmFloatTextGone),
    VM_ROW(0x0f, VmFloatText),
    VM_ROW(0x10, VmFloatTextGone),
    VM_ROW(0x11, VmFloatText),
    VM_ROW(0x12, VmFloatTextGone),
    VM_ROW(0x15, VmAnimMonitor),
    VM_ROW(0x17, VmMonologueMsg),
    VM_ROW(0x18, VmMonologueGone),
    VM_ROW(0x19, VmNameText),
    VM_ROW(0x1a, VmNameTextGone),
    VM_ROW(0x1b, VmNameTextChanged),
    VM_ROW(0x48, VmPlayerLinked),
    VM_ROW(0x67, VmPlayerFlags),
    VM_ROW(0x80, VmSpeechAgent),
    VM_ROW(0x82, VmSpeechPlayer),
    VM_ROW_WHEN(0x114, VmPartyChanged, GM_VIEW_MSG_PLAYING),
    VM_ROW(0x123, VmPartyPlayerAdded),
    // Camera.
    VM_ROW(0x21, VmPlayerControlled),
    VM_ROW(0x22, VmFollowAgent),
    VM_ROW(0x6f, VmCameraView),
    VM_ROW(0x70, VmFollowMarker),
    VM_ROW(0x71, VmShake),
    VM_ROW(0x72, VmShakeSmooth),
    VM_ROW(0x73, VmShakeAtAgent),
    VM_ROW(0x74, VmShakeAtPoint),
    VM_ROW(0x55, VmTrackedAdded),
    VM_ROW(0x57, VmTrackedRemoved),
    VM_ROW(0x8d, VmOrbitOn),
    VM_ROW(0x8e, VmOrbitOff),
    // Cinematics, HUD state, layout.
    VM_ROW(0x76, VmCinematicStart),
    VM_ROW(0x7a, VmCinematicEnd),
    VM_ROW(VM_REBUILD, VmRebuild),
    VM_ROW(0x8c, VmKeysChanged),
    VM_ROW(0xcb, VmLabelAgain),
    VM_ROW(0xcc, VmLabelAgain),
    VM_ROW(0x141, VmPrefFlag),
    VM_ROW(0x143, VmWindowPref),
    VM_ROW(0x16e, VmCustomizeInfo),
    VM_ROW(0x1a5, VmInteractionsBlocked),
    VM_ROW(VM_DLG_PLACED, VmDialogPlaced),
    VM_ROW(0x18f, VmHighlight),
    // Dialogs and windows.
    VM_ROW(0x28, (VmShowRow<GM_DLG_ANNOUNCEMENT, true>)),
    VM_ROW(0x40, (VmShowRow<GM_DLG_INV_ACCOUNT, true>)),
    VM_ROW(0x41, (VmShowRow<GM_DLG_AUTO_TOURN, false>)),
    VM_ROW(0x42, VmFeatBoard),
    VM_ROW(0x43, VmShowPlain<GM_DLG_HAIR_STYLE>),
    VM_ROW(0x19d, VmShowPlain<GM_DLG_HAIR_STYLE>),
    VM_ROW(0x44, VmShowPlain<GM_DLG_MERCENARY_ROSTER>),
    VM_ROW(0x52, (VmShowRow<GM_DLG_SKILL_CAPTURE, true>)),
    VM_ROW(0x66, VmStatDialog),
    VM_ROW(0x6e, VmVote),
    VM_ROW(0xa5, VmSkillShown),
    VM_ROW(0xa6, VmDialogText),
    VM_ROW(0xb5, VmVendorMsg),
    VM_ROW(0xf4, VmBook),
    VM_ROW(0xf6, VmItemOffered),
    VM_ROW(0xfe, VmSalvageGone),
    VM_ROW(0x103, VmSkillTome),
    VM_ROW(0x109, VmUpgradeShow),
    VM_ROW(0x10a, VmUpgradeGone),
    VM_ROW(0x118, VmPartyBattleGone),
    VM_ROW(0x12a, VmPartySearchGone),
    VM_ROW_WHEN(0x12b, VmObservedParty, GM_VIEW_MSG_OBSERVING),
    VM_ROW(0x130, VmOutpostParty),
    VM_ROW(0x17b, VmMissionOffer),
    VM_ROW(0x191, VmAutoTournSend),
    VM_ROW(0x197, VmDeckBuilder),
    VM_ROW(0x19a, (VmShowRow<GM_DLG_DYE, false>)),
    VM_ROW(0x1a0, VmShowPlain<GM_DLG_HELP_GUIDE>),
    VM_ROW(0x1a1, VmHeroCommander),
    VM_ROW(0x1a2, VmHeroCommander),
    VM_ROW(0x1a3, VmHeroCommander),
    VM_ROW(0x1b3, VmPartyBattleShow),
    VM_ROW(0x1b8, VmPartySearchToggle),
    VM_ROW(0x1ba, VmPetClose),
    VM_ROW(0x1bd, VmPetOpen),
    VM_ROW(0x1bf, VmPetToggle),
    VM_ROW(0x1c4, VmTemplateClose),
    VM_ROW(0x1c5, VmTemplateQuery),
    VM_ROW(0x1c6, VmTemplateSkills),
    VM_ROW(0x1c7, VmTemplateManager),
    VM_ROW(0x1c8, VmTemplateEquip),
    VM_ROW(0x1c9, VmTemplateCode),
    VM_ROW(0x16f, VmAutoTournMobile),
    VM_ROW(0x165, VmTradeOpened),
    VM_ROW(0x1b0, VmTradeTarget),
    // Start menu, popups and notices.
    VM_ROW(0x1f, VmOverlay),
    VM_ROW(0x20, VmTargetChanged),
    VM_ROW(0x29, VmLabel),
    VM_ROW(0x2d, VmAttribUnlisted),
    VM_ROW(0x30, VmAttribChanged),
    VM_ROW(0x34, VmPreset),
    VM_ROW(0x38, VmHeroActivated),
    VM_ROW(0x3a, VmHeroBehaviour),
    VM_ROW(0x45, VmHelp),
    VM_ROW(0xb3, VmSelectAgent),
    VM_ROW(0xb4, VmSelectPlayer),
    VM_ROW(0x4f, VmStopped),
    VM_ROW(0x7f, VmSpeech),
    VM_ROW(0x92, VmChatChild),
    VM_ROW(0x99, VmCreditsRoll),
    VM_ROW(0x170, VmCreditsWindow),
    VM_ROW(VM_NOTIFY_TEXT, VmNotify),
    VM_ROW(0xbe, VmBlurb),
    VM_ROW(0xc0, VmBlurb),
    VM_ROW(0xc3, VmBlurb),
    VM_ROW(0xc2, VmBlurbKind2),
    VM_ROW(0xc5, VmDistrictInstance),
    VM_ROW(0xd5, VmGuildInvite),
    VM_ROW(0xda, VmGuildMemberUpdated),
    VM_ROW(0xe1, VmHint),
    VM_ROW(0xe2, VmHintDismiss),
    VM_ROW(0xe3, VmBagAttached),
    VM_ROW(0xf1, VmIconRelease),
    VM_ROW(0xf9, VmIconRelease),
    VM_ROW(0x106, VmIconRelease),
    VM_ROW(0x107, VmIconRelease),
    VM_ROW(0xfd, VmSalvageNotice),
    VM_ROW(0x100, VmSalvageClosed),
    VM_ROW(0x101, VmSalvageClosed),
    VM_ROW(0x102, VmSalvageValues),
    VM_ROW(0x108, VmUpgradeValue),
    VM_ROW(0x1b1, VmUpgradeState),
    VM_ROW(0x119, VmPartyResult),
    VM_ROW(0x11e, VmHeroAdded),
    VM_ROW(0x11f, VmHeroLeft),
    VM_ROW(0x12f, VmRedirect),
    VM_ROW(0x137, VmSearchAsked),
    VM_ROW(0x13a, VmTravelResult),
    VM_ROW(0x146, VmInputHintMsg),
    VM_ROW(0x149, VmProximityHint),
    VM_ROW(0x14a, VmProximityHint),
    VM_ROW(0x14b, VmProximityHint),
    VM_ROW(0x14e, VmQuestAdded),
    VM_ROW(0x155, VmQuestBanner),
    VM_ROW(0x156, VmQuestBanner),
    VM_ROW(0x157, VmQuestBanner),
    VM_ROW(0x158, VmQuestBanner),
    VM_ROW(0x159, VmQuestBanner),
    VM_ROW(0x15d, VmScoreSummary),
    VM_ROW(0x19b, VmExamineSelected),
    VM_ROW(0x19c, VmExamineToggle),
    VM_ROW(0x1a8, VmDiscardMobile),
    VM_ROW(0x1aa, VmItemOnAgent),
    VM_ROW(0x1ab, VmItemToBag),
    VM_ROW(0x01, VmAccountFeature),
    VM_ROW(0x8b, VmFriendChanged),
    VM_ROW_WHEN(0x23, VmSkillLog, GM_VIEW_MSG_SKILL_LOG),
    VM_ROW_WHEN(0x24, VmSkillLog, GM_VIEW_MSG_SKILL_LOG),
    VM_ROW_WHEN(0x25, VmSkillLog, GM_VIEW_MSG_SKILL_LOG),
    VM_ROW_WHEN(0x26, VmSkillLog, GM_VIEW_MSG_SKILL_LOG),
    VM_ROW_WHEN(0x27, VmSkillLog, GM_VIEW_MSG_SKILL_LOG),
    VM_ROW(0x93, VmPassOn),
    VM_ROW(0x94, VmPassOn),
    VM_ROW(0xff, VmPassOn),
    VM_ROW(0x10c, VmPassOn),
    VM_ROW(0x12d, VmPassOn),
    VM_ROW(0x1af, VmPassOn),
    // The gadget client's message: registered, nothing defined for it.
    VM_ROW(0xa4, VmPassOn),
};
constexpr uint32_t VM_TABLE_COUNT = sizeof(VM_TABLE) / sizeof(VM_TABLE[0]);

#undef VM_ROW
#undef VM_ROW_WHEN

// Searches by message number alone. The row's condition is not looked at again, as a message that
// was not registered does not normally arrive.
const GmViewMsgRow* VmFind(uint32_t msgId) {
    for (const GmViewMsgRow& row : VM_TABLE)
        if (row.msg == msgId)
            return &row;
    return nullptr;
}

// The preset table; colours as red, green, blue in the comments, stored
// blue, green, red.
constexpr GmViewPreset VM_PRESETS[GM_VIEW_PRESETS] = {
    {0.6f, 1.01f, 0.015f, 3.4f, 2.0f, 0.75f, {0, 92, 255}},       // 255, 92, 0
    {0.8f, 1.02f, 0.04f, 0.75757f, 1.0f, 0.0f, {255, 255, 255}},  // 255, 255, 255
    {0.6f, 1.01f, 0.01f, 2.5757f, 0.5f, 1.0f, {67, 149, 0}},      // 0, 149, 67
    {0.6f, 1.01f, 0.01f, 1.7575f, 0.5f, 1.0f, {120, 120, 252}},   // 252, 120, 120
    {0.8f, 1.02f, 0.04f, 1.2f, 2.0f, 1.0f, {28, 240, 248}},       // 248, 240, 28
    {0.9f, 1.04f, 0.04f, 0.75757f, 1.0f, 0.0f, {255, 255, 255}},  // 255, 255, 255
    {0.7f, 1.04f, 0.02f, 1.6f, 1.0f, 0.75f, {18, 95, 237}},       // 237, 95, 18
    {0.6f, 1.01f, 0.01f, 0.75757f, 0.5f, 1.0f, {67, 149, 0}},     // 0, 149, 67
    {0.6f, 1.01f, 0.01f, 0.75757f, 0.5f, 1.0f, {120, 120, 252}},  // 252, 120, 120
};

}  // namespace

// ---------------------------------------------------------------------------
// Public

const GmViewMsgRow* GmViewGetMsgTable(uint32_t* count) {
    *count = VM_TABLE_COUNT;
    return VM_TABLE;
}

// The conditions are read once, when this runs. If observing or the skill log flag changes later,
// the registrations stay as they are until someone changes them.
void GmViewRegisterMessages(FrameId view) {
    const bool observing = Vh().observing();
    const bool skillLog = (GmViewGetFlags() & GM_VIEW_FLAG_SKILL_LOG) != 0;
    for (const GmViewMsgRow& row : VM_TABLE) {
        bool registered = true;
        switch (row.when) {
            case GM_VIEW_MSG_PLAYING:
                registered = !observing;
                break;
            case GM_VIEW_MSG_OBSERVING:
                registered = observing;
                break;
            case GM_VIEW_MSG_SKILL_LOG:
                registered = skillLog;
                break;
            default:
                break;
        }
        if (registered)
            FrameRegisterMsg(view, row.msg);
    }
    // These have to be registered too for the view to receive them, but GmViewMsgProc does not
    // handle them: they lie below FRAME_MSG_GAME.
    for (const uint32_t msg : VM_FRAME_BROADCASTS)
        FrameRegisterMsg(view, msg);
}

bool GmViewMsgProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
    if (hdr->msgId < FRAME_MSG_GAME)
        return false;
    const GmViewMsgRow* row = VmFind(hdr->msgId);
    // A handler that returns false counts the same as no row at all. The result is written only
    // when the message was handled, so the caller's value survives otherwise.
    if (!row || !row->handler(hdr, p1, p2))
        return false;
    *result = 0;
    return true;
}

// Clears what belongs to one game view, so that an old interaction, upgrade, salvage or trade
// cannot influence the next one. Must run before the new view receives messages.
void GmViewMsgReset() {
    s_vm.interactionAgent = 0;
    for (uint32_t& word : s_vm.upgrade)
        word = 0;
    s_vm.salvage[0] = s_vm.salvage[1] = 0;
    s_vm.tradeChangeMs = 0;
    s_vm.tradeChanged = false;
    s_vm.refusedLogged.clear();
}

const GmViewPreset& GmViewGetPreset(uint32_t preset) {
    // An index outside the table is the caller's mistake here and asserts. GmViewApplyPreset gets
    // its number from a message and therefore logs and returns instead.
    ASSERT_TEXT(preset < GM_VIEW_PRESETS, "preset < GM_VIEW_PRESETS");
    return VM_PRESETS[preset];
}

// Scales a preset by its strength and hands it to the post-processing. Strength 0 switches back to
// the normal level instead of applying a preset of zeros.
void GmViewApplyPreset(uint32_t preset, float strength) {
    if (!Vh().postAvailable())
        return;
    if (preset >= GM_VIEW_PRESETS) {
        LogMsg(LOG_ERROR, "Game view: post-processing preset %u is unknown", preset);
        return;
    }
    if (strength == 0.0f) {
        Vh().postSetLevel(1.0f);
        return;
    }
    const GmViewPreset& row = VM_PRESETS[preset];
    // Preset 0 follows the strength directly, the others its square, so they set in more softly:
    // strength 0.5 gives 0.5 for preset 0 and 0.25 for preset 1.
    const float s = preset == 0 ? strength : strength * strength;
    // The second value is a factor around 1, so only its distance from 1 is scaled. With 1.02 and
    // s = 0.25 it becomes 1.005; scaling the factor itself would give 0.255.
    Vh().postSetParamsA(row.a * s, 1.0f + (row.b - 1.0f) * s);
    Vh().postSetTint(row.f * s, row.colour, 1.0f);
    Vh().postSetParamsB(row.c * s, row.d, row.e);
    Vh().postFadeLevel(1.0f);
}

bool GmViewAgentCode(uint32_t rangeBegin, uint32_t agent, uint32_t* code) {
    // Each range holds GM_VIEW_RANGE_SIZE codes. A larger id would run into the next range and
    // address another kind of child. On false the code is not written.
    if (agent >= GM_VIEW_RANGE_SIZE) {
        LogMsg(LOG_ERROR, "Warning: agent id %u does not fit a child code, nothing shown", agent);
        return false;
    }
    *code = rangeBegin + agent;
    return true;
}

void GmViewShowMonologue(FrameId view, const GmViewMonologue& record) {
    uint32_t code = 0;
    if (!GmViewAgentCode(GM_VIEW_RANGE_AGENT_MONOLOGUE, record.agent, &code))
        return;
    // An agent has one bubble at a time: a new text replaces the old one at once, unlike the
    // floating numbers, which may overlap.
    GmViewDestroyAllChildren(view, code);
    VmMake(view, 0, code, AtMonologProc, reinterpret_cast<uintptr_t>(&record), VM_LAYER_AGENT_TEXT);
}

// Makes, renews or removes the label over another player. Maps and missions without such labels
// return before anything is touched.
void GmViewShowPartyLabel(FrameId view, uint32_t agent) {
    const uint32_t mapKind = Vh().mapKind();
    const uint32_t type = Vh().missionType();
    if (Vh().world() == 1 || mapKind == MISSION_MAP_GAME || type == 13 || type == 19 ||
        (Vh().missionFlags() & VM_MISSION_FLAG_NO_LABELS))
        return;
    const uint32_t player = Vh().agentPlayer(agent);
    uint32_t code = 0;
    // The child code is formed from the player id and not from the agent id, so the label is found
    // again if the player gets a new agent.
    if (!player || !GmViewAgentCode(GM_VIEW_RANGE_PARTY_LABEL, player, &code))
        return;
    // The old label goes before it is decided whether there is a new one. That way an agent no
    // longer displayed, or now controlled by the user, loses its label.
    GmViewDestroyAllChildren(view, code);
    if (!Vh().agentShown(agent) || agent == Vh().controlledAgent())
        return;
    const uint32_t team = Vh().playerTeam(player);
    const uint32_t record[3] = {player, team, team != 1 ? 0xff00ffffu : 0xffffffffu};
    VmMake(view, 0x100, code, AtPartyProc, reinterpret_cast<uintptr_t>(record),
           VM_LAYER_AGENT_TEXT);
}

void GmViewRefreshPlayerLabel(uint32_t player, uint32_t mark) {
    const char16_t* name = Vh().playerName(player);
    if (!name)
        return;
    // The name is copied before it is passed on, so the friend list does not work on a buffer that
    // belongs to the character client.
    const std::u16string copy(name);
    Vh().friendMark(copy.c_str(), mark);
}

// Opens a vendor window or adds a service to an open one. The record's open mark starts a new
// interaction and clears the old windows away; records that follow without it join the same window
// as further tabs.
void GmViewShowVendor(FrameId view, const CharUiDialogElement& record) {
    const uint32_t dialog = record.kind == 6 ? GM_DLG_NPC_INTERACT_VENDOR : GM_DLG_VENDOR;
    const uintptr_t param = reinterpret_cast<uintptr_t>(&record);
    if (record.open) {
        s_vm.interactionAgent = record.agent;
        GmViewCloseInteractionDialogs(view);
        VmDestroyDialog(view, dialog);
    }
    // Each further service of an interaction adds its tab to the open frame.
    FrameId vendor = DialogGetFrame(view, dialog);
    // Decides what happens once per window: the title, the first form and the stored placement. A
    // later service must not repeat them, or it would move a window the player is using.
    const bool fresh = !vendor;
    if (fresh) {
        vendor = VmShow(view, dialog, 0);
        if (!vendor)
            return;
        const char16_t* name = Vh().agentName(record.agent);
        FrameSetTitle(vendor, name ? name : TextEncodeId(VM_TEXT_NO_NAME));
    }
    if (dialog == GM_DLG_VENDOR) {
        // The guild register and tabard pages need the big layout; an open
        // small frame switches to it and keeps its tabs.
        const uintptr_t big = (record.kind == 8 || record.kind == 9) ? 1 : 0;
        // The user data remembers the big layout: 1 for big, 0 for small. A small window grows
        // when kind 8 or 9 arrives, but a big one does not shrink again, since the other branch
        // applies to new windows only.
        if (big && (fresh || !FrameGetUserData(vendor))) {
            FrameSetUserData(vendor, 1);
            FrameApplyForm(view, u"GmView-Vendor-Big");
            FrameSetClassFlags(vendor, UiCtlDlgProc, 4, 0);
        } else if (fresh) {
            FrameSetUserData(vendor, 0);
            FrameApplyForm(view, u"GmView-Vendor");
            if (!GmViewIsMobileLayout())
                GmViewDialogPlace(vendor, true, true, GM_VIEW_PREF_WINDOW_VENDOR);
        }
    }
    // Sent last, when the window has its title and size, and for each service, whether the window
    // is new or not.
    FrameSendMsg(vendor, VM_CTL_SET, param, 0);
}

void GmViewShowProximityHint(FrameId view, uint32_t kind, uintptr_t record) {
    // Remembers whether a hint was up. If so, the new one appears in its place at once; only a
    // hint that follows none fades in over half a second.
    const bool existed = GmViewDestroyChild(view, GM_VIEW_CODE_HINT_BOX);
    const uintptr_t hintRecord[2] = {kind, record};
    const FrameId hint =
        FrameCreate(view, kind == 0 ? 0x320 : 0x330, GM_VIEW_CODE_HINT_BOX, GmProximityHintProc,
                    reinterpret_cast<uintptr_t>(hintRecord), nullptr);
    if (!hint)
        return;
    FrameSetMouseFlags(hint, 17, 0);
    FramePushClass(hint, UiCtlHintProc, kind == 0 ? 5 : 4);
    if (!existed)
        FrameFadeOpacity(hint, 0.0f, 1.0f, 0.5f, 0);
    float size[2] = {};
    GmViewGetSize(size);
    const float extent[2] = {700.0f, 256.0f};
    float offset[2] = {25.0f, size[1] - 198.0f};
    if (kind == 0) {
        // Kind 0 is centred by subtracting half of the 700 by 256 extent: in a view of 1920 by
        // 1080 the offset is 610 and 412. These numbers must change together with the extent.
        offset[0] = size[0] * 0.5f - 350.0f;
        offset[1] = size[1] * 0.5f - 128.0f;
    }
    FrameSetRect(hint, offset, extent);
}

void GmViewShowInputHint(FrameId view, uint32_t agent, uint32_t code, uint32_t key) {
    // The old hint is removed before the conditions are tested, so each early return leaves the
    // view without one. This is how a lost target or an inactive gamepad clears it.
    GmViewDestroyAllChildren(view, code);
    if (!FrameGamepadIsActive() || !agent ||
        GmViewInputGetHost().coreActionFor(agent) == GM_CORE_ACTION_NONE)
        return;
    AtImageParam hint{agent, nullptr, 0, {0, 0}, {0, 0}};
    if (!UiInputGetCommandArt(key, &hint.imageList, &hint.image, nullptr, nullptr, nullptr) ||
        !hint.imageList)
        return;
    // The hint is drawn in the image's own size, without scaling to the view.
    const Coord2f dims = FrameImageListGetImageDims(hint.imageList);
    hint.size[0] = dims.x;
    hint.size[1] = dims.y;
    VmMake(view, 0, code, AtImageProc, reinterpret_cast<uintptr_t>(&hint), 6);
}

// Starts the quiet minute anew. GmViewConfirmItem asks before it discards a single item during
// that time.
void GmViewNoteTradeChange() {
    s_vm.tradeChangeMs = Vh().nowMs();
    s_vm.tradeChanged = true;
}

// There are three ways out: a stack opens the window for the amount, a single item during or
// shortly after a trade opens a question, and any other item is discarded at once. The last one
// returns 0 as well, so 0 does not tell success from failure.
FrameId GmViewConfirmItem(FrameId view, uint32_t item) {
    if (!Vh().itemValid(item))
        return 0;
    if (Vh().itemQuantity(item) > 1) {
        GmViewDestroyAllChildren(view, GM_VIEW_CODE_ITEM_SPLIT);
        const uintptr_t record[3] = {item, VM_TEXT_SPLIT_TITLE, VM_TEXT_SPLIT_TEXT};
        const FrameId split =
            FrameCreate(view, VM_SPLIT_STYLES, GM_VIEW_CODE_ITEM_SPLIT, GmItemSplitProc,
                        reinterpret_cast<uintptr_t>(record), nullptr);
        // The validity is asked besides the id, because the window may already be gone again when
        // its creation returns.
        if (!split || !FrameIsValid(split))
            return 0;
        FramePushClass(split, UiCtlDlgProc, 0);
        return split;
    }
    uint32_t question = 0;
    // A running trade comes before a recent one. The minute is measured with a strict comparison:
    // after 59999 ms the question still comes, after 60000 ms it does not.
    if (VmTrading(view))
        question = VM_TEXT_TRADE_BUSY;
    else if (s_vm.tradeChanged && Vh().nowMs() - s_vm.tradeChangeMs < VM_TRADE_QUIET_MS)
        question = VM_TEXT_TRADE_RECENT;
    if (!question) {
        GmViewDiscardItem(item);
        return 0;
    }
    GmViewDestroyAllChildren(view, VM_CODE_ITEM_CONFIRM);
    const char16_t* text =
        TextEncodeFormat(question, {TextCoded(TEXT_PARAM_CODED1, Vh().itemName(item))});
    const FrameId box = FrameCreate(view, VM_CONFIRM_STYLES, VM_CODE_ITEM_CONFIRM, UiDlgMsgProc,
                                    reinterpret_cast<uintptr_t>(text), nullptr);
    if (!box)
        return 0;
    FramePushClass(box, UiCtlDlgProc, 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_6_TEXT,
                 reinterpret_cast<uintptr_t>(TextEncodeId(VM_TEXT_BUTTON_YES)), 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_4_TEXT,
                 reinterpret_cast<uintptr_t>(TextEncodeId(VM_TEXT_BUTTON_NO)), 0);
    FrameSetUserData(box, item);
    return box;
}

bool GmViewIsOtherPlayer(uint32_t agent) {
    return agent && Vh().agentPlayer(agent) && agent != Vh().controlledAgent() &&
           Vh().agentAllegiance(agent) != 3;
}

// The last check before the request goes out. Outside a game map nothing is discarded, even when
// the player has answered the question with yes.
void GmViewDiscardItem(uint32_t item) {
    if (item && Vh().mapKind() == MISSION_MAP_GAME)
        Vh().itemDiscard(item);
}

void GmViewOfferItemDiscard(FrameId view, uint32_t item) {
    GmViewConfirmItem(view, item);
}

// Uses the same window as the splitting of a stack to be discarded. The bag and slot sent after
// its creation give it the place the chosen amount is to go to.
void GmViewAskAmount(FrameId view, uint32_t item, uint32_t bag, uint32_t slot) {
    GmViewDestroyAllChildren(view, GM_VIEW_CODE_ITEM_AMOUNT);
    const uintptr_t record[3] = {item, VM_TEXT_AMOUNT_TITLE, VM_TEXT_AMOUNT_TEXT};
    const FrameId amount = FrameCreate(view, 0, GM_VIEW_CODE_ITEM_AMOUNT, GmItemSplitProc,
                                       reinterpret_cast<uintptr_t>(record), nullptr);
    if (!amount || !FrameIsValid(amount))
        return;
    FramePushClass(amount, UiCtlDlgProc, 0);
    const uint32_t place[2] = {bag, slot};
    FrameSendMsg(amount, VM_CTL_QUERY, reinterpret_cast<uintptr_t>(place), 0);
}

void GmViewShowErrorLine(FrameId view, const char16_t* coded) {
    GmViewDestroyAllChildren(view, GM_VIEW_CODE_ERROR_LINE);
    // Stops the timer of the line just removed. Otherwise a second error one second after the
    // first would vanish after half a second, when the first line's 1.5 seconds are over.
    FrameKillTimer(view, GM_VIEW_TIMER_ERROR_LINE);
    const FrameId line = FrameCreate(view, VM_ERROR_LINE_STYLES, GM_VIEW_CODE_ERROR_LINE,
                                     CtlTextProc, reinterpret_cast<uintptr_t>(coded), u"TxtError");
    if (!line)
        return;
    FrameSetLayer(line, 1);
    FrameSetTextStyle(line, VM_ERROR_LINE_TEXT_STYLE);
    CtlTextSetColor(line, VM_ERROR_LINE_COLOUR);
    CtlTextSetLayoutFlags(line, VM_ERROR_LINE_LAYOUT);
    FrameSetTimer(view, GM_VIEW_TIMER_ERROR_LINE, VM_ERROR_LINE_SECONDS);
    Vh().playSound(GM_VIEW_SOUND_ERROR);
    FrameApplyForm(view, u"GmView-Popup");
}

void GmViewMsgSetHost(const GmViewMsgHost* host) {
    // Only the address is stored, so the caller's host has to stay alive until another one, or
    // null for the defaults, is installed.
    s_vmHost = host ? host : &VM_DEFAULT_HOST;
}

const GmViewMsgHost& GmViewMsgGetDefaultHost() {
    return VM_DEFAULT_HOST;
}
