/*
 * Checks character classes and flags, a word copy and a buffer pool. The character tests compare
 * lookups with fixed tables, many of them at the edges of ranges. The pool tests follow buffers
 * through allocation, release and reuse, and tell from the returned pointer and from the owned and
 * free counts whether a block was reused, added or given back. A pool logs the buffers still held
 * when it is destroyed, so the tests release theirs first unless that message is what they look
 * for.
 */
#include "Base/Rtl/Space.h"

#include "Base/Rtl/Log.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(SpaceChar, ClassesOfBlockEdges) {
    // The pairs sit on both sides of range edges: 0x9FA5 is the last unit of class 11, and 0x9FA6
    // right after it gives -1.
    const std::pair<char16_t, int> cases[] = {
        {0x0000, 0},  {0x001F, 0},  {0x0020, 1},  {0x007E, 1},  {0x007F, -1}, {0x00A0, -1},
        {0x00A1, 2},  {0x017F, 2},  {0x0180, -1}, {0x0390, -1}, {0x0391, 3},  {0x045F, 3},
        {0x2010, 4},  {0x266A, 5},  {0x3000, 6},  {0x3041, 7},  {0x30FE, 8},  {0x3105, 9},
        {0x318E, 10}, {0x4E00, 11}, {0x9FA5, 11}, {0x9FA6, -1}, {0xAC00, 12}, {0xD7A3, 12},
        {0xF900, 13}, {0xFA6A, 13}, {0xFF01, 14}, {0xFF64, 14}, {0xFF65, 15}, {0xFF9F, 15},
        {0xFFE0, 16}, {0xFFE6, 16}, {0xFFE7, -1}, {0xFFFF, -1},
    };
    for (auto [ch, cls] : cases)
        EXPECT_EQ(CharGetClass(ch), cls) << std::hex << unsigned(ch);
}

TEST(SpaceChar, LettersAndAsciiCase) {
    const std::pair<char16_t, bool> letters[] = {
        {u'0', false},  {u'_', false},   {u'A', true},   {u'z', true},
        {0x00C0, true}, {0x00D7, true},  {0x017F, true}, {0x0180, false},
        {0x0391, true}, {0x3041, true},  {0x4E2D, true}, {0xAC00, true},
        {0xFF21, true}, {0xFF3B, false}, {0xFF41, true}, {0xFF10, false},
    };
    for (auto [ch, letter] : letters)
        EXPECT_EQ(CharIsLetter(ch), letter) << std::hex << unsigned(ch);

    EXPECT_EQ(CharToLowerAscii(u'A'), u'a');
    EXPECT_EQ(CharToLowerAscii(u'Z'), u'z');
    EXPECT_EQ(CharToLowerAscii(u'['), u'[');
    // Units outside ASCII come back unchanged, even when they are letters that have a lower-case
    // form.
    EXPECT_EQ(CharToLowerAscii(0x00C0), char16_t(0x00C0));
    EXPECT_EQ(CharToUpperAscii(u'a'), u'A');
    EXPECT_EQ(CharToUpperAscii(u'{'), u'{');
    EXPECT_EQ(CharToUpperAscii(0x00E0), char16_t(0x00E0));
}

TEST(SpaceChar, IdeographFlags) {
    const std::pair<char16_t, uint8_t> cases[] = {
        {0x4E00, 0x55}, {0x4E07, 0x55}, {0x4E2D, 0x55}, {0x4E02, 0x80},
        {0x9FA5, 0x80}, {0x4E0C, 0x40}, {0x56FD, 0x44}, {0x570B, 0x99},
        {0x4DFF, 0},    {0x9FA6, 0},    {u'A', 0},
    };
    for (auto [ch, flags] : cases)
        EXPECT_EQ(CharGetIdeographFlags(ch), flags) << std::hex << unsigned(ch);

    // Every ideograph belongs to the simplified Chinese field (GBK holds
    // them all); the counts pin the generated table.
    std::map<uint8_t, unsigned> counts;
    for (char16_t ch = 0x4E00; ch <= 0x9FA5; ++ch)
        ++counts[CharGetIdeographFlags(ch)];
    // Must come before the lookups below: operator[] inserts a missing key, and such an entry
    // would also raise the size checked at the end.
    EXPECT_EQ(counts.count(0), 0u);
    EXPECT_EQ(counts[0x80], 10332u);
    EXPECT_EQ(counts[0x40], 2859u);
    EXPECT_EQ(counts.size(), 24u);
}

