// The loading screen. See Vh/Ui/Loading/LdFrame.h.
#include "Vh/Ui/Loading/LdFrame.h"

#include "Base/Os/Io.h"
#include "Base/Os/Lookup.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapRender.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Download/Download.h"
#include "Vh/Mission/Cli/MissionClient.h"

#include <cstring>

namespace {

// Runs the loading screen from creation to destruction. LdFrameProc routes frame messages to local
// functions that share one set of statics, which is why a second screen cannot exist beside the
// first. Creation stores the mission id, picks the background, restarts the download's progress
// tracking and then adds the fixed children. Ticks poll the download and push changes into those
// children until the finish message sets a flag and starts the fade. Destruction undoes the pacing
// and progress tracking that creation set up.
constexpr uint32_t REGION_PICTURES[LD_REGIONS] = {
    134761, 134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522,
    164516, 164520, 164518, 205497, 205495, 205491, 205493, 205499, 283969,
    283975, 283971, 283973, 293929, 337363, 337357, 337361, 337359, 369352};

constexpr uint32_t SERVER_TEXT_STYLE = 2;
constexpr uint32_t SERVER_COLOUR = 0xFF7F7F7F;
constexpr int32_t SERVER_LAYER = 2;
constexpr uint32_t SERVER_CHARS = 32;
constexpr uint32_t BACKGROUND_STYLES = 0x2080;  // cover, filling the frame
constexpr int32_t BACKGROUND_LAYER = -1;
constexpr uint32_t SNAPSHOT_TEXTURE_FLAGS = 0x30;
constexpr uint32_t REGION_TEXTURE_FLAGS = 0x10;
constexpr float REGION_TEXTURE_DIMS[2] = {1024.0f, 512.0f};
// The picture is presented at 4:3 although the texture sides above are 2:1, so the control
// stretches it vertically by 768 / 512 = 1.5.
constexpr float REGION_PICTURE_SIZE[2] = {1024.0f, 768.0f};
constexpr float SNAPSHOT_FOV = 1.3089970f;  // 75 degrees, vertical
constexpr float SNAPSHOT_FAR = 48000.0f;
constexpr uint32_t METRIC_CAPS = 19;
constexpr uint32_t METRIC_WIDTH = 10;
constexpr uint32_t METRIC_HEIGHT = 11;
constexpr float PROGRESS_WIDTH_SHARE = 0.8f;
constexpr float PROGRESS_Y_SHARE = 1.0f / 48.0f;
constexpr float LINE_GAP = 4.0f;
constexpr float BANNER_HEIGHT_SHARE = 100.0f / 768.0f;

// The background's one stage: the picture's colour over the frame.
constexpr uint32_t BACKGROUND_BUFFER_OP = 7;
constexpr uint32_t BACKGROUND_ARG_MASK = 9;
constexpr uint32_t BACKGROUND_COLOUR_OP = 0;
constexpr uint32_t BACKGROUND_ALPHA_OP = 16;
constexpr uint32_t BACKGROUND_TEX_FLAGS = 0x20612;
constexpr uint32_t BACKGROUND_MATERIAL_FLAGS = 0x20003e0;

uint32_t s_count = 0;
FrameId s_frame = 0;
uint32_t s_mapId = 0;
// Destroy leaves this and s_mapId untouched, so their getters keep reporting the last screen's
// values after it is gone.
uint32_t s_frameFlags = 0;
uint32_t s_savedMetric = 0;
uint32_t s_lastProgressKey = 0;
uint32_t s_lastProgressTime = 0;
uint32_t s_background = 0;
bool s_progressShown = false;  // a progress update was shown since creation
const LdDownload* s_download = nullptr;
LdServerAddressProc s_serverAddress = nullptr;

// This helper and the three after it look up the override on every call, so swapping s_download
// while a screen exists would send the begin and the end of progress tracking to different
// implementations.
void CancelAll() {
    (s_download && s_download->cancelAll ? s_download->cancelAll : DownloadCancelAll)();
}
void RequestManifestFirst() {
    (s_download && s_download->requestManifestFirst ? s_download->requestManifestFirst
                                                    : DownloadRequestManifestFirst)();
}
void BeginProgress(bool wait) {
    (s_download && s_download->beginProgress ? s_download->beginProgress : DownloadBeginProgress)(
        wait, true);
}
void EndProgress() {
    (s_download && s_download->endProgress ? s_download->endProgress : DownloadEndProgress)();
}

// An installed override decides alone, and its false is not followed by a try of the connect
// block. Otherwise an address field of 0 in the block means the server is not known yet.
bool ServerAddress(IoAddress* out) {
    if (s_serverAddress)
        return s_serverAddress(out);
    uint8_t block[MISSION_CONNECT_BLOCK_BYTES];
    MissionCliGetConnectBlock(block);
    static_assert(sizeof(IoAddress) == MISSION_CONNECT_BLOCK_BYTES, "the block is an address");
    // Copied instead of cast, because a byte array need not have the alignment of IoAddress.
    std::memcpy(out, block, sizeof(*out));
    return out->address != 0;
}

// Writes the value to both modes, so a switch between full screen and windowed keeps the same
// pace. Without a device it does nothing.
void SetPace(uint32_t value) {
    if (!GrDeviceExists())
        return;
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, LD_METRIC_PACE, value);
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, LD_METRIC_PACE, value);
}

