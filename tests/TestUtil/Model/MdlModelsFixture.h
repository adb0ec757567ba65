// Test fixture: the recording device of CGrRecordedDeviceTest and the model
// instances a test made (m_models), closed after the test; then the model
// system is shut down with nothing kept, its file cache emptied and the
// model clock put back to 0, so the next test starts as a fresh process.
#pragma once

#include "Engine/Model/MdlClock.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlOptions.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"

#include <vector>

class CMdlModelsTest : public CGrRecordedDeviceTest {
protected:
    void TearDown() override {
        for (HModel model : m_models)
            HandleClose(HandleFrom(model));
        m_models.clear();
        ModelKeepResources(0);
        ModelShutdown();
        ModelFileCacheClear();
        MdlClockSet(0);
        CGrRecordedDeviceTest::TearDown();
    }

    std::vector<HModel> m_models;
};
