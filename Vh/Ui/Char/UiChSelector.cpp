// The character selector: the card carousel of the selection screen (see
// UiChSelector.h).
#include "Vh/Ui/Char/UiChSelector.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlInterface.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Ui/Char/UiChModel.h"
#include "Vh/Ui/Char/UiChSelect.h"
#include "Vh/Ui/Char/UiChSummary.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Pregame/UiCardSelect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Draws the account's characters as carousel cards with live portraits. Messages arrive at
// OnOwnMessage, which edits the card list and mirrors the edit into the carousel child; both sides
// address a card by the same index, so they must grow and clear together. OnFramePrepare lends a
// small pool of render targets to the cards on screen and redraws a portrait when its preview has
// changed. A pick in the carousel travels back through OnFrameNotify to the parent as a name and
// index. Without render targets the cards keep the plain frame picture.
constexpr uint32_t SELECTOR_CHILD_CAROUSEL = 0;
constexpr uint32_t SELECTOR_CAROUSEL_STYLES = 128;
constexpr uint32_t SELECTOR_CARDS_GROWTH = 64;
constexpr uint32_t SELECTOR_MODELS_GROWTH = 64;
constexpr uint32_t SELECTOR_POINTS_GROWTH = 21;
constexpr uint32_t SELECTOR_FRAME_ART = 164398;
constexpr uint32_t SELECTOR_BANNER_ART = 200570;
constexpr uint32_t SELECTOR_BANNER_LAYER = 1;
constexpr float SELECTOR_BANNER_HEIGHT = 256;
constexpr float SELECTOR_BANNER_END = 502;
constexpr uint32_t SELECTOR_CAPS_RENDER_TARGETS = 0x100000;
// The size of the target pool. When more cards than this are visible at once, those left over keep
// the frame picture until a target comes free.
constexpr uint32_t SELECTOR_PORTRAITS = 8;
constexpr uint32_t SELECTOR_PORTRAIT_SIDE = 128;
constexpr uint32_t SELECTOR_HEAD_KEY = 39456;
// The full opening angle in radians. Both the frustum and the size of the picture behind the
// character come from the tangent of its half, so the two stay matched when it changes.
constexpr float SELECTOR_PORTRAIT_FOV = 0.21055f;
constexpr float SELECTOR_PORTRAIT_DEPTH = 1000;
// An exclusive bound: map 882 is the highest that is looked up, 883 and above get the default
// picture.
constexpr uint32_t SELECTOR_LAST_MAP = 883;
// Measured from the eye along the view direction. It has to stay below SELECTOR_PORTRAIT_DEPTH, or
// the picture leaves the view's depth range.
constexpr float SELECTOR_PICTURE_DISTANCE = 900;
constexpr uint32_t SELECTOR_DEFAULT_REGION_ART = 164404;
constexpr uint32_t SELECTOR_FRAME_OP = 0;  // the picture as it is
constexpr uint32_t SELECTOR_ART_FLAGS = 0x180;
constexpr uint32_t SELECTOR_BANNER_OP = GR_TEXOP_BLEND_ALPHA;  // as the frames' art quads
// Pictures as the frames' art quads draw theirs (both faces).
constexpr uint32_t SELECTOR_LAYER_FLAGS = 0x192;
constexpr uint32_t SELECTOR_MATERIAL_FLAGS = FRAME_MATERIAL_FLAGS;

// The picture behind a portrait, by the region of the character's map.
constexpr uint32_t SELECTOR_REGION_ART[27] = {
    164400, 164406, 164414, 164418, 164410, 164402, 164422, 164404, 164420,
    164408, 164416, 164412, 256676, 256674, 256670, 256672, 256678, 283980,
    283986, 283982, 283984, 293931, 256674, 283984, 164412, 164400, 164400};

// A card's label: the character's name (the string that shows its
// literal parameter).
constexpr uint32_t SELECTOR_TEXT_NAME = 8;

const CardSelectParams SELECTOR_CAROUSEL_PARAMS = {0.4f, 0.4f, 0.0f, 1.0f, 1.0f, 8};

