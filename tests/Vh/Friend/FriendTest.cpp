// The friend list: ids and categories, local and server records, the
// network client's notices (update results, renames, values, status) as
// the event system hands them over, the requests the table makes of the
// network client, and notices the table refuses. Nothing names a friend or
// an identifier in the log.
#include "Vh/Friend/Friend.h"
#include "Vh/Friend/FriendCli.h"

#include "Base/Os/Io.h"
#include "Engine/Event/Event.h"
#include "Vh/Net/Cli/GcApi.h"
#include "tests/Base/Os/ExeTestUtil.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/NoticePoster.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Narrow.h"
#include "tests/Vh/Comm/CommCliTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The network client's side as the table drives it, one line per call.
std::vector<std::string> s_net;

// The first and last byte are enough to tell the test identifiers apart: GuidOf(5) holds 5 to 20
// and reads "5.20".
std::string GuidText(const uint8_t* guid) {
    return std::to_string(guid[0]) + "." + std::to_string(guid[15]);
}
// The entries are matched by position. The lambdas capture nothing and write to the
// namespace-scope s_net, which is why the log is not a fixture member.
constexpr FriendNet s_recordingNet = {
    [](const char16_t* character, const char16_t* name, uint32_t code) {
        s_net.push_back("byName " + Narrow(character) + " " + Narrow(name) + " " +
                        std::to_string(code));
    },
    [](const uint8_t guid[16], const char16_t* name, uint32_t code) {
        s_net.push_back("byGuid " + GuidText(guid) + " " + Narrow(name) + " " +
                        std::to_string(code));
    },
    [](const uint8_t guid[16], const char16_t* name) {
        s_net.push_back("lookup " + GuidText(guid) + " " + Narrow(name));
    },
    [](uint32_t status) { s_net.push_back("status " + std::to_string(status)); },
};

struct Guid {
    uint8_t b[16];
};
// Seed 0 gives the all-zero identifier, which the notices use for "none given"; other seeds fill
// the bytes with consecutive values.
Guid GuidOf(uint8_t seed) {
    Guid guid{};
    if (seed)
        for (unsigned k = 0; k < 16; ++k)
            guid.b[k] = uint8_t(seed + k);
    return guid;
}

template <size_t N>
void Put(char16_t (&dest)[N], const std::u16string& text) {
    // Strictly less, so a terminator always fits. A failed ASSERT leaves only this helper; the
    // caller carries on with the slot as it was.
    ASSERT_LT(text.size(), N);
    // Clearing the whole slot first supplies the terminator, as the copy below brings only the
    // text itself.
    std::memset(dest, 0, sizeof(dest));
    std::memcpy(dest, text.data(), 2 * text.size());
}

// Copies plain values out of the payload while the message is being sent. The payload only points
// at the record, which may have changed or gone by the time a test looks.
struct UiChange {
    uint32_t friendId, category, status;
    explicit UiChange(const FriendUiChange& p)
        : friendId(p.record->friendId), category(p.category), status(p.status) {}
};
// This form is what the tests compare as text: "{1, 2, 4}" is friend 1, category 2, status 4.
std::ostream& operator<<(std::ostream& out, const UiChange& p) {
    return out << "{" << p.friendId << ", " << p.category << ", " << p.status << "}";
}
struct UiAdded {
    uint32_t friendId;
    explicit UiAdded(const FriendUiRecord& p) : friendId(p.record->friendId) {}
};
std::ostream& operator<<(std::ostream& out, const UiAdded& p) {
    return out << "{" << p.friendId << "}";
}
// Holds its own copy of the name, so it stays valid after the message has been handled.
struct UiRename {
    std::u16string name;
    uint32_t error;
    explicit UiRename(const FriendUiRename& p) : name(p.name), error(p.error) {}
};
std::ostream& operator<<(std::ostream& out, const UiRename& p) {
    return out << "{" << Narrow(p.name.c_str()) << ", " << p.error << "}";
}

