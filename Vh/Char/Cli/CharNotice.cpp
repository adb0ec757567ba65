// Notices, titles and server values. See Vh/Char/Cli/CharNotice.h.
#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharNoticeInt.h"
#include "Vh/Char/Cli/CharSkill.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/Gen/CharMsgRecords.h"
#include "Vh/Pref/Pref.h"

#include <cstring>

using namespace CharClient;

namespace {

// Server messages for notices, titles and single values arrive in NoticeRecv, which checks the
// argument count, stores what must be kept in the context's NoticeState and broadcasts a UI
// message for most of them. The CharCli getters read that same state later, so handlers store
// first and broadcast afterwards. Handlers with limits or texts to check do so before they grow a
// table. The file request procedure is the one piece of state held outside the context, and it
// stays null until start-up installs one.
CharCliFileRequestProc s_fileRequest;

NoticeState& State() {
    return CharCliGetContext()->notices;
}

// A name field of the server: empty, or a coded text that passes the check.
bool NameValid(const CharMsgArg& arg) {
    // An empty text is accepted without the check because it is how the server says "no name".
    const auto* text = static_cast<const char16_t*>(arg.p);
    return !text[0] || ServerTextValid(text);
}

// The notices of 78, 108, 150 and 251 carry one entry, or none when the
// server's values are all 0.
void BroadcastNotice(uint32_t n, bool any, uint32_t p, uint32_t q, uint32_t r, uint32_t flagB = 0,
                     uint32_t flagA = 0) {
    // The last two values swap places: p, q, r of 1, 2, 3 become the entry {1, 3, 2}. The entry
    // lives on this stack frame, so a receiver must not keep the pointer after the broadcast.
    const CharNoticeEntry entry{4, {p, r, q}};
    BroadcastPayload(n, CharUiNotice{0, any ? 1u : 0u, any ? &entry : nullptr, {flagB, flagA}});
}

// The table records have no destructor of their own, so both names must be freed here before a
// track is dropped.
void FreeTrack(TitleTrack& track) {
    FreeText(track.name);
    FreeText(track.name2);
}

void RecvFileRequest(uint32_t fileId) {
    TArray<uint32_t>& files = State().requestedFileArray;
    if (!fileId)
        return Refuse(106, "file id 0", fileId);
    // The lower bound serves both as the duplicate test and as the insert position. With {5, 9}
    // and id 7 it gives 1, where 9 is not 7, so the list becomes {5, 7, 9}.
    const unsigned at = SortedLowerBound(files, fileId, [](uint32_t id) { return id; });
    if (at < files.Count() && files[at] == fileId)
        return;
    if (files.Count() >= CHAR_REQUESTED_FILE_LIMIT)
        return Refuse(106, "too many content files requested", fileId);
    // The id is recorded before the procedure runs, so a repeat of the same request ends at the
    // duplicate test above.
    files.Insert(at, fileId);
    if (s_fileRequest)
        s_fileRequest(1, &fileId, CHAR_FILE_REQUEST_FLAGS);
}

void RecvReportRecord(const CharMsgArg* a) {
    TArray<CharReportRecord>& records = State().accumRecordList;
    if (records.Count() >= CHAR_ACCUM_RECORD_LIMIT) {
        // At the limit the whole batch goes, including the record just received, and the next one
        // starts a new batch.
        records.Destroy();
        return Refuse(152, "too many report records; the accumulated records are dropped", a[0].u);
    }
    records.Add(CharReportRecord{{a[0].u, a[1].u, a[2].u, a[3].u, 0, 0, 0, 0}});
}

void RecvReport(uint32_t value, const char16_t* text) {
    TArray<CharReportRecord>& records = State().accumRecordList;
    // A bad text also discards the records gathered for it, so they cannot turn up in the next
    // report.
    if (text[0] && !ServerTextValid(text)) {
        records.Destroy();
        return;
    }
    // The report points straight into the record array, which is why the array is destroyed only
    // after the broadcast. Receivers must copy what they want to keep.
    BroadcastPayload(CHAR_UI_REPORT, CharUiReport{text, records.Count(), records.Ptr(), value});
    records.Destroy();
}

void RecvCharacterBlob(uint32_t bytes, const void* data) {
    if (!PrefIsInitialized())
        return Refuse(181, "the preferences are not loaded yet", bytes);
    PrefSetCharacterData(bytes, data);  // a bad blob is refused there, with its line
}

// The preferences are all written before the two broadcasts, so a window that reads them in
// response finds the new seed, count and flags. The skill bar message carries the address of the
// local agent id, valid only during the call.
void RecvSealedDeck(uint32_t agent, uint32_t seed) {
    if (!AgentIdValid(223, agent))
        return;
    if (!PrefIsInitialized())
        return Refuse(223, "the preferences are not loaded yet", seed);
    PrefSetValue(PREF_VALUE_SEALED_SEED, seed);
    PrefSetValue(PREF_VALUE_SEALED_COUNT, CHAR_SEALED_DECK_COUNT);
    for (uint32_t flag = PREF_FLAG_SEALED_C0; flag <= PREF_FLAG_SEALED_C4; ++flag)
        PrefSetFlag(flag, 1);
    Broadcast(CHAR_UI_SEALED_DECK, seed);
    Broadcast(CHAR_UI_SKILL_BAR, reinterpret_cast<uintptr_t>(&agent));
}

// Stores one title name under the server's index. Unlike the title tracks, no UI message announces
// the change, so readers see it at their next query.
void RecvTitleName(uint32_t index, const uint32_t* flagsRank, const CharMsgArg& name) {
    if (index >= CHAR_TITLE_INDEX_LIMIT)
        return Refuse(243, "title index out of range", index);
    if (!NameValid(name))
        return;
    TArray<TitleNameEntry>& names = State().titleNameArray;
    // The table grows up to the index and leaves default entries in between: index 10 on a table
    // of 3 gives 11 entries, with 3 to 9 zero and unnamed.
    if (names.Count() <= index)
        names.SetCount(index + 1);
    TitleNameEntry& entry = names[index];
    entry.flags = flagsRank[0];
    entry.rank = flagsRank[1];
    SetText(entry.name, static_cast<const char16_t*>(name.p));
}

void RecvTitle(uint32_t index, const uint32_t* values, const CharMsgArg& name,
               const CharMsgArg& name2) {
    if (index >= CHAR_TITLE_INDEX_LIMIT)
        return Refuse(246, "title index out of range", index);
    // Both names are checked before anything is touched, so a bad second name cannot leave a
    // half-written track.
    if (!NameValid(name) || !NameValid(name2))
        return;
    TArray<TitleTrack>& titles = State().titleArray;
    if (titles.Count() <= index)
        titles.SetCount(index + 1);
    TitleTrack& track = titles[index];
    // Copies all nine words, so the message must supply a full CHAR_TITLE_WORDS array.
    memcpy(track.value, values, sizeof(track.value));
    SetText(track.name, static_cast<const char16_t*>(name.p));
    SetText(track.name2, static_cast<const char16_t*>(name2.p));
    Broadcast(CHAR_UI_TITLE, index);
}

// Changes only word 1 of an existing track. It never grows the table, since the full record has to
// come first through RecvTitle.
void RecvTitleValue(uint32_t index, uint32_t value) {
    TArray<TitleTrack>& titles = State().titleArray;
    if (index >= titles.Count())
        return Refuse(245, "no such title track", index);
    TitleTrack& track = titles[index];
    if (!track.name2 || !track.name2[0])
        return;  // a track the server has not named yet keeps its value
    track.value[1] = value;
    Broadcast(CHAR_UI_TITLE, index);
}

// The reference points into the array, so it must not be held across a message that may grow or
// empty the table.
const TitleTrack& TrackAt(uint32_t index) {
    const TArray<TitleTrack>& titles = State().titleArray;
    ASSERT_TEXT(index < titles.Count(), "index < m_count");
    return titles[index];
}

const TitleNameEntry& TitleNameAt(uint32_t index) {
    const TArray<TitleNameEntry>& names = State().titleNameArray;
    ASSERT_TEXT(index < names.Count(), "index < m_count");
    return names[index];
}

// The arguments the stub passes for each message of this file.
unsigned ArgCount(uint32_t msgId) {
    // A message needs an entry here as well as a case in NoticeRecv: a count of 0 means "not
    // handled here", and the switch is then never reached.
    switch (msgId) {
        case 106:
        case 112:
        case 124:
        case 125:
        case 234:
        case 235:
        case 236:
        case 237:
            return 1;
        case 69:
        case 107:
        case 146:
        case 151:
        case 181:
        case 223:
        case 245:
        case 252:
            return 2;
        case 70:
        case 71:
        case 78:
        case 108:
        case 243:
            return 3;
        case 145:
        case 152:
        case 246:
            return 4;
        case 150:
            return 5;
        default:
            return 0;
    }
}

}  // namespace

