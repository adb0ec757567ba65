/*
 * Exercises the archive engine on an in-memory file whose completions are delivered by hand, so a
 * test can look at the state between the steps of a commit. A commit takes three completions: a
 * flush, a second flush and a marker. The fixture's Write changes the engine and a model together,
 * while links and deletes are applied to the model by the test itself. Many tests end by comparing
 * the two, often after a reopen. TearDown validates and closes the engine, so a test that closes
 * it must clear the pointer or open another.
 */
#include "ArchiveTestIo.h"

#include "Base/Rtl/Crc32.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A fresh archive on an empty in-memory file, its first commit completed.
class ArchiveEngineTest : public testing::Test {
protected:
    // The engine pointer is set last. If the open fails, the test body is skipped and TearDown
    // still runs, finding null and leaving the engine alone.
    void SetUp() override {
        ArchiveOpenReport report;
        ASSERT_NE(io.Open(true, &report), nullptr);
        EXPECT_TRUE(report.created);
        EXPECT_FALSE(report.movedAside) << "an empty file is used as it is";
        io.DeliverAll();
        engine = io.engine;
    }
    void TearDown() override {
        if (engine) {
            // Closing asserts that commits have completed, so waiting completions are delivered
            // first.
            io.DeliverAll();
            EXPECT_TRUE(ArchiveEngineValidate(engine));
            ArchiveEngineClose(engine);
        }
    }

    // Returns the index of the stream's entry. Nothing is delivered here, so with auto-commit on
    // the commit this starts is still in flight on return.
    uint32_t Write(uint32_t fileId, uint8_t stream, const Bytes& data, uint16_t extraBytes = 0) {
        model.Write(fileId, stream, data, extraBytes);
        return ArchiveEngineWriteStream(engine, fileId, stream, data.data(), uint32_t(data.size()),
                                        extraBytes);
    }
    // Shows the entry as the engine holds it now, which may be ahead of what the last commit
    // stored.
    const MftEntry& Entry(uint32_t index) {
        return engine->m_entryArray[index];
    }
    // Closes and reopens from the durable bytes, as after a restart.
    void Reopen(bool writable = true) {
        io.DeliverAll();
        ArchiveEngineClose(engine);
        engine = nullptr;
        io.engine = nullptr;
        // The durable bytes replace the image and the unflushed writes are dropped, so the
        // reopened engine sees nothing that a flush did not cover.
        io.image = io.durable;
        io.unflushed.clear();
        ArchiveOpenReport report;
        engine = io.Open(writable, &report);
        ASSERT_NE(engine, nullptr);
        EXPECT_FALSE(report.repaired);
    }
    testing::AssertionResult Matches() {
        return EngineMatches(engine, model, {7, 8, 9, 12, 13, 8200, 8201}, {0, 1, 2, 3});
    }

    CArchiveMemIo io;
    ArchiveEngine* engine = nullptr;
    Model model;
};

TEST_F(ArchiveEngineTest, NewArchiveLayout) {
    // The table starts at 512 and has 16 entries of 24 bytes, 384 in all, so the file ends at 896.
    ASSERT_EQ(io.image.size(), 896u);
    ArchiveHeader header = ImageHeader(io.image);
    EXPECT_EQ(header.flags, 0u) << "the first commit completed";
    EXPECT_EQ(header.mftOffset, 512u);
    EXPECT_EQ(header.mftBytes, 384u);
    for (size_t i = 32; i < 512; ++i)
        ASSERT_EQ(io.image[i], 0) << i;
    StoredTables tables = StoredTables::Read(io.image);
    ASSERT_EQ(tables.entries.size(), 16u);
    // Entry 0 does not describe an extent: its fields hold the descriptor with the sequence and
    // the entry count. Entries 1, 2 and 3 describe the header, the directory and the table itself.
    MftDescriptor descriptor = MftDescriptorFromEntry(tables.entries[0]);
    EXPECT_EQ(descriptor.sequence, 1u);
    EXPECT_EQ(descriptor.entryCount, 16u);
    EXPECT_EQ(tables.entries[1].offset, 0u);
    EXPECT_EQ(tables.entries[1].size, 32u);
    EXPECT_EQ(tables.entries[2].size, 0u);
    EXPECT_EQ(tables.entries[2].crc, 0u);
    EXPECT_EQ(tables.entries[3].offset, 512u);
    EXPECT_EQ(tables.entries[3].size, 384u);
    // Entry 3 lies inside the table whose checksum it holds, so the value is computed by the
    // table's own function and not by a plain CRC over the bytes.
    EXPECT_EQ(tables.entries[3].crc, MftTableCalcCrc(io.image.data() + 512, 16));
    // The end is counted in whole blocks of 512, so 896 becomes 1024.
    EXPECT_EQ(ArchiveEngineClose(engine), 1024u) << "the archive end";
    engine = nullptr;
}

