// The item action helpers (see GmItemHelpers.h).
#include "Vh/Ui/Game/GmItemHelpers.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Cinematic/Cli/CinematicCli.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/UiApi.h"

namespace {

// Answers questions about items from the client's own state and turns equip, unequip and move
// wishes into requests. The tests look an item up first and read its data only once it is known to
// exist, with out-of-range values such as ITEM_BAG_SLOTS standing for "none". The actions pick
// between the controlled character and an active hero by agent id. GmItemMoveToBag is the widest
// path: for a worn item it maps the inventory back to its agent through GmItemGetInventoryAgent
// and ends in GmItemUnequip.
constexpr uint32_t ITEM_TOOL_NONE = 10;
constexpr uint32_t ITEM_TOOL_SALVAGE_ALT = 3;  // always the second yes answer
constexpr uint32_t ITEM_TOOL_NO_FORMULA = 6;   // treats every item as one without a formula
constexpr uint32_t ITEM_TYPE_TOOL = 29;

constexpr uint32_t ITEM_FLAG_NO_DROP = 0x100;
// Two bits, tested together with a plain AND, so either one is enough. The 0x100 bit is the same
// one that ITEM_FLAG_NO_DROP tests.
constexpr uint32_t ITEM_FLAG_TOOL_NO_FORMULA = 0x1100;
constexpr uint32_t ITEM_FLAG_TOOL_NEEDS_FORMULA = 0x800000;
// The union of the three GM_ITEM_UPGRADE_KIND_* bits (0x4000000, 0x100000 and 0x10000); one of
// them makes the item a target.
constexpr uint32_t ITEM_FLAG_TOOL_TARGET = 0x4110000;
constexpr uint32_t ITEM_FLAG_TOOL_ALT = 0x420000;
constexpr uint32_t ITEM_FLAG_TOOL_NEVER = 0x10000000;

void PlaySound(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    UiPlaySound(path, 0);
}

bool IsControlled(uint32_t agentId) {
    return agentId == CharCliAgentGetControlled();
}

// The slot is seeded with ITEM_BAG_SLOTS, one past the last valid slot, so any other value after
// the lookup means a bag sits there. The item's data is dereferenced directly, so the id must
// belong to an item the client knows.
bool IsPlacedBag(uint32_t itemId) {
    uint32_t bagSlot = ITEM_BAG_SLOTS;
    uint32_t count = 0;
    ItemCliGetBag(itemId, &bagSlot, &count);
    return ItemCliGetData(itemId)->type == ITEM_TYPE_BAG && bagSlot != ITEM_BAG_SLOTS;
}

void AssertMask(uint32_t equipMask) {
    ASSERT_TEXT(equipMask == (equipMask & EQUIP_MASK_ALL),
                "equipMask == (equipMask & EQUIP_MASK_ALL)");
}

}  // namespace

bool GmItemEquipMaskIsArmor(uint32_t equipMask) {
    AssertMask(equipMask);
    // Bits 2 to 8, the seven slots left over by the two held bits, so the two masks split 0x1ff
    // without overlap. A mask with bits from both groups, such as 0x5, passes both tests.
    return equipMask & 0x1fc;
}

bool GmItemEquipMaskIsHeld(uint32_t equipMask) {
    AssertMask(equipMask);
    return equipMask & 0x3;
}

uint32_t GmItemGetInventoryAgent(uint32_t inventoryId) {
    ASSERT_TEXT(inventoryId, "inventoryId");
    if (ItemCliHasInventory() && inventoryId == ItemCliGetInventoryId())
        return CharCliAgentGetControlled();
    // The enumeration's cursor, advanced through its address; it must start at 0 and must not be
    // changed inside the loop.
    unsigned index = 0;
    while (const CharHeroActive* hero = CharCliHeroEnumActive(&index))
        if (hero->inventoryId == inventoryId)
            return hero->agent;
    return 0;
}

uint32_t GmItemGetAgentInventory(uint32_t agentId) {
    ASSERT_TEXT(agentId, "agentId");
    if (IsControlled(agentId))
        return ItemCliHasInventory() ? ItemCliGetInventoryId() : 0;
    // A hero's inventory id comes with its activation; the inventory itself
    // may not have arrived yet.
    const CharHeroActive* hero = CharCliHeroFindByAgent(agentId);
    return hero && ItemCliInventoryExists(hero->inventoryId) ? hero->inventoryId : 0;
}

