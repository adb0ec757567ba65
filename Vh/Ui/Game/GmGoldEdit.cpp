// The gold entry (see GmGoldEdit.h).
#include "Vh/Ui/Game/GmGoldEdit.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditModel.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// The player's gold; none before the item client holds the inventory.
uint32_t GoldEditCarried() {
    return ItemCliHasInventory() ? ItemCliGetGold() : 0;
}
uint32_t GoldEditStored() {
    return ItemCliHasInventory() ? ItemCliGetGoldStorage() : 0;
}

constexpr uint32_t GOLD_EDIT_UI_CARRIED = FRAME_MSG_GAME + ITEM_UI_GOLD;
constexpr uint32_t GOLD_EDIT_UI_STORAGE = FRAME_MSG_GAME + ITEM_UI_GOLD_STORAGE;
// Four digits let the gold field take up to 9999, so a typed gold part can spill over into
// platinum (see Typed). Five digits of platinum come to at most 99999 * 1000 gold, which still
// fits in 32 bits.
constexpr uint32_t GOLD_EDIT_GOLD_CHARS = 4;
constexpr uint32_t GOLD_EDIT_PLATINUM_CHARS = 5;
constexpr uint32_t GOLD_EDIT_ICON_MOUSE_FLAGS = 16;
// Room for the ten digits of the largest uint32_t and the terminator; text read back from a field
// uses the same size.
constexpr uint32_t GOLD_EDIT_TEXT_CHARS = 32;
// Where parsing saturates: ten times it still fits in 64 bits.
constexpr uint64_t GOLD_EDIT_PARSE_CAP = 1000000000000000000ull;

// One amount of gold, held in m_value and shown as two fields, platinum and gold. Typing, the spin
// arrows, messages and changes of the player's gold all alter m_value, keep it within the bounds
// and then call Show; the fields are never the source of truth.
class CGmGoldEdit : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameEnable(uintptr_t p1) override;
    void OnFrameNotify(uintptr_t p1) override;

private:
    uint32_t Styles() const {
        return FrameTestStyles(m_frameId, ~0u);
    }
    // The minimum is applied last and so wins when the bounds cross: with m_max 500 and m_min
    // 1000, a value of 700 becomes 1000.
    uint32_t Clamp(uint32_t value) const {
        return std::max(std::min(value, m_max), m_min);
    }
    void Show(bool force);
    void ShowEdit(uint32_t child, uint32_t number, bool force);
    void Listen(bool on);
    void UpdateMax();
    void Typed(uint32_t child);
    void Step(uint32_t child, bool up);
    void OnMessage(uint32_t msgId, uintptr_t p1, uintptr_t p2);

    // Every change leaves this bounded as Clamp does, including after either bound moves.
    uint32_t m_value = 0;
    // Starts at 0, so without a following style the value cannot rise above m_min until
    // GOLD_EDIT_MSG_SET_MAX arrives.
    uint32_t m_max = 0;
    uint32_t m_min = 0;
};

void CGmGoldEdit::ShowEdit(uint32_t child, uint32_t number, bool force) {
    const FrameId edit = FrameGetChild(m_frameId, child);
    // The field's user data holds the number last written to it, not what the user has typed
    // since. Skipping equal numbers leaves an unchanged field's text alone; force is for when the
    // text may differ although the number does not.
    if (!edit || (!force && FrameGetUserData(edit) == number))
        return;
    // Stored before the text is set, so that an unforced call for the same number made from within
    // CtlEditSetText would stop at the test above.
    FrameSetUserData(edit, number);
    char text[GOLD_EDIT_TEXT_CHARS];
    const int charsWritten = std::snprintf(text, sizeof(text), "%u", number);
    ASSERT_TEXT(charsWritten > 0, "charsWritten != (unsigned)-1");
    char16_t wide[GOLD_EDIT_TEXT_CHARS];
    // Runs up to and including charsWritten so that the terminator is copied too. Digits are
    // ASCII, so widening each char is enough.
    for (int i = 0; i <= charsWritten; ++i)
        wide[i] = char16_t(text[i]);
    CtlEditSetText(edit, wide);
}

// An amount of 12345 shows as 12 platinum and 345 gold.
void CGmGoldEdit::Show(bool force) {
    ShowEdit(GOLD_EDIT_CHILD_EDIT_PLATINUM, m_value / 1000, force);
    ShowEdit(GOLD_EDIT_CHILD_EDIT_GOLD, m_value % 1000, force);
}

