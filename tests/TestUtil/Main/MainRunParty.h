// Test helper of the recorded client run: the party window opened by its
// key command in the game map, on the own party that the scripted game
// server describes (the player alone, leading), showing the roster with the
// player's health bar.
//
// - MainRunPartyBindKey: the account's key bindings with P bound to the
//   party window's command; every other binding as the preferences hold it.
// - MainRunPartyScript: the game server's party messages, sent without
//   waiting: party 3 built with player 9 (466, 459, 467) and made the own
//   party, the player leading (434).
#pragma once

#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"

#include <cstdint>
#include <vector>

constexpr uint32_t kMainRunPartyCommand = 191;  // the game view's party window toggle
constexpr uint32_t kMainRunPartyOsKey = 'P';
constexpr uint32_t kMainRunPartyId = 3;
constexpr uint32_t kMainRunPartyPlayer = 9;

// Called while the run's preferences are set up (before their flush).
inline void MainRunPartyBindKey() {
    std::vector<uint32_t> keys(PrefGetKeys(), PrefGetKeys() + PREF_KEYS);
    keys[kMainRunPartyOsKey] = kMainRunPartyCommand;
    PrefSetKeys(keys.data(), PREF_KEYS);
}

inline void MainRunPartyScript(CNetPeerScript& game) {
    game.Send(466, {kMainRunPartyId})
        .Send(459, {kMainRunPartyId, kMainRunPartyPlayer, 1u})
        .Send(467, {kMainRunPartyId})
        .Send(434, {kMainRunPartyId, 1u});
}
