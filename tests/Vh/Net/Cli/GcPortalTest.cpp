// The web-portal login against the scripted HTTPS portal on loopback (test
// CA and certificates made by openssl, trusted through the CA-file
// setting): the whole password login through to the scripted
// authentication server, the second factor, the accounts rules, <Error>
// replies and HTTP statuses, a server that never answers (short time
// limit), an oversized body, refused certificates, the domain login over
// the scripted security provider, cancelling, and what may and may not go
// into a request (XML text escaped, a session with control characters).
#include "Vh/Net/Cli/GcApi.h"

#include "Base/Rtl/Url.h"
#include "Engine/Event/Event.h"
#include "Vh/Net/Cli/GcPortal.h"
#include "Vh/Net/Cli/GcWeb.h"
#include "Vh/Param/Param.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/NetPeer/GcClientHarness.h"
#include "tests/TestUtil/NetPeer/PortalPeer.h"
#include "tests/TestUtil/Sspi/SspiFake.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

const char USER_ID[] = "00112233-4455-6677-8899-aabbccddeeff";
const char TOKEN[] = "A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF";
// The GUID texts as the client stores them: first three groups little-endian.
const std::string USER_ID_BYTES("\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99\xaa\xbb\xcc\xdd\xee\xff",
                                16);
const std::string TOKEN_BYTES("\xa3\xa2\xa1\xa0\xa5\xa4\xa7\xa6\xa8\xa9\xaa\xab\xac\xad\xae\xaf",
                              16);

std::string Reply(const std::string& inner) {
    return "<?xml version=\"1.0\"?>\n<Reply>" + inner + "</Reply>";
}
PortalStep Session(const std::string& text = "s3ss10n") {
    return {"/session/create.xml", 200, Reply("<Session>" + text + "</Session>")};
}
PortalStep LoginOk() {
    return {"/users/login.xml", 200, Reply(std::string("<UserId>") + USER_ID + "</UserId>")};
}
PortalStep Accounts(const std::vector<std::string>& aliases) {
    std::string rows;
    for (const std::string& alias : aliases)
        rows += "<Row><Alias>" + alias + "</Alias></Row>";
    return {"/my_account/game_accounts.xml", 200, Reply(rows)};
}
PortalStep TokenOk() {
    return {"/my_account/token.xml", 200, Reply(std::string("<Token>") + TOKEN + "</Token>")};
}

std::string B64(const std::string& bytes) {
    std::string out(Base64EncodeSize(uint32_t(bytes.size())), '\0');
    out.resize(
        Base64Encode(uint32_t(bytes.size()), bytes.data(), uint32_t(out.size()), out.data()) - 1);
    return out;
}

GcLoginResult LoginResult(const std::string& data) {
    GcLoginResult result{};
    EXPECT_EQ(data.size(), sizeof(result));
    std::memcpy(&result, data.data(), std::min(sizeof(result), data.size()));
    return result;
}

class GcPortalTest : public CGcClientTest {
protected:
    static void SetUpTestSuite() {
        s_certs = new CPortalCerts;
    }
    static void TearDownTestSuite() {
        delete s_certs;
        s_certs = nullptr;
    }
    void SetUp() override {
        if (!s_certs->ok)
            GTEST_SKIP() << "python3 or openssl is not installed";
        CGcClientTest::SetUp();
        GcWebSetCaFile(s_certs->ca.c_str());
        GcWebSetTimeoutMs(10000);
    }
    void TearDown() override {
        CGcClientTest::TearDown();
        GcWebSetCaFile(nullptr);
        GcWebSetTimeoutMs(0);
        ParamSetString(PARAM_STRING_PORTAL, u"");
        ParamSetValue(PARAM_VALUE_PORTAL_PORT, 0);
    }

