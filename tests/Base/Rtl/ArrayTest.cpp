/*
 * Checks the runtime's containers by what a caller can observe: counts, capacities, element
 * addresses, order and the text of failed assertions. Array growth is pinned both by a table of
 * single requests and by a long run of adds, and further tests edit, move and hand over storage
 * with plain and with constructed elements. Later groups cover a bit set, a block pool, a linked
 * ring, an id table, a queue and a list with pooled nodes. Capacities and chunk sizes are compared
 * exactly, so a changed growth rule fails here even when the contents stay right.
 */
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Fifo.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/TagList.h"

#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace {

// Copies the elements into a vector, so one assertion compares and prints the whole array.
template <class T>
std::vector<T> Items(const TFArray<T>& array) {
    return std::vector<T>(array.begin(), array.end());
}

// Counts live instances, so construction and destruction by the array show.
struct Tracked {
    static int s_live;
    // The -1 marks a default-constructed element, which lets a test tell it from one that was
    // given a value.
    Tracked() : value(-1) {
        ++s_live;
    }
    explicit Tracked(int v) : value(v) {
        ++s_live;
    }
    Tracked(const Tracked& other) : value(other.value) {
        ++s_live;
    }
    // The emptied source is still an object that will be destroyed, so only the new one is added
    // to the count.
    Tracked(Tracked&& other) noexcept : value(other.value) {
        other.value = -2;
        ++s_live;
    }
    // Assignment starts and ends no lifetime, so the count stays as it is.
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&&) = default;
    ~Tracked() {
        --s_live;
    }
    int value;
};
int Tracked::s_live = 0;

}  // namespace

// ---------------------------------------------------------------------------
// Growth rule

struct GrowthCase {
    // The inputs of one call. The chunk is the growth step, which the call may raise.
    unsigned requested, alloc, chunk;
    unsigned expected, chunkAfter;
};

// GoogleTest finds this function by argument lookup and prints a failing row with it instead of
// raw bytes.
void PrintTo(const GrowthCase& c, std::ostream* os) {
    *os << "request " << c.requested << " alloc " << c.alloc << " chunk " << c.chunk;
}

class ArrayGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(ArrayGrowth, Rule) {
    const GrowthCase& c = GetParam();
    // A copy, because the call changes the step through its argument and the parameter is const.
    unsigned chunk = c.chunk;
    EXPECT_EQ(ArrayCalcGrowth(c.requested, c.alloc, chunk), c.expected);
    EXPECT_EQ(chunk, c.chunkAfter);
}

// A request of 300 from 192 is under twice the old size but past one step (256), so it is rounded
// up to 320, a multiple of 64. A request of 200 from 64 is past twice the size and gets exactly
// 200. For 1025 from 1024 the step first rises from 64 to 128, which gives 1152.
INSTANTIATE_TEST_SUITE_P(
    ArrayRows, ArrayGrowth,
    ::testing::Values(
        // requested, alloc, chunk -> new alloc, chunk afterwards
        GrowthCase{1, 0, 64, 1, 64},                                   // empty: exactly the request
        GrowthCase{700, 0, 64, 700, 64}, GrowthCase{2, 1, 64, 2, 64},  // small arrays double
        GrowthCase{33, 32, 64, 64, 64}, GrowthCase{40, 32, 64, 64, 64}, GrowthCase{5, 4, 64, 8, 64},
        GrowthCase{65, 64, 64, 128, 64},  // then one step at a time
        GrowthCase{129, 128, 64, 192, 64},
        GrowthCase{500, 10, 64, 500, 64},  // far beyond: exactly the request
        GrowthCase{200, 64, 64, 200, 64},
        GrowthCase{300, 192, 64, 320, 64},      // beyond one step: rounded to the step
        GrowthCase{1025, 1024, 64, 1152, 128},  // large: the step doubles
        GrowthCase{1023, 960, 64, 1024, 64}, GrowthCase{2049, 2048, 128, 2304, 256},
        GrowthCase{10, 8, 1, 10, 1}));

