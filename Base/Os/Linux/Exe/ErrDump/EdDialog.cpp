// The crash dialog: after a crash report is written, a helper process (this
// program again, started with the one argument ERRDUMP_HELPER_ARG) shows
// the report and offers to mail it; the crashed process waits for it and
// then ends.
//
// Invariants:
// - The crashed process only spawns and waits: it starts no thread, opens
//   no window and loads no library. Its report reaches the helper through a
//   pipe (four lines: title, source file, line, program name; then the
//   report text).
// - Without a display no helper starts: no dialog, no mail; the report
//   files stay where they were written.
// - The reply address goes with the mail only when the player ticks the box
//   (it starts unticked).
#include "Base/Os/ErrDump.h"

#include "Base/Os/Linux/Exe/ErrDump/EdDialog.h"
#include "Base/Os/Linux/Exe/ErrDump/EdInternal.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

extern char** environ;

namespace {

// Texts split over lines are parenthesised: a string left without its comma
// then stands out, and the count check below catches the shortened table.
const char* s_texts[] = {
    "&Send report to Corvantis",
    "Don't send",
    ("A serious error has occurred that prevents the program from continuing to run; however, "
     "your help can help prevent this error from occurring in the future by reporting the error "
     "to Corvantis. Please press the send button to report this error."),
    ("Your assistance in tracking this error is greatly appreciated, and your email address will "
     "not be used for any purpose other than in relation to this error report."),
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Corvantis. Your help is appreciated!",
    "An error prevented your email from being sent to Corvantis!",
    "Cancel send:%u",
    "Sho&w details >>",
};
static_assert(std::size(s_texts) == ERRDUMP_TEXTS, "one default text for every slot");

std::atomic<bool> s_dialogEnabled{false};

constexpr uint32_t DIALOG_WIDTH = 630;
constexpr uint32_t DIALOG_HEIGHT = 200;
constexpr uint32_t DETAILS_HEIGHT = 420;
constexpr uint32_t NOTES_BYTES = 1536;  // 512 characters of up to three bytes
constexpr int32_t s_dialogFontSizes[] = {-12, -13};

// A text without its keyboard-mnemonic marks ("&&" stays one "&").
void Caption(char* dst, size_t bytes, const char* text) {
    size_t used = 0;
    for (const char* p = text; *p && used + 1 < bytes; ++p) {
        if (*p == '&' && p[1] != '&')
            continue;
        if (*p == '&')
            ++p;
        dst[used++] = *p;
    }
    dst[used] = 0;
}

void SetCaption(CDlgWindow* dialog, uint32_t id, const char* text) {
    char caption[1024];
    Caption(caption, sizeof(caption), text);
    dialog->SetControlText(id, caption);
}

}  // namespace

uint32_t CErrDumpDialog::DefaultNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

void ErrDumpSetText(unsigned index, const char* text) {
    if (index < ERRDUMP_TEXTS && text)
        s_texts[index] = text;
}

const char* ErrDumpGetText(unsigned index) {
    return index < ERRDUMP_TEXTS ? s_texts[index] : "";
}

// ---------------------------------------------------------------------------
// The dialog

CErrDumpDialog::CErrDumpDialog(const ErrDumpDialogInfo& info)
    : CDlgWindow(info.exeName, DIALOG_WIDTH, DIALOG_HEIGHT, true, s_dialogFontSizes, 2),
      m_info(info) {
    const uint32_t face = OS_DLG_FACE_COLOUR;
    CDlgCtl* controls[] = {
        new CDlgFill(OsRect{0, 0, int32_t(DIALOG_WIDTH), int32_t(DETAILS_HEIGHT)}, face),
        new CDlgText(ERRDUMP_ID_INTRO, OsRect{15, 6, 615, 46}, "", DLG_BLACK, DLG_TEXT_WRAP),
        new CDlgText(ERRDUMP_ID_THANKS, OsRect{15, 49, 615, 76}, "", DLG_BLACK, DLG_TEXT_WRAP),
        new CDlgEdit(ERRDUMP_ID_NOTES, OsRect{15, 137, 615, 192}, "", NOTES_BYTES, false),
        new CDlgButton(ERRDUMP_ID_DETAILS, OsRect{15, 80, 114, 103}, "", face, DLG_BLACK, 0),
        new CDlgButton(ERRDUMP_ID_SEND, OsRect{318, 80, 498, 103}, "", face, DLG_BLACK,
                       DLG_CTL_DEFAULT),
        new CDlgButton(ERRDUMP_ID_DONT_SEND, OsRect{508, 80, 615, 103}, "", face, DLG_BLACK, 0),
        new CDlgCheck(ERRDUMP_ID_INCLUDE_EMAIL, OsRect{318, 105, 615, 121}, "", false),
        new CDlgText(ERRDUMP_ID_STATUS, OsRect{15, 105, 310, 121}, "", DLG_BLACK, DLG_TEXT_BOLD),
        new CDlgText(ERRDUMP_ID_NOTES_LABEL, OsRect{15, 122, 615, 136}, "", DLG_BLACK, 0),
        new CDlgEdit(ERRDUMP_ID_REPORT, OsRect{15, 198, 615, 412}, info.report, 0xFFFFFFFFu, true),
        nullptr,
    };
    AddControls(controls);
    SetCaption(this, ERRDUMP_ID_SEND, s_texts[ERRDUMP_TEXT_SEND]);
    SetCaption(this, ERRDUMP_ID_DONT_SEND, s_texts[ERRDUMP_TEXT_DONT_SEND]);
    SetCaption(this, ERRDUMP_ID_INTRO, s_texts[ERRDUMP_TEXT_INTRO]);
    SetCaption(this, ERRDUMP_ID_THANKS, s_texts[ERRDUMP_TEXT_THANKS]);
    SetCaption(this, ERRDUMP_ID_NOTES_LABEL, s_texts[ERRDUMP_TEXT_NOTES]);
    SetCaption(this, ERRDUMP_ID_INCLUDE_EMAIL, s_texts[ERRDUMP_TEXT_INCLUDE_EMAIL]);
    SetCaption(this, ERRDUMP_ID_DETAILS, s_texts[ERRDUMP_TEXT_DETAILS]);
    // The report box lies below the dialog until the details are asked for.
    GetControl(ERRDUMP_ID_REPORT)->m_flags |= DLG_CTL_DISABLED;
    // The focus starts in the notes box.
    for (unsigned i = 0; i < GetControlCount(); ++i)
        GetControlAt(i)->m_flags &= ~DLG_CTL_FOCUS;
    GetControl(ERRDUMP_ID_NOTES)->m_flags |= DLG_CTL_FOCUS;
    Focus(false, false);
}

