// The item tooltips on items fed to the item client: the stack line's two
// texts, the name's height alone without a description, the wrap at 400,
// the recomposition for the tooltip's own id only (PvP tooltips included)
// and the shown broadcast.
#include "Vh/Ui/Game/GmTipItem.h"

#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Item/ItemServicesFake.h"
#include "tests/TestUtil/Ui/GmItemFeed.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The first two constants are string ids whose texts SetUp stores. The other three are item ids
// fed to the item client, and each item refers to its name through TextEncodeId.
constexpr uint32_t kTipItemName = 61001;
constexpr uint32_t kTipItemLongName = 61002;
constexpr uint32_t kTipItemStack = 41;
constexpr uint32_t kTipItemPlain = 42;
constexpr uint32_t kTipItemLong = 43;
// The name builder's fake gives the coded base name as the singular name
// (text flags without bit 1) and no description for an item without price.
constexpr uint32_t kTipItemFlags = 0xfd;

// The frame fixture for the tooltips. Frame and item calls go through Run, and the helpers copy
// their results out so that expectations can be checked outside it.
class GmTipItemFrame : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        std::u16string longName;
        // Twenty repeats of six characters give a name of 120 characters. It has to be wider than
        // 400 on one line, and the wrap test asserts that before relying on it.
        for (int i = 0; i < 20; ++i)
            longName += u"Wordy ";
        // Text 1, the missing description, is empty in the archive.
        StringFiles().PutStrings({{1, u""}, {kTipItemName, u"Rope"}, {kTipItemLongName, longName}});
        Run([this] {
            // The name services exist before the first item is fed, and TearDown removes them in
            // the reverse order, while the harness is still up.
            m_names = std::make_unique<CItemServicesFake>();
            m_feed = std::make_unique<CGmItemFeed>();
            m_feed->Add(kTipItemStack, 5000, 11, 0, 7, TextEncodeId(kTipItemName));
            m_feed->Add(kTipItemPlain, 5001, 11, 0, 1, TextEncodeId(kTipItemName));
            m_feed->Add(kTipItemLong, 5002, 11, 0, 1, TextEncodeId(kTipItemLongName));
        });
    }
    void TearDown() override {
        Run([this] {
            m_feed.reset();
            m_names.reset();
        });
        CFrameHarness::TearDown();
    }
    // The record's address is the create parameter, and the cast drops its type, so the record
    // must be of the kind that the procedure reads. The tick after the creation lets a frame pass
    // before a test looks at the tooltip.
    template <class Record>
    FrameId Create(FrameProcFn proc, const Record& record) {
        FrameId tip = 0;
        Run([&] {
            tip = FrameCreate(0, 0, 9, proc, reinterpret_cast<uintptr_t>(&record), u"ItemTip");
            const float offset[2] = {100, 100}, size[2] = {400, 200};
            FrameSetRect(tip, offset, size);
        });
        Tick(16);
        return tip;
    }
    // Gives the child's text in the readable coded form, such as "999" for TextEncodeId(999). An
    // empty array yields an empty string without its pointer being read.
    std::string Coded(FrameId tip, uint32_t child) {
        std::string text;
        Run([&] {
            TArray<char16_t> coded;
            CtlTextMlGetCodedText(FrameGetChild(tip, child), &coded);
            text = coded.Count() ? CodedToText(coded.Ptr()) : "";
        });
        return text;
    }
    // The content's size in a tooltip offered the width.
    void Measure(FrameId frame, float available, float out[2]) {
        Run([&] {
            const float within[2] = {available, 0};
            out[0] = out[1] = 0;
            FrameCalcSize(frame, within, out);
            // The tooltip window's margins lie around the content.
            FrameMargins margins{};
            // FrameCalcSize includes the margins, so both sides of each axis are taken off. What
            // remains can be compared with the size of a child measured alone.
            FrameGetMargins(frame, &margins);
            out[0] -= margins.left + margins.right;
            out[1] -= margins.bottom + margins.top;
        });
    }
    std::unique_ptr<CItemServicesFake> m_names;
    std::unique_ptr<CGmItemFeed> m_feed;
};

