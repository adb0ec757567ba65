// The auto-complete edit on the controls' harness: inline completion and
// Backspace, Up and Down with the typed text given back, word sets kept by
// generation, the list's life with the focus and its placement, activation
// by a click, word buffers read only up to their length, and the refusals
// on a multi-line edit (a stand-in class making child 0) that never assert.
#include "Engine/Controls/CtlEditAutoComplete.h"

#include "Base/Os/Input.h"
#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Text/Text.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/LogCapture.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Stands in for the multi-line edit: an edit whose scroll bar is its child 0.
uint32_t CtlAutoCompleteBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return hdr->msgId == FRAME_MSG_CLASS_CREATE ? 0 : FrameDefProc(hdr, p1, p2);
}
uint32_t CtlAutoCompleteMultiLineProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlEditProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameCreate(hdr->frameId, 0, 0, CtlAutoCompleteBarProc, 0, nullptr);
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

class CtlEditAutoCompleteTest : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        CTextFiles& files = StringFiles();
        files.SetLanguage(0, 100, 1);
        files.Put(100, TextStringFile({{1, TextRecordPlain(u"Alpha")},
                                       {2, TextRecordPlain(u"alpine")},
                                       {3, TextRecordPlain(u"Beta")},
                                       {4, TextRecordPlain(u"Gamma")},
                                       {5, TextRecordPlain(u"alpaca")}}));
        for (uint32_t id = 1; id <= 5; ++id)
            coded[id] = TextEncodeId(id);
        Run([this] { parent = CreateParent(u"P", 0, 0, 600, 600); });
    }
    void TearDown() override {
        Run([this] { FrameDestroy(parent); });
        CCtlHarness::TearDown();
    }
    // The buffer of a word set: the coded words of these ids, each terminated.
    std::u16string Buffer(const std::vector<uint32_t>& ids) {
        std::u16string buffer;
        for (uint32_t id : ids)
            buffer += coded[id] + u'\0';
        return buffer;
    }
    void SetWords(const std::vector<uint32_t>& ids) {
        const std::u16string buffer = Buffer(ids);
        Run([&] { CtlEditAutoCompleteSetWords(edit, buffer.data(), uint32_t(buffer.size())); });
    }
    // Decodes every word once through a list of their own, so that the
    // items made later resolve while they are made.
    void Warm() {
        Run([&] {
            edit = FrameCreate(parent, CTL_EDIT_AUTO_COMPLETE_STYLE_SHOW_ALWAYS, 9,
                               CtlEditAutoCompleteProc, 0, nullptr);
        });
        SetWords({1, 2, 3, 4});
        Run([&] { FrameSetKeyFocus(edit); });
        Resolve();
        Run([&] { FrameDestroy(edit); });
    }
    // A focused auto-complete edit "E" of 200 x 24 at (10, y) with the words
    // Alpha, alpine and Beta.
    void Make(uint32_t styles, float y = 300) {
        Run([&] {
            edit = FrameCreate(parent, styles, 2, CtlEditAutoCompleteProc, 0, u"E");
            const float offset[2] = {10, y}, size[2] = {200, 24};
            FrameSetRect(edit, offset, size);
        });
        SetWords({1, 2, 3});
        Run([&] { FrameSetKeyFocus(edit); });
        Tick(16);
    }
    void Type(const std::u16string& text) {
        for (char16_t ch : text)
            Queue({OS_MSG_IME_CHAR, 0, 0, ch, 0, nullptr});
        Settle();
    }
    // Two ticks with time: the string files answer a first decode.
    void Resolve() {
        Tick(1000);
        Tick(1000);
    }
    // "TEXT caret,anchor [SHOWN WORDS]", the selected word marked with *.
    std::string State() {
        std::string out;
        Run([&] {
            const CCtlEditModel* model = CtlEditGetModel(edit);
            out = CCtlHarnessRecords::Narrow(model->Text().Ptr(), model->Length()) + " " +
                  std::to_string(model->Caret()) + "," + std::to_string(model->Anchor()) + " ";
            const FrameId page = CtlEditAutoCompleteGetListPage(edit);
            if (!page) {
                out += "none";
                return;
            }
            uint32_t selected = 0;
            const bool has = CtlFrameListGetSelection(page, &selected);
            std::string words;
            TArray<char16_t> text;
            for (FrameId item = FrameGetFirstChild(page); item; item = FrameGetNextSibling(item)) {
                if (!FrameIsShown(item))
                    continue;
                CtlTextSelectableGetText(item, &text);
                words += (words.empty() ? "" : " ") +
                         CCtlHarnessRecords::Narrow(text.Ptr(), text.Count());
                if (has && FrameGetChildCode(item) == selected)
                    words += "*";
            }
            out += "[" + words + "]";
        });
        return out;
    }
    // Every item by its text: {frame id, child code}.
    std::map<std::string, std::pair<FrameId, uint32_t>> Items() {
        std::map<std::string, std::pair<FrameId, uint32_t>> out;
        Run([&] {
            const FrameId page = CtlEditAutoCompleteGetListPage(edit);
            TArray<char16_t> text;
            for (FrameId item = page ? FrameGetFirstChild(page) : 0; item;
                 item = FrameGetNextSibling(item)) {
                CtlTextSelectableGetText(item, &text);
                out[CCtlHarnessRecords::Narrow(text.Ptr(), text.Count())] = {
                    item, FrameGetChildCode(item)};
            }
        });
        return out;
    }
    static std::vector<std::u16string> AutoCompleteLines(CLogCapture& log) {
        std::vector<std::u16string> out;
        for (std::u16string& line : log.DrainText())
            if (line.find(u"Auto-complete edit") != std::u16string::npos)
                out.push_back(std::move(line));
        return out;
    }

    std::map<uint32_t, std::u16string> coded;
    FrameId parent = 0, edit = 0;
};

