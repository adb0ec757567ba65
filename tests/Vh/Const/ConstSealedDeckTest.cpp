/*
 * Checks how a sealed deck is dealt from a seed, from a single draw up to the full deck of all
 * professions. A section deals its fixed skills, then the rest of its main part, then its elite
 * part, and the full deck closes with the common skills 0 and 2. Since the same seed gives the
 * same deck, the tests can compare positions, find one deck as the prefix of another, and hold the
 * membership queries, which are given a seed and no deck, against a real deal.
 */
#include "Vh/Const/ConstSealedDeck.h"

#include "Vh/Const/Const.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

std::vector<uint32_t> Build(uint32_t seed, uint32_t size, uint32_t profession,
                            bool noElite = false) {
    TArray<uint32_t> deck;
    ConstSealedDeckBuild(&deck, seed, size, profession, noElite);
    return std::vector<uint32_t>(deck.begin(), deck.end());
}

// Order and duplicates are lost, and a "none" entry (SKILLS) stays in, so a caller that counts a
// fixed list must erase it.
std::set<uint32_t> Members(ConstSealedPool pool) {
    return std::set<uint32_t>(pool.skills, pool.skills + pool.count);
}

// The values lie on both sides of 0x80000000. The draws quoted below fit multiplication by 48271
// modulo 0x7fffffff, under which 0x7fffffff is congruent to 0 and 0x80000001 to 2.
const uint32_t kSeeds[] = {1, 0x7fffffff, 0x80000001, 0xdeadbeef, 424242};

}  // namespace

// The first draws from seed 1 are 48271, 182605794 and 1291394886: the
// extra pick is 48271 mod 2, then candidates 182605794 mod 5 and
// 1291394886 mod 4.
TEST(ConstSealedDeck, DrawFollowsTheSeedsSequence) {
    const uint32_t main[] = {10, 11, 12, 13};
    const uint32_t extra[] = {20, 21};
    TArray<uint32_t> deck;
    ConstSealedDeckDraw(&deck, {main, 4}, {extra, 2}, {}, 1, 3);
    // 48271 mod 2 = 1 picks 21. The rest fits the candidate order 20, 10, 11, 12, 13: index
    // 182605794 mod 5 = 4 is 13, and index 1291394886 mod 4 = 2 of the remaining 20, 10, 11, 12 is
    // 11.
    EXPECT_EQ(std::vector<uint32_t>(deck.begin(), deck.end()), (std::vector<uint32_t>{21, 13, 11}));
    for (uint32_t skill : {10u, 11u, 12u, 13u, 20u, 21u, 99u}) {
        const bool dealt = skill == 21 || skill == 13 || skill == 11;
        EXPECT_EQ(ConstSealedDeckDrawContains(skill, {main, 4}, {extra, 2}, {}, 1, 3), dealt)
            << skill;
    }
    // More cards than candidates deals them all and stops.
    deck.SetCount(0);
    ConstSealedDeckDraw(&deck, {main, 4}, {}, {}, 7, 10);
    EXPECT_EQ(std::set<uint32_t>(deck.begin(), deck.end()), (std::set<uint32_t>{10, 11, 12, 13}));
    // A fixed list skips its "none" entries.
    const uint32_t fixed[] = {SKILLS, 5, SKILLS, 6};
    deck.SetCount(0);
    EXPECT_EQ(ConstSealedDeckAddFixed(&deck, {fixed, 4}), 2u);
    EXPECT_EQ(std::vector<uint32_t>(deck.begin(), deck.end()), (std::vector<uint32_t>{5, 6}));
}

TEST(ConstSealedDeck, FullStandardDeckShape) {
    for (uint32_t seed : kSeeds) {
        SCOPED_TRACE(seed);
        const std::vector<uint32_t> deck =
            Build(seed, SEALED_DECK_STANDARD_SIZE, SEALED_DECK_ALL_PROFESSIONS);
        EXPECT_EQ(deck, Build(seed, SEALED_DECK_STANDARD_SIZE, SEALED_DECK_ALL_PROFESSIONS));
        ASSERT_EQ(deck.size(), 218u + 2u);
        EXPECT_EQ(std::set<uint32_t>(deck.begin(), deck.end()).size(), deck.size());
        EXPECT_EQ(deck[218], 0u);
        EXPECT_EQ(deck[219], 2u);

        // Section by section, in deal order: fixed, main part, elite part.
        size_t at = 0;
        uint32_t mainTotal = 0, eliteTotal = 0;
        // This is the deal order, not numeric order; the index at walks the deck in step with it,
        // so the two must change together.
        for (uint32_t s : {7u, 5u, 4u, 6u, 3u, 1u, 2u, 10u, 8u, 9u}) {
            const ConstSealedSection* section = ConstSealedDeckGetSection(s);
            ASSERT_NE(section, nullptr);
            std::set<uint32_t> fixed = Members(section->fixed), rest = Members(section->main),
                               elite = Members(section->elite);
            fixed.erase(SKILLS);
            const std::set<uint32_t> extra1 = Members(section->extra1),
                                     extra2 = Members(section->extra2);
            rest.insert(extra1.begin(), extra1.end());
            rest.insert(extra2.begin(), extra2.end());
            for (size_t i = 0; i < fixed.size(); ++i)
                EXPECT_TRUE(fixed.count(deck[at++]));
            uint32_t fromExtra1 = 0, fromExtra2 = 0;
            // Fixed skills count towards mainCount. Section 7 has 17 main cards and one fixed
            // skill, so 16 are drawn here.
            for (uint32_t i = uint32_t(fixed.size()); i < section->mainCount; ++i, ++at) {
                EXPECT_TRUE(rest.count(deck[at])) << deck[at];
                fromExtra1 += uint32_t(extra1.count(deck[at]));
                fromExtra2 += uint32_t(extra2.count(deck[at]));
            }
            // Each extra pool gives one card directly; its other entries
            // stay candidates.
            EXPECT_GE(fromExtra1, extra1.empty() ? 0u : 1u);
            EXPECT_GE(fromExtra2, extra2.empty() ? 0u : 1u);
            for (uint32_t i = 0; i < section->eliteCount; ++i)
                EXPECT_TRUE(elite.count(deck[at++]));
            mainTotal += section->mainCount;
            eliteTotal += section->eliteCount;
        }
        EXPECT_EQ(at, 218u);
        EXPECT_EQ(mainTotal, 179u);
        EXPECT_EQ(eliteTotal, 39u);

        // One profession deals its own section only; the no-elite flag drops
        // the elite part.
        const std::vector<uint32_t> seven = Build(seed, SEALED_DECK_STANDARD_SIZE, 7);
        // Section 7 is dealt first in the full deck, so its 20 cards are that deck's prefix; the
        // common skills 0 and 2 are not added for one profession.
        EXPECT_EQ(seven, std::vector<uint32_t>(deck.begin(), deck.begin() + 20));
        // Without the 3 elite cards the other 17 stay as they were, since the elite part is dealt
        // last.
        EXPECT_EQ(Build(seed, SEALED_DECK_STANDARD_SIZE, 7, true),
                  std::vector<uint32_t>(deck.begin(), deck.begin() + 17));
        EXPECT_EQ(Build(seed, SEALED_DECK_STANDARD_SIZE, CHAR_PROFESSION_NONE),
                  (std::vector<uint32_t>{0, 2}));
    }
}

