// The platform-native login dialog (see ActDlgLoginPlatformNative.h).
#include "Vh/Ui/Account/ActDlgLoginPlatformNative.h"

#include "Base/Os/Credential.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Net/GameLib/NameRules.h"
#include "Vh/Friend/Friend.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Account/ActCtlLoginLegacy.h"
#include "Vh/Ui/Account/ActDlgLogin.h"
#include "Vh/Ui/Account/ActLogin.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Dialog/DlgNetCancel.h"
#include "Vh/Ui/UiDlgMsg.h"
#include "Vh/Ui/UiError.h"
#include "Vh/Ui/UiRoot.h"

#include <cstring>

namespace {

constexpr uint32_t TEXT_HEADER = 79559;
constexpr uint32_t TEXT_READING_STORED = 79565;
constexpr uint32_t TEXT_STORED_LOGIN = 79566;
constexpr uint32_t TEXT_LOGIN_EXISTING = 79560;
constexpr uint32_t TEXT_ASK_CHECK = 79558;
constexpr uint32_t TEXT_NAME_HEADER = 79562;
constexpr uint32_t TEXT_NAME_DESCRIPTION = 79563;
constexpr uint32_t PLATFORM_TEXT_CANCEL = 345;
constexpr uint32_t PLATFORM_TEXT_LOGIN = 173;
constexpr uint32_t PLATFORM_TEXT_FORGOT = 177;
constexpr uint32_t TEXT_SUBMIT = 31;
constexpr uint32_t TEXT_CONFIRM = 32;
constexpr uint32_t TEXT_NO = 24;
constexpr uint32_t PLATFORM_TEXT_LOGGING_IN = 1;
constexpr uint32_t PLATFORM_TEXT_CREATE = 2;
constexpr uint32_t PLATFORM_TEXT_CREATING = 4;
constexpr uint32_t PLATFORM_TEXT_ASK = 8;
constexpr uint32_t PLATFORM_TEXT_USE_HELD = 9;
constexpr uint32_t STYLE_HEADER = 0x4000;
constexpr int32_t HEADER_TEXT_STYLE = 8;
constexpr uint32_t STYLE_STATE_TEXT = 0x24000;
constexpr uint32_t STYLE_PLATFORM_BUTTON = 0x640000;
constexpr uint32_t PLATFORM_BUTTON_MSG_ICON = 97;
constexpr uint32_t STYLE_ASK = 569392;
constexpr uint32_t STYLE_CANCEL = 0x440000;
constexpr uint32_t STYLE_LOGIN = 0x444002;
constexpr int32_t LOGIN_TEXT_STYLE = 1;
constexpr uint32_t STYLE_NAME_EDIT = 0x122000;
constexpr uint32_t NAME_READ_CHARS = 32;
constexpr uint32_t PLATFORM_LINK_COLOR = 0xffffeab8;
constexpr uint32_t PLATFORM_LINK_HOVER_COLOR = 0xfffff5df;
constexpr uint32_t PLATFORM_EMAIL_FLAGS = EMAIL_OPTION_NO_DOT | EMAIL_OPTION_EXTENDED;
constexpr float PLATFORM_BAD_EMAIL_BOX_SIZE = 500;
constexpr uint32_t PLATFORM_CANCEL_PORTAL = 1;
constexpr uint32_t METHOD_PLATFORM = 0;
constexpr uint32_t METHOD_ACCOUNT = 1;
constexpr uint32_t METHOD_LINKED = 2;
constexpr uint32_t MSG_GET_STATE = FRAME_MSG_EX + 1100;
constexpr const char16_t PLATFORM_FORM[] = u"ActDlgLoginPlatformNative";

FrameId PlatformChild(FrameId frame, uint32_t code) {
    const FrameId child = FrameGetChild(frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

void DestroyChild(FrameId frame, uint32_t code) {
    if (const FrameId child = PlatformChild(frame, code))
        FrameDestroy(child);
}

FrameId CreateButton(FrameId parent, uint32_t code, uint32_t styles, const char16_t* coded,
                     const char16_t* name) {
    return FrameCreate(parent, styles, code, UiCtlBtnProc, reinterpret_cast<uintptr_t>(coded),
                       name);
}

FrameId CreateText(FrameId parent, uint32_t code, uint32_t styles, const char16_t* coded,
                   const char16_t* name) {
    return FrameCreate(parent, styles, code, CtlTextProc, reinterpret_cast<uintptr_t>(coded), name);
}

// --- Panel: the choice of login type (state 4)

class CChooseLoginType : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_CENTER, true);
        layout->AddChild(ACT_DLG_PLATFORM_CHOOSE_EXISTING, L::PLACE_FILL, L::PLACE_START, true);
        layout->AddSpace(4, L::PLACE_START, L::PLACE_START);
        layout->AddChild(ACT_DLG_PLATFORM_CHOOSE_CREATE, L::PLACE_FILL, L::PLACE_START, true);
        layout->End();
    }

