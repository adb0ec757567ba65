// The character views' effect models: level flashes, heal and hurt sparks,
// skill and world effects, hit sparks, splashes and water ripples. A
// request whose model file is not in the preload cache yet waits in the
// pending list and is created at the first frame after the file arrives;
// a created model becomes a ghost, or is linked to the owner's model at the
// model's attach key.
//
// Invariants:
// - A pending record is in the pending list exactly while it waits; its
//   file id is set and its path cleared then. Its owner is alive: a view
//   that goes drops its requests.
// - Model files named by the asset table are archive file ids; 0 skips the
//   effect.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapAccess.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlInterface.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvCharAnim.h"
#include "Vh/AgentView/View/AvGhost.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Const/ConstEffect.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Mission/Cli/MissionClient.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace IAgentView {

namespace {

constexpr uint32_t CHARGHOST_SORT_GROUP = 2;
constexpr uint32_t CHARGHOST_MODEL_FLAGS = 0x2;
constexpr uint32_t CHARGHOST_FILE_BEAM = 0x200;
constexpr uint32_t CHARGHOST_MODEL_FOLLOWS = 0x10;
constexpr uint32_t CHARGHOST_MODEL_FACES = 0x20;
constexpr uint32_t CHARGHOST_LINK_MODE = 3;
// Attach key of a model that goes on the owner twice: PendingCreateNow makes a second instance of
// the file and links one at each of the two point keys below.
constexpr uint32_t CHARGHOST_PAIR_KEY = 0x1d0cf4fe;
constexpr uint32_t CHARGHOST_PAIR_FIRST = 0x932b878;
constexpr uint32_t CHARGHOST_PAIR_SECOND = 0x5f19ea9b;
// One fourteenth, so an owner with a collision radius of 14 gets the effect at scale 1 and one
// with a radius of 28 at scale 2.
constexpr float CHARGHOST_SCALE_PER_RADIUS = 0.071428575f;
constexpr uint32_t CHARGHOST_RIPPLE_MOVING = 0x58ef8db8;
constexpr uint32_t CHARGHOST_RIPPLE_STILL = 0xc45a93e0;
constexpr uint32_t CHARGHOST_ANIM_MOVING = 0x8;
// Runs parallel to AvAssets.groundSplash: a ground kind's place here is the index of its splash
// file, so 24 picks groundSplash[2]. A change of order or length must be made in both, and in the
// loop bound of StartFootstepSplash.
constexpr uint32_t CHARGHOST_GROUND_KINDS[4] = {4, 44, 24, 48};
constexpr float CHARGHOST_SPLASH_AHEAD = 0.06f;
constexpr uint32_t CHARGHOST_LAUNCH_POINT = 0xaff10225;
constexpr uint32_t CHARGHOST_LAUNCH_FALLBACK = 0x5f19ea9b;
constexpr float CHARGHOST_TARGET_RISE = 24;
constexpr uint32_t CHARGHOST_WHOOSH_SET = 4;  // the weapon set whose shots whoosh
constexpr float CHARGHOST_WHOOSH_FLIGHT = 0.25f;
constexpr uint32_t CHARGHOST_THROWN_TYPE = 36;
constexpr uintptr_t CHARGHOST_THROWN_EFFECT = 143;
constexpr uint32_t CHARGHOST_BARE_HANDS = 46;
constexpr uint32_t CHARGHOST_TWO_PART_CLASS = 32;
constexpr float CHARGHOST_FOREVER = std::numeric_limits<float>::infinity();

constexpr uint32_t CHARGHOST_DANCE = 0x43394f1d;
constexpr uint32_t CHARGHOST_NOT_A_DANCE = 0x31939cbb;
constexpr uint32_t CHARGHOST_KIND_PROFESSION = 0x2030;
constexpr uint32_t CHARGHOST_APPEARANCE_FIELD = 6;
constexpr uint32_t CHARGHOST_EMOTE = 12;
constexpr uint32_t CHARGHOST_EMOTE_LOOP = 13;
constexpr uint32_t CHARGHOST_COSTUME_DANCE = 1;
constexpr uint32_t CHARGHOST_COSTUME_EMOTE = 5;
// Bits of the emote action's second parameter, read in AvCharEmote. The sequence hash is the first
// parameter and the variant the third.
constexpr uint32_t CHARGHOST_EMOTE_LOOPS = 0x10;
constexpr uint32_t CHARGHOST_EMOTE_KEEPS = 0x8;
constexpr uint32_t CHARGHOST_EMOTE_DANCER = 0x2;
constexpr uint32_t CHARGHOST_EMOTE_DANCE_COSTUME = 0x4;
constexpr uint32_t CHARGHOST_EMOTE_COSTUME = 0x1;
// The profession emote's sequence by profession 0..10 (0: outside 1..10),
// for appearance field 6 equal to 1 and otherwise.
constexpr uint32_t CHARGHOST_PROFESSION_ALT[11] = {0x3730e023, 0x3730e013, 0x3730e013, 0x4ef90442,
                                                   0x352ab742, 0x4fa342d5, 0x51a96bb6, 0x3730e015,
                                                   0x3730e015, 0xd18c4b39, 0xd559e6f2};
constexpr uint32_t CHARGHOST_PROFESSION_MAIN[11] = {0x3730e023, 0x3730e023, 0x3730e013, 0x51a96ba6,
                                                    0x3730e013, 0x352ab742, 0x3730e013, 0x352ab742,
                                                    0x3730e015, 0xd18c4b3a, 0xd559e6f2};

struct CharGhostDancer {
    uint32_t agentId;
    Ghost* ghost;
};
// One entry per extra dancer ghost, added by AvCharEmote together with the owner's
// AV_CHAR_FLAG_DANCER. The list holds the ghost pointer by which RemoveDancer destroys it.
TArray<CharGhostDancer> s_dancers;

CBlockAlloc s_pendingPool;
TList<PendingGhost> s_pending{&PendingGhost::link};
// The path of the request being made (the record's filename points here).
char16_t s_pendingPath[FILE_ID_PATH_CHARS];

// Ends a record's life, whether it waited in the list or was created at once. The record was built
// by placement new in pool memory, so the destructor is called by hand before the block goes back.
// Loops over s_pending must fetch the next record before calling this.
void PendingFree(PendingGhost* pending) {
    pending->link.Unlink();
    pending->~PendingGhost();
    s_pendingPool.Free(pending);
}

// A null view counts as not priority, so callers can pass the result of AsChar or an unchecked
// view.
bool PendingIsPriority(const CCharView* view) {
    return view && (view->m_stateFlags & AV_CHAR_FLAG_PRIORITY);
}

// Turns a ready model into a ghost, either fixed at the record's position or placed at the owner's
// agent. The positioned kind returns early, so following, beam and facing apply to agent ghosts
// alone.
Ghost* PendingMakeGhost(const PendingGhost& pending, HModel model, uint32_t fileFlags) {
    // The model exists by now, so the ghost is told not to preload on top of what the request
    // asked for.
    const uint32_t ghostFlags = pending.ghostFlags | GHOST_FLAG_NO_PRELOAD;
    if (pending.kind & PENDING_GHOST_AT_POSITION) {
        Ghost* ghost = GhostCreateFromModel(model, pending.sequenceKey, pending.lifetime,
                                            pending.position, ghostFlags);
        ASSERT_TEXT(ghost, "ghost");
        return ghost;
    }
    Ghost* ghost = GhostCreateAtAgent(pending.owner->m_agentId, model, pending.sequenceKey,
                                      pending.lifetime, ghostFlags);
    ASSERT_TEXT(ghost, "ghost");
    const uint32_t modelFlags = ModelGetSkeletonClassFlags(model);
    // Any one of four sources makes the ghost move with its owner: the request's kind, the model's
    // own class flags, the water effect flag or the file's beam flag.
    if ((pending.kind & PENDING_GHOST_FOLLOW) || (modelFlags & CHARGHOST_MODEL_FOLLOWS) ||
        (pending.ghostFlags & GHOST_FLAG_WATER_EFFECT) || (fileFlags & CHARGHOST_FILE_BEAM))
        GhostFollowAgent(ghost, pending.owner->m_agentId);
    // The target is looked up again because it may have gone while the request waited for its
    // file; the ghost then simply has no target. A beam takes precedence over facing, so a beam
    // model never gets both.
    if (pending.targetAgent && ManagerFindAgent(pending.targetAgent)) {
        if (fileFlags & CHARGHOST_FILE_BEAM)
            GhostSetBeamTarget(ghost, pending.targetAgent);
        else if (modelFlags & CHARGHOST_MODEL_FACES)
            GhostFaceAgent(ghost, pending.targetAgent);
    }
    return ghost;
}

// Creates the effect for a record whose path is filled in, and leaves freeing the record to the
// caller. Because the caller frees it even when the model fails, a bad file is logged once and not
// tried again on the next frame.
void PendingCreateNow(const PendingGhost& pending) {
    ASSERT_TEXT(pending.filename, "pending.filename");
    HModel model = ModelCreate(pending.filename, &pending.position, pending.modelFlags, nullptr);
    if (!model) {
        LogMsg(LOG_ERROR, "Effect model of file %u could not be made", pending.fileId);
        return;
    }
    MdlSetSortGroup(model, CHARGHOST_SORT_GROUP);
    const uint32_t attachKey = ModelGetAttachKey(model);
    const uint32_t fileFlags = MdlGetFileFlags(model);
    HModel owner = pending.owner->m_model;
    // Linking needs all of these: a request of the link kind, a model with an attach key, a file
    // that is no beam, and an owner that has a model. Otherwise the effect becomes a ghost. Team
    // color, scale, lifetime and ghost flags take effect on this ghost path alone; a linked model
    // ignores them.
    if (!(pending.kind & PENDING_GHOST_LINK) || !attachKey || (fileFlags & CHARGHOST_FILE_BEAM) ||
        !owner) {
        Ghost* ghost = PendingMakeGhost(pending, model, fileFlags);
        if (pending.teamColor)
            GhostSetTeamColor(ghost, pending.teamColor);
        if (pending.kind & PENDING_GHOST_SCALE)
            GhostSetScale(ghost, pending.owner->CollisionRadius() * CHARGHOST_SCALE_PER_RADIUS);
    } else if (attachKey == CHARGHOST_PAIR_KEY) {
        // If the second instance can't be made, the first is still linked at its own point, so the
        // effect shows on one side.
        if (HModel second =
                ModelCreate(pending.filename, &pending.position, pending.modelFlags, nullptr)) {
            MdlSetSortGroup(second, CHARGHOST_SORT_GROUP);
            ModelLink(owner, CHARGHOST_PAIR_SECOND, second, CHARGHOST_LINK_MODE);
            // The second instance's handle is local to this block, so it is released here; the
            // first one is released at the end of the function with the other paths.
            HandleClose(HandleFrom(second));
        }
        ModelLink(owner, CHARGHOST_PAIR_FIRST, model, CHARGHOST_LINK_MODE);
    } else {
        ModelLink(owner, attachKey, model, CHARGHOST_LINK_MODE);
    }
    // Drops the reference taken by ModelCreate on every path that got a model. From here the ghost
    // or the link is what keeps the model.
    HandleClose(HandleFrom(model));
}

// An effect model of the asset table at the view (0: none); its path is
// the module's until the request is started.
PendingGhost* AssetRequest(CCharView* view, uint32_t fileId, uint32_t kind) {
    if (!fileId || !view)
        return nullptr;
    // The path buffer is shared by all requests, so the returned record must go to
    // StartEffectModel before anything else writes a path, or it would load the wrong file.
    FileIdToPath(fileId, s_pendingPath);
    return NewPendingGhost(view, s_pendingPath, 0, 0, kind);
}

// The victim's hit spark on the side of the attacker.
void StartDirectionalHit(CCharView* victim, uint32_t attackerAgent, uint32_t kind) {
    // Works only while the attacker is still known to the manager, since the side is computed from
    // its current position. The kind is checked against AV_HIT_MODELS because it indexes the asset
    // table.
    const CAgentView* attacker = ManagerFindAgent(attackerAgent);
    if (!attacker || kind >= AV_HIT_MODELS)
        return;
    PendingGhost* pending =
        AssetRequest(victim, AvAssets.hitModel[kind], PENDING_GHOST_AT_POSITION);
    if (!pending)
        return;
    // Unit direction from victim to attacker in the ground plane. With the attacker 30 and 40
    // units away in x and y, the length is 50 and the direction (0.6, 0.8).
    float dx = attacker->m_pos.x - victim->m_pos.x, dy = attacker->m_pos.y - victim->m_pos.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length > 0) {
        dx /= length;
        dy /= length;
    } else {
        // Both stand on the same spot, so there is no direction to normalize; the x axis is used
        // to avoid dividing by zero.
        dx = 1;
        dy = 0;
    }
    // The spark sits half a radius out and a little under half the height up; z shrinks upward,
    // hence the minus. For radius 20, height 80 and direction (0.6, 0.8) the offset is (6, 8,
    // -36).
    const float reach = victim->CollisionRadius() * 0.5f;
    pending->position = {victim->m_pos.x + dx * reach, victim->m_pos.y + dy * reach,
                         victim->m_pos.z - victim->CollisionHeight() * 0.45f};
    // The attacker may be an agent that is no character. AsChar then leaves nothing to test and
    // the victim alone decides the priority.
    const CCharView* attackerChar = AsChar(ManagerFindAgent(attackerAgent));
    pending->ghostFlags = PendingIsPriority(victim) || PendingIsPriority(attackerChar)
                              ? GHOST_FLAG_MODEL_FLAGS_10
                              : 0;
    StartEffectModel(pending);
}

