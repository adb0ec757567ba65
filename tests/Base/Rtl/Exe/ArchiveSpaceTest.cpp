/*
 * Exercises the block allocator of an archive file through its public calls. A space starts empty
 * from Reset or with given used extents from Rebuild, and Alloc then hands out whole blocks,
 * growing the end when no free extent fits. Freed space goes through two waiting stages: Free
 * notes it, MoveFreedToPending ties it to a commit, and ReleasePending makes it available. The
 * tests depend on that order, and several finish with Validate to check the bookkeeping.
 */
#include "Base/Rtl/Exe/ArchiveSpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

constexpr uint32_t B = 512;

std::vector<ArchiveExtent> FreeList(const CArchiveSpace& space) {
    TArray<ArchiveExtent> extents;
    space.GetFree(&extents);
    return std::vector<ArchiveExtent>(extents.begin(), extents.end());
}

// Used extents of one block each around free gaps of the given block counts.
void BuildWithGaps(CArchiveSpace* space, std::initializer_list<uint32_t> gaps) {
    // Gaps of 2, 3 and 5 blocks put used blocks at 0, 3, 7 and 13, with the file ending at block
    // 14.
    std::vector<ArchiveExtent> used;
    uint64_t offset = 0;
    for (uint32_t gap : gaps) {
        used.push_back({offset, B});
        offset += B + uint64_t(gap) * B;
    }
    used.push_back({offset, B});
    ASSERT_TRUE(space->Rebuild(B, used.data(), unsigned(used.size()), offset + B));
}

TEST(ArchiveSpace, AllocationsAreWholeBlocks) {
    CArchiveSpace space;
    space.Reset(B);
    EXPECT_EQ(space.Alloc(1), 0u);
    EXPECT_EQ(space.ArchiveEnd(), 512u);
    EXPECT_EQ(space.Alloc(513), 512u);
    EXPECT_EQ(space.ArchiveEnd(), 1536u);
}

TEST(ArchiveSpace, BestFit) {
    CArchiveSpace space;
    BuildWithGaps(&space, {2, 3, 5});
    // Layout: used 0, free 1-2, used 3, free 4-6, used 7, free 8-12, used 13.
    ASSERT_EQ(FreeList(space).size(), 3u);
    uint64_t end = space.ArchiveEnd();

    EXPECT_EQ(space.Alloc(3 * B), 4u * B) << "the exact fit";
    // After the exact fit only the extent at block 8 can hold four blocks, which leaves block 12
    // over.
    EXPECT_EQ(space.Alloc(4 * B), 8u * B) << "the front of the 5-block extent";
    std::vector<ArchiveExtent> free = FreeList(space);
    ASSERT_EQ(free.size(), 2u);
    EXPECT_EQ(free[1].offset, 12u * B);
    EXPECT_EQ(free[1].size, uint64_t(B)) << "its last block stays free";
    EXPECT_EQ(space.Alloc(6 * B), end) << "nothing fits: the archive grows";
    EXPECT_EQ(space.ArchiveEnd(), end + 6 * B);
    EXPECT_TRUE(space.Validate());
}

TEST(ArchiveSpace, FreedSpaceWaitsForTheCommit) {
    CArchiveSpace space;
    space.Reset(B);
    uint64_t a = space.Alloc(B);
    uint64_t b = space.Alloc(B);
    space.Alloc(B);
    space.Free(a, B);
    EXPECT_NE(space.Alloc(B), a) << "freed space is not handed out before its commit completed";
    space.MoveFreedToPending();
    EXPECT_NE(space.Alloc(B), a) << "nor while that commit is in flight";
    // b is freed after a moved to pending, so the release below must return a alone and leave b in
    // the freed list.
    space.Free(b, B);
    space.ReleasePending();
    EXPECT_EQ(space.Alloc(B), a) << "reusable once the commit completed";
    EXPECT_EQ(space.Pending().Count(), 0u);
    EXPECT_EQ(space.Freed().Count(), 1u) << "b waits for the next commit";
    EXPECT_TRUE(space.Validate());
}

TEST(ArchiveSpace, ReleasingTheLastExtentShortensTheArchive) {
    CArchiveSpace space;
    space.Reset(B);
    space.Alloc(B);                   // 0
    uint64_t a = space.Alloc(2 * B);  // 512
    uint64_t b = space.Alloc(B);      // 1536
    space.Free(a, 2 * B);
    space.MoveFreedToPending();
    space.ReleasePending();
    EXPECT_EQ(space.FreeCount(), 1u);
    // A size of 100 stands for the whole block at 1536; with it gone the end falls from 2048 past
    // both extents to 512.
    space.Free(b, 100);
    space.MoveFreedToPending();
    space.ReleasePending();
    EXPECT_EQ(space.ArchiveEnd(), 512u) << "the free extent before it is swallowed too";
    EXPECT_EQ(space.FreeCount(), 0u);
    EXPECT_TRUE(space.Validate());
}

