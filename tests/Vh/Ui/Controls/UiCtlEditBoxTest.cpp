// The game's edit box skin: the background by focus and read-only state,
// the text colour by the enable state, the input-method indicator from the
// event layer's state (with the conversion modes of the Chinese input
// methods, and a mode under another language logged once instead of an
// assertion), the procedures it names to the engine; the input-method
// windows' skins: the game's background only and the paging buttons'
// pressed caption.
#include "Vh/Ui/Controls/UiCtlEditBox.h"

#include "Base/Os/Ime.h"
#include "Base/Os/Input.h"
#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlImeReading.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

class UiCtlEditBoxHarness : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        Run([this] { parent = CreateParent(u"P", 0, 0, 1024, 768); });
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(parent);
            const uint32_t none[3] = {0, 0, 0};
            EventSetImeState(none);
            FrameSetKeyFocus(0);
        });
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }
    FrameId Make(FrameProcFn proc, uint32_t styles, uint32_t code, float width = 160,
                 float height = 30) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(parent, styles, code, proc, 0, nullptr);
            const float offset[2] = {10, 10 + 60 * float(code)}, size[2] = {width, height};
            FrameSetRect(id, offset, size);
        });
        Tick(16);
        Records();
        return id;
    }
    // The art of `candidates` the frame's next drawing reads.
    std::set<uint32_t> Art(FrameId frameId, const std::vector<uint32_t>& candidates) {
        Run([&] {
            FrameClearArtCache();
            FrameContentClear(frameId);
        });
        Tick(16);
        std::set<uint32_t> out;
        Run([&] {
            for (uint32_t id : candidates) {
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(id, path);
                if (FrameArtTextureCached(path))
                    out.insert(id);
            }
        });
        return out;
    }

    FrameId parent = 0;
};

TEST(UiCtlEditBox, IndicatorImageByLanguageAndState) {
    struct Case {
        uint32_t language;
        uint32_t state;
        uint32_t image;
    };
    const Case cases[] = {
        {IME_LANG_NONE, 1, UI_CTL_EDIT_BOX_NO_INDICATOR},
        {5, 1, UI_CTL_EDIT_BOX_NO_INDICATOR},
        {IME_LANG_KOR, 0, 0},
        {IME_LANG_KOR, IME_OPEN, IME_LANG_KOR},
        {IME_LANG_JPN, IME_OPEN, IME_LANG_JPN},
        {IME_LANG_CHS, 0x00030000, 18},
        {IME_LANG_CHT, 0x00030000, 7},
        {IME_LANG_CHT, 0x00010001, 5},
        // A conversion mode under a language without one: no indicator.
        {IME_LANG_JPN, 0x00030000, UI_CTL_EDIT_BOX_NO_INDICATOR},
        {IME_LANG_KOR, 0x00010000, UI_CTL_EDIT_BOX_NO_INDICATOR},
        // Beyond the 24 images.
        {IME_LANG_CHS, 0x00090000, UI_CTL_EDIT_BOX_NO_INDICATOR},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UiCtlEditBoxIndicatorImage(c.language, c.state), c.image)
            << c.language << " " << std::hex << c.state;
}

