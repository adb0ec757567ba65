// Every asserting accessor at its first bad index, with the assertion text it
// must stop with (the last good index passes); and every accessor that takes
// outside values at its first bad index, which logs and answers a default.
#include "Vh/Const/ConstEffect.h"
#include "Vh/Const/ConstGuild.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Const/ConstManifest.h"
#include "Vh/Const/ConstObserve.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstStore.h"
#include "Vh/Const/ConstWorld.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row for each checked argument of an accessor that stops the program on a bad index. An
// accessor with several arguments has several rows.
struct BoundCase {
    const char* name;
    // Calls the accessor with index in the tested argument and valid values in the others, so only
    // the intended assertion can fire.
    void (*call)(unsigned index);
    // The smallest refused index. It must be at least 1, because the test also calls with firstBad
    // - 1.
    unsigned firstBad;
    // The asserted expression as the death message shows it. Renaming a table or parameter in the
    // accessor changes that text and needs the same change here.
    const char* text;
};

// Varies the skill against a bar of small, valid skill ids, so the check on the bar entries stays
// quiet.
void Conflicts(unsigned skill) {
    const uint32_t bar[CHAR_SKILL_HOTKEYS] = {0, 1, 2, 3, 4, 5, 6, 7};
    (void)ConstSkillGetConflicts(skill, 0, bar);
}

// The reverse of Conflicts: the skill is a valid 0 and the fifth bar slot carries the tested id,
// which reaches the check inside the loop over the bar.
void ConflictsOnBar(unsigned barSkill) {
    const uint32_t bar[CHAR_SKILL_HOTKEYS] = {0, 1, 2, 3, barSkill, 5, 6, 7};
    (void)ConstSkillGetConflicts(0, 0, bar);
}

// The zero colour lies outside the material table.
bool IsZeroColor(const ConstPackedColor* color) {
    // Compared as integers, since ordering pointers into different objects has no specified
    // result. The colours (0, 0) and (last, last) are taken as the two ends of the table.
    const auto at = reinterpret_cast<uintptr_t>(color);
    return at < reinterpret_cast<uintptr_t>(ConstItemGetMaterialColor(0, 0)) ||
           at > reinterpret_cast<uintptr_t>(
                    ConstItemGetMaterialColor(ITEM_COLORS - 1, ITEM_MATERIALS - 1));
}

// World 0 is 16 by 32 chunks. Holding y at 0 leaves x as the only coordinate that can fail.
void ChunkX(unsigned x) {
    (void)ConstWorldMapGetChunkFile(0, {x, 0});
}

