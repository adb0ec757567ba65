// File handles over the archive file layer: a checked front end. Each
// handle owns one file object that holds exactly one of an archive (for an
// HArchive or an archive stream) or a standalone file, and returns what it
// holds to the layer when the last reference goes.
#include "Base/Rtl/Exe/File.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/Io.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/FileText.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

#include <atomic>
#include <cstring>

namespace {

// HFile and HArchive objects are both created under this one key, so a matching key does not tell
// an archive from a stream; the checks of m_archive and m_fileId further on do that.
constexpr uint32_t FILE_KEY = HandleKey("file");
// An id path holds id - 1 as two base-65280 digits, low digit first, each raised by 256. Digits
// 0..65279 thus become characters 256..65535, which uses the whole upper range of a char16_t and
// can produce neither the terminator nor an ASCII character.
constexpr uint32_t ID_CHARS_PER_DIGIT = 65280;
constexpr char16_t ID_CHAR_BASE = 256;

class CFileObject;

// Neither pointer adds a reference, so being default or mounted does not keep an archive open:
// whoever registers it has to hold the handle for as long as it should be searched.
struct Mounts {
    CFileObject* defaultArchive = nullptr;
    TArray<CFileObject*> mounted;
};

// The object is allocated once and not deleted, so a CFileObject destroyed during static teardown
// can still look itself up here.
Mounts& GetMounts() {
    static Mounts* s_mounts = new Mounts;
    return *s_mounts;
}

bool PropIsDefault() {
    return PropContextGet() == nullptr;
}

// The object takes one of three shapes: m_archive with m_fileId 0 is a whole archive, m_archive
// with a nonzero m_fileId is one stream in it, and m_standalone alone is a disk file. The
// destructor picks its release calls by the same distinction.
class CFileObject : public CHandleObject {
public:
    ExeArchive* m_archive = nullptr;
    ExeFile* m_standalone = nullptr;
    uint32_t m_fileId = 0;
    uint8_t m_stream = 0;
    uint32_t m_flags = 0;
    // Null is a legal value: FileIsReady accepts it, while FileLock insists on a stream. FileWrite
    // passes the address of this field to the layer, and the destructor hands back what it holds
    // by then.
    ExeStream* m_opened = nullptr;
    // Counts FileLock calls not yet matched by FileUnlock; it is atomic so that threads sharing a
    // handle do not lose a count.
    std::atomic<int> m_lockCount{0};

