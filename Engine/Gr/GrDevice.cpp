// The graphics device: queues, flushes, frames, pending state, fog, the
// interface choice and the device services of the back-end table.
#include "Engine/Gr/GrDevice.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EventGraphics.h"
#include "Engine/Gr/GrDebug.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// Collects the state changes and commands of a graphics device as records in byte queues and hands
// them to the back end when Flush runs. State such as fog or the viewport set outside a frame
// raises pending bits, which ApplyPending later sends as one validate record; inside a frame the
// record asks to be applied at once. BeginFrame opens frame and sub-frame on demand, EndSubFrame
// flushes and closes the sub-frame, and GrDeviceEndFrame closes the frame too. During a flush the
// back end can read and change mode, metrics and reset state through the callback table.
struct FogEntry {
    uint32_t color;
    float fogStart;
    float fogEnd;
    float hazeEnd;
    float hazeStart;
};

struct ConstantValue {
    float v[4];
};

constexpr unsigned FOG_GROWTH = 12;
constexpr unsigned CONSTANT_GROWTH = 16;
constexpr unsigned QUEUE_GROWTH = 65536;

// Callers reach a device by handle through Get, the back end by id through GetById. The id works
// from construction on, so the callbacks can already serve the create command, which is flushed
// before the handle exists.
class CIGrDevice : public CIGrIdObject {
public:
    CIGrDevice();
    ~CIGrDevice() override;

    bool InSubFrame() const {
        return m_inSubFrame != 0;
    }

    uint32_t m_debugMode = 0;
    CIGrDebug* m_debug = nullptr;
    HGrPerfGraph m_frameGraph = nullptr;
    uint32_t m_skipPresent = 0;
    TArray<FogEntry> m_fog{FOG_GROWTH};
    // Stays 1 from the first BeginFrame to GrDeviceEndFrame, while m_inSubFrame drops to 0 at each
    // EndSubFrame, so one frame can hold several sub-frames.
    uint32_t m_inFrame = 0;
    uint32_t m_inSubFrame = 0;
    uint32_t m_interface = 0;
    TArray<ConstantValue> m_constants{CONSTANT_GROWTH};
    uint32_t m_metrics[GR_MODES][GR_METRICS] = {};
    // One bit per metric in a 32-bit word, so GR_METRICS must not pass 32. A metric whose bit is
    // clear counts as not reported, whatever m_metrics holds.
    uint32_t m_metricSet[GR_MODES] = {};
    // GR_MODES means that no mode is chosen yet; compare before using it as an index into
    // m_metrics.
    uint32_t m_mode = GR_MODES;
    uint32_t m_parentWindow = 0;
    TArray<uint8_t> m_queues[GR_QUEUES];
    // GR_QUEUES means that no flush is running. It equals no queue type, so QueueSpace then
    // redirects nothing.
    uint32_t m_queueFlushing = GR_QUEUES;
    CIGrTexture* m_cursor = nullptr;
    CIGrTexture* m_targetColor = nullptr;
    CIGrTexture* m_targetDepth = nullptr;
    uint32_t m_resetCount = 0;
    char* m_title = nullptr;
    // Starts with GR_PENDING_ALL, so the first ApplyPending sends a validate record even if no
    // setter was called.
    uint32_t m_pending = GR_PENDING_ALL;
    uint32_t m_lastFrameMs = 0;  // the last frame end on the millisecond clock
};

CIGrDevice* s_default;
uint32_t s_liveDevices;
uint32_t s_interfaceChoice;  // 0 until chosen
float s_frameAverage;
// Seconds that the smoothed graph value has not shown yet; FrameTime feeds an eighth of them into
// each short frame's value.
float s_frameCarry;
GrDeviceHooks s_hooks;
HGrDevice s_eventDevice;
CIGrDevice* s_lastQueued;  // the device of the last queue allocation by id

// The pending bits that a changed metric raises, indexed by metric. Metrics can share bits: metric
// 16 has 0x82400, which is 0x80000, 0x2000 and 0x400, and metrics 6 and 7 raise 0x400 as well.
// From metric 17 on the entries are 0, so a change there causes no validation.
constexpr uint32_t METRIC_PENDING[GR_METRICS] = {
    0x1,    0x4,    0x8,    0x10,   0x20,   0x100,   0x400, 0x400,   0x800,
    0x1000, 0x2000, 0x2000, 0x4000, 0x8000, 0x20000, 0x800, 0x82400, 0,
    0,      0,      0,      0,      0,      0,       0,     0,
};

// A null handle stands for the default device, which must exist then. This is why the public
// functions accept null unless they assert otherwise.
CIGrDevice* Get(HGrDevice device) {
    if (!device) {
        ASSERT_TEXT(s_default, "ptr");
        return s_default;
    }
    return IGrIdFromHandleAs<CIGrDevice>(HandleFrom(device), GR_DEVICE_TAG, DDI_ID_DEVICE);
}

CIGrDevice* GetById(uint32_t deviceId) {
    auto* ptr = static_cast<CIGrDevice*>(IGrIdGetObject(DDI_ID_DEVICE, deviceId));
    ASSERT_TEXT(ptr, "ptr");
    return ptr;
}

CIGrTexture* GetTexture(HGrTexture texture) {
    return IGrTextureFromHandle(HandleFrom(texture));
}

// Room for a record of `bytes` on one of the device's queues (the next one
// while that one is being flushed).
uint8_t* QueueSpace(CIGrDevice* device, uint32_t queueType, uint32_t bytes) {
    // The back end is reading this queue's bytes, and Flush empties the queue afterwards, so a
    // record added here would be lost. A record moved from queue 0 to queue 1 still goes out in
    // the same flush; one moved from the last queue wraps to queue 0 and waits for the next flush.
    if (queueType == device->m_queueFlushing)
        queueType = (queueType + 1) % GR_QUEUES;
    return device->m_queues[queueType].AddCount(bytes);
}