// Drives the friend table directly, without an event context: notices go in through Post, requests
// come out in s_net and messages to the UI in m_ui. The table is global, so it is reset on both
// sides of every test.
class FriendTest : public ::testing::Test {
protected:
    void SetUp() override {
        FriendSetNet(&s_recordingNet);
        FriendReset();
        // Cleared after the reset, so that a test sees only the requests it caused itself.
        s_net.clear();
        // Each message id is tied to the type that copies its payload; Payload and the text in
        // Calls depend on this.
        m_ui.Typed<FriendUiChange, UiChange>(FRIEND_UI_CHANGED);
        m_ui.Typed<FriendUiRecord, UiAdded>(FRIEND_UI_ADDED);
        m_ui.Typed<FriendUiRename, UiRename>(FRIEND_UI_RENAMED);
        m_ui.Typed<CommUiChannelText, UiCommText>(COMM_UI_CHANNEL_TEXT);
    }
    void TearDown() override {
        // The reset runs while the recording net is still in place, and before the log is read, so
        // anything it logs is checked too. Lines that a test drained itself no longer reach this
        // check.
        FriendReset();
        FriendSetNet(nullptr);
        // No notice or request may name a friend or an identifier in the log.
        for (const std::u16string& line : m_log.DrainText())
            for (const char16_t* secret : {u"Ann", u"Bob", u"Cid", u"Dee"})
                EXPECT_EQ(line.find(secret), std::u16string::npos) << Narrow(line.c_str());
    }

    // Delivers a notice as the event system hands it to EVENT_POST handlers.
    template <class T>
    void Post(uint32_t code, const T& data, uint32_t bytes = sizeof(T)) {
        // A false result means the table did not stop the event. Passing fewer bytes than the
        // structure has makes a notice that is cut short.
        EXPECT_FALSE(NoticePost(FriendOnNotice, code, &data, bytes)) << "other handlers see it too";
    }
    void Update(uint32_t error, uint32_t code, uint8_t guid, const std::u16string& character,
                const std::u16string& name) {
        // In this notice name1 is the character and name2 the friend name. GcFriendNotice has them
        // the other way round.
        GcFriendUpdateResult n{};
        n.error = error;
        n.state = code;
        std::memcpy(n.key, GuidOf(guid).b, 16);
        Put(n.name1, character);
        Put(n.name2, name);
        Post(GC_NET_FRIEND_UPDATE, n);
    }
    void Status(uint8_t guid, const std::u16string& name, const std::u16string& character,
                uint32_t status) {
        // Here name1 is the friend name and name2 the character, the reverse of the update result.
        // Swapping them would look up the wrong name.
        GcFriendNotice n{};
        std::memcpy(n.key, GuidOf(guid).b, 16);
        Put(n.name1, name);
        Put(n.name2, character);
        n.value = status;
        Post(GC_NET_FRIEND_NOTICE, n);
    }
    void Rename(uint32_t error, uint8_t guid, const std::u16string& name) {
        GcFriendLookupResult n{};
        n.error = error;
        std::memcpy(n.key, GuidOf(guid).b, 16);
        Put(n.name, name);
        Post(GC_NET_FRIEND_LOOKUP, n);
    }
    static const FriendRecord* Named(const char16_t* name) {
        return FriendFindByName(name);
    }
    // One count per category, in the order of their numbers: {0, 0, 0, 2, 1} is two friends in
    // FRIEND_CATEGORY_LOCAL1 and one in FRIEND_CATEGORY_LOCAL2.
    static std::vector<uint32_t> Counts() {
        std::vector<uint32_t> counts;
        for (uint32_t c = 0; c < FRIEND_CATEGORIES; ++c)
            counts.push_back(FriendGetCategoryCount(c));
        return counts;
    }
    // Taking empties the log, so each check covers only the requests made since the last one.
    std::vector<std::string> TakeNet() {
        std::vector<std::string> out;
        out.swap(s_net);
        return out;
    }

    CBroadcastRecorder m_ui{1};
    CLogCapture m_log;
};