// An archive picture as the frames draw their art (the art cache's texture;
// a picture the archive lacks shows the transparent placeholder).
HGrMaterial SelectorArtMaterial(uint32_t fileId, uint32_t op = SELECTOR_FRAME_OP) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return FrameArtMaterialCreate(path, op, SELECTOR_ART_FLAGS);
}

// Builds a material of one layer; op and flags are locals because the call takes arrays by
// address. A null texture gives a null material, which SelectorClose accepts later.
HGrMaterial SelectorMaterialOf(HGrTexture texture, uint32_t materialFlags) {
    if (!texture)
        return nullptr;
    const uint32_t op = SELECTOR_FRAME_OP, layerFlags = SELECTOR_LAYER_FLAGS;
    return GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, materialFlags,
                            GR_SORT_DEFAULT);
}

// The order of the arguments matters: swapping them flips the result's sign, which would mirror
// the axes RenderPortrait builds.
Coord3f SelectorCross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A vector without length yields the x axis instead of a division by zero; {0, 3, 4} has length 5
// and yields {0, 0.6, 0.8}.
Coord3f SelectorNormalize(const Coord3f& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0 ? Coord3f{v.x / length, v.y / length, v.z / length} : Coord3f{1, 0, 0};
}

// Accepts null, so cleanup can run over handles that were never made, such as the tail of a
// half-filled target pool.
void SelectorClose(HHandle handle) {
    if (handle)
        HandleClose(handle);
}

// The card of a character: its record, preview and portrait parts.
struct CharSelectorCard {
    HGrModel background = nullptr;
    HGrMaterial picture = nullptr;  // the background's
    // Holds a reference of its own: MakeCard adds it and the destructor releases it.
    CUiChModel* model = nullptr;
    // A copy of the list's record, so a rename has to be written here too before the label and
    // Find can see it.
    GcCharacter info{};
    TArray<HGrModel> models{SELECTOR_MODELS_GROWTH};
    TArray<Coord3f> headPoints{SELECTOR_POINTS_GROWTH};
    // The portrait's render target (-1 none) and what it last showed.
    int32_t target = -1;
    // Starts true so that a card without a preview model, which has nothing to compare, is still
    // drawn once for each target it receives.
    bool dirty = true;
    float shownTime = -1;
    float shownOpacity = -1;
    uint32_t shownModels = uint32_t(-1);

    // Paired with the operator delete below: a block from MemAlloc has to go back through MemFree.
    static void* operator new(size_t bytes) {
        return MemAlloc(bytes, 0, __FILE__, __LINE__);
    }
    static void operator delete(void* block) {
        MemFree(block);
    }
    // Does not hand back the portrait target, since the card cannot reach the pool. While the
    // selector lives on, cards therefore have to go through CUiChSelector::DeleteCard.
    ~CharSelectorCard() {
        if (model)
            model->Release();
        SelectorClose(HandleFrom(background));
        SelectorClose(HandleFrom(picture));
    }
};

}  // namespace

// Picks the picture in two steps, summary to map and map to region. A summary that does not parse,
// one that Parse reports as converted, a map out of range and a region beyond the table all end at
// the default art. For example, region 0 gives 164400, while region 27 is past the 27 entries and
// gives 164404.
uint32_t UiChSelectorRegionArt(const void* summary, uint32_t summaryBytes) {
    CUiChSummary parsed;
    bool converted = false;
    if (!parsed.Parse(summaryBytes, summary, &converted) || converted ||
        parsed.mapId >= SELECTOR_LAST_MAP)
        return SELECTOR_DEFAULT_REGION_ART;
    const uint32_t region = ConstMissionGetClientData(parsed.mapId)->kind[0];
    return region < sizeof(SELECTOR_REGION_ART) / sizeof(SELECTOR_REGION_ART[0])
               ? SELECTOR_REGION_ART[region]
               : SELECTOR_DEFAULT_REGION_ART;
}

namespace {

// Owns the cards and the target pool, while the carousel child owns layout and selection. The
// selected index is therefore asked for each time and not cached here.
class CUiChSelector : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    CUiChSelector();
    ~CUiChSelector() override;

