// Character requests: the direction codes, the exact bytes each request
// puts on the game connection, the conditions that hold a request back
// (no character, a dead one, the wrong map, a point off the map) and the
// stop before a send, skill use with its reasons, position reports,
// heroes and mercenaries, purchases.
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include "Base/Rtl/Time.h"
#include "Engine/Map/MapServices.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Const/ConstSealedDeck.h"
#include "Vh/Const/ConstSkill.h"
#include "tests/TestUtil/Hex.h"

#include <functional>

namespace {

using Strings = std::vector<std::string>;
// The agent id that the fixture's server messages carry. Death, position and skill messages sent
// to it must reach the character made by CreateControlled, so the two ids have to agree.
constexpr uint32_t REQUEST_AGENT = 5;

// Goes by size() and not by a terminator, because request bytes are full of zeros. The leading ::
// is needed: inside this namespace a plain Hex would find this function itself and not the global
// one that takes a pointer and a length.
std::string Hex(const std::string& bytes) {
    return ::Hex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}  // the controlled character, at (100, 100)

// A point inside the test map. On the wire x 10.0 is 00002041, y 20.0 is 0000a041 and the plane 1
// is 01000000; the fourth member does not appear in the expected bytes.
const AgentPoint POINT{10.0f, 20.0f, 1, 0};

// Puts the client on a game map with an open area as the current map, so that a test starts with
// the map conditions met and takes away the one it is about. No character exists until a test
// calls Controlled().
class CharRequest : public CCharCliFixture {
protected:
    void SetUp() override {
        CCharCliFixture::SetUp();
        m_mission.playerId = 7;
        m_mission.map = MISSION_MAP_GAME;
        // The current map is a pointer to a member of this fixture, so it must be cleared again
        // before the fixture goes away; TearDown does that before anything else.
        MapSetCurrent(&m_map);
    }
    void TearDown() override {
        MapSetCurrent(nullptr);
        CCharCliFixture::TearDown();
    }
    // The controlled character, with what its creation sent taken.
    void Controlled() {
        // A fatal assertion in a helper leaves the helper and not the calling test, so a test goes
        // on even when the creation failed here.
        ASSERT_NE(CreateControlled(), nullptr);
        // Reading the sent bytes also removes them. Without this the messages of the creation
        // would show up in the first comparison a test makes.
        SentPlain();
    }
    // Kills the character the way the server does, with a status message, then drops whatever that
    // put on the connection and into the UI text, so that the next check sees the effects of the
    // following request alone.
    void Die() {
        Send({240, {REQUEST_AGENT, CHAR_STATUS_DEAD}});
        SentPlain();
        m_ui.TakeText();
    }
    // Takes the messages as it reads them: a second call without a request in between returns an
    // empty list. The tests rely on this to check one step at a time.
    std::vector<uint32_t> SentIds() {
        std::vector<uint32_t> ids;
        for (const NetPeerMsg& msg : Sent())
            ids.push_back(msg.id);
        return ids;
    }

