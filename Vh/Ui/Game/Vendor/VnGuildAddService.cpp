// The guild-hall vendor's page and its service entries (see
// VnGuildAddService.h).
#include "Vh/Ui/Game/Vendor/VnGuildAddService.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/ConstGuild.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/UiError.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>

namespace {

// Text ids of the page and its entries. Service numbers run from 0 to GUILD_SERVICES-1, and
// GUILD_SERVICES itself stands for "no service" in the selection, the pending request and an
// entry's shown service.
constexpr uint32_t VN_GS_TEXT_NONE = 100298;
constexpr uint32_t VN_GS_TEXT_HELP = 985;
constexpr uint32_t VN_GS_TEXT_BUY = 982;
constexpr uint32_t VN_GS_TEXT_CLOSE = 967;
constexpr uint32_t VN_GS_TEXT_OWNED = 981;
constexpr uint32_t VN_GS_CHAT_CHANNEL = 10;
constexpr uint32_t VN_GS_HELP_STYLES = 0x100;
constexpr uint32_t VN_GS_BTN_STYLES = 0x40100;
constexpr uint32_t VN_GS_VIEW_STYLES = 0x20000;
constexpr uint32_t VN_GS_LIST_STYLES = 0x18000;
constexpr uint32_t VN_GS_DETAIL_STYLES = 0x1100;
constexpr uint32_t VN_GS_NAME_STYLES = 0x20000;
constexpr uint32_t VN_GS_OWNED_STYLES = 0xA0100;
constexpr uint32_t VN_GS_PRICE_STYLES = 0x20100;
constexpr uint32_t VN_GS_TEXT_LAYOUT = 64;
constexpr uint32_t VN_GS_COLOR_NORMAL = 0xFFF0F0F0;
constexpr uint32_t VN_GS_COLOR_SELECTED = 0xFFFFEAB8;
// One bit for each service number; 15 services would give 0x7FFF. The shift needs GUILD_SERVICES
// to stay below 32.
constexpr uint32_t VN_GS_MASK = (1u << GUILD_SERVICES) - 1;
constexpr uint32_t VN_GS_TIP_PLACEMENT = 8;
constexpr uint32_t VN_GS_TIP_ALIGNMENT = 1;
constexpr float VN_GS_BUTTON_WIDTH = 120.0f;
constexpr float VN_GS_BUTTON_HEIGHT = 24.0f;
// Entry heights, the name and price rows and the gap under the help text are all multiples of
// this, so changing it moves them together.
constexpr float VN_GS_LINE = 16.0f;  // one font height of the page
constexpr float VN_GS_ICON = 24.0f;
constexpr float VN_GS_ICON_DETAIL = 64.0f;

// {name, description, icon}
struct VnGuildServiceRow {
    uint32_t name;
    uint32_t description;
    // An index into the shared image list; -1 means the service has no picture.
    int32_t icon;
};
// The row index is the service number, which is also its bit in the offered and owned masks, so
// rows must not be reordered. The icon cannot be derived from the index: the last three rows use
// 13, 11 and 12.
constexpr VnGuildServiceRow VN_GS_ROWS[GUILD_SERVICES] = {
    {VN_GS_TEXT_NONE, VN_GS_TEXT_NONE, -1},
    {986, 987, 0},
    {988, 989, 1},
    {990, 991, 2},
    {992, 993, 3},
    {994, 995, 4},
    {996, 997, 5},
    {998, 999, 6},
    {1000, 1001, 7},
    {1002, 1003, 8},
    {1004, 1005, 9},
    {1006, 1007, 10},
    {79112, 79113, 13},
    {79114, 79115, 11},
    {79116, 79117, 12},
};
// One more than the highest icon index in the table, 13; a row with a higher index needs this
// raised too.
constexpr uint32_t VN_GS_ICON_COUNT = 14;

// Shared by the list entries and the detail entry: the first entry created makes it, and the
// destructor of the last one closes it.
HFrameImageList s_serviceIconImageList = nullptr;
uint32_t s_serviceEntryCount = 0;

// The price is the return value of the guild constants lookup, whose two outputs are not needed
// here. "No service" gives 0 instead of reaching the lookup.
uint32_t VnGsPrice(uint32_t service) {
    return service < GUILD_SERVICES ? ConstGuildGetService(service, nullptr, nullptr) : 0;
}

// Coordinates are measured from the lower left corner. A missing child is skipped, so callers can
// pass a lookup's result directly, and a negative size becomes 0: a width of -20 on a narrow page
// gives an empty rectangle.
void VnGsPlace(FrameId frame, float left, float bottom, float width, float height) {
    if (!frame)
        return;
    const float at[2] = {left, bottom};
    const float size[2] = {std::max(width, 0.0f), std::max(height, 0.0f)};
    FrameSetRect(frame, at, size);
}

// ---------------------------------------------------------------------------
// Service entry

class CVnGuildServiceEntry : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    ~CVnGuildServiceEntry() override {
        // Pairs with the increment in OnFrameCreate. The pointer is reset so that the next entry
        // created after the last one is gone loads the images again.
        if (--s_serviceEntryCount == 0 && s_serviceIconImageList) {
            HandleClose(HandleFrom(s_serviceIconImageList));
            s_serviceIconImageList = nullptr;
        }
    }
    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;
    void OnFrameMouseDown(uintptr_t p1) override;
    void OnFrameMouseFocus(uintptr_t p1) override;

