// The model system's operations that the map world calls: model handles
// (create, animate, place, scale, sort, fade, bounds, textures, debug
// views), collision layers (ray and altitude tests, local surface
// geosets), collision data of model files, cluster meshes of ground cover,
// and the global switches (material variant, immediate textures, view and
// wind).
//
// The model system installs its procedures with ModelSetServices; until it
// does, and for every member it leaves null, a call answers "no model": null
// handles, nothing appended to a list, bounds of 0, no collision data
// (nothing logged), layer tests that miss, switches that do nothing.
//
// Invariants:
// - Everything runs on the game thread; the installed record outlives its
//   installation.
// - A model's collision layers are numbered from 1; blit ids are below
//   MODEL_BLIT_IDS.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

HANDLE_DECLARE(HModel);
HANDLE_DECLARE(HGrGeoset);
HANDLE_DECLARE(HGrModel);
HANDLE_DECLARE(HGrTexture);
HANDLE_DECLARE(HFile);

constexpr uint32_t MODEL_BLIT_IDS = 6;
constexpr uint32_t MODEL_CREATE_NO_FADE = 0x40;
constexpr uint32_t MODEL_ANIMATE_FLAG_2 = 2;
// File flags of a model file the map reads.
constexpr uint32_t MODEL_FILE_FLAG_NO_OCCLUSION_FADE = 0x40;

// One point of a model's collision outline (16 bytes in the file).
struct ModelCollisionPoint {
    uint8_t chain;
    uint8_t flags;
    uint8_t portal;
    uint8_t link;
    float x;
    float y;
    float z;
};
// One collision shape entry (16 bytes in the file).
struct ModelCollisionShape {
    uint32_t kind;
    float a;
    float b;
    uint32_t word;
};

// One plane of a convex collision solid: a point p is inside when
// a * p.x + b * p.y + c * p.z + d <= 0 (16 bytes in the file).
struct ModelPlane {
    float a, b, c, d;
};

// The placement matrix of a model (model to world), its 3 x 3 part times
// scale: with C = forward x up, the rows are (-s C.x, s C.y, -s C.z, P.x),
// (-s F.x, s F.y, -s F.z, P.y) and (-s U.x, s U.y, -s U.z, P.z).
void ModelPlacementRows(const Coord3f& position, const Coord3f& forward, const Coord3f& up,
                        float scale, float rows[3][4]);

