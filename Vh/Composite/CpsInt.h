// The composite objects and the module's shared state. See
// Vh/Composite/Composite.h.
#pragma once

#include "Base/Rtl/List.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Item/ItemCli.h"

#include <cstdint>

// The common part of every composite: the main model, the equip slots with
// their items, the links at the action points and the costume overrides.
class CIComposite : public CHandleObject {
public:
    CIComposite();

    virtual uint32_t GetItemClassFlags(uint32_t slot);
    virtual void ApplySlot(uint32_t slot);
    virtual void RefreshSlot(uint32_t slot);
    virtual void RemoveItem(uint32_t slot);
    // The deferred model work; true when nothing is left.
    virtual bool ProcessPending();
    virtual bool AcceptLinkModel(HModel model);
    // 1..10 for a player; anything else disables costume overrides.
    virtual uint32_t GetProfession();
    virtual bool IsPlayer() const {
        return false;
    }

    void SetItem(uint32_t slot, uint32_t itemId, uint32_t dye);
    uint32_t GetSlotItemId(uint32_t slot) const;
    const ItemData& GetSlotItemData(uint32_t slot) const;
    // Whether the slot's item type is shown as a link (link -1: links 0 and 1).
    bool GetSlotLink(uint32_t slot, int32_t* link) const;
    HModel GetSlotModel(uint32_t slot, uint32_t second) const;
    void AssignLink(int32_t link, uint32_t slot);
    void MarkPending();
    HModel Model() const {
        return m_model;
    }
    uint32_t LinkSlot(uint32_t link) const {
        return m_linkSlot[link];
    }
    // Reloads the slots holding the item (CompositeItemUpdated).
    void ItemUpdated(uint32_t itemId);

    TLink<CIComposite> m_allLink;
    TLink<CIComposite> m_pendingLink;

protected:
    ~CIComposite() override;

    HModel m_model = nullptr;
    uint32_t m_linkPending = 0;
    HModel m_linkModels[COMPOSITE_LINKS] = {};
    uint8_t m_linkSlot[COMPOSITE_LINKS];
    ItemData m_slotItemData[ITEM_EQUIP_SLOTS] = {};
    uint32_t m_slotItemId[ITEM_EQUIP_SLOTS] = {};
    uint32_t m_slotOverride[ITEM_EQUIP_SLOTS] = {};

private:
    uint32_t CostumeOverride(uint32_t slot, uint32_t itemId, uint32_t profession) const;
    void AttachLink(uint32_t link);
};

// --- Components and blits (CpsBlit.cpp) ---------------------------------------------------------

constexpr uint32_t MODEL_TEX_BLITID_SKIN = 0;
constexpr uint32_t MODEL_TEX_BLITID_ARMOUR = 1;
constexpr uint32_t MODEL_TEX_BLITID_EMBLEM = 2;
constexpr uint32_t COMPOSITE_RESOLUTIONS = 2;  // 0 full size, 1 half
constexpr uint32_t COMPOSITE_TABARD_WORDS = 7;
constexpr uint32_t COMPOSITE_DEFAULT_CUBE_FILE = 296939;

// A guild tabard as the server sends it.
struct GuildEmblem {
    uint32_t backgroundColor;  // packed guild colours
    uint32_t layerColor;
    uint32_t emblemColor;
    uint32_t shape;
    uint32_t layer;
    uint32_t emblem;
    uint32_t pattern;  // 0 none, 1..13
};
static_assert(sizeof(GuildEmblem) == COMPOSITE_TABARD_WORDS * 4, "seven words");

// One part of a player composite: a composite record's geometry and its
// four textures (armour, armour dye mask, skin, skin-tint mask) with the
// colour transforms of the armour and the skin texture.
class CompositeComponent {
public:
    CompositeComponent() = default;
    ~CompositeComponent() {
        Clear();
    }
    CompositeComponent(const CompositeComponent&) = delete;
    CompositeComponent& operator=(const CompositeComponent&) = delete;

