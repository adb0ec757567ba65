// The root frame: its creation, messages and children, the launching of web
// pages and the network graphs.
#include "Vh/Ui/UiRoot.h"
#include "Vh/Ui/UiGame.h"

#include "Base/Os/HardwareTest.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/Url.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/Msg.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/ConstTime.h"
#include "Vh/Download/Download.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Net/Cli/GcPlatform.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlDistrict.h"
#include "Vh/Ui/Ui.h"
#include "Vh/Ui/UiArt.h"
#include "Vh/Ui/UiContext.h"
#include "Vh/Ui/UiDistrictCounts.h"
#include "Vh/Ui/UiDlgMsg.h"
#include "Vh/Ui/UiInput.h"
#include "Vh/Ui/UiLanguage.h"
#include "Vh/Ui/UiScreen.h"
#include "Vh/Ui/UiTip.h"
#include "Vh/Ui/UiTuning.h"

#include <cstring>

namespace {

// Runs the top frame of the interface. UiCreateRoot installs the control hooks and creates the
// frame; UiRootProc then turns its messages into window buttons, hot keys, timers, screenshots,
// stored display settings and network graphs, with file statics holding the state of the one root.
// Web addresses are broadcast by the UiLaunchUrl functions, checked by UiRootLaunchUrl, confirmed
// in a dialog where the preferences ask for it, and opened by UiRootOpenUrl. The remaining frame
// procedures draw children of the root: window buttons, rating notice and mock device bezel.
uint32_t s_rootCount = 0;
// Set in OnCreate and cleared in OnDestroy. UiHasRoot also asks whether the frame is still valid,
// so other code should go through it or UiGetRoot.
FrameId s_root = 0;
// Slot 0 doubles as the sign that the graphs exist, since it is created without a condition. Slots
// 1 and 2 may stay null beside it.
HGrPerfGraph s_netGraph[UI_NET_GRAPHS] = {};
bool s_debugShown = false;
bool s_uiHidden = false;
// Shared by the three window buttons and held from procedure initialise to shutdown.
HFrameImageList s_buttonImages = nullptr;

// Archive art.
constexpr uint32_t CURSOR_ART[6] = {8957, 134682, 134688, 134690, 134692, 134694};
constexpr uint32_t DIALOG_ICONS_ART = 144535;
constexpr uint32_t WINDOW_BUTTONS_ART = 143762;
constexpr uint32_t RATING_ART = 106033;
constexpr uint32_t GAMEPAD_CURSOR_ART = 382127;

// Hot keys {key, registration flags}.
constexpr uint32_t KEY_SCREENSHOT = 174;
constexpr uint32_t KEY_LANGUAGE = UI_LANGUAGE_KEY;
constexpr uint32_t KEY_HIDE_UI = 72;
constexpr uint32_t KEY_NET_GRAPHS = 41;
// The game frame's messages of the game view's arrival.

// Timers.
constexpr uint32_t TIMER_RATING = 0;
constexpr uint32_t TIMER_PLAY_TIME = 1;
// Timer periods are in seconds: 3600 is an hour between rating notices, 300 the five minutes
// between play time checks.
constexpr float RATING_PERIOD = 3600.0f;
constexpr float PLAY_TIME_CHECK = 300.0f;
constexpr uint32_t PLAY_TIME_NOTICE_MINUTES = 60;
constexpr uint32_t PLAY_TIME_LONG_MINUTES = 120;
constexpr uint32_t TEXT_PLAY_TIME = 31476;
constexpr uint32_t TEXT_PLAY_TIME_LONG = 31477;
constexpr uint32_t PLAY_TIME_CHANNEL = 2;

// The URL warning dialog's texts.
constexpr uint32_t TEXT_URL_WARNING = 68604;
constexpr uint32_t TEXT_URL_WARNING_SPACE = 7;
constexpr uint32_t TEXT_URL_WARNING_WIKI = 69099;
constexpr uint32_t TEXT_URL_CHECK = 68605;
constexpr uint32_t TEXT_URL_OPEN = 23;
constexpr uint32_t TEXT_URL_CANCEL = 24;
constexpr uint32_t URL_WARNING_STYLES = 0x2b000;
constexpr char WIKI_HOST[] = "://wiki.verdanthold.com";

// The graphs of the debug overlay.
struct NetGraphDesc {
    const char16_t* title;
    const char16_t* series[2];
    uint32_t colors[2];
    // Top of the value scale; CreateNetGraphs puts the bottom at 0.
    float maximum;
};
// The position matters: CreateNetGraphs chooses its conditions and UpdateNetGraphs its data by
// index, 0 for traffic, 1 for ping and 2 for the server.
constexpr NetGraphDesc NET_GRAPHS[UI_NET_GRAPHS] = {
    {u"Network Traffic", {u"Bytes in", u"Bytes out"}, {0xffcdcd00, 0xff00cdcd}, 2000},
    {u"Ping (ms)", {u"Current", u"Average"}, {0xff00cdcd, 0xffffff00}, 1000},
    {u"Srv Context Cpu", {u"Last CPU", u"Last Tick Rate"}, {0xffcdcd00, 0xff00c8e1}, 100},
};

void ArtPath(uint32_t fileId, char16_t path[FILE_ID_PATH_CHARS]) {
    FileIdToPath(fileId, path);
}

// A mock device with a mobile interface counts as a handheld too, so the rules in Layout and
// ScreenChanged can be seen without the hardware.
bool IsDeck() {
    const UiMockDevice* mock = UiGetMockDevice();
    return GcPlatformIsSteamDeck() || (mock && mock->mobileUi);
}

// Only web addresses are ever opened.
bool IsWebAddress(const char* url) {
    return StrCmpI(url, "http://", 7) == 0 || StrCmpI(url, "https://", 8) == 0;
}

void UpdateNetGraphs(const EventInfo*, const void*);

void CreateNetGraphs() {
    const float range[2] = {0, 0};
    for (uint32_t i = 0; i < UI_NET_GRAPHS; ++i) {
        // The rights are looked at only when the graphs are created. A slot skipped here stays
        // null until the whole set is closed and made again.
        if (i == 1 && !MissionCliIsGameMaster())
            continue;
        if (i == 2 && GcApiGetAccountKind() != 1)
            continue;
        const NetGraphDesc& desc = NET_GRAPHS[i];
        const float scale[2] = {range[0], desc.maximum};
        s_netGraph[i] =
            GrPerfGraphCreate(desc.title, 2, desc.series, desc.colors, scale, 0, nullptr);
    }
    // This only starts the chain; each update arms the next one itself.
    EventTimerAdd(0, UpdateNetGraphs, 0);
}

// Runs as a chain of single timers and relies on slot 0 being there. Whoever closes the graphs
// therefore has to remove the timer as well.
void UpdateNetGraphs(const EventInfo*, const void*) {
    ASSERT_TEXT(s_netGraph[0], "s_netGraph");
    const float traffic[2] = {float(MsgPerfGetRate(MSG_PERF_RECEIVED)),
                              float(MsgPerfGetRate(MSG_PERF_SENT))};
    GrPerfGraphSetValues(s_netGraph[0], traffic);
    if (s_netGraph[1]) {
        uint32_t last = 0, average = 0;
        GcApiGetPing(&last, &average);
        const float ping[2] = {float(last), float(average)};
        GrPerfGraphSetValues(s_netGraph[1], ping);
    }
    if (s_netGraph[2]) {
        float cpu = 0;
        int32_t rate = 0;
        GcApiGetServerPerf(&cpu, &rate);
        // The processor load is multiplied by 100 to fit the graph: 0.35 is drawn at 35 on a scale
        // that ends at 100. The tick rate shares that scale unchanged.
        const float perf[2] = {cpu * 100.0f, float(rate)};
        GrPerfGraphSetValues(s_netGraph[2], perf);
    }
    EventTimerAdd(1, UpdateNetGraphs, 0);
}

void CloseNetGraphs() {
    if (!s_netGraph[0])
        return;
    // The timer goes before the graphs, because an update that fired after the loop would fail its
    // assertion on slot 0.
    EventTimerRemove(UpdateNetGraphs, 0);
    for (HGrPerfGraph& graph : s_netGraph) {
        if (graph)
            HandleClose(HandleFrom(graph));
        graph = nullptr;
    }
}

void OnWindowMove(const EventInfo*, const void*) {
    // The handler hangs on a window event and not on a frame message, so it can't take the frame
    // layer or the preferences for granted. Only windowed mode is recorded, which keeps fullscreen
    // from overwriting the remembered window position.
    HGrDevice device = FrameIsInitialized() ? FrameGetDevice() : nullptr;
    if (!device || GrDeviceGetMode(device) != GR_MODE_WINDOWED || !PrefIsInitialized())
        return;
    PrefSetValue(PREF_VALUE_WINDOW_POS_X, GrDeviceGetMetric(device, UI_METRIC_POS_X));
    PrefSetValue(PREF_VALUE_WINDOW_POS_Y, GrDeviceGetMetric(device, UI_METRIC_POS_Y));
}

void SetCursors() {
    char16_t path[FILE_ID_PATH_CHARS];
    for (uint32_t cursor = 0; cursor < 6; ++cursor) {
        // The hot spot is the top left corner for cursor 0, the point (8, 0) for cursor 1 and (16,
        // 16) for the other four.
        const uint32_t hot[2] = {cursor == 0   ? 0u
                                 : cursor == 1 ? 8u
                                               : 16u,
                                 cursor == 0   ? 0u
                                 : cursor == 1 ? 0u
                                               : 16u};
        ArtPath(CURSOR_ART[cursor], path);
        FrameSetDefaultCursorArt(cursor, path, hot);
    }
    ArtPath(DIALOG_ICONS_ART, path);
    HFrameImageList icons = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 0, 0, Coord2u{64, 64},
                                                        Coord2u{256, 64}, path, 3);
    if (icons) {
        DlgMsgSetImageList(icons);
        HandleClose(HandleFrom(icons));  // the dialog module keeps its own
    }
}

