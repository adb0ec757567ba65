// The login control "ActCtlLogin": the account e-mail and password fields
// with the boxes that remember the e-mail and the password, always hosted
// as the single page of a login control host (ActCtlLoginHostProc).
//
// It restores a remembered password from the credential store (read
// through the screen's host, ActLogin.h: the password reaches the
// control's callback only, never an event), marks characters that cannot
// stand in an e-mail address, shows the territory's account-name suffix
// behind a bare account name and answers the control messages 1086..1092
// (ActLogin.h) by which the dialogs that host it read and reset it.
//
// Stored credentials are outside data: a stored name that is not
// terminated within its 64 units, longer than the account field, or not
// equal to the account text, an empty password or an error all mean "no
// stored credentials" (the password field stays empty and enabled).
//
// Invariants:
// - m_remembered is set only while m_password holds a non-empty password;
//   m_password is wiped whenever it is forgotten and when the control goes.
// - Event thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Children.
constexpr uint32_t ACT_CTL_LOGIN_CHILD_TXT_ACCOUNT = 0;
constexpr uint32_t ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT = 1;
constexpr uint32_t ACT_CTL_LOGIN_CHILD_REMEMBER = 2;
constexpr uint32_t ACT_CTL_LOGIN_CHILD_TXT_PASSWORD = 3;
constexpr uint32_t ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD = 4;
constexpr uint32_t ACT_CTL_LOGIN_CHILD_REMEMBER_PASSWORD = 5;
// The account edit's suffix child and its messages.
constexpr uint32_t ACT_ACCOUNT_EDIT_CHILD_SUFFIX = 0;
constexpr uint32_t ACT_ACCOUNT_EDIT_MSG_SET_TERRITORY = 99;  // p1 0..2
// Styles.
constexpr uint32_t ACT_CTL_LOGIN_STYLE_ACCOUNT_LOCKED = 0x1000;  // the account field stays disabled
constexpr uint32_t ACT_CTL_LOGIN_STYLE_NO_REMEMBER = 0x4000;     // no remember boxes
constexpr uint32_t ACT_CTL_LOGIN_HOST_PAGE_STYLES = 0x17000;     // passed on to the page

// Create parameter of the control and of its host: a pointer to two texts,
// each may be null.
struct ActCtlLoginCreate {
    const char16_t* email;
    const char16_t* securityCharacter;
};

uint32_t ActCtlLoginProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t ActCtlLoginHostProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t ActAccountEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The account text with its suffix (at most chars units with terminator).
void ActAccountEditGetFullText(FrameId edit, char16_t* out, uint32_t chars);
// The suffix code the edit shows (0: none), for tests and the layout.
uint32_t ActAccountEditGetSuffixCode(FrameId edit);
// The control's remembered password storage (tests check its wipe) and
// whether a password is remembered.
const char16_t* ActCtlLoginPasswordStorage(FrameId control);
bool ActCtlLoginIsRemembered(FrameId control);
