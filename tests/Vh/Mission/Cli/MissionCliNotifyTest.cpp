// The mission client's messages to the interface and the world: every
// receive id of the mission range has a handler and takes its largest
// values, each message's effect with values in and out of range (one trace
// of host calls, sends, game UI messages, map world and agent view calls and
// the context values it changed), the event text collected in pieces, and
// the new character's send.
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionCliInt.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"
#include "tests/TestUtil/AgentView/AvCallLog.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/MapWorldLog.h"
#include "tests/TestUtil/Mission/MissionHostFake.h"
#include "tests/TestUtil/Mission/MissionRecord.h"
#include "tests/TestUtil/Narrow.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A coded text written as CodedToText reads it, without its terminator.
std::u16string Coded(const std::string& text) {
    // A u16string knows its own length, so a terminator left at the end would be sent as one more
    // character of a piece and would be counted in the sizes the 431 cases expect.
    std::u16string words = CodedFromText(text);
    EXPECT_FALSE(words.empty()) << text;
    words.pop_back();
    return words;
}

// Fixture that turns whatever one message causes into a list of text lines. Messages enter in two
// ways: m_conn.Deliver takes values through the connection and its message definitions, while Recv
// and Dispatch hand a finished record straight to the handler. Effects then compares the context
// with a Snapshot taken beforehand, so the snapshot must come first and the log must be drained
// before the message goes in.
class MissionCliNotify : public ::testing::Test {
protected:
    void SetUp() override {
        m_props = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        TimeUseContextClock(true);
        TimeStart(TIME_2001, 5000);
        // Registered for this suite alone, so that the travel tests' client
        // can register protocol 0 itself in the same process.
        MsgChannelUnregister(CHAR_MSG_PROTOCOL, 0);
        CharMsgRegister();
        CineMsgInstall();
        GadgetMsgInstall();
        MissionCliInstall();
        m_conn.Open(GameMsgPeerTables());
        FrameBroadcastRegister(TraceUi, this);
        // Drops what the set-up itself put in the host's trace, so that the first message of a
        // test is not charged with it.
        m_host.Take();
    }
    void TearDown() override {
        // Unregistered with the same function and user pointer as in SetUp, and before the
        // connection closes, so game UI messages raised by the shutdown no longer reach the
        // fixture. The property context goes last, and it is taken out of use before it is
        // destroyed.
        FrameBroadcastUnregister(TraceUi, this);
        m_conn.Close();
        MissionCliUninstall();
        MsgChannelUnregister(CHAR_MSG_PROTOCOL, 0);
        TimeUseContextClock(false);
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
    }

