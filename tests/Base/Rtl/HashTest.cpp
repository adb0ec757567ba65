/*
 * Checks the string and byte hashes against fixed values, then the intrusive hash table built on
 * such hashes. An entry carries its own THashLink, which puts it in two lists at once: the list of
 * the slot its hash selects, used by Find, and a full list that gives iteration its order. Adding
 * to a crowded slot may double the slot count and spread the entries again, so many tests choose
 * hashes by hand to steer which slot fills. The helpers walk both lists and compare them with the
 * table's own count, which exposes an entry lost from either one.
 */
#include "Base/Rtl/Hash.h"

#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The link is a member, so destroying an entry takes it out of its table. ValTable is told which
// member to use, since the table finds its links inside the entries.
struct CValEntry : THashKeyVal<uint32_t> {
    explicit CValEntry(uint32_t key) : THashKeyVal(key) {}
    THashLink<CValEntry> m_link;
};
using ValTable = THashDeclare<CValEntry, &CValEntry::m_link>;

// Keys hash to themselves, and key compares are counted.
struct CCountingEntry {
    static int s_compares;
    static uint32_t GetHash(uint32_t key) {
        return key;
    }
    bool KeyEquals(uint32_t key) const {
        ++s_compares;
        return key == m_key;
    }
    // Stays 0 in the tests that pass a hash to Add themselves: the table files the entry under
    // that hash, whatever the key says.
    uint32_t m_key = 0;
    THashLink<CCountingEntry> m_link;
};
int CCountingEntry::s_compares = 0;

// Every entry sits in the slot its hash names, and the slots hold them all.
template <class T>
void ExpectConsistent(const THash<T>& table, size_t entries) {
    size_t inSlots = 0;
    for (unsigned slot = 0; slot < table.SlotCount(); ++slot) {
        const TList<T>& list = table.SlotList(slot);
        for (T* e = list.Head(); e; e = list.Next(e)) {
            // The mask works as a remainder because the slot count is a power of two: hash 27 with
            // 16 slots gives 27 & 15 = 11.
            ASSERT_EQ(table.EntryHash(e) & (table.SlotCount() - 1), slot);
            ++inSlots;
        }
    }
    EXPECT_EQ(inSlots, entries);
    size_t inFull = 0;
    for (T* e : table) {
        (void)e;
        ++inFull;
    }
    EXPECT_EQ(inFull, entries);
    EXPECT_EQ(table.Count(), entries);
}

// Gives the hashes of one slot in list order, so a test can check both which entries share the
// slot and how they are arranged.
template <class T>
std::vector<uint32_t> SlotHashes(const THash<T>& table, unsigned slot) {
    std::vector<uint32_t> hashes;
    const TList<T>& list = table.SlotList(slot);
    for (T* e = list.Head(); e; e = list.Next(e))
        hashes.push_back(table.EntryHash(e));
    return hashes;
}

}  // namespace

// ---------------------------------------------------------------------------
// Hash functions

