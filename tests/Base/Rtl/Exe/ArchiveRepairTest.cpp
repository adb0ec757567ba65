// Damaged images: every kind of damage is repaired or rejected, never a
// crash, and nothing committed and intact is lost.
#include "ArchiveTestIo.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Ids and streams the engine is compared over. No id of BaseHistory has all three streams, so the
// comparison also asks for streams that were not written, and for ids that a case expects to be
// gone.
const std::set<uint32_t> kRepairIds = {8200, 8201, 8202, 8203};
const std::set<uint8_t> kRepairStreams = {0, 1, 2};

// An archive after three commits, each completed:
//   1: empty;  2: 8200 (700 bytes), 8201 (streams 0 and 1);
//   3: 8202 (with a trailer), 8203 linked to 8200.
// The tables of commits 2 and 3 are both still in the file.
struct History {
    // Taken after the engine is closed. Tests copy it before they damage it, because the one
    // History is shared by the whole program.
    Bytes image;
    // Slot 0 of the three arrays stays empty, so that a commit's sequence number is the index
    // itself.
    Model model[4];           // by sequence
    uint64_t tableOffset[4];  // by sequence
    uint32_t tableBytes[4];
};

// Builds the history on the first call and returns the same object from then on. Each write goes
// to the engine and to a Model side by side. After each commit the model and the place of its
// table are noted, so that a test can say which commit an open must show and where to hit its
// table.
const History& BaseHistory() {
    static const History history = [] {
        History h{};
        CArchiveMemIo io;
        ArchiveEngine* engine = io.Open(true);
        io.DeliverAll();
        // The header is read only after DeliverAll, when it names the table of the finished
        // commit; the same order holds for commits 2 and 3.
        h.tableOffset[1] = engine->m_header.mftOffset;
        h.tableBytes[1] = engine->m_header.mftBytes;
        Model model;
        auto write = [&](uint32_t id, uint8_t stream, const Bytes& data, uint16_t extra) {
            model.Write(id, stream, data, extra);
            ArchiveEngineWriteStream(engine, id, stream, data.data(), uint32_t(data.size()), extra);
        };
        h.model[1] = model;
        // With auto commit off the three writes gather into a single commit, made once it is
        // switched on again. Otherwise they could take several sequence numbers and the array
        // indexes below would no longer fit.
        ArchiveEngineSetAutoCommit(engine, false);
        write(8200, 0, SeededBytes(1, 700), 0);
        write(8201, 0, SeededBytes(2, 300), 0);
        write(8201, 1, SeededBytes(3, 40), 0);
        ArchiveEngineSetAutoCommit(engine, true);
        io.DeliverAll();
        h.model[2] = model;
        h.tableOffset[2] = engine->m_header.mftOffset;
        h.tableBytes[2] = engine->m_header.mftBytes;
        ArchiveEngineSetAutoCommit(engine, false);
        write(8202, 2, SeededBytes(4, 1100), 8);
        ArchiveEngineLink(engine, 8203, 8200);
        model.Link(8203, 8200);
        ArchiveEngineSetAutoCommit(engine, true);
        io.DeliverAll();
        h.model[3] = model;
        h.tableOffset[3] = engine->m_header.mftOffset;
        h.tableBytes[3] = engine->m_header.mftBytes;
        // Guards the numbering the arrays rely on: the commits must have been exactly 1, 2 and 3.
        EXPECT_EQ(ArchiveEngineGetSequence(engine), 3u);
        ArchiveEngineClose(engine);
        h.image = io.image;
        return h;
    }();
    return history;
}

// Finds the id's record, then follows nextStream from the record's mftIndex until the stream
// number fits; index 0 ends a chain. The links are followed without a range or cycle check, so
// call it while the chains are still intact. The result refers into tables, so writing to it is
// how a case does its damage. If nothing is found the test is marked failed, and entry 0 is
// returned only so that there is something to refer to.
MftEntry& EntryOf(StoredTables& tables, uint32_t fileId, uint8_t stream) {
    for (const DirectoryRecord& record : tables.records) {
        if (record.fileId != fileId)
            continue;
        for (uint32_t i = record.mftIndex; i; i = tables.entries[i].nextStream) {
            if (tables.entries[i].stream == stream)
                return tables.entries[i];
        }
    }
    ADD_FAILURE() << "no stream " << int(stream) << " of " << fileId;
    return tables.entries[0];
}

// Returns the first record with this id, as a reference that can be edited. Id 0 may be asked for
// as well, which finds a record whose id was cleared.
DirectoryRecord& RecordOf(StoredTables& tables, uint32_t fileId) {
    for (DirectoryRecord& record : tables.records) {
        if (record.fileId == fileId)
            return record;
    }
    ADD_FAILURE() << "no record of " << fileId;
    return tables.records[0];
}

