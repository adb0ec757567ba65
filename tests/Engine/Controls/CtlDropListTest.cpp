// The drop list on the controls' harness: creation, keys open and closed,
// selection messages, type-ahead from characters on the framework's clock,
// sorting with late decodes (the selection follows its entry, undecoded
// entries take no part), releases off the rows, decodes for cleared entries
// and goldens of the list opening below and above the box.
#include "Engine/Controls/CtlDropList.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <string>
#include <vector>

namespace {

using CtlDropListLines = std::vector<std::string>;

// A file-level counter, because the sort callback is a plain function with no place for a context;
// SetUp clears it for each test.
uint32_t s_emptyCompares = 0;

// Alphabetical; counts calls that saw an entry without its text.
uint32_t CtlDropListAlphabetical(const char16_t* a, uint32_t, const char16_t* b, uint32_t) {
    // Counted here rather than checked, so that the sort runs on as usual and the test reads the
    // total at its end.
    if (!a[0] || !b[0])
        ++s_emptyCompares;
    // Compares UTF-16 code units, so capitals sort before small letters: Beta (B is 0x42), Gamma
    // (G is 0x47), then alpha (a is 0x61). The tests below expect that order.
    return std::u16string(a) > std::u16string(b) ? 1 : 0;
}

// A drop list "D" (child code 2) of 120 x 16 in a recording parent.
class CtlDropListScript : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        CTextFiles& files = StringFiles();
        files.SetLanguage(0, 100, 1);
        // The ids are what Add takes. The small a of "alpha" matters twice: it sorts last by code
        // unit, and it shows that type-ahead ignores case.
        files.Put(100, TextStringFile({{1, TextRecordPlain(u"Gamma")},
                                       {2, TextRecordPlain(u"alpha")},
                                       {3, TextRecordPlain(u"Beta")},
                                       {4, TextRecordPlain(u"Gale")}}));
        s_emptyCompares = 0;
    }
    void TearDown() override {
        Run([this] {
            if (parent)
                FrameDestroy(parent);
        });
        CCtlHarness::TearDown();
    }
    // The height y decides where an opened list finds room, and a creation text of zero length
    // becomes a null parameter. The control gets a bare pointer to the text, so the string has to
    // outlive the FrameCreate call; the caller's argument does.
    void Make(uint32_t styles, const std::u16string& creation = {}, float y = 300,
              bool skinned = false) {
        Run([&] {
            parent = CreateParent(u"P", 0, y, 600, 40);
            const auto param =
                creation.empty() ? uintptr_t(0) : reinterpret_cast<uintptr_t>(creation.c_str());
            drop = skinned ? CreateSkinned(parent, styles, 2, CtlDropListProc, param, u"D")
                           : FrameCreate(parent, styles, 2, CtlDropListProc, param, u"D");
            const float offset[2] = {10, 10}, size[2] = {120, 16};
            FrameSetRect(drop, offset, size);
        });
        // The tick lets the new frames settle, and the Records call after it throws away what
        // creation recorded, so a test starts with no lines of its own.
        Tick(16);
        Records();
    }
    void Add(uint32_t stringId, uint32_t data = 0) {
        Run([&] { CtlDropListAddItem(drop, TextEncodeId(stringId), data); });
    }
    uint32_t Selection() {
        uint32_t sel = 0;
        Run([&] { sel = CtlDropListGetSelection(drop); });
        return sel;
    }
    bool IsOpen() {
        bool open = false;
        Run([&] { open = CtlDropListIsOpen(drop); });
        return open;
    }
    // An entry whose text has not arrived reads as an empty string; the buffer takes 31 characters
    // and the terminator.
    std::u16string Text(uint32_t index) {
        char16_t text[32] = {};
        Run([&] { CtlDropListGetText(drop, index, text, 32); });
        return text;
    }
    // Moves the clock by 1016 ms in all, giving pending decodes time to be answered. That is also
    // longer than type-ahead remembers its characters, so a call between two typed characters
    // would empty the buffer.
    void Decode() {
        Tick(1000);
        Tick(16);
    }

    FrameId parent = 0, drop = 0;
};

