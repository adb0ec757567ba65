// One entry of a drop menu's list: an optional icon and a text line over
// the standard highlight. See UiCtlDropMenu.h. Also the highlight seam the
// game's rows draw through.
#include "Vh/Ui/Controls/UiCtlDropMenu.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Ui/Controls/UiCtl.h"

namespace {

// Builds, measures and paints a single menu entry from the messages its frame receives.
// UiCtlDropMenuEntryProc sends creation to DropEntryCreate, enable and mouse focus changes to
// DropEntryUpdateLook, and both layout and size queries to DropEntryArrange. The entry keeps no
// object of its own: its look is worked out afresh from the frame's state, and its parts are
// looked up by child code. The highlight goes through one shared procedure pointer, so nothing is
// drawn behind a hovered entry until UiCtlSetHighlightProc has been given one.
UiCtlHighlightProc s_dropMenuHighlightProc = nullptr;

constexpr uint32_t DROP_ENTRY_ICON_STYLES = 0x1300;
constexpr uint32_t DROP_ENTRY_TEXT_STYLES = 0xA0200;
constexpr uint32_t DROP_ENTRY_TEXT_LAYOUT = 64;
constexpr uint32_t DROP_ENTRY_GAMEPAD_FLAGS = 0x30;
constexpr float DROP_ENTRY_EDGE = 2;
constexpr float DROP_ENTRY_ICON_GAP = 4;
constexpr uint32_t DROP_ENTRY_ICON_PLACE =
    FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTRE;
constexpr uint32_t DROP_ENTRY_TEXT_PLACE = FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT;

// Disabled wins over hovered, so a disabled entry under the pointer keeps the disabled colour and
// an unlit icon.
void DropEntryUpdateLook(FrameId entry) {
    const bool enabled = FrameIsEnabled(entry);
    const bool hovered = FrameHasMouseFocus(entry);
    if (const FrameId text = FrameGetChild(entry, UI_CTL_DROP_MENU_ENTRY_CHILD_TEXT))
        CtlTextSetColor(text, !enabled  ? UI_CTL_DROP_MENU_ENTRY_COLOR_DISABLED
                              : hovered ? UI_CTL_DROP_MENU_ENTRY_COLOR_HOVER
                                        : UI_CTL_DROP_MENU_ENTRY_COLOR);
    if (!FrameIsValid(entry))
        return;
    if (const FrameId icon = FrameGetChild(entry, UI_CTL_DROP_MENU_ENTRY_CHILD_ICON))
        FrameSendMsg(icon, UI_CTL_DROP_MENU_ENTRY_ICON_MSG_LIT, enabled && hovered ? 1 : 0, 0);
    // The highlight is drawn only under the pointer, so the old content has to go whenever focus
    // or enabling changes; otherwise a highlight drawn earlier would stay behind.
    if (FrameIsValid(entry))
        FrameContentClear(entry);
}

void DropEntryCreate(FrameId entry, uintptr_t p1) {
    // p1 points at a word that itself holds the address of the create record, hence the two steps.
    const auto* create =
        reinterpret_cast<const UiCtlDropMenuEntryCreate*>(*reinterpret_cast<uintptr_t*>(p1));
    ASSERT_TEXT(create, "msg.createParam");
    if (!create)
        return;
    if (create->iconProc)
        FrameCreate(entry, DROP_ENTRY_ICON_STYLES, UI_CTL_DROP_MENU_ENTRY_CHILD_ICON,
                    create->iconProc, create->iconParam, nullptr);
    // Creating the icon runs the caller's iconProc, so the entry is tested again before it gets
    // another child.
    if (create->text && FrameIsValid(entry)) {
        const FrameId text =
            FrameCreate(entry, DROP_ENTRY_TEXT_STYLES, UI_CTL_DROP_MENU_ENTRY_CHILD_TEXT,
                        CtlTextProc, reinterpret_cast<uintptr_t>(create->text), nullptr);
        if (text && FrameIsValid(text))
            CtlTextSetLayoutFlags(text, DROP_ENTRY_TEXT_LAYOUT);
    }
    if (!FrameIsValid(entry))
        return;
    FrameSetGamepadFlags(entry, DROP_ENTRY_GAMEPAD_FLAGS, 0);
    // Sets the first colours here, since no enable or focus message need arrive before the entry
    // is first seen.
    DropEntryUpdateLook(entry);
}

// Places (or, measuring, sizes) the icon and the text inside the margins.
void DropEntryArrange(FrameId entry, float width, float height, float* measured) {
    // The rectangle still free, which shrinks from the sides as parts are handled. Placing in a
    // width of 100 with an icon 16 wide: the edges leave 2 to 98, the icon takes 2 to 18, and
    // after the gap the text gets 22 to 98.
    float margins[4] = {0, 0, width, height};
    float occupied[2] = {0, 0};
    const uint32_t edges = FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT;
    // Measuring adds each edge, part and gap to occupied, while placing only cuts the free
    // rectangle. Both paths must go through the same steps in the same order, or the measured size
    // will not fit the layout.
    if (measured)
        FrameMarginsReserve(margins, occupied, DROP_ENTRY_EDGE, edges);
    else
        FrameMarginsInset(DROP_ENTRY_EDGE, edges, margins);
    if (const FrameId icon = FrameGetChild(entry, UI_CTL_DROP_MENU_ENTRY_CHILD_ICON)) {
        FrameMarginsParams params{};
        if (measured) {
            FrameMarginsMeasure(icon, DROP_ENTRY_ICON_PLACE, margins, occupied, &params);
            FrameMarginsReserve(margins, occupied, DROP_ENTRY_ICON_GAP, FRAME_MARGINS_LEFT);
        } else {
            FrameMarginsPlace(icon, DROP_ENTRY_ICON_PLACE, margins, &params);
            FrameMarginsInset(DROP_ENTRY_ICON_GAP, FRAME_MARGINS_LEFT, margins);
        }
    }
    if (!FrameIsValid(entry))
        return;
    if (const FrameId text = FrameGetChild(entry, UI_CTL_DROP_MENU_ENTRY_CHILD_TEXT)) {
        FrameMarginsParams params{};
        // Measuring uses the placement that takes a width, placing the one that fills, so the text
        // spans whatever the icon has left.
        if (measured)
            FrameMarginsMeasure(text, DROP_ENTRY_ICON_PLACE, margins, occupied, &params);
        else
            FrameMarginsPlace(text, DROP_ENTRY_TEXT_PLACE, margins, &params);
    }
    if (measured) {
        // An icon 16 wide and a text 50 wide ask for 2 + 2 + 16 + 4 + 50 = 74 across.
        measured[0] = occupied[0];
        measured[1] = occupied[1];
    }
}

}  // namespace