TEST_F(FriendTest, IdsStartAtOneAndComeBackLastReleasedFirst) {
    const FriendRecord* ann = FriendAdd(u"AnnChar", u"Ann", FRIEND_CATEGORY_LOCAL1);
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->friendId, 1u);
    EXPECT_EQ(ann->status, 1u);
    // The friend name decides what is a duplicate. The other character and category are not taken
    // over, and the message list at the end shows no second FRIEND_UI_ADDED for it.
    EXPECT_EQ(FriendAdd(u"Other", u"Ann", FRIEND_CATEGORY_LOCAL2), ann) << "the existing record";
    const uint32_t bob = FriendAdd(u"BobChar", u"Bob", FRIEND_CATEGORY_LOCAL1)->friendId;
    const uint32_t cid = FriendAdd(u"CidChar", u"Cid", FRIEND_CATEGORY_LOCAL2)->friendId;
    EXPECT_EQ(std::vector<uint32_t>({bob, cid}), std::vector<uint32_t>({2, 3}));
    EXPECT_EQ(Counts(), (std::vector<uint32_t>{0, 0, 0, 2, 1}));
    // Id 2 is released first and id 1 after it, so the next two friends get 1 and then 2. A caller
    // that kept an old id would now reach another friend.
    FriendRemove(bob);
    FriendRemove(1);
    EXPECT_TRUE(TakeNet().empty()) << "local records never reach the server";
    EXPECT_EQ(FriendAdd(u"DeeChar", u"Dee", FRIEND_CATEGORY_LOCAL1)->friendId, 1u);
    EXPECT_EQ(FriendAdd(u"EveChar", u"Eve", FRIEND_CATEGORY_LOCAL1)->friendId, 2u);
    EXPECT_EQ(FriendFindByCharacter(u"DeeChar")->friendId, 1u);
    std::vector<uint32_t> ids;
    // The enumeration starts from 0, moves the cursor itself and ends with null. It goes by id and
    // not by age: Cid has id 3 and comes last, though added before Dee and Eve.
    uint32_t cursor = 0;
    while (const FriendRecord* record = FriendEnum(&cursor))
        ids.push_back(record->friendId);
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(
        m_ui.TakeIds(),
        (std::vector<uint32_t>{FRIEND_UI_ADDED, FRIEND_UI_ADDED, FRIEND_UI_ADDED, FRIEND_UI_REMOVED,
                               FRIEND_UI_REMOVED, FRIEND_UI_ADDED, FRIEND_UI_ADDED}));
}

