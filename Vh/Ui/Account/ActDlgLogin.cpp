// The login dialog (see ActDlgLogin.h).
#include "Vh/Ui/Account/ActDlgLogin.h"

#include "Base/Os/Credential.h"
#include "Base/Os/Install.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Text/Text.h"
#include "Net/DiagLib/DiagDlg.h"
#include "Net/GameLib/NameRules.h"
#include "Vh/Friend/Friend.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Account/ActCtlLoginLegacy.h"
#include "Vh/Ui/Account/ActLogin.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Dialog/DlgNetCancel.h"
#include "Vh/Ui/UiError.h"
#include "Vh/Ui/UiRoot.h"

#include <cstring>

namespace {

constexpr uint32_t TEXT_LOGIN = 173;
constexpr uint32_t TEXT_TERRITORY = 47364;
constexpr uint32_t TEXT_FORGOT = 177;
constexpr uint32_t TEXT_NET_DIAG = 82770;
constexpr uint32_t STYLE_BTN_LOGIN = 0x444002;
constexpr int32_t BTN_LOGIN_TEXT_STYLE = 1;
constexpr float TERRITORY_LIST_HEIGHT = 100;
constexpr uint32_t LINK_COLOR = 0xffffeab8;
constexpr uint32_t LINK_HOVER_COLOR = 0xfffff5df;
constexpr uint32_t EMAIL_FLAGS = EMAIL_OPTION_NO_DOT | EMAIL_OPTION_EXTENDED;
constexpr float BAD_EMAIL_BOX_SIZE = 500;
constexpr uint32_t SOUND_FADE_MS = 100;
constexpr uint32_t DLG_LOGIN_CANCEL_PORTAL = 1;
constexpr uint32_t LANGUAGE_CHINESE_SIMPLIFIED = 7;

// The territory entries: text, value, the server territory that selects it.
struct TerritoryEntry {
    uint32_t text;
    uint32_t value;
    int32_t server;
};
constexpr TerritoryEntry TERRITORIES[ACT_LOGIN_TERRITORIES] = {
    {47369, 0, 7},
    {47368, 1, 5},
    {47759, 2, 6},
};

struct DialogState {
    uint32_t emailStatus = 0;
};

FrameId DlgLoginChild(FrameId frame, uint32_t code) {
    const FrameId child = FrameGetChild(frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

FrameId LoginControl(FrameId frame) {
    const FrameId login = DlgLoginChild(frame, ACT_DLG_LOGIN_CHILD_LOGIN);
    ASSERT_TEXT(login, "loginId");
    return login;
}

bool Busy(FrameId frame) {
    return DlgLoginChild(frame, ACT_DLG_LOGIN_CHILD_WAIT) != 0;
}

void UpdateLoginButton(FrameId frame) {
    const uint32_t complete =
        FrameSendMsg(LoginControl(frame), ACT_CTL_LOGIN_MSG_IS_COMPLETE, 0, 0);
    if (const FrameId button = DlgLoginChild(frame, ACT_DLG_LOGIN_CHILD_BTN_LOGIN))
        FrameEnable(button, complete != 0);
}

// Step E: ready for the next attempt.
void Ready(FrameId frame) {
    FrameEnable(frame, true);
    const FrameId login = LoginControl(frame);
    FrameEnable(login, true);
    UpdateLoginButton(frame);
    FrameSendMsg(login, ACT_CTL_LOGIN_MSG_FORGET_TYPED, 0, 0);
    FrameSendMsg(login, ACT_CTL_LOGIN_MSG_FOCUS_EMPTY, 0, 0);
}

void StartLogin(FrameId frame, const char16_t* name, const char16_t* password) {
    FrameEnable(frame, false);
    FrameEnable(LoginControl(frame), false);
    char16_t checked[ACT_LOGIN_NAME_CHARS + 1] = {};
    if (ValidateEmail(checked, name ? name : u"", ACT_LOGIN_NAME_CHARS + 1, EMAIL_FLAGS)) {
        TextBuffer text;
        const FrameId box =
            UiErrorCreateBox(frame, ACT_DLG_LOGIN_CHILD_ERROR,
                             TextEncodeFormatBuf(&text, ACT_DLG_LOGIN_TEXT_BAD_EMAIL,
                                                 {TextStr(TEXT_PARAM_STR1, checked)}),
                             false, true);
        if (box) {
            const float size[2] = {BAD_EMAIL_BOX_SIZE, BAD_EMAIL_BOX_SIZE};
            FrameSetSize(box, size);
        }
        LogMsg(LOG_DEBUG, "Login dialog: the account name is not an e-mail address");
        return;
    }
    FrameCreate(frame, 0, ACT_DLG_LOGIN_CHILD_WAIT, DlgNetCancelProc, 0, nullptr);
    FrameRegisterMsg(frame, FRAME_MSG_POST);
    FriendClear();
    const char16_t* character = ParamGetString(PARAM_STRING_CHARACTER);
    ActLoginPortalLogin(name, password, character && character[0] ? character : nullptr);
}

// Logs in with the control's credentials (and the given password instead of
// the control's when there is one).
void LoginWithControl(FrameId frame, const char16_t* password) {
    ActLoginCredentials credentials;
    OsSecureZero(&credentials, sizeof(credentials));
    FrameSendMsg(LoginControl(frame), ACT_CTL_LOGIN_MSG_GET_CREDENTIALS,
                 reinterpret_cast<uintptr_t>(&credentials), 0);
    StartLogin(frame, credentials.name, password ? password : credentials.password);
    OsSecureZero(&credentials, sizeof(credentials));
}

void SetTerritoryChoice(FrameId frame) {
    int32_t server = 5;
    if (ActLoginTextLanguage() != LANGUAGE_CHINESE_SIMPLIFIED) {
        server = ActLoginStatusDetail();
        if (server != 5 && server != 6)
            server = 7;
    }
    for (uint32_t i = 0; i < ACT_LOGIN_TERRITORIES; ++i) {
        if (TERRITORIES[i].server != server)
            continue;
        if (const FrameId list = DlgLoginChild(frame, ACT_DLG_LOGIN_CHILD_TERRITORY))
            for (uint32_t index = 0; index < CtlDropListGetCount(list); ++index)
                if (CtlDropListGetItemData(list, index) == TERRITORIES[i].value)
                    CtlDropListSelect(list, index);
        FrameSendMsg(LoginControl(frame), ACT_CTL_LOGIN_MSG_SET_TERRITORY, TERRITORIES[i].value, 0);
    }
    const int32_t installed = ActLoginInstallTerritory();
    const bool show =
        installed == 5 || installed == 6 || ActLoginTextLanguage() == LANGUAGE_CHINESE_SIMPLIFIED;
    FrameShowOptional(DlgLoginChild(frame, ACT_DLG_LOGIN_CHILD_TERRITORY), show);
    FrameShowOptional(DlgLoginChild(frame, ACT_DLG_LOGIN_CHILD_TERRITORY_TEXT), show);
}

FrameId CreateLink(FrameId frame, uint32_t code, uint32_t textId, const char16_t* name) {
    TextBuffer coded;
    const FrameId link =
        FrameCreate(frame, 0, code, CtlTextBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, textId)), name);
    if (link) {
        CtlTextBtnSetColor(link, LINK_COLOR);
        CtlTextBtnSetHoverColor(link, LINK_HOVER_COLOR);
    }
    return link;
}

void DlgLoginOnCreate(FrameId frame, DialogState& s) {
    // The remembered values, replaced by the command line's.
    const bool remember = PrefIsInitialized() && PrefGetFlag(PREF_FLAG_EMAIL_ADDRESS);
    const char16_t* email = remember ? PrefGetString(PREF_STRING_EMAIL) : u"";
    const char16_t* character = remember ? PrefGetString(PREF_STRING_SECURITY_CHARACTER) : u"";
    if (const char16_t* text = ParamGetString(PARAM_STRING_EMAIL); text && text[0])
        email = text;
    if (const char16_t* text = ParamGetString(PARAM_STRING_CHARACTER); text && text[0])
        character = text;
    const ActCtlLoginCreate create{email, character};
    const FrameId login = FrameCreate(frame, 0, ACT_DLG_LOGIN_CHILD_LOGIN, ActCtlLoginHostProc,
                                      reinterpret_cast<uintptr_t>(&create), u"Login");
    FrameSetLayer(login, -1);
    TextBuffer coded;
    const FrameId button =
        FrameCreate(frame, STYLE_BTN_LOGIN, ACT_DLG_LOGIN_CHILD_BTN_LOGIN, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, TEXT_LOGIN)), u"BtnLogin");
    if (button)
        FrameSetTextStyle(button, BTN_LOGIN_TEXT_STYLE);
    const FrameId list =
        FrameCreate(frame, 0, ACT_DLG_LOGIN_CHILD_TERRITORY, UiCtlDropListProc, 0, u"DrpTerritory");
    if (list) {
        FrameSetLayer(list, 1);
        CtlDropListSetListHeight(list, TERRITORY_LIST_HEIGHT);
        for (const TerritoryEntry& entry : TERRITORIES)
            CtlDropListAddItem(list, TextEncodeIdBuf(&coded, entry.text), entry.value);
    }
    const FrameId label = FrameCreate(
        frame, 0, ACT_DLG_LOGIN_CHILD_TERRITORY_TEXT, CtlTextProc,
        reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, TEXT_TERRITORY)), u"TxtTerritory");
    FrameSetLayer(label, 1);
    CreateLink(frame, ACT_DLG_LOGIN_CHILD_FORGOT, TEXT_FORGOT, u"BtnForgot");
    FrameCreate(frame, 0, ACT_DLG_LOGIN_CHILD_SUPPORT, UiCtlUrlProc, ACT_DLG_LOGIN_URL_SUPPORT,
                u"UrlSupport");
    CreateLink(frame, ACT_DLG_LOGIN_CHILD_NET_DIAG, TEXT_NET_DIAG, u"BtnNetDiag");
    SetTerritoryChoice(frame);
    s.emailStatus = 0;
    FrameApplyForm(frame, u"ActDlgLogin");
    FrameRegisterMsg(frame, FRAME_MSG_LANGUAGE);
}

