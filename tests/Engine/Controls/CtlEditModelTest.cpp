// The edit control's text model alone: the filter, typing and pastes
// against the maximum, the key moves, compositions (typing at the limit
// while composing), surrogate pairs and cleaned outside text.
#include "Engine/Controls/CtlEditModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::u16string CtlEditModelText(const CCtlEditModel& model) {
    return std::u16string(model.Text().Ptr(), model.Length());
}

void CtlEditModelType(CCtlEditModel* model, const std::u16string& text) {
    for (char16_t ch : text)
        model->Type(ch);
}

struct CtlEditFilterCase {
    uint32_t styles;
    char16_t prev, ch, next;
    bool accepted;
    char16_t out;
};

TEST(CtlEditModel, TheFilterFollowsTheStyleBits) {
    constexpr uint32_t A = CTL_EDIT_STYLE_ALPHA, N = CTL_EDIT_STYLE_NUMERIC,
                       MW = CTL_EDIT_STYLE_MULTIWORD, LO = CTL_EDIT_STYLE_LOWERCASE,
                       UP = CTL_EDIT_STYLE_UPPERCASE;
    const CtlEditFilterCase cases[] = {
        {0, 0, u'x', 0, true, u'x'},
        {0, 0, 7, 0, true, u' '},  // a control character becomes a space
        {0, 0, 10, 0, true, u' '},
        {CTL_EDIT_STYLE_MULTILINE, 0, 10, 0, true, 10},
        {CTL_EDIT_STYLE_MULTILINE | CTL_EDIT_STYLE_NO_NEWLINE, 0, 10, 0, false, 10},
        {CTL_EDIT_STYLE_NO_WHITESPACE, u'a', u' ', 0, false, u' '},
        {LO, 0, u'Q', 0, true, u'q'},
        {UP, 0, u'q', 0, true, u'Q'},
        {LO | UP, 0, u'h', 0, true, u'H'},  // a word's start is capital
        {LO | UP, u' ', u'w', 0, true, u'W'},
        {LO | UP, u'H', u'E', 0, true, u'e'},  // inside a word small
        {N, 0, u'7', 0, true, u'7'},
        {N, 0, u'x', 0, false, u'x'},
        {A, 0, u'x', 0, true, u'x'},
        {A, 0, u'7', 0, false, u'7'},
        {A | N, 0, u'-', 0, false, u'-'},
        {MW | A, 0, u' ', u'b', false, u' '},     // at the start
        {MW | A, u' ', u' ', 0, false, u' '},     // after a space
        {MW | A, u'a', u' ', u' ', false, u' '},  // before a space
        {MW | A, u'a', u'\t', u'b', true, u' '},  // between words: one space
        {MW | A, u'a', u' ', 0, true, u' '},
    };
    for (const CtlEditFilterCase& c : cases) {
        char16_t ch = c.ch;
        EXPECT_EQ(CtlEditFilterChar(c.styles, c.prev, c.next, &ch), c.accepted)
            << std::hex << c.styles << " " << uint32_t(c.ch);
        if (c.accepted) {
            EXPECT_EQ(ch, c.out) << std::hex << c.styles << " " << uint32_t(c.ch);
        }
    }
}

struct CtlEditTypingCase {
    const char* name;
    uint32_t styles;
    uint32_t maxChars;
    std::u16string start;
    uint32_t caret, anchor;
    std::u16string typed;   // typed one unit at a time
    std::u16string pasted;  // then pasted, when not empty
    std::u16string text;
    uint32_t endCaret;
};

TEST(CtlEditModel, TypingAndPastingKeepTheFilterAndTheMaximum) {
    constexpr uint32_t A = CTL_EDIT_STYLE_ALPHA, N = CTL_EDIT_STYLE_NUMERIC,
                       MW = CTL_EDIT_STYLE_MULTIWORD;
    const CtlEditTypingCase cases[] = {
        {"maximum 5 admits 4", 0, 5, u"", 0, 0, u"abcdef", u"", u"abcd", 4},
        {"a selection is replaced", 0, 5, u"abcd", 1, 3, u"X", u"", u"aXd", 2},
        {"multi-word spaces", MW | A, 100, u"", 0, 0, u" a  b ", u"", u"a b ", 4},
        {"capital initials", CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE, 100, u"", 0, 0,
         u"hello wORLD", u"", u"Hello World", 11},
        {"numeric paste keeps digits", N, 100, u"", 0, 0, u"", u"1a2b3", u"123", 3},
        {"a paste is cut to the room", 0, 6, u"ab", 2, 2, u"", u"cdefgh", u"abcde", 5},
        {"a paste replaces the selection", 0, 6, u"abcde", 0, 5, u"", u"xyz", u"xyz", 3},
        {"CR LF pastes as one line feed", CTL_EDIT_STYLE_MULTILINE, 100, u"", 0, 0, u"", u"a\r\nb",
         u"a\nb", 3},
        {"a lone surrogate pastes as U+FFFD", 0, 100, u"", 0, 0, u"", u"a\xd800z", u"a\xfffdz", 3},
        {"nothing when full", 0, 3, u"ab", 2, 2, u"c", u"d", u"ab", 2},
    };
    for (const CtlEditTypingCase& c : cases) {
        CCtlEditModel model;
        model.styles = c.styles;
        model.SetMaxChars(c.maxChars);
        model.SetText(c.start.c_str(), uint32_t(c.start.size()));
        model.Select(c.caret, c.anchor);
        CtlEditModelType(&model, c.typed);
        if (!c.pasted.empty())
            model.Paste(c.pasted.c_str(), uint32_t(c.pasted.size()));
        EXPECT_EQ(CtlEditModelText(model), c.text) << c.name;
        EXPECT_EQ(model.Caret(), c.endCaret) << c.name;
        EXPECT_TRUE(model.CheckInvariants()) << c.name;
    }
}

