/*
 * Builds a new map container kind by kind from the chunks of the stage before, then hands the
 * bytes to the caller or stores them in the archive. MapDataConvert does the work: for each kind
 * it reads the dependency list, runs the converter on the data, and writes both under the new
 * stage's ids. The converters share one state object, so the order of the type's list matters.
 * MapBloatFile calls MapRebloat, which converts and then writes stream 1, and MapBloatIsCurrent
 * later reads the generation mark left by the conversion. Terrain textures take a separate path
 * that uses no container.
 */
#include "Engine/Map/MapBloat.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Signature.h"
#include "Engine/Map/Collision/Coll.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnTileFile.h"
#include "Engine/Map/Zones/Zones.h"

#include <cstring>

namespace {

// Growth step of the chunk bodies and of the finished container, 128 KiB, so that converters
// appending small pieces do not reallocate each time.
constexpr unsigned CHUNK_GROWTH = 131072;
constexpr unsigned DEPENDENCY_GROWTH = 128;
constexpr unsigned LOCAL_OUTPUT_GROWTH = 256;

// Frees what the converters left in the state, on every way out.
void FreeState(MapBloatState* state) {
    if (state->terrain)
        TrnDestroy(state->terrain);
    if (state->props)
        PropsDestroy(state->props);
    if (state->zones)
        ZonesDestroy(state->zones);
    if (state->collision)
        CollDestroy(state->collision);
    *state = MapBloatState{};
}

// Owns both containers, the shared converter objects and the name lists of one conversion, so that
// each return of MapDataConvert after its construction releases them. The source is read in place,
// so the caller's bytes must outlive this object.
class CConversion {
public:
    CConversion(HRiff source, HRiff dest) : m_source(source), m_dest(dest) {}
    ~CConversion() {
        FreeState(&m_state);
        RiffClose(m_dest);
        RiffClose(m_source);
    }
    // A copy would close both handles and free the shared objects a second time.
    CConversion(const CConversion&) = delete;
    CConversion& operator=(const CConversion&) = delete;

    HRiff m_source;
    HRiff m_dest;
    MapBloatState m_state{};
    TArray<char16_t> m_dependencies{DEPENDENCY_GROWTH};
    TArray<char16_t> m_translated{DEPENDENCY_GROWTH};
};

// Replaces every name of the list by its translation.
void Translate(MapPathTranslateFn translate, void* param, TArray<char16_t>* names,
               TArray<char16_t>* scratch) {
    // The list is a run of zero-terminated names closed by an empty one: "a" and "bc" are stored
    // as a 0 b c 0 0. The result is built in scratch because name still points into the old list,
    // which must stay whole until the loop ends.
    scratch->Trim(0);
    const char16_t* name = names->Ptr();
    while (*name) {
        char16_t result[MAP_PATH_TRANSLATE_CHARS] = {};
        const char16_t* translated = translate(name, MAP_PATH_TRANSLATE_CHARS, result, param);
        ASSERT_TEXT(translated, "a translation is never null");
        // Copied at once, since the translation may lie in result, which lasts for one turn of the
        // loop.
        for (const char16_t* c = translated; *c; ++c)
            scratch->Add(*c);
        scratch->Add(0);
        name += std::char_traits<char16_t>::length(name) + 1;
    }
    scratch->Add(0);
    names->Trim(0);
    names->Append(scratch->Ptr(), scratch->Count());
}

}  // namespace

bool MapIsTerrainTexture(uint32_t size, const void* data) {
    return SignatureMatches(size, data, MAP_TERRAIN_TEXTURE_SIGNATURE);
}

