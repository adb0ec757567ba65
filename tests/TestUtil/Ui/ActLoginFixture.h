// Test helper: the login screen on the frame harness under a recording
// parent, with a scripted host (ActLoginSetHost) in place of the network
// client, the credential store and the system. It records the portal
// logins (name, password, character), cancels, logouts and the credential
// calls, answers the credential read with a scripted record, and posts net
// results the way the network client does (an untargeted event post the
// framework hands to the frames registered for FRAME_MSG_POST).
//
// Preferences run from an in-memory start (no file), command-line switches
// are reset at the end, so every test starts from the same state.
#pragma once

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Account/ActCtlLoginLegacy.h"
#include "Vh/Ui/Account/ActDlgLogin.h"
#include "Vh/Ui/Account/ActFrLogin.h"
#include "Vh/Ui/Account/ActLogin.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Runs the login screen against a host whose answers come from a script and whose requests are
// written back into it. The host's functions carry no user pointer, so they find the current
// script through a global that SetUp points at the fixture's own member and TearDown clears.
// Notifications travel the other way: the parent frame's reaction turns them into notes in a list
// found through a second such global. A test sets answers, drives the controls through Run, posts
// a net result and then compares the calls and notes. The derived fixture adds the login frame and
// the ids of its controls.
struct ActLoginScript {
    // Answers.
    GcSavedCredentials stored{};
    int32_t statusError = 0;
    int32_t statusDetail = -1;
    uint32_t accountTerritory = uint32_t(-1);
    uint32_t textLanguage = 0;
    uint32_t userLanguage = 0;
    int32_t userCountry = -1;
    int32_t installTerritory = -1;
    uint32_t loginProvider = 0;
    uint32_t accountKind = 0;
    // Calls.
    std::vector<std::string> calls;
    // Grows together with loginPasswords, one entry per portal login, so equal indexes belong to
    // the same attempt. A null argument is stored as an empty string.
    std::vector<std::u16string> loginNames;
    std::vector<std::u16string> loginPasswords;
    std::vector<std::u16string> savedNames;
    std::vector<std::u16string> savedPasswords;
    std::vector<std::u16string> aliases;  // the portal's last game-accounts reply
    std::vector<std::u16string> otps;     // codes sent, with " remember" when asked
    std::vector<std::u16string> selected;
    // Read by the host as an answer, like linkOffered and accountName below; the code under test
    // does not change it through the host.
    bool platform = false;                       // a gaming platform is attached
    std::vector<std::u16string> platformLogins;  // "link" or "create <name>"
    bool linkOffered = false;                    // the platform offers an account link
    std::u16string accountName = u"iris@example.com";
    std::vector<std::u16string> changedNames;  // e-mail changes asked for
    std::vector<std::u16string> changedPasswords;
};

// Returns a reference to the pointer, so the same function serves to read and to set it. The host
// functions dereference it unchecked: they may run only between SetUp and the end of TearDown.
inline ActLoginScript*& ActLoginScriptNow() {
    static ActLoginScript* script = nullptr;
    return script;
}

