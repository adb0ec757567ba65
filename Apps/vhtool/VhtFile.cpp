// Shared helpers of the vhtool commands: error lines, argument splitting,
// whole-file reads and writes, output checks, numbers.
#include "Apps/vhtool/Vht.h"

#include "Base/Rtl/Mem.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void VhtError(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::fprintf(stderr, "vhtool: %s\n", text);
}

int VhtUsageError(const VhtCommand& command, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::fprintf(stderr, "vhtool: %s (usage: vhtool %s %s)\n", text, command.name, command.usage);
    return VHT_EXIT_USAGE;
}

void VhtPrintUsage(const VhtCommand& command) {
    std::printf("usage: vhtool %s %s\n    %s\n", command.name, command.usage, command.summary);
}

int VhtParseArgs(const VhtCommand& command, int argc, char** argv,
                 std::initializer_list<VhtOption> options, std::vector<const char*>* names) {
    names->clear();
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (optionsEnd || a[0] != '-' || !a[1]) {
            names->push_back(a);
            continue;
        }
        if (!std::strcmp(a, "--")) {
            optionsEnd = true;
            continue;
        }
        const char* equals = std::strchr(a, '=');
        size_t nameLen = equals ? size_t(equals - a) : std::strlen(a);
        const VhtOption* found = nullptr;
        for (const VhtOption& option : options)
            if (std::strlen(option.name) == nameLen && !std::strncmp(option.name, a, nameLen))
                found = &option;
        if (!found)
            return VhtUsageError(command, VHT_MSG_UNKNOWN_OPTION, a);
        const char* value = equals ? equals + 1 : nullptr;
        if (!equals) {
            // The next word, unless it is an option itself.
            if (i + 1 >= argc || (argv[i + 1][0] == '-' && argv[i + 1][1]))
                return VhtUsageError(command, VHT_MSG_OPTION_NEEDS_VALUE, found->name);
            value = argv[++i];
        }
        if (*found->value)
            return VhtUsageError(command, VHT_MSG_OPTION_TWICE, found->name);
        *found->value = value;
    }
    return VHT_EXIT_OK;
}

namespace {

// From this size on a buffer is mapped with its pages populated in one go:
// a whole file faulted in page by page costs more than reading or decoding it.
constexpr size_t MAP_FROM_BYTES = 1u << 20;

// Mapped input files: a file that shrinks under its mapping faults with
// SIGBUS where its lost pages are touched, which ends the program with an
// error line instead of a crash. Faults anywhere else go to the handler that
// was there before.
struct MappedFile {
    const uint8_t* start;
    size_t bytes;
    const char* path;
};
MappedFile s_mapped[4];
struct sigaction s_previousBus;

void WriteAll(const char* text) {
    size_t n = std::strlen(text);
    while (n) {
        ssize_t w = write(2, text, n);
        if (w <= 0)
            return;
        text += w;
        n -= size_t(w);
    }
}

void OnBusError(int signal, siginfo_t* info, void* context) {
    auto* at = static_cast<const uint8_t*>(info->si_addr);
    for (const MappedFile& m : s_mapped) {
        if (m.start && at >= m.start && at < m.start + m.bytes) {
            WriteAll("vhtool: cannot read '");
            WriteAll(m.path);
            WriteAll("': the file shrank while it was read\n");
            _exit(VHT_EXIT_FAILED);
        }
    }
    if (s_previousBus.sa_flags & SA_SIGINFO) {
        s_previousBus.sa_sigaction(signal, info, context);
    } else if (s_previousBus.sa_handler != SIG_IGN && s_previousBus.sa_handler != SIG_DFL) {
        s_previousBus.sa_handler(signal);
    } else {
        std::signal(SIGBUS, SIG_DFL);
        raise(SIGBUS);
    }
}

// Registers a mapping of a file; false when no slot is free.
bool GuardMapping(const char* path, const void* start, size_t bytes) {
    static bool s_installed = false;
    if (!s_installed) {
        struct sigaction action = {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGBUS, &action, &s_previousBus) != 0)
            return false;
        s_installed = true;
    }
    for (MappedFile& m : s_mapped) {
        if (!m.start) {
            m = {static_cast<const uint8_t*>(start), bytes, path};
            return true;
        }
    }
    return false;
}