bool MapDataConvert(const char16_t* fileName, uint32_t bytes, const void* data, uint32_t mapType,
                    uint32_t mapStage, MsProgress* progress, TArray<uint8_t>* output,
                    MapPathTranslateFn translate, void* translateParam) {
    ASSERT_TEXT(fileName && output && progress, "a conversion's name, output and progress");
    ASSERT_TEXT(data || !bytes, "data");
    ASSERT_TEXT(mapType < MAP_TYPES, "mapType < MAP_TYPES");
    ASSERT_TEXT(mapStage < MAP_STAGES, "mapStage < MAP_STAGES");
    ASSERT_TEXT(mapType != MAP_TYPE_EDIT || mapStage == MAP_STAGE_RAW,
                "edit maps stay at the raw stage");

    // The type is tested before opening, so data of another type and a container that fails to
    // open both end in the error branch below.
    const unsigned riffType = RiffGetDataType(bytes, data);
    HRiff source = riffType == RIFF_TYPE_MAP_SERVER || riffType == RIFF_TYPE_MAP_CLIENT
                       ? RiffOpenData(RIFF_CREATE_IN_PLACE, bytes, data)
                       : nullptr;
    if (!source) {
        char16_t name[FILE_DISPLAY_NAME_CHARS];
        FileDisplayName(fileName, name, FILE_DISPLAY_NAME_CHARS);
        LogMsg(LOG_ERROR, u"Map '%s' is not a valid riff type", name);
        return false;
    }
    const MapTypeInfo& info = MapTypeGetInfo(mapType);
    // The stage to read: strip (1) reads raw (0), bloat (2) reads strip (1), and raw reads raw.
    const uint32_t sourceStage = mapStage ? mapStage - 1 : 0;
    // From here conv owns both handles, so the returns below close nothing themselves.
    CConversion conv(source, RiffCreate(info.containerType));

    // Each kind gets an equal part of the progress: with 8 kinds, 0.125 each.
    const float share = 1.0f / float(info.count);
    for (uint32_t i = 0; i < info.count; ++i) {
        const uint32_t kind = info.chunks[i].kind;
        ASSERT_TEXT(kind < MAP_CHUNK_KINDS, "kind < MAP_CHUNK_KINDS");
        const MapChunkInfo& chunk = MapChunkGetInfo(kind);
        progress->PushTask(share);

        const char16_t* problem = nullptr;
        uint32_t chunkType = MAP_CHUNK_TYPE_DATA;
        // The array is reused for each kind; names left from the previous one would make hasDeps
        // true for a kind without a list.
        conv.m_dependencies.Trim(0);
        if (!(info.chunks[i].flags & MAP_CHUNK_REF_NO_DEPENDENCIES)) {
            const uint32_t depsId = MapChunkId(kind, sourceStage, MAP_CHUNK_TYPE_DEPENDENCIES);
            uint32_t depsSize = 0;
            if (const uint8_t* deps = RiffLockChunk(source, depsId, &depsSize)) {
                const bool read = MapPathRead(depsSize, deps, &conv.m_dependencies);
                RiffUnlockChunk(source, depsId);
                if (read) {
                    // The extra zero makes the count non-zero even for a list without names, so
                    // hasDeps tells a list that is present but empty from one that is absent.
                    conv.m_dependencies.Add(0);
                } else {
                    problem = u"corrupt";
                    chunkType = MAP_CHUNK_TYPE_DEPENDENCIES;
                }
            }
        }
        if (!problem) {
            const uint32_t dataId = MapChunkId(kind, sourceStage, MAP_CHUNK_TYPE_DATA);
            uint32_t size = 0;
            const uint8_t* chunkData = RiffLockChunk(source, dataId, &size);
            const bool hasDeps = conv.m_dependencies.Count() != 0;
            // A kind with neither data nor a dependency list is skipped when it has a create
            // function, and the new container then holds no chunk for it. The parameters are
            // required regardless.
            if (!chunkData && !hasDeps) {
                if (!chunk.create || kind == MAP_CHUNK_PARAMS)
                    problem = u"missing";
            } else {
                const uint32_t destId = MapChunkId(kind, mapStage, MAP_CHUNK_TYPE_DATA);
                TArray<uint8_t>* dest = RiffLockChunkWrite(conv.m_dest, destId);
                ASSERT_TEXT(dest, "a new container takes every chunk id");
                dest->SetChunkSize(CHUNK_GROWTH);
                // Stays true for a kind without a converter, whose empty dest then leads to the
                // plain copy below.
                bool ok = true;
                if (chunk.convert)
                    ok = chunk.convert(mapStage, mapType, size, chunkData,
                                       hasDeps ? conv.m_dependencies.Ptr() : nullptr, &conv.m_state,
                                       progress, dest);
                if (ok && dest->Count() == 0 && chunkData)
                    dest->Append(chunkData, size);
                // Both locks are released before ok is examined, so a refused chunk leaves nothing
                // locked on the way out.
                if (chunkData)
                    RiffUnlockChunk(source, dataId);
                RiffUnlockChunkWrite(conv.m_dest, destId);
                if (!ok)
                    problem = u"corrupt";
            }
            // The names are translated after the converter ran, so it sees the source names and
            // the translation reaches just the stored list.
            if (!problem && hasDeps) {
                if (translate)
                    Translate(translate, translateParam, &conv.m_dependencies, &conv.m_translated);
                const uint32_t depsId = MapChunkId(kind, mapStage, MAP_CHUNK_TYPE_DEPENDENCIES);
                TArray<uint8_t>* deps = RiffLockChunkWrite(conv.m_dest, depsId);
                const bool written = MapPathWrite(conv.m_dependencies.Ptr(), deps);
                RiffUnlockChunkWrite(conv.m_dest, depsId);
                if (!written) {
                    problem = u"corrupt";
                    chunkType = MAP_CHUNK_TYPE_DEPENDENCIES;
                }
            }
        }
        // The task is popped here too, to keep push and pop paired on failure. The report names
        // the source stage, where the chunk was read.
        if (problem) {
            progress->PopTask();
            MapDataReportChunk(LOG_ERROR, fileName, problem, chunk.name, sourceStage, chunkType);
            return false;
        }
        progress->PopTask();
    }
    // Written after the loop, so a container carries the mark only when all its kinds were
    // converted.
    if (mapType == MAP_TYPE_CLIENT && mapStage == MAP_STAGE_BLOAT) {
        TArray<uint8_t>* mark = RiffLockChunkWrite(conv.m_dest, MAP_GENERATION_CHUNK);
        const uint32_t generation = MAP_CLIENT_BLOAT_GENERATION;
        mark->Append(reinterpret_cast<const uint8_t*>(&generation), sizeof generation);
        RiffUnlockChunkWrite(conv.m_dest, MAP_GENERATION_CHUNK);
    }
    // The first touch of output: each failure has returned by now, which is what keeps it
    // unchanged then.
    output->SetChunkSize(CHUNK_GROWTH);
    RiffWrite(conv.m_dest, output);
    return true;
}

