// The visibility toggles: the mode of each part for its display bits, the
// pictures of the menu's elements, and a toggle in the frame harness over
// the character client fed by the scripted game connection: the modes it
// offers, the bits it asks for (only its part's, nothing for the current
// mode) and the server's flag changes it follows.
#include "Vh/Ui/Game/Inventory/InvVisibilityStatus.h"

#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlDropMenu.h"
#include "tests/TestUtil/Ui/InvFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each part owns two neighbouring bits: the cape 0x3, the helm 0xc, the first costume 0x30, the
// second 0xc0. Rows that set only foreign bits must read as both bits clear: 0xfc gives the cape
// mode 6, and 0x3 gives the helm mode 3. Both bits set is mode 0 for the cape and helm but mode 1
// for a costume.
TEST(InvVisibilityStatus, ModesFollowThePartsBitsOnly) {
    struct Case {
        uint32_t kind, flags, mode;
    } cases[] = {
        {INV_VIS_CAPE, 0x1, 2},      {INV_VIS_CAPE, 0x0, 6},      {INV_VIS_CAPE, 0x3, 0},
        {INV_VIS_CAPE, 0x2, 5},      {INV_VIS_CAPE, 0xfc, 6},     {INV_VIS_HELM, 0xc, 0},
        {INV_VIS_HELM, 0x8, 4},      {INV_VIS_HELM, 0x3, 3},      {INV_VIS_COSTUME1, 0x30, 1},
        {INV_VIS_COSTUME1, 0x10, 2}, {INV_VIS_COSTUME2, 0x80, 4}, {INV_VIS_COSTUME2, 0x3f, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InvVisMode(c.kind, c.flags), c.mode) << c.kind << " " << c.flags;
    // Starts at a value that is no part's mask, so the check below passes only if the call writes
    // its result.
    uint32_t bits = 99;
    EXPECT_TRUE(InvVisModeBits(INV_VIS_COSTUME2, 1, &bits));
    EXPECT_EQ(bits, 0xc0u) << "\"all\" is both bits of the part";
    EXPECT_FALSE(InvVisModeBits(INV_VIS_CAPE, 3, &bits)) << "the cape has no mode 3";
    EXPECT_EQ(InvVisModeText(7), 100298u);
}

// The expected pair is {list, image}. In the face rows the up picture is even and the down picture
// odd: mode 2 pressed is image 3, mode 6 unpressed is image 6. An image of ~0u is expected for the
// "none" mode and for element 9.
TEST(InvVisibilityStatus, ElementsDrawTheModesIconPair) {
    struct Case {
        uint32_t element, mode;
        InvVisImage image;
    } cases[] = {
        {UI_CTL_TOGGLE_BTN_ELEMENT_BACK_DOWN, 0, {0, 1}},
        {UI_CTL_TOGGLE_BTN_ELEMENT_BACK, 0, {0, 0}},
        {UI_CTL_TOGGLE_BTN_ELEMENT_HIGHLIGHT, 0, {2, 0}},
        {UI_CTL_TOGGLE_BTN_ELEMENT_FACE, 1, {1, 0}},
        {UI_CTL_TOGGLE_BTN_ELEMENT_FACE_DOWN, 2, {1, 3}},
        {UI_CTL_TOGGLE_BTN_ELEMENT_FACE, 6, {1, 6}},
        {UI_CTL_TOGGLE_BTN_ELEMENT_FACE_DOWN, 5, {1, 5}},
        {UI_CTL_TOGGLE_BTN_ELEMENT_FACE, INV_VIS_MODE_NONE, {1, ~0u}},
        {9, 0, {0, ~0u}},
    };
    for (const Case& c : cases) {
        const InvVisImage image = InvVisElementImage(c.element, c.mode);
        EXPECT_EQ(image.list, c.image.list) << c.element << " " << c.mode;
        EXPECT_EQ(image.image, c.image.image) << c.element << " " << c.mode;
    }
}

class InvVisibilityStatusTest : public CInvFixture {
protected:
    // The child code includes the part, so toggles of different parts can live side by side under
    // the same host.
    FrameId Toggle(uint32_t kind) {
        FrameId toggle = 0;
        InWorld([&] {
            toggle = FrameCreate(m_host, 0, 40 + kind, InvVisibilityStatusProc, kind, nullptr);
            const float offset[2] = {100, 100}, size[2] = {24, 24};
            FrameSetRect(toggle, offset, size);
        });
        return toggle;
    }
    // A result of 0 is also a real mode (both cape bits set), so it does not by itself signal a
    // failed read.
    uint32_t Mode(FrameId toggle) {
        uint32_t mode = 0;
        InWorld([&] { mode = InvVisibilityStatusGetMode(toggle); });
        return mode;
    }
    // The server's answer to a flags request: message 239 {value, mask}.
    void Flags(uint32_t value, uint32_t mask) {
        ServerSends(239, {value, mask});
    }
    // The open list's entry ids, after the button's check opened it.
    std::vector<uint32_t> Open(FrameId toggle) {
        std::vector<uint32_t> ids;
        // Returns the ids in sibling order, so callers check the order as well as the contents; no
        // list gives an empty result. The ids are read before the list is destroyed, since they
        // live in its child frames.
        InWorld([&] {
            const FrameId menu = FrameGetChild(toggle, INV_VIS_CHILD_MENU);
            FrameNotifyParent(FrameGetChild(menu, UI_CTL_DROP_MENU_CHILD_BUTTON), 8, 0, 0);
            const FrameId list = FrameGetChild(menu, UI_CTL_DROP_MENU_CHILD_LIST);
            for (FrameId item = list ? FrameGetFirstChild(list) : 0; item;
                 item = FrameGetNextSibling(item))
                ids.push_back(uint32_t(FrameGetUserData(item)));
            if (list)
                FrameDestroy(list);
        });
        WorldTick(16);
        return ids;
    }
    // Raises the menu's notification directly, so the list need not be open and the mode is not
    // checked against the entries offered.
    void Choose(FrameId toggle, uint32_t mode) {
        InWorld([&] {
            FrameNotifyParent(FrameGetChild(toggle, INV_VIS_CHILD_MENU),
                              UI_CTL_DROP_MENU_NOTIFY_CHOSEN, mode, 0);
        });
    }
};

TEST_F(InvVisibilityStatusTest, ChoosingAModeAsksForThePartsTwoBitsOnly) {
    // Sets all eight bits, then clears only 0x2 through the mask, leaving 0xfd. The costume's 0x30
    // therefore stays set for the second half of the test.
    Flags(0xff, 0xff);
    Flags(0x1, 0x3);
    const FrameId cape = Toggle(INV_VIS_CAPE);
    EXPECT_EQ(Mode(cape), 2u) << "bit 0x1 set, 0x2 clear";
    EXPECT_EQ(Open(cape), (std::vector<uint32_t>{0, 2, 5, 6}));
    Choose(cape, 2);
    EXPECT_EQ(SentText(), std::vector<std::string>{}) << "the current mode";
    Choose(cape, 6);
    // The fields are value and mask: mode 6 clears both cape bits, so 0 under mask 3.
    EXPECT_EQ(SentText(), std::vector<std::string>{"msg 87 { 0 3 }"});
    Choose(cape, 0);
    EXPECT_EQ(SentText(), std::vector<std::string>{"msg 87 { 3 3 }"});
    const FrameId costume = Toggle(INV_VIS_COSTUME1);
    EXPECT_EQ(Mode(costume), 1u) << "both costume bits set";
    Choose(costume, 4);
    // Mode 4 is the upper bit alone: value 0x20 (32) under the costume's mask 0x30 (48).
    EXPECT_EQ(SentText(), std::vector<std::string>{"msg 87 { 32 48 }"});
}

TEST_F(InvVisibilityStatusTest, FollowsTheFlagChangesOfItsOwnPart) {
    Flags(0x3, 0x3);
    const FrameId cape = Toggle(INV_VIS_CAPE);
    const FrameId helm = Toggle(INV_VIS_HELM);
    EXPECT_EQ(Mode(cape), 0u);
    EXPECT_EQ(Mode(helm), 3u);
    // The zero value clears the cape's bits only because the mask names them; the helm's bits lie
    // outside it.
    Flags(0x0, 0x3);
    EXPECT_EQ(Mode(cape), 6u) << "both cape bits cleared";
    EXPECT_EQ(Mode(helm), 3u);
    Flags(0x8, 0xc);
    EXPECT_EQ(Mode(helm), 4u);
    EXPECT_EQ(Mode(cape), 6u);
}

}  // namespace
