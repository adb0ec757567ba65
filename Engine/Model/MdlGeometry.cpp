// Geometry chunk expansion; see MdlGeometry.h.
#include "Engine/Model/MdlGeometry.h"

#include "Base/Rtl/Log.h"
#include "Engine/Model/MdlCloth.h"
#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/MdlGeoset.h"

namespace {

// Offsets of the expanded header's block counts.
enum : uint32_t {
    // The patch calls below fix the widths: one byte at 48 to 50, four bytes at 52 to 72, two
    // bytes at 76 to 82. The offsets count from the start of the output array, so the header has
    // to be its first content.
    AT_LIGHTS = 48,
    AT_STREAK_POINTS = 49,
    AT_STREAKS = 50,
    AT_CLOUD_BYTES = 52,
    AT_CLOUDS = 56,
    AT_EMITTERS = 60,
    AT_OBSTACLES = 64,
    AT_GEOSETS = 68,
    AT_VIS_TRACKS = 72,
    AT_COLLISION = 76,
    AT_EXTRA_MESHES = 78,
    AT_TEX_ANIMS = 80,
    AT_LIGHTNINGS = 82,
};

// These blocks are copied byte for byte, so one size serves both forms. Products with counts from
// the file are formed in 64 bits, so that a huge count fails the bounds check instead of wrapping
// to a small size.
constexpr uint32_t LIGHT_BYTES = 28, TEX_ANIM_HEAD_BYTES = 24, MATERIAL_BYTES = 8,
                   BINARY_MATERIAL_BYTES = 9, GEOMETRY_STREAK_POINT_BYTES = 16,
                   GEOMETRY_STREAK_BYTES = 84, GEOMETRY_CLOUD_BYTES = 88,
                   GEOMETRY_EMITTER_BYTES = 80, GEOMETRY_OBSTACLE_BYTES = 24;

// Returns false so that a check can log and leave in one statement. A count of -1 from CopyCounted
// prints as 18446744073709551615.
bool Fail(const char* cause, uint64_t value) {
    LogMsg(LOG_ERROR, "Geometry refused: %s (%llu).", cause, (unsigned long long)value);
    return false;
}

// Copies `bytes` bytes from the cursor; false when they do not fit.
bool Copy(CMdlCursor* in, uint64_t bytes, TArray<uint8_t>* out) {
    const uint8_t* at = in->Take(bytes);
    if (!at)
        return false;
    // Narrowing is lossless here: the range was found inside the chunk, whose size is itself a
    // uint32_t.
    MdlPutBytes(out, at, uint32_t(bytes));
    return true;
}

// Records that start with a count word in 3000 and lose it in 4000; each
// record's size comes from its own head. Returns the count, or -1.
template <class RecordBytes>
int64_t CopyCounted(CMdlCursor* in, TArray<uint8_t>* out, uint32_t headBytes, RecordBytes size) {
    uint32_t count = in->U32();
    if (in->Failed())
        return -1;
    // The count has no cap here; a count that is too large stops at the first record that does not
    // fit, since every record takes a head from the cursor.
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* head = in->Take(headBytes);
        if (!head)
            return -1;
        // `size` sees the raw head and answers how many bytes follow it. UINT64_MAX is its way to
        // refuse the record.
        uint64_t rest = size(head);
        if (rest == UINT64_MAX)
            return -1;
        // Head and body go out without the count word; the caller patches the returned count into
        // the header instead.
        MdlPutBytes(out, head, headBytes);
        if (!Copy(in, rest, out))
            return -1;
    }
    return count;
}

