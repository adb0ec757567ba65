// Model file loading: the record cache, the opening of expanded streams,
// the file load with its rebloat, the skeleton load with its animation
// files, and the report of failures.
#include "Engine/Model/MdlLoad.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Model/MdlAnimCombine.h"
#include "Engine/Model/MdlDecompress.h"
#include "Engine/Model/MdlDerive.h"
#include "Engine/Model/MdlInstance.h"

#include <cmath>
#include <cstring>

namespace {

// The default expansion, used until ModelSetExpandProc installs another.
uint32_t DecompressProc(uint32_t fileId, uint32_t size, const void* bytes) {
    return ModelDecompress(fileId, size, bytes, nullptr);
}
MdlExpandProc s_expand = DecompressProc;

// Geometry and skeleton records share this one table. It is built on first use.
THash<CMdlRecord>& Cache() {
    static THash<CMdlRecord> cache(&CMdlRecord::m_link);
    return cache;
}

unsigned s_depth = 0;  // ModelFileLoad calls in progress

// Logs a line naming a file as messages name it (an id path as its id).
void LogNamed(unsigned severity, const char* format, const char16_t* name) {
    char16_t display[FILE_DISPLAY_NAME_CHARS];
    FileDisplayName(name, display, FILE_DISPLAY_NAME_CHARS);
    LogMsg(severity, format, display);
}

// The record owns this copy, terminator included, and its destructor frees it; the caller's string
// may go away after the load.
char16_t* CopyName(const char16_t* name) {
    const unsigned chars = StrLen(name) + 1;
    auto* copy = static_cast<char16_t*>(MEM_ALLOC(chars * sizeof(char16_t), 0));
    std::memcpy(copy, name, chars * sizeof(char16_t));
    return copy;
}

// Kind 1 is a geometry, kind 0 a skeleton. The hash covers the name alone, so both records of one
// file hash alike and KeyEquals tells them apart by kind.
CMdlRecord* Find(uint32_t kind, const char16_t* name) {
    return Cache().Find(MdlRecordKey{kind, name}, StrHashI(name));
}

// The contents of an open expanded file with a container over them.
struct OpenModel {
    void* file = nullptr;
    const uint8_t* contents = nullptr;
    uint32_t bytes = 0;
    HRiff riff = nullptr;

