// Device creation, reset and loss: the behaviour fallbacks, the presentation
// settings from the metrics, validation by pending bits, lost-device
// recovery, the window notices, gamma and the device's commands.
#include "Engine/Gr/Dx9/Dx9Device.h"

#include "Engine/Event/Event.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Event/EvtQueue.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "tests/Engine/Gr/Dx9/Dx9Fixture.h"
#include "tests/TestUtil/Golden.h"

#include <algorithm>
#include <sstream>

namespace {

using Dx9DeviceTest = CDx9Test;

// One line per call; a run of the same call (the state reset's defaults)
// is one line with its count.
std::string Lines(const std::vector<std::string>& trace) {
    std::ostringstream out;
    // The index moves on by the length of the run, so the trace A, A, A, B gives the lines "A x3"
    // and "B". Calls that are equal but not adjacent stay on separate lines, which keeps the order
    // visible in the golden file.
    for (size_t i = 0; i < trace.size();) {
        size_t run = 1;
        // The bound is tested before the element is read, so a run that reaches the end of the
        // trace stops there.
        while (i + run < trace.size() && trace[i + run] == trace[i])
            ++run;
        out << trace[i];
        if (run > 1)
            out << " x" << run;
        out << "\n";
        i += run;
    }
    return out.str();
}

// The device info of the crash report is read once per process, by
// whichever test creates a device first: its call is left out.
void Golden(const char* name, std::vector<std::string> trace) {
    // The trace was passed by value, so the erase leaves the fake's own record whole for later
    // checks.
    std::erase(trace, std::string("GetAdapterIdentifier"));
    GoldenCompare(GoldenPath("tests/Engine/Gr/Dx9/Golden", name), Lines(trace));
}

// Creating a context and creating its Direct3D device are separate steps: the first makes the
// window, and the device follows at the first validation. With the first CreateDevice refused, the
// golden trace fixes the order of the calls of the second attempt.
TEST_F(Dx9DeviceTest, CreationFallsBackFromThePureDevice) {
    ASSERT_EQ(Create(0), 0u);
    DxContext* context = Dx9DdiContext(0);
    EXPECT_EQ(context->d3dDevice, nullptr);  // the first validation makes it
    EXPECT_EQ(context->devMode, GR_MODE_WINDOWED);
    EXPECT_NE(context->devWindow, nullptr);
    // Clearing here keeps the calls made by Create out of the golden trace.
    fake.trace.clear();
    fake.FailCall("CreateDevice", 1, D3DERR_NOTAVAILABLE);
    ASSERT_EQ(Validate(0, GR_PENDING_ALL), 0u);
    Golden("CreatePureRefused", fake.trace);
    EXPECT_EQ(context->softwareVertexProcessing, 0u);
    // The fallback gave up the pure device, not the depth format, so the stencil buffer is still
    // there and processing stays in hardware.
    EXPECT_EQ(context->stencil, 1u);
    // Creation reports the device's metrics for every mode.
    for (uint32_t mode = 0; mode < GR_MODES; ++mode) {
        EXPECT_EQ(Metric(mode, DX9_METRIC_VENDOR_ID), 0x5648u);
        EXPECT_EQ(Metric(mode, DX9_METRIC_TEXTURE_MAX_CX), 4096u);
        EXPECT_EQ(Metric(mode, DX9_METRIC_TEXTURE_MAX_CY), 2048u);
        EXPECT_EQ(Metric(mode, DX9_METRIC_VIDEO_MEMORY), 256u << 20);
        EXPECT_EQ(Metric(mode, DX9_METRIC_CAPS) & DX9_CAPS_REPORT_STENCIL, DX9_CAPS_REPORT_STENCIL);
    }
}

// Walks the behaviour fallbacks by refusing a given number of CreateDevice calls. The order is
// pure hardware, plain hardware, then software, so two refusals leave the third attempt with
// software vertex processing.
TEST_F(Dx9DeviceTest, CreationChoosesTheBehaviourAndTheDepthFormat) {
    struct Case {
        const char* name;
        bool noVertexShaders;
        uint32_t refusals;  // CreateDevice calls refused from the first
        bool onlyD16;
        uint32_t behaviour;  // of the device made
        uint32_t software;
        uint32_t stencil;
    };
    const uint32_t hw = D3DCREATE_HARDWARE_VERTEXPROCESSING,
                   sw = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    // Without vertex shaders the very first attempt already asks for software processing together
    // with the pure flag, which is why that case expects software 1 with no refusals. The D16 case
    // changes the depth format alone: the behaviour is that of the first case, and stencil is 0
    // because D16 has no stencil bits.
    const Case cases[] = {
        {"pure hardware", false, 0, false, hw | D3DCREATE_PUREDEVICE, 0, 1},
        {"plain hardware", false, 1, false, hw, 0, 1},
        {"software after both", false, 2, false, sw, 1, 1},
        {"no vertex shaders on a HAL device", true, 0, false, sw | D3DCREATE_PUREDEVICE, 1, 1},
        {"D16 when D24S8 is refused", false, 0, true, hw | D3DCREATE_PUREDEVICE, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Caps and depth formats changed by an earlier case would otherwise carry over into this
        // one.
        fake.adapters[0] = CDx9FakeAdapter();
        if (c.noVertexShaders)
            fake.adapters[0].caps.VertexShaderVersion = 0;
        if (c.onlyD16)
            fake.adapters[0].depthFormats = {D3DFMT_D16};
        for (uint32_t i = 1; i <= c.refusals; ++i)
            fake.FailCall("CreateDevice", i, D3DERR_NOTAVAILABLE);
        Dx9BindShutdown();  // the adapter records are read again
        ASSERT_EQ(Open(0), 0u);
        DxContext* context = Dx9DdiContext(0);
        EXPECT_EQ(fake.lastBehaviour, c.behaviour);
        EXPECT_EQ(context->softwareVertexProcessing, c.software);
        EXPECT_EQ(context->stencil, c.stencil);
        // The reported caps must agree with the depth format chosen, since this bit is how the
        // metric tells whether there is a stencil buffer.
        EXPECT_EQ(Metric(GR_MODE_WINDOWED, DX9_METRIC_CAPS) & DX9_CAPS_REPORT_STENCIL,
                  c.stencil ? DX9_CAPS_REPORT_STENCIL : 0u);
        // An id holds one context at a time, so the next case could not open id 0 without this.
        EXPECT_EQ(Destroy(0), 0u);
    }
    // Refused with every option: the device stays lost, and the next scene
    // tries again.
    fake.faults.createDeviceFails = true;
    // Create succeeds even now, because no Direct3D device is asked for until the validation.
    ASSERT_EQ(Create(0), 0u);
    EXPECT_EQ(Validate(0, GR_PENDING_ALL), 1u);
    EXPECT_EQ(Dx9DdiContext(0)->devLost, 1);
    fake.faults.createDeviceFails = false;
    // The clear opens a scene, which retries the creation before the clear runs; no further
    // validation is needed.
    EXPECT_EQ(Clear(0, 0xff000000), 0u);
    EXPECT_NE(Dx9DdiContext(0)->d3dDevice, nullptr);
    EXPECT_EQ(Dx9DdiContext(0)->devLost, 0);
}

// Sets metrics by number for the device's mode, opens the device and compares the presentation
// parameters the fake received. In the cases metric 15 drives the interval, 5 the multisampling,
// 10 and 11 the size, 0 the colour depth and 2 the lockable back buffer.
TEST_F(Dx9DeviceTest, PresentationSettingsFollowTheMetrics) {
    struct Case {
        const char* name;
        uint32_t mode;
        std::vector<std::pair<uint32_t, uint32_t>> metrics;
        uint32_t vendor;  // 0: the fake's
        uint32_t interval;
        uint32_t samples, quality;
        uint32_t width, height;  // 0: not checked
        D3DFORMAT format;        // D3DFMT_UNKNOWN: not checked
        uint32_t flags;
    };
    // Anti-alias value 3 asks for 4 samples on the fake's own adapter. On the adapter with vendor
    // 0x10de, which offers quality levels alone, the same value becomes the non-maskable type at
    // quality 2. An unset vsync metric is not the same as 0: unset gives the default interval, 0
    // gives immediate presentation.
    const Case cases[] = {
        {"vsync unset", 2, {}, 0, D3DPRESENT_INTERVAL_DEFAULT, 0, 0, 0, 0, D3DFMT_X8R8G8B8, 0},
        {"vsync on", 2, {{15, 1}}, 0, D3DPRESENT_INTERVAL_ONE, 0, 0, 0, 0, D3DFMT_UNKNOWN, 0},
        {"vsync off",
         2,
         {{15, 0}},
         0,
         D3DPRESENT_INTERVAL_IMMEDIATE,
         0,
         0,
         0,
         0,
         D3DFMT_UNKNOWN,
         0},
        {"anti-alias 3", 2, {{5, 3}}, 0, 0, 4, 0, 0, 0, D3DFMT_UNKNOWN, 0},
        {"anti-alias 3 by quality",
         2,
         {{5, 3}},
         0x10de,
         0,
         D3DMULTISAMPLE_NONMASKABLE,
         2,
         0,
         0,
         D3DFMT_UNKNOWN,
         0},
        {"window size", 2, {{10, 800}, {11, 600}}, 0, 0, 0, 0, 800, 600, D3DFMT_UNKNOWN, 0},
        {"zero-sized window", 0, {{10, 0}, {11, 0}}, 0, 0, 0, 0, 1, 1, D3DFMT_UNKNOWN, 0},
        {"full screen at 16 bits", 0, {{0, 16}}, 0, 0, 0, 0, 1920, 1080, D3DFMT_R5G6B5, 0},
        {"dialog boxes",
         2,
         {{2, 1}},
         0,
         0,
         0,
         0,
         0,
         0,
         D3DFMT_UNKNOWN,
         D3DPRESENTFLAG_LOCKABLE_BACKBUFFER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.adapters[0] = CDx9FakeAdapter();
        if (c.vendor) {
            fake.adapters[0].SetIds(c.vendor, 0x0400, 6, 14, 11, 6000);
            // With no plain sample counts left, the multisampling has to come from the 4
            // non-maskable levels, whose valid qualities are 0 to 3.
            fake.adapters[0].sampleCounts.clear();  // quality levels only
            fake.adapters[0].nonMaskableLevels = 4;
        }
        // The new ids and sample counts take effect once the adapter record is read again, so this
        // must come after them and before Open.
        Dx9BindShutdown();
        scripted.metrics.clear();
        scripted.mode = c.mode;
        for (auto [metric, value] : c.metrics)
            scripted.metrics[{c.mode, metric}] = value;
        ASSERT_EQ(Open(0), 0u);
        EXPECT_EQ(fake.params.PresentationInterval, c.interval);
        EXPECT_EQ(uint32_t(fake.params.MultiSampleType), c.samples);
        EXPECT_EQ(fake.params.MultiSampleQuality, c.quality);
        EXPECT_EQ(fake.params.Windowed, c.mode != GR_MODE_FULLSCREEN ? 1 : 0);
        EXPECT_EQ(fake.params.Flags, c.flags);
        if (c.width) {
            EXPECT_EQ(fake.params.BackBufferWidth, c.width);
            EXPECT_EQ(fake.params.BackBufferHeight, c.height);
            // The size in use is written back to the metric. For the zero-sized window the metric
            // starts at 0 and must read 1 afterwards, like the back buffer.
            EXPECT_EQ(Metric(c.mode, DX9_METRIC_WIDTH), c.width);
        }
        if (c.format != D3DFMT_UNKNOWN) {
            EXPECT_EQ(fake.params.BackBufferFormat, c.format);
        }
        if (c.format == D3DFMT_R5G6B5) {
            EXPECT_EQ(Metric(0, DX9_METRIC_COLOR_BITS), 16u);
        }
        EXPECT_EQ(Destroy(0), 0u);
    }
}

// Gamma is 16.16 fixed point, so 65536 is 1.0. If the computed ramp equals the current one, its
// last entry is lowered by one, from 65535 to 65534, so that the ramp passed on always differs
// from the one in force.
TEST_F(Dx9DeviceTest, GammaRampIsNeverTheOneInForce) {
    D3DGAMMARAMP identity{}, ramp{}, other{};
    // Multiplying by 257 spreads 0 to 255 over the whole 16-bit range: 255 * 257 is exactly 65535.
    for (uint32_t i = 0; i < 256; ++i)
        identity.red[i] = identity.green[i] = identity.blue[i] = uint16_t(i * 257);
    struct Case {
        uint32_t gamma;
        const D3DGAMMARAMP* current;
        uint16_t last, middle;  // entries 255 and 128
    };
    // For gamma 2.0 the exponent is 1/2, so the middle entry rises from 32896 to 46431, while
    // entry 0 stays 0 and entry 255 stays 65535.
    const Case cases[] = {
        {65536, &other, 65535, 128 * 257},
        {0, &other, 65535, 128 * 257},  // 0 is 1.0
        {65536, &identity, 65534, 128 * 257},
        {2 * 65536, &other, 65535, 46431},  // floor(65535 * (128/255)^0.5)
    };
    for (const Case& c : cases) {
        Dx9DeviceGammaRamp(c.gamma, *c.current, &ramp);
        EXPECT_EQ(ramp.red[255], c.last) << c.gamma;
        EXPECT_EQ(ramp.blue[255], c.last) << c.gamma;
        EXPECT_EQ(ramp.green[128], c.middle) << c.gamma;
        EXPECT_EQ(ramp.red[0], 0u) << c.gamma;
    }
    // Through the device: only with full-screen gamma and a gamma metric.
    fake.adapters[0].caps.Caps2 |= D3DCAPS2_FULLSCREENGAMMA;
    // The display already holds the ramp that gamma 1.0 produces, so the device must send the
    // variant ending in 65534. Entry 254 keeps its plain value, 65278, which shows that the change
    // is confined to the end.
    fake.gamma = identity;
    scripted.metrics[{GR_MODE_WINDOWED, DX9_METRIC_GAMMA}] = 65536;
    ASSERT_EQ(Open(0), 0u);
    EXPECT_EQ(fake.calls["SetGammaRamp"], 1u);
    EXPECT_EQ(fake.gamma.green[255], 65534u);
    EXPECT_EQ(fake.gamma.green[254], 254u * 257);
}

// Passes one pending bit at a time and counts the device calls it causes. The metrics set here
// differ from the values put into the context before a case, so a setting that changes shows that
// its bit was honoured, and one that stays shows that the metric was not read.
TEST_F(Dx9DeviceTest, PendingBitsChooseTheWork) {
    fake.adapters[0].caps.Caps2 |= D3DCAPS2_FULLSCREENGAMMA;
    scripted.metrics[{GR_MODE_WINDOWED, DX9_METRIC_GAMMA}] = 65536;
    scripted.metrics[{GR_MODE_WINDOWED, DX9_METRIC_FRAME_LIMIT}] = 50;
    scripted.metrics[{GR_MODE_WINDOWED, DX9_METRIC_SHADER_QUALITY}] = 1;
    scripted.metrics[{GR_MODE_WINDOWED, DX9_METRIC_MIP_FILTER}] = 1;
    ASSERT_EQ(Open(0), 0u);
    DxContext* context = Dx9DdiContext(0);
    struct Case {
        uint32_t flags;
        uint32_t resets, gammas, viewports, adapterModes;
        uint32_t minFrameMs, shaderQuality, mipFiltering;
    };
    // Bit 0x10 turns the frame limit of 50 per second into 1000 / 50 = 20 ms. Bit 0x2000 asks for
    // a reset, a viewport and a ramp, yet the ramp is sent once. Bit 0x400 adds no work to what
    // flags 0 does.
    const Case cases[] = {
        {0, 0, 0, 0, 1, 0, 3, 0},  // windowed: the adapter mode is always read
        {0x10, 0, 0, 0, 1, 20, 3, 0},
        {0x1, 1, 1, 0, 1, 0, 3, 0},  // a reset builds the ramp again
        {0x400, 0, 0, 0, 1, 0, 3, 0},
        {0x20, 0, 1, 0, 1, 0, 3, 0},
        {0x40000, 0, 0, 1, 1, 0, 3, 0},
        {0x2000, 1, 1, 1, 1, 0, 3, 0},  // the reset's ramp is not built twice
        {0x1000, 0, 0, 0, 1, 0, 1, 0},
        {0x20000, 0, 0, 0, 1, 0, 3, 1},
    };
    for (const Case& c : cases) {
        // These are put back for every case, because a value taken over by an earlier one would
        // hide whether the present bit reads its metric.
        context->minFrameMs = 0;
        context->shaderQuality = 3;
        context->mipFiltering = 0;
        fake.calls.clear();
        EXPECT_EQ(Validate(0, c.flags), 0u);
        EXPECT_EQ(fake.calls["Reset"], c.resets) << std::hex << c.flags;
        EXPECT_EQ(fake.calls["SetGammaRamp"], c.gammas) << std::hex << c.flags;
        EXPECT_EQ(fake.calls["SetViewport"], c.viewports) << std::hex << c.flags;
        EXPECT_EQ(fake.calls["GetAdapterDisplayMode"], c.adapterModes) << std::hex << c.flags;
        EXPECT_EQ(context->minFrameMs, c.minFrameMs) << std::hex << c.flags;
        EXPECT_EQ(context->shaderQuality, c.shaderQuality) << std::hex << c.flags;
        EXPECT_EQ(context->mipFiltering, c.mipFiltering) << std::hex << c.flags;
    }
}

// Loses the device with a render target bound, then lets the next clear recover it. The golden
// trace fixes the order in which objects are let go, the device is reset and the program is told.
TEST_F(Dx9DeviceTest, LossIsRecoveredAtTheNextScene) {
    scripted.textures[7].dims = {256, 256};
    scripted.textures[7].flags = DDI_TEXTURE_RENDER_TARGET;
    scripted.textures[7].formats = {GR_FORMAT_XRGB8888};
    ASSERT_EQ(Open(0), 0u);
    CDx9Buffer target;
    auto& set = target.Add<DdiCmdSetRenderTarget>(DDI_CMD_SET_RENDER_TARGET);
    set.colorId = 7;
    set.depthId = DDI_INVALID_ID;
    ASSERT_EQ(Run(0, target), 0u);
    fake.faults.lostFromFrame = 1;
    // Present answers 0 even though the device is lost in it; the loss is recorded in devLost and
    // dealt with at the next scene.
    ASSERT_EQ(Present(0), 0u);
    DxContext* context = Dx9DdiContext(0);
    ASSERT_EQ(context->devLost, 1);
    // Messages queued so far are thrown away, so the events gathered below come from the recovery
    // alone.
    DrainInput();

    // The display now refuses D24S8.
    fake.adapters[0].depthFormats = {D3DFMT_D16};
    // With D24S8 gone the reset has to settle for D16, so the stencil flag and its caps bit must
    // both be cleared by the recovery.
    std::vector<uint32_t> events;
    // Runs when the program is told of the reset. The marker puts that moment into the trace among
    // the device calls, and draining the input here shows that the reset message is already queued
    // by then.
    scripted.onReset = [&] {
        fake.trace.push_back("NotifyReset");
        CEvtQueue queue;
        OsMsg msg;
        while (OsInputGetMsg(&msg))
            if (msg.kind == OS_MSG_DEVICE_RESET)
                EventOsTranslate(&msg, &queue);
        CEvtQueueReader reader(&queue);
        uint32_t id, bytes;
        bool source;
        while (reader.Next(&id, &bytes, &source))
            events.push_back(id);
    };
    fake.trace.clear();
    EXPECT_EQ(Clear(0, 0xff102030), 0u);
    Golden("LossAndRecovery", fake.trace);
    // Comparing the whole list also rules out a second reset event.
    EXPECT_EQ(events, std::vector<uint32_t>{EVENT_DEVICE_RESET});
    EXPECT_EQ(scripted.resets, 1u);
    EXPECT_EQ(context->devLost, 0);
    EXPECT_EQ(context->stencil, 0u);
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, DX9_METRIC_CAPS) & DX9_CAPS_REPORT_STENCIL, 0u);
    // The clear that started the recovery is carried out on the new back buffer, not dropped.
    EXPECT_EQ(fake.backBuffer[0], 0xff102030u);
}

// The core validates with only its own pending bits (a new title, say): a
// lost device is reset all the same, and a reset that fails is the answer.
TEST_F(Dx9DeviceTest, ValidationOfALostDeviceResetsIt) {
    ASSERT_EQ(Open(0), 0u);
    fake.faults.lostFromFrame = 1;
    ASSERT_EQ(Present(0), 0u);
    DxContext* context = Dx9DdiContext(0);
    ASSERT_EQ(context->devLost, 1);
    fake.faults.resetFails = true;
    fake.calls.clear();
    // The title bit asks for no reset by itself; it is devLost that brings one about.
    EXPECT_NE(Validate(0, GR_PENDING_TITLE), 0u);
    EXPECT_EQ(fake.calls["Reset"], 2u);  // both depth formats tried
    EXPECT_EQ(context->devLost, 1);
    // A failed reset must not be announced, since the program would restore its resources on a
    // device that is still lost. The notice comes with the success below.
    EXPECT_EQ(scripted.resets, 0u);
    fake.faults.resetFails = false;
    EXPECT_EQ(Validate(0, GR_PENDING_TITLE), 0u);
    EXPECT_EQ(context->devLost, 0);
    EXPECT_EQ(scripted.resets, 1u);
    EXPECT_EQ(Present(0), 0u);
    EXPECT_EQ(fake.presents, 1u);
}

// Window notices can arrive from within Reset, while a validation is still at work. Moves and
// sizes must then not count as changes, and a display change is saved for later, so that a
// validation does not start another one inside itself.
TEST_F(Dx9DeviceTest, NoticesDuringAValidationWaitForTheNext) {
    ASSERT_EQ(Open(0), 0u);
    DxContext* context = Dx9DdiContext(0);
    // Opening the device reports metrics too; they are cleared so that the loop below sees those
    // of this validation.
    scripted.reports.clear();
    scripted.pending = 0;
    // While the device resets, the window moves and the display changes.
    fake.onCall = [&](const std::string& name) {
        if (name != "Reset")
            return;
        EXPECT_TRUE(Dx9DeviceIsUpdating());
        Dx9DeviceWindowEvent({GR_WINDOW_EVENT_MOVE, 40, 50}, context->devWindow, context);
        Dx9DeviceWindowEvent({GR_WINDOW_EVENT_SIZE, 640, 480}, context->devWindow, context);
        Dx9DeviceWindowEvent({GR_WINDOW_EVENT_DISPLAY_CHANGE, 0, 0}, context->devWindow, context);
    };
    EXPECT_EQ(Validate(0, DX9_PENDING_FULL), 0u);
    // The hook has to go before the second validation, whose Reset would otherwise save another
    // display change and leave savedPending set.
    fake.onCall = nullptr;
    EXPECT_EQ(fake.calls["Reset"], 1u);
    // Of the three notices just the display change is kept, and the core's own pending bits stay
    // untouched.
    EXPECT_EQ(context->savedPending, DX9_PENDING_DISPLAY_CHANGE);
    EXPECT_EQ(scripted.pending, 0u);
    for (const DdiScriptedReport& report : scripted.reports)
        EXPECT_EQ(report.changed, 0u) << report.metric;
    // The saved display change is the next validation's full update.
    EXPECT_EQ(Validate(0, 0), 0u);
    EXPECT_EQ(fake.calls["Reset"], 2u);
    EXPECT_EQ(context->savedPending, 0u);
}

// Outside a validation a window notice becomes two metric reports marked as changed, plus a
// pending bit for the core.
TEST_F(Dx9DeviceTest, MovesAndSizesAreReportedAsChanges) {
    ASSERT_EQ(Open(0), 0u);
    DxContext* context = Dx9DdiContext(0);
    struct Case {
        uint32_t coreMode;  // the core's current mode
        EGrWindowEvent event;
        std::vector<DdiScriptedReport> reports;
        uint32_t pending;
    };
    // A report lists mode, metric, value and the changed mark, so {2, 6, 40, 1} is metric 6 of
    // mode 2 set to 40. A move leaves 0x400 pending and a size 0x2000, the bit that leads to a
    // reset in the pending-bit cases above.
    const Case cases[] = {
        {GR_MODE_WINDOWED, GR_WINDOW_EVENT_MOVE, {{2, 6, 40, 1}, {2, 7, 50, 1}}, 0x400},
        {GR_MODE_WINDOWED, GR_WINDOW_EVENT_SIZE, {{2, 10, 40, 1}, {2, 11, 50, 1}}, 0x2000},
        // Reported for the device's mode: another mode in the core keeps
        // its pending bits.
        {GR_MODE_FULLSCREEN, GR_WINDOW_EVENT_SIZE, {{2, 10, 40, 1}, {2, 11, 50, 1}}, 0},
    };
    for (const Case& c : cases) {
        scripted.mode = c.coreMode;
        scripted.reports.clear();
        scripted.pending = 0;
        Dx9DeviceWindowEvent({c.event, 40, 50}, context->devWindow, context);
        EXPECT_EQ(scripted.reports, c.reports) << c.event;
        EXPECT_EQ(scripted.pending, c.pending) << c.event;
    }
}

// The switch to full screen is tried with the wanted refresh rate, then with rate 0, and then
// given up for windowed mode. Whatever the outcome, the device must end up usable and the core's
// mode must match the device's.
TEST_F(Dx9DeviceTest, MaximiseFallsBackStepByStep) {
    struct Case {
        const char* name;
        bool refuseRefresh;  // full screen at 75 Hz is refused
        bool refuseFullScreen;
        uint32_t mode;     // in the end
        uint32_t refresh;  // metric 8 of full screen in the end
    };
    // When both attempts are refused the refresh metric reads 75 again, although it was set to 0
    // for the second attempt. A failed switch thus leaves the wanted rate for the next try.
    const Case cases[] = {
        {"accepted", false, false, GR_MODE_FULLSCREEN, 75},
        {"at the default refresh rate", true, false, GR_MODE_FULLSCREEN, 0},
        {"back to windowed", true, true, GR_MODE_WINDOWED, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second case leaves the refresh metric at 0 and a case may end in another mode, so
        // both are set afresh.
        scripted.metrics.clear();
        scripted.mode = GR_MODE_WINDOWED;
        scripted.metrics[{GR_MODE_FULLSCREEN, DX9_METRIC_REFRESH}] = 75;
        ASSERT_EQ(Open(0), 0u);
        DxContext* context = Dx9DdiContext(0);
        // Windowed parameters are always accepted, so the way back stays open. With refuseRefresh
        // alone, 75 Hz is refused and rate 0 passes.
        fake.refuse = [&](const D3DPRESENT_PARAMETERS& params) {
            return !params.Windowed &&
                   (c.refuseFullScreen || (c.refuseRefresh && params.FullScreen_RefreshRateInHz));
        };
        scripted.reports.clear();
        Dx9DeviceWindowEvent({GR_WINDOW_EVENT_FULLSCREEN, 0, 0}, context->devWindow, context);
        const DdiScriptedReport noRefresh = {GR_MODE_FULLSCREEN, DX9_METRIC_REFRESH, 0, 1};
        // The drop to rate 0 is reported once when 75 Hz is refused, and not at all when it is
        // accepted.
        EXPECT_EQ(std::count(scripted.reports.begin(), scripted.reports.end(), noRefresh),
                  c.refuseRefresh ? 1 : 0);
        EXPECT_EQ(scripted.mode, c.mode);
        EXPECT_EQ(context->devMode, c.mode);
        EXPECT_EQ(context->devLost, 0);
        EXPECT_EQ(fake.params.Windowed, c.mode == GR_MODE_WINDOWED ? 1 : 0);
        EXPECT_EQ(Metric(GR_MODE_FULLSCREEN, DX9_METRIC_REFRESH), c.refresh);
        // Alt+Enter in full screen goes back.
        fake.refuse = nullptr;
        Dx9DeviceWindowEvent({GR_WINDOW_EVENT_WINDOWED, 0, 0}, context->devWindow, context);
        EXPECT_EQ(context->devMode, GR_MODE_WINDOWED);
        EXPECT_EQ(Destroy(0), 0u);
    }
}

TEST_F(Dx9DeviceTest, DeviceCommands) {
    ASSERT_EQ(Open(0), 0u);
    DxContext* context = Dx9DdiContext(0);
    const uint32_t caps = context->device.caps;
    ASSERT_TRUE(caps & DX9_CAPS_VERTEX_SHADERS);
    // Disabling vertex shaders takes their constants with them.
    CDx9Buffer disable;
    disable.Add<DdiCmdDisableCaps>(DDI_CMD_DISABLE_CAPS).mask = DX9_CAPS_VERTEX_SHADERS;
    EXPECT_EQ(Run(0, disable), 0u);
    EXPECT_EQ(context->device.caps, caps & ~(DX9_CAPS_VERTEX_SHADERS | DX9_CAPS_VS_CONSTANTS));
    // The metric follows the reduced caps at once. The stencil bit is added for the report, as it
    // depends on the depth buffer.
    EXPECT_EQ(Metric(GR_MODE_WINDOWED, DX9_METRIC_CAPS),
              context->device.caps | DX9_CAPS_REPORT_STENCIL);
    CDx9Buffer refused;
    // The HAL bit is not one that may be disabled: the command fails and the caps stay as they
    // were.
    refused.Add<DdiCmdDisableCaps>(DDI_CMD_DISABLE_CAPS).mask = DX9_CAPS_HAL;
    EXPECT_EQ(Run(0, refused), DDI_RESULT_FAILED);
    EXPECT_TRUE(context->device.caps & DX9_CAPS_HAL);

    // A reset resets and tells the program; not when the adapter forbids it.
    CDx9Buffer reset;
    reset.Add<DdiCmdReset>(DDI_CMD_RESET);
    fake.calls.clear();
    EXPECT_EQ(Run(0, reset), 0u);
    EXPECT_EQ(fake.calls["Reset"], 1u);
    EXPECT_EQ(scripted.resets, 1u);
    context->device.compatFlags |= DX9_COMPAT_NO_RESET_COMMAND;
    // The command still answers 0 when the adapter forbids it. The count was not cleared, so 1
    // means that no second Reset took place.
    EXPECT_EQ(Run(0, reset), 0u);
    EXPECT_EQ(fake.calls["Reset"], 1u);

    // The window goes; the device stays until destroyed.
    CDx9Buffer destroyWindow;
    destroyWindow.Add<DdiCmdDestroyWindow>(DDI_CMD_DESTROY_WINDOW);
    EXPECT_EQ(Run(0, destroyWindow), 0u);
    EXPECT_EQ(context->devWindow, nullptr);
    EXPECT_EQ(context->devMode, GR_MODE_HIDDEN);
    EXPECT_EQ(Validate(0, GR_PENDING_ALL), 0u);  // nothing without a window
    // Without a window presenting has nothing to do and still succeeds, so a stream that goes on
    // after the window is destroyed does not fail.
    EXPECT_EQ(Present(0), 0u);
    EXPECT_EQ(Destroy(0), 0u);
    // The device outlived its window, so it is this destroy that must release the remaining
    // objects.
    EXPECT_EQ(fake.liveObjects, 0u);
}

TEST(Dx9DeviceInfoTest, CrashReportSection) {
    D3DADAPTER_IDENTIFIER9 id{};
    id.VendorId = 0x10de;
    id.DeviceId = 0x0421;
    // The version packs four 16-bit parts, highest first: 6, 14, 11 and 7. The text pads the last
    // two to four digits, giving 6.14.0011.0007.
    id.DriverVersion = uint64_t(6) << 48 | uint64_t(14) << 32 | uint64_t(11) << 16 | 7;
    // The twelve characters are copied without a terminator; the zeroed structure supplies it.
    std::memcpy(id.Description, "Fake adapter", 12);
    char text[512];
    // Video memory is passed in bytes and printed in megabytes, so 512 shifted left by 20 reads
    // 512 MB.
    Dx9DeviceInfoText(id, 0x4001, 512u << 20, text, sizeof(text));
    EXPECT_STREQ(
        text,
        "VendorId    = 0x10de\r\nDeviceId    = 0x0421\r\nVersion     = 6.14.0011.0007\r\n"
        "Description = Fake adapter\r\nCompat      = 0x00004001\r\nVidMem      = 512 MB\r\n");
}

}  // namespace
