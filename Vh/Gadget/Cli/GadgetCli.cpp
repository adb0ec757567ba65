// The gadget client: the kind table, the gadget records of the agent layer's
// gadget agents, the gadget messages and the props' team colouring. See
// Vh/Gadget/Cli/GadgetCli.h.
#include "Vh/Gadget/Cli/GadgetCli.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/MapWorld.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Gadget/Gadget.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/MissionCli.h"

#include <cstring>

namespace {

// The prop animations by the index of message 270.
constexpr uint32_t PROP_ANIMATIONS[GADGET_PROP_ANIMATIONS] = {
    0x00000000, 0x35e6ae29, 0x3d1f8a72, 0x31d3edc8, 0x30502bc2, 0x30b261b9, 0x311497b0,
    0x3176cda7, 0x31d9039e, 0x36f05e31, 0xf76334bd, 0xcc893a74, 0x30141df7, 0x6ebf21c4,
    0x3036b0ec, 0x3036b0ec, 0x303419c9, 0x4ab1f342, 0xb303d4b2, 0x8b83b5de, 0x33dcad77,
    0x3caf86a8, 0x45825fd9, 0x316d40a5, 0x3a4019d6, 0x4312f307};
// Message 270's flags: bit 0 and bit 1 become these mode bits.
constexpr uint32_t PROP_MODE_BIT0 = 3;
constexpr uint32_t PROP_MODE_BIT1 = 4;
// One obstacle for each bit of the 32-bit masks in message 273.
constexpr unsigned PROP_OBSTACLES = 32;
constexpr unsigned KIND_GROWTH = 16;

// One gadget agent's state, created by GadgetFactory and handed to the agent layer as user data.
// GadgetNotify deletes it on removal; otherwise the context's list does.
struct GadgetRecord {
    ~GadgetRecord() {
        MemFree(ownName);
    }
    uint32_t agent = 0;
    // A copy of the kind's flags taken at creation. Later kind messages do not alter it, so the
    // view calls for creation and removal always decide alike.
    uint32_t kindFlags = 0;
    uint32_t kind = 0;
    uint32_t state = 0;
    // Owned text from message 275; while set, it takes the place of the kind's name.
    char16_t* ownName = nullptr;
    TLink<GadgetRecord> link;
};

struct GadgetCliContext {
    ~GadgetCliContext() {
        // GadgetKind is treated as plain data, zeroed with memset, so its name has no destructor
        // to free it and must be released here.
        for (GadgetKind& kind : kinds)
            MemFree(kind.name);
        records.DeleteAll();
    }
    TArray<GadgetKind> kinds{KIND_GROWTH};
    // Every live gadget record, so that the context's end frees the records
    // of agents that were never removed.
    TList<GadgetRecord> records{&GadgetRecord::link};
};

const TPropModule<PROP_SLOT_GADGET, PropObjectCreate<GadgetCliContext>,
                  PropObjectDestroy<GadgetCliContext>>
    s_propModule;

// Null selects DefaultTextureAdjust.
GadgetCliTextureAdjustProc s_textureAdjust = nullptr;

// Returns the gadget data in the current property slot and creates it on first use, so callers
// never have to handle null.
GadgetCliContext* Context() {
    auto* context = static_cast<GadgetCliContext*>(PropGet(PROP_SLOT_GADGET));
    if (!context) {
        // The default context has no objects until a module asks.
        context = static_cast<GadgetCliContext*>(PropObjectCreate<GadgetCliContext>());
        PropSet(PROP_SLOT_GADGET, context);
    }
    return context;
}

void Refuse(uint32_t msgId, const char* reason, uint32_t value) {
    LogMsg(LOG_ERROR, "Gadget message %u refused: %s (%#x)", msgId, reason, value);
}

// The old text is freed before the new one is duplicated, so value must not point into the text
// being replaced.
void ReplaceText(char16_t*& text, const char16_t* value) {
    MemFree(text);
    text = StrDup(value);
}

// A string argument when its terminator lies inside its slot; null (the
// message refused) otherwise.
const char16_t* SlotText(uint32_t msgId, const CharMsgArg& arg) {
    // The size is in bytes and the text in two-byte units: a 40-byte slot is searched at indices 0
    // to 19. A null pointer skips the loop and is refused in the same way.
    const auto* text = static_cast<const char16_t*>(arg.p);
    for (uint32_t i = 0; text && i < arg.bytes / 2; ++i)
        if (!text[i])
            return text;
    Refuse(msgId, "text without its terminator", arg.bytes / 2);
    return nullptr;
}

// A text the interface will decode; a broken one refuses its message.
bool CodedTextValid(uint32_t msgId, const char16_t* text) {
    if (TextValidateCoded(text))
        return true;
    Refuse(msgId, "invalid coded string received from server", StrLen(text));
    return false;
}

// The definition is checked before the cast because other agents carry different user data; an
// inert agent's is null. Null here means the agent does not exist or is not a gadget.
GadgetRecord* FindGadget(uint32_t agent) {
    uint32_t def = 0;
    void* user = nullptr;
    if (!AgentGetDef(agent, &def, &user) || def != GADGET_CLI_AGENT_DEF)
        return nullptr;
    return static_cast<GadgetRecord*>(user);
}

bool HasView(const GadgetRecord& gadget) {
    return !(gadget.kindFlags & GADGET_KIND_NO_VIEW);
}

// ---------------------------------------------------------------------------
// Gadget agents

void GadgetNotify(const AgentNotifyInfo* info) {
    auto* gadget = static_cast<GadgetRecord*>(info->userData);
    switch (info->kind) {
        case AGENT_NOTIFY_CREATED:
            if (HasView(*gadget))
                AvGadgetCreate(info->agent, gadget->kind);
            break;
        case AGENT_NOTIFY_REMOVED:
            if (HasView(*gadget))
                AvGadgetDestroy(info->agent);
            // The view goes first, and after this line the agent's user data is dangling, so
            // nothing may follow that reads the record.
            delete gadget;  // unlinks itself
            break;
        default:
            break;
    }
}

// Runs when an agent of the gadget definition is made. The kind should be defined by then, since
// its flags are copied once; an index beyond the table still gets a record, so messages about the
// agent find it, but no view.
void GadgetFactory(uint32_t agent, uint32_t kindIndex, uint32_t, AgentNotifyProc* proc,
                   void** userData, float*, uint32_t*) {
    GadgetCliContext* context = Context();
    auto* gadget = new GadgetRecord;
    gadget->agent = agent;
    gadget->kind = kindIndex;
    if (kindIndex < context->kinds.Count()) {
        gadget->kindFlags = context->kinds[kindIndex].flags;
    } else {
        // The view would be asked for a kind it was never told of.
        LogMsg(LOG_ERROR, "Gadget agent %u names kind %u, which is not defined; it has no view",
               agent, kindIndex);
        gadget->kindFlags = GADGET_KIND_NO_VIEW;
    }
    context->records.LinkTail(gadget);
    *proc = GadgetNotify;
    *userData = gadget;
}

// Inert agents exist for the agent layer alone: no record, no view and nothing to release.
void InertNotify(const AgentNotifyInfo*) {}

void InertFactory(uint32_t, uint32_t, uint32_t, AgentNotifyProc* proc, void** userData, float*,
                  uint32_t*) {
    *proc = InertNotify;
    *userData = nullptr;
}

// ---------------------------------------------------------------------------
// Messages

GadgetKind* GrowKind(uint32_t msgId, uint32_t index) {
    // The index comes from a message, so it is bounded before it can size the table; the limit
    // also keeps index + 1 from wrapping to 0.
    if (index >= GADGET_CLI_KIND_LIMIT) {
        Refuse(msgId, "kind index beyond the kind table's limit", index);
        return nullptr;
    }
    TArray<GadgetKind>& kinds = Context()->kinds;
    if (kinds.Count() <= index) {
        const unsigned old = kinds.Count();
        kinds.SetCount(index + 1);
        // New slots are zeroed, including those skipped over. With 5 kinds and index 8 the count
        // becomes 9 and entries 5 to 8, four of them, are cleared, so their name pointers start
        // null. Growing may move the array, so do not hold a GadgetKind pointer across this call.
        memset(&kinds[old], 0, (index + 1 - old) * sizeof(GadgetKind));
    }
    return &kinds[index];
}

void RecvKind(uint32_t msgId, const CharMsgArg* a) {
    GadgetMsgRecord values;
    // The copy below reads a fixed size, so the argument must be exactly that record.
    ASSERT_TEXT(a[1].bytes == sizeof(values), "the stub passes message 263's record");
    memcpy(&values, a[1].p, sizeof(values));
    const char16_t* name = SlotText(msgId, a[2]);
    // Checked before GrowKind, so a message with a broken name changes neither the table's size
    // nor a kind's values. An empty name is valid and skips the coded-text check.
    if (!name || (name[0] && !CodedTextValid(msgId, name)))
        return;
    GadgetKind* kind = GrowKind(msgId, a[0].u);
    if (!kind)
        return;
    kind->valueA = values.a;
    kind->flags = values.b;
    kind->valueC = values.c;
    // An empty name keeps the one the kind already has.
    if (name[0])
        ReplaceText(kind->name, name);
}

// 265 and 268: a text for the interface.
void RecvText(uint32_t msgId, const CharMsgArg* a) {
    const char16_t* text = nullptr;
    // Message 265 must carry a text. Message 268 may have a null one, which is passed on as null;
    // a text that is present is checked in both cases.
    if (msgId == 265 || a[1].p) {
        text = SlotText(msgId, a[1]);
        if (!text || !CodedTextValid(msgId, text))
            return;
    }
    // A local whose text points into the message's arguments, so receivers must copy what they
    // keep.
    const GadgetUiText payload{a[0].u, text};
    FrameBroadcastMsg(msgId == 265 ? GADGET_UI_TEXT : GADGET_UI_RELAYED_TEXT,
                      reinterpret_cast<uintptr_t>(&payload), 0);
}

void RecvPropAnimate(uint32_t msgId, const CharMsgArg* a) {
    const uint32_t index = a[1].u;
    // The index comes from the message and selects from a fixed table, so it is checked before the
    // read.
    if (index >= GADGET_PROP_ANIMATIONS)
        return Refuse(msgId, "prop animation index beyond the table", index);
    const uint32_t flags = a[2].u;
    // The two flags combine independently: 1 gives mode 3, 2 gives mode 4, and both together give
    // 3 | 4 = 7.
    const uint32_t mode = ((flags & 1) ? PROP_MODE_BIT0 : 0) | ((flags & 2) ? PROP_MODE_BIT1 : 0);
    MapPropAnimate(a[0].u, PROP_ANIMATIONS[index], mode);
}

void RecvPropColor(const CharMsgArg* a) {
    const uint32_t prop = a[0].u;
    const uint32_t colour = a[1].u;
    if (colour) {
        MapPropSetColor(prop, ConstColorGetTeamTransform(colour)->t);
    } else {
        // Colour 0 means no team colour, so both settings are reset instead of looking up a
        // transform.
        MapPropResetColor(prop, 1);
        MapPropResetColor(prop, 2);
    }
}

void RecvPropBlocking(const CharMsgArg* a) {
    const uint32_t prop = a[0].u;
    const uint32_t states = a[1].u;
    const uint32_t mask = a[2].u;
    for (unsigned bit = 0; bit < PROP_OBSTACLES; ++bit) {
        // The mask says which obstacles the message speaks about; the others keep their state.
        if (!(mask >> bit & 1))
            continue;
        // A set state bit opens the obstacle. With mask 0b101 and states 0b001, bit 0 passes false
        // to MapPropSetObstacle, bit 1 is skipped and bit 2 passes true.
        const bool set = (states >> bit & 1) != 0;
        MapPropSetObstacle(prop, bit, !set);
        MapPropSetSightBlock(prop, set ? 2 : 1);
    }
}

// 269, 274-277: messages about one gadget agent.
void RecvGadget(uint32_t msgId, const CharMsgArg* a) {
    const uint32_t agent = a[0].u;
    // Messages for an agent that is gone or is no gadget are dropped without a log entry.
    GadgetRecord* gadget = FindGadget(agent);
    if (!gadget)
        return;
    switch (msgId) {
        case 269:
            if (HasView(*gadget))
                AvGadgetLaunch(agent);
            // Cleared for gadgets without a view too, so GadgetCliGetState agrees with the launch.
            gadget->state &= ~GADGET_STATE_ON;
            break;
        case 274:
            if (HasView(*gadget))
                AvGadgetSetValue(agent, a[1].u);
            break;
        case 275: {
            const char16_t* name = SlotText(msgId, a[1]);
            // An empty or refused name leaves the earlier one in place.
            if (name && name[0] && CodedTextValid(msgId, name))
                ReplaceText(gadget->ownName, name);
            break;
        }
        case 276: {
            const uint32_t team = a[1].u;
            // Checked before the view is told, so a token unknown to the team table never reaches
            // it.
            if (!MissionCliValidateTeam(team))
                return Refuse(msgId, "team token not in the team table", team);
            if (HasView(*gadget))
                AvGadgetSetTeam(agent, team);
            break;
        }
        case 277: {
            const uint32_t state = a[1].u;
            // XOR keeps the bits that differ, so it must be taken before the new state is stored.
            // Bit 5 is reported only when it flips, while the on or off call is repeated for each
            // message.
            const uint32_t changed = gadget->state ^ state;
            gadget->state = state;
            if (HasView(*gadget)) {
                if (state & GADGET_STATE_ON)
                    AvGadgetSetOn(agent, state);
                else
                    AvGadgetSetOff(agent, state);
            }
            if (changed & GADGET_STATE_BIT5)
                AvGadgetSetBit5(agent, (state & GADGET_STATE_BIT5) != 0);
            break;
        }
        default:
            break;
    }
}

// The argument count each message's stub passes.
unsigned ArgsOf(uint32_t msgId) {
    // Counts every argument including the agent, prop or kind index at the front; ids without a
    // case of their own have 2.
    switch (msgId) {
        case 264:
        case 269:
            return 1;
        case 263:
        case 270:
        case 273:
            return 3;
        default:
            return 2;
    }
}

// Unpacks the five numbers of a team colour transform into the separate arguments the texture call
// takes.
void DefaultTextureAdjust(HGrTexture texture, const float t[5]) {
    GrTextureAdjustColor(texture, t[0], t[1], t[2], t[3], t[4]);
}

}  // namespace

