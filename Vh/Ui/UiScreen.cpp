// Screenshots: the request that raises the detail, the capture after the
// next rendered frame, and the numbered files of the Screens folder.
#include "Vh/Ui/UiScreen.h"

#include "Base/Os/Install.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/MapAccess.h"
#include "Engine/Map/MapRender.h"
#include "Engine/Model/MdlOptions.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Param/Param.h"

#include <algorithm>

namespace {

// Keeps one shot in flight: the request stores the current settings, raises them and sets
// s_waitComplete; the capture then picks a path, reads the back buffer, writes the file, tells the
// chat and restores. Both the capture and the cancel end in ScreenRestore, which clears the flag.
// The values in s_screenSaved belong to the pending shot, so they may be written only when none is
// pending. One path buffer runs through the capture, and ScreenSave may change its extension, so
// the chat names the file really written.
constexpr char16_t SCREEN_FOLDER[] = u"Screens";
// Matches any three-character extension, so a number taken by a bitmap counts as well as one taken
// by a JPEG. The wildcards also let non-digits through, which ScreenFileNumber rejects.
constexpr char16_t SCREEN_PATTERN[] = u"vh???.???";
constexpr uint32_t SCREEN_METRIC_WIDTH = 10;
constexpr uint32_t SCREEN_METRIC_HEIGHT = 11;
constexpr uint32_t SCREEN_METRIC_TEXTURE_LOD = 13;
constexpr uint32_t SCREEN_AV_PREF_SHADOWS = 0;
constexpr uint32_t SCREEN_MAP_PREF_TEX_QUALITY = 2;
constexpr uint32_t SCREEN_RAISED_DETAIL = 3;
// The modes whose texture LOD the shot raises, and their saved values.
constexpr uint32_t SCREEN_LOD_MODES[2] = {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED};

// textureLod is indexed like SCREEN_LOD_MODES, so both must keep the same order and length.
struct ScreenSaved {
    uint32_t reflections;
    uint32_t texQuality;
    uint32_t shadows;
    uint32_t textureLod[2];
};

bool s_waitComplete = false;
// Set only when the request itself hid the interface, so that a shot taken with the interface
// leaves its state alone on restore.
bool s_screenUiHidden = false;
ScreenSaved s_screenSaved = {};

// The number of a Screens file name "vhNNN.ext"; -1 for any other name.
int ScreenFileNumber(const char16_t* name) {
    const char16_t* ext = PathFindExtension(name);
    // Requires at least five characters before the extension, so stepping back three stays inside
    // the name: in "vh007.jpg" the dot is at index 5.
    if (!ext || !*ext || ext - name <= 4)
        return -1;
    int number = 0;
    // For "vh042.jpg" the number runs 0, 4, 42. Exactly three digits keep the result in 0 to 999,
    // which UiScreenMakePath relies on when it uses it as an array index.
    for (const char16_t* c = ext - 3; c < ext; ++c) {
        if (*c < u'0' || *c > u'9')
            return -1;
        number = number * 10 + (*c - u'0');
    }
    return number;
}

// The path as the user's system writes it, for the chat.
void ScreenDisplayPath(const char16_t* path, char16_t* out, unsigned outChars) {
    char native[4 * MAX_PATH];
    // When the path cannot be converted, it is shown in its internal form rather than not at all.
    if (OsPathToNative(path, native, sizeof(native)))
        OsStrAnsiToWide(out, native, outChars);
    else
        StrCopy(out, path, outChars);
}

// Needs the values stored by UiScreenRequest, so it runs only while a shot is pending.
void ScreenRestore() {
    if (s_screenUiHidden) {
        FrameShowInterface(true);
        IAgentView::AvEnable();
    }
    s_screenUiHidden = false;
    FrameShowCursor(true);
    ModelDisableImpostors(0);
    MapSetPref(MAP_PREF_REFLECTIONS, s_screenSaved.reflections);
    MapSetPref(SCREEN_MAP_PREF_TEX_QUALITY, s_screenSaved.texQuality);
    IAgentView::AvPrefSet(SCREEN_AV_PREF_SHADOWS, s_screenSaved.shadows);
    if (HGrDevice device = FrameGetDevice())
        for (unsigned i = 0; i < 2; ++i)
            GrDeviceSetModeMetric(device, SCREEN_LOD_MODES[i], SCREEN_METRIC_TEXTURE_LOD,
                                  s_screenSaved.textureLod[i]);
    // Comes after the map preferences are back, just as the request calls it after raising them.
    MapApplyTerrainPrefs();
    s_waitComplete = false;
}

// Writes the back buffer to path (its extension made ".bmp" when the shot
// is saved as a bitmap); false when nothing could be written.
bool ScreenSave(char16_t* path, unsigned chars) {
    HGrDevice device = FrameGetDevice();
    const Coord2u dims = {GrDeviceGetMetric(device, SCREEN_METRIC_WIDTH),
                          GrDeviceGetMetric(device, SCREEN_METRIC_HEIGHT)};
    // A zero width or height is refused before anything is allocated or read.
    if (!dims.x || !dims.y) {
        LogMsg(LOG_ERROR, u"Screenshot not saved: the screen has no size (%s)", path);
        return false;
    }
    void** srcBits = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
    ASSERT_TEXT(srcBits, "srcBits");
    ASSERT_TEXT(srcBits[0], "srcBits[0]");
    bool saved = false;
    if (!GrDeviceReadPixels(device, GR_FORMAT_ARGB8888, dims, srcBits[0])) {
        LogMsg(LOG_ERROR, u"Screenshot not saved: the back buffer could not be read (%s)", path);
    } else {
        // The bitmap switch skips the JPEG and leaves saved false, so the block below serves both
        // as the chosen format and as the fallback.
        if (!ParamGetFlag(PARAM_FLAG_BMP))
            saved = GrImageSave(path, srcBits, nullptr, GR_FORMAT_XRGB8888, dims, 1);
        if (!saved) {
            // Changes the caller's buffer in place: "vh008.jpg" becomes "vh008.bmp", keeping its
            // number.
            PathSetExtension(path, path, u".bmp", chars);
            void** dstBits = GrImageAlloc(GR_FORMAT_RGB888, dims, 1, nullptr);
            ASSERT_TEXT(dstBits, "dstBits");
            ASSERT_TEXT(dstBits[0], "dstBits[0]");
            // The pixels are first converted from four bytes to three; if that fails, no file is
            // written.
            saved = GrImageBlt(dstBits, nullptr, GR_FORMAT_RGB888, srcBits, nullptr,
                               GR_FORMAT_ARGB8888, dims, 1, 0) &&
                    GrImageSave(path, dstBits, nullptr, GR_FORMAT_RGB888, dims, 1);
            GrImageFree(dstBits);
            if (!saved) {
                const uint32_t error = OsGetLastError();
                char16_t shown[MAX_PATH];
                ScreenDisplayPath(path, shown, MAX_PATH);
                LogMsg(LOG_ERROR,
                       u"Screenshot not saved: %s could not be written, as JPEG or as bitmap "
                       u"(error %#x)",
                       shown, error);
            }
        }
    }
    GrImageFree(srcBits);
    return saved;
}

}  // namespace