bool MapBloatIsCurrent(uint32_t bytes, const void* data) {
    if (RiffGetDataType(bytes, data) != RIFF_TYPE_MAP_CLIENT)
        return false;
    HRiff riff = RiffOpenData(RIFF_CREATE_IN_PLACE, bytes, data);
    if (!riff)
        return false;
    uint32_t size = 0;
    bool current = false;
    if (const uint8_t* mark = RiffLockChunk(riff, MAP_GENERATION_CHUNK, &size)) {
        // A mark of another size counts as stale, and a higher generation as current: with
        // generation 7, a mark of 6 is stale while 7 and 8 pass.
        current = size == 4 && MsGetU32(mark) >= MAP_CLIENT_BLOAT_GENERATION;
        RiffUnlockChunk(riff, MAP_GENERATION_CHUNK);
    }
    RiffClose(riff);
    return current;
}

bool MapRebloat(uint32_t fileId, uint32_t mapType, uint32_t bytes, const void* data,
                TArray<uint8_t>* output, MsProgress* progress) {
    ASSERT_TEXT(output && progress, "output and progress");
    char16_t name[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, name);
    // MapDataConvert appends, so old content has to go first. After a failed conversion output is
    // therefore empty; after a failed write it still holds the converted map, although the result
    // is false.
    output->Trim(0);
    if (!MapDataConvert(name, bytes, data, mapType, MAP_STAGE_BLOAT, progress, output))
        return false;

    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPathStream(fileId, 1, path);
    uint32_t error = 0;
    // Without a default archive file stays null, which takes the same path as a failed open.
    HFile file = FileArchiveHasDefault() ? FileOpen(path, FILE_OPEN_WRITE, &error) : nullptr;
    bool written = false;
    if (file) {
        // The archive replaces the stream whole; the flush tells whether the
        // new content reached the disk.
        FileWrite(file, output->Ptr(), output->Count());
        written = ExeArchiveFlush(static_cast<ExeArchive*>(FileGetLayerObject(HandleFrom(file))));
        HandleClose(HandleFrom(file));
    }
    // During a replay of events the failure is not logged, but the caller still gets false.
    if (!written && !MapEventsReplaying()) {
        char16_t display[FILE_DISPLAY_NAME_CHARS];
        FileDisplayName(name, display, FILE_DISPLAY_NAME_CHARS);
        LogMsg(
            LOG_ERROR,
            file ? u"Map '%s' could not be written" : u"Map '%s' could not be opened for writing",
            display);
    }
    return written;
}

bool MapBloatFile(uint32_t fileId, uint32_t bytes, const void* data, TArray<uint8_t>* output,
                  MsProgressFn callback, uint32_t userData) {
    MsProgress progress(callback, userData);
    // Takes the converted bytes when the caller wants just the stored stream.
    TArray<uint8_t> local{LOCAL_OUTPUT_GROWTH};
    return MapRebloat(fileId, MAP_TYPE_CLIENT, bytes, data, output ? output : &local, &progress);
}

bool MapBloatTerrainTexture(uint32_t size, const void* data, TArray<uint8_t>* output) {
    ASSERT_TEXT(output, "output");
    if (!MapIsTerrainTexture(size, data) || TrnTileFileHasTrailer(size, data))
        return false;  // none, or already a terrain texture file: stored as received
    // Bloated into an array of its own, so that a refusal leaves output as it was. On success the
    // content of output is replaced, not appended to as in MapDataConvert.
    TArray<uint8_t> bloated;
    if (!TrnTerrainTextureBloat(size, data, &bloated)) {
        LogMsg(LOG_ERROR,
               "MapBloatTerrainTexture: terrain texture of %u bytes refused; kept as received",
               size);
        return false;
    }
    output->Trim(0);
    output->Append(bloated.Ptr(), bloated.Count());
    return true;
}
