// libFuzzer target: the character client's message handlers (players,
// classes, looks, pools, events, equipment, statistics, heroes and pets,
// morale, the observer and scores) together with the agent messages that
// create, remove, notify and re-team character agents. The input is a sequence of messages, each
// record filled the way the message layer hands it over, so the handlers and the per-character
// objects see any order of players, classes, looks, pools and agents the
// server could send; the world's clocks advance in between. After every
// message the lookups answer for every character agent, and the controlled
// character is a live player character of the player id.
//
// Input: steps of [message u8][fields...], the fields as GameRecordFuzz.h
// reads them; message indices past the list advance both clocks.
#include "fuzz/CharFuzz.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentApi.h"
#include "Vh/AgentMsg/AgentMsg.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/CharMsgInt.h"
#include "Vh/Char/Cli/CharBase.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharScore.h"

#include <vector>

namespace {

const uint32_t s_charIds[] = {60,  62,  86,  87,  88,  89,  90,  91,  113, 154, 155, 157, 159, 160,
                              162, 163, 170, 174, 176, 177, 240, 241, 242, 244, 53,  72,  92,  98,
                              99,  102, 109, 110, 111, 114, 115, 116, 117, 118, 119, 121, 130, 131,
                              135, 136, 137, 147, 156, 161, 164, 166, 167, 168, 169, 172, 173, 178,
                              179, 180, 190, 191, 193, 194, 233, 238, 239, 248};
constexpr uint32_t CHAR_IDS = sizeof(s_charIds) / sizeof(s_charIds[0]);
// Agent messages: create, destroy, notify, team token.
const uint32_t s_agentIndex[] = {32 - AGENT_MSG_RECV_FIRST, 33 - AGENT_MSG_RECV_FIRST,
                                 34 - AGENT_MSG_RECV_FIRST, 47 - AGENT_MSG_RECV_FIRST};
constexpr uint32_t AGENT_IDS = sizeof(s_agentIndex) / sizeof(s_agentIndex[0]);

// The world's context: current only during an input, so that the exit-time
// clean-up finds the default one.
PropContext* Setup() {
    PropContext* context = CharFuzz::CreateRunContext();
    PropContextSet(context);
    FUZZ_CHECK(AgentSetWorldDims(MapRectF{0.0f, 0.0f, 8192.0f, 8192.0f}));
    CharCliInstall();
    PropContextSet(nullptr);
    return context;
}

void CheckCharacters() {
    for (uint32_t agent = 1; agent < 40; ++agent) {
        uint32_t def = 0;
        void* user = nullptr;
        if (!AgentGetDef(agent, &def, &user) || def != CHAR_CLI_AGENT_DEF)
            continue;
        (void)CharCliAgentGetName(agent);
        (void)CharCliAgentGetLevel(agent);
        (void)CharCliAgentGetModel(agent);
        (void)CharCliAgentGetAllegiance(agent);
        uint32_t index = 0, composite = 0;
        while (CharCliCharacterEnumCompositeData(agent, &index, &composite)) {
        }
        if (CharCliGetControlledChar())
            for (uint32_t type = 0; type < CHAR_TARGET_TYPES; ++type)
                if (type != 17)
                    (void)CharCliAgentIsValidTarget(type, agent);
    }
    // Every active hero's pool record names its agent; the score sides end.
    unsigned index = 0;
    while (const CharHeroActive* active = CharCliHeroEnumActive(&index)) {
        const CharHeroData* hero = CharCliHeroPoolFind(active->hero);
        FUZZ_CHECK(hero && hero->agent == active->agent);
    }
    uint32_t cursor = 0;
    for (uint32_t sides = 0; CharCliScoreEnum(&cursor) || cursor < CharCliScoreSeriesCount();
         ++sides)
        FUZZ_CHECK(sides <= CHAR_SCORE_SIDES);
    FUZZ_CHECK(CharCliGetSoundCount() <= CHAR_SOUND_LIMIT);
    if (const CCharBase* self = CharCliGetControlledChar()) {
        FUZZ_CHECK(self->IsPlayer());
        FUZZ_CHECK(self->ClassId() == CHAR_CLASS_PLAYER_BASE + CharCliGetPlayerId());
        FUZZ_CHECK(AgentIsValid(self->Agent()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PropContext* const s_context = Setup();
    PropContextSet(s_context);
    FuzzUtil::CInput in(data, size);
    std::vector<uint8_t> record(MSG_MAX_BUFFER_SIZE);
    for (int steps = 0; in.Left() && steps < 512; ++steps) {
        const uint32_t pick = in.U8();
        if (pick < CHAR_IDS) {
            CharFuzz::Deliver(in, s_charIds[pick], record);
        } else if (pick < CHAR_IDS + AGENT_IDS) {
            const MsgRecvDef& def = AGENT_MSG_RECV[s_agentIndex[pick - CHAR_IDS]];
            GameRecordFuzz::Make(in, def, record);
            FUZZ_CHECK(def.handler(record.data(), nullptr) == 1);
        } else {
            const uint32_t ms = in.U8() * 10u;
            AgentSrvTime(ms);
            AgentAdvanceTime(ms);
        }
        CheckCharacters();
    }
    AgentClearAll(true);
    CharCliContextReset();
    FuzzUtil::DrainLog();
    PropContextSet(nullptr);
    return 0;
}
