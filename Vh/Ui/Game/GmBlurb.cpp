// The blurb panel: the one item of the HUD's "Blurb" queue, a tooltip-styled
// box listing the server's short lines (the character client's text entries)
// in arrival order, an optional heading and bulleted lines.
//
// The panel shows itself for GM_BLURB_SHOW_SECONDS whenever a line arrives
// and fades out after; a line that comes while it shows restarts the time.
// The first line after an empty list makes the next show play the blurb
// sound. A click or a close request hides it at once.
//
// Invariants:
// - Entries are made with their bullet shown; after each add the oldest
//   entry is told whether its bullet shows (GM_BLURB_ENTRY_MSG_BULLETS), so a
//   lone ordinary entry shows none and every ordinary entry of a list of two
//   or more does. A heading has no bullet.
// - The lines stay in the list until the next line arrives after a clear.
#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiFrameQueue.h"

#include <algorithm>

namespace {

// Collects short text lines in a frame list and fades the panel in and out as one item of a frame
// queue. Add puts a line in the list and asks the parent whether the panel is active: if so it
// shows at once, otherwise it asks to be requeued and Show runs when the activation message comes.
// Show, FadeOut and HideNow share two timers, and each stops both before going on, so no stale
// timer acts on a newer state. GmBlurbEntryProc runs the single lines, each a text with an
// optional bullet.
constexpr uint32_t GM_BLURB_ADD = FRAME_MSG_GAME + CHAR_UI_TEXT_ENTRY;
constexpr uint32_t GM_BLURB_CLEAR = FRAME_MSG_GAME + CHAR_UI_TEXT_ENTRIES_CLEARED;
// These two bits are tested in an entry's value, the two pending bits below in the panel's
// m_flags. Both pairs use 0x1 and 0x2, so they must not be mixed.
constexpr uint32_t GM_BLURB_FLAG_HEADING = 0x1;
constexpr uint32_t GM_BLURB_FLAG_CLEAR = 0x2;
constexpr uint32_t GM_BLURB_CLEAR_PENDING = 0x1;
constexpr uint32_t GM_BLURB_SOUND_PENDING = 0x2;
constexpr uint32_t GM_BLURB_TIMER_SHOWN = 0;
constexpr uint32_t GM_BLURB_TIMER_FADED = 1;
// Counted from the start of the fade-in: the fade-out begins after 21 seconds and the hide notice
// follows one second later.
constexpr float GM_BLURB_SHOW_SECONDS = 21.0f;
constexpr float GM_BLURB_FADE_SECONDS = 1.0f;
constexpr float GM_BLURB_MAX_WIDTH = 500.0f;
constexpr uint32_t GM_BLURB_SOUND = 144773;
constexpr uint32_t GM_BLURB_CHILD_LIST = 0;
constexpr uint32_t GM_BLURB_LIST_STYLES = 0x4280;

// The entry frame's children and looks.
constexpr uint32_t GM_BLURB_ENTRY_TEXT = 0;
constexpr uint32_t GM_BLURB_ENTRY_BULLET = 1;
constexpr uint32_t GM_BLURB_ENTRY_MSG_BULLETS = FRAME_MSG_EX;  // p1 1 shown, 0 hidden
constexpr int32_t GM_BLURB_STYLE_HEADING = 8;
constexpr int32_t GM_BLURB_STYLE_LINE = 7;
constexpr uint32_t GM_BLURB_HEADING_COLOR = 0xffffeab8;
constexpr uint32_t GM_BLURB_MARGINS_BULLET =
    FRAME_MARGINS_TAKE_WIDTH | FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT;
constexpr uint32_t GM_BLURB_MARGINS_TEXT = FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT;

// Sends a notice up to the queue. For a question, p2 carries the address of the variable that
// takes the answer.
void GmBlurbNotify(FrameId frame, uint32_t notifyId, uintptr_t p2 = 0) {
    FrameNotifyParent(frame, notifyId, 0, p2);
}

class CGmBlurb : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameClose(uintptr_t p2) override;
    void OnFrameMouseDown(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;
    void OnFrameTimer(uintptr_t p1) override;

private:
    FrameId List() const {
        return FrameGetChild(m_frameId, GM_BLURB_CHILD_LIST);
    }
    // fromServer is false while the lines already known are replayed at creation; they fill the
    // list without showing the panel.
    void Add(const CharUiTextEntry& entry, bool fromServer);
    void Show();
    void FadeOut();
    void HideNow();

    // Holds the clear-pending and sound-pending bits, both remembered until a later line or show
    // uses them up.
    uint32_t m_flags = 0;
};

void CGmBlurb::OnFrameCreate(uintptr_t /*p1*/) {
    const FrameId list = FrameCreate(m_frameId, GM_BLURB_LIST_STYLES, GM_BLURB_CHILD_LIST,
                                     CtlFrameListProc, 0, nullptr);
    FrameSetMouseFlags(list, 0, ~0u);
    FramePushClass(m_frameId, UiCtlTipProc, UI_CTL_TIP_CLOSE);
    FrameRegisterMsg(m_frameId, GM_BLURB_ADD);
    FrameRegisterMsg(m_frameId, GM_BLURB_CLEAR);
    uint32_t index = 0;
    CharUiTextEntry entry{};
    // Picks up lines that arrived before this panel existed. The enumeration moves index on and
    // fills the same entry for each pass.
    while (CharCliBlurbEnum(&index, &entry.text, &entry.value))
        Add(entry, false);
    // With nothing to replay, the queue is told at once that this item is done.
    if (CtlFrameListIsEmpty(list))
        GmBlurbNotify(m_frameId, UI_FRAME_QUEUE_NOTIFY_DONE);
    // Stays invisible until Show fades it in.
    FrameSetOpacity(m_frameId, 0.0f);
}

// Adds one line, first emptying the list if a clear is outstanding or the line itself asks for
// one. The emptiness test must come after that step, as it decides both the sound and the first
// bullet.
void CGmBlurb::Add(const CharUiTextEntry& entry, bool fromServer) {
    const FrameId list = List();
    if ((m_flags & GM_BLURB_CLEAR_PENDING) || (entry.value & GM_BLURB_FLAG_CLEAR)) {
        m_flags &= ~GM_BLURB_CLEAR_PENDING;
        CtlFrameListClear(list);
    }
    const bool wasEmpty = CtlFrameListIsEmpty(list);
    if (wasEmpty)
        m_flags |= GM_BLURB_SOUND_PENDING;
    CtlFrameListAddItem(list, 0, 0, GmBlurbEntryProc, reinterpret_cast<uintptr_t>(&entry));
    // Only the first entry needs telling, because later ones are made with their bullet shown. The
    // first line gets 0 and loses its bullet; the second sends 1 and brings it back.
    if (const FrameId first = FrameGetFirstChild(list))
        FrameSendMsg(first, GM_BLURB_ENTRY_MSG_BULLETS, wasEmpty ? 0 : 1, 0);
    if (!fromServer)
        return;
    // Starts at 0, so a parent that gives no answer counts as not active.
    uint32_t active = 0;
    GmBlurbNotify(m_frameId, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE, reinterpret_cast<uintptr_t>(&active));
    if (active) {
        Show();
    } else {
        // A panel that has to return through the queue plays the sound even when its list was not
        // empty.
        m_flags |= GM_BLURB_SOUND_PENDING;
        GmBlurbNotify(m_frameId, UI_FRAME_QUEUE_NOTIFY_REQUEUE);
    }
}

void CGmBlurb::Show() {
    // A fade-out may be under way; its timer would otherwise fire later and report the panel
    // hidden while it shows.
    FrameKillTimer(m_frameId, GM_BLURB_TIMER_SHOWN);
    FrameKillTimer(m_frameId, GM_BLURB_TIMER_FADED);
    FrameFadeOpacity(m_frameId, 0.0f, 1.0f, GM_BLURB_FADE_SECONDS, 0);
    FrameSetTimer(m_frameId, GM_BLURB_TIMER_SHOWN, GM_BLURB_SHOW_SECONDS);
    if (m_flags & GM_BLURB_SOUND_PENDING) {
        // Cleared before playing, so further lines during the same show only restart the time.
        m_flags &= ~GM_BLURB_SOUND_PENDING;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(GM_BLURB_SOUND, path);
        UiPlaySound(path, 0);
    }
    FrameActivate(m_frameId);
}

// Arms the second timer with the fade's own length, so the hide notice goes out when the panel has
// become invisible. Shared by the show timer, the queue's hide request and the clear message.
void CGmBlurb::FadeOut() {
    FrameKillTimer(m_frameId, GM_BLURB_TIMER_SHOWN);
    FrameKillTimer(m_frameId, GM_BLURB_TIMER_FADED);
    FrameFadeOpacity(m_frameId, 1.0f, 0.0f, GM_BLURB_FADE_SECONDS, 0);
    FrameSetTimer(m_frameId, GM_BLURB_TIMER_FADED, GM_BLURB_FADE_SECONDS);
}

// Skips the fade and reports done directly, with no timer left to send a hide notice afterwards.
// The lines stay in the list.
void CGmBlurb::HideNow() {
    FrameKillTimer(m_frameId, GM_BLURB_TIMER_SHOWN);
    FrameKillTimer(m_frameId, GM_BLURB_TIMER_FADED);
    FrameSetOpacity(m_frameId, 0.0f);
    GmBlurbNotify(m_frameId, UI_FRAME_QUEUE_NOTIFY_DONE);
}

void CGmBlurb::OnFrameTimer(uintptr_t p1) {
    switch (reinterpret_cast<const FrameMsgTimer*>(p1)->code) {
        case GM_BLURB_TIMER_SHOWN:
            FadeOut();
            GmBlurbNotify(m_frameId, UI_FRAME_QUEUE_NOTIFY_STEP_BACK);
            break;
        case GM_BLURB_TIMER_FADED:
            GmBlurbNotify(m_frameId, UI_FRAME_QUEUE_NOTIFY_HIDE);
            break;
        default:
            break;
    }
}

void CGmBlurb::OnFrameMouseDown(uintptr_t p1) {
    const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
    // A double click hides it: a single one may be meant for the world.
    if (mouse->inside && mouse->button == 0 && (mouse->flags & FRAME_MOUSE_DOUBLE))
        HideNow();
}

void CGmBlurb::OnFrameClose(uintptr_t p2) {
    // The caller may pass no address for the answer; the panel hides either way.
    if (p2)
        *reinterpret_cast<uint32_t*>(p2) = 1;
    HideNow();
}

void CGmBlurb::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    // The tooltip look's border comes on top of the list: the whole panel
    // stays within the limit.
    FrameMargins border{};
    FrameGetMargins(m_frameId, &border);
    // Side borders of 10 each leave a limit of 480: an available width of 800 gives 480, 300 gives
    // 300, and 0 or less means no bound and gives 480. The floor of 1 keeps very wide borders from
    // making the limit zero or negative.
    const float limit = std::max(1.0f, GM_BLURB_MAX_WIDTH - border.left - border.right);
    const float width = calc->availableWidth > 0 ? std::min(calc->availableWidth, limit) : limit;
    const float available[2] = {width, 0.0f};
    float size[2] = {};
    FrameCalcSize(List(), available, size);
    // Uses the list's own measured width, so short lines make a narrow panel.
    calc->outSize[0] = std::min(size[0], limit);
    calc->outSize[1] = size[1];
}