bool GmItemCanDropGold() {
    return MissionCliGetMap() == MISSION_MAP_GAME && !CinematicCliIsRunning();
}

bool GmItemCanDrop(uint32_t itemId) {
    // The validation has to come before the flag test, because the data pointer is dereferenced
    // without a null check.
    return GmItemCanDropGold() && ItemCliValidate(itemId) &&
           !(ItemCliGetData(itemId)->flags & ITEM_FLAG_NO_DROP);
}

bool GmItemCanDropBag(uint32_t bagItemId) {
    return GmItemCanDropGold() && GmItemCanDestroy(bagItemId);
}

bool GmItemCanDestroy(uint32_t itemId) {
    if (!ItemCliValidate(itemId))
        return false;
    // The seeds describe an item without a bag: ITEM_BAG_SLOTS is not 0 and the count is 0, so
    // both tests at the end pass unless the lookup reports a bag. A bag in slot 2 holding 3 items
    // fails on the count, an empty one in slot 0 on the slot.
    uint32_t bagSlot = ITEM_BAG_SLOTS;
    uint32_t count = 0;
    ItemCliGetBag(itemId, &bagSlot, &count);
    return bagSlot != 0 && count == 0;
}

bool GmItemIsBagInUse(uint32_t itemId) {
    return itemId && IsPlacedBag(itemId);
}

uint32_t GmItemGetToolUse(uint32_t itemId, uint32_t toolItemId) {
    if (!itemId)
        return GM_ITEM_TOOL_NO;
    // Tested before the tool id, so a placed bag gives GM_ITEM_TOOL_BAG even when no tool is
    // given.
    if (IsPlacedBag(itemId))
        return GM_ITEM_TOOL_BAG;
    if (!toolItemId || toolItemId == itemId)
        return GM_ITEM_TOOL_NO;
    const uint32_t tool = ItemCliGetTool(toolItemId);
    const ItemData& data = *ItemCliGetData(itemId);
    const uint32_t flags = data.flags;
    if (flags & ITEM_FLAG_TOOL_NEVER)
        return GM_ITEM_TOOL_NO;
    switch (data.type) {
        case ITEM_TYPE_TOOL:
        case 9:
        case 31:
        case 18:
        // Reached only by bags that occupy no bag slot, since placed ones have already returned.
        case ITEM_TYPE_BAG:
            return GM_ITEM_TOOL_NO;
        default:
            break;
    }
    // ITEM_TYPES stands for "no target type"; an item that does have an upgrade target is refused.
    if (ItemCliGetUpgradeTargetType(itemId) != ITEM_TYPES)
        return GM_ITEM_TOOL_NO;
    const bool salvage = ItemCliGetFormula(itemId) != ITEM_FORMULAS &&
                         tool != ITEM_TOOL_NO_FORMULA && !(flags & ITEM_FLAG_TOOL_NO_FORMULA);
    const bool target = flags & ITEM_FLAG_TOOL_TARGET;
    // Without a usable formula the item needs a target bit and must lack
    // ITEM_FLAG_TOOL_NEEDS_FORMULA. Flags 0x10000 pass, 0x810000 do not.
    if (!salvage && ((flags & ITEM_FLAG_TOOL_NEEDS_FORMULA) || !target))
        return GM_ITEM_TOOL_NO;
    // Placed after all refusals, so this tool changes which yes is given but never turns a no into
    // a yes.
    if (tool == ITEM_TOOL_SALVAGE_ALT)
        return GM_ITEM_TOOL_YES_ALT;
    if (!salvage || target)
        return GM_ITEM_TOOL_YES;
    // Only items with a usable formula and no target bit get here. The flag selects the plain yes
    // and its absence the alternative: flags 0x20000 give 11, flags 0 give 12.
    return (flags & ITEM_FLAG_TOOL_ALT) ? GM_ITEM_TOOL_YES : GM_ITEM_TOOL_YES_ALT;
}

