// The trade client against the scripted peer's session: each request with
// each result, requests refused locally (another pending, out-of-range
// quantities, the wrong step), the session's end, and server messages that
// do not fit the session, which are logged and dropped with the connection
// kept.
#include "Vh/Trade/Cli/TradeCli.h"

#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Messages name the partner by this id. The cases that offer a second session use PARTNER + 1,
// which is 43, to tell the two apart.
constexpr uint32_t PARTNER = 42;

using Ui = std::vector<RecordedUiMsg>;

// A copy of one side's offer, taken so that two moments can be compared. Equality covers the order
// of the items too, so an expected offer must list them as they were added.
struct Offer {
    uint32_t gold = 0;
    std::vector<std::pair<uint32_t, uint32_t>> items;
    bool operator==(const Offer&) const = default;
};
// Lets gtest print an offer in a failed comparison, for example "gold 7, items 5x255".
std::ostream& operator<<(std::ostream& out, const Offer& offer) {
    out << "gold " << offer.gold << ", items";
    for (const auto& [id, quantity] : offer.items)
        out << " " << id << "x" << quantity;
    return out;
}

class TradeCliTest : public CGameConnFixture {
protected:
    // The client is driven through free functions and its state outlives the fixture object, so
    // each test starts with a reset. The connection of the base class is set up first, and
    // TearDown undoes the steps in reverse.
    void SetUp() override {
        CGameConnFixture::SetUp();
        TradeCliInstall();
        TradeCliReset();
    }
    void TearDown() override {
        TradeCliReset();
        TradeCliUninstall();
        CGameConnFixture::TearDown();
    }

    // Delivers one server message, its values in wire order. The assertion holds for dropped
    // messages as well: a message that does not fit must not cost the connection. A failure here
    // leaves only this helper, and the test body goes on.
    void Recv(uint32_t id, const NetPeerValues& values = {}) {
        ASSERT_EQ(Deliver(id, values), 1u) << "message " << id << " must keep the connection";
    }
    // Reading the sent messages also takes them, so each call shows only what went out since the
    // last one. That is why a second call right after a request can expect an empty list.
    std::vector<std::string> SentText() {
        std::vector<std::string> out;
        for (const NetPeerMsg& msg : Sent())
            out.push_back(NetPeerDescribe(msg));
        return out;
    }
    Ui TakeUi(const Ui& like) {
        return m_ui.TakeLike(like);
    }
    // An open session (asked by the partner), with nothing sent or shown yet.
    void Open() {
        // Message 5 opens a session without the client answering, unlike message 0, so only the UI
        // messages have to be cleared here.
        Recv(5, {PARTNER});
        m_ui.TakeIds();
    }
    // A request the server has done.
    void Done(const std::function<int()>& request) {
        // The request has to be taken (1) before the result arrives, because a result with nothing
        // pending is dropped. Afterwards both records are emptied, so that later checks see only
        // what follows this step.
        ASSERT_EQ(request(), 1);
        Recv(1, {TRADE_STATUS_DONE});
        Sent();
        m_ui.TakeIds();
    }
    // The own and the partner's getter share one signature, so one reader serves both. The items
    // are copied out of the client's array, which keeps the result usable as a "before" value once
    // the client has moved on.
    static Offer Read(void (*get)(uint32_t*, unsigned*, const TradeItem**)) {
        Offer offer;
        unsigned count = 0;
        const TradeItem* items = nullptr;
        get(&offer.gold, &count, &items);
        for (unsigned i = 0; i < count; ++i)
            offer.items.emplace_back(items[i].itemId, items[i].quantity);
        return offer;
    }
    static Offer Own() {
        return Read(TradeCliGetPlayerOffer);
    }
    static Offer Partners() {
        return Read(TradeCliGetPartnerOffer);
    }

    CBroadcastRecorder m_ui{2};
};

