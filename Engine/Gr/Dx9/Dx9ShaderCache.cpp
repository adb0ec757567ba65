// The shader cache.
//
// Owns, per device context: the shader data entries (a private copy of each
// distinct record, its id, references, and for pixel shaders the device
// shader and constant map), the free ids, and the vertex-shader entries by
// key with their device shaders.
//
// Invariants:
// - m_data[id] is null exactly when id is on the free list or past every
//   id handed out; a live entry has at least one reference.
// - Equal records (ShaderDataEqual) share one entry; m_byHash holds every
//   live entry under Dx9ShaderRecordHash of its record.
// - A vertex-shader entry made from stored data is in that data entry's
//   list and goes with it; generated ones live until the cache goes.
// - Register words of a map are the record's: the upload code sends
//   registers outside its caches uncached.
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9ShaderConst.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr uint32_t kNoData = 0xFFFFFFFF;

struct VsKey {
    uint32_t keyWord = 0;
    uint32_t fvf = 0;
    uint32_t dataId = kNoData;
    uint32_t texGenCount = 0;
    uint32_t texGens[DX9_TEXGEN_MAX] = {};
    bool operator==(const VsKey& o) const {
        return keyWord == o.keyWord && fvf == o.fvf && dataId == o.dataId &&
               texGenCount == o.texGenCount &&
               std::equal(texGens, texGens + texGenCount, o.texGens);
    }
};
struct VsKeyHash {
    size_t operator()(const VsKey& k) const {
        uint32_t h = k.keyWord ^ k.fvf ^ k.dataId;
        for (uint32_t i = 0; i < k.texGenCount; ++i)
            h ^= k.texGens[i];
        return h;
    }
};

struct VsEntry {
    Dx9ConstantMap map;
    IUnknown* shader = nullptr;
};

struct DataEntry {
    ShaderRecord record;
    uint32_t hash = 0;
    uint32_t refs = 0;
    bool isPixelShader = false;
    bool made = false;  // the pixel shader was asked of the device
    IUnknown* pixelShader = nullptr;
    Dx9ConstantMap map;
    std::vector<VsKey> vertexShaders;  // keys of the entries made from it
};

// The constant map of a stored shader, sorted by id.
Dx9ConstantMap StoredMap(const ShaderRecord& record) {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    const DdiCallbacks& cb = Dx9DdiCallbacks();
    for (size_t i = 0; i < record.names.size(); ++i) {
        uint32_t id = Dx9ShaderFindConstant(record.names[i].c_str());
        if (id == DX9_CONST_USER) {
            if (!cb.ConstantGetIndex)
                continue;
            id = DX9_CONST_USER +
                 cb.ConstantGetIndex(record.names[i].c_str(), record.registers[i] >> 16);
        }
        pairs.emplace_back(id, record.registers[i]);
    }
    std::sort(pairs.begin(), pairs.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    Dx9ConstantMap map;
    for (const auto& pair : pairs) {
        map.push_back(pair.first);
        map.push_back(pair.second);
    }
    return map;
}

// Bytecode the runtime may read: its kind's version token first and the
// end token last (the runtime scans for it).
bool Creatable(const ShaderRecord& record) {
    return record.tokens.size() >= 2 && record.tokens.back() == D3DSHADER_END;
}

}  // namespace

struct Dx9ShaderCache {
    IDirect3DDevice9* device = nullptr;
    std::vector<uint32_t> tokens;  // the generator's buffer
    std::vector<DataEntry*> data;  // by id
    std::vector<uint32_t> freeIds;
    std::unordered_multimap<uint32_t, uint32_t> byHash;  // record hash -> id
    std::unordered_map<VsKey, VsEntry, VsKeyHash> vertexShaders;
    std::unordered_set<uint32_t> refusedShaderIds;
    // The entry found last and its key: draws in a row mostly ask for the
    // same shader. Entries stay where they are until erased.
    VsKey lastKey;
    const VsEntry* last = nullptr;

    void DestroyVertexShader(const VsKey& key) {
        auto found = vertexShaders.find(key);
        if (found == vertexShaders.end())
            return;
        if (&found->second == last)
            last = nullptr;
        if (found->second.shader)
            found->second.shader->Release();
        vertexShaders.erase(found);
    }
    void DestroyData(uint32_t id) {
        DataEntry* entry = data[id];
        for (const VsKey& key : entry->vertexShaders)
            DestroyVertexShader(key);
        if (entry->pixelShader)
            entry->pixelShader->Release();
        auto range = byHash.equal_range(entry->hash);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == id) {
                byHash.erase(it);
                break;
            }
        delete entry;
        data[id] = nullptr;
    }
};

Dx9ShaderCache* Dx9ShaderCacheCreate(IDirect3DDevice9* device) {
    auto* cache = new Dx9ShaderCache;
    cache->device = device;
    cache->tokens.reserve(64);
    return cache;
}

void Dx9ShaderCacheDestroy(Dx9ShaderCache* cache) {
    if (!cache)
        return;
    for (uint32_t id = 0; id < cache->data.size(); ++id)
        if (cache->data[id])
            cache->DestroyData(id);
    for (auto& [key, entry] : cache->vertexShaders)
        if (entry.shader)
            entry.shader->Release();
    delete cache;
}

