// The crash report's text: the report buffer, its sections, safe memory
// reads, the module list and the stack trace.
#include "Base/Os/Linux/Exe/ErrDump/EdInternal.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Program.h"
#include "Base/Rtl/Str.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unwind.h>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>

// ---------------------------------------------------------------------------
// Registers and memory

void EdRegistersFromContext(EdRegisters* regs, const ucontext_t* context) {
    // The saved registers are signed greg_t values. The casts keep the bit pattern, so an address
    // with its top bit set is not changed.
    const greg_t* g = context->uc_mcontext.gregs;
    regs->rax = uint64_t(g[REG_RAX]);
    regs->rbx = uint64_t(g[REG_RBX]);
    regs->rcx = uint64_t(g[REG_RCX]);
    regs->rdx = uint64_t(g[REG_RDX]);
    regs->rsi = uint64_t(g[REG_RSI]);
    regs->rdi = uint64_t(g[REG_RDI]);
    regs->rbp = uint64_t(g[REG_RBP]);
    regs->rsp = uint64_t(g[REG_RSP]);
    regs->r8 = uint64_t(g[REG_R8]);
    regs->r9 = uint64_t(g[REG_R9]);
    regs->r10 = uint64_t(g[REG_R10]);
    regs->r11 = uint64_t(g[REG_R11]);
    regs->r12 = uint64_t(g[REG_R12]);
    regs->r13 = uint64_t(g[REG_R13]);
    regs->r14 = uint64_t(g[REG_R14]);
    regs->r15 = uint64_t(g[REG_R15]);
    regs->rip = uint64_t(g[REG_RIP]);
    regs->eflags = uint64_t(g[REG_EFL]);
    // cs, gs, fs and (on newer kernels) ss, 16 bits each from the low end.
    uint64_t segments = uint64_t(g[REG_CSGSFS]);
    // Each cast keeps the low 16 bits of the shifted word: 0x002b000000000033 gives cs 0x33, gs 0,
    // fs 0 and ss 0x2b.
    regs->cs = uint16_t(segments);
    regs->gs = uint16_t(segments >> 16);
    regs->fs = uint16_t(segments >> 32);
    regs->ss = uint16_t(segments >> 48);
    // The x86-64 signal context has no slot for ds or es, so both are reported as 0.
    regs->ds = 0;
    regs->es = 0;
}

// Lets the kernel do the copy, so an unreadable address comes back as an error instead of a second
// fault inside the report writer. The result is all or nothing: on false, dst may hold part of the
// data and must not be used.
bool EdReadMemory(void* dst, uint64_t address, size_t bytes) {
    if (!bytes)
        return true;
    // Refuses a range that wraps past the top of the address space: 0xfffffffffffffff8 plus 16
    // bytes gives 8, which is smaller than the address.
    if (address + bytes < address)
        return false;
    iovec local = {dst, bytes};
    iovec remote = {reinterpret_cast<void*>(address), bytes};
    ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got == ssize_t(bytes))
        return true;
    // A short count or an error such as EFAULT means the memory is not readable, and that answer
    // is final. Only a missing (ENOSYS) or forbidden (EPERM) system call leads on to the pipe.
    if (got >= 0 || (errno != ENOSYS && errno != EPERM))
        return false;
    // Without process_vm_readv: a pipe refuses to take unreadable memory.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    bool ok = true;
    uint8_t* out = static_cast<uint8_t*>(dst);
    for (size_t done = 0; ok && done < bytes;) {
        // Each piece is drained before the next is written, so at most 4096 bytes sit in the pipe
        // and the write does not block. 5000 bytes go as 4096 and then 904.
        size_t piece = bytes - done < 4096 ? bytes - done : 4096;
        // The write fails or comes up short when the source is unreadable. The read must then be
        // skipped: this process holds the write end too, so reading an empty pipe would wait
        // forever.
        ok =
            write(fds[1], reinterpret_cast<const void*>(address + done), piece) == ssize_t(piece) &&
            read(fds[0], out + done, piece) == ssize_t(piece);
        done += piece;
    }
    close(fds[0]);
    close(fds[1]);
    return ok;
}