struct StrHashCase {
    const char* text;
    uint32_t hash;   // StrHash
    uint32_t hashI;  // StrHashI
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the text of a failing
// case instead of the raw bytes of the struct.
void PrintTo(const StrHashCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class HashStr : public ::testing::TestWithParam<StrHashCase> {};

TEST_P(HashStr, KnownValues) {
    const StrHashCase& c = GetParam();
    EXPECT_EQ(StrHash(c.text), c.hash);
    EXPECT_EQ(StrHashI(c.text), c.hashI);
    // Wide text of the same ASCII characters hashes the same.
    std::u16string wide(c.text, c.text + std::char_traits<char>::length(c.text));
    bool ascii = true;
    for (const char* p = c.text; *p; ++p)
        ascii = ascii && static_cast<unsigned char>(*p) < 0x80;
    // Text with higher bytes is left out: a narrow 0x80 counts as negative while a wide character
    // does not, so the two forms need not agree.
    if (ascii) {
        EXPECT_EQ(StrHash(wide.c_str()), c.hash);
        EXPECT_EQ(StrHashI(wide.c_str()), c.hashI);
    }
}

// Folding goes to upper case: StrHashI of "abc" is 887780392, the same as StrHash of "ABC".
INSTANTIATE_TEST_SUITE_P(HashKnown, HashStr,
                         ::testing::Values(StrHashCase{"", 844963502, 844963502},
                                           StrHashCase{"a", 1526872415, 1526871743},
                                           StrHashCase{"abc", 887779784, 887780392},
                                           StrHashCase{"ABC", 887780392, 887780392},
                                           StrHashCase{"Hello, world", 4284213930u, 202568138},
                                           // Narrow bytes above 0x7f count as negative.
                                           StrHashCase{"\x80\xff", 731141956, 731141956}));

TEST(HashStr, WideCharactersAreUnsignedAndLimitsApply) {
    EXPECT_EQ(StrHash(u"\u00e9\uffff"), 2863929896u);
    EXPECT_EQ(StrHash("abcdef", 3), StrHash("abc"));
    EXPECT_EQ(StrHash(u"abcdef", 3), StrHash(u"abc"));
    EXPECT_EQ(StrHash("abc", 0), 844963502u);
    // A null string hashes like an empty one. The cast picks the narrow overload, which a bare
    // nullptr could not do.
    EXPECT_EQ(StrHash(static_cast<const char*>(nullptr)), 844963502u);
    EXPECT_NE(StrHash("abc"), StrHash("ABC"));
    EXPECT_EQ(StrHashI(u"aBc"), StrHashI(u"AbC"));
    // Only a-z fold: a byte that folds in other code pages does not.
    EXPECT_NE(StrHashI(u"\u00e9"), StrHashI(u"\u00c9"));
}

TEST(HashBytes, TableAndFormula) {
    EXPECT_EQ(BYTEHASH_TABLE[0], 0x2eb3c21du);
    EXPECT_EQ(BYTEHASH_TABLE[1], 0xa6f1d482u);
    EXPECT_EQ(BYTEHASH_TABLE[2], 0xbe24628fu);
    EXPECT_EQ(BYTEHASH_TABLE[3], 0x35699e30u);
    // A set drops duplicates, so a single repeated table word would bring the size down to 255.
    std::set<uint32_t> distinct(BYTEHASH_TABLE, BYTEHASH_TABLE + 256);
    EXPECT_EQ(distinct.size(), 256u);

    // Frozen values: every user of the byte hash must keep agreeing.
    EXPECT_EQ(ByteHash(nullptr, 0), 844963502u);
    const uint8_t bytes[] = {0, 1, 2, 3};
    EXPECT_EQ(ByteHash(bytes, 4), 3165483605u);
    EXPECT_EQ(ByteHash("verdant", 7), 2396892910u);
    uint32_t key = 0x12345678;
    EXPECT_EQ(THashKeyVal<uint32_t>::GetHash(key), 3344797160u);

    // A finished hash is also a state to go on from, so data may be hashed in pieces: 4 bytes and
    // then 3 give the same as 7 at once.
    EXPECT_EQ(ByteHashContinue(ByteHash("verd", 4), "ant", 3), ByteHash("verdant", 7));
    CHash32 holder;
    EXPECT_EQ(holder.Add("verdant", 7).Get(), 2396892910u);
    EXPECT_EQ(uint32_t(holder.Add("verdant", 7)), 2396892910u);  // starts afresh each time
}

// ---------------------------------------------------------------------------
// THash

TEST(HashTable, NewTableShape) {
    ValTable table;
    EXPECT_EQ(table.SlotCount(), 8u);
    EXPECT_EQ(table.GrowLimit(), HASH_NO_GROW_LIMIT);
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_EQ(table.Find(5u), nullptr);

    // A slot count given up front sets the starting size and puts no cap on later growth.
    THash<CValEntry> big(&CValEntry::m_link, 2048);
    EXPECT_EQ(big.SlotCount(), 2048u);
    EXPECT_EQ(big.GrowLimit(), HASH_NO_GROW_LIMIT);
}

TEST(HashTable, FifthEntryInOneSlotDoublesFirst) {
    THash<CCountingEntry> table(&CCountingEntry::m_link);
    CCountingEntry entries[6];
    // With 8 slots the mask is 7 and each of these lands in slot 3. With 16 the mask is 15, so 3,
    // 19 and 35 stay in slot 3 while 11, 27 and 43 go to slot 11.
    const uint32_t hashes[] = {3, 11, 19, 27, 35, 43};
    for (int i = 0; i < 4; ++i)
        table.Add(&entries[i], hashes[i]);
    EXPECT_EQ(table.SlotCount(), 8u);
    EXPECT_EQ(SlotHashes(table, 3), (std::vector<uint32_t>{3, 11, 19, 27}));
    // The slot already holds four, so the table doubles before it places the fifth.
    table.Add(&entries[4], hashes[4]);
    EXPECT_EQ(table.SlotCount(), 16u);
    EXPECT_EQ(SlotHashes(table, 3), (std::vector<uint32_t>{3, 19, 35}));
    EXPECT_EQ(SlotHashes(table, 11), (std::vector<uint32_t>{11, 27}));
    table.Add(&entries[5], hashes[5]);  // slot 11 holds 2: no growth
    EXPECT_EQ(table.SlotCount(), 16u);
    ExpectConsistent(table, 6);
    std::vector<uint32_t> order;
    for (CCountingEntry* e : table)
        order.push_back(table.EntryHash(e));
    // Iteration follows the order of adding, which the rebuild of the slots must not disturb.
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 11, 19, 27, 35, 43}));
}

