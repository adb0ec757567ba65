// Frame and target operations: present with its limiter and accounting,
// read-back, render targets with the shared depth surface, viewport, clip
// planes, fog and haze, the cursor and the small queries.
#include "Engine/Gr/Dx9/Dx9Frame.h"

#include "Base/Os/Ime.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "tests/Engine/Gr/Dx9/Dx9Fixture.h"
#include "tests/TestUtil/TestClock.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Drives context 0 with command records and judges the outcome from the returned result, the fake
// runtime's state and call counts, and the fields of the context itself. OpenDevice scripts the
// window size and the textures, creates the device and keeps the context pointer, which tests read
// and also write to plant a state such as a lost device. Target and Send build the simpler
// records, while tests build those with a callback or trailing data themselves. The scripted
// metrics must be in place before the device is opened, and a test that opens it once per case
// destroys the context in between.
class Dx9FrameTest : public CDx9Test {
protected:
    // An 800 x 600 windowed device with render-target textures 7
    // (1024 x 1024) and 8 (512 x 512) in XRGB 8888.
    void OpenDevice() {
        // Metrics 10 and 11 give the back buffer its width and height, so they are set before Open
        // creates the device. The assertion on the width below stops a test early if they did not
        // take effect.
        scripted.metrics[{GR_MODE_WINDOWED, 10}] = 800;
        scripted.metrics[{GR_MODE_WINDOWED, 11}] = 600;
        scripted.textures[7].dims = {1024, 1024};
        scripted.textures[7].flags = DDI_TEXTURE_RENDER_TARGET;
        scripted.textures[7].formats = {GR_FORMAT_XRGB8888};
        scripted.textures[8].dims = {512, 512};
        scripted.textures[8].flags = DDI_TEXTURE_RENDER_TARGET;
        scripted.textures[8].formats = {GR_FORMAT_XRGB8888};
        ASSERT_EQ(Open(0), 0u);
        // The pointer belongs to the context just created and must be fetched again after a
        // Destroy and a new Open. A test that calls Open directly leaves this member null.
        context = Dx9DdiContext(0);
        ASSERT_EQ(context->backBufferDesc.Width, 800u);
    }
    // Passes no depth texture, so useDepth alone decides whether a texture target gets a depth
    // surface. The result is returned unchecked because some callers expect a refusal.
    static uint32_t Target(uint32_t id, uint32_t useDepth) {
        CDx9Buffer buffer;
        auto& cmd = buffer.Add<DdiCmdSetRenderTarget>(DDI_CMD_SET_RENDER_TARGET);
        cmd.colorId = id;
        cmd.depthId = DDI_INVALID_ID;
        cmd.useDepthBuffer = useDepth;
        return Run(0, buffer);
    }
    // Sends one fixed-size record. The record is sizeof(T) bytes long, so a command with data
    // behind it, such as the clip planes, cannot go through here.
    template <class T>
    static uint32_t Send(uint32_t type, const T& fields) {
        CDx9Buffer buffer;
        T& cmd = buffer.Add<T>(type);
        // Callers fill only the fields and leave the header zero. Copying the whole struct would
        // wipe the size and type that Add wrote, so the header is saved first and put back
        // afterwards.
        DdiCommand header = cmd.hdr;
        cmd = fields;
        cmd.hdr = header;
        return Run(0, buffer);
    }

    DxContext* context = nullptr;
};

// Each case opens its own context, so the frame rate is scripted before the device exists and no
// frame time carries over from the case before.
TEST_F(Dx9FrameTest, FrameLimiterSleepsTheRestOfTheFrame) {
    CTestClock clock;
    struct Case {
        uint32_t fps;
        uint32_t frameMs;
        std::vector<uint32_t> sleeps;
    };
    // At 50 fps a frame has 1000 / 50 = 20 ms. After 12 ms the limiter sleeps the remaining 8;
    // after exactly 20 or a late 25 it does not sleep. A rate of 0 turns the limiter off, even for
    // a 1 ms frame.
    const Case cases[] = {{50, 12, {8}}, {50, 25, {}}, {50, 20, {}}, {0, 1, {}}};
    for (const Case& c : cases) {
        scripted.metrics[{GR_MODE_WINDOWED, DX9_METRIC_FRAME_LIMIT}] = c.fps;
        ASSERT_EQ(Open(0), 0u);
        ASSERT_EQ(Present(0), 0u);  // the first frame has no length
        clock.Advance(c.frameMs);
        // This skipped present must not restart the measured time either. The clock stands still
        // until the next present, so a restart here would make that frame 0 ms long and the first
        // case would sleep 20 ms instead of 8.
        ASSERT_EQ(Present(0, 1), 0u);  // not presented: not limited
        EXPECT_TRUE(s_sleeps.empty()) << c.fps << " fps " << c.frameMs << " ms";
        ASSERT_EQ(Present(0), 0u);
        EXPECT_EQ(s_sleeps, c.sleeps) << c.fps << " fps " << c.frameMs << " ms";
        s_sleeps.clear();
        EXPECT_EQ(Destroy(0), 0u);
    }
}