// The graphs go to the device's statistics display, which shows every
// performance graph of the core.
void ToggleNetGraphs() {
    s_debugShown = !s_debugShown;
    if (HGrDevice device = FrameGetDevice())
        GrDeviceShowDebug(device, s_debugShown);
    // The graphs are made the first time they are shown. Hiding them leaves both graphs and update
    // timer running, so their history goes on; they end with the root in CloseNetGraphs.
    if (s_debugShown && !s_netGraph[0])
        CreateNetGraphs();
}

void ToggleUiHidden() {
    s_uiHidden = !s_uiHidden;
    // The agent view follows when it is built.
    FrameShowInterface(!s_uiHidden);
}

// The main window's buttons show in fullscreen and in a borderless window,
// never on a handheld; the window's mode and size go to the preferences.
void Layout(FrameId root, const FrameMsgLayout* layout) {
    HGrDevice device = FrameGetDevice();
    const uint32_t mode = GrDeviceGetMode(device);
    const uint32_t borderless =
        GrDeviceGetModeMetric(device, GR_MODE_WINDOWED, UI_METRIC_BORDERLESS);
    const bool shown =
        !IsDeck() && (mode == GR_MODE_FULLSCREEN || (mode == GR_MODE_WINDOWED && borderless));
    // Right to left along the top edge: exit, restore, minimise.
    const uint32_t codes[3] = {UI_ROOT_CHILD_BTN_EXIT, UI_ROOT_CHILD_BTN_RESTORE,
                               UI_ROOT_CHILD_BTN_MIN};
    for (uint32_t i = 0; i < 3; ++i) {
        const FrameId button = FrameGetChild(root, codes[i]);
        if (!button)
            continue;
        FrameShow(button, shown);
        // Frame units grow upward: the row's top 4 units below the top edge.
        const float size[2] = {21, 21};
        // In a client of 1920 by 1080 the exit button starts at x 1895, restore at 1870 and
        // minimise at 1845, all at y 1055. Steps of 25 with a width of 21 leave 4 units between
        // the buttons and at the right edge.
        const float offset[2] = {layout->clientWidth - 25.0f * float(i + 1),
                                 layout->clientHeight - 25.0f};
        FrameSetRect(button, offset, size);
    }
    // The buttons are placed by now; only the storing is skipped when there are no preferences or
    // the mode lies outside the known range.
    if (!PrefIsInitialized() || mode >= GR_MODES)
        return;
    PrefSetFlag(PREF_FLAG_WINDOWED, mode == GR_MODE_WINDOWED);
    PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, borderless);
    const uint32_t width = GrDeviceGetModeMetric(device, mode, UI_METRIC_WIDTH);
    const uint32_t height = GrDeviceGetModeMetric(device, mode, UI_METRIC_HEIGHT);
    // Each mode has its own pair of size preferences, so going to fullscreen and back does not
    // lose the size of the window.
    if (mode == GR_MODE_WINDOWED) {
        PrefSetValue(PREF_VALUE_WINDOW_SIZE_X, width);
        PrefSetValue(PREF_VALUE_WINDOW_SIZE_Y, height);
    } else if (mode == GR_MODE_FULLSCREEN) {
        PrefSetValue(PREF_VALUE_SCREEN_SIZE_X, width);
        PrefSetValue(PREF_VALUE_SCREEN_SIZE_Y, height);
    }
}

