// The login screen frame (see ActFrLogin.h).
#include "Vh/Ui/Account/ActFrLogin.h"

#include "Base/Os/Credential.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstManifest.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Account/ActDlgChooseAcct.h"
#include "Vh/Ui/Account/ActDlgEula.h"
#include "Vh/Ui/Account/ActDlgLogin.h"
#include "Vh/Ui/Account/ActDlgLoginPlatformNative.h"
#include "Vh/Ui/Account/ActDlgOneTimeCode.h"
#include "Vh/Ui/Account/ActDlgPlatformAccountLink.h"
#include "Vh/Ui/Account/ActDlgRename.h"
#include "Vh/Ui/Account/ActDlgValidationError.h"
#include "Vh/Ui/Account/ActMatrixCard.h"
#include "Vh/Ui/Account/ActMotd.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiArt.h"
#include "Vh/Ui/UiError.h"
#include "Vh/Ui/UiGame.h"

#include <cstring>

namespace {

// Hosts the login dialogs and carries an accepted login through its remaining steps until the
// parent is notified. A notify from the login dialog reaches OnAccepted, which may first open the
// e-mail dialog or wait for a credential answer in OnNet; StepC then checks the licence terms and
// StepD the platform link. Each step either opens a dialog, whose notify resumes the sequence in
// FrLoginOnNotify, or calls the next step directly. Progress and the login result live in
// LoginFrameState, while the login dialog is hidden and shown again throughout.
constexpr uint32_t TEXT_OPTIONS = 1345;
constexpr uint32_t TEXT_RATING = 73187;
constexpr uint32_t TEXT_CHANGED_NAME = 315;
constexpr uint32_t TEXT_VALIDATION_NOTICE = 338;
constexpr uint32_t TITLE_NONE = 100298;
constexpr uint32_t STYLE_OPTIONS = 0x40000;
constexpr uint32_t STYLE_RATING_TEXT = 0x4000;
constexpr uint32_t RATING_TEXT_LAYOUT = 8;
constexpr int32_t RATING_TEXT_STYLE = 7;
constexpr uint32_t HIDE_UI_BACKGROUND = 4;
constexpr uint32_t NOTICE_BOX_STYLES = 4256;
constexpr uint32_t CANCEL_PORTAL = 1;
constexpr float LOGO_WIDTH = 512;
constexpr float LOGO_HEIGHT = 256;
constexpr uint32_t LOGO_TEX_OP = 7;
constexpr uint32_t LOGO_FLAGS = 18;
constexpr uint32_t LOGO_LAYER = 5;
constexpr uint32_t RATING_ART_WIDTH = 256;
constexpr uint32_t RATING_ART_HEIGHT = 128;
constexpr float RATING_REASON_COLUMNS = 167;
constexpr float RATING_CELL_WIDTH = 85;
constexpr uint32_t RATING_CELL = 2;
constexpr uint32_t PANEL_TEX_OP = 7;
constexpr uint32_t PANEL_FLAGS = 26;
constexpr uint32_t ART_LAYER = 1;

// A title of TITLE_NONE or above means that no title is set (see ApplyTitle).
struct DialogRow {
    FrameProcFn proc;
    const char16_t* name;
    uint32_t classParam;
    uint32_t title;
};
// Indexed by the ACT_FR_LOGIN_DLG_ values, so a row's place must equal its dialog's value; the
// same value added to ACT_FR_LOGIN_CHILD_DIALOG_FIRST is the child code.
const DialogRow DIALOGS[ACT_FR_LOGIN_DIALOGS] = {
    {ActDlgEulaProc, u"Eula", 0, 292},
    {ActDlgLoginProc, u"Login", 0, 173},
    {ActMatrixCardProc, u"MatrixCard", 0, 58760},
    {ActCtlChangeEmailProc, u"Rename", 0, 311},
    {ActDlgValidationErrorProc, u"ValidationError", 0, 333},
    {ActDlgChooseAcctProc, u"ChooseAccount", 0, 1},
    {ActDlgOneTimeCodeProc, nullptr, 0, 1},
    {ActDlgPlatformAccountLinkProc, u"PlatformAccountLink", 0, 292},
};

struct LoginFrameState {
    // -1 means not reported yet; BuildRating then uses m_countryHint instead.
    int32_t m_territory = -1;
    int32_t m_countryHint = 0;
    // All zero until a login is accepted. Its address is handed to the parent with the done notify
    // and by ActFrLoginGetResult, so it lives as long as the frame.
    GcLoginResult m_login = {};
    uint32_t m_emailStatus = 0;
    // Nonzero makes StepD skip the offer to link accounts.
    uint32_t m_platformLogin = 0;
    uintptr_t createParam = 0;
    bool m_credentialPending = false;  // a credential store or deletion runs for this login
};

// Asks the frame itself for its state by a private message. The class is checked first, since
// another class could give that message a different meaning; the result is null for a frame of
// another class.
LoginFrameState* FrLoginStateOf(FrameId frame) {
    LoginFrameState* state = nullptr;
    if (frame && FrameHasClass(frame, ActFrLoginProc))
        FrameSendMsg(frame, FRAME_MSG_EX + 1100, 0, reinterpret_cast<uintptr_t>(&state));
    return state;
}

// Children being destroyed count as absent, so a dialog on its way out is neither shown again nor
// destroyed twice.
FrameId FrLoginChild(FrameId frame, uint32_t code) {
    const FrameId child = FrameGetChild(frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

FrameId Dialog(FrameId frame, uint32_t dialog) {
    return FrLoginChild(frame, ACT_FR_LOGIN_CHILD_DIALOG_FIRST + dialog);
}

// For callers that cannot go on without the login dialog; where it may be missing, Dialog is used
// and its result tested.
FrameId LoginDialog(FrameId frame) {
    const FrameId login = Dialog(frame, ACT_FR_LOGIN_DLG_LOGIN);
    ASSERT_TEXT(login, "GetDialog(frame, DLG_LOGIN)");
    return login;
}

void FrLoginDestroyChild(FrameId frame, uint32_t code) {
    if (const FrameId child = FrLoginChild(frame, code))
        FrameDestroy(child);
}

void ShowMotd(FrameId frame, bool show) {
    FrameShowOptional(FrLoginChild(frame, ACT_FR_LOGIN_CHILD_MOTD), show);
}

// Hidden and not destroyed, because OnAccepted still asks this dialog for the typed credentials
// after a one-time code dialog has taken its place.
void HideLogin(FrameId frame) {
    FrameShowOptional(Dialog(frame, ACT_FR_LOGIN_DLG_LOGIN), false);
}

// Step R: the login dialog again.
void ShowLogin(FrameId frame) {
    const FrameId login = LoginDialog(frame);
    FrameShow(login, true);
    FrameEnable(login, true);
    // Comes after showing and enabling, so the focus goes to a dialog that can take it.
    FrameSendMsg(login, ACT_DLG_LOGIN_MSG_RESET_FOCUS, 0, 0);
    ShowMotd(frame, true);
}

// For a login given up after it was accepted or part-way through: the session is ended before the
// player can submit again.
void LogoutAndShowLogin(FrameId frame) {
    ActLoginLogout();
    ShowLogin(frame);
}

void ApplyTitle(FrameId dialog, uint32_t title) {
    if (title < TITLE_NONE) {
        TextBuffer coded;
        FrameSetTitle(dialog, TextEncodeIdBuf(&coded, title));
    }
}

// Creates a dialog of the table (or one of the two made directly).
FrameId FrLoginCreateDialog(FrameId frame, uint32_t code, FrameProcFn proc, const char16_t* name,
                            uint32_t classParam, uint32_t title, uint32_t styles,
                            uintptr_t createParam) {
    // Uses the raw child lookup, so even a dialog still being destroyed counts as occupying the
    // code.
    ASSERT_TEXT(!FrameGetChild(frame, code), "!FrameGetChild(frame, code)");
    const FrameId dialog = FrameCreate(frame, styles, code, proc, createParam, name);
    if (!dialog || !FrameIsValid(dialog))
        return 0;
    FramePushClass(dialog, UiCtlDlgProc, classParam);
    ApplyTitle(dialog, title);
    // The form belongs to the login frame, not to the dialog, and is applied again so that it
    // covers the new child.
    FrameApplyForm(frame, u"ActFrLogin");
    return dialog;
}

FrameId OpenDialog(FrameId frame, uint32_t dialog, uint32_t styles, uintptr_t param) {
    ASSERT_TEXT(dialog < ACT_FR_LOGIN_DIALOGS, "dialog < DIALOGS");
    const DialogRow& row = DIALOGS[dialog];
    // The platform-native login replaces the login dialog while a gaming
    // platform is attached (none is in the product).
    const FrameProcFn proc = dialog == ACT_FR_LOGIN_DLG_LOGIN && ActLoginPlatformActive()
                                 ? ActDlgLoginPlatformNativeProc
                                 : row.proc;
    return FrLoginCreateDialog(frame, ACT_FR_LOGIN_CHILD_DIALOG_FIRST + dialog, proc, row.name,
                               row.classParam, row.title, styles, param);
}

// --- Rating children

uint32_t RatingArtProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_DRAW && p1) {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        // Nothing is added unless this layer was invalidated; layer 1 is tested as bit value 2.
        if (draw->invalidLayers & (1u << ART_LAYER)) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(ACT_FR_LOGIN_RATING_ART, path);
            const float dims[2] = {float(RATING_ART_WIDTH), float(RATING_ART_HEIGHT)};
            const bool reason = FrameGetChildCode(hdr->frameId) == ACT_FR_LOGIN_CHILD_RATING_REASON;
            // Both children draw from the same 256 by 128 picture: the reason takes columns 0 to
            // 167, the rating the third cell of 85, from column 85 * 2 = 170 to 255.
            const float pos[2] = {reason ? 0 : RATING_CELL_WIDTH * RATING_CELL, 0};
            const float size[2] = {reason ? RATING_REASON_COLUMNS : RATING_CELL_WIDTH,
                                   float(RATING_ART_HEIGHT)};
            if (reason) {
                // The panel behind, 3 wider on each side, 5 above, 12 below.
                char16_t panel[FILE_ID_PATH_CHARS];
                FileIdToPath(ACT_FR_LOGIN_RATING_PANEL_ART, panel);
                // Added before the rating art on the same layer, and taken from the frame
                // rectangle, while the art itself fills the client rectangle.
                const float rect[4] = {draw->frame[0] - 3, draw->frame[1] - 5, draw->frame[2] + 3,
                                       draw->frame[3] + 12};
                const float panelDims[2] = {128, 128};
                FrameContentAddArtSlicedThirds(hdr->frameId, rect, panel, panelDims, PANEL_TEX_OP,
                                               PANEL_FLAGS, ART_LAYER, nullptr);
            }
            FrameContentAddArt(hdr->frameId, draw->client, path, dims, pos, size, LOGO_TEX_OP, 0,
                               ART_LAYER, nullptr);
        }
    } else if (hdr->msgId == FRAME_MSG_GET_MARGINS && p2 &&
               FrameGetChildCode(hdr->frameId) == ACT_FR_LOGIN_CHILD_RATING_REASON) {
        auto* margins = reinterpret_cast<FrameMargins*>(p2);
        // The default handling runs first so that the additions below go on top of the margins it
        // leaves.
        const uint32_t result = FrameDefProc(hdr, p1, p2);
        margins->left += 9;
        margins->top += 10;
        margins->right += 9;
        margins->bottom += 3;
        return result;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Safe to call for each territory report: an unchanged rating is kept, and a territory without a
// rating only removes what is there.
void BuildRating(FrameId frame, const LoginFrameState& s) {
    // A reported territory wins over the country hint: with a report of 3 and a hint of 1 the
    // result is 3, with no report (-1) it is 1.
    const int32_t territory = s.m_territory != -1 ? s.m_territory : s.m_countryHint;
    // The rating child carries the territory it was built for in its user data, which saves
    // rebuilding the three children for a repeated report.
    if (const FrameId rating = FrLoginChild(frame, ACT_FR_LOGIN_CHILD_RATING))
        if (int32_t(FrameGetUserData(rating)) == territory)
            return;
    for (uint32_t code : {ACT_FR_LOGIN_CHILD_RATING, ACT_FR_LOGIN_CHILD_RATING_REASON,
                          ACT_FR_LOGIN_CHILD_RATING_TEXT})
        FrLoginDestroyChild(frame, code);
    if (territory != int32_t(ACT_FR_LOGIN_RATING_TERRITORY))
        return;
    FrameCreate(frame, 0, ACT_FR_LOGIN_CHILD_RATING_REASON, RatingArtProc, 0, u"RatingKoreaReason");
    if (const FrameId rating =
            FrameCreate(frame, 0, ACT_FR_LOGIN_CHILD_RATING, RatingArtProc, 0, u"RatingKorea"))
        FrameSetUserData(rating, uint32_t(territory));
    TextBuffer coded;
    if (const FrameId text = FrameCreate(
            frame, STYLE_RATING_TEXT, ACT_FR_LOGIN_CHILD_RATING_TEXT, CtlTextProc,
            reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, TEXT_RATING)), u"RatingKoreaTxt")) {
        CtlTextSetLayoutFlags(text, RATING_TEXT_LAYOUT);
        FrameSetTextStyle(text, RATING_TEXT_STYLE);
    }
    FrameApplyForm(frame, u"ActFrLogin");
}

