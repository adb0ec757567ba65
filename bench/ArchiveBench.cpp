// The archive file layer against SQLite holding the same files as blobs of
// one table, on the same data in one run, printed as a small table.
//
// Data: FILES files (ids 1..FILES) with sizes log-uniform between MIN_KB and
// MAX_KB, generated once from a fixed seed and kept in memory; about half
// (chosen by the seed) are text-like (words of a small vocabulary), the rest
// random bytes.
//
// Write: the files in id order, one commit per BATCH files that is waited
// for until durable. SQLite: BEGIN ... COMMIT with synchronous=FULL. The
// archive: auto-commit off (its transaction, as the received-file writer
// batches its changes) and ExeArchiveFlush per batch; with --autocommit the
// archive keeps auto-commit on, so that every change finding no commit in
// flight commits at once, and the flush only waits for the last of them.
// The time runs from the open of a new store to its close, commits included.
//
// Read: every file once, whole, in one shuffled order of ids shared by all
// stores, from a freshly opened store: first "cold" (the store's files were
// synced and dropped from the page cache with POSIX_FADV_DONTNEED; a virtual
// disk may still cache them below us), then "hot" (same order again). Each
// read is checked against the data written, outside the timed part.
//
// The archive runs twice: as callers use it (each file compressed when that
// saves space) and with EXE_WRITE_PLAIN (never compressed), which separates
// the cost of compression from that of the layer's I/O.
//
// The archive compresses on its packing threads (--threads=N sets how many,
// 0 compresses on the writing thread; default EXE_PACK_THREADS) while the
// writing thread goes on; every flush first stores what is pending.
//
// A row "compress only" is the floor of the archive's write on one thread:
// the compressor alone, called as the archive's store policy calls it (the
// probe, then the fast search unless the probe passes the data), over every
// file in memory, with no store and no I/O; it has no read figures. A row
// "compress xN" runs the same on N threads (the archive's packing threads,
// when more than one), each taking the next file: the floor of the write on
// the cores the packing threads get.
//
// "cpu s" is the process's CPU time (every thread) of the write; with
// --loaded it includes the busy threads' share and says little.
//
// SQLite runs twice: journal_mode=WAL and journal_mode=DELETE (rollback
// journal), both with synchronous=FULL and the default page size.
//
// Below the table, each archive figure is given as a ratio to the faster
// SQLite journal mode of the same run (when both ran).
//
// Usage: ArchiveBench [--loaded] [--autocommit] [--threads=N] [--only=LIST]
//                     [FILES [MIN_KB [MAX_KB [BATCH]]]];
// defaults 10000 4 1024 100. --loaded keeps a busy thread on every core the
// process may use (bench/BenchLoad.h) for the whole run; --only runs a subset
// of the stores, a comma-separated list of archive, plain, wal, rollback, compress
// (for profiling one of them). Run it pinned and quiet, e.g.
//   taskset -c 0,1 build/bench/bin/ArchiveBench 2000
//   taskset -c 0,1 build/bench/bin/ArchiveBench --loaded 2000
// The stores live in a fresh folder under the temporary folder, removed at exit.
#include "Base/Compress/Cmp.h"
#include "Base/Os/Io.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "bench/BenchLoad.h"
#include "tests/TestUtil/TestData.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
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
constexpr uint64_t SEED = 20260417;

struct Params {
    uint32_t files = 10000;
    uint32_t minKb = 4;
    uint32_t maxKb = 1024;
    uint32_t batch = 100;
    bool loaded = false;
    bool autoCommit = false;
    unsigned threads = EXE_PACK_THREADS;  // the archive's packing threads
    std::string only;                     // empty: every store
};

struct Data {
    std::vector<std::vector<uint8_t>> files;  // index = file id - 1
    std::vector<uint32_t> readOrder;          // file ids
    uint64_t totalBytes = 0;
    uint64_t textBytes = 0;
};

