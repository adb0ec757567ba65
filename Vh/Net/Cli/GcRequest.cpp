// The transaction kinds and the public request functions that make them:
// the account login and account changes, the account's preference blob,
// characters, friends, districts, map and game connects, and the store.
// Each request copies what it sends into its transaction, queues it and
// runs the pending list; the result arrives as its net code.
#include "Vh/Net/Cli/GcAuthCmd.h"
#include "Vh/Net/Cli/GcPlatform.h"
#include "Vh/Net/Cli/GcSession.h"
#include "Vh/Net/Cli/GcTrans.h"

#include "Base/Os/Credential.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Net/GameLib/GameLib.h"

#include <algorithm>
#include <cstring>

using namespace Gc;

namespace {

// The limit comes from the destination's own array size, so this takes real arrays and not
// pointers. A null source is copied as empty text, which lets requests pass optional names
// straight through.
template <size_t N>
void Copy(char16_t (&dest)[N], const char16_t* src) {
    StrCopy(dest, src ? src : u"", unsigned(N));
}

// A null key becomes 16 zero bytes, so an optional key has a defined value in the transaction.
void CopyKey(uint8_t (&dest)[16], const uint8_t* src) {
    if (src)
        std::memcpy(dest, src, 16);
    else
        std::memset(dest, 0, 16);
}

// A transaction whose result is a fixed record R beginning with the error.
template <class R>
class CResultTrans : public GcTrans {
public:
    // The base receives the address of m_result before that member is constructed. The base
    // constructor may keep the address but must not write through it, because the initialiser of
    // m_result runs afterwards and zeroes the record.
    CResultTrans(uint32_t type, uint32_t netCode, uint32_t protocol = GC_PROTOCOL_AUTH)
        : GcTrans(type, netCode, &m_result, sizeof(R), protocol) {}
    R m_result{};
};
// Result of the kinds that report nothing but success or failure.
struct ErrorOnly {
    uint32_t error;
};

// A new transaction of kind T at the tail of the pending list, which owns it;
// the request fills it in before it runs the list.
template <class T>
T* Queue() {
    auto* trans = new T;
    GcTransQueue(trans);
    // The list owns the object, so the request functions leave the pointer alone once they have
    // called GcApiUpdateTransactions.
    return trans;
}

// ---------------------------------------------------------------------------

class GcTransAccountLogin final : public CResultTrans<GcLoginResult> {
public:
    GcTransAccountLogin() : CResultTrans(TRANS_ACCOUNT_LOGIN, GC_NET_LOGIN) {}
    // A plain memset on an object about to be destroyed may be removed by the compiler, hence the
    // secure zero for the login token.
    ~GcTransAccountLogin() override {
        OsSecureZero(m_loginToken, sizeof(m_loginToken));
    }
    bool Begin() override {
        GcAuthReconnect(0);
        return true;
    }
    // Starts from an empty session, so nothing of an earlier login mixes with this one. The login
    // name comes from the transaction's own copy, which clearing the session does not touch, and
    // returns to the session in OnPostEvent if the login succeeds.
    void Send() override {
        Copy(m_result.accountName, m_portalLoginName);
        GcApiClearSession();
        // The server lists the account's characters for this login; an
        // earlier login's list (a connection lost without a logout) goes.
        GcSession().characters.SetCount(0);
        // The flag is added when the request goes out, so a login still waiting in the list does
        // not carry it yet.
        m_type |= TRANS_TYPE_POST_LOGGED_IN;
        GcAuthCmdSendAccountLogin(m_transId, m_portalUserId, m_loginToken, m_characterName,
                                  m_provider);
    }
    // Gathers the server's account values in the transaction; the session is not changed until
    // OnPostEvent finds no error. Info that arrives in any state other than sent is ignored.
    void OnAccountInfo(const GcAccountInfo& info) override {
        if (m_state != TRANS_STATE_SENT)
            return;
        m_result.accountTerritory = info.territory;
        m_result.accountValue = info.value;
        m_result.rights1 = info.rights1;
        m_result.rights2 = info.rights2;
        std::memcpy(m_result.accountKey, info.accountKey, 16);
        std::memcpy(m_result.characterKey, info.characterKey, 16);
        m_result.rightsRegion = info.rightsRegion;
        m_result.flag = uint8_t(info.flag);
        m_result.counter = info.counter;
        // The length comes from the server, so it is cut to the size of m_content before the copy.
        // Longer content is shortened and the login goes on.
        m_contentBytes = std::min<uint32_t>(info.contentBytes, sizeof(m_content));
        std::memcpy(m_content, info.content, m_contentBytes);
    }
    void OnLoginKind(uint32_t kind) override {
        m_result.loginKind = kind;
    }
    void OnCompletionValues(uint32_t value1, uint32_t value2) override {
        m_result.value1 = value1;
        m_result.value2 = value2;
    }
    // The territory given here replaces one stored earlier by OnAccountInfo; whichever of the two
    // runs last decides what the session gets.
    void OnRecvReply(const IoAddress& address, uint32_t value) override {
        m_result.serverAddress = address;
        m_result.accountTerritory = value;
    }
    // Ends the login. A failure empties the character list and the selected character; a success
    // moves the gathered values into the session. Both paths then post the result, which must come
    // last because the record is still being filled until then.
    void OnPostEvent() override {
        GcSessionState& s = GcSession();
        // A cancelled login also closes the authentication connection; other errors leave the
        // connection as it is here.
        if (m_error == GC_TRANS_ERROR_CANCELLED)
            GcConnClose(GC_PROTOCOL_AUTH);
        if (m_error) {
            s.characters.SetCount(0);
            std::memset(s.characterName, 0, sizeof(s.characterName));
            std::memset(s.characterKey, 0, sizeof(s.characterKey));
        } else {
            // StrCmp gives 0 for equal texts, so "Portal" yields 1, any other non-empty provider 2
            // and an empty provider 0.
            s.provider = !StrCmp(m_provider, u"Portal") ? 1 : m_provider[0] ? 2 : 0;
            s.accountTerritory = s.territory = m_result.accountTerritory;
            std::memcpy(s.accountKey, m_result.accountKey, 16);
            std::memcpy(s.characterKey, m_result.characterKey, 16);
            s.rightsRegion = m_result.rightsRegion;
            GcSessionSetRights(m_result.rights1, m_result.rights2);
            s.counter = m_result.counter;
            GcSessionSetContent(m_content, m_contentBytes);
            Copy(s.accountName, m_result.accountName);
            // The character named in the request wins. Without one, the first entry of the list
            // becomes the selected character; Send emptied that list, so its entries belong to
            // this login. With no name and an empty list the session's name is left alone.
            if (m_characterName[0])
                Copy(s.characterName, m_characterName);
            else if (s.characters.Count())
                Copy(s.characterName, s.characters[0].name);
            // Reports the selected character back, which may be the list's first entry and not a
            // name the caller gave.
            Copy(m_result.characterName, s.characterName);
            uint32_t session = 0;
            // Status 1 goes out when the caller asked for it, named no character, and the
            // connection query returns 0. The session value is just the query's required output
            // and is not used further.
            if (!m_characterName[0] && m_sendStatus1 && GcAuthQueryServerError(&session) == 0)
                GcAuthCmdSendPlayerStatus(1);
        }
        Copy(m_result.provider, m_provider);
        PostResult();
    }

