// The agent doll (see GmAgentDoll.h).
#include "Vh/Ui/Game/GmAgentDoll.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmAgentInfo.h"
#include "Vh/Ui/Game/GmDoll.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/Game/GmItemHelpers.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>
#include <cstring>

namespace {

// Game UI messages the doll follows.
constexpr uint32_t AD_UI_CONTROLLED_AGENT = FRAME_MSG_GAME + 0x07;  // value: the agent
constexpr uint32_t AD_UI_HERO_VALUE = FRAME_MSG_GAME + 0x3e;        // {hero, agent, ...}
constexpr uint32_t AD_UI_DISPLAY = FRAME_MSG_GAME + 0x6c;
constexpr uint32_t AD_UI_GUILD_JOINED = FRAME_MSG_GAME + 0xcb;
constexpr uint32_t AD_UI_GUILD_LEFT = FRAME_MSG_GAME + 0xcc;
constexpr uint32_t AD_UI_GUILD_NOTICE = FRAME_MSG_GAME + 0xe0;
constexpr uint32_t AD_UI_ITEM_EQUIPPED =
    FRAME_MSG_GAME + 0xef;  // {inventory, item, slot, visibility}
constexpr uint32_t AD_UI_ITEM_UNEQUIPPED = FRAME_MSG_GAME + 0xf2;  // {inventory, word, slot}
// AdCreate registers the frame for these ids, and AdOnGameMsg has a case for each one. A new
// message needs an entry here as well as a case there, since the frame is not registered for it
// otherwise.
constexpr uint32_t AD_UI_MESSAGES[] = {
    AD_UI_CONTROLLED_AGENT, AD_UI_HERO_VALUE,   AD_UI_DISPLAY,       AD_UI_GUILD_JOINED,
    AD_UI_GUILD_LEFT,       AD_UI_GUILD_NOTICE, AD_UI_ITEM_EQUIPPED, AD_UI_ITEM_UNEQUIPPED,
};

constexpr uint32_t AD_DOLL_STYLES = 0x4080;
constexpr uint32_t AD_HERO_FOREIGN = 16;  // the hero whose figure is another's composite
constexpr uint32_t AD_DISPLAY_SLOT = 7;
constexpr uint32_t AD_HIDE_ALL_ITEMS = 0xffffffff;
constexpr uint32_t AD_FRAMING_ITEM_MASK = 0xff70;
constexpr uint32_t AD_MOUSE_FLAGS = FRAME_MOUSE_DROP;
constexpr uint32_t AD_LOOK_COMPONENTS = 5;

// The highlight's art: the selection on layer 0, the hover on layer 5.
constexpr uint32_t AD_HIGHLIGHT_SELECT_ART = 257163;
constexpr uint32_t AD_HIGHLIGHT_HOVER_ART = 265544;
constexpr float AD_HIGHLIGHT_ART_DIMS[2] = {32, 32};
constexpr float AD_HIGHLIGHT_GROW = 4;
constexpr uint32_t AD_HIGHLIGHT_MSG_HOVER = FRAME_MSG_EX;
constexpr uint32_t AD_HIGHLIGHT_MSG_SELECT = FRAME_MSG_EX + 1;
constexpr uint32_t AD_HIGHLIGHT_MSG_GET = FRAME_MSG_EX + 2;
constexpr uint32_t AD_HIGHLIGHT_HOVER = 0x1;
constexpr uint32_t AD_HIGHLIGHT_SELECT = 0x2;

// One record per doll frame, allocated on create, kept in *hdr->param and deleted on destroy.
// hasEmblem says that the owner supplied the words in emblem; emblemSent says that the last send
// carried some emblem, which can also be the player's guild's. displayFlags repeats the last flags
// sent, for the state query.
struct AgentDollRecord {
    FrameId frameId = 0;
    uint32_t agent = 0;
    bool hasEmblem = false;
    uint32_t emblem[GUILD_EMBLEM_VALUES] = {};
    uint32_t displayFlags = 0;
    bool emblemSent = false;
};

struct AgentDollHighlight {
    FrameId frameId = 0;
    uint32_t flags = 0;
};

// Draws up to two sliced borders over the doll. Hover and selection are independent bits, so both
// can show at once. The record hangs on *hdr->param from create to destroy, and a message that
// finds none goes to the default procedure.
uint32_t AgentDollHighlightProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            *hdr->param = reinterpret_cast<uintptr_t>(new AgentDollHighlight{hdr->frameId, 0});
            // The highlight covers the whole parent, so it gives up its mouse flags and leaves
            // input to the doll.
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_DESTROY:
            delete reinterpret_cast<AgentDollHighlight*>(*hdr->param);
            *hdr->param = 0;
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    auto* highlight = reinterpret_cast<AgentDollHighlight*>(*hdr->param);
    if (!highlight)  // the class messages before the record
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // The border is drawn 4 units outside the client area on each side: a client of 100 by
            // 200 gives the rectangle -4, -4, 104, 204.
            const float rect[4] = {-AD_HIGHLIGHT_GROW, -AD_HIGHLIGHT_GROW,
                                   draw->clientWidth + AD_HIGHLIGHT_GROW,
                                   draw->clientHeight + AD_HIGHLIGHT_GROW};
            char16_t path[FILE_ID_PATH_CHARS];
            // invalidLayers has one bit per layer, so 0x1 is layer 0. The art is added only when
            // its bit in flags is set and its layer is being rebuilt.
            if ((highlight->flags & AD_HIGHLIGHT_SELECT) && (draw->invalidLayers & 0x1)) {
                FileIdToPath(AD_HIGHLIGHT_SELECT_ART, path);
                FrameContentAddArtSlicedThirds(hdr->frameId, rect, path, AD_HIGHLIGHT_ART_DIMS, 7,
                                               26, 0, nullptr);
            }
            // 0x20 is 1 << 5, the bit of layer 5, and has to match the layer passed to the draw
            // call below.
            if ((highlight->flags & AD_HIGHLIGHT_HOVER) && (draw->invalidLayers & 0x20)) {
                FileIdToPath(AD_HIGHLIGHT_HOVER_ART, path);
                FrameContentAddArtSlicedThirds(hdr->frameId, rect, path, AD_HIGHLIGHT_ART_DIMS, 14,
                                               26, 5, nullptr);
            }
            break;
        }
        case AD_HIGHLIGHT_MSG_HOVER:
        case AD_HIGHLIGHT_MSG_SELECT: {
            const uint32_t bit =
                hdr->msgId == AD_HIGHLIGHT_MSG_HOVER ? AD_HIGHLIGHT_HOVER : AD_HIGHLIGHT_SELECT;
            // A non-zero p1 sets the bit and zero clears it, leaving the other bit alone: flags
            // 0x2 with hover on become 0x3, and selection off then leaves 0x1.
            const uint32_t flags = p1 ? highlight->flags | bit : highlight->flags & ~bit;
            // Content is cleared only on a real change, so repeating the same hover or selection
            // message causes no redraw.
            if (flags != highlight->flags) {
                highlight->flags = flags;
                FrameContentClear(hdr->frameId);
            }
            return 0;
        }
        case AD_HIGHLIGHT_MSG_GET:
            return highlight->flags;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Looked up by child code on each call rather than stored, so there is no stored id to go stale.