CErrDumpDialog::~CErrDumpDialog() {
    if (m_mail && !ErrDumpMailFree(m_mail, 5000))
        m_mail = nullptr;  // still running: left to the process's end
}

void CErrDumpDialog::OnCommand(uint32_t id) {
    switch (id) {
        case ERRDUMP_ID_SEND:
            if (m_state == STATE_IDLE)
                StartSending();
            else
                Close();  // the countdown's "cancel send", or done
            break;
        case ERRDUMP_ID_DONT_SEND:
            Close();
            break;
        case ERRDUMP_ID_DETAILS: {
            SetDesignSize(DIALOG_WIDTH, DETAILS_HEIGHT);
            CDlgCtl* details = GetControl(ERRDUMP_ID_DETAILS);
            details->m_flags = (details->m_flags | DLG_CTL_DISABLED) & ~DLG_CTL_FOCUS;
            details->m_rect = OsRect{0, 0, 0, 0};
            CDlgCtl* report = GetControl(ERRDUMP_ID_REPORT);
            report->m_flags &= ~DLG_CTL_DISABLED;
            Focus(false, false);
            MarkDirty();
            break;
        }
        default:
            break;
    }
}

void CErrDumpDialog::StartSending() {
    auto* check = static_cast<CDlgCheck*>(GetControl(ERRDUMP_ID_INCLUDE_EMAIL));
    bool includeReply = check->m_checked;
    // The choices are made: the check box and "don't send" go away, the notes stay as typed.
    for (uint32_t id : {ERRDUMP_ID_INCLUDE_EMAIL, ERRDUMP_ID_DONT_SEND}) {
        CDlgCtl* ctl = GetControl(id);
        ctl->m_flags = (ctl->m_flags | DLG_CTL_DISABLED) & ~(DLG_CTL_FOCUS | DLG_CTL_MARKED);
        ctl->m_rect = OsRect{0, 0, 0, 0};
    }
    GetControl(ERRDUMP_ID_NOTES)->m_flags |= DLG_CTL_DISABLED;
    static_cast<CDlgEdit*>(GetControl(ERRDUMP_ID_NOTES))->m_readOnly = true;
    ErrDumpMailRequest request = {m_info.exeName,
                                  m_info.title,
                                  m_info.sourceFile,
                                  m_info.line,
                                  GetControl(ERRDUMP_ID_NOTES)->GetText(),
                                  m_info.report,
                                  includeReply};
    m_mail = ErrDumpMailStart(request);
    m_deadline = m_now() + ErrDumpGetMailSettings().timeoutMs;
    m_shownSeconds = ~0u;
    m_state = STATE_SENDING;
    Focus(false, false);
    Poll();
}

