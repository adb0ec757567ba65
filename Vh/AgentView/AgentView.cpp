// The agent view's entry points. See Vh/AgentView/AgentView.h.
#include "Vh/AgentView/AgentView.h"

namespace {

// Stands in while no services are installed. It keeps s_services from being null, so the wrappers
// test only the procedure they need.
const AvServices s_none{};
const AvServices* s_services = &s_none;

}  // namespace

// Keeps the pointer and does not copy the table, so the table must live until another one, or
// null, is installed. Null goes back to the empty table.
void AvSetServices(const AvServices* services) {
    s_services = services ? services : &s_none;
}

// Calls the installed procedure when there is one.
#define AV_CALL(proc, ...)                                   \
    do {                                                     \
        if (s_services->proc)                                \
            s_services->proc(s_services->user, __VA_ARGS__); \
    } while (0)

// Without an installed procedure the call is dropped silently, as in the other wrappers that use
// AV_CALL. Nothing is stored for later, so services installed afterwards do not learn of it.
void AvCharCreateMonster(uint32_t agent, uint32_t classId) {
    AV_CALL(charCreateMonster, agent, classId);
}
void AvCharCreatePlayer(uint32_t agent, uint32_t classId, uint32_t playerId) {
    AV_CALL(charCreatePlayer, agent, classId, playerId);
}
void AvCharDestroy(uint32_t agent) {
    AV_CALL(charDestroy, agent);
}
void AvCharResetPending(uint32_t agent) {
    AV_CALL(charResetPending, agent);
}
void AvCharSetAllegiance(uint32_t agent, uint32_t allegiance) {
    AV_CALL(charSetAllegiance, agent, allegiance);
}
void AvCharSetPlayerInfo(uint32_t agent, uint32_t a, uint32_t b) {
    AV_CALL(charSetPlayerInfo, agent, a, b);
}
void AvCharSetClassOverride(uint32_t agent, uint32_t classId) {
    AV_CALL(charSetClassOverride, agent, classId);
}
void AvCharClearClassOverride(uint32_t agent) {
    AV_CALL(charClearClassOverride, agent);
}
void AvCharSetStatPair(uint32_t agent, uint32_t stat, float value, float second) {
    AV_CALL(charSetStatPair, agent, stat, value, second);
}
void AvCharSetStatusFlags(uint32_t agent, uint32_t flags) {
    AV_CALL(charSetStatusFlags, agent, flags);
}
void AvCharUpdateStatusFlags(uint32_t agent, uint32_t flags) {
    AV_CALL(charUpdateStatusFlags, agent, flags);
}
void AvSetFocusAgent(uint32_t agent) {
    AV_CALL(setFocusAgent, agent);
}
// No procedure reads as false, the same answer as a bit that is not set.
bool AvTestOptionBit() {
    return s_services->testOptionBit && s_services->testOptionBit(s_services->user);
}
// The one call here that still acts without a service: proc then runs at once, before this
// returns. A caller must therefore be ready for proc to run inside the call as well as later, and
// must have param complete beforehand.
void AvCallWhenIdle(AvIdleProc proc, void* param) {
    if (s_services->callWhenIdle)
        s_services->callWhenIdle(s_services->user, proc, param);
    else
        proc(param);
}

