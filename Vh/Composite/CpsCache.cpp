// The composite caches (one texture per file and mode, one skin per monster
// class) and the monster composites. See Vh/Composite/Composite.h.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/Composite/CpsInt.h"

namespace {

// Keeps two tables of textures, one keyed by file and resolution, the other by monster class, and
// builds the monster models that share the second. An entry owns one texture handle and a request
// gets a duplicate, so callers release theirs independently and clearing the tables drops only the
// cache's own. A monster model starts from the cached class skin or a freshly loaded one, and the
// first such model supplies the final, possibly recoloured skin for those that follow.
constexpr uint32_t KEY_LOW_RES = 0x80000000u;
constexpr uint32_t MODE_LOW_RES = 0x1;
constexpr uint32_t MODE_PLACEHOLDER = 0x2;
constexpr uint32_t CLASS_FLAG_COMPOSITE = 0x4;
constexpr uint32_t CLASS_FLAG_SWITCH = 0x8000;
constexpr uint32_t MONSTER_SWITCH_KEY = 0xd0997ae3;
constexpr uint32_t MAX_GEOMETRY = 8;
constexpr uint32_t SCALE_UNCHANGED = 100;

struct CacheEntry : THashKeyVal<uint32_t> {
    THashLink<CacheEntry> link;
    uint32_t isPlaceholder = 0;
    HGrTexture texture = nullptr;
};
using CacheTable = THashDeclare<CacheEntry, &CacheEntry::link>;

CacheTable& Textures() {
    static CacheTable s_table;
    return s_table;
}

CacheTable& Monsters() {
    static CacheTable s_table;
    return s_table;
}

// The unlinking is what lets CompositeCacheClear finish: it takes Head again and again until the
// table is empty.
void DeleteEntry(CacheEntry* entry) {
    CpsTexRelease(entry->texture);
    entry->link.Unlink();
    delete entry;
}

// Takes over the caller's texture handle without duplicating it. It does not look for an existing
// entry, so it may run only after Find has missed or the old entry is deleted.
void Store(CacheTable& table, uint32_t key, HGrTexture texture, bool placeholder) {
    auto* entry = new CacheEntry;
    entry->SetKey(key);
    entry->texture = texture;
    entry->isPlaceholder = placeholder ? 1 : 0;
    table.Add(entry);
}

HGrTexture CacheDuplicate(HGrTexture texture) {
    return texture ? HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(texture))) : nullptr;
}

// The main model of an agent's monster composite.
HModel CreateMonsterModel(uint32_t agentId, uint32_t monsterClass, const Coord3f& position,
                          uint32_t look) {
    const bool hueShift = (look & 0xffffff) != 0;
    uint32_t modelFile = 0, skinFile = 0;
    CpsClassFiles(agentId, monsterClass, &modelFile, &skinFile);
    const CacheEntry* cached = Monsters().Find(monsterClass);
    // A cached skin wins over the class's skin file. Whichever way it was obtained, the handle in
    // skin belongs to this method and is released on each way out.
    HGrTexture skin = cached     ? CacheDuplicate(cached->texture)
                      : skinFile ? CpsTexLoad(skinFile, GR_TEXTURE_ENABLE_MODIFICATION)
                                 : nullptr;
    const uint32_t classFlags = CpsAgentClassFlags(agentId);
    const uint32_t buildFlags =
        (classFlags & CLASS_FLAG_SWITCH) && CpsCurrentMapType() == 0 ? 4 : 0;
    // A class the server describes without a model file (or whose model
    // does not load) gets no model: the composite is refused.
    if (!modelFile) {
        LogMsg(LOG_ERROR, "Monster class %u names no model file; no composite", monsterClass);
        CpsTexRelease(skin);
        return nullptr;
    }
    HGrTexture textures[MODEL_BLIT_IDS] = {};
    textures[MODEL_TEX_BLITID_SKIN] = skin;
    const CpsFileName name(modelFile);
    const char16_t* path = name.path;
    HModel model = nullptr;
    // Geometry ids need a composite model. When the agent has none, or that model cannot be
    // created, the plain ModelCreate below is tried with the same file and textures.
    if (classFlags & CLASS_FLAG_COMPOSITE) {
        uint32_t ids[MAX_GEOMETRY];
        if (const uint32_t count = CpsAgentGeometry(agentId, ids)) {
            model = ModelCreateComposite(path, position, buildFlags, textures);
            if (model)
                ModelSetGeometryIds(model, count, ids, nullptr);
        }
    }
    if (!model)
        model = ModelCreate(path, position, buildFlags, textures);
    if (!model) {
        LogMsg(LOG_ERROR, "Monster class %u: model file %x did not load; no composite",
               monsterClass, modelFile);
        CpsTexRelease(skin);
        return nullptr;
    }
    if (classFlags & CLASS_FLAG_SWITCH)
        ModelAnimSetSwitch(model, MONSTER_SWITCH_KEY, 1);
    ModelSetSortGroup(model, 1);
    CpsTexRelease(skin);
    // A class with neither a skin file nor a colour shift is not cached. Once an entry exists this
    // block is skipped, so the shared skin is not shifted a second time and a later monster's own
    // colour bytes are not applied.
    if (!cached && (hueShift || skinFile)) {
        // The first monster of a class decides the skin the class shares.
        HGrTexture texture = ModelGetTexture(model, MODEL_TEX_BLITID_SKIN);
        if (hueShift) {
            if (texture) {
                // The casts make bytes from 0x80 up negative. With look 0x640AF605 the three low
                // bytes are 5, -10 and 10, so the last three values become 0.314, 0.9 and 1.1.
                const float transform[5] = {0.0f, 1.0f, float(int8_t(look)) * 0.0628f,
                                            float(int8_t(look >> 8)) * 0.01f + 1.0f,
                                            float(int8_t(look >> 16)) * 0.01f + 1.0f};
                CpsTexAdjustColor(texture, transform);
            } else {
                LogMsg(LOG_ERROR,
                       "Monster class %u specifies a hue shift but model does not use "
                       "MODEL_TEX_BLITID_SKIN.  FileId=%x.",
                       monsterClass, modelFile);
            }
        }
        if (texture)
            Store(Monsters(), monsterClass, texture, false);
    }
    return model;
}