// ---------------------------------------------------------------------------
// Report buffer

EdReport* EdReportCreate() {
    // The pages come straight from the kernel, so creating a report takes no heap lock and works
    // when the heap is damaged.
    void* block =
        mmap(nullptr, sizeof(EdReport), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    // Fresh pages are zero: used 0, empty texts, terminator set.
    return static_cast<EdReport*>(block);
}

// Accepts null. The size must match the one mapped in EdReportCreate.
void EdReportFree(EdReport* report) {
    if (report)
        munmap(report, sizeof(EdReport));
}

// Formats directly behind the text already there, then moves used past the new characters. Nothing
// changes when the formatter returns zero or less.
static void AppendV(EdReport* report, const char* format, va_list args) {
    char* start = report->text + report->used;
    int written = StrPrintfV(start, unsigned(ED_TEXT_BYTES - report->used), format, args);
    if (written <= 0)
        return;
    // Turns a lone \n into a blank, so a value with line breaks in it cannot break up a report
    // line: "a\nb\r\n" becomes "a b\r\n". Only the new text is looked at, so a \n in first place
    // is replaced even if the report already ends in \r.
    for (int i = 0; i < written; ++i)
        if (start[i] == '\n' && (i == 0 || start[i - 1] != '\r'))
            start[i] = ' ';
    report->used += uint32_t(written);
}

// Line ends in the format must be written \r\n, since AppendV turns a bare \n into a blank.
void EdAppend(EdReport* report, const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendV(report, format, args);
    va_end(args);
}

void EdAppendTitle(EdReport* report, const char* title) {
    EdAppend(report, "*--> %s <--*\r\n", title);
}

// Bytes as printable characters, straight into the report, while at least
// 17 bytes of room remain.
static void AppendChars(EdReport* report, const uint8_t* bytes, unsigned count) {
    if (report->used + count >= ED_TEXT_BYTES)
        return;
    // Control bytes and bytes above 0x7e become dots, so raw memory cannot add line ends or
    // terminators: 41 00 0a 7e gives "A..~".
    for (unsigned i = 0; i < count; ++i)
        report->text[report->used++] = bytes[i] >= 0x20 && bytes[i] <= 0x7e ? char(bytes[i]) : '.';
    // The bytes were stored without the formatter, so the terminator is set by hand. EdSaveReport
    // finds the end of the text by it.
    report->text[report->used] = 0;
}

// ---------------------------------------------------------------------------
// Modules

// Parses one line of /proc/self/maps.
static bool ParseMapsLine(const char* line, uint64_t* start, uint64_t* end, uint64_t* offset,
                          const char** path) {
    // For "7f0000001000-7f0000003000 r-xp 00001000 08:01 42 /lib/x.so" the results are start
    // 0x7f0000001000, end 0x7f0000003000, offset 0x1000 and the path "/lib/x.so".
    char* next = nullptr;
    *start = strtoull(line, &next, 16);
    if (*next != '-')
        return false;
    *end = strtoull(next + 1, &next, 16);
    while (*next == ' ')
        ++next;
    next += 4;  // permissions
    *offset = strtoull(next, &next, 16);
    // device and inode
    while (*next == ' ')
        ++next;
    while (*next && *next != ' ')
        ++next;
    while (*next == ' ')
        ++next;
    while (*next && *next != ' ')
        ++next;
    // What is left up to the end of the line is the path, blanks included; it is empty for an
    // anonymous mapping. It points into the line and lives only as long as the caller's buffer.
    while (*next == ' ')
        ++next;
    *path = next;
    return true;
}

// Calls proc for each line of /proc/self/maps, read in pieces without the heap.
template <typename Proc>
static void ForEachMapping(Proc proc) {
    // When the file cannot be opened, proc is never called and callers see an empty list.
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buffer[8192];
    size_t held = 0;
    for (;;) {
        // New data goes behind the unfinished line kept from the last round, with one byte left
        // free for the terminator.
        ssize_t got = read(fd, buffer + held, sizeof(buffer) - 1 - held);
        if (got <= 0)
            break;
        held += size_t(got);
        buffer[held] = 0;
        char* line = buffer;
        char* newline;
        while ((newline = static_cast<char*>(memchr(line, '\n', held - size_t(line - buffer))))) {
            *newline = 0;
            uint64_t start, end, offset;
            const char* path;
            // The path points into buffer, which the next read overwrites, so proc must copy it if
            // it is to be kept.
            if (ParseMapsLine(line, &start, &end, &offset, &path))
                proc(start, end, offset, path);
            line = newline + 1;
        }
        // Moves the unfinished last line to the front. With 8191 bytes held and the last newline
        // at index 8099, 91 bytes are moved and the next read continues behind them.
        held -= size_t(line - buffer);
        memmove(buffer, line, held);
        if (held == sizeof(buffer) - 1)
            held = 0;  // a line longer than the buffer: dropped
    }
    close(fd);
}

// Folds the mappings of one file into one module. A library usually has several neighbouring
// mappings with different permissions; the one at file offset 0 gives the base and the later ones
// only push the end up.
unsigned EdListModules(EdModule* modules, unsigned maxModules) {
    unsigned count = 0;
    ForEachMapping([&](uint64_t start, uint64_t end, uint64_t offset, const char* path) {
        // Leaves out anonymous memory and kernel names such as [stack] and [vdso], which do not
        // start with a slash.
        if (path[0] != '/')
            return;
        // The kernel lists mappings by rising address, so comparing with the last entry is enough.
        // Any gap between two mappings of the file then counts as part of the module.
        if (count && StrCmp(modules[count - 1].path, path) == 0) {
            modules[count - 1].end = end;
            return;
        }
        // A mapping that starts inside a file cannot give a load base, so it opens no entry. When
        // the table is full, further modules are dropped, but the last one can still grow.
        if (offset != 0 || count >= maxModules)
            return;
        modules[count].base = start;
        modules[count].end = end;
        StrCopy(modules[count].path, path, sizeof(modules[count].path));
        ++count;
    });
    return count;
}

// The end is exclusive, so an address equal to it belongs to the next module, if any. The result
// points into the caller's array and is null when no module holds the address.
const EdModule* EdFindModule(const EdModule* modules, unsigned count, uint64_t address) {
    for (unsigned i = 0; i < count; ++i)
        if (address >= modules[i].base && address < modules[i].end)
            return &modules[i];
    return nullptr;
}

// Looks at all mappings, anonymous ones included, unlike EdListModules. The walk cannot be stopped
// early, so found keeps the first hit; start and end are left untouched when there is none.
bool EdFindMapping(uint64_t address, uint64_t* start, uint64_t* end) {
    bool found = false;
    ForEachMapping([&](uint64_t s, uint64_t e, uint64_t, const char*) {
        if (!found && address >= s && address < e) {
            *start = s;
            *end = e;
            found = true;
        }
    });
    return found;
}

// Returns a pointer into path, not a copy: "/usr/lib/libc.so" gives "libc.so", and a path without
// a slash comes back whole.
static const char* FileName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/')
            name = p + 1;
    return name;
}

