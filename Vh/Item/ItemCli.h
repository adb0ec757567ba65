// The item client: the client's copy of every item the game server tells the
// player about, the bags that hold them and the inventories that own the
// bags, the item messages of the game protocol, the queries of the game
// interface and the item requests to the server.
//
// Items are addressed directly by their server id (below ITEM_CLI_ITEM_ID_LIMIT);
// bags by the server's bag id; inventories by the server's inventory id. Every
// change is announced to the interface as a game UI message
// (FrameBroadcastMsg, FRAME_MSG_GAME + N, the first parameter pointing at the
// u32 payload words, the second 0).
//
// Invariants:
// - One context per property context (slot PROP_SLOT_ITEM), used by the game
//   thread only; no locks.
// - Links are kept both ways: an item's holding bag holds it in its slot; a
//   bag item's provided bag names it as its bag item; an attached bag's
//   inventory holds it in its bag slot (or as its equipped bag). Every
//   destroy, detach and shrink unlinks both sides, so no record ever points at
//   a freed one.
// - A bag whose placed items are announced (basic, auxiliary, storage, slot 5)
//   that leaves its slot, detached or destroyed, announces each item's removal
//   and then its own (ITEM_UI_BAG_DETACHED) while it still sits in the slot.
// - A server message that names an unknown item, bag or inventory, an item id
//   at or above the limit, or a slot outside its bag is logged and dropped
//   before it changes anything; the connection stays up. The interface's own
//   calls with such ids are faults of the program and assert.
//
// The item client (Vh/Item) reaches the item parts built on it (item file table, marketplace store)
// and the agent view and composites (item agents made and removed, their assignee) through one
// ItemCliServices record of procedures (ItemCliSetServices; unset, they do nothing);
// tests/TestUtil/Item/ItemServicesFake.h records the calls. ItemCliFillStoreServices points the
// file, composite-file, marketplace and reset entries at the item client's own marketplace store
// and item file table, which reach the download layer and the composites' manifests through
// ItemCliSetDownload (an ItemCliDownload of procedures the start-up fills from Vh/Download; unset,
// nothing is requested and the end of downloads comes at once);
// tests/TestUtil/Item/ItemDownloadFake.h records the requests and holds the end-of-downloads
// procedures. Names and descriptions come from the module's own builder (CItemName,
// Vh/Item/ItemName.h); the record's composeNames replaces it for tests of the cached texts.
// ItemCliInstall() puts its handlers into the game protocol's receive slots after
// CharMsgRegister(); ItemCliAgentInit() registers the item agents' definition (4) with the current
// agent world and belongs in the start-up beside the other agent definitions. Item timers
// (CItemTimer, Vh/Item/ItemTimer.h) sit on the server world's timer queue through
// AgTimerScheduleSync; the item assignment's reservation timers (CItemAssignTimer, ItemAssign.cpp)
// are such timers.
#pragma once

#include "Vh/Const/ConstItem.h"

#include <cstdint>

constexpr uint32_t ITEM_CLI_ITEM_ID_LIMIT = 0x100000;  // item ids from the server are below this

constexpr uint32_t ITEM_EQUIP_SLOTS = 9;
constexpr uint32_t ITEM_BAG_SLOTS = 21;
constexpr uint32_t ITEM_BAG_SLOT_BASIC_FIRST = 0;
constexpr uint32_t ITEM_BAG_SLOT_BASIC_LAST = 4;
constexpr uint32_t ITEM_BAG_SLOT_AUX = 6;
constexpr uint32_t ITEM_DYE_MIX_MAX = 4;
constexpr uint32_t ITEM_UPGRADE_SLOTS = 3;
constexpr uint32_t ITEM_UPGRADE_SLOTS_MAX = 4;
constexpr uint32_t ITEM_PLAYER_EQUIP_SETS = 4;
constexpr uint32_t ITEM_EQUIP_SET_MASK = 0xf;
constexpr uint32_t ITEM_TYPE_BAG = 3;
constexpr uint32_t ITEM_TYPE_UPGRADE = 8;
constexpr uint32_t ITEM_TYPE_BOOK = 43;
constexpr uint32_t ITEM_CODE_TERMINATOR = 0xc0000000;
constexpr uint32_t ITEM_CODE_MAX_WORDS = 64;
constexpr uint32_t ITEM_EQUIP_SPEC_ENTRIES = 7;
constexpr uint32_t ITEM_EQUIP_SPEC_VALUES = 4;

