// Intrusive hash tables and the hash functions of the runtime library.
//
// THash keeps one list of all its entries (insertion order, or use order when
// the owner moves entries to the tail) and a power-of-two array of slot
// lists. Every entry embeds a THashLink: the hash value it was added under
// and its links in both lists. Destroying an entry (or unlinking its
// THashLink) takes it out of its table; the table allocates only its slot
// array, never per entry.
//
// Invariants:
// - Every entry of the full list sits in slot (hash & m_slotMask).
// - Count() is the number of entries in the full list: every way out of it
//   (Unlink, UnlinkAll, DeleteAll, an entry's destructor, unlinking its
//   THashLink, adding it to another table) counts the entry out.
// - The slot count is a power of two, at least 2, and only grows: Add
//   doubles it, while twice the count stays within the grow limit (none
//   unless the owner sets one), when the entry's slot already holds 4
//   entries and, past HASH_EAGER_GROW_SLOTS, the table holds at least as
//   many entries as slots.
// - Keys are not checked for duplicates; an earlier entry with an equal key
//   shadows a later one.
//
// Entry types derive from one key class (THashKeyVal, THashKey, THashKeyStr),
// which gives the static GetHash(key) used by Find and KeyEquals(key).
// A key must not change while its entry is in a table.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Starting value of the string and byte hashes; the hash of empty input.
constexpr uint32_t HASH_SEED = 844963502;  // 0x325d1eae

extern const uint32_t STRHASH_TABLE[16];
// Fixed well-mixed words shared by every user of the byte hash (tables and
// the compressor's searches): values hashed anywhere must agree.
extern const uint32_t BYTEHASH_TABLE[256];

// String hashes over the characters before the terminator, at most maxChars
// of them. Narrow characters count as signed bytes, wide ones unsigned. The
// I forms fold 'a'-'z' to upper case first. A null string hashes as empty.
uint32_t StrHash(const char* str, unsigned maxChars = STR_NO_LIMIT);
uint32_t StrHash(const char16_t* str, unsigned maxChars = STR_NO_LIMIT);
uint32_t StrHashI(const char* str, unsigned maxChars = STR_NO_LIMIT);
uint32_t StrHashI(const char16_t* str, unsigned maxChars = STR_NO_LIMIT);

// The byte hash, and the same formula continued from an earlier result (for
// a record hashed in pieces).
uint32_t ByteHashContinue(uint32_t hash, const void* data, size_t bytes);
inline uint32_t ByteHash(const void* data, size_t bytes) {
    return ByteHashContinue(HASH_SEED, data, bytes);
}

// One-word holder of a byte hash.
class CHash32 {
public:
    // Replaces the held value with the byte hash of the bytes (started afresh).
    CHash32& Add(const void* data, size_t bytes) {
        m_hash = ByteHash(data, bytes);
        return *this;
    }
    uint32_t Get() const {
        return m_hash;
    }
    operator uint32_t() const {
        return m_hash;
    }

private:
    uint32_t m_hash = HASH_SEED;
};

// The record every entry embeds. Unlinking it (or destroying it) removes
// the entry from its table.
template <class T>
struct THashLink {
    uint32_t m_hash = 0;
    TLink<T> m_linkToFull;
    TLink<T> m_linkToSlot;
    // The entry count of the table that added the entry; read only while
    // the entry is linked (the table outlives its linked entries).
    unsigned* m_tableCount = nullptr;

    THashLink() = default;
    THashLink(const THashLink&) = delete;
    THashLink& operator=(const THashLink&) = delete;
    ~THashLink() {
        Unlink();
    }

    bool IsLinked() const {
        return m_linkToFull.IsLinked();
    }
    void Unlink() {
        if (m_linkToFull.IsLinked() && m_tableCount)
            --*m_tableCount;
        m_linkToFull.Unlink();
        m_linkToSlot.Unlink();
    }
};

// Key: a plain value, hashed and compared bytewise.
template <class V>
class THashKeyVal {
    static_assert(std::is_trivially_copyable_v<V> && std::has_unique_object_representations_v<V>,
                  "value keys are hashed and compared as bytes, so they must have no padding");

public:
    using KeyType = V;

    THashKeyVal() = default;
    explicit THashKeyVal(const V& key) : m_key(key) {}

    static uint32_t GetHash(const V& key) {
        return ByteHash(&key, sizeof(V));
    }
    uint32_t KeyHash() const {
        return GetHash(m_key);
    }
    bool KeyEquals(const V& key) const {
        // V may itself be a pointer: its own bytes are the key.
        return !std::memcmp(&m_key, &key, sizeof(V));  // NOLINT(bugprone-sizeof-expression)
    }
    const V& GetKey() const {
        return m_key;
    }
    void SetKey(const V& key) {
        m_key = key;
    }

protected:
    V m_key{};
};

