// ArchiveIo: the only way the archive engine reaches its file. The file
// layer fills one of these per open archive; tests plug in memory images
// and fault injection here.
//
// What the engine relies on:
// - Operations on the file complete in the order they were issued.
// - flush completes (ArchiveEngineOnIo with ARCHIVE_IO_FLUSH) only after
//   every write issued before it is durable; a failed flush, or a failed
//   write issued before it, is reported through the completion's error.
// - notify queues a marker that completes (ARCHIVE_IO_MARK) after
//   everything issued before it.
// - writeAsync may return before the bytes are written; it must not keep
//   the data pointer beyond the call unless the file layer itself owns the
//   buffer (the engine's header, directory and table buffers die at return).
// - readSync, writeSync and setSize return only when done and report
//   failure (a short read is a failure).
// - setSize makes the new length durable before it returns.
// - moveAside keeps the file's present contents under another name and
//   leaves the engine working on the file at the original path; it may
//   leave the old bytes in place (a copy) or give an empty file (a rename
//   followed by a fresh create). The engine truncates before it creates,
//   so either is fine.
// A read-only connection leaves every writing procedure null.
#pragma once

#include <cstdint>

// Completion codes passed to ArchiveEngineOnIo (the executive's notify codes).
constexpr uint32_t ARCHIVE_IO_FLUSH = 0;
constexpr uint32_t ARCHIVE_IO_MARK = 2;

struct ArchiveIo {
    void* context;
    void (*flush)(void* context);
    void (*readAsync)(void* context, uint64_t offset, void* buffer, uint32_t bytes);
    bool (*readSync)(void* context, uint64_t offset, void* buffer, uint32_t bytes);
    void (*notify)(void* context);
    void (*writeAsync)(void* context, uint64_t offset, const void* data, uint32_t bytes);
    bool (*writeSync)(void* context, uint64_t offset, const void* data, uint32_t bytes);
    bool (*setSize)(void* context, uint64_t bytes);
    bool (*moveAside)(void* context);
};

inline bool ArchiveIoCanWrite(const ArchiveIo& io) {
    return io.flush && io.notify && io.writeAsync && io.writeSync && io.setSize && io.moveAside;
}