    // Covers 0 to 8192 on both axes. The upper edge is already outside: a point with y 8192 is
    // expected to be refused.
    CMapOpenArea m_map{MapRectF{0.0f, 0.0f, 8192.0f, 8192.0f}};
};

TEST_F(CharRequest, DirectionCodesBySignOfTheAxes) {
    struct Row {
        float a, b;
        uint32_t code;
    };
    // The sign of the first value picks the group and the sign of the second the place in it:
    // positive gives 1, 2, 3 and negative 4, 5, 6 for a second value that is zero, negative,
    // positive. With a zero first value the codes are 7 and 8, and no direction at all falls back
    // to 1. Size plays no part: 0.25 and -3 give 2, as 1 and -1 do.
    const Row rows[] = {{1, -1, 2}, {1, 0, 1},  {1, 1, 3}, {-1, -1, 5}, {-1, 0, 4},
                        {-1, 1, 6}, {0, -1, 7}, {0, 0, 1}, {0, 1, 8},   {0.25f, -3, 2}};
    for (const Row& row : rows)
        EXPECT_EQ(CharCliMoveDirectionCode(row.a, row.b), row.code) << row.a << " " << row.b;
}

// ---------------------------------------------------------------------------
// The bytes of each request (u16 id, then the fields little-endian; a
// string or list as its u16 count and its elements).

struct BytesCase {
    std::string name;
    // Kept as a callable because the request has to run inside the test, once the fixture and the
    // character exist, and not when the table is built.
    std::function<void()> call;
    // The complete output of the call in lower-case hex, id included. An empty string means that
    // the call must send nothing.
    std::string hex;
    // googletest finds this overload by argument-dependent lookup and prints the case's name in
    // place of a dump of the object's bytes.
    friend void PrintTo(const BytesCase& c, std::ostream* out) {
        *out << c.name;
    }
};

class CharRequestBytes : public CharRequest, public ::testing::WithParamInterface<BytesCase> {};

// Compares the whole output, so a field too many, a wrong width or an extra message fails as
// surely as a wrong value.
TEST_P(CharRequestBytes, OnTheWire) {
    Controlled();
    GetParam().call();
    EXPECT_EQ(Hex(SentPlain()), GetParam().hex);
}

// Seven different values, so that the packing of message 56 can be read off: the first five go out
// as one byte each, the sixth as two bytes (0600) and the seventh as one byte (07).
const uint32_t s_emblem[7] = {1, 2, 3, 4, 5, 6, 7};
const uint32_t s_items[] = {3, 4};
// These arrays stand at namespace scope so that the captureless lambdas of the tables can use them
// and hand out pointers that stay valid while the tests run.
const uint32_t s_give[] = {7};
const uint32_t s_take[] = {8};
const float s_east[2] = {1.0f, 0.0f};

// In "Move", 3d00 is the id 61, 0000c842 is 100.0 for x and again for y, then come the plane 0,
// the floats 2.0 and 0.0, and a 1 that matches the direction code for the axes 1 and 0. Ids are
// written low byte first throughout. Some cases expect silence: a move told not to send, an empty
// hot key, no held item, and a discard of 256, which does not fit the single count byte, while 250
// goes out as fa.
INSTANTIATE_TEST_SUITE_P(
    Requests, CharRequestBytes,
    ::testing::Values(BytesCase{"Move", [] { CharCliRequestMove(s_east, 2.0f, 1.0f, 0.0f, true); },
                                "3d00"
                                "0000c842"
                                "0000c842"
                                "00000000"
                                "00000040"
                                "00000000"
                                "01000000"},
                      BytesCase{"MoveWithoutSend",
                                [] { CharCliRequestMove(s_east, 2.0f, 1.0f, 0.0f, false); }, ""},
                      BytesCase{"MoveTo",
                                [] {
                                    // 200.0 becomes 00004843, 300.0 becomes 00009643 and the plane
                                    // 2 becomes 02000000. The message ends there, so the point's
                                    // last member is not sent.
                                    CharCliRequestMoveTo({200.0f, 300.0f, 2, 0});
                                },
                                "3e00"
                                "00004843"
                                "00009643"
                                "02000000"},
                      BytesCase{"SyncPosition", [] { EXPECT_EQ(CharCliSyncPosition(), 0); },
                                "4700"
                                "0000c842"
                                "0000c842"
                                "00000000"},
                      BytesCase{"UseSkillOfAnEmptyHotKey",
                                [] { EXPECT_EQ(CharCliUseSkill(REQUEST_AGENT, 0, 9, 1), 1); }, ""},
                      BytesCase{"CharData", [] { EXPECT_EQ(CharCliSendCharData(3, "abc"), 1u); },
                                "4500"
                                "0300"
                                "616263"},
                      BytesCase{"Raw40", [] { CharCliSendRaw40(); }, "2800"},
                      BytesCase{"Msg38", [] { CharCliSendMsg38(9, 2); },
                                "2600"
                                "09000000"
                                "02"},
                      BytesCase{"Msg41", [] { CharCliSendMsg41(0x11223344); },
                                "2900"
                                "44332211"},
                      BytesCase{"Msg44", [] { EXPECT_EQ(CharCliSendMsg44(7), 0); },
                                "2c00"
                                "07000000"
                                "01"},
                      BytesCase{"Msg44Byte", [] { CharCliSendMsg44Byte(7, 3); },
                                "2c00"
                                "07000000"
                                "03"},
                      BytesCase{"DiscardItemCount", [] { CharCliDiscardItemCount(7, 250); },
                                "2c00"
                                "07000000"
                                "fa"},
                      BytesCase{"DiscardItemCountAboveAByte",
                                [] { CharCliDiscardItemCount(7, 256); }, ""},
                      BytesCase{"Msg46WithoutAHeldItem", [] { CharCliSendMsg46(); }, ""},
                      BytesCase{"Msg51", [] { CharCliSendMsg51(9); },
                                "3300"
                                "09000000"},
                      BytesCase{"Msg52", [] { CharCliSendMsg52(1, 2, s_items, 2); },
                                "3400"
                                "01000000"
                                "02"
                                "0200"
                                "03000000"
                                "04000000"},
                      BytesCase{"Msg53", [] { CharCliSendMsg53(1, 2, 3); },
                                "3500"
                                "01000000"
                                "02"
                                "03000000"},
                      BytesCase{"Msg54", [] { CharCliSendMsg54(1, u"ab", u"t"); },
                                "3600"
                                "01000000"
                                "0200"
                                "61006200"
                                "0100"
                                "7400"},
                      BytesCase{"Msg56", [] { CharCliSendMsg56(1, s_emblem); },
                                "3800"
                                "01000000"
                                "0102030405"
                                "0600"
                                "07"},
                      BytesCase{"Msg57", [] { CharCliSendMsg57(9, 1); },
                                "3900"
                                "09000000"
                                "01"},
                      BytesCase{"Msg59", [] { CharCliSendMsg59(5); },
                                "3b00"
                                "05000000"},
                      BytesCase{"Msg60", [] { CharCliSendMsg60(5); },
                                "3c00"
                                "05000000"},
                      BytesCase{"Msg63", [] { CharCliSendMsg63(9, 1); },
                                "3f00"
                                "09000000"
                                "01"},
                      BytesCase{"Msg72", [] { CharCliSendMsg72(POINT); },
                                "4800"
                                "00002041"
                                "0000a041"
                                "01000000"},
                      BytesCase{"Msg73", [] { CharCliSendMsg73(9); },
                                "4900"
                                "09000000"},
                      BytesCase{"Msg75", [] { CharCliSendMsg75(3); },
                                "4b00"
                                "03"},
                      BytesCase{"Msg76", [] { CharCliSendMsg76(1, 7, 5, s_give, 1, 6, s_take, 1); },
                                "4c00"
                                "01"
                                "01"
                                "05000000"
                                "0100"
                                "07000000"
                                "06000000"
                                "0100"
                                "08000000"},
                      BytesCase{"Msg78", [] { CharCliSendMsg78(1, u"hi"); },
                                "4e00"
                                "01"
                                "0200"
                                "68006900"},
                      BytesCase{"Msg81", [] { CharCliSendMsg81(9, 2); },
                                "5100"
                                "09000000"
                                "02"},
                      BytesCase{"Msg82", [] { CharCliSendMsg82(9, 0x100); },
                                "5200"
                                "09000000"
                                "00010000"},
                      BytesCase{"Msg83", [] { CharCliSendMsg83(4); },
                                "5300"
                                "04000000"},
                      BytesCase{"HeroAiMode", [] { CharCliHeroSetAiMode(9, 2); },
                                "1500"
                                "09000000"
                                "02000000"},
                      BytesCase{"HeroTarget", [] { CharCliHeroSetTarget(9, 10); },
                                "1600"
                                "09000000"
                                "0a000000"},
                      BytesCase{"HeroClearTarget", [] { CharCliHeroClearTarget(9); },
                                "1600"
                                "09000000"
                                "00000000"},
                      BytesCase{"AgentDropBundle", [] { CharCliAgentDropBundle(9); },
                                "1700"
                                "09000000"},
                      BytesCase{"HeroUseSkill", [] { CharCliHeroUseSkill(9, 7); },
                                "1900"
                                "09000000"
                                "07000000"},
                      BytesCase{"HeroFlag", [] { CharCliHeroFlag(9, POINT); },
                                "1a00"
                                "09000000"
                                "00002041"
                                "0000a041"
                                "01000000"},
                      BytesCase{"HeroFlagAll", [] { CharCliHeroFlagAll(POINT); },
                                "1b00"
                                "00002041"
                                "0000a041"
                                "01000000"},
                      BytesCase{"Vote", [] { CharCliVote(u"ab", 5); },
                                "c000"
                                "0200"
                                "61006200"
                                "05"},
                      BytesCase{"Callout", [] { CharCliSendCallout(3, 9); },
                                "2300"
                                "03"
                                "09000000"}),
    CharCaseName());

// ---------------------------------------------------------------------------
// Conditions

enum ENeed { EXISTS, ALIVE, ALIVE_STOP, GAME_MAP, GAME_MAP_EXISTS_STOP, IN_MAP_ALIVE };

// One request together with the condition it is held to. The test derives its expectations for
// four situations from the need alone, so a new request takes one more row and no new test code.
struct NeedCase {
    std::string name;
    std::function<void()> call;
    // EXISTS asks for a character, dead or alive. ALIVE asks for a living one, and ALIVE_STOP also
    // halts it first. GAME_MAP asks for the map alone, even without a character;
    // GAME_MAP_EXISTS_STOP adds the character and the halt. IN_MAP_ALIVE asks for a living
    // character and a point inside the map area, but works in an outpost too.
    ENeed need;
    // The message id in decimal, where the byte table has it in hex: 74 here is 4a00 there.
    uint32_t id;
    friend void PrintTo(const NeedCase& c, std::ostream* out) {
        *out << c.name;
    }
};

// Translates the need of a case into yes or no answers, one for each situation the test sets up. A
// value added to ENeed has to be considered in each of these helpers, as one they do not name
// counts as needing a character and nothing more.
class CharRequestNeeds : public CharRequest, public ::testing::WithParamInterface<NeedCase> {
protected:
    bool NeedsCharacter() const {
        return GetParam().need != GAME_MAP;
    }
    // The two kinds that need a game map are absent here on purpose: those requests are still
    // expected from a dead character.
    bool NeedsLife() const {
        const ENeed need = GetParam().need;
        return need == ALIVE || need == ALIVE_STOP || need == IN_MAP_ALIVE;
    }
    bool NeedsGameMap() const {
        return GetParam().need == GAME_MAP || GetParam().need == GAME_MAP_EXISTS_STOP;
    }
    bool Stops() const {
        return GetParam().need == ALIVE_STOP || GetParam().need == GAME_MAP_EXISTS_STOP;
    }
    // The request's own message when it was sent, else nothing.
    std::vector<uint32_t> Expect(bool sent) const {
        // An exact list and not a mere presence check, so a request that is sent twice or brings
        // another message along fails.
        return sent ? std::vector<uint32_t>{GetParam().id} : std::vector<uint32_t>{};
    }
};

TEST_P(CharRequestNeeds, SentOnlyWhenItsConditionsHold) {
    const NeedCase& c = GetParam();
    // The fixture has already set a game map, so the missing character is the only condition that
    // can hold the request back at this point.
    c.call();
    EXPECT_EQ(SentIds(), Expect(!NeedsCharacter())) << "without a controlled character";

    // From here the character stays for the rest of the test; the later steps change the map and
    // then its life, one at a time.
    Controlled();
    m_mission.map = MISSION_MAP_OUTPOST;
    c.call();
    EXPECT_EQ(SentIds(), Expect(!NeedsGameMap())) << "in an outpost";
    // Drops the UI text of the outpost call. A stop made there would otherwise be counted together
    // with the one expected on the game map.
    m_ui.TakeText();

    m_mission.map = MISSION_MAP_GAME;
    c.call();
    EXPECT_EQ(SentIds(), Expect(true)) << "alive on a game map";
    const Strings ui = m_ui.TakeText();
    // "0x4f" is the text that a stop leaves in the UI record. It is counted, and the list is not
    // compared as a whole, because a request may cause other UI text too.
    EXPECT_EQ(std::count(ui.begin(), ui.end(), "0x4f"), Stops() ? 1 : 0) << "stopped first";

    // Death comes last and the map is still a game map, so a request missing now is held back by
    // the character's state alone.
    Die();
    c.call();
    EXPECT_EQ(SentIds(), Expect(!NeedsLife())) << "dead";
}

// The arguments only have to be valid enough to pass a request's other checks; the exact bytes are
// the byte table's matter. Msg44, Msg44Byte and DiscardItem share the id 44, so they differ here
// by the function called.
INSTANTIATE_TEST_SUITE_P(
    Requests, CharRequestNeeds,
    ::testing::Values(
        NeedCase{"CharData", [] { CharCliSendCharData(1, "x"); }, EXISTS, 69},
        NeedCase{"Msg41", [] { CharCliSendMsg41(1); }, EXISTS, 41},
        NeedCase{"Raw40", [] { CharCliSendRaw40(); }, ALIVE, 40},
        NeedCase{"Msg52", [] { CharCliSendMsg52(1, 2, s_items, 2); }, ALIVE, 52},
        NeedCase{"Msg53", [] { CharCliSendMsg53(1, 2, 3); }, ALIVE, 53},
        NeedCase{"Msg54", [] { CharCliSendMsg54(1, u"a", u"b"); }, ALIVE, 54},
        NeedCase{"Msg56", [] { CharCliSendMsg56(1, s_emblem); }, ALIVE, 56},
        NeedCase{"Msg59", [] { CharCliSendMsg59(1); }, ALIVE, 59},
        NeedCase{"Msg60", [] { CharCliSendMsg60(1); }, ALIVE, 60},
        NeedCase{"Msg75", [] { CharCliSendMsg75(1); }, ALIVE, 75},
        NeedCase{"Msg76", [] { CharCliSendMsg76(1, 0, 5, s_give, 1, 6, s_take, 1); }, ALIVE, 76},
        NeedCase{"Msg78", [] { CharCliSendMsg78(1, u"a"); }, ALIVE, 78},
        NeedCase{"Msg83", [] { CharCliSendMsg83(1); }, ALIVE, 83},
        NeedCase{"Purchase",
                 [] { CharCliSendPurchase(1, 5, s_give, 1, nullptr, 6, s_take, 1, nullptr); },
                 ALIVE, 74},
        NeedCase{"Msg51", [] { CharCliSendMsg51(9); }, ALIVE_STOP, 51},
        NeedCase{"Msg57", [] { CharCliSendMsg57(9, 1); }, ALIVE_STOP, 57},
        NeedCase{"Msg63", [] { CharCliSendMsg63(9, 1); }, ALIVE_STOP, 63},
        NeedCase{"Msg73", [] { CharCliSendMsg73(9); }, ALIVE_STOP, 73},
        NeedCase{"Msg81", [] { CharCliSendMsg81(9, 1); }, ALIVE_STOP, 81},
        NeedCase{"Msg82", [] { CharCliSendMsg82(9, 1); }, ALIVE_STOP, 82},
        NeedCase{"Msg38", [] { CharCliSendMsg38(9, 1); }, GAME_MAP_EXISTS_STOP, 38},
        NeedCase{"Msg44", [] { CharCliSendMsg44(1); }, GAME_MAP, 44},
        NeedCase{"Msg44Byte", [] { CharCliSendMsg44Byte(1, 2); }, GAME_MAP, 44},
        NeedCase{"DiscardItem", [] { CharCliDiscardItem(1); }, GAME_MAP, 44},
        NeedCase{"HeroFlag", [] { CharCliHeroFlag(9, POINT); }, GAME_MAP, 26},
        NeedCase{"HeroFlagAll", [] { CharCliHeroFlagAll(POINT); }, GAME_MAP, 27},
        NeedCase{"Msg72", [] { CharCliSendMsg72(POINT); }, IN_MAP_ALIVE, 72},
        NeedCase{"MoveTo", [] { CharCliRequestMoveTo(POINT); }, IN_MAP_ALIVE, 62}),
    CharCaseName());

TEST_F(CharRequest, PointsOffTheMapAreNotSent) {
    Controlled();
    // Covers a coordinate below the lower edge, one exactly on the upper edge and one that is
    // AGENT_INF. Both requests that take a point of the map are tried with each.
    for (const AgentPoint& off : {AgentPoint{-1.0f, 5.0f, 0, 0}, AgentPoint{5.0f, 8192.0f, 0, 0},
                                  AgentPoint{AGENT_INF, 5.0f, 0, 0}}) {
        CharCliSendMsg72(off);
        CharCliRequestMoveTo(off);
    }
    // POINT itself is fine, as the condition cases show by sending it; taking the current map away
    // is what makes it unacceptable now.
    MapSetCurrent(nullptr);
    CharCliSendMsg72(POINT);
    // One check at the end covers all seven calls, since nothing has taken the sent messages in
    // between.
    EXPECT_TRUE(SentIds().empty()) << "no map, no point inside it";
}

TEST_F(CharRequest, AMoveTheMapRefusesStopsTheCharacter) {
    Controlled();
    m_ui.TakeText();
    // A move of length 0 leaves no step: the character is stopped, and the
    // server still hears of the request.
    const float nowhere[2] = {0.0f, 0.0f};
    // The last argument asks for the send. It is honoured although no step is possible, which is
    // why message 61 is expected next to the stop.
    CharCliRequestMove(nowhere, 1.0f, 0.0f, 0.0f, true);
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x4f"});
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{61});
    // A real move walks.
    CharCliRequestMove(s_east, 50.0f, 1.0f, 0.0f, false);
    // Empty text means that no stop was reported, in contrast to the refused move above.
    EXPECT_TRUE(m_ui.TakeText().empty());
    float destination[2];
    CharCliGetPlayerDestination(destination);
    // The destination is the position plus direction times length: x is 100 + 1 * 50 = 150, while
    // y stays at 100 because east has no y part.
    EXPECT_FLOAT_EQ(destination[0], 150.0f);
    EXPECT_FLOAT_EQ(destination[1], 100.0f);
}

