// Model file expansion; see MdlDecompress.h.
#include "Engine/Model/MdlDecompress.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/MdlGeomCode.h"
#include "Engine/Model/MdlGeometry.h"
#include "Engine/Model/MdlSkeleton.h"
#include "Engine/Model/MdlUiImage.h"

namespace {

// What a two-call expansion keeps between its calls.
struct MdlDecompressState {
    // Read on the first call and reused on the second.
    unsigned type = 0;
    // Set before the attempt to write, so a second call does not repeat it even after a failure.
    bool streamsWritten = false;
    bool failed = false;
    bool unopened = false;  // the streams could not be opened: nothing more is written
};

// One expansion's inputs and outputs.
class CExpansion {
public:
    // The containers and the path are borrowed; the caller closes the containers after Run.
    CExpansion(HRiff source, HRiff out2, HRiff out11, const char16_t* path)
        : m_source(source), m_out2(out2), m_out11(out11), m_path(path) {}

    bool Failed() const {
        return m_failed;
    }

    // Carries out the steps in a fixed order: the geometry and skeleton steps fill in the class
    // values and bounds that the later chunks need. A step that fails sets the failure flag and
    // the rest still run.
    void Run() {
        ExpandGeometry();
        // These outputs lose the leading version word, hence the skip of 4; the cameras below keep
        // theirs.
        for (auto [from, to] : {std::pair{MDL_CHUNK_C_TEXTURE_PATHS, MDL_CHUNK_TEXTURE_PATHS},
                                std::pair{MDL_CHUNK_C_SOUND_PATHS, MDL_CHUNK_SOUND_PATHS},
                                std::pair{MDL_CHUNK_C_MATERIAL_PATHS, MDL_CHUNK_MATERIAL_PATHS},
                                std::pair{MDL_CHUNK_C_SKELETON_NAMES, MDL_CHUNK_SKELETON_NAMES}})
            CopyVersioned(from, to, 4);
        CopyVersioned(MDL_CHUNK_C_CAMERAS, MDL_CHUNK_CAMERAS, 0);
        ExpandSkeleton();
        TArray<uint8_t> header;
        // Written for every model. Without a geometry chunk the class stays 0.
        MdlPut32(&header, 1);
        MdlPut32(&header, m_geometryClass);
        MdlPut32(&header, m_skeleton.classFlags);
        Store(m_out11, MDL_CHUNK_COLLISION_HEADER, header);
        CopyCollision();
        if (m_skeleton.bounds.Count()) {
            TArray<uint8_t> bounds;
            MdlPut32(&bounds, 1);
            MdlPut32(&bounds, m_skeleton.bounds.Count());
            for (const MdlBounds& b : m_skeleton.bounds)
                MdlWrite(&bounds, b);
            Store(m_out11, MDL_CHUNK_BOUNDS, bounds);
        }
        CopyPlaneGroups();
    }

private:
    // Records the failure without stopping the expansion.
    void Report(uint32_t chunk, const uint8_t* bytes, uint32_t size, uint32_t flags) {
        ModelReportExpandFailure(m_path, chunk, bytes, size, flags);
        m_failed = true;
    }
    // Stores a chunk unless it is empty (an empty chunk is left out).
    static void Store(HRiff riff, uint32_t id, const TArray<uint8_t>& bytes) {
        if (!bytes.Count())
            return;
        TArray<uint8_t>* buffer = RiffLockChunkWrite(riff, id);
        buffer->Append(bytes.Ptr(), bytes.Count());
        RiffUnlockChunkWrite(riff, id);
    }

    void ExpandGeometry() {
        uint32_t size = 0;
        const uint8_t* chunk = RiffLockChunk(m_source, MDL_CHUNK_C_GEOMETRY, &size);
        // A missing chunk is not a failure; the step simply produces nothing. The other steps
        // follow the same rule.
        if (!chunk)
            return;
        TArray<uint8_t> out;
        if (ModelExpandGeometry(chunk, size, &out, &m_geometryClass))
            Store(m_out2, MDL_CHUNK_GEOMETRY, out);
        else
            Report(MDL_CHUNK_C_GEOMETRY, chunk, size, m_geometryClass);
        RiffUnlockChunk(m_source, MDL_CHUNK_C_GEOMETRY);
    }