// A zeroed record with its size word (the size is known here, so the
// zeroing is a few stores).
inline void* QueueOn(CIGrDevice* device, uint32_t queueType, uint32_t bytes) {
    uint8_t* record = QueueSpace(device, queueType, bytes);
    std::memset(record, 0, bytes);
    static_cast<DdiCommand*>(static_cast<void*>(record))->bytes = bytes;
    return record;
}

// Pass `bytes` when data follows the record, as the clip planes do. Fill the record before
// queueing more or flushing: the array may move when it grows, and a flush empties it.
template <class T>
T* Queue(CIGrDevice* device, uint32_t cmd, uint32_t queueType = GR_QUEUE_MAIN,
         uint32_t bytes = sizeof(T)) {
    auto* record = static_cast<T*>(QueueOn(device, queueType, bytes));
    record->hdr.type = cmd;
    return record;
}

bool Flush(CIGrDevice* device) {
    // A callback must not flush again: the inner call would send the queue that is still being
    // executed a second time and reset the marker under the outer loop.
    ASSERT_TEXT(device->m_queueFlushing == GR_QUEUES, "m_queueFlushing == GR_QUEUES");
    // This and the hook run while the marker still says idle, so records they add keep their queue
    // and go out in the loop below.
    IGrIdQueueReferences(device->m_id);
    if (s_hooks.flushDirtyRects)
        s_hooks.flushDirtyRects();
    bool ok = true;
    for (uint32_t type = 0; type < GR_QUEUES; ++type) {
        device->m_queueFlushing = type;
        TArray<uint8_t>& queue = device->m_queues[type];
        if (!queue.Count())
            continue;
        uint32_t result = DdiExecute(device->m_interface, device->m_id, queue.Count(), queue.Ptr());
        // Emptied whether or not the back end succeeded: failed records are dropped and not sent
        // again.
        queue.SetCount(0);
        ok = result == DDI_RESULT_OK;
    }
    device->m_queueFlushing = GR_QUEUES;
    IGrIdClearReferences(device->m_id);
    return ok;
}

// Sends the pending bits as one validate record, together with whatever the queues already hold.
// With nothing pending it returns without flushing, so a caller that needs empty queues must call
// Flush as well. On failure the bits stay set and the next call tries again.
bool ApplyPending(CIGrDevice* device) {
    // A copy is taken because callbacks can raise bits during the flush. With 0x5 sent and 0x10
    // raised meanwhile, m_pending is 0x15 and clearing the copy leaves 0x10.
    uint32_t pending = device->m_pending;
    if (!pending)
        return true;
    Queue<DdiCmdValidate>(device, DDI_CMD_VALIDATE)->pending = pending;
    if (!Flush(device))
        return false;
    // Bits a back end raised during the validation stay for the next one.
    device->m_pending &= ~pending;
    return true;
}

// The apply-now word of a state command: 1 inside a frame, else 0 and the
// pending bit is set.
uint32_t ApplyNow(CIGrDevice* device, uint32_t pendingBit) {
    if (device->m_inFrame)
        return 1;
    device->m_pending |= pendingBit;
    return 0;
}

// Safe to repeat: with a sub-frame open it changes nothing. The functions that end a sub-frame or
// frame call it first, so they work even when nothing was drawn. A failed validation does not stop
// the frame; its bits stay for a later try.
void BeginFrame(CIGrDevice* device) {
    device->m_inFrame = 1;
    if (!device->m_inSubFrame) {
        if (device->m_pending)  // most frames have nothing pending
            ApplyPending(device);
        device->m_inSubFrame = 1;
    }
}

// Flushes before the hook and the light slot reset, so the records of this sub-frame are executed
// before either runs. m_inFrame is left alone, which lets the next BeginFrame open another
// sub-frame of the same frame.
bool EndSubFrame(CIGrDevice* device) {
    bool ok = Flush(device);
    if (s_hooks.subFrameEnd)
        s_hooks.subFrameEnd(device->m_id);
    GrLightResetSlots();
    device->m_inSubFrame = 0;
    return ok;
}

void QueueFog(CIGrDevice* device, const FogEntry& entry) {
    auto* fog = Queue<DdiCmdSetFog>(device, DDI_CMD_SET_FOG);
    fog->color = entry.color;
    fog->start = entry.fogStart;
    fog->end = entry.fogEnd;
    fog->applyNow = ApplyNow(device, GR_PENDING_FOG);
}

void QueueHaze(CIGrDevice* device, const FogEntry& entry) {
    auto* haze = Queue<DdiCmdSetHaze>(device, DDI_CMD_SET_HAZE);
    haze->start = entry.hazeStart;
    haze->end = entry.hazeEnd;
    haze->applyNow = ApplyNow(device, GR_PENDING_FOG);
}

// Makes the slot hold one reference to the new object. The new one is taken before the old one is
// dropped: if both are the same object and the slot has the last reference, the other order would
// destroy it. A null object empties the slot.
void Replace(CIGrTexture*& slot, CIGrTexture* object) {
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
}

uint32_t TextureId(const CIGrTexture* texture) {
    return texture ? IGrTextureGetId(texture) : DDI_INVALID_ID;
}

void CheckMode(uint32_t mode) {
    ASSERT_TEXT(mode < GR_MODES, "mode < GR_MODES");
}
void CheckMetric(uint32_t metric) {
    ASSERT_TEXT(metric < GR_METRICS, "metric < GR_METRICS");
}

// The mode must be below GR_MODES here; callers check it, since m_mode can still be GR_MODES.
uint32_t MetricOf(const CIGrDevice* device, uint32_t mode, uint32_t metric) {
    return (device->m_metricSet[mode] >> metric) & 1 ? device->m_metrics[mode][metric] : 0;
}

