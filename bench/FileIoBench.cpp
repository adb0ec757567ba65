// Overlapped file I/O against a plain synchronous pread/pwrite loop on the
// same file, page cache warm (the file is read once before the runs).
//
// - SeqRead/*, SeqWrite/*: the whole 256 MiB file in blocks of 64 KiB,
//   1 MiB and 4 MiB (the size refused transfers are cut into). "Io" keeps
//   four transfers outstanding and waits for the oldest; "IoSync" issues
//   each transfer synchronously; "Plain" is the pread/pwrite loop.
// - RandRead4K/*: 4 KiB reads at random aligned offsets; "Io" keeps 64
//   outstanding.
// Every row runs quiet (loaded:0) and with a busy thread on every core
// (loaded:1, bench/BenchLoad.h).
//
// The file lives in the system's temporary folder and is deleted at exit.
#include "Base/Os/Io.h"
#include "Base/Os/OsPath.h"
#include "bench/BenchLoad.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint64_t FILE_BYTES = 256ull << 20;
constexpr unsigned SEQ_DEPTH = 4;
constexpr unsigned RAND_DEPTH = 64;
constexpr unsigned RAND_READS = 16384;

std::string s_native;
int s_fd = -1;
NtConn* s_file = nullptr;

uint32_t IgnoreNotify(NtConn*, uint32_t, void*, uintptr_t*) {
    return 0;
}

std::vector<uint64_t> RandomOffsets() {
    std::mt19937_64 rng(12345);
    std::vector<uint64_t> offsets(RAND_READS);
    for (uint64_t& offset : offsets)
        offset = (rng() % (FILE_BYTES / 4096)) * 4096;
    return offsets;
}

// Waits for every transfer still outstanding in ids and clears the slots.
template <size_t N>
void WaitAll(uint32_t (&ids)[N]) {
    for (uint32_t& id : ids) {
        if (id)
            IoFileWait(s_file, id, IO_INFINITE);
        id = 0;
    }
}

// Every variant cycles through the same SEQ_DEPTH buffers, so that all of
// them touch the same amount of memory. The synchronous ones differ only in
// the transfer: transfer(buffer, block, offset) returns false when short.
template <class Transfer>
void SeqSync(benchmark::State& state, Transfer transfer) {
    uint32_t block = uint32_t(state.range(0));
    std::vector<char> buffers(size_t(block) * SEQ_DEPTH, 'w');
    BenchLoad load(state.range(1));
    for (auto _ : state) {
        unsigned n = 0;
        for (uint64_t offset = 0; offset < FILE_BYTES; offset += block, ++n) {
            char* buffer = buffers.data() + size_t(n % SEQ_DEPTH) * block;
            if (!transfer(buffer, block, offset))
                state.SkipWithError("short transfer");
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * FILE_BYTES));
}

void SeqPlain(benchmark::State& state, bool write) {
    SeqSync(state, [write](char* buffer, uint32_t block, uint64_t offset) {
        ssize_t done = write ? pwrite(s_fd, buffer, block, off_t(offset))
                             : pread(s_fd, buffer, block, off_t(offset));
        return done == ssize_t(block);
    });
}

void SeqIoSync(benchmark::State& state, bool write) {
    SeqSync(state, [write](char* buffer, uint32_t block, uint64_t offset) {
        uint32_t id = write ? IoFileWrite(s_file, offset, buffer, block, IO_FILE_RW_SYNC, 0)
                            : IoFileRead(s_file, offset, buffer, block, IO_FILE_RW_SYNC, 0);
        return id != 0;
    });
}

void SeqIo(benchmark::State& state, bool write) {
    uint32_t block = uint32_t(state.range(0));
    std::vector<char> buffers(size_t(block) * SEQ_DEPTH, 'w');
    uint32_t ids[SEQ_DEPTH] = {};
    BenchLoad load(state.range(1));
    for (auto _ : state) {
        unsigned n = 0;
        for (uint64_t offset = 0; offset < FILE_BYTES; offset += block, ++n) {
            unsigned slot = n % SEQ_DEPTH;
            if (ids[slot])
                IoFileWait(s_file, ids[slot], IO_INFINITE);
            char* buffer = buffers.data() + size_t(slot) * block;
            ids[slot] = write ? IoFileWrite(s_file, offset, buffer, block, 0, 0)
                              : IoFileRead(s_file, offset, buffer, block, 0, 0);
        }
        WaitAll(ids);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * FILE_BYTES));
}

