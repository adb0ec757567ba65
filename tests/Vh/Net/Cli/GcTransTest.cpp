// The authentication protocol, the transactions and the public requests
// against the scripted authentication server on loopback: the handshake and
// the full login to the character list, every request with its answers one
// after another, notifications, the chat-filter download, wrong passwords,
// a server that never answers (deadline on the injected clock), one that
// closes in the middle, cancelling, the keep-alive's checks, and the saved
// credentials.
#include "Vh/Net/Cli/GcApi.h"

#include "Base/Os/Identity.h"
#include "Base/Rtl/Crc32.h"
#include "Base/Rtl/Program.h"
#include "Base/Rtl/Time.h"
#include "Net/GameLib/GameLib.h"
#include "Vh/Net/Cli/GcPlatform.h"
#include "Vh/Net/Cli/GcTrans.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/NetPeer/GcClientHarness.h"
#include "tests/TestUtil/Platform/PlatformClientFake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Reads a posted result as a T. A post of another size fails the test, but the copy stops at the
// shorter of the two sizes, so a short post leaves the rest of the result zeroed and a long one
// does not overrun it.
template <class T>
T As(const std::string& data) {
    T out{};
    EXPECT_EQ(data.size(), sizeof(T));
    std::memcpy(&out, data.data(), std::min(sizeof(T), data.size()));
    return out;
}

// Reads up to the first zero unit, so fixed-size name fields compare by their text and not by what
// lies behind the terminator.
std::u16string Text(const char16_t* text) {
    return std::u16string(text);
}

const uint8_t PORTAL_ID[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t LOGIN_TOKEN[16] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                                 0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};

// Runs the client against a scripted server. A test builds a CNetPeerScript, hands it to a
// CNetPeer, starts the client with StartWith, makes its API calls through Run or Get, and waits
// with WaitForPost for the net codes that come back. Where a script holds, auth.Release() lets it
// go on.
class GcTransTest : public CGcClientTest {
protected:
    GcTransTest() {
        m_ownTransactions = true;
    }
    void TearDown() override {
        CGcClientTest::TearDown();
        // The fake is a member of this fixture, so the platform layer must let go of the pointer
        // before the fixture is destroyed.
        GcPlatformSetClient(nullptr);
        // A language set before the connection goes out in the next handshake. Without this reset,
        // the 4 left by the language test would add a message 22 that the scripts of later tests
        // do not expect.
        GcApiSetLanguage(0);  // the client is down: stored only
    }

    void StartWith(const CNetPeer& auth) {
        // Start receives a pointer to this text, so it is kept in a member that lives as long as
        // the test and not in a local.
        m_peerText = GcPeerAddressText(auth);
        Start(&m_peerText, GC_DEFAULT_PORT);
    }
    // Logs in with the fixed portal id and token. With the empty default name the first listed
    // character ends up selected; a test that wants another passes its name.
    void Login(const char16_t* character = u"") {
        Run([&] {
            GcApiAccountLogin(PORTAL_ID, LOGIN_TOKEN, u"Portal", character, u"player@example.net",
                              true);
        });
    }
    std::u16string m_peerText;
    CPlatformClientFake m_platform;  // installed by the tests that want one
};

// The account the scripted server describes. The content pairs are id and count, out of id order,
// so a lookup of 19 must give 5 wherever the pair stands. "Iris Vale" comes twice: the second
// message has a shorter summary and the value 7, and must update the first entry instead of adding
// one.
GcAuthPeerAccount Account() {
    GcAuthPeerAccount account;
    account.content = {{40, 2}, {7, 1}, {19, 5}};
    account.characters = {{u"Iris Vale", std::string(64, 's'), std::string(16, '1'), 5},
                          {u"Orm Stone", "ab", std::string(16, '2'), 6},
                          {u"Iris Vale", "new", std::string(16, '3'), 7}};
    account.accountData = std::string(300, 'p');
    return account;
}

// The whole login: hello, first message, the login's replies; the client
// fills its session and lists the characters; logout clears it.
TEST_F(GcTransTest, LoginListsTheCharactersAndLogoutClearsTheSession) {
    const GcAuthPeerAccount account = Account();
    CNetPeerScript script;
    // The opening in its order: the raw connect bytes, the key exchange, then the client's
    // messages 1 and 2. The greeting follows only after these.
    script.ExpectRaw(GC_AUTH_CONNECT_BYTES).Handshake().ExpectId(1).ExpectId(2);
    GcAuthPeerGreet(script, account);
    // After the login's replies the client reports status with message 14, and the logout further
    // down sends message 13. That one ends the script, so Finish below also proves that the logout
    // reached the server.
    GcAuthPeerLogin(script, account).Expect(14, {1}).Expect(13, {0});
    CNetPeer auth(GcAuthPeerTables(), script);
    StartWith(auth);
    Login();
    ASSERT_TRUE(WaitForPost(GC_NET_LOGIN)) << auth.Error();

    const auto result = As<GcLoginResult>(LastPost(GC_NET_LOGIN));
    EXPECT_EQ(result.error, 0u);
    EXPECT_EQ(Text(result.provider), u"Portal");
    EXPECT_EQ(Text(result.accountName), u"player@example.net");
    // Login passed an empty character name, so this name was chosen by the client from the list.
    EXPECT_EQ(Text(result.characterName), u"Iris Vale") << "the first character is selected";
    EXPECT_EQ(result.accountTerritory, 2u);
    EXPECT_EQ(result.loginKind, 1u);
    EXPECT_EQ(result.accountValue, 9u);
    EXPECT_EQ(result.rightsRegion, 3u);
    EXPECT_EQ(result.rights1, account.rights1);
    EXPECT_EQ(result.rights2, account.rights2);
    EXPECT_EQ(result.flag, 1u);
    EXPECT_EQ(result.counter, 4u);
    EXPECT_EQ(result.value1, 31u);
    EXPECT_EQ(result.value2, 32u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(result.accountKey), 16),
              account.accountKey);
    EXPECT_EQ(As<uint32_t>(LastPost(GC_NET_LOGIN_KIND)), 1u);
    ASSERT_TRUE(WaitForPost(GC_NET_LOGGED_IN));
    EXPECT_EQ(As<uint32_t>(LastPost(GC_NET_LOGGED_IN)), 1u);

    // The character list: one entry per name, the later message updating it.
    std::vector<GcCharacter> chars;
    Run([&] {
        // Declared outside the loop so that it still holds what the last, failing call wrote. The
        // check after the loop reads that.
        GcCharacter c;
        for (unsigned i = 0; GcApiGetCharacter(i, &c); ++i)
            chars.push_back(c);
        EXPECT_EQ(c.name[0], 0) << "past the end is zeroed";
    });
    // Three character messages came in, two of them for the same name.
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(Text(chars[0].name), u"Iris Vale");
    EXPECT_EQ(chars[0].summaryBytes, 3u);
    EXPECT_EQ(chars[0].value, 7u);
    // Four bytes are compared, not three: the first message filled the summary with 64 times 's',
    // so a leftover would show as an 's' behind "new".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chars[0].summary), 4),
              std::string("new\0", 4));
    EXPECT_EQ(Text(chars[1].name), u"Orm Stone");

    // The counts come from the pairs in Account(): 19 has 5 and 7 has 1, while 8 is not listed and
    // reads as 0.
    EXPECT_EQ(Get([] { return GcApiGetAccountContentCount(19); }), 5u);
    EXPECT_EQ(Get([] { return GcApiGetAccountContentCount(7); }), 1u);
    EXPECT_EQ(Get([] { return GcApiGetAccountContentCount(8); }), 0u);
    EXPECT_EQ(Get([] { return GcApiGetLoginProvider(); }), 1u);
    EXPECT_TRUE(Get([] { return GcApiIsCharacterLoggedIn(); }));
    TArray<uint8_t> blob;
    Run([&] { GcApiGetAccountData(&blob); });
    EXPECT_EQ(blob.Count(), 300u);
    // The call succeeds at once. The next message the script expects is the logout's 13, so a
    // request sent here would also break the script.
    EXPECT_TRUE(Get([&] { return GcApiSetAccountData(blob.Count(), blob.Ptr()); }))
        << "the blob just received needs no request";

    Run([] { GcApiLogout(); });
    // Waits until the server has the logout message. The session is read after that and must be
    // empty: no rights and no first character.
    ASSERT_TRUE(auth.Finish()) << auth.Error();
    EXPECT_EQ(Get([] { return GcApiGetAccountRights(true); }), 0u);
    EXPECT_EQ(Get([] { return GcApiGetAccountRightsEx(false); }), 0u);
    EXPECT_FALSE(Get([] {
        GcCharacter c;
        return GcApiGetCharacter(0, &c);
    }));

    // What the client said: its hello and the login request.
    const std::vector<NetPeerMsg> got = auth.Received();
    // The order is message 1, message 2, a keep-alive, the chat filter's checksum (35) and the
    // login (56), so the indexes below are 1, 3 and 4.
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(got[1].values[0], NetPeerValue(BuildGetId()));
    EXPECT_EQ(got[1].values[1].bytes.size(), 16u);
    EXPECT_EQ(got[3], (NetPeerMsg{35, {0u}})) << "no chat filter yet";
    EXPECT_EQ(got[4].id, 56u);
    EXPECT_EQ(got[4].values[1].bytes, std::string(reinterpret_cast<const char*>(PORTAL_ID), 16));
    EXPECT_EQ(got[4].values[4].text, u"Portal");
}

