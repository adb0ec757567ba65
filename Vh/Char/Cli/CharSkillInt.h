// The skill bars and the skill inventory as the character client's context
// holds them. See Vh/Char/Cli/CharSkill.h.
#pragma once

#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharSkill.h"

#include "Base/Rtl/Array.h"
#include "Vh/Const/Const.h"

#include <cstdint>

namespace CharClient {

struct HotKey {
    uint32_t adrenaline;
    uint32_t adrenalineShown;
    uint32_t rechargeEndMs;  // TimeGetMs time; 0 ready; CHAR_SKILL_RECHARGE_NEVER disabled
    uint32_t skill;          // 0 = empty
    uint32_t copy;
};

// A skill copy with requests in flight: key = skill * 65536 + copy.
struct PendingCopy {
    uint32_t key;
    uint32_t refCount;
};

struct HotKeyState {
    uint32_t agent = 0;
    HotKey hotKey[CHAR_SKILL_HOTKEYS] = {};
    uint32_t hotKeyFlags = 0;
    TArray<PendingCopy> pending{8};  // sorted by key
    uint32_t activeHotKey = CHAR_SKILL_NO_HOTKEY;
};

// The bars of the followed agents, sorted by agent.
class CHotKeyTable {
public:
    // Queries (see CharSkill.h); hotKey below CHAR_SKILL_HOTKEYS.
    void GetSkill(uint32_t agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy);
    uint32_t GetAdrenaline(uint32_t agent, uint32_t hotKey);
    uint32_t GetRechargeRemaining(uint32_t agent, uint32_t hotKey);
    bool GetHotKeyFlag(uint32_t agent, uint32_t bit);
    bool IsActive(uint32_t agent, uint32_t hotKey);
    bool IsPending(uint32_t agent, uint32_t hotKey);

    // Player requests.
    void UseSkill(uint32_t agent, uint32_t hotKey, uint32_t target);
    void UseSkillAgain(uint32_t agent, uint32_t hotKey);
    void SetHotKeySkill(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy);
    void SetSkillBar(uint32_t agent, unsigned count, const uint32_t* skills);
    void SwapHotKeys(uint32_t agent, uint32_t hotKey1, uint32_t hotKey2);

    // Server updates; a skill copy that is on no hot key of the agent is
    // ignored. The receive handlers have checked indices and skill ids.
    void ServerSetSkillBar(uint32_t agent, unsigned count, const uint32_t* skills, const uint32_t* copies,
                           bool reset);
    void ServerSetHotKey(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy);
    void Remove(uint32_t agent);
    void AddAdrenaline(uint32_t agent, uint32_t amount);
    void ClearAdrenaline(uint32_t agent);
    void SetAdrenaline(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t value);
    void SpendAdrenaline(uint32_t agent, uint32_t skill, uint32_t copy);
    void SetHotKeyFlag(uint32_t agent, uint32_t hotKey, bool value);
    void SetHotKeyFlags(uint32_t agent, uint32_t mask);
    // False (nothing changed) when the copy is on no hot key of the agent.
    bool SetActive(uint32_t agent, uint32_t skill, uint32_t copy);
    void ClearActive(uint32_t agent);
    void PendingAdd(uint32_t agent, uint32_t skill, uint32_t copy);
    void PendingRemove(uint32_t agent, uint32_t skill, uint32_t copy);
    void StartRecharge(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t seconds);
    void ClearRecharge(uint32_t agent, uint32_t skill, uint32_t copy);
    void DisableRecharge(uint32_t agent, uint32_t skill, uint32_t copy);
    void SetRecharge(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t total, float seconds);
    // The controlled agent's bar after a copy of sourceSkill became targetSkill.
    void ReplaceSkillCopy(uint32_t agent, uint32_t targetSkill, uint32_t sourceSkill, uint32_t sourceCopy);

    // The adrenaline commit the agent view runs when its queued actions
    // are shown (one per AddAdrenaline that changed something).
    static void CommitAdrenaline(void* param);
    void Reset();

private:
    HotKeyState* Find(uint32_t agent);
    HotKeyState* FindForQuery(uint32_t agent, uint32_t hotKey);
    HotKey* FindCopy(uint32_t agent, uint32_t skill, uint32_t copy, HotKeyState** state = nullptr);

    TArray<HotKeyState> m_states{4};
    TArray<uint32_t> m_adrenalineCommits{64};  // agents, first in first out
};

struct SkillCopies {
    uint32_t skill;
    uint32_t copies;
};

// The player's known skills and their copy counts.
class CSkillInventory {
public:
    uint32_t GetCopies(uint32_t skill) const;
    bool Enum(uint32_t* cursor, uint32_t* skill, uint32_t* copies) const;
    const CBitArray& Known() const {
        return m_known;
    }

    void SetKnownWords(unsigned count, const uint32_t* words);
    void SetSecondWords(unsigned count, const uint32_t* words);
    // Skill below SKILLS and not 0, copies 1..CHAR_SKILL_COPY_LIMIT.
    void AddCopies(uint32_t skill, uint32_t copies);
    void SetCopies(uint32_t skill, uint32_t copies);
    void Forget(uint32_t skill);
    // False (nothing changed) when the conversion contradicts the
    // inventory: the target already counted, or no such source copy.
    bool ConvertCopy(uint32_t targetSkill, uint32_t sourceSkill, uint32_t sourceCopy);
    void Reset();

private:
    SkillCopies* FindCount(uint32_t skill);
    const SkillCopies* FindCount(uint32_t skill) const;
    void RemoveCount(uint32_t skill);

    CBitArray m_known;
    CBitArray m_second;
    TArray<SkillCopies> m_counts{16};  // sorted by skill
};

// Receive handlers of the skill messages.
bool SkillRecv(uint32_t msgId, const CharMsgArg* args, unsigned count);

}  // namespace CharClient