// Key: a string kept elsewhere (often inside the entry).
template <class CH>
class THashKey {
public:
    THashKey() = default;
    explicit THashKey(const CH* str) : m_str(str) {}
    THashKey(const THashKey&) = delete;
    THashKey& operator=(const THashKey&) = delete;
    virtual ~THashKey() = default;

    static uint32_t GetHash(const CH* key) {
        return StrHash(key);
    }
    uint32_t KeyHash() const {
        return GetHash(m_str);
    }
    bool KeyEquals(const CH* key) const {
        return !StrCmp(Text(m_str), Text(key));
    }
    const CH* GetString() const {
        return m_str;
    }
    void SetString(const CH* str) {
        m_str = str;
    }

protected:
    static const CH* Text(const CH* str) {
        static const CH s_empty[1] = {};
        return str ? str : s_empty;
    }

    const CH* m_str = nullptr;
};

// Key: the entry's own copy of a string, optionally compared without case
// ('a'-'z' against 'A'-'Z' only). Set the key through this type, not the base.
template <class CH, bool NOCASE = false>
class THashKeyStr : public THashKey<CH> {
public:
    THashKeyStr() = default;
    explicit THashKeyStr(const CH* str) {
        SetString(str);
    }
    ~THashKeyStr() override {
        MemFree(const_cast<CH*>(this->m_str));
    }

    static uint32_t GetHash(const CH* key) {
        return NOCASE ? StrHashI(key) : StrHash(key);
    }
    uint32_t KeyHash() const {
        return GetHash(this->m_str);
    }
    bool KeyEquals(const CH* key) const {
        const CH* a = this->Text(this->m_str);
        const CH* b = this->Text(key);
        return !(NOCASE ? StrCmpI(a, b) : StrCmp(a, b));
    }
    void SetString(const CH* str) {
        CH* copy = str ? StrDup(str) : nullptr;
        MemFree(const_cast<CH*>(this->m_str));
        this->m_str = copy;
    }
};

constexpr unsigned HASH_DEFAULT_SLOTS = 8;
constexpr unsigned HASH_CROWDED_SLOT = 4;  // entries in one slot that make Add double the table
// Up to this many slots one crowded slot is enough to double the table;
// beyond it the table doubles only once it holds as many entries as slots,
// so a table grows with its load and hashes that collide whatever the slot
// count (equal hashes) cannot double it past twice its entries.
constexpr unsigned HASH_EAGER_GROW_SLOTS = 1024;
// The default grow limit: none short of the largest slot count.
constexpr unsigned HASH_NO_GROW_LIMIT = 0x80000000u;

template <class T>
class THash {
public:
    // A table whose link offset is set later (SetLinkOffset).
    THash() = default;
    template <class C>
    explicit THash(THashLink<T> C::*link, unsigned slotCount = HASH_DEFAULT_SLOTS) {
        SetLinkOffset(ListMemberOffset(static_cast<THashLink<T> T::*>(link)), slotCount);
    }
    THash(const THash&) = delete;
    THash& operator=(const THash&) = delete;
    ~THash() {
        m_slotListArray.Destroy();
        m_fullList.UnlinkAll();
    }

    // Sets where entries hold their THashLink and sizes the slot array. A
    // count above the grow limit becomes the limit.
    void SetLinkOffset(unsigned_ptr hashLinkOffset, unsigned slotCount = HASH_DEFAULT_SLOTS) {
        ASSERT_TEXT(!m_fullList.Head(), "!m_fullList.Head()");
        ASSERT_TEXT(!m_slotListArray.Count(), "!m_slotListArray.Count()");
        ASSERT_TEXT(!m_slotMask, "!m_slotMask");
        m_hashLinkOffset = hashLinkOffset;
        m_fullList.SetLinkOffset(hashLinkOffset + offsetof(THashLink<T>, m_linkToFull));
        if (slotCount > m_growLimit)
            m_growLimit = slotCount;
        SetSlotCount(slotCount);
    }

    void SetSlotCount(unsigned count) {
        ASSERT_TEXT(!(count & (count - 1)), "!(count & (count - 1))");
        ASSERT_TEXT(count >= 2, "count >= 2");
        if (m_slotListArray.Count() == count)
            return;
        m_slotMask = count - 1;
        m_slotListArray.Trim(0);
        m_slotListArray.SetCountExact(count);
        unsigned_ptr slotOffset = m_hashLinkOffset + offsetof(THashLink<T>, m_linkToSlot);
        for (TList<T>& slot : m_slotListArray)
            slot.SetLinkOffset(slotOffset);
        for (T* entry : m_fullList)
            m_slotListArray[HashLinkOf(entry)->m_hash & m_slotMask].LinkTail(entry);
    }

