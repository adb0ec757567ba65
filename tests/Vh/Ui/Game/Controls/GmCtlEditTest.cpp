// The focus-dropping game edit box: Enter, Escape and Tab take the keyboard
// focus away unless the class flags keep it for that key.
#include "Vh/Ui/Game/Controls/GmCtl.h"

#include "Base/Os/Input.h"
#include "Engine/Frame/FrameKey.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

namespace {

using GmCtlEditFrame = CFrameHarness;

// One edit box serves all the cases. The table shows that a flag guards just its own key, as
// Enter's flag does not hold the focus against Escape, and that an ordinary key such as A leaves
// the focus alone with or without flags.
TEST_F(GmCtlEditFrame, KeysDropTheFocusUnlessTheFlagsKeepIt) {
    struct Case {
        uint32_t flags;
        uint32_t key;
        bool kept;
    };
    const Case cases[] = {
        {0, OS_KEY_ENTER, false},
        {0, OS_KEY_ESC, false},
        {0, OS_KEY_TAB, false},
        {GM_CTL_EDIT_KEEP_FOCUS_ENTER, OS_KEY_ENTER, true},
        {GM_CTL_EDIT_KEEP_FOCUS_ENTER, OS_KEY_ESC, false},
        {GM_CTL_EDIT_KEEP_FOCUS_ESCAPE, OS_KEY_ESC, true},
        {GM_CTL_EDIT_KEEP_FOCUS_TAB, OS_KEY_TAB, true},
        {0x7, OS_KEY_ENTER, true},
        {0x7, OS_KEY_ESC, true},
        {0x7, OS_KEY_TAB, true},
        {0x7, OS_KEY_A, true},
        {0, OS_KEY_A, true},
    };
    FrameId edit = 0;
    Run([&] {
        edit = FrameCreate(0, 0, 2, GmCtlEditProc, 0, u"Edit");
        const float offset[2] = {100, 100}, size[2] = {200, 24};
        FrameSetRect(edit, offset, size);
        EXPECT_TRUE(FrameHasClass(edit, UiCtlEditProc));
    });
    for (const Case& c : cases) {
        Run([&] {
            // The third argument sets flags and the fourth clears the rest of the three bits: 0
            // clears 0x7, and 0x7 clears nothing. Without the clearing, flags from an earlier case
            // would remain. The focus is set again each time because the previous key may have
            // dropped it.
            FrameSetClassFlags(edit, GmCtlEditProc, c.flags, 0x7 & ~c.flags);
            FrameSetKeyFocus(edit);
        });
        Key(c.key);
        // The focus is read only after the key has been worked through; an earlier look could
        // still find the box focused.
        Settle();
        Run([&] { EXPECT_EQ(FrameGetKeyFocus() == edit, c.kept) << c.flags << " " << c.key; });
    }
    Run([&] { FrameDestroy(edit); });
}

}  // namespace
