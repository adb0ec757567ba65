// Tooltips: the broadcast that lets a listener take the tooltip, the tip
// window beside the frame (default corner, placement changes), the pointer
// moving onto the tip window, one tip at a time.
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMouse.h"

#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using FrmTipRect = std::array<float, 4>;

bool s_frmTipClaim;
uint32_t s_frmTipOffers;

class FrameTip : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_frmTipClaim = false;
        s_frmTipOffers = 0;
        // ClassB: the tip window, 60 x 20, with a child that takes the
        // pointer. ClassC: a listener of message 85.
        CFrameLog::Of(CFrameLog::ClassB()).reaction = [](const FrameMsgHdr* hdr, uintptr_t p1,
                                                         uintptr_t, bool* pass) -> uint32_t {
            if (hdr->msgId == FRAME_MSG_CREATE)
                FrameCreate(hdr->frameId, FRAME_STYLE_FILL_PARENT, 0, CFrameLog::ClassD(), 0,
                            u"TipBody");
            if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
                auto* calc = reinterpret_cast<FrameMsgCalcSize*>(p1);
                calc->outSize[0] = 60;
                calc->outSize[1] = 20;
                *pass = false;
            }
            return 0;
        };
        CFrameLog::Of(CFrameLog::ClassC()).reaction = [](const FrameMsgHdr* hdr, uintptr_t p1,
                                                         uintptr_t, bool*) -> uint32_t {
            if (hdr->msgId == FRAME_MSG_TIP_SHOW) {
                ++s_frmTipOffers;
                if (s_frmTipClaim)
                    *reinterpret_cast<const FrameMsgTipShow*>(p1)->handled = 1;
            }
            return 0;
        };
        Run([&] {
            m_listener = FrameCreate(0, FRAME_STYLE_HIDDEN, 0, CFrameLog::ClassC(), 0, nullptr);
            FrameRegisterMsg(m_listener, FRAME_MSG_TIP_SHOW);
            m_owner = FrameCreate(0, 0, 0, CFrameLog::ClassA(), 0, u"Owner");
            const float offset[2] = {100, 300}, size[2] = {200, 100};
            FrameSetRect(m_owner, offset, size);
            m_other = FrameCreate(0, 0, 0, CFrameLog::ClassA(), 0, u"Other");
            const float at[2] = {600, 300};
            FrameSetRect(m_other, at, size);
            FrameSetTip(m_owner, 0, CFrameLog::ClassB(), nullptr, 0);
        });
        Tick(16);
    }
    FrameId Window() {
        FrameId id = 0;
        Run([&] { id = FrameGetTipWindow(); });
        return id;
    }
    FrmTipRect Rect(FrameId id) {
        FrmTipRect r{}, client{}, clip{};
        Run([&] { FrameGetRects(id, r.data(), client.data(), clip.data()); });
        return r;
    }
    FrameId m_listener = 0, m_owner = 0, m_other = 0;
};

TEST_F(FrameTip, TheTipWindowSitsAtTheFramesBottomRightUnlessClaimed) {
    s_frmTipClaim = true;
    MoveOnto(u"Owner");
    Tick(16);
    EXPECT_EQ(s_frmTipOffers, 1u);
    EXPECT_EQ(Window(), 0u);  // the listener shows its own

    MoveOnto(u"Other");  // no tooltip there
    s_frmTipClaim = false;
    MoveOnto(u"Owner");
    Tick(16);
    EXPECT_EQ(s_frmTipOffers, 2u);
    const FrameId window = Window();
    ASSERT_NE(window, 0u);
    // Top-left on the owner's bottom-right corner (300, 300), 60 x 20.
    EXPECT_EQ(Rect(window), (FrmTipRect{300, 280, 360, 300}));
    uint32_t flags = 1;
    Run([&] { flags = FrameGetMouseFlags(window); });
    EXPECT_EQ(flags, 0u);

    // A new placement moves the shown window at once: centred above the owner.
    Run([&] {
        const float offset[2] = {0, 5};
        FrameSetTipPlacement(m_owner, 0x1, 0x8, offset);
    });
    Tick(16);
    EXPECT_EQ(Window(), window);
    EXPECT_EQ(Rect(window), (FrmTipRect{170, 405, 230, 425}));
}

TEST_F(FrameTip, TheTipGoesWithTheHoverAndItsOwner) {
    MoveOnto(u"Owner");
    Tick(16);
    const FrameId window = Window();
    ASSERT_NE(window, 0u);
    // The pointer onto the tip window's content keeps it.
    MoveOnto(u"TipBody");
    Tick(16);
    EXPECT_EQ(Window(), window);
    // Empty space (nothing hovered) ends it.
    Move(1000, 20);
    Tick(16);
    EXPECT_EQ(Window(), 0u);
    MoveOnto(u"Other");
    Tick(16);
    EXPECT_EQ(Window(), 0u);
    MoveOnto(u"Owner");
    Tick(16);
    EXPECT_NE(Window(), 0u);
    Run([&] { FrameDestroy(m_owner); });
    Tick(16);
    EXPECT_EQ(Window(), 0u);
    bool valid = true;
    Run([&] { valid = FrameIsValid(window); });
    EXPECT_FALSE(valid);
}

}  // namespace
