// The default procedures of the control library: Tab navigation inside
// dialogs, focus on click and on activation, the enable cascade and the
// element drawing of a bare control.
#include "Engine/Controls/Ctl.h"

#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <map>
#include <string>
#include <vector>

namespace {

using CtlDefNames = std::vector<std::string>;

// Builds frames from a tree string: tokens separated by blanks, "{" opens
// the children of the token before it, "}" closes them. A name starting
// with "dlg" is a dialog (class B over CtlDefDlgProc), with "box" a plain
// container (class C), anything else a control (class A over CtlDefProc).
// Marks after the name: '*' tab stop, '-' disabled, '~' hidden, '^' popup.
// Every frame is 50 x 50 at (60 * its index among its siblings, 0) of its
// parent, dialogs and containers 900 x 300.
class CtlDefTree : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        CFrameLog::Of(CFrameLog::ClassA()).base = CtlDefProc;
        CFrameLog::Of(CFrameLog::ClassA()).quiet = true;
        CFrameLog::Of(CFrameLog::ClassB()).base = CtlDefDlgProc;
        CFrameLog::Of(CFrameLog::ClassB()).quiet = true;
        CFrameLog::Of(CFrameLog::ClassC()).quiet = true;
    }
    void TearDown() override {
        CFrameLog::Reset();
        CFrameHarness::TearDown();
    }

    void Build(const std::string& tree) {
        Run([&] {
            std::vector<FrameId> parents = {0};
            std::vector<unsigned> counts = {0};
            FrameId last = 0;
            std::istringstream words(tree);
            std::string word;
            while (words >> word) {
                if (word == "{") {
                    parents.push_back(last);
                    counts.push_back(0);
                    continue;
                }
                if (word == "}") {
                    parents.pop_back();
                    counts.pop_back();
                    continue;
                }
                std::string name = word;
                uint32_t styles = 0;
                while (!name.empty() &&
                       std::string("*-~^").find(name.back()) != std::string::npos) {
                    const char mark = name.back();
                    styles |= mark == '*'   ? CTL_STYLE_TAB_STOP
                              : mark == '-' ? FRAME_STYLE_DISABLED
                              : mark == '~' ? FRAME_STYLE_HIDDEN
                                            : FRAME_STYLE_POPUP;
                    name.pop_back();
                }
                const bool dialog = name.rfind("dlg", 0) == 0, box = name.rfind("box", 0) == 0;
                const FrameProcFn proc = dialog ? CFrameLog::ClassB()
                                         : box  ? CFrameLog::ClassC()
                                                : CFrameLog::ClassA();
                const std::u16string wide(name.begin(), name.end());
                last =
                    FrameCreate(parents.back(), styles, counts.back() + 1, proc, 0, wide.c_str());
                const float offset[2] = {60.0f * float(counts.back()) + 10.0f, 10.0f};
                const float big[2] = {900, 300}, small[2] = {50, 50};
                FrameSetRect(last, offset, dialog || box ? big : small);
                FrameSetMouseFlags(last, FRAME_MOUSE_LEFT | FRAME_MOUSE_RIGHT, 0);
                if (parents.size() == 1)
                    m_tops.push_back(last);
                ++counts.back();
                m_ids[name] = last;
                m_names[last] = name;
            }
        });
        Tick(16);
    }
    FrameId Id(const std::string& name) {
        return m_ids.at(name);
    }
    std::string FocusName() {
        FrameId focus = 0;
        Run([&] { focus = FrameGetKeyFocus(); });
        return focus ? m_names.count(focus) ? m_names[focus] : "?" : "none";
    }
    void Focus(const std::string& name) {
        Run([&] { FrameSetKeyFocus(name == "none" ? 0 : Id(name)); });
    }
    // "tab", "stab" (Shift+Tab), "ctab" (Ctrl+Tab): the focus after each.
    CtlDefNames Keys(const std::vector<std::string>& keys) {
        CtlDefNames out;
        for (const std::string& key : keys) {
            uint32_t modifier = 0;
            if (key == "stab")
                modifier = OS_KEY_SHIFT;
            else if (key == "ctab")
                modifier = OS_KEY_CTRL;
            if (modifier)
                KeyDown(modifier);
            Key(OS_KEY_TAB);
            if (modifier)
                KeyUp(modifier);
            Settle();
            out.push_back(FocusName());
        }
        return out;
    }

    std::map<std::string, FrameId> m_ids;
    std::map<FrameId, std::string> m_names;
    std::vector<FrameId> m_tops;
};

struct CtlDefTabCase {
    const char* tree;
    const char* start;
    std::vector<std::string> keys;
    CtlDefNames expected;
};

