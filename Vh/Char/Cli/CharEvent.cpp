// Agent events, equipment, statistics, sounds and the small agent-view
// messages of the character client. See Vh/Char/Cli/CharEvent.h.
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharBase.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharSkill.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Map/MapServices.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Const/ConstEffect.h"
#include "Vh/Item/ItemCli.h"

#include <cmath>
#include <cstring>

using namespace CharClient;

namespace {

// Turns agent events and a group of server messages into agent view calls, UI broadcasts and
// changes to the shared CharCliContext. EventRecv picks its messages by id and hands them to the
// Recv functions, which refuse bad arguments before acting. OnAgentEvent and OnFloatEvent work as
// a sequence: some events only park a value in the context, and a later event uses it up.
// Statistic changes are likewise gathered and shown together by StatCommit once the view is idle.
// EventsReset empties this state, and EventsForgetAgent removes what is kept for one agent.
constexpr uint32_t GADGET_AGENT_DEF = 2;
constexpr uint32_t PLAY_FILE_MODE = 4;
constexpr uint32_t COMM_CHANNEL_STAT = 10;
constexpr uint32_t TEXT_ID_STAT_9 = 84410;
constexpr uint32_t STAT_ANNOUNCED = 9;
// Event 35 passes this fixed value; event 63 raises the same view event with a value of its own.
constexpr float EVENT_35_VALUE = 0.4f;

// Display slot of each equipment property (the inverse of the display
// slots' property table).
constexpr uint32_t s_displaySlotOfProp[CHAR_EQUIP_PROPS] = {0, 1, 2, 5, 3, 6, 4, 7, 8};
constexpr uint32_t COSTUME_BODY_PROP = 7;
constexpr uint32_t COSTUME_HAT_PROP = 8;

// The statistics whose gains the agent view shows with a kind.
struct StatGainKind {
    uint32_t stat;
    uint32_t kind;
};
// Statistics not listed here get no kind display: a gain in 5 is shown as kind 3, one in 4 not at
// all.
constexpr StatGainKind s_statGainKinds[] = {{1, 0}, {3, 1}, {5, 3}, {11, 2}};

bool Synthetic() {
    return CharCliGetContext()->clientFlags & CHAR_CLIENT_FLAG_SYNTH;
}

bool Finite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// Yields 0 for agent 0 and for a failed lookup.
uint32_t AgentDef(uint32_t agent) {
    uint32_t def = 0;
    void* user = nullptr;
    return agent && AgentGetDef(agent, &def, &user) ? def : 0;
}

// The arguments belong to no particular agent, so whoever uses them must clear them, or they would
// leak into the next agent's event.
void ClearPendingArgs(CharCliContext* context) {
    memset(context->pendingEventArgs, 0, sizeof(context->pendingEventArgs));
}

// ---------------------------------------------------------------------------
// Equipment

// The aura of a costume item in a costume slot; COSTUME_NO_AURA when none.
uint32_t CostumeAura(uint32_t prop, uint32_t item) {
    if (!item || !ItemCliValidate(item))
        return COSTUME_NO_AURA;
    // For costumes the item's file id serves as a set number starting at 1, so it is range checked
    // before it reaches the aura tables.
    const uint32_t set = ItemCliGetData(item)->fileId;
    if (prop == COSTUME_BODY_PROP)
        return set >= 1 && set <= COSTUME_BODY_COUNT ? ConstCostumeGetBodyAura(set)
                                                     : COSTUME_NO_AURA;
    return set >= 1 && set <= COSTUME_HAT_COUNT ? ConstCostumeGetHatAura(set) : COSTUME_NO_AURA;
}

// Zero means no file; FILE_ID_MAX itself is still accepted.
bool FileIdValid(uint32_t fileId) {
    return fileId && fileId <= FILE_ID_MAX;
}

void PreloadFile(uint32_t fileId) {
    if (!FileIdValid(fileId))
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    ModelPreload(path);
}

// Validation comes before the data access, and item 0 counts as not held.
bool HeldItem(uint32_t item) {
    return item && ItemCliValidate(item) && ItemCliGetData(item)->type == CHAR_ITEM_TYPE_HELD;
}

// Updates the character, then the UI, the costume auras and finally the displayed model. The
// property must be below CHAR_EQUIP_PROPS, which RecvEquipment ensures, because it indexes the
// slot table.
void SetEquipProperty(CCharBase* character, uint32_t prop, uint32_t item) {
    const uint32_t agent = character->Agent();
    const uint32_t previous = character->Equipment(prop);
    // Read before the property is set, because the item type asked of the character describes its
    // current item.
    const bool previousHeld = prop == 0 && previous && character->ItemType() == CHAR_ITEM_TYPE_HELD;
    character->SetEquipProperty(prop, item);
    // Going from one held item to another sends only the new one; the gone message is for a held
    // item replaced by nothing or by another type. A repeated report of the same item sends
    // neither.
    if (prop == 0 && item != previous) {
        if (HeldItem(item))
            BroadcastPayload(CHAR_UI_HELD_ITEM, CharUiAgentValue{agent, item});
        else if (previousHeld)
            BroadcastPayload(CHAR_UI_HELD_ITEM_GONE, CharUiAgentValue{agent, 0});
    }
    if (prop == COSTUME_BODY_PROP || prop == COSTUME_HAT_PROP) {
        // The old aura goes off before the new one goes on. If both items share an aura, the
        // reverse order would leave it switched off.
        if (const uint32_t aura = CostumeAura(prop, previous); aura != COSTUME_NO_AURA)
            AvCharSetAura(agent, aura, 0);
        if (const uint32_t aura = CostumeAura(prop, item); aura != COSTUME_NO_AURA) {
            PreloadFile(ConstAuraGetData(aura)->fileId);
            AvCharSetAura(agent, aura, 1);
        }
    }
    // Properties and slots are numbered differently in the middle of the range: property 3 is
    // shown in slot 5, property 4 in slot 3.
    const uint32_t slot = s_displaySlotOfProp[prop];
    if (item)
        AvCharSetEquipment(agent, slot, item);
    else
        AvCharClearEquipment(agent, slot);
}

void RecvEquipment(uint32_t msgId, const CharMsgArg* a) {
    CCharBase* character = FindChar(a[0].u);
    if (!character)
        return Refuse(msgId, "not a character agent", a[0].u);
    if (msgId == 111) {
        if (a[1].u >= CHAR_EQUIP_PROPS)
            return Refuse(msgId, "equipment property out of range", a[1].u);
        return SetEquipProperty(character, a[1].u, a[2].u);
    }
    // Message 110 carries all properties, 109 only the first two; 111 has set its single property
    // above.
    const uint32_t count = msgId == 110 ? CHAR_EQUIP_PROPS : 2;
    uint32_t items[CHAR_EQUIP_PROPS];
    memcpy(items, a[1].p, 4 * count);
    for (uint32_t prop = 0; prop < count; ++prop)
        SetEquipProperty(character, prop, items[prop]);
}

// ---------------------------------------------------------------------------
// Statistics

void StatCommit(void*) {
    CharCliContext* context = CharCliGetContext();
    // A reset while the commit waited has emptied the statistics already.
    if (!context->pendingStat)
        return;
    // Cleared before the broadcasts, so that a change arriving from now on queues a commit of its
    // own.
    context->pendingStat = 0;
    bool changed[CHAR_STATS] = {};
    for (uint32_t i = 0; i < CHAR_STATS; ++i) {
        StatPair& stat = context->stat[i];
        // Compares totals, not reports: a gain of 5 and a loss of 5 before the commit cancel out
        // and nothing is broadcast.
        changed[i] = stat.pending != stat.shown;
        stat.shown = stat.pending;
    }
    // Needs its own loop after all values are copied, so that a listener reading any statistic
    // sees the finished set.
    for (uint32_t i = 0; i < CHAR_STATS; ++i)
        if (changed[i])
            Broadcast(CHAR_UI_STAT, i);
    if (changed[STAT_ANNOUNCED]) {
        const uint32_t value = context->stat[STAT_ANNOUNCED].shown;
        // A value up to 10 gives 5, 11 to 15 gives 10, and 16 or more gives 15.
        const uint32_t step = value < 11 ? 5 : value <= 15 ? 10 : 15;
        CommCliShowCodedText(
            COMM_CHANNEL_STAT,
            TextEncodeFormat(TEXT_ID_STAT_9, {TextNum(TEXT_PARAM_NUM1, value),
                                              TextNum(TEXT_PARAM_NUM1 + 1, step)}));
    }
}

// Adds to the pending value only; the shown one follows in StatCommit, so CharCliGetStat returns
// the old value until then.
void RecvStatChange(uint32_t stat, uint32_t delta) {
    if (stat >= CHAR_STATS)
        return Refuse(238, "statistic out of range", stat);
    CharCliContext* context = CharCliGetContext();
    // A loss arrives as a negative number in unsigned form and works by wrapping: 20 plus
    // 0xFFFFFFFD gives 17.
    context->stat[stat].pending += delta;
    // Only gains, zero included, are displayed, and only while there is a controlled character to
    // show them on.
    if (context->playerControlledChar && int32_t(delta) >= 0) {
        const uint32_t agent = context->playerControlledChar->Agent();
        if (stat == 0)
            AvCharShowStatGain(agent, delta);
        for (const StatGainKind& gain : s_statGainKinds)
            if (gain.stat == stat)
                AvCharShowStatGainKind(agent, gain.kind, delta);
    }
    // One queued commit serves all changes that arrive before it runs. If a reset clears the flag
    // and a new change queues a second commit, the first to run does the work and the other finds
    // nothing pending.
    if (!context->pendingStat) {
        context->pendingStat = 1;
        AvCallWhenIdle(&StatCommit, nullptr);
    }
}

// Replaces all statistics at once; values must point to CHAR_STATS words.
void RecvStats(const uint32_t* values) {
    CharCliContext* context = CharCliGetContext();
    for (uint32_t i = 0; i < CHAR_STATS; ++i) {
        StatPair& stat = context->stat[i];
        // A statistic that was 0 is filled in silently, so the first full report after a reset
        // causes no broadcasts.
        const bool announce = stat.shown && stat.shown != values[i];
        // Setting both sides also absorbs changes still waiting, so a queued commit finds no
        // difference.
        stat.pending = stat.shown = values[i];
        if (announce)
            Broadcast(CHAR_UI_STAT, i);
    }
}

// ---------------------------------------------------------------------------
// Sounds

void PruneSounds(TArray<HSound>& sounds) {
    // Runs from the end because DeleteUnordered fills the gap with the last entry, which has then
    // been tested already. The handle is closed before its entry is dropped.
    for (unsigned i = sounds.Count(); i-- > 0;)
        if (!SndIsActive(sounds[i])) {
            HandleClose(HandleFrom(sounds[i]));
            sounds.DeleteUnordered(i);
        }
}

void RecvSound(const CharMsgPos& pos, uint32_t fileId) {
    if (!Finite({pos.x, pos.y}))
        return Refuse(168, "sound position not a number", fileId);
    if (!FileIdValid(fileId))
        return Refuse(168, "file id out of range", fileId);
    TArray<HSound>& sounds = CharCliGetContext()->soundArray;
    // Finished sounds are removed first, so they do not count towards the limit.
    PruneSounds(sounds);
    if (sounds.Count() >= CHAR_SOUND_LIMIT)
        return Refuse(168, "too many sounds playing", fileId);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    const Coord3f at{pos.x, pos.y, MapQueryAltitude(pos.x, pos.y, pos.plane)};
    // Only a sound that really started is stored. The list owns the handle until PruneSounds or
    // EventsReset closes it.
    if (HSound sound = SndPlay3d(path, SND_TYPE_EFFECT, &at, 0))
        sounds.Add(sound);
}

// ---------------------------------------------------------------------------
// Small view messages

// One pair per agent: a repeated report replaces the value, so reports never
// grow the table and the forget handler takes the agent's value with it.
void RecvAgentValue(uint32_t agent, uint32_t value) {
    TArray<AgentValue>& pairs = CharCliGetContext()->agentValueArray;
    AgentValue* found = nullptr;
    for (AgentValue& pair : pairs)
        if (pair.agent == agent) {
            found = &pair;
            break;
        }
    if (found) {
        found->value = value;
    } else {
        // The limit stops new agents only; an agent already in the list can still be updated when
        // it is full.
        if (pairs.Count() >= CHAR_AGENT_VALUE_LIMIT)
            return Refuse(147, "too many agents with a value", agent);
        pairs.Add(AgentValue{agent, value});
    }
    // Sent for each accepted report, even if the value is the same as before.
    BroadcastPayload(CHAR_UI_AGENT_VALUE, CharUiAgentValue{agent, value});
}

// Expects three words: agent, kind and value.
void RecvAgentKind(const uint32_t* words) {
    const uint32_t agent = words[0], kind = words[1], value = words[2];
    switch (kind) {
        case 0:
            // The two lowest bits of the value travel as separate fields.
            BroadcastPayload(CHAR_UI_AGENT_KIND_0, CharUiAgentKind0{agent, value & 1, value & 2});
            break;
        case 1:
            BroadcastPayload(CHAR_UI_AGENT_KIND_0 + 1, CharUiAgent{agent});
            break;
        case 2:
            BroadcastPayload(CHAR_UI_AGENT_KIND_0 + 2, CharUiAgentValue{agent, value});
            break;
        case 3:
        case 4:
        case 5:
            // Kinds 3 to 5 differ only in the message number and carry neither agent nor value.
            Broadcast(CHAR_UI_AGENT_KIND_0 + kind);
            break;
        default:
            break;
    }
}

void RecvBaseModifier(uint32_t agent, float base, float modifier) {
    if (!FindChar(agent))
        return Refuse(53, "not a character agent", agent);
    // The finite test is needed as well as the ranges, since every comparison with a NaN is false
    // and it would pass them. The base must be above zero, while a modifier of exactly 0 is
    // allowed.
    if (!Finite({base, modifier}) || base <= 0.0f || modifier < 0.0f)
        return Refuse(53, "factor not positive", agent);
    AvCharSetBaseModifier(agent, base, modifier);
}

// 164 and 167 go to a character's or a gadget's view.
uint32_t ViewDef(uint32_t msgId, uint32_t agent) {
    // Returns 0 once it has refused the agent, so callers need no report of their own.
    const uint32_t def = AgentDef(agent);
    if (def != CHAR_CLI_AGENT_DEF && def != GADGET_AGENT_DEF) {
        Refuse(msgId, "neither a character nor a gadget agent", agent);
        return 0;
    }
    return def;
}

void RecvAction11(const CharMsgArg* a) {
    const uint32_t agent = a[0].u;
    const auto* pos = static_cast<const CharMsgPos*>(a[1].p);
    const float value = ArgFloat(a[2]);
    if (!Finite({pos->x, pos->y, value}))
        return Refuse(164, "position or value not a number", agent);
    const uint32_t def = ViewDef(164, agent);
    const AvPoint point{pos->x, pos->y, pos->plane};
    // ViewDef returns only the character def, the gadget def or 0, so any other nonzero result
    // below means a gadget.
    if (def == CHAR_CLI_AGENT_DEF)
        AvCharQueueAction11(agent, point, value, a[3].u, a[4].u);
    else if (def)
        AvGadgetQueueAction11(agent, point, value, a[3].u, a[4].u);
}

void RecvMessage167(const CharMsgArg* a) {
    const uint32_t def = ViewDef(167, a[0].u);
    if (def == CHAR_CLI_AGENT_DEF)
        AvCharOnMessage167(a[0].u, a[1].u, a[2].u);
    else if (def)
        AvGadgetOnMessage167(a[0].u, a[1].u, a[2].u);
}

void RecvMannequin(const CharMsgArg* a) {
    AvMannequin values{};
    // The first two words come as separate fields and the next five as an array, filling words 0
    // to 6.
    values.words[0] = a[1].u;
    values.words[1] = a[2].u;
    memcpy(&values.words[2], a[3].p, 4 * 5);
    memcpy(values.shorts, a[4].p, sizeof(values.shorts));
    memcpy(values.bytes, a[5].p, sizeof(values.bytes));
    AvMannequinSet(a[0].u, values);
}

void RecvMannequinPlace(const CharMsgArg* a) {
    float values[3], point[2];
    // Copied into local arrays first, so the payload need not be aligned for floats.
    memcpy(values, a[1].p, sizeof(values));
    memcpy(point, a[2].p, sizeof(point));
    if (!Finite({values[0], values[1], values[2], point[0], point[1]}))
        return Refuse(137, "mannequin placement not a number", a[0].u);
    AvMannequinPlace(a[0].u, values, point[0], point[1]);
}

void RecvPlayFile(uint32_t agent, uint32_t fileId) {
    if (!FileIdValid(fileId))
        return Refuse(169, "file id out of range", fileId);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    AvCharPlayFile(agent, path, PLAY_FILE_MODE);
}

void RecvControlledMsg190(uint32_t agent) {
    // Dropping agent 0 here also keeps it from matching the controlled agent below.
    if (!agent)
        return;
    AvCharOnMessage190(agent);
    if (agent == CharCliAgentGetControlled())
        Broadcast(CHAR_UI_CONTROLLED_MSG_190, agent);
}

void RecvStatVis(uint32_t value, uint32_t mask) {
    CharCliContext* context = CharCliGetContext();
    // Only masked bits are cleared before the new ones are set: with flags 1100, mask 0110 and
    // value 0010 in binary, 1000 survives and the result is 1010.
    context->statVisFlags = value | (~mask & context->statVisFlags);
    // In this broadcast the payload's agent field carries the mask and its value field the full
    // new flags.
    BroadcastPayload(CHAR_UI_STAT_VIS, CharUiAgentValue{mask, context->statVisFlags});
}

}  // namespace

