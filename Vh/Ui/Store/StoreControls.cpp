// See Vh/Ui/Store/StoreControls.h.
#include "Vh/Ui/Store/StoreControls.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/SmoothDamp.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/UiApi.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kStoreCtlArtTexOp = 7;
// The store art's layer: one drawn under the frame's children, clipped to
// the parent's clip so that a panel may reach past its frame. (The focus
// layer would show it only while the frame holds the keyboard focus.)
constexpr uint32_t kStoreCtlArtLayer = 1;
constexpr uint32_t kStoreCtlTabLabelStyles = 768;
constexpr int32_t kStoreCtlTabLabelTextStyle = 7;
constexpr uint32_t kStoreCtlTabImageHighlight = 3;
constexpr uint32_t kStoreCtlRibbonTextStyles = 0x24000;
constexpr uint32_t kStoreCtlRibbonTextLayout = 8;
// Serves as the ribbon's reported size and as its art's dimensions, so the two stay equal.
constexpr float kStoreCtlRibbonSide = 128;
constexpr float kStoreCtlRibbonInset = 5;
constexpr float kStoreCtlPanelMargin = 5;
constexpr float kStoreCtlFlyArtSide = 256;
constexpr float kStoreCtlTwoPi = 6.28318530717958647692f;
// Added to the angle in StoreFlyPictureRect so that the cosine is 0 at both ends of the flight.
constexpr float kStoreCtlHalfPi = 1.57079632679489661923f;

// A frame-local art path of a file id.
struct StoreCtlArtPath {
    explicit StoreCtlArtPath(uint32_t fileId) {
        FileIdToPath(fileId, path);
    }
    // The characters live inside the object, so path is valid only while the StoreCtlArtPath
    // itself is in scope.
    char16_t path[FILE_ID_PATH_CHARS];
};

// The price text's base create parameter, made on its class creation and
// read by the base's creation right after.
TextBuffer s_storeCtlPriceCreateText;

// ---------------------------------------------------------------------------
// Tab button

HFrameImageList s_storeCtlTabLists[STORE_TAB_ARTS];

// Instance behind a store tab button. It keeps the selected flag and the pulse, and draws the
// square picture; the label is a child frame that StoreTabBtnProc creates, measures and places.
// Changes of state clear the frame's content so that Draw runs again, while the pulse between
// redraws only recolours the highlight model kept in m_highlight.
class CStoreTabBtn : public CCtlInstance {
public:
    ~CStoreTabBtn() override {
        DropHighlight();
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) override;

    // Shared by the select message and a left click. The flag is set before the parent is told, so
    // a parent that asks for the state while handling the notification already sees this tab as
    // selected. Other tabs aren't touched here; STORE_TAB_MSG_SET_SELECTED changes the flag
    // without a notification or a sound.
    void Select() {
        m_selected = true;
        FrameNotifyParent(m_frameId, FRAME_NOTIFY_EX, 0, 0);
        FrameContentClear(m_frameId);
        StorePlayClickSound();
    }
    // The record is only compared and tested for 0, never read through. Sending the same record
    // again returns early, so a running pulse isn't restarted.
    void SetPulse(uintptr_t record) {
        if (record == m_pulseRecord)
            return;
        // Registers only on the change from no record to a record. Going from one record to
        // another restarts the pulse but keeps the existing registration, so the single unregister
        // below always matches a single register.
        if (record && !m_pulseRecord)
            FrameRegisterMsg(m_frameId, FRAME_MSG_PREPARE);
        if (record) {
            m_pulse = {STORE_TAB_PULSE_SECONDS, 0, 1, 0};
        } else {
            FrameUnregisterMsg(m_frameId, FRAME_MSG_PREPARE);
            DropHighlight();
        }
        m_pulseRecord = record;
        FrameContentClear(m_frameId);
    }
    // The state is a parameter because the enable message brings the new state in p1, and creation
    // takes it from the style bits. A disabled label keeps its disabled colour even under the
    // mouse.
    void UpdateLabelColor(bool enabled) {
        const FrameId label = FrameGetChild(m_frameId, 0);
        if (!label)
            return;
        CtlTextSetColor(label, !enabled                        ? STORE_TAB_LABEL_DISABLED
                               : FrameHasMouseFocus(m_frameId) ? STORE_TAB_LABEL_HOVER
                                                               : STORE_TAB_LABEL_NORMAL);
    }
    void Draw(const FrameMsgHdr* hdr, const FrameMsgDraw& draw);
    void Pulse(float elapsed) {
        m_pulse.Update(elapsed);
        // The damped value only creeps towards its target, so it is turned round shortly before
        // the end. At 0.92 on the way up the target becomes 0, and once the value falls below 0.1
        // the target becomes 1 again.
        if (m_pulse.current > 0.9f && m_pulse.target == 1)
            m_pulse.target = 0;
        else if (m_pulse.current < 0.1f && m_pulse.target == 0)
            m_pulse.target = 1;
        ShowPulse();
    }
    void ShowPulse() {
        if (!m_highlight)
            return;
        // The clamp keeps an overshoot from leaving the 8 bits of alpha, and keeps a negative
        // value from being converted to unsigned. A value of 0.5 gives 127, so the colour is
        // 0x7fffffff: white at about half opacity.
        const float value = std::clamp(m_pulse.current, 0.0f, 1.0f);
        GrModelSetColor(m_highlight, uint32_t(value * 255) << 24 | 0xffffffu);
    }
    // Clears the handle after closing it, so Draw, SetPulse and the destructor can all call this
    // without closing a model twice.
    void DropHighlight() {
        if (m_highlight)
            HandleClose(HandleFrom(m_highlight));
        m_highlight = HGrModel{};
    }

