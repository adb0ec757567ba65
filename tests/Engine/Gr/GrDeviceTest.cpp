// The graphics device against the recording back end and the Direct3D 9
// back end on the fake runtime: interface choice, creation, flush order,
// pending state, fog, frames, read-back, device loss, and the id layer's
// residency bookkeeping.
#include "Engine/Gr/GrDevice.h"

#include "Engine/Event/EventGraphics.h"
#include "Engine/Gr/Dx9/Dx9Adapter.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Gr/Dx9Fake.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Drives the graphics device through its public calls and checks what arrives at the back end,
// either in the list of commands the recorder keeps or in the call trace of a fake Direct3D 9
// runtime. Calls on a device queue commands; a validation or the end of a sub-frame or frame
// flushes them, so tests typically clear the record, act, flush, then compare. The back end reads
// textures and constants through a callback table copied at device creation, which is why tests
// replace entries before creating a device. Further tests follow ids from creation to release and
// reuse.
class CTestIdObject : public CIGrIdObject {
public:
    explicit CTestIdObject(uint32_t type) : CIGrIdObject(type) {}
};

// An id object reached through a handle, as the graphics modules make them.
struct TestObject {
    // The id is taken at creation because tests still compare it after the handle is closed, when
    // the object can no longer be asked.
    HHandle handle;
    uint32_t id;
};
// A texture whose pixels the test's own callbacks supply.
TestObject MakeTexture() {
    HGrTexture texture = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {4, 4}, 0, 0);
    return {HandleFrom(texture), IGrTextureGetId(IGrTextureFromHandle(HandleFrom(texture)))};
}
// The handle takes over the new object: closing it ends the object and frees its id. The default
// tag is the one the id test gives to IGrIdFromHandle.
TestObject MakeObject(uint32_t type, uint32_t tag = HandleKey("grts")) {
    auto* object = new CTestIdObject(type);
    return {HandleCreate(object, "HTest", tag), object->m_id};
}

// A geoset of one triangle.
TestObject MakeGeoset() {
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t indices[3] = {0, 1, 2};
    HGrGeoset geoset = GrGeosetCreate(3, GR_FVF_POSITION, positions, 3, indices, 0);
    return {HandleFrom(geoset), IGrGeosetFromHandle(geoset)->m_id};
}

// Tracks the devices a test creates, so that TearDown closes what is left even after a failed
// assertion. The helpers read the recorder's current list, which a Clear empties: ContextOf needs
// the CREATE record still there, and LastValidate covers the time since the last Clear.
class GrDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        GrDeviceResetInterfaceChoice();
        // Stand-in model ids meet no models module: an earlier test's model
        // leaves its matrix source installed.
        GrTransformSetModelSource(nullptr);
    }
    void TearDown() override {
        for (HGrDevice device : m_devices)
            HandleClose(HandleFrom(device));
        GrDeviceShutdown();
        // One test installs frame steps, which would otherwise run in later tests' frames.
        IGrDeviceHooks() = GrDeviceHooks{};
    }
    HGrDevice Create(uint32_t interfaceId = DDI_INTERFACE_GLES3, HGrDevice source = nullptr) {
        HGrDevice device = GrDeviceCreate(interfaceId, 0, source);
        // A refused creation gives null, which must not reach HandleClose in TearDown.
        if (device)
            m_devices.push_back(device);
        return device;
    }
    void Close(HGrDevice device) {
        HandleClose(HandleFrom(device));
        // Struck from the list so that TearDown doesn't close the handle a second time.
        std::erase(m_devices, device);
    }
    // The context index (DDI id) the back end was given at creation.
    uint32_t ContextOf(size_t createIndex = 0) {
        // The loop steps past a match before looking for the next, so it ends one beyond the
        // wanted record: with CREATE records at 0 and 5, createIndex 1 leaves at as 6 and reads
        // record 5.
        size_t at = 0;
        for (size_t i = 0; i <= createIndex; ++i, ++at)
            at = recorder.Find(DDI_CMD_CREATE, at);
        return recorder[at - 1].context;
    }
    // The pending mask of the last VALIDATE sent, or -1 when none.
    uint32_t LastValidate() {
        uint32_t mask = DDI_INVALID_ID;
        for (size_t i = recorder.Find(DDI_CMD_VALIDATE); i < recorder.Count();
             i = recorder.Find(DDI_CMD_VALIDATE, i + 1))
            mask = recorder.As<DdiCmdValidate>(i).pending;
        return mask;
    }

    CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    std::vector<HGrDevice> m_devices;
};

// Buffers the Direct3D 9 back end was handed through interface 1.
uint32_t s_dx9Executions = 0;
uint32_t CountedDx9Execute(uint32_t contextIndex, uint32_t bytes, const void* buffer) {
    // Counts and then forwards to the real back end, so the choice test can tell how often
    // Direct3D was asked without changing its answer.
    ++s_dx9Executions;
    return Dx9DdiExecute(contextIndex, bytes, buffer);
}