// --- Children that draw

uint32_t BottomBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameSetMouseFlags(hdr->frameId, 0, ~0u);
    } else if (hdr->msgId == FRAME_MSG_DRAW && p1) {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        if (draw->invalidLayers & (1u << ART_LAYER)) {
            const float size[2] = {draw->clientWidth, draw->clientHeight};
            UiArtAddBottomBar(hdr->frameId, size, ART_LAYER);
        }
    }
    return FrameDefProc(hdr, p1, p2);
}

// Called both at create and for each ACT_NET_MOTD post; the message panel is created only once.
void CreateMotd(FrameId frame) {
    if (FrLoginChild(frame, ACT_FR_LOGIN_CHILD_MOTD))
        return;
    // The panel can first be created while the one-time code dialog is open. ShowMotd had nothing
    // to hide when that dialog opened, so the panel has to start hidden; ShowLogin shows it later.
    const bool hidden = Dialog(frame, ACT_FR_LOGIN_DLG_ONE_TIME_CODE) != 0;
    FrameCreate(frame, hidden ? FRAME_STYLE_HIDDEN : 0, ACT_FR_LOGIN_CHILD_MOTD, ActMotdProc, 0,
                u"Motd");
    FrameApplyForm(frame, u"ActFrLogin");
}

void DrawLogo(FrameId frame, const FrameMsgDraw* draw) {
    if (!(draw->invalidLayers & (1u << LOGO_LAYER)))
        return;
    // The logo is chosen at each draw and not stored, so a change of language takes effect with
    // the next one.
    const ActFrLoginLogo logo = ActFrLoginGetLogo(ActLoginTextLanguage(), ActLoginUserLanguage());
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(logo.artFile, path);
    const float w = draw->clientWidth;
    const float h = draw->clientHeight;
    // Centred across the client area and shifted by the logo's offset: for a client of 1024 by 768
    // and an offset of 33 the rectangle runs from 256 to 768 across and from 545 to 801 in the
    // other direction.
    const float rect[4] = {w / 2 - LOGO_WIDTH / 2, h - LOGO_HEIGHT + logo.offset,
                           w / 2 + LOGO_WIDTH / 2, h + logo.offset};
    const float dims[2] = {LOGO_WIDTH, LOGO_HEIGHT};
    const float pos[2] = {0, 0};
    FrameContentAddArt(frame, rect, path, dims, pos, dims, LOGO_TEX_OP, LOGO_FLAGS, LOGO_LAYER,
                       nullptr);
}

