// vhtool dialog-demo: opens an alert (or the crash dialog) so that the
// native dialogs can be looked at by hand.
#include "Apps/vhtool/Vht.h"

#include "Base/Os/Linux/Exe/ErrDump/EdDialog.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Url.h"
#include "Vh/Alert/Alert.h"

#include <cstdio>
#include <cstring>

namespace {

// Checks its arguments first, then starts the window system, and last runs the one dialog picked
// by --kind, so a mistyped command gets its usage error even without a display. The default text
// applies when --text is absent; the crash dialog shows the fixed sample report and ignores
// --text.
const char s_demoText[] =
    "The graphics driver reported an internal error. Updating the driver of the graphics card "
    "usually helps; the link below tells how.";

// The assertion text, file and line repeat what the ErrDumpDialogInfo below passes, so change them
// together.
const char s_demoReport[] =
    "*--> Crash <--*\r\nAssertion: demo\r\nApps/vhtool/VhtDialog.cpp(1)\r\n\r\n"
    "This is a sample report: nothing has failed.\r\n";

}  // namespace

int VhtDialogMain(int argc, char** argv) {
    const VhtCommand& command = VhtFindCommand("dialog-demo");
    const char* text = nullptr;
    const char* kind = nullptr;
    std::vector<const char*> names;
    int rc = VhtParseArgs(command, argc, argv, {{"--text", &text}, {"--kind", &kind}}, &names);
    if (rc != VHT_EXIT_OK)
        return rc;
    if (!names.empty())
        return VhtUsageError(command, VHT_MSG_TOO_MANY);
    if (!kind)
        kind = "alert";
    // strcmp gives 0 on a match, so this holds only when kind equals none of the three; the final
    // else below can then take whatever is left as crash.
    if (std::strcmp(kind, "alert") && std::strcmp(kind, "choice") && std::strcmp(kind, "crash"))
        return VhtUsageError(command, VHT_MSG_BAD_DIALOG_KIND, kind);
    char why[256];
    if (!OsWindowVideoStartup(why, sizeof(why))) {
        VhtError(VHT_MSG_NO_DISPLAY, why);
        return VHT_EXIT_FAILED;
    }
    if (!text)
        text = s_demoText;
    UrlSetLanguage(0);
    if (!std::strcmp(kind, "alert")) {
        AlertRun(text, 6);
    } else if (!std::strcmp(kind, "choice")) {
        bool yes = AlertRunChoice(text, ALERT_TEXT_CONTINUE, 2);
        std::printf("%s\n", yes ? "yes" : "no");
    } else {
        // The mail of this sample report goes nowhere.
        ErrDumpMailSettings settings = {"127.0.0.1:1", "nobody@example.invalid",
                                        "noreply@example.invalid", "localhost", 5000};
        ErrDumpSetMailSettings(&settings);
        ErrDumpDialogInfo info = {"vhtool", "Assertion", "Apps/vhtool/VhtDialog.cpp", 1,
                                  s_demoReport};
        CErrDumpDialog dialog(info);
        dialog.Run();
    }
    // Answering no also ends here, so a script must read the printed word, not the exit code.
    return VHT_EXIT_OK;
}
