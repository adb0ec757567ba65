/*
 * Backs the archive engine with an in-memory file and a model to compare it with. Writes reach
 * image at once and wait in unflushed; flushes and markers go into one queue, and DeliverOne takes
 * the oldest, updates durable for a flush and passes the completion to the engine. Model keeps the
 * expected contents, and EngineMatches compares them with what the engine shows. StoredTables
 * decodes an image so that a test can alter the tables, then encodes them again with fresh
 * checksums.
 */
#include "ArchiveTestIo.h"

#include "Base/Rtl/Crc32.h"

#include <algorithm>
#include <cstring>
#include <random>

void ImagePut(Bytes* image, uint64_t offset, const uint8_t* data, size_t bytes) {
    if (image->size() < offset + bytes)
        image->resize(offset + bytes, 0);
    std::memcpy(image->data() + offset, data, bytes);
}

// image must be copied before start is moved from, which holds because image is declared ahead of
// durable in the class.
CArchiveMemIo::CArchiveMemIo(Bytes start) : image(start), durable(std::move(start)) {}

// The procedures get this object back through context, so it must stay at its address while an
// engine uses it.
ArchiveIo CArchiveMemIo::Io(bool writable) {
    ArchiveIo io{};
    io.context = this;
    io.readAsync = ReadAsyncProc;
    io.readSync = ReadSyncProc;
    if (writable) {
        io.flush = FlushProc;
        io.notify = NotifyProc;
        io.writeAsync = WriteAsyncProc;
        io.writeSync = WriteSyncProc;
        io.setSize = SetSizeProc;
        io.moveAside = MoveAsideProc;
    }
    return io;
}

ArchiveEngine* CArchiveMemIo::Open(bool writable, ArchiveOpenReport* report,
                                   ArchiveRepairProc progress) {
    engine = ArchiveEngineOpen(image.size(), writable, Io(writable), progress, report);
    return engine;
}

// Needs a non-empty queue. The completion is copied and popped before the engine hears of it, so
// procedures called from ArchiveEngineOnIo can append to the queue.
uint32_t CArchiveMemIo::DeliverOne() {
    Completion completion = queue.front();
    queue.pop_front();
    if (completion.code == ARCHIVE_IO_FLUSH && !completion.error) {
        size_t kept = 0;
        for (MemWrite& write : unflushed) {
            // The limit was taken when the flush was issued: with flushUpTo 3, writes 0 to 2
            // become durable, in issue order so that later overlapping bytes win, and write 3 does
            // not.
            if (write.id < completion.flushUpTo)
                ImagePut(&durable, write.offset, write.data.data(), write.data.size());
            else
                unflushed[kept++] = std::move(write);
        }
        unflushed.resize(kept);
    }
    // Tested before the engine handles the marker, so the check sees the state in which the marker
    // arrived.
    if (completion.code == ARCHIVE_IO_MARK && engine &&
        engine->m_writeState == STATE_HEADER_WRITTEN)
        lastCompleted = ArchiveEngineGetSequence(engine);
    if (engine)
        ArchiveEngineOnIo(engine, completion.code, completion.error);
    return completion.code;
}

void CArchiveMemIo::DeliverAll() {
    while (HasCompletion())
        DeliverOne();
}

void CArchiveMemIo::Record(uint64_t offset, const void* data, uint32_t bytes) {
    EXPECT_NE(bytes, 0u) << "the engine never writes nothing";
    auto* p = static_cast<const uint8_t*>(data);
    ImagePut(&image, offset, p, bytes);
    unflushed.push_back({nextWriteId++, offset, Bytes(p, p + bytes)});
    ++writes;
    if (onWrite)
        onWrite();
}

void CArchiveMemIo::FlushProc(void* context) {
    auto* self = static_cast<CArchiveMemIo*>(context);
    // The fault is used up when the flush is issued, not when it is delivered, so it strikes
    // exactly this flush even if others are queued ahead.
    uint32_t error = self->failNextFlush ? 5 : 0;
    self->failNextFlush = false;
    self->queue.push_back({ARCHIVE_IO_FLUSH, self->nextWriteId, error});
}

void CArchiveMemIo::NotifyProc(void* context) {
    auto* self = static_cast<CArchiveMemIo*>(context);
    // Shares the queue with flushes, so the marker is delivered after each flush issued before it.
    self->queue.push_back({ARCHIVE_IO_MARK, 0, 0});
}

// The bytes are copied at once and no completion is queued. A range past the end records a test
// failure and returns with the buffer untouched.
void CArchiveMemIo::ReadAsyncProc(void* context, uint64_t offset, void* buffer, uint32_t bytes) {
    auto* self = static_cast<CArchiveMemIo*>(context);
    ASSERT_LE(offset + bytes, self->image.size()) << "stream reads stay inside the file";
    std::memcpy(buffer, self->image.data() + offset, bytes);
}

