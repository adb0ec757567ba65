// The marketplace removal confirmation. See
// Vh/Ui/Game/Marketplace/MarpConfirmRemoval.h.
#include "Vh/Ui/Game/Marketplace/MarpConfirmRemoval.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtl.h"

#include <algorithm>
#include <memory>

namespace {

// Builds a dialog of two buttons and a text from a create record, and reports the player's answer
// to the parent as a notification that carries the target item. The frame procedure is the way in:
// creation copies the record into a heap object kept in the frame's param word, later messages
// read or store context words in that object, and destruction frees it. Measuring and layout both
// assume the same stack: the text, a gap of one font height, then a row of buttons, so a change to
// one needs the same change in the other. A caller opens the dialog first and stores context with
// the SET messages before the GET messages ask for it.
constexpr uint32_t MARP_CONFIRM_STYLES = 0x44300;
constexpr uint32_t MARP_CANCEL_STYLES = 0x42300;
constexpr uint32_t MARP_TEXT_STYLES = 0x300;
constexpr uint32_t MARP_BUTTON_CLASS_FLAG = 2;
constexpr uint32_t MARP_TEXT_CONFIRM = 32;
constexpr uint32_t MARP_TEXT_CANCEL = 24;
constexpr uint32_t MARP_PLACE_TEXT = 0x114;   // top, left, fill the width, take the height
constexpr uint32_t MARP_PLACE_BUTTON = 0x98;  // top, right, take the width
constexpr uint32_t MARP_REASON_NONE = 1;

// The two context pointers also record whether a value was stored: null means nothing was stored
// yet, which stays distinct from a stored 0.
struct MarpObject {
    FrameId frameId = 0;
    uint32_t targetItemId = 0;
    uint32_t displayItemId = 0;
    uint32_t removalReason = 0;
    std::unique_ptr<uint32_t> contextAgentId;
    std::unique_ptr<uint32_t[]> contextInventorySlot;
};

void MarpBuild(const MarpObject& obj) {
    const FrameId self = obj.frameId;
    if (const FrameId confirm =
            FrameCreate(self, MARP_CONFIRM_STYLES, MARP_CONFIRM_REMOVAL_CHILD_CONFIRM, UiCtlBtnProc,
                        0, nullptr)) {
        FrameSetClassFlags(confirm, UiCtlBtnProc, MARP_BUTTON_CLASS_FLAG, 0);
        CtlBtnSetText(confirm, TextEncodeId(MARP_TEXT_CONFIRM));
    }
    if (const FrameId cancel =
            FrameCreate(self, MARP_CANCEL_STYLES, MARP_CONFIRM_REMOVAL_CHILD_CANCEL, UiCtlBtnProc,
                        0, nullptr)) {
        FrameSetClassFlags(cancel, UiCtlBtnProc, MARP_BUTTON_CLASS_FLAG, 0);
        CtlBtnSetText(cancel, TextEncodeId(MARP_TEXT_CANCEL));
    }
    const FrameId text = FrameCreate(self, MARP_TEXT_STYLES, MARP_CONFIRM_REMOVAL_CHILD_TEXT,
                                     CtlTextMlProc, 0, nullptr);
    if (!text)
        return;
    // A display item replaces the target only in the text. With target 500 and display 620 the
    // text names 620, while notifications and GET_ITEM still give 500; with display 0 the text
    // names 500 as well.
    const uint32_t named = obj.displayItemId ? obj.displayItemId : obj.targetItemId;
    // Both start as null, so a lookup that leaves the name unset ends in the empty string below
    // rather than an uninitialised pointer.
    const char16_t* name = nullptr;
    const char16_t* description = nullptr;
    ItemCliGetText(named, MARP_CONFIRM_REMOVAL_ITEM_TEXT_FLAGS, 0, 0, &name, &description);
    // The item's name is coded text of its own: it goes in as a coded
    // parameter, so its markup is decoded rather than shown.
    CtlTextMlSetText(text, TextEncodeFormat(MarpConfirmRemovalTextId(obj.removalReason),
                                            {TextCoded(TEXT_PARAM_CODED1, name ? name : u"")}));
}

// Maps the clicked child to an answer, tells the parent, then closes the dialog. Clicks from other
// children and other kinds of notification are ignored.
void MarpNotify(const MarpObject& obj, const FrameMsgNotify& n) {
    if (n.notifyId != CTLBTN_NOTIFY_CLICKED)
        return;
    uint32_t answer = 0;
    if (n.childCode == MARP_CONFIRM_REMOVAL_CHILD_CONFIRM)
        answer = MARP_CONFIRM_REMOVAL_NOTIFY_CONFIRMED;
    else if (n.childCode == MARP_CONFIRM_REMOVAL_CHILD_CANCEL)
        answer = MARP_CONFIRM_REMOVAL_NOTIFY_CANCELLED;
    else
        return;
    // The frame id is copied because the parent may destroy the dialog while it handles the
    // notification. That deletes the object behind obj, so nothing after the call may read obj.
    const FrameId self = obj.frameId;
    FrameNotifyParent(self, answer, obj.targetItemId, 0);
    // A parent that already destroyed the dialog, or began to, must not make it be destroyed a
    // second time.
    if (FrameIsValid(self) && !FrameIsDestroying(self))
        FrameDestroy(self);
}

float MarpFontHeight(FrameId self) {
    return FrameTextGetFont(self, FRAME_TEXT_STYLE_DEFAULT).height;
}

// A missing button leaves its array untouched, so the caller has to set both arrays to zero first.
void MarpButtonSizes(FrameId self, float confirm[2], float cancel[2]) {
    const float any[2] = {0, 0};
    if (const FrameId child = FrameGetChild(self, MARP_CONFIRM_REMOVAL_CHILD_CONFIRM))
        FrameCalcSize(child, any, confirm);
    if (const FrameId child = FrameGetChild(self, MARP_CONFIRM_REMOVAL_CHILD_CANCEL))
        FrameCalcSize(child, any, cancel);
}

// The margins array is the space still free and is handed from one placement to the next, so the
// order of the calls decides the positions. Cancel is placed before confirm and takes the right
// edge; confirm lands to its left.
void MarpLayout(FrameId self, float width, float height) {
    const float font = MarpFontHeight(self);
    float margins[4] = {0, 0, width, height};
    if (const FrameId text = FrameGetChild(self, MARP_CONFIRM_REMOVAL_CHILD_TEXT))
        FrameMarginsPlace(text, MARP_PLACE_TEXT, margins, nullptr);
    // This gap between text and buttons is the font height that MarpMeasure adds to the total.
    FrameMarginsInset(font, FRAME_MARGINS_TOP, margins);
    float taller = 0;
    for (const uint32_t code :
         {MARP_CONFIRM_REMOVAL_CHILD_CANCEL, MARP_CONFIRM_REMOVAL_CHILD_CONFIRM}) {
        const FrameId button = FrameGetChild(self, code);
        if (!button)
            continue;
        FrameMarginsParams params{};
        FrameMarginsPlace(button, MARP_PLACE_BUTTON, margins, &params);
        taller = std::max(taller, params.outHeight);
    }
    FrameMarginsInset(taller, FRAME_MARGINS_TOP, margins);
}

// The buttons alone set the width, and the text is then measured within it. With confirm 80 by 20,
// cancel 70 by 24, a font height of 12 and a text 36 high at width 150, the result is 150 by 36 +
// 12 + 24 = 72.
void MarpMeasure(FrameId self, float out[2]) {
    float confirm[2] = {0, 0}, cancel[2] = {0, 0}, text[2] = {0, 0};
    MarpButtonSizes(self, confirm, cancel);
    const float width = confirm[0] + cancel[0];
    if (const FrameId child = FrameGetChild(self, MARP_CONFIRM_REMOVAL_CHILD_TEXT)) {
        const float available[2] = {width, 0};
        FrameCalcSize(child, available, text);
    }
    out[0] = width;
    out[1] = text[1] + MarpFontHeight(self) + std::max(confirm[1], cancel[1]);
}

}  // namespace