    CSmoothDamp m_pulse{STORE_TAB_PULSE_SECONDS, 0, 1, 0};
    // Handle to the highlight picture of the last draw that added one; null while no highlight is
    // shown.
    HGrModel m_highlight{};
    // Nonzero exactly while the frame is registered for FRAME_MSG_PREPARE.
    uintptr_t m_pulseRecord = 0;
    bool m_selected = false;
};

void CStoreTabBtn::Draw(const FrameMsgHdr* hdr, const FrameMsgDraw& draw) {
    bool left = false;
    const uint32_t art = StoreTabBtnArtIndex(hdr->styles, &left);
    const bool enabled = FrameIsEnabled(m_frameId);
    uint32_t image = 0;
    // The mouse wins over the selection, and a disabled button always shows image 0. Only the two
    // left styles have a selected look; with any other style a selected tab draws like an
    // unselected one.
    if (enabled && FrameHasMouseFocus(m_frameId))
        image = 1;
    else if (enabled && m_selected &&
             (hdr->styles & (STORE_TAB_STYLE_ART0_LEFT | STORE_TAB_STYLE_ART4_LEFT)))
        image = 2;
    // The picture is a square as wide as the shorter side, set against the left or the right edge.
    // In a frame of 200 by 40 it covers x from 0 to 40 on the left, or from 160 to 200 on the
    // right.
    const float side = std::min(draw.frame[2] - draw.frame[0], draw.frame[3] - draw.frame[1]);
    const float x0 = left ? draw.frame[0] : draw.frame[2] - side;
    const float rect[4] = {x0, draw.frame[1], x0 + side, draw.frame[1] + side};
    HFrameImageList list = s_storeCtlTabLists[art];
    // The handle belongs to the previous drawing, so it is released before the early return and
    // before a new one is stored over it.
    DropHighlight();
    if (!list)
        return;
    HGrModel model{};
    // The model is asked for only when the button is disabled, because only then is it tinted.
    // This handle is closed right after the tint, unlike the highlight's, which is kept.
    FrameContentAddImage(m_frameId, rect, list, image, 0, enabled ? nullptr : &model);
    if (model) {
        GrModelSetColor(model, STORE_TAB_DISABLED_TINT);
        HandleClose(HandleFrom(model));
    }
    // The highlight goes on layer 1, above the picture on layer 0, and is added only while a
    // record is set.
    if (m_pulseRecord && FrameContentIsRebuilding(m_frameId, 1)) {
        FrameContentAddImage(m_frameId, rect, list, kStoreCtlTabImageHighlight, 1, &m_highlight);
        // Gives the new model the pulse's present opacity at once instead of leaving it at its
        // initial colour until the next prepare message.
        ShowPulse();
    }
}

