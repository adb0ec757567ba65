// The game view's input: key commands, clicks and drags on the world, the
// wheel, sticks, drops of items and gold, selection and the developer keys.
// See Vh/Ui/Game/GmViewInput.h.
#include "Vh/Ui/Game/GmViewInput.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapAccess.h"
#include "Engine/Map/MapServices.h"
#include "Engine/Model/MdlOptions.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Chat/ChatEdit.h"
#include "Vh/Cinematic/Cli/CinematicCli.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Net/Cli/GcPlatform.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Party/PartyCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Dialog/Dlg.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmCamController.h"
#include "Vh/Ui/Game/GmChat.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmHeroCommander.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/Game/GmItemHelpers.h"
#include "Vh/Ui/Game/GmSkillText.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "Vh/Ui/Game/GmViewFrame.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// ---------------------------------------------------------------------------
// Constants

// Control messages of the game view's children.
constexpr uint32_t VI_CTL_86 = FRAME_MSG_EX;
// The number in each name is the message id counted with FRAME_MSG_EX as 86, so 97 is FRAME_MSG_EX
// + 11. Every child reads these ids in its own way: 87 steps the weapon bar's set, while the chat
// gets the same number from the chat key. An id therefore means something only together with the
// child code given to sendChild.
constexpr uint32_t VI_CTL_87 = FRAME_MSG_EX + 1;
constexpr uint32_t VI_CTL_88 = FRAME_MSG_EX + 2;
constexpr uint32_t VI_CTL_89 = FRAME_MSG_EX + 3;
constexpr uint32_t VI_CTL_90 = FRAME_MSG_EX + 4;
constexpr uint32_t VI_CTL_91 = FRAME_MSG_EX + 5;
constexpr uint32_t VI_CTL_97 = FRAME_MSG_EX + 11;

// Modifier bits.
constexpr uint32_t VI_MOD_CTRL = FRAME_MOD_CTRL;
constexpr uint32_t VI_MOD_SHIFT = FRAME_MOD_SHIFT;
constexpr uint32_t VI_MOD_ALL = FRAME_MOD_ALT | FRAME_MOD_CTRL | FRAME_MOD_SHIFT;

// Agent type masks.
constexpr uint32_t VI_MASK_CHAR = 0xdb;
// ViFoeMask picks one of the two foe masks by the map kind. Use it rather than a constant, so that
// the nearest, next, previous and screen-side selections agree on what counts as a foe.
constexpr uint32_t VI_MASK_FOES_GAME = 0x2008;
constexpr uint32_t VI_MASK_FOES_ELSEWHERE = 0x2000001;
constexpr uint32_t VI_MASK_ALLIES = 0x1000600;
constexpr uint32_t VI_MASK_PICK = 0x60026db;
// Equal to VI_MASK_PICK without bit 0x2000000. The item and name masks of the game map lose the
// same bit while observing.
constexpr uint32_t VI_MASK_PICK_OBSERVING = 0x40026db;
constexpr uint32_t VI_MASK_ITEMS_GAME_OBSERVING = 0x8000093;
constexpr uint32_t VI_MASK_ITEMS_GAME = 0xa000093;
constexpr uint32_t VI_MASK_ITEMS_ELSEWHERE = 0xa0;
// The three name masks are the item masks with 0x600 added: 0xa0 gives 0x6a0, 0x8000093 gives
// 0x8000693 and 0xa000093 gives 0xa000693. A change to an item mask probably has to be repeated
// here.
constexpr uint32_t VI_MASK_NAMES_ELSEWHERE = 0x6a0;
constexpr uint32_t VI_MASK_NAMES_GAME_OBSERVING = 0x8000693;
constexpr uint32_t VI_MASK_NAMES_GAME = 0xa000693;
constexpr uint32_t VI_AGENT_TYPE_DRAG_TARGET = 0x200;
constexpr uint32_t VI_AGENT_DATA_FLAG_DRAG_TARGET = 0x4;
// The character view's flag of a character that cannot be acted on.
constexpr uint32_t VI_VIEW_FLAG_INERT = 0x10;

// Preference flags.
constexpr uint32_t VI_PREF_CONCISE = 50;
// Each preference has a view flag of its own, GM_VIEW_FLAG_PREF_89 or GM_VIEW_FLAG_PREF_90, which
// ViNamesHeld turns to the opposite while key 137 or 148 is down.
constexpr uint32_t VI_PREF_NAMES = 89;
constexpr uint32_t VI_PREF_NAMES_2 = 90;

// The mission without click-to-move.
constexpr uint32_t VI_MISSION_NO_CLICK_MOVE = 467;
// Mission kinds of the click meter and the flag that turns it off.
constexpr uint32_t VI_MISSION_KIND_METER_1 = 7;
constexpr uint32_t VI_MISSION_KIND_METER_2 = 11;
constexpr uint32_t VI_MISSION_FLAG_NO_METER = 0x40000;
// The click meter's hint: text, seconds shown (ms) and kind.
constexpr uint32_t VI_HINT_TEXT = 2243;
constexpr uint32_t VI_HINT_MS = 15000;
constexpr uint32_t VI_HINT_KIND = 18;

// The gold transfer dialog's texts.
constexpr uint32_t VI_GOLD_TEXT_TITLE = 809;
constexpr uint32_t VI_GOLD_TEXT_PROMPT = 808;

// Drag codes and drop results.
constexpr uint32_t VI_DRAG_COMPASS = 0;
constexpr uint32_t VI_DRAG_GOLD = 3;
constexpr uint32_t VI_DRAG_ITEM = 5;
constexpr uint32_t VI_DRAG_ITEM_BAG = 6;
constexpr uint32_t VI_DRAG_CART = 7;
constexpr uint32_t VI_DRAG_SKILL = 8;
constexpr uint32_t VI_DRAG_SHORTCUT_REMOVE = 9;
constexpr uint32_t VI_DRAG_SHORTCUT = 10;
constexpr uint32_t VI_DRAG_VALUE = 15;
// A result, not a drag code, although VI_DRAG_ITEM has the same value 5. Gold, items, bags, carts
// and skills are accepted with it, whereas codes 9, 10 and 15 are accepted with their own number
// as the result.
constexpr uint32_t VI_DROP_DISCARD = 5;
// A skill dragged from a skill list (hot-key index).
constexpr uint32_t VI_SKILL_FROM_LIST = 8;

// Gamepad sticks.
constexpr uint32_t VI_STICK_WALK = 1;
constexpr uint32_t VI_STICK_PAN = 2;
// Wheel units of one zoom step.
constexpr float VI_WHEEL_STEP = 120.0f;

// The path map's colour in its debug display (ARGB).
constexpr uint32_t VI_PATH_DISPLAY_COLOUR = 0x8000ff00;

// Skill event logging's UI messages.
constexpr uint32_t VI_SKILL_LOG_FIRST = FRAME_MSG_GAME + 0x23;
// The range is inclusive, five messages from 0x23 to 0x27. Key 76 registers and unregisters them
// in one loop, so both ends must move together with the range.
constexpr uint32_t VI_SKILL_LOG_LAST = FRAME_MSG_GAME + 0x27;

// ---------------------------------------------------------------------------
// The command table

enum EViAction : uint32_t {
    // Returned by ViFindCommand for a key without a row; ViRunCommand then does nothing.
    // GmViewGetKeyAction hands these numbers out, so inserting an entry in the middle shifts what
    // its callers see.
    VI_NONE = 0,
    VI_ACT_ON_TARGET,
    VI_WEAPON_SET,  // arg: set
    VI_CLOSE_DIALOGS,
    VI_WEAPON_CYCLE,
    VI_CHAT_OR_WHISPER,
    VI_NAMES_HELD,     // arg: 0 the first mask, 1 the second
    VI_DIALOG,         // arg: dialog (both layouts)
    VI_DIALOG_OR_TAB,  // arg: dialog | tab << 8
    VI_LOOK_BEHIND,
    VI_SELECT_NEAREST_FOE,
    VI_CYCLE_FOE,     // arg: 1 forward
    VI_PARTY_MEMBER,  // arg: index
    VI_CALLED_TARGET,
    VI_TARGET_SELF,
    VI_CHAT_TOGGLE,
    VI_SKILL,  // arg: slot
    VI_CANCEL,
    VI_FREE_LOOK,
    VI_INVENTORY_BAG,  // arg: bag
    VI_STEAM_DECK_INVENTORY,
    VI_SELECT_NEAREST_ITEM,
    VI_REPLY,
    VI_PARTY_WINDOW,
    VI_OBSERVE,
    VI_SELECT_NEAREST_ALLY,
    VI_CYCLE_ALLY,   // arg: 1 forward
    VI_CYCLE_PARTY,  // arg: 1 forward
    VI_INTERACT,
    VI_TARGET_CALLED,
    VI_ZOOM,  // arg: 1 in, 0 out
    VI_BLOCK_INTERACT,
    VI_TEMPLATE,        // arg: template kind
    VI_COMMANDER_FLAG,  // arg: commander group
    VI_COMMANDER_CANCEL,
    VI_PVM_DIALOG,
    VI_HERO_SELECT,  // arg: commander
    VI_PET_PLAYER,
    VI_PET_HERO,  // arg: commander
    VI_CLEAR_TARGET,
    VI_HERO_SKILL,  // arg: commander * 8 + slot
    VI_SMART_TARGET,
    VI_LOOK_AT_TARGET,
    VI_UNDO,
    VI_START_MENU,
    VI_NAMES_OVERRIDE,
    VI_SCREEN_RIGHT,
    VI_SCREEN_LEFT,
    VI_PARTY_WINDOW_MSG,
    VI_WEAPON_SWAP,  // arg: the word sent
    VI_GAMEPAD_CURSOR,
};

// One row of the command table. What arg holds depends on the action, as noted beside each action
// above; rows whose action takes none carry 0.
struct ViCommand {
    uint32_t key;
    uint32_t action;
    uint32_t arg;
};

// Packs a dialog into the low eight bits and a mobile tab above them, so a dialog number must stay
// below 256. Tab 5 adds 0x500, and ViToggleOrTab takes it back with arg >> 8 and the dialog with
// arg & 0xff.
constexpr uint32_t ViTab(uint32_t dialog, uint32_t tab) {
    return dialog | tab << 8;
}