// Copies read pixels into the caller's buffer with a change of format. Its address travels in the
// read-pixels record, so the back end calls it with what it has read, or with null source bits
// when it has nothing.
void ReadPixelsConvert(void* destBits, uint32_t destFormat, const Coord2u* destDims,
                       const void* sourceBits, uint32_t sourceFormat, uint32_t sourceWidth,
                       uint32_t sourceHeight, uint32_t sourcePitch) {
    // Destination rows are packed without padding: 100 pixels of 32 bits give a pitch of 400
    // bytes.
    uint32_t destPitch = destDims->x * ImgFmtGetBitCount(destFormat) / 8;
    if (!sourceBits) {
        // Nothing was read: the whole destination, at its own pixel size.
        std::memset(destBits, 0, size_t(destPitch) * destDims->y);
        return;
    }
    // Only the overlap of both sizes is copied. For a 100 x 100 destination and an 80 x 120 source
    // that is 80 x 100, and the destination columns from 80 on keep their old content.
    Coord2u dims = {destDims->x < sourceWidth ? destDims->x : sourceWidth,
                    destDims->y < sourceHeight ? destDims->y : sourceHeight};
    if (!dims.x || !dims.y)
        return;
    unsigned passes;
    ImgBlt(&destBits, nullptr, destFormat, &destPitch, &sourceBits, nullptr, sourceFormat,
           &sourcePitch, dims, 1, 0, &passes);
}

// Whether the back end of the default device shows the performance graphs
// (a back end that shows none says so in its capability word).
bool GraphsShown() {
    const CIGrDevice* device = s_default;
    // A device without a mode yet counts as showing the graphs, because its capability word cannot
    // be read.
    return device && !(device->m_mode < GR_MODES &&
                       MetricOf(device, device->m_mode, GR_METRIC_CAPS) & GR_CAPS_NO_PERF_GRAPHS);
}

// The frame-time graph's sample, measured on the monotonic millisecond clock
// (its 32-bit difference survives the clock's wrap; a step of the wall clock
// never reaches it). Nothing is measured while no back end shows the graph.
void FrameTime(CIGrDevice* device) {
    if (!GraphsShown())
        return;
    uint32_t now = TimeGetMs();
    float ms = float(now - device->m_lastFrameMs);
    float s = ms / 1000.0f;
    float value;
    // Short frames are smoothed: the average moves an eighth of the way to the new time, and an
    // eighth of the carry is added so that time held back is shown later. From zero, a 16 ms frame
    // gives average 2 ms, value 2 ms and carry 14 ms; a second one gives average 3.75 ms, value
    // 5.5 ms and carry 24.5 ms.
    if (s < 0.25f) {
        s_frameAverage = s_frameAverage + (s - s_frameAverage) * 0.125f;
        value = s_frameAverage + s_frameCarry * 0.125f;
        s_frameCarry = s_frameCarry + (s - value);
    } else {
        // A frame of 250 ms or more is shown in full with all the carried time, and the average is
        // left as it was, so one long stall does not distort the following values.
        value = s + s_frameCarry;
        s_frameCarry = 0;
    }
    float values[2] = {ms, value * 1000.0f};
    GrPerfGraphSetValues(device->m_frameGraph, values);
    device->m_lastFrameMs = now;
}

CIGrDevice::CIGrDevice() : CIGrIdObject(DDI_ID_DEVICE) {
    // The bottom entry of the fog stack. The setters write to Top(), so the stack must never be
    // empty; GrDevicePopFog keeps this entry.
    m_fog.Add(FogEntry{});
    for (uint32_t mode = 0; mode < GR_MODES; ++mode) {
        // The material level is the one metric that counts as reported from the start, in every
        // mode. IGrDeviceGetMaterialLevel falls back to the same 3.
        m_metrics[mode][GR_METRIC_MATERIAL_LEVEL] = 3;
        m_metricSet[mode] = 1u << GR_METRIC_MATERIAL_LEVEL;
    }
    for (TArray<uint8_t>& queue : m_queues)
        queue.SetChunkSize(QUEUE_GROWTH);
    ++s_liveDevices;
    static const char16_t* const FRAME_SERIES[] = {u"Time", u"Smooth time"};
    static const uint32_t FRAME_COLORS[] = {0xFF4040FF, 0xFFFFFF00};
    m_frameGraph =
        GrPerfGraphCreate(u"Frame Time (ms)", 2, FRAME_SERIES, FRAME_COLORS, {0, 100}, 0, nullptr);
}

// The order matters: the hooks run while the device can still be found and used, the destroy
// record goes out while its id and textures are still held, and only then are the context and the
// references dropped.
CIGrDevice::~CIGrDevice() {
    for (auto* step : s_hooks.deviceDestroying)
        if (step)
            step(m_id);
    Queue<DdiCmdDestroy>(this, DDI_CMD_DESTROY);
    Flush(this);
    IGrIdClearContext(m_id);
    if (m_debug)
        m_debug->Release();
    m_debug = nullptr;
    Replace(m_cursor, nullptr);
    Replace(m_targetColor, nullptr);
    Replace(m_targetDepth, nullptr);
    MemFree(m_title);
    m_title = nullptr;
    HandleClose(HandleFrom(m_frameGraph));
    m_frameGraph = nullptr;
    if (s_default == this)
        s_default = nullptr;
    // IGrDeviceQueueAlloc compares the id through this pointer, so a leftover one would be read
    // after the object is gone.
    if (s_lastQueued == this)
        s_lastQueued = nullptr;
    // Runs only with the last device, since what it shuts down is not tied to a single device.
    if (!--s_liveDevices) {
        GrTransformShutdown();
        if (s_hooks.lastDeviceGone)
            s_hooks.lastDeviceGone();
    }
}

// Services of the back-end table.

void CbGetConstants(uint32_t deviceId, uint32_t* count, const float** values) {
    // Hands out the address of the array itself, not a copy, so it holds only until
    // GrDeviceSetConstant grows the array. The count is in groups of four floats; with none the
    // pointer is null.
    CIGrDevice* device = GetById(deviceId);
    *count = device->m_constants.Count();
    *values = device->m_constants.Count() ? device->m_constants[0].v : nullptr;
}