bool CArchiveMemIo::ReadSyncProc(void* context, uint64_t offset, void* buffer, uint32_t bytes) {
    auto* self = static_cast<CArchiveMemIo*>(context);
    EXPECT_NE(bytes, 0u);
    // Each call counts, failing ones too: with failReadAt 2 the third call fails and the fourth
    // goes on to the range check.
    if (int(self->reads++) == self->failReadAt)
        return false;
    if (offset > self->image.size() || bytes > self->image.size() - offset)
        return false;
    std::memcpy(buffer, self->image.data() + offset, bytes);
    return true;
}

void CArchiveMemIo::WriteAsyncProc(void* context, uint64_t offset, const void* data,
                                   uint32_t bytes) {
    static_cast<CArchiveMemIo*>(context)->Record(offset, data, bytes);
}

bool CArchiveMemIo::WriteSyncProc(void* context, uint64_t offset, const void* data,
                                  uint32_t bytes) {
    auto* self = static_cast<CArchiveMemIo*>(context);
    if (self->failWriteSync)
        return false;
    self->Record(offset, data, bytes);
    return true;
}

bool CArchiveMemIo::SetSizeProc(void* context, uint64_t bytes) {
    auto* self = static_cast<CArchiveMemIo*>(context);
    if (self->failSetSize)
        return false;
    // Durable at once; writes still in flight past the new end are clipped.
    self->image.resize(bytes);
    self->durable.resize(bytes);
    // Shrinking to 1000 cuts a 200-byte write at 900 to its first 100 bytes.
    for (MemWrite& write : self->unflushed) {
        if (write.offset >= bytes)
            write.data.clear();
        else if (write.offset + write.data.size() > bytes)
            write.data.resize(bytes - write.offset);
    }
    return true;
}

bool CArchiveMemIo::MoveAsideProc(void* context) {
    auto* self = static_cast<CArchiveMemIo*>(context);
    if (self->failMoveAside)
        return false;
    self->movedAside = true;
    self->aside = self->image;
    if (!self->moveAsideKeepsBytes) {
        self->image.clear();
        self->durable.clear();
        // Without this a later flush would put the old bytes into durable again.
        self->unflushed.clear();
    }
    return true;
}

// --- Model -------------------------------------------------------------------

void Model::Write(uint32_t fileId, uint8_t stream, const Bytes& data, uint16_t extraBytes) {
    auto it = ids.find(fileId);
    // A known id writes into the content it shares with its links, so the change shows under all
    // of them; a new id gets a fresh content number.
    int content = it != ids.end() ? it->second : (ids[fileId] = nextContent++);
    contents[content][stream] = {data, extraBytes};
}

bool Model::Link(uint32_t linkFileId, uint32_t existingFileId) {
    auto it = ids.find(existingFileId);
    if (it == ids.end())
        return false;
    // If the link id named another content before, that content may now have no name left, hence
    // the cleanup.
    ids[linkFileId] = it->second;
    DropOrphans();
    return true;
}

bool Model::Delete(uint32_t fileId) {
    if (!ids.erase(fileId))
        return false;
    DropOrphans();
    return true;
}

// Unnamed contents must go because StreamCount counts whatever is in contents, and EngineMatches
// holds that against the engine's listing.
void Model::DropOrphans() {
    std::set<int> named;
    for (auto& [id, content] : ids)
        named.insert(content);
    for (auto it = contents.begin(); it != contents.end();)
        it = named.count(it->first) ? std::next(it) : contents.erase(it);
}

// An unknown id makes ids.at throw. Ids 3 and 9 on one content and 7 on another give 3..9 for both
// 3 and 9, although 7 lies between.
void Model::Range(uint32_t fileId, uint32_t* low, uint32_t* high) const {
    int content = ids.at(fileId);
    *low = *high = fileId;
    for (auto& [id, c] : ids) {
        if (c == content) {
            *low = std::min(*low, id);
            *high = std::max(*high, id);
        }
    }
}

size_t Model::StreamCount() const {
    size_t n = 0;
    for (auto& [content, streams] : contents)
        n += streams.size();
    return n;
}