TEST_F(GrDeviceTest, ChoiceTakesTheFirstBackEndThatAcceptsAnAdapterNeverDirect3DByDefault) {
    struct Case {
        const char* name;
        bool dx9Runtime;
        bool dx9Rasterizes;  // the runtime's adapter rasterises in hardware (has a record)
        uint32_t glesAdapters;
        uint32_t glesFlags;
        uint32_t expected;
    };
    const Case cases[] = {
        {"no back end", false, true, 0, 0, DDI_INTERFACE_NULL},
        {"OpenGL ES only", false, true, 1, 0, DDI_INTERFACE_GLES3},
        {"both: Direct3D is probed first", true, true, 1, 0, DDI_INTERFACE_DX9},
        {"Direct3D has no usable adapter", true, false, 1, 0, DDI_INTERFACE_GLES3},
        {"neither qualifies", true, false, 1, DDI_ADAPTER_REFUSED, DDI_INTERFACE_NULL},
        {"Direct3D only", true, true, 0, 0, DDI_INTERFACE_DX9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDx9Fake dx9;
        dx9.faults.noRuntime = !c.dx9Runtime;
        if (!c.dx9Rasterizes)
            dx9.adapters[0].caps.DevCaps &= ~D3DDEVCAPS_HWRASTERIZATION;
        // The previous entry is kept and put back at the end of the round; it would otherwise stay
        // replaced for the rest of the process.
        DdiBackEndProc installed = DdiSetBackEnd(DDI_INTERFACE_DX9, CountedDx9Execute);
        s_dx9Executions = 0;
        recorder.adapterCount = c.glesAdapters;
        recorder.adapterFlags = c.glesFlags;
        recorder.Clear();
        GrDeviceResetInterfaceChoice();
        EXPECT_EQ(GrDeviceChooseInterface(), c.expected);
        // Asked twice on purpose: the second answer must come from the remembered choice, or the
        // counts below would double.
        EXPECT_EQ(GrDeviceChooseInterface(), c.expected);
        // Each interface is asked at most once, and only until one qualifies.
        EXPECT_EQ(s_dx9Executions, 1u);
        // The recorder is reached only when Direct3D did not qualify; then it is asked once, even
        // if it refuses as well.
        EXPECT_EQ(recorder.executions, c.expected == DDI_INTERFACE_DX9 ? 0u : 1u);
        DdiSetBackEnd(DDI_INTERFACE_DX9, installed);
    }
    // The product's own entries: no Direct3D runtime, no EGL back end yet.
    {
        // A second recorder on the same interface with no adapter to offer. With the fake runtime
        // gone too, nothing qualifies, and a creation that leaves the choice open returns null.
        CDdiRecorder none(DDI_INTERFACE_GLES3);
        none.adapterCount = 0;
        GrDeviceResetInterfaceChoice();
        EXPECT_EQ(GrDeviceChooseInterface(), DDI_INTERFACE_NULL);
        EXPECT_EQ(GrDeviceCreate(DDI_INTERFACE_CHOOSE, 0, nullptr), nullptr);
        EXPECT_FALSE(GrDeviceExists());
    }
}

TEST_F(GrDeviceTest, CreationHandsOverTheServiceTableAndFailureLeavesNoDevice) {
    EXPECT_FALSE(GrDeviceExists());
    EXPECT_EQ(IGrDeviceGetDefaultId(), DDI_INVALID_ID);
    recorder.SetResult(DDI_CMD_CREATE, DDI_RESULT_FAILED);
    EXPECT_EQ(Create(), nullptr);
    // The failed CREATE is followed by a DESTROY, so a back end can drop whatever it had already
    // built for the context.
    EXPECT_EQ(recorder.Types(), (std::vector<uint32_t>{DDI_CMD_CREATE, DDI_CMD_DESTROY}));
    EXPECT_FALSE(GrDeviceExists());
    EXPECT_EQ(Create(DDI_INTERFACE_NULL), nullptr);

    recorder.ClearResults();
    recorder.Clear();
    HGrDevice device = Create();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(GrDeviceExists());
    EXPECT_EQ(IGrDeviceGetDefaultId(), ContextOf());
    auto create = recorder.As<DdiCmdCreate>(0);
    EXPECT_EQ(create.hdr.bytes, sizeof(DdiCmdCreate));
    // The command carries the table's address as plain data; it has to be the address of the
    // shared table, not of a copy.
    EXPECT_EQ(DdiAddrGet<const DdiCallbacks>(create.callbacks), &IGrDeviceCallbacks());
    EXPECT_EQ(GrDeviceGetMode(device), GR_MODES);
    EXPECT_EQ(GrDeviceGetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_MAX_CX), 4096u);
    // The metric and interface queries accept a null handle and here answer for the sole device,
    // while GrDeviceGetMode asserts on null.
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_MATERIAL_LEVEL), 3u);
    EXPECT_EQ(IGrDeviceGetMaterialLevel(ContextOf()), 3u);
    EXPECT_EQ(GrDeviceGetInterface(nullptr), DDI_INTERFACE_GLES3);
    EXPECT_TRUE(recorder.violations.empty());
}

TEST_F(GrDeviceTest, DefaultDeviceAndCopiedSettings) {
    HGrDevice first = Create();
    // Set on the first device before the second exists, because the second takes over its source's
    // settings at creation.
    GrDeviceSetModeMetric(first, GR_MODE_WINDOWED, 10, 1280);
    GrDeviceSetMode(first, GR_MODE_WINDOWED);
    GrDeviceSetTitle(first, u"Verdanthold \u00e9");
    ASSERT_TRUE(GrDeviceValidate(first));
    uint32_t firstId = ContextOf();
    recorder.Clear();
    HGrDevice second = Create(DDI_INTERFACE_GLES3, first);
    EXPECT_EQ(GrDeviceGetModeMetric(second, GR_MODE_WINDOWED, 10), 1280u);
    EXPECT_EQ(LastValidate(), GR_PENDING_ALL);  // a new device validates everything
    EXPECT_EQ(GrDeviceGetMode(second), GR_MODE_WINDOWED);
    // The title is UTF-16 in the device and UTF-8 at the back end: U+00E9 arrives as the bytes C3
    // A9.
    EXPECT_NE(
        std::find(recorder.calls.begin(), recorder.calls.end(), "Title(Verdanthold \xc3\xa9)"),
        recorder.calls.end());
    EXPECT_EQ(IGrDeviceGetDefaultId(), firstId);  // the first device stays the default
    GrDeviceSetDefault(second);
    EXPECT_EQ(IGrDeviceGetDefaultId(), ContextOf());
    Close(second);
    // The first device is still open, so GrDeviceExists speaks of the default device, and the
    // default doesn't fall back to another one.
    EXPECT_FALSE(GrDeviceExists());  // the default went with its device
    EXPECT_DEATH(GrDeviceGetMode(nullptr), "ptr");
}

TEST_F(GrDeviceTest, QueryGivesTheInterfaceAndTheCapabilitiesOfTheCurrentMode) {
    // The OpenGL ES 3 back end's word has the hardware cursor; another without.
    for (uint32_t caps : {0x07B3C1F1u, 0x07B3C1F1u & ~GR_CAPS_HARDWARE_CURSOR}) {
        recorder.caps = caps;
        HGrDevice device = Create();
        uint32_t words[2] = {1, 1};
        GrDeviceQuery(device, words);
        EXPECT_EQ(words[1], 0u);  // no mode yet
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        ASSERT_TRUE(GrDeviceValidate(device));
        GrDeviceQuery(device, words);
        EXPECT_EQ(words[0], uint32_t(DDI_INTERFACE_GLES3));
        EXPECT_EQ(words[1], caps);
        EXPECT_EQ((words[1] & GR_CAPS_HARDWARE_CURSOR) != 0, caps == 0x07B3C1F1u);
        Close(device);
    }
}