// Names longer than their fields (a cloud machine's 44-character host name, a
// long login name, a character name past 19 units) are cut to fit, and the
// login goes on.
TEST_F(GcTransTest, LongNamesAreCutToTheirFieldsAndTheLoginGoesOn) {
    const std::string host(44, 'h'), user(40, 'u');
    // Sets the machine's and the user's names for the length of the test. A failed ASSERT returns
    // from the test body at once, so the reset stands in the destructor, where it runs on that
    // path too.
    struct Names {
        Names(const std::string& host, const std::string& user) {
            OsIdentitySetNames(host.c_str(), user.c_str());
        }
        ~Names() {
            OsIdentitySetNames(nullptr, nullptr);
        }
    } names(host, user);
    const GcAuthPeerAccount account = Account();
    CNetPeerScript script = GcAuthPeerScript();
    GcAuthPeerGreet(script, account);
    GcAuthPeerLogin(script, account).Hold();
    CNetPeer auth(GcAuthPeerTables(), script);
    StartWith(auth);
    Login(u"A character name well past its field");
    ASSERT_TRUE(WaitForPost(GC_NET_LOGIN)) << auth.Error();
    EXPECT_EQ(As<GcLoginResult>(LastPost(GC_NET_LOGIN)).error, 0u);
    const std::vector<NetPeerMsg> got = auth.Received();
    ASSERT_GE(got.size(), 5u);
    // The 40 units of the user name and the 44 of the host name are both cut to 31.
    EXPECT_EQ(got[0].values[0].text, std::u16string(31, u'u'));
    EXPECT_EQ(got[0].values[1].text, std::u16string(31, u'h'));
    // Nineteen units are left of the requested name: "A character name " has 17 and "we" the other
    // two.
    EXPECT_EQ(got[4].values[3].text, u"A character name we");
    // Lets the peer go on from its Hold so that its script can end.
    auth.Release();
}