bool CbGetMetric(uint32_t deviceId, uint32_t metric, uint32_t* value) {
    CIGrDevice* device = GetById(deviceId);
    CheckMode(device->m_mode);
    CheckMetric(metric);
    // For a metric not reported in this mode the answer is false and *value is not written.
    if (!((device->m_metricSet[device->m_mode] >> metric) & 1))
        return false;
    *value = device->m_metrics[device->m_mode][metric];
    return true;
}

bool CbGetMode(uint32_t deviceId, uint32_t* mode) {
    CIGrDevice* device = GetById(deviceId);
    if (device->m_mode >= GR_MODES)
        return false;
    *mode = device->m_mode;
    return true;
}

uintptr_t CbGetParentWindow(uint32_t deviceId) {
    return GetById(deviceId)->m_parentWindow;
}

const char* CbGetTitle(uint32_t deviceId) {
    CIGrDevice* device = GetById(deviceId);
    return device->m_title ? device->m_title : "Untitled";
}

// Stores a metric from the back end. Pending bits are raised only if the caller says it changed
// and it belongs to the current mode; other modes' values are just kept until that mode is chosen.
void CbSetMetric(uint32_t deviceId, uint32_t mode, uint32_t metric, uint32_t value,
                 uint32_t changed) {
    CIGrDevice* device = GetById(deviceId);
    CheckMode(mode);
    CheckMetric(metric);
    device->m_metrics[mode][metric] = value;
    device->m_metricSet[mode] |= 1u << metric;
    if (changed && mode == device->m_mode)
        device->m_pending |= METRIC_PENDING[metric];
}

void CbSetMode(uint32_t deviceId, uint32_t mode, uint32_t resetPending) {
    CIGrDevice* device = GetById(deviceId);
    CheckMode(mode);
    if (mode == device->m_mode)
        return;
    device->m_mode = mode;
    // The back end may change the mode without asking for validation, whereas GrDeviceSetMode sets
    // all pending bits on each real change.
    if (resetPending)
        device->m_pending = GR_PENDING_ALL;
}

void CbNotifyReset(uint32_t deviceId) {
    CIGrDevice* device = GetById(deviceId);
    ++device->m_resetCount;
    // Read and cleared by the next GrDeviceEndFrame, so one reset affects one frame's present
    // word.
    device->m_skipPresent = 1;
}

}  // namespace

DdiCallbacks& IGrDeviceCallbacks() {
    // Built once, on the first call. The defaults are filled in first, since filling them
    // afterwards could overwrite the device's own entries.
    static DdiCallbacks* s_table = [] {
        static DdiCallbacks table = {};
        IGrDdiFillDefaultServices(table);
        table.DeviceGetConstants = CbGetConstants;
        table.DeviceGetMetric = CbGetMetric;
        table.DeviceGetMode = CbGetMode;
        table.DeviceGetParentWindow = CbGetParentWindow;
        table.DeviceGetTitle = CbGetTitle;
        table.DeviceSetMetric = CbSetMetric;
        table.DeviceSetMode = CbSetMode;
        table.DeviceNotifyReset = CbNotifyReset;
        table.IdMarkResident = IGrIdMarkResident;
        return &table;
    }();
    return *s_table;
}

GrDeviceHooks& IGrDeviceHooks() {
    return s_hooks;
}

// Opens the frame if needed, so pending state is validated before the caller queues its first
// drawing record.
uint32_t IGrDeviceBeginRender(HGrDevice device, bool* hasDebug) {
    CIGrDevice* ptr = Get(device);
    BeginFrame(ptr);
    *hasDebug = ptr->m_debug != nullptr;
    return ptr->m_id;
}

uint32_t GrMetricPendingBits(uint32_t metric) {
    CheckMetric(metric);
    return METRIC_PENDING[metric];
}

// The record comes back zeroed with its size set; the caller still has to write the type. Whole
// words keep the records that follow aligned to 4 bytes.
void* IGrDeviceQueueAlloc(uint32_t deviceId, uint32_t queueType, uint32_t bytes) {
    ASSERT_TEXT(queueType < GR_QUEUES, "type < GR_QUEUES");
    ASSERT_TEXT(bytes >= sizeof(DdiCommand) && bytes % 4 == 0, "a record of whole words");
    // Records come in runs for one device: look it up once per run.
    CIGrDevice* device = s_lastQueued;
    if (!device || device->m_id != deviceId)
        device = s_lastQueued = GetById(deviceId);
    return QueueOn(device, queueType, bytes);
}

uint32_t IGrDeviceGetDefaultId() {
    return s_default ? s_default->m_id : DDI_INVALID_ID;
}

uint32_t IGrDeviceGetGraphTargetId() {
    return GraphsShown() ? s_default->m_id : DDI_INVALID_ID;
}

uint32_t IGrDeviceGetMaterialLevel(uint32_t deviceId) {
    CIGrDevice* device = GetById(deviceId);
    if (device->m_mode >= GR_MODES ||
        !((device->m_metricSet[device->m_mode] >> GR_METRIC_MATERIAL_LEVEL) & 1))
        return 3;
    return device->m_metrics[device->m_mode][GR_METRIC_MATERIAL_LEVEL];
}

// Interface choice and enumeration.

static uint32_t Enumerate(uint32_t interfaceId, uint32_t adapter, uint32_t nameChars,
                          char16_t* name, uint32_t* flags, const void** record) {
    // Executed directly with device id 0 instead of through a queue, because adapters are listed
    // before a device exists. Without a name buffer the length is sent as 0, whatever the caller
    // passed.
    DdiCmdEnumerate cmd = {};
    cmd.hdr = {sizeof(cmd), DDI_CMD_ENUMERATE};
    cmd.adapter = adapter;
    cmd.nameChars = name ? nameChars : 0;
    DdiAddrSet(cmd.name, name);
    DdiAddrSet(cmd.flags, flags);
    DdiAddrSet(cmd.record, record);
    return DdiExecute(interfaceId, 0, sizeof(cmd), &cmd);
}

