// The start menu button and its popup. See Vh/Ui/Game/GmStartMenuBar.h.
#include "Vh/Ui/Game/GmStartMenuBar.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDragModel.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstKey.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"
#include "Vh/Ui/Game/GmStartMenu.h"
#include "Vh/Ui/Game/GmStartMenuIcon.h"
#include "Vh/Ui/UiInput.h"

#include <algorithm>
#include <cstring>

namespace {

// The button.
constexpr uint32_t SB_STYLES = 0x70000;
constexpr uint32_t SB_MOUSE_FLAGS = FRAME_MOUSE_DROP;
constexpr float SB_WIDTH = 84;
constexpr float SB_HEIGHT = 21;
// The distance is compared as a square, so no root is needed: a move of (3, 3) gives 18, which
// reaches 4 * 4 = 16 and counts, while (3, 2) gives 13 and does not. The button uses it to tell a
// click from a press-and-slide, the rows to start a drag.
constexpr float SB_MOVE_UNITS = 4;
constexpr uint32_t SB_PRESS_ARMED = 0x2;  // press flag: the first release only arms
constexpr uint32_t SB_ART_FACES = 143780;
constexpr uint32_t SB_FACES = 4;
constexpr uint32_t SB_LABEL_COLOUR = 0xfff0f0f0;
constexpr int32_t SB_LABEL_STYLE = 7;
constexpr uint32_t SB_LABEL_FLAGS = 64;
constexpr float SB_LABEL_EDGE = 9;
constexpr float SB_LABEL_INSET = 22;
constexpr uint32_t SB_KEY_TOGGLE = 303;
constexpr uint32_t SB_GLYPH_LAYER = 9;
constexpr uint32_t SB_DROP_REMOVE = START_ICON_DROP_REMOVE;
constexpr uint32_t SB_DRAG_ICON = START_ICON_DRAG_CODE;
// The popup.
constexpr uint32_t SP_STYLES = 0x28;
constexpr uint32_t SP_CHILD_STYLES = 0x300;
constexpr uint32_t SP_ART_BACKGROUND = 143778;
constexpr float SP_ART_SIZE = 128;
constexpr uint32_t SP_BACKGROUND_LAYER = 7;
constexpr float SP_OVERLAP = 15;
// These values suit a button in the lower left, where the popup stands above the button and
// overlaps it by SP_OVERLAP. The bottom margin of 24 exceeds that overlap of 15, which keeps the
// rows 9 units clear of the button.
constexpr float SP_MARGINS[4] = {4, 24, 10, 10};  // left, bottom, right, top
// Menu order: items, and dividers as START_MENU_NONE.
constexpr uint32_t SP_DIVIDER = START_MENU_NONE;
// Holds the items 0 to 16 once each, split by three dividers. A duplicate would give two rows the
// same child code, and lookups by item could then no longer tell them apart.
constexpr uint32_t SP_ORDER[] = {3,  12, 6, SP_DIVIDER, 16,         13, 14, 5, 4, SP_DIVIDER,
                                 10, 11, 9, 8,          SP_DIVIDER, 15, 2,  0, 7, 1};
// Notifications within the menu: a drop as an icon, choose, close.
constexpr uint32_t SM_NOTE_DROPPED = 7;
constexpr uint32_t SM_NOTE_CHOOSE = 8;
constexpr uint32_t SM_NOTE_CLOSE = 9;
// A row.
constexpr uint32_t SR_ICON = 0, SR_HIGHLIGHT = 1, SR_LABEL = 2, SR_HOTKEY = 3;
constexpr uint32_t SR_ICON_STYLES = 0x3000300;
constexpr uint32_t SR_HIGHLIGHT_STYLES = 0x80;
constexpr uint32_t SR_LABEL_STYLES = 0x22300;
constexpr uint32_t SR_HOTKEY_STYLES = 0x24300;
constexpr int32_t SR_TEXT_STYLE = 7;
constexpr uint32_t SR_TEXT_LAYOUT = 16;
constexpr uint32_t SR_COLOUR_ENABLED = 0xffffeab8;
constexpr uint32_t SR_COLOUR_DISABLED = 0xffa0a0a0;
constexpr float SR_ICON_SIZE = 21;
constexpr float SR_LABEL_X = 30;
constexpr float SR_HOTKEY_COLUMN = 26;
// Shares its number with START_MENU_MSG_SELECT and START_MENU_MSG_CHOOSE_AT. The receiving frame's
// proc decides the meaning, so these messages must go to the right kind of frame.
constexpr uint32_t SR_HIGHLIGHT_MSG = FRAME_MSG_EX;
constexpr uint32_t SR_CURSOR_ARROW = 8957;
constexpr uint32_t SR_CURSOR_NO_DROP = 89820;
constexpr uint32_t SR_CURSOR_DROP = 9075;
constexpr uint32_t SR_DRAG_KIND = 9;

// State of one button, owned through the frame's param slot from FRAME_MSG_CREATE to
// FRAME_MSG_DESTROY. The press point is in the button's own coordinates. The moved flag is set
// once the held pointer has travelled far enough with the popup open, and releaseSelects decides
// whether such a release may choose a row.
struct BarRecord {
    FrameId frameId = 0;
    float press[2] = {};
    bool moved = false;
    bool leftHalf = false;
    bool releaseSelects = false;
};
// hovered is the row last lit through START_MENU_MSG_HOVER_AT, kept so that it can be unlit when
// the pointer leaves it. Rows lit by their own mouse focus are not recorded here. dividers counts
// the dividers made so far and gives each its child code.
struct PopupRecord {
    FrameId frameId = 0;
    uint32_t hovered = START_MENU_NONE;
    uint32_t dividers = 0;
};
struct RowRecord {
    FrameId frameId = 0;
    float press[2] = {};
    bool dragging = false;
    uint32_t item = START_MENU_NONE;
};

// Counts FRAME_MSG_PROC_INITIALIZE against FRAME_MSG_PROC_SHUTDOWN, not the create and destroy
// messages of single frames.
uint32_t s_barCount = 0;
HFrameImageList s_barFaces = nullptr;

// Dereferences hdr->param for every message, class messages included, so it must point at a slot
// even then. The slot's value is zeroed on destroy, and the procs test the result for null before
// using it.
template <class T>
T* Rec(const FrameMsgHdr* hdr) {
    return reinterpret_cast<T*>(*hdr->param);
}

void ArtPath(uint32_t art, char16_t path[FILE_ID_PATH_CHARS]) {
    FileIdToPath(art, path);
}

// The popup is found by child code 0, so the button's own calls to GmStartMenuOpenPopup must pass
// 0. The same code filters notifications in BarNotify.
FrameId Popup(FrameId button) {
    return FrameGetChild(button, 0);
}

// Does nothing when no popup is open. The button is not unchecked here but in BarNotify, when the
// popup's destroy notification arrives.
void DestroyPopup(FrameId button) {
    if (const FrameId popup = Popup(button))
        FrameDestroy(popup);
}

// ---------------------------------------------------------------------------
// The button

void BarDrawFace(const BarRecord& bar, const FrameMsgDrawElement& element) {
    if (!s_barFaces)
        return;
    const float* r = element.rect;
    // One art unit in frame units: a face 21 high gives 1, one 42 high gives 2. At 1 the art is
    // 128 wide and 21 + 3 + 3 = 27 high, the face size passed when the image list is made, so it
    // reaches past the button's own rectangle.
    const float u = (r[3] - r[1]) / SB_HEIGHT;
    float rect[4] = {r[0], r[1] - 3 * u, r[0] + 128 * u, r[3] + 3 * u};
    if (!bar.leftHalf) {
        // Drawn from the right edge leftwards (mirrored).
        rect[0] = r[2];
        rect[2] = r[2] - 128 * u;
    }
    const bool lit = FrameHasMouseFocus(bar.frameId) || FrameHasKeyFocus(bar.frameId);
    const bool down = CtlBtnGetChecked(bar.frameId) || CtlBtnGetPushed(bar.frameId);
    // Faces are ordered up, up and lit, down, down and lit. A checked button under the mouse, for
    // example, takes 2 + 1 = 3, the last of the SB_FACES images.
    const uint32_t image = (down ? 2 : 0) + (lit ? 1 : 0);
    FrameContentAddImage(bar.frameId, rect, s_barFaces, image, element.layer, nullptr);
}

// The glyph of the menu's key command in the button's outer corner while a
// pad is the input.
void BarDrawGlyph(const BarRecord& bar, const FrameMsgDraw& draw) {
    if (!(draw.invalidLayers & (1u << SB_GLYPH_LAYER)) || !FrameGamepadIsActive())
        return;
    HFrameImageList list = nullptr;
    uint32_t index = 0;
    if (!UiInputGetCommandArt(SB_KEY_TOGGLE, &list, &index, nullptr, nullptr, nullptr) || !list)
        return;
    // The unit square serves as a probe. GmStartMenuMirrorRect swaps its sides according to the
    // button's place, so left > right means the right half of the parent and bottom > top the
    // upper half.
    float unit[4] = {0, 0, 1, 1};
    GmStartMenuMirrorRect(bar.frameId, unit);
    const float w = draw.clientWidth, h = draw.clientHeight;
    const bool right = unit[0] > unit[2], top = unit[1] > unit[3];
    // A 17 by 17 square. With a client area of 84 by 21, the right side gives x 63 to 80 and the
    // left side 4 to 21. At that height the top and bottom cases both give y 2 to 19, so they
    // differ just for other heights.
    const float rect[4] = {right ? w - 21 : 4, top ? h - 19 : 2, right ? w - 4 : 21,
                           top ? h - 2 : 19};
    FrameContentAddImage(bar.frameId, rect, list, index, SB_GLYPH_LAYER, nullptr);
}

void BarDrawLabel(const BarRecord& bar, const FrameMsgText& text) {
    float bounds[4] = {};
    FrameMeasureText(bar.frameId, text.text, text.textLength, text.rect, SB_LABEL_FLAGS,
                     SB_LABEL_STYLE, bounds);
    const float width = bounds[2] - bounds[0];
    // The inset on the inner side is up to 22 but shrinks so that a long label still fits. In a
    // rectangle from 0 to 84, a label 40 wide gets min(35, 22) = 22, and one 60 wide gets min(15,
    // 22) = 15, leaving exactly 60. Beyond 75 the inset turns negative and widens the rectangle.
    const float inner = std::min(text.rect[2] - SB_LABEL_EDGE - width, SB_LABEL_INSET);
    float rect[4] = {text.rect[0], text.rect[1], text.rect[2], text.rect[3]};
    // The larger inset goes on the side where the face art starts: left in the left half of the
    // parent, right otherwise. This has to agree with the mirroring in BarDrawFace.
    rect[0] += bar.leftHalf ? inner : SB_LABEL_EDGE;
    rect[2] -= bar.leftHalf ? SB_LABEL_EDGE : inner;
    FrameContentAddText(bar.frameId, text.text, text.textLength, rect, SB_LABEL_FLAGS,
                        SB_LABEL_STYLE, 0, SB_LABEL_COLOUR, nullptr, nullptr, 0);
}

// Handles what the popup, child 0, reports; notifications of other children are ignored here. The
// rows' requests arrive already carrying their item, added by PopupNotify.
void BarNotify(BarRecord& bar, const FrameMsgNotify& notify) {
    if (notify.childCode != 0)
        return;
    switch (notify.notifyId) {
        case FRAME_NOTIFY_DESTROY:
            // Each way of closing the popup ends here, so the checked state needs no clearing at
            // the places that destroy it.
            CtlBtnSetChecked(bar.frameId, false);
            break;
        case SM_NOTE_CHOOSE: {
            const auto item = uint32_t(notify.notifyData);
            // The item is checked again at the moment of choosing, because a row's colour shows
            // only the state it had when the popup was built. For a disabled item nothing is sent
            // and nothing is closed.
            if (item < START_MENU_ITEMS && GmStartMenuIsItemEnabled(item)) {
                FrameNotifyParent(bar.frameId, START_MENU_NOTIFY_OPEN, item, 0);
                DestroyPopup(bar.frameId);
            }
            break;
        }
        case SM_NOTE_CLOSE:
            DestroyPopup(bar.frameId);
            break;
        case SM_NOTE_DROPPED: {
            // Three words: the item, then x and y as float bit patterns. They lie on the stack of
            // PopupNotify and are valid just for the length of this call.
            const auto* words = reinterpret_cast<const uint32_t*>(notify.notifyData);
            if (!words || words[0] >= START_MENU_ITEMS)
                break;
            float point[2];
            // memcpy moves the float bits out of the integer words without reading them through a
            // pointer of the wrong type.
            std::memcpy(point, words + 1, sizeof(point));
            // Last of three conversions for a dropped row: RowDragEnd maps row to popup,
            // PopupNotify popup to button, and this step button to the button's parent.
            if (const FrameId parent = FrameGetParent(bar.frameId))
                FrameMapPoint(bar.frameId, point, parent);
            uint32_t record[3] = {words[0], 0, 0};
            std::memcpy(record + 1, point, sizeof(point));
            // The receiver gets the address of a local record and must copy whatever it wants to
            // keep after the notification returns.
            FrameNotifyParent(bar.frameId, START_MENU_NOTIFY_PLACE,
                              reinterpret_cast<uintptr_t>(record), 0);
            DestroyPopup(bar.frameId);
            break;
        }
        default:
            break;
    }
}

// The button goes on receiving the mouse while it is held, so its points are translated for the
// popup here. The point is passed by address to a local array, so the popup has to use it before
// the message returns.
void BarPointInPopup(const BarRecord& bar, FrameId popup, float x, float y, uint32_t msg) {
    float point[2] = {x, y};
    FrameMapPoint(bar.frameId, point, popup);
    FrameSendMsg(popup, msg, reinterpret_cast<uintptr_t>(point), 0);
}

// ---------------------------------------------------------------------------
// The popup

void PopupCreate(PopupRecord& popup) {
    FrameSetMouseFlags(popup.frameId, 0, ~0u);
    for (const uint32_t place : SP_ORDER) {
        if (place == SP_DIVIDER) {
            // The unsigned subtraction wraps, giving the three dividers the codes 0xfffffff0,
            // 0xfffffff1 and 0xfffffff2. These lie far above the item codes, so GmStartMenuHitTest
            // can skip dividers by code alone.
            FrameCreate(popup.frameId, SP_CHILD_STYLES, popup.dividers - 16, UiCtlDividerProc, 0,
                        nullptr);
            ++popup.dividers;
        } else if (GmStartMenuIsItemVisible(place)) {
            // The item serves both as child code and as create parameter. The code lets PopupHover
            // find the row and PopupNotify name the item; the parameter tells the row what to
            // show.
            FrameCreate(popup.frameId, SP_CHILD_STYLES, place, GmStartMenuRowProc, place, nullptr);
        }
    }
}

// Takes the widest shown child, but at least the minimum width, and the sum of the heights. It
// must skip and measure children exactly as PopupLayout does, or the rows would not fill the
// popup.
void PopupCalcSize(FrameId popup, const FrameMsgCalcSize& calc) {
    float width = START_MENU_POPUP_MIN_WIDTH, height = 0;
    const float available[2] = {calc.availableWidth, calc.availableHeight};
    for (FrameId c = FrameGetFirstChild(popup); c; c = FrameGetNextSibling(c)) {
        if (!FrameIsShown(c))
            continue;
        float size[2] = {};
        FrameCalcSize(c, available, size);
        width = std::max(width, size[0]);
        height += size[1];
    }
    calc.outSize[0] = width;
    calc.outSize[1] = height;
}

void PopupLayout(FrameId popup, const FrameMsgLayout& layout) {
    // Heights grow upwards in these coordinates, so the first sibling lies at the bottom and later
    // ones stack above it. With rows of 24, the first three start at 0, 24 and 48.
    float y = 0;
    const float available[2] = {layout.clientWidth, layout.clientHeight};
    for (FrameId c = FrameGetFirstChild(popup); c; c = FrameGetNextSibling(c)) {
        if (!FrameIsShown(c))
            continue;
        float size[2] = {};
        FrameCalcSize(c, available, size);
        const float offset[2] = {0, y}, rect[2] = {layout.clientWidth, size[1]};
        FrameSetRect(c, offset, rect);
        y += size[1];
    }
}

// Keeps at most one row lit through this path. Going from row 3 to a divider sends row 3 a 0 and
// stores START_MENU_NONE; going on to row 5 sends just row 5 a 1. Repeated moves within one row
// send nothing.
void PopupHover(PopupRecord& popup, uint32_t item) {
    if (item == popup.hovered)
        return;
    if (popup.hovered != START_MENU_NONE)
        if (const FrameId row = FrameGetChild(popup.frameId, popup.hovered))
            FrameSendMsg(row, START_MENU_MSG_SELECT, 0, 0);
    if (item != START_MENU_NONE)
        if (const FrameId row = FrameGetChild(popup.frameId, item))
            FrameSendMsg(row, START_MENU_MSG_SELECT, 1, 0);
    popup.hovered = item;
}

void PopupNotify(PopupRecord& popup, const FrameMsgNotify& notify) {
    const uint32_t item = notify.childCode;
    switch (notify.notifyId) {
        case SM_NOTE_DROPPED: {
            const auto* at = reinterpret_cast<const float*>(notify.notifyData);
            // A drop without a point is treated as one at the popup's origin.
            float point[2] = {at ? at[0] : 0, at ? at[1] : 0};
            if (const FrameId button = FrameGetParent(popup.frameId))
                FrameMapPoint(popup.frameId, point, button);
            uint32_t record[3] = {item, 0, 0};
            std::memcpy(record + 1, point, sizeof(point));
            // The button may destroy the popup during this call, so the popup's record must not be
            // touched afterwards.
            FrameNotifyParent(popup.frameId, SM_NOTE_DROPPED, reinterpret_cast<uintptr_t>(record),
                              0);
            break;
        }
        case SM_NOTE_CHOOSE:
            FrameNotifyParent(popup.frameId, SM_NOTE_CHOOSE, item, 0);
            break;
        case SM_NOTE_CLOSE:
            FrameNotifyParent(popup.frameId, SM_NOTE_CLOSE, 0, 0);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// A row

void RowSetSelected(const RowRecord& row, uintptr_t on) {
    if (const FrameId highlight = FrameGetChild(row.frameId, SR_HIGHLIGHT))
        FrameSendMsg(highlight, SR_HIGHLIGHT_MSG, on, 0);
    if (const FrameId icon = FrameGetChild(row.frameId, SR_ICON))
        FrameSendMsg(icon, START_ICON_MSG_SET_HIGHLIGHT, on, 0);
}

void RowCreate(const RowRecord& row) {
    const FrameId icon =
        FrameCreate(row.frameId, SR_ICON_STYLES, SR_ICON, GmStartMenuIconProc, row.item, nullptr);
    if (icon)
        FrameSetMouseFlags(icon, FRAME_MOUSE_HOVER, FRAME_MOUSE_LEFT);
    if (const FrameId highlight = FrameCreate(row.frameId, SR_HIGHLIGHT_STYLES, SR_HIGHLIGHT,
                                              GmCtlSelectionProc, 0, nullptr))
        FrameSetLayer(highlight, -1);
    // Read once while the row is built. A change in the item's state shows when the popup is next
    // opened, though choosing checks the current state.
    const bool enabled = GmStartMenuIsItemEnabled(row.item);
    const FrameId label =
        FrameCreate(row.frameId, SR_LABEL_STYLES, SR_LABEL, CtlTextProc,
                    reinterpret_cast<uintptr_t>(GmStartMenuGetItemText(row.item)), nullptr);
    if (label) {
        FrameSetTextStyle(label, SR_TEXT_STYLE);
        CtlTextSetLayoutFlags(label, SR_TEXT_LAYOUT);
        CtlTextSetColor(label, enabled ? SR_COLOUR_ENABLED : SR_COLOUR_DISABLED);
    }
    // Starting from START_MENU_NO_KEY means that an item without a bound key gets no hotkey child.
    // The size and layout code accepts a row without one.
    uint32_t osKey = START_MENU_NO_KEY;
    GmStartMenuGetItemKey(row.item, nullptr, &osKey);
    if (!FrameGamepadIsActive() && osKey < START_MENU_NO_KEY) {
        const FrameId hotkey =
            FrameCreate(row.frameId, SR_HOTKEY_STYLES, SR_HOTKEY, CtlTextProc,
                        reinterpret_cast<uintptr_t>(ConstKeyGetName(osKey)), nullptr);
        if (hotkey) {
            FrameSetTextStyle(hotkey, SR_TEXT_STYLE);
            CtlTextSetLayoutFlags(hotkey, SR_TEXT_LAYOUT);
            // An enabled row keeps the text control's own colour for its key; the label, by
            // contrast, is given a colour in both cases.
            if (!enabled)
                CtlTextSetColor(hotkey, SR_COLOUR_DISABLED);
        }
    }
    FrameSetGamepadFlags(row.frameId, FRAME_GAMEPAD_ACTIONS | FRAME_GAMEPAD_FOCUSABLE, 0);
}

// Measures a child's own width with {0, 0} as the available size. A missing child counts as 0, so
// RowCalcSize treats a row without a hotkey like one with a narrow key.
float RowChildWidth(FrameId row, uint32_t code) {
    const FrameId child = FrameGetChild(row, code);
    if (!child)
        return 0;
    const float unlimited[2] = {0, 0};
    float size[2] = {};
    FrameCalcSize(child, unlimited, size);
    return size[0];
}

void RowCalcSize(FrameId row, const FrameMsgCalcSize& calc) {
    const float hotkey = RowChildWidth(row, SR_HOTKEY);
    // A narrow key reserves a fixed 30 so that such rows keep a common key column. A label of 70
    // with a key of 10 gives 24 + 70 + 4 + 30 = 128; with a key of 40 it gives 24 + 70 + 4 + 48 =
    // 146. RowLayout relies on this space.
    calc.outSize[0] = START_MENU_ROW_HEIGHT + RowChildWidth(row, SR_LABEL) + 4 +
                      (hotkey <= SR_HOTKEY_COLUMN ? 30 : hotkey + 8);
    calc.outSize[1] = START_MENU_ROW_HEIGHT;
}

void RowLayout(FrameId row, const FrameMsgLayout& layout) {
    const float w = layout.clientWidth, h = layout.clientHeight;
    const FrameId icon = FrameGetChild(row, SR_ICON);
    const FrameId label = FrameGetChild(row, SR_LABEL);
    // Icon and label are made in RowCreate and are required here, while the hotkey is optional.
    ASSERT_TEXT(icon, "iconFrameId");
    ASSERT_TEXT(label, "labelFrameId");
    const float iconAt[2] = {0, (h - SR_ICON_SIZE) / 2}, iconSize[2] = {SR_ICON_SIZE, SR_ICON_SIZE};
    FrameSetRect(icon, iconAt, iconSize);
    const float labelAt[2] = {SR_LABEL_X, 0}, labelSize[2] = {0, START_MENU_ROW_HEIGHT};
    FrameSetRect(label, labelAt, labelSize);
    if (const FrameId hotkey = FrameGetChild(row, SR_HOTKEY)) {
        const float hw = RowChildWidth(row, SR_HOTKEY);
        // Narrow keys are centred 13 units from the right edge, the middle of the 26-unit column;
        // wider ones end 4 units from the edge. In a row 180 wide, a key of 10 starts at 180 - 13
        // - 5 = 162 and one of 40 at 180 - 40 - 4 = 136.
        const float x = hw > SR_HOTKEY_COLUMN ? w - hw - 4 : w - 13 - hw / 2;
        const float at[2] = {x, 0}, size[2] = {hw, h};
        FrameSetRect(hotkey, at, size);
    }
}

// Takes the picture from the row's own icon, shows it in a drag frame and then starts the drag
// with the item as its value. Without an icon no drag starts; without a model or drag frame it
// still does.
void RowBeginDrag(RowRecord& row) {
    const FrameId icon = FrameGetChild(row.frameId, SR_ICON);
    if (!icon)
        return;
    const GmStartMenuIconModel request{{START_ICON_SIZE, START_ICON_SIZE},
                                       {START_ICON_SIZE / 2, START_ICON_SIZE / 2}};
    HGrModel model = nullptr;
    // The icon writes the model handle through the second parameter. It stays null if the icon
    // supplies none, which the close below allows for.
    FrameSendMsg(icon, START_ICON_MSG_GET_MODEL, reinterpret_cast<uintptr_t>(&request),
                 reinterpret_cast<uintptr_t>(&model));
    const float hotSpot[2] = {0, 0};
    if (const FrameId drag = FrameCreateDragFrame(
            0, CtlDragModelProc, reinterpret_cast<uintptr_t>(&model), hotSpot, nullptr)) {
        const float size[2] = {START_ICON_SIZE, START_ICON_SIZE};
        FrameSetSize(drag, size);
    }
    // Releases the handle received from the icon, whether or not a drag frame was made. This has
    // to come after the frame's creation, whose parameter is the address of this variable.
    if (model)
        HandleClose(HandleFrom(model));
    // Set before the drag starts, so that later moves do not start a second one and
    // FRAME_MSG_MOUSE_UP sees that this press was a drag.
    row.dragging = true;
    FrameBeginDrag(row.frameId, 0, 0, SR_DRAG_KIND,
                   reinterpret_cast<const void*>(uintptr_t(row.item)), 0);
}

void RowSetCursor(FrameId frameId, uint32_t art) {
    char16_t path[FILE_ID_PATH_CHARS];
    ArtPath(art, path);
    const uint32_t hot[2] = {0, 0};
    FrameSetCursorArt(frameId, path, hot);
}

void RowMouseMove(RowRecord& row, const FrameMsgMouse& mouse) {
    // A drag needs the left button held, none already begun for this press, a move without the
    // armed flag, and the player's preference that allows dragging. Clearing the preference leaves
    // the rows clickable.
    if (!(mouse.buttons & 1) || row.dragging || (mouse.flags & SB_PRESS_ARMED) ||
        !PrefGetFlag(PREF_FLAG_START_MENU_DRAGGING))
        return;
    const float dx = mouse.x - row.press[0], dy = mouse.y - row.press[1];
    if (dx * dx + dy * dy >= SB_MOVE_UNITS * SB_MOVE_UNITS)
        RowBeginDrag(row);
}

void RowDragEnd(RowRecord& row, const FrameMsgDrag& drag) {
    // The drag frame and cursor are removed before the result is looked at, so a refused drop
    // cleans up as well.
    FrameDestroyDragFrame();
    FrameClearCursor(row.frameId);
    // The dragging flag stays until the next press: the release that ends
    // the drag chooses nothing.
    if (drag.result == 0)
        return;
    // The icon is shown centred on the pointer, so half its size is taken off to get the corner
    // where the dropped icon starts.
    float point[2] = {drag.x - START_ICON_SIZE / 2, drag.y - START_ICON_SIZE / 2};
    if (const FrameId popup = FrameGetParent(row.frameId))
        FrameMapPoint(row.frameId, point, popup);
    // The button closes the popup in answer to this, which takes the row with it. Nothing may use
    // the row after this call, and the point is valid for its length alone.
    FrameNotifyParent(row.frameId, SM_NOTE_DROPPED, reinterpret_cast<uintptr_t>(point), 0);
}

}  // namespace

// Works in two stages: class and lifetime messages come first, since they can arrive without a
// record, and the rest need one. FrameDefProc hands a message on to the base button, so a case
// that returns 0 without it replaces the base behaviour.
uint32_t GmStartMenuBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    BarRecord* bar = Rec<BarRecord>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            // Sets UiCtlBtnProc as the base, which provides the checked and pushed states that
            // BarDrawFace reads. Styles are added with |= so that those already requested remain.
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->baseProc = UiCtlBtnProc;
            *create->baseCreateParam =
                reinterpret_cast<uintptr_t>(TextEncodeId(START_MENU_BAR_LABEL));
            *create->styles |= SB_STYLES;
            return 0;
        }
        case FRAME_MSG_PROC_INITIALIZE:
            if (s_barCount++ == 0) {
                ASSERT_TEXT(!s_barFaces, "!sm_imageList");
                char16_t path[FILE_ID_PATH_CHARS];
                ArtPath(SB_ART_FACES, path);
                s_barFaces = FrameImageListCreateFromArt(3, 1, 0, Coord2u{128, 27},
                                                         Coord2u{128, 128}, path, SB_FACES);
            }
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            ASSERT_TEXT(s_barCount > 0, "sm_classRefCount > 0");
            if (--s_barCount == 0 && s_barFaces) {
                HandleClose(HandleFrom(s_barFaces));
                // Cleared so that a later first button can make the list again; the assertion in
                // FRAME_MSG_PROC_INITIALIZE expects null.
                s_barFaces = nullptr;
            }
            return 0;
        case FRAME_MSG_CREATE: {
            bar = new BarRecord;
            // Record and slot are filled before FrameDefProc runs, so a message sent while the
            // base creates itself already finds them.
            bar->frameId = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(bar);
            FrameSetMouseFlags(hdr->frameId, SB_MOUSE_FLAGS, 0);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAMEPAD_MODE);
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_DESTROY:
            // With the slot zeroed before the base is called, any message that the base's teardown
            // sends takes the path without a record instead of reaching freed memory.
            delete bar;
            *hdr->param = 0;
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    if (!bar)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            // Just the face is drawn; other elements are dropped, because the message is not
            // passed on to the base button.
            if (element->element == CTLBTN_ELEMENT_FACE)
                BarDrawFace(*bar, *element);
            return 0;
        }
        case FRAME_MSG_DRAW:
            BarDrawGlyph(*bar, *reinterpret_cast<const FrameMsgDraw*>(p1));
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_GET_MARGINS: {
            auto* margins = reinterpret_cast<FrameMargins*>(p2);
            ASSERT_TEXT(margins, "clientBorder");
            *margins = FrameMargins{0, 0, 0, 0};
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            // The base sees the press first, so its own pressed state is up to date before the
            // popup opens or closes.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (mouse->button != 0)
                return result;
            if (Popup(bar->frameId)) {
                DestroyPopup(bar->frameId);
            } else {
                GmStartMenuOpenPopup(bar->frameId, 0);
                if (!(mouse->flags & SB_PRESS_ARMED))
                    bar->releaseSelects = true;
            }
            // Recorded for presses that close the popup too. Clearing the moved flag makes a plain
            // click leave the popup open on release, because FRAME_MSG_MOUSE_UP acts only after a
            // move.
            bar->press[0] = mouse->x;
            bar->press[1] = mouse->y;
            bar->moved = false;
            return result;
        }
        case FRAME_MSG_DRAG_OVER: {
            const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
            // Here result holds the address where the answer is written. In the row's
            // FRAME_MSG_DRAG_MOVE and FRAME_MSG_DRAG_END the same field holds the answer itself.
            if (drag->value == SB_DRAG_ICON && drag->result)
                *reinterpret_cast<uint32_t*>(drag->result) = SB_DROP_REMOVE;
            return 0;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            const FrameId popup = Popup(bar->frameId);
            if ((mouse->buttons & 1) && popup) {
                const float dx = mouse->x - bar->press[0], dy = mouse->y - bar->press[1];
                // Once set, the moved flag keeps hovering active even if the pointer comes back
                // within 4 units of the press point.
                if (bar->moved || dx * dx + dy * dy >= SB_MOVE_UNITS * SB_MOVE_UNITS) {
                    BarPointInPopup(*bar, popup, mouse->x, mouse->y, START_MENU_MSG_HOVER_AT);
                    bar->moved = true;
                }
            }
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_MOUSE_UP: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (mouse->button != 0 || !bar->moved)
                return result;
            // After a slide, a release chooses the row under the pointer only if releaseSelects
            // was already set. Otherwise this release sets it and the popup stays open.
            if (!bar->releaseSelects)
                bar->releaseSelects = true;
            else if (const FrameId popup = Popup(bar->frameId))
                BarPointInPopup(*bar, popup, mouse->x, mouse->y, START_MENU_MSG_CHOOSE_AT);
            return result;
        }
        case FRAME_MSG_NOTIFY:
            BarNotify(*bar, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_PLACED: {
            const auto* placed = reinterpret_cast<const FrameMsgPlaced*>(p1);
            const bool leftHalf = placed->x < placed->parentClientWidth / 2;
            // Face and label depend on the side, so the content is cleared for redrawing when the
            // side changes, not on each move.
            if (leftHalf != bar->leftHalf) {
                bar->leftHalf = leftHalf;
                FrameContentClear(bar->frameId);
            }
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            calc->outSize[0] = SB_WIDTH;
            calc->outSize[1] = SB_HEIGHT;
            return 0;
        }
        case FRAME_MSG_GAMEPAD_MODE:
            // The key glyph is drawn only while a pad is active, so a change of input mode has to
            // redraw the button.
            FrameContentClear(bar->frameId);
            return FrameDefProc(hdr, p1, p2);
        case CTLBTN_MSG_DRAW_TEXT:
            BarDrawLabel(*bar, *reinterpret_cast<const FrameMsgText*>(p1));
            return 0;
        case START_MENU_MSG_TOGGLE:
            if (Popup(bar->frameId)) {
                DestroyPopup(bar->frameId);
            } else {
                GmStartMenuOpenPopup(bar->frameId, 0);
                bar->releaseSelects = true;
            }
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

uint32_t GmStartMenuPopupProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    PopupRecord* popup = Rec<PopupRecord>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->styles |= SP_STYLES;
            return 0;
        }
        case FRAME_MSG_CREATE:
            popup = new PopupRecord;
            // Must precede PopupCreate, which makes its children in this frame and counts the
            // dividers in the record.
            popup->frameId = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(popup);
            PopupCreate(*popup);
            return 0;
        case FRAME_MSG_DESTROY:
            delete popup;
            *hdr->param = 0;
            return 0;
        default:
            break;
    }
    if (!popup)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (!(draw->invalidLayers & (1u << SP_BACKGROUND_LAYER)))
                return 0;
            float rect[4] = {draw->frame[0], draw->frame[1], draw->frame[2], draw->frame[3]};
            // The button's place decides the mirroring, not the popup's own. A swapped rectangle
            // has left > right or bottom > top, which turns the art over so that it keeps facing
            // the button.
            if (const FrameId button = FrameGetParent(popup->frameId))
                GmStartMenuMirrorRect(button, rect);
            char16_t path[FILE_ID_PATH_CHARS];
            ArtPath(SP_ART_BACKGROUND, path);
            const float art[2] = {SP_ART_SIZE, SP_ART_SIZE};
            FrameContentAddArtSlicedThirds(popup->frameId, rect, path, art, 0, 0,
                                           SP_BACKGROUND_LAYER, nullptr);
            return 0;
        }
        case FRAME_MSG_GET_MARGINS: {
            auto* margins = reinterpret_cast<FrameMargins*>(p2);
            if (!margins)
                return 0;
            float rect[4] = {SP_MARGINS[0], SP_MARGINS[1], SP_MARGINS[2], SP_MARGINS[3]};
            // Mirrored by the same rule as the background, so the wide margin stays on the
            // button's side. For a button in the upper right, {4, 24, 10, 10} becomes {10, 10, 4,
            // 24}.
            if (const FrameId button = FrameGetParent(popup->frameId))
                GmStartMenuMirrorRect(button, rect);
            *margins = FrameMargins{rect[0], rect[1], rect[2], rect[3]};
            return 0;
        }
        case FRAME_MSG_NOTIFY:
            PopupNotify(*popup, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT:
            PopupLayout(popup->frameId, *reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        case FRAME_MSG_CALC_SIZE:
            PopupCalcSize(popup->frameId, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        case START_MENU_MSG_CHOOSE_AT: {
            const uint32_t item =
                GmStartMenuHitTest(popup->frameId, reinterpret_cast<const float*>(p1));
            // Releasing over a divider or outside the rows chooses nothing and leaves the popup
            // open. Otherwise the button gets the same notification as for a click on the row.
            if (item != START_MENU_NONE)
                FrameNotifyParent(popup->frameId, SM_NOTE_CHOOSE, item, 0);
            return 0;
        }
        case START_MENU_MSG_HOVER_AT:
            PopupHover(*popup,
                       GmStartMenuHitTest(popup->frameId, reinterpret_cast<const float*>(p1)));
            return 0;
        default:
            return 0;
    }
}

uint32_t GmStartMenuRowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    RowRecord* row = Rec<RowRecord>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            row = new RowRecord;
            row->frameId = hdr->frameId;
            // p1 is the address of the create parameter, not the parameter itself, hence the extra
            // read.
            row->item = uint32_t(*reinterpret_cast<const uintptr_t*>(p1));
            ASSERT_TEXT(row->item < START_MENU_ITEMS, "item < START_MENU_ITEMS");
            *hdr->param = reinterpret_cast<uintptr_t>(row);
            RowCreate(*row);
            return 0;
        case FRAME_MSG_DESTROY:
            delete row;
            *hdr->param = 0;
            return 0;
        default:
            break;
    }
    if (!row)
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_GAMEPAD_ACTION: {
            const auto* action = reinterpret_cast<const FrameMsgGamepadAction*>(p1);
            auto* handled = reinterpret_cast<uint32_t*>(p2);
            if (action && (action->action == FRAME_GAMEPAD_ACTION_ACTIVATE ||
                           action->action == FRAME_GAMEPAD_ACTION_BACK)) {
                // Choosing or closing can destroy the popup and this row with it. What follows
                // writes only through handled, which belongs to the caller, and must not use the
                // row.
                FrameNotifyParent(row->frameId,
                                  action->action == FRAME_GAMEPAD_ACTION_ACTIVATE ? SM_NOTE_CHOOSE
                                                                                  : SM_NOTE_CLOSE,
                                  0, 0);
                if (handled)
                    *handled = 1;
            }
            return 0;
        }
        case FRAME_MSG_GAMEPAD_TARGET: {
            auto* target = reinterpret_cast<FrameMsgGamepadTarget*>(p2);
            if (target)
                target->redirect = FrameGetChild(row->frameId, SR_ICON);
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (mouse->button == 0) {
                row->press[0] = mouse->x;
                row->press[1] = mouse->y;
                // The drag flag of the previous press ends here, which lets this press choose the
                // row again.
                row->dragging = false;
            }
            return 0;
        }
        case FRAME_MSG_MOUSE_FOCUS:
        case START_MENU_MSG_SELECT:
            RowSetSelected(*row, p1);
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->childCode == SR_ICON && notify->notifyId == START_ICON_NOTIFY_HOVER)
                RowSetSelected(*row, notify->notifyData);
            return 0;
        }
        case FRAME_MSG_MOUSE_MOVE:
            RowMouseMove(*row, *reinterpret_cast<const FrameMsgMouse*>(p1));
            return 0;
        case FRAME_MSG_DRAG_MOVE: {
            const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
            // A result of 0 means that nothing under the pointer accepts the drop. Results other
            // than 0 and SB_DROP_REMOVE leave the cursor as it is.
            if (drag->result == 0) {
                RowSetCursor(row->frameId, SR_CURSOR_ARROW);
                char16_t path[FILE_ID_PATH_CHARS];
                ArtPath(SR_CURSOR_NO_DROP, path);
                FrameUpdateCursorArt(row->frameId, path);
            } else if (drag->result == SB_DROP_REMOVE) {
                RowSetCursor(row->frameId, SR_CURSOR_DROP);
            }
            return 0;
        }
        case FRAME_MSG_DRAG_END:
            RowDragEnd(*row, *reinterpret_cast<const FrameMsgDrag*>(p1));
            return 0;
        case FRAME_MSG_MOUSE_UP:
            // The row reports a choice without checking whether its item is enabled; BarNotify
            // decides that.
            if (!row->dragging)
                FrameNotifyParent(row->frameId, SM_NOTE_CHOOSE, 0, 0);
            return 0;
        case FRAME_MSG_LAYOUT:
            RowLayout(row->frameId, *reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        case FRAME_MSG_CALC_SIZE:
            RowCalcSize(row->frameId, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        default:
            return 0;
    }
}

