// Forms: loading form texts (duplicate names, clamped values, missing design
// sizes, malformed lines), forms from tables, and the placement of a form's
// children through the layout pass (edge anchoring, screen controls,
// "contain" scaling, unknown forms).
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameInt.h"

#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using FrmFormRect = std::array<float, 4>;

// Fixture for forms. The helpers make their engine calls inside Run and bring results out through
// captured locals, so the tests can compare plain values after Run returns.
class FrameForm : public CFrameHarness {
protected:
    void Load(const std::string& text) {
        // The length is passed separately and comes from size(), so the string's terminator is not
        // part of the form text.
        Run([&] { FrameLoadFormsFromData(text.data(), text.size()); });
    }
    // A window at (10, 20) of size w x h holding the named children.
    FrameId Window(float w, float h, std::initializer_list<const char16_t*> children) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(0, 0, 0, CFrameLog::ClassA(), 0, u"Window");
            const float offset[2] = {10, 20}, size[2] = {w, h};
            FrameSetRect(id, offset, size);
            // Children get a name but no rectangle, so wherever they end up is the work of the
            // layout pass or of the form.
            for (const char16_t* name : children)
                FrameCreate(id, 0, 0, CFrameLog::ClassB(), 0, name);
        });
        return id;
    }
    // Returns the child's frame rectangle as left, bottom, right, top in screen units with y
    // growing upwards. The client and clip rectangles are only there because the call fills them
    // too.
    FrmFormRect Child(FrameId window, const char16_t* name) {
        FrmFormRect r{}, client{}, clip{};
        Run([&] {
            FrameGetRects(FrameGetChildByName(window, name), r.data(), client.data(), clip.data());
        });
        return r;
    }
    // The tick after the form runs the layout pass; without it Child could still read the old
    // placement.
    void Apply(FrameId window, const char16_t* form) {
        Run([&] { FrameApplyForm(window, form); });
        Tick(16);
    }
    uint32_t Forms() {
        uint32_t count = 0;
        Run([&] { count = FrameFormCount(); });
        return count;
    }
};

// A control line is x, y, width, height and anchor letters, with y measured down from the top.
// "Dlg" and "DLG" differ only in case to provoke the duplicate, and "rt" is lower case to show
// that the letters may be.
constexpr const char* FRM_FORM_TEXT =
    "[Dlg]\n"
    "DefSize=400,300\n"
    "Ok=10,20,100,30,LR\n"
    "Cancel=300,20,80,30,rt\n"
    "Tip=50,60,40,20,SLT\n"
    "Mid=0,0,60,20,HV\n"
    "[DLG]\n"
    "DefSize=10,10\n"
    "Ok=0,0,5,5,LT\n"
    "[Big]\n"
    "DefSize=800,600\n"
    "ScaleMode=Contain\n"
    "Pic=0,0,800,600,LT\n";

TEST_F(FrameForm, ChildrenKeepTheirEdgesInAWiderWindow) {
    // Capturing starts before Load so that messages logged while the text is read are included.
    CLogCapture log;
    Load(FRM_FORM_TEXT);
    EXPECT_EQ(Forms(), 2u);  // "DLG" is "Dlg" again: reported and skipped
    bool reported = false;
    for (const std::u16string& line : log.DrainText())
        reported |= line.find(u"Form 'DLG' hashes to same value") != std::u16string::npos;
    EXPECT_TRUE(reported);

    // 100 wider than the 400 x 300 design but just as high, so only the horizontal anchors have
    // slack to share out. "Other" has no line in the form.
    const FrameId window = Window(500, 300, {u"Ok", u"Cancel", u"Mid", u"Other"});
    // Lays the children out once before the form, so that the rectangle kept for "Other" is a
    // settled one.
    Tick(16);
    const FrmFormRect before = Child(window, u"Other");
    Apply(window, u"Dlg");
    // LR: 100 wide in the design, 100 more in a window 100 wider; y from the
    // design's centre: top-down 20, so 300 - 20 - 30 from the bottom.
    EXPECT_EQ(Child(window, u"Ok"), (FrmFormRect{20, 270, 220, 300}));
    // R: 20 from the right edge as in the design (400 - 300 - 80).
    EXPECT_EQ(Child(window, u"Cancel"), (FrmFormRect{410, 270, 490, 300}));
    // H and V: centred on the window.
    EXPECT_EQ(Child(window, u"Mid"), (FrmFormRect{230, 160, 290, 180}));
    EXPECT_EQ(Child(window, u"Other"), before);  // not in the form
    // Both start as the opposite of what is expected, so a call that gave no answer would fail the
    // test.
    bool controls[2] = {false, true};
    Run([&] {
        controls[0] = FrameHasFormControl(FrameGetChildByName(window, u"Ok"));
        controls[1] = FrameHasFormControl(FrameGetChildByName(window, u"Other"));
    });
    EXPECT_TRUE(controls[0]);
    EXPECT_FALSE(controls[1]);
}

