// The input-method layer: SDL text-editing and text-input events, pushed
// under SDL's dummy video driver, become composition, commit and state
// records; the caret rectangle goes to SDL's text input rectangle.
#include "tests/Base/Os/Linux/Input/InputTestUtil.h"

#include "Base/Os/Ime.h"
#include "Base/Os/Linux/Ime/ImeInternal.h"
#include "Base/Rtl/Mem.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using InputTest::Drain;
using InputTest::PumpAll;
using InputTest::ReadAll;
using InputTest::SdlStop;
using InputTest::WindowId;

namespace {

// The text is cut to the event's fixed array, so longer compositions go through PushEditingExt.
// The caret counts characters, not UTF-16 units: a caret of 1 behind a surrogate pair comes out
// two units in.
void PushEditing(const char* utf8, int caret) {
    SDL_Event event{};
    event.type = SDL_TEXTEDITING;
    event.edit.windowID = WindowId();
    SDL_strlcpy(event.edit.text, utf8, sizeof(event.edit.text));
    event.edit.start = caret;
    SDL_PushEvent(&event);
}

// The event carries a pointer instead of an array, so the text needs a heap copy that outlives the
// caller's string until the event is handled.
void PushEditingExt(const std::string& utf8, int caret) {
    SDL_Event event{};
    event.type = SDL_TEXTEDITING_EXT;
    event.editExt.windowID = WindowId();
    event.editExt.text = SDL_strdup(utf8.c_str());  // the receiver frees it
    event.editExt.start = caret;
    SDL_PushEvent(&event);
}

void PushText(const char* utf8) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = WindowId();
    SDL_strlcpy(event.text.text, utf8, sizeof(event.text.text));
    SDL_PushEvent(&event);
}

void PushKeyDown(SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.windowID = WindowId();
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = scancode;
    SDL_PushEvent(&event);
}

// Pushed events become records only once they are pumped, so this pumps before it reads.
// Composition records among the results hold a payload, which the caller gives to Take.
std::vector<OsMsg> Records() {
    PumpAll();
    return ReadAll();
}

// A composition record taken apart (its payload freed).
struct Composition {
    ImeCompositionHeader header;
    std::u16string text;  // without the terminator
    // Each clause is {start, end, attribute}, with positions in units of the whole text, not of
    // the composition.
    std::vector<std::array<uint32_t, 3>> clauses;
};

// The payload is one block: the header, textBytes of UTF-16 with terminator, then the clauses. For
// にほん, textBytes is 8: three units and the terminator. The payload is freed here, so call this
// once per record. A record of another kind, or one without payload, fails the test or gives a
// zeroed result and frees nothing.
Composition Take(const OsMsg& record) {
    Composition result{};
    EXPECT_EQ(record.kind, OS_MSG_IME_COMPOSITION);
    if (record.kind != OS_MSG_IME_COMPOSITION || !record.payload)
        return result;
    const auto* block = static_cast<const uint8_t*>(record.payload);
    std::memcpy(&result.header, block, sizeof(result.header));
    const ImeCompositionHeader& h = result.header;
    EXPECT_EQ(record.value, sizeof(h) + h.textBytes + h.clauseBytes);
    EXPECT_EQ(h.clauseBytes, h.clauseCount * sizeof(ImeClause));
    std::u16string units(h.textBytes / 2, u'\0');
    std::memcpy(units.data(), block + sizeof(h), h.textBytes);
    EXPECT_FALSE(units.empty());
    EXPECT_EQ(units.back(), u'\0') << "the text ends in its terminator";
    if (!units.empty())
        units.pop_back();
    result.text = units;
    for (uint32_t i = 0; i < h.clauseCount; ++i) {
        std::array<uint32_t, 3> clause;
        // A text of three units fills six bytes, so the clauses need not start on a multiple of
        // four; copying avoids a misaligned read.
        std::memcpy(clause.data(), block + sizeof(h) + h.textBytes + i * sizeof(ImeClause),
                    sizeof(clause));
        result.clauses.push_back(clause);
    }
    // Header, text and clauses have been copied out by now, so nothing in the result points into
    // the block.
    MemFree(record.payload);
    return result;
}

// {compStart, compEnd, cursor, composing, interim}
std::array<uint32_t, 5> Places(const Composition& c) {
    return {c.header.compStart, c.header.compEnd, c.header.cursor, c.header.composing,
            c.header.interim};
}

struct Rect {
    int x, y, w, h;
    // EXPECT_EQ on the recorded list compares its elements with this.
    bool operator==(const Rect&) const = default;
};
// RecordRect is a free function without an object to write to, so its list lives here and SetUp
// empties it for each test.
std::vector<Rect> s_rects;
void RecordRect(int x, int y, int w, int h) {
    s_rects.push_back({x, y, w, h});
}

