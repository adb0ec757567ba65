// Test fixture: one default device on the recording back end (interface
// GLES 3), its creation already cleared from the record; the graphics state
// is shut down after the test, and the transforms a test set are put back
// to identity (they outlive the device).
#pragma once

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTransform.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"

#include <gtest/gtest.h>

class CGrRecordedDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        GrDeviceResetInterfaceChoice();
        m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        recorder.Clear();
    }
    void TearDown() override {
        if (m_device)
            HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
        GrTransformReset();
    }

    CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    HGrDevice m_device = nullptr;
};
