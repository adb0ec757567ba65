// The character view (AvChar.cpp, AvCharAction.cpp) and the gadget and item
// views in their least forms.
//
// Character data (IAgentView::CCharData): what the server last reported of
// a character, kept per agent id whether or not the agent has a view, in a
// registry of pool records that lives until AvCharShutdown. A reset keeps
// the spare byte and the idle variant.
//
// The character view keeps the reported state (m_data, the registry's
// record) apart from the shown state (m_dataVisible): what the server
// reports is queued as actions (and effects) and shown when the animation
// reaches the matching event. Actions wait on triggers of the agent view's
// clock; a trigger of a character view carries its actions in its list.
// The world character view (agent 0) has no model; it carries the actions
// that belong to no character (world callbacks).
//
// Invariants:
// - An action is in the module's sequence queue from QueueAction until
//   FreeAction, and in exactly one of the view's two queues while it is
//   not free; a parked action is also in one trigger's list.
// - A view bit of a trigger type is set while a pending trigger of that
//   type is in the view's trigger list (it may stay set a little longer).
// - Actions, triggers, character data and link objects come from pools:
//   the flow of actions allocates nothing per frame.
// - The bar and pointer resources may be missing (their art did not load):
//   views then draw no bar and no pointer.
// - Server data never ends the program: a burst of actions is pumped over
//   several updates, a flush that does not settle frees the rest unrun,
//   unknown skill or effect ids and targets without a view are skipped.
#pragma once

#include "Base/Rtl/List.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvAgent.h"
#include "Vh/AgentView/View/AvCharAnim.h"

#include <cstdint>

HANDLE_DECLARE(HComposite);
HANDLE_DECLARE(HCompositePlayer);