    void SetService(uint32_t service);
    void SetOwned(bool owned);

    uint32_t m_service = GUILD_SERVICES;
    // Decides whether the layout places the owned tag or the price; SetOwned keeps it in step with
    // which of the two is shown.
    bool m_owned = false;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    // One class draws both forms, the compact list row and the large detail entry. The style is
    // asked for each time, and it decides the children, the height and the layout.
    bool IsDetail() const {
        return FrameTestStyles(m_frameId, VN_GUILD_SERVICE_STYLE_DETAIL);
    }
};

void CVnGuildServiceEntry::OnFrameCreate(uintptr_t p1) {
    // Counted before anything can return early, so the destructor's decrement is matched even when
    // creation stops halfway.
    ++s_serviceEntryCount;
    if (!s_serviceIconImageList) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(VN_GUILD_SERVICE_ICON_ART, path);
        s_serviceIconImageList = FrameImageListCreateFromArt(
            17, 7, 18, Coord2u{64, 64}, Coord2u{256, 256}, path, VN_GS_ICON_COUNT);
    }
    const FrameId self = m_frameId;
    const bool detail = IsDetail();
    const CtlImageListImage image{s_serviceIconImageList, 0};
    // Hidden until SetService finds an icon for the service.
    if (const FrameId picture =
            FrameCreate(self, 0, VN_GUILD_SERVICE_ENTRY_CHILD_PICTURE, CtlImageListProc,
                        reinterpret_cast<uintptr_t>(&image), nullptr))
        FrameShow(picture, false);
    if (const FrameId name = FrameCreate(self, VN_GS_NAME_STYLES, VN_GUILD_SERVICE_ENTRY_CHILD_NAME,
                                         CtlTextProc, 0, nullptr)) {
        CtlTextSetLayoutFlags(name, VN_GS_TEXT_LAYOUT);
        CtlTextSetColor(name, VN_GS_COLOR_NORMAL);
        // The name's user data records which service the entry shows. Starting at "no service"
        // makes the first real SetService differ from it and fill in the texts.
        FrameSetUserData(name, GUILD_SERVICES);
    }
    // Created hidden while the price stays visible, which matches the initial m_owned of false.
    if (const FrameId owned =
            FrameCreate(self, VN_GS_OWNED_STYLES, VN_GUILD_SERVICE_ENTRY_CHILD_OWNED, CtlTextProc,
                        reinterpret_cast<uintptr_t>(TextEncodeId(VN_GS_TEXT_OWNED)), nullptr))
        FrameShow(owned, false);
    if (const FrameId price = FrameCreate(
            self, VN_GS_PRICE_STYLES, VN_GUILD_SERVICE_ENTRY_CHILD_PRICE, GmGoldProc, 0, nullptr))
        FrameSetMouseFlags(price, 0, ~0u);
    // A detail entry gets a description view and a list row gets a highlight, never both. Code
    // that uses either child therefore has to accept that the lookup finds nothing.
    if (detail) {
        const CtlViewChild page{0, CtlTextProc, 0};
        FrameCreate(self, VN_GS_VIEW_STYLES, VN_GUILD_SERVICE_ENTRY_CHILD_DESCRIPTION,
                    UiCtlViewProc, reinterpret_cast<uintptr_t>(&page), nullptr);
    } else {
        FrameCreate(self, 0, VN_GUILD_SERVICE_ENTRY_CHILD_HIGHLIGHT, GmCtlSelectionProc, 0,
                    nullptr);
    }
    if (!FrameIsValid(self))
        return;
    // The parameter is a pointer to the slot that holds the creation record's address. The page
    // makes its detail entry without a record, so that entry stays blank until UpdateDetail sends
    // it a service.
    const auto* create = p1 ? reinterpret_cast<const VnGuildServiceEntryCreate*>(
                                  *reinterpret_cast<const uintptr_t*>(p1))
                            : nullptr;
    if (create) {
        SetService(create->service);
        SetOwned(create->owned != 0);
    }
}

