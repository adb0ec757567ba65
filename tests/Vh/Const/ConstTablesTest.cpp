// One invariant test per generated table, read through the accessors, plus
// the examples the tables promise.
#include "Vh/Const/ConstEffect.h"
#include "Vh/Const/ConstGuild.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Const/ConstManifest.h"
#include "Vh/Const/ConstObserve.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstStore.h"
#include "Vh/Const/ConstWorld.h"

#include "tests/TestUtil/Coded.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

// A name packs a file id into two 16-bit characters of at least 256 plus a terminating 0, so
// neither character can be mistaken for the end. Each character has 65536 - 256 = 65280 usable
// values and ids count from 1. Id 65281 thus gives 65280 % 65280 = 0 and 65280 / 65280 = 1, stored
// as 256 and 257. The largest id tried, 65280 * 65280, still fits in 32 bits.
TEST(ConstTables, ArchiveNamesRoundTrip) {
    for (uint32_t fileId : {1u, 2u, 65280u, 65281u, 387582u, 65280u * 65280u}) {
        const ConstArchiveName name = ConstMakeArchiveName(fileId);
        EXPECT_GE(name.chars[0], 256);
        EXPECT_GE(name.chars[1], 256);
        EXPECT_EQ(name.chars[2], 0);
        EXPECT_EQ(ConstArchiveNameFileId(name.chars), fileId);
    }
    EXPECT_EQ(ConstMakeArchiveName(65281).chars[0], 256);
    EXPECT_EQ(ConstMakeArchiveName(65281).chars[1], 257);
}

TEST(ConstTables, Skills) {
    unsigned used = 0;
    for (uint32_t id = 0; id < SKILLS; ++id) {
        const ConstSkill& skill = *ConstSkillGetData(id);
        // Rows are found by using the id as the index, so a row out of place would spoil the
        // checks that follow; the test stops there.
        ASSERT_EQ(skill.id, id);
        EXPECT_LE(skill.chapter, 5u);
        EXPECT_LT(skill.type, 30u);
        EXPECT_LT(skill.profession, CHAR_PROFESSIONS);
        // A value equal to the table's size means "none" for attributes, titles, effects and
        // paired skills, which is why these bounds include it. Professions have a "none" value of
        // their own inside the range, so their bound is strict.
        EXPECT_LE(skill.attribute, CHAR_ATTRIBS);
        EXPECT_LE(skill.title, TITLES);
        EXPECT_LT(skill.energy, CONST_SKILL_ENERGY_COSTS);
        // A skill may cost energy or adrenaline but not both. Both may be 0. The energy field is a
        // code for the cost table, so testing it for 0 works because code 0 costs 0.
        EXPECT_FALSE(skill.energy && skill.adrenaline) << id;
        EXPECT_LE(skill.adrenaline, 0xffffu);
        EXPECT_FALSE(skill.scale3[0] == CONST_SKILL_UPKEEP && skill.healthSacrifice) << id;
        for (uint32_t effect : skill.effects)
            EXPECT_LE(effect, EFFECTS);
        // Pairs must point at each other. The range check comes first because the id is used for a
        // lookup. A skill paired with itself would fail too, as its two flag values could not
        // differ.
        if (skill.pairedSkill != SKILLS) {
            ASSERT_LT(skill.pairedSkill, SKILLS);
            const ConstSkill& other = *ConstSkillGetData(skill.pairedSkill);
            EXPECT_EQ(other.pairedSkill, id);
            // Exactly one of the two is the counterpart form.
            EXPECT_NE(!!(skill.flags & CONST_SKILL_FLAG_PAIRED_FORM),
                      !!(other.flags & CONST_SKILL_FLAG_PAIRED_FORM));
        }
        if (skill.attribute < CHAR_ATTRIBS && skill.profession != CHAR_PROFESSION_NONE) {
            // CHAR_PROFESSIONS as the owner marks an attribute outside the single professions, so
            // a skill of any profession may use it.
            const uint32_t owner = ConstAttribGetProfession(skill.attribute);
            EXPECT_TRUE(owner == skill.profession || owner == CHAR_PROFESSIONS) << id;
        }
        used += skill.nameTextId != TEXTSTRS;
    }
    // The row checks would also pass on a table without a single named skill; this count rules
    // that out.
    EXPECT_GT(used, 0u);
    EXPECT_EQ(ConstSkillGetData(0)->nameTextId, TEXTSTRS);
}