namespace IAgentView {

HANDLE_DECLARE(HShadow);  // AvModules.h

// m_charFlags (m_stateFlags).
// The class record's kind flag of tall characters (texts over them sit
// higher).
constexpr uint32_t AV_CHAR_KIND_TALL = 0x2;
constexpr uint32_t AV_CHAR_FLAG_COMBAT = 0x1;
constexpr uint32_t AV_CHAR_FLAG_CARRYING = 0x2;
constexpr uint32_t AV_CHAR_FLAG_LOCAL = 0x4;
constexpr uint32_t AV_CHAR_FLAG_DEAD = 0x8;
constexpr uint32_t AV_CHAR_FLAG_COSTUME = 0x40;
constexpr uint32_t AV_CHAR_FLAG_DANCER = 0x80;
constexpr uint32_t AV_CHAR_FLAG_ALT_BODY = 0x200;
constexpr uint32_t AV_CHAR_FLAG_TINTED = 0x400;
constexpr uint32_t AV_CHAR_FLAG_GLOW = 0x800;
constexpr uint32_t AV_CHAR_FLAG_HIDE_EMBLEM = 0x1000;
constexpr uint32_t AV_CHAR_FLAG_HIT_FLASH = 0x2000;
constexpr uint32_t AV_CHAR_FLAG_IN_WATER = 0x4000;
constexpr uint32_t AV_CHAR_FLAG_DEEP_WATER = 0x8000;
constexpr uint32_t AV_CHAR_FLAG_DYING = 0x10000;
constexpr uint32_t AV_CHAR_FLAG_COUNTED = 0x20000;
constexpr uint32_t AV_CHAR_FLAG_SPECIAL_IDLE = 0x40000;
constexpr uint32_t AV_CHAR_FLAG_SEQ_RESTART = 0x100000;
constexpr uint32_t AV_CHAR_FLAG_ANIM_CHANGED = 0x200000;
constexpr uint32_t AV_CHAR_FLAG_PRIORITY = 0x400000;
constexpr uint32_t CHAR_STATE_FOCUS = AV_CHAR_FLAG_PRIORITY;

// m_animFlags.
constexpr uint32_t AV_CHAR_ANIM_WAITING = 0x400;

// The body slots whose armour a blow sounds on, by a random number's low
// three bits.
inline constexpr uint32_t AV_CHAR_HIT_SLOTS[8] = {2, 2, 2, 3, 3, 4, 5, 6};

constexpr uint32_t CHAR_STATUS_DEAD = 0x10;
constexpr uint32_t CHAR_STATUS_UI_MASK = 0x80008892;
constexpr uint32_t AV_EVENT_CHAR_STATUS = 0x10000009;
constexpr uint32_t AV_EVENT_CHAR_PROFESSIONS = 0x1000001d;
constexpr uint32_t AV_EVENT_SKILL_RELEASED = 0x10000024;
constexpr uint32_t AV_EVENT_SKILL_CANCELLED = 0x10000026;
constexpr uint32_t AV_EVENT_SKILL_ACTIVATED = 0x10000027;

// The limits of a pass over a view's actions and of a flush.
constexpr uint32_t AV_CHAR_RUN_ROUNDS = 500;
constexpr uint32_t AV_CHAR_FLUSH_ROUNDS = 100;
constexpr float AV_CHAR_WAIT_LIMIT = 6;
constexpr float AV_CHAR_CATCH_UP_AGE = 2;
constexpr float AV_CHAR_CATCH_UP_KEEP = 0.05f;
// How far below the water level a character is in deep water.
constexpr float AV_CHAR_DEEP_WATER = 24;

enum ActionCode : uint32_t {
    ACTION_WAIT_HIT = 0,
    ACTION_WAIT_REACT = 1,
    ACTION_ATTACK_CANCEL = 2,
    ACTION_ATTACK = 3,
    ACTION_EMOTE = 5,
    ACTION_EMOTE_PROFESSION = 6,
    ACTION_EMOTE_GRADED_A = 7,
    ACTION_EMOTE_GRADED_B = 8,
    ACTION_EQUIP = 9,
    ACTION_PROJECTILE = 11,
    ACTION_CALLBACK = 12,
    ACTION_PICK_UP = 13,
    ACTION_COMPOSITE_REFRESH = 15,
    ACTION_GLOBAL_CALLBACK = 16,
    ACTION_WAIT_HIT_NOTIFY = 17,
    ACTION_WAIT_REACT_B = 18,
    ACTION_SKILL_CANCEL = 19,
    ACTION_SKILL_ATTACK = 21,
    ACTION_WAIT_RELEASE_NOTIFY = 22,
    ACTION_SKILL_INTERRUPT = 23,
    ACTION_SET_ACTIVATION_TIME = 24,
    ACTION_SKILL_ACTIVATE = 25,
    ACTION_UNEQUIP = 27,
    ACTION_CODES = 28,
};

enum TriggerType : uint32_t {
    TRIGGER_TYPE_STANCE_END = 1,
    TRIGGER_TYPE_ATTACH = 2,
    TRIGGER_TYPE_ANIMATION_END = 3,
    TRIGGER_TYPE_ANIMATION_STREAK = 4,
    TRIGGER_TYPE_ANIMATION = 5,
    TRIGGER_TYPE_RELEASE = 6,
    TRIGGER_TYPE_REACT = 7,
    TRIGGER_TYPE_HIT = 8,
    TRIGGER_TYPE_RELAX = 9,
    TRIGGER_TYPE_FOOTSTEP = 10,
    TRIGGER_TYPE_HIT_FLASH_END = 13,
    TRIGGER_TYPE_CALLBACK = 14,
    TRIGGER_TYPE_PICK_UP = 16,
    TRIGGER_TYPE_WEAPON_SOUND = 18,
    TRIGGER_TYPE_POSE_END = 19,
    TRIGGER_TYPE_DETACH = 21,
    TRIGGER_TYPES = 22,
};
// Whether a flush fires (true) or cancels a trigger of the type.
bool AvCharTriggerFiresOnFlush(uint32_t type);
// The view bit of a trigger type in m_animFlags (0: none).
uint32_t AvCharTriggerViewBit(uint32_t type);

struct CharStat {
    float ceilingRate;
    float fractionRate;
    float ceiling;
    float fraction;
    uint32_t maxPoints;
};

class CCharData {
public:
    uint16_t guildId;
    uint8_t primaryProfession;
    uint8_t secondaryProfession;
    uint8_t level;  // 255: not reported
    uint8_t teamColor;
    uint8_t spare;
    uint8_t idleVariant;
    CharStat stats[2];
    uint32_t status;
};

// value + delta, at most 1 and at least 0 (or value itself when value is
// not above 0); *applied the change made.
float AvCharClampAdd(float value, float delta, float* applied = nullptr);
// The agent's record, created (from the pool) on first use. Agent ids come
// from the server below AGENT_MAX_ID (the manager refuses others).
CCharData* AvCharDataGet(uint32_t agentId);
// The record without creating it (null: none).
const CCharData* AvCharDataFind(uint32_t agentId);
void AvCharDataReset(uint32_t agentId);
// Stores the reported status; a change of the bits of CHAR_STATUS_UI_MASK
// is broadcast as AV_EVENT_CHAR_STATUS {agent, status & mask, changed}.
void AvCharDataSetStatus(uint32_t agentId, uint32_t status);
// The record forms of the data entries, for agents without a view: the
// change the view would report at once, made on the agent's record. The
// amounts are fractions of the stat's maximum; a damage with flags 0x2
// changes nothing; the level and the professions are broadcast
// (AV_EVENT_CHAR_LEVEL, AV_EVENT_CHAR_PROFESSIONS), the status as
// AvCharDataSetStatus does, or always with `always`.
void AvCharRecordDamage(uint32_t agentId, float amount, uint32_t flags);
void AvCharRecordStatChange(uint32_t agentId, uint32_t stat, float amount);
void AvCharRecordStatSet(uint32_t agentId, uint32_t stat, float ceiling, float ceilingRate);
// A new maximum in points rescales the stat (in an outpost it becomes full).
void AvCharRecordStatMax(uint32_t agentId, uint32_t stat, uint32_t maxPoints);
void AvCharRecordLevel(uint32_t agentId, uint32_t level);
void AvCharRecordProfessions(uint32_t agentId, uint32_t primary, uint32_t secondary);
// A dead status empties both stats (quiet: only when the character just
// died).
void AvCharRecordStatus(uint32_t agentId, uint32_t status, bool quiet, bool always);
// The stat converted to a new maximum in points, keeping the points it has
// (a larger maximum adds its gain, a smaller one takes it off); 0 resets it.
void AvCharRescaleStat(CharStat* stat, uint32_t maxPoints);
// A stat as the windows read it: the shown fill (0..1), the maximum in
// points, the fill's rate, the ceiling (not below 0) and the status.
struct AvCharStat {
    float fill;
    uint32_t maxPoints;
    float rate;
    float level;
    uint32_t status;
};
// The record's stat (fill 1 and the rest 0 without one); a dead
// character's fill and rate are 0. Answers the status.
uint32_t AvCharGetStat(uint32_t agentId, uint32_t stat, AvCharStat* out);
// Advances the stat rates of every record.
void AvCharUpdateAllData(float seconds);
// Whether the current map shows the teams' colours (a game map whose
// mission has the team-colour flag).
bool AvCharTeamColorsShown();
// Whether players on the current map wear the team attachment (link object
// type 2): its mission's type column in the mission table is 3 or 19.
bool AvCharTeamAttachmentShown();

// The art of the bar and the pointer: archive file ids (0: made in memory
// until a release names the files).
// The models of held items and holstered weapons are archive file ids too
// (0: the attachment is skipped): heldItem A..G, holster H..P by the main
// hand's class (2, 5, 15, 22, 26, 27, 32, 35, 36).
constexpr uint32_t AV_HELD_ITEM_MODELS = 7;
constexpr uint32_t AV_HOLSTER_MODELS = 9;
// Effect models (AvCharGhost.cpp): the level flash, heal and hurt sparks,
// the hit sparks of kinds 0..2, the footstep splashes of ground kinds 4,
// 44, 24 and 48, and the splash and ripple of each water type.
constexpr uint32_t AV_HIT_MODELS = 3;
constexpr uint32_t AV_GROUND_SPLASHES = 4;
constexpr uint32_t AV_WATER_TYPES = 4;
// Emote models: the profession emote's effect of levels 1 and 2, the
// graded emotes' effects (A by index 0..4, B by grade 1..12), the dancers
// of professions 7 and 8 (for appearance field 6 set, then clear), the
// dance costumes of professions 9 and 10, and the emote costumes by
// profession (index 0 for professions without their own).
constexpr uint32_t AV_GRADED_A_MODELS = 5;
constexpr uint32_t AV_GRADED_B_MODELS = 13;
constexpr uint32_t AV_EMOTE_COSTUMES = 11;
struct AvAssetTable {
    uint32_t barTexture;
    uint32_t pointerTexture;
    uint32_t attackModel;
    uint32_t interruptEffect;
    uint32_t heldItem[AV_HELD_ITEM_MODELS];
    uint32_t holster[AV_HOLSTER_MODELS];
    uint32_t statusAttachment;  // status bit 0x200
    uint32_t teamAttachment;    // players on team maps (AvCharTeamAttachmentShown)
    uint32_t levelModel;
    uint32_t healModel;
    uint32_t hurtModel;
    uint32_t hitModel[AV_HIT_MODELS];
    uint32_t groundSplash[AV_GROUND_SPLASHES];
    uint32_t waterSplash[AV_WATER_TYPES];
    uint32_t waterRipple[AV_WATER_TYPES];
    uint32_t emoteModel[2];
    uint32_t gradedA[AV_GRADED_A_MODELS];
    uint32_t gradedB[AV_GRADED_B_MODELS];
    uint32_t dancer[2][2];
    uint32_t danceCostume[2];
    uint32_t emoteCostume[AV_EMOTE_COSTUMES];
};
extern AvAssetTable AvAssets;

// An extra model on the character model (a link object): its type, key,
// whether it fades out before removal, and its one or two models (types
// 4, 5 and 7 hold two).
struct LinkObject {
    uint32_t type = 0;
    uint32_t key = 0;
    uint32_t detaching = 0;
    HModel models[2] = {nullptr, nullptr};
    uint32_t points[2] = {0, 0};  // where each model is linked
    TLink<LinkObject> m_link;
};

// The weapon set and sound class that the main hand's item class gives
// (with the off hand's class: class 24 switches to set 1 except with main
// classes 22 and 36). modifier598 is the main item's modifier 598,
// subType its sub-type (classes 22 and 26).
void AvCharWeaponSet(uint32_t mainClass, uint32_t offClass, uint32_t modifier598, uint32_t subType,
                     uint8_t* weaponSet, uint8_t* sound);
// The armour material bits of a model's file flags (or a player's slot
// item's): 0x8 when none match; file flag 0x4000 adds 0x200.
uint32_t AvCharMaterialBits(uint32_t fileFlags);
// Link objects alive (every view's), and the module's pools freed at its
// shutdown.
unsigned AvCharLinkObjectCount();
// Item views waiting for their dropping character (every character's).
unsigned AvCharItemDropCount();
void AvCharModelShutdown();
void AvCharAnimPlayShutdown();
// The limits of a composite's scale: outside, clamped with one line per view.
constexpr float AV_CHAR_SCALE_MIN = 0.05f;
constexpr float AV_CHAR_SCALE_MAX = 20.0f;

// A sound that follows a character (pool record).
struct AvCharSoundNode {
    HSound sound = nullptr;  // the view's own handle
    HSound key = nullptr;    // the attaching caller's
    TLink<AvCharSoundNode> m_link;
};

class CCharView : public CAgentView {
public:
    CCharView(uint32_t agentId, uint32_t classId, uint32_t allegiance, uint32_t playerId);
    ~CCharView() override;

