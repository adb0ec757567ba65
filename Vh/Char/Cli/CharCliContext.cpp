// The character client's context, its installation in the game protocol,
// the receive dispatch, the identity of the controlled character and the
// helpers shared by the handlers. See Vh/Char/Cli/CharCli.h.
#include "Vh/Char/Cli/CharBase.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharCliInt.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Mission/MissionCli.h"

#include <cstring>

using namespace CharClient;

namespace {

void* ContextCreate() {
    return PropObjectCreate<CharCliContext>();
}
void ContextDestroy(void* object) {
    if (!object)
        return;
    auto* context = static_cast<CharCliContext*>(object);
    // Objects still alive belong to agents of a world that outlives us only
    // in tests; they forget the context.
    for (CCharBase* character : context->charList)
        character->DetachFromList();
    context->charList.Trim(0);
    PlayersReset(context);
    ClearTasks(context);
    EventsReset(context);
    FreeText(context->playerName);
    PropObjectDestroy<CharCliContext>(object);
}
const TPropModule<PROP_SLOT_CHAR, ContextCreate, ContextDestroy> s_propModule;

// 91 and 242: the context's own words; 248: an agent forgotten.
bool ContextRecv(uint32_t msgId, const CharMsgArg* args, unsigned count) {
    if (count < 1)
        return false;
    CharCliContext* context = CharCliGetContext();
    switch (msgId) {
        case 91:
            context->clientFlags = args[0].u;
            return true;
        case 242:
            context->playerTeamToken = args[0].u;
            return true;
        case 248:
            AgentForgotten(args[0].u);
            return true;
        default:
            return false;
    }
}

// Tables indexed by agent id: grown with fresh records on write, read
// without growing.
template <class T>
T& GrowByAgent(TArray<T>& table, uint32_t agent, const T& fresh) {
    ASSERT_TEXT(agent < AGENT_MAX_ID, "an agent id inside its limit");
    if (table.Count() <= agent) {
        const unsigned old = table.Count();
        table.SetCount(agent + 1);
        for (unsigned i = old; i <= agent; ++i)
            table[i] = fresh;
    }
    return table[agent];
}
template <class T>
T* FindByAgent(TArray<T>& table, uint32_t agent) {
    return agent < table.Count() ? &table[agent] : nullptr;
}

}  // namespace

