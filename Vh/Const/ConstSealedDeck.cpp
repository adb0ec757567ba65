/*
 * Deals sealed decks from a seed and tells whether a single skill would be in such a deck without
 * building it. The deck seed is first expanded into one main and one elite seed per section, and
 * each pool deal runs its own generator from one of these, so a section can be dealt or tested
 * alone with the same result. Building and testing share the setup of a deal, and the draw loops
 * after it must stay in step, draw for draw. The pools themselves are constant generated data.
 */
#include "Vh/Const/ConstSealedDeck.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Rand.h"
#include "Vh/Const/Const.h"

#include "Vh/Const/Gen/ConstSealedDeckData.inc"

static_assert(arrsize(s_sealedSection) == SEALED_DECK_SECTIONS, "one section per profession");

namespace {

// Sealed missions are 796 and 823 to 836, both ends included.
constexpr uint32_t SEALED_MISSION = 796;
constexpr uint32_t SEALED_MISSION_FIRST = 823;
constexpr uint32_t SEALED_MISSION_LAST = 836;
constexpr uint32_t OPEN_MISSION_FIRST = 721;
constexpr uint32_t OPEN_MISSION_LAST = 725;
constexpr unsigned CANDIDATE_CHUNK = 64;

// Indexed by position in s_sealedSection, not by profession number.
struct SectionSeeds {
    uint32_t main[SEALED_DECK_SECTIONS];
    uint32_t elite[SEALED_DECK_SECTIONS];
};

// Twenty draws: the main seeds of the sections in deal order, then their
// elite seeds.
SectionSeeds DrawSectionSeeds(uint32_t seed) {
    CRandomExact random(seed);
    SectionSeeds seeds;
    // All twenty values are drawn even when one profession is wanted, so the seeds of a section do
    // not depend on which others are dealt.
    for (uint32_t& value : seeds.main)
        value = random.Get();
    for (uint32_t& value : seeds.elite)
        value = random.Get();
    return seeds;
}

// Counts what ConstSealedDeckAddFixed would append, so that the membership test shortens the main
// deal by the same number as a build.
uint32_t CountFixed(ConstSealedPool fixed) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < fixed.count; ++i)
        count += fixed.skills[i] != SKILLS;
    return count;
}

// Steps 1-4 of a deal: the extra pools' direct picks go to `picked`,
// every other entry to the candidates in order. Returns how many
// cards are left to deal.
uint32_t SetUpDeal(CRandomExact* random, ConstSealedPool main, ConstSealedPool extra1,
                   ConstSealedPool extra2, uint32_t count, TArray<uint32_t>* candidates,
                   TArray<uint32_t>* picked) {
    uint32_t left = count;
    for (const ConstSealedPool& extra : {extra1, extra2}) {
        // An empty pool takes no draw, which also keeps the modulo below from dividing by zero.
        if (!extra.count)
            continue;
        // With extra pools of 4 and 3 skills and a count of 15, two draws pick one skill from
        // each, 5 extras become candidates and 13 cards are left.
        const uint32_t chosen = random->Get() % extra.count;
        for (uint32_t i = 0; i < extra.count; ++i) {
            if (i != chosen)
                candidates->Add(extra.skills[i]);
            else if (left) {
                picked->Add(extra.skills[i]);
                --left;
            }
        }
    }
    // The main pool goes in after the extras; later draws are indices into this list, so another
    // order would deal another deck.
    candidates->Append(main.skills, main.count);
    return left;
}

}  // namespace

void ConstSealedDeckDraw(TArray<uint32_t>* deck, ConstSealedPool main, ConstSealedPool extra1,
                         ConstSealedPool extra2, uint32_t seed, uint32_t count) {
    CRandomExact random(seed);
    TArray<uint32_t> candidates(CANDIDATE_CHUNK);
    uint32_t left = SetUpDeal(&random, main, extra1, extra2, count, &candidates, deck);
    // Draws without replacement. If the candidates run out first, the deal ends short of `count`.
    for (; left && candidates.Count(); --left) {
        const unsigned index = random.Get() % candidates.Count();
        deck->Add(candidates[index]);
        candidates.Delete(index);
    }
}

// Replays the deal of ConstSealedDeckDraw and stops as soon as the skill turns up. Any change to
// the draws or to the removal of candidates has to be made in both.
bool ConstSealedDeckDrawContains(uint32_t skill, ConstSealedPool main, ConstSealedPool extra1,
                                 ConstSealedPool extra2, uint32_t seed, uint32_t count) {
    CRandomExact random(seed);
    TArray<uint32_t> candidates(CANDIDATE_CHUNK);
    TArray<uint32_t> picked;
    uint32_t left = SetUpDeal(&random, main, extra1, extra2, count, &candidates, &picked);
    for (uint32_t value : picked) {
        if (value == skill)
            return true;
    }
    // A skill that is not a candidate can never be drawn, so the replay is skipped for it.
    bool present = false;
    for (uint32_t value : candidates)
        present = present || value == skill;
    if (!present)
        return false;
    for (; left && candidates.Count(); --left) {
        const unsigned index = random.Get() % candidates.Count();
        if (candidates[index] == skill)
            return true;
        candidates.Delete(index);
    }
    return false;
}

