// The model system's own record of ModelServices.h: the map world's calls
// reach the model instances, the model interface, collision data and
// cluster models, model views, wind, animation, placement, sequences and
// effect models here.
#include "Engine/Model/MdlAnimate.h"
#include "Engine/Model/MdlCluster.h"
#include "Engine/Model/MdlEffectModel.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlInterface.h"
#include "Engine/Model/MdlMaterial.h"
#include "Engine/Model/MdlSequence.h"
#include "Engine/Model/MdlView.h"
#include "Engine/Model/ModelServices.h"

#include <cstring>

namespace {

// Builds the table of calls through which the map world reaches the model code, and hands it over.
// Each entry is a lambda without captures that ignores its first argument and adapts the table's
// signature to a model function: references become addresses, integer results become bool, and ids
// or handles are tested first where the entry needs it. The lambdas share no state; what they
// change lives in the model instances or behind the caller's pointers. ModelInstallServices builds
// the table once and passes its address on, so it has to run before anyone calls through the
// record.
ModelServices MakeRecord() {
    ModelServices s{};
    // Any nonzero variant becomes lighting mode 1, so variants 1 and 5 look the same from here on.
    s.setMaterialVariant = [](void*, uint32_t variant) { ModelSetLightingMode(variant ? 1 : 0); };
    // Only a positive step asks for the wait to be disabled; zero and negative steps pass false.
    s.texturesImmediate = [](void*, int32_t step) { ModelDisableTextureWait(step > 0); };
    s.getFileFlags = [](void*, HModel model) { return MdlGetFileFlags(model); };
    // Two answers come back: changed takes the function's own result, while the return value tells
    // whether a geoset handle is there after the call. A caller can therefore get true with
    // changed false, and must pass valid pointers for both, as they are used without a test.
    s.queryGeoset = [](void*, HModel model, const Coord3f& point, uint32_t layer, float radius,
                       HGrGeoset* geoset, uint32_t* checksum, bool* changed) {
        *changed = ModelGetCollisionGeoset(model, point, layer, radius, geoset, checksum);
        return *geoset != nullptr;
    };
    s.create = [](void*, const char16_t* fileName, const Coord3f& position, uint32_t flags,
                  const HGrTexture overrides[MODEL_BLIT_IDS]) {
        return ModelCreate(fileName, &position, flags, overrides);
    };
    s.viewSetCurrent = [](void*, const Coord3f& eye, const Coord3f& direction) {
        MdlViewSetCurrent(eye, direction);
    };
    s.setWind = [](void*, const Coord3f& wind) { MdlSetWind(wind); };
    s.animate = [](void*, HModel model, float seconds, TArray<HGrModel>* models, uint32_t flags) {
        MdlAnimate(model, seconds, models, flags);
    };
    s.setPosition = [](void*, HModel model, const Coord3f& position, const Coord3f& forward,
                       const Coord3f& up) { MdlSetPosition(model, position, forward, up); };
    s.setScale = [](void*, HModel model, float scale) { MdlSetScale(model, scale); };
    s.playSequence = [](void*, HModel model, uint32_t key, uint32_t flags) {
        MdlPlaySequence(model, key, flags);
    };
    s.setSortGroup = [](void*, HModel model, uint32_t group) { MdlSetSortGroup(model, group); };
    s.setOpacity = [](void*, HModel model, uint8_t opacity) { MdlSetOpacity(model, opacity); };
    s.getBounds = [](void*, HModel model, uint32_t which, float* radius, float* upper,
                     float* lower) { MdlGetBounds(model, which, radius, upper, lower); };
    s.getTexture = [](void*, HModel model, uint32_t blitId) {
        // The handle starts as null, so an id outside the blit table answers null and
        // ModelGetTexture is not called. The null last argument leaves out the second texture,
        // which getFileTexture asks for instead.
        HGrTexture current = nullptr;
        if (blitId < MODEL_BLIT_IDS)
            ModelGetTexture(model, blitId, &current, nullptr);
        return current;
    };
    s.setTextureSlot = [](void*, HModel model, uint32_t blitId, HGrTexture texture) {
        if (blitId < MODEL_BLIT_IDS)
            ModelSetBlitTexture(model, blitId, texture);
    };
    s.restoreTexture = [](void*, HModel model, uint32_t blitId) {
        if (blitId < MODEL_BLIT_IDS)
            MdlRestoreTexture(model, blitId);
    };
    s.setEffectView = [](void*, HModel model, uint32_t kind) { ModelSetEffectModel(model, kind); };
    s.setTextureViewMode = [](void*, HModel model, uint32_t mode) {
        ModelSetMaterialMode(model, mode);
    };
    s.setDistanceLimit = [](void*, HModel model, float distance) {
        ModelSetImpostorDistance(model, distance);
    };
    s.intersectLayers = [](void*, HModel model, const Coord3f& origin, const Coord3f& direction,
                           float minDistance, float* distance, uint32_t* layer) {
        return ModelIntersectCollision(model, origin, direction, minDistance, distance, layer);
    };
    s.layerAltitude = [](void*, HModel model, const Coord3f& point, uint32_t layer, uint32_t value,
                         float* altitude) {
        // Layer 0 answers false before any query is made, and altitude then keeps what the caller
        // had in it. The whole-number value goes on as a float.
        return layer && ModelGetCollisionHeight(model, point, layer, float(value), altitude);
    };
    s.openCollisionData = [](void*, const char16_t* fileName, uint32_t* error) {
        return MdlOpenCollisionData(fileName, error);
    };
    s.readCollisionData = [](void*, HFile file, uint32_t* flags,
                             TArray<ModelCollisionPoint>* outline,
                             TArray<ModelCollisionShape>* shapes) {
        if (!file)
            return false;
        // The result true means that a file was there and the read was made; it says nothing about
        // what was found. With a null file the outputs stay as they were.
        ModelReadCollisionInfo(file, nullptr, flags, outline, shapes);
        return true;
    };
    s.hasContent = [](void*, HModel model) {
        // The null test has to come first, because the handle is turned into a pointer and read
        // right after it.
        return model && (MdlModelFromHandle(model)->m_state & MDL_STATE_CONTENT) != 0;
    };
    s.readCollisionSolids = [](void*, HFile file, TArray<uint32_t>* kinds,
                               TArray<uint32_t>* planeCounts, TArray<ModelPlane>* planes) {
        if (!file)
            return false;
        ModelReadCollisionPlanes(file, kinds, planeCounts, planes);
        return true;
    };
    s.clusterLoad = [](void*, uint32_t count, const char16_t* const* fileNames, HGrGeoset* geosets,
                       uint32_t* textureCount, uint32_t* textureIndices,
                       TArray<HGrTexture>* textures, uint32_t* clusterFlags) {
        // With no file names nothing is written, so the caller must not read the counts or flags
        // after a false.
        if (!count)
            return false;
        TArray<HGrTexture> slots;
        // One slot per file name is the room ModelGetClusterInfo gets for its texture handles. The
        // loop below copies the first textureCount of them, so that number must not exceed count.
        // They are appended, and handles already in the caller's list stay in front.
        slots.SetCount(count);
        ModelGetClusterInfo(count, fileNames, geosets, textureCount, textureIndices, slots.Ptr(),
                            clusterFlags);
        for (uint32_t i = 0; i < *textureCount; ++i)
            textures->Add(slots[i]);
        return true;
    };
    s.createComposite = [](void*, const char16_t* skeletonFile, const Coord3f& position,
                           uint32_t flags, const HGrTexture textures[MODEL_BLIT_IDS]) {
        return ModelCreateFromSkeleton(skeletonFile, &position, flags, textures);
    };
    s.setGeometryIds = [](void*, HModel model, uint32_t count, const uint32_t* fileIds,
                          uint32_t* classFlags) {
        ModelSetGeometryFileIds(model, count, fileIds, classFlags);
    };
    s.link = [](void*, HModel parent, uint32_t key, HModel child, uint32_t flags) {
        ModelLink(parent, key, child, flags);
    };
    s.unlink = [](void*, HModel parent, uint32_t key, HModel child) {
        ModelUnlink(parent, key, child);
    };
    s.isLoaded = [](void*, HModel model) { return ModelIsLoaded(model) != 0; };
    s.getScale = [](void*, HModel model) { return ModelGetScale(model); };
    s.getFileScale = [](void*, HModel model) { return ModelGetAttachScale(model); };
    s.getFileTexture = [](void*, HModel model, uint32_t blitId) {
        HGrTexture source = nullptr;
        // The mirror of getTexture: here the third argument is null and the fourth receives the
        // handle. An id out of range again answers null.
        if (blitId < MODEL_BLIT_IDS)
            ModelGetTexture(model, blitId, nullptr, &source);
        return source;
    };
    s.setColor = [](void*, HModel model, uint32_t index, const float color[4]) {
        uint32_t values[4];
        // ModelSetParam takes 32-bit words, so the bits of the floats are copied, not their values
        // converted: 1.0f arrives as 0x3F800000, not as 1. The copy by memcpy also avoids reading
        // a float through an integer pointer, which the language does not allow.
        std::memcpy(values, color, sizeof(values));
        ModelSetParam(model, index, values);
    };
    s.getSequenceRange = [](void*, HModel model, uint32_t key, uint32_t* count, uint32_t* first) {
        ModelGetSequenceRange(model, key, count, first);
    };
    s.getSequenceLength = [](void*, HModel model, uint32_t index) {
        // Cleared first, so the length reads as 0 seconds if the call below leaves the record
        // untouched.
        ModelSequenceInfo info{};
        ModelGetSequenceInfo(model, index, &info);
        return info.duration;
    };
    s.playSequenceIndex = [](void*, HModel model, uint32_t index, uint32_t flags) {
        ModelPlaySequenceIndex(model, index, flags);
    };
    s.addEffect = [](void*, HModel model, uint32_t effectId) { ModelAddEffect(model, effectId); };
    s.removeEffect = [](void*, HModel model, uint32_t effectId) {
        ModelRemoveEffect(model, effectId);
    };
    s.getAttachKey = [](void*, HModel model) { return ModelGetAttachKey(model); };
    s.getBoundsSphere = [](void*, HModel model, uint32_t kind, Coord3f* centre, float* radius) {
        return ModelGetAnchorPoint(model, kind, centre, radius) != 0;
    };
    s.findAttachPoints = [](void*, HModel model, uint32_t key, TArray<Coord3f>* positions,
                            TArray<Coord3f>* directions) {
        ModelFindAttachPoints(model, key, positions, directions);
    };
    s.getCamera = [](void*, HModel model, uint32_t key, Coord3f* position, float orientation[4],
                     float* fov) {
        ModelGetAnimatedCamera(model, key, position, orientation, fov);
    };
    // Animation switches: the model files' switch tracks are not read yet.
    return s;
}

}  // namespace

void ModelInstallServices() {
    // The record is static because its address is handed out and has to stay valid after this
    // function returns. It is built on the first call; a later call passes the same address again.
    static const ModelServices s_record = MakeRecord();
    ModelSetServices(&s_record);
}