// A ground kind outside the table makes no splash, and neither does a listed one whose asset id is
// 0.
void StartFootstepSplash(CCharView* view, uint32_t groundKind) {
    for (uint32_t i = 0; i < 4; ++i) {
        if (CHARGHOST_GROUND_KINDS[i] != groundKind)
            continue;
        PendingGhost* pending =
            AssetRequest(view, AvAssets.groundSplash[i], PENDING_GHOST_AT_POSITION);
        if (!pending)
            return;
        Coord3f velocity{};
        view->GetVelocity(&velocity);
        // Puts the splash where the character will be in 0.06 of a velocity unit's time: at a
        // velocity of 200 along x it lands 12 units ahead.
        pending->position = {view->m_pos.x + CHARGHOST_SPLASH_AHEAD * velocity.x,
                             view->m_pos.y + CHARGHOST_SPLASH_AHEAD * velocity.y, view->m_pos.z};
        StartEffectModel(pending);
        return;
    }
}

}  // namespace

// Makes a record that is not yet in the pending list; the caller fills in further fields and hands
// it to StartEffectModel. The file path is kept as a pointer and not copied, so it must stay valid
// until then.
PendingGhost* NewPendingGhost(CCharView* owner, const char16_t* file, uint32_t sequenceKey,
                              float lifetime, uint32_t kind) {
    ASSERT_TEXT(owner, "owner");
    auto* pending =
        new (s_pendingPool.Alloc(sizeof(PendingGhost), "IAgentView::PendingGhost")) PendingGhost{};
    pending->owner = owner;
    pending->lifetime = lifetime;
    pending->filename = file;
    pending->kind = kind;
    pending->sequenceKey = sequenceKey;
    return pending;
}

