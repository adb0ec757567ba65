// The archive file layer on real files: stream storage and checks, shared
// reads, corruption found on disk, standalone files and their write queue,
// archive copies.
#include "Base/Compress/Cmp.h"
#include "Base/Os/Linux/Exe/Nt/Nt.h"
#include "Base/Os/Linux/Exe/Nt/NtFile.h"
#include "Base/Rtl/Exe/ArchiveFormat.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Log.h"
#include "tests/Base/Rtl/Exe/ExeArchiveTestUtil.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Runs the archive layer on real files in a folder made fresh for the test, mostly in one cycle:
// open Vh.dat, put streams, release the archive, open it again and compare. The fixture's helpers
// wrap the open, lock, copy, unlock and release sequence, so a test spells it out where it looks
// at stored bytes, shared buffers or threads. Damage is made by changing bytes on disk while the
// archive is released, or by writing raw bytes with a trailer built by hand. Stream references go
// back before the archive's, and the last archive release closes the file for the next open. The
// standalone file tests reuse the same folder and shutdown.
class ArchiveLayerTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Runs before m_dir is destroyed, so pending closes are finished by the time the folder is
        // removed.
        IoShutdown();
    }

    // A failed open is recorded but does not stop the test: the caller gets the null archive back.
    // Pass a report to see whether the open created, repaired or moved the file.
    ExeArchive* Open(uint32_t flags = EXE_OPEN_READ | EXE_OPEN_WRITE,
                     ArchiveOpenReport* report = nullptr) {
        // If the open fails without storing an error, the message shows 57005, which is this value
        // in decimal.
        uint32_t error = 0xdead;
        ExeArchive* archive =
            ExeArchiveOpenEx(m_dir.Path("Vh.dat").c_str(), flags, &error, nullptr, report);
        EXPECT_TRUE(archive) << "error " << error;
        return archive;
    }
    // Writes stream 0 of the file. The write hands back an open stream, which has to be released
    // here, because the archive must have no open streams at its own release.
    static void Put(ExeArchive* archive, uint32_t fileId, const TestBytes& data,
                    uint32_t flags = 0) {
        ExeStream* opened = nullptr;
        ExeArchiveFileWrite(archive, fileId, 0, data.data(), uint32_t(data.size()), flags, &opened);
        ExeArchiveFileRelease(archive, &opened);
    }
    // The contents of a stream, or "missing".
    static TestBytes Get(ExeArchive* archive, uint32_t fileId, bool* found = nullptr) {
        ExeStream* opened = nullptr;
        bool exists = ExeArchiveFileOpen(archive, fileId, 0, EXE_OPEN_READ, &opened);
        // Set before the early return, so a caller can tell a missing stream from one that is
        // there but hands out no bytes.
        if (found)
            *found = exists;
        if (!exists)
            return {};
        uint32_t bytes = 0;
        const uint8_t* data = ExeArchiveFileLock(opened, &bytes);
        // Copied while locked, since the pointer is given up below.
        TestBytes result(data, data + bytes);
        // Two zero bytes follow the contents and are not counted in bytes. They are there for an
        // empty or corrupt stream too: with bytes at 0 these lines read data[0] and data[1].
        EXPECT_EQ(data[bytes], 0);
        EXPECT_EQ(data[bytes + 1], 0);
        ExeFileUnlock(data);
        ExeArchiveFileRelease(archive, &opened);
        return result;
    }
    // Finds the entry whose id range covers fileId. An entry may stand for several ids, so
    // comparing with minFileId alone would miss a linked one.
    static ArchiveFileInfo Info(ExeArchive* archive, uint32_t fileId) {
        TArray<ArchiveFileInfo> files;
        ExeArchiveGetFiles(archive, &files);
        for (unsigned i = 0; i < files.Count(); ++i)
            if (files[i].minFileId <= fileId && fileId <= files[i].maxFileId)
                return files[i];
        ADD_FAILURE() << "no file " << fileId;
        return {};
    }

    ExeTestDir m_dir;
};

// One stream to store and the form it should take: compressed is the expected outcome, while flags
// is what the write is given.
struct StoreCase {
    const char* name;
    TestBytes data;
    uint32_t flags;
    bool compressed;
};

// head followed by tail.
TestBytes Joined(TestBytes head, const TestBytes& tail) {
    // head was taken by value, so the append grows a copy and the caller's bytes stay as they are.
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Looks at each stream twice in the archive that wrote it, first as stored and then unpacked, and
// once more after a reopen. The same table serves all passes, so case i must keep the id 100 + i
// throughout.
TEST_F(ArchiveLayerTest, StoresCompressedOnlyWhenItSavesAndReadsBackAfterReopen) {
    // The last argument of TestContent picks bytes that compress (true) or do not (false). In the
    // last case neither half compresses alone, but equal arguments give equal bytes, so the second
    // 20000 repeat the first and can be stored as a match.
    const StoreCase cases[] = {
        {"zeros", TestBytes(1000, 0), 0, true},
        {"random ten", TestContent(10, 1, false), 0, false},
        {"zeros plain", TestBytes(1000, 0), EXE_WRITE_PLAIN, false},
        {"empty", {}, 0, false},
        {"random large", TestContent(300000, 2, false), 0, false},
        {"text large", TestContent(300000, 3, true), 0, true},
        // Whatever the start looks like, data that compresses is stored so.
        {"random head, zeros after", Joined(TestContent(40000, 5, false), TestBytes(200000, 0)), 0,
         true},
        {"zeros head, random after", Joined(TestBytes(40000, 0), TestContent(200000, 6, false)), 0,
         true},
        // Data the compressor's probe passes is stored raw at once; a first
        // block that looks so does not decide for the rest.
        {"random, the smallest probed size", TestContent(CMP_PROBE_MIN_BYTES, 7, false), 0, false},
        {"random block, then text",
         Joined(TestContent(65536, 8, false), TestContent(100000, 8, true)), 0, true},
        {"random, then the same again",
         Joined(TestContent(20000, 9, false), TestContent(20000, 9, false)), 0, true},
    };
    ExeArchive* archive = Open();
    for (unsigned i = 0; i < std::size(cases); ++i)
        Put(archive, 100 + i, cases[i].data, cases[i].flags);
    for (unsigned i = 0; i < std::size(cases); ++i) {
        const StoreCase& c = cases[i];
        ExeStream* opened = nullptr;
        ASSERT_TRUE(ExeArchiveFileOpen(archive, 100 + i, 0, EXE_OPEN_READ, &opened)) << c.name;
        uint32_t stored = 0;
        uint16_t extra = 0;
        // The raw lock gives the bytes as stored, trailer included: stored counts the trailer and
        // extra says how much of it there is.
        const uint8_t* raw = ExeArchiveFileLockRaw(opened, &stored, &extra);
        EXPECT_EQ(extra, c.compressed ? TRAILER_SIZE_RECORD_BYTES : 0u) << c.name;
        if (c.compressed) {
            // stored includes the 8-byte size record, so for the 1000 zeros the compressed bytes
            // alone may take at most 991.
            EXPECT_LT(stored, c.data.size()) << c.name;
            // The first word of the size record holds the record's length, 8, in its low half and
            // the tag 0x8001 in its high half. The second word is the plain size.
            EXPECT_EQ(ArchiveGetU32(raw + stored - 8), 0x80010008u) << c.name;
            EXPECT_EQ(ArchiveGetU32(raw + stored - 4), c.data.size()) << c.name;
        } else {
            // Without a trailer, the stored size is the plain size itself, 0 for the empty stream.
            EXPECT_EQ(stored, c.data.size()) << c.name;
        }
        ExeFileUnlock(raw);
        ExeArchiveFileRelease(archive, &opened);
        EXPECT_EQ(Get(archive, 100 + i), c.data) << c.name;
    }
    EXPECT_TRUE(ExeArchiveFlush(archive));
    ExeArchiveRelease(archive);

    ArchiveOpenReport report;
    archive = Open(EXE_OPEN_READ, &report);
    // A read-only open of a properly released archive must find nothing to put right.
    EXPECT_FALSE(report.repaired);
    for (unsigned i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Get(archive, 100 + i), cases[i].data) << cases[i].name;
    ExeArchiveRelease(archive);
}

// A stream already in the compressed form (a received file) is stored as
// given, not compressed again, when it saves 8 bytes; else by the policy.
TEST_F(ArchiveLayerTest, PackedDataIsStoredAsGivenWhenItSaves) {
    TestBytes text = TestContent(60000, 8, true);
    // Sized for the worst result this test accepts, then cut to what the compressor wrote.
    TestBytes stream(text.size());
    uint32_t streamBytes = 0;
    CmpCompress(stream.data(), &streamBytes, text.data(), uint32_t(text.size()), nullptr, 0, 0);
    stream.resize(streamBytes);
    // What the store policy makes of the text itself (the fast search).
    TestBytes policy(text.size());
    uint32_t policyBytes = 0;
    CmpCompress(policy.data(), &policyBytes, text.data(), uint32_t(text.size()), nullptr, 0,
                CMP_COMPRESS_FAST);
    policy.resize(policyBytes);
    // These 30000 bytes do not decode to the text. That they are stored unchanged shows that the
    // packed form is not decoded or compared at the write.
    TestBytes other =
        TestNoise(uint32_t(text.size() / 2), 9);  // stands for another encoder's parse
    // 59993 bytes and the 8-byte size record make 60001, one more than the 60000 plain bytes, so
    // this form is turned down.
    TestBytes tooLong(text.size() - 7, 0);
    struct Case {
        const char* name;
        const TestBytes* packed;
        bool asGiven;
    } cases[] = {{"stream", &stream, true},
                 {"another parse", &other, true},
                 {"saves 7 bytes", &tooLong, false}};
    ExeArchive* archive = Open();
    for (unsigned i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const TestBytes& packed = *cases[i].packed;
        ExeStream* opened = nullptr;
        // Takes both forms: the plain text supplies the size for the trailer and is what gets
        // compressed when the packed form is turned down.
        ExeArchiveFileWritePacked(archive, 300 + i, 0, text.data(), uint32_t(text.size()),
                                  packed.data(), uint32_t(packed.size()), &opened);
        uint32_t stored = 0;
        uint16_t extra = 0;
        const uint8_t* raw = ExeArchiveFileLockRaw(opened, &stored, &extra);
        ASSERT_EQ(extra, TRAILER_SIZE_RECORD_BYTES);
        // The trailer is cut off, so that the compressed bytes alone are compared with what was
        // passed in.
        TestBytes body(raw, raw + stored - extra);
        EXPECT_EQ(body == packed, cases[i].asGiven);
        // The turned-down case must match the fast search byte for byte, which shows that the
        // layer compressed the text itself and kept nothing of the 59993 bytes.
        if (!cases[i].asGiven) {
            EXPECT_EQ(body, policy) << "the policy compresses it itself";
        }
        EXPECT_EQ(ArchiveGetU32(raw + stored - 4), text.size());
        ExeFileUnlock(raw);
        ExeArchiveFileRelease(archive, &opened);
    }
    EXPECT_TRUE(ExeArchiveFlush(archive));
    ExeArchiveRelease(archive);
    archive = Open(EXE_OPEN_READ);
    // File 301 is left out, as its stored bytes are noise and would not unpack to the text.
    EXPECT_EQ(Get(archive, 300), text);
    EXPECT_EQ(Get(archive, 302), text);
    ExeArchiveRelease(archive);
}

// Opens and locks are counted separately: two opens give one stream object and two locks give one
// buffer, yet each open needs its own release and each lock its own unlock.
TEST_F(ArchiveLayerTest, StreamOpenedTwiceIsReadOnceAndShared) {
    TestBytes data = TestContent(50000, 4, true);
    ExeArchive* archive = Open();
    Put(archive, 7, data);
    ExeArchiveRelease(archive);

    // Reopened so that the stream has to come from the file and not from the write above.
    archive = Open();
    ExeStream* none = nullptr;
    EXPECT_TRUE(ExeArchiveFileOpen(archive, 7, 0, 0, &none));
    EXPECT_EQ(none, nullptr) << "flags 0 only answers existence";
    EXPECT_FALSE(ExeArchiveFileOpen(archive, 8, 0, 0, &none));
    // Opening a missing stream for writing succeeds but gives no stream object, as there is
    // nothing to read yet. Callers must not take true to mean that the pointer is set.
    EXPECT_TRUE(ExeArchiveFileOpen(archive, 8, 0, EXE_OPEN_WRITE, &none));
    EXPECT_EQ(none, nullptr);

    ExeStream* a = nullptr;
    ExeStream* b = nullptr;
    ASSERT_TRUE(ExeArchiveFileOpen(archive, 7, 0, EXE_OPEN_READ, &a));
    ASSERT_TRUE(ExeArchiveFileOpen(archive, 7, 0, EXE_OPEN_READ, &b));
    EXPECT_EQ(a, b);
    uint32_t bytesA = 0, bytesB = 0;
    const uint8_t* dataA = ExeArchiveFileLock(a, &bytesA);
    const uint8_t* dataB = ExeArchiveFileLock(b, &bytesB);
    EXPECT_EQ(dataA, dataB) << "the second lock gets the unpacked buffer";
    EXPECT_EQ(TestBytes(dataA, dataA + bytesA), data);
    // Both pointers are the same address, and it is unlocked twice because it was locked twice.
    ExeFileUnlock(dataA);
    ExeFileUnlock(dataB);
    ExeArchiveFileRelease(archive, &a);
    ExeArchiveFileRelease(archive, &b);
    // The release clears the caller's pointer as well as dropping the reference.
    EXPECT_EQ(a, nullptr);
    ExeArchiveRelease(archive);  // asserts when a stream is still open
}

// Unpacking runs outside the layer's lock: locks of one open stream that
// arrive together still unpack it once and all get that buffer.
TEST_F(ArchiveLayerTest, LocksArrivingTogetherUnpackOnce) {
    // 4 MiB of data that compresses, so that unpacking lasts long enough for the other locks to
    // arrive during it.
    TestBytes data = TestContent(4 << 20, 9, true);
    ExeArchive* archive = Open();
    Put(archive, 7, data);
    ExeArchiveRelease(archive);

    archive = Open();
    ExeStream* opened = nullptr;
    ASSERT_TRUE(ExeArchiveFileOpen(archive, 7, 0, EXE_OPEN_READ, &opened));
    constexpr unsigned THREADS = 4;
    // Each thread writes its own slot of both arrays, so the results need no lock and are read
    // after the joins.
    const uint8_t* seen[THREADS] = {};
    uint32_t bytes[THREADS] = {};
    std::atomic<unsigned> ready{0};
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < THREADS; ++i) {
        // i is captured by value, because the loop changes it while the threads run. The rest is
        // shared by reference and outlives the joins.
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            // A starting gate: each thread counts itself in and spins until all four have arrived,
            // so the locks come as close together as possible.
            while (ready.load() < THREADS) {
            }
            seen[i] = ExeArchiveFileLock(opened, &bytes[i]);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (unsigned i = 0; i < THREADS; ++i) {
        EXPECT_EQ(seen[i], seen[0]) << "lock " << i << " unpacked again";
        EXPECT_EQ(bytes[i], data.size());
    }
    EXPECT_EQ(TestBytes(seen[0], seen[0] + bytes[0]), data);
    EXPECT_FALSE(ExeArchiveFileIsCorrupt(opened));
    // One unlock for each of the four locks, though all of them returned the same buffer.
    for (unsigned i = 0; i < THREADS; ++i)
        ExeFileUnlock(seen[i]);
    ExeArchiveFileRelease(archive, &opened);
    ExeArchiveRelease(archive);
}

// Follows a damaged stream through two opens. During the first it still exists, but its locks give
// no bytes; the second takes it out and reports a repair, leaving the other file alone.
TEST_F(ArchiveLayerTest, StreamDamagedOnDiskLocksEmptyAndIsRemovedAtNextOpen) {
    TestBytes good = TestContent(20000, 5, false);
    ExeArchive* archive = Open();
    Put(archive, 1, TestContent(20000, 6, true));
    Put(archive, 2, good);
    // The offset is asked for while the archive is open, but the patch waits for the release, when
    // the file is closed.
    uint64_t offset = Info(archive, 1).offset;
    ExeArchiveRelease(archive);
    // Patch XORs the byte with 0x40, so it changes whatever its value was.
    m_dir.Patch("Vh.dat", offset + 5, 0x40);

    // Created before the stream is locked, so that the line logged by the failed check lands in
    // this queue.
    LogQueue* log = LogQueueCreate(0);
    archive = Open();
    bool found = false;
    EXPECT_TRUE(Get(archive, 1, &found).empty());
    // The stream opens although its bytes are bad, so the damage shows at the lock and not at the
    // open.
    EXPECT_TRUE(found);
    EXPECT_TRUE(Get(archive, 1).empty()) << "a bad buffer stays bad";
    bool logged = false;
    unsigned severity;
    // Reads until the queue is empty, so other logged lines before or after the expected one do no
    // harm.
    while (const char16_t* line = LogQueueRead(log, &severity))
        if (std::u16string(line).find(u"File 0x1 stream 0x0 is corrupt") != std::u16string::npos)
            logged = true;
    EXPECT_TRUE(logged);
    LogQueueFree(log);
    ExeArchiveRelease(archive);

    ArchiveOpenReport report;
    archive = Open(EXE_OPEN_READ | EXE_OPEN_WRITE, &report);
    EXPECT_TRUE(report.repaired);
    // File 1 is gone altogether, where before the reopen it was found with empty contents.
    EXPECT_FALSE(ExeArchiveFileExists(archive, 1, 0));
    EXPECT_EQ(Get(archive, 2), good);
    ExeArchiveRelease(archive);
}

// The compressed bytes of a file's stream 0 as the layer stores them,
// without their 8-byte size trailer; empty on failure.
TestBytes StoredWithoutTrailer(ExeArchive* archive, uint32_t fileId) {
    ExeStream* opened = nullptr;
    if (!ExeArchiveFileOpen(archive, fileId, 0, EXE_OPEN_READ, &opened)) {
        ADD_FAILURE() << "file " << fileId << " does not open";
        return {};
    }
    uint32_t stored = 0;
    uint16_t extra = 0;
    const uint8_t* raw = ExeArchiveFileLockRaw(opened, &stored, &extra);
    TestBytes packed;
    // Another size means that the stream was not stored as compressed bytes and one size record: a
    // plain stream, for example, has 0. The failure is recorded and the empty result lets the
    // caller stop.
    if (extra == 8)
        packed.assign(raw, raw + stored - extra);
    else
        ADD_FAILURE() << "file " << fileId << " has a trailer of " << extra << " bytes";
    ExeFileUnlock(raw);
    ExeArchiveFileRelease(archive, &opened);
    return packed;
}

struct TrailerCase {
    const char* name;
    std::vector<uint8_t>
        trailer;  // after the compressed bytes; the size record is appended when sized
    bool sized;
    // The expected outcome: true when a lock must give no bytes.
    bool corrupt;
};

// Puts hand-made trailers behind compressed bytes known to be good, so the trailer alone decides
// the outcome. A record starts with a 2-byte length, which counts its 4-byte head, and a 2-byte
// tag, low byte first.
TEST_F(ArchiveLayerTest, TrailersAreParsedStrictly) {
    TestBytes plain = TestContent(4000, 7, true);
    ExeArchive* archive = Open();
    Put(archive, 1, plain);
    TestBytes packed = StoredWithoutTrailer(archive, 1);
    ASSERT_FALSE(packed.empty());

    uint8_t size[4];
    ArchivePutU32(size, uint32_t(plain.size()));
    // Tag 5 is skipped, but 0x8002 has the top bit set and must be known. A length of 2 cannot
    // cover the 4-byte head. In the short tail, the bytes 8, 0, 5 run on into the size record: a
    // first record of 8 bytes leaves 3 of the 11, too few for another head.
    const TrailerCase cases[] = {
        {"skipped record then size", {8, 0, 5, 0, 1, 2, 3, 4}, true, false},
        {"size only", {}, true, false},
        {"unknown required tag", {8, 0, 0x02, 0x80, 0, 0, 0, 0}, true, true},
        {"record shorter than its head", {2, 0, 5, 0}, true, true},
        {"size record of 12 bytes",
         {12, 0, 0x01, 0x80, size[0], size[1], size[2], size[3], 0, 0, 0, 0},
         false,
         true},
        {"short tail", {8, 0, 5}, true, true},
    };
    for (unsigned i = 0; i < std::size(cases); ++i) {
        const TrailerCase& c = cases[i];
        TestBytes bytes = packed;
        bytes.insert(bytes.end(), c.trailer.begin(), c.trailer.end());
        if (c.sized) {
            uint8_t record[8];
            ArchiveTrailerWriteSize(record, uint32_t(plain.size()));
            bytes.insert(bytes.end(), record, record + 8);
        }
        // The reader learns where the trailer starts from this count. It covers both parts: 8 + 8
        // = 16 for the skipped record, 3 + 8 = 11 for the short tail.
        uint16_t extraBytes = uint16_t(bytes.size() - packed.size());
        // The raw write takes the bytes as they are, bad trailers included; the checks come when
        // the stream is read.
        ExeArchiveFileWriteRaw(archive, 10 + i, 0, bytes.data(), uint32_t(bytes.size()),
                               extraBytes);
        TestBytes got = Get(archive, 10 + i);
        if (c.corrupt)
            EXPECT_TRUE(got.empty()) << c.name;
        else
            EXPECT_EQ(got, plain) << c.name;
    }
    ExeArchiveRelease(archive);
}

// The plain size comes from the file: a size the stored bytes do not decode
// to is corrupt, and a huge one is refused without a buffer of that size.
TEST_F(ArchiveLayerTest, SizesTheStoredBytesDoNotHoldAreCorrupt) {
    TestBytes plain = TestContent(4000, 7, true);
    ExeArchive* archive = Open();
    Put(archive, 1, plain);
    TestBytes packed = StoredWithoutTrailer(archive, 1);
    ASSERT_FALSE(packed.empty());

    const uint32_t n = uint32_t(plain.size());
    // The compressed bytes are the same in each case and just the claimed size differs. They
    // decode to 4000 bytes, so 4001 and 8096 cannot be met, and 80 << 20 claims 83886080 bytes for
    // a body of less than 4000.
    const struct {
        const char* name;
        uint32_t size;
        bool corrupt;
    } cases[] = {
        {"the plain size", n, false},
        {"one byte more", n + 1, true},
        {"a page more", n + 4096, true},
        {"above the size decoded before keeping", 80u << 20, true},
        {"above the largest buffer", 0x7ffffff0u, true},
        {"the largest size field", 0xffffffffu, true},
    };
    for (unsigned i = 0; i < std::size(cases); ++i) {
        TestBytes bytes = packed;
        uint8_t record[8];
        ArchiveTrailerWriteSize(record, cases[i].size);
        bytes.insert(bytes.end(), record, record + 8);
        ExeArchiveFileWriteRaw(archive, 10 + i, 0, bytes.data(), uint32_t(bytes.size()), 8);
        TestBytes got = Get(archive, 10 + i);
        if (cases[i].corrupt)
            EXPECT_TRUE(got.empty()) << cases[i].name;
        else
            EXPECT_EQ(got, plain) << cases[i].name;
    }
    ExeArchiveRelease(archive);
}

TEST_F(ArchiveLayerTest, OpenAsOtherKindAndDeleteWhileOpenAreSharingErrors) {
    ExeArchive* archive = Open();
    uint32_t error = 0;
    // The path is held by an open archive, so opening it as a standalone file is refused, even for
    // reading.
    EXPECT_EQ(ExeFileOpen(m_dir.Path("Vh.dat").c_str(), EXE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_SHARING);
    EXPECT_FALSE(ExeFileDelete(m_dir.Path("Vh.dat").c_str(), &error));
    EXPECT_EQ(error, FILE_ERROR_SHARING);
    // A second open of the path returns the same object and adds a reference, so two releases are
    // needed before the delete at the end can succeed.
    ExeArchive* again = Open();
    EXPECT_EQ(again, archive) << "one object per path";
    ExeArchiveRelease(again);
    ExeArchiveRelease(archive);
    EXPECT_TRUE(ExeFileDelete(m_dir.Path("Vh.dat").c_str(), &error));
}

// A file that is no archive is moved aside by an open that may write, and a new archive takes its
// place. A read-only open may not change the folder, so it fails with its own error.
TEST_F(ArchiveLayerTest, UnusableFileIsKeptAsideAndReadOnlyOpenFails) {
    m_dir.Put("Vh.dat", std::string(5000, 'x'));
    uint32_t error = 0;
    EXPECT_EQ(ExeArchiveOpen(m_dir.Path("Vh.dat").c_str(), EXE_OPEN_READ, &error, nullptr),
              nullptr);
    EXPECT_EQ(error, EXE_ERROR_NOT_ARCHIVE);
    ArchiveOpenReport report;
    ExeArchive* archive = Open(EXE_OPEN_READ | EXE_OPEN_WRITE, &report);
    EXPECT_TRUE(report.movedAside && report.created);
    Put(archive, 3, TestContent(100, 1, true));
    ExeArchiveRelease(archive);
    EXPECT_EQ(m_dir.Get("Vh.dat.bad"), std::string(5000, 'x'));
    // The new archive is a normal file by now, so the read-only open that failed above succeeds.
    archive = Open(EXE_OPEN_READ);
    EXPECT_EQ(Get(archive, 3), TestContent(100, 1, true));
    ExeArchiveRelease(archive);

    // A second unusable file never replaces the first one kept aside.
    m_dir.Put("Vh.dat", std::string(3000, 'y'));
    archive = Open(EXE_OPEN_READ | EXE_OPEN_WRITE, &report);
    EXPECT_TRUE(report.movedAside && report.created);
    char16_t aside[4096];
    // Gives the path this open moved the old file to. Vh.dat.bad is taken by the first file, so
    // the next name has .1 added.
    ASSERT_TRUE(ExeArchiveGetAsidePath(archive, aside, 4096));
    EXPECT_EQ(std::u16string(aside), m_dir.Path("Vh.dat.bad.1"));
    ExeArchiveRelease(archive);
    EXPECT_EQ(m_dir.Get("Vh.dat.bad"), std::string(5000, 'x'));
    EXPECT_EQ(m_dir.Get("Vh.dat.bad.1"), std::string(3000, 'y'));
}

// The file is closed when the last release returns: an exclusive reopen
// right away never meets the old connection.
TEST_F(ArchiveLayerTest, ReleasedArchiveReopensAtOnce) {
    // Each round adds one file to the same archive, with content that compresses in even rounds,
    // so plain and compressed streams both pass through the quick reopen. Round 40 is even, hence
    // the true in the check below.
    for (uint32_t round = 1; round <= 40; ++round) {
        ExeArchive* archive = Open();
        ASSERT_TRUE(archive) << round;
        Put(archive, round, TestContent(3000, round, round % 2 == 0));
        ExeArchiveRelease(archive);
    }
    ExeArchive* archive = Open(EXE_OPEN_READ);
    EXPECT_EQ(Get(archive, 40), TestContent(3000, 40, true));
    ExeArchiveRelease(archive);
}

// A damaged byte of the fixed header bytes loses nothing: the header is made
// anew from the table, on disk too, and no file is set aside.
TEST_F(ArchiveLayerTest, DamagedFixedHeaderIsRebuilt) {
    TestBytes data = TestContent(3000, 4, false);
    // The rounds share one file, so each later round starts from a header that the round before
    // rebuilt.
    for (uint64_t offset : {0u, 5u, 9u, 14u}) {
        SCOPED_TRACE(offset);
        ExeArchive* archive = Open();
        Put(archive, 7, data);
        ExeArchiveRelease(archive);
        m_dir.Patch("Vh.dat", offset, 0x21);
        ArchiveOpenReport report;
        archive = Open(EXE_OPEN_READ | EXE_OPEN_WRITE, &report);
        EXPECT_TRUE(report.headerRebuilt && report.repaired);
        EXPECT_FALSE(report.created || report.movedAside);
        EXPECT_EQ(Get(archive, 7), data);
        ExeArchiveRelease(archive);
        // A read-only open without a repair shows that the rebuilt header reached the disk and was
        // not just held in memory.
        archive = Open(EXE_OPEN_READ, &report);
        EXPECT_FALSE(report.repaired) << "the header on disk was put right";
        EXPECT_EQ(Get(archive, 7), data);
        ExeArchiveRelease(archive);
        EXPECT_FALSE(std::filesystem::exists(m_dir.Native("Vh.dat.bad")));
    }
}

// A full disk: the write fails, the archive stops committing, a flush says
// so, and the file still opens at its last commit.
TEST_F(ArchiveLayerTest, FailedWriteLeavesTheLastCommit) {
    TestBytes kept = TestContent(2000, 8, false);
    ExeArchive* archive = Open();
    Put(archive, 1, kept);
    // Makes file 1 part of a finished commit, the state that the reopen below has to find.
    ASSERT_TRUE(ExeArchiveFlush(archive));
    // Writes of more than 4096 bytes fail as on a full disk, while smaller ones still go through.
    NtFileSetFaultProc([](NtConn*, uint32_t opType, uint64_t, uint32_t bytes) {
        return opType == OP_FILE_WRITE && bytes > 4096 ? ENOSPC : 0;
    });
    // These bytes do not compress, so the data stays at 50000 bytes and goes over the hook's
    // limit. Put itself reports nothing; the failure shows at the flush.
    Put(archive, 2, TestContent(50000, 9, false));
    EXPECT_FALSE(ExeArchiveFlush(archive));
    EXPECT_FALSE(ExeArchiveIsHealthy(archive));
    ExeArchiveRelease(archive);
    // The hook is not tied to one archive. It stays on through the release, so the failed write
    // cannot succeed late, and must be off before the reopen and the tests that follow.
    NtFileSetFaultProc(nullptr);
    IoShutdown();

    ArchiveOpenReport report;
    archive = Open(EXE_OPEN_READ | EXE_OPEN_WRITE, &report);
    EXPECT_FALSE(report.created);
    EXPECT_EQ(Get(archive, 1), kept);
    EXPECT_FALSE(ExeArchiveFileExists(archive, 2, 0));
    ExeArchiveRelease(archive);
}

// Copies into an archive that already has one of the ids. The id present in the target keeps its
// contents, the others arrive with all their streams, and linked ids stay linked.
TEST_F(ArchiveLayerTest, CopyBringsMissingContentsWithTheirIds) {
    ExeArchive* dst = Open();
    Put(dst, 5, TestContent(3000, 50, true));
    uint32_t error = 0;
    ExeArchive* src = ExeArchiveOpen(m_dir.Path("Src.dat").c_str(), EXE_OPEN_READ | EXE_OPEN_WRITE,
                                     &error, nullptr);
    ASSERT_TRUE(src);
    // Gives 8000, 9000 and 10000 bytes, the odd ids with content that compresses. File 5 thus
    // differs from the target's 3000 bytes, so overwriting it would show.
    for (uint32_t id : {5u, 6u, 7u})
        Put(src, id, TestContent(3000 + id * 1000, id, id & 1));
    ExeStream* opened = nullptr;
    ExeArchiveFileWrite(src, 7, 1, "second stream", 13, 0, &opened);
    ExeArchiveFileRelease(src, &opened);
    // Id 9 becomes another name for the contents of file 7, second stream included.
    EXPECT_TRUE(ExeArchiveFileLink(src, 9, 7));
    TArray<ArchiveFileInfo> files;
    ExeArchiveGetFiles(src, &files);
    // Starts as true, so the copy has to clear it itself for the check to pass.
    bool canceled = true;
    ExeArchiveCopy(
        src, dst, &files, [](void*, uint64_t, uint64_t) { return true; }, nullptr, &canceled);
    EXPECT_FALSE(canceled);
    EXPECT_EQ(Get(dst, 5), TestContent(3000, 50, true)) << "kept, not copied";
    for (uint32_t id : {6u, 7u})
        EXPECT_EQ(Get(dst, id), TestContent(3000 + id * 1000, id, id & 1)) << id;
    EXPECT_EQ(Get(dst, 9), TestContent(10000, 7, true));
    EXPECT_TRUE(ExeArchiveFileExists(dst, 9, 1));
    uint32_t low = 0, high = 0;
    // Low and high are the ends of the id range of one entry. Getting 7 and 9 shows that the link
    // was copied as a link and not as two separate files.
    EXPECT_TRUE(ExeArchiveFileQuery(dst, 7, &low, &high));
    EXPECT_EQ(low, 7u);
    EXPECT_EQ(high, 9u);
    // No id with the temporary bit may be left behind once the copy is done.
    EXPECT_FALSE(ExeArchiveFileExists(dst, 9 | ARCHIVE_TEMP_ID_BIT, 0));
    ExeArchiveRelease(src);
    ExeArchiveRelease(dst);
}

// --- Standalone files ---------------------------------------------------------------

class ExeFileTest : public ArchiveLayerTest {};

// Rewrites a file with shorter, longer, equal and empty contents, safely or in place. A shorter
// result also needs the file cut, or the old tail would remain: with 100 bytes rewritten as 40,
// the last 60.
TEST_F(ExeFileTest, ReadsWholeFileAndRewritesWithEveryLengthChange) {
    struct Case {
        const char* name;
        uint32_t before, after;
        bool safe;
    };
    const Case cases[] = {
        {"shorter safe", 100, 40, true},  {"longer safe", 100, 150, true},
        {"same safe", 100, 100, true},    {"shorter", 100, 40, false},
        {"longer", 100, 150, false},      {"to empty safe", 100, 0, true},
        {"from empty safe", 0, 70, true},
    };
    for (const Case& c : cases) {
        TestBytes before = TestContent(c.before, 1, false);
        TestBytes after = TestContent(c.after, 2, false);
        m_dir.Put("f.bin", std::string(before.begin(), before.end()));
        uint32_t error = 0;
        ExeFile* file =
            ExeFileOpen(m_dir.Path("f.bin").c_str(), EXE_OPEN_READ | EXE_OPEN_WRITE, &error);
        ASSERT_TRUE(file) << c.name;
        uint32_t bytes = 0;
        const uint8_t* data = ExeFileLock(file, &bytes);
        EXPECT_EQ(TestBytes(data, data + bytes), before) << c.name;
        // Written while the old contents are still locked, so the write may not touch the buffer
        // that data points to.
        ExeFileWrite(file, after.data(), c.after, c.safe);
        ExeFileWrite(file, after.data(), c.after, c.safe);  // queued behind the first
        EXPECT_EQ(TestBytes(data, data + bytes), before) << "a lock keeps its contents";
        ExeFileUnlock(data);
        // The order matters: the queued writes finish, the file is given up, the layer goes idle
        // and I/O stops. Reading the file natively any earlier could meet the old length.
        ExeFileFlushWait(file);
        ExeFileRelease(file);
        ExeArchiveWaitIdle();
        IoShutdown();  // every close (and its truncation) has finished
        EXPECT_EQ(m_dir.Get("f.bin"), std::string(after.begin(), after.end())) << c.name;
    }
}

TEST_F(ExeFileTest, MissingFileIsNotFound) {
    uint32_t error = 0;
    EXPECT_EQ(ExeFileOpen(m_dir.Path("none.bin").c_str(), EXE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_NOT_FOUND);
}

TEST_F(ExeFileTest, WideTextStartsWithMarkAndEndsWithZero) {
    struct Case {
        const char* name;
        // Given with an explicit length of 6 where it holds zero bytes, as a plain C string would
        // end at the first one.
        std::string input;
        std::u16string expected;
    };
    const Case cases[] = {
        {"narrow", "abc",
         u"\xfeff"
         u"abc"},
        {"utf16",
         std::string("\xff\xfe"
                     "a\0b\0",
                     6),
         u"\xfeff"
         u"ab"},
        {"swapped", std::string("\xfe\xff\0a\0b", 6),
         u"\xfeff"
         u"ab"},
    };
    for (const Case& c : cases) {
        m_dir.Put("t.txt", c.input);
        ExeFile* file = ExeFileOpen(m_dir.Path("t.txt").c_str(), EXE_OPEN_READ, nullptr);
        ASSERT_TRUE(file);
        uint32_t bytes = 0;
        const uint8_t* data = ExeFileLock(file, &bytes);
        uint32_t outBytes = 0;
        const char16_t* text = ExeFileToWideText(data, bytes, &outBytes);
        // outBytes counts the mark but not the final zero: "abc" gives 4 characters, so 8 bytes,
        // and text[4] is the zero checked next.
        EXPECT_EQ(std::u16string(text, outBytes / 2), c.expected) << c.name;
        EXPECT_EQ(text[outBytes / 2], 0) << c.name;
        // The conversion takes over the lock on data, so the text is what gets unlocked, and data
        // must not be unlocked as well.
        ExeFileUnlock(text);
        ExeFileRelease(file);
    }
}

}  // namespace
