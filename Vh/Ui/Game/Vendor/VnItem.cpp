// The vendor item entry, the quantity edit and the error texts (see
// VnItem.h).
#include "Vh/Ui/Game/Vendor/VnItem.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditModel.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/Controls/GmCtlItemImage.h"
#include "Vh/Ui/Game/GmTipItem.h"

#include <cstdio>

// ---------------------------------------------------------------------------
// Error texts

namespace {

// Shown for codes without a text of their own and for codes past the end of the table.
constexpr uint32_t VN_ERROR_TEXT_DEFAULT = 1084;
// Indexed directly by error code, so position is meaning: a new entry goes at the end, and a code
// without its own text still needs a placeholder. The ids do not follow the codes in order (code 8
// gives 1089, code 9 gives 1087), so they cannot be computed from them.
constexpr uint32_t VN_ERROR_TEXTS[] = {
    VN_ERROR_TEXT_DEFAULT,  // 0
    58771,                  // 1
    VN_ERROR_TEXT_DEFAULT,  // 2: by service, below
    1083,                   // 3
    VN_ERROR_TEXT_DEFAULT,  // 4
    1085,                   // 5
    1086,                   // 6
    1088,                   // 7
    1089,                   // 8
    1087,                   // 9
    1055,                   // 10
    1064,                   // 11
    1035,                   // 12
    VN_ERROR_TEXT_DEFAULT,  // 13
    1034,                   // 14
    1091,                   // 15
    VN_ERROR_TEXT_DEFAULT,  // 16
    1090,                   // 17
    1092,                   // 18
    1093,                   // 19
};

}  // namespace

// Code 2 is the only one whose text depends on the service, so it is settled before the table is
// read. For example, code 2 gives 1033 for CHAR_TRANSACTION_GUILD_REGISTER but 1084 for
// CHAR_TRANSACTION_BUY, while code 9 gives 1087 for both.
uint32_t VnTransactionGetErrorText(uint32_t service, uint32_t errorCode) {
    if (errorCode == 2) {
        if (service == CHAR_TRANSACTION_ACCT_NAME_SET)
            return 58770;
        if (service == CHAR_TRANSACTION_GUILD_REGISTER)
            return 1033;
        return VN_ERROR_TEXT_DEFAULT;
    }
    // The code is unsigned, so this one comparison bounds the index: 19 reads the last entry, 20
    // and above take the default.
    return errorCode < std::size(VN_ERROR_TEXTS) ? VN_ERROR_TEXTS[errorCode]
                                                 : VN_ERROR_TEXT_DEFAULT;
}

// ---------------------------------------------------------------------------
// Item entry

namespace {

constexpr uint32_t VN_ITEM_CHILD_STYLES = 0x300;
constexpr uint32_t VN_ITEM_VIEW_STYLES = 0x20000;
constexpr uint32_t VN_ITEM_DESCRIPTION_STYLES = 0x40000;
constexpr uint32_t VN_ITEM_PICTURE_FLAGS = 2;
// The plain flags (2) with bit 0x40 added, so switching between the two values changes only that
// bit.
constexpr uint32_t VN_ITEM_PICTURE_FLAGS_WORN = 0x42;
constexpr uint32_t VN_ITEM_GAMEPAD_FLAGS = 48;
constexpr uint32_t VN_ITEM_NAME_LAYOUT_FLAGS = 16;
constexpr int32_t VN_ITEM_DETAIL_TEXT_STYLE = 7;
constexpr uint32_t VN_ITEM_TIP_TEXT_FLAGS = 255;
constexpr uint32_t VN_ITEM_TEXT_NO_DESCRIPTION = 1;
// Tooltip placements: beside the entry on the screen's emptier side.
constexpr uint32_t VN_ITEM_TIP_RIGHT_HALF[2] = {3, 12};
constexpr uint32_t VN_ITEM_TIP_LEFT_HALF[2] = {5, 10};

}  // namespace