// The button's own messages leave the switch by break and end with a result of 0 and true. Frame
// messages return false even when they were acted on here.
bool CStoreTabBtn::OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
    switch (hdr->msgId) {
        case STORE_TAB_MSG_SELECT:
            Select();
            break;
        case STORE_TAB_MSG_SET_PULSE:
            SetPulse(p1);
            break;
        case STORE_TAB_MSG_SET_SELECTED:
            m_selected = p1 != 0;
            FrameContentClear(m_frameId);
            break;
        case STORE_TAB_MSG_GET_STATE: {
            auto* state = reinterpret_cast<StoreTabState*>(p2);
            // The caller passes its own StoreTabState in p2. A pulse of -1 means that no record is
            // set, which differs from a pulse that is momentarily at 0.
            state->selected = m_selected;
            state->pulse = m_pulseRecord ? m_pulse.current : -1;
            break;
        }
        case FRAME_MSG_MOUSE_DOWN:
            if (reinterpret_cast<const FrameMsgMouse*>(p1)->button == 0)
                Select();
            return false;
        case FRAME_MSG_MOUSE_FOCUS:
            UpdateLabelColor(FrameIsEnabled(m_frameId));
            FrameContentClear(m_frameId);
            return false;
        case FRAME_MSG_ENABLE:
            UpdateLabelColor(p1 != 0);
            FrameContentClear(m_frameId);
            return false;
        case FRAME_MSG_PREPARE:
            if (m_pulseRecord)
                Pulse(*reinterpret_cast<const float*>(p1));
            return false;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // Bit 0 stands for layer 0, the picture's layer. Draw renews the highlight along with
            // it.
            if (draw->invalidLayers & 0x1)
                Draw(hdr, *draw);
            return false;
        }
        default:
            return false;
    }
    *result = 0;
    return true;
}

// The label's edge: the picture's side.
uint32_t StoreCtlTabLabelEdge(uint32_t styles) {
    const bool leftStyle = styles & (STORE_TAB_STYLE_ART0_LEFT | STORE_TAB_STYLE_ART4_LEFT);
    return leftStyle ? FRAME_MARGINS_LEFT : FRAME_MARGINS_RIGHT;
}

// ---------------------------------------------------------------------------
// Flying picture

class CStoreFlyPicture : public CUiCtlInstance {
public:
    // The word at p1 holds a pointer to the flight data. The data is copied, so the caller's
    // struct is needed only during creation; with a null pointer m_fly stays zeroed and nothing is
    // drawn.
    void OnFrameCreate(uintptr_t p1) override {
        const auto* fly =
            reinterpret_cast<const StoreFlyPicture*>(*reinterpret_cast<uintptr_t*>(p1));
        if (fly)
            m_fly = *fly;
        if (m_fly.fileId)
            FileIdToPath(m_fly.fileId, m_path);
        FrameSetMouseFlags(m_frameId, 0, 0xffffffff);
        FrameRegisterMsg(m_frameId, FRAME_MSG_PREPARE);
        // Sets the starting rectangle now, so the picture doesn't wait for the first prepare
        // message to get its place.
        Place();
    }
    void OnFramePrepare(uintptr_t p1) override {
        if (m_fading)
            return;
        m_spring.Update(*reinterpret_cast<const float*>(p1));
        Place();
        // The flight is cut off once the spring passes the threshold. m_fading makes sure that the
        // fade starts once, and the frame stays where it is from then on.
        if (m_spring.current > STORE_FLY_FADE_AT) {
            m_fading = true;
            FrameUnregisterMsg(m_frameId, FRAME_MSG_PREPARE);
            FrameFadeOpacity(m_frameId, 1, 0, STORE_FLY_FADE_SECONDS, FRAME_FADE_DESTROY);
        }
    }
    void OnFrameDraw(uintptr_t p1) override {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        // Without a file id m_path is empty, so there is no art to add.
        if (!m_fly.fileId || !FrameContentIsRebuilding(m_frameId, kStoreCtlArtLayer))
            return;
        const float dims[2] = {kStoreCtlFlyArtSide, kStoreCtlFlyArtSide};
        const float pos[2] = {0, 0};
        FrameContentAddArt(m_frameId, draw->frame, m_path, dims, pos, dims, kStoreCtlArtTexOp, 0,
                           kStoreCtlArtLayer, nullptr);
    }

private:
    void Place() {
        float rect[4];
        StoreFlyPictureRect(m_fly, m_spring.current, rect);
        const float offset[2] = {rect[0], rect[1]};
        const float size[2] = {rect[2], rect[3]};
        FrameSetRect(m_frameId, offset, size);
    }

