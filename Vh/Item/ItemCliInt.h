// The item client's records and context, shared by its source files.
#pragma once

#include "Vh/Item/ItemCli.h"
#include "Vh/Item/ItemName.h"
#include "Vh/Item/ItemTimer.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"

#include <cstdint>
#include <cstring>

namespace ItemClient {

struct CBag;
struct CInventory;

constexpr uint8_t ITEM_INTERNAL_ASSIGNED = 0x1;
constexpr uint8_t ITEM_INTERNAL_DETAIL_HIGH = 0x2;
constexpr uint8_t ITEM_FLAG_INTERNAL_INVENTORY = 0x4;

constexpr uint32_t ITEM_PROFESSION_ANY = 11;
constexpr uint32_t ITEM_BOOK_PAGE_CHARS = 8;

struct CItem {
    uint32_t itemId;
    uint32_t agentId;
    CBag* providedBag;  // the bag this bag item provides
    CBag* holdingBag;   // the bag whose slot holds this item
    uint32_t* code;
    uint32_t codeCount;  // words including the terminator; 0 without details
    char16_t* customText;
    ItemData data;
    uint32_t defValue;
    char16_t* description;
    char16_t* baseName;
    char16_t* name;
    char16_t* singularName;
    uint8_t internalFlags;
    uint32_t price;
    uint16_t formula;
    uint8_t formulaExtra;
    uint16_t quantity;
    uint8_t equipSetMask;
    uint8_t profession;
    uint8_t slot;
    uint8_t mark;  // display mark (ItemCliGetItemMark)

    bool IsDetailHigh() const {
        return internalFlags & ITEM_INTERNAL_DETAIL_HIGH;
    }
    bool IsInInventory() const {
        return internalFlags & ITEM_FLAG_INTERNAL_INVENTORY;
    }
    // The 10-bit argument of the first word with the modifier id, else def.
    uint32_t FindModifier(uint32_t modifierId, uint32_t def) const;
    // Bits 0-17 of the first word with the modifier id, else def.
    uint32_t FindModifier18(uint32_t modifierId, uint32_t def) const;
};

struct CBag {
    uint32_t type;
    uint32_t bagSlot;
    uint32_t bagId;
    CItem* bagItem;
    uint32_t occupied;
    CInventory* inventory;  // set while attached
    TArray<CItem*> slots;
    uint32_t index;  // in the context's bag array

    CItem* GetItem(uint32_t slot) const {
        return slot < slots.Count() ? slots[slot] : nullptr;
    }
};

struct CInventory {
    uint32_t inventoryId;
    CBag* bag[ITEM_BAG_SLOTS];
    CBag* bagEquip;
    CItem* handOverride;
    uint32_t storageCount;
    CItem* sets[ITEM_PLAYER_EQUIP_SETS][2];
    uint32_t currentSet;
    uint32_t* equipSpec;  // ITEM_EQUIP_SPEC_WORDS + the valid flag; null until asked
    uint8_t flags;        // bit 0: not the player's
    uint32_t gold;
    uint32_t storageGold;

    bool IsPlayer() const {
        return !(flags & 1);
    }
};

struct BookCell {
    char16_t text[4][ITEM_BOOK_PAGE_CHARS + 1];
};

// The marketplace store: entries collect until the server commits them as
// one of the pages.
struct MarketPage {
    TArray<ItemMarketEntry> entries{16};
    uint32_t value;
};
// The reservation of an assigned item (receive 309); it ends the
// reservation when it falls due.
class CItemAssignTimer : public CItemTimer {
public:
    uint32_t assignee = 0;

protected:
    void OnDue(uint32_t key, uint32_t value) override;
};

struct ItemMarket {
    TArray<ItemMarketEntry> pending{16};
    MarketPage* pages[ITEM_MARKET_PAGES];
    ~ItemMarket();
};

// The item file table: every data file requested for an item, once.
struct FileDef : THashKeyVal<uint32_t> {
    THashLink<FileDef> link;
    uint32_t ready;  // 0 until the downloads running when it was added ended
};
struct CFileTable {
    THashDeclare<FileDef, &FileDef::link> files;
    TArray<uint32_t> manifest{64};  // scratch for composite manifests
    TArray<uint32_t> pending{64};   // items waiting for the end of downloads
    uint32_t callbackRegistered;
    uint32_t notifyEnabled;
    ~CFileTable();
};

struct ItemCliContext {
    TArray<CBag*> bagArray{64};
    TArray<uint32_t> bagFree{64};
    TArray<BookCell> bookPages[33];  // by book index, then page
    TArray<CItem*> itemArray{64};
    TArray<CInventory*> inventories;
    CInventory* playerInventory = nullptr;
    CItemName names;        // composes every name and description
    TextBuffer textOut[2];  // texts handed to the interface (name, description)
    TextBuffer textBase;    // a coded base name made from a text id
    ItemMarket market{};
    CFileTable fileTable{};
    TItemTimerTable<CItemAssignTimer> assignments;  // by item id
    bool stale = false;                             // ItemCliMarkStale until the next reset
};

ItemCliContext* ItemCliGetContext();
// The item, or null for an id that names none (any id).
CItem* ItemFind(uint32_t itemId);
CInventory* InventoryFind(uint32_t inventoryId);
CBag* BagFind(uint32_t bagId);

// A server message refused: one error line naming the message and why.
void Refuse(uint32_t msgId, const char* reason, uint32_t value);

// Items.
// The item a server message names, or null after logging the refusal.
CItem* RecvItem(uint32_t msgId, uint32_t itemId);
// The player's inventory; asserts that it exists.
CInventory* PlayerInventory();
// The first link that does not hold both ways (item and holding bag, bag item
// and provided bag, bag and inventory, occupied counts, set entries), or null
// when all hold. For tests and fuzz targets: it walks every record.
const char* LinksBroken();
void ItemDestroy(CItem* item);
void ItemNotifyChanged(CItem* item);
const ItemCliServices& Services();

// Bags and inventories (ItemBag.cpp).
CInventory* InventoryCreate(uint32_t inventoryId, uint32_t notPlayer);
void InventoryDestroy(CInventory* inventory);
CBag* BagCreate(uint32_t bagId);
void BagDestroy(CBag* bag);
void BagInit(CBag* bag, uint32_t type, uint32_t bagSlot, uint32_t size, CItem* bagItem);
void InventoryAttachBag(CInventory* inventory, CBag* bag);
void InventoryDetachBag(CInventory* inventory, CBag* bag);
void BagPlaceItem(CItem* item, CBag* bag, uint32_t slot);
void BagRemoveItem(CItem* item);
// Takes an item out of every bag and set without announcing it (destroy).
void ItemUnlinkSilently(CItem* item);
uint32_t BagRecv(const void* record);  // 318..339, 348
// The marketplace store and the file table (ItemStore.cpp): 315, 343, 344.
void StoreRecv(const void* record, uint32_t msgId);
// Item assignment (ItemAssign.cpp): 309, 345; AssignDrop ends an item's
// reservation timer and tells the agent view (the caller clears the flag).
void AssignRecv(const void* record, uint32_t msgId);
void AssignDrop(CItem* item);
// Allocates the equipment layout when missing and marks it invalid.
void InventoryResetEquipSpec(CInventory* inventory);

}  // namespace ItemClient
