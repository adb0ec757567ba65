// The character client's records and context, shared by its source files.
#pragma once

#include "Vh/Char/Cli/CharAttribInt.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEffectInt.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharHeroInt.h"
#include "Vh/Char/Cli/CharNoticeInt.h"
#include "Vh/Char/Cli/CharPool.h"
#include "Vh/Char/Cli/CharQuestInt.h"
#include "Vh/Char/Cli/CharScoreInt.h"
#include "Vh/Char/Cli/CharSkillInt.h"
#include "Vh/Char/Cli/CharSorted.h"
#include "Vh/Char/Cli/CharTextInt.h"

#include "Base/Rtl/Array.h"
#include "Engine/Sound/Snd.h"
#include "Vh/Char/CharMsg.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

class CCharBase;

namespace CharClient {

// Records with inner arrays are constructed, not zero-filled, when their
// table grows: every member has its zero here.
struct PlayerEntry {
    uint32_t agent = 0;
    uint32_t summary[CHAR_SUMMARY_WORDS] = {};
    char16_t* codedName = nullptr;
    char16_t* plainName = nullptr;
    uint32_t linkedPlayer = 0;
    uint32_t value = 0;
    uint32_t flags = 0;
    // The link record: this player's link value and the players whose
    // linkedPlayer names this one.
    uint32_t linkValue = 0;
    TArray<uint32_t> linkedBy{64};
};

struct MonsterClass {
    uint32_t summary[CHAR_SUMMARY_WORDS] = {};
    char16_t* codedName = nullptr;
    TArray<uint32_t> composites{64};
    bool defined = false;
};

struct AgentLook {
    uint32_t composite;
    uint32_t fileId[CHAR_LOOK_COMPONENTS];
    uint32_t color[CHAR_LOOK_COMPONENTS];
    uint32_t level;
    uint32_t model;
    char16_t* name;  // coded
};

struct Display {
    uint32_t agent;
    uint32_t teamToken;
    uint32_t classId;
};

struct TaskEntry {
    uint32_t id;
    char16_t* text;
    uint32_t flags;
};

struct AgentValue {
    uint32_t agent;
    uint32_t value;
};

struct StatPair {
    uint32_t pending;
    uint32_t shown;
};

struct CharCliContext {
    TArray<uint32_t> accumScoreList{64};
    TArray<CharAgentState> agentStateArray{4};
    TArray<Display> displayArray{21};
    AgentPoint mapPoint = AGENT_INVALID_POSITION;
    TArray<CCharBase*> charList{16};
    uint32_t clientFlags = 0;
    TArray<TaskEntry> taskArray{21};
    TArray<uint32_t> flaggedAgentArray{64};
    uint32_t pendingEventArgs[5] = {};  // agent events 23..27
    CHeroTable heroes;
    TArray<AgentValue> agentValueArray{32};
    CMoraleTable morale;
    uint32_t pendingEventValue = 0;
    CObserver observer;
    uint32_t pendingStat = 0;
    uint32_t playerId = 0;
    CCharBase* playerControlledChar = nullptr;
    char16_t* playerName = nullptr;
    AgentPoint lastSentPosition = AGENT_INVALID_POSITION;
    uint32_t eventAgent64 = 0;
    uint32_t playerTeamToken = 0;
    CPetTable pets;
    CScoreTable scores;
    TArray<HSound> soundArray{64};
    StatPair stat[CHAR_STATS] = {};
    uint32_t statVisFlags = 0;
    NoticeState notices;
    TArray<AgentLook> lookArray{4};
    TArray<MonsterClass> monsterArray{5};
    TArray<PlayerEntry> playerArray{3};
    CHotKeyTable hotKeys;
    CSkillInventory skills;
    CAttribTable attribs;
    CProfessionTable professions;
    CBuffTable buffs;
    QuestState quests;
    TextState texts;
};

CharCliContext* CharCliGetContext();

// A game UI message FRAME_MSG_GAME + n with p1 (a value or a payload pointer).
void Broadcast(uint32_t n, uintptr_t p1 = 0);
template <class T>
void BroadcastPayload(uint32_t n, const T& payload) {
    Broadcast(n, reinterpret_cast<uintptr_t>(&payload));
}
// A server message refused: one Error line naming the message and why.
void Refuse(uint32_t msgId, const char* reason, uint32_t value);
// A float field, whether the stub passed it as a float or as its bits.
float ArgFloat(const CharMsgArg& arg);

// An agent id of a server message names an agent (1..AGENT_MAX_ID-1);
// otherwise the message is refused.
bool AgentIdValid(uint32_t msgId, uint32_t agent);

// The per-character object of a character agent, null for a missing agent
// or another definition.
CCharBase* FindChar(uint32_t agent);
// The same for the program's own calls: asserts a character agent.
CCharBase* RequireChar(uint32_t agent);

// Tables grown on write: the entry, zero-filled when new.
PlayerEntry& GrowPlayer(uint32_t playerId);
AgentLook& GrowLook(uint32_t agent);
CharAgentState& GrowAgentState(uint32_t agent);
// Reads that do not grow: null beyond the table.
PlayerEntry* FindPlayer(uint32_t playerId);
AgentLook* FindLook(uint32_t agent);
CharAgentState* FindAgentState(uint32_t agent);
// A defined monster class, null otherwise.
MonsterClass* FindMonster(uint32_t index);
const Display* FindDisplay(uint32_t agent);

void FreeText(char16_t*& text);
// What a getter hands out for an owned text: the shared empty text when unset.
const char16_t* OwnedText(const char16_t* text);
// Replaces an owned text with a copy of value (terminator included).
void SetText(char16_t*& text, const char16_t* value);
// A coded text from the server passes the coded-text check; a failing one
// is logged once as "Invalid coded string received from server".
bool ServerTextValid(const char16_t* text);
// One Error line about a character agent the client cannot use as the
// server describes it.
void RefuseAgent(uint32_t agent, const char* reason, uint32_t value);

// The agent leaves the tables (receive 62 and a removed player's agent).
void AgentLeaves(uint32_t agent);
// The server forgets the agent (receive 248): its attributes, professions,
// effects and skill bar go.
void AgentForgotten(uint32_t agent);
void ClearLook(uint32_t agent);
void ClearTasks(CharCliContext* context);
void PlayersReset(CharCliContext* context);
// What the event, hero, pet, morale, observer and score state drop on a
// reset (the score series stay with the character).
void EventsReset(CharCliContext* context);
// The agent is forgotten by the skill bars and the hero, pet and value
// tables (receive 248).
void EventsForgetAgent(uint32_t agent);
// The point of a map marker, null when the client has none.
const AgentPoint* FindMarkerPoint(uint32_t marker);

// The handlers, by file.
bool PlayerRecv(uint32_t msgId, const CharMsgArg* args, unsigned count);
bool AgentStateRecv(uint32_t msgId, const CharMsgArg* args, unsigned count);
bool EventRecv(uint32_t msgId, const CharMsgArg* args, unsigned count);
// Messages handed on to the neighbouring clients (receive 52).
bool ForwardRecv(uint32_t msgId, const CharMsgArg* args, unsigned count);
// Agent and float events past the agent state (receive 159, 160, 162, 163).
void OnAgentEvent(uint32_t event, uint32_t agent, uint32_t source, uint32_t value);
void OnFloatEvent(uint32_t event, uint32_t agent, uint32_t source, float x);

}  // namespace CharClient
