// Character sounds: speech with the mouth moving by its level, the sounds
// that follow the character, footsteps with their splashes and prints. See
// Vh/AgentView/View/AvChar.h.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/MdlSequence.h"
#include "Engine/Sound/Snd.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Mission/MissionCli.h"

#include <new>

namespace IAgentView {

namespace {

// The key of the mouth deformer: StartLipSync, UpdateLipSync and StopLipSync must pass the same
// one, or a started deformer is neither weighted nor stopped.
constexpr uint32_t SOUND_MOUTH = 0x339ec012;
constexpr uint32_t SOUND_FLAG_DROPPED = 0x40;
constexpr uint32_t SOUND_FLAG_PLAYER = 0x2000;
constexpr uint32_t SOUND_FLAG_LIP_SYNC = 0x10000;
constexpr uint32_t SOUND_FADE_MS = 250;
// In this mission the water state flags are ignored and Footstep asks the map for the surface
// instead.
constexpr uint32_t SOUND_MISSION_DRY_WATER = 677;
constexpr uint32_t SOUND_WATER = 32;
constexpr uint32_t SOUND_DEEP_WATER = 36;
constexpr uint32_t SOUND_FOOT_POINTS[2] = {0x932a411, 0x5f19f6f2};
constexpr uint32_t SOUND_KIND_PROFESSION = 0x2030;

void StepNone(CCharView* /*view*/, uint32_t /*foot*/, uint32_t /*profession*/,
              uint32_t /*groundKind*/, bool /*priority*/) {}
void ArmourNone(CCharView* /*view*/, uint32_t /*material3*/, uint32_t /*material2*/) {}
// A print at the foot's point on the ground under the character, as wide as
// the model is scaled, along the character's facing.
void PrintLeave(CCharView* view, const Coord3f& point, uint32_t printKind) {
    const float scale = view->m_model ? ModelGetInstanceScale(view->m_model) : 1.0f;
    AvFootprintAdd(MapPoint{view->m_pos.x, view->m_pos.y, view->m_plane, 0}, point, view->m_facing,
                   scale, printKind);
}
const AvCharStepProcs SOUND_LEAST = {StepNone, ArmourNone, PrintLeave};
// Held by value and filled from the start, so a footstep before AvCharSetStepProcs still leaves a
// print, only without step and armour sounds.
AvCharStepProcs s_stepProcs = SOUND_LEAST;
CBlockAlloc s_soundPool;

// Nulls the caller's variable after closing, because the other methods take a non-null handle as a
// sound still held.
void SoundRelease(HSound* sound) {
    HandleCloseSafe(HandleFrom(*sound));
    *sound = nullptr;
}

}  // namespace

// The table is copied, so the caller's may go away afterwards. Its three pointers must all be set,
// since Footstep calls them unchecked; null brings the defaults back.
void AvCharSetStepProcs(const AvCharStepProcs* procs) {
    s_stepProcs = procs ? *procs : SOUND_LEAST;
}

// The nodes in each view's m_sounds come from this pool, so views must have run ReleaseSounds
// before.
void AvCharSoundShutdown() {
    s_soundPool.FreeAll();
}

// --- Speech and the mouth ---------------------------------------------------------

HSound CCharView::PlayVoice(const char16_t* path, uint32_t flags) {
    // One voice at a time: while the current one is active the new path is ignored and the current
    // handle returned.
    if (m_voiceSound) {
        if (SndIsActive(m_voiceSound))
            return m_voiceSound;
        SoundRelease(&m_voiceSound);
    }
    flags &= ~SOUND_FLAG_DROPPED;
    if (m_playerId)
        flags |= SOUND_FLAG_PLAYER;
    // The view keeps this handle and returns the same one, not a duplicate.
    m_voiceSound = SndPlay3d(path, flags, &m_pos, 0);
    if (m_voiceSound && (flags & SOUND_FLAG_LIP_SYNC))
        StartLipSync(m_voiceSound);
    return m_voiceSound;
}

void CCharView::StartLipSync(HSound sound) {
    if (m_lipSyncSound)
        StopLipSync();
    ASSERT_TEXT(!m_lipSyncSound, "!m_lipSyncSound");
    if (!sound)
        return;
    // A handle of its own, so that UpdateSounds can release m_voiceSound and StopLipSync this one
    // in either order.
    m_lipSyncSound = HandleAs<HSound>(HandleDuplicate(HandleFrom(sound)));
    if (m_model)
        ModelPlayDeformer(m_model, SOUND_MOUTH, 0, 0);
}

void CCharView::StopLipSync() {
    if (!m_lipSyncSound)
        return;
    // For a voice begun by PlayVoice this is the same sound, so ending the lip sync also silences
    // the voice.
    if (SndIsActive(m_lipSyncSound))
        SndStop(m_lipSyncSound, 0);
    SoundRelease(&m_lipSyncSound);
    if (m_model)
        ModelStopDeformer(m_model, SOUND_MOUTH);
}

void CCharView::UpdateLipSync() {
    if (!m_lipSyncSound)
        return;
    if (!SndIsActive(m_lipSyncSound)) {
        StopLipSync();
        return;
    }
    // Levels above 1 are capped: 1.4 gives weight 1, while 0.3 stays 0.3.
    const float level = SndGetLevel(m_lipSyncSound);
    if (m_model)
        ModelSetDeformerWeight(m_model, SOUND_MOUTH, level < 1 ? level : 1);
}

// --- Sounds that follow -------------------------------------------------------------

void CCharView::AttachSound(HSound sound) {
    if (!sound)
        return;
    auto* node = new (s_soundPool.Alloc(sizeof(AvCharSoundNode), "IAgentView::AvCharSoundNode"))
        AvCharSoundNode;
    node->sound = HandleAs<HSound>(HandleDuplicate(HandleFrom(sound)));
    // The caller's handle value, kept only for ReleaseSound to compare with; the node closes its
    // duplicate, not this one.
    node->key = sound;
    m_sounds.LinkTail(node);
}

void CCharView::ReleaseSound(HSound sound) {
    // Takes off the first match only, so a sound attached twice needs two releases. The sound is
    // not stopped; it just no longer follows.
    for (AvCharSoundNode* node : m_sounds)
        if (node->key == sound) {
            SoundRelease(&node->sound);
            node->m_link.Unlink();
            node->~AvCharSoundNode();
            s_soundPool.Free(node);
            // The loop must end here, as stepping on would read the freed node.
            return;
        }
}

void CCharView::UpdateSounds() {
    for (AvCharSoundNode* node = m_sounds.Head(); node;) {
        // Taken first, because the node may be freed below.
        AvCharSoundNode* next = m_sounds.Next(node);
        if (SndIsActive(node->sound)) {
            SndSetPosition(node->sound, &m_pos);
        } else {
            SoundRelease(&node->sound);
            node->m_link.Unlink();
            node->~AvCharSoundNode();
            s_soundPool.Free(node);
        }
        node = next;
    }
    if (!m_voiceSound)
        return;
    if (SndIsActive(m_voiceSound))
        SndSetPosition(m_voiceSound, &m_pos);
    else
        SoundRelease(&m_voiceSound);
}

void CCharView::ReleaseSounds() {
    // Comes first, as it stops its sound at once; the attached sounds below fade out instead.
    StopLipSync();
    SoundRelease(&m_voiceSound);
    while (AvCharSoundNode* node = m_sounds.Head()) {
        if (SndIsActive(node->sound))
            SndStop(node->sound, SOUND_FADE_MS);
        SoundRelease(&node->sound);
        node->m_link.Unlink();
        node->~AvCharSoundNode();
        s_soundPool.Free(node);
    }
}

// --- Footsteps ------------------------------------------------------------------------

void CCharView::Footstep(uint32_t foot) {
    // Any non-zero foot becomes 1, since it indexes SOUND_FOOT_POINTS and is added to the print
    // kind.
    foot = foot ? 1 : 0;
    const MapPoint point{m_pos.x, m_pos.y, m_plane, 0};
    uint32_t ground = 0;
    if ((m_stateFlags & AV_CHAR_FLAG_IN_WATER) &&
        MissionCliGetMissionId() != SOUND_MISSION_DRY_WATER)
        ground = (m_stateFlags & AV_CHAR_FLAG_DEEP_WATER) ? SOUND_DEEP_WATER : SOUND_WATER;
    else if (MapIsCreated())
        ground = MapGetSurface(point);
    const bool priority = (m_stateFlags & AV_CHAR_FLAG_PRIORITY) != 0;
    // The splash stands where the character will be 0.06 s on (the effect
    // models' module places it by the view's velocity).
    if (priority && (ground == 4 || ground == 44 || ground == 24 || ground == 48))
        AvCharPresent().effectModel(this, AV_FX_SPLASH, ground, 0x8);
    // Filled in after the splash test, so this fallback of 4 raises no splash.
    if (!ground)
        ground = m_plane ? 12 : 4;
    uint32_t profession = m_dataVisible.primaryProfession;
    if (!profession && (KindFlags() & SOUND_KIND_PROFESSION) && m_agentId)
        profession = CharCliAgentGetPrimaryProfession(m_agentId);
    s_stepProcs.footstep(this, foot, profession, ground, priority);
    s_stepProcs.armour(this, SlotMaterial(3), SlotMaterial(2));
    Coord3f at = m_pos;
    // The position is set again on failure, in case the call wrote to it.
    if (m_model)
        if (!AvGetActionPoint(m_model, SOUND_FOOT_POINTS[foot], &at))
            at = m_pos;
    // Kinds 0 and 1 for the alternative body, 2 and 3 otherwise; the odd ones are mirrored by
    // AvFootprintAdd. Foot 1 of a usual body gives 3.
    const uint32_t print = (m_stateFlags & AV_CHAR_FLAG_ALT_BODY) ? foot : 2 + foot;
    s_stepProcs.footprint(this, at, print);
}

}  // namespace IAgentView