    // Starts the portal with these replies (and the client pointed at it).
    void Serve(const std::vector<PortalStep>& steps, const std::string& cert = "",
               const std::u16string& auth = u"", const char16_t* record = nullptr) {
        m_portal =
            std::make_unique<CPortalPeer>(steps, cert.empty() ? s_certs->cert : cert, s_certs->key);
        ASSERT_NE(m_portal->Port(), 0) << "the portal peer did not start";
        ParamSetString(PARAM_STRING_PORTAL, u"https://127.0.0.1");
        ParamSetValue(PARAM_VALUE_PORTAL_PORT, m_portal->Port());
        m_auth = auth;
        Start(auth.empty() ? nullptr : &m_auth, GC_DEFAULT_PORT, record);
    }
    GcLoginResult WaitForLogin(size_t count = 1) {
        EXPECT_TRUE(WaitForPost(GC_NET_LOGIN, count));
        return LoginResult(Posts(GC_NET_LOGIN).at(count - 1));
    }
    std::vector<PortalRequest> Requests() {
        return m_portal->Requests();
    }

    static inline CPortalCerts* s_certs = nullptr;
    std::unique_ptr<CPortalPeer> m_portal;
    std::u16string m_auth;
};

// The whole login: session, password login, the one game account, its
// token, then the account login on the authentication server with the
// portal's user id and token.
TEST_F(GcPortalTest, PasswordLoginReachesTheAuthenticationServerWithThePortalToken) {
    GcAuthPeerAccount account;
    account.characters = {{u"Iris Vale", "ab"}};
    CNetPeerScript script = GcAuthPeerScript();
    GcAuthPeerGreet(script, account);
    GcAuthPeerLogin(script, account);
    CNetPeer auth(GcAuthPeerTables(), script);
    Serve({Session(), LoginOk(), Accounts({"main&amp;only"}), TokenOk()}, "",
          GcPeerAddressText(auth));
    Run([] { GcApiPortalLogin(u"ada@example.net", u"pässword", u"Iris Vale"); });
    const GcLoginResult result = WaitForLogin();
    EXPECT_EQ(result.error, 0u) << auth.Error();
    EXPECT_EQ(std::u16string(result.provider), u"Portal");
    EXPECT_EQ(std::u16string(result.accountName), u"ada@example.net");
    EXPECT_EQ(std::u16string(result.characterName), u"Iris Vale");

    const std::vector<NetPeerMsg> got = auth.Received();
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(got[4].id, 56u);
    EXPECT_EQ(got[4].values[1].bytes, USER_ID_BYTES);
    EXPECT_EQ(got[4].values[2].bytes, TOKEN_BYTES);
    EXPECT_EQ(got[4].values[4].text, u"Portal");

    const std::vector<PortalRequest> sent = Requests();
    ASSERT_EQ(sent.size(), 4u);
    const std::string base = CPortalPeer::BASE;
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].path, base + "/session/create.xml");
    EXPECT_EQ(sent[0].authorization, "Corva 0");
    EXPECT_EQ(sent[1].method, "POST");
    EXPECT_EQ(sent[1].authorization, "Corva s3ss10n");
    EXPECT_EQ(sent[1].body,
              "<Request>\n\t<GameCode>vh1</GameCode>\n\t<LoginName>ada@example.net"
              "</LoginName>\n\t<Provider>Portal</Provider>\n\t<Password>" +
                  B64("p\xc3\xa4ssword") + "</Password>\n</Request>\n");
    EXPECT_EQ(sent[2].body, "<Request>\n\t<GameCode>vh1</GameCode>\n</Request>\n");
    EXPECT_EQ(sent[3].body,
              "<Request>\n\t<GameCode>vh1</GameCode>\n\t<AccountAlias>main&amp;only"
              "</AccountAlias>\n</Request>\n")
        << "the alias is read with its references resolved and escaped again";
    EXPECT_EQ(Get([] { return GcApiGetLoginProvider(); }), 1u);
}

