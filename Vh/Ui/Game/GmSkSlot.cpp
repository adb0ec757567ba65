// The skill slot. See GmSkSlot.h.
#include "Vh/Ui/Game/GmSkSlot.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/ConstSealedDeck.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/GmChat.h"
#include "Vh/Ui/Game/GmDialogs.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/Game/GmSkillBar.h"
#include "Vh/Ui/Game/GmSkillText.h"
#include "Vh/Ui/Game/GmTipSkill.h"

#include <limits>

namespace {

// Runs one hot-key slot as a frame procedure: messages reach GmSkSlotProc, which fetches the
// record kept in the frame's parameter word and hands it to a handler. The record holds the agent,
// the hot key and the skill last read from the character client; SkSlotRefresh pushes the whole
// state into the image child, while single game messages update one aspect of it. Clicks and drops
// only send requests, and the record's skill changes when the bar is read back. FRAME_MSG_CREATE
// must come first, because the handlers that need the record assert that it exists, and the agent
// arrives later through SKILL_SLOT_MSG_SET_AGENT.
constexpr uint32_t SKSLOT_MODE_EDGE_NONE = SKILL_BAR_MODE_EDGES;
// Like the edge value above, this is one past the last valid index. SKILL_SLOT_MSG_SET_MODE
// accepts only smaller values, so it marks a slot whose mode was never set.
constexpr uint32_t SKSLOT_MODE_TYPE_NONE = SKILL_BAR_MODE_TYPES;
constexpr uint32_t SKSLOT_IMAGE_STYLES = 0x2080;
constexpr uint32_t SKSLOT_DARKENER_STYLES = 0x80;
constexpr int32_t SKSLOT_DARKENER_LAYER = 2;
constexpr uint32_t SKSLOT_DARKENER_COLOR = 0xa0000000;
constexpr uint32_t SKSLOT_DARKENER_MATERIAL_FLAGS = 0x20003e0;
constexpr uint32_t SKSLOT_MOUSE_FLAGS = FRAME_MOUSE_DROP;
constexpr uint32_t SKSLOT_GAMEPAD_FLAGS = 0x30;
constexpr uint32_t SKSLOT_CALLOUT_SKILL = 9;
constexpr uint32_t SKSLOT_ELITE_FLAG = 0x80000;
// A skill whose counterpart stands in for it on a bar.
constexpr uint32_t SKSLOT_RENAMED_SKILL = 3068;
constexpr uint32_t SKSLOT_RENAMED_TO = 411;

// Allocated in SkSlotCreate, reached through the frame's parameter word and deleted on
// FRAME_MSG_DESTROY. SKSLOT_MSG_INSPECT copies it whole, so it has to stay a plain value that owns
// nothing.
struct SkSlotRecord {
    FrameId frameId;
    uint32_t agentId;
    uint32_t hotKeyIndex;
    uint32_t darkened;
    // 0 stands for an empty slot. A skill other than 0 implies an agent, which is why many checks
    // below test only this field before they ask the character client.
    uint32_t skillId;
    // Tells apart two slots of one bar that hold the same skill; messages about one copy are
    // matched against both fields.
    uint32_t skillCopy;
    uint32_t modeEdge;
    uint32_t modeType;
    uint32_t styles;  // the frame's, at creation
};

// Inspection (tests): p2 SkSlotRecord* filled with a copy.
constexpr uint32_t SKSLOT_MSG_INSPECT = FRAME_MSG_EX + 2;

// Asserts instead of returning null, so a message that needs the record before creation or after
// destruction stops here.
SkSlotRecord* SkSlotGet(const FrameMsgHdr* hdr) {
    auto* slot = reinterpret_cast<SkSlotRecord*>(*hdr->param);
    ASSERT_TEXT(slot, "ptr");
    return slot;
}

uint32_t SkSlotStyles(const SkSlotRecord& slot) {
    return slot.styles;
}

// Drops the message and returns 0 when the image child does not exist, so callers need no check.
// Several callers pass the address of a local variable in p1, which is valid only during the call.
uint32_t SkSlotImageMsg(const SkSlotRecord& slot, uint32_t msg, uintptr_t p1) {
    const FrameId image = FrameGetChild(slot.frameId, SKILL_SLOT_CHILD_IMAGE);
    return image ? FrameSendMsg(image, msg, p1, 0) : 0;
}

bool SkSlotOnGameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

void SkSlotReadBar(uint32_t agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy) {
    *skill = *copy = 0;
    // With agent 0 the client is not asked and both results stay 0, which is the empty slot.
    if (agent)
        CharCliSkillBarGetSkill(agent, hotKey, skill, copy);
}

// The character client announces every change of a bar, but a server that
// makes it forget an agent takes the agent's bar away unannounced: the slot
// then shows the bar as it is, with one line. True when it was behind.
bool SkSlotResync(SkSlotRecord* slot) {
    if (!slot->agentId)
        return false;
    uint32_t skill = 0, copy = 0;
    CharCliSkillBarGetSkill(slot->agentId, slot->hotKeyIndex, &skill, &copy);
    // The copy counts as well as the skill: with a stale copy number, the pending, active and
    // recharge messages for this slot would no longer match it.
    if (skill == slot->skillId && copy == slot->skillCopy)
        return false;
    LogMsg(LOG_ERROR,
           "Skill slot %u of agent %u showed skill %u copy %u, its bar holds skill %u copy %u "
           "unannounced: shown again",
           slot->hotKeyIndex, slot->agentId, slot->skillId, slot->skillCopy, skill, copy);
    // Only the record is brought up to date here. A caller that gets true must run SkSlotRefresh,
    // or the image keeps showing the old skill.
    slot->skillId = skill;
    slot->skillCopy = copy;
    return true;
}

// The skill test comes first so that an empty slot, which may have no agent, never reaches the
// character client.
bool SkSlotDisabled(const SkSlotRecord& slot) {
    return slot.skillId && CharCliSkillBarGetHotKeyFlag(slot.agentId, slot.hotKeyIndex);
}

void SkSlotUpdateTip(const SkSlotRecord& slot) {
    // The style wins over the player's preference: a slot with SKILL_SLOT_STYLE_TIP_ALWAYS keeps
    // its tip even while tips are hidden.
    const bool hidden = !(SkSlotStyles(slot) & SKILL_SLOT_STYLE_TIP_ALWAYS) &&
                        PrefGetFlag(SKILL_SLOT_HIDE_TIPS_PREF);
    if (!slot.skillId || hidden) {
        FrameClearTip(slot.frameId);
        return;
    }
    uint32_t flags = 0;
    // Only a hero's slot gets a hint, and it names the opposite of the present state: a disabled
    // slot hints at enabling, an enabled one at disabling.
    if (slot.agentId && CharCliHeroFindByAgent(slot.agentId))
        flags = SkSlotDisabled(slot) ? TIP_SKILL_FLAG_SHOW_ENABLE_AI_HINT
                                     : TIP_SKILL_FLAG_SHOW_DISABLE_AI_HINT;
    const TipSkillMsgCreate create{slot.skillId, flags, TIP_SKILL_POWER_AGENT_RANK, slot.agentId,
                                   0};
    FrameSetTip(slot.frameId, 0, GmTipSkillProc, &create, sizeof(create));
}

void SkSlotApplyPlacement(const SkSlotRecord& slot) {
    // SkSlotCreate calls this while both values are still unset, so the tip placement stays
    // untouched until the first SKILL_SLOT_MSG_SET_MODE.
    if (slot.modeEdge == SKSLOT_MODE_EDGE_NONE || slot.modeType == SKSLOT_MODE_TYPE_NONE)
        return;
    const SkillBarMode& mode = GmSkBarGetMode(slot.modeType, slot.modeEdge);
    FrameSetTipPlacement(slot.frameId, mode.tipFlags, mode.tipFlags2, mode.tipOffset);
}

// The label appears only on usable slots of the character the player controls; the other slots get
// action 0. Hot key 3, for example, sends 164 + 3 = 167. It runs again on FRAME_MSG_KEY_BINDINGS,
// since the key behind an action can change.
void SkSlotSendHotKeyLabel(const SkSlotRecord& slot) {
    const uint32_t styles = SkSlotStyles(slot);
    const bool shown = (styles & SKILL_SLOT_STYLE_USABLE) &&
                       !(styles & SKILL_SLOT_STYLE_NO_HOTKEY_LABEL) && slot.agentId &&
                       slot.agentId == CharCliAgentGetControlled();
    SkSlotImageMsg(slot, GM_CTL_SKILL_IMAGE_MSG_SET_ACTION_ID,
                   shown ? SKILL_SLOT_ACTION_FIRST + slot.hotKeyIndex : 0);
}

void SkSlotUpdateAdrenaline(const SkSlotRecord& slot) {
    if (slot.skillId && SkSlotOnGameMap()) {
        ASSERT_TEXT(slot.agentId, "m_agentId");
        // Pairs what the agent has with what the skill needs. Only the low 16 bits of the skill's
        // adrenaline field are the amount used here.
        const GmCtlSkImageAdrenaline adrenaline{
            CharCliSkillBarGetAdrenaline(slot.agentId, slot.hotKeyIndex),
            ConstSkillGetData(slot.skillId)->adrenaline & 0xffff};
        SkSlotImageMsg(slot, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE,
                       reinterpret_cast<uintptr_t>(&adrenaline));
    } else {
        // An empty slot, or any slot away from the game map, sends a null pointer in place of a
        // reading.
        SkSlotImageMsg(slot, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, 0);
    }
}

// Gives the remaining and the total recharge time in seconds, converted from the client's
// milliseconds; {0, 0} means that nothing is recharging.
GmCtlSkImageTime SkSlotRecharge(const SkSlotRecord& slot) {
    const uint32_t ms =
        slot.skillId ? CharCliSkillBarGetRechargeRemaining(slot.agentId, slot.hotKeyIndex) : 0;
    if (!ms)
        return {0, 0};
    // The endless marker has to be caught before the division, which would otherwise turn it into
    // an ordinary finite time.
    if (ms == CHAR_SKILL_RECHARGE_ENDLESS) {
        constexpr float INF = std::numeric_limits<float>::infinity();
        return {INF, INF};
    }
    const float remaining = float(ms) / 1000.0f;
    const uint32_t recharge = ConstSkillGetData(slot.skillId)->recharge;
    // The skill has no recharge of its own to serve as the total, so the remaining time stands for
    // both.
    if (recharge == CONST_SKILL_NO_RECHARGE)
        return {remaining, remaining};
    // The total is never less than the remaining time. With a recharge of 10, 4000 ms gives {4,
    // 10}, but 12500 ms gives {12.5, 12.5}.
    return {remaining, float(recharge) > remaining ? float(recharge) : remaining};
}

// Sends every aspect of the slot to the image, including the zeros of an empty slot, so nothing of
// the previous skill is left showing. It is safe to repeat, and it is the step to run after any
// change of skill or agent.
void SkSlotRefresh(SkSlotRecord* record) {
    // Comes first because everything below is worked out from the skill in the record.
    SkSlotResync(record);
    const SkSlotRecord& slot = *record;
    SkSlotImageMsg(slot, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, slot.skillId);
    SkSlotUpdateAdrenaline(slot);
    if (slot.skillId)
        ASSERT_TEXT(slot.agentId, "m_agentId");
    const uint32_t agent = slot.agentId, hotKey = slot.hotKeyIndex;
    SkSlotImageMsg(slot, GM_CTL_SKILL_IMAGE_MSG_SET_DISABLED, SkSlotDisabled(slot));
    // Testing the skill first gives 0 for an empty slot without asking the client about agent 0;
    // the active state below works the same way.
    SkSlotImageMsg(slot, GM_CTL_SKILL_IMAGE_MSG_SET_PENDING,
                   slot.skillId && CharCliSkillBarIsPending(agent, hotKey));
    SkSlotImageMsg(slot, GM_CTL_SKILL_IMAGE_MSG_SET_ACTIVE,
                   slot.skillId && CharCliSkillBarIsActive(agent, hotKey));
    const GmCtlSkImageTime recharge = SkSlotRecharge(slot);
    SkSlotImageMsg(slot, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE,
                   reinterpret_cast<uintptr_t>(&recharge));
    SkSlotImageMsg(slot, GM_CTL_SKILL_IMAGE_MSG_SET_NOT_ALLOWED, !GmSkIsAvailable(slot.skillId));
    SkSlotImageMsg(
        slot, GM_CTL_SKILL_IMAGE_MSG_SET_USABLE,
        (SkSlotStyles(slot) & SKILL_SLOT_STYLE_USABLE) && slot.skillId && SkSlotOnGameMap());
    SkSlotUpdateTip(slot);
}

void SkSlotApplyDarkener(SkSlotRecord* slot, bool flag) {
    // Without the deck-builder style this is false whatever the flag says, so such a slot never
    // gets a darkener.
    const bool wanted = (SkSlotStyles(*slot) & SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON) && flag;
    // Acting only on a change lets the broadcast repeat freely. The assertions below rely on it:
    // the child must exist when darkening ends and must not exist when it begins.
    if (wanted == bool(slot->darkened))
        return;
    slot->darkened = wanted;
    SkSlotImageMsg(*slot, GM_CTL_SKILL_IMAGE_MSG_SET_DARKENED, wanted);
    const FrameId darkener = FrameGetChild(slot->frameId, SKILL_SLOT_CHILD_DARKENER);
    if (!wanted) {
        ASSERT_TEXT(darkener, "darkenerFrameId");
        FrameDestroy(darkener);
        return;
    }
    ASSERT_TEXT(!darkener, "!darkenerFrameId");
    const FrameId made = FrameCreate(slot->frameId, SKSLOT_DARKENER_STYLES,
                                     SKILL_SLOT_CHILD_DARKENER, CtlImgProc, 0, nullptr);
    if (!made)
        return;
    FrameSetMouseFlags(made, 0, ~0u);
    FrameSetLayer(made, SKSLOT_DARKENER_LAYER);
    if (HGrMaterial material =
            GrMaterialCreateSolid(SKSLOT_DARKENER_COLOR, SKSLOT_DARKENER_MATERIAL_FLAGS, 0)) {
        const CtlImgImage image{material, {1, 1}, {0, 0}, {1, 1}};
        FrameSendMsg(made, CTLIMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&image), 0);
        // The handle made above is closed here, after the message that needs it to be valid.
        HandleClose(HandleFrom(material));
    }
}

