// The least game view's developer commands: each opens its dialog as the
// view's child and closes it again; and its answer to the window survey.
#include "Vh/Ui/Game/Gm.h"

#include "Engine/Frame/FrameKey.h"
#include "Vh/Ui/Dialog/Dlg.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kGmViewOsKey = 60;

class GmViewDev : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        Run([this] {
            parent = CreateParent(u"P", 0, 0, 1024, 768);
            view = FrameCreate(parent, 0, CONTROL_GAME_VIEW, GmViewProc, 0, u"View");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(view, offset, size);
            // Two OS keys bound to the developer commands.
            m_saved.resize(FRAME_KEYS);
            FrameGetKeyRemap(FRAME_KEYS, m_saved.data());
            std::vector<uint32_t> table = m_saved;
            table[kGmViewOsKey] = DLG_DEV_SOUND_COMMAND;
            table[kGmViewOsKey + 1] = DLG_DEV_TEXT_COMMAND;
            FrameSetKeyRemap(FRAME_KEYS, table.data());
        });
        Tick(16);
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(parent);
            FrameSetKeyRemap(FRAME_KEYS, m_saved.data());
        });
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }
    std::string Children() {
        std::string out;
        Run([&] {
            out = std::string(FrameGetChild(view, DLG_DEV_SOUND_CHILD) ? "sound" : "-") + " " +
                  (FrameGetChild(view, DLG_DEV_TEXT_CHILD) ? "text" : "-");
        });
        return out;
    }
    void Command(uint32_t command) {
        Key(command == DLG_DEV_SOUND_COMMAND ? kGmViewOsKey : kGmViewOsKey + 1);
        Settle();
    }
    FrameId parent = 0;
    FrameId view = 0;
    std::vector<uint32_t> m_saved;
};

TEST_F(GmViewDev, CommandsToggleTheDeveloperDialogs) {
    EXPECT_EQ(Children(), "- -");
    Command(DLG_DEV_SOUND_COMMAND);
    EXPECT_EQ(Children(), "sound -");
    Command(DLG_DEV_TEXT_COMMAND);
    EXPECT_EQ(Children(), "sound text");
    Command(DLG_DEV_SOUND_COMMAND);
    Command(DLG_DEV_TEXT_COMMAND);
    EXPECT_EQ(Children(), "- -");
    // Opened again after closing: one sound dialog at a time.
    Command(DLG_DEV_SOUND_COMMAND);
    EXPECT_EQ(Children(), "sound -");
}

TEST_F(GmViewDev, TheSurveyNamesTheViewAndNoWindowsYet) {
    GmMovableWindows survey{0, 0, 9, nullptr, nullptr, nullptr};
    Run([&] {
        FrameBroadcastMsg(UI_MSG_GET_MOVABLE_WINDOWS, 0, reinterpret_cast<uintptr_t>(&survey));
    });
    EXPECT_EQ(survey.host, view);
    EXPECT_EQ(survey.count, 0u);
    EXPECT_GT(survey.firstFreeCode, DLG_DEV_TEXT_CHILD) << "above the view's own children";
}

}  // namespace