TEST_F(FrameForm, AScreenControlStaysOnTheScreenWhenItsParentMoves) {
    Load(FRM_FORM_TEXT);
    const FrameId window = Window(500, 300, {u"Tip"});
    // The top edge is 768 - 60 = 708 and the bottom 708 - 20 = 688. The window's own offset of
    // (10, 20) does not enter.
    Apply(window, u"Dlg");
    // 50 from the screen's left, 60 below its top (768 high).
    EXPECT_EQ(Child(window, u"Tip"), (FrmFormRect{50, 688, 90, 708}));
    Run([&] {
        const float offset[2] = {200, 100};
        FrameMove(window, offset);
    });
    // Gives the layout pass its chance to carry the child along with the window, which is what the
    // second check rules out.
    Tick(16);
    EXPECT_EQ(Child(window, u"Tip"), (FrmFormRect{50, 688, 90, 708}));
}

TEST_F(FrameForm, ContainScalesTheFormAndCentresIt) {
    Load(FRM_FORM_TEXT);
    const FrameId window = Window(1600, 1000, {u"Pic"});
    Apply(window, u"Big");
    // 1000 / 600 = 1.6667 (the smaller factor): 1333 x 1000, centred across.
    const FrmFormRect r = Child(window, u"Pic");
    // Exact compares work because the placed edges are whole units: 800 * 1.6667 = 1333.3 gives
    // 1333, and half of the 266.7 left over gives 133.
    EXPECT_EQ(r[2] - r[0], 1333);
    EXPECT_EQ(r[3] - r[1], 1000);
    EXPECT_EQ(r[0], 10 + 133);
    EXPECT_EQ(r[1], 20);
}

TEST_F(FrameForm, AnUnknownFormChangesNothing) {
    Load(FRM_FORM_TEXT);
    const FrameId window = Window(500, 300, {u"Ok"});
    Tick(16);
    const FrmFormRect before = Child(window, u"Ok");
    Apply(window, u"Nope");
    EXPECT_EQ(Child(window, u"Ok"), before);
    // Starts at 1 so that the zeros below must have been written by the call: a window without a
    // form reports a design size of 0 x 0.
    uint32_t def[2] = {1, 1};
    Run([&] { FrameGetFormDefSize(window, def); });
    EXPECT_EQ(def[0], 0u);
    EXPECT_EQ(def[1], 0u);
}