void CGmGoldEdit::Listen(bool on) {
    const uint32_t styles = Styles();
    if (!(styles & GOLD_EDIT_STYLES_FOLLOW))
        return;
    // The limit on a transfer depends on both amounts, so these styles need the storage notice as
    // well as the carried one.
    const bool storage = styles & (GOLD_EDIT_STYLE_TO_STORAGE | GOLD_EDIT_STYLE_FROM_STORAGE);
    if (on) {
        FrameRegisterMsg(m_frameId, GOLD_EDIT_UI_CARRIED);
        if (storage)
            FrameRegisterMsg(m_frameId, GOLD_EDIT_UI_STORAGE);
    } else {
        FrameUnregisterMsg(m_frameId, GOLD_EDIT_UI_CARRIED);
        FrameUnregisterMsg(m_frameId, GOLD_EDIT_UI_STORAGE);
    }
}

// Recomputes the maximum from the player's gold and tells the parent what changed: first the value
// if it had to move, then the maximum, then a maximum below the minimum. With a value of 800 and
// carried gold dropping to 500, the parent hears value 500, then maximum 500. An unchanged maximum
// sends nothing.
void CGmGoldEdit::UpdateMax() {
    const uint32_t styles = Styles();
    if (!(styles & GOLD_EDIT_STYLES_FOLLOW))
        return;
    const uint32_t max = GmGoldEditStyleMax(styles, GoldEditCarried(), GoldEditStored());
    if (max == m_max)
        return;
    m_max = max;
    const uint32_t old = m_value;
    m_value = Clamp(m_value);
    Show(false);
    if (m_value != old)
        FrameNotifyParent(m_frameId, GOLD_EDIT_NOTIFY_VALUE, m_value, 0);
    FrameNotifyParent(m_frameId, GOLD_EDIT_NOTIFY_MAX, m_max, 0);
    if (m_max < m_min)
        FrameNotifyParent(m_frameId, GOLD_EDIT_NOTIFY_MAX_BELOW_MIN, 0, 0);
}

void CGmGoldEdit::Typed(uint32_t child) {
    const FrameId edit = FrameGetChild(m_frameId, child);
    if (!edit)
        return;
    char16_t text[GOLD_EDIT_TEXT_CHARS] = {};
    CtlEditGetText(edit, text, GOLD_EDIT_TEXT_CHARS);
    const uint64_t number = GmGoldEditParse(text);
    const uint64_t value = m_value;
    // number is at most 10^18: neither sum can wrap.
    const uint64_t candidate = child == GOLD_EDIT_CHILD_EDIT_PLATINUM
                                   ? std::min<uint64_t>(number, UINT32_MAX) * 1000 + value % 1000
                                   : number + value / 1000 * 1000;
    // Compared in 64 bits, so an oversized entry is refused instead of wrapping into range. An
    // amount out of bounds is dropped, not clamped: the previous value stays.
    const bool taken = candidate >= m_min && candidate <= m_max;
    const uint32_t old = m_value;
    m_value = Clamp(taken ? uint32_t(candidate) : m_value);
    // After a refusal the value is unchanged and the remembered numbers still match, so only a
    // forced write removes the rejected text.
    Show(!taken);
    if (m_value != old)
        FrameNotifyParent(m_frameId, GOLD_EDIT_NOTIFY_VALUE, m_value, 0);
}

void CGmGoldEdit::Step(uint32_t child, bool up) {
    const uint32_t step = child == GOLD_EDIT_CHILD_SPIN_PLATINUM ? 1000 : 1;
    uint32_t next = 0;
    if (up) {
        // Summed in 64 bits so that a value near UINT32_MAX stops at the maximum instead of
        // wrapping to a small one.
        const uint64_t sum = uint64_t(m_value) + step;
        next = sum > UINT32_MAX ? m_max : std::min(uint32_t(sum), m_max);
    } else {
        // A step larger than the value does nothing: 700 with the platinum arrow stays 700 and
        // does not fall to 0. A step that lands under the minimum ends on it: 1200 less 1000 with
        // a minimum of 500 gives 500.
        if (step > m_value)
            return;
        next = std::min(m_value - step, m_max);
    }
    const uint32_t old = m_value;
    m_value = std::max(next, m_min);
    Show(false);
    if (m_value != old)
        FrameNotifyParent(m_frameId, GOLD_EDIT_NOTIFY_VALUE, m_value, 0);
}