// The seven requests, each made in a state where it is allowed.
struct Request {
    // One row of the request table. The call gives 1 when the request was taken and 0 when it was
    // refused locally; the text is the message expected on the wire.
    const char* name;
    uint32_t flagsBefore;  // TRADE_FLAG_SUBMITTED / TRADE_FLAG_ACCEPTED to reach first
    bool itemOffered;      // item 5 x 2 in the own offer first
    std::function<int()> call;
    const char* sent;
};
// Built once on first use, so the references Find returns stay valid. The remove call names only
// item 5, yet "msg 5 { 5 2 }" is expected: the client takes the quantity from its own offer. The
// order matters to OneRequestAtATime, which goes on with the last entry still pending.
const std::vector<Request>& Requests() {
    static const std::vector<Request> requests = {
        {"cancel", 0, false, [] { return TradeCliCancel(); }, "msg 1 { }"},
        {"accept", 0, false, [] { return TradeCliAccept(); }, "msg 7 { }"},
        {"add item", 0, false, [] { return TradeCliAddItem(5, 2); }, "msg 2 { 5 2 }"},
        {"withdraw accept", TRADE_FLAG_SUBMITTED | TRADE_FLAG_ACCEPTED, false,
         [] { return TradeCliWithdrawAccept(); }, "msg 4 { }"},
        {"remove item", 0, true, [] { return TradeCliRemoveItem(5); }, "msg 5 { 5 2 }"},
        {"withdraw offer", TRADE_FLAG_SUBMITTED, false, [] { return TradeCliWithdrawOffer(); },
         "msg 6 { }"},
        {"submit offer", 0, false, [] { return TradeCliSubmitOffer(100); }, "msg 3 { 100 }"},
    };
    return requests;
}

// A misspelt name in a case table throws and fails the test, so a case can't run with the wrong
// request.
const Request& Find(const std::string& name) {
    for (const Request& r : Requests())
        if (r.name == name)
            return r;
    throw std::runtime_error("no request " + name);
}

