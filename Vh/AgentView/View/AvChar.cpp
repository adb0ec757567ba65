// The character view: character data, the view's life and its update, the
// module's start and shutdown. See Vh/AgentView/View/AvChar.h.
#include "Vh/AgentView/View/AvChar.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Agent/AgentTypes.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapAccess.h"
#include "Engine/Model/MdlInterface.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvGhost.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/PartyCli.h"
#include "Vh/Pref/Pref.h"

#include <cmath>
#include <new>

namespace IAgentView {

AvAssetTable AvAssets = {};

namespace {

constexpr uint8_t LEVEL_UNREPORTED = 255;
constexpr uint32_t POINTER_FVF = GR_FVF_POSITION | GR_FVF_TEXCOORDS(2);
constexpr uint32_t BAR_TEX_OP = 7;
constexpr uint32_t STATUS_EFFECT_3 = 0x4;
constexpr uint32_t STATUS_SPECIAL_IDLE = 0x1000;
constexpr uint32_t STATUS_ATTACHMENT = 0x200;
constexpr uint32_t ANIM_FLAG_EMOTE = 0x2;  // an emote's animation shows
constexpr uint32_t APPEARANCE_SEX = 6;     // the appearance word's sex field
constexpr uint32_t PREF_FLAG_FULL_COMPOSITES = 82;
constexpr uint32_t CHAR_LOOK_DEFAULT_MATERIAL = 43;  // a component file id below 0x10000
constexpr uint32_t CHAR_PREVIEW_SLOTS = 9;
constexpr uint32_t CHAR_MODEL_NO_SHADOW = 0x20;  // a model file flag
constexpr float CHAR_SHADOW_FAR = 1500;
constexpr float CHAR_SHADOW_FAR_BEST = 2500;            // at shadow quality 4
constexpr uint32_t CHAR_PREVIEW_SEQUENCE = 0x8985fc38;  // the unarmed stance
// The class summary's flags word and its kinds of allies.
constexpr uint32_t CLASS_FLAGS_WORD = 4;
constexpr uint32_t CLASS_KIND_HENCHMAN = 0x10;
constexpr uint32_t CLASS_KIND_HERO = 0x20;
// The mission flag of the maps where characters wear their team's colours.
constexpr uint32_t MISSION_FLAG_TEAM_COLORS = 0x40000;
constexpr uint32_t NAME_COLOR_DEAD = 0xffa0a0a0;
constexpr uint32_t NAME_COLOR_HOSTILE = 0xffff0000;
constexpr uint32_t NAME_COLOR_ALLEGIANCE_6 = 0xffa0ff00;
constexpr uint32_t NAME_COLOR_FRIEND = 0xff00ff00;
constexpr uint32_t NAME_COLOR_OWN_OUTPOST = 0xff40ff40;
constexpr uint32_t NAME_COLOR_PLAYER_OUTPOST = 0xff9bbeff;
constexpr uint32_t NAME_COLOR_OTHER_OUTPOST = 0xff6060ff;

TArray<CCharData*> s_registry;
CBlockAlloc s_dataPool;
HGrMaterial s_material = nullptr;
HGrModel s_modelPointer = nullptr;
CCharView* s_worldView = nullptr;
float s_pointerPhase = 0;

const CCharData INITIAL_DATA = {
    0, 0, 0, LEVEL_UNREPORTED, 0, 0, 0, {{0, 0, 1, 1, 0}, {0, 0, 1, 1, 0}}, 0};

void CharBroadcast(uint32_t msgId, std::initializer_list<uint32_t> words) {
    FrameBroadcastWords(msgId - FRAME_MSG_GAME, words);
}

// The art of an asset table entry: a file of the archive, or made in
// memory (white) while the entry is 0. Null, with one line, when the file
// does not load.
HGrTexture LoadArt(uint32_t fileId, const char* what) {
    if (!fileId) {
        LogMsg(LOG_DEBUG, "Character view: %s made in memory", what);
        return GrTextureCreateSolid(0xFFFFFFFF);
    }
    HGrTexture texture = nullptr;
    uint32_t error = 0;
    if (fileId < FILE_ID_MAX) {
        if (HFile file = FileOpenId(fileId, FILE_OPEN_READ_ONLY, &error)) {
            HandleClose(HandleFrom(file));
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(fileId, path);
            texture = GrTextureLoad(path, 0);
        }
    }
    if (!texture)
        LogMsg(LOG_ERROR, "Character view: %s (file %u) did not load; no bars or pointers drawn",
               what, fileId);
    return texture;
}

// Both faces are drawn: the bar's quads and the pointer's square wind in
// opposite directions under the same transform, so with culling one of
// them would never show.
HGrMaterial BarMaterial(HGrTexture texture) {
    const HGrTexture textures[2] = {texture, texture};
    const uint32_t ops[2] = {BAR_TEX_OP, BAR_TEX_OP};
    const uint32_t flags[2] = {394, 384};
    const int32_t arrays[2] = {0, 1};
    return GrMaterialCreate(2, textures, ops, flags, arrays, nullptr, GR_MATERIAL_DISABLE_CULLING,
                            0);
}

void CreateBarResources() {
    ASSERT_TEXT(!s_material, "!s_material");
    HGrTexture bar = LoadArt(AvAssets.barTexture, "bar texture");
    HGrTexture pointer = bar ? LoadArt(AvAssets.pointerTexture, "pointer texture") : nullptr;
    if (!bar || !pointer) {
        HandleCloseSafe(HandleFrom(bar));
        return;
    }
    s_material = BarMaterial(bar);
    HandleClose(HandleFrom(bar));

    // An 8 x 8 square in the plane x = 0: the first pair takes the texture's
    // right half, the second its left half.
    struct Vertex {
        float x, y, z, u0, v0, u1, v1;
    };
    const Vertex vertices[4] = {{0, -4, 4, 0.5f, 0, 0, 0},
                                {0, 4, 4, 1, 0, 0.5f, 0},
                                {0, -4, -4, 0.5f, 1, 0, 1},
                                {0, 4, -4, 1, 1, 0.5f, 1}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, POINTER_FVF, vertices, 6, indices, 0);
    HGrMaterial material = BarMaterial(pointer);
    HHandle geometry = HandleFrom(geoset);
    if (geoset && material)
        s_modelPointer = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleCloseSafe(HandleFrom(geoset));
    HandleCloseSafe(HandleFrom(material));
    HandleClose(HandleFrom(pointer));
    if (!s_material || !s_modelPointer) {
        HandleCloseSafe(HandleFrom(s_material));
        HandleCloseSafe(HandleFrom(s_modelPointer));
        s_material = nullptr;
        s_modelPointer = nullptr;
    }
}

// Whether the character client keeps a character object for the agent.
bool IsClientCharacter(uint32_t agentId) {
    uint32_t def = 0;
    void* user = nullptr;
    return AgentGetDef(agentId, &def, &user) && def == CHAR_CLI_AGENT_DEF && user;
}

void AdvanceStat(CharStat* stat, float seconds) {
    if (stat->fractionRate != 0)
        stat->fraction = AvCharClampAdd(stat->fraction, stat->fractionRate * seconds);
    if (stat->ceilingRate != 0)
        stat->ceiling = AvCharClampAdd(stat->ceiling, stat->ceilingRate * seconds);
}

}  // namespace

// --- Character data ----------------------------------------------------------

float AvCharClampAdd(float value, float delta, float* applied) {
    float out = value + delta;
    const float low = value > 0 ? 0 : value;
    if (out > 1)
        out = 1;
    if (out < low)
        out = low;
    if (applied)
        *applied = out - value;
    return out;
}

CCharData* AvCharDataGet(uint32_t agentId) {
    ASSERT_TEXT(agentId < AGENT_MAX_ID, "agentId < AGENT_MAX_ID");
    if (agentId >= s_registry.Count()) {
        const unsigned old = s_registry.Count();
        s_registry.SetCount(agentId + 1);
        for (unsigned i = old; i < s_registry.Count(); ++i)
            s_registry[i] = nullptr;
    }
    ASSERT_TEXT(agentId < s_registry.Count(), "index < m_count");
    CCharData*& slot = s_registry[agentId];
    if (!slot)
        slot = new (s_dataPool.Alloc(sizeof(CCharData), "IAgentView::CCharData"))
            CCharData(INITIAL_DATA);
    return slot;
}

const CCharData* AvCharDataFind(uint32_t agentId) {
    return agentId < s_registry.Count() ? s_registry[agentId] : nullptr;
}

void AvCharDataReset(uint32_t agentId) {
    CCharData* data = AvCharDataGet(agentId);
    const uint8_t spare = data->spare, idleVariant = data->idleVariant;
    *data = INITIAL_DATA;
    data->spare = spare;
    data->idleVariant = idleVariant;
}

void AvCharDataSetStatus(uint32_t agentId, uint32_t status) {
    CCharData* data = AvCharDataGet(agentId);
    const uint32_t changed = (data->status ^ status) & CHAR_STATUS_UI_MASK;
    data->status = status;
    if (changed)
        CharBroadcast(AV_EVENT_CHAR_STATUS, {agentId, status & CHAR_STATUS_UI_MASK, changed});
}

void AvCharRescaleStat(CharStat* stat, uint32_t maxPoints) {
    if (!maxPoints) {
        *stat = {0, 0, 1, 1, 0};
        return;
    }
    if (const uint32_t old = stat->maxPoints) {
        const float oldMax = float(old), newMax = float(maxPoints);
        const auto convert = [&](float* value, float* rate) {
            const float points = oldMax * *value;
            float gain = newMax - oldMax;
            if (gain > 0 && gain > newMax - points)
                gain = newMax - points;
            *value = (points + gain) / newMax;
            *rate = *rate * oldMax / newMax;
        };
        convert(&stat->fraction, &stat->fractionRate);
        convert(&stat->ceiling, &stat->ceilingRate);
    }
    stat->maxPoints = maxPoints;
}

namespace {

// The clamped add on the stat's shown fill, kept as its fraction.
void AddToFill(CharStat* stat, float amount) {
    const float shown = stat->ceiling < stat->fraction ? stat->ceiling : stat->fraction;
    stat->fraction = AvCharClampAdd(shown, amount);
}

}  // namespace

void AvCharRecordDamage(uint32_t agentId, float amount, uint32_t flags) {
    if (!(flags & 0x2))
        AddToFill(&AvCharDataGet(agentId)->stats[AV_CHAR_STAT_HEALTH], amount);
}

void AvCharRecordStatChange(uint32_t agentId, uint32_t stat, float amount) {
    AddToFill(&AvCharDataGet(agentId)->stats[stat], amount);
}

void AvCharRecordStatSet(uint32_t agentId, uint32_t stat, float ceiling, float ceilingRate) {
    CharStat& s = AvCharDataGet(agentId)->stats[stat];
    s.ceiling = ceiling;
    s.ceilingRate = ceilingRate;
}

void AvCharRecordStatMax(uint32_t agentId, uint32_t stat, uint32_t maxPoints) {
    CharStat& s = AvCharDataGet(agentId)->stats[stat];
    AvCharRescaleStat(&s, maxPoints);
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST)
        s.fraction = 1;
}