    // The container reads the locked bytes in place, so it is closed before the file that holds
    // them. Resetting the members makes a second Close do nothing and leaves riff null, which
    // ModelFileLoad tests before it reads geometry.
    void Close() {
        if (riff)
            RiffClose(riff);
        if (file)
            ModelFileClose(file, contents);
        *this = OpenModel{};
    }
};

// Opens the expanded file and a container over it; false (logged when the
// bytes are no model file) with nothing open.
bool OpenExpanded(const char16_t* name, OpenModel* out) {
    *out = OpenModel{};
    out->file = ModelFileOpen(name);
    if (!out->file)
        return false;
    out->contents = ModelGetFileSource()->lock(out->file, &out->bytes);
    // A failed lock counts as type 0, so that RiffGetDataType is not called without bytes.
    const unsigned type = out->contents ? RiffGetDataType(out->bytes, out->contents) : 0;
    if (type != MDL_RIFF_TYPE && type != MDL_RIFF_TYPE_UI) {
        LogNamed(LOG_ERROR, "Model: invalid model file '%S'", name);
        out->Close();
        return false;
    }
    out->riff = RiffOpenData(RIFF_CREATE_IN_PLACE, out->bytes, out->contents);
    if (!out->riff) {
        out->Close();
        return false;
    }
    return true;
}

// Expands stream 0 of a file id into its other streams.
void Expand(uint32_t fileId, const char16_t* name) {
    // The result of the expansion is not looked at; callers learn the outcome by opening the
    // expanded stream afterwards.
    const MdlFileSource* source = ModelGetFileSource();
    void* file = source->open(name, MDL_STREAM_SOURCE);
    if (!file)
        return;
    uint32_t bytes = 0;
    const uint8_t* contents = source->lock(file, &bytes);
    if (contents)
        s_expand(fileId, bytes, contents);
    source->close(file, contents);
}

// Clearing first means that a missing chunk gives an empty table and that a second read after a
// rebloat does not add to the first one's names.
void ReadNames(HRiff riff, uint32_t id, CMdlNameTable* table) {
    table->Clear();
    uint32_t bytes = 0;
    const uint8_t* data = RiffLockChunk(riff, id, &bytes);
    if (!data)
        return;
    CMdlCursor cursor(data, bytes);
    MdlReadNameTable(&cursor, table);
    RiffUnlockChunk(riff, id);
}

// A chunk of the current format: its version word, then the reader.
template <class R, class F>
uint32_t LoadVersioned(HRiff riff, uint32_t id, R* record, F read) {
    uint32_t bytes = 0;
    const uint8_t* data = RiffLockChunk(riff, id, &bytes);
    // The version error is the starting answer, so a missing chunk, one shorter than its version
    // word and one of another version all report it. The reader gets the whole chunk, version word
    // included.
    uint32_t result = MDL_LOAD_VERSION;
    if (data && bytes >= 4 && MdlGet32(data) == MDL_FORMAT_VERSION)
        result = read(record, data, bytes);
    if (data)
        RiffUnlockChunk(riff, id);
    return result;
}

void DestroySkeleton(CModelSkel* skel) {
    // A skeleton that others hold, one on the chain of loads, or another
    // model's own skeleton that instances use, stays.
    if (skel->m_refCount || skel->m_loading || skel->m_instanceCount)
        return;
    skel->m_unusedLink.Unlink();
    delete skel;
}

// Unlike the skeleton, geometry gets no second try after a rebloat. A failed record is emptied but
// stays in the cache with its result, so later loads of the name find it without opening the file.
void LoadGeometry(CModelGeom* geom, const char16_t* name, HRiff riff) {
    ReadNames(riff, MDL_CHUNK_TEXTURE_PATHS, &geom->m_texturePaths);
    ReadNames(riff, MDL_CHUNK_MATERIAL_PATHS, &geom->m_materialPaths);
    const uint32_t result = LoadVersioned(riff, MDL_CHUNK_GEOMETRY, geom, ModelLoadGeometryChunk);
    if (result) {
        ModelReportLoadFailure(name, result);
        geom->FreeLoaded();
        geom->m_loadResult = result;
    }
}

// Whether every visibility object of type 3 names one of the skeleton's
// action points.
bool VisibilityFitsSkeleton(const CModelGeom& geom, const CModelSkel& skel) {
    // A record is a pair count followed by 8-byte pairs of type and index. Pair 0 has its type at
    // byte 4 and its index at byte 8, pair 2 at bytes 20 and 24. Checking the indices at load lets
    // them be used on the skeleton's action points later.
    for (uint32_t i = 0; i < geom.m_visObjects.count; ++i) {
        const uint8_t* track = geom.m_visObjects.Record(i);
        const uint32_t pairs = MdlGet32(track);
        for (uint32_t k = 0; k < pairs; ++k)
            if (MdlGet32(track + 4 + 8 * k) == 3 &&
                MdlGet32(track + 8 + 8 * k) >= skel.m_actionPointCount)
                return false;
    }
    return true;
}

// Whether an impostor can stand for the model: not for a flat one, nor for
// one small geoset and nothing else.
bool ImpostorWorthwhile(const CModelGeom* geom, const CModelSkel* skel) {
    // The extent between the upper and lower bound of kind 0 must be at least 2. The absolute
    // value makes the test independent of which of the two is larger.
    const MdlBounds& bounds = skel->m_bounds[0];
    if (std::fabs(bounds.upper - bounds.lower) < 2)
        return false;
    // All drawable parts count, so a small geoset beside a cloud still passes. A lone geoset with
    // 299 second-level indices fails, one with 300 passes.
    const uint32_t parts = geom->m_geosets.Count() + geom->m_cloudCount + geom->m_cloths.count +
                           geom->m_lightnings.count + geom->m_streakPointCount;
    return !(parts == 1 && geom->m_geosets.Count() == 1 &&
             geom->m_geosets[0].head.secondLevelIndexCount < 300);
}

}  // namespace