// The portal's results reach the run's event record, and no secret does:
// neither the password, the session, the user id nor the token. A replay of
// the record asks neither the portal nor a server and goes the recorded way
// (the game account's alias comes from the record).
TEST_F(GcPortalTest, ARecordedLoginHoldsItsResultsButNoSecretAndReplaysOffline) {
    GcAuthPeerAccount account;
    account.characters = {{u"Iris Vale", "ab"}};
    CNetPeerScript script = GcAuthPeerScript();
    GcAuthPeerGreet(script, account);
    GcAuthPeerLogin(script, account);
    CNetPeer auth(GcAuthPeerTables(), script);
    const std::string path = ::testing::TempDir() + "vh-portal-login.rtve";
    std::remove(path.c_str());
    const std::u16string file(path.begin(), path.end());
    Serve({Session(), LoginOk(), Accounts({"main&amp;only"}), TokenOk()}, "",
          GcPeerAddressText(auth), file.c_str());
    Run([] { GcApiPortalLogin(u"ada@example.net", u"pässword", u"Iris Vale"); });
    ASSERT_EQ(WaitForLogin().error, 0u) << auth.Error();
    Stop();

    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto utf16 = [](const std::u16string& text) {
        return std::string(reinterpret_cast<const char*>(text.data()), 2 * text.size());
    };
    EXPECT_NE(bytes.find(utf16(u"main&only")), std::string::npos) << "the accounts result";
    const std::string secrets[] = {
        utf16(u"pässword"), "p\xc3\xa4ssword", B64("p\xc3\xa4ssword"), "s3ss10n", TOKEN,
        TOKEN_BYTES,        USER_ID,           USER_ID_BYTES};
    for (const std::string& secret : secrets)
        EXPECT_EQ(bytes.find(secret), std::string::npos) << "the record holds a secret";

    static std::vector<std::u16string> s_aliases;
    static bool s_ended;
    static CTestState* s_state;
    CTestState state;
    s_state = &state;
    s_ended = false;
    s_aliases.clear();
    CPortalPeer replayPortal({}, s_certs->cert, s_certs->key);
    ParamSetValue(PARAM_VALUE_PORTAL_PORT, replayPortal.Port());
    char error[256] = "";
    ASSERT_TRUE(EventContextStartPlayback(
        [](const EventInfo* info, const void* payload) {
            OnCreate(info, payload);
            // The Log in click of the replay (typed text is recorded as zeros).
            GcApiPortalLogin(u"ada@example.net", u"", u"Iris Vale");
            EventRegisterHandler(
                EVENT_QUIT,
                [](const EventInfo*, const void*) {
                    TArray<GcPortalAlias> aliases;
                    GcApiPortalGetAccounts(&aliases);
                    for (const GcPortalAlias& alias : aliases)
                        s_aliases.emplace_back(alias.text);
                    GcApiShutdown();
                    s_state->Change([] { s_ended = true; });
                },
                -1);
        },
        file.c_str(), error, sizeof(error)))
        << error;
    EXPECT_TRUE(state.WaitUntil([] { return s_ended; }));
    IoWaitForExit();
    IoShutdown();
    EXPECT_TRUE(replayPortal.Requests().empty()) << "the replay asked the portal";
    EXPECT_EQ(s_aliases, std::vector<std::u16string>{u"main&only"});
    std::remove(path.c_str());
}

// A second factor: the kind is posted, the code answers it, and two game
// accounts end the login with 245 and no token request.
TEST_F(GcPortalTest, SecondFactorThenTwoAccountsEndsWithoutAToken) {
    Serve({Session(),
           {"/users/login.xml", 200, Reply("<UserId/><AuthType>totp</AuthType>")},
           {"/my_account/upgrade_login.xml", 200,
            Reply(std::string("<UserId>") + USER_ID + "</UserId>")},
           Accounts({"first", "second"})});
    Run([] { GcApiPortalLogin(u"ada", u"pw", nullptr); });
    ASSERT_TRUE(WaitForPost(GC_NET_PORTAL_SECOND_FACTOR));
    EXPECT_EQ(LastPost(GC_NET_PORTAL_SECOND_FACTOR), Le({GC_PORTAL_AUTH_TOTP}));
    Run([] { GcApiPortalSubmitOtp(u"123456", true); });
    EXPECT_EQ(WaitForLogin().error, GC_PORTAL_LOGIN_TOO_MANY);
    TArray<GcPortalAlias> aliases;
    Run([&] { GcApiPortalGetAccounts(&aliases); });
    ASSERT_EQ(aliases.Count(), 2u);
    EXPECT_EQ(std::u16string(aliases[1].text), u"second");
    const std::vector<PortalRequest> sent = Requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[2].body, "<Request>\n\t<Otp>123456</Otp>\n\t<AllowlistIp/>\n</Request>\n");
}

