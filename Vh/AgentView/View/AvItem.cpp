// The item view: an item lying in the world. See Vh/AgentView/View/AvChar.h.
//
// Owns the items about to be dropped (s_pendingDrops: their views start
// hidden until the dropper's animation lets them go) and the pick-ups under
// way (s_pickups: {item, picker}).
//
// Invariants:
// - A shown item has landed or is dropping; a hidden one waits for Drop.
// - A taken item stays until its picker's animation hands it over
//   (AvItemPickUpDone); Remove leaves it alone meanwhile.
// - The view owns its glow and drop models; the drop model carries the item
//   model at attach key 0x8ebf while its sequence plays.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/MdlInterface.h"
#include "Engine/Model/ModelServices.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Item/ItemCli.h"

namespace IAgentView {

namespace {

// The glow model is created when the item lands and stays with the view; the drop model exists
// only between an animated Drop and its trigger. Both come from CreateFileModel and stand at the
// item's position.
constexpr uint32_t ITEM_GLOW_FILE = 23098;
constexpr uint32_t ITEM_DROP_FILE = 84584;
constexpr uint32_t ITEM_DROP_ATTACH = 0x8ebf;
constexpr uint32_t ITEM_SEQUENCE = 0x303e5306;
constexpr uint32_t ITEM_SEQUENCE_FLAGS = 3;
constexpr uint32_t ITEM_CREATE_FLAGS = 2;
constexpr uint32_t ITEM_TRIGGER_DROP = 20;
constexpr uint32_t ITEM_FLAG_COMPOSITE = 0x4;
constexpr uint32_t ITEM_FLAG_NO_LABEL = 0x8;
constexpr uint32_t ITEM_FLAG_NO_GLOW = 0x2000;
constexpr uint32_t ITEM_DYE_BLIT = 1;
// A bit beside the type bits of a filter mask: it narrows Matches to items that ForFocus accepts.
constexpr uint32_t ITEM_FILTER_CANDIDATES = 0x1000000;
constexpr uint32_t ITEM_TEXT_OWNER = 2502;
constexpr uint32_t ITEM_NAME_FOCUS = 255;
constexpr uint32_t ITEM_NAME_OTHER = 254;
constexpr uint32_t ITEM_GREY = 0xff808080;
constexpr uint32_t ITEM_EVENT_PICKED_UP = 0x100000f6;
// While cinematic mode is on, CollectModels draws items of these two types and skips the others.
constexpr uint32_t ITEM_CINEMATIC_TYPES[2] = {6, 21};

// {drop, pick-up} sound files by item type; 0: the defaults.
struct ItemSounds {
    uint32_t drop;
    uint32_t pickUp;
};
constexpr ItemSounds ITEM_SOUND_DEFAULT = {91607, 91614};
// The position in the table is the item type, so an entry must not be inserted or left out. An
// empty entry has a drop sound of 0, which SoundsOf replaces by the default pair: type 0 gives
// 91602 and 91603, type 1 gives 91607 and 91614. The table ends at type 32; higher types get the
// defaults too.
constexpr ItemSounds ITEM_SOUNDS[] = {
    {91602, 91603},
    {},
    {91612, 91613},
    {},
    {91617, 91618},
    {91626, 91627},
    {},
    {91604, 91605},
    {},
    {},
    {91619, 91620},
    {},
    {},
    {91617, 91618},
    {},
    {91612, 91613},
    {91612, 91613},
    {},
    {},
    {91602, 91603},
    {91606, 91611},
    {},
    {},
    {},
    {91612, 91613},
    {},
    {91626, 91627},
    {91617, 91618},
    {},
    {},
    {},
    {},
    {91617, 91618},
};

// Both fields are agent ids; item is the agent id of the item's view, not the id of the item data.
struct Pickup {
    uint32_t item;
    uint32_t picker;
};

// Agent ids whose view may not exist yet. An entry is used up by the view's constructor or by
// AvItemReleaseDrop, whichever comes first.
TArray<uint32_t> s_pendingDrops;
TArray<Pickup> s_pickups;

ItemSounds SoundsOf(uint32_t itemId) {
    const ItemData* data = ItemCliValidate(itemId) ? ItemCliGetData(itemId) : nullptr;
    // The drop sound alone decides whether the entry counts; an unknown item also ends up with the
    // defaults.
    if (!data || data->type >= std::size(ITEM_SOUNDS) || !ITEM_SOUNDS[data->type].drop)
        return ITEM_SOUND_DEFAULT;
    return ITEM_SOUNDS[data->type];
}

void PlayItemSound(uint32_t fileId, const Coord3f& at) {
    if (HSound sound = AvPlayFileSound(fileId, at, false))
        HandleClose(HandleFrom(sound));
}

// The caller owns the returned model and must be ready for null.
HModel CreateFileModel(uint32_t fileId, const Coord3f& at) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return ModelCreate(path, at, ITEM_CREATE_FLAGS, nullptr);
}

// Setting the pointer to null lets callers use the member as the sign that the model exists, and
// lets a later call find nothing left to close.
void CloseModel(HModel* model) {
    HandleCloseSafe(HandleFrom(*model));
    *model = nullptr;
}

// Removes entry i; the last entry takes its place.
template <typename T>
void RemoveAt(TArray<T>* array, unsigned i) {
    (*array)[i] = (*array)[array->Count() - 1];
    // Order is not kept, so a loop that goes on after a removal must look at index i again. The
    // array must hold at least one entry, or Count() - 1 wraps around.
    array->Trim(array->Count() - 1);
}

// ManagerCollect closes the handles of this array at the next collect, so each entry needs a
// reference of its own. Only the entries from first on are duplicated; the earlier ones were
// already handled by the views before this one.
void Append(TArray<HGrModel>* drawArray, HModel model, float seconds) {
    const unsigned first = drawArray->Count();
    ModelAnimate(model, seconds, drawArray, 0);
    for (unsigned i = first; i < drawArray->Count(); ++i)
        (*drawArray)[i] = HandleAs<HGrModel>(HandleDuplicate(HandleFrom((*drawArray)[i])));
}

}  // namespace

