// The salvage window's chance of a component: the ranks of the two salvage
// titles through the single-precision 0.03, truncated toward zero, and the
// kit kind that never salvages a component. The window over the inventory's
// items: the header's text by the item's case, and the question asked before
// the materials of an item with components. The window runs end to end in
// GmViewMsgConnTest.cpp.
#include "Vh/Ui/Game/Inventory/InvSalvage.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Ui/InvFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(InvSalvage, ChanceFromTheTwoTitleRanks) {
    struct Case {
        uint32_t a, b, tool, chance;
    };
    const Case cases[] = {
        {0, 0, 2, 50},  {3, 2, 2, 35},
        {13, 0, 2, 11},                 // 11.0000009 with the single-precision 0.03, not 10.9999999
        {6, 7, 3, 11},  {17, 0, 2, 0},  // -0.9999989 truncated toward zero
        {10, 10, 2, 0},                 // far below zero: none, never a wrapped count
        {3, 2, 6, 0},                   // that kit never salvages a component
        {0, 0, 6, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InvSalvageChance(c.a, c.b, c.tool), c.chance)
            << c.a << "+" << c.b << " kit " << c.tool;
}

}  // namespace

namespace {

class InvSalvageWindowTest : public CInvFixture {
protected:
    static constexpr uint32_t AXE = 61, RUNE = 62, PLANKS = 63;

    void SetUp() override {
        CInvFixture::SetUp();
        InWorld([&] {
            // Items with a crafting formula, so materials are offered.
            Send(350, {AXE, 7061u, 2u, 0u, 0u, 13u, 0u, 0u, 10u});
            Send(352, {AXE, 0u, 1u, std::u16string(), 0u});
            Send(350, {PLANKS, 7063u, 11u, 0u, 0u, 13u, 0u, 0u, 10u});
            Send(352, {PLANKS, 0u, 3u, std::u16string(), 0u});
            Item(RUNE, 8, 0, 0);
            Place(AXE, BACKPACK, 10);
            Place(PLANKS, BACKPACK, 11);
        });
        Sent();
    }
    FrameId Open(uint32_t item, uint32_t component) {
        const InvSalvageCreate record{item, {component, 0, 0}, item, KIT};
        FrameId window = 0;
        InWorld([&] {
            window = FrameCreate(m_host, 0x30, 90, InvSalvageProc,
                                 reinterpret_cast<uintptr_t>(&record), nullptr);
        });
        return window;
    }
    std::string Text(FrameId textFrame) {
        std::string text;
        InWorld([&] {
            TArray<char16_t> out;
            CtlTextMlGetCodedText(textFrame, &out);
            out.Add(0);
            text = CodedToText(out.Ptr());
        });
        return text;
    }
};

TEST_F(InvSalvageWindowTest, TheHeaderAndTheMaterialsQuestionFollowTheItem) {
    struct Case {
        const char* what;
        uint32_t item, component;
        const char* header;  // the header's text id, naming the item
        bool asked;          // materials ask first
    };
    const Case cases[] = {
        {"with a component", AXE, RUNE, "38527(10=", true},
        {"without components", AXE, 0, "51162(10=", false},
        {"a stack", PLANKS, 0, "50580(10=", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FrameId window = Open(c.item, c.component);
        ASSERT_NE(window, 0u);
        FrameId header = 0;
        InWorld([&] { header = FrameGetChild(window, INV_SALVAGE_CHILD_HEADER); });
        EXPECT_EQ(Text(header).rfind(c.header, 0), 0u) << Text(header);
        FrameId box = 0;
        InWorld([&] {
            const FrameId list = FrameGetChild(window, INV_SALVAGE_CHILD_LIST);
            ASSERT_NE(CtlFrameListGetItemFrameId(list, INV_SALVAGE_CHOICE_MATERIALS), 0u);
            CtlFrameListSelectItem(list, INV_SALVAGE_CHOICE_MATERIALS);
            CtlBtnPress(FrameGetChild(window, INV_SALVAGE_CHILD_SALVAGE));
            box = FrameIsValid(window) ? FrameGetChild(window, INV_SALVAGE_CHILD_CONFIRM) : 0;
        });
        EXPECT_EQ(box != 0, c.asked);
        if (box) {
            FrameId question = 0;
            InWorld([&] { question = CtlViewGetPage(FrameGetChild(box, DLG_MSG_CHILD_TEXT)); });
            EXPECT_EQ(Text(question), "44177");
            EXPECT_TRUE(Sent().empty()) << "nothing before the answer";
            InWorld([&] { FrameNotifyParent(box, 12, 0, 0); });
        }
        EXPECT_EQ(SentText(), std::vector<std::string>{"msg 122 { }"});
        InWorld([&] {
            if (FrameIsValid(window))
                FrameDestroy(window);
        });
    }
}

}  // namespace
