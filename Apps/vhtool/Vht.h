// vhtool: the developer's command-line tool. Each command lives in a file of
// its own and is listed once in the command table of Main.cpp.
//
// Conventions every command keeps: exit 0 on success; on bad arguments,
// unreadable files or corrupt data exactly one line "vhtool: ..." on stderr
// (worded as VhtMessages.h lists it) and a non-zero exit (VHT_EXIT_USAGE for
// arguments, VHT_EXIT_FAILED else). "--help" (or "-h") after any command
// prints that command's usage and exits 0. A word that begins with '-' is
// an option, never a name, unless it follows "--". No command writes over
// one of its inputs.
#pragma once

#include "Apps/vhtool/VhtMessages.h"
#include "Base/Rtl/Exe/ArchiveEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

struct ExeArchive;

constexpr int VHT_EXIT_OK = 0;
constexpr int VHT_EXIT_FAILED = 1;
constexpr int VHT_EXIT_USAGE = 2;

struct VhtCommand {
    const char* name;
    const char* usage;                  // arguments after the command name
    const char* summary;                // one line for --help
    int (*run)(int argc, char** argv);  // argv[0] is the command name
};

// Prints "vhtool: <formatted text>" as one line on stderr.
void VhtError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Tells on out what opening the archive at native repaired, dropped or kept
// aside (nothing when it opened cleanly).
void VhtReportOpen(const char* native, ExeArchive* archive, const ArchiveOpenReport& report,
                   FILE* out);
// VhtError with the command's usage line appended; returns VHT_EXIT_USAGE.
int VhtUsageError(const VhtCommand& command, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Prints the usage of a command (for --help).
void VhtPrintUsage(const VhtCommand& command);

// The largest file vhtool reads whole (a file and its result must fit the
// allocator's limit together).
constexpr uint32_t VHT_MAX_FILE_BYTES = 0x3fffffff;

// A value-taking option of a command: "--name VALUE" or "--name=VALUE".
struct VhtOption {
    const char* name;
    const char** value;  // receives the value; stays null when not given
};
// Splits a command's arguments (argv[0] is the command or sub-command word)
// into options and names. Returns VHT_EXIT_OK or a usage error.
int VhtParseArgs(const VhtCommand& command, int argc, char** argv,
                 std::initializer_list<VhtOption> options, std::vector<const char*>* names);

// A whole file in memory (an empty file gives a block of 0 bytes).
// VhtReadFile, VhtWriteFile and Allocate report their own error line.
struct VhtBuffer {
    uint8_t* data = nullptr;
    uint32_t bytes = 0;
    size_t mappedBytes = 0;  // a large block is mapped whole (0: from malloc)
    VhtBuffer() = default;
    ~VhtBuffer();
    VhtBuffer(const VhtBuffer&) = delete;
    VhtBuffer& operator=(const VhtBuffer&) = delete;
    // False (after an error line naming `what`) when the memory is not there.
    bool Allocate(uint32_t size, const char* what);
};
// Reads a regular file of at most maxBytes bytes. `mapped` lets a large file
// be mapped (read-only) instead of copied; should it shrink while mapped,
// touching the lost pages ends the program with an error line naming it.
bool VhtReadFile(const char* path, VhtBuffer* buffer, uint32_t maxBytes = VHT_MAX_FILE_BYTES,
                 bool mapped = false);
bool VhtWriteFile(const char* path, const void* data, size_t bytes);

// An output file written as it is made: made under a temporary name beside
// `path` (with the mode a new file or the file being replaced has) and
// renamed over it by Commit, so a failed or abandoned output leaves any
// earlier file of that name as it was. Only for a new name or a regular file
// (Usable); anything else (a device, a pipe, a link) goes through
// VhtWriteFile.
class VhtNewFile {
public:
    VhtNewFile() = default;
    ~VhtNewFile();  // abandons an output not committed
    VhtNewFile(const VhtNewFile&) = delete;
    VhtNewFile& operator=(const VhtNewFile&) = delete;

    static bool Usable(const char* path);
    // Each false after an error line naming the cause.
    bool Create(const char* path);
    bool Write(const void* data, size_t bytes);
    // Drops what was written so far: the output starts again empty.
    bool Restart();
    // Renames the output into place; `synced` first puts its data on the
    // disk, so that a crash cannot leave an empty or partial file where a
    // good one stood.
    bool Commit(bool synced);
    bool Failed() const {  // a Write has failed
        return m_failed;
    }

private:
    void Abandon();

    const char* m_path = nullptr;
    std::string m_temp;
    int m_fd = -1;
    bool m_failed = false;
};

// Refuses (with an error line) an output that is one of the inputs (the
// same file by device and inode, whatever its name); null inputs are skipped.
bool VhtCheckOutput(const char* output, std::initializer_list<const char*> inputs);
// The error line for a path that cannot be used as a file for reading,
// from errno after a failed open or stat; it names the cause.
void VhtFileError(const char* path, int error);

// Parses a decimal byte count below the allocator's limit.
bool VhtParseSize(const char* text, uint32_t* value);

// Opens the archive at a command-line path (made when missing unless
// mustExist); null after an error line naming the cause.
struct ExeArchive;
struct ArchiveOpenReport;
// With tell, what the open repaired or set aside is said on stderr.
ExeArchive* VhtOpenArchive(const char* native, uint32_t flags, ArchiveOpenReport* report,
                           bool mustExist, bool tell = true);

// Commands.
int VhtCompressMain(int argc, char** argv);
int VhtDecompressMain(int argc, char** argv);
int VhtProfileMain(int argc, char** argv);
int VhtArchiveMain(int argc, char** argv);
int VhtFetchMain(int argc, char** argv);
int VhtSignMain(int argc, char** argv);
int VhtDialogMain(int argc, char** argv);
const VhtCommand& VhtFindCommand(const char* name);
