// The tournament list page: its close and view buttons, its caption, the
// list of tournament entries in the order of CAtnTournamentOrder and the
// detail of the selected one. See AtnInt.h.
#include "Vh/Ui/Game/AutoTourn/AtnInt.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Game/Controls/GmCtl.h"

#include <algorithm>
#include <utility>

namespace {

constexpr uint32_t ATN_LIST_TEXT_CLOSE = 40;
constexpr uint32_t ATN_LIST_TEXT_VIEW = 59774;
constexpr uint32_t ATN_LIST_TEXT_CAPTION = 59773;
constexpr uint32_t ATN_LIST_TEXT_JOINED = 65453;
constexpr uint32_t ATN_LIST_STYLES_BUTTON = 0x40100;
constexpr uint32_t ATN_LIST_STYLES_VIEW = 0x20000;
constexpr uint32_t ATN_LIST_STYLES_PAGE = 0x18000;
// Applied twice in the entry: once between the frame's edge and the highlight, and again between
// the highlight and the texts.
constexpr float ATN_ENTRY_INSET_Y = 2.0f;
constexpr float ATN_ENTRY_INSET_X = 4.0f;

// ---------------------------------------------------------------------------
// One tournament

class CAtnTournamentEntry : public CUiCtlInstance {
public:
    // The selection messages belong to the frame list's items, while SET and JOINED are sent by
    // CAtnTournamentList. For SET, p1 points to the tournament, which is read during the call and
    // not kept.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (!hdr->param || !*hdr->param)
            return false;
        auto* entry = Ptr<CAtnTournamentEntry>(*hdr);
        switch (hdr->msgId) {
            case CTL_FRAME_LIST_ITEM_MSG_DESELECT:
            case CTL_FRAME_LIST_ITEM_MSG_SELECT:
                entry->Select(hdr->msgId == CTL_FRAME_LIST_ITEM_MSG_SELECT);
                break;
            case ATN_ENTRY_MSG_SET:
                if (p1)
                    entry->Set(*reinterpret_cast<const AtnTournament*>(p1));
                break;
            case ATN_ENTRY_MSG_JOINED:
                entry->SetJoined(p1 != 0);
                break;
            default:
                return false;
        }
        *result = 0;
        return true;
    }

    void OnFrameCreate(uintptr_t) override {
        if (const FrameId highlight = FrameCreate(m_frameId, 0, ATN_ENTRY_CHILD_HIGHLIGHT,
                                                  GmCtlSelectionProc, 0, nullptr))
            FrameSetLayer(highlight, -1);  // under the texts
        if (const FrameId text =
                FrameCreate(m_frameId, 0x20300, ATN_ENTRY_CHILD_TEXT, CtlTextProc, 0, nullptr)) {
            CtlTextSetLayoutFlags(text, 64);
            CtlTextSetColor(text, ATN_COLOR_TEXT);
        }
    }
    // An entry does not select itself. It asks with a select request and changes its looks when
    // the SELECT message arrives. A double press sends DOUBLE instead, which CAtnTournamentList
    // passes on as ACTIVATED and the page turns into a press of its view button. Buttons other
    // than 0 do nothing.
    void OnFrameMouseDown(uintptr_t p1) override {
        const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
        if (!mouse || mouse->button != 0)
            return;
        FrameNotifyParent(m_frameId,
                          (mouse->flags & FRAME_MOUSE_DOUBLE)
                              ? ATN_ENTRY_NOTIFY_DOUBLE
                              : CTL_FRAME_LIST_ITEM_NOTIFY_SELECT_REQUEST,
                          0, 0);
    }
    // p1 goes on to the highlight unchanged. This is separate from the pressed state, which Select
    // controls.
    void OnFrameMouseFocus(uintptr_t p1) override {
        if (const FrameId highlight = FrameGetChild(m_frameId, ATN_ENTRY_CHILD_HIGHLIGHT))
            FrameSendMsg(highlight, GM_CTL_SELECTION_MSG_HIGHLIGHT, p1, 0);
    }
    // With a height of 24 the highlight covers 2 to 22 and the texts 4 to 20. The joined marker
    // takes its natural width at the right and the title gets the rest.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const float w = layout->clientWidth;
        const float h = layout->clientHeight - 2 * ATN_ENTRY_INSET_Y;
        AtnPlace(FrameGetChild(m_frameId, ATN_ENTRY_CHILD_HIGHLIGHT), 0, ATN_ENTRY_INSET_Y, w, h);
        const float innerH = h - 2 * ATN_ENTRY_INSET_Y;
        const float y = 2 * ATN_ENTRY_INSET_Y;
        float right = w - ATN_ENTRY_INSET_X;
        if (const FrameId joined = FrameGetChild(m_frameId, ATN_ENTRY_CHILD_JOINED)) {
            float size[2];
            AtnNaturalSize(joined, size);
            AtnPlace(joined, right - size[0], y, size[0], innerH);
            // The title ends 2 units before the marker. With w = 200 and a marker 40 wide, the
            // marker covers 156 to 196 and the title 4 to 154.
            right -= size[0] + 2;
        }
        AtnPlace(FrameGetChild(m_frameId, ATN_ENTRY_CHILD_TEXT), ATN_ENTRY_INSET_X, y,
                 right - ATN_ENTRY_INSET_X, innerH);
    }
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        calc->outSize[0] = calc->availableWidth;
        calc->outSize[1] = ATN_ENTRY_HEIGHT;
    }