TEST(ArrayGrowth, AddSequenceDoublesThenSteps) {
    TArray<uint16_t> array;
    std::vector<unsigned> allocs;
    for (unsigned i = 0; i < 1200; ++i) {
        array.Add(uint16_t(i));
        // Only changes of capacity are recorded, so the list shows each growth once.
        if (allocs.empty() || allocs.back() != array.Alloc())
            allocs.push_back(array.Alloc());
    }
    std::vector<unsigned> expected = {1, 2, 4, 8, 16, 32, 64};
    for (unsigned a = 128; a <= 1024; a += 64)
        expected.push_back(a);
    expected.push_back(1152);  // the step became 128 at 1025
    // Element 1153 no longer fits in 1152; one more step of 128 is enough for all 1200.
    expected.push_back(1280);
    EXPECT_EQ(allocs, expected);
    EXPECT_EQ(array.ChunkSize(), 128u);
    for (unsigned i = 0; i < 1200; ++i)
        ASSERT_EQ(array[i], i);
}

TEST(ArrayStorage, ReallocPrefersThePlaceItHas) {
    EXPECT_EQ(ArrayRealloc(nullptr, 0), nullptr);
    void* block = ArrayRealloc(nullptr, 64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ArrayRealloc(block, 16), block);              // shrinking stays
    // The heap may have given more than was asked for, and a request up to the block's real size
    // must keep the address.
    EXPECT_EQ(ArrayRealloc(block, MemSize(block)), block);  // so does growing within the block
    MemFree(block);

    TArray<uint8_t> array;
    // The array takes over the heap block with no elements in it and derives its capacity from the
    // block.
    array.Attach(MEM_ALLOC(64, 0), 0);
    ASSERT_GE(array.Alloc(), 64u);
    uint8_t* data = array.Ptr();
    array.SetCountExact(10);
    EXPECT_EQ(array.Ptr(), data);
    EXPECT_EQ(array.Alloc(), 10u);
    // The capacity was cut to 10, yet growing back to 64 has to succeed at the same address.
    array.SetCount(64);
    EXPECT_EQ(array.Ptr(), data);
}

TEST(ArrayStorage, CountAllocAndRelease) {
    TArray<int> array;
    array.SetCount(100);
    EXPECT_EQ(array.Count(), 100u);
    EXPECT_EQ(array.Alloc(), 100u);
    array.SetCount(10);
    EXPECT_EQ(array.Count(), 10u);
    EXPECT_EQ(array.Alloc(), 100u);  // a smaller count keeps the storage
    // With two arguments the first is the capacity needed and the second the new count: 20 fits
    // into 100, so the storage stays and 5 elements remain.
    array.SetCount(20, 5);
    EXPECT_EQ(array.Count(), 5u);
    EXPECT_EQ(array.Alloc(), 100u);
    // Unlike SetCount, this sets the capacity exactly, downwards too, and keeps the first 3
    // elements.
    array.SetAlloc(7, 3);
    EXPECT_EQ(array.Alloc(), 7u);
    EXPECT_EQ(array.Count(), 3u);
    array.SetCountExact(12);
    EXPECT_EQ(array.Alloc(), 12u);
    EXPECT_EQ(array.Count(), 12u);
    // A capacity of zero gives the storage back and leaves a null pointer.
    array.SetAlloc(0, 0);
    EXPECT_EQ(array.Ptr(), nullptr);
    EXPECT_EQ(array.Alloc(), 0u);
}

TEST(ArrayEdit, AddInsertDelete) {
    TArray<int> array;
    EXPECT_EQ(array.Add(10), 0u);
    EXPECT_EQ(array.Add(20), 1u);
    const int more[] = {30, 40, 50};
    // The result is the index of the first element appended, here 2.
    EXPECT_EQ(array.Append(more, 3), 2u);
    array.Insert(0, 5);
    array.Insert(3, 25);
    // An index equal to the count is allowed and appends.
    array.Insert(array.Count(), 60);
    EXPECT_EQ(Items(array), (std::vector<int>{5, 10, 20, 25, 30, 40, 50, 60}));
    array.Delete(1);
    EXPECT_EQ(Items(array), (std::vector<int>{5, 20, 25, 30, 40, 50, 60}));
    // The last element, 60, fills the hole, so nothing else shifts but the order is lost.
    array.DeleteUnordered(1);
    EXPECT_EQ(Items(array), (std::vector<int>{5, 60, 25, 30, 40, 50}));
    array.DeleteUnordered(5);  // the last: just dropped
    EXPECT_EQ(Items(array), (std::vector<int>{5, 60, 25, 30, 40}));
    EXPECT_EQ(array.Top(), 40);
    array.Pop();
    EXPECT_EQ(array.Top(), 30);
    // The arguments are destination, source and count: elements 1 to 3 of {5, 60, 25, 30} land on
    // 0 to 2. The last slot keeps its 30 and the count does not change.
    array.Move(0, 1, 3);  // overlapping copy down
    EXPECT_EQ(Items(array), (std::vector<int>{60, 25, 30, 30}));
    array.Move(1, 0, 3);  // overlapping copy up
    EXPECT_EQ(Items(array), (std::vector<int>{60, 60, 25, 30}));
    array.Zero(1, 2);
    EXPECT_EQ(Items(array), (std::vector<int>{60, 0, 0, 30}));
    array.Trim(1);
    EXPECT_EQ(Items(array), (std::vector<int>{60}));
    // The result points at the first new element, just behind the one that was left.
    int* added = array.AddCount(3);
    EXPECT_EQ(added, array.Ptr() + 1);
    EXPECT_EQ(array.Count(), 4u);
}