// Streams are written in the order 3, 0, 1 and end up chained as 3, 1, 0: the first one stays the
// head and each later one is inserted directly behind it.
TEST_F(ArchiveEngineTest, ChainsFollowTheFirstStreamWritten) {
    uint32_t first = Write(8200, 3, SeededBytes(1, 100));
    uint32_t second = Write(8200, 0, SeededBytes(2, 10));
    EXPECT_TRUE(Entry(first).flags & FLAG_FIRST_STREAM);
    EXPECT_EQ(Entry(first).stream, 3);
    EXPECT_EQ(Entry(first).nextStream, second);
    EXPECT_FALSE(Entry(second).flags & FLAG_FIRST_STREAM);
    uint32_t third = Write(8200, 1, SeededBytes(3, 10));
    EXPECT_EQ(Entry(first).nextStream, third) << "later streams go right after the head";
    EXPECT_EQ(Entry(third).nextStream, second);

    uint64_t offset = Entry(second).offset;
    // Once this commit completes, the bytes at the old offset are what a crash would fall back to,
    // so the rewrite must not overwrite them in place.
    io.DeliverAll();
    EXPECT_EQ(Write(8200, 0, SeededBytes(4, 10)), second) << "a rewrite keeps its entry";
    EXPECT_NE(Entry(second).offset, offset) << "and moves to new space";
    EXPECT_TRUE(Matches());
}

TEST_F(ArchiveEngineTest, EmptyStreamOwnsNoSpace) {
    uint32_t index = Write(8200, 0, {});
    EXPECT_EQ(Entry(index).offset, 0u);
    EXPECT_EQ(Entry(index).crc, 0u);
    uint64_t offset;
    uint32_t size, crc;
    uint16_t extra;
    engine->EntryInfo(index, &offset, &size, &extra, &crc);
    // The entry stores 0, but EntryInfo reports all ones, so a caller can tell an empty stream
    // from one at the start of the file.
    EXPECT_EQ(offset, ~uint64_t(0));
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(Matches());
}

TEST_F(ArchiveEngineTest, LinksShareOneContent) {
    Write(7, 0, SeededBytes(1, 600));
    Write(7, 1, SeededBytes(2, 50), 8);
    ASSERT_TRUE(ArchiveEngineLink(engine, 9, 7));
    ASSERT_TRUE(model.Link(9, 7));
    ASSERT_TRUE(ArchiveEngineLink(engine, 12, 9));
    ASSERT_TRUE(model.Link(12, 9));
    // Linking 9 to 7 and then 12 to 9 does not build a chain of links: each id names the same head
    // directly.
    EXPECT_EQ(engine->m_directory.Find(9), engine->m_directory.Find(7));

    TArray<ArchiveFileInfo> files;
    ArchiveEngineEnumerate(engine, &files);
    ASSERT_EQ(files.Count(), 2u) << "one record per stream, not per id";
    for (const ArchiveFileInfo& info : files) {
        EXPECT_EQ(info.minFileId, 7u);
        EXPECT_EQ(info.maxFileId, 12u);
        // For stream 1 the reported figure is the size of 50 plus the 8 extra bytes passed with
        // it.
        EXPECT_EQ(info.bytes, info.stream == 1 ? 58u : 600u) << "size plus trailer bytes";
    }

    EXPECT_TRUE(ArchiveEngineLink(engine, 9, 9)) << "a link to itself changes nothing";
    EXPECT_FALSE(ArchiveEngineLink(engine, 9, 4444)) << "a link to a missing id";
    ASSERT_TRUE(ArchiveEngineDelete(engine, 7));
    model.Delete(7);
    EXPECT_TRUE(Matches()) << "the content stays readable through 9 and 12";
    ArchiveEngineDelete(engine, 9);
    model.Delete(9);
    // With 7 and 9 gone, the lowest and highest id naming the content are both 12.
    uint32_t low, high;
    ASSERT_TRUE(ArchiveEngineQuery(engine, 12, &low, &high));
    EXPECT_EQ(low, 12u);
    EXPECT_EQ(high, 12u);
    ArchiveEngineDelete(engine, 12);
    model.Delete(12);
    EXPECT_FALSE(ArchiveEngineDelete(engine, 12));
    EXPECT_FALSE(ArchiveEngineQuery(engine, 12, &low, &high));
    // A query that fails still writes its output, so the 12 from the earlier call does not linger.
    EXPECT_EQ(low, 0u);
    for (uint32_t i = INDEX_FIRST_FILE; i < engine->m_entryArray.Count(); ++i)
        EXPECT_EQ(Entry(i).flags, 0) << "the chain is gone";
    EXPECT_TRUE(Matches());
}

