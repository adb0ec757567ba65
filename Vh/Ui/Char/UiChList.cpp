// The character selection screen's list (see UiChList.h).
#include "Vh/Ui/Char/UiChList.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Vh/Mission/Cli/MissionSummary.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Char/UiChSummary.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned NAME_UNITS = sizeof(GcCharacter::name) / sizeof(char16_t);
// A stored slot is one byte below 0x80 holding the slot + 1.
constexpr uint32_t STORED_SLOT_LIMIT = 0x80;
// The most slots the byte string can name.
constexpr uint32_t ORDER_MAX_SLOTS = 255;

bool NameTerminated(const GcCharacter& record) {
    for (char16_t unit : record.name)
        if (!unit)
            return true;
    return false;
}

// Whether a record from the server can be listed; logs why not.
bool RecordReadable(const GcCharacter& record) {
    if (!NameTerminated(record)) {
        char16_t name[NAME_UNITS + 1];
        std::memcpy(name, record.name, sizeof(record.name));
        name[NAME_UNITS] = 0;
        LogMsg(LOG_ERROR,
               u"Character list: the name \"%s...\" is not ended within %u units; skipped", name,
               NAME_UNITS);
        return false;
    }
    if (record.summaryBytes > UI_CH_SUMMARY_MAX_BYTES) {
        LogMsg(LOG_ERROR,
               u"Character list: the summary of \"%s\" holds %u bytes (at most %u); skipped",
               record.name, record.summaryBytes, UI_CH_SUMMARY_MAX_BYTES);
        return false;
    }
    return true;
}

// The stored order's bytes: at most `max`, up to the first zero byte.
uint32_t StoredOrder(uint8_t* bytes, uint32_t max) {
    // Before the preferences exist there is no stored order.
    const char16_t* text = PrefIsInitialized() ? PrefGetString(PREF_STRING_SLOT_ORDER) : nullptr;
    uint32_t count = 0;
    for (; text && count < max; ++count) {
        const char16_t unit = text[count / 2];
        const uint8_t byte = uint8_t(count & 1 ? unit >> 8 : unit & 0xff);
        if (!byte)
            break;
        bytes[count] = byte;
    }
    return count;
}

// Whether the character's summary is usable (parses, not converted); its
// PvP flag. Reads the record without building a summary's component list:
// the type sort asks this on every comparison.
bool UsableSummary(const GcCharacter& record, uint32_t* pvp) {
    *pvp = 0;
    const uint32_t bytes = record.summaryBytes;
    if (bytes == 8 || (bytes == 1 && !record.summary[0]))
        return true;  // the short forms carry an appearance alone
    if (bytes > sizeof(record.summary))
        return false;
    uint32_t words[MISSION_SUMMARY_WORDS];
    uint32_t converted = 0;
    if (!MissionCliSummaryRead(bytes, record.summary, words, &converted) || converted)
        return false;
    *pvp = words[25];
    return true;
}

// The type sort's order: true when a comes before b.
bool TypeBefore(const CharListEntry& a, const CharListEntry& b) {
    const bool namedA = UiChListIsNamed(a);
    const bool namedB = UiChListIsNamed(b);
    if (namedA != namedB)
        return namedA;
    if (!namedA)
        return false;
    uint32_t pvpA = 0;
    uint32_t pvpB = 0;
    const bool usableA = UsableSummary(a.record, &pvpA);
    const bool usableB = UsableSummary(b.record, &pvpB);
    if (usableA != usableB)
        return usableA;
    if (usableA && (pvpA != 0) != (pvpB != 0))
        return pvpA != 0;
    return StrCmp(a.record.name, b.record.name) < 0;
}

// The type sort's groups in their order: PvP, others, unusable summaries,
// empty slots.
constexpr uint8_t TYPE_RANK_EMPTY = 3;
uint32_t TypeRank(const CharListEntry& entry) {
    if (!UiChListIsNamed(entry))
        return TYPE_RANK_EMPTY;
    uint32_t pvp = 0;
    if (!UsableSummary(entry.record, &pvp))
        return 2;
    return pvp ? 0 : 1;
}

