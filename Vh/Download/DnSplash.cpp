// The splash pages, the install/uninstall choice, the splash run and the
// windowed download start.
#include "Vh/Download/DnSplash.h"

#include "Base/Os/InFolder.h"
#include "Base/Os/Install.h"
#include "Base/Os/Io.h"
#include "Base/Os/Patch.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Vh/Const/ConstManifest.h"
#include "Vh/Download/DnApiInt.h"
#include "Vh/Download/DnArchive.h"
#include "Vh/Download/DnStb.h"
#include "Vh/Download/DnText.h"
#include "Vh/Download/DnTrack.h"
#include "Vh/Download/Download.h"

#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

// Carries the start-up download from the first contact with a file server to the point where the
// data are ready, with at most one splash dialog showing its state. DownloadStart goes without
// windows or enters DownloadRunSplash, which repeats CDnSplashRun::Step with a short sleep between
// passes. A step polls the file client, advances the phase, creates the dialog if none exists and
// hands state and progress to its ProcessState. The dialog answers through that call's result and
// through ReadyToPatch. The install mode and folder that DnSplashPatch uses are file-level state,
// set by the CDnSplashRun constructor, so a run must exist first.
constexpr uint32_t STEP_MS = 10;
constexpr uint32_t STATUS_PACING_MS = 200;
constexpr uint32_t CONNECTED_AFTER_MS = 750;  // the animation runs at least this long
constexpr uint32_t MOVE_ON_MS = 500;          // full bar shown this long before the next page
// The displayed megabyte is 1000 units of 1024 bytes, which matches the kb / 1000 split in
// UpdateStatus: the text changes over at exactly 1.0.
constexpr uint32_t BYTES_PER_MB = 1000 * 1024;
constexpr uint32_t REQUEST_HIGH = 0x02;
constexpr uint32_t REQUEST_HIGH_ALL = 0x42;  // a full image of the archive

constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t GREY_TEXT = 0xFF464646;
constexpr uint32_t FACE = 0xFFD4D0C8;
constexpr uint32_t ACTIVITY_TOP = 0xFFE0E0E0;
constexpr uint32_t ACTIVITY_LOW = 0xFF404040;
constexpr uint32_t ACTIVITY_HIGH = 0xFF6A6A6A;
// Shared by the small picture and the activity sweep laid over it, so the two always coincide.
constexpr OsRect SMALL_PICTURE = {415, 292, 495, 356};

CDnSplash* s_dlg = nullptr;
// A copy of the run's own flag, because DnSplashPatch is a free function that gets no run.
bool s_installMode = false;  // of the current run
// Filled with the default by the CDnSplashRun constructor, edited in place by the installer's
// chooser and read by DnSplashPatch. Static storage lets it outlive the dialog that holds a
// pointer to it.
char16_t s_folder[MAX_PATH];
// Zero in either dimension makes DnSplashPictureShrink ask the system for both.
int32_t s_screenWidth = 0;
int32_t s_screenHeight = 0;
DnSplashShownProc s_shownProc = nullptr;

// --- Built-in pictures -------------------------------------------------------------

enum ESplashArt : unsigned { ART_BACKGROUND, ART_LOGO, ART_BAR, ART_COUNT };

// Linear blend: a at t = 0, b at t = range. The arithmetic is unsigned, so t must not exceed
// range, and range must not be 0. Bottom row of the bar's red: (0x30 * 1 + 0x10 * 24) / 25 = 17.
uint8_t Mix(uint32_t a, uint32_t b, uint32_t t, uint32_t range) {
    return uint8_t((a * (range - t) + b * t) / range);
}

// A night sky over a dark ridge: a vertical gradient with a lighter band.
void MakeBackground(TArray<uint8_t>* out) {
    constexpr int32_t W = DN_SPLASH_WIDTH, H = DN_SPLASH_HEIGHT;
    TArray<uint8_t> rgb;
    rgb.SetCount(W * H * 3);
    // One ridge height per column, worked out before the pixel loops. The two waves add at most 65
    // to either side of 520, so a ridge lies within 455..585 and both ranges given to Mix below
    // stay above 0.
    int32_t ridges[W];
    for (int32_t x = 0; x < W; ++x)
        ridges[x] = 520 + int32_t(40.0 * std::sin(x / 90.0) + 25.0 * std::sin(x / 37.0));
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            uint8_t* p = rgb.Ptr() + (size_t(y) * W + x) * 3;
            int32_t ridge = ridges[x];
            if (y >= ridge) {
                p[0] = Mix(0x14, 0x06, uint32_t(y - ridge), uint32_t(H - ridge));
                p[1] = Mix(0x22, 0x0A, uint32_t(y - ridge), uint32_t(H - ridge));
                p[2] = Mix(0x1A, 0x08, uint32_t(y - ridge), uint32_t(H - ridge));
            } else {
                p[0] = Mix(0x0C, 0x3A, uint32_t(y), uint32_t(ridge));
                p[1] = Mix(0x18, 0x5A, uint32_t(y), uint32_t(ridge));
                p[2] = Mix(0x38, 0x70, uint32_t(y), uint32_t(ridge));
            }
        }
    }
    if (!DnStbWriteJpeg(rgb.Ptr(), W, H, 85, out))
        LogMsg(LOG_ERROR, "Download: the splash background could not be made");
}

