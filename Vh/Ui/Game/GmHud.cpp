// The HUD elements and their helpers in their least form. See GmLeast.h.
#include "Vh/Ui/Game/GmHud.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Const/Const.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Ui/Game/GmLeast.h"
#include "Vh/Ui/Game/GmSkSlot.h"

GM_LEAST_PROC(GmProximityHintProc)
GM_LEAST_PROC(GmAnimMonitorProc)
GM_LEAST_PROC(GmBundleProc)
GM_LEAST_PROC(GmSwipeZoneProc)
GM_LEAST_PROC(GmDmgMonitorProc)
GM_LEAST_PROC(GmEffectProc)
GM_LEAST_PROC(GmItemSplitProc)
GM_LEAST_PROC(GmGoldSplitProc)
GM_LEAST_PROC(GmLevelProgressProc)
GM_LEAST_PROC(GmMissionProgressProc)
GM_LEAST_PROC(GmMobileActionClusterProc)
GM_LEAST_PROC(GmMobileMenuButtonProc)
GM_LEAST_PROC(GmMobileWeaponClusterProc)
GM_LEAST_PROC(GmMobileMenuProc)
GM_LEAST_PROC(GmOverlayProc)
GM_LEAST_PROC(GmPerfProc)
GM_LEAST_PROC(GmQuestCompleteProc)
GM_LEAST_PROC(GmSkMonitorProc)
GM_LEAST_PROC(GmSkWarmupProc)
GM_LEAST_PROC(GmStartMenuBarProc)
GM_LEAST_PROC(GmWeaponBarProc)
GM_LEAST_PROC(GmAgentDialogueProc)
GM_LEAST_PROC(GmBlurbProc)
GM_LEAST_PROC(GmHintProc)
GM_LEAST_PROC(GmNotifyTextProc)
GM_LEAST_PROC(GmUnlockBlurbProc)

namespace {

// The skill bar in its first form: eight slots in one row.
constexpr uint32_t HUD_SKILL_BAR_MSG_AGENT = FRAME_MSG_EX + 1;  // 87: p1 agent id
constexpr uint32_t HUD_SKILL_BAR_SLOT_STYLES =
    SKILL_SLOT_STYLE_TIP_ALWAYS | SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON | SKILL_SLOT_STYLE_USABLE;
constexpr float HUD_SKILL_BAR_SLOT_SIZE = 48;

void HudSkillBarLayout(FrameId bar, const FrameMsgLayout& layout) {
    const float byWidth = layout.clientWidth / float(CHAR_SKILL_HOTKEYS);
    const float side = byWidth < layout.clientHeight ? byWidth : layout.clientHeight;
    const float size[2] = {side, side};
    for (uint32_t hotKey = 0; hotKey < CHAR_SKILL_HOTKEYS; ++hotKey)
        if (const FrameId slot = FrameGetChild(bar, hotKey)) {
            const float offset[2] = {side * float(hotKey), 0};
            FrameSetRect(slot, offset, size);
        }
}

void CheckStartMenuItem(uint32_t item) {
    ASSERT_TEXT(item < START_MENU_ITEMS, "item < START_MENU_ITEMS");
}

// The start menu's item labels (text ids); the deck builder has its own
// label in a chapter-5 mission.
constexpr uint32_t START_MENU_TEXTS[START_MENU_ITEMS] = {
    843, 844, 35893, 846, 847, 848, 69098, 849, 850, 851, 852, 853, 854, 855, 47732, 856, 1151,
};
constexpr uint32_t START_MENU_ITEM_DECK = 2;
constexpr uint32_t START_MENU_TEXT_DECK_CHAPTER_FIVE = 78943;

}  // namespace

// The letterbox covers the whole view and takes no mouse input, so the HUD
// below it keeps its clicks; otherwise least.
uint32_t GmCinematicEffectsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameSetMouseFlags(hdr->frameId, 0, ~0u);
    return GmLeastProc(hdr, p1, p2);
}