TEST_F(ArchiveEngineTest, LinkOverAnotherContentDeletesIt) {
    Write(7, 0, SeededBytes(1, 10));
    Write(8, 0, SeededBytes(2, 10));
    // Taken before the link, because afterwards id 8 leads to the content of 7.
    uint32_t oldHead = engine->m_directory.Find(8);
    ASSERT_TRUE(ArchiveEngineLink(engine, 8, 7));
    model.Link(8, 7);
    // The array may have shrunk below the old head once its entry was freed, so the count is
    // tested before the entry is read.
    EXPECT_FALSE(engine->m_entryArray.Count() > oldHead &&
                 (Entry(oldHead).flags & FLAG_ENTRY_USED));
    EXPECT_TRUE(Matches());
}

// Steps through one commit. The data and the table are written first, and the header pointer
// follows once a flush has made them durable. Written earlier, the pointer could survive a crash
// that lost the table it names.
TEST_F(ArchiveEngineTest, CommitWritesTheHeaderOnlyAfterTheFirstFlush) {
    uint64_t tableBefore = engine->m_header.mftOffset;
    Write(8200, 0, SeededBytes(1, 100));
    EXPECT_EQ(engine->m_writeState, STATE_TABLE_WRITTEN);
    EXPECT_EQ(ImageHeader(io.image).mftOffset, tableBefore) << "the pointer waits for the flush";
    EXPECT_EQ(ImageHeader(io.image).flags, HEADER_FLAG_MODIFYING);
    ASSERT_EQ(io.DeliverOne(), ARCHIVE_IO_FLUSH);
    EXPECT_EQ(engine->m_writeState, STATE_HEADER_WRITTEN);
    EXPECT_EQ(ImageHeader(io.image).mftOffset, engine->m_header.mftOffset);
    // The image holds what was written, the durable copy what a flush has covered. Between the two
    // flushes they disagree about the pointer.
    EXPECT_NE(ImageHeader(io.durable).mftOffset, engine->m_header.mftOffset)
        << "not durable before the second flush";
    ASSERT_EQ(io.DeliverOne(), ARCHIVE_IO_FLUSH);
    EXPECT_EQ(ImageHeader(io.durable).mftOffset, engine->m_header.mftOffset);
    // The marker ends the commit: the engine is ready again and the modifying flag is cleared.
    ASSERT_EQ(io.DeliverOne(), ARCHIVE_IO_MARK);
    EXPECT_EQ(engine->m_writeState, STATE_READY);
    EXPECT_EQ(ImageHeader(io.image).flags, 0u) << "clean again";
    EXPECT_FALSE(io.HasCompletion());
}