FrameId CVnItem::Child(uint32_t code) const {
    return FrameGetChild(m_frameId, code);
}

// Asks the frame for its style on each call instead of keeping a copy, so the answer also holds
// for derived entries.
bool CVnItem::IsDetail() const {
    return FrameTestStyles(m_frameId, VN_ITEM_STYLE_DETAIL) != 0;
}

// Builds the children first and sets the item last, because SetItem and Refresh find their targets
// through Child and skip a child that does not exist yet.
void CVnItem::OnFrameCreate(uintptr_t p1) {
    const FrameId self = m_frameId;
    const uint32_t styles = FrameTestStyles(self, VN_ITEM_STYLE_DETAIL | VN_ITEM_STYLE_FORM);
    const bool detail = styles & VN_ITEM_STYLE_DETAIL;
    FrameRegisterMsg(self, VN_ITEM_UI_ICON_REPLACED);
    FrameRegisterMsg(self, VN_ITEM_UI_CHANGED);
    const GmCtlItemImageCreate picture{VN_ITEM_PICTURE_FLAGS, 0, 0, 0};
    FrameCreate(self, VN_ITEM_CHILD_STYLES, VN_ITEM_CHILD_PICTURE, GmCtlItemImageProc,
                reinterpret_cast<uintptr_t>(&picture), nullptr);
    if (const FrameId name = FrameCreate(self, VN_ITEM_CHILD_STYLES, VN_ITEM_CHILD_NAME,
                                         CtlTextMlProc, 0, nullptr)) {
        FrameSetMouseFlags(name, 0, ~0u);
        CtlTextMlSetLayoutFlags(name, VN_ITEM_NAME_LAYOUT_FLAGS);
        if (detail)
            FrameSetTextStyle(name, VN_ITEM_DETAIL_TEXT_STYLE);
    }
    if (const FrameId highlight = FrameCreate(self, VN_ITEM_CHILD_STYLES, VN_ITEM_CHILD_HIGHLIGHT,
                                              GmCtlSelectionProc, 0, nullptr))
        FrameSetLayer(highlight, -1);
    // The text sits on a page inside the view, so Refresh has to go through CtlViewGetPage to
    // reach it. In the list variant this child does not exist.
    if (detail) {
        if (const FrameId view = FrameCreate(self, VN_ITEM_VIEW_STYLES, VN_ITEM_CHILD_DESCRIPTION,
                                             UiCtlViewProc, 0, nullptr))
            CtlViewSetPage(view, CtlViewChild{VN_ITEM_DESCRIPTION_STYLES, CtlTextMlProc, 0});
    }
    if (styles & VN_ITEM_STYLE_FORM)
        FrameApplyForm(self, detail ? u"VnItem-Detail" : u"VnItem");
    // p1 points to a word that in turn holds the address of the create parameter, hence the two
    // steps. Without a parameter, or with item id 0, the entry starts empty and waits for
    // VN_ITEM_MSG_SET_INFO.
    const auto* info =
        p1 ? reinterpret_cast<const VnItemInfo*>(*reinterpret_cast<uintptr_t*>(p1)) : nullptr;
    if (info && info->itemId)
        SetItem(*info);
}

// Stores the id before anything else, since SetTip, Refresh and RefreshOverlay all read m_itemId.
// SetTip and Refresh are virtual, so a derived entry's versions run from here too.
void CVnItem::SetItem(const VnItemInfo& info) {
    m_itemId = info.itemId;
    if (const FrameId picture = Child(VN_ITEM_CHILD_PICTURE)) {
        const GmCtlItemImageSetItem item{0, m_itemId, GM_CTL_ITEM_TYPE_ITEM};
        FrameSendMsg(picture, GM_ITEM_IMAGE_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&item), 0);
    }
    // Only list rows get a tooltip and gamepad flags; the detail variant already shows the
    // description in its view.
    if (!IsDetail()) {
        SetTip();
        FrameSetGamepadFlags(m_frameId, VN_ITEM_GAMEPAD_FLAGS, 0);
    }
    Refresh(true);
}