// The operation comes before the agent here, unlike in the neighbouring calls, and both are plain
// uint32_t, so the compiler does not notice a swap.
void AvCharOnEvent(uint32_t op, uint32_t agent, uint32_t a, uint32_t b, uint32_t c) {
    AV_CALL(charOnEvent, op, agent, a, b, c);
}
// The procedure gets the address of the caller's event, so one that works on it later has to take
// a copy.
void AvCharOnFloatEvent(const AvCharFloatEvent& event) {
    AV_CALL(charOnFloatEvent, &event);
}
void AvCharApplyLook(uint32_t agent, uint32_t value) {
    AV_CALL(charApplyLook, agent, value);
}
void AvCharSetAura(uint32_t agent, uint32_t aura, uint32_t on) {
    AV_CALL(charSetAura, agent, aura, on);
}
void AvCharSetStatValue(uint32_t agent, uint32_t stat, float value) {
    AV_CALL(charSetStatValue, agent, stat, value);
}
void AvCharSetStatRate(uint32_t agent, uint32_t stat, float rate) {
    AV_CALL(charSetStatRate, agent, stat, rate);
}
void AvCharChangeStat(uint32_t agent, uint32_t stat, float value) {
    AV_CALL(charChangeStat, agent, stat, value);
}
// Shares charSetLevel with AvCharGainLevel; the last argument, false here and true there, is all
// that tells the two apart.
void AvCharSetLevel(uint32_t agent, uint32_t level) {
    AV_CALL(charSetLevel, agent, level, false);
}
void AvCharGainLevel(uint32_t agent, uint32_t level) {
    AV_CALL(charSetLevel, agent, level, true);
}
// Passes ~0u in the place of the kind to say that none was given. AvCharShowStatGainKind called
// with 0xFFFFFFFF would look the same to the procedure.
void AvCharShowStatGain(uint32_t agent, uint32_t amount) {
    AV_CALL(charShowStatGain, agent, ~0u, amount);
}
void AvCharShowStatGainKind(uint32_t agent, uint32_t kind, uint32_t amount) {
    AV_CALL(charShowStatGain, agent, kind, amount);
}
void AvCharSetEquipment(uint32_t agent, uint32_t slot, uint32_t item) {
    AV_CALL(charSetEquipment, agent, slot, item);
}
// Clearing is setting item 0, so AvCharSetEquipment with item 0 does exactly the same.
void AvCharClearEquipment(uint32_t agent, uint32_t slot) {
    AV_CALL(charSetEquipment, agent, slot, 0);
}
void AvCharSetBaseModifier(uint32_t agent, float base, float modifier) {
    AV_CALL(charSetBaseModifier, agent, base, modifier);
}
void AvCharSetVisible(uint32_t agent, uint32_t visible) {
    AV_CALL(charSetVisible, agent, visible);
}
void AvCharOnControlledValue(uint32_t agent, uint32_t value) {
    AV_CALL(charOnControlledValue, agent, value);
}
void AvCharOnMessage190(uint32_t agent) {
    AV_CALL(charOnMessage190, agent);
}
// The point is handed on by address and belongs to the caller; it may be gone once the call
// returns.
void AvOnMessage161(const AvPoint& point, uint32_t agent, uint32_t a, uint32_t b, uint32_t c) {
    AV_CALL(onMessage161, &point, agent, a, b, c);
}
// Characters and gadgets share one procedure. The first argument after the user value is false for
// a character and true for a gadget, and the rest is the same.
void AvCharQueueAction11(uint32_t agent, const AvPoint& point, float value, uint32_t a,
                         uint32_t b) {
    AV_CALL(queueAction11, false, agent, &point, value, a, b);
}
void AvGadgetQueueAction11(uint32_t agent, const AvPoint& point, float value, uint32_t a,
                           uint32_t b) {
    AV_CALL(queueAction11, true, agent, &point, value, a, b);
}
// Split like the action calls above: false here for a character, true in AvGadgetOnMessage167.
void AvCharOnMessage167(uint32_t agent, uint32_t a, uint32_t b) {
    AV_CALL(onMessage167, false, agent, a, b);
}
void AvGadgetOnMessage167(uint32_t agent, uint32_t a, uint32_t b) {
    AV_CALL(onMessage167, true, agent, a, b);
}
void AvCharPlayFile(uint32_t agent, const char16_t* path, uint32_t mode) {
    AV_CALL(charPlayFile, agent, path, mode);
}
void AvMannequinSet(uint32_t index, const AvMannequin& values) {
    AV_CALL(mannequinSet, index, &values);
}
void AvMannequinRemove(uint32_t index) {
    AV_CALL(mannequinRemove, index);
}
// The [3] in the parameter is not enforced, since an array parameter is a plain pointer. The
// caller has to supply three floats.
void AvMannequinPlace(uint32_t index, const float values[3], float x, float y) {
    AV_CALL(mannequinPlace, index, values, x, y);
}
void AvSetFocusMarker(uint32_t marker) {
    AV_CALL(setFocusMarker, marker);
}
void AvSelectSetTarget(uint32_t agent) {
    AV_CALL(selectSetTarget, agent);
}
// Returns 0 when no procedure is installed, so a caller cannot tell that case from a procedure
// that answers 0. The other getters that return a uint32_t behave alike.
uint32_t AvSelectGetManualTarget() {
    return s_services->selectGetManualTarget ? s_services->selectGetManualTarget(s_services->user)
                                             : 0;
}
uint32_t AvSelectGetTarget() {
    return s_services->selectGetTarget ? s_services->selectGetTarget(s_services->user) : 0;
}
uint32_t AvCompositeGetPlayerSummaryWord() {
    return s_services->compositeGetPlayerSummaryWord
               ? s_services->compositeGetPlayerSummaryWord(s_services->user)
               : 0;
}