// A small window gets the smallest scale whatever the preference says.
void ScreenChanged() {
    // A mock device named in the parameters leaves the interface size alone.
    if (ParamGetString(PARAM_STRING_MOCK) && ParamGetString(PARAM_STRING_MOCK)[0])
        return;
    HGrDevice device = FrameGetDevice();
    const uint32_t width = GrDeviceGetMetric(device, UI_METRIC_WIDTH);
    const uint32_t height = GrDeviceGetMetric(device, UI_METRIC_HEIGHT);
    // The starting value -1 is the smallest scale and stays unless both sides are above the limit:
    // 1280 by 600 still counts as small, 1280 by 720 does not. A larger window takes the stored
    // scale, from the handheld's own preference where IsDeck says so, or 0 while there are no
    // preferences.
    int32_t scale = -1;
    if (width > 800 && height > 600 && PrefIsInitialized()) {
        scale = IsDeck() ? int32_t(PrefGetValue(PREF_VALUE_MOBILE_UI_SCALE))
                         : int32_t(PrefGetEnum(PREF_ENUM_UI_SCALE));
    } else if (width > 800 && height > 600) {
        scale = 0;
    }
    if (scale != FrameGetInterfaceSize())
        FrameSetInterfaceSize(scale);
}

// Every frame: the download's pending work, the message queue's flush
// period and the "stress" self-test. (The text clock advances in the frame
// framework's own tick step and the sound system updates on the frame event
// of start-up's sound step.)
void FrameChores() {
    DownloadFlush();
    // Read again on each frame message, so a changed setting takes effect without a restart.
    GcApiSetMsgQueueFlushMs(uint32_t(MissionCliConfigGetValue("MsgQueueFlushMs", 16)));
    // A value of 0 leaves the self-test off; any other value is handed to the test step.
    if (const uint32_t stress = ParamGetValue(PARAM_VALUE_STRESS)) {
        if (!HardwareTestStep(stress)) {
            LogMsg(LOG_ERROR, "UI: the hardware self-test failed; ending the program");
            HGrDevice device = FrameGetDevice();
            // The mode is set and then validated so that the switch to a window has been applied
            // before HardwareTestFail is called.
            GrDeviceSetMode(device, GR_MODE_WINDOWED);
            GrDeviceValidate(device);
            HardwareTestFail();
        }
    }
}

void RatingTimer(FrameId root) {
    // Armed again before the checks, so the hourly beat goes on when this round shows nothing, and
    // a preference switched on later still takes effect.
    FrameSetTimer(root, TIMER_RATING, RATING_PERIOD);
    if (GcApiGetAccountTerritory() != 1 || !PrefIsInitialized() ||
        !PrefGetFlag(PREF_FLAG_RATING_NOTICE))
        return;
    // A notice that is still there is used again, which keeps a single child under this code.
    FrameId notice = FrameGetChild(root, UI_ROOT_CHILD_RATING);
    if (!notice)
        notice = FrameCreate(root, FRAME_STYLE_POPUP, UI_ROOT_CHILD_RATING, UiRatingNoticeProc, 0,
                             u"RatingKorea");
    FrameSetLayer(notice, 1);
    // This is only the fade in. UiRatingNoticeProc times the notice and removes it by itself.
    FrameFadeOpacity(notice, 0, 1, 0.25f, FRAME_FADE_FROM_SOURCE);
    FrameApplyForm(root, u"UiRoot");
}

