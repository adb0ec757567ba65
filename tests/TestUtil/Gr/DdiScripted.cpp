// The scripted core side of the DDI.
#include "tests/TestUtil/Gr/DdiScripted.h"

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>
#include <cstring>

namespace {

// Plays the core's side of the callbacks from scripted data. The constructor fills the callback
// table with the functions below and makes its object the current one. Those functions are plain
// function pointers with no object argument, so they reach the script through this one pointer and
// need a live CDdiScripted. Queries answer from the script's textures, geosets, materials and
// metrics, while notifications, blts and residency marks are appended to its logs for a test to
// inspect.
CDdiScripted* s_scripted;

// Looks the metric up under the current mode only. A missing entry yields 0 and false, and find
// keeps the query from adding one.
bool GetMetric(uint32_t, uint32_t metric, uint32_t* value) {
    auto found = s_scripted->metrics.find({s_scripted->mode, metric});
    *value = found == s_scripted->metrics.end() ? 0 : found->second;
    return found != s_scripted->metrics.end();
}

bool GetMode(uint32_t, uint32_t* mode) {
    *mode = s_scripted->mode;
    return true;
}

void SetMetric(uint32_t, uint32_t mode, uint32_t metric, uint32_t value, uint32_t changed) {
    s_scripted->metrics[{mode, metric}] = value;
    s_scripted->reports.push_back({mode, metric, value, changed});
    // The value is stored and reported in every case, but it becomes pending only when it changed
    // and belongs to the current mode. With mode 1 current, a changed metric of mode 2 leaves the
    // pending bits alone.
    if (changed && mode == s_scripted->mode)
        s_scripted->pending |= GrMetricPendingBits(metric);
}

void NotifyReset(uint32_t) {
    // Counted before the hook runs, so the hook already sees the new total.
    ++s_scripted->resets;
    if (s_scripted->onReset)
        s_scripted->onReset();
}

void SetMode(uint32_t, uint32_t mode, uint32_t) {
    s_scripted->mode = mode;
}

const char* Title(uint32_t) {
    return "Scripted device";
}

uintptr_t ParentWindow(uint32_t) {
    return 0;
}

void AddCounter(uint32_t counter, uint32_t value) {
    s_scripted->counters[counter] += value;
}

// Records a level fill; without scripted pixels in that format the first
// byte of the destination is stamped with the level + 1.
bool Fill(uint32_t id, uint32_t face, void* dest, uint32_t format, uint32_t pitch, uint32_t level) {
    // Logged before the null check, so a call without a destination still shows up in the list
    // although it returns false.
    s_scripted->blts.push_back({id, face, level, format, pitch});
    if (!dest)
        return false;
    *static_cast<uint8_t*>(dest) = uint8_t(level + 1);
    return true;
}

bool CubeBlt(uint32_t id, uint32_t face, void* dest, uint32_t format, uint32_t pitch,
             uint32_t level) {
    return Fill(id, face, dest, format, pitch, level);
}

void BltRect(uint32_t id, void* const* destBits, uint32_t format, const Coord2u* pos,
             const Coord2u* dims, const uint32_t* pitches, const DdiRect* rect, uint32_t levels) {
    // Writes no pixels. Position, size and rectangle are copied by value and the per-level arrays
    // are copied element by element, so the entry doesn't depend on the caller's arrays. The
    // destination pointers are kept as addresses only.
    DdiScriptedRectBlt blt{id, format, *pos, *dims, *rect, {}, {}};
    for (uint32_t i = 0; i < levels; ++i) {
        blt.pitches.push_back(pitches[i]);
        blt.bits.push_back(destBits[i]);
    }
    s_scripted->rectBlts.push_back(blt);
}

void ReleaseBits(uint32_t id) {
    s_scripted->released.push_back(id);
}

// Level 0 of a texture's pixels in A 8, ARGB 8888 or RGB 565 (other levels
// and formats: see Fill).
bool Blt(uint32_t id, void* dest, uint32_t format, uint32_t pitch, uint32_t level) {
    const DdiScriptedTexture& texture = s_scripted->textures[id];
    const bool pixelFormat =
        format == GR_FORMAT_A8 || format == GR_FORMAT_ARGB8888 || format == GR_FORMAT_RGB565;
    // Real pixels need level 0, one of the three formats and exactly width times height entries;
    // the size_t cast keeps that product from wrapping at 32 bits. Fill writes its own log entry,
    // so returning here before the push below keeps it to one entry per call.
    if (level || !pixelFormat || texture.pixels.size() != size_t(texture.dims.x) * texture.dims.y)
        return Fill(id, 0, dest, format, pitch, level);
    s_scripted->blts.push_back({id, 0, level, format, pitch});
    for (uint32_t y = 0; y < texture.dims.y; ++y)
        for (uint32_t x = 0; x < texture.dims.x; ++x) {
            // The source is tightly packed, row after row, while the destination advances by
            // pitch, which is in bytes and may include padding.
            uint32_t argb = texture.pixels[size_t(y) * texture.dims.x + x];
            uint8_t* row = static_cast<uint8_t*>(dest) + size_t(y) * pitch;
            if (format == GR_FORMAT_A8) {
                row[x] = uint8_t(argb >> 24);
            } else if (format == GR_FORMAT_ARGB8888) {
                std::memcpy(row + x * 4, &argb, 4);
            } else if (format == GR_FORMAT_RGB565) {
                // Keeps the top 5, 6 and 5 bits of red, green and blue. For 0xFF336699 the parts
                // are 0x3000, 0x0320 and 0x0013, giving 0x3333; alpha is dropped.
                auto rgb =
                    uint16_t((argb >> 8 & 0xF800) | (argb >> 5 & 0x07E0) | (argb >> 3 & 0x1F));
                std::memcpy(row + x * 2, &rgb, 2);
            } else {
                return false;
            }
        }
    return true;
}

void MarkResident(uint32_t, uint32_t idType, uint32_t id) {
    s_scripted->resident.push_back({idType, id});
}

uint32_t TextureType(uint32_t id) {
    auto found = s_scripted->textures.find(id);
    return found == s_scripted->textures.end() ? DDI_TEXTURE_2D : found->second.type;
}

void TextureDesc(uint32_t id, Coord2u* dims, uint32_t* levels, uint32_t* flags) {
    const DdiScriptedTexture& texture = s_scripted->textures[id];
    *dims = texture.dims;
    *levels = texture.levels;
    *flags = texture.flags;
}

// The caller counts attempt up from 0 until this returns false. With two scripted formats,
// attempts 0 and 1 succeed and 2 ends the loop with the outputs untouched. A format outside the
// known range is passed on with 0 bits instead of being looked up.
bool TextureFormat(uint32_t id, uint32_t attempt, uint32_t* format, uint32_t* bits) {
    const DdiScriptedTexture& texture = s_scripted->textures[id];
    if (attempt >= texture.formats.size())
        return false;
    *format = texture.formats[attempt];
    *bits = texture.formats[attempt] < GR_FORMATS ? ImgFmtGetBitCount(texture.formats[attempt]) : 0;
    return true;
}

bool TextureValid(uint32_t id) {
    return s_scripted->textures.count(id) != 0;
}

// Hands out a pointer into the script's own vector, so it holds only until that geoset's indices
// are changed.
void GeosetIndices(uint32_t id, uint32_t* count, const uint16_t** indices, uint32_t* vertices) {
    const DdiScriptedGeoset& geoset = s_scripted->geosets[id];
    *count = uint32_t(geoset.indices.size());
    *indices = geoset.indices.data();
    *vertices = geoset.vertexCount;
}

void GeosetVertices(uint32_t id, uint32_t* count, const void** vertices, uint32_t* fvf) {
    const DdiScriptedGeoset& geoset = s_scripted->geosets[id];
    *count = geoset.vertexCount;
    *vertices = geoset.vertices.data();
    *fvf = geoset.fvf;
}

// On entry stageCounts[pass] is the room in stages, on return the number written. A scripted
// passes callback decides per pass and receives that room as its limit; its entries are copied in
// full, so it must stay within it.
bool ShaderPass(uint32_t id, uint32_t pass, uint32_t* stageCounts, DdiStageDef* stages,
                uint32_t* materialFlags, uint32_t* flipMask, uint32_t* lastPass) {
    const DdiScriptedMaterial& material = s_scripted->materials[id];
    if (material.passes) {
        std::vector<DdiStageDef> entries;
        // A callback that leaves this alone ends the shader after the current pass.
        bool last = true;
        if (!material.passes(pass, stageCounts[pass], &entries, &last))
            return false;
        std::copy(entries.begin(), entries.end(), stages);
        stageCounts[pass] = uint32_t(entries.size());
        *materialFlags = material.materialFlags;
        *flipMask = 0;
        *lastPass = last;
        return true;
    }
    // The fixed stage list is cut to the room offered: three stages with room for two report 2.
    // Any pass number gets the same list.
    uint32_t count = std::min<uint32_t>(stageCounts[pass], uint32_t(material.stages.size()));
    std::copy(material.stages.begin(), material.stages.begin() + count, stages);
    stageCounts[pass] = count;
    *materialFlags = material.materialFlags;
    *flipMask = 0;
    *lastPass = 1;
    return true;
}

bool ShaderIsBinary(uint32_t id) {
    auto found = s_scripted->materials.find(id);
    return found != s_scripted->materials.end() && !found->second.binary.empty();
}

const void* ShaderBinary(uint32_t id, uint32_t tag, uint32_t* materialFlags, uint32_t* flipMask,
                         uint32_t* valueCount, const uint32_t** values) {
    const DdiScriptedMaterial& material = s_scripted->materials[id];
    *materialFlags = material.materialFlags;
    *flipMask = 0;
    *valueCount = uint32_t(material.texTransforms.size());
    *values = material.texTransforms.data();
    if (tag != 0x53395844 || material.binary.empty())  // "DX9S"
        return nullptr;
    return material.binary.data();
}

// An index is the name's position in order of first request: the first name gets 0, the next new
// one 1, and a repeat gets its earlier index. Removing or reordering names would invalidate
// indices already handed out.
uint32_t ConstantIndex(const char* name, uint32_t) {
    auto& names = s_scripted->constantNames;
    auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end())
        return uint32_t(found - names.begin());
    names.push_back(name);
    return uint32_t(names.size() - 1);
}