    uint8_t m_portalUserId[16] = {};
    uint8_t m_loginToken[16] = {};
    char16_t m_provider[32] = {};
    char16_t m_characterName[20] = {};
    char16_t m_portalLoginName[64] = {};
    bool m_sendStatus1 = false;
    // Holds the content bytes between OnAccountInfo and OnPostEvent; m_contentBytes says how many
    // of them are valid.
    uint8_t m_content[4 * GC_CONTENT_MAX] = {};
    uint32_t m_contentBytes = 0;
};

class GcTransAccountChangeName final : public CResultTrans<GcChangeNameResult> {
public:
    GcTransAccountChangeName() : CResultTrans(TRANS_ACCOUNT_CHANGE_NAME, GC_NET_CHANGE_NAME) {}
    // Both digests can stand in for the password, so they are wiped with the transaction.
    ~GcTransAccountChangeName() override {
        OsSecureZero(m_oldHash, sizeof(m_oldHash));
        OsSecureZero(m_newHash, sizeof(m_newHash));
    }
    // When the old and new names compare equal, an empty new name is sent in place of the repeated
    // one. The result record still holds the full new name for the notify.
    void Send() override {
        const bool same = !StrCmp(m_result.oldName, m_result.newName);
        GcAuthCmdSendAccountChangeName(m_transId, m_oldHash, m_newHash,
                                       same ? u"" : m_result.newName);
    }
    // The session takes the new name after the server has accepted it, and then just for the login
    // kinds that set m_updateName.
    void OnPostEvent() override {
        if (!m_error && m_updateName)
            Copy(GcSession().accountName, m_result.newName);
        PostResult();
    }
    uint8_t m_oldHash[LOGIN_DIGEST_BYTES] = {};
    uint8_t m_newHash[LOGIN_DIGEST_BYTES] = {};
    bool m_updateName = false;
};

class GcTransAccountResendEmail final : public CResultTrans<ErrorOnly> {
public:
    GcTransAccountResendEmail() : CResultTrans(TRANS_ACCOUNT_RESEND_EMAIL, GC_NET_RESEND_EMAIL) {}
    void Send() override {
        GcAuthCmdSendAccountResendEmail(m_transId);
    }
};

class GcTransAccountResetPass final : public CResultTrans<GcNameResult> {
public:
    GcTransAccountResetPass() : CResultTrans(TRANS_ACCOUNT_RESET_PASS, GC_NET_RESET_PASSWORD) {}
    void Send() override {
        GcAuthCmdSendAccountResetPass(m_transId, m_result.name);
    }
};

class GcTransAccountChangePass final : public CResultTrans<GcNameResult> {
public:
    GcTransAccountChangePass() : CResultTrans(TRANS_ACCOUNT_CHANGE_PASS, GC_NET_CHANGE_PASSWORD) {}
    // Wipes the old and new digests, since either is equivalent to a password.
    ~GcTransAccountChangePass() override {
        OsSecureZero(m_oldHash, sizeof(m_oldHash));
        OsSecureZero(m_newHash, sizeof(m_newHash));
    }
    void Send() override {
        GcAuthCmdSendAccountChangePass(m_transId, m_oldHash, m_newHash);
    }
    uint8_t m_oldHash[LOGIN_DIGEST_BYTES] = {};
    uint8_t m_newHash[LOGIN_DIGEST_BYTES] = {};
};

class GcTransAccountSetData final : public CResultTrans<ErrorOnly> {
public:
    GcTransAccountSetData() : CResultTrans(TRANS_ACCOUNT_SET_DATA, GC_NET_ACCOUNT_DATA) {}
    void Send() override {
        GcAuthCmdSendAccountData(m_transId, m_bytes, m_authData);
    }
    // Keeps the outcome for GcApiSetAccountData. With 0 stored, a later call with identical data
    // returns at once; with an error stored, the same data is sent again.
    void OnPostEvent() override {
        GcSession().accountDataError = int32_t(m_error);
        PostResult();
    }
    uint32_t m_bytes = 0;
    uint8_t m_authData[GC_ACCOUNT_DATA_MAX] = {};
};

class GcTransCharacterDelete final : public CResultTrans<GcCharNameResult> {
public:
    GcTransCharacterDelete() : CResultTrans(TRANS_CHARACTER_DELETE, GC_NET_CHAR_DELETE) {}
    // Deleting the selected character deselects it as soon as the request is sent, without waiting
    // for the reply. A failed delete does not select it again.
    void Send() override {
        GcAuthCmdSendCharacterDelete(m_transId, m_result.name);
        GcSessionState& s = GcSession();
        if (!StrCmp(s.characterName, m_result.name)) {
            std::memset(s.characterName, 0, sizeof(s.characterName));
            std::memset(s.characterKey, 0, sizeof(s.characterKey));
            m_type |= TRANS_TYPE_POST_LOGGED_IN;
        }
    }
    // A deleted character keeps its list entry, with the status set to 3600. If the list has no
    // entry of that name, one is added.
    void OnPostEvent() override {
        if (!m_error)
            GcSessionFindOrAddCharacter(m_result.name)->status = 3600;
        PostResult();
    }
};

class GcTransDistrictCounts final : public CResultTrans<GcDistrictCounts> {
public:
    // The type includes the game-session flag, the same mask that a map connect passes to
    // GcApiCancelMatching before it queues itself.
    GcTransDistrictCounts()
        : CResultTrans(TRANS_DISTRICT_COUNTS | TRANS_TYPE_GAME_SESSION, GC_NET_DISTRICT_COUNTS) {}
    void Send() override {
        GcAuthCmdSendDistrictCounts(m_transId, m_result.request[0], m_result.request[1],
                                    m_result.request[2]);
    }
    // The items are a flat row of district and count pairs. Districts from 11 up have no slot in
    // counts but still add to the total: with the items 2, 30, 12, 5 the result is counts[2] = 30
    // and total = 35. The total keeps growing if the reply comes in several calls.
    void OnDistrictCounts(uint32_t pairs, const uint32_t* items) override {
        for (uint32_t i = 0; i < pairs; ++i) {
            const uint32_t district = items[2 * i];
            const uint32_t count = items[2 * i + 1];
            if (district < 11)
                m_result.counts[district] = count;
            m_result.total += count;
        }
    }
};

class GcTransMapConnect final : public CResultTrans<GcMapConnectResult> {
public:
    GcTransMapConnect()
        : CResultTrans(TRANS_MAP_CONNECT | TRANS_TYPE_GAME_SESSION, GC_NET_MAP_CONNECT) {}
    // Picks the request form from the map value. A non-negative value whose low five bits are 2
    // sends key2, and everything else sends value5. For example 0x42 gives 2 and goes keyed, while
    // -30 also has low bits 2 but goes plain because it is negative.
    void Send() override {
        const int32_t map = int32_t(m_mapValue);
        if (map >= 0 && (m_mapValue & 0x1f) == 2)
            GcAuthCmdSendMapConnectKeyed(m_transId, m_mapValue, m_value2, m_result.value3,
                                         m_result.territory, m_result.key2);
        else
            GcAuthCmdSendMapConnect(m_transId, m_mapValue, m_value2, m_result.value3,
                                    m_result.territory, m_result.value5);
    }
    void OnMapConnect(uint32_t value1, uint32_t value2, const IoAddress& address,
                      uint32_t value3) override {
        m_result.value1 = value1;
        m_result.value2 = value2;
        m_result.address = address;
        m_result.value6 = value3;
    }
    // The record's territory held the requested one until now; the server's answer replaces it,
    // and OnPostEvent hands that value to the session.
    void OnRecvReply(const IoAddress& address, uint32_t value) override {
        m_result.address = address;
        m_result.territory = value;
    }
    // The session moves to the new territory on success alone, so a failed connect leaves the
    // current one in place.
    void OnPostEvent() override {
        if (!m_error)
            GcSession().territory = m_result.territory;
        PostResult();
        // Set after the result is posted, for failures as well, whereas the login sets the same
        // flag when it sends.
        m_type |= TRANS_TYPE_POST_LOGGED_IN;
    }
    uint32_t m_mapValue = 0;
    uint32_t m_value2 = 0;
};

class GcTransGameConnect final : public CResultTrans<GcGameConnectResult> {
public:
    GcTransGameConnect()
        : CResultTrans(TRANS_GAME_CONNECT | TRANS_TYPE_GAME_SESSION, GC_NET_GAME_CONNECT,
                       GC_PROTOCOL_GAME) {}
    // Does the whole request here, since the game connection is opened with the transaction id and
    // all values at once. Returns false without touching the connection while another game connect
    // is in progress.
    bool Begin() override {
        if (GcGameIsConnecting())
            return false;
        GcGameConnectValues values{};
        values.value[0] = m_result.value1;
        values.value[1] = m_result.value2;
        values.value[2] = m_result.value3;
        values.value[3] = m_result.value4;
        values.value[4] = m_result.value5;
        // The keys are read from the session when the transaction begins, not when it was
        // requested. The account key comes from the login; the character key from the login, a
        // play request or a map connect, so one of these has to come first.
        std::memcpy(values.accountKey, GcSession().accountKey, 16);
        std::memcpy(values.characterKey, GcSession().characterKey, 16);
        GcGameConnect(m_transId, m_result.address, values);
        return true;
    }
    // Nothing is left to send, because Begin already gave everything to GcGameConnect.
    void Send() override {}
};

class GcTransCharacterPlay final : public CResultTrans<GcPlayResult> {
public:
    GcTransCharacterPlay() : CResultTrans(TRANS_CHARACTER_PLAY, GC_NET_CHAR_PLAY) {}
    // Deselects the current character while the server decides. OnPostEvent selects the new one on
    // success; after a failure none is selected.
    void Send() override {
        GcAuthCmdSendCharacterPlay(m_transId, m_result.name);
        GcSessionState& s = GcSession();
        std::memset(s.characterName, 0, sizeof(s.characterName));
        std::memset(s.characterKey, 0, sizeof(s.characterKey));
        m_type |= TRANS_TYPE_POST_LOGGED_IN;
    }
    // Takes just the character key; the other account values were settled by the login and stay
    // unchanged in the session.
    void OnAccountInfo(const GcAccountInfo& info) override {
        std::memcpy(m_result.characterKey, info.characterKey, 16);
    }
    void OnRecvReply(const IoAddress& address, uint32_t value) override {
        m_result.address = address;
        m_result.value = value;
    }
    void OnPostEvent() override {
        if (!m_error) {
            Copy(GcSession().characterName, m_result.name);
            std::memcpy(GcSession().characterKey, m_result.characterKey, 16);
        }
        PostResult();
    }
};

class GcTransCharacterSummary final : public CResultTrans<GcSummaryResult> {
public:
    GcTransCharacterSummary() : CResultTrans(TRANS_CHARACTER_SUMMARY, GC_NET_CHAR_SUMMARY) {}
    void Send() override {
        GcAuthCmdSendCharacterSummary(m_transId, m_result.name, m_result.bytes, m_result.data);
    }
    // Brings the character list in line with what the server accepted, adding an entry for the
    // name if there is none. After a failure the list keeps its old summary.
    void OnPostEvent() override {
        if (!m_error) {
            GcCharacter* entry = GcSessionFindOrAddCharacter(m_result.name);
            std::memcpy(entry->key, m_key, 16);
            entry->summaryBytes = m_result.bytes;
            // Copies the entry's whole buffer and not just the given bytes. The record starts
            // zeroed, so the part after the summary is zero and no remains of a longer, older
            // summary survive. The record's data must therefore stay at least as large as the
            // entry's.
            std::memcpy(entry->summary, m_result.data, sizeof(entry->summary));
            entry->status = 0;
        }
        PostResult();
    }
    uint8_t m_key[16] = {};
};

class GcTransCharacterRename : public CResultTrans<GcRenameResult> {
public:
    // The notify code is a parameter so that the paid rename can share this type, result record
    // and OnPostEvent while reporting under its own code.
    explicit GcTransCharacterRename(uint32_t netCode = GC_NET_CHAR_RENAME)
        : CResultTrans(TRANS_CHARACTER_RENAME, netCode) {}
    void Send() override {
        GcAuthCmdSendCharacterRename(m_transId, m_result.oldName, m_result.newName);
    }
    void OnPostEvent() override {
        if (!m_error) {
            // The entry is looked up by its old name and renamed in place, so its other fields,
            // such as the summary, stay with the character.
            GcCharacter* entry = GcSessionFindOrAddCharacter(m_result.oldName);
            Copy(entry->name, m_result.newName);
            entry->value = 0;
        }
        PostResult();
    }
};

class GcTransCharacterPaidRename final : public GcTransCharacterRename {
public:
    GcTransCharacterPaidRename() : GcTransCharacterRename(GC_NET_CHAR_PAID_RENAME) {}
    // Just the message differs from the plain rename; the list update is inherited.
    void Send() override {
        GcAuthCmdSendCharacterPaidRename(m_transId, m_result.oldName, m_result.newName);
    }
};

class GcTransFriendUpdate final : public CResultTrans<GcFriendUpdateResult> {
public:
    GcTransFriendUpdate() : CResultTrans(TRANS_FRIEND_UPDATE, GC_NET_FRIEND_UPDATE) {}
    // Identifies the friend by two names or by a key, depending on which request function made the
    // transaction.
    void Send() override {
        if (m_byName)
            GcAuthCmdSendFriendUpdateByName(m_transId, m_result.state, m_result.name1,
                                            m_result.name2);
        else
            GcAuthCmdSendFriendUpdate(m_transId, m_result.state, m_result.key);
    }
    void OnRecvText(const char16_t* text) override {
        // An empty text keeps the friend name given in the request, unlike the lookup below, which
        // takes the server's text even when it is empty.
        if (text[0])
            Copy(m_result.name2, text);
    }
    bool m_byName = false;
};

class GcTransFriendLookup final : public CResultTrans<GcFriendLookupResult> {
public:
    GcTransFriendLookup() : CResultTrans(TRANS_FRIEND_LOOKUP, GC_NET_FRIEND_LOOKUP) {}
    void Send() override {
        GcAuthCmdSendFriendLookup(m_transId, m_result.key, m_result.name);
    }
    void OnRecvText(const char16_t* text) override {
        Copy(m_result.name, text);
    }
};

class GcTransShopInit final : public CResultTrans<ErrorOnly> {
public:
    GcTransShopInit() : CResultTrans(TRANS_SHOP_INIT, GC_NET_SHOP_OPEN) {}
    void Send() override {
        GcAuthCmdSendShopInit(m_transId);
    }
    void OnPostEvent() override {
        if (m_error)
            LogMsg(LOG_PERF, "%s error = %u", "Gc::GcTransShopInit::OnPostEvent", m_error);
        PostResult();
    }
};

class GcTransShopStatus final : public CResultTrans<GcShopCatalog> {
public:
    GcTransShopStatus() : CResultTrans(TRANS_SHOP_STATUS, GC_NET_SHOP_CATALOG) {}
    void Send() override {
        GcAuthCmdSendShopCatalog(m_transId);
    }
    void OnShopValue(uint32_t value) override {
        m_result.value = value;
    }
    void OnCatalogEntry(uint32_t entryId, const uint8_t value[16]) override {
        // A full catalogue ends the transaction with an error before anything is written past the
        // arrays. The entries are not silently cut, so the caller can tell that the catalogue is
        // incomplete.
        if (m_result.count == GC_SHOP_CATALOG_MAX) {
            LogMsg(LOG_ERROR, "Store catalogue of more than %u entries refused",
                   GC_SHOP_CATALOG_MAX);
            m_error = GC_TRANS_ERROR_CATALOG;
            m_state = TRANS_STATE_COMPLETE;
            return;
        }
        const uint32_t i = m_result.count++;
        m_result.ids[i] = entryId;
        // The 16 bytes are split into four words stored by column, one array per word position.
        // For entry 3, bytes 8 to 11 go to words[2][3]. The memcpy is needed because the bytes may
        // not be aligned for a uint32_t.
        for (unsigned w = 0; w < 4; ++w)
            std::memcpy(&m_result.words[w][i], value + 4 * w, 4);
    }
};

class GcTransShopCheckout final : public CResultTrans<GcShopCheckoutResult> {
public:
    GcTransShopCheckout() : CResultTrans(TRANS_SHOP_CHECKOUT, GC_NET_SHOP_CHECKOUT) {}
    void Send() override {
        GcAuthCmdSendShopCheckout(m_transId, m_platformUserId, m_value, m_count, m_array1,
                                  m_array2);
    }
    void OnShopStatus(uint32_t status) override {
        m_result.status = status;
    }
    uint64_t m_platformUserId = 0;  // never 0: checked when requested
    uint32_t m_value = 0;
    uint32_t m_count = 0;
    // The two arrays run in parallel; the first m_count elements of each are meaningful and the
    // rest stay zero.
    uint32_t m_array1[GC_SHOP_CATALOG_MAX] = {};
    uint32_t m_array2[GC_SHOP_CATALOG_MAX] = {};
};

class GcTransShopEnd final : public CResultTrans<ErrorOnly> {
public:
    GcTransShopEnd() : CResultTrans(TRANS_SHOP_END, GC_NET_SHOP_CLOSE) {}
    void Send() override {
        GcAuthCmdSendShopEnd(m_transId);
    }
};

class GcTransShopGetPromotionBits final : public CResultTrans<GcShopBits> {
public:
    GcTransShopGetPromotionBits() : CResultTrans(TRANS_SHOP_PROMOTION_BITS, GC_NET_SHOP_BITS) {}
    void Send() override {
        GcAuthCmdSendShopGetPromotionBits(m_transId);
    }
    void OnPromotionBits(uint32_t bits) override {
        m_result.bits = bits;
    }
};

// The digest of the account name with a password (password-equivalent: it
// lives in its transaction and is wiped with it).
void Digest(const char16_t* name, const char16_t* password, uint8_t out[LOGIN_DIGEST_BYTES]) {
    // A null password is hashed as an empty one.
    HashLoginPassword(name, password ? password : u"", out);
}

}  // namespace

