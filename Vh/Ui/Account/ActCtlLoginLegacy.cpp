// The login control, its host and the account edit (see ActCtlLoginLegacy.h).
#include "Vh/Ui/Account/ActCtlLoginLegacy.h"

#include "Base/Os/Credential.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Net/GameLib/NameRules.h"
#include "Vh/Net/Cli/GcPlatform.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Account/ActLogin.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiError.h"

#include <cstring>

namespace {

// Texts.
constexpr uint32_t TEXT_ACCOUNT = 171;
constexpr uint32_t TEXT_PASSWORD = 172;
constexpr uint32_t TEXT_REMEMBER = 175;
constexpr uint32_t TEXT_REMEMBER_PASSWORD = 79567;
constexpr uint32_t TEXT_TAB = 89218;
// Styles.
constexpr uint32_t STYLE_LABEL = 0x20000;
constexpr uint32_t STYLE_CHECK = 0x10000;
constexpr uint32_t STYLE_ACCOUNT = 0x4000000;
// STYLE_ACCOUNT plus the STYLE_PASSWORD bit: 0x4000000 | 0x1000000. The account edit thus shares a
// style bit with the password edit while the name is to be hidden.
constexpr uint32_t STYLE_ACCOUNT_HIDDEN = 0x5000000;
constexpr uint32_t STYLE_PASSWORD = 0x1000000;
// Added by ActAccountEditProc itself at class creation, so whoever creates the edit need not pass
// it.
constexpr uint32_t STYLE_ACCOUNT_EDIT_EXTRA = 0x400000;
constexpr uint32_t STYLE_SUFFIX = 0x20100;
constexpr uint32_t STYLE_HOST_PAGES = 0x22300;
constexpr uint32_t SUFFIX_COLOR = 0x60ffffff;
constexpr int32_t LABEL_TEXT_STYLE = 8;
constexpr uint32_t CLASS_INVALID = 1;
// Shown as the hint of the empty password edit while a stored password is in use. Its length is
// fixed, so it tells nothing about the length of the real one.
constexpr char16_t HIDDEN_PASSWORD[] = u"********";
// The private message that hands the control the stored credentials.
constexpr uint32_t MSG_STORED = FRAME_MSG_EX + 1100;         // p1 const GcSavedCredentials*
// This message and the next let code outside a window procedure reach the state: the procedure
// writes its state pointer through p2. StateOf and AccountOf are the senders.
constexpr uint32_t MSG_STATE = FRAME_MSG_EX + 1101;          // p2 LoginState**
constexpr uint32_t ACCOUNT_MSG_STATE = FRAME_MSG_EX + 1102;  // p2 AccountState**

// m_remembered means that the stored password is to be used in place of a typed one. It is already
// 1 while the stored credentials are being read, with m_password still empty, so code that needs a
// usable password has to test both. OnStored then either fills m_password or sets m_remembered
// back to 0.
struct LoginState {
    uint32_t m_remembered = 0;
    char16_t m_password[ACT_LOGIN_PASSWORD_CHARS] = {};
    ~LoginState() {
        // Wiped through OsSecureZero because a compiler may drop a plain fill of memory that is
        // about to die.
        OsSecureZero(m_password, sizeof(m_password));
    }
};

// suffixCode is the suffix last shown behind the typed name. ActAccountEditGetFullText appends
// from it, so the name sent agrees with the name seen.
struct AccountState {
    uint32_t territory = ACT_LOGIN_TERRITORIES;  // none set yet
    uint32_t suffixCode = 0;
};

// --- The account edit

AccountState* AccountOf(FrameId edit) {
    AccountState* state = nullptr;
    if (edit && FrameHasClass(edit, ActAccountEditProc))
        FrameSendMsg(edit, ACCOUNT_MSG_STATE, 0, reinterpret_cast<uintptr_t>(&state));
    return state;
}

// Picks the suffix in a fixed order: none if the user typed an '@', then by territory, then by
// text language, then by the login status detail. With "ann" and territory 1 the code is 5 in
// whatever language; with "ann@" it is 0 in whatever territory.
uint32_t SuffixCodeFor(FrameId edit, const AccountState& state) {
    // One element longer than the edit's character limit, so a name of full length still has its
    // terminator.
    char16_t text[ACT_LOGIN_NAME_CHARS + 1] = {};
    CtlEditGetText(edit, text, ACT_LOGIN_NAME_CHARS + 1);
    for (const char16_t* c = text; *c; ++c)
        if (*c == u'@')
            return 0;
    // While no territory is set the value is ACT_LOGIN_TERRITORIES, and the choice falls through
    // to the language.
    if (state.territory == 2)
        return 6;
    if (state.territory == 1)
        return 5;
    switch (ActLoginTextLanguage()) {
        case 1:
            return 1;
        case 6:
            return 3;
        case 8:
            return 4;
        default: {
            // Details 1, 3 and 4 serve directly as suffix codes; with another detail there is no
            // suffix.
            const int32_t detail = ActLoginStatusDetail();
            return detail == 1 || detail == 3 || detail == 4 ? uint32_t(detail) : 0;
        }
    }
}

// Brings the suffix label in line with the current code: creates it when a suffix is needed,
// destroys it when none is. The label's user data holds the code it shows, so typing that leaves
// the code alone does not encode the text again. force skips that comparison.
void UpdateSuffix(FrameId edit, AccountState& state, bool force) {
    const uint32_t code = SuffixCodeFor(edit, state);
    FrameId suffix = FrameGetChild(edit, ACT_ACCOUNT_EDIT_CHILD_SUFFIX);
    if (!code) {
        if (suffix)
            FrameDestroy(suffix);
        state.suffixCode = 0;
        // The label's place depends on the typed text, so a layout is asked for even when the code
        // stays the same.
        FrameInvalidateLayout(edit);
        return;
    }
    if (!suffix) {
        suffix =
            FrameCreate(edit, STYLE_SUFFIX, ACT_ACCOUNT_EDIT_CHILD_SUFFIX, CtlTextProc, 0, nullptr);
        if (!suffix)
            return;
        CtlTextSetColor(suffix, SUFFIX_COLOR);
        // A new label has no text yet, so it must get one whatever its user data says.
        force = true;
    }
    if (force || FrameGetUserData(suffix) != code) {
        TextBuffer coded;
        CtlTextSetText(suffix,
                       TextEncodeFormatBuf(&coded, UI_TEXT_LITERAL,
                                           {TextStr(TEXT_PARAM_STR1, ActLoginSuffixText(code))}));
        FrameSetUserData(suffix, code);
    }
    state.suffixCode = code;
    FrameInvalidateLayout(edit);
}

// Marks the characters an e-mail address cannot hold.
void UpdateMarks(FrameId edit) {
    // Builds one class per character, 0 for allowed and CLASS_INVALID for not, and hands the whole
    // list to the edit. Characters are only marked; the text stays as typed. Empty text sends a
    // list of length 0.
    char16_t text[ACT_LOGIN_NAME_CHARS + 1] = {};
    CtlEditGetText(edit, text, ACT_LOGIN_NAME_CHARS + 1);
    uint32_t classes[ACT_LOGIN_NAME_CHARS] = {};
    uint32_t count = 0;
    for (; count < ACT_LOGIN_NAME_CHARS && text[count]; ++count) {
        // Lowered first, so a capital is judged like its small letter.
        const char16_t c = CharToLower(text[count]);
        classes[count] = ValidateEmailChar(c, EMAIL_OPTION_EXTENDED) ? 0 : CLASS_INVALID;
    }
    // list and classes live on the stack and are valid only during the call, so this has to be a
    // direct send.
    const CtlEditCharClasses list{count, classes};
    FrameSendMsg(edit, CTL_EDIT_MSG_SET_CHAR_CLASSES, reinterpret_cast<uintptr_t>(&list), 0);
}

// Puts the suffix label right behind the typed text. Called from the layout message after the
// edit's own layout, and does nothing without a label.
void LayoutSuffix(FrameId edit) {
    const FrameId suffix = FrameGetChild(edit, ACT_ACCOUNT_EDIT_CHILD_SUFFIX);
    if (!suffix)
        return;
    char16_t text[ACT_LOGIN_NAME_CHARS + 1] = {};
    CtlEditGetText(edit, text, ACT_LOGIN_NAME_CHARS + 1);
    float frame[4];
    float client[4];
    float clip[4];
    FrameGetRects(edit, frame, client, clip);
    // Stays zero for empty text, which places the suffix 4 units from the left.
    float bounds[4] = {0, 0, 0, 0};
    if (text[0])
        FrameMeasureText(edit, text, StrLen(text), client, 0, FRAME_TEXT_STYLE_DEFAULT, bounds);
    const float width = client[2] - client[0];
    const float height = client[3] - client[1];
    // Text width plus a gap of 4. In a client area 200 wide, text of width 60 gives x = 64 and
    // leaves 136 for the label; text of width 250 gives x = 254 and a label width of 0, not a
    // negative one.
    const float x = bounds[2] - bounds[0] + 4;
    const float offset[2] = {x, 0};
    const float size[2] = {width > x ? width - x : 0, height};
    FrameSetRect(suffix, offset, size);
}

// --- The login control

LoginState* StateOf(FrameId control) {
    LoginState* state = nullptr;
    if (control && FrameHasClass(control, ActCtlLoginProc))
        FrameSendMsg(control, MSG_STATE, 0, reinterpret_cast<uintptr_t>(&state));
    return state;
}

FrameId CtlLoginLegacyChild(FrameId frame, uint32_t code) {
    return FrameGetChild(frame, code);
}

// A missing edit counts as empty.
uint32_t TextLength(FrameId edit) {
    return edit ? CtlEditGetTextLength(edit) : 0;
}

// Whether a login could be submitted. An account name is required; beyond that, one of three
// things is enough: a typed password, a stored password that has arrived, or a backslash in the
// full account name, which needs no password.
bool IsComplete(FrameId frame, const LoginState& s) {
    const FrameId account = CtlLoginLegacyChild(frame, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
    if (!TextLength(account))
        return false;
    if (TextLength(CtlLoginLegacyChild(frame, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD)))
        return true;
    // The second test matters while the stored credentials are being read: m_remembered is 1 then,
    // but there is no password yet.
    if (s.m_remembered && s.m_password[0])
        return true;
    char16_t full[ACT_LOGIN_NAME_CHARS] = {};
    ActAccountEditGetFullText(account, full, ACT_LOGIN_NAME_CHARS);
    for (const char16_t* c = full; *c; ++c)
        if (*c == u'\\')
            return true;
    return false;
}

// Tells the parent the present state, whether it changed or not. Has to be called after each step
// that may alter the answer of IsComplete.
void ReportComplete(FrameId frame, const LoginState& s) {
    FrameNotifyParent(frame, ACT_CTL_LOGIN_NOTIFY_COMPLETE, IsComplete(frame, s) ? 1 : 0, 0);
}

// Ends the use of the stored password: clears the flag, wipes the copy and removes the hint that
// stood for it. The saved credentials and the preference are not touched. A second call does
// nothing.
void Forget(FrameId frame, LoginState& s) {
    if (!s.m_remembered)
        return;
    s.m_remembered = 0;
    OsSecureZero(s.m_password, sizeof(s.m_password));
    if (const FrameId password = CtlLoginLegacyChild(frame, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD))
        FrameSendMsg(password, CTL_EDIT_MSG_SET_HINT, 0, 0);
}

// With a remembered password the edit shows only the hint, so there is no typed text to remove.
void EmptyTypedPassword(FrameId frame, const LoginState& s) {
    if (s.m_remembered)
        return;
    if (const FrameId password = CtlLoginLegacyChild(frame, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD))
        CtlEditSetText(password, u"");
}

// The account comes first, but only if it is enabled, so a locked account sends the focus on to
// the password. With a remembered password that edit needs no input and the focus stays where it
// is.
void FocusEmpty(FrameId frame, const LoginState& s) {
    const FrameId account = CtlLoginLegacyChild(frame, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
    if (account && FrameIsEnabled(account) && !TextLength(account)) {
        FrameSetKeyFocus(account);
        return;
    }
    if (!s.m_remembered)
        if (const FrameId password = CtlLoginLegacyChild(frame, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD))
            FrameSetKeyFocus(password);
}

// Used at creation and again by RebuildAccount. The style that hides the name is chosen here, when
// the frame is created, which is why a change of that preference replaces the edit.
FrameId CreateAccountEdit(FrameId frame, uint32_t styles, const char16_t* text) {
    const uint32_t editStyles = PrefIsInitialized() && PrefGetFlag(PREF_FLAG_HIDE_ACCOUNT_NAME)
                                    ? STYLE_ACCOUNT_HIDDEN
                                    : STYLE_ACCOUNT;
    const FrameId edit = FrameCreate(frame, editStyles, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT,
                                     ActAccountEditProc, 0, u"EditAccount");
    if (!edit)
        return 0;
    FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, ACT_LOGIN_NAME_CHARS, 0);
    if (text && text[0])
        CtlEditSetText(edit, text);
    if (styles & ACT_CTL_LOGIN_STYLE_ACCOUNT_LOCKED)
        FrameEnable(edit, false);
    return edit;
}

// Returns 0 when the frame could not be created. The encoded label comes from a local buffer,
// which has to live until FrameCreate returns.
FrameId CreateCheck(FrameId frame, uint32_t code, uint32_t textId, const char16_t* name,
                    bool checked) {
    TextBuffer coded;
    const FrameId box =
        FrameCreate(frame, STYLE_CHECK, code, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, textId)), name);
    if (box)
        CtlBtnSetChecked(box, checked);
    return box;
}

