// The text control on the UI harness: decodes, language changes, plain
// texts, colours and the model-colour variant.
#include "Engine/Controls/CtlText.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <string>
#include <vector>

namespace {

// Fixture whose parent frame is of the log's class B. The reaction installed on that class
// collects what the text controls notify, and the tests compare it through notes.
class CtlTextControl : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        CTextFiles& files = StringFiles();
        files.SetLanguage(0, 100, 1);
        files.Put(100, TextStringFile({{1, TextRecordPlain(u"hello")}}));
        files.SetLanguage(1, 200, 1);
        // The false leaves the second language's file absent until a test calls SetPresent, which
        // makes the gap between a language change and the new decode observable.
        files.Put(200, TextStringFile({{1, TextRecordPlain(u"hola")}}), false);
        CFrameLog::Of(CFrameLog::ClassB()).quiet = true;
        CFrameLog::Of(CFrameLog::ClassB()).reaction = [this](const FrameMsgHdr* hdr, uintptr_t p1,
                                                             uintptr_t, bool*) -> uint32_t {
            // The message id is tested first because p1 is read as a notification only for that
            // message. Ids below FRAME_NOTIFY_EX are left out of notes.
            if (hdr->msgId == FRAME_MSG_NOTIFY &&
                reinterpret_cast<const FrameMsgNotify*>(p1)->notifyId >= FRAME_NOTIFY_EX) {
                const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
                // Written as id, colon, data: notification 7 with data 0 becomes "7:0".
                notes.push_back(std::to_string(notify->notifyId) + ":" +
                                std::to_string(notify->notifyData));
            }
            return 0;
        };
        Run([this] {
            parent = FrameCreate(0, 0, 1, CFrameLog::ClassB(), 0, u"P");
            const float offset[2] = {0, 0}, size[2] = {400, 100};
            FrameSetRect(parent, offset, size);
        });
    }
    // The language is set outside the fixture's own objects, so it is put back to 0 for the next
    // test. The log is reset only after the parent is gone, because the parent's messages go
    // through the reaction, which uses this fixture.
    void TearDown() override {
        Run([this] {
            FrameDestroy(parent);
            TextSetLanguage(0);
            FrameSetLanguage(0, FRAME_LANGUAGE_KEEP_FONTS);
        });
        CFrameLog::Reset();
        CFrameHarness::TearDown();
    }
    // Returns the new control's id and keeps no copy of it; destroying the parent in TearDown
    // covers controls a test leaves behind. With a null coded text the control starts empty.
    FrameId MakeText(uint32_t styles, const char16_t* coded) {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(parent, styles, 2, CtlTextProc, reinterpret_cast<uintptr_t>(coded),
                             u"T");
            const float offset[2] = {0, 0}, size[2] = {200, 20};
            FrameSetRect(id, offset, size);
        });
        return id;
    }
    // Lets a pending decode arrive. Tests call it after creating a coded control or changing the
    // language, before they read the decoded text.
    void Settle2() {
        Tick(1000);
        Tick(1000);
    }
    std::u16string Decoded(FrameId id) {
        std::u16string text;
        Run([&] { text = CtlTextGetDecodedText(id); });
        return text;
    }
    // The result starts as "unset", so a control that does not answer the message cannot pass for
    // one that holds an empty text.
    std::u16string Stored(FrameId id) {
        std::u16string text = u"unset";
        Run([&] {
            FrameSendMsg(id, CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&text));
        });
        return text;
    }

    FrameId parent = 0;
    // Notifications in order of arrival, gathered for all controls under the parent.
    std::vector<std::string> notes;
};