// --- The login's steps

// Step D: the platform link, else done.
void StepD(FrameId frame, LoginFrameState& s) {
    // The link is offered only for a login that did not itself come from the platform, with a
    // platform active and the offer open. All three must hold, otherwise the login is done.
    if (!s.m_platformLogin && ActLoginPlatformActive() && ActLoginAccountLinkOffered()) {
        HideLogin(frame);
        ShowMotd(frame, false);
        OpenDialog(frame, ACT_FR_LOGIN_DLG_PLATFORM_ACCOUNT_LINK, 0, 0);
        return;
    }
    // Disabled before the parent is told, so the player cannot start anything else on a finished
    // login. The pointer is to this frame's own copy of the result.
    FrameEnable(frame, false);
    FrameNotifyParent(frame, ACT_FR_LOGIN_NOTIFY_DONE, reinterpret_cast<uintptr_t>(&s.m_login), 0);
}

// Step C: the licence terms of the account's territory.
void StepC(FrameId frame, LoginFrameState& s) {
    const uint32_t territory = ActLoginAccountTerritory();
    // The range test guards ConstEulaGet; a territory outside the table has no terms to show and
    // the login goes on.
    const ConstEula* row = territory < CONST_EULA_TERRITORIES ? ConstEulaGet(territory) : nullptr;
    // Version 0 means nothing to accept, and a version equal to the login's flag needs no new
    // answer. With version 3 in the table, a flag of 2 opens the dialog and a flag of 3 goes
    // straight to StepD.
    if (row && row->version && row->version != s.m_login.flag) {
        HideLogin(frame);
        ShowMotd(frame, false);
        OpenDialog(frame, ACT_FR_LOGIN_DLG_EULA, 0, row->territory);
        return;
    }
    StepD(frame, s);
}