FrameId CtlLoginLegacyCreateLabel(FrameId frame, uint32_t code, uint32_t textId,
                                  const char16_t* name) {
    TextBuffer coded;
    const FrameId label =
        FrameCreate(frame, STYLE_LABEL, code, CtlTextProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, textId)), name);
    if (label)
        FrameSetTextStyle(label, LABEL_TEXT_STYLE);
    return label;
}

// Without initialized preferences each flag reads as 0, and SetPref drops its write, so the
// control also works without them.
uint32_t CtlLoginLegacyPref(uint32_t flag) {
    return PrefIsInitialized() ? PrefGetFlag(flag) : 0;
}

void SetPref(uint32_t flag, uint32_t value) {
    if (PrefIsInitialized())
        PrefSetFlag(flag, value);
}

// Receives the stored credentials. The control may have been destroyed since the read was asked
// for, so the frame id is checked for validity and class before use. The data goes on as a message
// because the state is reached through the window procedure.
void OnStoredRead(const GcSavedCredentials* stored, uintptr_t param) {
    const auto frame = FrameId(param);
    if (FrameIsValid(frame) && FrameHasClass(frame, ActCtlLoginProc))
        FrameSendMsg(frame, MSG_STORED, reinterpret_cast<uintptr_t>(stored), 0);
}

