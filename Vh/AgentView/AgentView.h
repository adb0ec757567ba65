// The agent view as the game state modules see it: the calls with which the
// character client tells the visible world about characters. The view itself
// sits above the game state; it installs its procedures here with
// AvSetServices. Until it does (and for every procedure it leaves null) a
// call does nothing, AvTestOptionBit answers false and AvCallWhenIdle runs
// its procedure at once; the agent queries answer 0 and false (no agent)
// and the composites add no files.
//
// Invariants:
// - Everything runs on the game thread.
// - AvCallWhenIdle runs each procedure exactly once.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/Snd.h"

#include <cstdint>

HANDLE_DECLARE(HGrTexture);

constexpr uint32_t AV_CHAR_STAT_ENERGY = 0;
constexpr uint32_t AV_CHAR_STAT_HEALTH = 1;

using AvIdleProc = void (*)(void* param);

// A point in space: x, y and height z.
struct AvVec3 {
    float x;
    float y;
    float z;
};

// A direction on the ground.
struct AvVec2 {
    float x;
    float y;
};

// A character's stat as the windows show it: the shown fraction (0..1), the
// maximum in points, the fraction's rate per second, the ceiling (the second
// fraction) and the status flags (0x10 dead).
struct AvStat {
    float fill;
    uint32_t maxPoints;
    float rate;
    float ceiling;
    uint32_t flags;
};

// A point of the map: x, y and plane.
struct AvPoint {
    float x;
    float y;
    uint32_t plane;
};

// The operations of the character events. Each is named by the event type
// that calls it; event 21 calls 20's, 28 and 57 call 22's and 45's base
// operations, 41 and 42 share 41's, float event 63 calls 35's, and event 22
// has three more variants chosen by the pending argument it carries.
constexpr uint32_t AV_CHAR_OP_22_BY_25 = 22 | 25 << 8;
constexpr uint32_t AV_CHAR_OP_22_BY_26 = 22 | 26 << 8;
constexpr uint32_t AV_CHAR_OP_22_BY_27 = 22 | 27 << 8;

// A float event's operation: op 16 (float events 16-18, kind 0..2), 52
// (float events 52, 53, 55, 56: kind 0 or 1 in `kind`, the second flag in
// `flag`), 61, or 35 (event 35 and float event 63: agent and value only).
struct AvCharFloatEvent {
    uint32_t op;
    uint32_t agent;
    uint32_t source;
    float value;
    uint32_t pending;
    uint32_t kind;
    uint32_t flag;
};

// The values of a preview mannequin (receive 135): seven words, five 16-bit
// and five 8-bit values.
struct AvMannequin {
    uint32_t words[7];
    uint32_t shorts[5];
    uint32_t bytes[5];
};

struct AvServices {
    void* user;
    void (*charCreateMonster)(void* user, uint32_t agent, uint32_t classId);
    void (*charCreatePlayer)(void* user, uint32_t agent, uint32_t classId, uint32_t playerId);
    void (*charDestroy)(void* user, uint32_t agent);
    void (*charResetPending)(void* user, uint32_t agent);
    void (*charSetAllegiance)(void* user, uint32_t agent, uint32_t allegiance);
    void (*charSetPlayerInfo)(void* user, uint32_t agent, uint32_t a, uint32_t b);
    void (*charSetClassOverride)(void* user, uint32_t agent, uint32_t classId);
    void (*charClearClassOverride)(void* user, uint32_t agent);
    void (*charSetStatPair)(void* user, uint32_t agent, uint32_t stat, float value, float second);
    void (*charSetStatusFlags)(void* user, uint32_t agent, uint32_t flags);
    void (*charUpdateStatusFlags)(void* user, uint32_t agent, uint32_t flags);
    void (*setFocusAgent)(void* user, uint32_t agent);
    bool (*testOptionBit)(void* user);
    // Runs proc when the character action queue is empty, else after the
    // actions queued so far.
    void (*callWhenIdle)(void* user, AvIdleProc proc, void* param);

