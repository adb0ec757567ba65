// The character type choice panel (see CharTypeChoice.h).
#include "Vh/Ui/Pregame/CharTypeChoice.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Pregame/UiCardSelect.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiArt.h"

namespace {

// Lets the player choose between two character types, shown as cards in a carousel. A card is open
// only if the mission client has a non-zero chapter mask for it. CCharTypeChoice builds the
// children on creation and then works from their notifications: the back button, the next button
// and an activating pick on a card each become a notification to the parent, which gets the chosen
// index. The selection lives in the carousel and is asked for when needed, not copied here.
constexpr uint32_t CHAR_TYPE_TEXT_TITLE = 379;
constexpr uint32_t CHAR_TYPE_TEXT_BACK = 27;
constexpr uint32_t CHAR_TYPE_TEXT_NEXT = 28;
constexpr uint32_t CHAR_TYPE_TEXT_PVM_RESTRICT = 384;
constexpr uint32_t CHAR_TYPE_TEXT_PVP_RESTRICT = 85988;
// These two arrays and the open array in OnFrameCreate share one order, PvM then PvP. Changing one
// alone would pair a card with the wrong label, picture or state.
constexpr uint32_t CHAR_TYPE_CARD_LABELS[2] = {380, 382};
constexpr uint32_t CHAR_TYPE_CARD_ART[2] = {CHAR_TYPE_ART_PVM, CHAR_TYPE_ART_PVP};
constexpr uint32_t CHAR_TYPE_STYLE_TEXT = 0x24000;
constexpr uint32_t CHAR_TYPE_STYLE_CARDS = 128;
constexpr uint32_t CHAR_TYPE_STYLE_BACK = 0x42000;
constexpr uint32_t CHAR_TYPE_STYLE_NEXT = 0x44000;
constexpr int32_t CHAR_TYPE_TITLE_LAYER = 1;
constexpr int32_t CHAR_TYPE_CARDS_LAYER = -1;
constexpr int32_t CHAR_TYPE_CARDS_TEXT_STYLE = 9;
constexpr uint32_t CHAR_TYPE_TEXTURE_FLAGS = 64;
constexpr uint32_t CHAR_TYPE_LAYER_FLAGS = 0x180;
constexpr float CHAR_TYPE_HINT_SECONDS = 0.5f;
constexpr uint32_t CHAR_TYPE_FADE_NEW = 4;
constexpr uint32_t CHAR_TYPE_BACKGROUND_LAYER = 0;
constexpr char16_t CHAR_TYPE_FORM[] = u"CharCreate-PvpPvm";
const CardSelectParams CHAR_TYPE_CAROUSEL = {0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};

// A card's material: its picture, greyed when the card is disabled.
HGrMaterial CharTypeCardMaterial(uint32_t fileId, bool enabled) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    HGrTexture texture = GrTextureLoad(path, CHAR_TYPE_TEXTURE_FLAGS);
    // The caller still adds a card for a null material, so a missing picture does not shift the
    // index of the card after it.
    if (!texture)
        return nullptr;
    if (!enabled)
        GrTextureAdjustColor(texture, 0, 1, 0, 0.3f, 0.8f);
    const uint32_t op = 0;
    const uint32_t layerFlags = CHAR_TYPE_LAYER_FLAGS;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0, GR_SORT_DEFAULT);
    // Closed whether or not the material was made, so a failed creation does not leak the texture
    // handle.
    HandleClose(HandleFrom(texture));
    return material;
}

