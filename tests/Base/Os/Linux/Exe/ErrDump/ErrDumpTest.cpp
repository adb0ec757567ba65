// Crash reports: assertions and faults run in death-test children that
// point the report and the dump at a temporary folder, install the fault
// handlers themselves (a sanitizer build leaves them out) and fail on
// purpose; the parent then reads what the child left.
#include "Base/Os/ErrDump.h"

#include "Base/Os/Linux/Exe/ErrDump/EdInternal.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/Thread.h"
#include "Base/Os/UserData.h"
#include "Base/Rtl/Log.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Break routines: a breakpoint followed by a return is a failure; one
// followed by anything else is stepped over.
extern "C" void ErrDumpTestBreakRoutine();
extern "C" void ErrDumpTestBreakAndGoOn();
// Written in assembler because the byte right after int3 decides the outcome and must be exact:
// ret is 0xC3 and nop is 0x90, the same bytes the filter test uses.
__asm__(
    ".text\n"
    ".globl ErrDumpTestBreakRoutine\n"
    "ErrDumpTestBreakRoutine:\n"
    "  int3\n"
    "  ret\n"
    ".globl ErrDumpTestBreakAndGoOn\n"
    "ErrDumpTestBreakAndGoOn:\n"
    "  int3\n"
    "  nop\n"
    "  ret\n");

// The sanitizers' runtimes, when linked in (weak: null otherwise).
extern "C" void __asan_init() __attribute__((weak));  // NOLINT(bugprone-reserved-identifier)
extern "C" void __tsan_init() __attribute__((weak));  // NOLINT(bugprone-reserved-identifier)

namespace {

// Set in the parent by SetUp() and inherited by the death-test child, so both sides name the same
// files.
std::string s_dir;  // the folder of the running test's crash files

// Must run first in each child. The folders are set before the handlers go in, so a report can't
// land in the real user folder.
void PrepareChild() {
    char16_t dir[MAX_PATH];
    OsPathFromNative(dir, s_dir.c_str(), MAX_PATH);
    OsResetUserDataDir();
    OsSetUserDataDir(dir);
    ErrDumpResetDumpDir();
    ErrDumpSetDumpDir(dir);
    ErrDumpInstall();
}

// Kept out of line so that it has a stack frame of its own, whose name the lldb test looks for.
// Must be called with a value other than 0 for the assertion to fail.
__attribute__((noinline)) void ErrDumpTestAssertingFunction(int value) {
    LogQueue* keep = LogQueueCreate(0);  // the queue keeps messages while a reader exists
    (void)keep;
    // The same text twice in a row: the report may hold it only once.
    LogMsg(LOG_ERROR, "repeated message");
    LogMsg(LOG_ERROR, "repeated message");
    LogMsg(LOG_ERROR, "another message");
    // The sections must come out in the order they are added, each with a line end after its last
    // line, which is missing here.
    ErrDumpAddSection("Test Section", "Line one\r\nLine two");
    ErrDumpAddSection("Second Section", "More");
    ASSERT_TEXT(value == 0, "crash test expression");
}

// rax holds a readable address at the fault (the compiler would load the
// null pointer into it), so the report has memory of a register to show.
uint32_t s_errDumpReadable[32];

__attribute__((noinline, no_sanitize("undefined"))) void ErrDumpTestNullWrite() {
    // Read through a volatile, so the compiler can't know that the target is null and drop or
    // change the store.
    int* volatile pointer = nullptr;
    int* target = pointer;
    // Element 16 is 64 bytes into an array of 128, so the memory from 64 bytes before rax up to 64
    // bytes after it is readable, and the "rax-32" row the fault test looks for has something to
    // show.
    __asm__ volatile("movq %0, %%rax\n\tmovl $42, (%1)"
                     :
                     : "r"(s_errDumpReadable + 16), "r"(target)
                     : "rax", "memory");
}

// Held in an atomic so the compiler can't assume that the recursion never ends.
std::atomic<int> s_depthLimit{1 << 30};  // never reached: the stack runs out first

__attribute__((noinline)) int ErrDumpTestRecurse(int depth) {
    // At least 512 bytes per level, and volatile so that it is really written. A 256 KiB stack is
    // used up in fewer than 512 levels.
    volatile char pad[512];
    pad[depth % 512] = char(depth);
    if (depth >= s_depthLimit.load())
        return 0;
    // Adding after the call keeps it from being a tail call, which could be turned into a loop
    // that needs no stack.
    return ErrDumpTestRecurse(depth + 1) + pad[(depth + 1) % 512];
}

void* OverflowThread(void*) {
    // Has to come before the recursion and on this very thread: a signal handler can't run on a
    // used-up stack, and an alternate one is set for each thread separately.
    ErrDumpInitThread();
    ErrDumpTestRecurse(0);
    return nullptr;
}

// Overflows a small stack of known size instead of the main thread's. The join is not expected to
// return, because the fault ends the whole process.
void ErrDumpTestStackOverflow() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    pthread_create(&thread, &attr, OverflowThread, nullptr);
    pthread_join(thread, nullptr);
}

__attribute__((noinline)) void ErrDumpTestIllegal() {
    // Compiles to an instruction that raises an illegal-instruction fault.
    __builtin_trap();
}

// A file that can't be opened gives an empty string, so the caller's checks fail with a message.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Each piece must follow the previous one.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& pieces) {
    size_t at = 0;
    for (const std::string& piece : pieces) {
        size_t found = text.find(piece, at);
        // A failed ASSERT leaves only this function; the calling test goes on with its next check.
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece;
        // Continues after the end of the match, so a piece listed twice, such as two Stack
        // headings, needs two separate occurrences.
        at = found + piece.size();
    }
}

class ErrDumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() writes the final name over the X characters, so this must be an array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/ErrDumpTest.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_dir = pattern;
    }
    void TearDown() override {
        // The files go first, as rmdir() removes only an empty folder. Unlinking a file that was
        // never written just fails without effect.
        unlink(LogPath().c_str());
        unlink(DumpPath().c_str());
        rmdir(s_dir.c_str());
    }
    static std::string LogPath() {
        return s_dir + "/Corvantis.log";
    }
    static std::string DumpPath() {
        return s_dir + "/Crash.dmp";
    }

    static void ExpectPrivateFile(const std::string& path) {
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
        // Only the owner may read or write the file, as it can hold memory contents and personal
        // data.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
    }
    static void ExpectMiniDump() {
        std::string dump = ReadFile(DumpPath());
        // 32 bytes is the size of a minidump header, which starts with the signature "MDMP".
        ASSERT_GE(dump.size(), 32u);
        EXPECT_EQ(dump.substr(0, 4), "MDMP");
        ExpectPrivateFile(DumpPath());
    }
};

TEST_F(ErrDumpTest, AssertionLeavesOrderedReport) {
    EXPECT_EXIT(
        {
            PrepareChild();
            ErrDumpTestAssertingFunction(1);
        },
        ::testing::ExitedWithCode(1),
        "Assertion failed: crash test expression\nFile: "
        "tests/Base/Os/Linux/Exe/ErrDump/ErrDumpTest.cpp\nLine: [0-9]+");
    std::string log = ReadFile(LogPath());
    ExpectInOrder(log, {"*--> Crash <--*\r\n", "Assertion: crash test expression\r\n",
                        "tests/Base/Os/Linux/Exe/ErrDump/ErrDumpTest.cpp(", ")\r\n",
                        "App: ", "DumpFile: Crash.dmp\r\n", "*--> System <--*\r\n", "Processors: ",
                        "*--> DllList <--*\r\n", "Thread 0x", "rip=", "*--> Code <--*\r\n",
                        "*--> Trace <--*\r\nPc:", "*--> Stack <--*\r\n", "*--> Error Logs <--*\r\n",
                        "(2) repeated message\r\n", "(2) another message\r\n",
                        "*--> Test Section <--*\r\nLine one\r\nLine two\r\n",
                        "*--> Second Section <--*\r\nMore\r\n"});
    // The inner search finds the first occurrence and the outer one starts a character later, so
    // finding nothing means the message is there once.
    EXPECT_EQ(log.find("repeated message", log.find("repeated message") + 1), std::string::npos)
        << "a repeat of a recent message is skipped";
    for (size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 1))
        ASSERT_EQ(log[at - 1], '\r') << "only \\r\\n line ends";
    ExpectPrivateFile(LogPath());
    ExpectMiniDump();
}

