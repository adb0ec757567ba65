// Whole processes on one 64 MiB file: `vhtool compress` against `gzip -6`
// and `vhtool decompress` against `zcat`, in one run, alternating, each
// timed from spawn to exit (reading, writing and start-up included); the
// best of ROUNDS is printed as a small table, with the ratio of times.
//
// Data: 64 MiB in 1 MiB blocks, three of four text-like (words of a small
// vocabulary from a fixed seed), the fourth taken from a shared library of
// the system (machine code and tables), or random bytes when none is found.
// gzip writes to a file through its standard output; both sides read and
// write files in the same temporary folder, page cache warm. The rounds run
// quiet, then again with a busy thread on every core of this program's
// processor set (bench/BenchLoad.h), which the spawned programs share.
//
// Usage: ToolBench [ROUNDS]; default 3. Run it pinned like the other
// benchmarks: taskset -c 0,1 build/bench/bin/ToolBench. vhtool is taken from the folder of
// this program; gzip and zcat from PATH. The folder is removed at exit.
#include "bench/BenchLoad.h"
#include "tests/TestUtil/TestData.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr size_t FILE_BYTES = 64u << 20;
constexpr size_t BLOCK = 1u << 20;

std::string s_root;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fflush(stdout);
    std::fprintf(stderr, "ToolBench: %s: %s\n", what, detail.c_str());
    std::error_code ec;
    if (!s_root.empty())
        std::filesystem::remove_all(s_root, ec);
    std::_Exit(1);
}

std::vector<uint8_t> ReadSome(const char* path, size_t limit) {
    std::vector<uint8_t> data(limit);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    size_t done = 0;
    if (fd >= 0) {
        ssize_t n;
        while (done < limit && (n = read(fd, data.data() + done, limit - done)) > 0)
            done += size_t(n);
        close(fd);
    }
    data.resize(done);
    return data;
}

void MakeInput(const std::string& path) {
    std::mt19937_64 random(20261213);
    std::vector<std::string> words = MakeWords(random, 600);
    std::vector<uint8_t> binary = ReadSome("/usr/lib/x86_64-linux-gnu/libstdc++.so.6", 8u << 20);
    std::vector<uint8_t> data, block(BLOCK);
    data.reserve(FILE_BYTES);
    size_t binaryAt = 0;
    for (size_t i = 0; data.size() < FILE_BYTES; ++i) {
        if (i % 4 != 3) {
            FillText(&block, random(), words);
        } else if (binary.size() >= BLOCK) {
            if (binaryAt + BLOCK > binary.size())
                binaryAt = 0;
            std::copy(binary.begin() + long(binaryAt), binary.begin() + long(binaryAt + BLOCK),
                      block.begin());
            binaryAt += BLOCK;
        } else {
            FillRandom(&block, random());
        }
        data.insert(data.end(), block.begin(), block.end());
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, data.data(), data.size()) != ssize_t(data.size()) || close(fd) != 0)
        Fail("cannot write the input", path);
}

// Runs argv with stdout to outPath (when given); returns the seconds taken.
double Run(std::vector<std::string> args, const std::string& outPath = {}) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outPath.empty())
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        Fail("cannot start", args[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail("command failed", args[0] + " " + args[1]);
    return seconds;
}

size_t FileSize(const std::string& path) {
    std::error_code ec;
    return size_t(std::filesystem::file_size(path, ec));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--help") {
        std::printf("usage: ToolBench [ROUNDS]\n");
        return 0;
    }
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string vhtool = self.substr(0, self.rfind('/')) + "/vhtool";
    if (access(vhtool.c_str(), X_OK) != 0)
        Fail("no vhtool next to this program", vhtool);
    const char* tmp = getenv("TMPDIR");
    char folder[4096];
    std::snprintf(folder, sizeof(folder), "%s/vhtoolbench-XXXXXX",
                  tmp && tmp[0] == '/' ? tmp : "/tmp");
    if (!mkdtemp(folder))
        Fail("cannot make a temporary folder", folder);
    s_root = folder;
    std::string in = s_root + "/input", vh = s_root + "/input.vh", gz = s_root + "/input.gz";
    std::string vhOut = s_root + "/out.vh", gzOut = s_root + "/out.gz";
    MakeInput(in);
    std::string size = std::to_string(FILE_BYTES);

    for (int loaded = 0; loaded < 2; ++loaded) {
        double best[4] = {1e9, 1e9, 1e9, 1e9};
        {
            BenchLoad load(loaded);
            for (int r = 0; r < rounds; ++r) {
                unlink(vh.c_str());
                best[0] = std::min(best[0], Run({vhtool, "compress", in, vh}));
                best[1] = std::min(best[1], Run({"gzip", "-6", "-c", in}, gz));
                unlink(vhOut.c_str());
                best[2] = std::min(best[2], Run({vhtool, "decompress", "--size", size, vh, vhOut}));
                best[3] = std::min(best[3], Run({"zcat", gz}, gzOut));
            }
        }
        if (ReadSome(vhOut.c_str(), FILE_BYTES + 1) != ReadSome(in.c_str(), FILE_BYTES + 1))
            Fail("vhtool's round trip differs", vhOut);

        std::printf(
            "%zu MiB, best of %d rounds, %s   seconds   peer s   ratio (<= 1.00 meets)  "
            "sizes\n",
            FILE_BYTES >> 20, rounds, loaded ? "loaded" : "quiet ");
        std::printf(
            "vhtool compress   / gzip -6 -c            %7.3f  %7.3f  %5.2f                  %zu / "
            "%zu\n",
            best[0], best[1], best[0] / best[1], FileSize(vh), FileSize(gz));
        std::printf("vhtool decompress / zcat                  %7.3f  %7.3f  %5.2f\n", best[2],
                    best[3], best[2] / best[3]);
    }
    std::error_code ec;
    std::filesystem::remove_all(s_root, ec);
    return 0;
}
