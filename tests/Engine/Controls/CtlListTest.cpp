// The multi-column list on the controls' harness: a seeded script of row
// operations against a std::vector model, columns, the header, origin
// bottom and the wheel, paging both ways, removal and its notifications,
// fields that grow, undecoded fields, icons before text, stale hit tests and
// drawing goldens.
#include "Engine/Controls/CtlList.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <random>
#include <string>
#include <vector>

namespace {

using CtlListLines = std::vector<std::string>;

// Serves both ways: as a row to add, and as a request that CtlListGetItem fills in. The index
// stays 0 unless the caller sets it, and it counts for adding only together with FIELD_INDEX.
CtlListItem CtlListValueItem(uint32_t value) {
    CtlListItem item = {};
    item.fieldMask = CtlListItem::FIELD_VALUE;
    item.value = value;
    return item;
}

// A list "L" (child code 1) of 200 x 140 in a recording parent; rows of the
// test font's default style are 14 high, so ten rows fit.
class CtlListScript : public CCtlHarness {
protected:
    // The strings sit in file 100, the number the tests pass to SetPresent when they want to hold
    // back the text and keep fields undecoded.
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        CTextFiles& files = StringFiles();
        files.SetLanguage(0, 100, 1);
        files.Put(100, TextStringFile({{1, TextRecordPlain(u"Alpha")},
                                       {2, TextRecordPlain(u"Beta")},
                                       {3, TextRecordPlain(u"Gamma")},
                                       {4, TextRecordPlain(u"Name")}}));
        Run([this] { parent = CreateParent(u"P", 0, 0, 600, 400); });
    }
    void TearDown() override {
        Run([this] { FrameDestroy(parent); });
        CCtlHarness::TearDown();
    }
    // Creates the list, places it and gives it the key focus so that scripted keys reach it. The
    // tick lays it out, and the records are emptied so that a test sees only what it causes
    // itself. What create points to has to live until the call returns.
    void Make(uint32_t styles, const CtlListCreate* create = nullptr, float height = 140,
              bool skinned = false) {
        Run([&] {
            const auto param = reinterpret_cast<uintptr_t>(create);
            list = skinned ? CreateSkinned(parent, styles, 1, CtlListProc, param, u"L")
                           : FrameCreate(parent, styles, 1, CtlListProc, param, u"L");
            const float offset[2] = {10, 10}, size[2] = {200, height};
            FrameSetRect(list, offset, size);
            FrameSetKeyFocus(list);
        });
        Tick(16);
        Records();
    }
    // Rows of one column identified by their value.
    void AddValue(uint32_t value, uint32_t at = CTL_LIST_INDEX_NULL) {
        Run([&] {
            CtlListItem item = CtlListValueItem(value);
            // Without FIELD_INDEX the row goes to the end, so the index is passed on only when the
            // caller names a place.
            if (at != CTL_LIST_INDEX_NULL) {
                item.fieldMask |= CtlListItem::FIELD_INDEX;
                item.index = at;
            }
            CtlListAddRow(list, &item);
        });
    }
    // A row whose every column shows the string.
    void AddText(uint32_t stringId, uint32_t columns = 1) {
        // CtlListAddRow takes an array with one item per column, so columns has to match the
        // number the list was created with. All the items point into the same coded string, which
        // has to outlive the call.
        Run([&] {
            const std::u16string coded = TextEncodeId(stringId);
            std::vector<CtlListItem> items(columns, CtlListItem{});
            for (CtlListItem& item : items) {
                item.fieldMask = CtlListItem::FIELD_TEXT;
                item.text = coded.c_str();
            }
            CtlListAddRow(list, items.data());
        });
    }
    // Reads the rows back one at a time through CtlListGetItem, top index first and with the
    // header included, so the result can be compared with the model's rows directly.
    std::vector<uint32_t> Values() {
        std::vector<uint32_t> out;
        Run([&] {
            const uint32_t count = CtlListGetCount(list);
            for (uint32_t r = 0; r < count; ++r) {
                CtlListItem item = CtlListValueItem(0);
                item.index = r;
                CtlListGetItem(list, &item);
                out.push_back(item.value);
            }
        });
        return out;
    }
    uint32_t Selection() {
        uint32_t sel = 0;
        Run([&] { sel = CtlListGetSelection(list); });
        return sel;
    }
    uint32_t Scroll() {
        uint32_t scroll = 0;
        Run([&] { scroll = CtlListGetScroll(list); });
        return scroll;
    }
    // Sends the notification from the list's own scroll bar child, so the list receives it as it
    // would from a real bar.
    void BarNotify(uint32_t id, uint32_t p1 = 0) {
        Run([&] { FrameNotifyParent(FrameGetChild(list, CTL_LIST_CHILD_SCROLL), id, p1, 0); });
    }
    // Takes a point in the list's own units with y counted from the bottom: in a list 140 high the
    // top row covers 126 to 140. Answers the row and column, or CTL_LIST_INDEX_NULL for both when
    // nothing is there.
    std::pair<uint32_t, uint32_t> Hit(float x, float y) {
        uint32_t row = 0, column = 0;
        Run([&] { CtlListHit(list, x, y, &row, &column); });
        return {row, column};
    }

