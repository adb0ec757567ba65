// The PvP unlock store: the live list of unlocked indices with their own
// modifier words, single adds and removes, and the full list that arrives in
// pieces (pending) and replaces the live one at its end.
//
// The committed list is sorted and deduplicated here (a later piece for the
// same index wins), so lookups never depend on the order the server sent.
// Data words of replaced entries are compacted once they outnumber the words
// in use, so a long session of changes does not grow the array without end.
#include "Vh/Account/AccountCli.h"
#include "Vh/Account/AcctCliInt.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Item/ItemCli.h"

#include <algorithm>

using namespace AccountClient;

namespace {

// Size of the stack buffer in Add. Both Add and AddPending assert that a record's word count stays
// within it.
constexpr unsigned UNLOCK_WORDS_MAX = 64;
constexpr unsigned COMPACT_SLACK = 64;  // dead words tolerated before compacting

// Gives the first position whose index is not below unlockIndex, or Count() when there is none, so
// the result is also the place to insert. It relies on sorted entries: that holds for the live
// list, but not for the pending one before Commit has sorted it.
unsigned EntrySearch(const TArray<UnlockEntry>& entries, uint32_t unlockIndex) {
    return LowerBound(entries, &UnlockEntry::unlockIndex, unlockIndex);
}

// The result points into the entry array, so it is good only until the list next changes. Null
// means that the index has no entry.
const UnlockEntry* EntryFind(const UnlockCopy& copy, uint32_t unlockIndex) {
    unsigned at = EntrySearch(copy.entries, unlockIndex);
    return at < copy.entries.Count() && copy.entries[at].unlockIndex == unlockIndex
               ? &copy.entries[at]
               : nullptr;
}

// Rewrites the data words so that they hold only the entries' words, in
// entry order.
void Compact(UnlockCopy* copy) {
    // The words go to a fresh array because entry order need not match data order; moving them
    // within one array could overwrite words that a later entry still has to copy.
    TArray<uint32_t> data(64);
    for (UnlockEntry& entry : copy->entries) {
        // The new offset waits in a local because entry.dataOffset must still name the old place
        // while the words are copied.
        uint32_t offset = data.Count();
        if (entry.count)
            data.Append(copy->data.Ptr() + entry.dataOffset, entry.count);
        entry.dataOffset = offset;
    }
    copy->data = std::move(data);
}

// Removing or resizing an entry leaves its old words behind in the data. Their number is not
// tracked; it shows as the gap between the array's length and the sum of the entries' counts.
void CompactIfSparse(UnlockCopy* copy) {
    uint64_t used = 0;
    for (const UnlockEntry& entry : copy->entries)
        used += entry.count;
    // With 100 words in use, compaction starts once the array holds more than 264; with none in
    // use, above 64. The sum is 64-bit, so doubling it does not wrap.
    if (copy->data.Count() > 2 * used + COMPACT_SLACK)
        Compact(copy);
}

// Valid indices run from 0 to ITEM_PVP_UNLOCK_COUNT - 1. The callers ask before they touch the set
// or the entries, and drop a refused record whole.
bool IndexAccepted(uint32_t msgId, uint32_t unlockIndex) {
    if (unlockIndex < ITEM_PVP_UNLOCK_COUNT)
        return true;
    Refuse(msgId, "unlock index outside the unlock table", unlockIndex);
    return false;
}

// Composes the texts from the unlock's own words when it is live, otherwise from the modifiers in
// the constant table. The results are StrDup copies that the caller has to free; an absent or
// empty text comes back as null.
void Describe(uint32_t unlockIndex, uint32_t textFlags, char16_t** name, char16_t** description) {
    const UnlockCopy& live = Context()->unlocks.live;
    const uint32_t* words;
    uint32_t count;
    // The set and the entry list change together, so a set bit without an entry is a broken store
    // and not a case to handle.
    if (live.set.BitTest(unlockIndex)) {
        const UnlockEntry* entry = EntryFind(live, unlockIndex);
        ASSERT_TEXT(entry, "unlock");
        words = entry->count ? live.data.Ptr() + entry->dataOffset : nullptr;
        count = entry->count;
    } else {
        const ConstPvpUnlock* row = ConstItemPvpGetUnlock(unlockIndex);
        words = row->modifiers;
        count = row->modifierCount;
    }
    const char16_t* composedName = nullptr;
    const char16_t* composedDescription = nullptr;
    ItemCliGetPvpUnlockText(unlockIndex, textFlags, count, words, &composedName,
                            &composedDescription);
    *name = composedName && *composedName ? StrDup(composedName) : nullptr;
    *description =
        composedDescription && *composedDescription ? StrDup(composedDescription) : nullptr;
}

// 25: unlockIndex, silent, count and the words.
void Add(const void* record) {
    // Field 0 holds the message id that UnlockRecv switches on, so the payload starts at field 1.
    const uint32_t unlockIndex = CharMsgRecU32(record, 1);
    if (!IndexAccepted(25, unlockIndex))
        return;
    const uint32_t silent = CharMsgRecU32(record, 2);
    const uint32_t count = CharMsgRecU32(record, 3);
    ASSERT_TEXT(count <= UNLOCK_WORDS_MAX, "the message layer bounds the word count");
    uint32_t words[UNLOCK_WORDS_MAX];
    // The words follow id, index, silent and count: a count of 3 reads fields 4, 5 and 6.
    for (uint32_t i = 0; i < count; ++i)
        words[i] = CharMsgRecU32(record, 4 + i);

    UnlockCopy& live = Context()->unlocks.live;
    live.set.SetBit(unlockIndex, true);
    unsigned at = EntrySearch(live.entries, unlockIndex);
    if (at < live.entries.Count() && live.entries[at].unlockIndex == unlockIndex) {
        UnlockEntry& entry = live.entries[at];
        // An equal count lets the new words overwrite the old ones in place, which leaves no dead
        // words and needs no compaction.
        if (entry.count == count) {
            if (count)
                memcpy(live.data.Ptr() + entry.dataOffset, words, 4 * count);
        } else {
            // The new words go to the end and the old ones become dead. An entry of 3 words at
            // offset 10, resized to 5 while the array holds 50, gets offset 50; the array grows to
            // 55 and words 10 to 12 are dead. The offset has to be taken before the append.
            entry.dataOffset = live.data.Count();
            entry.count = count;
            live.data.Append(words, count);
            // Must follow the append: Compact copies from the entry's new offset, where the words
            // have to be in place already.
            CompactIfSparse(&live);
        }
    } else {
        // Inserting at the search position keeps the list sorted. The offset is the array's length
        // before the words are appended.
        live.entries.Insert(at, UnlockEntry{unlockIndex, live.data.Count(), count});
        live.data.Append(words, count);
    }

    // A silent add changes the store just the same; it only skips the text and the broadcast.
    if (silent)
        return;
    char16_t* name = nullptr;
    char16_t* description = nullptr;
    Describe(unlockIndex, 1, &name, &description);
    // The message is on the stack and its texts are freed right after the broadcast, so a listener
    // that keeps them has to copy them.
    const AccountUnlockMsg msg{unlockIndex, name, description,
                               ConstItemPvpGetUnlock(unlockIndex)->fileId};
    FrameBroadcastMsg(FRAME_MSG_GAME + ACCOUNT_UI_UNLOCK_CHANGED, reinterpret_cast<uintptr_t>(&msg),
                      0);
    MemFree(name);
    MemFree(description);
}

// 17: unlockIndex.
void Remove(const void* record) {
    const uint32_t unlockIndex = CharMsgRecU32(record, 1);
    if (!IndexAccepted(17, unlockIndex))
        return;
    UnlockCopy& live = Context()->unlocks.live;
    // Only the live list is looked at. Removing an index that is not unlocked does nothing and
    // sends no broadcast, and a pending entry for it stays.
    if (!live.set.BitTest(unlockIndex))
        return;
    live.set.SetBit(unlockIndex, false);
    unsigned at = EntrySearch(live.entries, unlockIndex);
    ASSERT_TEXT(at < live.entries.Count() && live.entries[at].unlockIndex == unlockIndex,
                "deleted");
    // Deletes the entry record only; its words stay in the data until a compaction drops them.
    live.entries.Delete(at);
    CompactIfSparse(&live);
    FrameBroadcastWords(ACCOUNT_UI_UNLOCK_REMOVED, {unlockIndex});
}

// 26: unlockIndex, count and the words.
void AddPending(const void* record) {
    const uint32_t unlockIndex = CharMsgRecU32(record, 1);
    if (!IndexAccepted(26, unlockIndex))
        return;
    const uint32_t count = CharMsgRecU32(record, 2);
    ASSERT_TEXT(count <= UNLOCK_WORDS_MAX, "the message layer bounds the word count");
    UnlockCopy& pending = Context()->unlocks.pending;
    pending.set.SetBit(unlockIndex, true);
    // Pieces are kept in arrival order, repeats included, and Commit sorts them out. The offset is
    // read before the words are added.
    pending.entries.Add(UnlockEntry{unlockIndex, pending.data.Count(), count});
    for (uint32_t i = 0; i < count; ++i)
        pending.data.Add(CharMsgRecU32(record, 3 + i));
}

// 27: the pending list, sorted, without repeats and compacted, becomes live.
void Commit() {
    UnlockStore& unlocks = Context()->unlocks;
    UnlockCopy& pending = unlocks.pending;
    // Stable: of two pieces for one index, the later one stays last.
    std::stable_sort(
        pending.entries.begin(), pending.entries.end(),
        [](const UnlockEntry& a, const UnlockEntry& b) { return a.unlockIndex < b.unlockIndex; });
    // Count of entries kept so far and the next slot to write. For sorted indices 3, 3, 7 the
    // second 3 overwrites slot 0, the 7 goes to slot 1, and kept ends at 2.
    unsigned kept = 0;
    for (unsigned i = 0; i < pending.entries.Count(); ++i) {
        if (kept && pending.entries[kept - 1].unlockIndex == pending.entries[i].unlockIndex)
            pending.entries[kept - 1] = pending.entries[i];
        else
            pending.entries[kept++] = pending.entries[i];
    }
    pending.entries.Trim(kept);
    // Drops the words of overwritten repeats while the offsets still refer to the pending data.
    Compact(&pending);

    // Data and entries move as a pair because the offsets mean nothing without their array. With
    // no pending pieces the live list becomes empty.
    unlocks.live.data = std::move(pending.data);
    unlocks.live.entries = std::move(pending.entries);
    unlocks.live.set.SetCount(0);
    unlocks.live.set.Append(pending.set.Ptr(), pending.set.Count());
    // The set was copied, not moved, so without this its bits would carry over into the next list.
    UnlockCopyClear(&pending);
    // Set before the broadcast, so that a listener asking AccountCliUnlocksReceived already gets
    // true.
    unlocks.flags |= UNLOCK_FLAG_RECEIVED;
    FrameBroadcastWords(ACCOUNT_UI_UNLOCKS_RECEIVED, nullptr, 0);
}

}  // namespace