// Does not look for a popup that is already open, so callers test for one first, as the press and
// toggle cases do. If creation fails, nothing else is changed.
void GmStartMenuOpenPopup(FrameId button, uint32_t popupCode) {
    const FrameId popup =
        FrameCreate(button, SP_CHILD_STYLES, popupCode, GmStartMenuPopupProc, 0, nullptr);
    if (!popup)
        return;
    float offset[2] = {}, size[2] = {}, extent[2] = {};
    FrameGetPlacement(button, offset, size, extent, nullptr);
    float popupSize[2] = {};
    FrameCalcSize(popup, extent, popupSize);
    const float x = offset[0], y = offset[1], w = size[0], h = size[1];
    // The position is relative to the button. In a parent of 800 by 600, a button of 84 by 21 at
    // (700, 570) with a popup of 180 by 300 gives (84 - 180, 15 - 300) = (-96, -285): right edges
    // aligned, popup below. At (0, 0) it gives (0, 6), popup above.
    const float at[2] = {x + w / 2 > extent[0] / 2 ? w - popupSize[0] : 0,
                         extent[1] / 2 < y + h / 2 ? SP_OVERLAP - popupSize[1] : h - SP_OVERLAP};
    FrameSetSize(popup, popupSize);
    FrameMove(popup, at);
    FrameGamepadRequestFocus(popup);
}

