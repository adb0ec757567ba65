// The account client's records and context, shared by its source files.
#pragma once

#include "Vh/Account/AccountCli.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/Mem.h"

#include <cstdint>
#include <cstring>

namespace AccountClient {

struct FeatureCount {
    uint32_t feature;
    uint32_t total;
    uint32_t used;
};

struct Timer {
    uint32_t type;
    uint32_t duration;
    uint32_t end;       // seconds since 2001
    uint32_t limitEnd;  // seconds since 2001
    uint32_t warned;    // bit j: ACCOUNT_TIMER_THRESHOLD[j] announced
};

struct UnlockEntry {
    uint32_t unlockIndex;
    uint32_t dataOffset;  // first word in the copy's data words
    uint32_t count;
};

// One copy of the unlock list: the modifier words of every entry, the
// entries and the set of their indices.
struct UnlockCopy {
    TArray<uint32_t> data{64};
    TArray<UnlockEntry> entries{21};
    CBitArray set;
};

constexpr uint32_t UNLOCK_FLAG_RECEIVED = 0x1;

struct UnlockStore {
    UnlockCopy live;
    UnlockCopy pending;
    CBitArray flagSet;   // account flags, up to ACCOUNT_FLAG_BITS
    CBitArray skillSet;  // unlocked skills by id, up to ACCOUNT_SKILL_BITS
    uint32_t flags;      // UNLOCK_FLAG_*
};

struct TemplateDir : THashKeyStr<char16_t, true> {
    THashLink<TemplateDir> link;
    uint32_t id;
    uint32_t type;
};

struct TemplateRecord : THashKeyStr<char16_t, true> {
    ~TemplateRecord() override {
        MemFree(file);
    }
    THashLink<TemplateRecord> link;
    uint32_t id;
    uint32_t store;
    uint32_t type;
    // The file a scan found, relative to the type folder with its extension
    // (owned); null for the name's own file. Names are sanitised, so a found
    // file's name may differ from its template's.
    char16_t* file = nullptr;
    union {
        AccountTemplateDataSkill skill;
        AccountTemplateDataEquip equip;
        uint32_t words[sizeof(AccountTemplateDataEquip) / 4];
    } data;
    bool IsLoaded() const {
        return data.words[0] != 0;
    }
};

constexpr uint32_t TEMPLATE_STATE_NONE = 0;
constexpr uint32_t TEMPLATE_STATE_LOADING = 1;
constexpr uint32_t TEMPLATE_STATE_READY = 2;

struct TemplateType {
    THash<TemplateDir> dirs{&TemplateDir::link};
    THash<TemplateRecord> records{&TemplateRecord::link};
};

struct TemplateStore {
    uint32_t m_state[ACCOUNT_TEMPLATE_TYPES];
    TIdMgr<TemplateDir> m_templateDirIdManager;
    TIdMgr<TemplateRecord> m_templateIdManager;
    TemplateType types[ACCOUNT_TEMPLATE_TYPES];
};

struct AccountCliContext {
    TArray<FeatureCount> features{21};
    TArray<Timer> timers{12};
    TemplateStore templates;
    UnlockStore unlocks;
};

AccountCliContext* Context();

// The first element of a sorted array whose key field is not below key.
template <class T>
unsigned LowerBound(const TArray<T>& array, uint32_t T::*field, uint32_t key) {
    unsigned lo = 0, hi = array.Count();
    while (lo < hi) {
        unsigned mid = lo + (hi - lo) / 2;
        if (array[mid].*field < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// A server message refused: one error line naming the message and why.
void Refuse(uint32_t msgId, const char* reason, uint32_t value);

// The unlock store (AcctCliUnlock.cpp): receives 17, 25, 26, 27.
uint32_t UnlockRecv(const void* record);
void UnlockCopyClear(UnlockCopy* copy);

// The template store (AcctCliTemplate.cpp): drops every record of every type.
void TemplateStoreClear(TemplateStore* store);

}  // namespace AccountClient