TEST_F(CtlEditAutoCompleteTest, TypingForwardCompletesTheTailAndBackspaceDoesNot) {
    Warm();
    Make(0);
    Type(u"a");
    EXPECT_EQ(State(), "Alpha 5,1 [Alpha alpine]") << "the first in natural order, tail selected";
    Type(u"l");
    EXPECT_EQ(State(), "Alpha 5,2 [Alpha alpine]");
    Records();
    Type(u"p");
    EXPECT_EQ(State(), "Alpha 5,3 [Alpha alpine]");
    EXPECT_EQ(Records("notify"), (std::vector<std::string>{"notify 2 7 0"}))
        << "the parent hears the typed change, not the completion";
    Type(u"i");
    EXPECT_EQ(State(), "alpine 6,4 [alpine]") << "typing replaces the completed tail";
    Script("key " + std::to_string(OS_KEY_BACKSPACE));
    EXPECT_EQ(State(), "alpi 4,4 [alpine]");
    Script("key " + std::to_string(OS_KEY_BACKSPACE));
    EXPECT_EQ(State(), "alp 3,3 [Alpha alpine]") << "shorter: shown again, not completed";

    // The edit holds a completion to its maximum; the selection holds to what it kept.
    Run([&] {
        FrameDestroy(edit);
        edit = 0;
    });
    Make(0);
    Run([&] { FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, 4, 0); });
    Type(u"a");
    EXPECT_EQ(State(), "Alp 3,1 [Alpha alpine]");
}

// A language change decodes the words again (with the change's notice flag
// as the decode's tag): the list is sorted and filtered by the new texts.
TEST_F(CtlEditAutoCompleteTest, ALanguageChangeSortsAndFiltersTheListAgain) {
    CTextFiles& files = StringFiles();
    files.SetLanguage(1, 200, 1);
    files.Put(200, TextStringFile({{1, TextRecordPlain(u"Delta")},
                                   {2, TextRecordPlain(u"alps")},
                                   {3, TextRecordPlain(u"alder")}}));
    Warm();
    Make(0);
    Type(u"al");
    EXPECT_EQ(State(), "Alpha 5,2 [Alpha alpine]");
    for (const uint32_t flags :
         {FRAME_LANGUAGE_KEEP_FONTS | FRAME_LANGUAGE_NOTICE, FRAME_LANGUAGE_KEEP_FONTS}) {
        Run([&] {
            TextSetLanguage(1);
            FrameSetLanguage(1, flags);
        });
        Resolve();
        const std::string state = State();
        EXPECT_EQ(state.substr(state.find('[')), "[alder alps]") << flags;
        Run([&] {
            TextSetLanguage(0);
            FrameSetLanguage(0, flags);
        });
        Resolve();
        EXPECT_EQ(State().substr(State().find('[')), "[Alpha alpine]") << flags;
    }
    Run([] {
        TextSetLanguage(0);
        FrameSetLanguage(0, FRAME_LANGUAGE_KEEP_FONTS);
    });
}