    // Make overwrites list each time; TearDown destroys only the parent, so a test that makes
    // several lists destroys each one itself.
    FrameId parent = 0, list = 0;
};

// The std::vector model of the rows and the selection.
struct CtlListModel {
    std::vector<uint32_t> rows;
    uint32_t first = 0;  // 1 with the header
    uint32_t sel = CTL_LIST_INDEX_NULL;

    // A place past the end means append, and nothing goes above the header. A selection at or
    // after the new row moves down with its row: with row 3 selected, adding at 3 makes it 4.
    void Add(uint32_t value, uint32_t at) {
        at = std::min<uint32_t>(at, uint32_t(rows.size()));
        if (first && !rows.empty() && at == 0)
            at = 1;
        rows.insert(rows.begin() + at, value);
        if (sel != CTL_LIST_INDEX_NULL && sel >= at)
            ++sel;
    }
    // CTL_LIST_INDEX_NULL stands for the selected row. With nothing selected it stays as it is and
    // is turned away by the size check, like a row past the end or the header.
    void Remove(uint32_t index) {
        if (index == CTL_LIST_INDEX_NULL)
            index = sel;
        if (index >= rows.size() || (first && index == 0))
            return;
        rows.erase(rows.begin() + index);
        // A row removed above the selection shifts it up by one. Removing the selected row selects
        // the one that takes its place, or the new last row: of four rows with 3 selected,
        // removing 3 leaves 2 selected. With no data row left nothing is selected.
        if (sel != CTL_LIST_INDEX_NULL && sel > index) {
            --sel;
        } else if (sel == index) {
            const uint32_t n = uint32_t(rows.size());
            sel = n > first ? std::min(index, n - 1) : CTL_LIST_INDEX_NULL;
            if (sel != CTL_LIST_INDEX_NULL && sel < first)
                sel = CTL_LIST_INDEX_NULL;
        }
    }
    void Clear() {
        // first is 1 with a header and 0 without, so this keeps the header row or empties the
        // list.
        rows.resize(first);
        sel = CTL_LIST_INDEX_NULL;
    }
    // Key 28 goes to the next row and stops at the last; with nothing selected it starts at the
    // first data row, and the other key starts at the last. Returning early when there are no data
    // rows keeps n - 1 from wrapping around at 0.
    void Key(uint32_t key) {
        const uint32_t n = uint32_t(rows.size());
        if (n <= first)
            return;
        if (key == 28)
            sel = sel == CTL_LIST_INDEX_NULL ? first : std::min(sel + 1, n - 1);
        else
            sel = sel == CTL_LIST_INDEX_NULL ? n - 1 : std::max(sel - 1, first);
    }
};

class CtlListSeeded : public CtlListScript, public ::testing::WithParamInterface<uint32_t> {};