// Takes over the record: on return it is either waiting in the list or already freed, so the
// caller must not touch it again. All model flags are settled here, before the wait, because the
// later creation uses the record as it stands.
void StartEffectModel(PendingGhost* pending) {
    pending->modelFlags |= CHARGHOST_MODEL_FLAGS;
    // Gives the same 0xa that StartEffectModelPath reaches for a priority owner, where its 0x8
    // joins the 0x2 set above.
    if (pending->ghostFlags & GHOST_FLAG_MODEL_FLAGS_10)
        pending->modelFlags |= 0xa;
    pending->fileId = ExtractArchiveFileId(pending->filename, nullptr);
    // Only a path that names an archive file can wait. One without a file id is created at once,
    // since the wait list could not rebuild its path.
    if (pending->fileId && !AvModelReady(pending->filename)) {
        // The path usually lies in the shared buffer, which the next request overwrites. The file
        // id is enough to rebuild it later.
        pending->filename = nullptr;
        s_pending.LinkTail(pending);
        return;
    }
    PendingCreateNow(*pending);
    PendingFree(pending);
}

// An id of 0 or one at or above FILE_ID_MAX is dropped quietly, so callers can pass table values
// and action parameters unchecked.
void StartEffectModelFile(CCharView* owner, uint32_t fileId, uint32_t target) {
    if (!fileId || fileId >= FILE_ID_MAX)
        return;
    FileIdToPath(fileId, s_pendingPath);
    StartEffectModelPath(owner, s_pendingPath, target);
}