void CErrDumpDialog::Poll() {
    if (m_state != STATE_SENDING)
        return;
    int32_t left = int32_t(m_deadline - m_now());
    uint32_t seconds = left > 0 ? uint32_t(left + 999) / 1000 : 0;
    if (seconds != m_shownSeconds) {
        m_shownSeconds = seconds;
        char caption[64];
        std::snprintf(caption, sizeof(caption), s_texts[ERRDUMP_TEXT_CANCEL_SEND], seconds);
        SetCaption(this, ERRDUMP_ID_SEND, caption);
    }
    uint32_t result = ErrDumpMailPoll(m_mail);
    if (result == ERRDUMP_MAIL_RUNNING && left > 0)
        return;
    if (result == ERRDUMP_MAIL_RUNNING)
        ErrDumpMailCancel(m_mail);  // the time is up
    bool sent = result == ERRDUMP_MAIL_SENT;
    if (!sent) {
        char why[160];
        ErrDumpMailGetFailure(m_mail, why, sizeof(why));
        LogMsg(LOG_ERROR, "The crash report was not mailed: %s", why[0] ? why : "time-out");
    }
    m_state = sent ? STATE_SENT : STATE_FAILED;
    SetCaption(this, ERRDUMP_ID_STATUS, s_texts[sent ? ERRDUMP_TEXT_SENT : ERRDUMP_TEXT_NOT_SENT]);
    // The status needs the room of the thanks paragraph.
    GetControl(ERRDUMP_ID_STATUS)->m_rect = OsRect{15, 49, 615, 76};
    GetControl(ERRDUMP_ID_THANKS)->m_rect = OsRect{0, 0, 0, 0};
    // Sent: the button closes the dialog. Failed: the close box does.
    CDlgCtl* send = GetControl(ERRDUMP_ID_SEND);
    if (sent) {
        SetControlText(ERRDUMP_ID_SEND, "OK");
    } else {
        SetCaption(this, ERRDUMP_ID_SEND, s_texts[ERRDUMP_TEXT_SEND]);
        send->m_flags |= DLG_CTL_DISABLED;
    }
    Focus(false, false);
}

void CErrDumpDialog::Run() {
    while (OsWindowPump(false)) {
        Poll();
        timespec pause = {0, 20 * 1000000};
        nanosleep(&pause, nullptr);
    }
}

// ---------------------------------------------------------------------------
// The helper process and the crashed process's side

void ErrDumpEnableDialog() {
    s_dialogEnabled.store(true);
}

namespace {

bool HasDisplay() {
    const char* driver = getenv("SDL_VIDEODRIVER");
    if (driver && (!strcmp(driver, "dummy") || !strcmp(driver, "offscreen")))
        return false;  // nobody would see it
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 && x11[0]) || (wayland && wayland[0]);
}

bool DialogWriteAll(int fd, const char* data, size_t bytes) {
    while (bytes) {
        ssize_t done = write(fd, data, bytes);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        bytes -= size_t(done);
    }
    return true;
}

}  // namespace

void EdRunDialog(const char* title, const char* sourceFile, unsigned line, const char* report) {
    if (!s_dialogEnabled.load() || !HasDisplay())
        return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    char exe[] = "/proc/self/exe";
    char arg[] = ERRDUMP_HELPER_ARG;
    char* argv[] = {exe, arg, nullptr};
    pid_t child = 0;
    int spawned = posix_spawn(&child, exe, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (spawned != 0) {
        close(fds[1]);
        return;
    }
    // The player takes as long as needed: the report's time limit ends here.
    alarm(0);
    signal(SIGPIPE, SIG_IGN);
    char exeName[256] = "";
    ssize_t length = readlink("/proc/self/exe", exeName, sizeof(exeName) - 1);
    exeName[length > 0 ? length : 0] = 0;
    const char* name = strrchr(exeName, '/') ? strrchr(exeName, '/') + 1 : exeName;
    char header[1024];
    int headerBytes =
        std::snprintf(header, sizeof(header), "%s\n%s\n%u\n%s\n", title, sourceFile, line, name);
    if (DialogWriteAll(fds[1], header, size_t(headerBytes)))
        DialogWriteAll(fds[1], report, strlen(report));
    close(fds[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

namespace {

// One line of the helper's input (the line feed dropped); false at the end.
bool TakeLine(char** cursor, char** line) {
    char* end = strchr(*cursor, '\n');
    if (!end)
        return false;
    *end = 0;
    *line = *cursor;
    *cursor = end + 1;
    return true;
}

}  // namespace

int ErrDumpHelperMain() {
    TArray<char> input;
    char chunk[65536];
    for (;;) {
        ssize_t got = read(STDIN_FILENO, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (input.Count() + size_t(got) < ED_TEXT_BYTES * 2)
            input.Append(chunk, unsigned(got));
    }
    input.Add(0);
    char* cursor = input.Ptr();
    char *title, *source, *lineText, *exeName;
    if (!TakeLine(&cursor, &title) || !TakeLine(&cursor, &source) ||
        !TakeLine(&cursor, &lineText) || !TakeLine(&cursor, &exeName)) {
        std::fprintf(stderr, "The crash dialog got no report\n");
        return 1;
    }
    char why[256];
    if (!OsWindowVideoStartup(why, sizeof(why))) {
        std::fprintf(stderr, "The crash dialog cannot be shown: %s\n", why);
        return 1;
    }
    ErrDumpDialogInfo info = {exeName, title, source, unsigned(strtoul(lineText, nullptr, 10)),
                              cursor};
    CErrDumpDialog dialog(info);
    dialog.Run();
    return 0;
}
