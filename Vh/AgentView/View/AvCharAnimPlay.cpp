// Character animation choice and playback: which of the 63 animations a
// character shows, its sequence and speed, the combat stance, the relax
// cycle, the transitions at an animation's end, attacks and skill
// activations with the triggers their sequences' events schedule, and hit
// reactions. See Vh/AgentView/View/AvChar.h.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Model/MdlSequence.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvGhost.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Cinematic/Cli/CinematicCli.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Mission/MissionCli.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace IAgentView {

namespace {

// Stands for no time at all: as a play length it means the sequence's natural speed, as an event
// time that the event is missing. Adding to it or multiplying it by a positive factor leaves it
// infinite, which AttackTiming relies on.
constexpr float ANIMPLAY_INF = std::numeric_limits<float>::infinity();
constexpr float ANIMPLAY_SCALE_LIMIT = 50;
constexpr float ANIMPLAY_STANCE_SECONDS = 4.0f;
constexpr float ANIMPLAY_DEATH_SHADOW_SECONDS = 5.0f;
// m_animFlags bits of this part.
constexpr uint32_t ANIMPLAY_ANIM_EMOTE = 0x2;
// Written by StartSequence from the animation's play flags and read by PlaySequence, so during a
// change it still describes the animation being replaced.
constexpr uint32_t ANIMPLAY_ANIM_NOT_ONCE = 0x4;
constexpr uint32_t ANIMPLAY_ANIM_MOVING = 0x8;
constexpr uint32_t ANIMPLAY_ANIM_POSE = 0x10;
// Hit reaction flags: the sound class is the thrown item type's (arg); no sound.
constexpr uint32_t ANIMPLAY_HIT_ITEM_TYPE = 0x80000;
constexpr uint32_t ANIMPLAY_HIT_SILENT = 0x40000;
constexpr float ANIMPLAY_HIT_FAR_DISTANCE = 2000;
constexpr uint32_t ANIMPLAY_ANIM_ATTACKED = 0x20;
constexpr uint32_t ANIMPLAY_PLAY_ONCE = 4;
// An overlay played once runs to its end; otherwise it holds where the
// script places it.
constexpr uint32_t ANIMPLAY_OVERLAY_ONCE = MODEL_SEQ_ONCE;
constexpr uint32_t ANIMPLAY_OVERLAY_LOOP = MODEL_SEQ_ONCE | MODEL_SEQ_FROZEN;
// Visible status bits.
constexpr uint32_t ANIMPLAY_STATUS_SPECIAL_IDLE = 0x1000;
constexpr uint32_t ANIMPLAY_STATUS_IDLE_1 = 0x2000;
constexpr uint32_t ANIMPLAY_STATUS_IDLE_0 = 0x4000;
constexpr uint32_t ANIMPLAY_STATUS_SLOWED = 0x8;
// Record kind flags.
constexpr uint32_t ANIMPLAY_KIND_STANCE_IDLE = 0x8000;
constexpr uint32_t ANIMPLAY_KIND_LONG_RELAX = 0x200;
// Squared speeds of running and walking.
constexpr float ANIMPLAY_RUN_SQ = 315.0f * 315.0f;
// Kept squared so that ChooseMovement can compare them with its squared speed: 22500 here and
// 99225 for running.
constexpr float ANIMPLAY_WALK_SQ = 150.0f * 150.0f;
constexpr uint32_t ANIMPLAY_EVENT_HIT = 1;
constexpr uint32_t ANIMPLAY_PICK_UP = 33;
constexpr uint32_t ANIMPLAY_EVENT_FOOT_LEFT = 2;
constexpr uint32_t ANIMPLAY_EVENT_FOOT_RIGHT = 6;
constexpr uint32_t ANIMPLAY_EVENT_ATTACH = 19;
constexpr uint32_t ANIMPLAY_EVENT_REACT = 21;
constexpr uint32_t ANIMPLAY_MSG_DEATH = 0x1000008d;
constexpr uint32_t ANIMPLAY_SKILL_FLAG_CHANNELLED = 0x100;
constexpr uint32_t ANIMPLAY_SKILL_TYPE_22 = 22;
// The special idle pose's sequences by variant 1..5.
constexpr uint32_t ANIMPLAY_SPECIAL_IDLE_HASHES[5] = {0xb0c99972, 0xd5aa4667, 0x592f606e,
                                                      0x3597dd74, 0x34eebc0b};

// The movement animations by sector (0 ahead, counted towards the right).
constexpr uint32_t ANIMPLAY_MOVE_SLOWED[8] = {29, 29, 29, 20, 18, 19, 29, 29};
// The three rear sectors (3, 4 and 5) hold 20, 18 and 19 in each table; the tables differ ahead
// and to the sides.
constexpr uint32_t ANIMPLAY_MOVE_RUN[8] = {30, 30, 26, 20, 18, 19, 25, 30};
constexpr uint32_t ANIMPLAY_MOVE_STANCE[8] = {21, 23, 26, 20, 18, 19, 25, 22};
constexpr uint32_t ANIMPLAY_MOVE_WALK[8] = {24, 28, 26, 20, 18, 19, 25, 27};
constexpr uint32_t ANIMPLAY_MOVE_SLOW[8] = {17, 17, 17, 20, 18, 19, 17, 17};

// Animation data records whose missing special idle was logged (one line
// per file); cleared with the module.
TArray<const CCharAnimData*> s_animPlayLoggedIdle;

// No animation (63) lies past the table and counts as priority 0, so the lookup stays in range.
uint32_t AnimPlayPriority(uint32_t animation) {
    return animation < CHAR_ANIMATIONS ? s_charAnimations[animation].priority : 0;
}

// An event time that is infinite or NaN counts as absent. Such a value must not reach AddTrigger
// or a division.
bool AnimPlayHas(float value) {
    return std::isfinite(value);
}

// FrameBroadcastWords takes the id counted from FRAME_MSG_GAME, hence the subtraction.
void AnimPlayBroadcast(uint32_t msgId, std::initializer_list<uint32_t> words) {
    FrameBroadcastWords(msgId - FRAME_MSG_GAME, words);
}

// Copies the bits, not the value, because a broadcast carries 32-bit words: 1.0f travels as
// 0x3f800000, and the receiver has to copy it back the same way.
uint32_t AnimPlayFloatWord(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

}  // namespace

// The records in the list are compared by address and never read through it, so dropping the list
// releases no record.
void AvCharAnimPlayShutdown() {
    s_animPlayLoggedIdle.SetAlloc(0, 0);
}

// The flags are word 4 of the agent's class data. No agent, another kind of agent or missing class
// data gives 0, so callers can test bits without checking first.
uint32_t CCharView::KindFlags() const {
    if (!m_agentId)
        return 0;
    uint32_t def = 0;
    void* user = nullptr;
    if (!AgentGetDef(m_agentId, &def, &user) || def != CHAR_CLI_AGENT_DEF || !user)
        return 0;
    const uint32_t* summary = CharCliAgentGetClassData(m_agentId);
    return summary ? summary[4] : 0;
}

// --- Playing ------------------------------------------------------------------------

void CCharView::SetAnimation(uint32_t animation, uint32_t seqHash, int32_t seqIndex,
                             float seconds) {
    ASSERT_TEXT(animation < CHAR_ANIMATIONS, "animation < CHAR_ANIMATIONS");
    // Must come before m_animation is overwritten: the bits to clear depend on the animation being
    // replaced.
    uint32_t set = 0, clear = 0;
    AvCharAnimFlags(animation, m_animation, &set, &clear);
    // The emote bit is compared before and after the change, so a player's view joins or leaves
    // the dancers only when the bit flips, not when one emote follows another.
    const bool wasEmote = (m_animFlags & ANIMPLAY_ANIM_EMOTE) != 0;
    m_animFlags = (m_animFlags & ~clear) | set;
    const bool isEmote = (m_animFlags & ANIMPLAY_ANIM_EMOTE) != 0;
    if (m_playerId && wasEmote != isEmote) {
        if (isEmote)
            AvMusicDancerAdd(m_agentId, m_pos, seqHash);
        else
            AvMusicDancerRemove(m_agentId);
    }
    m_animation = animation;
    PlaySequence(seqHash, seqIndex, seconds);
}

// Records what to play without touching the model; StartSequence later acts on the two flags set
// here. The same sequence restarts only if the animation before it was played once. A repeating
// one runs on undisturbed, yet its change flag is still set, so that its end and footstep triggers
// are armed anew.
void CCharView::PlaySequence(uint32_t seqHash, int32_t seqIndex, float seconds) {
    m_stateFlags |= AV_CHAR_FLAG_ANIM_CHANGED;
    if (seqIndex != m_seqIndex || !(m_animFlags & ANIMPLAY_ANIM_NOT_ONCE))
        m_stateFlags |= AV_CHAR_FLAG_SEQ_RESTART;
    // Without a model the length counts as one second, so the end trigger still comes and the
    // animation state moves on.
    m_seqDuration = m_model ? AvSeqGetDuration(m_model, seqIndex) : 1;
    float scale = 1;
    if (seconds != ANIMPLAY_INF) {
        // Natural length over wanted length: a 2 s sequence asked to last 0.5 s gets scale 4.
        // Asked to last 0.02 s it would need 100, which is above the limit, so it is logged and
        // plays at 1.
        scale = m_seqDuration / seconds;
        // The negated test also catches NaN, besides zero and negative scales. What remains is
        // above 0 and at most 50, so StartSequence can divide by m_animScale.
        if (scale > ANIMPLAY_SCALE_LIMIT || !(scale > 0)) {
            if (scale > ANIMPLAY_SCALE_LIMIT)
                AvLog(LOG_ERROR, "Animation scale limit exceeded: agent %u, scale %g", m_agentId,
                      double(scale));
            scale = 1;
        }
    }
    m_animScale = scale;
    m_seqIndex = seqIndex;
    m_seqHash = seqHash;
}

void CCharView::PlayAnimationTimed(uint32_t animation, float seconds) {
    uint32_t key = CHAR_ANIM_HASH_NONE;
    int32_t index = -1;
    // A failed resolve reports index 0, which is a real sequence, so it is turned back into -1.
    // StartSequence then leaves the model alone but still arms the animation's end.
    if (CCharAnimData* data = AnimData())
        if (!AvCharAnimResolve(data, m_weaponSet, animation, &key, &index))
            index = -1;
    SetAnimation(animation, key, index, seconds);
}

void CCharView::PlayAnimation(uint32_t animation) {
    PlayAnimationTimed(animation, ANIMPLAY_INF);
}

// --- Choices ------------------------------------------------------------------------

uint32_t CCharView::ChooseIdle() {
    if (m_stateFlags & AV_CHAR_FLAG_DEAD)
        return 61;
    // The tests run in order of rank: death, then the two status idles, then the stance. If both
    // status bits are set, idle 0 wins.
    if (m_dataVisible.status & ANIMPLAY_STATUS_IDLE_0)
        return 0;
    if (m_dataVisible.status & ANIMPLAY_STATUS_IDLE_1)
        return 1;
    // Out of combat, a character of the stance kind takes a stance idle one time in four. Within
    // the stance, 7 is picked for five of the eight random values and 3 for the other three.
    if ((m_stateFlags & AV_CHAR_FLAG_COMBAT) ||
        ((KindFlags() & ANIMPLAY_KIND_STANCE_IDLE) && (RandomGetUnsigned() & 3) == 3))
        return (RandomGetUnsigned() & 7) < 5 ? 7 : 3;
    return 2;
}

uint32_t CCharView::ChooseMovement() const {
    const float vx = m_velocity.x, vy = m_velocity.y;
    const float speedSq = vx * vx + vy * vy;
    // Standing still, only a turn in place counts as movement. CHAR_ANIM_NONE tells the caller to
    // pick an idle.
    if (speedSq == 0) {
        if (m_flags & AV_FLAG_TURN_POS)
            return 31;
        if (m_flags & AV_FLAG_TURN_NEG)
            return 32;
        return CHAR_ANIM_NONE;
    }
    // Zero speed has returned above, so the length divided by is not zero.
    const float length = std::sqrt(speedSq);
    const float nx = vx / length, ny = vy / length;
    // c is the cosine of the angle between facing and velocity, s its sine, positive
    // counterclockwise. The limits are the cosines of 22.5 and 67.5 degrees, which cut the circle
    // into eight sectors of 45 degrees. Facing (1, 0) and moving (0, -200) gives c = 0 and s = -1,
    // so sector 2; the squared speed 40000 is above walking, and both the walk and the stance
    // table give 26.
    const float c = nx * m_facing.x + ny * m_facing.y;
    const float s = ny * m_facing.x - nx * m_facing.y;
    uint32_t sector = 0;
    if (c > 0.92388f)
        sector = 0;
    else if (c < -0.92388f)
        sector = 4;
    else if (c > 0.382683f)
        sector = s >= 0 ? 7 : 1;
    else if (c > -0.382683f)
        sector = s >= 0 ? 6 : 2;
    else
        sector = s >= 0 ? 5 : 3;
    // The slowed status outranks speed, so it is tested before the speed tables.
    if (m_dataVisible.status & ANIMPLAY_STATUS_SLOWED)
        return ANIMPLAY_MOVE_SLOWED[sector];
    // Running is for players and is tested before the stance, so a running player in combat still
    // uses the run table. Other characters at that speed fall through to the stance or walk table.
    if (m_playerId && speedSq >= ANIMPLAY_RUN_SQ)
        return ANIMPLAY_MOVE_RUN[sector];
    if (speedSq >= ANIMPLAY_WALK_SQ)
        return (m_stateFlags & AV_CHAR_FLAG_COMBAT) ? ANIMPLAY_MOVE_STANCE[sector]
                                                    : ANIMPLAY_MOVE_WALK[sector];
    return ANIMPLAY_MOVE_SLOW[sector];
}

uint32_t CCharView::ChooseRest() {
    // Tested here as well as in ChooseIdle, because ChooseMovement does not look at death and
    // would let a dead character with some velocity left walk.
    if (m_stateFlags & AV_CHAR_FLAG_DEAD)
        return 61;
    const uint32_t move = ChooseMovement();
    return move == CHAR_ANIM_NONE ? ChooseIdle() : move;
}

void CCharView::ReturnToIdle() {
    PlayAnimation(ChooseRest());
}

void CCharView::UpdateMovement() {
    if (!m_model || (m_stateFlags & AV_CHAR_FLAG_DEAD))
        return;
    const uint32_t move = ChooseMovement();
    const bool inWater = (m_stateFlags & AV_CHAR_FLAG_IN_WATER) != 0;
    if (move == CHAR_ANIM_NONE) {
        // The walk stopped: the idle takes over.
        if (m_animFlags & ANIMPLAY_ANIM_MOVING) {
            // Reached only while the current animation holds the moving bit, so standing still
            // does not cut short an animation without that bit.
            PlayAnimation(ChooseIdle());
            if (inWater)
                AvCharSetRippleMoving(m_agentId, false);
        }
        return;
    }
    // The player's own walk marks the map's exploration grid.
    if ((m_stateFlags & AV_CHAR_FLAG_LOCAL) && !AvIsObserving())
        AvFootprintMarkVisited(Coord2f{m_pos.x, m_pos.y});
    // The right movement already plays; playing it again would only re-arm its triggers.
    if (move == m_animation)
        return;
    // Equal priority is enough to take over. If the movement loses here, it gets another chance
    // when the playing animation ends in ChooseRest.
    if (m_animation == CHAR_ANIM_NONE || AnimPlayPriority(move) >= AnimPlayPriority(m_animation)) {
        PlayAnimation(move);
        if (inWater)
            AvCharSetRippleMoving(m_agentId, true);
    }
}

// --- Stance and relax -----------------------------------------------------------------

void CCharView::EnterCombatStance() {
    if (!m_agentId)
        return;
    // Already in the stance: the pending end is cancelled, so that the trigger added below
    // restarts the four seconds instead of the older one ending the stance early.
    if (m_stateFlags & AV_CHAR_FLAG_COMBAT) {
        CancelTrigger(TRIGGER_TYPE_STANCE_END);
    } else {
        // The alert is counted once on entering and taken back in LeaveCombatStance; a renewed
        // stance does not count again.
        if (m_stateFlags & AV_CHAR_FLAG_COUNTED)
            ManagerAlertAdd();
        // Only the plain idle and its variation switch at once. Other animations play on and meet
        // the stance at their next idle choice.
        if (m_animation == 2 || m_animation == 6)
            PlayAnimation(3);
        m_stateFlags |= AV_CHAR_FLAG_COMBAT;
    }
    AddTrigger(ANIMPLAY_STANCE_SECONDS, TRIGGER_TYPE_STANCE_END, 0, 0);
}

// The pick-up animation, unless a more important one plays; the items
// change hands at the hit event of the sequence that plays then.
float CCharView::StartPickUpAnimation() {
    if (AnimPlayPriority(m_animation) < AnimPlayPriority(ANIMPLAY_PICK_UP))
        PlayAnimation(ANIMPLAY_PICK_UP);
    // Reads the sequence index after the choice above. PlayAnimation sets it at once, so it
    // belongs to the pick-up or to the more important animation that stayed.
    const float event = m_model ? AvSeqGetEventTime(m_model, m_seqIndex, ANIMPLAY_EVENT_HIT) : 0;
    if (!AnimPlayHas(event) || !(m_animScale > 0))
        return 0;
    // The event time is in natural sequence time: an event at 1.2 s played at scale 2 comes after
    // 0.6 s. A sequence without the event returns 0, an immediate hand-over.
    return event / m_animScale;
}

void CCharView::LeaveCombatStance(bool fromTrigger) {
    if (!(m_stateFlags & AV_CHAR_FLAG_COMBAT))
        return;
    // Cleared before PlayAnimation and any later choice, so that idles picked from here on are the
    // relaxed ones.
    m_stateFlags &= ~AV_CHAR_FLAG_COMBAT;
    // When the stance ends through its own trigger, that trigger has already fired and needs no
    // cancelling.
    if (!fromTrigger)
        CancelTrigger(TRIGGER_TYPE_STANCE_END);
    if (m_stateFlags & AV_CHAR_FLAG_COUNTED)
        ManagerAlertRemove();
    if (m_animation == 3 || m_animation == 7)
        PlayAnimation(2);
}

void CCharView::ScheduleRelax() {
    // Cancelling first keeps a single relax trigger pending. While a cinematic runs none is added,
    // so the cycle stops until this is called again.
    CancelTrigger(TRIGGER_TYPE_RELAX);
    if (CinematicCliIsRunning())
        return;
    const float u = RandomGetFloat();
    // With u = 0.5 the wait is 12.5 s for a player, 230 s for the long relax kind and 10 s for the
    // rest.
    float seconds = 5 + 10 * u;
    if (m_playerId)
        seconds = 5 + 15 * u;
    else if (KindFlags() & ANIMPLAY_KIND_LONG_RELAX)
        seconds = 60 + 340 * u;
    AddTrigger(seconds, TRIGGER_TYPE_RELAX, 0, 0);
}

// The relax trigger: the idles 0 and 1 play their variation; the plain idle
// a special idle sequence of the model (characters of the long relax) or
// animation 6. A special sequence the model lacks (downloaded data) plays
// animation 6, with one line per file.
void CCharView::OnRelax() {
    if (!CinematicCliIsRunning()) {
        if (m_animation == 1) {
            PlayAnimation(5);
        } else if (m_animation == 0) {
            PlayAnimation(4);
        } else if (m_animation == 2) {
            CCharAnimData* data = AnimData();
            // Only the long relax kind asks the record for a special idle. Everyone else keeps the
            // empty hash, which skips the sequence lookup and leads to animation 6 without a log
            // line.
            const uint32_t hash = data && (KindFlags() & ANIMPLAY_KIND_LONG_RELAX)
                                      ? AvCharAnimRandomSpecial(data)
                                      : CHAR_ANIM_HASH_NONE;
            uint32_t count = 0, first = 0;
            if (hash != CHAR_ANIM_HASH_NONE && m_model)
                ModelGetSequenceRange(m_model, hash, &count, &first);
            if (count) {
                // The number is set directly because the sequence comes from the special idle key,
                // not from a resolve of animation 12. When it ends, OnAnimationEnd picks an idle
                // again.
                m_animation = 12;
                PlaySequence(hash, int32_t(first), ANIMPLAY_INF);
            } else {
                if (hash != CHAR_ANIM_HASH_NONE) {
                    bool logged = false;
                    for (const CCharAnimData* seen : s_animPlayLoggedIdle)
                        logged |= seen == data;
                    if (!logged) {
                        s_animPlayLoggedIdle.Add(data);
                        AvLog(LOG_ERROR,
                              "Character view: agent %u's model lacks its special idle 0x%x; "
                              "animation 6 plays",
                              m_agentId, hash);
                    }
                }
                PlayAnimation(6);
            }
        }
    }
    // Runs whatever was playing, so a relax that found no idle to vary simply tries again later.
    ScheduleRelax();
}

// Gets the animation number StartSequence stored in the end trigger and decides what follows. Each
// branch that plays something raises the change flag again, and the next StartSequence then arms
// the next end.
void CCharView::OnAnimationEnd(uint32_t animation) {
    switch (animation) {
        case 0:
        case 1:
        case 2:
        case 57:
            // These repeat themselves until something else takes over. 57 is the animation that 56
            // leads into.
            PlayAnimation(animation);
            break;
        case 3:
            // Within the stance the idles alternate by chance, 7 for five values in eight; 7
            // itself leads back to 3.
            if (m_stateFlags & AV_CHAR_FLAG_COMBAT)
                PlayAnimation((RandomGetUnsigned() & 7) < 5 ? 7 : 3);
            else
                PlayAnimation(ChooseIdle());
            break;
        case 4:
            // 4 and 5 are the variations OnRelax starts from 0 and 1, so each returns to the idle
            // it came from.
            PlayAnimation(0);
            break;
        case 5:
            PlayAnimation(1);
            break;
        case 6:
            PlayAnimation(2);
            break;
        case 7:
            PlayAnimation(3);
            break;
        case 8:
        case 9:
        case 10:
        case 11:
        case 14:
        case 15:
        case 16:
        case 33:
        case 34:
        case 55:
            // One-off animations that may end while the character moves, so movement is considered
            // before an idle.
            PlayAnimation(ChooseRest());
            break;
        case 12:
        case 58:
        case 59:
            PlayAnimation(ChooseIdle());
            break;
        case 13:
        case 60:
            // Repeats the stored sequence rather than resolving the number again: a scripted loop
            // (60) was chosen by its own hash, which a resolve would not find.
            SetAnimation(m_animation, m_seqHash, m_seqIndex, ANIMPLAY_INF);
            break;
        case 17:
        case 18:
        case 19:
        case 20:
        case 24:
        case 25:
        case 26:
        case 27:
        case 28:
        case 29:
        case 30:
            // Movement keeps its sequence and flags. Going through PlaySequence re-arms the end
            // and footstep triggers for the next cycle without choosing a direction again;
            // UpdateMovement does that.
            PlaySequence(m_seqHash, m_seqIndex, ANIMPLAY_INF);
            break;
        case 35:
        case 36:
        case 37:
        case 38:
        case 39:
        case 40:
            // The waiting animations, among them 35 before an attack and 36 to 39 before a skill,
            // repeat until the trigger set with them starts the real sequence.
            if (m_animation < CHAR_ANIMATIONS)
                PlayAnimation(m_animation);
            break;
        case 56: {
            uint32_t key = 0;
            int32_t index = 0;
            // Moves on to 57 only if nothing of priority 513 or more has taken over and the model
            // has a sequence for it; otherwise 56 is left as it stands.
            if (AnimPlayPriority(m_animation) < 513 && AnimData() &&
                AvCharAnimResolve(AnimData(), m_weaponSet, 57, &key, &index))
                PlayAnimation(57);
            break;
        }
        case 62:
            // The death: what waits to be shown is dropped.
            while (ActionChar* action = m_actionQueue.Head())
                AvCharFreeAction(action);
            if (m_stateFlags & AV_CHAR_FLAG_PRIORITY)
                AnimPlayBroadcast(ANIMPLAY_MSG_DEATH, {m_agentId});
            if (m_shadow)
                AvShadowFadeOut(m_shadow, ANIMPLAY_DEATH_SHADOW_SECONDS);
            break;
        default:
            // 41 to 44 are started by Attack and 46 to 52 by SkillActivate.
            if (animation >= 41 && animation <= 52) {
                // The stance comes first so that ChooseRest already sees the combat flag and picks
                // a stance idle or movement.
                EnterCombatStance();
                PlayAnimation(ChooseRest());
            }
            // 21..23, 31, 32, 53, 54, 61: nothing.
            break;
    }
}

// Carries out what PlaySequence recorded: the model's sequence on a restart, the triggers on any
// change. Several changes before one call therefore collapse into the last one.
void CCharView::StartSequence() {
    const uint32_t changed = m_stateFlags & (AV_CHAR_FLAG_SEQ_RESTART | AV_CHAR_FLAG_ANIM_CHANGED);
    if (!changed)
        return;
    const uint32_t play = m_animation < CHAR_ANIMATIONS ? s_charAnimations[m_animation].play : 0;
    // An index of -1 leaves the model as it is. A model that is not marked as drawn starts without
    // a crossfade.
    if ((changed & AV_CHAR_FLAG_SEQ_RESTART) && m_seqIndex != -1 && m_model)
        ModelPlaySequenceIndex(
            m_model, uint32_t(m_seqIndex),
            play | ((m_flags & AV_FLAG_MODEL_DRAWN) ? 0u : uint32_t(MODEL_SEQ_NO_CROSSFADE)));
    // Also runs when the model's sequence simply continues, since a repeated animation needs a new
    // end trigger.
    if (changed & AV_CHAR_FLAG_ANIM_CHANGED) {
        if (play & ANIMPLAY_PLAY_ONCE)
            m_animFlags &= ~ANIMPLAY_ANIM_NOT_ONCE;
        else
            m_animFlags |= ANIMPLAY_ANIM_NOT_ONCE;
        // The end and footsteps of the replaced animation must go first, or a stale end would push
        // the new animation into the wrong follow-up.
        if (m_animFlags & AvCharTriggerViewBit(TRIGGER_TYPE_ANIMATION_END))
            CancelTriggers(TRIGGER_TYPE_ANIMATION_END);
        if (m_animFlags & AvCharTriggerViewBit(TRIGGER_TYPE_FOOTSTEP))
            CancelTriggers(TRIGGER_TYPE_FOOTSTEP);
        // On a game map every counted character makes footsteps; on other maps only the local one
        // does.
        const bool steps = MissionCliGetMap() == MISSION_MAP_GAME
                               ? (m_stateFlags & AV_CHAR_FLAG_COUNTED) != 0
                               : (m_stateFlags & AV_CHAR_FLAG_LOCAL) != 0;
        if (steps && m_model && m_seqIndex != -1) {
            const float left = AvSeqGetEventTime(m_model, m_seqIndex, ANIMPLAY_EVENT_FOOT_LEFT);
            const float right = AvSeqGetEventTime(m_model, m_seqIndex, ANIMPLAY_EVENT_FOOT_RIGHT);
            if (AnimPlayHas(left))
                AddTrigger(left, TRIGGER_TYPE_FOOTSTEP, 0, 0);
            if (AnimPlayHas(right))
                AddTrigger(right, TRIGGER_TYPE_FOOTSTEP, 1, 0);
        }
        // The end comes after the scaled length: 2 s at scale 4 ends after 0.5 s. The animation
        // number travels with the trigger to OnAnimationEnd.
        if (m_animation < CHAR_ANIMATIONS)
            AddTrigger(m_seqDuration / m_animScale, TRIGGER_TYPE_ANIMATION_END, m_animation, 0);
    }
    m_stateFlags &= ~(AV_CHAR_FLAG_SEQ_RESTART | AV_CHAR_FLAG_ANIM_CHANGED);
}

// --- Attacks ------------------------------------------------------------------------

void CCharView::SetAttackSpeed(float base, float modifier) {
    // Both come from the server's attack-speed message.
    if (base == 0 || modifier == 0 || !std::isfinite(base) || !std::isfinite(modifier)) {
        AvLog(LOG_ERROR, "Character view: agent %u's attack speed %g x %g refused", m_agentId,
              double(base), double(modifier));
        // The earlier values stay in force. Zero has to be refused because Attack reads it as no
        // speed told yet.
        return;
    }
    m_attackInterval = base;
    m_attackModifier = modifier;
}

// Picks the animation, its length and the weapon classes, then leaves the schedule to
// AttackTiming. From the action, parameter 0 is the target, 1 the class that ends up in
// m_streakClass, 2 selects animation 43 and 3 marks a critical hit, which outranks the others.
void CCharView::Attack(ActionChar* action) {
    const bool critical = action->m_param[3] != 0;
    uint32_t animation = 41;
    if (critical)
        animation = 42;
    else if (action->m_param[2])
        animation = 43;
    else if (m_animFlags & ANIMPLAY_ANIM_ATTACKED)
        animation = 44;
    uint32_t hash = CHAR_ANIM_HASH_NONE;
    int32_t index = -1;
    if (CCharAnimData* data = AnimData())
        if (!AvCharAnimResolve(data, m_weaponSet, animation, &hash, &index))
            index = -1;
    // An attack may come before the server has told any attack speed: the
    // sequence then plays over its natural length.
    float duration = 0;
    if (m_attackInterval != 0 && m_attackModifier != 0) {
        // A critical hit lasts a quarter longer, but AttackTiming releases it at 0.4 of its length
        // instead of 0.5. With interval 1.5 and modifier 1 both land at 0.75 s (0.5 x 1.5 and 0.4
        // x 1.875); the extra time falls after the blow.
        duration = m_attackModifier * m_attackInterval * (critical ? 1.25f : 1.0f);
    } else {
        if (!m_loggedNoAttackSpeed) {
            m_loggedNoAttackSpeed = true;
            AvLog(LOG_ERROR, "Character view: agent %u attacks before any attack speed", m_agentId);
        }
        duration = m_model ? AvSeqGetDuration(m_model, index) : 1;
    }
    // Bits 16 to 23 of the status hold the kind, bits 24 to 30 the grip. A kind of 6 to 15 decides
    // the classes by itself; only otherwise do grip 2 and the weapon class matter.
    const uint32_t status = m_dataVisible.status;
    const uint32_t kind = (status >> 16) & 0xff;
    const uint32_t grip = (status >> 24) & 0x7f;
    uint32_t streak = 1, sound = 2;
    if (kind >= 6 && kind <= 14) {
        // Kinds 6 to 14 map to 13 to 21; kind 15 is the exception with 12.
        streak = sound = kind + 7;
        action->m_param[1] = streak;
    } else if (kind == 15) {
        streak = sound = 12;
        action->m_param[1] = streak;
    } else if (grip == 2) {
        switch (m_weaponClass) {
            case 27:
                streak = 10;
                break;
            case 36:
                streak = sound = 10;
                action->m_param[1] = streak;
                break;
            case 35:
                streak = 9;
                break;
            case 15:
                streak = 11;
                break;
            default:
                break;
        }
    }
    AttackTiming(animation, hash, index, critical, duration, streak, sound, action);
    // Read after AttackTiming, which replaces this parameter with the sound class for weapon
    // classes 5 and 28.
    m_streakClass = uint8_t(action->m_param[1]);
    // The target takes its stance as the attack starts, not when the blow lands. A target without
    // a character view is skipped.
    if (CCharView* target = AsChar(ManagerFindAgent(uint32_t(action->m_param[0]))))
        target->EnterCombatStance();
}

void CCharView::AttackTiming(uint32_t animation, uint32_t hash, int32_t index, bool critical,
                             float duration, uint32_t streak, uint32_t sound, ActionChar* action) {
    // A missing or non-positive hit time becomes a tiny positive one because it is a divisor
    // below. Such a sequence usually ends up in the waiting branch, started so that it begins
    // about at the release.
    float hit = m_model ? AvSeqGetEventTime(m_model, index, ANIMPLAY_EVENT_HIT) : ANIMPLAY_INF;
    if (!AnimPlayHas(hit) || !(hit > 0))
        hit = 0.001f;
    float attach = ANIMPLAY_INF;
    if (m_weaponClass == 5 || m_weaponClass == 28)
        action->m_param[1] = sound;
    if (m_weaponClass == 5 && m_model)
        attach = AvSeqGetEventTime(m_model, index, ANIMPLAY_EVENT_ATTACH);
    // t is the weapon sound, 0.1 s before the release. For a normal 1.5 s attack the sound comes
    // at 0.65 s, the hit at 0.70 s and the release at 0.75 s.
    const float t = duration * (critical ? 0.4f : 0.5f) - 0.1f;
    const float release = t + 0.1f;
    float react = m_model ? AvSeqGetEventTime(m_model, index, ANIMPLAY_EVENT_REACT) : ANIMPLAY_INF;
    // A critical hit whose sequence has no react event still gets a react time; for other attacks
    // it stays infinite and no react trigger is added.
    if (!AnimPlayHas(react) && critical)
        react = release + 0.3f * duration;
    if (release > hit + 0.05f) {
        // The natural hit comes too early: wait, then start the sequence so
        // that its hit lands at the release.
        const float diff = release - hit;
        // The later events move with the sequence's delayed start. A missing event stays infinite
        // and so stays missing.
        attach += diff;
        react += diff;
        PlayAnimation(35);
        const uint32_t transformed = m_animDataOverride ? 0x80 : 0;
        // Packs the delayed start into one word: animation in the top byte, bit 23 for an
        // overridden record, streak class in bits 16 to 22, sequence index in the low 16.
        // Animation 41, streak 1 and index 5 without an override give 0x29010005. An index of -1
        // becomes 0xffff, with hash 0. The trigger's reader must unpack the same layout.
        AddTrigger(diff, TRIGGER_TYPE_ANIMATION_STREAK, index == -1 ? 0 : hash,
                   animation << 24 | transformed << 16 | (streak & 0x7f) << 16 |
                       (uint32_t(index) & 0xffff));
    } else {
        // The whole sequence is stretched or squeezed so that its hit falls on the release: a hit
        // at 1.0 s and a release at 0.75 s give k = 0.75, and a 1.6 s sequence lasts 1.2 s.
        const float k = release / hit;
        attach *= k;
        react *= k;
        const float length = m_model ? AvSeqGetDuration(m_model, index) : 1;
        SetAnimation(animation, hash, index, length * k);
        // Here the sequence starts at once, so the streak does too; in the waiting branch its
        // class travels in the trigger.
        if (streak && m_opacity)
            AvCharWeaponStreak(this, streak, release);
    }
    // Very short attacks give negative times, which count as now: a duration of 0.1 s gives t =
    // -0.05.
    AddTrigger(t < 0 ? 0 : t, TRIGGER_TYPE_WEAPON_SOUND, 0, 0);
    AddTrigger(t + 0.05f < 0 ? 0 : t + 0.05f, TRIGGER_TYPE_HIT, 0, 0);
    AddTrigger(release < 0 ? 0 : release, TRIGGER_TYPE_RELEASE, 0, 0);
    if (AnimPlayHas(attach))
        AddTrigger(attach, TRIGGER_TYPE_ATTACH, 0, 0);
    if (AnimPlayHas(react)) {
        // The reaction has a weapon sound of its own, 0.05 s ahead of it.
        AddTrigger(react - 0.05f > 0 ? react - 0.05f : 0, TRIGGER_TYPE_WEAPON_SOUND, 0, 0);
        AddTrigger(react, TRIGGER_TYPE_REACT, 0, 0);
    }
}

void CCharView::SkillActivate(ActionChar* action) {
    const uint32_t skill = uint32_t(action->m_param[1]);
    m_activeSkill = uint16_t(skill);
    // A skill number outside the table gets no row, and with it an activation time of 0 and none
    // of the channelled flags.
    const ConstSkill* row = skill < SKILLS ? ConstSkillGetData(skill) : nullptr;
    // A finite override replaces the table's activation time.
    float seconds = AvCharTakeActivationOverride();
    if (!AnimPlayHas(seconds))
        seconds = row ? row->activation : 0;
    // Too short to show: no animation starts, but the release trigger and the broadcast still go
    // out, so listeners hear of each activation.
    if (seconds < 0.1f) {
        AddTrigger(seconds < 0 ? 0 : seconds, TRIGGER_TYPE_RELEASE, 0, 0);
        AnimPlayBroadcast(AV_EVENT_SKILL_ACTIVATED, {m_agentId, skill, AnimPlayFloatWord(seconds),
                                                     AnimPlayFloatWord(seconds)});
        return;
    }
    const uint32_t target = uint32_t(action->m_param[0]);
    // No target counts as the caster itself.
    const bool self = target == 0 || target == m_agentId;
    uint32_t release = 0, loop = 0;
    if (row && (row->flags & ANIMPLAY_SKILL_FLAG_CHANNELLED)) {
        release = row->type == ANIMPLAY_SKILL_TYPE_22 ? 46 : 47;
        loop = row->type == ANIMPLAY_SKILL_TYPE_22 ? 38 : 39;
    } else {
        // The release animation follows the activation time and the target: 1 s on someone else
        // gives 51, with 37 as the loop while waiting.
        if (seconds <= 0.667f)
            release = 52;
        else if (seconds <= 1.5f)
            release = self ? 50 : 51;
        else
            release = self ? 48 : 49;
        loop = self ? 36 : 37;
    }
    uint32_t hash = CHAR_ANIM_HASH_NONE;
    int32_t index = -1;
    if (CCharAnimData* data = AnimData())
        if (!AvCharAnimResolve(data, m_weaponSet, release, &hash, &index))
            index = -1;
    float hit = m_model ? AvSeqGetEventTime(m_model, index, ANIMPLAY_EVENT_HIT) : ANIMPLAY_INF;
    if (!AnimPlayHas(hit))
        hit = 0;
    // The time to fill before the release sequence must start for its hit to land at the
    // activation's end: 2 s with a hit at 0.6 s loops for 1.4 s.
    const float diff = seconds - hit;
    if (diff > 0.1f) {
        PlayAnimation(loop);
        const uint32_t transformed = m_animDataOverride ? 0x100 : 0;
        // The word differs from the attack's: index in the low 16 bits, animation in bits 16 to
        // 23, the overridden record in bit 24, and no streak class.
        AddTrigger(diff, TRIGGER_TYPE_ANIMATION, index == -1 ? 0 : hash,
                   (transformed | release) << 16 | (uint32_t(index) & 0xffff));
    } else {
        const float length = m_model ? AvSeqGetDuration(m_model, index) : 1;
        // Scales the sequence so that its hit falls at the activation time: length 1.2 s, hit 0.8
        // s and activation 0.4 s play it in 0.6 s. Without a hit time it keeps its natural speed.
        SetAnimation(release, hash, index, hit > 0 ? length * seconds / hit : ANIMPLAY_INF);
    }
    AddTrigger(seconds, TRIGGER_TYPE_RELEASE, 0, 0);
    AnimPlayBroadcast(AV_EVENT_SKILL_ACTIVATED,
                      {m_agentId, skill, AnimPlayFloatWord(seconds), AnimPlayFloatWord(seconds)});
}

// The blow's sound on the victim: the weapon's sound class (or the thrown
// item type's) against the armour of a random body slot. A focus attacker's
// long-range shots carry far.
void CCharView::PlayHitSound(CCharView* victim, uint32_t flags, uint32_t arg) {
    const bool priority = ((m_stateFlags | victim->m_stateFlags) & AV_CHAR_FLAG_PRIORITY) != 0;
    const bool farWeapon = m_weaponSet == 4 || m_weaponSet == 7 || m_weaponSet == 8;
    const float distance =
        (m_stateFlags & AV_CHAR_FLAG_PRIORITY) && farWeapon ? ANIMPLAY_HIT_FAR_DISTANCE : 0;
    const uint32_t kind =
        (flags & ANIMPLAY_HIT_ITEM_TYPE) ? AvSkillTypeToSoundKind(arg) : m_weaponSound;
    // The mask needs AV_CHAR_HIT_SLOTS to hold at least eight entries.
    const uint32_t slot = AV_CHAR_HIT_SLOTS[RandomGetUnsigned() & 7];
    const CharStat& health = victim->m_dataVisible.stats[AV_CHAR_STAT_HEALTH];
    // The lower of the health's ceiling and fraction counts, so either one at zero marks the
    // victim as emptied.
    const bool emptied = (health.ceiling < health.fraction ? health.ceiling : health.fraction) <= 0;
    AvPlayHitSound(victim->m_model, kind, victim->SlotMaterial(slot), victim->m_pos, distance,
                   (flags & 0x1) != 0, emptied, priority);
}

void CCharView::HitReaction(CCharView* victim, uint32_t flags, uint32_t arg) {
    if (!victim)
        return;
    // The sound comes before the tests below, so a dead or posing victim is still heard.
    if (!(flags & ANIMPLAY_HIT_SILENT))
        PlayHitSound(victim, flags, arg);
    // The directional hit waits for the effect module.
    if ((flags & 0x10000) || (victim->m_animFlags & ANIMPLAY_ANIM_POSE) ||
        (victim->m_stateFlags & AV_CHAR_FLAG_DEAD) || !victim->m_model)
        return;
    CCharAnimData* data = victim->AnimData();
    if (!data)
        return;
    const uint32_t animation = (victim->m_dataVisible.status & ANIMPLAY_STATUS_IDLE_0) ? 54 : 53;
    uint32_t key = 0;
    int32_t index = -1;
    // Without a sequence for the reaction nothing is blended; index 0 from a failed resolve must
    // not be used.
    if (!AvCharAnimResolve(data, victim->m_weaponSet, animation, &key, &index))
        return;
    // The reaction is blended over what plays: m_animation and its triggers stay as they are. Flag
    // 0x1 selects the larger set of blend values.
    if (flags & 0x1)
        ModelBlendSequence(victim->m_model, uint32_t(index), 0, 0.4f, 0.1f, 0.3f, 0.8f);
    else
        ModelBlendSequence(victim->m_model, uint32_t(index), 0, 0.25f, 0.05f, 0.2f, 0.5f);
}

// --- Scripted animation and the special idle ---------------------------------------------

void CCharView::ScriptedAnimate(uint32_t hash, bool loop, uint32_t variant) {
    // Equal priority may be replaced, so one scripted animation can follow another; only a higher
    // one refuses the script.
    if (AnimPlayPriority(m_animation) > AnimPlayPriority(59) || !m_model)
        return;
    const int32_t index = AvSeqPickVariant(m_model, hash, variant);
    if (index == -1)
        return;
    // 60 is repeated by OnAnimationEnd until ScriptedEnd; 59 plays through and returns to an idle
    // by itself.
    const uint32_t animation = loop ? 60 : 59;
    uint32_t set = 0, clear = 0;
    AvCharAnimFlags(animation, m_animation, &set, &clear);
    m_animFlags = (m_animFlags & ~clear) | set;
    m_animation = animation;
    PlaySequence(hash, index, ANIMPLAY_INF);
}

void CCharView::ScriptedEnd() {
    // Ends only the repeating form, and does nothing if another animation has taken over since.
    if (m_animation == 60)
        PlayAnimation(ChooseRest());
}

void CCharView::OverlayStart(uint32_t hash, bool once) {
    // An overlay is a deformer on the model beside the main sequence, so m_animation and its end
    // trigger are not involved.
    if (m_model)
        ModelPlayDeformer(m_model, hash, 1, once ? ANIMPLAY_OVERLAY_ONCE : ANIMPLAY_OVERLAY_LOOP);
}

void CCharView::OverlayStop(uint32_t hash) {
    if (m_model)
        ModelStopDeformer(m_model, hash);
}

void CCharView::OverlaySetTime(uint32_t hash, float fraction) {
    // The script's value is outside data: a non-finite one moves nothing.
    if (m_model && std::isfinite(fraction))
        ModelSetDeformerPosition(m_model, hash, fraction);
}

// A variant above 5 names no sequence: it counts as 0 (animation 16).
void CCharView::StartSpecialIdle() {
    // Set whichever sequence is found below, even when the plain animation 16 has to stand in.
    m_stateFlags |= AV_CHAR_FLAG_SPECIAL_IDLE;
    const uint32_t variant = m_dataVisible.idleVariant;
    if (variant >= 1 && variant <= 5 && m_model) {
        const uint32_t hash = ANIMPLAY_SPECIAL_IDLE_HASHES[variant - 1];
        uint32_t count = 0, first = 0;
        ModelGetSequenceRange(m_model, hash, &count, &first);
        // A model without the variant's sequence falls through to animation 16 as the table
        // resolves it.
        if (count) {
            uint32_t set = 0, clear = 0;
            AvCharAnimFlags(16, m_animation, &set, &clear);
            m_animFlags = (m_animFlags & ~clear) | set;
            // The variant runs under number 16 too, so its flags and what follows its end are the
            // same as for the plain one.
            m_animation = 16;
            PlaySequence(hash, int32_t(first), ANIMPLAY_INF);
            return;
        }
    }
    PlayAnimation(16);
}

}  // namespace IAgentView
