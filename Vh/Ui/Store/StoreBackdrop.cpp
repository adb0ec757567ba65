// The store's 3-D backdrop: five models of which one at a time fades in to
// a faint opacity, over a clear colour that glides towards the colour of
// the state or of the item shown, and the shaded overlay over the pages'
// backdrop. Choosing an item of one of the music groups switches the music.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Sound/Snd.h"
#include "Vh/Ui/Store/Store.h"
#include "Vh/Ui/Store/StoreControls.h"

#include <algorithm>
#include <cmath>

namespace {

// Chooses, animates and draws the scene behind the store's pages. StoreBackdropChoose picks one
// row from the state or the item shown, and ChooseBackdrop turns that row into targets for the
// colour and the model springs. OnFrameTick moves the springs towards those targets, and
// OnFrameRender3d reads their current values to clear the view and draw the models. OnFrameDraw
// lays the overlay quad on its own content layer and keeps its handle until the next rebuild or
// CloseBackdrop.
constexpr uint32_t kPartsReserved = 64;
// The overlay's texture runs short of its top by this much on category pages.
constexpr float kOverlayCategoryOffset = 105;
// The content layer of the overlay: drawn after the frame's 3-D pass.
constexpr uint32_t kOverlayLayer = 4;

// One row per state, in the order of the state numbers: model, red, green, blue, music cue. The
// cue is 0 in each row, so a state alone leaves the music as it is.
const StoreBackdrop kStateBackdrops[STORE_STATES] = {
    {0, 4, 16, 97, 0},  {4, 95, 66, 22, 0}, {0, 42, 41, 71, 0}, {0, 4, 16, 97, 0},
    {0, 0, 51, 153, 0}, {0, 37, 75, 43, 0}, {0, 0, 51, 153, 0}, {2, 60, 25, 39, 0},
    {0, 77, 37, 26, 0}, {1, 95, 66, 22, 0}, {4, 37, 75, 43, 0},
};

// The item groups, each with its music cue.
const StoreBackdrop kGroupBackdrops[4] = {
    {0, 4, 16, 97, 0xa916dedau},
    {1, 95, 66, 22, 0x41bdbc26u},
    {3, 113, 63, 106, 0x6838b489u},
    {2, 60, 25, 39, 0xf1145736u},
};

// The group of an item, or -1.
int ItemGroup(uint32_t item) {
    // Numbers between the listed ranges, such as 18 to 26, 30 or 37 to 42, belong to no group and
    // fall through to -1, which keeps the state's own backdrop.
    if (item <= 6 || item == 27 || (item >= 31 && item <= 36) || (item >= 43 && item <= 48))
        return 0;
    if ((item >= 7 && item <= 13) || item == 28)
        return 1;
    if (item == 14 || item == 15 || item == 29)
        return 2;
    if (item == 16 || item == 17)
        return 3;
    return -1;
}

uint8_t ColourByte(float value) {
    if (!std::isfinite(value))
        return 0;
    // The clamp comes before the cast because converting a float outside the byte's range is
    // undefined. The fraction is cut off, so 97.9 gives 97.
    return uint8_t(std::clamp(value, 0.0f, 255.0f));
}

}  // namespace

const StoreBackdrop& StoreBackdropOfState(uint32_t state) {
    ASSERT_TEXT(state < STORE_STATES, "state < STORE_STATES");
    return kStateBackdrops[state];
}

// The item's group wins over the state, except on the start page. Item 28, for example, is in
// group 1 and gives model 1 with colour 95, 66, 22. An index of STORE_ITEMS or more counts as no
// item.
const StoreBackdrop& StoreBackdropChoose(uint32_t state, uint32_t detailsItem) {
    const int group = detailsItem < STORE_ITEMS ? ItemGroup(detailsItem) : -1;
    if (state == STORE_STATE_START_PAGE || group < 0)
        return StoreBackdropOfState(state);
    return kGroupBackdrops[group];
}

namespace IUi::Store {

const CSmoothDamp& CStore::BackdropSpring(uint32_t model) const {
    ASSERT_TEXT(model < STORE_BACKDROP_MODELS, "model < STORE_BACKDROP_MODELS");
    return m_backdropSprings[model];
}

HModel CStore::BackdropModel(uint32_t model) const {
    ASSERT_TEXT(model < STORE_BACKDROP_MODELS, "model < STORE_BACKDROP_MODELS");
    return m_backdropModels[model];
}

// Each slot is overwritten without closing what it held, so call CloseBackdrop before loading
// again. The models' file ids must be consecutive from STORE_BACKDROP_MODEL_FIRST.
void CStore::LoadBackdrop() {
    const Coord3f origin{0, 0, 0};
    for (uint32_t i = 0; i < STORE_BACKDROP_MODELS; ++i) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(STORE_BACKDROP_MODEL_FIRST + i, path);
        m_backdropModels[i] = ModelCreate(path, origin, STORE_BACKDROP_MODEL_FLAGS, nullptr);
    }
}

// Handles are set to null after closing, so a second call finds nothing left to close.
void CStore::CloseBackdrop() {
    if (m_vignetteModel)
        HandleClose(HandleFrom(m_vignetteModel));
    m_vignetteModel = nullptr;
    for (HModel& model : m_backdropModels) {
        if (model)
            HandleClose(HandleFrom(model));
        model = nullptr;
    }
}

