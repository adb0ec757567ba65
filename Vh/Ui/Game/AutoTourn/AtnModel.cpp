// The automated tournament window's model. See AtnModel.h.
#include "Vh/Ui/Game/AutoTourn/AtnModel.h"

#include "Base/Rtl/Log.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Ui/Game/AutoTourn/AtnContext.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace {

// ---------------------------------------------------------------------------
// The mission client's tournament table read as the window's records. The
// mission client numbers tournaments by index (the window's tournament id),
// keeps one bracket round per instance number and the local side's team
// entry names the instance it joined. The copies below stay at one address
// per id (and per party index of the instance read last), so a caller may
// hold two records at once, as the list's compare does.

std::map<uint32_t, AtnTournament> s_atnMissionTourns;
// Holds the parties of one instance at a time, keyed by party index. A pointer handed out earlier
// stays good while that instance is read, and ends when a party of another instance is read and
// the map is cleared.
std::map<uint32_t, AtnParty> s_atnMissionParties;
// This pair says which instance the map belongs to. The starting 0/0 goes with an empty map, so a
// first read of 0/0 needs no clearing.
uint32_t s_atnMissionPartyTourn = 0;
uint32_t s_atnMissionPartyInstance = 0;

// Refills the copy in place: a pointer obtained earlier for the same id shows the new values after
// the next read. A null record passes through as null, which is how a missing tournament or the
// end of an enumeration reaches the caller.
const AtnTournament* AtnMissionConvert(const MissionCliTournament* rec) {
    if (!rec)
        return nullptr;
    // The subscript creates the entry on first use. Nodes of a std::map do not move when others
    // are inserted, which keeps the returned addresses stable.
    AtnTournament& t = s_atnMissionTourns[rec->index];
    t = {};
    t.tournamentId = rec->index;
    t.type = rec->missionKind;
    t.nameTextId = rec->nameTextId;
    t.descTextId = rec->value3;
    t.startTime = rec->values[0];
    t.endTime = rec->values[1];
    t.periodTime = rec->startSeconds;
    t.roundCount = rec->bytes[2];
    t.roundFormat = rec->bytes[3];
    t.currentRound = rec->bytes[4];
    t.instanceCount = rec->words[0];
    t.typeParam1 = rec->words[1];
    t.typeParam2 = rec->words[2];
    t.extraNumber = rec->valueC;
    t.ticketCount = rec->bytesB[0];
    t.ticketType = rec->bytesB[1];
    t.period = rec->kind;
    return &t;
}

const AtnTournament* AtnMissionGet(uint32_t tournId) {
    return AtnMissionConvert(MissionCliTournamentGet(tournId));
}

const AtnTournament* AtnMissionEnum(uint32_t* cursor) {
    return AtnMissionConvert(MissionCliTournamentNext(cursor));
}

const AtnParty* AtnMissionParty(uint32_t tournId, uint32_t instance, uint32_t index) {
    const MissionCliBracket* rec = MissionCliTournamentGetBracket(tournId, instance, index);
    if (!rec)
        return nullptr;
    // This comes after the null check, so asking for a party that does not exist leaves the held
    // instance and the pointers into it untouched.
    if (tournId != s_atnMissionPartyTourn || instance != s_atnMissionPartyInstance) {
        s_atnMissionParties.clear();
        s_atnMissionPartyTourn = tournId;
        s_atnMissionPartyInstance = instance;
    }
    AtnParty& p = s_atnMissionParties[index];
    p = {};
    // The source array sets the length of each of these copies, so every array in AtnParty must
    // have room for its whole counterpart in the bracket record.
    std::copy(std::begin(rec->name), std::end(rec->name), p.name);
    std::copy(std::begin(rec->tag), std::end(rec->tag), p.tag);
    // Read as signed, so that a value with all 32 bits set becomes -1, the mark for no opponent.
    p.opponentIndex = int32_t(rec->value);
    std::copy(std::begin(rec->bytesA), std::end(rec->bytesA), p.statsA);
    std::copy(std::begin(rec->wordsA), std::end(rec->wordsA), p.scoreA);
    std::copy(std::begin(rec->bytesB), std::end(rec->bytesB), p.statsB);
    std::copy(std::begin(rec->wordsB), std::end(rec->wordsB), p.scoreB);
    p.nameNumber = rec->values[0];
    p.active = rec->values[1];
    p.columnNumber = rec->sequence;
    p.status = rec->last;
    return &p;
}

