// The game's value bars: the stat bar, the action bar, the marker bar and the
// thin bar, with the fill sources, the sliding and plain fill models and the
// rate arrows they share. See Vh/Ui/Controls/UiCtlProgress.h.
#include "Vh/Ui/Controls/UiCtlProgress.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Vh/Const/ConstAppearance.h"

#include <cmath>
#include <vector>

namespace {

// The layer names fit the stat bar. The action bar puts its text in the border layer and its frame
// in the text layer; the marker bar puts its arrows in the border layer and its border in the text
// layer. Check the draw function before choosing which layer to invalidate.
constexpr uint32_t PROGRESS_LAYER_FILL = 4;
constexpr uint32_t PROGRESS_LAYER_FADE = 5;
constexpr uint32_t PROGRESS_LAYER_BORDER = 6;
constexpr uint32_t PROGRESS_LAYER_TEXT = 8;
constexpr uint32_t PROGRESS_LAYER_OVERLAY = 9;
constexpr uint32_t PROGRESS_TEX_OP = 7;
constexpr uint32_t PROGRESS_FLASH_TEX_OP = 4;
constexpr uint32_t PROGRESS_ART_FLAGS = 26;
constexpr uint32_t PROGRESS_LIST_FLAGS = 18;
constexpr uint32_t PROGRESS_MARKER_LAYER_FLAGS = 410;
constexpr uint32_t PROGRESS_TEXT_LAYOUT = 21;
constexpr uint32_t PROGRESS_TEXT_PLACEMENT = 16;
constexpr uint32_t PROGRESS_ACTION_TEXT_PLACEMENT = 64;
// With a font height of 20, a bar 15 high shows its text and one 13 high does not, unless the text
// is forced.
constexpr float PROGRESS_TEXT_MIN_SHARE = 0.7f;  // of the font height
// Added on both sides of the text rect of a forced text, so the bar's width does not limit it.
constexpr float PROGRESS_TEXT_WIDEN = 5000;
constexpr uint32_t PROGRESS_MAX_MODELS = 64;
constexpr uint32_t PROGRESS_MAX_ARROWS = 16;
// There is one fill per skin, so this value also serves as the index that means no fill.
constexpr uint32_t PROGRESS_ACTION_FILLS = UI_CTL_PROGRESS_ACTION_SKINS;

uint32_t Mask(uint32_t layer) {
    return 1u << layer;
}

void ArtPath(uint32_t fileId, char16_t path[FILE_ID_PATH_CHARS]) {
    FileIdToPath(fileId, path);
}

// Rounds to the nearest whole number and clamps to a byte: 127.5 gives 128, -3 gives 0, 300 gives
// 255. The clamp comes before the conversion because converting a negative double to an unsigned
// type is undefined.
uint32_t RoundByte(double value) {
    const double r = std::floor(value + 0.5);
    return r < 0 ? 0 : r > 255 ? 255 : uint32_t(r);
}

// Nulls the caller's variable as well, so closing twice does no harm and a null model tells that
// nothing is kept.
void CloseModel(HGrModel* model) {
    if (*model)
        HandleClose(HandleFrom(*model));
    *model = nullptr;
}

// ---------------------------------------------------------------------------
// Fill sources

struct FillSet {
    // Owned by the set; non-null means the set is built.
    HFrameImageList list = nullptr;
    // Filled in step with the image allocation, which FillSetBuild asserts.
    TArray<uint32_t> imageIndexToFillSourceIndexLut;
};

// One fill image per source, packed into one image list; team transforms
// recolour a source's copy of the art before it is written.
void FillSetBuild(FillSet* set, UiCtlProgressFill* fills, uint32_t count, const uint32_t* artIds,
                  const ConstColorTransform* const* transforms, const Coord2u& dims,
                  uint32_t headStart, uint32_t headEnd) {
    // A set must be released before it is built again, or its list and materials would be lost.
    ASSERT_TEXT(!set->list, "!ptr->material");
    set->list =
        FrameImageListCreate(GR_FORMAT_ARGB8888, PROGRESS_TEX_OP, PROGRESS_LIST_FLAGS, dims);
    set->imageIndexToFillSourceIndexLut.SetCount(0);
    HGrTexture loaded = nullptr;  // the art of the previous source
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_TEXT(!fills[i].material, "!fillSource->material");
        // Sources of one art (the team fills) each recolour a copy of it.
        if (!i || artIds[i] != artIds[i - 1]) {
            if (loaded)
                HandleClose(HandleFrom(loaded));
            char16_t path[FILE_ID_PATH_CHARS];
            ArtPath(artIds[i], path);
            // The art is kept until a source with another id comes, so sources of one art must be
            // neighbours to share a single load.
            loaded = GrTextureLoad(path, FRAME_IMAGE_LIST_PAGE_FLAGS);
        }
        // Recolouring works on a copy. On the loaded art itself, the second team's transform would
        // be applied on top of the first one's colours.
        HGrTexture texture = loaded ? GrTextureCopy(loaded) : nullptr;
        // An image is allocated even when the art failed to load. Without that, later image
        // indices would no longer match their sources.
        const uint32_t imageIndex = FrameImageListAllocImage(set->list);
        ASSERT_TEXT(set->imageIndexToFillSourceIndexLut.Count() == imageIndex,
                    "imageIndexToFillSourceIndexLut.Count() == imageIndex");
        set->imageIndexToFillSourceIndexLut.Add(i);
        if (!texture)
            continue;
        // Both the whole array and single entries may be null; such a source keeps the art's own
        // colours.
        if (transforms && transforms[i]) {
            const float* t = transforms[i]->t;
            GrTextureAdjustColor(texture, t[0], t[1], t[2], t[3], t[4]);
        }
        FrameImageListSetImage(set->list, imageIndex, texture, Coord2u{0, 0}, 0, 0);
        HandleClose(HandleFrom(texture));
    }
    if (loaded)
        HandleClose(HandleFrom(loaded));
    // A second pass, run after each image was allocated and set, reads back the material and the
    // place of every image in the list.
    for (uint32_t imageIndex = 0; imageIndex < set->imageIndexToFillSourceIndexLut.Count();
         ++imageIndex) {
        UiCtlProgressFill& fill = fills[set->imageIndexToFillSourceIndexLut[imageIndex]];
        Coord2f texDims{}, texPos{};
        fill.material = FrameImageListGetImage(set->list, imageIndex, &texDims, &texPos);
        fill.texRect[0] = texPos.x;
        fill.texRect[1] = texPos.y;
        fill.texRect[2] = texPos.x + texDims.x;
        fill.texRect[3] = texPos.y + texDims.y;
        fill.width = dims.x;
        fill.height = dims.y;
        // Start and end of the moving head inside the art, in the same units as width;
        // UiCtlProgressSlide places the fill by them.
        fill.headStart = headStart;
        fill.headEnd = headEnd;
    }
}

// Clearing the whole source leaves a null material, which makes AddFill fall back to the plain
// fill and lets the build assertions pass next time.
void FillRelease(UiCtlProgressFill* fill) {
    if (fill->material)
        HandleClose(HandleFrom(fill->material));
    *fill = UiCtlProgressFill{};
}

// Leaves the set as it was before FillSetBuild, ready to be built again.
void FillSetRelease(FillSet* set, UiCtlProgressFill* fills, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        FillRelease(&fills[i]);
    if (set->list)
        HandleClose(HandleFrom(set->list));
    set->list = nullptr;
    set->imageIndexToFillSourceIndexLut.Destroy();
}

constexpr uint32_t STAT_FILL_PIXELS = 16;
// The head ends before it starts, so its length is -1. UiCtlProgressSlide copes with this by
// sorting the two edges.
constexpr uint32_t STAT_HEAD_START = 5;
constexpr uint32_t STAT_HEAD_END = 4;
// Shared by all stat bars: built on FRAME_MSG_PROC_INITIALIZE, released on
// FRAME_MSG_PROC_SHUTDOWN.
FillSet s_statSet;
UiCtlProgressFill s_statFills[UI_CTL_PROGRESS_FILLS] = {};

// Fills the art table in three parts: a run of consecutive ids, two single skins at 8 and 9, and
// the team fills. The table starts uninitialised, so together they must cover each index below
// UI_CTL_PROGRESS_FILLS.
void StatFillsBuild() {
    uint32_t artIds[UI_CTL_PROGRESS_FILLS];
    const ConstColorTransform* transforms[UI_CTL_PROGRESS_FILLS] = {};
    for (uint32_t i = 0; i <= UI_CTL_PROGRESS_FILL_CAP; ++i)
        artIds[i] = UI_CTL_PROGRESS_ART_FILL_FIRST + i;
    // StatChooseFill sends skins 7 and 8 to these two places; keep both sides in step.
    artIds[8] = UI_CTL_PROGRESS_ART_FILL_SKIN_7;
    artIds[9] = UI_CTL_PROGRESS_ART_FILL_SKIN_8;
    for (uint32_t colorId = 0; colorId < UI_CTL_PROGRESS_COLOR_IDS; ++colorId) {
        const uint32_t index = UI_CTL_PROGRESS_FILL_TEAM_FIRST + colorId;
        // The team fills share one art and differ in their transform. As neighbours they cost a
        // single load in FillSetBuild.
        artIds[index] = UI_CTL_PROGRESS_ART_FILL_TEAM;
        // Colour id 0 (no team) looks like the last team colour.
        transforms[index] = ConstColorGetTeamTransform(colorId ? colorId : COLOR_COUNT_TEAM);
    }
    FillSetBuild(&s_statSet, s_statFills, UI_CTL_PROGRESS_FILLS, artIds, transforms,
                 Coord2u{STAT_FILL_PIXELS, STAT_FILL_PIXELS}, STAT_HEAD_START, STAT_HEAD_END);
}

