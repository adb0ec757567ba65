// Guild transactions: numbering, sending through the guild client and
// reporting the answers. See GuildTransaction.h.
#include "Vh/Ui/Game/Guild/GuildTransaction.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiError.h"

namespace {

// One row per type. GuildTransactionSuccessText picks successText for the chat line; nameText goes
// into the generic error message as the name of the action that failed.
struct TxnType {
    uint32_t successText;
    uint32_t nameText;
};

// Indexed by type; 0 is never started (its name text is the empty text).
constexpr TxnType TXN_TYPES[GUILD_TRANSACTIONS] = {
    {0, 100298},  {1836, 595},  {1837, 596},    {27934, 605},   {1846, 593},
    {1845, 592},  {27935, 599}, {27932, 594},   {27933, 607},   {1840, 598},
    {1841, 600},  {1847, 602},  {1848, 603},    {1849, 604},    {27936, 610},
    {27937, 624}, {1851, 606},  {27938, 27532}, {27939, 27533},
};

// Types that share a text share a row through the mask: Bit(4) | Bit(7) is 0x90, so accepting and
// declining an alliance both give 642 for code 17.
struct TxnError {
    uint32_t typeMask;  // bit per type
    uint32_t code;
    uint32_t text;
};

// The shift needs a type below 32. GuildTransactionErrorText maps out-of-range types to 0 first,
// and Bit(0) is in no row's mask.
constexpr uint32_t Bit(uint32_t type) {
    return 1u << type;
}

// Error texts by type and code; a pair not listed takes the generic message
// (disbanding excepted, see TxnErrorTextId).
constexpr TxnError TXN_ERRORS[] = {
    {Bit(1), 25, 619},
    {Bit(1), 26, 620},
    {Bit(1), 29, 621},
    {Bit(2), 25, 622},
    {Bit(2), 26, 623},
    {Bit(3), 10, 1852},
    {Bit(3), 19, 643},
    {Bit(4) | Bit(7), 3, 34372},
    {Bit(4) | Bit(7), 17, 642},
    {Bit(5) | Bit(8), 17, 1835},
    {Bit(6), 3, 1842},
    {Bit(6), 4, 32230},
    {Bit(6), 5, 1843},
    {Bit(6), 6, 32926},
    {Bit(6), 7, 28236},
    {Bit(6), 13, 28234},
    {Bit(6), 15, 28235},
    {Bit(6), 22, 31698},
    {Bit(6), 23, 28237},
    {Bit(6), 25, 632},
    {Bit(9) | Bit(10), 12, 629},
    {Bit(9) | Bit(10), 14, 625},
    {Bit(9) | Bit(10), 15, 626},
    {Bit(9) | Bit(10), 16, 628},
    {Bit(9) | Bit(10), 18, 627},
    {Bit(9) | Bit(10), 21, 630},
    {Bit(9) | Bit(10), 23, 631},
    {Bit(9) | Bit(10), 25, 632},
    {Bit(9) | Bit(10), 26, 633},
    {Bit(11) | Bit(13), 19, 643},
    {Bit(11) | Bit(13), 25, 634},
    {Bit(11) | Bit(13), 26, 635},
    {Bit(12), 13, 28239},
    {Bit(12), 25, 28238},
    {Bit(14), 20, 28240},
    {Bit(15), 19, 643},
    {Bit(15), 20, 28241},
    {Bit(16), 25, 637},
    {Bit(16), 26, 638},
    {Bit(16), 29, 639},
    {Bit(17), 17, 1838},
    {Bit(17), 25, 1839},
    {Bit(18), 17, 27928},
    {Bit(18), 25, 27929},
};
constexpr uint32_t TXN_DISBAND_OTHER_TEXT = 641;

// The listed text of a pair, or 0 for the generic message.
uint32_t TxnErrorTextId(uint32_t type, uint32_t error) {
    // The first matching row wins, so a type and code pair should be listed once. Type 10 with
    // code 25 tests 0x400 against the mask 0x600 and gives 632.
    for (const TxnError& e : TXN_ERRORS)
        if ((e.typeMask & Bit(type)) && e.code == error)
            return e.text;
    // Since 0 means "not listed", no row may use 0 as its text. Disbanding never returns 0: codes
    // 10 and 19 have rows, the others give 641.
    return type == GUILD_TRANSACTION_DISBAND ? TXN_DISBAND_OTHER_TEXT : 0;
}

// What must be remembered until the answer, which carries only an id and an error code. The name
// is held by value, so the caller's string may go once Begin returns.
struct GuildTxnRecord {
    uint32_t type;
    uint32_t id;
    char16_t name[GUILD_TRANSACTION_NAME_CHARS];
};

struct CGuildTransactionMgr {
    // Starting at 1 leaves 0 free as Begin's "nothing pending" result.
    uint32_t m_nextId = 1;
    TArray<GuildTxnRecord> m_pending{3};
};

// Null while there is no manager. TxnFind reads it unchecked, so its callers test it first.
CGuildTransactionMgr* s_transactionMgr = nullptr;

void RealErrorBox(const char16_t* coded) {
    UiErrorCreateBox(0, 0, coded, false, false);
}
void RealChat(uint32_t channel, const char16_t* coded) {
    CommCliShowCodedText(channel, coded);
}
void RealSound(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    UiPlaySound(path, 0);
}
constexpr GuildTransactionSinks TXN_REAL_SINKS = {RealErrorBox, RealChat, RealSound};
// Held by value, so the struct given to GuildTransactionSetSinks need not outlive that call.
GuildTransactionSinks s_sinks = TXN_REAL_SINKS;

const char16_t* NameOrEmpty(const char16_t* name) {
    return name ? name : u"";
}

// Calls the type's sender. The guild client may answer at once, which
// arrives here through the window before the sender returns.
void TxnSend(uint32_t type, const GuildTransactionOperand& op, uint32_t id) {
    const char16_t* text = NameOrEmpty(op.text);
    switch (type) {
        case GUILD_TRANSACTION_PROMOTE:
            GuildCliRequest179(text, id);
            break;
        case GUILD_TRANSACTION_LEADER:
            GuildCliRequest180(text, id);
            break;
        case GUILD_TRANSACTION_DISBAND:
        case GUILD_TRANSACTION_LEAVE:
            // The request carries nothing but the id, so an operand given here would be lost
            // unnoticed.
            ASSERT_TEXT(!op.text && !op.number, "!operand");
            // Disbanding and leaving send the same request; only the record's type tells their
            // answers apart, for instance success text 27934 against 27937.
            GuildCliRequest187(id);
            break;
        case GUILD_TRANSACTION_ACCEPT_ALLIANCE:
        case GUILD_TRANSACTION_ACCEPT_MEMBER:
            GuildCliInviteAnswer182(op.number, id);
            break;
        case GUILD_TRANSACTION_INVITE_GUILD:
            GuildCliRequest181B(text, id);
            break;
        case GUILD_TRANSACTION_DECLINE_ALLIANCE:
        case GUILD_TRANSACTION_DECLINE_MEMBER:
            GuildCliInviteAnswer183(op.number, id);
            break;
        case GUILD_TRANSACTION_INVITE_GUEST:
            GuildCliRequest181A(text, id);
            break;
        case GUILD_TRANSACTION_INVITE_MEMBER:
            GuildCliRequest181C(text, id);
            break;
        case GUILD_TRANSACTION_REMOVE_GUEST:
            GuildCliRequest184(text, id);
            break;
        case GUILD_TRANSACTION_REMOVE_GUILD:
            GuildCliRequest185(op.number, id);
            break;
        case GUILD_TRANSACTION_DEMOTE:
            GuildCliRequest186(text, id);
            break;
        case GUILD_TRANSACTION_LEAVE_ALLIANCE:
            ASSERT_TEXT(!op.text && !op.number, "!operand");
            GuildCliRequest188(id);
            break;
        case GUILD_TRANSACTION_KICK:
            GuildCliRequest189(text, id);
            break;
        case GUILD_TRANSACTION_CANCEL_ALLIANCE:
            GuildCliRequest191B(text, id);
            break;
        case GUILD_TRANSACTION_CANCEL_MEMBER:
            GuildCliRequest191A(text, id);
            break;
        default:
            break;
    }
}

// Finds a pending record by id. The pointer leads into the array, so use it before records are
// added or removed.
GuildTxnRecord* TxnFind(uint32_t id) {
    for (GuildTxnRecord& r : s_transactionMgr->m_pending)
        if (r.id == id)
            return &r;
    return nullptr;
}

}  // namespace

