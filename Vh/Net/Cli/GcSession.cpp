// The session state behind the public getters: the selected character, the
// account's territory, rights, content counts and preference blob, the
// character list and the account message list; logout, the direct messages
// (language, status, text, login choice) and the saved credentials of the
// login screen.
//
// Invariants:
// - Both copies of the rights words are always written together.
// - The content list is sorted by type and holds at most GC_CONTENT_MAX
//   entries.
// - The saved password reaches only its caller's callback; every buffer
//   that held it is wiped before the call returns.
#include "Vh/Net/Cli/GcSession.h"

#include "Base/Os/Credential.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Vh/Net/Cli/GcAuthCmd.h"
#include "Vh/Net/Cli/GcTrans.h"

#include <algorithm>
#include <cstring>

namespace {

// One static state object backs most of this code: setters and reply handlers fill it, and the
// getters copy values out, so callers keep no pointer into it. Requests to the server first ask
// the auth connection for its error and are sent only when that is 0, except for the language and
// logout messages, which need just a connection. Outcomes for the interface leave through GcPost
// as events. Logout relies on its order: pending transactions finish first, then the session is
// cleared, and only then is the new login state posted.
GcSessionState s_session;

// The read callback gets the first value when there is no saved entry; the other two are posted as
// the result of a save or delete, where 0 means success.
constexpr uint32_t CRED_NONE = 254;
constexpr uint32_t CRED_SAVE_FAILED = 255;
constexpr uint32_t CRED_DELETE_FAILED = 256;

}  // namespace

GcSessionState& GcSession() {
    return s_session;
}

// Without an event context the post is dropped silently. The null target keeps these posts apart
// from the dispatcher's own, since GcSrvCallback ignores a post that is not addressed to it.
void GcPost(uint32_t code, const void* data, uint32_t bytes) {
    if (EventContext* context = GcApiGetContext())
        EventPost(context, nullptr, code, data, bytes);
}

void GcSessionSetRights(uint64_t rights1, uint64_t rights2) {
    s_session.rightsReceived[0] = s_session.rightsCurrent[0] = rights1;
    s_session.rightsReceived[1] = s_session.rightsCurrent[1] = rights2;
}

void GcSessionSetContent(const uint8_t* words, uint32_t bytes) {
    // A trailing partial word is dropped: 10 bytes give 2 entries. The cap also bounds the copy
    // below, so 400 bytes give 50 entries and the rest is ignored.
    uint32_t count = bytes / 4;
    if (count > GC_CONTENT_MAX)
        count = GC_CONTENT_MAX;
    s_session.content.SetCount(count);
    // The words may start at any byte, so they are copied rather than read through a cast pointer.
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(&s_session.content[i], words + 4 * i, 4);
    // GcApiGetAccountContentCount does a binary search on this order. The sort is not stable, so
    // if a type came twice, which of its counts is found is not defined.
    std::sort(s_session.content.begin(), s_session.content.end(),
              [](const GcContentEntry& a, const GcContentEntry& b) { return a.type < b.type; });
}

// The pointer leads into the character array, so use it before the next add or clear, which may
// move or drop the entry. A new entry is all zero apart from its name.
GcCharacter* GcSessionFindOrAddCharacter(const char16_t* name) {
    for (GcCharacter& entry : s_session.characters)
        if (!StrCmp(entry.name, name))
            return &entry;
    GcCharacter entry{};
    StrCopy(entry.name, name, 20);
    return &s_session.characters[s_session.characters.Add(entry)];
}

// Characters, rights, territory and the account name stay as they are; GcApiLogout resets the
// first two itself. The bytes of the account data stay too, but the pending error hides them from
// GcApiGetAccountData until it is set to something else.
void GcApiClearSession() {
    std::memset(s_session.characterName, 0, sizeof(s_session.characterName));
    std::memset(s_session.characterKey, 0, sizeof(s_session.characterKey));
    s_session.messages.SetCount(0);
    s_session.content.SetCount(0);
    s_session.provider = 0;
    s_session.accountDataError = NET_PENDING;
}

void GcApiLogout() {
    // Cancelling only marks the transactions; the update after it posts their results and deletes
    // them, while the session state is still filled. The full mask includes the 0x20000000 bit, so
    // the game connection is dropped as well.
    GcApiCancelMatching(0xFFFFFFFF);
    GcApiUpdateTransactions();
    if (GcAuthGetConn()) {
        // The message goes out before the flag falls, while the connection still counts as logged
        // in.
        GcAuthCmdSendLogout();
        GcAuthSetLoggedIn(false);
    } else {
        uint32_t session = 0;
        GcAuthQueryServerError(&session);
    }
    GcApiClearSession();
    // The clear has emptied the character name, so this yields 0 whatever the auth connection
    // says.
    const uint32_t loggedIn = GcApiIsCharacterLoggedIn() ? 1 : 0;
    GcPost(GC_NET_LOGGED_IN, &loggedIn, sizeof(loggedIn));
    s_session.characters.SetCount(0);
    GcSessionSetRights(0, 0);
}

