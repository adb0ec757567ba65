// Command execution: the thread latch, the context table and the dispatch.
#include "Engine/Gr/Dx9/Dx9Ddi.h"

#include "Engine/Gr/GrDevice.h"
#include "tests/Engine/Gr/Dx9/Dx9Fixture.h"
#include "tests/TestUtil/LogCapture.h"

#include <thread>

namespace {

using Dx9DdiTest = CDx9Test;

uint32_t OnOtherThread(uint32_t (*run)()) {
    uint32_t result = ~0u;
    std::thread([&] { result = run(); }).join();
    return result;
}

TEST_F(Dx9DdiTest, ThreadIsBoundUntilTheTableEmpties) {
    // An empty buffer binds the calling thread and answers 0.
    EXPECT_EQ(Dx9DdiExecute(0, 0, nullptr), 0u);
    EXPECT_DEATH(OnOtherThread([] { return Dx9DdiExecute(0, 0, nullptr); }), "");
    // An enumeration probe leaves no thread bound.
    EXPECT_EQ(Enumerate(0, nullptr), 0u);
    EXPECT_EQ(Dx9DdiContextCount(), 0u);
    EXPECT_EQ(OnOtherThread([] { return Enumerate(0, nullptr); }), 0u);

    // A device binds the thread until it is destroyed.
    ASSERT_EQ(Create(0), 0u);
    EXPECT_EQ(Enumerate(0, nullptr), 0u);
    EXPECT_DEATH(OnOtherThread([] { return Clear(0, 0); }), "");
    EXPECT_EQ(Destroy(0), 0u);
    EXPECT_EQ(OnOtherThread([] { return Enumerate(0, nullptr); }), 0u);
}

TEST_F(Dx9DdiTest, TableGrowsToTheIdAndShrinksFromItsEnd) {
    ASSERT_EQ(Create(2), 0u);
    EXPECT_EQ(Dx9DdiContextCount(), 3u);
    EXPECT_EQ(Dx9DdiContext(1), nullptr);
    EXPECT_EQ(Dx9DdiContext(2)->deviceId, 2u);
    ASSERT_EQ(Create(0), 0u);
    EXPECT_EQ(Destroy(0), 0u);  // a hole below the last stays
    EXPECT_EQ(Dx9DdiContextCount(), 3u);
    EXPECT_EQ(Create(2), DDI_RESULT_FAILED);  // one context per id
    EXPECT_EQ(Destroy(2), 0u);
    EXPECT_EQ(Dx9DdiContextCount(), 0u);
    EXPECT_EQ(fake.liveObjects, 0u);  // the last context released the binding
    EXPECT_EQ(Dx9DdiExecute(DX9_MAX_CONTEXTS, 0, nullptr), DDI_RESULT_FAILED);
    EXPECT_EQ(Dx9DdiContextCount(), 0u);

    // Records after a destroy in the same buffer find the trimmed table.
    ASSERT_EQ(Create(1), 0u);
    CDx9Buffer buffer;
    buffer.Add<DdiCmdDestroy>(DDI_CMD_DESTROY);
    buffer.Add<DdiCmdClear>(DDI_CMD_CLEAR);
    EXPECT_EQ(Run(1, buffer), DDI_RESULT_NO_CONTEXT);
    EXPECT_EQ(Dx9DdiContextCount(), 0u);
    // ... and a create there binds the thread again.
    CDx9Buffer again;
    again.Add<DdiCmdDestroy>(DDI_CMD_DESTROY);
    auto& create = again.Add<DdiCmdCreate>(DDI_CMD_CREATE);
    DdiAddrSet(create.callbacks, &scripted.table);
    EXPECT_EQ(Run(1, again), 0u);
    ASSERT_NE(Dx9DdiContext(1), nullptr);
    EXPECT_DEATH(OnOtherThread([] { return Destroy(1); }), "");
}

TEST_F(Dx9DdiTest, RecordsRunInOrderAndTheLastResultIsAnswered) {
    ASSERT_EQ(Create(0), 0u);
    {
        CDx9Buffer buffer;  // an unknown type, then a clear
        buffer.Words({8, 40});
        auto& clear = buffer.Add<DdiCmdClear>(DDI_CMD_CLEAR);
        clear.flags = DDI_CLEAR_COLOR;
        clear.color = 0xff204060;
        EXPECT_EQ(Run(0, buffer), 0u);
        ASSERT_FALSE(fake.backBuffer.empty());
        EXPECT_EQ(fake.backBuffer[0], 0xff204060u);
    }
    for (uint32_t type : {40u, uint32_t(DDI_CMD_UNUSED_19), uint32_t(DDI_CMD_UNUSED_31),
                          uint32_t(DDI_CMD_SET_SHADER)}) {
        CDx9Buffer buffer;  // a clear, then a type that is not a command here
        buffer.Add<DdiCmdClear>(DDI_CMD_CLEAR);
        buffer.Words({type == DDI_CMD_SET_SHADER ? 16u : 8u, type});
        if (type == DDI_CMD_SET_SHADER)
            buffer.Words({0, 0});
        EXPECT_EQ(Run(0, buffer), DDI_RESULT_FAILED) << type;
    }
    // Lost (2) and driver error (3) are folded into 0: a lost device whose
    // reset fails drops the clear; a batch after a driver error is dropped.
    ASSERT_EQ(Present(0), 0u);  // closes the scene
    Dx9DdiContext(0)->devLost = 1;
    fake.FailCall("Reset", 1, D3DERR_DEVICELOST);
    fake.FailCall("Reset", 2, D3DERR_DEVICELOST);
    fake.calls.clear();
    EXPECT_EQ(Clear(0, 0), 0u);
    EXPECT_EQ(fake.calls["Reset"], 2u);
    EXPECT_EQ(fake.calls.count("Clear"), 0u);
    EXPECT_EQ(Clear(0, 0), 0u);  // the next scene tries again
    EXPECT_EQ(fake.calls["Clear"], 1u);
    Dx9DdiContext(0)->driverError = 1;
    Dx9DdiContext(0)->inScene = 0;
    CDx9Buffer batch;
    auto& header = batch.Add<DdiCmdDrawBatch>(DDI_CMD_DRAW_BATCH);
    header.batchBytes = sizeof(DdiCmdDrawBatch);
    EXPECT_EQ(Run(0, batch), 0u);
    // A draw outside a batch is the core's fault.
    CDx9Buffer draw;
    draw.Add<DdiCmdDraw>(DDI_CMD_DRAW_GEOSET);
    EXPECT_DEATH(Run(0, draw), "Encountered draw command outside of draw batch");
}

// A release of an id type that holds no objects on this back end (a stream's
// fault, not the program's) is refused with a logged line.
TEST_F(Dx9DdiTest, ReleasesOfOtherIdTypesAreRefusedWithALoggedLine) {
    ASSERT_EQ(Create(0), 0u);
    for (uint32_t idType : {uint32_t(DDI_ID_FRUSTUM), uint32_t(DDI_IDS), 0xFFFFFFFFu}) {
        CLogCapture log;
        CDx9Buffer release;
        auto& cmd = release.Add<DdiCmdReleaseId>(DDI_CMD_RELEASE_ID);
        cmd.idType = idType;
        cmd.id = 7;
        EXPECT_EQ(Run(0, release), DDI_RESULT_FAILED) << idType;
        const std::vector<std::u16string> lines = log.DrainText();
        ASSERT_EQ(lines.size(), 1u) << idType;
        EXPECT_NE(lines[0].find(u"id type"), std::u16string::npos) << idType;
    }
}

TEST_F(Dx9DdiTest, BatchIsSteppedByItsTotal) {
    ASSERT_EQ(Create(0), 0u);
    CDx9Buffer buffer;
    auto& batch = buffer.Add<DdiCmdDrawBatch>(DDI_CMD_DRAW_BATCH);
    batch.batchBytes = sizeof(DdiCmdDrawBatch) + sizeof(DdiCmdSetShader) + sizeof(DdiCmdDraw);
    buffer.Add<DdiCmdSetShader>(DDI_CMD_SET_SHADER);
    buffer.Add<DdiCmdDraw>(DDI_CMD_DRAW_GEOSET);
    buffer.Add<DdiCmdClear>(DDI_CMD_CLEAR);
    fake.trace.clear();
    EXPECT_EQ(Run(0, buffer), 0u);
    EXPECT_EQ(fake.calls["Clear"], 1u);
}

TEST_F(Dx9DdiTest, HostileStreamsAreRefusedBeforeAnyEffect) {
    ASSERT_EQ(Create(0), 0u);
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
    };
    const Case cases[] = {
        {"extent below a header", {4, DDI_CMD_CLEAR, 0, 0}},
        {"extent not a multiple of 4", {18, DDI_CMD_CLEAR, 1, 0, 0}},
        {"extent past the buffer", {64, DDI_CMD_CLEAR, 1, 0}},
        {"clear shorter than its record", {12, DDI_CMD_CLEAR, 1}},
        {"batch total past the buffer", {16, DDI_CMD_DRAW_BATCH, 0, 4096}},
        {"batch header of another size", {20, DDI_CMD_DRAW_BATCH, 0, 20, 0}},
        {"nested extent past the batch",
         {16, DDI_CMD_DRAW_BATCH, 0, 32, 64, DDI_CMD_SET_SHADER, 0, 0}},
    };
    for (const Case& c : cases) {
        fake.trace.clear();
        EXPECT_EQ(Dx9DdiExecute(0, uint32_t(c.words.size() * 4), c.words.data()), DDI_RESULT_FAILED)
            << c.name;
        EXPECT_EQ(fake.calls.count("Clear"), 0u) << c.name;
    }
}

