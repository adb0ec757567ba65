// The tournaments: two tables swapped by a batch, the team entries of the
// player's side, the bracket rounds fetched on demand and the next-tournament
// notice. See Vh/Mission/Cli/MissionState.h.
//
// Invariants:
// - The getters read `current`, the handlers write `target`; they differ
//   only between a batch's begin (367) and end (368), so the windows keep
//   the old set until the new one is whole.
// - A tournament's start is kept in local seconds (`baseSeconds` +
//   `startSeconds`); what remains is their signed difference from now, so a
//   start in the past counts as 0 however far the clocks are apart.
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/Cli/MissionStateInt.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Const/ConstObserve.h"
#include "Vh/Party/PartyCli.h"

using namespace MissionState;

namespace {

constexpr unsigned TOURN_NAME_UNITS = 64;
constexpr unsigned TOURN_TAG_UNITS = 6;
// Team states that take part in the notice: 1, 4, 6 and 7..12.
constexpr uint32_t NOTICE_STATES = 0x1fd2;

// MsnTournClear sets both numbers to 0, so it also ends a batch that is still open.
bool IsBatching(const MsnTournBlock* block) {
    return block->current != block->target;
}

void RoundFree(MsnRound* round) {
    delete round;
}

// Deleting a tournament takes its rounds and their bracket entries along through the destructors.
// Empty slots are null, which delete accepts.
void TableClear(MsnTournTable* table) {
    for (MsnTourn* tourn : table->slots)
        delete tourn;
    table->slots.Trim(0);
    table->count = 0;
}

// Slots may be empty, so null means either an index past the end or a hole inside the table;
// callers need not tell the two apart.
MsnTourn* TableFind(const MsnTournTable& table, uint32_t index) {
    return index < table.slots.Count() ? table.slots[index] : nullptr;
}

// What the handlers change: inside a batch this is the set being built, outside it the same table
// that Current reads.
MsnTourn* Target(MsnTournBlock* block, uint32_t index) {
    return TableFind(block->tables[block->target], index);
}
const MsnTourn* Current(const MsnTournBlock* block, uint32_t index) {
    return TableFind(block->tables[block->current], index);
}

// Frees the entries as well as emptying the array. Use it only while the array still owns them;
// BracketCommit, which hands them on, trims instead.
void QueueClear(TArray<MissionCliBracket*>* queue) {
    for (MissionCliBracket* entry : *queue)
        MemFree(entry);
    queue->Trim(0);
}

void TeamsClear(MsnTournBlock* block) {
    for (MsnTournTeam* team : block->teamEntries)
        MemFree(team);
    block->teamEntries.Trim(0);
}

// Team 0 matches any team. The result is a position in teamEntries and holds only until the next
// removal, which may move another entry into that place.
int FirstTeamEntry(const MsnTournBlock* block, uint32_t index, uint32_t team) {
    for (unsigned i = 0; i < block->teamEntries.Count(); ++i) {
        const MsnTournTeam* entry = block->teamEntries[i];
        if (entry->tournament == index && (!team || entry->team == team))
            return int(i);
    }
    return -1;
}

// Removes the first entry of the tournament matching team (0: any), its
// place taken by the last; true when one went.
bool TeamRemove(MsnTournBlock* block, uint32_t index, uint32_t team) {
    const int at = FirstTeamEntry(block, index, team);
    if (at < 0)
        return false;
    // The entry must be freed first, because the removal overwrites its slot. With entries A, B, C
    // of one tournament, removing A leaves C, B, so C is then the first match.
    MemFree(block->teamEntries[unsigned(at)]);
    block->teamEntries.DeleteUnordered(unsigned(at));
    return true;
}

// The team entries are one list, not one per table, so this broadcast goes out inside a batch too;
// only the notice update waits for the batch to end.
void TeamsChanged(MsnTournBlock* block, const MsnInstanceView& view) {
    FrameBroadcastMsg(MISSION_UI_TOURN_TEAMS, 0, 0);
    MsnTournUpdateNotice(block, view);
}

void TournamentsChanged(const MsnTournBlock* block) {
    // Changes to the table being built stay silent; 368 announces the whole set with a single
    // broadcast.
    if (!IsBatching(block))
        FrameBroadcastMsg(MISSION_UI_TOURNAMENTS, 0, 0);
}

// The reads follow the record's field order and must not be rearranged. The caller owns the
// result, which starts without any rounds.
MsnTourn* ReadTournament(const void* record) {
    CMsnRecord rec(record);
    auto* tourn = new MsnTourn;
    MissionCliTournament& t = tourn->record;
    t.index = rec.U32();
    t.missionKind = rec.U32();
    t.nameTextId = rec.U32();
    t.value3 = rec.U32();
    const uint32_t serverSeconds = rec.U32();
    t.values[0] = rec.U32();
    t.values[1] = rec.U32();
    t.startSeconds = rec.U32();
    for (uint32_t& b : t.bytes)
        b = rec.U32();
    for (uint32_t& w : t.words)
        w = rec.U32();
    t.valueC = rec.U32();
    // The record holds this pair in reverse, element 1 before element 0.
    t.bytesB[1] = rec.U32();
    t.bytesB[0] = rec.U32();
    t.valueD = rec.U32();
    t.kind = rec.U32();
    // Turns the server's clock into an offset to the local one. Local time 5000 with server time
    // 1200 gives 3800; a start at server second 1500 is then local second 5300, 300 seconds away.
    // Unsigned wrap-around is harmless, since only the sum is used.
    t.baseSeconds = TimeGetSeconds() - serverSeconds;
    return tourn;
}

// 369 and 372: a tournament stored at its index (372: in place of one).
void TournamentStore(MsnTournBlock* block, const MsnInstanceView& view, const void* record,
                     bool replace) {
    const uint32_t msgId = replace ? 372 : 369;
    // Only peeks at the index with a reader of its own; ReadTournament reads the same record again
    // from its start.
    const uint32_t index = CMsnRecord(record).U32();
    // The index comes from the message and becomes a position in the slot array, so it is bounded
    // before SlotAt sees it.
    if (index >= MSN_TOURN_MAX_INDEX) {
        Refuse(msgId, "tournament index out of range");
        return;
    }
    MsnTournTable& table = block->tables[block->target];
    MsnTourn* old = TableFind(table, index);
    // Only 372 insists on an existing tournament. A 369 for an occupied index replaces the old one
    // without complaint.
    if (replace && !old) {
        Refuse(msgId, "no such tournament");
        return;
    }
    // `count` is the number of occupied slots, so a replacement leaves it alone. The old
    // tournament's fetched rounds go with it, and the new one has to request them again.
    if (old)
        delete old;
    else
        ++table.count;
    SlotAt(&table.slots, index) = ReadTournament(record);
    MsnTournUpdateNotice(block, view);
    TournamentsChanged(block);
}

// 370 removes the tournament itself; 371 keeps its record and drops only the fetched rounds. Both
// then remove the first team entry of that tournament, if there is one.
void TournamentRemove(MsnTournBlock* block, const MsnInstanceView& view, uint32_t msgId,
                      uint32_t index) {
    MsnTourn* tourn = Target(block, index);
    if (!tourn) {
        Refuse(msgId, "no such tournament");
        return;
    }
    if (msgId == 370) {
        MsnTournTable& table = block->tables[block->target];
        // The slot is emptied rather than taken out, because a tournament's index is its position
        // and the others must keep theirs.
        table.slots[index] = nullptr;
        --table.count;
        delete tourn;
    } else {
        for (MsnRound* round : tourn->rounds)
            RoundFree(round);
        tourn->rounds.Trim(0);
    }
    // TeamsChanged updates the notice itself, so each branch updates it exactly once.
    if (TeamRemove(block, index, 0))
        TeamsChanged(block, view);
    else
        MsnTournUpdateNotice(block, view);
    TournamentsChanged(block);
}

// 373 adds an entry, 374 removes one and 375 rewrites one. All three begin with the tournament and
// the team; only 373 and 375 go on to the state and the name.
void TeamEntry(MsnTournBlock* block, const MsnInstanceView& view, uint32_t msgId,
               const void* record) {
    CMsnRecord rec(record);
    const uint32_t index = rec.U32();
    const uint32_t team = rec.U32();
    if (msgId == 374) {
        if (TeamRemove(block, index, team))
            TeamsChanged(block, view);
        return;
    }
    const uint32_t state = rec.U32();
    const char16_t* name = rec.Str(TOURN_NAME_UNITS);
    MsnTournTeam* entry;
    if (msgId == 373) {
        // Checked before allocating, so a refused message leaves nothing to free. Existing entries
        // are not searched: a second 373 for a tournament adds a second entry, and lookups by
        // tournament keep answering with the first.
        if (block->teamEntries.Count() >= MSN_TOURN_MAX_TEAMS) {
            Refuse(373, "too many tournament team entries");
            return;
        }
        entry = static_cast<MsnTournTeam*>(MEM_ALLOC(sizeof(MsnTournTeam), MEM_FLAG_ZERO));
        entry->tournament = index;
        block->teamEntries.Add(entry);
    } else {
        // Matched by tournament alone, because the team number is itself among the values
        // rewritten below. Without an entry the message is dropped silently.
        const int at = FirstTeamEntry(block, index, 0);
        if (at < 0)
            return;
        entry = block->teamEntries[unsigned(at)];
    }
    entry->team = team;
    entry->state = state;
    CopyName(entry->name, name, MSN_TOURN_NAME_CHARS);
    TeamsChanged(block, view);
}

// An entry names neither its tournament nor its round. It waits in the queue until a 377 names
// both, so the order of the messages decides where it lands.
void BracketQueue(MsnTournBlock* block, const void* record) {
    if (block->bracketQueue.Count() >= MSN_TOURN_MAX_BRACKET) {
        Refuse(376, "too many bracket entries");
        return;
    }
    CMsnRecord rec(record);
    auto* entry =
        static_cast<MissionCliBracket*>(MEM_ALLOC(sizeof(MissionCliBracket), MEM_FLAG_ZERO));
    entry->first = rec.U32();
    CopyName(entry->name, rec.Str(TOURN_NAME_UNITS), MSN_TOURN_NAME_CHARS);
    CopyName(entry->tag, rec.Str(TOURN_TAG_UNITS), 5);
    const uint32_t value = rec.U32();
    // 0xffff in the record is widened to the full 32-bit 0xffffffff; any other value, such as 12,
    // is kept as it is.
    entry->value = value == 0xffff ? 0xffffffff : value;
    for (uint32_t& b : entry->bytesA)
        b = rec.U32();
    // Both word pairs arrive with element 1 first.
    entry->wordsA[1] = rec.U32();
    entry->wordsA[0] = rec.U32();
    for (uint32_t& b : entry->bytesB)
        b = rec.U32();
    entry->wordsB[1] = rec.U32();
    entry->wordsB[0] = rec.U32();
    for (uint32_t& v : entry->values)
        v = rec.U32();
    entry->last = rec.U32();
    block->bracketQueue.Add(entry);
}

// Moves everything queued so far into one round of the tournament. It looks in the target table,
// so inside a batch the round belongs to the new set.
void BracketCommit(MsnTournBlock* block, const void* record) {
    CMsnRecord rec(record);
    const uint32_t index = rec.U32();
    const uint32_t roundNo = rec.U32();
    const uint32_t value = rec.U32();
    MsnTourn* tourn = Target(block, index);
    // The queue is emptied on failure too; otherwise these entries would turn up in the next round
    // committed. An unknown tournament is dropped without a refusal.
    if (!tourn || roundNo >= MSN_TOURN_MAX_ROUNDS) {
        if (tourn)
            Refuse(377, "round out of range");
        QueueClear(&block->bracketQueue);
        return;
    }
    // A reference to the slot, so that a newly created round is stored in the tournament by the
    // assignment below.
    MsnRound*& round = SlotAt(&tourn->rounds, roundNo);
    if (!round)
        round = new MsnRound;
    // Restarts the age that MsnTournRequestRound measures; `value` is what that request sends back
    // while the round is recent enough.
    round->fetchedMs = TimeGetMs();
    round->value = value;
    // A commit replaces the round's former entries; nothing is merged.
    QueueClear(&round->entries);
    uint32_t sequence = 0;
    for (MissionCliBracket* entry : block->bracketQueue) {
        // Numbered from 1 in order of arrival, so entry n of MsnTournGetBracket has sequence n +
        // 1.
        entry->sequence = ++sequence;
        round->entries.Add(entry);
    }
    // The round owns the entries now, so the queue only forgets them. QueueClear here would free
    // what the round points to.
    block->bracketQueue.Trim(0);
    FrameBroadcastWords(MISSION_UI_TOURN_ROUND - FRAME_MSG_GAME, {index, roundNo});
}

// The tournament's format: the same texts as an observer list entry's kind,
// with paramA and paramB.
const char16_t* FormatText(const MissionCliTournament& t) {
    return ConstObserveFormatEntry({t.bytes[3], {t.bytes[2], t.bytes[4]}});
}

// Null when the tournament is unknown, the round lies past the array or its slot was never filled.
const MsnRound* FindRound(const MsnTournBlock* block, uint32_t index, uint32_t round) {
    const MsnTourn* tourn = Current(block, index);
    return tourn && round < tourn->rounds.Count() ? tourn->rounds[round] : nullptr;
}

}  // namespace