    void OnFrameCreate(uintptr_t) override {
        // The parameters are passed by address, which stays valid after this call because they are
        // a constant of static storage.
        const uintptr_t params = reinterpret_cast<uintptr_t>(&SELECTOR_CAROUSEL_PARAMS);
        FrameCreate(m_frameId, SELECTOR_CAROUSEL_STYLES | FRAME_STYLE_FILL_PARENT,
                    SELECTOR_CHILD_CAROUSEL, UiCardSelectProc, params, u"Cards");
        // OnFramePrepare handles this message; it is where targets are lent and portraits redrawn.
        FrameRegisterMsg(m_frameId, FRAME_MSG_PREPARE);
    }
    void OnFrameDraw(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFramePrepare(uintptr_t p1) override;

    void Add(const ChSelectSlot* slot);
    void Clear();
    void Select(const char16_t* name);
    int32_t Selected() const {
        // Stays -1 when the carousel is absent or being destroyed, because Carousel then sends
        // nothing and the variable is left untouched.
        int32_t index = -1;
        Carousel(CARDSELECT_MSG_GET_SELECTED, 0, reinterpret_cast<uintptr_t>(&index));
        return index;
    }
    void Remove(const char16_t* name);
    void Rename(const ChSelectRename* rename);
    // The card's label: the name of its character, none for an empty slot.
    void Label(uint32_t index);
    uint32_t Renders() const {
        return m_renders;
    }

private:
    // The single way to the child. It looks the child up on each call and returns 0 when it is
    // missing or going away, so a caller with an out parameter must preset it to the answer it
    // wants in that case.
    uint32_t Carousel(uint32_t msg, uintptr_t p1, uintptr_t p2 = 0) const {
        const FrameId carousel = FrameGetChild(m_frameId, SELECTOR_CHILD_CAROUSEL);
        return carousel && !FrameIsDestroying(carousel) ? FrameSendMsg(carousel, msg, p1, p2) : 0;
    }
    // Returns the first match and passes over empty slots; -1 stands for both a null name and an
    // unknown one. The comparison is limited to 20 characters because a stored name may fill its
    // array without a terminator.
    int32_t Find(const char16_t* name) const {
        if (!name)
            return -1;
        for (uint32_t i = 0; i < m_cards.Count(); ++i)
            if (m_cards[i] && !StrCmp(m_cards[i]->info.name, name, CHSELECT_NAME_CHARS))
                return int32_t(i);
        return -1;
    }
    CharSelectorCard* MakeCard(const GcCharacter& record, CUiChModel* model);
    void RenderPortrait(CharSelectorCard* card, uint32_t target);
    void FreeTarget(CharSelectorCard* card);
    void DeleteCard(uint32_t index) {
        // Has to come before the delete, as it reads the card's target. Skipping it would leave
        // the target marked as used with no holder, shrinking the pool for good.
        FreeTarget(m_cards[index]);
        delete m_cards[index];
        // The entry stays as an empty slot, so the indices of the cards after it still agree with
        // the carousel.
        m_cards[index] = nullptr;
    }

    // Indexed like the carousel's cards. The pointers are owned, and null marks an empty slot.
    TArray<CharSelectorCard*> m_cards{SELECTOR_CARDS_GROWTH};
    HGrMaterial m_frameMaterial = nullptr;
    // The target handed out last. Starting at 7 makes the first search begin at (7 + 1) % 8 = 0.
    uint32_t m_nextTarget = SELECTOR_PORTRAITS - 1;
    HGrMaterial m_portraitMaterials[SELECTOR_PORTRAITS] = {};
    HGrTexture m_portraitTargets[SELECTOR_PORTRAITS] = {};
    // True while some card's target field holds this index. OnFramePrepare sets it and FreeTarget
    // clears it.
    bool m_targetUsed[SELECTOR_PORTRAITS] = {};
    bool m_renderToTexture = false;
    // Counts the portraits drawn, not the frames, so it stands still while nothing in the previews
    // changes.
    uint32_t m_renders = 0;
};

// Builds the target pool all or nothing. Each target is bound and its sub frame ended as a trial;
// if one cannot be made or its sub frame fails, the whole pool is closed and m_renderToTexture
// stays false, so OnFramePrepare never meets a missing target.
CUiChSelector::CUiChSelector() {
    if (GrDeviceExists() &&
        (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & SELECTOR_CAPS_RENDER_TARGETS)) {
        // Ends the sub frame in progress before the render target is switched, so that work
        // already queued is not mixed with the trial.
        GrDeviceEndSubFrame(nullptr);
        bool flushed = true;
        for (uint32_t i = 0; i < SELECTOR_PORTRAITS && flushed; ++i) {
            m_portraitTargets[i] = GrTextureCreateRenderTarget(
                Coord2u{SELECTOR_PORTRAIT_SIDE, SELECTOR_PORTRAIT_SIDE}, true);
            if (!m_portraitTargets[i]) {
                flushed = false;
                break;
            }
            // The device makes the target's storage when it first hears of it.
            GrDeviceReferenceTextures(nullptr, 1, &m_portraitTargets[i]);
            GrDeviceSetRenderTarget(nullptr, m_portraitTargets[i], true, nullptr);
            flushed = GrDeviceEndSubFrame(nullptr);
            if (flushed)
                m_portraitMaterials[i] =
                    SelectorMaterialOf(m_portraitTargets[i], SELECTOR_MATERIAL_FLAGS);
        }
        // The device must be off the last target before the failure path below closes it.
        GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
        GrDeviceEndSubFrame(nullptr);
        if (!flushed)
            for (uint32_t i = 0; i < SELECTOR_PORTRAITS; ++i) {
                SelectorClose(HandleFrom(m_portraitMaterials[i]));
                SelectorClose(HandleFrom(m_portraitTargets[i]));
                m_portraitMaterials[i] = nullptr;
                m_portraitTargets[i] = nullptr;
            }
        m_renderToTexture = flushed;
    }
    m_frameMaterial = SelectorArtMaterial(SELECTOR_FRAME_ART);
}

// Deletes the cards directly, without giving their targets back, because the pool itself is closed
// a few lines further on.
CUiChSelector::~CUiChSelector() {
    for (CharSelectorCard* card : m_cards)
        delete card;
    m_cards.SetCount(0);
    SelectorClose(HandleFrom(m_frameMaterial));
    for (uint32_t i = 0; i < SELECTOR_PORTRAITS; ++i) {
        SelectorClose(HandleFrom(m_portraitMaterials[i]));
        SelectorClose(HandleFrom(m_portraitTargets[i]));
    }
}

// Copies the record, takes a reference on the preview and prepares the background picture. The
// portrait itself is not drawn here: the new card has no target until OnFramePrepare finds it
// visible.
CharSelectorCard* CUiChSelector::MakeCard(const GcCharacter& record, CUiChModel* model) {
    auto* card = new CharSelectorCard;
    card->info = record;
    card->model = model;
    if (model)
        model->AddRef();
    // The length comes with the record and is outside data, so it is cut to the array's size
    // before the parser reads that many bytes.
    const uint32_t bytes = std::min<uint32_t>(record.summaryBytes, sizeof(record.summary));
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(UiChSelectorRegionArt(record.summary, bytes), path);
    HGrTexture picture = FrameArtTexture(path);
    card->picture = SelectorMaterialOf(picture, SELECTOR_MATERIAL_FLAGS);
    // The card keeps the material and not the texture, so the local texture handle is closed here,
    // as is the geoset's below.
    SelectorClose(HandleFrom(picture));
    // The picture fills the portrait behind the character (placed with the
    // portrait's camera). No normals: the character is lit, the picture not.
    struct PictureVertex {
        float x, y, z, u, v;
    };
    // A square from -1 to 1 in its own plane, which RenderPortrait scales to the view. Texture v
    // runs against y, so the picture's first row lands on the upper edge.
    const PictureVertex corners[4] = {
        {-1, -1, 0, 0, 1}, {-1, 1, 0, 0, 0}, {1, -1, 0, 1, 1}, {1, 1, 0, 1, 0}};
    static constexpr uint16_t PICTURE_INDICES[6] = {0, 1, 2, 2, 1, 3};
    HHandle quad = HandleFrom(
        GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, corners, 6, PICTURE_INDICES, 0));
    card->background = GrModelCreate(1, &quad, &card->picture, nullptr, nullptr);
    SelectorClose(quad);
    return card;
}

