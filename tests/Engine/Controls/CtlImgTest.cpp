// The picture controls: measuring, fit and cover placement, point
// conversions and the mouse notifications; the image-list picture's size.
#include "Engine/Controls/CtlImg.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrBuild.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <string>
#include <vector>

namespace {

// The expected size is the natural size times the smaller of the two ratios, capped at 1. For 200
// x 100 in 300 x 30 the ratios are 1.5 and 0.3, so 0.3 gives 60 x 30; in 400 x 400 both exceed 1
// and the picture keeps its own size.
TEST(CtlImg, SizeKeepsTheAspectAndNeverGrows) {
    struct Case {
        float natural[2], available[2], expect[2];
    };
    const Case cases[] = {
        {{200, 100}, {100, 100}, {100, 50}},
        {{200, 100}, {300, 30}, {60, 30}},
        {{200, 100}, {400, 400}, {200, 100}},
        {{0, 100}, {400, 400}, {0, 0}},  // no picture: no size, no division by zero
    };
    for (const Case& c : cases) {
        float out[2];
        CtlImgCalcSize(c.natural, c.available, out);
        EXPECT_FLOAT_EQ(out[0], c.expect[0]) << c.available[0] << "x" << c.available[1];
        EXPECT_FLOAT_EQ(out[1], c.expect[1]) << c.available[0] << "x" << c.available[1];
    }
}

// The quad is what gets drawn and imageRect is where the whole picture would lie, so the two
// differ only when cover crops. The picture fills only part of its texture (origin 0.25, width
// 0.5), which shows that a crop is worked out inside that part and not over the whole texture.
TEST(CtlImg, StretchFitAndCoverPlacement) {
    const float natural[2] = {200, 100}, origin[2] = {0.25f, 0}, tex[2] = {0.5f, 1};
    struct Case {
        uint32_t styles;
        float quad[4], imageRect[4], texOrigin[2], texSize[2];
    };
    // Fit scales by 0.5 to 100 x 50 and centres it, hence 25 to 75. Cover scales by 1, so the 200
    // wide picture runs from -50 to 150; half of the 0.5 texture width shows, from 0.25 + 0.25 *
    // 0.5 = 0.375. With the cover origin style the picture starts at 0 and only its right half is
    // cut. The last case sets fit as well and expects the same result, so cover wins.
    const Case cases[] = {
        {0, {0, 0, 100, 100}, {0, 0, 100, 100}, {0.25f, 0}, {0.5f, 1}},
        {CTLIMG_STYLE_FIT, {0, 25, 100, 75}, {0, 25, 100, 75}, {0.25f, 0}, {0.5f, 1}},
        // Cover, centred: half the texture width shows, moved by a quarter of it.
        {CTLIMG_STYLE_COVER, {0, 0, 100, 100}, {-50, 0, 150, 100}, {0.375f, 0}, {0.25f, 1}},
        {CTLIMG_STYLE_COVER_ORIGIN, {0, 0, 100, 100}, {0, 0, 200, 100}, {0.25f, 0}, {0.25f, 1}},
        {CTLIMG_STYLE_COVER_ORIGIN | CTLIMG_STYLE_FIT,
         {0, 0, 100, 100},
         {0, 0, 200, 100},
         {0.25f, 0},
         {0.25f, 1}},
    };
    for (const Case& c : cases) {
        CtlImgPlacement place;
        CtlImgPlace(c.styles, natural, origin, tex, 100, 100, &place);
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(place.quad[k], c.quad[k]) << "styles " << c.styles << " quad " << k;
            EXPECT_FLOAT_EQ(place.imageRect[k], c.imageRect[k]) << "styles " << c.styles;
        }
        for (int k = 0; k < 2; ++k) {
            EXPECT_FLOAT_EQ(place.texOrigin[k], c.texOrigin[k]) << "styles " << c.styles;
            EXPECT_FLOAT_EQ(place.texSize[k], c.texSize[k]) << "styles " << c.styles;
        }
    }
}

class CtlImgControl : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        Run([this] {
            parent = CreateParent(u"P", 0, 0, 300, 300);
            material = GrMaterialCreateSolid(0xff808080, 0, 0);
        });
    }
    // Torn down in reverse order of SetUp: the frames go before the material they may draw with,
    // and the harness goes last because Run belongs to it.
    void TearDown() override {
        Run([this] {
            FrameDestroy(parent);
            HandleClose(HandleFrom(material));
        });
        CCtlHarness::TearDown();
    }
    FrameId parent = 0;
    HGrMaterial material = nullptr;
};