// Shows that the client changes its offer and flags on the server's result and not when it sends.
// A refused submit of 100 leaves gold at 0, while a done one sets gold to 100 and the submitted
// flag.
TEST_F(TradeCliTest, EachRequestWithEachResult) {
    constexpr uint32_t O = TRADE_FLAG_OPEN, S = TRADE_FLAG_SUBMITTED, A = TRADE_FLAG_ACCEPTED;
    const Offer none{}, item5{0, {{5, 2}}}, gold100{100, {}};
    struct Case {
        const char* request;
        uint32_t status;
        uint32_t flags;  // after the result
        Offer own;
        Ui ui;
    };
    // Done ends with UI message 0x16b and refused gives 0x16a alone; adding or removing an item
    // first posts 0x104 or 0x105 with the item's id. Withdrawing the acceptance also takes back
    // the submission: flags go from O | S | A to O, while the gold stays 100.
    const Case cases[] = {
        {"cancel", TRADE_STATUS_DONE, O, none, {{0x16b, {}}}},
        {"cancel", TRADE_STATUS_REFUSED, O, none, {{0x16a, {}}}},
        {"accept", TRADE_STATUS_DONE, O | A, none, {{0x16b, {}}}},
        {"accept", TRADE_STATUS_REFUSED, O, none, {{0x16a, {}}}},
        {"add item", TRADE_STATUS_DONE, O, item5, {{0x104, {5}}, {0x16b, {}}}},
        {"add item", TRADE_STATUS_REFUSED, O, none, {{0x16a, {}}}},
        {"withdraw accept", TRADE_STATUS_DONE, O, gold100, {{0x16b, {}}}},
        {"withdraw accept", TRADE_STATUS_REFUSED, O | S | A, gold100, {{0x16a, {}}}},
        {"remove item", TRADE_STATUS_DONE, O, none, {{0x105, {5}}, {0x16b, {}}}},
        {"remove item", TRADE_STATUS_REFUSED, O, item5, {{0x16a, {}}}},
        {"withdraw offer", TRADE_STATUS_DONE, O, gold100, {{0x16b, {}}}},
        {"withdraw offer", TRADE_STATUS_REFUSED, O | S, gold100, {{0x16a, {}}}},
        {"submit offer", TRADE_STATUS_DONE, O | S, gold100, {{0x16b, {}}}},
        {"submit offer", TRADE_STATUS_REFUSED, O, none, {{0x16a, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.request) + ", status " + std::to_string(c.status));
        // Needed for each case, since the previous one leaves its session open and a second
        // session would be dropped.
        TradeCliReset();
        Open();
        const Request& request = Find(c.request);
        // Brings the session to the state the request needs, through requests that are fully
        // answered. For "withdraw accept" that is a submit of 100 and then an accept, giving O | S
        // | A.
        if (request.itemOffered)
            Done([] { return TradeCliAddItem(5, 2); });
        if (request.flagsBefore & TRADE_FLAG_SUBMITTED)
            Done([] { return TradeCliSubmitOffer(100); });
        if (request.flagsBefore & TRADE_FLAG_ACCEPTED)
            Done([] { return TradeCliAccept(); });

        ASSERT_EQ(request.call(), 1);
        EXPECT_EQ(SentText(), std::vector<std::string>{request.sent});
        EXPECT_TRUE(TradeCliIsRequestPending());
        // The result carries a status but not the request it answers. The client has to apply it
        // to the one that is pending, which is why it allows only one at a time.
        Recv(1, {c.status});
        EXPECT_FALSE(TradeCliIsRequestPending());
        EXPECT_EQ(TradeCliGetFlags(), c.flags);
        EXPECT_EQ(Own(), c.own);
        EXPECT_EQ(TakeUi(c.ui), c.ui);
        EXPECT_TRUE(SentText().empty());
    }
}

// Runs all 49 ordered pairs, a request followed by itself included. Item 5 is offered in each pair
// so that "remove item" can be the first request.
TEST_F(TradeCliTest, OneRequestAtATime) {
    for (const Request& first : Requests()) {
        for (const Request& second : Requests()) {
            SCOPED_TRACE(std::string(first.name) + " pending, then " + second.name);
            TradeCliReset();
            Open();
            Done([] { return TradeCliAddItem(5, 2); });
            if (first.flagsBefore & TRADE_FLAG_SUBMITTED)
                Done([] { return TradeCliSubmitOffer(100); });
            if (first.flagsBefore & TRADE_FLAG_ACCEPTED)
                Done([] { return TradeCliAccept(); });
            ASSERT_EQ(first.call(), 1);
            const uint32_t flags = TradeCliGetFlags();
            const Offer own = Own();
            // The refused call must leave no trace: just the first message is on the wire, and
            // flags and offer are as they were. This holds for cancel too, which can't overtake a
            // waiting request.
            EXPECT_EQ(second.call(), 0);
            EXPECT_EQ(SentText(), std::vector<std::string>{first.sent});
            EXPECT_EQ(TradeCliGetFlags(), flags);
            EXPECT_EQ(Own(), own);
        }
    }
    // Status 3 reports and keeps the request waiting.
    Recv(1, {TRADE_STATUS_NOTICE});
    // The request still waiting is the submit of the loop's last pair, because the reset comes at
    // the start of a pair and not at its end.
    EXPECT_TRUE(TradeCliIsRequestPending());
    EXPECT_EQ(m_ui.TakeIds(), std::vector<uint32_t>{TRADE_UI_NOTICE});
}

TEST_F(TradeCliTest, RequestsRefusedLocally) {
    // No session: cancel has nothing to do, everything else is refused.
    EXPECT_EQ(TradeCliCancel(), 1);
    // Cancel is left out because it reports success without a session. Even so it sends nothing
    // and leaves nothing pending, as the two checks after the loop show.
    for (const Request& request : Requests()) {
        if (std::string(request.name) != "cancel") {
            EXPECT_EQ(request.call(), 0) << request.name;
        }
    }
    EXPECT_TRUE(SentText().empty());
    EXPECT_FALSE(TradeCliIsRequestPending());

    Open();
    // Quantities travel as a byte.
    EXPECT_EQ(TradeCliAddItem(5, 0), 0);
    // Cut to a byte, 256 would arrive as 0, itself a refused quantity. The limit has to be checked
    // on the full value before it is narrowed; 255 is the largest that passes.
    EXPECT_EQ(TradeCliAddItem(5, 256), 0);
    EXPECT_EQ(TradeCliAddItem(5, 0x101), 0) << "would arrive as quantity 1";
    EXPECT_TRUE(SentText().empty());
    Done([] { return TradeCliAddItem(5, 255); });
    EXPECT_EQ(Own(), (Offer{0, {{5, 255}}}));
    // The wrong step.
    EXPECT_EQ(TradeCliRemoveItem(6), 0) << "not offered";
    EXPECT_EQ(TradeCliWithdrawAccept(), 0) << "not accepted";
    EXPECT_EQ(TradeCliWithdrawOffer(), 0) << "not submitted";
    Done([] { return TradeCliSubmitOffer(7); });
    EXPECT_EQ(TradeCliSubmitOffer(8), 0) << "submitted already";
    EXPECT_TRUE(SentText().empty());
    // The refused second submit must not touch the gold: it stays 7 and does not become 8.
    EXPECT_EQ(Own(), (Offer{7, {{5, 255}}}));

    // A full offer takes no more.
    for (unsigned i = 1; i < TRADE_OFFER_MAX_ITEMS; ++i)
        Done([i] { return TradeCliAddItem(100 + i, 1); });
    // Item 5 already holds one place, so the loop starts at 1 and its ids 101 and up fill the
    // rest. Item 99 is not in the offer yet, so it would need a place of its own.
    EXPECT_EQ(TradeCliAddItem(99, 1), 0);
    EXPECT_TRUE(SentText().empty());
}

TEST_F(TradeCliTest, PartnerSideOfTheSession) {
    // Asked by the partner: the client answers.
    Recv(0, {PARTNER});
    // The answer repeats the partner's id from the request.
    EXPECT_EQ(SentText(), std::vector<std::string>{"msg 0 { 42 }"});
    // The first value of 0x165 tells the two ways of opening apart: 1 after message 0, 0 after
    // message 5.
    EXPECT_EQ(TakeUi({{0x165, {1, PARTNER}}}), (Ui{{0x165, {1, PARTNER}}}));
    EXPECT_EQ(TradeCliGetPartner(), PARTNER);
    // Closes the session so that the next one can open. Its 0x164 is taken further down, together
    // with the 0x165 of the new session.
    Recv(9);
    // Asked by the player: no answer.
    Recv(5, {PARTNER});
    EXPECT_TRUE(SentText().empty());
    EXPECT_EQ(TakeUi({{0x164, {}}, {0x165, {0, PARTNER}}}),
              (Ui{{0x164, {}}, {0x165, {0, PARTNER}}}));

    // Message 3 sets the partner's gold and each message 4 adds an item. The items post no UI
    // message, so these five messages give only three.
    Recv(3, {1234});
    Recv(4, {8, 3});
    Recv(4, {9, 255});
    Recv(2, {TRADE_STATUS_OFFER_COUNT, 2});
    Recv(6);
    EXPECT_EQ(Partners(), (Offer{1234, {{8, 3}, {9, 255}}}));
    EXPECT_EQ(TakeUi({{0x163, {}}, {0x169, {2}}, {0x166, {}}}),
              (Ui{{0x163, {}}, {0x169, {2}}, {0x166, {}}}));

    // A change of the partner's offer (7) takes back the player's acceptance;
    // 8 only empties the partner's offer.
    Done([] { return TradeCliAccept(); });
    Recv(8);
    EXPECT_EQ(Partners(), Offer{});
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN | TRADE_FLAG_ACCEPTED);
    // Puts an item back, so that message 7 has something to empty as well.
    Recv(4, {8, 3});
    Recv(7);
    EXPECT_EQ(Partners(), Offer{});
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN);
    EXPECT_EQ(m_ui.TakeIds(),
              (std::vector<uint32_t>{TRADE_UI_PARTNER_CLEARED, TRADE_UI_PARTNER_CLEARED}));
}