TEST(ConstTables, Attributes) {
    for (uint32_t profession = 1; profession <= CHAR_PROFESSIONS; ++profession) {
        // The cursor holds the position of the walk and must start at 0 again for each profession.
        // The last pass, with CHAR_PROFESSIONS itself, covers the shared group, which has
        // attributes but no primary one.
        unsigned cursor = 0, primaries = 0;
        for (uint32_t a; (a = ConstAttribGetNext(profession, &cursor)) != CHAR_ATTRIBS;) {
            EXPECT_EQ(ConstAttribGetProfession(a), profession);
            EXPECT_NE(ConstAttribGetNameTextId(a), TEXTSTRS);
            primaries += ConstAttribIsPrimary(a);
        }
        EXPECT_EQ(primaries, profession < CHAR_PROFESSIONS ? 1u : 0u) << profession;
    }
}

TEST(ConstTables, MissionsAreSplitIntoWorldsAndChapters) {
    const uint32_t worldCounts[] = {366, 19, 168, 183, 123, 24};
    // -1 means that no list has named the mission yet. Any other value found before writing shows
    // that a second list claims it.
    std::vector<int> world(MISSIONS, -1), chapter(MISSIONS, -1);
    for (uint32_t w = 0; w < 6; ++w) {
        uint32_t count = 0;
        const uint32_t* list = ConstMissionGetWorldMissions(w, &count);
        EXPECT_EQ(count, worldCounts[w]);
        for (uint32_t i = 0; i < count; ++i) {
            ASSERT_LT(list[i], MISSIONS);
            EXPECT_EQ(world[list[i]], -1) << "mission in two worlds";
            world[list[i]] = int(w);
        }
    }
    for (uint32_t c = 0; c < CHAPTERS; ++c) {
        const ConstMissionChapter& data = *ConstMissionGetChapterData(c);
        for (uint32_t i = 0; i < data.count; ++i) {
            EXPECT_EQ(chapter[data.list[i]], -1) << "mission in two chapters";
            chapter[data.list[i]] = int(c);
        }
        // Unused entries hold MISSIONS, so that value must be ruled out before the entry is used
        // for a lookup.
        for (uint32_t first : data.missions)
            EXPECT_TRUE(first == MISSIONS || ConstMissionGetClientData(first)->chapter == c);
    }
    // The lists and the rows store the same grouping twice. Comparing each row with what the lists
    // gave catches a mission that was moved in one place only.
    for (uint32_t m = 0; m < MISSIONS; ++m) {
        const ConstMission& row = *ConstMissionGetClientData(m);
        EXPECT_EQ(int(row.world), world[m]) << m;
        EXPECT_EQ(int(row.chapter), chapter[m]) << m;
        EXPECT_LE(row.successor, MISSIONS);
        EXPECT_TRUE(row.minParty >= 1 && row.minParty <= 8 && row.maxParty <= 12) << m;
        EXPECT_TRUE(row.level == 1 || row.level == 20);
        EXPECT_NE(row.nameTextId, TEXTSTRS);
    }
}

TEST(ConstTables, WorldMapCells) {
    for (uint32_t w = 0; w < WORLDS; ++w) {
        const ConstWorld& world = *ConstWorldGetData(w);
        // Worlds from this number on have no map images. The lookups must answer null for every
        // cell tried, near or far, before the grid sizes matter.
        if (w >= CONST_WORLDS_WITH_MAPS) {
            EXPECT_EQ(ConstWorldMapGetChunkFile(w, {0, 0}), nullptr);
            EXPECT_EQ(ConstWorldMapGetChunkFile(w, {1000, 1000}), nullptr);
            EXPECT_EQ(ConstWorldMapGetSatelliteFile(w, {5, 5}), nullptr);
            continue;
        }
        EXPECT_EQ(world.cellSize, 512u);
        EXPECT_LE(world.left, world.right);
        unsigned withImage = 0;
        // Single cells may lack an image, so null is accepted here; what is required is a usable
        // file id wherever there is a name, and at least one image per world.
        for (uint32_t y = 0; y < world.chunkCY; ++y)
            for (uint32_t x = 0; x < world.chunkCX; ++x)
                if (ConstFileName name = ConstWorldMapGetChunkFile(w, {x, y})) {
                    EXPECT_NE(ConstArchiveNameFileId(name), 0u);
                    ++withImage;
                }
        // The two calls after this check ask for the last parchment and satellite cells, index
        // size - 1 on both axes. Those cells may be empty, so the results are dropped and the
        // calls merely have to return.
        EXPECT_GT(withImage, 0u) << w;
        (void)ConstWorldMapGetParchmentFile(w, {world.parchmentCX - 1, world.parchmentCY - 1});
        (void)ConstWorldMapGetSatelliteFile(w, {world.satelliteCX - 1, world.satelliteCY - 1});
    }
    // These are width times height in chunks for each world with maps. A changed grid size
    // therefore has to be changed here too.
    const uint32_t chunkCells[] = {512, 32, 192, 32, 192, 32, 128};
    for (uint32_t w = 0; w < CONST_WORLDS_WITH_MAPS; ++w)
        EXPECT_EQ(ConstWorldGetData(w)->chunkCX * ConstWorldGetData(w)->chunkCY, chunkCells[w]);
}