FrameId AdDoll(const AgentDollRecord& doll) {
    return FrameGetChild(doll.frameId, AGENT_DOLL_CHILD_DOLL);
}

// Does nothing when the doll child is absent. Several callers pass the address of a local in p1,
// so the send has to stay synchronous; a queued message would outlive the data it points to.
void AdSendDoll(const AgentDollRecord& doll, uint32_t msg, uintptr_t p1, uintptr_t p2 = 0) {
    if (const FrameId child = AdDoll(doll))
        FrameSendMsg(child, msg, p1, p2);
}

// The highlight is made on the first hover or selection message, even one that turns the state
// off. A caller that only wants to look should use FrameGetChild, as the state query does, so that
// reading creates nothing.
FrameId AdHighlight(const AgentDollRecord& doll) {
    FrameId highlight = FrameGetChild(doll.frameId, AGENT_DOLL_CHILD_HIGHLIGHT);
    if (!highlight) {
        highlight = FrameCreate(doll.frameId, FRAME_STYLE_FILL_PARENT, AGENT_DOLL_CHILD_HIGHLIGHT,
                                AgentDollHighlightProc, 0, nullptr);
        FrameSetLayer(highlight, 2);
    }
    return highlight;
}

uint32_t AdInventory(uint32_t agent) {
    return agent ? GmItemGetAgentInventory(agent) : 0;
}