// Every request of the protocol with its server answer, issued back to back:
// each goes out only after the one before posted its result.
TEST_F(GcTransTest, RequestsRunOneAfterAnotherWithTheirAnswers) {
    // One row for each message the client sends, not for each request. A row without a request is
    // a further message of the request above it; a net code of 0 means that the row ends nothing
    // and is not checked. The rows stand in sending order, because the loop at the end matches row
    // i with the i-th message after the login.
    struct Case {
        const char* name;
        std::function<void()> request;
        uint32_t id;  // what the client sends
        CNetPeerScript::ReplyProc reply;
        uint32_t netCode;
        std::function<void(const NetPeerMsg& sent, const std::string& result)> check;
    };
    // The plain answer: message 3 with the request's transaction id, which is the first value of
    // what the client sent, and error 0.
    auto ok = [](const NetPeerMsg& m) {
        return std::vector<NetPeerMsg>{{3, {m.values[0].value, 0u}}};
    };
    const GcAuthPeerAccount account = Account();
    uint8_t oldHash[20], newHash[20];
    // The digests take the account name as well as the password, so both are made with the name
    // the login reported.
    HashLoginPassword(u"player@example.net", u"old secret", oldHash);
    HashLoginPassword(u"player@example.net", u"new secret", newHash);
    const std::string key(16, 'f');
    const auto* keyBytes = reinterpret_cast<const uint8_t*>(key.data());
    const uint32_t cart[2] = {5, 6};
    std::vector<Case> cases = {
        {"change password: proof from the old password, digest of the new",
         [] { GcApiChangePassword(u"old secret", u"new secret"); }, 25,
         [](const NetPeerMsg& m) {
             // Answers with error 21 instead of 0, to show that the server's code comes through in
             // the result unchanged.
             return std::vector<NetPeerMsg>{{3, {m.values[0].value, 21u}}};
         },
         GC_NET_CHANGE_PASSWORD,
         [&](const NetPeerMsg& sent, const std::string& result) {
             uint8_t proof[20];
             // The proof depends on a value the client put into its message and on the one the
             // server sent in its greeting, so it can only be computed once the message is here.
             HashLoginProof(sent.values[1].value, account.serverValue, oldHash, proof);
             EXPECT_EQ(sent.values[2].bytes, std::string(reinterpret_cast<const char*>(proof), 20));
             EXPECT_EQ(sent.values[3].bytes,
                       std::string(reinterpret_cast<const char*>(newHash), 20));
             const auto r = As<GcNameResult>(result);
             EXPECT_EQ(r.error, 21u) << "the server's refusal of a wrong password";
             EXPECT_EQ(Text(r.name), u"player@example.net");
         }},
        {"change name", [] { GcApiChangeAccountName(u"other@example.net", u"old secret"); }, 5, ok,
         GC_NET_CHANGE_NAME,
         [&](const NetPeerMsg& sent, const std::string& result) {
             EXPECT_EQ(sent.values[4].text, u"other@example.net");
             const auto r = As<GcChangeNameResult>(result);
             EXPECT_EQ(r.error, 0u);
             EXPECT_EQ(Text(r.newName), u"other@example.net");
         }},
        {"resend e-mail", [] { GcApiResendEmail(); }, 23, ok, GC_NET_RESEND_EMAIL,
         [](const NetPeerMsg&, const std::string& result) { EXPECT_EQ(As<uint32_t>(result), 0u); }},
        {"reset password", [] { GcApiResetPassword(u"who@example.net"); }, 24, ok,
         GC_NET_RESET_PASSWORD,
         [](const NetPeerMsg& sent, const std::string& result) {
             EXPECT_EQ(sent.values[1].text, u"who@example.net");
             EXPECT_EQ(Text(As<GcNameResult>(result).name), u"who@example.net");
         }},
        {"account data in chunks",
         [] {
             // 1100 bytes take one message 33 and three messages 32, with 512, 512 and 76 bytes.
             // Only the last chunk is answered, so the one request fills four rows and posts one
             // result.
             const std::string data(1100, 'd');
             GcApiSetAccountData(uint32_t(data.size()), data.data());
         },
         33, [](const NetPeerMsg&) { return std::vector<NetPeerMsg>{}; }, 0, nullptr},
        {"", nullptr, 32, [](const NetPeerMsg&) { return std::vector<NetPeerMsg>{}; }, 0, nullptr},
        {"", nullptr, 32, [](const NetPeerMsg&) { return std::vector<NetPeerMsg>{}; }, 0, nullptr},
        {"last account data chunk", nullptr, 32, ok, GC_NET_ACCOUNT_DATA,
         [](const NetPeerMsg& sent, const std::string& result) {
             // What is left after two full chunks: 1100 - 1024 = 76 bytes.
             EXPECT_EQ(sent.values[1].bytes.size(), 1100u - 2 * 512u);
             EXPECT_EQ(As<uint32_t>(result), 0u);
         }},
        {"delete", [] { GcApiDeleteCharacter(u"Orm Stone"); }, 7, ok, GC_NET_CHAR_DELETE,
         [this](const NetPeerMsg&, const std::string& result) {
             EXPECT_EQ(Text(As<GcCharNameResult>(result).name), u"Orm Stone");
             // The deleted character is still found by its name once the answer is in, and its
             // status then reads 3600.
             EXPECT_EQ(Get([] {
                           GcCharacter c;
                           GcApiGetCharacterByName(u"Orm Stone", &c);
                           return c.status;
                       }),
                       3600u);
         }},
        {"summary", [&] { GcApiSetCharacterSummary(u"Nox", keyBytes, 3, "xyz"); }, 9, ok,
         GC_NET_CHAR_SUMMARY,
         [this](const NetPeerMsg& sent, const std::string& result) {
             EXPECT_EQ(sent.values[2].bytes, "xyz");
             EXPECT_EQ(As<GcSummaryResult>(result).bytes, 3u);
             // "Nox" is not among the characters of the login. After the answer it is found all
             // the same, with the three bytes of the new summary.
             EXPECT_EQ(Get([] {
                           GcCharacter c;
                           GcApiGetCharacterByName(u"Nox", &c);
                           return c.summaryBytes;
                       }),
                       3u);
         }},
        // Another character than the summary's: every request is queued at
        // once, so a rename of "Nox" could land before the summary's check
        // looks "Nox" up.
        {"rename", [] { GcApiRenameCharacter(u"Vex", u"Nyx"); }, 42, ok, GC_NET_CHAR_RENAME,
         [](const NetPeerMsg& sent, const std::string& result) {
             EXPECT_EQ(sent.values[2].text, u"Nyx");
             EXPECT_EQ(Text(As<GcRenameResult>(result).oldName), u"Vex");
         }},
        {"paid rename", [] { GcApiPaidRenameCharacter(u"Nyx", u"Nix"); }, 55, ok,
         GC_NET_CHAR_PAID_RENAME,
         [](const NetPeerMsg&, const std::string& result) {
             EXPECT_EQ(Text(As<GcRenameResult>(result).newName), u"Nix");
         }},
        {"friend by key with a name in a text reply",
         [&] { GcApiFriendUpdate(keyBytes, u"Pal", 2); }, 12,
         [](const NetPeerMsg& m) {
             // Two messages under one transaction id: message 4 brings the name, and message 3
             // ends the request. The name has to come first to be part of the posted result.
             const uint32_t t = m.values[0].value;
             return std::vector<NetPeerMsg>{{4, {t, std::u16string(u"Pal Two")}}, {3, {t, 0u}}};
         },
         GC_NET_FRIEND_UPDATE,
         [](const NetPeerMsg& sent, const std::string& result) {
             EXPECT_EQ(sent.values[1], NetPeerValue(2u));
             EXPECT_EQ(Text(As<GcFriendUpdateResult>(result).name1), u"") << "no character";
             // The server's text replaces the "Pal" that the caller passed; the next row shows
             // that the caller's name stays when no text comes.
             EXPECT_EQ(Text(As<GcFriendUpdateResult>(result).name2), u"Pal Two");
         }},
        // The friend list reads the friend's name from name2: by identifier
        // too, without a text reply.
        {"friend by key", [&] { GcApiFriendUpdate(keyBytes, u"Pal", 0); }, 12, ok,
         GC_NET_FRIEND_UPDATE,
         [](const NetPeerMsg&, const std::string& result) {
             EXPECT_EQ(Text(As<GcFriendUpdateResult>(result).name1), u"");
             EXPECT_EQ(Text(As<GcFriendUpdateResult>(result).name2), u"Pal");
         }},
        {"friend by name", [] { GcApiFriendUpdateByName(u"A", u"B", 3); }, 26, ok,
         GC_NET_FRIEND_UPDATE,
         [](const NetPeerMsg& sent, const std::string& result) {
             EXPECT_EQ(sent.values[3].text, u"B");
             EXPECT_EQ(Text(As<GcFriendUpdateResult>(result).name1), u"A") << "the character";
             EXPECT_EQ(Text(As<GcFriendUpdateResult>(result).name2), u"B") << "the friend";
         }},
        {"friend lookup", [&] { GcApiFriendLookup(keyBytes, u"?"); }, 27,
         [](const NetPeerMsg& m) {
             // The same pair as for the friend update. The caller's "?" gives way to the name the
             // server found.
             const uint32_t t = m.values[0].value;
             return std::vector<NetPeerMsg>{{4, {t, std::u16string(u"Found")}}, {3, {t, 0u}}};
         },
         GC_NET_FRIEND_LOOKUP,
         [](const NetPeerMsg&, const std::string& result) {
             EXPECT_EQ(Text(As<GcFriendLookupResult>(result).name), u"Found");
         }},
        {"map connect", [] { GcApiMapConnectDefault(); }, 41,
         [](const NetPeerMsg& m) {
             const uint32_t t = m.values[0].value;
             // This request is ended by message 9 itself, with no message 3 after it. Its 61 and
             // 63 turn up as value1 and value6 of the result.
             return std::vector<NetPeerMsg>{{9, {t, 61u, 62u, std::string(24, '\x02'), 63u}}};
         },
         GC_NET_MAP_CONNECT,
         [](const NetPeerMsg& sent, const std::string& result) {
             EXPECT_EQ(sent.values[1], NetPeerValue(11u));
             // The 2 was not passed by the caller: it is the territory the login reported as
             // accountTerritory.
             EXPECT_EQ(sent.values[4], NetPeerValue(2u)) << "the current territory";
             const auto r = As<GcMapConnectResult>(result);
             EXPECT_EQ(r.value1, 61u);
             EXPECT_EQ(r.value6, 63u);
         }},
        {"district counts", [] { GcApiQueryDistrictCounts(1, 2, 3); }, 11,
         [](const NetPeerMsg& m) {
             // From the third value on the answer holds pairs of district and count: district 0
             // has 10, district 4 has 20 and district 200 has 5.
             return std::vector<NetPeerMsg>{
                 {26, {m.values[0].value, 3u, 0u, 10u, 4u, 20u, 200u, 5u}}};
         },
         GC_NET_DISTRICT_COUNTS,
         [](const NetPeerMsg& sent, const std::string& result) {
             EXPECT_EQ(sent.values[2], NetPeerValue(3u)) << "values 1, 3, 2 on the wire";
             const auto r = As<GcDistrictCounts>(result);
             EXPECT_EQ(r.counts[0], 10u);
             EXPECT_EQ(r.counts[4], 20u);
             // 10 + 20 + 5 = 35. District 200 has no place in the counts, so it must not be
             // written there, yet its 5 are added.
             EXPECT_EQ(r.total, 35u) << "a district past the table counts only in the total";
         }},
        {"play", [] { GcApiPlayCharacter(u"Iris Vale"); }, 10,
         [&](const NetPeerMsg& m) {
             // The result is gathered from two messages: 17 brings the character key (the 'K'
             // bytes), and 8 brings the 77 and ends the request.
             const uint32_t t = m.values[0].value;
             return std::vector<NetPeerMsg>{
                 {17,
                  {t, 2u, 9u, GcPeerU64(0), GcPeerU64(0), std::string(16, 'a'),
                   std::string(16, 'K'), 3u, std::string(), 0u, 0u}},
                 {8, {t, 77u, std::string(24, '\x03'), 0u}}};
         },
         GC_NET_CHAR_PLAY,
         [](const NetPeerMsg&, const std::string& result) {
             const auto r = As<GcPlayResult>(result);
             EXPECT_EQ(r.value, 77u);
             EXPECT_EQ(r.characterKey[0], 'K');
         }},
        {"store open", [] { GcApiShopInit(); }, 4, ok, GC_NET_SHOP_OPEN, nullptr},
        {"store catalogue", [] { GcApiShopGetCatalog(); }, 39,
         [](const NetPeerMsg& m) {
             // One message 35 for each entry, with ids 100 to 102 and sixteen bytes of 'A', 'B' or
             // 'C'. Message 29 then closes the list and brings the 9 that the result holds as its
             // value.
             const uint32_t t = m.values[0].value;
             std::vector<NetPeerMsg> out;
             for (uint32_t i = 0; i < 3; ++i)
                 out.push_back({35, {t, 100 + i, std::string(16, char('A' + i))}});
             out.push_back({29, {t, 9u, 0u}});
             return out;
         },
         GC_NET_SHOP_CATALOG,
         [](const NetPeerMsg&, const std::string& result) {
             const auto r = As<GcShopCatalog>(result);
             EXPECT_EQ(r.count, 3u);
             EXPECT_EQ(r.value, 9u);
             EXPECT_EQ(r.ids[2], 102u);
             // The first index is the word within an entry and the second is the entry: this is
             // the fourth word of entry 1, whose sixteen bytes are all 'B' (0x42).
             EXPECT_EQ(r.words[3][1], 0x42424242u);
         }},
        {"store checkout: for the platform's user", [&] { GcApiShopCheckout(2, cart, cart, 8); },
         44,
         [](const NetPeerMsg& m) {
             // Message 28 brings the status 66, and message 3 then ends the request.
             const uint32_t t = m.values[0].value;
             return std::vector<NetPeerMsg>{{28, {t, 66u}}, {3, {t, 0u}}};
         },
         GC_NET_SHOP_CHECKOUT,
         [](const NetPeerMsg& sent, const std::string& result) {
             // The caller passes no user. The eight bytes are the userId of the platform fake,
             // which the test sets to 1234567 before the client starts.
             EXPECT_EQ(sent.values[1].bytes, GcPeerU64(1234567));
             EXPECT_EQ(As<GcShopCheckoutResult>(result).status, 66u);
         }},
        {"store close", [] { GcApiShopEnd(); }, 45, ok, GC_NET_SHOP_CLOSE, nullptr},
        {"promotion bits", [] { GcApiShopGetPromotionBits(); }, 53,
         [](const NetPeerMsg& m) {
             // As with the checkout, the value comes in a message of its own (38) and message 3
             // ends the request.
             const uint32_t t = m.values[0].value;
             return std::vector<NetPeerMsg>{{38, {t, 0x55u}}, {3, {t, 0u}}};
         },
         GC_NET_SHOP_BITS,
         [](const NetPeerMsg&, const std::string& result) {
             EXPECT_EQ(As<GcShopBits>(result).bits, 0x55u);
         }},
    };

    CNetPeerScript script = GcAuthPeerScript();
    GcAuthPeerGreet(script, account);
    GcAuthPeerLogin(script, account).Expect(14, {1});
    // The script takes its answers from the same table in the same order, so a new row needs no
    // change here.
    for (const Case& c : cases)
        script.Reply(c.id, c.reply);
    script.Hold();
    CNetPeer auth(GcAuthPeerTables(), script);
    m_platform.userId = 1234567;
    GcPlatformSetClient(&m_platform);
    StartWith(auth);
    Login();
    ASSERT_TRUE(WaitForPost(GC_NET_LOGIN)) << auth.Error();
    ASSERT_EQ(As<GcLoginResult>(LastPost(GC_NET_LOGIN)).error, 0u);
    const size_t base = 6;  // hello (2), keep-alive, checksum, login, status
    // All six messages of the login must be in before the first request is issued; from then on
    // row i of the table is message base + i.
    ASSERT_TRUE(WaitFor([&] { return auth.Received().size() == base; })) << auth.Error();
    // Everything is queued within one Run, so the count is taken before a result has been handled.
    // There are 21 requests for 24 rows, as the account data takes four of them.
    Run([&] {
        for (const Case& c : cases)
            if (c.request)
                c.request();
        EXPECT_EQ(Gc::GcTransPendingCount(), 21u) << "nothing answered yet";
    });

    // Counts the rows by net code, because a code can come back: GC_NET_FRIEND_UPDATE ends three
    // rows, and the third of them has to wait for the third post and read that one.
    std::map<uint32_t, size_t> seen;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        if (!c.netCode)
            continue;
        SCOPED_TRACE(c.name);
        const size_t n = ++seen[c.netCode];
        ASSERT_TRUE(WaitForPost(c.netCode, n)) << auth.Error();
        const std::vector<NetPeerMsg> got = auth.Received();
        // Stops the test if the message is not there, since the next line indexes it.
        ASSERT_GT(got.size(), base + i);
        const NetPeerMsg& sent = got[base + i];
        EXPECT_EQ(sent.id, c.id);
        // Rows like the store's opening have no check of their own; their message id and their
        // post are all that is tested.
        if (c.check)
            c.check(sent, Posts(c.netCode)[n - 1]);
    }
    auth.Release();
    EXPECT_TRUE(auth.Finish()) << auth.Error();
}

