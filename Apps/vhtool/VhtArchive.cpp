// vhtool archive: creates, fills, reads and checks data archives.
//   archive create ARCHIVE                a new, empty archive (ARCHIVE must not exist)
//   archive put ARCHIVE FILEID FILE       stores FILE (compressed when that saves space)
//   archive get ARCHIVE FILEID OUT        writes the file's contents to OUT
//   archive delete ARCHIVE FILEID         removes the file id
//   archive list ARCHIVE                  one line per file id and stream:
//                                         id, stream, size, stored size, CRC
//   archive verify ARCHIVE                opens read-only and checks every
//                                         stream's CRC; exit 1 when anything is
//                                         damaged (the next writable open, e.g.
//                                         a put or delete, repairs it)
// Every command that changes the archive commits before it exits; the
// commands that only read open the archive read-only and change nothing.
#include "Apps/vhtool/Vht.h"

#include "Base/Os/Io.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Exe/ArchiveFormat.h"
#include "Base/Rtl/Exe/ExeArchive.h"

#include <sys/stat.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Looks the row up by its name in the table of Main.cpp, so the text here must match that row.
// VhtFindCommand answers an unknown name with an entry of empty strings, and the usage errors
// below would then show no usage.
const VhtCommand& Command() {
    return VhtFindCommand("archive");
}

// Decimal, or hexadecimal after "0x": a leading 0 never means octal.
bool ParseFileId(const char* text, uint32_t* fileId) {
    // With base 10 fixed, "010" reads as 10, where strtoull's own detection (base 0) would give 8.
    // "0x10" gives 16.
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
        if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
            return false;  // strtoull would take a second prefix
    }
    // strtoull skips leading spaces and takes a sign, so " 5" or "-1" would get through without
    // this test of the first character. It also turns away an empty text and a bare "0x", whose
    // first character here is the terminating null. The cast matters because isdigit and isxdigit
    // are undefined for negative char values.
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if (base == 16 ? !std::isxdigit(first) : !std::isdigit(first))
        return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so an older error would otherwise look
    // like one of its own.
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, base);
    // The whole text must be used up ("12a" stops at the 'a'), and the value must lie in 1 to
    // 4294967295. Zero is refused as a file id, and *fileId is left unset on every failure.
    if (*end || errno || !value || value > 0xffffffffull)
        return false;
    *fileId = uint32_t(value);
    return true;
}

// The archive's names after the sub-command: exactly `count`, the second a
// file id when fileId is given. Returns VHT_EXIT_OK or a usage error.
int ParseNames(int argc, char** argv, size_t count, std::vector<const char*>* names,
               uint32_t* fileId = nullptr) {
    // The option list is empty, so these sub-commands take names only.
    if (int rc = VhtParseArgs(Command(), argc, argv, {}, names))
        return rc;
    if (names->size() != count)
        return VhtUsageError(Command(), "%s",
                             names->size() < count ? VHT_MSG_TOO_FEW : VHT_MSG_TOO_MANY);
    // Reads the second name, so a caller that passes fileId must ask for a count of at least 2;
    // the size check above then makes the index valid.
    if (fileId && !ParseFileId((*names)[1], fileId))
        return VhtUsageError(Command(), VHT_MSG_BAD_FILE_ID, (*names)[1]);
    return VHT_EXIT_OK;
}

}  // namespace