// Moves the slot to another agent, or to none with agent 0. Nothing happens when the agent is
// already set, so this cannot be used to force a refresh.
void SkSlotSetAgent(SkSlotRecord* slot, uint32_t agent) {
    if (agent == slot->agentId)
        return;
    slot->agentId = agent;
    SkSlotImageMsg(*slot, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, agent);
    // The new agent's bar is read before the refresh. Otherwise SkSlotResync would compare it with
    // the old agent's skill and log an error for an ordinary change.
    SkSlotReadBar(agent, slot->hotKeyIndex, &slot->skillId, &slot->skillCopy);
    SkSlotRefresh(slot);
    SkSlotSendHotKeyLabel(*slot);
    // The darkening state is asked for here because this slot may have missed or ignored an
    // earlier SKILL_SLOT_UI_DARKEN. A listener answers by writing through p2; with no answer the
    // value stays 0 and the slot is not darkened.
    uint32_t darken = 0;
    FrameBroadcastMsg(SKILL_SLOT_UI_DARKEN_QUERY, 0, reinterpret_cast<uintptr_t>(&darken));
    SkSlotApplyDarkener(slot, darken != 0);
}

void SkSlotCreate(const FrameMsgHdr* hdr, uintptr_t p1) {
    ASSERT_TEXT(!*hdr->param, "!*hdr.param");
    // p1 points to the hot key as a full pointer-sized word, not to a 32-bit one. A null p1 means
    // hot key 0.
    const uintptr_t hotKey = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
    ASSERT_TEXT(hotKey < CHAR_SKILL_HOTKEYS, "hotKeyIndex < CHAR_SKILL_HOTKEYS");
    // The values follow the order of the fields: frame, no agent, hot key, not darkened, no skill,
    // copy 0, both modes unset, styles. A field added to SkSlotRecord must be placed here to
    // match.
    auto* slot = new SkSlotRecord{
        hdr->frameId,          0,          uint32_t(hotKey), 0, 0, 0, SKSLOT_MODE_EDGE_NONE,
        SKSLOT_MODE_TYPE_NONE, hdr->styles};
    *hdr->param = reinterpret_cast<uintptr_t>(slot);
    if (const FrameId image = FrameCreate(hdr->frameId, SKSLOT_IMAGE_STYLES, SKILL_SLOT_CHILD_IMAGE,
                                          GmCtlSkImageProc, 0, nullptr)) {
        FrameSetMouseFlags(image, 0, ~0u);
        FrameSetLayer(image, 0);
    }
    // There is no agent yet, so this puts the image into its empty state.
    SkSlotRefresh(slot);
    SkSlotApplyPlacement(*slot);
    SkSlotSendHotKeyLabel(*slot);
    FrameSetMouseFlags(hdr->frameId, SKSLOT_MOUSE_FLAGS, 0);
    FrameSetGamepadFlags(hdr->frameId, SKSLOT_GAMEPAD_FLAGS, 0);
    FrameRegisterMsg(hdr->frameId, FRAME_MSG_KEY_BINDINGS);
    // Registered for this style only, because the handler of the message asserts the style.
    if (hdr->styles & SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON)
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_MOUSE_FOCUS_CHANGED);
    // Registers the whole run of character messages by number. A new case in SkSlotGameMsg needs
    // an id inside this run or a registration of its own, or the slot is never told.
    for (uint32_t msg = FRAME_MSG_GAME + CHAR_UI_ADRENALINE_GAINED;
         msg <= FRAME_MSG_GAME + CHAR_UI_SKILL_BAR; ++msg)
        FrameRegisterMsg(hdr->frameId, msg);
    FrameRegisterMsg(hdr->frameId, PREF_MSG_FLAG);
    FrameRegisterMsg(hdr->frameId, SKILL_SLOT_UI_DARKEN);
    FrameRegisterMsg(hdr->frameId, SKILL_SLOT_UI_ACTION_FLASH);
}

