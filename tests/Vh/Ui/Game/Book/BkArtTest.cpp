// The book art: art asked of a book type that did not load it is an
// assertion, the state button's image by state and row (row 5 and beyond
// draw nothing), the page corner's quad, and a shadow band that is not
// redrawn for the mirror flag it already has.
#include "Vh/Ui/Game/Book/BkArt.h"

#include "Engine/Frame/Frame.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(BkArtDeathTest, ArtTheBookTypeDidNotLoadIsAnAssertion) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(BkArtGetMaterial(BK_ART_CORNER), "s_artManager");
    EXPECT_DEATH(
        {
            BkArtLoad(0);
            BkArtGetMaterial(7);  // the single-page book's art
        },
        "m_materials");
    EXPECT_DEATH(
        {
            BkArtLoad(1);
            BkArtGetMaterial(BK_ART_FILES);
        },
        "file < arrsize");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(BkArt, TypesUseTheirArt) {
    struct Case {
        uint32_t file, type;
        bool used;
    };
    const Case cases[] = {{0, 1, true}, {0, 0, false}, {6, 0, true},  {6, 1, true},
                          {7, 3, true}, {7, 0, false}, {10, 0, true}, {3, 2, false}};
    for (const Case& c : cases)
        EXPECT_EQ(BkArtUsedBy(c.file, c.type), c.used) << c.file << " " << c.type;
    EXPECT_EQ(BkArtGetSize(7).width, 512u);
    EXPECT_EQ(BkArtGetSize(1).height, 512u);
}

TEST(BkArt, StateButtonImageByStateAndRow) {
    struct Case {
        uint32_t state, row;
        bool down, focus;
        int32_t image;
    };
    const Case cases[] = {
        {0, 3, false, true, 9},                   // the present page's fixed look
        {BK_STATE_FOLLOWS, 4, false, false, 12},  // follows the button
        {BK_STATE_FOLLOWS, 4, false, true, 13},
        {BK_STATE_FOLLOWS, 4, true, true, 14},
        {BK_STATE_FOLLOWS, 2, true, false, 8},
        {BK_STATE_FOLLOWS, BK_ROW_NONE, false, false, -1},
        {0, BK_ROW_NONE, false, false, -1},
        {0, 7, false, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BkStateButtonImage(c.state, c.row, c.down, c.focus), c.image)
            << c.state << " row " << c.row;
}

TEST(BkArt, CornerAlongTheBottomEdge) {
    const float page[4] = {10, 20, 266, 470};
    float quad[4];
    BkArtCornerRect(false, page, quad);
    EXPECT_EQ(std::vector<float>(quad, quad + 4), (std::vector<float>{202, 22, 266, 86}));
    BkArtCornerRect(true, page, quad);
    EXPECT_EQ(std::vector<float>(quad, quad + 4), (std::vector<float>{70, 22, 6, 86}))
        << "mirrored: its x edges reversed";
}

class BkArtShadow : public CFrameHarness {};

TEST_F(BkArtShadow, TheSameMirrorFlagIsNotRedrawn) {
    Run([] {
        const FrameId band = FrameCreate(0, 0, 1, BkShadowProc, 0, nullptr);
        const FrameId alt = FrameCreate(0, 0, 2, BkShadowAltProc, 0, nullptr);
        ASSERT_TRUE(band && alt);
        FrameSendMsg(band, BK_SHADOW_MSG_SET_MIRROR, 0, 0);
        const uint32_t before = BkShadowRedrawCount();
        FrameSendMsg(band, BK_SHADOW_MSG_SET_MIRROR, 1, 0);
        EXPECT_EQ(BkShadowRedrawCount(), before + 1);
        FrameSendMsg(band, BK_SHADOW_MSG_SET_MIRROR, 1, 0);
        EXPECT_EQ(BkShadowRedrawCount(), before + 1) << "the same flag again";
        FrameSendMsg(alt, BK_SHADOW_MSG_SET_MIRROR, 0, 0);
        const uint32_t altBefore = BkShadowRedrawCount();
        FrameSendMsg(alt, BK_SHADOW_MSG_SET_MIRROR, 1, 0);
        EXPECT_EQ(BkShadowRedrawCount(), altBefore + 1) << "each procedure keeps its own flag";
        FrameSendMsg(band, BK_SHADOW_MSG_SET_MIRROR, 0, 0);
        FrameSendMsg(alt, BK_SHADOW_MSG_SET_MIRROR, 0, 0);
        FrameDestroy(band);
        FrameDestroy(alt);
    });
}

}  // namespace
