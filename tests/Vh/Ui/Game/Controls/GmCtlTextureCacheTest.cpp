// The skill icon texture cache: use order, keeping released icons, trims
// that spare referenced records, preloads, sharing by handle duplication,
// and the shared instance.
#include "Vh/Ui/Game/Controls/GmCtlTextureCache.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class GmCtlTextureCacheTest : public CFrameHarness {
protected:
    void TearDown() override {
        CFrameHarness::TearDown();
        // Other tests of this binary (the map view's) end the I/O layer: no
        // context is left running to them.
        CGameThread::Stop();
    }
};

// The file ids of the cache in use order (least recently used first).
std::vector<uint32_t> UseOrder(const GmCtlTextureCache& cache) {
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < cache.Count(); ++i)
        ids.push_back(cache.FileIdAt(i));
    return ids;
}

// AddRef takes a reference without asking for the texture, while AddRefGet also asks for it. The
// two are kept apart because only handing out a texture changes the use order.
enum class TexOp { AddRef, AddRefGet, Get, Release, Preload, Trim };
struct TexStep {
    TexOp op;
    uint32_t arg;
};
// The order runs from least to most recently used, and references is parallel to it: entry i is
// the count of the id at order[i].
struct TexCase {
    const char* name;
    std::vector<TexStep> steps;
    std::vector<uint32_t> order;       // use order after the steps
    std::vector<uint32_t> references;  // of each id in order
};

TEST_F(GmCtlTextureCacheTest, EdgeCases) {
    // In the least recently used case, the preloads give 1, 2, 3 and handing out 1 makes it 2, 3,
    // 1. The release drops the count of 1 to 0 without moving it, so a trim to 1 deletes 2 and
    // then 3. A trim argument is the number of records to keep, but referenced ones may hold the
    // count above it: trimming to 0 still leaves 1 and 3.
    const TexCase cases[] = {
        {"reference without a texture keeps the use order",
         {{TexOp::AddRef, 1}, {TexOp::AddRef, 2}, {TexOp::AddRef, 1}},
         {1, 2},
         {2, 1}},
        {"handing a texture out makes it most recent",
         {{TexOp::AddRef, 1}, {TexOp::AddRef, 2}, {TexOp::AddRefGet, 1}},
         {2, 1},
         {1, 2}},
        {"get makes it most recent without a reference",
         {{TexOp::AddRef, 1}, {TexOp::AddRef, 2}, {TexOp::AddRef, 3}, {TexOp::Get, 1}},
         {2, 3, 1},
         {1, 1, 1}},
        {"the last release keeps the record", {{TexOp::AddRef, 1}, {TexOp::Release, 1}}, {1}, {0}},
        {"trim above the count does nothing",
         {{TexOp::Preload, 1}, {TexOp::Preload, 2}, {TexOp::Trim, 2}, {TexOp::Trim, 5}},
         {1, 2},
         {0, 0}},
        {"trim deletes the least recently used first",
         {{TexOp::Preload, 1},
          {TexOp::Preload, 2},
          {TexOp::Preload, 3},
          {TexOp::AddRefGet, 1},
          {TexOp::Release, 1},
          {TexOp::Trim, 1}},
         {1},
         {0}},
        {"trim never deletes a referenced record",
         {{TexOp::AddRef, 1},
          {TexOp::Preload, 2},
          {TexOp::AddRef, 3},
          {TexOp::Preload, 4},
          {TexOp::Trim, 0}},
         {1, 3},
         {1, 1}},
        {"trim stops when enough are gone",
         {{TexOp::AddRef, 1}, {TexOp::Preload, 2}, {TexOp::Preload, 3}, {TexOp::Trim, 2}},
         {1, 3},
         {1, 0}},
        {"preload of a present id does nothing",
         {{TexOp::AddRef, 1}, {TexOp::AddRef, 2}, {TexOp::Preload, 1}, {TexOp::Preload, 3}},
         {1, 2, 3},
         {1, 1, 0}},
    };
    Run([&] {
        for (const TexCase& c : cases) {
            SCOPED_TRACE(c.name);
            // Each case gets its own cache, so neither the use order nor the counts carry over
            // from the case before.
            GmCtlTextureCache cache;
            std::vector<uint32_t> held;
            for (const TexStep& step : c.steps) {
                // Reset for every step, so the close after the switch acts only on a handle this
                // step received.
                HGrTexture texture = nullptr;
                switch (step.op) {
                    case TexOp::AddRef:
                        cache.AddRef(step.arg);
                        break;
                    case TexOp::AddRefGet:
                        cache.AddRef(step.arg, &texture);
                        break;
                    case TexOp::Get:
                        cache.Get(step.arg, &texture);
                        break;
                    case TexOp::Release:
                        cache.Release(step.arg);
                        break;
                    case TexOp::Preload:
                        cache.Preload(step.arg);
                        break;
                    case TexOp::Trim:
                        cache.Trim(step.arg);
                        break;
                }
                // A handle that was handed out belongs to the caller and must be closed. Closing
                // it does not lower the record's reference count, which only Release does:
                // AddRefGet on a held id still ends with a count of 2.
                if (texture)
                    HandleClose(HandleFrom(texture));
            }
            EXPECT_EQ(UseOrder(cache), c.order);
            // The counts are looked up by the expected ids, so a wrong use order shows up in the
            // check above and not as shifted counts here.
            std::vector<uint32_t> references;
            for (uint32_t id : c.order)
                references.push_back(cache.ReferenceCount(id));
            EXPECT_EQ(references, c.references);
            // The cache asserts on destruction if a record is still referenced, so whatever the
            // steps left held is released before the cache goes out of scope.
            for (uint32_t id : c.order) {
                while (cache.ReferenceCount(id))
                    cache.Release(id);
            }
        }
    });
}

