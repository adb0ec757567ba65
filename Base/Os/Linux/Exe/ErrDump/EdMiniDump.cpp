// The minidump writer: a standard minidump (the public format that
// debuggers read, `lldb -c Crash.dmp`) with the system information, the
// threads with their registers and stack memory, the modules with their
// build ids, the exception and the process's memory map.
//
// The file is written piece by piece at offsets planned as it goes (pwrite),
// so no buffer of the heap is needed; the header and the stream directory
// are written last. For this system's dumps the exception code is the
// signal number, as debuggers expect of Linux dumps; the report text names
// the fault by its exception code.
#include "Base/Os/Linux/Exe/ErrDump/EdInternal.h"

#include "Base/Os/SysInfo.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

#pragma pack(push, 4)
// The structs up to the pack(pop) go to the file byte for byte, so field order, widths and 4-byte
// packing are the file format itself. The static_asserts stop the build when a change shifts a
// layout.
struct MdHeader {
    uint32_t signature;
    uint32_t version;
    uint32_t streamCount;
    uint32_t streamDirectoryRva;
    uint32_t checkSum;
    uint32_t timeDateStamp;
    uint64_t flags;
};
static_assert(sizeof(MdHeader) == 32);

// A byte count and the offset of the data from the start of the file. Both have 32 bits, so
// everything a location points at must lie below 4 GiB.
struct MdLocation {
    uint32_t dataSize;
    uint32_t rva;
};

struct MdDirectory {
    uint32_t streamType;
    MdLocation location;
};
static_assert(sizeof(MdDirectory) == 12);

struct MdMemoryDescriptor {
    uint64_t startOfMemoryRange;
    MdLocation memory;
};
static_assert(sizeof(MdMemoryDescriptor) == 16);

struct MdThread {
    uint32_t threadId;
    uint32_t suspendCount;
    uint32_t priorityClass;
    uint32_t priority;
    uint64_t teb;
    MdMemoryDescriptor stack;
    MdLocation threadContext;
};
static_assert(sizeof(MdThread) == 48);

struct MdSystemInfo {
    uint16_t processorArchitecture;
    uint16_t processorLevel;
    uint16_t processorRevision;
    uint8_t numberOfProcessors;
    uint8_t productType;
    uint32_t majorVersion;
    uint32_t minorVersion;
    uint32_t buildNumber;
    uint32_t platformId;
    uint32_t csdVersionRva;
    uint16_t suiteMask;
    uint16_t reserved2;
    uint32_t vendorId[3];
    uint32_t versionInformation;
    uint32_t featureInformation;
    uint32_t amdExtendedCpuFeatures;
};
static_assert(sizeof(MdSystemInfo) == 56);

// The version block keeps its 52 bytes in MdModule, but the writer leaves them zero; modules are
// told apart by build id instead.
struct MdFixedFileInfo {
    uint32_t words[13];
};

struct MdModule {
    uint64_t baseOfImage;
    uint32_t sizeOfImage;
    uint32_t checkSum;
    uint32_t timeDateStamp;
    uint32_t moduleNameRva;
    MdFixedFileInfo versionInfo;
    MdLocation cvRecord;
    MdLocation miscRecord;
    uint64_t reserved0;
    uint64_t reserved1;
};
// This size depends on the packing: reserved0 falls at offset 92, which natural alignment would
// move to 96, and the record would grow to 112 bytes.
static_assert(sizeof(MdModule) == 108);

struct MdException {
    uint32_t threadId;
    uint32_t alignment;
    uint32_t exceptionCode;
    uint32_t exceptionFlags;
    uint64_t exceptionRecord;
    uint64_t exceptionAddress;
    uint32_t numberParameters;
    uint32_t unusedAlignment;
    uint64_t exceptionInformation[15];
    MdLocation threadContext;
};
static_assert(sizeof(MdException) == 168);

// The register record of an x86-64 thread (CONTEXT of the format).
struct MdContextAmd64 {
    uint64_t homes[6];
    // Tells a reader which register groups below hold real values; groups not flagged here stay
    // zero.
    uint32_t contextFlags;
    uint32_t mxCsr;
    uint16_t cs, ds, es, fs, gs, ss;
    uint32_t eflags;
    uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
    uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip;
    uint8_t floatSave[512];
    uint8_t vectorRegisters[26 * 16];
    uint64_t vectorControl;
    uint64_t debugControl;
    uint64_t lastBranchToRip;
    uint64_t lastBranchFromRip;
    uint64_t lastExceptionToRip;
    uint64_t lastExceptionFromRip;
};
static_assert(sizeof(MdContextAmd64) == 1232);
#pragma pack(pop)