    StoreFlyPicture m_fly{};
    char16_t m_path[FILE_ID_PATH_CHARS] = {};
    CSmoothDamp m_spring{STORE_FLY_SECONDS, 0, 1, 0};
    bool m_fading = false;
};

}  // namespace

uint32_t StoreEditFilterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CHAR) {
        // Both characters are swallowed by returning before the default procedure sees them. Only
        // typed characters pass through here; text that arrives by another message isn't filtered.
        const uint32_t character = reinterpret_cast<const FrameMsgChar*>(p1)->character;
        if (character == '<' || character == '>')
            return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t StorePriceTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->baseProc = CtlTextMlProc;
            // The base takes a coded text as its create parameter, so the price is formatted into
            // the shared buffer first. A null price leaves the base's parameter as it was.
            if (const auto* price = reinterpret_cast<const StorePrice*>(create->createParam))
                *create->baseCreateParam = reinterpret_cast<uintptr_t>(
                    StoreFormatPrice(&s_storeCtlPriceCreateText, *price));
            return 0;
        }
        case STORE_PRICE_MSG_SET:
            // A null price is ignored and the text shown stays.
            if (const auto* price = reinterpret_cast<const StorePrice*>(p1)) {
                TextBuffer text;
                CtlTextMlSetText(hdr->frameId, StoreFormatPrice(&text, *price));
            }
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

uint32_t StoreTabBtnArtIndex(uint32_t styles, bool* left) {
    struct Row {
        uint32_t bit, art;
        bool left;
    };
    // The order of the rows decides when several bits are set, because the first match is
    // returned: with the ART0_LEFT and ART2 bits together the result is art 0 on the left.
    static constexpr Row kRows[] = {{STORE_TAB_STYLE_ART0_LEFT, 0, true},
                                    {STORE_TAB_STYLE_ART4_LEFT, 4, true},
                                    {STORE_TAB_STYLE_ART2, 2, false},
                                    {STORE_TAB_STYLE_ART1, 1, false},
                                    {STORE_TAB_STYLE_ART3, 3, false}};
    for (const Row& row : kRows)
        if (styles & row.bit) {
            *left = row.left;
            return row.art;
        }
    *left = true;
    // With none of the five bits set, the button falls back to art 0 on the left.
    return 0;
}

uint32_t StoreTabBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        // The image lists are loaded once for the class and shared by all tab buttons. Their file
        // ids follow one another from STORE_TAB_ART_FIRST, so the index StoreTabBtnArtIndex
        // returns is also the offset of the file.
        case FRAME_MSG_PROC_INITIALIZE:
            for (uint32_t art = 0; art < STORE_TAB_ARTS; ++art) {
                // A list still present here would mean a second initialise without a shutdown, and
                // its handle would be overwritten and lost.
                ASSERT_TEXT(!s_storeCtlTabLists[art], "!s_imageLists[art]");
                const StoreCtlArtPath file(STORE_TAB_ART_FIRST + art);
                s_storeCtlTabLists[art] = FrameImageListCreateFromArt(
                    2, kStoreCtlArtTexOp, 18, Coord2u{64, 64}, Coord2u{128, 128}, file.path, 4);
            }
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            for (HFrameImageList& list : s_storeCtlTabLists) {
                if (list)
                    HandleClose(HandleFrom(list));
                // The null handle lets a later initialise pass its assertion, and makes Draw
                // return before using a closed list.
                list = HFrameImageList{};
            }
            return 0;
        case FRAME_MSG_CREATE: {
            // The instance is created first, because the label's colour is set through it further
            // down.
            const uint32_t result = CtlInstanceProc<CStoreTabBtn>(hdr, p1, p2);
            const uintptr_t label = *reinterpret_cast<const uintptr_t*>(p1);
            const FrameId text =
                FrameCreate(hdr->frameId, kStoreCtlTabLabelStyles, 0, CtlTextProc, label, nullptr);
            if (text && (hdr->styles & (STORE_TAB_STYLE_ART0_LEFT | STORE_TAB_STYLE_ART4_LEFT)))
                FrameSetTextStyle(text, kStoreCtlTabLabelTextStyle);
            // The instance pointer is read through hdr->param, so nothing is coloured when it is
            // null. The enabled state comes from the style bits here.
            if (*hdr->param)
                CtlInstance::Ptr<CStoreTabBtn>(*hdr)->UpdateLabelColor(
                    !(hdr->styles & FRAME_STYLE_DISABLED));
            return result;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            const FrameId label = FrameGetChild(hdr->frameId, 0);
            if (label) {
                const uint32_t edge = StoreCtlTabLabelEdge(hdr->styles);
                float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
                // Takes a strip as wide as the button is high off the picture's side and leaves
                // the rest to the label. On a button of 200 by 40 with a left style, the label
                // gets x from 40 to 200.
                FrameMarginsInset(layout->clientHeight, edge, margins);
                FrameMarginsParams params{};
                FrameMarginsPlace(label, edge | FRAME_MARGINS_CENTRE, margins, &params);
            }
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_CALC_SIZE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            if (const FrameId label = FrameGetChild(hdr->frameId, 0)) {
                const float available[2] = {calc->availableWidth, calc->availableHeight};
                float size[2] = {0, 0};
                FrameCalcSize(label, available, size);
                // The height must be settled before the width, which adds it for the picture. With
                // a label of 90 by 20 and a default height of 32, the height stays 32 and the
                // width becomes at least 122.
                calc->outSize[1] = std::max(calc->outSize[1], size[1]);
                // The label beside the square picture, which is as wide as
                // the button is high.
                calc->outSize[0] = std::max(calc->outSize[0], size[0] + calc->outSize[1]);
            }
            return result;
        }
        default:
            return CtlInstanceProc<CStoreTabBtn>(hdr, p1, p2);
    }
}