TEST_F(CtlDropListScript, CreationListAndSilentSelection) {
    // Each coded string ends with a null and one more null closes the list, the form in which the
    // control takes its first entries.
    std::u16string creation;
    for (uint32_t id : {1u, 2u})
        creation += std::u16string(TextEncodeId(id)) + u'\0';
    Make(0, creation + u'\0');
    EXPECT_EQ(Selection(), 0u) << "created with entries: the first";
    Run([&] {
        EXPECT_EQ(CtlDropListGetCount(drop), 2u);
        EXPECT_EQ(CtlDropListGetItemData(drop, 1), 0u);
        CtlDropListSetItemData(drop, CTL_DROPLIST_INDEX_NULL, 9);
        EXPECT_EQ(CtlDropListGetItemData(drop, 1), 9u) << "-1: the last entry";
        CtlDropListSelect(drop, CTL_DROPLIST_INDEX_NULL);
    });
    EXPECT_EQ(Selection(), 1u) << "-1 selects the last";
    Run([&] { CtlDropListClear(drop); });
    EXPECT_EQ(Selection(), CTL_DROPLIST_INDEX_NULL);
    Run([&] { CtlDropListSelect(drop, CTL_DROPLIST_INDEX_NULL); });
    EXPECT_EQ(Selection(), CTL_DROPLIST_INDEX_NULL) << "no entries: none";
    EXPECT_EQ(Records("notify"), CtlDropListLines{}) << "message 97 never notifies";

    // Make overwrites the parent id and TearDown destroys only the last one, so the first parent
    // has to go before the second Make.
    Run([&] { FrameDestroy(parent); });
    Make(0);
    EXPECT_EQ(Selection(), CTL_DROPLIST_INDEX_NULL) << "created without a list: none";
}

using CtlDropListDeathTest = CtlDropListScript;

// The threadsafe style starts the test program again for the dying statement, so Make and Add run
// in that process too. With one entry only index 0 and -1 are allowed; 3 trips the assertion.
TEST_F(CtlDropListDeathTest, ASelectionPastTheEntriesStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Make(0);
    Add(1);
    EXPECT_DEATH(Run([&] { CtlDropListSelect(drop, 3); }),
                 Literal("selection == (unsigned)-1 || selection < prop->items.Count()"));
}

TEST_F(CtlDropListScript, KeysOpenMoveAndClose) {
    Make(CTL_STYLE_TAB_STOP);
    for (uint32_t id : {1u, 2u, 3u})
        Add(id, id * 10);
    Decode();
    // Going to the last entry and then to the first makes entry 0 the start, whatever adding the
    // entries left selected.
    Run([&] {
        CtlDropListSelect(drop, CTL_DROPLIST_INDEX_NULL);
        CtlDropListSelect(drop, 0);
        FrameSetKeyFocus(drop);
    });
    Records();
    Script("key 31\nkey 29");
    EXPECT_FALSE(IsOpen()) << "Up and Left leave a closed list closed";
    Script("key 28");
    EXPECT_TRUE(IsOpen());
    // A line reads: child code of the drop list, notification code, value. Code 9 is the opening,
    // 8 the closing and 7 a new selection with its index.
    EXPECT_EQ(Records("notify"), CtlDropListLines{"notify 2 9 0"}) << "Down opens it";
    Script("key 28\nkey 28\nkey 28");
    EXPECT_EQ(Selection(), 2u) << "Down stops at the last entry";
    Script("key 31\nkey 31\nkey 31");
    EXPECT_EQ(Selection(), 0u) << "Up stays at the first";
    // Six key presses give four lines: Down goes 0, 1, 2 and the third press changes nothing; Up
    // goes 2, 1, 0 and its third press is silent too.
    EXPECT_EQ(Records("notify"),
              (CtlDropListLines{"notify 2 7 1", "notify 2 7 2", "notify 2 7 1", "notify 2 7 0"}));
    Script("key 9");
    EXPECT_FALSE(IsOpen());
    EXPECT_EQ(Records("notify"), CtlDropListLines{"notify 2 8 0"}) << "Escape closes";

    // Opened with nothing selected: Up picks the last, Down the first.
    Run([&] {
        // Clearing drops the selection and adding does not set one, which gives the state without
        // a selection that the next key needs.
        CtlDropListClear(drop);
        for (uint32_t id : {1u, 2u})
            CtlDropListAddItem(drop, TextEncodeId(id), 0);
        CtlDropListOpen(drop);
    });
    Script("key 31");
    EXPECT_EQ(Selection(), 1u);
    Run([&] { CtlDropListSelect(drop, CTL_DROPLIST_INDEX_NULL); });
    Run([&] {
        CtlDropListClear(drop);
        CtlDropListAddItem(drop, TextEncodeId(1), 0);
        CtlDropListOpen(drop);
    });
    Script("key 28");
    EXPECT_EQ(Selection(), 0u);
}

