// Map props: the scenery models placed in a map. One IProps per map holds
// every placed prop (IProps::Prop, from a block pool), the tables the props
// share (model data by file name, colour adjustments, texture callbacks,
// keys), the spatial partition and always list the view walks, and the
// collision data a bloat produces for path finding.
//
// The props chunk (PropsChunk.cpp) is shipped at the strip stage (20-byte
// prop records) and bloated once to 48-byte records plus the collision
// records (PropsCollision.cpp), which is the form PropsImport reads. Each
// frame the view (PropsView.cpp) lists the props the camera can see, builds
// their models, animates them and fades those that hide the camera's
// target; the picking, segment and altitude queries (PropsQuery.cpp) answer
// from the models of the latest main pass.
//
// Invariants:
// - Every prop index stored anywhere (key records, texture records, chain
//   table) is below the propArray count; colour and callback indices fit in
//   16 bits and name entries of their tables.
// - Colour and callback entry 0 are all-zero placeholders meaning "none".
// - A prop is either in the always list (PROP_FLAG_ALWAYS) or registered in
//   the partition, never both; prop pointers stay valid until PropsDestroy.
// - Imported props have finite positions, vectors and radii and a scale in
//   (0, 10000): the model layer's contract; other chunks are refused.
// - The collision arrays hold data only after an import that keeps path data.
// - A prop's graphics models are grModels[grIndex, grIndex + grCount) when
//   its frameStamp equals the frame counter (it was drawn by the latest
//   main pass); the main and reflection lists hold a prop at most once.
// - One thread (the map's) uses a Props object; nothing here locks.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Model/ModelServices.h"
#include "Engine/Services/Partition.h"

#include <cstdint>
#include <memory>

struct CubeMapSet;

constexpr uint32_t PROPS_MAGIC = 0x39583392;
constexpr uint8_t PROPS_VERSION = 17;
constexpr uint8_t PROPS_VERSION_ALT = 18;  // read as 17, bloated to 17

constexpr uint32_t PROPS_TAG_PROPS = 0;
constexpr uint32_t PROPS_TAG_COLLISION_POINTS = 1;
constexpr uint32_t PROPS_TAG_CHAIN_PROPS = 2;
constexpr uint32_t PROPS_TAG_PORTAL_POINTS = 3;
constexpr uint32_t PROPS_TAG_KEYS = 4;
constexpr uint32_t PROPS_TAG_TEXTURES = 6;

constexpr uint32_t PROPS_STRIP_RECORD_BYTES = 20;
constexpr uint32_t PROPS_BLOAT_RECORD_BYTES = 48;

constexpr float PROPS_VIEW_RANGE = 21504.0f;
constexpr float PROPS_VIEW_RANGE_MAX = 36864.0f;
constexpr unsigned PROPS_CELL_TILES = 16;  // visibility tiles per partition cell side
constexpr float PROPS_DEFAULT_RADIUS = 200.0f;
constexpr float PROPS_SCALE_MAX = 10000.0f;  // exclusive, as is 0
constexpr uint32_t PROPS_VIS_MODES = 7;      // 0..6
constexpr uint32_t PROPS_VIS_MODE_NORMAL = 6;
constexpr uint32_t PROPS_NO_KEY = 0xFFFFFFFF;
constexpr uint32_t PROPS_VIS_MODE_TEXTURE_VIEW = 5;
constexpr uint32_t PROPS_SORT_GROUP = 3;
constexpr uint32_t PROPS_ANIM_RATE_COUNT = 7;
// Per-prop time factors, so that neighbouring copies of a model do not move
// in step.
inline constexpr float PROPS_ANIM_RATES[PROPS_ANIM_RATE_COUNT] = {1.00f, 1.04f, 1.01f, 1.05f,
                                                                  1.02f, 1.06f, 1.03f};
