// The composite data file. See Vh/Composite/Data/CpsData.h.
#include "Vh/Composite/Data/CpsData.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Const/ConstChar.h"

#include <cstring>

namespace {

// One row of the selection table per race: the counts, then the pool
// offsets, both profession-major, type-minor.
struct TypeRow {
    // A count of 0 marks an empty cell, which CompositeDataGetIds answers from another row. The
    // offset counts ids in s_ids, not bytes, and is stored as 0 for an empty cell.
    uint16_t count[COMPOSITE_PROFESSIONS][COMPOSITE_TYPES];
    uint16_t offset[COMPOSITE_PROFESSIONS][COMPOSITE_TYPES];
};

// Indexed by file slot: 0 for the two geometry slots (0 and 5) and the complete model (10), 1 for
// the texture slots 1..4 and 6..9.
constexpr uint8_t FILE_FLAGS[COMPOSITE_FILES] = {0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0};
// Ids out of range are logged once each, up to this many ids.
constexpr uint32_t MAX_REPORTED_IDS = 256;

// The index is the composite id: records carry no id of their own, so their order in the file
// defines it.
TArray<CompositeItem> s_items;
TArray<TypeRow> s_type;
// The id lists of the cells, back to back in file order; a TypeRow's count and offset cut one list
// out of it.
TArray<uint16_t> s_ids;
TArray<uint32_t> s_reported;
char s_failure[160];
bool s_absent = false;

// The walker's reads: every length is checked against what is left in
// 64-bit arithmetic, so no count can wrap past the end.
struct Reader {
    const uint8_t* data;
    uint64_t size;
    // Stays at or below size, which keeps the unsigned subtraction in Has from wrapping.
    uint64_t at;

    bool Has(uint64_t bytes) const {
        return bytes <= size - at;
    }
    // Reads without a check, as U32 does, so the caller must have asked Has first. The bytes 34 12
    // give 0x1234.
    uint16_t U16() {
        const uint16_t v = uint16_t(data[at] | data[at + 1] << 8);
        at += 2;
        return v;
    }
    uint32_t U32() {
        // The casts come before the shifts because a byte promotes to a signed int, where a top
        // byte of 0x80 or more would be shifted into the sign bit.
        const uint32_t v = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 |
                           uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 24;
        at += 4;
        return v;
    }
};

// The walker's callbacks, in file order.
struct WalkSink {
    virtual ~WalkSink() = default;
    virtual void BeginTable(uint32_t raceCount) = 0;
    // False refuses the list (the pool would outgrow its 16-bit offsets).
    virtual bool List(uint32_t race, uint32_t profession, uint32_t type, uint32_t count,
                      const Reader& ids) = 0;
    // The FileRef calls that follow belong to this record, until the next BeginRecord.
    virtual void BeginRecord(uint32_t info) = 0;
    virtual void FileRef(uint32_t slot, uint32_t fileId) = 0;
};

// Reports the data as it is read, so a sink may already hold part of a file when the result is
// false; the caller has to discard that part.
bool Walk(const uint8_t* data, uint32_t bytes, WalkSink* sink) {
    if (!data || !bytes)
        return false;
    Reader r{data, bytes, 0};
    const uint32_t raceCount = data[r.at++];
    sink->BeginTable(raceCount);
    for (uint32_t race = 0; race < raceCount; ++race)
        for (uint32_t profession = 0; profession < COMPOSITE_PROFESSIONS; ++profession)
            for (uint32_t type = 0; type < COMPOSITE_TYPES; ++type) {
                if (!r.Has(2))
                    return false;
                const uint32_t n = r.U16();
                // The whole list is checked before the sink sees it, so List can read count ids
                // without checks of its own. The largest n, 65535, needs 131070 bytes.
                if (!r.Has(uint64_t(n) * 2))
                    return false;
                if (!sink->List(race, profession, type, n, r))
                    return false;
                // The sink gets the reader const and cannot move it, so the list is stepped over
                // here.
                r.at += uint64_t(n) * 2;
            }
    while (r.Has(4)) {
        const uint32_t info = r.U32();
        sink->BeginRecord(info);
        for (uint32_t slot = 0; slot < COMPOSITE_FILES; ++slot) {
            // Only the low eleven bits announce files. An info of 0x21 is followed by two file
            // ids, for slots 0 and 5; higher bits add no data.
            if (!(info & (1u << slot)))
                continue;
            if (!r.Has(4))
                return false;
            sink->FileRef(slot, r.U32());
        }
    }
    return true;
}

// Fills the module's tables.
struct TableSink final : WalkSink {
    void BeginTable(uint32_t raceCount) override {
        s_type.SetCount(raceCount);
        // With zeroed rows, a cell reads as empty until List fills it.
        s_type.Zero(0, raceCount);
    }
    bool List(uint32_t race, uint32_t profession, uint32_t type, uint32_t count,
              const Reader& ids) override {
        const uint64_t offset = s_ids.Count();
        // With 65000 ids in the pool a list of 535 still fits, and one of 536 refuses the file.
        // The cap keeps the offset of a filled cell within 16 bits.
        if (count && offset + count > COMPOSITE_MAX_POOL_IDS)
            return false;
        TypeRow& row = s_type[race];
        row.count[profession][type] = uint16_t(count);
        row.offset[profession][type] = uint16_t(count ? offset : 0);
        Reader copy = ids;
        for (uint32_t i = 0; i < count; ++i)
            s_ids.Add(copy.U16());
        return true;
    }
    void BeginRecord(uint32_t info) override {
        CompositeItem item{};
        item.info = info;
        s_items.Add(item);
    }
    void FileRef(uint32_t slot, uint32_t fileId) override {
        // The newest record is the open one, since Walk calls BeginRecord before its file
        // references.
        CompositeItem& item = s_items[s_items.Count() - 1];
        ASSERT_TEXT(item.file[slot] == 0, "ptr->file[file] == 0");
        item.file[slot] = fileId;
    }
};

// True when the caller should log the id. Once the list is full, new ids are dropped silently,
// which bounds both the log and this linear search.
bool ReportOnce(uint32_t id) {
    for (uint32_t reported : s_reported)
        if (reported == id)
            return false;
    if (s_reported.Count() >= MAX_REPORTED_IDS)
        return false;
    s_reported.Add(id);
    return true;
}

}  // namespace