TEST_F(CtlImgControl, PointsRoundTripAfterADrawAndPressesReachTheParent) {
    FrameId pic = 0;
    Run([&] {
        // This struct lives only until the end of the lambda, so the picture has to take what it
        // needs from it while it is being created.
        const CtlImgImage image{material, {1, 1}, {0, 0}, {200, 100}};
        pic = FrameCreate(parent, CTLIMG_STYLE_COVER, 4, CtlImgProc,
                          reinterpret_cast<uintptr_t>(&image), u"Pic");
        const float offset[2] = {0, 0}, size[2] = {100, 100};
        FrameSetRect(pic, offset, size);
    });
    // The picture must have been drawn before its points are converted and its models counted.
    Tick(16);
    Tick(16);
    Run([&] {
        float frame[2], back[2];
        // The third member is where the answer is written. The picture spans -50 to 150 across the
        // frame, so its middle lands at 50.
        CtlImgPoint toFrame{0.5f, 0.5f, frame};
        FrameSendMsg(pic, CTLIMG_MSG_IMAGE_TO_FRAME, reinterpret_cast<uintptr_t>(&toFrame), 0);
        EXPECT_FLOAT_EQ(frame[0], 50);
        EXPECT_FLOAT_EQ(frame[1], 50);
        CtlImgPoint toImage{frame[0], frame[1], back};
        FrameSendMsg(pic, CTLIMG_MSG_FRAME_TO_IMAGE, reinterpret_cast<uintptr_t>(&toImage), 0);
        EXPECT_FLOAT_EQ(back[0], 0.5f);
        EXPECT_FLOAT_EQ(back[1], 0.5f);
        CtlImgPoint top{0, 0, frame};
        FrameSendMsg(pic, CTLIMG_MSG_IMAGE_TO_FRAME, reinterpret_cast<uintptr_t>(&top), 0);
        EXPECT_FLOAT_EQ(frame[0], -50) << "the whole picture, beyond the crop";
        EXPECT_FLOAT_EQ(frame[1], 100) << "v = 0 is the top edge";
        uint32_t count = 0;
        FrameContentGetModels(pic, CTLIMG_LAYER, &count);
        EXPECT_EQ(count, 1u);
    });
    // Empties the records, so the next check sees only what the press and release cause.
    Records();
    Script("press Pic 50 50\nrelease Pic 50 50");
    EXPECT_TRUE(Records("notify").empty()) << "transparent to the mouse";
    Run([&] { FrameSetMouseFlags(pic, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0); });
    Script("press Pic 50 50\nrelease Pic 50 50");
    // The 4 is the child code given to FrameCreate. A press and release together must produce
    // exactly one such notification.
    const std::vector<std::string> notes = Records("notify 4 8");
    EXPECT_EQ(notes.size(), 1u);
}

TEST_F(CtlImgControl, AnImageListPictureWithoutAnImageMeasuresNothing) {
    Run([&] {
        HFrameImageList list = FrameImageListCreate(0, 0, 0, Coord2u{16, 16});
        // An index of 0xffffffff means no image is chosen, although the list itself is valid.
        const CtlImageListImage image{list, 0xffffffff};
        const FrameId pic =
            FrameCreate(parent, 0, 5, CtlImageListProc, reinterpret_cast<uintptr_t>(&image), u"L");
        // The test gives up its own handle right after creation; the list read back further down
        // shows that the control keeps one itself.
        HandleClose(HandleFrom(list));
        // Starts at 1 so that a size left unwritten would not pass for the expected 0.
        float size[2] = {1, 1};
        const float available[2] = {100, 100};
        FrameCalcSize(pic, available, size);
        EXPECT_EQ(size[0], 0);
        EXPECT_EQ(size[1], 0);
        FrameSendMsg(pic, CTLIMAGELIST_MSG_SET_INDEX, 0, 0);
        FrameCalcSize(pic, available, size);
        EXPECT_EQ(size[0], 16);
        EXPECT_EQ(size[1], 16);
        // The handle that comes back belongs to the caller and is closed below. The index starts
        // at 9 so that reading 0 proves it was written.
        HFrameImageList back = nullptr;
        uint32_t index = 9;
        CtlImageListGetImage(pic, &back, &index);
        EXPECT_NE(back, nullptr);
        EXPECT_EQ(index, 0u);
        HandleClose(HandleFrom(back));
    });
}

}  // namespace
