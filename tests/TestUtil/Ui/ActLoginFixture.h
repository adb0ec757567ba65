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

#include <cstring>
#include <string>
#include <vector>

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
    std::vector<std::u16string> loginNames;
    std::vector<std::u16string> loginPasswords;
    std::vector<std::u16string> savedNames;
    std::vector<std::u16string> savedPasswords;
};

inline ActLoginScript*& ActLoginScriptNow() {
    static ActLoginScript* script = nullptr;
    return script;
}

inline const ActLoginHost* ActLoginScriptHost() {
    static const ActLoginHost host = {
        [](const char16_t* name, const char16_t* password, const char16_t* character) {
            ActLoginScript& s = *ActLoginScriptNow();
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
        [] { return ActLoginScriptNow()->loginProvider; },
        [] { return ActLoginScriptNow()->accountKind; },
    };
    return &host;
}

struct ActLoginNote {
    uint32_t child;
    uint32_t id;
    uintptr_t p1;
    GcLoginResult result;  // a copy when the note carried one
    uint32_t emailStatus;
};

class CActLoginFixture : public CFrameHarness {
protected:
    static constexpr uint32_t kParentCode = 71;
    static constexpr uint32_t kTypeKey = 27;

    void SetUp() override {
        CFrameHarness::SetUp();
        ActLoginScriptNow() = &m_script;
        s_notes() = &m_notes;
        CFrameLog::Spec& parent = CFrameLog::Of(CFrameLog::ClassA());
        parent.quiet = true;
        parent.reaction = [](const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, bool*) -> uint32_t {
            const auto* n = reinterpret_cast<const FrameMsgNotify*>(p1);
            // The class's own notifications only (not the framework's).
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX) {
                ActLoginNote note{n->childCode, n->notifyId, n->notifyData, {}, 0};
                if (n->notifyId == 7 && n->notifyData && s_expectResult() == RESULT_RECORD)
                    std::memcpy(&note.result, reinterpret_cast<const void*>(n->notifyData),
                                sizeof(note.result));
                if (n->notifyId == 7 && n->notifyData && s_expectResult() == RESULT_ACCEPTED) {
                    const auto* accepted = reinterpret_cast<const ActLoginAccepted*>(n->notifyData);
                    std::memcpy(&note.result, accepted->result, sizeof(note.result));
                    note.emailStatus = accepted->emailStatus;
                }
                s_notes()->push_back(note);
            }
            return 0;
        };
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
            FrameDestroy(m_parent);
            ActLoginSetHost(nullptr);
            PrefReset();
            PrefSetLocalPath(nullptr);
            ParamReset();
        });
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

    template <class T>
    T Read(const std::function<T()>& read) {
        T value{};
        Run([&] { value = read(); });
        return value;
    }
    FrameId ChildOf(FrameId frame, uint32_t code) {
        return Read<FrameId>([&] { return frame ? FrameGetChild(frame, code) : 0; });
    }
    // The login control inside a host.
    FrameId PageOf(FrameId host) {
        return Read<FrameId>([&] {
            const FrameId pages = FrameGetChild(host, 0);
            return pages ? CtlPageGetPageFrame(pages, 0) : 0;
        });
    }
    std::u16string EditText(FrameId edit) {
        std::u16string text;
        Run([&] {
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
        Run([&] { EventPost(EventContextGetActive(), nullptr, code, data, bytes); });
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
