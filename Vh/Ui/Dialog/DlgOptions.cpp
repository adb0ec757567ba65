// The options window: the version line and the page control with its six
// pages, the page shown last, and the window's placement kept in its window
// preference. See Vh/Ui/Dialog/Dlg.h.
#include "Vh/Ui/Dialog/Dlg.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Program.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Text/Text.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"

namespace {

constexpr uint32_t OPTIONS_GAMEPAD_FLAGS = 8;
constexpr uint32_t OPTIONS_VERSION_TEXT = 1346;
constexpr uint32_t OPTIONS_VERSION_LAYOUT = 16;
constexpr uint32_t OPTIONS_PAGES_STYLE = 0x20000;
constexpr float OPTIONS_VERSION_GAP = 8.0f;
// The window record's flags of a placement by the player (left and top
// anchors) and the bits kept from the stored record.
constexpr uint32_t OPTIONS_PLACED_FLAGS = 12;
constexpr uint32_t OPTIONS_KEPT_FLAGS = 0x1 | 0x40;

// Indexed by page code, like the procs array in AddPages, so the two must keep the same order and
// a new page needs an entry in both.
constexpr uint32_t OPTIONS_TAB_TEXTS[DLG_OPTIONS_PAGES] = {38697, 38700, 38701,
                                                           38699, 38698, 79605};

// Shared by every options window and kept while the program runs, so a window opened later starts
// on the page shown last.
uint32_t s_lastPage = DLG_OPTIONS_PAGE_GENERAL;

// The front end and the game keep separate window preferences, so a placement made in one never
// moves the window in the other. Loading and storing both ask here and so agree on the record.
uint32_t PrefWindowOf(FrameId frame) {
    return FrameTestStyles(frame, DLG_OPTIONS_STYLE_FRONT_END) ? DLG_OPTIONS_PREF_WINDOW_FRONT_END
                                                               : DLG_OPTIONS_PREF_WINDOW;
}

// Sends 1 when the page is the customize page and 0 for every other page, so leaving that page is
// announced too. The message id is passed relative to FRAME_MSG_GAME.
void BroadcastCustomizeActive(uint32_t page) {
    FrameBroadcastWords(DLG_MSG_CUSTOMIZE_ACTIVE - FRAME_MSG_GAME,
                        {page == DLG_OPTIONS_PAGE_CUSTOMIZE ? 1u : 0u});
}

// A page shown in a scrolling view whose frame list holds the page's
// procedure as its one item.
FrameId AddViewPage(FrameId pages, uint32_t code, const char16_t* tab, FrameProcFn proc) {
    // Static because the page item carries its address, which must stay good after this function
    // returns.
    static const CtlViewChild s_list = {CTL_FRAME_LIST_STYLE_WIDEST, CtlFrameListProc, 0};
    const CtlPageItem item = {reinterpret_cast<uintptr_t>(tab), 0, code, UiCtlViewProc,
                              reinterpret_cast<uintptr_t>(&s_list)};
    const FrameId view = CtlPageAddPage(pages, item);
    // Without a procedure the page is still added, with an empty list, so its tab appears;
    // AddPages then disables it.
    if (!view || !proc)
        return view;
    const FrameId list = CtlViewGetPage(view);
    if (list)
        CtlFrameListAddItem(list, 0, 0, proc, 0);
    return view;
}

void AddPages(FrameId frame, FrameId pages) {
    const bool frontEnd = FrameTestStyles(frame, DLG_OPTIONS_STYLE_FRONT_END) != 0;
    // The procedures of the pages that exist so far; null keeps the tab,
    // disabled.
    const FrameProcFn procs[DLG_OPTIONS_PAGES] = {
        DlgOptGeneralProc,
        DlgOptGrProc,
        DlgOptSoundProc,
        frontEnd ? nullptr : DlgKeyProc,
        frontEnd ? nullptr : DlgCustomizeProc,
        DlgOptGamepadProc,
    };
    // The loop counter serves as page code, as index into both tables and as the code passed to
    // the disable message.
    for (uint32_t code = 0; code < DLG_OPTIONS_PAGES; ++code) {
        TextBuffer tab;
        TextEncodeIdBuf(&tab, OPTIONS_TAB_TEXTS[code]);
        // The keys and customize pages sit directly in the page control; the others are wrapped in
        // a scrolling view.
        const bool viewed = code != DLG_OPTIONS_PAGE_KEYS && code != DLG_OPTIONS_PAGE_CUSTOMIZE;
        if (viewed) {
            AddViewPage(pages, code, tab.Ptr(), procs[code]);
        } else {
            // A page added directly has its own procedure in the item, so FrameDefProc takes the
            // place of a null one. In the front end this applies to procs[3] and procs[4].
            const CtlPageItem item = {reinterpret_cast<uintptr_t>(tab.Ptr()), 0, code,
                                      procs[code] ? procs[code] : FrameDefProc, 0};
            CtlPageAddPage(pages, item);
        }
        // The page control may be gone once a page has been added, so its handle is tested before
        // it is used again.
        if (!FrameIsValid(pages))
            return;
        if (!procs[code])
            FrameSendMsg(pages, CTL_PAGE_MSG_DISABLE_PAGE, code, 0);
    }
}

// The stored placement, when it lies within the parent.
void ApplyStoredPlacement(FrameId frame) {
    // Leaves the window as its form placed it unless the stored record passes both tests below.
    const uint32_t pref = PrefWindowOf(frame);
    PrefWindow window;
    PrefGetWindow(pref, &window);
    // The shown bit is ignored; the other flags must equal the placed flags exactly, so a record
    // that was never written by a move or resize is not applied.
    const uint32_t anchors = window.flags & ~PREF_WINDOW_SHOWN;
    if (anchors != OPTIONS_PLACED_FLAGS)
        return;
    // Starts at zero, so a parent that reports no size fails every stored rectangle in the test
    // below.
    float extent[2] = {};
    FrameGetPlacement(FrameGetParent(frame), nullptr, extent, nullptr, nullptr);
    const float* v = window.v;
    // The record holds left, top, right and bottom. Empty or reversed rectangles fail, while an
    // edge equal to the parent's passes. In a parent of 800 x 600, {700, 100, 900, 400} is refused
    // because 900 exceeds 800.
    const bool inside = v[0] >= 0.0f && v[1] >= 0.0f && v[0] < v[2] && v[1] < v[3] &&
                        v[2] <= extent[0] && v[3] <= extent[1];
    if (!inside) {
        LogMsg(LOG_DEBUG,
               "Options: stored placement (%.0f, %.0f, %.0f, %.0f) lies outside %.0f x %.0f; "
               "the form's stands",
               double(v[0]), double(v[1]), double(v[2]), double(v[3]), double(extent[0]),
               double(extent[1]));
        return;
    }
    PrefFramePosition position;
    PrefPositionFromWindow(window, &position);
    const FramePosition framePosition = {position.flags, position.p[0], position.p[1],
                                         position.p[2], position.p[3]};
    FrameSetPosition(frame, &framePosition);
}

// Frame offsets count upward from the parent's bottom edge, the record downward from its top, so y
// is turned over. With H = 600, offset {100, 50} and size {300, 400}, the record becomes {100,
// 150, 400, 550}.
void StorePlacement(FrameId frame) {
    const uint32_t pref = PrefWindowOf(frame);
    float offset[2];
    float size[2];
    float extent[2];
    FrameGetPlacement(frame, offset, size, extent, nullptr);
    PrefWindow stored;
    // Read before writing, because the kept flag bits must survive the new record.
    PrefGetWindow(pref, &stored);
    const float H = extent[1];
    const PrefWindow window = {
        OPTIONS_PLACED_FLAGS | (stored.flags & OPTIONS_KEPT_FLAGS),
        {offset[0], H - (offset[1] + size[1]), offset[0] + size[0], H - offset[1]}};
    PrefSetWindow(pref, window);
}

class COptions : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        // The version line takes its height from the bottom, then the gap;
        // the page control fills what is left above them.
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true);
        layout->AddChild(DLG_OPTIONS_CHILD_VERSION, L::PLACE_END, L::PLACE_END, true);
        layout->AddSpace(OPTIONS_VERSION_GAP, L::PLACE_START, L::PLACE_END);
        layout->AddChild(DLG_OPTIONS_CHILD_PAGES, L::PLACE_FILL, L::PLACE_FILL, true);
        layout->End();
    }
    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        switch (hdr->msgId) {
            case FRAME_MSG_NOTIFY: {
                const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
                if (notify->childCode != DLG_OPTIONS_CHILD_PAGES ||
                    notify->notifyId != CTL_PAGE_NOTIFY_SELECTED)
                    return false;
                const FrameId pages = FrameGetChild(hdr->frameId, DLG_OPTIONS_CHILD_PAGES);
                // A window opened for customizing leaves the remembered page alone, so the next
                // ordinary window returns to what the player last chose.
                if (!FrameTestStyles(hdr->frameId, DLG_OPTIONS_STYLE_CUSTOMIZE))
                    s_lastPage = CtlPageGetCurrent(pages);
                BroadcastCustomizeActive(uint32_t(notify->notifyData));
                *result = 0;
                return true;
            }
            // The placement is written once, when the drag ends. Returning false leaves the
            // message unclaimed.
            case FRAME_MSG_MOVE_END:
            case FRAME_MSG_RESIZE_END:
                StorePlacement(hdr->frameId);
                return false;
            default:
                return false;
        }
    }
};

}  // namespace

