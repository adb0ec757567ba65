// The compressed stream format and CRC-32 against zlib, on the same inputs
// in one run: text, an executable, already-compressed data, and a delta pair
// (a text and an edited copy). zlib runs raw deflate (no header, no Adler-32),
// level 6, so both sides do the same work: LZ77 plus Huffman coding.
// libdeflate (raw deflate, level 6) is the second peer, for the decoder
// above all: the fastest inflate at hand. On the already-compressed input
// its compressor writes stored blocks wherever Huffman coding does not pay
// (22 of its 26 blocks, 58% of the bytes), which its decoder copies; our
// format has no stored block short of the whole file, so there that row
// sets Huffman decoding of every byte against copying most of them.
//
// Throughput is bytes of uncompressed data per second; the "stored" counter
// is the compressed size in bytes. Every codec row runs quiet (loaded:0) and
// with a busy thread on every core (loaded:1, bench/BenchLoad.h); a table
// at the end gives each of our rows against its peers of the same input and
// load: time ratio (peer's real time / ours, >= 1.00 is as fast or
// faster), the same for processor time, and size ratio (ours / zlib's).
//
// Run: taskset -c 0,1 build/bench/bin/CmpBench [--benchmark_filter=...]
#include "Base/Compress/Cmp.h"
#include "Base/Rtl/Crc32.h"
#include "bench/BenchLoad.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t TEXT_BYTES = 2 << 20;
constexpr size_t EXE_BYTES = 4 << 20;

Bytes ReadFile(const std::filesystem::path& path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    Bytes b;
    char buf[65536];
    while (b.size() < limit) {
        in.read(buf, sizeof(buf));
        size_t got = size_t(in.gcount());
        if (!got)
            break;
        b.insert(b.end(), buf, buf + std::min(got, limit - b.size()));
    }
    return b;
}

// Prose (the licence texts) and C++ headers, as found on a Debian system.
Bytes MakeText() {
    Bytes text;
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const char* dir : {"/usr/share/common-licenses", "/usr/include/c++/12/bits"})
        for (const auto& e : std::filesystem::directory_iterator(dir, error))
            if (e.is_regular_file())
                files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        Bytes b = ReadFile(f, TEXT_BYTES - text.size());
        text.insert(text.end(), b.begin(), b.end());
        if (text.size() >= TEXT_BYTES)
            break;
    }
    if (text.size() < 4096) {
        std::fprintf(stderr, "CmpBench: no text files found; using generated text\n");
        std::mt19937 rng(1);
        static const char* const words[] = {"stream", "block",  "the", "of",    "archive",
                                            "file",   "server", "and", "delta", "code\n"};
        while (text.size() < TEXT_BYTES)
            for (const char* w = words[rng() % 10]; *w || (text.push_back(' '), false); ++w)
                text.push_back(uint8_t(*w));
    }
    return text;
}

Bytes MakeExe() {
    for (const char* path :
         {"/usr/bin/cmake", "/usr/lib/x86_64-linux-gnu/libstdc++.so.6", "/proc/self/exe"}) {
        Bytes b = ReadFile(path, EXE_BYTES);
        if (b.size() > 100000)
            return b;
    }
    return {};
}

Bytes ZlibDeflate(const Bytes& in, int level) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, uLong(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

bool ZlibInflate(const Bytes& in, Bytes* out) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out->data();
    z.avail_out = uInt(out->size());
    int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

// A copy edited the way a patch edits a file: some words changed, lines
// inserted and removed here and there.
Bytes EditedCopy(const Bytes& base) {
    std::mt19937 rng(5);
    Bytes v;
    v.reserve(base.size() + base.size() / 50);
    size_t i = 0;
    while (i < base.size()) {
        size_t run = std::min<size_t>(base.size() - i, 500 + rng() % 6000);
        v.insert(v.end(), base.begin() + long(i), base.begin() + long(i + run));
        i += run;
        switch (rng() % 4) {
            case 0:
                i += rng() % 80;
                break;  // a deletion
            case 1: {
                const char* line = "// changed in this version\n";
                v.insert(v.end(), line, line + 27);
                break;
            }
            default:
                for (int k = 0; k < 6 && i < base.size(); ++k)
                    v.push_back(uint8_t(base[i++] ^ 0x20));
        }
    }
    return v;
}

struct Input {
    std::string name;
    Bytes data;
    Bytes old;  // delta source; empty for the plain inputs
};

const std::vector<Input>& Inputs() {
    static const std::vector<Input> s_inputs = [] {
        std::vector<Input> v;
        Bytes text = MakeText();
        Bytes exe = MakeExe();
        Bytes mixed = text;
        mixed.insert(mixed.end(), exe.begin(), exe.end());
        v.push_back({"text", text, {}});
        v.push_back({"exe", exe, {}});
        v.push_back({"compressed", ZlibDeflate(mixed, 9), {}});
        v.push_back({"delta", EditedCopy(text), text});
        return v;
    }();
    return s_inputs;
}

void SetBytes(benchmark::State& state, size_t bytes, size_t stored) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["stored"] = double(stored);
    state.counters["ratio"] = double(stored) / double(bytes);
}