// Past the eager size a table grows with its load, so a large table keeps
// short chains; equal hashes (which no slot count splits) stop doubling it
// once it has more slots than entries; a cap the owner sets holds.
TEST(HashTable, GrowthFollowsTheLoadUnlessCapped) {
    THash<CCountingEntry> table(&CCountingEntry::m_link, 512);
    std::vector<CCountingEntry> entries(12);
    for (auto& e : entries)
        table.Add(&e, 7);
    // The fifth equal hash doubles 512 to 1024. From there twelve entries are far fewer than the
    // slots, so the crowded slot is left as it is.
    EXPECT_EQ(table.SlotCount(), 1024u);
    EXPECT_EQ(SlotHashes(table, 7).size(), 12u);

    std::vector<CCountingEntry> same(3000);
    THash<CCountingEntry> equal(&CCountingEntry::m_link);
    for (auto& e : same)
        equal.Add(&e, 5);
    // The last doubling, from 2048 to 4096, comes once 2048 entries are in. The remaining ones
    // never reach 4096, so the single long chain causes no more growth.
    EXPECT_EQ(equal.SlotCount(), 4096u) << "doubled only while entries >= slots";

    const uint32_t count = 100000;
    std::vector<std::unique_ptr<CValEntry>> many;
    ValTable large;
    ValTable capped;
    capped.SetGrowLimit(1024);
    for (uint32_t i = 0; i < count; ++i) {
        // The multiplier is odd, so although the product wraps at 32 bits, each i still gets a key
        // of its own.
        many.push_back(std::make_unique<CValEntry>(i * 2654435761u));
        large.Add(many.back().get());
    }
    size_t longest = 0;
    for (unsigned slot = 0; slot < large.SlotCount(); ++slot)
        longest = std::max(longest, SlotHashes(large, slot).size());
    EXPECT_GE(large.SlotCount(), count / HASH_CROWDED_SLOT);
    // At this size a doubling needs at least as many entries as slots, so the result cannot exceed
    // twice the entry count.
    EXPECT_LE(large.SlotCount(), 2 * count);
    EXPECT_LE(longest, 16u) << "slots " << large.SlotCount();
    ExpectConsistent(large, count);
    for (uint32_t i = 0; i < count; i += 997)
        ASSERT_EQ(large.Find(i * 2654435761u), many[i].get());

    // An entry has one link and can be in one table at a time, so the large table gives them up
    // before the capped one takes them.
    large.UnlinkAll();
    for (auto& e : many)
        capped.Add(e.get());
    // The cap wins over the load: 100000 entries in 1024 slots make chains of about 98.
    EXPECT_EQ(capped.SlotCount(), 1024u);
    EXPECT_EQ(capped.GrowLimit(), 1024u);
}