void SkSlotBeginDrag(const SkSlotRecord& slot, uint32_t button) {
    float size[2] = {0, 0};
    if (const FrameId image = FrameGetChild(slot.frameId, SKILL_SLOT_CHILD_IMAGE))
        FrameGetPlacement(image, nullptr, size, nullptr, nullptr);
    // Half the image's size, so the pointer holds the dragged image by its middle: 48 by 48 gives
    // (24, 24). Without an image child the size stays 0.
    const float hotSpot[2] = {size[0] * 0.5f, size[1] * 0.5f};
    if (const FrameId drag = FrameCreateDragFrame(0, GmCtlSkImageProc, 0, hotSpot, nullptr)) {
        float offset[2] = {0, 0};
        // The drag frame's own offset is read back first, so that setting the rectangle changes
        // only its size.
        FrameGetPlacement(drag, offset, nullptr, nullptr, nullptr);
        FrameSetRect(drag, offset, size);
        FrameSendMsg(drag, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, slot.skillId, 0);
    }
    // The hot key is below CHAR_SKILL_HOTKEYS here, which tells SkSlotDrop that the skill came
    // from a bar and is to be swapped, not placed.
    const SkillDragData data{slot.skillId, slot.agentId, slot.hotKeyIndex};
    FrameBeginDrag(slot.frameId, button, 0, MOUSE_OP_DRAG_SKILL, &data, sizeof(data));
}

