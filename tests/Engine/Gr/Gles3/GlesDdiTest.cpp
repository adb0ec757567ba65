// The GLES back end on the recording fake GL, driven record by record with a
// services table of the test's own: the walk and its results, the context
// table, creation and validation against the render window, window events,
// clear, viewport, render targets, read-back, fog, haze and the cursor.
#include "Engine/Gr/Gles3/GlesDdi.h"

#include "Engine/Gr/Gles3/GlesContext.h"
#include "Engine/Gr/Gles3/GlesMaterial.h"
#include "tests/TestUtil/Gr/FakeGl.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// The device side of the services table: metrics per mode, the mode, and
// the cursor textures.
struct FakeDevice {
    std::map<uint32_t, uint32_t> metrics;  // of the current mode
    uint32_t mode = GR_WINDOW_MODE_WINDOWED;
    struct SetMetric {
        uint32_t mode, metric, value, changed;
        bool operator==(const SetMetric&) const = default;
    };
    // Every DeviceSetMetric call is kept in call order, whichever mode it names, until a test
    // clears the list.
    std::vector<SetMetric> reported;
    std::function<void()> onSetMode;  // runs inside a validation
    Coord2u cursorDims = {32, 32};
    uint8_t cursorAlpha = 255;
    std::vector<uint32_t> bltFormats;
};
// The callbacks below capture nothing, so they reach the running test's device through this
// pointer. SetUp sets it and TearDown clears it after the last destroy, so a callback raised while
// a device goes down still finds it.
FakeDevice* s_device;

DdiCallbacks MakeDdiCallbacks() {
    // Entries not set below stay value-initialised, so a back end path that calls another service
    // needs an entry added here first.
    DdiCallbacks cb{};
    cb.DeviceGetMetric = [](uint32_t, uint32_t metric, uint32_t* value) {
        // A metric the test never set and the back end never reported is answered with false, and
        // the output is left untouched.
        auto found = s_device->metrics.find(metric);
        if (found == s_device->metrics.end())
            return false;
        *value = found->second;
        return true;
    };
    cb.DeviceSetMetric = [](uint32_t, uint32_t mode, uint32_t metric, uint32_t value,
                            uint32_t changed) {
        s_device->reported.push_back({mode, metric, value, changed});
        // Only metrics of the current mode are stored, so a later DeviceGetMetric reads back what
        // the back end reported. After a size event of 50 x 40 in windowed mode, metrics 10 and 11
        // are 50 and 40 for the next validation.
        if (mode == s_device->mode)
            s_device->metrics[metric] = value;
    };
    cb.DeviceGetMode = [](uint32_t, uint32_t* mode) {
        *mode = s_device->mode;
        return true;
    };
    cb.DeviceSetMode = [](uint32_t, uint32_t, uint32_t) {
        // The mode itself is not changed here. The call serves as a hook: whatever a test puts in
        // onSetMode runs while the validation is still under way.
        if (s_device->onSetMode)
            s_device->onSetMode();
    };
    cb.DeviceGetTitle = [](uint32_t) { return "Test"; };
    cb.DeviceGetParentWindow = [](uint32_t) { return uintptr_t(0); };
    cb.TextureIsValid = [](uint32_t) { return true; };
    cb.TextureGetDesc = [](uint32_t, Coord2u* dims, uint32_t* levels, uint32_t* flags) {
        *dims = s_device->cursorDims;
        *levels = 1;
        *flags = 0;
    };
    cb.TextureBlt = [](uint32_t, void* bits, uint32_t format, uint32_t pitch, uint32_t) {
        s_device->bltFormats.push_back(format);
        // This fills 32 rows whatever the texture's size, so bits must hold pitch * 32 bytes.
        // Format 12 is filled with cursorAlpha and other formats with 0x7F.
        std::memset(bits, format == 12 ? s_device->cursorAlpha : 0x7F, pitch * 32);
        return true;
    };
    return cb;
}

// Builds a zeroed record whose header carries its own size and the command. Nothing ties T to the
// type passed in, so the caller has to pair them; fields a test does not set are sent as zero.
template <class T>
T Record(uint32_t type) {
    T record{};
    record.hdr = {sizeof(T), type};
    return record;
}

class GlesDdiTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_device = &device;
    }
    void TearDown() override {
        // Devices go from the highest slot down, with the table size read once before it shrinks.
        // With devices at 0 and 3, destroying 3 leaves one slot, and the loop still asks for 2 and
        // 1, which have to answer null.
        for (uint32_t index = GlesDdiContextTableSize(); index-- > 0;)
            if (GlesDdiGetContext(index))
                Run(index, Record<DdiCmdDestroy>(DDI_CMD_DESTROY));
        EXPECT_EQ(GlesDdiContextTableSize(), 0u);
        s_device = nullptr;
    }
    // Sends a buffer holding just this record, so the result of the walk is the result of the
    // record. The size comes from the static type T, which must be the full record type.
    template <class T>
    uint32_t Run(uint32_t index, const T& record) {
        return GlesDdiExecute(index, sizeof(record), &record);
    }
    // The record carries the address of the fixture's callback table. A refused creation is
    // reported only by the result, so callers check it before they use the slot.
    uint32_t Create(uint32_t index = 0, uint32_t adapter = 0) {
        auto create = Record<DdiCmdCreate>(DDI_CMD_CREATE);
        create.adapter = adapter;
        DdiAddrSet(create.callbacks, &callbacks);
        return Run(index, create);
    }
    // The flags travel in the record's pending field. With 0 the record asks for nothing itself,
    // which lets a test see what the context had left to apply.
    uint32_t Validate(uint32_t flags, uint32_t index = 0) {
        auto validate = Record<DdiCmdValidate>(DDI_CMD_VALIDATE);
        validate.pending = flags;
        return Run(index, validate);
    }
    // A device on a pbuffer of the given size.
    GlContext* Open(uint32_t width, uint32_t height) {
        // The size has to be in the metrics before the validation, which reads it from there to
        // make the pbuffer.
        device.metrics[10] = width;
        device.metrics[11] = height;
        // A fatal assertion cannot be used in a function that returns a value, so a failure here
        // is recorded and the function goes on. The pointer returned may then be null.
        EXPECT_EQ(Create(), DDI_RESULT_OK);
        // Every bit but 0x80000 is set.
        EXPECT_EQ(Validate(0xFFF7FFFF), DDI_RESULT_OK);
        // Drops the calls of creation and validation, so a test sees only the GL calls it causes
        // itself. The metrics reported so far stay in device.reported.
        gl.Clear();
        return GlesDdiGetContext(0);
    }

    CFakeGl gl;
    FakeDevice device;
    DdiCallbacks callbacks = MakeDdiCallbacks();
};

TEST_F(GlesDdiTest, WalkRunsEveryRecordAndAnswersTheLast) {
    const auto modes = Record<DdiCmdEnumerateMode>(DDI_CMD_ENUMERATE_MODE);
    auto enumerate = Record<DdiCmdEnumerate>(DDI_CMD_ENUMERATE);
    const auto clear = Record<DdiCmdClear>(DDI_CMD_CLEAR);
    // The destroy record only lends its layout here; the type in the header is what picks the
    // command.
    const auto unused = Record<DdiCmdDestroy>(DDI_CMD_UNUSED_19);
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> records;
        uint32_t result;
    };
    // Copies a record's raw bytes, so that records of different types can be joined into one
    // command buffer.
    auto bytes = [](const auto& record) {
        const auto* p = reinterpret_cast<const uint8_t*>(&record);
        return std::vector<uint8_t>(p, p + sizeof(record));
    };
    // The header comes first and starts with the size, so on a little-endian machine byte 0 is the
    // low byte of that size. Changing it leaves the command type as it was.
    std::vector<uint8_t> torn = bytes(clear);
    torn[0] = 40;  // claims more than the buffer holds
    const Case cases[] = {
        {"empty buffer", {}, DDI_RESULT_OK},
        {"modes are not listed", {bytes(modes)}, DDI_RESULT_NOT_AVAILABLE},
        {"last succeeds", {bytes(modes), bytes(enumerate)}, DDI_RESULT_OK},
        {"last fails", {bytes(enumerate), bytes(modes)}, DDI_RESULT_NOT_AVAILABLE},
        {"no device at the index", {bytes(clear)}, DDI_RESULT_NO_CONTEXT},
        {"after a probe dropped the slot", {bytes(enumerate), bytes(clear)}, DDI_RESULT_NO_CONTEXT},
        {"a record past the end", {bytes(enumerate), torn}, DDI_RESULT_FAILED},
    };
    CLogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The records are laid end to end, as the walk expects them. In the first case the vector
        // stays empty and its data pointer may be null, so a size of 0 has to be enough to end the
        // walk.
        std::vector<uint8_t> buffer;
        for (const auto& record : c.records)
            buffer.insert(buffer.end(), record.begin(), record.end());
        EXPECT_EQ(GlesDdiExecute(0, uint32_t(buffer.size()), buffer.data()), c.result);
    }
    EXPECT_EQ(Run(0, enumerate), DDI_RESULT_OK);
    EXPECT_EQ(GlesDdiContextTableSize(), 0u);  // a probe leaves no table behind
    // A command without a device or with one in another slot.
    ASSERT_EQ(Create(), DDI_RESULT_OK);
    // Slot 0 now has a device, so the answer is a failed command and not a missing context as in
    // the cases above.
    EXPECT_EQ(Run(0, unused), DDI_RESULT_FAILED);
    EXPECT_EQ(Run(1, clear), DDI_RESULT_NO_CONTEXT);
    // The index lies far past the one-slot table, so it has to be checked against the table's size
    // before the slot is read.
    EXPECT_EQ(GlesDdiExecute(100000, sizeof(clear), &clear), DDI_RESULT_NO_CONTEXT);
}