void StartEffectModelPath(CCharView* owner, const char16_t* path, uint32_t target) {
    // Asks for linking to the owner's model, with a ghost as the fallback when the model has no
    // attach key. Sequence key and lifetime stay 0.
    PendingGhost* pending = NewPendingGhost(owner, path, 0, 0, PENDING_GHOST_LINK);
    pending->modelFlags = PendingIsPriority(owner) ? 0x8 : 0;
    pending->targetAgent = target;
    StartEffectModel(pending);
}

// Walks the whole waiting list once and creates every effect whose file has arrived; the rest stay
// in their order for a later call.
void AvCharPreloadPendingGhosts() {
    for (PendingGhost* pending = s_pending.Head(); pending;) {
        // Fetched first because PendingFree below unlinks and releases the current record.
        PendingGhost* next = s_pending.Next(pending);
        ASSERT_TEXT(pending->fileId, "curr->fileId");
        FileIdToPath(pending->fileId, s_pendingPath);
        if (AvModelReady(s_pendingPath)) {
            pending->filename = s_pendingPath;
            PendingCreateNow(*pending);
            PendingFree(pending);
        }
        pending = next;
    }
}

// The meaning of arg and flags depends on the model kind. For a skill effect they are the file id
// and the target agent, for a directional hit the attacker's agent and the hit kind, and for a
// splash arg is the ground kind. For the level, heal and hurt effects flags holds ghost flags.
void AvCharStartFxModel(CCharView* view, uint32_t model, uint32_t arg, uint32_t flags) {
    switch (model) {
        case AV_FX_LEVEL:
            if (PendingGhost* pending = AssetRequest(view, AvAssets.levelModel, 0)) {
                pending->ghostFlags = flags;
                StartEffectModel(pending);
            }
            break;
        case AV_FX_HEAL:
        case AV_FX_HURT: {
            const uint32_t file = model == AV_FX_HEAL ? AvAssets.healModel : AvAssets.hurtModel;
            if (PendingGhost* pending =
                    AssetRequest(view, file, PENDING_GHOST_SCALE | PENDING_GHOST_FOLLOW)) {
                // Of the caller's flags only this bit is passed on, unlike the level effect, which
                // takes them whole.
                pending->ghostFlags = flags & GHOST_FLAG_MODEL_FLAGS_10;
                StartEffectModel(pending);
            }
            break;
        }
        case AV_FX_SKILL:
            StartEffectModelFile(view, arg, flags);
            break;
        case AV_FX_HIT_DIRECTION:
            StartDirectionalHit(view, arg, flags);
            break;
        case AV_FX_SPLASH:
            if (PendingIsPriority(view))
                StartFootstepSplash(view, arg);
            break;
        default:
            break;
    }
}

