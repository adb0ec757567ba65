// The collector page (see VnCollect.h).
#include "Vh/Ui/Game/Vendor/VnCollect.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/Game/Vendor/VnItem.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiError.h"

#include <algorithm>

namespace {

constexpr uint32_t VN_COLLECT_TEXT_EXIT = 967;
constexpr uint32_t VN_COLLECT_TEXT_COUNT = 4;  // number 1
constexpr uint32_t VN_COLLECT_TEXT_NO_NAME = 3;
constexpr uint32_t VN_COLLECT_TROPHY_STYLES = 0x100;
constexpr uint32_t VN_COLLECT_COUNT_STYLES = 0x28100;
constexpr int32_t VN_COLLECT_COUNT_TEXT_STYLE = 9;
constexpr uint32_t VN_COLLECT_MISSING_STYLES = 0x18100;
constexpr int32_t VN_COLLECT_MISSING_TEXT_STYLE = 2;
constexpr uint32_t VN_COLLECT_TEXT_STYLES = 0x100;
constexpr uint32_t VN_COLLECT_BTN_STYLES = 0x40100;
constexpr uint32_t VN_COLLECT_DETAIL_STYLES = 0x3100;
constexpr uint32_t VN_COLLECT_VIEW_STYLES = 0x20100;
constexpr uint32_t VN_COLLECT_LIST_STYLES = 0x18100;
constexpr uint32_t VN_COLLECT_ROW_STYLES = VN_ITEM_STYLE_FORM;
constexpr float VN_COLLECT_DETAIL_MIN_LIST = 90;
constexpr uint32_t VN_COLLECT_FILL_ITEMS = 89;  // inventory items read at creation

// ENOUGH is recomputed by Update. PENDING is set by Exchange and cleared by the first matching
// answer. LOOT_DEF is fixed at creation and picks which definition lookup Matches uses.
constexpr uint32_t VN_COLLECT_FLAG_ENOUGH = 0x1;
constexpr uint32_t VN_COLLECT_FLAG_PENDING = 0x2;
constexpr uint32_t VN_COLLECT_FLAG_LOOT_DEF = 0x4;

constexpr uint32_t VN_COLLECT_UI_PLACED = FRAME_MSG_GAME + ITEM_UI_ITEM_PLACED;  // {inv, item, bag}
constexpr uint32_t VN_COLLECT_UI_REMOVED =
    FRAME_MSG_GAME + ITEM_UI_ITEM_REMOVED;  // {inv, item, bag}

// The mask says which of the two sizes counts. Callers pass 0 for a size the mask does not name,
// and the remaining fields start at zero.
FrameMarginsParams VnCollectParams(uint32_t inputMask, float width, float height) {
    FrameMarginsParams params{};
    params.inputMask = inputMask;
    params.width = width;
    params.height = height;
    return params;
}

// One collector page. The list selection fills the detail frame, and the detail's item id is the
// reward to ask for. Item messages keep m_trophyStacks current, Update turns the stacks into the
// ENOUGH flag, and UpdateButton combines that flag with the detail to enable the exchange button.
class CVnCollectPage : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;

    uint32_t m_flags = 0;
    // Taken from the quantity of the sample item itself, so a sample stack of 5 asks for five
    // trophies.
    uint32_t m_trophiesRequired = 0;
    // Comes from the alternative definition lookup when LOOT_DEF is set and from the ordinary one
    // otherwise. Compare it only with a value from the same lookup, and only while m_trophyKnown
    // is true.
    uint32_t m_trophyDef = 0;
    // 0 selects the path without trophies: no trophy frames, no item messages, and ENOUGH set
    // without counting.
    uint32_t m_trophySampleId = 0;
    // Whether the sample names a definition the player's items can match.
    bool m_trophyKnown = false;
    // Ids of the matching stacks, unique and in ascending order. FindSorted depends on that order,
    // so insert only at the position it returns.
    TArray<uint32_t> m_trophyStacks{16};

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    bool Matches(uint32_t itemId) const;
    void GatherStacks();
    void Update();
    void UpdateButton() const;
    void Exchange();
    void ListNotify(const FrameMsgNotify& notify);
    void OnItem(uint32_t msgId, const uint32_t* words);
    void OnAnswer(uint32_t msgId, const uint32_t* words);
};