TEST_F(GlesDdiTest, EnumerationAndCreationNeedTheLibrariesAndAdapterZero) {
    uint32_t flags = 0;
    char16_t name[8] = {};
    auto enumerate = Record<DdiCmdEnumerate>(DDI_CMD_ENUMERATE);
    DdiAddrSet(enumerate.flags, &flags);
    enumerate.nameChars = 8;
    DdiAddrSet(enumerate.name, name);
    EXPECT_EQ(Run(0, enumerate), DDI_RESULT_OK);
    EXPECT_EQ(flags, GLES_CAPS);
    // The capacity of 8 includes the terminator: seven characters of the name fit, the last of
    // them a space, and the zero takes the eighth place.
    EXPECT_EQ(name[7], 0);
    EXPECT_EQ(std::u16string(name), u"OpenGL ");
    enumerate.adapter = 1;
    EXPECT_EQ(Run(0, enumerate), DDI_RESULT_NO_CONTEXT);
    EXPECT_EQ(Create(0, 1), DDI_RESULT_NO_CONTEXT);
    // The result is left unchecked, since this only makes sure that slot 0 is empty for the
    // creation further down.
    Run(0, Record<DdiCmdDestroy>(DDI_CMD_DESTROY));

    GrGlApi empty{};
    // The empty table stands for libraries that offer no functions. It is a local object, so the
    // previous table must be back before the test returns; the checks in between are EXPECTs
    // because an ASSERT would leave early and skip that.
    const GrGlApi* previous = GrGlApiInstall(&empty);
    enumerate.adapter = 0;
    EXPECT_EQ(Run(0, enumerate), DDI_RESULT_NO_CONTEXT);
    EXPECT_EQ(Create(), DDI_RESULT_UNAVAILABLE);
    EXPECT_EQ(Run(0, Record<DdiCmdDestroy>(DDI_CMD_DESTROY)), DDI_RESULT_OK);
    GrGlApiInstall(previous);
}

TEST_F(GlesDdiTest, TableGrowsToTheHighestDeviceAndDropsTrailingEmptySlots) {
    ASSERT_EQ(Create(0), DDI_RESULT_OK);
    // Slots 1 and 2 come into being empty, since the table reaches up to the highest index in use:
    // 3 + 1 = 4 slots.
    ASSERT_EQ(Create(3), DDI_RESULT_OK);
    EXPECT_EQ(GlesDdiContextTableSize(), 4u);
    EXPECT_EQ(Create(3), DDI_RESULT_NO_CONTEXT);  // the slot is taken
    EXPECT_EQ(Run(3, Record<DdiCmdDestroy>(DDI_CMD_DESTROY)), DDI_RESULT_OK);
    // Removing the device at 3 also drops the empty slots 2 and 1 below it, back to the device at
    // 0.
    EXPECT_EQ(GlesDdiContextTableSize(), 1u);
    EXPECT_EQ(Run(0, Record<DdiCmdDestroy>(DDI_CMD_DESTROY)), DDI_RESULT_OK);
    EXPECT_EQ(GlesDdiContextTableSize(), 0u);
}