void AvCharStartWorldModel(uint32_t fileId, float lifetime, uint32_t teamColor,
                           const Coord3f& position) {
    // An effect in the world still needs an owner for its record, so the world view stands in.
    // Without one no effect is started.
    CCharView* world = AvCharWorldView();
    if (!world || !fileId || fileId >= FILE_ID_MAX)
        return;
    FileIdToPath(fileId, s_pendingPath);
    PendingGhost* pending =
        NewPendingGhost(world, s_pendingPath, 0, lifetime, PENDING_GHOST_AT_POSITION);
    pending->teamColor = teamColor;
    pending->position = position;
    StartEffectModel(pending);
}

// Starts two effects for a priority character: a splash linked to the model where possible, and a
// ripple ghost that stays with the agent. Either is skipped on its own if its asset id is 0.
void AvCharWaterEntered(CCharView* view) {
    if (!PendingIsPriority(view))
        return;
    // The water mode indexes both asset tables, so a value outside them ends the call before any
    // lookup.
    const uint32_t type = MapGetWaterMode();
    if (type >= AV_WATER_TYPES)
        return;
    if (const uint32_t splash = AvAssets.waterSplash[type]) {
        FileIdToPath(splash, s_pendingPath);
        // This uses up the shared path before AssetRequest writes the ripple's path into the same
        // buffer, so the two requests must stay in this order.
        StartEffectModelPath(view, s_pendingPath, 0);
    }
    if (PendingGhost* pending = AssetRequest(view, AvAssets.waterRipple[type], 0)) {
        pending->sequenceKey = (view->m_animFlags & CHARGHOST_ANIM_MOVING) ? CHARGHOST_RIPPLE_MOVING
                                                                           : CHARGHOST_RIPPLE_STILL;
        // The ripple has no end of its own and lasts until AvCharWaterLeft destroys it.
        pending->lifetime = CHARGHOST_FOREVER;
        // This flag is also what makes PendingMakeGhost let the ripple follow the agent, since the
        // request's kind is 0.
        pending->ghostFlags = GHOST_FLAG_WATER_EFFECT;
        pending->modelFlags = 10;
        pending->targetAgent = view->m_agentId;
        StartEffectModel(pending);
    }
}

void AvCharWaterLeft(uint32_t agentId) {
    if (Ghost* ripple = GhostFindByAgent(agentId))
        GhostDestroyAfter(ripple, 0);
}

// Switches the sequence of the existing ripple ghost instead of making a new one; without a ripple
// it does nothing.
void AvCharSetRippleMoving(uint32_t agentId, bool moving) {
    if (Ghost* ripple = GhostFindByAgent(agentId))
        GhostPlaySequence(ripple, moving ? CHARGHOST_RIPPLE_MOVING : CHARGHOST_RIPPLE_STILL);
}

