// The graphics device: the device-independent front end through which the
// graphics core reaches a back end. A device never draws by itself: every
// operation appends a command record (Engine/Gr/Ddi.h) to one of three byte
// queues, and a flush hands the queues, in the order release (0), texture
// (1), main (2), to the device's back end through DdiExecute. The device
// keeps what the back end reads back through the callbacks: per-mode
// metrics, the current mode, the title, shader constants, fog and haze.
//
// Conventions of the whole graphics core, binding on every back end (a back
// end converts to its API's own):
// - Matrices (GrMatrix) are 3 rows of 4 floats applied to column vectors;
//   the fourth column is the translation; A x B applies B first. Matrices
//   handed to back ends as 4 x 4 are transposed to row-vector form.
// - View space is left-handed: x right, y up, z forward.
// - Depth runs from 0 to 1; perspective projections map view depth to w in
//   [1/1024, 1], the near plane lying at w = 1/1024 (GR_NEAR_W).
// - Colours are ARGB words: in memory their bytes read B, G, R, A.
//
// Frames: a frame begins implicitly with the first drawing-related
// operation and ends with GrDeviceEndFrame; within it sub-frames begin and
// end. State set outside a frame is not sent at once: it sets pending bits
// and goes to the back end with one DDI_CMD_VALIDATE, before the next
// sub-frame or metric query.
//
// Invariants:
// - Every operation takes a device handle, null meaning the default device
//   (the first one created, until it is destroyed or another is made the
//   default); with no default device a null handle is an assertion.
// - A command queued while a queue is being flushed lands in the next queue:
//   (type + 1) mod 3. So a callback's command during the flush of the main
//   queue waits for the next flush.
// - The pending mask stays set when DDI_CMD_VALIDATE fails, so that it is
//   sent again.
// - The frame-time graph measures on the monotonic millisecond clock
//   (TimeGetMs), never on the wall clock.
// - Process-wide state (default device, live-device count, the cached
//   interface choice, the smoothed frame time) returns to its initial state
//   when GrDeviceShutdown runs after the last device is gone.
//
// Graphics modules install their steps into the device themselves: the texture module fills the
// texture slots of the back ends' callback table (IGrTextureFillServices, from the table's
// defaults) and its per-frame and flush steps into GrDeviceHooks (IGrTextureInstall, run when the
// first texture is made); vertex conversion, geometry sets and dynamic geometry fill their slots
// the same way (IGrGeosetFillServices, IGrDynamicFillServices). Geometry from model files enters
// only through GrGeosetLoad, which checks it and refuses it with a logged cause. Effects and cloth
// from model files enter through descriptions (GrCloudDesc, GrLightningDesc, GrClothDesc, ...)
// checked when they are given: a bad one is refused with a logged cause there, never at an update
// or a draw, and a cloth refused after creation draws nothing. The effects draw from one source
// (GrEffectSeedRandom, on CRandom15), which tests seed to replay a run. Textures read files through
// the file layer (Base/Rtl/Exe), so VhGr builds on VhExe. The material module fills the material
// slots (IGrMaterialFillServices) and puts its file loading into frame step 4 when a material is
// made; GrDeviceShutdown reports material files still held (GrMaterialCheckLeaks: logged, not
// asserted).
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrMatrix.h"

#include <cstdint>

HANDLE_DECLARE(HGrDevice);
HANDLE_DECLARE(HGrTexture);
HANDLE_DECLARE(HGrGeoset);
HANDLE_DECLARE(HGrMaterial);
HANDLE_DECLARE(HGrDynaset);

constexpr uint32_t GR_DEVICE_TAG = HandleKey("grdv");
constexpr uint32_t GR_TEXTURE_TAG = HandleKey("grtx");
// Geometry: geosets and dynamic sets (told apart by their DDI id type).
constexpr uint32_t GR_GEOMETRY_TAG = HandleKey("grgm");

constexpr float GR_NEAR_W = 1.0f / 1024.0f;

// Modes; GR_MODES also means "no mode selected".
constexpr uint32_t GR_MODE_FULLSCREEN = 0;
constexpr uint32_t GR_MODE_HIDDEN = 1;
constexpr uint32_t GR_MODE_WINDOWED = 2;
constexpr uint32_t GR_MODES = 3;