// How an image is expected to open. CheckOpen turns this into report flags: LOADS sets neither
// repaired nor tableScanned, REPAIRED sets the first alone, and SCANNED sets both.
enum EOutcome {
    NOT_ARCHIVE,  // a read-only open fails; a writable one starts afresh
    LOADS,        // opens without repair
    REPAIRED,     // opens after the verification scan
    SCANNED,      // opens after the table scan
};

struct Expect {
    EOutcome outcome;
    // Not used for NOT_ARCHIVE, where the expected content is an empty model.
    uint32_t sequence;           // the commit that shows
    // Linked ids have to be listed one by one: damage to the content of 8200 also takes 8203,
    // which shares it.
    std::set<uint32_t> dropped;  // ids of that commit that are gone
};

// Opens the image read-only and then writable, each time through a fresh CArchiveMemIo, and
// compares the report and the content with what is expected. After the writable open, the
// resulting image is opened once more to see that the repair was stored and need not be done
// again.
void CheckOpen(const char* name, const Bytes& image, const Expect& expect) {
    SCOPED_TRACE(name);
    const History& history = BaseHistory();
    // The model of the commit that should show, less the dropped ids, is the whole expected
    // content; anything extra that the comparison covers is a failure too.
    Model model = expect.outcome == NOT_ARCHIVE ? Model{} : history.model[expect.sequence];
    for (uint32_t id : expect.dropped)
        model.Delete(id);
    for (bool writable : {false, true}) {
        SCOPED_TRACE(writable ? "writable" : "read-only");
        CArchiveMemIo io(image);
        ArchiveOpenReport report;
        ArchiveEngine* engine = io.Open(writable, &report);
        // There is no engine to look at here, so the loop goes on to the writable open, which must
        // create an empty archive instead.
        if (expect.outcome == NOT_ARCHIVE && !writable) {
            EXPECT_EQ(engine, nullptr);
            EXPECT_EQ(report.error, ARCHIVE_OPEN_NOT_ARCHIVE);
            continue;
        }
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(report.created, expect.outcome == NOT_ARCHIVE);
        if (expect.outcome != NOT_ARCHIVE) {
            EXPECT_EQ(report.repaired, expect.outcome == REPAIRED || expect.outcome == SCANNED);
            EXPECT_EQ(report.tableScanned, expect.outcome == SCANNED);
            EXPECT_EQ(report.sequence, expect.sequence);
        }
        // The content is compared before DeliverAll, so it must be right as soon as the open
        // returns and not only once the writable open's own I/O is through.
        EXPECT_TRUE(EngineMatches(engine, model, kRepairIds, kRepairStreams));
        EXPECT_TRUE(ArchiveEngineValidate(engine));
        io.DeliverAll();
        ArchiveEngineClose(engine);
        if (!writable)
            continue;
        // What the writable open committed opens cleanly.
        CArchiveMemIo again(io.image);
        engine = again.Open(false, &report);
        ASSERT_NE(engine, nullptr);
        // A repair that was made in memory but not written out would show here as a second repair.
        EXPECT_FALSE(report.repaired);
        EXPECT_TRUE(EngineMatches(engine, model, kRepairIds, kRepairStreams));
        ArchiveEngineClose(engine);
    }
}

// Reads the header, changes it and puts it back. The case with only the modifying flag set must
// load without repair, so a header written this way has to pass the header check. The edit is a
// plain function pointer, so the lambdas given to it cannot capture anything.
void EditHeader(Bytes* image, void (*edit)(ArchiveHeader*)) {
    ArchiveHeader header = ImageHeader(*image);
    edit(&header);
    ImageSetHeader(image, header);
}

