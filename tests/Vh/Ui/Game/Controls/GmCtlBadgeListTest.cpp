// The badge list: natural sizes by badges and packing, the scaled answer to
// offered room, and the icons' places and tooltips on the frame harness.
#include "Vh/Ui/Game/Controls/GmCtlBadgeList.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(GmCtlBadgeList, NaturalSizes) {
    struct Case {
        uint32_t bits;
        bool compact;
        float width;
    };
    const Case cases[] =
        {
            {0, false, 0},     {0, true, 0},    {0x1, false, 64},  {0x1, true, 64},
            {0x5, false, 128}, {0x5, true, 80}, {0x7, false, 192}, {0x7, true, 96},
            {0xf8, false, 0},  // bits past the three badges show nothing
        };
    for (const Case& c : cases) {
        float size[2];
        GmCtlBadgeListNaturalSize(c.bits, c.compact, size);
        EXPECT_EQ(size[0], c.width) << c.bits << " " << c.compact;
        EXPECT_EQ(size[1], 64.0f);
    }
}

class GmCtlBadgeListHarness : public CFrameHarness {
protected:
    FrameId Make(uint32_t bits, float w, float h) {
        FrameId list = 0;
        Run([&] {
            list = FrameCreate(0, 0, 3, GmCtlBadgeListProc, reinterpret_cast<uintptr_t>(&bits),
                               nullptr);
            const float offset[2] = {0, 0};
            const float size[2] = {w, h};
            FrameSetRect(list, offset, size);
        });
        Tick(16);
        return list;
    }
    // {code, x, y, side} of each icon.
    std::vector<std::vector<float>> Icons(FrameId list) {
        std::vector<std::vector<float>> icons;
        Run([&] {
            for (FrameId child = FrameGetFirstChild(list); child;
                 child = FrameGetNextSibling(child)) {
                float offset[2];
                float size[2];
                FrameGetPlacement(child, offset, size, nullptr, nullptr);
                icons.push_back({float(FrameGetChildCode(child)), offset[0], offset[1], size[0]});
            }
        });
        return icons;
    }
};

// Three badges at scale 1 overlap by 16: placed every 48; compact every 16;
// half the height halves them and centres nothing away; no badge, no icon.
TEST_F(GmCtlBadgeListHarness, PlacesAndScalesTheIcons) {
    const FrameId list = Make(0x7, 192, 64);
    EXPECT_EQ(Icons(list),
              (std::vector<std::vector<float>>{{0, 0, 0, 64}, {1, 48, 0, 64}, {2, 96, 0, 64}}));
    Run([&] { FrameSendMsg(list, GM_CTL_BADGE_MSG_SET_COMPACT, 1, 0); });
    Tick(16);
    EXPECT_EQ(Icons(list),
              (std::vector<std::vector<float>>{{0, 0, 0, 64}, {1, 16, 0, 64}, {2, 32, 0, 64}}));
    Run([&] {
        FrameSendMsg(list, GM_CTL_BADGE_MSG_SET_COMPACT, 0, 0);
        FrameSendMsg(list, GM_CTL_BADGE_MSG_SET_BITS, 0x6, 0);
        const float size[2] = {128, 32};
        FrameSetSize(list, size);
    });
    Tick(16);
    EXPECT_EQ(Icons(list), (std::vector<std::vector<float>>{{1, 0, 0, 32}, {2, 24, 0, 32}}));
    Run([&] { FrameSendMsg(list, GM_CTL_BADGE_MSG_SET_BITS, 0, 0); });
    Tick(16);
    EXPECT_TRUE(Icons(list).empty());
    Run([&] { FrameDestroy(list); });
}

// The size answer scales the natural size down to the offered room, never
// up; without an offer it is the natural size.
TEST_F(GmCtlBadgeListHarness, SizeAnswerScalesDownOnly) {
    const FrameId list = Make(0x3, 10, 10);
    struct Case {
        float w, h;
        float outW, outH;
    };
    const Case cases[] = {
        {0, 0, 128, 64}, {64, 0, 64, 32}, {0, 32, 64, 32}, {500, 500, 128, 64}, {64, 16, 32, 16},
    };
    Run([&] {
        for (const Case& c : cases) {
            const float available[2] = {c.w, c.h};
            float size[2] = {0, 0};
            FrameCalcSize(list, available, size);
            EXPECT_EQ(size[0], c.outW) << c.w << " " << c.h;
            EXPECT_EQ(size[1], c.outH) << c.w << " " << c.h;
        }
        FrameDestroy(list);
    });
}

// A badge's own text is its icon's tooltip; the others get the shared
// parameter.
TEST_F(GmCtlBadgeListHarness, TooltipsPerBadge) {
    const FrameId list = Make(0x3, 128, 64);
    Run([&] {
        TextBuffer coded;
        const GmCtlBadgeText text{1, TextEncodeIdBuf(&coded, 77)};
        FrameSendMsg(list, GM_CTL_BADGE_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(&text), 0);
        EXPECT_TRUE(FrameHasTip(FrameGetChild(list, 1)));
        EXPECT_FALSE(FrameHasTip(FrameGetChild(list, 0)));
        FrameDestroy(list);
    });
}

}  // namespace