// Once per full hour of play, checked every five minutes.
void PlayTimeTimer(FrameId root) {
    // Armed before any return, so the checks go on while there is no context or the hour is not
    // yet full.
    FrameSetTimer(root, TIMER_PLAY_TIME, PLAY_TIME_CHECK);
    if (!UiContextExists())
        return;
    UiContext* context = UiContextGet();
    const uint32_t now = TimeGetMinutes();
    // With the last notice at minute 100, a check at 155 finds 55 and waits, and one at 160 finds
    // 60 and shows it. The next hour counts from the minute of the notice, so a late check moves
    // the following ones as well.
    if (now - context->lastNoticeMinutes < PLAY_TIME_NOTICE_MINUTES)
        return;
    context->lastNoticeMinutes = now;
    const uint32_t elapsed = now - context->playStartMinutes;
    TextBuffer coded;
    // The longer text needs more than 120 minutes: exactly 120 still gives the ordinary one, 121
    // the other. The formatter gets seconds, so 125 minutes are passed as 7500.
    TextEncodeFormatBuf(&coded,
                        elapsed > PLAY_TIME_LONG_MINUTES ? TEXT_PLAY_TIME_LONG : TEXT_PLAY_TIME,
                        {TextCoded(TEXT_PARAM_CODED1, ConstTimeFormatElapsed(elapsed * 60))});
    CommCliShowCodedText(PLAY_TIME_CHANNEL, coded.Ptr());
}

void GameSession(FrameId root, uintptr_t p1) {
    // The old timer is removed in either case, so a new session begins with a full five minutes. A
    // null pointer or two zero words leave it stopped.
    FrameKillTimer(root, TIMER_PLAY_TIME);
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    if (words && (words[0] || words[1]))
        FrameSetTimer(root, TIMER_PLAY_TIME, PLAY_TIME_CHECK);
}

void FreeUrlCopy(FrameId dialog) {
    auto* copy = reinterpret_cast<char*>(FrameGetUserData(dialog));
    MemFree(copy);
    // Cleared together with the free, so that the dialog no longer leads to memory that has been
    // released.
    FrameSetUserData(dialog, 0);
}

void OnNotify(FrameId root, const FrameMsgNotify* notify) {
    switch (notify->childCode) {
        case UI_ROOT_CHILD_BTN_EXIT:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                UiGetSystem().exit();
            return;
        case UI_ROOT_CHILD_BTN_RESTORE: {
            if (notify->notifyId != CTLBTN_NOTIFY_CLICKED)
                return;
            HGrDevice device = FrameGetDevice();
            // In a borderless window the button brings the border back; in any other mode it
            // changes to windowed. Both paths share the validate call that applies the change.
            if (GrDeviceGetMode(device) == GR_MODE_WINDOWED)
                GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, UI_METRIC_BORDERLESS, 0);
            else
                GrDeviceSetMode(device, GR_MODE_WINDOWED);
            GrDeviceValidate(device);
            return;
        }
        case UI_ROOT_CHILD_BTN_MIN:
            if (notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                UiGetSystem().minimize(FrameGetDevice());
            return;
        case UI_ROOT_CHILD_URL_WARNING: {
            // The dialog's user data is the copy of the address made in UiRootLaunchUrl. It stays
            // with the dialog until the destroy notification, so the button cases may read it but
            // must not free it.
            const FrameId dialog = notify->childFrameId;
            const auto* url = reinterpret_cast<const char*>(FrameGetUserData(dialog));
            switch (notify->notifyId) {
                case FRAME_NOTIFY_DESTROY:
                    ASSERT_TEXT(url, "urlCopy");
                    FreeUrlCopy(dialog);
                    return;
                case DLG_MSG_NOTIFY_BTN_2:
                    // The pointer still belongs to the dialog, so a receiver that wants to keep
                    // the address needs its own copy.
                    FrameBroadcastMsg(UI_MSG_URL_LAUNCH_DECLINED, reinterpret_cast<uintptr_t>(url),
                                      0);
                    return;
                case DLG_MSG_NOTIFY_BTN_5: {
                    uint32_t checked = 0;
                    FrameSendMsg(dialog, DLG_MSG_MSG_GET_CHECKED, 0,
                                 reinterpret_cast<uintptr_t>(&checked));
                    // The tick is honoured only when the address is opened, not when it is
                    // declined. It switches off the warning for this kind of address alone, as
                    // wiki pages and other pages have separate flags.
                    if (checked && PrefIsInitialized())
                        PrefSetFlag(UiIsWikiUrl(url) ? PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI
                                                     : PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC,
                                    0);
                    // Opens directly: going back through UiRootLaunchUrl would ask again whenever
                    // the box was left unticked.
                    UiRootOpenUrl(url);
                    return;
                }
                default:
                    return;
            }
        }
        default:
            (void)root;
            return;
    }
}

