// A mission and party client for the game state modules' tests: the map
// kind, mission id, local player id and each team's parties are the test's
// settings; the party calls are logged one line each ("AddAgent 7 12").
// Members of the own party are listed by player id and by agent; the own
// party's id, its players and its busy, match and leader state are settings
// too.
#pragma once

#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/PartyCli.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CMissionFake {
public:
    CMissionFake() {
        m_mission.user = this;
        m_mission.getMap = [](void* u) { return Self(u)->map; };
        m_mission.getMissionId = [](void* u) { return Self(u)->missionId; };
        m_mission.getPlayerId = [](void* u) { return Self(u)->playerId; };
        m_mission.getTeamPartyId = [](void* u, uint32_t team, uint32_t n) -> uint32_t {
            const auto found = Self(u)->teamParties.find(team);
            return found != Self(u)->teamParties.end() && n < found->second.size()
                       ? found->second[n]
                       : 0;
        };
        m_party.user = this;
        m_party.addAgent = [](void* u, uint32_t party, uint32_t agent) {
            Self(u)->m_calls.push_back("AddAgent " + std::to_string(party) + " " +
                                       std::to_string(agent));
        };
        m_party.removeAgent = [](void* u, uint32_t party, uint32_t agent) {
            Self(u)->m_calls.push_back("RemoveAgent " + std::to_string(party) + " " +
                                       std::to_string(agent));
        };
        m_party.findMemberPlayer = [](void* u, uint32_t player) {
            return Self(u)->memberPlayers.count(player) != 0;
        };
        m_party.findMemberAgent = [](void* u, uint32_t agent) {
            return Self(u)->memberAgents.count(agent) != 0;
        };
        m_party.getPlayerPartyId = [](void* u) { return Self(u)->playerPartyId; };
        m_party.isBusy = [](void* u) { return Self(u)->partyBusy; };
        m_party.isMatchActive = [](void* u) { return Self(u)->matchActive; };
        m_party.isFlag7Set = [](void* u) { return Self(u)->partyLeader; };
        m_party.setMemberAgent = [](void* u, uint32_t member, uint32_t agent) {
            Self(u)->m_calls.push_back("SetMemberAgent " + std::to_string(member) + " " +
                                       std::to_string(agent));
        };
        m_party.getOwnPlayerCount = [](void* u) {
            return static_cast<uint32_t>(Self(u)->ownPlayers.size());
        };
        m_party.getOwnPlayer = [](void* u, uint32_t index, uint32_t* player, uint32_t* flags) {
            if (index >= Self(u)->ownPlayers.size())
                return false;
            *player = Self(u)->ownPlayers[index].first;
            *flags = Self(u)->ownPlayers[index].second;
            return true;
        };
        MissionCliSetServices(&m_mission);
        PartyCliSetServices(&m_party);
    }
    ~CMissionFake() {
        MissionCliSetServices(nullptr);
        PartyCliSetServices(nullptr);
    }
    CMissionFake(const CMissionFake&) = delete;
    CMissionFake& operator=(const CMissionFake&) = delete;

    // Takes the mission services back after a test installed the product's
    // mission client over them.
    void Reinstall() {
        MissionCliSetServices(&m_mission);
    }

    std::vector<std::string> TakePartyCalls() {
        return std::exchange(m_calls, {});
    }

    uint32_t map = MISSION_MAP_OUTPOST;
    uint32_t missionId = 0;
    uint32_t playerId = 0;
    std::map<uint32_t, std::vector<uint32_t>> teamParties;
    std::set<uint32_t> memberPlayers;
    std::set<uint32_t> memberAgents;
    uint32_t playerPartyId = 0;
    bool partyBusy = false;
    bool matchActive = false;
    bool partyLeader = false;  // the party's flag 7
    std::vector<std::pair<uint32_t, uint32_t>>
        ownPlayers;  // {player id, player flags} in list order

private:
    static CMissionFake* Self(void* user) {
        return static_cast<CMissionFake*>(user);
    }

    MissionCliServices m_mission{};
    PartyCliServices m_party{};
    std::vector<std::string> m_calls;
};
