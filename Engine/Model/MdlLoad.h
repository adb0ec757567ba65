// Model file loading: the cache of the records every instance of a model
// file shares (its geometry and its skeleton), the opening of a file's
// expanded stream (expanding it first when it is missing), the readers of
// the expanded geometry (4000), skeleton (4001) and camera (4009) chunks
// with their numbered results, the conversion of the file's material and
// texture codes into the graphics core's codes, and rebloating: expanding a
// file again when its expanded skeleton does not load.
//
// Invariants:
// - Everything read comes from files: every count, offset, index, time and
//   code is checked before it is used; a reader that meets bad data answers
//   its result number, which is logged once (ModelReportLoadFailure), and
//   leaves its record empty. No assertion here is reachable from file bytes.
// - A record enters the cache the first time it is asked for and stays, empty
//   when its load failed, until the cache is cleared; a failed load is not
//   tried again while the record exists.
// - Indices that later code follows are in range once a record is loaded:
//   geoset, cloud, cloth and lightning material indices below the material
//   count, geoset indices below their vertex counts and blend words below
//   their group counts, sequence event ranges inside the events, sound key
//   file indices below the sound paths, visibility objects inside their
//   targets, light animations naming a light, key times non-decreasing and
//   inside the i32 tick range.
// - A skeleton being loaded is marked in progress; a nested load that meets
//   it (an animation file naming itself through others) fails with result 4
//   and never destroys it. Animation files nest at most MDL_LOAD_MAX_DEPTH
//   deep.
// - Game thread only: no locks.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/MdlMtlSet.h"

#include <cstdint>

// --- Results ------------------------------------------------------------------------------

enum : uint32_t {
    MDL_LOAD_OK = 0,
    MDL_LOAD_ANIM_NO_SEQUENCES = 2,  // reported for the model naming the file
    MDL_LOAD_SHORT_HEADER = 3,
    MDL_LOAD_LEFT_OVER = 4,  // bytes after the last block; a failed animation file
    MDL_LOAD_VERSION = 6,
    MDL_LOAD_SEQUENCES = 8,
    MDL_LOAD_ACTION_POINTS = 9,
    MDL_LOAD_MATERIALS = 11,
    MDL_LOAD_BONE_TRACKS = 12,
    MDL_LOAD_SECONDARY = 13,
    MDL_LOAD_GEOSETS = 14,
    MDL_LOAD_CLOUDS = 15,  // also the skeleton's lists of flag 0x400
    MDL_LOAD_CLOTHS = 16,
    MDL_LOAD_TRANSFORM_SETS = 17,
    MDL_LOAD_LISTS_40 = 18,
    MDL_LOAD_BOUNDS = 19,
    MDL_LOAD_LIGHTS = 20,  // lights and light animations
    MDL_LOAD_EVENTS = 23,
    MDL_LOAD_SOUNDS = 25,
    MDL_LOAD_CAMERAS = 26,
    MDL_LOAD_LIGHTNINGS = 27,
    MDL_LOAD_VISIBILITY = 28,
    MDL_LOAD_STREAKS = 29,
    MDL_LOAD_LISTS_800 = 30,
    MDL_LOAD_LISTS_2000 = 31,
    MDL_LOAD_LISTS_1000 = 32,
    MDL_LOAD_RECORDS_4000 = 33,
    MDL_LOAD_PAIRS = 34,
};

constexpr unsigned MDL_LOAD_MAX_DEPTH = 8;  // animation files below a model
constexpr uint32_t MDL_LOAD_MAX_GEOSETS = 254;
constexpr uint32_t MDL_TICKS_PER_SECOND = 100000;

// m_skeletonFlags
enum : uint32_t {
    MODEL_SKELETON_FLAG_IMPOSTOR = 0x1,
    MODEL_SKELETON_FLAG_ANIMATED = 0x2,
    MODEL_SKELETON_FLAG_COMPOSITED = 0x4,
};
// m_geometryFlags
enum : uint32_t {
    MODEL_GEOMETRY_FLAG_NO_TRANSFORM = 0x1,  // a part follows no transform
    MODEL_GEOMETRY_FLAG_EFFECTS = 0x2,       // clouds, cloths or lightnings
    MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM = 0x4,
    MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM = 0x8,
    // Draws blit textures: the file has blit slots, or it is a combination
    // for an instance made with blit geometry.
    MODEL_GEOMETRY_FLAG_BLIT_SLOTS = 0x10,
    MODEL_GEOMETRY_FLAG_CLASS_1000 = 0x20,
    MODEL_GEOMETRY_FLAG_STANDALONE = 0x40,  // a path, not an archive file
};