void OnCreate(FrameId root, uintptr_t createParam) {
    ASSERT_TEXT(!s_rootCount++, "!s_count++");
    // Set before the children are created, so that UiGetRoot can already answer while their create
    // messages run.
    s_root = root;
    EventRegisterHandler(EVENT_WINDOW_MOVE, OnWindowMove, 0);
    HardwareTestSetCaption(UI_CAPTION);
    SetCursors();
    FrameRegisterKey(root, KEY_SCREENSHOT, FRAME_KEY_OVERRIDE_FOCUS | FRAME_KEY_ANY_MODIFIERS);
    FrameRegisterKey(root, KEY_LANGUAGE, FRAME_KEY_OVERRIDE_FOCUS | FRAME_KEY_ANY_MODIFIERS);
    FrameRegisterKey(root, KEY_HIDE_UI,
                     FRAME_KEY_OVERRIDE_FOCUS | FRAME_KEY_CTRL | FRAME_KEY_SHIFT);
    FrameRegisterKey(root, KEY_NET_GRAPHS, FRAME_KEY_OVERRIDE_FOCUS | FRAME_KEY_SHIFT);
    // The root has to ask for these messages by number. UiRootProc later drops three of them while
    // a game view is up and takes them on again when the game is left.
    for (uint32_t msg :
         {UI_MSG_LAUNCH_URL, UI_MSG_AGENT_INIT_REPORTING, UI_MSG_GAME_VIEW_READY, UI_MSG_GAME_LEAVE,
          UI_MSG_GAME_SESSION, UI_MSG_RATING_START, UI_MSG_RATING_STOP, uint32_t(FRAME_MSG_FRAME),
          uint32_t(FRAME_MSG_SCREEN_CHANGED)})
        FrameRegisterMsg(root, msg);
    FrameCreate(root, CTLBTN_STYLE_NO_BOX, UI_ROOT_CHILD_BTN_EXIT, UiWindowButtonProc, 0,
                u"BtnExit");
    FrameCreate(root, CTLBTN_STYLE_NO_BOX | UI_WINDOW_BTN_RESTORE, UI_ROOT_CHILD_BTN_RESTORE,
                UiWindowButtonProc, 0, u"BtnRestore");
    FrameCreate(root, CTLBTN_STYLE_NO_BOX | UI_WINDOW_BTN_MIN, UI_ROOT_CHILD_BTN_MIN,
                UiWindowButtonProc, 0, u"BtnMin");
    // The parameter is nonzero only when UiCreateRoot had a mock device to pass; otherwise there
    // is no bezel frame.
    if (createParam)
        FrameCreate(root, FRAME_STYLE_OVERLAY, UI_ROOT_CHILD_MOCK_DEVICE, UiMockDeviceProc,
                    createParam, u"MockDevice");
    const FrameId game =
        FrameCreate(root, FRAME_STYLE_FILL_PARENT, UI_ROOT_CHILD_GAME, UiGameProc, 0, u"Game");
    // The game fills the whole root, so it gets a negative layer to lie beneath the window buttons
    // and notices.
    FrameSetLayer(game, -1);
    FrameApplyForm(root, u"UiRoot");
}

void OnDestroy(FrameId root) {
    ASSERT_TEXT(!--s_rootCount, "!--s_count");
    if (FrameId dialog = FrameGetChild(root, UI_ROOT_CHILD_URL_WARNING))
        FreeUrlCopy(dialog);
    CloseNetGraphs();
    UiScreenCancel();
    EventUnregisterHandler(EVENT_WINDOW_MOVE, OnWindowMove);
    s_debugShown = false;
    // Hiding is a state of the frame layer and would outlast this root. Without this the next root
    // would begin hidden while s_uiHidden said otherwise.
    if (s_uiHidden)
        FrameShowInterface(true);
    s_uiHidden = false;
    s_root = 0;
    // These hooks were installed by UiCreateRoot, which sets them again for a new root.
    UiCtlSetCommandArtProc(nullptr);
    UiCtlModeIconSetTipProc(nullptr);
    UiCtlDistrictSetHost(nullptr);
    UiCtlSetHighlightProc(nullptr);
}

// The game's rows and menu entries draw the shared highlight art.
uint32_t RootDrawHighlight(FrameId frameId, const float rect[4], uint32_t layer, bool pressed,
                           bool highlighted) {
    return UiArtDrawHighlight(frameId, rect, layer, pressed, highlighted, nullptr);
}

// The district chooser's view of the count cache (none while the interface
// has no context), the account and the player's present district.
uint32_t DistrictCountsStatus(uint32_t mission, int32_t territory) {
    return UiDistrictCountsExists() ? UiDistrictCountsGetStatus(mission, territory)
                                    : UI_DISTRICT_COUNTS_NONE;
}

uint32_t DistrictCounts(uint32_t mission, int32_t territory, uint32_t language) {
    // A count of 0 also comes back when there is no cache. DistrictCountsStatus tells that case
    // apart by reporting UI_DISTRICT_COUNTS_NONE.
    return UiDistrictCountsExists() ? UiDistrictCountsGet(mission, territory, language) : 0;
}

void DistrictCountsRequest(uint32_t mission, int32_t territory) {
    if (UiDistrictCountsExists())
        UiDistrictCountsRequest(mission, territory);
}

uint32_t DistrictInterfaceLanguage() {
    return UiLanguageGet(0);
}

// The fields are filled by position, so the order mission, territory, language, instance has to
// match UiCtlDistrict.
void DistrictPresent(UiCtlDistrict* out) {
    *out = {MissionCliGetMissionId(), int32_t(GcApiGetTerritory()), MissionCliGetDistrictLanguage(),
            uint32_t(MissionCliGetDistrictInstance())};
}

// The chooser's travel request is the game frame's mission travel, whose
// record is a district's four words.
static_assert(UI_CTL_DISTRICT_MSG_TRAVEL == UI_MSG_TRAVEL_MISSION);
// The numbers are defined separately for the control and for the interface. If they drifted apart,
// a message would be sent under one number and awaited under another, so the build stops instead.
static_assert(UI_CTL_DISTRICT_MSG_COUNTS == UI_MSG_DISTRICT_COUNTS);
static_assert(UI_CTL_DISTRICT_MSG_TRAVEL_END_2 == UI_MSG_TRAVEL_CANCELLED);

// Also filled by position. It lives at namespace scope because UiCtlDistrictSetHost receives its
// address, which has to outlast UiCreateRoot.
constexpr UiCtlDistrictHost DISTRICT_HOST = {
    DistrictCountsStatus,     DistrictCounts,  DistrictCountsRequest, DistrictInterfaceLanguage,
    GcApiGetAccountTerritory, DistrictPresent, UiDlgMsgProc};

// Fits the input module's lookup to the shorter signature of the hook; the three null arguments
// are results that the hook has no place for.
bool CommandArt(uint32_t key, HFrameImageList* list, uint32_t* index) {
    return UiInputGetCommandArt(key, list, index, nullptr, nullptr, nullptr);
}

}  // namespace