// Works out emblem and display flags together because both depend on the same two facts: whether
// the agent is the controlled one and whether the owner supplied an emblem. Run it again whenever
// either changes.
void AdSendEmblemAndDisplay(AgentDollRecord& doll) {
    const bool controlled = doll.agent && doll.agent == CharCliAgentGetControlled();
    const uint32_t* emblem = nullptr;
    // An emblem supplied by the owner wins, even for the controlled character. Otherwise only the
    // controlled character gets one, from the player's guild; for other agents a null pointer is
    // sent.
    if (doll.hasEmblem)
        emblem = doll.emblem;
    else if (controlled)
        emblem = GuildCliGetEmblem(GuildCliGetPlayerGuildId());
    doll.emblemSent = emblem != nullptr;
    AdSendDoll(doll, DOLL_MSG_SET_DISPLAY_RECORD, reinterpret_cast<uintptr_t>(emblem));

    uint32_t flags = 0;
    // The display choices read here are the player's own, so an agent that is not controlled keeps
    // 0.
    if (controlled)
        flags = GmAgentDollDisplayFlags(MissionCliGetMap(), CharCliGetDisplayFlags(),
                                        MissionCliGetMissionFlags());
    // A supplied emblem overrides the player's choices for these bits: the default bit goes off
    // and the two hide bits go on, also for an agent whose flags were 0.
    if (doll.hasEmblem)
        flags = (flags & ~DOLL_DISPLAY_DEFAULT) | DOLL_DISPLAY_HIDE_7 | DOLL_DISPLAY_HIDE_8;
    bool visible = false;
    // Only the visibility output is wanted, not the returned item. Without an inventory it stays
    // false and 0 is sent.
    if (const uint32_t inventory = AdInventory(doll.agent))
        ItemCliGetEquippedItem(inventory, AD_DISPLAY_SLOT, &visible);
    doll.displayFlags = flags;
    AdSendDoll(doll, DOLL_MSG_SET_DISPLAY_FLAGS, ~0u, flags);
    AdSendDoll(doll, DOLL_MSG_SET_DISPLAY_VALUE, visible ? 1 : 0);
}

// A composite the doll takes a reference to; ours is closed after.
void AdSendOwnedComposite(const AgentDollRecord& doll, uint32_t msg, HComposite composite) {
    AdSendDoll(doll, msg, reinterpret_cast<uintptr_t>(composite));
    if (composite)
        HandleClose(HandleFrom(composite));
}

