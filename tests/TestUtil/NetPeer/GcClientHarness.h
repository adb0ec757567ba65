// The network client on a real event context, for tests of the client and
// of what is built on it: the fixture starts the client against scripted
// peers (tests/TestUtil/NetPeer/GcPeers.h) with injected lookups, timers,
// clock and archive files, records the net codes it posts, and runs code on
// the client's thread for the test thread (Run, Get).
#pragma once

#include "Vh/Net/Cli/GcApi.h"

#include "Base/Os/Io.h"
#include "Engine/Event/Event.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Net/Cli/GcInt.h"
#include "tests/Base/Os/ExeTestUtil.h"
#include "tests/TestUtil/GameMsg/ChannelCheck.h"
#include "tests/TestUtil/LoopbackListener.h"
#include "tests/TestUtil/NetPeer/GcPeers.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

// NOLINTBEGIN(cert-dcl59-cpp): one harness per test file
namespace {

struct TimerCall {
    float seconds;
    EventHandler handler;
    uint32_t user;
    bool live;
};
struct LookupCall {
    std::u16string name;
    uint32_t port;
    uintptr_t user;
    ExeAddrLookupProc proc;
};

struct Harness {
    CTestState state;
    EventContext* context = nullptr;
    bool ready = false;
    const char16_t* authServer = nullptr;
    uint32_t port = 0;
    std::atomic<uint32_t> now{1000};
    std::vector<std::pair<uint32_t, uint32_t>> trans;     // (transaction, error)
    std::vector<std::pair<uint32_t, std::string>> posts;  // net codes and their data
    std::vector<TimerCall> timers;
    std::vector<LookupCall> lookups;
    std::map<std::pair<uint32_t, uint32_t>, std::string> files;  // (file id, stream) -> bytes
};
Harness* s_h;

void OnRun(const EventInfo* info, const void* payload) {
    const auto* hdr = static_cast<const EventPostHdr*>(payload);
    if (hdr->target != OnRun)
        return;
    *info->stop = 1;
    std::function<void()>* task = nullptr;
    std::memcpy(&task, hdr + 1, sizeof(task));
    (*task)();
}

void OnNetCode(const EventInfo*, const void* payload) {
    const auto* hdr = static_cast<const EventPostHdr*>(payload);
    if (hdr->target)
        return;
    std::string data(reinterpret_cast<const char*>(hdr + 1), hdr->bytes);
    s_h->state.Change([&] { s_h->posts.emplace_back(hdr->code, data); });
}

void OnCreate(const EventInfo*, const void*) {
    EventRegisterHandler(EVENT_POST, OnRun, 10);
    EventRegisterHandler(EVENT_POST, OnNetCode, 0);
    // An earlier suite of the process may have left the game protocol
    // registered; the client's tables are the same either way.
    CharMsgRegisterOnce();
    GcApiSetAuthServer(s_h->authServer);
    const bool started = GcApiInitialize(s_h->port);
    s_h->state.Change([&] {
        s_h->context = EventContextGetActive();
        s_h->ready = started;
    });
}

void Lookup(uint32_t* cancelIdOut, ExeAddrLookupProc proc, const char16_t* name, uint32_t port,
            uintptr_t user) {
    s_h->state.Change([&] {
        s_h->lookups.push_back({name, port, user, proc});
        *cancelIdOut = uint32_t(2 * s_h->lookups.size() + 1);
    });
}
// A lookup the system cannot cancel: it answers when it ends, or never.
void LookupCancel(ExeAddrLookupProc, uint32_t) {}
void TimerAdd(float seconds, EventHandler handler, uint32_t user) {
    s_h->state.Change([&] { s_h->timers.push_back({seconds, handler, user, true}); });
}
void TimerRemove(EventHandler handler, uint32_t user) {
    s_h->state.Change([&] {
        for (TimerCall& timer : s_h->timers)
            if (timer.live && timer.handler == handler && timer.user == user) {
                timer.live = false;
                break;
            }
    });
}
uint32_t Now() {
    return s_h->now.load();
}
uint32_t TwoGamepads() {
    return 2;
}
void TransComplete(uint32_t transId, uint32_t error) {
    s_h->state.Change([&] { s_h->trans.emplace_back(transId, error); });
}
// The client's small archive files, in memory (on the client's thread).
bool StoreRead(uint32_t fileId, uint32_t stream, TArray<uint8_t>* data) {
    return s_h->state.Read([&] {
        auto it = s_h->files.find({fileId, stream});
        if (it == s_h->files.end())
            return false;
        data->SetCount(0);
        data->Append(reinterpret_cast<const uint8_t*>(it->second.data()),
                     unsigned(it->second.size()));
        return true;
    });
}
bool StoreWrite(uint32_t fileId, uint32_t stream, const void* data, uint32_t bytes) {
    s_h->state.Change([&] {
        s_h->files[{fileId, stream}] = std::string(static_cast<const char*>(data), bytes);
    });
    return true;
}
void StoreDelete(uint32_t fileId) {
    s_h->state.Change([&] {
        for (auto it = s_h->files.begin(); it != s_h->files.end();)
            it = it->first.first == fileId ? s_h->files.erase(it) : std::next(it);
    });
}

[[maybe_unused]] std::string Le(std::initializer_list<uint32_t> words) {
    std::string out;
    for (uint32_t word : words)
        for (unsigned i = 0; i < 4; ++i)
            out.push_back(char(word >> (8 * i)));
    return out;
}

// A loopback port that refuses connections, as "127.0.0.1:PORT".
struct CRefusingPort {
    CLoopbackListener socket{0, false};
    uint16_t port = socket.port;
    std::u16string Text() const {
        const std::string text = socket.HostPort();
        return std::u16string(text.begin(), text.end());
    }
};

constexpr GcGameConnectValues VALUES = {
    {11, 12, 13, 14, 15},
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
    {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36}};

[[maybe_unused]] IoAddress Loopback() {
    IoAddress address{};
    ExeAddrFromString(&address, "127.0.0.1:1", 0);  // the port gives way to the default one
    return address;
}

class CGcClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh executive: one left running by another test may hold a
        // stale exit signal, which would end the wait for this one's exit.
        IoShutdown();
        s_h = &m_h;
        // With the client's own transactions, the game connection's end goes
        // to them; else the test records it.
        const GcSeams seams{Lookup,      LookupCancel, TimerAdd,
                            TimerRemove, Now,          m_ownTransactions ? nullptr : TransComplete,
                            TwoGamepads, StoreRead,    StoreWrite,
                            StoreDelete};
        GcApiSetSeams(&seams);
        GcGameForgetGuid();
        GcAuthForgetFiles();
    }
    void TearDown() override {
        if (m_started) {
            Run([] { GcApiShutdown(); });
            EXPECT_EQ(GcConnOutstanding(), 0u);
            EventQuit();
            IoWaitForExit();
        }
        IoShutdown();
        GcApiSetAuthServer(nullptr);
        GcApiSetSeams(nullptr);
        s_h = nullptr;
    }

    // Starts the client with a fixed authentication server (null: looked up)
    // and the game servers' port; recordFile: the run's event record.
    void Start(const std::u16string* authServer, uint32_t port,
               const char16_t* recordFile = nullptr) {
        m_authText = authServer ? *authServer : std::u16string();
        m_h.authServer = authServer ? m_authText.c_str() : nullptr;
        m_h.port = port;
        EventContextStart(OnCreate, 0, nullptr, recordFile);
        ASSERT_TRUE(m_h.state.WaitUntil([&] { return m_h.context != nullptr; }));
        ASSERT_TRUE(m_h.ready);
        m_started = true;
    }
    // Shuts the client down and ends its context (its record is complete).
    void Stop() {
        if (!m_started)
            return;
        Run([] { GcApiShutdown(); });
        EventQuit();
        IoWaitForExit();
        IoShutdown();
        m_started = false;
        m_h.context = nullptr;
    }

    // Runs task on the client's event context and waits for it.
    template <class F>
    auto Get(F task) {
        decltype(task()) result{};
        bool done = false;
        std::function<void()> wrapped = [&] {
            result = task();
            m_h.state.Change([&] { done = true; });
        };
        std::function<void()>* pointer = &wrapped;
        EXPECT_TRUE(EventPost(m_h.context, OnRun, 1, &pointer, sizeof(pointer)));
        EXPECT_TRUE(m_h.state.WaitUntil([&] { return done; }));
        return result;
    }
    template <class F>
    void Run(F task) {
        Get([&] {
            task();
            return 0;
        });
    }
    bool WaitOn(const std::function<bool()>& pred) {
        return WaitFor([&] { return Get(pred); });
    }

    // Fires the newest live timer of handler.
    void Fire(EventHandler handler) {
        TimerCall timer{};
        ASSERT_TRUE(m_h.state.Read([&] {
            for (auto it = m_h.timers.rbegin(); it != m_h.timers.rend(); ++it)
                if (it->live && it->handler == handler) {
                    it->live = false;
                    timer = *it;
                    return true;
                }
            return false;
        }));
        Run([&] {
            EventTimerPayload payload{timer.user, timer.seconds};
            uint32_t stop = 0;
            EventInfo info{0, EVENT_TIMER, sizeof(payload), &stop, nullptr};
            timer.handler(&info, &payload);
        });
    }

    std::vector<std::string> Posts(uint32_t code) {
        return m_h.state.Read([&] {
            std::vector<std::string> out;
            for (const auto& post : m_h.posts)
                if (post.first == code)
                    out.push_back(post.second);
            return out;
        });
    }
    std::string LastPost(uint32_t code) {
        const std::vector<std::string> all = Posts(code);
        return all.empty() ? std::string() : all.back();
    }
    bool WaitForPost(uint32_t code, size_t count = 1) {
        return m_h.state.WaitUntil([&] {
            return size_t(std::count_if(m_h.posts.begin(), m_h.posts.end(), [&](const auto& post) {
                       return post.first == code;
                   })) >= count;
        });
    }
    bool WaitForTrans(uint32_t transId, uint32_t* error) {
        return m_h.state.WaitUntil([&] {
            for (const auto& t : m_h.trans)
                if (t.first == transId) {
                    *error = t.second;
                    return true;
                }
            return false;
        });
    }

    Harness m_h;
    std::u16string m_authText;
    bool m_started = false;
    bool m_ownTransactions = false;
};

}  // namespace
// NOLINTEND(cert-dcl59-cpp)