TEST_F(Dx9FrameTest, PresentAccountsAndCountsFrames) {
    OpenDevice();
    ASSERT_EQ(Target(DDI_INVALID_ID, 1), 0u);  // fetches the back buffer and depth surface
    // Planted by hand so the resource counter has a known value; the present reports it and then
    // starts the next frame's sum at 0.
    context->frameResourceMemory = 1000;
    const uint32_t frame = context->frame;
    ASSERT_EQ(Present(0), 0u);
    const uint32_t screen = 800 * 600 * 4;  // the display, the back buffer, D24S8
    EXPECT_EQ(scripted.counters[GR_COUNTER_VIDMEM_RESOURCES], 1000u);
    // One surface takes 800 * 600 * 4 = 1,920,000 bytes, so the expected total is 1000 + 5,760,000
    // = 5,761,000.
    EXPECT_EQ(scripted.counters[GR_COUNTER_VIDMEM_TOTAL], 1000u + 3 * screen);
    EXPECT_EQ(context->backBuffer, nullptr);  // dropped at every present
    EXPECT_EQ(context->frameResourceMemory, 0u);
    EXPECT_EQ(context->frame, frame + 1);
    EXPECT_EQ(fake.presents, 1u);

    // Not presented: the frame still ends; the counter wraps past 0.
    context->frame = 0xFFFFFFFF;
    // A pending driver error is reported when the frame ends, presented or not, as one input
    // record, and is then cleared.
    context->driverError = 1;
    // Empties the queue of records posted so far, so that the comparison below sees only what this
    // frame end posts.
    DrainInput();
    ASSERT_EQ(Present(0, 1), 0u);
    EXPECT_EQ(fake.presents, 1u);
    // From 0xFFFFFFFF a plain increment would give 0; the counter skips that value and goes on at
    // 1.
    EXPECT_EQ(context->frame, 1u);
    EXPECT_EQ(context->driverError, 0u);
    EXPECT_EQ(DrainInput(), std::vector<uint32_t>{OS_MSG_DRIVER_ERROR});

    // A present that finds the device lost marks it.
    fake.faults.lostFromFrame = 1;
    // The loss is not an error of the command: the result stays 0 and only devLost tells of it.
    ASSERT_EQ(Present(0), 0u);
    EXPECT_EQ(context->devLost, 1);
}

TEST_F(Dx9FrameTest, ReadBackReturnsTheClearColour) {
    struct Read {
        const void* bits = nullptr;
        uint32_t format = ~0u, width = 0, height = 0, pitch = 0, calls = 0;
        uint32_t first = 0;
    };
    // The callback is passed as a plain function pointer and so cannot capture; it leaves its
    // findings in this static instead.
    static Read s_read;
    auto read = [] {
        // Starts from an empty result, so calls counts the callbacks of this read alone.
        s_read = Read();
        CDx9Buffer buffer;
        auto& cmd = buffer.Add<DdiCmdReadPixels>(DDI_CMD_READ_PIXELS);
        DdiReadPixelsProc proc = [](void*, uint32_t, const Coord2u*, const void* bits,
                                    uint32_t format, uint32_t width, uint32_t height,
                                    uint32_t pitch) {
            // The braces build a complete new value before the assignment, so calls + 1 still
            // reads the old count. The first pixel is fetched here, inside the callback, and only
            // when bits is not null, as a refused copy passes null.
            s_read = {bits,
                      format,
                      width,
                      height,
                      pitch,
                      s_read.calls + 1,
                      bits ? *static_cast<const uint32_t*>(bits) : 0};
        };
        DdiAddrSet(cmd.convert, reinterpret_cast<const void*>(proc));
        return Run(0, buffer);
    };
    // Runs once without and once with antialiasing. The colour and size read back must be the
    // same, and only the second round may create an extra render target.
    for (uint32_t antiAlias : {0u, 1u}) {
        SCOPED_TRACE(antiAlias);
        scripted.metrics[{GR_MODE_WINDOWED, DX9_METRIC_ANTIALIAS}] = antiAlias;
        OpenDevice();
        // Forgets the calls made while opening the device, so the CreateRenderTarget count belongs
        // to the clear and the read.
        fake.calls.clear();
        ASSERT_EQ(Clear(0, 0xff336699), 0u);
        ASSERT_EQ(read(), 0u);
        EXPECT_EQ(s_read.calls, 1u);
        EXPECT_EQ(s_read.format, uint32_t(GR_FORMAT_ARGB8888));
        EXPECT_EQ(s_read.width, 800u);
        EXPECT_EQ(s_read.height, 600u);
        EXPECT_EQ(s_read.first, 0xff336699u);
        EXPECT_EQ(fake.calls["CreateRenderTarget"], antiAlias);  // resolves a multisampled one
        // A refused copy still calls back, without pixels.
        fake.FailCall("GetRenderTargetData", 1, D3DERR_NOTAVAILABLE);
        EXPECT_EQ(read(), DDI_RESULT_NOT_SUPPORTED);
        EXPECT_EQ(s_read.calls, 1u);
        EXPECT_EQ(s_read.bits, nullptr);
        // Frees context 0 so that the next round can create its device with the other antialias
        // setting.
        EXPECT_EQ(Destroy(0), 0u);
    }
}

