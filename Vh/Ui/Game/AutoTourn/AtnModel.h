// The automated tournament window's frame-free model: the tournament and party
// records it reads, the source of them (the mission client's tournament
// table, read as the window's records: a tournament's index is its id, the
// bracket round of an instance number holds that instance's parties and the
// local side's team entry names the instance it joined; a seam that tests
// replace), the order of the tournament list, the rows of an instance's party
// list, the text choices of the detail and the header, and the window's state
// (list or instance view, the instance shown, the 5 s party refresh).
//
// Invariants: the tournament list holds each known id once; only a newly added
// entry is placed by the compare rule (start time, then id), so an entry keeps
// its place when its start time changes later. The party rows list every
// active party of an instance once; a pair is two parties naming each other
// that are not both at status 5; every other party is unpaired and listed at
// the end of its category in index order. Types and periods are the server's:
// unknown ones get the generic text and one log line per tournament.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t ATN_TEXT_NONE = 100298;   // the generic (empty) text
constexpr uint32_t ATN_REFRESH_MS = 5000;    // parties re-requested while viewing
constexpr uint32_t ATN_MAX_PARTIES = 1024;   // parties read of one instance
constexpr uint32_t ATN_MAX_INSTANCES = 256;  // instances offered by the drop list
constexpr uint32_t ATN_PARTY_STATUS_OUT = 5;

struct AtnTournament {
    uint32_t tournamentId;  // non-zero
    uint32_t type;          // 0 or 1
    uint32_t nameTextId;
    uint32_t descTextId;  // ATN_TEXT_NONE = none
    uint32_t startTime;   // seconds since 1970 UTC
    uint32_t endTime;
    uint32_t periodTime;
    uint32_t roundCount;
    uint32_t roundFormat;   // 0..4
    uint32_t currentRound;  // 0 = not started
    uint32_t instanceCount;
    uint32_t typeParam1, typeParam2;
    uint32_t extraNumber;
    uint32_t ticketCount;
    uint32_t ticketType;
    uint32_t period;  // 0..5
};

struct AtnParty {
    char16_t name[33];
    char16_t tag[7];
    int32_t opponentIndex;  // -1 = none
    uint32_t statsA[4];
    uint32_t scoreA[2];
    uint32_t statsB[4];  // category 1
    uint32_t scoreB[2];
    uint32_t nameNumber;
    uint32_t active;  // 0 = out
    uint32_t columnNumber;
    uint32_t status;  // 1..13
};

// The records' source: the mission client's tournament table until a test
// installs its own. Unset procedures answer "nothing there".
struct AtnServices {
    const AtnTournament* (*get)(uint32_t tournId);
    const AtnTournament* (*enumerate)(uint32_t* cursor);  // null at the end
    uint32_t (*count)();
    uint32_t (*joinedInstance)(uint32_t tournId);  // 0 = none
    const AtnParty* (*getParty)(uint32_t tournId, uint32_t instance, uint32_t index);
    uint32_t (*partyCount)(uint32_t tournId, uint32_t instance);
    void (*requestParties)(uint32_t tournId, uint32_t instance);
};
// Installs the source (null = none) and returns the former one.
AtnServices AtnSetServices(const AtnServices* services);
const AtnTournament* AtnTournamentGet(uint32_t tournId);
uint32_t AtnJoinedInstance(uint32_t tournId);
const AtnParty* AtnPartyGet(uint32_t tournId, uint32_t instance, uint32_t index);
uint32_t AtnPartyCount(uint32_t tournId, uint32_t instance);

// Seconds since 1970 UTC as the calendar time the formatting calls take.
constexpr uint64_t AtnFileTime(uint32_t seconds) {
    return uint64_t(seconds) * 10000000ull + 116444736000000000ull;
}

// 0 when the period is 1; else 1 before the first round, 3 after the last, 2 between.
uint32_t AtnListMode(const AtnTournament& tourn);

// Text ids of the detail and the header line; unknown types and periods give
// ATN_TEXT_NONE and are logged once per tournament.
uint32_t AtnTypeTextId(const AtnTournament& tourn);
uint32_t AtnScheduleTextId(const AtnTournament& tourn);
uint32_t AtnHeaderTextId(const AtnTournament& tourn);
uint32_t AtnRoundTextId(uint32_t roundFormat);
uint32_t AtnStatusTextId(uint32_t status);

// The tournament list's entries, top to bottom.
class CAtnTournamentOrder {
public:
    // Takes the source's tournaments; true when the list was empty before and
    // is not now (the caller selects the first entry).
    bool Rebuild();
    const TArray<uint32_t>& Ids() const {
        return m_ids;
    }

private:
    TArray<uint32_t> m_ids;
};

// One row of the party list: {category, list mode, shade, party index}.
// Shades: 0/1 the rows of a pair, 2/3 the next pair, 4 unpaired.
struct AtnRow {
    uint32_t category;
    uint32_t listMode;
    uint32_t shade;
    uint32_t party;
};
constexpr uint32_t ATN_SHADE_SINGLE = 4;
// The rows of an instance by list mode and filter (non-zero = plain order).
void AtnFillRows(uint32_t tournId, uint32_t instance, uint32_t listMode, uint32_t filter,
                 TArray<AtnRow>* rows);

// The window's state: the list, or one instance of one tournament.
class CAtnWindow {
public:
    enum EMode : uint32_t { MODE_VIEW = 0, MODE_LIST = 1, MODE_NONE = 2 };

    // Views a tournament (instance 0 = the default one) and requests its
    // parties; an unknown tournament shows the list. The caller restarts its
    // ATN_REFRESH_MS timer after either.
    void View(uint32_t tournId, uint32_t instance);
    void ShowList();
    // The refresh timer expired: re-requests the parties while viewing.
    void OnTimer();

    EMode Mode() const {
        return m_mode;
    }
    uint32_t TournId() const {
        return m_tournId;
    }
    uint32_t InstanceId() const {
        return m_instanceId;
    }

private:
    EMode m_mode = MODE_NONE;
    uint32_t m_tournId = 0;
    uint32_t m_instanceId = 0;
};