// The base leaves the flags as they are. Refresh compares them with the defaults afterwards, so an
// override that changes them affects the name but not the description.
void CVnItem::AdjustShowFlags(uint32_t* itemShowFlags) {
    ASSERT_TEXT(itemShowFlags, "itemShowFlags");
}

// The tooltip record carries the item id itself, so it has to be set again whenever the entry gets
// another item; SetItem does that.
void CVnItem::SetTip() {
    const GmTipItemCreate tip{m_itemId, VN_ITEM_TIP_TEXT_FLAGS};
    FrameSetTip(m_frameId, 0, GmTipItemProc, &tip, sizeof(tip));
}

void CVnItem::RefreshOverlay() const {
    const FrameId picture = Child(VN_ITEM_CHILD_PICTURE);
    if (!picture)
        return;
    // The entry may still name an item the server has taken away.
    const bool known = m_itemId && ItemCliValidate(m_itemId);
    // The inventory and equipment queries run only for an id that ItemCliValidate accepts. An item
    // counts as worn when it is in the inventory and either belongs to an equip set or has a slot;
    // ITEM_EQUIP_SLOTS here stands for having no slot.
    const bool worn =
        known && ItemCliIsInInventory(m_itemId) &&
        (ItemCliGetEquipSetMask(m_itemId) || ItemCliGetEquipSlot(m_itemId) != ITEM_EQUIP_SLOTS);
    // Sent in both cases, so an item that was taken off or has vanished loses the worn flag again.
    FrameSendMsg(picture, GM_ITEM_IMAGE_MSG_SET_FLAGS,
                 worn ? VN_ITEM_PICTURE_FLAGS_WORN : VN_ITEM_PICTURE_FLAGS, 0);
}

// Safe to call at any time for the current m_itemId: an id of 0 or one that fails validation ends
// up with an empty name and, in the detail variant, the placeholder description.
void CVnItem::Refresh(bool /*reset*/) {
    RefreshOverlay();
    // A context other than 0 selects 79 instead of 77, which adds the bit of value 2.
    const uint32_t defaultFlags = m_context ? VN_ITEM_SHOW_FLAGS_CONTEXT : VN_ITEM_SHOW_FLAGS;
    uint32_t flags = defaultFlags;
    AdjustShowFlags(&flags);
    const char16_t* name = nullptr;
    const char16_t* description = nullptr;
    const bool known = m_itemId && ItemCliValidate(m_itemId);
    if (known)
        ItemCliGetTextDefault(m_itemId, flags, m_context, &name, &description);
    // The name goes to its child before the second query below, which overwrites the name pointer.
    if (const FrameId child = Child(VN_ITEM_CHILD_NAME))
        CtlTextMlSetText(child, name ? name : u"");
    if (!IsDetail())
        return;
    // AdjustShowFlags may change only the name, so when it altered the flags the description is
    // fetched again with the defaults. With unchanged flags the first query already gave the right
    // text.
    if (known && flags != defaultFlags)
        ItemCliGetTextDefault(m_itemId, defaultFlags, m_context, &name, &description);
    // Covers an item whose description is null or empty as well as an unknown item, for which no
    // query ran.
    if (!description || !description[0])
        description = TextEncodeId(VN_ITEM_TEXT_NO_DESCRIPTION);
    if (const FrameId view = Child(VN_ITEM_CHILD_DESCRIPTION))
        if (const FrameId page = CtlViewGetPage(view))
            CtlTextMlSetText(page, description);
}

void CVnItem::OnFrameMouseDown(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    if (!mouse || mouse->button != 0)
        return;
    // One press sends one notification: a press with the double flag reports 9 in place of 8. The
    // entry does not select itself here; the highlight's pressed state changes with messages 86
    // and 87.
    FrameNotifyParent(m_frameId,
                      (mouse->flags & FRAME_MOUSE_DOUBLE) ? VN_ITEM_NOTIFY_DOUBLE_CLICKED
                                                          : VN_ITEM_NOTIFY_CLICKED,
                      0, 0);
}