    void Update(float seconds) override;
    void FlushPending() override;
    bool CollectModels(bool culled, float seconds, TArray<HGrModel>* drawArray) override;
    void OnTrigger(CTrigger* trigger) override;

    // Emotes composed by the character events 22 to 28.
    // (the event's value, then the pending values of events 24 and 23, or
    // of event 25, 26 or 27).
    virtual void QueueEmote(uint32_t value, uint32_t v24, uint32_t v23);
    virtual void QueueProfessionEmote(uint32_t value, uint32_t v25);
    virtual void QueueGradedEmoteA(uint32_t value, uint32_t v26);
    virtual void QueueGradedEmoteB(uint32_t value, uint32_t v27);
    virtual void QueueEquip(uint32_t slot, uint32_t item);
    virtual void QueueUnequip(uint32_t slot);
    // Another shape (a monster composite of the class) and back to the
    // character's own composite; the hands' items stay in the new shape's
    // slots 0 and 1.
    virtual void Transform(uint32_t classId);
    virtual void Untransform();
    // Whether the character counts as an ally (AV_CHAR_FLAG_COUNTED): on a
    // game map while it is in the player's own party (a player by its player
    // id, henchmen and heroes by agent), elsewhere every player and henchman
    // (never cleared there). A change in combat stance moves the alert
    // count.
    virtual void UpdateCounted();