// Lists of up to this many entries are sorted through a byte index on the
// stack: the comparisons move one byte, and each entry moves once at the
// end (an entry is 136 bytes).
constexpr uint32_t CH_LIST_SHORT = 32;

// Puts the entries into the index's order in place: entry k becomes the
// one that was at order[k]. Each cycle of the permutation moves its
// entries once, through one saved entry.
void PermuteShort(CharListEntry* entries, const uint8_t* order, uint32_t count) {
    static_assert(CH_LIST_SHORT <= 32, "one bit per entry");
    uint32_t placed = 0;
    for (uint32_t start = 0; start < count; ++start) {
        if ((placed >> start & 1) || order[start] == start)
            continue;
        const CharListEntry saved = entries[start];
        uint32_t at = start;
        for (;;) {
            placed |= 1u << at;
            const uint32_t from = order[at];
            if (from == start) {
                entries[at] = saved;
                break;
            }
            entries[at] = entries[from];
            at = from;
        }
    }
}

// The type sort of a short list: each summary read once, the entries
// ordered by rank and name through the index.
void TypeSortShort(TArray<CharListEntry>* list) {
    const uint32_t count = list->Count();
    uint8_t rank[CH_LIST_SHORT];
    uint8_t order[CH_LIST_SHORT];
    for (uint32_t i = 0; i < count; ++i) {
        rank[i] = uint8_t(TypeRank((*list)[i]));
        order[i] = uint8_t(i);
    }
    CharListEntry* entries = list->Ptr();
    // A list as the build leaves it holds its characters in name order:
    // then the ranks alone place the entries, each group keeping its order.
    bool byName = true;
    const CharListEntry* previous = nullptr;
    for (uint32_t i = 0; i < count && byName; ++i) {
        if (rank[i] == TYPE_RANK_EMPTY)
            continue;
        byName = !previous || StrCmp(previous->record.name, entries[i].record.name) <= 0;
        previous = &entries[i];
    }
    if (byName) {
        uint32_t placed = 0;
        for (uint8_t group = 0; group <= TYPE_RANK_EMPTY; ++group)
            for (uint32_t i = 0; i < count; ++i)
                if (rank[i] == group)
                    order[placed++] = uint8_t(i);
    } else {
        std::sort(order, order + count, [&](uint8_t a, uint8_t b) {
            if (rank[a] != rank[b])
                return rank[a] < rank[b];
            return rank[a] < TYPE_RANK_EMPTY &&
                   StrCmp(entries[a].record.name, entries[b].record.name) < 0;
        });
    }
    PermuteShort(entries, order, count);
}

bool NameBefore(const CharListEntry& a, const CharListEntry& b) {
    return StrCmp(a.record.name, b.record.name) < 0;
}

}  // namespace

bool UiChListIsNamed(const CharListEntry& entry) {
    return entry.record.name[0] != 0;
}

uint32_t UiChListBuild(TArray<CharListEntry>* list, uint32_t slotCount) {
    ASSERT_TEXT(list, "list");
    // One array for every entry: the records and the empty slots. The
    // records are read straight into it.
    const unsigned records = GcApiGetCharacterCount();
    const unsigned held = list->Count();
    list->SetCount(held + records > slotCount ? held + records : slotCount, held + records);
    CharListEntry* entries = list->Ptr();
    unsigned characters = held;
    for (unsigned n = 0; n < records; ++n) {
        CharListEntry& entry = entries[characters];
        if (!GcApiGetCharacter(n, &entry.record) || entry.record.status ||
            !RecordReadable(entry.record))
            continue;
        entry.index = -1;
        ++characters;
    }
    list->SetCount(characters);
    if (characters <= CH_LIST_SHORT) {
        uint8_t order[CH_LIST_SHORT] = {};
        for (uint32_t i = 0; i < characters; ++i)
            order[i] = uint8_t(i);
        std::sort(order, order + characters, [entries](uint8_t a, uint8_t b) {
            return StrCmp(entries[a].record.name, entries[b].record.name) < 0;
        });
        PermuteShort(entries, order, characters);
    } else {
        std::sort(entries, entries + characters, NameBefore);
    }
    const CharListEntry empty{-1, {}};
    while (list->Count() < slotCount)
        list->Add(empty);
    return characters;
}

