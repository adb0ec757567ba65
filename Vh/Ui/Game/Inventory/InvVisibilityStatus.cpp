// The visibility toggles. See InvVisibilityStatus.h.
#include "Vh/Ui/Game/Inventory/InvVisibilityStatus.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlDropMenu.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/UiTip.h"

namespace {

// The character client's display flags changed: {changed mask, flags}.
constexpr uint32_t UI_MSG_CHAR_DISPLAY_FLAGS_CHANGED = FRAME_MSG_GAME + CHAR_UI_STAT_VIS;
constexpr uint32_t INV_VIS_MSG_GET_MODE = FRAME_MSG_EX + 100;  // p2 uint32_t*
// Under a part's mask this becomes both of that part's bits, so one constant serves the four rows:
// 0x3 for the cape, 0xc0 for the second costume piece.
constexpr uint32_t INV_VIS_ALL = 0xffffffff;
constexpr uint32_t INV_VIS_MODES = 4;
constexpr uint32_t INV_VIS_TEXT_NONE = 100298;

struct InvVisEntry {
    uint32_t mode;
    uint32_t bits;
};
// Each row names the four values its two bits can take, so InvVisMode finds a match for every flag
// word of a valid kind. The modes within a row differ, which makes the way back in InvVisModeBits
// unambiguous. Fill also adds the menu entries in this order.
constexpr InvVisEntry kInvVisTable[INV_VIS_KINDS][INV_VIS_MODES] = {
    {{0, INV_VIS_ALL}, {2, 0x1}, {5, 0x2}, {6, 0x0}},
    {{0, INV_VIS_ALL}, {2, 0x4}, {4, 0x8}, {3, 0x0}},
    {{1, INV_VIS_ALL}, {2, 0x10}, {4, 0x20}, {3, 0x0}},
    {{1, INV_VIS_ALL}, {2, 0x40}, {4, 0x80}, {3, 0x0}},
};
// Indexed by mode. The seven entries cover modes 0 to 6, and INV_VIS_MODE_NONE (7) lies just past
// the end, so it gets INV_VIS_TEXT_NONE.
constexpr uint32_t kInvVisModeText[] = {812, 89054, 813, 816, 814, 815, 817};
constexpr uint32_t kInvVisPartText[INV_VIS_KINDS] = {810, 811, 89052, 89053};
// The icon pair of a mode (modes 0..6).
constexpr uint32_t kInvVisIconPair[] = {0, 0, 1, 3, 2, 2, 3};

// The three lists are null until the element procedure's initialize message and again after its
// shutdown; drawing checks for that.
HFrameImageList s_visIconImageList = nullptr;
HFrameImageList s_visBackgroundImageList = nullptr;
HFrameImageList s_visHighlightImageList = nullptr;

HFrameImageList InvVisLoadList(uint32_t art, const Coord2u& image, const Coord2u& page,
                               uint32_t count, uint32_t format, uint32_t texOp, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    return FrameImageListCreateFromArt(format, texOp, flags, image, page, path, count);
}

// Resetting the handle lets a later initialize pass its asserts and keeps a second call from
// closing the same handle again.
void InvVisCloseList(HFrameImageList* list) {
    if (*list)
        HandleClose(HandleFrom(*list));
    *list = nullptr;
}

// Tooltip of one toggle. It reads the display flags when its text is asked for and reports itself
// stale when a change touches its part, so the mode it names follows the flags.
class CInvVisTip : public CUiTip {
public:
    explicit CInvVisTip(uint32_t kind) : m_kind(kind) {}
    const char16_t* GetText() override {
        const uint32_t mode = InvVisMode(m_kind, CharCliGetDisplayFlags());
        TextEncodeIdBuf(&m_modeName, InvVisModeText(mode));
        return TextEncodeFormatBuf(&m_text, InvVisPartText(m_kind),
                                   {TextCoded(TEXT_PARAM_CODED1, m_modeName.Ptr())});
    }
    bool IsStaleFor(uint32_t msgId, uintptr_t p1, uintptr_t /*p2*/) override {
        // The first word is the mask of changed bits. For the helm (mask 0xc) a change of 0x3
        // leaves the tooltip current, while 0x4 makes it stale.
        const auto* words = reinterpret_cast<const uint32_t*>(p1);
        return msgId == UI_MSG_CHAR_DISPLAY_FLAGS_CHANGED && words &&
               (words[0] & INV_VIS_PART_MASK[m_kind]);
    }
    void GetMessages(TArray<uint32_t>* msgIds) override {
        msgIds->Add(UI_MSG_CHAR_DISPLAY_FLAGS_CHANGED);
    }

private:
    uint32_t m_kind;
    // Both buffers are members because the text that GetText returns is used after the call has
    // ended.
    TextBuffer m_modeName;
    TextBuffer m_text;
};

struct InvVisTipCreate {
    UiTipFactory factory;
    uint32_t kind;
};

CUiTip* InvVisTipCreateFn(const void* record) {
    ASSERT_TEXT(record, "createParam");
    return new CInvVisTip(static_cast<const InvVisTipCreate*>(record)->kind);
}

// A choice goes out as a flag request and does not alter the shown mode; the icon moves when the
// flag change message comes back through OnFlagsChanged, so it shows what the character client
// reports.
class CInvVisibilityStatus : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        // Without an object behind the frame there is nothing to update or read, so the message is
        // left unhandled.
        if (!hdr->param || !*hdr->param)
            return false;
        if (hdr->msgId == UI_MSG_CHAR_DISPLAY_FLAGS_CHANGED) {
            Ptr<CInvVisibilityStatus>(*hdr)->OnFlagsChanged(reinterpret_cast<const uint32_t*>(p1));
        } else if (hdr->msgId == INV_VIS_MSG_GET_MODE) {
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = Ptr<CInvVisibilityStatus>(*hdr)->m_mode;
        } else {
            return false;
        }
        *result = 0;
        return true;
    }

    void OnFrameCreate(uintptr_t p1) override {
        // A missing parameter is read as INV_VIS_KINDS, the first invalid kind, so it fails the
        // same check as a bad one.
        const uintptr_t kind =
            p1 ? *reinterpret_cast<const uintptr_t*>(p1) : uintptr_t(INV_VIS_KINDS);
        ASSERT_TEXT(kind < INV_VIS_KINDS, "m_kind < INV_VIS_KINDS");
        // The range test runs on the full pointer-sized value before the narrowing cast, and a bad
        // kind falls back to the cape so that the table lookups stay in bounds.
        m_kind = kind < INV_VIS_KINDS ? uint32_t(kind) : INV_VIS_CAPE;
        m_mode = InvVisMode(m_kind, CharCliGetDisplayFlags());
        const uintptr_t face[1] = {m_mode};
        const UiCtlDropMenuCreate create{InvVisElementProc, reinterpret_cast<uintptr_t>(face)};
        FrameCreate(m_frameId, INV_VIS_MENU_STYLES, INV_VIS_CHILD_MENU, UiCtlDropMenuProc,
                    reinterpret_cast<uintptr_t>(&create), u"Menu");
        FrameRegisterMsg(m_frameId, UI_MSG_CHAR_DISPLAY_FLAGS_CHANGED);
        FrameId button = 0;
        // The tooltip belongs to the button inside the drop menu, which has to be asked for;
        // button stays 0, and no tooltip is set, if there is no menu or no answer.
        if (const FrameId menu = Menu())
            FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_GET_BUTTON, 0,
                         reinterpret_cast<uintptr_t>(&button));
        if (button) {
            const InvVisTipCreate tip{InvVisTipCreateFn, m_kind};
            FrameSetTip(button, 0, UiTipProc, &tip, sizeof(tip));
        }
    }
    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify || notify->childCode != INV_VIS_CHILD_MENU)
            return;
        if (notify->notifyId == UI_CTL_DROP_MENU_NOTIFY_FILL)
            Fill();
        else if (notify->notifyId == UI_CTL_DROP_MENU_NOTIFY_CHOSEN)
            Choose(uint32_t(notify->notifyData));
    }
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        calc->outSize[0] = calc->outSize[1] = 0;
        if (const FrameId menu = Menu()) {
            const float available[2] = {calc->availableWidth, calc->availableHeight};
            FrameCalcSize(menu, available, calc->outSize);
        }
    }
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        if (const FrameId menu = Menu()) {
            float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
            FrameMarginsPlace(menu, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, margins,
                              nullptr);
        }
    }

