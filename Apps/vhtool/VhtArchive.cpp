// vhtool archive: creates, fills, reads and checks data archives.
//   archive create ARCHIVE                a new, empty archive (ARCHIVE must not exist)
//   archive put ARCHIVE FILEID FILE       stores FILE (compressed when that saves space)
//   archive get ARCHIVE FILEID OUT        writes the file's contents to OUT
//   archive delete ARCHIVE FILEID         removes the file id
//   archive list ARCHIVE                  one line per file id and stream:
//                                         id, stream, size, stored size, CRC
//   archive verify ARCHIVE                opens (repairing when needed), checks
//                                         every stream's CRC; exit 1 when anything
//                                         was damaged or repaired
// Every command that changes the archive commits before it exits.
#include "Apps/vhtool/Vht.h"

#include "Base/Os/Io.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Exe/ArchiveFormat.h"
#include "Base/Rtl/Exe/ExeArchive.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

const VhtCommand& Command() {
    return VhtFindCommand("archive");
}

bool ParseFileId(const char* text, uint32_t* fileId) {
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 0);
    if (!*text || *end || errno || !value || value > 0xffffffffull || text[0] == '-')
        return false;
    *fileId = uint32_t(value);
    return true;
}

bool Exists(const char* native) {
    struct stat info;
    return stat(native, &info) == 0;
}

// The archive at a command-line path, or null after an error line.
ExeArchive* OpenArchive(const char* native, uint32_t flags, ArchiveOpenReport* report, bool mustExist = true,
                        bool tell = true) {
    if (mustExist && !Exists(native)) {
        VhtError("'%s' does not exist", native);
        return nullptr;
    }
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(native, ec).lexically_normal().string();
    char16_t path[MAX_PATH];
    char16_t full[MAX_PATH];
    if (ec || !OsPathFromNative(path, absolute.c_str(), MAX_PATH) || !PathFromString(full, path, MAX_PATH)) {
        VhtError("'%s' is not a usable path", native);
        return nullptr;
    }
    uint32_t error = 0;
    ArchiveOpenReport localReport{};
    if (!report)
        report = &localReport;
    ExeArchive* archive = ExeArchiveOpenEx(full, flags, &error, nullptr, report);
    if (archive && tell)
        VhtReportOpen(native, archive, *report, stderr);
    if (!archive) {
        if (error == EXE_ERROR_NOT_ARCHIVE)
            VhtError("'%s' is not an archive", native);
        else
            VhtError("'%s' could not be opened (error %u)", native, error);
    }
    return archive;
}

}  // namespace

void VhtReportOpen(const char* native, ExeArchive* archive, const ArchiveOpenReport& report, FILE* out) {
    if (report.created && report.movedAside) {
        char16_t aside[MAX_PATH];
        char narrow[MAX_PATH * 3] = "?";
        if (ExeArchiveGetAsidePath(archive, aside, MAX_PATH))
            OsPathToNative(aside, narrow, sizeof(narrow));
        std::fprintf(out, "vhtool: '%s' was not a usable archive: kept as '%s', a new empty archive was made\n",
                     native, narrow);
        return;
    }
    if (report.headerRebuilt)
        std::fprintf(out, "vhtool: '%s': its damaged header was rebuilt\n", native);
    if (report.olderTable)
        std::fprintf(out,
                     "vhtool: '%s': its current table was unusable; the newest intact one (commit %u) was taken, "
                     "later changes are lost\n",
                     native, report.sequence);
    if (report.chainsDeleted) {
        std::string ids;
        for (unsigned i = 0; i < report.removedIdCount && i < ARCHIVE_REPORT_MAX_IDS; ++i)
            ids += (i ? ", " : "") + std::to_string(report.removedIds[i]);
        if (report.removedIdCount > ARCHIVE_REPORT_MAX_IDS)
            ids += ", ...";
        std::fprintf(out, "vhtool: '%s': %u damaged or missing contents removed (file ids %s)\n", native,
                     report.chainsDeleted, ids.c_str());
    }
}