CItemView::CItemView(uint32_t agentId, uint32_t itemId)
    : CAgentView(agentId, AV_TYPE_ITEM), m_itemId(itemId) {
    BuildModel();
    for (unsigned i = 0; i < s_pendingDrops.Count(); ++i)
        if (s_pendingDrops[i] == agentId) {
            // From here on the missing AV_FLAG_ITEM_SHOWN alone marks the item as waiting;
            // AvItemReleaseDrop tests it. There is no glow and no landing sound until then.
            RemoveAt(&s_pendingDrops, i);
            return;  // hidden until its dropper lets it go
        }
    m_flags |= AV_FLAG_ITEM_SHOWN;
    Land();
}

CItemView::~CItemView() {
    // AvItemPickUpDone removes the entry and clears the flag before it destroys the view, so this
    // search serves views that go while a pick-up is still open.
    if (m_flags & AV_FLAG_ITEM_TAKEN)
        for (unsigned i = 0; i < s_pickups.Count(); ++i)
            if (s_pickups[i].item == m_agentId) {
                RemoveAt(&s_pickups, i);
                break;
            }
    CloseModel(&m_glowModel);
    CloseModel(&m_dropModel);
}

// Any failure leaves the view without a model, but alive: it can still land, glow and be picked
// up. Composite items are built by their item id, others from the file id of their data, which
// must lie between 1 and FILE_ID_MAX - 1.
void CItemView::BuildModel() {
    const ItemData* data = ItemCliValidate(m_itemId) ? ItemCliGetData(m_itemId) : nullptr;
    if (!data) {
        AvLog(LOG_ERROR, "Item view: agent %u has unknown item %u, no model", m_agentId, m_itemId);
        return;
    }
    HModel model = nullptr;
    if (data->flags & ITEM_FLAG_COMPOSITE) {
        model = CompositeCreateItemModel(m_itemId, m_pos);
    } else if (data->fileId && data->fileId < FILE_ID_MAX) {
        model = CreateFileModel(data->fileId, m_pos);
        // Only file models are dyed here. An identity color skips fetching and rewriting the
        // texture.
        if (model && !ConstItemColorIsIdentity(data->dyeColor, data->flags)) {
            if (HGrTexture texture = ModelGetTexture(model, ITEM_DYE_BLIT)) {
                ConstColorTransform t;
                ConstItemColorGetTransform(data->dyeColor, data->flags, data->material, &t);
                GrTextureAdjustColor(texture, t.t[0], t.t[1], t.t[2], t.t[3], t.t[4]);
                HandleClose(HandleFrom(texture));
            }
        }
    }
    if (!model)
        return;
    SetModel(model);  // the view places it along its facing
    // The view now holds the model through m_model, so the reference from the creation is given
    // up.
    HandleClose(HandleFrom(model));
    ModelPlaySequence(m_model, ITEM_SEQUENCE, ITEM_SEQUENCE_FLAGS);
}

