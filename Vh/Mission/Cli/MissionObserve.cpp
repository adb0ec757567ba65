// The observable games: received one by one, published as a whole. See
// Vh/Mission/Cli/MissionState.h.
//
// Games wait in `pending` until the publication (414) replaces the
// published list with them; the windows never see a half-received list.
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/Cli/MissionStateInt.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Char/CharMsg.h"

using namespace MissionState;

namespace {

// Reads the fields in the order they lie in the record, so the reads must not be rearranged. The
// finished game goes to the pending list, where lookups do not see it until Publish.
void GameAdd(MsnObserveTable* table, const void* record) {
    if (table->pendingCount >= MSN_OBSERVE_MAX_GAMES) {
        Refuse(413, "too many observable games");
        return;
    }
    CMsnRecord rec(record);
    auto* node = new MsnObserveGame;
    MissionCliObservable& game = node->game;
    game.gameKey = rec.U32();
    game.valueA = rec.U32();
    game.valueB = rec.U32();
    game.byteC = rec.U32();
    game.byteD = rec.U32();
    game.byteE = rec.U32();
    game.teamCount = rec.U32();
    if (game.teamCount > 2)
        game.teamCount = 2;  // the message layer holds it to the definition
    const char16_t* names[2] = {u"", u""};
    size_t units = 0;
    for (uint32_t t = 0; t < game.teamCount; ++t) {
        MissionCliObserveTeam& team = game.teams[t];
        const uint32_t flags = rec.U32();
        team.flag0 = flags & 1;
        team.flag1 = (flags >> 1) & 1;
        team.value = rec.U32();
        for (uint32_t& value : team.values)
            value = rec.U32();
        names[t] = rec.Str(MSN_OBSERVE_NAME_CHARS);
        units += StrLen(names[t]) + 1;
    }
    // Both names share one zeroed block. For "Red" and "Blue" that is 4 + 5 units plus 1 spare,
    // and the second name starts at unit 4. The copies leave out the terminators, which the zeroed
    // memory supplies.
    node->names = static_cast<char16_t*>(MEM_ALLOC((units + 1) * sizeof(char16_t), MEM_FLAG_ZERO));
    char16_t* at = node->names;
    for (uint32_t t = 0; t < 2; ++t) {
        // A team that is not present points at the spare zero unit, so its name is an empty string
        // and never null.
        game.teams[t].name = at;
        if (t < game.teamCount) {
            const unsigned n = StrLen(names[t]);
            MemCopy(at, names[t], n * sizeof(char16_t));
            at += n + 1;
        }
    }
    node->SetKey(game.gameKey);
    table->pending.LinkTail(node);
    ++table->pendingCount;
}

// Deletes the old games, so pointers from MsnObserveGetGame or MsnObserveFindGame end here. Each
// node moves from pending to byKey, which owns it; games only keeps the arrival order. With
// nothing pending, the published list becomes empty.
void Publish(MsnObserveTable* table) {
    table->byKey.DeleteAll();
    table->games.Trim(0);
    while (MsnObserveGame* node = table->pending.Head()) {
        table->pending.Unlink(node);
        table->byKey.Add(node);
        table->games.Add(node);
    }
    table->pendingCount = 0;
    FrameBroadcastMsg(MISSION_UI_OBSERVE_LIST, 0, 0);
}

}  // namespace

MsnObserveGame::~MsnObserveGame() {
    MemFree(names);
}

// A node has a separate link for each container, and both offsets must be set before the first
// node is linked.
MsnObserveTable::MsnObserveTable() {
    pending.SetLinkOffset(ListMemberOffset(&MsnObserveGame::pendingLink));
    byKey.SetLinkOffset(ListMemberOffset(&MsnObserveGame::link));
}

MsnObserveTable::~MsnObserveTable() {
    MsnObserveClear(this);
}

// A node is in either pending or byKey, so deleting both frees each one once; games holds bare
// pointers and is just cut to zero.
void MsnObserveClear(MsnObserveTable* table) {
    table->pending.DeleteAll();
    table->pendingCount = 0;
    table->byKey.DeleteAll();
    table->games.Trim(0);
}

// Returns false for a record that is not about observable games, leaving it to the caller.
bool MsnObserveRecv(MsnObserveTable* table, const void* record) {
    switch (RecordId(record)) {
        case 413:
            GameAdd(table, record);
            return true;
        case 414:
            Publish(table);
            return true;
        default:
            return false;
    }
}

const MissionCliObservable* MsnObserveGetGame(const MsnObserveTable* table, uint32_t n) {
    return n < table->games.Count() ? &table->games[n]->game : nullptr;
}

const MissionCliObservable* MsnObserveFindGame(const MsnObserveTable* table, uint32_t gameKey) {
    const MsnObserveGame* node = table->byKey.Find(gameKey);
    return node ? &node->game : nullptr;
}

void MsnObserveRequestGame(const MsnObserveTable* table, uint32_t gameKey) {
    // A window may still show a game a newer list dropped.
    if (!table->byKey.Find(gameKey)) {
        LogMsg(LOG_ERROR, "Mission: observe request for unknown game %u dropped", gameKey);
        return;
    }
    CharMsgUp142 up{142, gameKey};
    CharMsgSendRecord(&up, sizeof(up));
}

// Within the interval the windows are only told to show the list already held. The unsigned
// difference also works across a timer wrap: from 0xFFFFFFFB to 5 is 10 ms.
void MsnObserveRefresh(uint32_t* refreshMs) {
    const uint32_t now = TimeGetMs();
    if (*refreshMs && now - *refreshMs < MSN_OBSERVE_REFRESH_MS) {
        FrameBroadcastMsg(MISSION_UI_OBSERVE_LIST, 0, 0);
        return;
    }
    CharMsgUp143 up{143};
    CharMsgSendRecord(&up, sizeof(up));
    *refreshMs = now ? now : 1;  // 0 means never asked
}
