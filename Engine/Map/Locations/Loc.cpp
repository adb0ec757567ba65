/*
 * Reads a Locations chunk into two arrays of points and converts the raw chunk into the form that
 * reader accepts, so LocBloat's output is LocImport's input. Both entry points check the shared
 * eight-byte header, then walk the records with a cursor until the end record. A failure is logged
 * where it is found and travels up as false; the entry point then undoes the partial work,
 * deleting the component or trimming the output. No state is kept between calls.
 */
#include "Engine/Map/Locations/Loc.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"

#include <cstring>
#include <numbers>

namespace {

// A byte angle divides the full turn into 256 steps: 64 gives a quarter turn, about 1.5708.
constexpr float LOC_ANGLE_SCALE = 2.0f * std::numbers::pi_v<float> / 256.0f;

bool LocFail(const char* who, const char* what, uint32_t value) {
    LogMsg(LOG_ERROR, "%s: %s (%u)", who, what, value);
    return false;
}

bool LocHeader(const char* who, const uint8_t** cursor, const uint8_t* end) {
    uint32_t magic = 0, version = 0;
    if (!MsReadU32(cursor, end, &magic) || !MsReadU32(cursor, end, &version))
        return LocFail(who, "the chunk is shorter than its header", uint32_t(end - *cursor));
    if (magic != LOC_MAGIC || version != LOC_VERSION)
        return LocFail(who, "a header of another kind or version", version);
    return true;
}

// Writes the low byte first whatever the host's byte order.
void LocPutU32(TArray<uint8_t>* out, uint32_t v) {
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out->Append(bytes, 4);
}

void LocPutF32(TArray<uint8_t>* out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    LocPutU32(out, bits);
}

bool LocImportRecords(CMapLocations* locations, const uint8_t* cursor, const uint8_t* end) {
    constexpr const char* WHO = "LocImport";
    for (;;) {
        uint32_t tag = 0, length = 0;
        if (!MsChunkReadHeader(MAP_STAGE_BLOAT, &cursor, end, &tag, &length))
            return LocFail(WHO, "a record that does not fit", tag);
        if (tag == MS_CHUNK_TAG_END)
            return true;
        if (tag >= LOC_SETS)
            return LocFail(WHO, "a record of an unknown set", tag);
        const uint8_t* body = cursor;
        const uint8_t* bodyEnd = cursor + length;
        uint16_t count = 0;
        if (!MsReadU16(&body, bodyEnd, &count) ||
            uint64_t(bodyEnd - body) < uint64_t(count) * LOC_ENTRY_BYTES)
            return LocFail(WHO, "entries that do not fit their record", count);
        // Jumps to the record's end rather than past the last entry, so extra bytes after the
        // entries are skipped. Records with the same tag append to one set.
        cursor = bodyEnd;
        if (!count)
            continue;  // an empty set has no storage to copy into
        TArray<MapLocation>& set = locations->sets[tag];
        const uint32_t old = set.Count();
        set.SetCount(old + count);
        std::memcpy(set.Ptr() + old, body, size_t(count) * LOC_ENTRY_BYTES);
        set.SetAlloc(set.Count(), set.Count());
    }
}

bool LocBloatRecords(const uint8_t* cursor, const uint8_t* end, TArray<uint8_t>* out) {
    constexpr const char* WHO = "LocBloat";
    for (;;) {
        uint8_t tag = 0;
        if (!MsReadU8(&cursor, end, &tag))
            return LocFail(WHO, "the chunk ends before its end record", 0);
        if (tag >= LOC_SETS && tag != MS_CHUNK_TAG_END)
            return LocFail(WHO, "a record of an unknown set", tag);
        // The length is not known yet: 0 is written and its position kept, and MsChunkEnd
        // completes the record from that position.
        uint32_t lengthPos = 0;
        MsChunkWrite(MAP_STAGE_BLOAT, tag, 0, &lengthPos, out);
        if (tag == MS_CHUNK_TAG_END) {
            MsChunkEnd(MAP_STAGE_BLOAT, lengthPos, out);
            return true;
        }
        uint16_t count = 0;
        if (!MsReadU16(&cursor, end, &count) ||
            uint64_t(end - cursor) < uint64_t(count) * LOC_RAW_ENTRY_BYTES)
            return LocFail(WHO, "entries that do not fit the chunk", count);
        const uint8_t countBytes[2] = {uint8_t(count), uint8_t(count >> 8)};
        out->Append(countBytes, 2);
        for (uint32_t i = 0; i < count; ++i, cursor += LOC_RAW_ENTRY_BYTES) {
            out->Append(cursor, 8);  // x and y as they are
            // The value comes before the angle here, as in MapLocation, although the raw entry
            // holds the angle at byte 8 and the value at bytes 9 and 10. A raw value of 65535
            // becomes 65534.
            LocPutF32(out, float(MsGetU16(cursor + 9)) * LOC_VALUE_SCALE);
            LocPutF32(out, float(cursor[8]) * LOC_ANGLE_SCALE);
        }
        MsChunkEnd(MAP_STAGE_BLOAT, lengthPos, out);
    }
}

}  // namespace

CMapLocations* LocCreate() {
    return new CMapLocations{};
}

CMapLocations* LocImport(uint32_t size, const uint8_t* data) {
    const uint8_t* cursor = data;
    // Null data gives an empty range whatever `size` says, so the header check refuses it.
    const uint8_t* end = data ? data + size : data;
    if (!LocHeader("LocImport", &cursor, end))
        return nullptr;
    CMapLocations* locations = LocCreate();
    if (!LocImportRecords(locations, cursor, end)) {
        LocDestroy(locations);
        return nullptr;
    }
    return locations;
}

void LocDestroy(CMapLocations* locations) {
    ASSERT_TEXT(locations, "LocDestroy takes a component");
    delete locations;
}

bool LocBloat(uint32_t size, const uint8_t* data, TArray<uint8_t>* output) {
    const uint8_t* cursor = data;
    const uint8_t* end = data ? data + size : data;
    // The output may already hold other data; trimming back to this count on failure removes only
    // what this call appended.
    const uint32_t start = output->Count();
    if (LocHeader("LocBloat", &cursor, end)) {
        // Both forms share the header, so its eight bytes are copied unchanged; LocHeader has just
        // read them.
        output->Append(data, 8);
        if (LocBloatRecords(cursor, end, output))
            return true;
    }
    output->Trim(start);
    return false;
}
