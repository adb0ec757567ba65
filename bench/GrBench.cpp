// The graphics device's command path against a plain copy of the same
// bytes, in one run: 100,000 draw records queued in one draw batch and
// flushed into the recording back end, which decodes every record into its
// list, against a memcpy of the batch's bytes. The bound is 3 times the
// copy. Both also run with a busy thread on every core (loaded:1).
//
// Throughput is bytes of command records per second.
#include "Engine/Gr/GrDevice.h"
#include "bench/BenchLoad.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t DRAWS = 100000;
constexpr size_t BATCH_BYTES = sizeof(DdiCmdDrawBatch) + size_t(DRAWS) * sizeof(DdiCmdDraw);

// Queues one batch of DRAWS geoset draws on a device.
void QueueDraws(uint32_t deviceId) {
    auto* batch = static_cast<DdiCmdDrawBatch*>(
        IGrDeviceQueueAlloc(deviceId, GR_QUEUE_MAIN, sizeof(DdiCmdDrawBatch)));
    batch->hdr.type = DDI_CMD_DRAW_BATCH;
    batch->batchBytes = uint32_t(BATCH_BYTES);
    for (uint32_t i = 0; i < DRAWS; ++i) {
        auto* draw = static_cast<DdiCmdDraw*>(
            IGrDeviceQueueAlloc(deviceId, GR_QUEUE_MAIN, sizeof(DdiCmdDraw)));
        draw->hdr.type = DDI_CMD_DRAW_GEOSET;
        draw->modelId = 1 + i % 64;
        draw->submodel = i % 3;
        draw->geometryId = 1 + i % 256;
        draw->frustumId = 1;
        draw->color = 0xFFFFFFFF;
        draw->orderGroup = i / 16;
    }
}

void BM_DrawsFlushedIntoRecorder(benchmark::State& state) {
    BenchLoad load(state.range(0));
    CDdiRecorder recorder;
    recorder.traceCalls = false;
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
    GrDeviceValidate(device);
    recorder.playCallbacks = false;  // decode only: the draws name no live objects
    uint32_t deviceId = IGrDeviceGetDefaultId();
    // One untimed frame grows the queue and the recorder's lists: frames
    // reuse them, as the device's queues are reused from frame to frame.
    QueueDraws(deviceId);
    GrDeviceEndSubFrame(device);
    for (auto _ : state) {
        recorder.Clear();
        QueueDraws(deviceId);
        bool ok = GrDeviceEndSubFrame(device);
        if (!ok || recorder.Count() != DRAWS + 1) {
            std::fprintf(stderr, "flush %d, %zu records, %zu violations\n", ok, recorder.Count(),
                         recorder.violations.size());
            state.SkipWithError("the batch did not reach the recorder whole");
            break;
        }
        benchmark::DoNotOptimize(recorder.Count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BATCH_BYTES));
    HandleClose(HandleFrom(device));
    GrDeviceShutdown();
}
BENCHMARK(BM_DrawsFlushedIntoRecorder)
    ->ArgName("loaded")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

void BM_MemcpyOfTheSameBytes(benchmark::State& state) {
    BenchLoad load(state.range(0));
    std::vector<uint8_t> source(BATCH_BYTES, 0x5A), dest(BATCH_BYTES);
    for (auto _ : state) {
        std::memcpy(dest.data(), source.data(), BATCH_BYTES);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BATCH_BYTES));
}
BENCHMARK(BM_MemcpyOfTheSameBytes)
    ->ArgName("loaded")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
