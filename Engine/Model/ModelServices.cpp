/*
 * Routes model operations through one installed record of procedure pointers, so that callers work
 * with handles and not with the model system's own code. ModelSetServices stores the record; the
 * forwarding functions then test both the record and the member they need before passing on the
 * record's user pointer with their arguments. Where either is null they do nothing or give a
 * neutral answer, and nothing is queued: a scale or wind set before installation is lost.
 * ModelPlacementRows stands apart, as it computes a matrix from its arguments alone and needs no
 * record.
 */
#include "Engine/Model/ModelServices.h"

namespace {

// Only the address is kept, not a copy, so a member changed in the record takes effect with the
// next call.
const ModelServices* s_services = nullptr;

}  // namespace

// The vectors are used as given, without normalising: any length other than 1 in forward or up
// ends up in the matrix as extra scale, and vectors that are not perpendicular give a skewed one.
void ModelPlacementRows(const Coord3f& position, const Coord3f& forward, const Coord3f& up,
                        float scale, float rows[3][4]) {
    const Coord3f& f = forward;
    const Coord3f& u = up;
    const Coord3f c{f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    const float s = scale;
    // Columns 0 and 2 are negated and column 1 is not; two sign changes cancel, so the matrix does
    // not mirror. The position is not scaled. With forward (0, 1, 0), up (0, 0, 1) and scale 2, c
    // is (1, 0, 0) and the 3 x 3 part is the diagonal -2, 2, -2.
    const float out[3][4] = {{-s * c.x, s * c.y, -s * c.z, position.x},
                             {-s * f.x, s * f.y, -s * f.z, position.y},
                             {-s * u.x, s * u.y, -s * u.z, position.z}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
            rows[r][k] = out[r][k];
}

void ModelSetServices(const ModelServices* services) {
    s_services = services;
}

const ModelServices* ModelGetServices() {
    return s_services;
}

void ModelSetMaterialVariant(uint32_t variant) {
    // The order of the tests matters: the member can only be read once the record is known to
    // exist. The other forwarding functions follow the same pattern.
    if (s_services && s_services->setMaterialVariant)
        s_services->setMaterialVariant(s_services->user, variant);
}

void ModelTexturesImmediate(int32_t step) {
    if (s_services && s_services->texturesImmediate)
        s_services->texturesImmediate(s_services->user, step);
}

uint32_t ModelGetFileFlags(HModel model) {
    if (s_services && s_services->getFileFlags)
        return s_services->getFileFlags(s_services->user, model);
    return 0;
}

void ModelViewSetCurrent(const Coord3f& eye, const Coord3f& direction) {
    if (s_services && s_services->viewSetCurrent)
        s_services->viewSetCurrent(s_services->user, eye, direction);
}

bool ModelQueryGeoset(HModel model, const Coord3f& point, uint32_t layer, float radius,
                      HGrGeoset* geoset, uint32_t* checksum, bool* changed) {
    if (s_services && s_services->queryGeoset)
        return s_services->queryGeoset(s_services->user, model, point, layer, radius, geoset,
                                       checksum, changed);
    // No new geoset was made, so the caller keeps the one it has; geoset and checksum are not
    // written here. Only this path shows changed to be optional.
    if (changed)
        *changed = false;
    return false;
}

void ModelSetWind(const Coord3f& wind) {
    if (s_services && s_services->setWind)
        s_services->setWind(s_services->user, wind);
}

HModel ModelCreate(const char16_t* fileName, const Coord3f& position, uint32_t flags,
                   const HGrTexture overrides[MODEL_BLIT_IDS]) {
    if (s_services && s_services->create)
        return s_services->create(s_services->user, fileName, position, flags, overrides);
    return nullptr;
}

void ModelPlaySequence(HModel model, uint32_t key, uint32_t flags) {
    if (s_services && s_services->playSequence)
        s_services->playSequence(s_services->user, model, key, flags);
}

void ModelAnimate(HModel model, float seconds, TArray<HGrModel>* models, uint32_t flags) {
    // Without the procedure the list keeps its earlier contents, so a caller that reuses one list
    // between steps has to clear it itself.
    if (s_services && s_services->animate)
        s_services->animate(s_services->user, model, seconds, models, flags);
}

void ModelSetPosition(HModel model, const Coord3f& position, const Coord3f& forward,
                      const Coord3f& up) {
    if (s_services && s_services->setPosition)
        s_services->setPosition(s_services->user, model, position, forward, up);
}

void ModelSetScale(HModel model, float scale) {
    if (s_services && s_services->setScale)
        s_services->setScale(s_services->user, model, scale);
}

void ModelSetSortGroup(HModel model, uint32_t group) {
    if (s_services && s_services->setSortGroup)
        s_services->setSortGroup(s_services->user, model, group);
}

void ModelSetOpacity(HModel model, uint8_t opacity) {
    if (s_services && s_services->setOpacity)
        s_services->setOpacity(s_services->user, model, opacity);
}

void ModelGetBounds(HModel model, uint32_t which, float* radius, float* upper, float* lower) {
    if (s_services && s_services->getBounds) {
        s_services->getBounds(s_services->user, model, which, radius, upper, lower);
        // Returning here keeps the zeros below from overwriting the procedure's results. The
        // fallback writes through all three pointers without testing them, so each must be valid
        // even when only one value is wanted.
        return;
    }
    *radius = 0.0f;
    *upper = 0.0f;
    *lower = 0.0f;
}

HGrTexture ModelGetTexture(HModel model, uint32_t blitId) {
    if (s_services && s_services->getTexture)
        return s_services->getTexture(s_services->user, model, blitId);
    return nullptr;
}

void ModelRestoreTexture(HModel model, uint32_t blitId) {
    if (s_services && s_services->restoreTexture)
        s_services->restoreTexture(s_services->user, model, blitId);
}

void ModelSetTextureSlot(HModel model, uint32_t blitId, HGrTexture texture) {
    if (s_services && s_services->setTextureSlot)
        s_services->setTextureSlot(s_services->user, model, blitId, texture);
}

void ModelSetDistanceLimit(HModel model, float distance) {
    if (s_services && s_services->setDistanceLimit)
        s_services->setDistanceLimit(s_services->user, model, distance);
}

void ModelSetEffectView(HModel model, uint32_t kind) {
    if (s_services && s_services->setEffectView)
        s_services->setEffectView(s_services->user, model, kind);
}

void ModelSetTextureViewMode(HModel model, uint32_t mode) {
    if (s_services && s_services->setTextureViewMode)
        s_services->setTextureViewMode(s_services->user, model, mode);
}

bool ModelIntersectLayers(HModel model, const Coord3f& origin, const Coord3f& direction,
                          float minDistance, float* distance, uint32_t* layer) {
    // On the fallback path distance and layer stay as the caller left them, so they mean something
    // only after a true result.
    if (s_services && s_services->intersectLayers)
        return s_services->intersectLayers(s_services->user, model, origin, direction, minDistance,
                                           distance, layer);
    return false;
}

bool ModelLayerAltitude(HModel model, const Coord3f& point, uint32_t layer, uint32_t value,
                        float* altitude) {
    if (s_services && s_services->layerAltitude)
        return s_services->layerAltitude(s_services->user, model, point, layer, value, altitude);
    return false;
}

HFile ModelOpenCollisionData(const char16_t* fileName, uint32_t* error) {
    // The fallback leaves the error output unwritten. A caller that reports it after a null handle
    // should set it beforehand.
    if (s_services && s_services->openCollisionData)
        return s_services->openCollisionData(s_services->user, fileName, error);
    return nullptr;
}

bool ModelReadCollisionData(HFile file, uint32_t* flags, TArray<ModelCollisionPoint>* outline,
                            TArray<ModelCollisionShape>* shapes) {
    if (s_services && s_services->readCollisionData)
        return s_services->readCollisionData(s_services->user, file, flags, outline, shapes);
    return false;
}

bool ModelHasContent(HModel model) {
    // The && chain stops at the first null, so a missing record or member answers false, the same
    // as a model without content.
    return s_services && s_services->hasContent && s_services->hasContent(s_services->user, model);
}

bool ModelReadCollisionSolids(HFile file, TArray<uint32_t>* kinds, TArray<uint32_t>* planeCounts,
                              TArray<ModelPlane>* planes) {
    if (s_services && s_services->readCollisionSolids)
        return s_services->readCollisionSolids(s_services->user, file, kinds, planeCounts, planes);
    return false;
}

bool ModelClusterLoad(uint32_t fileNameCount, const char16_t* const* fileNames, HGrGeoset* geosets,
                      uint32_t* textureCount, uint32_t* textureIndices,
                      TArray<HGrTexture>* textures, uint32_t* clusterFlags) {
    if (s_services && s_services->clusterLoad)
        return s_services->clusterLoad(s_services->user, fileNameCount, fileNames, geosets,
                                       textureCount, textureIndices, textures, clusterFlags);
    // The per-file outputs are filled even on failure, so a caller may walk them without looking
    // at the result first. Three file names give three null geosets with index 0 and flags 0.
    // Since the texture count is 0 as well, those indices refer to no texture. The textures list
    // itself is not touched.
    for (uint32_t i = 0; i < fileNameCount; ++i) {
        geosets[i] = nullptr;
        textureIndices[i] = 0;
        clusterFlags[i] = 0;
    }
    *textureCount = 0;
    return false;
}

HModel ModelCreateComposite(const char16_t* skeletonFile, const Coord3f& position, uint32_t flags,
                            const HGrTexture textures[MODEL_BLIT_IDS]) {
    if (s_services && s_services->createComposite)
        return s_services->createComposite(s_services->user, skeletonFile, position, flags,
                                           textures);
    return nullptr;
}

void ModelSetGeometryIds(HModel model, uint32_t count, const uint32_t* fileIds,
                         uint32_t* classFlags) {
    // Without the procedure classFlags is not written, so its entries hold whatever the caller put
    // there.
    if (s_services && s_services->setGeometryIds)
        s_services->setGeometryIds(s_services->user, model, count, fileIds, classFlags);
}

void ModelLinkTo(HModel parent, uint32_t key, HModel child, uint32_t flags) {
    if (s_services && s_services->link)
        s_services->link(s_services->user, parent, key, child, flags);
}

void ModelUnlinkFrom(HModel parent, uint32_t key, HModel child) {
    if (s_services && s_services->unlink)
        s_services->unlink(s_services->user, parent, key, child);
}

bool ModelIsFileLoaded(HModel model) {
    return s_services && s_services->isLoaded && s_services->isLoaded(s_services->user, model);
}

float ModelGetInstanceScale(HModel model) {
    if (s_services && s_services->getScale)
        return s_services->getScale(s_services->user, model);
    // 1 is the neutral factor: a caller that multiplies by this scale gets its sizes back
    // unchanged, where 0 would flatten them.
    return 1.0f;
}

float ModelGetFileScale(HModel model) {
    if (s_services && s_services->getFileScale)
        return s_services->getFileScale(s_services->user, model);
    return 1.0f;
}

HGrTexture ModelGetFileTexture(HModel model, uint32_t blitId) {
    if (s_services && s_services->getFileTexture)
        return s_services->getFileTexture(s_services->user, model, blitId);
    return nullptr;
}

void ModelAnimSetSwitch(HModel model, uint32_t key, uint32_t value) {
    if (s_services && s_services->setAnimSwitch)
        s_services->setAnimSwitch(s_services->user, model, key, value);
}

void ModelSetColor(HModel model, uint32_t index, const float color[4]) {
    if (s_services && s_services->setColor)
        s_services->setColor(s_services->user, model, index, color);
}

void ModelFindSequences(HModel model, uint32_t key, uint32_t* count, uint32_t* first) {
    *count = 0;
    *first = 0;
    // The outputs are cleared before the call, not after it as in ModelGetBounds, so a procedure
    // that finds nothing and returns without writing still leaves an empty range. With count 0,
    // first is no valid index.
    if (s_services && s_services->getSequenceRange)
        s_services->getSequenceRange(s_services->user, model, key, count, first);
}

float ModelSequenceLength(HModel model, uint32_t index) {
    if (s_services && s_services->getSequenceLength)
        return s_services->getSequenceLength(s_services->user, model, index);
    // A caller that divides by the length, for instance to get a playback fraction, has to handle
    // this 0.
    return 0.0f;
}

void ModelPlaySequenceAt(HModel model, uint32_t index, uint32_t flags) {
    if (s_services && s_services->playSequenceIndex)
        s_services->playSequenceIndex(s_services->user, model, index, flags);
}

void ModelEffectOn(HModel model, uint32_t effectId) {
    if (s_services && s_services->addEffect)
        s_services->addEffect(s_services->user, model, effectId);
}

void ModelEffectOff(HModel model, uint32_t effectId) {
    if (s_services && s_services->removeEffect)
        s_services->removeEffect(s_services->user, model, effectId);
}

uint32_t ModelDefaultAttachKey(HModel model) {
    if (s_services && s_services->getAttachKey)
        return s_services->getAttachKey(s_services->user, model);
    return 0;
}

void ModelAttachPoints(HModel model, uint32_t key, TArray<Coord3f>* positions,
                       TArray<Coord3f>* directions) {
    // Nothing is cleared on either path here, so points from an earlier call stay in the lists
    // unless the caller empties them.
    if (s_services && s_services->findAttachPoints)
        s_services->findAttachPoints(s_services->user, model, key, positions, directions);
}

void ModelCamera(HModel model, uint32_t key, Coord3f* position, float orientation[4], float* fov) {
    if (s_services && s_services->getCamera) {
        s_services->getCamera(s_services->user, model, key, position, orientation, fov);
        // Leaving here keeps the default camera below from replacing the one just read.
        return;
    }
    *position = Coord3f{0, 0, 0};
    orientation[0] = orientation[1] = orientation[2] = 0;
    // With x, y and z at 0, a w of 1 makes the identity quaternion; all four at 0 would be no
    // rotation at all. fov is not set on this path, so the caller needs a usable value in it
    // before the call.
    orientation[3] = 1;
}

bool ModelGetBoundsSphere(HModel model, uint32_t kind, Coord3f* centre, float* radius) {
    *centre = {0, 0, 0};
    *radius = 0;
    // The result of the procedure is passed on as it is. Because centre and radius were zeroed
    // first, a procedure that answers false without writing them still leaves an empty sphere at
    // the origin.
    if (s_services && s_services->getBoundsSphere)
        return s_services->getBoundsSphere(s_services->user, model, kind, centre, radius);
    return false;
}
