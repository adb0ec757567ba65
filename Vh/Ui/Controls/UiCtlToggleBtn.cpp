// The game's small square toggle button, which asks its own class chain for
// its background, face and highlight elements, and the fitted image-list
// picture.
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"

#include "Engine/Controls/CtlImg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"

#include <algorithm>

namespace {

// Runs a square toggle button and an image-list picture that is scaled to its frame. The toggle
// keeps held, hover and checked bits in one state word, changed through SetBit, which clears the
// drawn content when the state really changes. Mouse input leads to Flip, which changes the
// checked bit and then tells the parent, while the set messages change state without telling it.
// The picture proc stores a fit mode in the frame's param and takes over drawing and sizing from
// the image-list control unless the mode is none.
constexpr uint32_t HOVER = 0x1;
constexpr uint32_t HELD = 0x2;
constexpr uint32_t CHECKED = 0x4;
constexpr float MAX_SIDE = 24;

// The instance is reached through the frame's param, so OnOwnMessage must not touch it while that
// is zero.
class CUiCtlToggleBtn : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        // This range test relies on the hover, face and checked message ids lying next to each
        // other. Returning false tells the caller that the message was not handled here.
        if (hdr->msgId < UI_CTL_TOGGLE_BTN_MSG_SET_HOVER ||
            hdr->msgId > UI_CTL_TOGGLE_BTN_MSG_SET_CHECKED || !*hdr->param)
            return false;
        auto* self = Ptr<CUiCtlToggleBtn>(*hdr);
        switch (hdr->msgId) {
            case UI_CTL_TOGGLE_BTN_MSG_SET_HOVER:
                self->SetBit(HOVER, p1 != 0);
                break;
            case UI_CTL_TOGGLE_BTN_MSG_SET_FACE:
                // The face is compared first, so setting the same one again causes no redraw.
                if (self->m_face != p1) {
                    self->m_face = p1;
                    FrameContentClear(self->m_frameId);
                }
                break;
            // What remains of the range is the checked message. It goes to SetBit and not to Flip,
            // so the parent gets no notification for a change made by code.
            default:
                self->SetBit(CHECKED, p1 != 0);
                break;
        }
        *result = 0;
        return true;
    }

    void OnFrameCreate(uintptr_t p1) override {
        const auto* words = reinterpret_cast<const uintptr_t*>(*reinterpret_cast<uintptr_t*>(p1));
        // The first word of the create data is the face; a null pointer leaves it at 0.
        m_face = words ? words[0] : 0;
        // A display-only toggle has its mouse flags cleared and gets no gamepad flags, so it shows
        // a state without taking input.
        if (FrameTestStyles(m_frameId, UI_CTL_TOGGLE_BTN_STYLE_DISPLAY))
            FrameSetMouseFlags(m_frameId, 0, ~0u);
        else
            FrameSetGamepadFlags(m_frameId, 0x30, 0);
    }
    void OnFrameDraw(uintptr_t p1) override {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        // The pressed form of the background and face is the element id just below the normal one,
        // hence the subtraction of 0 or 1. Held and checked look the same, and both together still
        // subtract 1.
        const uint32_t down = (m_state & (HELD | CHECKED)) ? 1 : 0;
        const FrameId id = m_frameId;
        if ((draw->invalidLayers & 0x1) && !FrameTestStyles(id, UI_CTL_TOGGLE_BTN_STYLE_DISPLAY))
            FrameDrawElement(id, UI_CTL_TOGGLE_BTN_ELEMENT_BACK - down, 0, draw->frame, 0, nullptr);
        // Drawing an element runs code of the class chain, so the frame is tested again before the
        // next element is drawn.
        if ((draw->invalidLayers & 0x2) && FrameIsValid(id))
            FrameDrawElement(id, UI_CTL_TOGGLE_BTN_ELEMENT_FACE - down, uint32_t(m_face),
                             draw->frame, 1, nullptr);
        // The highlight is for a raised button only, lit by the hover bit or by real mouse focus.
        // The hover message can therefore light it without the pointer.
        if ((draw->invalidLayers & 0x4) && !down && FrameIsValid(id) &&
            ((m_state & HOVER) || FrameHasMouseFocus(id)))
            FrameDrawElement(id, UI_CTL_TOGGLE_BTN_ELEMENT_HIGHLIGHT, 0, draw->frame, 2, nullptr);
    }
    void OnFrameMouseDown(uintptr_t p1) override {
        const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
        if (mouse->button != 0 || !mouse->inside)
            return;
        SetBit(HELD, true);
        // With flag 0x4 the toggle waits for the release; otherwise it flips at once on the press.
        // The held bit is set either way.
        if (mouse->flags & 0x4)
            m_clickOnRelease = true;
        else
            Flip(p1);
    }
    void OnFrameMouseUp(uintptr_t p1) override {
        const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
        if (mouse->button != 0)
            return;
        // The flag is copied and cleared before anything else happens, so one press flips at most
        // once. A release outside the button clears the held look without flipping.
        const bool release = m_clickOnRelease;
        m_clickOnRelease = false;
        SetBit(HELD, false);
        if (release && mouse->inside && FrameIsValid(m_frameId))
            Flip(p1);
    }
    void OnFrameMouseFocus(uintptr_t p1) override {
        SetBit(HOVER, p1 != 0);
    }
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        // The largest square that fits, up to 24: an available 100 by 18 gives 18 by 18, and 100
        // by 50 gives 24 by 24.
        const float side = std::min({calc->availableWidth, calc->availableHeight, MAX_SIDE});
        calc->outSize[0] = side;
        calc->outSize[1] = side;
    }

