// The message dialog on the controls' harness: the button rows its styles
// choose (layout goldens) with Enter and Escape, the result, check-box and
// link notifications, a kept dialog, a parent that destroys the dialog
// itself, the picture with and without the dialog image list, the skin hook
// and the size floor.
#include "Engine/Dialog/DlgMsg.h"

#include "Base/Os/Input.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/Golden.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using DlgMsgLines = std::vector<std::string>;

// Twenty words of twenty characters: several lines at any dialog width.
std::u16string DlgMsgLongText() {
    // 20 words of 20 characters and a space make 420 characters. The spaces are the places where a
    // line can break.
    std::u16string text;
    for (int i = 0; i < 20; ++i)
        text += std::u16string(20, u'w') + u" ";
    return text;
}

constexpr uint32_t kDlgMsgCode = 9;  // the dialog's code under the recording parent
// The children that carry a button class, the check box among them. Tests that walk this list have
// to expect 0 for those a style set does not create.
constexpr uint32_t kDlgMsgButtonCodes[] = {DLG_MSG_CHILD_BTN_2, DLG_MSG_CHILD_BTN_4,
                                           DLG_MSG_CHILD_BTN_5, DLG_MSG_CHILD_BTN_6,
                                           DLG_MSG_CHILD_CHECK};

