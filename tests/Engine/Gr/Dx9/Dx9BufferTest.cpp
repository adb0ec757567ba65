// The buffer allocator: placement (size classes, padding, block order),
// locks, the end of frame (freeing, retirement, compaction, the counter),
// block creation's retries and failures, binding, and a seeded script whose
// invariants are checked after every step.
#include "Engine/Gr/Dx9/Dx9Buffer.h"

#include "Engine/Gr/Dx9/Dx9Context.h"
#include "tests/Engine/Gr/Dx9/Dx9Fixture.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Gives each test an open context 0. Tests reach into the allocator's lists and the fake's trace
// directly, so changes to list order or call order show up here.
class Dx9BufferTest : public CDx9Test {
protected:
    void SetUp() override {
        CDx9Test::SetUp();
        ASSERT_EQ(Open(0), 0u);
        context = Dx9DdiContext(0);
        // Opening the context made calls of its own. Clearing them leaves only what the test
        // causes.
        fake.trace.clear();
        fake.lockFlags.clear();
    }

    Dx9BufferAlloc* Reserve(uint32_t stride, uint32_t count, bool dynamic = false,
                            bool isVertex = true) {
        Dx9BufferAlloc* alloc = Dx9BufferReserve(context, isVertex, stride, count, dynamic);
        if (alloc && isVertex)
            alloc->fvf = 0x2;  // positions
        return alloc;
    }
    // Looked up anew on each call, because a device reset destroys the allocator and leaves the
    // context's pointer null.
    DxBufferAllocator* Allocator() {
        return context->bufferAllocator;
    }
    std::vector<std::string> Creations() {
        // Keeps only creations and evictions, in order, so that locks and state calls in the trace
        // don't disturb comparisons of the retry sequence.
        std::vector<std::string> lines;
        for (const std::string& line : fake.trace)
            if (line.find("Create") == 0 || line == "EvictManagedResources")
                lines.push_back(line);
        return lines;
    }
    // The blocks of a kind list, head first.
    std::vector<DxBuffer*> List(uint32_t list) {
        std::vector<DxBuffer*> blocks;
        for (DxBuffer* block = Allocator()->kinds[list].head; block; block = block->kindNext)
            blocks.push_back(block);
        return blocks;
    }

    // Every block is on the LRU list and one kind list; every record in a
    // block's ring is guarded, aligned, inside the block and apart from the
    // others; the block's live bytes are the ring's reserved bytes.
    void CheckInvariants() {
        DxBufferAllocator* a = Allocator();
        if (!a)
            return;
        uint32_t blocks = 0, onKinds = 0;
        for (uint32_t list = 0; list < DX9_BUFFER_LISTS; ++list)
            for (DxBuffer* block = a->kinds[list].head; block; block = block->kindNext) {
                ++onKinds;
                ASSERT_EQ(block->kindList, list);
            }
        for (DxBuffer* block = a->lru.head; block; block = block->lruNext) {
            ++blocks;
            std::vector<std::pair<uint32_t, uint32_t>> ranges;
            uint32_t live = 0;
            // The ring is circular and block->ring is its fixed head, not an allocation. A block
            // without records has a head that points to itself, and the loop body doesn't run.
            for (Dx9BufferAlloc* r = block->ring.ringNext; r != &block->ring; r = r->ringNext) {
                ASSERT_EQ(r->guard, DX9_BUFFER_GUARD);
                ASSERT_EQ(r->buffer, block);
                // A draw addresses an allocation by element index, so its offset has to be a whole
                // number of its own strides.
                ASSERT_EQ(r->offset % r->stride, 0u);
                ASSERT_EQ(r->used % r->stride, 0u);
                // Added in 64 bits, so that a corrupt offset can't wrap round and pass.
                ASSERT_LE(uint64_t(r->offset) + r->used, block->capacity);
                // `reserved` also counts the padding in front of the data, so it may exceed `used`
                // but not fall below it.
                ASSERT_LE(r->used, r->reserved);
                if (!block->dedicated) {
                    ASSERT_LE(r->offset + r->used, block->top);
                }
                ranges.emplace_back(r->offset, r->offset + r->used);
                live += r->reserved;
            }
            ASSERT_EQ(live, block->live);
            std::sort(ranges.begin(), ranges.end());
            // After sorting by start, comparing neighbours is enough to find an overlap. Equal
            // ends and starts are fine: ranges may touch.
            for (size_t i = 1; i < ranges.size(); ++i)
                ASSERT_LE(ranges[i - 1].second, ranges[i].first) << "overlapping ranges";
        }
        // Both walks must reach the same number of blocks as the allocator counts; a block
        // unlinked from one list only would show here.
        ASSERT_EQ(blocks, a->blocks);
        ASSERT_EQ(onKinds, a->blocks);
    }

