// The party context menu (see GmPartyContext.h).
#include "Vh/Ui/Game/GmPartyContext.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Vh/Ui/Controls/UiCtl.h"

#include <algorithm>

namespace {

// Runs a confirmation menu through a frame procedure that keeps one object per menu in the frame's
// class data word. Creation copies the caller's words into the object and makes the header and the
// two buttons; later messages find the object through the word and the children through their
// codes. A click reaches the procedure as a child's notification: accept sends the parent a
// pointer to the copied words, cancel closes the frame. Layout and Measure both count header, a
// gap of one font height and button row, so a change to one has to be matched in the other.
constexpr uint32_t PCTX_HEADER_STYLES = 0x4300;
constexpr uint32_t PCTX_ACCEPT_STYLES = 0xC40000;
constexpr uint32_t PCTX_CANCEL_STYLES = 0x442000;
constexpr uint32_t PCTX_HEADER_COLOR = 0xFFF0F0F0;
constexpr uint32_t PCTX_PLACE_CANCEL =
    FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CENTRE;          // 0x8A
constexpr uint32_t PCTX_PLACE_ACCEPT = FRAME_MARGINS_RIGHT | FRAME_MARGINS_CENTRE;  // 0x0A

class CGmPartyContext : public CCtlInstance {
public:
    // The accept notification points straight at this array, so a parent that closes the menu
    // while handling it has to read the words first.
    uint32_t m_words[GM_PARTY_CONTEXT_WORDS] = {};

    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    // The default text height serves as the vertical gap between header and buttons, so the gap
    // follows the font.
    float Font() const {
        return FrameTextGetFont(m_frameId, FRAME_TEXT_STYLE_DEFAULT).height;
    }

    // A child that could not be created is skipped here, and the other methods test each lookup,
    // so the menu still works with the children it has.
    void Build(const GmPartyContextOptions& options) {
        std::copy(options.words, options.words + GM_PARTY_CONTEXT_WORDS, m_words);
        if (const FrameId header =
                FrameCreate(m_frameId, PCTX_HEADER_STYLES, GM_PARTY_CONTEXT_CHILD_HEADER,
                            CtlTextMlProc, 0, nullptr)) {
            CtlTextMlSetText(header, options.headerText);
            CtlTextMlSetColor(header, PCTX_HEADER_COLOR);
        }
        if (const FrameId accept =
                FrameCreate(m_frameId, PCTX_ACCEPT_STYLES, GM_PARTY_CONTEXT_CHILD_ACCEPT,
                            UiCtlBtnProc, 0, u"Accept"))
            CtlBtnSetText(accept, options.acceptText);
        if (const FrameId cancel =
                FrameCreate(m_frameId, PCTX_CANCEL_STYLES, GM_PARTY_CONTEXT_CHILD_CANCEL,
                            UiCtlBtnProc, 0, u"Cancel"))
            CtlBtnSetText(cancel, options.cancelText);
    }

    // Asks the header how tall its text is within the given space. Without a header the result is
    // 0 and the buttons get its room.
    float HeaderHeight(float width, float height) const {
        float size[2] = {0, 0};
        if (const FrameId header = Child(GM_PARTY_CONTEXT_CHILD_HEADER)) {
            const float available[2] = {width, height};
            FrameCalcSize(header, available, size);
        }
        return size[1];
    }

    // Splits the client area into the header band at the top and the button row below. With h 100,
    // a header of 40 and a font height of 12, the band starts at y 60 and the row's upper limit is
    // 100 - 40 - 12 = 48; with h 45 the difference is -7 and the limit becomes 0.
    void Layout(float w, float h) {
        const float hh = HeaderHeight(w, h);
        if (const FrameId header = Child(GM_PARTY_CONTEXT_CHILD_HEADER)) {
            // Frame y grows upward: the band lies along the top edge.
            const float offset[2] = {0, h - hh}, size[2] = {w, hh};
            FrameSetRect(header, offset, size);
        }
        // Offered less than the band, the gap and a button: the buttons get
        // an empty row rather than an inverted rectangle.
        float margins[4] = {0, 0, w, std::max(0.0f, h - hh - Font())};
        FrameMarginsParams params{};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH_MIN;
        params.width = GM_PARTY_CONTEXT_MIN_BUTTON;
        // Cancel has to be placed first: both buttons are aligned right within the same margins
        // array, and cancel's FRAME_MARGINS_TAKE_WIDTH takes its width out of it, which puts
        // accept beside it instead of on top of it.
        if (const FrameId cancel = Child(GM_PARTY_CONTEXT_CHILD_CANCEL))
            FrameMarginsPlace(cancel, PCTX_PLACE_CANCEL, margins, &params);
        // The parameters are set afresh because the first call received them by pointer; nothing
        // left in them can affect accept.
        params = {};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH_MIN;
        params.width = GM_PARTY_CONTEXT_MIN_BUTTON;
        if (const FrameId accept = Child(GM_PARTY_CONTEXT_CHILD_ACCEPT))
            FrameMarginsPlace(accept, PCTX_PLACE_ACCEPT, margins, &params);
    }

