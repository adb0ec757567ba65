// Test helper of the recorded client run: the controlled character's skill
// bar and its hot keys.
//
// - MainRunSkillBar: the eight skills of the bar, drawn from the constant
//   skill table: four attacks (sent as message 39) on hot keys 1..4, four
//   others (message 70) on 5..8, none with bar rules of its own.
// - MainRunAddSkillBar: the game server's bar for the character (message
//   218, with its reset flag), sent with the character before the world
//   shows.
// - MainRunSkillUseScript: the game server's part once the player has used
//   the eight hot keys: it reads on until the fourth use of a non-attack
//   skill, starts the recharge of hot key 5's skill (message 229) and holds.
// - MainRunSkillSlotShade: the brightest channel's mean over the inside of
//   one slot of a captured frame. The run's archive has no skill icons: a
//   slot with a skill shows the icon's black placeholder, an empty slot the
//   empty art's coloured one, a recharging slot its sweep over the icon.
#pragma once

#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstSkill.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"

#include <algorithm>
#include <cstdint>
#include <vector>

constexpr uint32_t kMainRunSkillUses = 4;       // of each message
constexpr uint32_t kMainRunRechargeHotKey = 4;  // hot key 5
// Long enough to last to the run's last frame on a loaded machine.
constexpr uint32_t kMainRunRechargeSeconds = 300;

inline std::vector<uint32_t> MainRunSkillBar() {
    std::vector<uint32_t> attacks, others;
    constexpr uint32_t ruled = CONST_SKILL_FLAG_ONE_PER_BAR | CONST_SKILL_FLAG_LIMITED |
                               CONST_SKILL_FLAG_PAIRED_FORM | CONST_SKILL_FLAG_REPEATABLE;
    for (uint32_t id = 1; id < SKILLS; ++id) {
        const ConstSkill& row = *ConstSkillGetData(id);
        // Types 0 and 17 are never used from a bar; 3068 and 411 are renamed.
        if (row.id != id || (row.flags & ruled) || row.nameTextId == TEXTSTRS || row.type == 0 ||
            row.type == 17 || id == 3068 || id == 411)
            continue;
        if (row.type == CHAR_SKILL_TYPE_ATTACK && row.targetKind && attacks.size() < 4)
            attacks.push_back(id);
        else if (row.type != CHAR_SKILL_TYPE_ATTACK && others.size() < 4)
            others.push_back(id);
    }
    attacks.insert(attacks.end(), others.begin(), others.end());
    return attacks;
}

inline void MainRunAddSkillBar(CNetPeerScript& game, uint32_t agent) {
    game.Send(218, {agent, NetPeerWordArray(MainRunSkillBar()),
                    NetPeerWordArray(std::vector<uint32_t>(CHAR_SKILL_HOTKEYS, 0)), 1u});
}

inline void MainRunSkillUseScript(CNetPeerScript& game, uint32_t agent) {
    for (uint32_t i = 0; i < kMainRunSkillUses; ++i)
        game.SkipUntil(70);
    game.Send(229, {agent, MainRunSkillBar()[kMainRunRechargeHotKey], 0u, kMainRunRechargeSeconds})
        .Hold();
}

// A captured frame (640 x 480, bottom-up rows of blue, green, red). No form
// places the bar: it stands in the middle of the bottom edge (320 to 704 of
// the 1024 design units, 8 to 56 above the edge), 30 pixels a slot.
inline double MainRunSkillSlotShade(const std::vector<uint8_t>& frame, uint32_t hotKey) {
    if (frame.size() != 640 * 480 * 3 || hotKey >= CHAR_SKILL_HOTKEYS)
        return -1;
    const uint32_t x0 = 200 + 30 * hotKey + 6;
    double sum[3] = {};
    uint32_t count = 0;
    for (uint32_t y = 450; y < 470; ++y)
        for (uint32_t x = x0; x < x0 + 18; ++x, ++count)
            for (uint32_t c = 0; c < 3; ++c)
                sum[c] += frame[((479 - y) * 640 + x) * 3 + c];
    return std::max({sum[0], sum[1], sum[2]}) / count;
}
