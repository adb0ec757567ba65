// The composite objects and the module's shared state. See
// Vh/Composite/Composite.h.
#pragma once

#include "Base/Rtl/List.h"
#include "Vh/Composite/Composite.h"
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

// A player composite (least form: its skeleton model from the appearance's
// race, sex and profession, its height scale and its summary).
class CICompositePlayer final : public CIComposite {
public:
    CICompositePlayer(uint32_t flags, uint32_t resolution, uint32_t appearance,
                      const Coord3f& position);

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

    // The geometry of an item composite for a player's sex (player may be null).
    static uint32_t GetCompositeGeometry(uint32_t id, const CICompositePlayer* player);
    static HModel CreateItemModel(const CICompositePlayer* player, uint32_t itemId,
                                  const Coord3f& position);

private:
    ~CICompositePlayer() override = default;

    uint32_t m_appearance;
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
