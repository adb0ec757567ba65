// Impostor pictures (MdlImpostorRender.h).
#include "Engine/Model/MdlImpostorRender.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlAnimate.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlInterface.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlSequence.h"
#include "Engine/Model/MdlShaders.inc"

namespace {

constexpr uint32_t CAPS_PIXEL_SHADERS = 0x8000;
constexpr uint32_t SER_BLEND_ALPHA = 6;
// A Direct3D-9-shaped back end folds the layer (the picture blended by its
// alpha); the OpenGL ES one runs the programs, which fade the picture into
// the haze.
// The pass's blend: the picture's colour comes multiplied by its alpha
// (one, inverse source alpha), and its empty texels are not drawn at all
// (alpha test, alpha >= 1), so they leave the depth of what is behind.
// Words: the masks of render states 0-31 and 32-63, then the values of
// alpha test 15, source 19 and destination blend 20, cull 22 (none: the
// tilt may turn the quad), alpha reference 24, alpha function 25 and
// blending 27.
constexpr uint32_t IMPOSTOR_RENDER_STATES[9] = {
    1u << 15 | 1u << 19 | 1u << 20 | 1u << 22 | 1u << 24 | 1u << 25 | 1u << 27,
    0,
    1,
    2,
    6,
    1,
    1,
    7,
    1};

void DrawOnce(const TArray<HGrModel>& models) {
    if (models.Count())
        GrDeviceRenderModels(nullptr, models.Count(), models.Ptr(), 0);
    GrDeviceEndSubFrame(nullptr);
}

}  // namespace

void ImpostorRenderPicture(const ImpostorRenderRequest& req) {
    HModel temp = nullptr;
    if (req.geom && req.geom->m_name) {
        temp = ModelCreate(req.geom->m_name, &req.position,
                           req.variant ? IMPOSTOR_CREATE_FLAGS_VARIANT : IMPOSTOR_CREATE_FLAGS,
                           nullptr);
        if (temp) {
            MdlSetPosition(temp, req.position, req.forward, {0, 0, -1});
            if (CModel* m = MdlModelFromHandle(temp))
                m->m_state |= IMPOSTOR_STATE_FLAGS;
            MdlPlaySequence(temp, IMPOSTOR_SEQUENCE_KEY, 2);
        }
    }

    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, req.projRect, req.projDepth);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, req.eye,
                      {req.position.x, req.position.y, req.position.z - 76}, {0, 0, -1});

    TArray<HGrModel> models{8};
    if (temp)
        MdlAnimate(temp, 0, &models, 0);
    if (models.Count())
        GrModelArraySetFrustum(models.Count(), models.Ptr());
    GrDeviceSetRenderTarget(nullptr, req.renderTarget, true, nullptr);
    GrDevicePushFog(nullptr);
    GrDeviceSetFog(nullptr, 0, 0, 0);
    GrDeviceSetHaze(nullptr, 0, 0);
    uint32_t debugMode = GrDeviceGetDebugMode(nullptr);
    bool debugChanged = debugMode != 1 && debugMode != 0;
    if (debugChanged)
        GrDeviceSetDebugMode(nullptr, 0);
    GrDeviceSetViewport(nullptr, req.rect[0], req.rect[1], req.rect[2], req.rect[3]);
    GrDeviceBeginSubFrame(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, 0);
    if (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & CAPS_PIXEL_SHADERS) {
        if (req.noLayered) {
            if (temp)
                ModelAddEffect(temp, IMPOSTOR_DRAW_EFFECT);
            DrawOnce(models);
        } else {
            DrawOnce(models);
            if (temp)
                ModelAddEffect(temp, IMPOSTOR_DRAW_EFFECT);
            GrDeviceBeginSubFrame(nullptr, 0, 0);
            DrawOnce(models);
        }
    } else {
        DrawOnce(models);
    }
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);  // back to the frame
    GrDeviceSetViewport(nullptr, 0, 0, 1, 1);
    GrDevicePopFog(nullptr);
    if (debugChanged)
        GrDeviceSetDebugMode(nullptr, debugMode);

    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    if (temp)
        HandleClose(HandleFrom(temp));
}

void ImpostorMaterialWrite(CGrMatFileWriter* writer) {
    GrMatHeader header{};
    header.texArrayRange = 1;
    header.sortOrder = GR_SORT_TRANSLUCENT;
    header.texTransformRange = 1;  // slot 0: the picture's rectangle in its sheet
    header.textureCount = 1;
    for (uint32_t& mask : header.textureMask)
        mask = 1;
    uint32_t collage = 0;  // the first code that wants no cube texture
    while (GrMatFileCollageMask(collage) & 1)
        ++collage;
    writer->AddHeader(header, collage);
    const uint32_t op = SER_BLEND_ALPHA, flags = 0, transform = 0, texture = 0;
    const int32_t texArray = 0;
    writer->AddLayers(1, &op, &flags, &texArray, &transform, &texture);
    const CGrMatFileWriter::Program programs[3] = {
        {0, GR_MATPROG_VERTEX, GR_SHADER_MODEL_IMPOSTOR_VERT},
        {0, GR_MATPROG_FRAGMENT, GR_SHADER_MODEL_IMPOSTOR_FRAG},
        {0, GR_MATPROG_RENDER_STATES, reinterpret_cast<const char*>(IMPOSTOR_RENDER_STATES),
         sizeof(IMPOSTOR_RENDER_STATES)},
    };
    writer->AddPrograms(3, programs);
}

HGrMaterial ImpostorCreateMaterial(HGrTexture renderTarget) {
    CGrMatFileWriter writer;
    ImpostorMaterialWrite(&writer);
    const uint32_t transform = 0;
    HGrMaterial mtl = GrMaterialCreateFromMemory(writer.Size(), writer.Bytes(), 1, &renderTarget, 1,
                                                 &transform, IMPOSTOR_MATERIAL_FLAGS);
    if (mtl && GrMaterialIsValid(mtl))
        return mtl;
    LogMsg(LOG_ERROR, "The impostor material is invalid; pictures are shown plain.");
    if (mtl)
        HandleClose(HandleFrom(mtl));
    const uint32_t texOp = 0, texFlags = 0;
    return GrMaterialCreate(1, &renderTarget, &texOp, &texFlags, nullptr, &transform,
                            IMPOSTOR_MATERIAL_FLAGS, 0);
}