TEST(HashTable, AddFindRemoveAcrossResizes) {
    ValTable table;
    std::vector<std::unique_ptr<CValEntry>> entries;
    for (uint32_t i = 0; i < 3000; ++i) {
        entries.push_back(std::make_unique<CValEntry>(i * 7919));
        table.Add(entries.back().get());
    }
    EXPECT_GT(table.SlotCount(), 8u);
    // 3000 entries are too few to double a table of 4096 slots, whatever the chains look like.
    EXPECT_LE(table.SlotCount(), 4096u);
    ExpectConsistent(table, entries.size());
    for (auto& e : entries)
        ASSERT_EQ(table.Find(e->GetKey()), e.get());
    EXPECT_EQ(table.Find(5u), nullptr);

    // Destroying an entry removes it; the slot count never shrinks.
    unsigned slots = table.SlotCount();
    for (size_t i = 0; i < entries.size(); i += 2)
        entries[i].reset();
    for (size_t i = 0; i < entries.size(); ++i) {
        uint32_t key = uint32_t(i) * 7919;
        // Entries at even indexes were destroyed, so their keys must be gone, while the odd ones
        // must still be found through the same slots.
        ASSERT_EQ(table.Find(key), i % 2 ? entries[i].get() : nullptr);
    }
    EXPECT_EQ(table.SlotCount(), slots);
    ExpectConsistent(table, entries.size() / 2);

    table.Unlink(entries[1].get());
    EXPECT_EQ(table.Find(7919u), nullptr);
    EXPECT_FALSE(entries[1]->m_link.IsLinked());
}

TEST(HashTable, EarlierEqualKeyShadowsLater) {
    ValTable table;
    CValEntry first(42), second(42);
    table.Add(&first);
    table.Add(&second);
    // Equal keys are accepted side by side. Find stops at the one added first, and taking that one
    // out uncovers the next.
    EXPECT_EQ(table.Find(42u), &first);
    first.m_link.Unlink();
    EXPECT_EQ(table.Find(42u), &second);
}

TEST(HashTable, FindComparesKeysOnlyOnHashMatch) {
    THash<CCountingEntry> table(&CCountingEntry::m_link);
    CCountingEntry a, b;
    a.m_key = 1;
    b.m_key = 9;
    table.Add(&a, 1);
    table.Add(&b, 9);  // same slot, other hash
    // The counter is static and shared between tests, so it starts from zero here. Hashes 1 and 9
    // both fall in slot 1 of 8, yet Find(9) passes over the first entry by its stored hash and
    // compares one key.
    CCountingEntry::s_compares = 0;
    EXPECT_EQ(table.Find(2u), nullptr);  // empty slot
    EXPECT_EQ(CCountingEntry::s_compares, 0);
    EXPECT_EQ(table.Find(9u), &b);
    EXPECT_EQ(CCountingEntry::s_compares, 1);
}

TEST(HashTable, MoveToTailAndSetSlotCount) {
    ValTable table;
    CValEntry a(1), b(2), c(3);
    table.Add(&a);
    table.Add(&b);
    table.Add(&c);
    table.MoveToTail(&a);
    table.MoveToTail(&a);  // already last
    std::vector<uint32_t> keys;
    for (CValEntry* e : table)
        keys.push_back(e->GetKey());
    EXPECT_EQ(keys, (std::vector<uint32_t>{2, 3, 1}));

    // The address of the first slot list stands in for the whole array: if the slots were rebuilt,
    // it would be expected to move.
    const TList<CValEntry>* slots = &table.SlotList(0);
    table.SetSlotCount(8);  // unchanged: nothing rebuilt
    EXPECT_EQ(&table.SlotList(0), slots);
    table.SetSlotCount(64);
    EXPECT_EQ(table.SlotCount(), 64u);
    ExpectConsistent(table, 3);
    EXPECT_EQ(table.Find(3u), &c);
    table.SetSlotCount(2);  // shrinking on request keeps every entry
    ExpectConsistent(table, 3);
    EXPECT_EQ(table.Find(1u), &a);
}