void CGmGoldEdit::OnFrameCreate(uintptr_t /*p1*/) {
    const FrameId self = m_frameId;
    for (const auto& e :
         {std::pair<uint32_t, const char16_t*>{GOLD_EDIT_CHILD_EDIT_GOLD, u"EditGold"},
          {GOLD_EDIT_CHILD_EDIT_PLATINUM, u"EditPlat"}}) {
        if (const FrameId edit =
                FrameCreate(self, CTL_EDIT_STYLE_NUMERIC, e.first, UiCtlEditProc, 0, e.second))
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS,
                         e.first == GOLD_EDIT_CHILD_EDIT_GOLD ? GOLD_EDIT_GOLD_CHARS
                                                              : GOLD_EDIT_PLATINUM_CHARS,
                         0);
    }
    for (const auto& s :
         {std::pair<uint32_t, const char16_t*>{GOLD_EDIT_CHILD_SPIN_GOLD, u"SpinGold"},
          {GOLD_EDIT_CHILD_SPIN_PLATINUM, u"SpinPlat"}}) {
        if (const FrameId spin = FrameCreate(self, CTL_SCROLL_STYLE_ARROWS_ONLY, s.first,
                                             UiCtlScrollProc, 0, s.second)) {
            // The position within this range is not read here; Step works from m_value and the
            // direction in the notification.
            const CtlScrollRange range{0, 1};
            FrameSendMsg(spin, CTL_SCROLL_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(&range), 0);
        }
    }
    HFrameImageList list = GmGoldCreateCoinList();
    for (const auto& i :
         {std::pair<uint32_t, const char16_t*>{GOLD_EDIT_CHILD_ICON_GOLD, u"IconGold"},
          {GOLD_EDIT_CHILD_ICON_PLATINUM, u"IconPlat"}}) {
        const bool gold = i.first == GOLD_EDIT_CHILD_ICON_GOLD;
        const CtlImageListImage image{list, gold ? GOLD_COIN_IMAGE_GOLD : GOLD_COIN_IMAGE_PLATINUM};
        const FrameId icon = FrameCreate(self, 0, i.first, CtlImageListProc,
                                         reinterpret_cast<uintptr_t>(&image), i.second);
        if (!icon)
            continue;
        FrameSetMouseFlags(icon, GOLD_EDIT_ICON_MOUSE_FLAGS, 0);
        const char16_t* tip = TextEncodeId(gold ? GOLD_TEXT_TIP_GOLD : GOLD_TEXT_TIP_PLATINUM);
        // The size is in bytes and counts the terminator: a text of five units passes 12.
        FrameSetTip(icon, 0, UiTipTextProc, tip,
                    uint32_t((std::char_traits<char16_t>::length(tip) + 1) * sizeof(char16_t)));
    }
    // The new list belongs to this method, and both icons are created from it, so it is closed
    // only after the loop.
    if (list)
        HandleClose(HandleFrom(list));
    FrameApplyForm(self, u"GmGoldEdit");
    Listen(true);
    UpdateMax();
    // Forced, because UpdateMax writes nothing when the maximum stays 0, and the fields must show
    // their zeros from the start.
    Show(true);
}

// Only disabling matters: a field of this entry that holds the key focus gives it up, while focus
// elsewhere is left alone.
void CGmGoldEdit::OnFrameEnable(uintptr_t p1) {
    if (p1)
        return;
    const FrameId focus = FrameGetKeyFocus();
    if (focus && (focus == FrameGetChild(m_frameId, GOLD_EDIT_CHILD_EDIT_GOLD) ||
                  focus == FrameGetChild(m_frameId, GOLD_EDIT_CHILD_EDIT_PLATINUM)))
        FrameSetKeyFocus(0);
}

void CGmGoldEdit::OnFrameNotify(uintptr_t p1) {
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (!notify)
        return;
    switch (notify->childCode) {
        case GOLD_EDIT_CHILD_EDIT_GOLD:
        case GOLD_EDIT_CHILD_EDIT_PLATINUM:
            // Each change is taken as it is typed, so Enter and Escape merely release the focus;
            // Escape does not restore an earlier amount.
            if (notify->notifyId == CTL_EDIT_NOTIFY_CHANGED)
                Typed(notify->childCode);
            else if (notify->notifyId == CTL_EDIT_NOTIFY_ENTER ||
                     notify->notifyId == CTL_EDIT_NOTIFY_ESCAPE)
                FrameSetKeyFocus(0);
            break;
        case GOLD_EDIT_CHILD_SPIN_GOLD:
        case GOLD_EDIT_CHILD_SPIN_PLATINUM:
            if (notify->notifyId == CTL_SCROLL_NOTIFY_LINE_FORWARD ||
                notify->notifyId == CTL_SCROLL_NOTIFY_LINE_BACK)
                Step(notify->childCode, notify->notifyId == CTL_SCROLL_NOTIFY_LINE_BACK);
            break;
        default:
            break;
    }
}