void RunNetDiag() {
    SndStopAll(SOUND_FADE_MS);
    SndMusicFadeOutAll(SOUND_FADE_MS);
    char16_t folder[260] = {};
    InstallGetUserDataPath(folder, 260);
    char16_t path[260] = {};
    PathCombine(path, folder, u"NetworkDiag.log", 260);
    OsCreateDirectory(folder);
    DiagRun(path);
}

// Whether the portal listed game accounts to choose from.
bool AliasesListed() {
    TArray<GcPortalAlias> aliases;
    ActLoginGetAliases(&aliases);
    return aliases.Count() != 0;
}

// The login result of net code 14.
void OnAccountLogin(FrameId frame, DialogState& s, const void* data, uint32_t bytes) {
    GcLoginResult result;
    std::memset(&result, 0, sizeof(result));
    std::memcpy(&result, data, bytes < sizeof(result) ? bytes : sizeof(result));
    if (result.error == GC_PORTAL_LOGIN_TOO_MANY && AliasesListed()) {
        // Several game accounts: the login waits for the player's choice,
        // and its result (or the cancel's) comes here again.
        LogMsg(LOG_DEBUG, "Login dialog: the portal account has several game accounts");
        FrameNotifyParent(frame, ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT, 0, 0);
        return;
    }
    if (const FrameId wait = DlgLoginChild(frame, ACT_DLG_LOGIN_CHILD_WAIT))
        FrameDestroy(wait);
    FrameUnregisterMsg(frame, FRAME_MSG_POST);
    if (result.error)
        LogMsg(LOG_DEBUG, "OnAccountLogin err=%u", result.error);
    switch (result.error) {
        case GC_TRANS_ERROR_NONE: {
            if (PrefIsInitialized()) {
                // The e-mail at its fixed place, bounded by its field.
                char16_t email[ACT_LOGIN_NAME_CHARS + 1] = {};
                std::memcpy(email, result.accountName, sizeof(result.accountName));
                PrefSetString(PREF_STRING_EMAIL,
                              PrefGetFlag(PREF_FLAG_EMAIL_ADDRESS) ? email : u"");
                PrefSetString(PREF_STRING_SECURITY_CHARACTER, u"");
                PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, 1);
            }
            MissionCliResetChapterMasks();
            const ActLoginAccepted accepted{&result, s.emailStatus, 0};
            FrameNotifyParent(frame, ACT_DLG_LOGIN_NOTIFY_ACCEPTED,
                              reinterpret_cast<uintptr_t>(&accepted), 0);
            return;
        }
        case GC_TRANS_ERROR_CANCELLED:
            Ready(frame);
            return;
        case ACT_DLG_LOGIN_ERROR_REPLACED: {
            GcLoginResult shown = result;
            shown.error = ACT_DLG_LOGIN_ERROR_SHOWN_AS;
            UiErrorShowCode(frame, ACT_DLG_LOGIN_CHILD_ERROR_SHOWN, GC_NET_LOGIN, &shown,
                            sizeof(shown));
            Ready(frame);
            return;
        }
        case ACT_DLG_LOGIN_ERROR_LOGOUT:
            ActLoginLogout();
            [[fallthrough]];
        default:
            UiErrorShowCode(frame, ACT_DLG_LOGIN_CHILD_ERROR, GC_NET_LOGIN, &result,
                            sizeof(result));
            return;
    }
}