// Adds to both lists even for an empty slot, which gets a null card and a plain carousel card.
// Skipping it on one side would shift the index of each later card.
void CUiChSelector::Add(const ChSelectSlot* slot) {
    CharSelectorCard* card = slot && slot->record ? MakeCard(*slot->record, slot->model) : nullptr;
    m_cards.Add(card);
    const CardSelectAddCard add{1, m_frameMaterial, {0, 0, 1, 1}};
    Carousel(CARDSELECT_MSG_ADD_CARD, reinterpret_cast<uintptr_t>(&add));
    // Comes after the carousel has its card, because the label is addressed by that card's index.
    if (card)
        Label(m_cards.Count() - 1);
}

void CUiChSelector::Label(uint32_t index) {
    const CharSelectorCard* card = m_cards[index];
    const char16_t* coded = nullptr;
    if (card) {
        // One character longer than the stored name and zeroed, so a name that uses all 20
        // characters is still terminated.
        char16_t name[CHSELECT_NAME_CHARS + 1] = {};
        std::memcpy(name, card->info.name, sizeof(card->info.name));
        coded = TextEncodeFormat(SELECTOR_TEXT_NAME, {TextStr(TEXT_PARAM_STR1, name)});
    }
    // An empty slot sends a null text, which is how Remove takes the old name off the card.
    const CardSelectSetText text{index, 0, m_frameId, coded};
    Carousel(CARDSELECT_MSG_SET_CARD_TEXT, reinterpret_cast<uintptr_t>(&text));
}