void FreeBuffer(VhtBuffer* buffer) {
    for (MappedFile& m : s_mapped)
        if (buffer->data && m.start == buffer->data)
            m = {};
    if (buffer->mappedBytes)
        munmap(buffer->data, buffer->mappedBytes);
    else
        std::free(buffer->data);
    buffer->data = nullptr;
    buffer->mappedBytes = 0;
}

}  // namespace

VhtBuffer::~VhtBuffer() {
    FreeBuffer(this);
}

bool VhtBuffer::Allocate(uint32_t size, const char* what) {
    FreeBuffer(this);
    // Not the program's allocator: running out of memory is a user's error
    // here, not a broken contract.
    if (size >= MAP_FROM_BYTES) {
        void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (block != MAP_FAILED) {
            data = static_cast<uint8_t*>(block);
            mappedBytes = size;
        }
    } else {
        data = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    }
    bytes = data ? size : 0;
    if (!data)
        VhtError(VHT_MSG_NO_MEMORY, what, static_cast<unsigned long long>(size));
    return data != nullptr;
}

namespace {

bool MapFile(const char* path, int fd, uint32_t size, VhtBuffer* buffer) {
    void* block = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (block == MAP_FAILED)
        return false;
    if (!GuardMapping(path, block, size)) {
        munmap(block, size);
        return false;
    }
    FreeBuffer(buffer);
    buffer->data = static_cast<uint8_t*>(block);
    buffer->bytes = size;
    buffer->mappedBytes = size;
    return true;
}

}  // namespace

void VhtFileError(const char* path, int error) {
    switch (error) {
        case ENOENT:
            VhtError(VHT_MSG_NOT_FOUND, path);
            break;
        case EISDIR:
            VhtError(VHT_MSG_IS_DIRECTORY, path);
            break;
        case EACCES:
        case EPERM:
            VhtError(VHT_MSG_PERMISSION, path);
            break;
        default:
            VhtError(VHT_MSG_CANNOT_OPEN, path, std::strerror(error));
            break;
    }
}

bool VhtReadFile(const char* path, VhtBuffer* buffer, uint32_t maxBytes, bool mapped) {
    // O_NONBLOCK: a named pipe is refused below instead of waiting for a writer.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        VhtFileError(path, errno);
        return false;
    }
    struct stat st;
    bool ok = false;
    if (fstat(fd, &st) != 0) {
        VhtError(VHT_MSG_CANNOT_READ, path, std::strerror(errno));
    } else if (S_ISDIR(st.st_mode)) {
        VhtError(VHT_MSG_IS_DIRECTORY, path);
    } else if (!S_ISREG(st.st_mode)) {
        VhtError(VHT_MSG_NOT_REGULAR, path);
    } else if (uint64_t(st.st_size) > maxBytes) {
        VhtError(VHT_MSG_TOO_LARGE, path, static_cast<unsigned long long>(st.st_size), maxBytes);
    } else if (mapped && uint64_t(st.st_size) >= MAP_FROM_BYTES &&
               (ok = MapFile(path, fd, uint32_t(st.st_size), buffer))) {
        // read in place
    } else if (buffer->Allocate(uint32_t(st.st_size), path)) {
        size_t done = 0;
        while (done < buffer->bytes) {
            ssize_t n = read(fd, buffer->data + done, buffer->bytes - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                VhtError(VHT_MSG_CANNOT_READ, path,
                         n < 0 ? std::strerror(errno) : "the file shrank");
                break;
            }
            done += size_t(n);
        }
        ok = done == buffer->bytes;
    }
    close(fd);
    return ok;
}

// Writes go out in pieces of this size: one write of a whole large file
// copies it into the page cache as one batch, which the system throttles as
// dirty data (a 22 MB write took ten times the system time of the same bytes
// in pieces); pieces like these keep that copy cheap.
constexpr size_t WRITE_PIECE_BYTES = 256 * 1024;