TEST_F(GlesDdiTest, ValidationSizesThePbufferAndReportsTheDeviceMetrics) {
    device.metrics[10] = 64;
    device.metrics[11] = 32;
    device.metrics[15] = 0;
    ASSERT_EQ(Create(), DDI_RESULT_OK);
    // Both logs are emptied after the creation, so the checks that follow see only what the
    // validation does.
    gl.Clear();
    device.reported.clear();
    ASSERT_EQ(Validate(0xFFF7FFFF), DDI_RESULT_OK);
    GlContext* context = GlesDdiGetContext(0);
    EXPECT_EQ(context->bbWidth, 64);
    EXPECT_EQ(context->bbHeight, 32);
    EXPECT_EQ(gl.Calls({"eglCreatePbufferSurface", "eglSwapInterval", "glViewport"}),
              (std::vector<std::string>{"eglCreatePbufferSurface(ptr, 4, 64, 32)",
                                        "eglSwapInterval(ptr, 0)", "glViewport(0, 0, 64, 32)"}));
    // Window events raised by the validation itself are no changes.
    for (const FakeDevice::SetMetric& set : device.reported)
        EXPECT_EQ(set.changed, 0u) << set.metric;
    // Finds the first report of a metric for a mode. The result is 64 bits wide so that -1, for no
    // report at all, cannot be mistaken for any 32-bit value.
    auto reported = [&](uint32_t mode, uint32_t metric) {
        for (const FakeDevice::SetMetric& set : device.reported)
            if (set.mode == mode && set.metric == metric)
                return int64_t(set.value);
        return int64_t(-1);
    };
    // These three metrics have to be reported for modes 0, 1 and 2, not just the current one. The
    // fake stores values for the current mode only, which is why the list of reports is searched.
    for (uint32_t mode = 0; mode < 3; ++mode) {
        EXPECT_EQ(reported(mode, 25), 0x4000000);
        EXPECT_EQ(reported(mode, 23), 4096);
        EXPECT_EQ(reported(mode, 24), 4096);
    }
    EXPECT_EQ(reported(GR_WINDOW_MODE_WINDOWED, 19), GLES_CAPS);
    EXPECT_EQ(reported(GR_WINDOW_MODE_WINDOWED, 10), 64);

    // A size change re-makes the pbuffer; a title alone touches no surface.
    device.metrics[10] = 20;
    gl.Clear();
    // Only the width was changed, so the new pbuffer is 20 wide and keeps the height of 32.
    ASSERT_EQ(Validate(0x2000), DDI_RESULT_OK);
    EXPECT_EQ(gl.Calls({"eglCreatePbufferSurface"}),
              (std::vector<std::string>{"eglCreatePbufferSurface(ptr, 4, 20, 32)"}));
    gl.Clear();
    ASSERT_EQ(Validate(0x10000), DDI_RESULT_OK);
    EXPECT_TRUE(gl.Calls({"egl"}).empty());
}

// The shader flags of a validation start shader state again: the material
// objects, their programs and the cache go, to be made anew at their next
// use; other flags keep them.
TEST_F(GlesDdiTest, ShaderValidationDropsMaterialsAndTheirPrograms) {
    GlContext* context = Open(64, 32);
    ASSERT_NE(context, nullptr);
    // Asking for the materials creates them when they are absent, which makes this usable again
    // after each validation that dropped them. The planted program number 77 shows up in the
    // delete call.
    auto make = [&] {
        GlMaterials& materials = GlesMaterials(context);
        materials.programs[GlesProgramKey{5, 6, 0}].program = 77;
    };
    make();
    ASSERT_EQ(Validate(0x1000 | 0x8000), DDI_RESULT_OK);
    EXPECT_NE(context->materials, nullptr);
    EXPECT_TRUE(gl.Calls({"glDeleteProgram"}).empty());
    // 0x24000 is 0x4000 and 0x20000 together, so the flags are tried both at once and one by one.
    // Both at once must still delete the program a single time.
    for (uint32_t flags : {0x24000u, 0x4000u, 0x20000u}) {
        SCOPED_TRACE(flags);
        make();
        gl.Clear();
        ASSERT_EQ(Validate(flags), DDI_RESULT_OK);
        EXPECT_EQ(context->materials, nullptr);
        EXPECT_EQ(gl.Calls({"glDeleteProgram"}), (std::vector<std::string>{"glDeleteProgram(77)"}));
    }
}