// Registers both agent definitions and then the message receiver. GadgetCliUninstall withdraws the
// receiver alone.
void GadgetCliInstall() {
    AgentDefine(GADGET_CLI_AGENT_DEF, GadgetFactory);
    AgentDefine(GADGET_CLI_AGENT_DEF_INERT, InertFactory);
    CharMsgSetClient(CHAR_MSG_CLIENT_GADGET, GadgetCliRecv, nullptr);
}

void GadgetCliUninstall() {
    CharMsgSetClient(CHAR_MSG_CLIENT_GADGET, nullptr, nullptr);
}

void GadgetCliRecv(void*, uint32_t msgId, const CharMsgArg* a, unsigned count) {
    // The handlers index the arguments without checking the count, so this is the one place that
    // verifies it. Ids outside 263 to 277 pass and end in the default case.
    ASSERT_TEXT(msgId < 263 || msgId > 277 || count >= ArgsOf(msgId),
                "the stub passes the message's fields");
    switch (msgId) {
        case 263:
            RecvKind(msgId, a);
            break;
        case 264:
            // Defines the kind as one without a view and replaces all its flags. Gadgets already
            // created keep the flags they copied.
            if (GadgetKind* kind = GrowKind(msgId, a[0].u))
                kind->flags = GADGET_KIND_NO_VIEW;
            break;
        case 265:
        case 268:
            RecvText(msgId, a);
            break;
        case 270:
            RecvPropAnimate(msgId, a);
            break;
        case 271:
            RecvPropColor(a);
            break;
        case 272:
            // A zero second argument passes no callback; otherwise GadgetCliTeamColor is handed
            // over to do the colouring.
            MapPropSetTeamColoring(a[0].u, a[1].u, a[1].u ? GadgetCliTeamColor : nullptr);
            break;
        case 273:
            RecvPropBlocking(a);
            break;
        case 269:
        case 274:
        case 275:
        case 276:
        case 277:
            RecvGadget(msgId, a);
            break;
        default:
            LOG_THROTTLED(LOG_ERROR, "Gadget message %u has no handler; dropped", msgId);
            break;
    }
}

