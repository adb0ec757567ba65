// The quest log window drawn on the GLES back end: the game's floating dialog
// of the game view's row "Quest" (its styles, frame styles and title) around
// the list of the character's quests in two groups, "Ashford Fields" with a
// guide quest and the followed quest, "Northern Pass" with one more, and
// below it the followed quest's page: its location line, its three steps
// (the first done, in grey, the other two open) and its description. The
// character client is fed the server's quest messages (added, active with a
// marker, details) before the window opens, so the window selects the
// followed quest and asks the server for nothing. Laid out and drawn by the
// framework's own passes into an EGL pbuffer, read back with
// GrDeviceReadPixels and compared with its golden PPM image
// (tests/Vh/Ui/Game/Quest/GlPixel/Golden, QuestLog; VH_UPDATE_GOLDEN=1
// rewrites it, to be looked at before it is committed; VH_UI_PIXEL_PPM=DIR
// writes it there as well). Probes check the colours of the selected and an
// idle entry and of a done and an open step.
//
// The art is the test archive's (tests/TestUtil/Model/UiCtlArtFiles.h):
// every cell a flat colour of its own. Without an EGL display the case is
// skipped, unless CI is set in the environment: there it fails.
#include "Vh/Ui/Game/Quest/QuestLog.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Mission/MissionFake.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kQuestPixWidth = 868, kQuestPixHeight = 536;
constexpr int32_t kQuestPixTolerance = 6;
constexpr double kQuestPixOutlierShare = 0.02;  // glyph edges, the art's filtered cell edges
constexpr uint32_t kQuestPixClear = 0xFF203040;

// The quests: two in the first group (a guide quest and the followed one),
// one in the second.
constexpr uint32_t kQuestPixGuide = 11, kQuestPixFollowed = 12, kQuestPixOther = 13;
constexpr uint32_t kQuestPixGroupFields = 700, kQuestPixGroupPass = 701;
constexpr uint32_t kQuestPixNameGuide = 702, kQuestPixNameFollowed = 703, kQuestPixNameOther = 704;
constexpr uint32_t kQuestPixDescription = 705, kQuestPixObjectives = 706, kQuestPixLocation = 707;

// The group header's form (the archive's form file has one): the expand
// button at the left, the name beside it.
constexpr char kQuestPixForms[] =
    "[UiCtlGroupHeader]\n"
    "DefSize=240,20\n"
    "CheckOpen=0,2,16,16,LT\n"
    "TxtName=20,0,220,20,LTR\n";

const std::map<uint32_t, std::u16string>& QuestPixStrings() {
    static const std::map<uint32_t, std::u16string> strings = {
        {QUEST_LOG_TEXT_STEP, u"%str1%"},
        {1116, u"Quest Log"},
        {QUEST_LOG_TEXT_ABANDON, u"Abandon"},
        {QUEST_LOG_TEXT_LIST, u"Quests"},
        {QUEST_LOG_TEXT_LOCATION, u"Location: %str1%"},
        {QUEST_LOG_TEXT_DETAILS, u"Details"},
        {QUEST_GROUP_TEXT_OTHER, u"%str1%"},
        {kQuestPixGroupFields, u"Ashford Fields"},
        {kQuestPixGroupPass, u"Northern Pass"},
        {kQuestPixNameGuide, u"First Steps"},
        {kQuestPixNameFollowed, u"Wolves at the Granary"},
        {kQuestPixNameOther, u"A Letter Home"},
        {kQuestPixDescription,
         u"Wolves scattered the farmer's flock. Drive them off before the harvest."},
        {kQuestPixObjectives,
         u"{sc}Speak to the farmer{s}Drive off the wolves{s}Report to Captain Brand"},
        {kQuestPixLocation, u"Ashford Granary"},
    };
    return strings;
}

// One server message to the character client, its fields as the message
// layer hands them over (texts with their terminators).
struct QuestPixField {
    uint32_t value = 0;
    std::u16string text;
    bool isText = false;
};
QuestPixField QuestPixValue(uint32_t value) {
    return {value, {}, false};
}
QuestPixField QuestPixCoded(uint32_t id) {
    return {0, std::u16string(TextEncodeId(id)), true};
}
QuestPixField QuestPixEmpty() {
    return {0, std::u16string(), true};
}
void QuestPixRecv(uint32_t msgId, const std::vector<QuestPixField>& fields) {
    std::vector<CharMsgArg> args;
    args.reserve(fields.size());
    for (const QuestPixField& field : fields)
        args.push_back(field.isText ? CharMsgArg::Ptr(field.text.c_str(),
                                                      uint32_t(2 * (field.text.size() + 1)))
                                    : CharMsgArg::Value(field.value));
    CharCliRecv(nullptr, msgId, args.data(), unsigned(args.size()));
}