// A server that greets the client and then only holds the connection.
CNetPeerScript GreetThenHold() {
    CNetPeerScript script = GcAuthPeerScript();
    GcAuthPeerGreet(script, Account());
    script.Hold();
    return script;
}

// The language reaches the server: in the handshake when it was set before
// the connection, as message 22 when it changes on the active connection;
// the same language again or one the server does not know sends nothing.
TEST_F(GcTransTest, TheLanguageGoesToTheServerWhenItIsSet) {
    CNetPeerScript script;
    // The message 22 with language 3 stands between the client's hello and the server's greeting:
    // a language set before the connection is sent there, without waiting for the greeting.
    script.ExpectRaw(GC_AUTH_CONNECT_BYTES).Handshake().ExpectId(1).ExpectId(2).Expect(22, {3});
    GcAuthPeerGreet(script, Account());
    script.Expect(22, {4}).Hold();
    CNetPeer auth(GcAuthPeerTables(), script);
    // Set before the client is started, which is the first of the two cases.
    GcApiSetLanguage(3);
    StartWith(auth);
    // The calls below are to meet an active connection, so the test first waits for the status
    // that the greeting brings.
    ASSERT_TRUE(WaitForPost(GC_NET_AUTH_STATUS)) << auth.Error();
    Run([] {
        // 3 is the language already sent and 11 is one the server does not know. The script
        // expects 4 as the next value, so a message for either of the first two would fail it.
        GcApiSetLanguage(3);
        GcApiSetLanguage(11);
        GcApiSetLanguage(4);
    });
    auth.Release();
    EXPECT_TRUE(auth.Finish()) << auth.Error();
}

// Without a gaming-platform user a checkout is refused with an error before
// anything is queued or sent.
TEST_F(GcTransTest, StoreCheckoutWithoutAPlatformUserIsRefused) {
    CNetPeer auth(GcAuthPeerTables(), GreetThenHold());
    m_platform.userId = 0;  // signed out: no platform
    GcPlatformSetClient(&m_platform);
    StartWith(auth);
    ASSERT_TRUE(WaitForPost(GC_NET_AUTH_STATUS)) << auth.Error();
    const uint32_t cart[1] = {5};
    Run([&] {
        // The pending count is read in the same Run as the call, so a request that was queued and
        // ended quickly could not be missed.
        GcApiShopCheckout(1, cart, cart, 8);
        EXPECT_EQ(Gc::GcTransPendingCount(), 0u);
    });
    // The refusal arrives as an ordinary post, so a caller handles it in the same place as a
    // server's answer.
    ASSERT_TRUE(WaitForPost(GC_NET_SHOP_CHECKOUT));
    const auto result = As<GcShopCheckoutResult>(LastPost(GC_NET_SHOP_CHECKOUT));
    EXPECT_EQ(result.error, GC_ERROR_PLATFORM);
    EXPECT_EQ(result.status, 0u);
    auth.Release();
    EXPECT_TRUE(auth.Finish()) << auth.Error();
}

// The platform's web tickets end as net code 213: 0 with a ticket, 250
// without (refused, failed, or no platform at all).
TEST_F(GcTransTest, PlatformTicketsArePostedAsNetCodes) {
    CNetPeer auth(GcAuthPeerTables(), GreetThenHold());
    GcPlatformSetClient(&m_platform);
    StartWith(auth);
    Run([&] {
        EXPECT_TRUE(GcPlatformIsPresent());
        GcPlatformRequestAuthTicket();
        // The fake answers under the handle of the request just made. The handle must be read
        // after the request, as the next one brings a new answer to wait for.
        m_platform.AnswerTicket(m_platform.LastTicketHandle(), true, {0xc0, 0xde});
        // Polls the listeners once after the answer; the callback passed here ignores the messages
        // it is given.
        OsInputPollListeners([](const OsMsg*, void*) {}, nullptr);
    });
    ASSERT_TRUE(WaitForPost(GC_NET_PLATFORM_TICKET));
    EXPECT_EQ(As<uint32_t>(LastPost(GC_NET_PLATFORM_TICKET)), 0u);
    Run([&] {
        // The ticket's two bytes 0xc0 and 0xde are kept as lower-case hexadecimal text.
        EXPECT_STREQ(GcPlatformGetAuthTicket(), "c0de");
        // From here the fake refuses the request itself, so there is no answer to give and no
        // poll, and the error is posted all the same.
        m_platform.refuseTickets = true;
        GcPlatformRequestAuthTicket();
    });
    // Waits for the second post of this code; the first one is still in the list and would satisfy
    // a plain wait at once.
    ASSERT_TRUE(WaitForPost(GC_NET_PLATFORM_TICKET, 2));
    EXPECT_EQ(As<uint32_t>(LastPost(GC_NET_PLATFORM_TICKET)), GC_ERROR_PLATFORM);
    auth.Release();
    EXPECT_TRUE(auth.Finish()) << auth.Error();
}

