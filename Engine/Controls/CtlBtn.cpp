// The button.
#include "Engine/Controls/CtlBtn.h"

#include "Base/Os/Input.h"
#include "Base/Rtl/Assert.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrBuild.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Runs push, check and radio buttons from one frame procedure over a heap record kept in the
// frame's param word. Mouse, key and press messages end in one click routine, which changes the
// checked state and then notifies the parent. Drawing and sizing first ask for metrics by message,
// and the face colour and caption also go through messages, so a class above can answer them
// instead. Since such calls may destroy the button, the code tests the frame's validity before it
// touches the record again. A caption arrives coded, is decoded through the frame system, and only
// then yields its mnemonic key.
constexpr uint32_t CTLBTN_CHECKED = 0x1;
constexpr uint32_t CTLBTN_FLASH_PHASE = 0x2;  // the caption is hidden
constexpr uint32_t CTLBTN_PUSHED = 0x4;
constexpr uint32_t CTLBTN_LAYER_IMAGE = 4, CTLBTN_LAYER_TEXT = 6;
// Layer masks are one bit per layer number: layer 4 gives 0x10 and layer 6 gives 0x40, so 0x50
// below means image and text together.
constexpr uint32_t CTLBTN_MASK_IMAGE = 1u << CTLBTN_LAYER_IMAGE,
                   CTLBTN_MASK_TEXT = 1u << CTLBTN_LAYER_TEXT;
constexpr uint32_t CTLBTN_FLASH_TIMER = 0;
constexpr uint32_t CTLBTN_KEY_ESCAPE = 9, CTLBTN_KEY_ENTER = 20, CTLBTN_KEY_SPACE = 21,
                   CTLBTN_KEY_PAD_ENTER = 105;

struct CtlBtnRecord {
    uint32_t state = 0;
    CCtlTextBuffer caption;
    // Kept as the key number that was registered, so it can be unregistered even if the user's
    // layout has changed since.
    uint32_t mnemonicKey = 0;             // registered, 0 none
    HFrameImageList imageList = nullptr;  // the button's own handle
    uint32_t imageIndex = 0;
    float flashPeriod = 0;        // seconds, 0 not flashing
    // Negative until a box has been drawn; the gamepad target is filled in only when both halves
    // are at least 0.
    float boxHalf[2] = {-1, -1};  // the check-box area as last drawn
    HGrMaterial face = nullptr;   // the face's material, kept while its colour holds
    uint32_t faceColor = 0;
};

// A mnemonic is registered twice: plain, and with Alt over the keyboard focus. Registering and
// unregistering both walk this table, which keeps the two in step.
constexpr uint32_t CTLBTN_MNEMONIC_FLAGS[2] = {0, FRAME_KEY_OVERRIDE_FOCUS | FRAME_KEY_ALT};

// The key that types the character on the user's layout; the key of the
// same US position when no key types it.
uint32_t CtlBtnKeyForChar(char16_t ch) {
    // Starts at 1 because key 0 stands for "no mnemonic" in the record. The lowest matching key
    // wins; with no match, 'A' falls back to key 65.
    for (uint32_t key = 1; key < 256; ++key)
        if (OsInputKeyToChar(key) == ch)
            return key;
    return ch;
}

void CtlBtnUnregisterMnemonic(FrameId frameId, CtlBtnRecord* record) {
    if (!record->mnemonicKey)
        return;
    for (uint32_t flags : CTLBTN_MNEMONIC_FLAGS)
        FrameUnregisterKey(frameId, record->mnemonicKey, flags);
    record->mnemonicKey = 0;
}