// A login waiting for the player's code ends with a cancel: net code 14
// reports it cancelled, once.
TEST_F(GcPortalTest, ALoginWaitingForACodeEndsOnCancel) {
    Serve({Session(), {"/users/login.xml", 200, Reply("<UserId/><AuthType>totp</AuthType>")}});
    Run([] { GcApiPortalLogin(u"ada", u"pw", nullptr); });
    ASSERT_TRUE(WaitForPost(GC_NET_PORTAL_SECOND_FACTOR));
    Run([] { GcApiCancel(1); });
    EXPECT_EQ(WaitForLogin().error, GC_TRANS_ERROR_CANCELLED);
    Run([] { GcApiCancel(1); });
    Run([] {});
    EXPECT_EQ(Posts(GC_NET_LOGIN).size(), 1u);
}

// Of 40 game accounts the choice offers the first 32 (logged); the login
// waits for the choice, and a cancel ends it.
TEST_F(GcPortalTest, TheChoiceOffersAtMost32AccountsAndACancelEndsIt) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("acct" + std::to_string(i));
    Serve({Session(), LoginOk(), Accounts(names)});
    CLogCapture log;
    Run([] { GcApiPortalLogin(u"ada", u"pw", nullptr); });
    EXPECT_EQ(WaitForLogin().error, GC_PORTAL_LOGIN_TOO_MANY);
    TArray<GcPortalAlias> aliases;
    Run([&] { GcApiPortalGetAliases(&aliases); });
    ASSERT_EQ(aliases.Count(), GC_API_PORTAL_ALIASES_MAX);
    EXPECT_EQ(std::u16string(aliases[31].text), u"acct31");
    EXPECT_TRUE(log.Contains(u"40 aliases listed, the first 32 offered"));
    Run([] { GcApiCancel(1); });
    EXPECT_EQ(WaitForLogin(2).error, GC_TRANS_ERROR_CANCELLED);
}