// Notifications reach the event context as net codes, the account
// messages and the rights as session state.
TEST_F(GcTransTest, NotificationsArePostedAndStored) {
    const GcAuthPeerAccount account = Account();
    const std::string key(16, 'm');
    std::string content;
    // Each word holds the content id in its low half and the count in its high half: 0x00030009 is
    // id 9 with count 3. The loop writes it with the low byte first.
    for (uint32_t word : {0x00030009u, 0x00010002u})
        for (unsigned i = 0; i < 4; ++i)
            content.push_back(char(word >> (8 * i)));
    // Coded texts as they travel: the words without the string's terminator.
    const auto coded = [](const CCodedBuilder& b) {
        std::u16string words = b.Final();
        words.pop_back();
        return words;
    };
    const std::u16string news = coded(CCodedBuilder().Id(5).Literal(u"news"));
    CNetPeerScript script = GcAuthPeerScript();
    // No login is made in this test: the notifications follow the greeting directly and are
    // handled without one.
    GcAuthPeerGreet(script, account)
        .Send(11, {5u, key, std::u16string(u"Ann"), std::u16string(u"Bo")})
        .Send(12, {6u, std::u16string(u"Cy"), std::u16string(u"hello there")})
        .Send(13, {7u, 8u, std::u16string(u"one"), std::u16string(u"two")})
        .Send(16, {1u, 0x00010000u, key, std::u16string(u"Sys"), std::u16string(u""), news})
        .Send(18, {2u, 0u, std::string(16, 'n'), std::u16string(u"Sys"), std::u16string(u""),
                   coded(CCodedBuilder().Id(7))})
        // A text that is no coded text is refused, and nothing is stored.
        .Send(18, {3u, 0u, std::string(16, 'x'), std::u16string(u"Sys"), std::u16string(u""),
                   std::u16string(u"plain")})
        .Send(19, {0u})
        .Send(24, {0u, GcPeerU64(0xAB), GcPeerU64(0xCD), content})
        .Send(32, {70000u, 513u, 3u, 4u, std::u16string(u"Dee")})
        .Send(33, {1u, 2u, 3u, 4u, std::u16string(u"Eve")})
        .Hold();
    CNetPeer auth(GcAuthPeerTables(), script);
    StartWith(auth);
    // This post belongs to the last notification in the script. Messages are handled in the order
    // they arrive, so the results of all the earlier ones can be read after it.
    ASSERT_TRUE(WaitForPost(GC_NET_PLAYER_NOTICE_2)) << auth.Error();

    const auto friendNotice = As<GcFriendNotice>(LastPost(GC_NET_FRIEND_NOTICE));
    EXPECT_EQ(friendNotice.value, 5u);
    EXPECT_EQ(Text(friendNotice.name2), u"Bo");
    const std::string whisper = LastPost(GC_NET_WHISPER);
    // "hello there" has 11 units, or 22 bytes, which makes 68 bytes in all. A post of the full
    // text field would be longer whatever the text.
    EXPECT_EQ(whisper.size(), 46u + 2 * 11) << "the text and its terminator only";
    EXPECT_EQ(As<GcServerText>(Posts(GC_NET_SERVER_TEXT)[0]).value, 8u);
    // The key of the 'n' message is the last one posted. The malformed message came after it, so a
    // post for that one would show here as sixteen 'x'.
    EXPECT_EQ(LastPost(GC_NET_ACCOUNT_MESSAGE), std::string(16, 'n'));
    EXPECT_EQ(As<uint32_t>(LastPost(GC_NET_ACCOUNT_MESSAGES)), 2u);
    GcAccountMessage message{};
    EXPECT_TRUE(Get([&] {
        // Looked up by the key that message 16 carried, and its text must come back with the coded
        // words as they were sent.
        return GcApiGetAccountMessage(reinterpret_cast<const uint8_t*>(key.data()), &message);
    }));
    EXPECT_EQ(Text(message.text), news);
    EXPECT_NE(message.time, 0u);
    // The identity lookup finds the sender's record by its key.
    GcAccountMessage identity{};
    EXPECT_TRUE(Get([&] {
        return GcApiFindIdentity(reinterpret_cast<const uint8_t*>("nnnnnnnnnnnnnnnn"), &identity);
    }));
    EXPECT_EQ(Text(identity.name1), u"Sys");
    // A key that no message carried finds nothing.
    EXPECT_FALSE(Get([&] {
        return GcApiFindIdentity(reinterpret_cast<const uint8_t*>("zzzzzzzzzzzzzzzz"), &identity);
    }));
    const std::string refusedKey(16, 'x');
    EXPECT_FALSE(Get([&] {
        GcAccountMessage refused{};
        return GcApiGetAccountMessage(reinterpret_cast<const uint8_t*>(refusedKey.data()),
                                      &refused);
    })) << "the malformed one is not kept";
    EXPECT_EQ(Posts(GC_NET_RIGHTS_UPDATED).size(), 1u);
    // The two 64-bit values of message 24 are stored apart: the first is read through
    // GcApiGetAccountRights, the second through GcApiGetAccountRightsEx.
    EXPECT_EQ(Get([] { return GcApiGetAccountRights(false); }), 0xABu);
    EXPECT_EQ(Get([] { return GcApiGetAccountRightsEx(true); }), 0xCDu);
    // From the first content word above, 0x00030009.
    EXPECT_EQ(Get([] { return GcApiGetAccountContentCount(9); }), 3u);
    const auto notice = As<GcPlayerNotice>(LastPost(GC_NET_PLAYER_NOTICE));
    EXPECT_EQ(Text(notice.name), u"Dee");
    // 70000 does not fit in 16 bits and 513 does not fit in 8. Narrower fields would give 4464
    // here and 1 on the next line.
    EXPECT_EQ(notice.a, 70000u);
    EXPECT_EQ(notice.b, 513u);
    EXPECT_EQ(notice.d, 4u);
    auth.Release();
}

// The chat filter arrives in chunks: a whole list is stored; one that
// grows past the cap, fails its check or is empty leaves the right file.
TEST_F(GcTransTest, ChatFilterDownloadsInChunksWithinItsCap) {
    std::string list(0x8000, '\0');
    // The letters repeat every 23 bytes and a chunk has 4096, so each chunk starts two letters
    // further on than the one before. A chunk lost or out of place therefore changes the list.
    for (size_t i = 0; i < list.size(); ++i)
        list[i] = char('a' + i % 23);
    // Eight bytes stand ahead of the data: its size and its CRC-32, both with the low byte first.
    auto header = [](uint32_t size, uint32_t crc) {
        std::string out;
        for (uint32_t word : {size, crc})
            for (unsigned i = 0; i < 4; ++i)
                out.push_back(char(word >> (8 * i)));
        return out;
    };
    // Equal sizes: the compressed form is the data stored as it is.
    const std::string whole =
        header(uint32_t(list.size()), Crc32(0, list.data(), list.size())) + list;
    const GcAuthPeerAccount account = Account();
    CNetPeerScript script = GcAuthPeerScript();
    GcAuthPeerGreet(script, account);
    // Sends the data in pieces of up to 4096 bytes and then an empty one. The empty piece marks
    // the end, so the client can judge a download only when it has come.
    auto download = [&](const std::string& bytes) {
        for (size_t at = 0; at < bytes.size(); at += 4096)
            script.Send(23, {bytes.substr(at, 4096)});
        script.Send(23, {std::string()});
    };
    // 8 + 32768 bytes are eight full chunks and a ninth with the last 8 bytes.
    download(whole);  // 9 chunks
    // The Holds split the script into three parts, so the stored file can be looked at after each
    // part before the next download changes it.
    script.Hold();
    // 32776 + 4096 = 36872 bytes. The size in the header is still right, so this one is refused
    // for its length on the wire.
    download(whole + std::string(4096, 'x'));  // past the cap
    // Here the size of 4 is right and the check value 7 is not that of "abcd".
    download(header(4, 7) + "abcd");           // wrong check
    script.Hold();
    download(header(0, 0));  // empty: the file goes
    script.Hold();
    CNetPeer auth(GcAuthPeerTables(), script);
    // Opened before the client starts, so that the lines of all the downloads are caught.
    CLogCapture log;
    StartWith(auth);

    auto file = [&] {
        return m_h.state.Read([&] {
            auto it = m_h.files.find({GC_FILE_CHAT_FILTER, 0});
            return it == m_h.files.end() ? std::string("<none>") : it->second;
        });
    };
    ASSERT_TRUE(WaitForPost(GC_NET_CHAT_FILTER, 1)) << auth.Error();
    // Compared inside EXPECT_TRUE with the size as the message: EXPECT_EQ would print both 32 KB
    // strings on a failure.
    EXPECT_TRUE(file() == list) << file().size();
    EXPECT_EQ(Get([] { return GcApiGetChatFilterState(); }), 0);
    auth.Release();
    // A refused download is posted too, so the count goes from one to three over the second part.
    ASSERT_TRUE(WaitForPost(GC_NET_CHAT_FILTER, 3)) << auth.Error();
    EXPECT_TRUE(file() == list) << "refused downloads keep the stored list";
    auth.Release();
    ASSERT_TRUE(WaitForPost(GC_NET_CHAT_FILTER, 4)) << auth.Error();
    EXPECT_EQ(file().substr(0, 10), "<none>");
    int refusals = 0;
    for (const std::u16string& line : log.DrainText())
        refusals += line.find(u"Chat-filter download") != std::u16string::npos;
    EXPECT_EQ(refusals, 2) << "one line per refused download";
    auth.Release();
}