TEST_F(FriendTest, ServerRecordsComeWithTheUpdateResult) {
    // Server categories go to the server by name; nothing changes until it answers.
    EXPECT_EQ(FriendAdd(u"AnnChar", u"Ann", FRIEND_CATEGORY_FRIEND), nullptr);
    // Category 7 is outside the table's five and goes out as code 3. A server friend moved to a
    // local category is sent with the same code.
    FriendAdd(u"BobChar", u"Bob", 7);
    EXPECT_EQ(TakeNet(),
              (std::vector<std::string>{"byName AnnChar Ann 1", "byName BobChar Bob 3"}));
    EXPECT_EQ(Named(u"Ann"), nullptr);

    Update(0, 0, 1, u"AnnChar", u"Ann");  // code 0 for an unknown friend
    Update(0, 3, 1, u"AnnChar", u"Ann");  // a code that creates nothing
    EXPECT_EQ(Named(u"Ann"), nullptr);
    // Code 1 creates the record in FRIEND_CATEGORY_FRIEND. Its status stays unknown until a status
    // notice comes, while a local record starts with status 1.
    Update(0, 1, 1, u"", u"Ann");
    const FriendRecord* ann = Named(u"Ann");
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->status, FRIEND_STATUS_UNKNOWN);
    EXPECT_EQ(Narrow(ann->characterName), "Ann") << "the friend name stands in";
    EXPECT_EQ(FriendFindByGuid(GuidOf(1).b), ann);

    // Names and identifiers change only to non-empty, different values; the
    // hashes follow.
    Update(0, 2, 0, u"AnnAlt", u"Ann");
    EXPECT_EQ(ann->category, FRIEND_CATEGORY_IGNORE);
    EXPECT_EQ(FriendFindByGuid(GuidOf(1).b), ann) << "a zero identifier keeps the old one";
    EXPECT_EQ(FriendFindByCharacter(u"AnnAlt"), ann);
    EXPECT_EQ(FriendFindByCharacter(u"Ann"), nullptr);
    // Ignoring is asked by character name, not by friend name.
    EXPECT_TRUE(FriendIsIgnored(u"AnnAlt"));
    // Code 4 is also the number of FRIEND_CATEGORY_LOCAL2, but it must not be stored as a
    // category. Only the identifier changes here, from 1 to 2, and the old one must stop finding
    // the record.
    Update(0, 4, 2, u"", u"Ann");
    EXPECT_EQ(ann->category, FRIEND_CATEGORY_IGNORE) << "other codes keep the category";
    EXPECT_EQ(Narrow(ann->characterName), "AnnAlt");
    EXPECT_EQ(FriendFindByGuid(GuidOf(1).b), nullptr);
    EXPECT_EQ(FriendFindByGuid(GuidOf(2).b), ann);
    EXPECT_EQ(Counts(), (std::vector<uint32_t>{0, 0, 1, 0, 0}));
    // One message for the creation and one for each of the two changes; the first two updates,
    // which created nothing, announced nothing.
    ASSERT_EQ(m_ui.Calls().size(), 3u);
    EXPECT_EQ(m_ui.Payload<UiAdded>(0).friendId, 1u);
    EXPECT_EQ(m_ui.Calls()[2].text, "0x8b {1, 2, 4}");
    m_ui.TakeIds();

    // Code 0 removes a friend the table knows; for an unknown one it did nothing above.
    Update(0, 0, 2, u"", u"Ann");
    EXPECT_EQ(Named(u"Ann"), nullptr);
    EXPECT_EQ(m_ui.TakeLike({{FRIEND_UI_REMOVED, {1}}}),
              (std::vector<RecordedUiMsg>{{FRIEND_UI_REMOVED, {1}}}));
    EXPECT_EQ(Counts(), (std::vector<uint32_t>{0, 0, 0, 0, 0}));
}

TEST_F(FriendTest, ALocalFriendMovedToTheServerComesBackWithItsNotice) {
    const uint32_t id = FriendAdd(u"AnnChar", u"Ann", FRIEND_CATEGORY_LOCAL1)->friendId;
    m_ui.TakeIds();
    // A local record has no identifier from the server, so the request goes by name. The record is
    // dropped without waiting, and only the server's update brings it back.
    FriendSetCategory(id, FRIEND_CATEGORY_FRIEND);
    EXPECT_EQ(TakeNet(), std::vector<std::string>{"byName AnnChar Ann 1"});
    EXPECT_EQ(Named(u"Ann"), nullptr) << "gone at once";
    EXPECT_EQ(m_ui.TakeIds(), std::vector<uint32_t>{FRIEND_UI_REMOVED});
    Update(0, 1, 5, u"AnnChar", u"Ann");
    ASSERT_NE(Named(u"Ann"), nullptr);
    EXPECT_EQ(Named(u"Ann")->category, FRIEND_CATEGORY_FRIEND);

    // Server records are changed, removed and looked up by identifier.
    const uint32_t ann = Named(u"Ann")->friendId;
    // For a server record both calls only send a request: code 3 for the move to a local category,
    // code 0 for the removal. The record stays as it is, so the lookup after them still reports
    // FRIEND_CATEGORY_FRIEND.
    FriendSetCategory(ann, FRIEND_CATEGORY_LOCAL2);
    FriendRemove(ann);
    EXPECT_EQ(FriendLookup(ann, u"Query"), FRIEND_CATEGORY_FRIEND);
    EXPECT_EQ(TakeNet(), (std::vector<std::string>{"byGuid 5.20 Ann 3", "byGuid 5.20 Ann 0",
                                                   "lookup 5.20 Query"}));
    EXPECT_NE(Named(u"Ann"), nullptr) << "until the server answers";
    const uint32_t local = FriendAdd(u"BobChar", u"Bob", FRIEND_CATEGORY_LOCAL2)->friendId;
    // The lookup returns the category either way, but asks the server only about server records.
    EXPECT_EQ(FriendLookup(local, u"Query"), FRIEND_CATEGORY_LOCAL2);
    EXPECT_TRUE(TakeNet().empty());
}

