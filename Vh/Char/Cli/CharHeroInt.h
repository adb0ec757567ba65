// The hero and pet tables inside the character client's context. See
// Vh/Char/Cli/CharHero.h.
#pragma once

#include "Vh/Char/Cli/CharHero.h"

#include "Base/Rtl/Array.h"

#include <cstdint>

// Two record tables, one for the player's heroes and one for agents' pets, are changed through the
// server messages that HeroRecv takes and read back by key or by running index. The hero table
// holds a pool keyed by hero id and a list of active heroes keyed by agent, so activation and
// deactivation have to keep both in step. Message arguments appear here by reference or pointer
// alone, so a forward declaration is enough.
struct CharMsgArg;

namespace CharClient {

class CHeroTable {
public:
    CHeroTable() = default;
    CHeroTable(const CHeroTable&) = delete;
    CHeroTable& operator=(const CHeroTable&) = delete;

    // This lookup and FindActive give writable records for the setters, while the Enum methods
    // hand out const ones.
    CharHeroData* FindPool(uint32_t hero);
    CharHeroActive* FindActive(uint32_t agent);
    const CharHeroData* EnumPool(unsigned* index) const;
    const CharHeroActive* EnumActive(unsigned* index) const;

    void DataAdd(uint32_t msgId, const CharMsgArg* a);
    void Activate(uint32_t hero, uint32_t agent, uint32_t inventoryId, uint32_t aiMode);
    // Silent when the agent has no active hero unless `msgId` names the
    // deactivation message.
    void Deactivate(uint32_t agent, uint32_t msgId);
    void SetDisabled(uint32_t hero, bool disabled);
    void SetValue(uint32_t hero, uint32_t value);
    void SetAiMode(uint32_t agent, uint32_t mode);
    void SetTarget(uint32_t agent, uint32_t target);
    void CommandMoveToPoint(uint32_t agent, const AgentPoint& point);
    void SetLevel(uint32_t agent, uint32_t level);
    void SetLook(uint32_t hero, uint32_t mode);
    void Clear();

private:
    TArray<CharHeroActive> m_active{7};
    TArray<CharHeroData> m_pool{1};
};

class CPetTable {
public:
    CPetTable() = default;
    // Copying is barred because the records own their name buffers, and two tables would free the
    // same names.
    CPetTable(const CPetTable&) = delete;
    CPetTable& operator=(const CPetTable&) = delete;
    ~CPetTable() {
        Clear();
    }

    void Add(uint32_t pet, uint32_t owner, const CharMsgArg& name, uint32_t value1, uint32_t value2,
             uint32_t aiMode);
    // Silent when the agent has no pet unless `msgId` names the removal message.
    void Remove(uint32_t pet, uint32_t msgId);
    void Rename(uint32_t pet, const CharMsgArg& name);
    void SetAiMode(uint32_t agent, uint32_t mode);
    void SetTarget(uint32_t agent, uint32_t target);
    bool Get(uint32_t agent, CharPetData* out) const;
    bool Enum(unsigned* index, CharPetData* out) const;
    void Clear();

private:
    // Mirrors CharPetData field for field, except that the name is a writable buffer the table has
    // to free. Copy turns it into the public form.
    struct Record {
        uint32_t agent;
        uint32_t owner;
        char16_t* name;  // owned
        uint32_t value1;
        uint32_t value2;
        uint32_t aiMode;
        uint32_t target;
    };
    Record* Find(uint32_t agent);
    const Record* Find(uint32_t agent) const;
    static void Copy(const Record& record, CharPetData* out);

    TArray<Record> m_pets{9};
};

// The hero and pet messages (98, 99, 102, 114-119, 121, 178-180).
bool HeroRecv(uint32_t msgId, const CharMsgArg* args, unsigned count);

}  // namespace CharClient
