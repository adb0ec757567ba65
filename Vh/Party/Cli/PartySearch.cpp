// The party search list: entries by search id, the own advertisement, the
// join requests as bit sets (receives 476-482, sends 172-174). See
// Vh/Party/Cli/PartySearch.h.
#include "Vh/Party/Cli/PartySearch.h"
#include "Vh/Party/Cli/PartyCliInt.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameMsg.h"

using namespace PartyClient;

namespace {

// Keeps the client's copy of the party search list in step with the server and tells the UI about
// each step. RecvSearch picks a handler by message id; the handler finds its entry through
// EntryAt, updates the shared Search in the party client's context and then broadcasts. The
// request calls at the end just send: the request bits change when 476 or 477 comes back. A 479
// has to name the own advertisement first, because requests are sorted into sent and received by
// comparing with that id.
Search* GetSearch() {
    return &GetContext()->search;
}

// The table has holes, so an id below the count can still give null. Nothing grows here.
PartySearchEntry* EntryAt(uint32_t searchId) {
    const Search* search = GetSearch();
    return searchId < search->entries.Count() ? search->entries[searchId] : nullptr;
}

bool Test(const CBitArray& bits, uint32_t searchId) {
    return bits.BitTest(searchId);
}

// 478: a new entry or a new description of a known one.
void RecvDescribe(const CRecv& r) {
    Search* search = GetSearch();
    const uint32_t searchId = r.U(0);
    // Checked before SlotFor can extend the table. Id 0 is refused because an own id of 0 stands
    // for no advertisement.
    if (!searchId || searchId >= PARTY_SEARCH_ID_LIMIT) {
        Refuse(478, "search id out of range", searchId);
        return;
    }
    PartySearchEntry* entry = EntryAt(searchId);
    const bool isNew = !entry;
    // A known entry is overwritten in place, so pointers already handed out stay good.
    if (isNew) {
        entry = static_cast<PartySearchEntry*>(MEM_ALLOC(sizeof(PartySearchEntry), MEM_FLAG_ZERO));
        SlotFor(&search->entries, searchId) = entry;
    }
    entry->searchId = searchId;
    entry->f2 = r.U(1);
    entry->f3 = r.U(2);
    entry->f4 = r.U(3);
    entry->f5 = r.U(4);
    entry->f6 = r.U(5);
    entry->f7 = r.U(6);
    r.Text(7, entry->name, PARTY_SEARCH_NAME_CHARS);
    r.Text(8, entry->text, PARTY_SEARCH_TEXT_CHARS);
    entry->f10 = r.U(9);
    entry->f11 = r.U(10);
    entry->f12 = r.U(11);
    entry->f13 = r.U(12);
    // Sent once every field is filled. The two messages differ in payload: the entry itself, or a
    // change record that lives on this stack.
    if (isNew) {
        Broadcast(PARTY_UI_SEARCH_ADDED, entry);
    } else {
        const PartyUiSearchChange change{entry, 0};
        Broadcast(PARTY_UI_SEARCH_CHANGED, &change);
    }
}

// 476 and 477: a join request made or ended between two advertisements.
void RecvRequest(uint32_t msgId, const CRecv& r) {
    Search* search = GetSearch();
    const uint32_t from = r.U(0);
    const uint32_t to = r.U(1);
    // Both sides need an entry, which keeps request bits from outliving or preceding their
    // advertisement.
    if (!EntryAt(from) || !EntryAt(to))
        return;
    const bool set = msgId == 476;
    // The bit is always the other side's id. With own id 7, a 476 from 7 to 12 sets sent bit 12;
    // from 12 to 7 it sets received bit 12. A pair without 7 is ignored.
    if (from == search->ownSearchId) {
        search->requestsSent.SetBit(to, set);
        if (set)
            FrameBroadcastWords(PARTY_UI_SEARCH_SENT, {to, to});
        else
            FrameBroadcastWords(PARTY_UI_SEARCH_REQUEST_ENDED, {to});
    } else if (to == search->ownSearchId) {
        search->requestsReceived.SetBit(from, set);
        if (set)
            FrameBroadcastWords(PARTY_UI_SEARCH_ASKED, {from, to});
        else
            FrameBroadcastWords(PARTY_UI_SEARCH_REQUEST_ENDED, {from});
    }
}

// 480: the advertisement ends.
void RecvRemove(const CRecv& r) {
    Search* search = GetSearch();
    const uint32_t searchId = r.U(0);
    PartySearchEntry* entry = EntryAt(searchId);
    if (!entry) {
        Refuse(480, "unknown search entry", searchId);
        return;
    }
    // One ended message covers both directions, and it goes out while the entry can still be
    // looked up.
    if (Test(search->requestsSent, searchId) || Test(search->requestsReceived, searchId)) {
        search->requestsSent.SetBit(searchId, false);
        search->requestsReceived.SetBit(searchId, false);
        FrameBroadcastWords(PARTY_UI_SEARCH_REQUEST_ENDED, {searchId});
    }
    // Freed and unlinked before the broadcast, so a listener that looks the id up gets null.
    MemFree(entry);
    search->entries[searchId] = nullptr;
    FrameBroadcastWords(PARTY_UI_SEARCH_REMOVED, {searchId});
}

// 481 and 482: a pair of values of an entry.
void RecvValues(uint32_t msgId, const CRecv& r) {
    PartySearchEntry* entry = EntryAt(r.U(0));
    if (!entry)
        return;
    const uint32_t a = r.U(1);
    const uint32_t b = r.U(2);
    PartyUiSearchChange change{entry, 1};
    if (msgId == 481) {
        entry->f4 = a;
        entry->f5 = b;
    } else {
        // Compared before the overwrite. A new f6 with the same f7 gives 4, both new give 6, and
        // none gives 0 and no broadcast; 481 broadcasts even for equal values.
        change.mask = (entry->f6 != a ? 4 : 0) | (entry->f7 != b ? 2 : 0);
        entry->f6 = a;
        entry->f7 = b;
        if (!change.mask)
            return;
    }
    Broadcast(PARTY_UI_SEARCH_CHANGED, &change);
}

void SendSearchId(uint32_t msgId, uint32_t searchId) {
    CharMsgUp172 record{};
    record.id = msgId;
    record.f1 = searchId;
    CharMsgSendRecord(&record, sizeof(record));
}

}  // namespace

