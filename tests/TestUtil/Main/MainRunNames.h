// Test helper of the recorded client run: the names over the agents in the
// 3-D view, shown while the player holds the names key near the end of the
// run, with two more characters the scripted game server places close
// together ahead of the player's character, so that their labels overlap
// and are pushed apart.
//
// - MainRunNamesBindKey: the account's key bindings with Y bound to the
//   command that shows every name while held (the default bindings leave it
//   unbound); every other binding as the preferences hold it.
// - MainRunNamesStrings: the text the character client codes player names
//   with (a name is its only parameter).
// - MainRunNamesScript: released after the step before's hold, the two
//   characters (agents 7 and 8, players 11 and 12) side by side, then a
//   hold again for the step after.
// - MainRunNamesLabel: a label's box from the log's last "Name label: agent
//   N drawn|moved at x0,y0-x1,y1" (the game view's coordinates, y up).
#pragma once

#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/Vh/AgentMsg/AgentMsgTestUtil.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

constexpr uint32_t kMainRunNamesCommand = 137;  // the game view's "names while held"
constexpr uint32_t kMainRunNamesOsKey = 'Y';    // unbound by default
constexpr uint32_t kMainRunNamesPlayerText = 2729;
constexpr uint32_t kMainRunNamesAgents[2] = {7, 8};

// Called while the run's preferences are set up (before their flush).
inline void MainRunNamesBindKey() {
    std::vector<uint32_t> keys(PrefGetKeys(), PrefGetKeys() + PREF_KEYS);
    keys[kMainRunNamesOsKey] = kMainRunNamesCommand;
    PrefSetKeys(keys.data(), PREF_KEYS);
}

inline void MainRunNamesStrings(std::map<unsigned, std::map<unsigned, TextBytes>>* files) {
    (*files)[kMainRunNamesPlayerText / TEXT_STRINGS_PER_FILE]
            [kMainRunNamesPlayerText % TEXT_STRINGS_PER_FILE] = TextRecordPlain(u"%str1%");
}

// The two stand a few units apart well ahead of the character (which faces
// +x and has walked a little that way), so their names' boxes overlap.
inline void MainRunNamesScript(CNetPeerScript& game, uint32_t team) {
    game.Send(32, AgentMsgCreate(kMainRunNamesAgents[0], 1400.0f, 4.0f, CHAR_CLI_AGENT_DEF, 10.0f,
                                 CHAR_CLASS_PLAYER_BASE + 11, team))
        .Send(89, {11u, kMainRunNamesAgents[0], 0u, 0u, 0u, 0u, std::u16string(u"Wren Hale")})
        .Send(32, AgentMsgCreate(kMainRunNamesAgents[1], 1400.0f, 40.0f, CHAR_CLI_AGENT_DEF, 10.0f,
                                 CHAR_CLASS_PLAYER_BASE + 12, team))
        .Send(89, {12u, kMainRunNamesAgents[1], 0u, 0u, 0u, 0u, std::u16string(u"Tam Reed")})
        .Hold();
}

struct MainRunNamesBox {
    bool found = false;
    float box[4] = {};  // x0, y0, x1, y1
};

inline MainRunNamesBox MainRunNamesLabel(const std::string& log, uint32_t agent) {
    MainRunNamesBox out;
    const std::string key = "Name label: agent " + std::to_string(agent) + " ";
    const size_t at = log.rfind(key);
    if (at == std::string::npos)
        return out;
    const size_t box = log.find(" at ", at + key.size());
    if (box == std::string::npos)
        return out;
    out.found = std::sscanf(log.c_str() + box + 4, "%f,%f-%f,%f", &out.box[0], &out.box[1],
                            &out.box[2], &out.box[3]) == 4;
    return out;
}