TEST(ArchiveSpace, AdjacentFreedExtentsMerge) {
    CArchiveSpace space;
    space.Reset(B);
    uint64_t offsets[4];
    for (uint64_t& offset : offsets)
        offset = space.Alloc(B);
    // Freed from the higher offset down, 1024 then 512, so the merge cannot depend on ascending
    // order. The fourth block stays live and keeps the merged extent from being cut off the end.
    space.Free(offsets[2], B);
    space.Free(offsets[1], B);
    space.MoveFreedToPending();
    space.ReleasePending();
    std::vector<ArchiveExtent> free = FreeList(space);
    ASSERT_EQ(free.size(), 1u);
    EXPECT_EQ(free[0].offset, offsets[1]);
    EXPECT_EQ(free[0].size, 2u * B);
    EXPECT_TRUE(space.Validate());
}

TEST(ArchiveSpace, MergedExtentsPassFourGigabytes) {
    CArchiveSpace space;
    // The largest multiple of 512 that fits in 32 bits, so two of them make a gap of 8589933568
    // bytes, which needs a 64-bit size.
    const uint32_t big = 0xfffffe00;
    ArchiveExtent used[] = {{0, B}, {uint64_t(B) + big + big, B}};
    ASSERT_TRUE(space.Rebuild(B, used, 2, uint64_t(3) * B + 2ull * big));
    std::vector<ArchiveExtent> free = FreeList(space);
    ASSERT_EQ(free.size(), 1u);
    EXPECT_EQ(free[0].size, 2ull * big);
    EXPECT_EQ(space.Alloc(big), uint64_t(B));
    EXPECT_EQ(space.Alloc(big), uint64_t(B) + big);
}

TEST(ArchiveSpace, RebuildChecks) {
    struct Case {
        const char* name;
        std::vector<ArchiveExtent> used;
        uint64_t fileSize;
        bool ok;
    };
    // Overlap is judged by whole blocks, but the file end by exact sizes: one byte at 1024 passes
    // in a file of 1025 bytes, while 512 + 600 = 1112 exceeds 1000. A size of 513 rounds up to
    // 1024 and so collides with the extent at 512.
    const Case cases[] = {
        {"touching extents", {{0, 32}, {512, 512}, {1024, 1}}, 1025, true},
        {"empty entries are skipped", {{0, 0}, {0, 32}, {7, 0}}, 32, true},
        {"overlap inside a block", {{0, 32}, {256, 10}}, 1024, false},
        {"overlap of rounded sizes", {{0, 513}, {512, 10}}, 1024, false},
        {"past the file end", {{0, 32}, {512, 600}}, 1000, false},
        {"offset past the file", {{0, 32}, {4096, 1}}, 1000, false},
    };
    for (const Case& c : cases) {
        CArchiveSpace space;
        EXPECT_EQ(space.Rebuild(B, c.used.data(), unsigned(c.used.size()), c.fileSize), c.ok)
            << c.name;
    }
}

// Random allocations and frees over many commits: no live extent is ever
// handed out twice, and the bookkeeping stays consistent.
TEST(ArchiveSpace, RandomCommitsNeverHandOutLiveSpace) {
    std::mt19937 random(7);
    CArchiveSpace space;
    space.Reset(B);
    std::map<uint64_t, uint64_t> live;  // offset -> rounded size
    for (int step = 0; step < 4000; ++step) {
        unsigned action = random() % 10;
        // Actions 0-4 allocate, 5-8 free and 9 commits. An empty map forces an allocation, which
        // also keeps the modulo by live.size() from dividing by zero.
        if (action < 5 || live.empty()) {
            uint32_t bytes = 1 + random() % (8 * B);
            uint64_t offset = space.Alloc(bytes);
            uint64_t size = space.RoundUp(bytes);
            // The live extents are disjoint, so checking both neighbours is enough: the next must
            // start at or after the new end, and the previous must end by the new offset.
            auto next = live.lower_bound(offset);
            ASSERT_TRUE(next == live.end() || next->first >= offset + size)
                << "overlaps a live extent";
            if (next != live.begin()) {
                auto prev = std::prev(next);
                ASSERT_LE(prev->first + prev->second, offset) << "overlaps a live extent";
            }
            live[offset] = size;
        } else if (action < 9) {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            space.Free(it->first, uint32_t(it->second));
            live.erase(it);
        } else {
            // Releasing first means an extent freed since the last commit waits one more round;
            // the other order would make it reusable in the same step.
            space.ReleasePending();
            space.MoveFreedToPending();
            ASSERT_TRUE(space.Validate());
        }
    }
    // Keys ascend and extents do not overlap, so the last entry reaches furthest. Freed extents
    // still waiting beyond it can hold the archive end higher, hence no exact match.
    uint64_t lastEnd = live.empty() ? 0 : live.rbegin()->first + live.rbegin()->second;
    EXPECT_GE(space.ArchiveEnd(), lastEnd);
}

}  // namespace
