// The feats board window and its list pages. See Vh/Ui/Game/Feat/FeatBoard.h.
#include "Vh/Ui/Game/Feat/FeatBoard.h"

#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Const/ConstEffect.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"

#include <algorithm>

namespace {

// Shows one feats board: a description above a page control with one list page per category.
// Entries come through s_sources in two steps. Request asks for the current category's list, and a
// MISSION_UI_FEAT_GROUP message then makes ListReady read the entries one by one and send them to
// that category's page. Show sets the board and makes a request; a page change or the refresh
// timer makes further ones. The board fills its pages through messages only, and a page turns each
// entry it is sent into an item of its frame list.
constexpr uint32_t FB_TAB_TEXTS[FEAT_CATEGORIES] = {31715, 31843, 58890};
// Indexed by category in step with FB_TAB_TEXTS. That table gives the tab's text, this one the
// label inside the page, handed over as the page's create parameter.
constexpr uint32_t FB_PAGE_LABELS[FEAT_CATEGORIES] = {32232, 32233, 58891};

void FbMissionRequest(uint32_t board, uint32_t category) {
    MissionCliFeatRequest(board, category);
}
const MsnFeat* FbMissionEntry(uint32_t board, uint32_t category, uint32_t index) {
    return MissionCliFeatGet(board, category, index);
}
const FeatBoardSources kFbMission = {FbMissionRequest, FbMissionEntry};
// Shared by all boards. It is never null, because FeatBoardSetSources turns null into the mission
// table, so callers use it unchecked.
const FeatBoardSources* s_sources = &kFbMission;

// Height a child asks for at the given width. The size starts at zero, so a child that reports
// nothing takes no room.
float FbHeight(FrameId child, float width) {
    const float available[2] = {width, 0};
    float size[2] = {0, 0};
    FrameCalcSize(child, available, size);
    return size[1];
}

class CFeatBoard : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t) override {
        FrameCreate(m_frameId, 0x300, FEAT_CHILD_DESCRIPTION, CtlTextMlProc, 0, nullptr);
        const FrameId pages =
            FrameCreate(m_frameId, 0x300, FEAT_CHILD_PAGES, UiCtlPageProc, 0, nullptr);
        if (!pages)
            return;
        for (uint32_t category = 0; category < FEAT_CATEGORIES; ++category) {
            // Each page is a view that holds a FeatListPageProc frame, so a list lies two levels
            // below the page control. ListReady follows the same nesting to find it.
            const CtlViewChild list{0, FeatListPageProc, FB_PAGE_LABELS[category]};
            const CtlPageItem item{
                reinterpret_cast<uintptr_t>(TextEncodeId(FB_TAB_TEXTS[category])), 0x20000,
                category, UiCtlViewProc, reinterpret_cast<uintptr_t>(&list)};
            CtlPageAddPage(pages, item);
        }
        FrameRegisterMsg(m_frameId, MISSION_UI_FEAT_GROUP);
    }

    // Static, so it has to fetch the instance from the header and declines messages that come
    // without one. True means handled with result 0, even if a null p1 left nothing to do.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (!hdr->param || !*hdr->param)
            return false;
        if (hdr->msgId == FEAT_UI_BOARD_SHOW) {
            *result = 0;
            if (const auto* show = reinterpret_cast<const FeatBoardShow*>(p1))
                Ptr<CFeatBoard>(*hdr)->Show(*show);
            return true;
        }
        if (hdr->msgId == MISSION_UI_FEAT_GROUP) {
            *result = 0;
            // The first word is the board, the second the category whose list can now be read.
            if (const auto* words = reinterpret_cast<const uint32_t*>(p1))
                Ptr<CFeatBoard>(*hdr)->ListReady(words[0], words[1]);
            return true;
        }
        return false;
    }

    void OnFrameNotify(uintptr_t p1) override {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify && notify->childCode == FEAT_CHILD_PAGES &&
            notify->notifyId == CTL_PAGE_NOTIFY_SELECTED)
            Request();
    }

    void OnFrameTimer(uintptr_t p1) override {
        const auto* timer = reinterpret_cast<const FrameMsgTimer*>(p1);
        if (timer && timer->code == FEAT_TIMER_REFRESH)
            Request();
    }

    // The description hangs from the top and the pages fill what remains down to y 0. With a
    // height of 500, a description of 80 and a font height of 16, the text sits at y 420 and the
    // pages are 404 high.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        if (!layout)
            return;
        const float w = layout->clientWidth;
        float top = layout->clientHeight;
        if (const FrameId text = FrameGetChild(m_frameId, FEAT_CHILD_DESCRIPTION)) {
            const float h = FbHeight(text, w);
            const float offset[2] = {0, top - h}, size[2] = {w, h};
            FrameSetRect(text, offset, size);
            top -= h + FrameGetDefaultFontHeight();
        }
        if (const FrameId pages = FrameGetChild(m_frameId, FEAT_CHILD_PAGES)) {
            // A description taller than the window would make the remainder negative; the pages
            // then get height 0.
            const float offset[2] = {0, 0}, size[2] = {w, std::max(top, 0.0f)};
            FrameSetRect(pages, offset, size);
        }
    }

    // Adds up the same parts as OnFrameLayout, including the gap of one font height, which is
    // counted only when the description exists.
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        if (!calc || !calc->outSize)
            return;
        float height = 0;
        if (const FrameId text = FrameGetChild(m_frameId, FEAT_CHILD_DESCRIPTION))
            height += FbHeight(text, calc->availableWidth) + FrameGetDefaultFontHeight();
        if (const FrameId pages = FrameGetChild(m_frameId, FEAT_CHILD_PAGES))
            height += FbHeight(pages, calc->availableWidth);
        calc->outSize[0] = calc->availableWidth;
        calc->outSize[1] = height;
    }

