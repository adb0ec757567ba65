// The scripted core side of the DDI.
#include "tests/TestUtil/Gr/DdiScripted.h"

#include <algorithm>

namespace {

CDdiScripted* s_scripted;

bool GetMetric(uint32_t, uint32_t metric, uint32_t* value) {
    auto found = s_scripted->metrics.find({s_scripted->mode, metric});
    *value = found == s_scripted->metrics.end() ? 0 : found->second;
    return found != s_scripted->metrics.end();
}

bool GetMode(uint32_t, uint32_t* mode) {
    *mode = s_scripted->mode;
    return true;
}

void SetMetric(uint32_t, uint32_t mode, uint32_t metric, uint32_t value, uint32_t) {
    s_scripted->metrics[{mode, metric}] = value;
}

void NotifyReset(uint32_t) {
    ++s_scripted->resets;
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

bool TextureFormat(uint32_t id, uint32_t attempt, uint32_t* format, uint32_t* bits) {
    const DdiScriptedTexture& texture = s_scripted->textures[id];
    if (attempt >= texture.formats.size())
        return false;
    *format = texture.formats[attempt];
    *bits = 32;
    return true;
}

bool TextureValid(uint32_t id) {
    return s_scripted->textures.count(id) != 0;
}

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

bool ShaderPass(uint32_t id, uint32_t pass, uint32_t* stageCounts, DdiStageDef* stages,
                uint32_t* materialFlags, uint32_t* flipMask, uint32_t* lastPass) {
    const DdiScriptedMaterial& material = s_scripted->materials[id];
    uint32_t count = std::min<uint32_t>(stageCounts[pass], uint32_t(material.stages.size()));
    std::copy(material.stages.begin(), material.stages.begin() + count, stages);
    stageCounts[pass] = count;
    *materialFlags = material.materialFlags;
    *flipMask = 0;
    *lastPass = 1;
    return true;
}

}  // namespace

CDdiScripted::CDdiScripted() {
    s_scripted = this;
    table.DeviceGetMetric = GetMetric;
    table.DeviceGetMode = GetMode;
    table.DeviceSetMetric = SetMetric;
    table.DeviceNotifyReset = NotifyReset;
    table.IdMarkResident = MarkResident;
    table.TextureGetType = TextureType;
    table.TextureGetDesc = TextureDesc;
    table.TextureGetFormat = TextureFormat;
    table.TextureIsValid = TextureValid;
    table.GeosetGetIndices = GeosetIndices;
    table.GeosetGetVertices = GeosetVertices;
    table.ShaderGetPass = ShaderPass;
}

CDdiScripted::~CDdiScripted() {
    if (s_scripted == this)
        s_scripted = nullptr;
}