void PartyClient::RecvSearch(uint32_t msgId, const CRecv& r) {
    switch (msgId) {
        case 476:
        case 477:
            RecvRequest(msgId, r);
            break;
        case 478:
            RecvDescribe(r);
            break;
        case 479: {
            // The request bits are relative to the own advertisement, so a new own id empties both
            // sets before listeners hear of it.
            Search* search = GetSearch();
            search->ownSearchId = r.U(0);
            search->requestsSent.SetCount(0);
            search->requestsReceived.SetCount(0);
            FrameBroadcastWords(PARTY_UI_SEARCH_OWN, {search->ownSearchId});
            break;
        }
        case 480:
            RecvRemove(r);
            break;
        case 481:
        case 482:
            RecvValues(msgId, r);
            break;
        default:
            break;
    }
}

bool PartyClient::SearchEntryExists(uint32_t searchId) {
    return EntryAt(searchId) != nullptr;
}

void PartyClient::SearchFreeAll(Search* search) {
    for (PartySearchEntry* entry : search->entries)
        MemFree(entry);
    search->entries.Destroy();
}

// Start with a cursor of 0. With entries at 3 and 9 the calls return 3 (cursor 4), 9 (cursor 10),
// then null once the count is reached.
const PartySearchEntry* PartyCliSearchEnum(uint32_t* cursor) {
    const Search* search = GetSearch();
    while (*cursor < search->entries.Count())
        if (const PartySearchEntry* entry = search->entries[(*cursor)++])
            return entry;
    return nullptr;
}

const PartySearchEntry* PartyCliSearchGetParty(uint32_t searchId) {
    return EntryAt(searchId);
}

uint32_t PartyCliSearchGetOwnId() {
    return GetSearch()->ownSearchId;
}

bool PartyCliSearchHasSent(uint32_t searchId) {
    return Test(GetSearch()->requestsSent, searchId);
}

bool PartyCliSearchHasReceived(uint32_t searchId) {
    return Test(GetSearch()->requestsReceived, searchId);
}

// True means the request was sent; HasSent changes when the server's 476 arrives.
bool PartyCliSearchRequest(uint32_t searchId) {
    if (!EntryAt(searchId))
        return false;
    SendSearchId(172, searchId);
    return true;
}

bool PartyCliSearchCancel(uint32_t searchId) {
    if (!EntryAt(searchId))
        return false;
    SendSearchId(173, searchId);
    return true;
}

// Just the low byte travels: 0x1FF is sent as 0xFF.
bool PartyCliSearchSend174(uint32_t value) {
    if (!GetSearch()->ownSearchId)
        return false;
    CharMsgUp174 record{};
    record.id = 174;
    record.f1 = value & 0xff;
    CharMsgSendRecord(&record, sizeof(record));
    return true;
}