TEST_F(CtlTextControl, ADecodeArrivesWithNotificationAndFollowsTheLanguage) {
    const std::u16string coded = TextEncodeId(1);
    const FrameId text = MakeText(0, coded.c_str());
    // No tick has passed yet: the coded text can be read back before it is decoded.
    EXPECT_EQ(Stored(text), coded);
    Settle2();
    EXPECT_EQ(Decoded(text), u"hello");
    EXPECT_EQ(notes, (std::vector<std::string>{"7:0"}));
    EXPECT_EQ(Stored(text), coded) << "message 86 gives the coded text, not the decoded one";

    // Emptied so that the count of one below covers the language change alone.
    notes.clear();
    Run([] {
        TextSetLanguage(1);
        FrameSetLanguage(1, FRAME_LANGUAGE_KEEP_FONTS | FRAME_LANGUAGE_NOTICE);
    });
    // File 200 is still marked absent, so even after these ticks there is no string to decode, and
    // the old hello must not remain.
    Settle2();
    EXPECT_EQ(Decoded(text), u"") << "gone until the new decode arrives";
    Run([&] { StringFiles().SetPresent(200, true); });
    Settle2();
    EXPECT_EQ(Decoded(text), u"hola");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0], "7:0") << "the tag comes from the language message";
    // File 100 was present all along, so going back needs no SetPresent. The notice flag is left
    // out, and the text is decoded again all the same.
    Run([] {
        TextSetLanguage(0);
        FrameSetLanguage(0, FRAME_LANGUAGE_KEEP_FONTS);
    });
    Settle2();
    EXPECT_EQ(Decoded(text), u"hello");
}

TEST_F(CtlTextControl, PlainTextsSurviveLanguageChangesAndEmptyControlsReadEmpty) {
    const FrameId text = MakeText(0, nullptr);
    EXPECT_EQ(Stored(text), u"");
    EXPECT_EQ(Decoded(text), u"");
    // A plain text has no coded form to decode again, so it outlives the language change. It reads
    // the same through both getters and sends no notification.
    Run([&] { CtlTextSetDecodedText(text, u"plain"); });
    Run([] {
        TextSetLanguage(1);
        FrameSetLanguage(1, FRAME_LANGUAGE_KEEP_FONTS);
    });
    Settle2();
    EXPECT_EQ(Decoded(text), u"plain");
    EXPECT_EQ(Stored(text), u"plain");
    EXPECT_TRUE(notes.empty());
}

// A text that lays out no line (a string missing from the files, an empty
// plain text) measures as a control without its text: no width, and the
// height of one line only for a single-line control; never below zero.
TEST_F(CtlTextControl, ATextWithoutLinesMeasuresAsNoText) {
    // The file holds only record 1, so id 7 encodes properly but finds no string. Both strings
    // stay in named variables because the cases keep pointers into them.
    const std::u16string missing = TextEncodeId(7);
    const std::u16string present = TextEncodeId(1);
    struct Case {
        const char* name;
        uint32_t styles;
        const char16_t* coded;
        // Null means that no plain text is set at all, whereas an empty string is set as a text;
        // the loop tells the two apart by the pointer.
        const char16_t* plain;
        bool lineHigh;
    };
    const Case cases[] = {
        {"missing string", 0, missing.c_str(), nullptr, false},
        {"missing string, single line", CTLTEXT_STYLE_SINGLE_LINE, missing.c_str(), nullptr, true},
        {"empty plain text", 0, nullptr, u"", false},
        {"empty plain text, single line", CTLTEXT_STYLE_SINGLE_LINE, nullptr, u"", true},
    };
    // Declared outside the loop because the check after it compares a text of one line with the
    // same height.
    float lineHeight = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameId text = MakeText(c.styles, c.coded);
        if (c.plain)
            Run([&] { CtlTextSetDecodedText(text, c.plain); });
        Settle2();
        // Starts below zero, so the expected zeros have to be written by the measuring call.
        float size[2] = {-1, -1};
        Run([&] {
            FrameCalcNaturalSize(text, size);
            lineHeight = FrameTextStyleGetHeight(text, -1);
            FrameDestroy(text);
        });
        EXPECT_EQ(size[0], 0.0f);
        EXPECT_EQ(size[1], c.lineHigh ? lineHeight : 0.0f);
    }
    const FrameId text = MakeText(0, present.c_str());
    Settle2();
    float size[2] = {};
    Run([&] { FrameCalcNaturalSize(text, size); });
    EXPECT_GT(size[0], 0.0f);
    EXPECT_EQ(size[1], lineHeight) << "one line";
}