// Item flags (ItemData::flags).
constexpr uint32_t ITEM_FLAG_COMPOSITE = 0x4;
constexpr uint32_t ITEM_FLAG_NOT_ITEM_DEF = 0x40;
constexpr uint32_t ITEM_FLAG_NO_CUSTOMIZE = 0x80;
constexpr uint32_t ITEM_FLAG_TWO_HANDED = 0x200000;
constexpr uint32_t ITEM_FLAG_PVP = 0x10000000;

// Bag types.
enum EItemBagType : uint32_t {
    ITEM_BAG_TYPE_BASIC = 1,
    ITEM_BAG_TYPE_EQUIPPED = 2,
    ITEM_BAG_TYPE_AUX = 3,
    ITEM_BAG_TYPE_STORAGE = 4,
    ITEM_BAG_TYPE_SLOT5 = 5,
    ITEM_BAG_TYPE_NEW = 7,  // not initialised yet
};

// Game UI messages of the item client (FRAME_MSG_GAME + N).
enum EItemUiMsg : uint32_t {
    ITEM_UI_BAG_ATTACHED = 227,
    ITEM_UI_BAG_COMPACTED = 228,
    ITEM_UI_BAGS_SWAPPED = 229,
    ITEM_UI_BAG_DETACHED = 230,
    ITEM_UI_BAG_RESIZED = 231,
    ITEM_UI_EQUIP_SET_CURRENT = 233,
    ITEM_UI_EQUIP_SET_WRITTEN = 235,
    ITEM_UI_GOLD = 236,
    ITEM_UI_GOLD_STORAGE = 237,
    ITEM_UI_ITEM_PLACED = 238,
    ITEM_UI_ITEM_EQUIPPED = 239,
    ITEM_UI_ITEM_SET_MASK = 240,
    ITEM_UI_ITEM_REMOVED = 241,
    ITEM_UI_ITEM_UNEQUIPPED = 242,
    ITEM_UI_EQUIP_SPEC = 250,
    ITEM_UI_MARKET_PAGE = 245,
    ITEM_UI_ITEM_CHANGED = 262,
    ITEM_UI_ITEM_FILES_READY = 263,
};

struct ItemData {
    uint32_t fileId;
    uint8_t type;
    uint8_t material;
    uint16_t dyeColor;
    uint32_t value;
    uint32_t flags;
};

// ---------------------------------------------------------------------------
// What the item client asks of the parts built on it: the item file table
// and marketplace store, the agent view and the composites.
// Every procedure may be null (nothing happens). composeNames replaces the
// item client's own name builder (Vh/Item/ItemName.h) for the cached texts
// and the PvP row texts (a test seam).

// What the name builder composes from: an item's details.
struct ItemCliNameInput {
    const char16_t* baseName;  // coded
    uint32_t quantity;
    uint32_t type;
    uint32_t itemFlags;
    uint32_t value;
    uint32_t price;
    const uint32_t* code;  // modifier words, ITEM_CODE_TERMINATOR last
    uint32_t codeCount;
    uint32_t textFlags;  // the caller's text flags (0 for the item cache)
};
// Its results, copied by the item client before the next call; null = none.
struct ItemCliNames {
    const char16_t* name;
    const char16_t* singularName;
    const char16_t* description;
};