uint32_t GadgetCliGetKindCount() {
    return Context()->kinds.Count();
}

// The pointer leads into the kind table, so use it before another kind message can grow the table.
const GadgetKind* GadgetCliGetKind(uint32_t index) {
    TArray<GadgetKind>& kinds = Context()->kinds;
    ASSERT_TEXT(index < kinds.Count(), "index < m_kinds.Count()");
    return &kinds[index];
}

// Prefers the gadget's own name and falls back to its kind's. Unlike FindGadget it requires a live
// gadget agent and asserts otherwise. Null comes back when the kind is undefined or was never
// given a name.
const char16_t* GadgetCliGetName(uint32_t agent) {
    uint32_t def = 0;
    void* user = nullptr;
    const bool result = AgentGetDef(agent, &def, &user);
    ASSERT_TEXT(result, "result");
    ASSERT_TEXT(def == GADGET_CLI_AGENT_DEF, "agentDef == VH_AGENTDEF_GADGET");
    const auto* gadget = static_cast<const GadgetRecord*>(user);
    if (gadget->ownName)
        return gadget->ownName;
    TArray<GadgetKind>& kinds = Context()->kinds;
    return gadget->kind < kinds.Count() ? kinds[gadget->kind].name : nullptr;
}

// Answers 0 for an agent that is not a gadget, which cannot be told apart from a gadget whose
// state is 0.
uint32_t GadgetCliGetState(uint32_t agent) {
    const GadgetRecord* gadget = FindGadget(agent);
    return gadget ? gadget->state : 0;
}