// The first case that applies takes the click, in this order: switching a hero's skill, calling
// out, the deck-builder click, using the skill, starting a drag. Changing the order changes what
// one click does.
void SkSlotMouseDown(const SkSlotRecord& slot, const FrameMsgMouse& mouse) {
    if (mouse.button != 0)
        return;
    const bool hero = slot.agentId && CharCliHeroFindByAgent(slot.agentId);
    if (hero && slot.skillId) {
        // Asks by broadcast whether this click is meant as a toggle; if nobody writes an answer it
        // stays 0 and the click goes on below.
        uint32_t toggle = 0;
        FrameBroadcastMsg(SKILL_SLOT_UI_HERO_TOGGLE, 0, reinterpret_cast<uintptr_t>(&toggle));
        if (toggle) {
            // Game message 25: the hero's slot switched on or off.
            CharCliHeroUseSkill(slot.agentId, slot.hotKeyIndex);
            return;
        }
    }
    // Comes before the deck-builder and drag cases, so a click with the modifier held in an
    // outpost never opens a deck or picks up the skill.
    if (GmChatIsCalloutModifierDown() && MissionCliGetMap() == MISSION_MAP_OUTPOST) {
        CharCliSendCallout(SKSLOT_CALLOUT_SKILL, slot.agentId);
        return;
    }
    const uint32_t styles = SkSlotStyles(slot);
    if (styles & SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON) {
        // This call takes the id relative to FRAME_MSG_GAME, while FrameBroadcastMsg above takes
        // the full id.
        FrameBroadcastWords(SKILL_SLOT_UI_DECK_CLICK - FRAME_MSG_GAME, {slot.agentId});
        return;
    }
    if (styles & SKILL_SLOT_STYLE_USABLE) {
        if (!slot.skillId)
            return;
        // Away from the game map a usable slot falls through to the drag below, so there the same
        // click rearranges the bar.
        if (SkSlotOnGameMap()) {
            if (hero) {
                // A hero's skill that is already active is used again without a target; otherwise
                // it is used on the player's current target. The player's own skills go through
                // GmSkUseHotkey instead.
                if (CharCliSkillBarIsActive(slot.agentId, slot.hotKeyIndex))
                    CharCliSkillBarUseAgain(slot.agentId, slot.hotKeyIndex);
                else
                    CharCliSkillBarUse(slot.agentId, slot.hotKeyIndex, AvSelectGetTarget());
            } else {
                GmSkUseHotkey(slot.agentId, slot.hotKeyIndex);
            }
            return;
        }
    }
    if (slot.skillId)
        SkSlotBeginDrag(slot, mouse.button);
}