// ---------------------------------------------------------------------------
// Requests

void GcApiAccountLogin(const uint8_t portalUserId[16], const uint8_t loginToken[16],
                       const char16_t* provider, const char16_t* characterName,
                       const char16_t* portalLoginName, bool sendStatus1) {
    // The transaction holds its own copies, so the caller may wipe or free its buffers once this
    // returns. Wiping the caller's copy of the token remains the caller's task.
    auto* t = Queue<GcTransAccountLogin>();
    CopyKey(t->m_portalUserId, portalUserId);
    CopyKey(t->m_loginToken, loginToken);
    Copy(t->m_provider, provider);
    Copy(t->m_characterName, characterName);
    Copy(t->m_portalLoginName, portalLoginName);
    t->m_sendStatus1 = sendStatus1;
    GcApiUpdateTransactions();
}

void GcApiChangeAccountName(const char16_t* newName, const char16_t* password) {
    auto* t = Queue<GcTransAccountChangeName>();
    Copy(t->m_result.oldName, GcSession().accountName);
    Copy(t->m_result.newName, newName);
    // The digests are made from the names as copied into the record, not from the arguments, so
    // that they match the text the transaction sends. Each name needs its own digest because the
    // name is hashed together with the password.
    Digest(t->m_result.oldName, password, t->m_oldHash);
    Digest(t->m_result.newName, password, t->m_newHash);
    // Decided from the login kind at the time of the request; a later change of the session does
    // not affect it. Kinds 2 and 3 keep the session's account name.
    t->m_updateName = GcSession().loginKind != 2 && GcSession().loginKind != 3;
    GcApiUpdateTransactions();
}