// DeleteCard returns each target on the way, so the next filling of the list starts with the whole
// pool free.
void CUiChSelector::Clear() {
    Carousel(CARDSELECT_MSG_CLEAR, 0);
    for (uint32_t i = 0; i < m_cards.Count(); ++i)
        DeleteCard(i);
    m_cards.SetCount(0);
}

void CUiChSelector::Select(const char16_t* name) {
    if (!name) {
        // Goes through uint32_t so that the value arrives as 0xFFFFFFFF and is not widened to 64
        // set bits where pointers are larger.
        Carousel(CARDSELECT_MSG_SET_SELECTED, uintptr_t(uint32_t(-1)));
        return;
    }
    const int32_t index = Find(name);
    // An unknown name leaves the current selection as it is; only a null name asks for none.
    if (index >= 0)
        Carousel(CARDSELECT_MSG_SET_SELECTED, uint32_t(index));
}

// Empties the slot but does not close the gap: with cards A, B and C, removing B leaves C at index
// 2.
void CUiChSelector::Remove(const char16_t* name) {
    const int32_t index = Find(name);
    if (index < 0)
        return;
    DeleteCard(uint32_t(index));
    // The card may still show the portrait target just freed, and another card could soon draw
    // into it, so the frame picture is put back at once.
    const CardSelectSetMaterial material{uint32_t(index), m_frameMaterial};
    Carousel(CARDSELECT_MSG_SET_CARD_MATERIAL, reinterpret_cast<uintptr_t>(&material));
    Label(uint32_t(index));
}

void CUiChSelector::Rename(const ChSelectRename* rename) {
    if (!rename)
        return;
    // The name in the message may lack a terminator when it is full, hence the longer zeroed copy
    // for the search.
    char16_t oldName[CHSELECT_NAME_CHARS + 1] = {};
    std::memcpy(oldName, rename->oldName, sizeof(rename->oldName));
    const int32_t index = Find(oldName);
    if (index < 0)
        return;
    // The position, preview and portrait stay as they are; the name is the one part of the card
    // that changes.
    std::memcpy(m_cards[uint32_t(index)]->info.name, rename->newName, sizeof(rename->newName));
    Label(uint32_t(index));
}