void DlgLoginOnNet(FrameId frame, DialogState& s, const FrameMsgPost* post) {
    if (post->handler)
        return;
    switch (post->code) {
        case GC_NET_LOGIN:
            OnAccountLogin(frame, s, post->data, post->bytes);
            return;
        case GC_NET_LOGIN_KIND:
            if (post->bytes >= sizeof(uint32_t))
                std::memcpy(&s.emailStatus, post->data, sizeof(uint32_t));
            return;
        case GC_NET_PORTAL_SECOND_FACTOR: {
            uint32_t kind = 0;
            if (post->bytes >= sizeof(kind))
                std::memcpy(&kind, post->data, sizeof(kind));
            FrameNotifyParent(frame, ACT_DLG_LOGIN_NOTIFY_ONE_TIME_CODE, kind, 0);
            return;
        }
        default:
            return;
    }
}

void DlgLoginOnNotify(FrameId frame, const FrameMsgNotify* n) {
    switch (n->childCode) {
        case ACT_DLG_LOGIN_CHILD_LOGIN:
            if (n->notifyId == ACT_CTL_LOGIN_NOTIFY_COMPLETE) {
                if (const FrameId button = DlgLoginChild(frame, ACT_DLG_LOGIN_CHILD_BTN_LOGIN))
                    FrameEnable(button, n->notifyData != 0);
            } else if (n->notifyId == ACT_CTL_LOGIN_NOTIFY_SUBMIT && !Busy(frame)) {
                LoginWithControl(frame, nullptr);
            }
            return;
        case ACT_DLG_LOGIN_CHILD_BTN_LOGIN:
            if (n->notifyId == 7 && !Busy(frame))
                LoginWithControl(frame, nullptr);
            return;
        case ACT_DLG_LOGIN_CHILD_TERRITORY:
            if (n->notifyId == CTL_DROPLIST_NOTIFY_SELECTION) {
                const FrameId list = DlgLoginChild(frame, ACT_DLG_LOGIN_CHILD_TERRITORY);
                const uint32_t value =
                    list ? CtlDropListGetItemData(list, uint32_t(n->notifyData)) : 0;
                if (value < ACT_LOGIN_TERRITORIES)
                    FrameSendMsg(LoginControl(frame), ACT_CTL_LOGIN_MSG_SET_TERRITORY, value, 0);
            }
            return;
        case ACT_DLG_LOGIN_CHILD_FORGOT:
            if (n->notifyId == 7)
                UiLaunchUrlId(ACT_DLG_LOGIN_URL_FORGOT);
            return;
        case ACT_DLG_LOGIN_CHILD_NET_DIAG:
            if (n->notifyId == 7)
                RunNetDiag();
            return;
        case ACT_DLG_LOGIN_CHILD_WAIT:
            if (n->notifyId == DLG_NET_CANCEL_NOTIFY_CANCEL) {
                ActLoginCancel(DLG_LOGIN_CANCEL_PORTAL);
                if (const FrameId wait = DlgLoginChild(frame, ACT_DLG_LOGIN_CHILD_WAIT))
                    FrameEnable(wait, false);
            }
            return;
        case ACT_DLG_LOGIN_CHILD_ERROR:
            if (n->notifyId == UI_ERROR_NOTIFY_OK || n->notifyId == UI_ERROR_NOTIFY_OTHER) {
                if (const FrameId box = DlgLoginChild(frame, ACT_DLG_LOGIN_CHILD_ERROR))
                    FrameDestroy(box);
                Ready(frame);
            }
            return;
        default:
            return;
    }
}

}  // namespace