void GmStartMenuToggle(FrameId button) {
    FrameSendMsg(button, START_MENU_MSG_TOGGLE, 0, 0);
}

// The frame supplies just the place; the rectangle may belong to another frame, as when the popup
// passes its button. A centre exactly in the middle swaps nothing. In a parent 800 wide, a frame
// 84 wide swaps left and right once its x exceeds 358.
void GmStartMenuMirrorRect(FrameId frameId, float rect[4]) {
    float offset[2] = {}, size[2] = {}, extent[2] = {};
    FrameGetPlacement(frameId, offset, size, extent, nullptr);
    if (extent[0] / 2 < offset[0] + size[0] / 2)
        std::swap(rect[0], rect[2]);
    if (extent[1] / 2 < offset[1] + size[1] / 2)
        std::swap(rect[1], rect[3]);
}

uint32_t GmStartMenuHitTest(FrameId popup, const float point[2]) {
    if (!point)
        return START_MENU_NONE;
    for (FrameId c = FrameGetFirstChild(popup); c; c = FrameGetNextSibling(c)) {
        const uint32_t code = FrameGetChildCode(c);
        if (code >= START_MENU_ITEMS || !FrameIsShown(c))
            continue;
        float offset[2] = {}, size[2] = {};
        FrameGetPlacement(c, offset, size, nullptr, nullptr);
        // The lower bounds are inclusive and the upper ones exclusive, so a shared edge belongs to
        // one row: with rows at 0 to 24 and 24 to 48, y = 24 hits the second.
        if (point[0] >= offset[0] && point[0] < offset[0] + size[0] && point[1] >= offset[1] &&
            point[1] < offset[1] + size[1])
            return code;
    }
    return START_MENU_NONE;
}
