// The feats board on the frame harness over scripted feat lists: medals
// for the first three places (the first larger) and numbers after, the
// requests on showing, on a page change and every 30 seconds, lists for
// another board ignored, and the tooltip's rows of names.
#include "Vh/Ui/Game/Feat/FeatBoard.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameDraw.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Scripted lists by (board, category) and the requests made.
std::map<std::pair<uint32_t, uint32_t>, std::vector<MsnFeat>> s_fbLists;
std::vector<std::pair<uint32_t, uint32_t>> s_fbRequests;

void FbRequest(uint32_t board, uint32_t category) {
    s_fbRequests.emplace_back(board, category);
}
// An unknown list and an index past the end both give null, so a reader can walk from index 0
// until null. The lookup uses find because operator[] would add an empty list for every pair asked
// about. The pointer leads into the vector and holds only until that list is changed.
const MsnFeat* FbEntry(uint32_t board, uint32_t category, uint32_t index) {
    const auto it = s_fbLists.find({board, category});
    if (it == s_fbLists.end() || index >= it->second.size())
        return nullptr;
    return &it->second[index];
}
// Plain function pointers carry no fixture, which is why the lists and the requests live in file
// statics.
const FeatBoardSources kFbSources = {FbRequest, FbEntry};

// Places count from 0 and the value falls with them: place 0 gets 100, place 4 gets 96.
MsnFeat FbFeat(uint32_t board, uint32_t category, uint32_t place) {
    MsnFeat feat{};
    feat.group = board;
    feat.subgroup = category;
    feat.index = place;
    feat.value = 100 - place;
    return feat;
}

// Installs the scripted sources for the length of a test and keeps track of the frames made, so
// that a test can leave its frames to TearDown.
class FeatBoard : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        // The statics outlast a test, so lists and requests of the previous one are dropped before
        // the sources are installed.
        s_fbLists.clear();
        s_fbRequests.clear();
        FeatBoardSetSources(&kFbSources);
    }
    void TearDown() override {
        // Frames go first, while the scripted sources are still installed and the harness is still
        // up. The validity check skips frames that are already gone.
        Run([this] {
            for (const FrameId frame : m_frames)
                if (FrameIsValid(frame))
                    FrameDestroy(frame);
        });
        FeatBoardSetSources(nullptr);
        CFrameHarness::TearDown();
    }
    FrameId Make(FrameProcFn proc, uintptr_t param, float w, float h) {
        FrameId frame = 0;
        Run([&] {
            // The child code is 30 plus the number of frames made so far, so several frames of one
            // test do not share a code: the four entries of the medal test get 30 to 33.
            frame = FrameCreate(0, 0, 30 + uint32_t(m_frames.size()), proc, param, nullptr);
            const float offset[2] = {0, 0}, size[2] = {w, h};
            FrameSetRect(frame, offset, size);
        });
        m_frames.push_back(frame);
        Tick(16);
        return frame;
    }
    // The list page of a category of the board.
    FrameId List(FrameId board, uint32_t category) {
        FrameId list = 0;
        // The path to a list is the board's pages, the category's page frame (a view), the page
        // within that view, and then the list child.
        Run([&] {
            const FrameId view =
                CtlPageGetPageFrame(FrameGetChild(board, FEAT_CHILD_PAGES), category);
            list = FrameGetChild(CtlViewGetPage(view), FEAT_PAGE_CHILD_LIST);
        });
        return list;
    }
    // Counts item codes from 0 up to the first missing one, so the result is the full number only
    // while the codes run without gaps.
    uint32_t Entries(FrameId list) {
        uint32_t n = 0;
        Run([&] {
            while (CtlFrameListGetItemFrameId(list, n))
                ++n;
        });
        return n;
    }

    // In order of creation; its size also gives the next frame its child code.
    std::vector<FrameId> m_frames;
};