testing::AssertionResult EngineMatches(ArchiveEngine* engine, const Model& model,
                                       const std::set<uint32_t>& universe,
                                       const std::set<uint8_t>& streams) {
    for (uint32_t id : universe) {
        auto it = model.ids.find(id);
        uint32_t low, high;
        bool found = ArchiveEngineQuery(engine, id, &low, &high);
        if (found != (it != model.ids.end()))
            return testing::AssertionFailure()
                   << "file " << id << (found ? " present" : " missing");
        if (!found)
            continue;
        uint32_t wantLow, wantHigh;
        model.Range(id, &wantLow, &wantHigh);
        if (low != wantLow || high != wantHigh)
            return testing::AssertionFailure() << "file " << id << " ids " << low << ".." << high
                                               << ", want " << wantLow << ".." << wantHigh;
        const auto& content = model.contents.at(it->second);
        for (uint8_t stream : streams) {
            uint32_t index, size;
            uint16_t extraBytes;
            bool has = ArchiveEngineFindStream(engine, id, stream, &index, &size, &extraBytes);
            auto want = content.find(stream);
            if (has != (want != content.end()))
                return testing::AssertionFailure() << "file " << id << " stream " << int(stream)
                                                   << (has ? " present" : " missing");
            if (!has)
                continue;
            Bytes data(size);
            // An empty stream has nothing to read, so no checksum is compared; its size and
            // extraBytes still are, below.
            if (size) {
                uint32_t crc = ArchiveEngineReadStream(engine, index, data.data());
                if (crc != Crc32(0, data.data(), size))
                    return testing::AssertionFailure()
                           << "file " << id << " stream " << int(stream) << " crc";
            }
            if (data != want->second.data || extraBytes != want->second.extraBytes)
                return testing::AssertionFailure()
                       << "file " << id << " stream " << int(stream) << " holds other bytes";
        }
    }
    TArray<ArchiveFileInfo> files;
    // The loops above ask only about the given ids and streams; the count catches anything else
    // the engine lists.
    ArchiveEngineEnumerate(engine, &files);
    if (files.Count() != model.StreamCount())
        return testing::AssertionFailure()
               << files.Count() << " streams listed, want " << model.StreamCount();
    return testing::AssertionSuccess();
}

// The C++ standard fixes the mt19937 sequence, so a seed gives the same bytes everywhere. One draw
// per byte makes a shorter result a prefix of a longer one.
Bytes SeededBytes(uint32_t seed, size_t bytes) {
    std::mt19937 random(seed);
    Bytes data(bytes);
    for (uint8_t& b : data)
        b = uint8_t(random());
    return data;
}

// --- Stored images -----------------------------------------------------------

ArchiveHeader ImageHeader(const Bytes& image) {
    ArchiveHeader header;
    ArchiveHeaderRead(image.data(), &header);
    return header;
}

void ImageSetHeader(Bytes* image, const ArchiveHeader& header) {
    ArchiveHeaderWrite(header, image->data());
}

// Follows the stored chain: the header locates the table, and the table's INDEX_DIRECTORY entry
// locates the directory. Offsets are used as found, so the image must be intact at this point.
StoredTables StoredTables::Read(const Bytes& image) {
    StoredTables tables;
    tables.header = ImageHeader(image);
    unsigned count = tables.header.mftBytes / MFT_ENTRY_BYTES;
    tables.entries.resize(count);
    for (unsigned i = 0; i < count; ++i)
        MftEntryRead(image.data() + tables.header.mftOffset + i * MFT_ENTRY_BYTES,
                     &tables.entries[i]);
    const MftEntry& dir = tables.entries.at(INDEX_DIRECTORY);
    tables.directoryOffset = dir.offset;
    tables.records.resize(dir.size / DIRECTORY_RECORD_BYTES);
    for (size_t i = 0; i < tables.records.size(); ++i)
        DirectoryRecordRead(image.data() + dir.offset + i * DIRECTORY_RECORD_BYTES,
                            &tables.records[i]);
    return tables;
}

// The directory's checksum goes into the table before the table is encoded, and the table's own
// checksum is computed from the encoded bytes, so it comes last. The work is done on a copy, so
// entries keeps its old checksums. The header is not stored here; ImageSetHeader does that.
void StoredTables::Write(Bytes* image) const {
    std::vector<MftEntry> table = entries;
    MftEntry& dir = table.at(INDEX_DIRECTORY);
    Bytes dirBytes(records.size() * DIRECTORY_RECORD_BYTES);
    for (size_t i = 0; i < records.size(); ++i)
        DirectoryRecordWrite(records[i], dirBytes.data() + i * DIRECTORY_RECORD_BYTES);
    if (!dirBytes.empty()) {
        dir.crc = Crc32(0, dirBytes.data(), dirBytes.size());
        ImagePut(image, directoryOffset, dirBytes.data(), dirBytes.size());
    }
    Bytes tableBytes(table.size() * MFT_ENTRY_BYTES);
    MftTableWrite(table.data(), unsigned(table.size()), tableBytes.data());
    table.at(INDEX_MFT).crc = MftTableCalcCrc(tableBytes.data(), unsigned(table.size()));
    // Only this entry changed after the encoding, so it alone is encoded again.
    MftEntryWrite(table[INDEX_MFT], tableBytes.data() + INDEX_MFT * MFT_ENTRY_BYTES);
    ImagePut(image, header.mftOffset, tableBytes.data(), tableBytes.size());
}