// Writes all the bytes in pieces; 0, or the cause of the failure (-1: the
// system took nothing).
static int WriteAll(int fd, const void* data, size_t bytes) {
    auto* p = static_cast<const uint8_t*>(data);
    while (bytes) {
        ssize_t n = write(fd, p, std::min(bytes, WRITE_PIECE_BYTES));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : -1;
        p += n;
        bytes -= size_t(n);
    }
    return 0;
}

static const char* WriteError(int error) {
    return error < 0 ? "nothing written" : std::strerror(error);
}

bool VhtWriteFile(const char* path, const void* data, size_t bytes) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        VhtError(VHT_MSG_CANNOT_CREATE, path, std::strerror(errno));
        return false;
    }
    int error = WriteAll(fd, data, bytes);
    if (close(fd) != 0 && !error)
        error = errno;
    if (error)
        VhtError(VHT_MSG_CANNOT_WRITE, path, WriteError(error));
    return !error;
}

bool VhtCheckOutput(const char* output, std::initializer_list<const char*> inputs) {
    struct stat out;
    if (stat(output, &out) != 0)
        return true;  // a new file is nobody's input
    for (const char* input : inputs) {
        struct stat in;
        if (input && stat(input, &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
            VhtError(VHT_MSG_OUTPUT_IS_INPUT, output, input);
            return false;
        }
    }
    return true;
}

bool VhtParseSize(const char* text, uint32_t* value) {
    if (!*text)
        return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + uint64_t(*p - '0');
        if (v >= MAX_ALLOC)
            return false;
    }
    *value = uint32_t(v);
    return true;
}

VhtNewFile::~VhtNewFile() {
    Abandon();
}

bool VhtNewFile::Usable(const char* path) {
    struct stat st;
    if (lstat(path, &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

bool VhtNewFile::Create(const char* path) {
    Abandon();
    m_path = path;
    mode_t mode;
    struct stat st;
    if (stat(path, &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // The temporary name takes six characters and a dot more than the
    // output's; where that would pass the longest name a folder entry
    // holds, it starts with as much of the name as leaves room (cut
    // between UTF-8 characters).
    const char* slash = std::strrchr(path, '/');
    size_t nameStart = slash ? size_t(slash - path + 1) : 0;
    size_t nameLen = std::strlen(path + nameStart);
    constexpr size_t TEMP_TAIL = 7;  // ".XXXXXX"
    if (nameLen + TEMP_TAIL > NAME_MAX) {
        nameLen = NAME_MAX - TEMP_TAIL;
        while (nameLen && (uint8_t(path[nameStart + nameLen]) & 0xc0) == 0x80)
            --nameLen;
    }
    m_temp = std::string(path, nameStart + nameLen) + ".XXXXXX";
    m_fd = mkostemp(m_temp.data(), O_CLOEXEC);
    if (m_fd < 0 || fchmod(m_fd, mode) != 0) {
        VhtError(VHT_MSG_CANNOT_CREATE, path, std::strerror(errno));
        if (m_fd < 0)
            m_temp.clear();
        Abandon();
        return false;
    }
    return true;
}

bool VhtNewFile::Write(const void* data, size_t bytes) {
    if (int error = WriteAll(m_fd, data, bytes)) {
        VhtError(VHT_MSG_CANNOT_WRITE, m_path, WriteError(error));
        m_failed = true;
        return false;
    }
    return true;
}

bool VhtNewFile::Restart() {
    if (ftruncate(m_fd, 0) != 0 || lseek(m_fd, 0, SEEK_SET) != 0) {
        VhtError(VHT_MSG_CANNOT_WRITE, m_path, std::strerror(errno));
        m_failed = true;
        return false;
    }
    return true;
}

bool VhtNewFile::Commit(bool synced) {
    bool ok = !synced || fsync(m_fd) == 0;
    ok = close(m_fd) == 0 && ok;
    m_fd = -1;
    if (!ok || rename(m_temp.c_str(), m_path) != 0) {
        VhtError(VHT_MSG_CANNOT_WRITE, m_path, std::strerror(errno));
        Abandon();
        return false;
    }
    m_temp.clear();
    return true;
}

void VhtNewFile::Abandon() {
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    if (!m_temp.empty())
        unlink(m_temp.c_str());
    m_temp.clear();
}