struct ItemCliServices {
    void* user;
    void (*composeNames)(void* user, const ItemCliNameInput& input, ItemCliNames* out);
    void (*assignEnd)(void* user, uint32_t itemId);
    // The file table: fetch an item's files, or its composite files.
    void (*fetchFiles)(void* user, uint32_t itemId, const uint32_t* fileIds, unsigned count);
    void (*fetchCompositeFiles)(void* user, uint32_t itemId);
    // The marketplace store forgets an item replaced by 351 or 354.
    void (*marketRemove)(void* user, uint32_t itemId);
    // The file table and the store start over (context reset).
    void (*reset)(void* user);
    // Agent view and composites.
    void (*agentItemRefresh)(void* user, uint32_t agentId);
    void (*compositeRefreshItem)(void* user, uint32_t itemId);
    void (*agentApply)(void* user, uint32_t agentId, uint32_t value);
    // The agent view of an item agent: made, removed, its assignee (0: none).
    void (*agentItemCreate)(void* user, uint32_t agentId, uint32_t itemId);
    void (*agentItemRemove)(void* user, uint32_t agentId);
    void (*agentItemSetAssignee)(void* user, uint32_t agentId, uint32_t assignee);
    // The file table starts sending its file-ready messages.
    void (*enableFileNotify)(void* user);
};
// Installs the services (null: none). The caller keeps the record alive.
void ItemCliSetServices(const ItemCliServices* services);

// ---------------------------------------------------------------------------
// The marketplace store (a part of the context): listing entries the server
// sends (343) collect until it commits them as one of six pages (344).

constexpr uint32_t ITEM_MARKET_PAGES = 6;
constexpr uint32_t ITEM_MARKET_PENDING_MAX = 0x10000;  // more uncommitted entries are refused

struct ItemMarketEntry {
    uint32_t itemId;
    uint32_t b;
    uint32_t c;
    uint32_t listedAt;  // TimeGetSeconds of the listing
};

// False (logged) when the pending entries are full.
bool ItemCliMarketAdd(uint32_t itemId, uint32_t b, uint32_t c, uint32_t ageSeconds);
// False (logged) for a page of ITEM_MARKET_PAGES or more; else the page takes
// the pending entries and ITEM_UI_MARKET_PAGE {page} goes out.
bool ItemCliMarketCommit(uint32_t page, uint32_t value);
// Takes the first listing of the item off every page that has one.
void ItemCliMarketRemoveItem(uint32_t itemId);
void ItemCliMarketReset();
// A committed page's entries, or null (count 0) when the page has none yet.
const ItemMarketEntry* ItemCliMarketGetPage(uint32_t page, uint32_t* count, uint32_t* value);

// ---------------------------------------------------------------------------
// The item file table (a part of the context): the data files an item needs
// are requested from the download layer once per file; when the downloads
// running then have ended, ITEM_UI_ITEM_FILES_READY {item id} tells the
// interface (after ItemCliEnableFileNotify, which reaches
// ItemCliFileTableEnableNotify through the services).

constexpr uint32_t ITEM_DOWNLOAD_FLAGS_ITEM = 0x14;
constexpr uint32_t ITEM_DOWNLOAD_FLAGS_COMPOSITE = 0x10;

// What the file table asks of the download layer and the composites,
// installed from above; unset, nothing is requested and the end of downloads
// comes at once.
struct ItemCliDownload {
    void (*request)(unsigned count, const uint32_t* fileIds, uint32_t flags);
    // Calls `procedure` once when the current downloads have ended (at once
    // when none run).
    void (*addCallback)(void (*procedure)());
    void (*removeCallback)(void (*procedure)());
    // The data files a composite needs: writes up to `room` ids, returns how
    // many it has.
    uint32_t (*compositeManifest)(uint32_t compositeId, uint32_t* fileIds, uint32_t room);
};
void ItemCliSetDownload(const ItemCliDownload* download);

void ItemCliFileTableAdd(uint32_t itemId, uint32_t count, const uint32_t* fileIds);
void ItemCliFileTableAddComposite(uint32_t fileId);
void ItemCliFileTableReset();
void ItemCliFileTableEnableNotify();
bool ItemCliFileTableKnows(uint32_t fileId);

// ---------------------------------------------------------------------------
// Item assignment: the server reserves an item for a time (receive 309) and
// lifts the reservation (receive 345); the client lifts it itself when the
// time runs out, and tells the agent view about item agents' assignees.

// Reserves a detailed item for `seconds` (NaN or negative: 0, which ends the
// reservation at once); an earlier reservation ends first. False, with a
// logged error, for an item that does not exist or has no details.
bool ItemCliAssign(uint32_t itemId, uint32_t assignee, float seconds);
// Ends the item's reservation (nothing when it has none). False, with a
// logged error, for an item that does not exist.
bool ItemCliUnassign(uint32_t itemId);
// The assignee of a reserved item; false when it has no reservation timer.
bool ItemCliAssignFind(uint32_t itemId, uint32_t* assignee);

