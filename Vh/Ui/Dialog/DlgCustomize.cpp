// The window customization page: a check box per movable window, a
// placement handle on each, the defaults and undo buttons. See
// Vh/Ui/Dialog/Dlg.h.
#include "Vh/Ui/Dialog/Dlg.h"

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"

namespace {

constexpr uint32_t CUSTOMIZE_BUTTON_STYLE = 0x40100;
constexpr uint32_t CUSTOMIZE_TEXT_STYLE = 256;
constexpr uint32_t CUSTOMIZE_VIEW_STYLE = 0x20000;
constexpr uint32_t CUSTOMIZE_CHECK_STYLE = 0x10300;
constexpr int32_t CUSTOMIZE_HEADER_TEXT_STYLE = 8;
constexpr uint32_t CUSTOMIZE_UNDO_GROWTH = 9;
constexpr uint32_t CUSTOMIZE_PLACE_STYLE = 1;
constexpr float CUSTOMIZE_COLUMN = 210.0f;
constexpr float CUSTOMIZE_BUTTON_MIN = 140.0f;
constexpr float CUSTOMIZE_BUTTON_GAP = 4.0f;
// The gap between the blocks of the right column; half of it, 8, separates the header from the row
// below and the list from that column.
constexpr float CUSTOMIZE_LINE = 16.0f;

// The placement a window had when the page was created. The copy is never refreshed, so undo goes
// back to the opening state however many changes came in between.
struct UndoEntry {
    uint32_t childCode;
    uint32_t prefId;
    PrefWindow saved;
};

// A surveyed window as the page keeps it.
struct Window {
    // The window's code among the children of the surveyed host. It is unrelated to the check
    // box's code in the list, which is prefId.
    uint32_t childCode;
    uint32_t flags;
    uint32_t prefId;
};

// The page itself. Create surveys the movable windows, snapshots their placements and puts a
// handle for each placed one on the host. From then on the preferences hold the state: the buttons
// write only preferences, and each PREF_MSG_WINDOW for a listed window makes the page work out
// again which buttons are enabled. Destroy takes the handles off the host.
class CCustomize : public CCtlInstance {
public:
    CCustomize() : m_undo(CUSTOMIZE_UNDO_GROWTH), m_windows(CUSTOMIZE_UNDO_GROWTH) {}

    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        // The header (child 4) lies across the top. The row below gives the list all the width
        // left over by the right column of 210, which stacks the two texts and the two buttons.
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true);
        layout->AddChild(4, L::PLACE_FILL, L::PLACE_START, true);
        layout->AddSpace(CUSTOMIZE_LINE / 2, L::PLACE_START, L::PLACE_START);
        layout->BeginRow(L::PLACE_FILL, L::PLACE_FILL, true);
        layout->AddChild(DLG_CUSTOMIZE_CHILD_VIEW, L::PLACE_FILL, L::PLACE_FILL, true);
        layout->AddSpace(CUSTOMIZE_LINE / 2, L::PLACE_START, L::PLACE_START);
        L::SizeNode* column = layout->BeginColumn(L::PLACE_END, L::PLACE_START, true);
        const float width[2] = {CUSTOMIZE_COLUMN, 0.0f};
        column->SetDims(width, L::DIMS_EXACT);
        layout->AddChild(2, L::PLACE_FILL, L::PLACE_START, true);
        layout->AddSpace(CUSTOMIZE_LINE, L::PLACE_START, L::PLACE_START);
        layout->AddChild(3, L::PLACE_FILL, L::PLACE_START, true);
        layout->AddSpace(CUSTOMIZE_LINE, L::PLACE_START, L::PLACE_START);
        const float buttonWidth[2] = {CUSTOMIZE_BUTTON_MIN, 0.0f};
        layout->AddChild(DLG_CUSTOMIZE_CHILD_DEFAULTS, L::PLACE_START, L::PLACE_START, true)
            ->SetDims(buttonWidth, L::DIMS_MIN);
        layout->AddSpace(CUSTOMIZE_BUTTON_GAP, L::PLACE_START, L::PLACE_START);
        layout->AddChild(DLG_CUSTOMIZE_CHILD_UNDO, L::PLACE_START, L::PLACE_START, true)
            ->SetDims(buttonWidth, L::DIMS_MIN);
        layout->End();
        layout->End();
        layout->End();
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        switch (hdr->msgId) {
            case FRAME_MSG_NOTIFY: {
                const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
                if (notify->notifyId != CTLBTN_NOTIFY_CLICKED)
                    return false;
                if (notify->childCode == DLG_CUSTOMIZE_CHILD_UNDO)
                    Undo();
                else if (notify->childCode == DLG_CUSTOMIZE_CHILD_DEFAULTS)
                    Defaults();
                else
                    return false;
                *result = 0;
                return true;
            }
            case PREF_MSG_WINDOW: {
                const auto* changed = reinterpret_cast<const PrefMsgWindow*>(p1);
                // Preferences without an undo entry affect neither button, so their changes are
                // ignored. Returning false leaves the message unhandled here.
                if (changed && Listed(changed->pref))
                    UpdateButtons();
                return false;
            }
            default:
                return false;
        }
    }

    void Create() {
        const FrameId frame = m_frameId;
        // Zeroed first, so that an unanswered survey leaves count and host at 0: the page then
        // opens with an empty list and no handles.
        GmMovableWindows survey = {};
        FrameBroadcastMsg(UI_MSG_GET_MOVABLE_WINDOWS, 0, reinterpret_cast<uintptr_t>(&survey));
        // All three arrays are needed; if one is null, nothing is listed. The entries are copied,
        // so the page does not depend on the survey's arrays later.
        for (uint32_t i = 0;
             i < survey.count && survey.childCodes && survey.flags && survey.prefIds; ++i)
            m_windows.Add(Window{survey.childCodes[i], survey.flags[i], survey.prefIds[i]});
        // The list reads Windows() and Host() through the page pointer while it is being created,
        // so both must be filled before the view below is made.
        m_host = survey.host;
        TextBuffer text;
        const FrameId defaults =
            FrameCreate(frame, CUSTOMIZE_BUTTON_STYLE, DLG_CUSTOMIZE_CHILD_DEFAULTS, UiCtlBtnProc,
                        reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&text, 41930)), nullptr);
        // Starts disabled because nothing can differ yet from the snapshot taken below.
        FrameCreate(frame, CUSTOMIZE_BUTTON_STYLE | FRAME_STYLE_DISABLED, DLG_CUSTOMIZE_CHILD_UNDO,
                    UiCtlBtnProc, reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&text, 41982)),
                    nullptr);
        FrameCreate(frame, CUSTOMIZE_TEXT_STYLE, 2, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&text, 758)), nullptr);
        FrameCreate(frame, CUSTOMIZE_TEXT_STYLE, 3, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&text, 760)), nullptr);
        const FrameId header =
            FrameCreate(frame, CUSTOMIZE_TEXT_STYLE, 4, CtlTextProc,
                        reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&text, 38704)), nullptr);
        FrameSetTextStyle(header, CUSTOMIZE_HEADER_TEXT_STYLE);
        // The page passes its own address as the list's creation parameter; DlgCustomizeListProc
        // turns it back into a CCustomize pointer.
        const CtlViewChild list = {0, DlgCustomizeListProc, reinterpret_cast<uintptr_t>(this)};
        const FrameId view =
            FrameCreate(frame, CUSTOMIZE_VIEW_STYLE, DLG_CUSTOMIZE_CHILD_VIEW, UiCtlViewProc,
                        reinterpret_cast<uintptr_t>(&list), nullptr);
        FramePushClass(view, UiCtlBackgroundProc, 0);
        // The two survey flags work independently. Flag 0x2 alone gives a check box but no handle,
        // undo or defaults; 0x1 alone gives those but no check box; 0x3 gives neither.
        for (const Window& window : m_windows) {
            if (window.flags & DLG_CUSTOMIZE_NOT_PLACED)
                continue;
            UndoEntry entry = {window.childCode, window.prefId, {}};
            PrefGetWindow(window.prefId, &entry.saved);
            m_undo.Add(entry);
        }
        // Handles take consecutive codes from the first one free in the host, which lets Destroy
        // find them by range. With a first free code of 50 and three entries they get 50, 51 and
        // 52, and m_handles becomes 3. Without a host, code does not move and m_handles is 0.
        uint32_t code = survey.firstFreeCode;
        if (m_host)
            for (const UndoEntry& entry : m_undo) {
                const UiCtlPlaceParam param = {entry.childCode, entry.prefId};
                FrameCreate(m_host, CUSTOMIZE_PLACE_STYLE, code++, UiCtlPlaceProc,
                            reinterpret_cast<uintptr_t>(&param), nullptr);
            }
        m_firstHandle = survey.firstFreeCode;
        m_handles = code - survey.firstFreeCode;
        FrameEnable(defaults, AnyAwayFromDefault());
        FrameRegisterMsg(frame, PREF_MSG_WINDOW);
    }

    // The handles are children of the host, not of the page, so they would outlive the page if not
    // destroyed here. The host may already be gone, and single handles may be missing or on their
    // way out; each case is checked.
    void Destroy() {
        if (m_host && FrameIsValid(m_host))
            for (uint32_t i = 0; i < m_handles; ++i)
                if (const FrameId handle = FrameGetChild(m_host, m_firstHandle + i))
                    if (!FrameIsDestroying(handle))
                        FrameDestroy(handle);
        // FrameBroadcastWords is given the number relative to FRAME_MSG_GAME, hence the
        // subtraction, which leaves 0x17c.
        FrameBroadcastWords(DLG_MSG_CUSTOMIZE_CLOSED - FRAME_MSG_GAME, {});
    }

    const TArray<Window>& Windows() const {
        return m_windows;
    }
    FrameId Host() const {
        return m_host;
    }

