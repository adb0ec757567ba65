// Archive opening, the repair window and disc seeding.
#include "Vh/Download/DnArchive.h"

#include "Base/Os/Install.h"
#include "Base/Os/Io.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Program.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Vh/Download/DnDlg.h"
#include "Vh/Download/DnText.h"
#include "Vh/Param/Param.h"

#include <cstdlib>

namespace {

constexpr uint32_t OPEN_MODE = FILE_OPEN_READ | FILE_OPEN_WRITE;
constexpr uint32_t SNAPSHOT_MODE = FILE_OPEN_READ | FILE_OPEN_READ_ONLY;
constexpr uint32_t SEED_UPDATE_MS = 500;
constexpr uint32_t PROMPT_SLEEP_MS = 10;
constexpr uint32_t ID_SEED_OK = 1;
constexpr uint32_t ID_SEED_PERCENT = 2;
constexpr uint32_t ID_REPAIR_BAR = 1;
constexpr uint32_t TEXT_GREY = 0xFF464646;
constexpr uint32_t TEXT_LIGHT = 0xFFE0E0E0;

HArchive s_archive = nullptr;
char16_t s_archivePath[MAX_PATH] = {};  // the file that opened (a "-multi" copy may be 2..4)
ExeArchive* s_archiveInterface = nullptr;
HArchive s_snapshot = nullptr;
ExeArchive* s_snapshotInterface = nullptr;
unsigned s_archiveRefCount = 0;
DnDlg* s_repairDlg = nullptr;

char16_t s_archiveFolder[MAX_PATH];  // empty: the executable's
char s_archiveFailure[MAX_PATH * 3 + 128];
char16_t s_source[MAX_PATH];
bool s_sourceSet = false;
void (*s_sleep)(uint32_t ms) = nullptr;
bool (*s_prompt)(unsigned disc) = nullptr;

void Sleep(uint32_t ms) {
    if (s_sleep)
        s_sleep(ms);
    else
        IoSleep(ms);
}

// --- Repair window ----------------------------------------------------------------

void RepairProgress(uint32_t done, uint32_t total) {
    if (done != total) {
        if (!s_repairDlg) {
            s_repairDlg = new DnDlg(DN_TITLE, DN_DLG_WIDTH, DN_DLG_HEIGHT, false);
            CDlgCtl* list[8] = {};
            unsigned count = 0;
            DnAddBackground(list, &count);
            list[count++] = new CDlgText(0, OsRect{80, 298, 404, 326}, DnTextGet(DN_TEXT_REPAIRING),
                                         TEXT_GREY, DLG_TEXT_SIZE2);
            list[count++] =
                new DnCtlProgressBar(ID_REPAIR_BAR, OsRect{80, 330, 404, 334}, TEXT_GREY);
            // AddControls hands the list to the dialog, which owns it.
            // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
            s_repairDlg->AddControls(list);
        }
        s_repairDlg->SetControlValue(
            ID_REPAIR_BAR, total ? uint32_t(uint64_t(done) * DN_PROGRESS_MAX / total) : 0);
        s_repairDlg->Pump(false);
    } else if (s_repairDlg) {
        s_repairDlg->SetControlValue(ID_REPAIR_BAR, DN_PROGRESS_MAX);
        s_repairDlg->Pump(false);
        delete s_repairDlg;
        s_repairDlg = nullptr;
    }
}

void ArchiveBase(char16_t* base, unsigned chars) {
    char16_t folder[MAX_PATH];
    if (s_archiveFolder[0])
        StrCopy(folder, s_archiveFolder, MAX_PATH);
    else
        PathGetProgramDir(folder, MAX_PATH);
    PathCombine(base, folder, ProgramGetAbbrev(), chars);
}

// The path as the system writes it.
void NativePath(const char16_t* path, char* native, unsigned bytes) {
    if (!OsPathToNative(path, native, bytes))
        StrToUtf8(native, path, bytes);
}

HArchive OpenOnce(const char16_t* path, bool repair, uint32_t* error) {
    return FileArchiveOpen(path, OPEN_MODE, error, repair ? RepairProgress : nullptr);
}

}  // namespace

void DnArchiveGetBase(char16_t* base, unsigned chars) {
    ArchiveBase(base, chars);
}

