// Guild transactions: every request the guild pages make of the server goes
// through here. A page names a type, an operand and a name; the manager
// numbers the request, hands it to the guild client's sender, and when the
// answer (GUILD_UI_RESULT {id, error}) comes back tells the player how it
// went: an error box for an error, a chat line (channel 10) for a success.
//
// Invariants:
// - One manager while the guild window exists (GuildTransactionMgrCreate /
//   GuildTransactionMgrDestroy); ids start at 1 with every new manager.
// - A pending record lives from Begin until its result or the manager's end;
//   results for unknown ids (also those of a freed manager) are ignored.
// - The client's own refusals (rank, missing invitation) arrive during the
//   sender's call and complete the record before Begin returns 0.
#pragma once

#include <cstdint>

enum EGuildTransaction : uint32_t {
    GUILD_TRANSACTION_NONE = 0,
    GUILD_TRANSACTION_PROMOTE = 1,           // member record: leader on an officer
    GUILD_TRANSACTION_LEADER = 2,            // member record: leadership handed on
    GUILD_TRANSACTION_DISBAND = 3,           // no operand
    GUILD_TRANSACTION_ACCEPT_ALLIANCE = 4,   // invitation slot
    GUILD_TRANSACTION_ACCEPT_MEMBER = 5,     // invitation slot
    GUILD_TRANSACTION_INVITE_GUILD = 6,      // guild name
    GUILD_TRANSACTION_DECLINE_ALLIANCE = 7,  // invitation slot
    GUILD_TRANSACTION_DECLINE_MEMBER = 8,    // invitation slot
    GUILD_TRANSACTION_INVITE_GUEST = 9,      // character name
    GUILD_TRANSACTION_INVITE_MEMBER = 10,    // character name
    GUILD_TRANSACTION_REMOVE_GUEST = 11,     // member record
    GUILD_TRANSACTION_REMOVE_GUILD = 12,     // guild id
    GUILD_TRANSACTION_DEMOTE = 13,           // member record
    GUILD_TRANSACTION_LEAVE_ALLIANCE = 14,   // no operand
    GUILD_TRANSACTION_LEAVE = 15,            // no operand
    GUILD_TRANSACTION_KICK = 16,             // member record
    GUILD_TRANSACTION_CANCEL_ALLIANCE = 17,  // guild name
    GUILD_TRANSACTION_CANCEL_MEMBER = 18,    // member record
    GUILD_TRANSACTIONS = 19,
};

constexpr unsigned GUILD_TRANSACTION_NAME_CHARS = 32;  // with the terminator
constexpr uint32_t GUILD_TRANSACTION_CHAT_CHANNEL = 10;
constexpr uint32_t GUILD_TRANSACTION_JOIN_SOUND = 134892;  // archive file
constexpr uint32_t GUILD_TRANSACTION_GENERIC_TEXT = 617;
constexpr uint32_t GUILD_TRANSACTION_ERROR_11_TEXT = 71292;
constexpr uint32_t GUILD_TRANSACTION_ERROR_UNKNOWN = 11;

// The operand of a request: a name (member record, guild or character
// name), an invitation slot or guild id, or nothing.
struct GuildTransactionOperand {
    const char16_t* text = nullptr;
    uint32_t number = 0;
};

// The answer's payload {id, error code}.
struct GuildTransactionResult {
    uint32_t id;
    uint32_t error;
};

void GuildTransactionMgrCreate();   // asserts when one exists
void GuildTransactionMgrDestroy();  // drops the pending records silently
bool GuildTransactionMgrExists();

// The id of the started request, or 0 when it was answered at once (the
// client's refusal; its error box is already up). name may be null.
uint32_t GuildTransactionBegin(uint32_t type, const GuildTransactionOperand& operand,
                               const char16_t* name);
// Handles UI_MSG_GUILD_TRANSACTION_DONE's payload; unknown ids do nothing.
void GuildTransactionOnResult(const GuildTransactionResult& result);
uint32_t GuildTransactionPendingCount();

// The coded texts a result makes (exposed for the window's tests and tips).
// The error text of a type and code, and the success text (name may be empty).
const char16_t* GuildTransactionErrorText(uint32_t type, uint32_t error, const char16_t* name);
const char16_t* GuildTransactionSuccessText(uint32_t type, const char16_t* name);

// Where the results go: the error box, the chat and the UI sound. Tests
// install recorders; null restores the real ones.
struct GuildTransactionSinks {
    void (*errorBox)(const char16_t* coded);
    void (*chat)(uint32_t channel, const char16_t* coded);
    void (*sound)(uint32_t fileId);
};
void GuildTransactionSetSinks(const GuildTransactionSinks* sinks);
