// The connection indicator and the clock (see StStatus.h).
#include "Vh/Ui/Game/StStatus.h"

#include "Base/Os/Io.h"
#include "Base/Os/Lookup.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstTime.h"
#include "Vh/Download/Download.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/UiTip.h"

#include <limits>

namespace {

// The indicator's art (archive content): the three ping icons and the
// download picture side by side, 16 x 16 each.
constexpr uint32_t DNSTAT_ICON_ART = 0x2a3b1;
// The image after the three ping icons, which have indices 0 to 2.
constexpr uint32_t DNSTAT_IMAGE_DOWNLOAD = 3;
constexpr uint32_t DNSTAT_IMAGES = 4;
constexpr uint32_t DNSTAT_ICON_TEX_OP = 7;
constexpr uint32_t DNSTAT_ICON_LIST_FLAGS = 26;
constexpr uint32_t DNSTAT_ICON_LAYER = 0;
constexpr uint32_t DNSTAT_PICTURE_STYLES = 256;
constexpr uint32_t DNSTAT_MOUSE_SET = 16;
constexpr uint32_t DNSTAT_MOUSE_CLEAR = 40;
constexpr uint32_t DNSTAT_TIP_PLACEMENT = 3;
constexpr uint32_t DNSTAT_TIP_ALIGNMENT = 12;
constexpr uint32_t DNSTAT_ADDRESS_CHARS = 32;
constexpr uint32_t DNSTAT_BYTES_PER_KB = 1024;
// A megabyte here is 1000 units of 1024 bytes, so the kilobyte text runs up to 999 and 1024000
// bytes reads 1.0, with a tenth being exactly 102400.
constexpr uint32_t DNSTAT_BYTES_PER_MB = 1024000;
constexpr uint32_t DNSTAT_BYTES_PER_TENTH_MB = 102400;
constexpr uint32_t DNSTAT_FILL =
    FRAME_MARGINS_CENTRE | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT;

constexpr uint32_t STCLOCK_TEXT_STYLES = 0xa4000;
constexpr int32_t STCLOCK_TEXT_STYLE = 11;
constexpr uint32_t STCLOCK_TEXT_LAYOUT = 24;

// Shared by all indicator frames: made when the frame procedure is initialized, closed at its
// shutdown, and null outside that time, which the drawing code checks.
HFrameImageList s_dnStatIcons = nullptr;
bool s_dnStatEnabled = false;
// True from beginProgress until endProgress. It belongs to the module, not to one indicator, so
// that UiNetIndicatorEnable can end the tracking without a frame.
bool s_dnStatProgressShown = false;
const StStatusHost* s_stStatusHost = nullptr;

void StStatusDefaultPing(uint32_t* last, uint32_t* average) {
    GcApiGetPing(last, average);
}
uint64_t StStatusDefaultServerTime() {
    return MissionCliGetServerTime();
}

// The entries are positional and must keep the order of the fields in StStatusHost.
const StStatusHost STSTATUS_DEFAULT_HOST = {
    StStatusDefaultPing,       DownloadGetProgress,  DownloadIsActive,
    DownloadBeginProgress,     DownloadEndProgress,  MissionCliGetServerAddress,
    StStatusDefaultServerTime, OsTimeGetClockFormat, GrPerfGetCounter,
};

// Looked up at each use, so a host set later takes effect with the next call.
const StStatusHost& StStatusHostOf() {
    return s_stStatusHost ? *s_stStatusHost : STSTATUS_DEFAULT_HOST;
}

// Pairs each beginProgress with one endProgress. Repeated calls do nothing, and the flag is
// cleared before the host is called, so a nested call ends nothing twice.
void StStatusStopTracking() {
    if (!s_dnStatProgressShown)
        return;
    s_dnStatProgressShown = false;
    StStatusHostOf().endProgress();
}

// The download picture: the indicator's shared image over the whole frame.
uint32_t DnStatPictureProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_DRAW && s_dnStatIcons) {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        // The image is added only when its layer has to be drawn again; the message goes on to the
        // default procedure either way.
        if (draw->invalidLayers & (1u << DNSTAT_ICON_LAYER)) {
            const float rect[4] = {0, 0, draw->clientWidth, draw->clientHeight};
            FrameContentAddImage(hdr->frameId, rect, s_dnStatIcons, DNSTAT_IMAGE_DOWNLOAD,
                                 DNSTAT_ICON_LAYER, nullptr);
        }
    }
    return FrameDefProc(hdr, p1, p2);
}