TEST_F(GrDeviceTest, PendingBitsFollowTheMetricTable) {
    HGrDevice device = Create();
    ASSERT_TRUE(GrDeviceValidate(device));
    EXPECT_EQ(LastValidate(), GR_PENDING_ALL);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(device));
    // Indexed by metric; a zero means that setting the metric leaves nothing to validate. Metrics
    // may share a bit (6 and 7 both give 0x400), and one may raise several: 16 gives 0x80000,
    // 0x2000 and 0x400 together.
    const uint32_t expected[GR_METRICS] = {0x1,     0x4,   0x8,     0x10,   0x20,   0x100,  0x400,
                                           0x400,   0x800, 0x1000,  0x2000, 0x2000, 0x4000, 0x8000,
                                           0x20000, 0x800, 0x82400, 0,      0,      0,      0,
                                           0,       0,     0,       0,      0};
    for (uint32_t metric = 0; metric < GR_METRICS; ++metric) {
        // These two are not settable; the last check of the test shows the assertion for one of
        // them.
        if (metric == GR_METRIC_TEXTURE_MAX_CX || metric == GR_METRIC_TEXTURE_MAX_CY)
            continue;
        SCOPED_TRACE(metric);
        recorder.Clear();
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, metric, 7);
        // Another mode's metric never sets a bit.
        GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, metric, 8);
        EXPECT_TRUE(GrDeviceValidate(device));
        // With no bit pending the validation sends no command, and LastValidate returns its value
        // for none.
        EXPECT_EQ(LastValidate(), expected[metric] ? expected[metric] : DDI_INVALID_ID);
        EXPECT_EQ(GrDeviceGetMetric(device, metric), 7u);
    }
    // A failed validation keeps the mask for the next one.
    GrDeviceSetTitle(device, u"t");
    recorder.SetResult(DDI_CMD_VALIDATE, DDI_RESULT_FAILED);
    EXPECT_FALSE(GrDeviceValidate(device));
    recorder.ClearResults();
    // Cleared so that the mask read next belongs to the retry and not to the failed attempt.
    recorder.Clear();
    EXPECT_TRUE(GrDeviceValidate(device));
    EXPECT_EQ(LastValidate(), GR_PENDING_TITLE);
    // Selecting another mode marks everything.
    GrDeviceSetMode(device, GR_MODE_FULLSCREEN);
    EXPECT_TRUE(GrDeviceValidate(device));
    EXPECT_EQ(LastValidate(), GR_PENDING_ALL);
    EXPECT_DEATH(GrDeviceSetModeMetric(device, 0, GR_METRIC_TEXTURE_MAX_CY, 1),
                 "GR_METRIC_TEXTURE_MAX_CY");
}

TEST_F(GrDeviceTest, BackEndMetricReportsRaisePendingBitsOnlyWhenChangedInTheCurrentMode) {
    struct Case {
        uint32_t mode;
        uint32_t changed;
        uint32_t validate;  // the mask of the next validation, -1 none
    };
    const Case cases[] = {
        {GR_MODE_WINDOWED, 1, 0x2000},          // the window was resized: re-validate
        {GR_MODE_WINDOWED, 0, DDI_INVALID_ID},  // a report of what was applied
        {GR_MODE_FULLSCREEN, 1, DDI_INVALID_ID},
    };
    HGrDevice device = Create();
    uint32_t context = ContextOf();
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(device));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.changed);
        recorder.Clear();
        // Metric 10 carries bit 0x2000, as in the table test. The value is stored in all three
        // cases; the bit is raised when the mode is the current one and the report says changed,
        // so a back end echoing what it just applied starts no new validation.
        IGrDeviceCallbacks().DeviceSetMetric(context, c.mode, 10, 640, c.changed);
        EXPECT_TRUE(GrDeviceValidate(device));
        EXPECT_EQ(LastValidate(), c.validate);
        EXPECT_EQ(GrDeviceGetModeMetric(device, c.mode, 10), 640u);
    }
}

TEST_F(GrDeviceTest, StateOutsideAFrameWaitsForValidationInsideIsAppliedNow) {
    HGrDevice device = Create();
    GrDeviceSetMode(device, GR_MODE_HIDDEN);
    ASSERT_TRUE(GrDeviceValidate(device));
    recorder.Clear();
    GrDeviceSetFog(device, 0xFF102030, 1.0f, 2.0f);
    GrDeviceSetViewport(device, 0, 0, 0.5f, 1);
    const DdiClipPlane plane = {{0, 1, 0, -2}};
    GrDeviceSetClipPlanes(device, 1, &plane);
    EXPECT_EQ(GrDeviceGetMetric(device, 5), 0u);  // the query validates first
    // The set calls go out as their own commands ahead of the VALIDATE, so the back end has the
    // new values before it is told which bits to apply.
    EXPECT_EQ(recorder.Types(), (std::vector<uint32_t>{DDI_CMD_SET_FOG, DDI_CMD_SET_VIEWPORT,
                                                       DDI_CMD_SET_CLIP_PLANES, DDI_CMD_VALIDATE}));
    EXPECT_EQ(recorder.As<DdiCmdSetFog>(0).applyNow, 0u);
    EXPECT_EQ(recorder.As<DdiCmdSetFog>(0).color, 0xFF102030u);
    EXPECT_EQ(recorder.As<DdiCmdSetViewport>(1).x1, 0.5f);
    EXPECT_EQ(recorder[2].words, 8u);
    // The plane follows four leading words of the record; it is copied out because the words are
    // stored as integers.
    float planeBack[4];
    std::memcpy(planeBack, recorder.Words(2) + 4, sizeof(planeBack));
    EXPECT_EQ(planeBack[3], -2.0f);
    EXPECT_EQ(LastValidate(), GR_PENDING_FOG | GR_PENDING_VIEWPORT | GR_PENDING_CLIP_PLANES);

    recorder.Clear();
    GrDeviceBeginSubFrame(device, DDI_CLEAR_DEPTH, 0);
    GrDeviceSetHaze(device, 3.0f, 4.0f);
    EXPECT_TRUE(GrDeviceEndSubFrame(device));
    EXPECT_EQ(recorder.Types(), (std::vector<uint32_t>{DDI_CMD_CLEAR, DDI_CMD_SET_HAZE}));
    // Inside a sub-frame the state has to affect the draws that follow, so the command carries the
    // apply flag and no VALIDATE is sent for it.
    EXPECT_EQ(recorder.As<DdiCmdSetHaze>(1).applyNow, 1u);
    EXPECT_TRUE(GrDeviceEndFrame(device));
    recorder.Clear();
    EXPECT_TRUE(GrDeviceValidate(device));  // nothing pending: nothing sent
    EXPECT_EQ(recorder.Count(), 0u);
    EXPECT_DEATH(GrDeviceSetViewport(device, 0, 0, 1.5f, 1), Literal("viewport.x1 <= 1"));
}

TEST_F(GrDeviceTest, PoppingFogResendsTheSavedFogAndHaze) {
    HGrDevice device = Create();
    GrDeviceSetFog(device, 0x11223344, 1, 2);
    GrDeviceSetHaze(device, 3, 4);
    GrDevicePushFog(device);
    GrDeviceSetFog(device, 0x55667788, 5, 6);
    GrDeviceSetHaze(device, 7, 8);
    // Flushed before the record is cleared, so the set commands above don't mix with what the pop
    // sends.
    ASSERT_TRUE(GrDeviceValidate(device));
    recorder.Clear();
    GrDevicePopFog(device);
    ASSERT_TRUE(GrDeviceValidate(device));
    ASSERT_EQ(recorder.Types(),
              (std::vector<uint32_t>{DDI_CMD_SET_FOG, DDI_CMD_SET_HAZE, DDI_CMD_VALIDATE}));
    auto fog = recorder.As<DdiCmdSetFog>(0);
    auto haze = recorder.As<DdiCmdSetHaze>(1);
    EXPECT_EQ(fog.color, 0x11223344u);
    EXPECT_EQ(fog.start, 1.0f);
    EXPECT_EQ(fog.end, 2.0f);
    EXPECT_EQ(haze.start, 3.0f);
    EXPECT_EQ(haze.end, 4.0f);
    // The one saved entry is gone, and a pop from an empty stack asserts.
    EXPECT_DEATH(GrDevicePopFog(device), "m_count");
}