// Reads a procedure of its own, separate from those for the manual target and the target; this
// layer does not combine the three.
uint32_t AvSelectGetAutomaticTarget() {
    return s_services->selectGetAutoTarget ? s_services->selectGetAutoTarget(s_services->user) : 0;
}
bool AvSelectAutoTargetHasPriority() {
    return s_services->selectAutoTargetHasPriority &&
           s_services->selectAutoTargetHasPriority(s_services->user);
}
// The kind is whatever the agentGetType procedure returns, unchanged.
uint32_t AvAgentGetKind(uint32_t agent) {
    return s_services->agentGetType ? s_services->agentGetType(s_services->user, agent) : 0;
}
// Clears *out before anything else, so it holds a default stat and no old values when there is no
// procedure. out must not be null. The health version uses the same charGetStat with another stat
// constant.
bool AvGetEnergyStat(uint32_t agent, AvStat* out) {
    *out = AvStat{};
    return s_services->charGetStat &&
           s_services->charGetStat(s_services->user, agent, AV_CHAR_STAT_ENERGY, out);
}
bool AvGetHealthStat(uint32_t agent, AvStat* out) {
    *out = AvStat{};
    return s_services->charGetStat &&
           s_services->charGetStat(s_services->user, agent, AV_CHAR_STAT_HEALTH, out);
}
// A colour of 0 is also the answer without a procedure, so it does not prove that the agent has a
// colour.
uint32_t AvCharGetNameColor(uint32_t agent) {
    return s_services->charGetNameColor ? s_services->charGetNameColor(s_services->user, agent) : 0;
}
uint32_t AvCharGetTeamColor(uint32_t agent) {
    return s_services->charGetTeamColor ? s_services->charGetTeamColor(s_services->user, agent) : 0;
}
bool AvCharDataFlag4(uint32_t agent) {
    return s_services->charGetDataFlag4 && s_services->charGetDataFlag4(s_services->user, agent);
}