// Lower bound with unsigned compares: the index of the first element not
// below the key, the element only when it equals the key.
TEST(ArrayFindSorted, LowerBoundAndMatch) {
    struct Case {
        std::vector<uint32_t> values;
        uint32_t key;
        int found;  // index of the element returned, -1 for null
        unsigned index;
    };
    // In the last row the first value not below 16 is 17 at index 6. It is no match, so the
    // element is null while the index still tells where 16 would go.
    const Case cases[] = {
        {{30, 60, 75}, 60, 1, 1},
        {{30, 60, 75}, 70, -1, 2},
        {{}, 60, -1, 0},
        {{30, 60, 75}, 30, 0, 0},
        {{30, 60, 75}, 10, -1, 0},
        {{30, 60, 75}, 90, -1, 3},
        {{1, 0x80000000u, 0xFFFFFFFFu}, 0xFFFFFFFFu, 2, 2},  // unsigned, not signed
        {{1, 0x80000000u, 0xFFFFFFFFu}, 0x80000000u, 1, 1},
        {{5, 7, 9, 11, 13, 15, 17}, 16, -1, 6},
    };
    for (const Case& c : cases) {
        TArray<uint32_t> array;
        array.Append(c.values.data(), unsigned(c.values.size()));
        // No case expects 99, so an index left unwritten would show.
        unsigned index = 99;
        const uint32_t* found = array.FindSorted(c.key, &index);
        EXPECT_EQ(index, c.index) << c.key;
        const uint32_t* expect = c.found < 0 ? nullptr : array.Ptr() + c.found;
        EXPECT_EQ(found, expect) << c.key;
    }
}

TEST(ArrayEdit, AddOfOwnElementSurvivesGrowth) {
    TArray<uint64_t> array;
    // The loop below passes a reference into the array's own storage. When an add has to grow,
    // that storage may move, so the value must be secured before the old place is gone.
    array.Add(7);
    for (int i = 0; i < 100; ++i)
        array.Add(array[0]);
    // Here the elements also shift up, including the one the argument refers to.
    array.Insert(0, array.Top());
    for (uint64_t value : array)
        ASSERT_EQ(value, 7u);
}

TEST(ArrayEdit, CopyAttachDetach) {
    TArray<int> source;
    for (int i = 0; i < 5; ++i)
        source.Add(i * i);
    TArray<int> copy;
    copy.Copy(source);
    EXPECT_EQ(Items(copy), Items(source));
    EXPECT_EQ(copy.Alloc(), 5u);
    TArray<int> empty;
    // Copying an empty array does not just set the count to zero; it releases the storage as well.
    copy.Copy(empty);
    EXPECT_EQ(copy.Count(), 0u);
    EXPECT_EQ(copy.Ptr(), nullptr);

    // The block now belongs to the caller, and the array is left empty so that it cannot free it;
    // Attach below passes the ownership on.
    int* block = source.Detach();
    EXPECT_EQ(source.Ptr(), nullptr);
    EXPECT_EQ(source.Count(), 0u);
    TArray<int> adopted;
    adopted.Attach(block, 5);
    EXPECT_GE(adopted.Alloc(), 5u);
    EXPECT_EQ(adopted[4], 16);
}

