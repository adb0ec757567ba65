// The composite data file: a writer-made file with every field, the cells
// and their chapter fallback, refused data, ids from server records, and
// the load from the archive with its failure path.
#include "Vh/Composite/Data/CpsData.h"

#include "tests/TestUtil/Composite/CpsDataWriter.h"
#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds composite data files to the parser and reads the resulting tables back through the lookup
// functions. Tests build their bytes with the writer, or take the sample file, and hand them to
// Parse; the load tests go through a fake archive instead. The tables are shared state outside the
// fixture: each parse replaces them, a refused one leaves none, and TearDown frees them so that no
// test sees another's data. The last test hands writer-made files to the fuzz corpus check.
class CpsDataTest : public ::testing::Test {
protected:
    void TearDown() override {
        CompositeDataFree();
    }
    static bool Parse(const std::vector<uint8_t>& bytes) {
        // An empty file is passed on as null with length 0, which the parser has to refuse without
        // reading.
        return CompositeDataParse(bytes.empty() ? nullptr : bytes.data(), uint32_t(bytes.size()));
    }
    // Takes type, race, profession, while the writer's Ids takes race, profession, type. The
    // result is a copy, so it stays valid after the tables are replaced.
    static std::vector<uint16_t> Ids(uint32_t type, uint32_t race, uint32_t profession) {
        // Starts at a value no cell here holds, so a lookup that fails to write the count is
        // noticed by the check below.
        uint32_t count = 99;
        const uint16_t* ids = CompositeDataGetIds(type, race, profession, &count);
        EXPECT_EQ(ids == nullptr, count == 0);
        return ids ? std::vector<uint16_t>(ids, ids + count) : std::vector<uint16_t>();
    }
};

// Counts matching lines; several matches within one line add 1.
size_t CountContaining(const std::vector<std::u16string>& lines, const char16_t* part) {
    size_t n = 0;
    for (const auto& line : lines)
        n += line.find(part) != std::u16string::npos;
    return n;
}

}  // namespace

TEST_F(CpsDataTest, SampleFileReadsEveryField) {
    ASSERT_TRUE(Parse(CpsDataSampleFile()));
    EXPECT_EQ(CompositeDataGetRaceCount(), 2u);
    uint32_t count = 0;
    ASSERT_NE(CompositeDataGetItems(&count), nullptr);
    // Six records including the placeholder at 0, so the highest id is 5.
    ASSERT_EQ(count, 6u);

    const CompositeItem& skeleton = CompositeDataGetItem(1);
    EXPECT_EQ(CompositeItemType(skeleton), 1u);
    EXPECT_EQ(CompositeItemProfession(skeleton), 1u);
    EXPECT_EQ(skeleton.file[0], 1000u);
    EXPECT_EQ(skeleton.file[5], 1005u);  // ascending bit order: file[0], then file[5]
    EXPECT_EQ(skeleton.file[1], 0u);

    const CompositeItem& item = CompositeDataGetItem(3);
    EXPECT_TRUE(CompositeItemIsItem(item));
    EXPECT_FALSE(CompositeItemIsItem(skeleton));
    EXPECT_TRUE(item.info & COMPOSITE_INFO_OVERLAY);
    // Each slot has its own number, 2000 for slot 0 up to 2100 for slot 10, so swapped or skipped
    // files would show.
    for (uint32_t slot = 0; slot < COMPOSITE_FILES; ++slot)
        EXPECT_EQ(item.file[slot], 2000 + 10 * slot) << slot;

    const CompositeItem& bare = CompositeDataGetItem(5);  // 4 bytes, all files 0
    EXPECT_EQ(CompositeItemType(bare), 19u);
    EXPECT_TRUE(bare.info & COMPOSITE_INFO_SKIN_TINT);
    for (uint32_t file : bare.file)
        EXPECT_EQ(file, 0u);

    EXPECT_EQ(Ids(1, 0, 1), std::vector<uint16_t>{1});
    EXPECT_EQ(Ids(14, 1, 1), (std::vector<uint16_t>{3, 5}));
    EXPECT_TRUE(Composite::ValidateComposite(3));
    // Id 4 lies within the table and is refused for what the record is, not for its range.
    EXPECT_FALSE(Composite::ValidateComposite(4));  // the development record
}

