// The agent view as the agent controls read it (Vh/Ui/Game/GmAgentInfo.h),
// for their tests: agents with a type, character flags, a combo stage,
// professions, a level, a gadget name, an item or the monster classes its
// view shows. Installed while it lives.
#pragma once

#include "Vh/Ui/Game/GmAgentInfo.h"

#include <cstdint>
#include <map>
#include <string>

class CGmAgentInfoFake {
public:
    struct Agent {
        uint32_t type = GM_AGENT_TYPE_CHARACTER;
        uint32_t flags = 0;
        uint32_t combo = 0;
        uint32_t primary = 0;
        uint32_t secondary = 0;
        uint32_t level = 0;
        std::u16string gadgetName;
        uint32_t item = 0;
        uint32_t model = 0;   // the class of the figure its view shows
        uint32_t second = 0;  // its own class behind another shape
    };

    CGmAgentInfoFake() {
        s_self = this;
        GmAgentInfoSetSources(&SOURCES);
    }
    ~CGmAgentInfoFake() {
        GmAgentInfoSetSources(nullptr);
        s_self = nullptr;
    }
    CGmAgentInfoFake(const CGmAgentInfoFake&) = delete;
    CGmAgentInfoFake& operator=(const CGmAgentInfoFake&) = delete;

    std::map<uint32_t, Agent> agents;

private:
    static const Agent* Find(uint32_t agent) {
        const auto it = s_self->agents.find(agent);
        return it == s_self->agents.end() ? nullptr : &it->second;
    }
    static uint32_t Word(uint32_t agent, uint32_t Agent::*field) {
        const Agent* found = Find(agent);
        return found ? found->*field : 0;
    }
    static inline CGmAgentInfoFake* s_self = nullptr;
    static inline const GmAgentInfoSources SOURCES = {
        [](uint32_t agent) { return Find(agent) != nullptr; },
        [](uint32_t agent) { return Word(agent, &Agent::type); },
        [](uint32_t agent) { return Word(agent, &Agent::flags); },
        [](uint32_t agent) { return Word(agent, &Agent::combo); },
        [](uint32_t agent, uint32_t* primary, uint32_t* secondary) {
            *primary = Word(agent, &Agent::primary);
            *secondary = Word(agent, &Agent::secondary);
        },
        [](uint32_t agent) { return Word(agent, &Agent::level); },
        [](uint32_t agent) -> const char16_t* {
            const Agent* found = Find(agent);
            return found ? found->gadgetName.c_str() : nullptr;
        },
        [](uint32_t agent) { return Word(agent, &Agent::item); },
        [](uint32_t agent, uint32_t* model, uint32_t* second) {
            *model = Word(agent, &Agent::model);
            *second = Word(agent, &Agent::second);
        },
    };
};
