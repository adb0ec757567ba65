// The window placement editor on the controls' harness: its hit codes and
// the drag geometry as tables, a window without a size that keeps it
// waiting until the first tick after it has one, the arrow keys, and the
// double action that restores the opening placement. The preferences live
// on a scratch file.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

constexpr uint32_t kUiCtlPlacePref = 20;
constexpr uint32_t kUiCtlPlaceClient = 4;

TEST(UiCtlPlace, HitCodes) {
    const float rect[4] = {0, 0, 200, 100};
    struct Case {
        float x, y;
        uint32_t code;
    };
    const Case cases[] = {
        {0, 100, UI_CTL_PLACE_HANDLE_TOP_LEFT},     {199, 99, UI_CTL_PLACE_HANDLE_TOP_RIGHT},
        {200, 0, UI_CTL_PLACE_HANDLE_BOTTOM_RIGHT}, {3, 3, UI_CTL_PLACE_HANDLE_BOTTOM_LEFT},
        {100, 97, UI_CTL_PLACE_HANDLE_TOP},         {202, 50, UI_CTL_PLACE_HANDLE_RIGHT},
        {96, 0, UI_CTL_PLACE_HANDLE_BOTTOM},        {-4, 50, UI_CTL_PLACE_HANDLE_LEFT},
        {50, 50, UI_CTL_PLACE_HANDLE_MOVE},         {5, 5, UI_CTL_PLACE_HANDLE_MOVE},
        {250, 50, UI_CTL_PLACE_HANDLE_NONE},        {100, -5, UI_CTL_PLACE_HANDLE_NONE},
    };
    for (const Case& c : cases) {
        const float point[2] = {c.x, c.y};
        EXPECT_EQ(UiCtlPlaceHitTest(rect, point), c.code) << c.x << " " << c.y;
    }
}

// The window keeps its own size for the dragged rect; the edges the handle
// moves follow the dragged rect's: handle 4 (top left) keeps the window's
// right and lower edges on the dragged rect's.
TEST(UiCtlPlace, DraggedEdgesFollowTheHandle) {
    const float dragged[4] = {10, 20, 100, 50};
    const float size[2] = {80, 40};
    struct Case {
        uint32_t handle;
        float x, y;
    };
    const Case cases[] = {
        {UI_CTL_PLACE_HANDLE_TOP_LEFT, 30, 20},     {UI_CTL_PLACE_HANDLE_TOP_RIGHT, 10, 20},
        {UI_CTL_PLACE_HANDLE_BOTTOM_RIGHT, 10, 30}, {UI_CTL_PLACE_HANDLE_BOTTOM_LEFT, 30, 30},
        {UI_CTL_PLACE_HANDLE_TOP, 10, 20},          {UI_CTL_PLACE_HANDLE_RIGHT, 10, 30},
        {UI_CTL_PLACE_HANDLE_BOTTOM, 10, 30},       {UI_CTL_PLACE_HANDLE_LEFT, 30, 30},
        {UI_CTL_PLACE_HANDLE_MOVE, 10, 30},
    };
    for (const Case& c : cases) {
        float offset[2];
        UiCtlPlaceDraggedOffset(c.handle, dragged, size, offset);
        EXPECT_EQ(offset[0], c.x) << c.handle;
        EXPECT_EQ(offset[1], c.y) << c.handle;
    }
    float offset[2];
    UiCtlPlaceDraggedOffset(UI_CTL_PLACE_HANDLE_TOP_LEFT, dragged, size, offset);
    EXPECT_EQ(offset[0] + size[0], dragged[0] + dragged[2]) << "x1 follows";
    EXPECT_EQ(offset[1], dragged[1]) << "y0 follows";
}

TEST(UiCtlPlace, AnchorFlagsFollowTheNearerEdge) {
    const float extent[2] = {1000, 800};
    const float size[2] = {100, 100};
    struct Case {
        float x, y;
        bool noCentre;
        uint32_t flags;
    };
    const Case cases[] = {
        {10, 10, false, FRAME_POS_LEFT | FRAME_POS_BOTTOM},
        {880, 690, false, FRAME_POS_RIGHT | FRAME_POS_TOP},
        {450, 10, false, FRAME_POS_BOTTOM},
        {450, 10, true, FRAME_POS_LEFT | FRAME_POS_BOTTOM},
    };
    for (const Case& c : cases) {
        const float offset[2] = {c.x, c.y};
        EXPECT_EQ(UiCtlCalcAnchorFlags(offset, size, extent, c.noCentre), c.flags) << c.x;
    }
}