void CompositeDataFree() {
    s_items.Destroy();
    s_type.Destroy();
    s_ids.Destroy();
    // Forgetting the reported ids lets a bad id be logged again after a reload.
    s_reported.Destroy();
}

bool CompositeDataParse(const uint8_t* data, uint32_t bytes) {
    // TableSink appends to the pool and the records, so leftovers from an earlier parse would
    // shift the offsets and the ids.
    CompositeDataFree();
    TableSink sink;
    if (Walk(data, bytes, &sink))
        return true;
    // Drops whatever the sink stored before the walk failed.
    CompositeDataFree();
    return false;
}

const char* CompositeDataGetFailure() {
    return s_failure;
}

bool CompositeDataWasAbsent() {
    return s_absent;
}

bool CompositeDataLoad(uint32_t fileId) {
    CompositeDataFree();
    s_failure[0] = 0;
    s_absent = false;
    uint32_t error = 0;
    // Without a default archive the open is skipped, and the null handle takes the same path as a
    // file that is not there.
    HFile file = FileArchiveHasDefault() ? FileOpenId(fileId, FILE_OPEN_READ, &error) : nullptr;
    if (!file) {
        s_absent = true;
        StrPrintf(s_failure, sizeof(s_failure),
                  "Failed to open composite data file %u (it is not in the data archive)", fileId);
        return false;
    }
    uint32_t bytes = 0;
    const uint8_t* data = FileLock(file, &bytes);
    if (!data) {
        HandleClose(HandleFrom(file));
        StrPrintf(s_failure, sizeof(s_failure),
                  "Failed to read composite data file %u (its contents could not be read)", fileId);
        return false;
    }
    // The tables hold copies of the values, so the lock is needed only until the parse returns.
    const bool parsed = CompositeDataParse(data, bytes);
    FileUnlock(file, data);
    HandleClose(HandleFrom(file));
    if (!parsed) {
        // Downloaded data: without it the next start fetches it again.
        FileDelete(nullptr, fileId);
        FileArchiveFlush(nullptr);
        StrPrintf(s_failure, sizeof(s_failure),
                  "Failed to parse composite data file %u (corrupt); it was removed from the data "
                  "archive and is downloaded again at the next start",
                  fileId);
        return false;
    }
    return true;
}

