// The download's start-up windows: the splash that runs the first download
// (a 1280 × 800 picture page with the status lines and an image bar, halved
// on small screens; or, in install mode, the 512 × 360 installer with its
// connecting animation, folder, installing and failure pages), the splash
// run that drives the file client from "connecting" to "ready" behind it,
// and the install/uninstall choice shown when the program does not run from
// its registered installation.
//
// Invariants:
// - There is at most one splash dialog; destroying it ends the progress
//   tracking that its creation started.
// - Every pass of a splash page ends with one pump of the window messages,
//   blocking only on the installer's folder page (it waits for the player).
// - The file-client states the pages see are clamped to "failed" above it:
//   a state from outside never trips an assertion.
// - Shown texts and bars change (and the window repaints) only when what
//   they show changed; the picture page's status at most every 200 ms
//   except at 100 %.
#pragma once

#include "Net/FileCli/FileCli.h"
#include "Vh/Download/DnDlg.h"

#include <cstdint>

// Design sizes.
constexpr uint32_t DN_SPLASH_WIDTH = 1280;
constexpr uint32_t DN_SPLASH_HEIGHT = 800;

// Control and command ids of the pages.
enum EDnSplashId : uint32_t {
    DN_SPLASH_ID_BACKGROUND = 0,
    DN_SPLASH_ID_ACTIVITY = 1,  // installer: the connected sweep
    DN_SPLASH_ID_LOGO = 1,      // picture page
    DN_SPLASH_ID_BAR = 2,       // picture page: the image bar (percent)
    DN_SPLASH_ID_CHANGE = 2,    // installer: "Change..."
    DN_SPLASH_ID_STATUS = 3,    // picture page: the status line
    DN_SPLASH_ID_INSTALL = 3,   // installer: "OK" on the folder page
    DN_SPLASH_ID_FILES = 4,     // picture page: the files-remaining line
    DN_SPLASH_ID_CLOSE = 4,     // installer: "OK" on a failure page
    DN_SPLASH_ID_PROGRESS = 5,  // installer: the progress bar (0..4096)
    DN_SPLASH_ID_PANEL_OK = 6,  // picture page: the connect-failure panel's "OK"
};

// Installer stages.
enum EDnInstallStage : int32_t {
    DN_INSTALL_STAGE_NEW = 0,
    DN_INSTALL_STAGE_CONNECTING = 1,
    DN_INSTALL_STAGE_FOLDER = 2,
    DN_INSTALL_STAGE_CHECK = 3,  // installing page asked for: the folder is checked next
    DN_INSTALL_STAGE_INSTALLING = 4,
    DN_INSTALL_STAGE_FAILED = 5,
    DN_INSTALL_STAGE_UNABLE = 6,  // "Unable To Install"
    DN_INSTALL_STAGE_CLOSING = 7,
};

// Splash run phases.
enum EDnSplashPhase : int32_t {
    DN_SPLASH_PHASE_CONNECTING = 0,
    DN_SPLASH_PHASE_EXECUTABLE = 1,
    DN_SPLASH_PHASE_PATCH = 2,
    DN_SPLASH_PHASE_SEEDING = 3,
    DN_SPLASH_PHASE_MANIFEST = 4,
    DN_SPLASH_PHASE_READY = 5,
    DN_SPLASH_PHASE_FAILED = 6,
};

// What both splash variants offer the run.
class CDnSplash : public DnDlg {
public:
    using DnDlg::DnDlg;
    // One pass for the file client's state; false: the run ends (the player
    // closed the window or a failure page).
    virtual bool ProcessState(EFileCliState state, const FileCliProgress& progress) = 0;
    // Whether a new executable may be installed now.
    virtual bool ReadyToPatch() const = 0;
    // The page that says the executable could not be installed.
    virtual void ShowUnableToInstall() {}
    int32_t GetStage() const {
        return m_stage;
    }

protected:
    int32_t m_stage = 0;
};