// Scales a w x h ARGB frame read back from the device into a texture of
// power-of-two sides; null when the device gives nothing back.
HGrTexture SnapshotTexture(uint32_t width, uint32_t height) {
    const Coord2u screen{width, height};
    void** frame = GrImageAlloc(GR_FORMAT_ARGB8888, screen, 1, nullptr);
    HGrTexture texture = nullptr;
    if (GrDeviceReadPixels(nullptr, GR_FORMAT_ARGB8888, screen, frame[0])) {
        // The sides are rounded separately, so the aspect ratio is lost here: 1920 x 1080 becomes
        // 1024 x 1024, and 500 x 200 becomes 512 x 256. SetBackground brings it back by giving the
        // screen size as the natural size.
        const Coord2u dims{LdSnapshotDim(width), LdSnapshotDim(height)};
        void** scaled = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
        const GrImageScaleArgs args{scaled[0], nullptr, GR_FORMAT_ARGB8888, dims,
                                    frame[0],  nullptr, GR_FORMAT_ARGB8888, screen,
                                    1.0f};
        // A failed scale leaves the texture null and still passes through both frees, so each
        // failure ends in the one log line below.
        if (GrImageScale(args))
            texture = GrTextureCreate(scaled, GR_FORMAT_ARGB8888, dims, 1, SNAPSHOT_TEXTURE_FLAGS);
        GrImageFree(scaled);
    }
    GrImageFree(frame);
    if (!texture)
        LogMsg(LOG_ERROR,
               "Loading screen: the map's snapshot could not be read back; the "
               "region picture is shown");
    return texture;
}

// The current map seen from its preview camera, read back from the frame.
HGrTexture Snapshot(uint32_t width, uint32_t height) {
    Coord3f eye;
    Coord3f target;
    MapGetMissionView(&eye, &target);
    // Up is negative z, so z grows downward in the map's space.
    const Coord3f up{0.0f, 0.0f, -1.0f};
    // Both matrices are saved here and popped below, so whoever draws next finds its own
    // transforms. A return added in between would leave the stacks unbalanced.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, SNAPSHOT_FOV, SNAPSHOT_FAR,
                           float(width) / float(height), GR_PERSPECTIVE_VERTICAL);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
    // The map's passes queue the map alone: agents are drawn by the game
    // view, which does not exist while the loading screen does.
    MapRenderSnapshot(eye, target, up, nullptr);
    // A sub-frame still open after the map's passes is ended before SnapshotTexture reads the
    // pixels.
    if (GrDeviceInSubFrame(nullptr))
        GrDeviceEndSubFrame(nullptr);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    return SnapshotTexture(width, height);
}