// The setters adjust the value and the fields without notifying the parent; only typing, stepping
// and UpdateMax do that.
void CGmGoldEdit::OnMessage(uint32_t msgId, uintptr_t p1, uintptr_t p2) {
    switch (msgId) {
        case GOLD_EDIT_MSG_LISTEN:
            Listen(p1 != 0);
            break;
        case GOLD_EDIT_MSG_GET_VALUE:
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = m_value;
            break;
        case GOLD_EDIT_MSG_GET_MAX:
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = m_max;
            break;
        case GOLD_EDIT_MSG_SET_VALUE:
            m_value = Clamp(uint32_t(p1));
            Show(false);
            break;
        case GOLD_EDIT_MSG_SET_TO_MAX:
            m_value = std::max(m_max, m_min);
            Show(false);
            break;
        // Lowering the maximum cuts the value for good: 800 cut to 500 stays 500 when the maximum
        // is raised again. Under a following style, the next change of gold recomputes this
        // maximum.
        case GOLD_EDIT_MSG_SET_MAX:
            m_max = uint32_t(p1);
            m_value = Clamp(m_value);
            Show(false);
            break;
        case GOLD_EDIT_MSG_SET_MIN:
            m_min = uint32_t(p1);
            m_value = Clamp(m_value);
            Show(false);
            break;
        // Either notice leads to a full recomputation from the current amounts, so its parameters
        // are not used.
        case GOLD_EDIT_UI_CARRIED:
        case GOLD_EDIT_UI_STORAGE:
            UpdateMax();
            break;
        default:
            break;
    }
}

bool CGmGoldEdit::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                               uint32_t* result) {
    // Answered before the instance is looked at, since it concerns the class and not one entry.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        if (const auto* create = reinterpret_cast<const FrameClassCreate*>(p1))
            *create->baseProc = CtlDefProc;
        *result = 0;
        return true;
    }
    // The range test relies on the entry's message numbers being contiguous from LISTEN to
    // SET_MIN; a new message outside that span must be added here or OnMessage will not see it.
    const bool own = (hdr->msgId >= GOLD_EDIT_MSG_LISTEN && hdr->msgId <= GOLD_EDIT_MSG_SET_MIN) ||
                     hdr->msgId == GOLD_EDIT_UI_CARRIED || hdr->msgId == GOLD_EDIT_UI_STORAGE;
    // With no instance in the slot the message is left unclaimed instead of being sent through a
    // null pointer.
    if (!own || !*hdr->param)
        return false;
    Ptr<CGmGoldEdit>(*hdr)->OnMessage(hdr->msgId, p1, p2);
    *result = 0;
    return true;
}

}  // namespace

// The first matching style decides: to storage, from storage, then carried; with none of them the
// result is 0. A transfer is bounded by the source and by the room left at the target: with room
// for 300 in storage and 1000 carried, the result is 300. Testing the limit first keeps the
// unsigned subtraction from wrapping.
uint32_t GmGoldEditStyleMax(uint32_t styles, uint32_t carried, uint32_t storage) {
    if (styles & GOLD_EDIT_STYLE_TO_STORAGE)
        return storage >= GOLD_EDIT_STORAGE_LIMIT
                   ? 0
                   : std::min(carried, GOLD_EDIT_STORAGE_LIMIT - storage);
    if (styles & GOLD_EDIT_STYLE_FROM_STORAGE)
        return carried >= GOLD_EDIT_CARRIED_LIMIT
                   ? 0
                   : std::min(storage, GOLD_EDIT_CARRIED_LIMIT - carried);
    if (styles & GOLD_EDIT_STYLE_CARRIED)
        return carried;
    return 0;
}

// Reads leading digits and stops at the first other character, so "12a4" gives 12; null or empty
// text gives 0. Long input saturates at a number far above any 32-bit maximum, so Typed refuses
// it.
uint64_t GmGoldEditParse(const char16_t* text) {
    uint64_t number = 0;
    for (const char16_t* p = text; p && *p >= u'0' && *p <= u'9'; ++p)
        number = std::min(number * 10 + uint64_t(*p - u'0'), GOLD_EDIT_PARSE_CAP);
    return number;
}

uint32_t GmGoldEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmGoldEdit>(hdr, p1, p2);
}
