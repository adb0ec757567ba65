// The local player as the game windows read it, for their tests: the
// mission's local player id (through CMissionFake), whether the player
// observes, the player's controlled agent (the character client's player
// record), the own party's players, henchmen and heroes (a party record
// made the party client's own party) and agents' attribute totals. The
// destructor puts every piece back as it found it.
#pragma once

#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Party/Cli/PartyCliInt.h"
#include "tests/TestUtil/Mission/MissionFake.h"

#include <cstdint>
#include <set>

class CGmPlayerFake {
public:
    CGmPlayerFake() {
        m_ownBefore = PartyClient::GetContext()->own;
        m_flagsBefore = MissionCliGetContext()->playerFlags;
    }
    ~CGmPlayerFake() {
        SetControlled(0);
        PartyClient::GetContext()->own = m_ownBefore;
        MissionCliGetContext()->playerFlags = m_flagsBefore;
        for (uint32_t agent : m_attribAgents)
            CharClient::CharCliGetContext()->attribs.Remove(agent);
    }
    CGmPlayerFake(const CGmPlayerFake&) = delete;
    CGmPlayerFake& operator=(const CGmPlayerFake&) = delete;

    // The local player (0: none) and its character's agent.
    void SetLocal(uint32_t player, uint32_t agent) {
        SetControlled(0);
        mission.playerId = player;
        SetControlled(agent);
    }
    void SetObserving(bool on) {
        uint32_t& flags = MissionCliGetContext()->playerFlags;
        flags = on ? flags | PLAYER_FLAG_OBSERVER : flags & ~PLAYER_FLAG_OBSERVER;
    }
    // The own party (made the party client's own on first use).
    void AddPartyPlayer(uint32_t player) {
        Own().players.Add(PartyPlayer{player, 0, 0});
    }
    void AddPartyHenchman(uint32_t agent) {
        PartyHenchman henchman{};
        henchman.agentId = agent;
        Own().henchmen.Add(henchman);
    }
    void AddPartyHero(uint32_t agent, uint32_t owner) {
        PartyHero hero{};
        hero.agentId = agent;
        hero.ownerPlayerId = owner;
        Own().heroes.Add(hero);
    }
    // An attribute's total for an agent (the agent's table made on first
    // use).
    void SetAttrib(uint32_t agent, uint32_t attrib, uint32_t value) {
        if (m_attribAgents.insert(agent).second)
            CharClient::CharCliGetContext()->attribs.Create(agent, 0, 0);
        CharClient::CharCliGetContext()->attribs.ServerUpdateAttrib(agent, attrib, value, value);
    }

    CMissionFake mission;

private:
    void SetControlled(uint32_t agent) {
        if (mission.playerId)
            CharClient::GrowPlayer(mission.playerId).agent = agent;
    }
    PartyClient::Party& Own() {
        PartyClient::GetContext()->own = &m_party;
        return m_party;
    }

    PartyClient::Party m_party;
    PartyClient::Party* m_ownBefore = nullptr;
    uint32_t m_flagsBefore = 0;
    std::set<uint32_t> m_attribAgents;
};