// Decides whether a snapshot can be tried and yields the screen size. The outputs are written only
// after the other checks pass, and a zero side is rejected, which keeps the height from being a
// zero divisor in Snapshot's aspect ratio.
bool SnapshotAllowed(bool snapshotFlag, uint32_t* width, uint32_t* height) {
    if (s_mapId == LD_MISSION_NO_SNAPSHOT || !snapshotFlag)
        return false;
    if (!MapIsCreated()) {
        LogMsg(LOG_DEBUG,
               "Loading screen: a snapshot was allowed without a map; the region "
               "picture is shown");
        return false;
    }
    if (!GrDeviceExists() || !(GrDeviceGetMetric(nullptr, METRIC_CAPS) & LD_CAPS_SNAPSHOT))
        return false;
    *width = GrDeviceGetMetric(nullptr, METRIC_WIDTH);
    *height = GrDeviceGetMetric(nullptr, METRIC_HEIGHT);
    return *width && *height;
}

void SetBackground(FrameId frame, bool snapshotFlag) {
    // The old child goes first because the new one takes the same child code, and lookups by code
    // must find the new one.
    if (const FrameId old = FrameGetChild(frame, LD_CHILD_BACKGROUND))
        FrameDestroy(old);
    const FrameId child =
        FrameCreate(frame, BACKGROUND_STYLES, LD_CHILD_BACKGROUND, CtlImgProc, 0, nullptr);
    // Layer -1 is below the 1 and 2 given to the progress bar and the texts, which keeps the
    // picture behind them.
    FrameSetLayer(child, BACKGROUND_LAYER);
    FrameSetHideWithInterface(child, false);

    // Cleared up front so that every early return below reports that nothing is shown.
    s_background = 0;
    CtlImgImage image{};
    HGrTexture texture = nullptr;
    uint32_t shown = LD_BACKGROUND_SNAPSHOT;
    uint32_t width = 0, height = 0;
    if (SnapshotAllowed(snapshotFlag, &width, &height))
        texture = Snapshot(width, height);
    if (texture) {
        // The snapshot fills its whole texture, so the origin stays at the zero set by the
        // initialiser and the size is 1.
        image.texSize[0] = image.texSize[1] = 1.0f;
        image.naturalSize[0] = float(width);
        image.naturalSize[1] = float(height);
    } else {
        // An id outside the table becomes LD_REGIONS, one past the last valid index, which
        // LdRegionPicture turns into the default picture.
        const uint32_t region =
            s_mapId < MISSIONS ? ConstMissionGetClientData(s_mapId)->kind[0] : LD_REGIONS;
        shown = LdRegionPicture(region);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(shown, path);
        texture = GrTextureLoad(path, REGION_TEXTURE_FLAGS);
        // The sampled area is pulled in from the texture's border, so filtering does not blend in
        // texels from beyond the edge. Horizontally it runs from 0.5 / 1024 to 1023 / 1024,
        // vertically from 0.5 / 512 to 511 / 512.
        image.texOrigin[0] = 0.5f / REGION_TEXTURE_DIMS[0];
        image.texOrigin[1] = 0.5f / REGION_TEXTURE_DIMS[1];
        image.texSize[0] = 1.0f - 1.0f / REGION_TEXTURE_DIMS[0] - image.texOrigin[0];
        image.texSize[1] = 1.0f - 1.0f / REGION_TEXTURE_DIMS[1] - image.texOrigin[1];
        image.naturalSize[0] = REGION_PICTURE_SIZE[0];
        image.naturalSize[1] = REGION_PICTURE_SIZE[1];
    }
    // If the region picture fails to load too, the child stays but has no image, and s_background
    // stays 0.
    if (!texture)
        return;
    const uint32_t bufferOp = BACKGROUND_BUFFER_OP, stageCount = 1;
    const uint32_t argMask = BACKGROUND_ARG_MASK, colourOp = BACKGROUND_COLOUR_OP,
                   alphaOp = BACKGROUND_ALPHA_OP, texFlags = BACKGROUND_TEX_FLAGS;
    const int32_t texArray = 0;
    const uint32_t texTransform = 0xffffffffu;
    image.material = GrMaterialCreateMultipass(1, &bufferOp, &stageCount, 1, &argMask, &texture,
                                               &colourOp, &alphaOp, &texFlags, &texArray,
                                               &texTransform, BACKGROUND_MATERIAL_FLAGS, 0);
    // Closed before the material is checked, so the texture handle is released on the failure path
    // as well.
    HandleClose(HandleFrom(texture));
    if (!image.material || !GrDeviceExists() ||
        !GrDeviceValidateMaterial(nullptr, image.material)) {
        LogMsg(LOG_ERROR,
               "Loading screen: the device refuses the background's material; no "
               "background is shown");
        if (image.material)
            HandleClose(HandleFrom(image.material));
        return;
    }
    // The record is a local and is passed by address, so it must be sent before this function
    // returns, and before its material handle is closed.
    FrameSendMsg(child, CTLIMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&image), 0);
    HandleClose(HandleFrom(image.material));
    // Set only after the control got its image, so a non-zero value means an image was really
    // sent.
    s_background = shown;
}