void CVnGuildServiceEntry::SetService(uint32_t service) {
    const FrameId name = Child(VN_GUILD_SERVICE_ENTRY_CHILD_NAME);
    // Setting the service already shown does nothing, which saves the text, price and picture
    // updates.
    if (!name || FrameGetUserData(name) == service)
        return;
    FrameSetUserData(name, service);
    m_service = service;
    if (const FrameId picture = Child(VN_GUILD_SERVICE_ENTRY_CHILD_PICTURE)) {
        const int32_t icon = VnGuildServiceGetIcon(service);
        if (icon >= 0 && s_serviceIconImageList)
            FrameSendMsg(picture, CTLIMAGELIST_MSG_SET_INDEX, uint32_t(icon), 0);
        // A service without an icon hides the picture; the image index is left as it was.
        FrameShow(picture, icon >= 0);
    }
    CtlTextSetText(name, TextEncodeId(VnGuildServiceGetNameText(service)));
    if (const FrameId price = Child(VN_GUILD_SERVICE_ENTRY_CHILD_PRICE))
        FrameSendMsg(price, GOLD_MSG_SET_AMOUNT, VnGsPrice(service), 0);
    // Only the detail form has this view; the text goes to the page inside it, not to the view
    // itself.
    if (const FrameId view = Child(VN_GUILD_SERVICE_ENTRY_CHILD_DESCRIPTION))
        if (const FrameId text = CtlViewGetPage(view))
            CtlTextSetText(text, TextEncodeId(VnGuildServiceGetDescriptionText(service)));
}

void CVnGuildServiceEntry::SetOwned(bool owned) {
    // The tag's visibility is compared as well as the flag, so the call still acts when the two
    // disagree.
    if (owned == m_owned && FrameIsShown(Child(VN_GUILD_SERVICE_ENTRY_CHILD_OWNED)) == owned)
        return;
    m_owned = owned;
    if (const FrameId tag = Child(VN_GUILD_SERVICE_ENTRY_CHILD_OWNED))
        FrameShow(tag, owned);
    if (const FrameId price = Child(VN_GUILD_SERVICE_ENTRY_CHILD_PRICE))
        FrameShow(price, !owned);
    // The layout places only the visible one of tag and price, so the one just shown needs a new
    // layout to get its rectangle.
    FrameRequestLayout(m_frameId);
}

void CVnGuildServiceEntry::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    if (!calc || !calc->outSize)
        return;
    calc->outSize[0] = calc->availableWidth;
    // A list row is as high as the larger of two text lines and the icon, plus 4 for margins:
    // max(32, 24) + 4 = 36.
    calc->outSize[1] =
        IsDetail() ? VN_GUILD_SERVICE_DETAIL_HEIGHT : std::max(2 * VN_GS_LINE, VN_GS_ICON) + 4;
}

