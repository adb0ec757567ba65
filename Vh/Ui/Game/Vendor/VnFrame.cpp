// The vendor frame (see VnFrame.h).
#include "Vh/Ui/Game/Vendor/VnFrame.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Vendor/VnAcctNameSet.h"
#include "Vh/Ui/Game/Vendor/VnBuy.h"
#include "Vh/Ui/Game/Vendor/VnCollect.h"
#include "Vh/Ui/Game/Vendor/VnCraft.h"
#include "Vh/Ui/Game/Vendor/VnCustomize.h"
#include "Vh/Ui/Game/Vendor/VnGuildAddService.h"
#include "Vh/Ui/Game/Vendor/VnGuildFaction.h"
#include "Vh/Ui/Game/Vendor/VnGuildRegister.h"
#include "Vh/Ui/Game/Vendor/VnGuildTabard.h"
#include "Vh/Ui/Game/Vendor/VnLearnSkill.h"
#include "Vh/Ui/Game/Vendor/VnSell.h"
#include "Vh/Ui/Game/Vendor/VnTradeBuy.h"
#include "Vh/Ui/Game/Vendor/VnTradeSell.h"
#include "Vh/Ui/Game/Vendor/VnUnlockHero.h"
#include "Vh/Ui/Game/Vendor/VnUnlockItem.h"
#include "Vh/Ui/Game/Vendor/VnUnlockSkill.h"

namespace {

// One row of the service table, indexed by service kind. The page and the tab text are looked up
// separately, so a kind without a page still has a text, and it is the missing page that stops
// AddPage from adding a tab.
struct VnServiceRow {
    FrameProcFn page;  // null until the service's page is built
    uint32_t tabText;
};

// Serves both the empty kind 7 and any kind outside the table, so a caller cannot tell the two
// apart by the text.
constexpr uint32_t VN_TEXT_NONE = 100298;

// One row per service kind. Pages land here as they are built.
constexpr VnServiceRow VN_SERVICES[CHAR_TRANSACTION_KINDS] = {
    {VnAcctNameSetProc, 58765},        // CHAR_TRANSACTION_ACCT_NAME_SET
    {VnBuyPageProc, 964},              // CHAR_TRANSACTION_BUY
    {VnCollectPageProc, 968},          // CHAR_TRANSACTION_COLLECT
    {VnCraftPageProc, 972},            // CHAR_TRANSACTION_CRAFT
    {VnCustomizePageProc, 977},        // CHAR_TRANSACTION_CUSTOMIZE
    {VnGuildAddServicePageProc, 980},  // CHAR_TRANSACTION_GUILD_ADD_SERVICE
    {VnGuildAdjustFactionProc, 1008},  // CHAR_TRANSACTION_GUILD_ADJUST_FACTION
    {nullptr, VN_TEXT_NONE},           // 7: no service
    {VnGuildRegisterPageProc, 1023},   // CHAR_TRANSACTION_GUILD_REGISTER
    {VnGuildTabardProc, 1036},         // CHAR_TRANSACTION_GUILD_TABARD
    {VnLearnSkillPageProc, 1038},      // CHAR_TRANSACTION_LEARN_SKILL
    {VnSellPageProc, 1045},            // CHAR_TRANSACTION_SELL
    {VnTradeBuyPageProc, 1049},        // CHAR_TRANSACTION_TRADE_BUY
    {VnTradeSellPageProc, 1056},       // CHAR_TRANSACTION_TRADE_SELL
    {VnUnlockHeroProc, 36206},         // CHAR_TRANSACTION_UNLOCK_HERO
    {VnUnlockItemProc, 1071},          // CHAR_TRANSACTION_UNLOCK_ITEM
    {VnUnlockSkillProc, 1077},         // CHAR_TRANSACTION_UNLOCK_SKILL
};

// The test seam's replacements (null: the table's).
FrameProcFn s_pageOverride[CHAR_TRANSACTION_KINDS] = {};

}  // namespace

// A replaced page procedure does not change the text; the tab keeps the text of the table's row.
uint32_t VnFrameGetTabText(uint32_t service) {
    return service < CHAR_TRANSACTION_KINDS ? VN_SERVICES[service].tabText : VN_TEXT_NONE;
}

// A non-null override wins over the table. The range check comes first because the kind indexes
// both arrays.
FrameProcFn VnFrameGetPageProc(uint32_t service) {
    if (service >= CHAR_TRANSACTION_KINDS)
        return nullptr;
    return s_pageOverride[service] ? s_pageOverride[service] : VN_SERVICES[service].page;
}

FrameProcFn VnFrameSetPageProc(uint32_t service, FrameProcFn proc) {
    if (service >= CHAR_TRANSACTION_KINDS)
        return nullptr;
    // Read before the write, so the result is the procedure that was in effect. For kind 1 with no
    // override that is VnBuyPageProc, and passing it back restores the same behaviour.
    const FrameProcFn before = VnFrameGetPageProc(service);
    // A null procedure clears the override, and the table's page applies again.
    s_pageOverride[service] = proc;
    return before;
}

