// The vendor frame: the floating window through which the player uses the
// services of a non-player character. It holds one tabbed page control
// (child VN_FRAME_CHILD_PAGES) and adds one tab per offered service, built
// by that service's page procedure from the service table; it reacts to
// tab changes and closes when a page asks it to. The game view opens it as
// its floating dialogs "Vendor" (55) and "NPCInteract" (56, the guild
// faction service only) and hands it each service record
// (VnServiceDesc, VnItem.h) as control message VN_FRAME_MSG_ADD_PAGE.
//
// Invariants:
// - m_pageCount is the number of pages added and the page code of the
//   next; pages have codes 0, 1, 2, ... in the order their services came.
// - A service kind outside the table, the empty kind 7 or a kind whose page
//   is not built adds no tab (one logged line naming the kind): the kind is
//   the server's.
// - Only the page control notifies the frame ("msg.controlId == CTL_PAGE").
//
// The page contract: what every page procedure of the service table gets
// and must do.
// 1. The page control creates the page with the service record's pointer as
//    create parameter. On FRAME_MSG_CREATE the page asserts that the
//    record's `kind` is its own (e.g. "service.service ==
//    CHAR_TRANSACTION_BUY") and copies every field it needs, bounded by its
//    own counts (item lists by CHAR_MAX_TRANSACT_ITEM_COUNT where it has
//    one): the record does not outlive the broadcast.
// 2. A page that sends requests registers for UI 0x100000B6 (transaction
//    failed; p1 {u32 service, u32 error code}) and UI 0x100000BB
//    (transaction complete; p1 {u32 service}) and reacts only when the
//    service is its own and its request-pending flag is set, which it then
//    clears. (The skill trainer shows failures of its service even without
//    a pending request.)
// 3. On a failure the page destroys its previous error box and makes a new
//    one with UiErrorCreateBox under itself, with the text
//    VnTransactionGetErrorText(service, error code) and flag 0; each page
//    fixes its error box's child code.
// 4. On completion the merchant pages play their own interface sound
//    (UiPlaySound, flag 0).
// 5. A page asks the vendor frame to close by notifying its parent with
//    VN_PAGE_NOTIFY_CLOSE (7), e.g. from its exit button "BtnExit" (text
//    967); the page control passes it on as its notification 8.
// 6. A page may handle control message VN_PAGE_MSG_TAB_CHANGED (86) with
//    both parameters 0: the frame sends it to every page whenever the player
//    selects a tab.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/Vendor/VnItem.h"

#include <cstdint>

constexpr uint32_t VN_FRAME_CHILD_PAGES = 0;  // CTL_PAGE
constexpr uint32_t VN_FRAME_PAGES_STYLES = 0x2280;
constexpr uint32_t VN_FRAME_MSG_ADD_PAGE = FRAME_MSG_EX;    // p1 const VnServiceDesc*
constexpr uint32_t VN_PAGE_MSG_TAB_CHANGED = FRAME_MSG_EX;  // to every page, p1 = p2 = 0
constexpr uint32_t VN_PAGE_NOTIFY_CLOSE = 7;
constexpr uint32_t VN_UI_TRANSACTION_FAILED = FRAME_MSG_GAME + 0xb6;  // p1 {service, error code}
constexpr uint32_t VN_UI_TRANSACTION_DONE = FRAME_MSG_GAME + 0xbb;    // p1 {service}

class CVnFrame : public CUiCtlInstance {
public:
    // Adding a page and the page control's notifications.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result);

    void OnFrameCreate(uintptr_t p1) override;
    void OnFrameCalcSize(uintptr_t p1) override;

    void AddPage(const VnServiceDesc& service);

    uint32_t m_pageCount = 0;
};

uint32_t VnFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // dialogs 55, 56

// The service table: a kind's tab text (text id; 100298 for none).
uint32_t VnFrameGetTabText(uint32_t service);
// The page procedure of a kind (null: no page yet).
FrameProcFn VnFrameGetPageProc(uint32_t service);
// Test seam: replaces a kind's page procedure (null: none); returns the one
// it replaced. Kinds outside the table are refused (null).
FrameProcFn VnFrameSetPageProc(uint32_t service, FrameProcFn proc);