// The skin classes the skin hook test pushes; they only pass messages on.
uint32_t DlgMsgTestButtonSkin(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Does nothing of its own: the test recognises a pushed class by its procedure, so buttons and
    // text each need a separate one.
    return FrameDefProc(hdr, p1, p2);
}
uint32_t DlgMsgTestTextSkin(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return FrameDefProc(hdr, p1, p2);
}
// The game's dialog class over the message dialog: answers the skin hook.
uint32_t DlgMsgTestDialogSkin(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Names the message dialog as the base class, so messages that FrameDefProc passes on from
    // here reach DlgMsgProc.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = DlgMsgProc;
    } else if (hdr->msgId == DLG_MSG_MSG_SKIN) {
        // The dialog lends its own structure through p2 and reads the procedures from it
        // afterwards. Returning 0 here ends the message without handing it to the base class.
        auto* skin = reinterpret_cast<DlgMsgSkin*>(p2);
        EXPECT_EQ(skin->buttonProc, nullptr) << "zeroed by the dialog";
        skin->buttonProc = DlgMsgTestButtonSkin;
        skin->textProc = DlgMsgTestTextSkin;
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Each dialog is made under a recording parent: Make builds and settles it, input or direct calls
// act on it, and Records("notify") returns what the parent was told since the last call. Frame
// calls go through Run, while mouse and key input is sent outside it.
class DlgMsgDialog : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        CTextFiles& files = StringFiles();
        files.SetLanguage(0, 100, 1);
        // The strings are stored under 100, the number given to SetLanguage above. The link in
        // string 1 has the id 5, which the link test expects back in the notification.
        files.Put(100, TextStringFile({
                           {1, TextRecordPlain(u"Leave the <a=5>guild</a>?")},
                           {2, TextRecordPlain(u"OK")},
                           {3, TextRecordPlain(u"Cancel")},
                           {4, TextRecordPlain(u"Yes")},
                           {5, TextRecordPlain(u"No")},
                           {6, TextRecordPlain(u"Do not ask again")},
                           {7, TextRecordPlain(DlgMsgLongText())},
                       }));
        // Ids start at 1, so coded[0] stays empty and Make can use 0 for "no message". The coded
        // strings are members because pointers into them are handed to the dialog.
        for (uint32_t id = 1; id <= 7; ++id)
            coded[id] = TextEncodeId(id);
        Run([this] { parent = CreateParent(u"P", 0, 0, 1024, 768); });
    }
    void TearDown() override {
        // Destroying the parent takes along the dialogs still under it. The image list belongs to
        // the dialog module and not to one dialog, so it is released separately, or it would carry
        // over into the next test.
        Run([this] {
            FrameDestroy(parent);
            DlgMsgReleaseImageList();
        });
        CCtlHarness::TearDown();
    }
    // A dialog with the message of string `text` (0: none) and every
    // caption set, laid out.
    FrameId Make(uint32_t styles, uint32_t text = 1, FrameProcFn proc = DlgMsgProc) {
        // The member always names the dialog made last; an earlier one that was not destroyed
        // stays under the parent. A test can pass its own class as proc to lay it over DlgMsgProc.
        Run([&] {
            dialog = FrameCreate(parent, styles, kDlgMsgCode, proc,
                                 text ? reinterpret_cast<uintptr_t>(coded[text].c_str()) : 0, u"D");
            // All four captions are set whatever the styles, so a caption for a button that does
            // not exist must be harmless; the skin test, for one, has no button 5. String numbers
            // are not button numbers: button 4 gets string 5 ("No") and button 5 gets string 3
            // ("Cancel").
            DlgMsgSetCaption(dialog, DLG_MSG_CHILD_BTN_2, coded[2].c_str());
            DlgMsgSetCaption(dialog, DLG_MSG_CHILD_BTN_4, coded[5].c_str());
            DlgMsgSetCaption(dialog, DLG_MSG_CHILD_BTN_5, coded[3].c_str());
            DlgMsgSetCaption(dialog, DLG_MSG_CHILD_BTN_6, coded[4].c_str());
            if (styles & DLG_MSG_STYLE_BTN_CHECK)
                DlgMsgSetCaption(dialog, DLG_MSG_CHILD_CHECK, coded[6].c_str());
        });
        // Lets the layout settle and then drops the records of the creation, so that the tests can
        // compare complete lists of notifications.
        for (int i = 0; i < 3; ++i)
            Tick(16);
        Records();
        return dialog;
    }
    // The id is kept after the dialog closes, so this asks the framework whether it still names a
    // frame.
    bool Alive() {
        bool alive = false;
        Run([&] { alive = FrameIsValid(dialog); });
        return alive;
    }
    // Gives 0 when the dialog has no child of that code, which the tests use to check that a part
    // is absent.
    FrameId Child(uint32_t code) {
        FrameId id = 0;
        Run([&] { id = FrameGetChild(dialog, code); });
        return id;
    }
    // The dialog's rectangle in screen units {x0, y0, x1, y1}.
    std::vector<float> Rect(FrameId id) {
        float frame[4] = {}, client[4], clip[4];
        Run([&] {
            // Runs the layout first, so that changes since the last tick are in the rectangle.
            FrameLayoutPass();
            FrameGetRects(id, frame, client, clip);
        });
        return {frame[0], frame[1], frame[2], frame[3]};
    }
    // A left click at the centre of a child of the dialog.
    void ClickChild(uint32_t code) {
        // Frame rectangles are in screen units with y upward, the mouse is in pixels with y
        // downward. So x is scaled by width / extent, and y is scaled likewise and then taken from
        // the height: with 768 pixels over 768 units, a centre at y 100 becomes pixel row 668.
        float centre[2] = {};
        uint32_t width = 0, height = 0;
        float extent[2] = {1, 1};
        Run([&] {
            FrameLayoutPass();
            float frame[4], client[4], clip[4];
            FrameGetRects(FrameGetChild(dialog, code), frame, client, clip);
            centre[0] = (frame[0] + frame[2]) / 2;
            centre[1] = (frame[1] + frame[3]) / 2;
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
        });
        // Move, Down and Up are the harness's own input calls and stay outside the Run above.
        // Settle follows, so the caller can check the outcome of the click at once.
        Move(int32_t(centre[0] * float(width) / extent[0]),
             int32_t(float(height) - centre[1] * float(height) / extent[1]));
        Down();
        Up();
        Settle();
    }
    // The dialog and its children relative to its bottom-left, with the
    // keys of each button.
    std::string Dump() {
        // Positions are written relative to the dialog's lower left corner, so the golden text
        // does not depend on where the dialog lies on the screen. Children appear in sibling
        // order, so a change in that order changes the golden file as well.
        std::string out;
        Run([&] {
            FrameLayoutPass();
            float at[4], client[4], clip[4];
            FrameGetRects(dialog, at, client, clip);
            char line[160];
            std::snprintf(line, sizeof(line), "dialog %.2f x %.2f\n", at[2] - at[0], at[3] - at[1]);
            out += line;
            for (FrameId child = FrameGetFirstChild(dialog); child;
                 child = FrameGetNextSibling(child)) {
                float r[4];
                FrameGetRects(child, r, client, clip);
                const uint32_t code = FrameGetChildCode(child);
                std::snprintf(line, sizeof(line), "  code %u (%.2f %.2f %.2f %.2f)", code,
                              r[0] - at[0], r[1] - at[1], r[2] - at[0], r[3] - at[1]);
                out += line;
                // The keys are read from the button styles: the default button answers Enter and
                // the cancel button Escape. One button can carry both, as the only button of a
                // plain dialog does.
                if (FrameTestStyles(child, CTLBTN_STYLE_DEFAULT))
                    out += " enter";
                if (FrameTestStyles(child, CTLBTN_STYLE_CANCEL))
                    out += " escape";
                out += "\n";
            }
        });
        return out;
    }
    // The buttons of the row sorted left to right: right-aligned, without
    // gaps, each at least the minimum wide.
    void ExpectRowRightAligned(const char* label) {
        // Collects the buttons that exist, leaving out the check box, which is not held to the
        // rules of the row.
        std::vector<std::vector<float>> row;
        for (uint32_t code : kDlgMsgButtonCodes)
            if (code != DLG_MSG_CHILD_CHECK)
                if (const FrameId id = Child(code))
                    row.push_back(Rect(id));
        ASSERT_FALSE(row.empty()) << label;
        // Vectors compare element by element from x0 on, so this sorts by left edge.
        std::sort(row.begin(), row.end());
        const std::vector<float> whole = Rect(dialog);
        EXPECT_FLOAT_EQ(row.back()[2], whole[2]) << label << ": against the right edge";
        for (size_t i = 0; i < row.size(); ++i) {
            EXPECT_GE(row[i][2] - row[i][0], DLG_MSG_MIN_BUTTON_WIDTH) << label;
            EXPECT_FLOAT_EQ(row[i][1], whole[1]) << label << ": on the bottom edge";
            // Each button's right edge has to be the next one's left edge. The last button has no
            // neighbour and was compared with the dialog's edge above.
            if (i + 1 < row.size()) {
                EXPECT_FLOAT_EQ(row[i][2], row[i + 1][0]) << label << ": no gap";
            }
        }
    }
    FrameId parent = 0;
    // The dialog that Make created last; the helpers act on this one. It is not cleared when the
    // dialog closes.
    FrameId dialog = 0;
    // Indexed by string id, 1 to 7.
    std::u16string coded[8];
};