    // The view operations of the forwarding entries that the model,
    // animation, effect, sound and emblem parts of the view carry out; they
    // do nothing until those parts fill them.
    // Model, equipment and emblem (AvCharModel.cpp): the composite rebuilt
    // keeping the nine item slots (animation 6 plays), an item into an
    // equip slot (unknown items logged and skipped), the hands' items with
    // the weapon set and sound class they give, a hand emptied.
    virtual void RebuildComposite();
    void Equip(uint32_t slot, uint32_t itemId);
    void SetWeapons(uint32_t mainItem, uint32_t offItem);
    void Unequip(uint32_t hand);
    // Held-item models (a held-item override in the visible status, bits
    // 16..30: kind in 16..23, grip in 24..30) and the holstered weapon
    // (status 0x8000) in place of the hands' items: link objects of types
    // 7..10, the hands' composite slots emptied under them and given back
    // when they go.
    void HeldItemRefresh();
    void HolsterRefresh();
    // A hand's composite slot (both composites when transformed).
    void SetHandSlot(uint32_t hand, uint32_t itemId);
    // Link objects: extra models on attach points of the character model.
    // Attach refuses a dead character (null); flags 0x1 reuses a live
    // object of the same type and key, 0x2 skips the preload check.
    LinkObject* Attach(uint32_t type, uint32_t key, const char16_t* modelFile, float scale,
                       uint32_t flags);
    void Detach(uint32_t type, uint32_t key);
    void DetachType(uint32_t type);  // every key
    void DetachAll(bool immediate, uint32_t keepType);
    // The detach trigger: the faded-out objects of the type and key go.
    void FinishDetach(uint32_t type, uint32_t key);
    void DetachFaded(LinkObject* object);
    // A model of the asset table (an archive file id) attached with scale 1,
    // reusing a live object of the type (key 0).
    LinkObject* AttachFile(uint32_t type, uint32_t fileId);
    // A player on a team map wears the team attachment (reused when worn).
    void AttachTeam();
    void RemoveLinkObject(LinkObject* object);
    // A stand-alone figure of the character for dialogue and doll windows:
    // a player's own look with the view's nine item slots (its transform
    // template's or class's monster otherwise) at the origin, playing the
    // unarmed stance. *outComposite (when given) gets the composite that
    // builds it, for the caller to close; otherwise it is closed here.
    virtual void CreatePreview(HModel* outModel, float* outScale, HComposite* outComposite);
    // The armour material of an equip slot (0..8) for the armour sounds: a
    // player's by the slot's item model, others' by the character model.
    uint32_t SlotMaterial(uint32_t slot) const;
    // A carried object (the carried-object table's row: its second model
    // for record kind 0x40, its third for 0x80, else its first) as link
    // object type 3 keyed by the row; the other carried objects go. The
    // label filters see the carrying flag.
    virtual void HoldObject(uint32_t index);
    virtual void ReleaseObject();
    // The items this character drops (AvCharAddItemDrop) wait hidden until
    // its death shows or its view goes; then they fall with the drop model.
    void ReleaseItemDrops();
    // The glow row's colour as the model's tint (effect 10), kept over team
    // tints. A bad index from the server is the checked table's empty row.
    virtual void SetGlow(uint32_t glow);
    virtual void SetEmblemShown(bool shown);
    // Once the model has been drawn: a player's composite wears the guild's
    // emblem (or, on team-colour maps, the team's colour); other characters
    // are tinted in the team's colour there. The label follows.
    virtual void RefreshEmblem();
    // Scripted animation and overlay sequences (cinematics).
    virtual void ScriptedAnimate(uint32_t hash, bool loop, uint32_t variant);
    virtual void ScriptedEnd();
    // An overlay is the model's deformer sequence of the hash, played over
    // the animation once or looping; its position is a fraction 0..1 of the
    // sequence, as the cinematic scripts give it.
    virtual void OverlayStart(uint32_t hash, bool once);
    virtual void OverlayStop(uint32_t hash);
    virtual void OverlaySetTime(uint32_t hash, float fraction);
    // Speech and lip sync.
    // Sounds (AvCharSound.cpp): a speech line at the character (while one
    // plays a second is dropped and the first answered), with flag 0x10000
    // moving the mouth by its level; the sounds that follow the character;
    // a footstep of foot 0 or 1.
    virtual HSound PlayVoice(const char16_t* path, uint32_t flags);
    virtual void StartLipSync(HSound sound);
    virtual void StopLipSync();
    void UpdateLipSync();
    void UpdateSounds();
    void Footstep(uint32_t foot);
    // A sound that follows the character from now on (the view keeps its own
    // handle), and one let go before it ends.
    void AttachSound(HSound sound);
    void ReleaseSound(HSound sound);
    // Every sound let go, the list's faded out over 250 ms.
    void ReleaseSounds();
    // Effects (AvCharEffect.cpp): each operation makes the reported change
    // on m_data at once and queues an effect that copies it into
    // m_dataVisible and plays its visuals when it plays: with the recorded
    // action when one was being recorded (its hit or release), else at the
    // next update. Stat indices and damage signs come from the server: a
    // stat other than 0 or 1 (the energy change: other than 0) and a damage
    // amount above 0 without the heal flag are refused with one line.
    EffectChar* QueueEffect(uint32_t code);
    virtual void QueueAura(uint32_t aura, bool on);
    virtual void QueueImpactNotice();
    virtual void QueueDamage(uint32_t source, float amount, uint32_t type, uint32_t flags);
    // Value 0 takes back the newest pending mark and clears it at once.
    virtual void QueueUiMark(uint32_t value);
    virtual void QueueGreenText(uint32_t number);
    virtual void QueueColouredText(uint32_t kind, uint32_t number);
    virtual void QueueLevel(uint32_t level);
    virtual void QueueHitResult(uint32_t attacker, uint32_t result);
    virtual void QueueAllegiance(uint32_t code);
    virtual void QueueSkillModel(uint32_t target, uint32_t effectId);
    virtual void QueueStatChange(uint32_t source, uint32_t stat, float amount, uint32_t type,
                                 uint32_t flags);
    virtual void QueueStatSet(uint32_t stat, float ceiling, float ceilingRate);
    virtual void QueueNumberNotice(uint32_t a, uint32_t kind);
    // In an outpost a new maximum leaves the stat full.
    virtual void QueueStatMax(uint32_t stat, uint32_t maxPoints);
    virtual void QueueStatRate(uint32_t stat, float rate);
    virtual void QueueEnergyChange(uint32_t stat, float amount);
    virtual void QueueStatus(uint32_t status);
    virtual void QueueStatusQuiet(uint32_t status);
    virtual void QueueTimedPose(float seconds);
    // The world view's effect model at a point.
    void QueueWorldModel(float lifetime, uint32_t teamColor, uint32_t agentId, uint32_t effectId,
                         const AvPoint& point);
    // Plays the effects not waiting for an action; once none is left the
    // shown fills equal the reported ones.
    void RunEffects();
    // Plays the effect and frees it.
    void ProcessEffect(EffectChar* effect);
    // The hit flash (model effect 8 for 0.15 s).
    void StartHitFlash();
    // The shown status becomes status (animations, attachments, death and
    // resurrection of the changed bits; the change broadcast).
    void ChangeVisibleStatus(uint32_t status);
    // Model effect 3 (bit 0x4) and the status attachment (bit 0x200) of
    // those of bits as status has them.
    void ShowStatusLooks(uint32_t status, uint32_t bits);
    void ChangeVisibleDeath(bool dead);
    void OnPoseEnd(float seconds);
    // Bars and names (AvCharBar.cpp): a damage or heal shown as a number
    // (amount and applied are fractions of the maximum; flags 0x2: heal).
    void ShowDamage(uint32_t source, float amount, float applied, uint32_t type, uint32_t flags);
    // The primary (0) or secondary profession shown.
    uint32_t GetProfession(uint32_t index) const;
    // The bar over the character (and the pointer over a target) appended
    // to the draw array; the bar's vertices follow its fill and mode.
    void DrawBar(const Coord3f& position, uint32_t marks, TArray<HGrModel>* drawArray);
    // Whether the bar shows: another living character on a game map, at
    // 100 to 3000 units from the camera, marked or hurt.
    bool BarShown(float distance) const;
    // The ground shadow (AvChar.cpp): made, updated and released by the
    // draw.
    bool UpdateShadow(float distance, float seconds, float timeFactor);
    void ReleaseShadow();
    // The coded name with its guild tag (a player's), or the dead form of
    // another character's; the scratch text of the text module.
    const char16_t* GetDisplayName() const;
    uint32_t GetRingStyle(uint32_t markKind, AvRingStyle* style) override;
    void GetLabelInfo(AvLabelInfo* label, AvLabelDetail* detail) override;
    // Rays hit the body between a fifth and four fifths of its height, a
    // dead body its lowest fifth.
    uint32_t IntersectRay(const Coord3f& origin, const Coord3f& unitDir,
                          float* inOutDistance) override;
    uint32_t Matches(uint32_t filterMask, float* bias) override;

