// Character requests to the game server: movement, turning, skill use,
// commands to heroes and mercenaries, votes and the requests of the game
// windows (vendors, guild services, the map, the core actions). Each checks
// what makes the request meaningful, sometimes stops the controlled
// character first, then sends one character message on the game
// connection (the senders of Vh/Char/CharMsgSend.h and the generated
// CharMsgSend<id>). Requests without a condition of their own (sends 32-34,
// 36, 37, 43, 47-50, 66-68, 79, 80, 85, 88-91, 96, 193) are those senders
// themselves.
//
// Conditions, as the comments below name them:
// - exists: there is a controlled character;
// - alive: it exists and is not dead. A request with a result answers
//   CharCliDeadResult() for a dead character and 0 without one, unless
//   stated otherwise;
// - game map / outpost: the mission client's map kind;
// - in map: the point lies inside the current map's rectangle (no map: no
//   point does);
// - stop: the character's movement is stopped before the send.
// A request whose conditions fail sends nothing and changes nothing. Limits
// on the arguments (hot keys, hero ids, AI modes, votes, rotations, list
// lengths) are the caller's contract and assert.
#pragma once

#include "Engine/Agent/AgentTypes.h"

#include <cstdint>

constexpr uint32_t CHAR_VOTES = 6;
constexpr uint32_t CHAR_VOTE_LEECH = 3;
constexpr uint32_t CHAR_DATA_MAX_BYTES = 256;           // the character's preference blob
constexpr uint32_t CHAR_SKILL_FLAG_NO_STOP = 0x800000;  // a skill used without stopping
constexpr uint32_t CHAR_SKILL_TYPE_ATTACK = 14;         // sent as message 39, others as 70
// What a request that works only on a game map answers elsewhere (an
// outpost's map kind is 0, which would read as "sent").
constexpr int32_t CHAR_REQUEST_NOT_GAME_MAP = -1;

// The result of a request that needs a living character, for a dead one:
// the complement of its status shifted right by 4 (negative).
int32_t CharCliDeadResult();

// ---------------------------------------------------------------------------
// Movement

// The direction code of a move from the signs of the two input axes.
uint32_t CharCliMoveDirectionCode(float axisA, float axisB);
// Alive: the controlled character moves from where it stands along
// direction * scale, facing the direction; a move the map refuses stops it
// (and when its own position cannot be located in the map, every agent is
// resynchronised). With `send`, the server is told (message 61).
void CharCliRequestMove(const float direction[2], float scale, float axisA, float axisB, bool send);
// In map and alive: the character walks to the point (message 62).
void CharCliRequestMoveTo(const AgentPoint& point);
// A click on a map marker, reported to the server (message 67).
void CharCliMarkerClick(uint32_t marker);
// Alive: the character turns endlessly at rotation (in [-1, 1]) times its
// full rate; 0 stops the turn.
void CharCliRequestRotate(float rotation);
// Alive: tells the server where the character stands (message 71) when it
// moved by 1 or more on an axis, or changed plane, since the last report;
// then stops its movement and answers 0. Otherwise answers the plane without
// a send; without a living character a non-zero value.
int32_t CharCliSyncPosition();

// ---------------------------------------------------------------------------
// Skills

// Uses the skill on the agent's hot key (below 8) at the target. Answers 0
// when sent; otherwise a non-zero reason: CHAR_REQUEST_NOT_GAME_MAP off a
// game map, 1
// without a controlled character, CharCliDeadResult() for a dead one, 1 for
// an empty hot key, the milliseconds of recharge left, and for a skill that
// cannot be used here 1 in open and sealed-deck missions, else
// 1 << its chapter.
int32_t CharCliUseSkill(uint32_t agent, uint32_t hotKey, uint32_t target, uint32_t flag);

// ---------------------------------------------------------------------------
// Character data and plain requests with conditions

// Exists: sends the character's preference blob (at most
// CHAR_DATA_MAX_BYTES); 1 when sent, else 0.
uint32_t CharCliSendCharData(uint32_t bytes, const void* data);
// The profession of the character being created (game message 96): the
// campaign's chapter, 0 for a PvP character, and the profession 1..10.
void CharCliSetCreationProfession(uint32_t chapter, uint32_t profession);
void CharCliSendRaw40();                                // alive
void CharCliSendMsg38(uint32_t agent, uint32_t value);  // game map and exists; stop
void CharCliSendMsg41(uint32_t value);                  // exists
// Game map: sends (value, 1) and answers 0; else answers
// CHAR_REQUEST_NOT_GAME_MAP.
int32_t CharCliSendMsg44(uint32_t value);
void CharCliSendMsg44Byte(uint32_t value, uint32_t byte);  // game map
// Game map: the item (all of a stack of one), or a count of it, is thrown
// away (message 44). The count travels in one byte: 0 and counts above 255
// are refused with a log line.
void CharCliDiscardItem(uint32_t item);
void CharCliDiscardItemCount(uint32_t item, uint32_t count);
void CharCliSendMsg46();  // exists, holding a type-6 item
// Equipment: an item put on the controlled character (message 48) or on an
// active hero (49); a worn piece taken off into a bag's slot (79, 80).
void CharCliEquipItem(uint32_t item);
void CharCliHeroEquipItem(uint32_t agent, uint32_t item);
// Asks to change the agent's secondary profession (message 65).
void CharCliAgentSetSecondaryProfession(uint32_t agent, uint32_t profession);
void CharCliUnequipItem(uint32_t equipSlot, uint32_t bagId, uint32_t slot);
void CharCliHeroUnequipItem(uint32_t agent, uint32_t equipSlot, uint32_t bagId, uint32_t slot);
void CharCliSendMsg51(uint32_t agent);  // alive; stop
void CharCliSendMsg52(uint32_t value, uint32_t flag, const uint32_t* items,
                      unsigned count);                                             // alive