    void Create(bool hasResult) {
        TextBuffer coded;
        CreateButton(m_frameId, ACT_DLG_PLATFORM_CHOOSE_EXISTING, STYLE_PLATFORM_BUTTON,
                     TextEncodeIdBuf(&coded, TEXT_LOGIN_EXISTING), u"BtnLoginExisting");
        const FrameId create = CreateButton(
            m_frameId, ACT_DLG_PLATFORM_CHOOSE_CREATE, STYLE_PLATFORM_BUTTON,
            ActLoginPlatformText(hasResult ? PLATFORM_TEXT_USE_HELD : PLATFORM_TEXT_CREATE, &coded),
            u"BtnCreatePlatform");
        if (create)
            FrameSendMsg(create, PLATFORM_BUTTON_MSG_ICON, 0, 0);
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        if (hdr->msgId != FRAME_MSG_NOTIFY || !p1)
            return false;
        const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
        *result = 0;
        if (n->childCode == ACT_DLG_PLATFORM_CHOOSE_EXISTING &&
            n->notifyId == CTLBTN_NOTIFY_CLICKED) {
            if (PrefIsInitialized() && PrefGetFlag(PREF_FLAG_SUPPRESS_UNLINKED_ACCOUNT))
                FrameNotifyParent(m_frameId, 7, 0, 0);
            else
                Ask();
        } else if (n->childCode == ACT_DLG_PLATFORM_CHOOSE_CREATE &&
                   n->notifyId == CTLBTN_NOTIFY_CLICKED) {
            FrameNotifyParent(m_frameId, 8, 0, 0);
        } else if (n->childCode == ACT_DLG_PLATFORM_CHOOSE_ASK &&
                   n->notifyId == DLG_MSG_NOTIFY_BTN_5) {
            const FrameId ask = PlatformChild(m_frameId, ACT_DLG_PLATFORM_CHOOSE_ASK);
            if (ask && DlgMsgGetChecked(ask) && PrefIsInitialized())
                PrefSetFlag(PREF_FLAG_SUPPRESS_UNLINKED_ACCOUNT, 1);
            FrameNotifyParent(m_frameId, 7, 0, 0);
        }
        return true;
    }

private:
    // Whether the player means an existing game account rather than the
    // platform's own.
    void Ask() {
        if (PlatformChild(m_frameId, ACT_DLG_PLATFORM_CHOOSE_ASK))
            return;
        const FrameId ask = FrameCreate(m_frameId, STYLE_ASK, ACT_DLG_PLATFORM_CHOOSE_ASK,
                                        UiDlgMsgProc, 0, nullptr);
        if (!ask)
            return;
        TextBuffer coded;
        FrameSendMsg(ask, DLG_MSG_MSG_SET_TEXT,
                     reinterpret_cast<uintptr_t>(ActLoginPlatformText(PLATFORM_TEXT_ASK, &coded)),
                     0);
        FrameSendMsg(ask, DLG_MSG_MSG_SET_BTN_5_TEXT,
                     reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, TEXT_CONFIRM)), 0);
        FrameSendMsg(ask, DLG_MSG_MSG_SET_BTN_2_TEXT,
                     reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, TEXT_NO)), 0);
        FrameSendMsg(ask, DLG_MSG_MSG_SET_CHECK_TEXT,
                     reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, TEXT_ASK_CHECK)), 0);
    }
};

uint32_t ChooseLoginTypeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const uint32_t result = CtlInstanceProc<CChooseLoginType>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId))
        CtlInstance::Ptr<CChooseLoginType>(*hdr)->Create(
            p1 && *reinterpret_cast<const uintptr_t*>(p1) != 0);
    return result;
}

// --- Panel: log in with an existing game account (state 5)

