// The guild-hall vendor's page (service CHAR_TRANSACTION_GUILD_ADD_SERVICE,
// tab 980): the guild services the vendor offers, each with its gold price
// (ConstGuildGetService) or the owned tag, the selected one large in the
// detail entry, and a buy button that buys one service at a time. It follows
// the vendor frame's page contract (VnFrame.h); its error box is child
// VN_GUILD_SERVICE_CHILD_ERROR and a completed purchase is written to chat
// channel 10 (text 1834).
//
// Service entry (VnGuildServiceEntryProc): one service as a list row or, with
// VN_GUILD_SERVICE_STYLE_DETAIL, as the page's detail with a description.
// The icons share one image list (art 175137), made by the first entry and
// closed with the last.
//
// Invariants:
// - m_pendingService is GUILD_SERVICES when no purchase waits for its
//   answer; only one purchase is pending at a time and the buy button is
//   disabled meanwhile.
// - The owned mask only grows while the page lives; bits 15 and above of
//   the server's masks are dropped (one log line).
// - The buy button is enabled only for a selected, offered, unowned
//   service whose price the carried gold pays, so a press never sends a
//   request the client knows to fail.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"

#include <cstdint>

enum EVnGuildServiceChild : uint32_t {
    VN_GUILD_SERVICE_CHILD_HELP = 0,
    VN_GUILD_SERVICE_CHILD_BUY = 1,
    VN_GUILD_SERVICE_CHILD_CLOSE = 2,
    VN_GUILD_SERVICE_CHILD_LIST = 3,
    VN_GUILD_SERVICE_CHILD_DETAIL = 4,
    VN_GUILD_SERVICE_CHILD_ERROR = 5,
};
enum EVnGuildServiceEntryChild : uint32_t {
    VN_GUILD_SERVICE_ENTRY_CHILD_PICTURE = 0,
    VN_GUILD_SERVICE_ENTRY_CHILD_OWNED = 1,
    VN_GUILD_SERVICE_ENTRY_CHILD_NAME = 2,
    VN_GUILD_SERVICE_ENTRY_CHILD_DESCRIPTION = 3,
    VN_GUILD_SERVICE_ENTRY_CHILD_PRICE = 4,
    VN_GUILD_SERVICE_ENTRY_CHILD_HIGHLIGHT = 5,
};
enum EVnGuildServiceEntryMsg : uint32_t {
    VN_GUILD_SERVICE_ENTRY_MSG_UNSELECT = FRAME_MSG_EX,  // 86
    VN_GUILD_SERVICE_ENTRY_MSG_SELECT = 87,
    VN_GUILD_SERVICE_ENTRY_MSG_SET_OWNED = 88,    // p1 flag
    VN_GUILD_SERVICE_ENTRY_MSG_SET_SERVICE = 89,  // p1 service
};
constexpr uint32_t VN_GUILD_SERVICE_STYLE_DETAIL = 0x1000;
constexpr uint32_t VN_GUILD_SERVICE_ICON_ART = 175137;
constexpr uint32_t VN_GUILD_SERVICE_TEXT_OWNED_TIP = 984;  // {coded 1 the service}
constexpr uint32_t VN_GUILD_SERVICE_TEXT_GOLD_TIP = 983;   // {coded 1 the service, coded 2 gold}
constexpr uint32_t VN_GUILD_SERVICE_TEXT_BOUGHT = 1834;    // {coded 1 the service}
constexpr float VN_GUILD_SERVICE_DETAIL_HEIGHT = 150.0f;

// The entry's create record.
struct VnGuildServiceEntryCreate {
    uint32_t service;
    uint32_t owned;
};

// A service's name and description texts (100298 for 0 and unknown ones)
// and its icon (-1 for none).
uint32_t VnGuildServiceGetNameText(uint32_t service);
uint32_t VnGuildServiceGetDescriptionText(uint32_t service);
int32_t VnGuildServiceGetIcon(uint32_t service);

// The buy button's state for a selection (GUILD_SERVICES: none): whether it
// is enabled, and the coded tooltip written to *tip (empty: none).
bool VnGuildServiceBuyState(uint32_t selection, uint32_t ownedMask, bool pending, uint32_t gold,
                            TextBuffer* tip);

uint32_t VnGuildAddServicePageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnGuildServiceEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
