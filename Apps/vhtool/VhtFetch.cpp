// vhtool fetch --server HOST[:PORT] [--timeout SECONDS] ARCHIVE BASEID...
//
// Downloads the named files and everything they depend on from one file
// server into the archive (created when missing), as the client does. A
// progress line (files, bytes, rate) is drawn on stderr when it is a
// terminal. Fails with one line when the server cannot be reached, names a
// file it does not list, stops delivering for the timeout, delivers below a
// minimum rate for the timeout, or has to be dropped too often.
#include "Apps/vhtool/Vht.h"

#include "Base/Os/Io.h"
#include "Base/Os/Lookup.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Net/FileCli/FileCli.h"
#include "Net/FileCli/FileCliDepend.h"
#include "Net/FileCli/FileCliWatch.h"
#include "Vh/Download/DnFileCliHost.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool ParseU32(const char* text, uint32_t* value) {
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text, &end, 10);
    if (!*text || *end || errno || v > 0xffffffffUL || text[0] == '-')
        return false;
    *value = uint32_t(v);
    return true;
}

// The IPv4 address of a host name or literal.
bool Resolve(const std::string& host, uint32_t port, IoAddress* address) {
    if (ExeAddrFromString(address, host.c_str(), port))
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) || !found)
        return false;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text,
              sizeof(text));
    freeaddrinfo(found);
    return ExeAddrFromString(address, text, port);
}

void FormatBytes(char* out, size_t chars, double bytes) {
    const char* units[] = {"B", "KiB", "MiB", "GiB"};
    unsigned u = 0;
    while (bytes >= 1024 && u < 3) {
        bytes /= 1024;
        ++u;
    }
    std::snprintf(out, chars, u ? "%.1f %s" : "%.0f %s", bytes, units[u]);
}

struct ProgressDraw {
    bool tty;  // drawn only on a terminal
    std::chrono::steady_clock::time_point start;
};

void DrawProgress(const FileCliProgress& p, void* param) {
    const auto* draw = static_cast<const ProgressDraw*>(param);
    if (!draw->tty)
        return;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - draw->start).count();
    char bytes[32], rate[32];
    FormatBytes(bytes, sizeof(bytes), p.bytesReceived);
    FormatBytes(rate, sizeof(rate), seconds > 0 ? p.bytesReceived / seconds : 0);
    unsigned width = 30, filled = p.totalFileCount
                                      ? unsigned(uint64_t(width) * p.bloatIndex / p.totalFileCount)
                                      : 0;
    std::string bar(filled, '#');
    bar.resize(width, '.');
    std::fprintf(stderr, "\r[%s] files %u/%u  %s  %s/s   ", bar.c_str(), p.bloatIndex,
                 p.totalFileCount, bytes, rate);
    std::fflush(stderr);
}

}  // namespace

int VhtFetchMain(int argc, char** argv) {
    const VhtCommand& command = VhtFindCommand("fetch");
    const char* serverText = nullptr;
    const char* timeoutText = nullptr;
    std::vector<const char*> names;
    if (int rc = VhtParseArgs(command, argc, argv,
                              {{"--server", &serverText}, {"--timeout", &timeoutText}}, &names))
        return rc;
    std::string host;
    uint32_t port = FCSRV_PORT, timeout = FILECLI_WATCH_STALL_MS / 1000;
    if (!serverText)
        return VhtUsageError(command, VHT_MSG_REQUIRED, "--server");
    host = serverText;
    size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
        if (!ParseU32(host.c_str() + colon + 1, &port) || !port || port > 65535)
            return VhtUsageError(command, VHT_MSG_BAD_PORT, serverText);
        host.resize(colon);
    }
    if (timeoutText && (!ParseU32(timeoutText, &timeout) || !timeout))
        return VhtUsageError(command, VHT_MSG_BAD_TIMEOUT, timeoutText);
    if (names.size() < 2)
        return VhtUsageError(command, VHT_MSG_REQUIRED, "ARCHIVE and at least one BASEID");
    const char* native = names[0];
    std::vector<uint32_t> baseIds;
    for (size_t n = 1; n < names.size(); ++n) {
        uint32_t id = 0;
        if (!ParseU32(names[n], &id) || !id || (id & FILECLI_SAVED_ALIAS))
            return VhtUsageError(command, VHT_MSG_BAD_BASE_ID, names[n]);
        baseIds.push_back(id);
    }
    IoAddress address{};
    if (!Resolve(host, port, &address)) {
        VhtError(VHT_MSG_CANNOT_RESOLVE, host.c_str());
        return VHT_EXIT_FAILED;
    }

    struct stat info;
    bool existed = stat(native, &info) == 0;
    ExeArchive* archive = VhtOpenArchive(native, EXE_OPEN_READ | EXE_OPEN_WRITE, nullptr, false);
    if (!archive)
        return VHT_EXIT_FAILED;
    FileCliAttachDirect(archive, address, port, DnFileCliHost());
    uint32_t sequence = FileCliRequest(baseIds.data(), unsigned(baseIds.size()), 2);

    ProgressDraw draw{isatty(2) != 0, std::chrono::steady_clock::now()};
    std::string failure;
    char text[256];
    if (!FileCliWait(sequence, timeout, DrawProgress, &draw, text, sizeof(text)))
        failure = text;
    FileCliProgress p{};
    FileCliGetProgress(&p);
    if (draw.tty) {
        DrawProgress(p, &draw);
        std::fputc('\n', stderr);
    }
    // Base ids the server's table does not list were dropped by the task.
    if (failure.empty()) {
        for (uint32_t id : baseIds) {
            TArray<FcDepEntry> one;
            one.Add(FcDepEntry{0, id});
            FcDepResolve(&one, nullptr, true);
            if (!one.Count()) {
                std::snprintf(text, sizeof(text), VHT_MSG_NOT_LISTED, id);
                failure = text;
                break;
            }
        }
    }
    if (!failure.empty())
        FileCliCancel(sequence);
    FileCliDetachDirect();
    bool committed = ExeArchiveFlush(archive);
    // An archive this run made and could put nothing into is not left behind.
    TArray<ExeArchiveIdInfo> stored;
    ExeArchiveGetIds(archive, &stored);
    bool discard = !existed && !failure.empty() && !stored.Count();
    ExeArchiveRelease(archive);
    IoShutdown();
    if (discard)
        unlink(native);
    if (!failure.empty()) {
        VhtError(VHT_MSG_FETCH_FAILED, failure.c_str());
        return VHT_EXIT_FAILED;
    }
    if (!committed) {
        VhtError(VHT_MSG_NOT_COMMITTED, native);
        return VHT_EXIT_FAILED;
    }
    std::printf("fetched %u files (%u bytes received)\n", p.downloadIndex - p.skippedCount,
                p.bytesReceived);
    return VHT_EXIT_OK;
}