// An item must be known and detailed before its definition is read. The lookup's own result is
// tested along with the value, so a failed lookup that leaves def at 0 cannot match a trophy
// definition of 0.
bool CVnCollectPage::Matches(uint32_t itemId) const {
    if (!m_trophyKnown || !itemId || !ItemCliValidate(itemId) || !ItemCliIsDetailed(itemId))
        return false;
    uint32_t def = 0;
    const bool has = (m_flags & VN_COLLECT_FLAG_LOOT_DEF) ? ItemCliGetItemDefAlt(itemId, &def)
                                                          : ItemCliGetItemDef(itemId, &def);
    return has && def == m_trophyDef;
}

void CVnCollectPage::OnFrameCreate(uintptr_t p1) {
    // p1 points to a word that holds the address of the service description, hence the two steps
    // of indirection.
    const auto* service =
        p1 ? reinterpret_cast<const VnServiceDesc*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(service, "service");
    ASSERT_TEXT(service->kind == CHAR_TRANSACTION_COLLECT,
                "service.service == CHAR_TRANSACTION_COLLECT");
    if (!service)
        return;
    const FrameId self = m_frameId;
    FrameRegisterMsg(self, VN_UI_TRANSACTION_FAILED);
    FrameRegisterMsg(self, VN_UI_TRANSACTION_DONE);

    // The sample is the server's: an unknown one or one without the
    // definition it should carry leaves nothing to match.
    const uint32_t sample = service->first;
    if (sample && !ItemCliValidate(sample)) {
        LogMsg(LOG_DEBUG, "Vendor: collector trophy item %u unknown; no exchange", sample);
    } else if (sample) {
        m_trophySampleId = sample;
        m_trophiesRequired = ItemCliGetQuantity(sample);
        // The data is read only once the item is known to be detailed. A sample without details
        // therefore goes through the ordinary definition lookup.
        const bool loot =
            ItemCliIsDetailed(sample) && (ItemCliGetData(sample)->flags & ITEM_FLAG_NOT_ITEM_DEF);
        // GatherStacks and later item messages call Matches, which reads this flag, so it has to
        // be set before the first of them runs.
        if (loot)
            m_flags |= VN_COLLECT_FLAG_LOOT_DEF;
        m_trophyKnown = loot ? ItemCliGetItemDefAlt(sample, &m_trophyDef)
                             : ItemCliGetItemDef(sample, &m_trophyDef);
        if (!m_trophyKnown)
            LogMsg(LOG_DEBUG, "Vendor: collector trophy item %u has no %s definition; no exchange",
                   sample, loot ? "loot" : "item");
    }

    // These three frames exist only with a sample. Update, OnFrameLayout and OnItem therefore
    // check each child before using it.
    if (m_trophySampleId) {
        const GmCtlItemImageCreate picture{2, 0, m_trophySampleId, 0};
        FrameCreate(self, VN_COLLECT_TROPHY_STYLES, VN_COLLECT_CHILD_TROPHY, GmCtlItemImageProc,
                    reinterpret_cast<uintptr_t>(&picture), nullptr);
        if (const FrameId count = FrameCreate(
                self, VN_COLLECT_COUNT_STYLES, VN_COLLECT_CHILD_COUNT, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeFormat(
                    VN_COLLECT_TEXT_COUNT, {TextNum(TEXT_PARAM_NUM1, m_trophiesRequired)})),
                nullptr))
            FrameSetTextStyle(count, VN_COLLECT_COUNT_TEXT_STYLE);
        if (const FrameId missing =
                FrameCreate(self, VN_COLLECT_MISSING_STYLES, VN_COLLECT_CHILD_MISSING, CtlTextProc,
                            0, nullptr)) {
            FrameSetTextStyle(missing, VN_COLLECT_MISSING_TEXT_STYLE);
            // Starts hidden and empty. The Update call at the end of creation writes the text and
            // shows it if trophies are short.
            FrameShow(missing, false);
        }
    }
    // The text frame is created even when the service has no text or the text fails validation; it
    // then just stays empty.
    if (const FrameId text = FrameCreate(self, VN_COLLECT_TEXT_STYLES, VN_COLLECT_CHILD_TEXT,
                                         CtlTextMlProc, 0, nullptr);
        text && service->text && TextValidateCoded(service->text))
        FrameSendMsg(text, CTLML_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(service->text), 0);
    if (const FrameId exchange = FrameCreate(self, VN_COLLECT_BTN_STYLES, VN_COLLECT_CHILD_EXCHANGE,
                                             UiCtlBtnProc, 0, nullptr)) {
        CtlBtnSetText(exchange, TextEncodeId(m_trophySampleId ? VN_COLLECT_TEXT_EXCHANGE
                                                              : VN_COLLECT_TEXT_FREE));
        // No reward is selected yet. UpdateButton enables the button once the detail holds an item
        // and ENOUGH is set.
        FrameEnable(exchange, false);
    }
    if (const FrameId exit = FrameCreate(self, VN_COLLECT_BTN_STYLES, VN_COLLECT_CHILD_EXIT,
                                         UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(exit, TextEncodeId(VN_COLLECT_TEXT_EXIT));
    if (const FrameId detail = FrameCreate(self, VN_COLLECT_DETAIL_STYLES, VN_COLLECT_CHILD_DETAIL,
                                           VnItemProc, 0, nullptr))
        FrameShow(detail, false);
    // The selectable list is the view's page. Rows are added to and looked up in that page, not in
    // the view frame.
    const CtlViewChild page{VN_COLLECT_LIST_STYLES, CtlFrameListSelectProc, 0};
    if (const FrameId view =
            FrameCreate(self, VN_COLLECT_VIEW_STYLES, VN_COLLECT_CHILD_LIST, UiCtlViewProc,
                        reinterpret_cast<uintptr_t>(&page), nullptr)) {
        FramePushClass(view, UiCtlBackgroundProc, 0);
        const FrameId list = CtlViewGetPage(view);
        // The rewards are the server's: unknown and repeated ids get no row.
        for (uint32_t i = 0; list && service->list && i < service->count; ++i) {
            const uint32_t itemId = service->list[i];
            if (!itemId || !ItemCliValidate(itemId)) {
                LogMsg(LOG_DEBUG, "Vendor: collector reward item %u unknown; not listed", itemId);
                continue;
            }
            if (CtlFrameListGetItemFrameId(list, itemId))
                continue;
            const VnItemInfo info{itemId};
            // The item id doubles as the row's key. The selection notification carries it back,
            // and ListNotify uses it to find the row.
            CtlFrameListAddItem(list, VN_COLLECT_ROW_STYLES, itemId, VnItemProc,
                                reinterpret_cast<uintptr_t>(&info));
        }
    }
    // The messages are registered before the first gathering, and both are needed only when there
    // are trophies to count.
    if (m_trophySampleId) {
        FrameRegisterMsg(self, VN_COLLECT_UI_PLACED);
        FrameRegisterMsg(self, VN_COLLECT_UI_REMOVED);
        FrameRegisterMsg(self, VN_ITEM_UI_CHANGED);
        FrameRegisterMsg(self, VN_ITEM_UI_ICON_REPLACED);
        GatherStacks();
    }
    // Has to come last: it reads the gathered stacks and changes the missing line and the button,
    // which must exist by then.
    Update();
}

// Fills m_trophyStacks from the inventory once, at creation. From then on OnItem keeps it up to
// date.
void CVnCollectPage::GatherStacks() {
    if (!ItemCliHasInventory())
        return;
    uint32_t items[VN_COLLECT_FILL_ITEMS];
    const uint32_t count =
        ItemCliGetInventoryItems(ItemCliGetInventoryId(), VN_COLLECT_FILL_ITEMS, items);
    // The second bound keeps the loop inside the local array even if the returned count were
    // larger than the number asked for.
    for (uint32_t i = 0; i < count && i < VN_COLLECT_FILL_ITEMS; ++i) {
        if (!Matches(items[i]))
            continue;
        // When the id is absent, FindSorted leaves its insertion position in at. Inserting there
        // keeps the order, and skipping ids already found keeps them unique.
        unsigned at = 0;
        if (!m_trophyStacks.FindSorted(items[i], &at))
            m_trophyStacks.Insert(at, items[i]);
    }
}

// Recounts from the stacks' current quantities instead of adjusting a running total, so it can be
// called after any change. It ends in UpdateButton on both paths.
void CVnCollectPage::Update() {
    if (!m_trophySampleId) {
        m_flags |= VN_COLLECT_FLAG_ENOUGH;
        UpdateButton();
        return;
    }
    // Counts down to 0. With 5 required and stacks of 2 and 4, it goes from 5 to 3, then takes
    // min(3, 4) and reaches 0. Without the min the unsigned subtraction would wrap.
    uint32_t remaining = m_trophiesRequired;
    for (const uint32_t itemId : m_trophyStacks) {
        if (!remaining)
            break;
        // A listed id may already be gone from the item client; it then counts as 0 and stays in
        // the array until its removal message arrives.
        const uint32_t quantity = ItemCliValidate(itemId) ? ItemCliGetQuantity(itemId) : 0;
        remaining -= std::min(remaining, quantity);
    }
    // Without a definition to match nothing can be handed over.
    const bool enough = m_trophyKnown && remaining == 0;
    // A sample of quantity 0 leaves remaining at 0 even without a definition, which is why enough
    // tests m_trophyKnown separately.
    m_flags = enough ? (m_flags | VN_COLLECT_FLAG_ENOUGH) : (m_flags & ~VN_COLLECT_FLAG_ENOUGH);
    if (const FrameId missing = Child(VN_COLLECT_CHILD_MISSING)) {
        const bool show = remaining > 0;
        if (show) {
            // A sample whose details never came has no name yet.
            TextBuffer name;
            if (const char16_t* coded = ItemCliGetName(m_trophySampleId, 0, 1); coded && *coded)
                TextConcatBuf(&name, coded);
            else
                TextEncodeIdBuf(&name, VN_COLLECT_TEXT_NO_NAME);
            CtlTextSetText(missing, TextEncodeFormat(VN_COLLECT_TEXT_MISSING,
                                                     {TextNum(TEXT_PARAM_NUM1, remaining),
                                                      TextCoded(TEXT_PARAM_CODED1, name.Ptr())}));
        }
        // Showing or hiding this line changes the space left for the detail and the list, so a
        // layout is requested when its visibility flips. A changed number alone needs none.
        if (show != FrameIsShown(missing)) {
            FrameShow(missing, show);
            FrameRequestLayout(m_frameId);
        }
    }
    UpdateButton();
}

// Needs both a reward in the detail and ENOUGH, so a free exchange still waits for a selection.
// Call it after either of the two changes.
void CVnCollectPage::UpdateButton() const {
    const FrameId exchange = Child(VN_COLLECT_CHILD_EXCHANGE);
    const FrameId detail = Child(VN_COLLECT_CHILD_DETAIL);
    if (exchange)
        FrameEnable(exchange,
                    detail && VnItemGetItemId(detail) && (m_flags & VN_COLLECT_FLAG_ENOUGH));
}

// Builds and sends one request: the reward in the detail against enough trophies. It gives up
// without sending if the reward is unknown or the full number cannot be assembled.
void CVnCollectPage::Exchange() {
    const FrameId detail = Child(VN_COLLECT_CHILD_DETAIL);
    const uint32_t reward = detail ? VnItemGetItemId(detail) : 0;
    ASSERT_TEXT(reward, "recvItem");
    if (!reward || !ItemCliValidate(reward)) {
        LogMsg(LOG_DEBUG, "Vendor: collector reward %u is gone; nothing exchanged", reward);
        return;
    }
    // Parallel arrays: quantities[i] is the amount taken from stack give[i]. Only the first
    // giveCount entries are filled.
    uint32_t give[CHAR_MAX_TRANSACT_ITEM_COUNT];
    uint8_t quantities[CHAR_MAX_TRANSACT_ITEM_COUNT];
    unsigned giveCount = 0;
    if (m_trophySampleId) {
        // Smallest stacks first; equal quantities keep the item id order.
        TArray<uint32_t> stacks{16};
        // Sorts a copy, because ordering m_trophyStacks by quantity would break the id order
        // FindSorted needs. Ids the item client no longer knows are left out.
        for (const uint32_t itemId : m_trophyStacks)
            if (ItemCliValidate(itemId))
                stacks.Add(itemId);
        std::stable_sort(stacks.begin(), stacks.end(), [](uint32_t a, uint32_t b) {
            return ItemCliGetQuantity(a) < ItemCliGetQuantity(b);
        });
        uint32_t needed = m_trophiesRequired;
        for (const uint32_t itemId : stacks) {
            // Stops when the request has no free slot. If needed is still above 0 then, the check
            // after the loop drops the whole request.
            if (!needed || giveCount == CHAR_MAX_TRANSACT_ITEM_COUNT)
                break;
            // With 7 needed and stacks of 2, 3 and 10, the takes are 2, 3 and 2. The cap of 255
            // fits the byte-sized quantity: 300 stored in a byte would become 44.
            const uint32_t take = std::min({needed, ItemCliGetQuantity(itemId), 255u});
            if (!take)
                continue;
            give[giveCount] = itemId;
            quantities[giveCount] = uint8_t(take);
            ++giveCount;
            needed -= take;
        }
        // All or nothing: a partial set of trophies is not sent.
        if (needed || !m_trophyKnown) {
            LogMsg(LOG_DEBUG, "Vendor: collector trophies short by %u; nothing exchanged", needed);
            return;
        }
    }
    // With no trophies to give, both array pointers are null and the count is 0, so the
    // uninitialized arrays are not passed on.
    CharCliSendPurchase(CHAR_TRANSACTION_COLLECT, 0, giveCount ? give : nullptr, giveCount,
                        giveCount ? quantities : nullptr, 0, &reward, 1, nullptr);
    // Marks the request as this page's own; OnAnswer ignores collector answers while this is
    // clear.
    m_flags |= VN_COLLECT_FLAG_PENDING;
}

// Keeps the detail in step with the list. Each selection change ends in UpdateButton, which reads
// the detail, so the detail has to be changed first.
void CVnCollectPage::ListNotify(const FrameMsgNotify& notify) {
    const FrameId detail = Child(VN_COLLECT_CHILD_DETAIL);
    if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED) {
        const FrameId view = Child(VN_COLLECT_CHILD_LIST);
        const FrameId list = view ? CtlViewGetPage(view) : 0;
        const FrameId row =
            list ? CtlFrameListGetItemFrameId(list, uint32_t(notify.notifyData)) : 0;
        if (row && detail) {
            VnItemSetItemInfo(detail, VnItemGetItemInfo(row));
            if (FrameIsValid(detail))
                FrameShow(detail, true);
            // The detail takes its height from the list's space, and OnFrameLayout decides whether
            // there is room to show it.
            FrameRequestLayout(m_frameId);
        }
        UpdateButton();
    } else if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_DESELECTED) {
        if (detail) {
            // Hiding alone would not do: UpdateButton looks at the detail's item id, not at its
            // visibility, so the item must be cleared to disable the button.
            VnItemClear(detail);
            FrameShow(detail, false);
        }
        UpdateButton();
    } else if (notify.notifyId == CTL_FRAME_LIST_NOTIFY_ITEM && notify.notifyData) {
        // A row's notification arrives wrapped: notifyData points to the row's own FrameMsgNotify.
        const auto& row = *reinterpret_cast<const FrameMsgNotify*>(notify.notifyData);
        // A double click presses the exchange button instead of calling Exchange directly, so it
        // has no effect while the button is disabled.
        if (row.notifyId == VN_ITEM_NOTIFY_DOUBLE_CLICKED)
            if (const FrameId exchange = Child(VN_COLLECT_CHILD_EXCHANGE);
                exchange && FrameIsEnabled(exchange))
                CtlBtnPress(exchange);
    }
}