// The opening must follow the Crash heading, and registerMemory says whether the report must have
// a "rax-32" row.
struct FaultCase {
    const char* name;
    void (*crash)();
    const char* opening;
    bool registerMemory;
};

// Cases print as their name (the default would dump the bytes, pointers included).
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

// Deriving from ErrDumpTest gives each fault case its own temporary folder and the shared file
// checks.
class ErrDumpFaultTest : public ErrDumpTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ErrDumpFaultTest, FaultLeavesReport) {
    const FaultCase& fault = GetParam();
    // The empty pattern accepts whatever the child prints; only the exit code and the files count
    // here.
    EXPECT_EXIT(
        {
            PrepareChild();
            fault.crash();
        },
        ::testing::ExitedWithCode(1), "");
    std::string log = ReadFile(LogPath());
    ExpectInOrder(log,
                  {"*--> Crash <--*\r\n", fault.opening, "App: ", "*--> System <--*\r\n",
                   "*--> DllList <--*\r\n", "Thread 0x", "*--> Code <--*\r\n",
                   "*--> Trace <--*\r\nPc:", "*--> Stack <--*\r\n", "*--> Error Logs <--*\r\n"});
    // Both sides are truth values, so a row that is missing and a row that should not be there
    // fail alike.
    EXPECT_EQ(log.find("\r\nrax-32 ") != std::string::npos, fault.registerMemory)
        << "register memory is left out for a stack overflow only";
    ExpectPrivateFile(LogPath());
    ExpectMiniDump();
}

// The lambda at the end turns the case name into the test name, so names must be unique and
// contain only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, ErrDumpFaultTest,
    ::testing::Values(
        FaultCase{
            "NullWrite", ErrDumpTestNullWrite,
            "Exception: c0000005 \r\nMemory at address 0000000000000000 could not be written\r\n",
            true},
        FaultCase{"StackOverflow", ErrDumpTestStackOverflow, "Exception: c00000fd \r\n", false},
        FaultCase{"Breakpoint", ErrDumpTestBreakRoutine, "Exception: 80000003 \r\n", true},
        FaultCase{"IllegalInstruction", ErrDumpTestIllegal, "Exception: c000001d \r\n", true}),
    [](const ::testing::TestParamInfo<FaultCase>& c) { return std::string(c.param.name); });