// Each failing reply of the session request and the error words it gives.
struct ErrorCase {
    const char* name;
    PortalStep step;
    uint32_t error;
    std::array<uint16_t, 4> words;
};
const ErrorCase ERROR_CASES[] = {
    {"NotFound", {"/session/create.xml", 404, "<Error code=\"9\"/>"}, 52, {52, 0, 0, 0}},
    {"ErrorElement",
     {"/session/create.xml", 403, "<error code=\"0x2A\" server=\"3\" module=\"010\" line=\"-2\"/>"},
     242,
     {42, 3, 8, 0xfffe}},
    {"CodeNotReadCompletely",
     {"/session/create.xml", 401, "<Error code=\"12abc\" server=7>x</Error>"},
     243,
     {243, 7, 0, 0}},
    {"ServerError", {"/session/create.xml", 503, ""}, 48, {48, 0, 0, 0}},
    {"RedirectNotFollowed", {"/session/create.xml", 302, ""}, 243, {243, 0, 0, 0}},
    {"NoReplyElement",
     {"/session/create.xml", 200, "<Answer><Session>x</Session></Answer>"},
     243,
     {243, 0, 0, 0}},
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class GcPortalErrorTest : public GcPortalTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(GcPortalErrorTest, BecomesALoginErrorWithThePortalsWords) {
    const ErrorCase& c = GetParam();
    Serve({c.step});
    Run([] { GcApiPortalLogin(u"ada", u"pw", u""); });
    const GcLoginResult result = WaitForLogin();
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ((std::array<uint16_t, 4>{result.portalError[0], result.portalError[1],
                                       result.portalError[2], result.portalError[3]}),
              c.words);
    EXPECT_EQ(Requests().size(), 1u);
}
INSTANTIATE_TEST_SUITE_P(Replies, GcPortalErrorTest, ::testing::ValuesIn(ERROR_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// Transport failures (58): no answer within the time limit, a body over
// 1 MiB, a certificate of an unknown CA, a certificate for another host.
enum ECert { CERT_GOOD, CERT_STRANGER, CERT_OTHER_HOST };
struct TransportCase {
    const char* name;
    PortalStep step;
    ECert cert;
    const char16_t* logged;
};
const TransportCase TRANSPORT_CASES[] = {
    {"NeverAnswers", {"/session/create.xml", 200, "", true}, CERT_GOOD, u"Web request error"},
    {"OversizedBody",
     {"/session/create.xml", 200, "", false, GC_WEB_MAX_BODY + 1},
     CERT_GOOD,
     u"Web response larger than 1048576 bytes refused"},
    {"UnknownCa", Session(), CERT_STRANGER, u"Web request invalid certificate"},
    {"OtherHostName", Session(), CERT_OTHER_HOST, u"Web request invalid certificate"},
};

void PrintTo(const TransportCase& c, std::ostream* os) {
    *os << c.name;
}

class GcPortalTransportTest : public GcPortalTest,
                              public ::testing::WithParamInterface<TransportCase> {};

TEST_P(GcPortalTransportTest, FailsWithTheTransportError) {
    const TransportCase& c = GetParam();
    // Only the silent server waits out the limit; the others must fail for
    // their own cause even when a loaded machine makes the handshake slow.
    GcWebSetTimeoutMs(c.step.hold ? 400 : 30000);
    CLogCapture log;
    const std::string certs[] = {s_certs->cert, s_certs->strangerCert, s_certs->otherHostCert};
    Serve({c.step}, certs[c.cert]);
    Run([] { GcApiPortalLogin(u"ada", u"pw", u""); });
    EXPECT_EQ(WaitForLogin().error, GC_PORTAL_ERROR_TRANSPORT);
    bool found = false;
    for (const std::u16string& line : log.DrainText())
        found = found || line.find(c.logged) != std::u16string::npos;
    EXPECT_TRUE(found);
}
INSTANTIATE_TEST_SUITE_P(Servers, GcPortalTransportTest, ::testing::ValuesIn(TRANSPORT_CASES),
                         [](const auto& param) { return std::string(param.param.name); });

// A refused reply is written to the log with its cause, once.
TEST_F(GcPortalTest, RefusedRepliesLogTheirCause) {
    struct Case {
        PortalStep step;
        uint32_t error;
        const char16_t* logged;
    };
    const Case cases[] = {
        {{"/users/login.xml", 500, "<html>down</html>"},
         GC_PORTAL_ERROR_SERVER,
         u"Portal operation 0: HTTP status 500"},
        {{"/users/login.xml", 200, "<Reply><UserId>not closed"},
         GC_PORTAL_ERROR_REPLY,
         u"Portal operation 0: the reply is not the XML expected"},
    };
    CLogCapture log;
    std::vector<PortalStep> steps;
    for (const Case& c : cases) {
        steps.push_back(Session());
        steps.push_back(c.step);
    }
    Serve(steps);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        log.DrainText();
        Run([] { GcApiPortalLogin(u"ada", u"pw", u""); });
        EXPECT_EQ(WaitForLogin(i + 1).error, cases[i].error);
        int found = 0;
        for (const std::u16string& line : log.DrainText())
            found += line.find(cases[i].logged) != std::u16string::npos;
        EXPECT_EQ(found, 1);
    }
}

// Text put into a request is escaped: a login name trying to close its
// element and add a provider stays one login name.
TEST_F(GcPortalTest, LoginNameCannotInjectXml) {
    Serve({Session(), {"/users/login.xml", 403, "<Error code=\"5\"/>"}});
    Run([] { GcApiPortalLogin(u"a</LoginName><Provider>Evil</Provider>&'\"\x01", u"pw", u""); });
    EXPECT_EQ(WaitForLogin().error, 5u);
    const std::vector<PortalRequest> sent = Requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[1].body.find("<LoginName>a&lt;/LoginName&gt;&lt;Provider&gt;Evil&lt;/Provider"
                                "&gt;&amp;&apos;&quot;</LoginName>"),
              std::string::npos)
        << sent[1].body;
    EXPECT_EQ(sent[1].body.find("<Provider>Evil"), std::string::npos);
}

// A session text that would add a header line never reaches a header.
TEST_F(GcPortalTest, SessionWithControlCharactersIsRefused) {
    Serve({Session("abc&#13;&#10;X-Evil: 1"), LoginOk()});
    Run([] { GcApiPortalLogin(u"ada", u"pw", u""); });
    EXPECT_EQ(WaitForLogin().error, GC_PORTAL_ERROR_REPLY);
    EXPECT_EQ(Requests().size(), 1u) << "no login request with that session";
}

// A domain name without a password logs in with the security provider's
// tokens: the first in the login, the second after the server's answer.
TEST_F(GcPortalTest, DomainLoginRunsTheSecurityExchange) {
    CSspiFake sspi;
    sspi.Install();
    sspi.steps = {{SSPI_STATUS_CONTINUE, "negotiate"}, {SSPI_STATUS_OK, "authenticate"}};
    Serve({Session(),
           {"/users/login.xml", 200,
            Reply("<Session>leg2</Session><KeyData>" + B64("challenge") + "</KeyData>")},
           {"/my_account/upgrade_login.xml", 404, ""}});
    Run([] { GcApiPortalLogin(u"CORP\\ada;x", u"", u""); });
    EXPECT_EQ(WaitForLogin().error, GC_PORTAL_ERROR_NOT_FOUND);
    EXPECT_EQ(sspi.calls.domain, "CORP");
    EXPECT_EQ(sspi.calls.user, "ada");
    EXPECT_EQ(sspi.calls.password, "");
    ASSERT_EQ(sspi.calls.stepInputs.size(), 2u);
    EXPECT_EQ(sspi.calls.stepInputs[1], "challenge");
    EXPECT_EQ(sspi.calls.closed, 1);
    const std::vector<PortalRequest> sent = Requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(
        sent[1].body.find("<Provider>Ad</Provider>\n\t<KeyData>" + B64("negotiate") + "</KeyData>"),
        std::string::npos);
    EXPECT_EQ(sent[2].body, "<Request>\n\t<Session>leg2</Session>\n\t<KeyData>" +
                                B64("authenticate") + "</KeyData>\n</Request>\n");
}

TEST_F(GcPortalTest, DomainNameWithAPasswordIsAPortalLogin) {
    CSspiFake sspi;
    sspi.Install();
    Serve({Session(), {"/users/login.xml", 404, ""}});
    Run([] { GcApiPortalLogin(u"CORP\\ada", u"pw", u""); });
    EXPECT_EQ(WaitForLogin().error, GC_PORTAL_ERROR_NOT_FOUND);
    EXPECT_NE(Requests().at(1).body.find("<Provider>Portal</Provider>"), std::string::npos);
    EXPECT_EQ(sspi.calls.opened, 0);
}

// A platform login: the ticket takes the password's place, the account-id
// text the login name's; no account is made unless allowed, none synced.
TEST_F(GcPortalTest, PlatformLoginCarriesTheTicket) {
    Serve({Session(), {"/users/login.xml", 404, ""}, Session(), {"/users/login.xml", 404, ""}});
    Run([] { GcApiPortalPlatformLogin(u"Steam", u"76561190000", u"t1ck3t", false, nullptr); });
    const GcLoginResult result = WaitForLogin();
    EXPECT_EQ(result.error, GC_PORTAL_ERROR_NOT_FOUND);
    EXPECT_EQ(std::u16string(result.provider), u"Steam");
    Run([] { GcApiPortalPlatformLogin(u"Steam", u"76561190000", u"t", true, u"Ada"); });
    WaitForLogin(2);
    const std::vector<PortalRequest> sent = Requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1].body,
              "<Request>\n\t<GameCode>vh1</GameCode>\n\t<LoginName>76561190000"
              "</LoginName>\n\t<Provider>Steam</Provider>\n\t<Password>" +
                  B64("t1ck3t") + "</Password>\n\t<NoCreate />\n\t<NoSync />\n</Request>\n");
    EXPECT_NE(sent[3].body.find("<LoginName>Ada</LoginName>"), std::string::npos);
    EXPECT_EQ(sent[3].body.find("<NoCreate />"), std::string::npos);
}