void GmItemEquip(uint32_t sourceItemId, uint32_t targetAgentId) {
    ASSERT_TEXT(sourceItemId, "sourceItemId");
    ASSERT_TEXT(targetAgentId, "targetAgentId");
    PlaySound(GM_ITEM_SOUND_EQUIP);
    if (IsControlled(targetAgentId))
        CharCliEquipItem(sourceItemId);
    else if (CharCliHeroFindByAgent(targetAgentId))
        CharCliHeroEquipItem(targetAgentId, sourceItemId);
    else
        FATAL("");
}

void GmItemUnequip(uint32_t sourceAgentId, uint32_t equipSlot, uint32_t targetBag,
                   uint32_t targetSlot) {
    ASSERT_TEXT(sourceAgentId, "sourceAgentId");
    PlaySound(GM_ITEM_SOUND_UNEQUIP);
    // Looked up once for both branches, so a hero's piece goes to the same bag as the controlled
    // character's would.
    const uint32_t bagId = ItemCliGetBagId(int(targetBag));
    if (IsControlled(sourceAgentId))
        CharCliUnequipItem(equipSlot, bagId, targetSlot);
    else if (CharCliHeroFindByAgent(sourceAgentId))
        CharCliHeroUnequipItem(sourceAgentId, equipSlot, bagId, targetSlot);
    else
        FATAL("");
}

void GmItemMoveToBag(uint32_t sourceItemId, uint32_t quantity, uint32_t targetBag,
                     uint32_t targetSlot) {
    ASSERT_TEXT(sourceItemId, "sourceItemId");
    ASSERT_TEXT(quantity, "quantity");
    ASSERT_TEXT(targetBag < ITEM_BAG_SLOTS, "targetBag < ITEM_BAG_SLOTS");
    // The server may have taken the item away while it was being dragged.
    if (!ItemCliValidate(sourceItemId)) {
        LogMsg(LOG_DEBUG, "Item move: item %u is gone", sourceItemId);
        return;
    }
    uint32_t bagSlot = ITEM_BAG_SLOTS;
    uint32_t bagCount = 0;
    ItemCliGetBag(sourceItemId, &bagSlot, &bagCount);
    const bool placedBag = bagSlot != ITEM_BAG_SLOTS;
    if (placedBag && bagCount)
        return;  // a bag that holds items cannot move
    const uint32_t equipSlot = ItemCliGetEquipSlot(sourceItemId);
    const uint32_t total = ItemCliGetQuantity(sourceItemId);
    // ITEM_EQUIP_SLOTS means the item is not worn. From a stack of 20, a quantity of 20 is a plain
    // move and 5 is a split; a placed bag ignores the quantity.
    if (equipSlot == ITEM_EQUIP_SLOTS) {
        if (placedBag)
            ItemCliRequestMoveBag(sourceItemId, int(targetBag), targetSlot);
        else if (quantity == total)
            ItemCliRequestMove(sourceItemId, int(targetBag), targetSlot);
        else
            ItemCliRequestMoveQuantity(sourceItemId, quantity, int(targetBag), targetSlot);
        return;
    }
    ASSERT_TEXT(quantity == total, "quantity == sourceQuantityTotal");
    const uint32_t inventoryId = ItemCliGetItemInventory(sourceItemId);
    ASSERT_TEXT(inventoryId, "inventoryId");
    // Unequip requests are addressed by agent, while the item only knows its inventory, hence the
    // mapping back.
    const uint32_t sourceAgentId = GmItemGetInventoryAgent(inventoryId);
    ASSERT_TEXT(sourceAgentId, "sourceAgentId");
    GmItemUnequip(sourceAgentId, equipSlot, targetBag, targetSlot);
}

uint32_t GmItemTypeGetUpgradeName(uint32_t itemType, uint32_t flags) {
    // Decided before the type is looked at, so this kind wins over the other two and also answers
    // for a type out of range: flags 0x4010000 give 39906.
    if (flags & GM_ITEM_UPGRADE_KIND_EXTRA)
        return GM_ITEM_UPGRADE_NAME_EXTRA;
    const uint32_t kind = flags & (GM_ITEM_UPGRADE_KIND_FIRST | GM_ITEM_UPGRADE_KIND_SECOND);
    if (itemType >= ITEM_TYPES || !kind || !ItemTypeFitsComponent(kind, itemType, 0, false))
        return GM_ITEM_UPGRADE_NAME_NONE;
    return ItemTypeGetNameTextId(itemType);
}