TEST_F(FriendTest, StatusValueAndRenameNotices) {
    Update(0, 1, 1, u"AnnChar", u"Ann");
    m_ui.TakeIds();
    // The record is found by its friend name; the notice then replaces identifier 1 with 3, the
    // character name and the status together.
    Status(3, u"Ann", u"AnnNew", 2);
    const FriendRecord* ann = Named(u"Ann");
    EXPECT_EQ(ann->status, 2u);
    EXPECT_EQ(FriendFindByCharacter(u"AnnNew"), ann);
    EXPECT_EQ(FriendFindByGuid(GuidOf(3).b), ann);
    // The zero identifier and the empty character name leave the old values alone; only the status
    // is taken.
    Status(0, u"Ann", u"", 9);
    EXPECT_EQ(ann->status, FRIEND_STATUS_UNKNOWN) << "above 3 reads as unknown";
    EXPECT_EQ(Narrow(ann->characterName), "AnnNew");
    Status(0, u"Nobody", u"X", 1);

    GcPlayerNotice value{};
    // This notice is matched by friend name; no identifier is filled in.
    Put(value.name, u"Ann");
    value.a = 77;
    Post(GC_NET_PLAYER_NOTICE, value);
    EXPECT_EQ(ann->value, 77u);
    // Ann is a server record, so her category waits for the answer, and the change message below
    // still shows category 1. The value is cleared at once all the same.
    FriendSetCategory(ann->friendId, FRIEND_CATEGORY_IGNORE);
    EXPECT_EQ(ann->value, 0u) << "ignoring clears the value";
    EXPECT_EQ(m_ui.TakeIds(),
              (std::vector<uint32_t>{FRIEND_UI_CHANGED, FRIEND_UI_CHANGED, FRIEND_UI_CHANGED}));

    // A rename finds the record by identifier; the answer is announced even
    // when it failed or matched nothing.
    Rename(0, 3, u"Annabel");
    EXPECT_EQ(Named(u"Ann"), nullptr);
    // The record is renamed in place: the pointer stays valid, and only the lookup by name moves
    // to the new one.
    EXPECT_EQ(Named(u"Annabel"), ann);
    Rename(5, 3, u"Other");
    Rename(0, 9, u"Other");
    EXPECT_EQ(Named(u"Annabel"), ann);
    // The rename that worked sends a change message and a rename message, the failed one and the
    // unmatched one a rename message each: 2 + 1 + 1 = 4.
    ASSERT_EQ(m_ui.Calls().size(), 4u);
    EXPECT_EQ(m_ui.Calls()[0].text, "0x8b {1, 1, 4}");
    EXPECT_EQ(m_ui.Payload<UiRename>(1).name, u"Annabel");
    EXPECT_EQ(m_ui.Payload<UiRename>(2).error, 5u);
    EXPECT_EQ(m_ui.Payload<UiRename>(3).name, u"Other");
}

TEST_F(FriendTest, ServerErrorsGoToTheChat) {
    struct Case {
        uint32_t error;
        uint32_t textId;
    };
    // Three errors with a text of their own and one without. 999 falls back to text 1272, the same
    // that code 0 gives below.
    for (const Case& c : {Case{36, 499}, Case{118, 1646}, Case{231, 83574}, Case{999, 1272}}) {
        SCOPED_TRACE(c.error);
        Update(c.error, 1, 1, u"AnnChar", u"Ann");
        ASSERT_EQ(m_ui.Calls().size(), 2u);
        EXPECT_EQ(m_ui.Payload<UiCommText>(0).channel, FRIEND_ERROR_CHANNEL);
        // The player does get to see the friend's name here, while TearDown still requires that it
        // stays out of the log.
        EXPECT_EQ(m_ui.Payload<UiCommText>(0).text,
                  CodedToText(CCodedBuilder().Id(c.textId).Str(7, u"Ann").Final().c_str()));
        // The chat line comes first and the error message second; the two indexes fix that order.
        EXPECT_EQ(m_ui.Calls()[1].n, uint32_t(FRIEND_UI_ERROR));
        // Emptied for each row, or the count of 2 would fail from the second row on.
        m_ui.TakeIds();
        EXPECT_EQ(Named(u"Ann"), nullptr) << "the table is unchanged";
    }
    EXPECT_EQ(CommCliGetCodeTextId(0), 1272u);
}

