// The agent view as the game state modules see it: the calls with which the
// character client tells the visible world about characters. The view itself
// sits above the game state; it installs its procedures here with
// AvSetServices. Until it does (and for every procedure it leaves null) a
// call does nothing, AvTestOptionBit answers false and AvCallWhenIdle runs
// its procedure at once.
//
// Invariants:
// - Everything runs on the game thread.
// - AvCallWhenIdle runs each procedure exactly once.
#pragma once

#include <cstdint>

constexpr uint32_t AV_CHAR_STAT_ENERGY = 0;
constexpr uint32_t AV_CHAR_STAT_HEALTH = 1;

using AvIdleProc = void (*)(void* param);

struct AvServices {
    void* user;
    void (*charCreateMonster)(void* user, uint32_t agent, uint32_t classId);
    void (*charCreatePlayer)(void* user, uint32_t agent, uint32_t classId, uint32_t playerId);
    void (*charDestroy)(void* user, uint32_t agent);
    void (*charResetPending)(void* user, uint32_t agent);
    void (*charSetAllegiance)(void* user, uint32_t agent, uint32_t allegiance);
    void (*charSetPlayerInfo)(void* user, uint32_t agent, uint32_t a, uint32_t b);
    void (*charSetClassOverride)(void* user, uint32_t agent, uint32_t classId);
    void (*charClearClassOverride)(void* user, uint32_t agent);
    void (*charSetStatPair)(void* user, uint32_t agent, uint32_t stat, float value, float second);
    void (*charSetStatusFlags)(void* user, uint32_t agent, uint32_t flags);
    void (*charUpdateStatusFlags)(void* user, uint32_t agent, uint32_t flags);
    void (*setFocusAgent)(void* user, uint32_t agent);
    bool (*testOptionBit)(void* user);
    // Runs proc when the character action queue is empty, else after the
    // actions queued so far.
    void (*callWhenIdle)(void* user, AvIdleProc proc, void* param);
};
// Installs the view's procedures (null: none). The caller keeps the record
// alive while it is installed.
void AvSetServices(const AvServices* services);

void AvCharCreateMonster(uint32_t agent, uint32_t classId);
void AvCharCreatePlayer(uint32_t agent, uint32_t classId, uint32_t playerId);
void AvCharDestroy(uint32_t agent);
void AvCharResetPending(uint32_t agent);
void AvCharSetAllegiance(uint32_t agent, uint32_t allegiance);
void AvCharSetPlayerInfo(uint32_t agent, uint32_t a, uint32_t b);
void AvCharSetClassOverride(uint32_t agent, uint32_t classId);
void AvCharClearClassOverride(uint32_t agent);
void AvCharSetStatPair(uint32_t agent, uint32_t stat, float value, float second);
void AvCharSetStatusFlags(uint32_t agent, uint32_t flags);
void AvCharUpdateStatusFlags(uint32_t agent, uint32_t flags);
void AvSetFocusAgent(uint32_t agent);
bool AvTestOptionBit();
void AvCallWhenIdle(AvIdleProc proc, void* param);