    // Reported data with its shown copy (the forwarding entries' view forms).
    void SetLevelNow(uint32_t level);
    void SetTeamColor(uint32_t color);
    void SetIdleVariant(uint32_t variant);
    void SetStatFraction(uint32_t stat, float value);
    void SetStatRate(uint32_t stat, float rate);
    // Both profession bytes, reported and shown; broadcast as
    // AV_EVENT_CHAR_PROFESSIONS.
    void SetProfessions(uint32_t primary, uint32_t secondary);
    // The guild: SetGuild refreshes the emblem when it changed,
    // SetGuildWord always.
    void SetGuild(uint32_t guildId);
    void SetGuildWord(uint32_t guildId);
    // The opacity moves to alpha (0..1) over the milliseconds (0: at once).
    void FadeTo(float alpha, uint32_t milliseconds);
    // Seconds between attacks and the attack speed factor.
    void SetAttackSpeed(float base, float modifier);
    // The name colour: grey when dead, else by allegiance (red hostile,
    // yellow-green 6, green otherwise); a player's in an outpost by whose
    // it is; on a game map of team colours the character's team colour
    // (darker when dead), or grey for an enemy without one when two teams
    // or more play.
    uint32_t GetNameColor(bool light) const;

    // Actions (AvCharAction.cpp).
    ActionChar* QueueAction(uint32_t code);
    void QueueWaitHit();
    void QueueWaitReact();
    void QueueAttackCancel();
    void QueueAttack(uint32_t target, uint32_t kind);
    void QueueProjectile(const AvPoint& point, float speed, uint32_t targetArg, uint32_t effectId);
    void QueueCallback(AvIdleProc callback, void* value);
    void QueuePickUp();
    void QueueCompositeRefresh();
    void QueueWaitHitNotify();
    void QueueWaitReactB();
    void QueueSkillCancel();
    void QueueSkillAttack(uint32_t target, uint32_t skill);
    void QueueWaitReleaseNotify();
    void QueueSkillInterrupt();
    void QueueActivationTime(float seconds);
    void QueueSkillActivate(uint32_t target, uint32_t skill);