namespace CharClient {

// Takes the event type, the agent, a second argument whose meaning depends on the type (often
// another agent), and a value. Look and level changes are stored as well as shown; most other
// events go straight to the view.
void OnAgentEvent(uint32_t t, uint32_t a, uint32_t s, uint32_t v) {
    CharCliContext* context = CharCliGetContext();
    // Turning towards the other agent and the two stores below come before the synthetic check, so
    // they also happen on a synthetic client, which skips all view work.
    if ((t == 4 || t == 50 || t == 60) && s)
        if (CCharBase* character = FindChar(a))
            CharCliFaceAgent(character, s);
    if (t == 10)
        context->pendingEventValue = v;
    if (t == 64)
        context->eventAgent64 = a;
    if (Synthetic() || t >= CHAR_EVENT_TYPES)
        return;
    uint32_t* p = context->pendingEventArgs;  // p[0] is event 23's
    switch (t) {
        case 0:
            GrowLook(a).composite = v;
            AvCharApplyLook(a, v);
            break;
        case 1:
        case 2:
        case 3:
        case 9:
        case 12:
        case 13:
        case 19:
        case 45:
        case 46:
        case 47:
        case 49:
        case 58:
        case 59:
            AvCharOnEvent(t, a);
            break;
        case 57:
            AvCharOnEvent(45, a);
            break;
        case 4:
            AvCharOnEvent(4, a, s, 0);
            break;
        case 6:
        case 7:
            // The two events differ only in the switch: 6 turns the aura on, 7 turns it off.
            AvCharSetAura(a, v, t == 6);
            break;
        case 11:
        case 29:
        case 30:
        case 31:
        case 39:
        case 65:
        case 66:
            AvCharOnEvent(t, a, v);
            break;
        case 14:
            GrowLook(a).fileId[s] = v;
            AvCharApplyLook(a, v);
            break;
        case 15:
            GrowLook(a).color[s] = v;
            AvCharApplyLook(a, v);
            break;
        case 20:
            AvCharOnEvent(20, a, s, v);
            break;
        case 21:
            // Event 21 is event 20 with the agent itself as the other party.
            AvCharOnEvent(20, a, a, v);
            break;
        case 22:
            // The parked arguments are tried in a fixed order: event 26's, then 27's, then 25's.
            // After event 26 with 7, event 22 becomes AV_CHAR_OP_22_BY_26 with 7, even if 25 left
            // a value too. Without any of the three, the values of 24 and 23 go along with the
            // plain form.
            if (p[3])
                AvCharOnEvent(AV_CHAR_OP_22_BY_26, a, v, p[3]);
            else if (p[4])
                AvCharOnEvent(AV_CHAR_OP_22_BY_27, a, v, p[4]);
            else if (p[2])
                AvCharOnEvent(AV_CHAR_OP_22_BY_25, a, v, p[2]);
            else
                AvCharOnEvent(22, a, v, p[1], p[0]);
            // Used up whichever branch ran, so the next event 22 or 28 starts from zeros.
            ClearPendingArgs(context);
            break;
        case 23:
        case 24:
        case 25:
        case 26:
        case 27:
            // Events 23 to 27 fill slots 0 to 4 and show nothing until event 22 or 28 arrives; a
            // repeated event overwrites its slot.
            p[t - 23] = v;
            break;
        case 28:
            // Takes the plain form of event 22 with bit 0x10 added. Values parked by 25 to 27 are
            // not looked at, but are cleared all the same.
            AvCharOnEvent(22, a, v, p[1], p[0] | 0x10);
            ClearPendingArgs(context);
            break;
        case 32:
            AvCharSetStatRate(a, AV_CHAR_STAT_HEALTH, 0.0f);
            AvCharSetStatValue(a, AV_CHAR_STAT_HEALTH, 1.0f);
            break;
        case 35:
            AvCharOnFloatEvent(AvCharFloatEvent{35, a, 0, EVENT_35_VALUE, 0, 0, 0});
            break;
        case 36:
            GrowLook(a).level = v;
            AvCharSetLevel(a, v);
            break;
        case 37:
            GrowLook(a).level = v;
            // Unlike event 36, which only sets the level, 37 also updates the hero table and shows
            // the level as gained.
            context->heroes.SetLevel(a, v);
            AvCharGainLevel(a, v);
            break;
        case 38:
        case 50:
        case 60:
            AvCharOnEvent(t, a, s, v);
            break;
        case 41:
        case 42:
            // Both are sent as 41; the flag is 1 for event 42 and 0 for 41.
            AvCharOnEvent(41, a, t == 42, v);
            break;
        case 48:
            BroadcastPayload(CHAR_UI_AGENT_EVENT_48, CharUiAgentValue{a, v});
            break;
        case 54:
            AvCharOnEvent(54, a, 0, v);
            break;
        default:
            break;
    }
}

void OnFloatEvent(uint32_t t, uint32_t a, uint32_t s, float x) {
    if (Synthetic())
        return;
    CharCliContext* context = CharCliGetContext();
    // A reference, so that clearing it below resets the context's value, which event 10 has
    // stored.
    uint32_t& pending = context->pendingEventValue;
    switch (t) {
        case 16:
        case 17:
        case 18:
            // The type becomes a variant from 0 to 2. After event 10 with 42, event 17 passes 42
            // and variant 1, then clears the value so that it is used once.
            AvCharOnFloatEvent(AvCharFloatEvent{16, a, s, x, pending, t - 16, 0});
            pending = 0;
            break;
        case 33:
        case 34:
            // Events 33 and 34 address statistics 0 and 1, as 43 and 44 do for the rates.
            AvCharSetStatValue(a, t - 33, x);
            break;
        case 43:
        case 44:
            AvCharSetStatRate(a, t - 43, x);
            break;
        case 52:
        case 53:
            AvCharOnFloatEvent(AvCharFloatEvent{52, a, s, x, 0, 0, t - 52});
            break;
        case 55:
        case 56:
            // Goes out as event 52, but with the parked value and a 1 in the sixth field; 52 and
            // 53 themselves pass zeros there and leave the parked value alone.
            AvCharOnFloatEvent(AvCharFloatEvent{52, a, s, x, pending, 1, t - 55});
            pending = 0;
            break;
        case 61:
            AvCharOnFloatEvent(AvCharFloatEvent{61, a, 0, x, 0, 0, 0});
            break;
        case 62:
            AvCharChangeStat(a, AV_CHAR_STAT_ENERGY, x);
            break;
        case 63:
            AvCharOnFloatEvent(AvCharFloatEvent{35, a, 0, x, 0, 0, 0});
            break;
        default:
            break;
    }
}

void EventsReset(CharCliContext* context) {
    context->accumScoreList.Trim(0);
    context->agentValueArray.Trim(0);
    ClearPendingArgs(context);
    context->pendingEventValue = 0;
    // A commit may still be queued; with the flag at 0 it returns without touching the emptied
    // statistics.
    context->pendingStat = 0;
    context->eventAgent64 = 0;
    context->statVisFlags = 0;
    memset(context->stat, 0, sizeof(context->stat));
    context->heroes.Clear();
    context->pets.Clear();
    context->morale.Clear();
    context->observer.Clear();
    // Each sound is stopped with a fade before its handle is closed, and the list is emptied only
    // after the loop, as it holds the only copies of the handles kept here.
    for (HSound sound : context->soundArray) {
        SndStop(sound, CHAR_SOUND_FADE_MS);
        HandleClose(HandleFrom(sound));
    }
    context->soundArray.Trim(0);
}

void EventsForgetAgent(uint32_t agent) {
    CharCliContext* context = CharCliGetContext();
    context->hotKeys.Remove(agent);
    context->heroes.Deactivate(agent, 0);
    context->pets.Remove(agent, 0);
    TArray<AgentValue>& pairs = context->agentValueArray;
    // RecvAgentValue keeps at most one pair per agent, so the search can stop at the first hit.
    // That also makes the unordered delete harmless to the loop.
    for (unsigned i = 0; i < pairs.Count(); ++i)
        if (pairs[i].agent == agent) {
            pairs.DeleteUnordered(i);
            break;
        }
}

// Returns false only for messages that belong elsewhere; refused ones still count as handled.
bool EventRecv(uint32_t msgId, const CharMsgArg* a, unsigned count) {
    // This list and the switch below must stay in step: an id found only here is swallowed without
    // effect, and one found only below is never reached.
    switch (msgId) {
        case 53:
        case 72:
        case 92:
        case 109:
        case 110:
        case 111:
        case 130:
        case 131:
        case 135:
        case 136:
        case 137:
        case 147:
        case 161:
        case 164:
        case 166:
        case 167:
        case 168:
        case 169:
        case 190:
        case 233:
        case 238:
        case 239:
            break;
        default:
            return false;
    }
    ASSERT_TEXT(count >= 1, "the stub passes the message's fields");
    switch (msgId) {
        case 53:
            RecvBaseModifier(a[0].u, ArgFloat(a[1]), ArgFloat(a[2]));
            break;
        case 72:
            AvCharSetVisible(a[0].u, a[1].u);
            break;
        case 92:
            // The value is taken only for the controlled agent, and agent 0 never counts as that.
            if (a[0].u && a[0].u == CharCliAgentGetControlled())
                AvCharOnControlledValue(a[1].u, a[2].u);
            break;
        case 109:
        case 110:
        case 111:
            RecvEquipment(msgId, a);
            break;
        case 130:
            // Whether the skill is known is looked up on arrival, so the UI gets the state of that
            // moment.
            BroadcastPayload(CHAR_UI_SKILL_SHOWN,
                             CharUiSkillShown{a[0].u, a[1].u, CharCliSkillIsKnown(a[1].u)});
            break;
        case 131:
            RecvAgentKind(static_cast<const uint32_t*>(a[0].p));
            break;
        case 135:
            RecvMannequin(a);
            break;
        case 136:
            AvMannequinRemove(a[0].u);
            break;
        case 137:
            RecvMannequinPlace(a);
            break;
        case 147:
            if (AgentIdValid(msgId, a[0].u))
                RecvAgentValue(a[0].u, a[1].u);
            break;
        case 161: {
            const auto* pos = static_cast<const CharMsgPos*>(a[0].p);
            AvOnMessage161(AvPoint{pos->x, pos->y, pos->plane}, a[1].u, a[2].u, a[3].u, a[4].u);
            break;
        }
        case 164:
            RecvAction11(a);
            break;
        case 166:
            if (AgentIdValid(msgId, a[0].u))
                AvCharSetPlayerInfo(a[0].u, a[1].u, a[2].u);
            break;
        case 167:
            RecvMessage167(a);
            break;
        case 168:
            RecvSound(*static_cast<const CharMsgPos*>(a[0].p), a[1].u);
            break;
        case 169:
            RecvPlayFile(a[0].u, a[1].u);
            break;
        case 190:
            RecvControlledMsg190(a[0].u);
            break;
        case 233:
            RecvStats(static_cast<const uint32_t*>(a[0].p));
            break;
        case 238:
            RecvStatChange(a[0].u, a[1].u);
            break;
        case 239:
            RecvStatVis(a[0].u, a[1].u);
            break;
        default:
            break;
    }
    return true;
}

}  // namespace CharClient