void AvAgentAttachSound(uint32_t agent, HSound sound) {
    AV_CALL(agentAttachSound, agent, sound);
}
// Takes only the sound: unlike the attach call, it does not name the agent, so the caller has to
// keep the handle.
void AvAgentReleaseSound(HSound sound) {
    AV_CALL(agentReleaseSound, sound);
}
// Gives 0.0f without a procedure, which a caller that divides by the height or scales with it has
// to expect.
float AvAgentGetHeight(uint32_t agent) {
    return s_services->agentGetHeight ? s_services->agentGetHeight(s_services->user, agent) : 0.0f;
}
// Without a procedure *position is left as it was, unlike in the stat getters, which clear their
// result first. Use it only after true.
bool AvAgentGetPosition(uint32_t agent, AvVec3* position) {
    return s_services->agentGetPosition
               ? s_services->agentGetPosition(s_services->user, agent, position)
               : false;
}
void AvAgentRefresh(uint32_t agent) {
    AV_CALL(agentRefresh, agent);
}
void AvAgentRefreshAll() {
    // Written out because AV_CALL needs at least one argument after the user value; with none, the
    // macro would leave a trailing comma in the call. The two cinematic calls are written out for
    // the same reason.
    if (s_services->agentRefreshAll)
        s_services->agentRefreshAll(s_services->user);
}
void AvCinematicBegin() {
    if (s_services->cinematicBegin)
        s_services->cinematicBegin(s_services->user);
}
void AvCinematicEnd() {
    if (s_services->cinematicEnd)
        s_services->cinematicEnd(s_services->user);
}
void AvMusicPlayTheme(uint32_t theme) {
    AV_CALL(musicPlayTheme, theme);
}
// Without a procedure no agent passes, so code that depends on this check rejects them all until
// services are installed.
bool AvValidate(uint32_t agent) {
    return s_services->validate ? s_services->validate(s_services->user, agent) : false;
}
uint32_t AvCharGetPlayerId(uint32_t agent) {
    return s_services->charGetPlayerId ? s_services->charGetPlayerId(s_services->user, agent) : 0;
}
uint32_t AvCharGetFlags(uint32_t agent) {
    return s_services->charGetFlags ? s_services->charGetFlags(s_services->user, agent) : 0;
}
bool AvCharIsTall(uint32_t agent) {
    return s_services->charIsTall && s_services->charIsTall(s_services->user, agent);
}
uint32_t AvCharGetAllegiance(uint32_t agent) {
    return s_services->charGetAllegiance ? s_services->charGetAllegiance(s_services->user, agent)
                                         : 0;
}
uint32_t AvAgentGetComboStage(uint32_t agent) {
    return s_services->agentGetComboStage ? s_services->agentGetComboStage(s_services->user, agent)
                                          : 0;
}
// Like AvAgentGetPosition, this leaves the output untouched when there is no procedure; the result
// has to be checked first.
bool AvAgentGetFacing(uint32_t agent, AvVec2* facing) {
    return s_services->agentGetFacing ? s_services->agentGetFacing(s_services->user, agent, facing)
                                      : false;
}
uint32_t AvAgentGetStatus(uint32_t agent) {
    return s_services->agentGetStatus ? s_services->agentGetStatus(s_services->user, agent) : 0;
}
uint32_t AvGetPickedAgent() {
    return s_services->getPickedAgent ? s_services->getPickedAgent(s_services->user) : 0;
}
// The alpha is a byte from 0 to 255, whereas AvCineFade takes its opacity as a float.
void AvAgentSetAlpha(uint32_t agent, uint8_t alpha) {
    AV_CALL(agentSetAlpha, agent, alpha);
}
uint32_t AvAgentGetTeamToken(uint32_t agent) {
    return s_services->agentGetTeamToken ? s_services->agentGetTeamToken(s_services->user, agent)
                                         : 0;
}
// The list is not cleared here, and without a procedure it stays as it was. Pass an empty list
// when old ids must not be mistaken for results.
void AvEnumAgents(uint32_t mask, TArray<uint32_t>* ids) {
    AV_CALL(enumAgents, mask, ids);
}
// rect has to point to four floats; the size in the parameter is not checked. The list is treated
// as in AvEnumAgents.
void AvEnumAgentsInRect(const float rect[4], uint32_t mask, TArray<uint32_t>* ids) {
    AV_CALL(enumAgentsInRect, rect, mask, ids);
}
void AvCineAnimate(uint32_t agent, uint32_t animation, bool loop, uint32_t offset) {
    AV_CALL(cineAnimate, agent, animation, loop, offset);
}
void AvCineEndLoop(uint32_t agent) {
    AV_CALL(cineEndLoop, agent);
}
void AvCineFade(uint32_t agent, float opacity, uint32_t ms) {
    AV_CALL(cineFade, agent, opacity, ms);
}
// The loop choice is made at the start; AvCineStopSequence later names the same agent and sequence
// to end it.
void AvCinePlaySequence(uint32_t agent, uint32_t sequence, bool loop) {
    AV_CALL(cinePlaySequence, agent, sequence, loop);
}
void AvCineSequenceValue(uint32_t agent, uint32_t sequence, float fraction) {
    AV_CALL(cineSequenceValue, agent, sequence, fraction);
}
void AvCineStopSequence(uint32_t agent, uint32_t sequence) {
    AV_CALL(cineStopSequence, agent, sequence);
}
void AvCineWeapons(uint32_t agent, bool hide) {
    AV_CALL(cineWeapons, agent, hide);
}
void AvGadgetCreate(uint32_t agent, uint32_t kind) {
    AV_CALL(gadgetCreate, agent, kind);
}
void AvGadgetDestroy(uint32_t agent) {
    AV_CALL(gadgetDestroy, agent);
}
void AvGadgetLaunch(uint32_t agent) {
    AV_CALL(gadgetLaunch, agent);
}
void AvGadgetSetBit5(uint32_t agent, bool on) {
    AV_CALL(gadgetSetBit5, agent, on);
}
// On and off are separate procedures, and each also takes a state word, so the choice of wrapper
// carries the direction and the state does not.
void AvGadgetSetOff(uint32_t agent, uint32_t state) {
    AV_CALL(gadgetSetOff, agent, state);
}
void AvGadgetSetOn(uint32_t agent, uint32_t state) {
    AV_CALL(gadgetSetOn, agent, state);
}
void AvGadgetSetTeam(uint32_t agent, uint32_t teamToken) {
    AV_CALL(gadgetSetTeam, agent, teamToken);
}
void AvGadgetSetValue(uint32_t agent, uint32_t value) {
    AV_CALL(gadgetSetValue, agent, value);
}
// Without a procedure the list stays as it is, so an unchanged list does not prove that there are
// no files.
void CompositeAddAllManifest(TArray<uint32_t>* files) {
    AV_CALL(compositeAddAllManifest, files);
}
// emblem has to point to seven words. The array size is not enforced, and the pointer goes to the
// procedure as it is.
void CompositeDrawEmblem(HGrTexture texture, uint32_t flags, const uint32_t emblem[7],
                         uint32_t colorId) {
    AV_CALL(compositeDrawEmblem, texture, flags, emblem, colorId);
}
// composites has to hold at least count values, because the pair is passed on unchecked. The files
// list is not cleared here.
void CompositeGetManifest(uint32_t count, const uint32_t* composites, TArray<uint32_t>* files) {
    AV_CALL(compositeGetManifest, count, composites, files);
}