TEST_F(Dx9FrameTest, TextureTargetsShareOneDepthSurface) {
    OpenDevice();
    // One change of target, with the depth surface size expected afterwards; a size of {0, 0}
    // means none is bound.
    struct Step {
        uint32_t target;
        uint32_t useDepth;
        bool outOfMemory;
        uint32_t result;
        Coord2u depth;  // bound after the step
        uint32_t depthCreated;
    };
    // Texture 8 is 512 x 512 and fits in 800 x 600, so it borrows the device's depth surface.
    // Texture 7 is 1024 x 1024 and does not, so one shared surface of that size is created. Going
    // back to the back buffer binds the device's depth again even with useDepth 0.
    const Step steps[] = {
        {8, 1, false, 0, {800, 600}, 0},  // fits the back buffer: the device's
        {7, 1, false, 0, {1024, 1024}, 1},
        {8, 0, false, 0, {0, 0}, 0},
        {DDI_INVALID_ID, 0, false, 0, {800, 600}, 0},
    };
    for (const Step& s : steps) {
        fake.calls.clear();
        fake.faults.outOfVideoMemory = s.outOfMemory;
        EXPECT_EQ(Target(s.target, s.useDepth), s.result) << s.target;
        EXPECT_EQ(fake.depth.x, s.depth.x) << s.target;
        EXPECT_EQ(fake.depth.y, s.depth.y) << s.target;
        EXPECT_EQ(fake.calls["CreateDepthStencilSurface"], s.depthCreated) << s.target;
    }
    EXPECT_EQ(fake.target.x, 800u);
    // The shared surface's size is remembered after the back buffer has returned.
    EXPECT_EQ(context->sharedDepthWidth, 1024u);

    // Out of video memory: the target is set without depth, and the grown
    // size stays until a reset forgets it.
    ASSERT_EQ(Validate(0, 0x1), 0u);
    // With the size forgotten, the next request for texture 7 has to create a surface again, which
    // is what lets the memory fault below take effect.
    EXPECT_EQ(context->sharedDepthWidth, 0u);
    fake.faults.outOfVideoMemory = true;
    EXPECT_EQ(Target(7, 1), DDI_RESULT_OUT_OF_VIDMEM);
    EXPECT_EQ(fake.target.x, 1024u);
    EXPECT_EQ(fake.depth.x, 0u);
    fake.faults.outOfVideoMemory = false;
    fake.calls.clear();
    // The remembered size already covers 1024 x 1024, so no creation is tried although memory is
    // available again. The call succeeds and the target stays without depth until the validation
    // below.
    EXPECT_EQ(Target(7, 1), 0u);
    EXPECT_EQ(fake.calls["CreateDepthStencilSurface"], 0u);
    EXPECT_EQ(fake.depth.x, 0u);
    ASSERT_EQ(Validate(0, 0x1), 0u);
    EXPECT_EQ(Target(7, 1), 0u);
    EXPECT_EQ(fake.depth.x, 1024u);

    // A copy of the frame goes to a texture of its size only.
    scripted.textures[9].dims = {800, 600};
    scripted.textures[9].flags = DDI_TEXTURE_RENDER_TARGET;
    scripted.textures[9].formats = {GR_FORMAT_XRGB8888};
    ASSERT_EQ(Target(DDI_INVALID_ID, 1), 0u);
    CDx9Buffer copy;
    copy.Add<DdiCmdCopyBackBuffer>(DDI_CMD_COPY_BACK_BUFFER).textureId = 9;
    // Texture 9 matches the 800 x 600 frame and is accepted; texture 8, at 512 x 512, is refused
    // below.
    EXPECT_EQ(Run(0, copy), 0u);
    CDx9Buffer other;
    other.Add<DdiCmdCopyBackBuffer>(DDI_CMD_COPY_BACK_BUFFER).textureId = 8;
    EXPECT_EQ(Run(0, other), DDI_RESULT_NOT_SUPPORTED);
    // Not a render target: refused, the device keeps its target.
    scripted.textures[10].dims = {64, 64};
    scripted.textures[10].formats = {GR_FORMAT_XRGB8888};
    EXPECT_EQ(Target(10, 1), DDI_RESULT_NOT_SUPPORTED);
    EXPECT_EQ(fake.target.x, 800u);
}