// ---------------------------------------------------------------------------
// Header, system, modules

static bool ExecutablePath(char* path, size_t bytes) {
    // readlink writes no terminator, so one byte is held back for it. A longer path is cut.
    ssize_t got = readlink("/proc/self/exe", path, bytes - 1);
    if (got <= 0)
        return false;
    path[got] = 0;
    return true;
}

void EdWriteHeader(EdReport* report, const char16_t* dumpPath) {
    char exe[256] = "";
    ExecutablePath(exe, sizeof(exe));
    // Static storage keeps this table off the stack, which may be a small signal stack. It also
    // means that two threads must not write reports at the same time; the same goes for the other
    // static tables below.
    static EdModule modules[ED_MAX_MODULES];
    unsigned count = EdListModules(modules, ED_MAX_MODULES);
    uint64_t base = 0;
    // Takes the first module whose path is the executable's. The base stays 0 when the link could
    // not be read or no listed module matches.
    for (unsigned i = 0; i < count && !base; ++i)
        if (StrCmp(modules[i].path, exe) == 0)
            base = modules[i].base;
    time_t now = time(nullptr);
    tm local = {};
    localtime_r(&now, &local);
    // tm counts months from 0 and years from 1900, so tm_mon 0 and tm_year 100 print as month 1 of
    // 2000.
    EdAppend(report,
             "App: %s\r\nBaseAddr: %p\r\nProgramId: %u\r\nBuild: %u\r\n"
             "When: %d/%d/%d %02d:%02d:%02d\r\nFlags: %#x\r\nDumpFile: %S\r\n\r\n",
             FileName(exe), reinterpret_cast<void*>(base), ProgramGetId(), BuildGetId(),
             local.tm_mon + 1, local.tm_mday, local.tm_year + 1900, local.tm_hour, local.tm_min,
             local.tm_sec, 0u, PathFindFileName(dumpPath));
}