// The first interface in probe order that lists adapter 0 and does not refuse it wins. If DX9
// answers but sets the refused flag, GLES3 is tried next; if neither fits, the null interface is
// the answer. The null interface is probed too but is never picked in the loop. The result is kept
// until it is reset.
uint32_t GrDeviceChooseInterface() {
    if (s_interfaceChoice)
        return s_interfaceChoice;
    static constexpr uint32_t PROBE_ORDER[] = {DDI_INTERFACE_NULL, DDI_INTERFACE_DX9,
                                               DDI_INTERFACE_GLES3};
    uint32_t choice = DDI_INTERFACE_NULL;  // no device
    for (uint32_t interfaceId : PROBE_ORDER) {
        uint32_t flags = 0;
        if (Enumerate(interfaceId, 0, 0, nullptr, &flags, nullptr) == DDI_RESULT_OK &&
            !(flags & DDI_ADAPTER_REFUSED) && interfaceId != DDI_INTERFACE_NULL) {
            choice = interfaceId;
            break;
        }
    }
    s_interfaceChoice = choice;
    return choice;
}

void GrDeviceResetInterfaceChoice() {
    s_interfaceChoice = 0;
}

bool GrDeviceEnumAdapter(uint32_t interfaceId, uint32_t adapter, uint32_t nameChars, char16_t* name,
                         uint32_t* flags, const void** record) {
    // The outputs are cleared first, so they hold defined values even if the back end fails
    // without writing them.
    if (name && nameChars)
        name[0] = 0;
    if (flags)
        *flags = 0;
    if (record)
        *record = nullptr;
    if (!interfaceId)
        interfaceId = GrDeviceChooseInterface();
    bool ok = Enumerate(interfaceId, adapter, nameChars, name, flags, record) == DDI_RESULT_OK;
    if (name && nameChars)
        name[nameChars - 1] = 0;  // whatever the back end wrote ends inside the buffer
    return ok;
}

bool GrDeviceEnumMode(uint32_t interfaceId, uint32_t adapter, uint32_t mode, uint32_t* width,
                      uint32_t* height, uint32_t* colorBits, uint32_t* refreshRate) {
    ASSERT_TEXT(width, "width");
    ASSERT_TEXT(height, "height");
    ASSERT_TEXT(refreshRate, "refreshRate");
    ASSERT_TEXT(colorBits, "colorBits");
    *width = *height = *colorBits = *refreshRate = 0;
    if (!interfaceId)
        interfaceId = GrDeviceChooseInterface();
    DdiCmdEnumerateMode cmd = {};
    cmd.hdr = {sizeof(cmd), DDI_CMD_ENUMERATE_MODE};
    cmd.adapter = adapter;
    cmd.mode = mode;
    DdiAddrSet(cmd.width, width);
    DdiAddrSet(cmd.height, height);
    DdiAddrSet(cmd.colorBits, colorBits);
    DdiAddrSet(cmd.refreshRate, refreshRate);
    return DdiExecute(interfaceId, 0, sizeof(cmd), &cmd) == DDI_RESULT_OK;
}

// Creation and the device as a whole.

HGrDevice GrDeviceCreate(uint32_t interfaceId, uint32_t adapter, HGrDevice source) {
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    CIGrDevice* sourcePtr = source ? Get(source) : nullptr;
    auto* device = new CIGrDevice;
    device->m_interface = interfaceId ? interfaceId : GrDeviceChooseInterface();
    // Copied before the create record is flushed, so the back end can already read mode, metrics
    // and title through the callbacks while it creates the device. Fog, constants and debug mode
    // are not taken over.
    if (sourcePtr) {
        std::memcpy(device->m_metrics, sourcePtr->m_metrics, sizeof(device->m_metrics));
        std::memcpy(device->m_metricSet, sourcePtr->m_metricSet, sizeof(device->m_metricSet));
        device->m_mode = sourcePtr->m_mode;
        ASSERT_TEXT(!device->m_title, "!m_title");
        if (sourcePtr->m_title)
            device->m_title = StrDup(sourcePtr->m_title);
    }
    auto* create = Queue<DdiCmdCreate>(device, DDI_CMD_CREATE);
    create->adapter = adapter;
    DdiAddrSet(create->callbacks, &IGrDeviceCallbacks());
    // Creation is flushed at once to learn its result. On failure the destructor still queues and
    // flushes a destroy record, and the caller gets null.
    if (!Flush(device)) {
        delete device;
        return nullptr;
    }
    // The first device created becomes the default and stays it until it is destroyed or
    // GrDeviceSetDefault picks another.
    if (!s_default)
        s_default = device;
    return HandleAs<HGrDevice>(HandleCreate(device, "HGrDevice", GR_DEVICE_TAG));
}

bool GrDeviceExists() {
    return s_default != nullptr;
}

void GrDeviceSetDefault(HGrDevice device) {
    ASSERT_TEXT(device, "device");
    s_default = Get(device);
}

uint32_t GrDeviceGetInterface(HGrDevice device) {
    return Get(device)->m_interface;
}

// Fills the interface and the capability word. Reading the metric can flush the queues, as it
// applies pending state outside a frame.
void GrDeviceQuery(HGrDevice device, uint32_t words[2]) {
    ASSERT_TEXT(words, "words");
    words[0] = GrDeviceGetInterface(device);
    words[1] = GrDeviceGetMetric(device, GR_METRIC_CAPS);
}

uint32_t GrDeviceGetDebugMode(HGrDevice device) {
    return Get(device)->m_debugMode;
}

void GrDeviceSetDebugMode(HGrDevice device, uint32_t debugMode) {
    ASSERT_TEXT(debugMode < GR_DEBUGS, "debugMode < GR_DEBUGS");
    CIGrDevice* ptr = Get(device);
    if (ptr->m_debug)
        ptr->m_debug->Release();
    ptr->m_debug = IGrDebugCreate(debugMode);
    ptr->m_debugMode = debugMode;
}

// Switches only between modes 0 and 1; a device in one of the other debug modes keeps it, whatever
// `show` says.
void GrDeviceShowDebug(HGrDevice device, bool show) {
    const uint32_t mode = Get(device)->m_debugMode;
    if (show && mode == 0)
        GrDeviceSetDebugMode(device, 1);
    else if (!show && mode == 1)
        GrDeviceSetDebugMode(device, 0);
}