// One procedure serves every caller of UiCtlDrawHighlight; null turns the highlight off.
void UiCtlSetHighlightProc(UiCtlHighlightProc proc) {
    s_dropMenuHighlightProc = proc;
}

// Returns the installed procedure's own result, or 0 with nothing drawn when there is none.
uint32_t UiCtlDrawHighlight(FrameId frameId, const float rect[4], uint32_t layer, bool pressed,
                            bool highlighted) {
    return s_dropMenuHighlightProc
               ? s_dropMenuHighlightProc(frameId, rect, layer, pressed, highlighted)
               : 0;
}

uint32_t UiCtlDropMenuEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId entry = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // Bit 0 stands for layer 0, the layer the highlight is drawn in, so it is added only
            // when that layer is due for redrawing.
            if ((draw->invalidLayers & 0x1) && FrameHasMouseFocus(entry))
                UiCtlDrawHighlight(entry, draw->frame, 0, false, true);
            break;
        }
        case FRAME_MSG_CREATE:
            DropEntryCreate(entry, p1);
            break;
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_MOUSE_FOCUS:
            DropEntryUpdateLook(entry);
            break;
        // Only the vertical edges are given here, because DropEntryArrange takes the left and
        // right ones off itself.
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {0, DROP_ENTRY_EDGE, 0, DROP_ENTRY_EDGE};
            return 0;
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // A release outside the entry, or of another button, is no click and goes on to the
            // default handling.
            if (mouse && mouse->button == 0 && mouse->inside) {
                FrameNotifyParent(entry, UI_CTL_DROP_MENU_ENTRY_NOTIFY_CLICK, 0, 0);
                return 0;  // the entry may be gone with its list
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            DropEntryArrange(entry, layout->clientWidth, layout->clientHeight, nullptr);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            // A non-null outSize is what selects measuring; layout passes null to the same
            // function to place the children.
            DropEntryArrange(entry, calc->availableWidth, calc->availableHeight, calc->outSize);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
