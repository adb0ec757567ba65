// The preview character of the pre-game screen, character selection and
// character creation: a reference-counted player composite with its body
// model, placed at a position, animated with sequences picked at random
// from per-slot candidate lists, faded in and out, highlighted by model
// effect 4, optionally carrying one linked prop model. The selection screen
// makes one per named slot; every holder takes a reference.
//
// Each Update closes the graphics models of the last one and collects this
// frame's (duplicated handles owned here), so the renderer only ever gets
// handles valid for the frame.
//
// Invariants:
// - A model lives while it holds a reference (New gives the first); the
//   last Release deletes it, dropping the controlled player when it was
//   the current one.
// - The composite and the body model exist together or not at all: a
//   composite whose model could not be made (missing or corrupt downloaded
//   data) is closed at once with one line, and the preview stays empty.
// - Until SetAppearance builds it there is no composite: updates only empty
//   the collected models, the dressing calls do nothing.
// - Event thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Item/ItemCli.h"

#include <cstdint>

HANDLE_DECLARE(HGrModel);

constexpr uint32_t CHMODEL_SEQUENCE_SLOTS = 7;
constexpr uint32_t CHMODEL_IDLE_SLOT = 1;
constexpr uint32_t CHMODEL_HIGHLIGHT_EFFECT = 4;
// Opacity moves this much per second toward its target.
constexpr float CHMODEL_FADE_RATE = 4.0f;
// The starter outfit's dyes; a dye outside them picks one at random.
constexpr uint32_t CHMODEL_STARTER_DYES = 8;
// Play flags of the sequence after an appearance change with a model
// already shown (no cross-fade) and of the first one.
constexpr uint32_t CHMODEL_PLAY_RESTART = 2;

class CUiChModel : public CHandleObject {
public:
    // A new model holding one reference (the caller's).
    static CUiChModel* New();

    void SetAppearance(uint32_t appearance);
    void MakeCurrent();
    void SetPosition(const Coord3f& position, const Coord3f& direction = Coord3f{0, 1, 0});
    // Replaces the candidates of a sequence slot (< CHMODEL_SEQUENCE_SLOTS).
    void SetSequences(uint32_t slot, uint32_t count, const uint32_t* ids);
    void PlaySequence(uint32_t slot, uint32_t flags);
    // The next update starts at a random point of the first half of the
    // sequence playing.
    void RandomizePhase();
    // Fades the opacity to target (0..1) at CHMODEL_FADE_RATE per second.
    void FadeTo(float target);
    // Advances fade and animation by seconds and collects the graphics
    // models to draw, appended to out (or none).
    void Update(float seconds, TArray<HGrModel>* out = nullptr);
    // Appends the models the last update collected.
    void GetModels(TArray<HGrModel>* out) const;
    // The heights at the smallest and the largest body scale, and the model's
    // height now (optional); zeros before a model was drawn.
    void GetHeightExtent(float out[2], float* height);
    float GetScale() const;
    void AddItem(uint32_t compositeId, uint32_t dye, uint32_t material);
    void ClearItems();
    void SetEquipment(uint32_t item, uint32_t slot);
    void DressStarter(uint32_t chapter, uint32_t dye);
    // Links the model of an archive file to the body when it is loaded.
    void Link(uint32_t fileId);
    void SetHighlight(bool on);
    void UpdateHighlight();

    uint32_t Appearance() const {
        return m_appearance;
    }
    // The item pieces asked for since the last ClearItems (the starter
    // outfit's included), worn once a composite exists.
    uint32_t ItemCount() const {
        return m_items.Count();
    }
    HCompositePlayer Composite() const {
        return m_composite;
    }
    HModel Model() const {
        return m_model;
    }
    HModel Linked() const {
        return m_linked;
    }
    float Opacity() const {
        return m_opacity;
    }
    float SequenceTime() const {
        return m_time;
    }
    uint32_t SequenceIndex() const {
        return m_sequenceIndex;
    }
    uint32_t FrameModelCount() const {
        return m_frameModels.Count();
    }
    // The preview whose composite is the controlled player, or null.
    static CUiChModel* Current();

protected:
    ~CUiChModel() override;

private:
    CUiChModel();
    void CloseFrameModels();

    uint32_t m_appearance = 0;
    HCompositePlayer m_composite = nullptr;
    uint32_t m_flags = 0;
    Coord3f m_direction = {0, 1, 0};
    TArray<HGrModel> m_frameModels{64};
    // The previous frame's handles while an update collects the new ones.
    TArray<HGrModel> m_keptModels{64};
    bool m_highlight = false;
    uint32_t m_equipment[ITEM_EQUIP_SLOTS] = {};
    HModel m_linked = nullptr;
    HModel m_model = nullptr;
    float m_opacityTarget = 1.0f;
    float m_opacity = 1.0f;
    Coord3f m_position = {0, 0, 0};
    TArray<uint32_t> m_sequence[CHMODEL_SEQUENCE_SLOTS];
    float m_time = 0;
    float m_duration = 0;
    uint32_t m_sequenceIndex = 0;
    TArray<uint32_t> m_items;
};