TEST_F(CharRequest, PositionReportsOnlyAfterAMoveOfOneUnit) {
    // Without a character the result is 1, which a caller cannot tell from a plane number by the
    // value alone.
    EXPECT_EQ(CharCliSyncPosition(), 1) << "no character";
    Controlled();
    EXPECT_EQ(CharCliSyncPosition(), 0);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{71});
    EXPECT_EQ(CharCliGetLastSentPosition().x, 100.0f);

    // Moves the character by 0.5 on both axes, about 0.71 in a straight line, which is below one
    // unit, so no report goes out.
    Send({44, {REQUEST_AGENT, AgentMsgVec(100.5f, 100.5f), 0u}});
    EXPECT_EQ(CharCliSyncPosition(), 0) << "the plane, 0, and nothing sent";
    EXPECT_TRUE(SentIds().empty());
    // The distance is taken from the last position sent and not from the last one held: from (100,
    // 100) it is about 1.12 and a report is due, whereas from (100.5, 100.5) it would be just 0.5.
    Send({44, {REQUEST_AGENT, AgentMsgVec(101.0f, 100.5f), 0u}});
    EXPECT_EQ(CharCliSyncPosition(), 0);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{71});
    // The same point with a different plane. The change of plane is enough for a report without
    // any distance.
    Send({44, {REQUEST_AGENT, AgentMsgVec(101.0f, 100.5f), 2u}});
    EXPECT_EQ(CharCliSyncPosition(), 0) << "another plane";
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{71});
    // The call that sent the report returned 0 although the plane was 2; the repeat, with nothing
    // left to report, returns the plane. A 0 can therefore mean either "sent" or "plane 0".
    EXPECT_EQ(CharCliSyncPosition(), 2) << "the plane, nothing sent";
    EXPECT_TRUE(SentIds().empty());

    Die();
    EXPECT_LT(CharCliSyncPosition(), 0) << "dead";
    // The complement of the shifted status bit is negative, which keeps the dead result apart from
    // the planes, which are returned as zero or more.
    EXPECT_EQ(CharCliDeadResult(), int32_t(~(CHAR_STATUS_DEAD >> 4)));
}

