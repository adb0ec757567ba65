// The working records of one combine run (MdlCombine.h), shared by its
// three files and their tests.
//
// Invariants:
// - GroupData, CopyVertex and the three seam records come from pools
//   (MdlCombinePools) and are never destroyed one by one: the seam pools are
//   emptied after the vertex copy, the others at the end of the run.
// - A GroupData's ids are ascending, 1 to MAX_TRANSFORM_IDS of them, each
//   below the skeleton's transform count.
// - A combo set's vertex total stays at or below MAX_COMBO_VERTICES.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlTexture.h"

#include <cstdint>

namespace MdlCombine {

constexpr uint32_t MAX_TRANSFORM_IDS = 4;
constexpr uint32_t MAX_COMBO_VERTICES = 65535;
constexpr uint32_t MAX_LAYERS = 16;
constexpr uint32_t MAX_TEX_PATHS = 128;  // a layer's path index has 7 bits
constexpr uint32_t CLOUD_BYTES = 88, EMITTER_BYTES = 80, PLANE_BYTES = 16;
constexpr uint32_t BLIT_IDS = 6;
constexpr uint32_t TEXFLAG_TRANSFORM = 0x800;
constexpr uint32_t TEXFLAG_NO_PATH = 0x200000;  // a layer whose path index is not read
constexpr float TEXCOORD_MATCH = 1.0f / 256;

struct SeamVertex;
struct ComboSet;

// A run of consecutive source vertices of one geoset with one group.
struct CopyVertex {
    uint32_t geoset;  // position in its combo set
    uint32_t vertex;  // first source vertex
    uint32_t count;
    SeamVertex* seamVert;
    CopyVertex *prev, *next;
};

struct RunList {
    CopyVertex *head = nullptr, *tail = nullptr;
    void Append(CopyVertex* cv);
    void Remove(CopyVertex* cv);
};

struct GroupKey {
    uint32_t count;
    uint32_t ids[MAX_TRANSFORM_IDS];  // ascending; unused ones 0
};
uint32_t GroupHash(const GroupKey& key);

enum : uint32_t { GROUP_DRAWN = 0x1, GROUP_CLOTH = 0x2 };

struct GroupData : THashKeyVal<GroupKey> {
    THashLink<GroupData> link;
    uint32_t flags;
    int32_t index;
    RunList runs;
    const GroupKey& Key() const {
        return m_key;
    }
};

struct SeamKey {
    uint32_t k1, k2;
};
struct SeamGroup {
    GroupData* group;
    SeamGroup* next;
};
struct SeamCopyCmd {
    CopyVertex* run;
    GroupData* group;
    ComboSet* combo;
    RunList dups;  // welded onto run
    SeamCopyCmd* next;
};
struct SeamVertex : THashKeyVal<SeamKey> {
    THashLink<SeamVertex> link;
    float position[3], normal[3];
    float weight;
    SeamGroup *groupsHead, *groupsTail;
    SeamCopyCmd *cmdsHead, *cmdsTail;
};

// The record pools of a run.
struct Pools {
    CBlockAlloc groups, runs, seamVerts, seamGroups, seamCmds;
};
Pools& MdlCombinePools();
GroupData* NewGroup();
CopyVertex* NewRun();

// A geoset of an input drawn with a combo set.
struct GeosetRef {
    const CModelGeom* geom = nullptr;
    const MdlGeoset* geoset = nullptr;
    TArray<GroupData*> groups;  // per geoset group
    TArray<uint32_t> remap;     // per source vertex: its output vertex
};
struct ClothRef {
    const uint8_t* record = nullptr;
    uint32_t bytes = 0;
    TArray<GroupData*> groups;  // per cloth group
};

struct ComboSet {
    static constexpr uint32_t BINARY_MTL = 1;

    THashLink<ComboSet> link;
    static uint32_t GetHash(const ComboSet* c) {
        return c->hash;
    }
    bool KeyEquals(const ComboSet* other) const;

    uint32_t mtlType = 0;
    uint32_t hash = 0;
    const CModelGeom* source = nullptr;
    // Layered: the record and its layers (in the source).
    MdlLayeredMtl layered{};
    const MdlMtlLayer* layers = nullptr;
    // Binary: the record, its texture references, constants and
    // texture-transform references (in the source), its material file.
    MdlBinaryMtl binary{};
    const MdlBinaryTex* textures = nullptr;
    const MdlBinaryConst* consts = nullptr;
    const MdlBinaryPair* pairs = nullptr;
    uint32_t cmatIndex = 0;
    // Per layer or texture reference: combined path index, the source word.
    uint32_t texPathIndex[MAX_LAYERS] = {};
    uint32_t srcTexPathIndex[MAX_LAYERS] = {};
    uint32_t texTransformHash[MAX_LAYERS] = {};
    uint32_t texCount = 0;  // layers or texture references
    uint8_t vis = 0;
    int32_t outIndex = -1;

    uint32_t fvf = 0, vertexSize = 0;
    TArray<GeosetRef> geosets;
    uint32_t vertexTotal = 0;
    uint32_t indexCounts[3] = {};
    TArray<ClothRef> cloths;
    TArray<uint8_t> clouds, emitters, obPlanes, obDrags, obTypes;
    TArray<uint32_t> emitterCloud;  // per emitter: its cloud among this set's clouds

    THash<GroupData> groups{&GroupData::link};
    uint32_t groupCount = 0, groupTransformTotal = 0;

