// The framework's start, the tick smoothing, the per-frame pass, the screen
// size and scale, and the harness's dumps.
#include "Engine/Frame/Frame.h"

#include "Engine/Text/Text.h"
#include "Engine/Text/TextContext.h"

#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Golden.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Drives the frame framework through the harness and checks the values it reports, the order of
// its work and the state it leaves behind. Calls into the framework go inside Run, while Tick,
// Resize and Dpi are issued between the Runs to feed it time and window changes. Results come back
// through getters, through messages caught by a logging frame class, and through text dumps of the
// drawing and the layout. The step-order test also uses a static trace shared by the framework's
// trace hook and the frame's message reaction, so it must empty that list before the ticks it
// measures.
class FrameMain : public CFrameHarness {
protected:
    // One time event of ms; the reported elapsed time and the carry after it.
    static void Time(uint32_t ms, float* elapsed = nullptr, float* carry = nullptr) {
        uint32_t stop = 0;
        // The payload is the millisecond count itself, passed by address with its size. Calling
        // the handler directly exercises the smoothing alone, without the frame pass that Tick
        // brings.
        EventInfo info{0, EVENT_TIME, sizeof(ms), &stop, nullptr};
        FrameOnTime(&info, &ms);
        if (elapsed)
            *elapsed = FrameGetTickElapsed();
        if (carry)
            *carry = FrameGetTickCarry();
    }
    // Static, because OnStep is handed over as a plain function with no object to reach. The step
    // hook and the message reaction append to this one list, which is what makes their relative
    // order visible.
    static std::vector<std::string>& Trace() {
        static std::vector<std::string> s_trace;
        return s_trace;
    }
    // The text is copied into a string here. That matters because the message reaction passes the
    // c_str() of a temporary, which is gone once the call returns.
    static void OnStep(const char* step) {
        Trace().push_back(step);
    }
};

TEST_F(FrameMain, TickSmoothingFollowsTheRealTime) {
    Run([] {
        float elapsed = 0, carry = 0;
        Time(0, &elapsed, &carry);  // average 0.03, carry 0 before it
        // 0.02625 is seven eighths of the 0.03 average, the zero tick adding nothing. Time that
        // was reported but has not really passed leaves the carry negative.
        EXPECT_FLOAT_EQ(elapsed, 0.02625f);
        EXPECT_FLOAT_EQ(carry, -0.02625f);
        Time(300, &elapsed, &carry);  // a long tick: at once, with the carry
        EXPECT_FLOAT_EQ(elapsed, 0.3f - 0.02625f);
        EXPECT_EQ(carry, 0.0f);
        // These ticks are short enough to be averaged, unlike the 300 ms one, so the reported
        // value must differ from the raw one.
        for (uint32_t ms : {10u, 20u, 30u}) {
            Time(ms, &elapsed, &carry);
            EXPECT_NE(elapsed, float(ms) / 1000.0f) << ms << " ms is smoothed";
        }
    });
    // Over any sequence, the raw times less the reported ones are the carry.
    std::mt19937 random(91);
    for (unsigned run = 0; run < 20; ++run) {
        std::vector<uint32_t> ticks(50);
        // Seven ticks in eight fall below 60 ms and the rest reach up to 399 ms, so both the
        // smoothed and the immediate path are mixed in one run. The fixed seed makes a failure
        // repeatable.
        for (uint32_t& ms : ticks)
            ms = random() % 8 ? random() % 60 : random() % 400;
        Run([&] {
            // The carry survives from one run to the next, so only its change over this run can be
            // compared with the sums.
            float before = FrameGetTickCarry();
            double raw = 0, reported = 0;
            for (uint32_t ms : ticks) {
                float elapsed = 0;
                Time(ms, &elapsed);
                raw += ms / 1000.0;
                reported += elapsed;
            }
            EXPECT_NEAR(raw - reported, FrameGetTickCarry() - before, 1e-4) << "run " << run;
        });
    }
}