TEST_F(CharRequest, TheControlledCharacterTurnsOnlyWhileAlive) {
    // Having no character gives the same 0 as a turn that was accepted; a dead character is the
    // case that returns something else.
    EXPECT_EQ(CharCliPlayerSetDirection(s_east), 0) << "no character";
    Controlled();
    CharCliPlayerSetTurnEnabled(true);
    EXPECT_TRUE(CharCliGetControlledChar()->Flags() & CCharBase::FLAG_TURN_ENABLED);
    const float north[2] = {0.0f, 1.0f};
    EXPECT_EQ(CharCliPlayerSetDirection(north), 0);
    // The turn is looked for after the delay has run out, with 50 ms to spare. Checking right
    // after the call would test the wrong moment.
    Run(CHAR_TURN_DELAY_MS + 50);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{64}) << "the turn is sent";
    CharCliPlayerSetTurnEnabled(false);
    EXPECT_FALSE(CharCliGetControlledChar()->Flags() & CCharBase::FLAG_TURN_ENABLED);
    Die();
    EXPECT_EQ(CharCliPlayerSetDirection(s_east), CharCliDeadResult());
}

// Compass strokes go out 16 points a message, each coordinate clamped to
// the 16 bits the message holds.
TEST_F(CharRequest, CompassStrokesGoInMessagesOfSixteenPoints) {
    // Twenty points make one full message and a rest of four. All but the first and the last are
    // zero, so a point that lands in the wrong place is easy to see.
    int32_t points[20][2] = {};
    points[0][0] = 40000;
    points[0][1] = -40000;
    points[19][0] = -3;
    points[19][1] = 7;
    // No character is created before this, so the strokes are expected to go out without one.
    CharCliCompassDrawSend(5, 20, points);
    const std::vector<NetPeerMsg> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    // One 32-bit word holds one point, which is why a message carries 16 words for 16 points and
    // the second one just 4.
    std::vector<uint32_t> first(16, 0), second(4, 0);
    first[0] = 0x80007fffu;  // x 32767 in the low half, y -32768 in the high
    // Point 19 is number 19 - 16 = 3 of the second message. Its x of -3 is fffd in the low half
    // and its y of 7 is 0007 in the high half.
    second[3] = 0x0007fffdu;
    // Both messages repeat the 5 passed as first argument, so the parts of a stroke can be
    // matched.
    EXPECT_EQ(sent[0], (NetPeerMsg{43, {5u, NetPeerWordArray(first)}})) << NetPeerDescribe(sent[0]);
    EXPECT_EQ(sent[1], (NetPeerMsg{43, {5u, NetPeerWordArray(second)}}))
        << NetPeerDescribe(sent[1]);
}