// Ids below FRAME_NOTIFY_EX are dropped before the child code is looked at.
void CVnCollectPage::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->notifyId < FRAME_NOTIFY_EX)
        return;
    switch (notify->childCode) {
        case VN_COLLECT_CHILD_EXCHANGE:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                Exchange();
            break;
        case VN_COLLECT_CHILD_EXIT:
            // The page does not close itself; it asks its parent to.
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_COLLECT_CHILD_LIST:
            ListNotify(*notify);
            break;
        default:
            break;
    }
}

// Places children from the outside in. Each placement that takes space shrinks the margins
// rectangle, so the order decides who gets room and the list, placed last, fills what is left.
void CVnCollectPage::OnFrameLayout(uintptr_t p1) {
    const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
    if (!layout)
        return;
    float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
    float top = 0;
    // The trophy count and picture, then the collector's text beside them.
    float head[4] = {margins[0], margins[1], margins[2], margins[3]};
    // The head block works on its own copy of the rectangle. What it takes from the left must not
    // narrow the rows below; only its height is carried over, in top.
    FrameMarginsInset(4, FRAME_MARGINS_EDGE_FLAGS, head);
    const uint32_t takeTopLeft = FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT;
    if (const FrameId count = Child(VN_COLLECT_CHILD_COUNT)) {
        FrameMarginsParams params = VnCollectParams(FrameMarginsParams::INPUT_HEIGHT_EXACT, 0, 48);
        FrameMarginsPlace(count, takeTopLeft, head, &params);
        top = std::max(top, params.outHeight + 4);
    }
    if (const FrameId trophy = Child(VN_COLLECT_CHILD_TROPHY)) {
        FrameMarginsParams params = VnCollectParams(
            FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT, 39, 48);
        FrameMarginsPlace(trophy, takeTopLeft, head, &params);
        top = std::max(top, params.outHeight + 4);
    }
    if (const FrameId text = Child(VN_COLLECT_CHILD_TEXT)) {
        FrameMarginsParams params{};
        FrameMarginsPlace(text, FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH, head, &params);
        top = std::max(top, params.outHeight);
    }
    // top is the tallest of the three. If count and picture each report a height of 48 they give
    // 52; a text of 70 raises that to 70, and the rest starts 78 from the top.
    FrameMarginsInset(top + 8, FRAME_MARGINS_TOP, margins);
    // The buttons at the bottom.
    float buttons = 0;
    // Exit is placed first and gets the right edge; the exchange button then lands to its left.
    // The loop takes width only, since both share one row.
    for (const uint32_t code : {VN_COLLECT_CHILD_EXIT, VN_COLLECT_CHILD_EXCHANGE}) {
        if (const FrameId button = Child(code)) {
            FrameMarginsParams params =
                VnCollectParams(FrameMarginsParams::INPUT_WIDTH_MIN, 100, 0);
            FrameMarginsPlace(button,
                              FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_RIGHT | FRAME_MARGINS_BOTTOM,
                              margins, &params);
            buttons = std::max(buttons, params.outHeight);
        }
    }
    // The row's height is removed once, after both buttons, using the taller one. Doing it inside
    // the loop would stack them.
    FrameMarginsInset(buttons, FRAME_MARGINS_BOTTOM, margins);
    // A hidden line takes no space, which is why Update requests a layout when it shows or hides
    // it.
    if (const FrameId missing = Child(VN_COLLECT_CHILD_MISSING); missing && FrameIsShown(missing)) {
        FrameMarginsParams params{};
        FrameMarginsPlace(
            missing, FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_BOTTOM,
            margins, &params);
        FrameMarginsInset(5, FRAME_MARGINS_BOTTOM, margins);
    }
    if (const FrameId detail = Child(VN_COLLECT_CHILD_DETAIL); detail && VnItemGetItemId(detail)) {
        // The detail needs 104 plus a gap of 8, and the list must keep 90, so 202 is the least
        // height. At 201 the list would get 89 and the detail is hidden.
        const bool room = margins[3] - margins[1] - 104 - 8 >= VN_COLLECT_DETAIL_MIN_LIST;
        // Hiding for lack of room leaves the item in the detail. The exchange button stays usable,
        // and a later layout with more height shows the detail again.
        FrameShow(detail, room);
        if (room) {
            FrameMarginsParams params =
                VnCollectParams(FrameMarginsParams::INPUT_HEIGHT_EXACT, 0, 104);
            FrameMarginsPlace(
                detail, FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_BOTTOM,
                margins, &params);
            FrameMarginsInset(8, FRAME_MARGINS_BOTTOM, margins);
        }
    }
    if (const FrameId list = Child(VN_COLLECT_CHILD_LIST)) {
        FrameMarginsParams params{};
        FrameMarginsPlace(list, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, margins,
                          &params);
    }
}

