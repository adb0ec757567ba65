// The HUD elements and their helpers in their least form. See GmLeast.h.
#include "Vh/Ui/Game/GmHud.h"

#include "Base/Rtl/Assert.h"
#include "Vh/Ui/Game/GmLeast.h"

GM_LEAST_PROC(GmAgentSelectionProc)
GM_LEAST_PROC(StClockProc)
GM_LEAST_PROC(GmCreditsRollProc)
GM_LEAST_PROC(GmAnimMonitorProc)
GM_LEAST_PROC(GmBundleProc)
GM_LEAST_PROC(GmSwipeZoneProc)
GM_LEAST_PROC(GmChatProc)
GM_LEAST_PROC(GmCinematicEffectsProc)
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
GM_LEAST_PROC(GmSkBarProc)
GM_LEAST_PROC(GmSkMonitorProc)
GM_LEAST_PROC(GmSkWarmupProc)
GM_LEAST_PROC(GmStartMenuBarProc)
GM_LEAST_PROC(GmAgentStatusProc)
GM_LEAST_PROC(GmWeaponBarProc)
GM_LEAST_PROC(GmAgentDialogueProc)
GM_LEAST_PROC(GmBlurbProc)
GM_LEAST_PROC(GmHintProc)
GM_LEAST_PROC(GmNotifyTextProc)
GM_LEAST_PROC(GmUnlockBlurbProc)

namespace {

void CheckStartMenuItem(uint32_t item) {
    ASSERT_TEXT(item < START_MENU_ITEMS, "item < START_MENU_ITEMS");
}

}  // namespace

bool GmChatIsModifierHeld() {
    return false;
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
    return 0;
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
    return u"";
}