void AvCharRecordLevel(uint32_t agentId, uint32_t level) {
    AvCharDataGet(agentId)->level = uint8_t(level);
    CharBroadcast(AV_EVENT_CHAR_LEVEL, {agentId, level & 0xff});
}

void AvCharRecordProfessions(uint32_t agentId, uint32_t primary, uint32_t secondary) {
    CCharData* data = AvCharDataGet(agentId);
    data->primaryProfession = uint8_t(primary);
    data->secondaryProfession = uint8_t(secondary);
    CharBroadcast(AV_EVENT_CHAR_PROFESSIONS, {agentId, primary & 0xff, secondary & 0xff});
}

void AvCharRecordStatus(uint32_t agentId, uint32_t status, bool quiet, bool always) {
    CCharData* data = AvCharDataGet(agentId);
    const bool died = (status & CHAR_STATUS_DEAD) && !(quiet && (data->status & CHAR_STATUS_DEAD));
    if (died)
        for (CharStat& stat : data->stats) {
            stat.fraction = 0;
            stat.fractionRate = 0;
        }
    const uint32_t changed = (data->status ^ status) & CHAR_STATUS_UI_MASK;
    data->status = status;
    if (changed || always)
        CharBroadcast(AV_EVENT_CHAR_STATUS, {agentId, status & CHAR_STATUS_UI_MASK, changed});
}

