// Test helper of the recorded client run: the guild window opened by its key
// command on a guild the scripted game server made the character a member
// of, with a guest invitation waiting.
//
// - MainRunGuildBindKey: the account's key bindings with G bound to the
//   guild window's command; every other binding as the preferences hold it.
// - MainRunGuildScript: the game server's guild messages, sent without
//   waiting: the guild described (288), the character joined at rank 3
//   (280), a guest invitation (291) and the guild client ready (284).
#pragma once

#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kMainRunGuildCommand = 186;  // the game view's guild window toggle
constexpr uint32_t kMainRunGuildOsKey = 'G';
constexpr uint32_t kMainRunGuildId = 12;
constexpr const char* kMainRunGuildName = "Lantern Wardens";
constexpr const char* kMainRunGuildTag = "LW";

// Called while the run's preferences are set up (before their flush).
inline void MainRunGuildBindKey() {
    std::vector<uint32_t> keys(PrefGetKeys(), PrefGetKeys() + PREF_KEYS);
    keys[kMainRunGuildOsKey] = kMainRunGuildCommand;
    PrefSetKeys(keys.data(), PREF_KEYS);
}

inline void MainRunGuildScript(CNetPeerScript& game) {
    const std::string key(16, 'g');
    game.Send(288, {kMainRunGuildId, key, std::u16string(u"Lantern Wardens"), std::u16string(u"LW"),
                    22u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 1u, 100u, 0u})
        .Send(280, {kMainRunGuildId, key, 3u})
        .Send(291, {std::string(16, 'h'), std::u16string(u"Hill Keepers"), std::u16string(u"HK"),
                    std::u16string(u"Ann"), 30u, 0u, 1u})
        .Send(284, {});
}