// The words differ by message. A change or icon message has the item id in words[0]; placed and
// removed messages have it in words[1] and the bag in words[2].
void CVnCollectPage::OnItem(uint32_t msgId, const uint32_t* words) {
    if (msgId == VN_ITEM_UI_ICON_REPLACED) {
        if (words[0] == m_trophySampleId)
            if (const FrameId trophy = Child(VN_COLLECT_CHILD_TROPHY))
                FrameContentClear(trophy);
        return;
    }
    const uint32_t itemId = msgId == VN_ITEM_UI_CHANGED ? words[0] : words[1];
    unsigned at = 0;
    // One search serves both branches: at is the entry to delete when the id is listed and the
    // place to insert it when it is not.
    const bool listed = m_trophyStacks.FindSorted(itemId, &at) != nullptr;
    if (msgId == VN_COLLECT_UI_REMOVED) {
        // The item may already be gone from the item client: the array
        // decides.
        if (!ItemCliIsBasicBagSlot(int(words[2])) || !listed)
            return;
        m_trophyStacks.Delete(at);
        Update();
        return;
    }
    // The quantity may have changed, so a listed stack means a recount. The array itself stays as
    // it is.
    if (msgId == VN_ITEM_UI_CHANGED) {
        if (listed)
            Update();
        return;
    }
    if (!ItemCliIsBasicBagSlot(int(words[2])) || !Matches(itemId))
        return;
    if (!listed)
        m_trophyStacks.Insert(at, itemId);
    // A placed stack can only add to the total, so nothing needs recounting once there are enough.
    // Removals and changes can lower it and recount every time.
    if (!(m_flags & VN_COLLECT_FLAG_ENOUGH))
        Update();
}