uint32_t AvCharGetStat(uint32_t agentId, uint32_t stat, AvCharStat* out) {
    ASSERT_TEXT(out, "stat");
    ASSERT_TEXT(stat < 2, "stat < AV_CHAR_STATS");
    const CCharData* data = AvCharDataFind(agentId);
    if (!data) {
        *out = {1, 0, 0, 0, 0};
        return 0;
    }
    const CharStat& s = data->stats[stat];
    const float shown = s.ceiling < s.fraction ? s.ceiling : s.fraction;
    *out = {shown < 0   ? 0
            : shown > 1 ? 1
                        : shown,
            s.maxPoints, s.fractionRate, s.ceiling < 0 ? 0 : s.ceiling, data->status};
    if (data->status & CHAR_STATUS_DEAD) {
        out->fill = 0;
        out->rate = 0;
    }
    return data->status;
}

void AvCharUpdateAllData(float seconds) {
    for (unsigned i = 1; i < s_registry.Count(); ++i)
        if (CCharData* data = s_registry[i])
            for (CharStat& stat : data->stats)
                AdvanceStat(&stat, seconds);
}

// --- The view ------------------------------------------------------------------

// A player character gets a player composite from the appearance word its
// character record carries, any other character a monster composite of its
// class; the composite's model becomes the view's model with its animation
// data. A scale out of range (server data) is logged and taken as 1; an
// agent the character client keeps no record of gets no composite.
void CCharView::CreateComposite() {
    DetachAll(true, 11);
    if (m_animData)
        AvCharAnimRelease(m_animData);
    m_animData = nullptr;
    HandleCloseSafe(HandleFrom(m_composite));
    m_composite = nullptr;
    if (!IsClientCharacter(m_agentId)) {
        LogMsg(LOG_DEBUG, "Character view: agent %u has no character record; no model", m_agentId);
        return;
    }
    // Full textures for the own character, on game maps, or when the
    // player asks for them; reduced ones for the crowds elsewhere.
    if (m_compositeQuality == 2)
        m_compositeQuality = (m_stateFlags & AV_CHAR_FLAG_LOCAL) ||
                                     MissionCliGetMap() == MISSION_MAP_GAME ||
                                     (PrefIsInitialized() && PrefGetFlag(PREF_FLAG_FULL_COMPOSITES))
                                 ? 0
                                 : 1;
    HModel model = nullptr;
    float scale = 1;
    if (const uint32_t description = CharCliAgentGetComposite(m_agentId)) {
        // A look the server describes (a costume or a disguise): a player
        // figure of that look with its components.
        HCompositePlayer player =
            CompositeCreatePlayer((m_stateFlags & AV_CHAR_FLAG_LOCAL) ? 2 : 0, m_compositeQuality,
                                  description, m_pos, &model, &scale);
        m_composite = CompositeFromPlayer(player);
        if (player)
            SetLookComponents(player, model);
    } else if (m_playerId) {
        const uint32_t appearance = CharCliAgentGetLookWord(m_agentId);
        if (CharCliAppearanceUnpack(APPEARANCE_SEX, appearance) == 1)
            m_stateFlags |= AV_CHAR_FLAG_ALT_BODY;
        m_composite = CompositeFromPlayer(
            CompositeCreatePlayer((m_stateFlags & AV_CHAR_FLAG_LOCAL) ? 2 : 0, m_compositeQuality,
                                  appearance, m_pos, &model, &scale));
    } else if (!CharCliAgentGetModel(m_agentId)) {
        // A class the server has not described names no model file.
        LogMsg(LOG_ERROR, "Character view: agent %u of class 0x%x has no model file; no model",
               m_agentId, m_classId);
        return;
    } else {
        m_composite = CompositeCreateAgentMonster(m_agentId, m_classId, m_pos, &model, &scale);
    }
    scale = CheckScale(scale);
    SetModel(model);
    if (model) {
        m_animData = AvCharAnimGet(model, true);
        HandleClose(HandleFrom(model));
    }
    AttachTeam();
    SetScale(scale, true);
}