// One style set with the notifications expected from the two keys. The name labels failures and is
// also written to the golden trace, so renaming a case changes the golden file.
struct DlgMsgRowCase {
    const char* name;
    uint32_t styles;
    uint32_t enterNotify;
    uint32_t escapeNotify;
};
// Which buttons each style set gives and the notification of Enter and Escape.
const DlgMsgRowCase kDlgMsgRows[] = {
    {"none: button 2 for both keys", 0, DLG_MSG_NOTIFY_BTN_2, DLG_MSG_NOTIFY_BTN_2},
    {"cancel alone: still button 2", DLG_MSG_STYLE_BTN_CANCEL, DLG_MSG_NOTIFY_BTN_2,
     DLG_MSG_NOTIFY_BTN_2},
    {"pair: 6 default, 4 cancel", DLG_MSG_STYLE_BTN_PAIR, DLG_MSG_NOTIFY_BTN_6,
     DLG_MSG_NOTIFY_BTN_4},
    {"pair with cancel: 6, 4 keyless, 2", DLG_MSG_STYLE_BTN_PAIR | DLG_MSG_STYLE_BTN_CANCEL,
     DLG_MSG_NOTIFY_BTN_6, DLG_MSG_NOTIFY_BTN_2},
    {"half a pair (low): button 2", DLG_MSG_STYLE_BTN_PAIR_LOW, DLG_MSG_NOTIFY_BTN_2,
     DLG_MSG_NOTIFY_BTN_2},
    {"half a pair (high): button 2", DLG_MSG_STYLE_BTN_PAIR_HIGH, DLG_MSG_NOTIFY_BTN_2,
     DLG_MSG_NOTIFY_BTN_2},
    {"five: both keys", DLG_MSG_STYLE_BTN_5, DLG_MSG_NOTIFY_BTN_5, DLG_MSG_NOTIFY_BTN_5},
    {"five with cancel: 5 and 2", DLG_MSG_STYLE_BTN_5 | DLG_MSG_STYLE_BTN_CANCEL,
     DLG_MSG_NOTIFY_BTN_5, DLG_MSG_NOTIFY_BTN_2},
    {"the pair wins over five without cancel", DLG_MSG_STYLE_BTN_5 | DLG_MSG_STYLE_BTN_PAIR,
     DLG_MSG_NOTIFY_BTN_6, DLG_MSG_NOTIFY_BTN_4},
    {"pair, check box and picture",
     DLG_MSG_STYLE_BTN_PAIR | DLG_MSG_STYLE_BTN_CHECK | DLG_MSG_STYLE_IMAGE_0, DLG_MSG_NOTIFY_BTN_6,
     DLG_MSG_NOTIFY_BTN_4},
};