// The IPv4 addresses of the interfaces that are up, loopback left out, read
// from the kernel: no name lookup runs inside a crash report.
static void InterfaceAddresses(char* dst, unsigned dstChars) {
    dst[0] = 0;
    // The socket only serves as a handle for the ioctl; nothing is sent through it.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    ifreq requests[32];
    ifconf conf = {};
    conf.ifc_len = sizeof(requests);
    conf.ifc_req = requests;
    if (ioctl(fd, SIOCGIFCONF, &conf) == 0) {
        // The kernel sets ifc_len to the bytes it filled in. With 40-byte entries, 80 means two
        // addresses; the array has room for 32.
        unsigned count = unsigned(conf.ifc_len) / sizeof(ifreq);
        for (unsigned i = 0; i < count; ++i) {
            const sockaddr_in* address =
                reinterpret_cast<const sockaddr_in*>(&requests[i].ifr_addr);
            if (address->sin_family != AF_INET || (ntohl(address->sin_addr.s_addr) >> 24) == 127)
                continue;
            char text[INET_ADDRSTRLEN];
            if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)))
                continue;
            if (dst[0])
                StrCat(dst, " ", dstChars);
            StrCat(dst, text, dstChars);
        }
    }
    close(fd);
}

void EdWriteSystem(EdReport* report) {
    char name[128];
    if (gethostname(name, sizeof(name)) != 0)
        StrCopy(name, "*unknown*", sizeof(name));
    // gethostname may leave a cut name without a terminator, so the last byte is set in either
    // case.
    name[sizeof(name) - 1] = 0;
    char addresses[256];
    InterfaceAddresses(addresses, sizeof(addresses));
    OsSysInfo info;
    OsGetSysInfoQuick(&info);
    EdAppendTitle(report, "System");
    // The three numbers are four-bit fields of the signature: 0x906ea prints as 6:14:10. The
    // precision of 12 stops the vendor text there, so it needs no terminator within those 12
    // characters.
    EdAppend(report,
             "Name: %s\r\nIpAddr: %s\r\nProcessors: %u [%.*s:%d:%d:%d]\r\nOSVersion: %d.%d (%s "
             "bit)\r\n\r\n",
             name, addresses, unsigned(info.processors), 12, info.processorVendor,
             (info.processorSignature >> 8) & 15, (info.processorSignature >> 4) & 15,
             info.processorSignature & 15, info.osMajor, info.osMinor, "64");
}