// The key commands, sorted by key.
constexpr ViCommand VI_COMMANDS[] = {
    {128, VI_ACT_ON_TARGET, 0},
    {129, VI_WEAPON_SET, 0},
    {130, VI_WEAPON_SET, 1},
    {131, VI_WEAPON_SET, 2},
    {132, VI_WEAPON_SET, 3},
    {133, VI_CLOSE_DIALOGS, 0},
    {134, VI_WEAPON_CYCLE, 0},
    {136, VI_CHAT_OR_WHISPER, 0},
    {137, VI_NAMES_HELD, 0},
    {138, VI_DIALOG, GM_DLG_ATTRIBUTES},
    {139, VI_DIALOG_OR_TAB, ViTab(GM_DLG_INVENTORY, 5)},
    {142, VI_DIALOG_OR_TAB, ViTab(GM_DLG_QUEST, 13)},
    {143, VI_DIALOG_OR_TAB, ViTab(GM_DLG_DECK_BUILDER, 15)},
    {144, VI_LOOK_BEHIND, 0},
    {147, VI_SELECT_NEAREST_FOE, 0},
    {148, VI_NAMES_HELD, 1},
    {149, VI_CYCLE_FOE, 1},
    {150, VI_PARTY_MEMBER, 0},
    {151, VI_PARTY_MEMBER, 1},
    {152, VI_PARTY_MEMBER, 2},
    {153, VI_PARTY_MEMBER, 3},
    {154, VI_PARTY_MEMBER, 4},
    {155, VI_PARTY_MEMBER, 5},
    {156, VI_PARTY_MEMBER, 6},
    {157, VI_PARTY_MEMBER, 7},
    {158, VI_CYCLE_FOE, 0},
    {159, VI_CALLED_TARGET, 0},
    {160, VI_TARGET_SELF, 0},
    {161, VI_CHAT_TOGGLE, 0},
    {164, VI_SKILL, 0},
    {165, VI_SKILL, 1},
    {166, VI_SKILL, 2},
    {167, VI_SKILL, 3},
    {168, VI_SKILL, 4},
    {169, VI_SKILL, 5},
    {170, VI_SKILL, 6},
    {171, VI_SKILL, 7},
    {CONST_KEY_ACTION_CANCEL, VI_CANCEL, 0},
    {176, VI_FREE_LOOK, 0},
    {178, VI_INVENTORY_BAG, 0},
    {179, VI_INVENTORY_BAG, 1},
    {180, VI_INVENTORY_BAG, 2},
    {181, VI_INVENTORY_BAG, 3},
    {182, VI_DIALOG_OR_TAB, ViTab(GM_DLG_MAP_WINDOW, 8)},
    {184, VI_STEAM_DECK_INVENTORY, 0},
    {185, VI_DIALOG_OR_TAB, ViTab(GM_DLG_FRIENDS, 1)},
    {186, VI_DIALOG_OR_TAB, ViTab(GM_DLG_GUILD, 2)},
    {188, VI_SELECT_NEAREST_ITEM, 0},
    {189, VI_DIALOG_OR_TAB, ViTab(GM_DLG_SCORE_CHART, 14)},
    {190, VI_REPLY, 0},
    {191, VI_PARTY_WINDOW, 0},
    {194, VI_OBSERVE, 0},
    {195, VI_SELECT_NEAREST_ALLY, 0},
    {196, VI_CYCLE_ALLY, 1},
    {197, VI_CYCLE_ALLY, 0},
    {198, VI_PARTY_MEMBER, 8},
    {199, VI_PARTY_MEMBER, 9},
    {200, VI_PARTY_MEMBER, 10},
    {201, VI_PARTY_MEMBER, 11},
    {202, VI_CYCLE_PARTY, 1},
    {203, VI_CYCLE_PARTY, 0},
    {204, VI_INTERACT, 0},
    {205, VI_TARGET_CALLED, 0},
    {206, VI_ZOOM, 1},
    {207, VI_ZOOM, 0},
    {208, VI_BLOCK_INTERACT, 0},
    {209, VI_TEMPLATE, 2},
    {210, VI_TEMPLATE, 3},
    {211, VI_TEMPLATE, 4},
    {212, VI_TEMPLATE, 5},
    {213, VI_TEMPLATE, 6},
    {CONST_KEY_COMMAND_HENCHMEN, VI_COMMANDER_FLAG, 0},
    {215, VI_COMMANDER_FLAG, 1},
    {216, VI_COMMANDER_FLAG, 2},
    {217, VI_COMMANDER_FLAG, 3},
    {218, VI_PVM_DIALOG, 0},
    {CONST_KEY_COMMAND_PARTY_CANCEL, VI_COMMANDER_CANCEL, 0},
    {220, VI_HERO_SELECT, 0},
    {221, VI_HERO_SELECT, 1},
    {222, VI_HERO_SELECT, 2},
    {223, VI_PET_PLAYER, 0},
    {224, VI_PET_HERO, 0},
    {225, VI_PET_HERO, 1},
    {226, VI_PET_HERO, 2},
    {227, VI_CLEAR_TARGET, 0},
    {228, VI_DIALOG_OR_TAB, ViTab(GM_DLG_HELP_GUIDE, 3)},
    // 229 to 252: hero skills of commanders 0 to 2 (below), 253, 254 to 261.
    {253, VI_DIALOG, GM_DLG_PARTY_MINIONS},
    {254, VI_PET_HERO, 3},
    {255, VI_PET_HERO, 4},
    {256, VI_PET_HERO, 5},
    {257, VI_PET_HERO, 6},
    {258, VI_COMMANDER_FLAG, 4},
    {259, VI_COMMANDER_FLAG, 5},
    {260, VI_COMMANDER_FLAG, 6},
    {261, VI_COMMANDER_FLAG, 7},
    // 262 to 293: hero skills of commanders 3 to 6 (below).
    {294, VI_HERO_SELECT, 3},
    {295, VI_HERO_SELECT, 4},
    {296, VI_HERO_SELECT, 5},
    {297, VI_HERO_SELECT, 6},
    {300, VI_SMART_TARGET, 0},
    {301, VI_LOOK_AT_TARGET, 0},
    {GM_KEY_UNDO, VI_UNDO, 0},
    {303, VI_START_MENU, 0},
    {304, VI_NAMES_OVERRIDE, 0},
    {305, VI_SCREEN_RIGHT, 0},
    {306, VI_SCREEN_LEFT, 0},
    {309, VI_PARTY_WINDOW_MSG, 0},
    {310, VI_DIALOG_OR_TAB, ViTab(GM_DLG_INVENTORY, 5)},
    {315, VI_WEAPON_SWAP, 1},
    {316, VI_WEAPON_SWAP, 0},
    {317, VI_GAMEPAD_CURSOR, 0},
};

// The hero skill keys: eight consecutive keys per commander.
constexpr uint32_t VI_HERO_SKILL_FIRST[] = {229, 237, 245, 262, 270, 278, 286};
// The first keys above must lie at least this far apart. The ranges run from 229 to 252 and from
// 262 to 293; the keys 253 to 261 between them have ordinary rows in the table.
constexpr uint32_t VI_HERO_SKILL_SLOTS = 8;

// Checks strictly rising keys, so an equal pair fails as well as a wrong order. It runs at compile
// time in the assertion below, because the binary search in ViFindCommand would silently miss rows
// of an unsorted table.
constexpr bool ViTableSorted() {
    for (size_t i = 1; i < std::size(VI_COMMANDS); ++i)
        if (VI_COMMANDS[i - 1].key >= VI_COMMANDS[i].key)
            return false;
    return true;
}
static_assert(ViTableSorted(), "the command table is sorted by key without duplicates");

// Tries the hero skill ranges first and then searches the table, so a table row inside one of
// those ranges would never be reached. Key 239 lies in the second range and gives 1 * 8 + 239 -
// 237 = 10, which is commander 1, slot 2.
ViCommand ViFindCommand(uint32_t key) {
    for (uint32_t c = 0; c < std::size(VI_HERO_SKILL_FIRST); ++c) {
        if (key >= VI_HERO_SKILL_FIRST[c] && key < VI_HERO_SKILL_FIRST[c] + VI_HERO_SKILL_SLOTS)
            return {key, VI_HERO_SKILL, c * VI_HERO_SKILL_SLOTS + key - VI_HERO_SKILL_FIRST[c]};
    }
    // A lower-bound search over the half-open span from first to last. Rows before first have
    // smaller keys and rows from last on have keys not smaller, so the loop ends on the first row
    // whose key is at least the one sought.
    const ViCommand* first = std::begin(VI_COMMANDS);
    const ViCommand* last = std::end(VI_COMMANDS);
    while (first < last) {
        const ViCommand* mid = first + (last - first) / 2;
        if (mid->key < key)
            first = mid + 1;
        else
            last = mid;
    }
    // The search also ends on a row when the key has none, such as 135, where it stops at 136, so
    // the key is compared again. For a key above 317 it ends past the table, which must be ruled
    // out before the row is read.
    if (first != std::end(VI_COMMANDS) && first->key == key)
        return *first;
    return {key, VI_NONE, 0};
}

// The keys registered for the player (not while observing), then always.
constexpr uint32_t VI_KEYS_PLAYING[] = {175, 204, 129, 130, 131, 132, 178, 179, 180, 181, 205,
                                        134, 316, 315, 143, 138, 139, 194, 253, 142, 202, 203,
                                        184, 301, 164, 165, 166, 167, 168, 169, 170, 171};
// Registered while observing too, so a command listed here has to cope with an observer itself.
// Actions that need a controlled character belong in the list above, which GmViewRegisterKeys
// skips for observers.
constexpr uint32_t VI_KEYS_ALWAYS[] = {
    128, 302, 176, 206, 207, 133, 317, 310, 140, 185, 186, 228, 194, 191, 189, 182, 309,
    303, 209, 210, 211, 212, 213, 144, 208, 218, 136, 190, 161, 137, 148, 304, 150, 151,
    152, 153, 154, 155, 156, 157, 198, 199, 200, 201, 147, 188, 195, 149, 227, 158, 196,
    197, 159, 160, 300, 305, 306, 214, 215, 216, 217, 258, 259, 260, 261, 219, 220, 221,
    222, 294, 295, 296, 297, 223, 224, 225, 226, 254, 255, 256, 257};
// Registered for a game master, with GM_KEY_FLAGS_DEV. GmViewGameMasterKey acts on them when the
// modifiers are exactly GM_DEV_MODIFIERS; a new developer key needs an entry here as well as a
// case there.
constexpr uint32_t VI_KEYS_DEV[] = {26, 27, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 65,
                                    68, 69, 70, 75, 76, 79, 80, 82, 83, 84, 86, 90};

// ---------------------------------------------------------------------------
// State

struct ViState {
    // The view of the last GmViewInputReset. GmViewSelectAgent gets no view argument and uses this
    // one to ask whether the hint window is hidden.
    FrameId view = 0;
    // The last pointer position, stored by ViSetPointer on mouse moves and while a value is
    // dragged over the view. The default hover pick, the prop ray and the developer move of key 84
    // start from it.
    float pointer[2] = {0.0f, 0.0f};
    // Raised by one for each action 0 in the metered missions and lowered by the elapsed seconds.
    // It therefore climbs when such actions come faster than one a second and drains to 0
    // otherwise.
    float clickMeter = 0.0f;
    // The place keys 26 and 27 step from. It can be beyond the list of a newly loaded map, so it
    // is reduced by the count before each step.
    uint32_t devLocation = 0;
};
ViState s_vi;

// ---------------------------------------------------------------------------
// The default host

void ViUnavailable(const char* entry) {
    LogMsgThrottled(LOG_DEBUG, __FILE__, __LINE__, "GmViewInput: %s is not available", entry);
}