// Each case damages its own copy of the image, either by flipping raw bytes, which the checks on
// those bytes should notice, or through EditHeader, which leaves a well-formed header with a wrong
// value. Where commit 3's table is still intact the scan must find it again; where the table or
// its directory is hit, commit 2 is the one to show.
TEST(ArchiveRepair, Cases) {
    const History& h = BaseHistory();
    struct Case {
        const char* name;
        void (*damage)(Bytes* image);
        Expect expect;
    };
    const Case cases[] = {
        {"intact", [](Bytes*) {}, {LOADS, 3, {}}},
        {"magic corrupted", [](Bytes* image) { (*image)[1] ^= 0x10; }, {REPAIRED, 3, {}}},
        {"header checksum corrupted",
         [](Bytes* image) { (*image)[13] ^= 0x01; },
         {REPAIRED, 3, {}}},
        {"block size corrupted", [](Bytes* image) { (*image)[9] = 0x30; }, {REPAIRED, 3, {}}},
        {"header size and table pointer corrupted",
         [](Bytes* image) {
             (*image)[4] = 0;
             // The header no longer leads to the table, but commit 3's table itself is untouched,
             // so the scan finds it and nothing is lost.
             EditHeader(image, [](ArchiveHeader* header) { header->mftOffset = 0x3000; });
         },
         {SCANNED, 3, {}}},
        {"fixed header and every table gone",
         [](Bytes* image) {
             (*image)[0] ^= 0xff;
             // The scan can only find a table by the signature at a block start, so clearing each
             // of them leaves nothing to recover from. The bound keeps the four-byte read inside
             // the image if the last block is short.
             for (size_t offset = 0; offset + 4 <= image->size(); offset += ARCHIVE_BLOCK_SIZE)
                 if (ArchiveGetU32(image->data() + offset) == SIGNATURE)
                     ArchivePutU32(image->data() + offset, 0);
         },
         {NOT_ARCHIVE, 0, {}}},
        {"table offset torn",
         [](Bytes* image) {
             EditHeader(image, [](ArchiveHeader* header) { header->mftOffset = 0x3000; });
         },
         {SCANNED, 3, {}}},
        {"table length zero",
         [](Bytes* image) {
             EditHeader(image, [](ArchiveHeader* header) { header->mftBytes = 0; });
         },
         {SCANNED, 3, {}}},
        {"table length past the file",
         [](Bytes* image) {
             // Close to the 32-bit maximum, so that a sum of offset and length done in 32 bits
             // would wrap: 0x1000 + 0xfffffff0 gives 0xff0, which looks like a place inside the
             // file.
             EditHeader(image, [](ArchiveHeader* header) { header->mftBytes = 0xfffffff0; });
         },
         {SCANNED, 3, {}}},
        {"current table damaged",
         [](Bytes* image) {
             (*image)[BaseHistory().tableOffset[3] + 17 * MFT_ENTRY_BYTES + 9] ^= 0x40;
         },
         {SCANNED, 2, {}}},
        {"current directory damaged",
         [](Bytes* image) {
             // The table entry tells where the directory lies. The table stays intact and only the
             // directory's bytes change, so a table must be refused when its directory does not
             // check out.
             StoredTables tables = StoredTables::Read(*image);
             (*image)[tables.entries[INDEX_DIRECTORY].offset + 2] ^= 1;
         },
         {SCANNED, 2, {}}},
        {"modifying flag left set",
         [](Bytes* image) {
             // This flag alone must not lead to a repair, unlike the corrupt flag in the next
             // case.
             EditHeader(image,
                        [](ArchiveHeader* header) { header->flags |= HEADER_FLAG_MODIFYING; });
         },
         {LOADS, 3, {}}},
        {"corrupt flag over intact streams",
         [](Bytes* image) {
             // The flag forces the verification scan even though every stream is good, so the open
             // counts as repaired and yet drops nothing.
             EditHeader(image, [](ArchiveHeader* header) { header->flags |= HEADER_FLAG_CORRUPT; });
         },
         {REPAIRED, 3, {}}},
        {"stream overwritten while the corrupt flag is set",
         [](Bytes* image) {
             // Byte 100 lies inside the 700 bytes of 8200. The scan finds the stream bad, and both
             // 8200 and 8203 go because they are linked to the same content.
             StoredTables tables = StoredTables::Read(*image);
             (*image)[EntryOf(tables, 8200, 0).offset + 100] ^= 0xff;
             EditHeader(image, [](ArchiveHeader* header) { header->flags |= HEADER_FLAG_CORRUPT; });
         },
         {REPAIRED, 3, {8200, 8203}}},
        {"second stream overwritten while the corrupt flag is set",
         [](Bytes* image) {
             // Only stream 1 is hit, but the id goes as a whole: stream 0 of 8201 is not kept on
             // its own.
             StoredTables tables = StoredTables::Read(*image);
             (*image)[EntryOf(tables, 8201, 1).offset] ^= 0xff;
             EditHeader(image, [](ArchiveHeader* header) { header->flags |= HEADER_FLAG_CORRUPT; });
         },
         {REPAIRED, 3, {8201}}},
    };
    for (const Case& c : cases) {
        Bytes image = h.image;
        c.damage(&image);
        CheckOpen(c.name, image, c.expect);
    }
}

TEST(ArchiveRepair, FileCutBelowTheTable) {
    const History& h = BaseHistory();
    // The cut removes commit 3's table, which is the last thing in the file;
    // everything commit 2 refers to lies below it.
    uint64_t cut = h.tableOffset[3];
    // Checks the layout the test depends on: after commit 3's table there is at most the rest of a
    // block, so the cut takes that table and nothing else.
    ASSERT_GE(cut + h.tableBytes[3], h.image.size() - ARCHIVE_BLOCK_SIZE);
    ASSERT_LT(h.tableOffset[2] + h.tableBytes[2], cut);
    Bytes image(h.image.begin(), h.image.begin() + cut);
    CheckOpen("cut at the current table", image, {SCANNED, 2, {}});

    // The fixed header at the start survives in these 600 bytes, but a header without any table to
    // go with it is not an archive.
    Bytes tiny(h.image.begin(), h.image.begin() + 600);
    CheckOpen("cut below every table", tiny, {NOT_ARCHIVE, 0, {}});

    // Opened once more because CheckOpen keeps its report to itself and does not look at
    // olderTable.
    CArchiveMemIo io(image);
    ArchiveOpenReport report;
    ArchiveEngine* engine = io.Open(false, &report);
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(report.olderTable) << "falling back to an older table is reported";
    ArchiveEngineClose(engine);
}

// A cut that takes a stream but leaves the current table: that content goes
// (and is reported), every other one stays.
TEST(ArchiveRepair, FileCutThroughAStream) {
    // This test builds its own archive, since it needs a stream that lies above the current table
    // and directory; in BaseHistory the table comes last.
    CArchiveMemIo io;
    ArchiveEngine* engine = io.Open(true);
    io.DeliverAll();
    Model model;
    auto write = [&](uint32_t id, size_t bytes) {
        Bytes data = SeededBytes(id, bytes);
        model.Write(id, 0, data, 0);
        ArchiveEngineWriteStream(engine, id, 0, data.data(), uint32_t(data.size()), 0);
        io.DeliverAll();
    };
    // 8201 goes last, at the archive end, with its commit's directory and
    // table in the space 8200 left.
    write(8200, 6000);
    // Leaves a gap of 6000 bytes low in the file. The 10000 bytes of 8201 do not fit into it,
    // while the small directory and table do.
    ArchiveEngineDelete(engine, 8200);
    model.Delete(8200);
    io.DeliverAll();
    write(8203, 100);
    // The write and the link go into one commit, so the table that survives the cut already knows
    // both ids of the shared content.
    ArchiveEngineSetAutoCommit(engine, false);
    write(8201, 10000);
    ArchiveEngineLink(engine, 8202, 8201);
    model.Link(8202, 8201);
    ArchiveEngineSetAutoCommit(engine, true);
    io.DeliverAll();
    uint64_t offset8201 = 0;
    uint32_t index, size;
    uint16_t extra;
    ASSERT_TRUE(ArchiveEngineFindStream(engine, 8201, 0, &index, &size, &extra));
    uint32_t crc;
    engine->EntryInfo(index, &offset8201, &size, &extra, &crc);
    // This is the end of the table, not its start, since the whole table must lie below the cut.
    uint64_t table = engine->m_header.mftOffset + engine->m_header.mftBytes;
    // A reference into the engine's own array, so the end of the directory has to be worked out
    // before the engine is closed.
    const MftEntry& directory = engine->m_entryArray[INDEX_DIRECTORY];
    uint64_t directoryEnd = directory.offset + directory.size;
    ArchiveEngineClose(engine);
    ASSERT_LT(table, offset8201) << "the current table lies below the stream the cut takes";
    ASSERT_LT(directoryEnd, offset8201) << "... and so does its directory";
    model.Delete(8201);
    model.Delete(8202);

    // Keeps 1000 of the stream's 10000 bytes, so its entry now describes an extent that runs past
    // the end of the file.
    Bytes image(io.image.begin(), io.image.begin() + offset8201 + 1000);
    for (bool writable : {false, true}) {
        CArchiveMemIo cut(image);
        ArchiveOpenReport report;
        engine = cut.Open(writable, &report);
        ASSERT_NE(engine, nullptr);
        EXPECT_TRUE(report.repaired);
        // The current table is still readable, so the loss must be handled by dropping the content
        // and not by falling back to an older commit.
        EXPECT_FALSE(report.created || report.olderTable);
        // One stream was cut, but two ids pointed to it, hence one cut stream and two removed ids.
        EXPECT_EQ(report.cutStreams, 1u);
        ASSERT_EQ(report.removedIdCount, 2u);
        // The sum allows the two ids in either order: 8201 + 8202 = 16403. Which ids are really
        // gone is settled by EngineMatches below.
        EXPECT_EQ(report.removedIds[0] + report.removedIds[1], 8201u + 8202u);
        EXPECT_TRUE(EngineMatches(engine, model, {8200, 8201, 8202, 8203}, {0}));
        EXPECT_TRUE(ArchiveEngineValidate(engine));
        cut.DeliverAll();
        ArchiveEngineClose(engine);
    }
}

// What the format allows is loaded: used entries no head reaches (also one
// linking into a chain) are dropped, the chains stay. A stream that two
// chains reach is still refused.
TEST(ArchiveRepair, EntriesNoHeadReachesAreDropped) {
    const History& h = BaseHistory();
    struct Case {
        const char* name;
        void (*damage)(StoredTables* tables);
        bool loads;
    };
    const Case cases[] = {
        {"second stream cut off its chain",
         [](StoredTables* t) { t->entries[RecordOf(*t, 8201).mftIndex].nextStream = 0; }, true},
        {"orphan linking into a head",
         [](StoredTables* t) {
             // The head of 8201 lets go of its second entry, which then points at the head of
             // 8200. No record leads to that second entry, so its link must not count as a second
             // way into 8200's chain.
             uint32_t head = RecordOf(*t, 8201).mftIndex;
             uint32_t second = t->entries[head].nextStream;
             t->entries[head].nextStream = 0;
             t->entries[second].nextStream = RecordOf(*t, 8200).mftIndex;
         },
         true},
        {"chain linking into another head",
         [](StoredTables* t) {
             // Here the second entry of 8201 is still reachable, so the head of 8202 is reached
             // both from its own record and through 8201's chain.
             uint32_t head = RecordOf(*t, 8201).mftIndex;
             t->entries[t->entries[head].nextStream].nextStream = RecordOf(*t, 8202).mftIndex;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = h.image;
        StoredTables tables = StoredTables::Read(image);
        c.damage(&tables);
        tables.Write(&image);
        CArchiveMemIo io(image);
        ArchiveOpenReport report;
        ArchiveEngine* engine = io.Open(true, &report);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(report.repaired, !c.loads);
        if (c.loads) {
            Model model = h.model[3];
            // Both cases that load lose the same thing, stream 1 of 8201; its stream 0 must still
            // be there.
            model.contents[model.ids[8201]].erase(1);
            EXPECT_TRUE(EngineMatches(engine, model, kRepairIds, kRepairStreams));
        }
        EXPECT_TRUE(ArchiveEngineValidate(engine));
        io.DeliverAll();
        ArchiveEngineClose(engine);
    }
}

// Both tables are intact; the header is torn, and the scan picks by sequence.
TEST(ArchiveRepair, TableScanPrefersTheLaterSequence) {
    const History& h = BaseHistory();
    // Rewrites the sequence numbers stored in two good tables and breaks the header, so that the
    // number alone decides which commit shows.
    struct Case {
        uint32_t older;  // sequence stored in commit 2's table
        uint32_t newer;  // ... in commit 3's
        bool newerWins;
    };
    // Sequence numbers wrap, so 1 is later than 0xfffffffe: it comes three steps after it, by way
    // of 0xffffffff and 0. A plain greater-than would pick the wrong table in the third and fourth
    // case.
    const Case cases[] = {
        {3, 5, true},           {5, 3, false}, {0xfffffffe, 1, true},
        {1, 0xfffffffe, false}, {7, 7, false},  // equal: the first found (the lower offset) stays
    };
    // The tie in the last case is won by the table found first, so commit 2's table has to be the
    // lower one.
    ASSERT_LT(h.tableOffset[2], h.tableOffset[3]);
    Bytes twoTables = h.image;
    // Only the tables of commits 2 and 3 stay recognisable.
    for (size_t offset = 0; offset + 4 <= twoTables.size(); offset += ARCHIVE_BLOCK_SIZE) {
        if (offset != h.tableOffset[2] && offset != h.tableOffset[3] &&
            ArchiveGetU32(twoTables.data() + offset) == SIGNATURE)
            ArchivePutU32(twoTables.data() + offset, 0);
    }
    for (const Case& c : cases) {
        Bytes image = twoTables;
        for (int which : {2, 3}) {
            StoredTables tables;
            tables.header = ImageHeader(image);
            // Read follows the header in the image, so the header is pointed at each table in turn
            // before that table is read and written back.
            tables.header.mftOffset = h.tableOffset[which];
            tables.header.mftBytes = h.tableBytes[which];
            ImageSetHeader(&image, tables.header);
            tables = StoredTables::Read(image);
            // The sequence is kept in entry 0, which holds the table's descriptor in the shape of
            // an entry and has to be converted both ways.
            MftDescriptor descriptor = MftDescriptorFromEntry(tables.entries[0]);
            descriptor.sequence = which == 2 ? c.older : c.newer;
            tables.entries[0] = MftDescriptorToEntry(descriptor);
            tables.Write(&image);
        }
        // After the loop the header still leads to commit 3's table, which would then be opened
        // without any comparison; a zero length forces the scan.
        EditHeader(&image, [](ArchiveHeader* header) { header->mftBytes = 0; });
        CArchiveMemIo io(image);
        ArchiveOpenReport report;
        ArchiveEngine* engine = io.Open(false, &report);
        ASSERT_NE(engine, nullptr);
        EXPECT_TRUE(report.tableScanned);
        EXPECT_EQ(report.sequence, c.newerWins ? c.newer : c.older) << c.older << " vs " << c.newer;
        EXPECT_TRUE(
            EngineMatches(engine, h.model[c.newerWins ? 3 : 2], kRepairIds, kRepairStreams));
        ArchiveEngineClose(engine);
    }
}

TEST(ArchiveRepair, ProgressCountsBothScans) {
    // Static, because the callback below captures nothing and can still reach a static local. It
    // is cleared first in case the test runs more than once in one process.
    static std::vector<std::pair<uint32_t, uint32_t>> calls;
    calls.clear();
    Bytes image = BaseHistory().image;
    EditHeader(&image, [](ArchiveHeader* header) { header->mftBytes = 0; });
    CArchiveMemIo io(image);
    ArchiveEngine* engine = io.Open(false, nullptr, [](uint32_t done, uint32_t total) {
        calls.push_back({done, total});
    });
    ASSERT_NE(engine, nullptr);
    ArchiveEngineClose(engine);
    ASSERT_FALSE(calls.empty());
    uint32_t total = 1 + 10;  // one megabyte scanned for tables, at least ten verification steps
    // Each call but the last must count up by one from 0 and give the same total: 0 of 11, 1 of 11
    // and so on. The last call must be 11 of 11.
    for (size_t i = 0; i + 1 < calls.size(); ++i) {
        EXPECT_EQ(calls[i].first, i);
        EXPECT_EQ(calls[i].second, total);
    }
    EXPECT_EQ(calls.back(), std::make_pair(total, total));
}

// Damage that passes every checksum (the tables are re-signed), so the
// deeper checks must catch it before any stored number is used.
TEST(ArchiveRepair, StoredValuesAreCheckedBeforeUse) {
    struct Case {
        const char* name;
        void (*damage)(StoredTables* tables);
        Expect expect;
    };
    // The outcome depends on where the damage sits. A record that points to a wrong place costs
    // only its own id, and 8200 keeps the content it shared with 8203. An extent past the file end
    // costs the ids using that content. A broken chain, a doubled id, a misplaced extent or a
    // wrong fixed entry makes the whole table unusable, so commit 2 shows.
    const Case cases[] = {
        {"record names an entry past the table",
         [](StoredTables* t) { RecordOf(*t, 8203).mftIndex = 0xfffffff0; },
         {LOADS, 3, {8203}}},
        {"record names a negative entry",
         [](StoredTables* t) { RecordOf(*t, 8203).mftIndex = 0x80000000; },
         {LOADS, 3, {8203}}},
        {"record names a reserved entry",
         [](StoredTables* t) { RecordOf(*t, 8203).mftIndex = 5; },
         {LOADS, 3, {8203}}},
        {"record names no chain head",
         [](StoredTables* t) {
             RecordOf(*t, 8203).mftIndex = t->entries[RecordOf(*t, 8201).mftIndex].nextStream;
         },
         {LOADS, 3, {8203}}},
        {"chain no record names",
         [](StoredTables* t) {
             // The first line clears the id, so the second has to look the record up by 0. The
             // chain of 8202 is left with no record naming it.
             RecordOf(*t, 8202).fileId = 0;
             RecordOf(*t, 0).mftIndex = 0;
         },
         {LOADS, 3, {8202}}},
        {"file id stored twice",
         [](StoredTables* t) { RecordOf(*t, 8203).fileId = 8202; },
         {SCANNED, 2, {}}},
        {"chain link past the table",
         [](StoredTables* t) { t->entries[RecordOf(*t, 8201).mftIndex].nextStream = 0xffff; },
         {SCANNED, 2, {}}},
        {"chain link back to its head",
         [](StoredTables* t) {
             // The second entry leads back to the head, so a walk that waits for index 0 would not
             // end.
             uint32_t head = RecordOf(*t, 8201).mftIndex;
             t->entries[t->entries[head].nextStream].nextStream = head;
         },
         {SCANNED, 2, {}}},
        {"chain link to itself",
         [](StoredTables* t) {
             uint32_t head = RecordOf(*t, 8201).mftIndex;
             uint32_t second = t->entries[head].nextStream;
             t->entries[second].nextStream = second;
         },
         {SCANNED, 2, {}}},
        {"two links to one entry",
         [](StoredTables* t) {
             // The second entry of 8201 can now be reached from the head of 8202 as well, so two
             // contents would own one stream.
             uint32_t second = t->entries[RecordOf(*t, 8201).mftIndex].nextStream;
             t->entries[RecordOf(*t, 8202).mftIndex].nextStream = second;
         },
         {SCANNED, 2, {}}},
        {"chain holds a stream twice",
         [](StoredTables* t) {
             // Both entries of the chain now carry the same stream number, and a lookup could not
             // tell which one is meant.
             uint32_t head = RecordOf(*t, 8201).mftIndex;
             t->entries[t->entries[head].nextStream].stream = t->entries[head].stream;
         },
         {SCANNED, 2, {}}},
        {"trailer longer than its stream",
         [](StoredTables* t) {
             EntryOf(*t, 8202, 2).extraBytes = uint16_t(EntryOf(*t, 8202, 2).size + 1);
         },
         {SCANNED, 2, {}}},
        {"extent past the file end",
         [](StoredTables* t) { EntryOf(*t, 8200, 0).offset = 0x100000; },
         {REPAIRED, 3, {8200, 8203}}},
        {"size past the file end",
         [](StoredTables* t) { EntryOf(*t, 8200, 0).size = 0xfffffff0; },
         {REPAIRED, 3, {8200, 8203}}},
        {"extent off a block boundary",
         [](StoredTables* t) { EntryOf(*t, 8200, 0).offset += 8; },
         {SCANNED, 2, {}}},
        {"extents overlap",
         [](StoredTables* t) { EntryOf(*t, 8201, 1).offset = EntryOf(*t, 8201, 0).offset; },
         {SCANNED, 2, {}}},
        {"extent over the header",
         [](StoredTables* t) { EntryOf(*t, 8201, 1).offset = 0; },
         {SCANNED, 2, {}}},
        {"descriptor entry count huge",
         [](StoredTables* t) {
             // Multiplied by the size of an entry, this count no longer fits in 32 bits, so it has
             // to be checked against the table's real length before it is used in a size.
             MftDescriptor d = MftDescriptorFromEntry(t->entries[0]);
             d.entryCount = 0x7fffffff;
             t->entries[0] = MftDescriptorToEntry(d);
         },
         {SCANNED, 2, {}}},
        {"header entry moved",
         [](StoredTables* t) { t->entries[INDEX_HEADER].offset = 512; },
         {SCANNED, 2, {}}},
        {"table entry disagrees with the header",
         [](StoredTables* t) { t->entries[INDEX_MFT].size += 24; },
         {SCANNED, 2, {}}},
        {"directory length not whole records",
         [](StoredTables* t) { t->entries[INDEX_DIRECTORY].size -= 3; },
         {SCANNED, 2, {}}},
        {"directory with a trailer",
         [](StoredTables* t) { t->entries[INDEX_DIRECTORY].extraBytes = 8; },
         {SCANNED, 2, {}}},
        {"directory missing",
         [](StoredTables* t) {
             // The flag keeps the slot marked as a fixed entry, so what is wrong is only that it
             // describes no directory.
             t->entries[INDEX_DIRECTORY] = {0, 0, 0, FLAG_FIXED_ENTRY, 0, 0, 0};
         },
         {SCANNED, 2, {}}},
    };
    for (const Case& c : cases) {
        Bytes image = BaseHistory().image;
        StoredTables tables = StoredTables::Read(image);
        c.damage(&tables);
        tables.Write(&image);
        CheckOpen(c.name, image, c.expect);
    }
}

// Adds an entry whose flags are zero but whose other fields hold numbers. An entry that is not in
// use must be passed over without its extent or link being looked at, so the image loads with
// nothing dropped.
TEST(ArchiveRepair, UnusedEntryWithJunkOwnsNothing) {
    Bytes image = BaseHistory().image;
    StoredTables tables = StoredTables::Read(image);
    // One more entry, unused but holding bytes; the table still fits its block.
    tables.entries.push_back({0x7000, 4096, 3, 0, 9, 0xffff, 1});
    uint32_t count = uint32_t(tables.entries.size());
    MftDescriptor d = MftDescriptorFromEntry(tables.entries[0]);
    // The entry count is held in three places: the descriptor, the size of the table's own entry
    // and the length in the header. All three must change together, or the table would be refused
    // for disagreeing with itself.
    d.entryCount = count;
    tables.entries[0] = MftDescriptorToEntry(d);
    tables.entries[INDEX_MFT].size = count * MFT_ENTRY_BYTES;
    // The longer table is written where the old one stood, so it may not grow beyond its block.
    ASSERT_LE(tables.entries[INDEX_MFT].size, ARCHIVE_BLOCK_SIZE);
    tables.header.mftBytes = count * MFT_ENTRY_BYTES;
    ImageSetHeader(&image, tables.header);
    tables.Write(&image);
    CheckOpen("unused entry with junk", image, {LOADS, 3, {}});
}

// Random damage to the stored numbers, re-signed so that it gets past the
// checksums: every open either fails cleanly or gives a consistent engine
// whose every stream can be read.
TEST(ArchiveRepair, RandomDamageNeverCrashes) {
    // A fixed seed makes every run produce the same images, so the round number in a failure
    // message is enough to find the image again.
    std::mt19937 random(2024);
    const Bytes& base = BaseHistory().image;
    for (int round = 0; round < 300; ++round) {
        Bytes image = base;
        StoredTables tables = StoredTables::Read(image);
        int edits = 1 + random() % 3;
        for (int e = 0; e < edits; ++e) {
            // Small indexes and values at the 16-bit, signed and unsigned limits, where range
            // checks tend to go wrong, plus one random number. The list is built anew for each
            // edit, so that last value differs.
            const uint32_t values[] = {
                0,      1,          3,          15,         16,
                17,     18,         19,         20,         512,
                0xffff, 0x7fffffff, 0x80000000, 0xffffffff, uint32_t(random())};
            uint32_t value = values[random() % std::size(values)];
            // About a third of the edits go to a directory record and the others to a table entry.
            // The test for empty keeps the modulo from dividing by zero.
            if (random() % 3 == 0 && !tables.records.empty()) {
                DirectoryRecord& r = tables.records[random() % tables.records.size()];
                (random() % 2 ? r.fileId : r.mftIndex) = value;
                continue;
            }
            MftEntry& entry = tables.entries[random() % tables.entries.size()];
            switch (random() % 7) {
                case 0:
                    // Half of the offsets are multiples of 512, to get past a check for alignment.
                    // The value is widened first, because 0xffffffff * 512 = 0x1fffffffe00 does
                    // not fit in 32 bits.
                    entry.offset = random() % 2 ? value : uint64_t(value) * 512;
                    break;
                case 1:
                    entry.size = value;
                    break;
                case 2:
                    // The narrower fields take only the low bits, so 0x7fffffff is stored here as
                    // 0xffff and 0x80000000 as 0.
                    entry.extraBytes = uint16_t(value);
                    break;
                case 3:
                    entry.flags = uint8_t(value);
                    break;
                case 4:
                    entry.stream = uint8_t(value);
                    break;
                case 5:
                    entry.nextStream = value;
                    break;
                default:
                    entry.crc = value;
                    break;
            }
        }
        tables.Write(&image);
        // In about a quarter of the rounds the flag makes the open go through the verification
        // scan as well.
        if (random() % 4 == 0) {
            ArchiveHeader header = ImageHeader(image);
            header.flags |= HEADER_FLAG_CORRUPT;
            ImageSetHeader(&image, header);
        }
        for (bool writable : {false, true}) {
            CArchiveMemIo io(image);
            ArchiveEngine* engine = io.Open(writable);
            // Refusing the image is a valid outcome; only an engine that was returned is checked
            // further.
            if (!engine)
                continue;
            ASSERT_TRUE(ArchiveEngineValidate(engine)) << "round " << round;
            TArray<ArchiveFileInfo> files;
            // The list itself is not compared; the call has to get through whatever entries
            // survived.
            ArchiveEngineEnumerate(engine, &files);
            for (uint32_t id : kRepairIds) {
                for (uint8_t stream : kRepairStreams) {
                    uint32_t index, size;
                    uint16_t extra;
                    // Streams of length zero are skipped, as there is nothing to read and the
                    // buffer would be empty.
                    if (ArchiveEngineFindStream(engine, id, stream, &index, &size, &extra) &&
                        size) {
                        Bytes data(size);
                        ArchiveEngineReadStream(engine, index, data.data());
                    }
                }
            }
            io.DeliverAll();
            // Checked a second time because a writable open may have changed the tables by now,
            // and they must still be consistent once the I/O is done.
            ASSERT_TRUE(ArchiveEngineValidate(engine)) << "round " << round;
            ArchiveEngineClose(engine);
        }
    }
}

}  // namespace