// The entry count that the growth past the eager size reads: every way an
// entry leaves the table counts it out, and nothing else moves it.
TEST(HashTable, CountFollowsEveryWayOut) {
    constexpr unsigned kSlots = 2 * HASH_EAGER_GROW_SLOTS;
    THash<CCountingEntry> table(&CCountingEntry::m_link, kSlots);
    THash<CCountingEntry> other(&CCountingEntry::m_link);
    std::vector<CCountingEntry> entries(kSlots);
    for (uint32_t i = 0; i < kSlots; ++i)
        table.Add(&entries[i], i);  // one a slot
    auto loose = std::make_unique<CCountingEntry>();
    table.Add(loose.get(), kSlots + 1);
    ExpectConsistent(table, kSlots + 1);

    // The table starts at kSlots + 1. Four entries leave: 1, 2, the loose one, and 3, which goes
    // to the other table. Unlinking twice, adding again, moving to the tail and setting the same
    // slot count change nothing, which leaves kSlots - 3.
    table.Unlink(&entries[1]);
    entries[2].m_link.Unlink();
    entries[2].m_link.Unlink();  // already out
    loose.reset();               // its destructor
    other.Add(&entries[3], 3);   // moved to another table
    table.Add(&entries[4], 4);   // added again: still one entry
    table.MoveToTail(&entries[5]);
    table.SetSlotCount(kSlots);
    ExpectConsistent(table, kSlots - 3);
    EXPECT_EQ(other.Count(), 1u);

    // Slot 0 crowded: no doubling while the entries are short of the slots,
    // doubling once they reach them.
    std::vector<CCountingEntry> crowd(5);
    // Multiples of kSlots fall in slot 0 beside entry 0, so these three bring it to four entries
    // without growth and raise the count to kSlots.
    for (uint32_t j = 0; j < 3; ++j)
        table.Add(&crowd[j], (j + 1) * kSlots);
    EXPECT_EQ(table.Count(), kSlots);
    // Brings the count to kSlots - 1, so the next add meets a crowded slot but too few entries.
    // That add restores the count to kSlots, and the one after it doubles the table.
    table.Unlink(&entries[6]);
    table.Add(&crowd[3], 4 * kSlots);
    EXPECT_EQ(table.SlotCount(), kSlots) << "one short";
    table.Add(&crowd[4], 5 * kSlots);
    EXPECT_EQ(table.SlotCount(), 2 * kSlots);
    ExpectConsistent(table, kSlots + 1);

    table.UnlinkAll();
    EXPECT_EQ(table.Count(), 0u);
    {
        // Entries outliving their table leave it alone when they go.
        THash<CCountingEntry> brief(&CCountingEntry::m_link);
        brief.Add(&entries[7], 7);
        EXPECT_EQ(brief.Count(), 1u);
    }
    entries[7].m_link.Unlink();
    // DeleteAll deletes what the table holds, so the vector's elements had to be unlinked first.
    // These new ones are made singly on the heap for it.
    for (uint32_t i = 0; i < 10; ++i)
        table.Add(new CCountingEntry, i);
    table.DeleteAll();
    EXPECT_EQ(table.Count(), 0u);
    other.UnlinkAll();
}

TEST(HashTable, DestroyingTheTableUnlinksEntries) {
    CValEntry a(1), b(2);
    {
        ValTable table;
        table.Add(&a);
        table.Add(&b);
    }
    EXPECT_FALSE(a.m_link.IsLinked());
    // The slot link is checked on its own because an entry sits in two lists. One left joined
    // would still point into the destroyed table when the entry itself goes.
    EXPECT_FALSE(a.m_link.m_linkToSlot.IsLinked());
    EXPECT_FALSE(b.m_link.IsLinked());
}