// The copies of a skill the slot's agent may have on its bar; 0: none.
uint32_t SkSlotCopiesAllowed(const SkSlotRecord& slot, uint32_t skill) {
    if (slot.agentId == CharCliAgentGetControlled()) {
        const uint32_t mission = MissionCliGetMissionId();
        const uint32_t seed = PrefGetValue(PREF_VALUE_SEALED_SEED);
        const ConstSkill* row = ConstSkillGetData(skill);
        const bool elite = row->flags & SKSLOT_ELITE_FLAG;
        // A sealed deck counts only in a sealed-deck mission and with a seed other than 0. The
        // skill is looked up under its own profession and then under profession 0, and a skill
        // found either way allows a single copy.
        if (ConstSealedDeckIsMission(mission) && seed &&
            (ConstSealedDeckHasSkill(skill, seed, row->profession, elite) ||
             ConstSealedDeckHasSkill(skill, seed, 0, elite)))
            return 1;
        if (ConstSealedDeckIsOpenMission(mission))
            return 1;
        return CharCliSkillGetCopies(skill);
    }
    // Any agent other than the controlled character must be a hero, who may have one copy of each
    // skill the account has unlocked.
    ASSERT_TEXT(CharCliHeroFindByAgent(slot.agentId), "a hero or the controlled character");
    const CBitArray* unlocked = AccountCliGetSkillUnlockSet();
    // A missing unlock set is treated like a locked skill: the drop is logged and refused.
    if (!unlocked || !unlocked->BitTest(skill)) {
        LogMsg(LOG_ERROR, "Skill %u dropped on a hero's bar is not unlocked for the account",
               skill);
        return 0;
    }
    return 1;
}

// An empty hot key is written as skill 0, copy 0. Like every request here it leaves the record
// alone.
void SkSlotEmpty(const SkSlotRecord& slot, uint32_t hotKey) {
    CharCliSkillBarSetHotKey(slot.agentId, hotKey, 0, 0);
}

// Puts a skill from a list on this slot in four steps: map it to the form that stands on a bar,
// find how many copies are allowed, pick a free copy number, then clear whatever is in the way.
// When all copies are in use, copy 0 moves here from its old hot key.
void SkSlotPlaceSkill(const SkSlotRecord& slot, uint32_t sourceSkillId) {
    ASSERT_TEXT(sourceSkillId, "sourceSkillId");
    ASSERT_TEXT(sourceSkillId != slot.skillId, "sourceSkillId != m_skillId");
    uint32_t skill = sourceSkillId;
    const ConstSkill* row = ConstSkillGetData(skill);
    // A paired skill equal to SKILLS means that there is no partner, and then the skill stays as
    // it is.
    if ((row->flags & CONST_SKILL_FLAG_PAIRED_FORM) && row->pairedSkill != SKILLS)
        skill = row->pairedSkill;
    if (skill == SKSLOT_RENAMED_SKILL)
        skill = SKSLOT_RENAMED_TO;
    // Asked with the mapped skill, since that is the one that ends up on the bar.
    const uint32_t allowed = SkSlotCopiesAllowed(slot, skill);
    if (!allowed)
        return;

    uint32_t onBar = 0;
    // CHAR_SKILL_HOTKEYS is no valid hot key and stands for "not found".
    uint32_t hotKeyOfCopyZero = CHAR_SKILL_HOTKEYS;
    uint32_t barSkills[CHAR_SKILL_HOTKEYS];
    // Runs from the last hot key to the first, so hotKeyOfCopyZero ends as the lowest match. Every
    // pass fills barSkills before it may skip, because the conflict check below needs the whole
    // bar.
    for (uint32_t hotKey = CHAR_SKILL_HOTKEYS; hotKey-- > 0;) {
        uint32_t copy = 0;
        CharCliSkillBarGetSkill(slot.agentId, hotKey, &barSkills[hotKey], &copy);
        if (barSkills[hotKey] != skill)
            continue;
        // At most eight copies stand on a bar, so a copy number of 32 or
        // more is never the lowest one free.
        if (copy < 32)
            onBar |= 1u << copy;
        if (copy == 0)
            hotKeyOfCopyZero = hotKey;
    }
    // Finds the lowest copy number not on the bar: copies 0 and 2 give the bits 101 and so copy 1,
    // copies 0 and 1 give copy 2. The limit of 32 keeps the shift within the width of the mask.
    uint32_t newCopy = 0;
    while (newCopy < 32 && (onBar >> newCopy) & 1)
        ++newCopy;

    // Copy numbers run from 0 to allowed - 1, so reaching allowed means that none is free. With
    // one copy allowed and copy 0 on hot key 5, newCopy is 1: hot key 5 is emptied and copy 0 is
    // placed on this slot.
    if (newCopy == allowed) {
        ASSERT_TEXT(hotKeyOfCopyZero != CHAR_SKILL_HOTKEYS,
                    "CHAR_SKILL_HOTKEYS != hotKeyOfCopyZero");
        SkSlotEmpty(slot, hotKeyOfCopyZero);
        newCopy = 0;
    } else {
        // Bit n stands for hot key n, so a mask of 0x12 clears hot keys 1 and 4.
        const uint8_t conflicts = ConstSkillGetConflicts(skill, slot.hotKeyIndex, barSkills);
        for (uint32_t hotKey = 0; hotKey < CHAR_SKILL_HOTKEYS; ++hotKey) {
            if (!((conflicts >> hotKey) & 1))
                continue;
            // Taken from the bar as it was read above, because the hot key is emptied on the next
            // line.
            const uint32_t removed = barSkills[hotKey];
            SkSlotEmpty(slot, hotKey);
            ASSERT_TEXT(removed < SKILLS, "removedSkill < SKILLS");
            // Removing an ordinary skill is silent; only the loss of an elite skill is told to the
            // player in the chat.
            if (!removed || !(ConstSkillGetData(removed)->flags & SKSLOT_ELITE_FLAG))
                continue;
            TextBuffer name;
            TextEncodeIdBuf(&name, ConstSkillGetData(removed)->nameTextId);
            CommCliShowCodedText(SKILL_SLOT_CHAT_CHANNEL,
                                 TextEncodeFormat(SKILL_SLOT_TEXT_ELITE_REMOVED,
                                                  {TextCoded(TEXT_PARAM_CODED1, name.Ptr())}));
        }
    }
    // Must follow the requests that empty hot keys. The slot shows the new skill once
    // CHAR_UI_SKILL_BAR comes back.
    CharCliSkillBarSetHotKey(slot.agentId, slot.hotKeyIndex, skill, newCopy);
}