    // Game UI messages go into the host's trace, after the sends made so far.
    static void TraceUi(void* user, uint32_t msgId, uintptr_t p1, uintptr_t) {
        auto* self = static_cast<MissionCliNotify*>(user);
        // Sends wait in the connection until someone collects them. Collecting them here puts them
        // ahead of this UI line: for 394 the trace reads "send msg 138 { }" and then "ui 0x95".
        // Left to Effects alone, the send would come after it.
        self->TakeSends();
        // Numbers in the trace are relative to FRAME_MSG_GAME. Some message constants include that
        // base and others are already relative, which is why only some labels below subtract it. A
        // label in the wrong form never matches, and its message falls through to the default
        // line.
        const uint32_t n = msgId - FRAME_MSG_GAME;
        // Only the cases whose payload is a run of 32-bit values read through w. For other
        // messages p1 may be null or a plain number, such as the 12 that comes with 0xc5.
        const auto* w = reinterpret_cast<const uint32_t*>(p1);
        std::ostringstream line;
        line << "ui 0x" << std::hex << n << std::dec;
        switch (n) {
            case MISSION_UI_EVENT_TEXT - FRAME_MSG_GAME: {
                const auto* m = reinterpret_cast<const MissionUiMessageLine*>(p1);
                // The coded text is turned back into its readable form. An empty one prints as
                // nothing, which leaves the two spaces in "ui 0x29  null -1 ff00ff00".
                line << " " << CodedToText(m->text) << " " << (m->secondText ? "second" : "null")
                     << " " << m->seconds << " " << std::hex << m->colour;
                break;
            }
            case CHAR_MSG_UI_TEXT - FRAME_MSG_GAME:
                line << " " << CodedToText(reinterpret_cast<const char16_t*>(p1));
                break;
            case MISSION_UI_EVENT_NOTICE:
                line << " " << CodedToText(reinterpret_cast<const MissionUiText*>(p1)->text);
                break;
            case MISSION_UI_CREATED: {
                const auto* m = reinterpret_cast<const MissionUiCharacterCreated*>(p1);
                // Stream bases stick, so the key is printed in hex and the stream set back to
                // decimal for the value and the size. The data is a counted block, so its string
                // is built from the byte count instead of looking for a terminator.
                line << " {" << std::hex << m->key[0] << "," << m->key[1] << "," << m->key[2] << ","
                     << m->key[3] << std::dec << " \"" << Narrow(m->name) << "\" " << m->value
                     << " " << m->bytes << " \""
                     << std::string(reinterpret_cast<const char*>(m->data), m->bytes) << "\"}";
                break;
            }
            case MISSION_UI_CREATE_FAILED:
            case MISSION_UI_SERVER_VALUE:
            case MISSION_UI_SCORE_REMOVED - FRAME_MSG_GAME:
                line << " {" << w[0] << "}";
                break;
            case MISSION_UI_SERVER_FLAG:
                line << " {" << w[0] << ", " << w[1] << "}";
                break;
            case MISSION_UI_SUMMARY_REQUEST:
                line << " {" << w[0] << ", " << w[1] << ", " << w[2] << "}";
                break;
            default:
                // A nonzero parameter is printed as a decimal number. A message that passes a
                // pointer needs its own case above, because an address is not the same from run to
                // run and no expected line could match it.
                if (p1)
                    line << " p1=" << p1;
                break;
        }
        self->m_host.Log(line.str());
    }
    void TakeSends() {
        // Relies on Sent() giving out each message once; TraceUi and Effects both come through
        // here, and a message handed out twice would appear twice in the trace.
        for (const NetPeerMsg& msg : m_conn.Sent())
            m_host.Log("send " + NetPeerDescribe(msg));
    }

    // What the context shows of the messages' effects.
    struct Values {
        // The name is held as a string of its own, so the snapshot keeps the old name when a
        // message overwrites the one in the context.
        std::u16string name;
        int32_t instance;
        uint32_t instanceValue;
        bool itemStale;
        unsigned eventChars;
        uint32_t playerFlags;
        uint32_t connFlags;
    };
    static Values Snapshot() {
        const MissionCliContext* c = MissionCliGetContext();
        // Filled by position, in the order the fields are declared. Two neighbours of the same
        // type, such as playerFlags and connFlags, could be swapped without a compile error.
        return {c->m_characterName,     c->m_districtInstance, c->m_instanceValue, ItemCliIsStale(),
                c->m_eventText.Count(), c->playerFlags,        c->m_connFlags};
    }