    // A chunk of version 1 whose bytes from `skip` on become the output.
    void CopyVersioned(uint32_t from, uint32_t to, uint32_t skip) {
        uint32_t size = 0;
        const uint8_t* chunk = RiffLockChunk(m_source, from, &size);
        if (!chunk)
            return;
        // The size test protects both the version read and the subtraction below, as skip is 0 or
        // 4. A 20-byte chunk with skip 4 yields 16 bytes, and a 4-byte one yields nothing, which
        // Store leaves out.
        if (size >= 4 && MdlGet32(chunk) == 1) {
            TArray<uint8_t> out;
            MdlPutBytes(&out, chunk + skip, size - skip);
            Store(m_out2, to, out);
        } else {
            Report(from, chunk, size, 0);
        }
        RiffUnlockChunk(m_source, from);
    }

    void ExpandSkeleton() {
        uint32_t size = 0;
        const uint8_t* chunk = RiffLockChunk(m_source, MDL_CHUNK_C_SKELETON, &size);
        if (!chunk)
            return;
        if (ModelExpandSkeleton(chunk, size, m_path, m_source, &m_skeleton))
            Store(m_out2, MDL_CHUNK_SKELETON, m_skeleton.skeleton);
        else
            Report(MDL_CHUNK_C_SKELETON, chunk, size, m_skeleton.classFlags);
        // Stored whether or not the skeleton expanded, unless there are no names.
        Store(m_out2, MDL_CHUNK_ANIM_FILES, m_skeleton.animNames);
        RiffUnlockChunk(m_source, MDL_CHUNK_C_SKELETON);
    }

    void CopyCollision() {
        uint32_t size = 0;
        const uint8_t* chunk = RiffLockChunk(m_source, MDL_CHUNK_C_COLLISION, &size);
        if (!chunk)
            return;
        uint32_t count = size >= 8 ? MdlGet32(chunk + 4) : 0;
        // The layout is a version of 2, a count, then 16 bytes per item. The product is taken in
        // 64 bits because a count of 0x10000000 would wrap to 0 in 32 and pass the test.
        if (size >= 8 && MdlGet32(chunk) == 2 && uint64_t(count) * 16 <= size - 8) {
            TArray<uint8_t> out;
            // Copies only the counted items, so trailing bytes are dropped: a 50-byte chunk with
            // count 2 gives 40 bytes.
            MdlPutBytes(&out, chunk, 8 + 16 * count);
            Store(m_out11, MDL_CHUNK_COLLISION, out);
        } else {
            Report(MDL_CHUNK_C_COLLISION, chunk, size, 0);
        }
        RiffUnlockChunk(m_source, MDL_CHUNK_C_COLLISION);
    }

    void CopyPlaneGroups() {
        uint32_t size = 0;
        const uint8_t* chunk = RiffLockChunk(m_source, MDL_CHUNK_C_PLANE_GROUPS, &size);
        if (!chunk)
            return;
        // A chunk of 4 bytes or fewer is skipped without being reported.
        if (size > 4) {
            CMdlCursor in(chunk, size);
            uint32_t version = in.U32(), count = in.U32();
            // Walks the groups only to check their sizes; each is one word, a count and that many
            // 16-byte items. Stopping on a cursor failure keeps a huge count from looping on past
            // the data.
            for (uint32_t g = 0; g < count && !in.Failed(); ++g) {
                in.U32();
                in.TakeArray(in.U32(), 16);
            }
            // The groups must end exactly at the end of the chunk, and a count of zero is reported
            // as a failure. A valid chunk is copied whole, version included.
            if (!in.Failed() && version == 1 && count && in.AtEnd()) {
                TArray<uint8_t> out;
                MdlPutBytes(&out, chunk, size);
                Store(m_out11, MDL_CHUNK_PLANE_GROUPS, out);
            } else {
                Report(MDL_CHUNK_C_PLANE_GROUPS, chunk, size, 0);
            }
        }
        RiffUnlockChunk(m_source, MDL_CHUNK_C_PLANE_GROUPS);
    }

