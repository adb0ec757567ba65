// The character info panel: child 14 "Info" of the selection screen, made
// on the first selection with the selected name as its create parameter and
// re-targeted with CHINFO_MSG_SET_CHARACTER when the selection changes.
// For the character of that name in the account's list it shows the name,
// professions, character type, campaign, level and last location, read from
// the character's summary, and lights up to four mode icons on the name's
// line. A summary that does not read, or one of an older format, shows the
// name and a notice instead.
//
// Invariants: the panel holds no copy of the list; every update reads the
// record again by name, and a name the list does not hold counts as a
// character without a usable summary. Event thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Control messages (p2 the out word, never null).
constexpr uint32_t CHINFO_MSG_GET_CHAPTER = 86;         // p2 int32_t*: -1 without a summary
constexpr uint32_t CHINFO_MSG_IS_PVP = 87;              // p2 uint32_t*
constexpr uint32_t CHINFO_MSG_GET_PROF_PRIMARY = 88;    // p2 uint32_t*: 11 none
constexpr uint32_t CHINFO_MSG_GET_PROF_SECONDARY = 89;  // p2 uint32_t*: 11 none
constexpr uint32_t CHINFO_MSG_SUMMARY_IS_VALID = 90;    // p2 uint32_t*
constexpr uint32_t CHINFO_MSG_SET_CHARACTER = 91;       // p1 name

// Children by code.
constexpr uint32_t CHINFO_CHILD_CAMPAIGN = 0;
constexpr uint32_t CHINFO_CHILD_LEVEL = 1;
constexpr uint32_t CHINFO_CHILD_LOCATION = 2;
constexpr uint32_t CHINFO_CHILD_NAME = 3;
constexpr uint32_t CHINFO_CHILD_PROFESSIONS = 4;
constexpr uint32_t CHINFO_CHILD_NOTICE = 5;
constexpr uint32_t CHINFO_CHILD_TYPE = 6;
constexpr uint32_t CHINFO_CHILD_ICON_FIRST = 7;  // ..10, mode icons 0..3
constexpr uint32_t CHINFO_ICONS = 4;

constexpr uint32_t CHINFO_PROFESSION_NONE = 11;
constexpr uint32_t CHINFO_NAME_CHARS = 20;

// The texts (string ids) the panel is made of.
constexpr uint32_t CHINFO_TEXT_NO_PROFESSION = 3;
constexpr uint32_t CHINFO_TEXT_MARKER_ALT = 10;  // appended when appearance slot 6 is set
constexpr uint32_t CHINFO_TEXT_MARKER = 11;
constexpr uint32_t CHINFO_TEXT_LOCATION = 455;
constexpr uint32_t CHINFO_TEXT_TYPE_ROLEPLAY = 456;
constexpr uint32_t CHINFO_TEXT_TYPE_PVP = 457;
constexpr uint32_t CHINFO_TEXT_LEVEL = 458;
constexpr uint32_t CHINFO_TEXT_UNUSABLE = 460;
constexpr uint32_t CHINFO_TEXT_INSTANCE = 511;
constexpr uint32_t CHINFO_TEXT_PROFESSIONS = 767;
constexpr uint32_t CHINFO_TEXT_NAME = 8;

// Create parameter: the name (may be null).
uint32_t UiChInfoProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
