// The account client: the client's copy of the account-wide state the game
// server sends (feature counts, timed account notices, the account flag set,
// the unlocked skills, the PvP unlocks) and the player's build template
// files. Every change is announced to the interface as a game UI message
// (FrameBroadcastMsg, FRAME_MSG_GAME + N).
//
// Invariants:
// - One context per property context (slot PROP_SLOT_ACCOUNT), used by the
//   game thread only; no locks.
// - Feature counts are sorted by feature id, one entry per feature.
// - A bit of the live unlocked set is set exactly when the live unlock
//   entries hold that index; live entries are sorted by index, unique.
// - A server message with an index or id outside its table (an unlock at or
//   above ITEM_PVP_UNLOCK_COUNT, a skill at or above SKILLS, a timer type
//   without a timer) is logged and dropped before it changes anything; the
//   connection stays up.
// - Timer arithmetic is done in 64 bits and saturates: an end past the last
//   representable second stays there instead of wrapping into the past.
//
// The account client (Vh/Account) takes its messages like the item client (AccountCliInstall()
// after CharMsgRegister()), builds unlock texts through the item client (ItemCliGetPvpUnlockText),
// and reads its timers' clock through AccountCliSetClock (a test seam; unset, TimeGetSeconds). Its
// template files live below the user-data folder (OsGetUserDataDir) and are read with
// OsFileReadSmall (no link followed, size capped).
#pragma once

#include "Vh/Account/AccountTemplateCode.h"

#include "Base/Rtl/Array.h"

#include <cstdint>

// Game UI messages of the account client (FRAME_MSG_GAME + N).
enum EAccountUiMsg : uint32_t {
    ACCOUNT_UI_FEATURE = 0x1,            // {feature, total, used}
    ACCOUNT_UI_TEMPLATE_ADDED = 0x2,     // template id as the first parameter
    ACCOUNT_UI_TEMPLATE_REMOVED = 0x3,   // template id
    ACCOUNT_UI_TEMPLATE_LOADED = 0x4,    // template type
    ACCOUNT_UI_TEMPLATE_CHANGED = 0x5,   // template id
    ACCOUNT_UI_FLAG_CLEARED = 0xa7,      // {flag}
    ACCOUNT_UI_UNLOCK_REMOVED = 0xa8,    // {unlock index}
    ACCOUNT_UI_SKILL_LOCKED = 0xa9,      // {skill}
    ACCOUNT_UI_FLAG_SET = 0xbe,          // {flag, value, first, second}
    ACCOUNT_UI_FLAGS_REPLACED = 0xbf,    // none
    ACCOUNT_UI_UNLOCK_CHANGED = 0xc0,    // AccountUnlockMsg
    ACCOUNT_UI_SKILL_UNLOCKED = 0xc3,    // {skill}
    ACCOUNT_UI_SKILLS_REPLACED = 0xc4,   // none
    ACCOUNT_UI_NOTICE = 0xc6,            // the text itself
    ACCOUNT_UI_UNLOCKS_RECEIVED = 0xfc,  // none
    ACCOUNT_UI_TIMER_REMOVED = 0x149,    // {type}
    ACCOUNT_UI_TIMER_CURRENT = 0x14a,    // {type, remaining, to limit, limitEnd}
    ACCOUNT_UI_TIMER_WARNING = 0x14b,    // {type, remaining, 0}
};

// The payload of ACCOUNT_UI_UNLOCK_CHANGED (texts valid during the broadcast).
struct AccountUnlockMsg {
    uint32_t unlockIndex;
    const char16_t* name;
    const char16_t* description;
    uint32_t fileId;
};

constexpr uint32_t ACCOUNT_TIMER_NONE = 10;  // AccountCliGetTimerType without a timer
constexpr unsigned ACCOUNT_TIMER_THRESHOLDS = 6;
// Warning thresholds in seconds; bit j of a timer's warned mask is threshold j.
constexpr uint32_t ACCOUNT_TIMER_THRESHOLD[ACCOUNT_TIMER_THRESHOLDS] = {2700, 1800, 600,
                                                                        300,  60,   30};
constexpr unsigned ACCOUNT_FLAG_BITS = 256;
constexpr unsigned ACCOUNT_SKILL_BITS = 4096;

class CBitArray;

// ---------------------------------------------------------------------------
// Context

// Puts the account client's handlers into the game protocol's receive slots
// (after CharMsgRegister); AccountCliUninstall empties them again.
void AccountCliInstall();
void AccountCliUninstall();
// Empties the feature counts and the timers and drops the pending unlock list.
void AccountCliReset();
// The receive handler (what AccountCliInstall puts in the slots), for tools
// and fuzz targets that feed records directly.
uint32_t AccountCliRecv(const void* record, void* param);