// ---------------------------------------------------------------------------
// API

uint32_t CharCliGetStat(uint32_t stat) {
    // Gives the shown value; changes still waiting for StatCommit are not included.
    ASSERT_TEXT(stat < CHAR_STATS, "stat < arrsize(context->stat)");
    return CharCliGetContext()->stat[stat].shown;
}

void CharCliGetLevelRange(uint32_t experience, uint32_t* start, uint32_t* end) {
    // Level n + 1 begins where level n began plus 2000 + 600 n.
    uint32_t levelStart = 0;
    // The last level is left out, because its end is a constant and not the formula. For 5000
    // experience the levels end at 2000, 4600 and 7800, so the range is 4600 to 7800.
    for (uint32_t level = 0; level + 1 < CHAR_LEVELS; ++level) {
        const uint32_t next = levelStart + 2000 + 600 * level;
        // The end is exclusive: exactly 2000 already belongs to the range from 2000 to 4600.
        if (experience < next) {
            *start = levelStart;
            *end = next;
            return;
        }
        levelStart = next;
    }
    *start = levelStart;
    *end = CHAR_LEVEL_LAST_END;
}

// Returns 4 when the two are equal, 1 when statistic 3 is larger and 0 when it is smaller: 500
// against 700 gives 0.
uint32_t CharCliCompareStat3To1() {
    const StatPair* stat = CharCliGetContext()->stat;
    return stat[3].shown == stat[1].shown ? 4 : stat[3].shown > stat[1].shown ? 1 : 0;
}