TEST(HashTable, DeleteAllFreesOwnedEntries) {
    ValTable table;
    for (uint32_t i = 0; i < 20; ++i)
        table.Add(new CValEntry(i));
    table.DeleteAll();  // the run's leak check covers the entries
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_EQ(table.Find(3u), nullptr);
}

// The second template argument turns on case folding, for the hash and the comparison alike.
// Folding in just one of them would make "ALPHA" miss "Alpha".
struct CWideNoCase : THashKeyStr<char16_t, true> {
    explicit CWideNoCase(const char16_t* name) : THashKeyStr(name) {}
    THashLink<CWideNoCase> m_link;
};

struct CNarrowExact : THashKeyStr<char> {
    explicit CNarrowExact(const char* name) : THashKeyStr(name) {}
    THashLink<CNarrowExact> m_link;
};

struct CBorrowed : THashKey<char> {
    explicit CBorrowed(const char* name) : THashKey(name) {}
    THashLink<CBorrowed> m_link;
};

TEST(HashStringKeys, CaseRulesAndOwnership) {
    THashDeclare<CWideNoCase, &CWideNoCase::m_link> wide;
    char16_t name[] = u"Alpha";
    auto* alpha = new CWideNoCase(name);
    name[0] = u'X';  // the entry keeps its own copy
    wide.Add(alpha);
    wide.Add(new CWideNoCase(u"beta"));
    EXPECT_EQ(wide.Find(u"ALPHA"), alpha);
    EXPECT_EQ(wide.Find(u"alpha"), alpha);
    EXPECT_EQ(wide.Find(u"Xlpha"), nullptr);
    EXPECT_NE(wide.Find(u"BETA"), nullptr);
    wide.DeleteAll();

    THashDeclare<CNarrowExact, &CNarrowExact::m_link> narrow;
    CNarrowExact exact("Alpha");
    narrow.Add(&exact);
    EXPECT_EQ(narrow.Find("Alpha"), &exact);
    EXPECT_EQ(narrow.Find("alpha"), nullptr);
    // The slot was chosen from the hash of the old name, so the entry leaves the table before its
    // name changes. Renamed in place, it would stay filed under "Alpha" and Find("Gamma") could
    // miss it.
    exact.m_link.Unlink();
    exact.SetString("Gamma");
    narrow.Add(&exact);
    EXPECT_EQ(narrow.Find("Gamma"), &exact);

    THashDeclare<CBorrowed, &CBorrowed::m_link> borrowed;
    CBorrowed entry("delta");
    borrowed.Add(&entry);
    EXPECT_EQ(borrowed.Find("delta"), &entry);
    EXPECT_EQ(borrowed.Find("Delta"), nullptr);
    // Wrapping one side in std::string compares the characters instead of the two pointers.
    EXPECT_EQ(entry.GetString(), std::string("delta"));
}

TEST(HashTableDeathTest, Misuse) {
    ValTable table;
    // 12 & 11 is 8, so the power-of-two check fails. Both 1 and 0 would pass that check, which is
    // why the lower bound of 2 is asserted separately.
    EXPECT_DEATH(table.SetSlotCount(12), Literal("!(count & (count - 1))"));
    EXPECT_DEATH(table.SetSlotCount(1), Literal("count >= 2"));
    EXPECT_DEATH(table.SetSlotCount(0), Literal("count >= 2"));
    CValEntry loose(1);
    EXPECT_DEATH(table.MoveToTail(&loose), Literal("link.m_linkToFull.IsLinked()"));
    table.Add(&loose);
    // Entries already in the table were linked through the old offset, so it may change only while
    // the table is empty.
    EXPECT_DEATH(table.SetLinkOffset(0), Literal("!m_fullList.Head()"));
    // Null data is accepted just with a length of zero, where there is nothing to read.
    EXPECT_DEATH(ByteHash(nullptr, 3), Literal("data || !bytes"));
}