TEST_F(CtlDefTree, TabAndShiftTabWalkTheDialogsTabStops) {
    const CtlDefTabCase cases[] = {
        // Forward, wrap, backward wrap; Ctrl+Tab does nothing.
        {"dlg { a* b* c* }",
         "b",
         {"tab", "tab", "stab", "ctab", "stab"},
         {"c", "a", "c", "c", "b"}},
        // A container's stops come in order, then the control after it.
        {"dlg { a* box { x* y* } c* }",
         "a",
         {"tab", "tab", "tab", "stab", "stab"},
         {"x", "y", "c", "y", "x"}},
        // Disabled, hidden, labels and everything in a hidden container are passed over.
        {"dlg { a* b-* label c~* box~ { x* } d* }", "a", {"tab", "tab", "stab"}, {"d", "a", "d"}},
        // A control holding a tab stop is offered after its children when
        // the walk enters it, and passed over when the walk climbs out of it.
        {"dlg { a* k* { x* } b* }", "a", {"tab", "tab", "tab", "stab"}, {"x", "b", "a", "b"}},
        {"dlg { a* k* b* }", "b", {"stab", "stab"}, {"k", "a"}},
        // No other stop: the focus stays.
        {"dlg { a* label }", "a", {"tab", "stab"}, {"a", "a"}},
        // Outside any dialog, Tab never moves the focus.
        {"box { a* b* }", "a", {"tab", "stab"}, {"a", "a"}},
        // The walk stays inside the nearest dialog.
        {"dlg { a* dlg2 { x* y* } b* }", "y", {"tab", "stab", "stab"}, {"x", "y", "x"}},
    };
    for (const CtlDefTabCase& test : cases) {
        SCOPED_TRACE(test.tree);
        Run([&] {
            for (FrameId top : m_tops)
                FrameDestroy(top);
        });
        m_tops.clear();
        m_ids.clear();
        m_names.clear();
        Build(test.tree);
        Focus(test.start);
        EXPECT_EQ(Keys(test.keys), test.expected);
    }
}

TEST_F(CtlDefTree, ActivationAndClicksBringTheFocusIntoTheDialog) {
    Build("other* dlg^ { lbl a* b* } pop^");
    Run([&] { FrameActivate(Id("pop")); });
    Focus("other");
    Run([&] { FrameActivate(Id("dlg")); });
    EXPECT_EQ(FocusName(), "a");
    // Focus already inside: a click in the dialog's empty space keeps it.
    Focus("b");
    MoveOnto(u"dlg");
    Down();
    Up();
    Settle();
    EXPECT_EQ(FocusName(), "b");
    // From outside, a click in empty space moves it to the first stop.
    Focus("other");
    Down(OS_MOUSE_RIGHT);
    Up(OS_MOUSE_RIGHT);
    Settle();
    EXPECT_EQ(FocusName(), "a");
}

TEST_F(CtlDefTree, ALeftPressGivesATabStopTheFocus) {
    Build("box { stop* plain }");
    struct {
        const char* name;
        uint32_t button;
        const char* expected;
    } const presses[] = {
        {"stop", OS_MOUSE_RIGHT, "none"},
        {"plain", OS_MOUSE_LEFT, "none"},
        {"stop", OS_MOUSE_LEFT, "stop"},
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(press.name);
        Focus("none");
        MoveOnto(std::u16string(press.name, press.name + std::strlen(press.name)).c_str());
        Down(press.button);
        Up(press.button);
        Settle();
        EXPECT_EQ(FocusName(), press.expected);
    }
}

TEST_F(CtlDefTree, KeyFocusOnADialogGoesToItsFirstStopOrNowhere) {
    Build("dlg { lbl a* } dlgEmpty { lbl2 }");
    Focus("dlg");
    EXPECT_EQ(FocusName(), "a");
    Focus("dlgEmpty");
    EXPECT_EQ(FocusName(), "none");
}

TEST_F(CtlDefTree, DisablingADialogCascadesButSkipsPopups) {
    Build("dlg { a* b-* box { x } pop^ { y } }");
    Run([&] { FrameEnable(Id("dlg"), false); });
    Run([&] {
        for (const char* name : {"a", "b", "box", "x"})
            EXPECT_FALSE(FrameIsEnabled(Id(name))) << name;
        EXPECT_TRUE(FrameIsEnabled(Id("pop")));
        EXPECT_TRUE(FrameIsEnabled(Id("y")));
    });
    Run([&] { FrameEnable(Id("dlg"), true); });
    Run([&] {
        for (const char* name : {"a", "b", "box", "x"})
            EXPECT_TRUE(FrameIsEnabled(Id(name))) << name;
    });
}

// Element 0 (the whole-rectangle request of a rebuild) draws nothing; any
// other element nobody draws is a flat quad in its layer.
TEST_F(CtlDefTree, ABareControlDrawsOnlyPlaceholders) {
    Build("ctl");
    const FrameId ctl = Id("ctl");
    uint32_t count = 1;
    Run([&] { FrameContentGetModels(ctl, 0, &count); });
    EXPECT_EQ(count, 0u);
    CFrameLog::Of(CFrameLog::ClassA()).reaction = [](const FrameMsgHdr* hdr, uintptr_t p1,
                                                     uintptr_t, bool* pass) -> uint32_t {
        *pass = true;
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        if (hdr->msgId == FRAME_MSG_DRAW && (draw->invalidLayers & (1u << 2))) {
            const float rect[4] = {0, 0, 50, 50};
            FrameDrawElement(hdr->frameId, 5, 0, rect, 2, nullptr);
        }
        return 0;
    };
    Run([&] { FrameContentClearLayers(ctl, 1u << 2); });
    Tick(16);
    Run([&] { FrameContentGetModels(ctl, 2, &count); });
    EXPECT_EQ(count, 1u);
}

}  // namespace
