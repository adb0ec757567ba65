// The interface's picture caches and the composed skill icons.
#include "Vh/Ui/UiIcon.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Ui/UiApi.h"

namespace {

// Supplies textures for items, PvP items, unlocks and skills from four bounded caches, and
// composes skill icons inside frame image lists. A request goes through CUiIconCache::Find, which
// reuses an entry or calls the derived class's loader; the UiIconGet functions then duplicate the
// handle for the caller. UiIconSetSkillImage borrows from the skill cache and adds overlays from
// the shared list s_overlaysSkills. UiIconInitialize must run before overlays can appear, and
// UiIconShutdown releases that list, the empty-slot picture and the cached textures.
constexpr uint32_t ICON_TEXTURE_FLAGS = 80;
constexpr uint32_t ICON_OVERLAY_COUNT = 5;
constexpr uint32_t ICON_SKILL_OFFSET = 4;
// 56 - 2 * 4 = 48: the skill picture leaves a border of 4 pixels on each side.
constexpr uint32_t ICON_SKILL_PICTURE = UI_ICON_SIZE - 2 * ICON_SKILL_OFFSET;
constexpr uint32_t ICON_ELITE_FLAG = CONST_SKILL_FLAG_ONE_PER_BAR;
// Where an overlay goes: the image's second layer, or blended over it.
constexpr uint32_t ICON_OVERLAY_LAYER = FRAME_IMAGE_SECOND_LAYER;
constexpr uint32_t ICON_OVERLAY_BLENDED = FRAME_IMAGE_SECOND_LAYER | FRAME_IMAGE_BLEND;

HGrTexture IconLoadFile(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureLoad(path, ICON_TEXTURE_FLAGS);
}

// Gives the caller a handle of its own, so evicting the cache entry later does not take the
// texture away. A null texture stays null.
HGrTexture IconDuplicate(HGrTexture texture) {
    return texture ? HandleAs<HGrTexture>(HandleDuplicate(HandleFrom(texture))) : nullptr;
}

void IconClose(HGrTexture texture) {
    if (texture)
        HandleClose(HandleFrom(texture));
}

}  // namespace

// A cache of pictures by key, at most m_maxCount of them, the least
// recently used going first. The entries are kept in use order (least
// recent first): the caches are small, a look-up walks them.
class CUiIconCache {
public:
    explicit CUiIconCache(uint32_t maxCount) : m_maxCount(maxCount) {}
    CUiIconCache(const CUiIconCache&) = delete;
    CUiIconCache& operator=(const CUiIconCache&) = delete;
    // Entries hold plain handles, which destruction does not close. Clear has to release them
    // beforehand.
    virtual ~CUiIconCache() = default;

    // The handle returned still belongs to the cache and may be closed by a later miss, Drop or
    // Clear. Code that keeps it must duplicate it.
    HGrTexture Get(uint32_t id) {
        ASSERT_TEXT(id, "id");
        return Find(id, [this, id] { return Load(id); });
    }
    // Packs both numbers into one key: id 2 with extra 5 gives 2 * 343 + 5 = 691. Keys stay
    // distinct as long as extra is below UI_ICON_PVP_EXTRAS. Drop would need this packed key, not
    // the bare id.
    HGrTexture Get2(uint32_t id, uint32_t extra) {
        ASSERT_TEXT(id, "id");
        return Find(id * UI_ICON_PVP_EXTRAS + extra,
                    [this, id, extra] { return Load2(id, extra); });
    }
    // Find never stores a key twice, so the first match is the whole job. An unknown key is
    // ignored.
    void Drop(uint32_t key) {
        for (unsigned i = 0; i < m_entries.Count(); ++i) {
            if (m_entries[i].key != key)
                continue;
            IconClose(m_entries[i].texture);
            m_entries.Delete(i);
            return;
        }
    }
    void Clear() {
        for (const Entry& entry : m_entries)
            IconClose(entry.texture);
        m_entries.SetCount(0);
    }
    uint32_t Count() const {
        return m_entries.Count();
    }

protected:
    virtual HGrTexture Load(uint32_t id) = 0;
    // For caches whose pictures do not depend on extra; a cache where they do overrides this.
    virtual HGrTexture Load2(uint32_t id, uint32_t extra) {
        (void)extra;
        return Load(id);
    }

private:
    struct Entry {
        uint32_t key;
        HGrTexture texture;
    };

    // A hit is taken out and added again at the end, which marks it as most recently used. A miss
    // loads first and then, if the cache is full, closes entry 0, the least recently used: with 89
    // of 89 entries one goes, 88 remain and the new one makes 89. A null result from the loader is
    // stored like any other, so a missing picture is not tried again until its entry is evicted or
    // dropped.
    template <class LoadFn>
    HGrTexture Find(uint32_t key, const LoadFn& load) {
        unsigned index = 0;
        while (index < m_entries.Count() && m_entries[index].key != key)
            ++index;
        Entry entry;
        if (index < m_entries.Count()) {
            // Copied out before the delete, since the slot no longer holds this entry afterwards.
            entry = m_entries[index];
            m_entries.Delete(index);
        } else {
            entry = {key, load()};
            if (m_entries.Count() >= m_maxCount) {
                IconClose(m_entries[0].texture);
                m_entries.Delete(0);
            }
        }
        m_entries.Add(entry);
        return entry.texture;
    }