// Queues a main-queue command from inside the back end's validation.
void QueueDuringFlush(uint32_t deviceId, uint32_t* count, const float** values) {
    // The byte size goes to the allocation and just the type is set here; the batch test checks
    // that hdr.bytes arrives filled in. The zero count and null pointer written at the end tell
    // the back end that there are no constants.
    auto* cmd = static_cast<DdiCmdDisableCaps*>(IGrDeviceQueueAlloc(deviceId, GR_QUEUE_MAIN, 12));
    cmd->hdr.type = DDI_CMD_DISABLE_CAPS;
    cmd->mask = 0xCA11;
    *count = 0;
    *values = nullptr;
}

TEST_F(GrDeviceTest, QueuesFlushInOrderAndCallbackCommandsWaitForTheNextFlush) {
    HGrDevice device = Create();
    ASSERT_TRUE(GrDeviceValidate(device));
    uint32_t id = ContextOf();
    recorder.Clear();
    // The mask carries the queue's own number, and the check below expects record i to hold mask
    // i: the queues go out in ascending number, whatever order they were filled in.
    for (uint32_t queue : {GR_QUEUE_MAIN, GR_QUEUE_TEXTURE, GR_QUEUE_RELEASE}) {
        auto* cmd = static_cast<DdiCmdDisableCaps*>(IGrDeviceQueueAlloc(id, queue, 12));
        cmd->hdr.type = DDI_CMD_DISABLE_CAPS;
        cmd->mask = queue;
    }
    EXPECT_TRUE(GrDeviceEndSubFrame(device));
    ASSERT_EQ(recorder.Count(), 3u);
    EXPECT_EQ(recorder.executions, 3u);  // one buffer per queue
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(recorder.As<DdiCmdDisableCaps>(i).mask, i);
    EXPECT_TRUE(GrDeviceEndFrame(device));

    DdiCallbacks& table = IGrDeviceCallbacks();
    auto saved = table.DeviceGetConstants;
    // Replaced only around the creation: the second device's back end keeps the patched copy,
    // while the shared table is restored at once.
    table.DeviceGetConstants = QueueDuringFlush;
    HGrDevice second = Create();  // the back end copies the table now
    table.DeviceGetConstants = saved;
    recorder.Clear();
    ASSERT_TRUE(GrDeviceValidate(second));
    EXPECT_EQ(recorder.Types(), std::vector<uint32_t>{DDI_CMD_VALIDATE});
    recorder.Clear();
    EXPECT_TRUE(GrDeviceDisableCaps(second, 1));
    // The command queued during the validation was left out of that flush; it now comes ahead of
    // the one this call adds.
    ASSERT_EQ(recorder.Types(),
              (std::vector<uint32_t>{DDI_CMD_DISABLE_CAPS, DDI_CMD_DISABLE_CAPS}));
    EXPECT_EQ(recorder.As<DdiCmdDisableCaps>(0).mask, 0xCA11u);  // waited in the release queue
}

std::vector<int> s_steps;

TEST_F(GrDeviceTest, EndFrameOnAnUntouchedDeviceStillEndsAFrame) {
    HGrDevice device = Create();
    CTestClock clock(5000, 50000000);  // 5 s after the clocks' zero
    s_steps.clear();
    // The trace expected below, 0, 7, 0, 7, shows that the slots run in ascending order, once per
    // frame.
    IGrDeviceHooks().frameSteps[0] = [] { s_steps.push_back(0); };
    IGrDeviceHooks().frameSteps[7] = [] { s_steps.push_back(7); };
    recorder.Clear();
    EXPECT_TRUE(GrDeviceEndFrame(device));
    // A device nobody has touched still has its first validation pending, so a VALIDATE comes
    // before the graph sample and the END_FRAME.
    EXPECT_EQ(recorder.Types(),
              (std::vector<uint32_t>{DDI_CMD_VALIDATE, DDI_CMD_PERF_GRAPH, DDI_CMD_END_FRAME}));
    EXPECT_EQ(recorder.As<DdiCmdEndFrame>(2).skipPresent, 0u);
    clock.Advance(16);
    EXPECT_TRUE(GrDeviceEndFrame(device));
    // The frame-time graph: the display sees its description and both frames.
    ASSERT_EQ(recorder.graphs.size(), 1u);
    const DdiRecordedGraph& graph = recorder.graphs.begin()->second;
    EXPECT_EQ(graph.title, u"Frame Time (ms)");
    EXPECT_EQ(graph.series, (std::vector<std::u16string>{u"Time", u"Smooth time"}));
    EXPECT_EQ(graph.colors, (std::vector<uint32_t>{0xFF4040FF, 0xFFFFFF00}));
    EXPECT_EQ(graph.range[1], 100.0f);
    EXPECT_TRUE(graph.toggles.empty());
    ASSERT_EQ(graph.values.size(), 2u);
    EXPECT_FLOAT_EQ(graph.values[0][0], 5000.0f);
    EXPECT_FLOAT_EQ(graph.values[0][1], 5000.0f);  // the long frame leaves the average alone
    EXPECT_FLOAT_EQ(graph.values[1][0], 16.0f);
    // An eighth of 16, so the average started from zero and not from the 5000 ms shown for the
    // first frame.
    EXPECT_FLOAT_EQ(graph.values[1][1], 2.0f);
    EXPECT_EQ(s_steps, (std::vector<int>{0, 7, 0, 7}));
    EXPECT_TRUE(recorder.violations.empty());
}

// The frame-time graph measures on the millisecond clock: a step of the wall
// clock between two frames, either way, leaves the frame's time alone, and
// the millisecond clock's wrap is crossed by its 32-bit difference.
TEST_F(GrDeviceTest, FrameTimeIgnoresWallClockStepsAndCrossesTheMillisecondWrap) {
    struct Case {
        const char* name;
        uint32_t startMs;
        int64_t wallStep;  // 100-ns units
        uint32_t frameMs;
    };
    // 3600 seconds of ten million 100-ns units.
    constexpr int64_t HOUR = 36000000000;
    // In the last case the clock reads 8 at the second frame: 0xFFFFFFF8 + 16 wraps, and 8 -
    // 0xFFFFFFF8 is 16 again in unsigned 32-bit arithmetic.
    const Case cases[] = {
        {"the wall clock steps an hour back", 1000, -HOUR, 16},
        {"the wall clock steps a day ahead", 1000, 24 * HOUR, 20},
        {"the millisecond clock wraps", 0xFFFFFFF8u, 0, 16},
    };
    HGrDevice device = Create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestClock clock(c.startMs);
        // This frame gives the starting point that the next one is measured from; its own sample
        // is cleared with the graphs below.
        ASSERT_TRUE(GrDeviceEndFrame(device));
        clock.SetFileTime(uint64_t(int64_t(clock.FileTime()) + c.wallStep));
        clock.SetMs(c.startMs + c.frameMs);
        recorder.Clear();
        recorder.graphs.clear();
        ASSERT_TRUE(GrDeviceEndFrame(device));
        ASSERT_EQ(recorder.graphs.size(), 1u);
        const DdiRecordedGraph& graph = recorder.graphs.begin()->second;
        ASSERT_EQ(graph.values.size(), 1u);
        EXPECT_FLOAT_EQ(graph.values[0][0], float(c.frameMs));
    }
}