void AtnMissionRequest(uint32_t tournId, uint32_t instance) {
    // The mission client keeps rounds below MSN_TOURN_MAX_ROUNDS only.
    if (instance < MSN_TOURN_MAX_ROUNDS)
        MissionCliTournamentRequestRound(tournId, instance);
}

// The entries are positional and follow the member order of AtnServices; a member added there
// needs its procedure at the same place here.
constexpr AtnServices kAtnMissionServices = {
    AtnMissionGet,
    AtnMissionEnum,
    MissionCliTournamentCount,
    MissionCliTournamentGetTeam,
    AtnMissionParty,
    MissionCliTournamentGetBracketCount,
    AtnMissionRequest,
};

// Held by value, so a caller's table need not outlive AtnSetServices. The accessors below test the
// procedure they need before calling it, since any of them may be unset.
AtnServices s_services = kAtnMissionServices;

uint32_t TournCount() {
    return s_services.count ? s_services.count() : 0;
}

const AtnParty* GetParty(uint32_t tournId, uint32_t instance, uint32_t index) {
    return s_services.getParty ? s_services.getParty(tournId, instance, index) : nullptr;
}

// Logs a field of a tournament that the window does not know, once per
// tournament while the context lives (every time without one).
void ReportUnknown(const AtnTournament& tourn, const char* field, uint32_t value) {
    // The memory of reported tournaments is keyed by id alone, not by field. A tournament with
    // both an unknown type and an unknown period therefore logs only whichever is asked for first.
    if (AtnContextExists()) {
        TArray<uint32_t>& reported = AtnContextGet()->reported;
        for (uint32_t id : reported)
            if (id == tourn.tournamentId)
                return;
        reported.Add(tourn.tournamentId);
    }
    LogMsg(LOG_ERROR, "Tournament %u: unknown %s %u shown with the generic text",
           tourn.tournamentId, field, value);
}

// The list's compare rule: true when `lhs` goes after `rhs`.
bool GoesAfter(const AtnTournament& lhs, const AtnTournament& rhs) {
    // An earlier start comes first and the id breaks ties, so the order of new entries does not
    // depend on the source's order. With equal starts, id 7 goes after id 3.
    if (lhs.startTime != rhs.startTime)
        return lhs.startTime > rhs.startTime;
    return lhs.tournamentId > rhs.tournamentId;
}

}  // namespace

// Passing the address of the returned table back in restores the former source. After a null, the
// lookups answer null or 0 and no parties are requested.
AtnServices AtnSetServices(const AtnServices* services) {
    const AtnServices former = s_services;
    s_services = services ? *services : AtnServices{};
    return former;
}

// Id 0 means no tournament and is answered here without asking the source.
const AtnTournament* AtnTournamentGet(uint32_t tournId) {
    return tournId && s_services.get ? s_services.get(tournId) : nullptr;
}

uint32_t AtnJoinedInstance(uint32_t tournId) {
    return s_services.joinedInstance ? s_services.joinedInstance(tournId) : 0;
}

const AtnParty* AtnPartyGet(uint32_t tournId, uint32_t instance, uint32_t index) {
    return GetParty(tournId, instance, index);
}

uint32_t AtnPartyCount(uint32_t tournId, uint32_t instance) {
    return s_services.partyCount ? s_services.partyCount(tournId, instance) : 0;
}

// The order of the tests matters: period 1 wins whatever the round, and round 0 is tested before
// the comparison, so a tournament with no rounds gives 1 and not 3. With roundCount 3, round 0
// gives 1, rounds 1 and 2 give 2, and round 3 already gives 3.
uint32_t AtnListMode(const AtnTournament& tourn) {
    if (tourn.period == 1)
        return 0;
    if (tourn.currentRound == 0)
        return 1;
    return tourn.currentRound >= tourn.roundCount ? 3 : 2;
}

uint32_t AtnTypeTextId(const AtnTournament& tourn) {
    switch (tourn.type) {
        case 0:
            return 59856;
        case 1:
            return 61748;
        default:
            ReportUnknown(tourn, "type", tourn.type);
            return ATN_TEXT_NONE;
    }
}

uint32_t AtnScheduleTextId(const AtnTournament& tourn) {
    switch (tourn.period) {
        case 0:
            return 59861;
        case 1:
            return 59862;
        case 2:
        case 3:
            return 73510;
        case 4:
            return 73511;
        case 5:
            return 59879;
        default:
            ReportUnknown(tourn, "period", tourn.period);
            return ATN_TEXT_NONE;
    }
}