// Nothing in the chunk names a block, so the order of these steps is the file layout: each block
// starts where the previous one ended. Skipping or moving a step would misread all that follows.
// The material block has no flag and is read even when its counts are 0.
bool ExpandBlocks(CMdlCursor* in, const MdlGeomHeader& h, TArray<uint8_t>* out) {
    const uint32_t flags = h.contentFlags;
    const bool blit = h.blitSlotCount != 0;

    if (flags & MDL_GEOM_LIGHTS) {
        uint32_t count = in->U32();
        if (count > MDL_GEOM_MAX_LIGHTS)
            return Fail("too many lights", count);
        if (!Copy(in, uint64_t(count) * LIGHT_BYTES, out))
            return Fail("the lights run past the chunk", count);
        MdlPatch8(out, AT_LIGHTS, uint8_t(count));
    }
    if (flags & MDL_GEOM_TEX_ANIMS) {
        // After the 24-byte head come 7 bytes for each item counted at offset 8 and 8 bytes for
        // each counted at 12, 16 and 20. Counts of 2, 1, 1 and 1 give 14 + 24 = 38 bytes.
        int64_t count = CopyCounted(in, out, TEX_ANIM_HEAD_BYTES, [](const uint8_t* head) {
            return 7 * uint64_t(MdlGet32(head + 8)) +
                   8 * (uint64_t(MdlGet32(head + 12)) + MdlGet32(head + 16) + MdlGet32(head + 20));
        });
        // The header field has 16 bits. The records are already in the output by now, which is
        // harmless because ModelExpandGeometry empties it on failure.
        if (count < 0 || count > 0xFFFF)
            return Fail("texture animations that do not fit", uint64_t(count));
        MdlPatch16(out, AT_TEX_ANIMS, uint16_t(count));
    }
    // Layered materials: records, then the layers as parallel arrays.
    const uint64_t layerBytes = uint64_t(h.layerCount) * (2 + 1 + 4 + 1 + 1 + (blit ? 1 : 0));
    // A layer takes 9 bytes, or 10 with blit slots. Two materials with three layers and blit slots
    // make 2 * 8 + 3 * 10 = 46 bytes.
    if (!Copy(in, uint64_t(h.layeredMtlCount) * MATERIAL_BYTES + layerBytes, out))
        return Fail("the layered materials run past the chunk", h.layeredMtlCount);
    // Binary materials: records, textures, constants, names, pairs.
    const uint64_t textureBytes = uint64_t(h.binaryTextureCount) * (2 + 1 + (blit ? 1 : 0));
    // One material, two textures without blit slots and one constant make 9 + 6 + 8 = 23 bytes.
    // The constants' names are not in this sum, because their lengths are unknown until they are
    // walked.
    if (!Copy(in,
              uint64_t(h.binaryMtlCount) * BINARY_MATERIAL_BYTES + textureBytes +
                  8ull * h.binaryConstantCount,
              out))
        return Fail("the binary materials run past the chunk", h.binaryMtlCount);
    for (uint32_t n = 0; n < h.binaryConstantCount; ++n) {
        const uint8_t* start = in->Pos();
        uint8_t c;
        // A name ends at its zero byte. The Failed test ends the loop when the chunk runs out
        // before a zero turns up.
        do {
            c = in->U8();
        } while (c && !in->Failed());
        if (in->Failed())
            return Fail("a constant name runs past the chunk", n);
        // The cursor already stands past the zero, so the terminator is copied too: "ab" gives 3
        // bytes.
        MdlPutBytes(out, start, uint32_t(in->Pos() - start));
    }
    if (!Copy(in, 8ull * h.binaryPairCount, out))
        return Fail("the binary material pairs run past the chunk", h.binaryPairCount);

    if (flags & MDL_GEOM_CLOTHS) {
        if (!MdlDecompCloth(in, out))
            return false;  // logged by the cloth expansion
    }
    if (flags & MDL_GEOM_LIGHTNINGS) {
        uint32_t a = in->U32(), b = in->U32(), c = in->U32();
        // The upper limit applies to `a` alone, because it is the one stored in a 16-bit header
        // field; the other two are bounded by the copy below.
        if (!a || !b || !c || a > 0xFFFF)
            return Fail("a lightning count of 0 or past its field", a);
        // Counts of 1, 2 and 3 make 48 + 48 + 48 = 144 bytes.
        if (!Copy(in, 48ull * a + 24ull * b + 16ull * c, out))
            return Fail("the lightnings run past the chunk", a);
        MdlPatch16(out, AT_LIGHTNINGS, uint16_t(a));
    }
    if (flags & MDL_GEOM_GEOSETS) {
        uint32_t count = in->U32();
        if (in->Failed() || count > MDL_GEOM_MAX_GEOSETS)
            return Fail("too many geosets", count);
        for (uint32_t i = 0; i < count; ++i)
            if (!ModelExpandGeoset(in, h, out))
                return false;  // logged by the geoset expansion
        MdlPatch32(out, AT_GEOSETS, count);
    }
    // Collision layers and extra meshes differ in head size and in where the index count sits; the
    // vertex count is the word after it. Six indices and four vertices mean 12 + 48 = 60 bytes
    // after the head. Either count being 0 refuses the block.
    auto meshes = [&](uint32_t headBytes, uint32_t countsAt, uint32_t patchAt, const char* what) {
        int64_t count = CopyCounted(in, out, headBytes, [countsAt](const uint8_t* head) {
            uint32_t indices = MdlGet32(head + countsAt), vertices = MdlGet32(head + countsAt + 4);
            return indices && vertices ? 2 * uint64_t(indices) + 12 * uint64_t(vertices)
                                       : UINT64_MAX;
        });
        if (count < 0 || count > 0xFFFF)
            return Fail(what, uint64_t(count));
        MdlPatch16(out, patchAt, uint16_t(count));
        return true;
    };
    if ((flags & MDL_GEOM_COLLISION) &&
        !meshes(8, 0, AT_COLLISION, "collision layers that are empty or do not fit"))
        return false;
    if ((flags & MDL_GEOM_EXTRA_MESHES) &&
        !meshes(12, 4, AT_EXTRA_MESHES, "extra meshes that are empty or do not fit"))
        return false;
    if (flags & MDL_GEOM_STREAKS) {
        // Both limits also keep the counts within the single bytes they are patched into.
        uint32_t points = in->U32(), streaks = in->U32();
        if (!points || points > MDL_GEOM_MAX_STREAK_POINTS || !streaks ||
            streaks > MDL_GEOM_MAX_STREAKS)
            return Fail("streak counts out of range", points);
        if (!Copy(in,
                  uint64_t(points) * GEOMETRY_STREAK_POINT_BYTES +
                      uint64_t(streaks) * GEOMETRY_STREAK_BYTES,
                  out))
            return Fail("the streaks run past the chunk", streaks);
        MdlPatch8(out, AT_STREAK_POINTS, uint8_t(points));
        MdlPatch8(out, AT_STREAKS, uint8_t(streaks));
    }
    if (flags & MDL_GEOM_VISIBILITY) {
        // The head is just the item count, with 8 bytes for each item after it. The number of
        // tracks needs no upper check, as its field has 32 bits.
        int64_t count = CopyCounted(
            in, out, 4, [](const uint8_t* head) { return 8 * uint64_t(MdlGet32(head)); });
        if (count < 0)
            return Fail("visibility tracks that do not fit", 0);
        MdlPatch32(out, AT_VIS_TRACKS, uint32_t(count));
    }
    if (flags & MDL_GEOM_CLOUDS) {
        uint32_t bytes = in->U32(), clouds = in->U32(), emitters = in->U32(), obstacles = in->U32();
        // The stated byte total must match the counts exactly: 1 cloud, 1 emitter and 2 obstacles
        // need 88 + 80 + 48 = 216. Obstacles may be 0, clouds and emitters may not.
        if (!clouds || !emitters ||
            uint64_t(clouds) * GEOMETRY_CLOUD_BYTES + uint64_t(emitters) * GEOMETRY_EMITTER_BYTES +
                    uint64_t(obstacles) * GEOMETRY_OBSTACLE_BYTES !=
                bytes)
            return Fail("particle cloud counts that do not match the block", bytes);
        if (!Copy(in, bytes, out))
            return Fail("the particle clouds run past the chunk", bytes);
        MdlPatch32(out, AT_CLOUD_BYTES, bytes);
        MdlPatch32(out, AT_CLOUDS, clouds);
        MdlPatch32(out, AT_EMITTERS, emitters);
        MdlPatch32(out, AT_OBSTACLES, obstacles);
    }
    // Leftover bytes mean that flags or counts disagree with the data, so what was read before
    // them cannot be relied on.
    if (!in->AtEnd())
        return Fail("bytes after the last block", in->Left());
    return true;
}

}  // namespace

