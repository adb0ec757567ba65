/*
 * Turns map chunk bytes into live data: a light chunk into records paired with graphics lights,
 * and a dependency list into zero-terminated wide names, which can also be written back. Both
 * readers check the head before they touch the body. MapLightCreate makes the empty set that
 * MapLightImport fills, and MapLightDestroy closes the graphics handles that the set owns.
 */
#include "Engine/Map/MapLight.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Map/MapChunk.h"

namespace {

constexpr uint32_t LIGHT_HEAD = 7;  // magic, version, count
constexpr uint32_t PATH_HEAD = 5;   // signature, version

void LogInvalidName(const char16_t* name) {
    char16_t shown[FILE_DISPLAY_NAME_CHARS];
    FileDisplayName(name, shown, FILE_DISPLAY_NAME_CHARS);
    LogMsg(LOG_ERROR, u"MapPath: Invalid filename '%s'", shown);
}

}  // namespace

MapLight* MapLightCreate() {
    return new MapLight;
}

bool MapLightImport(MapLight* light, uint32_t size, const uint8_t* data) {
    if (!data || size < PATH_HEAD || MsGetU32(data) != MAP_LIGHT_MAGIC ||
        data[4] != MAP_LIGHT_VERSION || size < LIGHT_HEAD)
        return false;
    uint32_t count = MsGetU16(data + 5);
    // The head takes 7 bytes and a record 24, so a chunk of two lights needs at least 55; bytes
    // beyond the last record are ignored.
    if (uint64_t(size) < LIGHT_HEAD + uint64_t(count) * MAP_LIGHT_RECORD_BYTES)
        return false;
    const uint8_t* p = data + LIGHT_HEAD;
    for (uint32_t i = 0; i < count; ++i, p += MAP_LIGHT_RECORD_BYTES) {
        MapLightRecord record;
        // The coordinates are signed whole numbers. Without the cast to int32_t, -1 would turn
        // into about 4.29 billion.
        record.x = float(int32_t(MsGetU32(p)));
        record.y = float(int32_t(MsGetU32(p + 4)));
        record.z = float(int32_t(MsGetU32(p + 8)));
        record.rangeStart = float(MsGetU32(p + 12));
        record.rangeEnd = float(MsGetU32(p + 16));
        record.color = MsGetU32(p + 20) & 0x00ffffffu;
        // The byte masked off the colour above is the intensity, mapped in a straight line: 0
        // gives -30, 128 gives 0 and 255 gives 29.765625.
        record.intensity = 0.234375f * float(p[23]) - 30.0f;
        light->records.Add(record);
        HGrLight handle = GrLightCreate(GR_LIGHT_OMNI, &record.color, record.intensity);
        light->lights.Add(handle);
        GrLightSetDiffuse(handle, &record.color, record.intensity);
        Coord3f position = {record.x, record.y, record.z};
        GrLightSetPosition(handle, &position, false);
        GrLightSetAttenuation(handle, record.rangeStart, record.rangeEnd);
    }
    return true;
}

void MapLightDestroy(MapLight* light) {
    if (!light)
        return;
    // The array holds plain handles, so deleting the set alone would leave the graphics lights
    // open.
    for (HGrLight handle : light->lights)
        HandleClose(HandleFrom(handle));
    delete light;
}

bool MapPathRead(uint32_t size, const uint8_t* data, TArray<char16_t>* names) {
    ASSERT_TEXT(size && data && names, "a dependency list to read into an array");
    if (size < PATH_HEAD) {
        LogMsg(LOG_ERROR, "MapPath: Invalid size");
        return false;
    }
    uint32_t signature = MsGetU32(data);
    if (signature != MAP_PATH_SIGNATURE && signature != MAP_PATH_SIGNATURE_OLD) {
        LogMsg(LOG_ERROR, "MapPath: Invalid signature (expected %x, found %x)", MAP_PATH_SIGNATURE,
               signature);
        return false;
    }
    if (data[4] != MAP_PATH_VERSION) {
        LogMsg(LOG_ERROR, "MapPath: Invalid version (found %u, expected %u)", unsigned(data[4]),
               unsigned(MAP_PATH_VERSION));
        return false;
    }
    // Names already in the array are the caller's; a bad name trims back to this count, dropping
    // only what this call added.
    const unsigned entry = names->Count();
    const uint8_t* p = data + PATH_HEAD;
    const uint8_t* end = data + size;
    while (end - p >= 2) {
        // The name's length up to its terminator; none: the rest is ignored.
        uint32_t chars = 0;
        const uint8_t* q = p;
        while (end - q >= 2 && MsGetU16(q)) {
            q += 2;
            ++chars;
        }
        if (end - q < 2)
            break;
        // An empty name is an error here, so a list in a chunk must not carry the closing empty
        // name that the in-memory form has.
        if (chars == 0 || chars > MAP_PATH_MAX_CHARS) {
            // The name as read, capped, for the message.
            char16_t shown[MAP_PATH_MAX_CHARS + 2];
            uint32_t n = chars < MAP_PATH_MAX_CHARS + 1 ? chars : MAP_PATH_MAX_CHARS + 1;
            for (uint32_t i = 0; i < n; ++i)
                shown[i] = char16_t(MsGetU16(p + 2 * i));
            shown[n] = 0;
            LogInvalidName(shown);
            names->Trim(entry);
            return false;
        }
        char16_t* out = names->AddCount(chars + 1);
        for (uint32_t i = 0; i <= chars; ++i)
            out[i] = char16_t(MsGetU16(p + 2 * i));
        p = q + 2;
    }
    return true;
}

// Checks every name in a first pass, so a refused list leaves the buffer untouched. An empty list
// writes just the 5 head bytes, which MapPathRead accepts as no names.
bool MapPathWrite(const char16_t* names, TArray<uint8_t>* buffer) {
    for (const char16_t* name = names; *name; name += StrLen(name) + 1) {
        if (StrLen(name) > MAP_PATH_MAX_CHARS) {
            LogInvalidName(name);
            return false;
        }
    }
    const uint8_t head[PATH_HEAD] = {uint8_t(MAP_PATH_SIGNATURE), uint8_t(MAP_PATH_SIGNATURE >> 8),
                                     uint8_t(MAP_PATH_SIGNATURE >> 16),
                                     uint8_t(MAP_PATH_SIGNATURE >> 24), MAP_PATH_VERSION};
    buffer->Append(head, PATH_HEAD);
    for (const char16_t* name = names; *name; name += StrLen(name) + 1) {
        // The terminator is written too, low byte first like the rest. The list's closing empty
        // name is not, since MapPathRead would refuse it.
        for (const char16_t* c = name;; ++c) {
            buffer->Add(uint8_t(*c));
            buffer->Add(uint8_t(*c >> 8));
            if (!*c)
                break;
        }
    }
    return true;
}
