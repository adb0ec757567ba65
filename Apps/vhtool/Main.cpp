// vhtool entry: dispatches to the command named by the first argument.
// New commands add a file with their run function and one row below.
#include "Apps/vhtool/Vht.h"

#include "Base/Rtl/Log.h"

#include <cstdio>
#include <cstring>

namespace {

const VhtCommand s_commands[] = {
    {"compress", "[--old OLDFILE] IN OUT",
     "compress IN into OUT (as a delta against OLDFILE when given)", VhtCompressMain},
    {"decompress", "--size N [--old OLDFILE] IN OUT",
     "decode IN into the N bytes of OUT (OLDFILE: the delta's old data)", VhtDecompressMain},
    {"profile",
     "get [--position N] FILE SECTION KEY | set [--position N] FILE SECTION KEY VALUE | list FILE",
     "print a profile value; store VALUE as one value (creating FILE); print the whole profile",
     VhtProfileMain},
    {"archive",
     "create ARCHIVE | put ARCHIVE FILEID FILE | get ARCHIVE FILEID OUT | delete ARCHIVE FILEID | "
     "list ARCHIVE | verify ARCHIVE",
     "make an archive; store, read or remove a file; list every file id; check every stream",
     VhtArchiveMain},
    {"fetch", "--server HOST[:PORT] [--timeout SECONDS] ARCHIVE BASEID...",
     "download the base ids and their dependencies from a file server into ARCHIVE", VhtFetchMain},
    {"sign",
     "keygen SECRETOUT PUBLICOUT | image --key SECRETKEY IN OUT | verify --key PUBLICKEY IN",
     "make an update signing key pair; sign an executable image; check a signed image",
     VhtSignMain},
    {"dialog-demo", "[--kind alert|choice|crash] [--text TEXT]",
     "open an alert, a yes/no alert (prints the answer) or the crash dialog, to look at",
     VhtDialogMain},
};

void PrintHelp(std::FILE* to) {
    std::fprintf(to, "usage: vhtool COMMAND [ARGS]\n\ncommands:\n");
    for (const VhtCommand& c : s_commands) {
        std::fprintf(to, "  %s %s\n", c.name, c.usage);
        std::fprintf(to, "      %s\n", c.summary);
    }
    std::fprintf(to,
                 "\nvhtool --help: this text; vhtool COMMAND --help: the command's usage.\n"
                 "Names that begin with '-' follow \"--\".\n");
}

}  // namespace

const VhtCommand& VhtFindCommand(const char* name) {
    for (const VhtCommand& c : s_commands)
        if (!std::strcmp(c.name, name))
            return c;
    static const VhtCommand s_none = {"", "", "", nullptr};
    return s_none;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        VhtError(VHT_MSG_NO_COMMAND);
        return VHT_EXIT_USAGE;
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") ||
        !std::strcmp(argv[1], "help")) {
        PrintHelp(stdout);
        return VHT_EXIT_OK;
    }
    const VhtCommand& command = VhtFindCommand(argv[1]);
    if (!command.run) {
        VhtError(VHT_MSG_UNKNOWN_COMMAND, argv[1]);
        return VHT_EXIT_USAGE;
    }
    // --help anywhere among the options (before "--") of any command or
    // sub-command: its usage, whatever else was given.
    for (int i = 2; i < argc && std::strcmp(argv[i], "--"); ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            VhtPrintUsage(command);
            return VHT_EXIT_OK;
        }
    }
    // Log lines go to the error queue rather than stderr: each command
    // reports a failure in its own single line.
    LogQueue* quiet = LogQueueCreate(0);
    int rc = command.run(argc - 1, argv + 1);
    LogQueueFree(quiet);
    return rc;
}