    void CheckKind() const {
        ASSERT_TEXT((m_archive != nullptr) != (m_standalone != nullptr),
                    "(m_archive != NULL) != (m_standalone != NULL)");
    }

protected:
    ~CFileObject() override {
        ASSERT_TEXT(!m_lockCount, "!m_lockCount");
        Mounts& mounts = GetMounts();
        bool isDefault = mounts.defaultArchive == this;
        int mountIndex = -1;
        for (unsigned i = 0; i < mounts.mounted.Count(); ++i)
            if (mounts.mounted[i] == this)
                mountIndex = int(i);
        // Ordinary files and streams are in neither place, so a thread with a property context may
        // close them. The assertion concerns only the closing of a registered archive, which
        // changes the shared state.
        if (isDefault || mountIndex >= 0) {
            ASSERT_TEXT(PropIsDefault(), "PropIsDefault()");
            if (isDefault)
                mounts.defaultArchive = nullptr;
            if (mountIndex >= 0) {
                // The later entries move down one place because their order is the search order:
                // taking B out of [A, B, C] leaves [A, C], with C still searched before A.
                for (unsigned i = unsigned(mountIndex); i + 1 < mounts.mounted.Count(); ++i)
                    mounts.mounted[i] = mounts.mounted[i + 1];
                mounts.mounted.Trim(mounts.mounted.Count() - 1);
            }
        }
        if (m_archive && m_fileId) {
            // The stream is released while this object's own archive reference still holds the
            // archive; in the opposite order the archive could already be gone.
            ExeArchiveFileRelease(m_archive, &m_opened);
            ExeArchiveRelease(m_archive);
        } else if (m_archive) {
            ExeArchiveRelease(m_archive);
        } else {
            ASSERT_TEXT(m_standalone, "m_standalone");
            ExeFileRelease(m_standalone);
        }
    }
};

CFileObject* GetFile(HFile file) {
    auto* object = static_cast<CFileObject*>(HandleGetObject(HandleFrom(file), FILE_KEY));
    ASSERT_TEXT(object, "filePtr");
    object->CheckKind();
    return object;
}

// Null archive handle: the default archive.
CFileObject* GetArchive(HArchive archive) {
    CFileObject* object =
        archive ? static_cast<CFileObject*>(HandleGetObject(HandleFrom(archive), FILE_KEY))
                : GetMounts().defaultArchive;
    // A null handle with no default set also stops here, so functions that accept a null archive
    // need a default. FileOpenArchive tests for that case before calling.
    ASSERT_TEXT(object, "archivePtr");
    ASSERT_TEXT(object->m_archive, "m_archive");
    return object;
}

HFile OpenInArchive(CFileObject* source, uint32_t fileId, uint8_t stream, uint32_t flags) {
    ASSERT_TEXT(source->m_archive, "m_archive");
    ExeStream* opened = nullptr;
    // A refused open is an ordinary result and gives null, which lets FileOpenArchive go on to the
    // next archive. The checks after it are for caller mistakes.
    if (!ExeArchiveFileOpen(source->m_archive, fileId, stream, flags, &opened))
        return nullptr;
    ASSERT_TEXT(source->m_archive, "source.m_archive");
    ASSERT_TEXT(fileId, "fileId");
    // A stream may not ask for more access than its archive handle has. With an archive opened for
    // reading (1) and a stream for writing (2), 2 & 3 & ~1 leaves 2 and the assertion fires;
    // FILE_OPEN_SAFE is masked out and not compared.
    ASSERT_TEXT(!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE) & ~source->m_flags),
                "!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE) & ~source.m_flags)");
    auto* object = new CFileObject;
    // The stream takes its own archive reference, paired with ExeArchiveRelease in the destructor,
    // so it stays usable after the HArchive is closed.
    ExeArchiveAddRef(source->m_archive);
    object->m_archive = source->m_archive;
    object->m_fileId = fileId;
    object->m_stream = stream;
    object->m_flags = flags;
    object->m_opened = opened;
    return HandleAs<HFile>(HandleCreate(object, "HFile", FILE_KEY));
}

bool MakeAbsolute(const char16_t* path, char16_t* dst, uint32_t* error) {
    if (PathFromString(dst, path, MAX_PATH))
        return true;
    if (error)
        *error = FILE_ERROR_PATH;
    return false;
}

// The text store of profiles and response files (FileText.h): an
// archive-id path reads and writes the default archive (reads search the
// mounts too); any other path the disk. Without a default archive an id path
// is a missing file.
bool TextReadAll(const char16_t* path, TArray<uint8_t>* data, FileTextIdentity* identity) {
    uint8_t stream = 0;
    uint32_t fileId = ExtractArchiveFileId(path, &stream);
    if (!fileId)
        return FileTextDiskStore()->readAll(path, data, identity);
    // Testing for the default first makes a missing archive a quiet not-found result;
    // FileOpenArchive would write a log line for it.
    HFile file = GetMounts().defaultArchive
                     ? FileOpenArchive(nullptr, fileId, stream, FILE_OPEN_READ, nullptr)
                     : nullptr;
    if (!file) {
        OsSetLastError(OS_ERROR_FILE_NOT_FOUND);
        return false;
    }
    uint32_t bytes = 0;
    const uint8_t* contents = FileLock(file, &bytes);
    // The bytes are copied because the locked pointer is valid only until FileUnlock. An empty
    // stream sets the count to 0 and skips the memcpy.
    data->SetCountExact(bytes);
    if (bytes)
        memcpy(data->Ptr(), contents, bytes);
    FileUnlock(file, contents);
    HandleClose(HandleFrom(file));
    // No disk file has device ~0: an archive stream never matches one.
    if (identity)
        *identity = {~uint64_t(0), uint64_t(fileId) << 8 | stream};
    return true;
}