// Each step does one random operation on the list and the same on the model, then compares all the
// rows and the selection. The scroll position has no model and is only checked against its upper
// limit.
TEST_P(CtlListSeeded, AScriptOfOperationsMatchesAVectorModel) {
    const uint32_t styles = GetParam();
    CtlListModel model;
    const CtlListItem header = CtlListValueItem(0);
    const CtlListCreate create = {1, nullptr, &header};
    if (styles & CTL_LIST_STYLE_HEADER) {
        Make(styles, &create);
        model.rows.push_back(0);
        model.first = 1;
    } else {
        Make(styles);
    }
    // The fixed seed makes a failing step come back at the same number on the next run.
    std::mt19937 random(102);
    // Each added row gets a value of its own, so a row in the wrong place cannot be mistaken for
    // another. The header has the value 0.
    uint32_t next = 1;
    for (int step = 0; step < 300; ++step) {
        // Four of the twelve numbers add and two remove, so the list tends to grow long enough to
        // scroll.
        const uint32_t op = random() % 12;
        const uint32_t n = uint32_t(model.rows.size());
        std::string what;
        if (op < 4) {
            // Op 0 adds at the top, op 1 anywhere including the end, ops 2 and 3 at the end. With
            // a header, asking for row 0 must end up at row 1.
            const uint32_t at = op == 0 ? 0 : op == 1 ? uint32_t(random() % (n + 1)) : n;
            what = "add at " + std::to_string(at);
            AddValue(next, at);
            model.Add(next++, at);
        } else if (op < 6) {
            // Reaches up to n + 1, so rows past the end are tried too, and index 0 tries to remove
            // the header. Both sides must refuse alike.
            const uint32_t index = op == 4 ? CTL_LIST_INDEX_NULL : uint32_t(random() % (n + 2));
            what = "remove " + std::to_string(int32_t(index));
            Run([&] { CtlListRemoveRow(list, index); });
            model.Remove(index);
        } else if (op == 6 && random() % 4 == 0) {
            what = "clear";
            Run([&] { CtlListClear(list); });
            model.Clear();
        } else if (op == 7 && n > model.first) {
            const uint32_t row = model.first + uint32_t(random() % (n - model.first));
            what = "select " + std::to_string(row);
            Run([&] { CtlListSelect(list, row); });
            model.sel = row;
        } else if (op == 8) {
            const uint32_t key = random() % 2 ? 28 : 31;
            what = "key " + std::to_string(key);
            Script("key " + std::to_string(key));
            model.Key(key);
        } else if (op == 9) {
            what = "page";
            // Paging and line steps have no counterpart in the model, because they must change
            // neither the rows nor the selection.
            BarNotify(random() % 2 ? CTL_SCROLL_NOTIFY_PAGE_FORWARD : CTL_SCROLL_NOTIFY_PAGE_BACK);
        } else if (op == 10) {
            what = "line";
            BarNotify(random() % 2 ? CTL_SCROLL_NOTIFY_LINE_FORWARD : CTL_SCROLL_NOTIFY_LINE_BACK);
        } else if (n) {
            const uint32_t row = uint32_t(random() % n);
            what = "scroll to " + std::to_string(row);
            Run([&] { CtlListScrollTo(list, row); });
        }
        // Four steps out of five are not followed by a tick, so most operations meet a list that
        // has not been laid out since the one before.
        if (step % 5 == 0)
            Tick(16);
        ASSERT_EQ(Values(), model.rows) << "step " << step << ": " << what;
        ASSERT_EQ(Selection(), model.sel) << "step " << step << ": " << what;
        // Signed, because a short list gives a negative difference that has to become 0 and not a
        // huge number. The list shows 10 rows, or 9 below a header, so 30 data rows allow a scroll
        // of at most 20 or 21.
        const int64_t data = int64_t(model.rows.size()) - model.first;
        ASSERT_LE(int64_t(Scroll()), std::max<int64_t>(0, data - (model.first ? 9 : 10)))
            << "step " << step << ": " << what << ": never past the last page";
    }
    Records();
}

INSTANTIATE_TEST_SUITE_P(Styles, CtlListSeeded,
                         ::testing::Values(0u, CTL_LIST_STYLE_HEADER,
                                           CTL_LIST_STYLE_ORIGIN_BOTTOM));

// Two widths are given for three columns. Of 200 units they take 60 each, so the borders lie at 60
// and 120, and each is probed one unit to either side.
TEST_F(CtlListScript, ColumnsAreFractionsAndTheLastTakesTheRest) {
    const float widths[2] = {0.3f, 0.3f};
    const CtlListCreate create = {3, widths, nullptr};
    Make(0, &create);
    Run([&] {
        const CtlListItem items[3] = {CtlListValueItem(1), CtlListValueItem(2),
                                      CtlListValueItem(3)};
        CtlListAddRow(list, items);
    });
    Tick(16);
    // No scroll bar for one row: the field area is the whole 200 units.
    EXPECT_EQ(Hit(59, 130), std::make_pair(0u, 0u));
    EXPECT_EQ(Hit(61, 130), std::make_pair(0u, 1u));
    EXPECT_EQ(Hit(119, 130), std::make_pair(0u, 1u));
    EXPECT_EQ(Hit(121, 130), std::make_pair(0u, 2u));
    EXPECT_EQ(Hit(199, 130), std::make_pair(0u, 2u)) << "the third column takes 0.4";
    // The only row covers 126 to 140, so a point at 100 is in empty space and has no column
    // either.
    EXPECT_EQ(Hit(100, 100), std::make_pair(CTL_LIST_INDEX_NULL, CTL_LIST_INDEX_NULL));
}