// Passes the focus state in p1 straight on to the highlight. The detail variant ignores the mouse.
void CVnItem::OnFrameMouseFocus(uintptr_t p1) {
    if (IsDetail())
        return;
    if (const FrameId highlight = Child(VN_ITEM_CHILD_HIGHLIGHT))
        FrameSendMsg(highlight, GM_CTL_SELECTION_MSG_HIGHLIGHT, p1, 0);
}

// Compares the horizontal middle of the entry with the middle of the screen. On a screen 1920
// wide, an entry from 1400 to 1600 has its middle at 1500, beyond 960, and takes the right-half
// pair {3, 12}; an entry exactly in the middle takes the left-half pair. It runs on each
// FRAME_MSG_PLACED, so the side follows the entry when it moves.
void CVnItem::PlaceTip() const {
    float frame[4] = {}, client[4] = {}, clip[4] = {};
    FrameGetRects(m_frameId, frame, client, clip);
    float screen[2] = {};
    FrameGetScreenExtent(screen);
    const bool right = (frame[0] + frame[2]) / 2 > screen[0] / 2;
    const uint32_t* placement = right ? VN_ITEM_TIP_RIGHT_HALF : VN_ITEM_TIP_LEFT_HALF;
    const float offset[2] = {0, 0};
    FrameSetTipPlacement(m_frameId, placement[0], placement[1], offset);
}

// Returns true when the message is dealt with here and false to let it go on. It is static, so it
// must find the object through hdr->param itself.
bool CVnItem::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    const bool control = msg >= VN_ITEM_MSG_UNSELECT && msg <= VN_ITEM_MSG_SET_CONTEXT;
    if (!control && msg != FRAME_MSG_PLACED && msg != VN_ITEM_UI_CHANGED &&
        msg != VN_ITEM_UI_ICON_REPLACED)
        return false;
    // Placement and broadcasts can come while the frame has no object; they are passed on. A
    // control message in that state is a caller's error and hits the assertion below.
    if (!control && (!hdr->param || !*hdr->param))
        return false;
    ASSERT_TEXT(*hdr->param, "*hdr.param");
    CVnItem* item = Ptr<CVnItem>(*hdr);
    *result = 0;
    switch (msg) {
        case VN_ITEM_MSG_UNSELECT:
        case VN_ITEM_MSG_SELECT:
            if (const FrameId highlight = item->Child(VN_ITEM_CHILD_HIGHLIGHT))
                FrameSendMsg(highlight, GM_CTL_SELECTION_MSG_PRESSED,
                             msg == VN_ITEM_MSG_SELECT ? 1 : 0, 0);
            return true;
        // With the id at 0, the two item broadcasts no longer match this entry, and
        // VN_ITEM_MSG_GET_ITEM answers 0.
        case VN_ITEM_MSG_CLEAR:
            item->m_itemId = 0;
            FrameSetGamepadFlags(item->m_frameId, 0, VN_ITEM_GAMEPAD_FLAGS);
            return true;
        case VN_ITEM_MSG_GET_INFO:
            ASSERT_TEXT(p2, "itemInfo");
            reinterpret_cast<VnItemInfo*>(p2)->itemId = item->m_itemId;
            return true;
        case VN_ITEM_MSG_GET_ITEM:
            ASSERT_TEXT(p2, "itemId");
            *reinterpret_cast<uint32_t*>(p2) = item->m_itemId;
            return true;
        case VN_ITEM_MSG_SET_INFO:
            ASSERT_TEXT(p1, "itemInfo");
            item->SetItem(*reinterpret_cast<const VnItemInfo*>(p1));
            return true;
        case VN_ITEM_MSG_SET_CONTEXT:
            // An unchanged context costs no text queries; a changed one can alter both the show
            // flags and the texts.
            if (item->m_context != uint32_t(p1)) {
                item->m_context = uint32_t(p1);
                item->Refresh(false);
            }
            return true;
        case FRAME_MSG_PLACED:
            item->PlaceTip();
            return false;  // the classes below see the placement too
        case VN_ITEM_UI_CHANGED:
            // Each entry hears about every changed item, so it compares the id first. The test for
            // 0 keeps an empty entry from reacting.
            if (p1 && item->m_itemId && *reinterpret_cast<const uint32_t*>(p1) == item->m_itemId)
                item->Refresh(false);
            return true;
        case VN_ITEM_UI_ICON_REPLACED:
            if (item->m_itemId && uint32_t(p1) == item->m_itemId) {
                // Only the picture depends on the icon, so the texts are left alone and no full
                // Refresh is needed.
                item->RefreshOverlay();
                if (const FrameId picture = item->Child(VN_ITEM_CHILD_PICTURE))
                    FrameContentClear(picture);
            }
            return true;
        default:
            return false;
    }
}