struct ModelServices {
    void* user;
    void (*setMaterialVariant)(void* user, uint32_t variant);
    void (*texturesImmediate)(void* user, int32_t step);
    uint32_t (*getFileFlags)(void* user, HModel model);
    void (*viewSetCurrent)(void* user, const Coord3f& eye, const Coord3f& direction);
    bool (*queryGeoset)(void* user, HModel model, const Coord3f& point, uint32_t layer,
                        float radius, HGrGeoset* geoset, uint32_t* checksum, bool* changed);
    void (*setWind)(void* user, const Coord3f& wind);
    HModel (*create)(void* user, const char16_t* fileName, const Coord3f& position, uint32_t flags,
                     const HGrTexture overrides[MODEL_BLIT_IDS]);
    void (*playSequence)(void* user, HModel model, uint32_t key, uint32_t flags);
    void (*animate)(void* user, HModel model, float seconds, TArray<HGrModel>* models,
                    uint32_t flags);
    void (*setPosition)(void* user, HModel model, const Coord3f& position, const Coord3f& forward,
                        const Coord3f& up);
    void (*setScale)(void* user, HModel model, float scale);
    void (*setSortGroup)(void* user, HModel model, uint32_t group);
    void (*setOpacity)(void* user, HModel model, uint8_t opacity);
    void (*getBounds)(void* user, HModel model, uint32_t which, float* radius, float* upper,
                      float* lower);
    HGrTexture (*getTexture)(void* user, HModel model, uint32_t blitId);
    void (*restoreTexture)(void* user, HModel model, uint32_t blitId);
    void (*setTextureSlot)(void* user, HModel model, uint32_t blitId, HGrTexture texture);
    void (*setDistanceLimit)(void* user, HModel model, float distance);
    void (*setEffectView)(void* user, HModel model, uint32_t kind);
    void (*setTextureViewMode)(void* user, HModel model, uint32_t mode);
    bool (*intersectLayers)(void* user, HModel model, const Coord3f& origin,
                            const Coord3f& direction, float minDistance, float* distance,
                            uint32_t* layer);
    bool (*layerAltitude)(void* user, HModel model, const Coord3f& point, uint32_t layer,
                          uint32_t value, float* altitude);
    HFile (*openCollisionData)(void* user, const char16_t* fileName, uint32_t* error);
    bool (*readCollisionData)(void* user, HFile file, uint32_t* flags,
                              TArray<ModelCollisionPoint>* outline,
                              TArray<ModelCollisionShape>* shapes);
    bool (*clusterLoad)(void* user, uint32_t fileNameCount, const char16_t* const* fileNames,
                        HGrGeoset* geosets, uint32_t* textureCount, uint32_t* textureIndices,
                        TArray<HGrTexture>* textures, uint32_t* clusterFlags);
    bool (*readCollisionSolids)(void* user, HFile file, TArray<uint32_t>* kinds,
                                TArray<uint32_t>* planeCounts, TArray<ModelPlane>* planes);
    bool (*hasContent)(void* user, HModel model);
    // Composited models (character composites): a model of a skeleton
    // whose geometry is set afterwards, the geometry as archive file ids
    // (class flags per id into classFlags, or none), child models on
    // attachment keys, the file data's state, scales, the file's own
    // texture of a blit id and animation switches.
    HModel (*createComposite)(void* user, const char16_t* skeletonFile, const Coord3f& position,
                              uint32_t flags, const HGrTexture textures[MODEL_BLIT_IDS]);
    void (*setGeometryIds)(void* user, HModel model, uint32_t count, const uint32_t* fileIds,
                           uint32_t* classFlags);
    void (*link)(void* user, HModel parent, uint32_t key, HModel child, uint32_t flags);
    void (*unlink)(void* user, HModel parent, uint32_t key, HModel child);
    bool (*isLoaded)(void* user, HModel model);
    float (*getScale)(void* user, HModel model);
    float (*getFileScale)(void* user, HModel model);
    HGrTexture (*getFileTexture)(void* user, HModel model, uint32_t blitId);
    void (*setAnimSwitch)(void* user, HModel model, uint32_t key, uint32_t value);
    // A model colour (index 3 the tint of a composite's emblem), four floats.
    void (*setColor)(void* user, HModel model, uint32_t index, const float color[4]);
    // Preview characters outside the world: the sequences of a key (their
    // count and first index), a sequence's length in seconds, playing a
    // sequence by index, effect ids on and off, and the file's default
    // attachment key.
    void (*getSequenceRange)(void* user, HModel model, uint32_t key, uint32_t* count,
                             uint32_t* first);
    float (*getSequenceLength)(void* user, HModel model, uint32_t index);
    void (*playSequenceIndex)(void* user, HModel model, uint32_t index, uint32_t flags);
    void (*addEffect)(void* user, HModel model, uint32_t effectId);
    void (*removeEffect)(void* user, HModel model, uint32_t effectId);
    uint32_t (*getAttachKey)(void* user, HModel model);
    // Scenes: the attachment points of a key as posed by the last
    // animation step (positions and directions appended, in the file's
    // order), and the camera of a key at the model's animation time
    // (position, orientation x, y, z, w, and field of view).
    void (*findAttachPoints)(void* user, HModel model, uint32_t key, TArray<Coord3f>* positions,
                             TArray<Coord3f>* directions);
    void (*getCamera)(void* user, HModel model, uint32_t key, Coord3f* position,
                      float orientation[4], float* fov);
    // Framing a figure: the bounds sphere of a kind (false without one).
    bool (*getBoundsSphere)(void* user, HModel model, uint32_t kind, Coord3f* centre,
                            float* radius);
};

// Installs the model system's procedures (null: none).
void ModelSetServices(const ModelServices* services);
// The record installed (null: none), for a caller that wraps it.
const ModelServices* ModelGetServices();
// Installs the model system's own record (MdlServiceRecord.cpp), at start-up.
void ModelInstallServices();

// The material variant flag (1 for maps of parameters version 3 and up).
void ModelSetMaterialVariant(uint32_t variant);
// Nesting switch (+1 / -1): while on, model textures count as ready at once.
void ModelTexturesImmediate(int32_t step);
uint32_t ModelGetFileFlags(HModel model);
void ModelViewSetCurrent(const Coord3f& eye, const Coord3f& direction);
// The part of a collision layer's surface within radius of the point, as a
// geoset; *changed false (geoset kept) when the checksum still matches.
bool ModelQueryGeoset(HModel model, const Coord3f& point, uint32_t layer, float radius,
                      HGrGeoset* geoset, uint32_t* checksum, bool* changed);
void ModelSetWind(const Coord3f& wind);
// overrides: MODEL_BLIT_IDS textures or none; the model takes its own references.
HModel ModelCreate(const char16_t* fileName, const Coord3f& position, uint32_t flags,
                   const HGrTexture overrides[MODEL_BLIT_IDS]);
void ModelPlaySequence(HModel model, uint32_t key, uint32_t flags);
// Advances the animation and appends the graphics models to draw. A model
// may append nothing for a while (its textures still being read, fading
// in) and draw later.
void ModelAnimate(HModel model, float seconds, TArray<HGrModel>* models, uint32_t flags);
// Whether the model was built from parts its file holds: false for a file
// without parts or that could not be read (a stand-in is drawn, if any).
bool ModelHasContent(HModel model);
void ModelSetPosition(HModel model, const Coord3f& position, const Coord3f& forward,
                      const Coord3f& up);
