// Character animation data: the weapon-set keys, the resolve through the
// weapon sets' fallbacks and the sequence fallbacks, runs of one key, the
// lookups, the flags, and the shared records with their idle minute.
#include "Vh/AgentView/View/AvCharAnim.h"

#include "Engine/Model/MdlFormat.h"
#include "Engine/Model/MdlSequence.h"
#include "Vh/AgentView/View/AvView.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using namespace IAgentView;

constexpr uint32_t AVANIM_NONE = CHAR_ANIM_HASH_NONE;

uint32_t AvAnimKey(uint32_t code, uint32_t weaponSet) {
    return AvCharAnimKey(code, weaponSet);
}

class AvCharAnimTest : public CAvWorldTest {
protected:
    void TearDown() override {
        for (CCharAnimData* data : m_held)
            AvCharAnimRelease(data);
        AvCharAnimShutdown();
        CAvWorldTest::TearDown();
    }
    // A record of the sequence keys (in sequence order), held until the end.
    CCharAnimData* Record(const char16_t* name, const std::vector<uint32_t>& keys,
                          const std::vector<uint32_t>& points = {}, bool character = true) {
        CCharAnimData* data = AvCharAnimGetKeys(name, keys.data(), uint32_t(keys.size()),
                                                points.data(), uint32_t(points.size()), character);
        m_held.push_back(data);
        return data;
    }
    std::vector<CCharAnimData*> m_held;
};

TEST_F(AvCharAnimTest, LettersAndKeys) {
    EXPECT_EQ(AvCharAnimLetterIndex('a'), 0);
    EXPECT_EQ(AvCharAnimLetterIndex('s'), 17);
    EXPECT_EQ(AvCharAnimLetterIndex('u'), 19);
    EXPECT_EQ(AvCharAnimLetterIndex('w'), 20);
    EXPECT_EQ(AvCharAnimLetterIndex('y'), 22);
    EXPECT_EQ(AvCharAnimLetterIndex('v'), 15);
    EXPECT_EQ(AvCharAnimWeaponLetter(0), 'u');
    EXPECT_EQ(AvCharAnimWeaponLetter(11), 'a');
    // The derived ids the sequence module registers are these keys.
    EXPECT_EQ(AvAnimKey(863803073, 0), 0xE0000000u + 23u * 863803073u + 19u);
    EXPECT_EQ(ModelGetSequenceType(AvAnimKey(863803073, 0)), SEQ_TYPE_DERIVED);
}

// Which key an animation resolves to for a weapon set, by the keys a model has.
TEST_F(AvCharAnimTest, ResolveThroughWeaponSetsAndFallbacks) {
    const uint32_t attack = 0x337c96c1;  // animation 41
    struct Case {
        const char* what;
        std::vector<uint32_t> keys;
        uint32_t weaponSet;
        uint32_t animation;
        uint32_t expect;
    };
    const Case cases[] = {
        {"own letter", {AvAnimKey(attack, 2), AvAnimKey(attack, 3)}, 3, 41, AvAnimKey(attack, 3)},
        {"second of the list before the third",
         {AvAnimKey(attack, 2), AvAnimKey(attack, 4)},
         3,
         41,
         AvAnimKey(attack, 4)},
        {"sets left out, in number order",
         {AvAnimKey(attack, 10), AvAnimKey(attack, 6)},
         0,
         41,
         AvAnimKey(attack, 6)},
        {"the sequence fallback's code", {AvAnimKey(923960970, 0)}, 0, 41, AvAnimKey(923960970, 0)},
        {"the row's fallback hash", {AvAnimKey(0x33e3fea7, 5)}, 5, 5, AvAnimKey(0x33e3fea7, 5)},
        {"data bit 0: own letter only at first", {AvAnimKey(0x34d2901f, 1)}, 0, 44, AVANIM_NONE},
        {"data bit 0 with the own letter",
         {AvAnimKey(0x34d2901f, 1)},
         1,
         44,
         AvAnimKey(0x34d2901f, 1)},
        {"nothing", {AvAnimKey(attack + 1, 0)}, 0, 41, AVANIM_NONE},
    };
    unsigned n = 0;
    for (const Case& c : cases) {
        const std::u16string name = u"case" + std::u16string(1, char16_t(u'a' + n++));
        CCharAnimData* data = Record(name.c_str(), c.keys);
        uint32_t key = 0;
        int32_t index = -2;
        EXPECT_EQ(AvCharAnimResolve(data, c.weaponSet, c.animation, &key, &index),
                  c.expect != AVANIM_NONE)
            << c.what;
        EXPECT_EQ(key, c.expect) << c.what;
        if (c.expect == AVANIM_NONE) {
            EXPECT_EQ(index, 0) << c.what;
        }
    }
}