using CtlListDeathTest = CtlListScript;

TEST_F(CtlListDeathTest, AColumnWiderThanTheRestStops) {
    // In this style the child process runs the test again from its start instead of going on from
    // a fork, which suits a program that may have other threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Make(0);
    // The first of the two columns asks for one and a half times the whole width, so the check
    // must fail while the list is being created.
    const float tooWide[1] = {1.5f};
    const CtlListCreate bad = {2, tooWide, nullptr};
    EXPECT_DEATH(Run([&] {
                     FrameCreate(parent, 0, 2, CtlListProc, reinterpret_cast<uintptr_t>(&bad),
                                 nullptr);
                 }),
                 Literal("colWidth <= remainingWidth"));
}

// The header is row 0, so the data rows are 1 to 30 and the last has index 30. The scroll position
// counts data rows only and leaves the header out.
TEST_F(CtlListScript, TheHeaderIsNeverSelectedNorScrolledAway) {
    const CtlListItem header = CtlListValueItem(99);
    const CtlListCreate create = {1, nullptr, &header};
    Make(CTL_LIST_STYLE_HEADER, &create);
    for (uint32_t v = 1; v <= 30; ++v)
        AddValue(v);
    Tick(16);
    Script("key 31");
    EXPECT_EQ(Selection(), 30u) << "Up with nothing selected: the last row";
    Records();
    Run([&] { CtlListSelect(list, 1); });
    Script("key 31\nkey 29");
    EXPECT_EQ(Selection(), 1u) << "Up stops at the first row below the header";
    // A record holds the child code, the notification id and the row. The select and the two keys
    // together report row 1 twice.
    EXPECT_EQ(Records("notify"), (CtlListLines{"notify 1 18 1", "notify 1 18 1"}));
    Run([&] { CtlListScrollTo(list, 30); });
    Tick(16);
    EXPECT_EQ(Scroll(), 21u) << "30 data rows, 9 below the header";
    EXPECT_EQ(Hit(5, 135).first, 0u) << "the header stays on top";
    // With a scroll of 21 the first data row shown is 22, directly below the header at 112 to 126.
    EXPECT_EQ(Hit(5, 120).first, 22u);
    Script("press L 5 135\nrelease L 5 135");
    EXPECT_EQ(Selection(), 1u) << "a press on the header selects nothing";
    Run([&] { CtlListRemoveRow(list, 0); });
    EXPECT_EQ(Values().front(), 99u) << "the header cannot be removed";
    Run([&] { CtlListClear(list); });
    EXPECT_EQ(Values(), std::vector<uint32_t>{99}) << "clearing keeps the header";
}

TEST_F(CtlListScript, ASelectionMadeBeforeTheFirstLayoutIsShownWithTheRealPage) {
    // Rows and the selection come before the list was ever laid out, when
    // its page is not known yet: the row is brought into view against the
    // page the layout finds (9 data rows below the header), not one row.
    const CtlListItem header = CtlListValueItem(0);
    const CtlListCreate create = {1, nullptr, &header};
    // Row 2 already fits on the first page, so the scroll must stay 0, whereas a page of one row
    // would have scrolled to it. Row 30 is the last and needs 30 - 9 = 21.
    for (const uint32_t pick : {2u, 30u}) {
        // Make is not used here because it ticks, and so lays out the list, before any row could
        // be added.
        Run([&] {
            list = FrameCreate(parent, CTL_LIST_STYLE_HEADER, 1, CtlListProc,
                               reinterpret_cast<uintptr_t>(&create), u"L");
            const float offset[2] = {10, 10}, size[2] = {200, 140};
            FrameSetRect(list, offset, size);
            for (uint32_t v = 1; v <= 30; ++v) {
                const CtlListItem item = CtlListValueItem(v);
                CtlListAddRow(list, &item);
            }
            CtlListSelect(list, pick);
        });
        Tick(16);
        EXPECT_EQ(Scroll(), pick == 2 ? 0u : 21u) << "row " << pick;
        EXPECT_EQ(Selection(), pick);
        // The next round creates its list under the same parent with the same child code, so this
        // one has to go first.
        Run([&] { FrameDestroy(list); });
    }
}