void EdWriteModules(EdReport* report) {
    static EdModule modules[ED_MAX_MODULES];
    unsigned count = EdListModules(modules, ED_MAX_MODULES);
    if (!count)
        return;
    EdAppendTitle(report, "DllList");
    for (unsigned i = 0; i < count; ++i)
        EdAppend(report, "%p - %s\r\n", reinterpret_cast<void*>(modules[i].base), modules[i].path);
    EdAppend(report, "\r\n");
}

// ---------------------------------------------------------------------------
// Thread section

static const char* const s_memoryLabels[6] = {"rax", "rbx", "rcx", "rdx", "rsi", "rdi"};

static void WriteRegisterMemory(EdReport* report, const char* label, uint64_t value) {
    // Rounds down to a multiple of 4 so that the rows show aligned words: 0x1007 becomes 0x1004.
    uint64_t centre = value & ~uint64_t(3);
    // Six rows cover 32 bytes below the centre to 63 above it. For a small value such as 5 the
    // lower rows wrap to the top of the address space, where the read fails and the row is left
    // out.
    for (int offset = -32; offset <= 48; offset += 16) {
        uint64_t row = centre + uint64_t(int64_t(offset));
        uint32_t words[4];
        // Goes on after a failed row, because the next one may lie in a readable page.
        if (!EdReadMemory(words, row, sizeof(words)))
            continue;
        EdAppend(report, "%s%+3d %p  %08x %08x %08x %08x \r\n", label, offset,
                 reinterpret_cast<void*>(row), words[0], words[1], words[2], words[3]);
    }
}

// Dumps 96 bytes as six rows, with rip at the start of the third. After a jump to a bad address
// all reads may fail, which leaves just the title.
static void WriteCode(EdReport* report, uint64_t rip) {
    EdAppendTitle(report, "Code");
    for (int i = 0; i < 6; ++i) {
        uint64_t row = rip - 32 + uint64_t(i) * 16;
        uint8_t b[16];
        if (!EdReadMemory(b, row, sizeof(b)))
            continue;
        EdAppend(report, "%p  %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x ",
                 reinterpret_cast<void*>(row), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8],
                 b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
        AppendChars(report, b, 16);
        EdAppend(report, "\r\n");
    }
    EdAppend(report, "\r\n");
}

// Dumps up to 1024 bytes upwards from rsp, towards the callers' frames.
static void WriteStack(EdReport* report, uint64_t rsp) {
    EdAppendTitle(report, "Stack");
    for (int i = 0; i < 64; ++i) {
        uint64_t row = rsp + uint64_t(i) * 16;
        uint32_t words[4];
        // Rows go up without gaps, so the first unreadable one is taken as the end of the stack.
        if (!EdReadMemory(words, row, sizeof(words)))
            break;
        EdAppend(report, "%p  %08x %08x %08x %08x ", reinterpret_cast<void*>(row), words[0],
                 words[1], words[2], words[3]);
        // The words print as little-endian values but the characters in memory order: bytes 41 42
        // 43 44 show as 44434241 and "ABCD".
        AppendChars(report, reinterpret_cast<const uint8_t*>(words), 16);
        EdAppend(report, "\r\n");
    }
    EdAppend(report, "\r\n");
}

// One frame of the trace.
struct TraceFrame {
    uint64_t pc;
    uint64_t frame;  // the frame's canonical frame address
};
constexpr unsigned MAX_TRACE = 100;

// The 64 extra entries make room for the report writer's own frames, which UnwindFrom drops before
// it copies at most MAX_TRACE.
struct UnwindState {
    TraceFrame frames[MAX_TRACE + 64];
    unsigned count;
};