// Takes over an accepted login and picks its next step. It returns in one of three ways: a dialog
// is open, a credential answer is awaited in OnNet, or StepC has been called.
void OnAccepted(FrameId frame, LoginFrameState& s, const ActLoginAccepted* accepted) {
    if (!accepted || !accepted->result)
        return;
    // Copied because the later steps and the parent need the result long after this notify has
    // returned.
    std::memcpy(&s.m_login, accepted->result, sizeof(s.m_login));
    s.m_emailStatus = accepted->emailStatus;
    s.m_platformLogin = accepted->platformLogin;
    // The login may have been completed with a one-time code, so that dialog goes first, whichever
    // way the login continues.
    FrLoginDestroyChild(frame, ACT_FR_LOGIN_CHILD_DIALOG_FIRST + ACT_FR_LOGIN_DLG_ONE_TIME_CODE);
    if (s.m_emailStatus == 2 || s.m_emailStatus == 3) {
        HideLogin(frame);
        // The payload is passed on as it came; the dialog reads it while being created and does
        // not keep it.
        OpenDialog(frame, ACT_FR_LOGIN_DLG_VALIDATION_ERROR, 0,
                   reinterpret_cast<uintptr_t>(accepted));
        return;
    }
    if (!PrefIsInitialized() || !PrefGetFlag(PREF_FLAG_SAVE_PASSWORD)) {
        // Set before the request, so the answer is recognised however soon it arrives.
        s.m_credentialPending = true;
        ActLoginDeleteCredentials();  // net code 212 goes on
        return;
    }
    ActLoginCredentials credentials;
    OsSecureZero(&credentials, sizeof(credentials));
    // The login dialog may be hidden by now, but it still exists and holds what was typed.
    FrameSendMsg(LoginDialog(frame), ACT_DLG_LOGIN_MSG_GET_CREDENTIALS,
                 reinterpret_cast<uintptr_t>(&credentials), 0);
    // Kept as a flag because the password is wiped before the decision below is made. Without a
    // password nothing is stored, no network answer will come, and StepC has to be called from
    // here.
    const bool withPassword = credentials.password[0] != 0;
    if (withPassword) {
        HideLogin(frame);
        // The last unit of both fields is forced to zero, so they are terminated whatever the
        // dialog wrote.
        credentials.name[ACT_LOGIN_NAME_CHARS - 1] = 0;
        credentials.password[ACT_LOGIN_PASSWORD_CHARS - 1] = 0;
        s.m_credentialPending = true;
        ActLoginSaveCredentials(credentials.name, credentials.password);  // net code 211 goes on
    }
    // Wiped on both paths and before StepC, which can open dialogs or notify the parent. The save
    // call must therefore be finished with the two strings when it returns.
    OsSecureZero(&credentials, sizeof(credentials));
    if (!withPassword)
        StepC(frame, s);
}