TEST(SpaceChar, CopyWordsAscending) {
    uint32_t words[6] = {1, 2, 3, 4, 5, 6};
    CopyWords(words, words + 2, 4);  // overlapping forward copy is defined
    EXPECT_EQ(std::vector<uint32_t>(words, words + 6), (std::vector<uint32_t>{3, 4, 5, 6, 5, 6}));
    CopyWords(words, nullptr, 0);
}

TEST(SpacePool, ReusesAndGrowsTheLargestFreeBuffer) {
    CSpacePool pool;
    void* a = pool.Alloc(10, false);
    pool.Free(a);
    void* b = pool.Alloc(100, false);  // the 10-byte block, grown
    EXPECT_EQ(pool.OwnedCount(), 1u);
    pool.Free(b);
    void* c = pool.Alloc(50, false);  // the same 100-byte block, unchanged
    EXPECT_EQ(c, b);
    EXPECT_EQ(pool.OwnedCount(), 1u);
    void* d = pool.Alloc(20, false);  // nothing free: a new block
    EXPECT_NE(d, c);
    EXPECT_EQ(pool.OwnedCount(), 2u);
    pool.Free(c);
    pool.Free(d);
    EXPECT_EQ(pool.FreeCount(), 2u);
    // The largest free buffer is handed out even for a small request.
    EXPECT_EQ(pool.Alloc(1, false), c);
    pool.Free(c);
}

TEST(SpacePool, LargeBuffersAreNeverPooled) {
    CSpacePool pool;
    void* small = pool.Alloc(16, false);
    pool.Free(small);
    void* large = pool.Alloc(70000, false);
    EXPECT_NE(large, small);  // the free small buffer is not grown for it
    EXPECT_EQ(pool.OwnedCount(), 2u);
    // A large buffer leaves the pool on release: the owned count falls from 2 to 1, and the one
    // free buffer left is the small one.
    pool.Free(large);
    EXPECT_EQ(pool.OwnedCount(), 1u);
    EXPECT_EQ(pool.FreeCount(), 1u);
}

TEST(SpacePool, ZeroClearsReusedBlocks) {
    CSpacePool pool;
    auto* p = static_cast<uint8_t*>(pool.Alloc(64, false));
    // Stale non-zero bytes make a missing clear visible. The next request of 40 bytes fits in this
    // 64-byte block, so the same pointer must come back.
    std::memset(p, 0xcd, 64);
    pool.Free(p);
    auto* q = static_cast<uint8_t*>(pool.Alloc(40, true));
    ASSERT_EQ(q, p);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(q[i], 0) << i;
    pool.Free(q);
}

TEST(SpacePool, UnreleasedBufferIsLoggedAtShutdown) {
    // The reader exists before the pool so that it receives what the pool's destructor logs at the
    // end of the inner scope.
    LogQueue* reader = LogQueueCreate(0);
    void* kept;
    {
        CSpacePool pool;
        kept = pool.Alloc(32, false);
        void* returned = pool.Alloc(48, false);
        pool.Free(returned);
    }
    unsigned severity;
    const char16_t* text = LogQueueRead(reader, &severity);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(severity, unsigned(LOG_ERROR));
    std::u16string message(text);
    EXPECT_NE(message.find(u"never released"), std::u16string::npos);
    EXPECT_NE(message.find(u"32 bytes"), std::u16string::npos);
    EXPECT_EQ(LogQueueRead(reader, &severity), nullptr);
    LogQueueFree(reader);
    MemFree(kept);  // the pool leaves it to its holder
}

TEST(SpacePool, GlobalPoolAcrossThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                // Sizes lie between 1 and 5000 and differ between threads: for i = 2 and t = 1 the
                // size is 1 + 74 + 101 = 176.
                size_t bytes = size_t(1 + (i * 37 + t * 101) % 5000);
                auto* p = static_cast<uint8_t*>(SpaceAlloc(bytes, true));
                for (size_t k = 0; k < bytes; k += 97)
                    ASSERT_EQ(p[k], 0);
                // In threads 1 to 3 this leaves a non-zero byte behind, so a later holder of the
                // block depends on the clearing.
                p[bytes - 1] = uint8_t(t);
                SpaceFree(p);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}

TEST(SpacePoolDeathTest, ForeignOrZeroRequestsAssert) {
    CSpacePool pool;
    int local = 0;
    // Each death statement runs in a child process, so the pool in this process is still usable
    // for the lines after it.
    EXPECT_DEATH(pool.Free(&local), "space");
    EXPECT_DEATH(pool.Alloc(0, false), "bytes > 0");
    void* p = pool.Alloc(8, false);
    pool.Free(p);
    EXPECT_DEATH(pool.Free(p), "released twice");
}

}  // namespace
