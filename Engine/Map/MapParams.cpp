/*
 * Turns two file chunks into the map's parameter and mission records, or fills those records with
 * defaults. Both imports test size, magic and chunk version before they read at fixed offsets. The
 * parameter import builds a local record and hands it over once the rectangle is accepted, while
 * the mission import writes straight into the caller's record after its head test. The material
 * variant is state of the model code, so it has its own pair of calls and importing leaves it
 * alone.
 */
#include "Engine/Map/MapParams.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Model/ModelServices.h"

#include <cmath>
#include <numbers>

namespace {

constexpr uint32_t PARAMS_HEAD = 5;  // magic and chunk version
constexpr uint32_t MISSION_HEAD = 29;
constexpr uint32_t START_BYTES = 13;
constexpr uint32_t POINT_BYTES = 8;

// A side of whole chunks, 1 to MAP_MAX_CHUNKS of them.
bool ValidSide(float low, float high) {
    // low < high together with a whole quotient means at least one chunk. The difference is taken
    // in double so that float rounding cannot hide a stray fraction: 0 to 4608 is 1.5 chunks and
    // is refused, -6144 to 9216 is 5 and passes.
    if (!std::isfinite(low) || !std::isfinite(high) || !(low < high))
        return false;
    double chunks = (double(high) - double(low)) / double(MAP_CHUNK_DIMS);
    return chunks <= MAP_MAX_CHUNKS && chunks == std::floor(chunks);
}

// The name value that the stored key words are XORed with.
uint32_t NameValue(const char16_t* fileName) {
    ASSERT_TEXT(fileName && fileName[0], "the parameters are read under a file name");
    // Mixes the hash of the whole name with twice the hash of the name without its first
    // character; the doubling may wrap, which unsigned arithmetic allows.
    return StrHashI(fileName) ^ (2u * StrHashI(fileName + 1));
}

// One list of lists 0 and 1: u16 count, then count entries of 13 bytes.
void ReadStarts(TArray<MapMissionStart>* list, const uint8_t** cursor, const uint8_t* end) {
    uint16_t count = 0;
    if (!MsReadU16(cursor, end, &count))
        return;
    // The whole list must fit before an entry is read, because the getters below take no end
    // pointer. A count of 3 needs 39 bytes; with 38 left nothing is added.
    if (uint64_t(count) * START_BYTES > uint64_t(end - *cursor))
        return;
    const uint8_t* p = *cursor;
    for (uint32_t i = 0; i < count; ++i, p += START_BYTES) {
        MapMissionStart start;
        start.x = float(int32_t(MsGetU32(p)));
        start.y = float(int32_t(MsGetU32(p + 4)));
        // The signed byte spans the turn: 127 is pi, 0 is 0 and -64 is about -1.58 radians.
        start.angle = float(int8_t(p[8])) * std::numbers::pi_v<float> / 127.0f;
        start.value = MsGetU32(p + 9);
        list->Add(start);
    }
    *cursor = p;
}

}  // namespace

void MapParamsSetDefault(MapParams* params, const Coord2f& dims) {
    unsigned cx = MathRoundUnsigned(dims.x / MAP_CHUNK_DIMS);
    unsigned cy = MathRoundUnsigned(dims.y / MAP_CHUNK_DIMS);
    ASSERT_TEXT(float(cx) * MAP_CHUNK_DIMS == dims.x, "default width is whole chunks");
    ASSERT_TEXT(float(cy) * MAP_CHUNK_DIMS == dims.y, "default height is whole chunks");
    // Whole chunks on each side of the origin, the odd one on the positive side.
    const unsigned lowX = cx / 2, lowY = cy / 2;
    // A width of 15360 is 5 chunks: lowX is 2, so x0 is -6144 and x1 is 9216. Subtracting from
    // 0.0f gives plain 0, not -0, when a single chunk leaves nothing on the negative side.
    params->x0 = 0.0f - float(lowX) * MAP_CHUNK_DIMS;
    params->y0 = 0.0f - float(lowY) * MAP_CHUNK_DIMS;
    params->x1 = float(cx - lowX) * MAP_CHUNK_DIMS;
    params->y1 = float(cy - lowY) * MAP_CHUNK_DIMS;
    params->flags = 3u << MAP_PARAMS_VERSION_SHIFT | MAP_PARAMS_FLAG_V3;
    for (uint32_t& word : params->key)
        word = 0;
}