class CLoginExisting : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true);
        layout->AddChild(ACT_DLG_PLATFORM_EXISTING_LOGIN, L::PLACE_FILL, L::PLACE_START, true);
        layout->BeginRow(L::PLACE_FILL, L::PLACE_START, true);
        layout->AddChild(ACT_DLG_PLATFORM_EXISTING_FORGOT, L::PLACE_START, L::PLACE_CENTER, true);
        layout->AddChild(ACT_DLG_PLATFORM_EXISTING_SUPPORT, L::PLACE_END, L::PLACE_CENTER, true);
        layout->End();
        layout->BeginRow(L::PLACE_END, L::PLACE_END, true);
        layout->AddChild(ACT_DLG_PLATFORM_EXISTING_CANCEL, L::PLACE_START, L::PLACE_CENTER, true);
        layout->AddSpace(4, L::PLACE_START, L::PLACE_CENTER);
        layout->AddChild(ACT_DLG_PLATFORM_EXISTING_BTN_LOGIN, L::PLACE_START, L::PLACE_CENTER,
                         true);
        layout->End();
        layout->End();
    }

    void Create() {
        // The remembered values, replaced by the command line's (as the
        // login dialog takes them).
        const bool remember = PrefIsInitialized() && PrefGetFlag(PREF_FLAG_EMAIL_ADDRESS);
        const char16_t* email = remember ? PrefGetString(PREF_STRING_EMAIL) : u"";
        const char16_t* character = remember ? PrefGetString(PREF_STRING_SECURITY_CHARACTER) : u"";
        if (const char16_t* text = ParamGetString(PARAM_STRING_EMAIL); text && text[0])
            email = text;
        if (const char16_t* text = ParamGetString(PARAM_STRING_CHARACTER); text && text[0])
            character = text;
        const ActCtlLoginCreate create{email, character};
        FrameCreate(m_frameId, 0, ACT_DLG_PLATFORM_EXISTING_LOGIN, ActCtlLoginHostProc,
                    reinterpret_cast<uintptr_t>(&create), u"Login");
        TextBuffer coded;
        CreateButton(m_frameId, ACT_DLG_PLATFORM_EXISTING_CANCEL, STYLE_CANCEL,
                     TextEncodeIdBuf(&coded, PLATFORM_TEXT_CANCEL), u"ButtonCancel");
        if (const FrameId login =
                CreateButton(m_frameId, ACT_DLG_PLATFORM_EXISTING_BTN_LOGIN, STYLE_LOGIN,
                             TextEncodeIdBuf(&coded, PLATFORM_TEXT_LOGIN), u"ButtonLogin"))
            FrameSetTextStyle(login, LOGIN_TEXT_STYLE);
        if (const FrameId forgot = FrameCreate(
                m_frameId, 0, ACT_DLG_PLATFORM_EXISTING_FORGOT, CtlTextBtnProc,
                reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&coded, PLATFORM_TEXT_FORGOT)),
                u"ButtonForgot")) {
            CtlTextBtnSetColor(forgot, PLATFORM_LINK_COLOR);
            CtlTextBtnSetHoverColor(forgot, PLATFORM_LINK_HOVER_COLOR);
        }
        FrameCreate(m_frameId, 0, ACT_DLG_PLATFORM_EXISTING_SUPPORT, UiCtlUrlProc,
                    ACT_DLG_LOGIN_URL_SUPPORT, u"UrlSupport");
        Enable(true);
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        *result = 0;
        if (hdr->msgId == ACT_DLG_PLATFORM_PANEL_MSG_ENABLE) {
            Enable(p1 != 0);
            return true;
        }
        if (hdr->msgId != FRAME_MSG_NOTIFY || !p1)
            return false;
        const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
        switch (n->childCode) {
            case ACT_DLG_PLATFORM_EXISTING_LOGIN:
                if (n->notifyId == ACT_CTL_LOGIN_NOTIFY_COMPLETE)
                    UpdateLogin();
                else if (n->notifyId == ACT_CTL_LOGIN_NOTIFY_SUBMIT && Complete())
                    Submit();
                break;
            case ACT_DLG_PLATFORM_EXISTING_CANCEL:
                if (n->notifyId == CTLBTN_NOTIFY_CLICKED)
                    FrameNotifyParent(m_frameId, 7, 0, 0);
                break;
            case ACT_DLG_PLATFORM_EXISTING_BTN_LOGIN:
                if (n->notifyId == CTLBTN_NOTIFY_CLICKED)
                    Submit();
                break;
            case ACT_DLG_PLATFORM_EXISTING_FORGOT:
                if (n->notifyId == 7)
                    UiLaunchUrlId(ACT_DLG_LOGIN_URL_FORGOT);
                break;
            default:
                break;
        }
        return true;
    }

