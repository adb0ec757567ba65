// A GLES 3 device on the system's EGL (a pbuffer) for the pixel tests: opened
// in a fixture's SetUp, closed in its TearDown.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Gles3/GlesDdi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTransform.h"
#include "tests/TestUtil/Gr/PixelImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

// A windowed device of width x height on the GLES back end, validated; the
// back end it replaced goes to *previous. Without EGL the test is skipped
// (failed where CI is set): the caller's SetUp returns when
// IsSkipped() || HasFatalFailure().
inline void PixelGlesOpen(uint32_t width, uint32_t height, HGrDevice* device,
                          DdiBackEndProc* previous) {
    if (!PixelEglAvailable()) {
        if (std::getenv("CI"))
            FAIL() << "no EGL display with a GLES 3 pbuffer";
        GTEST_SKIP() << "no EGL display with a GLES 3 pbuffer";
    }
    *previous = DdiSetBackEnd(DDI_INTERFACE_GLES3, GlesDdiExecute);
    GrDeviceResetInterfaceChoice();
    *device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
    ASSERT_NE(*device, nullptr);
    GrDeviceSetMode(*device, GR_MODE_WINDOWED);
    GrDeviceSetModeMetric(*device, GR_MODE_WINDOWED, 10, width);
    GrDeviceSetModeMetric(*device, GR_MODE_WINDOWED, 11, height);
    ASSERT_TRUE(GrDeviceValidate(*device));
}

// Closes what PixelGlesOpen opened (any part of it) and puts the previous
// back end back.
inline void PixelGlesClose(HGrDevice device, DdiBackEndProc previous) {
    if (device)
        HandleClose(HandleFrom(device));
    GrDeviceShutdown();
    GrTransformReset();
    GrDeviceResetInterfaceChoice();
    if (previous || device)
        DdiSetBackEnd(DDI_INTERFACE_GLES3, previous);
}