// A server that never answers: the deadline ends the request with error 7
// and the next one goes out; one that closes in the middle of the login
// ends it with error 7 too.
TEST_F(GcTransTest, UnansweredAndCutRequestsEndWithError7) {
    const GcAuthPeerAccount account = Account();
    CNetPeerScript script = GcAuthPeerScript();
    // The login (56) and the first resend (23) are read and left without an answer. The line after
    // this answers the second resend with error 0.
    GcAuthPeerGreet(script, account).ExpectId(56).ExpectId(23);
    GcAuthPeerResult(script, 23, 0).Hold();
    CNetPeer auth(GcAuthPeerTables(), script);
    StartWith(auth);
    ASSERT_TRUE(WaitForPost(GC_NET_AUTH_STATUS)) << auth.Error();
    Login();
    Run([] {
        GcApiResendEmail();
        GcApiResendEmail();
    });
    // Five messages are the client's opening four and the login. The two resends are queued behind
    // it and must not have gone out yet.
    ASSERT_TRUE(WaitFor([&] { return auth.Received().size() >= 5; })) << auth.Error();
    EXPECT_TRUE(Posts(GC_NET_LOGIN).empty());
    // The clock is the harness's own, so the deadline is reached by setting it, and the check is
    // exact to the millisecond. GcApiUpdateTransactions then compares the clock with the
    // deadlines.
    m_h.now += GC_TRANS_DEADLINE_MS - 1;
    Run([] { GcApiUpdateTransactions(); });
    EXPECT_TRUE(Posts(GC_NET_LOGIN).empty()) << "one millisecond before the deadline";
    m_h.now += 1;
    Run([] { GcApiUpdateTransactions(); });
    ASSERT_TRUE(WaitForPost(GC_NET_LOGIN));
    EXPECT_EQ(As<GcLoginResult>(LastPost(GC_NET_LOGIN)).error, GC_TRANS_ERROR_LOST);
    // The first resend was sent when the login ended; it waits for its own
    // deadline, which starts now.
    ASSERT_TRUE(WaitFor([&] { return auth.Received().size() >= 6; })) << auth.Error();
    m_h.now += GC_TRANS_DEADLINE_MS;
    Run([] { GcApiUpdateTransactions(); });
    ASSERT_TRUE(WaitForPost(GC_NET_RESEND_EMAIL, 2)) << auth.Error();
    // The posts come in request order: the first resend ran into its deadline, the second was
    // answered.
    EXPECT_EQ(As<uint32_t>(Posts(GC_NET_RESEND_EMAIL)[0]), GC_TRANS_ERROR_LOST);
    EXPECT_EQ(As<uint32_t>(Posts(GC_NET_RESEND_EMAIL)[1]), 0u);
    auth.Release();
    EXPECT_TRUE(auth.Finish()) << auth.Error();
}

// A server that accepts the connection and never speaks: the login's
// deadline drops that connection (logged), and the next login connects anew.
TEST_F(GcTransTest, MuteServerDoesNotHoldBackTheNextLogin) {
    const GcAuthPeerAccount account = Account();
    std::vector<CNetPeerScript> scripts;
    // Reads the connect bytes, says nothing, and then expects the client to hang up. If the
    // deadline ended just the login and kept the connection, this script would not come to its
    // end.
    scripts.push_back(CNetPeerScript().ExpectRaw(GC_AUTH_CONNECT_BYTES).ExpectClose());
    CNetPeerScript good = GcAuthPeerScript();
    GcAuthPeerGreet(good, account);
    GcAuthPeerLogin(good, account).Hold();
    scripts.push_back(good);
    // The peer takes one script for each connection, in this order: the mute one first, then the
    // one that answers.
    CNetPeer auth(GcAuthPeerTables(), std::move(scripts));
    CLogCapture log;
    StartWith(auth);
    Login();
    // Connected (the server is remembered) and waiting for the key record.
    ASSERT_TRUE(WaitFor([&] {
        // The server's record is written when the connection is accepted, before the server has
        // said anything, so its presence shows that the client has got that far. Moving the clock
        // earlier would test a login without a connection.
        return m_h.state.Read([&] { return m_h.files.count({GC_FILE_CLIENT, 2}) != 0; });
    }));
    m_h.now += GC_TRANS_DEADLINE_MS;
    Run([] { GcApiUpdateTransactions(); });
    ASSERT_TRUE(WaitForPost(GC_NET_LOGIN));
    EXPECT_EQ(As<GcLoginResult>(LastPost(GC_NET_LOGIN)).error, GC_TRANS_ERROR_LOST);
    int dropped = 0;
    for (const std::u16string& line : log.DrainText())
        dropped += line.find(u"never answered") != std::u16string::npos;
    EXPECT_EQ(dropped, 1);

    // No restart lies between the two logins: the second has to open a new connection by itself,
    // which the peer serves with its second script.
    Login();
    ASSERT_TRUE(WaitForPost(GC_NET_LOGIN, 2)) << auth.Error();
    EXPECT_EQ(As<GcLoginResult>(LastPost(GC_NET_LOGIN)).error, 0u);
    auth.Release();
}

// A login lists its account's characters anew: a connection lost without a
// logout leaves nothing of the earlier list to the next login.
TEST_F(GcTransTest, ALoginAfterALostConnectionListsOnlyItsOwnCharacters) {
    const GcAuthPeerAccount first = Account();
    GcAuthPeerAccount second = Account();
    // One character, whose name is not in the first account, so that each entry left over from the
    // first login would show in the list.
    second.characters = {{u"Nell Reed", "x", std::string(16, '4'), 8}};
    std::vector<CNetPeerScript> scripts;
    CNetPeerScript one = GcAuthPeerScript();
    GcAuthPeerGreet(one, first);
    // Closes right after the login's replies. No logout is made, so nothing but the next login can
    // clear the list.
    GcAuthPeerLogin(one, first).Close();
    scripts.push_back(one);
    CNetPeerScript two = GcAuthPeerScript();
    GcAuthPeerGreet(two, second);
    GcAuthPeerLogin(two, second).Hold();
    scripts.push_back(two);
    CNetPeer auth(GcAuthPeerTables(), std::move(scripts));
    StartWith(auth);
    Login();
    ASSERT_TRUE(WaitForPost(GC_NET_LOGIN)) << auth.Error();
    ASSERT_EQ(As<GcLoginResult>(LastPost(GC_NET_LOGIN)).error, 0u);
    // Waits until the client has noticed the close. A login issued before that could still go out
    // on the old connection.
    ASSERT_TRUE(WaitOn([] { return GcAuthGetConn() == nullptr; }));

    Login();
    ASSERT_TRUE(WaitForPost(GC_NET_LOGIN, 2)) << auth.Error();
    EXPECT_EQ(As<GcLoginResult>(LastPost(GC_NET_LOGIN)).error, 0u);
    std::vector<std::u16string> names;
    Run([&] {
        GcCharacter c;
        for (unsigned i = 0; GcApiGetCharacter(i, &c); ++i)
            names.push_back(c.name);
    });
    EXPECT_EQ(names, std::vector<std::u16string>{u"Nell Reed"});
    auth.Release();
}