void OnNet(FrameId frame, LoginFrameState& s, const FrameMsgPost* post) {
    // Posts that carry a handler are not for this frame.
    if (post->handler)
        return;
    switch (post->code) {
        case GC_NET_AUTH_STATUS:
            if (post->bytes < sizeof(uint32_t)) {
                LogMsg(LOG_ERROR, "Login screen: a territory report of %u bytes ignored",
                       post->bytes);
                return;
            }
            // Replaces the country hint as the source of the rating, so the rating children can
            // appear or vanish after the screen is shown.
            s.m_territory = int32_t(ActLoginPostWord(post));
            BuildRating(frame, s);
            return;
        case ACT_NET_MOTD:
            CreateMotd(frame);
            return;
        case GC_NET_CRED_SAVED:
        case GC_NET_CRED_DELETED:
            // A short answer counts as a failure, just like a nonzero error word. Neither stops
            // the login, which goes on below.
            if (post->bytes < sizeof(uint32_t) || ActLoginPostWord(post)) {
                LogMsg(LOG_ERROR, "Failed to store credentials, resetting save password flag");
                // With the flag off, the next accepted login takes the branch in OnAccepted that
                // deletes stored credentials. A failed deletion leaves the flag as it is.
                if (post->code == GC_NET_CRED_SAVED && PrefIsInitialized())
                    PrefSetFlag(PREF_FLAG_SAVE_PASSWORD, 0);
            }
            // Only the answer this frame's login waits for goes on.
            if (s.m_credentialPending) {
                // Cleared before going on, so a second answer cannot run StepC twice for one
                // login.
                s.m_credentialPending = false;
                StepC(frame, s);
            }
            return;
        default:
            return;
    }
}

void RaiseChangedName(FrameId frame, uintptr_t data) {
    const auto* change = reinterpret_cast<const GcChangeNameResult*>(data);
    // Each buffer is zeroed and one unit longer than ACT_LOGIN_NAME_CHARS, which terminates a name
    // of that full length. Without change data both names stay empty.
    char16_t oldName[ACT_LOGIN_NAME_CHARS + 1] = {};
    char16_t newName[ACT_LOGIN_NAME_CHARS + 1] = {};
    if (change) {
        std::memcpy(oldName, change->oldName, sizeof(change->oldName));
        std::memcpy(newName, change->newName, sizeof(change->newName));
    }
    TextBuffer text;
    UiErrorCreateBox(frame, 0,
                     TextEncodeFormatBuf(&text, TEXT_CHANGED_NAME,
                                         {TextStr(TEXT_PARAM_STR1, oldName),
                                          TextStr(TEXT_PARAM_STR1 + 1, newName)}),
                     (NOTICE_BOX_STYLES & UI_ERROR_BOX_LINK) != 0, false);
}

