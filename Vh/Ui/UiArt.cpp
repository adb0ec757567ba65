// The interface's shared art.
#include "Vh/Ui/UiArt.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// Draws shared interface art into frame content layers, both through helpers called directly and
// through frame message procedures that pass what they do not answer themselves to FrameDefProc.
// An art id becomes a path in a temporary ArtFile just where it is used. The toggle procedure
// depends on message order: its image list is made at initialization, used when the face is drawn
// and closed at shutdown. The bottom bar and quad helpers build their own geometry instead of
// handing a rectangle to the frame layer.
constexpr uint32_t ART_TEX_OP = 7;
constexpr uint32_t ART_FLAGS = 18;
constexpr float HIGHLIGHT_GROW = 2;
constexpr float HIGHLIGHT_DIM = 16;

// One list shared by all toggle frames, not one per frame. It is null before initialization and
// after shutdown, so drawing tests it first.
HFrameImageList s_toggleImages = nullptr;

// Used as a temporary, ArtFile(id).path stays valid until the end of the full expression, which
// covers the call it is passed to. A pointer kept beyond that statement would dangle.
struct ArtFile {
    char16_t path[FILE_ID_PATH_CHARS];
    explicit ArtFile(uint32_t fileId) {
        FileIdToPath(fileId, path);
    }
};

}  // namespace

// With neither flag set it returns before touching outModel, so a caller that reads the model must
// initialize it or check the result.
uint32_t UiArtDrawHighlight(FrameId frameId, const float rect[4], uint32_t layer, bool pressed,
                            bool highlighted, HGrModel* outModel) {
    if (!pressed && !highlighted)
        return 0;
    const uint32_t art = !pressed
                             ? UI_ART_HIGHLIGHT
                             : (highlighted ? UI_ART_HIGHLIGHT_BOTH : UI_ART_HIGHLIGHT_PRESSED);
    // The art reaches 2 units past the item on each side: {10, 10, 50, 30} becomes {8, 8, 52, 32}.
    const float grown[4] = {rect[0] - HIGHLIGHT_GROW, rect[1] - HIGHLIGHT_GROW,
                            rect[2] + HIGHLIGHT_GROW, rect[3] + HIGHLIGHT_GROW};
    const float dims[2] = {HIGHLIGHT_DIM, HIGHLIGHT_DIM};
    FrameContentAddArtSlicedThirds(frameId, grown, ArtFile(art).path, dims, ART_TEX_OP, 0, layer,
                                   outModel);
    return 1;
}

uint32_t UiArtPanelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // The panel lives in layer 0, so it is added only when bit 0 says that layer is being
            // rebuilt. The message still goes on to FrameDefProc afterwards.
            if (draw->invalidLayers & 0x1) {
                const float dims[2] = {128, 128};
                FrameContentAddArtSlicedThirds(hdr->frameId, draw->frame,
                                               ArtFile(UI_ART_PANEL).path, dims, ART_TEX_OP, 0, 0,
                                               nullptr);
            }
            break;
        }
        // Left, like the hit test below, without reaching FrameDefProc, so these values are the
        // final answer.
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {8, 10, 16, 14};
            return 0;
        case FRAME_MSG_HIT_TEST:
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

void UiArtAddBanner(FrameId frameId, float width, uint32_t layer) {
    // Only the target rectangle follows the width. The source stays the whole 256 x 64 image, so a
    // 512-unit banner shows it stretched to twice its width at the same height.
    const float rect[4] = {0, 0, width, 64};
    const float dims[2] = {256, 64};
    const float pos[2] = {0, 0};
    const float size[2] = {256, 64};
    FrameContentAddArt(frameId, rect, ArtFile(UI_ART_BANNER).path, dims, pos, size, ART_TEX_OP,
                       ART_FLAGS, layer, nullptr);
}

void UiArtBottomBarVertices(float width, FrameQuadVertex vertices[8]) {
    float cap = UI_ART_BOTTOM_BAR_CAP;
    float capU = UI_ART_BOTTOM_BAR_CAP_U;
    // Below 768 units two full caps would overlap, so each takes half the width and the middle
    // quad collapses: at 400, xs is {0, 200, 200, 400}.
    if (width < 2 * UI_ART_BOTTOM_BAR_CAP) {
        cap = width / 2;
        capU = cap / UI_ART_BOTTOM_BAR_CAP;
    }
    const float xs[4] = {0, cap, width - cap, width};
    // The right cap runs back to 0 and so mirrors the left one. Equal values at the two inner
    // edges make the middle repeat a single texture column.
    const float us[4] = {0, capU, capU, 0};
    for (uint32_t i = 0; i < 4; ++i) {
        const float x = FrameSnapToPixel(xs[i]) + 0.0f;  // never -0
        // Each x yields a pair, the even index on the lower edge and the odd one on the upper. The
        // index list in UiArtAddBottomBar relies on this order.
        vertices[2 * i] = {x, 0, 0, us[i], 1};
        vertices[2 * i + 1] = {x, FrameSnapToPixel(UI_ART_BOTTOM_BAR_HEIGHT), 0, us[i], 0};
    }
}