bool TextWriteAll(const char16_t* path, const void* data, size_t bytes) {
    uint8_t stream = 0;
    uint32_t fileId = ExtractArchiveFileId(path, &stream);
    if (!fileId)
        return FileTextDiskStore()->writeAll(path, data, bytes);
    CFileObject* target = GetMounts().defaultArchive;
    // Mounts are not considered for writing. The handle must have been opened with write access
    // and the archive itself must report that it is writable.
    if (!target || !(target->m_flags & FILE_OPEN_WRITE) ||
        !ExeArchiveIsWritable(target->m_archive)) {
        OsSetLastError(OS_ERROR_ACCESS_DENIED);
        return false;
    }
    // The largest accepted size is 2147483647 bytes, so the cast to uint32_t below cannot cut
    // anything off.
    if (bytes > UINT32_MAX / 2) {
        OsSetLastError(OS_ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    // No HFile is made for this write, so no destructor will release the stream that the layer may
    // leave in opened; that is done by hand below.
    ExeStream* opened = nullptr;
    ExeArchiveFileWrite(target->m_archive, fileId, stream, data, uint32_t(bytes), 0, &opened);
    if (opened)
        ExeArchiveFileRelease(target->m_archive, &opened);
    // No result is taken from the write call itself; success is judged by the state of the archive
    // afterwards.
    return ExeArchiveIsHealthy(target->m_archive);
}

}  // namespace

// --- Id paths ------------------------------------------------------------------------

void FileIdToPathStream(uint32_t fileId, uint32_t stream, char16_t dst[FILE_ID_PATH_CHARS]) {
    ASSERT_TEXT(fileId, "fileId");
    ASSERT_TEXT(fileId <= FILE_ID_MAX, "file ids fit two path characters");
    // Id 1 gives the characters 256, 256. Id 65281 gives (65280 % 65280) + 256 = 256 and 65280 /
    // 65280 + 256 = 257. Subtracting 1 first lets FILE_ID_MAX fit, and is why id 0 has no path.
    dst[0] = char16_t((fileId - 1) % ID_CHARS_PER_DIGIT + ID_CHAR_BASE);
    dst[1] = char16_t((fileId - 1) / ID_CHARS_PER_DIGIT + ID_CHAR_BASE);
    // Only the low eight bits of the stream count, and stream 0 is written as a two-character
    // path.
    if (stream & 0xff) {
        dst[2] = char16_t(ID_CHAR_BASE + (stream & 0xff));
        dst[3] = 0;
    } else {
        dst[2] = 0;
    }
}

void FileIdToPath(uint32_t fileId, char16_t dst[FILE_ID_PATH_CHARS]) {
    FileIdToPathStream(fileId, 0, dst);
}

uint32_t ExtractArchiveFileId(const char16_t* path, uint8_t* stream) {
    ASSERT_TEXT(path, "data");
    // The order of the tests keeps reads inside short strings: an empty path fails on its first
    // character and a one-character path on its terminator, so path[2] is read only after two
    // nonzero characters.
    if (path[0] < ID_CHAR_BASE || path[1] < ID_CHAR_BASE)
        return 0;
    uint8_t found = 0;
    if (path[2]) {
        // The third character carries the stream as 256 + stream, so 511 is the highest accepted,
        // and a fourth character means this is no id path.
        if (path[2] < ID_CHAR_BASE || path[2] > ID_CHAR_BASE + 255 || path[3])
            return 0;
        found = uint8_t(path[2] - ID_CHAR_BASE);
    }
    // Characters above the encodable range would give ids beyond the limit.
    if (path[0] >= ID_CHAR_BASE + ID_CHARS_PER_DIGIT ||
        path[1] >= ID_CHAR_BASE + ID_CHARS_PER_DIGIT)
        return 0;
    if (stream)
        *stream = found;
    // The constant undoes both offsets and the id - 1 step: 256 * 65280 + 256 - 1 = 0xff00ff. For
    // the characters 256, 257 this is 256 + 16776960 - 16711935 = 65281. The largest sum,
    // 4278190335, still fits in 32 bits.
    return uint32_t(path[0]) + uint32_t(path[1]) * ID_CHARS_PER_DIGIT - 0xff00ffu;
}

void FileDisplayName(const char16_t* path, char16_t* dst, unsigned dstChars) {
    ASSERT_TEXT(path, "path");
    if (uint32_t fileId = ExtractArchiveFileId(path, nullptr))
        StrPrintf(dst, dstChars, u"%#08x", fileId);
    else
        StrCopy(dst, path, dstChars);
}

// --- Opening -------------------------------------------------------------------------

HFile FileOpenArchive(HArchive archive, uint32_t fileId, uint8_t stream, uint32_t flags,
                      uint32_t* error) {
    ASSERT_TEXT(fileId, "fileId");
    // An id path may come from data (a map name, a response file) before any
    // archive is open: that is a file that cannot be opened, not a fault.
    if (!archive && !GetMounts().defaultArchive) {
        LogMsg(LOG_ERROR, "File %#08x: no archive is open", fileId);
        if (error)
            *error = FILE_ERROR_NOT_FOUND;
        return nullptr;
    }
    CFileObject* source = GetArchive(archive);
    if (HFile file = OpenInArchive(source, fileId, stream, flags))
        return file;
    // Only a read through the default falls back to the mounts. A named archive is searched alone,
    // and a write must not land in a mounted archive.
    if (!archive && !(flags & FILE_OPEN_WRITE)) {
        Mounts& mounts = GetMounts();
        // The decrement inside the test walks from Count() - 1 down to 0 and does nothing for an
        // empty list, without the unsigned index wrapping inside the body.
        for (unsigned i = mounts.mounted.Count(); i-- > 0;)
            if (HFile file = OpenInArchive(mounts.mounted[i], fileId, stream, flags))
                return file;
    }
    if (error)
        *error = FILE_ERROR_NOT_FOUND;
    return nullptr;
}

HFile FileOpenId(uint32_t fileId, uint32_t flags, uint32_t* error) {
    return FileOpenArchive(nullptr, fileId, 0, flags, error);
}

HFile FileOpen(const char16_t* path, uint32_t flags, uint32_t* error) {
    ASSERT_TEXT(path, "path");
    uint8_t stream = 0;
    if (uint32_t fileId = ExtractArchiveFileId(path, &stream))
        return FileOpenArchive(nullptr, fileId, stream, flags, error);
    char16_t full[MAX_PATH];
    if (!MakeAbsolute(path, full, error))
        return nullptr;
    // On this disk route *error is stored on success as well, while the id route leaves it
    // untouched when the open succeeds. Callers should therefore judge success by the returned
    // handle.
    uint32_t localError = 0;
    ExeFile* standalone = ExeFileOpen(full, flags, &localError);
    if (error)
        *error = localError;
    if (!standalone)
        return nullptr;
    auto* object = new CFileObject;
    object->m_standalone = standalone;
    // The flags are kept for later calls: FileLock and FileWrite check the access bits, and
    // FileWrite reads FILE_OPEN_SAFE from here.
    object->m_flags = flags;
    return HandleAs<HFile>(HandleCreate(object, "HFile", FILE_KEY));
}

HArchive FileArchiveOpen(const char16_t* path, uint32_t flags, uint32_t* error,
                         ArchiveRepairProc progress) {
    ASSERT_TEXT(path, "path");
    ASSERT_TEXT(!ExtractArchiveFileId(path, nullptr), "!ExtractArchiveFileId(path, nullptr)");
    char16_t full[MAX_PATH];
    if (!MakeAbsolute(path, full, error))
        return nullptr;
    uint32_t localError = 0;
    ExeArchive* archive = ExeArchiveOpen(full, flags, &localError, progress);
    if (error)
        *error = localError;
    if (!archive)
        return nullptr;
    // The object takes over the reference that ExeArchiveOpen returned, so none is added. m_fileId
    // stays 0, which marks it as the archive itself.
    auto* object = new CFileObject;
    object->m_archive = archive;
    object->m_flags = flags;
    return HandleAs<HArchive>(HandleCreate(object, "HArchive", FILE_KEY));
}

void FileArchiveSetDefault(HArchive archive) {
    auto* object = static_cast<CFileObject*>(HandleGetObject(HandleFrom(archive), FILE_KEY));
    ASSERT_TEXT(object, "archivePtr");
    ASSERT_TEXT(object->m_archive, "m_archive");
    ASSERT_TEXT(PropIsDefault(), "PropIsDefault()");
    // This replaces any earlier default without closing it; that archive remains with the holder
    // of its handle.
    GetMounts().defaultArchive = object;
    // From here on text reads and writes understand id paths. The store stays installed after the
    // default archive is closed, which is why TextReadAll and TextWriteAll check for a default on
    // each call.
    static const FileTextStore s_textStore{TextReadAll, TextWriteAll};
    FileTextSetStore(&s_textStore);
}

bool FileArchiveHasDefault() {
    return GetMounts().defaultArchive != nullptr;
}

void FileArchiveMount(HArchive archive) {
    auto* object = static_cast<CFileObject*>(HandleGetObject(HandleFrom(archive), FILE_KEY));
    ASSERT_TEXT(object, "archivePtr");
    ASSERT_TEXT(object->m_archive, "m_archive");
    ASSERT_TEXT(PropIsDefault(), "PropIsDefault()");
    GetMounts().mounted.Add(object);
}

// --- Reading and writing ------------------------------------------------------------------

bool FileIsReady(HFile file) {
    CFileObject* object = GetFile(file);
    ASSERT_TEXT(object->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    if (object->m_archive) {
        ASSERT_TEXT(object->m_fileId, "m_fileId");
        // With no stream object there is no read to wait for, so the handle counts as ready.
        return !object->m_opened || ExeArchiveFileIsReady(object->m_opened);
    }
    return ExeFileIsReady(object->m_standalone);
}

const uint8_t* FileLock(HFile file, uint32_t* bytes) {
    CFileObject* object = GetFile(file);
    ASSERT_TEXT(bytes, "bytes");
    ASSERT_TEXT(object->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    // Counted before the layer call, which may wait, so closing the handle in the meantime trips
    // the destructor's assertion.
    ++object->m_lockCount;
    if (object->m_archive) {
        ASSERT_TEXT(object->m_fileId, "m_fileId");
        ASSERT_TEXT(object->m_opened, "a stream opened for reading exists");
        return ExeArchiveFileLock(object->m_opened, bytes);
    }
    return ExeFileLock(object->m_standalone, bytes);
}

// The raw byte count goes in by value and the same variable is handed over as the output for the
// converted size. The lock is still held on return, so the caller owes a FileUnlock.
const char16_t* FileLockText(HFile file, uint32_t* bytes) {
    const uint8_t* data = FileLock(file, bytes);
    return ExeFileToWideText(data, *bytes, bytes);
}

void FileUnlock(HFile file, const void* data) {
    CFileObject* object = GetFile(file);
    ASSERT_TEXT(object->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
    ASSERT_TEXT(object->m_lockCount > 0, "m_lockCount");
    --object->m_lockCount;
    ExeFileUnlock(data);
}

void FileWrite(HFile file, const void* buffer, uint32_t bytes) {
    CFileObject* object = GetFile(file);
    ASSERT_TEXT(buffer, "buffer");
    ASSERT_TEXT(object->m_flags & FILE_OPEN_WRITE, "m_flags & FILE_OPEN_WRITE");
    if (object->m_standalone) {
        ExeFileWrite(object->m_standalone, buffer, bytes, (object->m_flags & FILE_OPEN_SAFE) != 0);
        return;
    }
    ASSERT_TEXT(object->m_fileId, "m_fileId");
    // The address of m_opened is passed so that a stream the write leaves there stays with the
    // handle and is released with it.
    ExeArchiveFileWrite(object->m_archive, object->m_fileId, object->m_stream, buffer, bytes, 0,
                        &object->m_opened);
}

// For a stream this is the time of the whole archive, so all streams of one archive report the
// same time.
uint64_t FileGetTime(HFile file) {
    CFileObject* object = GetFile(file);
    return object->m_archive ? ExeArchiveGetTime(object->m_archive)
                             : ExeFileGetTime(object->m_standalone);
}

// No reference is added for the caller, so the handle must be kept open while the pointer is in
// use.
void* FileGetLayerObject(HHandle handle) {
    auto* object = static_cast<CFileObject*>(HandleGetObject(handle, FILE_KEY));
    ASSERT_TEXT(object, "archivePtr");
    object->CheckKind();
    return object->m_archive ? static_cast<void*>(object->m_archive)
                             : static_cast<void*>(object->m_standalone);
}

// --- Queries by id ---------------------------------------------------------------------------

bool FileExists(HArchive archive, uint32_t fileId, uint8_t stream) {
    CFileObject* object = GetArchive(archive);
    ASSERT_TEXT(fileId, "fileId");
    if (ExeArchiveFileExists(object->m_archive, fileId, stream))
        return true;
    // The search follows the rule for read opens: a named archive answers for itself, and only a
    // null handle goes on to the mounts.
    if (archive)
        return false;
    Mounts& mounts = GetMounts();
    for (unsigned i = mounts.mounted.Count(); i-- > 0;)
        if (ExeArchiveFileExists(mounts.mounted[i]->m_archive, fileId, stream))
            return true;
    return false;
}

// The path must be an id path; any other path trips the assertion instead of returning false.
bool FileExistsPath(HArchive archive, const char16_t* path) {
    uint8_t stream = 0;
    uint32_t fileId = ExtractArchiveFileId(path, &stream);
    ASSERT_TEXT(fileId, "fileId");
    return FileExists(archive, fileId, stream);
}

bool FileQueryIdRange(HArchive archive, uint32_t fileId, uint32_t* lowestFileId,
                      uint32_t* highestFileId) {
    CFileObject* object = GetArchive(archive);
    ASSERT_TEXT(fileId, "fileId");
    ASSERT_TEXT(lowestFileId, "lowestFileId");
    ASSERT_TEXT(highestFileId, "highestFileId");
    *lowestFileId = *highestFileId = 0;
    if (ExeArchiveFileQuery(object->m_archive, fileId, lowestFileId, highestFileId))
        return true;
    if (archive)
        return false;
    Mounts& mounts = GetMounts();
    // Mounts are asked here in the order they were added, the reverse of FileOpenArchive and
    // FileExists. The first archive that answers supplies both limits; ranges are not merged.
    for (unsigned i = 0; i < mounts.mounted.Count(); ++i)
        if (ExeArchiveFileQuery(mounts.mounted[i]->m_archive, fileId, lowestFileId, highestFileId))
            return true;
    return false;
}

// A null handle deletes from the default archive alone. If a mount holds the same id, FileExists
// and reads through the default still find it there.
bool FileDelete(HArchive archive, uint32_t fileId) {
    CFileObject* object = GetArchive(archive);
    ASSERT_TEXT(fileId, "fileId");
    return ExeArchiveFileDelete(object->m_archive, fileId);
}

bool FileDeletePath(const char16_t* path, uint32_t* error) {
    ASSERT_TEXT(path, "path");
    // The stream part of the path is dropped, since the layer's delete takes just the file id.
    if (uint32_t fileId = ExtractArchiveFileId(path, nullptr)) {
        CFileObject* object = GetArchive(nullptr);
        if (ExeArchiveFileDelete(object->m_archive, fileId))
            return true;
        if (error)
            *error = FILE_ERROR_NOT_FOUND;
        return false;
    }
    char16_t full[MAX_PATH];
    if (!MakeAbsolute(path, full, error))
        return false;
    return ExeFileDelete(full, error);
}

void FileArchiveSetAutoCommit(HArchive archive, bool on) {
    ExeArchiveSetAutoCommit(GetArchive(archive)->m_archive, on);
}

bool FileArchiveFlush(HArchive archive) {
    // A null handle means the default archive, as in FileArchiveSetAutoCommit, and GetArchive
    // asserts that one is set.
    return ExeArchiveFlush(GetArchive(archive)->m_archive);
}