private:
    FrameId LoginControl() const {
        return PlatformChild(m_frameId, ACT_DLG_PLATFORM_EXISTING_LOGIN);
    }
    bool Complete() const {
        const FrameId login = LoginControl();
        return login && FrameSendMsg(login, ACT_CTL_LOGIN_MSG_IS_COMPLETE, 0, 0) != 0;
    }
    void UpdateLogin() {
        if (const FrameId button = PlatformChild(m_frameId, ACT_DLG_PLATFORM_EXISTING_BTN_LOGIN))
            FrameEnable(button, FrameIsEnabled(m_frameId) && Complete());
    }
    void Enable(bool enable) {
        FrameEnable(m_frameId, enable);
        const FrameId login = LoginControl();
        if (login)
            FrameEnable(login, enable);
        if (const FrameId cancel = PlatformChild(m_frameId, ACT_DLG_PLATFORM_EXISTING_CANCEL))
            FrameEnable(cancel, enable);
        UpdateLogin();
        if (enable && login)
            FrameSendMsg(login, ACT_CTL_LOGIN_MSG_FOCUS_EMPTY, 0, 0);
    }
    void Submit() {
        ActLoginCredentials credentials;
        OsSecureZero(&credentials, sizeof(credentials));
        if (const FrameId login = LoginControl())
            FrameSendMsg(login, ACT_CTL_LOGIN_MSG_GET_CREDENTIALS,
                         reinterpret_cast<uintptr_t>(&credentials), 0);
        FrameNotifyParent(m_frameId, 8, reinterpret_cast<uintptr_t>(&credentials), 0);
        OsSecureZero(&credentials, sizeof(credentials));
    }
};

uint32_t LoginExistingProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const uint32_t result = CtlInstanceProc<CLoginExisting>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId))
        CtlInstance::Ptr<CLoginExisting>(*hdr)->Create();
    return result;
}

// --- Panel: the display name of a new game account (state 7)

class CDisplayName : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_FILL, true);
        layout->AddChild(ACT_DLG_PLATFORM_NAME_HEADER, L::PLACE_FILL, L::PLACE_START, true);
        layout->AddChild(ACT_DLG_PLATFORM_NAME_EDIT, L::PLACE_FILL, L::PLACE_START, true);
        layout->AddChild(ACT_DLG_PLATFORM_NAME_TEXT, L::PLACE_FILL, L::PLACE_START, true);
        layout->BeginRow(L::PLACE_END, L::PLACE_END, true);
        layout->AddChild(ACT_DLG_PLATFORM_NAME_CANCEL, L::PLACE_START, L::PLACE_CENTER, true);
        layout->AddSpace(4, L::PLACE_START, L::PLACE_CENTER);
        layout->AddChild(ACT_DLG_PLATFORM_NAME_SUBMIT, L::PLACE_START, L::PLACE_CENTER, true);
        layout->End();
        layout->End();
    }

    void Create() {
        TextBuffer coded;
        if (const FrameId header = CreateText(m_frameId, ACT_DLG_PLATFORM_NAME_HEADER, 0,
                                              TextEncodeIdBuf(&coded, TEXT_NAME_HEADER), u"Header"))
            FrameSetTextStyle(header, HEADER_TEXT_STYLE);
        FrameCreate(m_frameId, STYLE_NAME_EDIT, ACT_DLG_PLATFORM_NAME_EDIT, UiCtlEditProc, 0,
                    u"NameEdit");
        CreateText(m_frameId, ACT_DLG_PLATFORM_NAME_TEXT, 0,
                   TextEncodeIdBuf(&coded, TEXT_NAME_DESCRIPTION), u"Description");
        CreateButton(m_frameId, ACT_DLG_PLATFORM_NAME_CANCEL, 0,
                     TextEncodeIdBuf(&coded, PLATFORM_TEXT_CANCEL), u"ButtonCancel");
        if (const FrameId submit =
                CreateButton(m_frameId, ACT_DLG_PLATFORM_NAME_SUBMIT, STYLE_LOGIN,
                             TextEncodeIdBuf(&coded, TEXT_SUBMIT), u"ButtonSubmit"))
            FrameSetTextStyle(submit, LOGIN_TEXT_STYLE);
        UpdateSubmit();
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        *result = 0;
        if (hdr->msgId == ACT_DLG_PLATFORM_PANEL_MSG_ENABLE) {
            FrameEnable(m_frameId, p1 != 0);
            if (const FrameId cancel = PlatformChild(m_frameId, ACT_DLG_PLATFORM_NAME_CANCEL))
                FrameEnable(cancel, p1 != 0);
            UpdateSubmit();
            return true;
        }
        if (hdr->msgId != FRAME_MSG_NOTIFY || !p1)
            return false;
        const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (n->childCode == ACT_DLG_PLATFORM_NAME_EDIT && n->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
            UpdateSubmit();
        } else if (n->childCode == ACT_DLG_PLATFORM_NAME_CANCEL &&
                   n->notifyId == CTLBTN_NOTIFY_CLICKED) {
            FrameNotifyParent(m_frameId, 7, 0, 0);
        } else if (n->childCode == ACT_DLG_PLATFORM_NAME_SUBMIT &&
                   n->notifyId == CTLBTN_NOTIFY_CLICKED) {
            char16_t name[NAME_READ_CHARS + 1] = {};
            ReadName(name);
            FrameNotifyParent(m_frameId, 8, reinterpret_cast<uintptr_t>(name), 0);
        }
        return true;
    }