// The child is created hidden, and being shown doubles as the mark that the address is set. Until
// then each tick asks again; afterwards the function returns before asking.
void ShowServerAddress(FrameId frame) {
    const FrameId server = FrameGetChild(frame, LD_CHILD_SERVER);
    if (!server || FrameIsShown(server))
        return;
    IoAddress address{};
    if (!ServerAddress(&address))
        return;
    char16_t text[SERVER_CHARS];
    ExeAddrToString(&address, text, SERVER_CHARS, EXE_ADDR_FORMAT_ADDRESS);
    CtlTextSetText(server, TextEncodeFormat(LD_TEXT_SERVER, {TextStr(TEXT_PARAM_STR1, text)}));
    FrameShow(server, true);
}

// The numbers 0, 2, 3, 4 and 5 each have a text. Any other state, 1 included, reaches the
// assertion and sets no text.
void SetStatus(FrameId status, uint32_t state, uint32_t bytes, uint32_t rate) {
    switch (state) {
        case 0:
            CtlTextSetText(status, TextEncodeId(LD_TEXT_CONNECTING));
            break;
        case 2: {
            // Whole KB, rounded down: 1536000 bytes give 1500, which is shown as 1 and 5, that is
            // 1.5. Digits are cut, not rounded, so 1599 also shows 1.5. The switch to the larger
            // unit comes at 1000, not 1024.
            const uint32_t remaining = bytes >> 10;
            // Rounds to the nearest KB, so 1536 bytes per second give 2. The sum is done in 64
            // bits because adding 512 to a rate near the 32-bit limit would wrap to almost zero.
            const uint32_t speed = uint32_t((uint64_t(rate) + 512) >> 10);
            if (remaining < 1000)
                CtlTextSetText(status,
                               TextEncodeFormat(LD_TEXT_DOWNLOADING_KB,
                                                {TextNum(1, remaining), TextNum(2, speed)}));
            else
                CtlTextSetText(status, TextEncodeFormat(LD_TEXT_DOWNLOADING_MB,
                                                        {TextNum(1, remaining / 1000),
                                                         TextNum(2, (remaining / 100) % 10),
                                                         TextNum(3, speed)}));
            break;
        }
        case 3:
            CtlTextSetText(status, TextEncodeId(LD_TEXT_DECOMPRESSING));
            break;
        case 4:
            CtlTextSetText(status, TextEncodeId(LD_TEXT_DONE));
            break;
        case 5:
            CtlTextSetText(status, TextEncodeId(LD_TEXT_FAILED));
            break;
        default:
            ASSERT_TEXT(false, "No valid case for switch variable 'progress'");
    }
}