// --- Code conversions ---------------------------------------------------------------------

// The two material words of a file's material flag byte.
void ModelConvertMaterialFlags(uint8_t fileFlags, uint32_t* wordA, uint32_t* wordB);
// The graphics texture flags of a file's texture flags (low 24 bits), with
// the pairs that cancel cleared.
uint32_t ModelConvertTextureFlags(uint32_t fileFlags);
// Sort code of a material's byte (low 7 bits; 11 and above give 0).
uint32_t ModelConvertSortCode(uint8_t code);
// Texture operation of a file code (13 and above give 0).
uint32_t ModelConvertTexOp(uint32_t code);
// Blit id of a file code: 6 (none) without blit slots; else the low 5 bits
// through the table (7 and above give 6) keeping bit 0x20.
uint32_t ModelConvertBlitId(bool haveBlitSlots, uint8_t code);
// Whether a texture coordinate source is one a layer may name: any value
// from 0, or the generated sources -1..-3.
inline bool ModelTexArrayValid(int32_t texArray) {
    return texArray >= -3;
}

// --- Records ---------------------------------------------------------------------------------

// A block copied out of a chunk with the offsets of its records inside it
// (records of variable size); the bytes are unaligned, read with MdlGet32.
struct MdlBlock {
    TArray<uint8_t> bytes;
    TArray<uint32_t> offsets;  // one per record, when the records vary in size
    uint32_t count = 0;

    const uint8_t* Record(uint32_t index) const {
        return bytes.Ptr() + offsets[index];
    }
    void Clear() {
        bytes.Destroy();
        offsets.Destroy();
        count = 0;
    }
};

struct MdlLayeredMtl {
    uint32_t wordA, wordB, shaderCount, sortCode, value, zero, pixelShaderId;
    uint32_t firstLayer;  // into m_layers
};
struct MdlMtlLayer {
    uint32_t texFlags;
    int32_t texArray;
    uint32_t texTransformHash, texOp, texPathIndex, texBlitId;
    uint32_t texTransform = 0;  // the slot the model build resolves from the hash
};
struct MdlBinaryMtl {
    uint32_t wordA, wordB, byte1, byte6, value, zero, firstConst, endConst, byte8;
};
struct MdlBinaryTex {
    uint32_t texFlags, texRef, texBlitId;
};
struct MdlBinaryConst {
    uint32_t value1, value2, zero, grIndex;
    const char* name;  // into CModelGeom::m_constNames
};
struct MdlBinaryPair {
    uint32_t value1, zero, value2;
};

// A geoset: its head (vertex format already in graphics flags) and where its
// arrays lie inside CModelGeom::m_geosetBytes.
struct MdlGeoset {
    MdlGeosetHead head;
    uint32_t stride;
    uint32_t indices, firstLevel, secondLevel, vertices, groupCounts, transformIds, seams;
};

struct MdlEvent {
    uint8_t id;
    float seconds;
};
struct MdlSeqEntry {
    uint32_t key, skelIndex, startTick, endTick, value19, value15, eventCount;
    const MdlEvent* firstEvent;  // into CModelSkel::m_events (null without events)
};

// What the cache keeps of a record: its kind and name.
struct MdlRecordKey {
    uint32_t kind;  // 1 geometry, 0 skeleton
    const char16_t* name;
};
struct CMdlRecord {
    CMdlRecord(uint32_t kind, const char16_t* name);
    virtual ~CMdlRecord();
    CMdlRecord(const CMdlRecord&) = delete;
    CMdlRecord& operator=(const CMdlRecord&) = delete;
    bool KeyEquals(const MdlRecordKey& key) const;

