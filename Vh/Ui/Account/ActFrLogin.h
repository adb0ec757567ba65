// The login screen frame: the frame the pre-game screen creates over its
// scene while nobody is logged in (child 0, style 128 or 129, the account
// name to log in with as its create parameter, which the frame hands on to
// the login dialog). It hosts one account dialog at a time out of the
// eight rows of its table (child code = row + 10), drives their order after
// a login attempt, remembers or forgets the credentials, shows the logo of
// the language, the rating notice of territory 1, the hide-interface
// toggle, the options button and the bottom bar, and hands the accepted
// login result up (ACT_FR_LOGIN_NOTIFY_DONE, p1 the GcLoginResult).
//
// After the login: the e-mail validation error dialog when the account's
// e-mail bounced, the credential step, the licence terms when the accepted
// version differs from the territory's, the platform account link when a
// platform offers it, then done. The matrix card row is in the table but
// nothing opens it.
//
// Outside data: the network results it reads (territory of net code 10,
// credential results of 211 and 212) are read within their sizes; the login
// result is kept as a copy of the record its dialog passed on.
//
// Invariants:
// - At most one dialog of the table is visible; the login dialog stays
//   alive (hidden) while another is shown, and every way back ends with
//   the login dialog shown and enabled (step R).
// - The credentials record read for saving is wiped on every path.
// - Event thread only.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Vh/Ui/Account/ActLogin.h"

#include <cstdint>

// The login dialog's child code under the login frame (its message that
// logs in with the password given as p1 is ACT_DLG_LOGIN_MSG_LOGIN).
constexpr uint32_t ACT_FR_LOGIN_CHILD_LOGIN = 11;
// The login frame's notifications to the pre-game screen.
constexpr uint32_t ACT_FR_LOGIN_NOTIFY_DONE = 7;  // p1 the login result
constexpr uint32_t ACT_FR_LOGIN_NOTIFY_EDIT_ACCOUNT = 9;

// Children.
constexpr uint32_t ACT_FR_LOGIN_CHILD_BOTTOM_BAR = 0;
constexpr uint32_t ACT_FR_LOGIN_CHILD_HIDE_UI = 1;
constexpr uint32_t ACT_FR_LOGIN_CHILD_RATING = 2;
constexpr uint32_t ACT_FR_LOGIN_CHILD_RATING_REASON = 3;
constexpr uint32_t ACT_FR_LOGIN_CHILD_MOTD = 4;
constexpr uint32_t ACT_FR_LOGIN_CHILD_OPTIONS = 5;
constexpr uint32_t ACT_FR_LOGIN_CHILD_EMAIL_NOTICE = 6;
constexpr uint32_t ACT_FR_LOGIN_CHILD_ERROR = 7;
constexpr uint32_t ACT_FR_LOGIN_CHILD_RATING_TEXT = 9;
constexpr uint32_t ACT_FR_LOGIN_CHILD_DIALOG_FIRST = 10;  // + the row

// The dialog table's rows.
enum EActFrLoginDialog : uint32_t {
    ACT_FR_LOGIN_DLG_EULA = 0,
    ACT_FR_LOGIN_DLG_LOGIN = 1,
    ACT_FR_LOGIN_DLG_MATRIX_CARD = 2,
    ACT_FR_LOGIN_DLG_RENAME = 3,
    ACT_FR_LOGIN_DLG_VALIDATION_ERROR = 4,
    ACT_FR_LOGIN_DLG_CHOOSE_ACCOUNT = 5,
    ACT_FR_LOGIN_DLG_ONE_TIME_CODE = 6,
    ACT_FR_LOGIN_DLG_PLATFORM_ACCOUNT_LINK = 7,
    ACT_FR_LOGIN_DIALOGS = 8,
};

// Art.
constexpr uint32_t ACT_FR_LOGIN_RATING_ART = 106033;        // 256 x 128
constexpr uint32_t ACT_FR_LOGIN_RATING_PANEL_ART = 296233;  // 128 x 128
constexpr uint32_t ACT_FR_LOGIN_RATING_TERRITORY = 1;
struct ActFrLoginLogo {
    uint32_t artFile;
    float offset;
};
// The logo row of a text language and the user's language.
ActFrLoginLogo ActFrLoginGetLogo(uint32_t textLanguage, uint32_t userLanguage);

uint32_t ActFrLoginProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Sends the login dialog message 86 with the password and returns its
// answer; 0 without a login dialog.
uint32_t ActFrLoginSubmit(FrameId frame, const char16_t* password);
// The create parameter the frame was made with (0 for another frame).
uintptr_t ActFrLoginGetAccount(FrameId frame);
// The login result the frame keeps (null for another frame).
const GcLoginResult* ActFrLoginGetResult(FrameId frame);