// A page moves one row less than the list shows, so one row stays in sight: 9 rows without a
// header and 8 with one. With origin bottom the forward direction lowers the scroll position,
// hence the factor f.
TEST_F(CtlListScript, PagesMoveTheSameStepBothWays) {
    for (const uint32_t styles : {0u, CTL_LIST_STYLE_HEADER, CTL_LIST_STYLE_ORIGIN_BOTTOM}) {
        const CtlListItem header = CtlListValueItem(0);
        const CtlListCreate create = {1, nullptr, &header};
        Make(styles, styles & CTL_LIST_STYLE_HEADER ? &create : nullptr);
        for (uint32_t v = 1; v <= 50; ++v)
            AddValue(v);
        Tick(16);
        // Starts away from both ends of the 50 rows, so that neither page is cut short and the way
        // back can be exact.
        Run([&] { CtlListScrollTo(list, 20); });
        Tick(16);
        const uint32_t top = Scroll();
        const uint32_t dataRows = styles & CTL_LIST_STYLE_HEADER ? 9 : 10;
        const int32_t f = styles & CTL_LIST_STYLE_ORIGIN_BOTTOM ? -1 : 1;
        BarNotify(CTL_SCROLL_NOTIFY_PAGE_FORWARD);
        Tick(16);
        EXPECT_EQ(int32_t(Scroll()), int32_t(top) + f * int32_t(dataRows - 1)) << styles;
        BarNotify(CTL_SCROLL_NOTIFY_PAGE_BACK);
        Tick(16);
        EXPECT_EQ(Scroll(), top) << styles << ": a page forward and back returns";
        // The position the bar reports is mirrored with origin bottom.
        BarNotify(CTL_SCROLL_NOTIFY_POSITION, 0);
        // The bar counts from the top. With origin bottom its position 0 is the far end of the
        // rows, 50 - 10 = 40.
        EXPECT_EQ(Scroll(), styles & CTL_LIST_STYLE_ORIGIN_BOTTOM ? 50u - 10u : 0u) << styles;
        Run([&] { FrameDestroy(list); });
    }
}

TEST_F(CtlListScript, OriginBottomStacksUpwardAndTheWheelTurns) {
    Make(CTL_LIST_STYLE_ORIGIN_BOTTOM);
    for (uint32_t v = 1; v <= 30; ++v)
        AddValue(v);
    Tick(16);
    // Rows are 14 high and stack from the bottom: row 0 covers 0 to 14, so 18 lies in row 1.
    EXPECT_EQ(Hit(5, 2).first, 0u) << "row 0 at the bottom";
    EXPECT_EQ(Hit(5, 18).first, 1u);
    Script("move 50 700\nwheel 120");
    EXPECT_EQ(Scroll(), 1u) << "the wheel forward shows the rows above";
    // The second turn comes when the scroll is already 0 and must leave it there instead of
    // wrapping around.
    Script("wheel -120\nwheel -120");
    EXPECT_EQ(Scroll(), 0u);
}

// The three plain rows and the one with data differ in whether their removal is reported. The row
// with data is last and selected, so removing it also has to move the selection up.
TEST_F(CtlListScript, RemovingTheSelectedLastRowSelectsTheOneAbove) {
    Make(0);
    Run([&] {
        for (uint32_t v = 0; v < 3; ++v) {
            CtlListItem item = {};  // no value: no removal report
            CtlListAddRow(list, &item);
        }
        CtlListItem data = {};
        const uint32_t word = 7;
        data.fieldMask = CtlListItem::FIELD_DATA;
        data.data = &word;
        data.dataBytes = 4;
        CtlListAddRow(list, &data);
    });
    Run([&] { CtlListSelect(list, 3); });
    Run([&] { CtlListRemoveRow(list, CTL_LIST_INDEX_NULL); });
    EXPECT_EQ(Records("notify"), (CtlListLines{"notify 1 8 3", "notify 1 18 2"}))
        << "a row with data is reported before it goes, then the new selection";
    // The selection goes from 2 to 1 because its row moved up. The same row is still selected, so
    // no notification is sent.
    Run([&] { CtlListRemoveRow(list, 0); });
    EXPECT_EQ(Records("notify"), CtlListLines{}) << "a row of nothing goes silently";
    EXPECT_EQ(Selection(), 1u);
    Run([&] { CtlListRemoveRow(list, 7); });
    EXPECT_EQ(Selection(), 1u) << "a row past the end: nothing";
}