// The exit code 7 is reached only if execution went on after the int3; the reporter would have
// ended the child with 1.
TEST_F(ErrDumpTest, BreakpointInsideCodeIsSteppedOver) {
    EXPECT_EXIT(
        {
            PrepareChild();
            ErrDumpTestBreakAndGoOn();
            _exit(7);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_NE(access(LogPath().c_str(), F_OK), 0)
        << "no report for a breakpoint that is stepped over";
}

TEST(ErrDumpBreakpointFilterTest, BreakRoutineOrFillIsAFailure) {
    const uint8_t breakReturn[] = {0xCC, 0xC3};
    const uint8_t breakFill[] = {0xCC, 0xCC};
    const uint8_t breakNop[] = {0xCC, 0x90};
    // The pointer is to the int3 byte itself. The result 1 means a failure to report, -1 a
    // breakpoint to step over.
    EXPECT_EQ(ErrDumpBreakpointFilter(breakReturn), 1);
    EXPECT_EQ(ErrDumpBreakpointFilter(breakFill), 1);
    EXPECT_EQ(ErrDumpBreakpointFilter(breakNop), -1);
    // Address 8 is in the unmapped first page: the filter must answer without faulting itself.
    EXPECT_EQ(ErrDumpBreakpointFilter(reinterpret_cast<const void*>(8)), -1) << "unreadable";
}

// Whichever compiler built it, a process that carries a sanitizer's runtime
// leaves its faults and failed assertions to the sanitizer (a fuzzer then
// keeps the input); every other build installs the reporter before main().
TEST(ErrDumpReportTest, SanitizedProcessesLeaveFaultsToTheSanitizer) {
    // An undefined weak function has a null address, so comparing the addresses tells whether a
    // runtime was linked in.
    const bool sanitized = &__asan_init != nullptr || &__tsan_init != nullptr;
    EXPECT_EQ(ErrDumpInstalledAtStart(), !sanitized);
}

TEST(ErrDumpReportTest, BareLineFeedsBecomeBlanks) {
    EdReport* report = EdReportCreate();
    ASSERT_NE(report, nullptr);
    // Only the \n without a \r before it becomes a blank, giving "a b\r\n". The next call starts
    // with a bare \n although the text so far ends in \r\n, and its second \n comes from the
    // argument, so the blanks are made after formatting: " c ".
    EdAppend(report, "a\nb\r\n");
    EdAppend(report, "\nc%s", "\n");
    EXPECT_STREQ(report->text, "a b\r\n c ");
    EdReportFree(report);
}

TEST(ErrDumpReportTest, SafeReadsRefuseUnmappedMemory) {
    uint64_t value = 0x1122334455667788ull, copy = 0;
    EXPECT_TRUE(EdReadMemory(&copy, reinterpret_cast<uint64_t>(&value), sizeof(copy)));
    EXPECT_EQ(copy, value);
    // Address 16 is never mapped, so the read must return false instead of raising a fault.
    EXPECT_FALSE(EdReadMemory(&copy, 16, sizeof(copy)));
}

// A known function of this test must appear in lldb's backtrace of the dump.
TEST_F(ErrDumpTest, LldbReadsDumpBacktrace) {
    if (system("command -v lldb >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "lldb is not installed";
    // The test makes its own crash, as each test has a new folder and no dump from another test is
    // left.
    EXPECT_EXIT(
        {
            PrepareChild();
            ErrDumpTestAssertingFunction(1);
        },
        ::testing::ExitedWithCode(1), "crash test expression");
    char exe[1024];
    ssize_t got = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(got, 0);
    // readlink() adds no terminator, which is why one byte was kept free above.
    exe[got] = 0;
    // The executable is passed beside the dump because the function names come from its symbols.
    // Error output is merged in so that a failing check prints it.
    std::string command = "lldb --no-lldbinit --batch -o 'thread backtrace' --core '" + DumpPath() +
                          "' '" + exe + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    size_t read;
    while ((read = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, read);
    pclose(pipe);
    EXPECT_NE(output.find("ErrDumpAssert"), std::string::npos) << output;
    // The caller's name proves that lldb could unwind past the assertion routine, not just read
    // the top frame.
    EXPECT_NE(output.find("ErrDumpTestAssertingFunction"), std::string::npos) << output;
}

// The watchdog's dump: every registered thread is stopped, reported by name
// and resumed; the process goes on.
std::atomic<bool> s_stop{false};
// Counts the threads whose record is in place; the dump waits until it is 2.
std::atomic<int> s_started{0};
ThreadRecord* s_records[2];

uint32_t WaitingThread(ThreadRecord* record) {
    // Stored before the count goes up, so once s_started reads 2 both slots are filled. The
    // parameter, 0 or 1, picks the slot.
    s_records[record->m_param] = record;
    s_started.fetch_add(1);
    while (!s_stop.load())
        usleep(1000);
    return 0;
}

TEST_F(ErrDumpTest, ThreadDumpReportsRegisteredThreads) {
    // The threads are created inside the child, because a fork carries over only the thread that
    // calls it. The exit code 0 shows that both were running again after the dump: they had to see
    // s_stop for the waits to end.
    EXPECT_EXIT(
        {
            PrepareChild();
            HThread a = ThreadCreate(WaitingThread, 0, u"DumpA");
            HThread b = ThreadCreate(WaitingThread, 1, u"DumpB");
            while (s_started.load() < 2)
                usleep(1000);
            ErrDumpThreads("Test dump", s_records, 2);
            s_stop.store(true);
            ThreadWaitAndClose(a);
            ThreadWaitAndClose(b);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::string log = ReadFile(LogPath());
    // The names given at creation open the thread headings, in the order of s_records.
    ExpectInOrder(log, {"*--> Crash <--*\r\nCheck Deadlock\r\nTest dump\r\n",
                        "*--> System <--*\r\n", "*--> DumpAThread 0x", "rip=", "*--> Stack <--*",
                        "*--> DumpBThread 0x", "*--> Stack <--*"});
    EXPECT_EQ(log.find("Error Logs"), std::string::npos);
    ExpectMiniDump();
}

}  // namespace