// Metrics (u32 per mode). The front end relies on these; the others are
// agreed between the application and the back ends.
constexpr uint32_t GR_METRICS = 26;
constexpr uint32_t GR_METRIC_MATERIAL_LEVEL = 9;   // 3 in every mode from creation
constexpr uint32_t GR_METRIC_CAPS = 19;            // written by the back end
constexpr uint32_t GR_METRIC_TEXTURE_MAX_CX = 23;  // written by the back end only
constexpr uint32_t GR_METRIC_TEXTURE_MAX_CY = 24;  // written by the back end only
constexpr uint32_t GR_METRIC_VIDEO_MEMORY = 25;    // written by the back end

// Command queues in flush order.
constexpr uint32_t GR_QUEUE_RELEASE = 0;
constexpr uint32_t GR_QUEUE_TEXTURE = 1;
constexpr uint32_t GR_QUEUE_MAIN = 2;
constexpr uint32_t GR_QUEUES = 3;

// Pending-state bits of DDI_CMD_VALIDATE.
constexpr uint32_t GR_PENDING_CLIP_PLANES = 0x2;
constexpr uint32_t GR_PENDING_FOG = 0x40;
constexpr uint32_t GR_PENDING_TITLE = 0x10000;
constexpr uint32_t GR_PENDING_VIEWPORT = 0x40000;
constexpr uint32_t GR_PENDING_PLACE = 0x80000;
constexpr uint32_t GR_PENDING_ALL = 0xFFF7FFFF;  // every bit but GR_PENDING_PLACE
// The pending bits a metric change of the current mode sets (0: none).
uint32_t GrMetricPendingBits(uint32_t metric);

constexpr uint32_t GR_DEBUGS = 6;

// Interface choice: probes the back ends once per process (null, Direct3D 9,
// OpenGL ES 3) with an enumeration of adapter 0 and takes the first that
// answers 0 without refusing the adapter. The null device never qualifies.
// When none does the answer is DDI_INTERFACE_NULL ("no device": creation on
// it fails); this system never falls back to Direct3D 9.
uint32_t GrDeviceChooseInterface();
// Forgets the cached choice (tests, and the graphics shutdown).
void GrDeviceResetInterfaceChoice();

// A new device on the interface (DDI_INTERFACE_CHOOSE: the choice above),
// with the settings of `source` when given; null when the back end refuses
// creation.
// The handle is closed with HandleClose; the device goes with its last handle.
HGrDevice GrDeviceCreate(uint32_t interfaceId, uint32_t adapter, HGrDevice source);

bool GrDeviceEnumAdapter(uint32_t interfaceId, uint32_t adapter, uint32_t nameChars, char16_t* name,
                         uint32_t* flags, const void** record);
bool GrDeviceEnumMode(uint32_t interfaceId, uint32_t adapter, uint32_t mode, uint32_t* width,
                      uint32_t* height, uint32_t* colorBits, uint32_t* refreshRate);

bool GrDeviceExists();
void GrDeviceSetDefault(HGrDevice device);
uint32_t GrDeviceGetInterface(HGrDevice device);
uint32_t GrDeviceGetDebugMode(HGrDevice device);
void GrDeviceSetDebugMode(HGrDevice device, uint32_t debugMode);
// The back end's statistics overlay: showing takes debug mode 1 unless a
// mode is already on; hiding turns mode 1 off and leaves the others.
void GrDeviceShowDebug(HGrDevice device, bool show);
uint32_t GrDeviceGetResetCount(HGrDevice device);
// The device's capability bits (GR_METRIC_CAPS as the back end wrote it
// for the current mode).
constexpr uint32_t GR_CAPS_HARDWARE_CURSOR = 0x40;  // the window shows a cursor image
// The back end shows no performance graphs: while it draws for the default
// device, graph samples stay in the core (GrPerfGraphSetValues) and the
// frame-time graph is not measured.
constexpr uint32_t GR_CAPS_NO_PERF_GRAPHS = 0x40000000;
// words[0]: the device's interface; words[1]: its capability bits.
void GrDeviceQuery(HGrDevice device, uint32_t words[2]);

uint32_t GrDeviceGetMode(HGrDevice device);
void GrDeviceSetMode(HGrDevice device, uint32_t mode);
uint32_t GrDeviceGetMetric(HGrDevice device, uint32_t metric);
uint32_t GrDeviceGetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric);
void GrDeviceSetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric, uint32_t value);
void GrDeviceSetTitle(HGrDevice device, const char16_t* title);
void GrDeviceSetConstant(HGrDevice device, uint32_t index, const float value[4]);

void GrDeviceSetClipPlanes(HGrDevice device, uint32_t count, const DdiClipPlane* planes);
void GrDeviceSetFog(HGrDevice device, const uint32_t& color, float start, float end);
void GrDeviceSetHaze(HGrDevice device, float start, float end);
void GrDevicePushFog(HGrDevice device);
void GrDevicePopFog(HGrDevice device);
void GrDeviceSetViewport(HGrDevice device, float x0, float y0, float x1, float y1);