TEST_F(ArchiveEngineTest, ChangesDuringACommitRideTheNext) {
    Write(8200, 0, SeededBytes(1, 100));
    uint32_t sequence = ArchiveEngineGetSequence(engine);
    Write(8201, 0, SeededBytes(2, 100));
    ArchiveEngineDelete(engine, 8200);
    model.Delete(8200);
    EXPECT_EQ(ArchiveEngineGetSequence(engine), sequence)
        << "no second commit while one is in flight";
    EXPECT_TRUE(engine->m_dirty);
    // Two flushes and the marker finish the first commit. The marker also starts the next one,
    // which carries the write and the delete together, so the sequence rises by one and not by
    // two.
    io.DeliverOne();
    io.DeliverOne();
    io.DeliverOne();
    EXPECT_EQ(ArchiveEngineGetSequence(engine), sequence + 1)
        << "committed when the first completed";
    io.DeliverAll();
    Reopen();
    EXPECT_TRUE(Matches());
}

TEST_F(ArchiveEngineTest, AutoCommitOffCollectsChanges) {
    ArchiveEngineSetAutoCommit(engine, false);
    uint32_t sequence = ArchiveEngineGetSequence(engine);
    for (uint32_t id = 8200; id < 8202; ++id)
        Write(id, 0, SeededBytes(id, 300));
    EXPECT_EQ(ArchiveEngineGetSequence(engine), sequence);
    EXPECT_FALSE(io.HasCompletion());
    // Switching auto-commit on commits the waiting changes at once, both writes under a single
    // sequence number.
    ArchiveEngineSetAutoCommit(engine, true);
    EXPECT_EQ(ArchiveEngineGetSequence(engine), sequence + 1);
    Reopen();
    EXPECT_TRUE(Matches());
}

TEST_F(ArchiveEngineTest, FreedSpaceIsReusedOnlyAfterItsCommit) {
    Write(8200, 0, SeededBytes(1, 512));
    io.DeliverAll();
    uint64_t original = Entry(engine->m_directory.Find(8200)).offset;
    Write(8200, 0, SeededBytes(2, 512));  // frees `original`
    Write(8201, 0, SeededBytes(3, 512));  // in flight: may not take it
    EXPECT_NE(Entry(engine->m_directory.Find(8201)).offset, original);
    // Both flushes are delivered but the marker is not, so the old space is still withheld
    // although the new pointer is already durable.
    io.DeliverOne();
    io.DeliverOne();
    Write(8202, 0, SeededBytes(4, 512));  // the commit's marker has not come yet
    EXPECT_NE(Entry(engine->m_directory.Find(8202)).offset, original);
    io.DeliverAll();
    TArray<ArchiveExtent> free;
    engine->m_space.GetFree(&free);
    // The space can show up as reusable in three ways: the archive end has moved below it, it lies
    // in a free extent, or a later write has already taken it.
    bool reusable = engine->m_space.ArchiveEnd() <= original;
    for (const ArchiveExtent& extent : free)
        reusable |= extent.offset <= original && original < extent.offset + extent.size;
    // The loop starts at the header's entry because the descriptor before it holds no offset or
    // size.
    for (uint32_t i = INDEX_HEADER; i < engine->m_entryArray.Count(); ++i)
        reusable |= Entry(i).size && Entry(i).offset == original;
    EXPECT_TRUE(reusable) << "free once the commit carrying the rewrite completed";
    EXPECT_TRUE(Matches());
}

// Follows the table of commit 1. Commit 2 replaces it and puts it on the freed list, the start of
// commit 3 moves it to the pending list, and the completion of commit 3 releases it.
TEST_F(ArchiveEngineTest, ReplacedTableIsReusableAfterTheFollowingCommit) {
    auto onList = [](const TArray<ArchiveExtent>& list, uint64_t offset) {
        for (const ArchiveExtent& extent : list) {
            if (extent.offset == offset)
                return true;
        }
        return false;
    };
    uint64_t firstTable = engine->m_header.mftOffset;
    Write(8200, 0, SeededBytes(1, 10));
    io.DeliverAll();
    EXPECT_TRUE(onList(engine->m_space.Freed(), firstTable))
        << "replaced by commit 2, kept until commit 3";
    Write(8201, 0, SeededBytes(2, 10));
    EXPECT_TRUE(onList(engine->m_space.Pending(), firstTable)) << "commit 3 in flight";
    io.DeliverAll();
    EXPECT_FALSE(onList(engine->m_space.Freed(), firstTable));
    EXPECT_FALSE(onList(engine->m_space.Pending(), firstTable));
    TArray<ArchiveExtent> free;
    engine->m_space.GetFree(&free);
    bool reusable = engine->m_space.ArchiveEnd() <= firstTable;
    for (const ArchiveExtent& extent : free)
        reusable |= extent.offset <= firstTable && firstTable < extent.offset + extent.size;
    EXPECT_TRUE(reusable);
}

