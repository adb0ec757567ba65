// The equipment panel. See InvEquipment.h.
#include "Vh/Ui/Game/Inventory/InvEquipment.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Vh/Account/AccountCli.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmAgentDoll.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/GmItemHelpers.h"
#include "Vh/Ui/Game/Inventory/InvSlot.h"
#include "Vh/Ui/Game/Inventory/InvVisibilityStatus.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"
#include "Vh/Ui/Game/Templates/TemplatesStorageMenu.h"
#include "Vh/Ui/UiTip.h"

#include <cstring>

namespace {

constexpr const char16_t* INV_EQUIP_FORM = u"Inventory-Equipment";
// Defined here and not in the header: the proc answers it by writing the address of its record
// through p2, and InvEquipmentGetState copies from there. The +100 keeps it apart from
// INV_EQUIP_MSG_SET_AGENT at FRAME_MSG_EX.
constexpr uint32_t INV_EQUIP_MSG_INSPECT = FRAME_MSG_EX + 100;  // p2 const InvEquipment**
// Indexed by equip slot, like kInvEquipSlotNames, so the two tables must keep the same order: slot
// 4 is "Helm" with silhouette 0, slot 7 is "Costume1" with silhouette 14.
constexpr uint32_t kInvEquipSilhouettes[ITEM_EQUIP_SLOTS] = {6, 7, 1, 3, 0, 5, 2, 14, 9};
constexpr const char16_t* kInvEquipSlotNames[ITEM_EQUIP_SLOTS] = {
    u"PrimaryHand", u"SecondaryHand", u"ChestArmor", u"LegArmor", u"Helm",
    u"Boots",       u"Gloves",        u"Costume1",   u"Costume2"};
// Indexed by the INV_VIS_ kind, which is also the offset from INV_EQUIP_CHILD_VIS_FIRST; a
// different order here would put the names on the wrong toggles.
constexpr const char16_t* kInvEquipVisNames[INV_VIS_KINDS] = {u"VisCape", u"VisHelm",
                                                              u"VisCostume1", u"VisCostume2"};
constexpr uint32_t INV_EQUIP_COSTUME_FIRST = 7;  // equip slots 7 and 8: the player's only
constexpr uint32_t INV_EQUIP_HAND_SLOTS = 2;
constexpr uint32_t INV_EQUIP_BUTTON_STYLES = 0x40000;
constexpr uint32_t INV_EQUIP_TEXT_CONFIG = 1160;
constexpr uint32_t INV_EQUIP_TEXT_PVP_ITEM = 50515;
constexpr uint32_t INV_EQUIP_TEXT_SAVE_LOAD = 54245;
constexpr uint32_t INV_EQUIP_TIP_PLACEMENT = 10;
constexpr uint32_t INV_EQUIP_TIP_ALIGNMENT = 5;
constexpr uint32_t INV_EQUIP_TEMPLATES_NON_PVP = 1;  // the template menu's styles
constexpr uint32_t INV_EQUIP_BACKGROUND_TEXTURE_FLAGS = 0x10;
constexpr uint32_t INV_EQUIP_BACKGROUND_TEX_OP = 7;
constexpr float INV_EQUIP_BACKGROUND_SIDE = 256;

// Layers of the children (drawing order within the panel).
constexpr int32_t INV_EQUIP_LAYER_BACKGROUND = 0;
constexpr int32_t INV_EQUIP_LAYER_DOLL = 1;
constexpr int32_t INV_EQUIP_LAYER_SLOTS = 2;
constexpr int32_t INV_EQUIP_LAYER_MENUS = 3;
constexpr int32_t INV_EQUIP_LAYER_BUTTON = 4;
constexpr int32_t INV_EQUIP_LAYER_GOLD = 5;

// The panel's own form, used when the archive's form file has none of the
// name: the armour on the left, hands, costumes and cape on the right, the
// doll between them, the buttons and gold below.
constexpr uint32_t INV_EQUIP_TL = FRAME_FORM_LEFT | FRAME_FORM_TOP;
constexpr uint32_t INV_EQUIP_ALL =
    FRAME_FORM_LEFT | FRAME_FORM_RIGHT | FRAME_FORM_TOP | FRAME_FORM_BOTTOM;
constexpr uint32_t kInvEquipFormSize[2] = {300, 302};
// Each row is child code, left, top, width, height, edge flags, then width and height again. The
// slot columns step by 54 (48 high and a gap of 6), and the right column ends at 253 + 39 = 292,
// leaving the same 8 as on the left.
constexpr uint32_t kInvEquipForm[][8] = {
    {INV_EQUIP_CHILD_BACKGROUND, 0, 0, 300, 302, INV_EQUIP_ALL, 300, 302},
    {INV_EQUIP_CHILD_DOLL, 80, 8, 140, 236, INV_EQUIP_TL, 140, 236},
    {INV_EQUIP_CHILD_SLOT_FIRST + 4, 8, 8, 39, 48, INV_EQUIP_TL, 39, 48},
    {INV_EQUIP_CHILD_SLOT_FIRST + 2, 8, 62, 39, 48, INV_EQUIP_TL, 39, 48},
    {INV_EQUIP_CHILD_SLOT_FIRST + 6, 8, 116, 39, 48, INV_EQUIP_TL, 39, 48},
    {INV_EQUIP_CHILD_SLOT_FIRST + 3, 8, 170, 39, 48, INV_EQUIP_TL, 39, 48},
    {INV_EQUIP_CHILD_SLOT_FIRST + 5, 8, 224, 39, 48, INV_EQUIP_TL, 39, 48},
    {INV_EQUIP_CHILD_SLOT_FIRST + 0, 253, 8, 39, 48, INV_EQUIP_TL, 39, 48},
    {INV_EQUIP_CHILD_SLOT_FIRST + 1, 253, 62, 39, 48, INV_EQUIP_TL, 39, 48},
    {INV_EQUIP_CHILD_SLOT_FIRST + 7, 253, 116, 39, 48, INV_EQUIP_TL, 39, 48},
    {INV_EQUIP_CHILD_SLOT_FIRST + 8, 253, 170, 39, 48, INV_EQUIP_TL, 39, 48},
    {INV_EQUIP_CHILD_CAPE, 253, 224, 39, 48, INV_EQUIP_TL, 39, 48},
    {INV_EQUIP_CHILD_VIS_FIRST + INV_VIS_HELM, 51, 20, 24, 24, INV_EQUIP_TL, 24, 24},
    {INV_EQUIP_CHILD_VIS_FIRST + INV_VIS_COSTUME1, 225, 128, 24, 24, INV_EQUIP_TL, 24, 24},
    {INV_EQUIP_CHILD_VIS_FIRST + INV_VIS_COSTUME2, 225, 182, 24, 24, INV_EQUIP_TL, 24, 24},
    {INV_EQUIP_CHILD_VIS_FIRST + INV_VIS_CAPE, 225, 236, 24, 24, INV_EQUIP_TL, 24, 24},
    {INV_EQUIP_CHILD_CONFIG, 8, 276, 110, 22, INV_EQUIP_TL, 110, 22},
    {INV_EQUIP_CHILD_SAVE_LOAD, 122, 276, 23, 23, INV_EQUIP_TL, 23, 23},
    {INV_EQUIP_CHILD_PVP_ITEM, 150, 276, 60, 22, INV_EQUIP_TL, 60, 22},
    {INV_EQUIP_CHILD_GOLD, 214, 274, 78, 26, INV_EQUIP_TL, 78, 26},
};
constexpr uint32_t kInvEquipFormRows = sizeof(kInvEquipForm) / sizeof(kInvEquipForm[0]);

// One record for each panel frame, allocated on FRAME_MSG_CREATE, held through *hdr->param and
// deleted on FRAME_MSG_DESTROY.
struct InvEquipment {
    FrameId frameId = 0;
    uint32_t agentId = 0;
    uint32_t inventoryId = 0;
    // The last item sent to each slot frame. It also tells which slot an item has just left, and
    // stops an equip request for the item already there.
    uint32_t equipped[ITEM_EQUIP_SLOTS] = {};
    uint32_t capeText = INV_EQUIP_TEXT_NO_CAPE;
};

FrameId InvEquipChild(const InvEquipment& panel, uint32_t code) {
    return FrameGetChild(panel.frameId, code);
}

// Agent 0 counts as the player, so a new panel has the player's children showing before an agent
// is set.
bool InvEquipShowsPlayer(const InvEquipment& panel) {
    return !panel.agentId || panel.agentId == CharCliAgentGetControlled();
}

// Reads the worn item from the item client, records it in equipped, then sends the slot frame its
// item, flags and silhouette. The slot's frame must exist by now; InvEquipCreateChildren calls
// this right after making each one.
void InvEquipRefreshSlot(InvEquipment* panel, uint32_t slot) {
    ASSERT_TEXT(slot < ITEM_EQUIP_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
    const FrameId frame = InvEquipChild(*panel, INV_EQUIP_CHILD_SLOT_FIRST + slot);
    ASSERT_TEXT(frame, "slotFrame");
    // Repeats the asserted conditions, so a bad slot leaves before equipped is indexed even if the
    // assert lets execution go on.
    if (slot >= ITEM_EQUIP_SLOTS || !frame)
        return;
    bool shown = false;
    const uint32_t item =
        panel->inventoryId ? ItemCliGetEquippedItem(panel->inventoryId, slot, &shown) : 0;
    panel->equipped[slot] = item;
    FrameSendMsg(frame, INV_SLOT_MSG_ITEM, item, 0);
    // An item that is worn but not reported as shown is marked unavailable; an empty slot is not.
    // The flags are built up from zero on each refresh, so a hero's FIXED flag is not carried over
    // to the player's slots.
    uint32_t flags = item && !shown ? INV_SLOT_FLAG_UNAVAILABLE : 0;
    if (slot < INV_EQUIP_HAND_SLOTS)
        flags |= INV_SLOT_FLAG_TIP_ABOVE;
    if (GmItemEquipMaskIsArmor(1u << slot) && panel->agentId &&
        CharCliHeroFindByAgent(panel->agentId))
        flags |= INV_SLOT_FLAG_FIXED;
    FrameSendMsg(frame, INV_SLOT_MSG_FLAGS, flags, 0);
    FrameSendMsg(frame, INV_SLOT_MSG_SILHOUETTE,
                 item ? INV_EQUIP_SILHOUETTE_ITEM : kInvEquipSilhouettes[slot], 0);
}

void InvEquipRefreshAll(InvEquipment* panel) {
    for (uint32_t slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot)
        InvEquipRefreshSlot(panel, slot);
}

// An item can match a slot in two ways: by what the panel last showed or by what the client
// reports now. If item 60 has replaced item 50 in slot 0, a message about 50 finds the slot
// through equipped and one about 60 finds it through the client.
void InvEquipRefreshItem(InvEquipment* panel, uint32_t itemId) {
    // Without the test for 0, an item id of 0 would match each empty slot.
    if (!panel->inventoryId || !itemId)
        return;
    for (uint32_t slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot) {
        bool shown = false;
        if (panel->equipped[slot] == itemId ||
            ItemCliGetEquippedItem(panel->inventoryId, slot, &shown) == itemId)
            InvEquipRefreshSlot(panel, slot);
    }
}

// Goes by the player's own guild even while a hero is shown, and level 20 itself already counts.
bool InvEquipHasCape() {
    return GuildCliGetLevel(GuildCliGetPlayerGuildId()) >= INV_EQUIP_CAPE_LEVEL;
}

// Encodes the text id and hands the coded string to the tip with its size in bytes, terminator
// included: 3 units give (3 + 1) * 2 = 8 bytes.
void InvEquipSetTipText(FrameId frame, uint32_t textId) {
    const char16_t* coded = TextEncodeId(textId);
    size_t units = 0;
    while (coded[units])
        ++units;
    FrameSetTip(frame, UI_TIP_STYLE_NARROW, UiTipTextProc, coded,
                uint32_t((units + 1) * sizeof(char16_t)));
    const float offset[2] = {0, 0};
    FrameSetTipPlacement(frame, INV_EQUIP_TIP_PLACEMENT, INV_EQUIP_TIP_ALIGNMENT, offset);
}

// The children the player's character has and a hero has not; "VisCape"
// only with a guild cape.
void InvEquipUpdateShown(const InvEquipment& panel) {
    const bool player = InvEquipShowsPlayer(panel);
    // The costume slots 7 and 8 are children 10 and 11. The cape slot, the template menu and the
    // PvP button are not in this list, so they stay visible for a hero. A child that does not
    // exist is passed over.
    for (uint32_t code :
         {INV_EQUIP_CHILD_CONFIG, INV_EQUIP_CHILD_GOLD,
          INV_EQUIP_CHILD_SLOT_FIRST + INV_EQUIP_COSTUME_FIRST,
          INV_EQUIP_CHILD_SLOT_FIRST + INV_EQUIP_COSTUME_FIRST + 1,
          INV_EQUIP_CHILD_VIS_FIRST + INV_VIS_HELM, INV_EQUIP_CHILD_VIS_FIRST + INV_VIS_COSTUME1,
          INV_EQUIP_CHILD_VIS_FIRST + INV_VIS_COSTUME2})
        if (const FrameId child = InvEquipChild(panel, code))
            FrameShow(child, player);
    if (const FrameId cape = InvEquipChild(panel, INV_EQUIP_CHILD_VIS_FIRST + INV_VIS_CAPE))
        FrameShow(cape, player && InvEquipHasCape());
}

// The silhouette, the tooltip and the "VisCape" toggle all depend on the guild level, so they are
// updated together. The toggle is updated even if there is no cape slot, while capeText changes
// only along with the slot.
void InvEquipRefreshCape(InvEquipment* panel) {
    const bool cape = InvEquipHasCape();
    if (const FrameId slot = InvEquipChild(*panel, INV_EQUIP_CHILD_CAPE)) {
        FrameSendMsg(slot, INV_SLOT_MSG_SILHOUETTE,
                     cape ? INV_EQUIP_SILHOUETTE_CAPE : INV_EQUIP_SILHOUETTE_NO_CAPE, 0);
        panel->capeText = cape ? INV_EQUIP_TEXT_CAPE : INV_EQUIP_TEXT_NO_CAPE;
        InvEquipSetTipText(slot, panel->capeText);
    }
    InvEquipUpdateShown(*panel);
}

// Loads the player's or the hero's art, wraps it in a material and gives that to the background
// child. If the load or the material fails, nothing is sent and the child is left as it was.
void InvEquipSetBackground(const InvEquipment& panel) {
    const FrameId picture = InvEquipChild(panel, INV_EQUIP_CHILD_BACKGROUND);
    if (!picture)
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(InvEquipShowsPlayer(panel) ? INV_EQUIP_ART_PLAYER : INV_EQUIP_ART_HERO, path);
    HGrTexture texture = GrTextureLoad(path, INV_EQUIP_BACKGROUND_TEXTURE_FLAGS);
    if (!texture)
        return;
    const uint32_t op = INV_EQUIP_BACKGROUND_TEX_OP, layerFlags = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr,
                                            FRAME_MATERIAL_FLAGS, GR_SORT_DEFAULT);
    // Closed before the material is tested, so that the texture handle is released on failure too.
    HandleClose(HandleFrom(texture));
    if (!material)
        return;
    const CtlImgImage image{
        material, {1, 1}, {0, 0}, {INV_EQUIP_BACKGROUND_SIDE, INV_EQUIP_BACKGROUND_SIDE}};
    // The image is a local and the material handle is closed on the next line, so the child has to
    // take what it needs during this call.
    FrameSendMsg(picture, CTLIMG_MSG_SET_IMAGE, reinterpret_cast<uintptr_t>(&image), 0);
    HandleClose(HandleFrom(material));
}

// Switches the whole panel to another agent. The two ids are set first because the background, the
// visibility and the slot refresh below read them.
void InvEquipSetAgent(InvEquipment* panel, uint32_t agentId) {
    // A new panel already has agent 0, so setting 0 on it returns here, and the background art is
    // loaded only with the first other agent.
    if (agentId == panel->agentId)
        return;
    panel->agentId = agentId;
    panel->inventoryId = agentId ? GmItemGetAgentInventory(agentId) : 0;
    InvEquipSetBackground(*panel);
    InvEquipUpdateShown(*panel);
    InvEquipRefreshAll(panel);
    if (const FrameId doll = InvEquipChild(*panel, INV_EQUIP_CHILD_DOLL))
        FrameSendMsg(doll, AGENT_DOLL_MSG_SET_AGENT, agentId, 0);
    if (const FrameId menu = InvEquipChild(*panel, INV_EQUIP_CHILD_SAVE_LOAD))
        FrameSendMsg(menu, TEMPLATES_STORAGE_MENU_MSG_SET_AGENT, agentId, 0);
}

FrameId InvEquipCreate(const InvEquipment& panel, uint32_t styles, uint32_t code, FrameProcFn proc,
                       uintptr_t param, const char16_t* name, int32_t layer) {
    const FrameId child = FrameCreate(panel.frameId, styles, code, proc, param, name);
    if (child)
        FrameSetLayer(child, layer);
    return child;
}

void InvEquipCreateButton(const InvEquipment& panel, uint32_t code, uint32_t textId,
                          const char16_t* name, int32_t layer) {
    if (const FrameId button =
            InvEquipCreate(panel, INV_EQUIP_BUTTON_STYLES, code, UiCtlBtnProc, 0, name, layer))
        CtlBtnSetText(button, TextEncodeId(textId));
}

// Runs while agentId and inventoryId are still 0, so the slots come up empty with their
// silhouettes until InvEquipSetAgent is called.
void InvEquipCreateChildren(InvEquipment* panel) {
    const InvEquipment& p = *panel;
    InvEquipCreate(p, 0, INV_EQUIP_CHILD_BACKGROUND, CtlImgProc, 0, u"Background",
                   INV_EQUIP_LAYER_BACKGROUND);
    InvEquipCreateButton(p, INV_EQUIP_CHILD_CONFIG, INV_EQUIP_TEXT_CONFIG, u"ConfigEquipSets",
                         INV_EQUIP_LAYER_BUTTON);
    InvEquipCreate(p, 0, INV_EQUIP_CHILD_DOLL, GmAgentDollProc, 0, u"Doll", INV_EQUIP_LAYER_DOLL);
    for (uint32_t slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot) {
        const FrameId frame = InvEquipCreate(p, 0, INV_EQUIP_CHILD_SLOT_FIRST + slot, InvSlotProc,
                                             0, kInvEquipSlotNames[slot], INV_EQUIP_LAYER_SLOTS);
        if (!frame)
            continue;
        // Gives the slot frame its one equip position as a bit: the hand slots get 1 and 2, the
        // last costume slot 1 << 8 = 256.
        FrameSendMsg(frame, INV_SLOT_MSG_EQUIP_MASK, 1u << slot, 0);
        InvEquipRefreshSlot(panel, slot);
    }
    if (!GmViewIsMobileLayout())
        if (const FrameId gold = InvEquipCreate(p, GOLD_STYLE_CARRIED, INV_EQUIP_CHILD_GOLD,
                                                GmGoldProc, 0, u"Gold", INV_EQUIP_LAYER_GOLD))
            FramePushClass(gold, UiCtlBackgroundProc, 0);
    // Uses the item slot's proc but gets no equip mask. Its code 15 lies outside the range 3 to 11
    // that InvEquipNotify accepts, so an equip notification from it is ignored.
    InvEquipCreate(p, 0, INV_EQUIP_CHILD_CAPE, InvSlotProc, 0, u"Cape", INV_EQUIP_LAYER_SLOTS);
    for (uint32_t kind = 0; kind < INV_VIS_KINDS; ++kind)
        InvEquipCreate(p, 0, INV_EQUIP_CHILD_VIS_FIRST + kind, InvVisibilityStatusProc, kind,
                       kInvEquipVisNames[kind], INV_EQUIP_LAYER_MENUS);
    const bool pvp = CharCliIsPvpCharacter();
    if (const FrameId menu =
            InvEquipCreate(p, pvp ? 0 : INV_EQUIP_TEMPLATES_NON_PVP, INV_EQUIP_CHILD_SAVE_LOAD,
                           TemplatesStorageMenuProc, 0, u"SaveLoad", INV_EQUIP_LAYER_MENUS)) {
        FrameSendMsg(menu, TEMPLATES_STORAGE_MENU_MSG_SET_KIND, ACCOUNT_TEMPLATE_TYPE_EQUIP, 0);
        InvEquipSetTipText(menu, INV_EQUIP_TEXT_SAVE_LOAD);
    }
    // Both conditions are tested only here, so the button is neither added nor removed while the
    // panel lives.
    if (pvp && !MissionCliGetMap())
        InvEquipCreateButton(p, INV_EQUIP_CHILD_PVP_ITEM, INV_EQUIP_TEXT_PVP_ITEM, u"PvpItem",
                             INV_EQUIP_LAYER_MENUS);
}

void InvEquipApplyForm(const InvEquipment& panel) {
    FrameRegisterForm(panel.frameId, INV_EQUIP_FORM, kInvEquipFormSize, kInvEquipFormRows,
                      kInvEquipForm);
}

void InvEquipOnCreate(InvEquipment* panel) {
    FrameSetMouseFlags(panel->frameId, 0, ~0u);
    // These seven ids are the cases of InvEquipGameMsg; a new case there needs its id registered
    // here as well.
    for (uint32_t msg :
         {UI_MSG_INV_GET_SELECTED_AGENT, FRAME_MSG_GAME + GUILD_UI_JOINED,
          FRAME_MSG_GAME + GUILD_UI_LEFT, FRAME_MSG_GAME + GUILD_UI_LEVEL,
          FRAME_MSG_GAME + ITEM_UI_ITEM_EQUIPPED, FRAME_MSG_GAME + ITEM_UI_ITEM_UNEQUIPPED,
          FRAME_MSG_GAME + ITEM_UI_ITEM_CHANGED})
        FrameRegisterMsg(panel->frameId, msg);
    InvEquipCreateChildren(panel);
    InvEquipApplyForm(*panel);
    // Comes after the children because it looks up the cape slot and the "VisCape" toggle, and
    // would skip them if they did not exist yet.
    InvEquipRefreshCape(panel);
}

// Passes the two buttons on to the window as the panel's own notifications and turns a slot's
// equip notification into a request. equipped is not changed here: the slot is refreshed when the
// item client's equip message arrives.
void InvEquipNotify(InvEquipment* panel, const FrameMsgNotify& notify) {
    const uint32_t code = notify.childCode;
    if (code == INV_EQUIP_CHILD_CONFIG && notify.notifyId == 7) {
        FrameNotifyParent(panel->frameId, INV_EQUIP_NOTIFY_CONFIG, 0, 0);
    } else if (code == INV_EQUIP_CHILD_PVP_ITEM && notify.notifyId == 7) {
        FrameNotifyParent(panel->frameId, INV_EQUIP_NOTIFY_PVP_ITEM, 0, 0);
    } else if (code >= INV_EQUIP_CHILD_SLOT_FIRST &&
               code < INV_EQUIP_CHILD_SLOT_FIRST + ITEM_EQUIP_SLOTS &&
               notify.notifyId == INV_SLOT_NOTIFY_EQUIP) {
        // Child 5 is slot 5 - 3 = 2. An item the slot already shows is not requested again.
        const uint32_t item = uint32_t(notify.notifyData);
        // Agent 0 shows nobody: there is no one to equip.
        if (panel->agentId && item != panel->equipped[code - INV_EQUIP_CHILD_SLOT_FIRST])
            FrameBroadcastWords(UI_MSG_INV_EQUIP_REQUEST - FRAME_MSG_GAME, {item, panel->agentId});
    }
}

bool InvEquipGameMsg(InvEquipment* panel, uint32_t msgId, uintptr_t p1, uintptr_t p2) {
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    switch (msgId) {
        case UI_MSG_INV_GET_SELECTED_AGENT:
            ASSERT_TEXT(p2, "selectedAgentId");
            // With agent 0 the answer is left untouched, so an asker that set it to 0 beforehand
            // still reads 0.
            if (p2 && panel->agentId)
                *reinterpret_cast<uint32_t*>(p2) = panel->agentId;
            return true;
        case FRAME_MSG_GAME + GUILD_UI_JOINED:
        case FRAME_MSG_GAME + GUILD_UI_LEFT:
            InvEquipRefreshCape(panel);
            return true;
        case FRAME_MSG_GAME + GUILD_UI_LEVEL:
            if (words && words[0] == GuildCliGetPlayerGuildId())
                InvEquipRefreshCape(panel);
            return true;
        case FRAME_MSG_GAME + ITEM_UI_ITEM_EQUIPPED:
        case FRAME_MSG_GAME + ITEM_UI_ITEM_UNEQUIPPED:
            // Equip and unequip messages carry the item id in word 1, the change message below in
            // word 0.
            if (words)
                InvEquipRefreshItem(panel, words[1]);
            return true;
        case FRAME_MSG_GAME + ITEM_UI_ITEM_CHANGED:
            if (words)
                InvEquipRefreshItem(panel, words[0]);
            return true;
        default:
            return false;
    }
}

}  // namespace

