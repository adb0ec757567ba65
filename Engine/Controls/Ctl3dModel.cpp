// The 3-D model view.
#include "Engine/Controls/Ctl3dModel.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/ModelServices.h"

#include <cmath>

namespace {

// Draws an animated model inside a frame and answers the messages that set its camera, light,
// model and sequence. The wrappers at the end pack their arguments into messages; the frame
// procedure keeps a heap record in the frame's param word and stores what arrives there. The
// render message advances the record's clock, animates the model by the time gone since its last
// animation, and draws the parts that animation hands out. Parts are borrowed from the model, so
// they are dropped whenever the model is closed. A sequence needs a model that has already been
// set.
constexpr unsigned CTL_3D_MODEL_PARTS_GROWTH = 64;

struct Ctl3dModelRecord {
    Coord3f eye{0, 0, 0};
    Coord3f target{0, 0, 0};
    // Light and zone are created and closed as a pair; both null means the model is drawn unlit.
    HGrLight light = nullptr;
    HGrLightZone zone = nullptr;
    // An owned handle, closed on replacement, on removal and when the frame is destroyed.
    HModel model = nullptr;
    TArray<HGrModel> parts{CTL_3D_MODEL_PARTS_GROWTH};  // the model's, not referenced
    double time = 0;                                    // the view's clock, seconds
    double animatedTo = 0;                              // the time the model was last animated to
    bool placed = false;  // the model's graphics model has its world transform
};

// Packs R, G, B bytes below a full alpha byte: {0x12, 0x34, 0x56} gives 0xff123456.
uint32_t Ctl3dModelArgb(const uint8_t rgb[3]) {
    return 0xff000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]);
}

// Clearing the handles after closing lets this run again without effect, as it does when a light
// is replaced after being switched off.
void Ctl3dModelCloseLight(Ctl3dModelRecord* record) {
    if (record->light)
        HandleClose(HandleFrom(record->light));
    if (record->zone)
        HandleClose(HandleFrom(record->zone));
    record->light = nullptr;
    record->zone = nullptr;
}

// The part list is emptied together with the model because its entries belong to that model.
// Clearing the placed mark makes the next model receive its own world transform.
void Ctl3dModelCloseModel(Ctl3dModelRecord* record) {
    if (record->model)
        HandleClose(HandleFrom(record->model));
    record->model = nullptr;
    record->parts.SetCount(0);
    record->placed = false;
}

// The model's graphics model (its first part) stands at the world's origin;
// set once, when the model first hands out parts.
void Ctl3dModelPlace(Ctl3dModelRecord* record) {
    // Without a part there is nothing to place, and the mark stays false so that a later render
    // tries again.
    if (record->placed || !record->parts.Count())
        return;
    record->placed = true;
    // The identity is loaded on a pushed level, so the caller's world transform is back after the
    // pop.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(record->parts[0], 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void Ctl3dModelSetLightRecord(Ctl3dModelRecord* record, const Ctl3dModelLight* light) {
    ASSERT_TEXT(light, "light");
    Ctl3dModelCloseLight(record);
    // Both intensities must be 0 to go without a light: diffuse 0 with ambient 0.5 still creates
    // one. The old light is already closed here, so this return leaves the view unlit.
    if (light->diffuseIntensity == 0 && light->ambientIntensity == 0)
        return;
    record->zone = GrLightZoneCreate(0);
    const uint32_t diffuse = Ctl3dModelArgb(light->diffuse);
    const uint32_t ambient = Ctl3dModelArgb(light->ambient);
    record->light =
        GrLightCreateInZone(record->zone, GR_LIGHT_DIRECTIONAL, &diffuse, light->diffuseIntensity);
    GrLightSetDirection(record->light, &light->direction, false);
    GrLightSetAmbient(record->light, &ambient, light->ambientIntensity);
    GrLightDisable(record->light);  // enabled only while the view renders
}

// The old model is closed before the new file is tried, so a refused file leaves an empty view and
// not the previous model. A null name just removes the model.
void Ctl3dModelSetModelFile(FrameId frameId, Ctl3dModelRecord* record, const char16_t* fileName) {
    Ctl3dModelCloseModel(record);
    if (!fileName)
        return;
    const Coord3f origin{0, 0, 0};
    record->model = ModelCreate(fileName, origin, CTL_3D_MODEL_CREATE_FLAGS, nullptr);
    // Only a file without parts is refused: a good model may hand out no
    // parts for a while (its textures are read while frames go on), and the
    // view draws it once it does.
    if (!record->model || !ModelHasContent(record->model)) {
        LogMsg(LOG_ERROR, u"Model view %u: refused model file %s, which has no parts",
               unsigned(frameId), fileName);
        Ctl3dModelCloseModel(record);
        return;
    }
    // A step of zero length collects the parts that are ready without advancing the animation.
    ModelAnimate(record->model, 0, &record->parts, 0);
    // The model starts at the view's present time. If the clock stands at 12.5 s now and at 12.52
    // s on the next render, the model advances 0.02 s, not 12.52 s.
    record->animatedTo = record->time;
    Ctl3dModelPlace(record);
}