uint32_t ActDlgLoginProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* state = reinterpret_cast<DialogState*>(*hdr->param);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefDlgProc;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!state, "!obj");
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            state = new DialogState;
            *hdr->param = reinterpret_cast<uintptr_t>(state);
            DlgLoginOnCreate(frame, *state);
            return result;
        }
        case FRAME_MSG_DESTROY:
            ASSERT_TEXT(state, "obj");
            delete state;
            *hdr->param = 0;
            break;
        case FRAME_MSG_POST:
            if (state && p1)
                DlgLoginOnNet(frame, *state, reinterpret_cast<const FrameMsgPost*>(p1));
            return 0;
        case FRAME_MSG_NOTIFY:
            if (state && p1)
                DlgLoginOnNotify(frame, reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LANGUAGE:
            if (state)
                SetTerritoryChoice(frame);
            break;
        case FRAME_MSG_SHOW:
            if (state && !p1 && !Busy(frame))
                FrameSendMsg(LoginControl(frame), ACT_CTL_LOGIN_MSG_FORGET_TYPED, 0, 0);
            break;
        case ACT_DLG_LOGIN_MSG_LOGIN: {
            if (!state || Busy(frame))
                return 0;
            const auto* password = reinterpret_cast<const char16_t*>(p1);
            // The caller wipes its password; the copy made here goes too.
            char16_t copy[ACT_LOGIN_PASSWORD_CHARS] = {};
            StrCopy(copy, password ? password : u"", ACT_LOGIN_PASSWORD_CHARS);
            LoginWithControl(frame, copy);
            OsSecureZero(copy, sizeof(copy));
            return 1;
        }
        case ACT_DLG_LOGIN_MSG_CLEAR:
            return FrameSendMsg(LoginControl(frame), ACT_CTL_LOGIN_MSG_CLEAR, 0, 0);
        case ACT_DLG_LOGIN_MSG_FORGET_TYPED:
            return FrameSendMsg(LoginControl(frame), ACT_CTL_LOGIN_MSG_FORGET_TYPED, 0, 0);
        case ACT_DLG_LOGIN_MSG_GET_CREDENTIALS:
            return FrameSendMsg(LoginControl(frame), ACT_CTL_LOGIN_MSG_GET_CREDENTIALS, p1, 0);
        case ACT_DLG_LOGIN_MSG_RESET_FOCUS:
            if (state && !Busy(frame)) {
                FrameSendMsg(LoginControl(frame), ACT_CTL_LOGIN_MSG_FOCUS_EMPTY, 0, 0);
                UpdateLoginButton(frame);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

bool ActDlgLoginIsBusy(FrameId dialog) {
    return dialog && Busy(dialog);
}
