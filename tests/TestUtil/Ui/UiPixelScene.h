// Test helper of the interface's pixel scenes: the frame framework on a GLES
// device of its own, started as start-up starts it.
//
// Open (from SetUp) makes the EGL pbuffer device of the screen's size, on
// SDL's dummy video driver unless one is set (the OS layer's windows then
// stay off any display), and the test archive on the default context, where
// the test writes its art and texts. Without EGL the test is skipped (failed
// where CI is set): the caller returns when IsSkipped() || HasFatalFailure().
// Start makes the interactive property context and starts the framework on
// the device at the screen's size. Draw runs ticks of 100 ms of the
// framework's layout, preparation (FRAME_MSG_PREPARE to the frames that
// asked for it, before any sub-frame opens), content and render steps, in
// the order of the framework's own frame, and reads the screen back
// (ARGB words, rows from the top). Stop takes the framework down, after which
// a fixture drops what its frames left behind; Close (from TearDown) undoes
// the rest in reverse, whatever part of it was made.
#pragma once

#include "Base/Rtl/Prop.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "tests/TestUtil/Gr/GlesPixelDevice.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

// Ticks of 100 ms of the frame framework on device (with the frame timers'
// and text decodes' steps when asked), then the screen of width x height
// read back, rows from the top.
inline std::vector<uint32_t> UiPixelDraw(HGrDevice device, uint32_t width, uint32_t height,
                                         unsigned ticks, uint32_t clear,
                                         bool timersAndText = false) {
    for (unsigned i = 0; i < ticks; ++i) {
        if (timersAndText) {
            FrameStepTimers(0.1f);
            FrameStepText(100);
        }
        FrameLayoutPass();
        float elapsed = 0.1f;
        FrameBroadcastInternal(FRAME_MSG_PREPARE, reinterpret_cast<uintptr_t>(&elapsed), 0);
        FrameContentStep(0.1f);
        GrDeviceBeginSubFrame(device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, clear);
        FrameCacheRender(0.1f);
        GrDeviceEndSubFrame(device);
    }
    std::vector<uint32_t> argb(size_t(width) * height);
    EXPECT_TRUE(GrDeviceReadPixels(device, GR_FORMAT_ARGB8888, {width, height}, argb.data()));
    return argb;
}

class CUiPixelScene {
public:
    void Open(uint32_t width, uint32_t height) {
        m_width = width;
        m_height = height;
        if (!std::getenv("SDL_VIDEODRIVER")) {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            m_setVideoDriver = true;
        }
        PixelGlesOpen(width, height, &m_device, &m_previous);
        if (!m_device)
            return;
        m_archive = std::make_unique<CUiModelArchive>();
    }

    void Start() {
        m_prop = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        FrameInitialize(m_device);
        FrameLayoutApplyScreen(m_width, m_height, 1.0f);
        m_started = true;
    }

    std::vector<uint32_t> Draw(unsigned ticks, uint32_t clear, bool timersAndText = false) {
        return UiPixelDraw(m_device, m_width, m_height, ticks, clear, timersAndText);
    }

    void Stop() {
        if (m_started)
            FrameShutdown();
        m_started = false;
    }

    void Close() {
        Stop();
        if (m_context) {
            PropContextSet(m_prop);
            PropContextDestroy(m_context);
            m_context = nullptr;
        }
        m_archive.reset();  // ends the I/O executive, which counted the context
        if (m_device) {
            // The screens' scenes leave bloom and tint set in the process.
            PostProcShutdown();
            PixelGlesClose(m_device, m_previous);
        }
        m_device = nullptr;
        if (m_setVideoDriver)
            unsetenv("SDL_VIDEODRIVER");
        m_setVideoDriver = false;
    }

    CUiModelArchive& Archive() {
        return *m_archive;
    }
    HGrDevice Device() const {
        return m_device;
    }
    bool Started() const {
        return m_started;
    }

private:
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    HGrDevice m_device = nullptr;
    DdiBackEndProc m_previous = nullptr;
    PropContext* m_prop = nullptr;
    PropContext* m_context = nullptr;
    std::unique_ptr<CUiModelArchive> m_archive;
    bool m_started = false;
    bool m_setVideoDriver = false;
};
