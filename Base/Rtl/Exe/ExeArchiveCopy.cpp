// ExeArchiveCopy: brings into one archive the contents another archive has
// and it lacks, in the source's file order, with bounded memory in flight.
//
// Each content is copied stream by stream under a temporary id (its highest
// id with ARCHIVE_TEMP_ID_BIT) and linked to its real ids only after its
// last stream arrived, so an interrupted copy never leaves a content with
// streams missing under a real id. Changes are committed once at the end.
#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Exe/ExeArchiveInt.h"

#include <algorithm>

constexpr uint8_t COPY_STREAM = 1;  // dst lacks this stream
constexpr uint8_t COPY_RELINK = 2;  // last stream of its content: link after copying it

static bool ByIdAndStream(const ArchiveFileInfo& a, const ArchiveFileInfo& b) {
    if (a.minFileId != b.minFileId)
        return a.minFileId < b.minFileId;
    return a.stream < b.stream;
}

static bool ByOffset(const ArchiveFileInfo& a, const ArchiveFileInfo& b) {
    if (a.offset != b.offset)
        return a.offset < b.offset;
    return ByIdAndStream(a, b);
}

// Sets the copy flags of src (sorted by id and stream) against dst; returns
// the bytes to copy.
static uint64_t MarkCopies(ArchiveFileInfo* src, unsigned srcCount, const ArchiveFileInfo* dst,
                           unsigned dstCount) {
    uint64_t total = 0;
    unsigned d = 0;
    ArchiveFileInfo* remembered = nullptr;
    bool groupForgotten = false;
    for (unsigned i = 0; i < srcCount; ++i) {
        ArchiveFileInfo& record = src[i];
        if (i && record.maxFileId != src[i - 1].maxFileId) {
            if (remembered)
                remembered->copyFlags |= COPY_RELINK;
            remembered = nullptr;
            groupForgotten = false;
        }
        record.copyFlags = COPY_STREAM;
        while (d < dstCount && ByIdAndStream(dst[d], record))
            ++d;
        if (d < dstCount && dst[d].minFileId == record.minFileId &&
            dst[d].stream == record.stream) {
            record.copyFlags = 0;
            if (record.maxFileId < dst[d].maxFileId) {
                remembered = nullptr;  // dst holds a newer version of this content
                groupForgotten = true;
            }
            ++d;
        } else {
            total += record.bytes;
        }
        if (!groupForgotten && (!remembered || record.offset > remembered->offset))
            remembered = &record;
    }
    if (remembered)
        remembered->copyFlags |= COPY_RELINK;
    return total;
}

static void CopyStream(ExeArchive* src, ExeArchive* dst, const ArchiveFileInfo& record) {
    ExeStream* opened = nullptr;
    if (!ExeArchiveFileOpen(src, record.maxFileId, record.stream, EXE_OPEN_READ, &opened) ||
        !opened)
        return;
    uint32_t bytes = 0;
    uint16_t extraBytes = 0;
    const uint8_t* data = ExeArchiveFileLockRaw(opened, &bytes, &extraBytes);
    if (bytes)
        ExeArchiveFileWriteRaw(dst, record.maxFileId | ARCHIVE_TEMP_ID_BIT, record.stream, data,
                               bytes, extraBytes);
    ExeFileUnlock(data);
    ExeArchiveFileRelease(src, &opened);
}

static void Relink(ExeArchive* dst, const ArchiveFileInfo& record) {
    uint32_t tempId = record.maxFileId | ARCHIVE_TEMP_ID_BIT;
    uint32_t low, high;
    while (ExeArchiveFileQuery(dst, record.minFileId, &low, &high)) {
        ExeArchiveFileDelete(dst, high);
        // The content just copied lives under tempId: never delete it here.
        if ((high | ARCHIVE_TEMP_ID_BIT) != tempId)
            ExeArchiveFileDelete(dst, high | ARCHIVE_TEMP_ID_BIT);
        if (low == high)
            break;
    }
    ExeArchiveFileLink(dst, record.maxFileId, tempId);
    ExeArchiveFileLink(dst, record.minFileId, tempId);
    ExeArchiveFileDelete(dst, tempId);
}

void ExeArchiveCopy(ExeArchive* src, ExeArchive* dst, TArray<ArchiveFileInfo>* srcFiles,
                    ExeArchiveCopyProc progress, void* param, bool* canceled) {
    ASSERT_TEXT(src && dst && srcFiles && canceled, "src && dst && srcFiles && canceled");
    ASSERT_TEXT(srcFiles->Count(), "srcFiles->Count()");
    TArray<ArchiveFileInfo> dstFiles;
    ExeArchiveGetFiles(dst, &dstFiles);
    ArchiveFileInfo* files = srcFiles->Ptr();
    unsigned count = srcFiles->Count();
    std::sort(files, files + count, ByIdAndStream);
    std::sort(dstFiles.Ptr(), dstFiles.Ptr() + dstFiles.Count(), ByIdAndStream);
    uint64_t total = MarkCopies(files, count, dstFiles.Ptr(), dstFiles.Count());
    std::sort(files, files + count, ByOffset);

    *canceled = false;
    ExeArchiveSetAutoCommit(dst, false);
    ExeSetThrottle(EXE_COPY_THROTTLE_BYTES);
    uint64_t copied = 0;
    for (unsigned i = 0; i < count; ++i) {
        const ArchiveFileInfo& record = files[i];
        ASSERT_TEXT(!i || files[i - 1].offset <= record.offset, "offsets must not decrease");
        if (record.copyFlags & COPY_STREAM) {
            {
                CCritSectLock lock(ExeLayerLock());
                ExeThrottleWait();
            }
            CopyStream(src, dst, record);
            copied += record.bytes;
            if (progress && !progress(param, copied, total)) {
                *canceled = true;
                break;
            }
        }
        if ((record.copyFlags & (COPY_STREAM | COPY_RELINK)) == (COPY_STREAM | COPY_RELINK))
            Relink(dst, record);
    }
    ExeSetThrottle(0);
    ExeArchiveSetAutoCommit(dst, true);
}