TEST_F(CharRequest, FacingAndTurnLockOfTheControlledCharacter) {
    // Starts from values that no facing has, so the zeros checked below prove that the call wrote
    // them.
    float facing[2] = {5.0f, 5.0f};
    CharCliControlledGetFacing(facing);
    EXPECT_EQ(facing[0], 0.0f) << "no character";
    EXPECT_EQ(facing[1], 0.0f);
    EXPECT_FALSE(CharCliIsTurnLocked());
    Controlled();
    const float south[2] = {0.0f, -1.0f};
    // The facing follows the move at once, even though this move is not sent and no time has
    // passed.
    CharCliRequestMove(south, 50.0f, 1.0f, 0.0f, false);
    CharCliControlledGetFacing(facing);
    EXPECT_NEAR(facing[0], 0.0f, 1e-6f);
    EXPECT_NEAR(facing[1], -1.0f, 1e-6f);
    // The last field switches the lock: 1 sets it and the 0 sent further down releases it.
    Send({160, {8u, REQUEST_AGENT, 0u, 1u}});
    EXPECT_TRUE(CharCliIsTurnLocked()) << "value event 8 holds the turn";
    Send({160, {8u, REQUEST_AGENT, 0u, 0u}});
    EXPECT_FALSE(CharCliIsTurnLocked());
}