uint32_t GrDeviceGetResetCount(HGrDevice device) {
    return Get(device)->m_resetCount;
}

uint32_t GrDeviceGetMode(HGrDevice device) {
    CIGrDevice* ptr = Get(device);
    // Validation can change the mode through CbSetMode, so it runs before the mode is read. Inside
    // a frame the current value is returned without a flush.
    if (!ptr->m_inFrame)
        ApplyPending(ptr);
    return ptr->m_mode;
}

void GrDeviceSetMode(HGrDevice device, uint32_t mode) {
    CheckMode(mode);
    CIGrDevice* ptr = Get(device);
    if (mode == ptr->m_mode)
        return;
    ptr->m_mode = mode;
    ptr->m_pending = GR_PENDING_ALL;
}

uint32_t GrDeviceGetMetric(HGrDevice device, uint32_t metric) {
    CheckMetric(metric);
    CIGrDevice* ptr = Get(device);
    if (!ptr->m_inFrame)
        ApplyPending(ptr);
    return ptr->m_mode < GR_MODES ? MetricOf(ptr, ptr->m_mode, metric) : 0;
}

uint32_t GrDeviceGetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric) {
    CheckMode(mode);
    CheckMetric(metric);
    CIGrDevice* ptr = Get(device);
    if (!ptr->m_inFrame)
        ApplyPending(ptr);
    return MetricOf(ptr, mode, metric);
}

// Sets a metric from the program's side. Unlike CbSetMetric it raises the pending bits for the
// current mode even when the value is the same, and it rejects the two texture size limits.
void GrDeviceSetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric, uint32_t value) {
    CheckMode(mode);
    CheckMetric(metric);
    ASSERT_TEXT(metric != GR_METRIC_TEXTURE_MAX_CX && metric != GR_METRIC_TEXTURE_MAX_CY,
                "metric != GR_METRIC_TEXTURE_MAX_CX && metric != GR_METRIC_TEXTURE_MAX_CY");
    CIGrDevice* ptr = Get(device);
    ptr->m_metrics[mode][metric] = value;
    ptr->m_metricSet[mode] |= 1u << metric;
    if (mode == ptr->m_mode)
        ptr->m_pending |= METRIC_PENDING[metric];
}

void GrDeviceSetTitle(HGrDevice device, const char16_t* title) {
    ASSERT_TEXT(title, "title");
    CIGrDevice* ptr = Get(device);
    // A title of 10 units gets 31 bytes, including the terminator.
    unsigned chars = StrLen(title) * 3 + 1;  // UTF-8 needs at most 3 bytes per unit
    char* text = static_cast<char*>(MEM_ALLOC(chars, 0));
    OsStrWideToAnsi(text, title, chars);
    MemFree(ptr->m_title);
    ptr->m_title = text;
    ptr->m_pending |= GR_PENDING_TITLE;
}

// Queues nothing: the back end fetches the values through CbGetConstants when it wants them.
void GrDeviceSetConstant(HGrDevice device, uint32_t index, const float value[4]) {
    CIGrDevice* ptr = Get(device);
    TArray<ConstantValue>& constants = ptr->m_constants;
    if (index >= constants.Count()) {
        unsigned count = constants.Count();
        constants.SetCount(index + 1);
        // Clears the gap so that skipped constants read as 0. With 2 constants and index 5 the
        // count becomes 6 and entries 2 to 5 are zeroed before entry 5 is written.
        constants.Zero(count, index + 1 - count);
    }
    std::memcpy(constants[index].v, value, sizeof(ConstantValue));
}

void GrDeviceSetClipPlanes(HGrDevice device, uint32_t count, const DdiClipPlane* planes) {
    ASSERT_TEXT(!count || planes, "planes");
    CIGrDevice* ptr = Get(device);
    // The planes follow the record directly in the queue, so its size covers both. With a count of
    // 0 only the record is sent and `planes` may be null.
    uint32_t bytes = sizeof(DdiCmdSetClipPlanes) + count * sizeof(DdiClipPlane);
    auto* cmd = Queue<DdiCmdSetClipPlanes>(ptr, DDI_CMD_SET_CLIP_PLANES, GR_QUEUE_MAIN, bytes);
    cmd->count = count;
    cmd->applyNow = ApplyNow(ptr, GR_PENDING_CLIP_PLANES);
    if (count)
        std::memcpy(cmd + 1, planes, count * sizeof(DdiClipPlane));
}

void GrDeviceSetFog(HGrDevice device, const uint32_t& color, float start, float end) {
    CIGrDevice* ptr = Get(device);
    FogEntry& top = ptr->m_fog.Top();
    top.color = color;
    top.fogStart = start;
    top.fogEnd = end;
    QueueFog(ptr, top);
}

void GrDeviceSetHaze(HGrDevice device, float start, float end) {
    CIGrDevice* ptr = Get(device);
    FogEntry& top = ptr->m_fog.Top();
    top.hazeStart = start;
    top.hazeEnd = end;
    QueueHaze(ptr, top);
}

// Copies the top entry, so the fog in force does not change and no record is needed. Each push
// needs a matching GrDevicePopFog.
void GrDevicePushFog(HGrDevice device) {
    CIGrDevice* ptr = Get(device);
    ptr->m_fog.Add(ptr->m_fog.Top());
}

void GrDevicePopFog(HGrDevice device) {
    CIGrDevice* ptr = Get(device);
    ASSERT_TEXT(ptr->m_fog.Count() > 1, "m_count");
    ptr->m_fog.Pop();
    // The uncovered entry may differ in both fog and haze, so both are sent again.
    FogEntry top = ptr->m_fog.Top();
    QueueFog(ptr, top);
    QueueHaze(ptr, top);
}