void CmpCompressBench(benchmark::State& state, const Input* in) {
    BenchLoad load(state.range(0));
    Bytes out(in->data.size());
    uint32_t stored = 0;
    const Bytes& old = in->old;
    for (auto _ : state) {
        CmpCompress(out.data(), &stored, in->data.data(), uint32_t(in->data.size()),
                    old.empty() ? nullptr : old.data(), uint32_t(old.size()), 0);
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state, in->data.size(), stored);
}

void CmpDecompressBench(benchmark::State& state, const Input* in) {
    const Bytes& old = in->old;
    Bytes stored(in->data.size());
    uint32_t storedBytes = 0;
    CmpCompress(stored.data(), &storedBytes, in->data.data(), uint32_t(in->data.size()),
                old.empty() ? nullptr : old.data(), uint32_t(old.size()), 0);
    Bytes out(in->data.size());
    BenchLoad load(state.range(0));
    for (auto _ : state) {
        bool ok = CmpDecompress(out.data(), uint32_t(out.size()), stored.data(), storedBytes,
                                old.empty() ? nullptr : old.data(), uint32_t(old.size()));
        benchmark::DoNotOptimize(ok);
    }
    if (out != in->data)
        state.SkipWithError("round trip differs");
    SetBytes(state, in->data.size(), storedBytes);
}

