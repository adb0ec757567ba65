/*
 * Checks the constant lookup tables for characters and accounts against expected ids, counts and
 * boundaries. Table getters are walked over valid indexes and then called just past the end, where
 * text-id getters return TEXTSTRS and country or state getters a null pointer. Log captures tie
 * the entries written to the bad calls that caused them.
 */
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstAccount.h"
#include "Vh/Const/ConstChar.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

TEST(ConstChar, TextTablesAndUnknownValues) {
    struct Table {
        uint32_t (*get)(uint32_t);
        uint32_t first, count;
    } tables[] = {
        {ConstCharGetConditionTextId, 0, CONST_CHAR_CONDITIONS},
        {ConstCharGetDamageTextId, 0, CONST_CHAR_DAMAGE_TYPES},
        {ConstCharGetDamageDescTextId, 0, CONST_CHAR_DAMAGE_TYPES},
        {ConstCharGetFactionTextId, 0, CONST_CHAR_FACTIONS},
        {ConstCharGetKindTextId, 0, CONST_CHAR_KINDS},
        {ConstCharGetKindSlayingTextId, 0, CONST_CHAR_KINDS},
        {ConstCharGetMissionMedalTextId, 1, CONST_CHAR_MEDALS},
        {ConstCharGetProfessionName, 0, CHAR_PROFESSIONS},
        {ConstCharGetProfessionAbbrev, 0, CHAR_PROFESSIONS},
        {ConstCharGetProfessionDescTextId, 0, CHAR_PROFESSIONS},
    };
    // Declared outside the table loop, so an id that turns up in two different tables fails just
    // like one repeated within a table.
    std::set<uint32_t> seen;
    CLogCapture log;
    for (const Table& table : tables) {
        for (uint32_t i = table.first; i < table.count; ++i) {
            const uint32_t text = table.get(i);
            EXPECT_NE(text, TEXTSTRS);
            EXPECT_TRUE(seen.insert(text).second);
        }
        // This drain also empties the capture, so the single entry expected below can come only
        // from the call with table.count.
        EXPECT_TRUE(log.Drain().empty());
        EXPECT_EQ(table.get(table.count), TEXTSTRS);
        EXPECT_EQ(log.Drain().size(), 1u);
    }
    EXPECT_EQ(ConstCharGetMissionMedalTextId(CHAR_MISSION_MEDAL_NONE), TEXTSTRS);
}

TEST(ConstChar, ProfessionChapters) {
    // Professions 0 to 6 give 0, 7 and 8 give 2, 9 and 10 give 3; no profession gives 1.
    const uint32_t expected[CHAR_PROFESSIONS] = {0, 0, 0, 0, 0, 0, 0, 2, 2, 3, 3};
    for (uint32_t p = 0; p < CHAR_PROFESSIONS; ++p)
        EXPECT_EQ(ConstCharGetProfessionChapter(p), expected[p]);
}

TEST(ConstChar, WeeklyRotationsTurnOnMondayAt1500Utc) {
    const uint32_t firstWeek = CONST_ROTATION_EPOCH_MINUTES;  // 2001-06-04 15:00 UTC, a Monday
    EXPECT_EQ(ConstCharGetWeeklyRotationAAt(firstWeek), 12u);
    EXPECT_EQ(ConstCharGetWeeklyRotationBAt(firstWeek), 28u);
    // The last minute of week 0 still shows its entry; the turn comes exactly one minute later, on
    // the next line.
    EXPECT_EQ(ConstCharGetWeeklyRotationAAt(firstWeek + CONST_MINUTES_PER_WEEK - 1), 12u);
    EXPECT_EQ(ConstCharGetWeeklyRotationAAt(firstWeek + CONST_MINUTES_PER_WEEK), 130u);
    // The two rotations have different lengths: B runs through 6 entries, so week 6 is back at 28,
    // while A needs 9 weeks to return to 12.
    EXPECT_EQ(ConstCharGetWeeklyRotationBAt(firstWeek + 5 * CONST_MINUTES_PER_WEEK), 30u);
    EXPECT_EQ(ConstCharGetWeeklyRotationBAt(firstWeek + 6 * CONST_MINUTES_PER_WEEK), 28u);
    EXPECT_EQ(ConstCharGetWeeklyRotationAAt(firstWeek + 9 * CONST_MINUTES_PER_WEEK), 12u);
    // 2026-12-13 00:30 UTC is week 1331: entry 1331 mod 9 = 8 and 1331 mod 6 = 5.
    EXPECT_EQ(ConstCharGetWeeklyRotationAAt(13646910), 128u);
    EXPECT_EQ(ConstCharGetWeeklyRotationBAt(13646910), 30u);
}

namespace {

// Puts the first letter in the top byte, so Tag('n', 'o', 'n', 'c') is 0x6E6F6E63.
constexpr uint32_t Tag(char a, char b, char c, char d) {
    return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d);
}

}  // namespace

TEST(ConstChar, NonCombatantTags) {
    EXPECT_TRUE(ConstCharIsNonCombatantTag(Tag('n', 'o', 'n', 'c')));
    EXPECT_TRUE(ConstCharIsNonCombatantTag(Tag('n', 'o', 'n', 'n')));
    // The same letters n, o, n in the low three bytes do not count; the two accepted tags share
    // them in the top three.
    EXPECT_FALSE(ConstCharIsNonCombatantTag(Tag('c', 'n', 'o', 'n')));
    EXPECT_FALSE(ConstCharIsNonCombatantTag(0));
}