uint32_t CompositeDataGetRaceCount() {
    return s_type.Count();
}

const uint16_t* CompositeDataGetIds(uint32_t type, uint32_t race, uint32_t profession,
                                    uint32_t* count) {
    ASSERT_TEXT(count, "count");
    *count = 0;
    if (profession >= COMPOSITE_PROFESSIONS || type >= COMPOSITE_TYPES) {
        LogMsg(LOG_ERROR, "Composite ids asked for profession %u, type %u: out of range",
               profession, type);
        return nullptr;
    }
    // Unlike a bad profession or type, an unknown race is answered without a log line.
    if (race >= s_type.Count())
        return nullptr;
    uint32_t row = race;
    uint32_t n = s_type[row].count[profession][type];
    if (!n) {
        const uint32_t chapter = ConstCharGetProfessionChapter(profession);
        // Chapters count from 1 and rows from 0: chapter 3 reads row 2. Chapter 0, or a chapter
        // past the table, reads row 0, which exists because the race check above passed.
        row = chapter > 0 ? chapter - 1 : 0;
        if (row >= s_type.Count())
            row = 0;
        n = s_type[row].count[profession][type];
        if (!n)
            return nullptr;
    }
    *count = n;
    // Points into the shared pool, so it holds only until the tables are freed or loaded again,
    // and only the first *count ids belong to the cell.
    return s_ids.Ptr() + s_type[row].offset[profession][type];
}

bool CompositeDataIsValidId(uint32_t id) {
    return id != 0 && id < s_items.Count();
}

const CompositeItem& CompositeDataGetItem(uint32_t id) {
    // Gives the returned reference something to refer to when no records are loaded.
    static const CompositeItem s_empty{};
    if (CompositeDataIsValidId(id))
        return s_items[id];
    if (ReportOnce(id))
        LogMsg(LOG_ERROR, "Composite id %u is not a composite record (%u records); shown as none",
               id, s_items.Count());
    return s_items.Count() ? s_items[0] : s_empty;
}

const CompositeItem* CompositeDataGetItems(uint32_t* count) {
    ASSERT_TEXT(count, "count");
    *count = s_items.Count();
    return s_items.Count() ? s_items.Ptr() : nullptr;
}

bool CompositeDataIsTextureFile(uint32_t slot) {
    ASSERT_TEXT(slot < COMPOSITE_FILES, "file < arrsize(s_fileFlags)");
    return FILE_FLAGS[slot] != 0;
}

uint32_t CompositeDataGetComponent(uint32_t type) {
    return type < COMPOSITE_TYPES ? ConstCompositeGetComponentOfType(type) : COMPOSITE_COMPONENTS;
}

void CompositeDataFilePath(uint32_t fileId, char16_t* path, uint32_t pathChars) {
    // These checks are the caller's contract: a nonzero id with the top bit clear, and a buffer of
    // at least FILE_ID_PATH_CHARS, since the length is not passed on to FileIdToPath.
    ASSERT_TEXT(fileId, "fileId");
    ASSERT_TEXT(!(fileId & 0x80000000u), "!(fileId & FILE_ID_RESERVED_BIT)");
    ASSERT_TEXT(pathChars >= FILE_ID_PATH_CHARS, "pathLength >= FILE_ID_MAX_PATH");
    FileIdToPath(fileId, path);
}

bool CompositeDataIsFileExcluded(uint32_t fileId) {
    ASSERT_TEXT(fileId, "id");
    ASSERT_TEXT(!(fileId & 0x80000000u), "!(id & FILE_ID_RESERVED_BIT)");
    return false;
}

namespace Composite {

bool ValidateComposite(uint32_t id) {
    if (!CompositeDataIsValidId(id)) {
        CompositeDataGetItem(id);  // logs the id once
        return false;
    }
    // Indexing directly is fine here because the id was checked above. This message, unlike the
    // one for a bad id, is logged on every call.
    if (s_items[id].info & COMPOSITE_INFO_DEV) {
        LogMsg(LOG_ERROR,
               "Composite::ValidateComposite(): Composite item %u marked with DEV flag used in "
               "LIVE build",
               id);
        return false;
    }
    return true;
}

}  // namespace Composite