// A PNG picture whose pixels (RGBA) come from shade(x, y, pixel).
template <class Shade>
void MakePng(int32_t width, int32_t height, const char* what, TArray<uint8_t>* out, Shade&& shade) {
    TArray<uint8_t> rgba;
    // Four bytes per pixel; shade gets a pointer to the first of them and has to write all four.
    rgba.SetCount(unsigned(width * height * 4));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            shade(x, y, rgba.Ptr() + (size_t(y) * size_t(width) + size_t(x)) * 4);
    if (!DnStbWritePng(rgba.Ptr(), width, height, out))
        LogMsg(LOG_ERROR, "Download: the splash %s could not be made", what);
}

// A golden oval, opaque inside, fading out at its rim, on transparency.
void MakeLogo(TArray<uint8_t>* out) {
    constexpr int32_t W = 1024, H = 512;
    MakePng(W, H, "logo", out, [](int32_t x, int32_t y, uint8_t* p) {
        // d is 1 on an ellipse with half-axes 470 and 180, which leaves a transparent margin
        // inside the 1024 × 512 picture. Alpha is full up to d = 0.85 and falls linearly to 0 at d
        // = 1; halfway, at d = 0.925, it is about 115 of its top value 230.
        double dx = (x - W / 2.0) / 470.0, dy = (y - H / 2.0) / 180.0;
        double d = dx * dx + dy * dy;
        double alpha = d < 0.85 ? 1.0 : d < 1.0 ? (1.0 - d) / 0.15 : 0.0;
        // Red runs from 248 at the centre down to 200 at the rim. Outside the ellipse 1 - d is
        // negative and is replaced by 0, which keeps the value within a byte.
        p[0] = uint8_t(0xC8 + 0x30 * (1.0 - d > 0 ? 1.0 - d : 0));
        p[1] = 0xA0;
        p[2] = 0x40;
        p[3] = uint8_t(alpha * 230.0);
    });
}

// A green bar, lighter at its top edge.
void MakeBar(TArray<uint8_t>* out) {
    // The picture has the size of the unshrunk bar rectangle in BuildPage: 1225 - 60 = 1165 wide,
    // 740 - 715 = 25 high.
    constexpr int32_t H = 25;
    MakePng(1165, H, "bar", out, [](int32_t, int32_t y, uint8_t* p) {
        p[0] = Mix(0x30, 0x10, uint32_t(y), H);
        p[1] = Mix(0xE0, 0x80, uint32_t(y), H);
        p[2] = Mix(0x60, 0x20, uint32_t(y), H);
        p[3] = 0xFF;
    });
}

// The pictures are made together at the first call, and call_once makes a concurrent caller wait
// for them. The arrays are static and not changed afterwards, so the pointers BuildPage hands to
// its controls stay valid after the page is gone.
const TArray<uint8_t>& Art(ESplashArt which) {
    static TArray<uint8_t> s_art[ART_COUNT];
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        MakeBackground(&s_art[ART_BACKGROUND]);
        MakeLogo(&s_art[ART_LOGO]);
        MakeBar(&s_art[ART_BAR]);
    });
    return s_art[which];
}

// --- Helpers -------------------------------------------------------------------------

// States above "complete" are failures, whatever their number.
EFileCliState Clamp(EFileCliState state) {
    // Lower states pass unchanged, so the callers need a single test, state >
    // FILECLI_STATE_COMPLETE, for any failure.
    return state > FILECLI_STATE_CONNECT_FAILURE ? FILECLI_STATE_CONNECT_FAILURE : state;
}

// bytes is the size of the destination. Callers reserve three bytes per UTF-16 unit, the most
// UTF-8 can need: a surrogate pair takes four bytes for two units.
void Narrow(const char16_t* wide, char* text, unsigned bytes) {
    StrToUtf8(text, wide, bytes);
}

// For a splash this runs before the first ProcessState, so the page has no controls yet; the
// install choice already has its controls by then.
void Shown(DnDlg* dialog) {
    if (s_shownProc)
        s_shownProc(dialog);
}

// May be called at any time and repeatedly. The early return keeps DnTrackEnd paired with the
// DnTrackBegin in CreateDialog: without a dialog there is no tracking to end.
void DestroyDialog() {
    if (!s_dlg)
        return;
    delete s_dlg;
    s_dlg = nullptr;
    DnTrackEnd();
}

}  // namespace

uint32_t DnSplashPictureShrink() {
    int32_t width = s_screenWidth, height = s_screenHeight;
    if (!width || !height)
        OsGetScreenSize(&width, &height);
    // Sizes are rounded up after scaling, and an exact fit still counts as fitting. At scale 1.5
    // the page needs 1920 × 1200, so a 1920 × 1080 screen gives 1. If the screen size stays
    // unknown the result is 0.
    float scale = OsGetDpiScale();
    auto need = [scale](uint32_t size) { return int32_t(std::ceil(scale * float(size))); };
    return width && height && (need(DN_SPLASH_WIDTH) > width || need(DN_SPLASH_HEIGHT) > height)
               ? 1
               : 0;
}

// --- Picture page ---------------------------------------------------------------------

