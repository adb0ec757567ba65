// Character actions and their triggers: the queue operations, the pump,
// the flush and what each trigger type does for a character view. See
// Vh/AgentView/View/AvChar.h.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Model/MdlInterface.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvGhost.h"
#include "Vh/AgentView/View/AvView.h"

#include <cstring>
#include <limits>

namespace IAgentView {

namespace {

// Stands for "no override" in s_activationOverride, so any finite number of seconds, zero
// included, remains usable as a real value.
constexpr float INF = std::numeric_limits<float>::infinity();
// Seconds the oldest queued action may age before AvCharSequenceCongested reports it.
// CONGESTION_START is the clock time up to which nothing is reported at all.
constexpr float CONGESTION_AGE = 5;
constexpr float CONGESTION_START = 30;

// Holds the actions of all views together with the global callbacks, in the order they were
// queued. It uses its own link, so an action sits here and in its view's queue at the same time.
TList<ActionChar> s_sequenceQueue{&ActionChar::m_sequenceLink};
// The agent and code of the last action whose code is recorded. Clearing zeroes only the agent, so
// the code may be older than the agent value beside it.
uint32_t s_recorderAgent = 0;
uint32_t s_recorderCode = 0;
// One value shared by all views: the next QueueAttack or QueueSkillAttack copies it into its
// action and zeroes it, whichever character that is for.
uint32_t s_pendingHit = 0;
// The activation duration that the next skill activation takes (+infinity:
// none).
float s_activationOverride = INF;

// What queueing an action does to the recorder pair: leave it, overwrite it, or zero the agent.
enum Recording { KEEPS, SETS, CLEARS };

// The codes that park are recorded, and so is ACTION_CALLBACK, which waits on a trigger without
// parking. Cancels, interrupts and the activation time leave the record alone; any other code ends
// it.
Recording RecordingOf(uint32_t code) {
    switch (code) {
        case ACTION_WAIT_HIT:
        case ACTION_WAIT_REACT:
        case ACTION_PROJECTILE:
        case ACTION_CALLBACK:
        case ACTION_WAIT_HIT_NOTIFY:
        case ACTION_WAIT_REACT_B:
        case ACTION_WAIT_RELEASE_NOTIFY:
            return SETS;
        case ACTION_ATTACK_CANCEL:
        case ACTION_SKILL_CANCEL:
        case ACTION_SKILL_INTERRUPT:
        case ACTION_SET_ACTIVATION_TIME:
            return KEEPS;
        default:
            return CLEARS;
    }
}

// The trigger type a parking code waits on (0: the code does not park).
uint32_t ParkType(uint32_t code) {
    // ACTION_CALLBACK is absent on purpose of the queue rules: it waits on a trigger as well, but
    // it does not hold back the actions behind it, so RunActions must not treat it as a wait.
    switch (code) {
        case ACTION_WAIT_HIT:
        case ACTION_WAIT_HIT_NOTIFY:
            return TRIGGER_TYPE_HIT;
        case ACTION_PROJECTILE:
        case ACTION_WAIT_RELEASE_NOTIFY:
            return TRIGGER_TYPE_RELEASE;
        case ACTION_WAIT_REACT:
        case ACTION_WAIT_REACT_B:
            return TRIGGER_TYPE_REACT;
        default:
            return 0;
    }
}

float ClockSeconds() {
    return float(TriggerGetClock());
}

// Action parameters are pointer-sized words, so a float travels as its bit pattern and not as a
// rounded integer. For example 1.0f is stored as 0x3F800000. BitsFloat is the exact inverse. The
// memcpy avoids the undefined behaviour of reading a float through an integer pointer.
uintptr_t FloatBits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Only the low 32 bits count; FloatBits leaves any higher bits zero.
float BitsFloat(uintptr_t word) {
    const auto bits = uint32_t(word);
    float value = 0;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void CharActionBroadcast(uint32_t msgId, std::initializer_list<uint32_t> words) {
    // Callers pass the full message id; the frame call takes it relative to FRAME_MSG_GAME.
    FrameBroadcastWords(msgId - FRAME_MSG_GAME, words);
}

// Global callbacks queued behind actions now finished.
void DrainSequenceQueue() {
    // Stops at the first entry that is a view's action. With A, cb1, cb2, B, cb3 queued, freeing A
    // runs cb1 and cb2, while cb3 stays until B is gone.
    while (ActionChar* head = s_sequenceQueue.Head()) {
        if (head->m_code != ACTION_GLOBAL_CALLBACK)
            break;
        // Both words are copied out because the action is freed before the call. Freeing first
        // also means that a callback which queues or frees actions finds the list without this
        // entry, so it cannot run twice.
        auto callback = reinterpret_cast<AvIdleProc>(head->m_param[0]);
        auto* param = reinterpret_cast<void*>(head->m_param[1]);
        ActionCharFree(head);
        callback(param);
    }
}

}  // namespace

// Frees the action (its effects detached) and runs the global callbacks
// that waited for it.
void AvCharFreeAction(ActionChar* action) {
    ActionCharFree(action);
    // The freed action may have been the one a global callback stood behind, so the head is
    // examined after each free.
    DrainSequenceQueue();
}

// Decides between firing and cancelling when a view is flushed. Types not listed fire, so a new
// type takes part in flushes unless it is added here.
bool AvCharTriggerFiresOnFlush(uint32_t type) {
    switch (type) {
        case 0:
        case TRIGGER_TYPE_RELAX:
        case TRIGGER_TYPE_FOOTSTEP:
        case 11:
        case 12:
        case 17:
        case 20:
            return false;
        default:
            return true;
    }
}

// Only four types are mirrored in m_animFlags. The zero for the others makes setting and clearing
// the bit harmless, so callers need not test the type first.
uint32_t AvCharTriggerViewBit(uint32_t type) {
    switch (type) {
        case TRIGGER_TYPE_ANIMATION_END:
            return 0x40;
        case TRIGGER_TYPE_ANIMATION_STREAK:
            return 0x100;
        case TRIGGER_TYPE_ANIMATION:
            return 0x200;
        case TRIGGER_TYPE_FOOTSTEP:
            return 0x80;
        default:
            return 0;
    }
}

// --- Queue operations ------------------------------------------------------------

ActionChar* CCharView::QueueAction(uint32_t code) {
    // Links the action into the view's queue and the shared sequence queue but runs nothing. That
    // is why the Queue functions can fill in m_param after this returns; the action is carried out
    // later by RunActions.
    ActionChar* action = ActionCharAlloc();
    action->m_code = code;
    action->m_agentId = m_agentId;
    // The queueing time is what PumpActions and AvCharSequenceCongested measure an action's age
    // from.
    action->m_time = ClockSeconds();
    m_actionQueue.LinkTail(action);
    s_sequenceQueue.LinkTail(action);
    switch (RecordingOf(code)) {
        case SETS:
            s_recorderAgent = m_agentId;
            s_recorderCode = code;
            break;
        case CLEARS:
            s_recorderAgent = 0;
            break;
        case KEEPS:
            break;
    }
    return action;
}

void CCharView::QueueWaitHit() {
    QueueAction(ACTION_WAIT_HIT);
}

void CCharView::QueueWaitReact() {
    QueueAction(ACTION_WAIT_REACT);
}

void CCharView::QueueAttackCancel() {
    QueueAction(ACTION_ATTACK_CANCEL);
}

void CCharView::QueueAttack(uint32_t target, uint32_t kind) {
    ActionChar* action = QueueAction(ACTION_ATTACK);
    action->m_param[0] = target;
    action->m_param[2] = kind;
    // Takes the pending hit at queueing time, not when the attack runs, so the value must be set
    // before this call and later attacks do not see it.
    action->m_param[3] = s_pendingHit;
    s_pendingHit = 0;
}

void CCharView::QueueEmote(uint32_t value, uint32_t v24, uint32_t v23) {
    ActionChar* action = QueueAction(ACTION_EMOTE);
    action->m_param[0] = value;
    action->m_param[1] = v24;
    action->m_param[2] = v23;
}

void CCharView::QueueProfessionEmote(uint32_t /*value*/, uint32_t v25) {
    QueueAction(ACTION_EMOTE_PROFESSION)->m_param[1] = v25;
}

void CCharView::QueueGradedEmoteA(uint32_t value, uint32_t v26) {
    ActionChar* action = QueueAction(ACTION_EMOTE_GRADED_A);
    action->m_param[0] = value;
    action->m_param[1] = v26;
}

void CCharView::QueueGradedEmoteB(uint32_t value, uint32_t v27) {
    ActionChar* action = QueueAction(ACTION_EMOTE_GRADED_B);
    action->m_param[0] = value;
    action->m_param[1] = v27;
}

void CCharView::QueueEquip(uint32_t slot, uint32_t item) {
    ActionChar* action = QueueAction(ACTION_EQUIP);
    action->m_param[0] = slot;
    action->m_param[1] = item;
}

void CCharView::QueueUnequip(uint32_t slot) {
    QueueAction(ACTION_UNEQUIP)->m_param[0] = slot;
}

void CCharView::QueueProjectile(const AvPoint& point, float speed, uint32_t targetArg,
                                uint32_t effectId) {
    ActionChar* action = QueueAction(ACTION_PROJECTILE);
    action->m_param[0] = targetArg;
    // The value named speed is read back in ReleaseParked as the number of seconds until the
    // callback trigger, so a larger value means a later arrival.
    action->m_param[1] = FloatBits(speed);
    action->m_param[2] = effectId;
    action->m_param[3] = FloatBits(point.x);
    action->m_param[4] = FloatBits(point.y);
    action->m_param[5] = point.plane;
}

void CCharView::QueueCallback(AvIdleProc callback, void* value) {
    ActionChar* action = QueueAction(ACTION_CALLBACK);
    // This word is also the key by which RunOneAction finds a callback trigger to join and
    // AvCharReleaseWorldCallback finds the action to release.
    action->m_param[0] = reinterpret_cast<uintptr_t>(callback);
    action->m_param[1] = reinterpret_cast<uintptr_t>(value);
}

void CCharView::QueuePickUp() {
    QueueAction(ACTION_PICK_UP);
}

void CCharView::QueueCompositeRefresh() {
    QueueAction(ACTION_COMPOSITE_REFRESH);
}

void CCharView::QueueWaitHitNotify() {
    QueueAction(ACTION_WAIT_HIT_NOTIFY);
}

void CCharView::QueueWaitReactB() {
    QueueAction(ACTION_WAIT_REACT_B);
}

void CCharView::QueueSkillCancel() {
    QueueAction(ACTION_SKILL_CANCEL);
}

void CCharView::QueueSkillAttack(uint32_t target, uint32_t skill) {
    ActionChar* action = QueueAction(ACTION_SKILL_ATTACK);
    action->m_param[0] = target;
    action->m_param[2] = skill;
    // Shares the pending hit with QueueAttack: whichever of the two is called first takes it.
    action->m_param[3] = s_pendingHit;
    s_pendingHit = 0;
}

void CCharView::QueueWaitReleaseNotify() {
    QueueAction(ACTION_WAIT_RELEASE_NOTIFY);
}

void CCharView::QueueSkillInterrupt() {
    QueueAction(ACTION_SKILL_INTERRUPT);
}

void CCharView::QueueActivationTime(float seconds) {
    // The override takes effect only when this action runs, so it applies to activations behind it
    // in the queue and not to those ahead.
    QueueAction(ACTION_SET_ACTIVATION_TIME)->m_param[0] = FloatBits(seconds);
}

void CCharView::QueueSkillActivate(uint32_t target, uint32_t skill) {
    ActionChar* action = QueueAction(ACTION_SKILL_ACTIVATE);
    // The skill goes into word 1 here, whereas QueueSkillAttack puts it into word 2.
    action->m_param[0] = target;
    action->m_param[1] = skill;
}

// --- Triggers ----------------------------------------------------------------------

CTrigger* CCharView::AddTrigger(float seconds, uint32_t type, uintptr_t a, uint32_t b) {
    // Keeps the rule that the view bit is set while a trigger of its type is pending. CancelAttack
    // and the interrupt test the bit before they cancel, so a trigger linked without it could be
    // missed.
    m_animFlags |= AvCharTriggerViewBit(type);
    CTrigger* trigger = TriggerCreate(type, seconds, a, b, m_agentId);
    m_triggerList.LinkTail(trigger);
    return trigger;
}

CTrigger* CCharView::FindTrigger(uint32_t type) const {
    // Returns the first match in list order, including one that has already fired. Use
    // FindPendingTrigger where a fired trigger must not count.
    for (CTrigger* trigger : m_triggerList)
        if (trigger->m_type == type)
            return trigger;
    return nullptr;
}

CTrigger* CCharView::FindPendingTrigger(uint32_t type) const {
    for (CTrigger* trigger : m_triggerList)
        if (trigger->m_type == type && !trigger->m_fired)
            return trigger;
    return nullptr;
}

// Cancels at most one trigger: the first pending one of the type that holds no actions. A trigger
// with parked actions is left alone, as cancelling it would strand them. With two empty ones
// pending, the first goes and the second keeps the view bit set.
void CCharView::CancelTrigger(uint32_t type) {
    bool keepBit = false;
    CTrigger* victim = nullptr;
    for (CTrigger* trigger : m_triggerList) {
        if (trigger->m_type != type || trigger->m_fired)
            continue;
        if (!victim && trigger->m_actions.IsEmpty())
            victim = trigger;
        else
            keepBit = true;
    }
    // Cancelling takes the trigger off the list, so it waits until the walk above has ended.
    if (victim)
        TriggerCancel(victim);
    if (!keepBit)
        m_animFlags &= ~AvCharTriggerViewBit(type);
}

// Like CancelTrigger, but cancels every pending trigger of the type that holds no actions. The bit
// survives only if one with parked actions remains.
void CCharView::CancelTriggers(uint32_t type) {
    bool keepBit = false;
    for (CTrigger* trigger = m_triggerList.Head(); trigger;) {
        // The successor is read before the cancel, which unlinks the current trigger.
        CTrigger* next = m_triggerList.Next(trigger);
        if (trigger->m_type == type && !trigger->m_fired) {
            if (trigger->m_actions.IsEmpty())
                TriggerCancel(trigger);
            else
                keepBit = true;
        }
        trigger = next;
    }
    if (!keepBit)
        m_animFlags &= ~AvCharTriggerViewBit(type);
}

// The triggers of the list when the walk starts, oldest first: fired (or,
// in a flush, fired or cancelled by their type's rule). A trigger leaves
// the list when it is delivered or cancelled, so the walk takes the head as
// often as there were triggers; those added meanwhile wait for the next.
void CCharView::FireOrCancelTriggers(bool flush) {
    // The number is fixed before anything fires. With three triggers listed, one of which adds a
    // fourth when delivered, three are taken and the fourth stays, so a trigger that schedules its
    // own successor cannot loop here.
    unsigned count = 0;
    for (CTrigger* trigger : m_triggerList)
        count += trigger != nullptr;
    for (; count; --count) {
        CTrigger* trigger = m_triggerList.Head();
        // A delivery can itself remove other triggers, so the list may run out before the count
        // does.
        if (!trigger)
            break;
        if (!flush || AvCharTriggerFiresOnFlush(trigger->m_type)) {
            if (m_agentId) {
                TriggerFire(trigger);
            } else {
                // The world view is no registered view: its triggers reach no
                // one and only leave.
                TriggerCancel(trigger);
            }
        } else {
            TriggerCancel(trigger);
        }
    }
}

void CCharView::OnTrigger(CTrigger* trigger) {
    const uint32_t type = trigger->m_type;
    // The view bit is settled before the type is handled. A handler that schedules a new trigger
    // of the same type then sets the bit again; clearing it afterwards would lose that.
    bool another = false;
    for (CTrigger* other : m_triggerList)
        another |= other != trigger && other->m_type == type && !other->m_fired;
    if (!another)
        m_animFlags &= ~AvCharTriggerViewBit(type);

    switch (type) {
        case TRIGGER_TYPE_STANCE_END:
            LeaveCombatStance(true);
            break;
        case TRIGGER_TYPE_RELEASE:
            ReleaseParked(trigger, true);
            break;
        case TRIGGER_TYPE_REACT:
            ReleaseParked(trigger, false);
            break;
        case TRIGGER_TYPE_HIT: {
            // With nothing parked on the hit there is nothing to release, so no release trigger is
            // created.
            if (trigger->m_actions.IsEmpty())
                break;
            // Every action parked on the hit waits for the release next.
            CTrigger* release = FindTrigger(TRIGGER_TYPE_RELEASE);
            if (!release || release == trigger)
                release = AddTrigger(0, TRIGGER_TYPE_RELEASE, 0, 0);
            // Linking an action to the release trigger takes it off this one, which is what ends
            // the loop. Taking heads and adding at the tail keeps the order.
            while (ActionChar* action = trigger->m_actions.Head())
                release->m_actions.LinkTail(action);
            break;
        }
        case TRIGGER_TYPE_ANIMATION_END:
            OnAnimationEnd(uint32_t(trigger->m_value1));
            break;
        case TRIGGER_TYPE_RELAX:
            OnRelax();
            break;
        case TRIGGER_TYPE_ANIMATION_STREAK:
        case TRIGGER_TYPE_ANIMATION: {
            // b: the animation, whether it was chosen for the transformed
            // shape, (type 4) the weapon streak's class, and the sequence
            // index.
            const uint32_t b = trigger->m_value2;
            // The two types pack b differently. A streak has the animation in bits 24 to 31, the
            // shape flag in bit 23 and the class in bits 16 to 22: 0x2D830002 gives animation 45,
            // transformed, class 3, index 2. The plain type has the animation in bits 16 to 23 and
            // the flag in bit 24: 0x012D0002 gives animation 45, transformed, index 2.
            const bool streak = type == TRIGGER_TYPE_ANIMATION_STREAK;
            const uint32_t animation = streak ? b >> 24 : (b >> 16) & 0xff;
            const bool forTransformed = streak ? (b & 0x800000) != 0 : (b & 0x1000000) != 0;
            if (animation >= CHAR_ANIMATIONS)
                break;
            // The character changed shape after the trigger was scheduled, so the stored sequence
            // was chosen for the other shape. PlayAnimation starts over from the animation number
            // alone.
            if (forTransformed != (m_animDataOverride != nullptr)) {
                PlayAnimation(animation);
                break;
            }
            // The index belongs to the sequence in m_value1; without one, -1 is passed.
            const int32_t index = trigger->m_value1 ? int32_t(b & 0xffff) : -1;
            SetAnimation(animation, uint32_t(trigger->m_value1), index,
                         std::numeric_limits<float>::infinity());
            // The weapon streak lasts until the release.
            const uint32_t streakClass = (b >> 16) & 0x7f;
            const CTrigger* release = FindPendingTrigger(TRIGGER_TYPE_RELEASE);
            const float now = float(TriggerGetClock());
            // The duration is what remains until the release: at clock 10.0 with the release due
            // at 10.5 the streak gets 0.5 seconds. A release already due would give zero or less,
            // so no streak starts then, nor for class 0 or at zero opacity.
            if (streak && streakClass && release && release->DueTime() > now && m_opacity)
                AvCharWeaponStreak(this, streakClass, release->DueTime() - now);
            break;
        }
        case TRIGGER_TYPE_DETACH:
            FinishDetach(uint32_t(trigger->m_value1), trigger->m_value2);
            break;
        case TRIGGER_TYPE_HIT_FLASH_END:
            // The flag is cleared even if the model is already gone; only the effect removal needs
            // one.
            m_stateFlags &= ~AV_CHAR_FLAG_HIT_FLASH;
            if (m_model)
                ModelRemoveEffect(m_model, 8);
            break;
        case TRIGGER_TYPE_FOOTSTEP:
            Footstep(uint32_t(trigger->m_value1));
            break;
        case TRIGGER_TYPE_POSE_END:
            // The second value carries a float as its bit pattern, so whoever schedules this type
            // must pack it as FloatBits does.
            OnPoseEnd(BitsFloat(trigger->m_value2));
            break;
        case TRIGGER_TYPE_PICK_UP:
            AvItemPickUpDone(m_agentId);
            break;
        case TRIGGER_TYPE_CALLBACK:
            // These actions were moved to the sideline queue by RunOneAction. Their effects are
            // released before the free, because freeing merely detaches them.
            while (ActionChar* action = trigger->m_actions.Head()) {
                AvCharReleaseActionEffects(action);
                AvCharFreeAction(action);
            }
            break;
        default:
            // The animation, attachment, sound, pose, footstep and relax
            // triggers belong to the parts that schedule them; other
            // types are the ghosts' and gadgets'.
            break;
    }
}

// Type 6 (runRelease: each action's release kind first) and type 7.
void CCharView::ReleaseParked(CTrigger* trigger, bool runRelease) {
    // Clearing the flag is what lets PumpActions go on with the actions queued behind the wait.
    m_animFlags &= ~AV_CHAR_ANIM_WAITING;
    // Noted before the loop empties the list, since the skill state below is reset only if
    // something was really parked.
    const bool any = !trigger->m_actions.IsEmpty();
    while (ActionChar* action = trigger->m_actions.Head()) {
        if (runRelease) {
            switch (action->m_code) {
                case ACTION_PROJECTILE:
                    // The projectile flies param1 seconds; its callback
                    // trigger follows its flight.
                    AvCharLaunchProjectile(this, action);
                    AddTrigger(BitsFloat(action->m_param[1]), TRIGGER_TYPE_CALLBACK,
                               action->m_param[0], 0);
                    break;
                case ACTION_WAIT_HIT_NOTIFY:
                case ACTION_WAIT_RELEASE_NOTIFY:
                    // Sent while m_activeSkill still names the skill; it may be zeroed at the end
                    // of this function.
                    CharActionBroadcast(AV_EVENT_SKILL_RELEASED, {m_agentId, m_activeSkill});
                    break;
                case ACTION_WAIT_REACT:
                case ACTION_WAIT_REACT_B:
                    // ParkType puts these codes on the react trigger, and only actions parked on a
                    // hit are moved to the release, so neither belongs here.
                    ASSERT_TEXT(false, "0");
                    break;
                default:
                    break;
            }
        }
        AvCharReleaseActionEffects(action);
        AvCharFreeAction(action);
    }
    // After a release the skill stays active while a react trigger is pending, because the react
    // phase still belongs to it. The react, or a release with no react to follow, ends it.
    if (any && (!runRelease || !FindPendingTrigger(TRIGGER_TYPE_REACT))) {
        m_activeSkill = 0;
        m_streakClass = 0;
    }
}

// --- Running the queue --------------------------------------------------------------

void CCharView::Park(ActionChar* action) {
    // The caller passes only codes with a nonzero ParkType. Afterwards the action is held by its
    // trigger, by the sideline queue and still by the sequence queue, so global callbacks queued
    // later wait until it is freed.
    const uint32_t type = ParkType(action->m_code);
    CTrigger* trigger = FindTrigger(type);
    if (!trigger)
        trigger = AddTrigger(0, type, 0, 0);
    trigger->m_actions.LinkTail(action);
    EnterCombatStance();
    ASSERT_TEXT(action->m_link.IsLinked(), "action->queueLink.IsLinked()");
    m_actionQueue.Unlink(action);
    // The sideline queue lets FlushActions and AvCharReleaseWorldCallback reach actions that have
    // left the main queue but are not finished.
    m_actionSidelineQueue.LinkTail(action);
    m_animFlags |= AV_CHAR_ANIM_WAITING;
}

void CCharView::CancelAttack(bool skill) {
    s_activationOverride = INF;
    if (m_animFlags & AvCharTriggerViewBit(TRIGGER_TYPE_ANIMATION_STREAK))
        CancelTrigger(TRIGGER_TYPE_ANIMATION_STREAK);
    // CancelTrigger spares triggers that hold actions, so actions already parked on a hit, release
    // or react are still delivered after the cancel.
    for (uint32_t type : {TRIGGER_TYPE_ATTACH, TRIGGER_TYPE_WEAPON_SOUND, TRIGGER_TYPE_HIT,
                          TRIGGER_TYPE_RELEASE, TRIGGER_TYPE_REACT})
        CancelTrigger(type);
    const uint32_t a = m_animation;
    // Goes back to idle only if the animation playing is one of this kind of attack; any other
    // animation is left to continue.
    if (skill ? a == 45 : (a >= 41 && a <= 44) || a == 35)
        ReturnToIdle();
    if (skill)
        CharActionBroadcast(AV_EVENT_SKILL_CANCELLED, {m_agentId, m_activeSkill});
}

// Runs the head action; false when it parked.
bool CCharView::RunOneAction(ActionChar* action) {
    switch (action->m_code) {
        case ACTION_WAIT_HIT:
        case ACTION_WAIT_REACT:
        case ACTION_PROJECTILE:
        case ACTION_WAIT_HIT_NOTIFY:
        case ACTION_WAIT_REACT_B:
        case ACTION_WAIT_RELEASE_NOTIFY:
            Park(action);
            return false;
        case ACTION_ATTACK_CANCEL:
        case ACTION_SKILL_CANCEL:
            // Must come before m_activeSkill is zeroed, since the cancel message carries that
            // value.
            CancelAttack(action->m_code == ACTION_SKILL_CANCEL);
            AvCharFreeAction(action);
            m_activeSkill = 0;
            m_streakClass = 0;
            return true;
        case ACTION_SKILL_INTERRUPT:
            s_activationOverride = INF;
            if (m_animFlags & AvCharTriggerViewBit(TRIGGER_TYPE_ANIMATION))
                CancelTrigger(TRIGGER_TYPE_ANIMATION);
            CancelTrigger(TRIGGER_TYPE_RELEASE);
            if (m_animFlags & 0x1)
                ReturnToIdle();
            CharActionBroadcast(AV_EVENT_SKILL_CANCELLED, {m_agentId, m_activeSkill});
            AvCharFreeAction(action);
            m_activeSkill = 0;
            m_streakClass = 0;
            return true;
        case ACTION_CALLBACK: {
            ASSERT_TEXT(action->m_sequenceLink.IsLinked(), "action->sequenceLink.IsLinked()");
            // Moving to the sideline lets the view continue with its next action while the
            // callback waits for its trigger. It is the one code here that neither parks nor is
            // freed, so its trigger frees it later.
            m_actionQueue.Unlink(action);
            m_actionSidelineQueue.LinkTail(action);
            // Leaving the sequence queue early stops this action from holding back global
            // callbacks, and it no longer counts in AvCharSequenceCount.
            action->m_sequenceLink.Unlink();
            CTrigger* trigger = nullptr;
            // Joins the first pending callback trigger with the same key, which may be one that
            // ReleaseParked added for a projectile's flight. The action then waits until that
            // trigger is due instead of getting one with no delay.
            for (CTrigger* t : m_triggerList)
                if (!trigger && t->m_type == TRIGGER_TYPE_CALLBACK && !t->m_fired &&
                    t->m_value1 == action->m_param[0])
                    trigger = t;
            if (!trigger)
                trigger = AddTrigger(0, TRIGGER_TYPE_CALLBACK, action->m_param[0], 1);
            trigger->m_actions.LinkTail(action);
            // Global callbacks no longer wait for it.
            DrainSequenceQueue();
            return true;
        }
        case ACTION_PICK_UP:
            // The animation is started first, as its return value is the delay after which the
            // pick-up is reported done.
            AddTrigger(StartPickUpAnimation(), TRIGGER_TYPE_PICK_UP, 0, 0);
            AvCharFreeAction(action);
            return true;
        case ACTION_SET_ACTIVATION_TIME:
            // Stays in force until AvCharTakeActivationOverride collects it or a cancel or
            // interrupt resets it. The variable is shared, so it is not tied to this character.
            s_activationOverride = BitsFloat(action->m_param[0]);
            AvCharFreeAction(action);
            return true;
        case ACTION_ATTACK:
            Attack(action);
            AvCharFreeAction(action);
            return true;
        case ACTION_SKILL_ACTIVATE:
            SkillActivate(action);
            AvCharFreeAction(action);
            return true;
        case ACTION_EQUIP:
            Equip(uint32_t(action->m_param[0]), uint32_t(action->m_param[1]));
            AvCharFreeAction(action);
            return true;
        case ACTION_UNEQUIP:
            Unequip(uint32_t(action->m_param[0]));
            AvCharFreeAction(action);
            return true;
        case ACTION_EMOTE:
            AvCharEmote(this, action);
            AvCharFreeAction(action);
            return true;
        case ACTION_EMOTE_PROFESSION:
            AvCharProfessionEmote(this, action);
            AvCharFreeAction(action);
            return true;
        case ACTION_EMOTE_GRADED_A:
        case ACTION_EMOTE_GRADED_B:
            AvCharGradedEmote(this, action);
            AvCharFreeAction(action);
            return true;
        case ACTION_COMPOSITE_REFRESH:
        case ACTION_SKILL_ATTACK:
            // Skill attacks and composite refreshes play them.
            AvCharFreeAction(action);
            return true;
        default:
            // An unknown code is still freed, so that it cannot stay at the head and block the
            // queue.
            ASSERT_TEXT(false, "No valid case for switch variable 'action->code'");
            AvCharFreeAction(action);
            return true;
    }
}

void CCharView::RunActions() {
    // The waiting flag is tested only after an action has run, so the first one runs even during a
    // wait. A caller that must respect the wait checks the flag beforehand, as PumpActions does.
    for (uint32_t round = 0; m_actionQueue.Head(); ++round) {
        // Server bursts: the rest waits for the next update.
        if (round == AV_CHAR_RUN_ROUNDS) {
            AvLog(LOG_ERROR, "ActionChar queue congestion: agent %u, %u rounds", m_agentId, round);
            return;
        }
        RunOneAction(m_actionQueue.Head());
        if (m_animFlags & AV_CHAR_ANIM_WAITING)
            break;
    }
    // Consecutive waits of one attack wait on the same trigger.
    if (m_animFlags & AV_CHAR_ANIM_WAITING)
        while (ActionChar* head = m_actionQueue.Head()) {
            // Parks further waits at the head, each on the trigger of its own type. With a hit
            // wait, a react wait and an attack queued, both waits park and the attack stays until
            // the flag is cleared.
            if (!ParkType(head->m_code))
                break;
            Park(head);
        }
}

void CCharView::PumpActions() {
    if (m_stateFlags & AV_CHAR_FLAG_DYING) {
        // Cleared at once, so the steps of dying run a single time.
        m_stateFlags &= ~AV_CHAR_FLAG_DYING;
        m_animFlags &= ~AV_CHAR_ANIM_WAITING;
        LeaveCombatStance(false);
        m_stateFlags |= AV_CHAR_FLAG_DEAD;
        ManagerApplyFilters(this);
        m_barRecolor = true;
        // Runs with the waiting flag already cleared, so the queue is not held up by an old wait.
        // The death animation must come afterwards: the flush fires animation triggers that could
        // replace it and removes any trigger it had scheduled.
        FlushActions();
        SetGroundAlign(true);
        PlayAnimation(62);
        return;
    }
    ActionChar* head = m_actionQueue.Head();
    if (!head)
        return;
    const float now = ClockSeconds();
    if (m_animFlags & AV_CHAR_ANIM_WAITING) {
        // While waiting, nothing runs until the head has been queued longer than the limit. Then
        // the wait is given up for the main queue, but actions already parked stay on their
        // triggers.
        if (!(now - head->m_time > AV_CHAR_WAIT_LIMIT))
            return;
        AvLog(LOG_ERROR, "ActionChar queue congestion");
        m_animFlags &= ~AV_CHAR_ANIM_WAITING;
    }
    // Falling behind starts at one age and catching up ends at another, so the loop below works
    // the backlog down to AV_CHAR_CATCH_UP_KEEP. The time is read once, so ages do not grow during
    // the loop.
    if (now - head->m_time < AV_CHAR_CATCH_UP_AGE) {
        RunActions();
        return;
    }
    // Catch up: the triggers fire early until the head is recent.
    for (uint32_t round = 0;
         (head = m_actionQueue.Head()) && now - head->m_time >= AV_CHAR_CATCH_UP_KEEP; ++round) {
        if (round == AV_CHAR_RUN_ROUNDS)
            break;
        // Fires without regard to due times, so a wait that blocks the backlog ends now.
        FireOrCancelTriggers(false);
        RunActions();
    }
}

// Every effect plays, whether it waits for an action or not.
void CCharView::FlushPending() {
    // ProcessEffect has to take the effect off the queue, or this loop does not end. Effects go
    // first, before the flush frees the actions they may be attached to.
    while (EffectChar* effect = m_effectQueue.Head())
        ProcessEffect(effect);
    FlushActions();
}

void CCharView::FlushActions() {
    if (!(m_animFlags & AV_CHAR_ANIM_WAITING))
        RunActions();
    uint32_t round = 0;
    // Firing can add triggers and release waits, and running actions can add both again, so the
    // two alternate until both lists are empty. The round limit covers actions that keep
    // scheduling more.
    while (m_triggerList.Head() || m_actionQueue.Head()) {
        if (++round > AV_CHAR_FLUSH_ROUNDS) {
            AvLog(LOG_ERROR, "ActionChar flush of agent %u did not settle; the rest is freed",
                  m_agentId);
            break;
        }
        FireOrCancelTriggers(true);
        RunActions();
    }
    // Does nothing after a normal end. After the round limit it gives the remaining triggers one
    // last delivery before the rest is discarded.
    FireOrCancelTriggers(true);
    // What did not settle is freed unrun, as when the view is destroyed.
    for (TList<ActionChar>* queue : {&m_actionSidelineQueue, &m_actionQueue})
        while (ActionChar* action = queue->Head())
            AvCharFreeAction(action);
    while (CTrigger* trigger = m_triggerList.Head())
        TriggerCancel(trigger);
    // No trigger is left, so no view bit either.
    for (uint32_t type = 0; type < TRIGGER_TYPES; ++type)
        m_animFlags &= ~AvCharTriggerViewBit(type);
    m_animFlags &= ~AV_CHAR_ANIM_WAITING;
    ASSERT_TEXT(!m_actionQueue.Head(), "!m_actionQueue.Head()");
    ASSERT_TEXT(!m_actionSidelineQueue.Head(), "!m_actionSidelineQueue.Head()");
    ASSERT_TEXT(!m_triggerList.Head(), "!m_triggerList.Head()");
}

// --- Actions of no view ----------------------------------------------------------------

void AvCharQueueGlobalCallback(AvIdleProc callback, void* param) {
    ASSERT_TEXT(callback, "callback");
    // With no action outstanding in any view the callback runs at once, inside this call. Callers
    // must be ready for it to have finished before this returns.
    if (s_sequenceQueue.IsEmpty()) {
        callback(param);
        return;
    }
    ActionChar* action = ActionCharAlloc();
    action->m_code = ACTION_GLOBAL_CALLBACK;
    action->m_time = ClockSeconds();
    action->m_param[0] = reinterpret_cast<uintptr_t>(callback);
    action->m_param[1] = reinterpret_cast<uintptr_t>(param);
    // Linked only here and in no view's queue, so no view runs or flushes it; DrainSequenceQueue
    // does once everything queued earlier is gone.
    s_sequenceQueue.LinkTail(action);
}

void AvCharQueueWorldCallback(AvIdleProc callback, void* value) {
    CCharView* world = AvCharWorldView();
    if (!world) {
        AvLog(LOG_ERROR, "World callback without the agent view: refused");
        return;
    }
    world->QueueCallback(callback, value);
    // Overwrites what QueueAction recorded, so that a world callback reads as agent 0 with
    // ACTION_CALLBACK.
    s_recorderAgent = 0;
    s_recorderCode = ACTION_CALLBACK;
}

void AvCharReleaseWorldCallback(AvIdleProc callback) {
    CCharView* world = AvCharWorldView();
    if (!world)
        return;
    const auto key = reinterpret_cast<uintptr_t>(callback);
    // Looks at callbacks not yet run first, then at those waiting on a trigger. One call releases
    // one action, so a callback queued twice needs two calls.
    for (TList<ActionChar>* queue : {&world->m_actionQueue, &world->m_actionSidelineQueue})
        for (ActionChar* action : *queue)
            if (action->m_code == ACTION_CALLBACK && action->m_param[0] == key) {
                AvCharReleaseActionEffects(action);
                AvCharFreeAction(action);
                // Returning here also keeps the loop from stepping on from an action that was just
                // freed.
                return;
            }
}

bool AvCharSequenceCongested() {
    // Entries are added at the tail, so the head is the oldest and checking it alone is enough.
    const ActionChar* head = s_sequenceQueue.Head();
    const float now = ClockSeconds();
    // At clock 40 a head queued at 34 is 6 seconds old and counts as congestion, while one queued
    // at 36 does not. At clock 25 the answer is false whatever the age.
    return head && now > CONGESTION_START && now - head->m_time > CONGESTION_AGE;
}

// Both pointers are written without a test and must not be null.
void AvCharGetRecorder(uint32_t* agentId, uint32_t* code) {
    *agentId = s_recorderAgent;
    *code = s_recorderCode;
}

void AvCharSetPendingHit(uint32_t value) {
    s_pendingHit = value;
}

// Reading resets the override, so one activation uses it; infinity means that none was set.
float AvCharTakeActivationOverride() {
    const float seconds = s_activationOverride;
    s_activationOverride = INF;
    return seconds;
}

// Walks the whole list, so the cost grows with its length. Global callbacks are counted along with
// the views' actions.
unsigned AvCharSequenceCount() {
    unsigned count = 0;
    for (ActionChar* action : s_sequenceQueue)
        count += action != nullptr;
    return count;
}

void AvCharActionShutdown() {
    // The global callbacks still waiting run now: each runs once.
    while (ActionChar* head = s_sequenceQueue.Head()) {
        if (head->m_code == ACTION_GLOBAL_CALLBACK) {
            DrainSequenceQueue();
            continue;
        }
        // Uses the plain free, as this loop already looks at the new head on each turn and drains
        // any callbacks it finds there.
        ActionCharFree(head);
    }
    s_recorderAgent = 0;
    s_recorderCode = 0;
    s_pendingHit = 0;
    s_activationOverride = INF;
}

}  // namespace IAgentView