class CCharTypeChoice : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t) override {
        const FrameId frame = m_frameId;
        // One buffer serves all the texts in turn. Each encoded text must be handed over before
        // the next one is encoded, because that overwrites it.
        TextBuffer coded;
        FrameCreate(frame, CHAR_TYPE_STYLE_BACK, CHAR_TYPE_CHILD_BACK, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, CHAR_TYPE_TEXT_BACK)),
                    u"Back");
        FrameCreate(frame, CHAR_TYPE_STYLE_NEXT, CHAR_TYPE_CHILD_NEXT, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, CHAR_TYPE_TEXT_NEXT)),
                    u"Next");
        if (const FrameId title = FrameCreate(
                frame, CHAR_TYPE_STYLE_TEXT, CHAR_TYPE_CHILD_TITLE, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, CHAR_TYPE_TEXT_TITLE)),
                u"Title"))
            FrameSetLayer(title, CHAR_TYPE_TITLE_LAYER);
        const FrameId cards =
            FrameCreate(frame, CHAR_TYPE_STYLE_CARDS, CHAR_TYPE_CHILD_CARDS, UiCardSelectProc,
                        reinterpret_cast<uintptr_t>(&CHAR_TYPE_CAROUSEL), nullptr);
        // Read once for the look of the cards and the first selection. Hint asks again at each
        // hover, so a mask that changes later affects the hint but not the card's picture.
        const bool open[2] = {Open(CHAR_TYPE_CARD_PVM), Open(CHAR_TYPE_CARD_PVP)};
        if (cards) {
            FrameSetLayer(cards, CHAR_TYPE_CARDS_LAYER);
            FrameSetTextStyle(cards, CHAR_TYPE_CARDS_TEXT_STYLE);
            for (uint32_t card = 0; card < 2; ++card) {
                HGrMaterial material = CharTypeCardMaterial(CHAR_TYPE_CARD_ART[card], open[card]);
                const CardSelectAddCard add = {open[card] ? 1u : 0u, material, {0, 0, 1, 1}};
                FrameSendMsg(cards, CARDSELECT_MSG_ADD_CARD, reinterpret_cast<uintptr_t>(&add), 0);
                if (material)
                    HandleClose(HandleFrom(material));
                // The text is addressed by card index, so it has to follow the message that adds
                // that card.
                const CardSelectSetText text = {
                    card, 0, cards, TextEncodeIdBuf(&coded, CHAR_TYPE_CARD_LABELS[card])};
                FrameSendMsg(cards, CARDSELECT_MSG_SET_CARD_TEXT,
                             reinterpret_cast<uintptr_t>(&text), 0);
            }
            // Selects the first open card: 0 if PvM is open, 1 if only PvP is, and -1 if both are
            // closed. The cast through intptr_t keeps the -1 intact when the message parameter is
            // wider than 32 bits.
            const int32_t selected = open[0] ? 0 : open[1] ? 1 : -1;
            FrameSendMsg(cards, CARDSELECT_MSG_SET_SELECTED, uintptr_t(intptr_t(selected)), 0);
        }
        FrameApplyForm(frame, CHAR_TYPE_FORM);
        FrameGamepadRequestFocus(frame);
    }

    // The panel's background: the banner art across its width.
    void OnFrameDraw(uintptr_t p1) override {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        // The width is the difference of the frame's horizontal edges: 100 and 900 give 800. Draws
        // that do not invalidate this layer add nothing.
        if (draw && (draw->invalidLayers & (1u << CHAR_TYPE_BACKGROUND_LAYER)))
            UiArtAddBanner(m_frameId, draw->frame[2] - draw->frame[0], CHAR_TYPE_BACKGROUND_LAYER);
    }

    void OnFrameShow(uintptr_t p1) override {
        // Only showing resets the carousel's fade; hiding sends nothing.
        if (p1)
            if (const FrameId cards = Child(CHAR_TYPE_CHILD_CARDS))
                FrameSendMsg(cards, CARDSELECT_MSG_RESET_FADE, 0, 0);
    }

    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify)
            return;
        switch (notify->childCode) {
            case CHAR_TYPE_CHILD_CARDS:
                // The payload is checked for null before the cast. A selection without activate is
                // ignored here, because the carousel keeps it and Next reads it later.
                if (notify->notifyId == CARDSELECT_NOTIFY_HOVER && notify->notifyData)
                    Hint(*reinterpret_cast<const CardSelectHover*>(notify->notifyData));
                else if (notify->notifyId == CARDSELECT_NOTIFY_SELECT && notify->notifyData &&
                         reinterpret_cast<const CardSelectPick*>(notify->notifyData)->activate)
                    Next();
                return;
            case CHAR_TYPE_CHILD_BACK:
                if (notify->notifyId == CTLBTN_NOTIFY_CLICKED) {
                    // Disabled before the parent is told, so further input cannot send a second
                    // back notification. Next leaves the panel enabled.
                    FrameEnable(m_frameId, false);
                    FrameNotifyParent(m_frameId, CHAR_TYPE_NOTIFY_BACK, 0, 0);
                    PressSound();
                }
                return;
            case CHAR_TYPE_CHILD_NEXT:
                if (notify->notifyId == CTLBTN_NOTIFY_CLICKED) {
                    Next();
                    PressSound();
                }
                return;
            default:
                return;
        }
    }