namespace CharClient {

// Frees the texts by hand because the arrays hold them as plain pointers. The title names are
// freed only here, since a reset keeps them.
NoticeState::~NoticeState() {
    for (TitleTrack& track : titleArray)
        FreeTrack(track);
    for (TitleNameEntry& entry : titleNameArray)
        FreeText(entry.name);
}

void NoticesReset(NoticeState& state) {
    state.accumRecordList.Destroy();
    state.requestedFileArray.Trim(0);
    // The names must be freed before the trim, which would otherwise lose the only pointers to
    // them.
    for (TitleTrack& track : state.titleArray)
        FreeTrack(track);
    state.titleArray.Trim(0);
    state.serverValue112 = state.serverValue124 = state.serverValue125 = 0;
    memset(state.factionValues, 0, sizeof(state.factionValues));
    state.serverPair252[0] = state.serverPair252[1] = 0;
}

// Returns false only for a message that is not in ArgCount's list. A refused message still returns
// true, because it was recognised.
bool NoticeRecv(uint32_t msgId, const CharMsgArg* a, unsigned count) {
    const unsigned expected = ArgCount(msgId);
    if (!expected)
        return false;
    ASSERT_TEXT(count >= expected, "the stub passes the message's fields");
    NoticeState& state = State();
    switch (msgId) {
        case 69:
            BroadcastPayload(CHAR_UI_FLOATS_69, CharUiFloats{ArgFloat(a[0]), ArgFloat(a[1])});
            break;
        case 70:
            BroadcastPayload(CHAR_UI_FLOATS_AGENT_70,
                             CharUiFloatsAgent{ArgFloat(a[0]), ArgFloat(a[1]), a[2].u});
            break;
        case 71: {
            // The position is unpacked into the payload by value, so receivers do not depend on
            // the message buffer for it.
            const auto* pos = static_cast<const CharMsgPos*>(a[2].p);
            BroadcastPayload(
                CHAR_UI_FLOATS_POINT_71,
                CharUiFloatsPoint{ArgFloat(a[0]), ArgFloat(a[1]), pos->x, pos->y, pos->plane, 0});
            break;
        }
        case 78:
        case 108:
            BroadcastNotice(msgId == 78 ? CHAR_UI_NOTICE_78 : CHAR_UI_NOTICE_108,
                            a[0].u || a[1].u || a[2].u, a[0].u, a[1].u, a[2].u);
            break;
        case 106:
            RecvFileRequest(a[0].u);
            break;
        case 107:
            // The two arguments change places: the second is the value, and the first is divided
            // by 5, so 3 gives a fraction of 0.6.
            BroadcastPayload(CHAR_UI_VALUE_107, CharUiValueFraction{a[1].u, float(a[0].u) / 5.0f});
            break;
        case 112:
            state.serverValue112 = a[0].u;
            // Passes the address of the stored value, not the value itself, so the store above has
            // to come first.
            Broadcast(CHAR_UI_VALUE_112, reinterpret_cast<uintptr_t>(&state.serverValue112));
            break;
        case 124:
            state.serverValue124 = a[0].u;
            break;
        case 125:
            state.serverValue125 = a[0].u;
            break;
        case 145:
            BroadcastPayload(CHAR_UI_MINIMAP_DRAWING,
                             CharUiMinimapDrawing{a[0].u, a[1].u, a[2].u,
                                                  static_cast<const int32_t(*)[2]>(a[3].p)});
            break;
        case 146: {
            // The coordinates arrive as unsigned words and are read back as signed, so 0xffffffff
            // becomes -1.
            const auto* point = static_cast<const uint32_t*>(a[0].p);
            BroadcastPayload(CHAR_UI_MINIMAP_PING,
                             CharUiMinimapPing{int32_t(point[0]), int32_t(point[1]), a[1].u});
            break;
        }
        case 150:
            // flags A, flags B, p, q, r
            BroadcastNotice(CHAR_UI_NOTICE_150, a[2].u || a[4].u, a[2].u, a[3].u, a[4].u,
                            a[1].u & 3, a[0].u & 3);
            break;
        case 151:
            RecvReport(a[0].u, static_cast<const char16_t*>(a[1].p));
            break;
        case 152:
            RecvReportRecord(a);
            break;
        case 181:
            RecvCharacterBlob(a[0].u, a[1].p);
            break;
        case 223:
            RecvSealedDeck(a[0].u, a[1].u);
            break;
        case 234:
        case 235:
        case 236:
        case 237:
            // The four ids are consecutive and map directly to index and UI message: 236 writes
            // value 2 and sends CHAR_UI_FACTION_0 + 2. The message has no payload, so the window
            // reads the value through the getter.
            state.factionValues[msgId - 234] = a[0].u;
            Broadcast(CHAR_UI_FACTION_0 + (msgId - 234));
            break;
        case 243:
            RecvTitleName(a[0].u, static_cast<const uint32_t*>(a[1].p), a[2]);
            break;
        case 245:
            RecvTitleValue(a[0].u, a[1].u);
            break;
        case 246:
            RecvTitle(a[0].u, static_cast<const uint32_t*>(a[1].p), a[2], a[3]);
            break;
        case 252:
            state.serverPair252[0] = a[0].u;
            state.serverPair252[1] = a[1].u;
            BroadcastPayload(CHAR_UI_PAIR_252, CharUiValuePair{a[0].u, a[1].u});
            break;
        default:
            break;
    }
    return true;
}

}  // namespace CharClient

