// The automated tournament window on the frame harness with a scripted
// tournament source: it announces itself, answers whether it is shown, asks
// for the viewed instance's parties every 5 s of frame time and not in the
// list, and a vanished tournament sends it back to the list.
#include "Vh/Ui/Game/AutoTourn/AutoTourn.h"

#include "Engine/Frame/Frame.h"
#include "Vh/Ui/Game/AutoTourn/AtnContext.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Ui/AtnScript.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class AutoTourn : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        m_saved = AtnScriptInstall(&m_script);
        AtnContextCreate();
        Run([this] { FrameBroadcastRegister(Record, this); });
    }
    void TearDown() override {
        Run([this] {
            FrameBroadcastUnregister(Record, this);
            if (m_window && FrameIsValid(m_window))
                FrameDestroy(m_window);
        });
        AtnContextDestroy();
        AtnScriptRemove(m_saved);
        CFrameHarness::TearDown();
    }
    static void Record(void* user, uint32_t msgId, uintptr_t p1, uintptr_t) {
        if (msgId == ATN_UI_SHOWN)
            static_cast<AutoTourn*>(user)->m_shown.push_back(uint32_t(p1));
    }
    void Open() {
        Run([this] { m_window = FrameCreate(0, 0, 9, AtnMainProc, 0, nullptr); });
    }
    void View(uint32_t tournId) {
        Run([&] {
            FrameSendMsg(m_window, ATN_MSG_VIEW, reinterpret_cast<uintptr_t>(&tournId), 0);
        });
    }

    AtnScript m_script;
    AtnServices m_saved{};
    FrameId m_window = 0;
    std::vector<uint32_t> m_shown;
};

using Requests = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(AutoTourn, AnnouncesItselfAndAnswersWhetherShown) {
    Open();
    uint32_t shown = 0;
    Run([&] { FrameBroadcastMsg(ATN_UI_IS_SHOWN, 0, reinterpret_cast<uintptr_t>(&shown)); });
    EXPECT_EQ(shown, 1u);
    Run([this] { FrameDestroy(m_window); });
    EXPECT_EQ(m_shown, (std::vector<uint32_t>{1, 0}));
}

TEST_F(AutoTourn, ViewingRequestsPartiesEveryFiveSeconds) {
    m_script.tourns = {{3, AtnTourn(3, 0, 2)}};
    Open();
    Tick(6000);
    EXPECT_TRUE(m_script.requests.empty());  // the list asks for nothing
    View(3);
    EXPECT_EQ(m_script.requests, (Requests{{3, 1}}));
    Tick(4000);
    EXPECT_EQ(m_script.requests.size(), 1u);
    Tick(1100);
    Tick(5100);
    EXPECT_EQ(m_script.requests, (Requests{{3, 1}, {3, 1}, {3, 1}}));
    // Parties arriving for the instance shown restart the wait.
    Tick(4000);
    const uint32_t parties[2] = {3, 1};
    Run([&] { FrameBroadcastMsg(ATN_UI_TOURN_PARTIES, reinterpret_cast<uintptr_t>(parties), 0); });
    Tick(4000);
    EXPECT_EQ(m_script.requests.size(), 3u);
    // A vanished tournament returns to the list, which asks for nothing.
    m_script.tourns.clear();
    Run([] { FrameBroadcastMsg(ATN_UI_TOURN_CHANGED, 0, 0); });
    Tick(6000);
    Tick(6000);
    EXPECT_EQ(m_script.requests.size(), 3u);
}

}  // namespace