private:
    bool Listed(uint32_t pref) const {
        for (const UndoEntry& entry : m_undo)
            if (entry.prefId == pref)
                return true;
        return false;
    }
    // Here PrefGetWindowDefault serves as a test: false means the window is away from its default,
    // and one such window is enough.
    bool AnyAwayFromDefault() const {
        for (const UndoEntry& entry : m_undo)
            if (!PrefGetWindowDefault(entry.prefId))
                return true;
        return false;
    }
    // Compares the current preferences with the snapshot instead of remembering that something
    // changed, so moving a window back by hand disables undo again.
    bool AnyChanged() const {
        for (const UndoEntry& entry : m_undo) {
            PrefWindow current;
            PrefGetWindow(entry.prefId, &current);
            if (!PrefWindowEqual(current, entry.saved))
                return true;
        }
        return false;
    }
    void UpdateButtons() {
        FrameEnable(FrameGetChild(m_frameId, DLG_CUSTOMIZE_CHILD_DEFAULTS), AnyAwayFromDefault());
        FrameEnable(FrameGetChild(m_frameId, DLG_CUSTOMIZE_CHILD_UNDO), AnyChanged());
    }
    // Writes back every entry, changed or not. The snapshot stays, so later changes can be undone
    // to the same state.
    void Undo() {
        for (const UndoEntry& entry : m_undo)
            PrefSetWindow(entry.prefId, entry.saved);
        FrameEnable(FrameGetChild(m_frameId, DLG_CUSTOMIZE_CHILD_UNDO), false);
    }
    // Counts down with an unsigned index: three entries give 2, 1, 0, and an empty array skips the
    // body. The snapshot is untouched, so undo can still bring back the placements from before the
    // reset.
    void Defaults() {
        for (uint32_t i = m_undo.Count(); i-- > 0;)
            PrefResetWindow(m_undo[i].prefId);
        FrameEnable(FrameGetChild(m_frameId, DLG_CUSTOMIZE_CHILD_DEFAULTS), false);
    }

    TArray<UndoEntry> m_undo;
    TArray<Window> m_windows;
    FrameId m_host = 0;
    // The handles' code range in the host: m_handles codes starting at m_firstHandle.
    uint32_t m_firstHandle = 0;
    uint32_t m_handles = 0;
};