// Builds a line in the form the parent records: the child's code, the notification and its value.
// A link with id 5, for example, gives "notify 9", the link notification's number and then 5.
std::string DlgMsgNote(uint32_t id, uintptr_t p1) {
    return "notify " + std::to_string(kDlgMsgCode) + " " + std::to_string(id) + " " +
           std::to_string(p1);
}

TEST_F(DlgMsgDialog, StylesChooseTheButtonRow) {
    // The cases are gathered into one trace and compared at the end, so their order in the table
    // is part of the golden file.
    std::string trace;
    for (const DlgMsgRowCase& row : kDlgMsgRows) {
        Make(row.styles);
        trace += std::string("case ") + row.name + "\n" + Dump();
        ExpectRowRightAligned(row.name);
        // The parent stays for the whole test, so each dialog has to go before the next case makes
        // its own.
        Run([&] { FrameDestroy(dialog); });
    }
    GoldenCompare(GoldenPath("tests/Engine/Dialog/Golden", "DlgMsgButtonRows"), trace);
}

TEST_F(DlgMsgDialog, EnterAndEscapeReachTheirButtonsAndClose) {
    for (const DlgMsgRowCase& row : kDlgMsgRows) {
        Make(row.styles);
        // Comparing the whole list also proves that the key caused exactly one notification.
        Key(OS_KEY_ENTER);
        EXPECT_EQ(Records("notify"), DlgMsgLines{DlgMsgNote(row.enterNotify, 0)}) << row.name;
        EXPECT_FALSE(Alive()) << row.name;
        // Enter closed the first dialog, so Escape needs a new one with the same styles.
        Make(row.styles);
        Key(OS_KEY_ESC);
        EXPECT_EQ(Records("notify"), DlgMsgLines{DlgMsgNote(row.escapeNotify, 0)}) << row.name;
        EXPECT_FALSE(Alive()) << row.name;
    }
}

TEST_F(DlgMsgDialog, ButtonsCheckBoxAndLinksNotifyTheParent) {
    Make(DLG_MSG_STYLE_BTN_PAIR | DLG_MSG_STYLE_BTN_CANCEL | DLG_MSG_STYLE_BTN_CHECK);
    Run([&] { EXPECT_FALSE(DlgMsgGetChecked(dialog)); });
    // The value in the notification is the new state: 1 after this click and 0 after the next.
    ClickChild(DLG_MSG_CHILD_CHECK);
    EXPECT_EQ(Records("notify"), DlgMsgLines{DlgMsgNote(DLG_MSG_NOTIFY_CHECK, 1)});
    ASSERT_TRUE(Alive()) << "the check box never closes the dialog";
    Run([&] { EXPECT_TRUE(DlgMsgGetChecked(dialog)); });
    ClickChild(DLG_MSG_CHILD_CHECK);
    EXPECT_EQ(Records("notify"), DlgMsgLines{DlgMsgNote(DLG_MSG_NOTIFY_CHECK, 0)});
    Run([&] {
        DlgMsgSetChecked(dialog, true);
        EXPECT_TRUE(DlgMsgGetChecked(dialog));
    });
    EXPECT_TRUE(Records("notify").empty()) << "setting the state notifies nothing";
    // The parent reads the check box when the result arrives.
    bool checkedAtResult = false;
    // The reaction runs while the notification is being delivered, so this shows that the dialog
    // and its check box still exist at that moment. The box was set to checked just above, and
    // true is therefore expected.
    SetParentReaction(
        [&](FrameId child, uint32_t, uintptr_t) { checkedAtResult = DlgMsgGetChecked(child); });
    ClickChild(DLG_MSG_CHILD_BTN_4);
    EXPECT_EQ(Records("notify"), DlgMsgLines{DlgMsgNote(DLG_MSG_NOTIFY_BTN_4, 0)});
    EXPECT_TRUE(checkedAtResult);
    EXPECT_FALSE(Alive());
    // Taken away before the next part, whose link notification would otherwise run it again.
    SetParentReaction(nullptr);

    // A link in the message reports its id and closes the dialog.
    Make(0);
    // The message text is a scrolling view, so its links are children of the view's page and not
    // of the dialog. They are told from other children of the page by their code.
    std::vector<FrameId> links;
    Run([&] {
        const FrameId page = CtlViewGetPage(FrameGetChild(dialog, DLG_MSG_CHILD_TEXT));
        for (FrameId child = FrameGetFirstChild(page); child; child = FrameGetNextSibling(child))
            if (FrameGetChildCode(child) == CTLML_CODE_LINK)
                links.push_back(child);
    });
    ASSERT_EQ(links.size(), 1u);
    // Sends the link its click message directly, so the test does not depend on where the word was
    // laid out. The expected value 5 comes from the tag in string 1.
    Run([&] { FrameSendMsg(links[0], CTLTEXTBTN_MSG_CLICK, 0, 0); });
    EXPECT_EQ(Records("notify"), DlgMsgLines{DlgMsgNote(DLG_MSG_NOTIFY_LINK, 5)});
    EXPECT_FALSE(Alive());
}