// Resumes the login sequence from a child's notify. The meaning of an id depends on the child that
// raised it: 7 accepts in one dialog and cancels in another, so the child code is tested first.
void FrLoginOnNotify(FrameId frame, LoginFrameState& s, const FrameMsgNotify* n) {
    const uint32_t id = n->notifyId;
    switch (n->childCode) {
        case ACT_FR_LOGIN_CHILD_HIDE_UI:
            // Ids 8 and 9 are the two positions of the switch and store 1 and 0; FrLoginOnCreate
            // reads the same preference back to set the check mark.
            if ((id == 8 || id == 9) && PrefIsInitialized())
                PrefSetFlag(PREF_FLAG_AUTO_HIDE_UI, id == 8 ? 1 : 0);
            return;
        case ACT_FR_LOGIN_CHILD_OPTIONS:
            if (id == 7)
                FrameBroadcastMsg(UI_MSG_OPEN_OPTIONS, 0, 0);
            return;
        case ACT_FR_LOGIN_CHILD_EMAIL_NOTICE:
            // The notice follows a resent validation mail. Closing it continues the login that was
            // held up by the e-mail status.
            if (id == 7)
                StepC(frame, s);
            return;
        case ACT_FR_LOGIN_CHILD_ERROR:
            if (id == 7) {
                // An error can come while the matrix card dialog is open, so both are removed
                // before the login dialog returns. Removing a child that is absent does nothing.
                FrLoginDestroyChild(frame, ACT_FR_LOGIN_CHILD_ERROR);
                FrLoginDestroyChild(frame,
                                    ACT_FR_LOGIN_CHILD_DIALOG_FIRST + ACT_FR_LOGIN_DLG_MATRIX_CARD);
                LogoutAndShowLogin(frame);
            }
            return;
        case ACT_FR_LOGIN_CHILD_DIALOG_FIRST + ACT_FR_LOGIN_DLG_EULA:
            if (id == ACT_DLG_EULA_NOTIFY_ACCEPTED) {
                // Only the low byte of the notify data is the version: 0x103 gives 3.
                const uint32_t version = uint32_t(n->notifyData & 0xff);
                LogMsg(LOG_DEBUG, "Login screen: licence terms %u accepted", version);
                ActLoginAcceptEula(version);
                FrLoginDestroyChild(frame, n->childCode);
                // Goes to StepD and not back to StepC: m_login.flag still holds the old version,
                // so StepC would open the same terms again.
                StepD(frame, s);
            } else if (id == ACT_DLG_EULA_NOTIFY_DECLINED) {
                FrLoginDestroyChild(frame, n->childCode);
                LogoutAndShowLogin(frame);
            }
            return;
        case ACT_FR_LOGIN_CHILD_DIALOG_FIRST + ACT_FR_LOGIN_DLG_LOGIN:
            switch (id) {
                case ACT_DLG_LOGIN_NOTIFY_ACCEPTED:
                    OnAccepted(frame, s, reinterpret_cast<const ActLoginAccepted*>(n->notifyData));
                    return;
                case ACT_FR_LOGIN_NOTIFY_EDIT_ACCOUNT:
                    FrameNotifyParent(frame, ACT_FR_LOGIN_NOTIFY_EDIT_ACCOUNT, n->notifyData, 0);
                    return;
                case ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT:
                case ACT_DLG_LOGIN_NOTIFY_ONE_TIME_CODE: {
                    HideLogin(frame);
                    ShowMotd(frame, false);
                    const bool choose = id == ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT;
                    // Choosing an account can follow a one-time code, whose dialog then has to
                    // make way; the login dialog stays, hidden.
                    if (choose)
                        FrLoginDestroyChild(frame, ACT_FR_LOGIN_CHILD_DIALOG_FIRST +
                                                       ACT_FR_LOGIN_DLG_ONE_TIME_CODE);
                    const uint32_t dialog =
                        choose ? ACT_FR_LOGIN_DLG_CHOOSE_ACCOUNT : ACT_FR_LOGIN_DLG_ONE_TIME_CODE;
                    const DialogRow& row = DIALOGS[dialog];
                    // Only the one-time code dialog is given the notify data; the account chooser
                    // is created with 0.
                    FrLoginCreateDialog(frame, ACT_FR_LOGIN_CHILD_DIALOG_FIRST + dialog, row.proc,
                                        row.name, row.classParam, 1, 0, choose ? 0 : n->notifyData);
                    return;
                }
                default:
                    return;
            }
        case ACT_FR_LOGIN_CHILD_DIALOG_FIRST + ACT_FR_LOGIN_DLG_RENAME:
            if (id == 7 || id == 8) {
                FrLoginDestroyChild(frame, n->childCode);
                // Both outcomes end the session: after a change the player has to log in with the
                // new name, after a cancel the login that led here is dropped.
                ActLoginLogout();
                // The old entries are cleared while the dialog is still hidden, so they do not
                // reappear after a changed name.
                if (id == 7)
                    FrameSendMsg(LoginDialog(frame), ACT_DLG_LOGIN_MSG_CLEAR, 0, 0);
                ShowLogin(frame);
                if (id == 7)
                    RaiseChangedName(frame, n->notifyData);
            }
            return;
        case ACT_FR_LOGIN_CHILD_DIALOG_FIRST + ACT_FR_LOGIN_DLG_VALIDATION_ERROR:
            // Tested before the dialog is destroyed, so an unknown id leaves it open.
            if (id < 7 || id > 10)
                return;
            FrLoginDestroyChild(frame, n->childCode);
            if (id == 7) {
                OpenDialog(frame, ACT_FR_LOGIN_DLG_RENAME, 0, 0);
            } else if (id == 8) {
                LogoutAndShowLogin(frame);
            } else if (id == 9) {
                // The player goes on in spite of the e-mail status, so the sequence picks up at
                // the licence terms.
                StepC(frame, s);
            } else if (id == 10) {
                // No logout here: the login stays accepted behind the notice, and closing the
                // notice leads on to StepC.
                ShowLogin(frame);
                char16_t email[ACT_LOGIN_NAME_CHARS + 1] = {};
                // The name comes from this frame's own copy, since the payload of the accepted
                // login is no longer at hand.
                std::memcpy(email, s.m_login.accountName, sizeof(s.m_login.accountName));
                const bool hide = PrefIsInitialized() && PrefGetFlag(PREF_FLAG_HIDE_ACCOUNT_NAME);
                TextBuffer text;
                UiErrorCreateBox(
                    frame, ACT_FR_LOGIN_CHILD_EMAIL_NOTICE,
                    TextEncodeFormatBuf(
                        &text, TEXT_VALIDATION_NOTICE,
                        {TextStr(TEXT_PARAM_STR1, hide ? UI_ERROR_HIDDEN_NAME : email)}),
                    (NOTICE_BOX_STYLES & UI_ERROR_BOX_LINK) != 0, false);
            }
            return;
        case ACT_FR_LOGIN_CHILD_DIALOG_FIRST + ACT_FR_LOGIN_DLG_CHOOSE_ACCOUNT:
            if (id == 7 || id == 8) {
                // The name is used before the dialog that supplied it is destroyed.
                if (id == 7 && n->notifyData)
                    ActLoginSelectAccount(reinterpret_cast<const char16_t*>(n->notifyData));
                FrLoginDestroyChild(frame, n->childCode);
                // Leaving the chooser also cancels the portal request; after a choice the request
                // must go on, so only the dialog is closed.
                if (id == 8)
                    ActLoginCancel(CANCEL_PORTAL);
                ShowLogin(frame);
            }
            return;
        case ACT_FR_LOGIN_CHILD_DIALOG_FIRST + ACT_FR_LOGIN_DLG_ONE_TIME_CODE:
            // A dialog already on its way out (the accepted login destroys
            // it) has nothing more to say.
            if (id == 7 && Dialog(frame, ACT_FR_LOGIN_DLG_ONE_TIME_CODE)) {
                FrLoginDestroyChild(frame, n->childCode);
                ActLoginCancel(CANCEL_PORTAL);
                ShowLogin(frame);
            }
            return;
        case ACT_FR_LOGIN_CHILD_DIALOG_FIRST + ACT_FR_LOGIN_DLG_PLATFORM_ACCOUNT_LINK:
            if (id == 7) {
                // Ends the login as StepD does, with the link dialog's answer recorded first.
                s.m_platformLogin = uint32_t(n->notifyData);
                FrameEnable(frame, false);
                FrameNotifyParent(frame, ACT_FR_LOGIN_NOTIFY_DONE,
                                  reinterpret_cast<uintptr_t>(&s.m_login), 0);
            }
            return;
        default:
            return;
    }
}