// The look components of a described composite. Component 2 is a model of
// its own: linked to the figure when its file has loaded, else set as a
// piece like the others. Files and colours come from the server; a piece
// the composite data does not know is logged by the composite.
void CCharView::SetLookComponents(HCompositePlayer player, HModel figure) {
    for (uint32_t component = 0; component < CHAR_LOOK_COMPONENTS; ++component) {
        const uint32_t fileId = CharCliAgentGetComponentFileId(m_agentId, component);
        if (!fileId)
            continue;
        if (component == 2 && figure) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(fileId, path);
            const Coord3f origin{0, 0, 0};
            if (HModel piece = ModelCreate(path, &origin, 0, nullptr)) {
                const bool loaded = ModelIsFileLoaded(piece);
                if (loaded)
                    ModelLink(figure, ModelGetAttachKey(piece), piece, 0);
                HandleClose(HandleFrom(piece));
                if (loaded)
                    continue;
            }
        }
        if (!(fileId & 0xffff))
            continue;
        CompositeSetComponentItem(player, fileId & 0xffff,
                                  CharCliAgentGetComponentColor(m_agentId, component),
                                  fileId >> 16 ? fileId >> 16 : CHAR_LOOK_DEFAULT_MATERIAL);
    }
}

void CCharView::CreatePreview(HModel* outModel, float* outScale, HComposite* outComposite) {
    *outModel = nullptr;
    *outScale = 0;
    if (outComposite)
        *outComposite = nullptr;
    if (!IsClientCharacter(m_agentId))
        return;
    const Coord3f origin{0, 0, 0};
    HModel model = nullptr;
    float scale = 1;
    HComposite preview = nullptr;
    if (m_playerId && !m_transformComposite) {
        preview = CompositeFromPlayer(CompositeCreatePlayer(
            0, 0, CharCliAgentGetLookWord(m_agentId), origin, &model, &scale));
        if (preview && m_composite)
            for (uint32_t slot = 0; slot < CHAR_PREVIEW_SLOTS; ++slot)
                if (const uint32_t item = CompositeGetSlotItemId(m_composite, slot))
                    CompositeSetItem(preview, slot, item, 0);
    } else {
        preview = CompositeCreateAgentMonster(
            m_agentId, m_transformComposite ? m_transformClass : m_classId, origin, &model, &scale);
    }
    if (model)
        ModelPlaySequence(model, CHAR_PREVIEW_SEQUENCE, 0);
    *outModel = model;
    *outScale = CheckScale(scale);
    if (outComposite)
        *outComposite = preview;
    else
        HandleCloseSafe(HandleFrom(preview));
}