// Hashes both passwords under the session's account name at once, so the transaction holds digests
// and not the plain texts.
void GcApiChangePassword(const char16_t* oldPassword, const char16_t* newPassword) {
    auto* t = Queue<GcTransAccountChangePass>();
    Copy(t->m_result.name, GcSession().accountName);
    Digest(t->m_result.name, oldPassword, t->m_oldHash);
    Digest(t->m_result.name, newPassword, t->m_newHash);
    GcApiUpdateTransactions();
}

void GcApiResendEmail() {
    Queue<GcTransAccountResendEmail>();
    GcApiUpdateTransactions();
}

void GcApiResetPassword(const char16_t* emailOrName) {
    auto* t = Queue<GcTransAccountResetPass>();
    Copy(t->m_result.name, emailOrName);
    GcApiUpdateTransactions();
}

// Returns true when the data is already saved or a save has been queued, so true does not mean the
// server has accepted it. The outcome arrives with the net code.
bool GcApiSetAccountData(uint32_t bytes, const void* data) {
    GcSessionState& s = GcSession();
    // Skips the request when the last save ended without error and the bytes are identical. This
    // comes before the login check, so unchanged data returns true even when logged out. With zero
    // bytes the memcmp is skipped and the data pointer is not read.
    if (s.accountDataError == 0 && bytes == s.accountData.Count() &&
        (!bytes || !std::memcmp(data, s.accountData.Ptr(), bytes)))
        return true;
    if (s.accountDataError == NET_PENDING || !GcAuthIsLoggedIn())
        return false;
    // Must stand before the copy, since m_authData has a fixed size.
    ASSERT_TEXT(bytes <= GC_ACCOUNT_DATA_MAX, "bytes <= sizeof(trans->m_authData)");
    auto* t = Queue<GcTransAccountSetData>();
    t->m_bytes = bytes;
    std::memcpy(t->m_authData, data, bytes);
    // The session's copy is replaced before the server answers. If the save fails,
    // accountDataError becomes non-zero and the comparison above no longer treats this copy as
    // saved.
    s.accountData.SetCount(0);
    s.accountData.Append(static_cast<const uint8_t*>(data), bytes);
    GcApiUpdateTransactions();
    return true;
}