namespace CharClient {

CharCliContext* CharCliGetContext() {
    auto* context = static_cast<CharCliContext*>(PropGet(PROP_SLOT_CHAR));
    if (!context) {
        // The default context has no objects until a module asks.
        context = static_cast<CharCliContext*>(ContextCreate());
        PropSet(PROP_SLOT_CHAR, context);
    }
    return context;
}

void Broadcast(uint32_t n, uintptr_t p1) {
    FrameBroadcastMsg(FRAME_MSG_GAME + n, p1, 0);
}

void Refuse(uint32_t msgId, const char* reason, uint32_t value) {
    LogMsg(LOG_ERROR, "Character message %u refused: %s (%u)", msgId, reason, value);
}

float ArgFloat(const CharMsgArg& arg) {
    if (arg.kind == CharMsgArg::F32)
        return arg.f;
    float f;
    memcpy(&f, &arg.u, 4);
    return f;
}

void RefuseAgent(uint32_t agent, const char* reason, uint32_t value) {
    LogMsg(LOG_ERROR, "Character agent %u: %s (%#x)", agent, reason, value);
}

bool AgentIdValid(uint32_t msgId, uint32_t agent) {
    if (agent && agent < AGENT_MAX_ID)
        return true;
    Refuse(msgId, "agent id out of range", agent);
    return false;
}

CCharBase* FindChar(uint32_t agent) {
    uint32_t def = 0;
    void* user = nullptr;
    if (!agent || !AgentGetDef(agent, &def, &user) || def != CHAR_CLI_AGENT_DEF)
        return nullptr;
    return static_cast<CCharBase*>(user);
}

CCharBase* RequireChar(uint32_t agent) {
    uint32_t def = 0;
    void* user = nullptr;
    ASSERT_TEXT(AgentGetDef(agent, &def, &user), "result");
    ASSERT_TEXT(def == CHAR_CLI_AGENT_DEF, "targetDef == VH_AGENTDEF_CHAR");
    ASSERT_TEXT(user, "a character agent has its object");
    return static_cast<CCharBase*>(user);
}

PlayerEntry& GrowPlayer(uint32_t playerId) {
    ASSERT_TEXT(playerId < CHAR_CLI_PLAYER_ID_LIMIT, "a player id inside its limit");
    TArray<PlayerEntry>& players = CharCliGetContext()->playerArray;
    if (players.Count() <= playerId)
        players.SetCount(playerId + 1);
    return players[playerId];
}

PlayerEntry* FindPlayer(uint32_t playerId) {
    TArray<PlayerEntry>& players = CharCliGetContext()->playerArray;
    return playerId < players.Count() ? &players[playerId] : nullptr;
}

AgentLook& GrowLook(uint32_t agent) {
    return GrowByAgent(CharCliGetContext()->lookArray, agent, AgentLook{});
}

AgentLook* FindLook(uint32_t agent) {
    return FindByAgent(CharCliGetContext()->lookArray, agent);
}

CharAgentState& GrowAgentState(uint32_t agent) {
    return GrowByAgent(CharCliGetContext()->agentStateArray, agent,
                       CharAgentState{{CHAR_POOL_FRESH, CHAR_POOL_FRESH, CHAR_POOL_FRESH}, 0});
}

CharAgentState* FindAgentState(uint32_t agent) {
    return FindByAgent(CharCliGetContext()->agentStateArray, agent);
}

MonsterClass* FindMonster(uint32_t index) {
    TArray<MonsterClass>& monsters = CharCliGetContext()->monsterArray;
    return index < monsters.Count() && monsters[index].defined ? &monsters[index] : nullptr;
}

const Display* FindDisplay(uint32_t agent) {
    return SortedFind(CharCliGetContext()->displayArray, agent, ByAgent);
}

void FreeText(char16_t*& text) {
    MemFree(text);
    text = nullptr;
}

const char16_t* OwnedText(const char16_t* text) {
    static constexpr char16_t s_empty[1] = {0};
    return text && text[0] ? text : s_empty;
}

void SetText(char16_t*& text, const char16_t* value) {
    const size_t chars = value ? std::char_traits<char16_t>::length(value) : 0;
    char16_t* copy = static_cast<char16_t*>(MEM_ALLOC(2 * (chars + 1), 0));
    if (chars)
        memcpy(copy, value, 2 * chars);
    copy[chars] = 0;
    FreeText(text);
    text = copy;
}

bool ServerTextValid(const char16_t* text) {
    if (TextValidateCoded(text))
        return true;
    LogMsg(LOG_ERROR, "Invalid coded string received from server");
    return false;
}

void AgentForgotten(uint32_t agent) {
    CharCliContext* context = CharCliGetContext();
    context->attribs.Remove(agent);
    context->buffs.Remove(agent);
    context->professions.Remove(agent);
    EventsForgetAgent(agent);  // its bar, hero or pet and agent value
}

void ClearTasks(CharCliContext* context) {
    for (TaskEntry& task : context->taskArray)
        FreeText(task.text);
    context->taskArray.Trim(0);
}

}  // namespace CharClient

// ---------------------------------------------------------------------------
// Installation and dispatch

namespace {

// The names of the player-id tags of texts shown in the chat. The ids come
// from texts a server may have built, so an id with class bits (which the
// player getters refuse as a caller's fault) has no name here.
const char16_t* ChatPlayerName(uint32_t playerId) {
    return (playerId & CHAR_CLASS_BASE_MASK) ? nullptr : CharCliPlayerGetCodedName(playerId);
}

}  // namespace