// A back end that shows no performance graphs (its capability word says so)
// is sent no samples, neither the frame-time graph's nor a module's; the
// frame's own records still arrive in order, and a device whose back end
// shows them is sent them again once it is the default.
TEST_F(GrDeviceTest, BackEndWithoutGraphsIsSentNoSamples) {
    // Set before the device is created, as the word belongs to a device: the second one below is
    // made with another.
    recorder.caps = GR_CAPS_NO_PERF_GRAPHS;
    HGrDevice device = Create();
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(device));
    const char16_t* names[] = {u"Load"};
    const uint32_t colors[] = {0xFF00FF00};
    HGrPerfGraph graph = GrPerfGraphCreate(u"Module", 1, names, colors, {0, 1}, 0, nullptr);
    recorder.Clear();
    GrDeviceBeginSubFrame(device, DDI_CLEAR_COLOR, 0xFF000000);
    const float value = 0.5f;
    GrPerfGraphSetValues(graph, &value);
    EXPECT_TRUE(GrDeviceEndSubFrame(device));
    EXPECT_TRUE(GrDeviceEndFrame(device));
    EXPECT_EQ(recorder.Types(), (std::vector<uint32_t>{DDI_CMD_CLEAR, DDI_CMD_END_FRAME}));
    EXPECT_TRUE(recorder.graphs.empty());

    recorder.caps = 0;
    HGrDevice shown = Create();
    GrDeviceSetMode(shown, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(shown));
    // Samples go to the default device, which is still the first one until this call.
    GrDeviceSetDefault(shown);
    recorder.Clear();
    GrPerfGraphSetValues(graph, &value);
    EXPECT_TRUE(GrDeviceEndFrame(shown));
    // One sample is the module's, the other the frame-time graph's, added at the end of the frame.
    EXPECT_EQ(recorder.Types(),
              (std::vector<uint32_t>{DDI_CMD_PERF_GRAPH, DDI_CMD_PERF_GRAPH, DDI_CMD_END_FRAME}));
    GrDeviceSetDefault(device);
    HandleClose(HandleFrom(graph));
    EXPECT_TRUE(recorder.violations.empty());
}