// Works inward from both sides. In a list row 300 wide the picture takes 4 to 28, the price or tag
// 186 to 296, and the name the 150 units from 32 to 182.
void CVnGuildServiceEntry::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    const bool detail = IsDetail();
    float left = 0, right = layout.clientWidth;
    const float bottom = detail ? 0 : 2, top = layout.clientHeight - (detail ? 0 : 2);
    VnGsPlace(Child(VN_GUILD_SERVICE_ENTRY_CHILD_HIGHLIGHT), 0, bottom, right, top - bottom);
    left += 4;
    right -= 4;
    const float icon = detail ? VN_GS_ICON_DETAIL : VN_GS_ICON;
    VnGsPlace(Child(VN_GUILD_SERVICE_ENTRY_CHILD_PICTURE), left, top - 2 - icon, icon, icon);
    left += icon + 4;
    const float priceWidth = detail ? 130.0f : 110.0f;
    // Tag and price share one place at the right end, and only the visible one is moved there.
    const FrameId tail = m_owned ? Child(VN_GUILD_SERVICE_ENTRY_CHILD_OWNED)
                                 : Child(VN_GUILD_SERVICE_ENTRY_CHILD_PRICE);
    VnGsPlace(tail, right - priceWidth, top - 2 - VN_GS_LINE, priceWidth, VN_GS_LINE);
    right -= priceWidth + 4 + (detail ? 10.0f : 0.0f);
    VnGsPlace(Child(VN_GUILD_SERVICE_ENTRY_CHILD_NAME), left, top - 2 - 2 * VN_GS_LINE,
              right - left, 2 * VN_GS_LINE);
    // The description starts at 2 and ends 50 below the top, while the name ends 34 below it,
    // which leaves one text line free between them.
    if (detail)
        VnGsPlace(Child(VN_GUILD_SERVICE_ENTRY_CHILD_DESCRIPTION), left, 2, right - left,
                  top - 4 - 3 * VN_GS_LINE);
}

void CVnGuildServiceEntry::OnFrameMouseDown(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    if (!mouse || mouse->button != 0)
        return;
    // Code 8 reports a single press and 9 a double click. The page receives them through the
    // list's item notification and presses the buy button on 9.
    FrameNotifyParent(m_frameId, (mouse->flags & FRAME_MOUSE_DOUBLE) ? 9 : 8, 0, 0);
}

void CVnGuildServiceEntry::OnFrameMouseFocus(uintptr_t p1) {
    // A detail entry has no highlight, so the mouse leaves it unchanged. The focus state is passed
    // on as it came.
    if (const FrameId highlight = Child(VN_GUILD_SERVICE_ENTRY_CHILD_HIGHLIGHT))
        FrameSendMsg(highlight, GM_CTL_SELECTION_MSG_HIGHLIGHT, p1, 0);
}