uint32_t DlgOptionsGetLastPage() {
    return s_lastPage;
}

// Takes the value unchecked; DlgOptionsProc tests its range before selecting the page.
void DlgOptionsSetLastPage(uint32_t page) {
    s_lastPage = page;
}

uint32_t DlgOptionsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const uint32_t result = CtlInstanceProc<COptions>(hdr, p1, p2);
    if (hdr->msgId != FRAME_MSG_CREATE)
        return result;
    const FrameId frame = hdr->frameId;
    FrameSetGamepadFlags(frame, OPTIONS_GAMEPAD_FLAGS, 0);
    TextBuffer text;
    const FrameId version =
        FrameCreate(frame, 0, DLG_OPTIONS_CHILD_VERSION, CtlTextProc, 0, nullptr);
    CtlTextSetText(version, TextEncodeFormatBuf(&text, OPTIONS_VERSION_TEXT,
                                                {TextNum(TEXT_PARAM_NUM1, BuildGetId()),
                                                 TextStr(TEXT_PARAM_STR1, ProgramGetAbbrev())}));
    CtlTextSetLayoutFlags(version, OPTIONS_VERSION_LAYOUT);
    const FrameId control =
        FrameCreate(frame, OPTIONS_PAGES_STYLE, DLG_OPTIONS_CHILD_PAGES, UiCtlPageProc, 0, nullptr);
    if (!control || !FrameIsValid(control))
        return result;
    AddPages(frame, control);
    // Adding the pages can destroy either frame, so both are tested before the selection goes on.
    if (!FrameIsValid(frame) || !FrameIsValid(control))
        return result;
    // The customize page is disabled in the front end; there the request falls through to the
    // remembered page.
    if (FrameTestStyles(frame, DLG_OPTIONS_STYLE_CUSTOMIZE) &&
        CtlPageIsPageEnabled(control, DLG_OPTIONS_PAGE_CUSTOMIZE)) {
        FrameSendMsg(control, CTL_PAGE_MSG_SELECT, DLG_OPTIONS_PAGE_CUSTOMIZE, 0);
    } else {
        const uint32_t last = s_lastPage;
        // A remembered page that is out of range or disabled sends no selection, and the control
        // keeps its own current page. This happens when the keys page was last shown in the game
        // and the window then opens in the front end.
        if (last < DLG_OPTIONS_PAGES && CtlPageIsPageEnabled(control, last))
            FrameSendMsg(control, CTL_PAGE_MSG_SELECT, last, 0);
    }
    // Asks the control for its page instead of assuming one, which also covers the case where no
    // selection was sent.
    BroadcastCustomizeActive(CtlPageGetCurrent(control));
    if (PrefIsInitialized())
        ApplyStoredPlacement(frame);
    return result;
}
