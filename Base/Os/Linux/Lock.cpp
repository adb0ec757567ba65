// The reader/writer lock. See Base/Os/Lock.h.
#include "Base/Os/Lock.h"

#include "Base/Os/ErrDump.h"

#include <cerrno>
#include <chrono>

CLock::CLock() : m_status(0) {
    // The semaphore starts at zero, so a reader that waits on it sleeps until another thread
    // posts.
    int rc = sem_init(&m_readers, 0, 0);
    ASSERT_TEXT(rc == 0, "semaphore");
}

CLock::~CLock() {
    ASSERT_TEXT(!m_status.load(), "!m_status");
    sem_destroy(&m_readers);
}

void CLock::EnterRead() {
    uint32_t status = m_status.load(std::memory_order_relaxed);
    for (;;) {
        if (status & LOCK_WRITER_MASK) {
            // A failed exchange reloads status, so the writer bits are tested again before this
            // reader is counted as waiting.
            if (!m_status.compare_exchange_weak(status, status + LOCK_READER_WAITING,
                                                std::memory_order_acquire))
                continue;
            int rc;
            // A signal handler can interrupt the wait; without the retry the reader would go on
            // without having taken a post.
            do
                rc = sem_wait(&m_readers);
            while (rc != 0 && errno == EINTR);
            ASSERT_TEXT(!rc, "!rc");
            // The writer that released us counted us in; look again.
            status = m_status.load(std::memory_order_relaxed);
            continue;
        }
        if (m_status.compare_exchange_weak(status, status + 1, std::memory_order_acquire))
            return;
    }
}

void CLock::LeaveRead() {
    uint32_t status = m_status.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        // With no reader counted, subtracting one would borrow from the other fields packed into
        // the same word.
        ASSERT_TEXT(status & LOCK_READERS_MASK, "CLock: reader not owned");
        next = status - 1;
    } while (!m_status.compare_exchange_weak(status, next, std::memory_order_release));
    // Tests the value this thread itself stored, so of several leaving readers just the one that
    // reaches zero signals.
    if (!(next & LOCK_READERS_MASK) && (next & LOCK_WRITER_WAIT_MASK))
        SignalWriter();
}

void CLock::SignalWriter() {
    std::lock_guard<std::mutex> hold(m_eventLock);
    m_eventSet = true;
    m_eventCond.notify_one();
}

void CWakeSignal::Give() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_given = true;
    }
    m_cond.notify_one();
}

bool CWakeSignal::WaitUs(uint64_t us) {
    std::unique_lock<std::mutex> lock(m_lock);
    // The predicate is tested before sleeping, so an earlier Give returns at once; several Gives
    // before one wait count as one.
    bool given = m_cond.wait_for(lock, std::chrono::microseconds(us), [this] { return m_given; });
    m_given = false;
    return given;
}

void CWakeSignal::Wait() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_cond.wait(lock, [this] { return m_given; });
    m_given = false;
}