uint32_t GmSkBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            for (uint32_t hotKey = 0; hotKey < CHAR_SKILL_HOTKEYS; ++hotKey)
                FrameCreate(hdr->frameId, hdr->styles & HUD_SKILL_BAR_SLOT_STYLES, hotKey,
                            GmSkSlotProc, hotKey, nullptr);
            break;
        case HUD_SKILL_BAR_MSG_AGENT:
            for (uint32_t hotKey = 0; hotKey < CHAR_SKILL_HOTKEYS; ++hotKey)
                if (const FrameId slot = FrameGetChild(hdr->frameId, hotKey))
                    FrameSendMsg(slot, SKILL_SLOT_MSG_SET_AGENT, p1, 0);
            return 0;
        case FRAME_MSG_LAYOUT:
            if (p1)
                HudSkillBarLayout(hdr->frameId, *reinterpret_cast<const FrameMsgLayout*>(p1));
            break;
        case FRAME_MSG_CALC_SIZE:
            if (p1) {
                float* size = reinterpret_cast<const FrameMsgCalcSize*>(p1)->outSize;
                size[0] = HUD_SKILL_BAR_SLOT_SIZE * float(CHAR_SKILL_HOTKEYS);
                size[1] = HUD_SKILL_BAR_SLOT_SIZE;
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

float GmEffectsGetIconSize() {
    return 0.0f;
}
void GmMobileActionClusterGetSize(float* width, float* height) {
    *width = 0.0f;
    *height = 0.0f;
}

const GmHeroCommander* GmHeroCommanderGet(uint32_t /*index*/) {
    return nullptr;
}

bool GmItemCanDropGold() {
    return false;
}
bool GmItemCanDrop(uint32_t /*itemId*/) {
    return false;
}
bool GmItemCanDropFromBag(uint32_t /*bag*/) {
    return false;
}
bool GmItemEquipMaskIsArmor(uint32_t equipMask) {
    return equipMask & 0x1fc;
}
bool GmItemEquipMaskIsWeapon(uint32_t equipMask) {
    ASSERT_TEXT(equipMask <= 0x1ff, "equipMask <= 0x1ff");
    return equipMask & 0x3;
}
uint32_t GmItemGetAgentInventory(uint32_t agentId) {
    ASSERT_TEXT(agentId, "agentId");
    if (agentId == CharCliAgentGetControlled())
        return ItemCliHasInventory() ? ItemCliGetInventoryId() : 0;
    // A hero's inventory id comes with its activation; the inventory itself
    // may not have arrived yet.
    const CharHeroActive* hero = CharCliHeroFindByAgent(agentId);
    return hero && ItemCliInventoryExists(hero->inventoryId) ? hero->inventoryId : 0;
}
void GmItemMoveToBag(uint32_t sourceItemId, uint32_t /*quantity*/, uint32_t /*bag*/,
                     uint32_t /*slot*/) {
    ASSERT_TEXT(sourceItemId, "sourceItemId");
}
void GmItemUseOnAgent(uint32_t sourceItemId, uint32_t targetAgentId) {
    ASSERT_TEXT(sourceItemId, "sourceItemId");
    ASSERT_TEXT(targetAgentId, "targetAgentId");
}

void GmLabelCreate(FrameId /*gameView*/) {}
void GmLabelRemove() {}
void GmLabelShow(FrameId /*gameView*/, uint32_t /*reserved*/, const void* /*record*/) {}
void GmLevelProgressLabel(FrameId /*gameView*/) {}

const GmSkBarModeInfo* GmSkBarGetModeInfo(uint32_t modeType, uint32_t modeEdge) {
    static const GmSkBarModeInfo s_none{};
    ASSERT_TEXT(modeType < 2, "modeType < 2");
    ASSERT_TEXT(modeEdge < 4, "modeEdge < 4");
    return &s_none;
}

bool GmStartMenuItemExists(uint32_t item) {
    CheckStartMenuItem(item);
    return false;
}
bool GmStartMenuItemIsEnabled(uint32_t item) {
    CheckStartMenuItem(item);
    return false;
}
bool GmStartMenuIconIsShown(uint32_t item) {
    CheckStartMenuItem(item);
    return false;
}
void GmStartMenuCreateIcon(uint32_t item, FrameId /*gameView*/, uint32_t /*code*/) {
    CheckStartMenuItem(item);
}
void GmStartMenuPlaceIcon(uint32_t item, FrameId /*gameView*/, uint32_t /*code*/,
                          const float* /*position*/) {
    CheckStartMenuItem(item);
}
void GmStartMenuRemoveIcon(uint32_t item, FrameId /*gameView*/, uint32_t /*code*/) {
    CheckStartMenuItem(item);
}
const char16_t* GmStartMenuItemGetName(uint32_t item) {
    CheckStartMenuItem(item);
    return TextEncodeId(item == START_MENU_ITEM_DECK && MissionCliIsChapterFive()
                            ? START_MENU_TEXT_DECK_CHAPTER_FIVE
                            : START_MENU_TEXTS[item]);
}