// The scale derives from server appearance values and template files.
float CCharView::CheckScale(float scale) {
    if (scale > AV_CHAR_SCALE_MIN && scale < AV_CHAR_SCALE_MAX)
        return scale;
    const float clamped = scale >= AV_CHAR_SCALE_MAX ? AV_CHAR_SCALE_MAX : AV_CHAR_SCALE_MIN;
    if (!m_loggedScale)
        LogMsg(LOG_ERROR, "Character view: agent %u has composite scale %g; shown at %g", m_agentId,
               double(scale), double(clamped));
    m_loggedScale = true;
    return clamped;
}

CCharView::CCharView(uint32_t agentId, uint32_t classId, uint32_t allegiance, uint32_t playerId)
    : CAgentView(agentId, AV_TYPE_CHAR),
      m_classId(classId),
      m_allegiance(allegiance),
      m_playerId(playerId) {
    m_dataVisible = INITIAL_DATA;
    if (!agentId)
        return;
    if (playerId && playerId == MissionCliGetPlayerId())
        m_stateFlags |= AV_CHAR_FLAG_LOCAL;
    CreateComposite();
    m_data = AvCharDataGet(agentId);
    if (m_data->level == LEVEL_UNREPORTED && IsClientCharacter(agentId)) {
        const uint32_t level = CharCliAgentGetLevel(agentId);
        if (level && level < LEVEL_UNREPORTED)
            m_data->level = uint8_t(level);
    }
    m_dataVisible = *m_data;
    // The status reported before the view existed shows at once.
    ShowStatusLooks(m_dataVisible.status, STATUS_EFFECT_3);
    if (m_dataVisible.status & CHAR_STATUS_DEAD) {
        m_stateFlags |= AV_CHAR_FLAG_DEAD;
        SetGroundAlign(true);
    }
    UpdateCounted();
    // The first animation: the special idle pose, else the rest choice with
    // the empty hands' weapon set; the relax cycle starts.
    if (m_dataVisible.status & STATUS_SPECIAL_IDLE)
        StartSpecialIdle();
    else
        PlayAnimation(ChooseRest());
    ScheduleRelax();
    ShowStatusLooks(m_dataVisible.status, STATUS_ATTACHMENT);
}

CCharView::~CCharView() {
    // Nothing would show the items it still holds back once it is gone (a
    // dead dropper's corpse, or a living one leaving the view).
    ReleaseItemDrops();
    // The record of a character that does not count as an ally is reset.
    if (m_data && !(m_stateFlags & AV_CHAR_FLAG_COUNTED))
        AvCharDataReset(m_agentId);
    // A player character that leaves while dancing leaves the dance music.
    if (m_playerId && (m_animFlags & ANIM_FLAG_EMOTE))
        AvMusicDancerRemove(m_agentId);
    if (m_stateFlags & AV_CHAR_FLAG_COMBAT) {
        CancelTriggers(TRIGGER_TYPE_STANCE_END);
        m_stateFlags &= ~AV_CHAR_FLAG_COMBAT;
        if (m_stateFlags & AV_CHAR_FLAG_COUNTED)
            ManagerAlertRemove();
    }
    Detach();
}

void CCharView::Detach() {
    ReleaseSounds();
    ReleaseShadow();
    AvCharDropPendingGhosts(this);
    if (m_stateFlags & AV_CHAR_FLAG_DANCER)
        RemoveDancer(m_agentId);
    if (m_stateFlags & AV_CHAR_FLAG_IN_WATER)
        AvCharWaterLeft(m_agentId);
    DetachAll(true, CHAR_ANIM_NONE);
    while (EffectChar* effect = m_effectQueue.Head())
        EffectCharFree(effect);
    for (TList<ActionChar>* queue : {&m_actionQueue, &m_actionSidelineQueue})
        while (ActionChar* action = queue->Head())
            AvCharFreeAction(action);
    while (CTrigger* trigger = m_triggerList.Head())
        TriggerCancel(trigger);
    if (m_animData)
        AvCharAnimRelease(m_animData);
    if (m_animDataOverride)
        AvCharAnimRelease(m_animDataOverride);
    m_animData = nullptr;
    m_animDataOverride = nullptr;
    HandleCloseSafe(HandleFrom(m_composite));
    m_composite = nullptr;
    HandleCloseSafe(HandleFrom(m_transformComposite));
    m_transformComposite = nullptr;
    m_data = nullptr;
    HandleCloseSafe(HandleFrom(m_barModel));
    HandleCloseSafe(HandleFrom(m_pointerModel));
    HandleCloseSafe(HandleFrom(m_barVertices));
    m_barVertices = nullptr;
    m_barModel = nullptr;
    m_pointerModel = nullptr;
}

