// vhtool fetch --server HOST[:PORT] [--timeout SECONDS] ARCHIVE BASEID...
//
// Downloads the named files and everything they depend on from one file
// server into the archive (created when missing), as the client does. A
// progress line (files, bytes, rate) is drawn on stderr when it is a
// terminal. Fails with one line when the server cannot be reached, names a
// file it does not list, or stops delivering for the timeout.
#include "Apps/vhtool/Vht.h"

#include "Base/Os/Io.h"
#include "Base/Os/Lookup.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Path.h"
#include "Net/FileCli/FileCli.h"
#include "Net/FileCli/FileCliDepend.h"
#include "Vh/Download/DnFileCliHost.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof(text));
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
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - draw->start).count();
    char bytes[32], rate[32];
    FormatBytes(bytes, sizeof(bytes), p.bytesReceived);
    FormatBytes(rate, sizeof(rate), seconds > 0 ? p.bytesReceived / seconds : 0);
    unsigned width = 30, filled = p.totalFileCount ? unsigned(uint64_t(width) * p.bloatIndex / p.totalFileCount) : 0;
    std::string bar(filled, '#');
    bar.resize(width, '.');
    std::fprintf(stderr, "\r[%s] files %u/%u  %s  %s/s   ", bar.c_str(), p.bloatIndex, p.totalFileCount, bytes, rate);
    std::fflush(stderr);
}

}  // namespace

int VhtFetchMain(int argc, char** argv) {
    const VhtCommand& command = VhtFindCommand("fetch");
    std::string host;
    uint32_t port = FCSRV_PORT, timeout = 30;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
        if (i + 1 >= argc)
            return VhtUsageError(command, "%s needs a value", argv[i]);
        if (!std::strcmp(argv[i], "--server")) {
            host = argv[i + 1];
            size_t colon = host.rfind(':');
            if (colon != std::string::npos) {
                if (!ParseU32(host.c_str() + colon + 1, &port) || !port || port > 65535)
                    return VhtUsageError(command, "bad port in '%s'", argv[i + 1]);
                host.resize(colon);
            }
        } else if (!std::strcmp(argv[i], "--timeout")) {
            if (!ParseU32(argv[i + 1], &timeout) || !timeout)
                return VhtUsageError(command, "bad timeout '%s'", argv[i + 1]);
        } else {
            return VhtUsageError(command, "unknown option '%s'", argv[i]);
        }
    }
    if (host.empty())
        return VhtUsageError(command, "--server is required");
    if (argc - i < 2)
        return VhtUsageError(command, "ARCHIVE and at least one BASEID are required");
    const char* native = argv[i++];
    std::vector<uint32_t> baseIds;
    for (; i < argc; ++i) {
        uint32_t id = 0;
        if (!ParseU32(argv[i], &id) || !id || (id & FILECLI_SAVED_ALIAS))
            return VhtUsageError(command, "bad base id '%s'", argv[i]);
        baseIds.push_back(id);
    }
    IoAddress address{};
    if (!Resolve(host, port, &address)) {
        VhtError("cannot resolve server '%s'", host.c_str());
        return VHT_EXIT_FAILED;
    }

    std::error_code ec;
    std::string absolute = std::filesystem::absolute(native, ec).lexically_normal().string();
    char16_t path[MAX_PATH], full[MAX_PATH];
    if (ec || !OsPathFromNative(path, absolute.c_str(), MAX_PATH) || !PathFromString(full, path, MAX_PATH)) {
        VhtError("'%s' is not a usable path", native);
        return VHT_EXIT_FAILED;
    }
    uint32_t error = 0;
    ExeArchive* archive = ExeArchiveOpen(full, EXE_OPEN_READ | EXE_OPEN_WRITE, &error, nullptr);
    if (!archive) {
        VhtError("'%s' could not be opened (error %u)", native, error);
        return VHT_EXIT_FAILED;
    }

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
                std::snprintf(text, sizeof(text), "the server does not list base id %u", id);
                failure = text;
                break;
            }
        }
    }
    if (!failure.empty())
        FileCliCancel(sequence);
    FileCliDetachDirect();
    bool committed = ExeArchiveFlush(archive);
    ExeArchiveRelease(archive);
    IoShutdown();
    if (!failure.empty()) {
        VhtError("fetch failed: %s", failure.c_str());
        return VHT_EXIT_FAILED;
    }
    if (!committed) {
        VhtError("'%s': the changes could not be committed", native);
        return VHT_EXIT_FAILED;
    }
    std::printf("fetched %u files (%u bytes received)\n", p.downloadIndex - p.skippedCount, p.bytesReceived);
    return VHT_EXIT_OK;
}