MsnRound::~MsnRound() {
    QueueClear(&entries);
}

MsnTourn::~MsnTourn() {
    for (MsnRound* round : rounds)
        RoundFree(round);
}

MsnTournBlock::~MsnTournBlock() {
    MsnTournClear(this);
}

void MsnTournClear(MsnTournBlock* block) {
    TableClear(&block->tables[0]);
    TableClear(&block->tables[1]);
    // Equal numbers also close an open batch, so a later 367 is accepted.
    block->current = block->target = 0;
    block->noticeFlags = 0;
    TeamsClear(block);
    QueueClear(&block->bracketQueue);
}

// True means the message is one of the tournaments', even when it was refused; false means the id
// is not handled here.
bool MsnTournRecv(MsnTournBlock* block, const MsnInstanceView& view, const void* record) {
    const uint32_t msgId = RecordId(record);
    switch (msgId) {
        case 367:
            if (IsBatching(block)) {
                Refuse(367, "a tournament batch is already open");
                return true;
            }
            // Picks the other of the two tables: 0 gives 1, and 1 gives 0.
            block->target = 1 - block->current;
            TableClear(&block->tables[block->target]);
            TeamsClear(block);
            return true;
        case 368:
            if (!IsBatching(block)) {
                Refuse(368, "no tournament batch is open");
                return true;
            }
            // The old set lives until here. Pointers handed out by MsnTournGet or MsnTournNext
            // before the switch dangle afterwards.
            TableClear(&block->tables[block->current]);
            // Must come before the broadcasts and the notice: listeners read through `current`,
            // and MsnTournUpdateNotice returns early while the two numbers differ.
            block->current = block->target;
            FrameBroadcastMsg(MISSION_UI_TOURN_TEAMS, 0, 0);
            FrameBroadcastMsg(MISSION_UI_TOURNAMENTS, 0, 0);
            MsnTournUpdateNotice(block, view);
            return true;
        case 369:
        case 372:
            TournamentStore(block, view, record, msgId == 372);
            return true;
        case 370:
        case 371:
            TournamentRemove(block, view, msgId, CMsnRecord(record).U32());
            return true;
        case 373:
        case 374:
        case 375:
            TeamEntry(block, view, msgId, record);
            return true;
        case 376:
            BracketQueue(block, record);
            return true;
        case 377:
            BracketCommit(block, record);
            return true;
        default:
            return false;
    }
}