TEST(CtlEditModel, ALowerMaximumCutsTheText) {
    CCtlEditModel model;
    model.SetText(u"abcd", 4);
    EXPECT_NE(model.SetMaxChars(3), 0u);
    EXPECT_EQ(CtlEditModelText(model), u"ab");
    EXPECT_EQ(model.Caret(), 2u);
    EXPECT_EQ(model.SetMaxChars(10), 0u);
}

struct CtlEditMoveCase {
    ECtlEditMove move;
    bool extend;
    uint32_t caret, anchor;
    uint32_t endCaret, endAnchor;
};

TEST(CtlEditModel, KeyMovesFollowTheTable) {
    // "ab  cd ef": words start at 0, 4 and 7.
    const CtlEditMoveCase cases[] = {
        {CTL_EDIT_MOVE_LEFT, false, 5, 2, 2, 2},  // a selection collapses to its lower end
        {CTL_EDIT_MOVE_LEFT, false, 3, 3, 2, 2},
        {CTL_EDIT_MOVE_LEFT, true, 3, 3, 2, 3},
        {CTL_EDIT_MOVE_LEFT, false, 0, 0, 0, 0},
        {CTL_EDIT_MOVE_RIGHT, false, 2, 5, 5, 5},  // to its upper end
        {CTL_EDIT_MOVE_RIGHT, true, 2, 2, 3, 2},
        {CTL_EDIT_MOVE_RIGHT, false, 9, 9, 9, 9},
        {CTL_EDIT_MOVE_WORD_LEFT, false, 6, 6, 4, 4},
        {CTL_EDIT_MOVE_WORD_LEFT, false, 4, 4, 0, 0},
        {CTL_EDIT_MOVE_WORD_LEFT, true, 9, 9, 7, 9},
        {CTL_EDIT_MOVE_WORD_RIGHT, false, 0, 0, 4, 4},
        {CTL_EDIT_MOVE_WORD_RIGHT, false, 4, 4, 7, 7},
        {CTL_EDIT_MOVE_WORD_RIGHT, true, 7, 7, 9, 7},
        {CTL_EDIT_MOVE_HOME, true, 5, 5, 0, 5},
        {CTL_EDIT_MOVE_END, false, 5, 1, 9, 9},
    };
    for (const CtlEditMoveCase& c : cases) {
        CCtlEditModel model;
        model.SetText(u"ab  cd ef", 9);
        model.Select(c.caret, c.anchor);
        model.Move(c.move, c.extend);
        EXPECT_EQ(model.Caret(), c.endCaret) << c.move << " from " << c.caret;
        EXPECT_EQ(model.Anchor(), c.endAnchor) << c.move << " from " << c.caret;
    }
}

TEST(CtlEditModel, BackspaceAndDeleteTakeTheSelectionOrOneCharacter) {
    CCtlEditModel model;
    model.SetText(u"abcdef", 6);
    model.Select(3, 3);
    model.DeleteBack();
    EXPECT_EQ(CtlEditModelText(model), u"abdef");
    model.DeleteForward();
    EXPECT_EQ(CtlEditModelText(model), u"abef");
    model.Select(1, 3);
    model.DeleteForward();
    EXPECT_EQ(CtlEditModelText(model), u"af");
    model.Select(0, 0);
    EXPECT_NE(model.DeleteBack(), 0u) << "reported even with nothing to delete";
    EXPECT_EQ(CtlEditModelText(model), u"af");
}

// A composition record as the input method gives it: the whole text with
// the composition in [start, end).
uint32_t CtlEditModelCompose(CCtlEditModel* model, const std::u16string& text, uint32_t start,
                             uint32_t end, uint32_t composing,
                             const std::vector<uint32_t>& clauses = {}) {
    return model->Compose(start, end, end, composing, 0, text.c_str(), uint32_t(text.size()),
                          clauses.empty() ? nullptr : clauses.data(), uint32_t(clauses.size() / 3));
}

