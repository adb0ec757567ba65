// Every asserting accessor at its first bad index, with the assertion text it
// must stop with; and the last good index passes.
#include "Vh/Const/ConstGuild.h"
#include "Vh/Const/ConstSkill.h"
#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

namespace {

struct BoundCase {
    const char* name;
    void (*call)(unsigned index);
    unsigned firstBad;
    const char* text;
};

const BoundCase s_bounds[] = {
    {"SkillEnergy", [](unsigned i) { (void)ConstSkillGetEnergy(i); }, CONST_SKILL_ENERGY_COSTS,
     "index < arrsize(s_energyTable)"},
    {"GuildService", [](unsigned i) { (void)ConstGuildGetService(i, nullptr, nullptr); }, GUILD_SERVICES,
     "service < GUILD_SERVICES"},
};

class ConstBounds : public testing::TestWithParam<BoundCase> {};

}  // namespace

TEST_P(ConstBounds, AssertsAtTheFirstBadIndex) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BoundCase& c = GetParam();
    c.call(c.firstBad - 1);
    EXPECT_DEATH(c.call(c.firstBad), Literal(c.text));
}

INSTANTIATE_TEST_SUITE_P(Accessors, ConstBounds, testing::ValuesIn(s_bounds),
                         [](const testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });
