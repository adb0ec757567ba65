// Downloading files from a file server into the archive, against copying the
// same files into an archive from local disk, in one run; printed as a small
// table.
//
// Data: FILES files (ids from 10000 up, each its own base id) with sizes
// log-uniform between 2 KiB and 512 KiB, scaled so that they add up to
// TOTAL_MB MiB, generated from a fixed seed; about half (chosen by the seed)
// are text-like (compressible), the rest random bytes. They are written as
// plain files into a fresh folder under the temporary folder.
//
// Local copy: what `vhtool archive put` does for one file, for all of them in
// one run: a new archive, each file read from disk and stored with
// ExeArchiveFileWrite (compressed when that saves space), one commit at the
// end. The resulting archive is also the server's source.
//
// Download: a file server (CFsServer over the archive source, which generates
// the dependency table) on 127.0.0.1 in this process, and the file client
// over a new archive fetching every base id at once, the way `vhtool fetch`
// does: one request, waited for until complete, then committed. The time
// runs from the open of the new archive to the end of the commit. It runs
// twice against the same server: first with the server's cache of
// compressed files empty (the server compresses every file stored raw as it
// sends it, on its one thread), then again into another new archive, when
// the server sends what it kept (FS_CACHE_BYTES, oldest dropped first: all
// of it only when the compressed files fit, e.g. FetchBench 2000 60), which
// leaves the client's side: receiving, decoding, checking, the writer and
// the archive.
//
// "cpu s" is the process's CPU time (every thread, the server's included)
// of each row.
//
// Usage: FetchBench [FILES [TOTAL_MB]]; defaults 2000 200.
// Everything lives in a fresh folder under the temporary folder, removed at exit.
#include "Apps/vhfileserver/FileServer.h"
#include "Base/Os/Io.h"
#include "Base/Os/Lookup.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Net/FileCli/FileCli.h"
#include "Vh/Download/DnFileCliHost.h"
#include "tests/TestUtil/TestData.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t SEED = 20261213;
constexpr uint32_t FIRST_ID = 10000;
constexpr double MIB = 1024.0 * 1024.0;

std::string s_root;  // the temporary folder, removed on every exit

// Ends the run at once: archives and the server may still be open, so the
// process leaves without the exit-time checks of open files.
[[noreturn]] void Fail(const char* what, const char* detail) {
    std::fflush(stdout);
    std::fprintf(stderr, "FetchBench: %s: %s\n", what, detail);
    std::error_code ec;
    if (!s_root.empty())
        std::filesystem::remove_all(s_root, ec);
    std::_Exit(1);
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The process's CPU time so far (every thread).
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool WriteWhole(const std::string& path, const std::vector<uint8_t>& data) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    return close(fd) == 0 && done == data.size();
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>* data) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = fstat(fd, &info) == 0;
    if (ok) {
        data->resize(size_t(info.st_size));
        size_t done = 0;
        while (done < data->size()) {
            ssize_t n = read(fd, data->data() + done, data->size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ok = done == data->size();
    }
    close(fd);
    return ok;
}

// Writes the files into folder; returns their total size.
uint64_t MakeFiles(const std::string& folder, uint32_t files, uint64_t totalBytes,
                   uint64_t* textBytes) {
    std::mt19937_64 random(SEED);
    std::vector<std::string> words = MakeWords(random, 600);
    std::uniform_real_distribution<double> logSize(std::log(2048.0), std::log(512.0 * 1024));
    std::vector<double> raw(files);
    double rawTotal = 0;
    for (double& r : raw)
        rawTotal += r = std::exp(logSize(random));
    uint64_t total = 0;
    *textBytes = 0;
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < files; ++i) {
        size_t bytes = i + 1 < files
                           ? std::max<size_t>(1, size_t(raw[i] * double(totalBytes) / rawTotal))
                           : size_t(std::max<int64_t>(1, int64_t(totalBytes) - int64_t(total)));
        bool text = random() & 1;
        data.resize(bytes);
        if (text) {
            FillText(&data, random(), words);
            *textBytes += bytes;
        } else {
            FillRandom(&data, random());
        }
        total += bytes;
        if (!WriteWhole(folder + "/" + std::to_string(FIRST_ID + i), data))
            Fail("cannot write a source file", folder.c_str());
    }
    return total;
}