bool CVnGuildServiceEntry::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                        uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    // Relies on the entry's message numbers forming one range from UNSELECT to SET_SERVICE. A
    // message added between them needs its own case, because the default case treats what is left
    // as SET_SERVICE.
    if (msg < VN_GUILD_SERVICE_ENTRY_MSG_UNSELECT || msg > VN_GUILD_SERVICE_ENTRY_MSG_SET_SERVICE)
        return false;
    ASSERT_TEXT(*hdr->param, "*hdr.param");
    CVnGuildServiceEntry* entry = Ptr<CVnGuildServiceEntry>(*hdr);
    *result = 0;
    switch (msg) {
        case VN_GUILD_SERVICE_ENTRY_MSG_UNSELECT:
        case VN_GUILD_SERVICE_ENTRY_MSG_SELECT: {
            // Select and unselect differ only in this flag, which sets both the pressed look and
            // the name's colour.
            const bool selected = msg == VN_GUILD_SERVICE_ENTRY_MSG_SELECT;
            if (const FrameId highlight = entry->Child(VN_GUILD_SERVICE_ENTRY_CHILD_HIGHLIGHT))
                FrameSendMsg(highlight, GM_CTL_SELECTION_MSG_PRESSED, selected ? 1 : 0, 0);
            if (const FrameId name = entry->Child(VN_GUILD_SERVICE_ENTRY_CHILD_NAME))
                CtlTextSetColor(name, selected ? VN_GS_COLOR_SELECTED : VN_GS_COLOR_NORMAL);
            break;
        }
        case VN_GUILD_SERVICE_ENTRY_MSG_SET_OWNED:
            entry->SetOwned(p1 != 0);
            break;
        default:
            entry->SetService(uint32_t(p1));
            break;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The page

class CVnGuildAddService : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameLayout(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;

    // Bit n is set when the guild owns service n. It is filled from the service record and gains a
    // bit in Done.
    uint32_t m_ownedMask = 0;
    // The service whose purchase awaits an answer. Buy sets it, Failed and Done clear it, and
    // while it is set the buy button is disabled and transaction messages are accepted.
    uint32_t m_pendingService = GUILD_SERVICES;

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    // The list is the page inside the scrolling view, so messages and lookups must go to it and
    // not to the child itself.
    FrameId List() const {
        const FrameId view = Child(VN_GUILD_SERVICE_CHILD_LIST);
        return view ? CtlViewGetPage(view) : 0;
    }
    uint32_t Selection() const;
    bool Owns(uint32_t service) const {
        // The range check comes first and keeps the shift within the mask; "no service" is never
        // owned.
        return service < GUILD_SERVICES && (m_ownedMask >> service & 1u) != 0;
    }
    void UpdateBuyButton() const;
    void UpdateDetail() const;
    void Buy();
    void Failed(uint32_t errorCode);
    void Done();
};

// A missing list, an empty selection and an unknown item code all come back as GUILD_SERVICES, so
// callers test a single value.
uint32_t CVnGuildAddService::Selection() const {
    const FrameId list = List();
    uint32_t selected = GUILD_SERVICES;
    if (!list || !CtlFrameListGetSelection(list, &selected) || selected >= GUILD_SERVICES)
        return GUILD_SERVICES;
    return selected;
}

void CVnGuildAddService::OnFrameCreate(uintptr_t p1) {
    const auto* service =
        p1 ? reinterpret_cast<const VnServiceDesc*>(*reinterpret_cast<const uintptr_t*>(p1))
           : nullptr;
    ASSERT_TEXT(service, "msg.createParam");
    ASSERT_TEXT(service->kind == CHAR_TRANSACTION_GUILD_ADD_SERVICE,
                "tabDesc->service == CHAR_TRANSACTION_GUILD_ADD_SERVICE");
    // The masks are the server's: only the bits that name services count.
    uint32_t offered = service->words[0];
    const uint32_t owned = service->words[1];
    // Logged before the masks are cut down, so the line shows the values as they arrived.
    if ((offered | owned) & ~VN_GS_MASK)
        LogMsg(LOG_DEBUG, "Vendor: guild service masks %#x/%#x name unknown services; ignored",
               offered, owned);
    offered &= VN_GS_MASK;
    m_ownedMask = owned & VN_GS_MASK;

    const FrameId self = m_frameId;
    FrameRegisterMsg(self, VN_UI_TRANSACTION_FAILED);
    FrameRegisterMsg(self, VN_UI_TRANSACTION_DONE);
    // The buy button depends on the player's gold, so it has to be checked again whenever the gold
    // changes.
    FrameRegisterMsg(self, FRAME_MSG_GAME + ITEM_UI_GOLD);
    FrameCreate(self, VN_GS_HELP_STYLES, VN_GUILD_SERVICE_CHILD_HELP, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(VN_GS_TEXT_HELP)), nullptr);
    if (const FrameId buy = FrameCreate(self, VN_GS_BTN_STYLES, VN_GUILD_SERVICE_CHILD_BUY,
                                        UiCtlBtnProc, 0, nullptr)) {
        CtlBtnSetText(buy, TextEncodeId(VN_GS_TEXT_BUY));
        const float offset[2] = {0, 0};
        FrameSetTipPlacement(buy, VN_GS_TIP_PLACEMENT, VN_GS_TIP_ALIGNMENT, offset);
    }
    if (const FrameId close = FrameCreate(self, VN_GS_BTN_STYLES, VN_GUILD_SERVICE_CHILD_CLOSE,
                                          UiCtlBtnProc, 0, nullptr))
        CtlBtnSetText(close, TextEncodeId(VN_GS_TEXT_CLOSE));
    const CtlViewChild page{VN_GS_LIST_STYLES, CtlFrameListSelectProc, 0};
    if (const FrameId view =
            FrameCreate(self, VN_GS_VIEW_STYLES, VN_GUILD_SERVICE_CHILD_LIST, UiCtlViewProc,
                        reinterpret_cast<uintptr_t>(&page), nullptr))
        FramePushClass(view, UiCtlBackgroundProc, 0);
    // Made without a creation record; it is filled when a service is selected.
    FrameCreate(self, VN_GS_DETAIL_STYLES, VN_GUILD_SERVICE_CHILD_DETAIL, VnGuildServiceEntryProc,
                0, nullptr);
    // Creating the children can end with this frame destroyed, so no member may be used before
    // this check.
    if (!FrameIsValid(self))
        return;
    if (const FrameId list = List()) {
        // Entries are added in ascending service number, and that number is also the item code.
        // Selection and Done depend on this to turn codes into services and back.
        for (uint32_t bit = 0; bit < GUILD_SERVICES; ++bit) {
            if (!(offered >> bit & 1u))
                continue;
            ASSERT_TEXT(!CtlFrameListGetItemFrameId(list, bit),
                        "!CtlFrameListGetItemFrameId(listFrame, service)");
            // The record lives only for this pass of the loop; the entry copies its two values
            // while it is being created.
            const VnGuildServiceEntryCreate create{bit, Owns(bit) ? 1u : 0u};
            CtlFrameListAddItem(list, 0, bit, VnGuildServiceEntryProc,
                                reinterpret_cast<uintptr_t>(&create));
        }
    }
    // With nothing selected no selection notification updates the button, so its first state is
    // set here. A selection goes through OnFrameNotify instead, which makes the same two calls.
    if (Selection() == GUILD_SERVICES) {
        UpdateBuyButton();
        UpdateDetail();
    }
}