// Null means a drag of another kind, whose data must not be read as a SkillDragData.
const SkillDragData* SkSlotDragData(const FrameMsgDrag& drag) {
    return drag.value == MOUSE_OP_DRAG_SKILL ? static_cast<const SkillDragData*>(drag.data)
                                             : nullptr;
}

void SkSlotDragOver(SkSlotRecord& slot, const FrameMsgDrag& drag) {
    const SkillDragData* data = SkSlotDragData(drag);
    if (!data)
        return;
    // The test below compares with the skill in the record, so the record has to match the bar
    // first.
    if (SkSlotResync(&slot))
        SkSlotRefresh(&slot);
    // The drag must belong to the same agent and carry a different skill. A skill from another bar
    // slot is accepted on every map, one from a list (hot key 8) only in an outpost.
    const bool accept =
        slot.agentId && data->agentId == slot.agentId && data->skillId != slot.skillId &&
        (MissionCliGetMap() == MISSION_MAP_OUTPOST || data->hotKeyIndex != CHAR_SKILL_HOTKEYS);
    SkSlotImageMsg(slot, GM_CTL_SKILL_IMAGE_MSG_SET_DROP_HIGHLIGHT, accept);
    // In this message result is the address to answer through; at a drag move or a drag end the
    // same field is read as a plain value.
    if (drag.result)
        *reinterpret_cast<uint32_t*>(drag.result) = accept ? SKILL_DROP_ACCEPT : 0;
}

void SkSlotDrop(SkSlotRecord& slot, const FrameMsgDrag& drag) {
    if (SkSlotResync(&slot))
        SkSlotRefresh(&slot);
    if (const SkillDragData* data = SkSlotDragData(drag)) {
        ASSERT_TEXT(slot.agentId, "m_agentId");
        ASSERT_TEXT(data->skillId, "mouseOp.skillId");
        ASSERT_TEXT(data->agentId, "mouseOp.agentId");
        ASSERT_TEXT(data->hotKeyIndex <= CHAR_SKILL_HOTKEYS,
                    "mouseOp.hotKeyIndex <= CHAR_SKILL_HOTKEYS");
        if (data->hotKeyIndex == CHAR_SKILL_HOTKEYS) {
            SkSlotPlaceSkill(slot, data->skillId);
        } else {
            uint32_t skill = 0, copy = 0;
            // The bar may have changed during the drag, so the swap goes ahead only if the source
            // hot key still holds the dragged skill.
            CharCliSkillBarGetSkill(slot.agentId, data->hotKeyIndex, &skill, &copy);
            if (skill == data->skillId)
                CharCliSkillBarSwap(slot.agentId, data->hotKeyIndex, slot.hotKeyIndex);
        }
    }
    // Done for drags of every kind, so no highlight stays behind after a drop.
    SkSlotImageMsg(slot, GM_CTL_SKILL_IMAGE_MSG_SET_DROP_HIGHLIGHT, 0);
}

void SkSlotDragFeedback(const SkSlotRecord& slot, const FrameMsgDrag& drag) {
    ASSERT_TEXT(drag.value == MOUSE_OP_DRAG_SKILL, "MOUSE_OP_DRAG_SKILL == msg.code");
    static constexpr uint32_t HOT_SPOT[2] = {0, 0};
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(drag.result ? SKILL_SLOT_CURSOR_ACCEPT : SKILL_SLOT_CURSOR_REFUSE, path);
    FrameSetCursorArt(slot.frameId, path, HOT_SPOT);
    // A refusal takes a second step: the cursor art set above is updated with an image of its own.
    if (!drag.result) {
        FileIdToPath(SKILL_SLOT_CURSOR_REFUSE_IMAGE, path);
        FrameUpdateCursorArt(slot.frameId, path);
    }
}

void SkSlotDragEnd(const SkSlotRecord& slot, const FrameMsgDrag& drag) {
    ASSERT_TEXT(drag.value == MOUSE_OP_DRAG_SKILL, "MOUSE_OP_DRAG_SKILL == msg.code");
    // SkSlotBeginDrag starts the drag on this slot's frame, so the hot key emptied is the one the
    // skill was dragged from. Any other result leaves the bar to the slot that took the drop.
    if (drag.result == SKILL_DROP_DISCARD && slot.agentId)
        SkSlotEmpty(slot, slot.hotKeyIndex);
    // Undoes the cursor and the drag frame whatever the result was.
    FrameClearCursor(slot.frameId);
    FrameDestroyDragFrame();
}

