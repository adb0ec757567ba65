// The shared skill icon texture cache: counted references.
#include "Vh/Ui/Game/Controls/GmCtl.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"

namespace {

// The cache itself comes with the skill windows; its references and its
// existence are kept here.
struct SkillIconCache {
    uint32_t limit = GM_CTL_SK_IMAGE_CACHE_TRIM;
};

SkillIconCache* s_iconTextureCache = nullptr;
uint32_t s_iconTextureCacheReferenceCount = 0;
bool s_saidNoIcons = false;

void SayNoIcons() {
    if (s_saidNoIcons)
        return;
    s_saidNoIcons = true;
    LogMsg(LOG_DEBUG, "UI: skill icons are not loaded yet; the icon cache holds none");
}

}  // namespace

void GmCtlSkImageCacheAddRef() {
    if (s_iconTextureCacheReferenceCount == 0) {
        ASSERT_TEXT(!s_iconTextureCache, "!Controls::SkillImage::s_iconTextureCache");
        s_iconTextureCache = new SkillIconCache;
    }
    ++s_iconTextureCacheReferenceCount;
}

void GmCtlSkImageCacheRelease() {
    ASSERT_TEXT(s_iconTextureCacheReferenceCount,
                "Controls::SkillImage::s_iconTextureCacheReferenceCount");
    if (--s_iconTextureCacheReferenceCount == 0) {
        delete s_iconTextureCache;
        s_iconTextureCache = nullptr;
    }
}

void GmCtlSkImageCacheTrim() {
    ASSERT_TEXT(s_iconTextureCache, "Controls::SkillImage::s_iconTextureCache");
    SayNoIcons();
}

void GmCtlSkImagePreloadIcons(uint32_t count, const uint32_t* iconFileIds) {
    ASSERT_TEXT(s_iconTextureCache, "Controls::SkillImage::s_iconTextureCache");
    ASSERT_TEXT(iconFileIds || !count, "iconFileIdFirst");
    SayNoIcons();
}

uint32_t GmCtlSkImageCacheRefCount() {
    return s_iconTextureCacheReferenceCount;
}
