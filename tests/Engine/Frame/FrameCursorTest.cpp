// Cursors: which art the device shows as the pointer moves over a frame
// with its own art, empty space and a non-client request; the show count;
// cursor files loaded once and an unreadable one shown as the placeholder;
// the software cursor drawn last on a device without a hardware cursor;
// the drag image frame following the pointer.
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameMouse.h"

#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FrameCursor : public CFrameHarness {
protected:
    // The hot spots of the cursors the device was given since the last call
    // ("none" for a cleared cursor).
    std::vector<std::string> Sent() {
        std::vector<std::string> out;
        for (size_t i = recorder.Find(DDI_CMD_SET_CURSOR); i < recorder.Count();
             i = recorder.Find(DDI_CMD_SET_CURSOR, i + 1)) {
            const auto cmd = recorder.As<DdiCmdSetCursor>(i);
            out.push_back(cmd.textureId == DDI_INVALID_ID
                              ? std::string("none")
                              : std::to_string(cmd.hotX) + "," + std::to_string(cmd.hotY));
        }
        recorder.Clear();
        return out;
    }
    FrameId Window(const char16_t* name, float x) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(0, 0, 0, CFrameLog::ClassA(), 0, name);
            const float offset[2] = {x, 100}, size[2] = {100, 100};
            FrameSetRect(id, offset, size);
        });
        return id;
    }
};

using Sends = std::vector<std::string>;

TEST_F(FrameCursor, TheDeviceShowsTheArtOfTheFrameUnderThePointer) {
    const FrameId own = Window(u"Own", 100);
    Window(u"Plain", 300);
    Tick(16);
    Sent();
    CLogCapture log;
    Run([&] {
        const uint32_t hot[2] = {7, 9}, corner[2] = {5, 5};
        FrameSetCursorArt(own, u"cursor-test-missing.tga", hot);
        FrameSetDefaultCursorArt(FRAME_CURSOR_SIZE_NWSE, u"cursor-test-missing-corner.tga", corner);
    });
    Tick(16);
    EXPECT_EQ(Sent(), (Sends{"7,9"}));  // shown at once, the frame taking the cursor
    unsigned lines = 0;
    for (const std::u16string& line : log.DrainText())
        lines += line.find(u"cursor-test-missing.tga") != std::u16string::npos;
    EXPECT_EQ(lines, 1u);  // the placeholder texture, one line
    HGrTexture shown = nullptr;
    Run([&] { shown = FrameGetCursorTexture(); });
    EXPECT_NE(shown, nullptr);

    MoveOnto(u"Plain");  // a frame without art: the arrow
    Tick(16);
    EXPECT_EQ(Sent(), (Sends{"0,0"}));
    MoveOnto(u"Own");
    Tick(16);
    EXPECT_EQ(Sent(), (Sends{"7,9"}));
    Move(1000, 20);  // empty space: the non-client request (the arrow)
    Tick(16);
    EXPECT_EQ(Sent(), (Sends{"0,0"}));
    Run([] { FrameCursorNonclient(FRAME_CURSOR_SIZE_NWSE); });  // a corner handle
    Tick(16);
    EXPECT_EQ(Sent(), (Sends{"5,5"}));
    MoveOnto(u"Own");  // a frame's own art wins over the request
    Tick(16);
    EXPECT_EQ(Sent(), (Sends{"7,9"}));
    Run([&] { FrameDestroy(own); });  // its art goes: the request again
    Tick(16);
    EXPECT_EQ(Sent(), (Sends{"5,5"}));
}

TEST_F(FrameCursor, TwoHidesNeedTwoShows) {
    Tick(16);
    Sent();
    bool shown[4];
    Run([&] {
        FrameShowCursor(false);
        FrameShowCursor(false);
        shown[0] = FrameIsCursorShown();
        FrameShowCursor(true);
        shown[1] = FrameIsCursorShown();
    });
    Tick(16);
    EXPECT_EQ(Sent(), (Sends{"none"}));  // cleared once, nothing sent while hidden
    Run([&] {
        FrameShowCursor(true);
        shown[2] = FrameIsCursorShown();
    });
    Tick(16);
    EXPECT_FALSE(shown[0]);
    EXPECT_FALSE(shown[1]);
    EXPECT_TRUE(shown[2]);
    EXPECT_EQ(Sent(), (Sends{"0,0"}));
}

TEST_F(FrameCursor, OneCursorFileServesManyFrames) {
    std::vector<FrameId> frames;
    for (int i = 0; i < 3; ++i)
        frames.push_back(Window(nullptr, 100 + 150 * i));
    uint32_t before = 0, after = 0;
    Run([&] {
        before = FrameArtCacheCount();
        const uint32_t hot[2] = {1, 1};
        for (FrameId id : frames)
            FrameSetCursorArt(id, u"cursor-test-shared.tga", hot);
        FrameUpdateCursorArt(frames[0], u"CURSOR-TEST-SHARED.TGA");
        after = FrameArtCacheCount();
    });
    EXPECT_EQ(after, before + 1);
}

TEST_F(FrameCursor, TheDragImageFollowsThePointerAndNeverTakesIt) {
    Tick(16);
    FrameId drag = 0;
    Run([&] {
        const float hot[2] = {10, 5}, at[2] = {200, 300};
        drag = FrameCreateDragFrame(0, CFrameLog::ClassB(), 0, hot, at);
        const float size[2] = {40, 20};
        FrameSetSize(drag, size);
    });
    Move(500, 768 - 400);
    Tick(16);
    float r[4], client[4], clip[4];
    uint32_t flags = 1;
    Run([&] {
        FrameGetRects(drag, r, client, clip);
        flags = FrameGetMouseFlags(drag);
    });
    EXPECT_EQ(r[0], 490);
    EXPECT_EQ(r[1], 767 - 368 - 5);  // window row 368 from the top
    EXPECT_EQ(flags, 0u);
    Run([] { FrameDestroyDragFrame(); });
    FrameId left = 1;
    bool valid = true;
    Run([&] {
        left = FrameGetDragFrame();
        valid = FrameIsValid(drag);
    });
    EXPECT_EQ(left, 0u);
    EXPECT_FALSE(valid);
}

// A device without a hardware cursor: the framework draws it, last.
class FrameCursorSoftware : public FrameCursor {
protected:
    FrameCursorSoftware() {
        softwareCursor = true;
    }
};

TEST_F(FrameCursorSoftware, TheCursorIsTheLastModelOfEachFrame) {
    bool software = false;
    Run([&] { software = FrameIsSoftwareCursor(); });
    EXPECT_TRUE(software);
    Tick(16);
    recorder.Clear();
    Tick(16);
    // The empty tree draws nothing: the one batch is the cursor.
    EXPECT_EQ(DrawDump(), "frame 0\n  viewport 0.00 0.00 1.00 1.00\n  batch 100\n  end\n");
    recorder.Clear();
    Run([] { FrameShowCursor(false); });
    Tick(16);
    EXPECT_EQ(DrawDump(), "frame 0\n  viewport 0.00 0.00 1.00 1.00\n  end\n");
    EXPECT_EQ(Sent(), Sends{});  // never the device's cursor
    Run([] { FrameShowCursor(true); });
}

}  // namespace
