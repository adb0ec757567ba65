// Hero commander slots filled by hand for the game windows' tests: Put
// gives a hero the next free commander slot (GmHeroCommanderAdd) and names
// the agent it plays; the fake's host answers those agents and nothing
// else (no party, no shown windows). Needs a game UI context while heroes
// are put; the destructor restores the module's default host.
#pragma once

#include "Vh/Ui/Game/GmHeroCommander.h"

#include <cstdint>
#include <map>

class CGmHeroCommanderFake {
public:
    CGmHeroCommanderFake() {
        Agents().clear();
        GmHeroCommanderSetHost(&s_host);
    }
    ~CGmHeroCommanderFake() {
        GmHeroCommanderSetHost(nullptr);
        Agents().clear();
    }
    CGmHeroCommanderFake(const CGmHeroCommanderFake&) = delete;
    CGmHeroCommanderFake& operator=(const CGmHeroCommanderFake&) = delete;

    // The hero takes the lowest free slot; answers that slot.
    uint32_t Put(uint32_t heroId, uint32_t agent) {
        Agents()[heroId] = agent;
        const GmHeroCommander* commander = GmHeroCommanderAdd(heroId);
        return commander ? commander->slotIndex : GM_HERO_COMMANDER_SLOTS;
    }

private:
    static std::map<uint32_t, uint32_t>& Agents() {
        static std::map<uint32_t, uint32_t> agents;
        return agents;
    }
    static inline const GmHeroCommanderHost s_host = {
        [] { return 0u; },
        [](uint32_t, uint32_t*, uint32_t*, uint32_t*) { return false; },
        [](uint32_t heroId) {
            const auto it = Agents().find(heroId);
            return it == Agents().end() ? 0u : it->second;
        },
        [](uint32_t) { return false; },
    };
};