// Picks the figure from the first source that applies: the player's own summary for the controlled
// agent, then an agent's appearance value with its component files, then a monster figure built
// from its model. Callers make sure that doll.agent is not 0.
void AdSendModel(const AgentDollRecord& doll) {
    const uint32_t agent = doll.agent;
    const Coord3f origin{0, 0, 0};
    // The last path below can have hidden the doll for an earlier agent. The first two paths
    // return without touching visibility, so it has to be shown again here.
    FrameShow(AdDoll(doll), true);
    if (agent == CharCliAgentGetControlled()) {
        CompositeSummary summary{};
        CompositeGetSummary(nullptr, &summary);
        // The null composite goes first because the same doll may still hold a figure set by the
        // last path for an earlier agent.
        AdSendDoll(doll, DOLL_MSG_SET_COMPOSITE, 0);
        AdSendDoll(doll, DOLL_MSG_SET_APPEARANCE, summary.appearance);
        return;
    }
    if (const uint32_t composite = CharCliAgentGetComposite(agent)) {
        AdSendDoll(doll, DOLL_MSG_SET_COMPOSITE, 0);
        AdSendDoll(doll, DOLL_MSG_SET_APPEARANCE, composite);
        for (uint32_t i = 0; i < AD_LOOK_COMPONENTS; ++i) {
            const uint32_t file = CharCliAgentGetComponentFileId(agent, i);
            // A file word whose low half is 0 counts as no component and is skipped, whatever its
            // high half holds.
            if (!(file & 0xffff))
                continue;
            // The packed file word is split into halves: 0x00020005 is sent as 5, 2 and then the
            // colour.
            const uint32_t words[3] = {file & 0xffff, file >> 16,
                                       CharCliAgentGetComponentColor(agent, i)};
            AdSendDoll(doll, DOLL_MSG_SET_COMPONENT, reinterpret_cast<uintptr_t>(words));
        }
        return;
    }
    // A hero, a pet or any other character: a figure of its own, built as
    // the agent view builds the one it shows in the world (the world's own
    // figure is not lent out: the doll turns, animates and arms it). The
    // hero pool record's look words name item pieces, not a figure.
    const CharHeroActive* hero = CharCliHeroFindByAgent(agent);
    // Only hero 16 uses the foreign message; other heroes, and agents with no hero record, go
    // through the plain composite message.
    const uint32_t msg =
        hero && hero->hero == AD_HERO_FOREIGN ? DOLL_MSG_SET_FOREIGN : DOLL_MSG_SET_COMPOSITE;
    // model starts at 0 and no figure is built while it is 0, so an agent without a known model
    // ends up with a hidden doll.
    uint32_t model = 0, second = 0;
    GmAgentInfo().models(agent, &model, &second);
    HComposite figure =
        model ? CompositeCreateAgentMonster(agent, model, origin, nullptr, nullptr) : nullptr;
    // This call closes the local reference, so afterwards figure may be compared with null but not
    // used. A null figure is sent too, replacing whatever the doll held.
    AdSendOwnedComposite(doll, msg, figure);
    // Without a figure the character doll would fall back to its default
    // player figure: the doll shows nothing instead.
    FrameShow(AdDoll(doll), figure != nullptr);
}

// Fills the slots from the agent's inventory. Without one it returns at once, and the slots stay
// as AdSetAgent emptied them.
void AdSendItems(const AgentDollRecord& doll) {
    const uint32_t inventory = AdInventory(doll.agent);
    if (!inventory)
        return;
    // An agent with a non-zero appearance value gets only slots 0 and 1 from here; the slots not
    // visited keep the empty record sent before.
    const uint32_t slots = CharCliAgentGetComposite(doll.agent) ? 2 : DOLL_SLOTS;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        bool visible = false;
        const uint32_t item = ItemCliGetEquippedItem(inventory, slot, &visible);
        // An equipped but invisible item is sent as item 0, the same as an empty slot.
        const GmDollItem record{visible ? item : 0, slot, 0};
        AdSendDoll(doll, DOLL_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&record));
    }
}

