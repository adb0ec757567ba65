// CLock: a reader/writer lock word with a semaphore for parked readers and
// an auto-reset event for a waiting writer. CWakeSignal: an auto-reset
// wake-up with a timed wait.
//
// m_status: bits 0-9 readers inside, bits 10-19 readers waiting, bits 20-29
// and 31 writers (holding or waiting). Every change is an atomic
// compare-and-exchange retried until it succeeds. Only the reading side is
// used by this program: no writer ever sets the writer bits, so readers never
// park. A lock may not be destroyed while anyone is inside or waiting.
#pragma once

#include <semaphore.h>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class CLock {
public:
    CLock();
    ~CLock();
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

    void EnterRead();
    void LeaveRead();

    uint32_t Status() const {
        return m_status.load(std::memory_order_relaxed);
    }

private:
    void SignalWriter();

    std::atomic<uint32_t> m_status;
    sem_t m_readers;  // parked readers, count 0 at start
    // Auto-reset event for a waiting writer.
    std::mutex m_eventLock;
    std::condition_variable m_eventCond;
    bool m_eventSet = false;
};

// One thread waits for it with a time-out, any thread gives it. A wake-up
// given while nobody waits is kept for the next wait (several count as one),
// so one given between a waiter's last look and its wait is not lost.
class CWakeSignal {
public:
    CWakeSignal() = default;
    CWakeSignal(const CWakeSignal&) = delete;
    CWakeSignal& operator=(const CWakeSignal&) = delete;

    void Give();
    // Waits at most `us` microseconds; true when a wake-up was given (it is
    // taken), false after the time-out.
    bool WaitUs(uint64_t us);
    // Waits until a wake-up is given, and takes it.
    void Wait();

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_given = false;
};

constexpr uint32_t LOCK_READERS_MASK = 0x3FF;
constexpr uint32_t LOCK_READER_WAITING = 0x400;
constexpr uint32_t LOCK_WRITER_MASK = 0xBFF00000;
constexpr uint32_t LOCK_WRITER_WAIT_MASK = 0x3FF00000;
