// The archive as a file source: stream 0 of each file id, read through the
// archive file layer, opened read-only so that a running client's archive
// can be served without disturbing it.
#include "Apps/vhfileserver/FileServer.h"

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Exe/ArchiveFormat.h"
#include "Base/Rtl/Exe/ExeArchive.h"

#include <climits>
#include <cstdlib>

namespace {

// Owns the archive handle and releases it when destroyed. m_generated doubles as a flag: when it
// is not empty, the dependency table comes from memory and the archive is not asked for it.
class CFsArchiveSource : public IFsFileSource {
public:
    CFsArchiveSource(ExeArchive* archive, uint32_t programFileId)
        : m_archive(archive), m_programFileId(programFileId) {
        if (ExeArchiveFileExists(m_archive, FS_DEPEND_FILE_ID, 0))
            return;
        TArray<ExeArchiveIdInfo> ids;
        ExeArchiveGetIds(m_archive, &ids);
        std::vector<uint32_t> fileIds;
        // Read opens stream 0 only, so ids that have just other streams stay out of the table, and
        // an id with several streams is listed once.
        for (unsigned i = 0; i < ids.Count(); ++i)
            if (ids[i].stream == 0)
                fileIds.push_back(ids[i].fileId);
        // Holds at least the four leading bytes even when no id qualifies, so it is never empty
        // here.
        m_generated = FsBuildDependTable(fileIds);
    }
    ~CFsArchiveSource() override {
        ExeArchiveRelease(m_archive);
    }

    bool Read(uint32_t fileId, std::vector<uint8_t>* content) override {
        if (fileId == FS_DEPEND_FILE_ID && !m_generated.empty()) {
            *content = m_generated;
            return true;
        }
        ExeStream* opened = nullptr;
        if (!fileId || !ExeArchiveFileOpen(m_archive, fileId, 0, EXE_OPEN_READ, &opened))
            return false;
        uint32_t bytes = 0;
        const uint8_t* data = ExeArchiveFileLock(opened, &bytes);
        // A corrupt file is reported like a missing one. The contents are copied before the
        // unlock, and unlock and release run in both cases.
        bool good = !ExeArchiveFileIsCorrupt(opened);
        if (good)
            content->assign(data, data + bytes);
        ExeFileUnlock(data);
        ExeArchiveFileRelease(m_archive, &opened);
        return good;
    }
    // A compressed stream of the archive is sent as it is stored: its bytes
    // before the archive's size trailer.
    bool ReadStored(uint32_t fileId, std::vector<uint8_t>* content,
                    std::vector<uint8_t>* packed) override {
        packed->clear();
        uint32_t size = 0;
        ExeStream* opened = nullptr;
        // Id 0 and a generated table have no stream to look up; Read below deals with both.
        if (fileId && !(fileId == FS_DEPEND_FILE_ID && !m_generated.empty()) &&
            ExeArchiveFileOpen(m_archive, fileId, 0, EXE_OPEN_READ, &opened) && opened) {
            uint32_t bytes = 0;
            uint16_t extra = 0;
            const uint8_t* raw = ExeArchiveFileLockRaw(opened, &bytes, &extra);
            // The raw bytes count as a compressed stream only when they end in a size record that
            // parses; size then holds the uncompressed length it states.
            if (extra == TRAILER_SIZE_RECORD_BYTES && bytes > extra &&
                ArchiveTrailerParse(raw + bytes - extra, extra, &size) == TRAILER_OK)
                packed->assign(raw, raw + bytes - extra);
            ExeFileUnlock(raw);
            ExeArchiveFileRelease(m_archive, &opened);
        }
        bool found = Read(fileId, content);
        // The recorded length must match what Read unpacked; otherwise the packed form is dropped
        // and the caller compresses the contents itself.
        if (!found || size != content->size())
            packed->clear();
        return found;
    }
    uint32_t DependFileId() override {
        // Announced in every case, since the table is either in the archive or generated.
        return FS_DEPEND_FILE_ID;
    }
    uint32_t ProgramFileId() override {
        return m_programFileId;
    }

private:
    ExeArchive* m_archive;
    uint32_t m_programFileId;
    std::vector<uint8_t> m_generated;  // empty when the archive holds a table
};

}  // namespace

IFsFileSource* FsOpenArchiveSource(const char* path, uint32_t programFileId, std::string* error) {
    char full[PATH_MAX];
    // realpath makes the path absolute, resolves links and fails when the file does not exist.
    if (!realpath(path, full)) {
        *error = "no such file";
        return nullptr;
    }
    char16_t widePath[4096];
    if (!OsPathFromNative(widePath, full, 4096)) {
        *error = "unusable path";
        return nullptr;
    }
    uint32_t code = 0;
    ExeArchive* archive =
        ExeArchiveOpen(widePath, EXE_OPEN_READ | EXE_OPEN_READ_ONLY, &code, nullptr);
    if (!archive) {
        *error = code == EXE_ERROR_NOT_ARCHIVE ? "not an archive"
                                               : "cannot open (error " + std::to_string(code) + ")";
        return nullptr;
    }
    // The source takes over the archive, and the caller has to delete the source.
    return new CFsArchiveSource(archive, programFileId);
}