private:
    // Text color and highlight change together, so both have to follow when another sign of
    // selection is added.
    void Select(bool on) {
        if (const FrameId text = FrameGetChild(m_frameId, ATN_ENTRY_CHILD_TEXT))
            CtlTextSetColor(text, on ? ATN_COLOR_SELECTED : ATN_COLOR_TEXT);
        if (const FrameId highlight = FrameGetChild(m_frameId, ATN_ENTRY_CHILD_HIGHLIGHT))
            FrameSendMsg(highlight, GM_CTL_SELECTION_MSG_PRESSED, on, 0);
    }
    void Set(const AtnTournament& tourn) {
        if (const FrameId text = FrameGetChild(m_frameId, ATN_ENTRY_CHILD_TEXT))
            CtlTextSetText(text, AtnTitleText(tourn));
    }
    // The marker frame is itself the state: it exists while the tournament counts as joined, and
    // no flag has to be kept in step with it. An unchanged state returns early, so repeated
    // messages cause no new layout.
    void SetJoined(bool joined) {
        const FrameId marker = FrameGetChild(m_frameId, ATN_ENTRY_CHILD_JOINED);
        if (joined == (marker != 0))
            return;
        if (marker) {
            FrameDestroy(marker);
        } else if (const FrameId text = FrameCreate(
                       m_frameId, 0, ATN_ENTRY_CHILD_JOINED, CtlTextProc,
                       reinterpret_cast<uintptr_t>(TextEncodeId(ATN_LIST_TEXT_JOINED)), nullptr)) {
            FrameSetTextStyle(text, 2);
        }
        // Needed in both directions, since the title gives up width to a new marker and takes it
        // back when the marker goes.
        FrameRequestLayout(m_frameId);
    }
};

// ---------------------------------------------------------------------------
// The list with the detail under it

