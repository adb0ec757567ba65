// Helpers for tests of the executive's threads: a flag other threads wait
// on, and a bounded wait so that a broken implementation fails instead of
// hanging the test run.
#pragma once

#include "tests/TestUtil/WaitFor.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

class CTestGate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_cond.notify_all();
    }
    // Waits until opened; false after the safety limit.
    bool Wait() {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cond.wait_for(lock, TEST_WAIT_LIMIT, [this] { return m_open; });
    }
    bool IsOpen() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_open;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_open = false;
};

// State shared with procedures on other threads, and a wait for a condition
// on it that every change re-checks.
class CTestState {
public:
    template <class F>
    void Change(F&& change) {
        std::lock_guard<std::mutex> lock(m_lock);
        change();
        m_cond.notify_all();
    }
    // Waits until pred() holds (checked under the lock); false after the limit.
    bool WaitUntil(const std::function<bool()>& pred) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cond.wait_for(lock, TEST_WAIT_LIMIT, pred);
    }
    template <class F>
    auto Read(F&& read) {
        std::lock_guard<std::mutex> lock(m_lock);
        return read();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
};