// The game's edit box wears the skin; the idle background without the
// focus and for a read-only box even with the focus, the focused one
// otherwise; the text in the normal colour, in the disabled grey once
// disabled (the skin clears the content so it is drawn again).
TEST_F(UiCtlEditBoxHarness, BackgroundAndTextColourFollowTheState) {
    const std::vector<uint32_t> art = {UI_CTL_EDIT_BOX_ART_IDLE, UI_CTL_EDIT_BOX_ART_FOCUSED};
    const FrameId edit = Make(UiCtlEditProc, 0, 1);
    Run([&] {
        EXPECT_TRUE(FrameHasClass(edit, UiCtlEditBoxProc));
        EXPECT_TRUE(FrameHasClass(edit, CtlEditProc));
        CtlEditSetText(edit, u"Text");
        FrameMargins m{};
        FrameGetMargins(edit, &m);
        EXPECT_EQ((std::vector<float>{m.left, m.bottom, m.right, m.top}),
                  (std::vector<float>{6, 3, 6, 3}));
    });
    EXPECT_EQ(Art(edit, art), std::set<uint32_t>{UI_CTL_EDIT_BOX_ART_IDLE});
    Run([&] { FrameSetKeyFocus(edit); });
    EXPECT_EQ(Art(edit, art), std::set<uint32_t>{UI_CTL_EDIT_BOX_ART_FOCUSED});
    Run([&] { FrameSendMsg(edit, CTL_EDIT_MSG_SET_READ_ONLY, 1, 0); });
    EXPECT_EQ(Art(edit, art), std::set<uint32_t>{UI_CTL_EDIT_BOX_ART_IDLE}) << "read-only";

    auto textColor = [&] {
        uint32_t color = 0;
        Run([&] {
            for (const CFrameTestFont::Built& built : TestFont().built)
                if (built.text == u"Text")
                    color = built.color;
            TestFont().built.clear();
        });
        return color;
    };
    Run([&] {
        TestFont().built.clear();
        FrameContentClear(edit);
    });
    Tick(16);
    EXPECT_EQ(textColor(), UI_CTL_EDIT_BOX_TEXT_COLOR);
    Run([&] { FrameEnable(edit, false); });
    Tick(16);
    EXPECT_EQ(textColor(), UI_CTL_EDIT_BOX_TEXT_COLOR_DISABLED);
}

// The indicator: drawn from the image list only with the focus; a
// conversion mode under Japanese draws nothing and logs one line however
// often it is drawn.
TEST_F(UiCtlEditBoxHarness, IndicatorFromTheInputMethodState) {
    const FrameId edit = Make(UiCtlEditProc, CTL_EDIT_STYLE_ENABLE_IME, 1);
    auto indicators = [&] {
        Run([&] { FrameContentClear(edit); });
        Tick(16);
        uint32_t count = 0;
        Run([&] { FrameContentGetModels(edit, CTL_EDIT_LAYER_INDICATOR, &count); });
        return count;
    };
    // The system's input method reports its state as the input layer's
    // record {open word, language}.
    auto imeState = [&](uint32_t open, uint32_t language) {
        Queue({OS_MSG_IME_STATE, 0, 0, open, language, nullptr});
        Tick(16);
    };
    Run([&] { FrameSetKeyFocus(edit); });
    imeState(0x00030000, IME_LANG_CHS);
    EXPECT_EQ(indicators(), 1u);
    CLogCapture log;
    imeState(0x00030000, IME_LANG_JPN);
    EXPECT_EQ(indicators(), 0u);
    EXPECT_EQ(indicators(), 0u);
    size_t lines = 0;
    for (const std::u16string& line : log.DrainText())
        lines += line.find(u"input-method state") != std::u16string::npos;
    EXPECT_EQ(lines, 1u) << "logged once";
    imeState(IME_OPEN, IME_LANG_KOR);
    EXPECT_EQ(indicators(), 1u);
    Run([&] { FrameSetKeyFocus(parent); });
    imeState(0x00030000, IME_LANG_CHS);
    EXPECT_EQ(indicators(), 0u) << "without the focus";
}

// What the skin names to the engine: the tooltip text and frame of the
// caps-lock warning, the game's candidate, reading and scroll procedures.
TEST_F(UiCtlEditBoxHarness, NamesTheGameWindowsToTheEngine) {
    const FrameId edit = Make(UiCtlEditProc, 0, 1);
    Run([&] {
        CtlEditChildProcs procs = {CtlImeCandProc, CtlImeReadingProc, nullptr};
        FrameSendMsg(edit, CTL_EDIT_MSG_QUERY_CHILD_PROCS, 0, reinterpret_cast<uintptr_t>(&procs));
        EXPECT_EQ(procs.candidateProc, UiCtlImeCandProc);
        EXPECT_EQ(procs.readingProc, UiCtlImeReadingProc);
        EXPECT_EQ(procs.scrollProc, UiCtlScrollProc);
        CtlEditCapsWarning warning = {nullptr, nullptr};
        FrameSendMsg(edit, CTL_EDIT_MSG_QUERY_CAPS_WARNING, 0,
                     reinterpret_cast<uintptr_t>(&warning));
        ASSERT_TRUE(warning.codedText);
        EXPECT_EQ(std::u16string(warning.codedText),
                  std::u16string(TextEncodeId(UI_CTL_EDIT_BOX_TIP_TEXT)));
        EXPECT_EQ(warning.extraProc, UiCtlTipProc);
    });
}