TEST(ArrayConstructed, ElementsAreBuiltAndDestroyed) {
    {
        // The inner scope destroys the array before the final count, which must then be zero.
        TArray<Tracked> array;
        for (int i = 0; i < 70; ++i)
            array.Add(Tracked(i));
        EXPECT_EQ(Tracked::s_live, 70);
        // The array becomes {0, 100, 1, ..., 69}. Deleting the first leaves 100 in front, and the
        // unordered delete puts the last element, 69, in its place, with 1 behind it and 69
        // elements in all.
        array.Insert(1, Tracked(100));
        array.Delete(0);
        array.DeleteUnordered(0);
        EXPECT_EQ(Tracked::s_live, 69);
        EXPECT_EQ(array[0].value, 69);
        EXPECT_EQ(array[1].value, 1);
        array.SetCount(80);  // new elements default-constructed
        EXPECT_EQ(array[79].value, -1);
        EXPECT_EQ(Tracked::s_live, 80);
        array.Trim(10);
        EXPECT_EQ(Tracked::s_live, 10);
        // The 10 elements are built in the new storage and destroyed in the old, so the live count
        // does not change.
        array.SetAlloc(1000, 10);  // storage moves: elements follow
        EXPECT_EQ(array[0].value, 69);
        EXPECT_EQ(Tracked::s_live, 10);
    }
    EXPECT_EQ(Tracked::s_live, 0);
}

TEST(ArrayConstructed, NestedArraysKeepTheirContentsWhenMoved) {
    TArray<TArray<int>> outer;
    for (int i = 0; i < 40; ++i) {
        // Growing the outer array moves inner arrays that own blocks of their own. A block lost or
        // freed on the way would show in the checks below.
        outer.AddCount(1);
        for (int j = 0; j <= i; ++j)
            outer.Top().Add(j);
    }
    for (unsigned i = 0; i < outer.Count(); ++i) {
        ASSERT_EQ(outer[i].Count(), i + 1);
        EXPECT_EQ(outer[i].Top(), int(i));
    }
}

TEST(ArrayDeathTest, RangeAssertions) {
    TArray<int> array;
    // Each death statement runs in a child process, so this array still has its 3 elements for the
    // next one.
    array.SetCount(3);
    EXPECT_DEATH(array[3], Literal("index < m_count"));
    EXPECT_DEATH(array.Delete(3), Literal("index < this->m_count"));
    EXPECT_DEATH(array.DeleteUnordered(7), Literal("index < this->m_count"));
    EXPECT_DEATH(array.Zero(2, 2), Literal("index + count <= m_count"));
    EXPECT_DEATH(array.Trim(4), Literal("count <= this->m_count"));
    // Here the destination ends at 1 + 3 = 4, past the count; in the next line it is the source, 2
    // + 2 = 4.
    EXPECT_DEATH(array.Move(1, 0, 3), Literal("destIndex + count <= this->m_count"));
    EXPECT_DEATH(array.Move(0, 2, 2), Literal("sourceIndex + count <= this->m_count"));
    TArray<int> empty;
    EXPECT_DEATH(empty.Pop(), Literal("this->m_count"));
    EXPECT_DEATH(empty.Top(), Literal("m_count"));
}

// ---------------------------------------------------------------------------
// CBitArray

TEST(BitArray, FindNext) {
    CBitArray bits;
    bits.SetBits(0, 4, 0xf);
    ASSERT_EQ(bits.Count(), 1u);
    // The arguments are the word to start in and a mask of the bits that count there. The mask
    // hides bits 0 to 3, the only ones set.
    EXPECT_EQ(bits.FindNextSet(0, 0xfffffff0), -1);
    EXPECT_EQ(bits.FindNextSet(0, ~0u), 0);
    EXPECT_EQ(bits.FindNextClear(0, ~0u), 4);

    CBitArray other;
    // Bit 36 is bit 4 of word 1, hence 0x10, and the word below it is filled in as zero.
    other.SetBits(36, 1, 1);
    ASSERT_EQ(other.Count(), 2u);
    EXPECT_EQ(other[0], 0u);
    EXPECT_EQ(other[1], 0x10u);
    EXPECT_EQ(other.FindNextSet(0, 0xfffffff0), 36);
    // The mask hides bits 32 to 36. With 0xfffffff0 in the next line bit 36 is visible but set, so
    // the first clear one is 37.
    EXPECT_EQ(other.FindNextSet(1, 0xffffffe0), -1);
    EXPECT_EQ(other.FindNextClear(1, 0xfffffff0), 37);
    EXPECT_EQ(other.FindNextSet(5, ~0u), -1);  // beyond the words
}

