// Alerts on the self-drawn dialogs: layout, commands and the modal loop.
#include "Vh/Alert/Alert.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Url.h"
#include "Engine/Gr/GrDevice.h"

// Builds and runs the modal alert boxes. The public functions funnel into RunAlert, which creates
// a CAlertDlg on the stack, runs its message loop and turns the outcome into a bool. Commands from
// the controls arrive in OnCommand, whose m_done ends that loop. The link handler s_openProc is
// shared by the whole file, so it applies to every alert.
const char ALERT_TEXT_TITLE[] = "Verdanthold";
const char ALERT_TEXT_YES[] = "Yes";
const char ALERT_TEXT_NO[] = "No";
const char ALERT_TEXT_OK[] = "OK";
const char ALERT_TEXT_CONTINUE[] = "Do you want to continue?";

namespace {

constexpr int32_t s_fontSizes[] = {-15, -18, -22};
constexpr uint32_t LINK_COLOUR = 0xFF003399;
constexpr uint32_t LINK_HOVER_COLOUR = 0xFFFF3300;

AlertOpenProc s_openProc = nullptr;

}  // namespace

CAlertDlg::CAlertDlg(const char* text, const char* question, unsigned urlId, const char* title)
    : CDlgWindow(title ? title : ALERT_TEXT_TITLE, ALERT_WIDTH, ALERT_HEIGHT, false, s_fontSizes,
                 3),
      m_urlId(urlId) {
    bool choice = question != nullptr;
    // The fullest alert has six controls: fill, text, question, two buttons and a link. With the
    // closing null that makes seven of the eight entries, so another control plus a link just
    // fits.
    CDlgCtl* controls[8] = {};
    unsigned count = 0;
    controls[count++] = new CDlgFill(OsRect{0, 0, 600, 200}, OS_DLG_FACE_COLOUR);
    controls[count++] =
        new CDlgText(0, OsRect{16, 16, 584, choice ? 96 : 128}, text, DLG_BLACK, DLG_TEXT_WRAP);
    // Both button rows centre on x = 300: the pair spans 220 to 380 with a gap of 8, the single
    // button 262 to 338.
    if (choice) {
        controls[count++] =
            new CDlgText(0, OsRect{16, 128, 584, 144}, question, DLG_BLACK, DLG_TEXT_WRAP);
        controls[count++] = new CDlgButton(ALERT_ID_OK, OsRect{220, 167, 296, 190}, ALERT_TEXT_YES,
                                           OS_DLG_FACE_COLOUR, DLG_BLACK, DLG_CTL_DEFAULT);
        controls[count++] = new CDlgButton(ALERT_ID_NO, OsRect{304, 167, 380, 190}, ALERT_TEXT_NO,
                                           OS_DLG_FACE_COLOUR, DLG_BLACK, 0);
    } else {
        controls[count++] = new CDlgButton(ALERT_ID_OK, OsRect{262, 167, 338, 190}, ALERT_TEXT_OK,
                                           OS_DLG_FACE_COLOUR, DLG_BLACK, DLG_CTL_DEFAULT);
    }
    // An id outside the URL table gives an alert without a link. The link takes the strip left
    // free under the text: 96 to 128 above a question, otherwise 128 to 144.
    if (urlId != URL_ID_NONE && urlId < URL_IDS) {
        char address[URL_OPEN_CHARS];
        UrlGet(urlId, URL_OPEN_CHARS, address);
        controls[count++] = new CDlgLink(
            ALERT_ID_LINK, choice ? OsRect{16, 96, 584, 128} : OsRect{16, 128, 584, 144}, address,
            LINK_COLOUR, LINK_HOVER_COLOUR, 0);
    }
    controls[count] = nullptr;
    AddControls(controls);
}

void CAlertDlg::OnCommand(uint32_t id) {
    switch (id) {
        case ALERT_ID_LINK:
            // The game window would cover the browser.
            if (GrDeviceExists())
                OsWindowMinimize(GrDeviceGetWindow(nullptr));
            // The alert stays open after the link, as m_done is not touched.
            if (s_openProc)
                s_openProc(m_urlId);
            else
                UrlOpen(m_urlId);
            break;
        case ALERT_ID_OK:
        case ALERT_ID_NO:
            Close();
            m_done = true;
            m_answer = id == ALERT_ID_OK;
            break;
        default:
            break;
    }
}

void CAlertDlg::Run() {
    // m_done is tested first, so no blocking pump follows the button that closed the window.
    while (!m_done && OsWindowPump(true)) {
    }
}

static bool RunAlert(const char* text, const char* question, unsigned urlId,
                     const char* title = nullptr) {
    CAlertDlg dialog(text, question, urlId, title);
    if (!dialog.HasWindow()) {
        LogMsg(LOG_ERROR, "Alert without a window: %s%s%s", text, question ? " " : "",
               question ? question : "");
        return false;
    }
    dialog.Run();
    // A window that goes away without a button leaves IsDone false, which counts as "No".
    return dialog.IsDone() && dialog.GetAnswer();
}

void AlertRun(const char* text, unsigned urlId) {
    RunAlert(text, nullptr, urlId);
}

bool AlertRunChoice(const char* text, const char* question, unsigned urlId) {
    return RunAlert(text, question, urlId);
}

void AlertInstallMessage(const char* caption, const char* text) {
    RunAlert(text, nullptr, URL_ID_NONE, caption);
}

void AlertSetOpenProc(AlertOpenProc proc) {
    s_openProc = proc;
}
