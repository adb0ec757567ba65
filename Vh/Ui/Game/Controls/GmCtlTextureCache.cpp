// The skill icon texture cache and the instance the game interface shares.
#include "Vh/Ui/Game/Controls/GmCtlTextureCache.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrTexture.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"

// Keeps one texture record per file id, counts its users and holds on to it at a count of zero
// until a trim or the destructor removes it. FindOrCreate is the one place that adds records and
// Delete the one that removes them, and the texture count changes only there. The functions at the
// end manage a shared instance: the first GmCtlSkImageCacheAddRef creates it, the matching last
// release destroys it, and trimming or preloading in between asserts that it exists.
GmCtlTextureCache::GmCtlTextureCache()
    : m_textureTable(new THash<Record>(&Record::link, GM_CTL_TEXTURE_CACHE_SLOTS)) {}

GmCtlTextureCache::~GmCtlTextureCache() {
    // Delete unlinks the head, so asking for the head again walks the whole table until it is
    // empty.
    while (Record* record = m_textureTable->Head()) {
        ASSERT_TEXT(!record->referenceCount, "!imageRecord->GetReferenceCount()");
        Delete(record);
    }
    ASSERT_TEXT(!m_textureCount, "!m_textureCount");
    delete m_template;
    ASSERT_TEXT(m_textureTable, "m_textureTable");
    delete m_textureTable;
}

HGrTexture GmCtlTextureCache::Load(uint32_t fileId) const {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPathStream(fileId, 0, path);
    HGrTexture loaded = GrTextureLoad(path, GM_CTL_TEXTURE_CACHE_FLAGS);
    // Without a template, or when the load failed, the result is returned as it is, which may be
    // null.
    if (!m_template || !loaded)
        return loaded;
    HGrTexture copy =
        GrTextureCreateEmpty(m_template->format, Coord2u{m_template->width, m_template->height}, 0,
                             GM_CTL_TEXTURE_CACHE_FLAGS);
    // If no texture of the template's format and size can be made, the icon is still usable in its
    // own format.
    if (!copy)
        return loaded;
    GrTextureBlt(copy, Coord2u{0, 0}, loaded, 0);
    // The copy takes the place of the loaded texture, whose handle would otherwise leak.
    HandleClose(HandleFrom(loaded));
    return copy;
}

GmCtlTextureCache::Record* GmCtlTextureCache::FindOrCreate(uint32_t fileId) {
    // A cached record is returned unchanged, even if the template was set or cleared after it was
    // loaded.
    if (Record* record = m_textureTable->Find(fileId))
        return record;
    auto* record = new Record(fileId);
    // A failed load is cached too, with a null texture: the file is not tried again while the
    // record lives, and callers receive null.
    record->texture = Load(fileId);
    m_textureTable->Add(record, Record::GetHash(fileId));
    ++m_textureCount;
    return record;
}

void GmCtlTextureCache::Delete(Record* record) {
    if (record->texture)
        HandleClose(HandleFrom(record->texture));
    // The table link is part of the record, so the record has to leave the table before it is
    // freed.
    m_textureTable->Unlink(record);
    delete record;
    ASSERT_TEXT(m_textureCount, "m_textureCount");
    --m_textureCount;
}

void GmCtlTextureCache::AddRef(uint32_t fileId, HGrTexture* texture) {
    Record* record = FindOrCreate(fileId);
    ++record->referenceCount;
    // Leaving here also skips the move to the tail, so a bare reference does not change the use
    // order.
    if (!texture)
        return;
    *texture = record->texture ? HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(record->texture)))
                               : nullptr;
    m_textureTable->MoveToTail(record);
}

void GmCtlTextureCache::Get(uint32_t fileId, HGrTexture* texture) {
    Record* record = m_textureTable->Find(fileId);
    ASSERT_TEXT(record, "textureRecord");
    ASSERT_TEXT(record->referenceCount, "textureRecord->GetReferenceCount()");
    ASSERT_TEXT(texture, "texture");
    *texture = record->texture ? HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(record->texture)))
                               : nullptr;
    m_textureTable->MoveToTail(record);
}