CDnSplashPicture::CDnSplashPicture(uint32_t shrink)
    : CDnSplash(DN_TITLE, DN_SPLASH_WIDTH >> shrink, DN_SPLASH_HEIGHT >> shrink, true),
      m_shrink(shrink) {}

OsRect CDnSplashPicture::Scaled(int32_t left, int32_t top, int32_t right, int32_t bottom) const {
    // The shift count is the shrink level, so 0 changes nothing and odd values round down: (60,
    // 645, 1225, 715) becomes (30, 322, 612, 357).
    int32_t s = int32_t(m_shrink);
    return OsRect{left >> s, top >> s, right >> s, bottom >> s};
}

void CDnSplashPicture::BuildPage() {
    const TArray<uint8_t>& background = Art(ART_BACKGROUND);
    const TArray<uint8_t>& logo = Art(ART_LOGO);
    const TArray<uint8_t>& bar = Art(ART_BAR);
    uint32_t small = m_shrink ? DLG_TEXT_SIZE1 : DLG_TEXT_SIZE3;
    // The background comes first so that the rest is drawn over it. The status and files lines
    // share one rectangle, the second aligned to the right, and the closing nullptr marks the end
    // of the list.
    CDlgCtl* list[] = {
        new DnCtlImage(DN_SPLASH_ID_BACKGROUND, Scaled(0, 0, DN_SPLASH_WIDTH, DN_SPLASH_HEIGHT),
                       background.Ptr(), background.Count()),
        new DnCtlImage(DN_SPLASH_ID_LOGO, Scaled(0, 20, 740, 270), logo.Ptr(), logo.Count()),
        new CDlgText(DN_SPLASH_ID_STATUS, Scaled(60, 645, 1225, 715), DnTextGet(DN_TEXT_CONNECTING),
                     WHITE, small | DLG_TEXT_BOLD),
        new CDlgText(DN_SPLASH_ID_FILES, Scaled(60, 645, 1225, 715), "", WHITE,
                     small | DLG_TEXT_BOLD | DLG_TEXT_RIGHT),
        new DnCtlFillImage(DN_SPLASH_ID_BAR, Scaled(60, 715, 1225, 740), 0xFF1F2433, bar.Ptr(),
                           bar.Count()),
        nullptr,
    };
    AddControls(list);
}

void CDnSplashPicture::UpdateStatus(EFileCliState state, const FileCliProgress& progress) {
    DnTrackPollResult r = DnTrackPoll(state, progress);
    uint32_t now = DnTrackNow();
    // The first call always passes. Later ones stop if nothing shown has changed, or if it changed
    // within 200 ms of the last update and the bar is not at 100 %. A change held back is not
    // lost: m_signature keeps its old value, so a later pass still sees the difference. The
    // unsigned subtraction stays right when the clock wraps.
    if (m_updated &&
        ((now - m_updateMs < STATUS_PACING_MS && r.percent != 100) || r.signature == m_signature))
        return;
    m_updated = true;
    m_signature = r.signature;
    m_updateMs = now;
    SetControlValue(DN_SPLASH_ID_BAR, r.percent);
    char status[128] = "";
    switch (r.displayState) {
        case DNTRACK_DISPLAY_DOWNLOADING: {
            // The amount is rounded down, the rate to the nearest unit: 1535 bytes gives 1, 1536
            // gives 2.
            uint32_t kb = r.bytes / 1024, rateKb = (r.rate + 512) / 1024;
            if (r.bytes < BYTES_PER_MB)
                std::snprintf(status, sizeof(status), DnTextGet(DN_TEXT_DOWNLOADING_KB), kb,
                              rateKb);
            else
                std::snprintf(status, sizeof(status), DnTextGet(DN_TEXT_DOWNLOADING_MB), kb / 1000,
                              (kb / 100) % 10, rateKb);
            break;
        }
        case DNTRACK_DISPLAY_DECOMPRESSING:
            StrCopy(status, DnTextGet(DN_TEXT_DECOMPRESSING), sizeof(status));
            break;
        case DNTRACK_DISPLAY_DONE:
            StrCopy(status, DnTextGet(DN_TEXT_LOADING), sizeof(status));
            break;
        case DNTRACK_DISPLAY_FAILED:
            StrCopy(status, DnTextGet(DN_TEXT_FAILED), sizeof(status));
            break;
        default:
            StrCopy(status, DnTextGet(DN_TEXT_CONNECTING), sizeof(status));
            break;
    }
    SetControlText(DN_SPLASH_ID_STATUS, status);
    char files[64] = "";
    // A negative count means there is nothing to tell, and the line is emptied. Zero takes the
    // plural text.
    if (r.filesRemaining >= 0)
        std::snprintf(
            files, sizeof(files),
            DnTextGet(r.filesRemaining == 1 ? DN_TEXT_FILE_REMAINING : DN_TEXT_FILES_REMAINING),
            uint32_t(r.filesRemaining));
    SetControlText(DN_SPLASH_ID_FILES, files);
}