TEST_F(GlesDdiTest, WindowEventsReportChangedMetricsOrWaitForTheValidation) {
    GlContext* context = Open(64, 32);
    IGrWindow* window = context->devWindow;
    struct Case {
        const char* name;
        GrWindowEvent event;
        bool duringValidation;
        std::vector<FakeDevice::SetMetric> reported;
        // The flags the context must hold right after the event, before another validation runs.
        uint32_t pending;
    };
    const uint32_t W = GR_WINDOW_MODE_WINDOWED;
    const Case cases[] = {
        {"move", {GR_WINDOW_EVENT_MOVE, 5, 6}, false, {{W, 6, 5, 1}, {W, 7, 6, 1}}, 0},
        {"size", {GR_WINDOW_EVENT_SIZE, 50, 40}, false, {{W, 10, 50, 1}, {W, 11, 40, 1}}, 0},
        {"move while validating", {GR_WINDOW_EVENT_MOVE, 5, 6}, true, {}, 0},
        {"size while validating", {GR_WINDOW_EVENT_SIZE, 50, 40}, true, {}, 0},
        {"display change while validating",
         {GR_WINDOW_EVENT_DISPLAY_CHANGE, 1, 0},
         true,
         {},
         0x2005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.reported.clear();
        uint32_t pending = 0;
        if (c.duringValidation) {
            // The validation below reaches DeviceSetMode, so this delivers the event in the middle
            // of it. The pending flags are copied here because the rest of the validation may
            // still change them.
            device.onSetMode = [&] {
                GlesDevWindowCallback(c.event, window, context);
                pending = context->pending;
                device.reported.clear();
            };
            ASSERT_EQ(Validate(0x10000), DDI_RESULT_OK);
            // The hook refers to locals of this round of the loop, and the Validate(0) below would
            // raise the event a second time if it stayed in place.
            device.onSetMode = nullptr;
        } else {
            GlesDevWindowCallback(c.event, window, context);
            pending = context->pending;
        }
        if (!c.duringValidation) {
            EXPECT_EQ(device.reported, c.reported);
        }
        EXPECT_EQ(pending, c.pending);
        // What a display change left is applied by the next validation.
        gl.Clear();
        ASSERT_EQ(Validate(0), DDI_RESULT_OK);
        EXPECT_EQ(context->pending, 0u);
        // A validation with no flags sets the viewport only when the event left something pending:
        // once for the display change, not at all for the other cases.
        EXPECT_EQ(gl.Calls({"glViewport"}).size(), c.pending ? 1u : 0u);
    }
    // Outside a validation a display change validates at once.
    gl.Clear();
    GlesDevWindowCallback({GR_WINDOW_EVENT_DISPLAY_CHANGE, 0, 0}, window, context);
    EXPECT_EQ(gl.Calls({"glViewport"}).size(), 1u);
}

TEST_F(GlesDdiTest, ClearStaysInTheViewportWithEveryChannelAndRestoresTheState) {
    GlContext* context = Open(64, 32);
    auto viewport = Record<DdiCmdSetViewport>(DDI_CMD_SET_VIEWPORT);
    // On the 64 x 32 target this gives x = 0.25 * 64 = 16, width = 0.5 * 64 = 32, y = 0 and height
    // = 0.5 * 32 = 16. GL also counts y upwards, so nothing is flipped.
    viewport.x0 = 0.25f;
    viewport.y0 = 0.0f;  // the bottom half: the unit rectangle runs y upwards
    viewport.x1 = 0.75f;
    viewport.y1 = 0.5f;
    viewport.applyNow = 1;
    ASSERT_EQ(Run(0, viewport), DDI_RESULT_OK);
    auto clear = Record<DdiCmdClear>(DDI_CMD_CLEAR);
    clear.flags = DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH;
    // The colour is packed as alpha, red, green, blue: 0x80 / 255 = 0.501961, 0xFF gives 1, 0x40 /
    // 255 = 0.25098 and 0x00 gives 0.
    clear.color = 0x80FF4000;
    // A colour mask a draw left off is turned on for the clear only.
    context->cache.colorMask = 0;
    ASSERT_EQ(Run(0, clear), DDI_RESULT_OK);
    // glClear ignores the viewport but obeys the scissor and the colour mask, so the viewport's
    // rectangle has to be set as scissor and the mask opened before it. 0xc11 is the scissor test,
    // and 0x4100 joins the colour bit 0x4000 with the depth bit 0x100.
    EXPECT_EQ(gl.Calls({"gl"}), (std::vector<std::string>{
                                    "glViewport(16, 0, 32, 16)",
                                    "glClearColor(1, 0.25098, 0, 0.501961)",
                                    "glColorMask(1, 1, 1, 1)",
                                    "glEnable(0xc11)",
                                    "glScissor(16, 0, 32, 16)",
                                    "glClear(0x4100)",
                                    "glDisable(0xc11)",
                                    "glColorMask(0, 0, 0, 0)",
                                }));
    // A GL error fails the clear, logged, and the state is still restored.
    gl.Clear();
    context->cache.colorMask = 0xF;
    CLogCapture log;
    // The list starts with a single entry for no error; the out-of-memory error is added only by
    // the replaced glClear itself.
    gl.glErrors = {GL_NO_ERROR};
    clear.flags = DDI_CLEAR_COLOR;
    auto failing = gl.api;
    // The replacement must be a plain function and cannot capture the fixture, hence the static.
    // It is assigned separately because a static initialiser runs once, and a repeated run of the
    // test would keep the address of a fixture already gone.
    static CFakeGl* fake;
    fake = &gl;
    failing.glClear = [](GLbitfield) { fake->glErrors.push_back(GL_OUT_OF_MEMORY); };
    const GrGlApi* previous = GrGlApiInstall(&failing);
    EXPECT_EQ(Run(0, clear), DDI_RESULT_FAILED);
    // The failing table is local to this test, so the former one goes back in before anything else
    // uses GL, the teardown included.
    GrGlApiInstall(previous);
    EXPECT_FALSE(context->cache.scissor);
    EXPECT_EQ(gl.Calls({"glDisable"}), (std::vector<std::string>{"glDisable(0xc11)"}));
}

TEST_F(GlesDdiTest, ClearScissorsOnlyAViewportOverPartOfTheTarget) {
    struct Case {
        const char* name;
        float viewport[4];  // unit rectangle, y upwards
        bool scissorOn;     // left on by a draw at (1, 2, 3, 4)
        std::vector<std::string> calls;
    };
    // On the 64 x 32 target the viewport from -0.5 to 1.5 spans x = -32 to 96 and covers
    // everything, so it needs no scissor, just like the whole target. The left half ends at 0.5 *
    // 64 = 32 and does need one.
    const Case cases[] = {
        {"whole target", {0, 0, 1, 1}, false, {"glClear(0x4000)"}},
        {"whole target, scissor left on",
         {0, 0, 1, 1},
         true,
         {"glDisable(0xc11)", "glClear(0x4000)", "glEnable(0xc11)"}},
        {"beyond the target", {-0.5f, 0, 1.5f, 1}, false, {"glClear(0x4000)"}},
        {"left half",
         {0, 0, 0.5f, 1},
         false,
         {"glEnable(0xc11)", "glScissor(0, 0, 32, 32)", "glClear(0x4000)", "glDisable(0xc11)"}},
        {"left half, scissor left on",
         {0, 0, 0.5f, 1},
         true,
         {"glScissor(0, 0, 32, 32)", "glClear(0x4000)", "glScissor(1, 2, 3, 4)"}},
    };
    GlContext* context = Open(64, 32);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto viewport = Record<DdiCmdSetViewport>(DDI_CMD_SET_VIEWPORT);
        viewport.x0 = c.viewport[0];
        viewport.y0 = c.viewport[1];
        viewport.x1 = c.viewport[2];
        viewport.y1 = c.viewport[3];
        viewport.applyNow = 1;
        ASSERT_EQ(Run(0, viewport), DDI_RESULT_OK);
        // The state is written straight into the cache, as if a draw had left it, so no GL call is
        // recorded for it. The rectangle is planted with the scissor off too; the clear then has
        // no need to send it back.
        context->cache.scissor = c.scissorOn;
        const int32_t drawRect[4] = {1, 2, 3, 4};
        std::memcpy(context->cache.scissorRect, drawRect, sizeof(drawRect));
        gl.Clear();
        auto clear = Record<DdiCmdClear>(DDI_CMD_CLEAR);
        clear.flags = DDI_CLEAR_COLOR;
        EXPECT_EQ(Run(0, clear), DDI_RESULT_OK);
        // The parenthesis in "glClear(" keeps glClearColor out of the list.
        EXPECT_EQ(gl.Calls({"glEnable", "glDisable", "glScissor", "glClear("}), c.calls);
        EXPECT_EQ(context->cache.scissor, c.scissorOn);
    }
}

