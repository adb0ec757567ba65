// The composite base object: the main model, the equip slots, the links at
// the action points and the costume overrides. See Vh/Composite/Composite.h.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/Composite/CpsInt.h"
#include "Vh/Const/ConstAppearance.h"

#include <algorithm>

namespace {

// The attachment keys of links 0..3 in the main model.
constexpr uint32_t ACTION_POINT[COMPOSITE_LINKS] = {0x0932b878, 0x5f19ea9b, 0x00009a20, 0x002ae38f};
// The three slots CostumeOverride treats specially: a costume body covers slots 2, 3, 5 and 6, and
// a costume hat covers the head slot.
constexpr uint32_t COSTUME_BODY_SLOT = 7;
constexpr uint32_t COSTUME_HAT_SLOT = 8;
constexpr uint32_t HEAD_SLOT = 4;
// Flags added to a slot's stored data whenever a costume file replaces the item's own; SetItem and
// ItemUpdated must both add them, or the two paths would leave different flags.
constexpr uint32_t OVERRIDE_FLAGS = ITEM_FLAG_NEW_DYE_PACKING | 0x6;
constexpr uint32_t ITEM_TYPE_TWO_LINKS = 32;
// Limits on the main model's height in AttachLink. From 48 to 96 the linked model keeps scale 1;
// outside that, height / 72 is clamped to 0.8..1.2. A height of 40 gives 0.56, raised to 0.8, and
// 108 gives 1.5, cut to 1.2.
constexpr float LINK_HEIGHT_LOW = 48.0f;
constexpr float LINK_HEIGHT_HIGH = 96.0f;
constexpr float LINK_HEIGHT_NORMAL = 72.0f;
// The costume body part that replaces a body slot.
uint32_t BodyPart(uint32_t slot) {
    // COSTUME_BODY_SLOTS stands for "no part", so callers test the result with < before using it
    // as an index.
    switch (slot) {
        case 2:
            return 3;
        case 3:
            return 1;
        case 5:
            return 0;
        case 6:
            return 2;
        default:
            return COSTUME_BODY_SLOTS;
    }
}

// The link an item type is shown in: 0..3, -1 for links 0 and 1, or none.
bool LinkOfType(uint32_t type, int32_t* link) {
    // On false, *link is left untouched, so callers must not read it then.
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 22:
        case 26:
        case 27:
        case 28:
        case 36:
        case 42:
            *link = 1;
            return true;
        case 5:
        case 12:
        case 15:
        case 35:
            *link = 0;
            return true;
        case 16:
            *link = 2;
            return true;
        case 24:
            *link = 3;
            return true;
        case ITEM_TYPE_TWO_LINKS:
            *link = -1;
            return true;
        default:
            return false;
    }
}

}  // namespace

CIComposite::CIComposite() {
    // Zero is a valid equip slot, so an unused link needs its own marker; otherwise AttachLink
    // would show slot 0 in it.
    for (uint8_t& slot : m_linkSlot)
        slot = COMPOSITE_NO_SLOT;
    CompositeAll().LinkTail(this);
}

CIComposite::~CIComposite() {
    // The composite owns the handles of its main model and its link models, and closes them here.
    if (m_model)
        HandleClose(HandleFrom(m_model));
    for (HModel link : m_linkModels)
        if (link)
            HandleClose(HandleFrom(link));
    m_allLink.Unlink();
    // This test works only after m_allLink is unlinked: the last composite to go finds the list
    // empty and clears the shared cache.
    if (CompositeAll().IsEmpty())
        CompositeCacheClear();
    m_pendingLink.Unlink();
}

// Reads the flags from the model now attached, so the result is 0 while the link is still waiting
// for ProcessPending. An item shown in two links is judged by link 0.
uint32_t CIComposite::GetItemClassFlags(uint32_t slot) {
    int32_t link = 0;
    if (!GetSlotLink(slot, &link))
        return 0;
    HModel model = m_linkModels[link < 0 ? 0 : link];
    return model ? ModelGetFileFlags(model) : 0;
}

// Only records which slot the link shows; the model itself is made later, in ProcessPending. The
// slot's data must already be stored, because GetSlotLink reads the type from it.
void CIComposite::ApplySlot(uint32_t slot) {
    int32_t link = 0;
    if (GetSlotLink(slot, &link))
        AssignLink(link, slot);
}

// Marks the links that already show this slot, so their models are rebuilt with the new data while
// the assignment stays as it is.
void CIComposite::RefreshSlot(uint32_t slot) {
    for (uint32_t i = 0; i < COMPOSITE_LINKS; ++i)
        if (m_linkSlot[i] == slot) {
            m_linkPending |= 1u << i;
            MarkPending();
        }
}

