// The crash dialog (EdDialog.cpp): the report, the player's notes, the
// reply-address choice and the mailing with its countdown.
#pragma once

#include "Base/Os/Dlg.h"
#include "Base/Os/ErrDump.h"

#include <cstdint>

// Command ids of the dialog's controls.
constexpr uint32_t ERRDUMP_ID_SEND = 1;
constexpr uint32_t ERRDUMP_ID_DONT_SEND = 2;
constexpr uint32_t ERRDUMP_ID_INTRO = 1000;
constexpr uint32_t ERRDUMP_ID_THANKS = 1001;
constexpr uint32_t ERRDUMP_ID_NOTES_LABEL = 1002;
constexpr uint32_t ERRDUMP_ID_REPORT = 1003;
constexpr uint32_t ERRDUMP_ID_NOTES = 1004;
constexpr uint32_t ERRDUMP_ID_INCLUDE_EMAIL = 1005;
constexpr uint32_t ERRDUMP_ID_DETAILS = 1006;
constexpr uint32_t ERRDUMP_ID_STATUS = 1007;

struct ErrDumpDialogInfo {
    const char* exeName;  // the caption
    const char* title;    // "Assertion" or "Exception"
    const char* sourceFile;
    unsigned line;
    const char* report;
};

class CErrDumpDialog : public CDlgWindow {
public:
    explicit CErrDumpDialog(const ErrDumpDialogInfo& info);
    ~CErrDumpDialog() override;
    void OnCommand(uint32_t id) override;
    // Pumps until the window is gone, polling the mail.
    void Run();
    // Follows a running mail: the countdown, then the outcome.
    void Poll();

    enum EState { STATE_IDLE, STATE_SENDING, STATE_SENT, STATE_FAILED };
    EState GetState() const {
        return m_state;
    }
    // The clock of the countdown (milliseconds); tests put in their own.
    uint32_t (*m_now)() = DefaultNow;
    static uint32_t DefaultNow();

private:
    void StartSending();

    ErrDumpDialogInfo m_info;
    ErrDumpMail* m_mail = nullptr;
    EState m_state = STATE_IDLE;
    uint32_t m_deadline = 0;
    uint32_t m_shownSeconds = ~0u;
};
