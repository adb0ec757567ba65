// The capture flash over a skill image.
#include "Vh/Ui/Game/Controls/GmCtlSkCapture.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>

namespace {

// Builds one model of three textured quads and animates it by time alone. The create message makes
// a record, builds the model and applies a step of zero seconds; each prepare message then adds
// its seconds and sets the colour and the three group transforms from GmCtlSkCaptureLookAt.
// Drawing only hands the same model to the content layer when that is being rebuilt. Once the time
// has run out the frame destroys itself, and the destroy message releases the model and the
// record.
constexpr float CAPTURE_PI = 3.14159265358979f;
constexpr uint32_t CAPTURE_TEXTURE_FLAGS = 0;
constexpr uint32_t CAPTURE_TEX_OP = 4;
constexpr uint32_t CAPTURE_LAYER_FLAGS = 410;
constexpr uint32_t CAPTURE_MATERIAL_FLAGS = 0x20003E0;
constexpr uint32_t CAPTURE_SORT_GROUP = 6;
constexpr float CAPTURE_FADE_FRACTION = 0.1f;  // of the whole time, at each end

// The field order has to follow the vertex format below; the assert in CaptureBuildModel compares
// only the total size, so two swapped fields of equal size would pass it.
struct CaptureVertex {
    float x, y, z;
    uint32_t group;
    float u, v;
};
constexpr uint32_t CAPTURE_FVF = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TEXCOORD0;

// Texture rectangles {left, top, right, bottom} of the three quads.
constexpr float CAPTURE_TEX_RECTS[GM_CTL_SK_CAPTURE_GROUPS][4] = {
    {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
    {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
    {0.390625f, 0.375f, 1.015625f, 1.0f},
};

// One per frame, allocated at create and held through the frame's parameter word; it owns the
// model handle until destroy.
struct CaptureRecord {
    FrameId frameId = 0;
    HGrModel model = nullptr;
    float elapsed = 0;
};

HGrModel CaptureBuildModel() {
    CaptureVertex vertices[4 * GM_CTL_SK_CAPTURE_GROUPS];
    uint16_t indices[6 * GM_CTL_SK_CAPTURE_GROUPS];
    // Each group uses one transform, and group g uses transform g. That matches the group number
    // in the vertices and the index CaptureStep passes to GrModelSetTransform, so the three must
    // change together.
    const uint32_t transformCounts[GM_CTL_SK_CAPTURE_GROUPS] = {1, 1, 1};
    const uint32_t transformIndices[GM_CTL_SK_CAPTURE_GROUPS] = {0, 1, 2};
    for (uint32_t g = 0; g < GM_CTL_SK_CAPTURE_GROUPS; ++g) {
        const float* t = CAPTURE_TEX_RECTS[g];
        // Corners (-1, 1), (1, 1), (1, -1), (-1, -1) take (left, bottom),
        // (right, bottom), (right, top), (left, top).
        CaptureVertex* q = vertices + 4 * g;
        q[0] = {-1, 1, 0, g, t[0], t[3]};
        q[1] = {1, 1, 0, g, t[2], t[3]};
        q[2] = {1, -1, 0, g, t[2], t[1]};
        q[3] = {-1, -1, 0, g, t[0], t[1]};
        const auto base = uint16_t(4 * g);
        // Two triangles share the diagonal from corner 0 to corner 2; for group 1 the base is 4
        // and the indices are 4, 5, 6 and 4, 6, 7.
        const uint16_t quad[6] = {base, uint16_t(base + 1), uint16_t(base + 2),
                                  base, uint16_t(base + 2), uint16_t(base + 3)};
        for (uint32_t i = 0; i < 6; ++i)
            indices[6 * g + i] = quad[i];
    }
    ASSERT_TEXT(GrFvfGetVertexSize(CAPTURE_FVF) == sizeof(CaptureVertex),
                "GrFvfGetVertexSize(CAPTURE_FVF) == sizeof(CaptureVertex)");
    HGrGeoset geoset = GrGeosetCreateGrouped(
        4 * GM_CTL_SK_CAPTURE_GROUPS, CAPTURE_FVF, vertices, 6 * GM_CTL_SK_CAPTURE_GROUPS, indices,
        GM_CTL_SK_CAPTURE_GROUPS, transformCounts, GM_CTL_SK_CAPTURE_GROUPS, transformIndices, 0);

    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(GM_CTL_SK_CAPTURE_ART, path);
    HGrTexture texture = GrTextureLoad(path, CAPTURE_TEXTURE_FLAGS);
    const uint32_t texOp = CAPTURE_TEX_OP, layerFlags = CAPTURE_LAYER_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr,
                                            CAPTURE_MATERIAL_FLAGS, 0);
    HHandle geometry = HandleFrom(geoset);
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    GrModelSetSortGroup(model, CAPTURE_SORT_GROUP);
    // The model is used after these handles are closed, so it must hold its own references; the
    // local ones are dropped here, and the texture's only if it loaded.
    if (texture)
        HandleClose(HandleFrom(texture));
    HandleClose(HandleFrom(material));
    HandleClose(geometry);
    return model;
}

// One animation step of dt seconds: the colour and the groups' transforms.
void CaptureStep(CaptureRecord* record, float dt) {
    record->elapsed += dt;
    const GmCtlSkCaptureLook look = GmCtlSkCaptureLookAt(record->elapsed);
    // The same byte goes into all four channels, so alpha and brightness fade together: 127 gives
    // 0x7F7F7F7F.
    const uint32_t c = look.colorByte;
    GrModelSetColor(record->model, c << 24 | c << 16 | c << 8 | c);
    float size[2] = {0, 0};
    FrameGetPlacement(record->frameId, nullptr, size, nullptr, nullptr);
    const float w = size[0], h = size[1];
    // Not laid out yet: the transforms wait for a size.
    if (!(w > 0) || !(h > 0))
        return;
    const float mean = (w + h) / 2;
    GrTransformPush(GR_TRANSFORM_WORLD);
    for (uint32_t g = 0; g < GM_CTL_SK_CAPTURE_GROUPS; ++g) {
        // The quad's corners lie at -1 and 1, so s is half its side. In a 64 by 64 frame group 2
        // starts at 64 * 0.8 * 1.5 = 76.8, a quad 153.6 wide that reaches past the frame.
        const float s = mean * 0.8f * look.scale[g];
        // Starting again from identity keeps one group's scale and turn out of the next; the push
        // and pop around the loop give the caller its world transform back.
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrTransformScaleTranslate(GR_TRANSFORM_WORLD, Coord3f{s, s, s}, Coord3f{w / 2, h / 2, 0});
        GrTransformRotate(GR_TRANSFORM_WORLD, look.angle[g], Coord3f{0, 0, -1});
        GrModelSetTransform(record->model, g);
    }
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

}  // namespace

GmCtlSkCaptureLook GmCtlSkCaptureLookAt(float t) {
    // Time past the end counts as the end, so a late last step still gives the final values.
    const float x = t / GM_CTL_SK_CAPTURE_SECONDS < 1 ? t / GM_CTL_SK_CAPTURE_SECONDS : 1;
    float b = 1;
    // The fade is linear at both ends: at 0.15 s x is 0.05, b is 0.5 and the byte is 127, and 2.85
    // s gives 127 again on the way out.
    if (x <= CAPTURE_FADE_FRACTION)
        b = x / CAPTURE_FADE_FRACTION;
    else if (x > 1 - CAPTURE_FADE_FRACTION)
        b = 1 - (x - (1 - CAPTURE_FADE_FRACTION)) / CAPTURE_FADE_FRACTION;
    b = b < 0 ? 0 : b > 1 ? 1 : b;
    GmCtlSkCaptureLook look{};
    look.colorByte = uint32_t(std::floor(b * 255));
    look.scale[0] = look.scale[1] = 1 - x / 4;
    // Runs from 1.5 down to 0.75, where it meets the other two groups; halfway it is 1.125 while
    // they are at 0.875.
    look.scale[2] = ((1 - x) * 0.5f + 0.5f) * 1.5f;
    look.angle[0] = x * CAPTURE_PI;
    look.angle[1] = -x * CAPTURE_PI * 3 / 5;
    look.angle[2] = x * CAPTURE_PI / 2;
    return look;
}

uint32_t GmCtlSkCaptureProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<CaptureRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!record, "!obj");
            record = new CaptureRecord;
            record->frameId = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            // CaptureStep uses both the model and the frame id, so both must be set before the
            // first step.
            record->model = CaptureBuildModel();
            // Transparent until the first frame's time has passed.
            CaptureStep(record, 0);
            FrameSetMouseFlags(hdr->frameId, 0, 0xffffffff);
            // The prepare messages carry the time; without this registration the effect would stay
            // transparent and never end.
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_PREPARE);
            break;
        case FRAME_MSG_DESTROY:
            if (record) {
                HandleClose(HandleFrom(record->model));
                delete record;
                *hdr->param = 0;
            }
            break;
        case FRAME_MSG_DRAW:
            // The layer keeps the model between its rebuilds.
            ASSERT_TEXT(record, "ptr");
            if (FrameContentIsRebuilding(hdr->frameId, GM_CTL_SK_CAPTURE_CONTENT_LAYER))
                FrameContentAddModels(hdr->frameId, 1, &record->model,
                                      GM_CTL_SK_CAPTURE_CONTENT_LAYER);
            return 0;
        case FRAME_MSG_PREPARE:
            ASSERT_TEXT(record, "ptr");
            // The step comes before the end test, so the last one past the end leaves the model at
            // colour 0 before the frame goes. The record must not be touched after FrameDestroy,
            // since the destroy message deletes it.
            CaptureStep(record, *reinterpret_cast<const float*>(p1));
            if (record->elapsed > GM_CTL_SK_CAPTURE_SECONDS)
                FrameDestroy(hdr->frameId);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

FrameId GmCtlSkCaptureCreate(FrameId skillImage) {
    const FrameId frameId =
        FrameCreate(skillImage, GM_CTL_SK_CAPTURE_STYLE, GM_CTL_SK_CAPTURE_CHILD_CODE,
                    GmCtlSkCaptureProc, 0, nullptr);
    // The layer is set only on a frame that was made; otherwise the caller gets the zero id back.
    if (frameId)
        FrameSetLayer(frameId, GM_CTL_SK_CAPTURE_LAYER);
    return frameId;
}
