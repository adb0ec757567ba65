// Named shader constants (see GrConstant.h).
#include "Engine/Gr/GrConstant.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"

namespace {

// Keeps every constant in two containers at once: a hash by name, which finds a name already
// registered, and an array by index, which answers the reverse lookups. DdiConstantGetIndex alone
// adds entries and fills both, so an index is simply a position in the array. The table is built
// by the first call that needs it.
struct ConstantEntry : THashKeyStr<char> {
    explicit ConstantEntry(const char* name) : THashKeyStr<char>(name) {}
    uint32_t index = 0;
    uint32_t registerCount = 0;
    THashLink<ConstantEntry> m_link;
};

struct ConstantTable {
    THashDeclare<ConstantEntry, &ConstantEntry::m_link> byName;
    TArray<ConstantEntry*> byIndex;  // entry of index i at i
    // The hash owns the entries and deletes them; the array holds only borrowed pointers, so it is
    // dropped first.
    ~ConstantTable() {
        byIndex.Destroy();
        byName.DeleteAll();
    }
};

ConstantTable& Table() {
    static ConstantTable s_table;
    return s_table;
}

}  // namespace

uint32_t DdiConstantGetIndex(const char* name, uint32_t registerCount) {
    ConstantTable& table = Table();
    if (ConstantEntry* entry = table.byName.Find(name)) {
        if (entry->registerCount != registerCount) {
            LogMsg(LOG_ERROR, "Constant %s already specified as %u registers not %u.", name,
                   entry->registerCount, registerCount);
            if (registerCount < entry->registerCount)
                entry->registerCount = registerCount;
        }
        return entry->index;
    }
    auto* entry = new ConstantEntry(name);
    // Read before the Add below, so the count is the position the entry is about to take: with 5
    // names stored, the new one gets index 5.
    entry->index = table.byIndex.Count();
    entry->registerCount = registerCount;
    table.byName.Add(entry);
    table.byIndex.Add(entry);
    return entry->index;
}

const char* DdiConstantGetName(uint32_t index) {
    const ConstantTable& table = Table();
    return index < table.byIndex.Count() ? table.byIndex[index]->GetString() : "";
}

// A name already stored with 4 registers is still found here, but the request for 1 logs the
// conflict and lowers its count to 1.
uint32_t GrConstantGetIndex(const char* name) {
    return DdiConstantGetIndex(name, 1);
}

uint32_t GrConstantGetRegisterCount(uint32_t index) {
    const ConstantTable& table = Table();
    return index < table.byIndex.Count() ? table.byIndex[index]->registerCount : 0;
}

uint32_t GrConstantGetCount() {
    return Table().byIndex.Count();
}