class CAtnTournamentList : public CUiCtlInstance {
public:
    // REBUILD and JOINED are separate steps. Entries that Rebuild creates have no marker until a
    // JOINED message follows.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t, uintptr_t, uint32_t* result) {
        if (!hdr->param || !*hdr->param)
            return false;
        auto* list = Ptr<CAtnTournamentList>(*hdr);
        if (hdr->msgId == ATN_LIST_MSG_REBUILD)
            list->Rebuild();
        else if (hdr->msgId == ATN_LIST_MSG_JOINED)
            list->UpdateJoined();
        else
            return false;
        *result = 0;
        return true;
    }

    void OnFrameCreate(uintptr_t) override {
        const CtlViewChild page{ATN_LIST_STYLES_PAGE, CtlFrameListSelectProc, 0};
        if (const FrameId view =
                FrameCreate(m_frameId, ATN_LIST_STYLES_VIEW, ATN_LIST_CHILD_VIEW, UiCtlViewProc,
                            reinterpret_cast<uintptr_t>(&page), nullptr))
            FramePushClass(view, UiCtlBackgroundProc, 0);
        FrameCreate(m_frameId, 0x300, ATN_LIST_CHILD_DETAIL, AtnTournamentDetailProc, 0, nullptr);
    }
    // Turns the frame list's notifications into those of this frame. Those from the detail are
    // ignored.
    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify || notify->childCode != ATN_LIST_CHILD_VIEW)
            return;
        switch (notify->notifyId) {
            case CTL_FRAME_LIST_NOTIFY_SELECTED:
                Selected(uint32_t(notify->notifyData));
                break;
            case CTL_FRAME_LIST_NOTIFY_DESELECTED:
                Selected(0);
                break;
            // A notification from an entry arrives wrapped: notifyData points to the entry's own
            // notification, and its id has to be read from there.
            case CTL_FRAME_LIST_NOTIFY_ITEM: {
                const auto* item = reinterpret_cast<const FrameMsgNotify*>(notify->notifyData);
                if (item && item->notifyId == ATN_ENTRY_NOTIFY_DOUBLE)
                    FrameNotifyParent(m_frameId, ATN_LIST_NOTIFY_ACTIVATED, 0, 0);
                break;
            }
            default:
                break;
        }
    }
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const float w = layout->clientWidth;
        const float h = layout->clientHeight;
        float bottom = 0;
        if (const FrameId detail = FrameGetChild(m_frameId, ATN_LIST_CHILD_DETAIL)) {
            float size[2] = {w, 0};
            // Measured directly and not with AtnNaturalHeight, which gives 0 for a hidden frame. A
            // detail hidden for lack of room would then seem to fit, and would be shown again at
            // the next layout.
            FrameCalcNaturalSize(detail, size);
            // The detail may take up to half the height, otherwise it is hidden and the list gets
            // everything. With h = 400, a detail of 150 and a font height of 12, the detail covers
            // 0 to 150 and the list 162 to 400. A detail of 250 is hidden.
            const bool fits = size[1] <= h / 2;
            FrameShow(detail, fits);
            if (fits) {
                AtnPlace(detail, 0, 0, w, size[1]);
                bottom = size[1] + AtnFontHeight();
            }
        }
        AtnPlace(FrameGetChild(m_frameId, ATN_LIST_CHILD_VIEW), 0, bottom, w, h - bottom);
    }