constexpr uint32_t MD_SIGNATURE = 0x504d444d;  // "MDMP"
constexpr uint32_t MD_VERSION = 0xa793;
constexpr uint32_t MD_THREAD_LIST = 3;
constexpr uint32_t MD_MODULE_LIST = 4;
constexpr uint32_t MD_MEMORY_LIST = 5;
constexpr uint32_t MD_EXCEPTION = 6;
constexpr uint32_t MD_SYSTEM_INFO = 7;
constexpr uint32_t MD_LINUX_MAPS = 0x47670009;
constexpr uint16_t MD_CPU_AMD64 = 9;
constexpr uint32_t MD_OS_LINUX = 0x8201;
constexpr uint32_t MD_CONTEXT_AMD64 = 0x00100000;
constexpr uint32_t MD_CONTEXT_CONTROL_INTEGER_SEGMENTS = MD_CONTEXT_AMD64 | 7;
constexpr uint32_t MD_CV_ELF = 0x4270454c;  // "BpEL": an ELF build id follows
constexpr uint64_t MAX_STACK_BYTES = 512 * 1024;
constexpr unsigned MAX_THREADS = 64;
// One slot for each of the system, thread, module, memory, exception and maps streams.
// EdWriteMiniDump fills directory[streams++] without a bounds check, so a further stream needs a
// higher value here.
constexpr unsigned MAX_STREAMS = 6;

// Writes at planned offsets; any failed write marks the dump failed.
struct Writer {
    int fd;
    // First offset not yet planned. WriteAt leaves it alone; it moves through Reserve, or by
    // direct assignment after data whose size was not known beforehand.
    uint32_t next;
    // Sticky: a failed write clears it and nothing sets it again, so callers need not test each
    // write, only this at the end.
    bool ok;

    // Rounds the start up to a multiple of 8, then claims the bytes: with next at 166, Reserve(20)
    // returns 168 and leaves next at 188. Gaps are not written and read back as zeros. Reserve(0)
    // only aligns.
    uint32_t Reserve(uint32_t bytes) {
        uint32_t at = (next + 7) & ~7u;
        next = at + bytes;
        return at;
    }
    void WriteAt(uint32_t at, const void* data, size_t bytes) {
        const uint8_t* from = static_cast<const uint8_t*>(data);
        while (bytes) {
            ssize_t wrote = pwrite(fd, from, bytes, off_t(at));
            // pwrite may take fewer bytes than asked, so the loop goes on with the rest. An
            // interrupted call is repeated; a return of zero counts as failure, since retrying it
            // could loop forever.
            if (wrote <= 0) {
                if (wrote < 0 && errno == EINTR)
                    continue;
                ok = false;
                return;
            }
            from += wrote;
            at += uint32_t(wrote);
            bytes -= size_t(wrote);
        }
    }
    uint32_t Append(const void* data, uint32_t bytes) {
        uint32_t at = Reserve(bytes);
        WriteAt(at, data, bytes);
        return at;
    }
    // A string of the format: byte length, UTF-16 text, a zero unit.
    uint32_t AppendString(const char* text) {
        // Static storage keeps the buffer off the stack. Together with the other static buffers
        // here it means that only one dump may be written at a time.
        static char16_t units[300];
        uint32_t count = 0;
        // Stops at 299 units to leave room for the zero unit; longer text is cut.
        for (; text[count] && count < 299; ++count)
            units[count] = char16_t(uint8_t(text[count]));  // paths of ASCII stay exact
        units[count] = 0;
        // The stored length counts bytes and leaves out the zero unit: "abc" stores 6 and takes 4
        // + 6 + 2 = 12 bytes.
        uint32_t length = count * 2;
        uint32_t at = Reserve(4 + length + 2);
        WriteAt(at, &length, 4);
        WriteAt(at + 4, units, length + 2);
        return at;
    }
};