private:
    void ReadName(char16_t (&name)[NAME_READ_CHARS + 1]) const {
        if (const FrameId edit = PlatformChild(m_frameId, ACT_DLG_PLATFORM_NAME_EDIT))
            CtlEditGetText(edit, name, NAME_READ_CHARS + 1);
    }
    void UpdateSubmit() {
        const FrameId submit = PlatformChild(m_frameId, ACT_DLG_PLATFORM_NAME_SUBMIT);
        if (!submit)
            return;
        char16_t name[NAME_READ_CHARS + 1] = {};
        ReadName(name);
        const unsigned length = StrLen(name);
        FrameEnable(submit, FrameIsEnabled(m_frameId) && length >= ACT_DLG_PLATFORM_NAME_MIN &&
                                length <= ACT_DLG_PLATFORM_NAME_MAX);
    }
};

uint32_t DisplayNameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const uint32_t result = CtlInstanceProc<CDisplayName>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId))
        CtlInstance::Ptr<CDisplayName>(*hdr)->Create();
    return result;
}

// --- The dialog

struct PlatformState {
    uint32_t m_state = ACT_DLG_PLATFORM_TICKET;
    uint32_t m_emailStatus = 0;
    uint32_t m_hasResult = 0;
    GcLoginResult m_result = {};
    uint32_t m_platformLogin = 0;
};

FrameId Container(FrameId frame) {
    return PlatformChild(frame, ACT_DLG_PLATFORM_CHILD_STATE);
}

void PanelEnable(FrameId frame, bool enable) {
    if (const FrameId panel = Container(frame))
        FrameSendMsg(panel, ACT_DLG_PLATFORM_PANEL_MSG_ENABLE, enable ? 1 : 0, 0);
}

void DropResult(PlatformState& s) {
    s.m_hasResult = 0;
    OsSecureZero(&s.m_result, sizeof(s.m_result));
}

void Wait(FrameId frame) {
    if (!PlatformChild(frame, ACT_DLG_PLATFORM_CHILD_WAIT))
        FrameCreate(frame, 0, ACT_DLG_PLATFORM_CHILD_WAIT, DlgNetCancelProc, 0, nullptr);
}

void EndWait(FrameId frame) {
    DestroyChild(frame, ACT_DLG_PLATFORM_CHILD_WAIT);
    FrameUnregisterMsg(frame, FRAME_MSG_POST);
}

void StartPlatformLogin(FrameId frame, PlatformState& s, bool create, const char16_t* name) {
    FrameRegisterMsg(frame, FRAME_MSG_POST);
    s.m_platformLogin = 1;
    ActLoginPlatformLogin(create, name);
}

void Enter(FrameId frame, PlatformState& s, uint32_t state) {
    DestroyChild(frame, ACT_DLG_PLATFORM_CHILD_STATE);
    s.m_state = state;
    TextBuffer coded;
    const uint32_t code = ACT_DLG_PLATFORM_CHILD_STATE;
    switch (state) {
        case ACT_DLG_PLATFORM_TICKET:
            CreateText(frame, code, STYLE_STATE_TEXT,
                       ActLoginPlatformText(PLATFORM_TEXT_LOGGING_IN, &coded), u"StateContainer");
            break;
        case ACT_DLG_PLATFORM_READ_STORED:
            CreateText(frame, code, 0, TextEncodeIdBuf(&coded, TEXT_READING_STORED),
                       u"StateContainer");
            break;
        case ACT_DLG_PLATFORM_STORED_LOGIN:
            CreateText(frame, code, 0, TextEncodeIdBuf(&coded, TEXT_STORED_LOGIN),
                       u"StateContainer");
            break;
        case ACT_DLG_PLATFORM_TICKET_LOGIN:
            CreateText(frame, code, 0, ActLoginPlatformText(PLATFORM_TEXT_LOGGING_IN, &coded),
                       u"StateContainer");
            break;
        case ACT_DLG_PLATFORM_CHOOSE:
            FrameCreate(frame, 0, code, ChooseLoginTypeProc, s.m_hasResult,
                        u"ActDlgLoginPlatformNative-ChooseLoginType");
            break;
        case ACT_DLG_PLATFORM_EXISTING:
            FrameCreate(frame, 0, code, LoginExistingProc, 0,
                        u"ActDlgLoginPlatformNative-LoginExisting");
            break;
        case ACT_DLG_PLATFORM_CREATING:
            CreateText(frame, code, 0, ActLoginPlatformText(PLATFORM_TEXT_CREATING, &coded),
                       u"StateContainer");
            break;
        case ACT_DLG_PLATFORM_DISPLAY_NAME:
            FrameCreate(frame, 0, code, DisplayNameProc, 0,
                        u"ActDlgLoginPlatformNative-DisplayName");
            break;
        default:
            ASSERT_TEXT(false, "No valid case for switch variable 'state'");
            return;
    }
    FrameShowOptional(PlatformChild(frame, ACT_DLG_PLATFORM_CHILD_HEADER),
                      state != ACT_DLG_PLATFORM_EXISTING);
    FrameApplyForm(frame, PLATFORM_FORM);
    if (state == ACT_DLG_PLATFORM_TICKET) {
        Wait(frame);
        FrameRegisterMsg(frame, FRAME_MSG_POST);
        ActLoginRequestTicket();
    } else if (state == ACT_DLG_PLATFORM_TICKET_LOGIN) {
        StartPlatformLogin(frame, s, false, nullptr);
    } else if (state == ACT_DLG_PLATFORM_CREATING) {
        StartPlatformLogin(frame, s, true, nullptr);
    }
}