// The candidate window shows the game's background (variant 3) and none of
// the engine's own fill; its skin record; the reading window draws no
// background element of its own.
TEST_F(UiCtlEditBoxHarness, InputMethodWindowsWearTheGameBackground) {
    const FrameId cand = Make(UiCtlImeCandProc, 0, 1, 200, 120);
    const FrameId reading = Make(UiCtlImeReadingProc, 0, 4, 200, 30);
    const std::vector<uint32_t> art = {UI_CTL_BACKGROUND_ART, UI_CTL_BACKGROUND_ART_2,
                                       UI_CTL_BACKGROUND_ART_3, UI_CTL_BACKGROUND_ART_4};
    EXPECT_EQ(Art(cand, art), std::set<uint32_t>{UI_CTL_BACKGROUND_ART_3});
    EXPECT_EQ(Art(reading, art), std::set<uint32_t>{UI_CTL_BACKGROUND_ART_3});
    Run([&] {
        EXPECT_TRUE(FrameHasClass(cand, CtlImeCandProc));
        EXPECT_TRUE(FrameHasClass(cand, UiCtlBackgroundProc));
        uint32_t count = 0;
        FrameContentGetModels(cand, 0, &count);
        EXPECT_EQ(count, 1u) << "the background art alone, no engine fill";
        CtlImeCandSkin skin = {};
        FrameSendMsg(cand, CTL_IME_CAND_MSG_QUERY_SKIN, 0, reinterpret_cast<uintptr_t>(&skin));
        EXPECT_EQ(skin.nextPageProc, UiCtlImeNextBtnProc);
        EXPECT_EQ(skin.prevPageProc, UiCtlImePrevBtnProc);
        EXPECT_EQ(skin.itemProc, UiCtlImeCandEntryProc);
        EXPECT_EQ(skin.scrollProc, UiCtlScrollProc);
        EXPECT_EQ(skin.counterProc, UiCtlImeNumberProc);
        EXPECT_EQ(
            (std::vector<float>{skin.gapAfterPrev, skin.gapAfterScroll, skin.gapAfterCounter,
                                skin.rowLabelWidth, skin.minColumnWidth, skin.columnLabelWidth}),
            (std::vector<float>{2, 3, 6, 16, 60, 24}));
        EXPECT_TRUE(FrameGetChild(cand, CTL_IME_CAND_CHILD_NEXT) &&
                    FrameHasClass(FrameGetChild(cand, CTL_IME_CAND_CHILD_NEXT), UiCtlArrowBtnProc));
    });
}

// A paging button's caption moves 2 right and 2 down while it is pressed.
TEST_F(UiCtlEditBoxHarness, PressedPagingButtonMovesItsArrow) {
    const FrameId next = Make(UiCtlImeNextBtnProc, 0, 1);
    auto margins = [&] {
        std::vector<float> out;
        Run([&] {
            FrameMargins m{};
            FrameGetMargins(next, &m);
            out = {m.left, m.bottom, m.right, m.top};
        });
        return out;
    };
    EXPECT_EQ(margins(), (std::vector<float>{4, 4, 4, 4}));
    Script("press P 20 80");  // on the button (10..170, 70..100 of P)
    EXPECT_EQ(margins(), (std::vector<float>{6, 2, 2, 6}));
    Script("release P 20 80");
    EXPECT_EQ(margins(), (std::vector<float>{4, 4, 4, 4}));
}

}  // namespace