// Called by _Unwind_Backtrace once per frame, innermost first. Any result other than
// _URC_NO_REASON ends the walk, and the frames gathered so far stay valid.
static _Unwind_Reason_Code UnwindStep(_Unwind_Context* context, void* arg) {
    UnwindState* state = static_cast<UnwindState*>(arg);
    if (state->count >= sizeof(state->frames) / sizeof(state->frames[0]))
        return _URC_END_OF_STACK;
    int beforeInsn = 0;
    // For a calling frame this is the return address, for an interrupted one the instruction it
    // stopped at. beforeInsn tells the two apart but is not used.
    uint64_t pc = _Unwind_GetIPInfo(context, &beforeInsn);
    if (!pc)
        return _URC_END_OF_STACK;
    state->frames[state->count++] = {pc, uint64_t(_Unwind_GetCFA(context))};
    return _URC_NO_REASON;
}

// The walk from the fault's context: the compiler's unwinder walks the
// calling thread (through the signal frame, when in a handler) and the
// frames of the report writer are dropped up to the one holding rip.
static unsigned UnwindFrom(const EdRegisters& regs, TraceFrame* out) {
    static UnwindState state;
    state.count = 0;
    _Unwind_Backtrace(UnwindStep, &state);
    // Null when no unwind data covers rip, as after a call through a bad pointer. Then only an
    // exact pc match counts.
    void* target = _Unwind_FindEnclosingFunction(reinterpret_cast<void*>(regs.rip));
    for (unsigned i = 0; i < state.count; ++i) {
        // The function comparison covers a context captured earlier in a function that has since
        // moved on, so that its pc no longer equals rip.
        bool match = state.frames[i].pc == regs.rip ||
                     (target && _Unwind_FindEnclosingFunction(
                                    reinterpret_cast<void*>(state.frames[i].pc)) == target);
        if (!match)
            continue;
        unsigned count = 0;
        for (unsigned j = i; j < state.count && count < MAX_TRACE; ++j)
            out[count++] = state.frames[j];
        return count;
    }
    // Zero makes WriteTrace fall back to the frame pointers.
    return 0;
}

// The walk by frame pointers, for threads other than the caller and when
// the unwinder finds no way back to the fault.
static unsigned WalkFramePointers(const EdRegisters& regs, TraceFrame* out) {
    unsigned count = 0;
    // The first entry comes from the registers alone, so the trace has at least one line even when
    // rbp is unusable.
    out[count++] = {regs.rip, regs.rbp};
    uint64_t frame = regs.rbp;
    while (count < MAX_TRACE) {
        uint64_t link[2];
        // With frame pointers, the word at rbp is the caller's rbp and the next one the return
        // address. A zero frame, an unreadable one or a zero return address ends the chain.
        if (!frame || !EdReadMemory(link, frame, sizeof(link)) || !link[1])
            break;
        out[count++] = {link[1], link[0]};
        // The stack grows down, so a caller's frame must lie higher. A link that stays or goes
        // back would loop; the entry just added is kept.
        if (link[0] <= frame)
            break;
        frame = link[0];
    }
    return count;
}

static void WriteTrace(EdReport* report, const EdRegisters& regs, bool unwind) {
    EdAppendTitle(report, "Trace");
    static TraceFrame frames[MAX_TRACE];
    // The unwinder can only walk the calling thread, so unwind must be false for the registers of
    // another thread.
    unsigned count = unwind ? UnwindFrom(regs, frames) : 0;
    if (!count)
        count = WalkFramePointers(regs, frames);
    static EdModule modules[ED_MAX_MODULES];
    unsigned moduleCount = EdListModules(modules, ED_MAX_MODULES);
    for (unsigned i = 0; i < count; ++i) {
        // The return address shown is the pc of the next entry, and 0 on the last line.
        uint64_t ret = i + 1 < count ? frames[i + 1].pc : 0;
        const EdModule* module = EdFindModule(modules, moduleCount, frames[i].pc);
        Dl_info symbol = {};
        const char* function = "";
        // dladdr can find the module yet no symbol, which leaves dli_sname null.
        if (dladdr(reinterpret_cast<void*>(frames[i].pc), &symbol) && symbol.dli_sname)
            function = symbol.dli_sname;
        // With a module the offset counts from its base, so it stays the same wherever the library
        // is loaded: pc 0x7f0000001234 and base 0x7f0000000000 give +0x1234. Without one, "?" and
        // the full pc are printed.
        EdAppend(
            report, "Pc:%p Fr:%p Rt:%p %s+%#llx %s\r\n", reinterpret_cast<void*>(frames[i].pc),
            reinterpret_cast<void*>(frames[i].frame), reinterpret_cast<void*>(ret),
            module ? FileName(module->path) : "?",
            static_cast<unsigned long long>(module ? frames[i].pc - module->base : frames[i].pc),
            function);
    }
    EdAppend(report, "\r\n");
}

