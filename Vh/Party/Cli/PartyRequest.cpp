// The party requests (sends 152-171, 175-178), the result rule of the
// battle and travel requests, and the texts of result codes.
#include "Vh/Party/Cli/PartyCliInt.h"
#include "Vh/Party/Cli/PartyClient.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/MissionCli.h"

#include <cstring>
#include <iterator>

using namespace PartyClient;

namespace {

// Marks a code that has no text of its own. PartyCliResultText swaps it for GENERIC_TEXT, while
// PartyCliResultStringId hands it out unchanged.
constexpr uint32_t NO_TEXT = 100298;
constexpr uint32_t GENERIC_TEXT = 2599;
constexpr uint32_t CODE_71_PARAM_TEXT = 82779;

// Indexed directly by result code, so the order is fixed. The array size is given, so a dropped
// entry would shift the later codes and leave a 0 at the end, which is not NO_TEXT and would be
// encoded as a real id.
constexpr uint32_t RESULT_STRINGS[PARTY_RESULT_CODES] = {
    59896, 63117,   NO_TEXT, 2582,  2583,    2584,  NO_TEXT, 62668, 55090, 55091,  // 0-9
    2585,  2587,    2588,    2589,  62670,   2590,  2591,    59836, 59837, 61676,  // 10-19
    59897, 64065,   64066,   64067, 61677,   59898, 59838,   59899, 61678, 59900,  // 20-29
    64903, 68607,   80958,   2592,  NO_TEXT, 2593,  2594,    2595,  2596,  2597,   // 30-39
    2598,  NO_TEXT, NO_TEXT, 2599,  2600,    75274, 77637,   2601,  2602,  2603,   // 40-49
    2604,  2605,    2606,    2607,  2608,    2609,  2610,    2611,  2612,  2613,   // 50-59
    2614,  2615,    57807,   57808, 2616,    51802, 2617,    51803, 2618,  57809,  // 60-69
    2619,  82876,   83575,   83576, 85987,   88098, 88099,   89153, 89154, 89155,  // 70-79
    89156,                                                                         // 80
};
constexpr uint32_t INDEX_STRINGS[PARTY_RESULT_INDEX_TEXTS] = {33746, 2620, 2621, 2622,
                                                              2623,  2624, 2625, 51804};

uint32_t Flags() {
    return GetContext()->flags;
}

bool IsLeader() {
    return Flags() & PARTY_FLAG_LEADER;
}

// The result rule of the battle and travel requests.
uint32_t Rule(bool allowed) {
    // The order decides which code the caller sees: pending first, then the caller's own
    // condition, then leadership. With allowed true, flags 0x81 give 2, 0x80 give 81 and 0 give
    // 56; with allowed false, 0x80 give 43. One pending bit of the three is enough to block both
    // battle and travel requests.
    const uint32_t flags = Flags();
    if (flags & PARTY_FLAGS_PENDING)
        return PARTY_RESULT_PENDING;
    if (!allowed)
        return PARTY_RESULT_NOT_ALLOWED;
    if (!(flags & PARTY_FLAG_LEADER))
        return PARTY_RESULT_NOT_LEADER;
    return PARTY_RESULT_OK;
}

// A refused travel request (164-167): the interface hears the code, no chat
// line, and the travel pending bit is cleared.
void TravelRefused(uint32_t code) {
    GetContext()->flags &= ~PARTY_FLAG_TRAVEL_PENDING;
    // Index 8 equals PARTY_RESULT_INDEX_TEXTS, one past the last index that has a text, so this
    // payload refers to none of them.
    const PartyUiIndexResult payload{code, 8, PartyCliResultText(code)};
    Broadcast(PARTY_UI_TRAVEL_RESULT, &payload);
}

// 152 and 153: into and out of battle selection.
uint32_t BattleModeRequest(uint32_t msgId, bool allowed) {
    const uint32_t code = Rule(allowed);
    if (code != PARTY_RESULT_OK) {
        ShowResult(PARTY_UI_RESULT, code);
        return code;
    }
    // Set only once the rule has passed, so a refusal leaves the state word as it was. From here
    // on Rule answers PARTY_RESULT_PENDING until the bit is cleared.
    GetContext()->flags |= PARTY_FLAG_BATTLE_PENDING;
    // One record type carries both ids; the assertion keeps the length passed for 153 right if
    // either struct changes.
    static_assert(sizeof(CharMsgUp152) == sizeof(CharMsgUp153), "both are a bare message id");
    const CharMsgUp152 record{msgId};
    CharMsgSendRecord(&record, sizeof(record));
    return code;
}

// A message of one field: a u16 (mask 0xffff) or a byte (0xff).
template <class R>
void SendValue(uint32_t msgId, uint32_t value, uint32_t mask) {
    R record{};
    record.id = msgId;
    // Cuts the value to the width of the message field: with mask 0xffff, 70000 goes out as 4464.
    // Callers that need the full value must keep it in range.
    record.f1 = value & mask;
    CharMsgSendRecord(&record, sizeof(record));
}
template <class R>
void SendU16(uint32_t msgId, uint32_t value) {
    SendValue<R>(msgId, value, 0xffff);
}
template <class R>
void SendByte(uint32_t msgId, uint32_t value) {
    SendValue<R>(msgId, value, 0xff);
}

template <class R>
void SendEmpty(uint32_t msgId) {
    R record{};
    record.id = msgId;
    CharMsgSendRecord(&record, sizeof(record));
}

void CopyText(char16_t* dest, unsigned destChars, const char16_t* text) {
    // A null text is replaced first, so StrCopy gets a valid source. destChars counts char16_t
    // units, not bytes, which is why callers pass std::size of the field.
    StrCopy(dest, text ? text : u"", destChars);
}

Party* InviteParty(uint32_t partyId, uint32_t which) {
    const Context* context = GetContext();
    // A which other than INVITE_IN selects the outgoing list. The walk is linear and gives null
    // when the party is not in that list.
    const TList<Party>& list = which == INVITE_IN ? context->inviteIn : context->inviteOut;
    for (Party* party = list.Head(); party; party = list.Next(party))
        if (party->partyId == partyId)
            return party;
    return nullptr;
}

bool SendInviteAnswer(uint32_t msgId, uint32_t partyId, uint32_t which) {
    // A player who does not lead is turned away silently; only an unknown party is logged. True
    // means the message went out, and the invitation list itself is not changed here.
    if (!IsLeader())
        return false;
    if (!InviteParty(partyId, which)) {
        LogMsg(LOG_ERROR, "Party request %u dropped: party %u is not in that invitation list",
               msgId, partyId);
        return false;
    }
    // Requests 156, 157 and 158 share this record type and differ in the id alone. Party ids stay
    // below PARTY_ID_LIMIT (4096), so the 16-bit mask loses nothing.
    SendU16<CharMsgUp156>(msgId, partyId);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Texts

uint32_t PartyCliResultStringId(uint32_t code) {
    // PARTY_RESULT_OK (81) is one past the table, so it yields NO_TEXT like larger codes.
    return code < PARTY_RESULT_CODES ? RESULT_STRINGS[code] : NO_TEXT;
}

const char16_t* PartyCliResultText(uint32_t code) {
    // PartyCliIndexText writes to this same buffer, so a text from either function is lost when
    // the other is called.
    TextBuffer* buffer = &GetContext()->text;
    uint32_t id = PartyCliResultStringId(code);
    if (id == NO_TEXT)
        return TextEncodeIdBuf(buffer, GENERIC_TEXT);
    // These texts take numbers from the current mission. The id is checked against MISSIONS before
    // the lookup, and without a row the numbers are 0. For example, minParty 4 and maxParty 8 put
    // 4 and 8 into codes 47 and 48; level 15 and maxLevel 20 put 5 into code 69.
    if (code == 47 || code == 48 || code == 69) {
        const uint32_t mission = MissionCliGetMissionId();
        const ConstMission* row = mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
        if (code == 69)
            return TextEncodeFormatBuf(
                buffer, id, {TextNum(TEXT_PARAM_NUM1, row ? row->maxLevel - row->level : 0)});
        return TextEncodeFormatBuf(buffer, id,
                                   {TextNum(TEXT_PARAM_NUM1, row ? row->minParty : 0),
                                    TextNum(TEXT_PARAM_NUM1 + 1, row ? row->maxParty : 0)});
    }
    if (code == 71) {
        // The parameter needs a buffer of its own, because it must stay readable while the outer
        // text is written into the context's buffer.
        TextBuffer inner;
        TextEncodeIdBuf(&inner, CODE_71_PARAM_TEXT);
        return TextEncodeFormatBuf(buffer, id, {TextCoded(TEXT_PARAM_CODED1, inner.Ptr())});
    }
    return TextEncodeIdBuf(buffer, id);
}

const char16_t* PartyCliIndexText(uint32_t index) {
    if (index >= PARTY_RESULT_INDEX_TEXTS)
        return nullptr;
    return TextEncodeIdBuf(&GetContext()->text, INDEX_STRINGS[index]);
}

void PartyClient::ShowResult(uint32_t n, uint32_t code) {
    // The chat line and the UI message share one pointer into the context's text buffer, so no
    // other result or index text may be built between the two calls.
    const PartyUiResult payload{code, PartyCliResultText(code)};
    CommCliShowCodedText(PARTY_CHAT_CHANNEL, payload.text);
    Broadcast(n, &payload);
}

// ---------------------------------------------------------------------------
// Requests

uint32_t PartyCliBattleEnter() {
    // Entering is allowed only while selection is off, leaving only while it is on. Neither
    // request touches the selection bit; they only mark themselves pending.
    return BattleModeRequest(152, !(Flags() & PARTY_FLAG_SELECTION));
}

uint32_t PartyCliBattleLeave() {
    return BattleModeRequest(153, Flags() & PARTY_FLAG_SELECTION);
}

void PartyCliRequestTables() {
    // Tables already held are announced again locally and nothing is sent; 154 goes out only while
    // there are none.
    if (const PartyCliTables* tables = PartyCliGetTables()) {
        Broadcast(PARTY_UI_TABLES, tables);
        return;
    }
    SendEmpty<CharMsgUp154>(154);
}

void PartyCliSetFlag4(uint32_t value) {
    Context* context = GetContext();
    // The local bit changes at once, before the send and without a leader check; any non-zero
    // value sets it.
    context->flags = (context->flags & ~PARTY_FLAG_OPTION) | (value ? PARTY_FLAG_OPTION : 0);
    SendByte<CharMsgUp155>(155, value);
}

bool PartyCliInviteInAnswerA(uint32_t partyId) {
    return SendInviteAnswer(156, partyId, INVITE_IN);
}
bool PartyCliInviteOutCancel(uint32_t partyId) {
    // Searches the outgoing list, unlike 156 and 158. A party is in at most one list, so the id of
    // a party that invited the player is refused here.
    return SendInviteAnswer(157, partyId, INVITE_OUT);
}
bool PartyCliInviteInAnswerB(uint32_t partyId) {
    return SendInviteAnswer(158, partyId, INVITE_IN);
}

void PartyCliInviteAgent(uint32_t agentId) {
    if (IsLeader())
        SendU16<CharMsgUp159>(159, agentId);
}
void PartyCliInvitePlayer(uint32_t playerId) {
    if (IsLeader())
        SendU16<CharMsgUp160>(160, playerId);
}
void PartyCliInviteName(const char16_t* name) {
    if (!IsLeader())
        return;
    CharMsgUp161 record{};
    record.id = 161;
    CopyText(record.f1, unsigned(std::size(record.f1)), name);
    CharMsgSendRecord(&record, sizeof(record));
}

void PartyCliRequest162() {
    const Party* own = GetContext()->own;
    if (!own)
        return;
    // Minions do not count: one player with one henchman makes 2 and sends, one player with three
    // minions makes 1 and does not.
    if (own->players.Count() + own->heroes.Count() + own->henchmen.Count() >= 2)
        SendEmpty<CharMsgUp162>(162);
}

uint32_t PartyCliRequest163() {
    // Does not go through Rule: leadership and a pending battle request (0x1) do not matter, and a
    // pending 163 or travel request gives code 43 rather than 2.
    if (Flags() & (PARTY_FLAG_163_PENDING | PARTY_FLAG_TRAVEL_PENDING)) {
        ShowResult(PARTY_UI_RESULT, PARTY_RESULT_NOT_ALLOWED);
        return PARTY_RESULT_NOT_ALLOWED;
    }
    GetContext()->flags |= PARTY_FLAG_163_PENDING;
    SendEmpty<CharMsgUp163>(163);
    return PARTY_RESULT_OK;
}

uint32_t PartyCliBattleChoose(uint32_t slot, const char16_t* text) {
    // An empty slot counts as not allowed, but a pending request is reported first, whatever the
    // slot.
    const uint32_t code = Rule(PartyCliBattleGet(slot) != nullptr);
    if (code != PARTY_RESULT_OK) {
        TravelRefused(code);
        return code;
    }
    GetContext()->flags |= PARTY_FLAG_TRAVEL_PENDING;
    CharMsgUp164 record{};
    record.id = 164;
    record.f1 = slot & 0xff;
    CopyText(record.f2, unsigned(std::size(record.f2)), text);
    CharMsgSendRecord(&record, sizeof(record));
    return code;
}

uint32_t PartyCliBattleChooseTournament(uint32_t tournamentId) {
    uint32_t cursor = 0;
    uint32_t slot = 0;
    // The first battle with this tournament id wins; PartyCliBattleChoose then applies the request
    // rule and does the sending.
    while (const PartyBattle* battle = PartyCliBattleEnum(&cursor))
        if (battle->tournamentId == tournamentId) {
            slot = battle->slot;
            break;
        }
    return PartyCliBattleChoose(slot, u"");
}

uint32_t PartyCliTravel(uint32_t missionId, uint32_t b, uint32_t c) {
    // An active match makes travel not allowed, which gives code 43 unless a request is already
    // pending.
    const uint32_t code = Rule(GetContext()->matchState == 0);
    if (code != PARTY_RESULT_OK) {
        TravelRefused(code);
        return code;
    }
    GetContext()->flags |= PARTY_FLAG_TRAVEL_PENDING;
    // For PARTY_NO_MISSION only c is sent, and b is ignored. Both branches rely on the travel bit
    // set just above.
    if (missionId == PARTY_NO_MISSION) {
        SendByte<CharMsgUp165>(165, c);
    } else {
        CharMsgUp166 record{};
        record.id = 166;
        record.f1 = missionId & 0xffff;
        record.f2 = b;
        record.f3 = c & 0xff;
        CharMsgSendRecord(&record, sizeof(record));
    }
    return code;
}

bool PartyCliRequest167() {
    Context* context = GetContext();
    // One comparison tests that no request is pending and that both other bits are set. The mask
    // is 0xa7: flags 0xa0 and 0xe0 pass, since the selection bit is outside it, while 0xa4 and
    // 0x80 fail. A refusal is only the return value, with no UI message.
    constexpr uint32_t MASK = PARTY_FLAGS_PENDING | PARTY_FLAG_167_ALLOWED | PARTY_FLAG_LEADER;
    if ((context->flags & MASK) != (PARTY_FLAG_167_ALLOWED | PARTY_FLAG_LEADER) ||
        context->matchState)
        return false;
    context->flags |= PARTY_FLAG_TRAVEL_PENDING;
    SendEmpty<CharMsgUp167>(167);
    return true;
}
bool PartyCliRequestEnter() {
    return PartyCliRequest167();
}

void PartyCliHenchmanToggle(uint32_t agentId) {
    if (IsLeader())
        SendU16<CharMsgUp168>(168, agentId);
}
void PartyCliKickPlayer(uint32_t playerId) {
    if (IsLeader())
        SendU16<CharMsgUp169>(169, playerId);
}

void PartyCliSearchAdvertise(uint32_t kind, const char16_t* text, uint32_t searchId) {
    if (!IsLeader())
        return;
    CharMsgUp170 record{};
    record.id = 170;
    record.f1 = kind & 0xff;
    CopyText(record.f2, unsigned(std::size(record.f2)), text);
    // An id without an entry in the search list goes out as 0.
    record.f3 = SearchEntryExists(searchId) ? searchId : 0;
    CharMsgSendRecord(&record, sizeof(record));
}

void PartyCliSearchWithdraw() {
    if (IsLeader())
        SendEmpty<CharMsgUp171>(171);
}

void PartyCliRequest175(uint32_t value) {
    // Needs an own party, but not its leadership.
    if (GetContext()->own)
        SendByte<CharMsgUp175>(175, value);
}

void PartyCliSend176(const uint8_t data[16], uint32_t value) {
    CharMsgUp176 record{};
    record.id = 176;
    // The parameter is really a pointer, so the size comes from the record's field; the caller
    // must supply that many bytes.
    memcpy(record.f1, data, sizeof(record.f1));
    record.f2 = value & 0xff;
    CharMsgSendRecord(&record, sizeof(record));
}

void PartyCliSend177(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
    CharMsgUp177 record{};
    record.id = 177;
    // Each argument is cut to its field's width, and the message goes out whatever the party state
    // or leadership.
    record.f1 = a & 0xffff;
    record.f2 = b & 0xff;
    record.f3 = c & 0xffff;
    record.f4 = d & 0xff;
    record.f5 = e & 0xff;
    CharMsgSendRecord(&record, sizeof(record));
}

void PartyCliSend178(uint32_t value) {
    SendByte<CharMsgUp178>(178, value);
}
