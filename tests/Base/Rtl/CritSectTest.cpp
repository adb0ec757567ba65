/*
 * Checks that the lock keeps threads apart, that its owner can enter it again, and that it is
 * released only after as many leaves as enters.
 */
#include "Base/Rtl/CritSect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(CritSect, ExcludesOtherThreadsAndNests) {
    CCritSect critSect;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                CCritSectLock outer(critSect);
                critSect.Enter();  // the owner enters again
                // Read and write are separate steps, so two threads inside at once could lose an
                // increment and leave the total below 80000.
                long value = counter;
                counter = value + 1;
                critSect.Leave();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 4 * 20000);
}

TEST(CritSect, HeldUntilLeftAsOftenAsEntered) {
    CCritSect critSect;
    std::atomic<bool> entered{false};
    critSect.Enter();
    critSect.Enter();
    std::thread other([&] {
        critSect.Enter();
        entered = true;
        critSect.Leave();
    });
    critSect.Leave();
    // Still held once: the other thread cannot be inside.
    EXPECT_FALSE(entered);
    critSect.Leave();
    // After the join the other thread's store is certain to have happened.
    other.join();
    EXPECT_TRUE(entered);
}