constexpr uint32_t ACTION_FILL_WIDTH = 256;
constexpr uint32_t ACTION_FILL_HEIGHT = 16;
// Here the head is 6 long, from 180 to 186 of 256, so most of the art trails to the left of the
// fill's edge.
constexpr uint32_t ACTION_HEAD_START = 180;
constexpr uint32_t ACTION_HEAD_END = 186;
FillSet s_actionSet;
UiCtlProgressFill s_actionFills[PROGRESS_ACTION_FILLS] = {};

// The fill index equals the skin number, which ActionSetSkin relies on. No source is recoloured.
void ActionFillsBuild() {
    uint32_t artIds[PROGRESS_ACTION_FILLS];
    for (uint32_t i = 0; i < PROGRESS_ACTION_FILLS; ++i)
        artIds[i] = UI_CTL_PROGRESS_ART_ACTION_FILL_FIRST + i;
    FillSetBuild(&s_actionSet, s_actionFills, PROGRESS_ACTION_FILLS, artIds, nullptr,
                 Coord2u{ACTION_FILL_WIDTH, ACTION_FILL_HEIGHT}, ACTION_HEAD_START,
                 ACTION_HEAD_END);
}

constexpr uint32_t MARKER_FILL_PIXELS = 16;
constexpr uint32_t MARKER_HEAD_START = 6;
constexpr uint32_t MARKER_HEAD_END = 5;
UiCtlProgressFill s_markerBaseFill = {};
UiCtlProgressFill s_markerHeadFill = {};

// The marker's two fills have a material each instead of a place in an image list, so the texture
// rect is the full 0 to 1.
void MarkerFillBuild(UiCtlProgressFill* fill, uint32_t artId) {
    ASSERT_TEXT(!fill->material, "!fillSource->material");
    char16_t path[FILE_ID_PATH_CHARS];
    ArtPath(artId, path);
    fill->material = FrameArtMaterialCreate(path, PROGRESS_TEX_OP, PROGRESS_MARKER_LAYER_FLAGS);
    fill->texRect[0] = fill->texRect[1] = 0;
    fill->texRect[2] = fill->texRect[3] = 1;
    fill->width = fill->height = MARKER_FILL_PIXELS;
    fill->headStart = MARKER_HEAD_START;
    fill->headEnd = MARKER_HEAD_END;
}

// The rate arrows, shared by every bar that draws them.
HFrameImageList s_rateArrowImageList = nullptr;
// The stat bar's and the marker bar's procedures each hold one reference, taken at initialisation
// and given back at shutdown.
uint32_t s_rateArrowReferenceCount = 0;
constexpr uint32_t RATE_ARROW_FORMAT = 17;
constexpr uint32_t RATE_ARROW_WIDTH = 10;
constexpr uint32_t RATE_ARROW_HEIGHT = 16;
constexpr uint32_t RATE_ARROW_ART_WIDTH = 32;
constexpr uint32_t RATE_ARROW_IMAGES = 2;

void RateArrowsAddRef() {
    // The count is tested before it goes up, so just the first user creates the list.
    if (!s_rateArrowReferenceCount++) {
        char16_t path[FILE_ID_PATH_CHARS];
        ArtPath(UI_CTL_PROGRESS_ART_RATE_ARROWS, path);
        s_rateArrowImageList = FrameImageListCreateFromArt(
            RATE_ARROW_FORMAT, PROGRESS_TEX_OP, PROGRESS_LIST_FLAGS,
            Coord2u{RATE_ARROW_WIDTH, RATE_ARROW_HEIGHT},
            Coord2u{RATE_ARROW_ART_WIDTH, RATE_ARROW_HEIGHT}, path, RATE_ARROW_IMAGES);
    }
}

void RateArrowsRelease() {
    ASSERT_TEXT(s_rateArrowReferenceCount, "sm_referenceCount");
    // The list stays while another procedure still holds a reference.
    if (--s_rateArrowReferenceCount)
        return;
    HandleClose(HandleFrom(s_rateArrowImageList));
    s_rateArrowImageList = nullptr;
}

// ---------------------------------------------------------------------------
// Models

// The models a draw made, for the turn of a vertical bar and the dimmed look.
struct ModelList {
    // Holds handles that FinishModels closes, apart from those the bar keeps.
    HGrModel models[PROGRESS_MAX_MODELS];
    uint32_t count = 0;
    // Takes the caller's handle; past the list's room it is let go at once
    // (a kept model's stays with its keeper).
    void Add(HGrModel model, bool kept = false) {
        // A null model, as from art that made nothing, is skipped, so callers need not test for
        // it.
        if (!model)
            return;
        // A model beyond the 64 places stays in its content layer but misses the later rotation
        // and dimming, which go through this list.
        if (count < PROGRESS_MAX_MODELS)
            models[count++] = model;
        else if (!kept)
            HandleClose(HandleFrom(model));
    }
};

// Builds one model of up to three quads, the limit set by the local arrays. With oneSubmodelEach
// each quad gets its own geometry and material; otherwise they are merged into one geometry that
// uses materials[0].
HGrModel QuadsModel(uint32_t quadCount, const float (*rects)[4], const float (*windows)[4],
                    const HGrMaterial* materials, bool oneSubmodelEach) {
    FrameQuadVertex vertices[4 * 3];
    uint16_t indices[6 * 3];
    HHandle geometry[3];
    HGrMaterial submodelMaterials[3];
    uint32_t submodels = 0;
    if (oneSubmodelEach) {
        for (uint32_t q = 0; q < quadCount; ++q) {
            FrameQuadArrays(rects[q], windows[q], vertices, indices);
            geometry[submodels] =
                HandleFrom(GrGeosetCreate(4, FRAME_QUAD_FVF, vertices, 6, indices, 0));
            submodelMaterials[submodels++] = materials[q];
        }
    } else {
        for (uint32_t q = 0; q < quadCount; ++q) {
            FrameQuadArrays(rects[q], windows[q], vertices + 4 * q, indices + 6 * q);
            // Each quad's indices count from its own first vertex, so they are moved up by 4 per
            // earlier quad: the third quad's refer to vertices 8 to 11.
            for (uint32_t i = 0; i < 6; ++i)
                indices[6 * q + i] = uint16_t(indices[6 * q + i] + 4 * q);
        }
        geometry[0] = HandleFrom(
            GrGeosetCreate(4 * quadCount, FRAME_QUAD_FVF, vertices, 6 * quadCount, indices, 0));
        submodelMaterials[0] = materials[0];
        submodels = 1;
    }
    HGrModel model = GrModelCreate(submodels, geometry, submodelMaterials, nullptr, nullptr);
    // The model has been created from the geometry, so the local handles are given up here.
    for (uint32_t i = 0; i < submodels; ++i)
        HandleClose(geometry[i]);
    GrModelSetDebugId(model, FRAME_MODEL_DEBUG_ID);
    GrModelSetSortGroup(model, FRAME_MODEL_SORT_GROUP);
    // The transform is taken from the current world matrix. Identity is loaded for that moment,
    // and the pop gives the caller's matrix back.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    return model;
}

// A maximum of 0 counts as an empty bar and avoids a division by zero.
double Fraction(uint32_t value, uint32_t max) {
    return max ? double(value) / double(max) : 0.0;
}

// UiCtlProgressSlide decides the horizontal pieces; vertically each spans the whole bar and the
// whole art. They share a material, so one merged geometry is enough.
HGrModel SlideModel(const float rect[4], const UiCtlProgressFill& fill, uint32_t value,
                    uint32_t max) {
    UiCtlProgressQuad quads[3];
    const uint32_t count = UiCtlProgressSlide(rect[0], rect[2], fill, value, max, quads);
    float rects[3][4], windows[3][4];
    HGrMaterial materials[3];
    for (uint32_t q = 0; q < count; ++q) {
        const float r[4] = {quads[q].x0, rect[1], quads[q].x1, rect[3]};
        const float w[4] = {quads[q].u0, fill.texRect[1], quads[q].u1, fill.texRect[3]};
        for (uint32_t i = 0; i < 4; ++i) {
            rects[q][i] = r[i];
            windows[q][i] = w[i];
        }
        materials[q] = fill.material;
    }
    return QuadsModel(count, rects, windows, materials, false);
}

// Used when a source has no art: a filled and an empty rectangle meeting at the value. For 25 of
// 100 on a bar from 0 to 200 the split is at 50.
HGrModel PlainModel(const float rect[4], uint32_t value, uint32_t max) {
    const float split = float(double(rect[0]) + double(rect[2] - rect[0]) * Fraction(value, max));
    const float rects[2][4] = {{rect[0], rect[1], split, rect[3]},
                               {split, rect[1], rect[2], rect[3]}};
    const float windows[2][4] = {{0, 0, 1, 1}, {0, 0, 1, 1}};
    HGrMaterial materials[2] = {
        GrMaterialCreateSolid(UI_CTL_PROGRESS_PLAIN_FILLED, FRAME_MATERIAL_FLAGS, 0),
        GrMaterialCreateSolid(UI_CTL_PROGRESS_PLAIN_EMPTY, FRAME_MATERIAL_FLAGS, 0)};
    HGrModel model = QuadsModel(2, rects, windows, materials, true);
    // The material handles made here are local and are closed once the model exists.
    HandleClose(HandleFrom(materials[0]));
    HandleClose(HandleFrom(materials[1]));
    return model;
}

// The fill of a source (the plain fill without one) added to a layer; the
// caller gets a handle.
HGrModel AddFill(FrameId frameId, const float rect[4], const UiCtlProgressFill* fill,
                 uint32_t value, uint32_t max, uint32_t layer) {
    // A source that exists but has no material is treated like a missing one.
    HGrModel model =
        fill && fill->material ? SlideModel(rect, *fill, value, max) : PlainModel(rect, value, max);
    FrameContentAddModels(frameId, 1, &model, layer);
    return model;
}

