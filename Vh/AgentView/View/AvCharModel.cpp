// The character view's model: the composite rebuilt with its item slots,
// equipment changes, the weapon set and sound class the hands give, and
// link objects (extra models on the character model's attach points). See
// Vh/AgentView/View/AvChar.h.
//
// Also owns the item drops that wait for their character ({item, character}
// pairs): an entry lives until that character's death shows or its view
// goes, and no entry names a character whose death already showed.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/MdlAnimate.h"
#include "Engine/Model/MdlInterface.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Const/ConstEffect.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Item/ItemCli.h"

#include <algorithm>
#include <new>

namespace IAgentView {

namespace {

// Stands for an empty hand or an item without data. AvCharWeaponSet has no case for it, so such a
// main hand gives weapon set 0 and sound 0.
constexpr uint32_t CHARMODEL_NO_CLASS = 46;
// Slots 0 and 1 are the main and off hand, which link models can replace; the higher slots go
// straight to the composite.
constexpr uint32_t CHARMODEL_SLOTS = 9;
// Besides being the point of type 3, this is the fallback in Attach when a model names no point or
// the animation data lacks the chosen one.
constexpr uint32_t CHARMODEL_POINT_DEFAULT = 0x8ebf;
constexpr uint32_t CHARMODEL_POINT_RIGHT = 0x5f19ea9b;
constexpr uint32_t CHARMODEL_POINT_LEFT = 0x932b878;
constexpr uint32_t CHARMODEL_LINK_MODE = 2;
constexpr uint32_t CHARMODEL_SORT_GROUP = 2;
// Makes Attach return a live object of the same type and key instead of adding a second one.
constexpr uint32_t CHARMODEL_ATTACH_REUSE = 0x1;
// Makes Attach create the model without asking ModelPreload first.
constexpr uint32_t CHARMODEL_ATTACH_NO_PRELOAD = 0x2;
constexpr uint32_t CHARMODEL_REBUILD_ANIMATION = 6;
constexpr uint32_t CHARMODEL_TYPE_TEAM = 2;
constexpr uint32_t CHARMODEL_TYPE_CARRIED = 3;
// Types 7 to 10 are shared by held-item models and the holstered weapon. HeldItemRefresh and
// HolsterRefresh both clear the whole range before they attach, so a new use of one of these types
// would be swept away with them.
constexpr uint32_t CHARMODEL_TYPE_HELD_FIRST = 7;
constexpr uint32_t CHARMODEL_TYPE_HELD_LAST = 10;
constexpr uint32_t CHARMODEL_TYPE_HELD_MAIN = 9;
// Covers two fields that HeldItemRefresh splits: the kind in bits 16..23 and the grip in bits
// 24..30. Bit 31 belongs to neither.
constexpr uint32_t CHARMODEL_STATUS_HELD = 0x7fff0000;  // bits 16..30
constexpr uint32_t CHARMODEL_STATUS_HOLSTERED = 0x8000;
constexpr uint32_t CHARMODEL_CLASS_STAFF = 6;  // keeps its own model in hand
constexpr uint32_t CHARMODEL_TINT_EFFECT = 10;

CBlockAlloc s_charModelLinkPool;
// Raised in Attach and lowered in RemoveLinkObject, the one place that gives an object back to the
// pool. It must be 0 again at shutdown.
unsigned s_charModelLinkCount = 0;

// An item view that waits, hidden, for the character that drops it.
struct CharModelItemDrop {
    uint32_t item;
    uint32_t character;
};
// Unordered: ReleaseItemDrops fills a gap with the last entry, so an index does not stay valid
// across a removal.
TArray<CharModelItemDrop> s_charModelItemDrops;

// The sound class of a bow-like item by its sub-type.
uint8_t CharModelSubTypeSound(uint32_t subType) {
    // A sub-type without a case, such as the 0 that SetWeapons passes, gives 3.
    switch (subType) {
        case 3:
            return 9;
        case 4:
            return 12;
        case 5:
            return 13;
        case 6:
            return 8;
        case 7:
        case 13:
            return 10;
        case 8:
            return 14;
        case 11:
            return 11;
        default:
            return 3;
    }
}

// These types show the same file twice, first at the left point and then at the right one.
bool CharModelTwoModels(uint32_t type) {
    return type == 4 || type == 5 || type == 7;
}

// The attach point of a link object's model (second: its second model).
uint32_t CharModelPointOf(uint32_t type, bool second, HModel model) {
    // Types not listed use the attach key that the model itself carries. A key of 0 is replaced by
    // the default point in Attach.
    switch (type) {
        case 0:
        case 9:
            return CHARMODEL_POINT_RIGHT;
        case 2:
            return 0x9a20;
        case 3:
            return CHARMODEL_POINT_DEFAULT;
        case 4:
        case 5:
        case 7:
            return second ? CHARMODEL_POINT_RIGHT : CHARMODEL_POINT_LEFT;
        case 8:
            return CHARMODEL_POINT_LEFT;
        case 10:
            return 0x2ae38f;
        default:
            return ModelGetAttachKey(model);
    }
}

}  // namespace

// Depends on its arguments alone and always writes both outputs. Set and sound are chosen
// separately: classes 28 and 42 give set 5 but leave the sound at 0, and an unlisted main class
// gives 0 for both.
void AvCharWeaponSet(uint32_t mainClass, uint32_t offClass, uint32_t modifier598, uint32_t subType,
                     uint8_t* weaponSet, uint8_t* sound) {
    uint8_t set = 0, cls = 0;
    switch (mainClass) {
        case 2:
            set = 2;
            cls = 2;
            break;
        case 5:
            set = 4;
            cls = 1;
            break;
        case 6:
            // Any nonzero modifier moves class 6 to the set that class 15 uses.
            set = modifier598 ? 3 : 6;
            break;
        case 15:
            set = 3;
            cls = 3;
            break;
        case 22:
            set = 7;
            cls = CharModelSubTypeSound(subType);
            break;
        case 26:
            set = 8;
            cls = CharModelSubTypeSound(subType);
            break;
        case 27:
            set = 2;
            cls = 7;
            break;
        case 28:
        case 42:
            set = 5;
            break;
        case 32:
            set = 9;
            cls = 4;
            break;
        case 35:
            set = 10;
            cls = 5;
            break;
        case 36:
            set = 11;
            cls = 6;
            break;
        default:
            break;
    }
    // A shield-like off hand.
    if (offClass == 24 && mainClass != 22 && mainClass != 36)
        set = 1;
    *weaponSet = set;
    *sound = cls;
}

namespace {

// The held-item models by the asset table's letters.
enum CharModelHeld : uint32_t { HELD_A, HELD_B, HELD_C, HELD_D, HELD_E, HELD_F, HELD_G };

// The holster's link object type and asset index by the main hand's class;
// false for classes without one.
bool CharModelHolster(uint32_t mainClass, uint32_t* type, uint32_t* index) {
    // The row number is also the index into AvAssets.holster, so rows and assets must keep the
    // same order. Class 32 is row 6 and yields type 7 with index 6; type 7 then makes Attach
    // create two models.
    static const struct {
        uint8_t mainClass, type;
    } kRows[AV_HOLSTER_MODELS] = {{2, 9},  {5, 8},  {15, 8}, {22, 9}, {26, 9},
                                  {27, 9}, {32, 7}, {35, 8}, {36, 9}};
    for (uint32_t i = 0; i < AV_HOLSTER_MODELS; ++i)
        if (kRows[i].mainClass == mainClass) {
            *type = kRows[i].type;
            *index = i;
            return true;
        }
    // The outputs are left unwritten here, so a caller may use them only after true.
    return false;
}

}  // namespace

// Translates model file flags to material bits. The result is never 0: flags 0x801 give 0x3, and
// flags without any known bit give 0x8.
uint32_t AvCharMaterialBits(uint32_t fileFlags) {
    static const struct {
        uint32_t file, material;
    } kBits[] = {{0x1, 0x1},   {0x800, 0x2}, {0x400, 0x4}, {0x2000, 0x10},
                 {0x10, 0x20}, {0x8, 0x40},  {0x80, 0x80}, {0x100, 0x100}};
    uint32_t bits = 0;
    for (const auto& row : kBits)
        if (fileFlags & row.file)
            bits |= row.material;
    // Tested before the fallback, so 0x4000 alone gives 0x200 without the 0x8.
    if (fileFlags & 0x4000)
        return bits | 0x200;
    return bits ? bits : 0x8;
}

unsigned AvCharLinkObjectCount() {
    return s_charModelLinkCount;
}

void AvCharModelShutdown() {
    // The pool is freed as a whole below, so each link object must have passed through
    // RemoveLinkObject by now; a view that still listed one would point into freed memory.
    ASSERT_TEXT(!s_charModelLinkCount, "!s_charModelLinkCount");
    s_charModelLinkPool.FreeAll();
    // The views destroyed after the shutdown release nothing any more.
    s_charModelItemDrops.SetAlloc(0, 0);
}

// A character whose death shows already has passed its drop moment: the
// item drops at once instead of waiting for the corpse to go.
void AvCharAddItemDrop(uint32_t itemAgentId, uint32_t charAgentId) {
    // When no view is found the pair is stored all the same and waits for a view with this agent
    // id to release it.
    CCharView* view = AsChar(ManagerFindChar(charAgentId));
    if (view && (view->m_dataVisible.status & CHAR_STATUS_DEAD)) {
        AvItemReleaseDrop(itemAgentId, true);
        return;
    }
    s_charModelItemDrops.Add({itemAgentId, charAgentId});
}

unsigned AvCharItemDropCount() {
    return s_charModelItemDrops.Count();
}

// --- Item drops ----------------------------------------------------------------------

void CCharView::ReleaseItemDrops() {
    // The index moves on only past entries that stay. After a removal the former last entry sits
    // at the same index and has to be tested too: removing the first of A, B, C leaves C, B and
    // looks at C next.
    for (unsigned i = 0; i < s_charModelItemDrops.Count();) {
        if (s_charModelItemDrops[i].character != m_agentId) {
            ++i;
            continue;
        }
        // The id is copied out first because the next line overwrites the entry. The item is
        // released only once the array is consistent again.
        const uint32_t item = s_charModelItemDrops[i].item;
        s_charModelItemDrops[i] = s_charModelItemDrops[s_charModelItemDrops.Count() - 1];
        s_charModelItemDrops.Trim(s_charModelItemDrops.Count() - 1);
        AvItemReleaseDrop(item, true);
    }
}

// --- Composite and equipment -------------------------------------------------------

void CCharView::RebuildComposite() {
    if (!m_composite)
        return;
    uint32_t items[CHARMODEL_SLOTS];
    // The item ids are read before CreateComposite replaces the composite that holds them.
    for (uint32_t slot = 0; slot < CHARMODEL_SLOTS; ++slot)
        items[slot] = CompositeGetSlotItemId(m_composite, slot);
    CreateComposite();
    // The rebuild can end without a composite; the saved items are then dropped.
    if (!m_composite)
        return;
    for (uint32_t slot = 0; slot < CHARMODEL_SLOTS; ++slot)
        if (items[slot])
            CompositeSetItem(m_composite, slot, items[slot], 0);
    RefreshEmblem();
    PlayAnimation(CHARMODEL_REBUILD_ANIMATION);
}

void CCharView::Transform(uint32_t classId) {
    m_transformClass = classId;
    // Link objects go before SetModel, as RemoveLinkObject unlinks them from the current m_model.
    // Type 11 is kept through the change, and nothing fades because the model they hang on is
    // about to be replaced.
    DetachAll(true, 11);
    if (m_animDataOverride)
        AvCharAnimRelease(m_animDataOverride);
    m_animDataOverride = nullptr;
    HandleCloseSafe(HandleFrom(m_transformComposite));
    m_transformComposite = nullptr;
    m_stateFlags &= ~AV_CHAR_FLAG_HIT_FLASH;
    // Defaults for the outputs of the create call: without a model the view keeps its present one,
    // and the scale is 1 unless the call writes another.
    HModel model = nullptr;
    float scale = 1;
    m_transformComposite = CompositeCreateAgentMonster(m_agentId, classId, m_pos, &model, &scale);
    if (model) {
        SetModel(model);
        m_animDataOverride = AvCharAnimGet(model, true);
        // Closes the handle received from the create call, after SetModel and AvCharAnimGet have
        // had their use of it.
        HandleClose(HandleFrom(model));
    }
    SetScale(CheckScale(scale), true);
    // The new composite starts without the hands' items, so they are put in from the stored ids.
    if (m_transformComposite) {
        CompositeSetItem(m_transformComposite, 0, m_weaponItem, 0);
        CompositeSetItem(m_transformComposite, 1, m_offhandItem, 0);
    }
    uint32_t key = 0;
    int32_t index = 0;
    // Only asks whether animation 15 exists for the current weapon set; the key and index found
    // are not used.
    if (m_animDataOverride && AvCharAnimResolve(m_animDataOverride, m_weaponSet, 15, &key, &index))
        PlayAnimation(15);
    else
        PlayAnimation(ChooseIdle());
    // The order matters. Without a held override, HeldItemRefresh clears types 7 to 10 and puts
    // the weapon back in the hand; HolsterRefresh may then move it to the holster. The other way
    // round, the holster model would be removed again.
    HeldItemRefresh();
    HolsterRefresh();
}

// A view without a composite of its own (a class that names no model file)
// goes back to no model.
void CCharView::Untransform() {
    // Takes the same steps as Transform, in the same order: link objects first, while the model
    // they are linked to is still set, then the animation data and the composite.
    DetachAll(true, 11);
    if (m_animDataOverride)
        AvCharAnimRelease(m_animDataOverride);
    m_animDataOverride = nullptr;
    HandleCloseSafe(HandleFrom(m_transformComposite));
    m_transformComposite = nullptr;
    m_transformClass = 0;
    HModel model = m_composite ? CompositeGetModel(m_composite) : nullptr;
    SetModel(model);
    // DetachAll above also removed the team attachment, so it is attached anew to the restored
    // model.
    AttachTeam();
    if (model) {
        SetScale(ModelGetInstanceScale(model), true);
        HandleClose(HandleFrom(model));
    }
    PlayAnimation(ChooseIdle());
    HeldItemRefresh();
    HolsterRefresh();
}

// Item ids come from the server: one the game state does not know is
// logged and changes nothing.
void CCharView::Equip(uint32_t slot, uint32_t itemId) {
    if (!CompositeItemGetData(itemId)) {
        AvLog(LOG_ERROR, "(AgentId=%u) equipped unreported item #%u", m_agentId, itemId);
        return;
    }
    // For a hand the stored item, class and weapon set change first, since the refreshes read
    // them. What is shown then depends on the status: a held override wins, a holstered weapon
    // concerns the main hand alone, and otherwise the item goes into the slot.
    if (slot < 2) {
        if (slot == 0)
            SetWeapons(itemId, m_offhandItem);
        else
            SetWeapons(m_weaponItem, itemId);
        if (m_dataVisible.status & CHARMODEL_STATUS_HELD) {
            HeldItemRefresh();
            return;
        }
        if (slot == 0 && (m_dataVisible.status & CHARMODEL_STATUS_HOLSTERED)) {
            HolsterRefresh();
            return;
        }
        SetHandSlot(slot, itemId);
        return;
    }
    // Only the view's own composite takes these slots; a transform composite is given just the two
    // hands.
    if (m_composite)
        CompositeSetItem(m_composite, slot, itemId, 0);
}

// Writes both composites, so the view's own one is already up to date when a transform ends.
// Passing 0 hides the hand's item without forgetting it: m_weaponItem and m_offhandItem stay as
// they are, and the refreshes use them to bring the item back.
void CCharView::SetHandSlot(uint32_t hand, uint32_t itemId) {
    if (m_composite)
        CompositeSetItem(m_composite, hand, itemId, 0);
    if (m_transformComposite)
        CompositeSetItem(m_transformComposite, hand, itemId, 0);
}

// Takes both hands together because the weapon set depends on the pair. A caller that changes one
// hand passes the stored item of the other.
void CCharView::SetWeapons(uint32_t mainItem, uint32_t offItem) {
    const ItemData* main = mainItem ? CompositeItemGetData(mainItem) : nullptr;
    const ItemData* off = offItem ? CompositeItemGetData(offItem) : nullptr;
    m_weaponClass = uint8_t(main ? main->type : CHARMODEL_NO_CLASS);
    m_offhandClass = uint8_t(off ? off->type : CHARMODEL_NO_CLASS);
    m_weaponItem = uint16_t(mainItem);
    m_offhandItem = uint16_t(offItem);
    // The modifier is read only for an item that ItemCliValidate accepts; otherwise it counts as
    // 0, which gives class 6 the set 6.
    const uint32_t modifier =
        main && ItemCliValidate(mainItem) ? ItemCliGetModifier598(mainItem) : 0;
    const uint8_t before = m_weaponSet;
    AvCharWeaponSet(m_weaponClass, m_offhandClass, modifier, 0, &m_weaponSet, &m_weaponSound);
    // Only a character in animation 2 or 3 is switched to the rest pose of the new set; other
    // animations play on undisturbed.
    if (m_weaponSet != before && (m_animation == 2 || m_animation == 3))
        PlayAnimation(ChooseRest());
}

void CCharView::Unequip(uint32_t hand) {
    if (hand == 0 && m_weaponClass != CHARMODEL_NO_CLASS)
        SetWeapons(0, m_offhandItem);
    else if (hand == 1 && m_offhandClass != CHARMODEL_NO_CLASS)
        SetWeapons(m_weaponItem, 0);
    if (hand >= 2)
        return;
    if (m_dataVisible.status & CHARMODEL_STATUS_HELD) {
        HeldItemRefresh();
        // HeldItemRefresh returns early when both hands are empty (except for kind 5) and so
        // leaves the old item in the slot. It is cleared here.
        if (!(hand == 0 ? m_weaponItem : m_offhandItem))
            SetHandSlot(hand, 0);
        return;
    }
    if (hand == 0 && (m_dataVisible.status & CHARMODEL_STATUS_HOLSTERED)) {
        HolsterRefresh();
        // HolsterRefresh likewise returns without touching the slot when there is no main item.
        if (!m_weaponItem)
            SetHandSlot(0, 0);
        return;
    }
    SetHandSlot(hand, 0);
}

// Link objects of types 7..10 go; a held-item override of the visible
// status chooses the weapon set and the models in place of the hands'
// items (asset 0: no model, the hand keeps its item).
void CCharView::HeldItemRefresh() {
    for (uint32_t type = CHARMODEL_TYPE_HELD_FIRST; type <= CHARMODEL_TYPE_HELD_LAST; ++type)
        DetachType(type);
    const uint32_t status = m_dataVisible.status;
    // A status of 0x02050000, for example, splits into kind 5 and grip 2.
    const uint32_t kind = (status >> 16) & 0xff, grip = (status >> 24) & 0x7f;
    // Kind 5 is the one override that shows its model in empty hands.
    if (!m_weaponItem && !m_offhandItem && kind != 5)
        return;
    // Without an override, or with class 6 in the main hand, the real items return. SetWeapons
    // also recomputes the weapon set from them, which undoes a set stored by an earlier override.
    if (m_weaponClass == CHARMODEL_CLASS_STAFF || !(status & CHARMODEL_STATUS_HELD)) {
        SetHandSlot(0, m_weaponItem);
        SetHandSlot(1, m_offhandItem);
        SetWeapons(m_weaponItem, m_offhandItem);
        return;
    }
    // -1 means that the override leaves the weapon set alone.
    int32_t set = -1;
    uint32_t mainModel = 0, offModel = 0, offType = 0;
    switch (kind) {
        case 1:
            set = 11;
            mainModel = AvAssets.heldItem[HELD_A];
            break;
        case 2:
            set = 1;
            mainModel = AvAssets.heldItem[HELD_B];
            offModel = AvAssets.heldItem[HELD_C];
            offType = 10;
            break;
        case 3:
            if (m_weaponClass != 2 && m_weaponClass != 27)
                return;
            set = 1;
            mainModel = AvAssets.heldItem[HELD_D];
            break;
        case 4:
            set = 9;
            mainModel = AvAssets.heldItem[HELD_D];
            offModel = AvAssets.heldItem[HELD_E];
            offType = 8;
            break;
        case 5:
            set = 2;
            mainModel = AvAssets.heldItem[HELD_D];
            break;
        default:
            break;
    }
    // Applied after the kind, so a grip replaces the off-hand model chosen there. Kind 2 with grip
    // 1 keeps set 1 but shows HELD_F as type 8 instead of HELD_C as type 10.
    if (grip == 1) {
        offModel = AvAssets.heldItem[HELD_F];
        offType = 8;
    } else if (grip == 2 && m_weaponClass == 2) {
        set = 9;
        offModel = AvAssets.heldItem[HELD_G];
        offType = 8;
    }
    // The slot is emptied when a model takes its place, or the hand would show both the item and
    // the override.
    if (mainModel) {
        SetHandSlot(0, 0);
        AttachFile(CHARMODEL_TYPE_HELD_MAIN, mainModel);
    } else {
        SetHandSlot(0, m_weaponItem);
    }
    if (offModel) {
        SetHandSlot(1, 0);
        AttachFile(offType, offModel);
    } else {
        SetHandSlot(1, m_offhandItem);
    }
    // Stores the set directly, without SetWeapons, so the sound class stays that of the real
    // items.
    if (set >= 0) {
        m_weaponSet = uint8_t(set);
        if (m_animation == 2 || m_animation == 3)
            PlayAnimation(ChooseRest());
    }
}

// The holstered weapon (status 0x8000) by the main hand's class, in place
// of the main hand's item; nothing under a held-item override.
void CCharView::HolsterRefresh() {
    const uint32_t status = m_dataVisible.status;
    // Returns before the loop below, since under an override the objects of types 7 to 10 belong
    // to HeldItemRefresh.
    if (status & CHARMODEL_STATUS_HELD)
        return;
    for (uint32_t type = CHARMODEL_TYPE_HELD_FIRST; type <= CHARMODEL_TYPE_HELD_LAST; ++type)
        DetachType(type);
    if (!m_weaponItem)
        return;
    if (m_weaponClass == CHARMODEL_CLASS_STAFF || !(status & CHARMODEL_STATUS_HOLSTERED)) {
        SetHandSlot(0, m_weaponItem);
        return;
    }
    uint32_t type = 0, index = 0;
    // A class without a row or without an asset has nothing to show as holstered, so the hand slot
    // is left as it is.
    if (!CharModelHolster(m_weaponClass, &type, &index) || !AvAssets.holster[index])
        return;
    SetHandSlot(0, 0);
    AttachFile(type, AvAssets.holster[index]);
}

void CCharView::AttachTeam() {
    if (m_playerId && AvAssets.teamAttachment && AvCharTeamAttachmentShown())
        AttachFile(CHARMODEL_TYPE_TEAM, AvAssets.teamAttachment);
}

// The key is always 0 and a live object of the type is reused whatever its file, so showing
// another file under the same type needs a DetachType first. An object that is still fading does
// not count and does not block the new one.
LinkObject* CCharView::AttachFile(uint32_t type, uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return Attach(type, 0, path, 1, CHARMODEL_ATTACH_REUSE | CHARMODEL_ATTACH_NO_PRELOAD);
}

// The slot matters only for a player with a composite; otherwise the flags of the whole model
// answer for each slot. Without a model the flags are 0, which gives material 0x8.
uint32_t CCharView::SlotMaterial(uint32_t slot) const {
    ASSERT_TEXT(slot < CHARMODEL_SLOTS, "slot < CHARMODEL_SLOTS");
    uint32_t flags = 0;
    if (m_playerId && m_composite)
        flags = CompositeGetSlotClassFlags(m_composite, slot);
    else if (m_model)
        flags = ModelGetFileFlags(m_model);
    return AvCharMaterialBits(flags);
}

// --- Emblem, team colour and glow ----------------------------------------------------------

void CCharView::RefreshEmblem() {
    if (!(m_flags & AV_FLAG_MODEL_DRAWN))
        return;
    const bool teamColors = AvCharTeamColorsShown();
    uint32_t team = m_data ? m_data->teamColor : 0;
    // A visible team colour overrides the hide flag. With the flag set, team 0 shows nothing,
    // while a nonzero team still shows if team colours are on.
    const bool shown = (teamColors && team) || !(m_stateFlags & AV_CHAR_FLAG_HIDE_EMBLEM);
    if (!shown)
        team = 0;
    if (m_playerId) {
        if (m_composite) {
            HCompositePlayer player = HandleAs<HCompositePlayer>(HandleFrom(m_composite));
            // Cleared first so that a lost guild or team leaves nothing behind. Below, the emblem
            // takes the team colour with it, and the plain team colour is set only when there is
            // no emblem.
            CompositeClearEmblem(player);
            const uint32_t* emblem =
                shown && m_data && m_data->guildId ? GuildCliGetEmblem(m_data->guildId) : nullptr;
            if (emblem)
                CompositeSetEmblem(player, teamColors ? team : 0, emblem);
            else if (shown && teamColors && team)
                CompositeSetTeamColor(player, team);
        }
    } else if (m_model) {
        if (teamColors && team) {
            // The flag records that the effect is on the model, so repeated refreshes update the
            // colour without adding the effect again.
            if (!(m_stateFlags & AV_CHAR_FLAG_TINTED)) {
                ModelAddEffect(m_model, CHARMODEL_TINT_EFFECT);
                m_stateFlags |= AV_CHAR_FLAG_TINTED;
            }
            const uint32_t argb = ConstColorGetTeamColor(team);
            // The packed colour has alpha in its top byte, while the model wants red, green, blue,
            // alpha from 0 to 1: 0xff800000 becomes about 0.5, 0, 0, 1.
            const float color[4] = {float((argb >> 16) & 0xff) / 255,
                                    float((argb >> 8) & 0xff) / 255, float(argb & 0xff) / 255,
                                    float(argb >> 24) / 255};
            ModelSetColor(m_model, 0, color);
        } else if ((m_stateFlags & AV_CHAR_FLAG_TINTED) && !(m_stateFlags & AV_CHAR_FLAG_GLOW)) {
            ModelRemoveEffect(m_model, CHARMODEL_TINT_EFFECT);
            m_stateFlags &= ~AV_CHAR_FLAG_TINTED;
        }
    }
    RefreshLabel();
}

void CCharView::SetEmblemShown(bool shown) {
    const bool hidden = (m_stateFlags & AV_CHAR_FLAG_HIDE_EMBLEM) != 0;
    // The exclusive-or below is a toggle and is right only when the state really changes.
    if (hidden == !shown)
        return;
    m_stateFlags ^= AV_CHAR_FLAG_HIDE_EMBLEM;
    RefreshEmblem();
}

// The flags are set even without a model. AV_CHAR_FLAG_GLOW keeps RefreshEmblem from removing the
// shared effect when no team colour is shown.
void CCharView::SetGlow(uint32_t glow) {
    m_stateFlags |= AV_CHAR_FLAG_TINTED | AV_CHAR_FLAG_GLOW;
    const uint32_t rgb = ConstGlowGetData(glow)->rgb;
    const float color[4] = {float((rgb >> 16) & 0xff) / 255, float((rgb >> 8) & 0xff) / 255,
                            float(rgb & 0xff) / 255, 1.0f};
    if (!m_model)
        return;
    ModelAddEffect(m_model, CHARMODEL_TINT_EFFECT);
    ModelSetColor(m_model, 0, color);
}

// --- Link objects --------------------------------------------------------------------

LinkObject* CCharView::Attach(uint32_t type, uint32_t key, const char16_t* modelFile, float scale,
                              uint32_t flags) {
    // Returns null when nothing was attached, so callers that use the object must test it. The
    // list owns the object, which is removed through RemoveLinkObject.
    if ((m_stateFlags & AV_CHAR_FLAG_DEAD) || !m_model || !modelFile)
        return nullptr;
    if (!(flags & CHARMODEL_ATTACH_NO_PRELOAD) && !ModelPreload(modelFile))
        return nullptr;
    if (flags & CHARMODEL_ATTACH_REUSE)
        for (LinkObject* object : m_linkObjects)
            if (object->type == type && object->key == key && !object->detaching)
                return object;
    // The model's own attach scale replaces the argument rather than multiplying it: 1.5 against
    // an argument of 2 gives 1.5. Only a value of 1 lets the argument through.
    const float attachScale = ModelGetAttachScale(m_model);
    if (attachScale != 1)
        scale = attachScale;
    auto* object =
        new (s_charModelLinkPool.Alloc(sizeof(LinkObject), "IAgentView::LinkObject")) LinkObject;
    ++s_charModelLinkCount;
    object->type = type;
    object->key = key;
    const Coord3f origin{0, 0, 0};
    for (uint32_t i = 0; i < (CharModelTwoModels(type) ? 2u : 1u); ++i) {
        HModel model = ModelCreate(modelFile, origin, 0, nullptr);
        // A model that cannot be created is skipped, but the object is still listed and returned,
        // even if it ends up with no model.
        if (!model)
            continue;
        if (scale != 1)
            ModelSetScale(model, scale);
        ModelSetSortGroup(model, CHARMODEL_SORT_GROUP);
        uint32_t point = CharModelPointOf(type, i == 1, model);
        CCharAnimData* data = AnimData();
        // The point is checked only when animation data is there; otherwise any nonzero point is
        // used as it is.
        if (!point || (data && !AvCharAnimHasKey(data, point)))
            point = CHARMODEL_POINT_DEFAULT;
        ModelLink(m_model, point, model, CHARMODEL_LINK_MODE);
        object->models[i] = model;
        // The point actually used is stored, after the fallback, because ModelUnlink needs the
        // same one later.
        object->points[i] = point;
    }
    m_linkObjects.LinkTail(object);
    return object;
}

// Frees the object, so a loop over the list has to fetch the next element before calling this. The
// object leaves the list before its destructor runs and its memory returns to the pool.
void CCharView::RemoveLinkObject(LinkObject* object) {
    for (uint32_t i = 0; i < 2; ++i)
        if (HModel model = object->models[i]) {
            if (m_model)
                ModelUnlink(m_model, object->points[i], model);
            HandleClose(HandleFrom(model));
        }
    object->m_link.Unlink();
    object->~LinkObject();
    s_charModelLinkPool.Free(object);
    --s_charModelLinkCount;
}

void CCharView::HoldObject(uint32_t index) {
    // The index comes from the server: the checked row of a bad one names
    // no file.
    const ConstNpcBang* row = ConstNpcBangGetData(index);
    const uint32_t kind = KindFlags();
    // The 0x40 flag is tested first: it picks file 1 even when 0x80 is set too, 0x80 alone picks
    // file 2, and neither picks file 0.
    const uint32_t fileId = row->fileIds[(kind & 0x40) ? 1 : (kind & 0x80) ? 2 : 0];
    for (LinkObject* object = m_linkObjects.Head(); object;) {
        LinkObject* next = m_linkObjects.Next(object);
        // Objects for another index go at once, without fading, so two carried things are not seen
        // together. One with the same index stays and is reused by Attach below.
        if (object->type == CHARMODEL_TYPE_CARRIED && object->key != index)
            RemoveLinkObject(object);
        object = next;
    }
    if (fileId) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(fileId, path);
        Attach(CHARMODEL_TYPE_CARRIED, index, path, 1,
               CHARMODEL_ATTACH_REUSE | CHARMODEL_ATTACH_NO_PRELOAD);
    }
    // Set even when the row names no file: the character counts as carrying without a visible
    // object. The filters are applied after the flag has its new value.
    m_stateFlags |= AV_CHAR_FLAG_CARRYING;
    ManagerApplyFilters(this);
}

