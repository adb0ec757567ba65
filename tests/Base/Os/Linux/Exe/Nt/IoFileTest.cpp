/*
 * Tests the asynchronous file layer against real files in a temporary folder: opening and sharing,
 * transfers, flushes, completion order, splitting of refused requests, truncation and fatal
 * misuse. A test opens a file with RecordNotify as its notify procedure and may install
 * RecordFault, which sees an operation's attempts and can log, delay or refuse them. Both write
 * into the fixture's Record, reached through s_ioRecord, and the test thread reads it back through
 * the Record's state. Gates hold an operation at a known point, so an ordering is forced instead
 * of hoped for. TearDown stops the layer before that shared record goes away.
 */
#include "Base/Os/Io.h"

#include "Base/Os/Linux/Exe/Nt/NtFile.h"
#include "Base/Os/OsPath.h"
#include "tests/Base/Os/ExeTestUtil.h"
#include "tests/TestUtil/TestData.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t MiB = 0x100000;

// ---------------------------------------------------------------------------
// What the notify procedure and the fault seam saw.

struct Event {
    // Selects which of the later fields carry a value; the ones that do not belong to this kind of
    // notification stay 0.
    uint32_t code;
    uint32_t ioId;
    uintptr_t userParam;
    uint32_t bytes;      // requested (reads and writes)
    uint32_t bytesDone;  // moved (reads and writes)
    uint32_t error;      // flushes
};

// One call of the fault procedure. Equality covers type, offset and size, so a retry of the same
// piece counts as a repeat, while a smaller piece at the same offset is a new attempt.
struct Attempt {
    uint32_t opType;
    uint64_t offset;
    uint32_t bytes;
    bool operator==(const Attempt& o) const {
        return opType == o.opType && offset == o.offset && bytes == o.bytes;
    }
};

// Shared between the test thread and the threads that run the two procedures. The vectors are
// filled inside state.Change; the settings below them are read without it, so a test sets them
// before it issues the operation they concern.
struct Record {
    CTestState state;
    std::vector<Event> events;
    std::vector<std::thread::id> notifiedOn;  // the thread of each event
    std::vector<Attempt> attempts;            // refused ones included
    // Decides the answer to an attempt (errno or 0), given how many equal
    // attempts came before it. Null: every attempt goes through.
    std::function<int(const Attempt&, unsigned)> answer;
    // An attempt at blockOffset of blockType waits for the gate.
    uint32_t blockType = 0;
    // Starts at the highest offset, so a transfer at offset 0 does not wait unless BlockAt has
    // chosen it.
    uint64_t blockOffset = ~uint64_t(0);  // only the first such attempt
    CTestGate gate;
    CTestGate blocked;  // opened once the blocked attempt started waiting
    // Set: the notification of a read with this user parameter, once
    // recorded, waits for notifyGate (its operation stays outstanding).
    uintptr_t holdNotifyParam = 0;
    // TearDown opens this gate as well, so a test that ends early does not leave a thread held in
    // RecordNotify.
    CTestGate notifyGate;
};
// The two procedures are plain functions and get no pointer to the fixture, so they find the
// running test's record here. SetUp sets it, and TearDown clears it after the shutdown.
Record* s_ioRecord = nullptr;

// Turns a notification into an Event and appends it to the record. The type behind info depends on
// code, so the code has to be checked before the cast.
uint32_t RecordNotify(NtConn*, uint32_t code, void* info, uintptr_t*) {
    Event e{code, 0, 0, 0, 0, 0};
    if (code == NOTIFY_FILE_READ || code == NOTIFY_FILE_WRITE) {
        auto* rw = static_cast<IoFileRwInfo*>(info);
        e = {code, rw->ioId, rw->userParam, rw->bytes, rw->bytesDone, 0};
    } else if (code == NOTIFY_FILE_FLUSH) {
        auto* flush = static_cast<IoFileFlushInfo*>(info);
        e = {code, flush->ioId, flush->userParam, 0, 0, flush->error};
    } else {
        // Whatever is neither a transfer nor a flush is taken to be a mark.
        auto* mark = static_cast<IoFileMarkInfo*>(info);
        e = {code, mark->ioId, mark->userParam, 0, 0, 0};
    }
    // The event and its thread are added in one change, so index i in both vectors means the same
    // notification, and a test that sees the event can also read its thread.
    s_ioRecord->state.Change([&] {
        s_ioRecord->events.push_back(e);
        s_ioRecord->notifiedOn.push_back(std::this_thread::get_id());
    });
    // The wait comes after the event was recorded, so a test can use WaitEvents to learn that the
    // notification is running and then act while it is held. A parameter of 0 holds nothing.
    if (code == NOTIFY_FILE_READ && s_ioRecord->holdNotifyParam &&
        e.userParam == s_ioRecord->holdNotifyParam) {
        EXPECT_TRUE(s_ioRecord->notifyGate.Wait());
    }
    return 0;
}

// Logs an attempt, may hold it, and answers with an errno to refuse it or 0 to let it through.
// Refused attempts are logged too, so with an answer that refuses twice, equal attempts see a
// count of 0, 1 and then 2, and the third goes through.
int RecordFault(NtConn*, uint32_t opType, uint64_t offset, uint32_t bytes) {
    Record* r = s_ioRecord;
    Attempt attempt{opType, offset, bytes};
    unsigned before = 0;
    r->state.Change([&] {
        for (const Attempt& a : r->attempts)
            before += a == attempt;
        r->attempts.push_back(attempt);
    });
    // The attempt is already logged when it waits, and blocked opens first, so the test knows the
    // operation is under way before it issues the next one. A later equal attempt has a count
    // above 0 and passes without waiting.
    if (opType == r->blockType && offset == r->blockOffset && !before) {
        r->blocked.Open();
        EXPECT_TRUE(r->gate.Wait());
    }
    return r->answer ? r->answer(attempt, before) : 0;
}

std::string Pattern(size_t bytes, unsigned seed) {
    std::vector<uint8_t> data = TestContent(uint32_t(bytes), seed, false);
    return std::string(data.begin(), data.end());
}

// A fresh folder per test; every test leaves the executive stopped. The
// folder's name travels to death-test children (which run the test again
// from its start) through the environment, so they use and leave it.
constexpr const char* DIR_VARIABLE = "VH_IOFILE_TEST_DIR";

// The record is a member of the fixture, so the threads that use it must be finished before the
// fixture is destroyed; TearDown sees to that.
class IoFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_ioRecord = &m_record;
        // In a death-test child the variable is already set. The early return leaves m_ownsDir
        // false, so the child's TearDown does not delete the folder the parent is still using.
        if (const char* inherited = getenv(DIR_VARIABLE)) {
            m_native = inherited;
            return;
        }
        // mkdtemp replaces the six X characters in place, so the same string holds the real folder
        // name afterwards.
        std::string pattern = (fs::temp_directory_path() / "vhfileXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_native = pattern;
        m_ownsDir = true;
        setenv(DIR_VARIABLE, m_native.c_str(), 1);
    }
    // The order matters. The notify gate opens first, because a held notification would keep a
    // worker from finishing; the shutdown follows while the record is still valid; the fault
    // procedure and the record pointer go last, since workers may use both until then.
    void TearDown() override {
        m_record.notifyGate.Open();
        IoShutdown();
        NtSetProcessorCount(0);
        NtFileSetFaultProc(nullptr);
        s_ioRecord = nullptr;
        if (m_ownsDir) {
            unsetenv(DIR_VARIABLE);
            fs::remove_all(m_native);
        }
    }

    std::string Native(const char* name) const {
        return m_native + "/" + name;
    }
    // Converts a name in the test folder to the UTF-16 path form that the file functions take.
    std::u16string Path(const char* name) const {
        char16_t out[4096];
        EXPECT_TRUE(OsPathFromNative(out, Native(name).c_str(), 4096));
        return out;
    }
    // Opens a file of the test folder with RecordNotify attached. A null result means the open was
    // refused, but a file can also come back together with an error, as in the read-only fallback,
    // so tests check the two separately.
    NtConn* Open(const char* name, uint32_t flags, uint32_t* errorOut = nullptr,
                 uint64_t* sizeOut = nullptr, uint64_t* timeOut = nullptr) {
        // A value that no test expects, so an open that forgets to report its result shows up as a
        // mismatch.
        uint32_t error = 0xdead;
        NtConn* file =
            IoFileOpen(Path(name).c_str(), RecordNotify, &error, flags, 7, sizeOut, timeOut);
        if (errorOut)
            *errorOut = error;
        return file;
    }
    // Replaces the file's contents. The temporary stream is closed at the end of the statement, so
    // the bytes have reached the file when this returns.
    void Put(const char* name, const std::string& bytes) {
        std::ofstream(Native(name), std::ios::binary) << bytes;
    }
    std::string Get(const char* name) {
        std::ifstream in(Native(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Waits for at least count events since the list was last cleared, not for exactly that many;
    // a test that needs an exact number checks the size afterwards.
    bool WaitEvents(size_t count) {
        return m_record.state.WaitUntil([&] { return m_record.events.size() >= count; });
    }
    // Returns a copy taken under the state, so a test can inspect it while later notifications
    // still arrive.
    std::vector<Event> Events() {
        return m_record.state.Read([&] { return m_record.events; });
    }
    // Lists the types of the operations the file still has on record, in order. The count is
    // capped at 16, so the range stays inside the array even if a larger number is reported.
    std::vector<uint32_t> OpTypes(NtConn* file) {
        uint32_t types[16];
        unsigned count = NtFileGetOpTypes(file, types, 16);
        return std::vector<uint32_t>(types, types + (count < 16 ? count : 16));
    }
    // Makes the first attempt of this type at this offset wait until the test opens the gate. The
    // target is set before the procedure is installed, because RecordFault reads it without the
    // state.
    void BlockAt(uint32_t opType, uint64_t offset) {
        m_record.blockType = opType;
        m_record.blockOffset = offset;
        NtFileSetFaultProc(RecordFault);
    }

    std::string m_native;
    bool m_ownsDir = false;
    Record m_record;
};

// ---------------------------------------------------------------------------
// Opening

TEST_F(IoFileTest, OpenResults) {
    Put("exists.dat", "12345");
    // Nobody opens the other end of this fifo, so a blocking read-only open of it would hang the
    // test.
    ASSERT_EQ(mkfifo(Native("fifo").c_str(), 0600), 0);
    ASSERT_TRUE(fs::create_directory(Native("folder")));
    // The cases run in order on the same folder. A file that opens is closed before the next case,
    // so sharing between cases plays no part in the expected errors.
    struct Case {
        const char* name;
        uint32_t flags;
        bool opens;
        uint32_t error;
    } cases[] = {
        {"missing.dat", 0, false, FILE_ERROR_NOT_FOUND},
        {"missing.dat", IO_FILE_OPEN_WRITE | IO_FILE_OPEN_EXISTING, false, FILE_ERROR_NOT_FOUND},
        {"nofolder/new.dat", IO_FILE_OPEN_WRITE, false, FILE_ERROR_PATH},
        {"fifo", 0, false, FILE_ERROR_NOT_FOUND},  // not a disk file, and the open does not block
        {"folder", 0, false, FILE_ERROR_NOT_FOUND},
        {"folder", IO_FILE_OPEN_WRITE, false, FILE_ERROR_ACCESS},
        {"exists.dat", 0, true, FILE_SUCCESS},
        {"exists.dat", IO_FILE_OPEN_WRITE | IO_FILE_OPEN_EXISTING, true, FILE_SUCCESS},
        // Read-only asked for: reported like a refused read-write attempt.
        {"exists.dat", IO_FILE_OPEN_READ_ONLY, true, FILE_ERROR_SHARING},
        {"created.dat", IO_FILE_OPEN_WRITE, true, FILE_SUCCESS},
    };
    for (const Case& c : cases) {
        uint32_t error;
        // Neither expected size is 99, so the 0 for the newly created file must really have been
        // written by the open.
        uint64_t size = 99;
        NtConn* file = Open(c.name, c.flags, &error, &size);
        EXPECT_EQ(file != nullptr, c.opens) << c.name << " " << c.flags;
        EXPECT_EQ(error, c.error) << c.name << " " << c.flags;
        if (file) {
            EXPECT_EQ(size, std::string(c.name) == "exists.dat" ? 5u : 0u) << c.name;
            IoFileClose(file, IO_FILE_DONT_TRUNCATE);
        }
    }
    EXPECT_TRUE(fs::exists(Native("created.dat")));
    // Counts file objects: the refused opens must not have left one behind, and the closed ones
    // must be gone.
    EXPECT_EQ(IoGetPerfCounter(IOPERF_FILES_ALIVE), 0);
}

TEST_F(IoFileTest, DescriptorsAreClosedOnExec) {
    NtConn* file = Open("a.dat", IO_FILE_OPEN_WRITE);
    ASSERT_TRUE(file);
    // The handle is a plain descriptor here, so fcntl can ask whether it would leak into a program
    // started with exec.
    int flags = fcntl(file->m_handle, F_GETFD);
    EXPECT_TRUE(flags & FD_CLOEXEC);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(IoFileTest, SharingBetweenTwoOpens) {
    Put("a.dat", "abc");
    NtConn* first = Open("a.dat", 0);
    ASSERT_TRUE(first);
    uint32_t error;
    // Held for reading and writing: nobody else gets in.
    EXPECT_EQ(Open("a.dat", 0, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_SHARING);
    EXPECT_EQ(Open("a.dat", IO_FILE_OPEN_WRITE, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_SHARING);
    EXPECT_EQ(Open("a.dat", IO_FILE_OPEN_READ_ONLY, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_SHARING);
    IoFileClose(first, IO_FILE_DONT_TRUNCATE);

    // Readers share; a third opener falls back to reading and is told why.
    NtConn* reader1 = Open("a.dat", IO_FILE_OPEN_READ_ONLY);
    NtConn* reader2 = Open("a.dat", IO_FILE_OPEN_READ_ONLY);
    ASSERT_TRUE(reader1 && reader2);
    // Flags 0 ask for reading and writing. With two readers present the open still succeeds, but
    // for reading only, and the sharing error tells the caller so. The explicit write open below
    // has no such fallback and returns null.
    NtConn* third = Open("a.dat", 0, &error);
    ASSERT_TRUE(third);
    EXPECT_EQ(error, FILE_ERROR_SHARING);
    EXPECT_EQ(Open("a.dat", IO_FILE_OPEN_WRITE, &error), nullptr);
    EXPECT_EQ(error, FILE_ERROR_SHARING);
    for (NtConn* file : {reader1, reader2, third})
        IoFileClose(file, IO_FILE_DONT_TRUNCATE);

    // This succeeds only if closing the three readers gave up each of their shares.
    NtConn* writer = Open("a.dat", IO_FILE_OPEN_WRITE, &error);
    EXPECT_TRUE(writer);
    EXPECT_EQ(error, FILE_SUCCESS);
    IoFileClose(writer, IO_FILE_DONT_TRUNCATE);
}

// A child process that takes a whole-file lock. Only calls that are safe
// after fork in a threaded process are made in the child.
class CLockChild {
public:
    // Takes lockOp on path and reports whether it got it; with hold, keeps
    // it until Release.
    CLockChild(const std::string& path, int lockOp, bool hold) {
        // Two pipes join the processes: one carries a single result byte from the child, the other
        // carries no data at all, and closing it is the signal to let go of the lock.
        EXPECT_EQ(pipe2(m_report, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(m_release, O_CLOEXEC), 0);
        m_pid = fork();
        if (m_pid == 0) {
            close(m_report[0]);
            close(m_release[1]);  // so that the parent's close ends the read below
            // The child opens the file anew because flock belongs to the open file description;
            // one inherited from the parent would share the parent's lock instead of competing
            // with it.
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            // LOCK_NB makes a refusal come back at once, so the parent is not left waiting for the
            // result. A failed open is reported as 0 as well.
            char got = fd >= 0 && flock(fd, lockOp | LOCK_NB) == 0 ? 1 : 0;
            if (write(m_report[1], &got, 1) != 1)
                _exit(2);
            // Nothing is ever written to this pipe, so the read blocks until the parent closes its
            // end and then returns 0. The lock goes away with the descriptor when the child exits.
            if (hold) {
                char c;
                while (read(m_release[0], &c, 1) > 0) {
                }
            }
            // Leaves without running exit handlers or flushing stdio buffers, both of which are
            // copies of the parent's.
            _exit(0);
        }
        // Without closing the parent's copy of the write end, a child that died before reporting
        // would leave the read below waiting forever instead of meeting the end of the pipe.
        close(m_report[1]);
        close(m_release[0]);
        char got = 0;
        // Blocks until the child has tried the lock, so the outcome is settled when the
        // constructor returns.
        EXPECT_EQ(read(m_report[0], &got, 1), 1);
        m_got = got == 1;
    }
    ~CLockChild() {
        Release();
    }
    bool Got() const {
        return m_got;
    }
    // Lets the child end and collects it. Once waitpid has returned the process is gone and its
    // lock with it, so the next statement can rely on the file being free. Setting m_pid to -1
    // makes a second call, such as the one from the destructor, do nothing.
    void Release() {
        if (m_pid <= 0)
            return;
        // Must come before waitpid: a holding child exits only when this end is closed, so waiting
        // first would deadlock.
        close(m_release[1]);
        close(m_report[0]);
        int status = 0;
        EXPECT_EQ(waitpid(m_pid, &status, 0), m_pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        m_pid = -1;
    }

private:
    // Index 0 of each pair is the end that reads, index 1 the end that writes.
    int m_report[2];
    int m_release[2];
    pid_t m_pid = -1;
    bool m_got = false;
};

TEST_F(IoFileTest, SharingBetweenTwoProcesses) {
    Put("a.dat", "abc");
    {
        // Another process reads the file.
        CLockChild reader(Native("a.dat"), LOCK_SH, true);
        ASSERT_TRUE(reader.Got());
        uint32_t error;
        NtConn* file = Open("a.dat", 0, &error);
        ASSERT_TRUE(file);  // read-only fallback
        EXPECT_EQ(error, FILE_ERROR_SHARING);
        EXPECT_EQ(Open("a.dat", IO_FILE_OPEN_WRITE, &error), nullptr);
        EXPECT_EQ(error, FILE_ERROR_SHARING);
        IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    }
    // The scope above has ended, so the reader's destructor has already waited for its process and
    // the lock is free.
    NtConn* file = Open("a.dat", 0);
    ASSERT_TRUE(file);
    // An open with flags 0 holds the file exclusively, so even a shared lock is refused in another
    // process. The exclusive lock taken after the close then proves that nothing was left held.
    EXPECT_FALSE(CLockChild(Native("a.dat"), LOCK_SH, false).Got());
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_TRUE(CLockChild(Native("a.dat"), LOCK_EX, false).Got());
}

TEST_F(IoFileTest, OpenExDispositionsAndSharing) {
    // This test calls the function table directly before any IoFileOpen, so it starts the layer
    // and registers the file functions itself.
    IoInitialize();
    NtFileRegister();
    Put("a.dat", "12345");
    // The order counts: the truncating case empties the file, so the cases that expect 5 bytes
    // come before it. The last case passes a creation value that must be refused.
    struct Case {
        uint32_t access, creation, share;
        bool opens;
        uint32_t error;
        uint64_t size;
    } cases[] = {
        {IO_FILE_ACCESS_READ | IO_FILE_ACCESS_WRITE, IO_FILE_CREATE_NEW, 0, false,
         FILE_ERROR_ACCESS, 0},
        {IO_FILE_ACCESS_READ, IO_FILE_OPEN_EXISTING_ONLY, IO_FILE_SHARE_READ, true, FILE_SUCCESS,
         5},
        {IO_FILE_ACCESS_READ | IO_FILE_ACCESS_WRITE, IO_FILE_OPEN_ALWAYS, 0, true, FILE_SUCCESS, 5},
        {IO_FILE_ACCESS_READ | IO_FILE_ACCESS_WRITE, IO_FILE_TRUNCATE_EXISTING, 0, true,
         FILE_SUCCESS, 0},
        {IO_FILE_ACCESS_READ, 77, 0, false, FILE_ERROR_PATH, 0},
    };
    std::u16string path = Path("a.dat");
    for (const Case& c : cases) {
        uint32_t error = 0xdead;
        uint64_t size = 99;
        NtConn* file = s_api.fileOpenEx(path.c_str(), RecordNotify, &error, c.access, c.creation,
                                        c.share, 0, 0, &size, nullptr);
        EXPECT_EQ(file != nullptr, c.opens) << c.creation;
        EXPECT_EQ(error, c.error) << c.creation;
        if (file) {
            EXPECT_EQ(size, c.size) << c.creation;
            IoFileClose(file, IO_FILE_DONT_TRUNCATE);
        }
    }
    // Sharing reads and writes takes no lock; an exclusive opener is refused
    // while such a reader holds the file only if it asked for a lock.
    uint32_t error;
    // Flags 0 in the following open would report a sharing error if this reader held a lock, so
    // its FILE_SUCCESS shows that none was taken.
    NtConn* open = s_api.fileOpenEx(
        path.c_str(), RecordNotify, &error, IO_FILE_ACCESS_READ, IO_FILE_OPEN_EXISTING_ONLY,
        IO_FILE_SHARE_READ | IO_FILE_SHARE_WRITE, 0, 0, nullptr, nullptr);
    ASSERT_TRUE(open);
    NtConn* other = Open("a.dat", 0, &error);
    EXPECT_TRUE(other);
    EXPECT_EQ(error, FILE_SUCCESS);
    IoFileClose(other, IO_FILE_DONT_TRUNCATE);
    IoFileClose(open, IO_FILE_DONT_TRUNCATE);
}

TEST_F(IoFileTest, FileTimes) {
    Put("a.dat", "x");
    // 2020-01-01 00:00:00 UTC in 100-ns units since 1601.
    constexpr uint64_t NEW_YEAR_2020 = 132223104000000000ull;
    // The first entry is the access time, left as it is; the second sets the modification time.
    // 1577836800 + 11644473600 seconds between 1601 and 1970 gives 13222310400, times 10,000,000
    // the constant above.
    timespec times[2] = {{0, UTIME_OMIT}, {1577836800, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Native("a.dat").c_str(), times, 0), 0);
    uint64_t time = 0;
    NtConn* file = Open("a.dat", 0, nullptr, nullptr, &time);
    ASSERT_TRUE(file);
    EXPECT_EQ(time, NEW_YEAR_2020);

    // 1234567 units of 100 ns are 123,456,700 ns, the value expected in st_mtim. A conversion
    // through whole microseconds would lose the last digit.
    uint64_t later = NEW_YEAR_2020 + 1234567;  // keeps its 100-ns digits
    EXPECT_TRUE(s_api.fileSetTime(file, later));
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    struct stat st;
    ASSERT_EQ(stat(Native("a.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1577836800);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456700);
    file = Open("a.dat", 0, nullptr, nullptr, &time);
    ASSERT_TRUE(file);
    EXPECT_EQ(time, later);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

// ---------------------------------------------------------------------------
// Transfers and their order

TEST_F(IoFileTest, WritesFlushAndReadsRoundTrip) {
    NtConn* file = Open("a.dat", IO_FILE_OPEN_WRITE);
    ASSERT_TRUE(file);
    std::string data = Pattern(3 * 65536, 1);
    uint32_t ids[3];
    for (unsigned i = 0; i < 3; ++i)
        ids[i] = IoFileWrite(file, i * 65536, data.data() + i * 65536, 65536, IO_FILE_RW_NOTIFY,
                             100 + i);
    // The flush takes the next io id after the three writes, so waiting for it alone also waits
    // for them.
    uint32_t flush = IoFileFlush(file, IO_FILE_DONT_TRUNCATE, 1, 200);
    EXPECT_EQ(flush, ids[2] + 1);
    EXPECT_EQ(IoFileWait(file, flush, IO_INFINITE), 1u);
    ASSERT_TRUE(WaitEvents(4));
    std::vector<Event> events = Events();
    EXPECT_EQ(events.back().code, NOTIFY_FILE_FLUSH);  // after every write
    EXPECT_EQ(events.back().error, FILE_SUCCESS);
    EXPECT_EQ(events.back().userParam, 200u);
    // The io ids are not compared here, because the three writes may notify in any order among
    // themselves.
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i].code, NOTIFY_FILE_WRITE);
        EXPECT_EQ(events[i].bytesDone, 65536u);
    }

    std::string back(data.size(), 0);
    uint32_t id = IoFileRead(file, 0, back.data(), uint32_t(back.size()), IO_FILE_RW_SYNC, 0);
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(back == data);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_TRUE(Get("a.dat") == data);
}

TEST_F(IoFileTest, OutOfOrderFinishesCompleteInIoIdOrder) {
    std::string data = Pattern(8192, 2);
    Put("a.dat", data);
    NtConn* file = Open("a.dat", 0);
    ASSERT_TRUE(file);
    // Holds the first read inside the fault procedure, so the second one is certain to overtake
    // it.
    BlockAt(OP_FILE_READ, 0);
    std::string first(4096, 0), second(4096, 0);
    uint32_t read1 = IoFileRead(file, 0, first.data(), 4096, IO_FILE_RW_NOTIFY, 1);
    ASSERT_TRUE(m_record.blocked.Wait());
    uint32_t read2 = IoFileRead(file, 4096, second.data(), 4096, IO_FILE_RW_NOTIFY, 2);
    uint32_t mark = IoFileNotify(file, 1, 3);

    // The second read finishes and notifies, but completes only after the first.
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ(Events()[0].ioId, read2);
    // A timeout of 0 polls: the result is 0 while the operation has not completed and 1 once it
    // has.
    EXPECT_EQ(IoFileWait(file, read2, 0), 0u);
    EXPECT_EQ(IoFileWait(file, mark, 0), 0u);
    // Completion is tracked as one number, so it cannot move past the held read even though a
    // later one has finished.
    EXPECT_EQ(file->m_completedIoId, read1 - 1);

    m_record.gate.Open();
    // Waiting for the mark covers both reads, which is why the following poll of the second read
    // must give 1 at once.
    EXPECT_EQ(IoFileWait(file, mark, IO_INFINITE), 1u);
    EXPECT_EQ(IoFileWait(file, read2, 0), 1u);
    ASSERT_TRUE(WaitEvents(3));
    std::vector<Event> events = Events();
    EXPECT_EQ(events[1].ioId, read1);
    EXPECT_EQ(events[2].code, NOTIFY_FILE_MARK);
    EXPECT_EQ(events[2].userParam, 3u);
    EXPECT_TRUE(first == data.substr(0, 4096));
    EXPECT_TRUE(second == data.substr(4096));
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

// Data in the page cache is read by the caller: the read has completed when
// the call returns. A notification still comes from a worker, never from
// inside the caller's call.
TEST_F(IoFileTest, CachedReadsCompleteInTheCallAndNotifyFromAWorker) {
    std::string data = Pattern(2 * 65536, 6);
    Put("a.dat", data);  // just written, so cached
    NtConn* file = Open("a.dat", 0);
    ASSERT_TRUE(file);
    std::string plain(65536, 0), notified(65536, 0);
    uint32_t id = IoFileRead(file, 0, plain.data(), 65536, 0, 0);
    EXPECT_EQ(IoFileWait(file, id, 0), 1u);
    EXPECT_TRUE(plain == data.substr(0, 65536));

    uint32_t notifiedId = IoFileRead(file, 65536, notified.data(), 65536, IO_FILE_RW_NOTIFY, 4);
    EXPECT_EQ(IoFileWait(file, notifiedId, IO_INFINITE), 1u);
    ASSERT_TRUE(WaitEvents(1));
    std::vector<Event> events = Events();
    EXPECT_EQ(events[0].ioId, notifiedId);
    EXPECT_EQ(events[0].bytesDone, 65536u);
    // The thread stored at index 0 belongs to the event checked above, since RecordNotify adds
    // both together.
    EXPECT_NE(m_record.state.Read([&] { return m_record.notifiedOn[0]; }),
              std::this_thread::get_id());
    EXPECT_TRUE(notified == data.substr(65536));
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_EQ(IoGetPerfCounter(IOPERF_FILE_BYTES_READING), 0);
}

// A read copied in the call still completes in io-id order: behind an
// earlier read whose notification is running it waits as a record, and
// once nothing is outstanding it completes at once and leaves none.
TEST_F(IoFileTest, ACachedReadCompletesBehindAnEarlierOperation) {
    std::string data = Pattern(3 * 4096, 9);
    Put("a.dat", data);
    NtConn* file = Open("a.dat", 0);
    ASSERT_TRUE(file);
    // Set before the read is issued, since its notification can run as soon as the read has been
    // handed over.
    m_record.holdNotifyParam = 5;
    std::string held(4096, 0), behind(4096, 0), alone(4096, 0);
    uint32_t heldId = IoFileRead(file, 0, held.data(), 4096, IO_FILE_RW_NOTIFY, 5);
    ASSERT_TRUE(WaitEvents(1));  // its notification now waits for the gate
    uint32_t behindId = IoFileRead(file, 4096, behind.data(), 4096, 0, 0);
    EXPECT_TRUE(behind == data.substr(4096, 4096));  // copied in the call
    EXPECT_EQ(IoFileWait(file, behindId, 0), 0u);
    EXPECT_EQ(file->m_completedIoId, heldId - 1);
    // Two records remain: the read whose notification is held, and the copied read that waits
    // behind it for its turn to complete.
    EXPECT_EQ(OpTypes(file).size(), 2u);

    m_record.notifyGate.Open();
    EXPECT_EQ(IoFileWait(file, behindId, IO_INFINITE), 1u);
    EXPECT_EQ(IoFileWait(file, heldId, 0), 1u);
    uint32_t aloneId = IoFileRead(file, 8192, alone.data(), 4096, 0, 0);
    EXPECT_EQ(aloneId, behindId + 1);
    EXPECT_EQ(IoFileWait(file, aloneId, 0), 1u);
    EXPECT_EQ(file->m_completedIoId, aloneId);
    EXPECT_TRUE(OpTypes(file).empty());
    EXPECT_TRUE(alone == data.substr(8192));
    // The io ids go on from there for every kind of operation.
    uint32_t mark = IoFileNotify(file, 1, 6);
    EXPECT_EQ(mark, aloneId + 1);
    EXPECT_EQ(IoFileWait(file, mark, IO_INFINITE), 1u);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_EQ(IoGetPerfCounter(IOPERF_FILE_BYTES_READING), 0);
}

// With one processor a worker could only take turns with the caller, so the
// caller copies cached reads of every size; a read that meets the end of the
// file still goes to the workers, which zero-fill the rest.
TEST_F(IoFileTest, OnOneProcessorLargeCachedReadsAreCopiedByTheCaller) {
    std::string data = Pattern(3 * MiB, 10);
    Put("a.dat", data);
    // Set before the file is opened and used; TearDown puts it back to 0 so that later tests are
    // not affected.
    NtSetProcessorCount(1);
    NtConn* file = Open("a.dat", 0);
    ASSERT_TRUE(file);
    std::string whole(2 * MiB, 0);
    uint32_t id = IoFileRead(file, 0, whole.data(), 2 * MiB, 0, 0);
    EXPECT_EQ(IoFileWait(file, id, 0), 1u);
    EXPECT_TRUE(OpTypes(file).empty());
    EXPECT_TRUE(whole == data.substr(0, 2 * MiB));

    // Filled with a byte other than 0, so the zeros expected in the second half can only come from
    // the read. The file has 3 MiB and the read starts at 2 MiB, so 1 MiB is data and 1 MiB is
    // fill.
    std::string tail(2 * MiB, '\xaa');
    uint32_t tailId = IoFileRead(file, 2 * MiB, tail.data(), 2 * MiB, IO_FILE_RW_NOTIFY, 8);
    EXPECT_EQ(IoFileWait(file, tailId, IO_INFINITE), 1u);
    ASSERT_TRUE(WaitEvents(1));
    Event e = Events()[0];
    EXPECT_EQ(e.ioId, tailId);
    EXPECT_EQ(e.bytesDone, MiB);
    EXPECT_TRUE(tail.substr(0, MiB) == data.substr(2 * MiB));
    EXPECT_TRUE(tail.substr(MiB) == std::string(MiB, 0));
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(IoFileTest, AWriteAfterAFlushWaitsForIt) {
    NtConn* file = Open("a.dat", IO_FILE_OPEN_WRITE);
    ASSERT_TRUE(file);
    std::string older(4096, 'a'), newer(4096, 'b');
    BlockAt(OP_FILE_WRITE, 0);
    uint32_t write1 = IoFileWrite(file, 0, older.data(), 4096, IO_FILE_RW_NOTIFY, 1);
    // Makes sure the first write is under way before the flush is issued; the flush then has
    // something to wait for.
    ASSERT_TRUE(m_record.blocked.Wait());
    uint32_t flush = IoFileFlush(file, IO_FILE_DONT_TRUNCATE, 1, 2);
    uint32_t write2 = IoFileWrite(file, 0, newer.data(), 4096, IO_FILE_RW_NOTIFY, 3);
    // The second write appears in its queued form, which shows that it is held back behind the
    // flush and has not been started.
    EXPECT_EQ(OpTypes(file),
              (std::vector<uint32_t>{OP_FILE_WRITE, OP_FILE_FLUSH, OP_QUEUED_FILE_WRITE}));

    m_record.gate.Open();
    EXPECT_EQ(IoFileWait(file, write2, IO_INFINITE), 1u);
    ASSERT_TRUE(WaitEvents(3));
    std::vector<Event> events = Events();
    EXPECT_EQ(events[0].ioId, write1);
    // The flush issues the waiting write before it notifies, so those two
    // notifications may come in either order; completion is in order.
    EXPECT_EQ(events[1].ioId + events[2].ioId, flush + write2);
    EXPECT_EQ(IoFileWait(file, flush, 0), 1u);
    std::vector<Attempt> attempts = m_record.state.Read([&] { return m_record.attempts; });
    // One write, one sync, one write. The two writes are equal attempts, so the second has a count
    // of 1 in RecordFault and does not stop at the gate.
    ASSERT_EQ(attempts.size(), 3u);
    EXPECT_EQ(attempts[1].opType, OP_FILE_FLUSH);  // the second write only after the sync
    EXPECT_EQ(attempts[2].opType, OP_FILE_WRITE);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_TRUE(Get("a.dat") == newer);
}

TEST_F(IoFileTest, AFailedFlushReportsItsError) {
    NtConn* file = Open("a.dat", IO_FILE_OPEN_WRITE);
    ASSERT_TRUE(file);
    m_record.answer = [](const Attempt& a, unsigned) {
        return a.opType == OP_FILE_FLUSH ? EIO : 0;
    };
    NtFileSetFaultProc(RecordFault);
    uint32_t flush = IoFileFlush(file, IO_FILE_DONT_TRUNCATE, 1, 0);
    // The wait reports completion, not success, so it gives 1 for a failed flush too. The failure
    // itself arrives in the notification.
    EXPECT_EQ(IoFileWait(file, flush, IO_INFINITE), 1u);
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_NE(Events()[0].error, FILE_SUCCESS);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

// A full disk is survived: the write comes back short (synchronous: 0),
// and every later flush of the file reports the failure.
TEST_F(IoFileTest, AFailedWriteIsReportedAndFailsLaterFlushes) {
    NtConn* file = Open("a.dat", IO_FILE_OPEN_WRITE);
    ASSERT_TRUE(file);
    m_record.answer = [](const Attempt& a, unsigned) {
        return a.opType == OP_FILE_WRITE ? ENOSPC : 0;
    };
    NtFileSetFaultProc(RecordFault);
    char byte = 0;
    EXPECT_EQ(IoFileWrite(file, 0, &byte, 1, IO_FILE_RW_SYNC, 0), 0u);
    uint32_t id = IoFileWrite(file, 0, &byte, 1, IO_FILE_RW_NOTIFY, 0);
    EXPECT_EQ(IoFileWait(file, id, IO_INFINITE), 1u);
    // Refusals end before the flush is issued, so the error it reports must come from the failed
    // writes and not from the flush itself.
    NtFileSetFaultProc(nullptr);
    uint32_t flush = IoFileFlush(file, IO_FILE_DONT_TRUNCATE, 1, 0);
    EXPECT_EQ(IoFileWait(file, flush, IO_INFINITE), 1u);
    // The synchronous write asked for no notification, so the two events are the asynchronous
    // write and then the flush.
    ASSERT_TRUE(WaitEvents(2));
    std::vector<Event> events = Events();
    EXPECT_EQ(events[0].bytesDone, 0u);
    EXPECT_EQ(events[1].error, FILE_ERROR_DISK_FULL);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

// ---------------------------------------------------------------------------
// Split and retry after resource refusals

struct SplitCase {
    const char* name;
    uint32_t flags;
    bool write;
    int error;                       // what a refused attempt answers
    // The count applies to each attempt separately: with 2, a piece is refused twice and goes
    // through on its third try.
    unsigned refusals;               // each distinct attempt is refused this often
    // The operation type is written as 0 here, since the test sets it to 0 in the collected
    // attempts before it compares them.
    std::vector<Attempt> performed;  // accepted attempts, in order
};

TEST_F(IoFileTest, RefusedTransfersAreSplitAndRetried) {
    const uint32_t total = 10 * MiB;
    // The 10 MiB request is expected in pieces of at most 4 MiB: 4 at offset 0, 4 at 4 MiB, and
    // the remaining 2 at 8 MiB.
    const Attempt first{0, 0, 4 * MiB}, second{0, 4 * MiB, 4 * MiB}, third{0, 8 * MiB, 2 * MiB};
    // Asynchronous: the parts wait in order behind each other and the
    // request comes last; synchronous: the caller runs them in place.
    const std::vector<Attempt> async = {second, third, first}, sync = {first, second, third};
    const SplitCase cases[] = {
        {"async read", IO_FILE_RW_NOTIFY, false, ENOMEM, 1, async},
        {"async read, refused again", IO_FILE_RW_NOTIFY, false, ENOBUFS, 3, async},
        {"async write", IO_FILE_RW_NOTIFY, true, EAGAIN, 2, async},
        {"sync read", IO_FILE_RW_SYNC, false, ENOMEM, 2, sync},
        {"sync write", IO_FILE_RW_SYNC, true, ENOMEM, 1, sync},
    };
    std::string data = Pattern(total, 3);
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Put("a.dat", c.write ? std::string() : data);
        // The previous case has closed its file and removed the fault procedure, so the record can
        // be reused for the next one.
        m_record.events.clear();
        m_record.attempts.clear();
        // Captures the current case by reference, so it must not be called after this round; the
        // fault procedure is removed before the round ends.
        m_record.answer = [&](const Attempt&, unsigned before) {
            return before < c.refusals ? c.error : 0;
        };
        NtFileSetFaultProc(RecordFault);
        NtConn* file = Open("a.dat", 0);
        ASSERT_TRUE(file);
        std::string buffer = c.write ? data : std::string(total, 0);
        uint32_t id = c.write ? IoFileWrite(file, 0, buffer.data(), total, c.flags, 9)
                              : IoFileRead(file, 0, buffer.data(), total, c.flags, 9);
        ASSERT_NE(id, 0u);
        EXPECT_EQ(IoFileWait(file, id, IO_INFINITE), 1u);
        if (c.flags & IO_FILE_RW_NOTIFY) {
            ASSERT_TRUE(WaitEvents(1));
            std::vector<Event> events = Events();
            // The parts do not notify on their own: one event covers the full size, however many
            // pieces and retries it took.
            ASSERT_EQ(events.size(), 1u);  // once, for the whole request
            EXPECT_EQ(events[0].ioId, id);
            EXPECT_EQ(events[0].bytes, total);
            EXPECT_EQ(events[0].bytesDone, total);
            EXPECT_EQ(events[0].userParam, 9u);
        }
        // Every distinct attempt was refused `refusals` times before it went through.
        std::vector<Attempt> accepted;
        std::vector<Attempt> all = m_record.state.Read([&] { return m_record.attempts; });
        // Replays the log with the same rule as the answer above: an attempt went through if at
        // least refusals equal ones came before it. The full 10 MiB attempt is in none of the
        // expected lists, so a version that keeps retrying it at full size until it is accepted
        // would fail here.
        for (size_t i = 0; i < all.size(); ++i) {
            unsigned before = 0;
            for (size_t j = 0; j < i; ++j)
                before += all[j] == all[i];
            if (before >= c.refusals)
                accepted.push_back({0, all[i].offset, all[i].bytes});
        }
        EXPECT_EQ(all[0].bytes, total);
        EXPECT_EQ(accepted, c.performed);
        if (!c.write) {
            EXPECT_TRUE(buffer == data);
        }
        IoFileClose(file, IO_FILE_DONT_TRUNCATE);
        NtFileSetFaultProc(nullptr);
        if (c.write) {
            EXPECT_TRUE(Get("a.dat") == data);
        }
        EXPECT_EQ(IoGetPerfCounter(IOPERF_FILE_BYTES_READING), 0);
        EXPECT_EQ(IoGetPerfCounter(IOPERF_FILE_BYTES_WRITING), 0);
    }
}

// ---------------------------------------------------------------------------
// Short reads, truncation

TEST_F(IoFileTest, AReadPastTheEndComesBackShort) {
    std::string data = Pattern(100, 4);
    Put("a.dat", data);
    NtConn* file = Open("a.dat", 0);
    ASSERT_TRUE(file);
    struct Case {
        uint64_t offset;
        uint32_t done;
    } cases[] = {{0, 100}, {60, 40}, {100, 0}, {5000, 0}};
    for (const Case& c : cases) {
        // A filler other than 0, so the check for a zeroed remainder cannot pass on bytes the read
        // never touched.
        std::string buffer(4096, '\xaa');
        uint32_t id = IoFileRead(file, c.offset, buffer.data(), 4096, IO_FILE_RW_NOTIFY, 0);
        EXPECT_EQ(IoFileWait(file, id, IO_INFINITE), 1u);
        ASSERT_TRUE(WaitEvents(1));
        // Takes the event and empties the list in one step, so WaitEvents(1) in the next round
        // waits for a new notification and not for this one.
        Event e = m_record.state.Read([&] {
            Event last = m_record.events.back();
            m_record.events.clear();
            return last;
        });
        EXPECT_EQ(e.bytes, 4096u);
        EXPECT_EQ(e.bytesDone, c.done) << c.offset;
        // The offset is limited to 100 because substr throws for a start beyond the end; at
        // exactly 100 it gives an empty string, which is what the cases at 100 and 5000 need.
        EXPECT_TRUE(buffer.substr(0, c.done) ==
                    data.substr(size_t(c.offset < 100 ? c.offset : 100), c.done));
        EXPECT_TRUE(buffer.substr(c.done) == std::string(4096 - c.done, 0))
            << c.offset;  // the rest zeroed

        std::string sync(4096, '\xaa');
        // A synchronous read reports a short result as 0, even when 100 bytes were moved. The
        // buffer is still filled and zeroed like the asynchronous one, so the bytes are compared
        // as well.
        EXPECT_EQ(IoFileRead(file, c.offset, sync.data(), 4096, IO_FILE_RW_SYNC, 0), 0u);
        EXPECT_TRUE(sync == buffer) << c.offset;
    }
    // A read the system fails is reported the same way.
    m_record.answer = [](const Attempt&, unsigned) { return EIO; };
    NtFileSetFaultProc(RecordFault);
    std::string buffer(64, '\xaa');
    EXPECT_EQ(IoFileRead(file, 0, buffer.data(), 64, IO_FILE_RW_SYNC, 0), 0u);
    EXPECT_TRUE(buffer == std::string(64, 0));
    NtFileSetFaultProc(nullptr);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(IoFileTest, CloseAndFlushTruncate) {
    std::string data = Pattern(100, 5);
    NtConn* file = Open("a.dat", IO_FILE_OPEN_WRITE);
    ASSERT_TRUE(file);
    ASSERT_NE(IoFileWrite(file, 0, data.data(), 100, IO_FILE_RW_SYNC, 0), 0u);
    // The flush can cut the file too: 100 bytes become 60 here, and the close below cuts them to
    // 40.
    uint32_t flush = IoFileFlush(file, 60, 0, 0);
    EXPECT_EQ(IoFileWait(file, flush, IO_INFINITE), 1u);
    EXPECT_EQ(fs::file_size(Native("a.dat")), 60u);
    IoFileClose(file, 40);
    EXPECT_TRUE(Get("a.dat") == data.substr(0, 40));

    file = Open("a.dat", 0);
    ASSERT_TRUE(file);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_EQ(fs::file_size(Native("a.dat")), 40u);

    // Closed while a write is still in flight: the truncation follows it.
    file = Open("a.dat", 0);
    ASSERT_TRUE(file);
    BlockAt(OP_FILE_WRITE, 0);
    // Issued without a notification, because closing a file whose notification is still due is
    // fatal, as FatalCases checks.
    IoFileWrite(file, 0, data.data(), 100, 0, 0);
    ASSERT_TRUE(m_record.blocked.Wait());
    // Returns while the write is still held at the gate. Cutting the file at this moment would be
    // undone by the write, which extends it to 100 bytes, so the expected 50 proves that the cut
    // came second.
    IoFileClose(file, 50);
    m_record.gate.Open();
    IoShutdown();  // every operation has finished once the workers are gone
    EXPECT_TRUE(Get("a.dat") == data.substr(0, 50));
    EXPECT_EQ(IoGetPerfCounter(IOPERF_FILES_ALIVE), 0);
}

TEST_F(IoFileTest, UnbufferedTransfersAreSectorAligned) {
    NtConn* file = Open("a.dat", IO_FILE_OPEN_WRITE | IO_FILE_OPEN_UNBUFFERED);
    ASSERT_TRUE(file);
    uint32_t sector = s_api.fileSectorSize(file);
    // Clearing the lowest set bit must leave 0, so the sector size is a power of two, as
    // aligned_alloc below needs for its alignment.
    EXPECT_TRUE(sector && !(sector & (sector - 1)));
    // Address, size and file offset are all multiples of the sector size, as unbuffered transfers
    // require.
    void* block = std::aligned_alloc(sector, sector);
    memset(block, 'z', sector);
    EXPECT_NE(IoFileWrite(file, 0, block, sector, IO_FILE_RW_SYNC, 0), 0u);
    // Cleared so that the last byte can be 'z' again only if the read brought it back from the
    // file.
    memset(block, 0, sector);
    EXPECT_NE(IoFileRead(file, 0, block, sector, IO_FILE_RW_SYNC, 0), 0u);
    EXPECT_EQ(static_cast<char*>(block)[sector - 1], 'z');
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    std::free(block);
}

TEST_F(IoFileTest, DeleteRemovesTheFile) {
    Put("a.dat", "x");
    EXPECT_TRUE(IoFileDelete(Path("a.dat").c_str()));
    EXPECT_FALSE(fs::exists(Native("a.dat")));
    // The same call on a file that is already gone reports failure instead of passing silently.
    EXPECT_FALSE(IoFileDelete(Path("a.dat").c_str()));
}

// ---------------------------------------------------------------------------
// Contract violations and failures the program cannot survive

TEST_F(IoFileTest, FatalCases) {
    // In this style the child process runs the test again from its start, so SetUp and the lines
    // before the tested statement run there too and must work in the inherited folder.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Put("a.dat", "abc");
    std::u16string path = Path("a.dat");
    EXPECT_DEATH(
        {
            uint32_t error;
            IoFileOpen(path.c_str(), RecordNotify, &error,
                       IO_FILE_OPEN_WRITE | IO_FILE_OPEN_READ_ONLY, 0, nullptr, nullptr);
        },
        "\\(flags & FLAGS\\) != FLAGS");
    // A flush in progress makes later writes queue, and a synchronous write cannot be queued
    // because its caller waits in place, so the combination is an assertion failure.
    EXPECT_DEATH(
        {
            NtConn* file = Open("a.dat", 0);
            BlockAt(OP_FILE_FLUSH, IO_FILE_DONT_TRUNCATE);  // the flush stays outstanding
            IoFileFlush(file, IO_FILE_DONT_TRUNCATE, 0, 0);
            char byte = 0;
            IoFileWrite(file, 0, &byte, 1, IO_FILE_RW_SYNC,
                        0);  // would have to wait behind the flush
        },
        "!file->queueWrites \\|\\| !op->overlapped.hEvent");
    // The read is known to be in flight once blocked opens, so the close meets a notification that
    // has not been delivered. CloseAndFlushTruncate shows the allowed counterpart, where the
    // pending write asked for none.
    EXPECT_DEATH(
        {
            NtConn* file = Open("a.dat", 0);
            BlockAt(OP_FILE_READ, 0);
            char byte;
            IoFileRead(file, 0, &byte, 1, IO_FILE_RW_NOTIFY, 0);
            m_record.blocked.Wait();
            IoFileClose(file, IO_FILE_DONT_TRUNCATE);  // its notification is still due
        },
        "IoFileClose");
    // Shutting down with an open file is fatal, and the message names the file so that the
    // forgotten close can be found.
    EXPECT_DEATH(
        {
            Open("a.dat", 0);
            IoShutdown();
        },
        "Error: file '.*a.dat' still open");
}

}  // namespace