// Occlusion fading: the delay before a fade-out (and the timer's value after
// a full fade-in), the fade-out rate per second and its floor, the delay
// before a return and the fade-in rate.
constexpr float PROPS_FADE_START_DELAY = 1.5f;
constexpr float PROPS_FADE_OUT_RATE = 2.0f;
constexpr float PROPS_FADE_FLOOR = 0.2f;
constexpr float PROPS_FADE_RETURN_DELAY = 0.5f;
constexpr float PROPS_FADE_IN_RATE = 4.0f;
// Only props taller than this (model units above their position) fade.
constexpr float PROPS_FADE_MIN_UPPER = 36.0f;
// Blit ids of a prop model's texture slots.
constexpr uint32_t PROPS_BLIT_BASE = 1;
constexpr uint32_t PROPS_BLIT_ADJUST = 2;
constexpr uint32_t PROPS_BLIT_TEXTURE = 3;
constexpr uint32_t PROPS_BLIT_CUBE_MAP = 4;
constexpr uint32_t PROPS_BLIT_SCENE = 5;
// A query segment shorter than this hits no prop bounds.
constexpr float PROPS_MIN_BOUNDS_DISTANCE = 0.1f;

constexpr uint32_t PROP_FLAG_NO_COLLISION = 0x01;
constexpr uint32_t PROP_FLAG_ALWAYS = 0x02;
constexpr uint32_t PROP_FLAG_KEY_STATIC = 0x04;
constexpr uint32_t PROP_FLAG_MODEL_OPTION = 0x08;
constexpr uint32_t PROP_FLAG_KEYED = 0x10;
constexpr uint32_t PROP_FLAG_CUBE_MAP = 0x20;
constexpr uint32_t PROP_FLAG_SCENE_TEXTURE = 0x40;
constexpr uint32_t PROP_FLAG_CATEGORY = 0x80;

// Model data flags.
constexpr uint32_t PROP_MODEL_BOUNDS_FETCHED = 0x01;
constexpr uint32_t PROP_MODEL_NO_OCCLUSION_FADE = 0x02;

// Collision point flags (besides the model point's own bits 0 and 1).
constexpr uint32_t PROP_POINT_FLAG_KEEP = 0x01;
constexpr uint32_t PROP_POINT_FLAG_END = 0x02;  // ends a run; last footprint point
constexpr uint32_t PROP_POINT_FLAG_PORTAL = 0x04;

// One point of records 1 (the collision outlines) in world space.
struct PropCollisionPoint {
    float x;
    float y;
    float z;
    uint32_t chain;  // model chain + the prop's chain base; 0 for none
    uint32_t flags;
    uint16_t portal;  // with PROP_POINT_FLAG_PORTAL: model portal + portal base
    uint16_t link;    // with PROP_POINT_FLAG_PORTAL: linked chain id, 0 for none
};
static_assert(sizeof(PropCollisionPoint) == 24, "the file's collision point");
// A portal pair point of the collision build.
struct PropPortalPoint {
    float x;
    float y;
    float z;
};

struct PropKeyRecord : THashKeyVal<uint32_t> {
    uint32_t prop = 0;
    THashLink<PropKeyRecord> link;
};

struct PropModelData : THashKeyStr<char16_t, true> {
    explicit PropModelData(const char16_t* name) : THashKeyStr(name) {}
    float radius = 0.0f;
    float upper = 0.0f;
    float lower = 0.0f;
    uint32_t flags = 0;
    THashLink<PropModelData> link;
};

struct PropColorAdjust {
    uint32_t hash;  // XOR of the five floats' bit patterns
    float params[5];
};

using PropTextureCallbackFn = void (*)(HGrTexture texture, uint32_t userData, bool isBlit2);
struct PropTextureCallback {
    uint32_t userData;
    PropTextureCallbackFn callback;
};