void GuildTransactionMgrCreate() {
    ASSERT_TEXT(!s_transactionMgr, "!s_transactionMgr");
    s_transactionMgr = new CGuildTransactionMgr;
}

// Deleting null does nothing, so a second call is harmless. Clearing the pointer is what lets
// Begin notice that the manager went away during its send.
void GuildTransactionMgrDestroy() {
    delete s_transactionMgr;
    s_transactionMgr = nullptr;
}

bool GuildTransactionMgrExists() {
    return s_transactionMgr != nullptr;
}

uint32_t GuildTransactionPendingCount() {
    return s_transactionMgr ? s_transactionMgr->m_pending.Count() : 0;
}

uint32_t GuildTransactionBegin(uint32_t type, const GuildTransactionOperand& operand,
                               const char16_t* name) {
    ASSERT_TEXT(type > GUILD_TRANSACTION_NONE && type < GUILD_TRANSACTIONS,
                "type > TRANSACTION_NONE && type < TRANSACTIONS");
    ASSERT_TEXT(s_transactionMgr, "the guild window holds the manager while it exists");
    if (!s_transactionMgr)
        return 0;
    // The id is used up even when the request is refused at once; it is not handed out again for
    // the next one.
    const uint32_t id = s_transactionMgr->m_nextId++;
    // The empty braces zero the name, so a null name is stored as an empty string.
    GuildTxnRecord record{type, id, {}};
    if (name)
        StrCopy(record.name, name, GUILD_TRANSACTION_NAME_CHARS);
    // The record must be in place before the send: an answer arriving inside TxnSend would
    // otherwise find no record and be dropped without a message.
    s_transactionMgr->m_pending.Add(record);
    TxnSend(type, operand, id);
    // The manager may be gone when the answer closed the window.
    if (!s_transactionMgr)
        return 0;
    // Looked up again by id because the answer may already have removed the record. If request 5
    // is refused during the send, it is no longer found and Begin returns 0.
    return TxnFind(id) ? id : 0;
}