    void (*charOnEvent)(void* user, uint32_t op, uint32_t agent, uint32_t a, uint32_t b,
                        uint32_t c);
    void (*charOnFloatEvent)(void* user, const AvCharFloatEvent* event);
    void (*charApplyLook)(void* user, uint32_t agent, uint32_t value);
    void (*charSetAura)(void* user, uint32_t agent, uint32_t aura, uint32_t on);
    void (*charSetStatValue)(void* user, uint32_t agent, uint32_t stat, float value);
    void (*charSetStatRate)(void* user, uint32_t agent, uint32_t stat, float rate);
    void (*charChangeStat)(void* user, uint32_t agent, uint32_t stat, float value);
    // gain: the level is reached now (its effect is shown).
    void (*charSetLevel)(void* user, uint32_t agent, uint32_t level, bool gain);
    // kind ~0: the plain gain of statistic 0.
    void (*charShowStatGain)(void* user, uint32_t agent, uint32_t kind, uint32_t amount);
    void (*charSetEquipment)(void* user, uint32_t agent, uint32_t slot,
                             uint32_t item);  // item 0: clear
    void (*charSetBaseModifier)(void* user, uint32_t agent, float base, float modifier);
    void (*charSetVisible)(void* user, uint32_t agent, uint32_t visible);
    void (*charOnControlledValue)(void* user, uint32_t agent, uint32_t value);
    void (*charOnMessage190)(void* user, uint32_t agent);
    void (*onMessage161)(void* user, const AvPoint* point, uint32_t agent, uint32_t a, uint32_t b,
                         uint32_t c);
    void (*queueAction11)(void* user, bool gadget, uint32_t agent, const AvPoint* point,
                          float value, uint32_t a, uint32_t b);
    void (*onMessage167)(void* user, bool gadget, uint32_t agent, uint32_t a, uint32_t b);
    void (*charPlayFile)(void* user, uint32_t agent, const char16_t* path, uint32_t mode);
    void (*mannequinSet)(void* user, uint32_t index, const AvMannequin* values);
    void (*mannequinRemove)(void* user, uint32_t index);
    void (*mannequinPlace)(void* user, uint32_t index, const float values[3], float x, float y);
    void (*setFocusMarker)(void* user, uint32_t marker);
    void (*selectSetTarget)(void* user, uint32_t agent);
    uint32_t (*selectGetManualTarget)(void* user);
    // The displayed target: the manual target if set, else the automatic
    // target (0: none).
    uint32_t (*selectGetTarget)(void* user);
    // The first word of the player's composite summary (a hired mercenary
    // takes it as its look).
    uint32_t (*compositeGetPlayerSummaryWord)(void* user);
    // What the target frame and the status bars read: the automatic target
    // (0: none), an agent's type (0xdb a character, kind bits otherwise; 0
    // without a view), a character's energy or health (false, and *out
    // untouched, without a character view), its name colour (ARGB; 0
    // without a character view), its team colour id (0 without one) and
    // bit 4 of its data flags.
    uint32_t (*selectGetAutoTarget)(void* user);
    // Whether the automatic target goes before the manual one for skills
    // used from hot keys (unset: never).
    bool (*selectAutoTargetHasPriority)(void* user);
    uint32_t (*agentGetType)(void* user, uint32_t agent);
    bool (*charGetStat)(void* user, uint32_t agent, uint32_t stat, AvStat* out);
    uint32_t (*charGetNameColor)(void* user, uint32_t agent);
    uint32_t (*charGetTeamColor)(void* user, uint32_t agent);
    bool (*charGetDataFlag4)(void* user, uint32_t agent);