// The footprint points of all props: one vertex array with a list of free
// ranges, searched first fit from a roving position.
class PropPointStore {
public:
    // Copies n points (which must not lie inside the store) and returns the
    // index of the first.
    uint32_t Add(const Coord2f* points, uint32_t n);
    // Gives a range back for later adds.
    void Free(uint32_t first, uint32_t n);
    // Room for n more appended points (an import sizes the store once).
    void Reserve(uint32_t n) {
        m_vertexArray.SetCount(m_vertexArray.Count() + n, m_vertexArray.Count());
    }
    const TArray<Coord2f>& Vertices() const {
        return m_vertexArray;
    }

private:
    struct Range {
        uint32_t first;
        uint32_t count;
    };
    TArray<Range> m_free{16};
    uint32_t m_roving = 0;
    TArray<Coord2f> m_vertexArray{32};
};

// What the sight builder gets of each prop.
struct PropPlacement {
    const char16_t* modelName;  // borrowed
    float x, y, z;
    float forwardX, forwardY, forwardZ;
    float upX, upY, upZ;
    float scale;
    uint32_t key;  // PROPS_NO_KEY for none
    uint32_t flags;
    uint32_t prop;
};

struct IProps {
    struct Prop {
        uint16_t colorIndex;
        uint16_t callbackIndex;
        IPartition::Entry tag;
        uint32_t mainStamp;
        uint32_t reflectionStamp;
        uint32_t index;
        Coord3f position;  // z grows downwards
        Coord3f forward;
        Coord3f up;
        float scale;
        PropModelData* modelData;
        HModel model;
        uint32_t lastFrame;
        uint32_t frameStamp;
        uint32_t grIndex;
        uint32_t grCount;
        uint32_t sequence;
        uint32_t sequenceFlags;
        uint32_t flags;
        float opacity;
        float fadeTimer;
        uint32_t pointCount;
        uint32_t pointStart;
        PropKeyRecord* key;
        char16_t* textureName;  // owned
        float radius;           // the partition square's half side
        bool modelRefused;      // the model system made no model; not tried again
    };

    IProps();
    ~IProps();
    IProps(const IProps&) = delete;
    IProps& operator=(const IProps&) = delete;

    std::unique_ptr<PropKeyRecord[]> keyRecords;
    uint32_t keyCount = 0;
    THashDeclare<PropKeyRecord, &PropKeyRecord::link> keyHash;
    THashDeclare<PropModelData, &PropModelData::link> modelData;
    TArray<PropColorAdjust> colors{10};
    TArray<PropTextureCallback> callbacks{32};
    float cameraDistance = 0.0f;
    Coord3f camera = {0, 0, 0};
    Coord3f cameraToTarget = {0, 0, 0};
    Coord3f viewVector = {0, 0, 0};
    PropPointStore points;
    float viewRange = 0.0f;
    uint32_t fadeDisabled = 0;
    uint32_t visMode = PROPS_VIS_MODE_NORMAL;
    TArray<Prop*> alwaysList{64};
    CPartition partition;
    TArray<Prop*> propArray{64};
    CBlockAlloc propPool;
    TArray<HGrModel> grModels{64};
    TArray<Prop*> reflectionList{64};
    TArray<Prop*> mainList{64};
    uint32_t frame = 1;
    TArray<PropCollisionPoint> collisionPoints{10};
    TArray<uint16_t> chainProps{128};
    TArray<Coord2f> portalPoints{32};
    HGrTexture sceneTexture = nullptr;    // borrowed from post-processing
    CubeMapSet* cubeMaps = nullptr;       // borrowed from the map
    bool loggedViewVector = false;        // a bad view vector was logged
    mutable bool loggedBadIndex = false;  // a query named a prop beyond the count
};

// --- Lifetime -------------------------------------------------------------
IProps* PropsCreate(const MapParams& params);
// The props of a bloat-stage chunk, or null (one log line) when the chunk
// is not valid. keepPathData keeps records 1 to 3 for the path builder.
IProps* PropsImport(const MapParams& params, uint32_t size, const uint8_t* data,
                    const char16_t* names, bool keepPathData);