TEST(ConstSealedDeck, OtherSizesSplitAQuarterElite) {
    // 12: 3 elite, 9 main including the fixed skill.
    const std::vector<uint32_t> deck = Build(99, 12, 5);
    ASSERT_EQ(deck.size(), 12u);
    const std::set<uint32_t> elite = Members(ConstSealedDeckGetSection(5)->elite);
    // Each count is 0 or 1, so a sum of 3 means the last three cards are all elite.
    EXPECT_EQ(elite.count(deck[9]) + elite.count(deck[10]) + elite.count(deck[11]), 3u);
    // Decks too small for their fixed skills deal only those.
    EXPECT_EQ(Build(99, 0, 7),
              std::vector<uint32_t>(ConstSealedDeckGetSection(7)->fixed.skills,
                                    ConstSealedDeckGetSection(7)->fixed.skills + 1));
    EXPECT_EQ(Build(99, 1, 3).size(), 1u);  // no fixed skill: one card from the pool
    // Seed 0 deals nothing at all, not even the fixed or common skills.
    EXPECT_TRUE(Build(0, SEALED_DECK_STANDARD_SIZE, SEALED_DECK_ALL_PROFESSIONS).empty());
}

TEST(ConstSealedDeck, HasSkillAgreesWithTheDeal) {
    for (uint32_t seed : {kSeeds[0], kSeeds[3]}) {
        for (uint32_t profession = 1; profession < CHAR_PROFESSIONS; ++profession) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " profession " << profession);
            const std::vector<uint32_t> deck = Build(seed, SEALED_DECK_STANDARD_SIZE, profession);
            const ConstSealedSection* section = ConstSealedDeckGetSection(profession);
            const std::set<uint32_t> elite = Members(section->elite);
            std::set<uint32_t> inMain, inElite;
            for (uint32_t skill : deck)
                (elite.count(skill) ? inElite : inMain).insert(skill);
            // Runs up to SKILLS itself, so the query must agree with the deal for the "none" value
            // too.
            for (uint32_t skill = 0; skill <= SKILLS; ++skill) {
                ASSERT_EQ(ConstSealedDeckHasSkill(skill, seed, profession, false),
                          inMain.count(skill) != 0)
                    << skill;
                ASSERT_EQ(ConstSealedDeckHasSkill(skill, seed, profession, true),
                          inElite.count(skill) != 0)
                    << skill;
            }
        }
    }
}

TEST(ConstSealedDeck, CommonSeedZeroAndBadProfession) {
    EXPECT_TRUE(ConstSealedDeckHasSkill(0, 5, CHAR_PROFESSION_NONE, false));
    EXPECT_TRUE(ConstSealedDeckHasSkill(2, 5, CHAR_PROFESSION_NONE, false));
    EXPECT_FALSE(ConstSealedDeckHasSkill(1, 5, CHAR_PROFESSION_NONE, false));
    // With seed 0 the query says yes here, although a deck built from seed 0 is empty, so this
    // answer does not mean the skill was dealt.
    EXPECT_TRUE(ConstSealedDeckHasSkill(1234, 0, 4, true));
    CLogCapture log;
    EXPECT_FALSE(ConstSealedDeckHasSkill(0, 5, CHAR_PROFESSIONS, false));
    EXPECT_EQ(log.DrainText(),
              std::vector<std::u16string>{u"Sealed deck: profession 11 out of range"});
    EXPECT_EQ(ConstSealedDeckGetSection(0), nullptr);
    EXPECT_EQ(ConstSealedDeckGetSection(11), nullptr);
}

TEST(ConstSealedDeck, Missions) {
    // Every mission is tried, so an extra one fails as well as a lost one. The 15 sealed deck
    // missions and the 5 open ones do not overlap.
    for (uint32_t mission = 0; mission < MISSIONS; ++mission) {
        EXPECT_EQ(ConstSealedDeckIsMission(mission),
                  mission == 796 || (mission >= 823 && mission <= 836))
            << mission;
        EXPECT_EQ(ConstSealedDeckIsOpenMission(mission), mission >= 721 && mission <= 725)
            << mission;
    }
}
