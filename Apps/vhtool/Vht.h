// vhtool: the developer's command-line tool. Each command lives in a file of
// its own and is listed once in the command table of Main.cpp.
//
// Conventions every command keeps: exit 0 on success; on bad arguments,
// unreadable files or corrupt data exactly one line "vhtool: ..." on stderr
// and a non-zero exit (VHT_EXIT_USAGE for arguments, VHT_EXIT_FAILED else).
#pragma once

#include "Base/Rtl/Exe/ArchiveEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct ExeArchive;

constexpr int VHT_EXIT_OK = 0;
constexpr int VHT_EXIT_FAILED = 1;
constexpr int VHT_EXIT_USAGE = 2;

struct VhtCommand {
    const char* name;
    const char* usage;    // arguments after the command name
    const char* summary;  // one line for --help
    int (*run)(int argc, char** argv);  // argv[0] is the command name
};

// Prints "vhtool: <formatted text>" as one line on stderr.
void VhtError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Tells on out what opening the archive at native repaired, dropped or kept
// aside (nothing when it opened cleanly).
void VhtReportOpen(const char* native, ExeArchive* archive, const ArchiveOpenReport& report, FILE* out);
// VhtError with the command's usage line appended; returns VHT_EXIT_USAGE.
int VhtUsageError(const VhtCommand& command, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// A whole file in a MemAlloc block (an empty file gives a block of 0 bytes).
// VhtReadFile and VhtWriteFile report their own error line.
struct VhtBuffer {
    uint8_t* data = nullptr;
    uint32_t bytes = 0;
    VhtBuffer() = default;
    ~VhtBuffer();
    VhtBuffer(const VhtBuffer&) = delete;
    VhtBuffer& operator=(const VhtBuffer&) = delete;
    void Allocate(uint32_t size);
};
bool VhtReadFile(const char* path, VhtBuffer* buffer);
bool VhtWriteFile(const char* path, const void* data, size_t bytes);

// Parses a decimal byte count below the allocator's limit.
bool VhtParseSize(const char* text, uint32_t* value);

// Commands.
int VhtCompressMain(int argc, char** argv);
int VhtDecompressMain(int argc, char** argv);
int VhtProfileMain(int argc, char** argv);
int VhtArchiveMain(int argc, char** argv);
int VhtFetchMain(int argc, char** argv);
const VhtCommand& VhtFindCommand(const char* name);