// Runs again when Rebuild cuts a drop short, so an existing glow is kept. An item without data
// still glows, since only the item's own flag forbids it.
void CItemView::Land() {
    const ItemData* data = ItemCliValidate(m_itemId) ? ItemCliGetData(m_itemId) : nullptr;
    if (!m_glowModel && !(data && (data->flags & ITEM_FLAG_NO_GLOW)))
        m_glowModel = CreateFileModel(ITEM_GLOW_FILE, m_pos);
    PlayItemSound(SoundsOf(m_itemId).drop, m_pos);
    RefreshNoLabel();
}

void CItemView::Drop(bool animated) {
    // Set before the animation starts, because CollectModels draws nothing without it and the
    // falling item must be seen.
    m_flags |= AV_FLAG_ITEM_SHOWN;
    if (!animated || !m_model) {
        Land();
        return;
    }
    CloseModel(&m_dropModel);
    m_dropModel = CreateFileModel(ITEM_DROP_FILE, m_pos);
    // -1 stands for both a drop model that failed to load and one without a fitting sequence;
    // either way the item lands at once.
    const int32_t sequence = m_dropModel ? AvSeqPickVariant(m_dropModel, 0, 0) : -1;
    if (sequence == -1) {
        CloseModel(&m_dropModel);
        Land();
        return;
    }
    ModelPlaySequenceAt(m_dropModel, uint32_t(sequence), 0);
    ModelLinkTo(m_dropModel, ITEM_DROP_ATTACH, m_model, 0);
    // The trigger fires after the length of the sequence, and OnTrigger then finishes the drop.
    TriggerCreate(ITEM_TRIGGER_DROP, AvSeqGetDuration(m_dropModel, sequence), 0, 0, m_agentId);
}

void CItemView::OnTrigger(CTrigger* trigger) {
    // Rebuild may have landed the item already; its trigger then finds no drop model and must not
    // land it a second time.
    if (trigger->m_type != ITEM_TRIGGER_DROP || !m_dropModel)
        return;
    ModelUnlinkFrom(m_dropModel, ITEM_DROP_ATTACH, m_model);
    CloseModel(&m_dropModel);
    Land();
}

void CItemView::SetOwner(uint32_t agentId) {
    if (agentId == m_ownerId)
        return;
    m_ownerId = agentId;
    AvSelectUpdateAgent(m_agentId);
    // A hidden item gets its label flag later, when Land calls RefreshNoLabel.
    if (m_flags & AV_FLAG_ITEM_SHOWN)
        RefreshNoLabel();
}

// Free items count for everyone: those without an owner and those whose owner's agent is no longer
// valid. Without a focus agent the last test compares with 0 and fails for an owned item.
bool CItemView::ForFocus() const {
    return !m_ownerId || !AgentIsValid(m_ownerId) || m_ownerId == ManagerGetFocusAgent();
}