    // Everything one message did: host calls and game UI messages in order,
    // then sends, map world and agent view calls, changed context values and
    // the number of log lines.
    std::vector<std::string> Effects(const Values& before) {
        // The remaining sends must be logged before the host's trace is taken on the next line, or
        // they would turn up in the effects of the next message.
        TakeSends();
        std::vector<std::string> out = m_host.Take();
        for (const std::string& line : m_map.Take())
            out.push_back("map " + line);
        for (const std::string& line : m_av.Take())
            out.push_back("av " + line);
        const Values after = Snapshot();
        // From here on only differences are reported: a message that writes the value already held
        // leaves no line. With 9 characters collected, a 379 that clears them gives "event text
        // 0", while a second 379 gives no such line.
        if (after.name != before.name)
            out.push_back("name \"" + Narrow(after.name.c_str()) + "\"");
        if (after.instance != before.instance)
            out.push_back("instance " + std::to_string(after.instance));
        if (after.instanceValue != before.instanceValue)
            out.push_back("instance value " + std::to_string(after.instanceValue));
        if (after.itemStale != before.itemStale)
            out.push_back("items stale");
        if (after.eventChars != before.eventChars)
            out.push_back("event text " + std::to_string(after.eventChars));
        // Says that some flag changed, not which one, so cases such as 366, 393 and 398 share the
        // same line.
        if (after.playerFlags != before.playerFlags || after.connFlags != before.connFlags)
            out.push_back("flags changed");
        if (const size_t lines = m_log.Drain().size())
            out.push_back("logged " + std::to_string(lines));
        return out;
    }
    // Bypasses the connection, so a test can give a handler a record with an impossible count or
    // an unterminated name. The result is expected to be 1 for refused messages too; a refusal
    // shows only as a logged line.
    std::vector<std::string> Dispatch(const std::vector<uint8_t>& record) {
        const Values before = Snapshot();
        m_log.Drain();
        EXPECT_EQ(CharMsgDispatch(record.data(), nullptr), 1u);
        return Effects(before);
    }
    std::vector<std::string> Recv(uint32_t id, const std::vector<MissionRecVal>& values) {
        return Dispatch(MissionRecord(id, values));
    }

    PropContext* m_props = nullptr;
    CMissionHostFake m_host;
    CMapWorldLog m_map;
    CAvCallLog m_av;
    CGameConn m_conn;
    CLogCapture m_log;
};

using Lines = std::vector<std::string>;

// A record of zeros for every receive id (all counts and texts empty) must
// reach a mission handler; the slots start out at a stand-in that notes
// which ids nobody took.
std::set<uint32_t> s_unhandled;
// Returns 1 like a real handler, so the dispatch result cannot reveal an unclaimed id; only the
// set does. The id is read from the first word of the record.
uint32_t Unhandled(const void* record, void*) {
    s_unhandled.insert(CharMsgRecU32(record, 0));
    return 1;
}

TEST_F(MissionCliNotify, EveryReceiveOfTheRangeHasAHandler) {
    const CharMsgModuleTables& mission = CHAR_MSG_MODULE_TABLES[CHAR_MSG_MODULE_MISSION];
    // The ids 366 to 433 inclusive make 68, so the table and the id loops in this test cover the
    // same range.
    ASSERT_EQ(mission.recvCount, 68u);
    MissionCliUninstall();
    for (uint32_t id = 366; id <= 433; ++id)
        CharMsgSetRecvHandler(id, Unhandled);
    MissionCliInstall();
    s_unhandled.clear();
    std::vector<uint8_t> record(MSG_MAX_BUFFER_SIZE);
    for (unsigned i = 0; i < mission.recvCount; ++i) {
        const uint32_t id = mission.recv[i].words[0];
        ASSERT_TRUE(id >= 366 && id <= 433) << id;
        std::fill(record.begin(), record.end(), 0);
        // The id goes in after the fill, which would otherwise wipe it. The buffer has the full
        // message size, so a handler finds zeros wherever its fields lie.
        memcpy(record.data(), &id, 4);
        EXPECT_EQ(CharMsgDispatch(record.data(), nullptr), 1u) << id;
    }
    EXPECT_EQ(s_unhandled, std::set<uint32_t>{});
    MissionCliUninstall();
    for (uint32_t id = 366; id <= 433; ++id)
        CharMsgSetRecvHandler(id, nullptr);
    MissionCliInstall();
}