// Must run while the old item's data is still in the slot: the link to empty is worked out from
// that item's type.
void CIComposite::RemoveItem(uint32_t slot) {
    int32_t link = 0;
    if (GetSlotLink(slot, &link))
        AssignLink(link, COMPOSITE_NO_SLOT);
}

// The base object takes any model. AttachLink closes the model and leaves the link empty when this
// returns false.
bool CIComposite::AcceptLinkModel(HModel) {
    return true;
}

// This value is outside the range SetItem accepts, so with it no costume override is worked out.
uint32_t CIComposite::GetProfession() {
    return COMPOSITE_PROFESSIONS;
}

uint32_t CIComposite::GetSlotItemId(uint32_t slot) const {
    ASSERT_TEXT(slot < ITEM_EQUIP_SLOTS, "slot < arrsize(m_slotItemId)");
    return m_slotItemId[slot];
}

const ItemData& CIComposite::GetSlotItemData(uint32_t slot) const {
    ASSERT_TEXT(slot < ITEM_EQUIP_SLOTS, "slot < arrsize(m_slotItemData)");
    return m_slotItemData[slot];
}

// A slot without a file has no link, even if its type would map to one.
bool CIComposite::GetSlotLink(uint32_t slot, int32_t* link) const {
    const ItemData& data = GetSlotItemData(slot);
    return data.fileId && LinkOfType(data.type, link);
}

// Returns a duplicated handle, which the caller must close, or null when the slot is empty, has no
// link or its model is not made yet. The second argument matters only for an item shown in links 0
// and 1.
HModel CIComposite::GetSlotModel(uint32_t slot, uint32_t second) const {
    ASSERT_TEXT(slot < ITEM_EQUIP_SLOTS, "slot < arrsize(m_slotItemId)");
    int32_t link = 0;
    if (!m_slotItemId[slot] || !GetSlotLink(slot, &link))
        return nullptr;
    if (link < 0)
        link = second ? 1 : 0;
    ASSERT_TEXT(uint32_t(link) < COMPOSITE_LINKS, "link < arrsize(m_linkModels)");
    HModel model = m_linkModels[link];
    return model ? HandleAs<HModel>(HandleDuplicate(HandleFrom(model))) : nullptr;
}

void CIComposite::AssignLink(int32_t link, uint32_t slot) {
    // -1 means links 0 and 1 both show the slot, as for item type 32.
    if (link < 0) {
        AssignLink(0, slot);
        AssignLink(1, slot);
        return;
    }
    ASSERT_TEXT(uint32_t(link) < COMPOSITE_LINKS,
                "link < (sizeof(s_actionPoint) / sizeof((s_actionPoint)[0]))");
    if (uint32_t(link) >= COMPOSITE_LINKS)
        return;
    // COMPOSITE_NO_SLOT empties the link. The old model stays attached until ProcessPending
    // handles the bit set here.
    m_linkSlot[link] = uint8_t(slot);
    m_linkPending |= 1u << link;
    MarkPending();
}

void CIComposite::MarkPending() {
    CompositePending().LinkTail(this);
}

// Returns the file that replaces the slot's own look, or 0 for none. The profession counts from 1
// and the costume tables from 0, so it must be at least 1; SetItem checks this before the call.
uint32_t CIComposite::CostumeOverride(uint32_t slot, uint32_t itemId, uint32_t profession) const {
    if (slot == COSTUME_BODY_SLOT || slot == COSTUME_HAT_SLOT) {
        const ItemData* data = itemId ? CpsItemGetData(itemId) : nullptr;
        return data ? data->fileId : 0;
    }
    // Depends on the data stored for the costume slot, so that slot has to be written before the
    // slots it covers are worked out. Slot 2, for example, asks for part 3 of the costume set.
    if (BodyPart(slot) < COSTUME_BODY_SLOTS && m_slotItemId[COSTUME_BODY_SLOT]) {
        const uint32_t set = ConstCostumeFindBody(m_slotItemData[COSTUME_BODY_SLOT].fileId, 0);
        return set ? ConstCostumeGetBodyModel(set, BodyPart(slot), profession - 1) : 0;
    }
    if (slot == HEAD_SLOT && m_slotItemId[COSTUME_HAT_SLOT]) {
        const uint32_t set = ConstCostumeFindHat(m_slotItemData[COSTUME_HAT_SLOT].fileId, 0);
        return set ? ConstCostumeGetHatModel(set, profession - 1) : 0;
    }
    return 0;
}