// Points the services' file, composite-file, file-notify, marketplace and
// reset entries at the store and file table above.
void ItemCliFillStoreServices(ItemCliServices* services);

// ---------------------------------------------------------------------------
// Context

// Puts the item client's handlers into the game protocol's receive slots
// (after CharMsgRegister); ItemCliUninstall empties them again.
void ItemCliInstall();
void ItemCliUninstall();
// Empties the context: inventories, bags, items, the book pages; then the
// services' reset.
void ItemCliReset();
bool ItemCliHasInventory();
// Whether the server has created the inventory (any id): the queries that
// take an inventory id assert it.
bool ItemCliInventoryExists(uint32_t inventoryId);
// The game server says the items the client holds may be out of date (the
// mission client's instance value changed): the refresh flag is set until the
// next reset.
void ItemCliMarkStale();
bool ItemCliIsStale();
// Turns on the file table's file-ready messages.
void ItemCliEnableFileNotify();

// ---------------------------------------------------------------------------
// Item types

uint32_t ItemTypeGetEquipSlot(uint32_t type);
uint32_t ItemTypeGetEquipSlotMask(uint32_t type);
uint32_t ItemTypeGetNameTextId(uint32_t type);
bool ItemTypeFitsUpgradeTarget(uint32_t targetType, uint32_t baseType);
bool ItemTypeFitsComponent(uint32_t componentFlags, uint32_t baseType, uint32_t baseFlags,
                           bool strict);
uint32_t ItemCliTypeGetEquipSlot(uint32_t type);

// ---------------------------------------------------------------------------
// Item queries (an id that names no item asserts, except where noted; the
// "detailed" ones assert that the details have arrived)

bool ItemCliValidate(uint32_t itemId);  // any id
const ItemData* ItemCliGetData(uint32_t itemId);
uint32_t ItemCliGetQuantity(uint32_t itemId);
uint32_t ItemCliGetFormula(uint32_t itemId);
uint32_t ItemCliGetFormulaExtra(uint32_t itemId);
uint32_t ItemCliGetEquipSetMask(uint32_t itemId);
uint32_t ItemCliGetSlot(uint32_t itemId);
bool ItemCliIsInInventory(uint32_t itemId);
uint32_t ItemCliGetBagSlot(uint32_t itemId);        // ITEM_BAG_SLOTS when in no bag slot
uint32_t ItemCliGetEquipSlot(uint32_t itemId);      // ITEM_EQUIP_SLOTS when not equipped
uint32_t ItemCliGetItemInventory(uint32_t itemId);  // any id; 0 when none
void ItemCliGetBag(uint32_t itemId, uint32_t* bagSlot, uint32_t* itemCount);
bool ItemCliCanCustomize(uint32_t itemId);
bool ItemCliCanEquip(uint32_t itemId);
uint32_t ItemCliGetEquipSlotMask(uint32_t itemId);
// 1 << the equip slot of the item's type; 0 when it cannot be equipped or
// is not known (any id: asked during drags).
uint32_t ItemCliGetEquipMask(uint32_t itemId);
// The display mark of an item (0 none; any id, 0 for an unknown one): the
// inventory draws a marked item with a highlight. No server message sets
// it yet; the client marks items itself.
uint32_t ItemCliGetItemMark(uint32_t itemId);
void ItemCliSetItemMark(uint32_t itemId, uint8_t mark);
bool ItemCliHasCustomText(uint32_t itemId);
// Customized for a character (it carries a custom text); any id, false for
// an unknown one.
bool ItemCliIsCustomized(uint32_t itemId);
const char16_t* ItemCliGetCustomText(uint32_t itemId);  // null when none
// Whether the item's details have arrived; any id, false for an unknown one.
bool ItemCliIsDetailed(uint32_t itemId);
uint32_t ItemCliGetProfession(uint32_t itemId);
bool ItemCliGetItemDef(uint32_t itemId, uint32_t* itemDef);     // any id
bool ItemCliGetItemDefAlt(uint32_t itemId, uint32_t* itemDef);  // any id
uint32_t ItemCliGetBook(uint32_t itemId);
uint32_t ItemCliGetBookPageMask(uint32_t itemId);
uint32_t ItemCliGetDamageType(uint32_t itemId);
uint32_t ItemCliGetElement(uint32_t itemId);
uint32_t ItemCliGetTool(uint32_t itemId);
uint32_t ItemCliGetModifier581(uint32_t itemId);  // any id
uint32_t ItemCliGetModifier598(uint32_t itemId);
uint32_t ItemCliGetUnlockValue(uint32_t itemId);
uint32_t ItemCliGetUpgradeTargetType(uint32_t itemId);
uint32_t ItemCliGetDyeComponents(uint32_t itemId, uint32_t* components);
uint32_t ItemCliGetPvpItem(uint32_t itemId);
uint32_t ItemCliGetPrice(uint32_t itemId);
// The four texts of the item's book page (false and nulls when none).
bool ItemCliGetBookPageText(uint32_t itemId, uint32_t page, const char16_t* texts[4]);
bool ItemCliCanApplyUpgrade(uint32_t baseItemId, uint32_t componentItemId);
// The item of an item agent (the agent must exist and be an item agent).
uint32_t ItemCliGetAgentItem(uint32_t agentId);