// The entries are matched to the host's fields by position, so a new function must be inserted at
// the place its field has in ActLoginHost. The table is static because its address is handed out.
inline const ActLoginHost* ActLoginScriptHost() {
    static const ActLoginHost host = {
        [](const char16_t* name, const char16_t* password, const char16_t* character) {
            ActLoginScript& s = *ActLoginScriptNow();
            // Only the presence of a character is recorded, not its name.
            s.calls.push_back(character ? "portalLogin character" : "portalLogin");
            s.loginNames.emplace_back(name ? name : u"");
            s.loginPasswords.emplace_back(password ? password : u"");
        },
        [](uint32_t kind) {
            ActLoginScriptNow()->calls.push_back("cancel " + std::to_string(kind));
        },
        [] { ActLoginScriptNow()->calls.push_back("logout"); },
        [](GcSavedCredentialsProc callback, uintptr_t param) {
            ActLoginScriptNow()->calls.push_back("readCredentials");
            // The callback runs before this function returns and gets a pointer to a local copy,
            // so the pointer must not be kept afterwards.
            GcSavedCredentials copy = ActLoginScriptNow()->stored;
            callback(&copy, param);
        },
        [](const char16_t* name, const char16_t* password) {
            ActLoginScript& s = *ActLoginScriptNow();
            s.calls.push_back("saveCredentials");
            s.savedNames.emplace_back(name);
            s.savedPasswords.emplace_back(password);
        },
        [] { ActLoginScriptNow()->calls.push_back("deleteCredentials"); },
        [](int32_t* detail) {
            *detail = ActLoginScriptNow()->statusDetail;
            return ActLoginScriptNow()->statusError;
        },
        [] { return ActLoginScriptNow()->accountTerritory; },
        [] { return ActLoginScriptNow()->textLanguage; },
        [] { return ActLoginScriptNow()->userLanguage; },
        [] { return ActLoginScriptNow()->userCountry; },
        [] { return ActLoginScriptNow()->installTerritory; },
        [](const char16_t* code, bool allowlistIp) {
            ActLoginScript& s = *ActLoginScriptNow();
            s.calls.push_back("submitOtp");
            // A code "123" sent with the flag set is recorded as "123 remember".
            s.otps.push_back(std::u16string(code) + (allowlistIp ? u" remember" : u""));
        },
        [](const char16_t* alias) {
            ActLoginScript& s = *ActLoginScriptNow();
            s.calls.push_back("selectAccount");
            s.selected.emplace_back(alias);
        },
        [](TArray<GcPortalAlias>* out) {
            // Emptied first, so entries from an earlier reply do not linger. Each alias is then
            // copied into a zeroed entry, bounded by the field's size.
            out->SetCount(0);
            for (const std::u16string& alias : ActLoginScriptNow()->aliases) {
                GcPortalAlias entry{};
                StrCopy(entry.text, alias.c_str(), GC_PORTAL_ALIAS_CHARS);
                out->Add(entry);
            }
        },
        [] { return ActLoginScriptNow()->platform; },
        [] { ActLoginScriptNow()->calls.push_back("requestTicket"); },
        [] { ActLoginScriptNow()->calls.push_back("cancelTicket"); },
        [](bool create, const char16_t* name) {
            ActLoginScript& s = *ActLoginScriptNow();
            s.calls.push_back("platformLogin");
            s.platformLogins.push_back(create ? u"create " + std::u16string(name ? name : u"")
                                              : u"link");
        },
        [](uint32_t index) -> const char16_t* {
            static const char16_t* const TEXTS[] = {u"P0", u"P1", u"P2", u"P3", u"P4",
                                                    u"P5", u"P6", u"P7", u"P8", u"P9"};
            // Indexes 0 to 9 give "P0" to "P9"; from 10 on the answer is null, which lets a test
            // tell which text was picked and also see the case of no text.
            return index < 10 ? TEXTS[index] : nullptr;
        },
        [] { return ActLoginScriptNow()->loginProvider; },
        [] { return ActLoginScriptNow()->accountKind; },
        [](uint32_t version) {
            ActLoginScriptNow()->calls.push_back("acceptEula " + std::to_string(version));
        },
        [] { ActLoginScriptNow()->calls.push_back("resendEmail"); },
        [](const char16_t* name, const char16_t* password) {
            ActLoginScript& s = *ActLoginScriptNow();
            s.calls.push_back("changeEmail");
            s.changedNames.emplace_back(name ? name : u"");
            s.changedPasswords.emplace_back(password ? password : u"");
        },
        [] { ActLoginScriptNow()->calls.push_back("platformAccountLink"); },
        [] { return ActLoginScriptNow()->linkOffered; },
        [](char16_t* out, uint32_t chars) {
            StrCopy(out, ActLoginScriptNow()->accountName.c_str(), chars);
        },
    };
    return &host;
}

struct ActLoginNote {
    uint32_t child;
    uint32_t id;
    // The raw value of the notification's data. When it was a pointer, read the copy in result
    // instead, since the pointed-to data need not outlive the notification.
    uintptr_t p1;
    GcLoginResult result;  // a copy when the note carried one
    uint32_t emailStatus;
};

class CActLoginFixture : public CFrameHarness {
protected:
    static constexpr uint32_t kParentCode = 71;
    static constexpr uint32_t kTypeKey = 27;