// --- Records ---------------------------------------------------------------------------------

CMdlRecord::CMdlRecord(uint32_t kind, const char16_t* name)
    : m_kind(kind), m_name(CopyName(name)) {}

// Leaves the cache before the name is freed, since the cache compares keys through m_name.
CMdlRecord::~CMdlRecord() {
    m_link.Unlink();
    MemFree(m_name);
}

// Ignores case, as StrHashI does; the two must agree or equal names would land in different
// places.
bool CMdlRecord::KeyEquals(const MdlRecordKey& key) const {
    return m_kind == key.kind && !StrCmpI(m_name, key.name);
}

CModelGeom::~CModelGeom() {
    FreeLoaded();
}

// Returns the record to its empty state for the destructor and for failed loads. The name, the
// place in the cache and m_loadResult are kept. Handles are closed before the arrays that hold
// them are destroyed, and the texture side is released first, while the geosets and materials
// still exist.
void CModelGeom::FreeLoaded() {
    MdlTexFreeGeometry(this);
    for (HGrGeoset geoset : m_geosetHandles)
        HandleClose(HandleFrom(geoset));
    m_geosetHandles.Destroy();
    m_keysResolved = m_keysBroken = false;
    m_texturePaths.Clear();
    m_materialPaths.Clear();
    m_lights.Clear();
    m_lightAnims.Clear();
    m_layeredMtls.Destroy();
    m_layers.Destroy();
    m_binaryMtls.Destroy();
    m_binaryTextures.Destroy();
    m_binaryConsts.Destroy();
    m_constNames.Destroy();
    m_binaryPairs.Destroy();
    m_cloths.Clear();
    m_lightnings.Clear();
    m_lightningSources.Destroy();
    m_lightningTargets.Destroy();
    m_geosetBytes.Destroy();
    m_geosets.Destroy();
    for (HGrGeoset geoset : m_collision)
        HandleClose(HandleFrom(geoset));
    m_collision.Destroy();
    m_collisionCount = 0;
    m_streakPoints.Destroy();
    m_streaks.Destroy();
    m_streakPointCount = m_streakCount = 0;
    m_visObjects.Clear();
    m_clouds.Destroy();
    m_cloudCount = m_emitterCount = m_obstacleCount = 0;
    m_emitterCloud.Destroy();
    m_emitterInCloud.Destroy();
    m_transformCount = 0;
    m_geometryFlags = 0;
    m_modelSignature = m_visSignature = m_classFlags = 0;
}

// What a derived skeleton shares with its parent is undone before its own tables are freed.
CModelSkel::~CModelSkel() {
    if (m_parent)
        MdlSkelDestroyDerived(this);
    FreeLoaded();
}