bool QuestPixNear(uint32_t got, uint32_t want, int32_t tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int32_t((got >> shift) & 0xFF) - int32_t((want >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

class QuestLogPixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kQuestPixWidth, kQuestPixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        m_scene.Start();
        m_files = std::make_unique<CTextFiles>();
        m_files->PutStrings(QuestPixStrings());
        for (uint32_t style : {0u, 1u, 8u})
            FrameTextStyleRegister(style, 0, 0, 0xFFFFFFFF, nullptr);
        m_mission = std::make_unique<CMissionFake>();  // an outpost
        FrameLoadFormsFromData(kQuestPixForms, sizeof(kQuestPixForms) - 1);
    }
    void TearDown() override {
        if (m_scene.Started()) {
            if (m_window)
                FrameDestroy(m_window);
            QuestListResetOpenStates();
            CharCliContextReset();
        }
        m_scene.Stop();
        m_mission.reset();
        m_files.reset();
        m_scene.Close();
    }

    // The server's quests: three quests in two groups, the followed one
    // active at a marker and with its details.
    static void GiveQuests() {
        QuestPixRecv(80, {QuestPixValue(kQuestPixGuide), QuestPixValue(CHAR_CHALLENGE_FLAG_GUIDE),
                          QuestPixCoded(kQuestPixNameGuide), QuestPixCoded(kQuestPixGroupFields),
                          QuestPixEmpty(), QuestPixValue(CHAR_QUEST_MAP_NONE)});
        QuestPixRecv(80, {QuestPixValue(kQuestPixFollowed), QuestPixValue(0),
                          QuestPixCoded(kQuestPixNameFollowed), QuestPixCoded(kQuestPixGroupFields),
                          QuestPixCoded(kQuestPixLocation), QuestPixValue(CHAR_QUEST_MAP_NONE)});
        QuestPixRecv(80, {QuestPixValue(kQuestPixOther), QuestPixValue(0),
                          QuestPixCoded(kQuestPixNameOther), QuestPixCoded(kQuestPixGroupPass),
                          QuestPixEmpty(), QuestPixValue(CHAR_QUEST_MAP_NONE)});
        const CharMsgPos marker{120.0f, -40.0f, 0};
        const CharMsgArg active[] = {CharMsgArg::Value(kQuestPixFollowed),
                                     CharMsgArg::Ptr(&marker, sizeof(marker)), CharMsgArg::Value(3),
                                     CharMsgArg::Value(8)};
        CharCliRecv(nullptr, 83, active, 4);
        QuestPixRecv(76, {QuestPixValue(kQuestPixFollowed), QuestPixCoded(kQuestPixDescription),
                          QuestPixCoded(kQuestPixObjectives)});
    }

    // The window as the game view opens it (without its placement), 520 x
    // 440 pixels at (60, 40).
    void Open() {
        const GmFloatingDialog& row = GmViewGetDialogRow(GM_DLG_QUEST);
        m_window = FrameCreate(0, row.frameStyles, GM_DLG_QUEST + GM_DLG_FIRST_CODE, row.proc, 0,
                               row.name);
        ASSERT_NE(m_window, 0u);
        // The collapse button only with its preference, which is off.
        FramePushClass(m_window, UiCtlDlgProc, row.dialogStyle & ~UI_CTL_DLG_STYLE_COLLAPSE);
        FrameSetTitle(m_window, TextEncodeId(row.title));
        const float px = FrameGetPixelSize();
        const float offset[2] = {60 * px, 40 * px}, size[2] = {520 * px, 440 * px};
        FrameSetRect(m_window, offset, size);
    }

    CUiPixelScene m_scene;
    std::unique_ptr<CTextFiles> m_files;
    std::unique_ptr<CMissionFake> m_mission;
    FrameId m_window = 0;
};

// A frame's rectangle in pixels, rows from the bottom: x0, y0, x1, y1.
struct QuestPixRect {
    uint32_t x0, y0, x1, y1;
};
QuestPixRect QuestPixRectOf(FrameId frame) {
    float rect[4] = {}, client[4] = {}, clip[4] = {};
    FrameGetRects(frame, rect, client, clip);
    const float px = FrameGetPixelSize();
    const auto at = [px](float v, uint32_t limit) {
        return std::min(uint32_t(std::max(0.0f, v / px)), limit);
    };
    return {at(rect[0], kQuestPixWidth), at(rect[1], kQuestPixHeight), at(rect[2], kQuestPixWidth),
            at(rect[3], kQuestPixHeight)};
}

// The item frames of a frame list in order.
std::vector<FrameId> QuestPixItems(FrameId list) {
    std::vector<FrameId> items;
    FrameId item = 0;
    uint32_t code = 0;
    for (bool found = CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code); found;
         found = CtlFrameListFindItem(list, CTL_FRAME_LIST_AFTER, code, &item, &code))
        items.push_back(item);
    return items;
}