void DnArchiveSetFolder(const char16_t* folder) {
    StrCopy(s_archiveFolder, folder ? folder : u"", MAX_PATH);
}
void DnArchiveSetSleepProc(void (*sleep)(uint32_t ms)) {
    s_sleep = sleep;
}
void DnArchiveSetSourceFolder(const char16_t* folder) {
    s_sourceSet = folder != nullptr;
    StrCopy(s_source, folder ? folder : u"", MAX_PATH);
}
void DnArchiveSetPromptProc(bool (*prompt)(unsigned disc)) {
    s_prompt = prompt;
}

bool DnArchiveOpen(bool open) {
    ++s_archiveRefCount;
    if (s_archive || !open)
        return true;
    s_archiveFailure[0] = 0;
    char16_t base[MAX_PATH], path[MAX_PATH];
    ArchiveBase(base, MAX_PATH);

    // The snapshot is optional: absent is fine.
    PathSetExtension(path, base, u".snapshot", MAX_PATH);
    if (PathIsFile(path)) {
        uint32_t error = 0;
        s_snapshot = FileArchiveOpen(path, SNAPSHOT_MODE, &error, nullptr);
        if (!s_snapshot)
            LogMsg(LOG_ERROR, "Snapshot archive %S cannot be opened (error %u)", path, error);
    }

    // Another process may hold the archive for a moment (an update that is
    // ending, a second copy closing): retry for a while.
    PathSetExtension(path, base, u".dat", MAX_PATH);
    bool multi = ParamGetFlag(PARAM_FLAG_MULTI_CLIENT) != 0;
    uint32_t error = 0;
    for (unsigned attempt = 0; attempt < DNARCHIVE_OPEN_ATTEMPTS && !s_archive; ++attempt) {
        // Only a holder goes away by itself: a folder, a FIFO or a
        // read-only file in the archive's place stays as it is.
        if (attempt && error != FILE_ERROR_SHARING)
            break;
        if (attempt)
            Sleep(DNARCHIVE_RETRY_MS);
        s_archive = OpenOnce(path, true, &error);
        if (!s_archive)
            LogMsg(LOG_DEBUG, "Archive %S: open attempt %u failed (error %u)", path, attempt + 1,
                   error);
    }
    if (!s_archive && multi) {
        for (char16_t suffix = u'2'; suffix <= u'4' && !s_archive; ++suffix) {
            char16_t name[MAX_PATH];
            StrPrintf(name, MAX_PATH, u"%s%c", base, suffix);
            PathSetExtension(path, name, u".dat", MAX_PATH);
            s_archive = OpenOnce(path, false, &error);
        }
    }
    if (s_archive)
        StrCopy(s_archivePath, path, MAX_PATH);
    if (!s_archive) {
        char native[MAX_PATH * 3];
        NativePath(path, native, sizeof(native));
        snprintf(s_archiveFailure, sizeof(s_archiveFailure), "cannot open the archive '%s': %s",
                 native, DnArchiveDescribeError(path, error));
        LogMsg(LOG_ERROR, "%s", s_archiveFailure);
        char text[520];
        StrPrintf(text, sizeof(text), DnTextGet(DN_TEXT_UNABLE_TO_OPEN_ARCHIVE), path);
        DownloadErrorDialog(text);
        if (s_snapshot) {
            HandleClose(HandleFrom(s_snapshot));
            s_snapshot = nullptr;
        }
        return false;
    }
    FileArchiveSetDefault(s_archive);
    if (s_snapshot) {
        FileArchiveMount(s_snapshot);
        s_snapshotInterface = static_cast<ExeArchive*>(FileGetLayerObject(HandleFrom(s_snapshot)));
    }
    s_archiveInterface = static_cast<ExeArchive*>(FileGetLayerObject(HandleFrom(s_archive)));
    return true;
}

void DnArchiveRelease() {
    ASSERT_TEXT(s_archiveRefCount, "s_archiveRefCount");
    if (--s_archiveRefCount)
        return;
    if (s_archive) {
        FileArchiveSetAutoCommit(s_archive, true);
        HandleClose(HandleFrom(s_archive));
    }
    if (s_snapshot)
        HandleClose(HandleFrom(s_snapshot));
    s_archive = s_snapshot = nullptr;
    s_archiveInterface = s_snapshotInterface = nullptr;
}