TEST_F(FriendTest, RefusedNotices) {
    Update(0, 1, 1, u"AnnChar", u"Ann");
    m_ui.TakeIds();
    // Emptied so that the count below covers only the refusals.
    m_log.Drain();
    GcFriendUpdateResult update{};
    update.state = 1;
    Put(update.name2, u"Bob");
    // One byte less than the structure is enough to be refused; nothing is read from a partial
    // notice.
    Post(GC_NET_FRIEND_UPDATE, update, sizeof(update) - 1);  // cut short
    Update(0, 1, 2, u"BobChar", u"");                        // no friend name
    GcFriendNotice status{};
    Put(status.name1, u"Ann");
    status.value = 1;
    Post(GC_NET_FRIEND_NOTICE, status, 8);
    // One line for each refusal: the short update, the update without a friend name and the short
    // status notice. None of them may reach the UI or change a record.
    EXPECT_EQ(m_log.DrainText().size(), 3u);
    EXPECT_TRUE(m_ui.TakeIds().empty());
    EXPECT_EQ(Counts(), (std::vector<uint32_t>{0, 1, 0, 0, 0}));
    EXPECT_EQ(Named(u"Ann")->status, FRIEND_STATUS_UNKNOWN);

    // A name that fills its whole slot is cut at the slot, not read past it.
    GcFriendUpdateResult full{};
    full.state = 1;
    for (char16_t& c : full.name2)
        c = u'z';
    Post(GC_NET_FRIEND_UPDATE, full);
    // The slot had no terminator at all. The stored name keeps FRIEND_NAME_CHARS - 1 characters,
    // which leaves room for one.
    EXPECT_NE(Named(std::u16string(FRIEND_NAME_CHARS - 1, u'z').c_str()), nullptr);

    // Posts for one handler only are not notices.
    std::vector<uint8_t> targeted(sizeof(EventPostHdr) + sizeof(status));
    // Built by hand because Post delivers only untargeted notices. The target is set, and even
    // though it is this very handler the post must be ignored.
    EventPostHdr hdr{GC_NET_FRIEND_NOTICE, 0, FriendOnNotice, uint32_t(sizeof(status)), 0};
    // The notice still names Ann, and 3 is a valid status, so it would show on her record if it
    // were taken.
    status.value = 3;
    std::memcpy(targeted.data(), &hdr, sizeof(hdr));
    std::memcpy(targeted.data() + sizeof(hdr), &status, sizeof(status));
    uint32_t stop = 0;
    // The size covers the header and the data right behind it, so the post cannot be refused for
    // its length.
    const EventInfo info{0, EVENT_POST, uint32_t(targeted.size()), &stop, nullptr};
    FriendOnNotice(&info, targeted.data());
    EXPECT_EQ(Named(u"Ann")->status, FRIEND_STATUS_UNKNOWN);
}

TEST_F(FriendTest, PlayerStatusAndShutdown) {
    EXPECT_EQ(FriendGetPlayerStatus(), FRIEND_STATUS_UNKNOWN);
    FriendSetPlayerStatus(2);
    EXPECT_EQ(FriendGetPlayerStatus(), 2u);
    FriendAdd(u"AnnChar", u"Ann", FRIEND_CATEGORY_LOCAL1);
    // Clears the player's own status along with the records, but sends nothing: the only request
    // is the one from FriendSetPlayerStatus.
    FriendClear();
    EXPECT_EQ(FriendGetPlayerStatus(), FRIEND_STATUS_UNKNOWN);
    EXPECT_EQ(Named(u"Ann"), nullptr);
    EXPECT_EQ(TakeNet(), std::vector<std::string>{"status 2"});
}