// The largest values each definition admits, through the message layer:
// every message is taken (the connection stays) and refused at most once.
TEST_F(MissionCliNotify, EveryReceiveTakesItsLargestValues) {
    const CharMsgModuleTables& mission = CHAR_MSG_MODULE_TABLES[CHAR_MSG_MODULE_MISSION];
    // Nothing is reset between the messages, so each one also meets the state that the large
    // values before it left behind.
    for (unsigned i = 0; i < mission.recvCount; ++i) {
        const MsgRecvDef& def = mission.recv[i];
        m_log.Drain();
        EXPECT_EQ(m_conn.Deliver(def.words[0], GameMsgValues(def.words, def.count)), 1u)
            << def.words[0];
        EXPECT_LE(m_log.Drain().size(), 1u) << def.words[0];
    }
}

// A message of zeros and empty texts, with some fields given.
NetPeerValues Fields(uint32_t id, const std::vector<std::pair<unsigned, NetPeerValue>>& given) {
    const MsgRecvDef* def = CharMsgFindRecvDef(id);
    NetPeerValues values;
    // Word 0 of a definition is the id, so the fields start at 1. The indexes in given count
    // values, not words, and the two differ after a variable-length field. For an unknown id the
    // list stays empty.
    for (uint32_t i = 1; def && i < def->count; ++i) {
        const uint32_t word = def->words[i];
        const uint32_t n = MSG_FIELD_COUNT_GET(word);
        switch (MSG_FIELD_TYPE_GET(word)) {
            case MSG_FIELD_VECTOR2:
                values.push_back(std::vector<uint32_t>{0, 0});
                break;
            case MSG_FIELD_BYTES:
            case MSG_FIELD_BYTES_ALT:
                values.push_back(std::string(n, '\0'));
                break;
            case MSG_FIELD_STRING:
                values.push_back(std::u16string());
                break;
            case MSG_FIELD_VAR_COUNT:
                values.push_back(std::string());
                // A variable-length field takes two words of the definition but makes one value,
                // so its second word is skipped.
                ++i;
                break;
            case MSG_FIELD_STRUCT:
                values.push_back(0u);
                // Ends the loop: the words after a struct field describe its elements, and with a
                // count of 0 there are none to supply.
                i = def->count;
                break;
            default:
                values.push_back(0u);
                break;
        }
    }
    // Given values replace the defaults by position. An index past the last field throws from at()
    // instead of being dropped unnoticed.
    for (const auto& [index, value] : given)
        values.at(index) = value;
    return values;
}

