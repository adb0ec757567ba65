// The guild registrar's page (service CHAR_TRANSACTION_GUILD_REGISTER, tab
// 1023): a player without a guild enters a guild name and tag in the form
// (VnGuildRegisterFormProc, two name creator controls), sees the fee and
// registers; a player in a guild sees notice 1032 naming it, which turns
// into the form when the player leaves the guild. It follows the vendor
// frame's page contract (VnFrame.h); its error box is child
// VN_GUILD_REGISTER_CHILD_ERROR, and the window closes on completion or as
// soon as the player has a guild.
//
// Invariants:
// - m_mode goes 0 → 1 or 2 at creation and 1 → 2 once; mode 2 is final.
// - The register button is enabled only without a guild, with the fee
//   carried and a valid name and tag (the name creators' own rules).
// - The request carries the name cut to 31 and the tag to 4 characters.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"

#include <cstdint>

enum EVnGuildRegisterChild : uint32_t {
    VN_GUILD_REGISTER_CHILD_REGISTER = 0,
    VN_GUILD_REGISTER_CHILD_CLOSE = 1,
    VN_GUILD_REGISTER_CHILD_FORM = 2,
    VN_GUILD_REGISTER_CHILD_NOTICE = 3,
    VN_GUILD_REGISTER_CHILD_FEE = 4,
    VN_GUILD_REGISTER_CHILD_ERROR = 5,
};
enum EVnGuildRegisterFormChild : uint32_t {
    VN_GUILD_REGISTER_FORM_CHILD_NAME = 0,
    VN_GUILD_REGISTER_FORM_CHILD_TAG = 1,
    VN_GUILD_REGISTER_FORM_CHILD_NAME_LABEL = 2,
    VN_GUILD_REGISTER_FORM_CHILD_TAG_LABEL = 3,
};
enum EVnGuildRegisterFormMsg : uint32_t {
    VN_GUILD_REGISTER_FORM_MSG_GET_NAME = FRAME_MSG_EX,  // p1 chars with terminator, p2 char16_t*
    VN_GUILD_REGISTER_FORM_MSG_GET_TAG = 87,             // as 86
    VN_GUILD_REGISTER_FORM_MSG_IS_VALID = 88,            // p2 uint32_t*
};
constexpr uint32_t VN_GUILD_REGISTER_MODE_UNINITIALIZED = 0;
constexpr uint32_t VN_GUILD_REGISTER_MODE_MEMBER = 1;
constexpr uint32_t VN_GUILD_REGISTER_MODE_FORM = 2;
constexpr uint32_t VN_GUILD_REGISTER_NAME_CHARS = 32;  // with the terminator
constexpr uint32_t VN_GUILD_REGISTER_TAG_CHARS = 5;    // with the terminator
constexpr uint32_t VN_GUILD_REGISTER_TEXT_MEMBER = 1032;
constexpr uint32_t VN_GUILD_REGISTER_ERROR_NAME_TAKEN = 14;

// The error box's text for a refused registration: error 14 (the name is
// taken) names the guild, the others are the plain transaction error.
const char16_t* VnGuildRegisterErrorText(uint32_t errorCode, const char16_t* name, TextBuffer* out);

uint32_t VnGuildRegisterPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnGuildRegisterFormProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