// The unit rectangle has its origin at the bottom left, while a Direct3D viewport counts Y down
// from the top, so Y comes from the upper edge y1.
TEST_F(Dx9FrameTest, ViewportIsTheUnitRectangleOfTheTarget) {
    OpenDevice();
    struct Case {
        float x0, y0, x1, y1;
        uint32_t target;
        D3DVIEWPORT9 want;
    };
    // In the first case X = 0.25 * 800 = 200, Width = 0.75 * 800 = 600, Y = (1 - 0.5) * 600 = 300
    // and Height = 0.5 * 600 = 300. On texture 8 the same rule gives Y = (1 - 0.5) * 512 = 256.
    const Case cases[] = {
        {0.25f, 0, 1, 0.5f, DDI_INVALID_ID, {200, 300, 600, 300, 0, 1}},
        {0, 0, 1, 1, DDI_INVALID_ID, {0, 0, 800, 600, 0, 1}},
        {0, 0, 0.5f, 0.5f, 8, {0, 256, 256, 256, 0, 1}},
        {-1, -1, 2, 2, DDI_INVALID_ID, {0, 0, 800, 600, 0, 1}},  // clamped
    };
    for (const Case& c : cases) {
        // The target is set first because the rectangle is scaled by the size of the current one.
        ASSERT_EQ(Target(c.target, 0), 0u);
        DdiCmdSetViewport cmd{};
        cmd.x0 = c.x0;
        cmd.y0 = c.y0;
        cmd.x1 = c.x1;
        cmd.y1 = c.y1;
        cmd.applyNow = 1;
        EXPECT_EQ(Send(DDI_CMD_SET_VIEWPORT, cmd), 0u);
        EXPECT_EQ(fake.viewport.X, c.want.X) << c.x0;
        EXPECT_EQ(fake.viewport.Y, c.want.Y) << c.x0;
        EXPECT_EQ(fake.viewport.Width, c.want.Width) << c.x0;
        EXPECT_EQ(fake.viewport.Height, c.want.Height) << c.x0;
    }
    // Lost: stored, not applied.
    context->devLost = 1;
    fake.calls.clear();
    DdiCmdSetViewport cmd{};
    cmd.x1 = 0.5f;
    cmd.y1 = 1;
    cmd.applyNow = 1;
    EXPECT_EQ(Send(DDI_CMD_SET_VIEWPORT, cmd), 0u);
    EXPECT_EQ(fake.calls.count("SetViewport"), 0u);
    // The stored value is the unit coordinate x1, not pixels.
    EXPECT_EQ(context->viewport[2], 0.5f);
}