void CVnGuildAddService::UpdateBuyButton() const {
    const FrameId buy = Child(VN_GUILD_SERVICE_CHILD_BUY);
    if (!buy)
        return;
    TextBuffer tip;
    // The button's state is worked out afresh from selection, owned services, pending request and
    // gold, so this must run after any of the four changes.
    const bool enabled = VnGuildServiceBuyState(
        Selection(), m_ownedMask, m_pendingService != GUILD_SERVICES, ItemCliGetGold(), &tip);
    FrameEnable(buy, enabled);
    // A tip gives the reason for a disabled button; an empty one removes the old tip, which would
    // otherwise still describe an earlier selection.
    if (tip.Count() && tip[0])
        FrameSetTip(buy, 0, UiTipTextProc, tip.Ptr(), uint32_t(tip.Count() * sizeof(char16_t)));
    else
        FrameClearTip(buy);
}

void CVnGuildAddService::UpdateDetail() const {
    const uint32_t selection = Selection();
    const FrameId detail = Child(VN_GUILD_SERVICE_CHILD_DETAIL);
    // Without a selection the detail entry keeps what it last showed.
    if (selection == GUILD_SERVICES || !detail)
        return;
    FrameSendMsg(detail, VN_GUILD_SERVICE_ENTRY_MSG_SET_SERVICE, selection, 0);
    FrameSendMsg(detail, VN_GUILD_SERVICE_ENTRY_MSG_SET_OWNED, Owns(selection) ? 1 : 0, 0);
}

void CVnGuildAddService::Buy() {
    const uint32_t selection = Selection();
    const uint32_t price = VnGsPrice(selection);
    // The four asserts repeat the conditions under which VnGuildServiceBuyState enables the
    // button, the only way into this method. Loosening the button's rule means changing these as
    // well.
    ASSERT_TEXT(m_pendingService == GUILD_SERVICES, "GUILD_SERVICES == m_pendingService");
    ASSERT_TEXT(selection != GUILD_SERVICES, "GUILD_SERVICES != selection");
    ASSERT_TEXT(!Owns(selection), "!ServiceIsOwned(selection)");
    ASSERT_TEXT(price <= ItemCliGetGold(), "gold <= ItemCliGetGold()");
    // Set before the button update, which then disables the button and prevents a second request,
    // and before the send, since an answer is ignored while nothing is pending.
    m_pendingService = selection;
    UpdateBuyButton();
    CharCliSendMsg52(price, selection, nullptr, 0);  // {gold, service, no items}
}

void CVnGuildAddService::Failed(uint32_t errorCode) {
    // Cleared before the button update so that the same service can be bought again; the owned
    // mask does not change on a failure.
    m_pendingService = GUILD_SERVICES;
    UpdateBuyButton();
    // The new box uses the same child code, so the previous one has to go first.
    if (const FrameId old = Child(VN_GUILD_SERVICE_CHILD_ERROR))
        FrameDestroy(old);
    UiErrorCreateBox(
        m_frameId, VN_GUILD_SERVICE_CHILD_ERROR,
        TextEncodeId(VnTransactionGetErrorText(CHAR_TRANSACTION_GUILD_ADD_SERVICE, errorCode)),
        false, false);
}