// Reads the action's parameters as flight time (1), effect (2), target x and y (3, 4) and the map
// point's third value (5). Start comes from an attach point on the character, the end from the
// ground at the target.
void AvCharLaunchProjectile(CCharView* view, const ActionChar* action) {
    // Float parameters travel as raw bits in an integer word. The low 32 bits are copied, not
    // converted, so 0x3f800000 reads as 1.0.
    auto bitsFloat = [](uintptr_t word) {
        const auto bits = uint32_t(word);
        float value = 0;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    };
    const uint32_t pointKey =
        view->AnimData() && AvCharAnimHasKey(view->AnimData(), CHARGHOST_LAUNCH_POINT)
            ? CHARGHOST_LAUNCH_POINT
            : CHARGHOST_LAUNCH_FALLBACK;
    Coord3f start{};
    view->GetAttachPoint(pointKey, &start);
    Coord3f ground{};
    AvMapGroundPoint(&ground, MapPoint{start.x, start.y, 0, 0});
    // z grows downward, so a start below the ground has the larger z. It is moved to one unit
    // above the surface: with ground at 100, a start at 130 becomes 99.
    if (start.z > ground.z)
        start.z = ground.z - 1;
    view->DetachType(0);
    // A thrown main-hand item (type 36) flies its own model for effect 143.
    uint32_t file = 0;
    const ItemData* item = view->m_weaponItem && ItemCliValidate(view->m_weaponItem)
                               ? ItemCliGetData(view->m_weaponItem)
                               : nullptr;
    if (item && item->type == CHARGHOST_THROWN_TYPE &&
        action->m_param[2] == CHARGHOST_THROWN_EFFECT) {
        file = item->fileId;
    } else {
        // Both conditions matter: the second file is used only in the alternate skill mode and
        // only if the effect has one; otherwise the normal model flies.
        const ConstEffect* row = ConstEffectGetData(uint32_t(action->m_param[2]));
        file =
            MissionCliIsAltSkillMode() && row->secondFileId ? row->secondFileId : row->modelFileId;
    }
    if (!file || file >= FILE_ID_MAX)
        return;
    Coord3f end{};
    AvMapGroundPoint(&end, MapPoint{bitsFloat(action->m_param[3]), bitsFloat(action->m_param[4]),
                                    uint32_t(action->m_param[5]), 0});
    // Lifts the end point 24 units off the ground, as z shrinks upward.
    end.z -= CHARGHOST_TARGET_RISE;
    FileIdToPath(file, s_pendingPath);
    const float flight = bitsFloat(action->m_param[1]);
    AvProjectile* projectile = AvProjCreate(s_pendingPath, start, end, flight, 0);
    if (projectile && view->m_streakClass)
        AvProjSetStreak(projectile, view->m_streakClass);
    // The shot whooshes when it flies long enough to be heard.
    if (projectile && view->m_weaponSet == CHARGHOST_WHOOSH_SET && flight > CHARGHOST_WHOOSH_FLIGHT)
        AvPlayWhoosh(flight, start, end, (view->m_stateFlags & AV_CHAR_FLAG_PRIORITY) != 0);
}

void AvCharWeaponStreak(CCharView* view, uint32_t streakClass, float seconds) {
    // Written as a negated comparison so that a NaN duration is rejected along with zero and
    // negative ones.
    if (!(seconds > 0) || !(view->m_flags & AV_FLAG_MODEL_DRAWN) || !view->m_model ||
        streakClass >= STREAK_CLASSES)
        return;
    // A model without streak points gives no streak (null).
    if (view->m_weaponClass == CHARGHOST_BARE_HANDS || !view->m_composite) {
        // With bare hands or no composite, the streak comes from the character's own model. The
        // returned handle is closed at once because nothing here keeps the streak.
        HandleCloseSafe(HandleFrom(AvStreakCreate(streakClass, view->m_model, seconds, 0, false)));
        return;
    }
    // Weapons of the two-part class get a streak for each part, others for part 0 only. A part
    // without a model is skipped and the next one is still tried.
    for (uint32_t part = 0; part < (view->m_weaponClass == CHARGHOST_TWO_PART_CLASS ? 2u : 1u);
         ++part) {
        HModel weapon = CompositeGetSlotModel(view->m_composite, 0, part);
        if (!weapon)
            continue;
        HandleCloseSafe(HandleFrom(AvStreakCreate(streakClass, weapon, seconds, 0, false)));
        // CompositeGetSlotModel hands out a handle that this loop must give back, unlike the
        // view's own model above.
        HandleClose(HandleFrom(weapon));
    }
}

// Maps a grade to an index into the graded model tables. Code A gives 0 to 4 in steps of three:
// grades up to 5 give 0, 6 to 8 give 1, and 15 or more give 4. Other codes use the grade itself,
// capped at 12.
uint32_t AvCharGradedIndex(uint32_t code, uint32_t grade) {
    if (code == ACTION_EMOTE_GRADED_A) {
        // Signed 64-bit arithmetic keeps grades 0 to 2 from wrapping: grade 0 gives -1, which is
        // then clamped to 0.
        const int64_t index = (int64_t(grade) - 3) / 3;
        return index < 1 ? 0 : index > 4 ? 4 : uint32_t(index);
    }
    return grade == 0 ? 0 : grade > 12 ? 12 : grade;
}

