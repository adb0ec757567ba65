// The icons of the effects monitor (GmEffect.h): one skill effect icon per
// skill acting on the agent (however many casters), one upkeep icon per
// effect the agent maintains, and the special icons of mission progress,
// tally and morale. Each icon follows the character client's game UI
// messages itself and talks to its monitor only through two notifications:
// EFFECT_ICON_NOTIFY_ACTIVATE (re-sort me and play my arrival) and
// EFFECT_ICON_NOTIFY_REMOVE (destroy me). On activation an icon hides its
// picture and shows an effect floater of the same picture (child
// EFFECT_ICON_CHILD_FLOATER_*); when the floater is done the picture shows
// again and the floater goes (the skill and upkeep icons keep theirs hidden
// and play it again at the next activation).
//
// A skill effect icon keeps its casters' entries in ascending order of rank
// and shows the highest (less 100 from 100 up). A timed effect runs a
// timer: the picture draws the time left, blinks over the last
// clamp(0.2 d, 2, 4) seconds and stays at a quarter opacity once it ran out.
//
// Invariants:
// - Every piece of an effect record comes from the server: an entry, a
//   renewal or a removal for a buff id the icon does not hold changes
//   nothing; a duration that is not a positive finite number starts no
//   timer.
// - The class image lists (mission, tally, morale) are made when their
//   procedure's first frame is made and freed with its last.
// - Missing create parameters are our own callers' contract (asserted).
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrModel.h"
#include "Vh/Char/Cli/CharEffect.h"

#include <cstdint>

// Messages the monitor sends every icon.
constexpr uint32_t EFFECT_ICON_MSG_ACTIVATE = FRAME_MSG_EX;         // 86
constexpr uint32_t EFFECT_ICON_MSG_ORIENTATION = FRAME_MSG_EX + 1;  // 87, p1 the flags
constexpr uint32_t EFFECT_ICON_MSG_ADD_RECORD = FRAME_MSG_EX + 2;   // 88, p1 CharEffectTarget*
constexpr uint32_t EFFECT_ICON_NOTIFY_ACTIVATE = 7;
constexpr uint32_t EFFECT_ICON_NOTIFY_REMOVE = 8;

// Orientation flags (the monitor's place on the screen).
constexpr uint32_t EFFECT_ORIENT_RIGHT = 0x1;
constexpr uint32_t EFFECT_ORIENT_LOWER = 0x2;
constexpr uint32_t EFFECT_ORIENT_VERTICAL = 0x4;

// Icon style: made by a compact monitor (small floater, small texts).
constexpr uint32_t EFFECT_ICON_STYLE_COMPACT = 0x1000;

constexpr uint32_t EFFECT_ICON_CHILD_SKILL_PICTURE = 0;
constexpr uint32_t EFFECT_ICON_CHILD_SKILL_FLOATER = 1;
constexpr uint32_t EFFECT_ICON_CHILD_FLOATER = 0;  // every other icon's
constexpr uint32_t EFFECT_ICON_CHILD_PICTURE = 1;
constexpr uint32_t EFFECT_ICON_CHILD_BAR = 2;   // mission progress
constexpr uint32_t EFFECT_ICON_CHILD_TEXT = 2;  // tally and morale
constexpr uint32_t EFFECT_ICON_CHILD_MISSION_TEXT = 3;

constexpr uint32_t EFFECT_SKILL_MISSION_PROGRESS = 1912;
constexpr uint32_t EFFECT_SKILL_CALLOUT_AS_KIND = 2854;  // called out as kind 8
constexpr uint32_t EFFECT_PREF_HIDE_TOOLTIPS = 51;
constexpr uint32_t EFFECT_UI_PICK = 0x100000B3;  // {6 or 7, agent}
constexpr uint32_t EFFECT_PICK = 6;
constexpr uint32_t EFFECT_PICK_ALT = 7;  // with mouse flag bit 0

constexpr uint32_t EFFECT_ART_MISSION = 0x1047DA3;
constexpr uint32_t EFFECT_ART_TALLY = 0x102F58E;
constexpr uint32_t EFFECT_ART_MORALE_UP = 0x10080E8;
constexpr uint32_t EFFECT_ART_MORALE_DOWN = 0x10080E9;

// Create parameters.
struct EffectSkillIconCreate {
    uint32_t agent;
    uint32_t skill;
};
struct EffectUpkeepIconCreate {
    uint32_t agent;  // who maintains the effect
    CharEffectSource source;
};
// The special icons take a pointer to the agent id.

uint32_t GmEffectSkillIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmEffectUpkeepIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmEffectMissionIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmEffectTallyIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmEffectMoraleIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Makes the arrival floater as the icon's child of the code, drawing the
// model (the caller's reference is kept by the floater) over texRect.
FrameId GmEffectCreateFloater(FrameId icon, uint32_t childCode, bool large, HGrModel model,
                              const float texRect[4]);

// The timer's arithmetic: when blinking begins in a timer of d seconds, and
// the interval between blinks.
float GmEffectBlinkStart(float duration);
float GmEffectBlinkStep(float duration, float blinkStart);
// Tooltip placement from the orientation flags.
void GmEffectTipPlacement(uint32_t orientation, uint32_t* placement, uint32_t* alignment);
// The morale text, m - 100 as "%+i%%" (out holds at least 6 characters).
void GmEffectMoraleText(int32_t morale, char16_t out[6]);

// The mission progress rules. A mission row's flags word with
// EFFECT_MISSION_FLAG_COUNTED counts the progress only.
constexpr uint32_t EFFECT_MISSION_FLAG_COUNTED = 0x10000000;
constexpr uint32_t EFFECT_MISSION_BAR_SETTLED = 0xFFCCAA00;
constexpr uint32_t EFFECT_MISSION_BAR_OPEN = 0xFFCC0000;
struct EffectMissionState {
    bool canBeCompleted;
    bool usesMedals;
    bool isComplete;
};
// The mission's completion as the character client knows it; all false for
// an id past the table.
EffectMissionState GmEffectMissionState(uint32_t mission);
// The mission progress tooltip's coded text.
const char16_t* GmEffectMissionTipText(uint32_t mission, uint32_t progress, uint32_t remaining);
// Settled (image 1, the gold bar): nothing more to do in the mission.
bool GmEffectMissionSettled(uint32_t mission, uint32_t remaining);

// Inspection (tests, benchmarks).
struct EffectSkillIconState {
    uint32_t entries;
    uint32_t shownRank;
    uint32_t topSource;  // the highest rank's caster
    bool timing;
    float elapsed;
    float duration;
    float longest;
    float blinkTime;  // the next blink
    float opacity;    // the picture's blink or dim, drawn once no arrival veils it
    bool veiled;      // an arrival floater plays over the picture, veiled to alpha 1 of 255
};
bool GmEffectSkillIconGetState(FrameId icon, EffectSkillIconState* state);