TEST_F(GrDeviceTest, ReadPixelsBlitsTheOverlapOrClearsWhenNothingWasRead) {
    HGrDevice device = Create();
    // The recorder hands out a 2x2 image while 3x1 pixels are asked for: two are copied and the
    // third keeps its 3.
    const uint32_t source[2][2] = {{0x80112233, 0x80445566}, {0x80778899, 0x80AABBCC}};
    recorder.readBits = source;
    recorder.readFormat = GR_FORMAT_ARGB8888;
    recorder.readWidth = recorder.readHeight = 2;
    recorder.readPitch = 8;
    uint32_t dest[3] = {1, 2, 3};
    EXPECT_TRUE(GrDeviceReadPixels(device, GR_FORMAT_XRGB8888, {3, 1}, dest));
    EXPECT_EQ(dest[0], 0x80112233u);  // the top byte is carried
    EXPECT_EQ(dest[1], 0x80445566u);
    EXPECT_EQ(dest[2], 3u);
    // With no bits to read, the 2x2 target is zeroed; the last two elements lie outside it and
    // show that nothing is written past the asked size.
    recorder.readBits = nullptr;
    uint16_t dest16[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_TRUE(GrDeviceReadPixels(device, GR_FORMAT_RGB565, {2, 2}, dest16));
    EXPECT_EQ(std::vector<uint16_t>(dest16, dest16 + 6), (std::vector<uint16_t>{0, 0, 0, 0, 9, 9}));
    EXPECT_DEATH(GrDeviceReadPixels(device, GR_FORMAT_DXT1, {4, 4}, dest), "IMG_FMT_COMPRESSED");
    EXPECT_EQ(GrDeviceGetWindow(device), recorder.window);
}

// The runtime calls of a frame's life, in order (arguments dropped).
std::vector<std::string> FrameCalls(const std::vector<std::string>& trace) {
    static const std::set<std::string> kept = {"BeginScene", "Clear", "EndScene", "Present",
                                               "Reset"};
    std::vector<std::string> calls;
    for (const std::string& line : trace) {
        // A trace line is a call name, then a space and its arguments; without a space find gives
        // npos and substr keeps the whole line.
        std::string name = line.substr(0, line.find(' '));
        if (kept.count(name))
            calls.push_back(name);
    }
    return calls;
}

TEST_F(GrDeviceTest, LostDirect3DDeviceIsRestoredAndSkipsOnePresent) {
    CDx9Fake dx9;
    dx9.faults.noRuntime = false;
    HGrDevice device = Create(DDI_INTERFACE_DX9);
    ASSERT_NE(device, nullptr);
    auto frame = [&](HGrDevice on) {
        GrDeviceBeginSubFrame(on, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, 0);
        return GrDeviceEndFrame(on);
    };
    EXPECT_TRUE(frame(device));
    EXPECT_EQ(dx9.presents, 1u);
    dx9.faults.deviceLost = true;
    EXPECT_TRUE(frame(device));  // lost commands count as done
    EXPECT_EQ(dx9.presents, 1u);
    // A validation of the lost device resets it; a failed reset is reported.
    GrDeviceSetTitle(device, u"again");
    // The title change above gives the validation something to do, for with nothing pending it
    // would send nothing and the loss would go unnoticed. The bit survives the failed attempt, so
    // the second validation below needs no new change.
    dx9.faults.resetFails = true;
    dx9.calls.clear();
    EXPECT_FALSE(GrDeviceValidate(device));
    EXPECT_GE(dx9.calls["Reset"], 1u);
    EXPECT_EQ(GrDeviceGetResetCount(device), 0u);
    dx9.faults.resetFails = false;
    dx9.trace.clear();
    EXPECT_TRUE(GrDeviceValidate(device));
    EXPECT_EQ(FrameCalls(dx9.trace), std::vector<std::string>{"Reset"});
    EXPECT_FALSE(dx9.faults.deviceLost);
    EXPECT_EQ(GrDeviceGetResetCount(device), 1u);
    dx9.trace.clear();
    EXPECT_TRUE(frame(device));  // the frame after a reset is not presented
    EXPECT_EQ(dx9.presents, 1u);
    EXPECT_EQ(FrameCalls(dx9.trace), (std::vector<std::string>{"BeginScene", "Clear", "EndScene"}));
    dx9.trace.clear();
    EXPECT_TRUE(frame(device));
    EXPECT_EQ(dx9.presents, 2u);
    EXPECT_EQ(FrameCalls(dx9.trace),
              (std::vector<std::string>{"BeginScene", "Clear", "EndScene", "Present"}));
    dx9.calls.clear();
    EXPECT_TRUE(GrDeviceReset(device));
    EXPECT_EQ(dx9.calls["Reset"], 1u);
    EXPECT_GT(GrDeviceGetResetCount(device), 1u);

    // The runtime refuses the device: the window is made at creation, the
    // device at the first validation, which fails; its frames present
    // nothing until the runtime agrees.
    dx9.faults.createDeviceFails = true;
    HGrDevice refused = Create(DDI_INTERFACE_DX9);
    ASSERT_NE(refused, nullptr);
    EXPECT_FALSE(GrDeviceValidate(refused));
    EXPECT_TRUE(frame(refused));
    EXPECT_EQ(dx9.presents, 2u);
    dx9.faults.createDeviceFails = false;
    // The retry makes the device after all, and the next frame is presented at once: a late
    // creation isn't followed by a skipped present as a reset is.
    EXPECT_TRUE(GrDeviceValidate(refused));
    EXPECT_TRUE(frame(refused));
    EXPECT_EQ(dx9.presents, 3u);
    Close(refused);
    Close(device);
    // Without a runtime the creation itself fails.
    dx9.faults.noRuntime = true;
    EXPECT_EQ(Create(DDI_INTERFACE_DX9), nullptr);
    dx9.faults.noRuntime = false;

    char16_t name[32];
    uint32_t flags;
    const void* record;
    EXPECT_TRUE(GrDeviceEnumAdapter(DDI_INTERFACE_DX9, 0, 32, name, &flags, &record));
    EXPECT_EQ(std::u16string(name), u"Fake Direct3D 9 adapter");
    EXPECT_EQ(flags, static_cast<const Dx9AdapterRecord*>(record)->caps);
    // One past the last adapter: the call returns false and empties the name, so the buffer holds
    // no leftover of the previous query.
    EXPECT_FALSE(GrDeviceEnumAdapter(DDI_INTERFACE_DX9, 1, 32, name, &flags, &record));
    EXPECT_EQ(name[0], 0);
    uint32_t w, h, bits, rate, modes = 0;
    while (GrDeviceEnumMode(DDI_INTERFACE_DX9, 0, modes, &w, &h, &bits, &rate))
        ++modes;
    EXPECT_EQ(modes, 2u);  // the fake adapter's X8R8G8B8 modes
    EXPECT_EQ(w, 0u);      // cleared before the failing query
}

// Textures for the upload path: id -> 2x2 ARGB pixels.
std::map<uint32_t, std::vector<uint32_t>> s_pixels;
std::vector<uint32_t> s_released;
uint32_t TexType(uint32_t) {
    return DDI_TEXTURE_2D;
}
void TexDesc(uint32_t, Coord2u* dims, uint32_t* levels, uint32_t* flags) {
    *dims = {2, 2};
    *levels = 1;
    *flags = DDI_TEXTURE_TRANSFER_DEVICE;
}
// A back end asks with a rising attempt until it is offered a format it takes. The chain here is
// 4444, then 8888; from attempt 2 on the answer is false with GR_FORMATS and zero bits, which ends
// the search.
bool TexFormat(uint32_t, uint32_t attempt, uint32_t* format, uint32_t* bits) {
    static const uint32_t chain[] = {GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888};
    if (attempt >= 2) {
        *format = GR_FORMATS;
        *bits = 0;
        return false;
    }
    *format = chain[attempt];
    *bits = ImgFmtGetBitCount(*format);
    return true;
}
bool TexBlt(uint32_t id, void* dest, uint32_t, uint32_t, uint32_t) {
    // 16 bytes are the four 32-bit pixels, in rows of 8 bytes without padding. The remaining
    // arguments are ignored, which fits the single 2x2 level that TexDesc describes.
    std::memcpy(dest, s_pixels[id].data(), 16);
    return true;
}
void TexRelease(uint32_t id) {
    s_released.push_back(id);
}

TEST_F(GrDeviceTest, TexturesAreUploadedOnFirstReferenceAndReleasedWhereHeld) {
    DdiCallbacks& table = IGrDeviceCallbacks();
    DdiCallbacks saved = table;
    // Both devices are created while the five entries are replaced, since a back end keeps the
    // table it copied then. The shared table is put back right afterwards.
    table.TextureGetType = TexType;
    table.TextureGetDesc = TexDesc;
    table.TextureGetFormat = TexFormat;
    table.TextureBlt = TexBlt;
    table.TextureReleaseBits = TexRelease;
    HGrDevice first = Create();
    HGrDevice second = Create();
    table = saved;
    uint32_t firstId = ContextOf(0), secondId = ContextOf(1);
    ASSERT_TRUE(GrDeviceValidate(first));
    ASSERT_TRUE(GrDeviceValidate(second));

    TestObject texture = MakeTexture();
    TestObject other = MakeTexture();
    s_pixels[texture.id] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
    s_released.clear();
    HGrTexture handles[] = {HandleAs<HGrTexture>(texture.handle)};
    recorder.Clear();
    EXPECT_TRUE(GrDeviceReferenceTextures(first, 1, handles));
    ASSERT_EQ(recorder.Types(), std::vector<uint32_t>{DDI_CMD_TEXTURE_REFERENCES});
    // The first format offered is turned down by the recorder and the second taken; then the
    // single level is fetched once.
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"TextureGetFormat(" + std::to_string(texture.id) + ",0)=2",
                                        "TextureGetFormat(" + std::to_string(texture.id) + ",1)=0",
                                        "TextureBlt(" + std::to_string(texture.id) + ",0)"}));
    auto uploaded = recorder.Uploaded(texture.id);
    ASSERT_EQ(uploaded.size(), 1u);
    EXPECT_EQ(0, std::memcmp(uploaded[0].data(), s_pixels[texture.id].data(), 16));
    EXPECT_EQ(s_released, std::vector<uint32_t>{texture.id});
    EXPECT_TRUE(IGrIdIsResident(firstId, DDI_ID_TEXTURE, texture.id));
    EXPECT_TRUE(GrDeviceReferenceTextures(second, 1, handles));
    // Marks last one flush: the next flush references nothing.
    recorder.Clear();
    EXPECT_TRUE(GrDeviceEndSubFrame(first));
    EXPECT_EQ(recorder.Count(), 0u);

    // Freeing it tells exactly the contexts that hold it; the other texture
    // was never held and queues nothing.
    HandleClose(other.handle);
    HandleClose(texture.handle);
    recorder.Clear();
    EXPECT_TRUE(GrDeviceEndSubFrame(first));
    EXPECT_TRUE(GrDeviceEndSubFrame(second));
    ASSERT_EQ(recorder.Types(), (std::vector<uint32_t>{DDI_CMD_RELEASE_ID, DDI_CMD_RELEASE_ID}));
    EXPECT_EQ(recorder[0].context, firstId);
    EXPECT_EQ(recorder[1].context, secondId);
    EXPECT_EQ(recorder.As<DdiCmdReleaseId>(0).id, texture.id);
    EXPECT_FALSE(recorder.Holds(firstId, DDI_ID_TEXTURE, texture.id));
    EXPECT_TRUE(recorder.violations.empty());

    // Two devices, context indices their ids: the higher one going trims.
    Close(secondId > firstId ? second : first);
    // The table shrinks to the highest index still used plus one: with ids 1 and 2, closing 2
    // leaves two entries. Closing the lower one would leave the higher index in use, hence the
    // choice above.
    EXPECT_EQ(recorder.ContextTableSize(), std::min(firstId, secondId) + 1);
}

