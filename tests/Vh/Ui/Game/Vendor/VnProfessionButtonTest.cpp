// The profession filter button in the frame harness (its image by
// profession and push, its check, tooltip and size) and the cost text of
// a price against the carried gold and unspent skill points of the
// character client's world.
#include "Vh/Ui/Game/Vendor/VnProfessionButton.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Ui/VnMerchantFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Draws a profession button through the frame harness and reads back the models it produced, then
// checks the coded text and payable result of a cost. A button test creates the button, changes it
// by message or pointer input, ticks so that the layers are rebuilt, and only then looks at its
// image and layers. The image is recognised by the texture corner of the background quad, while
// the check and highlight layers are judged by whether they hold a model. The cost test instead
// sets gold and skill points first, since the formatter compares the price with them.
class VnProfessionButtonTest : public CVnMerchantFixture {
protected:
    FrameId MakeButton() {
        FrameId button = 0;
        InWorld([&] {
            button = FrameCreate(m_parent, 0x80100, 3, VnProfessionButtonProc, 0, u"profBtn0");
            const float at[2] = {100, 100}, size[2] = {32, 32};
            FrameSetRect(button, at, size);
        });
        // The tick lets the new button draw; the tests read its layer models straight after this
        // returns.
        Tick(16);
        return button;
    }
    // The smallest texture coordinates of a layer's one quad: {u, v}; empty
    // without exactly one model.
    static std::vector<float> Corner(FrameId id, uint32_t layer) {
        uint32_t count = 0;
        const HGrModel* models = FrameContentGetModels(id, layer, &count);
        // A layer that draws nothing ends here too, so an empty result is how the tests see that
        // the check or highlight is absent.
        if (count != 1)
            return {};
        const GrSubmodel& sub = IGrModelFromHandle(models[0])->m_submodel[0];
        const auto* v =
            reinterpret_cast<const FrameQuadVertex*>(sub.geoset->m_data->m_vertices.Ptr());
        // Taking the minimum over all four vertices makes the result independent of the order in
        // which the quad lists its corners.
        float u0 = v[0].u, v0 = v[0].v;
        for (uint32_t i = 1; i < 4; ++i) {
            u0 = std::min(u0, v[i].u);
            v0 = std::min(v0, v[i].v);
        }
        return {u0, v0};
    }
    // The background is image n of the 8 x 4 sheet of 32 x 32 images in
    // 256 x 128 (up to the half-texel inset).
    static void ExpectImage(FrameId button, uint32_t image) {
        const std::vector<float> corner = Corner(button, VN_PROFESSION_LAYER_BACKGROUND);
        ASSERT_EQ(corner.size(), 2u);
        // Image 18, for example, is column 18 % 8 = 2 and row 18 / 8 = 2, so its corner is u =
        // 0.25, v = 0.5. The row needs the integer division before the cast. The tolerance covers
        // the inset but stays far below the 0.125 step between columns.
        EXPECT_NEAR(corner[0], float(image % 8) / 8, 0.01f) << image;
        EXPECT_NEAR(corner[1], float(image / 8) / 4, 0.01f) << image;
    }
    std::string Cost(uint32_t gold, uint32_t skillPoints, bool warnings, bool* payable) {
        std::string out;
        InWorld([&] {
            TextBuffer text;
            *payable = VnFormatCost(&text, gold, skillPoints, warnings);
            out = CodedToText(text.Ptr());
        });
        return out;
    }
};

TEST_F(VnProfessionButtonTest, ImagesByProfessionThePushedLookIsTheNextImage) {
    // Indexed by profession, with the none value included, so the table needs an entry for it as
    // well. Profession 0 and the last entry share image 20.
    const uint32_t want[] = {20, 0, 2, 10, 8, 4, 6, 12, 14, 18, 16, 20};
    for (uint32_t profession = 0; profession <= VN_PROFESSION_NONE; ++profession) {
        EXPECT_EQ(VnProfessionButtonImage(profession, false), want[profession]) << profession;
        EXPECT_EQ(VnProfessionButtonImage(profession, true), want[profession] + 1) << profession;
    }
}