void ModelSetScale(HModel model, float scale);
void ModelSetSortGroup(HModel model, uint32_t group);
void ModelSetOpacity(HModel model, uint8_t opacity);
void ModelGetBounds(HModel model, uint32_t which, float* radius, float* upper, float* lower);
// A referenced texture (the caller closes it) or null.
HGrTexture ModelGetTexture(HModel model, uint32_t blitId);
void ModelRestoreTexture(HModel model, uint32_t blitId);
void ModelSetTextureSlot(HModel model, uint32_t blitId, HGrTexture texture);
// 0: the file's own limit; +infinity: none.
void ModelSetDistanceLimit(HModel model, float distance);
void ModelSetEffectView(HModel model, uint32_t kind);
void ModelSetTextureViewMode(HModel model, uint32_t mode);
// The first collision layer (1-based, in *layer) hit by the ray within *distance.
bool ModelIntersectLayers(HModel model, const Coord3f& origin, const Coord3f& direction,
                          float minDistance, float* distance, uint32_t* layer);
bool ModelLayerAltitude(HModel model, const Coord3f& point, uint32_t layer, uint32_t value,
                        float* altitude);
// The model file's collision data, or null (the model system logs why).
HFile ModelOpenCollisionData(const char16_t* fileName, uint32_t* error);
// Appends what is asked for; false when the data cannot be read.
bool ModelReadCollisionData(HFile file, uint32_t* flags, TArray<ModelCollisionPoint>* outline,
                            TArray<ModelCollisionShape>* shapes);
// The convex solids of a collision stream: per solid its kind (flag value),
// its plane count and its planes, appended; false when nothing can be read.
bool ModelReadCollisionSolids(HFile file, TArray<uint32_t>* kinds, TArray<uint32_t>* planeCounts,
                              TArray<ModelPlane>* planes);
// Composited models (the service forms; MdlInterface.h holds the model
// system's own ModelLink, ModelUnlink and ModelIsLoaded). Null, nothing or
// false without the procedure; the scales answer 1.
HModel ModelCreateComposite(const char16_t* skeletonFile, const Coord3f& position, uint32_t flags,
                            const HGrTexture textures[MODEL_BLIT_IDS]);
void ModelSetGeometryIds(HModel model, uint32_t count, const uint32_t* fileIds,
                         uint32_t* classFlags);
void ModelLinkTo(HModel parent, uint32_t key, HModel child, uint32_t flags);
void ModelUnlinkFrom(HModel parent, uint32_t key, HModel child);
bool ModelIsFileLoaded(HModel model);
float ModelGetInstanceScale(HModel model);
// The scale the model file stores (1 when it stores none).
float ModelGetFileScale(HModel model);
// A referenced texture of the blit id as the model file holds it, or null.
HGrTexture ModelGetFileTexture(HModel model, uint32_t blitId);
void ModelAnimSetSwitch(HModel model, uint32_t key, uint32_t value);
// Index 0..3; four floats (red, green, blue, alpha).
void ModelSetColor(HModel model, uint32_t index, const float color[4]);
// The service forms of the sequence, effect and attachment calls
// (MdlSequence.h and MdlInterface.h hold the model system's own): no
// sequences (count 0), a length of 0, nothing done and key 0 without the
// procedure.
void ModelFindSequences(HModel model, uint32_t key, uint32_t* count, uint32_t* first);
float ModelSequenceLength(HModel model, uint32_t index);
void ModelPlaySequenceAt(HModel model, uint32_t index, uint32_t flags);
void ModelEffectOn(HModel model, uint32_t effectId);
void ModelEffectOff(HModel model, uint32_t effectId);
uint32_t ModelDefaultAttachKey(HModel model);
// Appends the attachment points of the key (directions optional); none
// without a model system.
void ModelAttachPoints(HModel model, uint32_t key, TArray<Coord3f>* positions,
                       TArray<Coord3f>* directions);
// The camera of the key; without a model system the origin, no rotation
// and the field of view left as it is.
void ModelCamera(HModel model, uint32_t key, Coord3f* position, float orientation[4], float* fov);
// The bounds sphere of a kind: false (centre and radius 0) without one or
// without a model system.
bool ModelGetBoundsSphere(HModel model, uint32_t kind, Coord3f* centre, float* radius);
// Per file a geoset (or null), its texture's index and its cluster flags;
// one texture per distinct texture, appended.
bool ModelClusterLoad(uint32_t fileNameCount, const char16_t* const* fileNames, HGrGeoset* geosets,
                      uint32_t* textureCount, uint32_t* textureIndices,
                      TArray<HGrTexture>* textures, uint32_t* clusterFlags);