TEST_F(CharRequest, AMarkerClickIsReportedWithItsId) {
    CharCliMarkerClick(9);
    const std::vector<NetPeerMsg> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 67u);
    EXPECT_EQ(sent[0].values.at(0).value, 9u);
}

TEST_F(CharRequest, HeroesJoinAndLeaveOnlyInAnOutpost) {
    // A refusal returns MISSION_MAP_GAME, the map the client is on, while success returns 0. The
    // map is checked before anything is sent, so the connection stays quiet.
    EXPECT_EQ(CharCliHeroAdd(5), MISSION_MAP_GAME);
    EXPECT_EQ(CharCliHeroKick(40), MISSION_MAP_GAME);
    EXPECT_TRUE(SentIds().empty());
    m_mission.map = MISSION_MAP_OUTPOST;
    EXPECT_EQ(CharCliHeroAdd(5), 0u);
    EXPECT_EQ(CharCliHeroKick(40), 0u) << "the kick takes every hero id";
    // Both ids go out as 16-bit numbers: hero 5 as 0500 in message 30 and hero 40 as 2800 in
    // message 31.
    EXPECT_EQ(Hex(SentPlain()),
              "1e00"
              "0500"
              "1f00"
              "2800");
}

TEST_F(CharRequest, MercenariesAreDressedAndReleased) {
    Controlled();
    // Puts hero 12 into the pool. The checks below use the result of CharCliHeroPoolFind without
    // testing it for null, so this message has to come first.
    Send({115, {12u, 3u, 1u, 2u, 3u, 4u, NetPeerWordArray({}), 5u, 0u}});
    m_ui.TakeText();
    // A recognisable value, set before the hire, so that the lookMode of the pool entry can be
    // traced back to it.
    m_av.playerSummaryWord = 0x77;
    m_mission.map = MISSION_MAP_OUTPOST;
    CharCliMercenaryHire(12, 2);
    EXPECT_EQ(CharCliHeroPoolFind(12)->lookMode, 0x77u);
    // The hire makes two messages in this order: 31 with the hero, then 86 with the hero and a
    // 32-bit value.
    EXPECT_EQ(Hex(SentPlain()),
              "1f00"
              "0c00"
              "5600"
              "0c00"
              "03000000");
    // The release is tried on a game map, where it still clears the look and disables the hero
    // locally but sends message 86 with 0 and nothing else.
    m_mission.map = MISSION_MAP_GAME;
    CharCliMercenaryRelease(12);
    EXPECT_EQ(CharCliHeroPoolFind(12)->lookMode, 0u);
    EXPECT_TRUE(CharCliHeroIsDisabled(12));
    EXPECT_EQ(Hex(SentPlain()),
              "5600"
              "0c00"
              "00000000")
        << "on a game map only the look is sent";
}