void Accept(FrameId frame, PlatformState& s, const GcLoginResult& result) {
    if (PrefIsInitialized()) {
        if (s.m_platformLogin) {
            PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, METHOD_LINKED);
            PrefSetFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN, 1);
        } else {
            char16_t email[ACT_LOGIN_NAME_CHARS + 1] = {};
            std::memcpy(email, result.accountName, sizeof(result.accountName));
            PrefSetString(PREF_STRING_EMAIL, PrefGetFlag(PREF_FLAG_EMAIL_ADDRESS) ? email : u"");
            PrefSetString(PREF_STRING_SECURITY_CHARACTER, u"");
            PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, METHOD_ACCOUNT);
        }
    }
    MissionCliResetChapterMasks();
    const ActLoginAccepted accepted{&result, s.m_emailStatus, s.m_platformLogin};
    FrameNotifyParent(frame, ACT_DLG_LOGIN_NOTIFY_ACCEPTED, reinterpret_cast<uintptr_t>(&accepted),
                      0);
}

void OnLogin(FrameId frame, PlatformState& s, const void* data, uint32_t bytes) {
    EndWait(frame);
    DropResult(s);
    GcLoginResult result;
    std::memset(&result, 0, sizeof(result));
    std::memcpy(&result, data, bytes < sizeof(result) ? bytes : sizeof(result));
    if (result.error) {
        s.m_platformLogin = 0;
        if (result.error == GC_TRANS_ERROR_CANCELLED) {
            if (const FrameId container = Container(frame))
                FrameEnable(container, true);
            PanelEnable(frame, true);
        }
        LogMsg(LOG_DEBUG, "PlatformNative OnAccountLogin err=%u", result.error);
        if (s.m_state == ACT_DLG_PLATFORM_TICKET_LOGIN &&
            result.error == ACT_DLG_PLATFORM_ERROR_NO_ACCOUNT) {
            Enter(frame, s, ACT_DLG_PLATFORM_CHOOSE);
        } else if (s.m_state == ACT_DLG_PLATFORM_CREATING &&
                   result.error == ACT_DLG_PLATFORM_ERROR_NAME) {
            Enter(frame, s, ACT_DLG_PLATFORM_DISPLAY_NAME);
        } else if (result.error != GC_TRANS_ERROR_CANCELLED) {
            if (result.error == ACT_DLG_LOGIN_ERROR_LOGOUT)
                ActLoginLogout();
            if (result.error == ACT_DLG_LOGIN_ERROR_REPLACED)
                result.error = ACT_DLG_LOGIN_ERROR_SHOWN_AS;
            DestroyChild(frame, ACT_DLG_PLATFORM_CHILD_ERROR);
            UiErrorShowCode(frame, ACT_DLG_PLATFORM_CHILD_ERROR, GC_NET_LOGIN, &result,
                            sizeof(result));
        }
        return;
    }
    const bool autoLogin = PrefIsInitialized() && PrefGetFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN);
    if (s.m_state == ACT_DLG_PLATFORM_TICKET_LOGIN && !autoLogin) {
        // The linked account is confirmed once by the player.
        s.m_result = result;
        s.m_hasResult = 1;
        OsSecureZero(&result, sizeof(result));
        Enter(frame, s, ACT_DLG_PLATFORM_CHOOSE);
        return;
    }
    Accept(frame, s, result);
    OsSecureZero(&result, sizeof(result));
}