TEST_F(QuestLogPixel, TwoGroupsAndTheFollowedQuestsPage) {
    GiveQuests();
    Open();
    if (HasFatalFailure())
        return;
    const std::vector<uint32_t> screen = m_scene.Draw(12, kQuestPixClear, true);
    // The window with its art (out beyond its rectangle at the sides, below
    // and above) and a margin of the clear colour around it.
    const QuestPixRect w = QuestPixRectOf(m_window);
    const uint32_t x0 = w.x0 - 16, y0 = w.y0 - 16;
    const uint32_t x1 = std::min(w.x1 + 24, kQuestPixWidth);
    const uint32_t y1 = std::min(w.y1 + 24, kQuestPixHeight);
    const CPixelImage image =
        PixelFromArgb(screen.data(), kQuestPixWidth, x0, kQuestPixHeight - y1, x1 - x0, y1 - y0);
    PixelExpectGolden("tests/Vh/Ui/Game/Quest/GlPixel/Golden", "QuestLog", image,
                      kQuestPixTolerance, kQuestPixOutlierShare, "VH_UI_PIXEL_PPM");

    // How many pixels of a frame show a colour (the font shades its colour
    // at the glyphs' edges, where a shade may pass near another colour;
    // the glyphs' cores keep it).
    const auto shows = [&](FrameId frame, uint32_t color) {
        const QuestPixRect r = QuestPixRectOf(frame);
        return PixelCount(image, r.x0 - x0, r.y0 - y0, r.x1 - x0, r.y1 - y0,
                          [color](uint32_t got) { return QuestPixNear(got, color, 12); });
    };

    // Two groups, the first with the guide quest above the followed one.
    const FrameId list = CtlViewGetPage(FrameGetChild(m_window, QUEST_LOG_CHILD_LIST));
    const std::vector<FrameId> groups = QuestPixItems(FrameGetChild(list, QUEST_LIST_CHILD_GROUPS));
    ASSERT_EQ(groups.size(), 2u);
    const std::vector<FrameId> fields =
        QuestPixItems(FrameGetChild(groups[0], QUEST_GROUP_CHILD_ENTRIES));
    ASSERT_EQ(fields.size(), 2u);
    const FrameId guideName = FrameGetChild(fields[0], QUEST_ENTRY_CHILD_NAME);
    const FrameId followedName = FrameGetChild(fields[1], QUEST_ENTRY_CHILD_NAME);
    EXPECT_GT(QuestPixRectOf(guideName).y0, QuestPixRectOf(followedName).y0) << "guide first";
    // The followed quest's entry is selected: its name in the selected
    // colour, the idle entry's in the entries' colour.
    EXPECT_GT(shows(followedName, QUEST_ENTRY_COLOR_SELECTED),
              10 * shows(followedName, QUEST_ENTRY_COLOR) + 10);
    EXPECT_GT(shows(guideName, QUEST_ENTRY_COLOR),
              10 * shows(guideName, QUEST_ENTRY_COLOR_SELECTED) + 10);

    // The page: three steps, the first done in grey, the others open.
    const FrameId page = CtlViewGetPage(FrameGetChild(m_window, QUEST_LOG_CHILD_DETAILS));
    ASSERT_NE(page, 0u);
    const std::vector<FrameId> steps = QuestPixItems(FrameGetChild(page, QUEST_PAGE_CHILD_STEPS));
    ASSERT_EQ(steps.size(), 3u);
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const FrameId text = FrameGetChild(steps[i], QUEST_TASK_CHILD_TEXT);
        const bool done = i == 0;
        const uint32_t own = shows(text, done ? QUEST_TASK_COLOR_DONE : QUEST_TASK_COLOR_OPEN);
        const uint32_t other = shows(text, done ? QUEST_TASK_COLOR_OPEN : QUEST_TASK_COLOR_DONE);
        EXPECT_GT(own, 10 * other + 10) << other;
    }
}

}  // namespace
