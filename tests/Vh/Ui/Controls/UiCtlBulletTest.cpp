// The small skins: the bullet's two images and fixed size, the label's
// margins, the list's and the auto-complete edit's skin records, and the
// auto-complete list flipped when it opens above its edit.
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlEditBox.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class UiCtlBulletHarness : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        Run([this] { parent = CreateParent(u"P", 0, 0, 1024, 768); });
    }
    void TearDown() override {
        Run([this] { FrameDestroy(parent); });
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }
    FrameId Make(FrameId under, FrameProcFn proc, uint32_t styles, uint32_t code, float y,
                 float height = 30) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(under, styles, code, proc, 0, nullptr);
            const float offset[2] = {10, y}, size[2] = {160, height};
            FrameSetRect(id, offset, size);
        });
        Tick(16);
        return id;
    }
    static std::vector<float> Margins(FrameId id) {
        FrameMargins m{};
        FrameGetMargins(id, &m);
        return {m.left, m.bottom, m.right, m.top};
    }

    FrameId parent = 0;
};

// The bullet shows image 0 for any non-zero flag, 1 for zero, and always
// measures 10 x 10 inside its margins.
TEST_F(UiCtlBulletHarness, BulletImagesAndSize) {
    const FrameId bullet = Make(parent, UiCtlBulletProc, 0, 1, 10);
    Run([&] {
        auto image = [&] {
            uint32_t index = 99;
            CtlImageListGetImage(bullet, nullptr, &index);
            return index;
        };
        EXPECT_EQ(image(), 0u) << "on at first";
        for (const auto& [flag, want] : {std::pair<uintptr_t, uint32_t>{0, 1}, {1, 0}, {2, 0}}) {
            FrameSendMsg(bullet, UI_CTL_BULLET_MSG_SET_ON, flag, 0);
            EXPECT_EQ(image(), want) << flag;
        }
        for (const float available : {5.0f, 100.0f}) {
            const float room[2] = {available, available};
            float size[2] = {0, 0};
            FrameCalcSize(bullet, room, size);
            // 10 x 10 inside, with the 2 units of margin at the right.
            EXPECT_EQ((std::vector<float>{size[0], size[1]}), (std::vector<float>{12, 10}));
        }
        EXPECT_EQ(Margins(bullet), (std::vector<float>{0, 0, 2, 0}));
    });
}

// The label has margins only with its centring style: half a line above
// and below.
TEST_F(UiCtlBulletHarness, LabelMarginsOnlyWhenCentred) {
    const FrameId plain = Make(parent, UiCtlLabelProc, 0, 1, 10);
    const FrameId centred = Make(parent, UiCtlLabelProc, UI_CTL_LABEL_STYLE_VCENTER, 2, 60);
    Run([&] {
        EXPECT_TRUE(FrameHasClass(plain, CtlTextProc));
        EXPECT_EQ(Margins(plain), (std::vector<float>{0, 0, 0, 0}));
        const float half = FrameTextStyleGetHeight(centred, -1) / 2;
        EXPECT_GT(half, 0);
        EXPECT_EQ(Margins(centred), (std::vector<float>{0, half, 0, half}));
    });
}

// The skin records the list and the auto-complete edit answer; the
// auto-complete edit wears the game's edit box.
TEST_F(UiCtlBulletHarness, SkinRecords) {
    const FrameId list = Make(parent, UiCtlListProc, 0, 1, 10, 100);
    const FrameId edit = Make(parent, UiCtlEditAutoCompleteProc, 0, 2, 200);
    Run([&] {
        CtlListMetrics metrics{};
        FrameSendMsg(list, CTL_LIST_MSG_GET_METRICS, reinterpret_cast<uintptr_t>(&metrics), 0);
        EXPECT_EQ(metrics.scrollProc, UiCtlScrollProc);
        EXPECT_EQ((std::vector<float>{metrics.leftBorder, metrics.bottomBorder, metrics.rightBorder,
                                      metrics.topBorder, metrics.rowGap, metrics.columnGap}),
                  (std::vector<float>{4, 2, 4, 2, 2, 2}));
        EXPECT_TRUE(FrameHasClass(edit, CtlEditAutoCompleteProc));
        EXPECT_TRUE(FrameHasClass(edit, UiCtlEditBoxProc));
        CtlEditAutoCompleteList skin{};
        FrameSendMsg(edit, CTL_EDIT_AUTO_COMPLETE_MSG_QUERY_LIST, 0,
                     reinterpret_cast<uintptr_t>(&skin));
        EXPECT_EQ(skin.itemProc, UiCtlAutoCompleteEntryProc);
        EXPECT_EQ(skin.listProc, UiCtlAutoCompleteListProc);
        EXPECT_EQ((std::vector<float>{skin.xOffset, skin.widthExtra, skin.gapAbove, skin.gapBelow,
                                      skin.maxHeight}),
                  (std::vector<float>{1, -1, 0, 0, 100}));
    });
}

// The auto-complete list flips its upper and lower margins when it lies
// above its edit box.
TEST_F(UiCtlBulletHarness, AutoCompleteListFlipsAboveTheEdit) {
    const FrameId edit = Make(parent, UiCtlEditProc, 0, 1, 300);
    const FrameId below = Make(edit, UiCtlAutoCompleteListProc, FRAME_STYLE_POPUP, 0, -100, 100);
    const FrameId above = Make(edit, UiCtlAutoCompleteListProc, FRAME_STYLE_POPUP, 5, 30, 100);
    Run([&] {
        EXPECT_FALSE(UiCtlAutoCompleteListIsAbove(below));
        EXPECT_TRUE(UiCtlAutoCompleteListIsAbove(above));
        EXPECT_EQ(Margins(below), (std::vector<float>{4, 4, 4, 2}));
        EXPECT_EQ(Margins(above), (std::vector<float>{4, 2, 4, 4}));
    });
}

}  // namespace