// The line has two forms. With 7 items in stacks of 3 it counts 7 / 3 = 2 full stacks (1=2) and
// names the size (2=3), leaving the odd item out. With 2 of 3 no stack is full, so text 1061 gives
// the size alone. Exactly 3 of 3 already counts as one full stack.
TEST_F(GmTipItemFrame, StackLineCountsFullStacksOrNamesTheStackSize) {
    struct Case {
        uint32_t quantity, stackSize;
        std::string start, end;
    };
    const Case cases[] = {
        {7, 3, "1060(10=", ",1=2,2=3)"},
        {2, 3, "1061(10=", ",1=3)"},
        {3, 3, "1060(10=", ",1=1,2=3)"},
    };
    for (const Case& c : cases) {
        std::string line;
        Run([&] {
            // The line is built from the item's id and takes no quantity, so the quantity must be
            // in the item client before the call.
            m_feed->SetQuantity(kTipItemStack, c.quantity);
            line = CodedToText(GmTipItemStackLine(kTipItemStack, c.stackSize, kTipItemFlags));
        });
        // Searching backwards from position 0 can match at the beginning only, which makes this a
        // test for a prefix.
        EXPECT_EQ(line.rfind(c.start, 0), 0u) << line;
        // The smaller of the two lengths keeps the start position from wrapping below zero when
        // the line is shorter than the expected end. The name between start and end is not
        // compared.
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), c.end.size())), c.end) << line;
    }
    // The stack tooltip follows the server's quantity.
    const GmTipItemStackCreate create{kTipItemStack, 3, kTipItemFlags};
    // The loop's last case left the quantity at 3, hence one full stack here. The change to 7
    // afterwards must reach the same frame, which is not created again.
    const FrameId tip = Create(GmTipItemStackProc, create);
    EXPECT_NE(Coded(tip, GM_TIP_ITEM_CHILD_STACK).find(",1=1,2=3)"), std::string::npos);
    Run([&] { m_feed->SetQuantity(kTipItemStack, 7); });
    EXPECT_NE(Coded(tip, GM_TIP_ITEM_CHILD_STACK).find(",1=2,2=3)"), std::string::npos);
}

TEST_F(GmTipItemFrame, WithoutDescriptionOnlyTheNamesHeightAndWrappedAt400) {
    const GmTipItemCreate plain{kTipItemPlain, kTipItemFlags};
    const FrameId tip = Create(GmTipItemProc, plain);
    EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_DESCRIPTION), "1") << "text 1 stands for none";
    float size[2], name[2];
    // The offer of 1000 is wider than the tooltip's own limit, so the name is measured below at
    // 400, the width it really gets. Only then are the two heights comparable.
    Measure(tip, 1000, size);
    Run([&] {
        const float within[2] = {400, 0};
        FrameCalcSize(FrameGetChild(tip, GM_TIP_ITEM_CHILD_NAME), within, name);
    });
    EXPECT_GT(name[1], 0);
    EXPECT_FLOAT_EQ(size[1], name[1]) << "no gap of 5 without a description";

    const GmTipItemCreate longer{kTipItemLong, kTipItemFlags};
    const FrameId wide = Create(GmTipItemProc, longer);
    float unlimited[2], oneLine[2];
    Measure(wide, 1000, unlimited);
    Run([&] {
        // A width of zero sets no limit here, which gives the length and height of the name on a
        // single line.
        const float within[2] = {0, 0};
        FrameCalcSize(FrameGetChild(wide, GM_TIP_ITEM_CHILD_NAME), within, oneLine);
    });
    // This is a precondition: if the font made the name fit into 400, the two expectations below
    // would say nothing about wrapping.
    ASSERT_GT(oneLine[0], 400) << "the name is longer than 400 on one line";
    EXPECT_LE(unlimited[0], 400.0f);
    EXPECT_GT(unlimited[1], oneLine[1]) << "wrapped onto more lines";
}

TEST_F(GmTipItemFrame, RecomposesForItsOwnIdOnlyAndAnnouncesItself) {
    // The recorder has to stand before the tooltip is created, because the shown message is looked
    // for among what was broadcast from then on.
    CBroadcastRecorder broadcasts(2);
    const GmTipItemCreate plain{kTipItemPlain, kTipItemFlags};
    const FrameId tip = Create(GmTipItemProc, plain);
    const GmTipItemCreate pvp{kTipItemPlain, kTipItemFlags};
    const FrameId pvpTip = Create(GmTipItemPvpProc, pvp);
    // The composed names are kept as the reference for later. They must not be empty, since Coded
    // also returns an empty string when there is no text.
    const std::string name = Coded(tip, GM_TIP_ITEM_CHILD_NAME);
    const std::string pvpName = Coded(pvpTip, GM_TIP_ITEM_CHILD_NAME);
    ASSERT_FALSE(name.empty());
    ASSERT_FALSE(pvpName.empty());
    bool shown = false;
    Run([&] {
        // Recorded numbers count from FRAME_MSG_GAME, so the message id is reduced by it. The word
        // count is checked before the frame id and item id are read.
        for (const RecordedUiMsg& msg : broadcasts.TakeLike({}))
            if (msg.n == UI_MSG_ITEM_TIP_SHOWN - FRAME_MSG_GAME && msg.words.size() >= 2 &&
                msg.words[0] == tip && msg.words[1] == kTipItemPlain)
                shown = true;
    });
    EXPECT_TRUE(shown);
    // Text 999 marks both names. Recomposing an unchanged item gives the same name again, so
    // without the mark it could not be told from doing nothing.
    auto scribble = [&] {
        Run([&] {
            for (const FrameId frame : {tip, pvpTip})
                CtlTextMlSetText(FrameGetChild(frame, GM_TIP_ITEM_CHILD_NAME), TextEncodeId(999));
        });
    };
    auto changed = [&](uint32_t id) {
        Run([&] { FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, reinterpret_cast<uintptr_t>(&id), 0); });
    };
    scribble();
    // The foreign id comes first, while the mark is still in place. The tooltip's own id then has
    // to replace that same mark.
    changed(kTipItemStack);
    EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_NAME), "999") << "another item";
    EXPECT_EQ(Coded(pvpTip, GM_TIP_ITEM_CHILD_NAME), "999");
    changed(kTipItemPlain);
    EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_NAME), name);
    EXPECT_EQ(Coded(pvpTip, GM_TIP_ITEM_CHILD_NAME), pvpName) << "the same numeric id";
}