TEST_F(GrDeviceTest, MarkedTexturesFollowTheRotatingMask) {
    HGrDevice device = Create();
    uint32_t context = ContextOf();
    ASSERT_TRUE(GrDeviceValidate(device));
    recorder.playCallbacks = false;  // the ids below are not live
    struct Case {
        const char* name;
        std::vector<uint32_t> ids;
        uint32_t mask;
        std::vector<uint32_t> words;
    };
    std::vector<uint32_t> forty(40);
    for (uint32_t i = 0; i < 40; ++i)
        forty[i] = i + 1;
    // Mask bit i selects ids[i], and a marked id sets the bit of its own number in the words sent.
    // Bits 0 and 2 of 0x5 pick ids 3 and 5, giving 0x8 + 0x20 = 0x28. Ids 1 to 40 fill bits 1 to
    // 31 of the first word and 0 to 8 of the second. In the last case the one selected id is
    // invalid and 6 isn't selected, so no command is sent.
    const Case cases[] = {
        {"mask 0b101 over three ids", {3, 4, 5}, 0x5, {0x28}},
        {"mask ignored above 31 ids", forty, 0, {0xFFFFFFFE, 0x1FF}},
        {"no id marked", {DDI_INVALID_ID, 6}, 0x1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.Clear();
        IGrIdMarkTextures(context, uint32_t(c.ids.size()), c.ids.data(), c.mask, 0);
        EXPECT_TRUE(GrDeviceEndSubFrame(device));
        if (c.words.empty()) {
            EXPECT_EQ(recorder.Count(), 0u);
            continue;
        }
        ASSERT_EQ(recorder.Count(), 1u);
        // The third word of the record is the number of bit words after it.
        uint32_t count = recorder.Words(0)[2];
        std::vector<uint32_t> words(recorder.Words(0) + 3, recorder.Words(0) + 3 + count);
        // Trailing zero words carry no marks; dropping them makes the comparison independent of
        // how long the bitmap is.
        while (!words.empty() && !words.back())
            words.pop_back();
        EXPECT_EQ(words, c.words);
    }
}

TEST_F(GrDeviceTest, DrawBatchPlaysGeometryShaderAndMatrixCallbacksForLiveIds) {
    HGrDevice device = Create();
    uint32_t context = ContextOf();
    ASSERT_TRUE(GrDeviceValidate(device));
    // A material of one texture: its data and texture set.
    TestObject texture = MakeTexture();
    const uint32_t load = GR_TEXOP_LOAD;
    HGrTexture textureHandle = HandleAs<HGrTexture>(texture.handle);
    HGrMaterial material =
        GrMaterialCreate(1, &textureHandle, &load, nullptr, nullptr, nullptr, 0, 0);
    // A pair here is a handle to close and an id to draw with: the material's handle goes with its
    // shader's id, the texture's with the id of the texture set.
    TestObject shader = {HandleFrom(material), GrMaterialGetShaderId(material)};
    TestObject textureSet = {texture.handle, GrMaterialGetTextureSetId(material)};
    TestObject model = MakeObject(DDI_ID_MODEL);
    TestObject geoset = MakeGeoset();
    CGrFrustum* frustum = GrTransformGetFrustum();
    // Held until the batches are flushed: the commands carry just the id, which has to be live
    // when the back end looks it up.
    frustum->AddRef();
    // The draw command stores the address of this array, not its content, so it has to outlive the
    // flushes below.
    const DdiConstantEntry constants[2] = {{54, {1, 2, 3, 4}}, {55, {5, 6, 7, 8}}};
    auto queueBatch = [&](uint32_t geosetId) {
        // batchBytes counts the batch record itself as well as the three commands in it. These are
        // allocated next from the same queue and so follow it directly; anything else queued there
        // in between would be taken for part of the batch.
        uint32_t bytes = sizeof(DdiCmdDrawBatch) + sizeof(DdiCmdSetShader) +
                         sizeof(DdiCmdSetTextureSet) + sizeof(DdiCmdDraw);
        auto* batch =
            static_cast<DdiCmdDrawBatch*>(IGrDeviceQueueAlloc(context, GR_QUEUE_MAIN, 16));
        batch->hdr.type = DDI_CMD_DRAW_BATCH;
        batch->batchBytes = bytes;
        auto* setShader =
            static_cast<DdiCmdSetShader*>(IGrDeviceQueueAlloc(context, GR_QUEUE_MAIN, 16));
        setShader->hdr.type = DDI_CMD_SET_SHADER;
        setShader->shaderId = shader.id;
        auto* setTextures =
            static_cast<DdiCmdSetTextureSet*>(IGrDeviceQueueAlloc(context, GR_QUEUE_MAIN, 16));
        setTextures->hdr.type = DDI_CMD_SET_TEXTURE_SET;
        setTextures->textureSetId = textureSet.id;
        setTextures->depth = 0.5f;
        auto* draw = static_cast<DdiCmdDraw*>(
            IGrDeviceQueueAlloc(context, GR_QUEUE_MAIN, sizeof(DdiCmdDraw)));
        draw->hdr.type = DDI_CMD_DRAW_GEOSET;
        draw->modelId = model.id;
        draw->submodel = 1;
        draw->geometryId = geosetId;
        draw->frustumId = frustum->m_id;
        draw->color = 0x7F7F7F7F;
        draw->orderGroup = 4;
        DdiAddrSet(draw->constants, constants);
        draw->constantCount = 2;
    };
    queueBatch(geoset.id);
    recorder.Clear();
    EXPECT_TRUE(GrDeviceEndSubFrame(device));
    ASSERT_EQ(recorder.Types(),
              (std::vector<uint32_t>{DDI_CMD_DRAW_BATCH, DDI_CMD_SET_SHADER,
                                     DDI_CMD_SET_TEXTURE_SET, DDI_CMD_DRAW_GEOSET}));
    // The batch record itself stands at the top level; commands within its bytes are marked
    // nested.
    EXPECT_FALSE(recorder[0].nested);
    EXPECT_TRUE(recorder[3].nested);
    auto draw = recorder.As<DdiCmdDraw>(3);
    EXPECT_EQ(draw.hdr.bytes, sizeof(DdiCmdDraw));
    EXPECT_EQ(draw.geometryId, geoset.id);
    EXPECT_EQ(draw.orderGroup, 4u);
    EXPECT_EQ(DdiAddrGet<const DdiConstantEntry>(draw.constants), constants);
    EXPECT_EQ(recorder.As<DdiCmdSetTextureSet>(2).depth, 0.5f);
    EXPECT_TRUE(recorder.violations.empty());
    EXPECT_EQ(recorder.calls.size(), 3u);  // shader pass, texture set, geoset
    EXPECT_TRUE(IGrIdIsResident(context, DDI_ID_GEOSET, geoset.id));

    // A dead geoset id is noted and never handed to the core.
    TestObject gone = MakeGeoset();
    uint32_t goneId = gone.id;
    HandleClose(gone.handle);
    // The other ids of this batch are live, so the one violation counted below belongs to the
    // geoset.
    queueBatch(goneId);
    recorder.Clear();
    EXPECT_TRUE(GrDeviceEndSubFrame(device));
    ASSERT_EQ(recorder.violations.size(), 1u);
    EXPECT_NE(recorder.violations[0].find("type 4 is not live"), std::string::npos);

    for (TestObject* object : {&shader, &textureSet, &model, &geoset})
        HandleClose(object->handle);
    // Matches the AddRef above, now that no queued command names the frustum's id any more.
    GrTransformReleaseFrustum(frustum);
    recorder.Clear();
    EXPECT_TRUE(GrDeviceEndSubFrame(device));
    // Only the resources the back end held go back: shader and geoset.
    EXPECT_EQ(recorder.Types(), (std::vector<uint32_t>{DDI_CMD_RELEASE_ID, DDI_CMD_RELEASE_ID}));
    EXPECT_TRUE(recorder.violations.empty());
}

// Other tests of this binary make and free ids of the same type first, so
// the ids are compared with each other, not with fixed numbers.
TEST(GrId, TheLastFreedIdIsReusedFirstAndZeroIsNone) {
    std::vector<TestObject> objects;
    for (int i = 0; i < 5; ++i)
        objects.push_back(MakeObject(DDI_ID_SHADER_CODE2));
    for (const TestObject& object : objects) {
        EXPECT_NE(object.id, 0u);
        EXPECT_TRUE(IGrIdIsLive(DDI_ID_SHADER_CODE2, object.id));
    }
    // Freed in the order 2, 4 and handed out again as 4, 2: the free ids form a stack.
    HandleClose(objects[2].handle);
    HandleClose(objects[4].handle);
    EXPECT_FALSE(IGrIdIsLive(DDI_ID_SHADER_CODE2, objects[2].id));
    TestObject a = MakeObject(DDI_ID_SHADER_CODE2);
    TestObject b = MakeObject(DDI_ID_SHADER_CODE2);
    EXPECT_EQ(a.id, objects[4].id);
    EXPECT_EQ(b.id, objects[2].id);
    EXPECT_FALSE(IGrIdIsLive(DDI_ID_SHADER_CODE2, 0));
    // An id beyond the table is simply not live, whereas IGrIdGetObject asserts on the same value,
    // so a doubtful id has to be asked about here first.
    EXPECT_FALSE(IGrIdIsLive(DDI_ID_SHADER_CODE2, 1u << 24));
    EXPECT_DEATH(IGrIdGetObject(DDI_ID_SHADER_CODE2, 1u << 24), "index < m_refArray.Count()");
    EXPECT_DEATH(IGrIdFromHandle(a.handle, HandleKey("grts"), DDI_ID_SHADER),
                 "ptr->m_type == type");
    // Objects 2 and 4 were closed above and their ids now belong to a and b, so their old handles
    // stay out of this list.
    for (HHandle handle :
         {objects[0].handle, objects[1].handle, objects[3].handle, a.handle, b.handle})
        HandleClose(handle);
}

TEST_F(GrDeviceTest, EventBindingKeepsTheDeviceUntilTheInteractiveContextGoes) {
    HGrDevice device = Create();
    // The binding holds a reference of its own: closing the test's handle afterwards doesn't
    // destroy the device.
    EventSetGrDevice(device);
    Close(device);
    EXPECT_TRUE(GrDeviceExists());
    recorder.Clear();
    // Drops the last reference, which is what sends the DESTROY.
    EventRunGraphicsShutdownCallback();
    EXPECT_FALSE(GrDeviceExists());
    EXPECT_EQ(recorder.Types(), std::vector<uint32_t>{DDI_CMD_DESTROY});
    EventRunGraphicsShutdownCallback();  // runs once
}

}  // namespace