void CCharView::ReleaseObject() {
    // Removes carried objects of any key at once, including any already detaching.
    for (LinkObject* object = m_linkObjects.Head(); object;) {
        LinkObject* next = m_linkObjects.Next(object);
        if (object->type == CHARMODEL_TYPE_CARRIED)
            RemoveLinkObject(object);
        object = next;
    }
    m_stateFlags &= ~AV_CHAR_FLAG_CARRYING;
    ManagerApplyFilters(this);
}

// The time a link object's models need to fade out (their effects stop
// emitting and the particles age): 0 removes it at once.
static float LinkObjectFadeTime(const LinkObject* object) {
    // The longest time among the models counts, so the object outlasts the slower of its two.
    float fade = 0;
    for (HModel model : object->models)
        if (model)
            fade = std::max(fade, ModelGetEffectTimeLeft(model, 1));
    return fade;
}

// Removes the object at once when it has nothing left to fade, else marks
// it detaching until its detach trigger.
void CCharView::DetachFaded(LinkObject* object) {
    const float fade = LinkObjectFadeTime(object);
    if (!(fade > 0)) {
        RemoveLinkObject(object);
        return;
    }
    // From here on Detach, DetachType and the reuse test in Attach pass over the object, so it is
    // not scheduled twice and a replacement can be attached while it fades.
    object->detaching = 1;
    // The trigger carries type and key instead of a pointer, so it stays harmless if DetachAll
    // removes the object earlier.
    AddTrigger(fade, TRIGGER_TYPE_DETACH, object->type, object->key);
}