// A cancel during the token request ends it with error 1; the late reply
// changes nothing.
TEST_F(GcPortalTest, CancelDuringTheTokenRequest) {
    Serve({Session(), LoginOk(), Accounts({"main"}), {"/my_account/token.xml", 200, "", true}});
    Run([] { GcApiPortalLogin(u"ada", u"pw", u""); });
    ASSERT_TRUE(WaitFor([&] { return Requests().size() == 4; }));
    Run([] { GcApiCancel(1); });
    const GcLoginResult result = WaitForLogin();
    EXPECT_EQ(result.error, GC_PORTAL_ERROR_CANCELLED);
    EXPECT_FALSE(Get([] { return GcPortalIsBusy(); }));
}

// Without a platform client holding a ticket, the platform login and the
// account link send nothing and say why.
TEST_F(GcPortalTest, PlatformLoginWithoutATicketSendsNothing) {
    Serve({});
    Run([] { GcApiPlatformLogin(false, nullptr); });
    EXPECT_EQ(WaitForLogin().error, GC_ERROR_PLATFORM);
    Run([] { GcApiPlatformAccountLink(); });
    EXPECT_TRUE(WaitForPost(GC_NET_PLATFORM_LINK, 1));
    uint32_t error = 0;
    memcpy(&error, Posts(GC_NET_PLATFORM_LINK).at(0).data(), 4);
    EXPECT_EQ(error, GC_ERROR_PLATFORM);
    EXPECT_TRUE(Requests().empty());
}