void AccountClient::UnlockCopyClear(UnlockCopy* copy) {
    copy->data.Trim(0);
    copy->entries.Trim(0);
    copy->set.SetCount(0);
}

// Returns 1 for a refused index too. An id other than these four is fatal, so only they may be
// routed here.
uint32_t AccountClient::UnlockRecv(const void* record) {
    switch (CharMsgRecU32(record, 0)) {
        case 17:
            Remove(record);
            break;
        case 25:
            Add(record);
            break;
        case 26:
            AddPending(record);
            break;
        case 27:
            Commit();
            break;
        default:
            FATAL("an unlock message id");
    }
    return 1;
}

// Hands out the live set itself, not a copy: its contents change as unlock messages are handled.
const CBitArray* AccountCliGetUnlockSet() {
    return &Context()->unlocks.live.set;
}

// Becomes true with the first Commit; single adds do not set it.
bool AccountCliUnlocksReceived() {
    return Context()->unlocks.flags & UNLOCK_FLAG_RECEIVED;
}

// Works for locked indices too, using the constant table's modifiers. The caller owns both
// strings, and either can be null.
void AccountCliGetUnlockDesc(uint32_t unlockIndex, uint32_t textFlags, char16_t** name,
                             char16_t** description) {
    ASSERT_TEXT(name && description, "name && description");
    *name = nullptr;
    *description = nullptr;
    ASSERT_TEXT(unlockIndex < ITEM_PVP_UNLOCK_COUNT, "unlockIndex < ITEM_PVP_UNLOCK_COUNT");
    Describe(unlockIndex, textFlags, name, description);
}

// The pointer goes into the live data and may go stale with the next unlock message. An index that
// is locked, out of range or without words gives null and a count of 0.
const uint32_t* AccountCliGetUnlockWords(uint32_t unlockIndex, uint32_t* count) {
    ASSERT_TEXT(count, "count");
    const UnlockCopy& live = Context()->unlocks.live;
    // The range test comes first so that the set is not asked about a bit beyond the table.
    const UnlockEntry* entry = unlockIndex < ITEM_PVP_UNLOCK_COUNT && live.set.BitTest(unlockIndex)
                                   ? EntryFind(live, unlockIndex)
                                   : nullptr;
    *count = entry ? entry->count : 0;
    return entry && entry->count ? live.data.Ptr() + entry->dataOffset : nullptr;
}