bool UiScreenMakePath(unsigned chars, char16_t* path) {
    ASSERT_TEXT(path && chars, "path && chars");
    // Emptied first, so a false return leaves the caller an empty string.
    path[0] = 0;
    char16_t folder[MAX_PATH];
    InstallGetUserDataPath(folder, MAX_PATH);
    PathCombine(folder, folder, SCREEN_FOLDER, MAX_PATH);
    if (PathCreateDirectory(folder, PATH_CREATE_ALL_LEVELS) != PATH_CREATE_OK) {
        LogMsg(LOG_ERROR, u"Screenshot not saved: the folder %s cannot be made (error %#x)", folder,
               OsGetLastError());
        return false;
    }
    char16_t pattern[MAX_PATH];
    PathCombine(pattern, folder, SCREEN_PATTERN, MAX_PATH);
    TArray<PathFindResult> found;
    PathFindFiles(&found, pattern, PATH_FIND_FILES | PATH_FIND_HIDDEN);
    // One slot for each number from 0 to 999. A file "vh000" is counted, but 0 is never handed
    // out.
    bool used[UI_SCREEN_MAX_NUMBER + 1] = {};
    int largest = 0;
    for (const PathFindResult& result : found) {
        const int number = ScreenFileNumber(PathFindFileName(result.path));
        if (number < 0)
            continue;
        used[number] = true;
        largest = std::max(largest, number);
    }
    // With files 1 and 7 the next is 8, and the gap stays; an empty folder gives 1. Only once 999
    // exists does the search below fill gaps from 1 upwards.
    uint32_t number = uint32_t(largest) + 1;
    if (number > UI_SCREEN_MAX_NUMBER) {
        number = 1;
        while (number <= UI_SCREEN_MAX_NUMBER && used[number])
            ++number;
        if (number > UI_SCREEN_MAX_NUMBER) {
            LogMsg(LOG_ERROR, u"Screenshot not saved: every number of %s is taken", folder);
            return false;
        }
    }
    char16_t name[16];
    StrPrintf(name, 16, u"vh%03u.jpg", number);
    PathCombine(path, folder, name, chars);
    return true;
}