TEST_F(VnProfessionButtonTest, AnUnsetButtonDrawsTheNoneImageWithoutTooltip) {
    const FrameId button = MakeButton();
    Run([&] {
        ExpectImage(button, 20);
        EXPECT_TRUE(Corner(button, VN_PROFESSION_LAYER_CHECK).empty());
        EXPECT_FALSE(FrameHasTip(button));
        // Image 20 is also what profession 0 draws, so the picture alone cannot tell the two
        // apart; the query can.
        uint32_t profession = 0;
        FrameSendMsg(button, VN_PROFESSION_BUTTON_MSG_GET, 0,
                     reinterpret_cast<uintptr_t>(&profession));
        EXPECT_EQ(profession, VN_PROFESSION_NONE);
        const float room[2] = {200, 200};
        float size[2] = {0, 0};
        FrameCalcSize(button, room, size);
        EXPECT_EQ((std::vector<float>{size[0], size[1]}), (std::vector<float>{32, 32}));
        // Starting at -1 makes the sum -4 if the margins are never filled in, so a zero sum shows
        // that the button answered.
        FrameMargins margins{-1, -1, -1, -1};
        FrameGetMargins(button, &margins);
        EXPECT_EQ(margins.left + margins.bottom + margins.right + margins.top, 0.0f);
    });
    // A profession: its image and name; checked, the check mark over it.
    Run([&] {
        FrameSendMsg(button, VN_PROFESSION_BUTTON_MSG_SET, 3, 0);
        FrameSendMsg(button, CTLBTN_MSG_SET_CHECKED, 1, 0);
    });
    // Both messages change what is drawn, so a tick has to pass before the layers are read.
    Tick(16);
    Run([&] {
        ExpectImage(button, 10);
        EXPECT_EQ(Corner(button, VN_PROFESSION_LAYER_CHECK).size(), 2u);
        EXPECT_TRUE(FrameHasTip(button));
        uint32_t profession = 0;
        FrameSendMsg(button, VN_PROFESSION_BUTTON_MSG_GET, 0,
                     reinterpret_cast<uintptr_t>(&profession));
        EXPECT_EQ(profession, 3u);
        EXPECT_TRUE(FrameHasClass(button, CtlBtnProc));
    });
}

// Under the pointer the highlight shows; pressed, the next image of the
// profession; released, the click checks the button.
TEST_F(VnProfessionButtonTest, ThePressedButtonShowsTheNextImage) {
    const FrameId button = MakeButton();
    Run([&] { FrameSendMsg(button, VN_PROFESSION_BUTTON_MSG_SET, 9, 0); });
    MoveOnto(u"profBtn0");
    Tick(16);
    Run([&] {
        ExpectImage(button, 18);
        EXPECT_EQ(Corner(button, VN_PROFESSION_LAYER_HIGHLIGHT).size(), 2u);
        EXPECT_TRUE(Corner(button, VN_PROFESSION_LAYER_CHECK).empty());
    });
    Down();
    Tick(16);
    Run([&] { ExpectImage(button, 19); });
    Up();
    Tick(16);
    Run([&] {
        ExpectImage(button, 18);
        EXPECT_TRUE(CtlBtnGetChecked(button));
        EXPECT_EQ(Corner(button, VN_PROFESSION_LAYER_CHECK).size(), 2u);
    });
    // Moves the pointer off the button; the highlight must go although the button stays checked.
    Move(5, 5);
    Tick(16);
    Run([&] { EXPECT_TRUE(Corner(button, VN_PROFESSION_LAYER_HIGHLIGHT).empty()); });
}

TEST_F(VnProfessionButtonTest, CostTextAgainstGoldAndSkillPoints) {
    Gold(100);
    InWorld([&] {
        std::vector<uint32_t> stats(CHAR_STATS, 0);
        stats[VN_COST_STAT_SKILL_POINTS] = 3;
        Send(233, NetPeerValues(stats.begin(), stats.end()));
    });
    const std::string warnOn = "8(7=\"<c=@Warning>\")", warnOff = "8(7=\"</c>\")";
    struct Row {
        uint32_t gold, points;
        bool warnings;
        std::string text;
        bool payable;
    };
    // Gold equal to the price is enough: 100 passes and 101 fails. From 1000 on, the text splits
    // the amount, 1500 giving 1 and 500. Each part is wrapped in the warning colour on its own,
    // and turning warnings off changes only the text, not the payable result.
    const Row rows[] = {
        // No skill points: the gold alone decides.
        {100, 0, true, "2498(1=100)", true},
        {101, 0, true, warnOn + " + 2498(1=101) + " + warnOff, false},
        {101, 0, false, "2498(1=101)", false},
        {1500, 0, false, "2500(1=1,2=500)", false},
        // Skill points first, then the separator.
        {100, 3, true, "2507(1=3) + 9 + 2498(1=100)", true},
        {100, 4, true, warnOn + " + 2507(1=4) + " + warnOff + " + 9 + 2498(1=100)", false},
        {200, 4, true,
         warnOn + " + 2507(1=4) + " + warnOff + " + 9 + " + warnOn + " + 2498(1=200) + " + warnOff,
         false},
    };
    for (const Row& row : rows) {
        // Starts as the opposite of the expected value, so the check below passes only if the call
        // really wrote it.
        bool payable = !row.payable;
        EXPECT_EQ(Cost(row.gold, row.points, row.warnings, &payable), row.text)
            << row.gold << " " << row.points;
        EXPECT_EQ(payable, row.payable) << row.gold << " " << row.points;
    }
}

}  // namespace