// The sign of arrows picks the direction and the image, its size the number. A textWidth of 0
// means that no text stands in the middle. Without a model list the handles are closed right after
// the images are added.
void AddRateArrows(FrameId frameId, uint32_t layer, const float rect[4], int32_t arrows,
                   float arrowHeight, float textWidth, ModelList* models) {
    ASSERT_TEXT(frameId, "frameId");
    ASSERT_TEXT(layer < FRAME_CONTENT_LAYERS, "contentLayer < FRAME_CONTENT_LAYERS");
    ASSERT_TEXT(rect[2] >= rect[0] && rect[3] >= rect[1], "MathRectIsValid(boundingRect)");
    ASSERT_TEXT(arrows != 0, "0 != arrows");
    ASSERT_TEXT(arrowHeight > 0.0f, "arrowHeight > 0.0f");
    ASSERT_TEXT(textWidth >= 0.0f, "textWidth >= 0.0f");
    ASSERT_TEXT(s_rateArrowImageList, "sm_rateArrowImageList");
    float rects[PROGRESS_MAX_ARROWS][4];
    // May return fewer than asked for, since arrows that do not fit the bar are left out.
    const uint32_t count =
        UiCtlProgressArrowRects(rect, arrows, arrowHeight, textWidth, rects, PROGRESS_MAX_ARROWS);
    for (uint32_t i = 0; i < count; ++i) {
        HGrModel model = nullptr;
        FrameContentAddImage(frameId, rects[i], s_rateArrowImageList, arrows > 0 ? 1 : 0, layer,
                             &model);
        if (models)
            models->Add(model);
        else if (model)
            HandleClose(HandleFrom(model));
    }
}

// Text in a layer: true when drawn, with its width.
bool AddText(FrameId frameId, const float barRect[4], const char16_t* text, bool always,
             bool vertical, uint32_t placement, uint32_t layer, ModelList* models, float* width) {
    // False tells the caller that no text takes up room, so the arrows can move closer to the
    // centre.
    if (!text)
        return false;
    const float height = barRect[3] - barRect[1];
    // Text that is not forced is dropped on vertical bars and on bars too low for the font; forced
    // text skips both tests.
    if (!always && (vertical || PROGRESS_TEXT_MIN_SHARE *
                                        FrameTextStyleGetHeight(frameId, FRAME_TEXT_STYLE_DEFAULT) >
                                    height))
        return false;
    const float pixel = FrameGetPixelSize();
    // Moved down by one pixel against the bar.
    float rect[4] = {barRect[0], barRect[1] - pixel, barRect[2], barRect[3] - pixel};
    if (always) {
        rect[0] -= PROGRESS_TEXT_WIDEN;
        rect[2] += PROGRESS_TEXT_WIDEN;
    }
    float bounds[4] = {0, 0, 0, 0};
    FrameTextParams params{0, bounds, nullptr, nullptr, nullptr};
    std::vector<HGrModel> made;
    FrameContentAddText(frameId, text, GR_FONT_TEXT_NUL, rect, PROGRESS_TEXT_LAYOUT,
                        FRAME_TEXT_STYLE_DEFAULT, placement, UI_CTL_PROGRESS_TEXT_COLOR, &params,
                        &made, layer);
    for (HGrModel model : made)
        models->Add(model);
    // The width is measured separately, and just for callers that place something beside the text.
    if (width) {
        FrameMeasureText(frameId, text, GR_FONT_TEXT_NUL, rect, PROGRESS_TEXT_LAYOUT,
                         FRAME_TEXT_STYLE_DEFAULT, bounds);
        *width = bounds[2] - bounds[0];
    }
    return true;
}

// Moves each edge outward by its own amount; 0 leaves an edge where it is.
void Grow(const float rect[4], float left, float bottom, float right, float top, float out[4]) {
    out[0] = rect[0] - left;
    out[1] = rect[1] - bottom;
    out[2] = rect[2] + right;
    out[3] = rect[3] + top;
}

// Hands the model to the list, which closes it at the end of the draw. AddArtSliced16 instead
// returns the handle, for callers that go on changing the model.
void AddArtThirds(FrameId frameId, const float rect[4], uint32_t artId, float dim, uint32_t texOp,
                  uint32_t layer, ModelList* models) {
    char16_t path[FILE_ID_PATH_CHARS];
    ArtPath(artId, path);
    const float dims[2] = {dim, dim};
    HGrModel model = nullptr;
    FrameContentAddArtSlicedThirds(frameId, rect, path, dims, texOp, PROGRESS_ART_FLAGS, layer,
                                   &model);
    models->Add(model);
}

void AddArtSliced16(FrameId frameId, const float rect[4], uint32_t artId, uint32_t texOp,
                    uint32_t layer, HGrModel* out) {
    char16_t path[FILE_ID_PATH_CHARS];
    ArtPath(artId, path);
    const float dims[2] = {32, 32};
    const float insets[4] = {16, 16, 16, 16};
    FrameContentAddArtSliced(frameId, rect, insets, path, dims, texOp, PROGRESS_ART_FLAGS, layer,
                             out);
}

// Turns the models of a vertical bar upright; closes the caller's handles
// of the models it does not keep.
void FinishModels(ModelList* models, bool vertical, const HGrModel* keep, uint32_t keepCount) {
    // The rotation has to come first, while the list still holds its handles; kept models are
    // turned as well.
    if (vertical && models->count)
        CtlProgressRotateModels(models->count, models->models);
    for (uint32_t i = 0; i < models->count; ++i) {
        bool kept = false;
        // Null entries in keep are harmless, because the list holds no null models.
        for (uint32_t k = 0; k < keepCount; ++k)
            kept = kept || keep[k] == models->models[i];
        if (!kept)
            HandleClose(HandleFrom(models->models[i]));
    }
    models->count = 0;
}

// A mask of 0 is let through without a call, so callers can pass whatever bits they gathered.
void Invalidate(FrameId frameId, uint32_t layers) {
    if (layers)
        FrameContentClearLayers(frameId, layers);
}

// The bar's rectangle for drawing: a vertical one rotated.
bool BarRect(const CtlProgressDraw* draw, float rect[4]) {
    for (uint32_t i = 0; i < 4; ++i)
        rect[i] = draw->client[i];
    // A vertical bar is laid out as a horizontal one in a rotated rect, so the drawing code knows
    // one direction. FinishModels turns the models back, and needs the result of this function to
    // do so.
    const bool vertical = CtlProgressRectIsVertical(rect);
    if (vertical)
        CtlProgressRotateRect(rect);
    return vertical;
}

// Takes the whole width on offer and the height of one text line plus 2.
uint32_t CalcSize(FrameId frameId, uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    calc->outSize[0] = calc->availableWidth;
    calc->outSize[1] = FrameTextStyleGetHeight(frameId, FRAME_TEXT_STYLE_DEFAULT) + 2;
    return 0;
}

uint32_t Margins(uintptr_t p2, float left, float bottom, float right, float top) {
    auto* margins = reinterpret_cast<FrameMargins*>(p2);
    ASSERT_TEXT(margins, "clientBorder");
    margins->left = left;
    margins->bottom = bottom;
    margins->right = right;
    margins->top = top;
    return 0;
}

// Makes the engine's progress control the base, which the FrameDefProc calls in the procedures
// below then reach.
uint32_t BaseClass(uintptr_t p1) {
    *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlProgressProc;
    return 0;
}

// ---------------------------------------------------------------------------
// The stat bar

struct StatBar {
    FrameId frameId = 0;
    // Seconds left of the change from previousFill to currentFill; 0 when none is running.
    float fadeTime = 0;
    // UI_CTL_PROGRESS_FILLS means no fill, for which StatFill returns null and the plain fill is
    // drawn.
    uint32_t previousFill = UI_CTL_PROGRESS_FILLS;
    // Kept beyond the draw so that StatTick can lower its alpha without a redraw. The bar owns
    // this handle.
    HGrModel fadeModel = nullptr;
    uint32_t currentFill = UI_CTL_PROGRESS_FILLS;
    // The default is not below any maximum, so no cap is drawn until one is set.
    uint32_t capValue = 0xFFFFFFFF;
    int32_t rate = 0;
    uint32_t skin = UI_CTL_PROGRESS_STAT_SKINS;
    uint32_t colorId = UI_CTL_PROGRESS_COLOR_IDS;
    // The widest text so far. It does not shrink, which keeps the arrows from jumping when the
    // digits change.
    float textWidth = 0;
    uint32_t overlayBits = 0;
};

const UiCtlProgressFill* StatFill(uint32_t index) {
    if (index >= UI_CTL_PROGRESS_FILLS)
        return nullptr;
    // A missing material is accepted just while no set is built, when the plain fill stands in.
    ASSERT_TEXT(s_statFills[index].material || !s_statSet.list, "ptr->material");
    return &s_statFills[index];
}

// Alpha of the old fill: 255 with the full time left, 128 at half time, 0 at the end.
uint32_t StatFadeAlpha(float timeLeft, float seconds) {
    return RoundByte((1.0 - double(UiCtlProgressSmoothStep(1 - timeLeft / seconds))) * 255);
}