StoreTabState StoreTabBtnGetState(FrameId frameId) {
    // Preset to an unselected tab without a pulse, which is what the caller gets if the frame
    // doesn't answer the message.
    StoreTabState state{false, -1};
    FrameSendMsg(frameId, STORE_TAB_MSG_GET_STATE, 0, reinterpret_cast<uintptr_t>(&state));
    return state;
}

uint32_t StorePanelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (FrameContentIsRebuilding(hdr->frameId, kStoreCtlArtLayer)) {
                // Bit 0 of the class flags chooses between two panel arts with neighbouring file
                // ids.
                const StoreCtlArtPath file(STORE_PANEL_ART_FIRST + (hdr->classFlags & 1));
                // The art reaches past the frame by a different amount on each side: a frame of
                // 100, 100, 300, 200 gets art from 87, 74 to 311, 216.
                const float rect[4] = {draw->frame[0] - 13, draw->frame[1] - 26,
                                       draw->frame[2] + 11, draw->frame[3] + 16};
                const float dims[2] = {128, 128};
                FrameContentAddArtSlicedThirds(hdr->frameId, rect, file.path, dims,
                                               kStoreCtlArtTexOp, 0, kStoreCtlArtLayer, nullptr);
            }
            break;
        }
        case FRAME_MSG_GET_MARGINS: {
            // The default runs first so that its margins are replaced by the 5 on each side;
            // called afterwards, it could overwrite them.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            auto* margins = reinterpret_cast<FrameMargins*>(p2);
            *margins = {kStoreCtlPanelMargin, kStoreCtlPanelMargin, kStoreCtlPanelMargin,
                        kStoreCtlPanelMargin};
            return result;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t StoreHoverProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            constexpr uint32_t kLayer = 5;
            // The edge is drawn only while the frame has the mouse. Without the mouse nothing is
            // added to the layer, and this is how the edge disappears.
            if ((draw->invalidLayers & (1u << kLayer)) && FrameHasMouseFocus(hdr->frameId) &&
                FrameContentIsRebuilding(hdr->frameId, kLayer)) {
                const StoreCtlArtPath file(STORE_HOVER_ART);
                const float rect[4] = {draw->frame[0] - 4, draw->frame[1] - 4, draw->frame[2] + 4,
                                       draw->frame[3] + 4};
                const float dims[2] = {32, 32};
                FrameContentAddArtSlicedThirds(hdr->frameId, rect, file.path, dims,
                                               kStoreCtlArtTexOp, 0, kLayer, nullptr);
            }
            break;
        }
        case FRAME_MSG_MOUSE_FOCUS:
            // Runs both when the mouse arrives and when it leaves, since either change needs the
            // drawing above to be decided again.
            FrameContentClear(hdr->frameId);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t StoreRibbonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // The create parameter is a plain choice, not a pointer: any nonzero value gives the
            // offer text, and 0 gives the sale text.
            const uintptr_t which = *reinterpret_cast<const uintptr_t*>(p1);
            const FrameId text = FrameCreate(
                hdr->frameId, kStoreCtlRibbonTextStyles, 0, CtlTextProc,
                reinterpret_cast<uintptr_t>(
                    TextEncodeId(which ? STORE_TEXT_RIBBON_OFFER : STORE_TEXT_RIBBON_SALE)),
                nullptr);
            if (text)
                CtlTextSetLayoutFlags(text, kStoreCtlRibbonTextLayout);
            break;
        }
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (FrameContentIsRebuilding(hdr->frameId, kStoreCtlArtLayer)) {
                const StoreCtlArtPath file(STORE_RIBBON_ART);
                const float dims[2] = {kStoreCtlRibbonSide, kStoreCtlRibbonSide};
                const float pos[2] = {0, 0};
                FrameContentAddArt(hdr->frameId, draw->frame, file.path, dims, pos, dims,
                                   kStoreCtlArtTexOp, 0, kStoreCtlArtLayer, nullptr);
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            if (const FrameId text = FrameGetChild(hdr->frameId, 0)) {
                // The text fills the ribbon except for 5 on each side, so in the full size of 128
                // it runs from 5 to 123.
                float margins[4] = {kStoreCtlRibbonInset, kStoreCtlRibbonInset,
                                    layout->clientWidth - kStoreCtlRibbonInset,
                                    layout->clientHeight - kStoreCtlRibbonInset};
                FrameMarginsParams params{};
                FrameMarginsPlace(text, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT,
                                  margins, &params);
            }
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            // The size is fixed by the art and returned without asking the default procedure, so a
            // long text doesn't widen the ribbon.
            calc->outSize[0] = kStoreCtlRibbonSide;
            calc->outSize[1] = kStoreCtlRibbonSide;
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t StoreFlyPictureProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CStoreFlyPicture>(hdr, p1, p2);
}

