// The district population cache on a running event context: requests (one
// per key while one is out or the answer is current, the portal login
// first without a session), the replies posted as net code 27 (the counts,
// the broadcast, the refusals of server values past the table), staleness,
// the prune and the reset; and the preferred district of a map.
#include "Vh/Ui/UiDistrictCounts.h"

#include "Engine/Event/Event.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Net/Cli/GcSession.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/UiApi.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using DcStrings = std::vector<std::string>;

// The state behind the fake host. Host calls and broadcasts go into the one list, so a test can
// check their order as well as their content.
struct DcWorld {
    bool loggedIn = false;
    DcStrings calls;
};
// The host's functions capture nothing and reach the running test through this pointer. It is set
// before the game thread starts and cleared after it stops, so no host call can find it null.
DcWorld* s_dcWorld = nullptr;

// The third function maps a mission to mission + 1000, and the cache passes the result on as the
// query's first argument. The offset keeps the two numbers apart in the text: mission 20 with
// territory 2 must read "query 1020 20 2".
const UiDistrictCountsHost s_dcHost = {
    [] { return s_dcWorld->loggedIn; },
    [] { s_dcWorld->calls.push_back("portal login"); },
    [](uint32_t mission) { return mission + 1000; },
    [](uint32_t flags, uint32_t mission, int32_t territory) {
        s_dcWorld->calls.push_back("query " + std::to_string(flags) + " " +
                                   std::to_string(mission) + " " + std::to_string(territory));
    },
};

void DcOnBroadcast(void* user, uint32_t msg, uintptr_t p1, uintptr_t) {
    if (msg != UI_MSG_DISTRICT_COUNTS)
        return;
    // The first parameter points to the key, mission then territory. The territory is printed as
    // signed so that the international one reads -2 and not a large unsigned number.
    const auto* key = reinterpret_cast<const uint32_t*>(p1);
    static_cast<DcStrings*>(user)->push_back("counts " + std::to_string(key[0]) + " " +
                                             std::to_string(int32_t(key[1])));
}

class UiDistrictCountsTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_dcWorld = &m_world;
        ASSERT_TRUE(CGameThread::Start());
        Run([this] {
            UiDistrictCountsSetHost(&s_dcHost);
            UiDistrictCountsCreate();
            FrameBroadcastRegister(DcOnBroadcast, &m_world.calls);
        });
    }
    void TearDown() override {
        // Undoes the setup in reverse and on the same thread: the cache is destroyed while its
        // host is still set, and the host is taken away last.
        Run([this] {
            FrameBroadcastUnregister(DcOnBroadcast, &m_world.calls);
            UiDistrictCountsDestroy();
            UiDistrictCountsSetHost(nullptr);
        });
        CGameThread::Stop();
        s_dcWorld = nullptr;
    }
    static void Run(const std::function<void()>& step) {
        // A fatal failure only leaves this helper, not the test that called it, so the test goes
        // on after a step that could not run.
        ASSERT_TRUE(CGameThread::Run(step));
    }
    // Hands over what was recorded since the last call and leaves the list empty. Each expectation
    // therefore sees only its own step's calls, and a call nobody took would show up in the next
    // one.
    DcStrings Take() {
        DcStrings out;
        out.swap(m_world.calls);
        return out;
    }
    void Request(uint32_t mission, int32_t territory) {
        Run([&] { UiDistrictCountsRequest(mission, territory); });
    }
    // The network client's result, posted as it posts it; handled before the
    // next step.
    static void Reply(GcDistrictCounts reply) {
        Run([&] {
            ASSERT_TRUE(EventPost(EventContextGetActive(), nullptr, GC_NET_DISTRICT_COUNTS, &reply,
                                  sizeof(reply)));
        });
        // The post is only queued by the step above. This empty step gives the context the chance
        // to handle it before the test reads any result.
        Run([] {});
    }
    // Builds a reply whose request fields match what the fake host was asked. The counts rise by
    // one per language and the total is their exact sum: first = 100 gives 100 to 110 and a total
    // of 1155, leaving no players over.
    static GcDistrictCounts Counts(uint32_t mission, int32_t territory, uint32_t first) {
        GcDistrictCounts reply{};
        reply.request[0] = mission + 1000;
        reply.request[1] = mission;
        reply.request[2] = uint32_t(territory);
        for (uint32_t i = 0; i < UI_DISTRICT_COUNT_LANGUAGES; ++i) {
            reply.counts[i] = first + i;
            reply.total += first + i;
        }
        return reply;
    }
    static uint32_t Status(uint32_t mission, int32_t territory) {
        // A start value that no expectation uses, so a step that never ran cannot pass for a real
        // status.
        uint32_t status = 99;
        Run([&] { status = UiDistrictCountsGetStatus(mission, territory); });
        return status;
    }
    static uint32_t Count(uint32_t mission, int32_t territory, uint32_t language) {
        uint32_t count = 0;
        Run([&] { count = UiDistrictCountsGet(mission, territory, language); });
        return count;
    }

    // Members are built before SetUp and destroyed after TearDown, so the cache runs on this clock
    // for its whole life. Time moves only when a test advances it.
    CTestClock m_clock{5000};
    DcWorld m_world;
};