void GrDeviceSetViewport(HGrDevice device, float x0, float y0, float x1, float y1) {
    ASSERT_TEXT(x0 >= 0, "viewport.x0 >= 0");
    ASSERT_TEXT(y0 >= 0, "viewport.y0 >= 0");
    ASSERT_TEXT(x1 >= x0, "viewport.x1 >= viewport.x0");
    ASSERT_TEXT(y1 >= y0, "viewport.y1 >= viewport.y0");
    ASSERT_TEXT(x1 <= 1, "viewport.x1 <= 1");
    ASSERT_TEXT(y1 <= 1, "viewport.y1 <= 1");
    CIGrDevice* ptr = Get(device);
    auto* cmd = Queue<DdiCmdSetViewport>(ptr, DDI_CMD_SET_VIEWPORT);
    cmd->x0 = x0;
    cmd->y0 = y0;
    cmd->x1 = x1;
    cmd->y1 = y1;
    cmd->applyNow = ApplyNow(ptr, GR_PENDING_VIEWPORT);
}

// Both textures are referenced until the next change of target or the end of the device. Setting a
// texture needs a closed sub-frame; going back to no textures is allowed while one is open.
void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, bool useDepthBuffer,
                             HGrTexture depthTexture) {
    ASSERT_TEXT(texture || useDepthBuffer, "texture || useDepthBuffer");
    ASSERT_TEXT(!depthTexture || useDepthBuffer, "!depthTexture || useDepthBuffer");
    CIGrDevice* ptr = Get(device);
    CIGrTexture* colorPtr = nullptr;
    CIGrTexture* depthPtr = nullptr;
    if (texture) {
        colorPtr = GetTexture(texture);
        ASSERT_TEXT(!ptr->InSubFrame(), "!ptr->InSubFrame()");
    }
    if (depthTexture) {
        depthPtr = GetTexture(depthTexture);
        ASSERT_TEXT(!ptr->InSubFrame(), "!ptr->InSubFrame()");
    }
    ApplyPending(ptr);
    // Records queued so far belong to the old target and must run before its references are
    // dropped. ApplyPending alone does not ensure that, as it skips the flush when nothing is
    // pending.
    Flush(ptr);
    Replace(ptr->m_targetColor, colorPtr);
    Replace(ptr->m_targetDepth, depthPtr);
    GrLightResetSlots();
    auto* cmd = Queue<DdiCmdSetRenderTarget>(ptr, DDI_CMD_SET_RENDER_TARGET);
    cmd->colorId = TextureId(colorPtr);
    cmd->depthId = TextureId(depthPtr);
    cmd->useDepthBuffer = useDepthBuffer;
    BeginFrame(ptr);
    // Without a colour texture the sub-frame is closed again at once, which also flushes the
    // target change. With one it stays open for drawing into the texture, and the caller has to
    // end it.
    if (!colorPtr)
        EndSubFrame(ptr);
}

void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, uint32_t hotX, uint32_t hotY) {
    CIGrDevice* ptr = Get(device);
    CIGrTexture* texturePtr = nullptr;
    if (texture) {
        texturePtr = GetTexture(texture);
        ASSERT_TEXT(!ptr->InSubFrame(), "!ptr->InSubFrame()");
    }
    // Old records go out before the previous cursor texture loses its reference. The cursor record
    // itself stays queued until a later flush.
    ApplyPending(ptr);
    Flush(ptr);
    if (texture && s_hooks.textureFlush)
        s_hooks.textureFlush(texture);
    Replace(ptr->m_cursor, texturePtr);
    auto* cmd = Queue<DdiCmdSetCursor>(ptr, DDI_CMD_SET_CURSOR);
    cmd->textureId = TextureId(texturePtr);
    cmd->hotX = hotX;
    cmd->hotY = hotY;
}

void GrDeviceBeginSubFrame(HGrDevice device, uint32_t clearFlags, const uint32_t& color) {
    CIGrDevice* ptr = Get(device);
    BeginFrame(ptr);
    auto* cmd = Queue<DdiCmdClear>(ptr, DDI_CMD_CLEAR);
    cmd->flags = clearFlags;
    cmd->color = color;
    // The debug clear adds the colour flag to the caller's flags, so a depth clear asked for still
    // takes place.
    if (ptr->m_debug && ptr->m_debug->ForcedClear()) {
        cmd->flags |= DDI_CLEAR_COLOR;
        cmd->color = GR_DEBUG_CLEAR_COLOR;
    }
}

bool GrDeviceEndSubFrame(HGrDevice device) {
    CIGrDevice* ptr = Get(device);
    BeginFrame(ptr);
    return EndSubFrame(ptr);
}

bool GrDeviceEndFrame(HGrDevice device) {
    CIGrDevice* ptr = Get(device);
    BeginFrame(ptr);
    FrameTime(ptr);
    Queue<DdiCmdEndFrame>(ptr, DDI_CMD_END_FRAME)->skipPresent = ptr->m_skipPresent;
    // Cleared before EndSubFrame flushes: a reset reported during that flush then sets it again
    // and counts for the next frame.
    ptr->m_skipPresent = 0;
    bool ok = EndSubFrame(ptr);
    // Only after the flush, so state set by callbacks during it is still applied at once. From
    // here on setters raise pending bits again.
    ptr->m_inFrame = 0;
    // The performance counters' frame end is the device's own step, after
    // the fonts and the light counters (slot 2 stays empty).
    for (unsigned step = 0; step < 2; ++step)
        if (s_hooks.frameSteps[step])
            s_hooks.frameSteps[step]();
    IGrPerfFrameEnd();
    for (unsigned step = 2; step < 8; ++step)
        if (s_hooks.frameSteps[step])
            s_hooks.frameSteps[step]();
    return ok;
}

bool GrDeviceValidate(HGrDevice device) {
    CIGrDevice* ptr = Get(device);
    ASSERT_TEXT(!ptr->InSubFrame(), "!ptr->InSubFrame()");
    return ApplyPending(ptr);
}