// Builds the children and brings the state up to date. The login dialog comes before the steps
// that show it, and listening for posts before the first reading of the territory.
void FrLoginOnCreate(FrameId frame, LoginFrameState& s) {
    TextBuffer coded;
    if (const FrameId hide =
            FrameCreate(frame, 0, ACT_FR_LOGIN_CHILD_HIDE_UI, UiCtlHideUiProc, 0, u"HideUi")) {
        FramePushClass(hide, UiCtlBackgroundProc, HIDE_UI_BACKGROUND);
        FrameSetLayer(hide, 1);
        CtlBtnSetChecked(hide, PrefIsInitialized() && PrefGetFlag(PREF_FLAG_AUTO_HIDE_UI));
    }
    OpenDialog(frame, ACT_FR_LOGIN_DLG_LOGIN, 0, s.createParam);
    if (const FrameId options = FrameCreate(
            frame, STYLE_OPTIONS, ACT_FR_LOGIN_CHILD_OPTIONS, UiCtlBtnProc,
            reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, TEXT_OPTIONS)), u"OptionsBtn"))
        FrameSetLayer(options, 1);
    if (const FrameId bar =
            FrameCreate(frame, 0, ACT_FR_LOGIN_CHILD_BOTTOM_BAR, BottomBarProc, 0, u"BottomBar"))
        FrameSetLayer(bar, -1);
    s.m_territory = -1;
    // The hint is 1 for user country 1 and 0 for any other, and is used only while no territory is
    // known.
    s.m_countryHint = ActLoginUserCountry() == 1 ? 1 : 0;
    // Listening starts before the current detail is read, so a territory report arriving in
    // between is not missed.
    FrameRegisterMsg(frame, FRAME_MSG_POST);
    s.m_territory = ActLoginStatusDetail();
    BuildRating(frame, s);
    s.m_emailStatus = 0;
    s.m_platformLogin = 0;
    // Tested because ShowLogin asserts that the dialog exists, while its creation above may have
    // failed.
    if (Dialog(frame, ACT_FR_LOGIN_DLG_LOGIN))
        ShowLogin(frame);
    CreateMotd(frame);
    FrameApplyForm(frame, u"ActFrLogin");
    FrameRegisterMsg(frame, FRAME_MSG_LANGUAGE);
    FrameGamepadRequestFocus(frame);
    LogMsg(LOG_DEBUG, "Login screen: shown (territory %d, login dialog %s)", s.m_territory,
           Dialog(frame, ACT_FR_LOGIN_DLG_LOGIN) ? "open" : "missing");
}

}  // namespace

