// Frame text: text styles and their lookup, the layout of texts into lines
// against the fixed-advance test font (8 units a character, 16 high, lines
// 18 apart), line breaking with the CJK rules, text in content layers, and
// decodes delivered to frames from the tick.
#include "Engine/Frame/FrameText.h"
#include "tests/Engine/Frame/FramePainter.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/FrameTestFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The game's styles as start-up registers them.
const FrameTextStyle STYLES[] = {
    {0, 0, 0xFFF0F0F0, u"Body"},       {1, 0, 0xFFFFFFFF, u"Emphasis"},
    {0, 0, 0xFFB4B4B4, u"Deemphasis"}, {0, 0x42, 0xFFFFEAB8, nullptr},
    {0, 0x42, 0xFFA0A0A0, nullptr},    {0, 0x42, 0xFFFFF5DF, nullptr},
    {2, 0x40, 0xFFFFF1D7, nullptr},    {3, 0x40, 0xFFFFF5DF, u"Header1"},
    {4, 0x40, 0xFFFFEAB8, u"Header2"}, {6, 0x10, 0xFFEBD7A0, u"BannerSub"},
    {7, 0x10, 0xFFFFEBB4, nullptr},    {5, 0x40, 0xFFF0F0F0, nullptr},
    {0, 0, 0xFF0F0F0F, nullptr},       {3, 0, 0xFF000A20, nullptr},
    {4, 0, 0xFF001547, nullptr},
};
// Every font index one 16-pixel font but index 1, 20 pixels with effect 0x1.
const FrameFontRecord FONTS[] = {
    {0, 0, 0, 0, {8, 16}, 0, nullptr, nullptr, 0},
    {0, 0, 1, 0x1, {10, 20}, 0, nullptr, nullptr, 0},
};
// The counts 2 and 15 are written by hand and have to match the two arrays; an entry added without
// raising its count would lie outside the table.
const FrameTextTables TABLES{FONTS, 2, STYLES, 15};

// Owns a copy of the text, so it outlives the string that was laid out. Boxes are compared without
// a tolerance, which works because line boxes lie on whole pixels.
struct Line {
    std::u16string text;
    uint32_t consumed;
    float box[4];
    bool operator==(const Line& o) const {
        return text == o.text && consumed == o.consumed && box[0] == o.box[0] &&
               box[1] == o.box[1] && box[2] == o.box[2] && box[3] == o.box[3];
    }
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Line.
// Each code unit is cut to a char, so text beyond ASCII prints as garbage in a failure message;
// the comparison is not affected.
void PrintTo(const Line& line, std::ostream* os) {
    *os << '"' << std::string(line.text.begin(), line.text.end()) << "\" +" << line.consumed << " {"
        << line.box[0] << ", " << line.box[1] << ", " << line.box[2] << ", " << line.box[3] << "}";
}

class FrameTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set again before each test, because some tests register a style anew, or take the tables
        // away.
        FrameSetTextTables(&TABLES);
    }
    void TearDown() override {
        m_font.reset();
    }

    struct Result {
        std::vector<Line> lines;
        uint32_t chars = 0;
        float bounds[4] = {};
    };
    // Lays out one text in the default style and collects lines, bounds and the number of
    // characters used. The cursor flag goes in only together with a cursor, which the layout then
    // reads and updates. With no list for models, the last argument, a test gets measurements
    // alone.
    static Result Layout(const std::u16string& text, const float rect[4], uint32_t layoutFlags,
                         float* cursor = nullptr) {
        Result result;
        std::vector<FrameTextLine> lines;
        FrameTextParams params{FRAME_TEXT_WANT_BOUNDS | FRAME_TEXT_WANT_CHARS |
                                   FRAME_TEXT_WANT_LINES | (cursor ? FRAME_TEXT_HAS_CURSOR : 0),
                               result.bounds, &result.chars, &lines, cursor};
        FrameTextLayout(0, text.c_str(), GR_FONT_TEXT_NUL, rect, layoutFlags,
                        FRAME_TEXT_STYLE_DEFAULT, 0, 0, &params, nullptr);
        for (const FrameTextLine& l : lines) {
            // l.first points into the text, so it is copied while the text is alive. The visible
            // count is what is drawn; consumed also covers a space or line feed that the break
            // swallowed.
            result.lines.push_back({std::u16string(l.first, l.visible),
                                    l.consumed,
                                    {l.box[0], l.box[1], l.box[2], l.box[3]}});
        }
        return result;
    }

    // Built along with the fixture, hence before SetUp runs, and released in TearDown.
    std::unique_ptr<CFrameTestFont> m_font = std::make_unique<CFrameTestFont>();
};

