// What the vendor pages share: the service kinds and the service record,
// the item entry (VnItemProc: one item as a list row or as a page's large
// detail view), the quantity edit (VnQuantityProc: a number kept between a
// step and a maximum, typed or stepped with a spinner) and the text of a
// failed transaction (VnTransactionGetErrorText).
//
// Item entry: a CVnItem per frame. Children: 0 the item picture
// (GmCtlItemImageProc), 3 the name (marked-up text, no mouse input), 1 the
// selection highlight behind them, and in the detail variant
// (VN_ITEM_STYLE_DETAIL) 2 a scrolling view of the description. With
// VN_ITEM_STYLE_FORM the entry applies the generic form ("VnItem" or
// "VnItem-Detail"); the pages' own entries derive from CVnItem, create
// their frames without it and apply their own forms. The entry follows
// its item: a change of the item (UI 0x10000106) refreshes it, a new icon
// (UI 0x10000177) redraws the picture.
//
// Quantity edit: a CVnQuantity per frame; step, maximum and value start at
// 1. Typed text parses as an unsigned decimal (digits only, saturating at
// 0xFFFFFFFF) and is clamped; the spinner steps by the step and never wraps.
// The parent hears notification VN_QUANTITY_NOTIFY_CHANGED (p1 the value)
// only when the player changed the value.
//
// Invariants: value is clamp(value) after every change but a step change
// (control message 87 does not re-clamp); m_step is at least 1; every
// control message finds its object ("*hdr.param").
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"

#include <cstdint>

// ---------------------------------------------------------------------------
// Services

// The services a non-player character offers (the record's `kind`).
enum EVnService : uint32_t {
    CHAR_TRANSACTION_ACCT_NAME_SET = 0,
    CHAR_TRANSACTION_BUY = 1,
    CHAR_TRANSACTION_COLLECT = 2,
    CHAR_TRANSACTION_CRAFT = 3,
    CHAR_TRANSACTION_CUSTOMIZE = 4,
    CHAR_TRANSACTION_GUILD_ADD_SERVICE = 5,
    CHAR_TRANSACTION_GUILD_ADJUST_FACTION = 6,
    // 7: no service
    CHAR_TRANSACTION_GUILD_REGISTER = 8,
    CHAR_TRANSACTION_GUILD_TABARD = 9,
    CHAR_TRANSACTION_LEARN_SKILL = 10,
    CHAR_TRANSACTION_SELL = 11,
    CHAR_TRANSACTION_TRADE_BUY = 12,
    CHAR_TRANSACTION_TRADE_SELL = 13,
    CHAR_TRANSACTION_UNLOCK_HERO = 14,
    CHAR_TRANSACTION_UNLOCK_ITEM = 15,
    CHAR_TRANSACTION_UNLOCK_SKILL = 16,
};
constexpr uint32_t CHAR_TRANSACTION_KINDS = 17;
constexpr uint32_t CHAR_MAX_TRANSACT_ITEM_COUNT = 16;  // items of one merchant transaction

// The service record, the character client's (UI 0x100000B5): `kind` the
// service, `agent` the character that offers it, `value` the service value,
// `open` the new-interaction flag; then the service's own fields (`words`,
// `f`, `count`, `list`, `text`, `first`) as each page reads them. It lives
// only during the broadcast; pages copy what they keep, bounded by their
// own counts.
using VnServiceDesc = CharUiDialogElement;

// The text id of a failed transaction's error box.
uint32_t VnTransactionGetErrorText(uint32_t service, uint32_t errorCode);

// ---------------------------------------------------------------------------
// Item entry

constexpr uint32_t VN_ITEM_STYLE_DETAIL = 0x1000;
constexpr uint32_t VN_ITEM_STYLE_FORM = 0x2000;

