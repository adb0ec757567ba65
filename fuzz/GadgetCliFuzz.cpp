// libFuzzer target: the gadget client's message handlers, through the gadget
// messages' stubs, together with the agent messages that create and remove
// gadget agents (of definition 2, of the inert definition 3 and of kinds
// that were never described). Each record is filled the way the message
// layer hands it over, so the handlers see any order of kinds, agents,
// props, team tokens and texts a server could send. After every step each
// live gadget answers its name and state, the kind table stays within its
// limit, and the props' team colouring takes any token.
//
// Input: steps of [message u8][fields...], the fields as GameRecordFuzz.h
// reads them; message indices past the list call the team colouring with
// the next byte as the team token.
#include "fuzz/CharFuzz.h"

#include "Base/Rtl/Str.h"
#include "Engine/Agent/AgentApi.h"
#include "Vh/AgentMsg/AgentMsg.h"
#include "Vh/Gadget/Cli/GadgetCli.h"
#include "Vh/Gadget/Gadget.h"

#include <vector>

namespace {

const uint32_t s_gadgetIds[] = {263, 264, 265, 267, 268, 269, 270,
                                271, 272, 273, 274, 275, 276, 277};
constexpr uint32_t GADGET_IDS = sizeof(s_gadgetIds) / sizeof(s_gadgetIds[0]);
// Agent messages: create, destroy.
const uint32_t s_agentIndex[] = {32 - AGENT_MSG_RECV_FIRST, 33 - AGENT_MSG_RECV_FIRST};
constexpr uint32_t AGENT_IDS = sizeof(s_agentIndex) / sizeof(s_agentIndex[0]);

void NoAdjust(HGrTexture, const float*) {}

PropContext* Setup() {
    PropContext* context = CharFuzz::CreateRunContext();
    PropContextSet(context);
    FUZZ_CHECK(AgentSetWorldDims(MapRectF{0.0f, 0.0f, 8192.0f, 8192.0f}));
    GadgetMsgInstall();
    GadgetCliInstall();
    GadgetCliSetTextureAdjustProc(NoAdjust);
    PropContextSet(nullptr);
    return context;
}

void CheckGadgets() {
    FUZZ_CHECK(GadgetCliGetKindCount() <= GADGET_CLI_KIND_LIMIT);
    for (uint32_t agent = 0; agent < 40; ++agent) {
        uint32_t def = 0;
        void* user = nullptr;
        if (!AgentGetDef(agent, &def, &user) || def != GADGET_CLI_AGENT_DEF) {
            FUZZ_CHECK(GadgetCliGetState(agent) == 0);
            continue;
        }
        if (const char16_t* name = GadgetCliGetName(agent))
            (void)StrLen(name);
        (void)GadgetCliGetState(agent);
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
        if (pick < GADGET_IDS) {
            const MsgRecvDef* def = CharMsgFindRecvDef(s_gadgetIds[pick]);
            FUZZ_CHECK(def);
            GameRecordFuzz::Make(in, *def, record);
            FUZZ_CHECK(CharMsgDispatch(record.data(), nullptr) == 1);
        } else if (pick < GADGET_IDS + AGENT_IDS) {
            const MsgRecvDef& def = AGENT_MSG_RECV[s_agentIndex[pick - GADGET_IDS]];
            GameRecordFuzz::Make(in, def, record);
            FUZZ_CHECK(def.handler(record.data(), nullptr) == 1);
        } else {
            GadgetCliTeamColor(nullptr, in.U8(), (pick & 1) != 0);
        }
        CheckGadgets();
    }
    AgentClearAll(true);
    GadgetMsgReset();
    FuzzUtil::DrainLog();
    PropContextSet(nullptr);
    return 0;
}