bool CGmBlurb::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                            uint32_t* result) {
    // Comes before the instance check, as it changes the class styles and needs no panel object.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->styles |= FRAME_STYLE_POPUP;
        *result = 0;
        return true;
    }
    const bool own = hdr->msgId == UI_FRAME_QUEUE_ITEM_ACTIVATED ||
                     hdr->msgId == UI_FRAME_QUEUE_ITEM_ASK_HIDE || hdr->msgId == GM_BLURB_ADD ||
                     hdr->msgId == GM_BLURB_CLEAR;
    // Without an instance behind the param slot these messages cannot be served and are left
    // unconsumed.
    if (!own || !hdr->param || !*hdr->param)
        return false;
    auto* self = Ptr<CGmBlurb>(*hdr);
    *result = 0;
    switch (hdr->msgId) {
        case UI_FRAME_QUEUE_ITEM_ACTIVATED:
            self->Show();
            break;
        // Answers 0 through p1 and starts the fade; the hide notice follows when the faded timer
        // fires.
        case UI_FRAME_QUEUE_ITEM_ASK_HIDE:
            if (p1)
                *reinterpret_cast<uint32_t*>(p1) = 0;
            self->FadeOut();
            break;
        case GM_BLURB_ADD:
            // An entry without a text is dropped and makes no line.
            if (p1 && reinterpret_cast<const CharUiTextEntry*>(p1)->text)
                self->Add(*reinterpret_cast<const CharUiTextEntry*>(p1), true);
            break;
        default:  // GM_BLURB_CLEAR
            // The list is not emptied yet, so the lines remain readable during the fade; the next
            // Add removes them.
            self->m_flags |= GM_BLURB_CLEAR_PENDING;
            self->FadeOut();
            GmBlurbNotify(self->m_frameId, UI_FRAME_QUEUE_NOTIFY_STEP_BACK);
            break;
    }
    return true;
}

