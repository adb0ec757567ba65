// vhfileserver: serves the files of an archive over the file-server
// protocol on one address, until SIGINT or SIGTERM.
//
//   vhfileserver --archive ARCHIVE --port PORT [--address ADDR]
//                [--program FILEID] [--fault NAME] [--slow MS] [--payload BYTES]

#include "Apps/vhfileserver/FileServer.h"

#include "Base/Os/Io.h"
#include "Net/FileCli/FileCli.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

static int Usage(FILE* out = stderr) {
    fprintf(out,
            "usage: vhfileserver --archive ARCHIVE --port PORT [--address ADDR (127.0.0.1)]\n"
            "                    [--program FILEID (4102)] [--fault NAME] [--slow MS] [--payload "
            "BYTES]\n"
            "faults:");
    for (unsigned i = 0; i <= FS_FAULT_HUGE_SIZE; ++i)
        fprintf(out, " %s", FsFaultName(EFsFault(i)));
    fprintf(out, "\n");
    return 2;
}

// One line naming the bad value, then the usage.
static int BadValue(const char* option, const char* value) {
    fprintf(stderr, "vhfileserver: %s: bad value '%s'\n", option, value);
    return Usage();
}

static bool ParseNumber(const char* text, uint32_t max, uint32_t* value) {
    // strtoul takes blanks, a sign and a negated value ("-1" is its largest).
    if (*text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long v = strtoul(text, &end, 0);
    if (*end || errno || v > max)
        return false;
    *value = uint32_t(v);
    return true;
}

int main(int argc, char** argv) {
    // Blocked before any thread starts (the archive layer's included), so
    // that only sigwait below receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const char* archive = nullptr;
    const char* address = "127.0.0.1";
    // A client takes a hello without a program file as a server to leave, so
    // the program's own base id stands in unless another is named.
    uint32_t port = 0, programFileId = FILECLI_BASE_PROGRAM;
    bool havePort = false;
    FsOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!strcmp(arg, "--help") || !strcmp(arg, "-h")) {
            Usage(stdout);
            return 0;
        }
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value) {
            fprintf(stderr, "vhfileserver: %s needs a value\n", arg);
            return Usage();
        }
        ++i;
        if (!strcmp(arg, "--archive")) {
            archive = value;
        } else if (!strcmp(arg, "--address")) {
            address = value;
        } else if (!strcmp(arg, "--port")) {
            if (!ParseNumber(value, 65535, &port))
                return BadValue(arg, value);
            havePort = true;
        } else if (!strcmp(arg, "--program")) {
            if (!ParseNumber(value, 0xffffffff, &programFileId))
                return BadValue(arg, value);
        } else if (!strcmp(arg, "--fault")) {
            if (!FsFaultFromName(value, &options.fault))
                return BadValue(arg, value);
        } else if (!strcmp(arg, "--slow")) {
            if (!ParseNumber(value, 600000, &options.slowMs))
                return BadValue(arg, value);
        } else if (!strcmp(arg, "--payload")) {
            if (!ParseNumber(value, FCPKT_MAX_PAYLOAD, &options.dataPayload) ||
                !options.dataPayload)
                return BadValue(arg, value);
        } else {
            fprintf(stderr, "vhfileserver: unknown option '%s'\n", arg);
            return Usage();
        }
    }
    if (!archive || !havePort) {
        fprintf(stderr, "vhfileserver: --archive and --port are required\n");
        return Usage();
    }

    std::string error;
    std::unique_ptr<IFsFileSource> source(FsOpenArchiveSource(archive, programFileId, &error));
    if (!source) {
        fprintf(stderr, "vhfileserver: %s: %s\n", archive, error.c_str());
        return 1;
    }

    CFsServer server(source.get(), options);
    if (!server.Start(address, uint16_t(port))) {
        fprintf(stderr, "vhfileserver: cannot listen on %s:%u\n", address, port);
        return 1;
    }
    printf("vhfileserver: serving %s on %s:%u\n", archive, address, server.Port());
    fflush(stdout);
    int sig = 0;
    sigwait(&signals, &sig);
    server.Stop();
    source.reset();
    IoShutdown();
    return 0;
}