bool GrDeviceReferenceTextures(HGrDevice device, uint32_t count, const HGrTexture* textures) {
    CIGrDevice* ptr = Get(device);
    TArray<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_TEXT(textures[i], "texturePtr");
        ids.Add(TextureId(GetTexture(textures[i])));
    }
    // The marks must be made before the flush, which calls IGrIdQueueReferences at its start and
    // IGrIdClearReferences at its end.
    IGrIdMarkTextures(ptr->m_id, count, ids.Ptr(), 0xFFFFFFFF, 0);
    return Flush(ptr);
}

bool GrDeviceCopyBackBuffer(HGrDevice device, HGrTexture texture) {
    CIGrDevice* ptr = Get(device);
    ASSERT_TEXT(!ptr->InSubFrame(), "!ptr->InSubFrame()");
    Queue<DdiCmdCopyBackBuffer>(ptr, DDI_CMD_COPY_BACK_BUFFER)->textureId =
        TextureId(GetTexture(texture));
    return Flush(ptr);
}

bool GrDeviceValidateMaterial(HGrDevice device, HGrMaterial material) {
    CIGrDevice* ptr = Get(device);
    // Validating would run the sub-frame's drawing so far: a material built
    // while one is open (asked through GrDeviceInSubFrame) is refused.
    if (ptr->InSubFrame()) {
        LogMsg(LOG_ERROR, "Material validation refused: the device is drawing a sub-frame");
        return false;
    }
    if (!GrMaterialIsReady(material))
        return false;
    Queue<DdiCmdValidateMaterial>(ptr, DDI_CMD_VALIDATE_MATERIAL)->shaderId =
        GrMaterialGetShaderId(material);
    return Flush(ptr);
}

bool GrDeviceInSubFrame(HGrDevice device) {
    return Get(device)->InSubFrame();
}

bool GrDeviceReadPixels(HGrDevice device, uint32_t format, const Coord2u& size, void* bits) {
    ASSERT_TEXT(!(ImgFmtClassify(format) & IMG_FMT_COMPRESSED), "!(flags & IMG_FMT_COMPRESSED)");
    ASSERT_TEXT(bits, "bits");
    CIGrDevice* ptr = Get(device);
    // Closes an open sub-frame, so the drawing queued so far is executed before the pixels are
    // read. The frame stays open, and the next BeginFrame starts a new sub-frame.
    if (ptr->InSubFrame())
        EndSubFrame(ptr);
    GrLightResetSlots();
    auto* cmd = Queue<DdiCmdReadPixels>(ptr, DDI_CMD_READ_PIXELS);
    DdiAddrSet(cmd->convert, reinterpret_cast<const void*>(&ReadPixelsConvert));
    cmd->format = format;
    cmd->width = size.x;
    cmd->height = size.y;
    DdiAddrSet(cmd->bits, bits);
    return Flush(ptr);
}

uintptr_t GrDeviceGetWindow(HGrDevice device) {
    CIGrDevice* ptr = Get(device);
    ASSERT_TEXT(!ptr->InSubFrame(), "!ptr->InSubFrame()");
    ApplyPending(ptr);
    uintptr_t window = 0;
    // The record carries the address of a local variable, so it has to be flushed before this
    // function returns. A failed flush gives 0.
    DdiAddrSet(Queue<DdiCmdGetWindow>(ptr, DDI_CMD_GET_WINDOW)->window, &window);
    return Flush(ptr) ? window : 0;
}

bool GrDeviceWindowCommand(HGrDevice device, uint32_t subCode, uint32_t arg1, uint32_t arg2) {
    CIGrDevice* ptr = Get(device);
    ASSERT_TEXT(!ptr->InSubFrame(), "!ptr->InSubFrame()");
    auto* cmd = Queue<DdiCmdWindow>(ptr, DDI_CMD_WINDOW);
    cmd->subCode = subCode;
    cmd->arg1 = arg1;
    cmd->arg2 = arg2;
    return Flush(ptr);
}

bool GrDeviceDisableCaps(HGrDevice device, uint32_t mask) {
    CIGrDevice* ptr = Get(device);
    Queue<DdiCmdDisableCaps>(ptr, DDI_CMD_DISABLE_CAPS)->mask = mask;
    return Flush(ptr);
}

bool GrDeviceReset(HGrDevice device) {
    CIGrDevice* ptr = Get(device);
    // Queued records are executed first; the reset then goes straight to the back end and not
    // through a queue. The reset count rises even if the reset fails.
    Flush(ptr);
    DdiCmdReset cmd = {{sizeof(cmd), DDI_CMD_RESET}};
    uint32_t result = DdiExecute(ptr->m_interface, ptr->m_id, sizeof(cmd), &cmd);
    ++ptr->m_resetCount;
    return result == DDI_RESULT_OK;
}

void GrDeviceShutdown() {
    // Every device must be destroyed first. The statics go back to their starting values, so a
    // device created later probes the interfaces and starts the smoothing afresh.
    ASSERT_TEXT(!s_liveDevices, "no graphics device is left");
    s_default = nullptr;
    s_interfaceChoice = 0;
    s_frameAverage = 0;
    s_frameCarry = 0;
    GrMaterialCheckLeaks();
    GrLightShutdown();
    IGrIdShutdown();
}

// The event system's binding.

static void EventGraphicsShutdown() {
    ASSERT_TEXT(s_eventDevice, "s_grDevice");
    HandleClose(HandleFrom(s_eventDevice));
    s_eventDevice = nullptr;
    // Closing the handle may have destroyed the last device. If other devices are still alive, the
    // shared state is left for them.
    if (!s_liveDevices)
        GrDeviceShutdown();
}

void EventSetGrDevice(HGrDevice device) {
    ASSERT_TEXT(device, "device");
    ASSERT_TEXT(!s_eventDevice, "!s_grDevice");
    // The event system keeps a handle of its own, so the caller may close the one passed in.
    // EventGraphicsShutdown closes the duplicate.
    s_eventDevice = HandleAs<HGrDevice>(HandleDuplicate(HandleFrom(device)));
    EventSetGraphicsShutdownCallback(EventGraphicsShutdown);
    if (!GrDeviceValidate(device))
        FATAL("Failed to validate Gr device");
}