std::u16string ArchivePath(const std::string& native) {
    char16_t path[MAX_PATH];
    if (!OsPathFromNative(path, native.c_str(), MAX_PATH))
        Fail("unusable path", native.c_str());
    return path;
}

ExeArchive* OpenNew(const std::string& native) {
    uint32_t error = 0;
    ExeArchive* archive = ExeArchiveOpen(ArchivePath(native).c_str(),
                                         EXE_OPEN_READ | EXE_OPEN_WRITE, &error, nullptr);
    if (!archive)
        Fail("cannot create archive", native.c_str());
    return archive;
}

// The local copy: every file read from disk and stored, one commit.
double LocalCopy(const std::string& folder, const std::string& archivePath, uint32_t files,
                 double* cpuSeconds) {
    Clock::time_point start = Clock::now();
    double cpuStart = CpuSeconds();
    ExeArchive* archive = OpenNew(archivePath);
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < files; ++i) {
        if (!ReadWhole(folder + "/" + std::to_string(FIRST_ID + i), &data))
            Fail("cannot read a source file", folder.c_str());
        ExeStream* opened = nullptr;
        ExeArchiveFileWrite(archive, FIRST_ID + i, 0, data.data(), uint32_t(data.size()), 0,
                            &opened);
        ExeArchiveFileRelease(archive, &opened);
    }
    bool committed = ExeArchiveFlush(archive);
    ExeArchiveRelease(archive);
    double seconds = Seconds(Clock::now() - start);
    *cpuSeconds = CpuSeconds() - cpuStart;
    if (!committed)
        Fail("local copy", "the archive could not be committed");
    return seconds;
}

struct DownloadResult {
    double seconds = 0;
    double cpuSeconds = 0;
    uint32_t downloaded = 0;
    uint32_t bytesReceived = 0;
};

// The download: the same steps as vhtool fetch, polling every 2 ms.
DownloadResult Download(uint16_t port, const std::string& archivePath, uint32_t files) {
    IoAddress address{};
    if (!ExeAddrFromString(&address, "127.0.0.1", port))
        Fail("download", "no loopback address");
    std::vector<uint32_t> baseIds(files);
    for (uint32_t i = 0; i < files; ++i)
        baseIds[i] = FIRST_ID + i;

    Clock::time_point start = Clock::now();
    double cpuStart = CpuSeconds();
    ExeArchive* archive = OpenNew(archivePath);
    FileCliAttachDirect(archive, address, port, DnFileCliHost());
    uint32_t sequence = FileCliRequest(baseIds.data(), files, 2);
    std::string failure;
    char text[256];
    if (!FileCliWait(sequence, 30, nullptr, nullptr, text, sizeof(text)))
        failure = text;
    DownloadResult result;
    FileCliProgress p{};
    FileCliGetProgress(&p);
    result.downloaded = p.downloadIndex - p.skippedCount;
    result.bytesReceived = p.bytesReceived;
    if (!failure.empty())
        FileCliCancel(sequence);
    FileCliDetachDirect();
    bool committed = ExeArchiveFlush(archive);
    result.seconds = Seconds(Clock::now() - start);
    result.cpuSeconds = CpuSeconds() - cpuStart;
    if (!failure.empty())
        Fail("download", failure.c_str());
    if (!committed)
        Fail("download", "the archive could not be committed");

    // Outside the timed part: every file is present with its base id.
    for (uint32_t id : baseIds) {
        uint32_t low = 0, high = 0;
        if (!ExeArchiveFileExists(archive, id, 0) ||
            !ExeArchiveFileQuery(archive, id, &low, &high) || low != id)
            Fail("download",
                 ("file " + std::to_string(id) + " missing after the download").c_str());
    }
    ExeArchiveRelease(archive);
    return result;
}

