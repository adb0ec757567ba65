// The grammar fix-ups: one table of substituted text and its display form
// per language, the language-independent tags, and what unknown tags and
// marker words give.
#include "Engine/Text/Text.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// gender goes to TextFixup as given: with 1 the word in [f:"..."] replaces the word before it,
// with 0 that word stays. Rows that don't depend on it leave it out.
struct Case {
    std::u16string in;
    std::u16string out;
    uint32_t gender = 0;
};

// The buffer counts its closing zero, so the helper expects a zero on top and leaves it off the
// result: "an apple" is 8 characters in a buffer of 9.
std::u16string Fix(const std::u16string& text, uint32_t language, uint32_t gender = 0) {
    TextBuffer out;
    TextFixup(text.data(), text.size(), language, gender, &out);
    EXPECT_TRUE(out.Count() && out.Top() == 0);
    return std::u16string(out.Ptr(), out.Count() - 1);
}

// A mismatch doesn't end the loop, so one run reports each wrong row; the language is printed
// because a row doesn't name it.
void Check(uint32_t language, std::initializer_list<Case> cases) {
    for (const Case& c : cases)
        EXPECT_EQ(Fix(c.in, language, c.gender), c.out) << "language " << language;
}

TEST(TextFixup, English) {
    // The article is settled by what follows: "apple" and "8" take "an", "sword" takes "a", and
    // with nothing after it both forms show as "a(n)". [proper] and [u] make [the] vanish with its
    // space. [plur] and [sing] write nothing but settle what a later [s] or ["mice"] gives, and
    // [mref] and [fref] override the gender passed in.
    Check(0, {
                 {u"[an] apple", u"an apple"},
                 {u"[an] sword", u"a sword"},
                 {u"[an] 8 swords", u"an 8 swords"},
                 {u"take [an]", u"take a(n)"},
                 {u"[the] [proper]Anna", u"Anna"},
                 {u"[the] [u]water", u"water"},
                 {u"[the] sword", u"the sword"},
                 {u"3[plur] sword[s]", u"3 swords"},
                 {u"1[sing] sword[s]", u"1 sword"},
                 {u"1[sep]000[plur]", u"1,000"},
                 {u"[nosep]1[sep]000[plur]", u"1000"},
                 {u"the actor[f:\"actress\"]", u"the actress", 1},
                 {u"the actor[f:\"actress\"]", u"the actor", 0},
                 {u"[mref]the actor[f:\"actress\"]", u"the actor", 1},
                 {u"[fref]the actor[f:\"actress\"]", u"the actress", 0},
                 {u"2[plur] mouse[\"mice\"]", u"2 mice"},
                 {u"1[sing] mouse[\"mice\"]", u"1 mouse"},
                 {u"\\[the\\]", u"[the]"},
                 {u"[lbracket]x[rbracket][null][b]", u"[x]"},
                 {u"<b>[an] egg</b>", u"<b>an egg</b>"},
             });
}

TEST(TextFixup, Korean) {
    // The particle depends on whether the syllable before it ends in a consonant. U+AC80 lies 128
    // past U+AC00, and 128 modulo 28 is 16, so it has a final consonant; U+B098 lies 1176 past, a
    // multiple of 28, so it has none. Digits go by their spoken names, and where no syllable or
    // digit stands directly before the tag, the optional part is shown in parentheses.
    Check(1, {
                 {u"\uAC80[\uC774\uAC00]", u"\uAC80\uC774"},
                 {u"\uB098[\uC774\uAC00]", u"\uB098\uAC00"},
                 {u"2[\uC774\uAC00]", u"2\uAC00"},
                 {u"3[\uC744\uB97C]", u"3\uC744"},
                 {u"[\uC740\uB294]", u"\uC740(\uB294)"},
                 {u"\uB098[\uC73C\uB85C\uB85C]", u"\uB098\uB85C"},
                 {u"x.[\uC73C\uB85C\uB85C]", u"x.(\uC73C)\uB85C"},
             });
}

TEST(TextFixup, French) {
    // The noun's gender tag picks the article, and before a vowel [le] becomes "l'" and swallows
    // the space. An unsettled gender shows both forms. The plural tag [al] replaces the ending,
    // cheval to chevaux, while [x] only adds a letter.
    Check(2, {
                 {u"[le] [m]arbre", u"l'arbre"},
                 {u"[le] [f]maison", u"la maison"},
                 {u"[le] [n]truc", u"le(la) truc"},
                 {u"[le] [p]cl\u00e9s", u"les cl\u00e9s"},
                 {u"[un] [pf]\u00e9p\u00e9es", u"des \u00e9p\u00e9es"},
                 {u"[un] [f]\u00e9p\u00e9e", u"une \u00e9p\u00e9e"},
                 {u"[un] [u]eau", u"eau"},
                 {u"2[plur] cheval[al]", u"2 chevaux"},
                 {u"2[plur] bijou[x]", u"2 bijoux"},
                 {u"1[sep]000[plur]", u"1.000"},
             });
}

