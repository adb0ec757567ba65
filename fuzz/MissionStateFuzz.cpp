// libFuzzer target: the mission client's instance state (clock, bars, feats,
// settings, observable games, tournaments, teams, score timers, event texts
// and the event value)
// fed records as the message layer hands them over, on a millisecond clock
// the input moves from just before its wrap. After every message the lists
// must agree with their indices and stay within their caps.
//
// Input: steps of [message u8][clock step u8][fields...], the fields as
// GameRecordFuzz.h reads them; a message byte of 0xf0 or more asks the
// getters and requests instead.
#include "fuzz/GameRecordFuzz.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/MissionCli.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// What one input builds up, message by message. The clock is held by pointer and starts null, so
// it has to be freed by hand; the other parts are plain members that go when the State does.
struct State {
    MsnClock* clock = nullptr;
    MsnBars bars;
    MsnFeats feats;
    MsnSettings settings;
    MsnObserveTable observe;
    MsnTournBlock tourn;
    MsnTeam team;
    MsnScore score;
    uint32_t refreshMs = 0;
    uint32_t eventValue = 0;
};

// Hands the handler pointers into the State, so whatever a record changes stays for the next step.
// The clock goes as the address of its pointer, which lets the handler set the pointer itself. A
// record that MsnStateRecv answers with false fails the run.
void Dispatch(State& s, const MsnInstanceView& view, const void* record) {
    const MsnStateParts parts{&s.clock, &s.bars,  &s.feats,      &s.settings,  &s.observe, &s.tourn,
                              &s.team,  &s.score, &s.eventValue, &s.refreshMs, view};
    FUZZ_CHECK(MsnStateRecv(parts, record));
}

// The caller passes single input bytes, so a and b lie in 0..255 and go to most calls unreduced,
// as ids, indices and counts alike. Most results are dropped: the calls have to cope with the
// values, and Check then looks at the state they leave.
void Ask(State& s, const MsnInstanceView& view, uint32_t a, uint32_t b) {
    uint32_t shown;
    if (s.clock)
        shown = MsnClockShown(s.clock, TimeGetMs());
    MissionCliProgress progress;
    MsnBarsGet(&s.bars, a % 40, &progress);
    // A byte gives 0 to 15.9375 in steps of 1/16, so zero and fractional times both occur.
    MsnBarsTick(&s.bars, float(b) / 16.0f);
    MsnFeatsGet(&s.feats, a, b, a);
    MsnFeatsRequest(&s.feats, a, b);
    MsnObserveGetGame(&s.observe, a);
    MsnObserveFindGame(&s.observe, b);
    MsnObserveRequestGame(&s.observe, a);
    MsnObserveRefresh(&s.refreshMs);
    // A copy, because the call takes the cursor by pointer and a is still needed below.
    uint32_t cursor = a;
    MsnTournNext(&s.tourn, &cursor);
    MsnTournGetBracket(&s.tourn, a, b, a);
    MsnTournRequestRound(&s.tourn, a, b);
    MsnTournUpdateNotice(&s.tourn, view);
    FUZZ_CHECK(TextValidateCoded(MsnTeamGetPartyName(&s.team, view.map, a)));
    MsnTeamGetTeamPartyId(&s.team, view.map, a, b);
    shown = MsnScoreGetTimer(&s.score, a);
    (void)shown;
    MsnGetGameType(a, b);
}