// A reported 0 and no report at all look the same to the caller.
uint32_t CharCliAgentGetValue(uint32_t agent) {
    for (const AgentValue& pair : CharCliGetContext()->agentValueArray)
        if (pair.agent == agent)
            return pair.value;
    return 0;
}

uint32_t CharCliGetEventAgent64() {
    return CharCliGetContext()->eventAgent64;
}

bool CharCliPlayerRecentEvent() {
    const CCharBase* character = CharCliGetContext()->playerControlledChar;
    // A source time of 0 stands for no event and must not be measured against the clock.
    if (!character || !character->SourceTime())
        return false;
    // The signed difference survives a clock wrap. A source time slightly ahead of the server
    // clock comes out negative and so counts as recent.
    return int32_t(AgentGetServerTime() - character->SourceTime()) < int32_t(CHAR_RECENT_EVENT_MS);
}

// Returns the flag's own bit, not 1, so callers should only test for nonzero.
uint32_t CharCliPlayerTestMoveFlag() {
    const CCharBase* character = CharCliGetContext()->playerControlledChar;
    return character ? character->Flags() & CCharBase::FLAG_HELD : 0;
}

void CharCliFaceAgent(CCharBase* character, uint32_t agent) {
    if (!AgentIsValid(agent) || (character->Flags() & CCharBase::FLAG_NEVER_TURNS))
        return;
    float cx = 0.0f, cy = 0.0f, tx = 0.0f, ty = 0.0f;
    AgentGetPositionXY(&cx, &cy, character->Agent());
    AgentGetPositionXY(&tx, &ty, agent);
    // With equal positions there is no direction; atan2 of two zeros would turn the character to
    // angle 0.
    if (cx == tx && cy == ty)
        return;
    // The angle is in radians from the x axis: a target straight along positive y gives half of
    // pi.
    AgentRotate(character->Agent(), std::atan2(ty - cy, tx - cx), CHAR_TURN_RATE, 0);
}

uint32_t CharCliGetDisplayFlags() {
    return CharCliGetContext()->statVisFlags;
}

bool CharCliTestStatVis(uint32_t bit) {
    ASSERT_TEXT(bit < CHAR_STATS_VIS, "vis < CHAR_STATS_VIS");
    // The shift binds tighter than the mask: flags 1010 in binary with bit 3 give 1, with bit 2
    // give 0.
    return CharCliGetContext()->statVisFlags >> bit & 1;
}

// Sounds that have ended still count until the next RecvSound prunes the list.
uint32_t CharCliGetSoundCount() {
    return CharCliGetContext()->soundArray.Count();
}
