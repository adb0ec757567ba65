// Test double: a scripted source of tournaments and parties for the automated
// tournament window (AtnSetServices), recording the party requests.
#pragma once

#include "Vh/Ui/Game/AutoTourn/AtnModel.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

// The scripted source: tournaments by id, parties of one instance, the
// joined instances and the party requests sent.
struct AtnScript {
    std::map<uint32_t, AtnTournament> tourns;
    std::vector<AtnParty> parties;
    std::map<uint32_t, uint32_t> joined;
    std::vector<std::pair<uint32_t, uint32_t>> requests;
};
inline AtnScript* s_atnScript = nullptr;

inline const AtnServices kAtnScriptServices = {
    [](uint32_t id) -> const AtnTournament* {
        auto it = s_atnScript->tourns.find(id);
        return it == s_atnScript->tourns.end() ? nullptr : &it->second;
    },
    [](uint32_t* cursor) -> const AtnTournament* {
        auto it = s_atnScript->tourns.begin();
        std::advance(it, std::min<size_t>(*cursor, s_atnScript->tourns.size()));
        if (it == s_atnScript->tourns.end())
            return nullptr;
        ++*cursor;
        return &it->second;
    },
    [] { return uint32_t(s_atnScript->tourns.size()); },
    [](uint32_t id) { return s_atnScript->joined.count(id) ? s_atnScript->joined[id] : 0u; },
    [](uint32_t, uint32_t, uint32_t index) -> const AtnParty* {
        return index < s_atnScript->parties.size() ? &s_atnScript->parties[index] : nullptr;
    },
    [](uint32_t, uint32_t) { return uint32_t(s_atnScript->parties.size()); },
    [](uint32_t id, uint32_t instance) { s_atnScript->requests.emplace_back(id, instance); },
};

// Installs the script; returns the former source for AtnScriptRemove.
inline AtnServices AtnScriptInstall(AtnScript* script) {
    s_atnScript = script;
    return AtnSetServices(&kAtnScriptServices);
}
inline void AtnScriptRemove(const AtnServices& former) {
    AtnSetServices(&former);
    s_atnScript = nullptr;
}

inline AtnTournament AtnTourn(uint32_t id, uint32_t start, uint32_t instances = 3) {
    AtnTournament t{};
    t.tournamentId = id;
    t.startTime = start;
    t.instanceCount = instances;
    t.roundCount = 4;
    t.period = 2;
    return t;
}

inline AtnParty AtnPartyRec(int32_t opponent, uint32_t status = 1, uint32_t active = 1) {
    AtnParty p{};
    p.opponentIndex = opponent;
    p.status = status;
    p.active = active;
    return p;
}