// Works out the fill from skin and colour, then starts a fade from the old one if possible.
// Without a colour the skin decides; with one, just the team skin has art and other skins get the
// plain fill.
void StatChooseFill(const FrameMsgHdr* hdr, StatBar* bar) {
    uint32_t fill = UI_CTL_PROGRESS_FILLS;
    if (bar->colorId == UI_CTL_PROGRESS_COLOR_IDS) {
        if (bar->skin <= 6)
            fill = bar->skin;
        else if (bar->skin == 7)
            fill = 8;
        else if (bar->skin == 8)
            fill = 9;
    } else if (bar->skin == UI_CTL_PROGRESS_TEAM_SKIN) {
        ASSERT_TEXT(bar->colorId < UI_CTL_PROGRESS_COLOR_IDS, "colorId < COLOR_IDS");
        fill = UI_CTL_PROGRESS_FILL_TEAM_FIRST + bar->colorId;
    }
    bar->previousFill = bar->currentFill;
    bar->currentFill = fill;
    // A fade needs art on both sides. A dimmed bar does not fade, because StatDraw gives its
    // models one fixed alpha, which would override the fade's.
    if (bar->previousFill == UI_CTL_PROGRESS_FILLS || fill == UI_CTL_PROGRESS_FILLS ||
        (hdr->styles & UI_CTL_PROGRESS_STYLE_DIMMED)) {
        bar->fadeTime = 0;
    } else {
        bar->fadeTime = UI_CTL_PROGRESS_FADE_SECONDS;
        FrameRegisterMsg(bar->frameId, FRAME_MSG_TICK);
    }
    Invalidate(bar->frameId, Mask(PROGRESS_LAYER_FILL) | Mask(PROGRESS_LAYER_FADE));
}

// Running ticks change just the alpha of the kept model. The last one redraws both layers, which
// removes the old fill.
void StatTick(StatBar* bar, float elapsed) {
    if (!(bar->fadeTime > 0))
        return;
    bar->fadeTime -= elapsed;
    if (bar->fadeTime < 0)
        bar->fadeTime = 0;
    if (bar->fadeTime > 0) {
        // The model is null until the fade layer has been drawn, and also while a cap takes its
        // place.
        if (bar->fadeModel)
            GrModelSetAlpha(bar->fadeModel,
                            StatFadeAlpha(bar->fadeTime, UI_CTL_PROGRESS_FADE_SECONDS));
        return;
    }
    Invalidate(bar->frameId, Mask(PROGRESS_LAYER_FILL) | Mask(PROGRESS_LAYER_FADE));
}

// Redraws the layers named in the mask and leaves the others as they are. Models are gathered in
// one list, so turning and dimming happen once at the end.
void StatDraw(const FrameMsgHdr* hdr, StatBar* bar, const CtlProgressDraw* draw) {
    const FrameId frameId = hdr->frameId;
    const uint32_t styles = hdr->styles;
    float rect[4];
    const bool vertical = BarRect(draw, rect);
    ModelList models;
    const uint32_t mask = draw->drawMask;
    if (mask & Mask(PROGRESS_LAYER_FILL))
        models.Add(AddFill(frameId, rect, StatFill(bar->currentFill), draw->curr, draw->max,
                           PROGRESS_LAYER_FILL));
    if (mask & Mask(PROGRESS_LAYER_FADE)) {
        // The layer is drawn anew, so the model of the last draw is let go even if no new one
        // follows.
        CloseModel(&bar->fadeModel);
        // The cap and the fading fill share this layer, and the cap wins. It is drawn as a fill up
        // to capValue.
        if (bar->capValue < draw->max) {
            models.Add(AddFill(frameId, rect, StatFill(UI_CTL_PROGRESS_FILL_CAP), bar->capValue,
                               draw->max, PROGRESS_LAYER_FADE));
        } else if (bar->fadeTime > 0) {
            // The old fill lies over the new one at the same value and fades out, so just the look
            // changes and not the length.
            bar->fadeModel = AddFill(frameId, rect, StatFill(bar->previousFill), draw->curr,
                                     draw->max, PROGRESS_LAYER_FADE);
            GrModelSetAlpha(bar->fadeModel,
                            StatFadeAlpha(bar->fadeTime, UI_CTL_PROGRESS_FADE_SECONDS));
            // Marked as kept because bar->fadeModel owns the handle; the list must not close it.
            models.Add(bar->fadeModel, true);
        }
    }
    if (mask & Mask(PROGRESS_LAYER_BORDER)) {
        float border[4];
        if (!(styles & UI_CTL_PROGRESS_STYLE_THIN)) {
            Grow(rect, 2, 2, 2, 2, border);
            AddArtThirds(frameId, border, UI_CTL_PROGRESS_ART_BORDER, 16, PROGRESS_TEX_OP,
                         PROGRESS_LAYER_BORDER, &models);
        } else {
            // A thin bar's border reaches 7 units past both sides. An end style cuts it flush on
            // its side and picks matching art; the right end is tested first and wins if both are
            // set.
            uint32_t art = UI_CTL_PROGRESS_ART_BORDER_THIN;
            float left = 7, right = 7;
            if (styles & UI_CTL_PROGRESS_STYLE_RIGHT_END) {
                right = 0;
                art = UI_CTL_PROGRESS_ART_BORDER_THIN_RIGHT;
            } else if (styles & UI_CTL_PROGRESS_STYLE_LEFT_END) {
                left = 0;
                art = UI_CTL_PROGRESS_ART_BORDER_THIN_LEFT;
            }
            Grow(rect, left, 2, right, 2, border);
            AddArtThirds(frameId, border, art, 32, PROGRESS_TEX_OP, PROGRESS_LAYER_BORDER, &models);
        }
    }
    if (mask & Mask(PROGRESS_LAYER_TEXT)) {
        float width = 0;
        const bool drawn =
            AddText(frameId, rect, draw->text, (styles & UI_CTL_PROGRESS_STYLE_TEXT_ALWAYS) != 0,
                    vertical, PROGRESS_TEXT_PLACEMENT, PROGRESS_LAYER_TEXT, &models, &width);
        if (drawn && width > bar->textWidth)
            bar->textWidth = width;
        // Without drawn text the arrows get width 0, even if an earlier text left a larger
        // textWidth.
        if (bar->rate)
            AddRateArrows(frameId, PROGRESS_LAYER_TEXT, rect, bar->rate,
                          FrameTextStyleGetHeight(frameId, FRAME_TEXT_STYLE_DEFAULT),
                          drawn ? bar->textWidth : 0, &models);
    }
    // Bit 0x1 alone, bit 0x2 alone and both together have an art each, so the two marks are one
    // image and not two layers.
    if ((mask & Mask(PROGRESS_LAYER_OVERLAY)) && bar->overlayBits) {
        const uint32_t art = bar->overlayBits == 3   ? UI_CTL_PROGRESS_ART_OVERLAY_BOTH
                             : bar->overlayBits == 2 ? UI_CTL_PROGRESS_ART_OVERLAY_1
                                                     : UI_CTL_PROGRESS_ART_OVERLAY_0;
        float overlay[4];
        Grow(rect, 2, 2, 2, 2, overlay);
        char16_t path[FILE_ID_PATH_CHARS];
        ArtPath(art, path);
        const float dims[2] = {16, 16}, pos[2] = {0, 0};
        HGrModel model = nullptr;
        FrameContentAddArt(frameId, overlay, path, dims, pos, dims, PROGRESS_TEX_OP,
                           PROGRESS_ART_FLAGS, PROGRESS_LAYER_OVERLAY, &model);
        models.Add(model);
    }
    // Comes after each model has been made, so it also replaces an alpha set earlier in this draw.
    if (styles & UI_CTL_PROGRESS_STYLE_DIMMED)
        for (uint32_t i = 0; i < models.count; ++i)
            GrModelSetAlpha(models.models[i], UI_CTL_PROGRESS_DIMMED_ALPHA);
    FinishModels(&models, vertical, &bar->fadeModel, 1);
}

// The two overlay messages share this: each changes its own bit and keeps the other, and a redraw
// follows just when the bits really changed.
void StatSetOverlayBit(StatBar* bar, uint32_t bit, bool on) {
    const uint32_t bits = on ? bar->overlayBits | bit : bar->overlayBits & ~bit;
    if (bits == bar->overlayBits)
        return;
    bar->overlayBits = bits;
    Invalidate(bar->frameId, Mask(PROGRESS_LAYER_OVERLAY));
}

// Text the engine control changed: the stat bar draws it in its own layer.
void StatTextChanged(FrameId frameId) {
    Invalidate(frameId, Mask(PROGRESS_LAYER_TEXT));
}

// ---------------------------------------------------------------------------
// The action bar

struct ActionBar {
    FrameId frameId = 0;
    // Own handles to the models of each layer, so a new opacity can be applied without drawing.
    // The fade and flash models are not among them, as their alpha follows another rule.
    TArray<HGrModel> layerModels[FRAME_CONTENT_LAYERS];
    float opacity = 1.0f;
    float fadeTime = 0;
    uint32_t previousFill = PROGRESS_ACTION_FILLS;
    HGrModel fadeModel = nullptr;
    uint32_t currentFill = PROGRESS_ACTION_FILLS;
    // Seconds since the flash began; it counts up, while fadeTime counts down.
    float flashTime = 0;
    HGrModel flashModel = nullptr;
    // Strength of the flash from 0 to 1, multiplied by the opacity.
    float flashValue = 0;
    // 0 and 1 choose the art, and 2 means that no flash is running.
    uint32_t flashKind = 2;
    uint32_t skin = UI_CTL_PROGRESS_ACTION_SKINS;
};

const UiCtlProgressFill* ActionFill(uint32_t index) {
    return index < PROGRESS_ACTION_FILLS ? &s_actionFills[index] : nullptr;
}