void CUiChSelector::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->childCode != SELECTOR_CHILD_CAROUSEL ||
        notify->notifyId != CARDSELECT_NOTIFY_SELECT || !notify->notifyData)
        return;
    const auto* pick = reinterpret_cast<const CardSelectPick*>(notify->notifyData);
    // Holds as long as the carousel and m_cards have grown together; a failure here means the two
    // lists have drifted apart.
    ASSERT_TEXT(pick->index < m_cards.Count(), "index < m_cards.Count()");
    const CharSelectorCard* card = m_cards[pick->index];
    char16_t name[CHSELECT_NAME_CHARS + 1] = {};
    if (card)
        std::memcpy(name, card->info.name, sizeof(card->info.name));
    // An empty slot is reported with a null name and its index, so the parent can tell which one
    // was picked. Both the pick and the name live on this stack, so a receiver that needs them
    // after the notification has to copy them.
    const ChSelectorPick out{card ? name : nullptr, pick->activate, int32_t(pick->index)};
    FrameNotifyParent(m_frameId, CHSELECTOR_NOTIFY_PICK, reinterpret_cast<uintptr_t>(&out), 0);
}

// Leaves the carousel's material alone. The caller has to replace it or drop the card, or it would
// go on showing a target that another card may draw into.
void CUiChSelector::FreeTarget(CharSelectorCard* card) {
    if (card && card->target >= 0) {
        m_targetUsed[card->target] = false;
        card->target = -1;
        card->dirty = true;
    }
}

// A card on screen holds one of the targets; its portrait is drawn again
// only when its preview moved on (a new animation step, a fade, other
// models) or it just got its target.
void CUiChSelector::OnFramePrepare(uintptr_t) {
    if (!m_renderToTexture || !FrameIsVisible(m_frameId))
        return;
    for (uint32_t i = 0; i < m_cards.Count(); ++i) {
        CharSelectorCard* card = m_cards[i];
        if (!card)
            continue;
        // Preset to 0, so a missing carousel counts as not visible and the card gives its target
        // back.
        uint32_t visible = 0;
        Carousel(CARDSELECT_MSG_IS_CARD_VISIBLE, i, reinterpret_cast<uintptr_t>(&visible));
        if (!visible) {
            if (card->target >= 0) {
                FreeTarget(card);
                const CardSelectSetMaterial material{i, m_frameMaterial};
                Carousel(CARDSELECT_MSG_SET_CARD_MATERIAL, reinterpret_cast<uintptr_t>(&material));
            }
            continue;
        }
        if (card->target < 0) {
            // Goes round the pool from the target after the last one lent, at most once. If 2 was
            // lent last and 3 is in use, the card gets 4.
            for (uint32_t step = 0; step < SELECTOR_PORTRAITS && card->target < 0; ++step) {
                m_nextTarget = (m_nextTarget + 1) % SELECTOR_PORTRAITS;
                if (!m_targetUsed[m_nextTarget]) {
                    m_targetUsed[m_nextTarget] = true;
                    card->target = int32_t(m_nextTarget);
                    card->dirty = true;
                }
            }
            if (card->target < 0)
                continue;
            const CardSelectSetMaterial material{i, m_portraitMaterials[card->target]};
            Carousel(CARDSELECT_MSG_SET_CARD_MATERIAL, reinterpret_cast<uintptr_t>(&material));
        }
        // An exact comparison of floats is enough, since the stored values are copies of what the
        // preview returned earlier. The initial -1 values belong to a card that has not been drawn
        // yet.
        if (card->model && (card->model->SequenceTime() != card->shownTime ||
                            card->model->Opacity() != card->shownOpacity ||
                            card->model->FrameModelCount() != card->shownModels))
            card->dirty = true;
        if (!card->dirty)
            continue;
        // Cleared, and the preview's values noted, before drawing, so an unchanged preview costs
        // no render at the next prepare.
        card->dirty = false;
        if (card->model) {
            card->shownTime = card->model->SequenceTime();
            card->shownOpacity = card->model->Opacity();
            card->shownModels = card->model->FrameModelCount();
        }
        RenderPortrait(card, uint32_t(card->target));
    }
}

