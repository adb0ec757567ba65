// The game UI context: the modules' contexts are created, reset and
// destroyed in their order with it; a reset gives every field its value at
// creation again and keeps the arrays' storage; the contract breaks stop.
#include "Vh/Ui/Game/GmContext.h"

#include "Vh/Ui/Game/Controls/GmCtlSkListContext.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects the calls the recording modules make, so a test can compare the exact sequence with the
// one it expects. It sits at file scope because the recorders capture nothing. The fixture empties
// it before each test, and a test that checks several phases clears it between them.
std::vector<std::string> s_gmContextCalls;

// Module m's three procedures log "<verb> m".
template <unsigned M>
GmContextModule GmContextRecordingModule() {
    // M is a template argument, so each instantiation has its own three procedures that know their
    // module number without a capture.
    return {[] { s_gmContextCalls.push_back("create " + std::to_string(M)); },
            [] { s_gmContextCalls.push_back("reset " + std::to_string(M)); },
            [] { s_gmContextCalls.push_back("destroy " + std::to_string(M)); }};
}

class GmContextModules : public ::testing::Test {
protected:
    void SetUp() override {
        s_gmContextCalls.clear();
        // The recorders are listed in module order, so entry m logs the number m that Each
        // expects.
        const GmContextModule recording[GM_CONTEXT_MODULES] = {
            GmContextRecordingModule<0>(), GmContextRecordingModule<1>(),
            GmContextRecordingModule<2>(), GmContextRecordingModule<3>(),
            GmContextRecordingModule<4>()};
        // GmContextSetModule hands back the module it replaces; TearDown needs these to put the
        // product's modules back for later tests.
        for (unsigned m = 0; m < GM_CONTEXT_MODULES; ++m)
            m_saved[m] = GmContextSetModule(EGmContextModule(m), recording[m]);
    }
    void TearDown() override {
        // Some tests leave their context alive. It is destroyed while the recorders are still
        // installed, so the restored modules don't get a destroy for a context they never saw
        // created.
        if (GmContextExists())
            GmContextDestroy();
        for (unsigned m = 0; m < GM_CONTEXT_MODULES; ++m)
            GmContextSetModule(EGmContextModule(m), m_saved[m]);
    }
    // Builds the expected log for one phase: Each("reset") gives "reset 0", "reset 1" and so on,
    // in ascending module order.
    static std::vector<std::string> Each(const char* verb) {
        std::vector<std::string> lines;
        for (unsigned m = 0; m < GM_CONTEXT_MODULES; ++m)
            lines.push_back(std::string(verb) + " " + std::to_string(m));
        return lines;
    }

    GmContextModule m_saved[GM_CONTEXT_MODULES] = {};
};

TEST_F(GmContextModules, LiveAndDieWithTheContextInTheirOrder) {
    GmContextCreate();
    // Comparing whole vectors checks the order and also that no module is skipped or called twice.
    // Destruction runs in the same ascending order as creation, not in reverse.
    EXPECT_EQ(s_gmContextCalls, Each("create"));
    s_gmContextCalls.clear();
    GmContextReset();
    EXPECT_EQ(s_gmContextCalls, Each("reset"));
    s_gmContextCalls.clear();
    GmContextDestroy();
    EXPECT_EQ(s_gmContextCalls, Each("destroy"));
    EXPECT_FALSE(GmContextExists());
}

TEST_F(GmContextModules, ResetRestoresEveryFieldAndKeepsStorage) {
    GmContextCreate();
    GmContext* context = GmContextGet();
    // One set of checks serves both the fresh and the reset context, so the two states are held to
    // the same values.
    auto expectInitial = [](const GmContext& c) {
        for (uint32_t word : c.deckBuilder)
            EXPECT_EQ(word, 0u);
        EXPECT_EQ(c.heroCommanders.Count(), 0u);
        for (uint32_t slot : c.heroCommanderSlot)
            EXPECT_EQ(slot, 0u);
        EXPECT_EQ(c.worldMapZoom, 1.0f);
        EXPECT_EQ(c.partyBattleSelection, 11u);
        // The count is asserted before element 0 is read. A failure here leaves the lambda, not
        // the test.
        ASSERT_EQ(c.battleNameGuildHall.Count(), 1u);
        EXPECT_EQ(c.battleNameGuildHall[0], u'\0');
        ASSERT_EQ(c.battleNameOutpost.Count(), 1u);
        EXPECT_EQ(c.battleNameOutpost[0], u'\0');
        EXPECT_EQ(c.partySearchTab, 0u);
    };
    expectInitial(*context);
    EXPECT_EQ(context->heroCommanders.ChunkSize(), 21u);
    EXPECT_GE(context->heroCommanders.Alloc(), 7u) << "room for seven at creation";
    EXPECT_EQ(context->battleNameGuildHall.ChunkSize(), 128u);

    context->deckBuilder[7] = 3;
    for (uint32_t hero = 1; hero <= 9; ++hero)
        context->heroCommanders.Add(GmHeroCommander{hero, hero % 7, 100 + hero});
    context->heroCommanderSlot[6] = 106;
    context->worldMapZoom = 3.5f;
    context->partyBattleSelection = 2;
    // With the initial terminator this makes 201 elements, more than one chunk of 128, so the
    // array has to grow past its first chunk.
    for (uint16_t v = 1; v <= 200; ++v)
        context->battleNameGuildHall.Add(char16_t(v));
    context->battleNameOutpost.Add(9);
    context->partySearchTab = 2;
    // Taken after the last Add, since growing may move an array; from here on the pointers may
    // change only if the reset drops the storage.
    const GmHeroCommander* commanders = context->heroCommanders.Ptr();
    const char16_t* values = context->battleNameGuildHall.Ptr();

    GmContextReset();
    EXPECT_EQ(GmContextGet(), context);
    expectInitial(*context);
    EXPECT_EQ(context->heroCommanders.Ptr(), commanders) << "the storage stays";
    EXPECT_EQ(context->battleNameGuildHall.Ptr(), values);
}

TEST_F(GmContextModules, ResetForgetsTheSkillListsOpenGroups) {
    CGmPlayerFake player;
    player.SetLocal(3, 40);
    GmContextCreate();
    SkillListContext::Toggle(40, 2, 1, 7);
    // The toggle closes the group, which shows that a group without an entry counts as open; after
    // the reset it is open again with no entries left.
    ASSERT_FALSE(SkillListContext::IsOpen(40, 2, 1, 7));
    GmContextReset();
    EXPECT_TRUE(SkillListContext::IsOpen(40, 2, 1, 7));
    EXPECT_EQ(SkillListContext::EntryCount(), 0u);
}

TEST_F(GmContextModules, DestroyWithoutContextOnlyTellsTheModules) {
    // The modules are told to destroy even though no context was created, so their destroy
    // procedures must cope with that.
    GmContextDestroy();
    EXPECT_EQ(s_gmContextCalls, Each("destroy"));
    EXPECT_FALSE(GmContextExists());
}

TEST(GmContextDeathTest, ContractBreaksStop) {
    // The first two checks need a missing context. Each death statement runs in a child process,
    // so the create below leaves none behind in this one.
    ASSERT_FALSE(GmContextExists());
    EXPECT_DEATH(GmContextGet(), Literal("s_context"));
    EXPECT_DEATH(GmContextReset(), Literal("s_context"));
    // The comma joins both creates into one statement, the second of which must stop; the outer
    // parentheses keep the macro from reading them as two arguments.
    EXPECT_DEATH((GmContextCreate(), GmContextCreate()), Literal("!s_context"));
}

}  // namespace