// The pointer refers to the table's own record and ends with it, on a replacement, a removal or
// the end of a batch.
const MissionCliTournament* MsnTournGet(const MsnTournBlock* block, uint32_t index) {
    const MsnTourn* tourn = Current(block, index);
    return tourn ? &tourn->record : nullptr;
}

// Start with *cursor at 0. With slots 0 and 2 filled, the calls return index 0 (cursor 1), index 2
// (cursor 3), then null. The cursor then stays at the end, so further calls on an unchanged table
// return null again.
const MissionCliTournament* MsnTournNext(const MsnTournBlock* block, uint32_t* cursor) {
    const MsnTournTable& table = block->tables[block->current];
    for (uint32_t i = *cursor; i < table.slots.Count(); ++i) {
        if (table.slots[i]) {
            *cursor = i + 1;
            return &table.slots[i]->record;
        }
    }
    *cursor = table.slots.Count();
    return nullptr;
}

uint32_t MsnTournCount(const MsnTournBlock* block) {
    return block->tables[block->current].count;
}

uint32_t MsnTournGetTeam(const MsnTournBlock* block, uint32_t index) {
    const int at = FirstTeamEntry(block, index, 0);
    return at < 0 ? 0 : block->teamEntries[unsigned(at)]->team;
}

const MissionCliBracket* MsnTournGetBracket(const MsnTournBlock* block, uint32_t index,
                                            uint32_t round, uint32_t n) {
    const MsnRound* found = FindRound(block, index, round);
    return found && n < found->entries.Count() ? found->entries[n] : nullptr;
}

