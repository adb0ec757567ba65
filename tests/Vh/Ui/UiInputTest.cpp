// The input glyphs on the frame harness: a command bound to a key and to a
// pad button shows the key's glyph with the keyboard active and the
// button's with a pad active; keys outside the glyph table and commands
// with no binding of the active input show none; release closes the lists.
#include "Vh/Ui/UiInput.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameKey.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

namespace {

// Checks which glyph a command or pad button is shown with. Before each test the fixture installs
// one key remap and one set of pad bindings, and these stay fixed. What changes between lookups is
// whether a pad is active, so the same command can be asked twice and give different art. Ask
// makes the lookup inside the harness's Run and hands the out parameters back as one value, which
// the tests then compare.
constexpr uint32_t kInCmdBoth = 500;     // OS key 35 and pad button 3
constexpr uint32_t kInCmdNoGlyph = 501;  // OS key 60 only
constexpr uint32_t kInCmdDigit = 502;    // OS key 97 and the hold slot of button 0, layer 1
constexpr uint32_t kInCmdNone = 503;

class UiInputTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        Run([] {
            // The array starts uninitialised and is handed over whole, so each entry is set to no
            // command before the three test keys are filled in.
            uint32_t remap[FRAME_KEYS];
            for (uint32_t& key : remap)
                key = FRAME_KEY_NONE;
            remap[35] = kInCmdBoth;
            remap[60] = kInCmdNoGlyph;
            remap[97] = kInCmdDigit;
            FrameSetKeyRemap(FRAME_KEYS, remap);
            FrameEnableGamepad(true);
            const uint32_t axes[GAMEPAD_AXIS_COUNT] = {};
            for (uint32_t layer = 0; layer < FRAME_GAMEPAD_MODIFIER_COUNT; ++layer) {
                FrameGamepadBinding buttons[GAMEPAD_BUTTON_COUNT];
                for (FrameGamepadBinding& b : buttons)
                    b = FRAME_GAMEPAD_UNBOUND;
                // The two commands sit in different layers and slots, so a lookup has to report
                // where it found the binding: layer 0 with the plain key of button 3, layer 1 with
                // the hold key of button 0.
                if (layer == 0)
                    buttons[3].key = kInCmdBoth;
                if (layer == 1)
                    buttons[0].holdKey = kInCmdDigit;
                FrameSetGamepadBindings(layer, GAMEPAD_BUTTON_COUNT, buttons, GAMEPAD_AXIS_COUNT,
                                        axes);
            }
        });
    }
    void TearDown() override {
        Run([] {
            // The art is released and the pad switched off while the harness can still run code,
            // so this comes before the base class's TearDown.
            UiInputReleaseArt();
            FrameSetGamepadActive(false, -1);
            FrameEnableGamepad(false);
        });
        CFrameHarness::TearDown();
        // Other tests of this binary quit every context: none is left to them.
        CGameThread::Stop();
    }

    struct Art {
        bool found;
        HFrameImageList list;
        uint32_t index, osKey;
        UiInputBinding binding;
        uint8_t kind;
    };
    // The result starts zeroed, so a field the lookup does not write reads as null or 0.
    Art Ask(uint32_t command) {
        Art art{};
        Run([&] {
            art.found = UiInputGetCommandArt(command, &art.list, &art.index, &art.osKey,
                                             &art.binding, &art.kind);
        });
        return art;
    }
};