// Two breaks set each section apart from the text before it, so the buffer must already hold the
// frame rate text.
void DnStatAppend(TextBuffer* tip, uint32_t textId, std::initializer_list<TextParam> params) {
    TextAppendIdBuf(tip, DNSTAT_TEXT_BREAK);
    TextAppendIdBuf(tip, DNSTAT_TEXT_BREAK);
    TextAppendFormatBuf(tip, textId, params);
}

// The ping icon with its tip, covered by the download picture (child 0) while a download is shown.
// A one-second timer refreshes the pings, tip and icon, and the tick message follows the download,
// so byte changes don't wait for the timer. DnStatProc calls Create and Layout directly; other
// messages come through OnMessage.
class CNetIndicator : public CCtlInstance {
public:
    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) override {
        switch (hdr->msgId) {
            // p2 points to two words: the icon state, then 1 while the download picture is shown.
            case DNSTAT_MSG_GET_STATE: {
                auto* out = reinterpret_cast<uint32_t*>(p2);
                out[0] = m_iconState;
                out[1] = m_shown ? 1 : 0;
                break;
            }
            case FRAME_MSG_DRAW:
                Draw(*reinterpret_cast<const FrameMsgDraw*>(p1));
                // Not consumed, so that the usual draw handling still runs after the icon is
                // added.
                return false;
            case FRAME_MSG_TIMER:
                if (reinterpret_cast<const FrameMsgTimer*>(p1)->code != DNSTAT_TIMER)
                    return false;
                // Set again at each firing to keep the one-second rhythm going.
                FrameSetTimer(m_frameId, DNSTAT_TIMER, 1.0f);
                StStatusHostOf().getPing(&m_pingLast, &m_pingAverage);
                UpdateTip();
                break;
            case FRAME_MSG_TICK:
                OnTick(reinterpret_cast<const FrameMsgTick*>(p1)->elapsed);
                break;
            default:
                return false;
        }
        *result = 0;
        return true;
    }

    void Create() {
        FrameSetMouseFlags(m_frameId, DNSTAT_MOUSE_SET, DNSTAT_MOUSE_CLEAR);
        // The starting count, so bytes loaded before this frame existed are not taken for a
        // change.
        StStatusHostOf().getDownloadBytes(&m_downloadBytes);
        FrameRegisterMsg(m_frameId, FRAME_MSG_TICK);
        // Made hidden to match m_shown, since OnTick shows or hides the picture only when that
        // flag changes.
        if (const FrameId picture =
                FrameCreate(m_frameId, DNSTAT_PICTURE_STYLES, 0, DnStatPictureProc, 0, nullptr))
            FrameShow(picture, false);
        FrameSetTimer(m_frameId, DNSTAT_TIMER, 1.0f);
        UpdateTip();
    }

    void Layout(const FrameMsgLayout& layout) const {
        if (const FrameId picture = FrameGetChild(m_frameId, 0)) {
            float margins[4] = {0, 0, layout.clientWidth, layout.clientHeight};
            FrameMarginsParams params{};
            FrameMarginsPlace(picture, DNSTAT_FILL, margins, &params);
        }
    }

    uint32_t m_pingAverage = 0;
    uint32_t m_downloadBytes = 0;
    uint32_t m_pingLast = 0;
    bool m_shown = false;
    uint32_t m_iconState = DNSTAT_ICON_NONE;
    // Infinity means no change so far: adding tick times leaves it infinite, so the hold time in
    // OnTick cannot apply before a first change.
    float m_sinceChange = std::numeric_limits<float>::infinity();