// Works in three steps: stat sorts out paths that can't be an archive file, the path is made
// absolute and converted to UTF-16, and ExeArchiveOpenEx opens it. Each failure prints one line
// and returns null, so callers just exit with VHT_EXIT_FAILED. A non-null result belongs to the
// caller, and the commands here hand it to CloseArchive.
ExeArchive* VhtOpenArchive(const char* native, uint32_t flags, ArchiveOpenReport* report,
                           bool mustExist, bool tell) {
    struct stat info;
    // stat follows links, so a link to a regular file is accepted. A missing file gets past this
    // point only when mustExist is false; other stat errors, such as a denied folder, end here in
    // both cases.
    if (stat(native, &info) != 0) {
        if (errno != ENOENT || mustExist) {
            VhtFileError(native, errno);
            return nullptr;
        }
    } else if (S_ISDIR(info.st_mode)) {
        VhtError(VHT_MSG_IS_DIRECTORY, native);
        return nullptr;
    } else if (!S_ISREG(info.st_mode)) {
        VhtError(VHT_MSG_NOT_REGULAR, native);
        return nullptr;
    }
    std::error_code ec;
    // The path is normalized as text, without looking at links: in /work, "a/../b" becomes
    // "/work/b". ec is tested only after the whole chain, as a failed absolute gives an empty path
    // that does no harm in the later calls.
    std::string absolute = std::filesystem::absolute(native, ec).lexically_normal().string();
    if (ec) {
        VhtError(VHT_MSG_BAD_PATH, native, ec.message().c_str());
        return nullptr;
    }
    char16_t path[MAX_PATH];
    char16_t full[MAX_PATH];
    if (!OsPathFromNative(path, absolute.c_str(), MAX_PATH) ||
        !PathFromString(full, path, MAX_PATH)) {
        // Fetched before any other call can replace it. The length of the native path is tested as
        // well, so an overlong path is named as such even when the code is neither of the two
        // listed.
        uint32_t code = OsGetLastError();
        if (code == OS_ERROR_INSUFFICIENT_BUFFER || code == OS_ERROR_FILENAME_EXCED_RANGE ||
            absolute.size() >= MAX_PATH)
            VhtError(VHT_MSG_PATH_TOO_LONG, native, MAX_PATH - 1);
        else
            VhtError(VHT_MSG_BAD_PATH, native, "not UTF-8, or it holds a '\\'");
        return nullptr;
    }
    uint32_t error = 0;
    // Stands in when the caller passes no report, because the report is dereferenced below
    // whenever tell is set.
    ArchiveOpenReport localReport{};
    if (!report)
        report = &localReport;
    ExeArchive* archive = ExeArchiveOpenEx(full, flags, &error, nullptr, report);
    // Must run while the archive is open, since the name of a file moved aside is asked from the
    // archive itself.
    if (archive && tell)
        VhtReportOpen(native, archive, *report, stderr);
    if (!archive) {
        // Turns the open's error code into a line with a cause the user can act on; codes without
        // a case of their own share the general I/O message.
        switch (error) {
            case EXE_ERROR_NOT_ARCHIVE:
                VhtError(VHT_MSG_NOT_ARCHIVE, native);
                break;
            case FILE_ERROR_ACCESS:
                VhtError(VHT_MSG_PERMISSION, native);
                break;
            case FILE_ERROR_SHARING:
                VhtError(VHT_MSG_IN_USE, native);
                break;
            case FILE_ERROR_PATH:
                VhtError(VHT_MSG_BAD_PATH, native, "a folder on it does not exist");
                break;
            case FILE_ERROR_NOT_FOUND:
                VhtError(VHT_MSG_NOT_FOUND, native);
                break;
            default:
                VhtError(VHT_MSG_ARCHIVE_IO, native);
                break;
        }
    }
    return archive;
}

// A replaced archive is told alone. The other conditions are independent of each other, so one
// open can print up to three lines.
void VhtReportOpen(const char* native, ExeArchive* archive, const ArchiveOpenReport& report,
                   FILE* out) {
    if (report.created && report.movedAside) {
        char16_t aside[MAX_PATH];
        // The "?" is what the message shows when the archive gives no aside path. One UTF-16 unit
        // needs at most 3 bytes in UTF-8 (a surrogate pair takes 4 for its two units), hence the
        // factor of 3.
        char narrow[MAX_PATH * 3] = "?";
        if (ExeArchiveGetAsidePath(archive, aside, MAX_PATH))
            OsPathToNative(aside, narrow, sizeof(narrow));
        std::fprintf(
            out,
            "vhtool: '%s' was not a usable archive: kept as '%s', a new empty archive was made\n",
            native, narrow);
        return;
    }
    if (report.headerRebuilt)
        std::fprintf(out, "vhtool: '%s': its damaged header was rebuilt\n", native);
    if (report.olderTable)
        std::fprintf(out,
                     "vhtool: '%s': its current table was unusable; the newest intact one (commit "
                     "%u) was taken, "
                     "later changes are lost\n",
                     native, report.sequence);
    if (report.chainsDeleted) {
        std::string ids;
        // removedIdCount can be larger than the number of ids the report holds, so the loop stops
        // at ARCHIVE_REPORT_MAX_IDS and ", ..." stands for the rest. Ids 5 and 9 print as "5, 9".
        for (unsigned i = 0; i < report.removedIdCount && i < ARCHIVE_REPORT_MAX_IDS; ++i)
            ids += (i ? ", " : "") + std::to_string(report.removedIds[i]);
        if (report.removedIdCount > ARCHIVE_REPORT_MAX_IDS)
            ids += ", ...";
        std::fprintf(out, "vhtool: '%s': %u damaged or missing contents removed (file ids %s)\n",
                     native, report.chainsDeleted, ids.c_str());
    }
}