void CCharView::Update(float seconds) {
    if (m_agentId)
        CAgentView::Update(seconds);
    // The focus character carries the focus point.
    if (m_stateFlags & AV_CHAR_FLAG_PRIORITY)
        ManagerSetFocusPoint(m_pos);
    if (m_agentId)
        UpdateWater();
    RunEffects();
    PumpActions();
    UpdateSounds();
    if (m_agentId)
        UpdateMovement();
    UpdateLipSync();
    if (m_alpha != m_alphaTarget) {
        const float step = m_alphaRate * seconds;
        if (m_alpha < m_alphaTarget)
            m_alpha = m_alpha + step >= m_alphaTarget ? m_alphaTarget : m_alpha + step;
        else
            m_alpha = m_alpha - step <= m_alphaTarget ? m_alphaTarget : m_alpha - step;
        const float target = m_alpha * 255;
        const uint8_t opacity = target <= 0 ? 0 : target >= 255 ? 255 : uint8_t(target);
        SetOpacityTarget(opacity);
        SetKeepOpacity(opacity < 255);
    }
    // The emote that the costume or the dancer went with has ended.
    if ((m_stateFlags & (AV_CHAR_FLAG_COSTUME | AV_CHAR_FLAG_DANCER)) && m_animation != 12 &&
        m_animation != 13) {
        DetachType(5);
        Detach(1, 0);
        RemoveDancer(m_agentId);
        m_stateFlags &= ~(AV_CHAR_FLAG_COSTUME | AV_CHAR_FLAG_DANCER);
    }
    if (m_stateFlags & AV_CHAR_FLAG_DEAD)
        return;
    for (CharStat& stat : m_dataVisible.stats)
        AdvanceStat(&stat, seconds);
    if (!(m_flags & (AV_FLAG_MOUSE_OVER | AV_FLAG_TARGET | AV_FLAG_AUTO_TARGET))) {
        const CharStat& health = m_dataVisible.stats[AV_CHAR_STAT_HEALTH];
        if ((health.ceiling < health.fraction ? health.ceiling : health.fraction) >= 1)
            return;
    }
    const CharStat& health = m_dataVisible.stats[AV_CHAR_STAT_HEALTH];
    float fill = health.ceiling < health.fraction ? health.ceiling : health.fraction;
    fill = fill < 0 ? 0 : fill > 1 ? 1 : fill;
    const float diff = fill > m_barFill ? fill - m_barFill : m_barFill - fill;
    if (diff >= 0.005f || (fill == 0 && diff > 0)) {
        m_barFill = fill;
        m_barStale = true;
    }
}

// Heights grow downwards: the character is in the water below the map's
// water level, deep in it 24 below.
void CCharView::UpdateWater() {
    if (!MapIsCreated())
        return;
    const float level = MapGetWaterLevel();
    const bool in = m_pos.z > level;
    m_stateFlags = (m_pos.z > level + AV_CHAR_DEEP_WATER)
                       ? (m_stateFlags | AV_CHAR_FLAG_DEEP_WATER)
                       : (m_stateFlags & ~AV_CHAR_FLAG_DEEP_WATER);
    const bool was = (m_stateFlags & AV_CHAR_FLAG_IN_WATER) != 0;
    if (in)
        m_stateFlags |= AV_CHAR_FLAG_IN_WATER;
    else
        m_stateFlags &= ~AV_CHAR_FLAG_IN_WATER;
    if (in && !was)
        AvCharWaterEntered(this);
    else if (was && !in)
        AvCharWaterLeft(m_agentId);
}

void CCharView::UpdateCounted() {
    const bool was = (m_stateFlags & AV_CHAR_FLAG_COUNTED) != 0;
    const uint32_t* summary =
        IsClientCharacter(m_agentId) ? CharCliAgentGetClassData(m_agentId) : nullptr;
    const uint32_t kind = summary ? summary[CLASS_FLAGS_WORD] : 0;
    bool counted = was;
    if (MissionCliGetMap() == MISSION_MAP_GAME) {
        if (m_playerId)
            counted = PartyCliFindMemberPlayer(m_playerId);
        else
            counted = (kind & (CLASS_KIND_HENCHMAN | CLASS_KIND_HERO)) &&
                      PartyCliFindMemberAgent(m_agentId);
    } else if (m_playerId || (kind & CLASS_KIND_HENCHMAN)) {
        counted = true;
    }
    if (counted == was)
        return;
    m_stateFlags ^= AV_CHAR_FLAG_COUNTED;
    if (m_stateFlags & AV_CHAR_FLAG_COMBAT) {
        if (counted)
            ManagerAlertAdd();
        else
            ManagerAlertRemove();
    }
}

void CCharView::SetLevelNow(uint32_t level) {
    m_data->level = uint8_t(level);
    m_dataVisible.level = uint8_t(level);
}