private:
    // Starts tracking when a download becomes active and keeps the picture up while bytes arrive,
    // while the download is active, or until DNSTAT_SHOW_SECONDS have passed since the last
    // change. Then it hides the picture and ends the tracking.
    void OnTick(float seconds) {
        // Counted before the enabled check, so time spent disabled also uses up the hold time.
        m_sinceChange += seconds;
        if (!s_dnStatEnabled)
            return;
        const StStatusHost& host = StStatusHostOf();
        uint32_t bytes = m_downloadBytes;
        bool changed = false;
        bool show = false;
        if (s_dnStatProgressShown) {
            host.getDownloadBytes(&bytes);
            changed = bytes != m_downloadBytes;
            // The hold time bridges gaps between arriving bytes, which would otherwise make the
            // picture flicker.
            show = changed || m_sinceChange <= DNSTAT_SHOW_SECONDS || host.downloadIsActive();
        } else if (host.downloadIsActive()) {
            // The hold time also runs from the start, before the first byte has arrived.
            m_sinceChange = 0;
            s_dnStatProgressShown = true;
            host.beginProgress(false, false);
            host.getDownloadBytes(&bytes);
            changed = bytes != m_downloadBytes;
            show = true;
        }
        if (show != m_shown) {
            m_shown = show;
            if (const FrameId picture = FrameGetChild(m_frameId, 0))
                FrameShow(picture, show);
            // Ends the host's progress together with the picture; the next active download begins
            // it anew.
            if (!show)
                StStatusStopTracking();
        }
        // The new count is stored only here, after the comparison above, and the tip is rebuilt at
        // once. While bytes keep coming, the time since the last change stays near zero.
        if (changed) {
            m_sinceChange = 0;
            m_downloadBytes = bytes;
            UpdateTip();
        }
    }

    // Rebuilds the whole tip from the current frame rate, pings, server address and byte count.
    // The icon comes from the same call, so the two always agree.
    void UpdateTip() {
        const StStatusHost& host = StStatusHostOf();
        IoAddress address{};
        const bool known = host.serverAddress(&address);
        TextBuffer tip;
        const uint32_t icon =
            DnStatBuildTip(host.perfCounter(DNSTAT_PERF_COUNTER, DNSTAT_PERF_PERIOD), m_pingLast,
                           m_pingAverage, known ? &address : nullptr, m_downloadBytes, &tip);
        // The content is cleared only when the icon differs, so the refresh each second doesn't
        // force a redraw.
        if (icon != m_iconState) {
            m_iconState = icon;
            FrameContentClear(m_frameId);
        }
        // An empty buffer and one that starts with the terminator both mean no tip.
        if (!tip.Count() || !tip[0]) {
            FrameClearTip(m_frameId);
            return;
        }
        const char16_t* text = tip.Ptr();
        // The size is in bytes and includes the terminator: 10 characters give 22.
        FrameSetTip(m_frameId, 0, UiTipTextProc, text,
                    uint32_t((StrLen(text) + 1) * sizeof(char16_t)));
        const float offset[2] = {0, 0};
        FrameSetTipPlacement(m_frameId, DNSTAT_TIP_PLACEMENT, DNSTAT_TIP_ALIGNMENT, offset);
    }

    void Draw(const FrameMsgDraw& draw) const {
        // The state serves directly as the image index, so anything above DNSTAT_ICON_BAD must
        // stop here, or another picture of the strip could be drawn.
        if (!(draw.invalidLayers & (1u << DNSTAT_ICON_LAYER)) || m_iconState > DNSTAT_ICON_BAD ||
            !s_dnStatIcons)
            return;
        // A fixed square at the frame's origin, unlike the download picture, which fills the
        // client area.
        const float rect[4] = {0, 0, float(DNSTAT_SIDE), float(DNSTAT_SIDE)};
        FrameContentAddImage(m_frameId, rect, s_dnStatIcons, m_iconState, DNSTAT_ICON_LAYER,
                             nullptr);
    }
};