// Writes one thread's registers, the memory they point to, code, trace and stack. Pass unwind as
// true only when thread is the calling thread.
void EdWriteThread(EdReport* report, const EdThread& thread, bool unwind) {
    const EdRegisters& r = thread.regs;
    EdAppend(report, "*--> %SThread %#x <--*\r\n", thread.name, thread.tid);
    EdAppend(report,
             "rax=%016llx rbx=%016llx rcx=%016llx rdx=%016llx\r\n"
             "rsi=%016llx rdi=%016llx r8=%016llx r9=%016llx\r\n"
             "r10=%016llx r11=%016llx r12=%016llx r13=%016llx\r\n"
             "r14=%016llx r15=%016llx\r\n"
             "rip=%016llx rsp=%016llx rbp=%016llx\r\n"
             "cs=%04x ss=%04x ds=%04x es=%04x fs=%04x gs=%04x efl=%08llx\r\n\r\n",
             (unsigned long long)r.rax, (unsigned long long)r.rbx, (unsigned long long)r.rcx,
             (unsigned long long)r.rdx, (unsigned long long)r.rsi, (unsigned long long)r.rdi,
             (unsigned long long)r.r8, (unsigned long long)r.r9, (unsigned long long)r.r10,
             (unsigned long long)r.r11, (unsigned long long)r.r12, (unsigned long long)r.r13,
             (unsigned long long)r.r14, (unsigned long long)r.r15, (unsigned long long)r.rip,
             (unsigned long long)r.rsp, (unsigned long long)r.rbp, r.cs, r.ss, r.ds, r.es, r.fs,
             r.gs, (unsigned long long)r.eflags);
    if (!thread.suppressRegisterMemory) {
        const uint64_t values[6] = {r.rax, r.rbx, r.rcx, r.rdx, r.rsi, r.rdi};
        for (int i = 0; i < 6; ++i)
            WriteRegisterMemory(report, s_memoryLabels[i], values[i]);
    }
    EdAppend(report, "\r\n");
    WriteCode(report, r.rip);
    WriteTrace(report, r, unwind);
    WriteStack(report, r.rsp);
}

// ---------------------------------------------------------------------------
// Error logs and added sections

void EdWriteErrorLogs(EdReport* report) {
    EdAppendTitle(report, "Error Logs");
    // The last four texts written: a repeat of any of them is skipped.
    static char16_t ring[4][LOG_MAX_CHARS];
    // The ring is static, so texts from an earlier report must be cleared or they would hide the
    // same texts in this one.
    for (auto& entry : ring)
        entry[0] = 0;
    unsigned next = 0;
    LogQueue* reader = LogQueueCreate(LOG_QUEUE_FROM_HEAD);
    if (reader) {
        unsigned severity;
        while (const char16_t* text = LogQueueRead(reader, &severity)) {
            bool repeat = false;
            for (const auto& entry : ring)
                repeat = repeat || StrCmp(entry, text) == 0;
            // A skipped repeat does not renew its place in the ring: A B A prints A B, and A
            // prints again once four other texts have pushed it out. An empty text equals a
            // cleared entry and is skipped as well.
            if (repeat)
                continue;
            EdAppend(report, "(%u) %S\r\n", severity, text);
            StrCopy(ring[next], text, LOG_MAX_CHARS);
            next = (next + 1) % 4;
        }
        LogQueueFree(reader);
    }
    EdAppend(report, "\r\n");
}

