// Character effects: the reported change made at once on the character's
// record and the effect that shows it when its action plays (or at the next
// update). See Vh/AgentView/View/AvChar.h.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Model/MdlInterface.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvGhost.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Const/ConstEffect.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"

#include <cmath>
#include <cstring>

namespace IAgentView {

namespace {

// Carries reported changes of a character from the moment they arrive to the moment they are seen.
// Queue methods update the reported record m_data where the change touches it, then append an
// effect to the view's queue, tied to the recorder's action when one matches. RunEffects plays the
// head of the queue until it meets an effect tied to an action; AvCharReleaseActionEffects plays
// those when their action lets them go, with whatever stands ahead of them. ProcessEffect moves
// m_dataVisible, starts sounds, texts and models, and frees the effect. The queue's order must
// hold, because later effects build on the shown state earlier ones leave.
enum EffectCode : uint32_t {
    EFFECT_AURA = 0,
    EFFECT_IMPACT_NOTICE = 1,
    EFFECT_DAMAGE = 2,
    EFFECT_UI_MARK = 3,
    EFFECT_GREEN_TEXT = 4,
    EFFECT_COLOURED_TEXT = 5,
    EFFECT_LEVEL = 6,
    EFFECT_HIT_RESULT = 7,
    EFFECT_ALLEGIANCE = 8,
    EFFECT_SKILL_MODEL = 9,
    EFFECT_WORLD_MODEL = 10,
    EFFECT_STAT_CHANGE = 11,
    EFFECT_STAT_SET = 12,
    EFFECT_NUMBER_NOTICE = 13,
    EFFECT_STAT_MAX = 14,
    EFFECT_STAT_RATE = 15,
    EFFECT_ENERGY_CHANGE = 16,
    EFFECT_STATUS = 17,
    EFFECT_STATUS_QUIET = 18,
    EFFECT_TIMED_POSE = 19,
};

constexpr uint32_t FX_MSG_IMPACT = 0x10000073;
constexpr uint32_t FX_MSG_UI_MARK = 0x1000000a;
constexpr uint32_t FX_MSG_RESURRECTED = 0x1000008e;
constexpr uint32_t FX_DAMAGE_HEAL = 0x2;
constexpr uint32_t FX_DAMAGE_NO_REACTION = 0x10000;
constexpr uint32_t FX_DAMAGE_REACTED = 0x20000;
constexpr uint32_t FX_STAT_QUIET = 0x1;
constexpr uint32_t FX_HIT_FLASH_EFFECT = 8;
constexpr uint32_t FX_STATUS_EFFECT = 3;
constexpr uint32_t FX_STATUS_EFFECT_BIT = 0x4;
constexpr uint32_t FX_STATUS_SPECIAL_IDLE = 0x1000;
// A field of fifteen bits, 16 to 30, compared and stored as one: a change in one of them refreshes
// the held items.
constexpr uint32_t FX_STATUS_HELD = 0x7fff0000;
constexpr uint32_t FX_STATUS_HOLSTER = 0x8000;
constexpr uint32_t FX_STATUS_ATTACHMENT = 0x200;
constexpr uint32_t FX_ANIM_POSE = 0x10;
constexpr uint32_t FX_LINK_AURA = 1;
constexpr uint32_t FX_LINK_STATUS = 6;
// About 1/14, so an aura on a character of collision radius 14 is attached at scale 1.
constexpr float FX_AURA_SCALE = 0.071428575f;
constexpr uint32_t FX_HIT_TEXTS[5] = {471, 473, 475, 476, 478};
constexpr uint32_t FX_HIT_TEXT_OTHER = 480;

bool FxPriority(const CCharView* view);

// The sound's handle is owned here and has no further use once the sound is started, so it is
// closed at once.
void FxSwing(CCharView* view, uint32_t kind) {
    if (HSound sound = AvPlaySwing(view->m_model, kind, view->m_pos, FxPriority(view)))
        HandleClose(HandleFrom(sound));
}
// The attacker's weapon against the armour of a random body slot of the victim.
void FxCombo(CCharView* attacker, CCharView* victim, uint32_t result, bool priority) {
    // The mask gives an index of 0 to 7, so the slot table must keep at least eight entries.
    const uint32_t slot = AV_CHAR_HIT_SLOTS[RandomGetUnsigned() & 7];
    AvPlayCombo(attacker->m_weaponSound, victim->SlotMaterial(slot), result, victim->m_pos,
                priority);
}
// The presentation used until another set is installed, and again after AvCharSetPresentProcs
// receives null.
const AvCharPresentProcs FX_LEAST = {FxSwing, FxCombo, AvCharStartFxModel};
AvCharPresentProcs s_fxProcs = FX_LEAST;

// Effect parameters are 32-bit words, so floats travel as their bit pattern: -0.25f is stored as
// 0xbe800000 and FxFloat gives back exactly -0.25f. A plain conversion would lose the fraction.
uint32_t FxBits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float FxFloat(uint32_t bits) {
    float value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void FxBroadcast(uint32_t msgId, std::initializer_list<uint32_t> words) {
    FrameBroadcastWords(msgId - FRAME_MSG_GAME, words);
}

// Indices from the server: the API refuses them first, the views too.
bool FxStatOk(const CCharView* view, const char* what, uint32_t stat) {
    // Stats up to AV_CHAR_STAT_HEALTH are valid. ProcessEffect indexes the shown stats with the
    // queued number unchecked, so the refusal has to come before queueing.
    if (stat <= AV_CHAR_STAT_HEALTH)
        return true;
    AvLog(LOG_ERROR, "Warning: %s for agent %u refused: no stat %u", what, view->m_agentId, stat);
    return false;
}

// The clamped add on a stat's shown fill; the change made.
float FxAddToFill(CharStat* stat, float amount) {
    // Adding starts from the visible part: with fraction 0.9, ceiling 0.6 and amount -0.1 the new
    // fraction is 0.5, not 0.8. The returned change can be smaller than the amount when the clamp
    // cuts it.
    const float shown = stat->ceiling < stat->fraction ? stat->ceiling : stat->fraction;
    float applied = 0;
    stat->fraction = AvCharClampAdd(shown, amount, &applied);
    return applied;
}

// Accepts null, so callers may pass a source or attacker that was not found.
bool FxPriority(const CCharView* view) {
    return view && (view->m_stateFlags & AV_CHAR_FLAG_PRIORITY);
}

// The effect table row's file: the alternative one in the alternative skill
// mode when the row has one.
uint32_t FxEffectFile(uint32_t effectId) {
    const ConstEffect* row = ConstEffectGetData(effectId);
    if (MissionCliIsAltSkillMode() && row->secondFileId)
        return row->secondFileId;
    return row->modelFileId;
}

// Agent id 0 stands for the world view, which has effects but no agent. The result can be null
// when the agent has gone.
CCharView* FxOwner(const EffectChar* effect) {
    return effect->m_agentId ? AsChar(ManagerFindAgent(effect->m_agentId)) : AvCharWorldView();
}

// The attacker is the character whose action carries the effect, not the source id among the
// parameters; an effect without an action has none.
CCharView* FxAttacker(const EffectChar* effect) {
    return effect->m_action ? AsChar(ManagerFindAgent(effect->m_action->m_agentId)) : nullptr;
}

}  // namespace

// The set is copied, so the caller's structure need not outlive the call.
void AvCharSetPresentProcs(const AvCharPresentProcs* procs) {
    s_fxProcs = procs ? *procs : FX_LEAST;
}

const AvCharPresentProcs& AvCharPresent() {
    return s_fxProcs;
}

// --- Queueing --------------------------------------------------------------------

EffectChar* CCharView::QueueEffect(uint32_t code) {
    EffectChar* effect = EffectCharAlloc();
    effect->m_code = code;
    effect->m_agentId = m_agentId;
    m_effectQueue.LinkTail(effect);
    uint32_t agent = 0, recorded = 0;
    AvCharGetRecorder(&agent, &recorded);
    CCharView* recorder = agent ? AsChar(ManagerFindAgent(agent)) : nullptr;
    if (!recorder)
        return effect;
    // The search runs from the newest action back, so if several carry the recorded code the
    // latest one gets the effect. Without a match the effect stays untied and RunEffects may play
    // it.
    for (ActionChar* action = recorder->m_actionQueue.Tail(); action;
         action = recorder->m_actionQueue.Prev(action))
        if (action->m_code == recorded) {
            effect->m_action = action;
            action->m_effects.LinkTail(effect);
            break;
        }
    return effect;
}

void CCharView::QueueAura(uint32_t aura, bool on) {
    EffectChar* effect = QueueEffect(EFFECT_AURA);
    effect->m_param[0] = aura;
    effect->m_param[1] = on;
}

void CCharView::QueueImpactNotice() {
    QueueEffect(EFFECT_IMPACT_NOTICE);
}

// Damage amounts are fractions of the maximum, never above 0 unless the
// damage heals; they come from the server.
void CCharView::QueueDamage(uint32_t source, float amount, uint32_t type, uint32_t flags) {
    // Written as a negated <= so that NaN is refused as well; a zero amount passes.
    if (!(flags & FX_DAMAGE_HEAL) && !(amount <= 0)) {
        AvLog(LOG_ERROR, "Warning: damage of agent %u refused: amount %g above 0", m_agentId,
              double(amount));
        return;
    }
    float applied = 0;
    // The record changes now and the clamped change travels with the effect, so the shown fill
    // later moves by the same step. For healing damage the record is left alone and applied stays
    // 0.
    if (!(flags & FX_DAMAGE_HEAL))
        applied = FxAddToFill(&m_data->stats[AV_CHAR_STAT_HEALTH], amount);
    EffectChar* effect = QueueEffect(EFFECT_DAMAGE);
    effect->m_param[0] = source;
    effect->m_param[1] = FxBits(amount);
    effect->m_param[2] = FxBits(applied);
    effect->m_param[3] = type;
    effect->m_param[4] = flags;
}

void CCharView::QueueUiMark(uint32_t value) {
    // Setting a mark waits its turn in the queue; clearing does not. Zero drops the latest mark
    // still queued, then resets the shown mark and tells the interface at once.
    if (value) {
        QueueEffect(EFFECT_UI_MARK)->m_param[0] = value;
        return;
    }
    for (EffectChar* effect = m_effectQueue.Tail(); effect; effect = m_effectQueue.Prev(effect))
        if (effect->m_code == EFFECT_UI_MARK) {
            EffectCharFree(effect);
            break;
        }
    m_uiMark = 0;
    FxBroadcast(FX_MSG_UI_MARK, {m_agentId, 0});
}

void CCharView::QueueGreenText(uint32_t number) {
    QueueEffect(EFFECT_GREEN_TEXT)->m_param[0] = number;
}

void CCharView::QueueColouredText(uint32_t kind, uint32_t number) {
    EffectChar* effect = QueueEffect(EFFECT_COLOURED_TEXT);
    effect->m_param[0] = kind;
    effect->m_param[1] = number;
}

void CCharView::QueueLevel(uint32_t level) {
    // The record keeps the low 8 bits, and ProcessEffect cuts the queued value the same way.
    m_data->level = uint8_t(level);
    QueueEffect(EFFECT_LEVEL)->m_param[0] = level;
}

void CCharView::QueueHitResult(uint32_t attacker, uint32_t result) {
    EffectChar* effect = QueueEffect(EFFECT_HIT_RESULT);
    effect->m_param[0] = attacker;
    effect->m_param[1] = result;
}

void CCharView::QueueAllegiance(uint32_t code) {
    QueueEffect(EFFECT_ALLEGIANCE)->m_param[0] = code;
}

void CCharView::QueueSkillModel(uint32_t target, uint32_t effectId) {
    EffectChar* effect = QueueEffect(EFFECT_SKILL_MODEL);
    effect->m_param[0] = target;
    effect->m_param[1] = effectId;
}

void CCharView::QueueWorldModel(float lifetime, uint32_t teamColor, uint32_t agentId,
                                uint32_t effectId, const AvPoint& point) {
    EffectChar* effect = QueueEffect(EFFECT_WORLD_MODEL);
    effect->m_param[0] = agentId;
    effect->m_param[1] = effectId;
    effect->m_param[2] = FxBits(point.x);
    effect->m_param[3] = FxBits(point.y);
    // Whole seconds from 0 to 255, rounded down; the negated test sends NaN to 0 along with
    // negative values.
    const uint32_t seconds = !(lifetime > 0) ? 0 : lifetime >= 255 ? 255 : uint32_t(lifetime);
    // Three values share one word: plane in bits 0 to 15, seconds in 16 to 23, team colour in 24
    // to 31. Plane 3, 12.7 seconds and colour 2 give 0x020c0003, which ProcessEffect takes apart
    // again.
    effect->m_param[4] = (point.plane & 0xffff) | (seconds << 16) | ((teamColor & 0xff) << 24);
    // A world effect that waits for no action plays at once.
    if (!effect->m_action)
        ProcessEffect(effect);
}

void CCharView::QueueStatChange(uint32_t source, uint32_t stat, float amount, uint32_t type,
                                uint32_t flags) {
    if (!FxStatOk(this, "stat change", stat))
        return;
    // Both figures are kept: the amount decides sign, text and model when played, the applied
    // change moves the shown fill.
    const float applied = FxAddToFill(&m_data->stats[stat], amount);
    EffectChar* effect = QueueEffect(EFFECT_STAT_CHANGE);
    effect->m_param[0] = source;
    effect->m_param[1] = stat;
    effect->m_param[2] = FxBits(amount);
    effect->m_param[3] = FxBits(applied);
    effect->m_param[4] = type;
    effect->m_param[5] = flags;
}

// The ceiling and its rate are reported at once and shown when played; the fraction is not
// touched, and users of the fill take the lower of the two.
void CCharView::QueueStatSet(uint32_t stat, float ceiling, float ceilingRate) {
    if (!FxStatOk(this, "stat ceiling", stat))
        return;
    m_data->stats[stat].ceiling = ceiling;
    m_data->stats[stat].ceilingRate = ceilingRate;
    EffectChar* effect = QueueEffect(EFFECT_STAT_SET);
    effect->m_param[0] = stat;
    effect->m_param[1] = FxBits(ceiling);
    effect->m_param[2] = FxBits(ceilingRate);
}

void CCharView::QueueNumberNotice(uint32_t a, uint32_t kind) {
    EffectChar* effect = QueueEffect(EFFECT_NUMBER_NOTICE);
    effect->m_param[0] = a;
    effect->m_param[1] = kind;
}

void CCharView::QueueStatMax(uint32_t stat, uint32_t maxPoints) {
    if (!FxStatOk(this, "stat maximum", stat))
        return;
    CharStat& reported = m_data->stats[stat];
    AvCharRescaleStat(&reported, maxPoints);
    // A shown stat without a maximum takes the new one now. ShowDamage multiplies by the shown
    // maximum, so hits played before this effect would otherwise count as 0 points.
    if (!m_dataVisible.stats[stat].maxPoints)
        AvCharRescaleStat(&m_dataVisible.stats[stat], maxPoints);
    // In an outpost the stat is held full; playing the effect does the same for the shown one.
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST)
        reported.fraction = 1;
    EffectChar* effect = QueueEffect(EFFECT_STAT_MAX);
    effect->m_param[0] = stat;
    effect->m_param[1] = maxPoints;
}

void CCharView::QueueStatRate(uint32_t stat, float rate) {
    if (!FxStatOk(this, "stat rate", stat))
        return;
    m_data->stats[stat].fractionRate = rate;
    EffectChar* effect = QueueEffect(EFFECT_STAT_RATE);
    effect->m_param[0] = stat;
    effect->m_param[1] = FxBits(rate);
}

void CCharView::QueueEnergyChange(uint32_t stat, float amount) {
    if (stat != AV_CHAR_STAT_ENERGY) {
        AvLog(LOG_ERROR, "Warning: energy change of agent %u refused: stat %u", m_agentId, stat);
        return;
    }
    // The applied change is not kept: the shown fill gets the raw amount later, clamped against
    // its own state.
    FxAddToFill(&m_data->stats[stat], amount);
    EffectChar* effect = QueueEffect(EFFECT_ENERGY_CHANGE);
    effect->m_param[0] = stat;
    effect->m_param[1] = FxBits(amount);
}

void CCharView::QueueStatus(uint32_t status) {
    m_data->status = status;
    const bool dead = (status & CHAR_STATUS_DEAD) != 0;
    // Death empties the stats and stops their rates, so the record does not regenerate while dead.
    if (dead)
        for (CharStat& stat : m_data->stats) {
            stat.fraction = 0;
            stat.fractionRate = 0;
        }
    // The state flag and ground alignment follow the report at once, while the shown status waits
    // for its effect. Bars, picking and target filters therefore treat the character as dead
    // before its death is played.
    if (dead != ((m_stateFlags & AV_CHAR_FLAG_DEAD) != 0)) {
        m_stateFlags ^= AV_CHAR_FLAG_DEAD;
        SetGroundAlign(dead);
    }
    QueueEffect(EFFECT_STATUS)->m_param[0] = status;
}

void CCharView::QueueStatusQuiet(uint32_t status) {
    // Must run before the status is overwritten, since it empties the stats just on the step from
    // alive to dead. Unlike QueueStatus, it leaves the dead state flag and the alignment as they
    // are.
    if ((status & CHAR_STATUS_DEAD) && !(m_data->status & CHAR_STATUS_DEAD))
        for (CharStat& stat : m_data->stats) {
            stat.fraction = 0;
            stat.fractionRate = 0;
        }
    m_data->status = status;
    QueueEffect(EFFECT_STATUS_QUIET)->m_param[0] = status;
}

void CCharView::QueueTimedPose(float seconds) {
    QueueEffect(EFFECT_TIMED_POSE)->m_param[0] = FxBits(seconds);
}

// --- Playing -----------------------------------------------------------------------

// The shown fills catch up with the reported ones when the queue has just
// been emptied (not on every update: the shown stats run at their own rates
// between effects, and stop while the character is dead).
void CCharView::RunEffects() {
    bool played = false;
    while (EffectChar* effect = m_effectQueue.Head()) {
        // An effect tied to an action stops the queue, including untied ones behind it, so the
        // order of reports is kept. The fills are not matched up here, since waiting effects still
        // have to move them.
        if (effect->m_action)
            return;
        // Playing frees the effect, and that is what brings the next one to the head.
        ProcessEffect(effect);
        played = true;
    }
    if (!m_data || !played)
        return;
    for (uint32_t stat : {AV_CHAR_STAT_ENERGY, AV_CHAR_STAT_HEALTH}) {
        const CharStat& reported = m_data->stats[stat];
        // Takes the lower of ceiling and fraction, which removes any difference left by clamping
        // or by quiet changes that did not move the shown fill.
        m_dataVisible.stats[stat].fraction =
            reported.ceiling < reported.fraction ? reported.ceiling : reported.fraction;
    }
}

// Ends when the action's list is empty. An effect whose character is gone is freed unplayed, as
// there is no queue left to play it from.
void AvCharReleaseActionEffects(ActionChar* action) {
    while (EffectChar* effect = action->m_effects.Head()) {
        CCharView* view = FxOwner(effect);
        if (!view) {
            EffectCharFree(effect);
            continue;
        }
        // A damage followed by a death or a pose plays no reaction.
        EffectChar* damage = nullptr;
        bool ends = false;
        // Looks through what stands ahead of the released effect, which is not examined itself. If
        // several damages wait there, the last one is marked.
        for (EffectChar* e = view->m_effectQueue.Head(); e && e != effect;
             e = view->m_effectQueue.Next(e)) {
            if (e->m_code == EFFECT_DAMAGE)
                damage = e;
            else if (e->m_code == EFFECT_TIMED_POSE ||
                     (e->m_code == EFFECT_STATUS_QUIET && (e->m_param[0] & CHAR_STATUS_DEAD)))
                ends = true;
        }
        if (damage && ends)
            damage->m_param[4] |= FX_DAMAGE_NO_REACTION;
        for (;;) {
            // Everything ahead of the released effect is played with it, even if tied to another
            // action, so nothing overtakes an earlier report.
            EffectChar* head = view->m_effectQueue.Head();
            ASSERT_TEXT(head, "effect in its view's queue");
            // Must be read before ProcessEffect, which frees the head.
            const bool last = head == effect;
            view->ProcessEffect(head);
            if (last)
                break;
        }
        // Untied effects that were held up behind the released one can follow now, up to the next
        // tied one.
        view->RunEffects();
    }
}

void CCharView::StartHitFlash() {
    // One flash at a time: while the flag is set further hits neither restart nor lengthen it. The
    // trigger ends it after 0.15 seconds.
    if (!AvIsEnabled() || (m_stateFlags & AV_CHAR_FLAG_HIT_FLASH))
        return;
    m_stateFlags |= AV_CHAR_FLAG_HIT_FLASH;
    if (m_model)
        ModelAddEffect(m_model, FX_HIT_FLASH_EFFECT);
    AddTrigger(0.15f, TRIGGER_TYPE_HIT_FLASH_END, 0, 0);
}

namespace {

void FxDamage(CCharView* view, const EffectChar* effect) {
    const float amount = FxFloat(effect->m_param[1]);
    const uint32_t flags = effect->m_param[4];
    // Healing damage shows no number and moves no fill here. The masked flag keeps the heal bit
    // from reaching ShowDamage.
    if (!(flags & FX_DAMAGE_HEAL))
        view->ShowDamage(effect->m_param[0], amount, FxFloat(effect->m_param[2]),
                         effect->m_param[3], flags & 0x1);
    view->StartHitFlash();
    CCharView* attacker = FxAttacker(effect);
    view->EnterCombatStance();
    // Heavier hits sound more often: the threshold is twice the lost fraction. An amount of -0.3
    // compares against 0.6 and plays kind 3; kind 2 covers losses under a quarter, kind 4 those of
    // half or more.
    if (amount != 0 && RandomGetFloat() < -2 * amount)
        s_fxProcs.playSwing(view, amount > -0.25f ? 2 : amount > -0.5f ? 3 : 4);
    if (!attacker)
        return;
    attacker->EnterCombatStance();
    // The exclusive or is set when exactly one of the two carries the counted flag, so a fight
    // between two of the same sort does not stir the music.
    if (((attacker->m_stateFlags ^ view->m_stateFlags) & AV_CHAR_FLAG_COUNTED) != 0)
        AvMusicCombatEvent();
    uint32_t react = flags;
    uint32_t arg = 0;
    // The action cannot be null here, because the attacker was found through it. Its code adds a
    // bit to the flags, and a callback action hands its second parameter on to the reaction.
    if (effect->m_action->m_code == ACTION_WAIT_RELEASE_NOTIFY)
        react |= 0x40000;
    else if (effect->m_action->m_code == ACTION_CALLBACK) {
        react |= 0x80000;
        arg = uint32_t(effect->m_action->m_param[1]);
    }
    // Skipped when the queued flags say the reaction has been made already.
    if (!(react & FX_DAMAGE_REACTED))
        attacker->HitReaction(view, react, arg);
}

void FxHitResult(CCharView* view, const EffectChar* effect) {
    view->EnterCombatStance();
    const uint32_t result = effect->m_param[1];
    // The sound and the direction model need the acting character; the text below goes by the
    // queued attacker id and so works without one.
    if (CCharView* attacker = FxAttacker(effect)) {
        attacker->EnterCombatStance();
        s_fxProcs.playCombo(attacker, view, result, FxPriority(attacker) || FxPriority(view));
        if (!result)
            s_fxProcs.effectModel(view, AV_FX_HIT_DIRECTION, effect->m_param[0], 1);
    }
    // The text appears just to the player whose focus agent made the attack; an id of 0 is ruled
    // out, so it cannot match an empty focus. Results 0 to 4 pick from the table, others share one
    // text.
    if (AvGetFocusAgent() == effect->m_param[0] && effect->m_param[0]) {
        const uint32_t text = result < 5 ? FX_HIT_TEXTS[result] : FX_HIT_TEXT_OTHER;
        view->ShowMessage(TextEncodeId(text), 0xffffff00, 9, 2);
    }
}

void FxStatChange(CCharView* view, const EffectChar* effect) {
    const uint32_t stat = effect->m_param[1];
    const float amount = FxFloat(effect->m_param[2]);
    const float applied = FxFloat(effect->m_param[3]);
    const bool quiet = (effect->m_param[5] & FX_STAT_QUIET) != 0;
    // Energy shows its model whatever the sign and even when quiet; quiet merely leaves the shown
    // fill alone.
    if (stat == AV_CHAR_STAT_ENERGY) {
        if (!quiet)
            FxAddToFill(&view->m_dataVisible.stats[AV_CHAR_STAT_ENERGY], applied);
        s_fxProcs.effectModel(view, AV_FX_HEAL, 0,
                              FxPriority(view) ? GHOST_FLAG_MODEL_FLAGS_10 : 0);
        return;
    }
    uint32_t model = 0, display = 0;
    if (amount > 0) {
        model = AV_FX_HEAL;
        // The heal bit of ShowDamage's flags, which selects the heal colour there.
        display = 2;
    } else if (amount < 0) {
        view->EnterCombatStance();
        view->StartHitFlash();
        model = AV_FX_HURT;
    }
    // A quiet change skips the number and the fill step inside ShowDamage; stance, flash and model
    // still happen, and the fill is matched when RunEffects empties the queue.
    if (!quiet)
        view->ShowDamage(effect->m_param[0], amount, applied, effect->m_param[4], display);
    if (model) {
        const CCharView* source = AsChar(ManagerFindAgent(effect->m_param[0]));
        const bool priority = FxPriority(view) || FxPriority(source);
        s_fxProcs.effectModel(view, model, 0, priority ? GHOST_FLAG_MODEL_FLAGS_10 : 0);
    }
}

void FxColouredText(CCharView* view, uint32_t kind, uint32_t number) {
    static constexpr uint32_t COLOURS[4] = {0xff0000ff, 0xffff0000, 0xfffadc46, 0xff7d6e96};
    // Kinds beyond the table are shown in white.
    const uint32_t colour = kind < 4 ? COLOURS[kind] : 0xffffffff;
    view->ShowText(2, TextEncodeFormat(1150, {TextNum(1, number)}), 8, colour, 0);
}

}  // namespace

// Plays one effect and frees it; the pointer is dead on return. The cases leave by break and not
// by return, so that the release at the end is reached. p points into the effect and is valid
// until then.
void CCharView::ProcessEffect(EffectChar* effect) {
    const uint32_t* p = effect->m_param;
    switch (effect->m_code) {
        case EFFECT_AURA: {
            if (!p[1]) {
                Detach(FX_LINK_AURA, p[0]);
                break;
            }
            const ConstAura* row = ConstAuraGetData(p[0]);
            // A row without a file attaches nothing, though switching the aura off still runs
            // Detach.
            if (!row->fileId)
                break;
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(row->fileId, path);
            Attach(FX_LINK_AURA, p[0], path, CollisionRadius() * FX_AURA_SCALE, 0);
            break;
        }
        case EFFECT_IMPACT_NOTICE:
            FxBroadcast(FX_MSG_IMPACT, {FxBits(16.0f), FxBits(0.25f), m_agentId});
            break;
        case EFFECT_DAMAGE:
            FxDamage(this, effect);
            break;
        case EFFECT_UI_MARK:
            m_uiMark = uint8_t(p[0]);
            FxBroadcast(FX_MSG_UI_MARK, {m_agentId, p[0]});
            break;
        case EFFECT_GREEN_TEXT:
            ShowText(2, TextEncodeFormat(1149, {TextNum(1, p[0])}), 8, 0xff00ff00, 0);
            break;
        case EFFECT_COLOURED_TEXT:
            FxColouredText(this, p[0], p[1]);
            break;
        case EFFECT_LEVEL:
            m_dataVisible.level = uint8_t(p[0]);
            s_fxProcs.effectModel(this, AV_FX_LEVEL, 0, FxPriority(this) ? 5 : 1);
            FxBroadcast(AV_EVENT_CHAR_LEVEL, {m_agentId, p[0] & 0xff});
            break;
        case EFFECT_HIT_RESULT:
            FxHitResult(this, effect);
            break;
        case EFFECT_ALLEGIANCE:
            // The allegiance changes here and not when queued, so name colours and filters turn
            // with the action. The selection is updated after the new value is in place, and the
            // bar is recoloured at its next drawing.
            m_allegiance = p[0];
            AvSelectUpdateAgent(m_agentId);
            m_barRecolor = true;
            break;
        case EFFECT_SKILL_MODEL:
            if (const uint32_t file = FxEffectFile(p[1]))
                s_fxProcs.effectModel(this, AV_FX_SKILL, file, p[0]);
            break;
        case EFFECT_WORLD_MODEL:
            if (const uint32_t file = FxEffectFile(p[1])) {
                Coord3f at{};
                // Undoes the packing of QueueWorldModel: the low half is the plane, the next byte
                // the lifetime in seconds, the top byte the team colour.
                AvMapGroundPoint(&at, MapPoint{FxFloat(p[2]), FxFloat(p[3]), p[4] & 0xffff, 0});
                AvCharStartWorldModel(file, float((p[4] >> 16) & 0xff), p[4] >> 24, at);
            }
            break;
        case EFFECT_STAT_CHANGE:
            FxStatChange(this, effect);
            break;
        case EFFECT_STAT_SET:
            m_dataVisible.stats[p[0]].ceiling = FxFloat(p[1]);
            m_dataVisible.stats[p[0]].ceilingRate = FxFloat(p[2]);
            break;
        case EFFECT_NUMBER_NOTICE:
            ShowNumber(p[1], m_agentId, 1);
            break;
        case EFFECT_STAT_MAX:
            AvCharRescaleStat(&m_dataVisible.stats[p[0]], p[1]);
            if (MissionCliGetMap() == MISSION_MAP_OUTPOST)
                m_dataVisible.stats[p[0]].fraction = 1;
            break;
        case EFFECT_STAT_RATE:
            m_dataVisible.stats[p[0]].fractionRate = FxFloat(p[1]);
            break;
        case EFFECT_ENERGY_CHANGE:
            FxAddToFill(&m_dataVisible.stats[AV_CHAR_STAT_ENERGY], FxFloat(p[1]));
            break;
        case EFFECT_STATUS:
        case EFFECT_STATUS_QUIET:
            ChangeVisibleStatus(p[0]);
            break;
        case EFFECT_TIMED_POSE: {
            const float seconds = FxFloat(p[0]);
            // An animation of higher priority than 56 is left to play and the pose is dropped. The
            // range test guards the table lookup.
            if (m_animation < CHAR_ANIMATIONS &&
                s_charAnimations[m_animation].priority > s_charAnimations[56].priority)
                break;
            CCharAnimData* data = AnimData();
            uint32_t key56 = 0, key58 = 0;
            int32_t index56 = -1, index58 = -1;
            // Both the opening part 56 and the closing part 58 are needed to split the time;
            // lacking one, 58 alone fills it.
            if (!data || !m_model || !AvCharAnimResolve(data, m_weaponSet, 56, &key56, &index56) ||
                !AvCharAnimResolve(data, m_weaponSet, 58, &key58, &index58)) {
                PlayAnimationTimed(58, seconds);
                break;
            }
            float d56 = AvSeqGetDuration(m_model, index56);
            float d58 = AvSeqGetDuration(m_model, index58);
            // When the two parts do not fit, both shrink by one factor: 1.2 and 0.8 in 1 second
            // become 0.6 and 0.4. With 3 seconds they keep their lengths and the end starts at
            // 2.2. The second test avoids dividing by 0.
            if (d56 + d58 > seconds && d56 + d58 > 0) {
                const float scale = seconds / (d56 + d58);
                d56 *= scale;
                d58 *= scale;
            }
            // A character already in the pose stays in it: the old end is cancelled and a new one
            // set, so the pose is lengthened without starting over.
            if ((m_animFlags & FX_ANIM_POSE) && (m_animation == 56 || m_animation == 57))
                CancelTrigger(TRIGGER_TYPE_POSE_END);
            else
                PlayAnimationTimed(56, d56);
            // The closing part begins early enough to finish on time, and its length travels in
            // the trigger as float bits.
            AddTrigger(seconds - d58, TRIGGER_TYPE_POSE_END, 0, FxBits(d58));
            break;
        }
        default:
            break;
    }
    EffectCharFree(effect);
}

void CCharView::OnPoseEnd(float seconds) {
    // The pose may have been replaced since the trigger was set. Then, or when an animation of
    // priority 514 or above is running, nothing is interrupted.
    if (!(m_animFlags & FX_ANIM_POSE) || m_animation >= CHAR_ANIMATIONS ||
        s_charAnimations[m_animation].priority >= 514)
        return;
    uint32_t key = 0;
    int32_t index = -1;
    if (AnimData() && AvCharAnimResolve(AnimData(), m_weaponSet, 58, &key, &index))
        PlayAnimationTimed(58, seconds);
    else
        ReturnToIdle();
}

// --- The shown status ----------------------------------------------------------------

void CCharView::ChangeVisibleStatus(uint32_t status) {
    const uint32_t old = m_dataVisible.status;
    if (status == old)
        return;
    // What the interface hears about is a subset; diff below also covers bits that just change the
    // looks.
    const uint32_t changed = (status ^ old) & CHAR_STATUS_UI_MASK;
    const uint32_t diff = status ^ old;
    ShowStatusLooks(status, diff & FX_STATUS_EFFECT_BIT);
    // Comes before the bits are stored, because ChangeVisibleDeath compares against the old dead
    // bit and reads the old held bits.
    if (diff & CHAR_STATUS_DEAD)
        ChangeVisibleDeath((status & CHAR_STATUS_DEAD) != 0);
    // Copies just the given bits into the shown status, so the animation or refresh that follows
    // sees its own change while the rest is still old.
    const auto store = [&](uint32_t bits) {
        m_dataVisible.status = (m_dataVisible.status & ~bits) | (status & bits);
    };
    if (diff & FX_STATUS_SPECIAL_IDLE) {
        store(FX_STATUS_SPECIAL_IDLE);
        if (status & FX_STATUS_SPECIAL_IDLE)
            PlayAnimation(14);
        else if (!(m_stateFlags & AV_CHAR_FLAG_SPECIAL_IDLE))
            PlayAnimation(16);
    }
    if (diff & 0x2000) {
        store(0x2000);
        PlayAnimation((status & 0x2000) ? 10 : 11);
    }
    if (diff & 0x4000) {
        store(0x4000);
        PlayAnimation((status & 0x4000) ? 8 : 9);
    }
    if (diff & FX_STATUS_HELD) {
        store(FX_STATUS_HELD);
        HeldItemRefresh();
        HolsterRefresh();
    }
    if (diff & FX_STATUS_HOLSTER) {
        store(FX_STATUS_HOLSTER);
        HolsterRefresh();
    }
    // Runs after the death step, so an attachment arriving with the same status is not caught by
    // the detaching there.
    ShowStatusLooks(status, diff & FX_STATUS_ATTACHMENT);
    // Takes in the bits no step above stored, before the message goes out, so a listener that
    // reads the shown status finds the new one.
    m_dataVisible.status = status;
    if (changed)
        FxBroadcast(AV_EVENT_CHAR_STATUS, {m_agentId, status & CHAR_STATUS_UI_MASK, changed});
}

// bits says which looks to touch, status whether they go on or off; passing a masked difference
// makes it do nothing for bits that did not change.
void CCharView::ShowStatusLooks(uint32_t status, uint32_t bits) {
    if ((bits & FX_STATUS_EFFECT_BIT) && m_model) {
        if (status & FX_STATUS_EFFECT_BIT)
            ModelAddEffect(m_model, FX_STATUS_EFFECT);
        else
            ModelRemoveEffect(m_model, FX_STATUS_EFFECT);
    }
    if (bits & FX_STATUS_ATTACHMENT) {
        // Without an asset entry (0) the bit shows nothing.
        if (status & FX_STATUS_ATTACHMENT) {
            if (AvAssets.statusAttachment)
                AttachFile(FX_LINK_STATUS, AvAssets.statusAttachment);
        } else {
            DetachType(FX_LINK_STATUS);
        }
    }
}

// Only called when the shown dead bit flips (ChangeVisibleStatus tests it).
void CCharView::ChangeVisibleDeath(bool dead) {
    ASSERT_TEXT(dead != ((m_dataVisible.status & CHAR_STATUS_DEAD) != 0),
                "(status & CHAR_STATUS_DEAD) != m_dataVisible.TestStatus(CHAR_STATUS_DEAD)");
    if (dead) {
        for (CharStat& stat : m_dataVisible.stats) {
            stat.fraction = 0;
            stat.fractionRate = 0;
        }
        if (m_allegiance != 1)
            AvSelectOnAgentRemoved(m_agentId, false);
        DetachAll(false, FX_LINK_AURA);
        // The flash is ended by hand and its trigger cancelled, so it does not fire later against
        // a flash that is gone.
        if (m_stateFlags & AV_CHAR_FLAG_HIT_FLASH) {
            m_stateFlags &= ~AV_CHAR_FLAG_HIT_FLASH;
            CancelTriggers(TRIGGER_TYPE_HIT_FLASH_END);
            if (m_model)
                ModelRemoveEffect(m_model, FX_HIT_FLASH_EFFECT);
        }
        // A monster drops what it holds.
        if (!m_playerId) {
            // Still the status from before the change, which tells whether the items were in hand
            // or holstered.
            const bool held = (m_dataVisible.status & FX_STATUS_HELD) != 0;
            // Class 46 is the exception and stays. Each hand is cleared by passing 0 for it and
            // the current item for the other, so the two can be dropped independently.
            if (m_weaponClass != 46) {
                SetWeapons(0, m_offhandItem);
                if (held)
                    HeldItemRefresh();
                else
                    HolsterRefresh();
                SetHandSlot(0, 0);
            }
            if (m_offhandClass != 46) {
                SetWeapons(m_weaponItem, 0);
                if (held)
                    HeldItemRefresh();
                SetHandSlot(1, 0);
            }
        }
        ReleaseItemDrops();
        m_animFlags &= ~AV_CHAR_ANIM_WAITING;
        m_stateFlags |= AV_CHAR_FLAG_DYING;
        HeldItemRefresh();
        return;
    }
    // From here on the character comes back to life. Death emptied the stats, so a fill other than
    // 0 means something moved it meanwhile; that is logged and the return goes on.
    const CharStat& health = m_dataVisible.stats[AV_CHAR_STAT_HEALTH];
    if ((health.ceiling < health.fraction ? health.ceiling : health.fraction) != 0)
        AvLog(LOG_ERROR, "Health non-zero on resurrect: agent %u", m_agentId);
    // A monster takes up its hands' items again (unknown ones are logged
    // and skipped); a player on a team map wears the team attachment again.
    uint32_t def = 0;
    void* user = nullptr;
    if (!m_playerId && AgentGetDef(m_agentId, &def, &user) && def == CHAR_CLI_AGENT_DEF && user)
        for (uint32_t slot = 0; slot < 2; ++slot)
            if (const uint32_t item = CharCliAgentGetEquipment(m_agentId, slot))
                Equip(slot, item);
    AttachTeam();
    // QueueStatus has already cleared the dead flag when it reported the change, but
    // QueueStatusQuiet does not touch it, so it is cleared here for both.
    m_stateFlags &= ~(AV_CHAR_FLAG_DEAD | AV_CHAR_FLAG_DYING);
    SetGroundAlign(false);
    ManagerApplyFilters(this);
    m_barRecolor = true;
    if (m_shadow)
        AvShadowFadeOut(m_shadow, 0);  // shown in full again
    PlayAnimation(34);
    if (m_stateFlags & AV_CHAR_FLAG_PRIORITY)
        FxBroadcast(FX_MSG_RESURRECTED, {m_agentId});
    // Follows the clearing of the flags, since GetDisplayName uses another format for a dead
    // non-player.
    RefreshLabel();
    AvSelectUpdateAgent(m_agentId);
    HeldItemRefresh();
}

}  // namespace IAgentView

// The world view's effect model at a point (the agent view's entry).
void IAgentView::AvCharQueueWorldModel(float lifetime, uint32_t teamColor, uint32_t agentId,
                                       uint32_t effectId, const AvPoint& point) {
    // Without a world view the request is dropped.
    if (CCharView* world = AvCharWorldView())
        world->QueueWorldModel(lifetime, teamColor, agentId, effectId, point);
}