TEST(BitArray, SetBitsAcrossWords) {
    CBitArray bits;
    // Bits 30 and 31 are the top two of word 0, 32 and 33 the lowest two of word 1.
    bits.SetBits(30, 4, 0xf);
    ASSERT_EQ(bits.Count(), 2u);
    EXPECT_EQ(bits[0], 0xc0000000u);
    EXPECT_EQ(bits[1], 0x3u);
    for (unsigned i = 0; i < 64; ++i)
        EXPECT_EQ(bits.BitTest(i), i >= 30 && i <= 33) << i;
    // A bit beyond the stored words reads as clear.
    EXPECT_FALSE(bits.BitTest(5000));
    bits.SetBits(31, 2, 0x1);  // bit 31 set, bit 32 cleared
    EXPECT_EQ(bits[0], 0xc0000000u);
    EXPECT_EQ(bits[1], 0x2u);
    // A full word is an edge case: shifting a 32-bit value by 32 is undefined, so the count of 32
    // needs its own handling.
    bits.SetBits(0, 32, 0x12345678);
    EXPECT_EQ(bits[0], 0x12345678u);
}

TEST(BitArray, TrimsTrailingZeroWords) {
    CBitArray bits;
    bits.SetBit(5, true);
    bits.SetBit(100, true);
    // Bit 100 lies in word 3, so four words are held; once it is cleared, only word 0 still has a
    // bit.
    EXPECT_EQ(bits.Count(), 4u);
    bits.SetBit(100, false);
    EXPECT_EQ(bits.Count(), 1u);
    bits.SetBit(5, false);
    EXPECT_EQ(bits.Count(), 0u);
    bits.SetBit(70, false);  // clearing beyond the words leaves nothing behind
    EXPECT_EQ(bits.Count(), 0u);
}

TEST(BitArray, SetBytesAndOr) {
    CBitArray bits;
    // The byte 0x80 at index 4 sets bit 4 * 8 + 7 = 39, and the ninth byte starts a third word
    // without filling it.
    const uint8_t bytes[] = {0x01, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00};
    bits.SetBytes(bytes, sizeof(bytes));
    EXPECT_EQ(bits.Count(), 2u);  // the zero third word is trimmed
    EXPECT_TRUE(bits.BitTest(0));
    EXPECT_TRUE(bits.BitTest(39));

    // The set becomes exactly the new bytes, longer or shorter.
    const uint8_t shorter[] = {0x02};
    bits.SetBytes(shorter, 1);
    EXPECT_EQ(bits.Count(), 1u);
    EXPECT_EQ(bits[0], 0x2u);
    // These bits share the word with the new byte, so SetBytes has to clear the rest of the word
    // too.
    bits.SetBits(8, 8, 0xff);
    bits.SetBytes(shorter, 1);
    EXPECT_EQ(bits[0], 0x2u);
    bits.SetBytes(nullptr, 0);
    EXPECT_EQ(bits.Count(), 0u);

    CBitArray a, b;
    a.SetBit(3, true);
    b.SetBit(64, true);
    b.SetBit(1, true);
    // The shorter set grows to three words, and word 0 joins bits 3 and 1 to 0xa.
    a.Or(b);
    EXPECT_EQ(a.Count(), 3u);
    EXPECT_EQ(a[0], 0xau);
    EXPECT_TRUE(a.BitTest(64));
    CBitArray empty;
    a.Or(empty);
    EXPECT_EQ(a.Count(), 3u);
}

TEST(BitArrayDeathTest, ValueMustFitTheCount) {
    CBitArray bits;
    // The value 0x8 needs bit 3, but a count of 3 covers only bits 0 to 2.
    EXPECT_DEATH(bits.SetBits(0, 3, 0x8),
                 Literal("(count == 8 * sizeof(value)) || !(value >> count)"));
}

// ---------------------------------------------------------------------------
// CBlockAlloc