// The picture page. shrink 1 halves the window and every rectangle.
class CDnSplashPicture : public CDnSplash {
public:
    explicit CDnSplashPicture(uint32_t shrink);
    bool ProcessState(EFileCliState state, const FileCliProgress& progress) override;
    bool ReadyToPatch() const override {
        return m_stage == 1;
    }
    void OnCommand(uint32_t id) override;

private:
    OsRect Scaled(int32_t left, int32_t top, int32_t right, int32_t bottom) const;
    void BuildPage();
    void UpdateStatus(EFileCliState state, const FileCliProgress& progress);
    void AddFailurePanel();

    uint32_t m_shrink;
    uint32_t m_signature = 0;
    uint32_t m_updateMs = 0;
    bool m_updated = false;
};

// The installer. folder: the installation folder (MAX_PATH characters) the
// pages show and the chooser changes; it must outlive the dialog.
class CDnSplashInstall : public CDnSplash {
public:
    explicit CDnSplashInstall(char16_t* folder);
    bool ProcessState(EFileCliState state, const FileCliProgress& progress) override;
    bool ReadyToPatch() const override {
        return m_stage == DN_INSTALL_STAGE_INSTALLING;
    }
    void ShowUnableToInstall() override;
    void OnCommand(uint32_t id) override;
    uint32_t GetValue() const {
        return m_value;
    }

private:
    void ShowConnecting();
    void ShowFolder();
    void ShowInstalling();
    void ShowFailure(uint32_t text, bool smallPicture);
    // The connecting page's bar; true when the page may move on.
    bool Animate(bool connected);
    void SetValue(uint32_t value);

    char16_t* m_folder;
    uint32_t m_value = 0;
    uint32_t m_timeA = 0;
    uint32_t m_timeB = 0;
    bool m_animating = false;
    bool m_connectedShown = false;
};

// The connecting bar's value after elapsedMs of waiting: a quick jump, then
// ever slower, 4096 after about 45 s.
uint32_t DnSplashCreep(uint32_t elapsedMs);

// The install/uninstall choice: result -1 until a choice, then 0 run the
// installed copy, 1 install here, 2 uninstall; 3 when the window was closed.
class CDnInstallChoiceDlg : public DnDlg {
public:
    CDnInstallChoiceDlg(const char16_t* installedPath, bool uninstallOnly, bool patchVariant);
    void OnCommand(uint32_t id) override;
    int32_t GetResult() const {
        return m_result;
    }

private:
    int32_t m_result = -1;
};

// The splash run as steps, for the loop of DownloadRunSplash (and tests).
class CDnSplashRun {
public:
    CDnSplashRun(bool installMode, bool image, bool updateOrRepair, uint32_t patchArg);
    CDnSplashRun(const CDnSplashRun&) = delete;
    CDnSplashRun& operator=(const CDnSplashRun&) = delete;
    // One pass: -1 go on, 0 the run ended with false, 1 with true.
    int32_t Step();
    int32_t GetPhase() const {
        return m_phase;
    }
    bool IsInstallMode() const {
        return m_installMode;
    }

private:
    void ReadTaskState();
    void CreateDialog();

    bool m_installMode;
    bool m_image;
    bool m_updateOrRepair;
    uint32_t m_patchArg;
    int32_t m_phase = DN_SPLASH_PHASE_CONNECTING;
    uint32_t m_sequence = 0;
    uint32_t m_programFileId = 0;
    EFileCliState m_state = FILECLI_STATE_RESOLVING;
    FileCliProgress m_progress{};
    bool m_ended = false;
    int32_t m_result = -1;
};

// The splash run: true when the data are ready and the game may start.
bool DownloadRunSplash(bool installMode, bool image, bool updateOrRepair, uint32_t patchArg);
// The splash dialog while one exists.
CDnSplash* DnSplashGet();
// Installs the program file that arrived: in install mode through the
// installer (to the installation folder), otherwise by the self-update.
bool DnSplashPatch(uint32_t programFileId, uint32_t patchArg);

// 1 when the picture page at the display's scale does not fit the screen
// (it is then shown halved), else 0.
uint32_t DnSplashPictureShrink();

// Test seams: the screen size the picture page must fit (0, 0: the primary
// screen's), and a procedure called with each start-up window once it is
// shown (to script input).
void DnSplashSetScreenSize(int32_t width, int32_t height);
using DnSplashShownProc = void (*)(DnDlg* dialog);
void DnSplashSetShownProc(DnSplashShownProc proc);