TEST_F(FrameForm, BadValuesAreClampedOrLoggedAndTheRestLoads) {
    CLogCapture log;
    Load(
        "[NoDef]\n"
        "Ctl=0,0,10,10,RB\n"
        "[Wide]\n"
        "DefSize=100000,-5\n"
        "ScaleMode=contain\n"
        "Far=70000,-40000,-3,99999,LT,abc\n"
        "garbage line without equals\n"
        "[Last]\n"
        "DefSize=50,50\n"
        "X=1,2,3,4,LT\n");
    // A faulty line costs neither its form nor the ones after it: all three sections count.
    EXPECT_EQ(Forms(), 3u);
    // Drained once and kept, because has searches the same lines several times.
    std::vector<std::u16string> lines = log.DrainText();
    const auto has = [&](const char16_t* text) {
        for (const std::u16string& line : lines)
            if (line.find(text) != std::u16string::npos)
                return true;
        return false;
    };
    // R and B measure from the far edges of the design, so a missing DefSize is reported once for
    // the width and once for the height.
    EXPECT_TRUE(has(u"Control 'Ctl' in form 'NoDef' requires a non-zero 'DefSize' width value"));
    EXPECT_TRUE(has(u"Control 'Ctl' in form 'NoDef' requires a non-zero 'DefSize' height value"));
    EXPECT_TRUE(has(u"x 70000 of 'Far' in form 'Wide' clamped to 32767"));
    EXPECT_TRUE(has(u"without a 'DefSize': not scaled"));  // the height clamped to 0
    bool checked = false;
    Run([&] { checked = FrameFormsCheck(); });
    EXPECT_TRUE(checked);

    const FrameId window = Window(300, 200, {u"Far"});
    // The form asks for "contain", but with a design height of 0 there is no factor to scale by,
    // so the clamped numbers below arrive unscaled.
    Apply(window, u"Wide");
    const FrmFormRect r = Child(window, u"Far");
    EXPECT_EQ(r[0], 10 + 32767);    // x clamped
    EXPECT_EQ(r[3] - r[1], 65535);  // height clamped; width -3 became 0 and was negotiated
}

TEST_F(FrameForm, AFormFileThatCannotBeReadIsLoggedByName) {
    CLogCapture log;
    bool loaded = true;
    // loaded starts as true, so the false below has to come from the call.
    Run([&] { loaded = FrameLoadForms(u"/nonexistent/verdanthold-forms.ini"); });
    EXPECT_FALSE(loaded);
    bool named = false;
    for (const std::u16string& line : log.DrainText())
        named |= line.find(u"Frame: Failed to load form file /nonexistent/verdanthold-forms.ini") !=
                 std::u16string::npos;
    EXPECT_TRUE(named);
    // Also relies on no forms being left over from another test.
    EXPECT_EQ(Forms(), 0u);
}

TEST_F(FrameForm, AFormFromATablePlacesChildrenByCode) {
    FrameId window = 0;
    Run([&] {
        window = FrameCreate(0, 0, 0, CFrameLog::ClassA(), 0, nullptr);
        const float offset[2] = {0, 0}, size[2] = {300, 200};
        FrameSetRect(window, offset, size);
        // The child has code 7 and no name; the first value of a table row is matched against that
        // code.
        FrameCreate(window, 0, 7, CFrameLog::ClassB(), 0, nullptr);
        const uint32_t def[2] = {300, 200};
        const uint32_t rows[1][8] = {{7, 5, 6, 40, 10, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0}};
        // Registering also ties the form to the window, so no FrameApplyForm call follows. The row
        // reads code, x, y, width, height, anchors.
        FrameRegisterForm(window, u"Coded", def, 1, rows);
        // A second registration of the name keeps the first table.
        const uint32_t other[1][8] = {{7, 100, 100, 1, 1, FRAME_FORM_LEFT, 0, 0}};
        // Names match without regard to case, so "coded" is "Coded" again. Had this table won, the
        // child would be 1 x 1 with its left edge at 100.
        FrameRegisterForm(window, u"coded", def, 1, other);
    });
    Tick(16);
    FrmFormRect r{}, client{}, clip{};
    Run([&] { FrameGetRects(FrameGetChild(window, 7), r.data(), client.data(), clip.data()); });
    EXPECT_EQ(r, (FrmFormRect{5, 200 - 6 - 10, 45, 200 - 6}));
}

}  // namespace