TEST_F(FrameTextTest, StylesAreFoundByTagWithoutCaseAndClampedByIndex) {
    // The results are positions in STYLES counted from 0: Header1 is entry 7 and BannerSub entry
    // 9.
    EXPECT_EQ(FrameTextStyleFind(u"header1"), 7);
    EXPECT_EQ(FrameTextStyleFind(u"BANNERSUB"), 9);
    EXPECT_EQ(FrameTextStyleFind(u"Header"), -1) << "a prefix is no match";
    EXPECT_EQ(FrameTextStyleFind(u"Header12"), -1);
    EXPECT_EQ(FrameTextStyleGet(99).color, 0xFF001547u) << "past the table: the last style";
    FrameSetTextTables(nullptr);
    EXPECT_EQ(FrameTextStyleGet(3).color, 0xFFFFFFFFu) << "no table: one plain white style";
    EXPECT_EQ(FrameTextStyleFind(u"Body"), -1);
}

TEST_F(FrameTextTest, LinesAreBrokenAlignedAndPlaced) {
    // At 8 units a character these widths hold 25, 10, 5 and half a character. Heights count from
    // the top at 100: the first line's box is 84 to 100, the next, 18 lower, 66 to 82.
    const float wide[4] = {0, 0, 200, 100};
    const float narrow[4] = {0, 0, 80, 100};
    const float five[4] = {0, 0, 40, 100};
    const float tiny[4] = {0, 0, 4, 100};
    struct Case {
        const char* what;
        std::u16string text;
        const float* rect;
        uint32_t flags;
        std::vector<Line> lines;
    };
    // "one two six" is 11 x 8 = 88 wide, so flush right it starts at 200 - 88 = 112 and centred at
    // 112 / 2 = 56. Centred upright, one line starts at (100 - 16) / 2 = 42. Where a line breaks
    // at a space, consumed is one more than the visible text: "aaaa" uses 5 characters.
    const std::vector<Case> cases = {
        {"one line", u"one two six", wide, 0, {{u"one two six", 11, {0, 84, 88, 100}}}},
        {"right",
         u"one two six",
         wide,
         FRAME_TEXT_RIGHT,
         {{u"one two six", 11, {112, 84, 200, 100}}}},
        {"centred",
         u"one two six",
         wide,
         FRAME_TEXT_CENTER,
         {{u"one two six", 11, {56, 84, 144, 100}}}},
        {"breaks at the space, which is consumed",
         u"aaaa bbbbbb",
         narrow,
         0,
         {{u"aaaa", 5, {0, 84, 32, 100}}, {u"bbbbbb", 6, {0, 66, 48, 82}}}},
        {"a long word is cut where it stops fitting",
         u"abcdefghijklmnop",
         narrow,
         0,
         {{u"abcdefghij", 10, {0, 84, 80, 100}}, {u"klmnop", 6, {0, 66, 48, 82}}}},
        {"a line feed ends the line and is not drawn",
         u"Hello\nworld",
         wide,
         0,
         {{u"Hello", 6, {0, 84, 40, 100}}, {u"world", 5, {0, 66, 40, 82}}}},
        {"single line: what fits, nothing more",
         u"aaaa bbbbbb",
         narrow,
         FRAME_TEXT_SINGLE_LINE,
         {{u"aaaa bbbbb", 10, {0, 84, 80, 100}}}},
        {"bottom: the last line's box sits on y0",
         u"aaaa bbbb cccc",
         five,
         FRAME_TEXT_BOTTOM,
         {{u"aaaa", 5, {0, 36, 32, 52}},
          {u"bbbb", 5, {0, 18, 32, 34}},
          {u"cccc", 4, {0, 0, 32, 16}}}},
        {"a character wider than the line still goes on it, so lines make progress",
         u"ab",
         tiny,
         0,
         {{u"a", 1, {0, 84, 8, 100}}, {u"b", 1, {0, 66, 8, 82}}}},
        {"vertically centred", u"ab", wide, FRAME_TEXT_VCENTER, {{u"ab", 2, {0, 42, 16, 58}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Layout(c.text, c.rect, c.flags).lines, c.lines) << c.what;
}

TEST_F(FrameTextTest, CjkTextBreaksBetweenIdeographsButNotAroundClosingAndOpeningMarks) {
    const float five[4] = {0, 0, 40, 100};
    const float four[4] = {0, 0, 32, 100};
    // Keeps just the strings, since these cases are about where a line ends and not where it is
    // placed.
    const auto texts = [](const Result& r) {
        std::vector<std::u16string> out;
        for (const Line& l : r.lines)
            out.push_back(l.text);
        return out;
    };
    using Texts = std::vector<std::u16string>;
    // The test font gives an ideograph the same 8 units as a letter, so five fit in 40 and the
    // sixth moves down.
    EXPECT_EQ(texts(Layout(u"一二三四五六", five, 0)), (Texts{u"一二三四五", u"六"}));
    // Five characters would fit, but that would put the full stop at the start of the next line,
    // so the fifth goes down with it.
    EXPECT_EQ(texts(Layout(u"一二三四五。", five, 0)), (Texts{u"一二三四", u"五。"}))
        << "never before 。";
    // The opening bracket is the fourth character and would fit, but it may not end a line and
    // moves down with what it opens.
    EXPECT_EQ(texts(Layout(u"一二三「四五", four, 0)), (Texts{u"一二三", u"「四五"}))
        << "never after 「";
    const float three[4] = {0, 0, 24, 100};
    EXPECT_EQ(texts(Layout(u"abc一二", three, 0)), (Texts{u"abc", u"一二"}))
        << "Latin before an ideograph may break";
}

// Every code unit against the two lists as the rules give them: a break
// between two ideographs is refused before one that may not begin a line and
// after one that may not end a line, and allowed otherwise.
TEST_F(FrameTextTest, EveryCharacterBreaksAsTheNoBeginAndNoEndListsSay) {
    const std::u16string noBegin =
        u"!\"%'),.:;?]}\u00B0\u00B7\u2013\u2014\u2019\u201D\u2022\u2025\u2026\u2027\u2032\u2033"
        u"\u3001\u3002\u3009\u300B\u300D\u300F\u3011\u3015\u301E\u3041\u3043\u3045\u3047\u3049"
        u"\u3063\u3083\u3085\u3087\u308E\u30A1\u30A3\u30A5\u30A7\u30A9\u30C3\u30E3\u30E5\u30E7"
        u"\u30EE\u30FB\u30FC\uFF01\uFF05\uFF09\uFF0C\uFF0E\uFF1A\uFF1B\uFF1F\uFF3D\uFF5D\uFF61"
        u"\uFF64\uFF70\uFF9E\uFF9F\uFFE0";
    const std::u16string noEnd =
        u"([\\{\u00A5\u2018\u2019\u201C\u2035\u3008\u300A\u300C\u300E\u3010"
        u"\u3014\u301D\uFF04\uFF08\uFF3B\uFF5B\uFFE1\uFFE5\uFFE6";
    // Guards the lists themselves: a character dropped or doubled while editing shows up here and
    // not as a puzzling break further down. U+2019 stands in both lists, so a break is refused on
    // either side of it.
    ASSERT_EQ(noBegin.size(), 71u);
    ASSERT_EQ(noEnd.size(), 23u);
    uint32_t refusedBefore = 0, refusedAfter = 0;
    // The counter is wider than a code unit on purpose; a char16_t would wrap to 0 after 0xFFFF
    // and the loop would not end.
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        const char16_t c = char16_t(code);
        const bool mayBegin = noBegin.find(c) == std::u16string::npos;
        const bool mayEnd = noEnd.find(c) == std::u16string::npos;
        // Two ideographs fit; the break before c is taken unless refused.
        const char16_t before[] = {u'一', u'二', c, u'三'};
        // The line is 16 wide and holds the two ideographs. If c may begin a line, both stay and
        // visible is 2; if not, the second one has to go down with c and visible is 1.
        const FrameTextBreak b = FrameTextBreakLine(nullptr, 16, 0, before, 4, 16, 0, false);
        if (b.visible != (mayBegin ? 2u : 1u)) {
            ADD_FAILURE() << "break before U+" << std::hex << code;
            ++refusedBefore;
        }
        // Three fit; the break after c (before 三) is taken unless refused.
        if (code <= 32)
            continue;  // a space ends the line and is trimmed
        const char16_t after[] = {u'一', u'二', c, u'三', u'四'};
        // Now 24 units hold three characters, with c as the third. If c may end a line visible is
        // 3; if not, c moves to the next line and fewer remain.
        const FrameTextBreak a = FrameTextBreakLine(nullptr, 16, 0, after, 5, 24, 0, false);
        if ((a.visible == 3) != mayEnd) {
            ADD_FAILURE() << "break after U+" << std::hex << code;
            ++refusedAfter;
        }
        // Ends the run after more than ten mismatches, so that one wrong rule does not print tens
        // of thousands of failures.
        if (refusedBefore + refusedAfter > 10)
            break;
    }
}

// Line boxes snap to whole pixels with halves away from zero, as std::round.
TEST_F(FrameTextTest, LineBoxesSnapHalvesAwayFromZero) {
    // Values on which common shortcuts go wrong. Adding 0.5 to 0.49999997 rounds up to 1 in float,
    // and 8388609 + 0.5 rounds to 8388610, although the number is whole already. 1e30 does not fit
    // an integer, and -0.3 has to become -0.0.
    const float lefts[] = {0.5f,  1.5f,       2.5f,        -0.5f,      -2.5f, 0.49999997f, -0.3f,
                           -0.0f, 8388607.5f, -8388607.5f, 8388609.0f, 1e30f, -1.4999999f};
    for (float x0 : lefts) {
        // The right edge lies far enough out for the text to fit even when the line starts at
        // 1e30.
        const float rect[4] = {x0, 0, 3e30f, 100};
        const Result r = Layout(u"ab", rect, 0);
        ASSERT_EQ(r.lines.size(), 1u) << x0;
        const float want = std::round(x0);
        EXPECT_EQ(r.lines[0].box[0], want) << x0;
        // -0.0 and 0.0 compare equal, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(r.lines[0].box[0]), std::signbit(want)) << x0;
        EXPECT_EQ(r.bounds[0], want) << x0;
    }
}

// A font whose pairs "AV" and "VA" sit closer, so a width is no sum of
// advances; its engine keeps prefix widths, or (the second) does not.
struct PairFont {
    // Any value but null will do as a handle, since no function of this engine looks behind it.
    static HGrFont Create(void*, const Coord2u&) {
        return reinterpret_cast<HGrFont>(uintptr_t(16));
    }
    static HGrFont CreateDefault(void*) {
        return reinterpret_cast<HGrFont>(uintptr_t(16));
    }
    static void AddRange(void*, HGrFont, uint16_t, uint16_t, const char16_t*) {}
    static uint32_t PixelHeight(void*, HGrFont) {
        return 16;
    }
    static void Release(void*, HGrFont) {}
    // Adds up the text until a NUL, the length or maxWidth stops it, and stores in widths[i] the
    // width up to and including character i. At height 16 a character takes 8.8 and the second of
    // a close pair 6.4, so "AVA" is 8.8 + 6.4 + 6.4 = 21.6 and not 26.4.
    static void MeasureWidths(void*, HGrFont, const char16_t* text, uint32_t length, float maxWidth,
                              float height, uint32_t, uint32_t* outChars, float* outWidth,
                              float* widths, uint32_t capacity) {
        float width = 0;
        uint32_t fit = 0;
        for (; fit < length && text[fit]; ++fit) {
            // The leading test of fit keeps the first character from looking at text[-1].
            const bool pair = fit && ((text[fit - 1] == u'A' && text[fit] == u'V') ||
                                      (text[fit - 1] == u'V' && text[fit] == u'A'));
            const float next = width + height * 0.55f - (pair ? height * 0.15f : 0);
            if (next > maxWidth)
                break;
            width = next;
            // Past the capacity the measuring goes on and only the storing stops, so outChars can
            // be larger than the number of widths kept. A capacity of 0 also makes a null widths
            // array harmless.
            if (fit < capacity)
                widths[fit] = width;
        }
        *outChars = fit;
        *outWidth = width;
    }
    // Goes through the same loop as MeasureWidths, so both engines add the same floats in the same
    // order and their widths can be compared exactly.
    static void Measure(void* user, HGrFont font, const char16_t* text, uint32_t length,
                        float maxWidth, float height, uint32_t flags, uint32_t* outChars,
                        float* outWidth) {
        MeasureWidths(user, font, text, length, maxWidth, height, flags, outChars, outWidth,
                      nullptr, 0);
    }
    // Builds nothing: the tests with this font compare lines and boxes, not models.
    static HGrModel Build(void*, HGrFont, const char16_t*, uint32_t, float, const Coord3f&,
                          uint32_t, uint32_t) {
        return nullptr;
    }
};
const FrameFontEngine PAIR_FONT_KEEPING{nullptr,
                                        PairFont::Create,
                                        PairFont::CreateDefault,
                                        PairFont::AddRange,
                                        PairFont::PixelHeight,
                                        PairFont::Release,
                                        PairFont::Measure,
                                        PairFont::Build,
                                        PairFont::MeasureWidths,
                                        nullptr};
// Differs from the table above in one slot: MeasureWidths is null, so the layout has to measure
// through Measure.
const FrameFontEngine PAIR_FONT_MEASURING{nullptr,
                                          PairFont::Create,
                                          PairFont::CreateDefault,
                                          PairFont::AddRange,
                                          PairFont::PixelHeight,
                                          PairFont::Release,
                                          PairFont::Measure,
                                          PairFont::Build,
                                          nullptr,
                                          nullptr};

// The lines of a layout are the lines that breaking the text one line at a
// time gives (FrameTextBreakLine measures each line and looks for its line
// feed on its own), whether the engine keeps widths or measures again, the
// text is placed from the top, the bottom or the middle, or it goes on from
// a cursor as a marked-up text's pieces do between tags: breaks at spaces and
// ideographs, mixed scripts, line feeds (first, doubled, last, and far
// apart), words wider than the line, and lines longer than the widths kept.
TEST_F(FrameTextTest, KeptWidthsGiveTheLinesThatMeasuringAgainGives) {
    std::u16string longLine;
    // Gives 257 characters without a line feed: 103 rounds add two and 17 rounds add "VA ".
    for (int i = 0; i < 120; ++i)
        longLine += i % 7 == 6 ? u"VA " : u"AV";
    std::u16string farFeeds;
    // The two line feeds are 610 characters apart, with a space at each ninth place between them.
    // The 700 characters before the first feed are about 4852 units wide, so at a width of 5000
    // the feed ends the line, and at 2600 the width does.
    for (int i = 0; i < 1500; ++i)
        farFeeds += i == 700 || i == 1310 ? u'\n' : i % 9 == 8 ? u' ' : u"AV"[i % 2];
    const std::u16string texts[] = {
        u"AVAVA VAVAV AV A V AVVA   AAVV VA",
        u"AVAVAVAVAVAVAVAVAVAVAVAVAV AV",
        u"AV VA\nVAV\n\nA  VAV   ",
        u"\nAV\n",
        u"\u4E00A\u4E01V\u3002\u300CAV\u300D\u4E02\u4E03VA\u4E04",
        u"AV \uAC00\uAC01 VA\u4E00\u4E01\uFF0C\u4E02(AV) \u300C\u4E03\u300D\uFF08VA\uFF09 "
        u"\u4E04\u3001\u4E05 AVAVAVAV\u4E06",
        longLine,
        farFeeds,
    };
    const float rights[] = {40, 77.5f, 123.25f, 300, 2600, 5000};
    const uint32_t placings[] = {0, FRAME_TEXT_BOTTOM, FRAME_TEXT_VCENTER};
    const float cursors[] = {0, 40};
    for (const std::u16string& text : texts) {
        for (float right : rights) {
            // So high that the limit on the number of lines does not come into play; each text is
            // laid out to its end.
            const float rect[4] = {0, 0, right, 1e6f};
            for (float cursorX : cursors) {
                for (const FrameFontEngine* engine : {&PAIR_FONT_MEASURING, &PAIR_FONT_KEEPING}) {
                    FrameSetFontEngine(engine);
                    FrameSetTextTables(&TABLES);
                    // Asked for after the engine and the tables are set, since the handle comes
                    // from the engine now in use.
                    const FrameFontInfo font = FrameFontGet(0);
                    struct Broken {
                        std::u16string text;
                        uint32_t consumed;
                        float width;
                    };
                    std::vector<Broken> want;
                    // The reference: breaks one line at a time and moves on by what each line
                    // consumed, not by what it shows, so swallowed spaces and line feeds are not
                    // seen twice. Only the first line starts at the cursor; later ones start at 0.
                    for (size_t pos = 0; pos < text.size();) {
                        const FrameTextBreak b = FrameTextBreakLine(
                            font.font, font.height, 0, text.data() + pos,
                            uint32_t(text.size() - pos), right, want.empty() ? cursorX : 0, false);
                        want.push_back({text.substr(pos, b.visible), b.consumed, b.width});
                        pos += b.consumed;
                    }
                    for (uint32_t placing : placings) {
                        // Made afresh for each placing, because a layout moves the cursor it is
                        // given. With cursorX at 0 no cursor is passed, which covers the path
                        // without the flag too.
                        float cursor[2] = {cursorX, 0};
                        const Result r =
                            Layout(text, rect, placing, cursorX > 0 ? cursor : nullptr);
                        const std::string what = "width " + std::to_string(right) + " cursor " +
                                                 std::to_string(cursorX) + " placing " +
                                                 std::to_string(placing) + " keeping " +
                                                 std::to_string(engine == &PAIR_FONT_KEEPING);
                        EXPECT_EQ(r.chars, text.size()) << what;
                        // Fatal, because the loop below indexes r.lines by the size of want.
                        ASSERT_EQ(r.lines.size(), want.size()) << what;
                        for (size_t i = 0; i < want.size(); ++i) {
                            EXPECT_EQ(r.lines[i].text, want[i].text) << what << " line " << i;
                            EXPECT_EQ(r.lines[i].consumed, want[i].consumed) << what;
                            // An exact comparison on purpose: a kept width that differed in its
                            // last bit could later break a line elsewhere.
                            EXPECT_EQ(r.lines[i].box[2], r.lines[i].box[0] + want[i].width)
                                << what << " line " << i;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(FrameTextTest, TheRectangleHeightLimitsTheLines) {
    // (40 + 2) / (16 + 2): two lines; the rest is not consumed.
    const float rect[4] = {0, 0, 32, 40};
    const Result r = Layout(u"aaaa bbbb cccc", rect, 0);
    ASSERT_EQ(r.lines.size(), 2u);
    // "aaaa " and "bbbb " with their swallowed spaces make 5 + 5; "cccc" stays with the caller.
    EXPECT_EQ(r.chars, 10u);
    EXPECT_FLOAT_EQ(r.bounds[0], 0);
    EXPECT_FLOAT_EQ(r.bounds[1], 6);  // the second line's box: 40 - 16 - 18
    EXPECT_FLOAT_EQ(r.bounds[2], 32);
    EXPECT_FLOAT_EQ(r.bounds[3], 40);
    // (5 + 2) / 18 is less than one line, and the result is raised to one.
    const float flat[4] = {0, 0, 32, 5};
    EXPECT_EQ(Layout(u"aaaa bbbb", flat, 0).lines.size(), 1u) << "at least one line";
}

// A layout follows every change of its style and of the fonts, however many
// layouts of the same style came before it.
TEST_F(FrameTextTest, ALayoutFollowsEveryStyleAndFontChange) {
    const float rect[4] = {0, 0, 200, 100};
    const auto height = [&rect] {
        const Result r = Layout(u"a", rect, 0);
        return r.lines.empty() ? 0.0f : r.lines[0].box[3] - r.lines[0].box[1];
    };
    EXPECT_FLOAT_EQ(height(), 16);
    // The same call again, so that the changes below come after a layout of this style has been
    // repeated.
    EXPECT_FLOAT_EQ(height(), 16);
    // Moves style 0, the one used here by default, from font 0 to font 1, which is 20 high.
    FrameTextStyleRegister(0, 1, 0, 0xFFF0F0F0, u"Body");
    EXPECT_FLOAT_EQ(height(), 20) << "the style registered again with another font";
    FrameFontSetTextSize(3);
    EXPECT_GT(height(), 20) << "a larger text size";
    FrameFontSetTextSize(0);
    // Back at text size 0 the height is 20 and not 16: changing the size does not undo the style
    // registered above.
    EXPECT_FLOAT_EQ(height(), 20);
    FrameSetTextTables(&TABLES);
    EXPECT_FLOAT_EQ(height(), 16) << "the tables set again";
}

TEST_F(FrameTextTest, ACursorContinuesTheTextAndAWordThatDoesNotFitMovesOn) {
    const float rect[4] = {0, 0, 80, 100};
    float cursor[2] = {40, 0};
    // From x = 40 there is room for 5 characters and the word has 8. It fits a full line of 10, so
    // it is not cut but moved, which leaves the first line empty.
    const Result r = Layout(u"abcdefgh", rect, 0, cursor);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[0].text, u"") << "the word moves whole to the next line";
    EXPECT_EQ(r.lines[1].text, u"abcdefgh");
    // The cursor ends behind the last character, 8 x 8 = 64, and one line, 18 units, further down.
    EXPECT_FLOAT_EQ(cursor[0], 64) << "where the text ends";
    EXPECT_FLOAT_EQ(cursor[1], -18);

    float after[2] = {16, 0};
    const Result same = Layout(u"ab cd", rect, 0, after);
    ASSERT_EQ(same.lines.size(), 1u);
    EXPECT_FLOAT_EQ(same.lines[0].box[0], 16) << "the first line starts at the cursor";
    // 16 to start with and 5 characters of 8 units, the space among them.
    EXPECT_FLOAT_EQ(after[0], 56);
}

TEST_F(FrameTextTest, GlyphModelsGetTheStyleColourFontHeightAndOneEffect) {
    const float rect[4] = {0, 0, 200, 100};
    std::vector<HGrModel> models;
    // Style 7: font 3 (none registered: index 1, 20 high, effect 0x1) and
    // flags 0x40; with extra 0x8 three exclusive effects meet and 0x1 wins.
    FrameTextLayout(0, u"Title", GR_FONT_TEXT_NUL, rect, 0, 7, 0x8 | 0x100, 0, nullptr, &models);
    ASSERT_EQ(m_font->built.size(), 1u);
    const CFrameTestFont::Built& b = m_font->built[0];
    EXPECT_EQ(b.text, u"Title");
    EXPECT_FLOAT_EQ(b.height, 20);
    // The top at 100 less the font's height of 20.
    EXPECT_FLOAT_EQ(b.y, 80);
    EXPECT_EQ(b.color, 0xFFFFF5DFu);
    // 0x100, which is not one of the exclusive effects, passes through; of 0x1, 0x8 and 0x40 the
    // first alone is left.
    EXPECT_EQ(b.flags, 0x101u);
    // A given colour wins; an empty line builds nothing.
    FrameTextLayout(2, u"x\n\ny", GR_FONT_TEXT_NUL, rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0,
                    0x80102030, nullptr, &models);
    // The list of built texts keeps growing: one from the call above and two from this one, as the
    // empty middle line adds none.
    ASSERT_EQ(m_font->built.size(), 3u);
    EXPECT_EQ(m_font->built[1].color, 0x80102030u);
    EXPECT_EQ(m_font->built[2].text, u"y");
    // The empty line still takes up its place, so "y" sits two lines, 36 units, below the first.
    EXPECT_FLOAT_EQ(m_font->built[2].y, 84 - 36);
}

// --- With frames: text in content layers and decodes from the tick.

class FrameTextFrameTest : public CFramePainter {
protected:
    void SetUp() override {
        // The painter's SetUp comes first, since the test font and Run belong to the harness it
        // brings up.
        CFramePainter::SetUp();
        TestFont();
        Run([] { FrameSetTextTables(&TABLES); });
    }
};

TEST_F(FrameTextFrameTest, AChildTakesItsParentsStyleAndAStyleChangeIsSent) {
    const FrameId parent = Make(0, "P", 0x1);
    uint32_t styleMsgs = 0;
    // Takes the place of the painter's own reaction, so the frames of this test paint no quads.
    CFrameLog::Of(CFrameLog::ClassA()).reaction = [&](const FrameMsgHdr* hdr, uintptr_t, uintptr_t,
                                                      bool*) -> uint32_t {
        styleMsgs += hdr->msgId == FRAME_MSG_TEXT_STYLE;
        return 0;
    };
    Run([&] { FrameSetTextStyle(parent, 7); });
    EXPECT_EQ(styleMsgs, 1u);
    const FrameId child = Make(parent, "C", 0x1, 10, 10, 20, 20);
    Run([&] {
        // The child was given no style of its own and answers with the parent's. The default style
        // then means style 7, 20 high, while an explicit 0 still means style 0, 16 high.
        EXPECT_EQ(FrameGetTextStyle(child), 7);
        EXPECT_FLOAT_EQ(FrameTextStyleGetHeight(child, FRAME_TEXT_STYLE_DEFAULT), 20);
        EXPECT_FLOAT_EQ(FrameTextStyleGetHeight(child, 0), 16);
    });
}

TEST_F(FrameTextFrameTest, TextRequestsDrawInTheTextLayerWithTheFramesStyle) {
    const FrameId a = Make(0, "A", 0x1);
    Run([&] { FrameSetTextStyle(a, 2); });
    // The request is made while the frame draws; Paint calls this hook once its quads are in
    // place.
    Of(a).onDraw = [](FrameId id) {
        FrameTextRequest request{u"hello", GR_FONT_TEXT_NUL, {0, 0, 100, 50}, FRAME_TEXT_RIGHT, 0,
                                 0,        nullptr,          nullptr};
        FrameContentAddTextRequest(id, request);
    };
    // The hook was set after the frame was made, so the content is cleared to have the next tick
    // draw the frame anew.
    Run([&] { FrameContentClear(a); });
    Tick(16);
    ASSERT_FALSE(TestFont().built.empty());
    // The newest build is the one from this redraw; earlier entries do not matter.
    const CFrameTestFont::Built& b = TestFont().built.back();
    EXPECT_EQ(b.text, u"hello");
    EXPECT_EQ(b.color, 0xFFB4B4B4u) << "style 2's colour";
    // Five characters are 40 wide, and 100 - 40 = 60.
    EXPECT_FLOAT_EQ(b.x, 60 * 1) << "right-aligned in 100";
}

TEST_F(FrameTextFrameTest, DecodesArriveFromTheTickAndOnlyTheNewestPerTagIsDelivered) {
    CTextFiles& files = StringFiles();
    files.SetLanguage(0, 100, 1);
    // The file is known but marked as not present, so decodes that need it have to wait until
    // SetPresent.
    files.Put(100,
              TextStringFile({{1, TextRecordPlain(u"first")}, {2, TextRecordPlain(u"second")}}),
              false);
    const FrameId a = Make(0, "A", 0x1);
    std::vector<std::u16string> delivered;
    CFrameLog::Of(CFrameLog::ClassA()).reaction = [&](const FrameMsgHdr* hdr, uintptr_t p1,
                                                      uintptr_t, bool*) -> uint32_t {
        if (hdr->msgId == FRAME_MSG_TEXT_DECODED) {
            const auto* msg = reinterpret_cast<const FrameMsgTextDecoded*>(p1);
            // Writes the tag as a single digit, which holds for tags 0 to 9; this test uses 5 and
            // 6.
            delivered.push_back(std::u16string(1, char16_t(u'0' + msg->tag)) + u":" + msg->text);
        }
        return 0;
    };
    Run([&] {
        FrameDecodeText(a, TextEncodeId(1), 5);
        FrameDecodeText(a, TextEncodeId(2), 5);  // replaces the first
        FrameDecodeText(a, TextEncodeId(1), 6);
        // Three requests but two pending: a decode is known by its frame and tag, and the second
        // request took over tag 5.
        EXPECT_EQ(FrameTextPendingCount(), 2u);
    });
    Tick(16);
    EXPECT_TRUE(delivered.empty()) << "the file is not there yet";
    Run([&] { files.SetPresent(100, true); });
    Tick(1000);
    Tick(1000);
    // The order in which different tags arrive is not part of the promise, so it is sorted away.
    std::sort(delivered.begin(), delivered.end());
    EXPECT_EQ(delivered, (std::vector<std::u16string>{u"5:second", u"6:first"}));
    Run([] { EXPECT_EQ(FrameTextPendingCount(), 0u); });
}

TEST_F(FrameTextFrameTest, DestroyingAFrameCancelsItsDecodes) {
    CTextFiles& files = StringFiles();
    files.SetLanguage(0, 100, 1);
    files.Put(100, TextStringFile({{1, TextRecordPlain(u"late")}}), false);
    const FrameId a = Make(0, "A", 0x1);
    Run([&] {
        FrameDecodeText(a, TextEncodeId(1), 1);
        FrameDestroy(a);
    });
    Tick(16);
    Run([&] {
        EXPECT_EQ(FrameTextPendingCount(), 0u);
        // The file turns up after the frame has gone. A decode left behind would now finish and
        // show in the log as FRAME_MSG_TEXT_DECODED.
        files.SetPresent(100, true);
    });
    Tick(1000);
    Tick(1000);
    EXPECT_TRUE(CFrameLog::Take({FRAME_MSG_TEXT_DECODED}).empty());
}

// Many decodes under way (a long list's rows): a newer one of a key
// replaces only its own, a destroyed frame takes only its own, and setting
// them up or dropping them looks at no other (linear: a 100,000-row list
// took seconds when every call scanned the list).
TEST_F(FrameTextFrameTest, ManyPendingDecodesAreKeptAndDroppedByTheirOwnKey) {
    CTextFiles& files = StringFiles();
    files.SetLanguage(0, 100, 1);
    files.Put(100, TextStringFile({{1, TextRecordPlain(u"one")}, {2, TextRecordPlain(u"two")}}),
              false);
    const FrameId a = Make(0, "A", 0x1);
    // Both frames use the same tags, so a key made of the tag alone would mix them up.
    const FrameId b = Make(0, "B", 0x1);
    std::vector<uintptr_t> tags;
    CFrameLog::Of(CFrameLog::ClassA()).quiet = true;
    CFrameLog::Of(CFrameLog::ClassA()).reaction = [&](const FrameMsgHdr* hdr, uintptr_t p1,
                                                      uintptr_t, bool*) -> uint32_t {
        if (hdr->msgId == FRAME_MSG_TEXT_DECODED && hdr->frameId == b)
            tags.push_back(reinterpret_cast<const FrameMsgTextDecoded*>(p1)->tag);
        return 0;
    };
    constexpr uintptr_t ROWS = 100000;
    // Encoded once, outside the loops, which make 250,000 requests between them.
    const std::u16string one = TextEncodeId(1), two = TextEncodeId(2);
    Run([&] {
        for (uintptr_t tag = 0; tag < ROWS; ++tag) {
            FrameDecodeText(a, one.c_str(), tag);
            FrameDecodeText(b, one.c_str(), tag);
        }
        for (uintptr_t tag = 0; tag < ROWS; tag += 2)
            FrameDecodeText(b, two.c_str(), tag);  // replaces b's, not a's
        // The 50,000 newer requests took the place of older ones of b, so the count is still
        // 100,000 for each frame.
        EXPECT_EQ(FrameTextPendingCount(), 2 * ROWS);
        FrameDestroy(a);
        // Destroying a takes away its 100,000 and leaves those of b, although the tags are the
        // same.
        EXPECT_EQ(FrameTextPendingCount(), ROWS);
        files.SetPresent(100, true);
    });
    Tick(1000);
    Tick(1000);
    Run([] { EXPECT_EQ(FrameTextPendingCount(), 0u); });
    ASSERT_EQ(tags.size(), size_t(ROWS)) << "each of b's keys once";
    std::sort(tags.begin(), tags.end());
    // With the size already checked, sorted tags that equal their own positions mean that each tag
    // from 0 to 99,999 came exactly once. The assertion is fatal, so a single slip does not fail
    // again for each tag behind it.
    for (uintptr_t tag = 0; tag < ROWS; ++tag)
        ASSERT_EQ(tags[tag], tag);
}

}  // namespace