class ImeTest : public ::testing::Test {
protected:
    // Each test begins with the layer running under a Japanese locale. The old LC_ALL is saved
    // before Start overwrites it.
    void SetUp() override {
        Drain();
        const char* old = getenv("LC_ALL");
        m_hadLocale = old != nullptr;
        // Copied, because the pointer from getenv may not survive the setenv in Start.
        if (old)
            m_oldLocale = old;
        Start("ja_JP.UTF-8");
        // Cleared after Start and before the recorder goes in, so a test sees only rectangles from
        // its own calls.
        s_rects.clear();
        ImeSetInputRectProc(RecordRect);
    }
    // Shuts the layer down while SDL still runs, takes the recorder out and switches SDL's text
    // input on again, whatever the test left behind, before the queues are drained.
    void TearDown() override {
        ImeShutdown(WindowId());
        ImeSetInputRectProc(nullptr);
        SDL_StartTextInput();
        Drain();
        SdlStop();
        if (m_hadLocale)
            setenv("LC_ALL", m_oldLocale.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    // The locale must be set before ImeInitialize, because the reported language follows it. The
    // shutdown comes first so that a test can call this again after SetUp has already started the
    // layer.
    static void Start(const char* locale) {
        setenv("LC_ALL", locale, 1);
        ImeShutdown(WindowId());
        ImeInitialize();
        ImeAttachWindow(WindowId());
    }

private:
    // Tells an unset LC_ALL from one set to an empty string, which m_oldLocale alone could not.
    bool m_hadLocale = false;
    std::string m_oldLocale;
};

// Four events give three records. The last empty editing event adds none, because the commit has
// already ended the composition.
TEST_F(ImeTest, ComposesAndCommitsCjkText) {
    PushEditing("にほん", 3);
    PushEditing("日本", 1);
    PushText("日本");
    PushEditing("", 0);  // the input method hides its empty composition: nothing more
    auto records = Records();
    ASSERT_EQ(records.size(), 3u);

    Composition typing = Take(records[0]);
    EXPECT_EQ(typing.text, u"にほん");
    EXPECT_EQ(Places(typing), (std::array<uint32_t, 5>{0, 3, 3, 1, 0}));
    ASSERT_EQ(typing.clauses.size(), 1u);
    EXPECT_EQ(typing.clauses[0], (std::array<uint32_t, 3>{0, 3, IME_ATTR_INPUT}));

    Composition converted = Take(records[1]);
    EXPECT_EQ(converted.text, u"日本");
    EXPECT_EQ(Places(converted), (std::array<uint32_t, 5>{0, 2, 1, 1, 0}));

    // After a commit the start, end and cursor meet behind the inserted text, here at 2, and
    // composing is 0.
    Composition commit = Take(records[2]);
    EXPECT_EQ(commit.text, u"日本");
    EXPECT_EQ(Places(commit), (std::array<uint32_t, 5>{2, 2, 2, 0, 0}));
    EXPECT_TRUE(commit.clauses.empty());
    EXPECT_FALSE(ImeIsComposing());
}

// The composition goes in at position 1 of "ab". The pair and x take three units, so it spans 1 to
// 4, and a caret after one character lands at 1 + 2 = 3. The commit inserts the pair alone and
// ends at 3.
TEST_F(ImeTest, CharactersOutsideTheBmpAreSurrogatePairs) {
    ImeSetText(u"ab", 3);
    ImeSetSelection(1, 1, 1);
    PushEditing("\U0002000Bx", 1);  // caret after the first character: two units in
    PushText("\U0002000B");
    auto records = Records();
    ASSERT_EQ(records.size(), 2u);

    Composition typing = Take(records[0]);
    EXPECT_EQ(typing.text, u"a\xD840\xDC0Bxb");
    EXPECT_EQ(Places(typing), (std::array<uint32_t, 5>{1, 4, 3, 1, 0}));
    EXPECT_EQ(typing.clauses.at(0), (std::array<uint32_t, 3>{1, 4, IME_ATTR_INPUT}));

    Composition commit = Take(records[1]);
    // The literal is split because a hex escape takes in every hex digit that follows, and b is
    // one. The x in the text above needs no split.
    EXPECT_EQ(commit.text,
              u"a\xD840\xDC0B"
              u"b");
    EXPECT_EQ(Places(commit), (std::array<uint32_t, 5>{3, 3, 3, 0, 0}));
}

// An empty editing event during a composition cancels it: the text returns to "ab" with the cursor
// back at 1. With no composition left, the next text event is a plain character, not a commit.
TEST_F(ImeTest, EmptyCompositionCancelsAndLaterTypingIsCharacters) {
    ImeSetText(u"ab", 3);
    ImeSetSelection(1, 1, 1);
    PushEditing("中", 1);
    PushEditing("", 0);
    PushText("x");
    auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(Take(records[0]).text, u"a中b");
    Composition cancel = Take(records[1]);
    EXPECT_EQ(cancel.text, u"ab");
    EXPECT_EQ(Places(cancel), (std::array<uint32_t, 5>{1, 1, 1, 0, 0}));
    EXPECT_TRUE(cancel.clauses.empty());
    EXPECT_EQ(records[2].kind, OS_MSG_CHAR);
    EXPECT_EQ(records[2].value, uint32_t(u'x'));
}

// The second piece extends the first commit, so its record holds all 5 + 2 = 7 units instead of
// the last two alone. The key press ends that run, and the "a" after it arrives as a character.
TEST_F(ImeTest, CommitSplitOverTextEventsIsOneCommitUntilAKey) {
    PushEditing("とうきょうとちじせんきょ", 12);
    PushText("東京都知事");  // SDL cuts a long commit into pieces of its event size
    PushText("選挙");
    PushKeyDown(SDL_SCANCODE_A);
    PushText("a");
    auto records = Records();
    ASSERT_EQ(records.size(), 5u);
    // The result is not needed, but the call checks the record and frees its payload.
    Take(records[0]);
    EXPECT_EQ(Take(records[1]).text, u"東京都知事");
    Composition whole = Take(records[2]);
    EXPECT_EQ(whole.text, u"東京都知事選挙");
    EXPECT_EQ(Places(whole), (std::array<uint32_t, 5>{7, 7, 7, 0, 0}));
    EXPECT_EQ(records[3].kind, OS_MSG_KEY_DOWN);
    EXPECT_EQ(records[4].kind, OS_MSG_CHAR);
}

// Forty characters of three bytes each would not fit the plain editing event. The second text is
// cut from 400 units to 254, which is 127 whole pairs, and a caret of -1 puts the cursor at the
// end.
TEST_F(ImeTest, ExtendedEditingEventsCarryLongCompositionsUpToTheLimit) {
    std::string forty;
    for (int i = 0; i < 40; ++i)
        forty += "漢";
    std::string astral;  // 200 characters, 400 units: cut between pairs
    for (int i = 0; i < 200; ++i)
        astral += "\U0002000B";
    PushEditingExt(forty, 40);
    PushEditingExt(astral, -1);
    auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    Composition whole = Take(records[0]);
    EXPECT_EQ(whole.text, std::u16string(40, u'漢'));
    EXPECT_EQ(Places(whole), (std::array<uint32_t, 5>{0, 40, 40, 1, 0}));
    Composition cut = Take(records[1]);
    EXPECT_EQ(cut.text.size(), 254u);
    // Ending on a low surrogate shows that no pair was split.
    EXPECT_EQ(cut.text.back(), u'\xDC0B');
    EXPECT_EQ(Places(cut), (std::array<uint32_t, 5>{0, 254, 254, 1, 0}));
}

// Completing keeps the composed text, cancelling removes it. In both cases a following text event
// that repeats the composition is dropped, and only that one: the "!" still arrives as a
// character.
TEST_F(ImeTest, GameEndsCompositionAndDropsTheResetCommit) {
    PushEditing("日本", 2);
    // Pumped before the command, so that the command meets an open composition.
    auto typing = Records();
    ASSERT_EQ(typing.size(), 1u);
    Take(typing[0]);
    ImeCommand(WindowId(), ImeCompleteComposition, 0, 0);
    PushText("日本");  // the input method commits the same text on its reset
    PushText("!");
    auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    Composition complete = Take(records[0]);
    EXPECT_EQ(complete.text, u"日本");
    EXPECT_EQ(Places(complete), (std::array<uint32_t, 5>{2, 2, 2, 0, 0}));
    EXPECT_EQ(records[1].kind, OS_MSG_CHAR);

    PushEditing("한", 1);
    typing = Records();
    ASSERT_EQ(typing.size(), 1u);
    Take(typing[0]);
    ImeCommand(WindowId(), ImeCancelComposition, 0, 0);
    PushText("한");
    records = Records();
    ASSERT_EQ(records.size(), 1u);
    Composition cancel = Take(records[0]);
    EXPECT_EQ(cancel.text, u"日本");  // the edit hands over its own text with ImeSetText
    EXPECT_EQ(Places(cancel), (std::array<uint32_t, 5>{2, 2, 2, 0, 0}));
}

// With the layer shut down the editing event leaves no record, and the text arrives as one
// character record holding its UTF-16 unit.
TEST_F(ImeTest, WithoutTheLayerCommittedTextStaysCharacters) {
    ImeShutdown(WindowId());
    PushEditing("中", 1);
    PushText("中");
    auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, OS_MSG_CHAR);
    EXPECT_EQ(records[0].value, 0x4E2Du);
}

// The selection at 99 and 50 is cut to 3, the length of "abc". The x then spans 3 to 4, and the
// cursor offset of 99 is cut to the composition's end at 4.
TEST_F(ImeTest, PositionsBeyondTheTextAreCut) {
    ImeSetText(u"abc", 3);  // no terminator given
    ImeSetSelection(99, 50, 7);
    auto* units = static_cast<char16_t*>(MEM_ALLOC(2 * sizeof(char16_t), 0));
    units[0] = u'x';
    units[1] = 0;
    OsInputPostMessage(
        OsQueuedMsg{WindowId(), WM_IME_COMPOSITION, GCS_COMPSTR | GCS_CURSORPOS, 99, units});
    // The message was posted directly, past SDL, so there are no events to pump.
    auto records = ReadAll();
    ASSERT_EQ(records.size(), 1u);
    Composition c = Take(records[0]);
    EXPECT_EQ(c.text, u"abcx");
    EXPECT_EQ(Places(c), (std::array<uint32_t, 5>{3, 4, 4, 1, 0}));
}

// The caret comes in as left, top, right, bottom and goes out as position and size: 10, 20, 12, 40
// becomes a 2 by 20 rectangle at 10, 20. Five calls give four rectangles, since the repeat is
// skipped and the enable command sends the last one again.
TEST_F(ImeTest, TextInputRectangleFollowsTheCaret) {
    OsInputImeSetCaretRect(10, 20, 12, 40);
    OsInputImeSetCaretRect(10, 20, 12, 40);  // unchanged: not sent again
    OsInputImeSetCaretRect(30, 20, 32, 40);
    OsInputImeSetCaretRect(50, 20, 40, 10);   // turned over: empty
    ImeCommand(WindowId(), ImeEnable, 0, 0);  // the input method hears it again
    EXPECT_EQ(s_rects, (std::vector<Rect>{
                           {10, 20, 2, 20}, {30, 20, 2, 20}, {50, 20, 0, 0}, {50, 20, 0, 0}}));
    // Reads out the state record that the enable command leaves.
    Records();
}

struct LocaleCase {
    const char* locale;
    uint32_t lang;
};

// ImeTest already derives from Test, so only the parameter interface is added here.
class ImeStateTest : public ImeTest, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(ImeStateTest, StateRecordsFollowTheLocaleAndTheEnableCommands) {
    // SetUp has started the layer in Japanese; this restarts it under the locale of the case.
    Start(GetParam().locale);
    // Without an input-method language, enabling still reports a state, but never an open one.
    const uint32_t openWhenEnabled = GetParam().lang == IME_LANG_NONE ? 0 : IME_OPEN;
    ImeCommand(WindowId(), ImeDisable, 0, 0);
    ImeCommand(WindowId(), ImeEnable, 0, 0);
    auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_EQ(records[i].kind, OS_MSG_IME_STATE);
        EXPECT_EQ(records[i].x, 0);
        EXPECT_EQ(records[i].flags, GetParam().lang);
    }
    EXPECT_EQ(records[0].value, 0u);
    EXPECT_EQ(records[1].value, openWhenEnabled);