enum EVnItemChild : uint32_t {
    VN_ITEM_CHILD_PICTURE = 0,
    VN_ITEM_CHILD_HIGHLIGHT = 1,
    VN_ITEM_CHILD_DESCRIPTION = 2,
    VN_ITEM_CHILD_NAME = 3,
};
enum EVnItemMsg : uint32_t {
    VN_ITEM_MSG_UNSELECT = FRAME_MSG_EX,  // 86
    VN_ITEM_MSG_SELECT = 87,              //
    VN_ITEM_MSG_CLEAR = 88,               //
    VN_ITEM_MSG_GET_INFO = 89,            // p2 VnItemInfo*
    VN_ITEM_MSG_GET_ITEM = 90,            // p2 uint32_t*
    VN_ITEM_MSG_SET_INFO = 91,            // p1 const VnItemInfo*
    VN_ITEM_MSG_SET_CONTEXT = 92,         // p1 the context word
};
enum EVnItemNotify : uint32_t {
    VN_ITEM_NOTIFY_CLICKED = 8,
    VN_ITEM_NOTIFY_DOUBLE_CLICKED = 9,
};
constexpr uint32_t VN_ITEM_UI_CHANGED = FRAME_MSG_GAME + 0x106;        // p1 {item id}
constexpr uint32_t VN_ITEM_UI_ICON_REPLACED = FRAME_MSG_GAME + 0x177;  // p1 the item id
constexpr uint32_t VN_ITEM_SHOW_FLAGS = 77;
constexpr uint32_t VN_ITEM_SHOW_FLAGS_CONTEXT = 79;

// The entry's create parameter and what messages 89 and 91 carry.
struct VnItemInfo {
    uint32_t itemId;
};

class CVnItem : public CUiCtlInstance {
public:
    // Control messages 86 to 92, the tooltip placement and the item's
    // broadcasts.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameMouseDown(uintptr_t p1) override;
    void OnFrameMouseFocus(uintptr_t p1) override;

    // May change the show flags used for the name (the base only needs them).
    virtual void AdjustShowFlags(uint32_t* itemShowFlags);
    // Rebuilds the picture's overlay and the texts (reset: a new item was
    // just set).
    virtual void Refresh(bool reset);
    // Sets the item's tooltip (list variant).
    virtual void SetTip();

    void SetItem(const VnItemInfo& info);
    bool IsDetail() const;

    uint32_t m_itemId = 0;
    uint32_t m_context = 0;

protected:
    FrameId Child(uint32_t code) const;
    // The picture's overlay: worn or in a weapon set, else plain.
    void RefreshOverlay() const;

private:
    void PlaceTip() const;
};

// The frame procedure of CVnItem; a page's entry class T (derived from
// CVnItem) uses UiCtlInstanceProc<T>.
uint32_t VnItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

void VnItemClear(FrameId item);
VnItemInfo VnItemGetItemInfo(FrameId item);
uint32_t VnItemGetItemId(FrameId item);
void VnItemSetItemInfo(FrameId item, const VnItemInfo& info);

// ---------------------------------------------------------------------------
// Quantity edit

enum EVnQuantityChild : uint32_t {
    VN_QUANTITY_CHILD_EDIT = 0,
    VN_QUANTITY_CHILD_SPINNER = 1,
    VN_QUANTITY_CHILD_LABEL = 2,
};
enum EVnQuantityMsg : uint32_t {
    VN_QUANTITY_MSG_GET_VALUE = FRAME_MSG_EX,  // p2 uint32_t*
    VN_QUANTITY_MSG_SET_STEP = 87,             // p1 step (at least 1); the value stays
    VN_QUANTITY_MSG_SET_MAX = 88,              // p1 maximum
    VN_QUANTITY_MSG_SET_VALUE = 89,            // p1 value, clamped; no notification
};
constexpr uint32_t VN_QUANTITY_NOTIFY_CHANGED = 7;  // p1 the new value
constexpr uint32_t VN_QUANTITY_EDIT_CHARS = 10;
constexpr uint32_t VN_QUANTITY_TEXT_LABEL = 1044;

// The optional create record.
struct VnQuantityCreate {
    uint32_t step;
    uint32_t max;
    uint32_t value;
};

class CVnQuantity : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;

    uint32_t Clamp(uint32_t value) const;
    void SetMax(uint32_t max);

    uint32_t m_step = 1;
    uint32_t m_max = 1;
    uint32_t m_value = 1;

private:
    uint32_t Step() const;
    void WriteText() const;
    // A value the player chose: kept, and the parent told when it changed.
    void Choose(uint32_t value, bool rewrite);
};

uint32_t VnQuantityProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

uint32_t VnQuantityGetValue(FrameId quantity);
void VnQuantitySetValue(FrameId quantity, uint32_t value);
// The typed text's number: leading digits, saturating at 0xFFFFFFFF; 0
// without digits.
uint32_t VnQuantityParse(const char16_t* text);