private:
    // Any set bit in the mask opens the card. Every card value other than PvM is answered with the
    // PvP mask.
    static bool Open(uint32_t card) {
        return (card == CHAR_TYPE_CARD_PVM ? MissionCliGetPvmChapterMask()
                                           : MissionCliGetPvpChapterMask()) != 0;
    }
    static void PressSound() {
        char16_t sound[FILE_ID_PATH_CHARS];
        FileIdToPath(CHAR_TYPE_PRESS_SOUND, sound);
        UiPlaySound(sound, 0);
    }
    // A child that is being destroyed counts as absent, so no message goes to it and Hint makes a
    // new one instead of fading the old.
    FrameId Child(uint32_t code) const {
        const FrameId child = FrameGetChild(m_frameId, code);
        return child && !FrameIsDestroying(child) ? child : 0;
    }

    void Next() {
        // Stays -1 if the carousel is missing or writes no answer. The parent is notified even
        // then, so it has to expect -1 as well as 0 and 1.
        int32_t selected = -1;
        if (const FrameId cards = Child(CHAR_TYPE_CHILD_CARDS))
            FrameSendMsg(cards, CARDSELECT_MSG_GET_SELECTED, 0,
                         reinterpret_cast<uintptr_t>(&selected));
        FrameNotifyParent(m_frameId, CHAR_TYPE_NOTIFY_NEXT, uintptr_t(intptr_t(selected)), 0);
    }

    // The restriction hint of a closed card fades in while it is hovered.
    void Hint(const CardSelectHover& hover) {
        uint32_t code = 0;
        uint32_t text = 0;
        // Open cards and unknown indices fall through to the return, so a hint exists only for a
        // card that was closed when hovered.
        if (hover.index == CHAR_TYPE_CARD_PVM && !Open(CHAR_TYPE_CARD_PVM)) {
            code = CHAR_TYPE_CHILD_PVM_RESTRICT;
            text = CHAR_TYPE_TEXT_PVM_RESTRICT;
        } else if (hover.index == CHAR_TYPE_CARD_PVP && !Open(CHAR_TYPE_CARD_PVP)) {
            code = CHAR_TYPE_CHILD_PVP_RESTRICT;
            text = CHAR_TYPE_TEXT_PVP_RESTRICT;
        } else {
            return;
        }
        // The hint is made on first use and found by its code afterwards, so repeated hovers share
        // one child.
        FrameId hint = Child(code);
        if (hover.byMouse) {
            uint32_t flags = 0;
            if (!hint) {
                TextBuffer coded;
                hint = FrameCreate(
                    m_frameId, CHAR_TYPE_STYLE_TEXT, code, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, text)),
                    code == CHAR_TYPE_CHILD_PVM_RESTRICT ? u"TxtPvmRestrict" : u"TxtPvpRestrict");
                if (!hint)
                    return;
                // The form was applied at creation, before this child existed, so it is applied
                // again to include the hint.
                FrameApplyForm(m_frameId, CHAR_TYPE_FORM);
                // Passed only for the first fade of a hint just created; later fades use 0.
                flags = CHAR_TYPE_FADE_NEW;
            }
            FrameFadeOpacity(hint, 0, 1, CHAR_TYPE_HINT_SECONDS, flags);
        } else if (hint) {
            // Fades out without asking for destruction, which leaves the hint in place for the
            // next hover.
            FrameFadeOpacity(hint, 1, 0, CHAR_TYPE_HINT_SECONDS, 0);
        }
    }
};

}  // namespace

uint32_t CharTypeChoiceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Messages reach the class's overrides through the shared instance procedure, so new handling
    // belongs in CCharTypeChoice.
    return UiCtlInstanceProc<CCharTypeChoice>(hdr, p1, p2);
}