TEST_F(DlgMsgDialog, AKeptDialogStaysAndAParentMayCloseItFirst) {
    Make(DLG_MSG_STYLE_BTN_PAIR | DLG_MSG_STYLE_KEEP_OPEN);
    // With a pair and no cancel button, Escape belongs to button 4. The second notification can
    // only arrive because the first did not close the dialog.
    ClickChild(DLG_MSG_CHILD_BTN_6);
    Key(OS_KEY_ESC);
    EXPECT_EQ(Records("notify"), (DlgMsgLines{DlgMsgNote(DLG_MSG_NOTIFY_BTN_6, 0),
                                              DlgMsgNote(DLG_MSG_NOTIFY_BTN_4, 0)}));
    EXPECT_TRUE(Alive()) << "kept after both";

    // A parent that destroys the dialog in its handling: nothing touches it after.
    Make(0);
    SetParentReaction([](FrameId child, uint32_t, uintptr_t) { FrameDestroy(child); });
    ClickChild(DLG_MSG_CHILD_BTN_2);
    EXPECT_EQ(Records("notify"), DlgMsgLines{DlgMsgNote(DLG_MSG_NOTIFY_BTN_2, 0)});
    EXPECT_FALSE(Alive());
}

TEST_F(DlgMsgDialog, APictureWithoutTheImageListIsEmptyUntilSet) {
    Make(DLG_MSG_STYLE_IMAGE_1);
    // The style alone creates the picture child and gives it its place, even with no image list
    // set.
    const FrameId picture = Child(DLG_MSG_CHILD_IMAGE);
    ASSERT_NE(picture, 0u);
    const std::vector<float> at = Rect(picture), whole = Rect(dialog);
    EXPECT_FLOAT_EQ(at[2] - at[0], DLG_MSG_IMAGE_SIZE);
    EXPECT_FLOAT_EQ(at[3] - at[1], DLG_MSG_IMAGE_SIZE);
    EXPECT_FLOAT_EQ(at[0], whole[0]) << "at the top left";
    EXPECT_FLOAT_EQ(at[3], whole[3]);
    // The number of models on the picture's layer tells whether it has anything to draw; 0 means
    // that it is empty.
    uint32_t models = 0;
    Run([&] { FrameContentGetModels(picture, CTLIMG_LAYER, &models); });
    EXPECT_EQ(models, 0u);

    HGrMaterial material = nullptr;
    Run([&] {
        // The test owns this material and keeps its reference until the models have been counted
        // below.
        material = GrMaterialCreateSolid(0xff808080, 0, 0);
        DlgMsgSetImage(dialog, CtlImgImage{material, {1, 1}, {0, 0}, {56, 56}});
    });
    Tick(16);
    Tick(16);
    Run([&] {
        FrameContentGetModels(picture, CTLIMG_LAYER, &models);
        HandleClose(HandleFrom(material));
    });
    EXPECT_EQ(models, 1u);
    // A dialog without a picture style ignores the picture message.
    Make(0);
    EXPECT_EQ(Child(DLG_MSG_CHILD_IMAGE), 0u);
    Run([&] {
        // Besides not failing, the call must not create a picture child.
        DlgMsgSetImage(dialog, CtlImgImage{nullptr, {1, 1}, {0, 0}, {56, 56}});
        EXPECT_EQ(FrameGetChild(dialog, DLG_MSG_CHILD_IMAGE), 0u);
    });
}