private:
    FrameId Menu() const {
        return FrameGetChild(m_frameId, INV_VIS_CHILD_MENU);
    }
    // Each entry carries its mode as its id, and that id is what Choose receives as notifyData.
    // The face is a local one-word array, so its address is good during the send alone.
    void Fill() const {
        const FrameId menu = Menu();
        for (uint32_t i = 0; i < INV_VIS_MODES && menu; ++i) {
            const uint32_t mode = kInvVisTable[m_kind][i].mode;
            const uintptr_t face[1] = {mode};
            const UiCtlDropMenuEntry entry{
                mode,
                {nullptr, InvVisElementProc, reinterpret_cast<uintptr_t>(face),
                 TextEncodeId(InvVisModeText(mode))}};
            FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_ADD_ENTRY, reinterpret_cast<uintptr_t>(&entry),
                         0);
        }
    }
    void Choose(uint32_t mode) const {
        uint32_t bits = 0;
        // Compares with the live flags, not with m_mode. For the helm, mode 4 yields bits 0x8
        // under mask 0xc; the mask keeps the other parts' bits out of the request.
        if (!InvVisModeBits(m_kind, mode, &bits) ||
            mode == InvVisMode(m_kind, CharCliGetDisplayFlags()))
            return;
        CharCliSetDisplayFlags(bits, INV_VIS_PART_MASK[m_kind]);
    }
    void OnFlagsChanged(const uint32_t* words) {
        // Changes to other parts are dropped here. For the first costume piece, a changed mask of
        // 0x30 with flags 0x20 gives mode 4, which becomes the new button face.
        if (!words || !(words[0] & INV_VIS_PART_MASK[m_kind]))
            return;
        m_mode = InvVisMode(m_kind, words[1]);
        if (const FrameId menu = Menu())
            FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_SET_BUTTON_FACE, m_mode, 0);
    }

    uint32_t m_kind = INV_VIS_CAPE;
    uint32_t m_mode = INV_VIS_MODE_NONE;
};