// Cases that return 0 end the message here, while those that break pass it on to FrameDefProc.
// Create, destroy, layout and the release of keys other than the language key go on in that way.
uint32_t UiRootProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId root = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The create parameter arrives as a pointer to the word that was given to FrameCreate.
            OnCreate(root, p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0);
            break;
        case FRAME_MSG_DESTROY:
            OnDestroy(root);
            break;
        case FRAME_MSG_KEY_DOWN: {
            const auto* key = reinterpret_cast<const FrameMsgKey*>(p1);
            // The modifiers are compared for equality, so Ctrl and Shift together do not toggle
            // the graphs. The key for hiding the interface is just as strict.
            if (key->key == KEY_NET_GRAPHS && key->modifiers == FRAME_MOD_SHIFT)
                ToggleNetGraphs();
            else if (key->key == KEY_HIDE_UI &&
                     key->modifiers == (FRAME_MOD_CTRL | FRAME_MOD_SHIFT))
                ToggleUiHidden();
            else if (key->key == KEY_LANGUAGE)
                UiLanguageAltDown();
            else if (key->key == KEY_SCREENSHOT && !UiScreenIsPending()) {
                // Shift takes the shot without the interface, once the next
                // frame has been rendered.
                UiScreenRequest(!(key->modifiers & FRAME_MOD_SHIFT));
                // Registered for a single frame: the matching case drops it before capturing. A
                // further press is ignored while a shot is pending.
                FrameRegisterMsg(root, FRAME_MSG_FRAME_DONE);
            }
            return 0;
        }
        case FRAME_MSG_KEY_UP: {
            // Released or withdrawn, the held language ends.
            if (reinterpret_cast<const FrameMsgKey*>(p1)->key != KEY_LANGUAGE)
                break;
            // Reached only for the language key; the other keys left the case above and go on to
            // the default procedure.
            UiLanguageAltUp();
            return 0;
        }
        case FRAME_MSG_NOTIFY:
            OnNotify(root, reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT:
            Layout(root, reinterpret_cast<const FrameMsgLayout*>(p1));
            break;
        case FRAME_MSG_SCREEN_CHANGED:
            ScreenChanged();
            return 0;
        case FRAME_MSG_FRAME:
            FrameChores();
            return 0;
        case FRAME_MSG_FRAME_DONE:
            FrameUnregisterMsg(root, FRAME_MSG_FRAME_DONE);
            // Asked again because the request may have been cancelled since the key was pressed.
            if (UiScreenIsPending())
                UiScreenCapture();
            return 0;
        case FRAME_MSG_TIMER: {
            const auto* timer = reinterpret_cast<const FrameMsgTimer*>(p1);
            if (timer->code == TIMER_RATING)
                RatingTimer(root);
            else if (timer->code == TIMER_PLAY_TIME)
                PlayTimeTimer(root);
            return 0;
        }
        case UI_MSG_LAUNCH_URL:
            UiRootLaunchUrl(root, reinterpret_cast<const char*>(p1));
            return 0;
        case UI_MSG_AGENT_INIT_REPORTING:
        case UI_MSG_GAME_VIEW_READY:
            // Whichever of the two messages comes first ends the root's per frame work, and with
            // it FrameChores. Both are dropped together so that the second one does not come here
            // again.
            FrameUnregisterMsg(root, FRAME_MSG_FRAME);
            FrameUnregisterMsg(root, UI_MSG_AGENT_INIT_REPORTING);
            FrameUnregisterMsg(root, UI_MSG_GAME_VIEW_READY);
            return 0;
        case UI_MSG_GAME_LEAVE:
            // Takes on again exactly what the arrival of the game view dropped, so FrameChores
            // resumes outside the game.
            FrameRegisterMsg(root, FRAME_MSG_FRAME);
            FrameRegisterMsg(root, UI_MSG_AGENT_INIT_REPORTING);
            FrameRegisterMsg(root, UI_MSG_GAME_VIEW_READY);
            return 0;
        case UI_MSG_GAME_SESSION:
            GameSession(root, p1);
            return 0;
        case UI_MSG_RATING_START:
            FrameKillTimer(root, TIMER_RATING);
            // The first notice comes one second after the start; RatingTimer then changes to the
            // hourly period. Removing the old timer first makes a repeated start begin afresh.
            FrameSetTimer(root, TIMER_RATING, 1);
            return 0;
        case UI_MSG_RATING_STOP:
            FrameKillTimer(root, TIMER_RATING);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

void UiCreateRoot() {
    ASSERT_TEXT(FrameIsInitialized(), "the interface started before its root is made");
    // The game's URL buttons launch through the root's broadcast; the
    // dialogs' close hints show the input glyphs.
    UiCtlUrlSetLaunchProc(UiLaunchUrlId);
    UiCtlWebLinkSetShell(UiLaunchUrl, UiTipTextProc);
    UiCtlSetCommandArtProc(CommandArt);
    UiCtlModeIconSetTipProc(UiTipTextProc);
    UiCtlDistrictSetHost(&DISTRICT_HOST);
    UiCtlSetHighlightProc(RootDrawHighlight);
    char16_t path[FILE_ID_PATH_CHARS];
    ArtPath(GAMEPAD_CURSOR_ART, path);
    const UiTuning& tuning = UiGetTuning();
    const uint32_t dims[2] = {tuning.cursorDiameter, tuning.cursorDiameter};
    // The hot spot is the centre of the cursor: a diameter of 64 puts it at (32, 32).
    const uint32_t hot[2] = {tuning.cursorDiameter / 2, tuning.cursorDiameter / 2};
    // Without a tuning file (every value zero) the framework keeps its own.
    if (tuning.cursorDiameter && tuning.cursorOverlaySize)
        FrameSetGamepadCursor(path, dims, hot, float(tuning.cursorOverlaySize));
    CtlEditEnableOnScreenKeyboard(true);
    // The hooks are installed before this call because the root's create message already builds
    // its children. The mock device pointer travels as the create parameter and is null on a
    // normal run.
    const FrameId root = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, UiRootProc,
                                     reinterpret_cast<uintptr_t>(UiGetMockDevice()), u"Root");
    FrameApplyForm(root, u"SCREEN");
    FramePushClass(root, UiRootMenuProc, 0);
}

