// libFuzzer target: the character client's skill bars, skill inventory,
// attributes, professions and effects. The input is a sequence of the
// server's messages of these tables (each record filled the way the message
// layer hands it over), the player's requests on them and steps of the
// context's clock, in any order. After every step the tables keep their
// rules: bar skills are skill ids, ranks stay within their range, unspent
// points are not negative, known skills and effect lists ascend.
//
// Input: steps of [pick u8][fields...], the fields as GameRecordFuzz.h reads
// them; picks past the messages are player requests, then clock steps.
#include "fuzz/CharFuzz.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Vh/Char/CharData.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/CharMsgInt.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEffect.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Const/Const.h"

#include <vector>

namespace {

const uint32_t s_ids[] = {54,  55,  56,  57,  58,  59,  63,  64,  65,  66,  67,  68,  100,
                          101, 104, 105, 182, 183, 207, 208, 209, 210, 211, 214, 217, 218,
                          219, 220, 221, 222, 226, 227, 228, 229, 230, 231, 232, 248};
constexpr uint32_t IDS = sizeof(s_ids) / sizeof(s_ids[0]);
constexpr uint32_t REQUESTS = 6;
constexpr uint32_t AGENTS = 32;

PropContext* Setup() {
    PropContext* context = CharFuzz::CreateRunContext();
    PropContextSet(context);
    TimeUseContextClock(true);
    TimeStart(TIME_2001, 0xffff0000u);
    CharCliInstall();
    PropContextSet(nullptr);
    return context;
}

void Request(FuzzUtil::CInput& in, uint32_t request) {
    uint32_t agent = in.U8() % AGENTS;
    if (!agent)
        agent = 1;
    const uint32_t a = in.U8(), b = in.U8();
    switch (request) {
        case 0:
            CharCliAgentIncreaseAttrib(agent, a % CHAR_ATTRIBS);
            break;
        case 1:
            CharCliAgentDecreaseAttrib(agent, a % CHAR_ATTRIBS);
            break;
        case 2:
            CharCliSkillBarSetHotKey(agent, a % CHAR_SKILL_HOTKEYS, b % 32, in.U8() % 4);
            break;
        case 3:
            CharCliSkillBarSwap(agent, a % CHAR_SKILL_HOTKEYS, b % CHAR_SKILL_HOTKEYS);
            break;
        case 4: {
            const uint32_t skills[CHAR_SKILL_HOTKEYS] = {a % 32, b % 32, a % 7, b % 5, 1, 2, 1, 3};
            CharCliSkillBarSet(agent, in.U8() % 10, skills);
            break;
        }
        default:
            CharCliSkillBarUse(agent, a % CHAR_SKILL_HOTKEYS, b);
            CharCliSkillBarUseAgain(agent, a % CHAR_SKILL_HOTKEYS);
            break;
    }
}

void CheckTables() {
    for (uint32_t agent = 1; agent < AGENTS; ++agent) {
        for (uint32_t key = 0; key < CHAR_SKILL_HOTKEYS; ++key) {
            uint32_t skill = 0, copy = 0;
            CharCliSkillBarGetSkill(agent, key, &skill, &copy);
            FUZZ_CHECK(skill < SKILLS && copy < CHAR_SKILL_COPY_LIMIT);
            (void)CharCliSkillBarGetAdrenaline(agent, key);
            (void)CharCliSkillBarGetRechargeRemaining(agent, key);
            (void)CharCliSkillBarIsPending(agent, key);
        }
        uint32_t index = 0;
        while (const CharAttrib* attrib = CharCliAgentEnumListedAttribs(agent, &index))
            FUZZ_CHECK(attrib->baseValue <= CHAR_ATTRIB_RANK_MAX);
        FUZZ_CHECK(CharCliAgentGetAttribPointsAvail(agent) <= 0x7fffffffu);
        uint32_t last = 0;
        index = 0;
        while (const CharEffectTarget* target = CharCliAgentEnumEffectTargets(agent, &index)) {
            FUZZ_CHECK(index == 1 || target->buffId > last);
            last = target->buffId;
            (void)CharCliEffectGetRemainingMs(target);
        }
        last = index = 0;
        while (const CharEffectSource* source = CharCliAgentEnumEffectSources(agent, &index)) {
            FUZZ_CHECK(index == 1 || source->buffId > last);
            last = source->buffId;
        }
    }
    uint32_t cursor = 0, skill = 0, copies = 0, previous = 0;
    while (CharCliSkillEnumKnown(&cursor, &skill, &copies)) {
        FUZZ_CHECK(skill > previous && skill < SKILLS && copies);
        previous = skill;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PropContext* const s_context = Setup();
    CharFuzz::Run(
        s_context, data, size, s_ids, IDS,
        [](FuzzUtil::CInput& in, uint32_t pick) {
            if (pick < REQUESTS)
                Request(in, pick);
            else
                TimeAdvance(in.U8() * 100u);
        },
        CheckTables);
    return 0;
}