// Stores an item in a slot and moves the links to match. A dye of 0 means no dye is given, and the
// colour comes from the item or its costume.
void CIComposite::SetItem(uint32_t slot, uint32_t itemId, uint32_t dye) {
    ASSERT_TEXT(slot < ITEM_EQUIP_SLOTS, "slot < arrsize(m_slotItemId)");
    const ItemData* known = itemId ? CpsItemGetData(itemId) : nullptr;
    // An unknown item continues as id 0, so a costume can still give the slot a look.
    if (itemId && !known) {
        LogMsg(LOG_ERROR, "Composite slot %u: item %u is unknown; the slot is shown empty", slot,
               itemId);
        itemId = 0;
    }
    // 1. Costume overrides, for players only.
    bool overrideChanged = false;
    const uint32_t profession = GetProfession();
    if (profession >= 1 && profession < COMPOSITE_PROFESSIONS) {
        const uint32_t t = CostumeOverride(slot, itemId, profession);
        // Any non-zero override counts as changed, even the same file again. The costume may have
        // a new dye or material, and the early returns below would otherwise keep it from the
        // slots it covers.
        overrideChanged = t != m_slotOverride[slot] || t != 0;
        m_slotOverride[slot] = t;
    }
    ItemData& stored = m_slotItemData[slot];
    // An empty slot under a costume is not cleared, because the costume still supplies a file to
    // show.
    if (!itemId && !m_slotOverride[slot]) {
        // 2. Clearing.
        if (!m_slotItemId[slot] && !stored.fileId && !overrideChanged)
            return;
        if (stored.fileId)
            RemoveItem(slot);
        stored = ItemData{};
        m_slotItemId[slot] = 0;
    } else {
        // 3, 4. The new data, with the override in place of the item's look.
        ItemData data = known ? *known : ItemData{};
        if (const uint32_t override = m_slotOverride[slot]) {
            data.fileId = override;
            data.flags |= OVERRIDE_FLAGS;
            // A costume slot takes the dye given by the caller; a covered slot ignores it and
            // copies colour and material from the costume, so all its parts match.
            if (slot == COSTUME_BODY_SLOT || slot == COSTUME_HAT_SLOT) {
                if (dye)
                    data.dyeColor = uint16_t(dye);
            } else {
                const ItemData& costume =
                    m_slotItemData[slot == HEAD_SLOT ? COSTUME_HAT_SLOT : COSTUME_BODY_SLOT];
                data.dyeColor = costume.dyeColor;
                data.material = costume.material;
            }
        } else if (dye) {
            data.dyeColor = uint16_t(dye);
            data.flags |= ITEM_FLAG_NEW_DYE_PACKING;
        }
        // 5. Only the look, or a new item.
        const bool lookChanged = ((data.flags ^ stored.flags) & ITEM_FLAG_NEW_DYE_PACKING) != 0 ||
                                 data.dyeColor != stored.dyeColor;
        // The same item without an override keeps its links: nothing happens if the colour and
        // packing flag are equal, otherwise its models are only rebuilt.
        if (itemId == m_slotItemId[slot] && !overrideChanged) {
            if (!lookChanged)
                return;
            stored = data;
            RefreshSlot(slot);
            return;
        }
        // The old item leaves its link before the data is overwritten, and the new one is applied
        // after. If both use the same link, the second assignment wins and the model is built
        // once.
        if (stored.fileId)
            RemoveItem(slot);
        m_slotItemId[slot] = itemId;
        stored = data;
        if (stored.fileId)
            ApplySlot(slot);
    }
    // 6. The costume cascade.
    if (!overrideChanged)
        return;
    // The covered slots are set again with their own items, now that the costume's data is stored
    // or cleared. These calls go no deeper, since none of the slots is a costume slot. With dye 0,
    // a slot no longer covered takes its item's own colour.
    if (slot == COSTUME_HAT_SLOT) {
        SetItem(HEAD_SLOT, m_slotItemId[HEAD_SLOT], 0);
    } else if (slot == COSTUME_BODY_SLOT) {
        for (uint32_t body : {5u, 3u, 6u, 2u})
            SetItem(body, m_slotItemId[body], 0);
        if (CpsConfigValue("CostumeRefreshFix", 1))
            SetItem(HEAD_SLOT, m_slotItemId[HEAD_SLOT], 0);
    }
}