void DeviceConstants(uint32_t, uint32_t* count, const float** values) {
    // Static so that the returned pointer outlives the call. The next call rebuilds it, which ends
    // the use of the earlier pointer. The count returned is of constants, not of floats.
    static std::vector<float> flat;
    flat.clear();
    for (const auto& value : s_scripted->constants)
        flat.insert(flat.end(), value.begin(), value.end());
    *count = uint32_t(s_scripted->constants.size());
    *values = flat.data();
}

}  // namespace

CDdiScripted::CDdiScripted() {
    s_scripted = this;
    table.DeviceGetMetric = GetMetric;
    table.DeviceGetMode = GetMode;
    table.DeviceSetMetric = SetMetric;
    table.DeviceSetMode = SetMode;
    table.DeviceGetTitle = Title;
    table.DeviceGetParentWindow = ParentWindow;
    table.DeviceNotifyReset = NotifyReset;
    table.PerfAddCounter = AddCounter;
    table.TextureBlt = Blt;
    table.TextureCubeBlt = CubeBlt;
    table.TextureBltRect = BltRect;
    table.TextureReleaseBits = ReleaseBits;
    table.IdMarkResident = MarkResident;
    table.TextureGetType = TextureType;
    table.TextureGetDesc = TextureDesc;
    table.TextureGetFormat = TextureFormat;
    table.TextureIsValid = TextureValid;
    table.GeosetGetIndices = GeosetIndices;
    table.GeosetGetVertices = GeosetVertices;
    table.ShaderGetPass = ShaderPass;
    table.ShaderIsBinary = ShaderIsBinary;
    table.ShaderGetBinary = ShaderBinary;
    table.ConstantGetIndex = ConstantIndex;
    table.DeviceGetConstants = DeviceConstants;
}

CDdiScripted::~CDdiScripted() {
    // A newer object may have taken over, and destroying the older one must not disconnect it.
    // Destroying the current one leaves null; an earlier object is not reinstated.
    if (s_scripted == this)
        s_scripted = nullptr;
}