TEST(ConstAccount, PromotionVariants) {
    EXPECT_EQ(ConstAccountGetPromotionNameTextId(0, 79), 82764u);
    EXPECT_NE(ConstAccountGetPromotionNameTextId(0, 78), 82764u);
    EXPECT_EQ(ConstAccountGetPromotionItemTextId(3, 79), 82766u);
    EXPECT_EQ(ConstAccountGetPromotionItemTextId(3, 81), 88083u);
    EXPECT_EQ(ConstAccountGetPromotionItemTextId(3, 82), 88082u);
    EXPECT_EQ(ConstAccountGetPromotionTitleTextId(78), 82404u);
    EXPECT_EQ(ConstAccountGetPromotionTitleTextId(79), 82405u);
    EXPECT_EQ(ConstAccountGetPromotionTitleTextId(97), 82405u);
    EXPECT_EQ(ConstAccountGetPromotionTitleTextId(98), 81955u);
    EXPECT_EQ(ConstAccountGetPromotionBodyTextId(78), 82799u);
    EXPECT_EQ(ConstAccountGetPromotionBodyTextId(0), 81953u);
    EXPECT_EQ(ConstAccountGetPromotionInfoTextId(78), 82800u);
    EXPECT_EQ(ConstAccountGetPromotionInfoTextId(79), 81954u);
    // Indexed by variant - 78, so 79 expects 345011 and 82 expects 359265, with 0 at both ends of
    // the range.
    const uint32_t values[] = {0, 345011, 344388, 359267, 359265, 0};
    for (uint32_t variant = 78; variant <= 83; ++variant)
        EXPECT_EQ(ConstAccountGetPromotionValue(variant), values[variant - 78]);
    // A valid promotion has a quantity above zero, which keeps the 0 returned for an index out of
    // range unambiguous.
    for (uint32_t p = 0; p < ACCOUNT_PROMOTIONS; ++p)
        EXPECT_GT(ConstAccountGetPromotionQuantity(p), 0u);
    CLogCapture log;
    EXPECT_EQ(ConstAccountGetPromotionQuantity(ACCOUNT_PROMOTIONS), 0u);
    EXPECT_EQ(ConstAccountGetFeatureTextId(ACCOUNT_FEATURES), TEXTSTRS);
    EXPECT_EQ(log.Drain().size(), 2u);
}

TEST(ConstAccount, CreditsIterateEachCategoryAndCoverTheTable) {
    uint32_t total = 0;
    for (uint32_t category = 0; category < 6; ++category) {
        uint32_t cursor = 0, rows = 0;
        while (const ConstCredit* credit = ConstCreditsGetNext(category, &cursor)) {
            EXPECT_EQ(credit->category, category);
            ++rows;
        }
        // Once the walk has returned null, another call must return null again and leave the
        // cursor where it stopped.
        const uint32_t end = cursor;
        EXPECT_EQ(ConstCreditsGetNext(category, &cursor), nullptr);
        EXPECT_EQ(cursor, end);
        EXPECT_EQ(rows > 0, category >= 2 && category <= 4) << category;
        total += rows;
    }
    // Categories 0 to 5 together account for the whole table, so a row with any other category
    // would make this sum fall short.
    EXPECT_EQ(total, CONST_CREDITS);
}

TEST(ConstAccount, CountriesAndStates) {
    EXPECT_STREQ(ConstCountryGetCode(0), "AF");
    EXPECT_STREQ(ConstCountryGetCode(CONST_COUNTRIES - 1), "ZW");
    EXPECT_EQ(ConstCountryGetCode(CONST_COUNTRIES), nullptr);
    EXPECT_EQ(ConstCountryGetNameTextId(CONST_COUNTRIES), nullptr);
    // Codes are counted rather than required to be unique, because several rows may share one; the
    // names must all differ.
    std::map<std::string, int> codes;
    std::set<std::string> names;
    for (uint32_t i = 0; i < CONST_COUNTRIES; ++i) {
        ++codes[ConstCountryGetCode(i)];
        EXPECT_TRUE(names.insert(CodedToText(ConstCountryGetNameTextId(i))).second) << i;
    }
    std::set<std::string> twice;
    for (const auto& [code, count] : codes)
        if (count > 1)
            twice.insert(code);
    EXPECT_EQ(twice, (std::set<std::string>{"AN", "AU", "LC", "PF", "SK", "SV"}));
    EXPECT_STREQ(ConstStateGetCode(0), "AL");
    EXPECT_STREQ(ConstStateGetCode(CONST_STATES - 1), "Ot");
    EXPECT_EQ(CodedToText(ConstStateGetNameTextId(0)), "40400");
    EXPECT_EQ(CodedToText(ConstStateGetNameTextId(CONST_STATES - 1)), "40460");
    EXPECT_EQ(ConstStateGetCode(CONST_STATES), nullptr);
    EXPECT_EQ(ConstStateGetNameTextId(CONST_STATES), nullptr);
}