// The server answers the login with its first reply, message 20, and then closes. The login kind
// has been posted by then and stays posted, the login itself ends with GC_TRANS_ERROR_LOST, and no
// character is listed.
TEST_F(GcTransTest, ServerClosingInTheMiddleOfTheLoginEndsIt) {
    const GcAuthPeerAccount account = Account();
    CNetPeerScript script = GcAuthPeerScript();
    GcAuthPeerGreet(script, account)
        .Reply(56,
               [](const NetPeerMsg& m) {
                   return std::vector<NetPeerMsg>{{20, {m.values[0].value, 1u}}};
               })
        .Close();
    CNetPeer auth(GcAuthPeerTables(), script);
    StartWith(auth);
    Login();
    ASSERT_TRUE(WaitForPost(GC_NET_LOGIN)) << auth.Error();
    EXPECT_EQ(As<GcLoginResult>(LastPost(GC_NET_LOGIN)).error, GC_TRANS_ERROR_LOST);
    EXPECT_EQ(Posts(GC_NET_LOGIN_KIND).size(), 1u);
    EXPECT_FALSE(Get([] {
        GcCharacter c;
        return GcApiGetCharacter(0, &c);
    }));
}

// A server that refuses the key exchange with its code: one line names the
// refusal (no "bad message" beside it), the client hangs up, the login
// fails, and the login screen's question for the account data has the
// answer "none".
TEST_F(GcTransTest, ARefusedLoginIsLoggedOnceAndLeavesNoAccountData) {
    // The script ends when the client has closed the refused connection: by
    // then it has read the refusal, before the deadline below could drop
    // the connection unread.
    CNetPeer auth(GcAuthPeerTables(), CNetPeerScript()
                                          .ExpectRaw(GC_AUTH_CONNECT_BYTES)
                                          .HandshakeReply(std::string("\x02\x06\x05\0\0\0", 6))
                                          .ExpectClose());
    CLogCapture log;
    StartWith(auth);
    Login();
    ASSERT_TRUE(auth.Finish()) << auth.Error();
    // The refusal has been read by now. Moving the clock past the deadline makes sure that the
    // login ends, whichever of the two ends it.
    m_h.now += GC_TRANS_DEADLINE_MS;
    Run([] { GcApiUpdateTransactions(); });
    ASSERT_TRUE(WaitForPost(GC_NET_LOGIN));
    // Only checked to be an error, since the test leaves open whether the refusal or the deadline
    // gave the code.
    EXPECT_NE(As<GcLoginResult>(LastPost(GC_NET_LOGIN)).error, 0u);

    TArray<uint8_t> blob;
    // One byte is put in first, so that the count of 0 shows that the call empties the array and
    // does not merely leave it alone.
    blob.Add(7);
    Run([&] { GcApiGetAccountData(&blob); });
    EXPECT_EQ(blob.Count(), 0u);
    EXPECT_EQ(Get([] { return GcApiGetAccountDataError(); }), NET_PENDING);

    int refused = 0, bad = 0;
    for (const std::u16string& line : log.DrainText()) {
        // The 5 is the reply's third byte, the low byte of a four-byte value. The whole line is
        // compared, so an added or changed word counts as a miss.
        refused += line == u"Authentication server refused the connection (code 5)";
        bad += line.find(u"bad message") != std::u16string::npos;
    }
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(bad, 0);
}

// Cancelling by mask, and the id counter's wrap, with no server at all.
TEST_F(GcTransTest, CancelMatchingPicksTheGameSessionKinds) {
    // The server's name waits on its lookup, so every request below is still
    // waiting for the connection when the cancel comes.
    CRefusingPort refusing;
    // A name and not an address, so the client has to look it up. The harness records the lookup
    // and leaves it open until the test calls its callback.
    const std::u16string hostName = u"auth.example.net";
    Start(&hostName, refusing.port);
    ASSERT_TRUE(m_h.state.WaitUntil([&] { return m_h.lookups.size() == 1; }));
    Run([] {
        // The next id is 0xFFFFFFFF, and the one after that would wrap to 0, which is skipped,
        // giving 1.
        Gc::GcTransSetIdCounter(0xFFFFFFFE);
        EXPECT_EQ(Gc::GcTransNextId(), 0xFFFFFFFFu);
        EXPECT_EQ(Gc::GcTransNextId(), 1u) << "0 is never an id";
        GcApiQueryDistrictCounts(1, 2, 3);
        GcApiMapConnectDefault();
        GcApiResendEmail();
        // This mask covers the district and map requests but not the e-mail one. The update after
        // it then ends the two that were marked.
        GcApiCancelMatching(0x40000000);
        GcApiUpdateTransactions();
    });
    ASSERT_TRUE(WaitForPost(GC_NET_DISTRICT_COUNTS));
    ASSERT_TRUE(WaitForPost(GC_NET_MAP_CONNECT));
    EXPECT_EQ(As<GcDistrictCounts>(LastPost(GC_NET_DISTRICT_COUNTS)).error,
              GC_TRANS_ERROR_CANCELLED);
    EXPECT_EQ(As<GcMapConnectResult>(LastPost(GC_NET_MAP_CONNECT)).error, GC_TRANS_ERROR_CANCELLED);
    EXPECT_TRUE(Posts(GC_NET_RESEND_EMAIL).empty()) << "the account request still waits";
    // Then the only server found is down: the account request fails with it.
    const LookupCall lookup = m_h.state.Read([&] { return m_h.lookups[0]; });
    IoAddress found{};
    ASSERT_TRUE(ExeAddrFromString(&found, refusing.Text().c_str(), 0));
    // Answers the lookup with one address, that of the refusing port, so the connection attempt
    // fails at once and no further server is left to try.
    lookup.proc(lookup.user, lookup.name.c_str(), 1, &found);
    ASSERT_TRUE(WaitOn([] { return GcConnGetError() == GC_CONN_UNREACHABLE; }));
    // The transactions learn of the failed connection in this update, and the waiting request is
    // ended with the connection's own error code.
    Run([] { GcApiUpdateTransactions(); });
    ASSERT_TRUE(WaitForPost(GC_NET_RESEND_EMAIL));
    EXPECT_EQ(As<uint32_t>(LastPost(GC_NET_RESEND_EMAIL)), uint32_t(GC_CONN_UNREACHABLE))
        << "an account request is not a game-session kind";
}

// The keep-alive's answers are checked (a wrong one is logged, the
// connection kept); a whole period of silence drops the connection.
TEST_F(GcTransTest, KeepAliveChecksAnswersAndDropsASilentServer) {
    const GcAuthPeerAccount account = Account();
    CNetPeerScript script = GcAuthPeerScript();
    // The stray 42 answers no keep-alive of the client. The 5001 expected next is the value the
    // client sends when its clock stands at 5000.
    GcAuthPeerGreet(script, account).Send(0, {42u}).Expect(0, {5001}).ExpectClose();
    CNetPeer auth(GcAuthPeerTables(), script);
    CLogCapture log;
    StartWith(auth);
    // The timer must exist before the test can fire it.
    ASSERT_TRUE(m_h.state.WaitUntil([&] { return !m_h.timers.empty(); }));
    // The log line shows that the client has read the 42. This matters for the first Fire below,
    // which must find that the server has spoken.
    ASSERT_TRUE(WaitFor([&] {
        for (const std::u16string& line : log.DrainText())
            if (line.find(u"keep-alive answer 42") != std::u16string::npos)
                return true;
        return false;
    }));
    m_h.now = 5000;
    Fire(GcAuthKeepAlive);  // the server spoke since the last one: a new one goes out
    EXPECT_NE(Get([] { return GcAuthGetActive(); }), 0u);
    // The fifth message is the new keep-alive, after the two of the hello, the first keep-alive
    // and the checksum.
    ASSERT_TRUE(WaitFor([&] { return auth.Received().size() == 5; })) << auth.Error();
    // The server has sent nothing since the firing above, so this one closes the connection, which
    // is what the script's ExpectClose waits for.
    Fire(GcAuthKeepAlive);  // nothing since
    EXPECT_TRUE(auth.Finish()) << auth.Error();
    EXPECT_EQ(Get([] { return GcAuthGetActive(); }), 0u);
}