TEST_F(DlgMsgDialog, TheImageListGivesThePictureOfTheStyle) {
    Run([&] {
        // Three images are allocated but only index 2 gets content, so the same list serves for a
        // picture that is drawn and for one that stays empty.
        HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB8888, 0, 0, Coord2u{16, 16});
        HGrTexture source = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, Coord2u{16, 16}, 0,
                                                 GR_TEXTURE_BLIT_SOURCE | GR_TEXTURE_NO_MIP_LEVELS);
        for (uint32_t i = 0; i < 3; ++i)
            FrameImageListAllocImage(list);
        FrameImageListSetImage(list, 2, source, Coord2u{0, 0}, 0, 0);
        // The test gives up its texture here, before any dialog uses the list, so the picture
        // drawn later cannot rest on the test's reference.
        HandleClose(HandleFrom(source));
        DlgMsgSetImageList(list);
        DlgMsgSetImageList(list);       // replacing keeps one reference and one quit handler
        HandleClose(HandleFrom(list));  // the dialog module keeps its own
    });
    Make(DLG_MSG_STYLE_IMAGE_2 | DLG_MSG_STYLE_IMAGE_0);  // image 2 wins
    uint32_t models = 0;
    Run([&] {
        FrameContentGetModels(FrameGetChild(dialog, DLG_MSG_CHILD_IMAGE), CTLIMG_LAYER, &models);
    });
    EXPECT_EQ(models, 1u);
    Run([&] { FrameDestroy(dialog); });
    // Image 0 was never written: the picture stays empty.
    Make(DLG_MSG_STYLE_IMAGE_0);
    // The count is still 1 from the first dialog, so the 0 expected below has to come from this
    // call.
    Run([&] {
        FrameContentGetModels(FrameGetChild(dialog, DLG_MSG_CHILD_IMAGE), CTLIMG_LAYER, &models);
    });
    EXPECT_EQ(models, 0u);
}

// A list with fewer images than the style asks for (the list comes from
// art files): the picture stays empty and the refusal is logged.
TEST_F(DlgMsgDialog, AStyleBeyondTheImageListLeavesThePictureEmpty) {
    // Two images are allocated and index 1 is freed again. Style image 2 then lies past the end of
    // the list, and image 1 lies within it but holds nothing; both have to be refused.
    Run([&] {
        HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB8888, 0, 0, Coord2u{16, 16});
        FrameImageListAllocImage(list);
        FrameImageListAllocImage(list);
        FrameImageListFreeImage(list, 1);
        DlgMsgSetImageList(list);
        HandleClose(HandleFrom(list));
    });
    for (const uint32_t styles : {DLG_MSG_STYLE_IMAGE_2, DLG_MSG_STYLE_IMAGE_1}) {
        // A new capture for each case, so that only this dialog's messages are counted.
        CLogCapture log;
        Make(styles);
        // Starts at 1, so that a call which wrote nothing would fail the check.
        uint32_t models = 1;
        Run([&] {
            FrameContentGetModels(FrameGetChild(dialog, DLG_MSG_CHILD_IMAGE), CTLIMG_LAYER,
                                  &models);
        });
        EXPECT_EQ(models, 0u) << styles;
        const std::vector<std::u16string> lines = log.DrainText();
        // Exactly one line is expected although Make runs several ticks: the refusal must not be
        // logged again with each of them.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::u16string& line) {
                                    return line.find(u"holds no image") != std::u16string::npos;
                                }),
                  1)
            << styles;
        Run([&] { FrameDestroy(dialog); });
    }
}