bool MapParamsImport(MapParams* params, const char16_t* fileName, uint32_t size,
                     const uint8_t* data) {
    // Shorter chunks (the 16-byte layout before this one among them) are refused.
    if (size < MAP_PARAMS_CHUNK_BYTES || !data)
        return false;
    if (MsGetU32(data) != MAP_PARAMS_MAGIC || data[4] != MAP_PARAMS_CHUNK_VERSION)
        return false;
    const uint8_t* p = data + PARAMS_HEAD;
    MapParams read;
    read.x0 = MsGetF32(p);
    read.y0 = MsGetF32(p + 4);
    read.x1 = MsGetF32(p + 8);
    read.y1 = MsGetF32(p + 12);
    read.flags = MsGetU32(p + 16);
    for (uint32_t i = 0; i < 4; ++i)
        read.key[i] = MsGetU32(p + 20 + 4 * i);
    if (!ValidSide(read.x0, read.x1) || !ValidSide(read.y0, read.y1)) {
        LogMsg(LOG_ERROR,
               "Map parameters: rectangle (%g, %g) to (%g, %g) is not 1 to %u whole chunks a side",
               double(read.x0), double(read.y0), double(read.x1), double(read.y1), MAP_MAX_CHUNKS);
        return false;
    }
    // A version byte of 0 is stored as 1. From version 3 on the flag bit is set here even if the
    // file's flags lack it.
    if (MapParamsVersion(read) == 0)
        read.flags |= 1u << MAP_PARAMS_VERSION_SHIFT;
    if (MapParamsVersion(read) >= 3)
        read.flags |= MAP_PARAMS_FLAG_V3;
    uint32_t name = NameValue(fileName);
    for (uint32_t& word : read.key)
        word ^= name;
    *params = read;
    return true;
}

void MapParamsApply(const MapParams& params) {
    ModelSetMaterialVariant(MapParamsVersion(params) >= 3 ? 1 : 0);
}

void MapParamsReset(const MapParams&) {
    ModelSetMaterialVariant(0);
}

void MapMissionSetDefault(MapMission* mission) {
    // Adds to the lists without clearing them, so they should be empty on entry; a second call
    // would leave two starts in each.
    for (auto& list : mission->starts)
        list.Add(MapMissionStart{0.0f, 0.0f, 0.0f, 0});
    mission->eye = {0.0f, 0.0f, -7000.0f};
    mission->target = {0.0f, 1.0f, 0.0f};
}

bool MapMissionImport(MapMission* mission, uint32_t size, const uint8_t* data) {
    // Nothing is written until the head is accepted: 5 bytes of magic and version, then six
    // floats, 29 in all.
    if (!data || size < MISSION_HEAD || MsGetU32(data) != MAP_MISSION_MAGIC ||
        data[4] != MAP_MISSION_CHUNK_VERSION)
        return false;
    mission->eye = {MsGetF32(data + 5), MsGetF32(data + 9), MsGetF32(data + 13)};
    mission->target = {MsGetF32(data + 17), MsGetF32(data + 21), MsGetF32(data + 25)};
    const uint8_t* cursor = data + MISSION_HEAD;
    const uint8_t* end = data + size;
    ReadStarts(&mission->starts[0], &cursor, end);
    ReadStarts(&mission->starts[1], &cursor, end);
    uint16_t count = 0;
    // The third list has its own layout of two floats an entry, with no angle or value in the
    // file, so both are stored as 0.
    if (MsReadU16(&cursor, end, &count) && count &&
        uint64_t(count) * POINT_BYTES <= uint64_t(end - cursor)) {
        for (uint32_t i = 0; i < count; ++i, cursor += POINT_BYTES)
            mission->starts[2].Add(
                MapMissionStart{MsGetF32(cursor), MsGetF32(cursor + 4), 0.0f, 0});
    }
    return true;
}

void MapMissionGetView(const MapMission& mission, Coord3f* eye, Coord3f* target) {
    *eye = mission.eye;
    *target = mission.target;
}

uint32_t MapMissionGetStartCount(const MapMission& mission, uint32_t type) {
    ASSERT_TEXT(type < MAP_MISSION_START_TYPES, "type < MAP_MISSION_START_TYPES");
    return mission.starts[type].Count();
}

const MapMissionStart* MapMissionGetStart(const MapMission& mission, uint32_t type,
                                          uint32_t index) {
    ASSERT_TEXT(type < MAP_MISSION_START_TYPES, "type < MAP_MISSION_START_TYPES");
    // An index past the end is an ordinary question with a null answer, whereas a bad type is a
    // caller's error and asserts.
    return index < mission.starts[type].Count() ? &mission.starts[type][index] : nullptr;
}