TEST_F(ArchiveEngineTest, EmptyDirectoryIsNotWritten) {
    Write(8200, 0, SeededBytes(1, 10));
    io.DeliverAll();
    ArchiveEngineDelete(engine, 8200);
    model.Delete(8200);
    // Counted once the delete has started its commit, so what that start wrote is already
    // included. The two writes still to come are made as completions arrive.
    unsigned writes = io.writes;
    io.DeliverAll();
    EXPECT_EQ(Entry(INDEX_DIRECTORY).size, 0u);
    EXPECT_EQ(Entry(INDEX_DIRECTORY).offset, 0u);
    EXPECT_EQ(io.writes, writes + 2) << "only the header pointer and the clean flag";
    Reopen();
    EXPECT_TRUE(Matches());
}

TEST_F(ArchiveEngineTest, SequenceSkipsZero) {
    MftDescriptor descriptor = MftDescriptorFromEntry(Entry(INDEX_DESCRIPTOR));
    // Adding one to this sequence wraps to 0, which is passed over, so the next commit is number
    // 1.
    descriptor.sequence = 0xffffffff;
    engine->m_entryArray[INDEX_DESCRIPTOR] = MftDescriptorToEntry(descriptor);
    Write(8200, 0, SeededBytes(1, 10));
    EXPECT_EQ(ArchiveEngineGetSequence(engine), 1u);
    Reopen();
    EXPECT_EQ(ArchiveEngineGetSequence(engine), 1u);
    EXPECT_TRUE(Matches());
}

TEST_F(ArchiveEngineTest, FailedFlushKeepsTheLastCompletedCommit) {
    Write(8200, 0, SeededBytes(1, 100));
    io.DeliverAll();
    // Write also changes the model, so the committed state is copied before the change that is
    // going to be lost.
    Model committed = model;
    // This fails the first flush of the next commit, before the header would be pointed at the new
    // table.
    io.failNextFlush = true;
    Write(8201, 0, SeededBytes(2, 100));
    io.DeliverAll();
    EXPECT_EQ(engine->m_writeState, STATE_FAILED);
    ArchiveEngineDelete(engine, 8200);
    Write(8202, 0, SeededBytes(3, 100));
    // Counted after the failure, so the single write that follows can only be stream data.
    unsigned writes = io.writes;
    Write(8203, 0, SeededBytes(4, 100));
    EXPECT_EQ(io.writes, writes + 1)
        << "data still go to free space, but no header or table is written";
    EXPECT_FALSE(io.HasCompletion());
    // What is on disk is the last completed commit.
    ArchiveEngineClose(engine);
    engine = nullptr;
    io.engine = nullptr;
    // Applies the unflushed writes as if they had reached the disk after all. Even then the header
    // still points at the table of the last completed commit.
    for (MemWrite& write : io.unflushed)
        ImagePut(&io.durable, write.offset, write.data.data(), write.data.size());
    io.image = io.durable;
    io.unflushed.clear();
    ArchiveOpenReport report;
    engine = io.Open(false, &report);
    ASSERT_NE(engine, nullptr);
    model = committed;
    EXPECT_TRUE(Matches());
}

TEST_F(ArchiveEngineTest, ReopenedArchiveShowsWhatWasCommitted) {
    for (uint32_t i = 0; i < 40; ++i) {
        uint32_t id = 8200 + i % 2;
        // Where i divides by 3 the write goes to id 7; the others alternate between 8200 and 8201.
        // Sizes vary from 0, at i = 0, to less than 1400.
        Write(i % 3 ? id : 7 + i % 3, uint8_t(i % 4), SeededBytes(i, (i * 97) % 1400));
        // One delivery every fifth round is too few to finish the commits, so later writes arrive
        // at different stages of one in flight.
        if (i % 5 == 0)
            io.DeliverOne();
    }
    ArchiveEngineLink(engine, 13, 8200);
    model.Link(13, 8200);
    Reopen(false);
    EXPECT_TRUE(Matches());
    EXPECT_TRUE(ArchiveEngineValidate(engine));
}

TEST_F(ArchiveEngineTest, MarkCorruptReachesTheHeader) {
    ArchiveEngineMarkCorrupt(engine);
    io.DeliverAll();
    EXPECT_TRUE(ImageHeader(io.image).flags & HEADER_FLAG_CORRUPT);
    ArchiveEngineClose(engine);
    io.engine = engine = nullptr;
    ArchiveOpenReport report;
    engine = io.Open(false, &report);
    ASSERT_NE(engine, nullptr);
    // Nothing is damaged here: the flag in the header is enough to make the open verify the
    // streams.
    EXPECT_TRUE(report.repaired) << "the verification scan runs";
    EXPECT_FALSE(report.tableScanned);
}

// Marked while a commit was past its header write, with the next change
// held back (auto-commit off) and never committed: the close still writes
// the mark.
TEST_F(ArchiveEngineTest, MarkCorruptDuringACommitReachesTheHeaderAtClose) {
    ArchiveEngineSetAutoCommit(engine, false);
    // These calls go around the fixture's Write and leave the model behind, so this test checks
    // the header instead of calling Matches.
    Bytes data = SeededBytes(1, 300);
    ArchiveEngineWriteStream(engine, 8200, 0, data.data(), uint32_t(data.size()), 0);
    ArchiveEngineCommit(engine);
    EXPECT_EQ(io.DeliverOne(), ARCHIVE_IO_FLUSH);  // the header is written: the commit is past it
    ArchiveEngineMarkCorrupt(engine);
    ArchiveEngineWriteStream(engine, 8201, 0, data.data(), uint32_t(data.size()), 0);
    io.DeliverAll();
    EXPECT_EQ(engine->m_writeState, STATE_READY);
    // The change to 8201 starts no commit while auto-commit is off, which leaves the close as the
    // last chance to store the mark.
    ArchiveEngineClose(engine);
    io.engine = engine = nullptr;
    EXPECT_TRUE(ImageHeader(io.image).flags & HEADER_FLAG_CORRUPT);
}

// A failed write (a full disk) stops committing; the file keeps its last commit.
TEST_F(ArchiveEngineTest, FailedWriteStopsCommitting) {
    Bytes data = SeededBytes(2, 300);
    ArchiveEngineWriteStream(engine, 8200, 0, data.data(), uint32_t(data.size()), 0);
    io.DeliverAll();
    uint32_t committed = io.lastCompleted;
    ArchiveEngineWriteStream(engine, 8201, 0, data.data(), uint32_t(data.size()), 0);
    // Reported while the commit that carries 8201 is in flight and before its first flush is
    // delivered, so that commit must not complete.
    ArchiveEngineWriteFailed(engine);
    io.DeliverAll();
    EXPECT_EQ(engine->m_writeState, STATE_FAILED);
    ArchiveEngineWriteStream(engine, 8202, 0, data.data(), uint32_t(data.size()), 0);
    io.DeliverAll();
    EXPECT_EQ(io.lastCompleted, committed);
    ArchiveEngineClose(engine);
    io.engine = engine = nullptr;
    // Opens a copy of the image, which also contains writes that no flush has covered; 8201 must
    // be absent all the same.
    CArchiveMemIo reopened(io.image);
    engine = reopened.Open(false);
    ASSERT_NE(engine, nullptr);
    uint32_t index;
    EXPECT_TRUE(ArchiveEngineStreamExists(engine, 8200, 0, &index));
    EXPECT_FALSE(ArchiveEngineStreamExists(engine, 8201, 0, &index));
    // This engine uses the local file object, which is gone by the time TearDown runs, so it is
    // closed and cleared here.
    ArchiveEngineClose(engine);
    engine = nullptr;
}

// Rewrites of a committed stream whose bytes fail to reach the file put
// the entry back on the last bytes that did, whatever order the failures
// are reported in; the space stays consistent (TearDown validates it).
TEST_F(ArchiveEngineTest, FailedRewritesGoBackToTheLastGoodBytes) {
    struct Case {
        bool failFirst, failSecond, secondReportedFirst;
        int expect;  // 0 the committed bytes, 1 the first rewrite's, 2 the second's
    };
    // If just the first rewrite fails, the entry stays on the second. If just the second fails, it
    // returns to the first. If both fail, it must end on the committed bytes, and undoing the
    // second must not stop at the first, whose bytes are bad too.
    const Case cases[] = {{true, false, false, 2},
                          {false, true, false, 1},
                          {true, true, false, 0},
                          {true, true, true, 0}};
    uint32_t fileId = 8200;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << &c - cases);
        // The three sizes differ, so the size of the entry already tells which version it points
        // at.
        const Bytes versions[] = {SeededBytes(fileId, 300), SeededBytes(fileId + 1, 5000),
                                  SeededBytes(fileId + 2, 700)};
        ArchiveEngineWriteStream(engine, fileId, 0, versions[0].data(), 300, 0);
        io.DeliverAll();
        ArchiveStreamUndo undo[2];
        uint64_t offsets[2];
        uint32_t index = 0;
        for (int i = 0; i < 2; ++i) {
            const Bytes& data = versions[i + 1];
            index = ArchiveEngineWriteStream(engine, fileId, 0, data.data(), uint32_t(data.size()),
                                             0, &undo[i]);
            EXPECT_TRUE(undo[i].existed);
            EXPECT_EQ(undo[i].index, index);
            // Both rewrites share one entry index, so the offset is what identifies the rewrite
            // when its failure is reported.
            offsets[i] = Entry(index).offset;
        }
        // Failures are reported after both rewrites are in place, as a late write error would be,
        // so the first one concerns bytes the entry has already left.
        for (int n = 0; n < 2; ++n) {
            int i = c.secondReportedFirst ? 1 - n : n;
            if (i == 0 ? c.failFirst : c.failSecond)
                ArchiveEngineWriteFailed(engine, &undo[i], offsets[i]);
        }
        const Bytes& expect = versions[c.expect];
        EXPECT_EQ(Entry(index).size, expect.size());
        EXPECT_EQ(Entry(index).crc, Crc32(0, expect.data(), uint32_t(expect.size())));
        // Reads the bytes at the entry's offset, since a correct size and checksum alone would not
        // show that the offset went back with them.
        Bytes stored(io.image.begin() + ptrdiff_t(Entry(index).offset),
                     io.image.begin() + ptrdiff_t(Entry(index).offset + expect.size()));
        EXPECT_EQ(stored, expect) << "the entry points at the bytes it names";
        EXPECT_TRUE(ArchiveEngineValidate(engine));
        ++fileId;
    }
}

TEST(ArchiveEngineDeathTest, ContractViolationsAssert) {
    // In this style the child process runs the test binary again from the start instead of
    // continuing from a fork, which is more dependable when threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CArchiveMemIo io;
    ArchiveEngine* engine = io.Open(true);
    // Opening a new archive starts its first commit, so a close before the delivery violates the
    // contract. The assertion ends the child process, and the engine here can still be used.
    EXPECT_DEATH(ArchiveEngineClose(engine), "commits completed");
    io.DeliverAll();
    uint8_t byte = 0;
    EXPECT_DEATH(ArchiveEngineWriteStream(engine, FILE_ID_UNUSED, 0, &byte, 1, 0), "file id 0");
    // A trailer of 8 bytes cannot fit in a stream of 1.
    EXPECT_DEATH(ArchiveEngineWriteStream(engine, 8200, 0, &byte, 1, 8), "trailer");
    ArchiveEngineClose(engine);

    CArchiveMemIo reader(io.image);
    // Opened without write access, so the delete below must stop on the mode of the engine.
    engine = ArchiveEngineOpen(reader.image.size(), false, reader.Io(false), nullptr, nullptr);
    ASSERT_NE(engine, nullptr);
    EXPECT_DEATH(ArchiveEngineDelete(engine, 8200), "writing procedures");
    ArchiveEngineClose(engine);
}

}  // namespace