void CDnSplashPicture::AddFailurePanel() {
    uint32_t size = m_shrink ? DLG_TEXT_SIZE1 : DLG_TEXT_SIZE3;
    // These controls join the existing ones, so the page stays visible beneath the panel.
    CDlgCtl* list[] = {
        new CDlgFill(Scaled(60, 260, 1220, 620), 0xC0C02040),
        new DnCtlFrame(Scaled(60, 260, 1220, 620), 0xFFC02040),
        new CDlgText(0, Scaled(76, 276, 1180, 604), DnTextGet(DN_TEXT_UNABLE_TO_CONNECT),
                     0xFFFFFFE0, size | DLG_TEXT_BOLD | DLG_TEXT_WRAP),
        new DnCtlButton(DN_SPLASH_ID_PANEL_OK, Scaled(1096, 564, 1204, 604), DnTextGet(DN_TEXT_OK),
                        0xE0E0E0C0, 0x20202020, DLG_CTL_DEFAULT),
        nullptr,
    };
    AddControls(list);
}

bool CDnSplashPicture::ProcessState(EFileCliState state, const FileCliProgress& progress) {
    state = Clamp(state);
    // Stage 0 builds the page, 1 follows the download, 2 waits on the failure panel, and any other
    // value ends the run. Stage 1 is the one ReadyToPatch accepts, so nothing is patched under the
    // failure panel.
    switch (m_stage) {
        case 0:
            BuildPage();
            MarkDirty();
            m_stage = 1;
            // The new page gets its first status in the same pass, before its first pump.
            [[fallthrough]];
        case 1:
            UpdateStatus(state, progress);
            if (state > FILECLI_STATE_COMPLETE) {
                AddFailurePanel();
                m_stage = 2;
            }
            break;
        case 2:
            break;
        default:
            return false;
    }
    return Pump(false);
}

void CDnSplashPicture::OnCommand(uint32_t id) {
    // ProcessState has no case for stage 3, so its default branch returns false on the next pass.
    if (id == DN_SPLASH_ID_PANEL_OK)
        m_stage = 3;
}

// --- Installer ---------------------------------------------------------------------------

uint32_t DnSplashCreep(uint32_t elapsedMs) {
    // Returned early because the loop below counts at least one step.
    if (!elapsedMs)
        return 0;
    // The step duration d is in 1/4096 ms and grows by a 1/1024 each step.
    int64_t c = elapsedMs, d = 4000;
    uint32_t count = 0;
    // Spends the elapsed time step by step and counts the steps. While d is below 4096 a step
    // costs 0 ms, which makes the quick jump: d goes from 4000 to 4096 in 32 steps of 3, and the
    // 33rd costs 1 ms, so elapsedMs = 1 gives 33. Costs are whole milliseconds, so a step stays at
    // 1 ms until d reaches 8192. The loop goes on only while c covers the next step, so c never
    // falls below 0; its 64 bits keep c * 4096 from overflowing on long waits.
    do {
        ++count;
        c -= d / 4096;
        d += d / 1024;
    } while (count < DN_PROGRESS_MAX && c * 4096 / d != 0);
    return count;
}

CDnSplashInstall::CDnSplashInstall(char16_t* folder)
    : CDnSplash(DN_TITLE, DN_DLG_WIDTH, DN_DLG_HEIGHT, true), m_folder(folder) {}

void CDnSplashInstall::SetValue(uint32_t value) {
    // m_value mirrors the bar. The methods that build a page with a new bar set it back to 0, so
    // that a value equal to the old bar's last one is not skipped.
    if (value == m_value)
        return;
    m_value = value;
    SetControlValue(DN_SPLASH_ID_PROGRESS, value);
}

// Every page: its own controls, then the background (pattern and banner)
// drawn first.
static void AddPage(CDlgWindow* dialog, CDlgCtl** own, unsigned ownCount) {
    // The zeroed array supplies the closing nullptr, so background and own controls together must
    // stay below 24 entries.
    CDlgCtl* list[24] = {};
    unsigned count = 0;
    DnAddBackground(list, &count);
    for (unsigned i = 0; i < ownCount; ++i)
        list[count++] = own[i];
    // The old page's controls go first; AddControls alone would put the new page on top of them.
    dialog->RemoveControls();
    dialog->AddControls(list);
    dialog->MarkDirty();
}

void CDnSplashInstall::ShowConnecting() {
    CDlgCtl* own[] = {
        new CDlgText(0, OsRect{60, 298, 502, 326}, DnTextGet(DN_TEXT_CONNECTING_DOTS), GREY_TEXT,
                     DLG_TEXT_SIZE2),
        new DnCtlProgressBar(DN_SPLASH_ID_PROGRESS, OsRect{80, 330, 404, 334}, GREY_TEXT),
    };
    AddPage(this, own, 2);
    // With m_animating cleared, the next Animate call takes its own time as the start, so the bar
    // begins from 0.
    m_value = m_timeA = m_timeB = 0;
    m_animating = m_connectedShown = false;
    m_stage = DN_INSTALL_STAGE_CONNECTING;
}