// Row 0 starts with a value only. The update names images and data but not the value in its mask,
// so the field has to make room for both and keep the value it had.
TEST_F(CtlListScript, AFieldGrowsWhenSetWithMoreImagesOrData) {
    Make(0);
    AddValue(1);
    const uint32_t images[4] = {5, 6, 7, 8};
    const uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    Run([&] {
        CtlListItem set = {};
        set.fieldMask = CtlListItem::FIELD_IMAGES | CtlListItem::FIELD_DATA;
        set.images = images;
        set.imageCount = 4;
        set.data = bytes;
        set.dataBytes = 12;
        CtlListSetItem(list, set);
        CtlListItem bad = set;
        bad.index = 5;  // a row that does not exist: logged and refused
        CtlListSetItem(list, bad);
    });
    uint32_t gotImages[4] = {};
    uint8_t gotBytes[12] = {};
    CtlListItem get = {};
    // The mask says which parts to fetch. The caller provides the arrays and states their sizes,
    // and the counts are checked again after the call.
    get.fieldMask = CtlListItem::FIELD_IMAGES | CtlListItem::FIELD_DATA | CtlListItem::FIELD_VALUE;
    get.images = gotImages;
    get.imageCount = 4;
    get.data = gotBytes;
    get.dataBytes = 12;
    Run([&] { EXPECT_TRUE(CtlListGetItem(list, &get)); });
    EXPECT_EQ(get.imageCount, 4u);
    EXPECT_EQ(std::vector<uint32_t>(gotImages, gotImages + 4),
              std::vector<uint32_t>(images, images + 4));
    EXPECT_EQ(get.dataBytes, 12u);
    EXPECT_EQ(gotBytes[11], 12);
    EXPECT_EQ(get.value, 1u) << "the rest of the field came along";
}

TEST_F(CtlListScript, UndecodedFieldsAreThinAndIconsComeBeforeText) {
    Make(0);
    // With the string file absent the text cannot be decoded, so the field is measured and drawn
    // by its fallback, 3 units high instead of a row of 14.
    Run([&] { StringFiles().SetPresent(100, false); });
    AddText(1);
    float size[2] = {};
    Run([&] {
        const float available[2] = {200, 140};
        FrameCalcSize(list, available, size);
    });
    EXPECT_EQ(size[1], 3.0f) << "not decoded: 3 units high";
    Tick(16);
    Run([&] {
        uint32_t count = 0;
        FrameContentGetModels(list, CTL_LIST_LAYER_FIELDS, &count);
        EXPECT_EQ(count, 1u) << "the thin line";
    });
    Run([&] { StringFiles().SetPresent(100, true); });
    // Once the file is back, the ticks give the waiting decode time to finish before the list is
    // cleared and used again.
    Tick(1000);
    Tick(1000);
    Run([&] {
        CtlListClear(list);
        const uint32_t icons[2] = {0, 1};
        const std::u16string coded = TextEncodeId(2);
        CtlListItem item = {};
        item.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_IMAGES;
        item.text = coded.c_str();
        item.imageCount = 2;
        item.images = icons;
        CtlListAddRow(list, &item);
    });
    Tick(1000);
    Tick(1000);
    Run([&] {
        const float available[2] = {200, 140};
        FrameCalcSize(list, available, size);
    });
    // Each icon is as wide as the font is high, so two make 28; the four letters at 7 each add
    // another 28, 56 in all.
    EXPECT_EQ(size[0], 2 * 14.0f + 4 * 7.0f) << "two font heights of icons, then \"Beta\"";
    EXPECT_EQ(size[1], 14.0f);
    uint32_t found = 0;
    Run([&] {
        // The id is coded afresh into another string, so the row can only be found by comparing
        // the contents and not the pointer.
        const std::u16string coded = TextEncodeId(2);
        CtlListItem criteria = {};
        criteria.fieldMask = CtlListItem::FIELD_TEXT;
        criteria.text = coded.c_str();
        found = CtlListFind(list, criteria);
    });
    EXPECT_EQ(found, 0u) << "found by its coded text";
}

// Row 0 still exists after the removals, yet hits on it answer nothing until the next tick,
// because the positions belong to a drawing that no longer matches the rows.
TEST_F(CtlListScript, AHitTestAfterRowsWentAwayAnswersNothing) {
    Make(0);
    for (uint32_t v = 1; v <= 5; ++v)
        AddValue(v);
    Tick(16);
    EXPECT_EQ(Hit(5, 135).first, 0u);
    Run([&] {
        CtlListRemoveRow(list, 4);
        CtlListRemoveRow(list, 3);
    });
    EXPECT_EQ(Hit(5, 135).first, CTL_LIST_INDEX_NULL) << "not drawn since";
    Tick(16);
    EXPECT_EQ(Hit(5, 135).first, 0u);
    // The three remaining rows reach from 140 down to 98.
    EXPECT_EQ(Hit(5, 50).first, CTL_LIST_INDEX_NULL) << "below the three rows left";
}