// Render targets and the cursor take textures (handles tagged 'grtx' of id
// type DDI_ID_TEXTURE); the device holds a reference to each it keeps.
void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, bool useDepthBuffer,
                             HGrTexture depthTexture);
void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, uint32_t hotX, uint32_t hotY);

void GrDeviceBeginSubFrame(HGrDevice device, uint32_t clearFlags, const uint32_t& color);
bool GrDeviceEndSubFrame(HGrDevice device);
bool GrDeviceEndFrame(HGrDevice device);
bool GrDeviceValidate(HGrDevice device);
bool GrDeviceReferenceTextures(HGrDevice device, uint32_t count, const HGrTexture* textures);
bool GrDeviceCopyBackBuffer(HGrDevice device, HGrTexture texture);
// Whether the back end can draw the material now (it prepares the shader's
// device objects); false while the material is not ready, and false with a
// logged line inside a sub-frame (ask GrDeviceInSubFrame first, or build the
// material between frames).
bool GrDeviceValidateMaterial(HGrDevice device, HGrMaterial material);
// Whether the device is drawing a sub-frame (materials are validated
// outside one).
bool GrDeviceInSubFrame(HGrDevice device);
bool GrDeviceReadPixels(HGrDevice device, uint32_t format, const Coord2u& size, void* bits);
uintptr_t GrDeviceGetWindow(HGrDevice device);
bool GrDeviceWindowCommand(HGrDevice device, uint32_t subCode, uint32_t arg1, uint32_t arg2);
bool GrDeviceDisableCaps(HGrDevice device, uint32_t mask);
bool GrDeviceReset(HGrDevice device);

// Returns the process-wide state to its start once no device is left.
void GrDeviceShutdown();

// The event system's binding: keeps a second handle to the device (given
// once), validates it, and closes that handle and shuts the graphics state
// down when the event system frees the interactive event context.
void EventSetGrDevice(HGrDevice device);

// For the other graphics modules.

// Appends a record of `bytes` to a device's queue (the next queue when that
// one is being flushed) with its size word written; the caller fills the
// rest before queuing anything else on the device.
void* IGrDeviceQueueAlloc(uint32_t deviceId, uint32_t queueType, uint32_t bytes);
uint32_t IGrDeviceGetDefaultId();
// The default device's id when its back end shows performance graphs (its
// current mode's capability word lacks GR_CAPS_NO_PERF_GRAPHS), else
// DDI_INVALID_ID.
uint32_t IGrDeviceGetGraphTargetId();
// For the model renderer: resolves the device (null: the default), opens its
// frame and sub-frame when they are not open, tells whether it has a debug
// drawing object, and returns its id.
uint32_t IGrDeviceBeginRender(HGrDevice device, bool* hasDebug);
uint32_t IGrDeviceGetMaterialLevel(uint32_t deviceId);

// The services table every device hands its back end. Graphics modules
// fill their slots at start-up; tests may replace slots (and restore them).
DdiCallbacks& IGrDeviceCallbacks();
// Fills the slots of the modules that are not built yet (DdiServices.cpp).
void IGrDdiFillDefaultServices(DdiCallbacks& table);

constexpr uint32_t GR_DESTROY_STEP_MODELS = 0;
constexpr uint32_t GR_DESTROY_STEP_FONTS = 1;

// Steps other graphics modules run with the device: installed at start-up,
// null until then.
struct GrDeviceHooks {
    // Flush step 2: queue pending texture dirty rectangles.
    void (*flushDirtyRects)();
    // End of a sub-frame, after the flush: the models' render references of
    // the device end and the light registers reset.
    void (*subFrameEnd)(uint32_t deviceId);
    // Destruction, before DDI_CMD_DESTROY, in slot order: the models' render
    // references end (GR_DESTROY_STEP_MODELS), then the fonts take their
    // frame step (GR_DESTROY_STEP_FONTS).
    void (*deviceDestroying[2])(uint32_t deviceId);
    // The last live device is gone: frusta released, font cache emptied.
    void (*lastDeviceGone)();
    // Texture pending work before it becomes the cursor.
    void (*textureFlush)(HGrTexture texture);
    // End of frame, in this order: fonts, light counters, (the device runs
    // the performance counters' frame end here, slot 2 stays empty),
    // texture budget, materials, texture loading, cube textures, glyph
    // ageing.
    void (*frameSteps[8])();
};
GrDeviceHooks& IGrDeviceHooks();