bool DnArchiveIsOpen() {
    return s_archive != nullptr;
}

void DnArchiveSetAutoCommit(bool on) {
    ASSERT_TEXT(s_archive, "s_archive");
    ASSERT_TEXT(s_archiveRefCount, "s_archiveRefCount");
    FileArchiveSetAutoCommit(s_archive, on);
}

ExeArchive* DnArchiveGet() {
    ASSERT_TEXT(s_archiveInterface, "s_archiveInterface");
    ASSERT_TEXT(s_archiveRefCount, "s_archiveRefCount");
    return s_archiveInterface;
}

const char* DnArchiveGetFailure() {
    return s_archiveFailure;
}

const char* DnArchiveDescribeError(const char16_t* path, uint32_t error) {
    uint32_t attributes = OsGetFileAttributes(path);
    bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return "it is a folder";
    if (exists && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && error == FILE_ERROR_NOT_FOUND &&
        !OsPathTargetExists(path))
        return "it is a symbolic link to nothing";
    if (exists && (attributes & FILE_ATTRIBUTE_SYSTEM))
        return "it is not a regular file";
    switch (error) {
        case FILE_ERROR_DISK_FULL:
            return "no space left on the disk";
        case FILE_ERROR_SHARING:
            return "another program is using it";
        case FILE_ERROR_ACCESS:
            return exists && (attributes & FILE_ATTRIBUTE_READONLY)
                       ? "it is read-only"
                       : "no permission to write it, or its file system is read-only";
        case FILE_ERROR_PATH:
            return "its folder does not exist or cannot be reached";
        case FILE_ERROR_NOT_FOUND:
            return "it cannot be created";
        case EXE_ERROR_NOT_ARCHIVE:
            return "it is not an archive and cannot be replaced by one";
        default:
            return "it could not be read or written";
    }
}

int DnArchiveCheckCommit(char* why, unsigned chars) {
    uint32_t error = 0;
    switch (ExeArchiveGetCommitState(DnArchiveGet(), &error)) {
        case EXE_COMMIT_DONE:
            return 1;
        case EXE_COMMIT_PENDING:
            return 0;
        case EXE_COMMIT_FAILED:
            // The flush that names the cause of a failed write is on its way.
            if (!error)
                return 0;
            break;
    }
    const char16_t* path = s_archivePath;
    char native[MAX_PATH * 3];
    NativePath(path, native, sizeof(native));
    snprintf(why, chars, "the archive '%s' could not store the downloaded files: %s", native,
             error == FILE_ERROR_DISK_FULL || error == FILE_ERROR_ACCESS
                 ? DnArchiveDescribeError(path, error)
                 : "a write to the disk failed");
    return -1;
}

ExeArchive* DnArchiveGetSnapshot() {
    ASSERT_TEXT(s_archiveRefCount, "s_archiveRefCount");
    return s_snapshotInterface;
}

// --- Seeding ----------------------------------------------------------------------------

uint32_t DnArchiveSeedPercent(uint64_t done, uint64_t total, uint64_t sectionStart,
                              uint64_t discBytes, uint64_t seriesBytes) {
    if (!seriesBytes)
        return 0;
    float part = total ? float(done) / float(total) : 1.0f;
    float percent =
        (part * float(discBytes) / float(seriesBytes) + float(sectionStart) / float(seriesBytes)) *
        100;
    return percent >= 100 ? 100 : percent <= 0 ? 0 : uint32_t(percent);
}

