// The skill image: the square control that shows one skill everywhere in
// the game interface (skill-bar slots, skill lists, cards, progress bars,
// drag images). It draws the skill's icon with a frame cell over it as one
// quad model in content layer 5 (sort group 6) and stacks up to fifteen
// child effects (GmCtlSkImageEffect.h) over it for the skill's momentary
// states. Its owner drives it by the messages below; it reads the skill
// table and, for its requirement marks, the game state through
// GmCtlSkImageSetGame.
//
// Shared by every image (made when the procedure's first frame is created,
// released with its last): the frames texture (a 256 x 256 sheet of 56 x 56
// cells), twelve unit-quad geosets (one per frame variant), the plain and
// darkened materials of the empty skill, a grey texture for devices that
// cannot desaturate, and the shared icon texture cache (GmCtlTextureCache.h).
//
// Invariants:
// - While a skill is set the image holds one reference on its icon file in
//   the shared cache; model and material exist only from a draw (or a
//   request for the icon model) to the next change of skill, darkening or
//   icon file, and are rebuilt lazily.
// - Setting the skill shown again changes nothing. A skill id from outside
//   that is not a skill (SKILLS or more) shows the empty skill, logged once.
// - Children 1, 4, 9 and 12 are shown in a fixed order of precedence (the
//   not-allowed shade hides the others; the adrenaline fill stays beside the
//   recharge clock); the usable glow exists only while the image is usable,
//   none of them is shown and no requirement failed.
// - The other misuses (a second create, a key action out of range, a null
//   adrenaline timer, a requirement message on an image without the warning
//   style) are our own callers' contract and asserted.
// - Interface thread only; no lock.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"
#include "Vh/Const/ConstSkill.h"

#include <cstdint>

// The messages every window sends to a skill image.
enum EGmCtlSkillImageMsg : uint32_t {
    GM_CTL_SKILL_IMAGE_MSG_FLASH = FRAME_MSG_EX,  // 86: a new capture flash
    GM_CTL_SKILL_IMAGE_MSG_GET_ICON_MODEL,        // p2 GmCtlSkImageIconModel*
    GM_CTL_SKILL_IMAGE_MSG_SET_AGENT,             // p1 agent id
    GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE,        // p1 const GmCtlSkImageAdrenaline* or null
    GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE_TIMER,  // p1 const float* seconds (never null)
    GM_CTL_SKILL_IMAGE_MSG_SET_DISABLED,          // p1 flag
    GM_CTL_SKILL_IMAGE_MSG_SET_DARKENED,          // p1 flag
    GM_CTL_SKILL_IMAGE_MSG_SET_PROGRESS,          // p1 const GmCtlSkImageTime* or null
    GM_CTL_SKILL_IMAGE_MSG_SET_NOT_ALLOWED,       // p1 flag
    GM_CTL_SKILL_IMAGE_MSG_SET_MARK,              // p1 flag
    GM_CTL_SKILL_IMAGE_MSG_SET_ACTION_ID,         // p1 key action (128..297) or 0
    GM_CTL_SKILL_IMAGE_MSG_SET_HIGHLIGHT,         // p1 flag
    GM_CTL_SKILL_IMAGE_MSG_SET_PENDING,           // p1 flag
    GM_CTL_SKILL_IMAGE_MSG_SET_ACTIVE,            // p1 flag
    GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE,          // p1 const GmCtlSkImageTime* or null
    GM_CTL_SKILL_IMAGE_MSG_SET_DROP_HIGHLIGHT,    // p1 flag
    GM_CTL_SKILL_IMAGE_MSG_SET_USABLE,            // p1 flag
    GM_CTL_SKILL_IMAGE_MSG_SET_SKILL,             // p1 skill id (0: none)
};

// Styles.
constexpr uint32_t GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME = 0x1000;
constexpr uint32_t GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS = 0x2000;

// Child codes of the effects.
enum EGmCtlSkImageChild : uint32_t {
    GM_CTL_SK_CHILD_DISABLED = 0,
    GM_CTL_SK_CHILD_ADRENALINE = 1,
    GM_CTL_SK_CHILD_FLASH = 2,
    GM_CTL_SK_CHILD_PROGRESS = 3,
    GM_CTL_SK_CHILD_NOT_ALLOWED = 4,
    GM_CTL_SK_CHILD_MARK = 5,
    GM_CTL_SK_CHILD_HOTKEY = 6,
    GM_CTL_SK_CHILD_DOWNLOAD = 7,
    GM_CTL_SK_CHILD_HIGHLIGHT = 8,
    GM_CTL_SK_CHILD_PENDING = 9,
    GM_CTL_SK_CHILD_ACTIVE = 10,
    GM_CTL_SK_CHILD_USABLE = 11,
    GM_CTL_SK_CHILD_RECHARGE = 12,
    GM_CTL_SK_CHILD_REQUIREMENTS = 13,
    GM_CTL_SK_CHILD_DROP_HIGHLIGHT = 14,
    GM_CTL_SK_CHILDREN = 15,
};