void CCharView::SetTeamColor(uint32_t color) {
    if (m_data->teamColor == uint8_t(color))
        return;
    m_data->teamColor = uint8_t(color);
    RefreshEmblem();
}

void CCharView::SetProfessions(uint32_t primary, uint32_t secondary) {
    m_data->primaryProfession = m_dataVisible.primaryProfession = uint8_t(primary);
    m_data->secondaryProfession = m_dataVisible.secondaryProfession = uint8_t(secondary);
    CharBroadcast(AV_EVENT_CHAR_PROFESSIONS, {m_agentId, primary & 0xff, secondary & 0xff});
}

void CCharView::SetGuild(uint32_t guildId) {
    if (m_data->guildId == uint16_t(guildId))
        return;
    m_data->guildId = uint16_t(guildId);
    RefreshEmblem();
}

void CCharView::SetGuildWord(uint32_t guildId) {
    m_data->guildId = uint16_t(guildId);
    RefreshEmblem();
}

void CCharView::FadeTo(float alpha, uint32_t milliseconds) {
    m_alphaTarget = alpha;
    if (milliseconds) {
        m_alphaRate = (alpha - m_alpha) / (float(milliseconds) / 1000);
        // Update moves the opacity by the rate's size towards the target.
        if (m_alphaRate < 0)
            m_alphaRate = -m_alphaRate;
    } else {
        m_alpha = alpha;
        m_alphaRate = 0;
    }
    const float target = m_alpha * 255;
    const uint8_t opacity = target <= 0 ? 0 : target >= 255 ? 255 : uint8_t(target);
    SetOpacityTarget(opacity);
    SetKeepOpacity(opacity < 255);
}

void CCharView::SetIdleVariant(uint32_t variant) {
    m_data->idleVariant = uint8_t(variant);
    m_dataVisible.idleVariant = uint8_t(variant);
}

void CCharView::SetStatFraction(uint32_t stat, float value) {
    m_data->stats[stat].fraction = value;
    m_dataVisible.stats[stat].fraction = value;
}

void CCharView::SetStatRate(uint32_t stat, float rate) {
    m_data->stats[stat].fractionRate = rate;
    m_dataVisible.stats[stat].fractionRate = rate;
}

uint32_t CCharView::GetNameColor(bool light) const {
    const bool dead = (m_stateFlags & AV_CHAR_FLAG_DEAD) != 0;
    const uint32_t map = MissionCliGetMap();
    // Players in an outpost: the own character, those whose entry's second
    // word is below 2, the others.
    if (m_playerId && map == MISSION_MAP_OUTPOST) {
        if (m_stateFlags & AV_CHAR_FLAG_LOCAL)
            return NAME_COLOR_OWN_OUTPOST;
        const uint32_t* entry = CharCliPlayerGetCharData(m_playerId);
        return entry && entry[0] < 2 ? NAME_COLOR_PLAYER_OUTPOST : NAME_COLOR_OTHER_OUTPOST;
    }
    if (map == MISSION_MAP_GAME) {
        if (AvCharTeamColorsShown()) {
            if (const uint8_t team = m_data ? m_data->teamColor : 0) {
                uint32_t color =
                    light ? ConstColorGetTeamColorLight(team) : ConstColorGetTeamColor(team);
                if (dead) {
                    uint32_t darker = color & 0xff000000;
                    for (unsigned shift = 0; shift < 24; shift += 8)
                        darker |= (((color >> shift) & 0xff) * 3 / 4) << shift;
                    color = darker;
                }
                return color;
            }
            if (m_allegiance == 3 && MissionCliGetTeamCount() >= 2)
                return NAME_COLOR_DEAD;
        }
    }
    if (dead)
        return NAME_COLOR_DEAD;
    if (m_allegiance == 3)
        return NAME_COLOR_HOSTILE;
    if (m_allegiance == 6)
        return NAME_COLOR_ALLEGIANCE_6;
    return NAME_COLOR_FRIEND;
}

// The step comes from server durations (the animation scale) and the frame
// clock: one outside 0..10000 s (a long stall) is logged once per view and
// the model animates by 0 that frame.
void CCharView::ReleaseShadow() {
    HandleCloseSafe(HandleFrom(m_shadow));
    m_shadow = nullptr;
}