    CTrigger* AddTrigger(float seconds, uint32_t type, uintptr_t a, uint32_t b);
    CTrigger* FindTrigger(uint32_t type) const;
    CTrigger* FindPendingTrigger(uint32_t type) const;
    void CancelTrigger(uint32_t type);
    void CancelTriggers(uint32_t type);
    void RunActions();
    void PumpActions();
    void FlushActions();

    // Animation choice and playback (AvCharAnimPlay.cpp). An animation id
    // is below CHAR_ANIMATIONS (an assertion: ids are the view's own); the
    // sequence starts at the next collection (StartSequence), which also
    // schedules its footsteps and its end.
    void SetAnimation(uint32_t animation, uint32_t seqHash, int32_t seqIndex, float seconds);
    // seconds +infinity: the sequence's natural length; a scale above 50 is
    // logged and played at 1.
    void PlaySequence(uint32_t seqHash, int32_t seqIndex, float seconds);
    void PlayAnimation(uint32_t animation);
    // Seconds from now to the moment the picked-up items change hands.
    float StartPickUpAnimation();
    void PlayAnimationTimed(uint32_t animation, float seconds);
    uint32_t ChooseIdle();
    uint32_t ChooseMovement() const;  // CHAR_ANIM_NONE: standing still
    uint32_t ChooseRest();
    // The per-frame choice: a movement (or, when it stops, the idle) replaces
    // the current animation when its priority is at least as high.
    void UpdateMovement();
    void ScheduleRelax();
    void OnRelax();
    void OnAnimationEnd(uint32_t animation);
    void StartSequence();
    // The server's attack (code 3) and skill activation (code 25).
    void Attack(ActionChar* action);
    void AttackTiming(uint32_t animation, uint32_t hash, int32_t index, bool critical,
                      float duration, uint32_t streak, uint32_t sound, ActionChar* action);
    void SkillActivate(ActionChar* action);
    // The attacker's view plays the hit on the victim's model.
    virtual void HitReaction(CCharView* victim, uint32_t flags, uint32_t arg);
    void PlayHitSound(CCharView* victim, uint32_t flags, uint32_t arg);
    // The special idle pose of a new character (variants 1..5; others 0).
    void StartSpecialIdle();
    // The animation data of the current model (the transformed one's first).
    CCharAnimData* AnimData() const {
        return m_animDataOverride ? m_animDataOverride : m_animData;
    }
    // The character record's kind flags (0 without a record).
    virtual uint32_t KindFlags() const;

    virtual void EnterCombatStance();
    virtual void LeaveCombatStance(bool fromTrigger);
    virtual void ReturnToIdle();

    // The scale of a composite, clamped into its range (one line per view).
    float CheckScale(float scale);

    // Lets go of every pooled record and shared handle the view holds (the
    // module shuts down before the manager destroys the views left).
    void Detach();

    uint32_t m_classId;
    uint32_t m_allegiance;
    uint32_t m_playerId;
    uint32_t m_stateFlags = 0;  // AV_CHAR_FLAG_*
    uint32_t m_statusFlags = 0;