    // Links entry at the tail of the table under hash (taking it out of the
    // table it was in, if any).
    void Add(T* entry, uint32_t hash) {
        THashLink<T>& link = *HashLinkOf(entry);
        link.Unlink();
        link.m_hash = hash;
        unsigned slot = hash & m_slotMask;
        uint64_t newCount = 2 * (uint64_t(m_slotMask) + 1);
        if (newCount <= m_growLimit && CountsAtLeast(m_slotListArray[slot], HASH_CROWDED_SLOT) &&
            (newCount <= HASH_EAGER_GROW_SLOTS || m_count >= m_slotMask + 1)) {
            SetSlotCount(unsigned(newCount));
            slot = hash & m_slotMask;
        }
        m_fullList.LinkTail(entry);
        m_slotListArray[slot].LinkTail(entry);
        link.m_tableCount = &m_count;
        ++m_count;
    }
    // Under the hash of the entry's own key.
    void Add(T* entry) {
        Add(entry, entry->KeyHash());
    }

    // First entry added under key's hash whose key equals key.
    template <class K>
    T* Find(const K& key) const {
        return Find(key, T::GetHash(key));
    }
    template <class K>
    T* Find(const K& key, uint32_t hash) const {
        const TList<T>& slot = m_slotListArray[hash & m_slotMask];
        for (T* entry = slot.Head(); entry; entry = slot.Next(entry)) {
            if (HashLinkOf(entry)->m_hash == hash && entry->KeyEquals(key))
                return entry;
        }
        return nullptr;
    }

    // Relinks entry at the tail of the full list (least recently used at the head).
    void MoveToTail(T* entry) {
        THashLink<T>& link = *HashLinkOf(entry);
        ASSERT_TEXT(link.m_linkToFull.IsLinked(), "link.m_linkToFull.IsLinked()");
        if (m_fullList.Tail() != entry)
            m_fullList.LinkTail(entry);
    }

    void Unlink(T* entry) {
        HashLinkOf(entry)->Unlink();
    }
    // Leaves every entry unlinked; frees nothing.
    void UnlinkAll() {
        for (TList<T>& slot : m_slotListArray)
            slot.UnlinkAll();
        m_fullList.UnlinkAll();
        m_count = 0;
    }
    // Deletes every entry (entries made with new), head first.
    void DeleteAll() {
        while (T* entry = m_fullList.Head())
            delete entry;
    }

    // Walk of all entries in insertion (or use) order.
    T* Head() const {
        return m_fullList.Head();
    }
    T* Tail() const {
        return m_fullList.Tail();
    }
    T* Next(const T* entry) const {
        return m_fullList.Next(entry);
    }
    T* Prev(const T* entry) const {
        return m_fullList.Prev(entry);
    }
    typename TList<T>::Iterator begin() const {
        return m_fullList.begin();
    }
    typename TList<T>::Iterator end() const {
        return m_fullList.end();
    }
    bool IsEmpty() const {
        return m_fullList.IsEmpty();
    }
    // Entries in the table.
    unsigned Count() const {
        return m_count;
    }

    uint32_t EntryHash(const T* entry) const {
        return HashLinkOf(entry)->m_hash;
    }
    unsigned SlotCount() const {
        return m_slotListArray.Count();
    }
    unsigned GrowLimit() const {
        return m_growLimit;
    }
    // Caps the slot count Add may double the array to (a power of two);
    // without a cap the table grows with its load.
    void SetGrowLimit(unsigned limit) {
        ASSERT_TEXT(!(limit & (limit - 1)), "the limit is a power of two");
        m_growLimit = limit;
    }
    const TList<T>& SlotList(unsigned index) const {
        return m_slotListArray[index];
    }

private:
    THashLink<T>* HashLinkOf(const T* entry) const {
        return (THashLink<T>*)((unsigned_ptr)entry + m_hashLinkOffset);
    }
    static bool CountsAtLeast(const TList<T>& list, unsigned count) {
        for (T* entry = list.Head(); entry && count; entry = list.Next(entry))
            --count;
        return !count;
    }

    TList<T> m_fullList;
    unsigned_ptr m_hashLinkOffset = LINK_OFFSET_UNINIT;
    TFArray<TList<T>> m_slotListArray;
    unsigned m_slotMask = 0;
    unsigned m_growLimit = HASH_NO_GROW_LIMIT;
    unsigned m_count = 0;  // entries in m_fullList
};

// A table whose entry link is fixed by its declaration:
// THashDeclare<CEntry, &CEntry::m_hashLink> m_table;
template <class T, auto LINK, unsigned SLOTS = HASH_DEFAULT_SLOTS>
class THashDeclare : public THash<T> {
public:
    THashDeclare() : THash<T>(LINK, SLOTS) {}
};