// Looks the reason up by index: 2 gives 79421, and 6 to 9 share 78779. A reason of 10 or more
// gives 0, the same answer as reason 1, so a caller can't tell the two apart.
uint32_t MarpConfirmRemovalTextId(uint32_t reason) {
    static constexpr uint32_t texts[MARKETPLACE_CONFIRM_REMOVAL_REASONS] = {
        78775, 0, 79421, 78776, 78777, 78778, 78779, 78779, 78779, 78779};
    return reason < MARKETPLACE_CONFIRM_REMOVAL_REASONS ? texts[reason] : 0;
}

FrameId MarpConfirmRemovalOpen(FrameId parent, uint32_t childCode,
                               const MarpConfirmRemovalCreate& record) {
    const FrameId dialog = FrameCreate(parent, 0, childCode, MarpConfirmRemovalProc,
                                       reinterpret_cast<uintptr_t>(&record), nullptr);
    // Handlers run during creation and can destroy the dialog, so the id is checked here before
    // the class is pushed, and again after the push for the same reason.
    if (!dialog || !FrameIsValid(dialog))
        return 0;
    FramePushClass(dialog, UiCtlDlgProc, UI_CTL_DLG_STYLE_CLOSE);
    return FrameIsValid(dialog) ? dialog : 0;
}