private:
    void Show(const FeatBoardShow& show) {
        // A refused board changes nothing: the previous board, title and text stay. The check also
        // protects the ConstFeatGetData lookup below.
        if (show.board >= FEAT_BOARDS) {
            LogMsg(LOG_ERROR, "Feats board: board %u refused (the table has %u)\n", show.board,
                   FEAT_BOARDS);
            return;
        }
        m_board = show.board;
        // Without a valid agent, or without a name for it, the title keeps its current text.
        if (AgentIsValid(show.agent))
            if (const char16_t* name = CharCliAgentGetName(show.agent))
                FrameSetTitle(m_frameId, name);
        if (const FrameId text = FrameGetChild(m_frameId, FEAT_CHILD_DESCRIPTION))
            CtlTextMlSetText(text, TextEncodeId(ConstFeatGetData(m_board)->nameTextId));
        Request();
    }

    void Request() {
        // Before the first successful Show, m_board equals FEAT_BOARDS, so a page selection or
        // timer arriving that early asks for nothing.
        if (m_board >= FEAT_BOARDS)
            return;
        // Stopped here and set again at the end, so the refresh interval counts from the latest
        // request, whatever caused it.
        FrameKillTimer(m_frameId, FEAT_TIMER_REFRESH);
        uint32_t category = 0;
        if (const FrameId pages = FrameGetChild(m_frameId, FEAT_CHILD_PAGES))
            category = CtlPageGetCurrent(pages);
        // A page index outside the categories skips the request, but the timer is still set and
        // tries again later.
        if (category < FEAT_CATEGORIES)
            s_sources->request(m_board, category);
        FrameSetTimer(m_frameId, FEAT_TIMER_REFRESH, FEAT_REFRESH_SECONDS);
    }

    void ListReady(uint32_t board, uint32_t category) {
        // Drops a list for a board no longer shown. The category need not be the current one,
        // since the entries go to the page they belong to.
        if (board != m_board || category >= FEAT_CATEGORIES)
            return;
        const FrameId control = FrameGetChild(m_frameId, FEAT_CHILD_PAGES);
        // Page control, then the category's view, then the list page inside it; a missing step
        // gives 0 and ends the method below.
        const FrameId view = control ? CtlPageGetPageFrame(control, category) : 0;
        const FrameId page = view ? CtlViewGetPage(view) : 0;
        if (!page)
            return;
        // The list is refilled from the start on each refresh, so without this the entries would
        // be added a second time.
        FrameSendMsg(page, FEAT_PAGE_MSG_CLEAR, 0, 0);
        for (uint32_t index = 0;; ++index) {
            const MsnFeat* entry = s_sources->entry(board, category, index);
            // The number of entries is not known beforehand; a null entry marks the end. The page
            // is tested again on each turn because handling a sent message could destroy it.
            if (!entry || !FrameIsValid(page))
                break;
            FrameSendMsg(page, FEAT_PAGE_MSG_ADD, reinterpret_cast<uintptr_t>(entry), 0);
        }
    }

    // Starts one past the last valid board, meaning none: Request refuses it and ListReady matches
    // no real board.
    uint32_t m_board = FEAT_BOARDS;
};

