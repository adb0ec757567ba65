// Frame timers: expiry on the accumulated raw tick time, several timers of
// one code, a frame destroyed by its own timer handler, timers set from a
// handler during the step (counted from the next step), kills by frame and
// code.
#include "Engine/Frame/Frame.h"

#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> s_frmTimerFired;
std::function<void(FrameId, uint32_t)> s_frmTimerOnFire;

class FrameTimer : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_frmTimerFired.clear();
        s_frmTimerOnFire = nullptr;
        CFrameLog::Of(CFrameLog::ClassA()).quiet = true;
        CFrameLog::Of(CFrameLog::ClassA()).reaction = [](const FrameMsgHdr* hdr, uintptr_t p1,
                                                         uintptr_t, bool*) -> uint32_t {
            if (hdr->msgId == FRAME_MSG_TIMER) {
                const auto* timer = reinterpret_cast<const FrameMsgTimer*>(p1);
                char text[64];
                std::snprintf(text, sizeof(text), "%u:%u@%.2f", hdr->frameId, timer->code,
                              double(timer->time));
                s_frmTimerFired.push_back(text);
                if (s_frmTimerOnFire)
                    s_frmTimerOnFire(hdr->frameId, timer->code);
            }
            return 0;
        };
    }
    void TearDown() override {
        s_frmTimerOnFire = nullptr;
        CFrameHarness::TearDown();
    }
    FrameId Create() {
        FrameId id = 0;
        Run([&] { id = FrameCreate(0, 0, 0, CFrameLog::ClassA(), 0, nullptr); });
        return id;
    }
    std::vector<std::string> Fired() {
        std::vector<std::string> out;
        out.swap(s_frmTimerFired);
        return out;
    }
};

TEST_F(FrameTimer, TimersFireOnceWhenTheirTimeIsReached) {
    const FrameId id = Create();
    const std::string f = std::to_string(id) + ":";
    Run([&] {
        FrameSetTimer(id, 1, 0);
        FrameSetTimer(id, 2, 1.5f);
        FrameSetTimer(id, 3, 0.25f);
        FrameSetTimer(id, 3, 0.25f);  // one code twice: both fire
        FrameSetTimer(id, 4, 0.1f);
        FrameSetTimer(id, 4, 0.1f);
        FrameKillTimer(id, 4);  // both go
    });
    Tick(500);
    EXPECT_EQ(Fired(), (std::vector<std::string>{f + "1@0.50", f + "3@0.50", f + "3@0.50"}));
    Tick(500);
    EXPECT_TRUE(Fired().empty());
    Tick(500);
    EXPECT_EQ(Fired(), (std::vector<std::string>{f + "2@1.50"}));
    Tick(500);
    EXPECT_TRUE(Fired().empty());  // one-shot
}

TEST_F(FrameTimer, HandlersMaySetTimersAndDestroyFrames) {
    const FrameId first = Create();
    const FrameId second = Create();
    s_frmTimerOnFire = [&](FrameId id, uint32_t code) {
        if (id == first && code == 1)
            FrameDestroy(first);  // its code 2 is never delivered
        if (id == second && code == 1)
            FrameSetTimer(second, 5, 0);  // counted from the next step
    };
    Run([&] {
        FrameSetTimer(first, 1, 0);
        FrameSetTimer(first, 2, 0);
        FrameSetTimer(second, 1, 0);
    });
    Tick(16);
    const std::string a = std::to_string(first) + ":", b = std::to_string(second) + ":";
    EXPECT_EQ(Fired(), (std::vector<std::string>{a + "1@0.02", b + "1@0.02"}));
    Tick(16);
    EXPECT_EQ(Fired(), (std::vector<std::string>{b + "5@0.02"}));
    Tick(16);
    EXPECT_TRUE(Fired().empty());
}

// A kill takes the frame's timers of its code, wherever they were set
// among the others, and no other frame's timer of that code; a handler may
// kill a timer of its frame that has not fired yet in this step.
TEST_F(FrameTimer, AKillTakesOnlyItsFramesTimersOfThatCode) {
    const FrameId first = Create();
    const FrameId second = Create();
    s_frmTimerOnFire = [&](FrameId id, uint32_t code) {
        if (id == first && code == 1)
            FrameKillTimer(first, 9);
    };
    Run([&] {
        for (uint32_t code = 1; code <= 9; ++code) {
            FrameSetTimer(first, code, 0);
            FrameSetTimer(second, code, 0);
        }
        FrameSetTimer(first, 5, 0);
        FrameKillTimer(first, 5);  // both of the first's, set apart
        FrameKillTimer(second, 2);
        FrameKillTimer(second, 77);  // none
    });
    Tick(16);
    std::vector<std::string> want;
    for (uint32_t code = 1; code <= 8; ++code)
        if (code != 5)
            want.push_back(std::to_string(first) + ":" + std::to_string(code) + "@0.02");
    for (uint32_t code = 1; code <= 9; ++code)
        if (code != 2)
            want.push_back(std::to_string(second) + ":" + std::to_string(code) + "@0.02");
    EXPECT_EQ(Fired(), want);
    Tick(16);
    EXPECT_TRUE(Fired().empty());
}

// A handler that sets its timer again for a period shorter than the tick
// fires once a tick, not again and again in one step.
TEST_F(FrameTimer, ATimerSetAgainInItsHandlerWaitsForTheNextStep) {
    const FrameId id = Create();
    s_frmTimerOnFire = [&](FrameId, uint32_t) { FrameSetTimer(id, 1, 0.01f); };
    Run([&] { FrameSetTimer(id, 1, 0.01f); });
    Tick(16);
    EXPECT_EQ(Fired().size(), 1u);
    Tick(16);
    EXPECT_EQ(Fired().size(), 1u);
    s_frmTimerOnFire = nullptr;
}

}  // namespace
