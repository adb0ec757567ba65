// The diagnostic's native steps: external commands through posix_spawnp
// with pipes and reader threads, host lookups, connect tests, the HTTP
// request of the external address.
#include "Net/DiagLib/Diag.h"

#include "Base/Rtl/Str.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// Carries out the slow system work of the diagnostic with a limit on each wait. DiagRunCommand
// starts a program, lets two ReadPipe threads copy its output into the report, and polls for its
// end, the time-out or a cancel. DiagConnect and DiagHttpGet both build on Connect, which returns
// a non-blocking socket, and time-outs are measured with DiagNowMs. Addresses stay in network byte
// order from DiagResolve through to Connect.
extern char** environ;

namespace {

constexpr uint32_t READ_BUFFER = 8192;
constexpr int WAIT_STEP_MS = 20;

// Reads one pipe to its end, appending whole lines to the report as they
// complete; past the cap the rest is read and dropped.
void ReadPipe(int fd, CDiagReport* report, uint32_t* total) {
    pthread_setname_np(pthread_self(), "Reader");
    char buffer[READ_BUFFER];
    uint32_t held = 0;
    for (;;) {
        ssize_t got = read(fd, buffer + held, sizeof(buffer) - held);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        held += uint32_t(got);
        uint32_t upto = held;
        // Finds the end of the last whole line. With "ab\ncd" held, upto becomes 3: "ab\n" goes to
        // the report and "cd" moves to the front to wait for its rest.
        while (upto && buffer[upto - 1] != '\n')
            --upto;
        if (!upto && held < sizeof(buffer))
            continue;  // no complete line yet
        if (!upto)
            upto = held;  // a full buffer without a line end goes whole
        // The total also counts dropped bytes. Reading goes on past the cap because a child whose
        // pipe is full would block and never end.
        uint32_t room = *total < DIAG_OUTPUT_CAP ? DIAG_OUTPUT_CAP - *total : 0;
        if (room)
            report->AppendBytes(buffer, upto < room ? upto : room);
        *total += upto;
        std::memmove(buffer, buffer + upto, held - upto);
        held -= upto;
    }
    // The pipe has ended, so a last line without a line end is written as it is.
    uint32_t room = *total < DIAG_OUTPUT_CAP ? DIAG_OUTPUT_CAP - *total : 0;
    if (held && room)
        report->AppendBytes(buffer, held < room ? held : room);
    *total += held;
    close(fd);
}

// Joins the arguments with single spaces, up to the null pointer that ends argv. The text is just
// for the report; the spawn uses argv itself, so no quoting is needed.
void CommandLine(const char* const* argv, char* line, unsigned chars) {
    line[0] = 0;
    for (unsigned i = 0; argv[i]; ++i) {
        unsigned length = StrLen(line);
        StrPrintf(line + length, chars - length, i ? " %s" : "%s", argv[i]);
    }
}

// A null flag means that the step cannot be canceled.
bool NativeCanceled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load();
}

// The socket is non-blocking so that poll can limit the wait, and the caller gets it in that mode
// and must close it. The address is taken in network order, the port in host order.
int Connect(uint32_t address, uint32_t port, uint32_t timeoutMs) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = address;
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0)
        return fd;
    if (errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof(error);
    // A refused connect also makes the socket writable, so SO_ERROR has to tell success from
    // failure.
    if (poll(&p, 1, int(timeoutMs)) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) ||
        error) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// The value wraps after about 49.7 days, so callers use just unsigned differences: from 0xFFFFFFF0
// to 0x10 still gives 32 ms.
uint32_t DiagNowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000);
}