void GcApiDeleteCharacter(const char16_t* name) {
    auto* t = Queue<GcTransCharacterDelete>();
    Copy(t->m_result.name, name);
    GcApiUpdateTransactions();
}

void GcApiPlayCharacter(const char16_t* name) {
    auto* t = Queue<GcTransCharacterPlay>();
    Copy(t->m_result.name, name);
    GcApiUpdateTransactions();
}

void GcApiSetCharacterSummary(const char16_t* name, const uint8_t key[16], uint32_t bytes,
                              const void* data) {
    // Guards the copy into the record's fixed data buffer below.
    ASSERT_TEXT(bytes <= GC_CHAR_SUMMARY_MAX,
                "charSummaryBytes <= sizeof(trans->m_event.inCharacterData)");
    auto* t = Queue<GcTransCharacterSummary>();
    Copy(t->m_result.name, name);
    CopyKey(t->m_key, key);
    t->m_result.bytes = bytes;
    std::memcpy(t->m_result.data, data, bytes);
    GcApiUpdateTransactions();
}

void GcApiRenameCharacter(const char16_t* oldName, const char16_t* newName) {
    auto* t = Queue<GcTransCharacterRename>();
    Copy(t->m_result.oldName, oldName);
    Copy(t->m_result.newName, newName);
    GcApiUpdateTransactions();
}