void Ctl3dModelRender(FrameId frameId, Ctl3dModelRecord* record, const FrameMsgRender3d* render) {
    // A NaN or infinite step added once would spoil the clock for good, so such steps are dropped,
    // as are negative ones. The clock also runs while there is no model.
    if (std::isfinite(render->elapsed) && render->elapsed > 0)
        record->time += double(render->elapsed);
    if (!record->model)
        return;
    // Parts are collected anew on each render, so the draw below uses what the model hands out
    // now.
    record->parts.SetCount(0);
    ModelAnimate(record->model, float(record->time - record->animatedTo), &record->parts, 0);
    // Recorded before the part count is tested, so time spent without parts is not animated a
    // second time later.
    record->animatedTo = record->time;
    const uint32_t count = record->parts.Count();
    if (!count)
        return;
    // Catches a model that had no parts when it was loaded; for one already placed this does
    // nothing.
    Ctl3dModelPlace(record);

    // The returns above come before these pushes, so each push here meets its pop at the end.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, record->eye, record->target, Coord3f{0, 0, -1});
    FrameSetPerspective(frameId, CTL_3D_MODEL_FOV, CTL_3D_MODEL_FAR, 0);
    GrModelArraySetFrustum(count, record->parts.Ptr());
    // Assigned on each render, so a light changed after the model was loaded reaches its parts;
    // the zone is null when there is no light.
    GrModelArraySetLightZone(count, record->parts.Ptr(), record->zone);

    const uint32_t noColor = 0;
    GrDeviceBeginSubFrame(nullptr, DDI_CLEAR_DEPTH, noColor);
    if (record->light)
        GrLightEnable(record->light);
    GrDevicePushFog(nullptr);
    GrDeviceSetFog(nullptr, noColor, 0, 0);
    GrDeviceSetHaze(nullptr, 0, 0);
    GrDeviceRenderModels(nullptr, count, record->parts.Ptr(), 0);
    if (record->light)
        GrLightDisable(record->light);
    GrDevicePopFog(nullptr);

    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

}  // namespace

// Messages handled here still go on to FrameDefProc at the end. The param word holds the record
// from create to destroy and 0 otherwise.
uint32_t Ctl3dModelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<Ctl3dModelRecord*>(*hdr->param);
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!record, "!*hdr.param");
            record = new Ctl3dModelRecord;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            break;
        case FRAME_MSG_DESTROY:
            if (record) {
                Ctl3dModelCloseLight(record);
                Ctl3dModelCloseModel(record);
                delete record;
                *hdr->param = 0;
            }
            break;
        case FRAME_MSG_RENDER_3D:
            if (record)
                Ctl3dModelRender(frameId, record, reinterpret_cast<const FrameMsgRender3d*>(p1));
            break;
        case CTL_3D_MODEL_MSG_SET_EYE:
        case CTL_3D_MODEL_MSG_SET_TARGET:
        case CTL_3D_MODEL_MSG_SET_LIGHT:
        case CTL_3D_MODEL_MSG_SET_MODEL:
        case CTL_3D_MODEL_MSG_PLAY_SEQUENCE:
            // The setters need the record, so they may be sent only between the frame's creation
            // and its destruction.
            ASSERT_TEXT(record, "*hdr.param");
            if (hdr->msgId == CTL_3D_MODEL_MSG_SET_EYE) {
                ASSERT_TEXT(p1, "eye");
                // The value is copied, so the sender's variable need not outlive the message.
                record->eye = *reinterpret_cast<const Coord3f*>(p1);
            } else if (hdr->msgId == CTL_3D_MODEL_MSG_SET_TARGET) {
                ASSERT_TEXT(p1, "target");
                record->target = *reinterpret_cast<const Coord3f*>(p1);
            } else if (hdr->msgId == CTL_3D_MODEL_MSG_SET_LIGHT) {
                Ctl3dModelSetLightRecord(record, reinterpret_cast<const Ctl3dModelLight*>(p1));
            } else if (hdr->msgId == CTL_3D_MODEL_MSG_SET_MODEL) {
                Ctl3dModelSetModelFile(frameId, record, reinterpret_cast<const char16_t*>(p1));
            } else {
                const auto* sequence = reinterpret_cast<const Ctl3dModelSequence*>(p1);
                ASSERT_TEXT(sequence, "sequence");
                // Without a model the request is dropped, not kept for the next one.
                if (record->model)
                    ModelPlaySequence(record->model, sequence->key, sequence->flags);
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

void Ctl3dModelSetEye(FrameId frameId, const Coord3f& eye) {
    FrameSendMsg(frameId, CTL_3D_MODEL_MSG_SET_EYE, reinterpret_cast<uintptr_t>(&eye), 0);
}

void Ctl3dModelSetTarget(FrameId frameId, const Coord3f& target) {
    FrameSendMsg(frameId, CTL_3D_MODEL_MSG_SET_TARGET, reinterpret_cast<uintptr_t>(&target), 0);
}

void Ctl3dModelSetLight(FrameId frameId, const Coord3f& direction, const uint8_t diffuse[3],
                        float diffuseIntensity, const uint8_t ambient[3], float ambientIntensity) {
    // The initialiser follows the struct's field order, ambient first, not the parameter order.
    // The struct may live on the stack because the handler reads it during the send and keeps no
    // pointer to it.
    Ctl3dModelLight light{{ambient[0], ambient[1], ambient[2]},
                          ambientIntensity,
                          direction,
                          {diffuse[0], diffuse[1], diffuse[2]},
                          diffuseIntensity};
    FrameSendMsg(frameId, CTL_3D_MODEL_MSG_SET_LIGHT, reinterpret_cast<uintptr_t>(&light), 0);
}

void Ctl3dModelSetModel(FrameId frameId, const char16_t* fileName) {
    FrameSendMsg(frameId, CTL_3D_MODEL_MSG_SET_MODEL, reinterpret_cast<uintptr_t>(fileName), 0);
}

void Ctl3dModelPlaySequence(FrameId frameId, uint32_t key, uint32_t flags) {
    // Flags come before the key in the struct, the reverse of the parameters.
    const Ctl3dModelSequence sequence{flags, key};
    FrameSendMsg(frameId, CTL_3D_MODEL_MSG_PLAY_SEQUENCE, reinterpret_cast<uintptr_t>(&sequence),
                 0);
}