// Every stream of both archives is equal (outside the timed parts).
bool SameContents(const std::string& aPath, const std::string& bPath, uint32_t files) {
    uint32_t error = 0;
    ExeArchive* a = ExeArchiveOpen(ArchivePath(aPath).c_str(), EXE_OPEN_READ | EXE_OPEN_READ_ONLY,
                                   &error, nullptr);
    ExeArchive* b = ExeArchiveOpen(ArchivePath(bPath).c_str(), EXE_OPEN_READ | EXE_OPEN_READ_ONLY,
                                   &error, nullptr);
    bool same = a && b;
    for (uint32_t i = 0; same && i < files; ++i) {
        ExeStream* sa = nullptr;
        ExeStream* sb = nullptr;
        same = ExeArchiveFileOpen(a, FIRST_ID + i, 0, EXE_OPEN_READ, &sa) &&
               ExeArchiveFileOpen(b, FIRST_ID + i, 0, EXE_OPEN_READ, &sb);
        if (same) {
            uint32_t na = 0, nb = 0;
            const uint8_t* da = ExeArchiveFileLock(sa, &na);
            const uint8_t* db = ExeArchiveFileLock(sb, &nb);
            same = na == nb && !ExeArchiveFileIsCorrupt(sa) && !ExeArchiveFileIsCorrupt(sb) &&
                   std::memcmp(da, db, na) == 0;
            ExeFileUnlock(da);
            ExeFileUnlock(db);
        }
        if (sa)
            ExeArchiveFileRelease(a, &sa);
        if (sb)
            ExeArchiveFileRelease(b, &sb);
    }
    if (a)
        ExeArchiveRelease(a);
    if (b)
        ExeArchiveRelease(b);
    return same;
}

uint64_t FileBytes(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    uint32_t files = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 2000;
    uint64_t totalMb = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200;
    if (!files || !totalMb)
        Fail("usage", "FetchBench [FILES [TOTAL_MB]]");

    std::string tmpl = (std::filesystem::temp_directory_path() / "fetchbench.XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        Fail("cannot create a temporary folder", tmpl.c_str());
    const std::string root = tmpl;
    s_root = root;
    const std::string sourceFolder = root + "/files";
    std::filesystem::create_directory(sourceFolder);
    const std::string localPath = root + "/local.dat";
    const std::string fetchedPath = root + "/fetched.dat";
    const std::string warmPath = root + "/fetched-warm.dat";

    uint64_t textBytes = 0;
    uint64_t total = MakeFiles(sourceFolder, files, totalMb * 1024 * 1024, &textBytes);
    std::printf("FetchBench: %u files, %.1f MiB (%.0f%% text-like), 127.0.0.1\n", files,
                double(total) / MIB, 100.0 * double(textBytes) / double(total));
    std::fflush(stdout);

    double localCpu = 0;
    double localSeconds = LocalCopy(sourceFolder, localPath, files, &localCpu);

    std::string error;
    // The client takes a hello without a program file id for a lost server,
    // so one is announced (the server need not hold it).
    IFsFileSource* source = FsOpenArchiveSource(localPath.c_str(), FILECLI_BASE_PROGRAM, &error);
    if (!source)
        Fail("archive source", error.c_str());
    DownloadResult fetched, warm;
    {
        CFsServer server(source, FsOptions{});
        if (!server.Start("127.0.0.1", 0))
            Fail("file server", "cannot listen on 127.0.0.1");
        fetched = Download(server.Port(), fetchedPath, files);
        warm = Download(server.Port(), warmPath, files);
        server.Stop();
    }
    delete source;

    bool same =
        SameContents(localPath, fetchedPath, files) && SameContents(localPath, warmPath, files);
    uint64_t localBytes = FileBytes(localPath), fetchedBytes = FileBytes(fetchedPath),
             warmBytes = FileBytes(warmPath);
    IoShutdown();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);

    double mib = double(total) / MIB;
    std::printf("%-34s %9s %9s %9s %9s %11s\n", "", "seconds", "cpu s", "files/s", "MiB/s",
                "archive MiB");
    auto row = [&](const char* label, double seconds, double cpuSeconds, uint64_t archiveBytes) {
        std::printf("%-34s %9.2f %9.2f %9.0f %9.1f %11.1f\n", label, seconds, cpuSeconds,
                    files / seconds, mib / seconds, double(archiveBytes) / MIB);
    };
    row("local copy (archive put, one run)", localSeconds, localCpu, localBytes);
    row("download (file client, loopback)", fetched.seconds, fetched.cpuSeconds, fetchedBytes);
    row("download again (server's cache)", warm.seconds, warm.cpuSeconds, warmBytes);
    std::printf("download / local copy throughput: %.2fx (target 0.8x: %s)\n",
                localSeconds / fetched.seconds,
                localSeconds / fetched.seconds >= 0.8 ? "met" : "NOT met");
    std::printf("files downloaded: %u, file-data bytes received: %.1f MiB, contents equal: %s\n",
                fetched.downloaded, double(fetched.bytesReceived) / MIB, same ? "yes" : "NO");
    return same ? 0 : 1;
}