TEST(BlockAlloc, ChunksDoubleUpToTheMaximum) {
    CBlockAlloc pool;
    std::vector<unsigned> chunks;
    for (int i = 0; i < 3000; ++i) {
        pool.Alloc(64, "BlockAllocTest");
        if (chunks.empty() || chunks.back() != pool.BlocksPerChunk())
            chunks.push_back(pool.BlocksPerChunk());
    }
    // These chunks hold 1020 blocks together, so the rest of the 3000 come from further chunks of
    // 512, which shows that the size stops there.
    EXPECT_EQ(chunks, (std::vector<unsigned>{4, 8, 16, 32, 64, 128, 256, 512}));
    // Releasing the chunks also resets the growth, so the next allocation starts at 4 again.
    pool.FreeAll();
    EXPECT_EQ(pool.BlocksPerChunk(), 0u);
    pool.Alloc(64, "BlockAllocTest");
    EXPECT_EQ(pool.BlocksPerChunk(), 4u);

    CBlockAlloc big;
    // Large blocks start with a single one per chunk.
    big.Alloc(1000, "Big");
    EXPECT_EQ(big.BlocksPerChunk(), 1u);
}

TEST(BlockAlloc, HighestBlockFirstAndFreedBlocksReused) {
    CBlockAlloc pool;
    auto* first = static_cast<unsigned char*>(pool.Alloc(64, "BlockAllocTest"));
    for (int i = 1; i < 4; ++i) {
        auto* next = static_cast<unsigned char*>(pool.Alloc(64, "BlockAllocTest"));
        // A chunk is handed out from its top downwards. The first chunk holds 4 blocks, so all
        // addresses compared here lie in one chunk.
        EXPECT_EQ(next, first - 64 * i);
    }
    pool.Free(first);
    pool.Free(first - 64);
    EXPECT_EQ(pool.Alloc(64, "BlockAllocTest"), first - 64);  // last freed, first reused
    EXPECT_EQ(pool.Alloc(64, "BlockAllocTest"), first);
    EXPECT_EQ(pool.BlocksPerChunk(), 4u);  // no new chunk was needed
}

TEST(BlockAlloc, RecycleHandsTheSameBlocksOutAgain) {
    CBlockAlloc pool;
    std::vector<void*> first;
    for (int i = 0; i < 700; ++i)  // past the first chunks, into several
        first.push_back(pool.Alloc(48, "BlockAllocTest"));
    const unsigned chunk = pool.BlocksPerChunk();
    // This block is already free when everything is recycled, and it must not be handed out twice.
    pool.Free(first[5]);
    pool.Recycle();
    std::vector<void*> again;
    for (int i = 0; i < 700; ++i)
        again.push_back(pool.Alloc(48, "BlockAllocTest"));
    EXPECT_EQ(pool.BlocksPerChunk(), chunk);  // no chunk was added
    // The order may differ between the rounds, so the two sets of addresses are compared sorted.
    std::sort(first.begin(), first.end());
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, first);  // every block once, none twice
    pool.Recycle();
    pool.FreeAll();
    EXPECT_EQ(pool.BlocksPerChunk(), 0u);
}

TEST(BlockAlloc, SmallBlocksHoldAPointer) {
    CBlockAlloc pool;
    void* a = pool.Alloc(1, "Tiny");
    void* b = pool.Alloc(1, "Tiny");
    // A request of 1 byte is rounded up to the size of a pointer. The difference is positive
    // because the higher block comes first.
    EXPECT_EQ(static_cast<char*>(a) - static_cast<char*>(b), ptrdiff_t(sizeof(void*)));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(void*), 0u);
}

// ---------------------------------------------------------------------------
// CRing

TEST(Ring, OwnerAndDetach) {
    int owner = 0;
    CRing head, a, b;
    // Linking to the head puts the newcomer just before it, at the end of the ring, so the order
    // is head, a, b.
    a.Link(&head);
    b.Link(&head);
    EXPECT_EQ(head.Next(), &a);
    EXPECT_EQ(a.Next(), &b);
    EXPECT_EQ(b.Next(), &head);
    EXPECT_EQ(head.Prev(), &b);
    // The owner is set through one member after linking, and the others must report it too.
    head.SetOwner(&owner);
    EXPECT_EQ(a.Owner<int>(), &owner);
    EXPECT_EQ(b.Owner(), &owner);
    // Called on a member, this takes the whole ring apart and clears the owner of each.
    a.DetachAll();
    for (CRing* r : {&head, &a, &b}) {
        EXPECT_TRUE(r->IsAlone());
        EXPECT_EQ(r->Owner(), nullptr);
    }
    head.SetOwner(&owner);
    head.DetachAll();  // alone: keeps its owner
    EXPECT_EQ(head.Owner(), &owner);
}