// Brings each kept model to the alpha that opacity, fade and flash call for. At opacity 0.5,
// ordinary models get 128, and a flash at strength 0.5 gets 64. It is used after a draw, on
// running ticks and on a new opacity.
void ActionApplyAlphas(ActionBar* bar) {
    if (bar->fadeModel)
        GrModelSetAlpha(
            bar->fadeModel,
            RoundByte((1.0 - double(UiCtlProgressSmoothStep(
                                 1 - bar->fadeTime / UI_CTL_PROGRESS_ACTION_FADE_SECONDS))) *
                      double(bar->opacity) * 255));
    if (bar->flashModel)
        GrModelSetAlpha(bar->flashModel,
                        RoundByte(double(bar->opacity) * 255 * double(bar->flashValue)));
    const uint32_t alpha = RoundByte(double(bar->opacity) * 255);
    for (const TArray<HGrModel>& list : bar->layerModels)
        for (HGrModel model : list)
            GrModelSetAlpha(model, alpha);
}

void ActionReleaseLayer(ActionBar* bar, uint32_t layer) {
    for (HGrModel model : bar->layerModels[layer])
        HandleClose(HandleFrom(model));
    bar->layerModels[layer].SetCount(0);
}

// Duplicates the handles from one index on, because FinishModels will close the list's own. The
// start index keeps models of other layers out of this layer.
void ActionKeep(ActionBar* bar, uint32_t layer, ModelList* models, uint32_t from) {
    for (uint32_t i = from; i < models->count; ++i)
        bar->layerModels[layer].Add(
            HandleAs<HGrModel>(HandleDuplicate(HandleFrom(models->models[i]))));
}

void ActionDraw(const FrameMsgHdr* hdr, ActionBar* bar, const CtlProgressDraw* draw) {
    const FrameId frameId = hdr->frameId;
    const uint32_t mask = draw->drawMask;
    // Just the layers being redrawn lose their kept models; the others are still shown and must go
    // on following the opacity.
    for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
        if (mask & Mask(layer))
            ActionReleaseLayer(bar, layer);
    float rect[4];
    const bool vertical = BarRect(draw, rect);
    ModelList models;
    if (mask & Mask(PROGRESS_LAYER_FILL)) {
        models.Add(AddFill(frameId, rect, ActionFill(bar->currentFill), draw->curr, draw->max,
                           PROGRESS_LAYER_FILL));
        // The fill was the last model added. The fade model joins the list later, so it is not
        // caught here.
        ActionKeep(bar, PROGRESS_LAYER_FILL, &models, models.count - 1);
    }
    if (mask & Mask(PROGRESS_LAYER_FADE)) {
        CloseModel(&bar->fadeModel);
        if (bar->fadeTime > 0) {
            bar->fadeModel = AddFill(frameId, rect, ActionFill(bar->previousFill), draw->curr,
                                     draw->max, PROGRESS_LAYER_FADE);
            models.Add(bar->fadeModel, true);
        }
    }
    if (mask & Mask(PROGRESS_LAYER_BORDER)) {
        const uint32_t from = models.count;
        // No width is asked for, as this bar has no arrows beside its text.
        AddText(frameId, rect, draw->text, false, vertical, PROGRESS_ACTION_TEXT_PLACEMENT,
                PROGRESS_LAYER_BORDER, &models, nullptr);
        ActionKeep(bar, PROGRESS_LAYER_BORDER, &models, from);
    }
    float framed[4];
    // Shared by the frame and the flash, so that the flash lies exactly over the frame.
    Grow(rect, 3, 2, 4, 3, framed);
    if (mask & Mask(PROGRESS_LAYER_TEXT)) {
        HGrModel model = nullptr;
        AddArtSliced16(frameId, framed, UI_CTL_PROGRESS_ART_ACTION_BORDER, PROGRESS_TEX_OP,
                       PROGRESS_LAYER_TEXT, &model);
        models.Add(model);
        // Needed because the list skips a null model: count - 1 would then name a model of another
        // layer.
        if (model)
            ActionKeep(bar, PROGRESS_LAYER_TEXT, &models, models.count - 1);
    }
    if (mask & Mask(PROGRESS_LAYER_OVERLAY)) {
        CloseModel(&bar->flashModel);
        // After a flash the layer is still redrawn once, with nothing added, which takes the old
        // image away.
        if (bar->flashKind != 2) {
            ASSERT_TEXT(bar->flashKind < 2, "flashKind < 2");
            AddArtSliced16(frameId, framed,
                           bar->flashKind ? UI_CTL_PROGRESS_ART_ACTION_FLASH_2
                                          : UI_CTL_PROGRESS_ART_ACTION_FLASH,
                           PROGRESS_FLASH_TEX_OP, PROGRESS_LAYER_OVERLAY, &bar->flashModel);
            models.Add(bar->flashModel, true);
        }
    }
    const HGrModel keep[2] = {bar->fadeModel, bar->flashModel};
    FinishModels(&models, vertical, keep, 2);
    // Fresh models do not carry the bar's opacity yet, nor the current strength of fade and flash.
    ActionApplyAlphas(bar);
}

// Advances fade and flash independently. Each invalidates its layers when it ends, and the alphas
// are set once for both.
void ActionTick(ActionBar* bar, float elapsed) {
    bool changed = false;
    if (bar->fadeTime > 0) {
        bar->fadeTime -= elapsed;
        if (bar->fadeTime <= 0) {
            bar->fadeTime = 0;
            Invalidate(bar->frameId, Mask(PROGRESS_LAYER_FILL) | Mask(PROGRESS_LAYER_FADE));
        }
        changed = true;
    }
    if (bar->flashKind != 2) {
        bar->flashTime += elapsed;
        // The flash rises for 0.2 seconds and falls for one: at 0.1 and at 0.7 seconds its
        // strength is 0.5, and at 1.2 it is over.
        if (bar->flashTime < 0.2f) {
            bar->flashValue = UiCtlProgressSmoothStep(bar->flashTime / 0.2f);
        } else if (bar->flashTime < 1.2f) {
            bar->flashValue = UiCtlProgressSmoothStep(1 - (bar->flashTime - 0.2f));
        } else {
            bar->flashKind = 2;
            bar->flashValue = 0;
            Invalidate(bar->frameId, Mask(PROGRESS_LAYER_OVERLAY));
        }
        changed = true;
    }
    if (changed)
        ActionApplyAlphas(bar);
}

// Starts over even if a flash is running. The layer is redrawn because the other kind has
// different art.
void ActionFlash(ActionBar* bar, uint32_t kind) {
    bar->flashKind = kind;
    bar->flashTime = 0;
    FrameRegisterMsg(bar->frameId, FRAME_MSG_TICK);
    Invalidate(bar->frameId, Mask(PROGRESS_LAYER_OVERLAY));
}

// The skin number doubles as the fill index. As with the stat bar, a change from or to no fill
// switches at once, since the plain fill takes no part in fades.
void ActionSetSkin(ActionBar* bar, uint32_t skin) {
    ASSERT_TEXT(skin <= UI_CTL_PROGRESS_ACTION_SKINS, "skin <= UI_CTL_PROGRESS_ACTION_SKINS");
    if (skin == bar->skin)
        return;
    bar->skin = skin;
    bar->previousFill = bar->currentFill;
    bar->currentFill = skin;
    if (bar->previousFill != PROGRESS_ACTION_FILLS && skin != PROGRESS_ACTION_FILLS) {
        bar->fadeTime = UI_CTL_PROGRESS_ACTION_FADE_SECONDS;
        FrameRegisterMsg(bar->frameId, FRAME_MSG_TICK);
    } else {
        bar->fadeTime = 0;
    }
    Invalidate(bar->frameId, Mask(PROGRESS_LAYER_FILL) | Mask(PROGRESS_LAYER_FADE));
}

// ---------------------------------------------------------------------------
// The marker bar

struct MarkerBar {
    FrameId frameId = 0;
    int32_t rate = 0;
    // Border and fill are each tinted by a blend of their own, with the model kept so that the
    // tint can change between draws.
    HGrModel borderModel = nullptr;
    // Seconds left until borderTo is reached; 0 shows borderTo itself.
    float borderTime = 0;
    uint32_t borderFrom = 0xFFFFFFFF;
    uint32_t borderTo = 0xFFFFFFFF;
    HGrModel fillModel = nullptr;
    float fillTime = 0;
    uint32_t fillFrom = 0xFFFFFFFF;
    uint32_t fillTo = 0xFFFFFFFF;
};

// A model is null until its layer has been drawn; MarkerDraw calls this again for the new one.
void MarkerApplyColors(MarkerBar* bar) {
    if (bar->borderModel)
        GrModelSetColor(bar->borderModel,
                        UiCtlProgressMarkerBlend(bar->borderTime, bar->borderFrom, bar->borderTo));
    if (bar->fillModel)
        GrModelSetColor(bar->fillModel,
                        UiCtlProgressMarkerBlend(bar->fillTime, bar->fillFrom, bar->fillTo));
}

// Starts the new blend from the colour shown at this moment, so a change in mid-blend does not
// jump. That colour must be worked out first, because the next two lines overwrite what it depends
// on.
void MarkerSetColor(float* time, uint32_t* from, uint32_t* to, uint32_t color) {
    *from = UiCtlProgressMarkerBlend(*time, *from, *to);
    *to = color;
    *time = UI_CTL_PROGRESS_MARKER_BLEND_SECONDS;
}