// The map rows use worlds whose sizes give the literal limits: world 0 for chunks, world 2 with 4
// x 3 parchment pieces and world 6 with 4 x 2 satellite pieces. If those worlds change size, the
// numbers change too. StarterChapter is bounded by <=, so its first bad index is one past
// MISSION_CHAPTER_COUNT.
const BoundCase s_bounds[] = {
    {"SkillEnergy", [](unsigned i) { (void)ConstSkillGetEnergy(i); }, CONST_SKILL_ENERGY_COSTS,
     "index < arrsize(s_energyTable)"},
    {"SkillConflicts", Conflicts, SKILLS, "skill < arrsize(s_skill)"},
    {"SkillConflictsBar", ConflictsOnBar, SKILLS, "hotkeySkills[hotkey] < arrsize(s_skill)"},
    {"MissionChapter", [](unsigned i) { (void)ConstMissionGetChapterData(i); }, CHAPTERS,
     "index < arrsize(s_missionChapterData)"},
    {"WorldMissions", [](unsigned i) { (void)ConstMissionGetWorldMissions(i, nullptr); }, 6,
     "index < arrsize(s_worldMissions)"},
    {"World", [](unsigned i) { (void)ConstWorldGetData(i); }, WORLDS,
     "index < arrsize(s_worldData)"},
    {"WorldMapWorld",
     [](unsigned i) {
         (void)ConstWorldMapGetParchmentFile(i, {0, 0});
     },
     WORLDS, "world < WORLDS"},
    {"ChunkX", ChunkX, 16, "chunk.x < worldData.chunkCX"},
    {"ChunkY",
     [](unsigned y) {
         (void)ConstWorldMapGetChunkFile(0, {0, y});
     },
     32, "chunk.y < worldData.chunkCY"},
    {"ParchmentX",
     [](unsigned x) {
         (void)ConstWorldMapGetParchmentFile(2, {x, 0});
     },
     4, "chunk.x < worldData.parchmentCX"},
    {"ParchmentY",
     [](unsigned y) {
         (void)ConstWorldMapGetParchmentFile(2, {0, y});
     },
     3, "chunk.y < worldData.parchmentCY"},
    {"SatelliteX",
     [](unsigned x) {
         (void)ConstWorldMapGetSatelliteFile(6, {x, 0});
     },
     4, "chunk.x < worldData.satelliteCX"},
    {"SatelliteY",
     [](unsigned y) {
         (void)ConstWorldMapGetSatelliteFile(6, {0, y});
     },
     2, "chunk.y < worldData.satelliteCY"},
    {"ChapterText", [](unsigned i) { (void)ConstChapterGetTextId(i); }, CHAPTERS,
     "chapter < CHAPTERS"},
    {"ChapterLongText", [](unsigned i) { (void)ConstChapterGetLongTextId(i); }, CHAPTERS,
     "chapter < CHAPTERS"},
    {"ChapterNameText", [](unsigned i) { (void)ConstChapterGetNameTextId(i); }, CHAPTERS,
     "chapter < CHAPTERS"},
    {"StarterChapter", [](unsigned i) { (void)ConstItemGetStarter(i, 1, 0, nullptr); },
     MISSION_CHAPTER_COUNT + 1, "chapter <= MISSION_CHAPTER_COUNT"},
    {"StarterProfession", [](unsigned i) { (void)ConstItemGetStarter(1, i, 0, nullptr); },
     CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS"},
    {"StarterType", [](unsigned i) { (void)ConstItemGetStarter(1, 1, i, nullptr); },
     ITEM_STARTER_TYPES, "type < ITEM_STARTER_TYPES"},
    {"Store", [](unsigned i) { (void)ConstStoreGetData(i); }, CONST_STORE_ROWS,
     "index < arrsize(s_store)"},
    {"StoreCategory", [](unsigned i) { (void)ConstStoreGetCategory(i); }, 2,
     "category < s_categories"},
    {"ObserveCategory", [](unsigned i) { (void)ConstObserveGetCategoryTextId(i); },
     CONST_OBSERVE_CATEGORIES, "category < arrsize(s_categoryName)"},
    {"Manifest",
     [](unsigned i) {
         // Takes the second result, which the test does not look at. This accessor is checked by a
         // switch, so its text names the switch variable and not a table bound.
         uint32_t n;
         (void)ConstManifestGet(i, &n);
     },
     CONST_MANIFEST_KINDS, "No valid case for switch variable 'manifest'"},
    {"GuildService", [](unsigned i) { (void)ConstGuildGetService(i, nullptr, nullptr); },
     GUILD_SERVICES, "service < GUILD_SERVICES"},
};

// Empty on purpose: it only ties the BoundCase parameter to the test.
class ConstBounds : public testing::TestWithParam<BoundCase> {};

// One row for each accessor that accepts indices from outside and answers a bad one with a default
// instead of stopping.
struct SafeCase {
    const char* name;
    bool (*isDefault)(unsigned index);  // true when the answer is the safe default
    // Like BoundCase::firstBad, at least 1. The entry just before it must not look like the
    // default, or the test's first check fails.
    unsigned firstBad;
};

// The default is recognised in several ways: an id equal to the table's size, the text id
// TEXTSTRS, the same result as index 0, a null pointer, or a colour outside the table. Where index
// 0 serves as the default, the last valid entry has to differ from entry 0.
const SafeCase s_safe[] = {
    {"Skill", [](unsigned i) { return ConstSkillGetData(i)->id == SKILLS; }, SKILLS},
    {"Attribute", [](unsigned i) { return ConstAttribGetNameTextId(i) == TEXTSTRS; }, CHAR_ATTRIBS},
    {"Mission", [](unsigned i) { return ConstMissionGetClientData(i)->nameTextId == TEXTSTRS; },
     MISSIONS},
    {"Hero", [](unsigned i) { return ConstHeroGetClientData(i)->id == HEROES; }, HEROES},
    {"Title", [](unsigned i) { return ConstTitleGetClientData(i)->id == TITLES; }, TITLES},
    {"PvpItem", [](unsigned i) { return ConstItemPvpGetItem(i) == ConstItemPvpGetItem(0); },
     ITEM_PVP_ITEM_COUNT},
    {"PvpUnlock", [](unsigned i) { return ConstItemPvpGetUnlock(i) == ConstItemPvpGetUnlock(0); },
     ITEM_PVP_UNLOCK_COUNT},
    {"Book", [](unsigned i) { return ConstItemGetBook(i)->textId == TEXTSTRS; }, ITEM_BOOKS},
    {"Color", [](unsigned i) { return ConstItemGetColorTextId(i) == TEXTSTRS; }, ITEM_COLORS},
    {"Description", [](unsigned i) { return ConstItemGetDescriptionTextId(i) == TEXTSTRS; },
     ITEM_DESCRIPTIONS},
    {"Element", [](unsigned i) { return ConstItemGetElement(i)->textId == TEXTSTRS; },
     ITEM_ELEMENTS},
    // ITEM_FORMULAS itself is "no formula" and is not logged; past it is.
    {"Formula", [](unsigned i) { return ConstItemGetFormula(i) == nullptr; }, ITEM_FORMULAS},
    {"Material", [](unsigned i) { return IsZeroColor(ConstItemGetMaterialColor(0, i)); },
     ITEM_MATERIALS},
    {"MaterialColor", [](unsigned i) { return IsZeroColor(ConstItemGetMaterialColor(i, 0)); },
     ITEM_COLORS},
    {"Effect", [](unsigned i) { return ConstEffectGetData(i)->id == EFFECTS; }, EFFECTS},
    {"Aura", [](unsigned i) { return ConstAuraGetData(i)->id == CONST_AURAS; }, CONST_AURAS},
    {"Glow", [](unsigned i) { return ConstGlowGetData(i)->id == CONST_GLOWS; }, CONST_GLOWS},
    {"NpcBang", [](unsigned i) { return ConstNpcBangGetData(i)->id == CONST_NPC_BANGS; },
     CONST_NPC_BANGS},
    {"Feat", [](unsigned i) { return ConstFeatGetData(i)->id == CONST_FEATS; }, CONST_FEATS},
    {"StreakClass", [](unsigned i) { return ConstStreakGetClass(i) == ConstStreakGetClass(0); },
     STREAK_CLASSES},
    {"Eula", [](unsigned i) { return i && ConstEulaGet(i) == ConstEulaGet(0); },
     CONST_EULA_TERRITORIES},
    {"Ticket", [](unsigned i) { return ConstTournamentGetTicketTextId(i) == TEXTSTRS; },
     CONST_TICKET_TYPES},
};

// A separate fixture, because a parameterised test has one parameter type and these rows are
// SafeCase.
class ConstOutsideIndex : public testing::TestWithParam<SafeCase> {};

}  // namespace