void OnNet(FrameId frame, PlatformState& s, const FrameMsgPost* post) {
    if (post->handler)
        return;
    switch (post->code) {
        case GC_NET_PLATFORM_TICKET:
            EndWait(frame);
            if (post->bytes < sizeof(uint32_t) || ActLoginPostWord(post)) {
                DestroyChild(frame, ACT_DLG_PLATFORM_CHILD_ERROR);
                UiErrorShowCode(frame, ACT_DLG_PLATFORM_CHILD_ERROR, GC_NET_PLATFORM_TICKET,
                                post->data, post->bytes);
                Enter(frame, s, ACT_DLG_PLATFORM_EXISTING);
            } else {
                Enter(frame, s, ACT_DLG_PLATFORM_TICKET_LOGIN);
            }
            return;
        case GC_NET_LOGIN:
            OnLogin(frame, s, post->data, post->bytes);
            return;
        case GC_NET_LOGIN_KIND:
            if (post->bytes >= sizeof(uint32_t))
                s.m_emailStatus = ActLoginPostWord(post);
            return;
        case GC_NET_PORTAL_SECOND_FACTOR:
            FrameNotifyParent(frame, ACT_DLG_LOGIN_NOTIFY_ONE_TIME_CODE, ActLoginPostWord(post), 0);
            return;
        default:
            return;
    }
}

// The existing account's login, as the login dialog starts it.
void StartAccountLogin(FrameId frame, const ActLoginCredentials* credentials) {
    PanelEnable(frame, false);
    const char16_t* name = credentials ? credentials->name : u"";
    char16_t checked[ACT_LOGIN_NAME_CHARS + 1] = {};
    if (ValidateEmail(checked, name, ACT_LOGIN_NAME_CHARS + 1, PLATFORM_EMAIL_FLAGS)) {
        TextBuffer text;
        DestroyChild(frame, ACT_DLG_PLATFORM_CHILD_ERROR);
        if (const FrameId box =
                UiErrorCreateBox(frame, ACT_DLG_PLATFORM_CHILD_ERROR,
                                 TextEncodeFormatBuf(&text, ACT_DLG_LOGIN_TEXT_BAD_EMAIL,
                                                     {TextStr(TEXT_PARAM_STR1, checked)}),
                                 false, true)) {
            const float size[2] = {PLATFORM_BAD_EMAIL_BOX_SIZE, PLATFORM_BAD_EMAIL_BOX_SIZE};
            FrameSetSize(box, size);
        }
        return;
    }
    Wait(frame);
    FrameRegisterMsg(frame, FRAME_MSG_POST);
    FriendClear();
    const char16_t* character = ParamGetString(PARAM_STRING_CHARACTER);
    ActLoginPortalLogin(name, credentials->password,
                        character && character[0] ? character : nullptr);
}

void OnContainerNotify(FrameId frame, PlatformState& s, uint32_t id, uintptr_t data) {
    switch (s.m_state) {
        case ACT_DLG_PLATFORM_CHOOSE:
            if (id == 7) {
                if (s.m_hasResult) {
                    ActLoginLogout();
                    DropResult(s);
                }
                Enter(frame, s, ACT_DLG_PLATFORM_EXISTING);
            } else if (id == 8) {
                if (s.m_hasResult) {
                    const GcLoginResult held = s.m_result;
                    DropResult(s);
                    s.m_platformLogin = 1;
                    Accept(frame, s, held);
                } else {
                    // A new game account for the platform account; the
                    // portal asks for a display name when it needs one
                    // (error 3061).
                    Enter(frame, s, ACT_DLG_PLATFORM_CREATING);
                }
            }
            return;
        case ACT_DLG_PLATFORM_EXISTING:
            if (id == 7) {
                if (PrefIsInitialized())
                    PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, METHOD_PLATFORM);
                Enter(frame, s, ACT_DLG_PLATFORM_TICKET);
            } else if (id == 8) {
                StartAccountLogin(frame, reinterpret_cast<const ActLoginCredentials*>(data));
            }
            return;
        case ACT_DLG_PLATFORM_DISPLAY_NAME:
            if (id == 8) {
                PanelEnable(frame, false);
                StartPlatformLogin(frame, s, true, reinterpret_cast<const char16_t*>(data));
            } else if (id == 7) {
                Enter(frame, s, ACT_DLG_PLATFORM_CHOOSE);
            }
            return;
        default:
            return;
    }
}