void UiScreenRequest(bool showInterface) {
    // A second request would store the raised values as the player's own, and the restore would
    // then keep them.
    if (s_waitComplete)
        return;
    if (!showInterface) {
        FrameShowInterface(false);
        IAgentView::AvDisable();
        s_screenUiHidden = true;
    }
    FrameShowCursor(false);
    ModelDisableImpostors(1);
    s_screenSaved.reflections = MapGetPref(MAP_PREF_REFLECTIONS);
    s_screenSaved.texQuality = MapGetPref(SCREEN_MAP_PREF_TEX_QUALITY);
    s_screenSaved.shadows = IAgentView::AvPrefGet(SCREEN_AV_PREF_SHADOWS);
    MapSetPref(SCREEN_MAP_PREF_TEX_QUALITY, SCREEN_RAISED_DETAIL);
    MapSetPref(MAP_PREF_REFLECTIONS, SCREEN_RAISED_DETAIL);
    // Shadows are raised but never lowered: a setting of 1 becomes 3, while one above 3 stays.
    IAgentView::AvPrefSet(SCREEN_AV_PREF_SHADOWS,
                          std::max(s_screenSaved.shadows, SCREEN_RAISED_DETAIL));
    if (HGrDevice device = FrameGetDevice()) {
        // Both modes are stored before being overwritten, whichever is in use.
        for (unsigned i = 0; i < 2; ++i) {
            s_screenSaved.textureLod[i] =
                GrDeviceGetModeMetric(device, SCREEN_LOD_MODES[i], SCREEN_METRIC_TEXTURE_LOD);
            GrDeviceSetModeMetric(device, SCREEN_LOD_MODES[i], SCREEN_METRIC_TEXTURE_LOD, 0);
        }
    }
    MapApplyTerrainPrefs();
    s_waitComplete = true;
}

bool UiScreenIsPending() {
    return s_waitComplete;
}

void UiScreenCapture() {
    ASSERT_TEXT(s_waitComplete, "s_waitComplete");
    char16_t path[MAX_PATH];
    // The file is written only if a path was found; a failure of either step leads to the same
    // chat text.
    if (UiScreenMakePath(MAX_PATH, path) && ScreenSave(path, MAX_PATH)) {
        char16_t shown[MAX_PATH];
        ScreenDisplayPath(path, shown, MAX_PATH);
        CommCliShowCodedText(
            UI_SCREEN_CHAT_CHANNEL,
            TextEncodeFormat(UI_SCREEN_TEXT_SAVED, {TextStr(TEXT_PARAM_STR1, shown)}));
    } else {
        CommCliShowCodedText(UI_SCREEN_CHAT_CHANNEL, TextEncodeFormat(UI_SCREEN_TEXT_FAILED, {}));
    }
    // Runs after success and failure alike, so a failed shot does not leave the detail raised or
    // the cursor hidden.
    ScreenRestore();
}

void UiScreenCancel() {
    if (s_waitComplete)
        ScreenRestore();
}