// Switches the doll to another agent. Setting the same agent again returns early and refreshes
// nothing. Agent 0 hides the doll.
void AdSetAgent(AgentDollRecord& doll, uint32_t agent) {
    if (agent == doll.agent)
        return;
    // Stored before any send, because the helpers below read the agent from the record.
    doll.agent = agent;
    const FrameId child = AdDoll(doll);
    FrameShow(child, agent != 0);
    if (!agent) {
        // Without this the hidden doll would keep the previous agent's name as its tip.
        FrameClearTip(child);
        return;
    }
    // All slots are emptied first, since AdSendItems may return early or fill only two, and items
    // of the previous agent would otherwise remain.
    for (uint32_t slot = 0; slot < DOLL_SLOTS; ++slot) {
        const GmDollItem none{0, slot, 0};
        AdSendDoll(doll, DOLL_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&none));
    }
    AdSendModel(doll);
    AdSendEmblemAndDisplay(doll);
    AdSendItems(doll);
    if (FrameTestStyles(doll.frameId, AGENT_DOLL_STYLE_TOOLTIP)) {
        const char16_t* name = GmAgentGetCharName(agent);
        // The size is in bytes and includes the terminator: a three-letter name gives (3 + 1) * 2
        // = 8. The name must not be null, as its length is measured here.
        FrameSetTip(child, 0, UiTipTextProc, name,
                    uint32_t((std::char_traits<char16_t>::length(name) + 1) * sizeof(char16_t)));
        const float offset[2] = {0, 0};
        FrameSetTipPlacement(child, 4, 2, offset);
    }
}

// The zero test matters: a doll whose agent has no inventory also yields 0, and a message naming
// inventory 0 would otherwise match it.
bool AdIsAgentInventory(const AgentDollRecord& doll, uint32_t inventory) {
    return inventory && inventory == AdInventory(doll.agent);
}

// p1 is either a plain value or a pointer to words, depending on the message. For the
// controlled-agent message it is the agent itself, so words must not be dereferenced there.
void AdOnGameMsg(AgentDollRecord& doll, uint32_t msgId, uintptr_t p1) {
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    switch (msgId) {
        case AD_UI_CONTROLLED_AGENT:
            if (doll.agent && uint32_t(p1) == doll.agent)
                AdSendModel(doll);
            break;
        case AD_UI_HERO_VALUE:
            if (doll.agent && words && words[1] == doll.agent)
                AdSendModel(doll);
            break;
        case AD_UI_DISPLAY:
            if (doll.agent && doll.agent == CharCliAgentGetControlled())
                AdSendEmblemAndDisplay(doll);
            break;
        case AD_UI_GUILD_JOINED:
        case AD_UI_GUILD_LEFT:
        case AD_UI_GUILD_NOTICE:
            if (doll.agent)
                AdSendEmblemAndDisplay(doll);
            break;
        case AD_UI_ITEM_EQUIPPED:
            if (words && AdIsAgentInventory(doll, words[0])) {
                // The words 7, 40, 2, 1 put item 40 into slot 2 when 7 is this agent's inventory;
                // with a last word of 0 the item is hidden and slot 2 is sent empty.
                const GmDollItem record{words[3] ? words[1] : 0, words[2], 0};
                AdSendDoll(doll, DOLL_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&record));
            }
            break;
        case AD_UI_ITEM_UNEQUIPPED:
            if (words && AdIsAgentInventory(doll, words[0])) {
                const GmDollItem record{0, words[2], 0};
                AdSendDoll(doll, DOLL_MSG_SET_ITEM, reinterpret_cast<uintptr_t>(&record));
            }
            break;
        default:
            break;
    }
}