    // The agent views of the game modules: sounds attached to agents, an
    // agent's height and position (false: no such agent), refreshes,
    // cinematic mode, music themes (0..22) and whether an id names a live
    // agent view.
    void (*agentAttachSound)(void* user, uint32_t agent, HSound sound);
    void (*agentReleaseSound)(void* user, HSound sound);
    float (*agentGetHeight)(void* user, uint32_t agent);
    bool (*agentGetPosition)(void* user, uint32_t agent, AvVec3* position);
    void (*agentRefresh)(void* user, uint32_t agent);
    void (*agentRefreshAll)(void* user);
    void (*cinematicBegin)(void* user);
    void (*cinematicEnd)(void* user);
    void (*musicPlayTheme)(void* user, uint32_t theme);
    bool (*validate)(void* user, uint32_t agent);
    // A character view's player (0: none) and status flags (0 without a
    // view).
    uint32_t (*charGetPlayerId)(void* user, uint32_t agent);
    uint32_t (*charGetFlags)(void* user, uint32_t agent);
    // Whether a character's class record marks it tall (flag bit 1); false
    // for anything else.
    bool (*charIsTall)(void* user, uint32_t agent);
    // A character view's allegiance code (0 without a character view) and
    // combo stage (0..3; 0 without a character view).
    uint32_t (*charGetAllegiance)(void* user, uint32_t agent);
    uint32_t (*agentGetComboStage)(void* user, uint32_t agent);
    // What the game camera asks of the agent views and its near fade: an
    // agent's facing (a unit vector; false: no such agent), its status
    // flags, the player's picked agent (0: none), an agent's opacity (255
    // opaque), its team token, and the views by filter flags, all of them
    // or those inside a rectangle {x0, y0, x1, y1}, appended to ids.
    bool (*agentGetFacing)(void* user, uint32_t agent, AvVec2* facing);
    uint32_t (*agentGetStatus)(void* user, uint32_t agent);
    uint32_t (*getPickedAgent)(void* user);
    void (*agentSetAlpha)(void* user, uint32_t agent, uint8_t alpha);
    uint32_t (*agentGetTeamToken)(void* user, uint32_t agent);
    void (*enumAgents)(void* user, uint32_t mask, TArray<uint32_t>* ids);
    void (*enumAgentsInRect)(void* user, const float rect[4], uint32_t mask, TArray<uint32_t>* ids);
    // Cinematic control of character views (an unknown agent is ignored).
    void (*cineAnimate)(void* user, uint32_t agent, uint32_t animation, bool loop, uint32_t offset);
    void (*cineEndLoop)(void* user, uint32_t agent);
    void (*cineFade)(void* user, uint32_t agent, float opacity, uint32_t ms);
    void (*cinePlaySequence)(void* user, uint32_t agent, uint32_t sequence, bool loop);
    void (*cineSequenceValue)(void* user, uint32_t agent, uint32_t sequence, float fraction);
    void (*cineStopSequence)(void* user, uint32_t agent, uint32_t sequence);
    void (*cineWeapons)(void* user, uint32_t agent, bool hide);
    // Gadget views.
    void (*gadgetCreate)(void* user, uint32_t agent, uint32_t kind);
    void (*gadgetDestroy)(void* user, uint32_t agent);
    void (*gadgetLaunch)(void* user, uint32_t agent);
    void (*gadgetSetBit5)(void* user, uint32_t agent, bool on);
    void (*gadgetSetOff)(void* user, uint32_t agent, uint32_t state);
    void (*gadgetSetOn)(void* user, uint32_t agent, uint32_t state);
    void (*gadgetSetTeam)(void* user, uint32_t agent, uint32_t teamToken);
    void (*gadgetSetValue)(void* user, uint32_t agent, uint32_t value);
    // Character composites: the data files of all composite data or of the
    // given composites are appended to `files`; a guild emblem is drawn in a
    // team colour on a texture.
    void (*compositeAddAllManifest)(void* user, TArray<uint32_t>* files);
    void (*compositeDrawEmblem)(void* user, HGrTexture texture, uint32_t flags,
                                const uint32_t emblem[7], uint32_t colorId);
    void (*compositeGetManifest)(void* user, uint32_t count, const uint32_t* composites,
                                 TArray<uint32_t>* files);
};
// Installs the view's procedures (null: none). The caller keeps the record
// alive while it is installed.
void AvSetServices(const AvServices* services);

void AvCharCreateMonster(uint32_t agent, uint32_t classId);
void AvCharCreatePlayer(uint32_t agent, uint32_t classId, uint32_t playerId);
void AvCharDestroy(uint32_t agent);
void AvCharResetPending(uint32_t agent);
void AvCharSetAllegiance(uint32_t agent, uint32_t allegiance);
void AvCharSetPlayerInfo(uint32_t agent, uint32_t a, uint32_t b);
void AvCharSetClassOverride(uint32_t agent, uint32_t classId);
void AvCharClearClassOverride(uint32_t agent);
void AvCharSetStatPair(uint32_t agent, uint32_t stat, float value, float second);
void AvCharSetStatusFlags(uint32_t agent, uint32_t flags);
void AvCharUpdateStatusFlags(uint32_t agent, uint32_t flags);
void AvSetFocusAgent(uint32_t agent);
bool AvTestOptionBit();
void AvCallWhenIdle(AvIdleProc proc, void* param);

void AvCharOnEvent(uint32_t op, uint32_t agent, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0);
void AvCharOnFloatEvent(const AvCharFloatEvent& event);
void AvCharApplyLook(uint32_t agent, uint32_t value);
void AvCharSetAura(uint32_t agent, uint32_t aura, uint32_t on);
void AvCharSetStatValue(uint32_t agent, uint32_t stat, float value);
void AvCharSetStatRate(uint32_t agent, uint32_t stat, float rate);
void AvCharChangeStat(uint32_t agent, uint32_t stat, float value);
void AvCharSetLevel(uint32_t agent, uint32_t level);
void AvCharGainLevel(uint32_t agent, uint32_t level);
void AvCharShowStatGain(uint32_t agent, uint32_t amount);
void AvCharShowStatGainKind(uint32_t agent, uint32_t kind, uint32_t amount);
void AvCharSetEquipment(uint32_t agent, uint32_t slot, uint32_t item);
void AvCharClearEquipment(uint32_t agent, uint32_t slot);
void AvCharSetBaseModifier(uint32_t agent, float base, float modifier);
void AvCharSetVisible(uint32_t agent, uint32_t visible);
void AvCharOnControlledValue(uint32_t agent, uint32_t value);
void AvCharOnMessage190(uint32_t agent);
void AvOnMessage161(const AvPoint& point, uint32_t agent, uint32_t a, uint32_t b, uint32_t c);
void AvCharQueueAction11(uint32_t agent, const AvPoint& point, float value, uint32_t a, uint32_t b);
void AvGadgetQueueAction11(uint32_t agent, const AvPoint& point, float value, uint32_t a,
                           uint32_t b);
