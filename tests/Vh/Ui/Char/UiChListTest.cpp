// The character list: the build step over the network client's records
// (refused records skipped with a log line), the stored slot order as one
// table of stored strings, the deletion rebuild, the type sort and the
// refusal of a slot the byte string cannot hold.
#include "Vh/Ui/Char/UiChList.h"

#include "Base/Rtl/Str.h"
#include "Vh/Net/Cli/GcSession.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Char/UiChSummary.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Pref/PrefFakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Tests how network character records become a list of slots, and how that list is sorted, stored
// and rebuilt. Tests put records into the shared GcSession and a byte order into the preferences,
// then build and sort, mostly through Sorted, and compare the text from Describe. Byte k of the
// order belongs to the k-th character by name and holds its slot plus one, so {3, 1, 2} puts A in
// slot 2, B in 0 and C in 1. Sorting by slot can rewrite that order, so tests also read it back.
class UiChListTest : public ::testing::Test {
protected:
    // The session outlives a single test, so records left by an earlier one are dropped here. The
    // path is set before PrefStartup so that the startup already sees it.
    void SetUp() override {
        PrefSetLocalPath(u"/nonexistent/vh-ui-chlist-test/Prefs.ini");
        PrefStartup();
        GcSession().characters.SetCount(0);
    }
    void TearDown() override {
        GcSession().characters.SetCount(0);
        PrefReset();
        PrefSetLocalPath(nullptr);
    }
    // The returned reference points into the session's array, so callers finish editing it before
    // they add the next record, which may move the storage.
    static GcCharacter& AddCharacter(const char16_t* name) {
        GcCharacter record{};
        StrCopy(record.name, name, 20);
        GcSession().characters.Add(record);
        return GcSession().characters[GcSession().characters.Count() - 1];
    }
    // Packs two bytes into each UTF-16 unit, low byte first: {3, 1, 2} becomes 0x0103, 0x0002. An
    // odd count leaves the last high byte zero.
    static void SetOrder(const std::vector<uint8_t>& bytes) {
        std::u16string text((bytes.size() + 1) / 2, u'\0');
        for (size_t k = 0; k < bytes.size(); ++k)
            text[k / 2] = char16_t(text[k / 2] | bytes[k] << (k & 1 ? 8 : 0));
        PrefSetString(PREF_STRING_SLOT_ORDER, text.c_str());
    }
    static std::vector<uint8_t> StoredOrder() {
        std::vector<uint8_t> bytes;
        for (const char16_t* unit = PrefGetString(PREF_STRING_SLOT_ORDER); *unit; ++unit) {
            bytes.push_back(uint8_t(*unit & 0xff));
            // A zero high byte marks an odd count, so 0x0002 yields the single byte 2 and ends the
            // order.
            if (!(*unit >> 8))
                break;
            bytes.push_back(uint8_t(*unit >> 8));
        }
        return bytes;
    }
    // The list as "name:slot" ("-" for an empty slot).
    static std::vector<std::string> Describe(const TArray<CharListEntry>& list) {
        std::vector<std::string> out;
        for (uint32_t k = 0; k < list.Count(); ++k) {
            std::string name;
            for (const char16_t* c = list[k].record.name; *c; ++c)
                name += char(*c);
            // An index of -1 means that no slot has been given yet, which is how entries leave the
            // build.
            out.push_back((name.empty() ? "-" : name) + ":" + std::to_string(list[k].index));
        }
        return out;
    }
    // Builds a fresh list on each call, so slots given by one call reach the next only through the
    // stored order.
    static std::vector<std::string> Sorted(uint32_t order, uint32_t slots) {
        TArray<CharListEntry> list;
        UiChListBuild(&list, slots);
        UiChListSort(&list, order);
        return Describe(list);
    }

    // As a member it exists before SetUp starts the preferences and outlasts the PrefReset in
    // TearDown.
    CPrefFakeHost m_prefHost;
};

}  // namespace