// If the composite model cannot be created, the same file is opened as a plain model without the
// requested geometry.
HModel CreateFileModel(uint32_t modelFileId, uint32_t geometryFileId, const Coord3f& position) {
    const CpsFileName name(modelFileId);
    if (geometryFileId) {
        if (HModel model = ModelCreateComposite(name.path, position, 0, nullptr)) {
            ModelSetGeometryIds(model, 1, &geometryFileId, nullptr);
            ModelSetSortGroup(model, 1);
            return model;
        }
    }
    HModel model = ModelCreate(name.path, position, 0, nullptr);
    ModelSetSortGroup(model, 1);
    return model;
}

}  // namespace

// Returns a handle the caller must release, or null when nothing loads. A failure is not cached,
// so the next request tries the files again.
HGrTexture CompositeCacheLoadTexture(uint32_t fileId, uint32_t mode, bool* isPlaceholder) {
    ASSERT_TEXT(fileId, "fileId");
    // For fileId 0x100, mode 1 uses key 0x80000100 and loads file 0x101. Mode 3 shares that key
    // but loads 0x100 and drops a level afterwards, so whichever of the two modes comes first
    // supplies both.
    const uint32_t key = fileId | (mode & MODE_LOW_RES ? KEY_LOW_RES : 0);
    const uint32_t file = (mode & 3) == MODE_LOW_RES ? fileId + 1 : fileId;
    const bool exists = CpsFileExists(file);
    CacheTable& table = Textures();
    if (CacheEntry* entry = table.Find(key)) {
        // A cached placeholder is replaced only by a full-size request whose file now exists;
        // otherwise the entry serves as it is.
        if (!(entry->isPlaceholder && !(mode & MODE_LOW_RES) && exists)) {
            if (isPlaceholder)
                *isPlaceholder = entry->isPlaceholder != 0;
            return CacheDuplicate(entry->texture);
        }
        DeleteEntry(entry);  // the full file has arrived
    }
    HGrTexture texture = nullptr;
    bool placeholder = false;
    // If the half-size file cannot be loaded either, texture stays null and the ordinary load
    // below is still attempted.
    if ((mode & MODE_PLACEHOLDER) && !(mode & MODE_LOW_RES) && !exists) {
        texture = CpsTexLoadPlaceholder(fileId + 1);
        placeholder = texture != nullptr;
    }
    if (!texture) {
        texture = CpsTexLoad(file, GR_TEXTURE_ENABLE_MODIFICATION);
        if (!texture) {
            LogMsg(LOG_ERROR, "Composite texture %#x could not be loaded", file);
            if (isPlaceholder)
                *isPlaceholder = false;
            return nullptr;
        }
        if ((mode & 3) == 3)
            CpsTexRemoveLevel(texture);
    }
    Store(table, key, texture, placeholder);
    if (isPlaceholder)
        *isPlaceholder = placeholder;
    return CacheDuplicate(texture);
}

void CompositeCacheClear() {
    for (CacheTable* table : {&Textures(), &Monsters()})
        while (CacheEntry* entry = table->Head())
            DeleteEntry(entry);
}

uint32_t CompositeCacheCount(bool monsters) {
    CacheTable& table = monsters ? Monsters() : Textures();
    uint32_t count = 0;
    for (CacheEntry* entry = table.Head(); entry; entry = table.Next(entry))
        ++count;
    return count;
}

CICompositeMonster::CICompositeMonster(uint32_t agentId, uint32_t monsterClass,
                                       const Coord3f& position, float* scale) {
    const uint32_t look = CpsAgentLookWord(agentId);
    m_model = CreateMonsterModel(agentId, monsterClass, position, look);
    // A scale byte of 0 would ask for no size at all: kept at 1, as 100.
    const uint32_t percent = look >> 24;
    *scale = percent && percent != SCALE_UNCHANGED ? float(percent) * 0.01f : 1.0f;
    // A scale byte of 150 gives 1.5. For 0 and 100 the model is left alone, and *scale is set even
    // when there is no model.
    if (m_model && percent && percent != SCALE_UNCHANGED)
        ModelSetScale(m_model, *scale);
}

CICompositeMonster::CICompositeMonster(uint32_t modelFileId, uint32_t geometryFileId,
                                       const Coord3f& position) {
    m_model = CreateFileModel(modelFileId, geometryFileId, position);
    ASSERT_TEXT(m_model, "model");
}