void UiArtAddBottomBar(FrameId frameId, const float size[2], uint32_t layer) {
    FrameQuadVertex vertices[8];
    UiArtBottomBarVertices(size[0], vertices);
    // Two triangles for each of the three quads, all wound the same way. Neighbours share a vertex
    // pair: the quads use vertices 0 to 3, 2 to 5 and 4 to 7.
    static constexpr uint16_t INDICES[18] = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6, 6, 5, 7};
    HGrGeoset geoset = GrGeosetCreate(8, FRAME_QUAD_FVF, vertices, 18, INDICES, 0);
    ASSERT_TEXT(geoset, "geoset");
    HGrMaterial material =
        FrameArtMaterialCreate(ArtFile(UI_ART_BOTTOM_BAR).path, ART_TEX_OP, ART_FLAGS);
    HHandle geometry = HandleFrom(geoset);
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    // The geoset and material references are dropped before the model is tested, so the early
    // return below leaks neither.
    HandleClose(geometry);
    if (material)
        HandleClose(HandleFrom(material));
    if (!model)
        return;
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    FrameContentAddModels(frameId, 1, &model, layer);
    HandleClose(HandleFrom(model));
}

uint32_t UiArtBulletProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_DRAW) {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        if (draw->invalidLayers & 0x1) {
            // The first line's baseline: 12 units below the top.
            const float left = draw->client[0];
            // With client[0] = 20 and client[3] = 100 the baseline is 88 and the rectangle {4, 76,
            // 20, 92}: a 16-unit square whose right edge touches the client area, leaving the
            // text's own space free.
            const float baseline = draw->client[3] - 12;
            const float rect[4] = {left - 16, baseline - 12, left, baseline + 4};
            const float dims[2] = {16, 16};
            const float pos[2] = {0, 0};
            FrameContentAddArt(hdr->frameId, rect, ArtFile(UI_ART_BULLET).path, dims, pos, dims,
                               ART_TEX_OP, 0, 0, nullptr);
        }
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t UiArtToggleProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        // The button class underneath supplies the checked and pushed states that the face drawing
        // asks for.
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlBtnProc;
            return 0;
        case FRAME_MSG_PROC_INITIALIZE:
            // Cells of 32 x 16 in a 64 x 32 texture give room for four, of which three are used.
            // Their indices 0 to 2 are the values the draw code picks.
            s_toggleImages =
                FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, ART_TEX_OP, 0, Coord2u{32, 16},
                                            Coord2u{64, 32}, ArtFile(UI_ART_TOGGLE).path, 3);
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            if (s_toggleImages)
                HandleClose(HandleFrom(s_toggleImages));
            // Clearing the handle keeps a later draw or a second shutdown from using a closed
            // list.
            s_toggleImages = nullptr;
            return 0;
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            // Other elements of the button fall through to FrameDefProc.
            if (element->element != CTLBTN_ELEMENT_FACE)
                break;
            uint32_t image = 0;
            // Disabled is tested first, so a checked but disabled toggle shows image 2. Hovered,
            // checked and pushed share image 1, so they look alike.
            if (!FrameIsEnabledInTree(hdr->frameId))
                image = 2;
            else if (FrameHasMouseFocus(hdr->frameId) || CtlBtnGetChecked(hdr->frameId) ||
                     CtlBtnGetPushed(hdr->frameId))
                image = 1;
            if (s_toggleImages)
                FrameContentAddImage(hdr->frameId, element->rect, s_toggleImages, image,
                                     element->layer, static_cast<HGrModel*>(element->outModel));
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            // The size is fixed at that of one image cell, whatever the message offers.
            auto* size = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            size->outSize[0] = 32;
            size->outSize[1] = 16;
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

HGrGeoset UiArtMakeQuadGeoset(const float size[2], uint32_t sets, const float (*extents)[2],
                              const float (*origins)[2]) {
    ASSERT_TEXT(sets <= GR_FVF_TEXCOORD_SETS, "sets <= GR_FVF_TEXCOORD_SETS");
    uint32_t fvf = GR_FVF_POSITION;
    // Builds the format by shifting, so it relies on the texture coordinate flags being
    // consecutive bits from GR_FVF_TEXCOORD0.
    for (uint32_t i = 0; i < sets; ++i)
        fvf |= GR_FVF_TEXCOORD0 << i;
    // Counted in floats, not bytes: two sets give 7, so vertex 2 starts at float 14. The array is
    // sized for the maximum and packed at this stride, leaving its tail unused for fewer sets.
    const uint32_t stride = 3 + 2 * sets;
    float vertices[4 * (3 + 2 * GR_FVF_TEXCOORD_SETS)] = {};
    const float corners[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    for (uint32_t v = 0; v < 4; ++v) {
        float* out = vertices + v * stride;
        out[0] = corners[v][0] * size[0];
        out[1] = corners[v][1] * size[1];
        out[2] = 0;
        // Texture coordinates in the order origin, + x, + y, + both.
        const float tx = float(v & 1), ty = float(v >> 1);
        // Vertices 0 and 1 lie on the edge y = h but have ty = 0, so origins belongs to that edge
        // and the extent runs towards y = 0. Vertex 3, at (w, 0), gets origin plus the full extent
        // in both directions.
        for (uint32_t i = 0; i < sets; ++i) {
            out[3 + 2 * i] = origins[i][0] + tx * extents[i][0];
            out[4 + 2 * i] = origins[i][1] + ty * extents[i][1];
        }
    }
    static constexpr uint16_t INDICES[6] = {0, 1, 2, 1, 3, 2};
    return GrGeosetCreate(4, fvf, vertices, 6, INDICES, 0);
}