bool UiHasRoot() {
    // The stored id alone is not enough, as the frame may have become invalid without s_root being
    // cleared yet.
    return s_root != 0 && FrameIsValid(s_root);
}

FrameId UiGetRoot() {
    return UiHasRoot() ? s_root : 0;
}

uintptr_t UiRootGetNetGraph(uint32_t index) {
    // The result is 0 for an index out of range and also for a graph that was not created, so
    // callers have to expect 0 for valid indexes too.
    return index < UI_NET_GRAPHS ? reinterpret_cast<uintptr_t>(s_netGraph[index]) : 0;
}

void UiLaunchUrlId(unsigned urlId) {
    ASSERT_TEXT(urlId != URL_ID_NONE, "urlId != URL_ID_NONE");
    ASSERT_TEXT(urlId < URL_IDS, "urlId < URL_IDS");
    char url[URL_OPEN_CHARS];
    UrlGet(urlId, sizeof(url), url);
    ASSERT_TEXT(url[0], "url[0]");
    // The address sits in a buffer on this function's stack. A receiver may use it only during the
    // broadcast, which is why UiRootLaunchUrl copies it for its dialog.
    FrameBroadcastMsg(UI_MSG_LAUNCH_URL, reinterpret_cast<uintptr_t>(url), 0);
}

void UiLaunchUrl(const char* url) {
    ASSERT_TEXT(url, "url");
    ASSERT_TEXT(url[0], "url[0]");
    FrameBroadcastMsg(UI_MSG_LAUNCH_URL, reinterpret_cast<uintptr_t>(url), 0);
}

void UiLaunchUrlW(const char16_t* url) {
    ASSERT_TEXT(url, "url");
    // One UTF-16 unit needs at most three bytes in UTF-8, and a surrogate pair needs four for its
    // two units. Three times the length therefore has room for any address of URL_OPEN_CHARS
    // units.
    char narrow[URL_OPEN_CHARS * 3];
    StrToUtf8(narrow, url, sizeof(narrow));
    UiLaunchUrl(narrow);
}

bool UiIsWikiUrl(const char* url) {
    ASSERT_TEXT(url, "url");
    // The searched text begins with ://, so one comparison serves both http and https.
    return std::strstr(url, WIKI_HOST) != nullptr;
}

void UiRootLaunchUrl(FrameId root, const char* url) {
    // A broadcast may carry an address from outside: anything but a web
    // address is refused here, before any dialog.
    if (!url || !url[0] || !IsWebAddress(url)) {
        LogMsg(LOG_ERROR, "UI: refused to open \"%.64s\": not a web address", url ? url : "");
        return;
    }
    const bool wiki = UiIsWikiUrl(url);
    // Wiki pages and other pages are governed by separate flags. Without preferences there is no
    // flag to ask, and the address is opened at once.
    const bool warn =
        PrefIsInitialized() && PrefGetFlag(wiki ? PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI
                                                : PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC);
    if (!warn) {
        UiRootOpenUrl(url);
        return;
    }
    // A new address replaces a question that is still open. Destroying the old dialog sends the
    // notification in which OnNotify frees its copy.
    if (FrameId open = FrameGetChild(root, UI_ROOT_CHILD_URL_WARNING))
        FrameDestroy(open);
    const FrameId dialog = UiCreateMsgDialog(root, URL_WARNING_STYLES, UI_ROOT_CHILD_URL_WARNING);
    // One byte more than the length, so that the copy includes the terminating zero.
    const size_t bytes = std::strlen(url) + 1;
    auto* copy = static_cast<char*>(MEM_ALLOC(bytes, 0));
    std::memcpy(copy, url, bytes);
    FrameSetUserData(dialog, reinterpret_cast<uintptr_t>(copy));
    FrameSendMsg(dialog, DLG_MSG_MSG_SET_CHECKED, 0, 0);
    TextBuffer text;
    TextEncodeIdBuf(&text, TEXT_URL_WARNING);
    if (wiki) {
        // A wiki address gets a text of three parts in this order: the general warning, the
        // separating text and the wiki line.
        TextAppendIdBuf(&text, TEXT_URL_WARNING_SPACE);
        TextAppendIdBuf(&text, TEXT_URL_WARNING_WIKI);
    }
    FrameSendMsg(dialog, DLG_MSG_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text.Ptr()), 0);
    // One buffer serves the three captions in turn. Each is encoded and sent before the next
    // overwrites it, so the pairs must not be rearranged.
    TextBuffer caption;
    FrameSendMsg(dialog, DLG_MSG_MSG_SET_CHECK_TEXT,
                 reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&caption, TEXT_URL_CHECK)), 0);
    FrameSendMsg(dialog, DLG_MSG_MSG_SET_BTN_5_TEXT,
                 reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&caption, TEXT_URL_OPEN)), 0);
    FrameSendMsg(dialog, DLG_MSG_MSG_SET_BTN_2_TEXT,
                 reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&caption, TEXT_URL_CANCEL)), 0);
}