// Resolves the token to its party and the party to its colour, then draws the emblem or tints the
// texture. An unknown token or a missing colour is logged and leaves the texture as it was.
void GadgetCliTeamColor(HGrTexture texture, uint32_t teamToken, bool useEmblem) {
    if (!MissionCliValidateTeam(teamToken)) {
        LogMsg(LOG_ERROR,
               "Gadget team colour: team token %#x is not in the team table; colouring unchanged",
               teamToken);
        return;
    }
    const uint32_t party = MissionCliGetTeamPartyId(teamToken, 0);
    const uint32_t colour = MissionCliGetPartyColor(party);
    if (!colour) {
        LogMsg(LOG_ERROR, "Gadget team colour: team %#x has no colour; colouring unchanged",
               teamToken);
        return;
    }
    const uint32_t* emblem = MissionCliGetPartyEmblem(party);
    // Needs both the request and an existing emblem; a party without one falls through to the
    // plain tint.
    if (useEmblem && emblem) {
        CompositeDrawEmblem(texture, 0, emblem, colour);
        return;
    }
    (s_textureAdjust ? s_textureAdjust : DefaultTextureAdjust)(
        texture, ConstColorGetTeamTransform(colour)->t);
}

// Replaces the tinting step of GadgetCliTeamColor; null restores the default. Emblem drawing does
// not go through it.
void GadgetCliSetTextureAdjustProc(GadgetCliTextureAdjustProc proc) {
    s_textureAdjust = proc;
}