void ContextFromRegisters(MdContextAmd64* context, const EdRegisters& r) {
    // Clears what EdRegisters does not supply here, such as the floating-point and debug
    // registers; the context flags below claim only the control, integer and segment groups.
    memset(context, 0, sizeof(*context));
    context->contextFlags = MD_CONTEXT_CONTROL_INTEGER_SEGMENTS;
    context->cs = r.cs;
    context->ds = r.ds;
    context->es = r.es;
    context->fs = r.fs;
    context->gs = r.gs;
    context->ss = r.ss;
    context->eflags = uint32_t(r.eflags);
    context->rax = r.rax;
    context->rcx = r.rcx;
    context->rdx = r.rdx;
    context->rbx = r.rbx;
    context->rsp = r.rsp;
    context->rbp = r.rbp;
    context->rsi = r.rsi;
    context->rdi = r.rdi;
    context->r8 = r.r8;
    context->r9 = r.r9;
    context->r10 = r.r10;
    context->r11 = r.r11;
    context->r12 = r.r12;
    context->r13 = r.r13;
    context->r14 = r.r14;
    context->r15 = r.r15;
    context->rip = r.rip;
}

// Copies [start, end) of the process into the dump; returns the bytes
// copied (stops at the first unreadable piece).
uint32_t CopyMemory(Writer* writer, uint64_t start, uint64_t end, uint32_t* rva) {
    static uint8_t chunk[16384];
    *rva = writer->Reserve(0);
    uint32_t copied = 0;
    // A range of 40000 bytes goes in pieces of 16384, 16384 and 7232. If the second cannot be
    // read, the result is 16384 and the rest is left out.
    for (uint64_t at = start; at < end;) {
        uint32_t piece = uint32_t(end - at < sizeof(chunk) ? end - at : sizeof(chunk));
        if (!EdReadMemory(chunk, at, piece))
            break;
        writer->WriteAt(*rva + copied, chunk, piece);
        copied += piece;
        at += piece;
    }
    // Reserve(0) claimed no space, so the bytes really copied are claimed here. Nothing else may
    // reserve between the two, or the regions would overlap.
    writer->next = *rva + copied;
    return copied;
}

// The ELF build id of a module mapped at base, read from its notes in memory.
uint32_t ReadBuildId(uint64_t base, uint8_t* id, uint32_t maxBytes) {
    Elf64_Ehdr header;
    // Also limits the program headers to 64, the size of the array they are read into next.
    if (!EdReadMemory(&header, base, sizeof(header)) ||
        memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phnum > 64)
        return 0;
    Elf64_Phdr phdrs[64];
    if (!EdReadMemory(phdrs, base + header.e_phoff, header.e_phnum * sizeof(Elf64_Phdr)))
        return 0;
    uint64_t bias = base;
    for (unsigned i = 0; i < header.e_phnum; ++i)
        if (phdrs[i].p_type == PT_LOAD) {
            // The bias is what must be added to a p_vaddr to get its address in memory. A first
            // segment with p_vaddr 0x400000 and p_offset 0, mapped at 0x400000, gives 0; one with
            // p_vaddr 0 gives base itself.
            bias = base - (phdrs[i].p_vaddr - phdrs[i].p_offset);
            break;
        }
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        if (phdrs[i].p_type != PT_NOTE)
            continue;
        uint8_t notes[1024];
        // Only the first 1024 bytes of a note segment are searched.
        uint64_t size = phdrs[i].p_filesz < sizeof(notes) ? phdrs[i].p_filesz : sizeof(notes);
        if (!EdReadMemory(notes, bias + phdrs[i].p_vaddr, size))
            continue;
        // Each note is a 12-byte header, then name and descriptor, each padded to 4 bytes. For a
        // 4-byte name and a 20-byte id at offset 0, the name is at 12, the id at 16 and the next
        // note at 36.
        for (uint64_t at = 0; at + sizeof(Elf64_Nhdr) <= size;) {
            Elf64_Nhdr note;
            memcpy(&note, notes + at, sizeof(note));
            uint64_t nameAt = at + sizeof(note);
            uint64_t descAt = nameAt + ((note.n_namesz + 3) & ~3u);
            uint64_t nextAt = descAt + ((note.n_descsz + 3) & ~3u);
            // A note that reaches past the bytes read ends the search of this segment, so the
            // copies below stay inside the buffer.
            if (nextAt > size)
                break;
            // The name length of 4 includes the terminating zero, which memcmp checks too.
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                memcmp(notes + nameAt, "GNU", 4) == 0) {
                uint32_t bytes = note.n_descsz < maxBytes ? note.n_descsz : maxBytes;
                memcpy(id, notes + descAt, bytes);
                return bytes;
            }
            at = nextAt;
        }
    }
    // Zero means no id was found; the caller then leaves the module's cvRecord empty.
    return 0;
}

}  // namespace