TEST_P(ConstBounds, AssertsAtTheFirstBadIndex) {
    // The threadsafe style runs the test program anew for the death check instead of only forking,
    // which avoids trouble with threads that are already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BoundCase& c = GetParam();
    // Runs in the test process itself, not in a death check: if the last good index asserted, the
    // whole run would stop here.
    c.call(c.firstBad - 1);
    // The texts contain parentheses, brackets and dots, which have a meaning of their own in a
    // regular expression, so the text goes through Literal before it is matched.
    EXPECT_DEATH(c.call(c.firstBad), Literal(c.text));
}

INSTANTIATE_TEST_SUITE_P(Accessors, ConstBounds, testing::ValuesIn(s_bounds),
                         [](const testing::TestParamInfo<BoundCase>& c) {
                             // The row's name becomes part of the test name, so it must be unique
                             // within its table and made of letters, digits and underscores only.
                             return std::string(c.param.name);
                         });

TEST_P(ConstOutsideIndex, LogsAndAnswersTheDefault) {
    const SafeCase& c = GetParam();
    // Opened before the valid call, so that a message logged for a good index is caught as well.
    CLogCapture log;
    EXPECT_FALSE(c.isDefault(c.firstBad - 1));
    // Proves that the good index was silent, so the messages drained later come from the bad ones.
    EXPECT_TRUE(log.Drain().empty());
    // The first bad index, one well past the end, and the largest unsigned value, which is what -1
    // turns into. The last would show a bound check that adds to the index and wraps around.
    for (unsigned bad : {c.firstBad, c.firstBad + 1000, 0xffffffffu})
        EXPECT_TRUE(c.isDefault(bad)) << bad;
    const auto messages = log.Drain();
    // Only asks for some message, not for three: ITEM_FORMULAS is a bad index that answers null
    // without logging. The assert also protects messages[0] below.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].first, unsigned(LOG_ERROR));
    // A message is a pair of severity and UTF-16 text, hence the u prefix and
    // std::u16string::npos.
    EXPECT_NE(messages[0].second.find(u"out of range"), std::u16string::npos);
}

INSTANTIATE_TEST_SUITE_P(Accessors, ConstOutsideIndex, testing::ValuesIn(s_safe),
                         [](const testing::TestParamInfo<SafeCase>& c) {
                             // The same naming rule as for the ConstBounds rows. Both suites can
                             // use the prefix Accessors because their fixtures differ.
                             return std::string(c.param.name);
                         });
