// Professions and attributes of the character client.
//
// Per agent the client keeps the primary and secondary profession and the
// CHAR_ATTRIBS attribute records with the unspent and total points. The
// player raises and lowers ranks with immediate local effect: each change is
// a pending modification with a per-agent sequence number, sent to the game
// server; the server answers the modifications in the order they were sent
// (the answer reverts the local change, the server's own values arrive as
// updates). The attribute window lists the attributes of the agent's
// professions and any other attribute that has a rank.
//
// Invariants:
// - An agent's attribute state always equals the server's last values plus
//   the effect of every pending modification; ranks stay within
//   0..CHAR_ATTRIB_RANK_MAX and the unspent points never drop below 0.
// - Sequence numbers given back by answers are used again, last first.
// - Queries about an agent without a record answer 0, null or false (an
//   agent without professions reads as CHAR_PROFESSIONS for both).
// - Server messages that break these rules (an answer out of order, a
//   second state for one agent, an attribute id of CHAR_ATTRIBS or more, a
//   rank above the top) are refused with one Error line.
#pragma once

#include "Vh/Char/Cli/CharCli.h"

#include <cstdint>

// One attribute of an agent, as the server and the pending changes make it.
struct CharAttrib {
    uint32_t id;
    uint32_t baseValue;     // rank bought, 0..CHAR_ATTRIB_RANK_MAX
    uint32_t value;         // rank with the bonuses of equipment and effects
    uint32_t pointsRefund;  // points a lowering gives back
    uint32_t pointsNext;    // points a raising costs; CHAR_ATTRIB_NO_STEP: cannot be raised
};

// Game UI messages of attributes and professions (FRAME_MSG_GAME + N).
enum ECharAttribUiMsg : uint32_t {
    CHAR_UI_ATTRIB_UNLISTED = 0x2d,      // CharUiAgentValue: the attribute id
    CHAR_UI_ATTRIB_POINTS_AVAIL = 0x2e,  // CharUiAgentValue: unspent points
    CHAR_UI_ATTRIB_POINTS_TOTAL = 0x2f,  // CharUiAgentValue: total points
    CHAR_UI_ATTRIB = 0x30,               // CharUiAttrib
    CHAR_UI_PROFESSION_BITS = 0x4d,      // CharUiAgentValue: secondary profession bits
    CHAR_UI_PROFESSIONS = 0x4e,          // CharUiProfessions
};
struct CharUiAttrib {
    uint32_t agent;
    const CharAttrib* attrib;
};
struct CharUiProfessions {
    uint32_t agent;
    uint32_t primary;
    uint32_t secondary;
};

// Professions.
uint32_t CharCliAgentGetPrimaryProfession(uint32_t agent);
uint32_t CharCliAgentGetSecondaryProfession(uint32_t agent);
uint32_t CharCliAgentGetSecondaryProfessionBits(uint32_t agent);
uint32_t CharCliAgentGetProfessionFlags(uint32_t agent);

// Attributes; attrib below CHAR_ATTRIBS (asserted). Null without a state.
const CharAttrib* CharCliAgentGetAttrib(uint32_t agent, uint32_t attrib);
uint32_t CharCliAgentGetAttribPointsAvail(uint32_t agent);
uint32_t CharCliAgentGetAttribPointsTotal(uint32_t agent);
// The listed attributes in ascending id order: start with *index = 0; null
// past the end.
const CharAttrib* CharCliAgentEnumListedAttribs(uint32_t agent, uint32_t* index);
// Raises or lowers one rank at once and asks the server; nothing happens
// (nothing is sent) when the step is not possible or not affordable.
void CharCliAgentIncreaseAttrib(uint32_t agent, uint32_t attrib);
void CharCliAgentDecreaseAttrib(uint32_t agent, uint32_t attrib);
// Asks the server to set the ranks of up to 16 attributes (no local change).
void CharCliAgentRequestAttribs(uint32_t agent, unsigned count, const uint32_t* ids,
                                const uint32_t* ranks);