struct Result {
    std::string name;
    double writeSeconds = 0;
    double writeCpuSeconds = 0;
    double coldSeconds = 0;
    double hotSeconds = 0;
    uint64_t diskBytes = 0;
    bool ok = true;
    bool reads = true;  // false: a row of write figures only
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// CPU time of the process so far (every thread).
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

[[noreturn]] void Fail(const char* what, const char* detail) {
    std::fprintf(stderr, "ArchiveBench: %s: %s\n", what, detail);
    std::exit(1);
}

Data MakeData(const Params& p) {
    std::mt19937_64 random(SEED);
    std::vector<std::string> words = MakeWords(random, 600);
    Data data;
    data.files.resize(p.files);
    double logMin = std::log(double(p.minKb) * 1024), logMax = std::log(double(p.maxKb) * 1024);
    std::uniform_real_distribution<double> logSize(logMin, logMax);
    for (uint32_t i = 0; i < p.files; ++i) {
        size_t bytes = size_t(std::exp(logSize(random)));
        bool text = random() & 1;
        uint64_t state = random();
        data.files[i].resize(bytes);
        if (text) {
            FillText(&data.files[i], state, words);
            data.textBytes += bytes;
        } else {
            FillRandom(&data.files[i], state);
        }
        data.totalBytes += bytes;
    }
    for (uint32_t id = 1; id <= p.files; ++id)
        data.readOrder.push_back(id);
    std::shuffle(data.readOrder.begin(), data.readOrder.end(), random);
    return data;
}

// Syncs a file and drops its pages from the page cache (missing files are skipped).
void DropCache(const std::string& native) {
    int fd = open(native.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    fsync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

uint64_t FileBytes(const std::string& native) {
    struct stat info;
    return stat(native.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
}

bool Matches(const Data& data, uint32_t id, const void* bytes, size_t size) {
    const std::vector<uint8_t>& want = data.files[id - 1];
    return size == want.size() && std::memcmp(bytes, want.data(), size) == 0;
}

// --- The archive -----------------------------------------------------------------

std::u16string LayerPath(const std::string& native) {
    char16_t path[MAX_PATH];
    char16_t full[MAX_PATH];
    if (!OsPathFromNative(path, native.c_str(), MAX_PATH) || !PathFromString(full, path, MAX_PATH))
        Fail("unusable path", native.c_str());
    return full;
}

double ArchiveRead(const Data& data, const std::u16string& path, bool* ok) {
    Clock::duration timed{};
    Clock::time_point t0 = Clock::now();
    uint32_t error = 0;
    ExeArchive* archive =
        ExeArchiveOpen(path.c_str(), EXE_OPEN_READ | EXE_OPEN_READ_ONLY, &error, nullptr);
    if (!archive)
        Fail("archive open for reading failed", std::to_string(error).c_str());
    timed += Clock::now() - t0;
    for (uint32_t id : data.readOrder) {
        t0 = Clock::now();
        ExeStream* opened = nullptr;
        if (!ExeArchiveFileOpen(archive, id, 0, EXE_OPEN_READ, &opened))
            Fail("archive read", ("no file " + std::to_string(id)).c_str());
        uint32_t bytes = 0;
        const uint8_t* contents = ExeArchiveFileLock(opened, &bytes);
        Clock::time_point t1 = Clock::now();
        if (ExeArchiveFileIsCorrupt(opened) || !Matches(data, id, contents, bytes)) {
            std::fprintf(stderr, "ArchiveBench: archive file %u reads back wrong\n", id);
            *ok = false;
        }
        Clock::time_point t2 = Clock::now();
        ExeFileUnlock(contents);
        ExeArchiveFileRelease(archive, &opened);
        timed += (t1 - t0) + (Clock::now() - t2);
    }
    t0 = Clock::now();
    ExeArchiveRelease(archive);
    timed += Clock::now() - t0;
    return Seconds(timed);
}

Result RunArchive(const Data& data, const Params& p, const std::string& dir, bool plain) {
    Result r{plain ? "archive plain" : "archive"};
    std::string native = dir + (plain ? "/BenchPlain.dat" : "/Bench.dat");
    std::u16string path = LayerPath(native);

    Clock::time_point t0 = Clock::now();
    double cpu0 = CpuSeconds();
    uint32_t error = 0;
    ExeArchive* archive =
        ExeArchiveOpen(path.c_str(), EXE_OPEN_READ | EXE_OPEN_WRITE, &error, nullptr);
    if (!archive)
        Fail("archive create failed", std::to_string(error).c_str());
    ExeArchiveSetAutoCommit(archive, p.autoCommit);
    for (uint32_t id = 1; id <= p.files; ++id) {
        const std::vector<uint8_t>& file = data.files[id - 1];
        ExeStream* opened = nullptr;
        ExeArchiveFileWrite(archive, id, 0, file.data(), uint32_t(file.size()),
                            plain ? EXE_WRITE_PLAIN : 0, &opened);
        ExeArchiveFileRelease(archive, &opened);
        if ((id % p.batch == 0 || id == p.files) && !ExeArchiveFlush(archive))
            Fail("archive", "commit failed");
    }
    ExeArchiveRelease(archive);
    r.writeSeconds = Seconds(Clock::now() - t0);
    r.writeCpuSeconds = CpuSeconds() - cpu0;
    r.diskBytes = FileBytes(native);

    DropCache(native);
    r.coldSeconds = ArchiveRead(data, path, &r.ok);
    r.hotSeconds = ArchiveRead(data, path, &r.ok);
    IoShutdown();
    return r;
}

// The compressor alone, as the archive's store policy calls it, on threads
// threads, each taking the next file.
Result RunCompressOnly(const Data& data, unsigned threads) {
    Result r{threads == 1 ? "compress only" : "compress x" + std::to_string(threads)};
    r.reads = false;
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> diskBytes{0};
    auto work = [&] {
        std::vector<uint8_t> out;
        uint64_t mine = 0;
        for (size_t i; (i = next.fetch_add(1)) < data.files.size();) {
            const std::vector<uint8_t>& file = data.files[i];
            uint32_t bytes = uint32_t(file.size());
            if (CmpProbeIncompressible(file.data(), bytes)) {
                mine += bytes;
                continue;
            }
            out.resize(bytes);
            uint32_t packed = 0;
            CmpCompress(out.data(), &packed, file.data(), bytes, nullptr, 0, CMP_COMPRESS_FAST);
            mine += packed;
        }
        diskBytes += mine;
    };
    Clock::time_point t0 = Clock::now();
    double cpu0 = CpuSeconds();
    std::vector<std::thread> others;
    for (unsigned i = 1; i < threads; ++i)
        others.emplace_back(work);
    work();
    for (std::thread& other : others)
        other.join();
    r.writeSeconds = Seconds(Clock::now() - t0);
    r.writeCpuSeconds = CpuSeconds() - cpu0;
    r.diskBytes = diskBytes;
    return r;
}

// --- SQLite ----------------------------------------------------------------------

void Exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK)
        Fail(sql, message ? message : "failed");
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        Fail(sql, sqlite3_errmsg(db));
    return statement;
}

double SqliteRead(const Data& data, const std::string& native, bool* ok) {
    Clock::duration timed{};
    Clock::time_point t0 = Clock::now();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(native.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        Fail("sqlite open for reading", sqlite3_errmsg(db));
    sqlite3_stmt* select = Prepare(db, "SELECT data FROM files WHERE id = ?");
    timed += Clock::now() - t0;
    for (uint32_t id : data.readOrder) {
        t0 = Clock::now();
        sqlite3_bind_int64(select, 1, id);
        if (sqlite3_step(select) != SQLITE_ROW)
            Fail("sqlite read", ("no file " + std::to_string(id)).c_str());
        const void* contents = sqlite3_column_blob(select, 0);
        size_t bytes = size_t(sqlite3_column_bytes(select, 0));
        Clock::time_point t1 = Clock::now();
        if (!Matches(data, id, contents, bytes)) {
            std::fprintf(stderr, "ArchiveBench: sqlite file %u reads back wrong\n", id);
            *ok = false;
        }
        Clock::time_point t2 = Clock::now();
        sqlite3_reset(select);
        timed += (t1 - t0) + (Clock::now() - t2);
    }
    t0 = Clock::now();
    sqlite3_finalize(select);
    sqlite3_close(db);
    timed += Clock::now() - t0;
    return Seconds(timed);
}

Result RunSqlite(const Data& data, const Params& p, const std::string& dir, bool wal) {
    Result r{wal ? "sqlite WAL" : "sqlite rollback"};
    std::string native = dir + (wal ? "/BenchWal.db" : "/BenchRollback.db");

    Clock::time_point t0 = Clock::now();
    double cpu0 = CpuSeconds();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(native.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        Fail("sqlite create", sqlite3_errmsg(db));
    Exec(db, wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
    Exec(db, "PRAGMA synchronous=FULL");
    Exec(db, "CREATE TABLE files (id INTEGER PRIMARY KEY, data BLOB NOT NULL)");
    sqlite3_stmt* insert = Prepare(db, "INSERT INTO files (id, data) VALUES (?, ?)");
    for (uint32_t id = 1; id <= p.files; ++id) {
        if (id % p.batch == 1 || p.batch == 1)
            Exec(db, "BEGIN");
        const std::vector<uint8_t>& file = data.files[id - 1];
        sqlite3_bind_int64(insert, 1, id);
        sqlite3_bind_blob(insert, 2, file.data(), int(file.size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE)
            Fail("sqlite insert", sqlite3_errmsg(db));
        sqlite3_reset(insert);
        if (id % p.batch == 0 || id == p.files)
            Exec(db, "COMMIT");
    }
    sqlite3_finalize(insert);
    if (sqlite3_close(db) != SQLITE_OK)
        Fail("sqlite close", "failed");
    r.writeSeconds = Seconds(Clock::now() - t0);
    r.writeCpuSeconds = CpuSeconds() - cpu0;
    r.diskBytes = FileBytes(native) + FileBytes(native + "-wal");

    DropCache(native);
    DropCache(native + "-wal");
    r.coldSeconds = SqliteRead(data, native, &r.ok);
    r.hotSeconds = SqliteRead(data, native, &r.ok);
    return r;
}

void Print(const Data& data, const Params& p, const std::vector<Result>& results) {
    double mb = double(data.totalBytes) / 1e6;
    std::printf(
        "%u files, %u KB..%u KB log-uniform, %.1f MB total (%.1f MB text-like), one commit per %u "
        "files\n",
        p.files, p.minKb, p.maxKb, mb, double(data.textBytes) / 1e6, p.batch);
    std::printf("%-16s %10s %9s %7s %10s %9s %10s %9s %10s\n", "store", "write f/s", "MB/s",
                "cpu s", "cold f/s", "MB/s", "hot f/s", "MB/s", "disk MB");
    for (const Result& r : results) {
        if (!r.reads) {
            std::printf("%-16s %10.0f %9.1f %7.2f %10s %9s %10s %9s %10.1f\n", r.name.c_str(),
                        p.files / r.writeSeconds, mb / r.writeSeconds, r.writeCpuSeconds, "-", "-",
                        "-", "-", double(r.diskBytes) / 1e6);
            continue;
        }
        std::printf("%-16s %10.0f %9.1f %7.2f %10.0f %9.1f %10.0f %9.1f %10.1f%s\n", r.name.c_str(),
                    p.files / r.writeSeconds, mb / r.writeSeconds, r.writeCpuSeconds,
                    p.files / r.coldSeconds, mb / r.coldSeconds, p.files / r.hotSeconds,
                    mb / r.hotSeconds, double(r.diskBytes) / 1e6, r.ok ? "" : "  READ BACK WRONG");
    }
    // Ratios against the faster SQLite journal mode of each column (higher is
    // better for the archive).
    const Result* wal = nullptr;
    const Result* rollback = nullptr;
    for (const Result& r : results) {
        if (r.name == "sqlite WAL")
            wal = &r;
        else if (r.name == "sqlite rollback")
            rollback = &r;
    }
    if (!wal || !rollback)
        return;
    double bestWrite = std::min(wal->writeSeconds, rollback->writeSeconds);
    double bestCold = std::min(wal->coldSeconds, rollback->coldSeconds);
    double bestHot = std::min(wal->hotSeconds, rollback->hotSeconds);
    for (const Result& r : results) {
        if (r.name[0] == 's')
            continue;
        if (!r.reads) {
            std::printf("%-16s write %.2fx  of the faster SQLite mode\n", r.name.c_str(),
                        bestWrite / r.writeSeconds);
            continue;
        }
        std::printf("%-16s write %.2fx  cold %.2fx  hot %.2fx  of the faster SQLite mode\n",
                    r.name.c_str(), bestWrite / r.writeSeconds, bestCold / r.coldSeconds,
                    bestHot / r.hotSeconds);
    }
}

bool Runs(const Params& p, const char* store) {
    if (p.only.empty())
        return true;
    std::string list = "," + p.only + ",";
    return list.find("," + std::string(store) + ",") != std::string::npos;
}

uint32_t Arg(int argc, char** argv, int index, uint32_t fallback) {
    if (argc <= index)
        return fallback;
    char* end = nullptr;
    unsigned long value = std::strtoul(argv[index], &end, 10);
    if (*end || value == 0 || value > 0x7fffffff)
        Fail("bad argument", argv[index]);
    return uint32_t(value);
}

}  // namespace

int main(int argc, char** argv) {
    Params p;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        const char* arg = argv[first];
        if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
            std::printf(
                "usage: ArchiveBench [--loaded] [--autocommit] [--threads=N] "
                "[--only=archive,plain,wal,rollback,compress] "
                "[FILES [MIN_KB [MAX_KB [BATCH]]]]\n");
            return 0;
        }
        if (!std::strcmp(arg, "--loaded"))
            p.loaded = true;
        else if (!std::strcmp(arg, "--autocommit"))
            p.autoCommit = true;
        else if (!std::strncmp(arg, "--threads=", 10) && arg[10])
            p.threads = unsigned(std::strtoul(arg + 10, nullptr, 10));
        else if (!std::strncmp(arg, "--only=", 7) && arg[7])
            p.only = arg + 7;
        else if (!std::strcmp(arg, "--"))
            break;
        else
            Fail("unknown option", arg);
    }
    if (first < argc && !std::strcmp(argv[first], "--"))
        ++first;
    argc -= first - 1;
    argv += first - 1;
    p.files = Arg(argc, argv, 1, p.files);
    p.minKb = Arg(argc, argv, 2, p.minKb);
    p.maxKb = Arg(argc, argv, 3, p.maxKb);
    p.batch = Arg(argc, argv, 4, p.batch);
    if (argc > 5)
        Fail("too many arguments", argv[5]);
    if (p.maxKb < p.minKb || p.maxKb > 1024 * 1024)
        Fail("bad sizes", "MIN_KB must not exceed MAX_KB (at most 1 GB)");

    std::string pattern = (std::filesystem::temp_directory_path() / "vharchbenchXXXXXX").string();
    if (!mkdtemp(pattern.data()))
        Fail("mkdtemp", pattern.c_str());
    const std::string dir = pattern;

    Data data = MakeData(p);
    ExeArchiveSetPackThreads(p.threads);
    std::vector<Result> results;
    {
        BenchLoad load(p.loaded);
        if (Runs(p, "archive"))
            results.push_back(RunArchive(data, p, dir, false));
        if (Runs(p, "plain"))
            results.push_back(RunArchive(data, p, dir, true));
        if (Runs(p, "wal"))
            results.push_back(RunSqlite(data, p, dir, true));
        if (Runs(p, "rollback"))
            results.push_back(RunSqlite(data, p, dir, false));
        if (Runs(p, "compress")) {
            results.push_back(RunCompressOnly(data, 1));
            if (p.threads > 1)
                results.push_back(RunCompressOnly(data, p.threads));
        }
    }
    std::filesystem::remove_all(dir);
    if (p.loaded)
        std::printf("loaded: a busy thread on every core\n");
    if (p.autoCommit)
        std::printf("archive: auto-commit on\n");
    std::printf("archive: %u packing thread(s)\n", p.threads);

    Print(data, p, results);
    bool ok = true;
    for (const Result& r : results)
        ok = ok && r.ok;
    return ok ? 0 : 1;
}