TEST_F(CharRequest, APurchaseOfWholeStacksGoesWithoutQuantities) {
    ItemCliInstall();
    ItemCliReset();
    Controlled();
    Send({350, {7u, 100u, 0u, 1u, 0u, 0u, 0u, 0u, 7u}});  // a stack of 1
    Send({354, {8u, 100u, 0u, 1u, 0u, 0u, 0u, 0u, 1u, 0u, 3u, CodedName(900), 0u}});
    // The quantity arrays below depend on item 8 being a stack of 3; with another size "whole"
    // would not be whole and the wrong message would be expected.
    ASSERT_EQ(ItemCliGetQuantity(8), 3u);
    const uint32_t items[] = {7, 8};
    // Quantities in the order of the items: 1 of 1 and 3 of 3 here, against 1 of 1 and 2 of 3 in
    // the next array. One partial stack is enough to change the message.
    const uint8_t whole[] = {1, 3};
    const uint8_t part[] = {1, 2};
    // (Only the plain bytes are looked at here: they keep their own cipher.)
    CharCliSendPurchase(1, 5, items, 2, whole, 6, s_take, 1, nullptr);
    EXPECT_EQ(Hex(SentPlain()),
              "4a00"
              "01"
              "05000000"
              "0200"
              "07000000"
              "08000000"
              "06000000"
              "0100"
              "08000000")
        << "every quantity is the whole stack";
    // Taking 2 of the 3 in item 8 switches from message 74 to 77, which has a quantity list after
    // each item list. The receive side was given no quantities, so a 1 is filled in for its single
    // item.
    CharCliSendPurchase(1, 5, items, 2, part, 6, s_take, 1, nullptr);
    EXPECT_EQ(Hex(SentPlain()),
              "4d00"
              "01"
              "05000000"
              "0200"
              "07000000"
              "08000000"
              "0200"
              "01"
              "02"
              "06000000"
              "0100"
              "08000000"
              "0100"
              "01");
    // Just the first entry of the last array counts, because the receive list has one item.
    // Passing it forces message 77 although the given stacks are whole, and their 1 and 3 must
    // then appear as they are.
    CharCliSendPurchase(1, 5, items, 2, whole, 6, s_take, 1, whole);
    const std::string both = Hex(SentPlain());
    EXPECT_EQ(both.substr(0, 4), "4d00") << "receive quantities are kept";
    EXPECT_EQ(both,
              "4d00"
              "01"
              "05000000"
              "0200"
              "07000000"
              "08000000"
              "0200"
              "01"
              "03"
              "06000000"
              "0100"
              "08000000"
              "0100"
              "01")
        << "so are the whole stacks' quantities, not sent as 1 each";
    ItemCliReset();
    ItemCliUninstall();
}

// ---------------------------------------------------------------------------
// Skill use

class CharRequestSkill : public CharRequest {
protected:
    // Builds a skill bar with one skill of each kind the tests need, picked from the skill table
    // by its properties and not by fixed ids. The bar positions 0 to 3 are the attack, the
    // special, the plain and the unusable skill.
    void SetUp() override {
        CharRequest::SetUp();
        // The clock is put under the test's control before the character is created, since a test
        // below compares a remaining recharge to the exact millisecond.
        TimeUseContextClock(true);
        TimeStart(TIME_2001, 100000);
        Controlled();
        // Skills flagged NO_STOP are left out here and for the plain skill: the attack test
        // expects a stop before the send, which such a skill would not show.
        m_attack = FindSkill([](const ConstSkill& s) {
            return s.type == CHAR_SKILL_TYPE_ATTACK && !(s.flags & CHAR_SKILL_FLAG_NO_STOP);
        });
        m_special = FindSkill([](const ConstSkill& s) { return ConstSkillIsSpecialType(s.type); });
        m_plain = FindSkill([](const ConstSkill& s) {
            return s.type != 0 && s.type != 17 && s.type != CHAR_SKILL_TYPE_ATTACK &&
                   !ConstSkillIsSpecialType(s.type) && !(s.flags & CHAR_SKILL_FLAG_NO_STOP);
        });
        // The chapter is fixed at 2 because the expected refusal is the chapter's bit, 1 << 2.
        m_unusable = FindSkill([](const ConstSkill& s) { return s.type == 17 && s.chapter == 2; });
        // Fills four positions and leaves position 4 empty, which the test of the refusals uses as
        // its empty hot key.
        Send({218,
              {REQUEST_AGENT, NetPeerWordArray({m_attack, m_special, m_plain, m_unusable}),
               NetPeerWordArray({0, 0, 0, 0}), 1u}});
        SentPlain();
        m_ui.TakeText();
    }
    void TearDown() override {
        // Undoes the clock before the base fixture is taken down, so the setting does not reach
        // the tests that follow.
        TimeUseContextClock(false);
        CharRequest::TearDown();
    }
    uint32_t m_attack = 0, m_special = 0, m_plain = 0, m_unusable = 0;
};