// Where the portal may be: HTTPS anywhere, plain HTTP only on loopback; a
// refused host leaves the portal login unusable (248).
TEST_F(GcPortalTest, PortalHostRules) {
    ParamSetString(PARAM_STRING_PORTAL, u"http://portal.example");
    Start(nullptr, GC_DEFAULT_PORT);
    EXPECT_FALSE(Get([] { return GcPortalIsInitialized(); }));
    Run([] { GcApiPortalLogin(u"ada", u"pw", u""); });
    EXPECT_EQ(WaitForLogin().error, GC_PORTAL_LOGIN_NOT_STARTED);
    const std::vector<std::pair<const char16_t*, bool>> hosts = {
        {u"https://portal.example", true},
        {u"portal.example", true},
        {u"http://127.0.0.1", true},
        {u"http://localhost", true},
        {u"http://127.0.0.1.example", false},
        {u"portal.example/x?y", false},
        {u"https://", false},
        {u"portal example", false}};
    for (const auto& [host, usable] : hosts)
        EXPECT_EQ(Get([host = host] { return GcPortalInitialize(host, 0); }), usable)
            << std::string(host, host + std::char_traits<char16_t>::length(host));
}

// The HTTP layer itself refuses what could change a request (plain HTTP
// off loopback, a path with blanks, a header line break), and serves plain
// HTTP on loopback; its callback runs on the event context.
struct WebCall {
    uint32_t result = 99;
    uint32_t status = 0;
    std::string body;
    bool onContext = false;
};
WebCall s_webCall;
EventContext* s_webContext;

void OnWeb(uint32_t result, const GcWebReply* reply, uintptr_t) {
    WebCall call{result, reply ? reply->status : 0,
                 reply ? std::string(reinterpret_cast<const char*>(reply->body), reply->bytes) : "",
                 EventContextGetActive() == s_webContext};
    s_webCall = call;
}