// Has no fields: its label and list are looked up by child code each time, which is why
// OnOwnMessage can work from the frame id alone.
class CFeatListPage : public CUiCtlInstance {
public:
    void OnFrameCreate(uintptr_t p1) override {
        // p1 points at a word with the label's text id. With no p1 or an id of 0 the label control
        // is still made but gets no text.
        const uint32_t label = p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : 0;
        if (const FrameId text =
                FrameCreate(m_frameId, 0x24300, FEAT_PAGE_CHILD_LABEL, UiCtlLabelProc, 0, nullptr))
            if (label)
                CtlTextSetText(text, TextEncodeId(label));
        FrameCreate(m_frameId, 0x4300, FEAT_PAGE_CHILD_LIST, CtlFrameListProc, 0, nullptr);
    }

    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) {
        if (hdr->msgId == FEAT_PAGE_MSG_ADD) {
            *result = 0;
            const auto* entry = reinterpret_cast<const MsnFeat*>(p1);
            // The entry's own index becomes the item code, and its address goes on to
            // FeatEntryProc as the create parameter. A null entry or a missing list adds nothing,
            // yet the message counts as handled.
            if (const FrameId list = FrameGetChild(hdr->frameId, FEAT_PAGE_CHILD_LIST);
                list && entry)
                CtlFrameListAddItem(list, 0, entry->index, FeatEntryProc, p1);
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            return true;
        }
        if (hdr->msgId == FEAT_PAGE_MSG_CLEAR) {
            *result = 0;
            if (const FrameId list = FrameGetChild(hdr->frameId, FEAT_PAGE_CHILD_LIST))
                CtlFrameListClear(list);
            return true;
        }
        return false;
    }

    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        if (!layout)
            return;
        const float w = layout->clientWidth;
        float top = layout->clientHeight;
        // The order of the codes is the order on screen, label first. With a client height of 300,
        // a label of 20 and a list of 240, they land at y 280 and y 40.
        for (const uint32_t code : {FEAT_PAGE_CHILD_LABEL, FEAT_PAGE_CHILD_LIST})
            if (const FrameId child = FrameGetChild(m_frameId, code)) {
                // The full height is used even if it exceeds the room left; the child's y then
                // becomes negative instead of its height being cut.
                const float h = FbHeight(child, w);
                const float offset[2] = {0, top - h}, size[2] = {w, h};
                FrameSetRect(child, offset, size);
                top -= h;
            }
    }

    // Sums the heights OnFrameLayout will use, so a page given this size holds both children
    // exactly.
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        if (!calc || !calc->outSize)
            return;
        float height = 0;
        for (const uint32_t code : {FEAT_PAGE_CHILD_LABEL, FEAT_PAGE_CHILD_LIST})
            if (const FrameId child = FrameGetChild(m_frameId, code))
                height += FbHeight(child, calc->availableWidth);
        calc->outSize[0] = calc->availableWidth;
        calc->outSize[1] = height;
    }
};

}  // namespace

// Keeps the pointer, not a copy, so the table must stay alive until it is replaced. Null brings
// back the mission sources.
void FeatBoardSetSources(const FeatBoardSources* sources) {
    s_sources = sources ? sources : &kFbMission;
}

// Reads from the same sources as ListReady, so index counts from 0 and a null result means there
// is no such entry.
const MsnFeat* FeatBoardGetEntry(uint32_t board, uint32_t category, uint32_t index) {
    return s_sources->entry(board, category, index);
}

uint32_t FeatBoardDialogProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CFeatBoard>(hdr, p1, p2);
}

uint32_t FeatListPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CFeatListPage>(hdr, p1, p2);
}