// ---------------------------------------------------------------------------
// API

void CharCliSetFileRequestProc(CharCliFileRequestProc proc) {
    // Replaces the procedure for later requests only; ids already in the list are not sent again.
    s_fileRequest = proc;
}

uint32_t CharCliGetFactionValue(uint32_t faction) {
    ASSERT_TEXT(faction < CHAR_FACTIONS, "faction < CHAR_FACTIONS");
    return State().factionValues[faction];
}
uint32_t CharCliGetServerValue112() {
    return State().serverValue112;
}
uint32_t CharCliGetServerValue124() {
    return State().serverValue124;
}
uint32_t CharCliGetServerValue125() {
    return State().serverValue125;
}
uint32_t CharCliGetServerPair252(uint32_t which) {
    ASSERT_TEXT(which < 2, "one of the pair's two values");
    return State().serverPair252[which];
}
bool CharCliFileRequested(uint32_t fileId) {
    // The search relies on the sort order that RecvFileRequest keeps.
    return SortedFind(State().requestedFileArray, fileId, [](uint32_t id) { return id; });
}

// Skips tracks whose word 1 is 0. With values 0, 7, 0, 3 and a start of 0 it returns 1 and then 3,
// leaving the index at 2 and then 4; the next call gives CHAR_TITLE_NONE.
uint32_t CharCliTitleEnum(uint32_t* index) {
    const TArray<TitleTrack>& titles = State().titleArray;
    for (uint32_t i = *index; i < titles.Count(); ++i)
        if (titles[i].value[1]) {
            *index = i + 1;
            return i;
        }
    *index = titles.Count();
    return CHAR_TITLE_NONE;
}
uint32_t CharCliTitleCount() {
    return State().titleArray.Count();
}
// The numbers are copied but the names still point at the table's texts, so they last only until
// the track is renamed or the table is reset.
CharTitle CharCliTitleGet(uint32_t index) {
    const TitleTrack& track = TrackAt(index);
    CharTitle title;
    memcpy(title.value, track.value, sizeof(title.value));
    title.name = OwnedText(track.name);
    title.name2 = OwnedText(track.name2);
    return title;
}
const char16_t* CharCliTitleGetName(uint32_t index) {
    return OwnedText(TrackAt(index).name);
}
const char16_t* CharCliTitleGetName2(uint32_t index) {
    return OwnedText(TrackAt(index).name2);
}
uint32_t CharCliTitleGetValue(uint32_t index) {
    const TArray<TitleTrack>& titles = State().titleArray;
    return index < titles.Count() ? titles[index].value[1] : 0;
}
uint32_t CharCliTitleNameCount() {
    return State().titleNameArray.Count();
}
CharTitleName CharCliTitleNameGet(uint32_t index) {
    const TitleNameEntry& entry = TitleNameAt(index);
    return {entry.flags, entry.rank, OwnedText(entry.name)};
}