void CCharView::Detach(uint32_t type, uint32_t key) {
    for (LinkObject* object = m_linkObjects.Head(); object;) {
        // Read first because DetachFaded may free the object.
        LinkObject* next = m_linkObjects.Next(object);
        if (object->type == type && object->key == key && !object->detaching)
            DetachFaded(object);
        object = next;
    }
}

// Ignores the key, unlike Detach, so objects of this type go whatever they were attached for.
void CCharView::DetachType(uint32_t type) {
    for (LinkObject* object = m_linkObjects.Head(); object;) {
        LinkObject* next = m_linkObjects.Next(object);
        if (object->type == type && !object->detaching)
            DetachFaded(object);
        object = next;
    }
}

void CCharView::DetachAll(bool immediate, uint32_t keepType) {
    for (LinkObject* object = m_linkObjects.Head(); object;) {
        LinkObject* next = m_linkObjects.Next(object);
        if (object->type != keepType) {
            // An immediate call also removes objects that are already fading; otherwise those are
            // left to their own trigger.
            if (immediate)
                RemoveLinkObject(object);
            else if (!object->detaching)
                DetachFaded(object);
        }
        object = next;
    }
}

void CCharView::FinishDetach(uint32_t type, uint32_t key) {
    for (LinkObject* object = m_linkObjects.Head(); object;) {
        LinkObject* next = m_linkObjects.Next(object);
        // Only detaching objects match, so one attached with the same type and key during the fade
        // survives.
        if (object->type == type && object->key == key && object->detaching)
            RemoveLinkObject(object);
        object = next;
    }
}

}  // namespace IAgentView