void UiRootOpenUrl(const char* url) {
    // Checked here as well, because this function can be called without going through
    // UiRootLaunchUrl.
    if (!url || !IsWebAddress(url)) {
        LogMsg(LOG_ERROR, "UI: refused to open \"%.64s\": not a web address", url ? url : "");
        return;
    }
    HGrDevice device = FrameIsInitialized() ? FrameGetDevice() : nullptr;
    // A fullscreen window would cover the browser, so it is minimised before the page is opened.
    if (device && GrDeviceGetMode(device) == GR_MODE_FULLSCREEN)
        UiGetSystem().minimize(device);
    if (!UiGetSystem().openUrl(url))
        LogMsg(LOG_ERROR, "UI: the browser did not start for \"%.64s\"", url);
    // Sent after the attempt, whether or not the browser started, so it does not tell receivers
    // that the page is showing.
    FrameBroadcastMsg(UI_MSG_URL_OPENED, reinterpret_cast<uintptr_t>(url), 0);
}

FrameId UiCreateMsgDialog(FrameId parent, uint32_t styles, uint32_t childCode) {
    const FrameId dialog = FrameCreate(parent, styles, childCode, UiDlgMsgProc, 0, nullptr);
    // The creation may yield no frame or one that is no longer valid, and the dialog class is
    // pushed only onto a valid one. The id is returned in either case, so the caller has to allow
    // for 0.
    if (dialog && FrameIsValid(dialog))
        FramePushClass(dialog, UiCtlDlgProc, 0);
    return dialog;
}

uint32_t UiWindowButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        // Names the ordinary button as the base procedure, so that whatever is not handled here,
        // such as clicks, behaves as in any other button.
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlBtnProc;
            return 0;
        case FRAME_MSG_PROC_INITIALIZE: {
            char16_t path[FILE_ID_PATH_CHARS];
            ArtPath(WINDOW_BUTTONS_ART, path);
            // Cells of 21 by 21 fit six times across a width of 128, since 6 * 21 = 126. That
            // gives three buttons with two states each.
            s_buttonImages = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 0, 0, Coord2u{21, 21},
                                                         Coord2u{128, 32}, path, 6);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            if (s_buttonImages)
                HandleClose(HandleFrom(s_buttonImages));
            s_buttonImages = nullptr;
            return 0;
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            // Only the face is replaced; other elements are left to the base button.
            if (element->element != CTLBTN_ELEMENT_FACE)
                break;
            // The images come in pairs, normal then pushed: 0 and 1 for exit, 2 and 3 for restore,
            // 4 and 5 for minimise. A pushed restore button thus draws image 3. Exit has no style
            // bit and is what remains when neither is set.
            uint32_t image = 0;
            if (hdr->styles & UI_WINDOW_BTN_MIN)
                image = 4;
            else if (hdr->styles & UI_WINDOW_BTN_RESTORE)
                image = 2;
            if (CtlBtnGetPushed(hdr->frameId))
                ++image;
            if (s_buttonImages)
                FrameContentAddImage(hdr->frameId, element->rect, s_buttonImages, image,
                                     element->layer, static_cast<HGrModel*>(element->outModel));
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t UiRatingNoticeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The notice stays for 3.5 seconds. Its timer then starts a fade out of a quarter
            // second, at the end of which the frame destroys itself.
            FrameSetTimer(hdr->frameId, 0, 3.5f);
            // Clears all mouse flags, so the notice does not take input away from what lies
            // beneath it.
            FrameSetMouseFlags(hdr->frameId, 0, 0xffffffff);
            break;
        case FRAME_MSG_DRAW: {
            char16_t path[FILE_ID_PATH_CHARS];
            ArtPath(RATING_ART, path);
            const float rect[4] = {0, 0, 256, 128};
            const float dims[2] = {256, 128};
            const float pos[2] = {0, 0};
            const float size[2] = {1, 1};
            FrameContentAddArt(hdr->frameId, rect, path, dims, pos, size, 0, 0, 0, nullptr);
            break;
        }
        case FRAME_MSG_TIMER:
            FrameFadeOpacity(hdr->frameId, 1, 0, 0.25f, FRAME_FADE_DESTROY);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// The bezel of a mock device: nine cells scaled by frame size / the mock
// window's size, anchored left, centre and right, bottom to top.
uint32_t UiMockDeviceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        // The param holds the address of the mock device. The frame only borrows it, so destroy
        // has nothing to free.
        case FRAME_MSG_CREATE:
            *hdr->param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            FrameSetMouseFlags(hdr->frameId, 0, 0xffffffff);
            break;
        case FRAME_MSG_DRAW: {
            const auto* mock = reinterpret_cast<const UiMockDevice*>(*hdr->param);
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // Both window sizes are divisors below, so a zero has to be caught here.
            if (!mock || !mock->reserved || !mock->windowWidth || !mock->windowHeight)
                break;
            static constexpr float H_ANCHOR[3] = {0, 0.5f, 1};
            static constexpr float V_ANCHOR[3] = {1, 0.5f, 0};
            for (uint32_t i = 0; i < 9; ++i) {
                const UiMockBezelCell& cell = mock->reserved[i];
                // A cell without art is left out, and the others keep their places because the
                // position depends on the index alone.
                if (!cell.art)
                    continue;
                // With a client width of 1600 for a mock window of 800, a cell 100 wide is drawn
                // 200 wide.
                const float w = draw->clientWidth / float(mock->windowWidth) * float(cell.width);
                const float h = draw->clientHeight / float(mock->windowHeight) * float(cell.height);
                // The remainder picks the column and the quotient the row: cell 5 lies in the
                // right column of the middle row. In a client 1600 wide, a cell drawn 200 wide
                // starts at 0, 700.5 or 1401, depending on its column.
                const float x = (draw->clientWidth - w + 1) * H_ANCHOR[i % 3];
                const float y = (draw->clientHeight - h + 1) * V_ANCHOR[i / 3];
                const float rect[4] = {x, y, x + w, y + h};
                const float dims[2] = {float(cell.width), float(cell.height)};
                const float pos[2] = {0, 0};
                const float size[2] = {1, 1};
                FrameContentAddArt(hdr->frameId, rect, cell.art, dims, pos, size, 0, 0, 0, nullptr);
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