// ---------------------------------------------------------------------------
// Features, timers, flags and skills

uint32_t AccountCliGetFeatureAvailable(uint32_t feature);  // 0 when none left
uint32_t AccountCliGetFeatureTotal(uint32_t feature);      // 0 when unknown
uint32_t AccountCliGetTimerType();                         // ACCOUNT_TIMER_NONE when none
const CBitArray* AccountCliGetSkillUnlockSet();
const CBitArray* AccountCliGetFlagSet();
// The account's count of an upgrade counter (its feature total; 0 when the
// account has none). Counters 119, 120 and 121 add up to the mercenary slots.
uint32_t AccountCliGetUpgradeCount(uint32_t counter);

// ---------------------------------------------------------------------------
// PvP unlocks

const CBitArray* AccountCliGetUnlockSet();
// A full unlock list has arrived.
bool AccountCliUnlocksReceived();
// The texts of an unlock (asserts below ITEM_PVP_UNLOCK_COUNT) with its own
// modifier words when unlocked, the row's default ones otherwise; the caller
// frees both with MemFree (null when none).
void AccountCliGetUnlockDesc(uint32_t unlockIndex, uint32_t textFlags, char16_t** name,
                             char16_t** description);
// The live unlock's modifier words (null and 0 when it is not unlocked).
const uint32_t* AccountCliGetUnlockWords(uint32_t unlockIndex, uint32_t* count);

// ---------------------------------------------------------------------------
// Build template files: "Templates/Skills" and "Templates/Equipment" below the
// user-data folder (see AcctCliTemplate.cpp for the rules of names).

constexpr uint32_t ACCOUNT_TEMPLATE_TYPE_SKILL = 0;
constexpr uint32_t ACCOUNT_TEMPLATE_TYPE_EQUIP = 1;
constexpr uint32_t ACCOUNT_TEMPLATE_TYPES = 2;
constexpr uint32_t ACCOUNT_TEMPLATE_STORE_LOCAL = 0;
constexpr uint32_t ACCOUNT_TEMPLATE_STORES = 1;
constexpr unsigned ACCOUNT_TEMPLATE_NAME_CHARS = 259;   // a sanitised name's limit
constexpr unsigned ACCOUNT_TEMPLATE_FILE_BYTES = 4096;  // larger files are not templates

void AccountCliTemplateLoad(uint32_t type);
bool AccountCliTemplateIsReady(uint32_t type);
void AccountCliTemplateUnload(uint32_t type);
// Errors: ACCOUNT_TEMPLATE_ERROR_* (none, invalid code, empty name, file).
bool AccountCliTemplateGetSkill(uint32_t templateId, AccountTemplateDataSkill* data,
                                uint32_t* error);
bool AccountCliTemplateGetEquip(uint32_t templateId, AccountTemplateDataEquip* data,
                                uint32_t* error);
bool AccountCliTemplateSaveSkill(uint32_t store, const char16_t* name,
                                 const AccountTemplateDataSkill& data, uint32_t* error);
bool AccountCliTemplateSaveEquip(uint32_t store, const char16_t* name,
                                 const AccountTemplateDataEquip& data, uint32_t* error);
bool AccountCliTemplateRename(uint32_t templateId, const char16_t* newName, uint32_t* error);
bool AccountCliTemplateDelete(uint32_t templateId, uint32_t* error);
// Walks in increasing id order from *id + 1 (0 to start): true with the next
// match, false with *id 0 at the end. A name matches when filterPath occurs
// in it with no backslash after the end of its first occurrence.
bool AccountCliTemplateNextDir(uint32_t type, const char16_t* filterPath, uint32_t* dirId);
bool AccountCliTemplateNextInDir(uint32_t type, const char16_t* filterPath, uint32_t* templateId);
const char16_t* AccountCliTemplateGetDirName(uint32_t dirId);
// Whether the store knows the id (the other queries assert that it does).
bool AccountCliTemplateIsValid(uint32_t templateId);
bool AccountCliTemplateDirIsValid(uint32_t dirId);
const char16_t* AccountCliTemplateGetName(uint32_t templateId);  // after the last backslash
const char16_t* AccountCliTemplateGetFullName(uint32_t templateId);
uint32_t AccountCliTemplateGetStore(uint32_t templateId);
uint32_t AccountCliTemplateGetType(uint32_t templateId);
void AccountCliTemplateGetFolder(uint32_t type, char16_t* path, unsigned chars);
uint32_t AccountCliTemplateClassifyCode(const char16_t* templateCode);  // ACCOUNT_TEMPLATE_READ_*
// The sanitiser every name passes; the result is empty when nothing is left.
void AccountCliTemplateSanitize(const char16_t* name, char16_t* dest, unsigned destChars);