// Also runs between the two attempts of a load, so it leaves m_loading alone and the record stays
// marked as being on the chain of loads.
void CModelSkel::FreeLoaded() {
    // Gives back the one reference that each filled slot holds. Slots are null when a load stopped
    // early, and a count already at zero is not lowered, so it cannot wrap. Destroying the array
    // afterwards keeps a second call from releasing twice.
    for (CModelSkel* anim : m_animSkels)
        if (anim && anim->m_refCount && !--anim->m_refCount)
            MdlSkelUnreferenced(anim);
    m_animSkels.Destroy();
    m_soundPaths.Clear();
    m_animFileNames.Clear();
    m_secondNames.Clear();
    MdlBoundsByKind(nullptr, 0, m_bounds);
    m_boundsTable.Destroy();
    m_actionPoints.Destroy();
    m_actionPointCount = 0;
    m_attachKey = 0;
    m_attachScale = 1;
    m_boneTracks.Clear();
    m_boneTrackHeads.Destroy();
    m_transformSets.Clear();
    m_events.Destroy();
    m_sequences.Destroy();
    m_records4000.Clear();
    m_soundEffects.Destroy();
    m_soundEffectCount = m_soundKeyCount = 0;
    m_secondary.Clear();
    m_secondaryHeads.Destroy();
    for (MdlBlock* lists : {&m_lists40, &m_lists400, &m_lists800, &m_lists2000, &m_lists1000})
        lists->Clear();
    m_pairs.Destroy();
    m_pairCount = 0;
    m_boneValue = 0;
    m_skeletonFlags = 0;
    m_impostorDistance = 0;
    m_modelSignature = m_visSignature = m_classFlags = 0;
    m_cameras.Clear();
    m_visTracks.Clear();
}

// --- Files -----------------------------------------------------------------------------------

void ModelSetExpandProc(MdlExpandProc proc) {
    s_expand = proc ? proc : DecompressProc;
}

// A name without a file id is opened on its source stream as it is. With an id the expanded stream
// is wanted: if it is missing, it is produced once and opened again, and the result is null if
// that made nothing. The caller closes the file with ModelFileClose.
void* ModelFileOpen(const char16_t* name) {
    const MdlFileSource* source = ModelGetFileSource();
    const uint32_t fileId = ExtractArchiveFileId(name, nullptr);
    if (!fileId)
        return source->open(name, MDL_STREAM_SOURCE);
    if (void* file = source->open(name, MDL_STREAM_EXPANDED))
        return file;
    Expand(fileId, name);
    return source->open(name, MDL_STREAM_EXPANDED);
}

// Expands even when an expanded stream exists, which replaces a stale one; a name without a file
// id is left alone.
void ModelFileExpand(const char16_t* name) {
    if (const uint32_t fileId = ExtractArchiveFileId(name, nullptr))
        Expand(fileId, name);
}

void ModelFileClose(void* file, const uint8_t* locked) {
    ModelGetFileSource()->close(file, locked);
}

void ModelReportLoadFailure(const char16_t* name, uint32_t result) {
    char16_t display[FILE_DISPLAY_NAME_CHARS];
    FileDisplayName(name, display, FILE_DISPLAY_NAME_CHARS);
    LogMsg(LOG_ERROR, "Model: load failed on '%S' (%u)", display, result);
}

// True also for a record whose load failed, since such records stay in the cache.
bool ModelFileIsCached(uint32_t kind, const char16_t* name) {
    return Find(kind, name) != nullptr;
}

void ModelFileCacheClear() {
    // Skeletons first drop the references they hold, then all go.
    for (CMdlRecord* record : Cache())
        if (!record->m_kind)
            static_cast<CModelSkel*>(record)->FreeLoaded();
    // The destructors call FreeLoaded again but find no animation slots left, so none of them
    // touches a skeleton deleted before it.
    Cache().DeleteAll();
}