// Both texts are still waiting to be decoded when row 0 goes, and the row with string 3 moves up
// to index 0. The late result for string 1 must not land in the row that now has that index, so
// reading it has to give "Gamma".
TEST_F(CtlListScript, ADecodeForARemovedFieldIsDropped) {
    Make(0);
    Run([&] { StringFiles().SetPresent(100, false); });
    AddText(1);
    AddText(3);
    Run([&] { CtlListRemoveRow(list, 0); });
    Run([&] { StringFiles().SetPresent(100, true); });
    Tick(1000);
    Tick(1000);
    char16_t text[16] = {};
    CtlListItem get = {};
    get.fieldMask = CtlListItem::FIELD_TEXT;
    get.text = text;
    get.textCapacity = 16;
    get.index = 0;
    Run([&] { EXPECT_TRUE(CtlListGetItem(list, &get)); });
    EXPECT_EQ(std::u16string(text), u"Gamma");
}

TEST_F(CtlListScript, PressReleaseAndHoverReachTheParent) {
    Make(CTL_STYLE_TAB_STOP);
    AddValue(5);
    AddValue(6);
    Tick(16);
    CtlListNotifyPress press = {};
    // Filled with 7s so that the 0 expected in the last word below proves the list wrote it.
    CtlListRelease release = {7, 7, 0, 0};
    std::vector<std::pair<uint32_t, uint32_t>> hover;  // {notification, row}
    // The structs are copied out because p1 is looked at only while the notification is being
    // handled; the checks come later.
    SetParentReaction([&](FrameId, uint32_t id, uintptr_t p1) {
        if (id == CTL_LIST_NOTIFY_PRESS)
            press = *reinterpret_cast<const CtlListNotifyPress*>(p1);
        else if (id == CTL_LIST_NOTIFY_LEFT_RELEASE)
            release = *reinterpret_cast<const CtlListRelease*>(p1);
        else if (id == CTL_LIST_NOTIFY_HOVER_ENTER || id == CTL_LIST_NOTIFY_HOVER_LEAVE)
            hover.push_back({id, reinterpret_cast<const CtlListNotifyHover*>(p1)->row});
    });
    Script("press L 5 120\nrelease L 5 120");
    EXPECT_EQ(Selection(), 1u);
    EXPECT_EQ(press.row, 1u);
    EXPECT_EQ(press.value, 6u);
    EXPECT_EQ(press.buttons, 1u);
    // Row 1 covers 112 to 126, so y = 120 is 8 units into the field. The list starts at 10 in the
    // parent, which makes it 130 there.
    EXPECT_NEAR(press.fieldY, 8.0f, 1.01f) << "inside the field (to the pixel)";
    EXPECT_NEAR(press.y, 130.0f, 1.01f) << "in the parent";
    EXPECT_EQ(release.row, 1u);
    EXPECT_EQ(release.unused, 0u) << "the word left unset is 0";
    // The pointer is first moved off the list so that hovering counts as entering it, and then
    // goes to 900, beyond the 600 wide parent, to leave it.
    Script("move 0 0\nhover L");
    Script("move 900 100");
    EXPECT_FALSE(hover.empty());
    EXPECT_EQ(hover.back().first, uint32_t(CTL_LIST_NOTIFY_HOVER_LEAVE)) << "the pointer left";
    // The reaction refers to local variables of this test, so it is taken away before they go out
    // of scope.
    SetParentReaction(nullptr);
}

TEST_F(CtlListScript, OwnerDrawnFieldsAreMeasuredAndDrawnByTheParent) {
    uint32_t drawn = 0;
    // Set before the list is made, so that no request to measure can come before there is an
    // answer to it.
    SetParentReaction([&](FrameId, uint32_t id, uintptr_t p1) {
        if (id == CTL_LIST_NOTIFY_OWNER_MEASURE) {
            const auto* measure = reinterpret_cast<const CtlListNotifyMeasure*>(p1);
            measure->outSize[0] = 50;
            measure->outSize[1] = 20;
        } else if (id == CTL_LIST_NOTIFY_OWNER_DRAW) {
            ++drawn;
        }
    });
    Make(CTL_LIST_STYLE_OWNER_DRAW);
    AddValue(1);
    AddValue(2);
    Tick(16);
    EXPECT_EQ(drawn, 2u);
    // Each field is measured as 20 high, so row 0 covers 120 to 140 and row 1 covers 100 to 120;
    // the two points lie on either side of that border.
    EXPECT_EQ(Hit(5, 121).first, 0u) << "rows as high as the parent measured";
    EXPECT_EQ(Hit(5, 119).first, 1u);
    Run([&] { CtlListScrollTo(list, 0); });
    // Throws away the drawn content to force a redraw. The parent must not be asked to draw again,
    // so the count stays at one for each of the two fields.
    Run([&] { FrameContentClear(list); });
    Tick(16);
    EXPECT_EQ(drawn, 2u) << "a redraw re-adds the cached models";
    SetParentReaction(nullptr);
}