void GcApiPaidRenameCharacter(const char16_t* oldName, const char16_t* newName) {
    auto* t = Queue<GcTransCharacterPaidRename>();
    Copy(t->m_result.oldName, oldName);
    Copy(t->m_result.newName, newName);
    GcApiUpdateTransactions();
}

// Finds the friend by key. The flag m_byName keeps its default of false and name1 stays empty.
void GcApiFriendUpdate(const uint8_t key[16], const char16_t* friendName, uint32_t state) {
    auto* t = Queue<GcTransFriendUpdate>();
    CopyKey(t->m_result.key, key);
    Copy(t->m_result.name2, friendName);
    t->m_result.state = state;
    GcApiUpdateTransactions();
}

void GcApiFriendUpdateByName(const char16_t* characterName, const char16_t* friendName,
                             uint32_t state) {
    auto* t = Queue<GcTransFriendUpdate>();
    Copy(t->m_result.name1, characterName);
    Copy(t->m_result.name2, friendName);
    t->m_result.state = state;
    // Without this flag Send would use the key, which stays all zero on this path.
    t->m_byName = true;
    GcApiUpdateTransactions();
}

void GcApiFriendLookup(const uint8_t key[16], const char16_t* name) {
    auto* t = Queue<GcTransFriendLookup>();
    CopyKey(t->m_result.key, key);
    Copy(t->m_result.name, name);
    GcApiUpdateTransactions();
}