void UpdateProgress(FrameId frame) {
    if (s_frameFlags & LD_FLAG_FINISHING)
        return;
    ShowServerAddress(frame);
    uint32_t key = 0, percent = 0, state = 0, bytes = 0, rate = 0;
    // Starts at the value that means no count, so a poll that leaves it alone clears the files
    // line instead of showing 0.
    int32_t files = -1;
    if (s_download && s_download->pollProgress)
        s_download->pollProgress(&key, &percent, &state, &bytes, &rate, &files);
    else
        DownloadPollProgress(&key, &percent, &state, &bytes, &rate, &files);
    // The poll above runs on every tick before finishing; only the display is throttled.
    const uint32_t now = TimeGetRealMs();
    // The unsigned difference survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32 ms.
    // Without s_progressShown the first poll could be dropped, because a key of 0 equals the reset
    // value.
    if (s_progressShown &&
        (now - s_lastProgressTime < LD_PROGRESS_INTERVAL_MS || key == s_lastProgressKey))
        return;
    s_progressShown = true;
    // Stored only when shown, so a change held back by the interval still differs on a later tick
    // and is not lost.
    s_lastProgressKey = key;
    s_lastProgressTime = now;
    if (const FrameId progress = FrameGetChild(frame, LD_CHILD_PROGRESS))
        FrameSendMsg(progress, CTL_PROGRESS_MSG_SET_PERCENT, percent, 0);
    if (const FrameId status = FrameGetChild(frame, LD_CHILD_STATUS))
        SetStatus(status, state, bytes, rate);
    if (const FrameId line = FrameGetChild(frame, LD_CHILD_FILES))
        CtlTextSetText(line, files == -1
                                 ? TextEncodeId(LD_TEXT_EMPTY)
                                 : TextEncodeFormat(LD_TEXT_FILES, {TextNum(1, uint32_t(files))}));
}

void FrameLayout(FrameId frame, const FrameMsgLayout* layout) {
    const float width = layout->clientWidth, height = layout->clientHeight;
    const FrameId progress = FrameGetChild(frame, LD_CHILD_PROGRESS);
    // Stays zero without a progress bar. The files line then gets a negative x and is hidden, as
    // it would start left of the status line's end.
    float bar[4] = {0, 0, 0, 0};  // x, y, w, h
    if (progress) {
        const float available[2] = {PROGRESS_WIDTH_SHARE * width, 0.0f};
        float size[2] = {0, 0};
        FrameCalcSize(progress, available, size);
        // Centres the bar: with a client width of 1000 and a measured width of 800, x is 100.
        bar[0] = FrameSnapToPixel((width - size[0]) / 2);
        bar[1] = FrameSnapToPixel(height * PROGRESS_Y_SHARE);
        bar[2] = size[0];
        bar[3] = size[1];
        FrameSetRect(progress, bar, bar + 2);
    }
    // Frame units grow upward: the two lines sit just above the bar.
    const float lineY = bar[1] + bar[3] + LINE_GAP;
    // Falls back to the bar's left edge, so without a status line the files line is shown whenever
    // it fits within the bar.
    float statusRight = bar[0];
    if (const FrameId status = FrameGetChild(frame, LD_CHILD_STATUS)) {
        float size[2] = {0, 0};
        FrameCalcNaturalSize(status, size);
        const float offset[2] = {bar[0], lineY};
        FrameSetRect(status, offset, size);
        statusRight = bar[0] + size[0];
    }
    if (const FrameId files = FrameGetChild(frame, LD_CHILD_FILES)) {
        float size[2] = {0, 0};
        FrameCalcNaturalSize(files, size);
        const float offset[2] = {bar[0] + bar[2] - size[0], lineY};
        FrameSetRect(files, offset, size);
        FrameShow(files, offset[0] >= statusRight);
    }
    if (const FrameId banner = FrameGetChild(frame, LD_CHILD_BANNER)) {
        const float offset[2] = {0, 0};
        // The height scales with the client: 768 gives 100, and 1080 gives 140.625 before
        // snapping.
        const float size[2] = {width, FrameSnapToPixel(height * BANNER_HEIGHT_SHARE)};
        FrameSetRect(banner, offset, size);
    }
}