// The result depends on the owner and on the focus agent, so SetOwner and AvItemOnFocusChanged
// must run it again when either changes.
void CItemView::RefreshNoLabel() {
    const ItemData* data = ItemCliValidate(m_itemId) ? ItemCliGetData(m_itemId) : nullptr;
    const bool hidden = (data && (data->flags & ITEM_FLAG_NO_LABEL)) ||
                        (m_ownerId && m_ownerId != ManagerGetFocusAgent());
    SetFlags(AV_FLAG_NO_LABEL, hidden);
}

uint32_t CItemView::GetRingStyle(uint32_t markKind, AvRingStyle* style) {
    *style = {markKind ? 0xff00ff00u : 0x6000ff00u, 1};
    return 1;
}

// Either output may be null. An invalid item clears those that were asked for.
void CItemView::GetLabelInfo(AvLabelInfo* label, AvLabelDetail* detail) {
    if (!ItemCliValidate(m_itemId)) {
        if (label)
            *label = {};
        if (detail)
            *detail = {};
        return;
    }
    const bool mine = ForFocus();
    if (label) {
        const uint32_t color = mine ? 0 : ITEM_GREY;
        *label = {ItemCliGetName(m_itemId, mine ? ITEM_NAME_FOCUS : ITEM_NAME_OTHER, 0), 1, color,
                  color, 0};
    }
    // An owner that is gone is forgotten, so later calls take the item as free. The label above
    // already did, through ForFocus.
    if (m_ownerId && !AgentIsValid(m_ownerId))
        m_ownerId = 0;
    if (!detail)
        return;
    *detail = {};
    const char16_t* description = ItemCliGetDescription(m_itemId, 255, 0);
    const char16_t* owner =
        m_ownerId && ManagerFindChar(m_ownerId) ? CharCliAgentGetName(m_ownerId) : nullptr;
    if (!owner) {
        detail->text = description;
        return;
    }
    // The text is put together in the view's own buffer, emptied first, or the previous call's
    // text would stay in front. The next call with an owner name overwrites it.
    m_detail.Trim(0);
    if (description)
        TextConcatBuf(&m_detail, description);
    detail->text =
        TextAppendFormatBuf(&m_detail, ITEM_TEXT_OWNER, {TextCoded(TEXT_PARAM_CODED1, owner)});
}

void CItemView::Update(float seconds) {
    if (!(m_flags & AV_FLAG_ITEM_TAKEN))
        CAgentView::Update(seconds);
}

uint32_t CItemView::IntersectRay(const Coord3f& origin, const Coord3f& unitDir,
                                 float* inOutDistance) {
    if (!m_opacity)
        return 0;
    // Small items get a cylinder that is easier to hit: a collision height of 10 becomes 25, a
    // radius of 8 becomes 12. z grows downward, so the top is at m_pos.z - height.
    const float height = CollisionHeight() > 25 ? CollisionHeight() : 25;
    return AvRayHitCylinder(Coord2f{m_pos.x, m_pos.y}, 1.5f * CollisionRadius(), m_pos.z - height,
                            m_pos.z, origin, unitDir, inOutDistance);
}

bool CItemView::CollectModels(bool culled, float seconds, TArray<HGrModel>* drawArray) {
    if (culled)
        return false;
    if (ManagerIsCinematic()) {
        const ItemData* data = ItemCliValidate(m_itemId) ? ItemCliGetData(m_itemId) : nullptr;
        if (!data ||
            (data->type != ITEM_CINEMATIC_TYPES[0] && data->type != ITEM_CINEMATIC_TYPES[1]))
            return false;
    }
    // The opacity must be brought up to date before it is tested below.
    UpdateOpacity();
    if (!(m_flags & AV_FLAG_ITEM_SHOWN) || !m_opacity)
        return false;
    // The drop model carries the item model as a linked child, so only one of the two is
    // collected.
    if (HModel shown = m_dropModel ? m_dropModel : m_model)
        Append(drawArray, shown, seconds);
    if (m_glowModel)
        Append(drawArray, m_glowModel, seconds);
    // ManagerPickRay tests the drawn models only of views with this flag.
    m_flags |= AV_FLAG_MODEL_DRAWN;
    return true;
}