TEST_F(FrameMain, TheFramePassRunsItsStepsInOrder) {
    FrameId id = 0;
    CFrameLog::Of(CFrameLog::ClassA()).reaction = [](const FrameMsgHdr* hdr, uintptr_t, uintptr_t,
                                                     bool*) {
        OnStep(("message " + FrameMsgName(hdr->msgId)).c_str());
        return 0u;
    };
    CFrameLog::Of(CFrameLog::ClassA()).quiet = true;
    Run([&] {
        id = FrameCreate(0, 0, 0, CFrameLog::ClassA(), 0, nullptr);
        // These four messages are registered for explicitly. GET_MARGINS, CALC_SIZE and PLACED
        // show up in the trace below without it.
        for (uint32_t msg :
             {FRAME_MSG_FRAME, FRAME_MSG_PREPARE, FRAME_MSG_FRAME_DONE, FRAME_MSG_TICK})
            FrameRegisterMsg(id, msg);
    });
    // Drops whatever the frame received while it was being created, so the trace starts with the
    // first tick.
    Trace().clear();
    Run([] { FrameSetTraceProc(OnStep); });
    Tick(16);
    Tick(16);
    // Step names and messages are interleaved: "prepare" marks the step and "message PREPARE" the
    // frame's call within it. The second pass lacks the four layout messages as well as the clear,
    // since the frame is already placed.
    EXPECT_EQ(Trace(), (Lines{
                           "message TICK",
                           "message FRAME",
                           "timers",
                           "text",
                           "layout",
                           // The new frame has no size: it is negotiated, then placed.
                           "message GET_MARGINS",
                           "message CALC_SIZE",
                           "message GET_MARGINS",
                           "message PLACED",
                           "mouse",
                           "gamepad",
                           "prepare",
                           "message PREPARE",
                           "content",
                           "cursor update",
                           "clear",
                           "render",
                           "cursor render",
                           "frame done",
                           "message FRAME_DONE",
                           "end frame",
                           // The screen has not changed since: no clear.
                           "message TICK",
                           "message FRAME",
                           "timers",
                           "text",
                           "layout",
                           "mouse",
                           "gamepad",
                           "prepare",
                           "message PREPARE",
                           "content",
                           "cursor update",
                           "render",
                           "cursor render",
                           "frame done",
                           "message FRAME_DONE",
                           "end frame",
                       }));
    // Only the first frame after the screen changed clears the depth buffer.
    EXPECT_EQ(DrawDump(),
              "frame 0\n  clear 2\n  viewport 0.00 0.00 1.00 1.00\n  end\nframe 1\n  viewport 0.00 "
              "0.00 1.00 1.00\n  end\n");
}

TEST_F(FrameMain, AMinimisedWindowDrawsNothingAndTheNextFrameReportsTheSkippedTime) {
    static std::vector<float> s_prepared;
    s_prepared.clear();
    CFrameLog::Of(CFrameLog::ClassA()).reaction = [](const FrameMsgHdr* hdr, uintptr_t p1,
                                                     uintptr_t, bool*) {
        // For PREPARE the first parameter is the address of a float holding the elapsed seconds.
        if (hdr->msgId == FRAME_MSG_PREPARE)
            s_prepared.push_back(*reinterpret_cast<const float*>(p1));
        return 0u;
    };
    Run([] {
        FrameRegisterMsg(FrameCreate(0, 0, 0, CFrameLog::ClassA(), 0, nullptr), FRAME_MSG_PREPARE);
    });
    const struct {
        unsigned minimisedTicks;
        float reported;
    } cases[] = {{3, 0.9f}, {5, 1.0f}};
    // Three skipped ticks of 300 ms give 0.9, although the drawing tick after the restore adds
    // another 300 ms. Five would give 1.5, but the report stops at 1.0 second.
    for (const auto& c : cases) {
        Resize(0, 0);
        Dpi(192, 192);  // changes nothing while minimised
        for (unsigned i = 0; i < c.minimisedTicks; ++i)
            Tick(300);
        bool valid = true;
        float scale = 0;
        Run([&] {
            valid = FrameIsScreenValid();
            scale = FrameGetScale();
        });
        EXPECT_FALSE(valid);
        EXPECT_EQ(scale, 1.0f);
        EXPECT_TRUE(s_prepared.empty());
        Resize(1024, 768);
        Tick(300);
        ASSERT_EQ(s_prepared.size(), 1u);
        EXPECT_NEAR(s_prepared[0], c.reported, 1e-5);
        // The list must be empty again, or the next case would fail its check that no PREPARE
        // arrives while minimised.
        s_prepared.clear();
    }
    // Nothing but the frames drawn after each restore reached the device.
    EXPECT_EQ(DrawDump(),
              "frame 0\n  clear 2\n  viewport 0.00 0.00 1.00 1.00\n  end\nframe 1\n  clear 2\n  "
              "viewport 0.00 0.00 1.00 1.00\n  end\n");
}