TEST_F(Dx9FrameTest, ClipPlanesAreStoredAndCounted) {
    OpenDevice();
    CDx9Buffer buffer;
    // The record is sized for the command and one plane behind it. The reference stays valid
    // because nothing more is added to the buffer, so the test edits the record in place and sends
    // it three times.
    auto& cmd = buffer.Add<DdiCmdSetClipPlanes>(DDI_CMD_SET_CLIP_PLANES,
                                                sizeof(DdiCmdSetClipPlanes) + sizeof(DdiClipPlane));
    cmd.applyNow = 1;
    cmd.count = 1;
    reinterpret_cast<DdiClipPlane*>(&cmd + 1)->v[3] = 5;
    EXPECT_EQ(Run(0, buffer), 0u);
    EXPECT_EQ(context->clipPlanes, 1u);
    ASSERT_EQ(context->planes.size(), 1u);
    EXPECT_EQ(context->planes[0].v[3], 5.0f);
    // The record's byte size still covers one plane, so a count of 2 is refused before the stored
    // planes change.
    cmd.count = 2;  // more planes than the record holds
    EXPECT_EQ(Run(0, buffer), DDI_RESULT_FAILED);
    EXPECT_EQ(context->planes.size(), 1u);
    cmd.count = 0;
    cmd.applyNow = 0;
    EXPECT_EQ(Run(0, buffer), 0u);
    EXPECT_EQ(context->clipPlanes, 1u);  // applied at the next validation
    ASSERT_EQ(Validate(0, 0x2), 0u);
    EXPECT_EQ(context->clipPlanes, 0u);
}

TEST_F(Dx9FrameTest, FogAndHazeNeedARangeThatGrows) {
    OpenDevice();
    struct Case {
        float start, end;
        uint32_t fog, haze;
    };
    // Both need end > start, and fog also needs an end above 0, so -5 to 0 gives haze alone. NaN
    // fails the comparisons and turns both off. The first case turns both on, so the second also
    // shows them being switched off.
    const Case cases[] = {
        {10, 100, 1, 1}, {50, 50, 0, 0},  // end = start
        {100, 10, 0, 0},                  // end < start
        {-5, 0, 0, 1},                    // fog's end 0
        {NAN, 10, 0, 0},
    };
    for (const Case& c : cases) {
        DdiCmdSetFog fog{};
        fog.color = 0xff336699;
        fog.start = c.start;
        fog.end = c.end;
        EXPECT_EQ(Send(DDI_CMD_SET_FOG, fog), 0u);
        DdiCmdSetHaze haze{};
        haze.start = c.start;
        haze.end = c.end;
        EXPECT_EQ(Send(DDI_CMD_SET_HAZE, haze), 0u);
        EXPECT_EQ(context->fogOn, c.fog) << c.start << " " << c.end;
        EXPECT_EQ(context->hazeOn, c.haze) << c.start << " " << c.end;
        // An empty or NaN range must not leave an infinity or NaN from the division by end - start
        // in the shader terms.
        for (float term : context->fogVector)
            EXPECT_TRUE(std::isfinite(term));
        for (float term : context->hazeVector)
            EXPECT_TRUE(std::isfinite(term));
    }
    DdiCmdSetFog fog{};
    fog.color = 0xff336699;
    fog.start = 10;
    fog.end = 110;
    EXPECT_EQ(Send(DDI_CMD_SET_FOG, fog), 0u);
    // With a range of 110 - 10 = 100, the terms are 1 / 100 = 0.01 and 110 / 100 = 1.1. The red
    // byte 0x33 is 51, and 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(context->fogVector[2], 0.01f);
    EXPECT_FLOAT_EQ(context->fogVector[3], 1.1f);
    EXPECT_FLOAT_EQ(context->fogColorVector[0], 0x33 / 255.0f);
    EXPECT_EQ(context->fogColorVector[3], 1.0f);
    DdiCmdSetHaze haze{};
    haze.start = 10;
    haze.end = 30;
    EXPECT_EQ(Send(DDI_CMD_SET_HAZE, haze), 0u);
    // With a range of 30 - 10 = 20, the terms are 0.5 / 20 = 0.025 and 30 / 20 = 1.5.
    EXPECT_FLOAT_EQ(context->hazeVector[1], 0.025f);
    EXPECT_FLOAT_EQ(context->hazeVector[3], 1.5f);
    // Adapters without haze ignore it.
    context->device.compatFlags |= DX9_COMPAT_NO_HAZE;
    // An end of 0 below the start of 10 would normally switch haze off, so hazeOn staying 1 proves
    // that the command was ignored.
    haze.end = 0;
    EXPECT_EQ(Send(DDI_CMD_SET_HAZE, haze), 0u);
    EXPECT_EQ(context->hazeOn, 1u);
}