    DxContext* context = nullptr;
};

TEST_F(Dx9BufferTest, PlacesRequestsBySizePaddingAndKind) {
    struct Request {
        uint32_t stride, count;
        bool dynamic;
        uint32_t block;  // index of the block in order of creation
        uint32_t offset, reserved;
    };
    struct Case {
        const char* name;
        std::vector<Request> requests;
        std::vector<uint32_t> capacities;  // of the blocks made
    };
    // A shared block has 262144 bytes, and a request of 174762 or more gets a block of exactly its
    // size. In the padding row, 100 is rounded up to 108, the next multiple of 36, so 8 bytes of
    // padding and 72 of data reserve 80. In the last row two blocks have room for 100 bytes, and
    // the later one takes them.
    const Case cases[] = {
        {"below the threshold shares a class block",
         {{1, 174761, false, 0, 0, 174761}, {1, 100, false, 0, 174761, 100}},
         {262144}},
        {"the threshold gets a block of its own",
         {{2, 87381, false, 0, 0, 174762}, {1, 174762, false, 1, 0, 174762}},
         {174762, 174762}},
        {"stride 36 after 100 bytes pads 8",
         {{4, 25, false, 0, 0, 100}, {36, 2, false, 0, 108, 80}},
         {262144}},
        {"static and dynamic never share",
         {{4, 10, true, 0, 0, 40}, {4, 10, false, 1, 0, 40}, {4, 10, true, 0, 40, 40}},
         {262144, 262144}},
        {"the newest shared block is searched first",
         {{1, 150000, true, 0, 0, 150000},
          {1, 150000, true, 1, 0, 150000},
          {4, 25, true, 1, 150000, 100}},
         {262144, 262144}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case without blocks; otherwise a request could land in space left by the
        // previous case.
        Dx9BufferDestroyAll(context);
        std::vector<DxBuffer*> made;
        for (const Request& r : c.requests) {
            Dx9BufferAlloc* alloc = Reserve(r.stride, r.count, r.dynamic);
            ASSERT_TRUE(alloc);
            DxBuffer* block = Dx9BufferBlock(alloc);
            // Blocks are numbered in the order they are first seen, which is what Request::block
            // refers to.
            if (std::find(made.begin(), made.end(), block) == made.end())
                made.push_back(block);
            EXPECT_EQ(std::find(made.begin(), made.end(), block) - made.begin(), r.block);
            EXPECT_EQ(alloc->offset, r.offset);
            EXPECT_EQ(alloc->reserved, r.reserved);
            EXPECT_EQ(block->dynamic, r.dynamic);
        }
        ASSERT_EQ(made.size(), c.capacities.size());
        for (size_t i = 0; i < made.size(); ++i)
            EXPECT_EQ(made[i]->capacity, c.capacities[i]);
        CheckInvariants();
    }
}

TEST_F(Dx9BufferTest, LockFlagsFollowTheFrameAndTheCompatibilityFlag) {
    Dx9BufferAlloc* dynamic = Reserve(4, 4, true);
    Dx9BufferAlloc* other = Reserve(4, 4, true);
    Dx9BufferAlloc* fixed = Reserve(4, 4, false);
    // `dynamic` and `other` share a block, so the second lock must not discard: it would throw
    // away what the first one wrote. The static block is locked without overwriting even on its
    // first lock.
    for (Dx9BufferAlloc* alloc : {dynamic, other, fixed}) {
        ASSERT_TRUE(Dx9BufferLock(context, alloc));
        Dx9BufferUnlock(alloc);
    }
    Dx9BufferEndFrame(context);
    // The end of the frame freed the earlier dynamic record, so the old pointer is dead and a new
    // reservation is needed. It lands in the same block, whose first lock of the new frame may
    // discard again.
    dynamic = Reserve(4, 4, true);
    ASSERT_TRUE(Dx9BufferLock(context, dynamic));
    Dx9BufferUnlock(dynamic);
    // With this flag no hints are passed at all, and the lock flags are 0.
    context->device.compatFlags |= DX9_COMPAT_NO_LOCK_HINTS;
    ASSERT_TRUE(Dx9BufferLock(context, dynamic));
    Dx9BufferUnlock(dynamic);
    // Discard on a dynamic block's first lock of a frame, no-overwrite after.
    EXPECT_EQ(fake.lockFlags, (std::vector<uint32_t>{0x2800, 0x1800, 0x1800, 0x2800, 0}));
}

TEST_F(Dx9BufferTest, EndOfFrameFreesReleasedRecordsAndDedicatedBlocks) {
    // 200000 bytes are above the threshold, so this allocation has a block to itself. The three
    // small ones share one dynamic and one static block.
    Dx9BufferAlloc* big = Reserve(1, 200000, true);
    Dx9BufferAlloc* small = Reserve(4, 100, true);
    Dx9BufferAlloc* kept = Reserve(4, 100, false);
    Dx9BufferAlloc* gone = Reserve(4, 50, false);
    ASSERT_TRUE(big && small && kept && gone);
    DxBuffer* staticBlock = Dx9BufferBlock(kept);
    Dx9BufferReleaseAlloc(context, gone);
    // Releasing only queues a record; blocks and space stay as they are until the frame ends,
    // since draws of this frame may still use them.
    EXPECT_EQ(Allocator()->blocks, 3u);
    const uint32_t objects = fake.liveObjects;
    Dx9BufferEndFrame(context);
    EXPECT_EQ(Allocator()->blocks, 2u);  // the dedicated dynamic block went
    EXPECT_EQ(fake.liveObjects, objects - 1);
    // Of the static records only `kept` remains; `gone` left the pool with the end of the frame.
    EXPECT_EQ(Allocator()->pool.live, 1u);
    EXPECT_EQ(kept->guard, DX9_BUFFER_GUARD);
    EXPECT_EQ(gone->guard, DX9_BUFFER_GUARD_FREED);
    EXPECT_EQ(staticBlock->live, 400u);
    EXPECT_EQ(staticBlock->top, 600u);  // a static block only grows until compacted
    // New blocks go to the head of the list, and the static block was made after the dynamic one,
    // so index 1 is the dynamic block.
    EXPECT_EQ(List(DX9_BUFFER_LIST_VERTEX_SHARED)[1]->top, 0u);  // the dynamic one is empty
    CheckInvariants();
}

TEST_F(Dx9BufferTest, BlocksRetireAfter600FramesUnused) {
    Dx9BufferAlloc* alloc = Reserve(4, 10);
    Allocator()->frame = 1000;
    const uint32_t f = Allocator()->frame;
    // Marks the block as used in frame 1000, the point from which its idle frames are counted.
    Dx9BufferTouch(context, alloc);
    uint32_t frames = 0;
    while (Dx9BufferBlock(alloc)) {
        Dx9BufferEndFrame(context);
        ++frames;
        // Stops the test if the block is not retired, instead of looping forever.
        ASSERT_LE(frames, 700u);
    }
    // Ended frames f .. f + 601; the block still existed after frame f + 600.
    EXPECT_EQ(frames, 602u);
    // Retirement takes the block away but not the record, which stays valid with a null block. The
    // owner has to check for that before drawing, and still has to release it.
    EXPECT_EQ(Allocator()->blocks, 0u);
    EXPECT_EQ(Allocator()->frame, f + 602);
    EXPECT_EQ(alloc->guard, DX9_BUFFER_GUARD);  // the owner releases it
    Dx9BufferReleaseAlloc(context, alloc);
    Dx9BufferEndFrame(context);
    EXPECT_EQ(Allocator()->pool.live, 0u);
}

TEST_F(Dx9BufferTest, NewBlockIsNotRetiredBeforeItsFirstDraw) {
    Reserve(4, 1);
    // Moves the counter far ahead. A block whose last use started at 0 would look 5000 frames old
    // at once and be retired before it was drawn.
    Allocator()->frame = 5000;
    Dx9BufferAlloc* alloc = Reserve(1, 200000);  // a block made late, filled, drawn next frame
    Dx9BufferEndFrame(context);
    EXPECT_NE(Dx9BufferBlock(alloc), nullptr);
}

TEST_F(Dx9BufferTest, FrameCounterSkipsZero) {
    Reserve(4, 1);
    // The next increment would wrap to 0, which is also the lastLockFrame of a block that hasn't
    // been locked. Skipping it keeps a real frame from matching that value.
    Allocator()->frame = 0xFFFFFFFF;
    Dx9BufferEndFrame(context);
    EXPECT_EQ(Allocator()->frame, 1u);
}

TEST_F(Dx9BufferTest, MostlyReleasedStaticBlockIsCompactedAndDiscarded) {
    std::vector<Dx9BufferAlloc*> allocs;
    for (int i = 0; i < 4; ++i)
        allocs.push_back(Reserve(4, 12500));  // 200000 bytes: above three quarters
    // The four allocations fill 200000 of 262144 bytes, more than the 196608 that make three
    // quarters. Releasing three of them leaves 50000 live.
    DxBuffer* block = Dx9BufferBlock(allocs[0]);
    for (int i = 0; i < 3; ++i)
        Dx9BufferReleaseAlloc(context, allocs[i]);
    fake.lockFlags.clear();
    Dx9BufferEndFrame(context);
    EXPECT_EQ(Dx9BufferBlock(allocs[3]), nullptr);  // its owner uploads again
    EXPECT_EQ(block->top, 0u);
    EXPECT_EQ(block->live, 0u);
    // Exactly one lock, with discard, and no data is copied: the surviving allocation loses its
    // place instead.
    EXPECT_EQ(fake.lockFlags, std::vector<uint32_t>{D3DLOCK_DISCARD});
    // The space is handed out again from the start.
    EXPECT_EQ(Dx9BufferBlock(Reserve(4, 10)), block);
    CheckInvariants();

    // Half released is kept as it is.
    Dx9BufferDestroyAll(context);
    allocs.clear();
    for (int i = 0; i < 4; ++i)
        allocs.push_back(Reserve(4, 12500));
    // Here 100000 of the 200000 bytes stay live. That is too much to give up, so the survivors
    // keep their block and the top doesn't move.
    Dx9BufferReleaseAlloc(context, allocs[0]);
    Dx9BufferReleaseAlloc(context, allocs[1]);
    Dx9BufferEndFrame(context);
    EXPECT_NE(Dx9BufferBlock(allocs[3]), nullptr);
    EXPECT_EQ(Dx9BufferBlock(allocs[3])->top, 200000u);
}

TEST_F(Dx9BufferTest, BlockCreationRetriesThenFails) {
    // The start of the trace line for a shared vertex block; the pool number follows. Usage 0x208
    // is write-only plus dynamic, and it is used for this static request too.
    const std::string vb = "CreateVertexBuffer 262144 0x208 pool ";
    struct Case {
        const char* name;
        std::vector<HRESULT> failures;  // of the first creations
        bool made;
        std::vector<std::string> trace;
        uint32_t driverError;
    };
    // The order is default pool, eviction, default pool again, then system memory, pool 2. An
    // internal driver error ends the sequence at once without eviction, and sets driverError.
    const Case cases[] = {
        {"first try", {}, true, {vb + "0"}, 0},
        {"after eviction", {E_FAIL}, true, {vb + "0", "EvictManagedResources", vb + "0"}, 0},
        {"system memory",
         {E_FAIL, E_FAIL},
         true,
         {vb + "0", "EvictManagedResources", vb + "0", vb + "2"},
         0},
        {"nothing",
         {E_FAIL, E_FAIL, E_FAIL},
         false,
         {vb + "0", "EvictManagedResources", vb + "0", vb + "2"},
         0},
        {"internal driver error", {D3DERR_DRIVERINTERNALERROR}, false, {vb + "0"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dx9BufferDestroyAll(context);
        context->driverError = 0;
        // Call numbers count from here on, so the first failure hits the next creation.
        for (size_t i = 0; i < c.failures.size(); ++i)
            fake.FailCall("CreateVertexBuffer", uint32_t(i + 1), c.failures[i]);
        fake.trace.clear();
        uint32_t objects = fake.liveObjects;
        Dx9BufferAlloc* alloc = Reserve(4, 10);
        EXPECT_EQ(alloc != nullptr, c.made);
        EXPECT_EQ(Creations(), c.trace);
        EXPECT_EQ(context->driverError, c.driverError);
        // A failed reservation has to give its record back; otherwise each failure would leave one
        // behind in the pool.
        EXPECT_EQ(Allocator()->pool.live, c.made ? 1u : 0u);
        EXPECT_EQ(fake.liveObjects, objects + (c.made ? 1 : 0));
        CheckInvariants();
    }
    context->driverError = 0;
}

TEST_F(Dx9BufferTest, UsageAndFormatFollowTheContext) {
    context->softwareVertexProcessing = 1;
    ASSERT_TRUE(Reserve(2, 10, false, false));
    // Software vertex processing adds 0x10 to the usage, and it applies to index buffers as well.
    // Both kinds use the same block size.
    EXPECT_EQ(Creations(), std::vector<std::string>{"CreateIndexBuffer 262144 0x218 pool 0"});
}

TEST_F(Dx9BufferTest, RefusesEmptyAndOversizedRequests) {
    // The third pair multiplies to 2^32, which is 0 in 32 bits, so the size has to be checked
    // without wrapping. The last is one byte over the limit.
    const std::pair<uint32_t, uint32_t> requests[] = {
        {0, 10}, {4, 0}, {0x10000, 0x10000}, {1, DX9_BUFFER_MAX_BYTES + 1}};
    for (auto [stride, count] : requests)
        EXPECT_EQ(Dx9BufferReserve(context, true, stride, count, false), nullptr);
    EXPECT_TRUE(Creations().empty());
    // Without a device nothing is placed.
    IDirect3DDevice9* device = std::exchange(context->d3dDevice, nullptr);
    EXPECT_EQ(Dx9BufferReserve(context, true, 4, 10, false), nullptr);
    // Restored before anything else runs, because tearing the context down needs the device.
    context->d3dDevice = device;
    EXPECT_EQ(Allocator()->pool.live, 0u);
}

TEST_F(Dx9BufferTest, LockFailureYieldsNull) {
    Dx9BufferAlloc* alloc = Reserve(4, 10);
    fake.FailCall("Lock", 1, D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(Dx9BufferLock(context, alloc), nullptr);
    EXPECT_EQ(context->driverError, 1u);
    context->driverError = 0;
    // A failed lock leaves no stamp, so it doesn't count as the block's first lock of the frame.
    EXPECT_EQ(Dx9BufferBlock(alloc)->lastLockFrame, 0u);
}

TEST_F(Dx9BufferTest, BindingSkipsTheBlockInForce) {
    Dx9BufferAlloc* a = Reserve(12, 10);
    Dx9BufferAlloc* b = Reserve(12, 10);
    Dx9BufferAlloc* c = Reserve(24, 10);
    Dx9BufferAlloc* i = Reserve(2, 30, false, false);
    for (Dx9BufferAlloc* alloc : {a, b, c, c})
        Dx9BufferSetVertices(context, alloc);
    Dx9BufferSetIndices(context, i);
    Dx9BufferSetIndices(context, i);
    // `a` and `b` share block and stride, so the first call serves both. `c` needs a second for
    // its stride of 24, and binding it again needs none.
    EXPECT_EQ(fake.calls["SetStreamSource"], 2u);  // same block: only a new stride binds again
    EXPECT_EQ(fake.calls["SetIndices"], 1u);
    uint32_t first = 0, count = 0;
    Dx9BufferGetRange(c, &first, &count);
    // The draw's first vertex selects the allocation, which is why a new offset alone doesn't need
    // a new binding.
    EXPECT_EQ(first, 10u);  // 240 bytes in, at stride 24
    EXPECT_EQ(count, 10u);
    // A reset forgets the bindings with the blocks.
    EXPECT_EQ(Dx9DeviceReset(context), 0u);
    EXPECT_EQ(context->bufferAllocator, nullptr);
    EXPECT_EQ(context->drawStreamBlock, nullptr);
    EXPECT_EQ(context->drawIndexBlock, nullptr);
}

TEST_F(Dx9BufferTest, PresentEndsTheAllocatorsFrame) {
    Reserve(4, 10, true);
    const uint32_t frame = Allocator()->frame;
    ASSERT_EQ(Present(0), 0u);
    // The allocator's frame is tied to Present: if it were not ended there, dynamic space would
    // not be reused and idle blocks would not retire.
    EXPECT_EQ(Allocator()->frame, frame + 1);
    EXPECT_EQ(Allocator()->pool.live, 0u);
    uint32_t objects = fake.liveObjects;
    ASSERT_EQ(Destroy(0), 0u);
    EXPECT_LT(fake.liveObjects, objects);
}

TEST_F(Dx9BufferTest, SeededScriptKeepsTheInvariants) {
    // The generator's sequence is fixed by the standard, and taking remainders avoids the
    // library's distributions, which may differ between implementations. A failing step number can
    // therefore be reproduced.
    std::mt19937 random(82);
    struct Owned {
        Dx9BufferAlloc* alloc;
        // The byte that fills the allocation, so that a write from elsewhere can be recognised.
        uint8_t mark;
        bool dynamic;
    };
    std::vector<Owned> owned;
    uint8_t nextMark = 1;
    const uint32_t strides[] = {2, 4, 12, 28, 32, 36};
    auto checkMark = [&](const Owned& o) {
        auto* bytes = static_cast<uint8_t*>(Dx9BufferLock(context, o.alloc));
        ASSERT_TRUE(bytes);
        for (uint32_t b = 0; b < o.alloc->used; ++b)
            ASSERT_EQ(bytes[b], o.mark) << "bytes of another allocation";
        Dx9BufferUnlock(o.alloc);
    };
    for (int step = 0; step < 1000; ++step) {
        // Out of 100 steps about 55 reserve, 20 release, 15 touch and 10 end the frame. While
        // nothing is owned, the release and touch shares end the frame as well.
        uint32_t op = random() % 100;
        if (op < 55) {
            uint32_t stride = strides[random() % 6];
            // About one request in 20 is close to 200000 bytes and gets its own block. The others
            // stay at or below 2000 * 36 = 72000 bytes and share.
            uint32_t count = random() % 20 == 0 ? 200000 / stride : 1 + random() % 2000;
            bool dynamic = random() % 2;
            bool isVertex = random() % 3 != 0;
            Dx9BufferAlloc* alloc = Reserve(stride, count, dynamic, isVertex);
            ASSERT_TRUE(alloc);
            auto* bytes = static_cast<uint8_t*>(Dx9BufferLock(context, alloc));
            ASSERT_TRUE(bytes);
            std::fill(bytes, bytes + alloc->used, nextMark);
            Dx9BufferUnlock(alloc);
            owned.push_back({alloc, nextMark, dynamic});
            // Runs from 1 to 255 and back to 1, leaving out 0, so that zeroed memory can't pass
            // for a mark.
            nextMark = uint8_t(nextMark % 255 + 1);
        } else if (op < 75 && !owned.empty()) {
            size_t at = random() % owned.size();
            // Only static allocations are released by their owner; the end of the frame takes the
            // dynamic ones. Picking a dynamic one makes this step do nothing.
            if (!owned[at].dynamic) {
                Dx9BufferReleaseAlloc(context, owned[at].alloc);
                owned.erase(owned.begin() + long(at));
            }
        } else if (op < 90 && !owned.empty()) {
            const Owned& o = owned[random() % owned.size()];
            if (Dx9BufferBlock(o.alloc)) {
                Dx9BufferTouch(context, o.alloc);
                checkMark(o);
            }
        } else {
            // Contents are checked before the frame ends, while the dynamic allocations still
            // exist.
            for (const Owned& o : owned)
                if (Dx9BufferBlock(o.alloc))
                    checkMark(o);
            Dx9BufferEndFrame(context);
            // Dynamic allocations are gone; owners of detached ones release.
            std::vector<Owned> kept;
            for (const Owned& o : owned) {
                // This test has to come first: a dynamic record was freed by the end of the frame,
                // so even asking for its block would read a dead record.
                if (o.dynamic)
                    continue;
                // Compaction or retirement took its block. The record released here stays in the
                // pool until the next end of frame.
                if (!Dx9BufferBlock(o.alloc))
                    Dx9BufferReleaseAlloc(context, o.alloc);
                else
                    kept.push_back(o);
            }
            owned = kept;
        }
        // An ASSERT inside CheckInvariants only leaves that function, so the wrapper is needed to
        // stop the script at the first broken step.
        ASSERT_NO_FATAL_FAILURE(CheckInvariants()) << "step " << step;
        uint32_t releasedCount = 0;
        for (Dx9BufferAlloc* r = Allocator()->pool.releaseHead; r; r = r->releaseNext)
            ++releasedCount;
        size_t staticOwned =
            std::count_if(owned.begin(), owned.end(), [](const Owned& o) { return !o.dynamic; });
        // The pool counts static records: those still owned and those released but waiting for the
        // end of the frame. Dynamic ones don't enter the sum.
        ASSERT_EQ(Allocator()->pool.live, staticOwned + releasedCount) << "step " << step;
    }
}

}  // namespace