// ---------------------------------------------------------------------------
// Item texts (coded). `flags` are the name builder's composition flags
// (ITEM_NAME_*) plus: 0x2 the name with its count (else the singular name),
// 0x4 the custom text as a last description line, 0x10 the line 77462 for
// items with flag 0x40000000. Results stay valid until the next text call on
// this thread.

// The cached names: (flags & 3) == 3 with count 0 the name with the
// quantity; flags bit 1 clear the singular name; other counts are composed.
const char16_t* ItemCliGetName(uint32_t itemId, uint32_t flags, uint32_t count);
// Name (or singular name) and description for a count (0: the quantity) and
// a value scale; the cached texts when (flags & 0xfd) == 0xfd and count is 0.
void ItemCliGetText(uint32_t itemId, uint32_t flags, uint32_t count, uint32_t value,
                    const char16_t** name, const char16_t** description);
void ItemCliGetTextDefault(uint32_t itemId, uint32_t flags, uint32_t count, const char16_t** name,
                           const char16_t** description);
// The description alone (null when there is none): the cached one when
// value is 0 and (flags & 0xe5) == 0xe5.
const char16_t* ItemCliGetDescription(uint32_t itemId, uint32_t flags, uint32_t value);
// The coded name of an element (an unknown element logs and gives the empty text).
const char16_t* ItemCliGetElementName(uint32_t element);
// Platinum and gold of an amount, coded (see ItemFormatGold).
const char16_t* ItemCliFormatGold(uint32_t amount, uint32_t flag);
// Texts of a PvP item row and of a PvP unlock row with the given words.
void ItemCliGetPvpItemText(uint32_t pvpItemIndex, uint32_t flags, const char16_t** name,
                           const char16_t** description);
// The requirement of a PvP item row: true with its attribute and value
// when the row has one; else attribute CHAR_ATTRIBS, value 0.
bool ItemCliGetPvpItemAttribute(uint32_t pvpItemIndex, uint32_t* attribute, uint32_t* value);
void ItemCliGetPvpUnlockText(uint32_t unlockIndex, uint32_t flags, uint32_t wordCount,
                             const uint32_t* words, const char16_t** name,
                             const char16_t** description);

// ---------------------------------------------------------------------------
// The player's inventory (asserts when it does not exist) and any inventory