namespace {

// Commits, closes and stops the executive; false after an error line.
bool CloseArchive(ExeArchive* archive, const char* native, bool commit) {
    // The flush has to come before the release, while the archive is still held. Its result is
    // only remembered here, so the archive is released and I/O shut down after a failed commit
    // too. Without commit the result is always true.
    bool ok = !commit || ExeArchiveFlush(archive);
    ExeArchiveRelease(archive);
    IoShutdown();
    if (!ok)
        VhtError(VHT_MSG_NOT_COMMITTED, native);
    return ok;
}

constexpr uint32_t RW = EXE_OPEN_READ | EXE_OPEN_WRITE;
constexpr uint32_t RO = EXE_OPEN_READ | EXE_OPEN_READ_ONLY;

int Create(int argc, char** argv) {
    std::vector<const char*> names;
    if (int rc = ParseNames(argc, argv, 1, &names))
        return rc;
    struct stat info;
    // lstat, not stat, so that a dangling link counts as existing; stat would report it as missing
    // and the open would go on with that name. When lstat fails for a reason other than a missing
    // file, the stat in VhtOpenArchive names the cause.
    if (lstat(names[0], &info) == 0) {
        VhtError(VHT_MSG_EXISTS, names[0]);
        return VHT_EXIT_FAILED;
    }
    // mustExist is false only here among the sub-commands: a mistyped name given to any of the
    // others is an error and makes no new archive.
    ExeArchive* archive = VhtOpenArchive(names[0], RW, nullptr, false);
    if (!archive)
        return VHT_EXIT_FAILED;
    return CloseArchive(archive, names[0], true) ? VHT_EXIT_OK : VHT_EXIT_FAILED;
}

int Put(int argc, char** argv) {
    std::vector<const char*> names;
    uint32_t fileId = 0;
    if (int rc = ParseNames(argc, argv, 3, &names, &fileId))
        return rc;
    // The archive is the output here, so FILE may not be the archive itself, even under another
    // name.
    if (!VhtCheckOutput(names[0], {names[2]}))
        return VHT_EXIT_FAILED;
    VhtBuffer data;
    // Read before the archive is opened: a writable open may already repair the archive, and an
    // unreadable FILE should leave it untouched.
    if (!VhtReadFile(names[2], &data))
        return VHT_EXIT_FAILED;
    ExeArchive* archive = VhtOpenArchive(names[0], RW, nullptr, true);
    if (!archive)
        return VHT_EXIT_FAILED;
    ExeStream* opened = nullptr;
    ExeArchiveFileWrite(archive, fileId, 0, data.data, data.bytes, 0, &opened);
    // The stream is given back before CloseArchive releases the archive it came from; the other
    // sub-commands keep the same order.
    ExeArchiveFileRelease(archive, &opened);
    return CloseArchive(archive, names[0], true) ? VHT_EXIT_OK : VHT_EXIT_FAILED;
}

int Get(int argc, char** argv) {
    std::vector<const char*> names;
    uint32_t fileId = 0;
    if (int rc = ParseNames(argc, argv, 3, &names, &fileId))
        return rc;
    if (!VhtCheckOutput(names[2], {names[0]}))
        return VHT_EXIT_FAILED;
    ExeArchive* archive = VhtOpenArchive(names[0], RO, nullptr, true);
    if (!archive)
        return VHT_EXIT_FAILED;
    ExeStream* opened = nullptr;
    int rc = VHT_EXIT_OK;
    // Takes stream 0, the one Put writes. Other streams that List may show for the id can't be
    // fetched with this sub-command.
    if (!ExeArchiveFileOpen(archive, fileId, 0, EXE_OPEN_READ, &opened)) {
        VhtError(VHT_MSG_NO_FILE, names[0], fileId);
        rc = VHT_EXIT_FAILED;
    } else {
        uint32_t bytes = 0;
        const uint8_t* data = ExeArchiveFileLock(opened, &bytes);
        // Asked after the lock and before OUT is touched, so corrupt contents never replace an
        // earlier OUT.
        if (ExeArchiveFileIsCorrupt(opened)) {
            VhtError(VHT_MSG_FILE_CORRUPT, fileId, names[0]);
            rc = VHT_EXIT_FAILED;
        } else if (!VhtWriteFile(names[2], data, bytes)) {
            rc = VHT_EXIT_FAILED;
        }
        // Reached on the corrupt and failed-write paths as well, which is why those set rc and
        // don't return.
        ExeFileUnlock(data);
        ExeArchiveFileRelease(archive, &opened);
    }
    // Without a commit CloseArchive can't fail, so its result is not needed and rc stands.
    CloseArchive(archive, names[0], false);
    return rc;
}

int Delete(int argc, char** argv) {
    std::vector<const char*> names;
    uint32_t fileId = 0;
    if (int rc = ParseNames(argc, argv, 2, &names, &fileId))
        return rc;
    ExeArchive* archive = VhtOpenArchive(names[0], RW, nullptr, true);
    if (!archive)
        return VHT_EXIT_FAILED;
    // The result is kept until the archive is closed. A failed commit is reported first and
    // returns, so the user sees one error line even when the id was absent too.
    bool deleted = ExeArchiveFileDelete(archive, fileId);
    if (!CloseArchive(archive, names[0], true))
        return VHT_EXIT_FAILED;
    if (!deleted) {
        VhtError(VHT_MSG_NO_FILE, names[0], fileId);
        return VHT_EXIT_FAILED;
    }
    return VHT_EXIT_OK;
}

// The plain size of a stream: its trailer's size record, or the stored
// bytes without the trailer. False when the trailer is malformed.
bool PlainSize(ExeArchive* archive, const ExeArchiveIdInfo& info, uint32_t* size, bool* corrupt) {
    *corrupt = false;
    *size = info.storedBytes - info.extraBytes;
    // Without a trailer the stored size is the plain size, and the stream is not opened at all;
    // corrupt stays false because nothing was read.
    if (!info.extraBytes)
        return true;
    ExeStream* opened = nullptr;
    if (!ExeArchiveFileOpen(archive, info.fileId, info.stream, EXE_OPEN_READ, &opened) || !opened)
        return false;
    uint32_t bytes = 0;
    uint16_t extraBytes = 0;
    const uint8_t* data = ExeArchiveFileLockRaw(opened, &bytes, &extraBytes);
    uint32_t plain = 0;
    // The trailer occupies the last extraBytes of the raw block. The length is checked first
    // because a value above bytes would put the pointer in front of the block.
    bool ok = extraBytes && extraBytes <= bytes &&
              ArchiveTrailerParse(data + bytes - extraBytes, extraBytes, &plain) == TRAILER_OK;
    *corrupt = ExeArchiveFileIsCorrupt(opened) || !ok;
    // A plain size of 0 means the trailer gave none, and the difference computed at the top stays.
    // With 500 stored bytes and a 20-byte trailer the result is 480, but a recorded size of 2000
    // replaces it.
    if (ok && plain)
        *size = plain;
    ExeFileUnlock(data);
    ExeArchiveFileRelease(archive, &opened);
    return ok;
}

int List(int argc, char** argv) {
    std::vector<const char*> names;
    if (int rc = ParseNames(argc, argv, 1, &names))
        return rc;
    ExeArchive* archive = VhtOpenArchive(names[0], RO, nullptr, true);
    if (!archive)
        return VHT_EXIT_FAILED;
    TArray<ExeArchiveIdInfo> ids;
    ExeArchiveGetIds(archive, &ids);
    for (unsigned i = 0; i < ids.Count(); ++i) {
        const ExeArchiveIdInfo& info = ids[i];
        uint32_t size = 0;
        bool corrupt = false;
        // The return value can be ignored: size is set on every path, and a malformed trailer
        // shows through corrupt.
        PlainSize(archive, info, &size, &corrupt);
        // Scripts may split this line at the spaces, so the column order matters. The CRC is
        // padded to eight digits, 0x1f printing as 0000001f. A "corrupt" mark doesn't change the
        // exit code; Verify is the sub-command that fails on damage.
        std::printf("%u %u %u %u %08x%s\n", info.fileId, unsigned(info.stream), size,
                    info.storedBytes, info.crc, corrupt ? " corrupt" : "");
    }
    CloseArchive(archive, names[0], false);
    return VHT_EXIT_OK;
}

int Verify(int argc, char** argv) {
    std::vector<const char*> names;
    if (int rc = ParseNames(argc, argv, 1, &names))
        return rc;
    // Read-only: what a writable open would repair is only reported.
    ArchiveOpenReport report{};
    // tell is false because the findings of the open are summed up from the report below, on
    // stdout with the other results.
    ExeArchive* archive = VhtOpenArchive(names[0], RO, &report, true, false);
    if (!archive)
        return VHT_EXIT_FAILED;
    unsigned damaged = 0;
    TArray<ExeArchiveIdInfo> ids;
    ExeArchiveGetIds(archive, &ids);
    for (unsigned i = 0; i < ids.Count(); ++i) {
        const ExeArchiveIdInfo& info = ids[i];
        ExeStream* opened = nullptr;
        if (!ExeArchiveFileOpen(archive, info.fileId, info.stream, EXE_OPEN_READ, &opened) ||
            !opened)
            continue;
        uint32_t bytes = 0;
        const uint8_t* data = ExeArchiveFileLock(opened, &bytes);
        // Damage is counted and the loop goes on, so one run names every corrupt stream it meets.
        if (ExeArchiveFileIsCorrupt(opened)) {
            std::printf("file %u stream %u is corrupt\n", info.fileId, unsigned(info.stream));
            ++damaged;
        }
        ExeFileUnlock(data);
        ExeArchiveFileRelease(archive, &opened);
    }
    // The archive is open read-only, so the report describes what a writable open would do, hence
    // "would be removed".
    if (report.repaired)
        std::printf("needs repair: %u contents would be removed%s\n", report.chainsDeleted,
                    report.tableScanned ? " (table found by a scan)" : "");
    CloseArchive(archive, names[0], false);
    // Either kind of damage fails the command: a stream that is corrupt, or a repair that the open
    // found necessary. The details are already on stdout; stderr gets the single closing line.
    if (damaged || report.repaired) {
        VhtError(VHT_MSG_DAMAGED, names[0]);
        return VHT_EXIT_FAILED;
    }
    std::printf("ok: %u streams checked\n", ids.Count());
    return VHT_EXIT_OK;
}

}  // namespace

int VhtArchiveMain(int argc, char** argv) {
    // An option in this place, such as "-x" or "--", counts as a missing sub-command. A lone "-"
    // passes and is then reported as unknown.
    if (argc < 2 || (argv[1][0] == '-' && argv[1][1]))
        return VhtUsageError(Command(), VHT_MSG_NO_SUBCOMMAND);
    const char* sub = argv[1];
    struct Sub {
        const char* name;
        int (*run)(int, char**);
    };
    static const Sub s_subs[] = {{"create", Create}, {"put", Put},   {"get", Get},
                                 {"delete", Delete}, {"list", List}, {"verify", Verify}};
    // Shifting by one makes the sub-command word argv[0], as VhtParseArgs expects. For "archive
    // put A 7 F" argc is 5 here, and Put receives 4: its own word and the three names it asks for.
    for (const Sub& s : s_subs)
        if (!std::strcmp(s.name, sub))
            return s.run(argc - 1, argv + 1);
    return VhtUsageError(Command(), VHT_MSG_UNKNOWN_SUBCOMMAND, sub);
}
