// Component records: the framing of each stage at its bounds, the writers'
// byte layout, and the step runner stopping at the first failing step.
#include "Engine/Map/MapChunk.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One call of MsChunkRead and the state it must leave behind. A false result covers a wrong tag, a
// header that does not fit and a body that runs past the end, and the cursor advance helps to tell
// these apart.
struct ReadCase {
    const char* name;
    uint32_t stage;
    std::vector<uint8_t> bytes;
    uint32_t tag;
    bool ok;
    // Counts the header alone, because a read leaves the cursor on the body: 1 for the strip tag,
    // 5 for a tag byte plus four little-endian length bytes, 0 when the header does not fit.
    ptrdiff_t moved;  // cursor advance
    uint32_t length;  // raw and bloat, when ok
};

std::vector<uint8_t> ChunkBytes(TArray<uint8_t>& buffer) {
    return {buffer.Ptr(), buffer.Ptr() + buffer.Count()};
}

}  // namespace

TEST(MsChunk, ReadAtEachStageAndBound) {
    const ReadCase cases[] = {
        {"strip match, body not checked", MAP_STAGE_STRIP, {7}, 7, true, 1, 0},
        {"strip mismatch moves one", MAP_STAGE_STRIP, {8, 1, 2}, 7, false, 1, 0},
        {"strip empty", MAP_STAGE_STRIP, {}, 7, false, 0, 0},
        {"bloat body ends at end", MAP_STAGE_BLOAT, {7, 2, 0, 0, 0, 0xaa, 0xbb}, 7, true, 5, 2},
        {"bloat body one past end", MAP_STAGE_BLOAT, {7, 3, 0, 0, 0, 0xaa, 0xbb}, 7, false, 5, 3},
        {"raw mismatch moves five", MAP_STAGE_RAW, {6, 0, 0, 0, 0}, 7, false, 5, 0},
        {"bloat short header", MAP_STAGE_BLOAT, {7, 0, 0, 0}, 7, false, 0, 0},
        {"bloat huge length",
         MAP_STAGE_BLOAT,
         {7, 0xff, 0xff, 0xff, 0xff, 1},
         7,
         false,
         5,
         0xffffffff},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t* start = c.bytes.data();
        const uint8_t* cursor = start;
        // No case expects 12345, so a length that the read failed to store shows up in the
        // comparison below.
        uint32_t length = 12345;
        // A strip header is the tag alone, so there is no length to ask for and the pointer is
        // null.
        bool ok = c.stage == MAP_STAGE_STRIP
                      ? MsChunkRead(c.stage, &cursor, start + c.bytes.size(), c.tag, nullptr)
                      : MsChunkRead(c.stage, &cursor, start + c.bytes.size(), c.tag, &length);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(cursor - start, c.moved);
        // The length is checked for refused records too: a body one past the end returns false but
        // still reports 3. The test on c.moved comes before c.bytes[0] so that an empty input is
        // not indexed.
        if (c.stage != MAP_STAGE_STRIP && c.moved == 5 && c.bytes[0] == c.tag) {
            EXPECT_EQ(length, c.length);
        }
    }
}

TEST(MsChunk, HeaderAndSkip) {
    // Two records of six bytes each. The first is whole (tag 3, one body byte), while the second
    // claims nine body bytes and has one.
    const std::vector<uint8_t> two = {3, 1, 0, 0, 0, 0xaa, 4, 9, 0, 0, 0, 0xbb};
    const uint8_t* end = two.data() + two.size();
    const uint8_t* cursor = two.data();
    uint32_t tag = 0, length = 0;
    EXPECT_TRUE(MsChunkReadHeader(MAP_STAGE_BLOAT, &cursor, end, &tag, &length));
    EXPECT_EQ(tag, 3u);
    EXPECT_EQ(length, 1u);
    // The header read left the cursor on the body at offset 5, and a skip has to start at a tag.
    cursor = two.data();
    EXPECT_TRUE(MsChunkSkip(MAP_STAGE_BLOAT, &cursor, end));
    EXPECT_EQ(cursor, two.data() + 6);
    // The second record's body runs past end: refused, nothing left to read.
    EXPECT_FALSE(MsChunkSkip(MAP_STAGE_BLOAT, &cursor, end));
    EXPECT_EQ(cursor, end);
    EXPECT_FALSE(MsChunkReadHeader(MAP_STAGE_BLOAT, &cursor, end, &tag, &length));

    cursor = two.data();
    EXPECT_TRUE(MsChunkReadHeader(MAP_STAGE_STRIP, &cursor, end, &tag, nullptr));
    EXPECT_EQ(tag, 3u);
    EXPECT_EQ(cursor, two.data() + 1);
    // A null position is refused even though the end pointer is valid.
    const uint8_t* none = nullptr;
    EXPECT_FALSE(MsChunkRead(MAP_STAGE_BLOAT, &none, end, 3, nullptr));
}

