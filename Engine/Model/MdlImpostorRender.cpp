// Impostor pictures (MdlImpostorRender.h).
#include "Engine/Model/MdlImpostorRender.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrStoredMaterial.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlAnimate.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlInterface.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlSequence.h"
#include "Engine/Model/MdlShaders.inc"

namespace {

constexpr uint32_t CAPS_PIXEL_SHADERS = 0x8000;
constexpr uint32_t SER_BLEND_ALPHA = 6;
// A Direct3D-9-shaped back end folds the picture blended by its alpha; the
// OpenGL ES one runs the programs, which fade the picture into the haze.
constexpr GrStoredLayer IMPOSTOR_LAYERS[1] = {{SER_BLEND_ALPHA, 0, 0, 0}};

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
            MdlPlaySequence(temp, 0x8985FC36, 2);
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

void ImpostorMaterialDesc(GrStoredMaterialDesc* desc) {
    static const CGrMatFileWriter::Program programs[2] = {
        {1, GR_MATPROG_VERTEX, GR_SHADER_MODEL_IMPOSTOR_VERT},
        {1, GR_MATPROG_FRAGMENT, GR_SHADER_MODEL_IMPOSTOR_FRAG},
    };
    *desc = {"impostor", 1, 0, GR_SORT_TRANSLUCENT, 0, 1, IMPOSTOR_LAYERS, 2, programs};
}

HGrMaterial ImpostorCreateMaterial(HGrTexture renderTarget) {
    GrStoredMaterialDesc desc;
    ImpostorMaterialDesc(&desc);
    if (HGrMaterial mtl = GrStoredMaterialCreate(desc, &renderTarget, IMPOSTOR_MATERIAL_FLAGS))
        return mtl;
    // The core refused the stored form (logged): the plain picture.
    const uint32_t texOp = 0, texFlags = 0, texTransform = 0;
    return GrMaterialCreate(1, &renderTarget, &texOp, &texFlags, nullptr, &texTransform,
                            IMPOSTOR_MATERIAL_FLAGS, 0);
}