bool ModelExpandGeometry(const uint8_t* bytes, uint32_t size, TArray<uint8_t>* out,
                         uint32_t* classFlags) {
    out->SetCount(0);
    *classFlags = 0;
    // Such a chunk counts as success, with no header written; callers must accept an empty output
    // together with true.
    if (size < 5)
        return true;
    CMdlCursor in(bytes, size);
    MdlGeomHeader h{};
    if (!MdlRead(&in, &h))
        return Fail("a header that does not fit", size);
    *classFlags = h.classFlags;
    MdlWrite(out, h);
    // The added 36 bytes are cleared so that a block whose flag is off reads as a count of 0.
    out->AddCount(MdlGeomHeader::EXPANDED_BYTES - MdlGeomHeader::COMPRESSED_BYTES);
    for (uint32_t i = MdlGeomHeader::COMPRESSED_BYTES; i < MdlGeomHeader::EXPANDED_BYTES; ++i)
        (*out)[i] = 0;
    bool ok = true;
    // The limits are tested before any block is read. The log shows the layered material count,
    // whichever of the counts failed.
    if (h.layeredMtlCount == 255 || h.layerCount >= 128 || h.blitSlotCount > 7 ||
        h.binaryMtlCount == 255 || h.binaryConstantCount >= 256 || h.binaryPairCount >= 256)
        ok = Fail("material counts out of range", h.layeredMtlCount);
    else
        ok = ExpandBlocks(&in, h, out);
    // Blocks are appended as they are checked, so a late failure leaves partial output to drop.
    // classFlags keeps the header's value.
    if (!ok)
        out->SetCount(0);
    return ok;
}