    // Fills the component from a record (the transforms stay);
    // *isPlaceholder (or none): whether a texture is a half-resolution
    // placeholder.
    void Set(uint32_t id, uint32_t sex, bool lowRes, bool* isPlaceholder);
    void Clear();
    uint32_t Id() const {
        return m_id;
    }
    uint32_t GetGeometry(bool* overlay) const;
    // Swaps placeholders whose full files have arrived; true when one is left.
    bool Upgrade();
    bool HasPlaceholder() const;
    void SetArmourColor(const uint8_t record[5]);
    void SetSkinColor(const uint8_t record[5]);
    void SetDye(const ConstColorTransform& transform);
    void ClearColors() {
        m_hasArmourColor = m_hasSkinColor = false;
    }
    void Paint(HModel model, uint32_t profession, uint32_t sex, uint32_t component,
               uint32_t resolution) const;

private:
    uint32_t m_flags = 0;
    uint32_t m_variant = 0;
    uint32_t m_id = 0;
    uint32_t m_geometry = 0;
    HGrTexture m_texture[4] = {};
    bool m_hasArmourColor = false;
    bool m_hasSkinColor = false;
    ConstColorTransform m_armourColor = CONST_COLOR_IDENTITY;
    ConstColorTransform m_skinColor = CONST_COLOR_IDENTITY;
};

// An empty blit texture of a blit id at a resolution.
HGrTexture CompositeCreateBlitTexture(uint32_t blitId, uint32_t resolution, uint32_t textureFlags);
// A part texture copied into its rectangles of the model's blit texture.
void CompositeBlitPart(HModel model, HGrTexture source, uint32_t profession, uint32_t sex,
                       uint32_t blitId, uint32_t component, uint32_t resolution, uint32_t mode);
// The guild tabard (or only the team colour: tabard null) on an emblem texture.
void CompositeBlitTabard(HGrTexture texture, uint32_t resolution, const GuildEmblem* tabard,
                         uint32_t teamColorId);

namespace Composite {
// A part texture tinted by a transform, through a mask when there is one.
void ITextureBlit(HModel model, HGrTexture source, uint32_t profession, uint32_t sex,
                  uint32_t blitId, uint32_t component, uint32_t resolution, uint32_t mode,
                  const ConstColorTransform& transform, HGrTexture mask);
}  // namespace Composite

// A player composite: a skeleton of the appearance's race, sex and
// profession whose geometry and blit textures come from eight components.
class CICompositePlayer final : public CIComposite {
public:
    CICompositePlayer(uint32_t flags, uint32_t resolution, uint32_t appearance,
                      const Coord3f& position);

    uint32_t GetItemClassFlags(uint32_t slot) override;
    void ApplySlot(uint32_t slot) override;
    void RefreshSlot(uint32_t slot) override;
    void RemoveItem(uint32_t slot) override;
    bool ProcessPending() override;
    bool AcceptLinkModel(HModel model) override;
    uint32_t GetProfession() override {
        return m_profession;
    }
    bool IsPlayer() const override {
        return true;
    }
    void GetSummary(CompositeSummary* summary) const;
    uint32_t Sex() const {
        return m_sex;
    }
    float Scale() const {
        return m_scale;
    }
    // An item piece into its component.
    void SetItem(uint32_t compositeId, uint32_t dye, uint32_t itemFlags, uint32_t material);
    // Every item piece out; the equip slots keep their items.
    void ClearItems();
    void SetComponentVisibility(uint32_t showBase, uint32_t hideBase, uint32_t showItem,
                                uint32_t hideItem);
    void SetEmblem(uint32_t teamColorId, const GuildEmblem* tabard);
    void ClearEmblem();
    bool UpdateAppearance(uint32_t appearance, float* scale);

    // The geometry of an item composite for a player's sex (player may be null).
    static uint32_t GetCompositeGeometry(uint32_t id, const CICompositePlayer* player);
    static HModel CreateItemModel(const CICompositePlayer* player, uint32_t itemId,
                                  const Coord3f& position);

private:
    ~CICompositePlayer() override;