// A text child that shows local or server time, or is hidden, depending on a preference. ShowTime
// does all the work, called by the one-second timer and by StClockProc when the preference
// changes; Create only sets the timer, so the first time appears with the first of these.
class CStClock : public CCtlInstance {
public:
    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        if (hdr->msgId != FRAME_MSG_TIMER ||
            reinterpret_cast<const FrameMsgTimer*>(p1)->code != STCLOCK_TIMER)
            return false;
        FrameSetTimer(m_frameId, STCLOCK_TIMER, 1.0f);
        ShowTime();
        *result = 0;
        return true;
    }

    void Create() {
        if (const FrameId text =
                FrameCreate(m_frameId, STCLOCK_TEXT_STYLES, 0, CtlTextProc, 0, nullptr)) {
            FrameSetTextStyle(text, STCLOCK_TEXT_STYLE);
            CtlTextSetLayoutFlags(text, STCLOCK_TEXT_LAYOUT);
        }
        FrameSetMouseFlags(m_frameId, 0, ~0u);
        // The message this registers for is handled in StClockProc, not in OnMessage.
        FrameRegisterMsg(m_frameId, PREF_MSG_VALUE);
        FrameSetTimer(m_frameId, STCLOCK_TIMER, 1.0f);
    }

    void ShowTime() const {
        const FrameId text = FrameGetChild(m_frameId, 0);
        if (!text)
            return;
        const StStatusHost& host = StStatusHostOf();
        uint32_t flags = host.clockFormat();
        // The preference cannot be read before initialization; 0 stands in and goes through the
        // same tests below.
        const uint32_t mode = PrefIsInitialized() ? PrefGetValue(STCLOCK_PREF_VALUE_MODE) : 0;
        uint64_t time = 0;
        if (mode == STCLOCK_MODE_LOCAL) {
            time = TimeGetFileTime();
        } else if (mode == STCLOCK_MODE_SERVER) {
            time = host.serverTime();
            // Server time is formatted as universal time; local mode leaves this flag as the host
            // gave it.
            flags |= CONST_CLOCK_UNIVERSAL;
        } else {
            // Any other mode hides the text. The timer keeps running, so each firing checks the
            // mode again.
            FrameShow(text, false);
            return;
        }
        FrameShow(text, true);
        CtlTextSetText(text, ConstTimeFormatClock(time, flags));
    }
};

}  // namespace

// Handles the shared image list, the layout and the fixed size itself and returns at once; the
// rest goes to CtlInstanceProc, which passes it to the CNetIndicator.
uint32_t DnStatProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE: {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(DNSTAT_ICON_ART, path);
            s_dnStatIcons = FrameImageListCreateFromArt(
                GR_FORMAT_ARGB8888, DNSTAT_ICON_TEX_OP, DNSTAT_ICON_LIST_FLAGS,
                Coord2u{DNSTAT_SIDE, DNSTAT_SIDE},
                Coord2u{DNSTAT_SIDE * DNSTAT_IMAGES, DNSTAT_SIDE}, path, DNSTAT_IMAGES);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            if (s_dnStatIcons)
                HandleClose(HandleFrom(s_dnStatIcons));
            // Cleared after closing so that a later draw finds no list rather than a closed one.
            s_dnStatIcons = nullptr;
            return 0;
        case FRAME_MSG_LAYOUT:
            // A layout can only be applied once the frame has its instance, so both the slot and
            // its content are tested.
            if (hdr->param && *hdr->param)
                CtlInstance::Ptr<CNetIndicator>(*hdr)->Layout(
                    *reinterpret_cast<const FrameMsgLayout*>(p1));
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            calc->outSize[0] = float(DNSTAT_SIDE);
            calc->outSize[1] = float(DNSTAT_SIDE);
            return 0;
        }
        default:
            break;
    }
    // Must run before Create below, because on FRAME_MSG_CREATE this call puts the instance into
    // *hdr->param; it stays null if there is none.
    const uint32_t result = CtlInstanceProc<CNetIndicator>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && *hdr->param)
        CtlInstance::Ptr<CNetIndicator>(*hdr)->Create();
    return result;
}