// Fetches the item's data again for each slot that holds it. The fresh copy carries the item's own
// look, so an active override has to be put back over it.
void CIComposite::ItemUpdated(uint32_t itemId) {
    for (uint32_t slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot) {
        if (m_slotItemId[slot] != itemId)
            continue;
        const ItemData* data = CpsItemGetData(itemId);
        if (!data)
            continue;
        ItemData& stored = m_slotItemData[slot];
        stored = *data;
        if (m_slotOverride[slot]) {
            stored.fileId = m_slotOverride[slot];
            stored.flags |= OVERRIDE_FLAGS;
            // A costume passes its new colour and material on to the slots it covers, and their
            // links are rebuilt too.
            if (slot == COSTUME_BODY_SLOT) {
                for (uint32_t body : {5u, 3u, 6u, 2u}) {
                    m_slotItemData[body].dyeColor = stored.dyeColor;
                    m_slotItemData[body].material = stored.material;
                    RefreshSlot(body);
                }
            } else if (slot == COSTUME_HAT_SLOT) {
                m_slotItemData[HEAD_SLOT].dyeColor = stored.dyeColor;
                m_slotItemData[HEAD_SLOT].material = stored.material;
                RefreshSlot(HEAD_SLOT);
            } else {
                const ItemData& costume =
                    m_slotItemData[slot == HEAD_SLOT ? COSTUME_HAT_SLOT : COSTUME_BODY_SLOT];
                stored.dyeColor = costume.dyeColor;
                stored.material = costume.material;
            }
        }
        RefreshSlot(slot);
    }
}

// Builds the model for one link from its slot's data. ProcessPending must have removed the old
// model first, because m_linkModels[link] is overwritten here.
void CIComposite::AttachLink(uint32_t link) {
    const uint32_t slot = m_linkSlot[link];
    if (slot == COMPOSITE_NO_SLOT)
        return;
    const ItemData& data = m_slotItemData[slot];
    if (!data.fileId || !CpsFileExists(data.fileId))
        return;
    const CpsFileName name(data.fileId);
    HModel model = ModelCreate(name.path, Coord3f{0, 0, 0}, 2, nullptr);
    if (!model) {
        LogMsg(LOG_ERROR, "Composite: the model of linked item file %#x could not be made",
               data.fileId);
        return;
    }
    if (!AcceptLinkModel(model)) {
        HandleClose(HandleFrom(model));
        return;
    }
    // A file scale other than 1 on the main model is used as it is; only at exactly 1 is the scale
    // judged from the model's height.
    float scale = ModelGetFileScale(m_model);
    if (scale == 1.0f) {
        float radius = 0, upper = 0, lower = 0;
        ModelGetBounds(m_model, 0, &radius, &upper, &lower);
        const float height = (upper - lower) * ModelGetInstanceScale(m_model);
        if (height < LINK_HEIGHT_LOW || height > LINK_HEIGHT_HIGH)
            scale = std::clamp(height / LINK_HEIGHT_NORMAL, 0.8f, 1.2f);
    }
    ModelSetScale(model, scale);
    ModelLinkTo(m_model, ACTION_POINT[link], model, 0);
    m_linkModels[link] = model;
    if (ConstItemColorIsIdentity(data.dyeColor, data.flags))
        return;
    HGrTexture texture = ModelGetTexture(model, 1);
    if (!texture) {
        LogMsg(LOG_ERROR,
               "Linked item specifies a custom color but uses a model file %xthat does not define "
               "an armor texture.",
               data.fileId);
        return;
    }
    ConstColorTransform transform;
    ConstItemColorGetTransform(data.dyeColor, data.flags, data.material, &transform);
    // The texture cannot be both source and target, so a copy is recoloured, combined with the
    // file's texture and laid back over the original. Without a file texture the whole texture is
    // recoloured in place.
    if (HGrTexture fileTexture = ModelGetFileTexture(model, 1)) {
        HGrTexture copy = CpsTexCopy(texture);
        CpsTexAdjustColor(copy, transform.t);
        CpsTexBlt(copy, fileTexture, 4);
        CpsTexBlt(texture, copy, 3);
        CpsTexRelease(copy);
        CpsTexRelease(fileTexture);
    } else {
        CpsTexAdjustColor(texture, transform.t);
    }
    CpsTexRelease(texture);
}

// Rebuilds the links whose bits are set: pending 0b0101 handles links 0 and 2 and stops when no
// bits remain.
bool CIComposite::ProcessPending() {
    uint32_t pending = m_linkPending;
    m_linkPending = 0;
    for (uint32_t link = 0; pending; ++link, pending >>= 1) {
        ASSERT_TEXT(link < COMPOSITE_LINKS, "!m_linkInvalid");
        if (link >= COMPOSITE_LINKS)
            break;
        if (!(pending & 1))
            continue;
        // The old model is unlinked from the same action point and closed first. If the link has
        // no slot now, AttachLink returns at once and the link stays empty.
        if (HModel old = m_linkModels[link]) {
            ModelUnlinkFrom(m_model, ACTION_POINT[link], old);
            HandleClose(HandleFrom(old));
            m_linkModels[link] = nullptr;
        }
        AttachLink(link);
    }
    return true;
}
