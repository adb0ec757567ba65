/*
 * Checks the directory that maps file ids to content heads, where several ids may name one head.
 * Hand-made cases cover slot reuse, reference counts, removal of a whole head and loading of
 * stored records. A long random run then compares the directory with a std::map, calling Validate
 * along the way.
 */
#include "Base/Rtl/Exe/ArchiveDirectory.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

// Follows the slots linked under one head until NONE. The set hides their order, so tests using it
// do not depend on how the list is linked.
std::set<uint32_t> IdsOf(const CArchiveDirectory& directory, uint32_t head) {
    std::set<uint32_t> ids;
    for (unsigned slot = directory.FirstSlotOf(head); slot != CArchiveDirectory::NONE;
         slot = directory.NextSlotOf(slot))
        ids.insert(directory.Record(slot).fileId);
    return ids;
}

TEST(ArchiveDirectory, AddFindRemove) {
    CArchiveDirectory directory;
    EXPECT_EQ(directory.Add(100, 16), 0u);
    EXPECT_EQ(directory.Add(200, 17), 1u);
    EXPECT_EQ(directory.Add(300, 16), 2u);
    EXPECT_EQ(directory.Find(100), 16u);
    EXPECT_EQ(directory.Find(300), 16u);
    EXPECT_EQ(directory.Find(400), 0u);
    EXPECT_EQ(directory.RefCount(16), 2u);
    EXPECT_EQ(IdsOf(directory, 16), (std::set<uint32_t>{100, 300}));

    // Starts at a value that neither outcome produces, so the check for 0 shows that Remove wrote
    // it.
    uint32_t deleteIndex = 99;
    EXPECT_TRUE(directory.Remove(100, &deleteIndex));
    EXPECT_EQ(deleteIndex, 0u) << "300 still names the content";
    EXPECT_EQ(directory.SlotCount(), 3u) << "a middle record leaves a free slot";
    EXPECT_EQ(directory.Add(400, 18), 0u) << "which the next add reuses";

    EXPECT_TRUE(directory.Remove(300, &deleteIndex));
    EXPECT_EQ(deleteIndex, 16u) << "the last reference";
    EXPECT_EQ(directory.SlotCount(), 2u) << "the last record shrinks the array";
    EXPECT_FALSE(directory.Remove(300, &deleteIndex));
    EXPECT_TRUE(directory.Validate());
}

TEST(ArchiveDirectory, RemoveEntryDropsEveryName) {
    CArchiveDirectory directory;
    for (uint32_t id = 1; id <= 5; ++id)
        directory.Add(id, id % 2 ? 20 : 21);
    // Ids 1, 3 and 5 name head 20 and go together; 2 and 4 name 21 and stay, which gives the count
    // of two.
    directory.RemoveEntry(20);
    EXPECT_EQ(directory.RefCount(20), 0u);
    EXPECT_EQ(directory.UsedCount(), 2u);
    EXPECT_EQ(directory.Find(1), 0u);
    EXPECT_EQ(directory.Find(2), 21u);
    directory.RemoveEntry(99);  // names nothing
    EXPECT_TRUE(directory.Validate());
}

TEST(ArchiveDirectory, LoadKeepsStoredSlots) {
    // Slots 1 and 3 are free because their file id is 0. Slot 3 also carries a stray index, which
    // loading must clear.
    std::vector<DirectoryRecord> records = {{7, 16}, {0, 0}, {9, 16}, {0, 12345}, {12, 17}};
    CArchiveDirectory directory;
    ASSERT_TRUE(directory.Load(records.data(), unsigned(records.size()), 18));
    EXPECT_EQ(directory.SlotCount(), 5u);
    EXPECT_EQ(directory.Record(3).mftIndex, 0u) << "free slots are stored as zero";
    EXPECT_EQ(IdsOf(directory, 16), (std::set<uint32_t>{7, 9}));
    EXPECT_EQ(directory.Find(12), 17u);
    unsigned slot = directory.Add(50, 17);
    // Which free slot is taken first is left open; growing the array instead would be wrong.
    EXPECT_TRUE(slot == 1 || slot == 3);
    EXPECT_TRUE(directory.Validate());

    records.push_back({9, 17});
    EXPECT_FALSE(directory.Load(records.data(), unsigned(records.size()), 18)) << "id 9 twice";
    // A refused load leaves the directory empty, not holding the records of the earlier load.
    EXPECT_EQ(directory.UsedCount(), 0u);
}

TEST(ArchiveDirectory, RandomOperationsMatchAMap) {
    std::mt19937 random(11);
    CArchiveDirectory directory;
    std::map<uint32_t, uint32_t> expect;
    for (int step = 0; step < 20000; ++step) {
        uint32_t id = 1 + random() % 3000;
        if (random() % 3) {
            if (!expect.count(id)) {
                uint32_t head = 16 + random() % 500;
                directory.Add(id, head);
                expect[id] = head;
            }
        } else {
            uint32_t deleteIndex;
            bool had = expect.count(id);
            // The head is saved before the removal, since afterwards neither the map nor the
            // directory can tell which one the id named.
            uint32_t head = had ? expect[id] : 0;
            ASSERT_EQ(directory.Remove(id, &deleteIndex), had);
            expect.erase(id);
            bool last = had && directory.RefCount(head) == 0;
            // Remove must write its output even for an unknown id: 0 then, 0 while other ids name
            // the head, and the head itself once the last one is gone.
            ASSERT_EQ(deleteIndex, last ? head : 0u);
        }
        if (step % 2000 == 0) {
            ASSERT_TRUE(directory.Validate());
        }
    }
    ASSERT_TRUE(directory.Validate());
    EXPECT_EQ(directory.UsedCount(), expect.size());
    for (auto& [id, head] : expect) {
        ASSERT_EQ(directory.Find(id), head);
    }
}

}  // namespace