TEST_F(AvCharAnimTest, AMissIsSearchedOnce) {
    CCharAnimData* data = Record(u"empty", {AvAnimKey(1, 0)});
    uint32_t key = 0;
    int32_t index = 0;
    const uint64_t before = AvCharAnimSearches();
    EXPECT_FALSE(AvCharAnimResolve(data, 4, 41, &key, &index));
    EXPECT_GT(AvCharAnimSearches(), before);
    const uint64_t after = AvCharAnimSearches();
    EXPECT_FALSE(AvCharAnimResolve(data, 4, 41, &key, &index));
    EXPECT_EQ(AvCharAnimSearches(), after);
    EXPECT_EQ(key, AVANIM_NONE);
}

// Three sequences of one key: each resolve picks one of them; unsorted
// sequences are found, and a key split over two runs keeps its first.
TEST_F(AvCharAnimTest, RunsAndUnsortedSequences) {
    const uint32_t idle = AvAnimKey(0x33e48df5, 0);  // animation 0
    CCharAnimData* run = Record(u"run", {idle - 5, idle, idle, idle});
    std::set<int32_t> seen;
    for (int i = 0; i < 200; ++i) {
        uint32_t key = 0;
        int32_t index = 0;
        ASSERT_TRUE(AvCharAnimResolve(run, 0, 0, &key, &index));
        seen.insert(index);
    }
    EXPECT_EQ(seen, (std::set<int32_t>{1, 2, 3}));

    const uint32_t walk = AvAnimKey(0x365be353, 0);  // animation 17
    CCharAnimData* unsorted = Record(u"unsorted", {walk + 7, idle + 3, idle, walk + 7, walk});
    uint32_t key = 0;
    int32_t index = 0;
    ASSERT_TRUE(AvCharAnimResolve(unsorted, 0, 0, &key, &index));
    EXPECT_EQ(index, 2);
    ASSERT_TRUE(AvCharAnimResolve(unsorted, 0, 17, &key, &index));
    EXPECT_EQ(index, 4);
    int32_t found = -1;
    EXPECT_TRUE(AvCharAnimFind(unsorted, 0, 0x365be353, &found));
    EXPECT_EQ(found, 4);
    // walk + 7 (the next code with letter d) has runs at 0 and 3: the first stays.
    ASSERT_EQ(walk + 7, AvAnimKey(0x365be354, 9));
    EXPECT_TRUE(AvCharAnimFind(unsorted, 9, 0x365be354, &found));
    EXPECT_EQ(found, 0);
}

// The own letter, the second and third of the list, then weapon set 0.
TEST_F(AvCharAnimTest, FindEndsWithWeaponSetZero) {
    const uint32_t code = 0x3001dcfe;
    int32_t index = -1;
    CCharAnimData* onlyU = Record(u"u", {AvAnimKey(code, 0)});
    EXPECT_TRUE(AvCharAnimFind(onlyU, 6, code, &index));
    EXPECT_EQ(index, 0);
    CCharAnimData* third = Record(u"third", {AvAnimKey(code, 0), AvAnimKey(code, 4)});
    EXPECT_TRUE(AvCharAnimFind(third, 6, code, &index));
    EXPECT_EQ(index, 1);
    CCharAnimData* fourth = Record(u"fourth", {AvAnimKey(code, 0) - 1});
    EXPECT_FALSE(AvCharAnimFind(fourth, 6, code, &index));
    EXPECT_EQ(index, 0);
}