// Appends the bloat-stage chunk of a strip-stage one to output, with the
// collision data of the props' model files; false (one log line) when the
// strip chunk or the collision build fails. progress may be null.
bool PropsBloat(uint32_t size, const uint8_t* data, const char16_t* names, MsProgress* progress,
                TArray<uint8_t>* output);
void PropsDestroy(IProps* props);

// --- Settings -------------------------------------------------------------
// Process-wide; only Props objects made afterwards read it (0 counts as 1).
void PropsSetDetail(uint32_t detail);
void PropsSetFadeEnabled(IProps* props, bool enabled);
void PropsNextVisMode(IProps* props);

// --- Queries --------------------------------------------------------------
uint32_t PropsGetCount(const IProps* props);
// Null for an index at or beyond the count and for a prop without a model.
const char16_t* PropsGetModelName(const IProps* props, uint32_t prop);
// A duplicate of the prop's model handle (the caller closes it), or null.
HModel PropsGetModel(const IProps* props, uint32_t prop);
void PropsGetPlacements(const IProps* props, TArray<PropPlacement>* placements);
const uint16_t* PropsGetChainProps(const IProps* props, uint32_t* count);
void PropsGetCollision(const IProps* props, TArray<PropCollisionPoint>* collisionPoints,
                       TArray<Coord2f>* portalPoints);
// The prop index of a key, or -1.
int32_t PropsFindKey(const IProps* props, uint32_t key);

// --- Per-prop operations (nothing for an index at or beyond the count) -----
void PropsRestoreTexture(IProps* props, uint32_t prop, uint32_t blitId);
void PropsPlaySequence(IProps* props, uint32_t prop, uint32_t sequence, uint32_t flags);
void PropsSetColorAdjust(IProps* props, uint32_t prop, const float params[5]);
void PropsSetTextureCallback(IProps* props, uint32_t prop, uint32_t userData,
                             PropTextureCallbackFn callback);

// --- Building blocks of the chunk ------------------------------------------
// The model data of a file name (case-insensitive), made on first use.
PropModelData* PropsGetModelData(IProps* props, const char16_t* name);
// A prop from the pool filled from a 48-byte bloat record and placed (the
// caller stores it in propArray).
IProps::Prop* PropsAddProp(IProps* props, uint32_t index, const char16_t* name,
                           const uint8_t* record);
// Finishes a value-initialised prop: its model data, the fade fields, and
// its place in the always list or the partition (radius 0: the model's
// radius times the scale, else PROPS_DEFAULT_RADIUS).
void PropsPlaceProp(IProps* props, const char16_t* name, const Coord2f& xy, float radius,
                    uint32_t flags, IProps::Prop* prop);
// The orientation of a strip record's three angles (radians).
void PropsAnglesToAxes(const float angles[3], Coord3f* forward, Coord3f* up);
// The character offset of each name of a dependency list (none for null).
void PropsBuildNameIndex(const char16_t* names, TArray<uint32_t>* index);

// --- Collision build --------------------------------------------------------
// The collision outlines of count bloat records occupying bytes bytes (the
// footprint points, the model outlines read once per model file through the
// model seam); writes each record's radius. False (one log line) when a
// record or a name index does not fit, or a point leaves the float range the
// rounding handles.
bool PropsBuildCollision(uint32_t count, uint32_t bytes, uint8_t* records, const char16_t* names,
                         MsProgress* progress, TArray<PropCollisionPoint>* collisionPoints,
                         TArray<uint16_t>* chainTable, TArray<PropPortalPoint>* portalPairs);
// The model points first..end with straight runs merged (points nearer
// than PROPS_SIMPLIFY_DISTANCE to the line of their neighbours) into out,
// which must be empty.
constexpr float PROPS_SIMPLIFY_DISTANCE = 2.0f;
void PropsSimplifyOutline(const ModelCollisionPoint* first, const ModelCollisionPoint* end,
                          TArray<ModelCollisionPoint>* out);