TEST_F(UiInputTest, KeyGlyphWithTheKeyboardButtonGlyphWithAPad) {
    EXPECT_EQ(
        [&] {
            uint32_t family = 9;
            Run([&] { family = UiGetGamepadFamily(); });
            return family;
        }(),
        GAMEPAD_FAMILY_NONE);
    const Art key = Ask(kInCmdBoth);
    EXPECT_TRUE(key.found);
    EXPECT_EQ(key.kind, UI_INPUT_KIND_KEY);
    EXPECT_EQ(key.osKey, 35u);
    EXPECT_EQ(key.index, 13u) << "function key 35";
    ASSERT_NE(key.list, nullptr);
    // Found through OS key 97; the command's hold binding on the pad plays no part while the
    // keyboard is active.
    EXPECT_EQ(Ask(kInCmdDigit).index, 1u) << "the second row's 2";

    const Art outside = Ask(kInCmdNoGlyph);
    EXPECT_FALSE(outside.found) << "key 60 has no glyph";
    EXPECT_EQ(outside.kind, UI_INPUT_KIND_NONE);
    EXPECT_EQ(outside.osKey, 60u) << "the key is still told";
    EXPECT_EQ(outside.list, nullptr);
    EXPECT_FALSE(Ask(kInCmdNone).found);

    // From here on lookups go by the pad bindings; the key remap is still installed but no longer
    // answers.
    Run([] { FrameSetGamepadActive(true, 0); });
    Run([] { EXPECT_EQ(UiGetGamepadFamily(), GAMEPAD_FAMILY_STANDARD); });
    const Art pad = Ask(kInCmdBoth);
    EXPECT_TRUE(pad.found);
    EXPECT_EQ(pad.kind, UI_INPUT_KIND_GAMEPAD);
    EXPECT_EQ(pad.index, 2u) << "button 3";
    EXPECT_EQ(pad.osKey, 0u);
    EXPECT_EQ(pad.binding.key, kInCmdBoth);
    EXPECT_EQ(pad.binding.button, 3u);
    ASSERT_NE(pad.list, nullptr);
    EXPECT_NE(pad.list, key.list) << "the pad's own glyphs";

    // Glyph indices run one below the button number, so button 3 gives 2 and button 16 gives 15,
    // while button 0 gives 31 instead of falling below zero.
    const Art hold = Ask(kInCmdDigit);
    EXPECT_EQ(hold.index, 31u) << "button 0 shows the last glyph";
    EXPECT_EQ(hold.binding.layer, 1u);
    EXPECT_EQ(hold.binding.slot, 2u) << "the hold slot";
    EXPECT_FALSE(Ask(kInCmdNoGlyph).found) << "a key binding does not count with a pad";

    Run([&] {
        HFrameImageList list = nullptr;
        uint32_t index = 99;
        UiInputGetButtonArt(0, &list, &index);
        EXPECT_EQ(index, 31u);
        // A lookup by button hands out the same list as a lookup by command.
        EXPECT_EQ(list, pad.list);
        UiInputGetButtonArt(16, &list, &index);
        EXPECT_EQ(index, 15u);
    });
}

// The first count is taken before any lookup, because the lists are made on the first ask. The pad
// is switched on between the two asks so that both lists exist. The count made is a lower bound,
// since pages may hold handles too, but after the release it must match the start exactly.
TEST_F(UiInputTest, ReleaseClosesTheLists) {
    unsigned before = 0, made = 0, after = 0, chunks = 0;
    Run([&] { HandleGetCounts(&before, &chunks); });
    Ask(kInCmdBoth);
    Run([] { FrameSetGamepadActive(true, 0); });
    Ask(kInCmdBoth);
    Run([&] {
        HandleGetCounts(&made, &chunks);
        UiInputReleaseArt();
        HandleGetCounts(&after, &chunks);
    });
    EXPECT_GE(made, before + 2) << "a keyboard and a pad list";
    EXPECT_EQ(after, before) << "the lists and their pages closed";
    EXPECT_TRUE(Ask(kInCmdBoth).found) << "made again on the next ask";
}

// Runs without the fixture, since the range check has to fire before any frame state is needed.
TEST(UiInputDeathTest, ButtonOutsideTheTable) {
    HFrameImageList list = nullptr;
    uint32_t index = 0;
    EXPECT_DEATH(UiInputGetButtonArt(GAMEPAD_BUTTON_COUNT, &list, &index),
                 "buttonId < GAMEPAD_BUTTON_COUNT");
}

}  // namespace