// Periods 2, 3 and 4 share the default text with unknown values. Nothing is logged here;
// AtnScheduleTextId is the one that reports an unknown period.
uint32_t AtnHeaderTextId(const AtnTournament& tourn) {
    switch (tourn.period) {
        case 0:
        case 5:
            return 59860;
        case 1:
            return 59858;
        default:
            return 73505;
    }
}

// Formats 0 to 4 index the table; anything from 5 up takes the fallback text, unlogged.
uint32_t AtnRoundTextId(uint32_t roundFormat) {
    static constexpr uint32_t kTexts[] = {73504, 73499, 73500, 73501, 73497};
    return roundFormat < std::size(kTexts) ? kTexts[roundFormat] : 73496;
}

// Indexed by status. Slots 0 and 11 hold the generic text on purpose of position, keeping the
// later statuses aligned with their index; 14 and above get the same text.
uint32_t AtnStatusTextId(uint32_t status) {
    static constexpr uint32_t kTexts[] = {ATN_TEXT_NONE, 61760,         61761, 61762, 61763,
                                          63121,         63126,         61764, 61765, 63123,
                                          63122,         ATN_TEXT_NONE, 63125, 63247};
    return status < std::size(kTexts) ? kTexts[status] : ATN_TEXT_NONE;
}

// Merges the source into the existing list instead of sorting afresh: ids that are gone are
// deleted, known ids stay where they are, and only new ids are placed by GoesAfter.
bool CAtnTournamentOrder::Rebuild() {
    const bool wasEmpty = m_ids.Count() == 0;
    TArray<const AtnTournament*> tourns;
    const uint32_t count = TournCount();
    uint32_t cursor = 0;
    // Bounded by the count as well as by the null at the end, so a source whose cursor never
    // finishes cannot hold the loop.
    for (uint32_t n = 0; n < count && s_services.enumerate; ++n) {
        const AtnTournament* tourn = s_services.enumerate(&cursor);
        if (!tourn)
            break;
        if (!tourn->tournamentId) {
            LogMsg(LOG_ERROR, "Tournament list: a tournament without an id left out");
            continue;
        }
        // Only pointers are kept, so the source's records must stay at their addresses until
        // Rebuild returns.
        tourns.Add(tourn);
    }
    // Sorting by id serves the binary search in find and puts equal ids next to each other for the
    // duplicate check below.
    std::sort(tourns.begin(), tourns.end(), [](const AtnTournament* a, const AtnTournament* b) {
        return a->tournamentId < b->tournamentId;
    });
    auto find = [&](uint32_t id) -> const AtnTournament* {
        auto it = std::lower_bound(
            tourns.begin(), tourns.end(), id,
            [](const AtnTournament* t, uint32_t v) { return t->tournamentId < v; });
        return it != tourns.end() && (*it)->tournamentId == id ? *it : nullptr;
    };
    // Runs from the back so that a deletion shifts only entries that have already been checked.
    for (unsigned i = m_ids.Count(); i-- > 0;)
        if (!find(m_ids[i]))
            m_ids.Delete(i);
    const AtnTournament* former = nullptr;
    for (const AtnTournament* tourn : tourns) {
        if (former && former->tournamentId == tourn->tournamentId)
            continue;  // the same id twice: the first record holds
        former = tourn;
        // A listed id is skipped whatever its start time is now, which is what keeps its place in
        // the list.
        if (std::find(m_ids.begin(), m_ids.end(), tourn->tournamentId) != m_ids.end())
            continue;
        // A new entry goes before the first entry it does not go after.
        unsigned at = 0;
        // find cannot give null here: the ids still in m_ids survived the deletion above or were
        // added from tourns in this loop.
        while (at < m_ids.Count() && GoesAfter(*tourn, *find(m_ids[at])))
            ++at;
        // Grows the list by a placeholder, then shifts the tail up by one. With starts 10, 20, 40
        // and a new 30, at is 2, the count becomes 4 and one entry moves from 2 to 3. At the end
        // of the list the moved count is 0.
        m_ids.Add(0);
        m_ids.Move(at + 1, at, m_ids.Count() - 1 - at);
        m_ids[at] = tourn->tournamentId;
    }
    return wasEmpty && m_ids.Count() != 0;
}