uint32_t VnItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnItem>(hdr, p1, p2);
}

void VnItemClear(FrameId item) {
    FrameSendMsg(item, VN_ITEM_MSG_CLEAR, 0, 0);
}

// The record starts zeroed, so a frame that does not answer the message reads as item id 0, the
// same as an empty entry.
VnItemInfo VnItemGetItemInfo(FrameId item) {
    VnItemInfo info{};
    FrameSendMsg(item, VN_ITEM_MSG_GET_INFO, 0, reinterpret_cast<uintptr_t>(&info));
    return info;
}

uint32_t VnItemGetItemId(FrameId item) {
    uint32_t itemId = 0;
    FrameSendMsg(item, VN_ITEM_MSG_GET_ITEM, 0, reinterpret_cast<uintptr_t>(&itemId));
    return itemId;
}

void VnItemSetItemInfo(FrameId item, const VnItemInfo& info) {
    FrameSendMsg(item, VN_ITEM_MSG_SET_INFO, reinterpret_cast<uintptr_t>(&info), 0);
}

// ---------------------------------------------------------------------------
// Quantity edit

namespace {

constexpr uint32_t VN_QUANTITY_LABEL_STYLES = 0x28000;
constexpr uint32_t VN_QUANTITY_SPINNER_STYLES = 0x8000;
constexpr uint32_t VN_QUANTITY_TEXT_CHARS = 16;
constexpr uint32_t VN_QUANTITY_READ_CHARS = 128;

}  // namespace

// Stops at the first character that is not a digit: "12a3" gives 12, "-5" gives 0, and null or
// empty text gives 0. The sum is 64 bits wide and checked after each digit, so it cannot overflow
// before the check: "4294967296" returns 4294967295.
uint32_t VnQuantityParse(const char16_t* text) {
    uint64_t value = 0;
    for (const char16_t* p = text; p && *p >= u'0' && *p <= u'9'; ++p) {
        value = value * 10 + uint64_t(*p - u'0');
        if (value > UINT32_MAX)
            return UINT32_MAX;
    }
    return uint32_t(value);
}

// Clamp, SetMax and the spinner take remainders by this value, so a 0 would divide by zero.
uint32_t CVnQuantity::Step() const {
    return m_step ? m_step : 1;  // the step messages assert it is not 0
}

// The maximum is tested first and returned as it is, even when it is no multiple of the step;
// values in between round down. With step 5 and maximum 23, 30 gives 23, 3 gives 5 and 17 gives
// 15.
uint32_t CVnQuantity::Clamp(uint32_t value) const {
    const uint32_t step = Step();
    if (value > m_max)
        return m_max;
    if (value < step)
        return step;
    return value - value % step;
}