uint32_t MsnTournGetBracketCount(const MsnTournBlock* block, uint32_t index, uint32_t round) {
    const MsnRound* found = FindRound(block, index, round);
    return found ? found->entries.Count() : 0;
}

// Asks the server for a round unless the held copy is too fresh. The answer arrives as 376
// messages closed by a 377.
void MsnTournRequestRound(MsnTournBlock* block, uint32_t index, uint32_t round) {
    const MsnTourn* tourn = Current(block, index);
    if (!tourn)
        return;
    MsnRound* found = round < tourn->rounds.Count() ? tourn->rounds[round] : nullptr;
    // 0 goes out when no copy is held, and also when the held one is too old to count.
    uint32_t value = 0;
    if (found) {
        const uint32_t now = TimeGetMs();
        value = found->value;
        if (found->fetchedMs) {
            // Unsigned subtraction survives the wrap of the millisecond clock: fetched at
            // 0xffffff00 and asked at 0x100 gives an age of 512.
            const uint32_t age = now - found->fetchedMs;
            if (age < MSN_ROUND_MIN_AGE_MS)
                return;
            if (age > MSN_ROUND_MAX_AGE_MS)
                value = 0;
        }
        // Stamped when asking, not only when the answer comes, so that repeated calls in between
        // are held back by the minimum age.
        found->fetchedMs = now;
    }
    // Only the low 16 bits of the round and the low 8 of the value are sent; a value of 300 would
    // go out as 44.
    CharMsgUp150 up{150, index, round & 0xffff, value & 0xff};
    CharMsgSendRecord(&up, sizeof(up));
}