TEST_F(GlesDdiTest, BackBufferTargetAndReadBackTopRowFirst) {
    GlContext* context = Open(4, 3);
    auto target = Record<DdiCmdSetRenderTarget>(DDI_CMD_SET_RENDER_TARGET);
    // With neither a depth nor a colour texture named, the target is the back buffer.
    target.depthId = DDI_INVALID_ID;
    target.colorId = DDI_INVALID_ID;
    // The 9 is a texture name planted in the context. A width of 8 against the back buffer's 4 is
    // mismatch enough, so the height is not set.
    context->depthTexture = 9;  // a depth texture of another size is forgotten
    context->depthWidth = 8;
    EXPECT_EQ(Run(0, target), DDI_RESULT_OK);
    EXPECT_EQ(context->depthTexture, 0u);
    context->depthTexture = 9;  // one of the back buffer's size is kept
    context->depthWidth = 4;
    context->depthHeight = 3;
    EXPECT_EQ(Run(0, target), DDI_RESULT_OK);
    EXPECT_EQ(context->depthTexture, 9u);
    auto clearDepth = Record<DdiCmdClear>(DDI_CMD_CLEAR);
    clearDepth.flags = DDI_CLEAR_DEPTH;
    EXPECT_EQ(Run(0, clearDepth), DDI_RESULT_OK);  // clearing the back buffer's depth forgets it
    EXPECT_EQ(context->depthTexture, 0u);

    // The conversion routine the read-back calls. It accepts only tightly packed rows of 4-byte
    // pixels; a failed assertion returns before the copy, so the pixels stay zero and the
    // comparison below has nothing valid to match.
    struct Sink {
        static void Convert(void* dest, uint32_t, const Coord2u* dims, const void* source,
                            uint32_t format, uint32_t width, uint32_t height, uint32_t pitch) {
            ASSERT_EQ(format, 24u);
            ASSERT_EQ(pitch, width * 4);
            ASSERT_EQ(dims->x, width);
            std::memcpy(dest, source, size_t(pitch) * height);
        }
    };
    std::vector<uint32_t> pixels(12);
    auto read = Record<DdiCmdReadPixels>(DDI_CMD_READ_PIXELS);
    DdiReadPixelsProc convert = Sink::Convert;
    // The pointer is copied byte for byte into the record, whose field must be at least as wide as
    // a function pointer.
    std::memcpy(&read.convert, &convert, sizeof(convert));
    read.format = 24;
    read.width = 4;
    read.height = 3;
    DdiAddrSet(read.bits, pixels.data());
    ASSERT_EQ(Run(0, read), DDI_RESULT_OK);
    // GL counts rows from the bottom and the result starts at the top, so with three rows output
    // row 0 must hold GL row 2 and output row 2 must hold GL row 0.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(pixels[size_t(y) * 4 + size_t(x)], FakeGlPixel(x, 2 - y)) << x << "," << y;
}