void AvCharOnMessage167(uint32_t agent, uint32_t a, uint32_t b);
void AvGadgetOnMessage167(uint32_t agent, uint32_t a, uint32_t b);
void AvCharPlayFile(uint32_t agent, const char16_t* path, uint32_t mode);
void AvMannequinSet(uint32_t index, const AvMannequin& values);
void AvMannequinRemove(uint32_t index);
void AvMannequinPlace(uint32_t index, const float values[3], float x, float y);
void AvSetFocusMarker(uint32_t marker);
void AvSelectSetTarget(uint32_t agent);
uint32_t AvSelectGetManualTarget();          // 0 when none
uint32_t AvSelectGetTarget();                // manual, else automatic target; 0 when none
uint32_t AvCompositeGetPlayerSummaryWord();  // 0 without composites
uint32_t AvSelectGetAutomaticTarget();       // 0 when none
bool AvSelectAutoTargetHasPriority();
uint32_t AvAgentGetKind(uint32_t agent);  // 0 without a view
// A character's stat; false (and *out cleared) without a character view.
bool AvGetEnergyStat(uint32_t agent, AvStat* out);
bool AvGetHealthStat(uint32_t agent, AvStat* out);
uint32_t AvCharGetNameColor(uint32_t agent);  // 0 without a character view
uint32_t AvCharGetTeamColor(uint32_t agent);  // 0 without a character view
bool AvCharDataFlag4(uint32_t agent);

void AvAgentAttachSound(uint32_t agent, HSound sound);
void AvAgentReleaseSound(HSound sound);
float AvAgentGetHeight(uint32_t agent);
bool AvAgentGetPosition(uint32_t agent, AvVec3* position);
void AvAgentRefresh(uint32_t agent);
void AvAgentRefreshAll();
void AvCinematicBegin();
void AvCinematicEnd();
void AvMusicPlayTheme(uint32_t theme);
bool AvValidate(uint32_t agent);
uint32_t AvCharGetPlayerId(uint32_t agent);             // 0 when no player's character
uint32_t AvCharGetFlags(uint32_t agent);                // 0 without a character view
bool AvCharIsTall(uint32_t agent);                      // false without a character view
uint32_t AvCharGetAllegiance(uint32_t agent);           // 0 without a character view
uint32_t AvAgentGetComboStage(uint32_t agent);          // 0..3; 0 without a character view
bool AvAgentGetFacing(uint32_t agent, AvVec2* facing);  // false: no agent, facing untouched
uint32_t AvAgentGetStatus(uint32_t agent);              // 0 without a view
uint32_t AvGetPickedAgent();                            // 0: none
void AvAgentSetAlpha(uint32_t agent, uint8_t alpha);
uint32_t AvAgentGetTeamToken(uint32_t agent);  // 0 without a view
void AvEnumAgents(uint32_t mask, TArray<uint32_t>* ids);
void AvEnumAgentsInRect(const float rect[4], uint32_t mask, TArray<uint32_t>* ids);

void AvCineAnimate(uint32_t agent, uint32_t animation, bool loop, uint32_t offset);
void AvCineEndLoop(uint32_t agent);
void AvCineFade(uint32_t agent, float opacity, uint32_t ms);
void AvCinePlaySequence(uint32_t agent, uint32_t sequence, bool loop);
void AvCineSequenceValue(uint32_t agent, uint32_t sequence, float fraction);
void AvCineStopSequence(uint32_t agent, uint32_t sequence);
void AvCineWeapons(uint32_t agent, bool hide);

void AvGadgetCreate(uint32_t agent, uint32_t kind);
void AvGadgetDestroy(uint32_t agent);
void AvGadgetLaunch(uint32_t agent);
void AvGadgetSetBit5(uint32_t agent, bool on);
void AvGadgetSetOff(uint32_t agent, uint32_t state);
void AvGadgetSetOn(uint32_t agent, uint32_t state);
void AvGadgetSetTeam(uint32_t agent, uint32_t teamToken);
void AvGadgetSetValue(uint32_t agent, uint32_t value);

void CompositeAddAllManifest(TArray<uint32_t>* files);
void CompositeDrawEmblem(HGrTexture texture, uint32_t flags, const uint32_t emblem[7],
                         uint32_t colorId);
void CompositeGetManifest(uint32_t count, const uint32_t* composites, TArray<uint32_t>* files);