void InvVisDrawElement(const FrameMsgHdr* hdr, const FrameMsgDrawElement& element) {
    const InvVisImage image = InvVisElementImage(element.element, element.param);
    // The order must match the list numbers that InvVisElementImage returns, since they index this
    // array directly.
    const HFrameImageList lists[3] = {s_visBackgroundImageList, s_visIconImageList,
                                      s_visHighlightImageList};
    if (image.image == ~0u || image.list >= 3 || !lists[image.list])
        return;
    HGrModel model = nullptr;
    FrameContentAddImage(hdr->frameId, element.rect, lists[image.list], image.image, element.layer,
                         &model);
    if (element.outModel)
        *reinterpret_cast<HGrModel*>(element.outModel) = model;
}

}  // namespace

uint32_t InvVisMode(uint32_t kind, uint32_t flags) {
    ASSERT_TEXT(kind < INV_VIS_KINDS, "kind < INV_VIS_KINDS");
    if (kind >= INV_VIS_KINDS)
        return INV_VIS_MODE_NONE;
    // Bits of other parts are masked away on both sides. For the helm with flags 0xb, 0xb & 0xc is
    // 0x8, which equals the third entry, so the mode is 4.
    const uint32_t mask = INV_VIS_PART_MASK[kind];
    for (const InvVisEntry& entry : kInvVisTable[kind])
        if ((entry.bits & mask) == (flags & mask))
            return entry.mode;
    return INV_VIS_MODE_NONE;
}