TEST_F(GlesDdiTest, FogAndHazeNeedAnEndBeyondTheStart) {
    struct Case {
        float start, end;
        uint32_t enabled;
        float params[4];
    };
    // The parameters are start, end, 1 / (end - start) and end / (end - start). For 10 to 30 that
    // is 1 / 20 = 0.05 and 30 / 20 = 1.5; for -5 to 0 it is 1 / 5 = 0.2 and 0. An empty or
    // reversed range would divide by zero or turn negative, and switches fog off.
    const Case fogCases[] = {
        {10, 30, 1, {10, 30, 0.05f, 1.5f}},
        {10, 10, 0, {}},
        {10, 5, 0, {}},
        {-5, 0, 1, {-5, 0, 0.2f, 0}},  // an end of 0 above the start is fog
    };
    // Haze keeps the start and the last two values of fog, but its second place holds 0.025, half
    // of 0.05, where fog has the end.
    const Case hazeCases[] = {
        {10, 30, 1, {10, 0.025f, 0.05f, 1.5f}},
        {10, 10, 0, {}},
        {10, 5, 0, {}},
    };
    GlContext* context = Open(4, 4);
    for (const Case& c : fogCases) {
        SCOPED_TRACE(testing::Message() << "fog " << c.start << ".." << c.end);
        auto fog = Record<DdiCmdSetFog>(DDI_CMD_SET_FOG);
        fog.color = 0xFF336699;
        fog.start = c.start;
        fog.end = c.end;
        ASSERT_EQ(Run(0, fog), DDI_RESULT_OK);
        EXPECT_EQ(context->fog.enabled, c.enabled);
        // The packed colour is stored even when the range switches fog off.
        EXPECT_EQ(context->fog.argb, 0xFF336699u);
        // The parameters are compared only for enabled fog, so the empty lists in the other cases
        // are never read.
        if (c.enabled) {
            for (int i = 0; i < 4; ++i)
                EXPECT_FLOAT_EQ(context->fog.params[i], c.params[i]) << i;
            // Red is 0x33 / 255 = 0.2 and alpha is 0xFF / 255 = 1.
            EXPECT_FLOAT_EQ(context->fog.color[0], 0.2f);
            EXPECT_FLOAT_EQ(context->fog.color[3], 1.0f);
        }
    }
    for (const Case& c : hazeCases) {
        SCOPED_TRACE(testing::Message() << "haze " << c.start << ".." << c.end);
        auto haze = Record<DdiCmdSetHaze>(DDI_CMD_SET_HAZE);
        haze.start = c.start;
        haze.end = c.end;
        ASSERT_EQ(Run(0, haze), DDI_RESULT_OK);
        EXPECT_EQ(context->haze.enabled, c.enabled);
        for (int i = 0; c.enabled && i < 4; ++i)
            EXPECT_FLOAT_EQ(context->haze.params[i], c.params[i]) << i;
    }
}