    void BuildBase();
    void SetFace(uint32_t appearance, bool trackPlaceholder);
    void SetHair(uint32_t appearance, bool trackPlaceholder);
    const uint8_t* SkinColor(uint32_t appearance) const;
    const uint8_t* HairColor(uint32_t appearance) const;
    void ShowCostume();
    void Mark(uint32_t bits);

    uint32_t m_appearance;
    CompositeComponent m_componentBase[COMPOSITE_COMPONENTS];
    uint32_t m_componentClassFlags[2 * COMPOSITE_COMPONENTS] = {};
    uint8_t m_componentClassIndex[COMPOSITE_COMPONENTS];
    CompositeComponent m_componentItem[COMPOSITE_COMPONENTS];
    uint16_t m_geometryChanged = 0xffff;
    uint16_t m_textureChanged = 0xffff;
    uint32_t m_scaledPending = 0;
    uint16_t m_baseVisible = 0xffff;
    uint16_t m_itemVisible = 0xffff;
    uint32_t m_flags;
    uint32_t m_resolution;
    uint32_t m_profession = 0;
    uint32_t m_race = 0;
    uint32_t m_sex = 0;
    float m_scale = 1.0f;
};

// A monster composite: a base composite whose main model is a monster
// class model.
class CICompositeMonster final : public CIComposite {
public:
    // Agent form: *scale gets the look word's scale; files form: 1.
    CICompositeMonster(uint32_t agentId, uint32_t monsterClass, const Coord3f& position,
                       float* scale);
    CICompositeMonster(uint32_t modelFileId, uint32_t geometryFileId, const Coord3f& position);

private:
    ~CICompositeMonster() override = default;
};

// --- Module state and helpers (CpsApi.cpp) ------------------------------------------------------

using CompositeList = TListDeclare<CIComposite, &CIComposite::m_allLink>;
using CompositePendingList = TListDeclare<CIComposite, &CIComposite::m_pendingLink>;
CompositeList& CompositeAll();
CompositePendingList& CompositePending();
CICompositePlayer* CompositeControlledPlayer();

// The installed game sources, with the real clients behind null members.
const ItemData* CpsItemGetData(uint32_t itemId);  // null for an unknown id
int32_t CpsConfigValue(const char* name, int32_t defaultValue);
uint32_t CpsCurrentMapType();
bool CpsEnumCompositeData(uint32_t agent, uint32_t* index, uint32_t* id);
uint32_t CpsAgentLookWord(uint32_t agent);
uint32_t CpsAgentClassFlags(uint32_t agent);
void CpsClassFiles(uint32_t agent, uint32_t monsterClass, uint32_t* modelFile, uint32_t* skinFile);

// The installed texture work.
HGrTexture CpsTexLoad(uint32_t fileId, uint32_t flags);
HGrTexture CpsTexLoadPlaceholder(uint32_t halfFileId);
bool CpsFileExists(uint32_t fileId);
HGrTexture CpsTexCopy(HGrTexture texture);
void CpsTexAdjustColor(HGrTexture texture, const float transform[5]);
void CpsTexBlt(HGrTexture dest, HGrTexture source, uint32_t mode);
void CpsTexBltRect(HGrTexture dest, uint32_t x, uint32_t y, HGrTexture source,
                   const uint32_t rect[4], uint32_t mode);
HGrTexture CpsTexCreateEmpty(uint32_t format, uint32_t width, uint32_t height, uint32_t flags);
void CpsTexUnpack(HGrTexture texture, uint32_t variant);
void CpsTexRemoveLevel(HGrTexture texture);
HGrTexture CpsTexCreateSolid(uint32_t argb);
void CpsTexLoadUiPicture(uint32_t modelFileId, HGrTexture* picture, HGrTexture* mask);
void CpsTexRelease(HGrTexture texture);

// An archive file's id path as a model file name.
struct CpsFileName {
    explicit CpsFileName(uint32_t fileId);
    char16_t path[8];
};

// Up to 8 composite geometry ids of an agent; logs when there were more.
uint32_t CpsAgentGeometry(uint32_t agentId, uint32_t ids[8]);