void CDnSplashInstall::ShowFolder() {
    char folder[MAX_PATH * 3];
    // The path is converted each time the page is built; after a change of folder OnCommand
    // therefore builds the whole page again.
    Narrow(m_folder, folder, sizeof(folder));
    CDlgCtl* own[] = {
        new DnCtlPicture(0, SMALL_PICTURE, DnPictureSmall()),
        new CDlgFill(OsRect{15, 230, 404, 254}, FACE),
        new DnCtlFrame(OsRect{15, 230, 404, 254}, 0xFF404040),
        new DnCtlPicture(0, OsRect{22, 234, 38, 252}, DnPictureFolderIcon()),
        new CDlgText(0, OsRect{42, 234, 402, 252}, folder, DLG_BLACK, 0),
        new DnCtlButton(DN_SPLASH_ID_INSTALL, OsRect{417, 258, 496, 282}, DnTextGet(DN_TEXT_OK),
                        FACE, DLG_BLACK, DLG_CTL_DEFAULT),
        new DnCtlButton(DN_SPLASH_ID_CHANGE, OsRect{417, 230, 496, 254}, DnTextGet(DN_TEXT_CHANGE),
                        FACE, DLG_BLACK, 0),
    };
    AddPage(this, own, 7);
    m_stage = DN_INSTALL_STAGE_FOLDER;
}

void CDnSplashInstall::ShowInstalling() {
    CDlgCtl* own[] = {
        new DnCtlPicture(0, SMALL_PICTURE, DnPictureSmall()),
        new CDlgText(0, OsRect{60, 298, 502, 326}, DnTextGet(DN_TEXT_DOWNLOADING), GREY_TEXT,
                     DLG_TEXT_SIZE2),
        new DnCtlProgressBar(DN_SPLASH_ID_PROGRESS, OsRect{80, 330, 404, 334}, GREY_TEXT),
    };
    AddPage(this, own, 3);
    m_value = 0;
    // The stage is CHECK, not INSTALLING: the next pass has to accept the folder before
    // ReadyToPatch can become true.
    m_stage = DN_INSTALL_STAGE_CHECK;
}

void CDnSplashInstall::ShowFailure(uint32_t text, bool smallPicture) {
    // Five entries at most, the small picture being optional.
    CDlgCtl* own[6] = {};
    unsigned count = 0;
    own[count++] = new CDlgFill(OsRect{32, 158, 480, 294}, 0xF0804040);
    own[count++] = new DnCtlFrame(OsRect{32, 158, 480, 294}, DLG_BLACK);
    own[count++] = new CDlgText(0, OsRect{36, 162, 458, 290}, DnTextGet(text), WHITE,
                                DLG_TEXT_WRAP | DLG_TEXT_BOLD);
    own[count++] = new DnCtlButton(DN_SPLASH_ID_CLOSE, OsRect{388, 258, 468, 282},
                                   DnTextGet(DN_TEXT_OK), FACE, DLG_BLACK, 0);
    if (smallPicture)
        own[count++] = new DnCtlPicture(0, SMALL_PICTURE, DnPictureSmall());
    AddPage(this, own, count);
    // Both stages only wait for the OK button; the text decides which one is recorded.
    m_stage = text == DN_TEXT_UNABLE_TO_INSTALL ? DN_INSTALL_STAGE_UNABLE : DN_INSTALL_STAGE_FAILED;
}

void CDnSplashInstall::ShowUnableToInstall() {
    ShowFailure(DN_TEXT_UNABLE_TO_INSTALL, true);
}

bool CDnSplashInstall::Animate(bool connected) {
    uint32_t now = DnTrackNow();
    if (!m_animating) {
        m_animating = true;
        m_timeA = now;
    }
    // Even with a connection the bar creeps for the first 750 ms, then stands full for 500 ms.
    // Connected after 200 ms, the page switches to the full bar at about 750 ms and returns true
    // at about 1250 ms. A connection that comes later than 750 ms fills the bar at once.
    if (connected && now - m_timeA >= CONNECTED_AFTER_MS) {
        // The picture and sweep are added once; later passes only move them on.
        if (!m_connectedShown) {
            m_connectedShown = true;
            m_timeB = now;
            CDlgCtl* list[] = {
                new DnCtlPicture(0, SMALL_PICTURE, DnPictureSmall()),
                new DnCtlActivity(DN_SPLASH_ID_ACTIVITY, SMALL_PICTURE, ACTIVITY_TOP, ACTIVITY_LOW,
                                  ACTIVITY_HIGH),
                nullptr,
            };
            AddControls(list);
        }
        // The sweep advances by one for every 2 ms, so it stands near 250 when the page moves on.
        SetControlValue(DN_SPLASH_ID_ACTIVITY, (now - m_timeB) / 2);
        SetValue(DN_PROGRESS_MAX);
        return now - m_timeB >= MOVE_ON_MS;
    }
    SetValue(DnSplashCreep(now - m_timeA));
    return false;
}