uint32_t ItemCliGetInventoryId();
uint32_t ItemCliGetGold();
uint32_t ItemCliGetGoldStorage();
uint32_t ItemCliGetStoragePaneCount();
uint32_t ItemCliGetCurrentEquipSet();
void ItemCliGetEquipSetItems(uint32_t set, uint32_t items[2]);
uint32_t ItemCliGetBagId(int bagSlot);  // -1 gives 0
uint32_t ItemCliGetBagItemCount(int bagSlot);
uint32_t ItemCliGetBagItemId(int bagSlot);
uint32_t ItemCliGetBagSize(int bagSlot);
// Fills `items` (room for ItemCliGetBagSize) with each slot's item id (0 when
// empty); returns the count written, 0 for an empty bag slot.
uint32_t ItemCliGetBagItems(int bagSlot, uint32_t* items, uint32_t room);
bool ItemCliIsBasicBagSlot(int bagSlot);
uint32_t ItemCliFindNextItem(uint32_t key, uint32_t prevItemId);
uint32_t ItemCliFindFreeBasicBag();  // ITEM_BAG_SLOTS when every basic bag is full or missing

uint32_t ItemCliGetEquippedItem(uint32_t inventoryId, uint32_t slot, bool* visible);
uint32_t ItemCliGetInventoryItems(uint32_t inventoryId, uint32_t maximum, uint32_t* items);
// The equipment layout: entry count then 7 entries of 7 words.
constexpr uint32_t ITEM_EQUIP_SPEC_WORDS = 1 + ITEM_EQUIP_SPEC_ENTRIES * 7;
bool ItemCliGetEquipSpec(uint32_t inventoryId, uint32_t spec[ITEM_EQUIP_SPEC_WORDS]);
bool ItemCliHasEquipSpec(uint32_t inventoryId);  // false for an unknown inventory

// ---------------------------------------------------------------------------
// Requests to the game server (sent on the game connection of CharMsgSetConn;
// nothing is sent without one). Ids that name no record assert.

void ItemCliRequest101(uint32_t itemId);
void ItemCliRequest102(uint32_t sourceItemId, uint32_t targetItemId, uint32_t a);
void ItemCliMoveBookPage(uint32_t itemId, uint32_t page, int bagSlot, uint32_t slot);
void ItemCliRequestDestroy(uint32_t itemId);
void ItemCliRequestDye(uint32_t dstItemId, uint32_t dyeItemCount, const uint32_t* dyeItemIds);
void ItemCliRequestUseBag(uint32_t bagItemId, uint32_t a);
void ItemCliRequest108(uint32_t srcItemId, uint32_t dstItemId);
void ItemCliRequest109(uint32_t itemId, uint32_t a);
void ItemCliRequest112(uint32_t itemId);
bool ItemCliRequestMove(uint32_t itemId, int bagSlot, uint32_t slot);
bool ItemCliRequestMoveQuantity(uint32_t itemId, uint32_t quantity, int bagSlot, uint32_t slot);
void ItemCliRequestAuxBag(int bagSlot);
void ItemCliRequest116(int bagSlot, int a);
void ItemCliRequest119(uint32_t sourceItemId, uint32_t targetInventoryId, uint32_t targetItemId);
void ItemCliRequest120();
void ItemCliRequest121();
void ItemCliRequest122();
void ItemCliRequest123(uint32_t a);
void ItemCliRequest124(uint32_t a, uint32_t b);
// Moves gold between the player and storage: the amounts both hold afterwards
// (request 124).
void ItemCliTransferGold(uint32_t newCarried, uint32_t newStorage);
void ItemCliRequestMoveBag(uint32_t bagItemId, int bagSlot, uint32_t a);
void ItemCliRequest126(uint32_t itemId);
void ItemCliRequestUpgrade(uint32_t a, uint32_t upgradeItemId);
void ItemCliRequest128(uint32_t targetInventoryId, uint32_t targetItemId);
void ItemCliRequest129();
void ItemCliRequest130();
void ItemCliRequestEquipColor(uint32_t equipSlot, uint32_t color);
// Resets the inventory's equipment layout (invalid until 348) and asks for it.
void ItemCliRequestEquipSpec(uint32_t inventoryId);
void ItemCliCreatePvpItem(uint32_t inventoryId, uint32_t pvpItemIndex, uint32_t unlockCount,
                          const uint32_t* unlockIds, uint32_t color, uint32_t equipSlot,
                          uint32_t c);

// ---------------------------------------------------------------------------
// The receive handler of the item messages (what ItemCliInstall puts in the
// slots), for benchmarks and tools that feed records directly.
uint32_t ItemCliRecv(const void* record, void* param);