    uint32_t m_maxCount;
    TArray<Entry> m_entries;
};

namespace {

class CIconItemCache : public CUiIconCache {
public:
    CIconItemCache() : CUiIconCache(UI_ICON_CACHE_CAPACITY) {}

protected:
    HGrTexture Load(uint32_t itemId) override {
        return CompositeLoadItemUiTexture(itemId);
    }
};

class CIconPvpCache : public CUiIconCache {
public:
    CIconPvpCache() : CUiIconCache(UI_ICON_CACHE_CAPACITY) {}

protected:
    HGrTexture Load(uint32_t fileId) override {
        return IconLoadFile(fileId);
    }
    // The extra goes into the dyed picture, which is why it has to be part of the cache key.
    HGrTexture Load2(uint32_t pvpIndex, uint32_t extra) override {
        const ConstPvpItem* row = ConstItemPvpGetItem(pvpIndex);
        return CompositeLoadUiTextureDyed(row->modelFileId, row->itemFlags, extra, 0);
    }
};

class CIconUnlockCache : public CUiIconCache {
public:
    CIconUnlockCache() : CUiIconCache(UI_ICON_CACHE_CAPACITY) {}

protected:
    HGrTexture Load(uint32_t unlockIndex) override {
        const ConstPvpUnlock* row = ConstItemPvpGetUnlock(unlockIndex);
        return CompositeLoadUiTexture(row->fileId, row->unlockFlags);
    }
};

class CIconSkillCache : public CUiIconCache {
public:
    CIconSkillCache() : CUiIconCache(UI_ICON_SKILL_CACHE_CAPACITY) {}

protected:
    // A skill without an icon file gives null, and callers must expect that.
    HGrTexture Load(uint32_t skill) override {
        const uint32_t fileId = UiGetSkillIconFileId(skill, false);
        return fileId ? IconLoadFile(fileId) : nullptr;
    }
};

CIconItemCache s_iconItems;
CIconPvpCache s_iconPvpItems;
CIconUnlockCache s_iconUnlocks;
CIconSkillCache s_iconSkills;
// Null before UiIconInitialize and after UiIconShutdown; IconOverlay then draws nothing.
HFrameImageList s_overlaysSkills = nullptr;
HGrTexture s_emptySkillImage = nullptr;

// Overlay 0 goes on skills, empty slots and file images, 1 on a slot with skill 0, 2 on elite
// skills, and 3 and 4 are the optional marks.
void IconOverlay(HFrameImageList imageList, uint32_t index, uint32_t overlay, uint32_t layer) {
    if (s_overlaysSkills)
        FrameImageListCopyImage(imageList, index, s_overlaysSkills, overlay, layer);
}

}  // namespace

HGrTexture UiIconGetItem(uint32_t itemId) {
    ASSERT_TEXT(itemId, "itemId");
    return IconDuplicate(s_iconItems.Get(itemId));
}

HGrTexture UiIconGetPvpItem(uint32_t pvpIndex, uint32_t extra) {
    ASSERT_TEXT(pvpIndex, "pvpIndex");
    return IconDuplicate(s_iconPvpItems.Get2(pvpIndex, extra));
}

HGrTexture UiIconGetUnlock(uint32_t unlockIndex) {
    ASSERT_TEXT(unlockIndex, "unlockIndex");
    return IconDuplicate(s_iconUnlocks.Get(unlockIndex));
}

// The drop comes before the broadcast, so a window that asks again while handling the message gets
// a freshly loaded picture.
void UiIconItemChanged(uint32_t itemId) {
    s_iconItems.Drop(itemId);
    FrameBroadcastMsg(UI_MSG_ITEM_ICON_CHANGED, itemId, 0);
}

void UiIconRelease(uint32_t itemId) {
    s_iconItems.Drop(itemId);
}

void UiIconInitialize() {
    ASSERT_TEXT(!s_overlaysSkills, "!s_overlaysSkills");
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(UI_ICON_ART_SKILL_OVERLAYS, path);
    s_overlaysSkills =
        FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, Coord2u{UI_ICON_SIZE, UI_ICON_SIZE},
                                    Coord2u{256, 128}, path, ICON_OVERLAY_COUNT);
}

// Works without a prior initialise, as null handles are skipped. Setting the overlay list to null
// lets UiIconInitialize pass its assert again.
void UiIconShutdown() {
    if (s_overlaysSkills)
        HandleClose(HandleFrom(s_overlaysSkills));
    s_overlaysSkills = nullptr;
    IconClose(s_emptySkillImage);
    s_emptySkillImage = nullptr;
    UiIconDestroyLists();
}