TEST(TextFixup, German) {
    // The tag names the case, the noun's tag the form: [dem] before a plural gives "den".
    // Indefinite articles have no plural, so [eines] vanishes there with its space.
    Check(3, {
                 {u"[den] [f]Klinge", u"die Klinge"},
                 {u"[einem] [m]Schwert", u"einem Schwert"},
                 {u"[eines] 2[plur] Schwerter", u"2 Schwerter"},
                 {u"[des] [n]Schwertes", u"des Schwertes"},
                 {u"[dem] [p]Leuten", u"den Leuten"},
                 {u"[ein] [proper][f]Anna", u"die Anna"},
                 {u"[der] [u]Wasser", u"Wasser"},
                 {u"2[plur] Hund[e]", u"2 Hunde"},
             });
}

TEST(TextFixup, Italian) {
    // Here the noun's first letters count as well as its gender: "z" and "i" before a vowel take
    // "lo", other vowels "l'". [_] removes the last letter and adds none.
    Check(4, {
                 {u"[il] [m]zaino", u"lo zaino"},
                 {u"[il] [pm]amici", u"gli amici"},
                 {u"[un] [f]arma", u"un'arma"},
                 {u"[un] [m]libro", u"un libro"},
                 {u"[un] [pf]spade", u"delle spade"},
                 {u"[il] [f]spada", u"la spada"},
                 {u"[il] [m]amico", u"l'amico"},
                 {u"[il] [m]ieri", u"lo ieri"},
                 {u"[il]", u""},
                 {u"2[plur] spada[e]", u"2 spade"},
                 {u"2[plur] amico[_]", u"2 amic"},
             });
}

TEST(TextFixup, Spanish) {
    Check(5, {
                 {u"[el] [pf]espadas", u"las espadas"},
                 {u"[el] [f]espada", u"la espada"},
                 {u"[un] [pm]libros", u"unos libros"},
                 {u"[un] [m]libro", u"un libro"},
                 {u"[un] [proper][f]Ana", u"la Ana"},
                 {u"1[sep]000[plur]", u"1.000"},
                 {u"2[plur] flor[es]", u"2 flores"},
             });
}

TEST(TextFixup, UnknownTagIsLoggedAndShownAsWritten) {
    CLogCapture log;
    // An "s" after a space is not directly after a word.
    EXPECT_EQ(Fix(u"3[plur] sword [s] [zzz]", 0), u"3 sword [s] [zzz]");
    // One entry each for [s] and [zzz]; both stay in the text.
    EXPECT_EQ(log.Drain().size(), 2u);
    // A language without rules of its own falls back to English's.
    EXPECT_EQ(Fix(u"[an] apple", 8), u"an apple");
    EXPECT_EQ(Fix(u"[an", 0), u"[an");
}

// Texts whose tags all write nothing are copied without them; next to them,
// texts where escapes or markup hide brackets and ones with a tag that does
// write, which take the whole pass.
TEST(TextFixup, TagsThatWriteNothingAreDroppedWhereverTheyStand) {
    // These tags write the same in each language, so one table serves them all, 8 being the one
    // without its own rules.
    for (uint32_t language : {0u, 1u, 2u, 3u, 4u, 5u, 8u}) {
        Check(language, {
                            {u"You gave Aldric 250[plur] gold.", u"You gave Aldric 250 gold."},
                            {u"[m][b]x[NULL]y [sing]1", u"xy 1"},
                            {u"[plur]", u""},
                            {u"\\[an\\] 2[plur]", u"[an] 2"},
                            {u"<a href=[x]>2[plur]</a>", u"<a href=[x]>2</a>"},
                            {u"<a [b]", u"<a [b]"},
                            {u"2[plur]\\", u"2\\"},
                            {u"[mref]the actor[f:\"actress\"]", u"the actor", 1},
                            {u"[lbracket]x[rbracket][null]", u"[x]"},
                        });
    }
    Check(0, {
                 {u"2[plur] sword[s]", u"2 swords"},
                 {u"[plur] 2[sep]000", u" 2,000"},
                 {u"[proper]Anna [the] [u]water", u"Anna water"},
             });
    // The space between the two tags is text and stays at the end.
    Check(3, {{u"[n]Hund[n] [plur]", u"Hund "}});
    const std::u16string coded = {TEXT_CONCAT_LITERAL,   u'2', u'[', u'p', u'l', u'u', u'r', u']',
                                  TEXT_TERM_INTERMEDIATE};
    EXPECT_EQ(Fix(coded, 0), u"2");
}

TEST(TextFixup, MarkerWordsAreLeftOut) {
    const std::u16string text = {TEXT_CONCAT_LITERAL, u'a', TEXT_TERM_INTERMEDIATE,
                                 TEXT_CONCAT_LITERAL, u'b', TEXT_TERM_INTERMEDIATE};
    EXPECT_EQ(Fix(text, 0), u"ab");
}

}  // namespace