void CVnGuildAddService::Done() {
    // The bought service comes from the pending request and not from the selection, which the
    // player may have moved while waiting.
    const uint32_t service = m_pendingService;
    const FrameId list = List();
    const FrameId entry = list ? CtlFrameListGetItemFrameId(list, service) : 0;
    ASSERT_TEXT(entry, "serviceFrame");
    // Only the list entry is marked here; the detail entry is a separate frame and follows below
    // if it shows the same service.
    FrameSendMsg(entry, VN_GUILD_SERVICE_ENTRY_MSG_SET_OWNED, 1, 0);
    TextBuffer name;
    TextEncodeIdBuf(&name, VnGuildServiceGetNameText(service));
    CommCliShowCodedText(
        VN_GS_CHAT_CHANNEL,
        TextEncodeFormat(VN_GUILD_SERVICE_TEXT_BOUGHT, {TextCoded(TEXT_PARAM_CODED1, name.Ptr())}));
    // Must come before the two updates below, which read the mask; otherwise the service would
    // still look unowned and could be offered again. Buying service 3 with mask 0x2 gives 0xA.
    m_ownedMask |= 1u << service;
    m_pendingService = GUILD_SERVICES;
    // If the player has selected another service meanwhile, the detail entry shows that one and
    // needs no change.
    if (Selection() == service)
        UpdateDetail();
    UpdateBuyButton();
}

void CVnGuildAddService::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify || notify->notifyId < FRAME_NOTIFY_EX)
        return;
    switch (notify->childCode) {
        case VN_GUILD_SERVICE_CHILD_BUY:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                Buy();
            break;
        case VN_GUILD_SERVICE_CHILD_CLOSE:
            // The page cannot close the window itself; it asks its parent, and the request reaches
            // the vendor frame through the page control.
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, VN_PAGE_NOTIFY_CLOSE, 0, 0);
            break;
        case VN_GUILD_SERVICE_CHILD_LIST:
            if (notify->notifyId == CTL_FRAME_LIST_NOTIFY_SELECTED) {
                UpdateBuyButton();
                UpdateDetail();
            } else if (notify->notifyId == CTL_FRAME_LIST_NOTIFY_ITEM) {
                // The list wraps the entry's notification, so the entry's own code, 9 for a double
                // click, is in the inner record.
                const auto* item = reinterpret_cast<const FrameMsgNotify*>(notify->notifyData);
                const FrameId buy = Child(VN_GUILD_SERVICE_CHILD_BUY);
                // A double click presses the button, which only acts when enabled.
                if (item && item->notifyId == 9 && buy && FrameIsEnabled(buy))
                    CtlBtnPress(buy);
            }
            break;
        default:
            break;
    }
}

void CVnGuildAddService::OnFrameLayout(uintptr_t p1) {
    const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
    const float w = layout.clientWidth, h = layout.clientHeight;
    if (w <= 0 || h <= 0)
        return;
    // These two edges close in on each other as help text, buttons and detail entry take their
    // share, and the list gets what is left. With a height of 400, help text 32 high and no detail
    // entry it runs from 24 to 352.
    float top = h, bottom = 0;
    if (const FrameId help = Child(VN_GUILD_SERVICE_CHILD_HELP)) {
        const float available[2] = {w, h};
        float size[2] = {0, 0};
        // The help text's height depends on how it fits the page's width, so it is measured at
        // each layout.
        FrameCalcSize(help, available, size);
        VnGsPlace(help, 0, top - size[1], w, size[1]);
        top -= size[1] + VN_GS_LINE;
    }
    // The buttons sit side by side at the lower right, close outermost and buy to its left.
    VnGsPlace(Child(VN_GUILD_SERVICE_CHILD_CLOSE), w - VN_GS_BUTTON_WIDTH, 0, VN_GS_BUTTON_WIDTH,
              VN_GS_BUTTON_HEIGHT);
    VnGsPlace(Child(VN_GUILD_SERVICE_CHILD_BUY), w - 2 * VN_GS_BUTTON_WIDTH, 0, VN_GS_BUTTON_WIDTH,
              VN_GS_BUTTON_HEIGHT);
    bottom += VN_GS_BUTTON_HEIGHT;
    if (const FrameId detail = Child(VN_GUILD_SERVICE_CHILD_DETAIL)) {
        // The list keeps at least half of the page.
        const bool fits = VN_GUILD_SERVICE_DETAIL_HEIGHT <= h / 2;
        // A hidden detail entry takes no space, so the list then reaches down to the buttons.
        FrameShow(detail, fits);
        if (fits) {
            VnGsPlace(detail, 0, bottom, w, VN_GUILD_SERVICE_DETAIL_HEIGHT);
            bottom += VN_GUILD_SERVICE_DETAIL_HEIGHT;
        }
    }
    VnGsPlace(Child(VN_GUILD_SERVICE_CHILD_LIST), 0, bottom, w, top - bottom);
}

