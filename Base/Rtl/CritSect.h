// CCritSect: the program's basic lock, shared by every module that keeps
// state used from several threads.
//
// Invariants:
// - The lock is recursive: the owning thread may enter it again and must
//   leave it as often as it entered.
// - Construction needs no other module, so file-static instances are usable
//   from any static initialiser (the mutex is constant-initialised).
#pragma once

#include <mutex>

class CCritSect {
public:
    CCritSect() = default;
    ~CCritSect() = default;
    CCritSect(const CCritSect&) = delete;
    CCritSect& operator=(const CCritSect&) = delete;

    void Enter() {
        m_mutex.lock();
    }
    void Leave() {
        m_mutex.unlock();
    }

private:
    std::recursive_mutex m_mutex;
};

// Holds a CCritSect for the lifetime of a scope.
class CCritSectLock {
public:
    explicit CCritSectLock(CCritSect& critSect) : m_critSect(critSect) {
        m_critSect.Enter();
    }
    ~CCritSectLock() {
        m_critSect.Leave();
    }
    CCritSectLock(const CCritSectLock&) = delete;
    CCritSectLock& operator=(const CCritSectLock&) = delete;

private:
    CCritSect& m_critSect;
};