    // The two globals are set before any frame exists, because the parent's reaction and the host
    // functions use them as soon as frames are created.
    void SetUp() override {
        CFrameHarness::SetUp();
        ActLoginScriptNow() = &m_script;
        s_notes() = &m_notes;
        CFrameLog::Spec& parent = CFrameLog::Of(CFrameLog::ClassA());
        parent.quiet = true;
        // The lambda captures nothing, which is why it reaches the notes through s_notes() rather
        // than through the fixture.
        parent.reaction = [](const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, bool*) -> uint32_t {
            // The cast is made for every message, but n is read only after the message id has
            // shown that p1 really is a notification.
            const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
            // The class's own notifications only (not the framework's).
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX) {
                ActLoginNote note{n->childCode, n->notifyId, n->notifyData, {}, 0};
                // The notification does not say which type its data has, so a test must set
                // s_expectResult() before the action that triggers it. Left at RESULT_NONE, the
                // note's result stays zeroed.
                if (n->notifyId == 7 && n->notifyData && s_expectResult() == RESULT_RECORD)
                    std::memcpy(&note.result, reinterpret_cast<const void*>(n->notifyData),
                                sizeof(note.result));
                if (n->notifyId == 7 && n->notifyData && s_expectResult() == RESULT_ACCEPTED) {
                    // Here the data is a wrapper that holds a pointer to the result, so the copy
                    // goes one level deeper and takes the e-mail status along.
                    const auto* accepted = reinterpret_cast<const ActLoginAccepted*>(n->notifyData);
                    std::memcpy(&note.result, accepted->result, sizeof(note.result));
                    note.emailStatus = accepted->emailStatus;
                }
                s_notes()->push_back(note);
            }
            return 0;
        };
        // The preferences path must be set before PrefStartup, and the host before any login frame
        // is created. The parent comes last, once everything its children may ask for is in place.
        Run([this] {
            ParamReset();
            PrefSetLocalPath(u"/nonexistent/vh-act-login-test/Prefs.ini");
            PrefStartup();
            ActLoginSetHost(ActLoginScriptHost());
            m_parent =
                FrameCreate(FrameRootId(), 0, kParentCode, CFrameLog::ClassA(), 0, u"Parent");
        });
    }
    void TearDown() override {
        Run([this] {
            // The frames go first, while host, script and notes are still there, so whatever the
            // login screen calls or reports while it is torn down still has a place to land.
            FrameDestroy(m_parent);
            ActLoginSetHost(nullptr);
            PrefReset();
            PrefSetLocalPath(nullptr);
            ParamReset();
        });
        // These are static and outlive the fixture object: a leftover expectation would make the
        // next test copy from data of the wrong type, and a leftover pointer would dangle.
        s_expectResult() = RESULT_NONE;
        ActLoginScriptNow() = nullptr;
        s_notes() = nullptr;
        CFrameHarness::TearDown();
        // Other suites of the binary run the event context themselves.
        CGameThread::Stop();
    }

    static std::vector<ActLoginNote>*& s_notes() {
        static std::vector<ActLoginNote>* notes = nullptr;
        return notes;
    }
    // What notify 7's p1 points at, for the copy in the note.
    enum ResultKind { RESULT_NONE, RESULT_RECORD, RESULT_ACCEPTED };
    static ResultKind& s_expectResult() {
        static ResultKind expect = RESULT_NONE;
        return expect;
    }

    // Evaluates read inside Run and hands the value back. The lambda writes to a local by
    // reference, so this rests on Run finishing before it returns. T must be default-constructible
    // and is named by the caller, as in Read<bool>.
    template <class T>
    T Read(const std::function<T()>& read) {
        T value{};
        Run([&] { value = read(); });
        return value;
    }
    FrameId ChildOf(FrameId frame, uint32_t code) {
        // A parent of 0 gives 0 without asking the framework, so a failed lookup can be passed on
        // to the next one.
        return Read<FrameId>([&] { return frame ? FrameGetChild(frame, code) : 0; });
    }
    // The login control inside a host.
    FrameId PageOf(FrameId host) {
        return Read<FrameId>([&] {
            // Two steps: the host's child 0 is the page control, and the login control is the
            // frame of that control's page 0.
            const FrameId pages = FrameGetChild(host, 0);
            return pages ? CtlPageGetPageFrame(pages, 0) : 0;
        });
    }
    std::u16string EditText(FrameId edit) {
        std::u16string text;
        Run([&] {
            // Zeroed, so the text reads as empty if the edit writes nothing.
            char16_t buffer[128] = {};
            CtlEditGetText(edit, buffer, 128);
            text = buffer;
        });
        return text;
    }
    void SetEdit(FrameId edit, const char16_t* text) {
        Run([&] { CtlEditSetText(edit, text); });
    }
    // Types one character into an edit as a key press would.
    void Type(FrameId edit, char16_t ch) {
        Run([&] { FrameSetKeyFocus(edit); });
        KeyDown(kTypeKey);  // a character is typed only while its key is held
        Char(ch);
        KeyUp(kTypeKey);
        Settle();
    }
    bool Enabled(FrameId frame) {
        return Read<bool>([&] { return FrameIsEnabled(frame); });
    }
    bool Shown(FrameId frame) {
        return Read<bool>([&] { return FrameIsShown(frame); });
    }
    // A net result as the network client posts it.
    void Post(uint32_t code, const void* data, uint32_t bytes) {
        // The data is captured by reference to the caller's memory, which stays valid until both
        // Run calls have returned; PostWord relies on this when it passes the address of its own
        // parameter.
        Run([&] { EventPost(EventContextGetActive(), nullptr, code, data, bytes); });
        // An empty second pass through Run, so that Post does not return straight after the
        // posting itself.
        Run([] {});
    }
    void PostWord(uint32_t code, uint32_t word) {
        Post(code, &word, sizeof(word));
    }
    void PrefFlag(uint32_t flag, uint32_t value) {
        Run([&] { PrefSetFlag(flag, value); });
    }

    ActLoginScript m_script;
    std::vector<ActLoginNote> m_notes;
    FrameId m_parent = 0;
};

