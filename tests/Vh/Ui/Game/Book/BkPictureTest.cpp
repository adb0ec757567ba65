// The page picture: how each form and grey state loads and sizes its
// texture (a greyed picture never shares the ungreyed copy), and the frame's
// measure following the form it was given.
#include "Vh/Ui/Game/Book/BkPicture.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(BkPicture, LookByFormAndGrey) {
    struct Case {
        uint32_t form;
        bool greyed;
        uint32_t flags;
        std::vector<float> natural, extent;
    };
    const Case cases[] = {
        {BK_PICTURE_FORM_ICON, false, 0x30, {64, 64}, {1, 1}},
        {BK_PICTURE_FORM_ICON, true, 0x70, {64, 64}, {1, 1}},
        {BK_PICTURE_FORM_PAGE, false, 0x30, {240, 330}, {0.9375f, 0.64453125f}},
        {BK_PICTURE_FORM_PAGE, true, 0x70, {240, 330}, {0.9375f, 0.64453125f}},
        {7, true, 0x70, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "form " << c.form << " greyed " << c.greyed);
        const BkPictureLook look = BkPictureGetLook(c.form, c.greyed);
        EXPECT_EQ(look.loadFlags, c.flags);
        EXPECT_EQ(std::vector<float>(look.naturalSize, look.naturalSize + 2), c.natural);
        EXPECT_EQ(std::vector<float>(look.texExtent, look.texExtent + 2), c.extent);
    }
}

// An empty archive of our own is the default while the test runs.
class BkPictureFrame : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
    }
    void TearDown() override {
        CFrameHarness::TearDown();
        m_archive.reset();
        CGameThread::Stop();
    }
    std::unique_ptr<CUiModelArchive> m_archive;
};

// The archive lacks the files: the picture keeps its form's size (a
// placeholder-sized hole) and takes no mouse input.
TEST_F(BkPictureFrame, MeasuresToItsFormWithoutTheFile) {
    Run([] {
        const FrameId picture = FrameCreate(0, 0, 1, BkPictureProc, 0, nullptr);
        ASSERT_NE(picture, 0u);
        EXPECT_EQ(FrameGetMouseFlags(picture), 0u);
        struct Case {
            BkPictureSource source;
            float w, h;
        };
        const Case cases[] = {
            {{1, 0x12345, BK_PICTURE_FORM_PAGE, 0}, 240, 330},
            {{1, 0x12345, BK_PICTURE_FORM_ICON, 1}, 64, 64},
            {{0, 77, BK_PICTURE_FORM_PAGE, 1}, 240, 330},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "from file " << c.source.fromFile << " form " << c.source.form);
            FrameSendMsg(picture, BK_PICTURE_MSG_SET, reinterpret_cast<uintptr_t>(&c.source), 0);
            const float available[2] = {1000, 1000};
            float size[2] = {-1, -1};
            FrameCalcSize(picture, available, size);
            EXPECT_EQ(size[0], c.w);
            EXPECT_EQ(size[1], c.h);
        }
        FrameDestroy(picture);
    });
}

}  // namespace
