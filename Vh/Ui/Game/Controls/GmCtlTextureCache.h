// The skill icon texture cache: icon textures loaded once per archive file
// id and shared by handle duplication among every skill image that shows
// them.
//
// Records are counted by their users and kept after the last user lets go,
// so that a list scrolled back and forth does not load its icons again.
// The table's list of all records is kept in use order: handing a texture
// out moves its record to the tail, so the head is the least recently used
// one, and a trim deletes unreferenced records from the head on.
//
// Invariants:
// - One record per file id; its texture is the cache's own handle, every
//   texture handed out is a duplicate the caller closes.
// - A trim never deletes a referenced record, so the cache can stay above
//   the count it was trimmed to.
// - Misuse is the caller's contract and asserted: getting or releasing an
//   unknown or unreferenced record, destroying the cache while a record is
//   referenced.
// - Used only from the interface thread; no lock.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrDevice.h"

#include <cstdint>

// Texture flags of every icon the cache loads or makes.
constexpr uint32_t GM_CTL_TEXTURE_CACHE_FLAGS = 48;
// Slots of a new cache's table.
constexpr unsigned GM_CTL_TEXTURE_CACHE_SLOTS = 8;

// The normalisation template: every icon loaded while it is set is copied
// into a fresh texture of this format and size.
struct GmCtlTextureTemplate {
    uint32_t format;
    uint32_t width;
    uint32_t height;
};

class GmCtlTextureCache {
public:
    GmCtlTextureCache();
    GmCtlTextureCache(const GmCtlTextureCache&) = delete;
    GmCtlTextureCache& operator=(const GmCtlTextureCache&) = delete;
    ~GmCtlTextureCache();

    // Takes one reference on the record of fileId (loading it when absent).
    // With texture: writes a duplicate of its texture and makes it the most
    // recently used record; without: the use order stays.
    void AddRef(uint32_t fileId, HGrTexture* texture = nullptr);
    // A duplicate of the texture of a referenced record; most recently used.
    void Get(uint32_t fileId, HGrTexture* texture);
    // Drops one reference; the record and its texture stay cached.
    void Release(uint32_t fileId);
    // Loads fileId when absent; no reference, the use order stays.
    void Preload(uint32_t fileId);
    // Deletes unreferenced records, least recently used first, until at most
    // keepCount remain or none is left to delete.
    void Trim(uint32_t keepCount);
    // Null clears the template.
    void SetTemplate(const GmCtlTextureTemplate* normalise);

    uint32_t Count() const {
        return m_textureCount;
    }
    // Inspection: the file id at position index of the use order (0: least
    // recently used), or 0; the references of fileId's record, or 0.
    uint32_t FileIdAt(uint32_t index) const;
    uint32_t ReferenceCount(uint32_t fileId) const;
    bool Contains(uint32_t fileId) const;

private:
    struct Record : THashKeyVal<uint32_t> {
        explicit Record(uint32_t fileId) : THashKeyVal<uint32_t>(fileId) {}
        THashLink<Record> link;
        HGrTexture texture = nullptr;
        uint32_t referenceCount = 0;
    };

    Record* FindOrCreate(uint32_t fileId);
    HGrTexture Load(uint32_t fileId) const;
    void Delete(Record* record);

    THash<Record>* m_textureTable;
    uint32_t m_textureCount = 0;
    GmCtlTextureTemplate* m_template = nullptr;
};

namespace Controls::SkillImage {
// The cache shared by the game interface, from its first user to its last.
extern GmCtlTextureCache* s_iconTextureCache;
extern uint32_t s_iconTextureCacheReferenceCount;
}  // namespace Controls::SkillImage