// ---------------------------------------------------------------------------
// An entry: its text, and the bullet for an ordinary line.

bool GmBlurbBulletShown(FrameId entry) {
    // A heading has no bullet child at all, so the lookup can fail and counts as not shown.
    const FrameId bullet = FrameGetChild(entry, GM_BLURB_ENTRY_BULLET);
    return bullet && FrameIsShown(bullet);
}

void GmBlurbEntryCreate(FrameId frame, const CharUiTextEntry& entry) {
    const FrameId text = FrameCreate(frame, 0x200, GM_BLURB_ENTRY_TEXT, CtlTextMlProc, 0, nullptr);
    FrameSetMouseFlags(text, 0, ~0u);
    // The flag decides whether a bullet child exists, which the later bullet message and the
    // placing code rely on to tell headings from lines.
    if (entry.value & GM_BLURB_FLAG_HEADING) {
        FrameSetTextStyle(text, GM_BLURB_STYLE_HEADING);
        CtlTextMlSetColor(text, GM_BLURB_HEADING_COLOR);
    } else {
        FrameSetTextStyle(text, GM_BLURB_STYLE_LINE);
        const FrameId bullet =
            FrameCreate(frame, 0x300, GM_BLURB_ENTRY_BULLET, UiCtlBulletProc, 0, nullptr);
        FrameShow(bullet, true);
        FrameSendMsg(bullet, UI_CTL_BULLET_MSG_SET_ON, 0, 0);
    }
    CtlTextMlSetText(text, entry.text);
    FrameSetMouseFlags(frame, 0, ~0u);
}