// The character after the caption's first '_', when a digit or an ASCII
// letter, matched by the character the user's layout types.
void CtlBtnRegisterMnemonic(FrameId frameId, CtlBtnRecord* record) {
    // The old key goes first, so a caption that has no mnemonic also ends up without a registered
    // key.
    CtlBtnUnregisterMnemonic(frameId, record);
    const char16_t* caption = record->caption.Decoded();
    if (!caption)
        return;
    while (*caption && *caption != u'_')
        ++caption;
    if (!*caption)
        return;
    // Only the first '_' counts: "Save _as" gives 'A' after the upper-casing, while "__X" gives
    // '_' and no mnemonic. A '_' at the very end reads the terminator, which the range test below
    // refuses.
    char16_t ch = caption[1];
    if (ch >= u'a' && ch <= u'z')
        ch = char16_t(ch - u'a' + u'A');
    if (!((ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z')))
        return;
    record->mnemonicKey = CtlBtnKeyForChar(ch);
    for (uint32_t flags : CTLBTN_MNEMONIC_FLAGS)
        FrameRegisterKey(frameId, record->mnemonicKey, flags);
}

void CtlBtnRedraw(FrameId frameId) {
    FrameContentClear(frameId);
    FrameInvalidateLayout(frameId);
}

// Sets or clears one state bit: 0x1 with CTLBTN_PUSHED switched on becomes 0x5. An unchanged state
// returns early, so repeated mouse moves over a pushed button do not rebuild its content.
void CtlBtnSetState(FrameId frameId, CtlBtnRecord* record, uint32_t bit, bool on) {
    const uint32_t state = on ? record->state | bit : record->state & ~bit;
    if (state == record->state)
        return;
    record->state = state;
    CtlBtnRedraw(frameId);
}

// The class is tested before the style, since the style bit carries this meaning only on a button.
bool CtlBtnIsRadio(FrameId frameId) {
    return FrameHasClass(frameId, CtlBtnProc) && FrameTestStyles(frameId, CTLBTN_STYLE_RADIO);
}

// Unchecks the other radio buttons of this button's group. A group runs from a button with the
// group-start style up to the next such button, or to a sibling that is not a button. With
// siblings A (start), B, C, D (start), a click on B unchecks A and C and leaves D alone. Buttons
// in between that are not radios are passed over without ending the group.
void CtlBtnUncheckGroup(FrameId frameId) {
    const FrameId parent = FrameGetParent(frameId);
    // The start style is tested before stepping back, so a button that opens its group looks at
    // nothing before it, and the group's opener is itself unchecked before the walk stops.
    for (FrameId at = frameId; !FrameTestStyles(at, CTLBTN_STYLE_GROUP_START);) {
        at = FrameGetRelative(parent, FRAME_RELATION_PREV_SIBLING, at);
        if (!at || !FrameHasClass(at, CtlBtnProc))
            break;
        // The message only changes the state and sends no notification, so the parent hears
        // nothing about the buttons that lose their check.
        if (CtlBtnIsRadio(at))
            FrameSendMsg(at, CTLBTN_MSG_SET_CHECKED, 0, 0);
    }
    // The siblings after this button: parent and reference frame in that order.
    // NOLINTNEXTLINE(readability-suspicious-call-argument)
    for (FrameId at = FrameGetRelative(parent, FRAME_RELATION_NEXT_SIBLING, frameId);
         at && FrameHasClass(at, CtlBtnProc) && !FrameTestStyles(at, CTLBTN_STYLE_GROUP_START);
         at = FrameGetRelative(parent, FRAME_RELATION_NEXT_SIBLING, at))
        if (CtlBtnIsRadio(at))
            FrameSendMsg(at, CTLBTN_MSG_SET_CHECKED, 0, 0);
}

// Notifications may destroy the button: nothing of it is read after them.
void CtlBtnClick(FrameId frameId, uint32_t styles, CtlBtnRecord* record) {
    if (!FrameIsEnabled(frameId))
        return;
    // The state is changed before the parent is told, so a parent that asks during the
    // notification gets the new value.
    if (styles & CTLBTN_STYLE_CHECK) {
        const bool checked = !(record->state & CTLBTN_CHECKED);
        CtlBtnSetState(frameId, record, CTLBTN_CHECKED, checked);
        FrameNotifyParent(frameId, checked ? CTLBTN_NOTIFY_CHECKED : CTLBTN_NOTIFY_UNCHECKED, 0, 0);
    } else if (styles & CTLBTN_STYLE_RADIO) {
        // A radio button that is already checked stays checked and sends no checked notification,
        // but its group is still cleared and the click still reported.
        const bool wasChecked = (record->state & CTLBTN_CHECKED) != 0;
        if (!wasChecked) {
            CtlBtnSetState(frameId, record, CTLBTN_CHECKED, true);
            FrameNotifyParent(frameId, CTLBTN_NOTIFY_CHECKED, 0, 0);
        }
        // The group is cleared after the notification, which may have destroyed this button; the
        // sibling walk needs it as its starting point.
        if (!FrameIsValid(frameId))
            return;
        CtlBtnUncheckGroup(frameId);
    }
    // Sent last and for every style, so a check box that is switched on reports first checked,
    // then clicked.
    if (FrameIsValid(frameId))
        FrameNotifyParent(frameId, CTLBTN_NOTIFY_CLICKED, 0, 0);
}

CtlBtnMetrics CtlBtnAskMetrics(FrameId frameId) {
    CtlBtnMetrics metrics;
    // The button's own handler leaves the structure untouched, so without a class above that
    // answers, the metrics stay zero: no box size, no gap, no insets.
    std::memset(&metrics, 0, sizeof(metrics));
    FrameSendMsg(frameId, CTLBTN_MSG_GET_METRICS, 0, reinterpret_cast<uintptr_t>(&metrics));
    return metrics;
}

// The no-box style wins over the check and radio styles.
bool CtlBtnHasBox(uint32_t styles) {
    return (styles & (CTLBTN_STYLE_CHECK | CTLBTN_STYLE_RADIO)) && !(styles & CTLBTN_STYLE_NO_BOX);
}

Coord2f CtlBtnImageSize(HFrameImageList imageList) {
    return FrameImageListGetImageDims(imageList);
}

// The flat face of element 0, coloured by the checked and pushed states as
// the top class answers them.
void CtlBtnDrawFace(FrameId frameId, CtlBtnRecord* record, const FrameMsgDrawElement* element) {
    uint32_t checked = 0, pushed = 0;
    FrameSendMsg(frameId, CTLBTN_MSG_GET_CHECKED, 0, reinterpret_cast<uintptr_t>(&checked));
    if (!FrameIsValid(frameId))
        return;
    FrameSendMsg(frameId, CTLBTN_MSG_GET_PUSHED, 0, reinterpret_cast<uintptr_t>(&pushed));
    // The messages above ran other code, so both the frame and the rebuild of this layer are
    // tested again before anything is added.
    if (!FrameIsValid(frameId) || !FrameContentIsRebuilding(frameId, element->layer))
        return;
    // Checked or pushed takes precedence over the mouse hover colour.
    const uint32_t color = (checked || pushed)           ? 0xff8080ff
                           : FrameHasMouseFocus(frameId) ? 0xff808080
                                                         : 0xff404040;
    // Shrinks the face by one unit on each side. An element 1 wide runs from 1 to 0 and is dropped
    // below.
    const float rect[4] = {element->rect[0] + 1, element->rect[1] + 1, element->rect[2] - 1,
                           element->rect[3] - 1};
    if (rect[0] > rect[2] || rect[1] > rect[3])
        return;  // nothing left inside the border
    // The material is made again only when the colour differs from the one it was built with, and
    // the old handle is closed first.
    if (!record->face || record->faceColor != color) {
        if (record->face)
            HandleClose(HandleFrom(record->face));
        record->face = GrMaterialCreateSolid(color, FRAME_MATERIAL_FLAGS, 0);
        record->faceColor = color;
    }
    const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
    FrameContentAddMaterialQuad(frameId, rect, record->face, texPos, texDims, element->layer,
                                static_cast<HGrModel*>(element->outModel));
}

// Works out the image or box rectangle first, even if only the text layer is invalid, because the
// caption starts at its right edge and the gamepad target is taken from it. An image list takes
// the place of the box.
void CtlBtnDraw(const FrameMsgHdr* hdr, CtlBtnRecord* record, const FrameMsgDraw* draw) {
    const FrameId frameId = hdr->frameId;
    const float width = draw->clientWidth, height = draw->clientHeight;
    const CtlBtnMetrics metrics = CtlBtnAskMetrics(frameId);
    if (!FrameIsValid(frameId))
        return;
    const bool hasBox = CtlBtnHasBox(hdr->styles);
    float rect[4] = {0, 0, 0, 0};
    if (record->imageList) {
        const Coord2f size = CtlBtnImageSize(record->imageList);
        const float imageSize[2] = {size.x, size.y};
        CtlBtnImageRect(metrics.imageMode, imageSize, metrics.imageInsets, width, height, rect);
    } else if (hasBox) {
        // Centred vertically at the left edge: height 30 with a box 16 wide and 14 high gives {0,
        // 8, 16, 22}.
        const float rectBox[4] = {0, height / 2 - metrics.boxHeight / 2, metrics.boxWidth,
                                  height / 2 + metrics.boxHeight / 2};
        std::memcpy(rect, rectBox, sizeof(rect));
    }
    if ((draw->invalidLayers & CTLBTN_MASK_IMAGE) &&
        FrameContentIsRebuilding(frameId, CTLBTN_LAYER_IMAGE)) {
        if (record->imageList)
            FrameContentAddImage(frameId, rect, record->imageList, record->imageIndex,
                                 CTLBTN_LAYER_IMAGE, nullptr);
        else if (hasBox)
            FrameDrawElement(frameId, CTLBTN_ELEMENT_BOX, 0, rect, CTLBTN_LAYER_IMAGE, nullptr);
        if (!FrameIsValid(frameId))
            return;
    }
    if ((draw->invalidLayers & CTLBTN_MASK_TEXT) && record->caption.HasDecoded()) {
        // With a box 16 wide and a gap of 4 the caption starts at 20; with neither image nor box
        // it starts at 0.
        const float textRect[4] = {rect[2] + (hasBox ? metrics.gap : 0.0f), 0, width, height};
        // The caption is drawn through a message so that a class above can draw it differently.
        // The flash bit travels along as the message's value, and the button's own handler draws
        // nothing while it is set.
        FrameSendTextMsg(frameId, CTLBTN_MSG_DRAW_TEXT, record->caption.Decoded(), GR_FONT_TEXT_NUL,
                         textRect, hasBox ? 4 : 5, 2, record->state & CTLBTN_FLASH_PHASE, nullptr,
                         nullptr);
        if (!FrameIsValid(frameId))
            return;
    }
    if (hasBox) {
        // An image placed with insets wider than the button comes out
        // inverted: its box has no extent then.
        record->boxHalf[0] = std::max(0.0f, (rect[2] - rect[0]) / 2);
        record->boxHalf[1] = std::max(0.0f, (rect[3] - rect[1]) / 2);
    }
}

// The caption hook's own drawing: nothing while the flash hides it.
void CtlBtnDrawText(FrameId frameId, const FrameMsgText* text) {
    if (text->value || !FrameContentIsRebuilding(frameId, CTLBTN_LAYER_TEXT))
        return;
    // Disabled is tested first, so a disabled button shows no hover colour even with the mouse
    // over it.
    const uint32_t color = !FrameIsEnabled(frameId)      ? 0xff808080
                           : FrameHasMouseFocus(frameId) ? 0xffffffff
                                                         : 0xffdcdcdc;
    FrameContentAddText(frameId, text->text, text->textLength, text->rect, text->layoutFlags, -1,
                        text->textFlags, color, nullptr, nullptr, CTLBTN_LAYER_TEXT);
}

// Takes the size from the caption, else from the image, else from the height of a text line, then
// applies the minimum width and adds the box. The parts must come in this order, because each step
// works on the size left by the one before.
void CtlBtnCalcSize(const FrameMsgHdr* hdr, const CtlBtnRecord* record,
                    const FrameMsgCalcSize* calc) {
    const CtlBtnMetrics metrics = CtlBtnAskMetrics(hdr->frameId);
    if (!FrameIsValid(hdr->frameId))
        return;
    const bool hasBox = CtlBtnHasBox(hdr->styles);
    float size[2] = {0, 0};
    bool captionLaid = false;
    if (record->caption.HasDecoded()) {
        // The text is measured in the space right of the box and gap, the same left edge the
        // drawing uses for a boxed button.
        const float rect[4] = {hasBox ? metrics.gap + metrics.boxWidth : 0.0f, 0,
                               calc->availableWidth, calc->availableHeight};
        float bounds[4] = {0, 0, 0, 0};
        FrameMeasureText(hdr->frameId, record->caption.Decoded(), GR_FONT_TEXT_NUL, rect,
                         hasBox ? 0 : 0x10, -1, bounds);
        // A caption that lays out no line (an empty one, a string missing
        // from the files) comes back with its bounds inside out, the whole
        // available size below zero; it measures as no caption.
        captionLaid = bounds[3] > bounds[1];
        if (captionLaid) {
            size[0] = bounds[2] - bounds[0];
            size[1] = bounds[3] - bounds[1];
        }
    }
    // The image decides the size only when no caption was laid out; a button with both is sized by
    // its caption.
    if (!captionLaid && record->imageList) {
        const Coord2f image = CtlBtnImageSize(record->imageList);
        size[0] = image.x;
        size[1] = image.y;
    } else if (!captionLaid) {
        // With neither caption nor image the button is one text line high and, unless the metrics
        // waive the minimum, as wide as it is high.
        size[1] = FrameTextStyleGetHeight(hdr->frameId, -1);
        size[0] = metrics.noMinWidth ? 0.0f : size[1];
    }
    if (!metrics.noMinWidth) {
        // The WIDTH_6 style doubles as the mask for the width styles. The minimum is a multiple of
        // the height: with height 20 and WIDTH_3 a width of 45 grows to 60, while 75 stays. No
        // width bit means a factor of 1.
        const uint32_t widthBits = hdr->styles & CTLBTN_STYLE_WIDTH_6;
        const float factor = widthBits == CTLBTN_STYLE_WIDTH_6     ? 6.0f
                             : widthBits == CTLBTN_STYLE_WIDTH_4_5 ? 4.5f
                             : widthBits == CTLBTN_STYLE_WIDTH_3   ? 3.0f
                                                                   : 1.0f;
        if (size[0] < size[1] * factor)
            size[0] = size[1] * factor;
    }
    // Added after the minimum width, so that minimum applies to the caption part alone: 60 plus a
    // gap of 4 and a box of 16 makes 80.
    if (hasBox) {
        size[0] += metrics.gap + metrics.boxWidth;
        if (size[1] < metrics.boxHeight)
            size[1] = metrics.boxHeight;
    }
    calc->outSize[0] = size[0];
    calc->outSize[1] = size[1];
}

// A period (seconds) flashes, null or a period that is not positive and
// finite stops; only a change of state flips the phase and the timer.
void CtlBtnSetFlash(FrameId frameId, CtlBtnRecord* record, const float* period) {
    const bool flash = period && std::isfinite(*period) && *period > 0;
    const bool flashing = record->flashPeriod > 0;
    if (flash && flashing) {
        record->flashPeriod = *period;  // the next expiry takes it
        return;
    }
    // Both can only be false here, so a stop request on a button that is not flashing changes
    // nothing.
    if (flash == flashing)
        return;
    if (flash) {
        // Flashing begins with the caption hidden, so the effect shows at once and not only after
        // the first period.
        record->state |= CTLBTN_FLASH_PHASE;
        record->flashPeriod = *period;
        FrameSetTimer(frameId, CTLBTN_FLASH_TIMER, record->flashPeriod);
    } else {
        // A period of 0 also makes the timer handler ignore an expiry that still arrives after the
        // stop.
        record->flashPeriod = 0;
        record->state &= ~CTLBTN_FLASH_PHASE;  // shown again for good
        FrameKillTimer(frameId, CTLBTN_FLASH_TIMER);
    }
    // Either change alters whether the caption shows, so only its layer is rebuilt.
    FrameContentClearLayers(frameId, CTLBTN_MASK_TEXT);
}

void CtlBtnSetImageList(FrameId frameId, CtlBtnRecord* record, HFrameImageList imageList) {
    if (record->imageList)
        HandleClose(HandleFrom(record->imageList));
    // The button holds a duplicate handle, so the caller keeps and closes its own. Null removes
    // the image.
    record->imageList =
        imageList ? HandleAs<HFrameImageList>(HandleDuplicate(HandleFrom(imageList))) : nullptr;
    FrameContentClearLayers(frameId, CTLBTN_MASK_IMAGE);
    // The button's size may come from the image, so a new list asks for a layout as well.
    FrameRequestLayout(frameId);
}

}  // namespace

uint32_t CtlBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<CtlBtnRecord*>(*hdr->param);
    const FrameId frameId = hdr->frameId;
    // Before creation and after destruction there is no record; such messages go straight to the
    // base, so the cases below may use the record without testing it.
    if (!record && hdr->msgId != FRAME_MSG_CLASS_CREATE && hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            break;
        case FRAME_MSG_CREATE: {
            record = new CtlBtnRecord;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            // p1 points at a word that holds the coded caption's address; a null address creates
            // the button without a caption.
            const auto* coded =
                reinterpret_cast<const char16_t*>(*reinterpret_cast<uintptr_t*>(p1));
            if (coded) {
                record->caption.SetCoded(coded);
                // The decoded text comes back as FRAME_MSG_TEXT_DECODED, where the caption is
                // stored and its mnemonic registered.
                FrameDecodeText(frameId, record->caption.Coded(), 0);
            }
            FrameSetGamepadFlags(frameId, 0x39, 0);
            // Needed so that a change of language reaches this button and its caption can be
            // decoded again.
            FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
            if (hdr->styles & CTLBTN_STYLE_KEYS_UNFOCUSED)
                for (uint32_t key : {CTLBTN_KEY_ENTER, CTLBTN_KEY_PAD_ENTER, CTLBTN_KEY_SPACE})
                    FrameRegisterKey(frameId, key, 0);
            // Enter on either part of the keyboard is registered over the focus for a default
            // button, while Space is registered without that flag.
            if (hdr->styles & CTLBTN_STYLE_DEFAULT) {
                FrameRegisterKey(frameId, CTLBTN_KEY_ENTER, FRAME_KEY_OVERRIDE_FOCUS);
                FrameRegisterKey(frameId, CTLBTN_KEY_PAD_ENTER, FRAME_KEY_OVERRIDE_FOCUS);
                FrameRegisterKey(frameId, CTLBTN_KEY_SPACE, 0);
            }
            if (hdr->styles & CTLBTN_STYLE_CANCEL)
                FrameRegisterKey(frameId, CTLBTN_KEY_ESCAPE, FRAME_KEY_OVERRIDE_FOCUS);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (record->imageList)
                HandleClose(HandleFrom(record->imageList));
            if (record->face)
                HandleClose(HandleFrom(record->face));
            delete record;
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            // Only the face is drawn here. Other elements, the check box among them, go on to the
            // base class, which draws a flat quad for them; returning 0 for the face keeps the
            // base from painting over it.
            if (element->element != CTLBTN_ELEMENT_FACE)
                break;
            CtlBtnDrawFace(frameId, record, element);
            return 0;
        }
        case FRAME_MSG_DRAW:
            CtlBtnDraw(hdr, record, reinterpret_cast<const FrameMsgDraw*>(p1));
            // A destroyed frame must not be passed on to the base procedure, so the cases that can
            // lose the button return here.
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case FRAME_MSG_CALC_SIZE:
            CtlBtnCalcSize(hdr, record, reinterpret_cast<const FrameMsgCalcSize*>(p1));
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case FRAME_MSG_GAMEPAD_TARGET:
            // Before a box has been drawn the halves are -1 and the target is left as the sender
            // filled it.
            if (p2 && record->boxHalf[0] >= 0 && record->boxHalf[1] >= 0) {
                auto* target = reinterpret_cast<FrameMsgGamepadTarget*>(p2);
                target->x = record->boxHalf[0];
                target->y = record->boxHalf[1];
            }
            break;
        case FRAME_MSG_TIMER:
            if (reinterpret_cast<const FrameMsgTimer*>(p1)->code == CTLBTN_FLASH_TIMER &&
                record->flashPeriod > 0) {
                // Flips between hidden and shown and arms the timer again for the next flip. The
                // period is read anew here, which is how a changed period takes effect without
                // restarting the flash.
                record->state ^= CTLBTN_FLASH_PHASE;
                FrameSetTimer(frameId, CTLBTN_FLASH_TIMER, record->flashPeriod);
                FrameContentClearLayers(frameId, CTLBTN_MASK_TEXT);
            }
            break;
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_KEY_FOCUS:
        case FRAME_MSG_MOUSE_FOCUS:
        case FRAME_MSG_SHOW:
            // The colours depend on the enabled state and the mouse focus, so the content is
            // rebuilt when these change.
            FrameContentClear(frameId);
            break;
        case FRAME_MSG_KEY_DOWN: {
            // The key itself is not looked at: any key-down message that arrives counts as a
            // click, so mnemonic, Enter, Space and Escape share one path.
            CtlBtnClick(frameId, hdr->styles, record);
            if (!FrameIsValid(frameId))
                return 0;
            break;
        }
        case FRAME_MSG_MOUSE_DOWN:
            // A press is taken only from button 0 and only when not already pushed, so a second
            // press message without a release cannot click again.
            if (reinterpret_cast<const FrameMsgMouse*>(p1)->button == 0 &&
                FrameIsEnabled(frameId) && !(record->state & CTLBTN_PUSHED)) {
                CtlBtnSetState(frameId, record, CTLBTN_PUSHED, true);
                if (hdr->styles & CTLBTN_STYLE_CLICK_ON_PRESS) {
                    CtlBtnClick(frameId, hdr->styles, record);
                    if (!FrameIsValid(frameId))
                        return 0;
                }
            }
            break;
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // While the button is held, leaving the frame releases the pushed look and coming back
            // restores it, so letting go outside does not click.
            if (mouse->buttons & 0x1)
                CtlBtnSetState(frameId, record, CTLBTN_PUSHED,
                               mouse->inside && FrameIsEnabled(frameId));
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (mouse->button == 0 && (record->state & CTLBTN_PUSHED)) {
                // Released before the click is reported, so the parent's handler finds the button
                // no longer pushed. A button that clicks on press has already reported and is only
                // released here.
                CtlBtnSetState(frameId, record, CTLBTN_PUSHED, false);
                if (mouse->inside && !(hdr->styles & CTLBTN_STYLE_CLICK_ON_PRESS)) {
                    CtlBtnClick(frameId, hdr->styles, record);
                    if (!FrameIsValid(frameId))
                        return 0;
                }
            }
            break;
        }
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {4, 4, 4, 4};
            return 0;
        case FRAME_MSG_TEXT_STYLE:
            // Image and text layers together; the new style can also change the measured size,
            // hence the layout request.
            FrameContentClearLayers(frameId, 0x50);
            FrameRequestLayout(frameId);
            break;
        case FRAME_MSG_TEXT_DECODED:
            record->caption.AppendDecoded(reinterpret_cast<const FrameMsgTextDecoded*>(p1)->text);
            FrameContentClearLayers(frameId, 0x40);
            FrameRequestLayout(frameId);
            // The mnemonic is read from the decoded caption, so it can be registered only now; a
            // key from an earlier caption is dropped in the same call.
            CtlBtnRegisterMnemonic(frameId, record);
            break;
        case FRAME_MSG_LANGUAGE:
            // The old mnemonic belongs to the forgotten text and is removed at once; decoding the
            // kept coded text again brings the new one.
            if (record->caption.ForgetDecoded()) {
                CtlBtnUnregisterMnemonic(frameId, record);
                FrameDecodeText(frameId, record->caption.Coded(), 0);
            }
            break;
        case CTLBTN_MSG_PRESS:
            // Ignored while the mouse holds the button down. Otherwise it acts like a real click,
            // so a disabled button does nothing and the parent is notified.
            if (!(record->state & CTLBTN_PUSHED))
                CtlBtnClick(frameId, hdr->styles, record);
            return 0;
        case CTLBTN_MSG_SET_CHECKED:
            // Sets the state without notifying the parent and without touching the other buttons
            // of a radio group.
            CtlBtnSetState(frameId, record, CTLBTN_CHECKED, p1 != 0);
            return 0;
        case CTLBTN_MSG_GET_CHECKED:
            ASSERT_TEXT(p2, "checked");
            *reinterpret_cast<uint32_t*>(p2) = record->state & CTLBTN_CHECKED;
            return 0;
        case CTLBTN_MSG_GET_PUSHED:
            // The pushed bit is 0x4, so it is turned into 1 here; the checked bit is already 0x1
            // and is handed out as it is.
            ASSERT_TEXT(p2, "pushed");
            *reinterpret_cast<uint32_t*>(p2) = (record->state & CTLBTN_PUSHED) ? 1 : 0;
            return 0;
        case CTLBTN_MSG_SET_IMAGE_INDEX:
            record->imageIndex = uint32_t(p1);
            FrameContentClearLayers(frameId, CTLBTN_MASK_IMAGE);
            return 0;
        case CTLBTN_MSG_SET_IMAGE_LIST:
            CtlBtnSetImageList(frameId, record, reinterpret_cast<HFrameImageList>(p1));
            return 0;
        case CTLBTN_MSG_FLASH:
            CtlBtnSetFlash(frameId, record, reinterpret_cast<const float*>(p1));
            return 0;
        case CTLBTN_MSG_DRAW_TEXT:
            ASSERT_TEXT(p1, "text");
            CtlBtnDrawText(frameId, reinterpret_cast<const FrameMsgText*>(p1));
            return 0;
        case CTLBTN_MSG_GET_METRICS:
            return 0;  // a skin's to answer
        case CTLBTN_MSG_SET_TEXT:
            ASSERT_TEXT(p1, "codedText");
            // The old mnemonic must not stay active while the new text is being decoded; the
            // decoded message registers the next one.
            CtlBtnUnregisterMnemonic(frameId, record);
            record->caption.SetCoded(reinterpret_cast<const char16_t*>(p1));
            FrameDecodeText(frameId, record->caption.Coded(), 0);
            return 0;
        case CTLBTN_MSG_SET_DECODED_TEXT:
            ASSERT_TEXT(p1, "text");
            // Plain text skips decoding, so this case does itself what the decoded message does
            // for coded text: redraw the caption, request a layout and register the mnemonic.
            record->caption.SetPlain(reinterpret_cast<const char16_t*>(p1));
            FrameContentClearLayers(frameId, 0x40);
            FrameRequestLayout(frameId);
            CtlBtnRegisterMnemonic(frameId, record);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

void CtlBtnPress(FrameId frameId) {
    FrameSendMsg(frameId, CTLBTN_MSG_PRESS, 0, 0);
}

void CtlBtnSetChecked(FrameId frameId, bool checked) {
    FrameSendMsg(frameId, CTLBTN_MSG_SET_CHECKED, checked ? 1 : 0, 0);
}

bool CtlBtnGetChecked(FrameId frameId) {
    // Starts at 0, so a frame that leaves the output untouched reads as unchecked.
    uint32_t checked = 0;
    FrameSendMsg(frameId, CTLBTN_MSG_GET_CHECKED, 0, reinterpret_cast<uintptr_t>(&checked));
    return checked != 0;
}

bool CtlBtnGetPushed(FrameId frameId) {
    uint32_t pushed = 0;
    FrameSendMsg(frameId, CTLBTN_MSG_GET_PUSHED, 0, reinterpret_cast<uintptr_t>(&pushed));
    return pushed != 0;
}

void CtlBtnSetDecodedText(FrameId frameId, const char16_t* text) {
    ASSERT_TEXT(text, "text");
    FrameSendMsg(frameId, CTLBTN_MSG_SET_DECODED_TEXT, reinterpret_cast<uintptr_t>(text), 0);
}

void CtlBtnSetText(FrameId frameId, const char16_t* codedText) {
    ASSERT_TEXT(frameId, "frameId");
    ASSERT_TEXT(codedText, "codedText");
    FrameSendMsg(frameId, CTLBTN_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(codedText), 0);
}

void CtlBtnSetImage(FrameId frameId, HFrameImageList imageList, uint32_t imageIndex) {
    FrameSendMsg(frameId, CTLBTN_MSG_SET_IMAGE_LIST, reinterpret_cast<uintptr_t>(imageList), 0);
    // Setting the list runs the frame's procedures, so the frame is tested again before the index
    // is sent.
    if (FrameIsValid(frameId))
        FrameSendMsg(frameId, CTLBTN_MSG_SET_IMAGE_INDEX, imageIndex, 0);
}

void CtlBtnFlash(FrameId frameId, float periodSeconds) {
    // Passing the address of the parameter is enough because the handler copies the period during
    // the send. Zero, a negative value and NaN all fail the test and are sent as null, which stops
    // the flash.
    FrameSendMsg(frameId, CTLBTN_MSG_FLASH,
                 periodSeconds > 0 ? reinterpret_cast<uintptr_t>(&periodSeconds) : 0, 0);
}

// Places an image inside the button by mode and writes left, top, right and bottom. The result may
// reach outside the button or, with large insets, come out inverted; the caller has to cope with
// both.
void CtlBtnImageRect(uint32_t mode, const float imageSize[2], const float insets[4], float width,
                     float height, float rect[4]) {
    float iw = imageSize[0], ih = imageSize[1];
    switch (mode) {
        case CTLBTN_IMAGE_STRETCH:
            rect[0] = insets[0];
            rect[1] = insets[1];
            rect[2] = width - insets[2];
            rect[3] = height - insets[3];
            return;
        case CTLBTN_IMAGE_COVER:
        case CTLBTN_IMAGE_FIT: {
            // An image without extent would divide by zero; it is left unscaled and simply
            // centred.
            if (iw > 0 && ih > 0) {
                const float sx = width / iw, sy = height / ih;
                const float scale =
                    mode == CTLBTN_IMAGE_COVER ? std::fmax(sx, sy) : std::fmin(sx, sy);
                // Cover only enlarges and fit only shrinks. For a 40 by 40 button, cover takes a
                // 20 by 10 image by the larger factor 4 to 80 by 40, which overhangs by 20 on the
                // left and right. Fit takes an 80 by 40 image by the smaller factor 0.5 to 40 by
                // 20, while a 20 by 10 image keeps its size.
                if (mode == CTLBTN_IMAGE_COVER ? scale > 1 : scale < 1) {
                    iw *= scale;
                    ih *= scale;
                }
            }
            // The image is centred first and the insets then cut into it: 40 by 20 in a 40 by 40
            // button with insets of 2 gives {2, 12, 38, 28}.
            rect[0] = insets[0] + (width - iw) / 2;
            rect[1] = insets[1] + (height - ih) / 2;
            rect[2] = (width + iw) / 2 - insets[2];
            rect[3] = (height + ih) / 2 - insets[3];
            return;
        }
        default:
            // Any other mode keeps the image's own size at the left edge, centred vertically, and
            // ignores the insets: 16 by 20 in a height of 30 gives {0, 5, 16, 25}.
            rect[0] = 0;
            rect[1] = height / 2 - ih / 2;
            rect[2] = iw;
            rect[3] = height / 2 + ih / 2;
            return;
    }
}