// One message of every receive id, with values in range and out of range;
// a refused message changes nothing and is logged once.
TEST_F(MissionCliNotify, EachMessageInAndOutOfRange) {
    const std::u16string shown = Coded("1631(2=13)");
    const std::u16string plain = u"not coded";
    const std::u16string name = u"Iris Vale";
    // MISSIONS is one past the last mission id, so it is the smallest value that must be refused.
    const uint32_t none = MISSIONS;
    const uint32_t big = 0xffffffffu;
    struct Case {
        uint32_t id;
        std::vector<std::pair<unsigned, NetPeerValue>> given;
        Lines effects;
    };
    // Effects must match in full and in order; an empty list means the message neither did
    // anything visible nor logged. Several ids appear on both sides of a limit, such as 411 with
    // 22 and 23. The time of 399 arrives in thousandths: 1500 becomes 1.5, and 0xffffffff becomes
    // 4294967.295, printed as 4.29497e+06. For 404 only the value 2 gives {0, 1}; 1 and 255 both
    // give {0, 0}.
    const Case cases[] = {
        {366, {{0, 0x5u}}, {"ui 0x8c", "flags changed"}},
        {367, {}, {}},
        {368, {}, {"logged 1"}},
        {369, {{0, big}}, {"logged 1"}},
        {370, {{0, 7u}}, {"logged 1"}},
        {371, {{0, 7u}}, {"logged 1"}},
        {372, {{0, big}}, {"logged 1"}},
        {373, {{0, big}}, {"ui 0x116"}},
        {374, {{0, big}}, {}},
        {375, {{0, big}}, {}},
        {376, {}, {}},
        {377, {{0, big}}, {}},
        {378, {{0, 1u}}, {"ui 0x29  null -1 ff00ff00"}},
        {378, {}, {"ui 0x29  null -1 ffff0000"}},
        {379, {}, {"ui 0xa2 "}},
        {380, {{0, 1u}, {3, 4u}}, {"logged 1"}},
        {381, {{0, name}}, {"name \"Iris Vale\""}},
        {382, {}, {}},
        {383, {{0, 5u}}, {}},
        {384, {{0, plain}}, {"logged 1"}},
        {385, {{0, 5u}}, {}},
        {386, {{0, plain}}, {}},
        {387, {{0, std::u16string(u"MsgQueueFlushMs")}, {1, 40u}}, {}},
        {388, {{0, std::u16string(u"key")}, {1, plain}}, {"logged 1"}},
        {388, {{0, std::u16string(u"key")}, {1, shown}}, {}},
        {389, {{0, std::u16string(u"key")}, {1, 1u}}, {}},
        {390, {}, {}},
        {391, {{0, 9u}}, {}},
        {392,
         {{1, name}, {2, 7u}, {3, std::string("ab")}},
         {"ui 0x96 {0,0,0,0 \"Iris Vale\" 7 2 \"ab\"}"}},
        {393, {}, {"flags changed"}},
        {394, {}, {"send msg 138 { }", "ui 0x95"}},
        {395, {{0, 0xdeadu}}, {"ui 0x97 {57005}"}},
        {396, {{0, 255u}}, {"ui 0x99 {255}"}},
        {397, {{0, 0xffffu}}, {}},
        {398, {}, {"timerAdd 60 0", "flags changed"}},
        {399, {{0, 3u}, {1, 7u}, {2, 1500u}}, {"map EnvFade 3 7 1.5"}},
        {399, {{0, 0xffffu}, {2, big}}, {"map EnvFade 65535 0 4.29497e+06"}},
        {400, {{0, 255u}}, {}},
        {401, {{0, none}}, {"logged 1"}},
        {402, {{0, 0xffffu}, {5, plain}}, {"logged 1"}},
        {403, {{0, 1u}, {1, 2u}}, {}},
        {404, {{0, 2u}}, {"ui 0x9a {0, 1}"}},
        {404, {{0, 1u}}, {"ui 0x9a {0, 0}"}},
        {404, {{0, 255u}}, {"ui 0x9a {0, 0}"}},
        {405, {}, {"logged 1"}},
        {409, {{1, none}}, {"logged 1"}},
        {409, {{2, 2u}}, {"logged 1"}},
        {409, {{3, 0x80000000u}}, {"logged 1"}},
        {409, {{3, big}}, {"logged 1"}},
        {410, {{0, 250u}, {1, 3u}}, {"setServerPerf 250 3"}},
        {410, {{0, 1u}, {1, 0x80000000u}}, {"logged 1"}},
        {411, {{0, 22u}}, {"av MusicTheme 22"}},
        {411, {{0, 23u}}, {}},
        {412, {{0, shown}}, {"ui 0xaa 1631(2=13)"}},
        {412, {{0, plain}}, {"logged 1"}},
        {413, {{0, 9u}}, {}},
        {414, {}, {"ui 0x10f"}},
        {416, {{0, 40u}}, {"logged 1"}},
        {417, {{0, 40u}}, {"logged 1"}},
        {418, {{0, 40u}}, {"logged 1"}},
        {419, {{0, 40u}}, {"logged 1"}},
        {420, {{1, none}}, {"logged 1"}},
        {420, {{3, 0x80000000u}, {6, 0x1234u}}, {"logged 1"}},
        {421, {{3, none}}, {"logged 1"}},
        {422, {{0, 1u}, {3, plain}}, {"logged 1"}},
        {423, {{0, 1u}}, {"ui 0xb2 {1}"}},
        {424, {{0, 1u}}, {}},
        {425, {{0, 1u}}, {}},
        {426,
         {{0, 0u}},
         {"map Fireworks 0x1026d89 0x1043f75 0x10082f0 0x1043f75 0x1043f75 0x1026d95 mode 0"}},
        {426,
         {{0, 1u}},
         {"map Fireworks 0x1026d89 0x1043f75 0x10082f0 0x1043f75 0x1043f75 0x1026d95 mode 1"}},
        {426, {{0, 2u}}, {"map FireworksStop"}},
        {426, {{0, 3u}}, {}},
        {426, {{0, 255u}}, {}},
        {427, {{0, 42u}}, {"instance value 42", "items stale"}},
        {428, {{0, 4u}}, {"logged 1"}},
        {429, {{0, 4u}, {1, 7u}, {5, std::u16string(u"red")}}, {}},
        {430, {{0, 4u}}, {"logged 1"}},
        {431, {{0, shown}}, {"event text " + std::to_string(shown.size())}},
        {431, {{0, plain}}, {"event text " + std::to_string(plain.size())}},
        {432, {{0, 12u}}, {"ui 0xc5 p1=12", "instance 12"}},
        {432, {{0, 0x80000000u}}, {"logged 1"}},
        {433, {{0, 65535u}, {1, 255u}, {2, big}}, {"ui 0x9b {65535, 255, 4294967295}"}},
    };
    std::set<uint32_t> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        seen.insert(c.id);
        const Values before = Snapshot();
        m_log.Drain();
        EXPECT_EQ(m_conn.Deliver(c.id, Fields(c.id, c.given)), 1u);
        EXPECT_EQ(Effects(before), c.effects);
        // Puts the instance state back so that a case does not build on the one before: both 431
        // cases expect just their own length, not the sum. What the reset itself traces or sends
        // is thrown away by the next two lines.
        MissionCliInstanceReset(MissionCliGetContext());
        m_host.Take();
        m_conn.Sent();
    }
    // The manifest messages have their own tests (MissionManifestTest.cpp).
    for (uint32_t id = 366; id <= 433; ++id) {
        if (id != 406 && id != 407 && id != 408 && id != 415) {
            EXPECT_TRUE(seen.count(id)) << "no case for " << id;
        }
    }
}