TEST_F(DlgMsgDialog, TheSkinHookPushesClassesOverButtonsAndText) {
    // The styles create the check box and every button except 5.
    Make(DLG_MSG_STYLE_BTN_PAIR | DLG_MSG_STYLE_BTN_CANCEL | DLG_MSG_STYLE_BTN_CHECK, 1,
         DlgMsgTestDialogSkin);
    Run([&] {
        // Make was given neither of these styles, so what is found here was added by the dialog
        // itself.
        EXPECT_TRUE(FrameTestStyles(dialog, FRAME_STYLE_MODAL | FRAME_STYLE_POPUP));
        for (uint32_t code : kDlgMsgButtonCodes) {
            const FrameId child = FrameGetChild(dialog, code);
            if (code == DLG_MSG_CHILD_BTN_5) {
                // Button 5 is not part of this row, so its absence is checked and the class check
                // skipped.
                EXPECT_EQ(child, 0u);
                continue;
            }
            EXPECT_TRUE(FrameHasClass(child, DlgMsgTestButtonSkin)) << code;
        }
        const FrameId view = FrameGetChild(dialog, DLG_MSG_CHILD_TEXT);
        // The text must have its own class and not the buttons' one, which shows that the two
        // procedures of the skin are applied separately.
        EXPECT_TRUE(FrameHasClass(view, DlgMsgTestTextSkin));
        EXPECT_FALSE(FrameHasClass(view, DlgMsgTestButtonSkin));
    });
}

TEST_F(DlgMsgDialog, TheSizeNeverFallsBelowTheFloor) {
    Make(0, 0);  // no message: only a button
    // With no message the content asks for little room, so the size has to be exactly the minimum.
    // The button row must still sit at the edges of this enlarged dialog.
    std::vector<float> at = Rect(dialog);
    EXPECT_FLOAT_EQ(at[2] - at[0], DLG_MSG_MIN_WIDTH);
    EXPECT_FLOAT_EQ(at[3] - at[1], DLG_MSG_MIN_HEIGHT);
    ExpectRowRightAligned("empty");
    Run([&] { FrameDestroy(dialog); });
    // A long message wraps within the measured width.
    for (uint32_t styles : {0u, DLG_MSG_STYLE_WIDE, DLG_MSG_STYLE_IMAGE_1}) {
        Make(styles, 7);
        at = Rect(dialog);
        // The upper limits are 560 for a wide dialog, 400 with a picture and 360 for a plain one.
        // Any other style that is not 0 counts as the picture case here, so a style added to the
        // loop needs a look at this line.
        const float most = (styles & DLG_MSG_STYLE_WIDE) ? 560 : (styles ? 400 : 360);
        EXPECT_LE(at[2] - at[0], most) << styles;
        EXPECT_GE(at[2] - at[0], DLG_MSG_MIN_WIDTH) << styles;
        EXPECT_GT(at[3] - at[1], DLG_MSG_MIN_HEIGHT)
            << styles << ": the text wraps over several lines";
        // The text view must end within the dialog, or wrapped lines would run past its right
        // edge.
        const std::vector<float> text = Rect(Child(DLG_MSG_CHILD_TEXT));
        EXPECT_LE(text[2], at[2]) << styles;
        Run([&] { FrameDestroy(dialog); });
    }
}

// The application's quit event releases the module's reference: the handle
// records a start and stop of the event system leave behind are the same
// with a list set (twice) as without one.
TEST(DlgMsgImageList, TheQuitEventReleasesTheModulesReference) {
    // Starts and stops the event system itself instead of using the harness, because the count is
    // needed after the stop. It returns how many handle records were gained between the two;
    // chunks is only there because the call fills it in.
    auto leftAfterStop = [](bool withList) {
        EXPECT_TRUE(CGameThread::Start());
        unsigned before = 0, after = 0, chunks = 0;
        HandleGetCounts(&before, &chunks);
        if (withList) {
            EXPECT_TRUE(CGameThread::Run([] {
                HFrameImageList list =
                    FrameImageListCreate(GR_FORMAT_ARGB8888, 0, 0, Coord2u{16, 16});
                DlgMsgSetImageList(list);
                DlgMsgSetImageList(list);
                // With the test's own reference gone, only the dialog module still holds the list
                // when the event system stops.
                HandleClose(HandleFrom(list));
            }));
        }
        CGameThread::Stop();
        HandleGetCounts(&after, &chunks);
        // Widened before subtracting: the count may fall, and unsigned arithmetic would wrap
        // around.
        return int64_t(after) - int64_t(before);
    };
    // The event system may leave records of its own behind, so the run with a list is compared
    // with a run without one and not with 0.
    const int64_t baseline = leftAfterStop(false);
    EXPECT_EQ(leftAfterStop(true), baseline);
}

}  // namespace