// Aims a camera at the character's head, places the background across the view and renders both
// into the given target. The projection and view transforms are pushed at the start and popped at
// the end, so any early return added between them would leave the stacks unbalanced.
void CUiChSelector::RenderPortrait(CharSelectorCard* card, uint32_t target) {
    ++m_renders;
    card->headPoints.SetCount(0);
    if (card->model && card->model->Model())
        ModelFindAttachPoints(card->model->Model(), SELECTOR_HEAD_KEY, &card->headPoints, nullptr);
    // Without an attach point, as when the preview has no model yet, a fixed point is used. It
    // gives aim (0, 0, -60) and eye (0, 77.08, -32.27); negative z is up here, as the look-at's up
    // vector shows.
    const Coord3f aim = card->headPoints.Count() ? card->headPoints[0] : Coord3f{0, 0, -60};
    const Coord3f eye = {aim.x, aim.y + 77.07708f, aim.z + 27.727728f};

    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, aim, Coord3f{0, 0, -1});
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    // Half the width of the view at the far depth: 1000 * tan(0.105275) is about 105.7.
    const float e = SELECTOR_PORTRAIT_DEPTH * std::tan(SELECTOR_PORTRAIT_FOV / 2);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, MathRect{-e, -e, e, e}, SELECTOR_PORTRAIT_DEPTH);

    // The picture is drawn as the frames draw their art, without a depth
    // test: it goes first, in a render of its own (one render sorts its
    // models by state, not by their order), and the character after it.
    card->models.SetCount(0);
    if (card->background) {
        // Across the whole view, near its far end.
        const Coord3f d = SelectorNormalize({aim.x - eye.x, aim.y - eye.y, aim.z - eye.z});
        const Coord3f right = SelectorNormalize(SelectorCross(d, Coord3f{0, 0, -1}));
        // Needs no normalizing, because right and d are perpendicular unit vectors. For the
        // fallback aim, d is about (0, -0.94, -0.34), right is (1, 0, 0) and up is (0, 0.34,
        // -0.94).
        const Coord3f up = SelectorCross(right, d);
        const float far = SELECTOR_PICTURE_DISTANCE;
        // Half the width of the view at the picture's distance, 900 * tan(0.105275) or about 95.1,
        // so the corners at -1 and 1 land on the edges of the view.
        const float half = far * std::tan(SELECTOR_PORTRAIT_FOV / 2);
        const Coord3f at = {eye.x + d.x * far, eye.y + d.y * far, eye.z + d.z * far};
        // The columns are the picture's x axis, y axis, normal and position. The corners have z 0,
        // so the third column does not move them.
        const float row0[4] = {right.x * half, up.x * half, d.x, at.x};
        const float row1[4] = {right.y * half, up.y * half, d.y, at.y};
        const float row2[4] = {right.z * half, up.z * half, d.z, at.z};
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrTransformApplyAxes(GR_TRANSFORM_WORLD, row0, row1, row2);
        GrModelSetTransform(card->background, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        // Has to be the first entry: the render below takes the picture from the front of the
        // array and treats the rest as the character.
        card->models.Add(card->background);
    }
    if (card->model)
        card->model->GetModels(&card->models);
    if (card->models.Count())
        GrModelArraySetFrustum(card->models.Count(), card->models.Ptr());

    // Ends the sub frame in progress while the old target is still bound, before the switch to the
    // portrait's.
    GrDeviceEndSubFrame(nullptr);
    GrDeviceSetRenderTarget(nullptr, m_portraitTargets[target], true, nullptr);
    GrDeviceSetViewport(nullptr, 0, 0, 1, 1);
    const uint32_t clear = 0;
    GrDeviceBeginSubFrame(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, clear);
    // Splits the array at the picture: 1 when there is a background, otherwise 0, and then the
    // models all go to the second render.
    const uint32_t pictures = card->background ? 1 : 0;
    if (pictures)
        GrDeviceRenderModels(nullptr, pictures, card->models.Ptr(), 0);
    if (card->models.Count() > pictures)
        GrDeviceRenderModels(nullptr, card->models.Count() - pictures,
                             card->models.Ptr() + pictures, 0);
    // Unbinds the portrait before the cards use it as a texture again.
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    GrDeviceEndSubFrame(nullptr);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

void CUiChSelector::OnFrameDraw(uintptr_t p1) {
    const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
    // The banner is rebuilt when its own layer is invalid, that is when bit 1 (value 2) is set;
    // other layers do not touch it.
    if (!draw || !(draw->invalidLayers & (1u << SELECTOR_BANNER_LAYER)))
        return;
    const float w = draw->clientWidth, h = draw->clientHeight;
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (!(w > 0) || !(h > 0))
        return;
    float c = SELECTOR_BANNER_END, uc = 0.98046875f;
    // True below a width of 1004, where two full end pieces no longer fit. At 1200 the pieces
    // cover 0 to 502, 502 to 698 and 698 to 1200; at 800 the ends meet at 400 and the middle has
    // no width.
    if (w - SELECTOR_BANNER_END < SELECTOR_BANNER_END) {
        c = w / 2;
        uc = c / SELECTOR_BANNER_END;
    }
    // Along the bottom edge (y grows upward): the end pieces and a middle
    // stretched over one texture column; the right end mirrored.
    const float top = std::fmin(SELECTOR_BANNER_HEIGHT, h);
    const float vTop = 1.0f / 512, vBottom = 0.998046875f, uEdge = 1.0f / 1024;
    const float rects[3][4] = {{0, 0, c, top}, {c, 0, w - c, top}, {w - c, 0, w, top}};
    const float windows[3][4] = {
        {uEdge, vTop, uc, vBottom}, {uc, vTop, uc, vBottom}, {uc, vTop, 0, vBottom}};
    HGrMaterial material = SelectorArtMaterial(SELECTOR_BANNER_ART, SELECTOR_BANNER_OP);
    if (!material)
        return;
    for (uint32_t i = 0; i < 3; ++i) {
        const float texPos[2] = {windows[i][0], windows[i][1]};
        const float texEnd[2] = {windows[i][2], windows[i][3]};
        HGrModel model = FrameModelCreateQuad(rects[i], texPos, texEnd, material);
        FrameContentAddModels(m_frameId, 1, &model, SELECTOR_BANNER_LAYER);
        SelectorClose(HandleFrom(model));
    }
    SelectorClose(HandleFrom(material));
}

// Claims the selector's own messages by range, which relies on their ids being contiguous from
// ADD_CARD to RENDERS. Returning false leaves the message to others.
bool CUiChSelector::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                                 uint32_t* result) {
    if (hdr->msgId < CHSELECTOR_MSG_ADD_CARD || hdr->msgId > CHSELECTOR_MSG_RENDERS)
        return false;
    *result = 0;
    // Without an instance the message still counts as handled, with result 0; GET_SELECTED then
    // leaves the caller's variable unwritten.
    if (!*hdr->param)
        return true;
    auto* self = Ptr<CUiChSelector>(*hdr);
    switch (hdr->msgId) {
        case CHSELECTOR_MSG_ADD_CARD:
            self->Add(reinterpret_cast<const ChSelectSlot*>(p1));
            break;
        case CHSELECTOR_MSG_CLEAR:
            self->Clear();
            break;
        case CHSELECTOR_MSG_SELECT:
            self->Select(reinterpret_cast<const char16_t*>(p1));
            break;
        case CHSELECTOR_MSG_GET_SELECTED:
            if (p2)
                *reinterpret_cast<int32_t*>(p2) = self->Selected();
            break;
        case CHSELECTOR_MSG_REMOVE:
            self->Remove(reinterpret_cast<const char16_t*>(p1));
            break;
        case CHSELECTOR_MSG_RENAME:
            self->Rename(reinterpret_cast<const ChSelectRename*>(p1));
            break;
        // Stands for RENDERS, the one id of the range without a case. A new id added inside the
        // range needs a case of its own, or it would return the render count.
        default:
            *result = self->Renders();
            break;
    }
    return true;
}

}  // namespace

uint32_t UiChSelectorProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CUiChSelector>(hdr, p1, p2);
}