void MarkerDraw(const FrameMsgHdr* hdr, MarkerBar* bar, const CtlProgressDraw* draw) {
    const FrameId frameId = hdr->frameId;
    const uint32_t mask = draw->drawMask;
    float rect[4];
    const bool vertical = BarRect(draw, rect);
    ModelList models;
    if (mask & Mask(PROGRESS_LAYER_FILL)) {
        CloseModel(&bar->fillModel);
        // Built directly and not through AddFill, so the base has no plain fallback. Its handle is
        // kept for the tint.
        bar->fillModel = SlideModel(rect, s_markerBaseFill, draw->curr, draw->max);
        FrameContentAddModels(frameId, 1, &bar->fillModel, PROGRESS_LAYER_FILL);
        models.Add(bar->fillModel, true);
    }
    // The head is a second fill over the same value, drawn in its own art colours and not tinted.
    if (mask & Mask(PROGRESS_LAYER_FADE))
        models.Add(
            AddFill(frameId, rect, &s_markerHeadFill, draw->curr, draw->max, PROGRESS_LAYER_FADE));
    // This bar draws no text, so the arrows are placed with a text width of 0.
    if ((mask & Mask(PROGRESS_LAYER_BORDER)) && bar->rate)
        AddRateArrows(frameId, PROGRESS_LAYER_BORDER, rect, bar->rate,
                      FrameTextStyleGetHeight(frameId, FRAME_TEXT_STYLE_DEFAULT), 0, &models);
    if (mask & Mask(PROGRESS_LAYER_TEXT)) {
        CloseModel(&bar->borderModel);
        float border[4];
        Grow(rect, 3, 3, 3, 3, border);
        char16_t path[FILE_ID_PATH_CHARS];
        ArtPath(UI_CTL_PROGRESS_ART_MARKER_BORDER, path);
        const float dims[2] = {16, 16};
        FrameContentAddArtSlicedThirds(frameId, border, path, dims, PROGRESS_TEX_OP,
                                       PROGRESS_ART_FLAGS, PROGRESS_LAYER_TEXT, &bar->borderModel);
        models.Add(bar->borderModel, true);
    }
    const HGrModel keep[2] = {bar->fillModel, bar->borderModel};
    FinishModels(&models, vertical, keep, 2);
    // New models start without a tint and get the current blend here.
    MarkerApplyColors(bar);
}

// ---------------------------------------------------------------------------
// The thin bar

HGrModel s_whiteRectangleModel = nullptr;
// White, so that the colour set on a model decides what is seen.
constexpr uint32_t WHITE_RECT_ARGB = 0xFFFFFFFF;

// Draws with two lasting models, whose transform and colour are changed in place instead of being
// rebuilt at each change.
struct RectBar {
    FrameId frameId = 0;
    float smoothingTime = UI_CTL_PROGRESS_RECT_SMOOTHING;
    // How far the fill's colour has moved towards white, from 0 to 1. RectSpring brings it back to
    // flashTarget.
    float flashPosition = 0;
    float flashTarget = 0;
    float flashVelocity = 0;
    float opacity = 1.0f;
    HGrModel backgroundModel = nullptr;
    HGrModel foregroundModel = nullptr;
    uint32_t color = 0xFFFFFFFF;
};

// The alpha is the square of the opacity: 0.5 gives 64 and not 128. The background is black at
// that alpha.
void RectApplyColors(RectBar* bar) {
    const uint32_t alpha = RoundByte(double(bar->opacity) * double(bar->opacity) * 255);
    GrModelSetColor(bar->backgroundModel, alpha << 24);
    uint32_t rgb = 0;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        const double c = double((bar->color >> shift) & 0xFF);
        // Moves each channel towards 255 by the flash: a channel of 100 at 0.5 becomes 178. The
        // top byte of the bar's colour is not used, as the opacity supplies the alpha.
        rgb |= RoundByte(c + (255 - c) * double(bar->flashPosition)) << shift;
    }
    GrModelSetColor(bar->foregroundModel, alpha << 24 | rgb);
}