// However the server ends the session, each item of the own offer is given back with 0x105, in the
// order offered, before the closing UI message. The partner's items get no such message. The cases
// need no reset between them because the end itself clears everything.
TEST_F(TradeCliTest, SessionEnds) {
    struct Case {
        const char* how;
        uint32_t id;
        NetPeerValues values;
        uint32_t uiMsg;
    };
    const Case cases[] = {
        {"result status 2", 1, {TRADE_STATUS_SESSION_OVER}, TRADE_UI_SESSION_OVER},
        {"message 9", 9, {}, TRADE_UI_CLOSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Open();
        Done([] { return TradeCliAddItem(5, 2); });
        Done([] { return TradeCliAddItem(6, 1); });
        Recv(4, {8, 3});
        // Left unanswered on purpose: the end of the session has to drop a pending request too, or
        // the next session would start blocked.
        ASSERT_EQ(TradeCliSubmitOffer(10), 1);
        Sent();
        Recv(c.id, c.values);
        const Ui expected{{0x105, {5}}, {0x105, {6}}, {c.uiMsg, {}}};
        EXPECT_EQ(TakeUi(expected), expected);
        EXPECT_EQ(TradeCliGetFlags(), 0u);
        EXPECT_FALSE(TradeCliIsRequestPending());
        EXPECT_EQ(Own(), Offer{});
        EXPECT_EQ(Partners(), Offer{});
        EXPECT_EQ(TradeCliGetPartner(), 0u);
    }

    // A cancel is answered by the session's end.
    Open();
    // No result message follows here; message 9 alone clears the pending cancel.
    ASSERT_EQ(TradeCliCancel(), 1);
    Recv(9);
    EXPECT_FALSE(TradeCliIsRequestPending());

    // The reset ends it silently and forgets the partner's name.
    Open();
    TradeCliSetPartnerName(u"Mira Dawnfield");
    Done([] { return TradeCliAddItem(5, 2); });
    ASSERT_EQ(TradeCliAccept(), 1);
    Sent();
    // Unlike an end from the server, the reset posts no 0x105 for the offered item and sends no
    // cancel, even with an accept still pending.
    TradeCliReset();
    EXPECT_TRUE(m_ui.TakeIds().empty());
    EXPECT_TRUE(SentText().empty());
    EXPECT_EQ(TradeCliGetFlags(), 0u);
    EXPECT_FALSE(TradeCliIsRequestPending());
    EXPECT_EQ(Own(), Offer{});
    EXPECT_FALSE(TradeCliIsPartner(u"Mira Dawnfield"));
    // A late answer to the request the reset dropped changes nothing.
    CLogCapture log;
    // With nothing pending and no session, the result is logged once and goes no further.
    Recv(1, {TRADE_STATUS_DONE});
    EXPECT_TRUE(m_ui.TakeIds().empty());
    EXPECT_EQ(log.Drain().size(), 1u);
}

TEST_F(TradeCliTest, ServerMessagesThatDoNotFitAreDropped) {
    struct Case {
        const char* what;
        bool open;  // a session is open first
        uint32_t id;
        NetPeerValues values;
    };
    // Message 2 is valid only with the offer count status as its first value, so {1, 3} is dropped
    // although a session is open. An item needs both an id and a quantity other than 0.
    const Case cases[] = {
        {"result without a session", false, 1, {TRADE_STATUS_DONE}},
        {"session over without a session", false, 1, {TRADE_STATUS_SESSION_OVER}},
        {"offer count without a session", false, 2, {TRADE_STATUS_OFFER_COUNT, 3}},
        {"gold without a session", false, 3, {500}},
        {"item without a session", false, 4, {8, 1}},
        {"submit without a session", false, 6, {}},
        {"clear without a session", false, 7, {}},
        {"empty without a session", false, 8, {}},
        {"close without a session", false, 9, {}},
        {"a second session", true, 5, {PARTNER + 1}},
        {"a second session asked for", true, 0, {PARTNER + 1}},
        {"result with no request", true, 1, {TRADE_STATUS_DONE}},
        {"refusal with no request", true, 1, {TRADE_STATUS_REFUSED}},
        {"unknown status", true, 1, {200}},
        {"offer count with another status", true, 2, {1, 3}},
        {"item of quantity 0", true, 4, {8, 0}},
        {"item 0", true, 4, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TradeCliReset();
        if (c.open) {
            // Gives the partner's offer known contents, gold 77 and item 8 x 2, so that an
            // unwanted change would show. The case with quantity 0 names the same item 8, which
            // must keep its 2.
            Open();
            Recv(3, {77});
            Recv(4, {8, 2});
            m_ui.TakeIds();
        }
        const uint32_t flags = TradeCliGetFlags();
        const Offer partners = Partners();
        // Created after the setup, so that the one line expected belongs to the message under
        // test.
        CLogCapture log;
        Recv(c.id, c.values);
        EXPECT_EQ(log.Drain().size(), 1u);
        EXPECT_TRUE(m_ui.TakeIds().empty());
        EXPECT_TRUE(SentText().empty());
        EXPECT_EQ(TradeCliGetFlags(), flags);
        EXPECT_EQ(Partners(), partners);
        // The id must still be 42 after a second session was offered as 43, and 0 where none was
        // open.
        EXPECT_EQ(TradeCliGetPartner(), c.open ? PARTNER : 0u);
    }

    // The partner's offer is bounded.
    TradeCliReset();
    Open();
    for (unsigned i = 0; i < TRADE_OFFER_MAX_ITEMS; ++i)
        Recv(4, {100 + i, 1});
    // The offer now holds ids from 100 up to the limit. Item 99 is new, so it is dropped for lack
    // of room and the count stays at the limit.
    CLogCapture log;
    Recv(4, {99, 1});
    EXPECT_EQ(log.Drain().size(), 1u);
    EXPECT_EQ(Partners().items.size(), TRADE_OFFER_MAX_ITEMS);
}

// The name matches only when it is exactly equal: case and a trailing space count. Null matches
// nothing, and a new name replaces the old one.
TEST_F(TradeCliTest, PartnerName) {
    EXPECT_FALSE(TradeCliIsPartner(u"Mira"));
    TradeCliSetPartnerName(u"Mira");
    EXPECT_TRUE(TradeCliIsPartner(u"Mira"));
    EXPECT_FALSE(TradeCliIsPartner(u"mira"));
    EXPECT_FALSE(TradeCliIsPartner(u"Mira "));
    EXPECT_FALSE(TradeCliIsPartner(nullptr));
    TradeCliSetPartnerName(u"Oren");
    EXPECT_FALSE(TradeCliIsPartner(u"Mira"));
    // Setting null clears the name, so the previous one no longer matches.
    TradeCliSetPartnerName(nullptr);
    EXPECT_FALSE(TradeCliIsPartner(u"Oren"));
}

}  // namespace