bool CVnGuildAddService::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                                      uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    if (msg != VN_UI_TRANSACTION_FAILED && msg != VN_UI_TRANSACTION_DONE &&
        msg != FRAME_MSG_GAME + ITEM_UI_GOLD)
        return false;
    // Without a page object the message is left unhandled, as everything below works on the
    // object.
    if (!hdr->param || !*hdr->param)
        return false;
    *result = 0;
    CVnGuildAddService* page = Ptr<CVnGuildAddService>(*hdr);
    // Handled before the parameter is looked at, because the button update reads the current gold
    // itself.
    if (msg == FRAME_MSG_GAME + ITEM_UI_GOLD) {
        page->UpdateBuyButton();
        return true;
    }
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    // The broadcast reaches this page for other services too, so both the kind and a pending
    // request must match. Anything else counts as handled but changes nothing.
    if (!words || words[0] != CHAR_TRANSACTION_GUILD_ADD_SERVICE ||
        page->m_pendingService == GUILD_SERVICES)
        return true;
    // The second word, the error code, is read for a failure only; the completion message carries
    // just the service.
    if (msg == VN_UI_TRANSACTION_FAILED)
        page->Failed(words[1]);
    else
        page->Done();
    return true;
}

}  // namespace

uint32_t VnGuildServiceGetNameText(uint32_t service) {
    return service < GUILD_SERVICES ? VN_GS_ROWS[service].name : VN_GS_TEXT_NONE;
}

uint32_t VnGuildServiceGetDescriptionText(uint32_t service) {
    return service < GUILD_SERVICES ? VN_GS_ROWS[service].description : VN_GS_TEXT_NONE;
}

// The result -1 tells SetService to hide the picture.
int32_t VnGuildServiceGetIcon(uint32_t service) {
    return service < GUILD_SERVICES ? VN_GS_ROWS[service].icon : -1;
}

// Decides whether the button is enabled and, if not, why. The checks go from "nothing to buy now"
// to owned to price, and the first that fails sets the outcome; the tip stays empty when buying is
// possible, when nothing is selected and while a request is pending.
bool VnGuildServiceBuyState(uint32_t selection, uint32_t ownedMask, bool pending, uint32_t gold,
                            TextBuffer* tip) {
    tip->SetCount(0);
    // Also ensures that the shift of the owned mask below stays in range.
    if (pending || selection >= GUILD_SERVICES)
        return false;
    TextBuffer name;
    TextEncodeIdBuf(&name, VnGuildServiceGetNameText(selection));
    if (ownedMask >> selection & 1u) {
        TextEncodeFormatBuf(tip, VN_GUILD_SERVICE_TEXT_OWNED_TIP,
                            {TextCoded(TEXT_PARAM_CODED1, name.Ptr())});
        return false;
    }
    const uint32_t price = VnGsPrice(selection);
    // Exactly the price is enough: 500 gold buys a service for 500.
    if (gold >= price)
        return true;
    TextBuffer missing;
    // The tip names the missing amount: a price of 500 with 300 gold gives 200. The subtraction
    // cannot wrap, because gold is below the price here.
    const char16_t* formatted = ItemCliFormatGold(price - gold, 0);
    TextEncodeFormatBuf(tip, VN_GUILD_SERVICE_TEXT_GOLD_TIP,
                        {TextCoded(TEXT_PARAM_CODED1, name.Ptr()),
                         TextCoded(TEXT_PARAM_CODED1 + 1, formatted ? formatted : u"")});
    return false;
}

uint32_t VnGuildAddServicePageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnGuildAddService>(hdr, p1, p2);
}

// Used for the list items as well as the page's detail entry; the frame's styles decide which form
// it takes.
uint32_t VnGuildServiceEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnGuildServiceEntry>(hdr, p1, p2);
}