void CVnQuantity::WriteText() const {
    const FrameId edit = FrameGetChild(m_frameId, VN_QUANTITY_CHILD_EDIT);
    if (!edit)
        return;
    char text[VN_QUANTITY_TEXT_CHARS];
    const int written = std::snprintf(text, sizeof(text), "%u", m_value);
    char16_t wide[VN_QUANTITY_TEXT_CHARS] = {};
    // A 32-bit value has at most ten digits, so it fits in 16 characters. The loop stops one short
    // of the end, and the zeroed array supplies the terminator.
    for (int i = 0; i < written && i < int(VN_QUANTITY_TEXT_CHARS) - 1; ++i)
        wide[i] = char16_t(text[i]);
    CtlEditSetText(edit, wide);
}

// The path for the player's changes. The value is stored before the parent is notified, so a
// parent that calls VnQuantityGetValue in its handler gets the new number. An equal value returns
// at once, without touching the text or notifying.
void CVnQuantity::Choose(uint32_t value, bool rewrite) {
    if (value == m_value)
        return;
    m_value = value;
    if (rewrite)
        WriteText();
    FrameNotifyParent(m_frameId, VN_QUANTITY_NOTIFY_CHANGED, value, 0);
}

// Fits the current value to the new maximum by the same three cases as Clamp: with step 5 and
// value 20, a maximum of 12 makes it 12. The text is rewritten only if the value changed, and the
// parent is not told, so it must read the value back if it depends on it.
void CVnQuantity::SetMax(uint32_t max) {
    m_max = max;
    const uint32_t step = Step();
    uint32_t value = m_value;
    if (max < value)
        value = max;
    else if (step > value)
        value = step;
    else
        value -= value % step;
    if (value != m_value) {
        m_value = value;
        WriteText();
    }
}

void CVnQuantity::OnFrameCreate(uintptr_t p1) {
    const FrameId self = m_frameId;
    const auto* create =
        p1 ? reinterpret_cast<const VnQuantityCreate*>(*reinterpret_cast<uintptr_t*>(p1)) : nullptr;
    if (create) {
        ASSERT_TEXT(create->step, "step");
        // Step and maximum must be set before the value, because Clamp reads both.
        m_step = create->step;
        m_max = create->max;
        m_value = Clamp(create->value);
    }
    if (const FrameId label = FrameCreate(self, VN_QUANTITY_LABEL_STYLES, VN_QUANTITY_CHILD_LABEL,
                                          CtlTextProc, 0, nullptr))
        CtlTextSetText(label, TextEncodeId(VN_QUANTITY_TEXT_LABEL));
    // Ten digits are enough for 4294967295, the largest value VnQuantityParse returns.
    if (const FrameId edit = FrameCreate(self, CTL_EDIT_STYLE_NUMERIC, VN_QUANTITY_CHILD_EDIT,
                                         UiCtlEditProc, 0, u"Edit"))
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, VN_QUANTITY_EDIT_CHARS + 1,
                     0);  // and its end
    if (const FrameId spinner =
            FrameCreate(self, VN_QUANTITY_SPINNER_STYLES, VN_QUANTITY_CHILD_SPINNER,
                        UiCtlScrollProc, 0, u"Spinner")) {
        // The spinner's own position is not used; OnFrameNotify takes only its two line
        // notifications as up and down.
        const CtlScrollRange range{0, 1};
        FrameSendMsg(spinner, CTL_SCROLL_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(&range), 0);
    }
    // Has to come after the edit is created, since WriteText looks it up and does nothing without
    // it.
    WriteText();
    FrameApplyForm(self, u"VnQuantity");
}