    // Gaining the focus reports the state too; a Korean syllable is interim.
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.windowID = WindowId();
    focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&focus);
    PushEditing("한", 1);
    unsigned states = 0;
    unsigned compositions = 0;
    // Records are counted by kind, so the test does not depend on their order or on other kinds
    // arriving with the focus.
    for (const OsMsg& record : Records()) {
        if (record.kind == OS_MSG_IME_STATE) {
            ++states;
            EXPECT_EQ(record.value, openWhenEnabled);
        } else if (record.kind == OS_MSG_IME_COMPOSITION) {
            ++compositions;
            EXPECT_EQ(Take(record).header.interim, GetParam().lang == IME_LANG_KOR ? 1u : 0u);
        }
    }
    EXPECT_EQ(states, 1u);
    EXPECT_EQ(compositions, 1u);
}

INSTANTIATE_TEST_SUITE_P(Locales, ImeStateTest,
                         ::testing::Values(LocaleCase{"ko_KR.UTF-8", IME_LANG_KOR},
                                           LocaleCase{"zh_TW.UTF-8", IME_LANG_CHT},
                                           LocaleCase{"zh_CN.UTF-8", IME_LANG_CHS},
                                           LocaleCase{"ja_JP.UTF-8", IME_LANG_JPN},
                                           LocaleCase{"en_US.UTF-8", IME_LANG_NONE}),
                         [](const ::testing::TestParamInfo<LocaleCase>& param) {
                             // Test names should be alphanumeric, so "ko_KR.UTF-8" becomes "koKR".
                             // Dropping the character at index 2 relies on a two-letter language
                             // code.
                             std::string name = param.param.locale;
                             return name.substr(0, name.find('.')).replace(2, 1, "");
                         });

}  // namespace