// Does both jobs: with outSize null it places the children, otherwise it measures them. The
// margins array starts as the whole area and is passed on from the bullet to the text, so the text
// gets what the bullet left. A hidden bullet is skipped and the text starts at the left edge.
void GmBlurbEntryPlace(FrameId frame, float width, float height, float outSize[2]) {
    float margins[4] = {0, 0, width, height};
    FrameMarginsParams params{};
    const FrameId bullet = FrameGetChild(frame, GM_BLURB_ENTRY_BULLET);
    const FrameId text = FrameGetChild(frame, GM_BLURB_ENTRY_TEXT);
    if (!outSize) {
        if (GmBlurbBulletShown(frame))
            FrameMarginsPlace(bullet, GM_BLURB_MARGINS_BULLET, margins, &params);
        // Starts the text with fresh parameters, so nothing from the bullet's call carries over.
        params = {};
        FrameMarginsPlace(text, GM_BLURB_MARGINS_TEXT, margins, &params);
        return;
    }
    if (GmBlurbBulletShown(frame))
        FrameMarginsMeasure(bullet, GM_BLURB_MARGINS_BULLET, margins, outSize, &params);
    params = {};
    FrameMarginsMeasure(text, GM_BLURB_MARGINS_BULLET, margins, outSize, &params);
}

}  // namespace

uint32_t GmBlurbProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CGmBlurb>(hdr, p1, p2);
}

uint32_t GmBlurbEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            // The entry is read only during creation, so the address the panel passes in Add need
            // not outlive that call.
            ASSERT_TEXT(param, "msg.createParam");
            GmBlurbEntryCreate(hdr->frameId, *reinterpret_cast<const CharUiTextEntry*>(param));
            break;
        }
        case FRAME_MSG_GET_MARGINS: {
            auto* margins = reinterpret_cast<FrameMargins*>(p2);
            *margins = {0.0f, 2.0f, 0.0f, 2.0f};
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            GmBlurbEntryPlace(hdr->frameId, layout->clientWidth, layout->clientHeight, nullptr);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            GmBlurbEntryPlace(hdr->frameId, calc->availableWidth, calc->availableHeight,
                              calc->outSize);
            return 0;
        }
        case GM_BLURB_ENTRY_MSG_BULLETS:
            // Exactly 1 shows the bullet and any other value hides it. A heading has none and only
            // gets the new layout.
            if (const FrameId bullet = FrameGetChild(hdr->frameId, GM_BLURB_ENTRY_BULLET))
                FrameShow(bullet, p1 == 1);
            // The text's left edge depends on whether the bullet shows, so the line must be laid
            // out again.
            FrameInvalidateLayout(hdr->frameId);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
