// The chat word filter: folding, the trie builder and check, the actions at
// each level, and the trie against a brute-force reference that tries every
// word at every position of generated texts.
#include "Vh/Const/ConstFilterChat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using std::u16string;

struct Word {
    u16string text;
    uint8_t action[CONST_FILTER_LEVELS];
};

// A table built from words, kept alive with them.
struct Table {
    explicit Table(const std::vector<Word>& list) {
        std::vector<ConstFilterWord> words;
        for (const Word& w : list)
            words.push_back({w.text.c_str(), {w.action[0], w.action[1], w.action[2]}});
        uint16_t roots = 0;
        built = ConstFilterBuild(words.data(), words.size(), &nodes, &roots);
        table = {nodes.Ptr(), nodes.Count(), roots};
    }
    u16string Apply(u16string text, unsigned level) const {
        ConstFilterApply(table, text.data(), level);
        return text;
    }
    TArray<ConstFilterNode> nodes;
    ConstFilterTable table{};
    bool built = false;
};

TEST(ConstFilterChat, Fold) {
    const std::pair<char16_t, char16_t> cases[] = {
        {u'a', u'a'},     {u'Q', u'q'},     {0xFF21, u'a'},   {0xFF41, u'a'},   {0xFF10, u'0'},
        {0xFF01, u' '},   {u'-', u' '},     {u'.', u' '},     {u'@', u' '},     {u'_', u' '},
        {u'~', u' '},     {0x00A0, u' '},   {0x00C0, 0x00C0}, {0x3000, u' '},   {0x2026, u' '},
        {0xFF61, u' '},   {0x30AB, 0x304B}, {0x30F6, 0x3096}, {0x30FC, 0x30FC}, {0xFF76, 0x304B},
        {0xFF66, 0x3092}, {0xFF9D, 0x3093}, {0xFF9E, 0x309B}, {0xFF9F, 0x309C}, {0xFF70, 0x309C},
        {0x0001, 0x0001}, {u'5', u'5'},     {0x4E2D, 0x4E2D}, {0xAC00, 0xAC00},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(ConstFilterFold(in), out) << std::hex << unsigned(in);
}

TEST(ConstFilterChat, BuildAndCheck) {
    Table t({{u"Bc", {1, 1, 1}},
             {u"ab", {4, 0, 2}},
             {u"a", {0, 0, 3}},
             {u"A B", {2, 0, 0}},
             {u"abc", {1, 1, 1}}});
    ASSERT_TRUE(t.built);
    EXPECT_TRUE(ConstFilterCheckTable(t.table));
    // Roots a and b, then a's child b, b's child c, ab's child c.
    ASSERT_EQ(t.table.rootCount, 2);
    ASSERT_EQ(t.table.nodeCount, 5u);
    const ConstFilterNode* n = t.table.nodes;
    EXPECT_EQ(n[0].ch, u'a');
    EXPECT_EQ(n[1].ch, u'b');
    EXPECT_EQ(n[0].action[2], 3);
    const ConstFilterNode& ab = n[n[0].firstChild];
    EXPECT_EQ(ab.ch, u'b');
    // "ab" and "A B" are one word: masked wherever either listing masks it.
    EXPECT_EQ(ab.action[0], 2);
    EXPECT_EQ(ab.action[1], 0);
    EXPECT_EQ(ab.action[2], 2);

    for (const std::vector<Word>& bad : std::vector<std::vector<Word>>{
             {{u"", {1, 1, 1}}}, {{u" .-", {1, 1, 1}}}, {{u"ok", {1, 5, 1}}}}) {
        Table broken(bad);
        EXPECT_FALSE(broken.built);
        EXPECT_EQ(broken.nodes.Count(), 0u);
    }
}

TEST(ConstFilterChat, CheckRefusesBrokenTables) {
    Table t({{u"ab", {1, 1, 1}}, {u"b", {1, 1, 1}}});
    ASSERT_TRUE(ConstFilterCheckTable(t.table));
    std::vector<ConstFilterNode> copy(t.table.nodes, t.table.nodes + t.table.nodeCount);
    auto check = [&](auto change) {
        std::vector<ConstFilterNode> nodes = copy;
        change(nodes);
        return ConstFilterCheckTable({nodes.data(), uint32_t(nodes.size()), t.table.rootCount});
    };
    EXPECT_FALSE(check([](auto& nodes) { nodes[0].childCount = 9; }));
    EXPECT_FALSE(check([](auto& nodes) { nodes[0].firstChild = 0xFFF0; }));
    EXPECT_FALSE(check([](auto& nodes) { std::swap(nodes[0].ch, nodes[1].ch); }));
    EXPECT_FALSE(check([](auto& nodes) { nodes[2].action[1] = 7; }));
    EXPECT_FALSE(ConstFilterCheckTable({copy.data(), 1, 2}));
}

TEST(ConstFilterChat, ActionsAtTheirLevels) {
    Table t({{u"bad", {1, 2, 3}}, {u"evil", {4, 0, 1}}});
    struct {
        u16string in;
        unsigned level;
        u16string out;
    } cases[] = {
        // Anywhere: inside a longer word, across blanks and punctuation, in
        // any case and width; blanks in the span stay.
        {u"notbadatall", 1, u"not---atall"},
        {u"b a.d", 1, u"- -.-"},
        {u"BAD \uFF42\uFF41\uFF44", 1, u"--- ---"},
        // Without a blank inside.
        {u"notbadatall", 2, u"not---atall"},
        {u"b ad", 2, u"b ad"},
        // Only at a word start.
        {u"notbad", 3, u"notbad"},
        {u"badly", 3, u"---ly"},
        {u"so bad!", 3, u"so ---!"},
        // Whole words only.
        {u"evil", 1, u"----"},
        {u"evilness devil", 1, u"evilness devil"},
        {u"an evil, plan", 1, u"an ----, plan"},
        {u"ev il", 1, u"ev il"},
        // No action at the level, and levels out of range.
        {u"evil", 2, u"evil"},
        {u"bad", 0, u"bad"},
        {u"bad", 4, u"bad"},
        {u"", 1, u""},
    };
    for (auto& c : cases)
        EXPECT_EQ(t.Apply(c.in, c.level), c.out)
            << c.level << " " << std::string(c.in.begin(), c.in.end());
}

TEST(ConstFilterChat, KanaInEveryForm) {
    Table t({{u"\u30D0\u30AB", {1, 1, 1}}});  // katakana, stored as hiragana
    EXPECT_EQ(t.Apply(u"\u3070\u304B\u3060", 1), u"--\u3060");
    EXPECT_EQ(t.Apply(u"x\u30D0\u30AB", 1), u"x--");
    // Half-width: the voiced mark is a character of its own, so this is
    // "ha" + mark + "ka", which is not the word.
    EXPECT_EQ(t.Apply(u"\uFF8A\uFF9E\uFF76", 1), u"\uFF8A\uFF9E\uFF76");
}

TEST(ConstFilterChat, LongerWordsThanTheCursorRing) {
    const u16string word(CONST_FILTER_CURSORS + 3, u'a');
    Table t({{word, {1, 1, 1}}, {u"zz", {1, 1, 1}}});
    // The oldest cursors give way; a later, shorter word still masks.
    u16string out = t.Apply(word + u" zz", 1);
    EXPECT_EQ(out.substr(out.size() - 2), u"--");
    EXPECT_EQ(out.size(), word.size() + 3);
}

TEST(ConstFilterChat, BuiltInTable) {
    EXPECT_TRUE(ConstFilterCheckTable(ConstFilterChatTable()));
    u16string text = u"Oh SHIT, that shitty crap";
    ConstFilterChatApply(text.data(), 3);
    EXPECT_EQ(text, u"Oh ----, that ----ty ----");
    text = u"Oh SHIT, that shitty crap";
    ConstFilterChatApply(text.data(), 1);
    EXPECT_EQ(text, u"Oh ----, that shitty crap");
    ConstFilterChatApply(text.data(), 0);
    EXPECT_EQ(text, u"Oh ----, that shitty crap");
}

// The reference: every word at every start, with the same rules, straight
// from their description.
u16string Reference(const std::vector<Word>& words, const u16string& text, unsigned level) {
    const size_t n = text.size();
    u16string folded;
    for (char16_t ch : text)
        folded += ConstFilterFold(ch);
    auto blank = [&](size_t i) { return folded[i] == u' '; };
    u16string out = text;
    for (size_t s = 0; s < n; ++s) {
        if (blank(s))
            continue;
        const bool wordStart = s == 0 || blank(s - 1);
        size_t maskEnd = 0;
        for (const Word& w : words) {
            u16string key;
            for (char16_t ch : w.text)
                if (ConstFilterFold(ch) != u' ')
                    key += ConstFilterFold(ch);
            size_t j = s, k = 0;
            bool sawBlank = false;
            while (k < key.size()) {
                while (k && j < n && blank(j)) {
                    sawBlank = true;
                    ++j;
                }
                if (j >= n || folded[j] != key[k])
                    break;
                ++j;
                ++k;
            }
            if (k < key.size())
                continue;
            const uint8_t action = w.action[level - 1];
            const bool endsWord = j == n || blank(j);
            const bool hit = action == 1 || (action == 2 && !sawBlank) ||
                             (action == 3 && !sawBlank && wordStart) ||
                             (action == 4 && !sawBlank && wordStart && endsWord);
            if (hit)
                maskEnd = std::max(maskEnd, j);
        }
        for (size_t i = s; i < maskEnd; ++i)
            if (!blank(i))
                out[i] = u'-';
    }
    return out;
}

TEST(ConstFilterChat, MatchesTheReferenceOnGeneratedText) {
    std::mt19937 rng(20261214);
    // Raw characters and the words' letters: case, width and kana forms
    // that fold together, blanks and punctuation between them.
    const char16_t textChars[] = {u'a', u'b', u'c',   u'A',   0xFF42, u' ',
                                  u' ', u'.', 0x304B, 0x30AB, 0xFF76, u'd'};
    const char16_t wordChars[] = {u'a', u'b', u'c', 0x304B};
    for (int round = 0; round < 300; ++round) {
        std::vector<Word> words(1 + rng() % 12);
        for (Word& w : words) {
            const size_t len = 1 + rng() % 5;
            for (size_t i = 0; i < len; ++i)
                w.text += wordChars[rng() % 4];
            for (uint8_t& action : w.action)
                action = uint8_t(rng() % CONST_FILTER_ACTIONS);
        }
        Table t(words);
        ASSERT_TRUE(t.built);
        ASSERT_TRUE(ConstFilterCheckTable(t.table));
        for (int text = 0; text < 10; ++text) {
            u16string in;
            const size_t len = rng() % 40;
            for (size_t i = 0; i < len; ++i)
                in += textChars[rng() % (sizeof(textChars) / sizeof(textChars[0]))];
            for (unsigned level = 1; level <= CONST_FILTER_LEVELS; ++level)
                ASSERT_EQ(t.Apply(in, level), Reference(words, in, level))
                    << "round " << round << " level " << level;
        }
    }
}

}  // namespace