// ---------------------------------------------------------------------------
// Direct messages

void GcApiSetLanguage(uint32_t language) {
    // Values above 10 and repeats of the current language are ignored. An accepted one is stored
    // even without a connection, but is then not sent from here.
    if (language > 10 || language == s_session.language)
        return;
    s_session.language = language;
    if (GcAuthGetConn())
        GcAuthCmdSendLanguage(language);
}

void GcApiSetPlayerStatus(uint32_t status) {
    if (GcApiQueryError() == 0)
        GcAuthCmdSendPlayerStatus(status);
}

// Returns 0 when requests can go out, GC_CONN_PENDING while the connection is still being made,
// and otherwise its error. The connection's id is not needed here and is discarded.
int32_t GcApiQueryError() {
    uint32_t session = 0;
    return GcAuthQueryServerError(&session);
}

int32_t GcApiSendLoginChoice(uint32_t choice) {
    const int32_t error = GcApiQueryError();
    // Only the low byte is sent: 0x1FF goes out as 0xFF.
    if (!error)
        GcAuthCmdSendLoginChoice(choice & 0xff);
    return error;
}

int32_t GcApiSendText(const char16_t* text) {
    const int32_t error = GcApiQueryError();
    if (!error) {
        char16_t copy[256];
        // The fixed buffer limits what is sent to 256 units, and null text becomes an empty one.
        StrCopy(copy, text ? text : u"", 256);
        GcAuthCmdSendText(copy);
    }
    return error;
}

// ---------------------------------------------------------------------------
// Getters and setters

unsigned GcApiGetCharacterCount() {
    return s_session.characters.Count();
}

bool GcApiGetCharacter(unsigned index, GcCharacter* out) {
    if (index >= s_session.characters.Count()) {
        *out = GcCharacter{};
        return false;
    }
    *out = s_session.characters[index];
    return true;
}

// A null name means the selected character. Nothing tells the caller of a miss except the zeroed
// entry, whose name is empty.
void GcApiGetCharacterByName(const char16_t* name, GcCharacter* out) {
    if (!name)
        name = s_session.characterName;
    for (const GcCharacter& entry : s_session.characters)
        if (!StrCmp(entry.name, name)) {
            *out = entry;
            return;
        }
    *out = GcCharacter{};
}

// Differs from GcApiFindIdentity only on a miss: this one zeroes the output, the other leaves it
// as it was.
bool GcApiGetAccountMessage(const uint8_t key[16], GcAccountMessage* out) {
    if (GcApiFindIdentity(key, out))
        return true;
    *out = GcAccountMessage{};
    return false;
}

bool GcApiFindIdentity(const uint8_t key[16], GcAccountMessage* out) {
    ASSERT_TEXT(out, "info");
    for (const GcAccountMessage& message : s_session.messages)
        if (!std::memcmp(message.key, key, 16)) {
            *out = message;
            return true;
        }
    return false;
}

// A connection error, pending included, takes precedence over the stored login reply: it is
// returned as the status and the detail becomes -1.
int32_t GcApiGetLoginStatus(int32_t* detail) {
    uint32_t session = 0;
    if (const int32_t error = GcAuthQueryServerError(&session)) {
        *detail = -1;
        return error;
    }
    *detail = s_session.loginDetail;
    return s_session.loginStatus;
}

uint32_t GcApiGetLoginProvider() {
    return s_session.provider;
}
uint32_t GcApiGetAccountKind() {
    return s_session.loginKind;
}
uint32_t GcApiGetRightsRegion() {
    return s_session.rightsRegion;
}
uint32_t GcApiGetTerritory() {
    return s_session.territory;
}
uint32_t GcApiGetAccountTerritory() {
    return s_session.accountTerritory;
}
uint32_t GcApiGetAccountCounter() {
    return s_session.counter;
}
void GcApiIncAccountCounter() {
    ++s_session.counter;
}
int32_t GcApiGetChatFilterState() {
    return s_session.chatFilterState;
}
uint64_t GcApiGetAccountRights(bool current) {
    return current ? s_session.rightsCurrent[0] : s_session.rightsReceived[0];
}
uint64_t GcApiGetAccountRightsEx(bool current) {
    return current ? s_session.rightsCurrent[1] : s_session.rightsReceived[1];
}

uint32_t GcApiGetAccountContentCount(uint32_t type) {
    const GcContentEntry* begin = s_session.content.begin();
    const GcContentEntry* end = s_session.content.end();
    // Finds the first entry whose type is not below the wanted one, which need not be equal. With
    // types 3, 7 and 9, asking for 7 stops at 7, but asking for 8 stops at 9, so the type is
    // compared again and 0 returned. A missing type and a count of 0 look the same.
    const GcContentEntry* at = std::lower_bound(
        begin, end, type, [](const GcContentEntry& e, uint32_t t) { return e.type < t; });
    return at != end && at->type == type ? at->count : 0;
}

