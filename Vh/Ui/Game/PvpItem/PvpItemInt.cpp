// The PvP item rules. See PvpItemInt.h.
#include "Vh/Ui/Game/PvpItem/PvpItemInt.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Item/ItemCli.h"

#include <algorithm>
#include <initializer_list>

// Fixed tables and stateless rules decide what the PvP item lists offer. A page gives an equip
// slot and a set of item types, and constant rows pass or drop out by file, profession, type and,
// for upgrades, kind. The lock and requirement checks read live account and character data, so
// their answers can change between calls, and a list ordered by them has to be sorted again.
const uint32_t s_pvpColors[PVP_ITEM_COLORS] = {9, 2, 3, 4, 5, 6, 7, 8};

namespace {

constexpr uint32_t PVP_PAGE_SLOT[PVP_ITEM_PAGES] = {0, 0, 1, 4, 2, 6, 3, 5};
constexpr uint32_t PVP_PAGE_TAB[PVP_ITEM_PAGES] = {54107, 54108, 50509, 54109,
                                                   54110, 54111, 54112, 54113};
constexpr uint32_t PVP_UNLOCK_FLAG_HIDDEN = 0x1;

bool PvpIn(uint32_t value, std::initializer_list<uint32_t> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

}  // namespace

uint32_t PvpItemPageSlot(uint32_t page) {
    if (page >= PVP_ITEM_PAGES) {
        ASSERT_TEXT(false, "0");
        return PVP_ITEM_SLOT_NONE;
    }
    return PVP_PAGE_SLOT[page];
}

uint32_t PvpItemPageTabText(uint32_t page) {
    ASSERT_TEXT(page < PVP_ITEM_PAGES, "page < PVP_ITEM_PAGES");
    return PVP_PAGE_TAB[page];
}

bool PvpItemPageTypeFilter(uint32_t page, uint32_t itemType) {
    switch (page) {
        case 0:
            return PvpIn(itemType, {5, 15, 26, 32, 35});
        case 1:
            return PvpIn(itemType, {2, 22, 27, 28, 36});
        case 2:
            return PvpIn(itemType, {12, 24, 39});
        case 3:
            return itemType == 16;
        case 4:
            return itemType == 7;
        case 5:
            return itemType == 13;
        case 6:
            return itemType == 19;
        case 7:
            return itemType == 4;
        default:
            return false;
    }
}

uint32_t PvpItemSlotDefaultType(uint32_t slot) {
    switch (slot) {
        case 2:
            return 7;
        case 3:
            return 19;
        case 4:
            return 16;
        case 5:
            return 4;
        case 6:
            return 13;
        default:
            return PVP_ITEM_TYPE_NONE;
    }
}

// Pages 0 to 2 are tried in order and everything else falls to page 3. Type 27 gives page 1 and
// type 46 gives 3, as does type 7, although page 4 is the one that filters for it.
uint32_t PvpItemPageOfType(uint32_t itemType) {
    for (uint32_t page = 0; page < 3; ++page)
        if (PvpItemPageTypeFilter(page, itemType))
            return page;
    return 3;
}

// The groups differ in which shared types they accept beside their own: for t = 27, c = 38 fits
// and c = 39 does not. Types 4, 7, 13, 16 and 19 also take c = 0. A type in no group, such as 28,
// needs an exact match.
bool PvpItemUpgradeFits(uint32_t t, uint32_t c) {
    if (PvpIn(t, {2, 5, 15, 27, 32, 35, 36}))
        return PvpIn(c, {37, 38, 40, t});
    if (PvpIn(t, {4, 7, 13, 16, 19}))
        return c == 0 || c == t;
    if (PvpIn(t, {12, 24, 39}))
        return PvpIn(c, {39, 40, t});
    if (PvpIn(t, {22, 26}))
        return PvpIn(c, {37, 40, 41, t});
    if (t == PVP_ITEM_TYPE_NONE)
        return true;
    return c == t;
}

uint32_t PvpItemUnlockKindBit(uint32_t unlock) {
    // The row's kind 0..2 names one of the three upgrade kinds.
    const uint32_t kind = ConstItemPvpGetUnlock(unlock)->kind;
    // A kind outside the table gives 0, which meets no mask, not even PVP_ITEM_KIND_ALL, so such a
    // row is never listed.
    return kind < PVP_ITEM_UPGRADE_LISTS ? PVP_ITEM_UPGRADE_KIND[kind] : 0;
}

bool PvpItemIsLocked(uint32_t unlock) {
    const CBitArray* set = AccountCliGetUnlockSet();
    // Without an unlock set every upgrade counts as locked.
    return !set || !set->BitTest(unlock);
}

bool PvpItemUnlockListed(uint32_t unlock, uint32_t kindMask, uint32_t profession,
                         uint32_t itemType) {
    ASSERT_TEXT(unlock && unlock < ITEM_PVP_UNLOCK_COUNT, "unlock < ITEM_PVP_UNLOCK_COUNT");
    const ConstPvpUnlock* row = ConstItemPvpGetUnlock(unlock);
    // A row whose profession is CHAR_PROFESSIONS suits every profession. The lock is not tested
    // here, so locked upgrades are listed too.
    return row->fileId && !(row->unlockFlags & PVP_UNLOCK_FLAG_HIDDEN) &&
           (PvpItemUnlockKindBit(unlock) & kindMask) &&
           (row->profession == CHAR_PROFESSIONS || row->profession == profession) &&
           PvpItemUpgradeFits(itemType, row->itemType);
}

bool PvpItemRowListed(uint32_t index, uint32_t page, uint32_t slot, uint32_t profession) {
    ASSERT_TEXT(index && index < ITEM_PVP_ITEM_COUNT, "index < ITEM_PVP_ITEM_COUNT");
    const ConstPvpItem* row = ConstItemPvpGetItem(index);
    // Both slot and page are tested because pages 0 and 1 share slot 0 and differ only in their
    // item types.
    return row->modelFileId &&
           (row->profession == CHAR_PROFESSIONS || row->profession == profession) &&
           ItemCliTypeGetEquipSlot(row->itemType) == slot &&
           PvpItemPageTypeFilter(page, row->itemType);
}

bool PvpItemRequirementMet(uint32_t agent, uint32_t row) {
    uint32_t attribute = CHAR_ATTRIBS, value = 0;
    // A row without a usable attribute has nothing to meet. Past this point an agent of 0, or one
    // without the attribute, fails.
    if (!ItemCliGetPvpItemAttribute(row, &attribute, &value) || attribute >= CHAR_ATTRIBS)
        return true;
    const CharAttrib* have = agent ? CharCliAgentGetAttrib(agent, attribute) : nullptr;
    return have && have->value >= value;
}

bool PvpItemUpgradeGoesAfter(uint32_t a, uint32_t b) {
    const bool lockedA = PvpItemIsLocked(a), lockedB = PvpItemIsLocked(b);
    if (lockedA != lockedB)
        return lockedA;
    // Equal keys give false both ways round, so neither row is placed after the other.
    return ConstItemPvpGetUnlock(a)->uniqueValue > ConstItemPvpGetUnlock(b)->uniqueValue;
}

uint32_t PvpItemGetAgentProfession(uint32_t agent) {
    if (!agent)
        return CHAR_PROFESSIONS;
    if (agent == CharCliAgentGetControlled() || CharCliHeroFindByAgent(agent))
        return CharCliAgentGetPrimaryProfession(agent);
    return CHAR_PROFESSIONS;
}

uint32_t PvpItemPackUpgrades(const uint32_t chosen[PVP_ITEM_UPGRADE_LISTS],
                             uint32_t packed[PVP_ITEM_UPGRADE_LISTS]) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < PVP_ITEM_UPGRADE_LISTS; ++i) {
        // The two arrays must be distinct, since packed[i] is cleared before chosen[i] is read.
        // Chosen {0, 7, 9} becomes {7, 9, 0} and returns 2.
        packed[i] = 0;
        if (chosen[i])
            packed[count++] = chosen[i];
    }
    return count;
}

PvpItemTarget PvpItemCreateTarget(uint32_t page, bool boxShown, bool boxChecked) {
    if (boxShown && !boxChecked)
        return {PVP_ITEM_SLOT_NONE, PVP_ITEM_MODE_BAGS};
    return {PvpItemPageSlot(page), 0};
}