// Finds or creates a record for each out that is asked for, and reads the file only for the new
// ones. An out is set to a record even when the load fails; the caller sees the failure from an
// empty record and its m_loadResult. Animation files come back into this function through
// ModelLoadSkeleton.
void ModelFileLoad(const char16_t* name, CModelGeom** geomOut, CModelSkel** skelOut) {
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    bool newGeom = false, newSkel = false;
    if (geomOut) {
        geom = static_cast<CModelGeom*>(Find(1, name));
        if (!geom) {
            geom = new CModelGeom(name);
            // Added before anything is read, so that a nested load of the same name finds this
            // record instead of starting again.
            Cache().Add(geom, StrHashI(name));
            newGeom = true;
        }
        *geomOut = geom;
    }
    if (skelOut) {
        skel = static_cast<CModelSkel*>(Find(0, name));
        if (!skel) {
            skel = new CModelSkel(name);
            Cache().Add(skel, StrHashI(name));
            newSkel = true;
        }
        *skelOut = skel;
    }
    // Nothing new means nothing to read, and this holds for records whose earlier load failed as
    // well.
    if (!newGeom && !newSkel)
        return;

    OpenModel model;
    if (!OpenExpanded(name, &model))
        return;
    const uint32_t fileId = ExtractArchiveFileId(name, nullptr);
    ++s_depth;
    if (newSkel) {
        // Lets a nested load recognise this skeleton as unfinished: ModelLoadSkeleton takes it as
        // a cycle and DestroySkeleton leaves it in place.
        skel->m_loading = true;
        uint32_t result = ModelLoadSkeleton(skel, name, model.riff);
        if (result) {
            ModelReportLoadFailure(name, result);
            LogNamed(LOG_PERF, "Model: rebloating '%S'", name);
            skel->FreeLoaded();
            // The old stream is closed before the expansion writes it anew. A file without an id
            // has nothing to expand and is simply read a second time.
            model.Close();
            if (fileId)
                Expand(fileId, name);
            // If the file does not open again, result keeps the first failure and model.riff stays
            // null, which skips the geometry below.
            if (OpenExpanded(name, &model)) {
                result = ModelLoadSkeleton(skel, name, model.riff);
                if (result) {
                    ModelReportLoadFailure(name, result);
                    skel->FreeLoaded();
                }
            }
        }
        skel->m_loadResult = result;
        skel->m_loading = false;
    }
    // Geometry comes after the skeleton, so it is read from the rebloated stream if there was one,
    // and the action point count it is checked against is final.
    if (newGeom && model.riff) {
        LoadGeometry(geom, name, model.riff);
        // Visibility objects of type 3 switch the skeleton's action points:
        // checked here when the file's skeleton is at hand.
        const CModelSkel* own = skel ? skel : static_cast<const CModelSkel*>(Find(0, name));
        // A skeleton still loading is passed over because its action points are not settled. One
        // that failed has no action points, so a single object of type 3 is enough to refuse the
        // geometry.
        if (own && !own->m_loading && !VisibilityFitsSkeleton(*geom, *own)) {
            ModelReportLoadFailure(name, MDL_LOAD_VISIBILITY);
            geom->FreeLoaded();
            geom->m_loadResult = MDL_LOAD_VISIBILITY;
        }
        // Set after the check, since FreeLoaded would clear the flag again.
        if (!fileId)
            geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_STANDALONE;
    }
    // Decided only when one call loads both halves, as the parts and the bounds are needed
    // together. Requiring a geoset keeps a geometry that failed to load from switching the
    // impostor off.
    if (newGeom && newSkel && geom->m_geosets.Count() &&
        (skel->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR) && !ImpostorWorthwhile(geom, skel))
        skel->m_skeletonFlags &= ~MODEL_SKELETON_FLAG_IMPOSTOR;
    --s_depth;
    model.Close();
}