TEST_F(CpsDataTest, EmptyCellsFallBackToTheRaceOfTheProfessionsChapter) {
    // Profession 7 came with chapter 2 (race row 1); profession 1 with none (row 0).
    CCpsDataWriter w(3);
    w.Record(0);
    w.Record(CCpsDataWriter::Info(3, 7));
    w.Record(CCpsDataWriter::Info(3, 1));
    // Race row 1 has a list for profession 7 and row 0 one for profession 1; the other cells stay
    // empty. A lookup of race 2, profession 7 finds its own cell empty and goes to row 1, giving
    // {1}. With profession 1 it goes to row 0, giving {2}.
    w.Ids(1, 7, 3, {1}).Ids(0, 1, 3, {2});
    ASSERT_TRUE(Parse(w.Build()));
    EXPECT_EQ(Ids(3, 2, 7), std::vector<uint16_t>{1});
    EXPECT_EQ(Ids(3, 0, 7), std::vector<uint16_t>{1});
    EXPECT_EQ(Ids(3, 2, 1), std::vector<uint16_t>{2});
    EXPECT_TRUE(Ids(4, 2, 1).empty());  // nothing in either row
    EXPECT_TRUE(Ids(3, 3, 1).empty());  // a race past the rows
}

TEST_F(CpsDataTest, AFileWithoutSelectionTableAnswersNoIds) {
    CCpsDataWriter w(0);
    w.Record(0);
    // Records do not depend on the selection table: this one can still be read by id with no race
    // rows at all.
    w.Record(CCpsDataWriter::Info(14, 1), {{0, 7}});
    ASSERT_TRUE(Parse(w.Build()));
    EXPECT_EQ(CompositeDataGetRaceCount(), 0u);
    EXPECT_TRUE(Ids(1, 0, 1).empty());
    EXPECT_EQ(CompositeDataGetItem(1).file[0], 7u);
}

TEST_F(CpsDataTest, TrailingBytesShortOfARecordAreIgnored) {
    // A record starts with four bytes, so one to three left over cannot form one. The count must
    // stay at 2, the placeholder and the real record.
    for (size_t extra = 1; extra <= 3; ++extra) {
        CCpsDataWriter w(0);
        w.Record(0);
        w.Record(CCpsDataWriter::Info(14, 1), {{2, 9}});
        w.Tail(std::vector<uint8_t>(extra, 0xff));
        ASSERT_TRUE(Parse(w.Build())) << extra;
        uint32_t count = 0;
        CompositeDataGetItems(&count);
        EXPECT_EQ(count, 2u) << extra;
    }
}

TEST_F(CpsDataTest, CorruptDataIsRefusedAndLeavesNoTables) {
    std::vector<uint8_t> good = CpsDataSampleFile();
    // A count that runs past the end; an id list that does; a file id that does.
    std::vector<uint8_t> countCut(good.begin(), good.begin() + 2);
    CCpsDataWriter longList(1);
    longList.Ids(0, 0, 0, {1, 2, 3});
    std::vector<uint8_t> listCut = longList.Build();
    // Keeps one byte of race count, the two-byte list length and four bytes of ids, which is two
    // of the three ids announced.
    listCut.resize(1 + 2 + 4);
    CCpsDataWriter partialFile(0);
    partialFile.Record(0);
    partialFile.Tail({0x01, 0, 0, 0, 0xAA, 0xBB});  // bit 0 announced, two bytes of its id
    // More ids than 16-bit offsets reach: 16 lists of 4096 ids.
    CCpsDataWriter pool(1);
    // 16 * 4096 is 65536, one more than the largest 16-bit value. The accepted file further down
    // has 15 * 4369 = 65535 ids.
    for (uint32_t type = 0; type < 16; ++type)
        pool.Ids(0, 0, type, std::vector<uint16_t>(4096, 1));
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {{"empty", {}},
                 {"count past the end", countCut},
                 {"id list past the end", listCut},
                 {"file id past the end", partialFile.Build()},
                 {"pool past 16-bit offsets", pool.Build()}};
    for (const auto& c : cases) {
        // Valid tables are loaded first in each round, so the checks show that a refused file
        // clears them instead of leaving the old ones in use.
        ASSERT_TRUE(Parse(good));
        EXPECT_FALSE(Parse(c.bytes)) << c.name;
        // Preset to a wrong value: the call must write 0 itself when there are no tables.
        uint32_t count = 7;
        EXPECT_EQ(CompositeDataGetItems(&count), nullptr) << c.name;
        EXPECT_EQ(count, 0u) << c.name;
        EXPECT_EQ(CompositeDataGetRaceCount(), 0u) << c.name;
    }
    // The largest pool the offsets reach is accepted.
    CCpsDataWriter full(1);
    for (uint32_t type = 0; type < 15; ++type)
        full.Ids(0, 0, type, std::vector<uint16_t>(4369, 1));
    EXPECT_TRUE(Parse(full.Build()));
}