// Casts a segment through the screen point from the near to the far side of the view and takes its
// hit on the map. It fails without a current map, for a point that is not finite and when nothing
// is hit. The world point can be written and still be refused as not finite, so callers must not
// read it after false.
bool ViWorldPoint(const float screen[2], float world[3]) {
    if (!std::isfinite(screen[0]) || !std::isfinite(screen[1]) || !MapIsCreated() ||
        !MapGetCurrentData())
        return false;
    Coord3f nearPoint;
    Coord3f farPoint;
    GrTransformUnprojectPoint(&nearPoint, screen[0], screen[1], false);
    GrTransformUnprojectPoint(&farPoint, screen[0], screen[1], true);
    // The whole way from near to far, not a unit direction: the map test takes a start and an
    // extent, so nothing beyond the far point counts as a hit.
    const Coord3f delta{farPoint.x - nearPoint.x, farPoint.y - nearPoint.y,
                        farPoint.z - nearPoint.z};
    Coord3f hit;
    uint32_t plane = 0;
    if (!MapIntersectSegment(nearPoint, delta, &hit, &plane))
        return false;
    world[0] = hit.x;
    world[1] = hit.y;
    world[2] = hit.z;
    return std::isfinite(hit.x) && std::isfinite(hit.y) && std::isfinite(hit.z);
}

// A view of 0 or a missing child answers 0, the same as a child that answers 0. That lets commands
// send to windows which may not exist in the present layout without looking first.
uint32_t ViDefaultSendChild(FrameId view, uint32_t code, uint32_t msg, uintptr_t p1, uintptr_t p2) {
    const FrameId child = view ? FrameGetChild(view, code) : 0;
    return child ? FrameSendMsg(child, msg, p1, p2) : 0;
}

uint32_t ViDefaultPetOf(uint32_t owner) {
    // Without this an owner of 0, as from an empty command slot, could match a pet record whose
    // owner is 0.
    if (!owner)
        return 0;
    unsigned index = 0;
    CharPetData pet{};
    // The enumeration keeps its place in index, which must start at 0. The first pet of the owner
    // wins and later ones are not looked at.
    while (CharCliPetEnum(&index, &pet)) {
        if (pet.owner == owner)
            return pet.agent;
    }
    return 0;
}

// The default behind the host's debugSwitch. Keys 33, 39, 75 and 79 act on the map and need one
// loaded; key 34 works without; for the others it logs a line and changes nothing.
void ViDefaultDebugSwitch(uint32_t key) {
    switch (key) {
        case 34: {
            // Model detail and impostors together.
            const bool on = !ModelFullDetailForced();
            // Both settings take the same new value, derived from the detail setting alone. If the
            // impostors were switched elsewhere, one press brings the two back into step.
            ModelForceFullDetail(on ? 1 : 0);
            ModelDisableImpostors(on ? 1 : 0);
            LogMsg(LOG_DEBUG, "Full model detail %s", on ? "on" : "off");
            break;
        }
        case 33:
        case 39:
        case 75:
        case 79:
            // The map's displays: the path map, the visibility data, the
            // props' visibility modes and the occluder planes.
            if (!MapIsCreated() || !MapGetCurrentData()) {
                LogMsg(LOG_DEBUG, "GmViewInput: debug switch of key %u needs a map", key);
                break;
            }
            if (key == 33)
                MapTogglePathDisplay(VI_PATH_DISPLAY_COLOUR);
            else if (key == 39)
                MapToggleVisDebug();
            else if (key == 75)
                MapPropsNextVisMode();
            else
                MapShowOccluderPlanes();
            break;
        default:
            LogMsg(LOG_DEBUG, "GmViewInput: debug switch of key %u not available", key);
            break;
    }
}

// The entries are matched to the members of GmViewInputHost by position, not by name. A member
// added in the middle must get its entry at the same place here; neighbours of the same signature
// would otherwise change roles without any complaint from the compiler.
const GmViewInputHost VI_DEFAULT_HOST = {
    GmWalkKeyDown,
    GmWalkKeyUp,
    GmWalkRegisterKeys,
    GmWalkMouseButton,
    GmWalkMouseRelease,
    GmWalkMouseMove,
    GmWalkStop,
    GmWalkClickMove,
    GmWalkCancel,
    GmWalkGoToDevLocation,
    GmWalkDevMoveToPointer,
    GmWalkSetStickInput,
    GmCamSetMode,
    GmCamGetMode,
    GmCamZoom,
    [](uint32_t buttons, float x, float y) {
        GmCamRotate(buttons, Coord2f{x, y});
    },
    [](float x, float y) {
        GmCamSetPanInput(Coord2f{x, y});
    },
    GmCamSetLookBehind,
    GmCamSetFreeLook,
    GmCamSetLookAtAgent,
    GmCamFollowAgent,
    GmCamNoteClickMove,
    GmCamFreeKeyDown,
    GmCamFreeKeyUp,
    GmCamRegisterFreeKeys,
    ViWorldPoint,
    [](uint32_t agent) { return agent && IAgentView::AvValidate(agent); },
    [](uint32_t agent) { return IAgentView::AvAgentGetType(agent); },
    [](uint32_t agent) { return IAgentView::AvCharGetAllegiance(agent); },
    [](uint32_t agent) {
        // Character flags are read for characters only; any other agent counts as having none, so
        // callers can test VI_VIEW_FLAG_INERT without checking the type first.
        return IAgentView::AvIsChar(agent) ? IAgentView::AvCharGetFlags(agent) : 0u;
    },
    [](uint32_t) -> uint32_t {
        ViUnavailable("AvAgentGetDataFlags");
        return 0;
    },
    [](uint32_t mask, const float point[2]) {
        return IAgentView::AvPickAgent(mask, Coord2f{point[0], point[1]});
    },
    [] {
        // Picks with every mask bit set at the stored pointer, not at a point given by the caller.
        // Code that handles a new position must call ViSetPointer before it asks for the hovered
        // agent, as ViDropResult does.
        return IAgentView::AvPickAgent(0xffffffffu, Coord2f{s_vi.pointer[0], s_vi.pointer[1]});
    },
    IAgentView::AvSelectNearest,
    IAgentView::AvSelectNext,
    IAgentView::AvSelectPrevious,
    IAgentView::AvSelectRight,
    IAgentView::AvSelectLeft,
    IAgentView::AvSelectSetTarget,
    [] { IAgentView::AvSelectSetTarget(0); },
    IAgentView::AvSelectGetTarget,
    IAgentView::AvSelectGetManualTarget,
    IAgentView::AvSelectGetAutoTarget,
    [](uint32_t mask) { IAgentView::AvSetLabelFilterA(mask); },
    [](const char*) { ViUnavailable("AvWriteErrorLog"); },
    CharCliAgentGetControlled,
    ItemCliGetGold,
    [](uint32_t) { ViUnavailable("CharCliDiscardGold"); },
    [](uint32_t, uint32_t) { ViUnavailable("CharCliUseOnAgent"); },
    [] { ViUnavailable("CharCliTargetCalledAgent"); },
    CharCliSendCallout,
    CharCliSendRaw40,
    [] { (void)CharCliSyncPosition(); },
    GmSkUseHotkey,
    GmCoreActionFor,
    GmCoreDoAction,
    [](uint32_t agent) -> const char16_t* {
        // A character without a player id has no plain name, and null tells the whisper command to
        // do nothing.
        const uint32_t player = IAgentView::AvCharGetPlayerId(agent);
        return player ? CharCliPlayerGetPlainName(player) : nullptr;
    },
    // The agent of the hero each command slot holds.
    GmHeroCommanderGetAgent,
    ViDefaultPetOf,
    [](uint32_t hero, uint32_t slot) {
        uint32_t skill = 0;
        uint32_t copy = 0;
        CharCliSkillBarGetSkill(hero, slot, &skill, &copy);
        return skill;
    },
    CharCliSkillBarIsActive,
    // The hero's slot switched on or off (message 25 {hero, slot}); the
    // skill in use repeated, which ends it (message 29); the slot's skill
    // used on the current target (message 28).
    CharCliHeroUseSkill,
    CharCliSkillBarUseAgain,
    [](uint32_t hero, uint32_t slot) {
        CharCliSkillBarUse(hero, slot, IAgentView::AvSelectGetTarget());
    },
    []() -> uint32_t {
        ViUnavailable("PartyCliGetCalledTarget");
        return 0;
    },
    [](uint32_t index) { return PartyCliGetMember(0, index); },
    [] { return PartyCliGetMemberCount(0); },
    ChatEditGetLastWhisperName,
    [](const char16_t* text) { GmChatSendText(text, 0); },
    GmChatIsCalloutModifierDown,
    [] {
        ViUnavailable("MissionCliGetOptionBit2");
        return false;
    },
    CinematicCliIsRunning,
    GcPlatformIsSteamDeck,
    ViDefaultSendChild,
    [](FrameId view, uint32_t dialog) { GmViewToggleDialog(view, dialog, 0); },
    [](FrameId view, uint32_t tab) {
        // The mobile menu is a toggle: it is asked to show when its child does not exist and to
        // hide when it does, with the tab passed either way.
        GmViewShowMobileMenu(view, !FrameGetChild(view, GM_VIEW_CODE_MOBILE_MENU), tab);
    },
    GmViewCloseInteractionDialogs,
    GmViewStartMenuItem,
    GmViewToggleObserverList,
    GmViewTogglePartyWindow,
    GmStartMenuIsItemVisible,
    GmStartMenuIsItemUsable,
    FrameToggleGamepadForcedCursor,
    GmViewOfferItemDiscard,
    ViDefaultDebugSwitch,
    [](uint32_t message) {
        // Only these three message numbers have a request; any other is dropped without a log
        // line.
        if (message == 120)
            ItemCliRequest120();
        else if (message == 121)
            ItemCliRequest121();
        else if (message == 122)
            ItemCliRequest122();
    },
    GmStartMenuPlaceIcon,
    GmStartMenuRemoveIcon,
    [](uint32_t item) { return item && ItemCliValidate(item); },
    GmItemMoveToBag,
    [](uint32_t item, uint32_t count) { CharCliDiscardItemCount(item, count); },
    PartyCliIsFlag6Set,
    PartyCliIsFlag7Set,
};

// Never null, as GmViewInputSetHost puts the defaults back for a null host. Only the address is
// kept, so an installed host has to outlive its use.
const GmViewInputHost* s_inputHost = &VI_DEFAULT_HOST;

const GmViewInputHost& H() {
    return *s_inputHost;
}

// ---------------------------------------------------------------------------
// Helpers

bool ViObserving() {
    return MissionCliIsObserver();
}
bool ViGameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}
bool ViOutpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}
// Open means shown: a list still fading in or already fading out lets input through.
bool ViObserverListOpen(FrameId view) {
    return view && GmViewObserverListIsOpen(view);
}
uint32_t ViFoeMask() {
    return ViGameMap() ? VI_MASK_FOES_GAME : VI_MASK_FOES_ELSEWHERE;
}
void ViBroadcast(uint32_t n, std::initializer_list<uint32_t> words) {
    FrameBroadcastWords(n, words);
}
// The mobile layout has tabs where the desktop layout has floating dialogs, so one command
// argument carries both numbers and the layout at the time of the key press decides which half is
// used.
void ViToggleOrTab(FrameId view, uint32_t arg) {
    if (GmViewIsMobileLayout())
        H().mobileTab(view, arg >> 8);
    else
        H().toggleDialog(view, arg & 0xff);
}

}  // namespace

