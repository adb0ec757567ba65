// The account settings screen: a small wizard (game frame child 2, style 0
// for the account's settings, ACT_EDIT_STYLE_PASSWORD_RESET for a password
// reset) in which the player picks what to change about the account (login
// name, password, address) and is sent to the account web pages for the
// change. A navigation record of ACT_EDIT_STATES states (UiInterfaceState)
// decides which rows of its child table are shown; every state has a
// top-bar text and a form.
//
// Notifies its parent ACT_EDIT_NOTIFY_CLOSED when it closes (its cancel
// button or the confirmation box); it then fades out and destroys itself.
//
// Invariants: the rows shown are exactly those whose state mask holds the
// current state (less those of flag 2 while no back state exists); event
// thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t ACT_EDIT_STATES = 25;
constexpr uint32_t ACT_EDIT_STYLE_PASSWORD_RESET = 0x2000;
constexpr uint32_t ACT_EDIT_NOTIFY_CLOSED = 7;
// Messages: the web panels ask for the state (p2 uint32_t*) and close it.
constexpr uint32_t ACT_EDIT_MSG_CLOSE = 86;
constexpr uint32_t ACT_EDIT_MSG_GET_STATE = 87;

// Child codes of the rows.
enum EActEditChild : uint32_t {
    ACT_EDIT_CHILD_WEB = 1,
    ACT_EDIT_CHILD_BOTTOM_BAR = 2,
    ACT_EDIT_CHILD_BTN_CANCEL = 6,
    ACT_EDIT_CHILD_BTN_CHANGE = 7,
    ACT_EDIT_CHILD_BTN_NEXT = 9,
    ACT_EDIT_CHILD_BTN_PREV = 10,
    ACT_EDIT_CHILD_BTN_RESET = 11,
    ACT_EDIT_CHILD_TOP_BAR_TEXT = 12,
    ACT_EDIT_CHILD_EMAIL = 13,
    ACT_EDIT_CHILD_PASSWORD = 14,
    ACT_EDIT_CHILD_PASSWORD_RESET = 15,
    ACT_EDIT_CHILD_TYPE_EXPLAIN = 16,
    ACT_EDIT_CHILD_TYPE_ACCOUNT_NAME = 17,
    ACT_EDIT_CHILD_TYPE_PASSWORD = 19,
    ACT_EDIT_CHILD_TYPE_ADDRESS = 20,
    ACT_EDIT_CHILD_BORDER = 21,
    ACT_EDIT_CHILD_CONFIRM = 28,
};
// The account web page the screen opens for a change.
constexpr unsigned ACT_EDIT_URL_ACCOUNT = 17;

// The first state by the screen's style, the login provider and the
// account kind.
uint32_t ActEditInitialState(uint32_t styles, uint32_t loginProvider, uint32_t accountKind);

uint32_t ActEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The procedure of the web panel rows.
uint32_t ActEditWebProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