TEST_F(FeatBoard, TheFirstThreePlacesShowMedalsTheFirstLargerTheRestNumbers) {
    const struct {
        uint32_t place;
        float medal;  // 0: a number instead
    } cases[] = {{0, FEAT_MEDAL_FIRST}, {1, FEAT_MEDAL_OTHER}, {2, FEAT_MEDAL_OTHER}, {3, 0}};
    for (const auto& c : cases) {
        const MsnFeat feat = FbFeat(1, 0, c.place);
        const FrameId entry = Make(FeatEntryProc, reinterpret_cast<uintptr_t>(&feat), 400, 40);
        float size[2] = {0, 0};
        bool number = false, medal = false, value = false;
        Run([&] {
            medal = FrameGetChild(entry, FEAT_ENTRY_CHILD_MEDAL) != 0;
            number = FrameGetChild(entry, FEAT_ENTRY_CHILD_NUMBER) != 0;
            value = FrameGetChild(entry, FEAT_ENTRY_CHILD_VALUE) != 0;
            if (medal)
                FrameGetPlacement(FrameGetChild(entry, FEAT_ENTRY_CHILD_MEDAL), nullptr, size,
                                  nullptr, nullptr);
        });
        // The two checks together demand exactly one of medal and number, while the value is there
        // for every place.
        EXPECT_EQ(medal, c.medal > 0) << c.place;
        EXPECT_EQ(number, c.medal == 0) << c.place;
        EXPECT_TRUE(value);
        // The shading is counted as a model in the row's content: places 0 and 2 expect one,
        // places 1 and 3 none.
        uint32_t shaded = 0;
        Run([&] { FrameContentGetModels(entry, 0, &shaded); });
        EXPECT_EQ(shaded, c.place % 2 ? 0u : 1u) << "every other row shaded: " << c.place;
        if (medal) {
            EXPECT_FLOAT_EQ(size[0], c.medal) << c.place;
            EXPECT_FLOAT_EQ(size[1], c.medal) << c.place;
        }
    }
}

// Showing asks for the selected page's list; a page change and the
// 30-second timer ask again; a board beyond the table is refused.
TEST_F(FeatBoard, ShowingAPageChangeAndTheTimerAskForTheList) {
    const FrameId board = Make(FeatBoardDialogProc, 0, 500, 400);
    const FeatBoardShow show{0, 5};
    Run([&] { FrameSendMsg(board, FEAT_UI_BOARD_SHOW, reinterpret_cast<uintptr_t>(&show), 0); });
    using Requests = std::vector<std::pair<uint32_t, uint32_t>>;
    // Comparing the whole record also shows that making the dialog asked for nothing before it was
    // shown.
    EXPECT_EQ(s_fbRequests, (Requests{{5, 0}}));
    Run([&] {
        const FrameId pages = FrameGetChild(board, FEAT_CHILD_PAGES);
        // The selection and its notification are made separately here; the single new request
        // below shows that the pair asks once, not twice.
        CtlPageSelect(pages, 2);
        FrameNotifyParent(pages, CTL_PAGE_NOTIFY_SELECTED, 2, 0);
    });
    EXPECT_EQ(s_fbRequests, (Requests{{5, 0}, {5, 2}}));
    // 29000 ms stays short of the 30-second period; 1100 more make 30100 and pass it once. The
    // repeated request names category 2, the page now selected, not the one shown first.
    Tick(29000);
    EXPECT_EQ(s_fbRequests.size(), 2u) << "not yet";
    Tick(1100);
    EXPECT_EQ(s_fbRequests, (Requests{{5, 0}, {5, 2}, {5, 2}}));

    // FEAT_BOARDS is the first index past the table, and the request count must stay at 3.
    const FeatBoardShow beyond{0, FEAT_BOARDS};
    Run([&] { FrameSendMsg(board, FEAT_UI_BOARD_SHOW, reinterpret_cast<uintptr_t>(&beyond), 0); });
    EXPECT_EQ(s_fbRequests.size(), 3u);
}