// Works in an outpost and not for a PvP character. GmViewTogglePvpItemDialog opens the same dialog
// and tab without asking about the character.
void GmViewTogglePvmDialog(FrameId view) {
    if (!CharCliIsPvpCharacter() && ViOutpost())
        ViToggleOrTab(view, ViTab(GM_DLG_PVP_ITEM_CREATE, 12));
}

void GmViewTogglePvpItemDialog(FrameId view) {
    if (ViOutpost())
        ViToggleOrTab(view, ViTab(GM_DLG_PVP_ITEM_CREATE, 12));
}

namespace {

void ViSetPointer(const float point[2]) {
    // The flag is raised only for a real change of position, compared before the new point is
    // stored. Repeated messages at the same spot therefore do not count as movement.
    if (point[0] != s_vi.pointer[0] || point[1] != s_vi.pointer[1])
        GmViewSetFlags(GM_VIEW_FLAG_POINTER_MOVED, 0);
    s_vi.pointer[0] = point[0];
    s_vi.pointer[1] = point[1];
}

// The names held by key 137 or 148 and their preference.
void ViNamesHeld(uint32_t which, bool down) {
    const uint32_t flag = which ? GM_VIEW_FLAG_PREF_90 : GM_VIEW_FLAG_PREF_89;
    const bool pref = PrefGetFlag(which ? VI_PREF_NAMES_2 : VI_PREF_NAMES) != 0;
    // Held: the opposite of the preference; released: the preference.
    const bool on = down ? !pref : pref;
    // The first argument of GmViewSetFlags holds the bits to set and the second the bits to clear,
    // so exactly one of them is the flag here. The new flags reach the agent view through
    // GmViewApplyNameDisplay, which has to come after.
    GmViewSetFlags(on ? flag : 0, on ? 0 : flag);
    GmViewApplyNameDisplay();
}

// Handles the template keys 209 to 213, kinds 2 to 6. It first asks by broadcast whether a
// template window wants the kind, then falls back to a message of its own for each kind. Kinds 2
// and 5 are refused for a PvP character before anything is sent.
void ViTemplateShortcut(uint32_t kind) {
    if ((kind == 2 || kind == 5) && CharCliIsPvpCharacter())
        return;
    uint32_t query[2] = {kind, 0};
    // The record goes out by address so that a receiver can write the second word. It is read
    // right after the broadcast returns; if it is not 0, the open message is sent and the fallback
    // below is skipped.
    FrameBroadcastMsg(FRAME_MSG_GAME + GM_MSG_TEMPLATE_QUERY, reinterpret_cast<uintptr_t>(query),
                      0);
    if (query[1]) {
        ViBroadcast(GM_MSG_TEMPLATE_OPEN, {kind});
        return;
    }
    const uint32_t agent = H().controlledAgent();
    // Kinds 2 and 3 send the same message and differ in the first word, 1 or 0; kinds 5 and 6 are
    // paired in the same way. The default case stands for 6, the one remaining kind in the command
    // table.
    switch (kind) {
        case 2:
            ViBroadcast(GM_MSG_TEMPLATE_SKILLS, {1, agent});
            break;
        case 3:
            ViBroadcast(GM_MSG_TEMPLATE_SKILLS, {0, agent});
            break;
        case 4:
            ViBroadcast(GM_MSG_TEMPLATE_CODE, {2});
            break;
        case 5:
            ViBroadcast(GM_MSG_TEMPLATE_EQUIP, {1, agent});
            break;
        default:
            ViBroadcast(GM_MSG_TEMPLATE_EQUIP, {0, agent});
            break;
    }
}

void ViTargetCalled() {
    H().targetCalledAgent();
}

// Takes back one thing for each press, in a fixed order: the shown observer list, the manual
// target, the party's called target, the open dialogs and, when no dialog was closed, the current
// action. The minion dialog is left open here, by the true passed to GmViewCloseDialogs.
void ViUndo(FrameId view) {
    if (ViObserverListOpen(view)) {
        H().toggleObserverList(view);
        return;
    }
    if (H().getManualTarget()) {
        H().selectClear();
        return;
    }
    if (H().partyCalledTarget()) {
        ViTargetCalled();
        return;
    }
    if (!GmViewCloseDialogs(view, true))
        GmViewCancelAction(view);
}

// Steps on when the manual target is already a foe, otherwise makes a hostile automatic target the
// manual one, otherwise selects the nearest foe. Repeated presses thus begin with the foe the game
// has offered and then walk through the rest.
void ViSmartTarget() {
    const uint32_t mask = ViFoeMask();
    const uint32_t manual = H().getManualTarget();
    if (manual && IAgentView::AvAgentMatches(manual, mask)) {
        H().selectNext(mask);
        return;
    }
    const uint32_t automatic = H().getAutoTarget();
    if (automatic && IAgentView::AvAgentMatches(automatic, mask)) {
        H().selectSetTarget(automatic);
        return;
    }
    H().selectNearest(mask);
}

void ViNamesOverride() {
    // Both arguments are worked out before the call changes the flags, so the bit stands in
    // exactly one of them and the call flips it.
    GmViewSetFlags(GmViewGetFlags() & GM_VIEW_FLAG_NAMES_OVERRIDE ? 0 : GM_VIEW_FLAG_NAMES_OVERRIDE,
                   GmViewGetFlags() & GM_VIEW_FLAG_NAMES_OVERRIDE);
    if (!(GmViewGetFlags() & GM_VIEW_FLAG_NAMES_OVERRIDE)) {
        GmViewSetFlags(GM_VIEW_FLAG_PREF_89 | GM_VIEW_FLAG_PREF_90, 0);
    } else {
        // Only name flags whose preference is off are taken down; a flag whose preference is on is
        // left as it was.
        uint32_t clear = 0;
        if (!PrefGetFlag(VI_PREF_NAMES))
            clear |= GM_VIEW_FLAG_PREF_89;
        if (!PrefGetFlag(VI_PREF_NAMES_2))
            clear |= GM_VIEW_FLAG_PREF_90;
        GmViewSetFlags(0, clear);
    }
    GmViewApplyNameDisplay();
}

// Carries out one key press. Shift turns the direction of the cycling commands, and Ctrl turns the
// chat key into a whisper. Look behind, free look, held names and the interaction block last until
// GmViewKeyUp gets the release of their fixed key numbers, so moving one of those keys means
// changing both places.
void ViRunCommand(FrameId view, const ViCommand& command, uint32_t modifiers) {
    const bool shift = modifiers & VI_MOD_SHIFT;
    const uint32_t arg = command.arg;
    switch (command.action) {
        case VI_ACT_ON_TARGET:
            GmViewSelectAgent(H().getTarget(), false, 0);
            break;
        case VI_WEAPON_SET:
            H().sendChild(view, GM_VIEW_CODE_WEAPON_BAR, VI_CTL_86, arg, 0);
            break;
        case VI_CLOSE_DIALOGS:
            GmViewCloseDialogs(view, false);
            break;
        case VI_WEAPON_CYCLE:
            // The weapon bar gets 1 for forward and 0 with Shift. VI_WEAPON_SWAP sends the same
            // message with the word from its row, so key 315 does what key 134 does without Shift.
            H().sendChild(view, GM_VIEW_CODE_WEAPON_BAR, VI_CTL_87, shift ? 0 : 1, 0);
            break;
        case VI_CHAT_OR_WHISPER:
            if (!(modifiers & VI_MOD_CTRL)) {
                H().sendChild(view, GM_VIEW_CODE_CHAT, VI_CTL_90, 0, 0);
                H().sendChild(view, GM_VIEW_CODE_CHAT, VI_CTL_87, 0, 0);
            } else {
                // A whisper needs a target that is valid, is a character and belongs to a player.
                // If one of these fails, Ctrl with the chat key does nothing; it does not fall
                // back to plain chat.
                const uint32_t target = H().getTarget();
                if (target && H().agentValid(target) && H().agentType(target) == VI_MASK_CHAR) {
                    if (const char16_t* name = H().playerPlainName(target))
                        GmViewStartWhisper(view, name);
                }
            }
            break;
        case VI_NAMES_HELD:
            ViNamesHeld(arg, true);
            break;
        case VI_DIALOG:
            H().toggleDialog(view, arg);
            break;
        case VI_DIALOG_OR_TAB:
            ViToggleOrTab(view, arg);
            break;
        case VI_LOOK_BEHIND:
            H().camSetLookBehind(1);
            break;
        case VI_SELECT_NEAREST_FOE:
            H().selectNearest(ViFoeMask());
            break;
        case VI_CYCLE_FOE:
            // An exclusive or of the row's direction and Shift: key 149 (arg 1) goes forward and
            // with Shift back, key 158 (arg 0) goes back and with Shift forward. The ally and
            // party cycles use the same test.
            if ((arg != 0) != shift)
                H().selectNext(ViFoeMask());
            else
                H().selectPrevious(ViFoeMask());
            break;
        case VI_PARTY_MEMBER:
            GmViewSelectPartyMember(arg);
            break;
        case VI_CALLED_TARGET:
            if (const uint32_t called = H().partyCalledTarget())
                ViBroadcast(GM_MSG_SELECT_AGENT, {4, called});
            break;
        case VI_TARGET_SELF: {
            const uint32_t agent = H().controlledAgent();
            if (agent && H().agentValid(agent))
                H().selectSetTarget(agent);
            break;
        }
        case VI_CHAT_TOGGLE:
            // The inner message is sent first, as its answer chooses the outer one: 89 when the
            // chat answers 88 with something other than 0, otherwise 86.
            H().sendChild(
                view, GM_VIEW_CODE_CHAT,
                H().sendChild(view, GM_VIEW_CODE_CHAT, VI_CTL_88, 0, 0) ? VI_CTL_89 : VI_CTL_86, 0,
                0);
            break;
        case VI_SKILL:
            if (const uint32_t agent = H().controlledAgent())
                H().useSkill(agent, arg);
            break;
        case VI_CANCEL:
            GmViewCancelAction(view);
            break;
        case VI_FREE_LOOK:
            H().camSetFreeLook(1);
            break;
        case VI_INVENTORY_BAG:
            // With the inventory already open a bag key does nothing. Otherwise the dialog is
            // opened first, because the bag number is sent to the dialog's own frame and there is
            // no child to receive it before that.
            if (!DialogGetFrame(view, GM_DLG_INVENTORY) && !MissionCliIsChapterFive()) {
                H().toggleDialog(view, GM_DLG_INVENTORY);
                H().sendChild(view, GM_DLG_FIRST_CODE + GM_DLG_INVENTORY, VI_CTL_88, arg, 0);
            }
            break;
        case VI_STEAM_DECK_INVENTORY:
            // The tab is 5 in both cases, so the Steam Deck test matters in the desktop layout,
            // where it chooses between the inventory and the aggregate inventory.
            ViToggleOrTab(view, H().isSteamDeck() ? ViTab(GM_DLG_INVENTORY, 5)
                                                  : ViTab(GM_DLG_INV_AGGREGATE, 5));
            break;
        case VI_SELECT_NEAREST_ITEM:
            H().selectNearest(
                ViGameMap() ? (ViObserving() ? VI_MASK_ITEMS_GAME_OBSERVING : VI_MASK_ITEMS_GAME)
                            : VI_MASK_ITEMS_ELSEWHERE);
            break;
        case VI_REPLY:
            // Message 90 goes ahead of the name, as it does for the plain chat key.
            // GmViewStartWhisper sends message 91 alone.
            H().sendChild(view, GM_VIEW_CODE_CHAT, VI_CTL_90, 0, 0);
            H().sendChild(view, GM_VIEW_CODE_CHAT, VI_CTL_91,
                          reinterpret_cast<uintptr_t>(H().lastWhisper()), 0);
            break;
        case VI_PARTY_WINDOW:
            // On a game map the key works the party window; anywhere else it opens the party
            // search or its tab.
            if (ViGameMap())
                H().togglePartyWindow(view);
            else
                ViToggleOrTab(view, ViTab(GM_DLG_PARTY_SEARCH, 11));
            break;
        case VI_OBSERVE:
            // For an observer the key runs start-menu item 11 instead of opening the observer
            // selection.
            if (ViObserving())
                H().startMenuItem(view, 11);
            else
                ViToggleOrTab(view, ViTab(GM_DLG_OBSERVE_SELECT, 9));
            break;
        case VI_SELECT_NEAREST_ALLY:
            H().selectNearest(VI_MASK_ALLIES);
            break;
        case VI_CYCLE_ALLY:
            if ((arg != 0) != shift)
                H().selectNext(VI_MASK_ALLIES);
            else
                H().selectPrevious(VI_MASK_ALLIES);
            break;
        case VI_CYCLE_PARTY:
            GmViewCyclePartyMember((arg != 0) != shift);
            break;
        case VI_INTERACT:
            GmViewSelectAgent(H().getTarget(), true, 0);
            break;
        case VI_TARGET_CALLED:
            ViTargetCalled();
            break;
        case VI_ZOOM:
            H().camZoom(arg ? 1.0f : -1.0f);
            break;
        case VI_BLOCK_INTERACT:
            // The flag stays up until key 208 is released. Meanwhile selecting an agent gives no
            // action, a click does not move the character and a hero skill key switches the slot
            // instead of using it.
            GmViewSetFlags(GM_VIEW_FLAG_NO_INTERACT, 0);
            break;
        case VI_TEMPLATE:
            ViTemplateShortcut(arg);
            break;
        case VI_COMMANDER_FLAG:
            H().sendChild(view, GM_VIEW_CODE_COMPASS, VI_CTL_90, arg, 0);
            break;
        case VI_COMMANDER_CANCEL:
            H().sendChild(view, GM_VIEW_CODE_COMPASS, VI_CTL_91, 0, 0);
            break;
        case VI_PVM_DIALOG:
            GmViewTogglePvmDialog(view);
            break;
        case VI_HERO_SELECT:
            // An empty command slot has agent 0 and sends nothing. The pet commands work alike,
            // with a second test for a hero that has no pet.
            if (const uint32_t hero = H().heroCommanderAgent(arg))
                ViBroadcast(GM_MSG_HERO_SELECT, {hero});
            break;
        case VI_PET_PLAYER:
            if (const uint32_t pet = H().petOf(H().controlledAgent()))
                ViBroadcast(GM_MSG_PET_SELECT, {pet});
            break;
        case VI_PET_HERO:
            if (const uint32_t hero = H().heroCommanderAgent(arg)) {
                if (const uint32_t pet = H().petOf(hero))
                    ViBroadcast(GM_MSG_PET_SELECT, {pet});
            }
            break;
        case VI_CLEAR_TARGET:
            H().selectSetTarget(0);
            break;
        case VI_HERO_SKILL:
            // Undoes the packing of ViFindCommand: 10 becomes commander 10 / 8 = 1 and slot 10 % 8
            // = 2.
            GmViewHeroSkillKey(arg / VI_HERO_SKILL_SLOTS, arg % VI_HERO_SKILL_SLOTS);
            break;
        case VI_SMART_TARGET:
            ViSmartTarget();
            break;
        case VI_LOOK_AT_TARGET: {
            // The camera turns to the manual target if there is one. An automatic target is first
            // made the selected one, so the camera and the selection point at the same agent.
            uint32_t target = H().getManualTarget();
            if (!target) {
                target = H().getAutoTarget();
                if (target)
                    H().selectSetTarget(target);
            }
            if (target)
                H().camSetLookAtAgent(target);
            break;
        }
        case VI_UNDO:
            ViUndo(view);
            break;
        case VI_START_MENU:
            // Which of the two start menus exists tells which one to address; each expects its own
            // message number.
            if (view && FrameGetChild(view, GM_VIEW_CODE_START_MENU))
                H().sendChild(view, GM_VIEW_CODE_START_MENU, VI_CTL_97, 0, 0);
            else
                H().sendChild(view, GM_VIEW_CODE_MOBILE_START_MENU, VI_CTL_86, 0, 0);
            break;
        case VI_NAMES_OVERRIDE:
            ViNamesOverride();
            break;
        case VI_SCREEN_RIGHT:
            H().selectRight(ViFoeMask());
            break;
        case VI_SCREEN_LEFT:
            H().selectLeft(ViFoeMask());
            break;
        case VI_PARTY_WINDOW_MSG:
            // The message goes out only while the party window exists and its code is not hidden,
            // so the key cannot work a window the player does not see.
            if (view && FrameGetChild(view, GM_VIEW_CODE_PARTY) &&
                !GmViewIsCodeHidden(view, GM_VIEW_CODE_PARTY))
                H().sendChild(view, GM_VIEW_CODE_PARTY, VI_CTL_86, 0, 0);
            break;
        case VI_WEAPON_SWAP:
            H().sendChild(view, GM_VIEW_CODE_WEAPON_BAR, VI_CTL_87, arg, 0);
            break;
        case VI_GAMEPAD_CURSOR:
            H().toggleGamepadCursor();
            break;
        default:
            break;
    }
}

// Step 4: a key bound to start-menu items none of which is enabled.
bool ViStartMenuSwallows(uint32_t key) {
    bool bound = false;
    for (uint32_t d = 0; d < GM_DLG_COUNT; ++d) {
        // Several dialogs may share a key. One existing and enabled item is enough to let the key
        // through at once, and a key with no existing item passes too; only a key whose items are
        // all disabled is swallowed.
        const GmFloatingDialog& row = GmViewGetDialogRow(d);
        if (row.key != key || row.startItem >= START_MENU_ITEMS)
            continue;
        if (!H().startItemExists(row.startItem))
            continue;
        if (H().startItemEnabled(row.startItem))
            return false;
        bound = true;
    }
    return bound;
}

// ---------------------------------------------------------------------------
// Drag and drop

uint32_t ViDropResult(const FrameMsgDrag& drag, bool* passOn) {
    // Gold, items and bags can be dropped on the world only on a game map and outside a cinematic.
    // The other drag codes do not depend on this.
    const bool world = ViGameMap() && !H().cinematicRunning();
    switch (drag.value) {
        case VI_DRAG_COMPASS:
            return 1;
        case VI_DRAG_GOLD:
            return world && GmItemCanDropGold() ? VI_DROP_DISCARD : 0;
        case VI_DRAG_ITEM: {
            // For item drags the data points at the item's id. Missing data reads as item 0, which
            // is refused.
            const uint32_t item = drag.data ? *static_cast<const uint32_t*>(drag.data) : 0;
            return world && item && GmItemCanDrop(item) ? VI_DROP_DISCARD : 0;
        }
        case VI_DRAG_ITEM_BAG: {
            const uint32_t item = drag.data ? *static_cast<const uint32_t*>(drag.data) : 0;
            // The drag's item may be gone by now: only a known item has a bag.
            if (!world || !item || !ItemCliGetItemInventory(item))
                return 0;
            return GmItemCanDropBag(item) ? VI_DROP_DISCARD : 0;
        }
        case VI_DRAG_CART:
            return VI_DROP_DISCARD;
        case VI_DRAG_SKILL: {
            const uint32_t* skill = static_cast<const uint32_t*>(drag.data);
            // A skill dragged from a bar slot, its third word not being 8, is accepted for removal
            // in an outpost. A skill from a list, a skill elsewhere or a drag without data is
            // passed on instead.
            if (skill && skill[2] != VI_SKILL_FROM_LIST && ViOutpost())
                return VI_DROP_DISCARD;
            *passOn = true;
            return 0;
        }
        case VI_DRAG_SHORTCUT_REMOVE:
            return VI_DRAG_SHORTCUT_REMOVE;
        case VI_DRAG_SHORTCUT:
            return VI_DRAG_SHORTCUT;
        case VI_DRAG_VALUE: {
            const float point[2] = {drag.x, drag.y};
            // The hover pick below uses the stored pointer, so the drag's position must be stored
            // first; otherwise the agent under an older position would be tested.
            ViSetPointer(point);
            GmViewSetFlags(GM_VIEW_FLAG_POINTER_INSIDE | GM_VIEW_FLAG_DRAG_HOVER, 0);
            const uint32_t agent = H().hoverAgent();
            // Accepts the drop only over a valid agent of type 0x200 whose data flags contain 0x4.
            // The drag code itself is the answer, and ViDrop looks for the same number.
            return agent && H().agentValid(agent) &&
                           H().agentType(agent) == VI_AGENT_TYPE_DRAG_TARGET &&
                           (H().agentDataFlags(agent) & VI_AGENT_DATA_FLAG_DRAG_TARGET)
                       ? VI_DRAG_VALUE
                       : 0;
        }
        default:
            *passOn = true;
            // This 0 is not a refusal: with passOn set, GmViewInputProc returns before it writes
            // the result and leaves the drag to its caller.
            return 0;
    }
}

void ViDrop(FrameId view, const FrameMsgDrag& drag) {
    // Expects the codes of ViDropResult. A missing result word reads as 0, which is refused by
    // every case that tests the result; the compass drag does not look at it.
    const uint32_t result = drag.result ? *reinterpret_cast<const uint32_t*>(drag.result) : 0;
    switch (drag.value) {
        case VI_DRAG_COMPASS: {
            uintptr_t compassResult = 0;
            H().sendChild(view, GM_VIEW_CODE_COMPASS, VI_CTL_86, reinterpret_cast<uintptr_t>(&drag),
                          reinterpret_cast<uintptr_t>(&compassResult));
            break;
        }
        case VI_DRAG_GOLD:
            if (result != VI_DROP_DISCARD)
                break;
            // With more than one piece of gold the player is asked for an amount, and a second
            // drop is ignored while that dialog is open. Otherwise a single piece is discarded
            // without asking.
            if (H().carriedGold() > 1) {
                if (FrameGetChild(view, GM_VIEW_CODE_GOLD_SPLIT))
                    break;
                // Static because the dialog is given their address as its creation parameter, and
                // that address has to stay good after this function returns.
                static const uint32_t s_texts[2] = {VI_GOLD_TEXT_TITLE, VI_GOLD_TEXT_PROMPT};
                const FrameId dialog =
                    FrameCreate(view, 0, GM_VIEW_CODE_GOLD_SPLIT, GmGoldSplitProc,
                                reinterpret_cast<uintptr_t>(s_texts), nullptr);
                if (dialog && FrameIsValid(dialog))
                    FramePushClass(dialog, UiCtlDlgProc, 0);
            } else {
                H().discardGold(1);
            }
            break;
        case VI_DRAG_ITEM:
        case VI_DRAG_ITEM_BAG:
            if (result == VI_DROP_DISCARD && drag.data)
                H().offerItemDiscard(view, *static_cast<const uint32_t*>(drag.data));
            break;
        case VI_DRAG_VALUE:
            if (result == VI_DRAG_VALUE) {
                // The agent is picked again at the pointer of the last drag-over or move, since it
                // may have moved or gone in between. Only its validity is checked here; its type
                // and flags were tested when the result was formed.
                const uint32_t agent = H().hoverAgent();
                if (agent && H().agentValid(agent))
                    H().useOnAgent(agent, drag.data ? *static_cast<const uint32_t*>(drag.data) : 0);
            }
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// Mouse and sticks

void ViMouseDown(FrameId view, const FrameMsgMouse& mouse) {
    // A shown observer list or a cinematic keeps presses from the world. Releases are not held
    // back in this way, see ViMouseUp.
    if (ViObserverListOpen(view) || H().cinematicRunning())
        return;
    const bool observing = ViObserving();
    if (mouse.button == 0) {
        // Button 0 counts as a click on the world only when no other button is held. Pressed
        // together with another one, it closes the interaction dialogs and stops the walk, after
        // which the walk controller gets the combined button state.
        if (mouse.buttons == 1) {
            GmViewWorldClick(view, &mouse);
        } else if (!observing) {
            H().closeInteractionDialogs(view);
            H().walkStop();
        }
        if (!observing)
            H().walkMouseButton(mouse.buttons, true);
        return;
    }
    // The camera drag is requested by button 1 while bit 4 is clear or by button 2 while bit 2 is
    // clear. When the bit tested is set, the press neither asks for the drag nor captures the
    // button again.
    if ((mouse.button == 1 && !(mouse.buttons & 4)) ||
        (mouse.button == 2 && !(mouse.buttons & 2))) {
        H().camSetMode(GM_CAM_REQUEST_DRAG, 1);
        // Only a held button can be captured (a press the pad's cursor
        // replayed may be released already).
        if (FrameIsMouseButtonDown(mouse.button))
            FrameCaptureMouseButton(mouse.button);
    }
    if (!observing)
        H().walkMouseButton(mouse.buttons, true);
}

// Has no test for a cinematic or the observer list, so a drag or walk that began before either of
// them still gets its end. The release is reported to the walk controller before the new button
// state.
void ViMouseUp(const FrameMsgMouse& mouse) {
    const bool observing = ViObserving();
    if (mouse.button == 0) {
        if (!observing) {
            H().walkMouseRelease();
            H().walkMouseButton(mouse.buttons, false);
        }
        return;
    }
    if (mouse.button == 1 || mouse.button == 2)
        H().camSetMode(GM_CAM_REQUEST_DRAG, 0);
    if (!observing)
        H().walkMouseButton(mouse.buttons, false);
}

void ViMouseMove(const FrameMsgMouse& mouse) {
    const float point[2] = {mouse.x, mouse.y};
    ViSetPointer(point);
    // The inside bit stands in either the set or the clear argument, following the record. A plain
    // move also ends the drag hover that ViDropResult turned on.
    GmViewSetFlags(mouse.inside ? GM_VIEW_FLAG_POINTER_INSIDE : 0,
                   GM_VIEW_FLAG_DRAG_HOVER | (mouse.inside ? 0 : GM_VIEW_FLAG_POINTER_INSIDE));
    if (!ViObserving())
        H().walkMouseMove(point);
}

void ViWheel(FrameId view, const FrameMsgMouse& mouse) {
    float delta = 0.0f;
    static_assert(sizeof(delta) == sizeof(mouse.button), "the wheel's amount is a float's bits");
    // The wheel's amount travels as the bits of a float in the integer button field. Copying the
    // bytes keeps the bits; a cast would convert the integer's value instead.
    std::memcpy(&delta, &mouse.button, sizeof(delta));
    // An amount below 120 is dropped, not saved up for the next message. 240 zooms by 2 and -120
    // by -1, while two messages of 60 do nothing.
    if (ViObserverListOpen(view) || H().cinematicRunning() || !std::isfinite(delta) ||
        std::fabs(delta) < VI_WHEEL_STEP)
        return;
    H().camZoom(delta / VI_WHEEL_STEP);
}

// True when the stick was the view's.
bool ViStick(FrameId view, const FrameMsgGamepadStick& stick) {
    // A cinematic consumes every stick, even codes the view does not know, so nothing further
    // along reacts to them.
    if (H().cinematicRunning())
        return true;
    // A value that is not finite becomes 0, which reads as a centred axis and keeps it out of the
    // camera and walk arithmetic.
    const float x = std::isfinite(stick.x) ? stick.x : 0.0f;
    const float y = std::isfinite(stick.y) ? stick.y : 0.0f;
    if (stick.code == VI_STICK_PAN) {
        H().camSetPanInput(x, y);
        return true;
    }
    // An observer's walk stick is consumed as well, but neither closes dialogs nor reaches the
    // walk controller.
    if (stick.code == VI_STICK_WALK) {
        if (!ViObserving()) {
            H().closeInteractionDialogs(view);
            const float input[2] = {x, y};
            H().walkSetStickInput(input);
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Developer keys

void ViConciseToggle(FrameId view, bool engage) {
    LogMsg(LOG_DEBUG, engage ? "Engaging quick-toggle of concise skill descriptions."
                             : "Disengaging quick-toggle of concise skill descriptions.");
    // The preference is flipped when the key goes down and again when it is released, so holding
    // the key shows the opposite setting and letting go restores it. Every engage therefore needs
    // its release, which GM_VIEW_FLAG_CONCISE records for GmViewKeyUp.
    PrefSetFlag(VI_PREF_CONCISE, PrefGetFlag(VI_PREF_CONCISE) ? 0 : 1);
    GmViewSetFlags(engage ? GM_VIEW_FLAG_CONCISE : 0, engage ? 0 : GM_VIEW_FLAG_CONCISE);
    // The key is registered under one set of flags at a time: the developer flags while idle and
    // the held flags while engaged. The old registration has to be removed with the flags it was
    // made with before the other is added.
    FrameUnregisterKey(view, GM_DEV_KEY_CONCISE, engage ? GM_KEY_FLAGS_DEV : GM_KEY_FLAGS_HELD);
    FrameRegisterKey(view, GM_DEV_KEY_CONCISE, engage ? GM_KEY_FLAGS_HELD : GM_KEY_FLAGS_DEV);
}

// Follows the same near-to-far segment as ViWorldPoint, from the stored pointer, but tests the
// props. It changes nothing in the game and only logs the outcome: the file id when the hit has
// one, otherwise the name.
void ViPropRay() {
    if (!MapIsCreated() || !MapGetCurrentData()) {
        LogMsg(LOG_DEBUG, "No prop intersection found");
        return;
    }
    Coord3f nearPoint;
    Coord3f farPoint;
    GrTransformUnprojectPoint(&nearPoint, s_vi.pointer[0], s_vi.pointer[1], false);
    GrTransformUnprojectPoint(&farPoint, s_vi.pointer[0], s_vi.pointer[1], true);
    const Coord3f delta{farPoint.x - nearPoint.x, farPoint.y - nearPoint.y,
                        farPoint.z - nearPoint.z};
    MapPropHit hit{};
    if (!MapPropRayTest(nearPoint, delta, &hit))
        LogMsg(LOG_DEBUG, "No prop intersection found");
    else if (hit.fileId)
        LogMsg(LOG_DEBUG, "Intersection with prop file 0x%x found", hit.fileId);
    else
        LogMsg(LOG_DEBUG, u"Intersection with prop file \"%s\" found", hit.name ? hit.name : u"");
}

void ViDevDialog(FrameId view, uint32_t code) {
    // The same key opens and closes the dialog. A child that is already being destroyed is left
    // alone, and no second one is created under its code until it has gone.
    if (const FrameId child = FrameGetChild(view, code)) {
        if (!FrameIsDestroying(child))
            FrameDestroy(child);
        return;
    }
    if (code == DLG_DEV_SOUND_CHILD) {
        if (const FrameId dialog =
                FrameCreate(view, 32, code, DlgDevSoundProc, 0, u"GmView-DlgDevSound"))
            FramePushClass(dialog, UiCtlDlgProc, 65);
    } else {
        FrameCreate(view, 0, code, DlgDevTextProc, 0, u"DevText");
    }
    FrameApplyForm(view, GM_VIEW_DIALOG_FORM);
}

}  // namespace

// ---------------------------------------------------------------------------
// The host

void GmViewInputSetHost(const GmViewInputHost* host) {
    s_inputHost = host ? host : &VI_DEFAULT_HOST;
}

const GmViewInputHost& GmViewInputGetHost() {
    return H();
}

const GmViewInputHost& GmViewInputGetDefaultHost() {
    return VI_DEFAULT_HOST;
}

// ---------------------------------------------------------------------------
// State

void GmViewInputReset(FrameId view) {
    // The whole state is replaced first, which clears the pointer, the meter and the developer
    // location. The view has to be stored afterwards or it would be wiped with them.
    s_vi = ViState{};
    s_vi.view = view;
}

float GmViewGetClickMeter() {
    return s_vi.clickMeter;
}

void GmViewLowerClickMeter(float seconds) {
    // A step that is zero, negative or not finite is ignored, and the meter stops at 0: 2.5
    // lowered by 0.5 gives 2.0, and 0.3 lowered by 0.5 gives 0.
    if (std::isfinite(seconds) && seconds > 0.0f)
        s_vi.clickMeter = s_vi.clickMeter > seconds ? s_vi.clickMeter - seconds : 0.0f;
}

void GmViewGetPointer(float point[2]) {
    point[0] = s_vi.pointer[0];
    point[1] = s_vi.pointer[1];
}

// ---------------------------------------------------------------------------
// Messages

bool GmViewInputProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
    (void)p2;
    // True means the message ends here; false lets the caller go on with it. Key and mouse
    // messages return true even without a record, while a stick without a record or with an
    // unknown code returns false.
    const FrameId view = hdr->frameId;
    *result = 0;
    switch (hdr->msgId) {
        case FRAME_MSG_GAMEPAD_STICK:
            return p1 && ViStick(view, *reinterpret_cast<const FrameMsgGamepadStick*>(p1));
        case FRAME_MSG_GAMEPAD_CURSOR_MODE:
            // Both sticks are centred when the cursor mode changes, so a push reported earlier
            // does not go on walking or panning. The message still goes on afterwards.
            if (p1 && !H().cinematicRunning() && !ViObserving()) {
                H().camSetPanInput(0.0f, 0.0f);
                const float none[2] = {0.0f, 0.0f};
                H().walkSetStickInput(none);
            }
            return false;
        case FRAME_MSG_KEY_DOWN:
            if (p1) {
                const auto* key = reinterpret_cast<const FrameMsgKey*>(p1);
                GmViewKeyDown(view, key->key, key->modifiers);
            }
            return true;
        case FRAME_MSG_KEY_UP:
            if (p1)
                GmViewKeyUp(view, reinterpret_cast<const FrameMsgKey*>(p1)->key);
            return true;
        case FRAME_MSG_MOUSE_DOWN:
            if (p1)
                ViMouseDown(view, *reinterpret_cast<const FrameMsgMouse*>(p1));
            return true;
        case FRAME_MSG_DRAG_OVER:
            if (p1) {
                const auto& drag = *reinterpret_cast<const FrameMsgDrag*>(p1);
                bool passOn = false;
                const uint32_t drop = ViDropResult(drag, &passOn);
                // Tested before the result is written, so a drag the view does not know keeps
                // whatever its result word held.
                if (passOn)
                    return false;
                if (drag.result)
                    *reinterpret_cast<uint32_t*>(drag.result) = drop;
            }
            return true;
        case FRAME_MSG_DROP:
            if (p1)
                ViDrop(view, *reinterpret_cast<const FrameMsgDrag*>(p1));
            return true;
        case FRAME_MSG_MOUSE_MOVE:
            if (p1)
                ViMouseMove(*reinterpret_cast<const FrameMsgMouse*>(p1));
            return true;
        case FRAME_MSG_MOUSE_MOVE_RELATIVE:
            if (p1) {
                const auto& mouse = *reinterpret_cast<const FrameMsgMouse*>(p1);
                H().camRotate(mouse.buttons, mouse.x, mouse.y);
            }
            return true;
        case FRAME_MSG_MOUSE_UP:
            if (p1)
                ViMouseUp(*reinterpret_cast<const FrameMsgMouse*>(p1));
            return true;
        case FRAME_MSG_MOUSE_WHEEL:
            if (p1)
                ViWheel(view, *reinterpret_cast<const FrameMsgMouse*>(p1));
            return true;
        case FRAME_MSG_CURSOR_SHOW:
            if (p1)
                return false;
            GmViewSetFlags(GM_VIEW_FLAG_POINTER_MOVED, 0);
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------
// Keys

void GmViewKeyDown(FrameId view, uint32_t key, uint32_t modifiers) {
    // 1. Developer keys.
    if (MissionCliIsGameMaster() && GmViewGameMasterKey(view, key, modifiers))
        return;
    // 2. The free camera.
    if (H().camGetMode(GM_CAM_REQUEST_FREE) && H().camFreeKeyDown(key))
        return;
    // 3. A cinematic swallows every key.
    if (H().cinematicRunning())
        return;
    // 4. Start-menu bindings of which none is enabled.
    if (ViStartMenuSwallows(key))
        return;
    // 5. The observer game list.
    if (key == GM_KEY_OBSERVER_LIST) {
        // Tested ahead of the shown list, so the key that opens the list also closes it.
        H().toggleObserverList(view);
        return;
    }
    if (ViObserverListOpen(view)) {
        // A shown list swallows every key that gets this far; the undo key is the one that does
        // something, closing it.
        if (key == GM_KEY_UNDO)
            H().toggleObserverList(view);
        return;
    }
    // 6. The walk controller.
    if (!ViObserving() && !H().camGetMode(GM_CAM_REQUEST_FREE)) {
        // The walk controller sees the key before the command table. A key it takes closes the
        // interaction dialogs and runs no command, so a key bound to both walks.
        bool handled = false;
        H().walkKeyDown(key, &handled);
        if (handled) {
            H().closeInteractionDialogs(view);
            return;
        }
    }
    // 7. The command table.
    ViRunCommand(view, ViFindCommand(key), modifiers);
}

// Unlike the key press, a release is not stopped by a cinematic, the observer list or the start
// menu. Something held when one of those began would otherwise stay on after the key is let go.
void GmViewKeyUp(FrameId view, uint32_t key) {
    if (MissionCliIsGameMaster() && key == GM_DEV_KEY_CONCISE &&
        (GmViewGetFlags() & GM_VIEW_FLAG_CONCISE)) {
        ViConciseToggle(view, false);
        return;
    }
    switch (key) {
        case 176:
            H().camSetFreeLook(0);
            break;
        case 144:
            H().camSetLookBehind(0);
            break;
        case 137:
            ViNamesHeld(0, false);
            break;
        case 148:
            ViNamesHeld(1, false);
            break;
        case 208:
            GmViewSetFlags(0, GM_VIEW_FLAG_NO_INTERACT);
            break;
        default:
            break;
    }
    // Both controllers hear of the release even when a case above has used it, since either may
    // have taken the press. Whether the walk controller handled it makes no difference here.
    H().camFreeKeyUp(key);
    if (!ViObserving()) {
        bool handled = false;
        H().walkKeyUp(key, &handled);
    }
}

uint32_t GmViewGetKeyAction(uint32_t key) {
    return ViFindCommand(key).action;
}

// Counts the rows of the command table. The 7 * 8 = 56 hero skill keys, which ViFindCommand
// derives from their ranges, are not included.
uint32_t GmViewGetKeyActionCount() {
    return uint32_t(std::size(VI_COMMANDS));
}

// An observer gets the common keys but neither the playing keys, the hero skills nor the walk
// keys. The choice is made at registration, so the keys have to be registered again when the view
// changes between the two.
void GmViewRegisterKeys(FrameId view) {
    if (!ViObserving()) {
        for (const uint32_t key : VI_KEYS_PLAYING)
            FrameRegisterKey(view, key, GM_KEY_FLAGS_COMMAND);
        for (const uint32_t first : VI_HERO_SKILL_FIRST)
            for (uint32_t slot = 0; slot < VI_HERO_SKILL_SLOTS; ++slot)
                FrameRegisterKey(view, first + slot, GM_KEY_FLAGS_COMMAND);
        H().walkRegisterKeys(view);
    }
    for (const uint32_t key : VI_KEYS_ALWAYS)
        FrameRegisterKey(view, key, GM_KEY_FLAGS_COMMAND);
    GmViewRegisterGameMasterKeys(view);
    // Added only while the free camera is on. Key GM_DEV_KEY_FREE_CAMERA therefore changes the
    // mode first and then registers everything anew.
    if (H().camGetMode(GM_CAM_REQUEST_FREE))
        H().camRegisterFreeKeys(view);
}

void GmViewRegisterGameMasterKeys(FrameId view) {
    if (!MissionCliIsGameMaster())
        return;
    for (const uint32_t key : VI_KEYS_DEV)
        FrameRegisterKey(view, key, GM_KEY_FLAGS_DEV);
}

// Turns the two name flags into one agent mask; whoever changes those flags calls this afterwards.
// A player on a game map with both flags up gets 0x2008 | 0xa000693 = 0xa00269b, and with neither
// flag the mask is 0.
void GmViewApplyNameDisplay() {
    const uint32_t flags = GmViewGetFlags();
    const bool gameMap = ViGameMap();
    uint32_t mask = 0;
    if (flags & GM_VIEW_FLAG_PREF_90)
        mask = gameMap ? VI_MASK_FOES_GAME : VI_MASK_FOES_ELSEWHERE;
    if (flags & GM_VIEW_FLAG_PREF_89) {
        if (!gameMap)
            mask |= VI_MASK_NAMES_ELSEWHERE;
        else
            mask |= ViObserving() ? VI_MASK_NAMES_GAME_OBSERVING : VI_MASK_NAMES_GAME;
    }
    H().setNameMask(mask);
}

// ---------------------------------------------------------------------------
// Selection

uint32_t GmViewSelectAction(uint32_t agent, bool interact, uint32_t selectFlags) {
    // Two preconditions on the caller: a selection marked as not interacting must not arrive here,
    // and a double click must also be marked as due to a click.
    ASSERT_TEXT(!(selectFlags & GM_SELECT_NO_INTERACT),
                "!(selectFlags & UiMsgGameSelect::FLAG_NO_INTERACT)");
    ASSERT_TEXT(!((selectFlags & GM_SELECT_DBL_CLICK) && !(selectFlags & GM_SELECT_DUE_TO_CLICK)),
                "!( (selectFlags & UiMsgGameSelect::FLAG_DBL_CLICK) && !(selectFlags & "
                "UiMsgGameSelect::FLAG_DUE_TO_CLICK) )");
    // Compares the two low bits alone, so further flags in the value do not stop a selection from
    // counting as a single click.
    const bool singleClick = (selectFlags & 3) == GM_SELECT_DUE_TO_CLICK;
    const uint32_t controlled = H().controlledAgent();
    // The cases without an action: no valid agent, an observer, interaction blocked by key 208, a
    // single click while GM_VIEW_FLAG_NO_PREF_21 is up, no controlled character, one that is
    // inert, or the character itself. A double click or a key is not stopped by that single-click
    // flag.
    if (!agent || !H().agentValid(agent) || ViObserving() ||
        (GmViewGetFlags() & GM_VIEW_FLAG_NO_INTERACT) ||
        (singleClick && (GmViewGetFlags() & GM_VIEW_FLAG_NO_PREF_21)) || !controlled ||
        (H().agentViewFlags(controlled) & VI_VIEW_FLAG_INERT) || agent == controlled)
        return GM_CORE_ACTION_NONE;
    if (singleClick && H().agentType(agent) == VI_MASK_CHAR) {
        const uint32_t allegiance = H().agentAllegiance(agent);
        // A single click on a character of these allegiances yields no action. A double click or a
        // key press goes on to the action chosen below.
        if (allegiance == 1 || allegiance == 2 || allegiance == 4 || allegiance == 5)
            return GM_CORE_ACTION_NONE;
    }
    uint32_t action = H().coreActionFor(agent);
    // An explicit interaction turns actions 0, 2, 3 and 5 into 1 and leaves the rest alone. Action
    // 0 is a real action and must not be confused with GM_CORE_ACTION_NONE, which passes through
    // unchanged.
    if (interact && (action == 0 || action == 2 || action == 3 || action == 5))
        action = 1;
    return action;
}

void GmViewSelectAgent(uint32_t agent, bool interact, uint32_t selectFlags) {
    uint32_t action = GmViewSelectAction(agent, interact, selectFlags);
    const bool singleClick = (selectFlags & 3) == GM_SELECT_DUE_TO_CLICK;
    if (action == GM_CORE_ACTION_NONE) {
        // With nothing to do, holding the chat modifier turns the selection into a callout: kind 0
        // for an inert character and 10 for any other agent. A single click sends none.
        if (!singleClick && agent && H().agentValid(agent) && H().chatModifierHeld()) {
            const bool inert = H().agentType(agent) == VI_MASK_CHAR &&
                               (H().agentViewFlags(agent) & VI_VIEW_FLAG_INERT);
            H().sendCallout(inert ? 0 : 10, agent);
        }
        return;
    }
    if (action == 0) {
        const ConstMission* mission = ConstMissionGetClientData(MissionCliGetMissionId());
        // The meter runs in missions of kind 7 or 11 that do not carry the flag against it. A
        // mission id without data is skipped.
        if (mission &&
            (mission->kind[0] == VI_MISSION_KIND_METER_1 ||
             mission->kind[0] == VI_MISSION_KIND_METER_2) &&
            !(mission->flags & VI_MISSION_FLAG_NO_METER)) {
            s_vi.clickMeter += 1.0f;
            if (s_vi.clickMeter >= GM_VIEW_CLICK_METER_HINT) {
                // The count starts again at every threshold, also when the hint window is hidden
                // and nothing is shown, so the next hint takes a full run of actions once more.
                s_vi.clickMeter = 0.0f;
                if (!s_vi.view || !GmViewIsCodeHidden(s_vi.view, GM_VIEW_CODE_HINT)) {
                    // The hint record holds a pointer into this buffer, so the buffer has to stay
                    // in scope until the broadcast has returned.
                    TextBuffer text;
                    TextEncodeIdBuf(&text, VI_HINT_TEXT);
                    const CharUiHint hint{CHAR_HINT_ID_BIT_CLIENT,
                                          {text.Ptr(), nullptr, nullptr},
                                          0,
                                          0,
                                          0,
                                          VI_HINT_MS,
                                          VI_HINT_KIND};
                    FrameBroadcastMsg(FRAME_MSG_GAME + GM_MSG_HINT,
                                      reinterpret_cast<uintptr_t>(&hint), 0);
                }
            }
        }
    }
    if (selectFlags & GM_SELECT_DUE_TO_CLICK)
        H().camNoteClickMove();
    // The target may still change here but the action does not; it stays 0, as worked out for the
    // agent that was passed in.
    if (action == 0) {
        const uint32_t automatic = H().getAutoTarget();
        if (automatic && automatic != agent && H().coreActionFor(automatic) == GM_CORE_ACTION_NONE)
            agent = automatic;
    }
    H().coreDoAction(action, agent, singleClick);
}

void GmViewWorldClick(FrameId view, const void* record) {
    const auto& mouse = *static_cast<const FrameMsgMouse*>(record);
    const float screen[2] = {mouse.x, mouse.y};
    float world[3] = {};
    // A click that meets no point of the map ends here, before dialogs close and before an agent
    // is picked, so even a click on an agent needs map behind it.
    if (!H().worldPoint(screen, world))
        return;
    H().closeInteractionDialogs(view);
    // Takes the key focus from whatever control had it, such as a text field, once the click is
    // known to be for the world.
    FrameSetKeyFocus(0);
    const bool observing = ViObserving();
    // Ctrl, Alt and Shift together with the option bit make the camera follow the picked
    // character. The click ends here even when none was found, so it does not turn into a move.
    if ((mouse.modifiers & VI_MOD_ALL) == VI_MOD_ALL && H().optionBit2()) {
        const uint32_t agent = H().pickAgent(VI_MASK_CHAR, screen);
        if (agent && H().agentValid(agent))
            H().camFollowAgent(agent);
        return;
    }
    // A record with flag bit 2 skips the pick and goes straight to moving, even with an agent
    // under the pointer.
    if (!(mouse.flags & 2)) {
        const uint32_t agent =
            H().pickAgent(observing ? VI_MASK_PICK_OBSERVING : VI_MASK_PICK, screen);
        if (agent && H().agentValid(agent)) {
            // The selection is broadcast rather than made directly, with 3 as the first word for a
            // double click and 2 for a single one.
            ViBroadcast(GM_MSG_SELECT_AGENT, {(mouse.flags & FRAME_MOUSE_DOUBLE) ? 3u : 2u, agent});
            return;
        }
    }
    // Clicking the ground moves the character unless the player observes, one of the two flags
    // forbids it or the mission is the one without click-to-move.
    if (observing || (GmViewGetFlags() & (GM_VIEW_FLAG_NO_INTERACT | GM_VIEW_FLAG_NO_PREF_23)) ||
        MissionCliGetMissionId() == VI_MISSION_NO_CLICK_MOVE)
        return;
    H().camNoteClickMove();
    H().walkClickMove(screen);
}

void GmViewCancelAction(FrameId view) {
    H().sendCancelAction();
    H().sendPosition();
    H().walkCancel();
    // The same compass message carries the commander groups 0 to 7 for the flag keys; 8 lies just
    // past them.
    H().sendChild(view, GM_VIEW_CODE_COMPASS, VI_CTL_90, 8, 0);
}

// Closes the open floating dialogs except the trade window and, when asked, the minion dialog.
// Frames that are collapsed or already being destroyed are passed over and do not count. The
// result tells ViUndo whether the key has been used up; the message sent to the chat at the end
// has no part in it.
bool GmViewCloseDialogs(FrameId view, bool keep29) {
    bool closed = false;
    for (uint32_t d = 0; d < GM_DLG_COUNT; ++d) {
        if (d == GM_DLG_TRADE || (keep29 && d == GM_DLG_PARTY_MINIONS))
            continue;
        const FrameId frame = DialogGetFrame(view, d);
        if (!frame || FrameIsDestroying(frame) || UiCtlDlgIsCollapsed(frame))
            continue;
        FrameClose(frame);
        closed = true;
    }
    H().sendChild(view, GM_VIEW_CODE_CHAT, VI_CTL_86, 0, 0);
    return closed;
}

void GmViewStartWhisper(FrameId view, const char16_t* name) {
    H().sendChild(view, GM_VIEW_CODE_CHAT, VI_CTL_91, reinterpret_cast<uintptr_t>(name), 0);
}

void GmViewHeroSkillKey(uint32_t commander, uint32_t slot) {
    const uint32_t hero = H().heroCommanderAgent(commander);
    // A slot without a skill is refused before any of the three requests, as is a commander
    // without a hero.
    if (!hero || slot >= VI_HERO_SKILL_SLOTS || !H().heroSkill(hero, slot))
        return;
    // While key 208 is held, the slot is switched on or off, and this works on every map. Using or
    // cancelling a skill below needs a game map, and a skill already active is cancelled rather
    // than used again.
    if (GmViewGetFlags() & GM_VIEW_FLAG_NO_INTERACT) {
        H().heroToggleSkill(hero, slot);
        return;
    }
    if (!ViGameMap())
        return;
    if (H().heroSkillActive(hero, slot))
        H().heroCancelSkill(hero, slot);
    else
        H().heroUseSkill(hero, slot);
}

namespace {

// A member of kind 1 is broadcast by agent and one of kind 0 by player, so the id must be read
// together with the kind. Other kinds are ignored.
void ViBroadcastMember(const PartyMember& member) {
    if (member.kind == 1)
        ViBroadcast(GM_MSG_SELECT_AGENT, {4, member.id});
    else if (member.kind == 0)
        ViBroadcast(GM_MSG_SELECT_PLAYER, {4, member.id});
}

}  // namespace

void GmViewSelectPartyMember(uint32_t index) {
    if (const PartyMember* member = H().partyMember(index))
        ViBroadcastMember(*member);
}

void GmViewCyclePartyMember(bool forward) {
    const uint32_t count = H().partyMemberCount();
    if (!count)
        return;
    // The cycle starts from the hovered character, then from the current target, then from the
    // controlled character. The hovered agent counts only when it is a valid character; the target
    // is taken whatever its type.
    uint32_t current = H().hoverAgent();
    if (!current || !H().agentValid(current) || H().agentType(current) != VI_MASK_CHAR)
        current = H().getTarget();
    if (!current)
        current = H().controlledAgent();
    uint32_t at = count;  // none found: start before the first (or after the last)
    for (uint32_t i = 0; i < count; ++i) {
        const PartyMember* member = H().partyMember(i);
        // Only members of kind 1 carry an agent id that can be compared. A current agent that is
        // not in the party leaves at equal to count.
        if (member && member->kind == 1 && member->id == current) {
            at = i;
            break;
        }
    }
    // Wraps at both ends. With four members, forward from 3 gives (3 + 1) % 4 = 0 and back from 0
    // gives (0 + 4 - 1) % 4 = 3; count is added before the 1 is taken off because the numbers are
    // unsigned.
    uint32_t next = 0;
    if (at == count)
        next = forward ? 0 : count - 1;
    else
        next = forward ? (at + 1) % count : (at + count - 1) % count;
    if (const PartyMember* member = H().partyMember(next))
        ViBroadcastMember(*member);
}

// ---------------------------------------------------------------------------
// Developer keys

uint32_t GmViewGameMasterKey(FrameId view, uint32_t key, uint32_t modifiers) {
    ASSERT_TEXT(MissionCliIsGameMaster(), "MissionCliIsGameMaster()");
    // The modifiers must match exactly. Returning 0 lets GmViewKeyDown go on, so the same key can
    // still serve as an ordinary command.
    if (modifiers != GM_DEV_MODIFIERS)
        return 0;
    switch (key) {
        case 26:
        case 27: {
            const uint32_t count = MapGetDevLocationCount(1);
            // Answers 1 without moving, which swallows the key and avoids a remainder by zero.
            if (!count)
                return 1;
            // With five places and a stored 7, this first gives 2; key 26 then goes to (2 + 5 - 1)
            // % 5 = 1 and key 27 to 3.
            s_vi.devLocation %= count;
            s_vi.devLocation =
                key == 26 ? (s_vi.devLocation + count - 1) % count : (s_vi.devLocation + 1) % count;
            H().walkGoToDevLocation(s_vi.devLocation);
            return 1;
        }
        case 33:
        case 34:
        case 35:
        case 38:
        case 39:
        case 40:
        case 75:
        case 79:
        case 80:
        case 83:
        case 86:
            H().debugSwitch(key);
            return 1;
        case 36:
            ViDevDialog(view, DLG_DEV_SOUND_CHILD);
            return 1;
        case 37:
            ViDevDialog(view, DLG_DEV_TEXT_CHILD);
            return 1;
        case 41:
            H().sendChatCommand(u"/.write");
            return 1;
        case 42:
            ViPropRay();
            return 1;
        case 65:
            H().writeErrorLog("AvError.log");
            return 1;
        case GM_DEV_KEY_CONCISE:
            ViConciseToggle(view, true);
            return 1;
        case 69:
            // Swallowed without effect, so the key does not reach the later steps of GmViewKeyDown
            // with these modifiers.
            return 1;
        case GM_DEV_KEY_FREE_CAMERA:
            // The mode changes before the keys are registered again, because GmViewRegisterKeys
            // adds the free camera's keys according to the mode. Dropping every key first removes
            // those of the mode just left.
            H().camSetMode(GM_CAM_REQUEST_FREE, H().camGetMode(GM_CAM_REQUEST_FREE) ? 0 : 1);
            FrameUnregisterAllKeys(view);
            GmViewRegisterKeys(view);
            return 1;
        case 76: {
            // The flag and the message registrations change together, so the view receives the
            // skill events only while the log is on.
            const bool on = !(GmViewGetFlags() & GM_VIEW_FLAG_SKILL_LOG);
            GmViewSetFlags(on ? GM_VIEW_FLAG_SKILL_LOG : 0, on ? 0 : GM_VIEW_FLAG_SKILL_LOG);
            for (uint32_t msg = VI_SKILL_LOG_FIRST; msg <= VI_SKILL_LOG_LAST; ++msg) {
                if (on)
                    FrameRegisterMsg(view, msg);
                else
                    FrameUnregisterMsg(view, msg);
            }
            return 1;
        }
        case 84:
            H().walkDevMoveToPointer(s_vi.pointer);
            return 1;
        case 90:
            H().sendChatCommand(u"/.hotkey 1 4");
            return 1;
        default:
            return 0;
    }
}