TEST(ConstTables, HeroesAndTitles) {
    // Each id must equal its row number, since callers look rows up by id.
    for (uint32_t h = 0; h < HEROES; ++h) {
        EXPECT_EQ(ConstHeroGetClientData(h)->id, h);
        EXPECT_NE(ConstHeroGetClientData(h)->nameTextId, TEXTSTRS);
    }
    for (uint32_t t = 0; t < TITLES; ++t) {
        EXPECT_EQ(ConstTitleGetClientData(t)->id, t);
        EXPECT_LE(ConstTitleGetClientData(t)->kind, 1u);
    }
}

TEST(ConstTables, PvpItemsAndUnlocks) {
    // Row 0 is the empty item: no model, no text, and ITEM_TYPES as its type. Other rows may be
    // empty as well, but a missing model and the missing type must go together.
    const ConstPvpItem& empty = *ConstItemPvpGetItem(0);
    EXPECT_EQ(empty.modelFileId, 0u);
    EXPECT_EQ(empty.nameTextId, TEXTSTRS);
    EXPECT_EQ(empty.itemType, ITEM_TYPES);
    for (uint32_t i = 0; i < ITEM_PVP_ITEM_COUNT; ++i) {
        const ConstPvpItem& item = *ConstItemPvpGetItem(i);
        EXPECT_LE(item.modifierCount, 6u);
        // The pointer is null exactly when the count is 0, so code that loops by the count never
        // follows a null pointer.
        EXPECT_EQ(item.modifiers != nullptr, item.modifierCount != 0);
        EXPECT_TRUE(item.profession >= 1 && item.profession <= CHAR_PROFESSIONS);
        EXPECT_EQ(item.modelFileId == 0, item.itemType == ITEM_TYPES) << i;
    }
    std::set<uint32_t> unique;
    const ConstPvpUnlock& none = *ConstItemPvpGetUnlock(0);
    EXPECT_EQ(none.fileId, 0u);
    EXPECT_EQ(none.modifierCount, 0u);
    for (uint32_t i = 0; i < ITEM_PVP_UNLOCK_COUNT; ++i) {
        const ConstPvpUnlock& unlock = *ConstItemPvpGetUnlock(i);
        // insert reports false for a value already in the set, so this finds duplicates. Row 0
        // takes part as well, while the modifier count rule below skips it because it has none.
        EXPECT_TRUE(unique.insert(unlock.uniqueValue).second);
        if (i) {
            EXPECT_TRUE(unlock.modifierCount == 3 || unlock.modifierCount == 5);
        }
        EXPECT_TRUE(unlock.unlockType == 0 || unlock.unlockType == 2 || unlock.unlockType == 3);
    }
}