    THashLink<CMdlRecord> m_link;
    uint32_t m_kind;
    char16_t* m_name;  // owned
    uint32_t m_loadResult = 0;
    // Model instances using the record (MdlInstance.h); at 0 a cached record
    // waits on the unused list until m_expiryMs of the process clock.
    uint32_t m_instanceCount = 0;
    uint32_t m_expiryMs = 0;
    TLink<CMdlRecord> m_unusedLink;
};

// The shared geometry of a model file.
struct CModelGeom final : CMdlRecord {
    explicit CModelGeom(const char16_t* name) : CMdlRecord(1, name) {}
    ~CModelGeom() override;
    void FreeLoaded();  // back to empty, the name kept

    CMdlNameTable m_texturePaths, m_materialPaths;
    MdlBlock m_lights;      // 28 bytes each
    MdlBlock m_lightAnims;  // key times in ticks
    TArray<MdlLayeredMtl> m_layeredMtls;
    TArray<MdlMtlLayer> m_layers;
    TArray<MdlBinaryMtl> m_binaryMtls;
    TArray<MdlBinaryTex> m_binaryTextures;
    TArray<MdlBinaryConst> m_binaryConsts;
    TArray<char> m_constNames;
    TArray<MdlBinaryPair> m_binaryPairs;
    MdlBlock m_cloths;
    MdlBlock m_lightnings;  // 48 bytes each
    TArray<uint8_t> m_lightningSources, m_lightningTargets;
    TArray<uint8_t> m_geosetBytes;
    TArray<MdlGeoset> m_geosets;
    TArray<HGrGeoset> m_collision;
    uint32_t m_collisionCount = 0;
    TArray<uint8_t> m_streakPoints, m_streaks;
    uint32_t m_streakPointCount = 0, m_streakCount = 0;
    MdlBlock m_visObjects;
    TArray<uint8_t> m_clouds;  // clouds, emitters (reordered), planes, drags, types
    uint32_t m_cloudCount = 0, m_emitterCount = 0, m_obstacleCount = 0;
    TArray<uint32_t> m_emitterCloud, m_emitterInCloud;  // per emitter, in the new order
    uint32_t m_transformCount = 0;
    uint32_t m_geometryFlags = 0;
    uint32_t m_modelSignature = 0, m_visSignature = 0, m_classFlags = 0;

    // Textures and material sets (MdlMtlSet.h): one base texture per texture
    // path (null until loaded), the mip view's textures (empty until first
    // used), the sets most recently released last.
    TArray<HGrTexture> m_baseTexs;
    TArray<HGrTexture> m_mipViewTexs;
    // Per blit id: the file's texture of the first reference to it, and the
    // texture of the next path when that reference asks for a second.
    HGrTexture m_fileTexs[MDLTEX_BLIT_IDS] = {};
    HGrTexture m_secondTexs[MDLTEX_BLIT_IDS] = {};
    MdlMtlSetList m_mtlSets;

    // The model build's shared part (MdlInstance.h): per detail level one
    // geoset handle per geoset (full detail first), made on the first build;
    // the texture-transform slots of the layers, resolved on the first build
    // against the skeleton (m_keysResolved); m_keysBroken when a key names
    // nothing the skeleton has, which gives every build the placeholder.
    TArray<HGrGeoset> m_geosetHandles;
    bool m_keysResolved = false;
    bool m_keysBroken = false;
    bool m_poseLogged = false;  // the pose met a skeleton it could not follow (MdlPose.h)
};

// The shared skeleton of a model file.
struct CModelSkel final : CMdlRecord {
    explicit CModelSkel(const char16_t* name) : CMdlRecord(0, name) {}
    ~CModelSkel() override;
    void FreeLoaded();  // back to empty, the name kept, references released

    uint32_t m_refCount = 0;  // taken by skeletons that combine this one
    bool m_loading = false;   // on the chain of loads in progress
    // A derived skeleton (MdlDerive.h): the skeleton whose tables it copied,
    // held in use. Its animation skeletons are then derived copies it owns.
    CModelSkel* m_parent = nullptr;