TEST_F(CtlDropListScript, TypeAheadTakesCharactersAndForgetsAfterASecond) {
    Make(CTL_STYLE_TAB_STOP);
    // Gamma stands before Gale, so "g" alone stops at Gamma and only a longer text can reach Gale.
    for (uint32_t id : {3u, 1u, 4u, 2u})  // Beta, Gamma, Gale, alpha
        Add(id);
    Decode();
    Run([&] { CtlDropListOpen(drop); });
    Records();
    Script("key 71");  // the key code of G, with no character: no search
    EXPECT_EQ(Selection(), CTL_DROPLIST_INDEX_NULL);
    EXPECT_TRUE(IsOpen()) << "the key is kept while open";
    Script("char g");
    EXPECT_EQ(Selection(), 1u) << "the first entry starting with g, in any case";
    // "ga" still fits Gamma, so the first character sends no notification; "gal" then moves from 1
    // to 2.
    Script("char a\nchar l");
    EXPECT_EQ(Selection(), 2u) << "\"gal\" finds Gale";
    Script("char x");
    EXPECT_EQ(Selection(), 2u) << "no match keeps the selection";
    // Half a second is too short to empty the buffer. Were it emptied, the A would find alpha at
    // index 3 instead of leaving 2 selected.
    Tick(500);
    Script("char A");
    EXPECT_EQ(Selection(), 2u) << "the buffer still holds \"galx\"";
    Tick(1000);
    Tick(16);
    Script("char A");
    EXPECT_EQ(Selection(), 3u) << "emptied a second after the last character: \"a\" finds alpha";
    EXPECT_EQ(Records("notify"),
              (CtlDropListLines{"notify 2 7 1", "notify 2 7 2", "notify 2 7 3"}));
}

TEST_F(CtlDropListScript, TheSelectionFollowsItsEntryThroughLateSorts) {
    Make(0);
    // The file is taken away before the entries are added, so no text can arrive until the
    // selection and the sort are in place.
    Run([&] { StringFiles().SetPresent(100, false); });
    for (uint32_t id : {1u, 2u, 3u})  // Gamma, alpha, Beta once decoded
        Add(id, id);
    Run([&] {
        CtlDropListSelect(drop, 0);
        CtlDropListSetSort(drop, CtlDropListAlphabetical);
    });
    EXPECT_EQ(Text(0), u"") << "not decoded yet";
    Run([&] { StringFiles().SetPresent(100, true); });
    Decode();
    EXPECT_EQ(Text(0), u"Beta");
    EXPECT_EQ(Text(1), u"Gamma");
    EXPECT_EQ(Text(2), u"alpha");
    // Gamma was selected at index 0 and moves to 1 when Beta sorts before it; its item data of 1
    // moves along.
    EXPECT_EQ(Selection(), 1u) << "still Gamma, the entry the player chose";
    Run([&] { EXPECT_EQ(CtlDropListGetItemData(drop, 1), 1u); });
    EXPECT_EQ(s_emptyCompares, 0u) << "undecoded entries take no part in comparisons";
    EXPECT_EQ(Records("notify"), CtlDropListLines{});
}