// Every user of a file id gets the one texture the cache loaded, by
// duplicate handles; closing them leaves the cache's own.
TEST_F(GmCtlTextureCacheTest, SharesOneTexturePerFileId) {
    Run([&] {
        GmCtlTextureCache cache;
        HGrTexture first = nullptr, second = nullptr, other = nullptr;
        cache.AddRef(7, &first);
        cache.AddRef(7, &second);
        cache.AddRef(8, &other);
        ASSERT_TRUE(first && second && other);
        // Each user has a handle value of its own, yet both lead to the same texture object, so
        // one user can close its handle without ending the other's.
        EXPECT_NE(first, second);
        EXPECT_EQ(IGrTextureFromHandle(HandleFrom(first)),
                  IGrTextureFromHandle(HandleFrom(second)));
        EXPECT_NE(IGrTextureFromHandle(HandleFrom(first)), IGrTextureFromHandle(HandleFrom(other)));
        // Three references but two records, since the second reference to 7 reuses the first one's
        // record.
        EXPECT_EQ(cache.Count(), 2u);
        for (HGrTexture texture : {first, second, other})
            HandleClose(HandleFrom(texture));
        // One release for each AddRef: two for 7 and one for 8. The handles were closed before
        // this, so from here on only the cache keeps the textures.
        cache.Release(7);
        cache.Release(7);
        cache.Release(8);
        // Record 7 is now at 0 references with no user handle open. Getting a texture again shows
        // that the cache's own handle outlived the closes, and the new reference needs its own
        // release before the cache is destroyed.
        HGrTexture again = nullptr;
        cache.AddRef(7, &again);
        ASSERT_TRUE(again);
        HandleClose(HandleFrom(again));
        cache.Release(7);
    });
}

// The template copies each newly loaded icon into a texture of its format
// and size.
TEST_F(GmCtlTextureCacheTest, TemplateNormalisesNewIcons) {
    Run([&] {
        GmCtlTextureCache cache;
        const GmCtlTextureTemplate normalise{15, 64, 64};
        // The template has to be set before the first reference to 9, because it is applied when
        // an icon is loaded.
        cache.SetTemplate(&normalise);
        HGrTexture texture = nullptr;
        cache.AddRef(9, &texture);
        ASSERT_TRUE(texture);
        // Looks through the handle at the texture's own data, so the checks see the format and
        // size really stored.
        CIGrTextureData* data = IGrTextureFromHandle(HandleFrom(texture))->m_data;
        EXPECT_EQ(data->m_format, 15u);
        EXPECT_EQ(data->m_dims.x, 64u);
        EXPECT_EQ(data->m_dims.y, 64u);
        HandleClose(HandleFrom(texture));
        cache.Release(9);
        // The template is a local declared after the cache and so is destroyed before it. Clearing
        // it here means the cache has no template set by then.
        cache.SetTemplate(nullptr);
    });
}

// The shared instance: preload and trim to 100 unreferenced records.
TEST_F(GmCtlTextureCacheTest, SharedInstancePreloadsAndTrims) {
    Run([&] {
        // The shared instance exists between this call and the matching release at the end, so its
        // pointer is read only after this.
        GmCtlSkImageCacheAddRef();
        GmCtlTextureCache* cache = Controls::SkillImage::s_iconTextureCache;
        ASSERT_TRUE(cache);
        std::vector<uint32_t> ids;
        // Three more than the 100 records a trim keeps. The ids are preloaded in rising order,
        // which makes 1, 2 and 3 the least recently used.
        for (uint32_t id = 1; id <= 103; ++id)
            ids.push_back(id);
        GmCtlSkImagePreloadIcons(uint32_t(ids.size()), ids.data());
        // An empty list with a null pointer is accepted and adds nothing, so the count stays at
        // 103.
        GmCtlSkImagePreloadIcons(0, nullptr);
        EXPECT_EQ(cache->Count(), 103u);
        GmCtlSkImageCacheTrim();
        EXPECT_EQ(cache->Count(), GM_CTL_SK_IMAGE_CACHE_TRIM);
        // 3 is the last id deleted and 4 the first one kept, which checks both sides of the trim's
        // limit.
        EXPECT_FALSE(cache->Contains(3));
        EXPECT_TRUE(cache->Contains(4));
        // The last release clears the shared pointer, so the local cache pointer must not be used
        // after it.
        GmCtlSkImageCacheRelease();
        EXPECT_EQ(Controls::SkillImage::s_iconTextureCache, nullptr);
    });
}

// The cache goes out of scope while 5 still has its reference, and the assertion in its
// destruction must end the process. The death test runs the block in a child process, so the other
// tests go on.
TEST(GmCtlTextureCacheDeathTest, DestroyingWithAReferencedRecordAsserts) {
    EXPECT_DEATH(
        {
            GmCtlTextureCache cache;
            cache.AddRef(5);
        },
        Literal("!imageRecord->GetReferenceCount()"));
}

}  // namespace
