// A recording stand-in for the services the client's game start and quit
// call (Vh/Main's ClientServices): each call appends its name to a shared
// call log, which the preferences' fake server side (tests/TestUtil/Pref)
// can write to as well, so that a test sees the whole order. Installs itself
// while it lives. The calls come from the event context's thread; read the
// log once the run has ended, or through Snapshot.
#pragma once

#include "Vh/Main/Main.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CClientServicesFake {
public:
    CClientServicesFake() {
        s_self = this;
        ClientSetServices(&s_services);
    }
    ~CClientServicesFake() {
        ClientSetServices(nullptr);
        s_self = nullptr;
    }
    CClientServicesFake(const CClientServicesFake&) = delete;
    CClientServicesFake& operator=(const CClientServicesFake&) = delete;

    // The calls so far, without the per-tick ones (frame limit, agent time).
    std::vector<std::string> Snapshot() {
        std::lock_guard<std::mutex> lock(m_lock);
        return calls;
    }
    void Record(const std::string& name) {
        std::lock_guard<std::mutex> lock(m_lock);
        calls.push_back(name);
    }

    bool netStarts = true;
    std::string compositeWhy;  // non-empty: the composites' start fails with it
    bool uiStarts = true;
    uint32_t mode = 0;
    uint32_t installChoice = 1;
    bool installSawUninstall = false;
    std::function<void()> onUiStartup;  // runs on the event thread after the call is recorded
    std::atomic<bool> rootCreated{false};
    std::atomic<uint32_t> ticks{0};
    std::vector<uint32_t> frameLimits;  // every request (event thread)
    std::vector<std::string> calls;     // guarded by m_lock while the run goes on

private:
    static void Rec(const char* name) {
        s_self->Record(name);
    }
    static bool CompositeStartup(char* why, uint32_t whyChars) {
        Rec("composite.startup");
        if (s_self->compositeWhy.empty())
            return true;
        std::snprintf(why, whyChars, "%s", s_self->compositeWhy.c_str());
        return false;
    }
    static void CompositeShutdown() {
        Rec("composite.shutdown");
    }
    static bool NetStartup(uint32_t) {
        Rec("net.startup");
        return s_self->netStarts;
    }
    static void NetShutdown() {
        Rec("net.shutdown");
    }
    static bool UiStartup(LogQueue*, const ClientSettings*) {
        Rec("ui.startup");
        if (s_self->onUiStartup)
            s_self->onUiStartup();
        return s_self->uiStarts;
    }
    static void UiCreateRoot() {
        Rec("ui.createRoot");
        s_self->rootCreated = true;
    }
    static void UiShutdown() {
        Rec("ui.shutdown");
    }
    static void UiSetFrameLimit(uint32_t request) {
        std::lock_guard<std::mutex> lock(s_self->m_lock);
        s_self->frameLimits.push_back(request);
    }
    static void SndSetVariable(uint32_t variable, uint32_t value) {
        Rec(("snd.variable " + std::to_string(variable) + "=" + std::to_string(value)).c_str());
    }
    static void SndSetOutput(uint32_t output) {
        Rec(("snd.output " + std::to_string(output)).c_str());
    }
    static void SndStartup() {
        Rec("snd.startup");
    }
    static void SndShutdown() {
        Rec("snd.shutdown");
    }
    static void SndSetFocus(bool focus) {
        Rec(focus ? "snd.focus 1" : "snd.focus 0");
    }
    static void AgentClearAll() {
        Rec("agent.clearAll");
    }
    static void AgentAdvanceTime(uint32_t) {
        ++s_self->ticks;
    }
    static void ModelShutdown() {
        Rec("model.shutdown");
    }
    static uint32_t GraphicsMode() {
        return s_self->mode;
    }
    static uint32_t InstallSplash(const char16_t*, bool uninstall, uint32_t) {
        Rec("install.splash");
        s_self->installSawUninstall = uninstall;
        return s_self->installChoice;
    }

    static inline CClientServicesFake* s_self = nullptr;
    static constexpr ClientServices s_services = {
        CompositeStartup, CompositeShutdown, NetStartup,      NetShutdown,    UiStartup,
        UiCreateRoot,     UiShutdown,        UiSetFrameLimit, SndSetVariable, SndSetOutput,
        SndStartup,       SndShutdown,       SndSetFocus,     AgentClearAll,  AgentAdvanceTime,
        ModelShutdown,    GraphicsMode,      InstallSplash,
    };
    std::mutex m_lock;
};