TEST_F(GcPortalTest, WebLayerRefusesUnsafeRequestsAndServesLoopbackHttp) {
    s_webCall = WebCall{};  // an earlier run's answer is no answer to this one
    CPortalPeer plain({{"/plain", 200, "<Reply/>"}}, "", "");
    ASSERT_NE(plain.Port(), 0);
    Start(nullptr, GC_DEFAULT_PORT);
    s_webContext = m_h.context;
    auto request = [](const char* host, bool secure, uint16_t port, const char* path,
                      const char* header) {
        TArray<char> body;
        body.Append("secret", 6);
        const GcWebHeader headers[] = {{"Authorization", header}};
        const bool started =
            GcWebRequest(host, secure, GC_WEB_POST, port, path, headers, 1, &body, OnWeb, 0);
        EXPECT_EQ(body.Count(), 0u) << "the layer takes the body, started or not";
        return started;
    };
    EXPECT_FALSE(Get([&] { return request("portal.example", false, 80, "/x", "a"); }));
    EXPECT_FALSE(Get([&] { return request("127.0.0.1", true, 1, "/x y", "a"); }));
    EXPECT_FALSE(Get([&] { return request("127.0.0.1", true, 1, "/x", "a\r\nX-Evil: 1"); }));
    EXPECT_FALSE(Get([&] { return request("127.0.0.1/x", true, 1, "/x", "a"); }));
    const std::string path = std::string(CPortalPeer::BASE) + "/plain";
    EXPECT_TRUE(Get([&] { return request("127.0.0.1", false, plain.Port(), path.c_str(), ""); }));
    ASSERT_TRUE(WaitOn([] { return s_webCall.result != 99; }));
    EXPECT_EQ(s_webCall.result, GC_WEB_DONE);
    EXPECT_EQ(s_webCall.status, 200u);
    EXPECT_EQ(s_webCall.body, "<Reply/>");
    EXPECT_TRUE(s_webCall.onContext);
    const std::vector<PortalRequest> sent = plain.Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, "secret");
    EXPECT_EQ(sent[0].authorization, "") << "a header without a value is left out";
}

}  // namespace

namespace {

using GcPortalResultTest = CGcClientTest;

// A replayed portal result is outside input: one of the wrong size or with
// more aliases than a reply holds is refused with a line and ends no login;
// an alias without its end is cut at the alias's size.
TEST_F(GcPortalResultTest, DamagedRecordedResultsAreRefused) {
    Start(nullptr, GC_DEFAULT_PORT);
    const EventHandler target = EventPostTargetHandler(0x47635072);  // "GcPr"
    ASSERT_NE(target, nullptr);
    const auto replay = [target](const std::string& data) {
        std::vector<uint8_t> payload(sizeof(EventPostHdr) + data.size());
        const EventPostHdr hdr{0, 0, target, uint32_t(data.size()), 0};
        std::memcpy(payload.data(), &hdr, sizeof(hdr));
        std::memcpy(payload.data() + sizeof(hdr), data.data(), data.size());
        uint32_t stop = 0;
        const EventInfo info{EVENT_INFO_COPY, EVENT_POST, uint32_t(payload.size()), &stop, nullptr};
        target(&info, payload.data());
    };
    // operation, error words, kind, failed address, token ready, alias count
    const auto result = [](uint32_t operation, uint32_t count) {
        std::string out = Le({operation}) + std::string(8, '\0') + Le({0});
        out += std::string(sizeof(IoAddress), '\0') + Le({0, count});
        return out;
    };
    const std::string accounts = result(GC_PORTAL_OP_ACCOUNTS, 2);
    const std::string alias(sizeof(GcPortalAlias), 'x');
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"short", "abc"},
        {"aliases missing", accounts + alias},
        {"too many aliases", result(GC_PORTAL_OP_ACCOUNTS, GC_PORTAL_ALIASES_MAX + 1)},
    };
    CLogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Run([&] { replay(c.data); });
        EXPECT_TRUE(log.Contains(u"Portal result of ")) << "no line";
        log.DrainText();
    }
    Run([] {});
    EXPECT_TRUE(Posts(GC_NET_LOGIN).empty());

    // Two aliases, the second without its end: the choice is offered.
    Run([&] { replay(accounts + alias + alias); });
    ASSERT_TRUE(WaitForPost(GC_NET_LOGIN));
    TArray<GcPortalAlias> aliases;
    Run([&] { GcApiPortalGetAccounts(&aliases); });
    ASSERT_EQ(aliases.Count(), 2u);
    EXPECT_EQ(std::u16string(aliases[1].text).size(), GC_PORTAL_ALIAS_CHARS - 1);
}

}  // namespace
