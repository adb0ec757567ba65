// Standalone files of the archive file layer: a whole file read into one
// buffer at open, rewritten whole by ExeFileWrite through a write queue.
//
// Invariants:
// - At most one write of a file is in flight; a write that must wait for a
//   flush (flushBeforeIssue) is issued only after that flush completed.
// - While operations are queued the file holds one reference on itself and
//   each queued write one on its buffer.
// - The logical size is what the file is to hold; the written extent is the
//   highest end any write or truncation reached. Closing cuts the file to
//   the logical size when the extent went beyond it.
#include "Base/Os/ErrDump.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Exe/ExeArchiveInt.h"
#include "Base/Rtl/Log.h"

#include <cstring>

constexpr uint64_t FOUR_GB = uint64_t(1) << 32;
// Whole-file buffers stay below the allocator's limit.
constexpr uint64_t MAX_FILE_BYTES = 0x7ff00000;

ExeFile::~ExeFile() {
    ASSERT_TEXT(m_queue.empty(), "queued writes hold a reference");
    if (m_buffer)
        BufferRelease(m_buffer);
    if (m_conn)
        IoFileClose(m_conn,
                    m_writtenExtent > m_logicalSize ? m_logicalSize : IO_FILE_DONT_TRUNCATE);
}

static bool IsBusy(const ExeFile* file) {
    return file->m_flushCount || file->m_writeCount || !file->m_queue.empty();
}

static void IssueFlush(ExeFile* file, uint64_t truncateSize) {
    ObjectIoBegin(file);
    ++file->m_flushCount;
    IoFileFlush(file->m_conn, truncateSize, 1, 0);
}

// Steps 1 and 2 of the queue: a truncation or a write issued now.
static void IssueNow(ExeFile* file, FileBuffer* buffer, uint64_t offset, uint32_t bytes) {
    if (!buffer) {
        file->m_writtenExtent = offset;
        IssueFlush(file, offset);
        return;
    }
    ASSERT_TEXT(!file->m_writeCount, "one write of a file at a time");
    ObjectIoBegin(file);
    ++file->m_writeCount;
    if (offset + bytes > file->m_writtenExtent)
        file->m_writtenExtent = offset + bytes;
    BufferStartWrite(buffer, file, file->m_conn, offset, uint32_t(offset), bytes,
                     reinterpret_cast<uintptr_t>(file));
}

// buffer null: a truncation at offset.
static void IssueWrite(ExeFile* file, FileBuffer* buffer, bool flushBeforeIssue, uint64_t offset,
                       uint32_t bytes) {
    bool busy = IsBusy(file);
    if (!busy && (!buffer || !flushBeforeIssue)) {
        IssueNow(file, buffer, offset, bytes);
        return;
    }
    if (file->m_queue.empty())
        ExeAddRef(file);
    if (buffer)
        BufferAddRef(buffer);
    file->m_queue.push_back({offset, bytes, flushBeforeIssue && buffer, buffer});
    if (flushBeforeIssue && !busy)
        IssueFlush(file, IO_FILE_DONT_TRUNCATE);
}

void ExeFile::OnIo(uint32_t code, void*) {
    if (code == NOTIFY_FILE_FLUSH)
        --m_flushCount;
    else if (code == NOTIFY_FILE_WRITE)
        --m_writeCount;
    if (!m_queue.empty() && (code == NOTIFY_FILE_FLUSH || code == NOTIFY_FILE_WRITE)) {
        QueuedWrite head = m_queue.front();
        if (code == NOTIFY_FILE_WRITE && head.flushBeforeIssue) {
            IssueFlush(this, IO_FILE_DONT_TRUNCATE);
        } else if (!(code == NOTIFY_FILE_FLUSH && m_flushCount)) {
            m_queue.pop_front();
            IssueNow(this, head.buffer, head.offset, head.bytes);
            if (head.buffer)
                BufferRelease(head.buffer);
            if (m_queue.empty())
                ExeRelease(this);  // the I/O count still holds the object
        }
    }
    ObjectIoEnd(this);
}

ExeFile* ExeFileOpen(const char16_t* path, uint32_t flags, uint32_t* error) {
    ASSERT_TEXT(path && *path, "path");
    uint32_t localError;
    if (!error)
        error = &localError;
    *error = FILE_SUCCESS;
    CCritSectLock lock(ExeLayerLock());
    ExeThrottleWait();
    ExeFile* file;
    if (ExeObjectBase* found = ExeFindOpen(path)) {
        if (found->m_kind != KIND_STANDALONE) {
            *error = FILE_ERROR_SHARING;
            return nullptr;
        }
        if ((flags & EXE_OPEN_WRITE) && found->m_readOnlyConn) {
            *error = found->m_openError ? found->m_openError : FILE_ERROR_SHARING;
            return nullptr;
        }
        file = static_cast<ExeFile*>(found);
        ExeAddRef(file);
    } else {
        file = new ExeFile;
        file->m_kind = KIND_STANDALONE;
        if (!ExeObjectOpenConn(file, path, flags, error)) {
            ExeRelease(file);
            return nullptr;
        }
        if ((flags & EXE_OPEN_READ) && file->m_size > MAX_FILE_BYTES) {
            LogMsg(LOG_ERROR, "File '%S' is too large to be read whole (%llu bytes)", path,
                   (unsigned long long)file->m_size);
            *error = FILE_ERROR_ACCESS;
            ExeRelease(file);
            return nullptr;
        }
        file->m_logicalSize = file->m_writtenExtent = file->m_size;
        ExeEnterOpenTable(file);
    }
    if ((flags & EXE_OPEN_READ) && !file->m_buffer) {
        if (file->m_size > MAX_FILE_BYTES) {
            *error = FILE_ERROR_ACCESS;
            ExeRelease(file);
            return nullptr;
        }
        file->m_buffer = BufferNew(uint32_t(file->m_size));
        if (file->m_size)
            BufferStartRead(file->m_buffer, file, file->m_conn, 0, uint32_t(file->m_size));
    }
    return file;
}