TEST_F(UiDistrictCountsTest, RequestReplyAndStaleness) {
    EXPECT_EQ(Status(20, 2), uint32_t(UI_DISTRICT_COUNTS_NONE));
    Request(20, 2);
    EXPECT_EQ(Take(), (DcStrings{"portal login", "query 1020 20 2"}))
        << "without a character the portal session comes first";
    // A key that is asked for but not yet answered already reads as current, so this status does
    // not promise that counts have arrived.
    EXPECT_EQ(Status(20, 2), uint32_t(UI_DISTRICT_COUNTS_CURRENT)) << "requested";
    Request(20, 2);
    EXPECT_TRUE(Take().empty()) << "one request per key at a time";

    Reply(Counts(20, 2, 100));
    EXPECT_EQ(Take(), (DcStrings{"counts 20 2"}));
    EXPECT_EQ(Count(20, 2, 0), 100u);
    EXPECT_EQ(Count(20, 2, 10), 110u);

    m_world.loggedIn = true;
    // The limit itself is already too old: one millisecond short of it the answer is current, and
    // exactly at it the answer is stale and a new query goes out.
    m_clock.Advance(UI_DISTRICT_COUNTS_FRESH_MS - 1);
    Request(20, 2);
    EXPECT_TRUE(Take().empty()) << "the answer is current";
    EXPECT_EQ(Status(20, 2), uint32_t(UI_DISTRICT_COUNTS_CURRENT));
    m_clock.Advance(1);
    EXPECT_EQ(Status(20, 2), uint32_t(UI_DISTRICT_COUNTS_STALE));
    Request(20, 2);
    EXPECT_EQ(Take(), (DcStrings{"query 1020 20 2"}));

    // A failed request (a cancel, a lost connection) lets the next one go.
    GcDistrictCounts failed = Counts(20, 2, 0);
    // The failed reply carries 0 for language 0, so the 100 read below shows that its counts were
    // not taken over. The clock has not moved either, so it is the failure alone that lets the
    // next request through.
    failed.error = 7;
    Reply(failed);
    EXPECT_TRUE(Take().empty()) << "no broadcast for a failure";
    EXPECT_EQ(Count(20, 2, 0), 100u) << "the last answer stays";
    Request(20, 2);
    EXPECT_EQ(Take(), (DcStrings{"query 1020 20 2"}));

    // Keys apart: the international districts are a key of their own.
    Request(20, TERRITORY_INTERNATIONAL);
    EXPECT_EQ(Take(), (DcStrings{"query 1020 20 -2"}));
    Reply(Counts(20, TERRITORY_INTERNATIONAL, 7));
    EXPECT_EQ(Take(), (DcStrings{"counts 20 -2"}));
    EXPECT_EQ(Count(20, TERRITORY_INTERNATIONAL, 0), 7u);
    EXPECT_EQ(Count(20, 2, 0), 100u);
}

