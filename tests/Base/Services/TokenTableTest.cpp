/*
 * Checks a keyword table that is built once from a list and then searched in two ways. Match looks
 * for a keyword at the start of a text and moves the cursor past it, while Find accepts only a
 * text that equals a keyword as a whole. Both ignore ASCII case and set the value to -1 when
 * nothing is found.
 */
#include "Base/Services/TokenTable.h"

#include <gtest/gtest.h>

namespace {

// Twice the count is rounded up to a power of two: 3 gives 6 and so 8, 5 gives 10 and so 16.
TEST(TokenTable, SlotCountIsAPowerOfTwoAtLeastTwiceTheKeywords) {
    const TokenTableEntry entries[] = {{u"a", 1}, {u"bb", 2}, {u"cc", 3}, {u"dd", 4}, {u"ee", 5}};
    const std::pair<unsigned, unsigned> cases[] = {{1, 2}, {3, 8}, {4, 8}, {5, 16}};
    for (auto [count, slots] : cases) {
        CTokenTable table;
        table.Build(count, entries);
        EXPECT_EQ(table.SlotCount(), slots) << count;
    }
}

// List order decides, not length. A keyword that begins with another one must be listed before it,
// or Match stops at the shorter.
TEST(TokenTable, FirstListedOfSharedPrefixWins) {
    const TokenTableEntry shortFirst[] = {{u"b", 1}, {u"bold", 2}, {u"br", 3}};
    CTokenTable table;
    table.Build(3, shortFirst);
    const char16_t* start = u"Bold text";
    const char16_t* cursor = start;
    int32_t value = 0;
    EXPECT_TRUE(table.Match(&cursor, &value));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(cursor, start + 1);

    const TokenTableEntry longFirst[] = {{u"bold", 2}, {u"b", 1}, {u"br", 3}};
    CTokenTable other;
    other.Build(3, longFirst);
    cursor = start;
    EXPECT_TRUE(other.Match(&cursor, &value));
    EXPECT_EQ(value, 2);
    EXPECT_EQ(cursor, start + 4);
}

TEST(TokenTable, MatchIgnoresAsciiCaseOnly) {
    const TokenTableEntry entries[] = {{u"color", 10}, {u"size", 11}, {u"\u00e9cho", 12}};
    CTokenTable table;
    table.Build(3, entries);
    struct Case {
        const char16_t* text;
        int32_t value;
        unsigned advance;
    };
    const Case cases[] = {
        {u"COLOR=red", 10, 5}, {u"Size", 11, 4},  {u"\u00e9cho", 12, 4}, {u"\u00c9cho", -1, 0},
        {u"col", -1, 0},       {u"sizes", 11, 4}, {u"", -1, 0},          {u"xcolor", -1, 0},
    };
    // A keyword needs no word end after it, so sizes matches size and advances 4. On a miss the
    // cursor stays where it was, and the 99 must have been overwritten with -1.
    for (const Case& c : cases) {
        const char16_t* cursor = c.text;
        int32_t value = 99;
        EXPECT_EQ(table.Match(&cursor, &value), c.value != -1);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(cursor, c.text + c.advance);
    }
}

TEST(TokenTable, FindComparesTheWholeText) {
    const TokenTableEntry entries[] = {{u"br", 1}, {u"bold", 2}};
    CTokenTable table;
    table.Build(2, entries);
    int32_t value = 0;
    EXPECT_TRUE(table.Find(u"BOLD", &value));
    EXPECT_EQ(value, 2);
    // The text begins with bold, which would be enough for Match but not here.
    EXPECT_FALSE(table.Find(u"bolder", &value));
    EXPECT_EQ(value, -1);
    EXPECT_FALSE(table.Find(u"b", &value));
}

// An empty list and an empty keyword are both refused; the latter would leave a hash length of 0.
TEST(TokenTableDeathTest, BuildAssertsOnEmptyInput) {
    CTokenTable table;
    const TokenTableEntry empty[] = {{u"", 1}};
    EXPECT_DEATH(table.Build(0, empty), "count");
    EXPECT_DEATH(table.Build(1, empty), "m_hashLength");
}

}  // namespace