// Server faults are logged with their cause, and a flood of one kind writes
// a few lines and a count: ten stray keep-alive answers, then a close before
// any login.
TEST_F(GcTransTest, RepeatedFaultsAreLoggedAFewTimesThenCounted) {
    const GcAuthPeerAccount account = Account();
    CNetPeerScript script = GcAuthPeerScript();
    GcAuthPeerGreet(script, account);
    for (int i = 0; i < 10; ++i)
        script.Send(0, {42u});
    script.Close();
    CNetPeer auth(GcAuthPeerTables(), script);
    CLogCapture log;
    StartWith(auth);
    ASSERT_TRUE(auth.Finish()) << auth.Error();
    std::vector<std::u16string> lines;
    // The count is written when the connection is released.
    EXPECT_TRUE(WaitFor([&] {
        // Draining takes the lines out of the capture, so those of every poll are collected here;
        // the checks below need them all, not just the last batch.
        for (std::u16string& line : log.DrainText())
            lines.push_back(std::move(line));
        return std::any_of(lines.begin(), lines.end(), [](const std::u16string& line) {
            return line.find(u"more lines like") != std::u16string::npos;
        });
    }));
    int stray = 0, counted = 0, closed = 0;
    for (const std::u16string& line : lines) {
        stray += line.find(u"keep-alive answer 42") != std::u16string::npos;
        // Ten stray answers, three of them written out, leave seven for the count.
        counted += line.find(u"7 more lines like") != std::u16string::npos;
        closed += line.find(u"closed or reset connection") != std::u16string::npos;
    }
    EXPECT_EQ(stray, 3);
    EXPECT_EQ(counted, 1);
    EXPECT_EQ(closed, 1);
}

// The client id is made once and kept in the archive; the server that
// accepted the connection is remembered.
TEST_F(GcTransTest, ClientIdAndServerAreKeptInTheArchive) {
    const GcAuthPeerAccount account = Account();
    CNetPeerScript script = GcAuthPeerScript();
    GcAuthPeerGreet(script, account).Hold();
    CNetPeer auth(GcAuthPeerTables(), script);
    StartWith(auth);
    ASSERT_TRUE(WaitForPost(GC_NET_AUTH_STATUS)) << auth.Error();
    std::string id(16, '\0');
    // Read through the API first, then compared with what the server received and with what the
    // archive holds: all three must be the same id.
    Run([&] { GcApiGetClientId(reinterpret_cast<uint8_t*>(id.data())); });
    EXPECT_NE(id, std::string(16, '\0'));
    EXPECT_EQ(auth.Received()[1].values[1].bytes, id) << "message 2 carries it";
    const auto files = m_h.state.Read([&] { return m_h.files; });
    ASSERT_EQ(files.count({GC_FILE_CLIENT, 1}), 1u);
    EXPECT_EQ(files.at({GC_FILE_CLIENT, 1}).substr(0, 16), id);
    ASSERT_EQ(files.count({GC_FILE_CLIENT, 2}), 1u);
    // 24 bytes for the address and 4 for the time it was saved, the layout that the next test
    // builds by hand.
    EXPECT_EQ(files.at({GC_FILE_CLIENT, 2}).size(), 28u);
    // A new process reads the same id back.
    Run([&] {
        // Drops what the client has in memory, so that the next read has to come from the archive.
        GcAuthForgetFiles();
        std::string again(16, '\0');
        GcApiGetClientId(reinterpret_cast<uint8_t*>(again.data()));
        EXPECT_EQ(again, id);
    });
    auth.Release();
}

// A cached server is used for 43,199 seconds after it was saved, and no
// longer; a record of another size is no record.
TEST_F(GcTransTest, CachedServerExpiresAfterTwelveHours) {
    struct Case {
        uint32_t age;
        size_t bytes;
        bool used;
    };
    // Twelve hours are 43200 seconds, so the first two cases lie on either side of the limit. The
    // third is fresh and one byte short, so its size alone decides.
    for (const Case& c : {Case{43199, 28, true}, Case{43200, 28, false}, Case{0, 27, false}}) {
        SCOPED_TRACE(c.age);
        IoAddress cached{};
        uint32_t now;
        do {  // again when a second boundary fell between the write and the read
            now = TimeGetSeconds();
            // The address part is filled with 0x07, which gives the check below a value to
            // recognise; the time of saving follows with its low byte first.
            std::string record(24, '\x07');
            for (uint32_t word = now - c.age, i = 0; i < 4; ++i)
                record.push_back(char(word >> (8 * i)));
            record.resize(c.bytes);
            // Written without the lock, as this test does not start the client.
            m_h.files[{GC_FILE_CLIENT, 2}] = record;
            GcAuthForgetFiles();
            GcAuthGetCachedServer(&cached);
        } while (TimeGetSeconds() != now);
        // The address starts out zeroed, so the pattern is there only if the record was taken.
        EXPECT_EQ(cached.address == 0x07070707u, c.used);
    }
}

// The saved login without a Secret Service: nothing is remembered and the
// read finds nothing.
TEST_F(GcTransTest, SavedCredentialsWithoutAKeyringAreNotKept) {
    if (std::getenv("VH_TEST_KEYRING"))
        GTEST_SKIP() << "a keyring is running";
    // Points the session bus at a socket that does not exist, so a keyring on the machine running
    // the test cannot answer. It is set before the client starts.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vh-test-bus", 1);
    CRefusingPort refusing;
    const std::u16string text = refusing.Text();
    Start(&text, refusing.port);
    GcSavedCredentials read{};
    Run([&] {
        GcApiSaveCredentials(u"player", u"pw");
        // The callback gets a pointer to the result and copies the whole structure out; the
        // parameter carries the address of the local that receives it.
        GcApiReadSavedCredentials(
            [](const GcSavedCredentials* c, uintptr_t param) {
                *reinterpret_cast<GcSavedCredentials*>(param) = *c;
            },
            reinterpret_cast<uintptr_t>(&read));
    });
    ASSERT_TRUE(WaitForPost(GC_NET_CRED_SAVED));
    // A save that could not be stored is posted as 255, while the read reports 254 in its own
    // structure and leaves the password empty.
    EXPECT_EQ(As<uint32_t>(LastPost(GC_NET_CRED_SAVED)), 255u);
    EXPECT_EQ(read.error, 254u);
    EXPECT_EQ(read.password[0], 0);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace

// Under a private keyring (ctest GcCred.Keyring): the login is stored,
// read back through the callback only, and deleted.
class GcCredKeyring : public CGcClientTest {};

TEST_F(GcCredKeyring, SavedLoginRoundTripsThroughTheCallbackOnly) {
    if (!std::getenv("VH_TEST_KEYRING"))
        GTEST_SKIP() << "runs under KeyringRun.sh only (ctest GcCred.Keyring)";
    // Saving and reading the login needs a running client but no server, so the client is pointed
    // at a port that refuses it.
    CRefusingPort refusing;
    const std::u16string text = refusing.Text();
    Start(&text, refusing.port);
    GcSavedCredentials read{};
    // Used twice, after the save and after the deletion. Each read overwrites the whole structure,
    // so the second check does not see the first one's values.
    auto readBack = [&] {
        Run([&] {
            GcApiReadSavedCredentials(
                [](const GcSavedCredentials* c, uintptr_t param) {
                    *reinterpret_cast<GcSavedCredentials*>(param) = *c;
                },
                reinterpret_cast<uintptr_t>(&read));
        });
    };
    Run([] { GcApiSaveCredentials(u"player", u"s3cret"); });
    ASSERT_TRUE(WaitForPost(GC_NET_CRED_SAVED));
    EXPECT_EQ(As<uint32_t>(LastPost(GC_NET_CRED_SAVED)), 0u);
    readBack();
    EXPECT_EQ(read.error, 0u);
    EXPECT_EQ(std::u16string(read.loginName), u"player");
    EXPECT_EQ(std::u16string(read.password), u"s3cret");
    // The posts must not carry the password. It would appear as UTF-16, so the search is for 's',
    // '3', 'c' and 'r' with a zero after each. The zero before the 3 is written \000, because \03
    // would be read as one character, and the eighth byte is the literal's own terminator. The
    // explicit length keeps the search from stopping at the first zero.
    for (const auto& post : m_h.state.Read([&] { return m_h.posts; }))
        EXPECT_EQ(post.second.find("s\0003\0c\0r", 0, 8), std::string::npos)
            << "net code " << post.first;
    Run([] { GcApiDeleteSavedCredentials(); });
    ASSERT_TRUE(WaitForPost(GC_NET_CRED_DELETED));
    EXPECT_EQ(As<uint32_t>(LastPost(GC_NET_CRED_DELETED)), 0u);
    readBack();
    // The same code as when there is no keyring: for the reader a deleted login is one that was
    // not found.
    EXPECT_EQ(read.error, 254u);
}