// Server values outside what the cache holds are refused before they touch
// it, each with one log line; a reply nobody asked for is dropped.
TEST_F(UiDistrictCountsTest, RepliesTheCacheRefuses) {
    m_world.loggedIn = true;
    // Puts one key with an open request into the cache, so the refused replies have something they
    // could damage. The status and the repeated request further down show that it is untouched.
    Request(20, 2);
    Take();
    CLogCapture log;
    GcDistrictCounts badTerritory = Counts(20, 9, 1);
    Reply(badTerritory);
    EXPECT_TRUE(log.Contains(u"a reply for territory 9 refused"));
    // One below the international territory, -2, so this tries the lower edge of the accepted
    // range, where 9 tried the upper side.
    badTerritory.request[2] = uint32_t(-3);
    Reply(badTerritory);
    EXPECT_TRUE(log.Contains(u"territory -3 refused"));
    // Mission and territory are both acceptable here, but the key was never requested. The reply
    // must not create an entry.
    Reply(Counts(21, 2, 1));
    EXPECT_TRUE(Take().empty()) << "no key, no broadcast";
    EXPECT_EQ(Status(21, 2), uint32_t(UI_DISTRICT_COUNTS_NONE));
    EXPECT_TRUE(log.DrainText().empty()) << "an unasked key is not an error";
    EXPECT_EQ(Status(20, 2), uint32_t(UI_DISTRICT_COUNTS_CURRENT));
    Request(20, 2);
    EXPECT_TRUE(Take().empty()) << "the refused replies left the request out";

    // Players in districts past the eleven languages count in no language.
    GcDistrictCounts past = Counts(20, 2, 1);
    // The languages add up to 1 + 2 + ... + 11 = 66 and the total becomes 566, so 500 are left
    // over. That is logged, yet the reply is still accepted and broadcast.
    past.total += 500;
    Reply(past);
    EXPECT_TRUE(log.Contains(u"500 players of mission 20 in districts past the 11 languages"));
    EXPECT_EQ(Take(), (DcStrings{"counts 20 2"}));
    EXPECT_EQ(Count(20, 2, 10), 11u);

    // A post shorter than the record is refused too.
    Run([] {
        // Eight bytes end before the record's third request field, so the size has to be checked
        // before any field is read.
        const uint32_t shortRecord[2] = {0, 20};
        ASSERT_TRUE(EventPost(EventContextGetActive(), nullptr, GC_NET_DISTRICT_COUNTS, shortRecord,
                              sizeof(shortRecord)));
    });
    Run([] {});
    EXPECT_TRUE(log.Contains(u"a reply of 8 bytes refused"));
}

TEST_F(UiDistrictCountsTest, PruneDropsOnlyOldAnswersAndResetDropsAll) {
    m_world.loggedIn = true;
    Request(20, 2);
    Reply(Counts(20, 2, 1));
    m_clock.Advance(1000);
    Request(21, 2);
    Reply(Counts(21, 2, 1));
    Request(22, 2);  // never answered
    Take();
    // The answer for mission 20 is now exactly the keep limit old and the one for 21 is 1000 ms
    // younger. Pruning drops only what is older than the limit, so one more millisecond below
    // removes 20 and leaves 21.
    m_clock.Advance(UI_DISTRICT_COUNTS_KEEP_MS - 1000);
    Run([] { UiDistrictCountsPrune(); });
    EXPECT_EQ(Status(20, 2), uint32_t(UI_DISTRICT_COUNTS_STALE)) << "not more than the limit";
    m_clock.Advance(1);
    Run([] { UiDistrictCountsPrune(); });
    EXPECT_EQ(Status(20, 2), uint32_t(UI_DISTRICT_COUNTS_NONE));
    EXPECT_EQ(Status(21, 2), uint32_t(UI_DISTRICT_COUNTS_STALE));
    // This request is as old as the answer for 21, but an open request is neither stale nor
    // pruned.
    EXPECT_EQ(Status(22, 2), uint32_t(UI_DISTRICT_COUNTS_CURRENT)) << "still asked";
    Run([] { UiDistrictCountsReset(); });
    EXPECT_EQ(Status(21, 2), uint32_t(UI_DISTRICT_COUNTS_NONE));
    EXPECT_EQ(Status(22, 2), uint32_t(UI_DISTRICT_COUNTS_NONE));
    Request(22, 2);
    EXPECT_EQ(Take(), (DcStrings{"query 1022 22 2"})) << "a reset forgets the request out too";
}