constexpr uint32_t GM_CTL_SK_IMAGE_CONTENT_LAYER = 5;
constexpr uint32_t GM_CTL_SK_IMAGE_SORT_GROUP = 6;
constexpr uint32_t GM_CTL_SK_IMAGE_FRAMES_ART = 265556;
constexpr uint32_t GM_CTL_SK_IMAGE_EMPTY_ICON = 265559;
constexpr uint32_t GM_CTL_SK_IMAGE_GREY = 0xC0404040;
constexpr uint32_t GM_CTL_SK_IMAGE_MATERIAL_FLAGS = 0x20003E2;
constexpr uint32_t GM_CTL_SK_IMAGE_FRAME_VARIANTS = 12;
constexpr uint32_t GM_CTL_SK_IMAGE_FVF = 0x301;  // position, two coordinate pairs
constexpr uint32_t GM_CTL_SK_IMAGE_HD_PREF = 97;

struct GmCtlSkImageAdrenaline {
    uint32_t current;
    uint32_t required;
};
struct GmCtlSkImageTime {
    float remaining;
    float total;
};
// The answer of GM_CTL_SKILL_IMAGE_MSG_GET_ICON_MODEL: a clone of the icon
// model (the caller closes it) and its texture rectangle.
struct GmCtlSkImageIconModel {
    HGrModel model;
    float texRect[4];
};

uint32_t GmCtlSkImageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The frame variant (geoset index) and progress colour of a skill row
// (null: no skill) under the image's styles, and the frames texture cell
// of a variant.
uint32_t GmCtlSkImageFrameVariant(const ConstSkill* row, uint32_t styles);
uint32_t GmCtlSkImageColor(const ConstSkill* row, uint32_t styles);
uint32_t GmCtlSkImageFrameCell(uint32_t variant);

// Inspection: the frame variant an image draws (its skill's under its
// styles) and the icon file it holds in the cache (0: none).
uint32_t GmCtlSkImageGetFrameVariant(FrameId image);
uint32_t GmCtlSkImageGetIconFile(FrameId image);

// One quad of the given material (sort group 6): position (x, y) to
// (x + w, y + h), texture rectangle {x0, y0, x1, y1} with y0 at the upper
// corners. Asserts "material". For the HUD.
HGrModel GmCtlSkMakeIconModel(HGrMaterial material, const int32_t texRect[4],
                              const float position[2], const float size[2]);

// ---------------------------------------------------------------------------
// Requirement marks.

// What the requirement checks read of a skill beside its type: the combo
// link it provides (1, 2, 3; 0 none), the combo conditions it needs (bits
// 0x1..0x10) and the weapons it needs (bits 0x1..0x80; 0 none).
struct GmCtlSkRequirementRow {
    uint32_t providedLink;
    uint32_t comboConditions;
    uint32_t weaponMask;
};

// What the skill images read of the game for their requirement marks.
// Every member may be null (0, false, none).
struct GmCtlSkImageGame {
    uint32_t (*controlledAgent)();
    uint32_t (*target)();
    bool (*agentIsValid)(uint32_t agent);
    uint32_t (*allegiance)(uint32_t agent);  // 2 and 3 take combos
    uint32_t (*comboStage)(uint32_t agent);  // 0..3
    uint32_t (*charFlags)(uint32_t agent);
    bool (*isObserver)();
    uint32_t (*agentInventory)(uint32_t agent);
    uint32_t (*weaponItemType)(uint32_t inventory);  // of equipment slot 0; 0 none
    void (*skillRequirements)(uint32_t skill, GmCtlSkRequirementRow* row);
};
// Null puts the product's back: the character client, the agent view (its
// displayed target and combo stage), the mission and item clients and the
// skill table's link, combo and weapon columns.
void GmCtlSkImageSetGame(const GmCtlSkImageGame* game);

constexpr uint32_t GM_CTL_SK_LINK_NONE = 6;
constexpr uint32_t SKILL_STIPULATIONS_WEAPON_TYPES = 9;  // also "no weapon"

struct GmCtlSkRequirements {
    uint32_t providedLink;  // 0..5, GM_CTL_SK_LINK_NONE
    uint32_t requiredLink;  // 0..4, GM_CTL_SK_LINK_NONE
    uint32_t weaponType;    // 0..8, SKILL_STIPULATIONS_WEAPON_TYPES
    uint32_t failed;        // bool
};
// The marks of a skill shown for an agent, with or without the warning
// style (what the image sends its requirement overlay).
GmCtlSkRequirements GmCtlSkImageEvaluate(uint32_t skill, uint32_t agent, bool warn);
// The weapon type of a weapon mask (first match), or none.
uint32_t GmCtlSkImageWeaponType(uint32_t weaponMask);
