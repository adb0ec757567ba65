// libFuzzer target: every receive handler of the mission client (the
// instance's life, its state, the interface's and the world's messages) on
// records as the message layer hands them over, in any order, with the
// outside world (network client, event system, archive, map world, agent
// view) quiet. After every message the context keeps its invariants: a
// mission id below MISSIONS or none, a map kind or none, the event text
// within its cap, the character name terminated.
//
// Input: steps of [pick u8][fields...], the fields as GameRecordFuzz.h reads
// them; the pick (mod the number of receive ids) chooses the message.
#include "fuzz/CharFuzz.h"

#include "Vh/Const/Const.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionClient.h"

#include <cstring>
#include <vector>

namespace {

const MissionCliHost s_quietHost{
    [](int32_t, uint32_t, uint32_t, int32_t, const char16_t*, const uint8_t*, const uint8_t*,
       uint32_t) {},
    [] {},
    [](uint32_t, uint32_t, const IoAddress&, uint32_t, uint32_t, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t) {},
    [](uint8_t out[16]) { memset(out, 0, 16); },
    [] { return 0u; },
    [] { return 0u; },
    [](int32_t) {},
    [](EventHandler) {},
    [](EventHandler) {},
    [](float, EventHandler, uint32_t) {},
    [](EventHandler, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t) { return 0u; },
    [](uint32_t, uint8_t*, uint32_t, uint32_t* count) {
        *count = 0;
        return false;
    },
    [](uint32_t, const void*, uint32_t) { return true; },
    [](uint32_t) {},
    [](uint32_t, uint32_t* lowest, uint32_t* highest) {
        *lowest = *highest = 0;
        return false;
    },
    [] { return true; },
    [] { return true; },
    [] {},
    [](float, int32_t) {},
    [](unsigned, const uint32_t*, uint32_t) {},
    [](void (*)(), uint32_t) {},
    [](void (*)()) {},
    [] {},
    [] { return false; },
};

PropContext* Setup() {
    PropContext* context = CharFuzz::CreateRunContext();
    MissionCliSetHost(&s_quietHost);
    MissionCliInstall();
    return context;
}

void Check() {
    const MissionCliContext* c = MissionCliGetContext();
    FUZZ_CHECK(c->m_missionId <= MISSIONS && c->m_ownMissionId <= MISSIONS);
    FUZZ_CHECK(c->map <= MISSION_MAPS && c->m_ownMap <= MISSION_MAPS);
    FUZZ_CHECK(c->m_eventText.Count() <= MISSION_EVENT_TEXT_MAX_CHARS);
    FUZZ_CHECK(c->m_districtInstance >= MISSION_NO_INSTANCE);
    bool ended = false;
    for (char16_t ch : c->m_characterName)
        ended = ended || !ch;
    FUZZ_CHECK(ended);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PropContext* const s_context = Setup();
    const CharMsgModuleTables& mission = CHAR_MSG_MODULE_TABLES[CHAR_MSG_MODULE_MISSION];
    std::vector<uint8_t> record(MSG_MAX_BUFFER_SIZE);
    CharFuzz::Run(
        s_context, data, size, nullptr, 0,
        [&](FuzzUtil::CInput& in, uint32_t pick) {
            const MsgRecvDef& def = mission.recv[pick % mission.recvCount];
            GameRecordFuzz::Make(in, def, record);
            FUZZ_CHECK(CharMsgDispatch(record.data(), nullptr) == 1);
        },
        Check);
    PropContextSet(s_context);
    MissionCliInstanceReset(MissionCliGetContext());
    PropContextSet(nullptr);
    return 0;
}