TEST_F(CharRequestSkill, AttacksGoAsMessage39AndOthersAs70) {
    EXPECT_EQ(CharCliUseSkill(REQUEST_AGENT, 0, 9, 1), 0);
    Strings ui = m_ui.TakeText();
    // Exactly two entries, and their order matters: the character is halted before the skill is
    // marked as pending.
    ASSERT_EQ(ui.size(), 2u);
    EXPECT_EQ(ui[0], "0x4f") << "stopped first";
    // Compares the first four characters because the entry goes on with details that are of no
    // interest here.
    EXPECT_EQ(ui[1].substr(0, 4), "0x5b") << "then the copy is pending";
    EXPECT_TRUE(CharCliSkillBarIsPending(REQUEST_AGENT, 0));
    std::vector<NetPeerMsg> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(NetPeerDescribe(sent[0]), "msg 39 { " + std::to_string(m_attack) + " 0 9 1 }");

    EXPECT_EQ(CharCliUseSkill(REQUEST_AGENT, 1, 9, 0), 0);
    ui = m_ui.TakeText();
    EXPECT_EQ(std::count(ui.begin(), ui.end(), "0x4f"), 0)
        << "a special skill does not stop the character";
    EXPECT_EQ(CharCliUseSkill(REQUEST_AGENT, 2, 9, 0), 0);
    // The messages of both calls are taken together: the special skill first, then the plain one,
    // for which the id is enough.
    sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(NetPeerDescribe(sent[0]), "msg 70 { " + std::to_string(m_special) + " 0 9 0 }");
    EXPECT_EQ(sent[1].id, 70u);
}

TEST_F(CharRequestSkill, ReasonsWhyNothingIsSent) {
    // A skill that cannot be used: its chapter's bit, or 1 in open and
    // sealed-deck missions.
    EXPECT_EQ(CharCliUseSkill(REQUEST_AGENT, 3, 9, 0), 1 << 2);
    // Runs through the mission ids below 900 and tries those that either predicate accepts. The
    // mission id stays at the last match afterwards, which the remaining steps do not depend on.
    for (uint32_t mission = 0; mission < 900; ++mission)
        if (ConstSealedDeckIsOpenMission(mission) || ConstSealedDeckIsMission(mission)) {
            m_mission.missionId = mission;
            EXPECT_EQ(CharCliUseSkill(REQUEST_AGENT, 3, 9, 0), 1) << mission;
        }
    EXPECT_EQ(CharCliUseSkill(REQUEST_AGENT, 4, 9, 0), 1) << "an empty hot key";
    // Starts a recharge of 3 seconds on the plain skill. The clock has not moved when the use is
    // tried, so the full 3000 ms are returned.
    Send({229, {REQUEST_AGENT, m_plain, 0u, 3u}});
    EXPECT_EQ(CharCliUseSkill(REQUEST_AGENT, 2, 9, 0), 3000) << "the recharge left";
    m_mission.map = MISSION_MAP_OUTPOST;
    // Position 0 holds a usable attack that is not recharging, so the map is the one thing left to
    // refuse it; the dead case below uses the same position for the same reason.
    EXPECT_EQ(CharCliUseSkill(REQUEST_AGENT, 0, 9, 0), CHAR_REQUEST_NOT_GAME_MAP);
    m_mission.map = MISSION_MAP_GAME;
    Die();
    EXPECT_EQ(CharCliUseSkill(REQUEST_AGENT, 0, 9, 0), CharCliDeadResult());
    EXPECT_LT(CharCliDeadResult(), 0);
    // Nothing has taken the messages since SetUp, so this covers all the refused uses above. The
    // pending check after it shows that a refusal leaves no copy behind either.
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(CharCliSkillBarIsPending(REQUEST_AGENT, 0));
}

TEST_F(CharRequestSkill, TemplateSearchWalksTheSkillTable) {
    const ConstSkill* row = ConstSkillGetData(m_plain);
    // Works out the answer by a plain scan, from id 1 up to but not including SKILLS, to compare
    // with the step-by-step search.
    std::vector<uint32_t> expected;
    for (uint32_t id = 1; id < SKILLS; ++id) {
        const ConstSkill* s = ConstSkillGetData(id);
        if (s->templateByte == 1 && s->chapter == row->chapter && s->profession == row->profession)
            expected.push_back(id);
    }
    // Without this, a search that finds nothing would match an empty expectation and the test
    // would pass without testing anything.
    ASSERT_FALSE(expected.empty());
    std::vector<uint32_t> found;
    // The index is the search's memory: it goes in as the last id tried, 0 at the start, and comes
    // back as the hit, so the same variable must be passed to each call.
    uint32_t index = 0, at = 0;
    while (CharCliSkillFindTemplate(row->chapter, row->profession, &index, &at)) {
        EXPECT_EQ(index, at);
        found.push_back(at);
    }
    // Compares the order as well, so the search has to deliver the ids ascending, with none
    // skipped or repeated.
    EXPECT_EQ(found, expected);
    EXPECT_EQ(index, SKILLS - 1) << "the last id tried";
}

}  // namespace