// The parent answers from heights by column, so a new height takes effect only once
// CtlListInvalidate has that field measured again. The point at 111 tells the two outcomes apart:
// it is in row 1 while row 0 is 20 high or less, and in row 0 when that is 30 high.
TEST_F(CtlListScript, ARowIsAsHighAsItsTallestFieldAfterAFieldIsMeasuredAgain) {
    float heights[2] = {20, 20};
    SetParentReaction([&](FrameId, uint32_t id, uintptr_t p1) {
        if (id == CTL_LIST_NOTIFY_OWNER_MEASURE) {
            const auto* measure = reinterpret_cast<const CtlListNotifyMeasure*>(p1);
            measure->outSize[0] = 50;
            measure->outSize[1] = heights[measure->column];
        }
    });
    const float widths[1] = {0.5f};
    const CtlListCreate create = {2, widths, nullptr};
    Make(CTL_LIST_STYLE_OWNER_DRAW, &create);
    for (uint32_t v = 1; v <= 2; ++v)
        Run([&] {
            const CtlListItem items[2] = {CtlListValueItem(v), CtlListValueItem(v)};
            CtlListAddRow(list, items);
        });
    Tick(16);
    EXPECT_EQ(Hit(5, 111).first, 1u);
    struct Step {
        uint32_t column;
        float height;
        uint32_t rowAt111;  // 0 while row 0 is 30 high
    };
    // Each step builds on the one before. After the second the fields are 10 and 30 high, so the
    // row stays at 30; after the third both are 10, row 0 covers 130 to 140 and row 1 covers 110
    // to 130.
    const Step steps[] = {
        {1, 30, 0},  // the second column grows the row
        {0, 10, 0},  // the first shrinks, the second still holds it up
        {1, 10, 1},  // both small: the next row moves up under the point
    };
    for (const Step& step : steps) {
        heights[step.column] = step.height;
        Run([&] { CtlListInvalidate(list, 0, step.column); });
        Tick(16);
        EXPECT_EQ(Hit(5, 111).first, step.rowAt111) << step.column << " " << step.height;
    }
    SetParentReaction(nullptr);
}

TEST_F(CtlListScript, GoldenHeaderAndSelection) {
    Skin().textMsg = CTL_LIST_MSG_DRAW_TEXT;
    const std::u16string name = TextEncodeId(4);
    // One header item for each of the two columns, and the rows below are added with two columns
    // to match.
    CtlListItem header[2] = {};
    header[0].fieldMask = header[1].fieldMask = CtlListItem::FIELD_TEXT;
    header[0].text = header[1].text = name.c_str();
    const float widths[1] = {0.5f};
    const CtlListCreate create = {2, widths, header};
    // At 80 units the header and the three rows of 14 all fit, so the golden shows the list
    // without scrolling.
    Make(CTL_LIST_STYLE_HEADER, &create, 80, true);
    for (uint32_t id = 1; id <= 3; ++id)
        AddText(id, 2);
    // Row 0 is the header, so index 2 is the second data row, the one with string 2.
    Run([&] { CtlListSelect(list, 2); });
    // The texts have to be decoded before the picture is taken, or the golden would hold undecoded
    // fields.
    Tick(1000);
    Tick(1000);
    CtlGolden("CtlListHeader");
}

TEST_F(CtlListScript, GoldenOriginBottom) {
    Skin().textMsg = CTL_LIST_MSG_DRAW_TEXT;
    // Three rows need 42 units and the list has 40, so one of them cannot be shown whole.
    Make(CTL_LIST_STYLE_ORIGIN_BOTTOM, nullptr, 40, true);
    for (uint32_t id = 1; id <= 3; ++id)
        AddText(id);
    Tick(1000);
    Tick(1000);
    CtlGolden("CtlListOriginBottom");
}

}  // namespace