void CharCliInstall() {
    AgentDefine(CHAR_CLI_AGENT_DEF, &CharCliCharFactory);
    CharMsgSetClient(CHAR_MSG_CLIENT_CHARACTER, &CharCliRecv, nullptr);
    CommCliSetNameProc(&ChatPlayerName);
}

void CharCliUninstall() {
    CharMsgSetClient(CHAR_MSG_CLIENT_CHARACTER, nullptr, nullptr);
    CommCliSetNameProc(nullptr);
}

namespace {

// The handler families, asked in turn; each takes the ids it knows.
using RecvProc = bool (*)(uint32_t msgId, const CharMsgArg* args, unsigned count);
const RecvProc s_recvProcs[] = {
    ContextRecv,     // client flags, team token, forgotten agents
    PlayerRecv,      // players, classes, looks, displays
    HeroRecv,        // heroes and pets
    ScoreRecv,       // morale, observer, scores
    EventRecv,       // agent events, equipment, statistics, sounds
    SkillRecv,       // skill bars and the skill inventory
    AttribRecv,      // attributes and professions
    EffectRecv,      // effects
    AgentStateRecv,  // status and pools
    QuestRecv,       // quests, markers, progress bits, the explored map
    TextRecv,        // server texts, speech, dialogs
    NoticeRecv,      // notices, titles, values
    ForwardRecv,     // party member agents
};

}  // namespace

void CharCliRecv(void*, uint32_t msgId, const CharMsgArg* args, unsigned count) {
    for (const RecvProc recv : s_recvProcs)
        if (recv(msgId, args, count))
            return;
    LOG_THROTTLED(LOG_ERROR, "Character message %u has no handler; dropped", msgId);
}

void CharCliContextReset() {
    CharCliContext* context = CharCliGetContext();
    context->agentStateArray.Trim(0);
    context->displayArray.Trim(0);
    context->flaggedAgentArray.Trim(0);
    ClearTasks(context);
    PlayersReset(context);
    EventsReset(context);
    context->mapPoint = AGENT_INVALID_POSITION;
    context->clientFlags = 0;
    context->playerId = 0;
    context->playerControlledChar = nullptr;
    context->playerTeamToken = 0;
    FreeText(context->playerName);
    context->lastSentPosition = AGENT_INVALID_POSITION;
    context->hotKeys.Reset();
    context->skills.Reset();
    context->attribs.Reset();
    context->professions.Reset();
    context->buffs.Reset();
    QuestsReset(context->quests);
    TextsReset(context->texts);
    NoticesReset(context->notices);
}

void CharCliReset() {
    CharCliContextReset();
}

// ---------------------------------------------------------------------------
// Identity

uint32_t CharCliAgentGetControlled() {
    const uint32_t playerId = MissionCliGetPlayerId();
    if (!playerId || playerId >= CHAR_CLI_PLAYER_ID_LIMIT)
        return 0;
    ASSERT_TEXT(!(playerId & CHAR_CLASS_BASE_MASK), "!(playerId & CHAR_CLASS_BASE_MASK)");
    return GrowPlayer(playerId).agent;
}

CCharBase* CharCliGetControlledChar() {
    return CharCliGetContext()->playerControlledChar;
}

uint32_t CharCliGetPlayerId() {
    return CharCliGetContext()->playerId;
}
uint32_t CharCliGetPlayerTeamToken() {
    return CharCliGetContext()->playerTeamToken;
}
uint32_t CharCliGetClientFlags() {
    return CharCliGetContext()->clientFlags;
}
const char16_t* CharCliGetPlayerName() {
    return CharCliGetContext()->playerName;
}
AgentPoint CharCliGetLastSentPosition() {
    return CharCliGetContext()->lastSentPosition;
}

void CharCliGetPlayerDestination(float point[2]) {
    point[0] = point[1] = 0.0f;
    if (const CCharBase* character = CharCliGetContext()->playerControlledChar)
        character->GetDestination(point);
}
