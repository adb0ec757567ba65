// The text button on the UI harness: clicks by press and release, keys,
// double clicks, decoded and plain texts, colours.
#include "Engine/Controls/CtlTextBtn.h"

#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <string>
#include <vector>

namespace {

// The notes are shared state between the parent's message procedure, a plain function that cannot
// reach the fixture, and the tests: CtlTextBtnParent appends while messages run, Take() empties
// the list, and SetUp and TearDown clear it so that no note passes from one test to the next.
std::vector<std::string>& CtlTextBtnNotes() {
    static std::vector<std::string> s_notes;
    return s_notes;
}

// Logs "ID P1 P2" for every control notification.
uint32_t CtlTextBtnParent(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        // Ids below FRAME_NOTIFY_EX are not logged and go on to FrameDefProc; a logged
        // notification is answered with 0 here and never gets there.
        if (notify->notifyId >= FRAME_NOTIFY_EX) {
            CtlTextBtnNotes().push_back(std::to_string(notify->notifyId) + " " +
                                        std::to_string(notify->notifyData) + " " +
                                        std::to_string(notify->notifyParam));
            return 0;
        }
    }
    return FrameDefProc(hdr, p1, p2);
}

class CtlTextBtnControl : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        CTextFiles& files = StringFiles();
        // Each language has a file of its own holding string 1 in its own words, so the text a
        // button shows tells which language it was decoded in.
        files.SetLanguage(0, 100, 1);
        files.Put(100, TextStringFile({{1, TextRecordPlain(u"link")}}));
        files.SetLanguage(1, 200, 1);
        files.Put(200, TextStringFile({{1, TextRecordPlain(u"enlace")}}));
        files.SetLanguage(2, 300, 1);
        // The file of language 2 is registered but not present, which keeps a decode in that
        // language waiting until a test calls SetPresent(300, true).
        files.Put(300, TextStringFile({{1, TextRecordPlain(u"lien")}}), false);
        CtlTextBtnNotes().clear();
        Run([this] {
            parent = FrameCreate(0, 0, 1, CtlTextBtnParent, 0, u"P");
            const float offset[2] = {0, 0}, size[2] = {400, 100};
            FrameSetRect(parent, offset, size);
        });
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(parent);
            // Tests switch the text language and the frame language by separate calls, so both are
            // put back to 0 for the next test.
            TextSetLanguage(0);
            FrameSetLanguage(0, FRAME_LANGUAGE_KEEP_FONTS);
        });
        CtlTextBtnNotes().clear();
        CFrameHarness::TearDown();
    }
    // The coded text travels as the creation parameter, and nullptr makes a button without text.
    // The two ticks let the new frame settle before a test looks at it.
    FrameId Make(uint32_t styles, const char16_t* coded) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(parent, styles, 3, CtlTextBtnProc, reinterpret_cast<uintptr_t>(coded),
                             u"B");
            const float offset[2] = {10, 10}, size[2] = {100, 20};
            FrameSetRect(id, offset, size);
        });
        Tick(16);
        Tick(16);
        return id;
    }
    // The point is 5, 5 in every record, so only the inside argument tells the button whether the
    // pointer is over it.
    void Mouse(FrameId id, uint32_t msg, uint32_t flags, uint32_t inside, uint32_t buttons) {
        Run([&] {
            FrameMsgMouse mouse{0, flags, 5, 5, inside, buttons, 0};
            FrameSendTop(FrameGet(id), msg, reinterpret_cast<uintptr_t>(&mouse), 0);
        });
    }
    void Key(FrameId id, uint32_t msg, uint32_t key) {
        Run([&] {
            FrameMsgKey record{key, 1, 0};
            FrameSendTop(FrameGet(id), msg, reinterpret_cast<uintptr_t>(&record), 0);
        });
    }
    // The swap leaves the shared list empty, so each expectation sees only the notes made since
    // the last Take().
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(CtlTextBtnNotes());
        return out;
    }
    std::u16string Shown(FrameId id, uint32_t* length = nullptr) {
        // The '?' stays in the buffer if the getter writes nothing, so an empty result proves that
        // it wrote a terminator.
        char16_t text[64] = {u'?'};
        Run([&] {
            CtlTextBtnGetText(id, text, 64);
            if (length)
                *length = CtlTextBtnGetTextLength(id);
        });
        return text;
    }
    FrameId parent = 0;
};

