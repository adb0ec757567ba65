// The PvP item rules: which upgrades fit an item type, the pages' slots and
// types, the packing of the chosen upgrades and where a created item goes.
// The lists and the dialog run on the scripted game peer in
// GmViewMsgConnTest.cpp.
#include "Vh/Ui/Game/PvpItem/PvpItemInt.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PvpItemInt, UpgradesFitTheirTypeAndTheGeneralKinds) {
    struct Case {
        uint32_t type;
        std::vector<uint32_t> fits, refused;
    };
    // A type takes upgrades made for itself plus some general kinds, and those differ by type: 40
    // fits type 12 but 37 does not, while type 22 takes both. Type 46 accepts each kind tried, so
    // its refused list is empty.
    const Case cases[] = {
        {2, {2, 37, 38, 40}, {0, 5, 39, 41, 46}},
        {36, {36, 37, 38, 40}, {2, 39}},
        {7, {0, 7}, {37, 38, 40, 13}},
        {12, {12, 39, 40}, {37, 38, 24}},
        {22, {22, 37, 40, 41}, {38, 26}},
        {46, {0, 2, 37, 41, 45}, {}},
        {9, {9}, {0, 37, 40}},
    };
    for (const Case& c : cases) {
        for (uint32_t applies : c.fits)
            EXPECT_TRUE(PvpItemUpgradeFits(c.type, applies)) << c.type << " " << applies;
        for (uint32_t applies : c.refused)
            EXPECT_FALSE(PvpItemUpgradeFits(c.type, applies)) << c.type << " " << applies;
    }
}

TEST(PvpItemInt, PagesSlotsAndTypes) {
    // Pages 0 and 1 share slot 0, so a slot alone does not identify a page.
    const uint32_t slots[PVP_ITEM_PAGES] = {0, 0, 1, 4, 2, 6, 3, 5};
    for (uint32_t page = 0; page < PVP_ITEM_PAGES; ++page)
        EXPECT_EQ(PvpItemPageSlot(page), slots[page]) << page;
    // The type filter tells the two pages of slot 0 apart: type 2 belongs on page 1 and not on
    // page 0.
    EXPECT_TRUE(PvpItemPageTypeFilter(1, 2));
    EXPECT_FALSE(PvpItemPageTypeFilter(0, 2));
    EXPECT_EQ(PvpItemPageOfType(26), 0u);
    EXPECT_EQ(PvpItemPageOfType(36), 1u);
    EXPECT_EQ(PvpItemPageOfType(39), 2u);
    EXPECT_EQ(PvpItemPageOfType(7), 3u) << "anything else opens the first armour page";
    // Slot 3 has a type to start with; slot 0, shared by two pages, has none.
    EXPECT_EQ(PvpItemSlotDefaultType(3), 19u);
    EXPECT_EQ(PvpItemSlotDefaultType(0), PVP_ITEM_TYPE_NONE);
}

TEST(PvpItemInt, ChosenUpgradesArePackedInListOrder) {
    struct Case {
        // A 0 means nothing chosen in that list. Packing closes the gaps and keeps the order, so
        // {4, 0, 17} becomes {4, 17, 0} with a count of 2.
        uint32_t chosen[PVP_ITEM_UPGRADE_LISTS];
        uint32_t count;
        uint32_t packed[PVP_ITEM_UPGRADE_LISTS];
    };
    const Case cases[] = {
        {{0, 0, 17}, 1, {17, 0, 0}},
        {{4, 0, 17}, 2, {4, 17, 0}},
        {{4, 9, 17}, 3, {4, 9, 17}},
        {{0, 0, 0}, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Filled with ones so that the unused tail passes only if the function writes the zeros
        // itself, even when nothing is chosen.
        uint32_t packed[PVP_ITEM_UPGRADE_LISTS] = {1, 1, 1};
        EXPECT_EQ(PvpItemPackUpgrades(c.chosen, packed), c.count);
        // Copied into vectors because comparing the arrays directly would compare their addresses.
        EXPECT_EQ(std::vector<uint32_t>(packed, packed + 3),
                  std::vector<uint32_t>(c.packed, c.packed + 3));
    }
}

TEST(PvpItemInt, TheEquipBoxDecidesWhereTheItemGoes) {
    struct Case {
        bool shown, checked;
        uint32_t slot, mode;
    };
    // Only a box that is shown and left unchecked sends the item to the bags, with no slot. A
    // hidden box counts as equipping, whatever its checked value of false says.
    const Case cases[] = {
        {true, false, PVP_ITEM_SLOT_NONE, PVP_ITEM_MODE_BAGS},
        {true, true, 4, 0},
        {false, false, 4, 0},  // a hero's item is always equipped
    };
    for (const Case& c : cases) {
        // The 3 matches page 3, whose slot in the page table above is 4, the slot expected when
        // the item is equipped.
        const PvpItemTarget target = PvpItemCreateTarget(3, c.shown, c.checked);
        EXPECT_EQ(target.slot, c.slot);
        EXPECT_EQ(target.mode, c.mode);
    }
}

}  // namespace