void Check(const State& s) {
    unsigned live = 0;
    for (const MsnBar* bar : s.bars.bars)
        live += bar != nullptr;
    unsigned listed = 0;
    // Each listed bar must sit in the slot of its own id. The totals catch a bar left out of the
    // list: three filled slots with two listed fails as 3 against 2.
    for (const MsnBar* bar : s.bars.list) {
        ++listed;
        FUZZ_CHECK(bar->id < MSN_BARS && s.bars.bars[bar->id] == bar);
        // A NaN fill fails the range comparisons by itself; the rate has no range here, so it
        // needs the explicit test.
        FUZZ_CHECK(bar->fill >= 0.0f && bar->fill <= 1.0f && std::isfinite(bar->rate));
    }
    FUZZ_CHECK(live == listed);
    FUZZ_CHECK(s.feats.count <= MSN_FEAT_MAX_GROUPS);
    FUZZ_CHECK(s.settings.settings.count <= MSN_SETTINGS_MAX &&
               s.settings.texts.count <= MSN_SETTINGS_MAX &&
               s.settings.numbersA.count <= MSN_SETTINGS_MAX);
    FUZZ_CHECK(s.observe.pendingCount <= MSN_OBSERVE_MAX_GAMES &&
               s.observe.games.Count() <= MSN_OBSERVE_MAX_GAMES);
    for (const MsnTournTable& table : s.tourn.tables) {
        unsigned count = 0;
        FUZZ_CHECK(table.slots.Count() <= MSN_TOURN_MAX_INDEX);
        // Slots may be null, so the stored count is compared with the filled slots, not with the
        // array's length.
        for (const MsnTourn* tourn : table.slots) {
            if (!tourn)
                continue;
            ++count;
            FUZZ_CHECK(tourn->rounds.Count() <= MSN_TOURN_MAX_ROUNDS);
            for (const MsnRound* round : tourn->rounds)
                FUZZ_CHECK(!round || round->entries.Count() <= MSN_TOURN_MAX_BRACKET);
        }
        FUZZ_CHECK(count == table.count);
    }
    FUZZ_CHECK(s.tourn.current < 2 && s.tourn.target < 2);
    FUZZ_CHECK(s.tourn.teamEntries.Count() <= MSN_TOURN_MAX_TEAMS);
    FUZZ_CHECK(s.tourn.bracketQueue.Count() <= MSN_TOURN_MAX_BRACKET);
    unsigned parties = 0;
    for (const MsnTeamParty* party : s.team.byToken) {
        ++parties;
        FUZZ_CHECK(s.team.byPartyId[party->partyId] == party);
        FUZZ_CHECK(party->colour <= MSN_TEAM_MAX_COLOUR);
    }
    unsigned indexed = 0;
    for (const MsnTeamParty* party : s.team.byPartyId)
        indexed += party != nullptr;
    FUZZ_CHECK(parties == s.team.count && indexed == parties && parties <= MSN_TEAM_MAX_PARTIES);
    FUZZ_CHECK(s.score.timers.Count() <= 256);
    FUZZ_CHECK(!s.clock || s.clock->text);
}

// Kept at namespace scope because atexit takes a plain function pointer, so the lambda cannot
// capture the context.
PropContext* s_setupContext = nullptr;

PropContext* Setup() {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    TimeStart(TIME_2001, 0);
    PropContextSet(nullptr);
    // The context's event context holds the scheduler's idle procedure,
    // which the I/O layer's shutdown at exit expects gone: destroyed first
    // (handlers registered later run first).
    s_setupContext = context;
    std::atexit([] { PropContextDestroy(s_setupContext); });
    return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once, on the first input, and shared by all later ones, so each run sets the clock
    // anew and leaves no context current.
    static PropContext* const s_context = Setup();
    PropContextSet(s_context);
    TimeUseContextClock(true);
    FuzzUtil::CInput in(data, size);
    std::vector<uint8_t> record(MSG_MAX_BUFFER_SIZE);
    // 65536 ms before the wrap. A step adds at most 255 * 97 = 24735 ms, so three of the largest
    // steps cross it.
    static_cast<TimeContext*>(PropGet(PROP_SLOT_TIME))->ms = 0xffff0000;
    {
        // The block ends the State's life while the context and its clock are still in use.
        State s;
        for (int steps = 0; in.Left() && steps < 512; ++steps) {
            const uint8_t pick = in.U8();
            const uint8_t step = in.U8();
            TimeAdvance(uint32_t(step) * 97);
            // One byte drives both the time and the view. Step 5 gives the game map, 4, false;
            // step 6 the outpost, 15, true; step 7 the game map, 7, true.
            const MsnInstanceView view{step & 1 ? MISSION_MAP_GAME : MISSION_MAP_OUTPOST,
                                       step % 5 == 0   ? 4u
                                       : step % 5 == 1 ? 15u
                                                       : step % 22,
                                       (step & 2) != 0, step};
            if (pick >= 0xf0) {
                Ask(s, view, in.U8(), in.U8());
            } else {
                const MsgRecvDef* def =
                    CharMsgFindRecvDef(MSN_STATE_RECV_IDS[pick % (sizeof MSN_STATE_RECV_IDS /
                                                                  sizeof MSN_STATE_RECV_IDS[0])]);
                FUZZ_CHECK(def);
                GameRecordFuzz::Make(in, *def, record);
                Dispatch(s, view, record.data());
            }
            Check(s);
            TextRecycleScratch();
        }
        MsnClockFree(&s.clock);
    }
    FuzzUtil::DrainLog();
    TimeUseContextClock(false);
    PropContextSet(nullptr);
    return 0;
}