TEST(Ring, DestroyedMemberLeavesTheRing) {
    CRing head;
    {
        CRing member;
        // The destructor must unlink the member, otherwise the head would go on pointing at a dead
        // stack object.
        member.Link(&head);
        EXPECT_FALSE(head.IsAlone());
    }
    EXPECT_TRUE(head.IsAlone());
}

// ---------------------------------------------------------------------------
// TIdMgr

TEST(IdMgr, IdsStartAtOneAndReuseTheLastFreed) {
    TIdMgr<int> ids;
    int objects[4] = {};
    EXPECT_EQ(ids.Alloc(&objects[0]), 1u);
    EXPECT_EQ(ids.Alloc(&objects[1]), 2u);
    EXPECT_EQ(ids.Alloc(&objects[2]), 3u);
    // Ids 2 and 1 are freed in this order, so 1 is reused first, then 2, and only then comes the
    // new id 4.
    ids.Free(2);
    ids.Free(1);
    EXPECT_EQ(ids.Get(0), nullptr);
    EXPECT_EQ(ids.Get(3), &objects[2]);
    // For a dead id TryGet gives null, where Get would assert.
    EXPECT_EQ(ids.TryGet(2), nullptr);
    EXPECT_EQ(ids.Alloc(&objects[3]), 1u);
    EXPECT_EQ(ids.Alloc(&objects[0]), 2u);
    EXPECT_EQ(ids.Alloc(&objects[1]), 4u);
    EXPECT_EQ(ids.Get(1), &objects[3]);
    // The count includes slot 0, which belongs to no object, besides the ids 1 to 4.
    EXPECT_EQ(ids.Count(), 5u);
}

TEST(IdMgrDeathTest, DeadIds) {
    TIdMgr<int> ids;
    int object = 0;
    ids.Alloc(&object);
    ids.Free(1);
    EXPECT_DEATH(ids.Get(1), Literal("!index || m_refArray[index]"));
    EXPECT_DEATH(ids.Free(1), Literal("m_refArray[index]"));
    EXPECT_DEATH(ids.Get(2), Literal("index < m_refArray.Count()"));
    // A null entry marks a dead id, as the conditions above show, so null cannot be registered.
    EXPECT_DEATH(ids.Alloc(nullptr), "Assertion failed: object");
}

// ---------------------------------------------------------------------------
// TFifo

TEST(Fifo, KeepsOrderThroughWrapAndGrowth) {
    TFifo<uint32_t, 4> fifo;
    std::deque<uint32_t> model;
    uint32_t next = 0;
    // Interleaved pushes and pops make the ring wrap at several capacities.
    for (int round = 0; round < 40; ++round) {
        // A round pushes 3 to 7 values and pops 2 to 4, so the queue gets longer over the rounds
        // and must keep growing.
        for (int i = 0; i < 3 + round % 5; ++i) {
            fifo.Push(next);
            model.push_back(next++);
        }
        for (int i = 0; i < 2 + round % 3 && !model.empty(); ++i) {
            ASSERT_EQ(fifo.Front(), model.front());
            fifo.Pop();
            model.pop_front();
        }
        ASSERT_EQ(fifo.Count(), model.size());
        // Index 0 is the oldest element wherever it lies in the ring.
        for (unsigned i = 0; i < model.size(); ++i)
            ASSERT_EQ(fifo[i], model[i]) << "round " << round;
    }
    while (!model.empty()) {
        ASSERT_EQ(fifo.Front(), model.front());
        fifo.Pop();
        model.pop_front();
    }
    EXPECT_TRUE(fifo.IsEmpty());
}

TEST(Fifo, WrappedQueueGrows) {
    TFifo<uint16_t, 64> fifo;
    fifo.SetCapacity(8, 0);
    ASSERT_EQ(fifo.Capacity(), 8u);
    for (uint16_t i = 0; i < 8; ++i)
        fifo.Push(i);
    // The values 5, 6 and 7 stay in the last three slots, and 8 to 12 then fill slots 0 to 4, so
    // memory order and queue order differ.
    for (int i = 0; i < 5; ++i)
        fifo.Pop();
    for (uint16_t i = 8; i < 13; ++i)
        fifo.Push(i);  // read position high, write position low: wrapped and full
    EXPECT_EQ(fifo.Capacity(), 8u);
    fifo.Push(13);  // grows while wrapped
    EXPECT_EQ(fifo.Capacity(), 16u);
    // The growth must put the two parts back in queue order, or the values would not run from 5 to
    // 13.
    for (uint16_t i = 5; i < 14; ++i) {
        ASSERT_EQ(fifo.Front(), i);
        fifo.Pop();
    }
}