void GcApiQueryDistrictCounts(uint32_t value1, uint32_t value2, uint32_t value3) {
    auto* t = Queue<GcTransDistrictCounts>();
    t->m_result.request[0] = value1;
    t->m_result.request[1] = value2;
    t->m_result.request[2] = value3;
    GcApiUpdateTransactions();
}

void GcApiMapConnect(int32_t mapValue, uint32_t value2, uint32_t value3, int32_t territory,
                     const char16_t* characterName, const uint8_t characterKey[16],
                     const uint8_t key2[16], uint32_t value5) {
    // The cancel has to come before the new transaction is queued, because that one carries the
    // same game-session flag.
    GcApiCancelMatching(TRANS_TYPE_GAME_SESSION);
    GcSessionState& s = GcSession();
    auto* t = Queue<GcTransMapConnect>();
    t->m_mapValue = uint32_t(mapValue);
    t->m_value2 = value2;
    t->m_result.value3 = value3;
    // The special value is resolved to the session's territory now, so a later change of the
    // session does not alter this request.
    t->m_result.territory = territory == GC_TERRITORY_CURRENT ? s.territory : uint32_t(territory);
    t->m_result.value5 = value5;
    CopyKey(t->m_result.key1, characterKey);
    CopyKey(t->m_result.key2, key2);
    // The session's character changes at once, not on success, because the game connect that
    // follows takes its character key from the session.
    Copy(s.characterName, characterName);
    CopyKey(s.characterKey, characterKey);
    GcApiUpdateTransactions();
}