TEST_F(CtlEditAutoCompleteTest, UpAndDownWalkTheShownWordsAndGiveTheTypedTextBack) {
    Warm();
    Make(0);
    Type(u"al");
    const std::string down = "key " + std::to_string(OS_KEY_DOWN);
    const std::string up = "key " + std::to_string(OS_KEY_UP);
    const std::string back = "key " + std::to_string(OS_KEY_BACKSPACE);
    const struct {
        std::string script;
        std::string state;
    } steps[] = {
        {down, "Alpha 5,5 [Alpha* alpine]"},
        {down, "alpine 6,6 [Alpha alpine*]"},
        {down, "Al 2,2 [Alpha alpine]"},  // past the last: the typed text back
        {up, "alpine 6,6 [Alpha alpine*]"},
        {up, "Alpha 5,5 [Alpha* alpine]"},
        {up, "Al 2,2 [Alpha alpine]"},
        {down, "Alpha 5,5 [Alpha* alpine]"},
        // A walked word shortened is no typing forward: no completion.
        {back, "Alph 4,4 [Alpha]"},
        {back, "Alp 3,3 [Alpha alpine]"},
    };
    for (const auto& step : steps) {
        Script(step.script);
        EXPECT_EQ(State(), step.state) << step.script;
    }
}

TEST_F(CtlEditAutoCompleteTest, AWordSetKeepsTheItemsAndIdsOfTheWordsThatStay) {
    Make(0);
    Type(u"x");
    Resolve();
    const auto first = Items();
    ASSERT_EQ(first.size(), 3u);
    SetWords({3, 1, 2, 1});
    EXPECT_EQ(Items(), first) << "the same set again (a repeated word once)";
    SetWords({1, 3, 4});
    Resolve();
    const auto second = Items();
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second.count("alpine"), 0u);
    EXPECT_EQ(second.at("Alpha"), first.at("Alpha"));
    EXPECT_EQ(second.at("Beta"), first.at("Beta"));
    EXPECT_EQ(second.at("Gamma").second, 3u) << "a new word takes the next id";
    SetWords({});
    EXPECT_TRUE(Items().empty());
}

TEST_F(CtlEditAutoCompleteTest, AWordDecodedAfterACompletionMatchesTheTypedText) {
    Warm();
    Make(0);
    Type(u"alp");
    EXPECT_EQ(State(), "Alpha 5,3 [Alpha alpine]");
    SetWords({1, 2, 3, 5});
    Resolve();
    EXPECT_EQ(State(), "Alpha 5,3 [Alpha alpaca alpine]")
        << "alpaca begins with the typed alp, not with the completed Alpha";
}

TEST_F(CtlEditAutoCompleteTest, TheListLivesWithTheFocus) {
    Make(CTL_EDIT_AUTO_COMPLETE_STYLE_SHOW_ALWAYS);
    Resolve();
    EXPECT_EQ(State(), " 0,0 [Alpha Beta alpine]") << "shown always: an empty text shows all";
    Run([&] { FrameSetKeyFocus(0); });
    EXPECT_EQ(State(), " 0,0 none");
    Run([&] { FrameSetKeyFocus(edit); });
    EXPECT_EQ(State(), " 0,0 [Alpha Beta alpine]") << "the decoded words at once";
    Run([&] { FrameDestroy(edit); });

    Make(0);
    EXPECT_EQ(State(), " 0,0 none");
    Type(u"b");
    EXPECT_EQ(State(), "Beta 4,1 [Beta]");
    Script("key " + std::to_string(OS_KEY_BACKSPACE));
    EXPECT_EQ(State(), "B 1,1 [Beta]");
    Script("key " + std::to_string(OS_KEY_BACKSPACE));
    EXPECT_EQ(State(), " 0,0 none") << "an empty text without the style";
}

TEST_F(CtlEditAutoCompleteTest, TheListHangsBelowOrAboveAndAClickTakesAWord) {
    for (const float y : {300.0f, 10.0f}) {
        SCOPED_TRACE(y);
        Make(0, y);
        Type(u"al");
        Resolve();
        float editRect[4] = {}, listRect[4] = {}, itemRect[4] = {};
        Run([&] {
            FrameLayoutPass();
            const FrameId list = FrameGetChild(edit, CTL_EDIT_AUTO_COMPLETE_CHILD_LIST);
            const FrameId page = CtlEditAutoCompleteGetListPage(edit);
            float client[4], clip[4];
            FrameGetRects(edit, editRect, client, clip);
            FrameGetRects(list, listRect, client, clip);
            FrameGetRects(FrameGetFirstChild(page), itemRect, client, clip);
        });
        EXPECT_NEAR(listRect[0], editRect[0], 0.01);
        EXPECT_NEAR(listRect[2], editRect[2], 0.01);
        EXPECT_GT(listRect[3] - listRect[1], 0.0f);
        if (y > 100)
            EXPECT_NEAR(listRect[3], editRect[1], 0.01) << "below the edit";
        else
            EXPECT_NEAR(listRect[1], editRect[3], 0.01) << "no room below: above the edit";
        // A click on the first word (Alpha) takes it, all selected, and ends the list.
        uint32_t width = 0, height = 0;
        float extent[2] = {1, 1};
        Run([&] {
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
        });
        Move(int32_t((itemRect[0] + itemRect[2]) / 2 * float(width) / extent[0]),
             int32_t(float(height) - (itemRect[1] + itemRect[3]) / 2 * float(height) / extent[1]));
        Down();
        Up();
        Settle();
        EXPECT_EQ(State(), "Alpha 5,0 none");
        Run([&] { FrameDestroy(edit); });
    }
}