// Picks the tournament with the least time left among those that have a team entry, fit the
// mission type, are in a notice state and yield a text, then broadcasts it.
void MsnTournUpdateNotice(MsnTournBlock* block, const MsnInstanceView& view) {
    const MsnTournTable& table = block->tables[block->current];
    if (IsBatching(block) || !table.count || (view.missionType != 4 && view.missionType != 15))
        return;
    const uint32_t now = TimeGetSeconds();
    uint32_t best = 0xffffffff;
    const char16_t* text = nullptr;
    uint32_t severity = 0;
    uint32_t chosen = 0;
    for (const MsnTourn* tourn : table.slots) {
        if (!tourn)
            continue;
        const MissionCliTournament& t = tourn->record;
        const int at = FirstTeamEntry(block, t.index, 0);
        if (at < 0)
            continue;
        // Kind 1 needs mission type 4 and kind 0 needs type 15; other kinds pass with either.
        if ((t.missionKind == 1 && view.missionType != 4) ||
            (t.missionKind == 0 && view.missionType != 15))
            continue;
        const MsnTournTeam* team = block->teamEntries[unsigned(at)];
        // The signed difference keeps the order across wrap-around. A start at 100 seen at 130
        // gives -30, which counts as 0 remaining.
        const int32_t left = int32_t(t.baseSeconds + t.startSeconds - now);
        const uint32_t remaining = left > 0 ? uint32_t(left) : 0;
        // The strict comparison lets the lower index win a tie, for instance between two starts
        // already past. States from 32 up are ruled out before the shift, which would be undefined
        // for them. State 4 gives 0x1fd, whose low bit is set; state 5 gives 0xfe and is skipped.
        if (remaining >= best || team->state >= 32 || !(NOTICE_STATES >> team->state & 1))
            continue;
        const uint32_t paramA = t.bytes[2];
        const uint32_t paramB = t.bytes[4];
        const char16_t* choice = nullptr;
        uint32_t choiceSeverity = 4;
        switch (t.kind) {
            // State 1 is tested first and wins over the party's condition. Severity is 5 by
            // default, 4 for state 1 or a busy party, and 6 when the busy party also has an active
            // match and flag 7 set.
            case 2: {
                uint32_t textId = 61782;
                choiceSeverity = 5;
                if (team->state == 1) {
                    textId = 63053;
                    choiceSeverity = 4;
                } else if (PartyCliIsBusy()) {
                    textId = 59885;
                    choiceSeverity = PartyCliIsMatchActive() && PartyCliIsFlag7Set() ? 6 : 4;
                }
                const char16_t* format = FormatText(t);
                choice = TextEncodeFormat(textId, {TextNum(1, paramA), TextNum(2, paramB),
                                                   TextCoded(10, TextEncodeId(t.nameTextId)),
                                                   TextStr(7, team->name), TextCoded(11, format)});
                break;
            }
            case 3:
                choice = TextEncodeFormat(
                    59901, {TextCoded(10, TextEncodeId(t.nameTextId)), TextCoded(11, FormatText(t)),
                            TextNum(1, paramA), TextNum(2, paramB)});
                break;
            case 1:
                choice = TextEncodeFormat(59884, {TextCoded(10, TextEncodeId(t.nameTextId))});
                break;
            default:
                break;
        }
        // A kind without a text must not touch `best`, or it would hide a later tournament that
        // does have one.
        if (!choice)
            continue;
        text = choice;
        severity = choiceSeverity;
        chosen = t.index;
        best = remaining;
    }
    if (text) {
        // Listeners get the address of a local, so they must copy what they want to keep.
        const MissionUiTournNotice notice{text, severity, chosen, best};
        FrameBroadcastMsg(MISSION_UI_TOURN_NOTICE, uintptr_t(&notice), 0);
        block->noticeFlags |= MSN_TOURN_NOTICE_SHOWN;
    } else if (block->noticeFlags & MSN_TOURN_NOTICE_SHOWN) {
        // An all-zero notice, with null text, tells the windows to drop the last one. The flag
        // makes sure it goes out once, not on every update without a candidate.
        const MissionUiTournNotice none{};
        FrameBroadcastMsg(MISSION_UI_TOURN_NOTICE, uintptr_t(&none), 0);
        block->noticeFlags &= ~MSN_TOURN_NOTICE_SHOWN;
    }
}