// Tries the listed text first, then the text for code 11, then the generic message. Disbanding
// always ends at the first step, even for code 11.
const char16_t* GuildTransactionErrorText(uint32_t type, uint32_t error, const char16_t* name) {
    // Keeps both the shift in Bit and the index into TXN_TYPES in range; type 25 is treated as 0.
    if (type >= GUILD_TRANSACTIONS)
        type = GUILD_TRANSACTION_NONE;
    name = NameOrEmpty(name);
    if (const uint32_t text = TxnErrorTextId(type, error))
        return TextEncodeFormat(text, {TextStr(TEXT_PARAM_STR1, name)});
    if (error == GUILD_TRANSACTION_ERROR_UNKNOWN)
        return TextEncodeFormat(GUILD_TRANSACTION_ERROR_11_TEXT, {TextStr(TEXT_PARAM_STR1, name)});
    TextBuffer typeName;
    TextEncodeIdBuf(&typeName, TXN_TYPES[type].nameText);
    // Type 1 with code 3 has no row, so it becomes text 617 with the action name 595, the player's
    // or guild's name as the second string, and the number 3.
    return TextEncodeFormat(GUILD_TRANSACTION_GENERIC_TEXT,
                            {TextCoded(TEXT_PARAM_CODED1, typeName.Ptr()),
                             TextStr(TEXT_PARAM_STR1 + 1, name), TextNum(TEXT_PARAM_NUM1, error)});
}

const char16_t* GuildTransactionSuccessText(uint32_t type, const char16_t* name) {
    if (type == GUILD_TRANSACTION_NONE || type >= GUILD_TRANSACTIONS)
        return nullptr;
    // Without a name the text is encoded with no parameters.
    if (name && name[0])
        return TextEncodeFormat(TXN_TYPES[type].successText, {TextStr(TEXT_PARAM_STR1, name)});
    return TextEncodeId(TXN_TYPES[type].successText);
}

void GuildTransactionOnResult(const GuildTransactionResult& result) {
    if (!s_transactionMgr)
        return;
    GuildTxnRecord* found = TxnFind(result.id);
    if (!found)
        return;
    // Copied because the slot is about to be overwritten, while the reporting below still needs
    // the type and name.
    const GuildTxnRecord record = *found;
    // The last record takes the answered one's place.
    auto& pending = s_transactionMgr->m_pending;
    *found = pending.Top();
    // Order is not kept: with ids 4, 5, 6 pending, an answer to 4 leaves 6, 5. If the answered
    // record is the last, it is assigned to itself and then removed. Removal comes before
    // reporting, so a sink already sees the request as finished.
    pending.Pop();
    if (result.error) {
        s_sinks.errorBox(GuildTransactionErrorText(record.type, result.error, record.name));
        return;
    }
    s_sinks.chat(GUILD_TRANSACTION_CHAT_CHANNEL,
                 GuildTransactionSuccessText(record.type, record.name));
    // Of the successes, only an accepted membership also plays a sound.
    if (record.type == GUILD_TRANSACTION_ACCEPT_MEMBER)
        s_sinks.sound(GUILD_TRANSACTION_JOIN_SOUND);
}

void GuildTransactionSetSinks(const GuildTransactionSinks* sinks) {
    s_sinks = sinks ? *sinks : TXN_REAL_SINKS;
}