ActFrLoginLogo ActFrLoginGetLogo(uint32_t textLanguage, uint32_t userLanguage) {
    // Value 6 in either argument wins over 7: text language 7 with user language 6 gives 164309
    // with offset 0. The last pair serves when neither value appears.
    if (textLanguage == 6 || userLanguage == 6)
        return {164309, 0};
    if (textLanguage == 7 || userLanguage == 7)
        return {199311, 26};
    return {382140, 33};
}

uint32_t ActFrLoginProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* state = reinterpret_cast<LoginFrameState*>(*hdr->param);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!state, "!obj");
            // The default handling runs before the state exists, so a message reaching the frame
            // during it finds a null state; the cases below test for that.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            state = new LoginFrameState;
            *hdr->param = reinterpret_cast<uintptr_t>(state);
            // Kept twice: the state's copy goes to the login dialog, and the frame's user data is
            // what ActFrLoginGetAccount returns.
            state->createParam = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            FrameSetUserData(frame, state->createParam);
            FrLoginOnCreate(frame, *state);
            return result;
        }
        case FRAME_MSG_DESTROY:
            ASSERT_TEXT(state, "obj");
            // The login result is wiped before its memory is released. Pointers handed out by the
            // done notify or ActFrLoginGetResult end here.
            OsSecureZero(&state->m_login, sizeof(state->m_login));
            delete state;
            *hdr->param = 0;
            break;
        // The private request of FrLoginStateOf. It answers null before create and after destroy.
        case FRAME_MSG_EX + 1100:
            if (p2)
                *reinterpret_cast<LoginFrameState**>(p2) = state;
            return 0;
        case FRAME_MSG_DRAW:
            if (state && p1)
                DrawLogo(frame, reinterpret_cast<const FrameMsgDraw*>(p1));
            break;
        case FRAME_MSG_LANGUAGE:
            // Drops the drawn content, which includes a logo chosen for the former language.
            FrameContentClear(frame);
            break;
        case FRAME_MSG_POST:
            if (state && p1)
                OnNet(frame, *state, reinterpret_cast<const FrameMsgPost*>(p1));
            return 0;
        case FRAME_MSG_NOTIFY:
            if (state && p1)
                FrLoginOnNotify(frame, *state, reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Lets a caller outside start the login with a given password. The pointer is passed on unchanged;
// the result is the login dialog's answer, or 0 without a frame or a live login dialog.
uint32_t ActFrLoginSubmit(FrameId frame, const char16_t* password) {
    const FrameId dialog = frame ? Dialog(frame, ACT_FR_LOGIN_DLG_LOGIN) : 0;
    return dialog ? FrameSendMsg(dialog, ACT_DLG_LOGIN_MSG_LOGIN,
                                 reinterpret_cast<uintptr_t>(password), 0)
                  : 0;
}

// Returns the create parameter. The class is checked because user data means something else on
// other frames; these get 0.
uintptr_t ActFrLoginGetAccount(FrameId frame) {
    return FrameHasClass(frame, ActFrLoginProc) ? FrameGetUserData(frame) : 0;
}

// The pointer leads into the frame's state and is valid only until the frame is destroyed. Before
// an accepted login it points to an all-zero result, so a non-null return does not prove that
// someone is logged in.
const GcLoginResult* ActFrLoginGetResult(FrameId frame) {
    const LoginFrameState* state = FrLoginStateOf(frame);
    return state ? &state->m_login : nullptr;
}
