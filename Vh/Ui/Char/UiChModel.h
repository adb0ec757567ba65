// The preview character of the pre-game screen, character selection and
// character creation: a reference-counted model placed in the pre-game
// scene. This is its first form: the reference count and the operations the
// pre-game screen calls, which keep what they are given and draw nothing
// yet; the character previews fill them in.
//
// Invariants: a model lives while it holds a reference (New gives the
// first); Release of the last one deletes it. Event thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

class CUiChModel {
public:
    // A new model holding one reference.
    static CUiChModel* New();
    void AddRef();
    void Release();
    uint32_t RefCount() const {
        return m_refs;
    }

    void SetPosition(const Coord3f& position);
    void SetSequences(uint32_t slot, uint32_t sequenceId);
    void RandomizePhase();
    void SetAppearance(uint32_t appearance);
    void MakeCurrent();
    // The model's height and its two reference heights (0 until built).
    void GetHeightExtent(float* heightA, float* heightB, float* modelHeight) const;
    void SetEquipment(uint32_t item, uint32_t equipSlot);
    void ClearItems();
    void AddItem(uint32_t compositeId, uint32_t colour, uint32_t extra);
    void Link(uint32_t compositeId);
    void DressStarter(uint32_t chapter, uint32_t dye);
    void Update(float seconds);

    uint32_t Appearance() const {
        return m_appearance;
    }
    uint32_t ItemCount() const {
        return m_items.Count();
    }

private:
    CUiChModel() = default;
    ~CUiChModel() = default;

    uint32_t m_refs = 1;
    uint32_t m_appearance = 0;
    Coord3f m_position = {0, 0, 0};
    TArray<uint32_t> m_items;
};