void ExeFileRelease(ExeFile* file) {
    ASSERT_TEXT(file, "file");
    CCritSectLock lock(ExeLayerLock());
    ExeRelease(file);
}

bool ExeFileDelete(const char16_t* path, uint32_t* error) {
    ASSERT_TEXT(path && *path, "path");
    uint32_t localError;
    if (!error)
        error = &localError;
    CCritSectLock lock(ExeLayerLock());
    if (ExeFindOpen(path)) {
        *error = FILE_ERROR_SHARING;
        return false;
    }
    if (!OsDeleteFile(path)) {
        *error = FILE_ERROR_ACCESS;
        return false;
    }
    *error = FILE_SUCCESS;
    return true;
}

uint64_t ExeFileGetTime(ExeFile* file) {
    ASSERT_TEXT(file, "file");
    CCritSectLock lock(ExeLayerLock());
    return file->m_time;
}

bool ExeFileIsReady(ExeFile* file) {
    ASSERT_TEXT(file, "file");
    CCritSectLock lock(ExeLayerLock());
    return !file->m_buffer || file->m_buffer->m_op != OP_READING;
}

const uint8_t* ExeFileLock(ExeFile* file, uint32_t* bytes) {
    ASSERT_TEXT(file && bytes, "file && bytes");
    CCritSectLock lock(ExeLayerLock());
    ASSERT_TEXT(file->m_buffer, "m_buffer");
    FileBuffer* buffer = file->m_buffer;
    BufferLock(buffer);
    while (buffer->m_op == OP_READING)
        ExeWaitForCompletion();
    *bytes = buffer->m_totalBytes;
    return buffer->Data();
}

uint32_t ExeFileWrite(ExeFile* file, const void* data, uint32_t bytes, bool safe) {
    ASSERT_TEXT(file, "file");
    ASSERT_TEXT(data || !bytes, "data");
    CCritSectLock lock(ExeLayerLock());
    ASSERT_TEXT(!file->m_readOnlyConn, "writes need a file opened for writing");
    ExeThrottleWait();
    if (file->m_buffer)
        BufferRelease(file->m_buffer);  // lockers keep theirs
    FileBuffer* buffer = BufferNew(bytes);
    if (bytes)
        memcpy(buffer->Data(), data, bytes);
    file->m_buffer = buffer;
    uint64_t oldSize = file->m_logicalSize;
    if (!safe || bytes == oldSize) {
        if (bytes)
            IssueWrite(file, buffer, false, 0, bytes);
    } else if (bytes < oldSize || oldSize >= FOUR_GB) {
        if (bytes)
            IssueWrite(file, buffer, false, 0, bytes);
        IssueWrite(file, nullptr, false, bytes, 0);
    } else {
        // Longer: the new tail first, then (after a flush) the old part, so
        // a crash leaves either the old bytes or a file that is whole.
        IssueWrite(file, buffer, false, oldSize, uint32_t(bytes - oldSize));
        if (oldSize)
            IssueWrite(file, buffer, true, 0, uint32_t(oldSize));
    }
    file->m_logicalSize = bytes;
    return 0;
}

void ExeFileFlushWait(ExeFile* file) {
    ASSERT_TEXT(file, "file");
    CCritSectLock lock(ExeLayerLock());
    ExeAddRef(file);
    while (IsBusy(file))
        ExeWaitForCompletion();
    ExeFlushAndWait(file);
    ExeRelease(file);
}

const char16_t* ExeFileToWideText(const void* data, uint32_t bytes, uint32_t* outBytes) {
    ASSERT_TEXT(data, "data");
    uint32_t localBytes;
    if (!outBytes)
        outBytes = &localBytes;
    const auto* p = static_cast<const uint8_t*>(data);
    if (bytes >= 2 && p[0] == 0xff && p[1] == 0xfe) {
        *outBytes = bytes;
        return reinterpret_cast<const char16_t*>(data);
    }
    CCritSectLock lock(ExeLayerLock());
    FileBuffer* result;
    if (bytes >= 2 && p[0] == 0xfe && p[1] == 0xff) {
        result = BufferNew(bytes);
        for (uint32_t i = 0; i + 1 < bytes; i += 2) {
            result->Data()[i] = p[i + 1];
            result->Data()[i + 1] = p[i];
        }
        if (bytes & 1)
            result->Data()[bytes - 1] = p[bytes - 1];
    } else {
        ASSERT_TEXT(bytes < 0x3ff00000, "text fits the allocator's limit");
        result = BufferNew(2 * bytes + 2);
        auto* wide = reinterpret_cast<char16_t*>(result->Data());
        wide[0] = 0xfeff;
        // The contents are followed by a zero byte, so bytes + 1 characters
        // convert the terminator too.
        OsStrAnsiToWide(wide + 1, reinterpret_cast<const char*>(p), bytes + 1);
    }
    BufferUnlock(BufferFromData(data));
    BufferLock(result);
    BufferRelease(result);  // the lock keeps it
    *outBytes = result->m_totalBytes;
    return reinterpret_cast<const char16_t*>(result->Data());
}