namespace {

// Commits, closes and stops the executive; false after an error line.
bool CloseArchive(ExeArchive* archive, const char* native, bool commit) {
    bool ok = !commit || ExeArchiveFlush(archive);
    ExeArchiveRelease(archive);
    IoShutdown();
    if (!ok)
        VhtError("'%s': the changes could not be committed", native);
    return ok;
}

constexpr uint32_t RW = EXE_OPEN_READ | EXE_OPEN_WRITE;

int Create(int argc, char** argv) {
    if (argc != 1)
        return VhtUsageError(Command(), "create takes ARCHIVE");
    if (Exists(argv[0])) {
        VhtError("'%s' already exists", argv[0]);
        return VHT_EXIT_FAILED;
    }
    ExeArchive* archive = OpenArchive(argv[0], RW, nullptr, false);
    if (!archive)
        return VHT_EXIT_FAILED;
    return CloseArchive(archive, argv[0], true) ? VHT_EXIT_OK : VHT_EXIT_FAILED;
}

int Put(int argc, char** argv) {
    uint32_t fileId = 0;
    if (argc != 3 || !ParseFileId(argv[1], &fileId))
        return VhtUsageError(Command(), "put takes ARCHIVE FILEID FILE (FILEID above 0)");
    VhtBuffer data;
    if (!VhtReadFile(argv[2], &data))
        return VHT_EXIT_FAILED;
    ExeArchive* archive = OpenArchive(argv[0], RW, nullptr);
    if (!archive)
        return VHT_EXIT_FAILED;
    ExeStream* opened = nullptr;
    ExeArchiveFileWrite(archive, fileId, 0, data.data, data.bytes, 0, &opened);
    ExeArchiveFileRelease(archive, &opened);
    return CloseArchive(archive, argv[0], true) ? VHT_EXIT_OK : VHT_EXIT_FAILED;
}

int Get(int argc, char** argv) {
    uint32_t fileId = 0;
    if (argc != 3 || !ParseFileId(argv[1], &fileId))
        return VhtUsageError(Command(), "get takes ARCHIVE FILEID OUT (FILEID above 0)");
    ExeArchive* archive = OpenArchive(argv[0], EXE_OPEN_READ | EXE_OPEN_READ_ONLY, nullptr);
    if (!archive)
        return VHT_EXIT_FAILED;
    ExeStream* opened = nullptr;
    int rc = VHT_EXIT_OK;
    if (!ExeArchiveFileOpen(archive, fileId, 0, EXE_OPEN_READ, &opened)) {
        VhtError("'%s' holds no file %u", argv[0], fileId);
        rc = VHT_EXIT_FAILED;
    } else {
        uint32_t bytes = 0;
        const uint8_t* data = ExeArchiveFileLock(opened, &bytes);
        if (ExeArchiveFileIsCorrupt(opened)) {
            VhtError("file %u of '%s' is corrupt", fileId, argv[0]);
            rc = VHT_EXIT_FAILED;
        } else if (!VhtWriteFile(argv[2], data, bytes)) {
            rc = VHT_EXIT_FAILED;
        }
        ExeFileUnlock(data);
        ExeArchiveFileRelease(archive, &opened);
    }
    CloseArchive(archive, argv[0], false);
    return rc;
}

int Delete(int argc, char** argv) {
    uint32_t fileId = 0;
    if (argc != 2 || !ParseFileId(argv[1], &fileId))
        return VhtUsageError(Command(), "delete takes ARCHIVE FILEID (FILEID above 0)");
    ExeArchive* archive = OpenArchive(argv[0], RW, nullptr);
    if (!archive)
        return VHT_EXIT_FAILED;
    bool deleted = ExeArchiveFileDelete(archive, fileId);
    if (!CloseArchive(archive, argv[0], true))
        return VHT_EXIT_FAILED;
    if (!deleted) {
        VhtError("'%s' holds no file %u", argv[0], fileId);
        return VHT_EXIT_FAILED;
    }
    return VHT_EXIT_OK;
}

// The plain size of a stream: its trailer's size record, or the stored
// bytes without the trailer. False when the trailer is malformed.
bool PlainSize(ExeArchive* archive, const ExeArchiveIdInfo& info, uint32_t* size, bool* corrupt) {
    *corrupt = false;
    *size = info.storedBytes - info.extraBytes;
    if (!info.extraBytes)
        return true;
    ExeStream* opened = nullptr;
    if (!ExeArchiveFileOpen(archive, info.fileId, info.stream, EXE_OPEN_READ, &opened) || !opened)
        return false;
    uint32_t bytes = 0;
    uint16_t extraBytes = 0;
    const uint8_t* data = ExeArchiveFileLockRaw(opened, &bytes, &extraBytes);
    uint32_t plain = 0;
    bool ok = extraBytes && extraBytes <= bytes &&
              ArchiveTrailerParse(data + bytes - extraBytes, extraBytes, &plain) == TRAILER_OK;
    *corrupt = ExeArchiveFileIsCorrupt(opened) || !ok;
    if (ok && plain)
        *size = plain;
    ExeFileUnlock(data);
    ExeArchiveFileRelease(archive, &opened);
    return ok;
}

int List(int argc, char** argv) {
    if (argc != 1)
        return VhtUsageError(Command(), "list takes ARCHIVE");
    ExeArchive* archive = OpenArchive(argv[0], EXE_OPEN_READ | EXE_OPEN_READ_ONLY, nullptr);
    if (!archive)
        return VHT_EXIT_FAILED;
    TArray<ExeArchiveIdInfo> ids;
    ExeArchiveGetIds(archive, &ids);
    for (unsigned i = 0; i < ids.Count(); ++i) {
        const ExeArchiveIdInfo& info = ids[i];
        uint32_t size = 0;
        bool corrupt = false;
        PlainSize(archive, info, &size, &corrupt);
        std::printf("%u %u %u %u %08x%s\n", info.fileId, unsigned(info.stream), size, info.storedBytes, info.crc,
                    corrupt ? " corrupt" : "");
    }
    CloseArchive(archive, argv[0], false);
    return VHT_EXIT_OK;
}

int Verify(int argc, char** argv) {
    if (argc != 1)
        return VhtUsageError(Command(), "verify takes ARCHIVE");
    ArchiveOpenReport report{};
    ExeArchive* archive = OpenArchive(argv[0], RW, &report, true, false);
    if (!archive)
        return VHT_EXIT_FAILED;
    VhtReportOpen(argv[0], archive, report, stdout);
    unsigned damaged = 0;
    TArray<ExeArchiveIdInfo> ids;
    ExeArchiveGetIds(archive, &ids);
    for (unsigned i = 0; i < ids.Count(); ++i) {
        const ExeArchiveIdInfo& info = ids[i];
        ExeStream* opened = nullptr;
        if (!ExeArchiveFileOpen(archive, info.fileId, info.stream, EXE_OPEN_READ, &opened) || !opened)
            continue;
        uint32_t bytes = 0;
        const uint8_t* data = ExeArchiveFileLock(opened, &bytes);
        if (ExeArchiveFileIsCorrupt(opened)) {
            std::printf("file %u stream %u is corrupt\n", info.fileId, unsigned(info.stream));
            ++damaged;
        }
        ExeFileUnlock(data);
        ExeArchiveFileRelease(archive, &opened);
    }
    if (report.repaired)
        std::printf("repaired at open: %u contents removed%s\n", report.chainsDeleted,
                    report.tableScanned ? " (table found by a scan)" : "");
    if (report.created)
        std::printf("no usable archive: a new one was created%s\n", report.movedAside ? ", the old file kept aside" : "");
    bool ok = CloseArchive(archive, argv[0], true);
    if (!ok || damaged || report.repaired || report.created) {
        VhtError("'%s' was damaged", argv[0]);
        return VHT_EXIT_FAILED;
    }
    std::printf("ok: %u streams checked\n", ids.Count());
    return VHT_EXIT_OK;
}

}  // namespace

int VhtArchiveMain(int argc, char** argv) {
    if (argc < 2)
        return VhtUsageError(Command(), "no sub-command given");
    const char* sub = argv[1];
    struct Sub {
        const char* name;
        int (*run)(int, char**);
    };
    static const Sub s_subs[] = {{"create", Create}, {"put", Put},   {"get", Get},
                                 {"delete", Delete}, {"list", List}, {"verify", Verify}};
    for (const Sub& s : s_subs)
        if (!std::strcmp(s.name, sub))
            return s.run(argc - 2, argv + 2);
    return VhtUsageError(Command(), "unknown sub-command '%s'", sub);
}