// Gives the code written back to the drag while it hovers; 0 refuses the drop. Nothing is changed
// here, so it can run repeatedly during one drag.
uint32_t AdDropResult(const AgentDollRecord& doll, const FrameMsgDrag& drag) {
    if (!doll.agent)
        return 0;
    if (drag.value == AGENT_DOLL_DRAG_STORAGE_GOLD) {
        if (doll.agent != CharCliAgentGetControlled())
            return 0;
        const uint32_t carried = ItemCliGetGold();
        // The comparison keeps the unsigned subtraction from wrapping when the carried gold is
        // already at the maximum. With room for 500 and 300 stored the smaller value is 300, so
        // the drop is accepted; if either is 0 it is refused.
        const uint32_t room =
            carried < AGENT_DOLL_GOLD_CARRIED_MAX ? AGENT_DOLL_GOLD_CARRIED_MAX - carried : 0;
        return std::min(ItemCliGetGoldStorage(), room) > 0 ? AGENT_DOLL_DROP_GOLD : 0;
    }
    if (drag.value == AGENT_DOLL_DRAG_ITEM && drag.data) {
        const uint32_t item = *static_cast<const uint32_t*>(drag.data);
        const bool hasInventory = AdInventory(doll.agent) != 0;
        // The item is asked about only when there is an inventory, and its slot mask below only
        // when it can be equipped.
        const bool canEquip = hasInventory && ItemCliCanEquip(item);
        return GmAgentDollAcceptsItem(hasInventory, canEquip,
                                      CharCliHeroFindByAgent(doll.agent) != nullptr,
                                      canEquip ? ItemCliGetEquipSlotMask(item) : 0)
                   ? AGENT_DOLL_DROP_EQUIP
                   : 0;
    }
    return 0;
}

// Builds the fixed children and registers for the game messages. The highlight is not among them,
// as AdHighlight makes it on demand.
void AdCreate(AgentDollRecord& doll, uint32_t styles) {
    const FrameId frameId = doll.frameId;
    FrameSetMouseFlags(frameId, AD_MOUSE_FLAGS, ~AD_MOUSE_FLAGS);
    if (styles & AGENT_DOLL_STYLE_FRAME) {
        const FrameId background =
            FrameCreate(frameId, FRAME_STYLE_FILL_PARENT, AGENT_DOLL_CHILD_BACKGROUND,
                        UiCtlBackgroundProc, 0, nullptr);
        FrameSetClassFlags(background, UiCtlBackgroundProc, 1, 0);
        FrameSetLayer(background, 1);
        FrameSetMouseFlags(background, 0, ~0u);
    }
    // The background style is decided once, at creation, which is why the background colour
    // message later asserts that the frame was made with it.
    const uint32_t dollStyles =
        AD_DOLL_STYLES |
        ((styles & AGENT_DOLL_STYLE_ENABLE_BACKGROUND) ? DOLL_STYLE_BACKGROUND : 0);
    const FrameId child =
        FrameCreate(frameId, dollStyles, AGENT_DOLL_CHILD_DOLL, GmDollProc, 0, nullptr);
    FrameSetLayer(child, 0);
    // Hidden until AdSetAgent supplies an agent.
    FrameShow(child, false);
    for (uint32_t msg : AD_UI_MESSAGES)
        FrameRegisterMsg(frameId, msg);
}

}  // namespace

// A hero refuses armor even when the item could be equipped, but accepts other equippable items.
// Agents that are not heroes have no such limit.
bool GmAgentDollAcceptsItem(bool hasInventory, bool canEquip, bool hero, uint32_t equipMask) {
    return hasInventory && canEquip && !(hero && GmItemEquipMaskIsArmor(equipMask));
}

// Turns the player's hide bits into four show bits. On map kind 0, d = 0x2 clears only bit 0 and
// gives 0xe; on kind 1, d = 0x4 clears only bit 1 and gives 0xd. Other map kinds give 0.
uint32_t GmAgentDollDisplayFlags(uint32_t mapKind, uint32_t d, uint32_t missionFlags) {
    // Each of the four bits shows unless the player chose to hide that item
    // on this kind of map.
    static constexpr uint32_t HIDE_OUTPOST[4] = {0x2, 0x8, 0x20, 0x80};
    static constexpr uint32_t HIDE_GAME[4] = {0x1, 0x4, 0x10, 0x40};
    const uint32_t* hide = mapKind == 0 ? HIDE_OUTPOST : mapKind == 1 ? HIDE_GAME : nullptr;
    if (!hide)
        return 0;
    uint32_t flags = 0;
    for (uint32_t i = 0; i < 4; ++i)
        if (!(d & hide[i]))
            flags |= 1u << i;
    // On map kind 1 the first mission bit forces bits 2 and 3 on, unless the second is set too.
    // With d = 0x50 the loop gives 0x3; missionFlags 0x40000 raises that to 0xf, while 0x40040000
    // leaves 0x3.
    if (mapKind == 1 && (missionFlags & 0x40000) && !(missionFlags & 0x40000000))
        flags |= 0xc;
    return flags;
}