// Stands outside the unnamed namespace but can use its fixture, which is visible in the same
// source file.
TEST_F(GrDeviceTest, MaterialValidationAsksTheBackEndForTheShader) {
    HGrDevice device = Create();
    ASSERT_TRUE(GrDeviceValidate(device));
    HGrMaterial material = GrMaterialCreateSolid(0xFF808080, 0, 0);
    ASSERT_TRUE(GrMaterialIsReady(material));
    // Both answers are tried, so the call's result is shown to be the back end's and not a
    // constant.
    for (const uint32_t answer : {uint32_t(DDI_RESULT_OK), uint32_t(DDI_RESULT_FAILED)}) {
        SCOPED_TRACE(answer);
        recorder.Clear();
        recorder.SetResult(DDI_CMD_VALIDATE_MATERIAL, answer);
        EXPECT_EQ(GrDeviceValidateMaterial(device, material), answer == DDI_RESULT_OK);
        const size_t at = recorder.Find(DDI_CMD_VALIDATE_MATERIAL);
        ASSERT_LT(at, recorder.Count());
        EXPECT_EQ(recorder.As<DdiCmdValidateMaterial>(at).shaderId,
                  GrMaterialGetShaderId(material));
    }
    // Taken back, or the last failure would still answer the validation at the end of the test.
    recorder.ClearResults();
    // Inside a sub-frame the validation is refused with a logged line, and
    // the sub-frame's drawing stays queued; between frames it runs again.
    GrDeviceBeginSubFrame(device, DDI_CLEAR_COLOR, 0);
    ASSERT_TRUE(GrDeviceInSubFrame(device));
    // Anything recorded from here to the count check would be a premature flush of the queued
    // clear.
    recorder.Clear();
    CLogCapture log;
    EXPECT_FALSE(GrDeviceValidateMaterial(device, material));
    EXPECT_EQ(recorder.Count(), 0u);
    const std::vector<std::u16string> lines = log.DrainText();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"sub-frame"), std::u16string::npos);
    // Ends the open sub-frame along with the frame, after which the same call is accepted.
    EXPECT_TRUE(GrDeviceEndFrame(device));
    EXPECT_TRUE(GrDeviceValidateMaterial(device, material));
    HandleClose(HandleFrom(material));
}