bool UiChListApplyOrder(TArray<CharListEntry>* list) {
    ASSERT_TEXT(list, "list");
    const uint32_t count = list->Count();
    uint8_t stored[ORDER_MAX_SLOTS];
    const uint32_t length = StoredOrder(stored, std::min(count, ORDER_MAX_SLOTS));
    // A slot beyond the byte string's reach is never stored, so never used.
    // One bit per slot.
    uint64_t used[(ORDER_MAX_SLOTS + 63) / 64] = {};
    const auto isUsed = [&used](uint32_t slot) {
        return (used[slot / 64] >> (slot % 64) & 1) != 0;
    };
    bool consistent = true;
    for (uint32_t k = 0; k < length; ++k) {
        const uint32_t slot = uint32_t(stored[k]) - 1;
        if (stored[k] < STORED_SLOT_LIMIT && slot < count && !isUsed(slot)) {
            (*list)[k].index = int32_t(slot);
            used[slot / 64] |= uint64_t(1) << (slot % 64);
        } else {
            consistent = false;
        }
    }
    uint32_t cursor = 0;
    for (uint32_t k = 0; k < count; ++k) {
        CharListEntry& entry = (*list)[k];
        if (entry.index != -1)
            continue;
        while (cursor < count && cursor < ORDER_MAX_SLOTS && isUsed(cursor))
            ++cursor;
        entry.index = int32_t(cursor++);
    }
    return consistent;
}

void UiChListStoreOrder(const TArray<CharListEntry>& list) {
    const uint32_t count = list.Count();
    // Zero bytes end the string: one pair more than the list, rounded up.
    TArray<char16_t> units;
    units.SetCount((count + (count & 1) + 2) / 2);
    std::memset(units.Ptr(), 0, units.Count() * sizeof(char16_t));
    for (uint32_t k = 0; k < count && UiChListIsNamed(list[k]); ++k) {
        const int32_t index = list[k].index;
        if (index < 0 || uint32_t(index) > count || uint32_t(index) >= ORDER_MAX_SLOTS) {
            LogMsg(LOG_ERROR,
                   u"Character list: \"%s\" has slot %d beyond the list of %u; the slot order is "
                   u"not stored",
                   list[k].record.name, index, count);
            return;
        }
        const uint8_t byte = uint8_t(index + 1);
        units[k / 2] = char16_t(k & 1 ? units[k / 2] | byte << 8 : byte);
    }
    if (PrefIsInitialized())
        PrefSetString(PREF_STRING_SLOT_ORDER, units.Ptr());
}

void UiChListSort(TArray<CharListEntry>* list, uint32_t order) {
    ASSERT_TEXT(list, "list");
    CharListEntry* first = list->Ptr();
    CharListEntry* last = first + list->Count();
    switch (order) {
        case UI_CH_LIST_SORT_SLOT:
            if (!UiChListApplyOrder(list))
                UiChListStoreOrder(*list);
            std::sort(first, last, [](const CharListEntry& a, const CharListEntry& b) {
                return uint32_t(a.index) < uint32_t(b.index);
            });
            break;
        case UI_CH_LIST_SORT_TYPE:
            if (list->Count() <= CH_LIST_SHORT)
                TypeSortShort(list);
            else
                std::sort(first, last, TypeBefore);
            break;
        default:
            break;
    }
}

void UiChListDeleted(const char16_t* name, uint32_t slotCount) {
    ASSERT_TEXT(name, "name");
    TArray<CharListEntry> list;
    CharListEntry deleted{-1, {}};
    StrCopy(deleted.record.name, name, NAME_UNITS);
    list.Add(deleted);
    UiChListBuild(&list, slotCount);
    UiChListApplyOrder(&list);
    for (uint32_t k = 0; k < list.Count(); ++k)
        if (!StrCmp(list[k].record.name, name)) {
            list.Delete(k);  // later entries move up
            break;
        }
    UiChListStoreOrder(list);
}