private:
    // The page of the view is the frame list, whose children are the entries. Their child codes
    // are the tournament ids, which Rebuild and UpdateJoined rely on.
    FrameId Entries() const {
        const FrameId view = FrameGetChild(m_frameId, ATN_LIST_CHILD_VIEW);
        return view ? CtlViewGetPage(view) : 0;
    }
    FrameId Detail() const {
        return FrameGetChild(m_frameId, ATN_LIST_CHILD_DETAIL);
    }
    // An id that no longer leads to a tournament is treated as no selection. The detail gets SET
    // before REFRESH, as REFRESH reads the stored id, and the parent hears the id that was
    // actually taken, 0 included.
    void Selected(uint32_t tournId) {
        m_selected = AtnTournamentGet(tournId) ? tournId : 0;
        if (const FrameId detail = Detail()) {
            FrameSendMsg(detail, ATN_DETAIL_MSG_SET, m_selected, 0);
            FrameSendMsg(detail, ATN_DETAIL_MSG_REFRESH, 0, 0);
        }
        FrameNotifyParent(m_frameId, ATN_LIST_NOTIFY_SELECTED, m_selected, 0);
    }
    // Brings the entries in line with the order without clearing the list: drop what is gone, add
    // what is new, then move each one into place. Entries that stay keep their frames, and with
    // them their joined markers.
    void Rebuild() {
        const FrameId entries = Entries();
        if (!entries)
            return;
        const bool selectFirst = m_order.Rebuild();
        const TArray<uint32_t>& ids = m_order.Ids();
        // Entries whose tournament is gone; the list moves the selection first.
        TArray<uint32_t> gone;
        // The codes are collected first and removed afterwards, because removing an entry during
        // the walk would take away the frame whose next sibling is needed.
        for (FrameId entry = FrameGetFirstChild(entries); entry;
             entry = FrameGetNextSibling(entry)) {
            const uint32_t code = FrameGetChildCode(entry);
            if (std::find(ids.begin(), ids.end(), code) == ids.end())
                gone.Add(code);
        }
        for (uint32_t code : gone)
            CtlFrameListRemoveItem(entries, code);
        uint32_t previous = 0;
        for (uint32_t id : ids) {
            // An entry found by its id is used again, and a missing one is created. If creation
            // fails, the id is skipped and previous still names the last entry that was placed.
            FrameId entry = CtlFrameListGetItemFrameId(entries, id);
            if (!entry)
                entry = CtlFrameListAddItem(entries, 0, id, AtnTournamentEntryProc, 0);
            if (!entry)
                continue;
            // Each entry goes right behind the one before it. For the ids 7, 3, 9 the steps are 7
            // first, 3 after 7 and 9 after 3. A previous of 0 stands for none, so 0 cannot serve
            // as a tournament id here.
            CtlFrameListMoveItem(entries, id,
                                 previous ? CTL_FRAME_LIST_AFTER : CTL_FRAME_LIST_FIRST, previous);
            previous = id;
            // Sent to old entries as well as new ones, so a changed name or start date reaches the
            // title.
            if (const AtnTournament* tourn = AtnTournamentGet(id))
                FrameSendMsg(entry, ATN_ENTRY_MSG_SET, reinterpret_cast<uintptr_t>(tourn), 0);
        }
        // Without ids there is no first entry to select, and ids[0] below must not be read.
        if (!ids.Count())
            return;
        if (selectFirst)
            CtlFrameListSelectItem(entries, ids[0]);
        // The selection may be the same while the tournament's data has changed, so the detail
        // reads it again.
        if (const FrameId detail = Detail())
            FrameSendMsg(detail, ATN_DETAIL_MSG_REFRESH, 0, 0);
    }
    // Asks for each entry whether its tournament has a joined instance. Entries whose state is
    // unchanged ignore the message.
    void UpdateJoined() {
        const FrameId entries = Entries();
        for (FrameId entry = entries ? FrameGetFirstChild(entries) : 0; entry;
             entry = FrameGetNextSibling(entry))
            FrameSendMsg(entry, ATN_ENTRY_MSG_JOINED,
                         AtnJoinedInstance(FrameGetChildCode(entry)) != 0, 0);
    }

    CAtnTournamentOrder m_order;
    // The id last reported to the parent, 0 for none. The page keeps its own copy from that
    // notification.
    uint32_t m_selected = 0;
};

// ---------------------------------------------------------------------------
// The page