uint32_t ConstSealedDeckAddFixed(TArray<uint32_t>* deck, ConstSealedPool fixed) {
    uint32_t added = 0;
    for (uint32_t i = 0; i < fixed.count; ++i) {
        if (fixed.skills[i] == SKILLS)
            continue;
        deck->Add(fixed.skills[i]);
        ++added;
    }
    return added;
}

void ConstSealedDeckBuild(TArray<uint32_t>* deck, uint32_t seed, uint32_t deckSize,
                          uint32_t profession, bool noElite) {
    if (!seed)
        return;
    const SectionSeeds seeds = DrawSectionSeeds(seed);
    for (uint32_t s = 0; s < SEALED_DECK_SECTIONS; ++s) {
        const ConstSealedSection& section = s_sealedSection[s];
        if (profession != SEALED_DECK_ALL_PROFESSIONS && profession != section.profession)
            continue;
        // A quarter, rounded down, is elite: size 30 gives 7 elite and 23 main. The standard size
        // takes its split from the section instead.
        uint32_t elite = deckSize / 4;
        uint32_t mainTotal = deckSize - elite;
        if (deckSize == SEALED_DECK_STANDARD_SIZE) {
            elite = section.eliteCount;
            mainTotal = section.mainCount;
        }
        // Fixed skills count towards the main total, so they reduce the random part.
        const uint32_t fixed = ConstSealedDeckAddFixed(deck, section.fixed);
        // A deck smaller than the fixed skills deals none from the pools.
        ConstSealedDeckDraw(deck, section.main, section.extra1, section.extra2, seeds.main[s],
                            mainTotal > fixed ? mainTotal - fixed : 0);
        // Leaving out the elite deal does not enlarge the main one; the deck just gets smaller.
        if (!noElite)
            ConstSealedDeckDraw(deck, section.elite, {}, {}, seeds.elite[s], elite);
    }
    if (profession == SEALED_DECK_ALL_PROFESSIONS || profession == CHAR_PROFESSION_NONE)
        deck->Append(s_sealedCommon, arrsize(s_sealedCommon));
}

bool ConstSealedDeckHasSkill(uint32_t skill, uint32_t seed, uint32_t profession, bool elite) {
    if (!seed)
        return true;
    // The common skills are the same for every nonzero seed, so no draw is needed.
    if (profession == CHAR_PROFESSION_NONE) {
        for (uint32_t common : s_sealedCommon) {
            if (common == skill)
                return true;
        }
        return false;
    }
    if (profession >= CHAR_PROFESSIONS) {
        LogMsg(LOG_ERROR, "Sealed deck: profession %u out of range", profession);
        return false;
    }
    // The search has no end test: it relies on every profession that passes the checks above
    // having a section.
    uint32_t s = 0;
    while (s_sealedSection[s].profession != profession)
        ++s;
    const ConstSealedSection& section = s_sealedSection[s];
    const SectionSeeds seeds = DrawSectionSeeds(seed);
    if (elite)
        return ConstSealedDeckDrawContains(skill, section.elite, {}, {}, seeds.elite[s],
                                           section.eliteCount);
    // mainCount includes the fixed skills, so it must not be smaller than their number, or the
    // unsigned difference wraps.
    const uint32_t fixed = CountFixed(section.fixed);
    if (ConstSealedDeckDrawContains(skill, section.main, section.extra1, section.extra2,
                                    seeds.main[s], section.mainCount - fixed))
        return true;
    // An entry of SKILLS marks an unused place, so asking for SKILLS itself must not match it.
    for (uint32_t i = 0; i < section.fixed.count; ++i) {
        if (section.fixed.skills[i] == skill && skill != SKILLS)
            return true;
    }
    return false;
}

bool ConstSealedDeckIsMission(uint32_t mission) {
    return mission == SEALED_MISSION ||
           (mission >= SEALED_MISSION_FIRST && mission <= SEALED_MISSION_LAST);
}

bool ConstSealedDeckIsOpenMission(uint32_t mission) {
    return mission >= OPEN_MISSION_FIRST && mission <= OPEN_MISSION_LAST;
}

const ConstSealedSection* ConstSealedDeckGetSection(uint32_t profession) {
    for (const ConstSealedSection& section : s_sealedSection) {
        if (section.profession == profession)
            return &section;
    }
    return nullptr;
}

ConstSealedPool ConstSealedDeckGetCommon() {
    return {s_sealedCommon, arrsize(s_sealedCommon)};
}