private:
    // The one place where the state changes, so a redraw is asked for exactly when a bit differs.
    void SetBit(uint32_t bit, bool on) {
        const uint32_t state = on ? (m_state | bit) : (m_state & ~bit);
        if (state == m_state)
            return;
        m_state = state;
        FrameContentClear(m_frameId);
    }
    // The new state is stored before the parent hears 8 for checked or 7 for unchecked, so a
    // handler that looks at the button sees the new state. The notification comes last, and the
    // instance is not used after it.
    void Flip(uintptr_t mouse) {
        const bool checked = !(m_state & CHECKED);
        SetBit(CHECKED, checked);
        FrameNotifyParent(m_frameId, checked ? 8 : 7, mouse, 0);
    }

    uint32_t m_state = 0;
    // Passed as it is, cut to 32 bits, to the face element; the toggle gives it no meaning of its
    // own.
    uintptr_t m_face = 0;
    // Set by a press that waits for its release, and cleared by the next release of that button.
    bool m_clickOnRelease = false;
};

// Adds the picture on layer 5, which matches the 0x20 test in the caller. Without a list, or with
// index ~0u for no image, nothing is drawn.
void DrawFitted(FrameId frameId, uint32_t mode, const FrameMsgDraw& draw) {
    HFrameImageList list = nullptr;
    uint32_t index = 0;
    CtlImageListGetImage(frameId, &list, &index);
    if (!list || index == ~0u)
        return;
    const float w = draw.frame[2] - draw.frame[0], h = draw.frame[3] - draw.frame[1];
    // The rectangle starts at 0,0 and uses only the frame's width and height. Stretch keeps it as
    // it is, without regard to the picture's proportions.
    float rect[4] = {0, 0, w, h};
    if (mode != UI_CTL_IMAGE_FIT_STRETCH) {
        const Coord2f dims = FrameImageListGetImageDims(list);
        // Guards the divisions below against a picture without size.
        if (dims.x <= 0 || dims.y <= 0)
            return;
        float s = 1;
        // Shrink fits the whole picture inside and does not enlarge it; the remaining mode covers
        // the frame and does not reduce it. A 64 by 32 picture in a 32 by 32 frame shrinks by 0.5
        // to 0,8 to 32,24. Covering keeps scale 1 and gives -16,0 to 48,32, so it hangs over on
        // both sides.
        if (mode == UI_CTL_IMAGE_FIT_SHRINK)
            s = std::min({w / dims.x, h / dims.y, 1.0f});
        else
            s = std::max({w / dims.x, h / dims.y, 1.0f});
        const float iw = dims.x * s, ih = dims.y * s;
        rect[0] = (w - iw) / 2;
        rect[1] = (h - ih) / 2;
        rect[2] = rect[0] + iw;
        rect[3] = rect[1] + ih;
    }
    FrameContentAddImage(frameId, rect, list, index, 5, nullptr);
}

}  // namespace

uint32_t UiCtlToggleBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CUiCtlToggleBtn>(hdr, p1, p2);
}

uint32_t UiCtlImageFitProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        // This class's own create parameter carries the fit mode, so the base gets its parameter
        // from p2.
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->baseProc = CtlImageListProc;
            *create->baseCreateParam = p2;
            return 0;
        }
        case FRAME_MSG_CREATE: {
            // The mode is the first byte behind the create parameter, and a null pointer means
            // mode 0.
            const auto* mode = reinterpret_cast<const uint8_t*>(*reinterpret_cast<uintptr_t*>(p1));
            *hdr->param = mode ? *mode : 0;
            return 0;
        }
        case FRAME_MSG_DRAW: {
            const uint32_t mode = uint32_t(*hdr->param);
            if (mode == UI_CTL_IMAGE_FIT_NONE)
                break;
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // The message ends here whether or not the layer was invalid, so the base does not
            // draw its own unscaled picture as well.
            if (draw->invalidLayers & 0x20)
                DrawFitted(hdr->frameId, mode, *draw);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            // A fitted picture takes the whole room offered, since it adapts to the frame;
            // otherwise the base measures it.
            if (uint32_t(*hdr->param) != UI_CTL_IMAGE_FIT_NONE) {
                const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                calc->outSize[0] = calc->availableWidth;
                calc->outSize[1] = calc->availableHeight;
                return 0;
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