uint32_t Dx9ShaderCacheAddData(Dx9ShaderCache* cache, const ShaderRecord& record) {
    const uint32_t hash = Dx9ShaderRecordHash(record);
    auto range = cache->byHash.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        DataEntry* entry = cache->data[it->second];
        if (ShaderDataEqual(entry->record, record)) {
            ++entry->refs;
            return it->second;
        }
    }
    auto* entry = new DataEntry;
    entry->record = record;
    entry->hash = hash;
    entry->refs = 1;
    entry->isPixelShader = record.IsPixelShader();
    uint32_t id;
    if (!cache->freeIds.empty()) {
        id = cache->freeIds.back();
        cache->freeIds.pop_back();
    } else {
        id = uint32_t(cache->data.size());
        cache->data.push_back(nullptr);
    }
    cache->data[id] = entry;
    cache->byHash.emplace(hash, id);
    return id;
}

void Dx9ShaderCacheReleaseData(Dx9ShaderCache* cache, uint32_t id) {
    ASSERT_TEXT(id < cache->data.size() && cache->data[id], "ptr");
    if (--cache->data[id]->refs)
        return;
    cache->DestroyData(id);
    cache->freeIds.push_back(id);
}

uint32_t Dx9ShaderCacheDataCount(const Dx9ShaderCache* cache) {
    return uint32_t(std::count_if(cache->data.begin(), cache->data.end(),
                                  [](const DataEntry* entry) { return entry != nullptr; }));
}

IUnknown* Dx9ShaderCacheGetPixelShader(Dx9ShaderCache* cache, uint32_t id,
                                       const Dx9ConstantMap** constantMap) {
    ASSERT_TEXT(id < cache->data.size() && cache->data[id], "pixelShaderId < m_shaderData.Count()");
    DataEntry* entry = cache->data[id];
    ASSERT_TEXT(entry->isPixelShader, "ptr->isPixelShader");
    if (!entry->made) {
        entry->made = true;
        entry->map = StoredMap(entry->record);
        IUnknown* shader = nullptr;
        if (Creatable(entry->record) &&
            !FAILED(cache->device->CreatePixelShader(entry->record.tokens.data(), &shader)))
            entry->pixelShader = shader;
        else
            LOG_THROTTLED(LOG_ERROR, "Dx9: the device refused pixel shader %u", id);
    }
    *constantMap = &entry->map;
    return entry->pixelShader;
}

bool Dx9ShaderCacheFirstRefusal(Dx9ShaderCache* cache, uint32_t shaderId) {
    return cache->refusedShaderIds.insert(shaderId).second;
}

IUnknown* Dx9ShaderCacheGetVertexShader(Dx9ShaderCache* cache, const Dx9ConstantMap** constantMap,
                                        uint32_t vertexShaderId, uint32_t keyWord, uint32_t fvf,
                                        uint32_t texGenCount, const uint32_t* texGens,
                                        uint32_t boneCount) {
    VsKey key;
    key.dataId = vertexShaderId;
    if (vertexShaderId == kNoData) {
        ASSERT_TEXT(texGenCount < DX9_TEXGEN_MAX, "texGenCount < arrsize(key.texGen)");
        key.keyWord = keyWord;
        key.fvf = fvf;
        key.texGenCount = texGenCount;
        std::copy(texGens, texGens + texGenCount, key.texGens);
    }
    if (cache->last && key == cache->lastKey) {
        *constantMap = &cache->last->map;
        return cache->last->shader;
    }
    auto found = cache->vertexShaders.find(key);
    if (found != cache->vertexShaders.end()) {
        cache->lastKey = key;
        cache->last = &found->second;
        *constantMap = &found->second.map;
        return found->second.shader;
    }
    VsEntry entry;
    if (vertexShaderId == kNoData) {
        uint32_t word = keyWord;
        for (;;) {
            cache->tokens.clear();
            entry.map.clear();
            IUnknown* shader = nullptr;
            if (Dx9ShaderGenerate(cache->tokens, entry.map, word, fvf, texGenCount, texGens,
                                  boneCount) &&
                !FAILED(cache->device->CreateVertexShader(cache->tokens.data(), &shader)) &&
                shader) {
                entry.shader = shader;
                break;
            }
            LogMsg(LOG_ERROR, "Failed to create vertex shader, reducing complexity.");
            uint32_t dirLights = word & 7, pointLights = word >> 3 & 7, haze = word >> 6 & 3;
            if (pointLights)
                --pointLights;
            else if (dirLights)
                --dirLights;
            else if (haze == DX9_HAZE_NONE)
                break;
            else
                haze = DX9_HAZE_NONE;
            word = (word & ~0xFFu) | haze << 6 | pointLights << 3 | dirLights;
        }
    } else {
        ASSERT_TEXT(vertexShaderId < cache->data.size() && cache->data[vertexShaderId],
                    "data->id == vertexShaderId");
        DataEntry* data = cache->data[vertexShaderId];
        ASSERT_TEXT(!data->isPixelShader, "!vsData->isPixelShader");
        data->vertexShaders.push_back(key);
        entry.map = StoredMap(data->record);
        IUnknown* shader = nullptr;
        // Stored bytecode is file data: a refusal is the material's fault.
        if (Creatable(data->record) &&
            !FAILED(cache->device->CreateVertexShader(data->record.tokens.data(), &shader)))
            entry.shader = shader;
        else
            LOG_THROTTLED(LOG_ERROR, "Dx9: the device refused vertex shader %u", vertexShaderId);
    }
    auto placed = cache->vertexShaders.emplace(key, std::move(entry)).first;
    *constantMap = &placed->second.map;
    return placed->second.shader;
}