    TArray<uint8_t> verts;
    TArray<uint16_t> tris[3];
    // A level whose every geoset gives the list of the level before it:
    // tris[level] stays empty, the level before it stands for it.
    bool trisShared[3] = {};

    uint32_t CloudCount() const {
        return clouds.Count() / CLOUD_BYTES;
    }
    uint32_t EmitterCount() const {
        return emitters.Count() / EMITTER_BYTES;
    }
};

struct PathEntry : THashKeyStr<char16_t, true> {
    explicit PathEntry(const char16_t* path) : THashKeyStr(path) {}
    THashLink<PathEntry> link;
};
// Paths in order of first appearance, one per path without regard to case.
struct PathSet {
    THash<PathEntry> hash{&PathEntry::link};
    TArray<PathEntry*> order;
    uint32_t bytes = 0;  // the paths' sizes, terminators included

    PathSet() = default;
    PathSet(const PathSet&) = delete;
    PathSet& operator=(const PathSet&) = delete;
    ~PathSet();
    // The path's index, added when new.
    uint32_t Add(const char16_t* path);
    // Forgets the paths from count on.
    void Truncate(uint32_t count);
};

struct Table {
    Table() {
        seams.SetGrowLimit(1u << 16);
        comboHash.SetGrowLimit(1u << 12);
    }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    ~Table();

    TArray<ComboSet*> combos;  // creation order
    THash<ComboSet> comboHash{&ComboSet::link};
    PathSet texPaths, cmatPaths;
    int32_t blitPath[BLIT_IDS] = {-1, -1, -1, -1, -1, -1};
    bool blitUsed[BLIT_IDS] = {};
    uint32_t blitUsedCount = 0;
    uint32_t layeredMtlCount = 0, shaderCount = 0;
    uint32_t binaryMtlCount = 0, binaryTextureCount = 0, binaryMtlConstCount = 0,
             binaryMtlUVAnimCount = 0;
    THash<SeamVertex> seams{&SeamVertex::link};
    uint32_t geometryFlags = 0;  // of the inputs gathered so far
};

// --- Combo sets and material tables (MdlComboSet.cpp) ---------------------------------------

enum class ComboResult { Ok, Dropped, Full };

// The combo set of (input, material, visibility track): an existing equal
// one or a new one. Dropped: a blit texture the material names is missing
// on blit-slot geometry. Full: the combined texture paths would pass
// MAX_TEX_PATHS. The input's materials were checked (MdlCombineCheckInput).
ComboResult ComboSetCreate(Table* table, const CModelGeom* input, uint32_t mtlIndex, uint8_t vis,
                           const HGrTexture blitTexs[MDLTEX_BLIT_IDS], ComboSet** out);
bool ComboSetEqual(const ComboSet* a, const ComboSet* b);
// The combined texture path index of a layer's path; -1 when the table is
// full.
int32_t MdlCombineTexPath(Table* table, const char16_t* folder, const char16_t* path,
                          uint32_t texBlitId);
// The folder an input's relative paths are taken from: none for an archive
// file id.
void MdlCombineFolder(const CModelGeom* input, char16_t* folder, uint32_t chars);
// Output numbering: layered combo sets first, then binary, each in creation
// order.
void MdlCombineNumberMaterials(Table* table);
void MdlCombinePathTable(const PathSet& set, CMdlNameTable* out);
void MdlCombineLayeredTable(const Table& table, CModelGeom* target);
void MdlCombineBinaryTable(const Table& table, CModelGeom* target);

// --- Groups, seams and vertices (MdlCombineVerts.cpp) ---------------------------------------

// The transforms' use marks: 0 unused, 1 given a matrix, 2 kept without.
struct TransformRemap {
    uint32_t base[3];
    uint32_t flagsIn, flags;
    uint32_t boneFlags;
    int32_t newIndex;
    int32_t transform;  // matrix index, -1 without
    uint32_t actionPtCount;
};

GroupData* MdlCombineGroupFind(ComboSet* combo, uint32_t count, const uint32_t* ids);
void MdlCombineMarkGroups(Table* table, TArray<TransformRemap>* remap);
void MdlCombineBuildSeams(Table* table, TArray<TransformRemap>* remap);
// Logs "too many seam groups for combine" for each transform left out.
void MdlCombineSeamGroups(Table* table, TArray<TransformRemap>* remap);
// Numbers the drawn groups of each combo set; false when a set has more
// than 256 (logged by the caller).
bool MdlCombineNumberGroups(Table* table);
void MdlCombineCopyVertices(Table* table);
void MdlCombineBuildTris(Table* table);
void MdlCombineGroupLists(const ComboSet& combo, const TArray<TransformRemap>& remap,
                          TArray<uint32_t>* groupCounts, TArray<uint32_t>* transforms);
// Whether two vertices' texture coordinates agree within TEXCOORD_MATCH.
bool ModelTexCoordsMatch(uint32_t fvf, const uint8_t* a, const uint8_t* b);

// The cloth record's parts (MdlCloth.h's expanded layout).
struct ClothView {
    uint32_t groupCount, transCount, material, shapeCount;
    uint32_t groupsAt, idsAt, shapesAt;  // byte offsets in the record
};
// False when the record is shorter than its counts say.
bool MdlCombineClothView(const uint8_t* record, uint32_t bytes, ClothView* out);

}  // namespace MdlCombine