// The state is reset before the query, so a false result leaves default values and not old ones.
// The pointer must not be null.
bool GmAgentDollGetState(FrameId frameId, GmAgentDollState* state) {
    *state = GmAgentDollState{};
    return FrameSendMsg(frameId, AGENT_DOLL_MSG_GET_STATE, 0, reinterpret_cast<uintptr_t>(state)) !=
           0;
}

// Works in two stages: creation, destruction and the class messages are answered first, without
// needing a record; what follows asserts that the record exists.
uint32_t GmAgentDollProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            auto* doll = new AgentDollRecord;
            doll->frameId = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(doll);
            AdCreate(*doll, hdr->styles);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete reinterpret_cast<AgentDollRecord*>(*hdr->param);
            *hdr->param = 0;
            return 0;
        case FRAME_MSG_CLASS_CREATE:
        case FRAME_MSG_PROC_INITIALIZE:
        case FRAME_MSG_PROC_SHUTDOWN:
            return 0;
        default:
            break;
    }
    // Ids between the frame's own range and the doll's first message are refused. The highlight
    // child numbers its messages from FRAME_MSG_EX, so they must go to that child, not to this
    // frame.
    ASSERT_TEXT(!(hdr->msgId >= FRAME_MSG_EX && hdr->msgId < AGENT_DOLL_MSG_EX),
                "!((hdr.msgId >= FRAME_MSG_EX) && (hdr.msgId < DOLL_MSG_EX))");
    auto* doll = reinterpret_cast<AgentDollRecord*>(*hdr->param);
    ASSERT_TEXT(doll, "ptr");
    switch (hdr->msgId) {
        case AGENT_DOLL_MSG_SET_AGENT:
            AdSetAgent(*doll, uint32_t(p1));
            return 0;
        case AGENT_DOLL_MSG_SET_BACKGROUND: {
            ASSERT_TEXT(FrameTestStyles(hdr->frameId, AGENT_DOLL_STYLE_ENABLE_BACKGROUND),
                        "FrameTestStyles(m_frameId, AGENT_DOLL_STYLE_ENABLE_BACKGROUND)");
            const auto* colour = reinterpret_cast<const GmAgentDollColor*>(p1);
            // The colour is unpacked byte by byte, with the top byte moved to the end: 0x80FF4020
            // becomes 0xff, 0x40, 0x20, 0x80.
            const GmDollColor dollColour{uint8_t(colour->argb >> 16), uint8_t(colour->argb >> 8),
                                         uint8_t(colour->argb), uint8_t(colour->argb >> 24),
                                         colour->snap};
            AdSendDoll(*doll, DOLL_MSG_SET_BACKGROUND_COLOR,
                       reinterpret_cast<uintptr_t>(&dollColour));
            // With no agent there is no model to show, so a fixed appearance is sent together with
            // an item mask of all ones.
            if (!doll->agent) {
                AdSendDoll(*doll, DOLL_MSG_SET_APPEARANCE, CharCliAppearancePack(3, 1));
                AdSendDoll(*doll, DOLL_MSG_SET_ITEM_MASK, AD_HIDE_ALL_ITEMS);
            }
            return 0;
        }
        case AGENT_DOLL_MSG_HIGHLIGHT_HOVER:
            FrameSendMsg(AdHighlight(*doll), AD_HIGHLIGHT_MSG_HOVER, p1, 0);
            return 0;
        case AGENT_DOLL_MSG_HIGHLIGHT_SELECT:
            FrameSendMsg(AdHighlight(*doll), AD_HIGHLIGHT_MSG_SELECT, p1, 0);
            return 0;
        case AGENT_DOLL_MSG_SET_CAMERA:
            AdSendDoll(*doll, DOLL_MSG_SET_CAMERA, p1);
            return 0;
        case AGENT_DOLL_MSG_SET_EMBLEM:
            // The words are copied, so the caller's buffer is not needed afterwards. A zero p1
            // drops the override; the old words stay in the record but are not read while
            // hasEmblem is false.
            doll->hasEmblem = p1 != 0;
            if (p1)
                std::memcpy(doll->emblem, reinterpret_cast<const void*>(p1), sizeof(doll->emblem));
            AdSendEmblemAndDisplay(*doll);
            return 0;
        case AGENT_DOLL_MSG_SET_FRAMING: {
            const auto* framing = reinterpret_cast<const GmAgentDollFraming*>(p1);
            AdSendDoll(*doll, DOLL_MSG_SET_FRAMING, framing->preset, framing->snap);
            // The special mask applies only to preset 3 with snap; any other framing message puts
            // the mask back to 0.
            AdSendDoll(*doll, DOLL_MSG_SET_ITEM_MASK,
                       framing->preset == 3 && framing->snap ? AD_FRAMING_ITEM_MASK : 0);
            return 0;
        }
        case AGENT_DOLL_MSG_GET_STATE: {
            auto* state = reinterpret_cast<GmAgentDollState*>(p2);
            state->agent = doll->agent;
            const FrameId highlight = FrameGetChild(hdr->frameId, AGENT_DOLL_CHILD_HIGHLIGHT);
            state->highlight = highlight ? FrameSendMsg(highlight, AD_HIGHLIGHT_MSG_GET, 0, 0) : 0;
            state->displayFlags = doll->displayFlags;
            // Reports what was last sent, so it is also true when the emblem came from the
            // player's guild.
            state->hasEmblem = doll->emblemSent;
            return 1;
        }
        case FRAME_MSG_DRAG_OVER: {
            const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
            // The verdict goes through the result pointer, and the drop case below reads it back
            // from there. A refusal is written as 0, replacing an earlier acceptance.
            if (drag && drag->result)
                *reinterpret_cast<uint32_t*>(drag->result) = AdDropResult(*doll, *drag);
            return 0;
        }
        case FRAME_MSG_DROP: {
            const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
            // Acts only if the result still holds the equip code. The drop is announced as item
            // and agent, and the doll's own slots are not touched here; a gold drop causes no
            // broadcast.
            if (drag && drag->value == AGENT_DOLL_DRAG_ITEM && drag->result && drag->data &&
                *reinterpret_cast<const uint32_t*>(drag->result) == AGENT_DOLL_DROP_EQUIP)
                FrameBroadcastWords(AGENT_DOLL_UI_EQUIP_ITEM,
                                    {*static_cast<const uint32_t*>(drag->data), doll->agent});
            return 0;
        }
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // The two mouse notices of the doll child are passed to the parent under ids two
            // higher, and the parent's answer is returned. Other notices from children stop here
            // with 0.
            if (notify->childCode == AGENT_DOLL_CHILD_DOLL &&
                (notify->notifyId == DOLL_NOTIFY_MOUSE_DOWN ||
                 notify->notifyId == DOLL_NOTIFY_MOUSE_FOCUS))
                return FrameNotifyParent(hdr->frameId, notify->notifyId + 2, notify->notifyData,
                                         notify->notifyParam);
            return 0;
        }
        default:
            // Game messages end here with 0 whether or not AdOnGameMsg knows them; only lower,
            // unhandled ids reach the default procedure.
            if (hdr->msgId >= FRAME_MSG_GAME) {
                AdOnGameMsg(*doll, hdr->msgId, p1);
                return 0;
            }
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