void CharCliSendMsg53(uint32_t value, uint32_t flag, uint32_t value2);             // alive
void CharCliSendMsg54(uint32_t value, const char16_t* name, const char16_t* tag);  // alive
void CharCliSendMsg56(uint32_t value, const uint32_t record[7]);                   // alive
void CharCliSendMsg57(uint32_t agent, uint32_t value);                             // alive; stop
void CharCliSendMsg59(uint32_t value);                                             // alive
void CharCliSendMsg60(uint32_t value);                                             // alive
void CharCliSendMsg63(uint32_t agent, uint32_t value);                             // alive; stop
void CharCliSendMsg72(const AgentPoint& point);  // in map and alive
void CharCliSendMsg73(uint32_t agent);           // alive; stop
// Alive: a purchase. The give quantities (null: none) are dropped when each
// equals its item's stack and there are no receive quantities; sent as
// message 77 when quantities remain on either side (a side without them
// goes as 1 each), else as 74. At most 16 items a side.
void CharCliSendPurchase(uint32_t kind, uint32_t giveValue, const uint32_t* giveItems,
                         unsigned giveCount, const uint8_t* giveQuantities, uint32_t recvValue,
                         const uint32_t* recvItems, unsigned recvCount,
                         const uint8_t* recvQuantities);
void CharCliSendMsg75(uint32_t value);  // alive
void CharCliSendMsg76(uint32_t kind, uint32_t flag, uint32_t giveValue, const uint32_t* giveItems,
                      unsigned giveCount, uint32_t recvValue, const uint32_t* recvItems,
                      unsigned recvCount);                    // alive
void CharCliSendMsg78(uint32_t value, const char16_t* text);  // alive
void CharCliSendMsg81(uint32_t agent, uint32_t value);        // alive; stop
void CharCliSendMsg82(uint32_t agent, uint32_t value);        // alive; stop
void CharCliSendMsg83(uint32_t value);                        // alive

// ---------------------------------------------------------------------------
// Heroes, mercenaries, votes

// Outpost only: adds the hero (1..39) to the party and answers 0; on a
// game map answers the map kind.
uint32_t CharCliHeroAdd(uint32_t hero);
// Outpost only: the hero (1..40) leaves the party; as CharCliHeroAdd.
uint32_t CharCliHeroKick(uint32_t hero);
// The mercenary is disabled and gets its own look back; it leaves the party
// (outpost only) and the server is told (message 86 with look 0).
void CharCliMercenaryRelease(uint32_t hero);
// The mercenary is dressed in the player's look; it leaves the party
// (outpost only) and the server is told its look (index + 1).
void CharCliMercenaryHire(uint32_t hero, uint32_t lookIndex);
void CharCliHeroSetAiMode(uint32_t agent, uint32_t mode);  // mode below CHAR_AI_MODES
void CharCliHeroSetTarget(uint32_t agent, uint32_t target);
void CharCliHeroClearTarget(uint32_t agent);  // the target 0 (message 22)
// The agent (a hero of the player) drops the bundle it carries (message 23).
void CharCliAgentDropBundle(uint32_t agent);
void CharCliHeroUseSkill(uint32_t agent, uint32_t hotKey);  // hot key below 8
// Game map only: a hero's flag, or every hero's.
void CharCliHeroFlag(uint32_t agent, const AgentPoint& point);
void CharCliHeroFlagAll(const AgentPoint& point);
void CharCliVote(const char16_t* name, uint32_t vote);  // vote below CHAR_VOTES
// The stylist's new look: a packed appearance word (game message 85).
void CharCliChangeAppearance(uint32_t appearance);
// The player's equipment display flags: the bits of mask become those of
// value (game message 87); the server's answer changes the flags and
// announces them (CHAR_UI_STAT_VIS).
void CharCliSetDisplayFlags(uint32_t value, uint32_t mask);
void CharCliSendCallout(uint32_t kind, uint32_t agent);
// Party callouts of an effect on the agent (game message 34) and of an
// effect the source agent maintains (33).
void CharCliSendEffectCallout(uint32_t agent, uint32_t skill);
void CharCliSendUpkeepCallout(uint32_t sourceAgent, uint32_t buffId);
// Stops maintaining the effect (game message 41); nothing without the
// controlled character's record.
void CharCliDropUpkeep(uint32_t buffId);
// Asks the server to equip a weapon set (its answer is the item client's
// current-set message).
void CharCliSendWeaponSetChange(uint32_t set);
// Party callout of a weapon set's main and off hand items (game message 37).
void CharCliSendWeaponSetCallout(uint32_t agent, uint32_t mainHand, uint32_t offHand);
// Party callout of a skill an agent uses (game message 36).
void CharCliSendSkillCallout(uint32_t agent, uint32_t skill);
// Compass stroke points {x, y} in units of 96 world units, sent to the
// party in messages of at most 16 points (coordinates clamped to 16 bits).
void CharCliCompassDrawSend(uint32_t strokeId, unsigned count, const int32_t (*points)[2]);

// ---------------------------------------------------------------------------
// The controlled character's own switches

// Alive: the character turns toward the direction when it stands; answers
// 0, CharCliDeadResult() for a dead character, 0 without one.
int32_t CharCliPlayerSetDirection(const float direction[2]);
// Exists: whether the character turns toward its direction by itself.
void CharCliPlayerSetTurnEnabled(bool on);
// The controlled character's facing (a unit vector); (0, 0) without one.
void CharCliControlledGetFacing(float out[2]);
// Whether the server holds the controlled character's turning (the value
// event 8, which also stops its turn); false without one.
bool CharCliIsTurnLocked();