TEST(Fifo, CapacityRule) {
    TFifo<uint8_t, 32> fifo;
    fifo.Push(1);
    EXPECT_EQ(fifo.Capacity(), 1u);  // from nothing: the request
    fifo.Push(2);
    EXPECT_EQ(fifo.Capacity(), 2u);  // small: doubles
    fifo.Push(3);
    EXPECT_EQ(fifo.Capacity(), 4u);
    fifo.SetCapacity(20, fifo.Count());
    EXPECT_EQ(fifo.Capacity(), 20u);  // at least twice: the request
    // 33 is under twice 20 and within one step, so the result is 20 + 32 = 52, and 60 likewise
    // gives 52 + 32 = 84. 250 is past 200 + 32, so it goes to the next multiple of 32, which is
    // 256.
    fifo.SetCapacity(33, fifo.Count());
    EXPECT_EQ(fifo.Capacity(), 52u);  // at the default step: grows by it
    fifo.SetCapacity(60, fifo.Count());
    EXPECT_EQ(fifo.Capacity(), 84u);  // the step stays 32 once set
    fifo.SetCapacity(200, fifo.Count());
    EXPECT_EQ(fifo.Capacity(), 200u);
    fifo.SetCapacity(250, fifo.Count());
    EXPECT_EQ(fifo.Capacity(), 256u);  // rounded up to the step
    EXPECT_EQ(fifo.Count(), 3u);
    EXPECT_EQ(fifo.Front(), 1);
    // The second argument is the number of elements to keep, and the newest are kept: of 1, 2, 3
    // only 3 is left.
    fifo.SetCapacity(0, 1);  // drops the two oldest
    EXPECT_EQ(fifo.Front(), 3);
    fifo.Clear();
    EXPECT_TRUE(fifo.IsEmpty());
    fifo.Push(9);
    EXPECT_EQ(fifo.Front(), 9);
}

TEST(FifoDeathTest, PopOfEmpty) {
    TFifo<int> fifo;
    EXPECT_DEATH(fifo.Pop(), "Assertion failed: m_count");
}

// ---------------------------------------------------------------------------
// TTagList

TEST(TagList, InsertEraseAndPool) {
    TTagList<int> list;
    auto* b = list.PushBack(2);
    // The new node's value starts at zero, and the caller fills it in afterwards.
    auto* a = list.InsertBefore(b);
    EXPECT_EQ(a->m_value, 0);
    a->m_value = 1;
    list.PushFront(0);
    auto* d = list.InsertAfter(b);
    d->m_value = 3;
    EXPECT_EQ(list.NodesPerBlock(), 21u);
    std::vector<int> values;
    for (int v : list)
        values.push_back(v);
    EXPECT_EQ(values, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(list.Tail()->m_value, 3);
    EXPECT_EQ(list.Head()->m_prev, nullptr);

    // Erasing gives the following element, here 3; for the tail in the next check nothing follows,
    // so the result is null.
    auto next = list.Erase(TTagList<int>::Iterator{b});
    EXPECT_EQ(*next, 3);
    EXPECT_EQ(list.Erase(list.Tail()), nullptr);
    EXPECT_EQ(list.Tail()->m_value, 1);
    // The erased nodes are handed out again before a new block is taken.
    EXPECT_EQ(list.PushBack(7), d);
    // Three nodes are in use, so 20 more make 23 and exceed the first block's 21; a second block
    // of twice the size is taken.
    for (int i = 0; i < 20; ++i)
        list.PushBack(i);
    EXPECT_EQ(list.NodesPerBlock(), 42u);
    // The list must be emptied before it goes out of scope, because its destructor asserts that no
    // node is left.
    list.EraseAll();
    EXPECT_TRUE(list.IsEmpty());
}

TEST(TagListDeathTest, DestroyingANonEmptyList) {
    EXPECT_DEATH(
        {
            TTagList<int> list;
            list.PushBack(1);
        },
        Literal("!m_head"));
}
