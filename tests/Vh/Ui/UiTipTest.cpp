#include "Vh/Ui/UiTip.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsg.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint32_t kTipStaleMsg = FRAME_MSG_GAME + 0x301;
constexpr uint32_t kTipOtherMsg = FRAME_MSG_GAME + 0x302;

// A content object that counts its texts and lives; it listens to both
// messages when asked, and only the first changes it.
int s_tipTexts = 0;
int s_tipAlive = 0;
std::u16string s_tipText;

class CTipTestContent : public CUiTip {
public:
    explicit CTipTestContent(bool listens) : m_listens(listens) {
        ++s_tipAlive;
    }
    ~CTipTestContent() override {
        --s_tipAlive;
    }
    const char16_t* GetText() override {
        ++s_tipTexts;
        return s_tipText.c_str();
    }
    bool IsStaleFor(uint32_t msgId, uintptr_t, uintptr_t) override {
        return msgId == kTipStaleMsg;
    }
    void GetMessages(TArray<uint32_t>* msgIds) override {
        if (!m_listens)
            return;
        msgIds->Add(kTipStaleMsg);
        msgIds->Add(kTipOtherMsg);
    }

private:
    bool m_listens;
};

struct TipTestRecord {
    UiTipFactory factory;
    bool listens;
};

CUiTip* TipTestFactory(const void* record) {
    return new CTipTestContent(static_cast<const TipTestRecord*>(record)->listens);
}

class UiTipTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        s_tipTexts = 0;
        s_tipAlive = 0;
        s_tipText = CCodedBuilder().Id(3).Final();
    }
    void TearDown() override {
        CFrameHarness::TearDown();
        CGameThread::Stop();  // other tests of this binary quit every context
    }

    FrameId MakeTip(uint32_t styles, bool listens) {
        const TipTestRecord record = {TipTestFactory, listens};
        FrameId tip = 0;
        Run([&] {
            tip = FrameCreate(0, styles, 40, UiTipProc, reinterpret_cast<uintptr_t>(&record),
                              nullptr);
        });
        Tick(16);
        return tip;
    }
};

// The text is rebuilt after a message that makes it stale, not after
// another one; a content object that listens to nothing never changes; the
// content object goes with its frame.
TEST_F(UiTipTest, StaleMessagesRebuildTheText) {
    const FrameId listening = MakeTip(0, true);
    const FrameId deaf = MakeTip(0, false);
    EXPECT_EQ(s_tipTexts, 2);
    EXPECT_EQ(s_tipAlive, 2);
    Run([] { FrameBroadcastMsg(kTipOtherMsg, 0, 0); });
    EXPECT_EQ(s_tipTexts, 2);
    Run([] { FrameBroadcastMsg(kTipStaleMsg, 0, 0); });
    EXPECT_EQ(s_tipTexts, 3) << "only the listening tip asks again";
    Run([&] {
        FrameDestroy(listening);
        FrameDestroy(deaf);
    });
    EXPECT_EQ(s_tipAlive, 0);
}

// The text is laid out at most 200 units wide with the narrow style (which
// wins over the wide one), 600 with the wide one, else 400; never wider
// than offered.
TEST_F(UiTipTest, WidthLimits) {
    std::u16string words;
    for (int i = 0; i < 120; ++i)
        words += u"wordy ";
    StringFiles().PutStrings({{1, words}});
    s_tipText = CCodedBuilder().Id(1).Final();
    struct Case {
        uint32_t styles;
        float offered;
        float limit;
    };
    const Case cases[] = {
        {UI_TIP_STYLE_NARROW | UI_TIP_STYLE_WIDE, 1000, 200},
        {UI_TIP_STYLE_WIDE, 1000, 600},
        {0, 1000, 400},
        {0, 150, 150},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.styles);
        const FrameId tip = MakeTip(test.styles, false);
        Tick(16);
        Tick(16);
        float size[2] = {};
        Run([&] {
            const float available[2] = {test.offered, 1000};
            FrameCalcSize(tip, available, size);
            FrameDestroy(tip);
        });
        EXPECT_LE(size[0], test.limit) << size[0];
        EXPECT_GT(size[0], test.limit * 0.8f) << size[0];
    }
}

// The plain text tip shows its create parameter.
TEST_F(UiTipTest, TextTipShowsItsParameter) {
    StringFiles().PutStrings({{2, u"word word word"}});
    const std::u16string text = CCodedBuilder().Id(2).Final();
    FrameId tip = 0;
    Run([&] {
        tip = FrameCreate(0, 0, 41, UiTipTextProc, reinterpret_cast<uintptr_t>(text.c_str()),
                          nullptr);
    });
    Tick(16);
    Tick(16);
    float size[2] = {};
    Run([&] {
        const float available[2] = {1000, 1000};
        FrameCalcSize(tip, available, size);
        FrameDestroy(tip);
    });
    EXPECT_GT(size[0], 0.0f);
    EXPECT_LT(size[0], UI_TIP_WIDTH);
}

}  // namespace