TEST_F(GlesDdiTest, CursorTexturesAre32By32AndReadAsAlphaThenColour) {
    Open(4, 4);
    struct Case {
        const char* name;
        Coord2u dims;
        std::vector<uint32_t> formats;
        bool refused;
    };
    // A texture of the right size is read twice, first in format 12 and then in format 0. Any
    // other size, smaller ones included, must be refused before the first read, since the fake's
    // blit writes 32 rows regardless.
    const Case cases[] = {
        {"32 x 32", {32, 32}, {12, 0}, false},
        {"64 x 64 overflows the cursor", {64, 64}, {}, true},
        {"16 x 32", {16, 32}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture of its own for each case keeps the lines of an earlier refusal out of the
        // count.
        CLogCapture log;
        device.cursorDims = c.dims;
        device.bltFormats.clear();
        auto cursor = Record<DdiCmdSetCursor>(DDI_CMD_SET_CURSOR);
        cursor.textureId = 3;
        // A refused texture does not fail the command. The refusal shows only in the log line and
        // in the absence of reads.
        EXPECT_EQ(Run(0, cursor), DDI_RESULT_OK);
        EXPECT_EQ(device.bltFormats, c.formats);
        size_t refusals = 0;
        for (const std::u16string& line : log.DrainText())
            refusals += line.find(u"cursors are 32 x 32") != std::u16string::npos;
        EXPECT_EQ(refusals, c.refused ? 1u : 0u);
    }
    device.bltFormats.clear();
    auto none = Record<DdiCmdSetCursor>(DDI_CMD_SET_CURSOR);
    none.textureId = DDI_INVALID_ID;
    EXPECT_EQ(Run(0, none), DDI_RESULT_OK);
    EXPECT_TRUE(device.bltFormats.empty());
}

TEST_F(GlesDdiTest, PresentSwapsUnlessSkippedAndGetWindowWritesTheWindow) {
    GlContext* context = Open(4, 4);
    auto end = Record<DdiCmdEndFrame>(DDI_CMD_END_FRAME);
    EXPECT_EQ(Run(0, end), DDI_RESULT_OK);
    end.skipPresent = 1;
    EXPECT_EQ(Run(0, end), DDI_RESULT_OK);
    // Two frames ended and only the first was to be presented, so exactly one swap is expected.
    EXPECT_EQ(gl.Calls({"eglSwapBuffers"}).size(), 1u);
    uintptr_t window = 0;
    auto get = Record<DdiCmdGetWindow>(DDI_CMD_GET_WINDOW);
    DdiAddrSet(get.window, &window);
    EXPECT_EQ(Run(0, get), DDI_RESULT_OK);
    EXPECT_EQ(window, reinterpret_cast<uintptr_t>(context->devWindow));
    // Accepted and ignored.
    EXPECT_EQ(Run(0, Record<DdiCmdSetStatsDisplay>(DDI_CMD_SET_STATS_DISPLAY)), DDI_RESULT_OK);
    EXPECT_EQ(Run(0, Record<DdiCmdPerfGraph>(DDI_CMD_PERF_GRAPH)), DDI_RESULT_OK);
    // The window goes first; the device then presents nothing.
    EXPECT_EQ(Run(0, Record<DdiCmdDestroyWindow>(DDI_CMD_DESTROY_WINDOW)), DDI_RESULT_OK);
    // The context outlives its window: it stays in its slot with a null window and the hidden
    // mode, and ending a frame must still succeed.
    EXPECT_EQ(context->devWindow, nullptr);
    EXPECT_EQ(context->devMode, GR_WINDOW_MODE_HIDDEN);
    // The swap of the first frame is cleared away, or the check for no swaps below would find it.
    gl.Clear();
    end.skipPresent = 0;
    EXPECT_EQ(Run(0, end), DDI_RESULT_OK);
    EXPECT_TRUE(gl.Calls({"eglSwapBuffers"}).empty());
}

}  // namespace