// --- View and passes (PropsView.cpp) ----------------------------------------
// The map's cube maps, from which a prop model with PROP_FLAG_CUBE_MAP takes
// the one nearest to it (borrowed; null: none).
void PropsSetCubeMaps(IProps* props, CubeMapSet* cubeMaps);
// Lists the props of the main view and the water reflection around the
// camera: the partition cells within min(view range, viewDistance) whose
// bit is set in the map's level-3 visibility grids of type 0 (main) and 1
// (reflection), then the always list. A target equal to the camera leaves a
// zero view vector, which no occlusion test uses.
void PropsUpdateView(IProps* props, const Coord3f& camera, const Coord3f& target,
                     float viewDistance);
// The same over given level-3 grids (tests, benchmarks).
void PropsUpdateViewGrids(IProps* props, const Coord3f& camera, const Coord3f& target,
                          float viewDistance, const PartitionVisGrid& mainGrid,
                          const PartitionVisGrid& reflectionGrid);
// One pass: reflection false is the main pass (frame counter, animation
// rates, graphics model bookkeeping, occlusion fading; the props with
// PROP_FLAG_SCENE_TEXTURE also into extraModels when given), true the water
// reflection. frame is the map's frame number: a prop animated in this
// frame already is not advanced again.
void PropsRender(IProps* props, bool reflection, float seconds, uint32_t frame,
                 TArray<HGrModel>* models, TArray<HGrModel>* extraModels);
// Creates the prop's model with its texture overrides, sequence, texture
// set-up, display mode, placement and sort group; a model file's bounds are
// read once. A prop of PROP_FLAG_ALWAYS stays out of the partition.
void PropsBuildModel(IProps* props, IProps::Prop* prop);
void PropsApplyColorAdjust(IProps* props, IProps::Prop* prop);
void PropsApplyTextureCallback(IProps* props, IProps::Prop* prop);
void PropsApplyVisMode(IProps::Prop* prop, uint32_t mode, uint32_t oldMode);
// The effect view of a display mode for a prop (0: none).
uint32_t PropsVisModeEffect(uint32_t flags, uint32_t mode);
// One fade step of a prop of this main pass.
void PropsUpdateOpacity(IProps* props, float seconds, IProps::Prop* prop);

// --- Intersection and altitude (PropsQuery.cpp) -----------------------------
// Prop indices come from path data and agent messages: an index at or beyond
// the count answers false (logged once per Props object by the map).
//
// Whether the segment origin + direction * *dist (direction unit) meets the
// prop's bounding cylinder; on a hit *dist becomes the horizontal distance
// to where the line enters the circle (behind the origin when it starts
// inside). Segments shorter than PROPS_MIN_BOUNDS_DISTANCE miss.
bool PropsIntersectBounds(const IProps* props, uint32_t propIndex, const Coord3f& origin,
                          const Coord3f& direction, float* dist);
// The cylinder test: centre (x, y), radius, top and bottom z (z grows
// downwards, top <= bottom).
bool PropsIntersectCylinder(const Coord2f& centre, float radius, float top, float bottom,
                            const Coord3f& origin, const Coord3f& direction, float* dist);
// Whether a graphics model the latest main pass drew for the prop meets the
// ray (direction unit) within *dist, which a hit shortens.
bool PropsIntersectModels(const IProps* props, uint32_t propIndex, const Coord3f& origin,
                          const Coord3f& direction, float* dist);
// The nearest collision-layer hit over the props of the latest view update
// that have models: *propIndex and the 1-based *propLayer (both 0 without a
// hit); *dist shortens to the hit.
bool PropsIntersectSegment(const IProps* props, const Coord3f& origin, const Coord3f& direction,
                           float* dist, uint32_t* propIndex, uint32_t* propLayer);
// The altitude of the prop's collision layer (0-based) under point, searched
// with value; *altitude 0 and false without a model or a hit.
bool PropsQueryAltitude(const IProps* props, uint32_t propIndex, uint32_t layer,
                        const Coord3f& point, uint32_t value, float* altitude);