TEST(ConstTables, ItemTables) {
    unsigned withText = 0;
    for (uint32_t a = 0; a < ITEM_ATTRIBUTES; ++a)
        withText += ConstItemGetAttributeTextId(a) != TEXTSTRS;
    EXPECT_GT(withText, 0u);
    EXPECT_LT(withText, ITEM_ATTRIBUTES / 2);  // mostly the empty text
    for (uint32_t b = 0; b < ITEM_BOOKS; ++b) {
        const ConstBook& book = *ConstItemGetBook(b);
        // A book row is either in use, with its own number as index, or unused, with ITEM_BOOKS as
        // index. An unused row has an empty page range, where begin equals end, and a used one
        // must have pages.
        EXPECT_TRUE(book.index == b || book.index == ITEM_BOOKS);
        EXPECT_EQ(book.index == ITEM_BOOKS, book.pagesBegin == book.pagesEnd);
    }
    for (uint32_t e = 0; e < ITEM_ELEMENTS; ++e)
        EXPECT_TRUE(ConstItemGetElement(e)->kind <= 3 && ConstItemGetElement(e)->value <= 37);
    for (uint32_t f = 0; f < ITEM_FORMULAS; ++f) {
        const ConstFormula& formula = *ConstItemGetFormula(f);
        EXPECT_TRUE(formula.goldCost >= 1 && formula.goldCost <= 15000);
        EXPECT_TRUE(formula.ingredientCount >= 1 && formula.ingredientCount <= 4);
        EXPECT_TRUE(formula.skillPointCost == 0 || formula.skillPointCost == 1 ||
                    formula.skillPointCost == 15);
        // Only the first ingredientCount entries are checked; the ones after them carry no
        // promise.
        for (uint32_t m = 0; m < formula.ingredientCount; ++m)
            EXPECT_TRUE(formula.ingredients[m].element < ITEM_ELEMENTS &&
                        formula.ingredients[m].count >= 1);
    }
    for (uint32_t chapter = 1; chapter <= MISSION_CHAPTER_COUNT; ++chapter)
        for (uint32_t type = 0; type < ITEM_STARTER_TYPES; ++type)
            for (uint32_t profession = 0; profession < CHAR_PROFESSIONS; ++profession) {
                // The dye starts at 1 so that a lookup without a model has to write 0 itself; an
                // untouched value would fail below.
                uint32_t dye = 1;
                const uint32_t model = ConstItemGetStarter(chapter, profession, type, &dye);
                if (chapter > 3 || profession == CHAR_PROFESSION_NONE) {
                    EXPECT_EQ(model, 0u);
                }
                if (!model) {
                    EXPECT_EQ(dye, 0u);
                }
            }
    uint32_t dye = 0;
    // The loops above would accept a table of zeros, so at least one real model must turn up in
    // chapter 1.
    unsigned pieces = 0;
    for (uint32_t profession = 1; profession < CHAR_PROFESSIONS; ++profession)
        pieces += ConstItemGetStarter(1, profession, 0, &dye) != 0;
    EXPECT_GT(pieces, 0u);
}

TEST(ConstTables, StoreCategories) {
    ASSERT_EQ(ConstStoreGetCategoryCount(), 2u);
    // The ranges run over the sorted order, not over the ids, and include their last row. Starting
    // each range where the previous one ended, plus one, and ending at the row count proves that
    // there are no gaps and no overlaps.
    uint32_t next = 0;
    for (uint32_t c = 0; c < ConstStoreGetCategoryCount(); ++c) {
        const ConstStoreCategory& entry = *ConstStoreGetCategory(c);
        EXPECT_EQ(entry.first, next);
        for (uint32_t at = entry.first; at <= entry.last; ++at)
            EXPECT_EQ(ConstStoreGetSortedData(at)->category, c);
        next = entry.last + 1;
    }
    EXPECT_EQ(next, CONST_STORE_ROWS);
    for (uint32_t s = 0; s < CONST_STORE_ROWS; ++s)
        EXPECT_EQ(ConstStoreGetData(s)->id, s);
}

