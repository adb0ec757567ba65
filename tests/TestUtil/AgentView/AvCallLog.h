// A recording agent view for the game state modules' tests: installs
// procedures for every entry of Vh/AgentView and logs each call as one line
// ("CreateMonster 5 0x20000001"). AvCallWhenIdle runs its procedure at once
// (the action queue is empty) or, with SetDeferIdle(true), keeps it until
// RunIdle, as a view with queued actions would. The option bit answers
// SetOptionBit's value.
#pragma once

#include "Vh/AgentView/AgentView.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

class CAvCallLog {
public:
    CAvCallLog() {
        m_services.user = this;
        m_services.charCreateMonster = [](void* u, uint32_t agent, uint32_t classId) {
            Self(u)->Log("CreateMonster", {agent}, classId);
        };
        m_services.charCreatePlayer = [](void* u, uint32_t agent, uint32_t classId, uint32_t player) {
            Self(u)->Log("CreatePlayer", {agent, player}, classId);
        };
        m_services.charDestroy = [](void* u, uint32_t agent) { Self(u)->Log("Destroy", {agent}); };
        m_services.charResetPending = [](void* u, uint32_t agent) { Self(u)->Log("ResetPending", {agent}); };
        m_services.charSetAllegiance = [](void* u, uint32_t agent, uint32_t code) {
            Self(u)->Log("SetAllegiance", {agent, code});
        };
        m_services.charSetPlayerInfo = [](void* u, uint32_t agent, uint32_t a, uint32_t b) {
            Self(u)->Log("SetPlayerInfo", {agent, a, b});
        };
        m_services.charSetClassOverride = [](void* u, uint32_t agent, uint32_t classId) {
            Self(u)->Log("SetClassOverride", {agent}, classId);
        };
        m_services.charClearClassOverride = [](void* u, uint32_t agent) {
            Self(u)->Log("ClearClassOverride", {agent});
        };
        m_services.charSetStatPair = [](void* u, uint32_t agent, uint32_t stat, float value, float second) {
            std::ostringstream line;
            line << "SetStatPair " << agent << " " << stat << " " << value << " " << second;
            Self(u)->m_calls.push_back(line.str());
        };
        m_services.charSetStatusFlags = [](void* u, uint32_t agent, uint32_t flags) {
            Self(u)->Log("SetStatusFlags", {agent}, flags);
        };
        m_services.charUpdateStatusFlags = [](void* u, uint32_t agent, uint32_t flags) {
            Self(u)->Log("UpdateStatusFlags", {agent}, flags);
        };
        m_services.setFocusAgent = [](void* u, uint32_t agent) { Self(u)->Log("SetFocusAgent", {agent}); };
        m_services.testOptionBit = [](void* u) { return Self(u)->m_optionBit; };
        m_services.callWhenIdle = [](void* u, AvIdleProc proc, void* param) {
            CAvCallLog* self = Self(u);
            self->m_calls.push_back("CallWhenIdle");
            if (self->m_deferIdle)
                self->m_idle.emplace_back(proc, param);
            else
                proc(param);
        };
        AvSetServices(&m_services);
    }
    ~CAvCallLog() {
        AvSetServices(nullptr);
    }
    CAvCallLog(const CAvCallLog&) = delete;
    CAvCallLog& operator=(const CAvCallLog&) = delete;

    // The calls since the last take.
    std::vector<std::string> Take() {
        return std::exchange(m_calls, {});
    }
    void SetDeferIdle(bool defer) {
        m_deferIdle = defer;
    }
    void SetOptionBit(bool on) {
        m_optionBit = on;
    }
    // Runs the deferred idle procedures in order; returns how many ran.
    size_t RunIdle() {
        std::vector<std::pair<AvIdleProc, void*>> idle = std::exchange(m_idle, {});
        for (const auto& [proc, param] : idle)
            proc(param);
        return idle.size();
    }

private:
    static CAvCallLog* Self(void* user) {
        return static_cast<CAvCallLog*>(user);
    }
    // Values in decimal, then an optional class id or flags word in hex.
    void Log(const char* name, std::initializer_list<uint32_t> values, uint32_t hex = 0) {
        std::ostringstream line;
        line << name;
        for (uint32_t v : values)
            line << " " << v;
        if (hex)
            line << " 0x" << std::hex << hex;
        m_calls.push_back(line.str());
    }

    AvServices m_services{};
    std::vector<std::string> m_calls;
    std::vector<std::pair<AvIdleProc, void*>> m_idle;
    bool m_deferIdle = false;
    bool m_optionBit = false;
};