// Decides between the stored password and a typed one. stored may be null, and an error, an empty
// field or another account name all count as no match. In each case the password edit becomes
// usable and the parent gets a fresh report.
void OnStored(FrameId frame, LoginState& s, const GcSavedCredentials* stored) {
    const FrameId account = CtlLoginLegacyChild(frame, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
    const FrameId password = CtlLoginLegacyChild(frame, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD);
    // Read now and not when the read began, so a name the user changed meanwhile does not get the
    // password of another account.
    char16_t typed[ACT_LOGIN_NAME_CHARS + 1] = {};
    if (account)
        CtlEditGetText(account, typed, ACT_LOGIN_NAME_CHARS + 1);
    // The stored name must end within its field; the password too.
    const bool nameEnds = stored &&
                          std::memchr(stored->loginName, 0, sizeof(stored->loginName)) != nullptr &&
                          StrLen(stored->loginName) < ACT_LOGIN_NAME_CHARS;
    // Searches the whole password field for its terminator; a field filled to the last character
    // without one is no match.
    bool passwordEnds = false;
    if (stored)
        for (uint32_t i = 0; i < ACT_LOGIN_PASSWORD_CHARS && !passwordEnds; ++i)
            passwordEnds = stored->password[i] == 0;
    // Since an empty stored password is no match, m_remembered is 1 after this function only with
    // a password in m_password.
    const bool match = stored && !stored->error && nameEnds && passwordEnds &&
                       stored->loginName[0] && stored->password[0] &&
                       !StrCmp(stored->loginName, typed, ACT_LOGIN_NAME_CHARS);
    if (match) {
        StrCopy(s.m_password, stored->password, ACT_LOGIN_PASSWORD_CHARS);
        s.m_remembered = 1;
        if (password) {
            TextBuffer coded;
            FrameSendMsg(password, CTL_EDIT_MSG_SET_HINT,
                         reinterpret_cast<uintptr_t>(TextEncodeFormatBuf(
                             &coded, UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, HIDDEN_PASSWORD)})),
                         0);
        }
    } else {
        // Creation set the flag in advance, so it has to be taken back here when nothing usable
        // came.
        s.m_remembered = 0;
        OsSecureZero(s.m_password, sizeof(s.m_password));
    }
    // Undoes the disabling done at creation while the read was under way, whatever its result.
    if (password)
        FrameEnable(password, true);
    ReportComplete(frame, s);
    // Automatic login needs a matching stored password. The submit comes after ReportComplete, so
    // the parent already knows the control is complete.
    if (s.m_remembered && ParamGetFlag(PARAM_FLAG_AUTOLOGIN))
        FrameNotifyParent(frame, ACT_CTL_LOGIN_NOTIFY_SUBMIT, 0, 0);
}