TEST_F(CtlDropListScript, AnOpenListShowsTheOrderOfALateSort) {
    Make(0);
    Run([&] { StringFiles().SetPresent(100, false); });
    for (uint32_t id : {1u, 2u, 3u})
        Add(id, id);
    Run([&] {
        CtlDropListSetSort(drop, CtlDropListAlphabetical);
        CtlDropListOpen(drop);
        StringFiles().SetPresent(100, true);
    });
    Decode();
    Decode();
    std::vector<std::u16string> rows;
    Run([&] {
        const FrameId list = FrameGetChild(drop, CTL_DROPLIST_LIST);
        // A failed ASSERT leaves only this lambda; rows then stays empty and the comparison after
        // it fails as well.
        ASSERT_TRUE(list);
        for (uint32_t r = 0; r < CtlListGetCount(list); ++r) {
            char16_t text[16] = {};
            CtlListItem get = {};
            // The mask asks for the text alone, and the capacity keeps the copy within the 16
            // characters of the buffer.
            get.fieldMask = CtlListItem::FIELD_TEXT;
            get.text = text;
            get.textCapacity = 16;
            get.index = r;
            CtlListGetItem(list, &get);
            rows.push_back(text);
        }
    });
    EXPECT_EQ(rows, (std::vector<std::u16string>{u"Beta", u"Gamma", u"alpha"}))
        << "a pick by row names the entry shown there";
}

TEST_F(CtlDropListScript, ADecodeForAClearedEntryChangesNothing) {
    Make(0);
    Run([&] { StringFiles().SetPresent(100, false); });
    Add(1);
    // The first entry is cleared while its decode is still open. Beta then takes index 0, so an
    // answer matched by index alone would put Gamma into it.
    Run([&] {
        CtlDropListClear(drop);
        StringFiles().SetPresent(100, true);
    });
    Add(3);
    Decode();
    Run([&] { EXPECT_EQ(CtlDropListGetCount(drop), 1u); });
    EXPECT_EQ(Text(0), u"Beta");
}

TEST_F(CtlDropListScript, PressOpensAndAReleaseOffTheRowsKeepsItOpen) {
    Make(0);
    for (uint32_t id : {1u, 2u, 3u})
        Add(id);
    Decode();
    Script("press D 20 8\nrelease D 20 8");
    EXPECT_TRUE(IsOpen()) << "the release over the box is off the rows";
    // Two more ticks show that nothing closes the list afterwards: the opening stays the only
    // line.
    Tick(16);
    Tick(16);
    EXPECT_EQ(Records("notify"), CtlDropListLines{"notify 2 9 0"});
    // The list hangs below the box: its second row is 24 units below the
    // box's bottom (rows of 16).
    Script("press D 20 -24\nrelease D 20 -24");
    EXPECT_FALSE(IsOpen());
    // Rows run downward from the box: 0 to -16 is index 0 and -16 to -32 is index 1, so -24 hits
    // the middle of the second. The selection is notified before the closing.
    EXPECT_EQ(Selection(), 1u);
    EXPECT_EQ(Records("notify"), (CtlDropListLines{"notify 2 7 1", "notify 2 8 0"}));
}

TEST_F(CtlDropListScript, GoldenOpenBelow) {
    // The bottom of the box lies at 310, ample room for three rows of 16 below it.
    Make(0, {}, 300, true);
    for (uint32_t id : {1u, 2u, 3u})
        Add(id);
    Decode();
    Run([&] { CtlDropListOpen(drop); });
    Decode();
    CtlGolden("CtlDropListBelow");
}

TEST_F(CtlDropListScript, GoldenOpenAbove) {
    // With the parent at 0 the box ends 10 units above the screen's bottom, less than the 48 that
    // three rows need, so the list has to open upward.
    Make(0, {}, 0, true);
    for (uint32_t id : {1u, 2u, 3u})
        Add(id);
    Decode();
    Run([&] { CtlDropListOpen(drop); });
    Decode();
    CtlGolden("CtlDropListAbove");
}

}  // namespace
