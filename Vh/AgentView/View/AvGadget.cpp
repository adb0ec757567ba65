// The gadget view. See Vh/AgentView/View/AvChar.h.
//
// Owns the gadget item-drop array: {item agent, gadget agent} pairs of items
// that wait inside a gadget until its open sequence reaches its open moment.
//
// Invariants:
// - A kind the gadget client does not know gives no model (logged); the
//   view lives on without one.
// - An item waits in at most one gadget; its entry goes when the gadget
//   opens (the item view, when there is one, is shown).
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvGhost.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Const/ConstEffect.h"
#include "Vh/Gadget/Cli/GadgetCli.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/MissionCli.h"

#include <bit>
#include <cmath>
#include <limits>

namespace IAgentView {

namespace {

constexpr uint32_t GADGET_SEQ_STATE = 0x36f05e31;
constexpr uint32_t GADGET_SEQ_OPEN = 0x35e6ae29;
constexpr uint32_t GADGET_SEQ_DEFAULT = 0;
// These are the bits SequenceFlags gives for mode 0, 4 | 3 = 7, so the constructor starts the
// state sequence as a plain SetState would.
constexpr uint32_t GADGET_STATE_FLAGS = 7;
constexpr uint32_t GADGET_CREATE_FLAGS = 2;
constexpr uint32_t GADGET_SORT_GROUP = 3;
// Either bit is enough: Matches tests for a non-zero overlap, so gadget flags of 0x4 alone pass.
constexpr uint32_t GADGET_TARGETABLE = 0x2 | 0x4;
constexpr uint32_t GADGET_OPEN_EVENT = 1;
// Trigger types, matched in OnTrigger. This one carries a sequence key as value 1 to tell which
// sequence reached its event.
constexpr uint32_t GADGET_TRIGGER_SEQUENCE_EVENT = 0;
constexpr uint32_t GADGET_LABEL_COLOR = 0xffffff00;
constexpr uint32_t GADGET_SEQ_LAUNCH = 0x6ebf21c4;
constexpr uint32_t GADGET_LAUNCH_FLAGS = 4;
constexpr uint32_t GADGET_LAUNCH_POINT = 0x884e;
constexpr uint32_t GADGET_TRIGGER_CALLBACK = 14;
constexpr uint32_t GADGET_TRIGGER_LAUNCH = 15;
// SetTeam tries this texture slot first and falls back to the next constant. SetTeamTexture tints
// this slot only, and hands over to SetTeam when the model lacks it.
constexpr uint32_t GADGET_TEAM_BLIT = 2;
constexpr uint32_t GADGET_TEAM_BLIT_FALLBACK = 1;

struct ItemDrop {
    uint32_t item;
    uint32_t gadget;
};
TArray<ItemDrop> s_gadgetItemDrops;

// The first sequence of a key; -1 for none.
int32_t FindSequence(HModel model, uint32_t key) {
    // A view without a model gets the same -1 as a missing sequence, so callers need a single test
    // for both.
    return model ? AvSeqPickVariant(model, key, 1) : -1;
}

// Play and SetState: mode bit 0x1 clear loops (4); the given bit set keeps
// the sequence from blending in (0, else 3).
uint32_t SequenceFlags(uint32_t mode, uint32_t noBlendBit) {
    // The 4 is taken from mode bit 0x8, inverted and shifted down by one. Mode 0 gives 4 | 3 = 7,
    // mode 0x8 gives 3, and mode 0xA with noBlendBit 0x2, as Play passes it, gives 0.
    return ((~mode >> 1) & 4) | ((mode & noBlendBit) ? 0 : 3);
}

}  // namespace

CGadgetView::CGadgetView(uint32_t agentId, uint32_t kind)
    : CAgentView(agentId, AV_TYPE_GADGET), m_kind(kind) {
    m_flags &= ~(FLAG_OPEN | 0x10000u);  // the derived views' bits start clear
    // The range check comes before the lookup, so an id past the table is never passed to
    // GadgetCliGetKind.
    const GadgetKind* data = kind < GadgetCliGetKindCount() ? GadgetCliGetKind(kind) : nullptr;
    if (!data) {
        AvLog(LOG_ERROR, "Gadget view: agent %u has unknown kind %u, no model", agentId, kind);
        return;
    }
    m_gadgetFlags = data->flags;
    // valueA is the model's file id. Zero or an id past the limit leaves the view without a model
    // and, unlike an unknown kind, logs nothing.
    if (!data->valueA || data->valueA >= FILE_ID_MAX)
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(data->valueA, path);
    HModel model = ModelCreate(path, m_pos, GADGET_CREATE_FLAGS, nullptr);
    if (!model)
        return;
    SetModel(model);
    // The constructor gives up its own reference once SetModel has run; from here on the model is
    // reached through m_model.
    HandleClose(HandleFrom(model));
    ModelSetSortGroup(m_model, GADGET_SORT_GROUP);
    // valueC is a scale in percent: 150 becomes 1.5. A value of 100 needs no call.
    if (data->valueC != 100)
        SetScale(float(data->valueC) * 0.01f, true);
    ModelPlaySequence(m_model, GADGET_SEQ_STATE, GADGET_STATE_FLAGS);
}

// The two colours differ in the top byte only: ff when marked, 60 when not.
uint32_t CGadgetView::GetRingStyle(uint32_t markKind, AvRingStyle* style) {
    *style = {markKind ? 0xff00ff00u : 0x6000ff00u, 1};
    return 1;
}

void CGadgetView::GetLabelInfo(AvLabelInfo* label, AvLabelDetail* detail) {
    // Label and detail are separate outputs and either may be null. The name is null while the
    // client has no kinds. The second colour keeps the low 24 bits and swaps the top byte for c0:
    // 0xffffff00 gives 0xc0ffff00.
    if (label)
        *label = {GadgetCliGetKindCount() ? GadgetCliGetName(m_agentId) : nullptr, 0,
                  GADGET_LABEL_COLOR, (GADGET_LABEL_COLOR & 0x00ffffff) | 0xc0000000, 0};
    if (detail)
        *detail = {};
}

// Starts the opening. The items are released later, when the trigger made here reaches OnTrigger,
// but FLAG_OPEN is set at once, so the flag can be on while items still wait. Without a model or
// an open sequence the items go immediately.
void CGadgetView::Play(uint32_t mode) {
    const int32_t sequence = FindSequence(m_model, GADGET_SEQ_OPEN);
    if (sequence != -1) {
        ModelPlaySequenceAt(m_model, uint32_t(sequence), SequenceFlags(mode, 0x2));
        float moment = AvSeqGetEventTime(m_model, sequence, GADGET_OPEN_EVENT);
        // A time that is not finite would never come due and the items would stay hidden, so it
        // becomes 0.
        if (!std::isfinite(moment))
            moment = 0;
        // The trigger is made directly, not through AddTrigger, so this call does not put it in
        // m_triggerList. Value 1 holds the sequence key that OnTrigger compares.
        TriggerCreate(GADGET_TRIGGER_SEQUENCE_EVENT, moment, GADGET_SEQ_OPEN, 0, m_agentId);
    } else {
        ReleaseItems();  // no open sequence: it opens now
    }
    SetFlags(FLAG_OPEN, true);
}

void CGadgetView::SetState(uint32_t mode) {
    // Falls back to the default key when the kind has no state sequence. With neither, the model
    // is left as it is and only the open flag is cleared.
    int32_t sequence = FindSequence(m_model, GADGET_SEQ_STATE);
    if (sequence == -1)
        sequence = FindSequence(m_model, GADGET_SEQ_DEFAULT);
    if (sequence != -1)
        ModelPlaySequenceAt(m_model, uint32_t(sequence), SequenceFlags(mode, 0x4));
    SetFlags(FLAG_OPEN, false);
}

void CGadgetView::SetInert(bool inert) {
    SetFlags(FLAG_INERT, inert);
    // Marks already showing are removed because Matches refuses inert gadgets from now on.
    // Clearing inert later does not bring them back.
    if (inert) {
        SetMouseOverMark(false);
        SetTargetMark(false);
        SetAutoTargetMark(false);
    }
}

CGadgetView::~CGadgetView() {
    FlushPending();
    // Drops are keyed by agent id in a file-wide array, so entries left here would outlive the
    // view.
    ReleaseItems();  // nothing keeps them hidden any more
}

void CGadgetView::SetTeam(uint32_t team) {
    // Stored before the model check, so the team is remembered even when there is nothing to tint.
    m_value = team;
    if (!m_model)
        return;
    uint32_t blit = GADGET_TEAM_BLIT;
    HGrTexture texture = ModelGetTexture(m_model, blit);
    if (!texture)
        texture = ModelGetTexture(m_model, blit = GADGET_TEAM_BLIT_FALLBACK);
    if (!texture)
        return;
    // The first fetch only finds which slot exists. The texture is restored before it is tinted,
    // so that a second team change does not add its colours to the first, and it is fetched again
    // to work on the restored one.
    HandleClose(HandleFrom(texture));
    ModelRestoreTexture(m_model, blit);
    texture = ModelGetTexture(m_model, blit);
    if (!texture)
        return;
    // Team 0 stops after the restore, which leaves the texture in its own colours.
    if (team) {
        const ConstColorTransform* t = ConstColorGetTeamTransform(team);
        GrTextureAdjustColor(texture, t->t[0], t->t[1], t->t[2], t->t[3], t->t[4]);
    }
    HandleClose(HandleFrom(texture));
}

void CGadgetView::SetTeamTexture(uint32_t teamToken) {
    m_team = teamToken;
    // The token is validated before its party is looked up. An invalid token and a token without a
    // party both end as 0 and take the logged return below.
    const uint32_t party =
        MissionCliValidateTeam(teamToken) ? MissionCliGetTeamPartyId(teamToken, 0) : 0;
    if (!party) {
        AvLog(LOG_ERROR, "Gadget view: agent %u, team token %#x has no party; texture unchanged",
              m_agentId, teamToken);
        return;
    }
    if (!m_model)
        return;
    HGrTexture texture = ModelGetTexture(m_model, GADGET_TEAM_BLIT);
    if (!texture) {
        // Without the first slot the party's colour goes through SetTeam, which can still find the
        // fallback slot. This also overwrites m_value.
        SetTeam(MissionCliGetPartyColor(party));
        return;
    }
    HandleClose(HandleFrom(texture));
    ModelRestoreTexture(m_model, GADGET_TEAM_BLIT);
    if ((texture = ModelGetTexture(m_model, GADGET_TEAM_BLIT))) {
        GadgetCliTeamColor(texture, teamToken, true);
        HandleClose(HandleFrom(texture));
    }
}

CTrigger* CGadgetView::AddTrigger(uint32_t type, float delay, uintptr_t value1) {
    CTrigger* trigger = TriggerCreate(type, delay, value1, 0, m_agentId);
    // The link is what lets FindOrAddTrigger reuse the trigger and FlushPending fire or cancel it.
    m_triggerList.LinkTail(trigger);
    return trigger;
}

// Lets several actions share one pending trigger and thus its moment. When there is none, a new
// trigger with delay 0 is made, so Launch has to come before QueueProjectile for a projectile to
// wait for the launch event.
CTrigger* CGadgetView::FindOrAddTrigger(uint32_t type) {
    for (CTrigger* trigger : m_triggerList)
        if (trigger->m_type == type)
            return trigger;
    return AddTrigger(type, 0, 0);
}

ActionChar* CGadgetView::QueueAction(CTrigger* trigger, uint32_t code) {
    ActionChar* action = ActionCharAlloc();
    action->m_code = code;
    action->m_agentId = m_agentId;
    // The action sits in two lists at once: the view's queue, which FlushPending drains, and the
    // trigger's, which OnTrigger drains. FreeAction must therefore take it out of both.
    m_actionQueue.LinkTail(action);
    trigger->m_actions.LinkTail(action);
    return action;
}

void CGadgetView::FreeAction(ActionChar* action) {
    // All links go before the record is freed; a list still holding it would point at freed
    // memory.
    action->m_link.Unlink();
    action->m_triggerLink.Unlink();
    action->m_sequenceLink.Unlink();
    ActionCharFree(action);
}

void CGadgetView::Launch() {
    int32_t sequence = FindSequence(m_model, GADGET_SEQ_LAUNCH);
    if (sequence == -1) {
        AvLog(LOG_ERROR, "Gadget lacks launch animation");
        // Plays the model's sequence at index 0 instead, so the launch still goes ahead.
        sequence = 0;
    }
    // Infinity stands for "no event". Without a model it is left in place, so the check below logs
    // and launches with no delay.
    float moment = std::numeric_limits<float>::infinity();
    if (m_model) {
        ModelPlaySequenceAt(m_model, uint32_t(sequence), GADGET_LAUNCH_FLAGS);
        moment = AvSeqGetEventTime(m_model, sequence, GADGET_OPEN_EVENT);
    }
    if (!std::isfinite(moment)) {
        AvLog(LOG_ERROR, "Gadget launch animation lacks execute trigger");
        moment = 0;
    }
    AddTrigger(GADGET_TRIGGER_LAUNCH, moment, 0);
}

void CGadgetView::QueueProjectile(const AvPoint& point, float seconds, uint32_t effectId,
                                  uint32_t arg) {
    ActionChar* action = QueueAction(FindOrAddTrigger(GADGET_TRIGGER_LAUNCH), ACTION_PROJECTILE);
    // Launched reads these slots back by index, so both sides must change together. Floats travel
    // as their bit patterns: 1.5 is stored as 0x3fc00000, not rounded to an integer.
    action->m_param[0] = arg;
    action->m_param[1] = std::bit_cast<uint32_t>(seconds);
    action->m_param[2] = effectId;
    action->m_param[3] = std::bit_cast<uint32_t>(point.x);
    action->m_param[4] = std::bit_cast<uint32_t>(point.y);
    action->m_param[5] = point.plane;
}

void CGadgetView::QueueCallback(AvIdleProc callback, void* value) {
    ActionChar* action = QueueAction(FindOrAddTrigger(GADGET_TRIGGER_CALLBACK), ACTION_CALLBACK);
    action->m_param[0] = reinterpret_cast<uintptr_t>(callback);
    action->m_param[1] = reinterpret_cast<uintptr_t>(value);
    // Each registration made here is paired with one AvCharReleaseWorldCallback, made by OnTrigger
    // when the trigger fires or by FlushPending when it never will.
    AvCharQueueWorldCallback(callback, value);
}

void CGadgetView::FlushPending() {
    // The triggers there at the start: those that fire on a flush fire
    // (releasing what waits on them), the others go.
    unsigned count = 0;
    for (CTrigger* trigger : m_triggerList)
        count += trigger != nullptr;
    // The count taken beforehand bounds the loop, because firing can append triggers: a launch
    // adds a landing trigger through Launched. The head is read anew each round, which relies on
    // firing and cancelling to take the trigger out of the list.
    for (; count; --count) {
        CTrigger* trigger = m_triggerList.Head();
        if (!trigger)
            break;
        if (AvCharTriggerFiresOnFlush(trigger->m_type))
            TriggerFire(trigger);
        else
            TriggerCancel(trigger);
    }
    while (ActionChar* action = m_actionQueue.Head()) {
        // A callback nobody will release any more is released now.
        if (action->m_code == ACTION_CALLBACK)
            AvCharReleaseWorldCallback(reinterpret_cast<AvIdleProc>(action->m_param[0]));
        FreeAction(action);
    }
    // Catches the triggers added while the loop above was firing. Their actions have been freed by
    // now.
    while (CTrigger* trigger = m_triggerList.Head())
        TriggerCancel(trigger);
}

void CGadgetView::OnTrigger(CTrigger* trigger) {
    switch (trigger->m_type) {
        case GADGET_TRIGGER_SEQUENCE_EVENT:
            if (trigger->m_value1 == GADGET_SEQ_OPEN)
                ReleaseItems();  // the open moment
            break;
        case GADGET_TRIGGER_CALLBACK:
            while (ActionChar* action = trigger->m_actions.Head()) {
                AvCharReleaseWorldCallback(reinterpret_cast<AvIdleProc>(action->m_param[0]));
                FreeAction(action);
            }
            break;
        case GADGET_TRIGGER_LAUNCH:
            while (ActionChar* action = trigger->m_actions.Head()) {
                // Launched reads the action's parameters, so the action is freed only afterwards.
                Launched(action);
                FreeAction(action);
            }
            break;
        default:
            break;
    }
}

void CGadgetView::Launched(const ActionChar* action) {
    const auto effect = uint32_t(action->m_param[2]);
    const ConstEffect* row = ConstEffectGetData(effect);  // unknown: logged, no file
    const float seconds = std::bit_cast<float>(uint32_t(action->m_param[1]));
    // An effect without a usable model file shows no projectile, but the trigger below is still
    // added, so callbacks do not depend on it.
    if (row->modelFileId && row->modelFileId < FILE_ID_MAX) {
        Coord3f start{};
        GetAttachPoint(GADGET_LAUNCH_POINT, &start);
        Coord3f end{};
        AvMapGroundPoint(&end, MapPoint{std::bit_cast<float>(uint32_t(action->m_param[3])),
                                        std::bit_cast<float>(uint32_t(action->m_param[4])),
                                        uint32_t(action->m_param[5]), 0});
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(row->modelFileId, path);
        AvProjCreate(path, start, end, seconds, 0);
    }
    // The callbacks queued after the launch wait for the landing.
    AddTrigger(GADGET_TRIGGER_CALLBACK, seconds >= 0 && seconds < 3600 ? seconds : 0, 0);
}

void CGadgetView::ReleaseItems() {
    // Removes by moving the last entry into the hole, so the index stays put to test the moved
    // entry. With gadgets 7, 9, 7 and agent 7, slot 0 first takes the last 7, then the 9, and one
    // entry remains.
    for (unsigned i = 0; i < s_gadgetItemDrops.Count();) {
        if (s_gadgetItemDrops[i].gadget != m_agentId) {
            ++i;
            continue;
        }
        // Copied out before the slot is overwritten. The entry is gone before the item is told.
        const uint32_t item = s_gadgetItemDrops[i].item;
        s_gadgetItemDrops[i] = s_gadgetItemDrops[s_gadgetItemDrops.Count() - 1];
        s_gadgetItemDrops.Trim(s_gadgetItemDrops.Count() - 1);
        AvItemReleaseDrop(item, false);
    }
}

bool CGadgetView::CollectModels(bool culled, float seconds, TArray<HGrModel>* drawArray) {
    if (culled || !m_model)
        return false;
    UpdateOpacity();
    if (!m_opacity)
        return false;
    // ModelAnimate appends to the array, so only entries from here on belong to this model. Each
    // gets a duplicated handle, giving the draw list a reference of its own; earlier entries are
    // left alone.
    const unsigned first = drawArray->Count();
    ModelAnimate(m_model, seconds, drawArray, 0);
    for (unsigned i = first; i < drawArray->Count(); ++i)
        (*drawArray)[i] = HandleAs<HGrModel>(HandleDuplicate(HandleFrom((*drawArray)[i])));
    // GhostFollow takes action points only from views with this flag; others are followed by their
    // plain position.
    m_flags |= AV_FLAG_MODEL_DRAWN;
    return true;
}

uint32_t CGadgetView::Matches(uint32_t filterMask, float* bias) {
    *bias = 0;
    return (filterMask & m_type) && (m_gadgetFlags & GADGET_TARGETABLE) && !(m_flags & FLAG_INERT)
               ? 1
               : 0;
}

void AvGadgetAddItemDrop(uint32_t itemAgentId, uint32_t gadgetAgentId) {
    // Appended without a search. The entry stays until ReleaseItems runs for that gadget id or the
    // list is shut down.
    s_gadgetItemDrops.Add({itemAgentId, gadgetAgentId});
}

void AvGadgetListShutdown() {
    // Drops the entries without releasing the items they name.
    s_gadgetItemDrops.SetAlloc(0, 0);
}

}  // namespace IAgentView
