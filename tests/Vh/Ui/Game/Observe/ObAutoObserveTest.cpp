// Auto-observe's rotation: every expanded game once per pass in shuffled
// order, then the picked games replayed, never the same game twice in a
// row, collapsed games never, vanished games dropped.
#include "Vh/Ui/Game/Observe/ObAutoObserve.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <vector>

namespace {

uint32_t s_obRandomCalls = 0;
uint32_t ObTestRandom() {
    return s_obRandomCalls++ * 7919u;
}

class ObAutoObserveRotationTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_obRandomCalls = 0;
        ObAutoObserveSetRandom(ObTestRandom);
    }
    void TearDown() override {
        ObAutoObserveSetRandom(nullptr);
    }
    static TArray<uint32_t> Keys(std::initializer_list<uint32_t> keys) {
        TArray<uint32_t> out;
        for (const uint32_t key : keys)
            out.Add(key);
        return out;
    }
    void Sync(std::initializer_list<uint32_t> collapsed, std::initializer_list<uint32_t> expanded) {
        const TArray<uint32_t> open = Keys(expanded);
        ObAutoObserveSync(&m_rotation, Keys(collapsed), &open);
    }
    std::vector<uint32_t> Picks(unsigned n) {
        std::vector<uint32_t> out;
        for (unsigned i = 0; i < n; ++i)
            out.push_back(ObAutoObserveNext(&m_rotation));
        return out;
    }

    ObAutoObserveRotation m_rotation;
};

TEST_F(ObAutoObserveRotationTest, EachGameOncePerPassThenReplayedNeverTwiceInARow) {
    Sync({}, {1, 2, 3});
    const std::vector<uint32_t> pass = Picks(3);
    EXPECT_EQ(std::set<uint32_t>(pass.begin(), pass.end()), (std::set<uint32_t>{1, 2, 3}));
    const std::vector<uint32_t> replay = Picks(12);
    uint32_t last = pass.back();
    for (const uint32_t key : replay) {
        EXPECT_NE(key, 0u);
        EXPECT_NE(key, last) << "the same game twice in a row";
        last = key;
    }
}

// The cases where nothing or only some games may be picked.
TEST_F(ObAutoObserveRotationTest, PicksOnlyWhatMayBeWatched) {
    // One game, already picked: nothing is picked (the dialog counts down
    // again).
    Sync({}, {5});
    EXPECT_EQ(Picks(3), (std::vector<uint32_t>{5, 0, 0}));

    // Nothing at all.
    ObAutoObserveRotation empty;
    EXPECT_EQ(ObAutoObserveNext(&empty), 0u);

    // Collapsing a category drops its games at once, without a reshuffle.
    ObAutoObserveRotation& r = m_rotation = ObAutoObserveRotation{};
    Sync({}, {1, 2, 3, 4});
    const uint32_t calls = s_obRandomCalls;
    const TArray<uint32_t> collapsed = Keys({2, 3});
    ObAutoObserveSync(&r, collapsed, nullptr);
    EXPECT_EQ(s_obRandomCalls, calls) << "collapsing does not reshuffle";
    for (const uint32_t key : Picks(10)) {
        EXPECT_NE(key, 2u);
        EXPECT_NE(key, 3u);
    }

    // A game the server no longer offers leaves the rotation and the
    // replay; one new game joins it.
    m_rotation = ObAutoObserveRotation{};
    Sync({}, {1, 2});
    Picks(2);
    Sync({}, {2, 9});
    EXPECT_EQ(m_rotation.used.Count(), 1u);
    EXPECT_LE(m_rotation.usedCursor, m_rotation.used.Count());
    const std::vector<uint32_t> after = Picks(6);
    for (const uint32_t key : after)
        EXPECT_NE(key, 1u);
    EXPECT_EQ(after.front(), 9u) << "the new game first, then the replay";
}

}  // namespace