void DiagRunCommand(const char* const* argv, CDiagReport* report, uint32_t timeoutMs,
                    const std::atomic<bool>* cancel) {
    char line[1024];
    CommandLine(argv, line, sizeof(line));
    report->Append("*--> %s <--*\n", line);
    // The -1 marks ends that were not opened: if the second pipe2 fails, the clean-up closes the
    // first pair and skips the other.
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
        int code = errno;
        report->Append("%s() failed %u\n%s\n", "pipe", unsigned(code), std::strerror(code));
        for (int fd : {out[0], out[1], err[0], err[1]})
            if (fd >= 0)
                close(fd);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With an empty standard input, a command that asks for something reads the end of the file
    // instead of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies made as 1 and 2 lose the close-on-exec flag; the original pipe ends keep it and
    // so do not reach the program.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, which is why the report below uses spawned and
    // not errno.
    int spawned =
        posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write ends, or the readers would never see the end of the pipes.
    close(out[1]);
    close(err[1]);
    if (spawned) {
        close(out[0]);
        close(err[0]);
        report->Append("%s() failed %u\n%s\n", "Exec", unsigned(spawned), std::strerror(spawned));
        return;
    }
    // One thread per pipe, so that the child cannot block on one while the other is being read.
    // The threads write to these locals, so both must be joined before the return.
    uint32_t outTotal = 0, errTotal = 0;
    std::thread outReader(ReadPipe, out[0], report, &outTotal);
    std::thread errReader(ReadPipe, err[0], report, &errTotal);

    // Wait for the end, the time-out or the cancel.
    int status = 0;
    bool ended = false, timedOut = false;
    uint32_t start = DiagNowMs();
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        // If waitpid fails for another reason than a signal, the wait stops with ended false and
        // the status is not looked at.
        if (done == pid || (done < 0 && errno != EINTR)) {
            ended = done == pid;
            break;
        }
        if (NativeCanceled(cancel) || DiagNowMs() - start >= timeoutMs) {
            // A cancel takes precedence over the time-out, so a canceled command is not reported
            // as one that failed to end.
            timedOut = !NativeCanceled(cancel);
            kill(pid, SIGKILL);
            // The killed child still has to be waited for, or it would stay behind as a zombie.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        poll(nullptr, 0, WAIT_STEP_MS);
    }
    outReader.join();
    errReader.join();
    if (outTotal + errTotal > DIAG_OUTPUT_CAP)
        report->Append("(output cut after %u bytes)\n", DIAG_OUTPUT_CAP);
    if (timedOut)
        report->Append("'%s' failed to end\n", line);
    else if (ended && WIFEXITED(status) && WEXITSTATUS(status))
        report->Append("'%s' exit code %d", line, WEXITSTATUS(status));
    else if (ended && WIFSIGNALED(status))
        report->Append("'%s' ended by signal %d\n", line, WTERMSIG(status));
}

// The AF_INET hint is what makes the cast to sockaddr_in valid. An address that comes up twice is
// added once, and an empty list counts as failure.
bool DiagResolve(const char* host, TArray<uint32_t>* addresses) {
    addresses->Trim(0);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) || !found)
        return false;
    for (addrinfo* a = found; a; a = a->ai_next) {
        uint32_t address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        for (uint32_t known : *addresses)
            seen |= known == address;
        if (!seen)
            addresses->Add(address);
    }
    freeaddrinfo(found);
    return addresses->Count() != 0;
}

bool DiagConnect(uint32_t address, uint32_t port, uint32_t timeoutMs) {
    int fd = Connect(address, port, timeoutMs);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// True means that the connection was made, even if the answer is empty. The answer is the raw
// reply, headers included.
bool DiagHttpGet(uint32_t address, uint32_t port, const char* host, uint32_t timeoutMs,
                 TArray<char>* answer) {
    answer->Trim(0);
    int fd = Connect(address, port, timeoutMs);
    if (fd < 0)
        return false;
    char request[512];
    StrPrintf(request, sizeof(request),
              "GET /index.html HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n", host);
    size_t length = std::strlen(request), sent = 0;
    // The clock for sending and receiving starts here; the connect had the full time-out for
    // itself.
    uint32_t start = DiagNowMs();
    while (sent < length) {
        // MSG_NOSIGNAL turns a connection closed by the server into an error here instead of a
        // SIGPIPE that would end the process.
        ssize_t n = send(fd, request + sent, length - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || DiagNowMs() - start >= timeoutMs ||
            poll(&p, 1, int(timeoutMs)) < 0) {
            close(fd);
            return true;  // connected; the answer is what it is (nothing)
        }
    }
    char buffer[4096];
    // The cap is tested before each read, so the answer can exceed it by up to 4095 bytes.
    while (answer->Count() < DIAG_OUTPUT_CAP && DiagNowMs() - start < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, int(timeoutMs - (DiagNowMs() - start)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Zero is the normal end: the request asked the server to close the connection after its
        // reply.
        if (n <= 0)
            break;
        answer->Append(buffer, uint32_t(n));
    }
    close(fd);
    return true;
}

void DiagGetSystem(char* text, unsigned chars) {
    utsname name{};
    if (uname(&name))
        StrCopy(text, "unknown", chars);
    else
        StrPrintf(text, chars, "%s %s %s", name.sysname, name.release, name.machine);
}