    HRiff m_source, m_out2, m_out11;
    const char16_t* m_path;
    bool m_failed = false;
    uint32_t m_geometryClass = 0;
    MdlSkeletonOutput m_skeleton;
};

// Serialises a container into a stream with one write.
void WriteStream(HFile file, HRiff riff) {
    TArray<uint8_t> bytes;
    RiffWrite(riff, &bytes);
    FileWrite(file, bytes.Ptr(), bytes.Count());
}

// Writes streams 2 and 11; false when the expansion failed. Nothing is
// written when a stream cannot be opened: *unopened is set and the answer
// is false.
bool WriteExpandedStreams(uint32_t fileId, unsigned type, uint32_t size, const void* bytes,
                          bool* unopened) {
    uint32_t error = 0;
    // Each open depends on the one before, so the source is parsed only when both streams are
    // available.
    HFile file2 = FileArchiveHasDefault() ? FileOpenArchive(nullptr, fileId, MDL_STREAM_EXPANDED,
                                                            FILE_OPEN_WRITE, &error)
                                          : nullptr;
    HFile file11 =
        file2 ? FileOpenArchive(nullptr, fileId, MDL_STREAM_COLLISION, FILE_OPEN_WRITE, &error)
              : nullptr;
    HRiff source = file11 ? RiffOpenData(RIFF_CREATE_IN_PLACE, size, bytes) : nullptr;
    bool ok = true;
    if (!file2 || !file11) {
        *unopened = true;
        ok = false;
        LogMsg(LOG_ERROR, "Model file %x: unable to open its expanded streams (error %u)", fileId,
               error);
    } else if (source) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(fileId, path);
        // Stream 2 keeps the type of the input, while the collision stream is RIFF_TYPE_MODEL for
        // both model types.
        HRiff out2 = RiffCreate(type), out11 = RiffCreate(RIFF_TYPE_MODEL);
        CExpansion expansion(source, out2, out11, path);
        expansion.Run();
        ok = !expansion.Failed();
        // Written even after a failed expansion, holding whichever chunks did succeed.
        WriteStream(file2, out2);
        WriteStream(file11, out11);
        RiffClose(out2);
        RiffClose(out11);
        RiffClose(source);
    }
    if (file11)
        HandleClose(HandleFrom(file11));
    if (file2)
        HandleClose(HandleFrom(file2));
    return ok;
}

}  // namespace

// Expands a model in one call, or in two when a state slot is given and the type is
// RIFF_TYPE_MODEL_ALT: the first call writes the streams, the second the images. The slot must be
// null before the first call, and the second call is what frees the state. Returns 1 on success
// and 0 on failure; data of any other type writes nothing and returns 1.
uint32_t ModelDecompress(uint32_t fileId, uint32_t size, const void* bytes, void** stateSlot) {
    MdlDecompressState local;
    MdlDecompressState* state = &local;
    if (stateSlot) {
        if (!*stateSlot)
            *stateSlot = new MdlDecompressState;
        state = static_cast<MdlDecompressState*>(*stateSlot);
    }
    if (!state->streamsWritten) {
        state->type = RiffGetDataType(size, bytes);
        state->streamsWritten = true;
        if (state->type == RIFF_TYPE_MODEL || state->type == RIFF_TYPE_MODEL_ALT) {
            state->failed =
                !WriteExpandedStreams(fileId, state->type, size, bytes, &state->unopened);
            // Streams that could not be opened leave nothing for a second call.
            if (stateSlot && state->type == RIFF_TYPE_MODEL_ALT && !state->unopened)
                return state->failed ? 0 : 1;
        }
    }
    if (state->type == RIFF_TYPE_MODEL_ALT && !state->unopened) {
        // The images come from the bytes of this call (the second, with a
        // slot), which need not be stored yet.
        if (HRiff source = RiffOpenData(RIFF_CREATE_IN_PLACE, size, bytes)) {
            ModelWriteUiImages(fileId, source);
            RiffClose(source);
        }
    }
    // Reflects the streams alone; writing the images does not affect it.
    uint32_t result = state->failed ? 0 : 1;
    // Without a slot the state is the local variable and must not be deleted. Clearing the slot
    // lets it be used for another model.
    if (stateSlot) {
        delete state;
        *stateSlot = nullptr;
    }
    return result;
}