void BM_SeqReadPlain(benchmark::State& state) {
    SeqPlain(state, false);
}
void BM_SeqReadIo(benchmark::State& state) {
    SeqIo(state, false);
}
void BM_SeqReadIoSync(benchmark::State& state) {
    SeqIoSync(state, false);
}
void BM_SeqWritePlain(benchmark::State& state) {
    SeqPlain(state, true);
}
void BM_SeqWriteIo(benchmark::State& state) {
    SeqIo(state, true);
}
void BM_SeqWriteIoSync(benchmark::State& state) {
    SeqIoSync(state, true);
}

void BM_RandReadPlain(benchmark::State& state) {
    std::vector<uint64_t> offsets = RandomOffsets();
    char buffer[4096];
    BenchLoad load(state.range(0));
    for (auto _ : state) {
        for (uint64_t offset : offsets)
            benchmark::DoNotOptimize(pread(s_fd, buffer, sizeof(buffer), off_t(offset)));
    }
    state.SetItemsProcessed(int64_t(state.iterations() * RAND_READS));
}

void BM_RandReadIo(benchmark::State& state) {
    std::vector<uint64_t> offsets = RandomOffsets();
    std::vector<char> buffers(4096 * RAND_DEPTH);
    uint32_t ids[RAND_DEPTH] = {};
    BenchLoad load(state.range(0));
    for (auto _ : state) {
        for (unsigned i = 0; i < RAND_READS; ++i) {
            unsigned slot = i % RAND_DEPTH;
            if (ids[slot])
                IoFileWait(s_file, ids[slot], IO_INFINITE);
            ids[slot] = IoFileRead(s_file, offsets[i], buffers.data() + 4096 * slot, 4096, 0, 0);
        }
        WaitAll(ids);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * RAND_READS));
}

}  // namespace

#define SEQ_SIZES                                         \
    ->ArgsProduct({{64 << 10, 1 << 20, 4 << 20}, {0, 1}}) \
        ->ArgNames({"block", "loaded"})                   \
        ->UseRealTime()                                   \
        ->Unit(benchmark::kMillisecond)
#define RAND_ARGS ->ArgName("loaded")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)
BENCHMARK(BM_SeqReadPlain)->Name("SeqRead/Plain") SEQ_SIZES;
BENCHMARK(BM_SeqReadIo)->Name("SeqRead/Io") SEQ_SIZES;
BENCHMARK(BM_SeqReadIoSync)->Name("SeqRead/IoSync") SEQ_SIZES;
BENCHMARK(BM_SeqWritePlain)->Name("SeqWrite/Plain") SEQ_SIZES;
BENCHMARK(BM_SeqWriteIo)->Name("SeqWrite/Io") SEQ_SIZES;
BENCHMARK(BM_SeqWriteIoSync)->Name("SeqWrite/IoSync") SEQ_SIZES;
BENCHMARK(BM_RandReadPlain)->Name("RandRead4K/Plain") RAND_ARGS;
BENCHMARK(BM_RandReadIo)->Name("RandRead4K/Io") RAND_ARGS;

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* tmp = getenv("TMPDIR");
    s_native = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/vhfileio-bench-" +
               std::to_string(getpid());

    // Fill the file once and read it back so the runs find it cached.
    int fd = open(s_native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        perror("open");
        return 1;
    }
    std::vector<char> chunk(4 << 20);
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = char(i * 131);
    for (uint64_t offset = 0; offset < FILE_BYTES; offset += chunk.size())
        if (pwrite(fd, chunk.data(), chunk.size(), off_t(offset)) != ssize_t(chunk.size()))
            perror("pwrite");
    for (uint64_t offset = 0; offset < FILE_BYTES; offset += chunk.size())
        if (pread(fd, chunk.data(), chunk.size(), off_t(offset)) != ssize_t(chunk.size()))
            perror("pread");
    close(fd);

    // The plain loop uses a descriptor of its own, which takes no whole-file
    // lock and so does not meet the executive's.
    char16_t path[4096];
    if (!OsPathFromNative(path, s_native.c_str(), 4096)) {
        unlink(s_native.c_str());
        return 1;
    }
    uint32_t error;
    s_file = IoFileOpen(path, IgnoreNotify, &error, 0, 0, nullptr, nullptr);
    s_fd = open(s_native.c_str(), O_RDWR | O_CLOEXEC);
    int result = 0;
    if (!s_file || s_fd < 0) {
        fprintf(stderr, "cannot open the test file (%u)\n", error);
        result = 1;
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    if (s_file)
        IoFileClose(s_file, IO_FILE_DONT_TRUNCATE);
    if (s_fd >= 0)
        close(s_fd);
    unlink(s_native.c_str());
    return result;
}