TEST_F(GmTipItemFrame, ComparisonShowsBothItemsAndRecomposesEachByItsId) {
    const GmTipItemCreate plain{kTipItemPlain, kTipItemFlags}, longer{kTipItemLong, kTipItemFlags};
    // Two single tooltips supply the expected names. They must differ, or a comparison with its
    // sides swapped would pass.
    const std::string plainName = Coded(Create(GmTipItemProc, plain), GM_TIP_ITEM_CHILD_NAME);
    const std::string longName = Coded(Create(GmTipItemProc, longer), GM_TIP_ITEM_CHILD_NAME);
    ASSERT_NE(plainName, longName);
    const GmTipItemCompareCreate compare{kTipItemPlain, kTipItemLong, kTipItemFlags};
    const FrameId tip = Create(GmTipItemCompareProc, compare);
    EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_NAME), plainName);
    EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_NAME_B), longName);
    Run([&] {
        for (const uint32_t child : {GM_TIP_ITEM_CHILD_NAME, GM_TIP_ITEM_CHILD_NAME_B})
            CtlTextMlSetText(FrameGetChild(tip, child), TextEncodeId(999));
    });
    // The second item changes first. Its name returns while the first stays marked, which shows
    // that each side is matched by its own id instead of both being recomposed together.
    uint32_t id = kTipItemLong;
    Run([&] { FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, reinterpret_cast<uintptr_t>(&id), 0); });
    EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_NAME), "999") << "the first item did not change";
    EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_NAME_B), longName);
    id = kTipItemPlain;
    Run([&] { FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, reinterpret_cast<uintptr_t>(&id), 0); });
    EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_NAME), plainName);
}

TEST_F(GmTipItemFrame, ElementTipNamesTheElementWithItsKindsTextAndKeepsIt) {
    // One element of each kind (bit 0 of the row's kind picks the text).
    uintptr_t elements[2] = {ITEM_ELEMENTS, ITEM_ELEMENTS};
    // ITEM_ELEMENTS is one past the last index and stands for "none found". A slot is filled only
    // while it holds that value, so the first element of each kind is kept.
    for (uint32_t e = 0; e < ITEM_ELEMENTS; ++e) {
        uintptr_t& slot = elements[ConstItemGetElement(e)->kind & 1];
        if (slot == ITEM_ELEMENTS)
            slot = e;
    }
    for (uint32_t kind = 0; kind < 2; ++kind) {
        // A kind without a row in the table is skipped. The last expectation of the test makes
        // sure that not both were.
        if (elements[kind] == ITEM_ELEMENTS)
            continue;
        // The element's index is the create parameter itself.
        FrameId tip = 0;
        // The fixture's Create would pass an address, so the frame is made directly here. It gets
        // no rectangle, as only its texts are read.
        Run([&] { tip = FrameCreate(0, 0, 9, GmTipItemElementProc, elements[kind], u"ItemTip"); });
        std::string name;
        Run([&] { name = CodedToText(ItemCliGetElementName(uint32_t(elements[kind]))); });
        EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_NAME), name);
        EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_DESCRIPTION),
                  std::to_string(kind ? GM_TIP_ITEM_TEXT_ELEMENT_ALT : GM_TIP_ITEM_TEXT_ELEMENT));
        // An element is no item: item changes leave it alone.
        uint32_t id = uint32_t(elements[kind]);
        // The broadcast id equals the element's index, the one number that would match if the
        // tooltip took its create parameter for an item id. The mark must survive it.
        Run([&] {
            CtlTextMlSetText(FrameGetChild(tip, GM_TIP_ITEM_CHILD_NAME), TextEncodeId(999));
            FrameBroadcastMsg(UI_MSG_ITEM_CHANGED, reinterpret_cast<uintptr_t>(&id), 0);
        });
        EXPECT_EQ(Coded(tip, GM_TIP_ITEM_CHILD_NAME), "999");
    }
    // Found indices are below ITEM_ELEMENTS, so the sum reaches twice that value only if both
    // slots stayed empty and the loop above checked nothing.
    EXPECT_NE(elements[0] + elements[1], 2 * uintptr_t(ITEM_ELEMENTS)) << "no element rows";
}

}  // namespace