// The character the server made, with its summary; a summary longer than its
// room or a name without its end are refused before anything is shown.
TEST_F(MissionCliNotify, CharacterCreatedCarriesItsSummary) {
    const Values before = Snapshot();
    // The length 16 is needed because the literal contains zero bytes; without it the string would
    // end after its first byte. Read as little-endian words the key is 1, 2, 3, 4. In the expected
    // line the first 7 is the given value and the second the length of "summary".
    ASSERT_EQ(m_conn.Deliver(392, {std::string("\x01\0\0\0\x02\0\0\0\x03\0\0\0\x04\0\0\0", 16),
                                   std::u16string(u"Iris Vale"), 7u, std::string("summary")}),
              1u);
    EXPECT_EQ(Effects(before), Lines{"ui 0x96 {1,2,3,4 \"Iris Vale\" 7 7 \"summary\"}"});

    // Mirrors the record the handler reads: offsets 0, 4, 20, 60, 64 and 68, 1092 bytes in all
    // with no padding. A change to the field sizes of 392 has to be repeated here.
    struct Raw {
        uint32_t id = 392;
        uint8_t key[16] = {};
        char16_t name[20] = {};
        uint32_t value = 0;
        uint32_t bytes = 0;
        uint8_t data[1024] = {};
    };
    std::vector<uint8_t> record(MSG_MAX_BUFFER_SIZE);
    Raw raw;
    raw.bytes = 1025;
    memcpy(record.data(), &raw, sizeof(raw));
    EXPECT_EQ(Dispatch(record), Lines{"logged 1"});
    // The size is valid again, so the name alone can cause the second refusal: all 20 units are
    // filled and no terminator is left.
    raw.bytes = 1;
    std::fill(std::begin(raw.name), std::end(raw.name), u'x');
    memcpy(record.data(), &raw, sizeof(raw));
    EXPECT_EQ(Dispatch(record), Lines{"logged 1"});
}