    TList<ActionChar> m_actionQueue{&ActionChar::m_link};
    TList<ActionChar> m_actionSidelineQueue{&ActionChar::m_link};
    TList<EffectChar> m_effectQueue{&EffectChar::m_link};
    TList<CTrigger> m_triggerList{&CTrigger::m_link};
    uint32_t m_animation = CHAR_ANIM_NONE;
    float m_animScale = 1;
    CCharAnimData* m_animData = nullptr;
    CCharAnimData* m_animDataOverride = nullptr;
    float m_attackInterval = 0;
    float m_attackModifier = 1;
    // The character's composite (a plain monster or player composite; its
    // model is the base view's model). Null for the world view.
    HComposite m_composite = nullptr;
    CCharData* m_data = nullptr;
    CCharData m_dataVisible{};
    float m_alpha = 1;
    float m_alphaRate = 0;
    float m_alphaTarget = 1;
    uint32_t m_animFlags = 0;
    // The bar: its shown fill, its vertices (rebuilt when the fill or the
    // colour mode changes) and models, and the pointer above a target.
    float m_barFill = 1;
    uint32_t m_barMode = 0;
    bool m_barStale = true;
    HGrDynaset m_barVertices = nullptr;
    HGrModel m_barModel = nullptr;
    HGrModel m_pointerModel = nullptr;
    HShadow m_shadow = nullptr;
    // The bar and the pointer take the name colour (their art is tinted by
    // it): at their first draw and after the colour's causes change.
    bool m_barRecolor = true;
    float m_seqDuration = 1;
    uint32_t m_seqHash = 0;
    int32_t m_seqIndex = -1;
    uint8_t m_uiMark = 0;
    uint8_t m_weaponSound = 0;
    uint8_t m_streakClass = 0;
    uint16_t m_activeSkill = 0;
    uint8_t m_weaponSet = 0;
    uint8_t m_weaponClass = 46;
    uint8_t m_offhandClass = 46;
    uint16_t m_weaponItem = 0;
    uint16_t m_offhandItem = 0;
    // Once-per-view log lines of the mends.
    bool m_loggedNoAttackSpeed = false;
    bool m_loggedScale = false;
    bool m_loggedStep = false;
    // The player composite's texture quality: 0 full, 1 reduced, 2 not yet
    // decided (the first build decides).
    uint8_t m_compositeQuality = 2;
    // The shape the character is transformed into (class 0: none).
    uint32_t m_transformClass = 0;
    HComposite m_transformComposite = nullptr;
    TList<LinkObject> m_linkObjects{&LinkObject::m_link};
    HSound m_lipSyncSound = nullptr;
    HSound m_voiceSound = nullptr;
    TList<AvCharSoundNode> m_sounds{&AvCharSoundNode::m_link};

private:
    void CreateComposite();
    void SetLookComponents(HCompositePlayer player, HModel figure);
    void UpdateWater();
    void Park(ActionChar* action);
    void ReleaseParked(CTrigger* trigger, bool runRelease);
    void CancelAttack(bool skill);
    void FireOrCancelTriggers(bool flush);
    bool RunOneAction(ActionChar* action);
};

// The colour of a shown damage number: cyan for a heal, yellow for damage
// to an enemy (allegiance 3) unless the player observes, light red else.
uint32_t AvCharDamageColor(bool heal, bool observing, uint32_t allegiance);
// The bar's vertices for a fill (0..1) and colour mode (1 while marked):
// four quads of four vertices in the bar's plane (the model's y along the
// bar, z up), each with two texture coordinate pairs.
constexpr unsigned AV_CHAR_BAR_VERTICES = 16;
struct AvCharBarVertex {
    float along;
    float up;
    float u0, v0;
    float u1, v1;
};
void AvCharBarVertices(float fill, uint32_t mode, AvCharBarVertex out[AV_CHAR_BAR_VERTICES]);
// The read-only queries of an agent's record, never creating one: the level
// (255 without one), whether one was reported, a profession byte (0
// primary, 1 secondary; 0 without one) and the status (0 without one).
uint32_t AvCharGetLevel(uint32_t agentId);
bool AvCharHasLevel(uint32_t agentId);
uint32_t AvCharDataGetProfession(uint32_t agentId, uint32_t index);
uint32_t AvCharGetStatus(uint32_t agentId);
// The filter bit of an allegiance (1..6; 0 for others).
uint32_t AvCharAllegianceBit(uint32_t allegiance);
// The bar material and the pointer model of the module (null without
// their art).
HGrMaterial AvCharBarMaterial();
HGrModel AvCharPointerModel();
// The pointer's bobbing phase (radians, 8 per second).
float AvCharPointerPhase();

// Footstep sounds, armour sounds and footprints: their module's procedures
// (least forms for the sounds until they are built; the footprint module's
// print by default). The ground kind is the map's (or 32
// and 36 in water; the sound table's row is the kind / 4), the print kind
// 0..3.
struct AvCharStepProcs {
    void (*footstep)(CCharView* view, uint32_t foot, uint32_t profession, uint32_t groundKind,
                     bool priority);
    void (*armour)(CCharView* view, uint32_t material3, uint32_t material2);
    void (*footprint)(CCharView* view, const Coord3f& point, uint32_t printKind);
};
void AvCharSetStepProcs(const AvCharStepProcs* procs);  // null: least forms
void AvCharSoundShutdown();

// What the effects start in the modules of agent sounds and effect models
// (tests install recorders): the swing sound of a kind (2..4) at the view
// and the hit result sound of an attacker's weapon on the victim, whose
// least forms do nothing until the agent sounds are built, and an effect
// model of a kind below with its argument and flags (AvCharStartFxModel,
// AvGhost.h; world effects go to AvCharStartWorldModel directly).
enum AvCharFxModel : uint32_t {
    AV_FX_LEVEL = 1,          // flags: the ghost flags
    AV_FX_HEAL = 2,           // flags: the ghost flags
    AV_FX_HURT = 3,           // flags: the ghost flags
    AV_FX_SKILL = 4,          // arg: the file id; flags: the target agent
    AV_FX_WORLD = 5,          // arg: the file id
    AV_FX_HIT_DIRECTION = 6,  // arg: the attacker's agent id; flags: the hit kind
    AV_FX_SPLASH = 7,         // arg: the ground kind
};
struct AvCharPresentProcs {
    void (*playSwing)(CCharView* view, uint32_t kind);
    void (*playCombo)(CCharView* attacker, CCharView* victim, uint32_t result, bool priority);
    void (*effectModel)(CCharView* view, uint32_t model, uint32_t arg, uint32_t kind);
};
// Null puts the least forms back.
void AvCharSetPresentProcs(const AvCharPresentProcs* procs);
const AvCharPresentProcs& AvCharPresent();
// Plays the effects of an action that is released or run (and the effects
// queued before them in their views).
void AvCharReleaseActionEffects(ActionChar* action);

// The world character view (agent 0), between AvCharInitialize and
// AvCharShutdown.
CCharView* AvCharWorldView();
bool AvCharHasBarResources();

// The module: start (bar and pointer resources, world view), shutdown
// (every record and pool freed); AvCharReset puts the module back to the
// state before the first start without asking for the art (tests).
void AvCharInitialize();
void AvCharShutdown();
void AvCharFlushWorld();

// Actions that belong to no view.
void AvCharQueueGlobalCallback(AvIdleProc callback, void* param);
void AvCharQueueWorldCallback(AvIdleProc callback, void* value);
void AvCharReleaseWorldCallback(AvIdleProc callback);
bool AvCharSequenceCongested();
// The current-action recorder {agent, code}, and the pending-hit flag that
// the next attack takes.
void AvCharGetRecorder(uint32_t* agentId, uint32_t* code);
void AvCharSetPendingHit(uint32_t value);
// Frees the action (its effects detached) and runs the global callbacks
// that waited for it.
void AvCharFreeAction(ActionChar* action);
// The activation duration set by action 24 (+infinity: none), cleared.
float AvCharTakeActivationOverride();
// Runs the global callbacks still waiting and frees every action left
// (shutdown).
void AvCharActionShutdown();
unsigned AvCharSequenceCount();

// A gadget agent's view (AvGadget.cpp): a chest, a door, a shrine or any
// other interactive object of the map, with its model from the gadget
// client's kind, its open and state sequences, and the items waiting inside
// it that show when it opens.
class CGadgetView : public CAgentView {
public:
    CGadgetView(uint32_t agentId, uint32_t kind);
    CGadgetView(const CGadgetView&) = delete;
    CGadgetView& operator=(const CGadgetView&) = delete;

