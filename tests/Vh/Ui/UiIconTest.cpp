#include "Vh/Ui/UiIcon.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameMsg.h"
#include "tests/TestUtil/Composite/CpsFakes.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The caches over the composites' texture fake: an unknown item's picture
// is a solid texture, one "solid" call per load.
class UiIconTest : public ::testing::Test {
protected:
    void TearDown() override {
        UiIconShutdown();
        for (uint32_t cache = 0; cache < 4; ++cache)
            EXPECT_EQ(UiIconCachedCount(cache), 0u);
    }
    size_t Loads() const {
        return m_textures.Of("solid").size();
    }
    void Ask(uint32_t itemId) {
        HGrTexture texture = UiIconGetItem(itemId);
        ASSERT_NE(texture, nullptr);
        HandleClose(HandleFrom(texture));
    }

    CCpsGameFake m_game;
    CCpsTextureFake m_textures;
};

// The 90th item evicts the least recently used one, which loads anew when
// asked again; a picture used recently stays.
TEST_F(UiIconTest, TheLeastRecentlyUsedItemGoesFirst) {
    for (uint32_t item = 1; item <= UI_ICON_CACHE_CAPACITY; ++item)
        Ask(item);
    EXPECT_EQ(Loads(), size_t(UI_ICON_CACHE_CAPACITY));
    Ask(1);  // now the most recent
    EXPECT_EQ(Loads(), size_t(UI_ICON_CACHE_CAPACITY));
    Ask(UI_ICON_CACHE_CAPACITY + 1);  // item 2 goes
    EXPECT_EQ(UiIconCachedCount(0), UI_ICON_CACHE_CAPACITY);
    Ask(1);
    EXPECT_EQ(Loads(), size_t(UI_ICON_CACHE_CAPACITY) + 1);
    Ask(2);
    EXPECT_EQ(Loads(), size_t(UI_ICON_CACHE_CAPACITY) + 2) << "item 2 loads again";
}

// A changed item's picture is dropped and the windows are told; a release
// drops it quietly. Either way the next ask loads it again.
TEST_F(UiIconTest, ChangedAndReleasedItemsLoadAgain) {
    std::vector<uintptr_t> told;
    auto receiver = [](void* user, uint32_t msgId, uintptr_t p1, uintptr_t) {
        if (msgId == UI_MSG_ITEM_ICON_CHANGED)
            static_cast<std::vector<uintptr_t>*>(user)->push_back(p1);
    };
    FrameBroadcastRegister(receiver, &told);
    Ask(7);
    Ask(8);
    UiIconItemChanged(7);
    UiIconRelease(8);
    FrameBroadcastUnregister(receiver, &told);
    EXPECT_EQ(told, std::vector<uintptr_t>{7});
    EXPECT_EQ(UiIconCachedCount(0), 0u);
    Ask(7);
    Ask(8);
    EXPECT_EQ(Loads(), 4u);
}

// A PvP item asked with two extras holds two entries; asked again, none
// more. Unlocks have a cache of their own.
TEST_F(UiIconTest, PvpItemsAreKeptByIndexAndExtra) {
    for (uint32_t extra : {0u, 5u, 0u, 5u}) {
        HGrTexture texture = UiIconGetPvpItem(3, extra);
        if (texture)
            HandleClose(HandleFrom(texture));
    }
    EXPECT_EQ(UiIconCachedCount(1), 2u);
    HGrTexture unlock = UiIconGetUnlock(2);
    if (unlock)
        HandleClose(HandleFrom(unlock));
    EXPECT_EQ(UiIconCachedCount(2), 1u);
    EXPECT_EQ(UiIconCachedCount(0), 0u);
}

// Leaving the world frees every cache's pictures; they load again when
// asked.
TEST_F(UiIconTest, DestroyingTheListsEmptiesEveryCache) {
    Ask(7);
    for (const HGrTexture texture : {UiIconGetPvpItem(3, 0), UiIconGetUnlock(2)})
        if (texture)
            HandleClose(HandleFrom(texture));
    const size_t loads = Loads();
    UiIconDestroyLists();
    for (uint32_t cache = 0; cache < 4; ++cache)
        EXPECT_EQ(UiIconCachedCount(cache), 0u) << cache;
    Ask(7);
    EXPECT_EQ(Loads(), loads + 1);
}

// A second start without a shutdown is the program's own fault.
TEST(UiIconDeathTest, InitialisingTwiceAsserts) {
    EXPECT_DEATH(
        {
            UiIconInitialize();
            UiIconInitialize();
        },
        Literal("!s_overlaysSkills"));
}

}  // namespace

namespace {

// Skill icons on the frame harness: the overlays go into the image's second
// layer, the picture into the first.
class UiIconComposeTest : public CFrameHarness {
protected:
    void TearDown() override {
        Run([] { UiIconShutdown(); });
        CFrameHarness::TearDown();
        CGameThread::Stop();  // other tests of this binary quit every context
    }
};

TEST_F(UiIconComposeTest, OverlaysGoToTheSecondLayer) {
    Run([] {
        UiIconInitialize();
        HFrameImageList list = UiIconImageListCreate(4, UI_ICON_LIST_OPAQUE);
        const uint32_t index = FrameImageListAllocImage(list);
        EXPECT_EQ(FrameImageListGetPageTexture(list, 1, 0), nullptr);
        UiIconSetSkillImage(list, index, 0, UI_ICON_SKILL_MARK_3 | UI_ICON_SKILL_GREYED);
        EXPECT_NE(FrameImageListGetPageTexture(list, 1, 0), nullptr)
            << "the empty slot's overlay and the mark";
        HandleClose(HandleFrom(list));
    });
}

}  // namespace