// The login frame under the recording parent, with its login dialog and the
// login control's two edits.
class CActLoginFrameFixture : public CActLoginFixture {
protected:
    void CreateFrame() {
        Run([&] { m_frame = FrameCreate(m_parent, 0x80, 0, ActFrLoginProc, 0, u"LoginFrame"); });
        // A failed assertion leaves only this helper, not the test that called it; the ids not yet
        // looked up then stay 0.
        ASSERT_NE(m_frame, 0u);
        m_dialog = ChildOf(m_frame, ACT_FR_LOGIN_CHILD_LOGIN);
        ASSERT_NE(m_dialog, 0u);
        // The login control sits on a page inside the dialog's child, so it takes PageOf, and the
        // two edits are children of that control rather than of the dialog.
        m_control = PageOf(ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_LOGIN));
        m_account = ChildOf(m_control, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT);
        m_password = ChildOf(m_control, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD);
    }
    // Fills the account and password and presses Log in.
    void StartLogin() {
        SetEdit(m_account, u"iris@example.com");
        SetEdit(m_password, u"hunter2");
        const FrameId button = ChildOf(m_dialog, ACT_DLG_LOGIN_CHILD_BTN_LOGIN);
        Run([&] {
            // Enabled by hand, so that the press does not depend on whether the screen has already
            // enabled the button for the texts just set.
            FrameEnable(button, true);
            CtlBtnPress(button);
        });
    }
    void PostLoginError(uint32_t error) {
        // Zeroed apart from the error, so whatever else the screen reads from the result is 0.
        GcLoginResult result{};
        result.error = error;
        Post(GC_NET_LOGIN, &result, sizeof(result));
    }
    void Press(FrameId button) {
        Run([&] { CtlBtnPress(button); });
    }
    FrameId TableDialog(uint32_t row) {
        // Table dialogs have consecutive child codes: row 0 is the first code, row 2 the first
        // plus 2.
        return ChildOf(m_frame, ACT_FR_LOGIN_CHILD_DIALOG_FIRST + row);
    }
    size_t Calls(const std::string& call) {
        // Counts whole entries only: "cancel" does not match a recorded "cancel 2", so the
        // argument must be given as well.
        return size_t(std::count(m_script.calls.begin(), m_script.calls.end(), call));
    }

    // The ids from here on are 0 until CreateFrame fills them in; StartLogin needs them set.
    FrameId m_frame = 0;
    FrameId m_dialog = 0;
    FrameId m_control = 0;
    FrameId m_account = 0;
    FrameId m_password = 0;
};