class CAtnListPage : public CUiCtlInstance {
public:
    // The page passes both messages on to the list under the same ids, with p1 and p2 untouched.
    // They count as handled even if the list is missing.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        if (!hdr->param || !*hdr->param)
            return false;
        if (hdr->msgId != ATN_LIST_MSG_REBUILD && hdr->msgId != ATN_LIST_MSG_JOINED)
            return false;
        auto* page = Ptr<CAtnListPage>(*hdr);
        if (const FrameId list = FrameGetChild(page->m_frameId, ATN_LIST_PAGE_CHILD_LIST))
            FrameSendMsg(list, hdr->msgId, p1, p2);
        *result = 0;
        return true;
    }

    void OnFrameCreate(uintptr_t) override {
        for (const auto& [code, text] : {std::pair{ATN_LIST_PAGE_CHILD_CLOSE, ATN_LIST_TEXT_CLOSE},
                                         std::pair{ATN_LIST_PAGE_CHILD_VIEW, ATN_LIST_TEXT_VIEW}})
            if (const FrameId button =
                    FrameCreate(m_frameId, ATN_LIST_STYLES_BUTTON, code, UiCtlBtnProc, 0, nullptr))
                CtlBtnSetText(button, TextEncodeId(text));
        FrameCreate(m_frameId, 0x100, ATN_LIST_PAGE_CHILD_TEXT, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeId(ATN_LIST_TEXT_CAPTION)), nullptr);
        FrameCreate(m_frameId, 0, ATN_LIST_PAGE_CHILD_LIST, AtnTournamentListProc, 0, nullptr);
        // Has to come after the button is created. Nothing is selected yet, so the view button
        // starts disabled.
        UpdateViewButton();
    }
    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (!notify)
            return;
        switch (notify->childCode) {
            case ATN_LIST_PAGE_CHILD_CLOSE:
                if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, ATN_LIST_PAGE_NOTIFY_CLOSE, 0, 0);
                break;
            case ATN_LIST_PAGE_CHILD_VIEW:
                // The test of m_selected keeps a view notification from going out with the id 0.
                if (notify->notifyId == CTLBTN_NOTIFY_CLICKED && m_selected)
                    FrameNotifyParent(m_frameId, ATN_LIST_PAGE_NOTIFY_VIEW, m_selected, 0);
                break;
            case ATN_LIST_PAGE_CHILD_LIST:
                // A double press on an entry goes through the view button, so it takes the same
                // path as a click and meets the same test of m_selected.
                if (notify->notifyId == ATN_LIST_NOTIFY_ACTIVATED) {
                    if (const FrameId button = FrameGetChild(m_frameId, ATN_LIST_PAGE_CHILD_VIEW))
                        CtlBtnPress(button);
                } else if (notify->notifyId == ATN_LIST_NOTIFY_SELECTED) {
                    // The list sends 0 when the selection is lost, which disables the view button
                    // again.
                    m_selected = uint32_t(notify->notifyData);
                    UpdateViewButton();
                }
                break;
            default:
                break;
        }
    }
    // The caption sits at the top, the buttons along the bottom and the list in between. With a
    // height of 400, a gap of 12, a caption of 20 and buttons of 24, the caption covers 380 to 400
    // and the list 36 to 368.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const float w = layout->clientWidth;
        const float gap = AtnFontHeight();
        float top = layout->clientHeight;
        const FrameId text = FrameGetChild(m_frameId, ATN_LIST_PAGE_CHILD_TEXT);
        const float textH = AtnNaturalHeight(text, w);
        AtnPlace(text, 0, top - textH, w, textH);
        top -= textH + gap;
        float right = w;
        float rowH = 0;
        // Placed from the right edge inwards, so the close button is the rightmost and the view
        // button stands to its left.
        for (const uint32_t code : {ATN_LIST_PAGE_CHILD_CLOSE, ATN_LIST_PAGE_CHILD_VIEW}) {
            const FrameId button = FrameGetChild(m_frameId, code);
            float size[2];
            AtnNaturalSize(button, size);
            // Short labels still get the minimum width. It is reserved even for a missing button,
            // whose natural size is 0.
            const float bw = std::max(size[0], ATN_BUTTON_MIN_WIDTH);
            AtnPlace(button, right - bw, 0, bw, size[1]);
            right -= bw;
            // The taller button sets the height of the row, so the list clears both.
            rowH = std::max(rowH, size[1]);
        }
        const float bottom = rowH + gap;
        AtnPlace(FrameGetChild(m_frameId, ATN_LIST_PAGE_CHILD_LIST), 0, bottom, w, top - bottom);
    }

private:
    // Has to run after each change of m_selected, or the button no longer matches the selection.
    void UpdateViewButton() {
        if (const FrameId button = FrameGetChild(m_frameId, ATN_LIST_PAGE_CHILD_VIEW))
            FrameEnable(button, m_selected != 0);
    }

    uint32_t m_selected = 0;
};

}  // namespace

uint32_t AtnTournamentEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CAtnTournamentEntry>(hdr, p1, p2);
}

// The page creates its list child with this procedure, and the list in turn creates its entries
// with AtnTournamentEntryProc.
uint32_t AtnTournamentListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CAtnTournamentList>(hdr, p1, p2);
}

uint32_t AtnListPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CAtnListPage>(hdr, p1, p2);
}
