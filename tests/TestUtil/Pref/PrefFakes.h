// Test doubles of what the preferences reach outside themselves: a manual
// clock with the save timers (CPrefFakeHost) and the servers' side of the
// blobs (CPrefFakeRemote, standing in for the network client's account-data
// transaction and the character client's request until they exist). Each
// installs itself while it lives; one of each at a time.
#pragma once

#include "Vh/Pref/Pref.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class CPrefFakeHost {
public:
    CPrefFakeHost() {
        s_self = this;
        PrefSetTimerHost(&s_host);
    }
    ~CPrefFakeHost() {
        PrefSetTimerHost(nullptr);
        s_self = nullptr;
    }
    CPrefFakeHost(const CPrefFakeHost&) = delete;
    CPrefFakeHost& operator=(const CPrefFakeHost&) = delete;

    // Moves the clock on, firing the timers that fall due on the way in
    // order of due time.
    void Advance(uint32_t ms) {
        uint32_t end = m_now + ms;
        for (;;) {
            int location = -1;
            for (int i = 0; i < int(PREF_LOCATION_COUNT); ++i)
                if (m_armed[i] && int32_t(m_due[i] - end) <= 0 &&
                    (location < 0 || int32_t(m_due[i] - m_due[location]) < 0))
                    location = i;
            if (location < 0)
                break;
            m_now = m_due[location];
            m_armed[location] = false;
            PrefOnFlushDue(uint32_t(location));
        }
        m_now = end;
    }
    bool Armed(uint32_t location) const {
        return m_armed[location];
    }
    // Milliseconds until the location's timer fires.
    uint32_t DueIn(uint32_t location) const {
        return m_due[location] - m_now;
    }
    bool replaying = false;

private:
    static uint32_t Now() {
        return s_self->m_now;
    }
    static void Arm(uint32_t location, uint32_t delayMs) {
        s_self->m_armed[location] = true;
        s_self->m_due[location] = s_self->m_now + delayMs;
    }
    static void Disarm(uint32_t location) {
        s_self->m_armed[location] = false;
    }
    static bool Replaying() {
        return s_self->replaying;
    }
    static inline CPrefFakeHost* s_self = nullptr;
    static constexpr PrefTimerHost s_host = {Now, Arm, Disarm, Replaying};
    uint32_t m_now = 100000;
    bool m_armed[PREF_LOCATION_COUNT] = {};
    uint32_t m_due[PREF_LOCATION_COUNT] = {};
};

class CPrefFakeRemote {
public:
    // record (may be empty): receives "pref.sendAccount" and
    // "pref.sendCharacter" for each send, for a shared call log.
    explicit CPrefFakeRemote(std::function<void(const std::string&)> record = {})
        : m_record(std::move(record)) {
        s_self = this;
        PrefSetRemote(&s_remote);
    }
    ~CPrefFakeRemote() {
        PrefSetRemote(nullptr);
        s_self = nullptr;
    }
    CPrefFakeRemote(const CPrefFakeRemote&) = delete;
    CPrefFakeRemote& operator=(const CPrefFakeRemote&) = delete;

    bool accept = true;
    uint32_t territory = 0;
    std::vector<std::vector<uint8_t>> account;  // every blob offered, accepted or not
    std::vector<std::vector<uint8_t>> character;

private:
    static bool Send(std::vector<std::vector<uint8_t>>* sent, const char* name, const void* data,
                     uint32_t bytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        sent->emplace_back(p, p + bytes);
        if (s_self->m_record)
            s_self->m_record(name);
        return s_self->accept;
    }
    static bool SendAccount(const void* data, uint32_t bytes) {
        return Send(&s_self->account, "pref.sendAccount", data, bytes);
    }
    static bool SendCharacter(const void* data, uint32_t bytes) {
        return Send(&s_self->character, "pref.sendCharacter", data, bytes);
    }
    static uint32_t Territory() {
        return s_self->territory;
    }
    static inline CPrefFakeRemote* s_self = nullptr;
    static constexpr PrefRemote s_remote = {SendAccount, SendCharacter, Territory};
    std::function<void(const std::string&)> m_record;
};