TEST_F(CtlEditAutoCompleteTest, AWordBufferIsReadOnlyUpToItsLength) {
    Make(CTL_EDIT_AUTO_COMPLETE_STYLE_SHOW_ALWAYS);
    const std::u16string alpha = coded[1], beta = coded[3];
    // Two words, the last without a terminator, in a buffer of exactly that size.
    const size_t size = alpha.size() + 1 + beta.size();
    const struct {
        uint32_t length;
        size_t items;
    } cases[] = {
        {uint32_t(size), 2},
        {uint32_t(alpha.size() + 1), 1},
        {uint32_t(alpha.size() + 2), 2},  // the second word cut after one character
        {0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::unique_ptr<char16_t[]> buffer(new char16_t[size]);
        std::copy(alpha.begin(), alpha.end(), buffer.get());
        buffer[alpha.size()] = 0;
        std::copy(beta.begin(), beta.end(), buffer.get() + alpha.size() + 1);
        Run([&] {
            CtlEditAutoCompleteSetWords(edit, nullptr, 0);
            CtlEditAutoCompleteSetWords(edit, buffer.get(), c.length);
        });
        size_t items = 0;
        Run([&] {
            const FrameId page = CtlEditAutoCompleteGetListPage(edit);
            for (FrameId item = FrameGetFirstChild(page); item; item = FrameGetNextSibling(item))
                ++items;
        });
        EXPECT_EQ(items, c.items);
    }
    Resolve();
}

TEST_F(CtlEditAutoCompleteTest, TheMultiLineCombinationIsRefusedWithOneLogLineAndNeverAsserts) {
    CLogCapture log;
    // Created as a multi-line edit and pushed on the stand-in whose child 0
    // is taken: each refused once. Pushed on a frame that is no edit, it
    // brings the edit it names as its base.
    FrameId multi = 0, standIn = 0, plain = 0;
    Run([&] {
        multi =
            FrameCreate(parent, CTL_EDIT_STYLE_MULTILINE, 3, CtlEditAutoCompleteProc, 0, nullptr);
        standIn = FrameCreate(parent, 0, 4, CtlAutoCompleteMultiLineProc, 0, nullptr);
        FramePushClass(standIn, CtlEditAutoCompleteProc, 0);
        plain = FrameCreate(parent, 0, 5, CtlAutoCompleteBarProc, 0, nullptr);
        FramePushClass(plain, CtlEditAutoCompleteProc, 0);
    });
    const auto refusals = AutoCompleteLines(log);
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_NE(refusals[0].find(u"multi-line"), std::u16string::npos);
    EXPECT_NE(refusals[1].find(u"child 0 is taken"), std::u16string::npos);
    Run([&] { EXPECT_TRUE(FrameHasClass(plain, CtlEditProc)); });
    // The refused class passes everything on: the edits edit, a word set is dropped.
    for (const FrameId id : {multi, standIn}) {
        edit = id;
        SetWords({1, 2});
        Run([&] { FrameSetKeyFocus(id); });
        Type(u"al");
        Resolve();
        Script("key " + std::to_string(OS_KEY_DOWN));
        EXPECT_EQ(State(), "al 2,2 none");
    }
    Run([&] {
        // The multi-line edit's own child 0 is its scroll bar, never a word list.
        const FrameId bar = FrameGetChild(multi, 0);
        EXPECT_TRUE(bar && FrameHasClass(bar, CtlScrollProc));
        EXPECT_TRUE(FrameHasClass(FrameGetChild(standIn, 0), CtlAutoCompleteBarProc));
    });

    // A child 0 made by a class pushed later turns the completion off, once.
    Make(0);
    Run([&] { FramePushClass(edit, CtlAutoCompleteMultiLineProc, 0); });
    Type(u"al");
    Resolve();
    Type(u"p");
    EXPECT_EQ(State(), "alp 3,3 none");
    const auto off = AutoCompleteLines(log);
    ASSERT_EQ(off.size(), 1u);
    EXPECT_NE(off[0].find(u"completion is off"), std::u16string::npos);
    Run([&] { EXPECT_TRUE(FrameHasClass(FrameGetChild(edit, 0), CtlAutoCompleteBarProc)); });
}

}  // namespace