TEST_F(Dx9FrameTest, CursorPixelsBelowHalfAlphaAreMasked) {
    struct Case {
        uint8_t alpha;
        uint32_t color;  // kept
    };
    // The threshold is 128: alpha 127 clears the pixel to 0, alpha 128 keeps it whole.
    const Case cases[] = {{127, 0}, {128, 0xff123456}, {0, 0}, {255, 0xff123456}};
    for (const Case& c : cases) {
        uint8_t alpha[GR_WINDOW_CURSOR_PIXELS];
        uint32_t wide[GR_WINDOW_CURSOR_PIXELS];
        uint16_t narrow[GR_WINDOW_CURSOR_PIXELS];
        std::fill(std::begin(alpha), std::end(alpha), c.alpha);
        std::fill(std::begin(wide), std::end(wide), 0xff123456u);
        std::fill(std::begin(narrow), std::end(narrow), uint16_t(0x1234));
        // The flag selects the pixel width, true for 32 bits and false for 16. The checks look at
        // the last wide pixel and the first narrow one, so both ends of the image are covered.
        Dx9FrameMaskCursor(true, wide, alpha);
        Dx9FrameMaskCursor(false, narrow, alpha);
        EXPECT_EQ(wide[GR_WINDOW_CURSOR_PIXELS - 1], c.color) << int(c.alpha);
        EXPECT_EQ(narrow[0], c.color ? 0x1234 : 0) << int(c.alpha);
    }

    OpenDevice();
    scripted.textures[3].dims = {32, 32};
    // Alpha 0x80 is 128, the lowest value that keeps a pixel.
    scripted.textures[3].pixels.assign(GR_WINDOW_CURSOR_PIXELS, 0x80ffffff);
    scripted.textures[4].dims = {64, 64};  // not a cursor's size
    auto cursor = [](uint32_t id) {
        DdiCmdSetCursor cmd{};
        cmd.textureId = id;
        cmd.hotX = 3;
        return Send(DDI_CMD_SET_CURSOR, cmd);
    };
    EXPECT_EQ(cursor(3), 0u);
    EXPECT_TRUE(context->devWindow->HasCursor());
    EXPECT_EQ(context->cursorHotX, 3);
    EXPECT_EQ(cursor(DDI_INVALID_ID), 0u);
    EXPECT_FALSE(context->devWindow->HasCursor());
    // A texture of the wrong size is no error: the command returns 0 and the window simply has no
    // cursor.
    EXPECT_EQ(cursor(4), 0u);
    EXPECT_FALSE(context->devWindow->HasCursor());
    // Without the HAL capability even the texture accepted above is refused.
    context->device.caps &= ~DX9_CAPS_HAL;
    EXPECT_EQ(cursor(3), DDI_RESULT_NOT_SUPPORTED);
}

TEST_F(Dx9FrameTest, QueriesAndWindowOperations) {
    OpenDevice();
    // Starts at neither 0 nor 1, so the checks show that the command wrote it.
    uint32_t current = 7;
    char16_t name[4] = {u'x', u'x', u'x', u'x'};
    DdiCmdGetDescription describe{};
    DdiAddrSet(describe.isCurrent, &current);
    DdiAddrSet(describe.buffer, name);
    // Room for four characters includes the terminator, so "Vendor" is cut to "Ven". The buffer
    // was filled with x, so building the string below relies on the command writing that
    // terminator.
    describe.chars = 4;
    std::memcpy(context->device.vendorName, u"Vendor", sizeof(u"Vendor"));
    EXPECT_EQ(Send(DDI_CMD_GET_DESCRIPTION, describe), 0u);
    EXPECT_EQ(current, 1u);
    EXPECT_EQ(std::u16string(name), u"Ven");
    context->device.compatFlags |= DX9_COMPAT_OUTDATED_DRIVER;
    EXPECT_EQ(Send(DDI_CMD_GET_DESCRIPTION, describe), 0u);
    EXPECT_EQ(current, 0u);

    uintptr_t window = 0;
    DdiCmdGetWindow get{};
    DdiAddrSet(get.window, &window);
    EXPECT_EQ(Send(DDI_CMD_GET_WINDOW, get), 0u);
    // The handle returned is the address of the device window object.
    EXPECT_EQ(window, reinterpret_cast<uintptr_t>(context->devWindow));

    DdiCmdWindow ime{};
    ime.subCode = ImeCloseCandidates;
    EXPECT_EQ(Send(DDI_CMD_WINDOW, ime), 0u);
    ime.subCode = 7;
    EXPECT_EQ(Send(DDI_CMD_WINDOW, ime), DDI_RESULT_FAILED);
}

}  // namespace