void OnNotify(FrameId frame, PlatformState& s, const FrameMsgNotify* n) {
    const uint32_t id = n->notifyId;
    switch (n->childCode) {
        case ACT_DLG_PLATFORM_CHILD_STATE:
            OnContainerNotify(frame, s, id, n->notifyData);
            return;
        case ACT_DLG_PLATFORM_CHILD_WAIT:
            if (id != DLG_NET_CANCEL_NOTIFY_CANCEL)
                return;
            if (s.m_state == ACT_DLG_PLATFORM_TICKET) {
                ActLoginCancelTicket();
                EndWait(frame);
                Enter(frame, s, ACT_DLG_PLATFORM_EXISTING);
            } else if (s.m_state == ACT_DLG_PLATFORM_EXISTING) {
                ActLoginCancel(PLATFORM_CANCEL_PORTAL);
                if (const FrameId wait = PlatformChild(frame, ACT_DLG_PLATFORM_CHILD_WAIT))
                    FrameEnable(wait, false);
            }
            return;
        case ACT_DLG_PLATFORM_CHILD_ERROR:
            if (id != UI_ERROR_NOTIFY_OK && id != UI_ERROR_NOTIFY_OTHER)
                return;
            DestroyChild(frame, ACT_DLG_PLATFORM_CHILD_ERROR);
            switch (s.m_state) {
                case ACT_DLG_PLATFORM_TICKET:
                    if (id == UI_ERROR_NOTIFY_OK)
                        Enter(frame, s, ACT_DLG_PLATFORM_EXISTING);
                    return;
                case ACT_DLG_PLATFORM_TICKET_LOGIN:
                    Enter(frame, s, ACT_DLG_PLATFORM_CHOOSE);
                    return;
                case ACT_DLG_PLATFORM_CREATING:
                    Enter(frame, s,
                          id == UI_ERROR_NOTIFY_OTHER ? ACT_DLG_PLATFORM_CREATING
                                                      : ACT_DLG_PLATFORM_CHOOSE);
                    return;
                case ACT_DLG_PLATFORM_EXISTING:
                case ACT_DLG_PLATFORM_DISPLAY_NAME:
                    if (id == UI_ERROR_NOTIFY_OK)
                        PanelEnable(frame, true);
                    return;
                default:
                    return;
            }
        default:
            return;
    }
}

void OnCreate(FrameId frame, PlatformState& s) {
    TextBuffer coded;
    if (const FrameId header = CreateText(frame, ACT_DLG_PLATFORM_CHILD_HEADER, STYLE_HEADER,
                                          TextEncodeIdBuf(&coded, TEXT_HEADER), u"Header"))
        FrameSetTextStyle(header, HEADER_TEXT_STYLE);
    FrameCreate(frame, 0, ACT_DLG_PLATFORM_CHILD_STATE, FrameDefProc, 0, u"StateContainer");
    FrameApplyForm(frame, PLATFORM_FORM);
    const bool byAccount =
        PrefIsInitialized() && PrefGetValue(PREF_VALUE_LAST_LOGIN_METHOD) == METHOD_ACCOUNT;
    Enter(frame, s, byAccount ? ACT_DLG_PLATFORM_EXISTING : ACT_DLG_PLATFORM_TICKET);
}

}  // namespace

uint32_t ActDlgLoginPlatformNativeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* state = reinterpret_cast<PlatformState*>(*hdr->param);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefDlgProc;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!state, "!obj");
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            state = new PlatformState;
            *hdr->param = reinterpret_cast<uintptr_t>(state);
            OnCreate(frame, *state);
            return result;
        }
        case FRAME_MSG_DESTROY:
            ASSERT_TEXT(state, "obj");
            DropResult(*state);
            delete state;
            *hdr->param = 0;
            break;
        case FRAME_MSG_POST:
            if (state && p1)
                OnNet(frame, *state, reinterpret_cast<const FrameMsgPost*>(p1));
            return 0;
        case FRAME_MSG_NOTIFY:
            if (state && p1)
                OnNotify(frame, *state, reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case ACT_DLG_LOGIN_MSG_GET_CREDENTIALS:
            // The existing-account panel's login control answers.
            if (state && state->m_state == ACT_DLG_PLATFORM_EXISTING)
                if (const FrameId panel = Container(frame))
                    if (const FrameId login = PlatformChild(panel, ACT_DLG_PLATFORM_EXISTING_LOGIN))
                        return FrameSendMsg(login, ACT_CTL_LOGIN_MSG_GET_CREDENTIALS, p1, 0);
            return 0;
        case ACT_DLG_LOGIN_MSG_LOGIN:
        case ACT_DLG_LOGIN_MSG_CLEAR:
        case ACT_DLG_LOGIN_MSG_FORGET_TYPED:
        case ACT_DLG_LOGIN_MSG_RESET_FOCUS:
            return 0;
        case MSG_GET_STATE:
            if (p2)
                *reinterpret_cast<int32_t*>(p2) = state ? int32_t(state->m_state) : -1;
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

int32_t ActDlgLoginPlatformNativeGetState(FrameId dialog) {
    int32_t value = -1;
    if (dialog && FrameHasClass(dialog, ActDlgLoginPlatformNativeProc))
        FrameSendMsg(dialog, MSG_GET_STATE, 0, reinterpret_cast<uintptr_t>(&value));
    return value;
}