TEST_F(CtlTextBtnControl, ReleaseInsideClicksAndMovingOutCancelsUntilBackIn) {
    const FrameId btn = Make(0, nullptr);
    Take();
    Mouse(btn, FRAME_MSG_MOUSE_DOWN, 0, 1, 1);
    Mouse(btn, FRAME_MSG_MOUSE_MOVE, 0, 0, 1);
    Mouse(btn, FRAME_MSG_MOUSE_UP, 0, 0, 0);
    EXPECT_TRUE(Take().empty()) << "released outside";
    Mouse(btn, FRAME_MSG_MOUSE_DOWN, 0, 1, 1);
    Mouse(btn, FRAME_MSG_MOUSE_MOVE, 0, 0, 1);
    // Coming back with the button still held arms the click again, so this release reports one.
    Mouse(btn, FRAME_MSG_MOUSE_MOVE, 0, 1, 1);
    Mouse(btn, FRAME_MSG_MOUSE_UP, 0, 1, 0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"7 0 0"}));
    // A programmatic click while pushed reports nothing.
    Key(btn, FRAME_MSG_KEY_DOWN, 21);
    // Key 21 is still down here, so the button is pushed and the message adds no note; the same
    // message after the key's release reports a click.
    Run([&] { FrameSendMsg(btn, CTLTEXTBTN_MSG_CLICK, 0, 0); });
    EXPECT_TRUE(Take().empty());
    Key(btn, FRAME_MSG_KEY_UP, 21);
    EXPECT_EQ(Take(), (std::vector<std::string>{"7 0 0"})) << "the key's release clicks";
    Run([&] { FrameSendMsg(btn, CTLTEXTBTN_MSG_CLICK, 0, 0); });
    EXPECT_EQ(Take(), (std::vector<std::string>{"7 0 0"}));
}

TEST_F(CtlTextBtnControl, ClickOnPressReportsTheDoubleClickAndNothingOnRelease) {
    const FrameId btn = Make(CTLTEXTBTN_STYLE_CLICK_ON_PRESS, nullptr);
    Take();
    // The third number of the note carries the double click: this press gives "7 0 1", the key
    // press below gives "7 0 0", and neither release adds a note.
    Mouse(btn, FRAME_MSG_MOUSE_DOWN, FRAME_MOUSE_DOUBLE, 1, 1);
    Mouse(btn, FRAME_MSG_MOUSE_UP, 0, 1, 0);
    Key(btn, FRAME_MSG_KEY_DOWN, 105);
    Key(btn, FRAME_MSG_KEY_UP, 105);
    EXPECT_EQ(Take(), (std::vector<std::string>{"7 0 1", "7 0 0"}));
}

TEST_F(CtlTextBtnControl, DecodedTextsTagsAndPlainTexts) {
    // Language 2 is chosen before the button exists, so its first decode meets the absent file.
    Run([] { TextSetLanguage(2); });
    const std::u16string coded = TextEncodeId(1);
    const FrameId btn = Make(0, coded.c_str());
    // Starting at 99 shows that the 0 expected below was written by the call.
    uint32_t length = 99;
    EXPECT_EQ(Shown(btn, &length), u"") << "nothing shown before the decode";
    EXPECT_EQ(length, 0u);
    Run([&] { StringFiles().SetPresent(300, true); });
    Tick(16);
    Tick(16);
    EXPECT_EQ(Shown(btn, &length), u"lien");
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(Take(), (std::vector<std::string>{"9 0 0"}));

    Run([] {
        TextSetLanguage(1);
        FrameSetLanguage(1, FRAME_LANGUAGE_KEEP_FONTS | FRAME_LANGUAGE_NOTICE);
    });
    Tick(16);
    Tick(16);
    EXPECT_EQ(Shown(btn), u"enlace");
    const std::vector<std::string> notes = Take();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0], "9 0 0") << "the language message's word is the tag";

    // The 5 limits the characters taken, so "plain text" is cut to "plain"; a limit beyond the
    // end, such as 10 for "go" in the drawing test, takes the whole text.
    Run([&] { CtlTextBtnSetDecodedText(btn, u"plain text", 5); });
    EXPECT_EQ(Shown(btn), u"plain");
    Run([] {
        TextSetLanguage(0);
        FrameSetLanguage(0, FRAME_LANGUAGE_KEEP_FONTS | FRAME_LANGUAGE_NOTICE);
    });
    Tick(16);
    EXPECT_EQ(Shown(btn), u"plain") << "a plain text is never decoded again";
}

TEST_F(CtlTextBtnControl, DrawsInItsColourAndRecoloursKeptModelsWithoutADraw) {
    const FrameId btn = Make(CTLTEXTBTN_STYLE_KEEP_MODELS, nullptr);
    Run([&] {
        CtlTextBtnSetDecodedText(btn, u"go", 10);
        CtlTextBtnSetColor(btn, 0xff102030);
        // Emptying the font's record makes entry 0 the line drawn by the next tick, after both
        // setters have run.
        TestFont().built.clear();
    });
    Tick(16);
    Run([&] {
        ASSERT_EQ(TestFont().built.size(), 1u);
        EXPECT_EQ(TestFont().built[0].color, 0xff102030u);
        EXPECT_EQ(TestFont().built[0].flags & 0x100, 0x100u) << "underlined by default";
        CtlTextBtnSetModelColor(btn, 0xff405060);
        // Bit 0x40 staying clear shows that the new colour asked for no redraw of that layer.
        EXPECT_EQ(FrameContentGetInvalidLayers(btn) & 0x40, 0u);
        uint32_t color = 0;
        FrameSendMsg(btn, CTLTEXTBTN_MSG_GET_HOVER_COLOR, reinterpret_cast<uintptr_t>(&color), 0);
        EXPECT_EQ(color, CTLTEXTBTN_HOVER_COLOR);
    });
}

}  // namespace