TEST_F(FeatBoard, AListForAnotherBoardIsIgnored) {
    for (uint32_t place = 0; place < 5; ++place) {
        s_fbLists[{5, 1}].push_back(FbFeat(5, 1, place));
        s_fbLists[{6, 1}].push_back(FbFeat(6, 1, place));
    }
    // Board 6 is left with four entries against five for board 5, so the counts below would tell
    // which board's list was read.
    s_fbLists[{6, 1}].pop_back();
    const FrameId board = Make(FeatBoardDialogProc, 0, 500, 400);
    const FeatBoardShow show{0, 5};
    Run([&] { FrameSendMsg(board, FEAT_UI_BOARD_SHOW, reinterpret_cast<uintptr_t>(&show), 0); });
    Run([] { FrameBroadcastWords(MISSION_UI_FEAT_GROUP - FRAME_MSG_GAME, {6, 1}); });
    // Board 6 does have entries for this category, so zero means the message was ignored, not that
    // there was nothing to show.
    EXPECT_EQ(Entries(List(board, 1)), 0u);
    Run([] { FrameBroadcastWords(MISSION_UI_FEAT_GROUP - FRAME_MSG_GAME, {5, 1}); });
    EXPECT_EQ(Entries(List(board, 1)), 5u);
    EXPECT_EQ(Entries(List(board, 0)), 0u);
    // Shrinking from five to two tells replacing from appending, which would give seven, and from
    // leaving old rows behind, which would give five.
    s_fbLists[{5, 1}].resize(2);
    Run([] { FrameBroadcastWords(MISSION_UI_FEAT_GROUP - FRAME_MSG_GAME, {5, 1}); });
    EXPECT_EQ(Entries(List(board, 1)), 2u) << "a ready list replaces the entries";
}

// An entry with details carries the tooltip; the tooltip holds the medal,
// the summary, the mission's name, one text per member and a bullet before every name but the
// first.
TEST_F(FeatBoard, AnEntryWithDetailsCarriesTheTooltipOfItsMembers) {
    MsnFeat feat = FbFeat(2, 1, 4);
    feat.byteA = 1;
    feat.paramCount = 3;
    feat.params[0] = u"Ann";
    feat.params[1] = u"Bo";
    feat.params[2] = u"Cy";
    // The key below asks for place 4, and FbEntry refuses an index beyond the list, so five copies
    // are needed to make index 4 exist.
    s_fbLists[{2, 1}] = std::vector<MsnFeat>(5, feat);
    const FrameId entry = Make(FeatEntryProc, reinterpret_cast<uintptr_t>(&feat), 400, 40);
    bool tip = false;
    Run([&] { tip = FrameHasTip(entry); });
    EXPECT_TRUE(tip);

    const FeatDetailKey key{2, 1, 4};
    const FrameId detail = Make(FeatDetailProc, reinterpret_cast<uintptr_t>(&key), 300, 150);
    std::vector<uint32_t> codes;
    Run([&] {
        for (uint32_t code = 0; code < 20; ++code)
            if (FrameGetChild(detail, code))
                codes.push_back(code);
    });
    // Eight children: the medal, the summary and the mission's name, three member texts, and two
    // bullets for three names.
    EXPECT_EQ(codes, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 12, 13}));
}

// Names flow in rows; one that does not fit starts the next row without
// the bullet before it.
TEST(FeatDetail, NamesWrapWithoutABulletAtTheStartOfARow) {
    // With 200 available, the second name starts at 60 + 9 = 69 and ends at 129. The third would
    // end at 129 + 9 + 70 = 208, so it opens row 1; without the 9 for the bullet it would fit at
    // 199. The fourth runs from 79 to 179, and the fifth would end at 218, so it opens row 2.
    const float widths[5] = {60, 60, 70, 100, 30};
    uint32_t rows[5];
    float xs[5];
    bool bullets[5];
    EXPECT_EQ(FeatDetailFlow(widths, 5, 200, rows, xs, bullets), 3u);
    const struct {
        uint32_t row;
        float x;
        bool bullet;
    } expected[5] = {{0, 0, false}, {0, 69, true}, {1, 0, false}, {1, 79, true}, {2, 0, false}};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i], expected[i].row) << i;
        EXPECT_FLOAT_EQ(xs[i], expected[i].x) << i;
        EXPECT_EQ(bullets[i], expected[i].bullet) << i;
    }
    // No names take no rows, not one empty row.
    EXPECT_EQ(FeatDetailFlow(widths, 0, 200, rows, xs, bullets), 0u);
}

}  // namespace