// Scales the two unit squares to the bar. The size is rounded to whole pixels and the fill sits
// inside a one-pixel edge: with pixel size 1, a bar of 102 by 3 and value 1 of 2, the fill is 50
// by 1 at (1, 1).
void RectPlace(const FrameMsgHdr* hdr, RectBar* bar, uint32_t value, uint32_t max) {
    float size[2] = {0, 0};
    FrameGetPlacement(hdr->frameId, nullptr, size, nullptr, nullptr);
    // A frame without a size yet keeps the old transforms. Written with a negation, the test also
    // stops a size that is not a number.
    if (!(size[0] > 0) || !(size[1] > 0))
        return;
    const float p = FrameGetPixelSize();
    const float w = std::round(size[0] / p) * p, h = std::round(size[1] / p) * p;
    double n = std::round(double(w - 2 * p) * Fraction(value, max) / double(p));
    // Keeps the scale above zero for an empty bar; the sliver is far thinner than a pixel.
    if (n < 0.001)
        n = 0.001;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformScaleTranslate(GR_TRANSFORM_WORLD, Coord3f{w, h, 1}, Coord3f{0, 0, 0});
    // Each model takes the world matrix as it stands at this point, so every load must come right
    // before its own call.
    GrModelSetTransform(bar->backgroundModel, 0);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformScaleTranslate(GR_TRANSFORM_WORLD, Coord3f{float(n) * p, h - 2 * p, 1},
                              Coord3f{p, p, 0});
    GrModelSetTransform(bar->foregroundModel, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// For changes that bring no values along; the draw message passes its own to RectPlace.
void RectPlaceNow(const FrameMsgHdr* hdr, RectBar* bar) {
    RectPlace(hdr, bar, CtlProgressGetValue(hdr->frameId), CtlProgressGetMax(hdr->frameId));
}

// Moves the flash towards its target like a critically damped spring, so it comes to rest without
// swinging. A shorter smoothingTime gives a larger omega and a quicker return.
void RectSpring(RectBar* bar, float dt) {
    const double omega = 2.0 / double(bar->smoothingTime);
    const double x = omega * double(dt);
    // Stands in for exp(-x), using the first four terms of the series of exp(x). It stays between
    // 0 and 1 for any positive step, so a long frame cannot make the spring blow up.
    const double k = 1.0 / (1.0 + x + 0.5 * x * x + x * x * x / 6.0);
    const double change = double(bar->flashPosition) - double(bar->flashTarget);
    // Change and temp are taken from the old values before velocity and position are written. From
    // position 1 at rest with target 0 and x = 1, k is 0.375 and the new position 2 * 0.375 =
    // 0.75.
    const double temp = (double(bar->flashVelocity) + omega * change) * double(dt);
    bar->flashVelocity = float((double(bar->flashVelocity) - omega * temp) * k);
    bar->flashPosition = float(double(bar->flashTarget) + (change + temp) * k);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared pieces

const UiCtlProgressFill* UiCtlProgressGetStatFill(uint32_t index) {
    // Unlike StatFill this does not assert: a bad index or a fill that is not built gives null.
    return index < UI_CTL_PROGRESS_FILLS && s_statFills[index].material ? &s_statFills[index]
                                                                        : nullptr;
}

// Eases in and out: 0.25 gives about 0.16, 0.5 gives 0.5. The clamp works on the result and not on
// c, so callers must keep c between 0 and 1.
float UiCtlProgressSmoothStep(float c) {
    const float s = 3 * c * c - 2 * c * c * c;
    return s < 0 ? 0 : s > 1 ? 1 : s;
}

// x is the time left, so the full time gives from, and 0 gives to. The four bytes are blended one
// by one, the top one included, and rounded down: from 0 to 255 at half time gives 127.
uint32_t UiCtlProgressMarkerBlend(float x, uint32_t from, uint32_t to) {
    if (!(x > 0))
        return to;
    const double s = double(UiCtlProgressSmoothStep(1 - x / UI_CTL_PROGRESS_MARKER_BLEND_SECONDS));
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const double f = double((from >> shift) & 0xFF), t = double((to >> shift) & 0xFF);
        const double c = std::floor(f + (t - f) * s);
        out |= uint32_t(c < 0 ? 0 : c > 255 ? 255 : c) << shift;
    }
    return out;
}

// Splits the bar into at most three pieces: the art's first column stretched to the left, the art
// itself around the value, and its last column stretched to the right. The middle piece is always
// made, and the outer ones just where the art leaves room.
uint32_t UiCtlProgressSlide(float x0, float x1, const UiCtlProgressFill& fill, uint32_t value,
                            uint32_t max, UiCtlProgressQuad quads[3]) {
    const double fraction = Fraction(value, max);
    const double a = fill.headStart, b = fill.headEnd, width = fill.width;
    const double d = b - a;
    // Rounded so that the head moves in whole units. The travel is the bar's width less the head's
    // length, so head and value reach the right end together.
    const double f = std::round(double(x0) + (double(x1) - double(x0) - d) * fraction);
    // Sorts the head's edges, since its length d is negative when headEnd lies before headStart.
    const double h0 = f < f + d ? f : f + d, h1 = f < f + d ? f + d : f;
    // Where the art would begin and end if nothing cut it. With start 5, end 4 and width 16 on a
    // bar from 0 to 100, half full gives f = 51, left = 45 and right = 63, and so three pieces.
    const double left = h0 - a, right = h1 + width - b;
    const double u0 = fill.texRect[0], u1 = fill.texRect[2];
    uint32_t count = 0;
    if (left > double(x0))
        quads[count++] = {x0, float(left), float(u0), float(u0)};
    const double from = left > double(x0) ? left : double(x0);
    const double to = right < double(x1) ? right : double(x1);
    // Where the bar cuts the art, the texture is cut by the same amount instead of squeezed. In
    // the same example an empty bar has left = -6, so the piece starts 6/16 into the art.
    quads[count++] = {float(from), float(to), float(u0 + (u1 - u0) * (from - left) / width),
                      float(u1 - (u1 - u0) * (right - to) / width)};
    if (right < double(x1))
        quads[count++] = {float(right), x1, float(u1), float(u1)};
    return count;
}

// Places the arrows beside the text, to the right for a positive count and to the left for a
// negative one. For rect {0, 0, 200, 16}, height 16, text width 40 and 2 arrows, w is 10 and the
// zone 60, so they span 130 to 140 and 140 to 150.
uint32_t UiCtlProgressArrowRects(const float rect[4], int32_t arrows, float arrowHeight,
                                 float textWidth, float (*rects)[4], uint32_t maxRects) {
    // Keeps the 10 by 16 shape of the arrow images.
    const float w = arrowHeight * 10 / 16;
    // Negated in 64 bits, because the lowest 32-bit value has no positive counterpart.
    const uint32_t n = uint32_t(arrows < 0 ? -int64_t(arrows) : int64_t(arrows));
    // Leaves one arrow's width free on each side of the text; without text the gap is three arrow
    // widths.
    const float zone = textWidth > 0 ? textWidth + 2 * w : 3 * w;
    const float cx = (rect[0] + rect[2]) / 2, cy = (rect[1] + rect[3]) / 2;
    uint32_t count = 0;
    for (uint32_t i = 0; i < n && count < maxRects; ++i) {
        float x0, x1;
        if (arrows > 0) {
            // The smaller value wins: next to the text where there is room, otherwise drawn in so
            // that one arrow's width stays free at the bar's end.
            const float a = rect[2] - float(n + 1) * w, b = cx + zone / 2;
            x0 = (a < b ? a : b) + float(i) * w;
            x1 = x0 + w;
        } else {
            const float a = rect[0] + float(n + 1) * w, b = cx - zone / 2;
            x1 = (a > b ? a : b) - float(i) * w;
            x0 = x1 - w;
        }
        // Ends at the first arrow that would leave the bar, so a narrow bar shows fewer or none.
        if (x0 < rect[0] || x1 > rect[2])
            break;
        rects[count][0] = x0;
        rects[count][1] = cy - arrowHeight / 2;
        rects[count][2] = x1;
        rects[count][3] = cy + arrowHeight / 2;
        ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------
// The procedures

uint32_t UiCtlProgressProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Null for the class messages and before creation, so cases that can come then test it. The
    // initialise and shutdown messages handle what all bars share; create and destroy handle the
    // single bar.
    auto* bar = reinterpret_cast<StatBar*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return BaseClass(p1);
        case FRAME_MSG_PROC_INITIALIZE:
            StatFillsBuild();
            RateArrowsAddRef();
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            FillSetRelease(&s_statSet, s_statFills, UI_CTL_PROGRESS_FILLS);
            RateArrowsRelease();
            return 0;
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!bar, "!*hdr.param");
            bar = new StatBar;
            bar->frameId = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(bar);
            // Leaves the switch instead of returning, so that the base control also gets the
            // message and sets itself up.
            break;
        case FRAME_MSG_DESTROY:
            if (bar) {
                CloseModel(&bar->fadeModel);
                delete bar;
                *hdr->param = 0;
            }
            break;
        case FRAME_MSG_GET_MARGINS:
            if (hdr->styles & UI_CTL_PROGRESS_STYLE_THIN)
                return Margins(p2, 0, 0, 0, 0);
            // Matches the 2 units by which StatDraw lets the border stand out from the bar.
            return Margins(p2, 2, 2, 2, 2);
        case FRAME_MSG_CALC_SIZE:
            return CalcSize(hdr->frameId, p1);
        case FRAME_MSG_TICK:
            if (bar)
                StatTick(bar, reinterpret_cast<const FrameMsgTick*>(p1)->elapsed);
            FrameDefProc(hdr, p1, p2);
            // The engine control stops listening when its count stops.
            if (bar && bar->fadeTime > 0 && FrameIsValid(hdr->frameId))
                FrameRegisterMsg(hdr->frameId, FRAME_MSG_TICK);
            return 0;
        case FRAME_MSG_TEXT_DECODED:
        case FRAME_MSG_TEXT_STYLE:
            // The base goes first so that the layer is redrawn after it has handled the change.
            // The frame is tested because it may be gone after that call.
            FrameDefProc(hdr, p1, p2);
            if (FrameIsValid(hdr->frameId))
                StatTextChanged(hdr->frameId);
            return 0;
        case CTL_PROGRESS_MSG_SET_RATE:
            FrameDefProc(hdr, p1, p2);
            // The base may stop the ticks here as well, and a running fade would then stand still.
            if (bar && bar->fadeTime > 0 && FrameIsValid(hdr->frameId))
                FrameRegisterMsg(hdr->frameId, FRAME_MSG_TICK);
            return 0;
        case CTL_PROGRESS_MSG_DRAW_BAR:
            ASSERT_TEXT(bar, "ptr");
            StatDraw(hdr, bar, reinterpret_cast<const CtlProgressDraw*>(p1));
            return 0;
        // Turns the control's change bits into this bar's layers. Border and overlay do not depend
        // on value or text, so they are left alone.
        case CTL_PROGRESS_MSG_INVALIDATE: {
            uint32_t layers = 0;
            if (p1 & 0x1)
                layers |= Mask(PROGRESS_LAYER_FILL);
            if (p1 & 0x2)
                layers |= Mask(PROGRESS_LAYER_FILL) | Mask(PROGRESS_LAYER_FADE);
            if (p1 & 0x4)
                layers |= Mask(PROGRESS_LAYER_TEXT);
            Invalidate(hdr->frameId, layers);
            return 0;
        }
        case UI_CTL_PROGRESS_MSG_OVERLAY:
            ASSERT_TEXT(bar, "ptr");
            StatSetOverlayBit(bar, 0x1, p1 != 0);
            return 0;
        case UI_CTL_PROGRESS_MSG_OVERLAY_2:
            ASSERT_TEXT(bar, "ptr");
            StatSetOverlayBit(bar, 0x2, p1 != 0);
            return 0;
        case UI_CTL_PROGRESS_MSG_CAP:
            ASSERT_TEXT(bar, "ptr");
            if (uint32_t(p1) != bar->capValue) {
                bar->capValue = uint32_t(p1);
                // The cap is drawn in the fade layer, so the fill need not be rebuilt.
                Invalidate(hdr->frameId, Mask(PROGRESS_LAYER_FADE));
            }
            return 0;
        case UI_CTL_PROGRESS_MSG_RATE:
            ASSERT_TEXT(bar, "ptr");
            // The value is signed: a negative rate draws its arrows on the other side.
            if (int32_t(p1) != bar->rate) {
                bar->rate = int32_t(p1);
                Invalidate(hdr->frameId, Mask(PROGRESS_LAYER_TEXT));
            }
            return 0;
        case UI_CTL_PROGRESS_MSG_SKIN:
            ASSERT_TEXT(bar, "ptr");
            // The upper bound itself is allowed and means no skin; the colour message treats its
            // own bound alike.
            ASSERT_TEXT(p1 <= UI_CTL_PROGRESS_STAT_SKINS, "skin <= UI_CTL_PROGRESS_STAT_SKINS");
            if (uint32_t(p1) != bar->skin) {
                bar->skin = uint32_t(p1);
                StatChooseFill(hdr, bar);
            }
            return 0;
        case UI_CTL_PROGRESS_MSG_COLOR:
            ASSERT_TEXT(bar, "ptr");
            ASSERT_TEXT(p1 <= UI_CTL_PROGRESS_COLOR_IDS, "colorId <= COLOR_IDS");
            if (uint32_t(p1) != bar->colorId) {
                bar->colorId = uint32_t(p1);
                StatChooseFill(hdr, bar);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Follows the stat bar's procedure, but handles opacity itself and keeps its models between draws.
uint32_t UiCtlProgressActionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* bar = reinterpret_cast<ActionBar*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return BaseClass(p1);
        case FRAME_MSG_PROC_INITIALIZE:
            ActionFillsBuild();
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            FillSetRelease(&s_actionSet, s_actionFills, PROGRESS_ACTION_FILLS);
            return 0;
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!bar, "!*hdr.param");
            bar = new ActionBar;
            bar->frameId = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(bar);
            // Asks for FRAME_MSG_OPACITY to be left to this bar, which has to combine the opacity
            // with fade and flash.
            FrameSetCustomOpacity(hdr->frameId, true);
            break;
        case FRAME_MSG_DESTROY:
            if (bar) {
                // The bar holds the fade model, the flash model and the duplicates in layerModels;
                // each handle must be closed before the struct goes.
                CloseModel(&bar->fadeModel);
                CloseModel(&bar->flashModel);
                for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
                    ActionReleaseLayer(bar, layer);
                delete bar;
                *hdr->param = 0;
            }
            break;
        case FRAME_MSG_GET_MARGINS:
            return Margins(p2, 4, 2, 4, 2);
        case FRAME_MSG_OPACITY: {
            ASSERT_TEXT(bar, "ptr");
            const float opacity = *reinterpret_cast<const float*>(p1);
            if (opacity != bar->opacity) {
                bar->opacity = opacity;
                // Changes the kept models in place, so an opacity animation costs no redraw.
                ActionApplyAlphas(bar);
            }
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            return CalcSize(hdr->frameId, p1);
        case FRAME_MSG_TICK:
            if (bar)
                ActionTick(bar, reinterpret_cast<const FrameMsgTick*>(p1)->elapsed);
            FrameDefProc(hdr, p1, p2);
            // Fade and flash each need further ticks, and either one alone keeps the registration
            // going.
            if (bar && (bar->fadeTime > 0 || bar->flashKind != 2) && FrameIsValid(hdr->frameId))
                FrameRegisterMsg(hdr->frameId, FRAME_MSG_TICK);
            return 0;
        case CTL_PROGRESS_MSG_DRAW_BAR:
            ASSERT_TEXT(bar, "ptr");
            ActionDraw(hdr, bar, reinterpret_cast<const CtlProgressDraw*>(p1));
            return 0;
        case CTL_PROGRESS_MSG_INVALIDATE: {
            uint32_t layers = 0;
            if (p1 & 0x3)
                layers |= Mask(PROGRESS_LAYER_FILL) | Mask(PROGRESS_LAYER_FADE);
            // The action bar's text lives in the border layer, so a text change clears that one.
            if (p1 & 0x4)
                layers |= Mask(PROGRESS_LAYER_BORDER);
            Invalidate(hdr->frameId, layers);
            return 0;
        }
        case UI_CTL_PROGRESS_ACTION_MSG_FLASH:
        case UI_CTL_PROGRESS_ACTION_MSG_FLASH_2:
            ASSERT_TEXT(bar, "ptr");
            ActionFlash(bar, hdr->msgId == UI_CTL_PROGRESS_ACTION_MSG_FLASH ? 0 : 1);
            return 0;
        case UI_CTL_PROGRESS_ACTION_MSG_SKIN:
            ASSERT_TEXT(bar, "ptr");
            ActionSetSkin(bar, uint32_t(p1));
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t UiCtlProgressMarkerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* bar = reinterpret_cast<MarkerBar*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return BaseClass(p1);
        case FRAME_MSG_PROC_INITIALIZE:
            MarkerFillBuild(&s_markerBaseFill, UI_CTL_PROGRESS_ART_MARKER_BASE);
            MarkerFillBuild(&s_markerHeadFill, UI_CTL_PROGRESS_ART_MARKER_HEAD);
            // The marker bar draws arrows too and must hold its own reference, which the shutdown
            // gives back.
            RateArrowsAddRef();
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            FillRelease(&s_markerBaseFill);
            FillRelease(&s_markerHeadFill);
            RateArrowsRelease();
            return 0;
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!bar, "!*hdr.param");
            bar = new MarkerBar;
            bar->frameId = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(bar);
            // This bar listens from the start and registers again after each tick, so its colour
            // blends need no registration of their own.
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_TICK);
            break;
        case FRAME_MSG_DESTROY:
            if (bar) {
                CloseModel(&bar->borderModel);
                CloseModel(&bar->fillModel);
                delete bar;
                *hdr->param = 0;
            }
            break;
        case FRAME_MSG_GET_MARGINS:
            return Margins(p2, 2, 2, 2, 2);
        case FRAME_MSG_CALC_SIZE:
            return CalcSize(hdr->frameId, p1);
        case FRAME_MSG_TICK:
            if (bar) {
                const float elapsed = reinterpret_cast<const FrameMsgTick*>(p1)->elapsed;
                // Stops at 0, which UiCtlProgressMarkerBlend reads as finished.
                bar->borderTime = bar->borderTime - elapsed > 0 ? bar->borderTime - elapsed : 0;
                bar->fillTime = bar->fillTime - elapsed > 0 ? bar->fillTime - elapsed : 0;
                MarkerApplyColors(bar);
            }
            FrameDefProc(hdr, p1, p2);
            if (FrameIsValid(hdr->frameId))
                FrameRegisterMsg(hdr->frameId, FRAME_MSG_TICK);
            return 0;
        case CTL_PROGRESS_MSG_DRAW_BAR:
            ASSERT_TEXT(bar, "ptr");
            MarkerDraw(hdr, bar, reinterpret_cast<const CtlProgressDraw*>(p1));
            return 0;
        case CTL_PROGRESS_MSG_INVALIDATE:
            // A text change (0x4) is ignored, since this bar shows no text.
            if (p1 & 0x3)
                Invalidate(hdr->frameId, Mask(PROGRESS_LAYER_FILL) | Mask(PROGRESS_LAYER_FADE));
            return 0;
        case UI_CTL_PROGRESS_MARKER_MSG_BORDER_COLOR:
            ASSERT_TEXT(bar, "ptr");
            // p1 is the address of a colour and not the colour itself, so it must not be null;
            // black can still be passed that way.
            ASSERT_TEXT(p1, "borderColor");
            MarkerSetColor(&bar->borderTime, &bar->borderFrom, &bar->borderTo,
                           *reinterpret_cast<const uint32_t*>(p1));
            // Applied at once, so the model's tint agrees with the restarted blend before the next
            // tick.
            MarkerApplyColors(bar);
            return 0;
        case UI_CTL_PROGRESS_MARKER_MSG_FILL_COLOR:
            ASSERT_TEXT(bar, "ptr");
            ASSERT_TEXT(p1, "fillColor");
            MarkerSetColor(&bar->fillTime, &bar->fillFrom, &bar->fillTo,
                           *reinterpret_cast<const uint32_t*>(p1));
            MarkerApplyColors(bar);
            return 0;
        case UI_CTL_PROGRESS_MARKER_MSG_RATE:
            ASSERT_TEXT(bar, "ptr");
            if (int32_t(p1) != bar->rate) {
                bar->rate = int32_t(p1);
                Invalidate(hdr->frameId, Mask(PROGRESS_LAYER_BORDER));
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// The thin bar does not use the fill sources. It clones one white square twice and shows value,
// colour and flash by transforms and model colours.
uint32_t UiCtlProgressRectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* bar = reinterpret_cast<RectBar*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return BaseClass(p1);
        case FRAME_MSG_PROC_INITIALIZE: {
            ASSERT_TEXT(!s_whiteRectangleModel, "!sm_whiteRectangleModel");
            HGrTexture white = GrTextureCreateSolid(WHITE_RECT_ARGB);
            const uint32_t texOp = PROGRESS_TEX_OP, flags = PROGRESS_ART_FLAGS;
            HGrMaterial material = GrMaterialCreate(1, &white, &texOp, &flags, nullptr, nullptr,
                                                    FRAME_MATERIAL_FLAGS, 0);
            // A square of size 1, so the scale in RectPlace is directly the size on screen.
            s_whiteRectangleModel = GrBuildRectModel(GrBuildRectDesc{0, 0, 1, 1}, 0, 0, material);
            HandleClose(HandleFrom(material));
            HandleClose(HandleFrom(white));
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            ASSERT_TEXT(s_whiteRectangleModel, "sm_whiteRectangleModel");
            CloseModel(&s_whiteRectangleModel);
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!bar, "!*hdr.param");
            bar = new RectBar;
            bar->frameId = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(bar);
            // Each bar needs its own clones, because transform and colour belong to the model.
            for (HGrModel* model : {&bar->backgroundModel, &bar->foregroundModel}) {
                *model = GrModelClone(s_whiteRectangleModel);
                GrModelSetDebugId(*model, FRAME_MODEL_DEBUG_ID);
                GrModelSetSortGroup(*model, FRAME_MODEL_SORT_GROUP);
            }
            FrameSetCustomOpacity(hdr->frameId, true);
            // The base control has to be set up first, since RectPlaceNow asks it for value and
            // maximum.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            RectApplyColors(bar);
            RectPlaceNow(hdr, bar);
            return result;
        }
        case FRAME_MSG_DESTROY:
            if (bar) {
                ASSERT_TEXT(bar->backgroundModel, "m_backgroundModel");
                ASSERT_TEXT(bar->foregroundModel, "m_foregroundModel");
                CloseModel(&bar->backgroundModel);
                CloseModel(&bar->foregroundModel);
                delete bar;
                *hdr->param = 0;
            }
            break;
        case FRAME_MSG_GET_MARGINS:
            return Margins(p2, 0, 0, 0, 0);
        case FRAME_MSG_OPACITY: {
            ASSERT_TEXT(bar, "ptr");
            const float opacity = *reinterpret_cast<const float*>(p1);
            if (opacity != bar->opacity) {
                bar->opacity = opacity;
                RectApplyColors(bar);
            }
            return 0;
        }
        case FRAME_MSG_LAYOUT:
        case FRAME_MSG_PLACED: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            // The size is read after the base has handled the message, and just if the frame still
            // exists.
            if (bar && FrameIsValid(hdr->frameId))
                RectPlaceNow(hdr, bar);
            return result;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            calc->outSize[0] = calc->availableWidth;
            // One pixel of fill between the two edge pixels that RectPlace leaves free.
            calc->outSize[1] = 3 * FrameGetPixelSize();
            return 0;
        }
        case FRAME_MSG_TICK:
            if (bar) {
                RectSpring(bar, reinterpret_cast<const FrameMsgTick*>(p1)->elapsed);
                RectApplyColors(bar);
            }
            // Leaves the switch so that the base control gets the tick too.
            break;
        case CTL_PROGRESS_MSG_DRAW_BAR: {
            ASSERT_TEXT(bar, "ptr");
            const auto* draw = reinterpret_cast<const CtlProgressDraw*>(p1);
            // The models already exist, so a draw just adds them to their layers: the background
            // in 0, the fill above it in 1.
            if (draw->drawMask & Mask(0))
                FrameContentAddModels(hdr->frameId, 1, &bar->backgroundModel, 0);
            if (draw->drawMask & Mask(1))
                FrameContentAddModels(hdr->frameId, 1, &bar->foregroundModel, 1);
            RectPlace(hdr, bar, draw->curr, draw->max);
            return 0;
        }
        case CTL_PROGRESS_MSG_INVALIDATE:
            ASSERT_TEXT(bar, "ptr");
            // A new value needs just new transforms; no layer is cleared.
            if (p1 & 0x3)
                RectPlaceNow(hdr, bar);
            return 0;
        case UI_CTL_PROGRESS_RECT_MSG_FLASH:
            ASSERT_TEXT(bar, "ptr");
            // Jumps to full white, and the ticks let it spring back. A second flash during the
            // return starts again from the top.
            bar->flashPosition = 1.0f;
            RectApplyColors(bar);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_TICK);
            return 0;
        case UI_CTL_PROGRESS_RECT_MSG_COLOR:
            ASSERT_TEXT(bar, "ptr");
            ASSERT_TEXT(p1, "color");
            // Compared first, so that setting the same colour again costs nothing. The flash goes
            // on from where it is, now blending from the new colour.
            if (*reinterpret_cast<const uint32_t*>(p1) != bar->color) {
                bar->color = *reinterpret_cast<const uint32_t*>(p1);
                RectApplyColors(bar);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