void CVnQuantity::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify)
        return;
    if (notify->childCode == VN_QUANTITY_CHILD_SPINNER) {
        const uint32_t step = Step();
        if (notify->notifyId == CTL_SCROLL_NOTIFY_LINE_BACK) {  // up
            // The sum can wrap around at 32 bits, which shows as a result below the old value. The
            // largest multiple of the step within the maximum then replaces it: with step 10 and
            // maximum 4294967295, going up from 4294967290 wraps to 4 and is put back to
            // 4294967290.
            uint32_t next = m_value + step;
            if (next < m_value)
                next = m_max < step ? step : m_max - m_max % step;
            Choose(Clamp(next), true);
        } else if (notify->notifyId == CTL_SCROLL_NOTIFY_LINE_FORWARD) {  // down
            // Avoids going below zero; a result of 0 is raised to the step by Clamp. With step 5
            // and maximum 23, going up from 20 gives 23, and going down from there gives 18,
            // rounded to 15.
            const uint32_t next = m_value < step ? step : m_value - step;
            Choose(Clamp(next), true);
        }
        return;
    }
    if (notify->childCode != VN_QUANTITY_CHILD_EDIT)
        return;
    switch (notify->notifyId) {
        case CTL_EDIT_NOTIFY_CHANGED: {
            TArray<char16_t> text{VN_QUANTITY_READ_CHARS};
            const uint32_t length = CtlEditGetTextLength(notify->childFrameId);
            // One more than the length, for the terminator at which VnQuantityParse stops.
            text.SetCount(length + 1);
            CtlEditGetText(notify->childFrameId, text.Ptr(), length + 1);
            // Takes the number while the player is still typing, so the text is not rewritten
            // under the cursor. With step 5 and maximum 23, typing 7 stores 5 while the edit still
            // shows 7.
            Choose(Clamp(VnQuantityParse(text.Ptr())), false);
            break;
        }
        // Typing is over, so the edit now shows the value actually kept, for example 5 in place of
        // a typed 7.
        case CTL_EDIT_NOTIFY_FOCUS_LOST:
            WriteText();
            break;
        // These keys only give up the key focus. The value was already taken at each change, so
        // Escape does not bring back an earlier number.
        case CTL_EDIT_NOTIFY_ENTER:
        case CTL_EDIT_NOTIFY_ESCAPE:
        case CTL_EDIT_NOTIFY_TAB:
            FrameSetKeyFocus(0);
            break;
        default:
            break;
    }
}

bool CVnQuantity::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                               uint32_t* result) {
    const uint32_t msg = hdr->msgId;
    if (msg < VN_QUANTITY_MSG_GET_VALUE || msg > VN_QUANTITY_MSG_SET_VALUE)
        return false;
    ASSERT_TEXT(*hdr->param, "*hdr.param");
    CVnQuantity* quantity = Ptr<CVnQuantity>(*hdr);
    *result = 0;
    switch (msg) {
        case VN_QUANTITY_MSG_GET_VALUE:
            ASSERT_TEXT(p2, "value");
            *reinterpret_cast<uint32_t*>(p2) = quantity->m_value;
            break;
        case VN_QUANTITY_MSG_SET_STEP:
            ASSERT_TEXT(p1, "step");
            quantity->m_step = uint32_t(p1);
            break;
        case VN_QUANTITY_MSG_SET_MAX:
            quantity->SetMax(uint32_t(p1));
            break;
        // The range check above leaves only VN_QUANTITY_MSG_SET_VALUE for this case. It does not
        // go through Choose, which would notify the parent of its own change.
        default: {
            const uint32_t value = quantity->Clamp(uint32_t(p1));
            if (value != quantity->m_value) {
                quantity->m_value = value;
                quantity->WriteText();
            }
            break;
        }
    }
    return true;
}

uint32_t VnQuantityProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnQuantity>(hdr, p1, p2);
}

uint32_t VnQuantityGetValue(FrameId quantity) {
    uint32_t value = 0;
    FrameSendMsg(quantity, VN_QUANTITY_MSG_GET_VALUE, 0, reinterpret_cast<uintptr_t>(&value));
    return value;
}

void VnQuantitySetValue(FrameId quantity, uint32_t value) {
    FrameSendMsg(quantity, VN_QUANTITY_MSG_SET_VALUE, value, 0);
}