namespace {
// Kept outside the session state, so neither GcApiClearSession nor a logout resets it.
uint32_t s_renamesUsed = 0;
}  // namespace

uint32_t GcApiGetRenamesUsed() {
    return s_renamesUsed;
}

void GcApiAddRenameUsed() {
    ++s_renamesUsed;
}

void GcApiGetAccountName(char16_t* buffer, unsigned chars) {
    ASSERT_TEXT(buffer, "buffer");
    // The limit is the smaller of the caller's room and the 64 units of the stored name: 20 stays
    // 20, 200 becomes 64.
    StrCopy(buffer, s_session.accountName, chars < 64 ? chars : 64);
}

namespace {
// The interface's account name (UTF-8), apart from the login reply's.
char s_accountNameNarrow[GC_ACCOUNT_NAME_NARROW_BYTES] = {};
}  // namespace

void GcApiSetAccountName(const char16_t* name) {
    char16_t wide[64] = {};
    StrCopy(wide, name ? name : u"", 64);
    // Clearing the whole buffer first leaves no tail of a longer earlier name behind the new one.
    std::memset(s_accountNameNarrow, 0, sizeof(s_accountNameNarrow));
    StrToUtf8(s_accountNameNarrow, wide, sizeof(s_accountNameNarrow));
}

void GcApiGetAccountNameNarrow(char* buffer, unsigned bytes) {
    ASSERT_TEXT(buffer && bytes, "buffer && bytes");
    StrCopy(buffer, s_accountNameNarrow, bytes);
}

// Both halves are needed: an account can be logged in with no character selected, and a selected
// name means nothing once the auth login is gone.
bool GcApiIsCharacterLoggedIn() {
    return s_session.characterName[0] && GcAuthIsLoggedIn();
}

void GcApiSetTerritory(int32_t territory) {
    if (territory != GC_TERRITORY_CURRENT)
        s_session.territory = uint32_t(territory);
}

void GcApiSetServerPerf(float value, int32_t count) {
    s_session.perf = value;
    s_session.perfCount = count;
}

void GcApiGetServerPerf(float* value, int32_t* count) {
    *value = s_session.perf;
    *count = s_session.perfCount;
}

void GcApiGetAccountData(TArray<uint8_t>* data) {
    ASSERT_TEXT(data, "data");
    // Emptied first, so the caller's array holds either the current blob or nothing, never older
    // bytes.
    data->SetCount(0);
    // Before a login delivered it (none yet, or the login failed) there is
    // no account data: the login screen asks either way.
    if (s_session.accountDataError != NET_PENDING)
        data->Append(s_session.accountData.Ptr(), s_session.accountData.Count());
}

int32_t GcApiGetAccountDataError() {
    return s_session.accountDataError;
}

// ---------------------------------------------------------------------------
// Saved credentials

namespace {

// Carries the caller's callback and parameter through the single integer that OsCredRead passes
// on. It lives on the stack of GcApiReadSavedCredentials, so it may be used only during that call.
struct ReadCall {
    GcSavedCredentialsProc callback;
    uintptr_t param;
};

// With no entry the callback still runs, with CRED_NONE and empty strings. The struct it gets is
// valid only during the callback, which must copy what it wants to keep.
void OnCredRead(const OsCredInfo* info, uintptr_t param) {
    const auto* call = reinterpret_cast<const ReadCall*>(param);
    GcSavedCredentials out{};
    out.error = CRED_NONE;
    if (info) {
        out.error = 0;
        StrCopy(out.loginName, info->userName ? info->userName : u"", 64);
        StrCopy(out.password, info->password ? info->password : u"", 101);
    }
    call->callback(&out, call->param);
    // A plain memset of a local that is not read again could be optimised away, leaving the
    // password on the stack.
    OsSecureZero(&out, sizeof(out));
}

}  // namespace

void GcApiReadSavedCredentials(GcSavedCredentialsProc callback, uintptr_t param) {
    ASSERT_TEXT(callback, "callback");
    const ReadCall call{callback, param};
    OsCredRead(OnCredRead, reinterpret_cast<uintptr_t>(&call));
}

void GcApiSaveCredentials(const char16_t* name, const char16_t* password) {
    // Null strings are stored as empty ones. The outcome reaches the interface only through the
    // post below, as 0 or CRED_SAVE_FAILED.
    const uint32_t result = OsCredWrite(name ? name : u"", password ? password : u"", nullptr, 0)
                                ? 0
                                : CRED_SAVE_FAILED;
    if (result)
        LogMsg(LOG_ERROR, "The login could not be remembered (no keyring)");
    GcPost(GC_NET_CRED_SAVED, &result, sizeof(result));
}

void GcApiDeleteSavedCredentials() {
    const uint32_t result = OsCredDelete(nullptr, 0) ? 0 : CRED_DELETE_FAILED;
    GcPost(GC_NET_CRED_DELETED, &result, sizeof(result));
}