void UiIconDestroyLists() {
    // The casts give the list one element type; the four caches are of different classes.
    for (CUiIconCache* cache :
         {static_cast<CUiIconCache*>(&s_iconItems), static_cast<CUiIconCache*>(&s_iconPvpItems),
          static_cast<CUiIconCache*>(&s_iconUnlocks), static_cast<CUiIconCache*>(&s_iconSkills)})
        cache->Clear();
}

HFrameImageList UiIconImageListCreate(uint32_t imageCount, uint32_t flags) {
    (void)imageCount;  // images are allocated as they are used
    const bool opaque = (flags & UI_ICON_LIST_OPAQUE) != 0;
    HFrameImageList list =
        opaque ? FrameImageListCreate(GR_FORMAT_DXT1, 7, 18, Coord2u{UI_ICON_SIZE, UI_ICON_SIZE})
               : FrameImageListCreate(GR_FORMAT_DXTL, 0, 0x100000,
                                      Coord2u{UI_ICON_SIZE, UI_ICON_SIZE});
    // The second layer, which receives the overlays, is ARGB8888 whichever format the base has.
    FrameImageListAddLayer(list, GR_FORMAT_ARGB8888, 7, opaque ? 18 : 0);
    return list;
}

// The order matters: base picture, then the frame overlay, then the blended marks, and greying
// last. UI_ICON_SKILL_EMPTY wins over a skill id given with it.
void UiIconSetSkillImage(HFrameImageList imageList, uint32_t index, uint32_t skill,
                         uint32_t flags) {
    if (flags & UI_ICON_SKILL_EMPTY) {
        // Loaded on first use and kept until shutdown. If the load fails the pointer stays null
        // and the next call tries again.
        if (!s_emptySkillImage)
            s_emptySkillImage = IconLoadFile(UI_ICON_ART_EMPTY_SKILL);
        if (s_emptySkillImage)
            FrameImageListSetImage(imageList, index, s_emptySkillImage, Coord2u{0, 0}, 0, 0);
        IconOverlay(imageList, index, 0, ICON_OVERLAY_LAYER);
    } else if (skill) {
        // Borrowed from the cache, so it must not be closed here.
        if (HGrTexture picture = s_iconSkills.Get(skill)) {
            // The 48 x 48 area from the picture's origin lands at (4, 4) and so covers pixels 4 to
            // 51 of the 56.
            const uint32_t rect[4] = {0, 0, ICON_SKILL_PICTURE, ICON_SKILL_PICTURE};
            FrameImageListSetImageArt(imageList, index,
                                      Coord2u{ICON_SKILL_OFFSET, ICON_SKILL_OFFSET}, picture, rect,
                                      0, 0);
        }
        IconOverlay(imageList, index, 0, ICON_OVERLAY_LAYER);
        const ConstSkill* row = ConstSkillGetData(skill);
        // Blended, so that it adds to overlay 0 in the same layer instead of replacing it.
        if (row && (row->flags & ICON_ELITE_FLAG))
            IconOverlay(imageList, index, 2, ICON_OVERLAY_BLENDED);
    } else {
        IconOverlay(imageList, index, 1, ICON_OVERLAY_LAYER);
    }
    // Both marks may be set together; mark 3 is then blended after mark 4.
    if (flags & UI_ICON_SKILL_MARK_4)
        IconOverlay(imageList, index, 4, ICON_OVERLAY_BLENDED);
    if (flags & UI_ICON_SKILL_MARK_3)
        IconOverlay(imageList, index, 3, ICON_OVERLAY_BLENDED);
    // Takes the image as the steps above left it, adjusts its colours and writes it back as the
    // base. The texture fetched here is this function's own handle and is closed after use.
    if (flags & UI_ICON_SKILL_GREYED) {
        Coord2f dims = {}, pos = {};
        if (HGrTexture composed = FrameImageListGetImageTexture(imageList, index, &dims, &pos)) {
            GrTextureAdjustColor(composed, 0, 1, 0, 0.25f, 1);
            FrameImageListSetImage(imageList, index, composed, Coord2u{0, 0}, 0, 0);
            IconClose(composed);
        }
    }
}

// An empty name asserts. If the file does not load, the image still gets its frame overlay.
void UiIconSetFileImage(HFrameImageList imageList, uint32_t index, const char16_t* fileName) {
    ASSERT_TEXT(fileName && fileName[0], "filename && filename[0]");
    if (HGrTexture picture = GrTextureLoad(fileName, ICON_TEXTURE_FLAGS)) {
        FrameImageListSetImage(imageList, index, picture, Coord2u{0, 0}, 0, 0);
        IconClose(picture);
    }
    IconOverlay(imageList, index, 0, ICON_OVERLAY_LAYER);
}

uint32_t UiIconCachedCount(uint32_t cache) {
    switch (cache) {
        case 0:
            return s_iconItems.Count();
        case 1:
            return s_iconPvpItems.Count();
        case 2:
            return s_iconUnlocks.Count();
        case 3:
            return s_iconSkills.Count();
        default:
            return 0;
    }
}