TEST_F(CpsDataTest, ServerIdsOutOfRangeGiveThePlaceholderLoggedOncePerId) {
    ASSERT_TRUE(Parse(CpsDataSampleFile()));
    CLogCapture log;
    // Id 6 is the first past the sample's six records. The repeats of 6 and 0 are there to show
    // that a second request logs nothing new.
    for (uint32_t id : {0u, 6u, 70000u, 6u, 0u}) {
        const CompositeItem& item = CompositeDataGetItem(id);
        // Compares addresses: a bad id yields record 0 itself, not a lookalike.
        EXPECT_EQ(&item, &CompositeDataGetItem(0)) << id;
    }
    EXPECT_FALSE(CompositeDataIsValidId(0));
    EXPECT_FALSE(CompositeDataIsValidId(6));
    EXPECT_FALSE(Composite::ValidateComposite(70000));
    const auto lines = log.DrainText();
    EXPECT_EQ(CountContaining(lines, u"Composite id 0 "), 1u);
    EXPECT_EQ(CountContaining(lines, u"Composite id 6 "), 1u);
    EXPECT_EQ(CountContaining(lines, u"Composite id 70000 "), 1u);
    // Professions and types past the table: no ids, one line, no assertion.
    EXPECT_TRUE(Ids(20, 0, 1).empty());
    EXPECT_TRUE(Ids(1, 0, 11).empty());
    // The capture was drained above, so these two lines belong to the type 20 and profession 11
    // lookups, one each.
    EXPECT_EQ(CountContaining(log.DrainText(), u"out of range"), 2u);
    // The component count serves as the answer for a type without a component, being one past the
    // last valid index.
    EXPECT_EQ(CompositeDataGetComponent(20), COMPOSITE_COMPONENTS);
    EXPECT_EQ(CompositeDataGetComponent(14), 6u);
}

TEST_F(CpsDataTest, LoadReadsTheArchiveFile) {
    CUiModelArchive archive;
    archive.Put(COMPOSITE_DATA_FILE_ID, 0, CpsDataSampleFile());
    ASSERT_TRUE(CompositeDataLoad(COMPOSITE_DATA_FILE_ID)) << CompositeDataGetFailure();
    // Success leaves an empty failure text, not a null one.
    EXPECT_STREQ(CompositeDataGetFailure(), "");
    EXPECT_EQ(CompositeDataGetItem(3).file[10], 2100u);
}

TEST_F(CpsDataTest, AFileThatCannotBeUsedFailsTheLoadWithItsCause) {
    CUiModelArchive archive;
    // Nothing has been put into the archive yet, so this is the absent case, which
    // CompositeDataWasAbsent tells apart from the corrupt one below.
    EXPECT_FALSE(CompositeDataLoad(COMPOSITE_DATA_FILE_ID));
    EXPECT_NE(
        std::string(CompositeDataGetFailure()).find("Failed to open composite data file 13290"),
        std::string::npos)
        << CompositeDataGetFailure();
    EXPECT_TRUE(CompositeDataWasAbsent());

    // A corrupt file is removed, so that the next start downloads it again.
    archive.Put(COMPOSITE_DATA_FILE_ID, 0, {0x01, 0x05});
    EXPECT_FALSE(CompositeDataLoad(COMPOSITE_DATA_FILE_ID));
    EXPECT_NE(std::string(CompositeDataGetFailure())
                  .find("Failed to parse composite data file 13290 (corrupt)"),
              std::string::npos)
        << CompositeDataGetFailure();
    EXPECT_FALSE(CompositeDataWasAbsent());
    // The file is gone from the archive after the failed parse, not merely ignored.
    EXPECT_TRUE(archive.Get(COMPOSITE_DATA_FILE_ID, 0).empty());
    uint32_t count = 0;
    EXPECT_EQ(CompositeDataGetItems(&count), nullptr);
}

namespace {

// Two seeds cover both shapes of file: the sample with its selection table, and one with no race
// rows, where records follow at once.
std::map<std::string, std::vector<uint8_t>> CpsDataSeeds() {
    CCpsDataWriter bare(0);
    bare.Record(0);
    bare.Record(CCpsDataWriter::Info(17, 3), {{0, 5}, {5, 6}});
    return {{"sample", CpsDataSampleFile()}, {"no-table", bare.Build()}};
}

}  // namespace

// Ties the stored seeds to the writer: when its output or the seeds above change, the corpus has
// to change with them.
TEST(CpsDataFuzzSeeds, CorpusIsTheWritersOutput) {
    FuzzCorpusCheckSeeds("CompositeDataFuzz", CpsDataSeeds());
}