TEST_F(AvCharAnimTest, KeyListSpecialKeysAndFlags) {
    const uint32_t special = 0x30000000u + 4 + 23 * 7;
    CCharAnimData* data = Record(u"special", {special - 1, special}, {900, 5, 77});
    EXPECT_EQ(AvCharAnimRandomSpecial(data), special);
    EXPECT_TRUE(AvCharAnimHasKey(data, 5));
    EXPECT_TRUE(AvCharAnimHasKey(data, 900));
    EXPECT_FALSE(AvCharAnimHasKey(data, 6));
    CCharAnimData* monster = Record(u"monster", {special}, {}, false);
    EXPECT_EQ(AvCharAnimRandomSpecial(monster), AVANIM_NONE);

    uint32_t set = 0, clear = 0;
    AvCharAnimFlags(41, CHAR_ANIM_NONE, &set, &clear);
    EXPECT_EQ(set, 0x20u);
    EXPECT_EQ(clear, 0x20u);
    AvCharAnimFlags(3, 55, &set, &clear);  // the stance idle keeps 0x20
    EXPECT_EQ(set, 0u);
    EXPECT_EQ(clear, 0x410u);
    AvCharAnimFlags(62, 17, &set, &clear);
    EXPECT_EQ(set, 0x400u);
    EXPECT_EQ(clear, 0x28u);
}

// Two views of one model file share the record; released, it stays a
// minute and is reused; after that a purge destroys it.
TEST_F(AvCharAnimTest, SharedRecordsIdleAMinute) {
    CTestClock clock(1000);
    m_files.PutPath(u"shared.mdl", AvViewModelFile());
    const Coord3f at{0, 0, 0};
    HModel a = ModelCreate(u"shared.mdl", &at, 0, nullptr);
    HModel b = ModelCreate(u"shared.mdl", &at, 0, nullptr);
    m_models.push_back(a);
    m_models.push_back(b);
    CCharAnimData* first = AvCharAnimGet(a, true);
    CCharAnimData* second = AvCharAnimGet(b, true);
    EXPECT_EQ(first, second);
    EXPECT_EQ(AvCharAnimUsers(first), 2u);
    AvCharAnimRelease(first);
    AvCharAnimRelease(second);
    EXPECT_EQ(AvCharAnimUsers(first), 0u);
    EXPECT_EQ(AvCharAnimCachedCount(), 1u);

    clock.Advance(59000);
    CCharAnimData* again = AvCharAnimGet(a, true);
    EXPECT_EQ(again, first);
    AvCharAnimRelease(again);

    clock.Advance(60500);
    Record(u"other", {1});  // a purge check
    EXPECT_EQ(AvCharAnimCachedCount(), 1u);
    CCharAnimData* fresh = AvCharAnimGet(a, true);
    EXPECT_EQ(AvCharAnimCachedCount(), 2u);
    AvCharAnimRelease(fresh);
}

// Downloaded data: a model of 65536 runs gets an empty record with one line.
TEST_F(AvCharAnimTest, TooManyRunsGiveAnEmptyRecord) {
    std::vector<uint32_t> keys(CHAR_ANIM_RECORD_MAX_RUNS);
    const uint32_t idle = AvAnimKey(0x33e48df5, 0);
    for (uint32_t i = 0; i < keys.size(); ++i)
        keys[i] = idle - 100 + i;
    CCharAnimData* data = Record(u"huge.mdl", keys);
    EXPECT_TRUE(m_log.Contains(u"huge.mdl"));
    uint32_t key = 0;
    int32_t index = 0;
    EXPECT_FALSE(AvCharAnimResolve(data, 0, 0, &key, &index));
    keys.pop_back();
    CCharAnimData* fits = Record(u"fits.mdl", keys);
    EXPECT_TRUE(AvCharAnimResolve(fits, 0, 0, &key, &index));
    EXPECT_EQ(index, 100);
}

}  // namespace