const char16_t* CharCliFormatRank(uint32_t flags, uint32_t rank) {
    // With bit 0 set the rank counts tenths: 37 is passed as the two numbers 3 and 7.
    if (flags & 1)
        return TextEncodeFormat(CHAR_TEXT_RANK_TENTHS, {TextNum(TEXT_PARAM_NUM1, rank / 10),
                                                        TextNum(TEXT_PARAM_NUM1 + 1, rank % 10)});
    return TextEncodeFormat(CHAR_TEXT_RANK_NUMBER, {TextNum(TEXT_PARAM_NUM1, rank)});
}

const char16_t* CharCliTitleNameFormat(uint32_t index, bool marked, bool withRank) {
    const TitleNameEntry& entry = TitleNameAt(index);
    const char16_t* name = OwnedText(entry.name);
    // The name is tested before any formatting, so an unnamed title never shows a rank on its own.
    if (!withRank || !name[0])
        return name;
    const char16_t* rank = CharCliFormatRank(entry.flags, entry.rank);
    const char16_t* line = TextEncodeId(marked ? CHAR_TEXT_TITLE_MARKED : CHAR_TEXT_TITLE_PLAIN);
    return TextAppendFormat(
        line, CHAR_TEXT_TITLE_WITH_RANK,
        {TextCoded(TEXT_PARAM_CODED1, name), TextCoded(TEXT_PARAM_CODED1 + 1, rank)});
}

const char16_t* CharCliGetTitleTierName(uint32_t tier, bool withRank) {
    // This test must come first, because the formatting below asserts that the index lies inside
    // the table.
    if (tier >= State().titleNameArray.Count())
        return nullptr;
    const char16_t* name = CharCliTitleNameFormat(tier, false, withRank);
    return name[0] ? name : nullptr;
}

void CharCliSetDisplayedTitle(uint32_t title) {
    // Only sends the request; nothing in the local state changes here.
    CharMsgSend88(title);
}

void CharCliClearDisplayedTitle() {
    CharMsgSend89();
}