void Create(FrameId frame, const LdCreateParam* param) {
    ASSERT_TEXT(!s_count++, "!count++");
    FrameSetMouseFlags(frame, 0, 0xffffffff);
    // Read before SetPace overwrites it, since Destroy writes this value back.
    s_savedMetric =
        GrDeviceExists() ? GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, LD_METRIC_PACE) : 0;
    SetPace(LD_METRIC_PACE_LOADING);
    const FrameId server =
        FrameCreate(frame, FRAME_STYLE_HIDDEN, LD_CHILD_SERVER, CtlTextProc, 0, u"ServerIp");
    FrameSetLayer(server, SERVER_LAYER);
    CtlTextSetColor(server, SERVER_COLOUR);
    FrameSetTextStyle(server, int32_t(SERVER_TEXT_STYLE));
    s_frame = frame;
    s_frameFlags = LD_FLAG_SHOWN;
    // Must be set before SetBackground and LdContentsCreate, which both depend on it. Without a
    // parameter the mission is 0.
    s_mapId = param ? uint32_t(param->mission) : 0;
    SetBackground(frame, param && param->snapshot);
    FrameRegisterMsg(frame, FRAME_MSG_TICK);
    // Cancelling comes first, so the manifest request that follows is not among the requests
    // dropped.
    CancelAll();
    RequestManifestFirst();
    s_lastProgressKey = 0;
    s_lastProgressTime = 0;
    // Clearing this lets the next poll through whatever the key and time are.
    s_progressShown = false;
    BeginProgress(param && param->downloadOptions);
    LdContentsCreate(frame);
}

void Destroy(FrameId frame) {
    ASSERT_TEXT(s_count && !--s_count, "!--count");
    SetPace(s_savedMetric);
    EndProgress();
    FrameUnregisterMsg(frame, FRAME_MSG_TICK);
    s_frame = 0;
    s_background = 0;
    LogMsg(LOG_DEBUG, "Loading screen: gone");
}

}  // namespace

uint32_t LdFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The first parameter is the address of a slot that holds the record's address, hence
            // the two steps. A null one means mission 0, no snapshot and no waiting for a request.
            Create(hdr->frameId, p1 ? reinterpret_cast<const LdCreateParam*>(
                                          *reinterpret_cast<const uintptr_t*>(p1))
                                    : nullptr);
            break;
        case FRAME_MSG_DESTROY:
            Destroy(hdr->frameId);
            break;
        case FRAME_MSG_LAYOUT:
            FrameLayout(hdr->frameId, reinterpret_cast<const FrameMsgLayout*>(p1));
            break;
        case FRAME_MSG_TICK:
            UpdateProgress(hdr->frameId);
            break;
        case LD_MSG_FINISH:
            // Set before the fade starts, so ticks arriving during the fade return at once and the
            // texts stay as they were.
            s_frameFlags |= LD_FLAG_FINISHING;
            if (s_frameFlags & LD_FLAG_SHOWN)
                FrameFadeOpacity(hdr->frameId, 1.0f, 0.0f, LD_FADE_SECONDS,
                                 FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

FrameId LdFrameGet() {
    return s_frame;
}

uint32_t LdFrameGetMission() {
    return s_mapId;
}

uint32_t LdFrameGetFlags() {
    return s_frameFlags;
}

uint32_t LdFrameGetBackground() {
    return s_background;
}

uint32_t LdRegionPicture(uint32_t region) {
    return region < LD_REGIONS ? REGION_PICTURES[region] : LD_REGION_PICTURE_DEFAULT;
}

// Doubles from 1 until the side is covered or the cap is reached: 600 gives 1024, 512 stays 512,
// and 1920 stops at 1024. Zero needs its own case because the loop would leave 1. The cap also
// keeps the shift from overflowing.
uint32_t LdSnapshotDim(uint32_t screen) {
    uint32_t dim = 1;
    while (dim < screen && dim < LD_SNAPSHOT_MAX_DIM)
        dim <<= 1;
    return screen ? dim : 0;
}

// Only the pointer is kept, so the table has to outlive its use here; null goes back to the real
// functions.
void LdFrameSetDownload(const LdDownload* download) {
    s_download = download;
}

void LdFrameSetServerAddressProc(LdServerAddressProc proc) {
    s_serverAddress = proc;
}