namespace {

// The added sections, freed at exit. The lock keeps two writers apart; a
// report reads without it when the lock is taken (the failing thread may
// hold it).
struct AddedSections {
    std::mutex lock;
    TArray<char> text{256};
};

// Built on the first call, so static initialisers of other files may already add sections.
AddedSections& Sections() {
    static AddedSections s_sections;
    return s_sections;
}

}  // namespace

// Sections pile up in call order and are not replaced: the same title twice gives two sections.
// Null arguments are written as empty text.
void ErrDumpAddSection(const char* title, const char* text) {
    AddedSections& sections = Sections();
    std::lock_guard<std::mutex> lock(sections.lock);
    StrPrintfAppend(&sections.text, "*--> %s <--*\r\n", title ? title : "");
    StrPrintfAppend(&sections.text, "%s\r\n", text ? text : "");
}

static std::atomic<ErrDumpThreadSectionProc> s_threadSectionProc{nullptr};

void ErrDumpSetThreadSectionProc(ErrDumpThreadSectionProc proc) {
    s_threadSectionProc.store(proc);
}

void EdWriteAddedSections(EdReport* report) {
    // Loaded once, so the pointer that was tested is the one called even if another thread changes
    // it meanwhile.
    if (ErrDumpThreadSectionProc proc = s_threadSectionProc.load()) {
        char text[512];
        text[0] = 0;
        // A null title means there is no section. The title must stay valid until it is appended
        // below.
        if (const char* title = proc(text, sizeof(text))) {
            text[sizeof(text) - 1] = 0;
            EdAppend(report, "*--> %s <--*\r\n%s\r\n", title, text);
        }
    }
    AddedSections& sections = Sections();
    bool locked = sections.lock.try_lock();
    unsigned count = sections.text.Count();  // terminator included
    if (count) {
        size_t room = ED_TEXT_BYTES - report->used;
        size_t bytes = count < room ? count : room;
        // A raw copy, so percent signs and lone newlines in the added text stay as they are.
        memcpy(report->text + report->used, sections.text.Ptr(), bytes);
        // The text "AB" has a count of 3: used grows by 3 and then drops by 1, so the next append
        // overwrites the terminator.
        report->used += uint32_t(bytes);
        // The copy carries its terminator; used counts text only.
        if (report->used && report->used < ED_TEXT_BYTES && report->text[report->used - 1] == 0)
            --report->used;
    }
    // Unlocks only what this call locked; otherwise the lock belongs to another holder.
    if (locked)
        sections.lock.unlock();
}

// ---------------------------------------------------------------------------
// Saving

bool EdNativePath(const char16_t* path, char* native, unsigned nativeBytes) {
    return OsPathToNative(path, native, nativeBytes);
}

void EdSaveReport(const EdReport* report) {
    char native[1024];
    if (!EdNativePath(report->logPath, native, sizeof(native)))
        return;
    // O_APPEND keeps earlier reports in the same file, and O_NOFOLLOW makes the open fail when the
    // last part of the path is a symbolic link.
    int fd = open(native, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    // The mode given to open counts only for a new file, so an existing log is narrowed to its
    // owner here.
    fchmod(fd, 0600);
    size_t length = StrLen(report->text);
    // write may take only part of the text, so the loop continues from what was written. An error
    // ends it and leaves a shortened report.
    for (size_t done = 0; done < length;) {
        ssize_t wrote = write(fd, report->text + done, length - done);
        if (wrote <= 0)
            break;
        done += size_t(wrote);
    }
    close(fd);
}