TEST(CtlEditModel, CompositionsDoNotCountUntilCompletedThenTheLimitHolds) {
    CCtlEditModel model;
    model.SetMaxChars(5);
    model.SetText(u"abcd", 4);
    CtlEditModelCompose(&model, u"abcdxy", 4, 6, 1, {4, 6, 1});
    EXPECT_EQ(CtlEditModelText(model), u"abcdxy") << "the composition is not counted";
    EXPECT_TRUE(model.Composing());
    EXPECT_TRUE(model.CheckInvariants());
    // Typing at the limit while composing: completed, held to the maximum,
    // and then there is no room for the character.
    model.Type(u'z');
    EXPECT_FALSE(model.Composing());
    EXPECT_EQ(CtlEditModelText(model), u"abcd");
    EXPECT_TRUE(model.CheckInvariants());

    // A commit (composing 0) is held to the maximum at once.
    CtlEditModelCompose(&model, u"abcdxy", 6, 6, 0);
    EXPECT_EQ(CtlEditModelText(model), u"abcd");
    EXPECT_EQ(model.Caret(), 4u);
}

TEST(CtlEditModel, MovingTheSelectionWhileComposingCompletesTheCompositionFirst) {
    // Found by the fuzz target: a selection moved inside a composition at
    // maximum 1 made the composition count and the text too long.
    CCtlEditModel model;
    model.SetMaxChars(1);
    CtlEditModelCompose(&model, u"x", 0, 1, 1);
    EXPECT_EQ(CtlEditModelText(model), u"x");
    model.Select(1, 1);
    EXPECT_FALSE(model.Composing());
    EXPECT_EQ(CtlEditModelText(model), u"");
    EXPECT_TRUE(model.CheckInvariants());
}

TEST(CtlEditModel, CompositionRecordsAreClampedAndCleaned) {
    CCtlEditModel model;
    // Caret and anchor past the end, a reversed clause, a clause past the
    // end, an attribute no element draws and a lone surrogate.
    CtlEditModelCompose(&model, u"ab\xdc00", 99, 1, 1, {2, 1, 0, 0, 50, 1, 0, 1, 9});
    EXPECT_EQ(CtlEditModelText(model), u"ab\xfffd");
    EXPECT_EQ(model.Caret(), 3u);
    EXPECT_EQ(model.Anchor(), 1u);
    ASSERT_EQ(model.Clauses().Count(), 1u);
    EXPECT_EQ(model.Clauses()[0].end, 3u);
    EXPECT_TRUE(model.CheckInvariants());

    std::vector<uint32_t> many;
    for (uint32_t i = 0; i < 100; ++i)
        many.insert(many.end(), {0, 1, 0});
    CtlEditModelCompose(&model, u"ab", 0, 2, 1, many);
    EXPECT_EQ(model.Clauses().Count(), CTL_EDIT_MAX_CLAUSES);
}

TEST(CtlEditModel, APairIsOneCharacter) {
    const std::u16string pair = u"\xd83d\xde00";
    CCtlEditModel model;
    model.SetMaxChars(3);
    model.Type(u'a');
    CtlEditModelType(&model, pair);
    EXPECT_EQ(CtlEditModelText(model), u"a") << "a room of 1 keeps no half pair";
    model.SetMaxChars(10);
    CtlEditModelType(&model, pair + u"b");
    EXPECT_EQ(CtlEditModelText(model), u"a" + pair + u"b");
    model.Move(CTL_EDIT_MOVE_LEFT, false);
    model.Move(CTL_EDIT_MOVE_LEFT, false);
    EXPECT_EQ(model.Caret(), 1u) << "Left steps over the pair";
    model.Move(CTL_EDIT_MOVE_RIGHT, true);
    EXPECT_EQ(model.Caret(), 3u);
    model.Select(2, 2);
    EXPECT_EQ(model.Caret(), 1u) << "never between the pair's units";
    model.Select(3, 3);
    model.DeleteBack();
    EXPECT_EQ(CtlEditModelText(model), u"ab");

    // Lone halves become U+FFFD as they are typed.
    CCtlEditModel lone;
    lone.Type(0xdc00);
    lone.Type(0xd800);
    lone.Type(u'x');
    EXPECT_EQ(CtlEditModelText(lone), u"\xfffd\xfffdx");
    EXPECT_TRUE(lone.CheckInvariants());

    // A cut by the maximum never leaves a first half.
    CCtlEditModel cut;
    cut.SetText((u"a" + pair).c_str(), 3);
    cut.SetMaxChars(3);
    EXPECT_EQ(CtlEditModelText(cut), u"a");
}

TEST(CtlEditModel, RemovedUnitsAreWipedInPlace) {
    CCtlEditBuffer buffer;
    buffer.Insert(0, u"secret", 6);
    const char16_t* storage = buffer.Ptr();
    buffer.Truncate(1);
    EXPECT_EQ(buffer.Ptr(), storage);
    for (uint32_t i = 1; i < 7; ++i)
        EXPECT_EQ(storage[i], 0) << i;
    // Growing past a block moves the text.
    std::u16string many(300, u'x');
    buffer.Insert(1, many.c_str(), uint32_t(many.size()));
    EXPECT_EQ(buffer.Length(), 301u);
    EXPECT_EQ(buffer.Capacity(), 384u);
    EXPECT_EQ(buffer.Ptr()[0], u's');
    EXPECT_EQ(buffer.Ptr()[301], 0);
}

}  // namespace