// Reads the names, then the skeleton chunk, then loads each animation file as a skeleton of its
// own. Every failure empties the skeleton and returns a nonzero code, which makes ModelFileLoad
// rebloat the file and try once more.
uint32_t ModelLoadSkeleton(CModelSkel* skel, const char16_t* name, HRiff riff) {
    ReadNames(riff, MDL_CHUNK_SOUND_PATHS, &skel->m_soundPaths);
    ReadNames(riff, MDL_CHUNK_ANIM_FILES, &skel->m_animFileNames);
    ReadNames(riff, MDL_CHUNK_SKELETON_NAMES, &skel->m_secondNames);
    // The slots are nulled at once because FreeLoaded may walk the list after only some of them
    // are filled.
    skel->m_animSkels.SetCount(skel->m_animFileNames.Count());
    for (CModelSkel*& slot : skel->m_animSkels)
        slot = nullptr;

    uint32_t bytes = 0;
    uint32_t result = MDL_LOAD_OK;
    // Locked only to see whether the chunk exists. A file without one is valid and its animation
    // files still load, whereas LoadVersioned would report a version error.
    if (RiffLockChunk(riff, MDL_CHUNK_SKELETON, &bytes)) {
        RiffUnlockChunk(riff, MDL_CHUNK_SKELETON);
        result = LoadVersioned(riff, MDL_CHUNK_SKELETON, skel, ModelLoadSkeletonChunk);
    }
    if (result) {
        skel->FreeLoaded();
        return result;
    }

    for (unsigned i = 0; i < skel->m_animFileNames.Count(); ++i) {
        const char16_t* animName = skel->m_animFileNames.Name(i);
        char16_t path[MAX_PATH];
        // A file id stands for itself and needs no folder.
        if (ExtractArchiveFileId(animName, nullptr)) {
            StrCopy(path, animName, MAX_PATH);
        } else {
            // Relative to the folder of a model named by path; anything
            // else names no file.
            char16_t folder[MAX_PATH];
            if (!PathIsRelative(animName) || ExtractArchiveFileId(name, nullptr)) {
                skel->FreeLoaded();
                return MDL_LOAD_LEFT_OVER;
            }
            PathGetDir(folder, name, MAX_PATH);
            PathCombine(path, folder, animName, MAX_PATH);
        }
        // The load in progress is already counted, so the outermost model runs at depth 1. Testing
        // before the nested call keeps the refused file out of the cache.
        if (s_depth >= MDL_LOAD_MAX_DEPTH) {
            LogNamed(LOG_ERROR, "Model: animation files of '%S' nest too deep", name);
            skel->FreeLoaded();
            return MDL_LOAD_LEFT_OVER;
        }
        CModelSkel* anim = nullptr;
        // Asks for the skeleton alone; the animation file's geometry is not read. The record is
        // there even if its load failed.
        ModelFileLoad(path, nullptr, &anim);
        // If A names B and B names A, loading B gets A back still marked as loading, so B fails
        // and is emptied. Back in A, B then has no sequences, and A fails in turn.
        if (anim->m_loading) {
            // The file names itself through its animation files.
            LogNamed(LOG_ERROR, "Model: animation files of '%S' form a cycle", name);
            skel->FreeLoaded();
            return MDL_LOAD_LEFT_OVER;
        }
        // Also catches an animation file whose own load failed, since a failed skeleton is
        // emptied.
        if (!anim->m_sequences.Count()) {
            ModelReportLoadFailure(name, MDL_LOAD_ANIM_NO_SEQUENCES);
            // Takes the useless record out of the cache, unless something else holds it, so a
            // later attempt reads the file again.
            DestroySkeleton(anim);
            skel->FreeLoaded();
            return MDL_LOAD_LEFT_OVER;
        }
        // This reference belongs to the slot and is given back by FreeLoaded, also when a later
        // animation file in the loop fails.
        ++anim->m_refCount;
        skel->m_animSkels[i] = anim;
    }
    return MDL_LOAD_OK;
}

// Cameras are read on first request by opening the model file again under the record's name. The
// reference returned points into the skeleton and is good only as long as the skeleton is.
const MdlBlock& ModelGetCameras(CModelSkel* skel) {
    if (!skel->m_camerasLoaded) {
        // Set before the attempt, so a file that cannot be opened or read is tried and reported
        // once and not on every call.
        skel->m_camerasLoaded = true;
        OpenModel model;
        if (OpenExpanded(skel->m_name, &model)) {
            if (uint32_t result = ModelLoadCameras(skel, model.riff))
                ModelReportLoadFailure(skel->m_name, result);
            model.Close();
        }
    }
    return skel->m_cameras;
}