// The game UI messages; false for one the slot does not take.
void SkSlotGameMsg(SkSlotRecord* slot, uint32_t msgId, uintptr_t p1) {
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    // Every case below reads its data through this pointer, so a message without data is dropped.
    if (!words)
        return;
    // Character messages are matched here by their number relative to FRAME_MSG_GAME; the second
    // switch compares full ids.
    switch (msgId - FRAME_MSG_GAME) {
        case CHAR_UI_ADRENALINE_GAINED: {
            const auto* msg = reinterpret_cast<const CharUiAdrenalineGained*>(p1);
            // The test for agent 0 keeps a slot without an agent from matching a message that
            // names agent 0.
            if (!slot->agentId || msg->agent != slot->agentId)
                return;
            if (SkSlotResync(slot))
                SkSlotRefresh(slot);
            SkSlotImageMsg(*slot, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE_TIMER,
                           reinterpret_cast<uintptr_t>(&msg->strike));
            return;
        }
        case CHAR_UI_ADRENALINE:
            if (slot->agentId && words[0] == slot->agentId)
                SkSlotUpdateAdrenaline(*slot);
            return;
        case CHAR_UI_HOTKEY_FLAG: {
            const auto* msg = reinterpret_cast<const CharUiHotKeyFlag*>(p1);
            if (!slot->agentId || msg->agent != slot->agentId || msg->hotKey != slot->hotKeyIndex)
                return;
            // The image takes the value from the message, while the tip asks the character client
            // again for the same flag.
            SkSlotImageMsg(*slot, GM_CTL_SKILL_IMAGE_MSG_SET_DISABLED, msg->value);
            SkSlotUpdateTip(*slot);
            return;
        }
        case CHAR_UI_SKILL_PENDING:
        case CHAR_UI_SKILL_ACTIVE: {
            const auto* msg = reinterpret_cast<const CharUiSkillCopyState*>(p1);
            // Skill and copy must both match: with copies 0 and 1 of a skill on one bar, a message
            // for copy 1 changes only the second slot.
            if (!slot->agentId || msg->agent != slot->agentId || msg->skill != slot->skillId ||
                msg->copy != slot->skillCopy)
                return;
            SkSlotImageMsg(*slot,
                           msgId - FRAME_MSG_GAME == CHAR_UI_SKILL_PENDING
                               ? GM_CTL_SKILL_IMAGE_MSG_SET_PENDING
                               : GM_CTL_SKILL_IMAGE_MSG_SET_ACTIVE,
                           msg->on);
            return;
        }
        case CHAR_UI_SKILL_RECHARGE: {
            const auto* msg = reinterpret_cast<const CharUiSkillRecharge*>(p1);
            if (!slot->agentId || msg->agent != slot->agentId || msg->skill != slot->skillId ||
                msg->copy != slot->skillCopy)
                return;
            // The times come from the message as they are, without the adjustment that
            // SkSlotRecharge makes when a refresh works them out.
            const GmCtlSkImageTime time{msg->seconds, msg->total};
            SkSlotImageMsg(*slot, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE,
                           reinterpret_cast<uintptr_t>(&time));
            return;
        }
        case CHAR_UI_SKILL_BAR: {
            if (!slot->agentId || words[0] != slot->agentId)
                return;
            uint32_t skill = 0, copy = 0;
            CharCliSkillBarGetSkill(slot->agentId, slot->hotKeyIndex, &skill, &copy);
            // Compares with the old skill, so it must run before the record is overwritten. A new
            // skill flashes on the game map; an emptied slot or a mere change of copy does not.
            if (skill && skill != slot->skillId && SkSlotOnGameMap())
                SkSlotImageMsg(*slot, GM_CTL_SKILL_IMAGE_MSG_FLASH, 0);
            // Storing the new values before the refresh keeps SkSlotResync from logging this
            // announced change as an unannounced one.
            slot->skillId = skill;
            slot->skillCopy = copy;
            SkSlotRefresh(slot);
            return;
        }
        default:
            break;
    }
    switch (msgId) {
        case PREF_MSG_FLAG:
            if (words[0] == SKILL_SLOT_HIDE_TIPS_PREF)
                SkSlotUpdateTip(*slot);
            return;
        case SKILL_SLOT_UI_DARKEN:
            SkSlotApplyDarkener(slot, words[0] != 0);
            return;
        case SKILL_SLOT_UI_ACTION_FLASH:
            // The actions in this message count from 6, unlike those of the key label: hot key 2
            // answers to 8. Only the controlled character's slots flash.
            if (words[0] == slot->hotKeyIndex + 6 && slot->agentId &&
                slot->agentId == CharCliAgentGetControlled())
                SkSlotImageMsg(*slot, GM_CTL_SKILL_IMAGE_MSG_FLASH, 0);
            return;
        default:
            return;
    }
}

}  // namespace

void GmSkSlotGetSkill(FrameId slot, uint32_t* skill, uint32_t* copy) {
    // Starts as zeros, so if nothing fills it in the caller gets skill 0, copy 0; the two
    // functions below do the same.
    SkSlotRecord record{};
    FrameSendMsg(slot, SKSLOT_MSG_INSPECT, 0, reinterpret_cast<uintptr_t>(&record));
    *skill = record.skillId;
    *copy = record.skillCopy;
}