// Coded strings built in the text module's scratch buffers last until the
// next frame: each frame, drawn or not, hands the buffers back, so a long run
// reuses a few instead of keeping one for every string it ever built.
TEST_F(FrameMain, EachFrameHandsTheTextScratchBuffersBack) {
    // The second round repeats the check with a zero-sized window, where the frame is not drawn
    // but must still return the buffers.
    for (const bool minimised : {false, true}) {
        if (minimised)
            Resize(0, 0);
        size_t inUse = 0, freeBefore = 0, freeAfter = 0;
        const char16_t* kept = nullptr;
        Run([&] {
            for (uint32_t id = 1; id <= 40; ++id)
                kept = TextEncodeId(id);
            inUse = TextGetContext()->scratchInUse.Count();
        });
        // A lower bound, as other strings may hold buffers too. The pointer in kept is only
        // compared with null and never read after the tick, when its buffer may be reused.
        EXPECT_GE(inUse, 40u);
        EXPECT_NE(kept, nullptr);
        Tick(16);
        Run([&] {
            inUse = TextGetContext()->scratchInUse.Count();
            freeBefore = TextGetContext()->scratchFree.Count();
            for (uint32_t id = 1; id <= 40; ++id)
                TextEncodeId(id);
            freeAfter = TextGetContext()->scratchFree.Count();
        });
        EXPECT_EQ(inUse, 0u) << "minimised " << minimised;
        // Only TEXT_SCRATCH_KEEP of the 40 or more returned buffers stay on the free list.
        // Building 40 strings then empties it, which holds only while that constant is no more
        // than 40.
        EXPECT_EQ(freeBefore, size_t(TEXT_SCRATCH_KEEP));
        EXPECT_EQ(freeAfter, 0u) << "the kept buffers are taken again";
        Tick(16);
    }
    Resize(1024, 768);
    Tick(16);
}

TEST_F(FrameMain, TheScreenScaleFollowsTheDpiWhenAsked) {
    struct Case {
        bool scaling;
        uint32_t forced;
        float scale;
    };
    // With scaling off the DPI is ignored. With it on, 144 / 96 gives 1.5, so the first Dpi value
    // decides and not the 160. A nonzero forced value replaces the window's DPI: 192 / 96 gives 2.
    const Case cases[] = {{false, 0, 1.0f}, {true, 0, 1.5f}, {true, 192, 2.0f}};
    Dpi(144, 160);
    Settle();
    for (const Case& c : cases) {
        Run([&] {
            FrameSetDpiScaling(c.scaling, c.forced);
            EXPECT_EQ(FrameGetScale(), c.scale);
        });
    }
    // A diagonal under 1280 pixels takes a tenth off the scale: 2 x 0.9.
    Resize(800, 600);
    // The last case's forced 192 is still in effect. The diagonal of 800 x 600 is 1000, so the
    // scale becomes 1.8 and the root frame measures 800 / 1.8 = 444.44 by 600 / 1.8 = 333.33.
    Settle();
    Tick(16);
    EXPECT_EQ(LayoutDump(),
              "1 code=0 name=- frame=(0.00 0.00 444.44 333.33) client=(0.00 0.00 444.44 333.33) "
              "clip=(0.00 0.00 444.44 333.33) state=0x4904\n");
}

TEST_F(FrameMain, StartAndShutdownLeaveNoState) {
    Run([this] {
        EXPECT_TRUE(FrameIsInitialized());
        FrameShutdown();
        FrameShutdown();  // nothing the second time
        EXPECT_FALSE(FrameIsInitialized());
        FrameInitialize(m_device);
        // Id 2 shows that numbering began afresh, with 1 belonging to the root frame.
        EXPECT_EQ(FrameCreate(0, 0, 0, nullptr, 0, nullptr), 2u);
        uint32_t width = 0, height = 0;
        FrameGetScreenSize(&width, &height);
        EXPECT_EQ(width, 1024u);  // the event layer's window size
        EXPECT_EQ(height, 768u);
    });
}

TEST_F(FrameMain, TheLayoutDumpShowsTheTree) {
    Run([] {
        // A hidden parent with one plain and one disabled child gives the dump nesting and
        // differing states to show.
        const FrameId panel = FrameCreate(0, FRAME_STYLE_HIDDEN, 3, nullptr, 0, u"panel");
        FrameCreate(panel, 0, 1, nullptr, 0, u"ok");
        FrameCreate(panel, FRAME_STYLE_DISABLED, 2, nullptr, 0, u"cancel");
    });
    // The tick runs the layout pass, so the dump holds placed rectangles. A change to the dump's
    // format or to this tree needs a matching golden file.
    Tick(16);
    GoldenCompare(GoldenPath("tests/Engine/Frame/golden", "LayoutTree"), LayoutDump());
}

}  // namespace