TEST_F(Dx9DdiTest, WithoutRuntimeOrProductEntryInterfaceOneIsUnavailable) {
    fake.faults.noRuntime = true;
    uint32_t flags = 7;
    EXPECT_EQ(Enumerate(0, &flags), DDI_RESULT_UNAVAILABLE);
    EXPECT_EQ(flags, 7u);
    EXPECT_EQ(Create(0), DDI_RESULT_UNAVAILABLE);
    EXPECT_EQ(Destroy(0), 0u);
    // The product's entry is not installed in the tests: the interface
    // answers unavailable once the entry the fake installed is taken away.
    DdiBackEndProc installed = DdiSetBackEnd(DDI_INTERFACE_DX9, nullptr);
    CDx9Buffer buffer;
    buffer.Add<DdiCmdEnumerate>(DDI_CMD_ENUMERATE);
    EXPECT_EQ(DdiExecute(DDI_INTERFACE_DX9, 0, buffer.Bytes(), buffer.Data()),
              DDI_RESULT_UNAVAILABLE);
    DdiSetBackEnd(DDI_INTERFACE_DX9, installed);
}

// The product's state: the entry installed, no runtime behind the platform
// layer. The device choice passes over interface 1.
TEST(Dx9DdiProductTest, WithoutRuntimeTheDeviceChoiceSkipsInterfaceOne) {
    DdiSetProductEntry(DDI_INTERFACE_DX9, Dx9DdiExecute);
    GrDeviceResetInterfaceChoice();
    EXPECT_NE(GrDeviceChooseInterface(), DDI_INTERFACE_DX9);
    CDx9Buffer buffer;
    buffer.Add<DdiCmdEnumerate>(DDI_CMD_ENUMERATE);
    EXPECT_EQ(DdiExecute(DDI_INTERFACE_DX9, 0, buffer.Bytes(), buffer.Data()),
              DDI_RESULT_UNAVAILABLE);
    EXPECT_EQ(Dx9DdiContextCount(), 0u);  // the probe left no thread bound
    DdiSetProductEntry(DDI_INTERFACE_DX9, nullptr);
    GrDeviceResetInterfaceChoice();
}

}  // namespace