class UiCtlPlaceHarness : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        char pattern[] = "/tmp/vhuictlplaceXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_folder = pattern;
        Run([this] {
            PrefSetLocalPath((m_folder / "Prefs.ini").u16string().c_str());
            PrefStartup();
            host = FrameCreate(0, 0, 2, FrameDefProc, 0, u"Host");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(host, offset, size);
            client = FrameCreate(host, 0, kUiCtlPlaceClient, FrameDefProc, 0, u"W");
        });
        Tick(16);
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(host);
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        std::filesystem::remove_all(m_folder);
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }
    FrameId MakeEditor() {
        FrameId editor = 0;
        Run([&] {
            const UiCtlPlaceParam param{kUiCtlPlaceClient, kUiCtlPlacePref};
            editor = FrameCreate(host, 0, 40, UiCtlPlaceProc, reinterpret_cast<uintptr_t>(&param),
                                 nullptr);
        });
        Tick(16);
        return editor;
    }
    void PlaceClient(float x, float y) {
        Run([&] {
            const float at[2] = {x, y}, dims[2] = {200, 150};
            FrameSetRectAnchored(client, at, dims, FRAME_POS_LEFT | FRAME_POS_BOTTOM);
        });
        Tick(16);
    }
    std::pair<float, float> Offset(FrameId frame) {
        float offset[2] = {-1, -1};
        Run([&] { FrameGetPlacement(frame, offset, nullptr, nullptr, nullptr); });
        return {offset[0], offset[1]};
    }

    FrameId host = 0;
    FrameId client = 0;

private:
    std::filesystem::path m_folder;
};

// A window without a size keeps the editor waiting; it snaps onto the
// window on the first tick after the window has one.
TEST_F(UiCtlPlaceHarness, WaitsForAClientWithoutSize) {
    const FrameId editor = MakeEditor();
    float size[2] = {-1, -1};
    Run([&] { FrameGetPlacement(editor, nullptr, size, nullptr, nullptr); });
    EXPECT_EQ(size[0], 0.0f) << "nothing to cover yet";
    PlaceClient(120, 90);
    Tick(16);
    Run([&] { FrameGetPlacement(editor, nullptr, size, nullptr, nullptr); });
    EXPECT_EQ(size[0], 200.0f);
    EXPECT_EQ(size[1], 150.0f);
    EXPECT_EQ(Offset(editor), Offset(client));
}

// The arrow keys move the window by a pixel and store it; a double action
// on the body restores the record of the editor's opening.
TEST_F(UiCtlPlaceHarness, ArrowsNudgeAndADoubleActionRestores) {
    PlaceClient(120, 90);
    PrefWindow opening{};
    Run([&] { PrefGetWindow(kUiCtlPlacePref, &opening); });
    const FrameId editor = MakeEditor();
    float pixel = 0;
    Run([&] { pixel = FrameGetPixelSize(); });
    // Two keys within one frame, then one in the next.
    const auto press = [&](uint32_t key) {
        const FrameMsgKey down{key, 0, 0};
        FrameSendTop(FrameGet(editor), FRAME_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&down), 0);
    };
    Run([&] {
        press(UI_CTL_PLACE_KEY_RIGHT);
        press(UI_CTL_PLACE_KEY_RIGHT);
    });
    Tick(16);
    Run([&] { press(UI_CTL_PLACE_KEY_UP); });
    Tick(16);
    EXPECT_EQ(Offset(client), std::make_pair(120 + 2 * pixel, 90 + pixel));
    PrefWindow moved{};
    Run([&] { PrefGetWindow(kUiCtlPlacePref, &moved); });
    EXPECT_FALSE(PrefWindowEqual(moved, opening)) << "each nudge is stored";
    bool visible = false;
    Run([&] {
        visible = PrefGetWindowVisible(kUiCtlPlacePref);
        const FrameMsgNonclientState twice{1, 1, UI_CTL_PLACE_HANDLE_MOVE, 0};
        FrameSendTop(FrameGet(editor), FRAME_MSG_NONCLIENT_STATE,
                     reinterpret_cast<uintptr_t>(&twice), 0);
    });
    PrefWindow restored{};
    Run([&] { PrefGetWindow(kUiCtlPlacePref, &restored); });
    EXPECT_TRUE(PrefWindowEqual(restored, opening));
    Run([&] { EXPECT_EQ(PrefGetWindowVisible(kUiCtlPlacePref), visible); });
}

}  // namespace