void CVnFrame::OnFrameCreate(uintptr_t /*p1*/) {
    // The control is not kept in a member; the other methods find it again by its child code.
    FrameCreate(m_frameId, VN_FRAME_PAGES_STYLES, VN_FRAME_CHILD_PAGES, UiCtlPageProc, 0, nullptr);
}

void CVnFrame::OnFrameCalcSize(uintptr_t p1) {
    const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
    const FrameId pages = FrameGetChild(m_frameId, VN_FRAME_CHILD_PAGES);
    if (!calc || !calc->outSize || !pages)
        return;
    const float available[2] = {calc->availableWidth, calc->availableHeight};
    // The frame takes the size the page control wants within the available space; without an
    // output or a control the caller's size stays untouched.
    FrameCalcSize(pages, available, calc->outSize);
}

void CVnFrame::AddPage(const VnServiceDesc& service) {
    // The kind comes from the server.
    const FrameProcFn page = VnFrameGetPageProc(service.kind);
    if (!page) {
        LogMsg(LOG_ERROR, "Vendor: service kind %u has no page; no tab added", service.kind);
        return;
    }
    const FrameId pages = FrameGetChild(m_frameId, VN_FRAME_CHILD_PAGES);
    if (!pages)
        return;
    // The current count becomes the page code, so the first page gets 0 and the next 1. The record
    // is passed by address and must stay alive until the send returns.
    const CtlPageItem item{
        reinterpret_cast<uintptr_t>(TextEncodeId(VnFrameGetTabText(service.kind))), 0, m_pageCount,
        page, reinterpret_cast<uintptr_t>(&service)};
    // Adding the page runs that page's own create code, which may destroy this frame. The id is
    // copied because no member may be read until the check after the send has passed.
    const FrameId self = m_frameId;
    FrameSendMsg(pages, CTL_PAGE_MSG_ADD_PAGE, reinterpret_cast<uintptr_t>(&item), 0);
    if (!FrameIsValid(self))
        return;
    // Raised only after the control has taken the page, so a selection reported during the send
    // loops over the earlier pages alone.
    ++m_pageCount;
    FrameRequestLayout(self);
}

bool CVnFrame::OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t /*p2*/,
                            uint32_t* result) {
    // This number equals VN_PAGE_MSG_TAB_CHANGED; the receiver decides the meaning. Sent to the
    // frame it adds a page, sent to a page it reports a tab change.
    if (hdr->msgId == VN_FRAME_MSG_ADD_PAGE) {
        ASSERT_TEXT(*hdr->param, "ptr");
        ASSERT_TEXT(p1, "service");
        Ptr<CVnFrame>(*hdr)->AddPage(*reinterpret_cast<const VnServiceDesc*>(p1));
        *result = 0;
        return true;
    }
    // A notification that arrives without a frame object is left unhandled, since the code below
    // reads the object's members.
    if (hdr->msgId != FRAME_MSG_NOTIFY || !p1 || !hdr->param || !*hdr->param)
        return false;
    const auto& notify = *reinterpret_cast<const FrameMsgNotify*>(p1);
    if (notify.notifyId < FRAME_NOTIFY_EX)
        return false;  // the framework's own
    ASSERT_TEXT(notify.childCode == VN_FRAME_CHILD_PAGES, "msg.controlId == CTL_PAGE");
    *result = 0;
    CVnFrame* frame = Ptr<CVnFrame>(*hdr);
    if (notify.notifyId == CTL_PAGE_NOTIFY_SELECTED) {
        const FrameId self = frame->m_frameId;
        // All pages are told, not just the selected one; with three pages the codes are 0, 1 and
        // 2. The id is kept outside the object because the loop condition reads m_pageCount again
        // after each send.
        for (uint32_t code = 0; code < frame->m_pageCount; ++code) {
            if (const FrameId page = CtlPageGetPageFrame(notify.childFrameId, code))
                FrameSendMsg(page, VN_PAGE_MSG_TAB_CHANGED, 0, 0);
            // A page may close the frame on the way.
            if (!FrameIsValid(self))
                return true;
        }
    } else if (notify.notifyId == CTL_PAGE_NOTIFY_PAGE_NOTIFY) {
        // The control wraps a page's notification in its own, so the page's code has to be read
        // from the inner record.
        const auto* up = reinterpret_cast<const CtlPageNotifyRecord*>(notify.notifyData);
        if (up && up->notifyId == VN_PAGE_NOTIFY_CLOSE)
            FrameDestroy(hdr->frameId);  // nothing of the object is touched after this
    }
    return true;
}

uint32_t VnFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CVnFrame>(hdr, p1, p2);
}