bool CDnSplashInstall::ProcessState(EFileCliState state, const FileCliProgress& progress) {
    state = Clamp(state);
    // The usual path is CONNECTING, FOLDER, CHECK, INSTALLING. The folder and failure pages ignore
    // the state given here; a download failure that happens while the folder page is open is shown
    // once INSTALLING is reached.
    switch (m_stage) {
        case DN_INSTALL_STAGE_NEW:
            ShowConnecting();
            [[fallthrough]];
        case DN_INSTALL_STAGE_CONNECTING:
            if (state > FILECLI_STATE_COMPLETE) {
                ShowFailure(DN_TEXT_UNABLE_TO_CONNECT, false);
            } else if (Animate(state == FILECLI_STATE_CONNECTED ||
                               state == FILECLI_STATE_COMPLETE)) {
                char16_t installed[MAX_PATH];
                // A registered installation makes the folder question unnecessary, so the page
                // goes straight to the check.
                if (InstallGetPath(MAX_PATH, installed))
                    ShowInstalling();
                else
                    ShowFolder();
            }
            break;
        case DN_INSTALL_STAGE_CHECK:
            // A folder that fails the check brings back the folder page, also when that page had
            // been skipped.
            if (InFolderCheck(MAX_PATH, m_folder)) {
                ShowInstalling();
                // Has to follow ShowInstalling, which sets the stage back to CHECK; in the other
                // order the folder would be checked again on every pass.
                m_stage = DN_INSTALL_STAGE_INSTALLING;
            } else {
                ShowFolder();
            }
            break;
        case DN_INSTALL_STAGE_INSTALLING:
            if (state > FILECLI_STATE_COMPLETE) {
                ShowFailure(DN_TEXT_UNABLE_TO_CONNECT, false);
                break;
            }
            SetValue(DnTrackPoll(state, progress).value);
            break;
        case DN_INSTALL_STAGE_CLOSING:
            return false;
        default:  // a page that waits for the player
            break;
    }
    // The stage is read after the switch, so a pass that has just opened the folder page already
    // blocks.
    return Pump(m_stage == DN_INSTALL_STAGE_FOLDER);
}

void CDnSplashInstall::OnCommand(uint32_t id) {
    switch (id) {
        case DN_SPLASH_ID_CHANGE:
            // If the chooser returns false the page stays as it is.
            if (InFolderChoose(MAX_PATH, m_folder))
                ShowFolder();
            break;
        case DN_SPLASH_ID_INSTALL:
            ShowInstalling();
            break;
        case DN_SPLASH_ID_CLOSE:
            m_stage = DN_INSTALL_STAGE_CLOSING;
            break;
        default:
            break;
    }
}

// --- Install/uninstall choice -----------------------------------------------------------

CDnInstallChoiceDlg::CDnInstallChoiceDlg(const char16_t* installedPath, bool uninstallOnly,
                                         bool patchVariant)
    : DnDlg(DN_TITLE, DN_DLG_WIDTH, DN_DLG_HEIGHT, true) {
    char path[MAX_PATH * 3];
    // A null path is shown as an empty line.
    Narrow(installedPath ? installedPath : u"", path, sizeof(path));
    constexpr uint32_t FOCUSED = 0xFFE0E0E0;
    CDlgCtl* own[10] = {};
    unsigned count = 0;
    own[count++] = new CDlgFill(OsRect{54, 204, 466, 228}, 0xFF949088);
    own[count++] = new DnCtlFrame(OsRect{54, 204, 466, 228}, 0xFF404040);
    own[count++] = new DnCtlPicture(0, OsRect{61, 208, 77, 224}, DnPictureFolderIcon());
    own[count++] = new CDlgText(0, OsRect{81, 208, 464, 226}, path, DLG_BLACK, 0);
    own[count++] = new CDlgText(0, OsRect{54, 180, 502, 204}, DnTextGet(DN_TEXT_INSTALLED_AT),
                                GREY_TEXT, DLG_TEXT_SIZE1);
    // With uninstallOnly there is no button 1, so the choice cannot give result 0, and
    // patchVariant has no effect. The question then moves down into the row that button would have
    // taken.
    if (uninstallOnly) {
        own[count++] = new CDlgText(0, OsRect{54, 264, 502, 288}, DnTextGet(DN_TEXT_WHAT_TO_DO),
                                    GREY_TEXT, DLG_TEXT_SIZE1);
    } else {
        own[count++] =
            new CDlgText(0, OsRect{54, 240, 502, 264},
                         DnTextGet(patchVariant ? DN_TEXT_CAFE_SETUP : DN_TEXT_WHAT_TO_DO),
                         patchVariant ? 0xFFCF0000 : GREY_TEXT, DLG_TEXT_SIZE1);
        own[count++] =
            new DnCtlTextButton(1, OsRect{54, 264, 502, 288},
                                DnTextGet(patchVariant ? DN_TEXT_PATCH : DN_TEXT_RUN_HERE),
                                GREY_TEXT, FOCUSED, DLG_TEXT_SIZE1, 0);
    }
    own[count++] = new DnCtlTextButton(2, OsRect{54, 288, 502, 312}, DnTextGet(DN_TEXT_REINSTALL),
                                       GREY_TEXT, FOCUSED, DLG_TEXT_SIZE1, 0);
    own[count++] = new DnCtlTextButton(3, OsRect{54, 312, 502, 336}, DnTextGet(DN_TEXT_UNINSTALL),
                                       GREY_TEXT, FOCUSED, DLG_TEXT_SIZE1, 0);
    AddPage(this, own, count);
}

void CDnInstallChoiceDlg::OnCommand(uint32_t id) {
    // The buttons are numbered from 1, the results from 0: button 3 gives 2. Other ids leave -1,
    // and the loop in DownloadInstallSplash goes on.
    if (id >= 1 && id <= 3)
        m_result = int32_t(id) - 1;
}