bool GmSkSlotIsDarkened(FrameId slot) {
    SkSlotRecord record{};
    FrameSendMsg(slot, SKSLOT_MSG_INSPECT, 0, reinterpret_cast<uintptr_t>(&record));
    return record.darkened;
}

uint32_t GmSkSlotGetAgent(FrameId slot) {
    SkSlotRecord record{};
    FrameSendMsg(slot, SKSLOT_MSG_INSPECT, 0, reinterpret_cast<uintptr_t>(&record));
    return record.agentId;
}

// Most cases check p1 before reading it, and messages not handled here return 0 without going to a
// default procedure.
uint32_t GmSkSlotProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            SkSlotCreate(hdr, p1);
            return 0;
        case FRAME_MSG_DESTROY:
            // The parameter word is cleared along with the record, so a later SkSlotGet asserts
            // instead of reaching freed memory.
            delete reinterpret_cast<SkSlotRecord*>(*hdr->param);
            *hdr->param = 0;
            return 0;
        case FRAME_MSG_MOUSE_DOWN:
            if (p1)
                SkSlotMouseDown(*SkSlotGet(hdr), *reinterpret_cast<const FrameMsgMouse*>(p1));
            return 0;
        case FRAME_MSG_MOUSE_FOCUS: {
            const SkSlotRecord& slot = *SkSlotGet(hdr);
            // Slots of this style take their highlight from FRAME_MSG_MOUSE_FOCUS_CHANGED below
            // instead.
            if (hdr->styles & SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON)
                return 0;
            // The highlight goes off even when the slot is empty, since the skill may have left
            // while the mouse was over it, but it comes on only with a skill.
            if (!p1)
                SkSlotImageMsg(slot, GM_CTL_SKILL_IMAGE_MSG_SET_HIGHLIGHT, 0);
            else if (slot.skillId)
                SkSlotImageMsg(slot, GM_CTL_SKILL_IMAGE_MSG_SET_HIGHLIGHT, 1);
            return 0;
        }
        case FRAME_MSG_MOUSE_FOCUS_CHANGED: {
            const SkSlotRecord& slot = *SkSlotGet(hdr);
            ASSERT_TEXT(hdr->styles & SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON,
                        "style & SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON");
            const FrameId focus = p1 ? reinterpret_cast<const uint32_t*>(p1)[0] : 0;
            const FrameId parent = FrameGetParent(slot.frameId);
            // The slot lights up while the mouse is on its parent or on any frame inside that
            // parent, not just on the slot itself.
            SkSlotImageMsg(slot, GM_CTL_SKILL_IMAGE_MSG_SET_HIGHLIGHT,
                           focus && (focus == parent || FrameIsAncestor(parent, focus)));
            return 0;
        }
        case FRAME_MSG_DRAG_END:
            if (p1)
                SkSlotDragEnd(*SkSlotGet(hdr), *reinterpret_cast<const FrameMsgDrag*>(p1));
            return 0;
        case FRAME_MSG_DRAG_MOVE:
            if (p1)
                SkSlotDragFeedback(*SkSlotGet(hdr), *reinterpret_cast<const FrameMsgDrag*>(p1));
            return 0;
        case FRAME_MSG_DROP:
            if (p1)
                SkSlotDrop(*SkSlotGet(hdr), *reinterpret_cast<const FrameMsgDrag*>(p1));
            return 0;
        case FRAME_MSG_DRAG_TARGET:
            if (!p1)
                SkSlotImageMsg(*SkSlotGet(hdr), GM_CTL_SKILL_IMAGE_MSG_SET_DROP_HIGHLIGHT, 0);
            return 0;
        case FRAME_MSG_DRAG_OVER:
            if (p1)
                SkSlotDragOver(*SkSlotGet(hdr), *reinterpret_cast<const FrameMsgDrag*>(p1));
            return 0;
        case FRAME_MSG_KEY_BINDINGS:
            SkSlotSendHotKeyLabel(*SkSlotGet(hdr));
            return 0;
        case SKILL_SLOT_MSG_SET_AGENT:
            SkSlotSetAgent(SkSlotGet(hdr), uint32_t(p1));
            return 0;
        case SKSLOT_MSG_INSPECT:
            // Hands out a copy, so the caller cannot change the slot through it.
            if (p2)
                *reinterpret_cast<SkSlotRecord*>(p2) = *SkSlotGet(hdr);
            return 0;
        case SKILL_SLOT_MSG_SET_MODE: {
            SkSlotRecord* slot = SkSlotGet(hdr);
            const auto* mode = reinterpret_cast<const SkillSlotMode*>(p1);
            // The pointer is checked together with the edge, before the next assertion reads
            // through it.
            ASSERT_TEXT(mode && mode->modeEdge < SKILL_BAR_MODE_EDGES,
                        "msg.modeEdge < SKILL_BAR_MODE_EDGES");
            ASSERT_TEXT(mode->modeType < SKILL_BAR_MODE_TYPES,
                        "msg.modeType < SKILL_BAR_MODE_TYPES");
            if (mode->modeEdge != slot->modeEdge || mode->modeType != slot->modeType) {
                slot->modeEdge = mode->modeEdge;
                slot->modeType = mode->modeType;
                SkSlotApplyPlacement(*slot);
            }
            return 0;
        }
        default:
            if (hdr->msgId >= FRAME_MSG_GAME)
                SkSlotGameMsg(SkSlotGet(hdr), hdr->msgId, p1);
            return 0;
    }
}