// words[0] is the transaction kind; words[1], the error code, is read only on failure. Answers for
// other services or without a pending request are ignored.
void CVnCollectPage::OnAnswer(uint32_t msgId, const uint32_t* words) {
    if (words[0] != CHAR_TRANSACTION_COLLECT || !(m_flags & VN_COLLECT_FLAG_PENDING))
        return;
    m_flags &= ~VN_COLLECT_FLAG_PENDING;
    if (msgId == VN_UI_TRANSACTION_FAILED) {
        // The new box uses the same child code, so one left from an earlier failure is removed
        // first.
        if (const FrameId old = Child(VN_COLLECT_CHILD_ERROR))
            FrameDestroy(old);
        UiErrorCreateBox(
            m_frameId, VN_COLLECT_CHILD_ERROR,
            TextEncodeId(VnTransactionGetErrorText(CHAR_TRANSACTION_COLLECT, words[1])), false,
            false);
        return;
    }
    // Success only plays a sound. Trophies handed over leave the count through the item messages,
    // not here.
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(VN_COLLECT_SOUND_DONE, path);
    UiPlaySound(path, 0);
}

bool CVnCollectPage::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                  uint32_t* result) {
    const uint32_t msgId = hdr->msgId;
    const bool answer = msgId == VN_UI_TRANSACTION_FAILED || msgId == VN_UI_TRANSACTION_DONE;
    const bool item = msgId == VN_COLLECT_UI_PLACED || msgId == VN_COLLECT_UI_REMOVED ||
                      msgId == VN_ITEM_UI_CHANGED || msgId == VN_ITEM_UI_ICON_REPLACED;
    if (!answer && !item)
        return false;
    // Without an instance behind the header there is no page to call. A zero p1 is refused too, as
    // it is either a null pointer or item id 0.
    if (!hdr->param || !*hdr->param || !p1)
        return false;
    *result = 0;
    CVnCollectPage* page = Ptr<CVnCollectPage>(*hdr);
    if (answer) {
        page->OnAnswer(msgId, reinterpret_cast<const uint32_t*>(p1));
    } else if (msgId == VN_ITEM_UI_ICON_REPLACED) {
        // This message carries the item id in p1 itself, where the others carry a pointer to
        // words. Passing the address of a local copy lets OnItem read both the same way.
        const auto itemId = uint32_t(p1);
        page->OnItem(msgId, &itemId);
    } else {
        page->OnItem(msgId, reinterpret_cast<const uint32_t*>(p1));
    }
    return true;
}

}  // namespace

// The page class is local to this file, so this function is how other code reaches it.
uint32_t VnCollectPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnCollectPage>(hdr, p1, p2);
}
