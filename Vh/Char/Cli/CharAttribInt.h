// Professions and attributes as the character client's context holds them.
// See Vh/Char/Cli/CharAttrib.h.
#pragma once

#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"

#include "Base/Rtl/Array.h"
#include "Vh/Const/Const.h"

#include <cstdint>

namespace CharClient {

struct ProfessionRecord {
    uint32_t agent;
    uint32_t primary;
    uint32_t secondary;
    uint32_t secondaryBits;
    uint32_t flags;
};

class CProfessionTable {
public:
    // Primary and secondary below CHAR_PROFESSIONS.
    void Set(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t flags);
    // False (nothing changed) without a record for the agent.
    bool SetSecondaryBits(uint32_t agent, uint32_t bits);
    void Remove(uint32_t agent);
    uint32_t GetPrimary(uint32_t agent);
    uint32_t GetSecondary(uint32_t agent);
    uint32_t GetSecondaryBits(uint32_t agent);
    uint32_t GetFlags(uint32_t agent);
    bool HasProfession(uint32_t agent, uint32_t profession);
    void Reset();

private:
    ProfessionRecord* Find(uint32_t agent);
    TArray<ProfessionRecord> m_records{12};
};

// A local rank change not answered yet.
struct AttribMod {
    uint32_t sequence;
    uint32_t attrib;
    int32_t delta;        // rank change
    int32_t pointsDelta;  // change of the unspent points
};

struct AttribState {
    uint32_t agent = 0;
    CharAttrib attrib[CHAR_ATTRIBS] = {};
    TArray<AttribMod> mods{4};          // oldest first
    TArray<uint32_t> freeSequences{4};  // reused last first
    uint32_t nextSequence = 0;
    TArray<uint32_t> listed{16};  // attribute ids, ascending
    int32_t pointsAvail = 0;
    int32_t pointsTotal = 0;
};

class CAttribTable {
public:
    // False (nothing changed) when the agent has a state already.
    bool Create(uint32_t agent, uint32_t pointsAvail, uint32_t pointsTotal);
    void Remove(uint32_t agent);
    bool Exists(uint32_t agent);
    const CharAttrib* GetAttrib(uint32_t agent, uint32_t attrib);
    uint32_t GetPointsAvail(uint32_t agent);
    uint32_t GetPointsTotal(uint32_t agent);
    const CharAttrib* EnumListed(uint32_t agent, uint32_t* index);
    void Increase(uint32_t agent, uint32_t attrib);
    void Decrease(uint32_t agent, uint32_t attrib);
    void RequestSet(uint32_t agent, unsigned count, const uint32_t* ids, const uint32_t* ranks);

    // Server updates for an agent with a state; attribute ids below
    // CHAR_ATTRIBS and ranks within 0..CHAR_ATTRIB_RANK_MAX (the receive
    // handlers refuse others).
    // False (nothing changed) unless the sequence answers the oldest pending
    // modification; an agent without a state is no error.
    bool ModDone(uint32_t agent, uint32_t sequence);
    void ServerSetPointsAvail(uint32_t agent, uint32_t points);
    void ServerSetPointsTotal(uint32_t agent, uint32_t points);
    void ServerUpdateAttrib(uint32_t agent, uint32_t attrib, uint32_t base, uint32_t value);
    void ServerSetAll(uint32_t agent, unsigned count, const uint32_t* ids, const uint32_t* bases,
                      const uint32_t* values);
    void Refresh(uint32_t agent);
    void Reset();

private:
    AttribState* Find(uint32_t agent);
    void Change(AttribState& state, uint32_t attrib, int32_t delta, int32_t pointsDelta);

    TArray<AttribState> m_states{4};
};

// Receive handlers of the attribute and profession messages.
bool AttribRecv(uint32_t msgId, const CharMsgArg* args, unsigned count);

}  // namespace CharClient
