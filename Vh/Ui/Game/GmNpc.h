// Talking to a non-player character or an interactive gadget: the floating
// dialog "NPCInteract" (GmNpcDialogProc) with the speaker's name, the
// marked-up dialogue text in a scrolling view (its page the body,
// GmNpcBodyProc) and the answer buttons (GmNpcAnswerProc): one per link of
// the text, one per answer the server adds by UI message 0x100000a3, and a
// bottom row for the added entries of type 12. Choosing an answer sends its
// code back to the server: message 83 for a gadget, 59 for a character.
//
// Invariants:
// - A body answers at most once (the flag is set before the send); later
//   clicks and later page launches send nothing, and a body whose record
//   kind is neither gadget nor character never sends.
// - Answer code GM_NPC_CODE_CLOSE closes the dialog and is never sent; a
//   web-page answer (icon kind GM_NPC_ICON_URL with a URL id) is sent only
//   once the page was opened or declined.
// - Texts, labels and codes come from the server: the text goes through
//   the marked-up text control (its caps on outside text), codes go back
//   as received, icon kinds outside the table show no icon, and an empty
//   or missing text makes an empty body (logged), never an assertion. A
//   window opened without a record (the game view's row opened bare) is
//   an empty dialogue that sends nothing.
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// The dialogue record: the create parameter of the dialog and of its body
// (the character client's dialogue text message has this layout).
struct NpcInteractMsg {
    uint32_t kind;  // GM_NPC_KIND_GADGET or GM_NPC_KIND_CHARACTER
    uint32_t agent;
    const char16_t* codedText;  // null when none was sent
};
constexpr uint32_t GM_NPC_KIND_GADGET = 0;
constexpr uint32_t GM_NPC_KIND_CHARACTER = 1;

// An added answer (UI message 0x100000a3, p1 points to one; the character
// client's CharMsgTextRecord): its type is the icon kind, GM_NPC_ENTRY_BOTTOM
// makes a button of the dialog's bottom row.
constexpr uint32_t GM_NPC_UI_ENTRY = 0x100000a3;
constexpr uint32_t GM_NPC_UI_URL_DECLINED = 0x10000184;
constexpr uint32_t GM_NPC_UI_URL_OPENED = 0x10000185;
constexpr uint32_t GM_NPC_ENTRY_BOTTOM = 12;

// Answer codes and icon kinds with a meaning of their own.
constexpr uint32_t GM_NPC_CODE_CLOSE = 128;
constexpr uint32_t GM_NPC_ICON_SKILL = 27;
constexpr uint32_t GM_NPC_ICON_URL = 28;
constexpr uint32_t GM_NPC_ICON_NONE = 29;

// Children.
constexpr uint32_t GM_NPC_DIALOG_CHILD_NAME = 0;
constexpr uint32_t GM_NPC_DIALOG_CHILD_BOTTOM = 1;  // each bottom-row button
constexpr uint32_t GM_NPC_DIALOG_CHILD_VIEW = 2;
constexpr uint32_t GM_NPC_BODY_CHILD_TEXT = 0;
constexpr uint32_t GM_NPC_BODY_CHILD_ANSWER = 1;  // each added answer
constexpr uint32_t GM_NPC_BODY_CHILD_LINK = 2;    // each link's answer
constexpr uint32_t GM_NPC_ANSWER_CHILD_LABEL = 0;
constexpr uint32_t GM_NPC_ANSWER_CHILD_ICON = 1;
constexpr uint32_t GM_NPC_ANSWER_CHILD_SKILL = 2;

// Sizes.
constexpr float GM_NPC_ANSWER_MAX_WIDTH = 250;
constexpr float GM_NPC_DIALOG_MIN_WIDTH = 272;
constexpr float GM_NPC_BOTTOM_MIN_WIDTH = 100;
constexpr float GM_NPC_VIEW_MAX_HEIGHT = 350;

// Body messages.
constexpr uint32_t GM_NPC_BODY_MSG_ANSWER = FRAME_MSG_EX;             // p1 answer code
constexpr uint32_t GM_NPC_BODY_MSG_COUNT_ANSWERS = FRAME_MSG_EX + 1;  // p2 uint32_t*
// Answer button messages.
constexpr uint32_t GM_NPC_ANSWER_MSG_GET = FRAME_MSG_EX;  // p2 GmNpcAnswer*
// Notifications: the body to the dialog (through the view), a button to
// its parent.
constexpr uint32_t GM_NPC_NOTIFY_CLOSE = FRAME_NOTIFY_EX;       // the body: close
constexpr uint32_t GM_NPC_NOTIFY_CLICKED = FRAME_NOTIFY_EX;     // a button: p1 GmNpcAnswer*
constexpr uint32_t GM_NPC_NOTIFY_BOTTOM = FRAME_NOTIFY_EX + 1;  // p1 the type-12 entry

// The answer button's record, handed to its parent on a click; also its
// create parameter with the coded label between.
struct GmNpcAnswer {
    uint32_t iconKind;
    uint32_t code;
    uint32_t extra;  // the skill id (GM_NPC_ICON_SKILL), the URL id (GM_NPC_ICON_URL)
    uint32_t flags;  // GM_NPC_ANSWER_HOVERED, GM_NPC_ANSWER_PRESSED
};
constexpr uint32_t GM_NPC_ANSWER_HOVERED = 0x1;
constexpr uint32_t GM_NPC_ANSWER_PRESSED = 0x2;
struct GmNpcAnswerCreate {
    uint32_t iconKind;
    const char16_t* codedLabel;
    uint32_t code;
    uint32_t extra;
};

uint32_t GmNpcDialogProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmNpcBodyProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmNpcAnswerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The icon of an icon kind: its list (0 large, 1 small) and normal image
// index (the hovered look is the next one); false for none (kind 12, the
// skill kind and any kind outside the table).
bool GmNpcIconOf(uint32_t iconKind, uint32_t* list, uint32_t* index);
// The icon kind of a text link's answer code.
uint32_t GmNpcLinkIconKind(uint32_t code);
// The answer button's record (false when the frame is none).
bool GmNpcAnswerGet(FrameId button, GmNpcAnswer* answer);
// The body of a dialog (0 when none).
FrameId GmNpcDialogGetBody(FrameId dialog);
