// libFuzzer target: the archive reader on arbitrary file images. Whatever
// the image holds, an open either fails cleanly or yields an engine whose
// table, directory and space pass their checks, whose streams all lie inside
// the file; a writable open (which repairs or replaces a damaged image) then
// commits a new stream that a fresh read-only open of the result finds.
//
// Input: [mode u8][image...]; mode & 1 opens writable.
#include "fuzz/FuzzUtil.h"

#include "Base/Rtl/Exe/ArchiveEngine.h"

#include <deque>

namespace {

// An in-memory file. Writes land at once; flushes and markers complete
// when Deliver runs, in issue order.
struct CMemFile {
    std::vector<uint8_t> image;
    std::deque<uint32_t> completions;
    ArchiveEngine* engine = nullptr;

    ArchiveIo Io(bool writable) {
        ArchiveIo io{};
        io.context = this;
        io.readSync = [](void* c, uint64_t offset, void* buffer, uint32_t bytes) {
            auto* self = static_cast<CMemFile*>(c);
            if (offset > self->image.size() || bytes > self->image.size() - offset)
                return false;
            std::memcpy(buffer, self->image.data() + offset, bytes);
            return true;
        };
        io.readAsync = [](void* c, uint64_t offset, void* buffer, uint32_t bytes) {
            auto* self = static_cast<CMemFile*>(c);
            FUZZ_CHECK(offset <= self->image.size() && bytes <= self->image.size() - offset);
            std::memcpy(buffer, self->image.data() + offset, bytes);
        };
        if (!writable)
            return io;
        io.flush = [](void* c) {
            static_cast<CMemFile*>(c)->completions.push_back(ARCHIVE_IO_FLUSH);
        };
        io.notify = [](void* c) {
            static_cast<CMemFile*>(c)->completions.push_back(ARCHIVE_IO_MARK);
        };
        io.writeAsync = [](void* c, uint64_t offset, const void* data, uint32_t bytes) {
            static_cast<CMemFile*>(c)->Put(offset, data, bytes);
        };
        io.writeSync = [](void* c, uint64_t offset, const void* data, uint32_t bytes) {
            static_cast<CMemFile*>(c)->Put(offset, data, bytes);
            return true;
        };
        io.setSize = [](void* c, uint64_t bytes) {
            FUZZ_CHECK(bytes < (1u << 30));
            static_cast<CMemFile*>(c)->image.resize(size_t(bytes));
            return true;
        };
        io.moveAside = [](void* c) {
            static_cast<CMemFile*>(c)->image.clear();
            return true;
        };
        return io;
    }
    void Put(uint64_t offset, const void* data, uint32_t bytes) {
        FUZZ_CHECK(offset + bytes <
                   (1u << 30));  // the engine never writes far past what it was given
        if (image.size() < offset + bytes)
            image.resize(size_t(offset + bytes));
        std::memcpy(image.data() + offset, data, bytes);
    }
    void Deliver() {
        while (!completions.empty()) {
            uint32_t code = completions.front();
            completions.pop_front();
            ArchiveEngineOnIo(engine, code, 0);
        }
    }
};

constexpr uint32_t NEW_FILE_ID = 0x12345;

// Reads every stream the engine lists; each must lie inside the file.
void ReadAll(ArchiveEngine* engine) {
    TArray<ArchiveFileInfo> files;
    ArchiveEngineEnumerate(engine, &files);
    std::vector<uint8_t> buffer;
    for (const ArchiveFileInfo& file : files) {
        uint32_t index = 0, size = 0;
        uint16_t extra = 0;
        if (!ArchiveEngineFindStream(engine, file.minFileId, file.stream, &index, &size, &extra))
            continue;
        uint32_t low = 0, high = 0;
        FUZZ_CHECK(ArchiveEngineQuery(engine, file.minFileId, &low, &high) && low <= high);
        if (!size)
            continue;
        buffer.resize(size);
        ArchiveEngineReadStream(engine, index, buffer.data());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput input(data, size);
    bool writable = input.U8() & 1;
    CMemFile file;
    file.image = input.Rest();

    ArchiveOpenReport report{};
    file.engine =
        ArchiveEngineOpen(file.image.size(), writable, file.Io(writable), nullptr, &report);
    if (!file.engine) {
        FUZZ_CHECK(report.error != ARCHIVE_OPEN_OK);
        FuzzUtil::DrainLog();
        return 0;
    }
    file.Deliver();
    FUZZ_CHECK(ArchiveEngineValidate(file.engine));
    ReadAll(file.engine);

    if (writable) {
        static const uint8_t content[] = "a stream written after the open";
        ArchiveEngineWriteStream(file.engine, NEW_FILE_ID, 0, content, sizeof(content), 0);
        // Auto-commit starts the commit; one more runs when a commit was
        // already in flight at the write.
        for (int round = 0; round < 3; ++round) {
            file.Deliver();
            if (file.engine->m_dirty && file.engine->m_writeState == STATE_READY)
                ArchiveEngineCommit(file.engine);
        }
        FUZZ_CHECK(!file.engine->m_dirty && file.engine->m_writeState == STATE_READY);
        FUZZ_CHECK(ArchiveEngineValidate(file.engine));
        ArchiveEngineClose(file.engine);

        // What was committed opens again, read-only, with the new stream.
        CMemFile reopened;
        reopened.image = file.image;
        reopened.engine =
            ArchiveEngineOpen(reopened.image.size(), false, reopened.Io(false), nullptr, &report);
        FUZZ_CHECK(reopened.engine);
        FUZZ_CHECK(!report.repaired);
        uint32_t index = 0, bytes = 0;
        uint16_t extra = 0;
        FUZZ_CHECK(
            ArchiveEngineFindStream(reopened.engine, NEW_FILE_ID, 0, &index, &bytes, &extra));
        FUZZ_CHECK(bytes == sizeof(content));
        std::vector<uint8_t> back(bytes);
        ArchiveEngineReadStream(reopened.engine, index, back.data());
        FUZZ_CHECK(std::memcmp(back.data(), content, bytes) == 0);
        ArchiveEngineClose(reopened.engine);
    } else {
        ArchiveEngineClose(file.engine);
    }
    FuzzUtil::DrainLog();
    return 0;
}