uint32_t StClockProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case PREF_MSG_VALUE: {
            const auto* changed = reinterpret_cast<const PrefMsgValue*>(p1);
            // Changes of other preferences are ignored, as is a change that finds no instance.
            if (changed && changed->pref == STCLOCK_PREF_VALUE_MODE && hdr->param && *hdr->param) {
                // Shown at once: the clock follows the switch in the same frame.
                FrameKillTimer(hdr->frameId, STCLOCK_TIMER);
                // Restarting the timer gives the new time a full second before the next update.
                FrameSetTimer(hdr->frameId, STCLOCK_TIMER, 1.0f);
                CtlInstance::Ptr<CStClock>(*hdr)->ShowTime();
            }
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            if (const FrameId text = FrameGetChild(hdr->frameId, 0)) {
                const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
                float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
                FrameMarginsParams params{};
                FrameMarginsPlace(text, DNSTAT_FILL, margins, &params);
            }
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            // Takes all the space offered, whatever the length of the time text.
            calc->outSize[0] = calc->availableWidth;
            calc->outSize[1] = calc->availableHeight;
            return 0;
        }
        default:
            break;
    }
    const uint32_t result = CtlInstanceProc<CStClock>(hdr, p1, p2);
    // As in DnStatProc, the instance exists only after the call above.
    if (hdr->msgId == FRAME_MSG_CREATE && *hdr->param)
        CtlInstance::Ptr<CStClock>(*hdr)->Create();
    return result;
}

// Enabling starts nothing by itself: the next tick looks for an active download. Disabling ends a
// running progress at once.
void UiNetIndicatorEnable(bool enable) {
    s_dnStatEnabled = enable;
    if (!enable)
        StStatusStopTracking();
}

// Writes the frame rate, then the ping, server and download sections that have data, and returns
// the icon for the ping. It uses only its arguments, apart from the text functions.
uint32_t DnStatBuildTip(uint32_t frameRate, uint32_t pingLast, uint32_t pingAverage,
                        const IoAddress* server, uint32_t bytes, TextBuffer* tip) {
    TextEncodeFormatBuf(tip, DNSTAT_TEXT_FRAME_RATE, {TextNum(TEXT_PARAM_NUM1, frameRate)});
    uint32_t icon = DNSTAT_ICON_NONE;
    // Two zeros mean there is no ping yet: no section, and DNSTAT_ICON_NONE.
    if (pingLast || pingAverage) {
        DnStatAppend(
            tip, DNSTAT_TEXT_PING,
            {TextNum(TEXT_PARAM_NUM1, pingLast), TextNum(TEXT_PARAM_NUM1 + 1, pingAverage)});
        // Only the last ping decides, not the average. The limits are exclusive: a ping of exactly
        // DNSTAT_PING_MEDIUM is already medium.
        icon = pingLast < DNSTAT_PING_MEDIUM ? DNSTAT_ICON_GOOD
               : pingLast < DNSTAT_PING_BAD  ? DNSTAT_ICON_MEDIUM
                                             : DNSTAT_ICON_BAD;
    }
    if (server) {
        char16_t text[DNSTAT_ADDRESS_CHARS];
        // Leaves an empty string if the conversion writes nothing.
        text[0] = 0;
        ExeAddrToString(server, text, DNSTAT_ADDRESS_CHARS, EXE_ADDR_FORMAT_PORT);
        DnStatAppend(tip, DNSTAT_TEXT_SERVER, {TextStr(TEXT_PARAM_STR1, text)});
    }
    if (bytes) {
        // Whole kilobytes, rounded down, below the limit: 1023 bytes read 0. From there on
        // megabytes with one digit, cut off: 1536000 gives 1 and 15 % 10 = 5, so 1.5.
        if (bytes < DNSTAT_BYTES_PER_MB)
            DnStatAppend(tip, DNSTAT_TEXT_KB,
                         {TextNum(TEXT_PARAM_NUM1, bytes / DNSTAT_BYTES_PER_KB)});
        else
            DnStatAppend(tip, DNSTAT_TEXT_MB,
                         {TextNum(TEXT_PARAM_NUM1, bytes / DNSTAT_BYTES_PER_MB),
                          TextNum(TEXT_PARAM_NUM1 + 1, (bytes / DNSTAT_BYTES_PER_TENTH_MB) % 10)});
    }
    return icon;
}

// Keeps the pointer, not a copy, so the host must outlive its use. Null puts back the default one.
void StStatusSetHost(const StStatusHost* host) {
    s_stStatusHost = host;
}
