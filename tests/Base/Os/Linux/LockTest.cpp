// CLock, the reader side.
#include "Base/Os/Lock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// The mask picks the reader count out of the status word, so two enters by one thread count as 2
// and the second does not block.
TEST(LockTest, ReadersShareTheLock) {
    CLock lock;
    lock.EnterRead();
    lock.EnterRead();
    EXPECT_EQ(lock.Status() & LOCK_READERS_MASK, 2u);
    lock.LeaveRead();
    lock.LeaveRead();
    EXPECT_EQ(lock.Status(), 0u);
}

TEST(LockTest, ManyThreadsLeaveItEmpty) {
    CLock lock;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&lock] {
            for (int i = 0; i < 20000; ++i) {
                lock.EnterRead();
                lock.LeaveRead();
            }
        });
    }
    // Joined before the check and before lock goes out of scope, since the threads hold a
    // reference to it. 80000 enter and leave pairs must cancel out exactly.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(lock.Status(), 0u);
}

TEST(LockDeathTest, LeavingWithoutAReaderAsserts) {
    EXPECT_DEATH(
        {
            CLock lock;
            lock.LeaveRead();
        },
        "CLock: reader not owned");
}

TEST(LockDeathTest, DestroyingWithAReaderInsideAsserts) {
    EXPECT_DEATH(
        {
            CLock lock;
            lock.EnterRead();
        },
        "!m_status");
}