TEST(ConstTables, EffectsAndDecorations) {
    for (uint32_t e = 0; e < EFFECTS; ++e) {
        EXPECT_EQ(ConstEffectGetData(e)->id, e);
        EXPECT_EQ(ConstEffectGetData(e)->scalePercent, 100);
    }
    for (uint32_t a = 0; a < CONST_AURAS; ++a)
        EXPECT_EQ(ConstAuraGetData(a)->scaleWord >> 24, 100u);
    for (uint32_t f = 0; f < CONST_FEATS; ++f) {
        const uint32_t step = ConstFeatGetData(f)->step;
        EXPECT_TRUE(step == 10 || step == 50 || step == 100);
    }
    const ConstStreakClass& zero = *ConstStreakGetClass(0);
    EXPECT_EQ(zero.flags | zero.reserved | zero.argb, 0u);
    EXPECT_EQ(zero.width, 0.0f);
    for (uint32_t i = 0; i < CONST_STREAK_PAIRS; ++i) {
        // The outputs start with values that would fail the check, so the lookup has to write
        // them. All pairs begin with 4 except the last, which begins with 0.
        uint32_t first = 9, key = 0;
        EXPECT_TRUE(ConstStreakGetPair(i, &first, &key));
        EXPECT_EQ(first, i < CONST_STREAK_PAIRS - 1 ? 4u : 0u);
    }
    uint32_t first = 9, key = 9;
    // Past the end the lookup returns false and also clears both outputs, so a caller never keeps
    // values from an earlier pair.
    EXPECT_FALSE(ConstStreakGetPair(CONST_STREAK_PAIRS, &first, &key));
    EXPECT_EQ(first + key, 0u);
}

TEST(ConstTables, ManifestsAndAgreements) {
    const uint32_t counts[] = {4947, 5648, 110};
    for (uint32_t kind = 0; kind < CONST_MANIFEST_KINDS; ++kind) {
        uint32_t count = 0;
        const uint32_t* ids = ConstManifestGet(kind, &count);
        EXPECT_EQ(count, counts[kind]);
        // The ids must rise strictly, which rules out duplicates and keeps the lists fit for a
        // binary search. The loop starts at 1 because each id is compared with the one before it.
        for (uint32_t i = 1; i < count; ++i)
            EXPECT_LT(ids[i - 1], ids[i]);
    }
    EXPECT_EQ(ConstManifestGetFileId(), 387582u);
    for (uint32_t t = 0; t < CONST_EULA_TERRITORIES; ++t) {
        const ConstEula& eula = *ConstEulaGet(t);
        EXPECT_EQ(eula.territory, t);
        EXPECT_EQ(eula.version, 25u);
        for (const ConstArchiveName& file : eula.files)
            EXPECT_NE(ConstArchiveNameFileId(file.chars), 0u);
    }
}

TEST(ConstTables, EmblemsAndObserverNames) {
    // Numbers past the end fall back to entry 0. Entries 8 and 173 must differ from it, which
    // shows that the fallback does not start too early.
    EXPECT_EQ(ConstEmblemGetShapeFileIds(9), ConstEmblemGetShapeFileIds(0));
    EXPECT_NE(ConstEmblemGetShapeFileIds(8), ConstEmblemGetShapeFileIds(0));
    EXPECT_EQ(ConstEmblemGetPatternFileId(32), ConstEmblemGetPatternFileId(0));
    EXPECT_EQ(ConstEmblemGetSymbolFileId(174), ConstEmblemGetSymbolFileId(0));
    EXPECT_NE(ConstEmblemGetSymbolFileId(173), ConstEmblemGetSymbolFileId(0));
    std::set<uint32_t> guide;
    for (uint32_t i = 0; i < 200; ++i) {
        const uint32_t text = ConstObserveGetGuideTextId(i);
        // Only 1 to 24 and 100 to 102 have a guide text, 27 in all and each a different one. The
        // gap from 25 to 99 must answer "none".
        const bool named = (i >= 1 && i <= 24) || (i >= 100 && i <= 102);
        EXPECT_EQ(text != TEXTSTRS, named) << i;
        if (named) {
            EXPECT_TRUE(guide.insert(text).second);
        }
    }
}

TEST(ConstTables, ObserverEntryTexts) {
    // Each string is a text id followed by its numbered parameters. The ids do not follow the
    // order of the kinds, so they cannot be computed from the kind.
    const char* expected[] = {"73504(1=3,2=4)", "73499(1=3,2=4)", "73500(1=3,2=4)",
                              "73501(1=3,2=4)", "73497(1=3,2=4)", "73496(1=3,2=4)"};
    for (uint32_t kind = 0; kind < 6; ++kind)
        EXPECT_EQ(CodedToText(ConstObserveFormatEntry({kind, {3, 4}})), expected[kind]) << kind;
    // An unknown kind gets the same text as kind 5. The value 70000 does not fit in 16 bits, so it
    // also shows that the coding does not cut numbers short.
    EXPECT_EQ(CodedToText(ConstObserveFormatEntry({0xffffffff, {0, 70000}})), "73496(1=0,2=70000)");
}
