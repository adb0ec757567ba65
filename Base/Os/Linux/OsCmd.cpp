// Process command line from /proc/self/cmdline. See Base/Os/CmdLine.h.
#include "Base/Os/CmdLine.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>

namespace {

bool NeedsQuotes(const char* arg, size_t bytes) {
    if (bytes == 0)
        return true;
    for (size_t i = 0; i < bytes; ++i) {
        char c = arg[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x1a')
            return true;
    }
    return false;
}

// Reads the whole of /proc/self/cmdline into a MemAlloc block; null when it
// cannot be read.
char* ReadCmdline(size_t* bytes) {
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    size_t size = 4096;
    size_t used = 0;
    auto* data = static_cast<char*>(MEM_ALLOC(size, 0));
    for (;;) {
        if (used == size) {
            size *= 2;
            data = static_cast<char*>(MEM_REALLOC(data, size, 0));
        }
        ssize_t got = read(fd, data + used, size - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        used += static_cast<size_t>(got);
    }
    close(fd);
    *bytes = used;
    return data;
}

struct CmdLine {
    char16_t* text = nullptr;

    CmdLine() {
        size_t bytes = 0;
        char* args = ReadCmdline(&bytes);
        // Without /proc the program runs as if started with no arguments.
        text = OsCmdBuildLine(args ? args : "", args ? bytes : 0);
        if (args)
            MemSet(args, 0, bytes);  // it may hold a password
        MemFree(args);
    }
    ~CmdLine() {
        MemFree(text);
    }
};

}  // namespace

char16_t* OsCmdBuildLine(const char* args, size_t bytes) {
    // Each byte gives at most one UTF-16 unit; each argument adds at most
    // two quotes and a separator.
    size_t argCount = 0;
    for (size_t i = 0; i < bytes; ++i)
        argCount += args[i] == 0;
    if (bytes && args[bytes - 1] != 0)
        ++argCount;
    size_t capacity = bytes + 3 * argCount + 1;
    auto* line = static_cast<char16_t*>(MEM_ALLOC(capacity * sizeof(char16_t), 0));

    size_t out = 0;
    size_t pos = 0;
    while (pos < bytes) {
        const char* arg = args + pos;
        size_t argBytes = 0;
        while (pos + argBytes < bytes && arg[argBytes] != 0)
            ++argBytes;
        pos += argBytes + 1;

        if (out)
            line[out++] = u' ';
        bool quote = NeedsQuotes(arg, argBytes);
        if (quote)
            line[out++] = u'"';
        out += Utf8ToStrN(line + out, arg, static_cast<unsigned>(capacity - out),
                          static_cast<unsigned>(argBytes));
        if (quote)
            line[out++] = u'"';
    }
    line[out] = 0;
    return line;
}

const char16_t* OsCmdGetLine() {
    static CmdLine s_line;
    return s_line.text;
}

void OsCmdScrubSecret(const char16_t* secret) {
    const unsigned length = secret ? StrLen(secret) : 0;
    if (!length)
        return;
    char16_t* text = const_cast<char16_t*>(OsCmdGetLine());
    for (char16_t* at = text; *at;) {
        if (StrCmp(at, secret, length) == 0) {
            for (unsigned i = 0; i < length; ++i)
                at[i] = u'x';
            at += length;
        } else {
            ++at;
        }
    }
}

// Capture during start-up, before any second thread exists.
[[maybe_unused]] static const char16_t* s_startupLine = OsCmdGetLine();

bool OsCmdReadSecretLine(char16_t* dst, unsigned dstChars) {
    ASSERT_TEXT(dst && dstChars, "dst");
    dst[0] = 0;
    // Typed at a terminal: no echo while it is read.
    struct termios saved;
    bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        struct termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    char line[1024];
    size_t used = 0;
    bool any = false;
    for (;;) {
        char c;
        ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        any = true;
        if (c == '\n')
            break;
        if (used + 1 < sizeof(line))
            line[used++] = c;
    }
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        (void)!write(STDERR_FILENO, "\n", 1);
    }
    if (used && line[used - 1] == '\r')
        --used;
    line[used] = 0;
    Utf8ToStr(dst, line, dstChars);
    // The secret leaves no copy behind on the stack.
    volatile char* wipe = line;
    for (size_t i = 0; i < sizeof(line); ++i)
        wipe[i] = 0;
    return any;
}