TEST(UiDistrictCountsDeathTest, AskingForAKeyNeverRequested) {
    // Reading a count needs a key that was requested before, while asking for the status of an
    // unknown key simply gives none. The statement runs in the death test's own process, so the
    // cache it creates needs no destroying here.
    EXPECT_DEATH(
        {
            UiDistrictCountsCreate();
            UiDistrictCountsGet(20, 2, 0);
        },
        "queryRecord");
}

// The district a character enters a map in, from the last visited one, the
// territory in effect and the account's.
TEST(UiPreferredDistrict, Table) {
    // MISSIONS doubles as the mark for "not found yet". The loop stops as soon as it has one map
    // of each kind.
    uint32_t international = MISSIONS, plain = MISSIONS;
    for (uint32_t m = 0; m < MISSIONS && (international == MISSIONS || plain == MISSIONS); ++m) {
        const uint32_t type = ConstMissionGetClientData(m)->kind[1];
        if (type == 19 && international == MISSIONS)
            international = m;
        else if (type != 19 && plain == MISSIONS)
            plain = m;
    }
    ASSERT_NE(international, MISSIONS) << "a map of the international type";
    ASSERT_TRUE(CGameThread::Start());
    ASSERT_TRUE(CGameThread::Run([&] {
        // Set before the preferences start, so that the stored territory and language come from
        // the cases and not from a file of the machine.
        PrefSetLocalPath(u"/nonexistent/vh-ui-district-test/Prefs.ini");
        PrefStartup();
        // Each row gives the stored pair, the territory in effect and the account's, then the
        // wanted pair. In "none in effect" both the stored and the effective 7 are passed over for
        // the account's 1, and language 3 falls to 0. The first and last international rows differ
        // only in the account: 2 gives the international territory, 6 keeps territory 2 and
        // language 3.
        const struct {
            const char* name;
            uint32_t mission, lastTerritory, lastLanguage, territory, account;
            int32_t wantTerritory;
            uint32_t wantLanguage;
        } cases[] = {
            {"kept", plain, 2, 9, 0, 0, 2, 9},
            {"Polish is no district of territory 0", plain, 0, 9, 0, 0, 0, 0},
            {"past the languages", plain, 2, 11, 0, 0, 2, 0},
            {"territory 7: the one in effect", plain, 7, 3, 2, 0, 2, 3},
            {"international stored: the one in effect", plain, uint32_t(-2), 0, 4, 0, 4, 0},
            {"none in effect: the account's", plain, 7, 3, 7, 1, 1, 0},
            {"international map", international, 2, 3, 2, 2, TERRITORY_INTERNATIONAL, 0},
            {"international map, territory 5", international, 5, 0, 5, 5, 5, 0},
            {"international map, territory 6", international, 2, 3, 2, 6, 2, 3},
        };
        for (const auto& c : cases) {
            PrefSetValue(4, c.lastTerritory);
            PrefSetValue(3, c.lastLanguage);
            GcSession().territory = c.territory;
            GcSession().accountTerritory = c.account;
            // No row wants 99, so an output that was left unwritten fails.
            int32_t territory = 99;
            uint32_t language = 99;
            UiGetPreferredDistrict(c.mission, &territory, &language);
            EXPECT_EQ(territory, c.wantTerritory) << c.name;
            EXPECT_EQ(language, c.wantLanguage) << c.name;
        }
        // The session and the preferences outlive this test, so both are put back before the
        // thread stops.
        GcSession().territory = 0;
        GcSession().accountTerritory = 0;
        PrefReset();
        PrefSetLocalPath(nullptr);
    }));
    CGameThread::Stop();
}

}  // namespace