// A peer's compressor at level 6: deflate(data, level) returns the stream.
template <class Deflate>
void PeerDeflateBench(benchmark::State& state, const Input* in, Deflate deflate) {
    BenchLoad load(state.range(0));
    size_t stored = 0;
    for (auto _ : state) {
        Bytes out = deflate(in->data, 6);
        stored = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    SetBytes(state, in->data.size(), stored);
}

void ZlibDeflateBench(benchmark::State& state, const Input* in) {
    PeerDeflateBench(state, in, ZlibDeflate);
}

void ZlibInflateBench(benchmark::State& state, const Input* in) {
    Bytes stored = ZlibDeflate(in->data, 6);
    Bytes out(in->data.size());
    BenchLoad load(state.range(0));
    for (auto _ : state) {
        bool ok = ZlibInflate(stored, &out);
        benchmark::DoNotOptimize(ok);
    }
    if (out != in->data)
        state.SkipWithError("round trip differs");
    SetBytes(state, in->data.size(), stored.size());
}

Bytes LibdeflateCompress(const Bytes& in, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(c, in.size()));
    out.resize(libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

void LibdeflateDeflateBench(benchmark::State& state, const Input* in) {
    PeerDeflateBench(state, in, LibdeflateCompress);
}

void LibdeflateInflateBench(benchmark::State& state, const Input* in) {
    Bytes stored = LibdeflateCompress(in->data, 6);
    Bytes out(in->data.size());
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    BenchLoad load(state.range(0));
    for (auto _ : state) {
        libdeflate_result rc = libdeflate_deflate_decompress(d, stored.data(), stored.size(),
                                                             out.data(), out.size(), nullptr);
        benchmark::DoNotOptimize(rc);
    }
    libdeflate_free_decompressor(d);
    if (out != in->data)
        state.SkipWithError("round trip differs");
    SetBytes(state, in->data.size(), stored.size());
}

void CmpCrc32Bench(benchmark::State& state, size_t bytes) {
    const Bytes& data = Inputs()[1].data;
    bytes = std::min(bytes, data.size());
    uint32_t crc = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc = Crc32(crc, data.data(), bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void ZlibCrc32Bench(benchmark::State& state, size_t bytes) {
    const Bytes& data = Inputs()[1].data;
    bytes = std::min(bytes, data.size());
    uLong crc = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc = crc32(crc, data.data(), uInt(bytes)));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The console output, and the time per iteration and stored size of every
// codec row for the table at the end.
class CRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            auto stored = r.counters.find("stored");
            m_rows[r.benchmark_name()] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime(),
                                          stored == r.counters.end() ? 0.0 : stored->second.value};
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        struct Pair {
            const char* ours;
            const char* peer;
        };
        const Pair pairs[] = {{"CmpCompress", "ZlibDeflate6"},
                              {"CmpCompress", "LibdeflateDeflate6"},
                              {"CmpDecompress", "ZlibInflate"},
                              {"CmpDecompress", "LibdeflateInflate"}};
        std::printf("\n%-36s %-20s %10s %10s %6s %6s %6s\n", "ours", "peer", "ours ms", "peer ms",
                    "time", "cpu", "size");
        for (const Input& in : Inputs())
            for (int loaded = 0; loaded < 2; ++loaded)
                for (const Pair& p : pairs) {
                    std::string suffix = "/" + in.name + "/loaded:" + std::to_string(loaded);
                    auto ours = m_rows.find(p.ours + suffix);
                    auto peer = m_rows.find(p.peer + suffix);
                    auto zlib = m_rows.find("ZlibDeflate6" + suffix);
                    if (ours == m_rows.end() || peer == m_rows.end())
                        continue;
                    double sizeRatio = zlib != m_rows.end() && zlib->second.stored > 0
                                           ? ours->second.stored / zlib->second.stored
                                           : 0;
                    std::printf("%-36s %-20s %10.2f %10.2f %6.2f %6.2f %6.4f\n",
                                ours->first.c_str(), p.peer, ours->second.ms, peer->second.ms,
                                peer->second.ms / ours->second.ms,
                                peer->second.cpuMs / ours->second.cpuMs, sizeRatio);
                }
    }

private:
    struct Row {
        double ms;
        double cpuMs;
        double stored;
    };
    std::map<std::string, Row> m_rows;
};

void Register() {
    for (const Input& in : Inputs()) {
        benchmark::RegisterBenchmark(("CmpDecompress/" + in.name).c_str(), CmpDecompressBench, &in)
            ->ArgName("loaded")
            ->Arg(0)
            ->Arg(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ZlibInflate/" + in.name).c_str(), ZlibInflateBench, &in)
            ->ArgName("loaded")
            ->Arg(0)
            ->Arg(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("LibdeflateInflate/" + in.name).c_str(),
                                     LibdeflateInflateBench, &in)
            ->ArgName("loaded")
            ->Arg(0)
            ->Arg(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("CmpCompress/" + in.name).c_str(), CmpCompressBench, &in)
            ->ArgName("loaded")
            ->Arg(0)
            ->Arg(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ZlibDeflate6/" + in.name).c_str(), ZlibDeflateBench, &in)
            ->ArgName("loaded")
            ->Arg(0)
            ->Arg(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("LibdeflateDeflate6/" + in.name).c_str(),
                                     LibdeflateDeflateBench, &in)
            ->ArgName("loaded")
            ->Arg(0)
            ->Arg(1)
            ->Unit(benchmark::kMillisecond);
    }
    for (size_t bytes : {size_t(256), size_t(4096), size_t(1) << 20}) {
        std::string size = std::to_string(bytes);
        benchmark::RegisterBenchmark(("CmpCrc32/" + size).c_str(), CmpCrc32Bench, bytes);
        benchmark::RegisterBenchmark(("ZlibCrc32/" + size).c_str(), ZlibCrc32Bench, bytes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    for (const Input& in : Inputs())
        std::printf("input %-10s %9zu bytes%s\n", in.name.c_str(), in.data.size(),
                    in.old.empty() ? "" : " (delta against the text)");
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
