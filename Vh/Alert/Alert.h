// Alerts: small native message boxes for when the graphics device cannot be
// used (driver failure, unsupported adapter, 3D start-up failure). An alert
// shows a message, a link to a help page of the URL table and an "OK" or a
// "Yes"/"No" choice, all drawn by the self-drawn dialogs of Base/Os/Dlg.h.
//
// Invariants:
// - An alert runs modally on the calling thread until a button ends it or
//   its window goes away.
// - Without a display no window opens: the message is logged instead, the
//   alert returns at once and a choice counts as "No".
#pragma once

#include "Base/Os/Dlg.h"

#include <cstdint>

// Command ids of the alert's controls.
constexpr uint32_t ALERT_ID_LINK = 1;
constexpr uint32_t ALERT_ID_OK = 2;  // "OK", or "Yes" of a choice
constexpr uint32_t ALERT_ID_NO = 3;

constexpr uint32_t ALERT_WIDTH = 600;
constexpr uint32_t ALERT_HEIGHT = 200;

// Texts of the alert's own (UTF-8).
extern const char ALERT_TEXT_TITLE[];     // "Verdanthold"
extern const char ALERT_TEXT_YES[];       // "Yes"
extern const char ALERT_TEXT_NO[];        // "No"
extern const char ALERT_TEXT_OK[];        // "OK"
extern const char ALERT_TEXT_CONTINUE[];  // "Do you want to continue?"

class CAlertDlg : public CDlgWindow {
public:
    // question null: the "OK" alert; urlId 0: no link; title null: the
    // product name.
    CAlertDlg(const char* text, const char* question, unsigned urlId, const char* title = nullptr);
    void OnCommand(uint32_t id) override;
    // Pumps (blocking) until a button ended it or the window is gone.
    void Run();
    bool IsDone() const {
        return m_done;
    }
    bool GetAnswer() const {
        return m_answer;
    }

private:
    unsigned m_urlId;
    bool m_done = false;
    bool m_answer = false;
};

void AlertRun(const char* text, unsigned urlId);
// True when the player chose "Yes".
bool AlertRunChoice(const char* text, const char* question, unsigned urlId);
// The installer's message box (InstallSetMessageProc, Base/Os/Install.h):
// an "OK" alert under the caption, without a link.
void AlertInstallMessage(const char* caption, const char* text);

// Test seam: what the link opens with (null restores the browser).
using AlertOpenProc = bool (*)(unsigned urlId);
void AlertSetOpenProc(AlertOpenProc proc);