TEST_F(UiChListTest, BuildSkipsRefusedRecords) {
    AddCharacter(u"Mara");
    // This status drops the record without a log line; the two lines counted below belong to Big
    // and to the unended name.
    AddCharacter(u"Deleted").status = 3600;
    AddCharacter(u"Big").summaryBytes = 65;
    GcCharacter& unended = AddCharacter(u"");
    // Overwrites the terminator too, so the name has no end within its array.
    for (char16_t& unit : unended.name)
        unit = u'x';
    AddCharacter(u"Cal");
    CLogCapture log;
    TArray<CharListEntry> list;
    // The result counts the accepted characters, while the list itself is padded to the 4 slots
    // asked for.
    EXPECT_EQ(2u, UiChListBuild(&list, 4));
    EXPECT_EQ((std::vector<std::string>{"Cal:-1", "Mara:-1", "-:-1", "-:-1"}), Describe(list));
    const std::vector<std::u16string> lines = log.DrainText();
    ASSERT_EQ(2u, lines.size());
    EXPECT_NE(std::u16string::npos, lines[0].find(u"65 bytes"));
    EXPECT_NE(std::u16string::npos, lines[1].find(u"not ended"));
}

// Characters A, B, C (and D where a case asks) under sort order 0.
TEST_F(UiChListTest, SlotOrderTable) {
    struct Case {
        const char* name;
        std::vector<uint8_t> stored;
        uint32_t slots;
        bool fourth;
        std::vector<std::string> sorted;
        // Equals stored where the sort found no bad byte to replace, even if the order was short
        // or empty.
        std::vector<uint8_t> storedAfter;
    };
    // Usable bytes are honoured first, then the remaining characters take the lowest free slots in
    // name order. For {9, 5} with 5 slots, A's slot 8 does not exist and B keeps slot 4, so A gets
    // 0 and C gets 1, stored as {1, 5, 2}. With a duplicate, the first character by name keeps the
    // slot.
    const Case cases[] = {
        {"empty order: name order", {}, 5, false, {"A:0", "B:1", "C:2", "-:3", "-:4"}, {}},
        {"kept order", {3, 1, 2}, 5, false, {"B:0", "C:1", "A:2", "-:3", "-:4"}, {3, 1, 2}},
        {"duplicate slot: lowest free, rewritten",
         {3, 3},
         5,
         false,
         {"B:0", "C:1", "A:2", "-:3", "-:4"},
         {3, 1, 2}},
        {"too short: free slots, kept", {2}, 5, false, {"B:0", "A:1", "C:2", "-:3", "-:4"}, {2}},
        {"byte of 0x80 or more: rewritten",
         {0x81, 1},
         5,
         false,
         {"B:0", "A:1", "C:2", "-:3", "-:4"},
         {2, 1, 3}},
        {"slot beyond the list: rewritten",
         {9, 5},
         5,
         false,
         {"A:0", "C:1", "-:2", "-:3", "B:4"},
         {1, 5, 2}},
        {"a gap between characters",
         {1, 4, 2},
         5,
         false,
         {"A:0", "C:1", "-:2", "B:3", "-:4"},
         {1, 4, 2}},
        {"more characters than slots", {}, 2, true, {"A:0", "B:1", "C:2", "D:3"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so each case clears the records itself.
        GcSession().characters.SetCount(0);
        // Added out of name order, so a result of A, B, C cannot come from the order of arrival.
        AddCharacter(u"C");
        AddCharacter(u"A");
        AddCharacter(u"B");
        if (c.fourth)
            AddCharacter(u"D");
        SetOrder(c.stored);
        // The sort has to run before the stored order is read, since it does the rewriting.
        EXPECT_EQ(c.sorted, Sorted(UI_CH_LIST_SORT_SLOT, c.slots));
        EXPECT_EQ(c.storedAfter, StoredOrder());
    }
}

TEST_F(UiChListTest, DeletionKeepsTheOtherSlots) {
    AddCharacter(u"A");
    AddCharacter(u"B");
    AddCharacter(u"C");
    EXPECT_EQ((std::vector<std::string>{"A:0", "B:1", "C:2", "-:3", "-:4"}),
              Sorted(UI_CH_LIST_SORT_SLOT, 5));
    // The server has removed A when the screen hears of the deletion.
    GcSession().characters.Delete(0);
    // The rebuild keeps the slots held while A was still listed: B in 1 and C in 2 give {2, 3}.
    // With the order left empty, the next sort would move B and C up to slots 0 and 1.
    UiChListDeleted(u"A", 5);
    EXPECT_EQ((std::vector<uint8_t>{2, 3}), StoredOrder());
    EXPECT_EQ((std::vector<std::string>{"-:0", "B:1", "C:2", "-:3", "-:4"}),
              Sorted(UI_CH_LIST_SORT_SLOT, 5));
    // A new character takes the freed slot.
    AddCharacter(u"Zoe");
    EXPECT_EQ((std::vector<std::string>{"Zoe:0", "B:1", "C:2", "-:3", "-:4"}),
              Sorted(UI_CH_LIST_SORT_SLOT, 5));
}

TEST_F(UiChListTest, NameAndTypeSorts) {
    const auto summary = [](GcCharacter& record, uint32_t pvp) {
        CUiChSummary s;
        UiChSummaryValues values{};
        values.isPvp = pvp;
        values.appearance = 1;
        s.Set(values);
        TArray<uint8_t> bytes;
        record.summaryBytes = s.Encode(&bytes);
        std::memcpy(record.summary, bytes.Ptr(), bytes.Count());
    };
    summary(AddCharacter(u"Anna"), 0);
    GcCharacter& bob = AddCharacter(u"Bob");
    bob.summaryBytes = 3;  // unreadable
    summary(AddCharacter(u"Zed"), 1);
    GcCharacter& cid = AddCharacter(u"Cid");
    summary(cid, 0);
    cid.summary[0] = 3;  // an older version, converted: not usable
    cid.summaryBytes = 33;
    summary(AddCharacter(u"Yan"), 0);
    SetOrder({5, 4, 3, 2, 1});
    // Records with isPvp set come first, then the other readable ones, then those without a usable
    // summary, by name within each group. The indexes stay -1 because this sort gives out no
    // slots, although an order is stored.
    EXPECT_EQ((std::vector<std::string>{"Zed:-1", "Anna:-1", "Yan:-1", "Bob:-1", "Cid:-1", "-:-1",
                                        "-:-1"}),
              Sorted(UI_CH_LIST_SORT_TYPE, 7));
    EXPECT_EQ((std::vector<std::string>{"Anna:-1", "Bob:-1", "Cid:-1", "Yan:-1", "Zed:-1", "-:-1",
                                        "-:-1"}),
              Sorted(UI_CH_LIST_SORT_NAME, 7));
    // A list no longer in name order (here in its slots, names reversed)
    // sorts by type alike.
    TArray<CharListEntry> list;
    UiChListBuild(&list, 7);
    UiChListSort(&list, UI_CH_LIST_SORT_SLOT);
    // Yan in slot 1 stands before Anna in slot 4 at this point, so the type sort has to compare
    // names itself to put Anna first. The slots already given stay with their entries.
    UiChListSort(&list, UI_CH_LIST_SORT_TYPE);
    EXPECT_EQ(
        (std::vector<std::string>{"Zed:0", "Anna:4", "Yan:1", "Bob:3", "Cid:2", "-:5", "-:6"}),
        Describe(list));
    EXPECT_EQ((std::vector<uint8_t>{5, 4, 3, 2, 1}), StoredOrder());
}

// A slot the byte string cannot hold is refused with a log line; the
// stored order stays.
TEST_F(UiChListTest, StoreRefusesSlotBeyondTheList) {
    SetOrder({2, 1});
    TArray<CharListEntry> list;
    // Slot 300 would be stored as 301, which is more than one byte can hold.
    CharListEntry entry{300, {}};
    StrCopy(entry.record.name, u"A", 20);
    list.Add(entry);
    CLogCapture log;
    UiChListStoreOrder(list);
    EXPECT_EQ(1u, log.DrainText().size());
    EXPECT_EQ((std::vector<uint8_t>{2, 1}), StoredOrder());
}
