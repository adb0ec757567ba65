// Players, character classes, looks, displays and the party-search list:
// their receive handlers and the lookups on top of them. See
// Vh/Char/Cli/CharCli.h.
#include "Vh/Char/Cli/CharBase.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharCliInt.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/CharData.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/PartyCli.h"

#include <cstring>
#include <string_view>

using namespace CharClient;

namespace {

// Keeps what the server tells about players, monster classes, agent looks and displayed agents,
// and answers lookups on those tables. PlayerRecv sends each message to its handler, which edits a
// table in the shared context and, for some messages, broadcasts the change to the UI. A class id
// ties the tables together: its base bits choose the monster or the player table and the remaining
// bits are the index. Several agent lookups prefer a value in the agent's look record and fall
// back to the summary of its class.
constexpr uint32_t TEXT_ID_PLAYER_NAME = 2729;  // one literal-text parameter
constexpr uint32_t TEXT_ID_UNKNOWN_NAME = 3;

// Display slots of the equipment properties 0..8, by display slot.
constexpr uint32_t s_propOfDisplaySlot[CHAR_EQUIP_PROPS] = {0, 1, 2, 4, 6, 3, 5, 7, 8};

bool HasText(const char16_t* text) {
    return text && text[0];
}

// Player lookups take the bare table index. A full class id still carries its base bits and is
// caught here.
void CheckPlayerId(uint32_t playerId) {
    ASSERT_TEXT(!(playerId & CHAR_CLASS_BASE_MASK), "!(playerId & CHAR_CLASS_BASE_MASK)");
}

// The result points into the monster or player table, so use it before that table changes. It is
// null for an undefined monster class, an unknown player or any other base.
const uint32_t* ClassSummary(uint32_t classId) {
    const uint32_t index = classId & ~CHAR_CLASS_BASE_MASK;
    switch (classId & CHAR_CLASS_BASE_MASK) {
        case CHAR_CLASS_MONSTER_BASE: {
            const MonsterClass* monster = FindMonster(index);
            return monster ? monster->summary : nullptr;
        }
        case CHAR_CLASS_PLAYER_BASE: {
            const PlayerEntry* player = FindPlayer(index);
            return player ? player->summary : nullptr;
        }
        default:
            return nullptr;
    }
}

uint32_t ClassFlags(uint32_t classId) {
    const uint32_t* summary = ClassSummary(classId);
    // An unknown class reads as no flags, so each flag test on it fails.
    return summary ? summary[4] : 0;
}

bool IsPlayerClass(uint32_t classId) {
    return (classId & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE;
}
bool IsMonsterClass(uint32_t classId) {
    return (classId & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_MONSTER_BASE;
}

// A text field of a record: at most its slot, terminated or not.
const char16_t* SlotText(const CharMsgArg& arg, char16_t* copy, unsigned room) {
    // One place is kept for the terminator. With room 64, a 64-byte field copies 32 characters and
    // ends at copy[32]; a 200-byte field is cut to 63 characters and ends at copy[63].
    const unsigned chars = arg.bytes / 2 < room ? arg.bytes / 2 : room - 1;
    memcpy(copy, arg.p, 2 * chars);
    copy[chars] = 0;
    return copy;
}

// Both forms are set together so they cannot drift apart. The plain one is what
// CharCliPlayerFindByName compares; the coded one wraps the same name as a literal parameter, for
// callers that expect coded text.
void SetNames(PlayerEntry& entry, const char16_t* plain) {
    SetText(entry.plainName, plain);
    SetText(entry.codedName,
            TextEncodeFormat(TEXT_ID_PLAYER_NAME, {TextStr(TEXT_PARAM_STR1, plain)}));
}

// ---------------------------------------------------------------------------
// Handlers

constexpr unsigned NAME_ROOM = 64;

void RecvPlayerFlags(const CharMsgArg* a) {
    const uint32_t player = a[0].u, value = a[1].u, mask = a[2].u;
    PlayerEntry& entry = GrowPlayer(player);
    // Clears the masked bits, then sets the new ones: flags 0110 with mask 0011 and value 0001
    // become 0101.
    entry.flags = (entry.flags & ~mask) | value;
    // The UI receives the merged flags, not the raw value, and the mask tells it which bits were
    // addressed.
    BroadcastPayload(CHAR_UI_PLAYER_FLAGS, CharUiPlayerFlags{player, mask, entry.flags});
}

void RecvMonsterClass(const CharMsgArg* a) {
    const uint32_t index = a[0].u;
    // The table grows up to the index, so this limit also bounds its size.
    if (index >= CHAR_CLI_MONSTER_CLASS_LIMIT)
        return Refuse(86, "monster class index out of range", index);
    char16_t name[NAME_ROOM];
    SlotText(a[2], name, NAME_ROOM);
    // Checked before the table is touched, so a bad name leaves an existing class as it was.
    if (!ServerTextValid(name))
        return;
    TArray<MonsterClass>& monsters = CharCliGetContext()->monsterArray;
    if (monsters.Count() <= index)
        monsters.SetCount(index + 1);
    // Taken after SetCount, since growing the table can move its entries.
    MonsterClass& monster = monsters[index];
    memcpy(monster.summary, a[1].p, sizeof(monster.summary));
    SetText(monster.codedName, name);
    // A class defined again starts without composites; message 87 has to follow to supply them.
    monster.composites.Trim(0);
    // Growing to index 9 also creates any missing entries below it. Only this mark tells a
    // received class from such a gap, and FindMonster returns null for the gaps.
    monster.defined = true;
}

void RecvMonsterComposites(const CharMsgArg* a) {
    MonsterClass* monster = FindMonster(a[0].u);
    if (!monster)
        return Refuse(87, "monster class not defined", a[0].u);
    // The message replaces the list, so receiving it twice does not double the composites.
    monster->composites.Trim(0);
    monster->composites.Append(static_cast<const uint32_t*>(a[2].p), a[1].u);
}

void RecvPlayerName(const CharMsgArg* a) {
    const uint32_t player = a[0].u;
    if (player >= CHAR_CLI_PLAYER_ID_LIMIT)
        return Refuse(88, "player id out of range", player);
    char16_t name[NAME_ROOM];
    PlayerEntry& entry = GrowPlayer(player);
    // This message gives only a name. Agent and summary are cleared, so the player has neither
    // until message 89 arrives.
    entry.agent = 0;
    memset(entry.summary, 0, sizeof(entry.summary));
    SetNames(entry, SlotText(a[1], name, NAME_ROOM));
}

void RecvPlayerDefined(const CharMsgArg* a) {
    const uint32_t player = a[0].u, agent = a[1].u;
    if (player >= CHAR_CLI_PLAYER_ID_LIMIT)
        return Refuse(89, "player id out of range", player);
    if (agent >= AGENT_MAX_ID)
        return Refuse(89, "agent id out of range", agent);
    char16_t name[NAME_ROOM];
    PlayerEntry& entry = GrowPlayer(player);
    entry.agent = agent;
    memcpy(entry.summary, a[2].p, sizeof(entry.summary));
    // Added on top of the server's own bits in the flags word. The name-only message zeroes the
    // summary and so leaves this bit clear.
    entry.summary[4] |= CHAR_SUMMARY_FLAG_RECEIVED;
    SetNames(entry, SlotText(a[3], name, NAME_ROOM));
    // Agent 0 is accepted and defines a player without an agent; there is then nothing to tell the
    // view.
    if (agent)
        AvCharSetPlayerInfo(agent, entry.summary[5], entry.summary[6]);
}

void RecvPlayerRemoved(const CharMsgArg* a) {
    const uint32_t player = a[0].u;
    PlayerEntry* entry = FindPlayer(player);
    if (!entry)
        return Refuse(90, "unknown player", player);
    // Must run before the record is reset, which would lose the agent id.
    if (entry->agent)
        AgentLeaves(entry->agent);
    // Looked up again because AgentLeaves calls other modules and broadcasts, so the earlier
    // pointer is not relied on.
    entry = FindPlayer(player);
    // The two name texts outlive the removal: their pointers are lifted out here and handed to the
    // fresh record, which owns them from then on. The removed player can therefore still be found
    // by name.
    char16_t* coded = entry->codedName;
    char16_t* plain = entry->plainName;
    // The record holds an array with its own storage, so it is destroyed and constructed anew;
    // zeroing the bytes would lose that storage.
    entry->~PlayerEntry();
    new (entry) PlayerEntry();
    entry->codedName = coded;
    entry->plainName = plain;
}

void RecvFlaggedAdded(uint32_t agent) {
    TArray<uint32_t>& flagged = CharCliGetContext()->flaggedAgentArray;
    unsigned at = 0;
    // The list stays in ascending agent order: adding 5 to 3, 9 stops at position 1 and gives 3,
    // 5, 9.
    while (at < flagged.Count() && flagged[at] < agent)
        ++at;
    // A repeated message neither adds a second entry nor broadcasts again.
    if (at < flagged.Count() && flagged[at] == agent)
        return;
    flagged.Insert(at, agent);
    BroadcastPayload(CHAR_UI_FLAGGED_ADDED, CharUiAgent{agent});
}

void RecvLookName(const CharMsgArg* a) {
    const auto* record = static_cast<const CharMsgValueText*>(a[0].p);
    const uint32_t agent = record->value;
    if (agent >= AGENT_MAX_ID)
        return Refuse(155, "agent id out of range", agent);
    char16_t name[NAME_ROOM];
    // The slot is 32 two-byte characters and may lack a terminator, so it goes through SlotText
    // rather than being read as a string.
    const CharMsgArg slot = CharMsgArg::Ptr(record->text, 2 * 32);
    SlotText(slot, name, NAME_ROOM);
    if (!ServerTextValid(name))
        return;
    AgentLook& look = GrowLook(agent);
    // Compared before SetText replaces the old name. An agent without a name counts as changed.
    const bool changed = !look.name || std::u16string_view(look.name) != std::u16string_view(name);
    SetText(look.name, name);
    // The UI is told only about agents in the display list; for others the name is stored
    // silently.
    if (changed && FindDisplay(agent))
        BroadcastPayload(CHAR_UI_AGENT_NAME, CharUiAgentName{agent, look.name});
}

void RecvDisplay(const CharMsgArg* a) {
    const uint32_t agent = a[0].u, team = a[1].u, classId = a[2].u;
    if (!IsMonsterClass(classId))
        return Refuse(170, "not a monster class", classId);
    TArray<Display>& displays = CharCliGetContext()->displayArray;
    unsigned at = 0;
    while (at < displays.Count() && displays[at].agent < agent)
        ++at;
    // The first entry wins: a repeated message does not change the team or class, and does not add
    // the agent to the parties again.
    if (at < displays.Count() && displays[at].agent == agent)
        return;
    displays.Insert(at, Display{agent, team, classId});
    if (MissionCliGetMap() != MISSION_MAP_GAME)
        return;
    // Walks the team's parties until the id comes back 0. With two parties, n = 0 and 1 add the
    // agent and n = 2 ends the loop. AgentLeaves mirrors this walk.
    for (uint32_t n = 0;; ++n) {
        const uint32_t party = MissionCliGetTeamPartyId(team, n);
        if (!party)
            break;
        PartyCliAddAgent(party, agent);
    }
}

void RecvClassOverride(const CharMsgArg* a) {
    const uint32_t agent = a[0].u, index = a[1].u;
    CCharBase* character = FindChar(agent);
    if (!character)
        return Refuse(174, "not a character agent", agent);
    // Index 0 means no override, so monster class 0 cannot be chosen as one. The character and the
    // agent view are changed together in both branches.
    if (!index) {
        character->SetClassOverride(0);
        AvCharClearClassOverride(agent);
        return;
    }
    if (!FindMonster(index))
        return Refuse(174, "monster class not defined", index);
    character->SetClassOverride(CHAR_CLASS_MONSTER_BASE + index);
    AvCharSetClassOverride(agent, CHAR_CLASS_MONSTER_BASE + index);
}

void RecvLinkValue(const CharMsgArg* a) {
    const uint32_t player = a[0].u;
    PlayerEntry& entry = GrowPlayer(player);
    entry.linkValue = a[1].u;
    // The players linked to this one read its linkValue through CharCliPlayerGetLink, so the
    // broadcast names each of them and not the player whose value changed.
    for (uint32_t linking : entry.linkedBy)
        BroadcastPayload(CHAR_UI_PLAYER_LINKED, CharUiPlayer{linking});
}

void RecvLink(const CharMsgArg* a) {
    const uint32_t player = a[0].u, linked = a[1].u;
    // Both ids are 16-bit: the linked player's entry is grown as well.
    GrowPlayer(player > linked ? player : linked);
    // Pointers are taken only after the table has grown for the larger id. For player 5 and linked
    // player 12 it grows for 12, which covers 5, so neither lookup below is null.
    PlayerEntry* entry = FindPlayer(player);
    const uint32_t old = entry->linkedPlayer;
    // Without this return a repeated message would enter the player in linkedBy a second time.
    if (old == linked)
        return;
    // The link is stored on both sides, so the player is first taken out of the old partner's
    // list.
    if (old) {
        TArray<uint32_t>& list = FindPlayer(old)->linkedBy;
        for (unsigned i = 0; i < list.Count(); ++i)
            if (list[i] == player) {
                // The order of linkedBy may change here, and CharCliPlayerGetLink hands the list
                // out as it stands.
                list.DeleteUnordered(i);
                break;
            }
    }
    entry->linkedPlayer = linked;
    FindPlayer(linked)->linkedBy.Add(player);
    BroadcastPayload(CHAR_UI_PLAYER_LINKED, CharUiPlayer{player});
}

void RecvPlayerValue(const CharMsgArg* a) {
    const uint32_t player = a[0].u, value = a[1].u;
    GrowPlayer(player).value = value;
    BroadcastPayload(CHAR_UI_PLAYER_VALUE, CharUiPlayerValue{player, value});
}

}  // namespace

namespace CharClient {

void ClearLook(uint32_t agent) {
    if (AgentLook* look = FindLook(agent)) {
        // The record owns its name, so the text is freed before memset wipes the pointer. The
        // other fields are plain numbers.
        FreeText(look->name);
        memset(look, 0, sizeof(*look));
    }
}

// Undoes what RecvDisplay, the look messages and RecvFlaggedAdded set up for an agent. An agent
// found in none of the tables is harmless here; a removal is broadcast only if the agent was
// flagged.
void AgentLeaves(uint32_t agent) {
    CharCliContext* context = CharCliGetContext();
    if (const Display* display = FindDisplay(agent)) {
        // The display entry holds the team token needed to find the parties, so the parties are
        // left before the entry is deleted.
        if (MissionCliGetMap() == MISSION_MAP_GAME)
            for (uint32_t n = 0;; ++n) {
                const uint32_t party = MissionCliGetTeamPartyId(display->teamToken, n);
                if (!party)
                    break;
                PartyCliRemoveAgent(party, agent);
            }
        // The position comes from the pointer's distance to the start of the array. After Delete,
        // display no longer refers to this agent.
        context->displayArray.Delete(unsigned(display - context->displayArray.Ptr()));
    }
    AvCharResetPending(agent);
    ClearLook(agent);
    TArray<uint32_t>& flagged = context->flaggedAgentArray;
    for (unsigned i = 0; i < flagged.Count(); ++i)
        if (flagged[i] == agent) {
            flagged.Delete(i);
            BroadcastPayload(CHAR_UI_FLAGGED_REMOVED, CharUiAgent{agent});
            // Stopping at the first match is enough, because RecvFlaggedAdded keeps each agent
            // only once.
            break;
        }
}

// The texts are raw owned pointers, so they are freed by hand before each table is trimmed;
// trimming first would leave no way to reach them.
void PlayersReset(CharCliContext* context) {
    for (PlayerEntry& entry : context->playerArray) {
        FreeText(entry.codedName);
        FreeText(entry.plainName);
    }
    context->playerArray.Trim(0);
    for (MonsterClass& monster : context->monsterArray)
        FreeText(monster.codedName);
    context->monsterArray.Trim(0);
    for (AgentLook& look : context->lookArray)
        FreeText(look.name);
    context->lookArray.Trim(0);
}

bool PlayerRecv(uint32_t msgId, const CharMsgArg* a, unsigned count) {
    // This first switch decides which messages are claimed, and the second one dispatches them.
    // Keep both in step: a number added only here would fall to the second default and be handled
    // as a player value.
    switch (msgId) {
        case 60:
        case 62:
        case 86:
        case 87:
        case 88:
        case 89:
        case 90:
        case 113:
        case 154:
        case 155:
        case 170:
        case 174:
        case 176:
        case 177:
        case 244:
            break;
        default:
            return false;
    }
    ASSERT_TEXT(count >= 1, "the stub passes the message's fields");
    switch (msgId) {
        case 60:
            RecvPlayerFlags(a);
            break;
        case 62:
            if (a[0].u >= AGENT_MAX_ID)
                Refuse(msgId, "agent id out of range", a[0].u);
            else
                AgentLeaves(a[0].u);
            break;
        case 86:
            RecvMonsterClass(a);
            break;
        case 87:
            RecvMonsterComposites(a);
            break;
        case 88:
            RecvPlayerName(a);
            break;
        case 89:
            RecvPlayerDefined(a);
            break;
        case 90:
            RecvPlayerRemoved(a);
            break;
        case 113:
            RecvFlaggedAdded(a[0].u);
            break;
        case 154:
            // Checked before GrowLook, which extends the table to whatever id it is given.
            if (a[0].u >= AGENT_MAX_ID)
                Refuse(msgId, "agent id out of range", a[0].u);
            else
                GrowLook(a[0].u).model = a[1].u;
            break;
        case 155:
            RecvLookName(a);
            break;
        case 170:
            RecvDisplay(a);
            break;
        case 174:
            RecvClassOverride(a);
            break;
        case 176:
            RecvLinkValue(a);
            break;
        case 177:
            RecvLink(a);
            break;
        default:
            RecvPlayerValue(a);
            break;
    }
    return true;
}

}  // namespace CharClient

// ---------------------------------------------------------------------------
// Lookups by agent

uint32_t CharCliAgentGetComposite(uint32_t agent) {
    const AgentLook* look = FindLook(agent);
    return look ? look->composite : 0;
}

uint32_t CharCliAgentGetComponentFileId(uint32_t agent, uint32_t component) {
    ASSERT_TEXT(component < CHAR_LOOK_COMPONENTS, "id < 5");
    const AgentLook* look = FindLook(agent);
    return look ? look->fileId[component] : 0;
}

uint32_t CharCliAgentGetComponentColor(uint32_t agent, uint32_t component) {
    ASSERT_TEXT(component < CHAR_LOOK_COMPONENTS, "id < 5");
    const AgentLook* look = FindLook(agent);
    return look ? look->color[component] : 0;
}

uint32_t CharCliAgentGetModel(uint32_t agent) {
    const CCharBase* character = RequireChar(agent);
    const uint32_t classId = character->EffectiveClass();
    if (IsMonsterClass(classId)) {
        const AgentLook* look = FindLook(agent);
        // The look's model counts only when its top byte is set: 0x01000000 is returned, while
        // 0x00FFFFFF falls through to word 2 of the class summary.
        if (look && (look->model >> 24))
            return look->model;
    }
    const uint32_t* summary = ClassSummary(classId);
    return summary ? summary[2] : 0;
}

uint32_t CharCliAgentGetLookWord(uint32_t agent) {
    const CCharBase* character = RequireChar(agent);
    // A composite of the agent's own comes before the class's word 3; 0 means it has none.
    if (const AgentLook* look = FindLook(agent); look && look->composite)
        return look->composite;
    const uint32_t* summary = ClassSummary(character->EffectiveClass());
    return summary ? summary[3] : 0;
}

// The caller starts *index at 0 and repeats the call until it returns false. Only monster classes
// have composites to list.
bool CharCliCharacterEnumCompositeData(uint32_t agent, uint32_t* index, uint32_t* compositeId) {
    const CCharBase* character = RequireChar(agent);
    const uint32_t classId = character->EffectiveClass();
    if (!IsMonsterClass(classId))
        return false;
    const MonsterClass* monster = FindMonster(classId - CHAR_CLASS_MONSTER_BASE);
    if (!monster)
        return false;
    while (*index < monster->composites.Count()) {
        const uint32_t at = (*index)++;
        // Bits set in the look mask hide composites. With three composites and mask 010, the calls
        // return the first and the third, then false. The mask has 32 bits, so composite 33 is
        // governed by bit 1.
        if (!(character->LookMask() & (1u << (at & 31)))) {
            *compositeId = monster->composites[at];
            return true;
        }
    }
    return false;
}

uint32_t CharCliAgentGetHeldItem(uint32_t agent) {
    const CCharBase* character = FindChar(agent);
    // Property 0 is reported only while the item type says it is held; otherwise the answer is 0,
    // as for an agent that is no character.
    return character && character->ItemType() == CHAR_ITEM_TYPE_HELD ? character->Equipment(0) : 0;
}

uint32_t CharCliGetControlledHeldItem() {
    const CCharBase* character = CharCliGetContext()->playerControlledChar;
    return character ? CharCliAgentGetHeldItem(character->Agent()) : 0;
}

const uint32_t* CharCliAgentGetClassData(uint32_t agent) {
    return ClassSummary(RequireChar(agent)->EffectiveClass());
}

const uint32_t* CharCliAgentGetBaseClassData(uint32_t agent) {
    // Reads ClassId, where CharCliAgentGetClassData reads EffectiveClass.
    return ClassSummary(RequireChar(agent)->ClassId());
}

const uint32_t* CharCliClassGetData(uint32_t classId) {
    return ClassSummary(classId);
}

uint32_t CharCliAgentGetLevel(uint32_t agent) {
    const CCharBase* character = RequireChar(agent);
    const AgentLook* look = FindLook(agent);
    // Level 0 in the look means not set, and the class summary's word 7 is used instead.
    if (look && look->level)
        return look->level;
    const uint32_t* summary = ClassSummary(character->EffectiveClass());
    return summary ? summary[7] : 0;
}

// Tries the sources from most to least specific: the controlled character's own name, the name in
// the agent's look, then the name of its player or monster class. The result is not a copy; it may
// be owned by the context or a table.
const char16_t* CharCliAgentGetName(uint32_t agent) {
    CharCliContext* context = CharCliGetContext();
    uint32_t def = 0;
    void* user = nullptr;
    // A missing agent is tolerated and gets a stock text, but an agent that exists and is not a
    // character asserts.
    if (!AgentGetDef(agent, &def, &user))
        return TextEncodeId(TEXT_ID_UNKNOWN_NAME);
    ASSERT_TEXT(def == CHAR_CLI_AGENT_DEF, "targetDef == VH_AGENTDEF_CHAR");
    const auto* character = static_cast<const CCharBase*>(user);
    if (character == context->playerControlledChar && context->playerName)
        return context->playerName;
    const AgentLook* look = FindLook(agent);
    // An empty look name is passed over, so it does not hide the class name.
    if (look && HasText(look->name))
        return look->name;
    const uint32_t classId = character->ClassId();
    const uint32_t index = classId & ~CHAR_CLASS_BASE_MASK;
    const char16_t* name = nullptr;
    if (IsPlayerClass(classId)) {
        if (const PlayerEntry* entry = FindPlayer(index))
            name = entry->codedName;
    } else if (const MonsterClass* monster = FindMonster(index)) {
        name = monster->codedName;
    }
    // A class without a name yields the shared empty text, so this path does not return null.
    return name ? name : OwnedText(nullptr);
}

uint32_t CharCliAgentGetEquipment(uint32_t agent, uint32_t slot) {
    ASSERT_TEXT(slot < CHAR_EQUIP_PROPS, "No valid case for switch variable 'prop'");
    // Display slots and properties differ in the middle of the range: slot 3 reads property 4,
    // slot 4 property 6, slot 5 property 3 and slot 6 property 5.
    return RequireChar(agent)->Equipment(s_propOfDisplaySlot[slot]);
}

uint32_t CharCliAgentGetAllegiance(uint32_t agent) {
    const CCharBase* character = RequireChar(agent);
    GrowLook(agent);
    const uint32_t team = AgentGetTeamToken(agent);
    const uint32_t classId = character->EffectiveClass();
    // Within the player's own team the class decides, and the order of the tests matters: flags
    // 0x300 give noncombatant, because 0x200 is tested before 0x100, while 0x110 gives ally.
    if (team == CharCliGetContext()->playerTeamToken) {
        const uint32_t flags = ClassFlags(classId);
        if (IsPlayerClass(classId) || (flags & 0x30))
            return CHAR_ALLEGIANCE_ALLY;
        if (flags & 0x200)
            return CHAR_ALLEGIANCE_NONCOMBATANT;
        if (flags & 0x100)
            return CHAR_ALLEGIANCE_MINION;
        return CHAR_ALLEGIANCE_FRIENDLY_NPC;
    }
    if (team == CHAR_TEAM_ANIMALS)
        return CHAR_ALLEGIANCE_NEUTRAL;
    if (team == CHAR_TEAM_NONCOMBAT || team == CHAR_TEAM_NONCOMBAT_2)
        return CHAR_ALLEGIANCE_NONCOMBATANT;
    // Any other team is hostile, including tokens this function does not know.
    return CHAR_ALLEGIANCE_HOSTILE;
}

bool CharCliAllegianceIsFriendly(uint32_t allegiance) {
    // Neutral and noncombatant agents count as friendly too, which widens the target types built
    // on this test.
    return allegiance != CHAR_ALLEGIANCE_HOSTILE;
}

// Needs a controlled character, so ask only while there is one. A target that is not a character
// is simply invalid.
bool CharCliAgentIsValidTarget(uint32_t targetType, uint32_t agent) {
    ASSERT_TEXT(agent, "targetAgent");
    ASSERT_TEXT(targetType < CHAR_TARGET_TYPES && targetType != 17,
                "No valid case for switch variable 'targetType'");
    const CCharBase* controlled = CharCliGetContext()->playerControlledChar;
    ASSERT_TEXT(controlled, "controlledAgent");
    const CCharBase* target = FindChar(agent);
    if (!target)
        return false;
    GrowLook(agent);
    const bool alive = !target->IsDead();
    const bool self = target == controlled;
    const uint32_t flags = ClassFlags(target->EffectiveClass());
    // Kept as a lambda so the allegiance is worked out only when the tests before it pass.
    const auto friendly = [&] {
        return CharCliAllegianceIsFriendly(CharCliAgentGetAllegiance(agent));
    };
    switch (targetType) {
        case 0:
            return alive && self;
        case 1:
            return alive;
        case 2:
            return alive && !self;
        case 3:
            return alive && friendly();
        case 4:
            return alive && !self && friendly();
        case 5:
        case 16:
            return alive && !friendly();
        // A dead party member other than oneself. Players are looked up by player id, which is the
        // class id without its base; others by agent id.
        case 6:
            return !alive && !self &&
                   (target->IsPlayer()
                        ? PartyCliFindMemberPlayer(target->ClassId() - CHAR_CLASS_PLAYER_BASE)
                        : PartyCliFindMemberAgent(agent));
        case 7:
            // Pets and their owners are not tracked yet: no pet is a target.
            return false;
        case 9:
            return alive && (flags & 0x200);
        case 11:
            // A dead target qualifies here only with status bit 0x4 clear and class flag 0x8 set;
            // allegiance plays no part.
            return !alive && !(target->Status() & 0x4) && (flags & 0x8);
        case 12:
            return alive && target->IsPlayer();
        case 13:
            return alive && target->IsPlayer() && !self;
        case 14:
            return alive && friendly() && (flags & 0x100);
        case 15:
            // Like type 6, but any friendly agent will do, in the party or not.
            return !alive && !self && friendly();
        case 18:
            return alive && friendly() && (flags & 0x4000);
        case 19:
            // The same class flag as type 18, without the demand that the target be friendly.
            return alive && (flags & 0x4000);
        default:  // 8, 10
            return false;
    }
}

bool CharCliAgentIsDisplayed(uint32_t agent) {
    return FindDisplay(agent) != nullptr;
}

const uint32_t* CharCliDisplayGetClassData(uint32_t agent) {
    const Display* display = FindDisplay(agent);
    // Only for agents in the display list; CharCliAgentIsDisplayed tells beforehand. The class
    // comes from the display entry, so no character object is needed.
    ASSERT_TEXT(display, "display");
    return ClassSummary(display->classId);
}

// ---------------------------------------------------------------------------
// Lookups by player

uint32_t CharCliPlayerGetAgent(uint32_t playerId) {
    CheckPlayerId(playerId);
    // An unknown id below the limit grows the table and reads as agent 0. The limit keeps a stray
    // id from growing it further.
    return playerId < CHAR_CLI_PLAYER_ID_LIMIT ? GrowPlayer(playerId).agent : 0;
}

const uint32_t* CharCliPlayerGetCharData(uint32_t playerId) {
    CheckPlayerId(playerId);
    // Below the limit the result is not null, but an unknown player's words are all zero. It
    // points into the table, so do not hold it while players are added.
    return playerId < CHAR_CLI_PLAYER_ID_LIMIT ? GrowPlayer(playerId).summary : nullptr;
}

const char16_t* CharCliPlayerGetCodedName(uint32_t playerId) {
    CheckPlayerId(playerId);
    CharCliContext* context = CharCliGetContext();
    if (playerId && playerId == MissionCliGetPlayerId() && context->playerName)
        return context->playerName;
    const PlayerEntry* entry = FindPlayer(playerId);
    // Null means the player is unknown; a known player without a name gives the empty text.
    // CharCliPlayerGetPlainName answers the same way.
    return entry ? OwnedText(entry->codedName) : nullptr;
}

const char16_t* CharCliPlayerGetPlainName(uint32_t playerId) {
    CheckPlayerId(playerId);
    const PlayerEntry* entry = FindPlayer(playerId);
    return entry ? OwnedText(entry->plainName) : nullptr;
}

uint32_t CharCliPlayerGetFlags(uint32_t playerId) {
    CheckPlayerId(playerId);
    const PlayerEntry* entry = FindPlayer(playerId);
    return entry ? entry->flags : 0;
}

bool CharCliPlayerTestFlag(uint32_t playerId, uint32_t bit) {
    // The bit number wraps at 32, so 33 tests bit 1.
    return (CharCliPlayerGetFlags(playerId) >> (bit & 31)) & 1;
}

uint32_t CharCliPlayerGetValue(uint32_t playerId) {
    CheckPlayerId(playerId);
    const PlayerEntry* entry = FindPlayer(playerId);
    return entry ? entry->value : 0;
}

bool CharCliPlayerGetLink(uint32_t playerId, uint32_t* value, const uint32_t** linked,
                          uint32_t* count) {
    CheckPlayerId(playerId);
    const PlayerEntry* entry = FindPlayer(playerId);
    // Value and list are read from the linked player's record, not from this player's own. When
    // false is returned the three outputs are left unwritten.
    const PlayerEntry* target = entry ? FindPlayer(entry->linkedPlayer) : nullptr;
    if (!target)
        return false;
    *value = target->linkValue;
    *linked = target->linkedBy.Ptr();
    *count = target->linkedBy.Count();
    return true;
}

uint32_t CharCliPlayerFindByName(const char16_t* name) {
    if (!name)
        return 0;
    const TArray<PlayerEntry>& players = CharCliGetContext()->playerArray;
    // Starts at 1 so that 0 can mean not found. The comparison is exact, including case, and the
    // lowest matching id wins.
    for (uint32_t id = 1; id < players.Count(); ++id)
        if (players[id].plainName && std::u16string_view(players[id].plainName) == name)
            return id;
    return 0;
}

bool CharCliIsPvpCharacter() {
    const uint32_t playerId = CharCliGetContext()->playerId;
    const PlayerEntry* entry = playerId ? FindPlayer(playerId) : nullptr;
    // The flag sits in summary word 4, so the answer is false until the player's summary has
    // arrived.
    return entry && (entry->summary[4] & CHAR_SUMMARY_FLAG_PVP);
}

uint32_t CharCliFlaggedAgentEnum(uint32_t* index) {
    const TArray<uint32_t>& flagged = CharCliGetContext()->flaggedAgentArray;
    // The caller starts *index at 0 and stops at the first 0. The index is a position in the live
    // list, so removing an agent during the walk can make it skip one.
    return *index < flagged.Count() ? flagged[(*index)++] : 0;
}

uint32_t CharCliAppearancePack(uint32_t slot, uint32_t value) {
    return CharDataAppearancePack(slot, value);
}

uint32_t CharCliAppearanceUnpack(uint32_t slot, uint32_t word) {
    return CharDataAppearanceUnpack(slot, word);
}