namespace {

uint32_t CharGhostRecordProfession(const CCharView* view) {
    return view->m_agentId ? CharCliAgentGetPrimaryProfession(view->m_agentId) : 0;
}

// The appearance field of a character the character client keeps an
// object of (0 for others).
uint32_t CharGhostAppearanceField(const CCharView* view) {
    uint32_t def = 0;
    void* user = nullptr;
    if (!AgentGetDef(view->m_agentId, &def, &user) || def != CHAR_CLI_AGENT_DEF || !user)
        return 0;
    return CharCliAppearanceUnpack(CHARGHOST_APPEARANCE_FIELD,
                                   CharCliAgentGetLookWord(view->m_agentId));
}

// The emote's sequence as the animation, else the rest choice.
void CharGhostPlayEmote(CCharView* view, uint32_t animation, uint32_t hash, uint32_t variant,
                        bool restOtherwise) {
    // An index of -1 covers both a view without a model and a model that lacks the sequence. The
    // view then keeps its animation, or goes to its rest choice if the caller asked for that.
    const int32_t index = view->m_model ? AvSeqPickVariant(view->m_model, hash, variant) : -1;
    if (index != -1)
        view->SetAnimation(animation, hash, index, CHARGHOST_FOREVER);
    else if (restOtherwise)
        view->PlayAnimation(view->ChooseRest());
}

void CharGhostStartEmoteModel(CCharView* view, uint32_t fileId) {
    if (fileId)
        StartEffectModelFile(view, fileId, 0);
}

}  // namespace

// Plays an emote, looping or not, with an optional dancer ghost or costume. An animation of higher
// priority than the emote's blocks it before any state changes; equal priority lets it through.
void AvCharEmote(CCharView* view, const ActionChar* action) {
    const uint32_t current =
        view->m_animation < CHAR_ANIMATIONS ? s_charAnimations[view->m_animation].priority : 0;
    if (current > s_charAnimations[CHARGHOST_EMOTE].priority)
        return;
    uint32_t hash = uint32_t(action->m_param[0]);
    const auto flags = uint32_t(action->m_param[1]);
    const bool loops = (flags & CHARGHOST_EMOTE_LOOPS) != 0;
    const uint32_t animation = loops ? CHARGHOST_EMOTE_LOOP : CHARGHOST_EMOTE;
    if (loops && (flags & CHARGHOST_EMOTE_KEEPS)) {
        // A repeated request to keep the loop that already plays changes nothing, so the animation
        // does not start over.
        if (hash == view->m_seqHash)
            return;
    } else if (loops) {
        view->m_stateFlags |= AV_CHAR_FLAG_SEQ_RESTART;
    }
    if (!(flags & CHARGHOST_EMOTE_KEEPS)) {
        if (view->m_stateFlags & AV_CHAR_FLAG_DANCER) {
            // A new emote without the keep bit ends the old dance. The list entry and the view's
            // flag are cleared together, since the flag is what stops a second dancer from being
            // made.
            RemoveDancer(view->m_agentId);
            view->m_stateFlags &= ~AV_CHAR_FLAG_DANCER;
        }
        if (loops)
            view->m_stateFlags |= AV_CHAR_FLAG_SEQ_RESTART;
    }
    const bool transformed = view->m_transformClass != 0;
    const uint32_t record = CharGhostRecordProfession(view);
    if (hash == CHARGHOST_DANCE) {
        // The visible profession decides which dance applies. Only if it is 0, and the view's kind
        // allows it, does the recorded profession take its place.
        uint32_t shown = view->m_dataVisible.primaryProfession;
        if (!shown && (view->KindFlags() & CHARGHOST_KIND_PROFESSION))
            shown = record;
        bool keep = false;
        if ((flags & CHARGHOST_EMOTE_DANCER) && (shown == 7 || shown == 8) && !transformed &&
            ((view->m_stateFlags & AV_CHAR_FLAG_DANCER) || record == 7 || record == 8)) {
            keep = true;
            if (!(view->m_stateFlags & AV_CHAR_FLAG_DANCER)) {
                const uint32_t file =
                    AvAssets.dancer[record - 7][CharGhostAppearanceField(view) ? 0 : 1];
                if (file) {
                    char16_t path[FILE_ID_PATH_CHARS];
                    FileIdToPath(file, path);
                    Ghost* dancer = GhostCreate(path, CHARGHOST_DANCE, CHARGHOST_FOREVER,
                                                view->m_pos, GHOST_FLAG_NO_PRELOAD);
                    ASSERT_TEXT(dancer, "dancer");
                    GhostSetFacing(dancer, view->m_facing);
                    s_dancers.Add(CharGhostDancer{view->m_agentId, dancer});
                    // Set only once the ghost exists. If the table has no file the dance sequence
                    // still plays, just without the second dancer.
                    view->m_stateFlags |= AV_CHAR_FLAG_DANCER;
                }
            }
        } else if ((flags & CHARGHOST_EMOTE_DANCE_COSTUME) && (shown == 9 || shown == 10) &&
                   !transformed && !(view->m_stateFlags & AV_CHAR_FLAG_COSTUME) &&
                   (record == 9 || record == 10)) {
            keep = true;
            if (const uint32_t file = AvAssets.danceCostume[record - 9]) {
                view->AttachFile(CHARGHOST_COSTUME_DANCE, file);
                view->m_stateFlags |= AV_CHAR_FLAG_COSTUME;
            }
        }
        // A dance that met neither set of conditions plays the substitute sequence. Since the hash
        // is no longer the dance, the emote costume below may still apply.
        if (!keep)
            hash = CHARGHOST_NOT_A_DANCE;
    }
    if ((flags & CHARGHOST_EMOTE_COSTUME) && hash != CHARGHOST_DANCE && !transformed &&
        !(view->m_stateFlags & AV_CHAR_FLAG_COSTUME)) {
        // Slot 0 serves professions outside 1 to 10 and also profession 3.
        const uint32_t index = record >= 1 && record <= 10 && record != 3 ? record : 0;
        if (const uint32_t file = AvAssets.emoteCostume[index]) {
            view->AttachFile(CHARGHOST_COSTUME_EMOTE, file);
            view->m_stateFlags |= AV_CHAR_FLAG_COSTUME;
        }
    }
    CharGhostPlayEmote(view, animation, hash, uint32_t(action->m_param[2]), true);
}