// Works in two stages. The first switch takes the messages that run without an object or that
// create or free it; the second may rely on obj being set.
uint32_t MarpConfirmRemovalProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* obj = reinterpret_cast<MarpObject*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            if (const auto* create = reinterpret_cast<const FrameClassCreate*>(p1))
                *create->styles |= MARP_CONFIRM_REMOVAL_STYLES;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!obj, "!*hdr.param");
            // The parameter is reached through one more step: p1 points to a word that holds the
            // record's address. A null p1 becomes a null record, which the assertion below
            // reports.
            const auto* record = reinterpret_cast<const MarpConfirmRemovalCreate*>(
                p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0);
            ASSERT_TEXT(record, "createParam");
            ASSERT_TEXT(record->targetItemId, "m_targetItemId");
            ASSERT_TEXT(record->removalReason < MARKETPLACE_CONFIRM_REMOVAL_REASONS,
                        "m_removalReason < MARKETPLACE_CONFIRM_REMOVAL_REASONS");
            // Reason 1 passes the range check above but maps to text 0, so it needs a check of its
            // own.
            ASSERT_TEXT(record->removalReason != MARP_REASON_NONE,
                        "removal reason 1 has no text (callers are our windows)");
            // The fields are copied, so the dialog keeps no pointer to the caller's record after
            // creation.
            obj = new MarpObject;
            obj->frameId = hdr->frameId;
            obj->targetItemId = record->targetItemId;
            obj->displayItemId = record->displayItemId;
            obj->removalReason = record->removalReason;
            *hdr->param = reinterpret_cast<uintptr_t>(obj);
            // The param word is set before the children are made, so a message that reaches this
            // procedure during the build already finds the object.
            MarpBuild(*obj);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            // Deleting null does nothing, so this also holds when no object was made. Clearing the
            // param word sends later messages down the default path below.
            delete obj;
            *hdr->param = 0;
            return 0;
        default:
            break;
    }
    if (!obj)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case MARP_CONFIRM_REMOVAL_MSG_GET_ITEM:
            ASSERT_TEXT(p2, "itemId");
            *reinterpret_cast<uint32_t*>(p2) = obj->targetItemId;
            return 0;
        case MARP_CONFIRM_REMOVAL_MSG_GET_AGENT:
            ASSERT_TEXT(p2, "agentId");
            // A SET_AGENT must have come first, since the pointer is null until then and is
            // dereferenced next.
            ASSERT_TEXT(obj->contextAgentId, "m_contextAgentId");
            *reinterpret_cast<uint32_t*>(p2) = *obj->contextAgentId;
            return 0;
        case MARP_CONFIRM_REMOVAL_MSG_GET_SLOT: {
            ASSERT_TEXT(p2, "inventorySlot");
            ASSERT_TEXT(obj->contextInventorySlot, "m_contextInventorySlot");
            // The caller's buffer must have room for two words.
            auto* out = reinterpret_cast<uint32_t*>(p2);
            out[0] = obj->contextInventorySlot[0];
            out[1] = obj->contextInventorySlot[1];
            return 0;
        }
        case MARP_CONFIRM_REMOVAL_MSG_SET_AGENT:
            // Allocated on the first store and overwritten by later ones. An agent of 0 counts as
            // stored too.
            if (!obj->contextAgentId)
                obj->contextAgentId = std::make_unique<uint32_t>();
            *obj->contextAgentId = uint32_t(p1);
            return 0;
        case MARP_CONFIRM_REMOVAL_MSG_SET_SLOT: {
            ASSERT_TEXT(p1, "inventorySlot");
            const auto* slot = reinterpret_cast<const uint32_t*>(p1);
            if (!obj->contextInventorySlot)
                obj->contextInventorySlot = std::make_unique<uint32_t[]>(2);
            // Both words are copied, so the caller's array need not outlive the message.
            obj->contextInventorySlot[0] = slot[0];
            obj->contextInventorySlot[1] = slot[1];
            return 0;
        }
        case FRAME_MSG_NOTIFY:
            if (p1)
                MarpNotify(*obj, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_CLOSE:
            // The answer is "cancelled"; the parent decides when it goes.
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = 1;
            // Parents get the same notification as for the cancel button, but here the frame is
            // not destroyed afterwards, so a parent that wants it gone must do that itself.
            FrameNotifyParent(hdr->frameId, MARP_CONFIRM_REMOVAL_NOTIFY_CANCELLED,
                              obj->targetItemId, 0);
            return 0;
        case FRAME_MSG_LAYOUT:
            // Without a payload there is no size to work with, and the message goes on to the
            // default procedure.
            if (p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                MarpLayout(hdr->frameId, layout.clientWidth, layout.clientHeight);
                return 0;
            }
            break;
        case FRAME_MSG_CALC_SIZE:
            if (p1) {
                MarpMeasure(hdr->frameId, reinterpret_cast<const FrameMsgCalcSize*>(p1)->outSize);
                return 0;
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