namespace {

struct DiscInfo {
    uint64_t discBytes = 1;
    uint64_t seriesBytes = 1;
    uint32_t disc = 1;
    uint32_t discCount = 1;
    uint32_t chapter = 0;
};

uint64_t ReadU64(HProfile profile, const char16_t* key, unsigned position, uint64_t def) {
    const char16_t* text = ProfileGetString(profile, u"CDROM", key, nullptr, position);
    if (!text)
        return def;
    char narrow[32];
    StrToUtf8(narrow, text, sizeof(narrow));
    char* end = nullptr;
    unsigned long long value = std::strtoull(narrow, &end, 10);
    return end == narrow || narrow[0] == '-' ? def : uint64_t(value);
}

// Reads "..\CDROM.ini" of the source; false when it cannot be read.
bool ReadDiscInfo(const char16_t* source, DiscInfo* info) {
    char16_t path[MAX_PATH];
    PathCombine(path, source, u"..\\CDROM.ini", MAX_PATH);
    HProfile profile = ProfileCreate();
    bool read = ProfileAddFile(profile, path) && !ProfileReadFailed(profile);
    if (read) {
        info->discBytes = ReadU64(profile, u"Bytes", 0, 1);
        info->seriesBytes = ReadU64(profile, u"Bytes", 1, 1);
        info->disc = uint32_t(ReadU64(profile, u"Disc", 0, 1));
        info->discCount = uint32_t(ReadU64(profile, u"Disc", 1, 1));
        info->chapter = uint32_t(ReadU64(profile, u"Chapter", 0, 0));
    }
    ProfileClose(profile);
    return read;
}

class CSeedDlg : public DnDlg {
public:
    CSeedDlg() : DnDlg(DN_TITLE, DN_DLG_WIDTH, DN_DLG_HEIGHT, true) {
        ShowPage();
    }
    void OnCommand(uint32_t id) override {
        if (id == ID_SEED_OK)
            m_okPressed = true;
    }
    void OnDeviceArrival() override {
        m_deviceArrived = true;
    }
    void ShowPage() {
        RemoveControls();
        CDlgCtl* list[8] = {};
        unsigned count = 0;
        DnAddBackground(list, &count);
        list[count++] =
            new CDlgText(0, OsRect{28, 234, 484, 254}, DnTextGet(DN_TEXT_INSTALLING_ARCHIVE),
                         TEXT_LIGHT, DLG_TEXT_BOLD);
        list[count++] =
            new DnCtlPercentBar(ID_SEED_PERCENT, OsRect{28, 254, 484, 278}, TEXT_GREY, TEXT_LIGHT);
        // AddControls hands the list to the dialog, which owns it.
        // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
        list[count++] = new CDlgText(0, OsRect{56, 310, 484, 350}, DnTextGet(DN_TEXT_VIRUS_SCANNER),
                                     TEXT_LIGHT, DLG_TEXT_WRAP | DLG_TEXT_BOLD);
        // AddControls hands the list to the dialog, which owns it.
        // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks)
        AddControls(list);
    }
    // True when the player says disc is in; false when the window was closed.
    bool Prompt(unsigned disc) {
        if (s_prompt)
            return s_prompt(disc);
        char text[128];
        StrPrintf(text, sizeof(text), DnTextGet(DN_TEXT_INSERT_DISC), disc);
        if (!HasWindow()) {
            LogMsg(LOG_ERROR, "%s", text);
            return false;
        }
        CDlgCtl* list[4] = {};
        unsigned count = 0;
        static constexpr uint32_t s_colours[] = {0xFF737373, 0xFF737373, 0xFF7D7D7D, 0xFF7D7D7D};
        list[count++] = new DnCtlPattern(OsRect{0, 230, 512, 360}, 4, s_colours);
        list[count++] = new CDlgText(0, OsRect{28, 250, 484, 300}, text, TEXT_LIGHT,
                                     DLG_TEXT_WRAP | DLG_TEXT_SIZE2);
        list[count++] =
            new DnCtlButton(ID_SEED_OK, OsRect{350, 308, 484, 332}, DnTextGet(DN_TEXT_OK),
                            TEXT_GREY, TEXT_LIGHT, DLG_CTL_DEFAULT);
        AddControls(list);
        m_okPressed = m_deviceArrived = false;
        bool result = true;
        for (;;) {
            if (!Pump(false)) {
                result = false;
                break;
            }
            if (m_okPressed || m_deviceArrived)
                break;
            IoSleep(PROMPT_SLEEP_MS);
        }
        m_deviceArrived = false;
        if (HasWindow())
            ShowPage();
        return result;
    }