// Moves on a straight line from start to end and adds one turn of an ellipse, whose radii are half
// the start width and height. The turn adds nothing at a = 0, 0.5 and 1, so the flight begins and
// ends exactly on its points. From 0, 0 with size 100 by 100 to 400, 200 with end size 20, a =
// 0.25 gives x = 100 - 50 = 50, y = 50 + 50 = 100 and a size of 80 by 80.
void StoreFlyPictureRect(const StoreFlyPicture& fly, float a, float rect[4]) {
    const float turn = kStoreCtlTwoPi * a;
    rect[0] = fly.startX + (fly.endX - fly.startX) * a +
              std::cos(turn + kStoreCtlHalfPi) * fly.startWidth * 0.5f;
    rect[1] = fly.startY + (fly.endY - fly.startY) * a + std::sin(turn) * fly.startHeight * 0.5f;
    // Both sides shrink or grow towards the single endSize, so the picture ends as a square
    // whatever its starting shape.
    rect[2] = fly.startWidth + (fly.endSize - fly.startWidth) * a;
    rect[3] = fly.startHeight + (fly.endSize - fly.startHeight) * a;
}

void StorePlayClickSound() {
    const StoreCtlArtPath file(STORE_SOUND_CLICK);
    UiPlaySound(file.path, 0);
}

// Returns null when the texture can't be loaded; otherwise the caller receives the material's
// handle and has to close it.
HGrMaterial StoreCreateArtMaterial(const char16_t* artPath, bool grey) {
    HGrTexture texture = GrTextureLoad(artPath, grey ? 112 : 48);
    if (!texture)
        return nullptr;
    // The adjustment is made on the loaded texture before the material is built from it. Grey art
    // is also loaded with different flags, 112 instead of 48.
    if (grey)
        GrTextureAdjustColor(texture, 0, 1, 0, 0.3f, 0.8f);
    // The material has a single layer, so the addresses of these locals stand in for arrays of one
    // element.
    const uint32_t op = kStoreCtlArtTexOp;
    const uint32_t layerFlags = 402;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr,
                                            FRAME_MATERIAL_FLAGS, GR_SORT_DEFAULT);
    // Closes only this function's handle to the texture, and not before the material has been
    // created from it.
    HandleClose(HandleFrom(texture));
    return material;
}