    CMdlNameTable m_soundPaths, m_animFileNames, m_secondNames;
    TArray<CModelSkel*> m_animSkels;  // one per animation file name, referenced
    MdlBounds m_bounds[MDL_BOUNDS_KINDS]{};
    TArray<uint8_t> m_boundsTable;
    TArray<uint8_t> m_actionPoints;  // 24 bytes each
    uint32_t m_actionPointCount = 0;
    uint32_t m_attachKey = 0;
    float m_attachScale = 1;
    MdlBlock m_boneTracks;             // offsets: each track's block; entries in m_boneTrackHeads
    TArray<uint8_t> m_boneTrackHeads;  // 16 bytes each
    MdlBlock m_transformSets;
    TArray<MdlEvent> m_events;
    TArray<MdlSeqEntry> m_sequences;
    MdlBlock m_records4000;
    TArray<uint8_t> m_soundEffects;  // c u32 sequence indices, c 18-byte records, keys
    uint32_t m_soundEffectCount = 0, m_soundKeyCount = 0;
    MdlBlock m_secondary;              // offsets: each track's block
    TArray<uint8_t> m_secondaryHeads;  // 20 bytes each
    MdlBlock m_lists40, m_lists400, m_lists800, m_lists2000, m_lists1000;
    TArray<uint8_t> m_pairs;
    uint32_t m_pairCount = 0;
    uint32_t m_boneValue = 0;
    uint32_t m_skeletonFlags = 0;
    float m_impostorDistance = 0;
    uint32_t m_modelSignature = 0, m_visSignature = 0, m_classFlags = 0;
    bool m_camerasLoaded = false;
    bool m_eventsLogged = false;  // a sequence event named what the file lacks (MdlSequence.h)
    MdlBlock m_cameras;           // key times in ticks
    // Visibility tracks {u32 parent bit, u32 key count k, u32 initial
    // state, k u32 key times} (MdlEffectObj.h); the expanded skeleton
    // carries none yet, so they are empty unless set from outside.
    MdlBlock m_visTracks;
};

// --- Loading ---------------------------------------------------------------------------------

// Where the expanded stream comes from when it is missing or stale: the
// expansion of the file's stream-0 bytes into its other streams
// (ModelDecompress unless a test installs another). 1 on success.
using MdlExpandProc = uint32_t (*)(uint32_t fileId, uint32_t size, const void* bytes);
void ModelSetExpandProc(MdlExpandProc proc);  // null: ModelDecompress again

// Opens stream 2 of an archive file-id path through the module's file
// source (MdlAnimCombine.h), expanding stream 0 first when stream 2 is
// missing; any other path opens the file itself. Null when nothing opens.
void* ModelFileOpen(const char16_t* name);
void ModelFileClose(void* file, const uint8_t* locked);
// Expands stream 0 of an archive file-id path into its other streams (the
// expansion procedure above); nothing for any other path.
void ModelFileExpand(const char16_t* name);

// Fills the outs (either may be null) with the cached records of the file,
// loading those that are new. The records come without a reference.
void ModelFileLoad(const char16_t* name, CModelGeom** geomOut, CModelSkel** skelOut);
// Whether a record of the kind (1 geometry, 0 skeleton) is cached.
bool ModelFileIsCached(uint32_t kind, const char16_t* name);
// Destroys every cached record (shutdown, tests).
void ModelFileCacheClear();

// Logs "Model: load failed on '<display name>' (<result>)".
void ModelReportLoadFailure(const char16_t* name, uint32_t result);

// Chunk readers over an open container's chunk bytes.
uint32_t ModelLoadGeometryChunk(CModelGeom* geom, const uint8_t* data, uint32_t bytes);
uint32_t ModelLoadSkeletonChunk(CModelSkel* skel, const uint8_t* data, uint32_t bytes);
// The skeleton of an open expanded container: name tables, 4001, the
// skeletons of its animation files.
uint32_t ModelLoadSkeleton(CModelSkel* skel, const char16_t* name, HRiff riff);
// Reads 4009 into the skeleton's cameras. 0 with nothing read when absent.
uint32_t ModelLoadCameras(CModelSkel* skel, HRiff riff);
// The cameras of a loaded skeleton, read from its file on the first call.
const MdlBlock& ModelGetCameras(CModelSkel* skel);
