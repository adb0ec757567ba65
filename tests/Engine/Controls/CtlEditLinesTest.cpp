// The multi-line edit's line index: an index kept up to date through edits
// equals one built from scratch, breaks only a few lines per edit, and
// keeps the empty last line after a final line feed.
#include "Engine/Controls/CtlEditLines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Word wrap at `width` characters: a line feed ends a line, a line breaks
// after its last space that fits, a word longer than the line is cut.
CtlEditLineBreak CtlEditLinesTestBreak(void* user, const char16_t* text, uint32_t remaining) {
    const uint32_t width = *static_cast<const uint32_t*>(user);
    for (uint32_t i = 0; i < remaining && i <= width; ++i)
        if (text[i] == u'\n')
            return {i, i + 1};
    if (remaining <= width)
        return {remaining, remaining};
    for (uint32_t i = width + 1; i-- > 0;)
        if (text[i] == u' ')
            return {i, i + 1};
    return {width, width};
}

std::u16string CtlEditLinesDump(const CCtlEditLines& lines) {
    std::u16string out;
    for (uint32_t i = 0; i < lines.Count(); ++i)
        out += std::u16string(u"[") + char16_t(u'0' + lines.Start(i) % 64) +
               char16_t(u'0' + (lines.VisibleEnd(i) - lines.Start(i)) % 64) + u"]";
    return out;
}

void CtlEditLinesExpectEqual(const CCtlEditLines& got, const CCtlEditLines& want,
                             const char* what) {
    ASSERT_EQ(got.Count(), want.Count()) << what;
    for (uint32_t i = 0; i < want.Count(); ++i) {
        ASSERT_EQ(got.Start(i), want.Start(i)) << what << " line " << i;
        ASSERT_EQ(got.VisibleEnd(i), want.VisibleEnd(i)) << what << " line " << i;
    }
}

TEST(CtlEditLines, LinesWrapAndAFinalLineFeedGivesAnEmptyLastLine) {
    uint32_t width = 8;
    struct Case {
        std::u16string text;
        std::vector<uint32_t> starts;
    };
    const Case cases[] = {
        {u"", {0}},
        {u"abc", {0}},
        {u"abc\n", {0, 4}},
        {u"abc\n\nd", {0, 4, 5}},
        {u"hello big world", {0, 6, 10}},  // "hello" | "big" | "world"
        {u"abcdefghijkl", {0, 8}},         // a word longer than the line is cut
    };
    for (const Case& c : cases) {
        CCtlEditLines lines;
        lines.Update(c.text.data(), uint32_t(c.text.size()), 1, CtlEditLinesTestBreak, &width);
        std::vector<uint32_t> starts;
        for (uint32_t i = 0; i < lines.Count(); ++i)
            starts.push_back(lines.Start(i));
        EXPECT_EQ(starts, c.starts) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(lines.LineOf(uint32_t(c.text.size())), lines.Count() - 1)
            << "the caret at the end is on the last line";
    }
}

TEST(CtlEditLines, EditsBreakFewLinesAndMatchARebuild) {
    uint32_t width = 12;
    std::mt19937 random(101);
    std::u16string text;
    const char16_t alphabet[] = u"abcdefg  \n";
    for (int i = 0; i < 6000; ++i)
        text += alphabet[random() % 10];
    CCtlEditLines kept;
    kept.Update(text.data(), uint32_t(text.size()), 7, CtlEditLinesTestBreak, &width);
    const uint32_t startCount = kept.Count();
    ASSERT_GT(startCount, 500u);
    uint32_t mostBroken = 0;
    for (int step = 0; step < 400; ++step) {
        const uint32_t at = uint32_t(random() % (text.size() + 1));
        const uint32_t kind = random() % 3;
        if (kind == 0 || text.empty()) {
            std::u16string insert;
            for (uint32_t n = random() % 4 + 1; n; --n)
                insert += alphabet[random() % 10];
            text.insert(at, insert);
        } else if (kind == 1) {
            text.erase(at, random() % 5 + 1);
        } else if (at < text.size()) {
            text[at] = alphabet[random() % 10];  // same length, other breaks
        }
        kept.Update(text.data(), uint32_t(text.size()), 7, CtlEditLinesTestBreak, &width);
        mostBroken = std::max(mostBroken, kept.LastBroken());
        CCtlEditLines fresh;
        fresh.Update(text.data(), uint32_t(text.size()), 7, CtlEditLinesTestBreak, &width);
        CtlEditLinesExpectEqual(kept, fresh, "after an edit");
        if (HasFatalFailure())
            return;
    }
    EXPECT_LT(mostBroken, 40u) << "an edit breaks the lines around it, not the text";

    // Removing everything, and a new key (another width) breaks all again.
    kept.Update(u"", 0, 7, CtlEditLinesTestBreak, &width);
    EXPECT_EQ(kept.Count(), 1u);
    kept.Update(text.data(), uint32_t(text.size()), 7, CtlEditLinesTestBreak, &width);
    width = 20;
    kept.Update(text.data(), uint32_t(text.size()), 8, CtlEditLinesTestBreak, &width);
    CCtlEditLines wide;
    wide.Update(text.data(), uint32_t(text.size()), 8, CtlEditLinesTestBreak, &width);
    CtlEditLinesExpectEqual(kept, wide, "a new width");
    EXPECT_EQ(CtlEditLinesDump(kept), CtlEditLinesDump(wide));
}

}  // namespace
