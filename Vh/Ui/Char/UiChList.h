// The character selection screen's list: one slot per character of the
// account and empty slots up to the account's slot count, built anew for
// every refresh. Each character keeps its slot across sessions through the
// stored slot order (PREF_STRING_SLOT_ORDER, kept with the account on the
// server): its UTF-16 buffer read as bytes, byte k holding 1 + the slot of
// the k-th character in name order, ending at the first zero byte.
//
// Sort orders (PREF_ENUM_CHAR_SORT_ORDER): 0 by the stored slot order, 1 by
// name, 2 PvP characters first, then the others, each by name; characters
// whose summary is not usable follow, empty slots come last.
//
// Invariants:
// - Character records and the stored order are outside data: a record with
//   a summary longer than 64 bytes or a name not ended within 20 units is
//   skipped with a log line; a stored order that is short, repeats a slot or
//   names one beyond the list is an inconsistency, never an error.
// - Event thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Vh/Net/Cli/GcApi.h"

#include <cstdint>

struct CharListEntry {
    int32_t index;  // the slot; -1 until assigned
    GcCharacter record;
};
static_assert(sizeof(CharListEntry) == 136, "a slot and its record");

constexpr uint32_t UI_CH_LIST_SORT_SLOT = 0;
constexpr uint32_t UI_CH_LIST_SORT_NAME = 1;
constexpr uint32_t UI_CH_LIST_SORT_TYPE = 2;
constexpr uint32_t UI_CH_LIST_SORT_ORDERS = 3;

// Whether the entry holds a character.
bool UiChListIsNamed(const CharListEntry& entry);
// Appends the account's characters (records of status 0), sorts the whole
// list by name and appends empty slots up to slotCount, in one allocation
// of the list's array. The number of characters the list held after
// appending them.
uint32_t UiChListBuild(TArray<CharListEntry>* list, uint32_t slotCount);
// Gives each entry its stored slot and the others the lowest free ones;
// false when the stored order was inconsistent.
bool UiChListApplyOrder(TArray<CharListEntry>* list);
// Stores the slots of the list's leading characters as the slot order.
void UiChListStoreOrder(const TArray<CharListEntry>& list);
// Sorts a built list by one of the sort orders (an unknown one sorts by
// name); sort order 0 applies (and, when it was inconsistent, rewrites) the
// stored order first. Sort order 2 reads each summary once for a list of up
// to 32 entries (on the stack), else on every comparison.
void UiChListSort(TArray<CharListEntry>* list, uint32_t order);
// Frees the deleted character's slot in the stored order: the others keep
// theirs.
void UiChListDeleted(const char16_t* name, uint32_t slotCount);