int32_t DownloadInstallSplash(const char16_t* installedPath, bool uninstallOnly,
                              bool patchVariant) {
    CDnInstallChoiceDlg dialog(installedPath, uninstallOnly, patchVariant);
    // Without a window no choice can be made, so the caller gets the same 3 as for a closed one.
    if (!dialog.HasWindow()) {
        LogMsg(LOG_ERROR, "Download: no window for the installation choice");
        return 3;
    }
    Shown(&dialog);
    // Pump blocks here, so the loop does not spin; it ends with a choice or when Pump returns
    // false.
    while (dialog.GetResult() < 0 && dialog.Pump(true)) {
    }
    return dialog.GetResult() < 0 ? 3 : dialog.GetResult();
}

// --- Splash run ------------------------------------------------------------------------------

CDnSplashRun::CDnSplashRun(bool installMode, bool image, bool updateOrRepair, uint32_t patchArg)
    : m_installMode(installMode && !DnArchiveGetSnapshot()),
      m_image(image),
      m_updateOrRepair(updateOrRepair),
      m_patchArg(patchArg) {
    // Taken from the member, not the argument: with an archive snapshot open the member is false
    // whatever was asked for, and DnSplashPatch must follow the same decision.
    s_installMode = m_installMode;
    // The registered installation's folder, else where the program stands.
    InFolderGetDefault(MAX_PATH, s_folder);
}

void CDnSplashRun::ReadTaskState() {
    char failure[256];
    // A recorded failure outranks the task's own state. The progress is fetched in both cases, so
    // the page gets current numbers with a failure too.
    if (FileCliGetFailure(failure, sizeof(failure))) {
        LogMsg(LOG_ERROR, "Download: %s", failure);
        m_state = FILECLI_STATE_CONNECT_FAILURE;
    } else {
        m_state = Clamp(FileCliGetTaskState(m_sequence));
    }
    FileCliGetProgress(&m_progress);
}

void CDnSplashRun::CreateDialog() {
    if (m_installMode) {
        s_dlg = new CDnSplashInstall(s_folder);
    } else {
        s_dlg = new CDnSplashPicture(DnSplashPictureShrink());
    }
    // Tracking starts anew with each dialog, before the first ProcessState can poll it.
    DnTrackBegin(false, false);
    Shown(s_dlg);
}

int32_t CDnSplashRun::Step() {
    // Once ended, further calls repeat the result and touch nothing.
    if (m_ended)
        return m_result;
    // A false result closes the dialog. A true one leaves it on screen, reachable through
    // DnSplashGet, until DownloadCloseSplash.
    auto end = [this](bool result) {
        m_ended = true;
        m_result = result ? 1 : 0;
        if (!result)
            DestroyDialog();
        return m_result;
    };
    FileCliPoll();
    // Phases that need no waiting run on within one pass: an up-to-date program goes from
    // CONNECTING through SEEDING to the MANIFEST request in a single step.
    for (bool again = true; again;) {
        again = false;
        switch (m_phase) {
            case DN_SPLASH_PHASE_CONNECTING:
                m_state = Clamp(FileCliGetState(&m_programFileId));
                FileCliGetProgress(&m_progress);
                // Completion without a program file id is treated as a failure too, since there is
                // nothing to compare or fetch.
                if (m_state > FILECLI_STATE_COMPLETE ||
                    (m_state == FILECLI_STATE_COMPLETE && !m_programFileId)) {
                    LogMsg(LOG_ERROR, "Download: no file server can be reached");
                    m_state = FILECLI_STATE_CONNECT_FAILURE;
                    m_phase = DN_SPLASH_PHASE_FAILED;
                } else if (m_state == FILECLI_STATE_COMPLETE) {
                    // Any difference counts, not just a higher id. Install mode fetches the
                    // executable even when the ids are equal, because it needs the file to
                    // install.
                    bool outdated = m_programFileId != ConstGetProgramFileId();
                    m_phase = m_installMode || outdated ? DN_SPLASH_PHASE_EXECUTABLE
                                                        : DN_SPLASH_PHASE_SEEDING;
                    again = true;
                }
                break;
            case DN_SPLASH_PHASE_EXECUTABLE:
            case DN_SPLASH_PHASE_MANIFEST:
                // A sequence of 0 means that no request is pending. It is set back to 0 when the
                // task ends, so the request goes out once and the number is not carried into
                // another phase.
                if (!m_sequence) {
                    if (m_phase == DN_SPLASH_PHASE_EXECUTABLE) {
                        m_sequence = FileCliRequestProgram();
                    } else {
                        uint32_t count = 0;
                        const uint32_t* ids = ConstManifestGet(0, &count);
                        m_sequence =
                            FileCliRequest(ids, count, m_image ? REQUEST_HIGH_ALL : REQUEST_HIGH);
                    }
                    FileCliPoll();
                }
                ReadTaskState();
                if (m_state > FILECLI_STATE_COMPLETE) {
                    m_phase = DN_SPLASH_PHASE_FAILED;
                    m_sequence = 0;
                } else if (m_state == FILECLI_STATE_COMPLETE) {
                    // EXECUTABLE leads only to PATCH, never on to MANIFEST: after a successful
                    // patch the run ends with false and the new program takes over.
                    m_phase = m_phase == DN_SPLASH_PHASE_EXECUTABLE ? DN_SPLASH_PHASE_PATCH
                                                                    : DN_SPLASH_PHASE_READY;
                    m_sequence = 0;
                }
                break;
            case DN_SPLASH_PHASE_SEEDING:
                if (m_updateOrRepair || m_installMode) {
                    // The dialog is gone while the archive is seeded. On success the code after
                    // the loop creates a new one in this same step; on failure end(false) finds
                    // nothing left to destroy.
                    DestroyDialog();
                    if (!DnArchiveSeed())
                        return end(false);
                }
                m_phase = DN_SPLASH_PHASE_MANIFEST;
                again = true;
                break;
            default:
                break;
        }
    }
    // Placed after the phase switch so that the page's first pass shows the current state, and so
    // that a dialog closed for seeding comes back.
    if (!s_dlg)
        CreateDialog();
    if (!s_dlg->ProcessState(m_state, m_progress))
        return end(false);
    // The file may arrive while the installer still waits for a folder. The phase then stays at
    // PATCH, and each step asks again until the installing page is up.
    if (m_phase == DN_SPLASH_PHASE_PATCH && s_dlg->ReadyToPatch()) {
        if (DnSplashPatch(m_programFileId, m_patchArg))
            return end(false);  // the new executable is starting
        LogMsg(LOG_ERROR, "Download: the new executable could not be installed");
        // The picture page has no page for this failure, so its run ends here. The installer shows
        // one, and the FAILED phase keeps the steps pumping it until it is closed.
        if (!m_installMode)
            return end(false);
        s_dlg->ShowUnableToInstall();
        m_phase = DN_SPLASH_PHASE_FAILED;
    }
    if (m_phase == DN_SPLASH_PHASE_READY) {
        // Brings the window up to date before the result is returned, since no further pass will
        // do so.
        s_dlg->Redraw();
        return end(!m_image);  // an image run only fills the archive
    }
    return -1;
}