// Builds the children and then picks one of two starts: with the save-password preference it reads
// the stored credentials and leaves the focus alone, otherwise it focuses the first field to fill.
void CtlLoginLegacyOnCreate(FrameId frame, uint32_t styles, LoginState& s,
                            const ActCtlLoginCreate* create) {
    FrameSetMouseFlags(frame, 0, ~0u);
    CtlLoginLegacyCreateLabel(frame, ACT_CTL_LOGIN_CHILD_TXT_ACCOUNT, TEXT_ACCOUNT, u"TxtAccount");
    // An empty address is treated like a missing one, so the later choice of focus needs only a
    // null test.
    const char16_t* email = create->email && create->email[0] ? create->email : nullptr;
    CreateAccountEdit(frame, styles, email);
    if (!(styles & ACT_CTL_LOGIN_STYLE_NO_REMEMBER))
        CreateCheck(frame, ACT_CTL_LOGIN_CHILD_REMEMBER, TEXT_REMEMBER, u"BtnRemember",
                    CtlLoginLegacyPref(PREF_FLAG_EMAIL_ADDRESS) != 0);
    CtlLoginLegacyCreateLabel(frame, ACT_CTL_LOGIN_CHILD_TXT_PASSWORD, TEXT_PASSWORD,
                              u"TxtPassword");
    const FrameId password = FrameCreate(frame, STYLE_PASSWORD, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD,
                                         UiCtlEditProc, 0, u"EditPassword");
    // One less than the array size, since ACT_LOGIN_PASSWORD_CHARS includes the terminator. The
    // account limit does not, which is why its buffers are one longer.
    if (password)
        FrameSendMsg(password, CTL_EDIT_MSG_SET_MAX_CHARS, ACT_LOGIN_PASSWORD_CHARS - 1, 0);
    s.m_remembered = 0;
    // Without the boxes m_remembered stays 0 even if the preference is set, so no stored
    // credentials are read.
    if (!(styles & ACT_CTL_LOGIN_STYLE_NO_REMEMBER)) {
        CreateCheck(frame, ACT_CTL_LOGIN_CHILD_REMEMBER_PASSWORD, TEXT_REMEMBER_PASSWORD,
                    u"BtnRememberPass", CtlLoginLegacyPref(PREF_FLAG_SAVE_PASSWORD) != 0);
        s.m_remembered = CtlLoginLegacyPref(PREF_FLAG_SAVE_PASSWORD) ? 1 : 0;
    }
    if (s.m_remembered) {
        // Kept disabled until OnStored runs, so nothing is typed that the stored password would
        // then override.
        if (password)
            FrameEnable(password, false);
        ActLoginReadCredentials(OnStoredRead, frame);
    } else if (!GcPlatformIsSteamDeck()) {
        // A given address leaves only the password to type. On a Steam Deck no field takes the
        // focus here.
        const FrameId target =
            email ? password : CtlLoginLegacyChild(frame, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
        if (target)
            FrameSetKeyFocus(target);
    }
    // Applied once the children exist. RebuildAccount has to apply it again for the edit it
    // replaces.
    FrameApplyForm(frame, u"ActCtlLogin");
    // Without this the procedure would not hear of the preference that hides the account name.
    FrameRegisterMsg(frame, PREF_MSG_FLAG);
}

// Replaces the account edit so that it takes the style for the current preference, and carries
// over the typed text and the territory.
void RebuildAccount(FrameId frame, uint32_t styles) {
    char16_t text[ACT_LOGIN_NAME_CHARS + 1] = {};
    uint32_t territory = ACT_LOGIN_TERRITORIES;
    if (const FrameId old = CtlLoginLegacyChild(frame, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT)) {
        // Text and territory have to be read before FrameDestroy, because the edit's state is
        // deleted with it.
        CtlEditGetText(old, text, ACT_LOGIN_NAME_CHARS + 1);
        if (const AccountState* account = AccountOf(old))
            territory = account->territory;
        FrameDestroy(old);
    }
    const FrameId edit = CreateAccountEdit(frame, styles, text);
    // A territory that was never set must not be sent: the edit asserts that the value is below
    // ACT_LOGIN_TERRITORIES.
    if (edit && territory < ACT_LOGIN_TERRITORIES)
        FrameSendMsg(edit, ACT_ACCOUNT_EDIT_MSG_SET_TERRITORY, territory, 0);
    FrameApplyForm(frame, u"ActCtlLogin");
}

void CtlLoginLegacyOnNotify(FrameId frame, LoginState& s, const FrameMsgNotify* n) {
    switch (n->childCode) {
        case ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT:
        case ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD:
            if (n->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                // A change in either edit ends the use of the stored password, since it belongs to
                // the name it was read for. The report follows, because the control may be
                // incomplete now.
                Forget(frame, s);
                ReportComplete(frame, s);
            } else if (n->notifyId == CTL_EDIT_NOTIFY_TAB) {
                // There are only two stops, so Tab moves to the other edit.
                const uint32_t other = n->childCode == ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT
                                           ? ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD
                                           : ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT;
                if (const FrameId target = CtlLoginLegacyChild(frame, other))
                    FrameSetKeyFocus(target);
            }
            return;
        case ACT_CTL_LOGIN_CHILD_REMEMBER:
            if (n->notifyId == CTLBTN_NOTIFY_CHECKED) {
                SetPref(PREF_FLAG_EMAIL_ADDRESS, 1);
            } else if (n->notifyId == CTLBTN_NOTIFY_UNCHECKED) {
                // Saving the password implies saving the address. Turning the address off
                // therefore turns the password off too, both the preference and its box.
                SetPref(PREF_FLAG_EMAIL_ADDRESS, 0);
                SetPref(PREF_FLAG_SAVE_PASSWORD, 0);
                if (const FrameId box =
                        CtlLoginLegacyChild(frame, ACT_CTL_LOGIN_CHILD_REMEMBER_PASSWORD))
                    CtlBtnSetChecked(box, false);
            }
            return;
        case ACT_CTL_LOGIN_CHILD_REMEMBER_PASSWORD:
            if (n->notifyId == CTLBTN_NOTIFY_CHECKED) {
                // The other half of that rule: turning on the password turns on the address.
                SetPref(PREF_FLAG_SAVE_PASSWORD, 1);
                SetPref(PREF_FLAG_EMAIL_ADDRESS, 1);
                if (const FrameId box = CtlLoginLegacyChild(frame, ACT_CTL_LOGIN_CHILD_REMEMBER))
                    CtlBtnSetChecked(box, true);
            } else if (n->notifyId == CTLBTN_NOTIFY_UNCHECKED) {
                SetPref(PREF_FLAG_SAVE_PASSWORD, 0);
                if (s.m_remembered) {
                    Forget(frame, s);
                    ReportComplete(frame, s);
                }
            }
            return;
        default:
            return;
    }
}

// Runs after the default handling and sets both edits to match the control, except that a locked
// account stays disabled.
void OnEnable(FrameId frame, uint32_t styles, const LoginState& s, bool enable) {
    const FrameId account = CtlLoginLegacyChild(frame, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
    if (const FrameId password = CtlLoginLegacyChild(frame, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD))
        FrameEnable(password, enable);
    if (account)
        FrameEnable(account, enable && !(styles & ACT_CTL_LOGIN_STYLE_ACCOUNT_LOCKED));
    if (!enable) {
        // Takes the focus away only if it lies on the control or below it; focus elsewhere in the
        // interface is left alone.
        const FrameId focus = FrameGetKeyFocus();
        if (focus && (focus == frame || FrameIsAncestor(frame, focus)))
            FrameSetKeyFocus(0);
        return;
    }
    // With a name present and a password remembered there is nothing to type, so the focus is not
    // moved.
    if (account && !(TextLength(account) && s.m_remembered))
        FrameSetKeyFocus(account);
}

uint32_t CtlLoginLegacyOnControl(FrameId frame, LoginState& s, uint32_t msg, uintptr_t p1,
                                 uintptr_t p2) {
    const FrameId account = CtlLoginLegacyChild(frame, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
    switch (msg) {
        case ACT_CTL_LOGIN_MSG_GET_CREDENTIALS: {
            auto* out = reinterpret_cast<ActLoginCredentials*>(p1);
            if (!out)
                return 0;
            // Wiped first, so a missing edit leaves an empty string in the result instead of old
            // data.
            OsSecureZero(out, sizeof(*out));
            if (account)
                ActAccountEditGetFullText(account, out->name, ACT_LOGIN_NAME_CHARS);
            // The stored password takes the place of the edit's text, which is empty while the
            // hint is shown.
            if (s.m_remembered)
                StrCopy(out->password, s.m_password, ACT_LOGIN_PASSWORD_CHARS);
            else if (const FrameId password =
                         CtlLoginLegacyChild(frame, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD))
                CtlEditGetText(password, out->password, ACT_LOGIN_PASSWORD_CHARS);
            return 1;
        }
        case ACT_CTL_LOGIN_MSG_CLEAR:
            // Only a typed password is emptied directly; a remembered one is left to the handling
            // of account changes.
            if (!s.m_remembered) {
                EmptyTypedPassword(frame, s);
                ReportComplete(frame, s);
            }
            if (account) {
                CtlEditSetText(account, u"");
                FrameSetKeyFocus(account);
            }
            // Sent after the account is emptied, so the parent's last word is that the control is
            // not complete.
            ReportComplete(frame, s);
            return 0;
        case ACT_CTL_LOGIN_MSG_FORGET_TYPED:
            if (!s.m_remembered) {
                EmptyTypedPassword(frame, s);
                ReportComplete(frame, s);
            }
            return 0;
        case ACT_CTL_LOGIN_MSG_IS_COMPLETE: {
            // Answered both as the return value and through p2, which may be null.
            const uint32_t complete = IsComplete(frame, s) ? 1 : 0;
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = complete;
            return complete;
        }
        case ACT_CTL_LOGIN_MSG_FOCUS_ACCOUNT:
            if (account)
                FrameSetKeyFocus(account);
            return 0;
        case ACT_CTL_LOGIN_MSG_FOCUS_EMPTY:
            FocusEmpty(frame, s);
            return 0;
        case ACT_CTL_LOGIN_MSG_SET_TERRITORY:
            if (account)
                FrameSendMsg(account, ACT_ACCOUNT_EDIT_MSG_SET_TERRITORY, p1, 0);
            return 0;
        default:
            return 0;
    }
}

// --- The host

FrameId HostPage(FrameId host) {
    const FrameId pages = FrameGetChild(host, 0);
    if (!pages)
        return 0;
    const uint32_t pageCode = CtlPageGetCurrent(pages);
    return pageCode == uint32_t(-1) ? 0 : CtlPageGetPageFrame(pages, pageCode);
}

}  // namespace

// Extends the standard edit: UiCtlEditProc is the base and gets what is not answered here. The
// state hangs on the frame's parameter from create to destroy, and the handlers between test it
// for null.
uint32_t ActAccountEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* state = reinterpret_cast<AccountState*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->baseProc = UiCtlEditProc;
            *create->styles |= STYLE_ACCOUNT_EDIT_EXTRA;
            return 0;
        }
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!state, "!obj");
            *hdr->param = reinterpret_cast<uintptr_t>(new AccountState);
            // The suffix depends on the text language, so the edit has to hear when that changes.
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_LANGUAGE);
            break;
        case FRAME_MSG_DESTROY:
            ASSERT_TEXT(state, "obj");
            delete state;
            *hdr->param = 0;
            break;
        case ACCOUNT_MSG_STATE:
            if (p2)
                *reinterpret_cast<AccountState**>(p2) = state;
            return 0;
        case FRAME_MSG_NOTIFY_SELF: {
            // The base goes first, so that the updates below read the text after the change.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (state && n && n->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
                UpdateMarks(hdr->frameId);
                UpdateSuffix(hdr->frameId, *state, false);
            }
            return result;
        }
        // Text set by code needs the same marks and suffix as typed text, again after the base has
        // stored it.
        case CTL_EDIT_MSG_SET_TEXT: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            if (state) {
                UpdateMarks(hdr->frameId);
                UpdateSuffix(hdr->frameId, *state, false);
            }
            return result;
        }
        case ACT_ACCOUNT_EDIT_MSG_SET_TERRITORY:
            ASSERT_TEXT(p1 < ACT_LOGIN_TERRITORIES, "territory < LOGIN_TERRITORIES");
            if (state) {
                state->territory = uint32_t(p1);
                // Forced, so the label's text is encoded again even if the code comes out the
                // same.
                UpdateSuffix(hdr->frameId, *state, true);
            }
            return 0;
        case FRAME_MSG_LANGUAGE:
            if (state)
                UpdateSuffix(hdr->frameId, *state, false);
            break;
        case FRAME_MSG_LAYOUT: {
            // The edit lays itself out first; LayoutSuffix then measures against the resulting
            // client area.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            LayoutSuffix(hdr->frameId);
            return result;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// chars counts the terminator, and with chars above 0 the result is an empty string if there is no
// edit. A frame of another class gives its text without a suffix.
void ActAccountEditGetFullText(FrameId edit, char16_t* out, uint32_t chars) {
    if (!chars)
        return;
    out[0] = 0;
    if (!edit)
        return;
    CtlEditGetText(edit, out, chars);
    const AccountState* state = AccountOf(edit);
    if (const char16_t* suffix = state ? ActLoginSuffixText(state->suffixCode) : nullptr) {
        const uint32_t length = StrLen(out);
        // Skipped when not even one character would fit, otherwise cut to the space left. With
        // chars 10 and "ann", 3 + 1 < 10 leaves 7 elements: 6 characters of suffix and the
        // terminator. With 9 characters typed nothing is added.
        if (length + 1 < chars)
            StrCopy(out + length, suffix, chars - length);
    }
}

uint32_t ActAccountEditGetSuffixCode(FrameId edit) {
    const AccountState* state = AccountOf(edit);
    return state ? state->suffixCode : 0;
}

uint32_t ActCtlLoginProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* state = reinterpret_cast<LoginState*>(*hdr->param);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefDlgProc;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!state, "!obj");
            // p1 points at a word that in turn holds the address of the ActCtlLoginCreate.
            const auto* param = reinterpret_cast<const uintptr_t*>(p1);
            const auto* create =
                param ? reinterpret_cast<const ActCtlLoginCreate*>(*param) : nullptr;
            ASSERT_TEXT(create, "msg.createParam");
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            // Stored in the frame before the children are built, because notifications and stored
            // credentials come back through this procedure and are ignored while the state is
            // null.
            state = new LoginState;
            *hdr->param = reinterpret_cast<uintptr_t>(state);
            CtlLoginLegacyOnCreate(frame, hdr->styles, *state, create);
            return result;
        }
        case FRAME_MSG_DESTROY:
            ASSERT_TEXT(state, "obj");
            delete state;  // wipes the password
            *hdr->param = 0;
            break;
        case MSG_STATE:
            if (p2)
                *reinterpret_cast<LoginState**>(p2) = state;
            return 0;
        case MSG_STORED:
            if (state)
                OnStored(frame, *state, reinterpret_cast<const GcSavedCredentials*>(p1));
            return 0;
        case FRAME_MSG_NOTIFY:
            if (state && p1)
                CtlLoginLegacyOnNotify(frame, *state, reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_ENABLE: {
            // The default handling comes first; OnEnable then adjusts the edits and the focus.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            if (state)
                OnEnable(frame, hdr->styles, *state, p1 != 0);
            return result;
        }
        case PREF_MSG_FLAG: {
            const auto* value = reinterpret_cast<const PrefMsgValue*>(p1);
            if (state && value && value->pref == PREF_FLAG_HIDE_ACCOUNT_NAME)
                RebuildAccount(frame, hdr->styles);
            return 0;
        }
        default:
            if (state && hdr->msgId >= ACT_CTL_LOGIN_MSG_GET_CREDENTIALS &&
                hdr->msgId <= ACT_CTL_LOGIN_MSG_SET_TERRITORY)
                return CtlLoginLegacyOnControl(frame, *state, hdr->msgId, p1, p2);
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Points into the live state, so it is valid only as long as the control and is overwritten when
// the password is forgotten. Null for a frame that is not a login control.
const char16_t* ActCtlLoginPasswordStorage(FrameId control) {
    const LoginState* state = StateOf(control);
    return state ? state->m_password : nullptr;
}

// Also true while the stored credentials are still being read, so it does not promise that a
// password is there.
bool ActCtlLoginIsRemembered(FrameId control) {
    const LoginState* state = StateOf(control);
    return state && state->m_remembered;
}

// Wraps the login control in a page control with one page. Notifications travel up to the host's
// parent, control messages travel down to the current page, so a user can address the host as if
// it were the login control.
uint32_t ActCtlLoginHostProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId host = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            // The word given to the host is passed on unchanged as the page's parameter, where
            // ActCtlLoginProc expects its ActCtlLoginCreate.
            const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            const FrameId pages = FrameCreate(host, STYLE_HOST_PAGES, 0, UiCtlPageProc, 0, nullptr);
            if (pages) {
                TextBuffer tab;
                const CtlPageItem item{reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&tab, TEXT_TAB)),
                                       hdr->styles & ACT_CTL_LOGIN_HOST_PAGE_STYLES, 0,
                                       ActCtlLoginProc, param};
                CtlPageAddPage(pages, item);
            }
            return result;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (!n || n->childCode != 0)
                return 0;
            if (n->notifyId == CTL_PAGE_NOTIFY_SELECTED) {
                if (const FrameId page = HostPage(host)) {
                    // Has to precede the question below, so that the answer reflects the emptied
                    // password.
                    FrameSendMsg(page, ACT_CTL_LOGIN_MSG_FORGET_TYPED, 0, 0);
                    const uint32_t complete =
                        FrameSendMsg(page, ACT_CTL_LOGIN_MSG_IS_COMPLETE, 0, 0);
                    FrameNotifyParent(host, ACT_CTL_LOGIN_NOTIFY_COMPLETE, complete, 0);
                }
            } else if (n->notifyId == CTL_PAGE_NOTIFY_PAGE_NOTIFY && n->notifyData) {
                const auto* record = reinterpret_cast<const CtlPageNotifyRecord*>(n->notifyData);
                // Ids up to 6 end here; those from 7 on go to the parent with their first
                // argument, and the second is sent as 0.
                if (record->notifyId > 6)
                    FrameNotifyParent(host, record->notifyId, record->p1, 0);
            }
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            if (const FrameId pages = FrameGetChild(host, 0)) {
                const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
                const float offset[2] = {0, 0};
                // The page control fills the whole client area.
                const float size[2] = {layout->clientWidth, layout->clientHeight};
                FrameSetRect(pages, offset, size);
            }
            return result;
        }
        default:
            if (hdr->msgId >= ACT_CTL_LOGIN_MSG_GET_CREDENTIALS &&
                hdr->msgId <= ACT_CTL_LOGIN_MSG_SET_TERRITORY) {
                // The range test covers the control messages from first to last, the same range
                // ActCtlLoginProc accepts. With no current page the answer is 0.
                const FrameId page = HostPage(host);
                return page ? FrameSendMsg(page, hdr->msgId, p1, p2) : 0;
            }
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