bool InvVisModeBits(uint32_t kind, uint32_t mode, uint32_t* bits) {
    ASSERT_TEXT(kind < INV_VIS_KINDS, "kind < INV_VIS_KINDS");
    if (kind >= INV_VIS_KINDS)
        return false;
    // On a match the all-ones entry is cut down to the part: cape mode 0 gives 0x3. When nothing
    // matches, bits keeps the caller's value.
    for (const InvVisEntry& entry : kInvVisTable[kind])
        if (entry.mode == mode) {
            *bits = entry.bits & INV_VIS_PART_MASK[kind];
            return true;
        }
    return false;
}

uint32_t InvVisModeText(uint32_t mode) {
    return mode < sizeof(kInvVisModeText) / sizeof(kInvVisModeText[0]) ? kInvVisModeText[mode]
                                                                       : INV_VIS_TEXT_NONE;
}

uint32_t InvVisPartText(uint32_t kind) {
    return kind < INV_VIS_KINDS ? kInvVisPartText[kind] : INV_VIS_TEXT_NONE;
}

InvVisImage InvVisElementImage(uint32_t element, uint32_t mode) {
    // Icons come in pairs, the up image first and the down image next. Mode 5 has pair 2, hence
    // image 4 for the face and 5 while down; a mode past the table gets no icon but keeps its
    // background and highlight.
    const bool known = mode < sizeof(kInvVisIconPair) / sizeof(kInvVisIconPair[0]);
    switch (element) {
        case UI_CTL_TOGGLE_BTN_ELEMENT_BACK_DOWN:
            return {0, 1};
        case UI_CTL_TOGGLE_BTN_ELEMENT_BACK:
            return {0, 0};
        case UI_CTL_TOGGLE_BTN_ELEMENT_HIGHLIGHT:
            return {2, 0};
        case UI_CTL_TOGGLE_BTN_ELEMENT_FACE_DOWN:
            return {1, known ? 2 * kInvVisIconPair[mode] + 1 : ~0u};
        case UI_CTL_TOGGLE_BTN_ELEMENT_FACE:
            return {1, known ? 2 * kInvVisIconPair[mode] : ~0u};
        default:
            return {0, ~0u};
    }
}

uint32_t InvVisibilityStatusProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CInvVisibilityStatus>(hdr, p1, p2);
}

// Handles the messages for the procedure as a whole, which make and release the shared image
// lists, along with those of single elements; what is not handled goes on to FrameDefProc.
uint32_t InvVisElementProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlToggleBtnProc;
            return 0;
        case FRAME_MSG_PROC_INITIALIZE:
            ASSERT_TEXT(!s_visIconImageList, "!s_iconImageList");
            ASSERT_TEXT(!s_visBackgroundImageList, "!s_backgroundImageList");
            ASSERT_TEXT(!s_visHighlightImageList, "!s_highlightImageList");
            // Eight icons are four pairs; the highest pair in kInvVisIconPair is 3, so the highest
            // image asked for is 2 * 3 + 1 = 7.
            s_visIconImageList =
                InvVisLoadList(INV_VIS_ART_ICONS, Coord2u{24, 24}, Coord2u{128, 64}, 8, 19, 7, 18);
            s_visBackgroundImageList = InvVisLoadList(INV_VIS_ART_BACKGROUND, Coord2u{24, 24},
                                                      Coord2u{64, 32}, 2, 19, 7, 18);
            s_visHighlightImageList = InvVisLoadList(INV_VIS_ART_HIGHLIGHT, Coord2u{32, 32},
                                                     Coord2u{32, 32}, 1, 21, 14, 0x100000);
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            InvVisCloseList(&s_visIconImageList);
            InvVisCloseList(&s_visBackgroundImageList);
            InvVisCloseList(&s_visHighlightImageList);
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            calc->outSize[0] = calc->outSize[1] = INV_VIS_ELEMENT_SIDE;
            return 0;
        }
        case FRAME_MSG_DRAW_ELEMENT:
            if (p1)
                InvVisDrawElement(hdr, *reinterpret_cast<const FrameMsgDrawElement*>(p1));
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t InvVisibilityStatusGetMode(FrameId toggle) {
    uint32_t mode = INV_VIS_MODE_NONE;
    FrameSendMsg(toggle, INV_VIS_MSG_GET_MODE, 0, reinterpret_cast<uintptr_t>(&mode));
    return mode;
}