// The ground shadow of a drawn character near the camera: none for models
// that cast none, beyond the shadow distance (the limit itself included)
// or in the special idle pose. True when the shadow's render animated the
// model this frame.
bool CCharView::UpdateShadow(float distance, float seconds, float timeFactor) {
    const float limit = AvShadowGetQuality() == 4 ? CHAR_SHADOW_FAR_BEST : CHAR_SHADOW_FAR;
    if ((ModelGetFileFlags(m_model) & CHAR_MODEL_NO_SHADOW) || !(distance < limit) ||
        (m_dataVisible.status & STATUS_SPECIAL_IDLE)) {
        ReleaseShadow();
        return false;
    }
    if (!m_shadow)
        m_shadow = AvShadowCreate(m_model, m_pos, m_agentId == ManagerGetFocusAgent());
    bool drawn = false;
    if (m_shadow)
        AvShadowUpdate(m_shadow, m_model, m_pos, m_plane, seconds, timeFactor, distance, &drawn);
    return drawn;
}

bool CCharView::CollectModels(bool culled, float seconds, TArray<HGrModel>* drawArray) {
    if (!m_model)
        return false;
    UpdateOpacity();
    const float scale = m_animScale != 0 ? m_animScale : 1;
    float step = scale * seconds;
    if (!(step >= 0 && step < 10000)) {
        if (!m_loggedStep)
            AvLog(LOG_ERROR, "Character view: agent %u, scale=%g elapsed=%g; not animated",
                  m_agentId, double(scale), double(seconds));
        m_loggedStep = true;
        step = 0;
    }
    StartSequence();
    if (culled) {
        ReleaseShadow();
        ModelAnimate(m_model, step, nullptr, 0);
        return false;
    }
    const float distance = AvDistanceToCamera(m_pos);
    if (UpdateShadow(distance, seconds, scale))
        step = 0;  // the shadow's render animated the model
    // The manager owns what a view appends: references of its own.
    const unsigned first = drawArray->Count();
    ModelAnimate(m_model, step, drawArray, 0);
    for (unsigned i = first; i < drawArray->Count(); ++i)
        (*drawArray)[i] = HandleAs<HGrModel>(HandleDuplicate(HandleFrom((*drawArray)[i])));
    if (BarShown(distance))
        DrawBar({m_pos.x, m_pos.y, m_pos.z - CollisionHeight()},
                m_flags & (AV_FLAG_MOUSE_OVER | AV_FLAG_TARGET | AV_FLAG_AUTO_TARGET), drawArray);
    // The emblem and tints wait for the first draw.
    if (!(m_flags & AV_FLAG_MODEL_DRAWN)) {
        m_flags |= AV_FLAG_MODEL_DRAWN;
        RefreshEmblem();
    }
    return true;
}

// --- The module ------------------------------------------------------------------

bool AvCharTeamColorsShown() {
    if (MissionCliGetMap() != MISSION_MAP_GAME)
        return false;
    const uint32_t mission = MissionCliGetMissionId();
    const ConstMission* row = mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
    return row && (row->flags & MISSION_FLAG_TEAM_COLORS);
}

bool AvCharTeamAttachmentShown() {
    const uint32_t mission = MissionCliGetMissionId();
    const ConstMission* row = mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
    return row && (row->kind[1] == 3 || row->kind[1] == 19);
}

CCharView* AvCharWorldView() {
    return s_worldView;
}

HGrMaterial AvCharBarMaterial() {
    return s_material;
}

HGrModel AvCharPointerModel() {
    return s_modelPointer;
}

float AvCharPointerPhase() {
    return s_pointerPhase;
}

void AvCharAdvanceAnimClock(float seconds) {
    if (!(seconds > 0) || !(seconds < 1e6f))
        return;
    s_pointerPhase = std::fmod(s_pointerPhase + 8 * seconds, AGENT_TWO_PI);
}

bool AvCharHasBarResources() {
    return s_material && s_modelPointer;
}

void AvCharInitialize() {
    CreateBarResources();
    ASSERT_TEXT(!s_worldView, "!s_worldView");
    s_worldView = new CCharView(0, 0, 1, 0);
    s_pointerPhase = 0;
}

void AvCharShutdown() {
    // The views left (the manager destroys them afterwards) let go of their
    // records first.
    // Every one, dead or not: the enumeration by filter leaves out dead
    // characters that targeting skips.
    for (unsigned id = 1; id < ManagerCount(); ++id)
        if (CCharView* view = AsChar(ManagerFindAgent(id)))
            view->Detach();
    HandleCloseSafe(HandleFrom(s_material));
    HandleCloseSafe(HandleFrom(s_modelPointer));
    s_material = nullptr;
    s_modelPointer = nullptr;
    delete s_worldView;
    s_worldView = nullptr;
    AvCharActionShutdown();
    AvCharModelShutdown();
    AvCharAnimPlayShutdown();
    AvCharSoundShutdown();
    AvCharGhostShutdown();
    for (CCharData*& data : s_registry)
        if (data) {
            s_dataPool.Free(data);
            data = nullptr;
        }
    s_registry.SetAlloc(0, 0);
    s_dataPool.FreeAll();
}

void AvCharFlushWorld() {
    if (s_worldView)
        s_worldView->FlushPending();
}

}  // namespace IAgentView