// A slot out of range falls back to slot 0, silhouette 6, rather than reading past the table.
uint32_t InvEquipmentSilhouette(uint32_t equipSlot) {
    ASSERT_TEXT(equipSlot < ITEM_EQUIP_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
    return kInvEquipSilhouettes[equipSlot < ITEM_EQUIP_SLOTS ? equipSlot : 0];
}

// *hdr->param holds the panel's record: null until FRAME_MSG_CREATE, and set back to 0 on
// FRAME_MSG_DESTROY. Messages the panel does not take go to FrameDefProc.
uint32_t InvEquipmentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* panel = reinterpret_cast<InvEquipment*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!panel, "!obj");
            panel = new InvEquipment;
            // The frame id and the stored pointer are in place before InvEquipOnCreate, since the
            // children are created under that id and a message that reaches the panel meanwhile
            // needs the record.
            panel->frameId = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(panel);
            InvEquipOnCreate(panel);
            return 0;
        case FRAME_MSG_DESTROY:
            delete panel;
            *hdr->param = 0;
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    if (!panel)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_NOTIFY:
            InvEquipNotify(panel, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT:
            // Breaks rather than returns, so the default layout still runs after the form is
            // registered again.
            if (GmViewIsMobileLayout())
                InvEquipApplyForm(*panel);
            break;
        case INV_EQUIP_MSG_SET_AGENT:
            InvEquipSetAgent(panel, uint32_t(p1));
            return 0;
        case INV_EQUIP_MSG_INSPECT:
            if (p2)
                *reinterpret_cast<const InvEquipment**>(p2) = panel;
            return 0;
        default:
            if (hdr->msgId >= FRAME_MSG_GAME && InvEquipGameMsg(panel, hdr->msgId, p1, p2))
                return 0;
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Fetches the record's address by message, which relies on the proc having answered before
// FrameSendMsg returns. If nothing answers, record stays null and state is left untouched.
bool InvEquipmentGetState(FrameId panel, InvEquipmentState* state) {
    const InvEquipment* record = nullptr;
    FrameSendMsg(panel, INV_EQUIP_MSG_INSPECT, 0, reinterpret_cast<uintptr_t>(&record));
    if (!record)
        return false;
    state->agentId = record->agentId;
    state->inventoryId = record->inventoryId;
    std::memcpy(state->equipped, record->equipped, sizeof(state->equipped));
    state->capeText = record->capeText;
    return true;
}
