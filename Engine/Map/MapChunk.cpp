/*
 * Reads and writes the tagged records of component chunks by moving a cursor towards a fixed end.
 * The readers measure the room left through ChunkLeft before they touch a byte, and the stage
 * decides whether a record has a length field. MapChunkRun passes one cursor through a component's
 * steps, so each step starts where the last one stopped. On the writing side MsChunkWrite gives
 * out the offset of the length field, and MsChunkEnd fills it in once the body has been appended.
 */
#include "Engine/Map/MapChunk.h"

#include "Base/Rtl/Assert.h"

#include <cstring>

namespace {

// Bytes left before end; a cursor at or past end (or none) has none.
uint64_t ChunkLeft(const uint8_t* cursor, const uint8_t* end) {
    // Without the order test, a cursor beyond end would give a negative difference that turns into
    // a huge unsigned count.
    return cursor && cursor < end ? uint64_t(end - cursor) : 0;
}

}  // namespace

float MsGetF32(const uint8_t* p) {
    uint32_t bits = MsGetU32(p);
    float value;
    // Copying the bits avoids reading an integer through a float pointer, and p needs no alignment
    // because MsGetU32 works byte by byte.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool MsChunkRead(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t tag,
                 uint32_t* length) {
    ASSERT_TEXT(tag < 256, "tag < 256");
    const uint8_t* p = *cursor;
    if (stage == MAP_STAGE_STRIP) {
        ASSERT_TEXT(!length, "a strip record has no length");
        if (ChunkLeft(p, end) < 1)
            return false;
        *cursor = p + 1;
        // The cursor has already moved, so after a mismatch it stands behind the foreign tag.
        return p[0] == tag;
    }
    if (ChunkLeft(p, end) < MS_CHUNK_HEADER_BYTES)
        return false;
    *cursor = p + MS_CHUNK_HEADER_BYTES;
    // A wrong tag returns before *length is set, while a body that is too long returns false with
    // *length set; callers should use it on true alone.
    if (p[0] != tag)
        return false;
    uint32_t size = MsGetU32(p + 1);
    if (length)
        *length = size;
    // Measured from the moved cursor, so the header is not counted: with 12 bytes left at the
    // start, a length of 7 fits and 8 does not. A length of 0 fits even at end.
    return size <= ChunkLeft(*cursor, end);
}

bool MsChunkReadHeader(uint32_t stage, const uint8_t** cursor, const uint8_t* end, uint32_t* tag,
                       uint32_t* length) {
    const uint8_t* p = *cursor;
    if (stage == MAP_STAGE_STRIP) {
        ASSERT_TEXT(!length, "a strip record has no length");
        if (ChunkLeft(p, end) < 1)
            return false;
        *tag = p[0];
        *cursor = p + 1;
        return true;
    }
    if (ChunkLeft(p, end) < MS_CHUNK_HEADER_BYTES)
        return false;
    *tag = p[0];
    uint32_t size = MsGetU32(p + 1);
    if (length)
        *length = size;
    *cursor = p + MS_CHUNK_HEADER_BYTES;
    return size <= ChunkLeft(*cursor, end);
}

bool MsChunkSkip(uint32_t stage, const uint8_t** cursor, const uint8_t* end) {
    ASSERT_TEXT(stage != MAP_STAGE_STRIP, "a strip record has no length to skip");
    const uint8_t* p = *cursor;
    uint64_t left = ChunkLeft(p, end);
    if (left < MS_CHUNK_HEADER_BYTES)
        return false;
    // Summed in 64 bits: in 32 bits a length of 0xFFFFFFFF plus 5 would wrap to 4 and pass as a
    // record that fits.
    uint64_t whole = MS_CHUNK_HEADER_BYTES + uint64_t(MsGetU32(p + 1));
    // A body running past end leaves the cursor at end, never beyond the block.
    *cursor = whole <= left ? p + whole : end;
    return whole <= left;
}

void MsChunkWrite(uint32_t stage, uint32_t tag, uint32_t length, uint32_t* lengthPos,
                  TArray<uint8_t>* buffer) {
    ASSERT_TEXT(tag < 256, "tag < 256");
    if (stage == MAP_STAGE_STRIP) {
        buffer->Add(uint8_t(tag));
        return;
    }
    // Taken before the append, while Count is still the offset of the tag: in a buffer of 20 bytes
    // the length field is at 21 and the body starts at 25.
    if (lengthPos)
        *lengthPos = buffer->Count() + 1;
    uint8_t header[MS_CHUNK_HEADER_BYTES] = {uint8_t(tag), uint8_t(length), uint8_t(length >> 8),
                                             uint8_t(length >> 16), uint8_t(length >> 24)};
    buffer->Append(header, MS_CHUNK_HEADER_BYTES);
}

// The body is taken to reach to the buffer's current end, so call this before anything follows the
// record, and for nested records close the inner one first. With lengthPos 21 and 40 bytes in the
// buffer, the length is 15.
void MsChunkEnd(uint32_t stage, uint32_t lengthPos, TArray<uint8_t>* buffer) {
    ASSERT_TEXT(stage != MAP_STAGE_STRIP, "a strip record has no length to patch");
    ASSERT_TEXT(uint64_t(lengthPos) + 4 <= buffer->Count(), "lengthPos inside the buffer");
    uint32_t length = buffer->Count() - lengthPos - 4;
    uint8_t* p = buffer->Ptr() + lengthPos;
    p[0] = uint8_t(length);
    p[1] = uint8_t(length >> 8);
    p[2] = uint8_t(length >> 16);
    p[3] = uint8_t(length >> 24);
}

bool MsChunkReadEnd(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    // The null length lets this step serve all stages, since MsChunkRead asserts it at the strip
    // stage.
    return MsChunkRead(context->stage, cursor, end, MS_CHUNK_TAG_END, nullptr);
}

bool MapChunkRun(const MapChunkOps& ops, MapChunkContext* context, uint32_t size,
                 const uint8_t* data) {
    if (!data)
        return false;
    const uint8_t* cursor = data;
    const uint8_t* end = data + size;
    // A table without steps succeeds. With size 0 the cursor equals end, so the first step that
    // needs a byte fails.
    for (uint32_t i = 0; i < ops.count; ++i) {
        if (!ops.steps[i](context, &cursor, end))
            return false;
    }
    return true;
}

// This and the readers below test the room first and write *value and the cursor only after that;
// a null cursor counts as no room.
bool MsReadU8(const uint8_t** cursor, const uint8_t* end, uint8_t* value) {
    if (ChunkLeft(*cursor, end) < 1)
        return false;
    *value = **cursor;
    *cursor += 1;
    return true;
}

bool MsReadU16(const uint8_t** cursor, const uint8_t* end, uint16_t* value) {
    if (ChunkLeft(*cursor, end) < 2)
        return false;
    *value = MsGetU16(*cursor);
    *cursor += 2;
    return true;
}

bool MsReadU32(const uint8_t** cursor, const uint8_t* end, uint32_t* value) {
    if (ChunkLeft(*cursor, end) < 4)
        return false;
    *value = MsGetU32(*cursor);
    *cursor += 4;
    return true;
}

bool MsReadF32(const uint8_t** cursor, const uint8_t* end, float* value) {
    if (ChunkLeft(*cursor, end) < 4)
        return false;
    *value = MsGetF32(*cursor);
    *cursor += 4;
    return true;
}