    // Reports the fixed width and the summed height, with the accept button standing for the
    // height of the row. A header of 40, a font height of 12 and a button of 24 give 76, and
    // Layout at 76 leaves exactly 24 for the buttons.
    void Measure(float availableWidth, float out[2]) const {
        float button[2] = {0, 0};
        if (const FrameId accept = Child(GM_PARTY_CONTEXT_CHILD_ACCEPT))
            FrameCalcNaturalSize(accept, button);
        out[0] = GM_PARTY_CONTEXT_WIDTH;
        out[1] = HeaderHeight(availableWidth, 0) + Font() + button[1];
    }
};

// Gives null both for a missing class data word and for an empty one, so callers need a single
// test.
CGmPartyContext* PartyContextObject(const FrameMsgHdr* hdr) {
    return hdr->param && *hdr->param ? reinterpret_cast<CGmPartyContext*>(*hdr->param) : nullptr;
}

}  // namespace

uint32_t GmPartyContextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            // p1 is the address of a word that holds the options pointer, hence the two steps; a
            // null p1 counts as no options.
            const auto* options = reinterpret_cast<const GmPartyContextOptions*>(
                p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0);
            // The game view's toggle can open the row bare: an empty menu
            // whose words (all 0) its owner never acts on.
            static const GmPartyContextOptions s_pctxNone{u"", u"", u"", {0, 0, 0}};
            // Without a header text the whole record is set aside, its button texts and words
            // included.
            if (!options || !options->headerText) {
                LOG_THROTTLED(LOG_ERROR, "Party context menu: opened without its options");
                options = &s_pctxNone;
            }
            // The object goes into the class data word before Build runs, so a message that
            // reaches the frame while its children are being made already finds it.
            auto* menu = new CGmPartyContext;
            *hdr->param = reinterpret_cast<uintptr_t>(menu);
            ASSERT_TEXT(PartyContextObject(hdr) == menu, "Ptr(hdr) == ptr");
            menu->m_frameId = hdr->frameId;
            menu->m_layout.SetFrame(hdr->frameId);
            menu->Build(*options);
            break;
        }
        case FRAME_MSG_DESTROY:
            // Deleting null is harmless, so a frame without an object passes through here too.
            delete PartyContextObject(hdr);
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY:
            if (CGmPartyContext* menu = PartyContextObject(hdr); menu && p1) {
                const auto& notify = *reinterpret_cast<const FrameMsgNotify*>(p1);
                // Other notifications, and clicks once they are handled, go on to FrameDefProc
                // below.
                if (notify.notifyId == CTLBTN_NOTIFY_CLICKED) {
                    if (notify.childCode == GM_PARTY_CONTEXT_CHILD_ACCEPT)
                        FrameNotifyParent(hdr->frameId, GM_PARTY_CONTEXT_NOTIFY_ACCEPT,
                                          reinterpret_cast<uintptr_t>(menu->m_words), 0);
                    else if (notify.childCode == GM_PARTY_CONTEXT_CHILD_CANCEL)
                        FrameClose(hdr->frameId);
                }
            }
            break;
        case FRAME_MSG_LAYOUT:
            if (CGmPartyContext* menu = PartyContextObject(hdr); menu && p1) {
                const auto& layout = *reinterpret_cast<const FrameMsgLayout*>(p1);
                menu->Layout(layout.clientWidth, layout.clientHeight);
                return 0;
            }
            break;
        case FRAME_MSG_CALC_SIZE:
            if (CGmPartyContext* menu = PartyContextObject(hdr); menu && p1) {
                // The default procedure runs first so that Measure has the last word on outSize;
                // its result is still what the caller gets.
                const uint32_t result = FrameDefProc(hdr, p1, p2);
                const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
                menu->Measure(calc.availableWidth, calc.outSize);
                return result;
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