uint32_t CItemView::Matches(uint32_t filterMask, float* bias) {
    *bias = 0;
    if (!(filterMask & AV_TYPE_ITEM) || (m_flags & AV_FLAG_ITEM_TAKEN))
        return 0;
    if (filterMask & ITEM_FILTER_CANDIDATES)
        return ForFocus() ? 1 : 0;
    return 1;
}

void CItemView::Rebuild() {
    // A drop under way carries the old model: it lands instead.
    const bool dropping = m_dropModel != nullptr;
    // The link must go while m_model is still the old model. The trigger of the drop stays pending
    // and is ignored by OnTrigger.
    if (dropping) {
        ModelUnlinkFrom(m_dropModel, ITEM_DROP_ATTACH, m_model);
        CloseModel(&m_dropModel);
    }
    if (m_model)
        ReleaseModel();
    BuildModel();
    if (dropping)
        Land();
}

// For a taken item the call does nothing; AvItemPickUpDone destroys the view later.
void CItemView::Remove() {
    if (!(m_flags & AV_FLAG_ITEM_TAKEN))
        ManagerDestroy(this);
}

void CItemView::StartPickUp(uint32_t pickerId) {
    // Without a character view no animation would ever hand the item over, so it goes at once. The
    // view is deleted then and must not be used after the call.
    if (!ManagerFindChar(pickerId)) {
        Remove();
        return;
    }
    s_pickups.Add({m_agentId, pickerId});
    m_flags |= AV_FLAG_ITEM_TAKEN;
}

void AvItemPickUpDone(uint32_t pickerAgentId) {
    for (unsigned i = 0; i < s_pickups.Count();) {
        if (s_pickups[i].picker != pickerAgentId) {
            ++i;
            continue;
        }
        const uint32_t itemAgent = s_pickups[i].item;
        // The last entry moves into place i, so the index stays where it is for the next round.
        RemoveAt(&s_pickups, i);
        auto* view = static_cast<CItemView*>(ManagerFindItem(itemAgent));
        if (!view)
            continue;
        // Sound and event are for the focus agent's own pick-ups. Both read the view and must come
        // before its destruction.
        if (pickerAgentId == ManagerGetFocusAgent()) {
            PlayItemSound(SoundsOf(view->m_itemId).pickUp, view->m_pos);
            FrameBroadcastWords(ITEM_EVENT_PICKED_UP - FRAME_MSG_GAME, {view->m_itemId});
        }
        view->m_flags &= ~AV_FLAG_ITEM_TAKEN;  // its entry is gone already
        ManagerDestroy(view);
    }
}

// Works only when called before the item's view is constructed, as the constructor is what reads
// the list.
void AvItemQueueDrop(uint32_t itemAgentId) {
    s_pendingDrops.Add(itemAgentId);
}

// Covers both orders of arrival. If the view does not exist yet, removing the entry makes the
// constructor show the item at once; if it waits hidden, it drops now. A view already shown is
// left alone.
void AvItemReleaseDrop(uint32_t itemAgentId, bool animated) {
    for (unsigned i = 0; i < s_pendingDrops.Count(); ++i)
        if (s_pendingDrops[i] == itemAgentId) {
            RemoveAt(&s_pendingDrops, i);
            break;
        }
    auto* view = static_cast<CItemView*>(ManagerFindItem(itemAgentId));
    if (view && !(view->m_flags & AV_FLAG_ITEM_SHOWN))
        view->Drop(animated);
}

// The cast is unchecked: callers must pass item views only, as the focus setters do by testing
// m_type.
void AvItemOnFocusChanged(CAgentView* view) {
    static_cast<CItemView*>(view)->RefreshNoLabel();
}

void AvItemDropShutdown() {
    s_pendingDrops.SetAlloc(0, 0);
    s_pickups.SetAlloc(0, 0);
}

}  // namespace IAgentView
