// Test helper: waits for a condition another thread brings about, with one
// safety limit for every test, so that a broken implementation fails the
// test instead of hanging the run. The limit is generous: sanitizer builds
// on a loaded machine are slow, and a passing test never reaches it.
#pragma once

#include <chrono>
#include <thread>

constexpr std::chrono::seconds TEST_WAIT_LIMIT{60};

// Polls pred until it holds; false once the limit has passed.
template <class F>
bool WaitFor(F pred) {
    auto end = std::chrono::steady_clock::now() + TEST_WAIT_LIMIT;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}