// Pieces of an event text are joined until 378 or 379 ends it; it is shown
// once and gone afterwards. A piece beyond the cap and a text that is no
// well-formed coded text are refused.
TEST_F(MissionCliNotify, EventTextIsJoinedFromPiecesAndEnds) {
    const std::u16string whole = Coded("1631(2=13,7=\"a literal long enough to split\")");
    // The cut falls inside the coded text, so neither piece can be shown alone and only the joined
    // text passes.
    const std::u16string head = whole.substr(0, 9);
    const std::u16string tail = whole.substr(9);
    Recv(431, {head});
    Recv(431, {tail});
    EXPECT_EQ(Recv(379, {}), (Lines{"ui 0xa2 " + CodedToText(whole.c_str()), "event text 0"}));
    EXPECT_EQ(Recv(379, {}), Lines{"ui 0xa2 "}) << "nothing is left of it";

    Recv(431, {head});
    Recv(431, {tail});
    EXPECT_EQ(Recv(378, {1u}), (Lines{"ui 0x29 " + CodedToText(whole.c_str()) + " null -1 ff00ff00",
                                      "event text 0"}));

    EXPECT_EQ(Recv(431, {head}), Lines{"event text 9"});
    // A refused text is dropped as well: the count falls from 9 to 0, so the broken half cannot
    // spoil the next text.
    EXPECT_EQ(Recv(378, {0u}), (Lines{"event text 0", "logged 1"})) << "half a coded text";

    const std::u16string piece(121, u'x');
    unsigned held = 0;
    // Fills up with whole pieces as far as the cap allows, so that exactly one more piece must
    // exceed it.
    while (held + piece.size() <= MISSION_EVENT_TEXT_MAX_CHARS) {
        Recv(431, {piece});
        held += unsigned(piece.size());
    }
    EXPECT_EQ(MissionCliGetContext()->m_eventText.Count(), held);
    // No "event text" line is expected, which shows that the refused piece leaves the collected
    // text as it was.
    EXPECT_EQ(Recv(431, {piece}), Lines{"logged 1"}) << "beyond the cap";
    // The run of x is no coded text, so ending it logs a refusal and shows nothing, yet still
    // empties the buffer.
    EXPECT_EQ(Recv(379, {}), (Lines{"event text 0", "logged 1"}));
}

// 139 carries the name in its 20-unit slot with its end: at most 19
// characters go out.
TEST_F(MissionCliNotify, NewCharacterNameIsCutToItsSlot) {
    // None of the bytes is zero, so the plain literal compared below holds all eight.
    const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    MissionCliSendNewCharacter(u"Iris Vale", block, 9);
    MissionCliSendNewCharacter(u"Abcdefghijklmnopqrstuvwxyz", block, 0xffffffffu);
    // Fetched once and kept, since collecting the sends empties the connection's list.
    const std::vector<NetPeerMsg> sent = m_conn.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, 139u);
    EXPECT_EQ(sent[0].values.at(0), NetPeerValue(std::u16string(u"Iris Vale")));
    EXPECT_EQ(sent[0].values.at(1), NetPeerValue(std::string("\x01\x02\x03\x04\x05\x06\x07\x08")));
    EXPECT_EQ(sent[0].values.at(2), NetPeerValue(9u));
    // Of the 26 letters, a to s remain: 19 characters, with the slot's twentieth unit left for the
    // terminator. The value after the name still arrives whole.
    EXPECT_EQ(sent[1].values.at(0), NetPeerValue(std::u16string(u"Abcdefghijklmnopqrs")));
    EXPECT_EQ(sent[1].values.at(2), NetPeerValue(0xffffffffu));
}

}  // namespace