// Takes four samples of the 0x40 layer bit: new colour, same colour, new flags, same flags. Only
// the changes may set it, which gives 0x40, 0, 0x40, 0.
TEST_F(CtlTextControl, TheSameColourOrFlagsTwiceRedrawOnce) {
    const FrameId text = MakeText(0, nullptr);
    Run([&] { CtlTextSetDecodedText(text, u"abc"); });
    // Setting the text invalidates too, so a tick has to clear that before the first sample; the
    // ticks further down do the same between samples.
    Tick(16);
    uint32_t invalid[4] = {};
    Run([&] {
        CtlTextSetColor(text, 0xff00ff00);
        invalid[0] = FrameContentGetInvalidLayers(text) & 0x40;
        EXPECT_EQ(CtlTextGetColor(text), 0xff00ff00u);
    });
    Tick(16);
    Run([&] {
        CtlTextSetColor(text, 0xff00ff00);
        // Sampled before the flags change in the same Run, since that change sets the bit again.
        invalid[1] = FrameContentGetInvalidLayers(text) & 0x40;
        CtlTextSetLayoutFlags(text, 0x20);
        invalid[2] = FrameContentGetInvalidLayers(text) & 0x40;
    });
    Tick(16);
    Run([&] {
        CtlTextSetLayoutFlags(text, 0x20);
        invalid[3] = FrameContentGetInvalidLayers(text) & 0x40;
    });
    EXPECT_EQ(std::vector<uint32_t>(invalid, invalid + 4),
              (std::vector<uint32_t>{0x40, 0, 0x40, 0}));
}

// The model variant recolours the models it keeps: no glyph is laid out again.
TEST_F(CtlTextControl, RecolouringTheModelVariantLaysOutNothing) {
    const FrameId text = MakeText(CTLTEXT_STYLE_MODEL, nullptr);
    Run([&] { CtlTextSetDecodedText(text, u"abc"); });
    Tick(16);
    size_t built = 0;
    Run([&] {
        built = TestFont().built.size();
        // Without this check the comparison at the end would also hold for a text that had built
        // no glyph.
        ASSERT_GT(built, 0u);
        FrameSendMsg(text, CTLTEXT_MSG_SET_MODEL_COLOR, 0xff102030, 0);
        FrameSendMsg(text, CTLTEXT_MSG_SET_MODEL_COLOR, 0xff102030, 0);
        EXPECT_EQ(FrameContentGetInvalidLayers(text) & 0x40, 0u);
    });
    // A relayout would happen on a tick and not in the message call, so the count is compared only
    // after one has run.
    Tick(16);
    Run([&] { EXPECT_EQ(TestFont().built.size(), built); });
}

// Needs no harness, as the buffer is used on its own. The coded text comes first with its
// terminator and the decoded text follows it in the same array.
TEST(CtlTextBuffer, CodedAndDecodedShareOneArray) {
    CCtlTextBuffer buffer;
    EXPECT_TRUE(buffer.Empty());
    EXPECT_FALSE(buffer.ForgetDecoded()) << "nothing to decode";
    buffer.SetCoded(u"cc");
    EXPECT_EQ(buffer.Decoded(), nullptr);
    // "cc" and its terminator take indexes 0 to 2, so "dd" starts at 3, and its own three units
    // bring the size to 6.
    buffer.AppendDecoded(u"dd");
    EXPECT_EQ(buffer.DecodedIndex(), 3u);
    EXPECT_EQ(std::u16string(buffer.Decoded()), u"dd");
    EXPECT_EQ(buffer.Size(), 6u);
    // True means that a coded part remains from which the text can be decoded again.
    EXPECT_TRUE(buffer.ForgetDecoded());
    EXPECT_EQ(buffer.Size(), 3u) << "truncated back to the coded part";
    buffer.AppendDecoded(u"eee");
    buffer.AppendDecoded(u"f");
    EXPECT_EQ(std::u16string(buffer.Decoded()), u"f") << "a second decode replaces the first";
    // Replaces the coded part as well. Nothing is left to decode from, so ForgetDecoded returns
    // false and keeps the text.
    buffer.SetPlain(u"p");
    EXPECT_TRUE(buffer.IsPlain());
    EXPECT_FALSE(buffer.ForgetDecoded());
    EXPECT_EQ(std::u16string(buffer.Decoded()), u"p");
}

}  // namespace