// Picks the sequence by profession and appearance field. Unlike AvCharEmote it leaves the current
// animation alone if the model lacks the sequence, and starts the effect model regardless.
void AvCharProfessionEmote(CCharView* view, const ActionChar* action) {
    const uint32_t record = CharGhostRecordProfession(view);
    const uint32_t index = record >= 1 && record <= 10 ? record : 0;
    const uint32_t hash = CharGhostAppearanceField(view) == 1 ? CHARGHOST_PROFESSION_ALT[index]
                                                              : CHARGHOST_PROFESSION_MAIN[index];
    CharGhostPlayEmote(view, CHARGHOST_EMOTE, hash, 0, false);
    // Level 0 shows no effect, level 1 takes the first model and any higher level the second.
    if (const auto level = uint32_t(action->m_param[1]))
        CharGhostStartEmoteModel(view, AvAssets.emoteModel[level == 1 ? 0 : 1]);
}

void AvCharGradedEmote(CCharView* view, const ActionChar* action) {
    CharGhostPlayEmote(view, CHARGHOST_EMOTE, uint32_t(action->m_param[0]), 0, false);
    const auto grade = uint32_t(action->m_param[1]);
    const uint32_t index = AvCharGradedIndex(action->m_code, grade);
    // Code A shows a model even at grade 0, using index 0; the other code shows none at grade 0.
    if (action->m_code == ACTION_EMOTE_GRADED_A)
        CharGhostStartEmoteModel(view, AvAssets.gradedA[index]);
    else if (grade)
        CharGhostStartEmoteModel(view, AvAssets.gradedB[index]);
}

// Destroys the agent's dancer ghost and closes the gap, keeping the order of the others: removing
// A from A, B, C leaves B, C. The view's AV_CHAR_FLAG_DANCER is not touched here, so the caller
// has to clear it.
void RemoveDancer(uint32_t agentId) {
    for (unsigned i = 0; i < s_dancers.Count(); ++i) {
        if (s_dancers[i].agentId != agentId)
            continue;
        GhostDestroy(s_dancers[i].ghost);
        for (unsigned j = i + 1; j < s_dancers.Count(); ++j)
            s_dancers[j - 1] = s_dancers[j];
        s_dancers.Trim(s_dancers.Count() - 1);
        return;
    }
}

Ghost* AvCharFindDancer(uint32_t agentId) {
    for (const CharGhostDancer& entry : s_dancers)
        if (entry.agentId == agentId)
            return entry.ghost;
    return nullptr;
}

// Must run while a view is going away: a waiting record holds a plain pointer to its owner and
// would read the owner's agent and model when its file arrives.
void AvCharDropPendingGhosts(const CCharView* owner) {
    for (PendingGhost* pending = s_pending.Head(); pending;) {
        PendingGhost* next = s_pending.Next(pending);
        if (pending->owner == owner)
            PendingFree(pending);
        pending = next;
    }
}

unsigned AvCharPendingGhostCount() {
    unsigned count = 0;
    for (const PendingGhost* p = s_pending.Head(); p; p = s_pending.Next(p))
        ++count;
    return count;
}

// Frees the waiting records one by one, so that each is unlinked and destroyed before FreeAll
// takes the pool memory from under the list.
void AvCharGhostShutdown() {
    while (PendingGhost* pending = s_pending.Head())
        PendingFree(pending);
    s_dancers.SetAlloc(0, 0);  // their ghosts go with the ghosts' shutdown
    s_pendingPool.FreeAll();
}

}  // namespace IAgentView
