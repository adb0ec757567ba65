// Test helper for tests that run the file client on loopback servers: name
// lookups the test answers itself (the lookup seams of FcSrvSeams), no port
// kept between runs, and a clock that stands still unless the test moves it.
#pragma once

#include "Base/Os/Lookup.h"
#include "Net/FileCli/FileCliConn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

inline std::atomic<uint32_t> s_now{1000000};
inline uint32_t TestNow() {
    return s_now.load();
}
inline std::mutex s_lookupLock;
inline std::map<unsigned, uint32_t> s_lookups;  // dns index -> port
inline void TestLookup(unsigned dnsIndex, const char16_t*, uint32_t port) {
    std::lock_guard<std::mutex> lock(s_lookupLock);
    s_lookups[dnsIndex] = port;
}
// Every unanswered lookup fails.
inline void TestLookupCancel() {
    std::vector<unsigned> pending;
    {
        std::lock_guard<std::mutex> lock(s_lookupLock);
        for (auto& p : s_lookups)
            pending.push_back(p.first);
        s_lookups.clear();
    }
    for (unsigned i : pending)
        FcSrvOnLookup(i, 0, nullptr);
}
inline bool TestPortLoad(uint32_t*) {
    return false;
}
inline void TestPortSave(uint32_t) {}

// Answers the pending lookup of the name with the address (on the port the
// lookup asked for).
inline ::testing::AssertionResult TestAnswerLookup(unsigned dnsIndex, const char* address) {
    uint32_t port;
    {
        std::lock_guard<std::mutex> lock(s_lookupLock);
        auto it = s_lookups.find(dnsIndex);
        if (it == s_lookups.end())
            return ::testing::AssertionFailure() << "no lookup of name " << dnsIndex;
        port = it->second;
        s_lookups.erase(it);
    }
    IoAddress a{};
    if (!ExeAddrFromString(&a, address, port))
        return ::testing::AssertionFailure() << "not an address: " << address;
    FcSrvOnLookup(dnsIndex, 1, &a);
    return ::testing::AssertionSuccess();
}