bool DownloadRunSplash(bool installMode, bool image, bool updateOrRepair, uint32_t patchArg) {
    CDnSplashRun run(installMode, image, updateOrRepair, patchArg);
    int32_t result;
    // Negative means go on; the sleep falls only between passes, so the final result is returned
    // without delay.
    while ((result = run.Step()) < 0)
        IoSleep(STEP_MS);
    return result != 0;
}

CDnSplash* DnSplashGet() {
    return s_dlg;
}

void DownloadCloseSplash() {
    DestroyDialog();
}

bool DnSplashPatch(uint32_t programFileId, uint32_t patchArg) {
    TArray<uint8_t> bytes;
    // Without a copy of the program file nothing is written, and Step treats it like any other
    // failed installation.
    if (!DnCopyProgramFile(programFileId, &bytes))
        return false;
    // The self-update gets the whole file, signature included, and does its own check.
    if (!s_installMode)
        return DnApplyPatch(bytes, patchArg != 0);
    // The installer writes what it is given: the signature is checked here,
    // as the self-update checks it, and only the image part is installed.
    uint8_t key[OS_PATCH_KEY_BYTES];
    OsPatchGetPublicKey(key);
    size_t imageBytes = 0;
    if (!OsPatchVerify(bytes.Ptr(), bytes.Count(), key, &imageBytes)) {
        LogMsg(LOG_ERROR,
               "Download: program file %u is not signed by the update key; not installed",
               programFileId);
        return false;
    }
    char16_t path[MAX_PATH];
    // s_folder is read at this moment, so a folder chosen on the installer's page is the one used.
    PathCombine(path, s_folder, u"vh", MAX_PATH);
    // imageBytes comes from the verification and leaves out the signature, hence it is passed
    // instead of bytes.Count().
    return InstallRun(bytes.Ptr(), imageBytes, path, patchArg != 0) != 0;
}

void DnSplashSetScreenSize(int32_t width, int32_t height) {
    // Read when a picture page is created; one already open keeps its size.
    s_screenWidth = width;
    s_screenHeight = height;
}

void DnSplashSetShownProc(DnSplashShownProc proc) {
    // A null pointer switches the call off.
    s_shownProc = proc;
}

// --- The windowed start -------------------------------------------------------------------

bool DownloadStart(bool installMode, bool image, bool updateOrRepair, uint32_t patchArg,
                   uint32_t fqdn) {
    ASSERT_TEXT(PropContextGet() != nullptr, "!PropIsDefault()");
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    // With downloads disabled there is nothing to wait for, so the caller is told to go ahead.
    if (!DownloadIsEnabled())
        return true;
    char why[256];
    if (!OsWindowVideoStartup(why, sizeof(why))) {
        // Without a display the download runs without windows.
        LogMsg(LOG_DEBUG, "Download: no splash window (%s)", why);
        if (installMode)
            LogMsg(LOG_ERROR, "Download: installing needs a window; downloading in place");
        // The install mode is dropped here because its folder page needs a window; image and
        // updateOrRepair keep their meaning.
        return DnHeadlessRun(image, updateOrRepair, fqdn);
    }
    // Comes before the run, whose first step already polls the file client. The run without
    // windows receives fqdn as an argument instead.
    DnApiAttach(fqdn);
    return DownloadRunSplash(installMode, image, updateOrRepair, patchArg);
}
