/*
 * Pins the guild service prices, the emblem part counts and the store region mapping to fixed
 * expected values.
 */
#include "Vh/Const/ConstGuild.h"
#include "Vh/Const/ConstStore.h"

#include <gtest/gtest.h>

TEST(ConstGuild, ServicePricesAndAffordability) {
    const uint32_t prices[GUILD_SERVICES] = {1000,   10000, 100000, 50000,  100000,
                                             100000, 25000, 50000,  100000, 10000,
                                             25000,  10000, 10000,  10000,  10000};
    for (uint32_t service = 0; service < GUILD_SERVICES; ++service) {
        // Both start at 1 to show that the call writes them, the second as 0 for every service.
        uint32_t price = 1, second = 1;
        EXPECT_EQ(ConstGuildGetService(service, &price, &second), prices[service]);
        EXPECT_EQ(price, prices[service]);
        EXPECT_EQ(second, 0u);
        EXPECT_TRUE(ConstGuildCanAfford(service, prices[service]));
        EXPECT_FALSE(ConstGuildCanAfford(service, prices[service] - 1));
    }
}

TEST(ConstGuild, EmblemCounts) {
    EXPECT_EQ(ConstEmblemGetShapeCount(), 9u);
    EXPECT_EQ(ConstEmblemGetPatternCount(), 32u);
    EXPECT_EQ(ConstEmblemGetSymbolCount(), 174u);
    EXPECT_EQ(ConstGuildGetValidEmblemCount(), 172u);
}

TEST(ConstStore, Region) {
    struct Case {
        uint32_t territory, language, expected;
    } cases[] = {{0, 2, 1}, {1, 3, 1}, {3, 4, 1}, {2, 0, 2}, {2, 1, 2},         {2, 2, 3},
                 {2, 3, 5}, {2, 4, 4}, {2, 5, 6}, {2, 6, 2}, {2, 0xffffffff, 2}};
    // In these rows territories 0, 1 and 3 give region 1 under different languages; territory 2
    // goes by language, and gives 2 for 6 and 0xffffffff.
    for (const Case& c : cases)
        EXPECT_EQ(ConstStoreGetRegion(c.territory, c.language), c.expected)
            << c.territory << " " << c.language;
}