// The caller must put the faulting thread first, because the exception stream takes its id and
// registers from threads[0]. Threads beyond MAX_THREADS are dropped. A null exception only omits
// that stream. False means that the path could not be converted, the file not opened, or some
// write failed.
bool EdWriteMiniDump(const char16_t* path, const EdThread* threads, unsigned count,
                     const EdException* exception) {
    char native[1024];
    if (!EdNativePath(path, native, sizeof(native)))
        return false;
    // An existing dump is overwritten, but a symbolic link as the last path component makes the
    // open fail.
    int fd = open(native, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // The mode given to open applies only to a newly created file; this also narrows an existing
    // one to its owner, as the dump holds raw stack memory.
    fchmod(fd, 0600);
    if (count > MAX_THREADS)
        count = MAX_THREADS;

    Writer writer = {fd, 0, true};
    MdDirectory directory[MAX_STREAMS] = {};
    unsigned streams = 0;
    // Must be the first reservation: it yields offset 0, where the header is written at the end.
    uint32_t headerAt = writer.Reserve(sizeof(MdHeader));
    // Room for all six entries is kept, since the number of streams is known only at the end; the
    // header's streamCount tells how many are valid.
    uint32_t directoryAt = writer.Reserve(sizeof(directory));
    (void)headerAt;

    // System information.
    {
        OsSysInfo info;
        OsGetSysInfoQuick(&info);
        MdSystemInfo system = {};
        system.processorArchitecture = MD_CPU_AMD64;
        // Bits 8 to 11 give the level and the low byte the revision: a signature of 0x306C3 gives
        // 6 and 0xC3.
        system.processorLevel = uint16_t((info.processorSignature >> 8) & 15);
        system.processorRevision = uint16_t(info.processorSignature & 0xff);
        // The field has one byte; without the limit, 256 processors would be stored as 0.
        system.numberOfProcessors = uint8_t(info.processors > 255 ? 255 : info.processors);
        system.majorVersion = info.osMajor;
        system.minorVersion = info.osMinor;
        system.buildNumber = info.osBuild;
        system.platformId = MD_OS_LINUX;
        memcpy(system.vendorId, info.processorVendor, sizeof(system.vendorId));
        system.versionInformation = info.processorSignature;
        // The record's place is reserved first, but it is written only after the string, whose
        // offset it has to contain.
        uint32_t at = writer.Reserve(sizeof(system));
        system.csdVersionRva = writer.AppendString("");
        writer.WriteAt(at, &system, sizeof(system));
        directory[streams++] = {MD_SYSTEM_INFO, {uint32_t(sizeof(system)), at}};
    }

    // Threads: registers and stack memory.
    static MdThread mdThreads[MAX_THREADS];
    // One buffer serves all threads, since Append writes it out before the next turn. The
    // mdThreads entries, by contrast, must last: the thread list, memory list and exception stream
    // read them later.
    static MdContextAmd64 context;
    for (unsigned i = 0; i < count; ++i) {
        MdThread& thread = mdThreads[i];
        memset(&thread, 0, sizeof(thread));
        thread.threadId = threads[i].tid;
        ContextFromRegisters(&context, threads[i].regs);
        thread.threadContext = {uint32_t(sizeof(context)),
                                writer.Append(&context, sizeof(context))};
        uint64_t rsp = threads[i].regs.rsp;
        uint64_t mapStart = 0, mapEnd = 0;
        // A thread whose stack pointer lies in no mapping keeps a zeroed stack descriptor and is
        // still listed with its registers.
        if (EdFindMapping(rsp, &mapStart, &mapEnd)) {
            // Starts 128 bytes below rsp, because the x86-64 System V ABI lets a leaf function
            // keep data there (the red zone). If that would fall below the mapping or wrap under
            // zero, the copy starts at the mapping: with mapStart 0x7000 and rsp 0x7040 it starts
            // at 0x7000.
            uint64_t start = rsp - 128 >= mapStart && rsp >= 128 ? rsp - 128 : mapStart;
            // The stack grows down, so the limit keeps the innermost frames and drops the
            // outermost ones.
            uint64_t end = mapEnd - start > MAX_STACK_BYTES ? start + MAX_STACK_BYTES : mapEnd;
            uint32_t rva;
            uint32_t bytes = CopyMemory(&writer, start, end, &rva);
            thread.stack = {start, {bytes, rva}};
        }
    }
    {
        // A list is a 32-bit count with the entries right behind it, without padding: three
        // threads take 4 + 3 * 48 = 148 bytes.
        uint32_t listBytes = 4 + count * uint32_t(sizeof(MdThread));
        uint32_t at = writer.Reserve(listBytes);
        writer.WriteAt(at, &count, 4);
        writer.WriteAt(at + 4, mdThreads, count * sizeof(MdThread));
        directory[streams++] = {MD_THREAD_LIST, {listBytes, at}};
    }

    // Modules.
    {
        static EdModule modules[ED_MAX_MODULES];
        static MdModule mdModules[ED_MAX_MODULES];
        unsigned moduleCount = EdListModules(modules, ED_MAX_MODULES);
        for (unsigned i = 0; i < moduleCount; ++i) {
            MdModule& module = mdModules[i];
            memset(&module, 0, sizeof(module));
            module.baseOfImage = modules[i].base;
            module.sizeOfImage = uint32_t(modules[i].end - modules[i].base);
            // Names and build id records are written before the list is reserved, so each entry
            // already holds its final offsets when the list goes out.
            module.moduleNameRva = writer.AppendString(modules[i].path);
            uint8_t record[4 + 64];
            uint32_t signature = MD_CV_ELF;
            memcpy(record, &signature, 4);
            uint32_t idBytes = ReadBuildId(modules[i].base, record + 4, 64);
            if (idBytes)
                module.cvRecord = {4 + idBytes, writer.Append(record, 4 + idBytes)};
        }
        uint32_t listBytes = 4 + moduleCount * uint32_t(sizeof(MdModule));
        uint32_t at = writer.Reserve(listBytes);
        writer.WriteAt(at, &moduleCount, 4);
        writer.WriteAt(at + 4, mdModules, moduleCount * sizeof(MdModule));
        directory[streams++] = {MD_MODULE_LIST, {listBytes, at}};
    }

    // Memory list: the stacks.
    {
        // The descriptors point at the stack bytes already copied for the threads, so no memory is
        // stored twice.
        uint32_t listBytes = 4 + count * uint32_t(sizeof(MdMemoryDescriptor));
        uint32_t at = writer.Reserve(listBytes);
        writer.WriteAt(at, &count, 4);
        for (unsigned i = 0; i < count; ++i)
            writer.WriteAt(at + 4 + i * uint32_t(sizeof(MdMemoryDescriptor)), &mdThreads[i].stack,
                           sizeof(MdMemoryDescriptor));
        directory[streams++] = {MD_MEMORY_LIST, {listBytes, at}};
    }

    // Exception.
    if (exception && count) {
        MdException record = {};
        record.threadId = threads[0].tid;
        record.exceptionCode = uint32_t(exception->signal);
        record.exceptionAddress = exception->address;
        // Only an access violation has parameters: first 0 for a read or 1 for a write, then the
        // address that was accessed.
        if (exception->code == 0xC0000005u) {
            record.numberParameters = 2;
            record.exceptionInformation[0] = exception->accessWrite ? 1 : 0;
            record.exceptionInformation[1] = exception->accessAddress;
        }
        // Shares the context already written for the first thread instead of storing it again.
        record.threadContext = mdThreads[0].threadContext;
        directory[streams++] = {MD_EXCEPTION,
                                {uint32_t(sizeof(record)), writer.Append(&record, sizeof(record))}};
    }

    // The memory map, as text.
    {
        int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        // If the map cannot be opened, the stream is left out and the dump still counts as good.
        if (maps >= 0) {
            static char chunk[8192];
            // The length of a /proc file is not known before it is read, so the text is written
            // from an aligned offset and claimed afterwards through writer.next.
            uint32_t at = writer.Reserve(0);
            uint32_t bytes = 0;
            ssize_t got;
            while ((got = read(maps, chunk, sizeof(chunk))) > 0) {
                writer.WriteAt(at + bytes, chunk, size_t(got));
                bytes += uint32_t(got);
            }
            close(maps);
            writer.next = at + bytes;
            directory[streams++] = {MD_LINUX_MAPS, {bytes, at}};
        }
    }

    MdHeader header = {};
    header.signature = MD_SIGNATURE;
    header.version = MD_VERSION;
    // Counts the entries really filled, for example 5 when there is no exception but the map was
    // read.
    header.streamCount = streams;
    header.streamDirectoryRva = directoryAt;
    header.timeDateStamp = uint32_t(time(nullptr));
    writer.WriteAt(directoryAt, directory, streams * sizeof(MdDirectory));
    // Written last, so a dump broken off earlier has no signature at offset 0 and is not taken for
    // a complete one.
    writer.WriteAt(0, &header, sizeof(header));
    bool ok = writer.ok;
    close(fd);
    return ok;
}