TEST(MsChunk, WritersLayOutRecordsAndEnds) {
    TArray<uint8_t> buffer;
    buffer.Add(0x55);  // something before: offsets are relative to the buffer
    uint32_t pos = 0;
    // The position handed back is that of the length field, not of the body: 0x55 at 0, the tag at
    // 1, the length from 2 to 5.
    MsChunkWrite(MAP_STAGE_BLOAT, 9, 0, &pos, &buffer);
    EXPECT_EQ(pos, 2u);
    const uint8_t body[] = {1, 2, 3};
    buffer.Append(body, 3);
    // Fills in the length once the body is there: the buffer holds 9 bytes and the body starts at
    // 2 + 4 = 6, which gives 3.
    MsChunkEnd(MAP_STAGE_BLOAT, pos, &buffer);
    MsChunkWrite(MAP_STAGE_BLOAT, MS_CHUNK_TAG_END, 0, nullptr, &buffer);
    EXPECT_EQ(ChunkBytes(buffer),
              (std::vector<uint8_t>{0x55, 9, 3, 0, 0, 0, 1, 2, 3, 0xff, 0, 0, 0, 0}));

    TArray<uint8_t> strip;
    // The length 77 leaves no trace in the output, since the strip stage writes just the tag.
    MsChunkWrite(MAP_STAGE_STRIP, 9, 77, &pos, &strip);
    MsChunkWrite(MAP_STAGE_STRIP, MS_CHUNK_TAG_END, 0, nullptr, &strip);
    EXPECT_EQ(ChunkBytes(strip), (std::vector<uint8_t>{9, 0xff}));
}

namespace {

struct CountContext {
    // Must stay the first member: the steps receive a pointer to it and cast that back to the
    // whole CountContext.
    MapChunkContext base;
    std::vector<int> ran;
};

// Reads the record with tag 0 and then moves past its body itself, as MsChunkRead stops at the
// body.
bool StepA(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    reinterpret_cast<CountContext*>(context)->ran.push_back(1);
    if (context->stage == MAP_STAGE_STRIP)  // a one-byte body
        return MsChunkRead(context->stage, cursor, end, 0, nullptr) && ++*cursor <= end;
    uint32_t length = 0;
    // A true result means that the body ends within the buffer, so adding the length cannot carry
    // the cursor past end.
    if (!MsChunkRead(context->stage, cursor, end, 0, &length))
        return false;
    *cursor += length;
    return true;
}

bool StepB(MapChunkContext* context, const uint8_t** cursor, const uint8_t* end) {
    reinterpret_cast<CountContext*>(context)->ran.push_back(2);
    return MsChunkReadEnd(context, cursor, end);
}

// Reached once StepA and StepB have both succeeded, as with the good buffer. It leaves the cursor
// alone.
bool StepNever(MapChunkContext* context, const uint8_t**, const uint8_t*) {
    reinterpret_cast<CountContext*>(context)->ran.push_back(3);
    return true;
}

constexpr MapChunkStep STEPS[] = {StepA, StepB, StepNever};
// The count has to match the number of entries in STEPS.
constexpr MapChunkOps OPS = {STEPS, 3};

}  // namespace

TEST(MsChunk, RunnerStopsAtTheFirstFailingStep) {
    // A tag 0 record with one body byte, the end record, and a stray 0xee that no step reads. The
    // run succeeds all the same.
    const std::vector<uint8_t> good = {0, 1, 0, 0, 0, 0x42, 0xff, 0, 0, 0, 0, 0xee};
    CountContext context = {{MAP_STAGE_BLOAT}, {}};
    EXPECT_TRUE(MapChunkRun(OPS, &context.base, uint32_t(good.size()), good.data()));
    EXPECT_EQ(context.ran, (std::vector<int>{1, 2, 3}));

    std::vector<uint8_t> noEnd(good.begin(), good.begin() + 6);
    context.ran.clear();
    EXPECT_FALSE(MapChunkRun(OPS, &context.base, uint32_t(noEnd.size()), noEnd.data()));
    EXPECT_EQ(context.ran, (std::vector<int>{1, 2}));

    // The bloat body read in the strip framing: the length bytes are no end record.
    context = {{MAP_STAGE_STRIP}, {}};
    // StepA takes 0 as the tag and 1 as its one-byte body, which leaves StepB looking at 0 where
    // the end tag 0xff is due.
    EXPECT_FALSE(MapChunkRun(OPS, &context.base, uint32_t(good.size()), good.data()));
    EXPECT_EQ(context.ran, (std::vector<int>{1, 2}));
    const std::vector<uint8_t> strip = {0, 0x42, 0xff};
    context = {{MAP_STAGE_STRIP}, {}};
    EXPECT_TRUE(MapChunkRun(OPS, &context.base, uint32_t(strip.size()), strip.data()));
}