void GmCtlTextureCache::Release(uint32_t fileId) {
    Record* record = m_textureTable->Find(fileId);
    ASSERT_TEXT(record, "textureRecord");
    ASSERT_TEXT(record->referenceCount, "m_referenceCount");
    --record->referenceCount;
}

void GmCtlTextureCache::Preload(uint32_t fileId) {
    FindOrCreate(fileId);
}

void GmCtlTextureCache::Trim(uint32_t keepCount) {
    if (m_textureCount <= keepCount)
        return;
    // With 10 records and keepCount 6, four are to go; if only three are unreferenced, the walk
    // ends with 7 left.
    uint32_t toDelete = m_textureCount - keepCount;
    Record* record = m_textureTable->Head();
    while (record && toDelete) {
        // Fetched before the record may be deleted, since the link to the next one goes with it.
        Record* next = m_textureTable->Next(record);
        if (!record->referenceCount) {
            Delete(record);
            --toDelete;
        }
        record = next;
    }
}

void GmCtlTextureCache::SetTemplate(const GmCtlTextureTemplate* normalise) {
    // Setting or clearing the template affects later loads only.
    if (!normalise) {
        delete m_template;
        m_template = nullptr;
        return;
    }
    if (!m_template)
        m_template = new GmCtlTextureTemplate;
    *m_template = *normalise;
}

uint32_t GmCtlTextureCache::FileIdAt(uint32_t index) const {
    for (const Record* record : *m_textureTable) {
        // Counts down to the wanted position: index 2 is tested as 2, 1 and 0, so the third record
        // matches. An index past the end runs out of records and gives 0.
        if (!index--)
            return record->GetKey();
    }
    return 0;
}

uint32_t GmCtlTextureCache::ReferenceCount(uint32_t fileId) const {
    const Record* record = m_textureTable->Find(fileId);
    return record ? record->referenceCount : 0;
}

bool GmCtlTextureCache::Contains(uint32_t fileId) const {
    return m_textureTable->Find(fileId) != nullptr;
}

// The shared instance.

namespace Controls::SkillImage {
GmCtlTextureCache* s_iconTextureCache = nullptr;
uint32_t s_iconTextureCacheReferenceCount = 0;
}  // namespace Controls::SkillImage

using Controls::SkillImage::s_iconTextureCache;
using Controls::SkillImage::s_iconTextureCacheReferenceCount;

void GmCtlSkImageCacheAddRef() {
    if (s_iconTextureCacheReferenceCount == 0) {
        ASSERT_TEXT(!s_iconTextureCache, "!Controls::SkillImage::s_iconTextureCache");
        s_iconTextureCache = new GmCtlTextureCache;
    }
    ++s_iconTextureCacheReferenceCount;
}

void GmCtlSkImageCacheRelease() {
    ASSERT_TEXT(s_iconTextureCacheReferenceCount,
                "Controls::SkillImage::s_iconTextureCacheReferenceCount");
    // Icon references must be given back before the last release, because the cache's destructor
    // asserts that no record is still referenced.
    if (--s_iconTextureCacheReferenceCount == 0) {
        delete s_iconTextureCache;
        s_iconTextureCache = nullptr;
    }
}

void GmCtlSkImageCacheTrim() {
    ASSERT_TEXT(s_iconTextureCache, "Controls::SkillImage::s_iconTextureCache");
    s_iconTextureCache->Trim(GM_CTL_SK_IMAGE_CACHE_TRIM);
}

void GmCtlSkImagePreloadIcons(uint32_t count, const uint32_t* iconFileIds) {
    ASSERT_TEXT(s_iconTextureCache, "Controls::SkillImage::s_iconTextureCache");
    ASSERT_TEXT(iconFileIds || !count, "iconFileIdFirst");
    // Preloaded icons carry no reference, so a trim may drop them before anyone uses them.
    for (uint32_t i = 0; i < count; ++i)
        s_iconTextureCache->Preload(iconFileIds[i]);
}

uint32_t GmCtlSkImageCacheRefCount() {
    return s_iconTextureCacheReferenceCount;
}
