// The communication client: coded texts shown on the chat channels, coded
// texts sent for the game server to pass on, the texts of server error
// codes, and the client features the game server switches by name.
//
// Showing: a text is checked (TextValidateCoded), its player-id parameters
// (tags 13..15) are replaced by the players' coded names and the chat
// window receives it as game UI message COMM_UI_CHANNEL_TEXT. A player's
// name only ever enters a coded text as an escaped literal parameter, so a
// name cannot bring tags of its own.
//
// Sending: every sent text is kept in a ring of COMM_SENT_SLOTS slots and
// the game server is told its slot (message 100); when the server asks for a
// slot (message 262) the text kept there is relayed to the authentication
// server.
//
// Invariants:
// - Runs on the game thread; a text passed in is read during the call only.
// - A text that is not well formed is logged and neither shown nor sent.
// - The ring's slots are owned copies or null; the next send uses slot
//   CommCliGetNextSlot() and frees what was there. The game reset
//   (CommCliReset) empties the ring.
#pragma once

#include <cstdint>

constexpr uint32_t COMM_UI_CHANNEL_TEXT = 0x7f;  // FRAME_MSG_GAME + N: CommUiChannelText

struct CommUiChannelText {
    uint32_t channel;
    const char16_t* text;  // coded
};

// The coded name of a player id (null: unknown), installed by the
// character client; without one the ids stay as they are.
using CommNameProc = const char16_t* (*)(uint32_t playerId);
void CommCliSetNameProc(CommNameProc proc);

void CommCliShowCodedText(uint32_t channel, const char16_t* coded);

// ---------------------------------------------------------------------------
// Sent texts

constexpr unsigned COMM_SENT_SLOTS = 16;
// The longest text the relay carries, terminator included (the
// authentication server's text message).
constexpr unsigned COMM_TEXT_MAX_WORDS = 256;

// Puts the receive handler of message 262 into its slot (after
// CharMsgRegister); CommCliUninstall empties it again.
void CommCliInstall();
void CommCliUninstall();
// The relay to the authentication server (GcApiSendText: 0 when sent, else
// the network client's error); installed at start-up. Unset, a relay is
// logged and dropped.
using CommRelayProc = int32_t (*)(const char16_t* coded);
void CommCliSetRelayProc(CommRelayProc proc);

// Keeps a copy of the text in the next slot of the ring and tells the game
// server about it: message 100 {target, slot}. False (nothing kept or sent)
// when the text is not well formed within COMM_TEXT_MAX_WORDS words.
bool CommCliSend(const char16_t* coded, uint32_t target);
// Relays the text kept in a slot; a slot outside the ring or empty does
// nothing. Message 262 calls it with the server's slot.
void CommCliRelay(uint32_t slot);
// Empties the ring; the next send uses slot 0.
void CommCliReset();
unsigned CommCliGetNextSlot();
// The receive handler of message 262, for fuzz targets that feed records.
uint32_t CommCliRecv(const void* record, void* param);

// The text id that explains a server error code (1272 for a code without a
// text of its own).
uint32_t CommCliGetCodeTextId(uint32_t code);

// ---------------------------------------------------------------------------
// Client feature switches: features the game server turns on or off by name
// through the mission client's server settings (each off until the server
// names it with a non-zero value).

enum EClientFeature : uint32_t {
    CLIENT_FEATURE_CAMERA_FOLLOWS_PLAYER = 0,  // "CameraFollowsPlayer"
    CLIENT_FEATURE_GAMEPAD_AUTO_TARGET = 1,    // "Gamepad Auto-Target Switching"
    CLIENT_FEATURE_MOBILE_HUD = 2,             // "MobileHUD"
    CLIENT_FEATURES = 3,
};
// Whether the server set a setting of that name (non-zero), else the
// default; installed by the mission client. Unset, every feature has its
// default.
using ClientFeatureConfigProc = bool (*)(const char* name, bool defaultValue);
void ClientFeatureSetConfigProc(ClientFeatureConfigProc proc);
// Asserts feature < CLIENT_FEATURES.
bool ClientFeatureIsEnabled(uint32_t feature);
const char* ClientFeatureGetName(uint32_t feature);