// Builds rows of party indexes only, in display order. It replaces the contents of rows, and an
// instance without parties leaves them empty.
void AtnFillRows(uint32_t tournId, uint32_t instance, uint32_t listMode, uint32_t filter,
                 TArray<AtnRow>* rows) {
    rows->SetCount(0);
    uint32_t count = 0;
    // Counts by probing, so parties must be numbered from 0 without gaps: the first missing index
    // ends the instance. The lambdas below rely on GetParty succeeding for each index under count.
    while (count < ATN_MAX_PARTIES && GetParty(tournId, instance, count))
        ++count;
    // Index order without pairing. Category 1 leaves out inactive parties; the other categories
    // take them all.
    auto plain = [&](uint32_t category) {
        for (uint32_t i = 0; i < count; ++i)
            if (category != 1 || GetParty(tournId, instance, i)->active)
                rows->Add({category, listMode, ATN_SHADE_SINGLE, i});
    };
    // Pairs are added as they are met and the rest are only marked, to be added afterwards. The
    // tests for a pair read the same from both sides, so a party marked as unpaired is not claimed
    // later by a higher index.
    auto paired = [&](uint32_t category) {
        TArray<uint8_t> listed, unpaired;
        listed.SetCount(count);
        unpaired.SetCount(count);
        listed.Zero(0, count);
        unpaired.Zero(0, count);
        uint32_t shade = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const AtnParty* party = GetParty(tournId, instance, i);
            if ((category == 1 && !party->active) || listed[i])
                continue;
            const int32_t o = party->opponentIndex;
            // The opponent is the server's index: one outside the instance,
            // the party itself or a listed one leaves the party unpaired.
            const bool inInstance = o >= 0 && uint32_t(o) < count && uint32_t(o) != i;
            if (o != -1 && !inInstance)
                LOG_THROTTLED(LOG_ERROR, "Tournament %u: party %u names opponent %d, left unpaired",
                              tournId, i, o);
            if (inInstance && !listed[uint32_t(o)]) {
                const AtnParty* opponent = GetParty(tournId, instance, uint32_t(o));
                // Both must name each other. If party 0 names 3 and 3 names 0, rows 0 and 3 are
                // added together; if 3 names 5 instead, party 0 is marked unpaired. The opponent's
                // active flag is not tested, so an inactive one still appears beside its active
                // partner.
                if (opponent->opponentIndex == int32_t(i) &&
                    !(party->status == ATN_PARTY_STATUS_OUT &&
                      opponent->status == ATN_PARTY_STATUS_OUT)) {
                    rows->Add({category, listMode, shade, i});
                    rows->Add({category, listMode, shade + 1, uint32_t(o)});
                    listed[i] = listed[uint32_t(o)] = 1;
                    // Alternates the shade base: the first pair gets 0 and 1, the second 2 and 3,
                    // the third 0 and 1 again.
                    shade = shade == 0 ? 2 : 0;
                    continue;
                }
            }
            unpaired[i] = 1;
        }
        for (uint32_t i = 0; i < count; ++i)
            if (unpaired[i])
                rows->Add({category, listMode, ATN_SHADE_SINGLE, i});
    };
    auto fill = [&](uint32_t category) { filter ? plain(category) : paired(category); };
    if (!count)
        return;
    // Mode 0 ignores the filter. Mode 2 lists the round in category 1 and then everyone in
    // category 2, so an active party has a row in both.
    switch (listMode) {
        case 0:
            plain(0);
            break;
        case 1:
            fill(1);
            break;
        case 2:
            fill(1);
            plain(2);
            break;
        default:
            fill(2);
            break;
    }
}

void CAtnWindow::View(uint32_t tournId, uint32_t instance) {
    const AtnTournament* tourn = AtnTournamentGet(tournId);
    if (!tourn) {
        ShowList();
        return;
    }
    m_tournId = tournId;
    // The instance asked for is only a wish. The context settles it from the instance count and
    // the joined instance, and the settled number is what is stored and requested from here on.
    m_instanceId = AtnContextChooseInstance(tournId, instance, tourn->instanceCount,
                                            AtnJoinedInstance(tournId));
    m_mode = MODE_VIEW;
    if (s_services.requestParties)
        s_services.requestParties(m_tournId, m_instanceId);
}

// The tournament and instance ids keep their last values; the mode alone stops OnTimer from
// requesting parties.
void CAtnWindow::ShowList() {
    m_mode = MODE_LIST;
}

void CAtnWindow::OnTimer() {
    if (m_mode == MODE_VIEW && s_services.requestParties)
        s_services.requestParties(m_tournId, m_instanceId);
}