void CStore::ChooseBackdrop() {
    const StoreBackdrop& row = StoreBackdropChoose(m_state.GetState(), m_detailsItem);
    if (row.musicCue && m_state.GetState() != STORE_STATE_START_PAGE)
        SndSetMusicMode(STORE_MUSIC_MODE, int32_t(row.musicCue));
    // Only targets change here; the current values follow in OnFrameTick, which is what makes the
    // change a glide and not a jump.
    m_backgroundColour.target = {float(row.r), float(row.g), float(row.b)};
    // The chosen model heads for 1 and the others for 0, so the old one fades out while the new
    // one fades in.
    for (uint32_t i = 0; i < STORE_BACKDROP_MODELS; ++i)
        m_backdropSprings[i].target = i == row.model ? 1.0f : 0.0f;
}

void CStore::OnFrameTick(uintptr_t p1) {
    const auto* tick = reinterpret_cast<const FrameMsgTick*>(p1);
    if (!tick || !std::isfinite(tick->elapsed) || tick->elapsed <= 0)
        return;
    m_backgroundColour.Update(tick->elapsed);
    for (CSmoothDamp& spring : m_backdropSprings)
        spring.Update(tick->elapsed);
}

void CStore::OnFrameRender3d(uintptr_t p1) {
    const auto* render = reinterpret_cast<const FrameMsgRender3d*>(p1);
    // A missing or unusable time step becomes 0, so the models are still drawn but their animation
    // is not moved on.
    const float elapsed =
        render && std::isfinite(render->elapsed) && render->elapsed > 0 ? render->elapsed : 0;
    const Coord3f& c = m_backgroundColour.current;
    // Packed as alpha, red, green, blue from the top byte down: 4, 16, 97 becomes 0xff041061.
    const uint32_t clear = 0xff000000u | uint32_t(ColourByte(c.x)) << 16 |
                           uint32_t(ColourByte(c.y)) << 8 | uint32_t(ColourByte(c.z));

    // Both matrices are saved here and restored by the two pops at the end. A return added in
    // between would leave the stacks unbalanced.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    FrameSetPerspective(m_frameId, STORE_VIEW_FOV, STORE_VIEW_FAR, 0);
    GrTransformLookAt(GR_TRANSFORM_VIEW, Coord3f{-60, 0, 0}, Coord3f{0, 0, 0}, Coord3f{0, 0, -1});
    GrDeviceBeginSubFrame(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, clear);

    TArray<HGrModel> parts{kPartsReserved};
    for (uint32_t i = 0; i < STORE_BACKDROP_MODELS; ++i) {
        if (!m_backdropModels[i])
            continue;
        // The array is shared by all the models. Without this reset the parts of the previous
        // model would be drawn again, with this model's alpha.
        parts.SetCount(0);
        // Faded-out models are animated too, so a model that fades in is already in motion.
        ModelAnimate(m_backdropModels[i], elapsed, &parts, 0);
        const uint32_t count = parts.Count();
        if (!count)
            continue;
        const float opacity = std::clamp(m_backdropSprings[i].current, 0.0f, 1.0f);
        const auto alpha = uint32_t(std::lround(opacity * STORE_BACKDROP_OPACITY * 255.0f));
        for (HGrModel part : parts)
            GrModelSetAlpha(part, alpha);
        GrModelArraySetFrustum(count, parts.Ptr());
        GrDeviceRenderModels(nullptr, count, parts.Ptr(), 0);
    }

    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

void CStore::OnFrameDraw(uintptr_t p1) {
    const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
    if (!draw || !(draw->invalidLayers & (1u << kOverlayLayer)))
        return;
    // The old quad goes before the state is checked, so entering the promotion or start page
    // removes the overlay even though no new one is built.
    if (m_vignetteModel)
        HandleClose(HandleFrom(m_vignetteModel));
    m_vignetteModel = nullptr;
    const uint32_t state = m_state.GetState();
    if (state == STORE_STATE_PROMOTION || state == STORE_STATE_START_PAGE)
        return;
    // The overlay is content of the store frame drawn after its 3-D pass,
    // so it shades the backdrop and lies under every page.
    const float* rect = draw->frame;
    const float height = rect[3] - rect[1];
    const float offset = state == STORE_STATE_STORE_START || state == STORE_STATE_STORE_LAST
                             ? kOverlayCategoryOffset
                             : 0.0f;
    const float texPos[2] = {0, 0};
    // The texture height shrinks by the offset's share of the frame: a height of 700 with offset
    // 105 gives 0.85. A height of 0 takes the full texture and avoids the division.
    const float texDims[2] = {1, height > 0 ? 1 - offset / height : 1};
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(STORE_OVERLAY_ART, path);
    HGrMaterial material = StoreCreateArtMaterial(path, false);
    if (!material)
        return;
    FrameContentAddMaterialQuad(m_frameId, rect, material, texPos, texDims, kOverlayLayer,
                                &m_vignetteModel);
    // Only the local material handle is released; m_vignetteModel stays open for the next rebuild
    // or CloseBackdrop.
    HandleClose(HandleFrom(material));
}

}  // namespace IUi::Store