// Connects without choosing a character, so the session's name and key stay as they are. The low
// five bits of 11 are not 2, so Send uses the plain form, with the unset values as 0.
void GcApiMapConnectDefault() {
    GcApiCancelMatching(TRANS_TYPE_GAME_SESSION);
    auto* t = Queue<GcTransMapConnect>();
    t->m_mapValue = 11;
    t->m_result.territory = GcSession().territory;
    GcApiUpdateTransactions();
}

void GcApiGameConnect(uint32_t value1, uint32_t value2, const IoAddress& address, uint32_t value3,
                      uint32_t value4, uint32_t value5) {
    GcApiCancelMatching(0x60000000);
    // Both this and the cancel run before the new transaction enters the list, so they deal with
    // earlier game connects and not with the one being requested.
    GcGameReplace();
    auto* t = Queue<GcTransGameConnect>();
    t->m_result.value1 = value1;
    t->m_result.value2 = value2;
    t->m_result.address = address;
    t->m_result.value3 = value3;
    t->m_result.value4 = value4;
    t->m_result.value5 = value5;
    GcApiUpdateTransactions();
}

void GcApiShopInit() {
    Queue<GcTransShopInit>();
    GcApiUpdateTransactions();
}

void GcApiShopGetCatalog() {
    Queue<GcTransShopStatus>();
    GcApiUpdateTransactions();
}

void GcApiShopCheckout(uint32_t count, const uint32_t* array1, const uint32_t* array2,
                       uint32_t value) {
    ASSERT_TEXT(count <= GC_SHOP_CATALOG_MAX, "count <= GC_SHOP_CATALOG_MAX");
    const uint64_t platformUserId = GcPlatformGetUserId();
    // Without a platform user nothing is queued. The refusal is posted under the checkout's usual
    // net code, so the caller learns of it the same way as of a server's refusal.
    if (!platformUserId) {
        LogMsg(LOG_ERROR, "Store checkout refused: no gaming-platform user");
        GcShopCheckoutResult result{};
        result.error = GC_ERROR_PLATFORM;
        GcPost(GC_NET_SHOP_CHECKOUT, &result, sizeof(result));
        return;
    }
    auto* t = Queue<GcTransShopCheckout>();
    t->m_platformUserId = platformUserId;
    t->m_value = value;
    t->m_count = count;
    // The count is in elements, so 3 entries copy 12 bytes from each array. Both arrays must hold
    // at least count values.
    std::memcpy(t->m_array1, array1, count * sizeof(uint32_t));
    std::memcpy(t->m_array2, array2, count * sizeof(uint32_t));
    GcApiUpdateTransactions();
}

void GcApiShopEnd() {
    Queue<GcTransShopEnd>();
    GcApiUpdateTransactions();
}

void GcApiShopGetPromotionBits() {
    Queue<GcTransShopGetPromotionBits>();
    GcApiUpdateTransactions();
}

void GcApiCancel(uint32_t kind) {
    // A login begins in the portal, before its transaction exists, so cancelling the transactions
    // alone would leave that stage running. The portal is stopped first, so that it cannot go on
    // to queue a login after the cancel below.
    if (kind == TRANS_ACCOUNT_LOGIN) {
        GcPortalCancel();
        GcApiPortalEndWaiting();
    }
    GcApiCancelMatching(kind);
    // Runs the list once more so that the cancelled transactions are dealt with now and not at the
    // next request.
    GcApiUpdateTransactions();
}