// The list of check boxes: stacked top-down at full width.
class CCustomizeList : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_START, true);
        // The boxes' codes are preference numbers and need not be consecutive, so the children are
        // walked and asked for their codes.
        for (FrameId child = FrameGetFirstChild(m_frameId); child;
             child = FrameGetNextSibling(child))
            layout->AddChild(FrameGetChildCode(child), L::PLACE_FILL, L::PLACE_START, true);
        layout->End();
    }
    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        switch (hdr->msgId) {
            case FRAME_MSG_NOTIFY: {
                const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
                if (notify->notifyId != CTLBTN_NOTIFY_CHECKED &&
                    notify->notifyId != CTLBTN_NOTIFY_UNCHECKED)
                    return false;
                // A box's child code is its window's preference number, so it is passed on
                // directly.
                PrefSetWindowVisible(notify->childCode, notify->notifyId == CTLBTN_NOTIFY_CHECKED);
                *result = 0;
                return true;
            }
            case PREF_MSG_WINDOW: {
                const auto* changed = reinterpret_cast<const PrefMsgWindow*>(p1);
                if (!changed || !changed->window)
                    return false;
                // Keeps the box in step when visibility changes elsewhere. Windows without a check
                // box have no such child and are skipped.
                if (const FrameId box = FrameGetChild(m_frameId, changed->pref))
                    CtlBtnSetChecked(box, (changed->window->flags & PREF_WINDOW_SHOWN) != 0);
                return false;
            }
            default:
                return false;
        }
    }
    // Runs once the instance exists. A null page leaves the list empty but still laid out and
    // registered.
    void Create(const CCustomize* page) {
        if (page)
            for (const Window& window : page->Windows()) {
                if (window.flags & DLG_CUSTOMIZE_NO_CHECK)
                    continue;
                const FrameId box = FrameCreate(m_frameId, CUSTOMIZE_CHECK_STYLE, window.prefId,
                                                UiCtlBtnProc, 0, nullptr);
                // The label is the title of the window itself, looked up in the host; if there is
                // no host or the window does not exist at present, the box has no text.
                const FrameId target =
                    page->Host() ? FrameGetChild(page->Host(), window.childCode) : 0;
                CtlBtnSetDecodedText(box, target ? FrameGetTitle(target) : u"");
                CtlBtnSetChecked(box, PrefGetWindowVisible(window.prefId));
            }
        // The boxes were added after CtlInstanceProc handled the creation, so the layout is built
        // here, cleared first so that no earlier nodes remain.
        m_layout.Clear();
        OnLayout(&m_layout);
        FrameRegisterMsg(m_frameId, PREF_MSG_WINDOW);
    }
};

}  // namespace

// The order around CtlInstanceProc matters: Destroy needs the instance while it still exists, and
// Create needs it already made. The checks cover a destroy message without an instance and a frame
// that did not survive its creation.
uint32_t DlgCustomizeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_DESTROY && hdr->param && *hdr->param)
        CtlInstance::Ptr<CCustomize>(*hdr)->Destroy();
    const uint32_t result = CtlInstanceProc<CCustomize>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId))
        CtlInstance::Ptr<CCustomize>(*hdr)->Create();
    return result;
}

uint32_t DlgCustomizeListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const uint32_t result = CtlInstanceProc<CCustomizeList>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId)) {
        // At creation p1 points to a word holding the parameter, so one dereference yields the
        // page's address; a null p1 gives a null page.
        const auto* page =
            reinterpret_cast<const CCustomize*>(p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0);
        CtlInstance::Ptr<CCustomizeList>(*hdr)->Create(page);
    }
    return result;
}