// On a running event context: a notice handler registered after
// FriendInitialize at the same priority (as the chat's are) already sees the
// table the notice changed.
struct OrderRun {
    // Shared between the test and the handlers of the running event context. The handlers write
    // the other fields inside state.Change, which is also what lets WaitUntil notice them.
    CTestState state;
    EventContext* context = nullptr;
    bool seen = false;
    bool known = false;
    bool ignoredThroughSeam = false;
};
// Event handlers are plain functions without a context argument, so they reach the running test
// through this pointer. It is valid only while that test runs.
OrderRun* s_order;

void ChatLikeHandler(const EventInfo*, const void* payload) {
    const auto* hdr = static_cast<const EventPostHdr*>(payload);
    // Targeted posts are left out for the same reason the friend table ignores them; other codes
    // would set seen too early.
    if (hdr->target || hdr->code != GC_NET_FRIEND_UPDATE)
        return;
    // Both answers are taken before the change and published together with seen, so a waiter that
    // sees seen also finds the other two set.
    const bool known = FriendFindByName(u"Ann") != nullptr;
    // The character client's seam answers from the same table.
    const bool ignored = FriendCliIsIgnored(u"AnnChar") && !FriendCliIsIgnored(u"Ann");
    s_order->state.Change([&] {
        s_order->seen = true;
        s_order->known = known;
        s_order->ignoredThroughSeam = ignored;
    });
}

void OnOrderCreate(const EventInfo*, const void*) {
    // The order is the point of the test: at equal priority the friend list has to run first, so
    // it registers first. Otherwise the handler would look Ann up before the notice had added her.
    FriendInitialize();
    EventRegisterHandler(EVENT_POST, ChatLikeHandler, 0);
    EventContext* context = EventContextGetActive();
    // Published last, so the test cannot post before both handlers are registered.
    s_order->state.Change([&] { s_order->context = context; });
}

TEST(FriendNoticeOrder, AHandlerRegisteredAfterTheFriendListSeesTheNewTable) {
    FriendReset();
    OrderRun run;
    // Set before the context starts, because OnOrderCreate already uses it.
    s_order = &run;
    EventContextStart(OnOrderCreate, 0, nullptr, nullptr);
    ASSERT_TRUE(run.state.WaitUntil([&] { return run.context != nullptr; }));
    GcFriendUpdateResult n{};
    // One notice both creates Ann and puts her on the ignore list, so both answers depend on this
    // single update.
    n.state = FRIEND_CATEGORY_IGNORE;
    Put(n.name1, u"AnnChar");
    Put(n.name2, u"Ann");
    ASSERT_TRUE(EventPost(run.context, nullptr, GC_NET_FRIEND_UPDATE, &n, sizeof(n)));
    EXPECT_TRUE(run.state.WaitUntil([&] { return run.seen; }));
    EXPECT_TRUE(run.state.Read([&] { return run.known; }));
    EXPECT_TRUE(run.state.Read([&] { return run.ignoredThroughSeam; }));
    // The context has to be finished before run goes out of scope, since the handlers still write
    // to it through s_order. Only then are the table and the pointer cleared.
    EventQuit();
    IoWaitForExit();
    IoShutdown();
    FriendReset();
    s_order = nullptr;
}

TEST(FriendDeathTest, CallersMustPassLiveIdsAndKnownValues) {
    // 4 is the first value refused, as 0 to 3 are the valid statuses; likewise category 5 below,
    // after 0 to 4.
    EXPECT_DEATH(FriendSetPlayerStatus(4), "status < FRIEND_STATUSES");
    EXPECT_DEATH(FriendGet(9), "friendId < m_array.Count");
    EXPECT_DEATH(FriendGetCategoryCount(5), "category < FRIEND_CATEGORIES");
    // The expected text is a regular expression, so the star is escaped. An empty character name
    // breaks the rule just as null would.
    EXPECT_DEATH(FriendAdd(u"", u"Ann", 1), "characterName && \\*characterName");
}

}  // namespace