    uint32_t GetRingStyle(uint32_t markKind, AvRingStyle* style) override;
    void GetLabelInfo(AvLabelInfo* label, AvLabelDetail* detail) override;
    bool CollectModels(bool culled, float seconds, TArray<HGrModel>* drawArray) override;
    uint32_t Matches(uint32_t filterMask, float* bias) override;
    void OnTrigger(CTrigger* trigger) override;

    // Its flags: the open sequence plays (Play sets it, SetState clears
    // it), and the gadget takes no part in targeting (SetInert).
    static constexpr uint32_t FLAG_OPEN = 0x8000;
    static constexpr uint32_t FLAG_INERT = 0x20000;

    ~CGadgetView() override;
    void FlushPending() override;
    // The launch sequence; its execute moment releases the projectiles
    // queued on the launch trigger. Missing sequence or moment: logged, the
    // launch happens at once.
    virtual void Launch();
    // A projectile from the gadget's attach point 0x884e to the point on its
    // plane, flying seconds, of the effect's model; it leaves at the launch
    // moment, or the next frame without a launch.
    void QueueProjectile(const AvPoint& point, float seconds, uint32_t effectId, uint32_t arg);
    // A callback that the world character view waits on too: released when
    // the gadget's callback trigger fires (a projectile's landing, or the
    // next frame).
    void QueueCallback(AvIdleProc callback, void* value);
    // The open sequence; its first event (the open moment) shows the items
    // inside.
    virtual void Play(uint32_t mode);
    // The state sequence (or the model's default one).
    virtual void SetState(uint32_t mode);
    virtual void SetInert(bool inert);
    // A team colour (0: the model file's own texture) on its blit-2 texture,
    // else blit 1.
    void SetTeam(uint32_t team);
    // A team of the mission by its token: the team's emblem in its colour on
    // the blit-2 texture, else its colour. A token outside the team table or
    // without a party (server data) leaves the texture as it is (logged).
    void SetTeamTexture(uint32_t teamToken);
    // The items waiting inside show (AvGadgetAddItemDrop).
    void ReleaseItems();
    CTrigger* AddTrigger(uint32_t type, float delay, uintptr_t value1);
    CTrigger* FindOrAddTrigger(uint32_t type);
    ActionChar* QueueAction(CTrigger* trigger, uint32_t code);
    void FreeAction(ActionChar* action);
    // A queued projectile leaves (the action's parameters).
    void Launched(const ActionChar* action);

    TList<ActionChar> m_actionQueue{&ActionChar::m_link};
    TList<CTrigger> m_triggerList{&CTrigger::m_link};

    uint32_t m_kind;
    uint32_t m_gadgetFlags = 0;  // the kind's flag word: 0x2 or 0x4 make it targetable
    uint32_t m_team = 0;
    uint32_t m_value = 0;
};

// The item view's flags: the item has landed or is dropping and is drawn;
// a character is picking it up (the view no longer updates or matches).
constexpr uint32_t AV_FLAG_ITEM_SHOWN = 0x8000;
constexpr uint32_t AV_FLAG_ITEM_TAKEN = 0x10000;

// An item lying in the world (AvItem.cpp): its model with a glow, its drop
// animation and sound, labels that grey out items reserved for another
// player, and the hand-over to a character that picks it up.
class CItemView : public CAgentView {
public:
    CItemView(uint32_t agentId, uint32_t itemId);
    ~CItemView() override;
    CItemView(const CItemView&) = delete;
    CItemView& operator=(const CItemView&) = delete;

    uint32_t GetRingStyle(uint32_t markKind, AvRingStyle* style) override;
    void GetLabelInfo(AvLabelInfo* label, AvLabelDetail* detail) override;
    void Update(float seconds) override;
    uint32_t IntersectRay(const Coord3f& origin, const Coord3f& unitDir,
                          float* inOutDistance) override;
    bool CollectModels(bool culled, float seconds, TArray<HGrModel>* drawArray) override;
    uint32_t Matches(uint32_t filterMask, float* bias) override;
    void OnTrigger(CTrigger* trigger) override;

    // The item's model from the item client (unknown items: none).
    void BuildModel();
    // On the ground: the glow and the drop sound.
    void Land();
    // Shown at the end of its dropper's animation, with a drop animation of
    // its own or landing at once.
    void Drop(bool animated);
    virtual void SetOwner(uint32_t agentId);
    // No label while reserved for another agent than the focus.
    void RefreshNoLabel();
    virtual void Rebuild();
    // Destroyed (ManagerDestroy) unless a pick-up runs.
    virtual void Remove();
    // A picker with a character view takes the item at its pick-up
    // animation's trigger (AvItemPickUpDone); any other at once.
    virtual void StartPickUp(uint32_t pickerId);
    // Whether the focus agent may take it: no owner, an owner the agent
    // simulation no longer knows, or the focus itself.
    bool ForFocus() const;

    uint32_t m_ownerId = 0;
    uint32_t m_itemId;
    HModel m_dropModel = nullptr;
    HModel m_glowModel = nullptr;
    TextBuffer m_detail;  // the detail line's text, kept for the label
};

// The character view's pick-up animation reached its trigger: the items the
// picker takes are handed over.
void AvItemPickUpDone(uint32_t pickerAgentId);

// The character view behind a view of the character type (test doubles of
// that type are no character views).
inline CCharView* AsChar(CAgentView* view) {
    return view && view->m_type == AV_TYPE_CHAR ? dynamic_cast<CCharView*>(view) : nullptr;
}

}  // namespace IAgentView