    uint32_t m_lastUpdate = 0;
    uint64_t m_sectionStart = 0;
    uint64_t m_discBytes = 0;
    uint64_t m_seriesBytes = 0;
    bool m_okPressed = false;
    bool m_deviceArrived = false;
};

bool SeedProgress(void* param, uint64_t done, uint64_t total) {
    auto* dlg = static_cast<CSeedDlg*>(param);
    uint32_t now = TimeGetMs();
    if (int32_t(now - dlg->m_lastUpdate) > int32_t(SEED_UPDATE_MS)) {
        dlg->SetControlValue(ID_SEED_PERCENT,
                             DnArchiveSeedPercent(done, total, dlg->m_sectionStart,
                                                  dlg->m_discBytes, dlg->m_seriesBytes));
        dlg->m_lastUpdate = now;
    }
    // Without a display there is no window whose closing could stop the copy.
    if (!dlg->HasWindow())
        return true;
    return dlg->Pump(false);
}

// One disc: its ini read and checked, its archive copied. 0 done, 1 more
// discs follow, -1 failed or given up.
int SeedDisc(CSeedDlg* dlg, const char16_t* source, unsigned disc, DiscInfo* series, bool* first) {
    DiscInfo info;
    for (;;) {
        if (!ReadDiscInfo(source, &info)) {
            if (!dlg->Prompt(disc))
                return -1;
            continue;
        }
        if (*first) {
            series->seriesBytes = info.seriesBytes;
            series->discCount = info.discCount;
            series->chapter = info.chapter;
            *first = false;
        }
        if (info.disc == disc && info.chapter == series->chapter)
            break;
        if (!dlg->Prompt(disc))
            return -1;
    }
    if (!series->seriesBytes || !series->discCount) {
        LogMsg(LOG_ERROR, "CDROM.ini: a series of %llu bytes on %u discs cannot be installed",
               (unsigned long long)series->seriesBytes, series->discCount);
        return -1;
    }
    if (dlg->m_sectionStart >= series->seriesBytes) {
        LogMsg(LOG_ERROR, "CDROM.ini: disc %u starts at byte %llu, past the series' %llu bytes",
               disc, (unsigned long long)dlg->m_sectionStart,
               (unsigned long long)series->seriesBytes);
        return -1;
    }

    char16_t name[MAX_PATH], path[MAX_PATH];
    if (disc > 1)
        StrPrintf(name, MAX_PATH, u"%s%u", ProgramGetAbbrev(), disc);
    else
        StrCopy(name, ProgramGetAbbrev(), MAX_PATH);
    PathSetDefaultExtension(name, name, u".dat", MAX_PATH);
    PathCombine(path, source, name, MAX_PATH);
    ASSERT_TEXT(s_archive, "s_archive");
    HArchive discArchive = nullptr;
    for (;;) {
        uint32_t error = 0;
        discArchive = FileArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_READ_ONLY, &error, nullptr);
        if (discArchive)
            break;
        LogMsg(LOG_ERROR, "Disc archive %S cannot be opened (error %u)", path, error);
        if (!dlg->Prompt(disc))
            return -1;
    }
    dlg->m_discBytes = info.discBytes;
    dlg->m_seriesBytes = series->seriesBytes;
    auto* src = static_cast<ExeArchive*>(FileGetLayerObject(HandleFrom(discArchive)));
    TArray<ArchiveFileInfo> files;
    ExeArchiveGetFiles(src, &files);
    bool canceled = false;
    ExeArchiveCopy(src, s_archiveInterface, &files, SeedProgress, dlg, &canceled);
    HandleClose(HandleFrom(discArchive));
    if (canceled)
        return -1;
    if (disc >= series->discCount)
        return 0;
    dlg->m_sectionStart += info.discBytes;
    return 1;
}

}  // namespace

bool DnArchiveSeed() {
    char16_t cdPath[MAX_PATH];
    if (s_sourceSet)
        StrCopy(cdPath, s_source, MAX_PATH);
    else
        InstallGetCdPath(cdPath, MAX_PATH);
    if (!cdPath[0])
        return true;
    CSeedDlg dlg;
    dlg.m_lastUpdate = TimeGetMs() - SEED_UPDATE_MS;
    DiscInfo series;
    bool first = true;
    int result = 1;
    for (unsigned disc = 1; result == 1; ++disc)
        result = SeedDisc(&dlg, cdPath, disc, &series, &first);
    if (result == 0)
        InstallSetChapter(series.chapter);
    return result == 0;
}
