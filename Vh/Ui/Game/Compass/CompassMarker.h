// The compass's map marker layer: the character client's markers as small
// icons on the disc. Icons live on pages of 128 x 128 ARGB holding 16 icons
// of 32 x 32 each (slot s: page s / 16, cell (s mod 4, (s / 4) mod 4)).
// Markers in areas the character has not explored are hidden unless they
// carry COMPASS_MARKER_FLAG_ANYWHERE; a marker whose block lies outside the
// explored grid counts as unexplored. Markers beyond the disc's rim sit on
// it (alpha 191); near the centre they fade out.
//
// Invariants:
// - Marker positions and ids come from the server: none of them reaches an
//   assertion; ids at or above CHAR_MARKER_LIMIT are ignored.
// - A steady update allocates nothing once the pages' vertex lists have
//   grown.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Vh/Ui/Game/Compass/CompassTypes.h"

#include <cstdint>

constexpr uint32_t COMPASS_MARKER_ICONS_PER_PAGE = 16;
constexpr uint32_t COMPASS_MARKER_CONTENT_LAYER = 9;
constexpr uint32_t COMPASS_MARKER_RIM_ALPHA = 191;

// One vertex of the compass's coloured quads (format 265).
struct CompassVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

class CCompassMarkers {
public:
    explicit CCompassMarkers(const CompassRect& rect);
    ~CCompassMarkers();
    CCompassMarkers(const CCompassMarkers&) = delete;
    CCompassMarkers& operator=(const CCompassMarkers&) = delete;

    void SetRect(const CompassRect& rect);
    void Draw(FrameId frameId);
    void Update(CompassVec centre, CompassVec rotation);
    // The visible marker nearest to a layer point within 0.046875 of the
    // compass, and its disc point; 0 when none.
    uint32_t HitTest(CompassVec point, CompassVec* discPoint) const;
    // The visible marker near a world position; 0 when none.
    uint32_t IsNear(CompassVec world) const;
    void SetHighlight(uint32_t marker) {
        m_highlight = marker;
    }
    void RefreshVisibility();
    void Add(uint32_t marker);

    // For tests and the benchmark.
    struct Entry {
        uint32_t id = 0;
        bool visible = false;
        int slot = -1;
        float discX = 0, discY = 0;
        uint32_t alpha = 0;  // of the last update
    };
    const Entry* GetEntry(uint32_t marker) const {
        return marker < m_entries.Count() && m_entries[marker].id ? &m_entries[marker] : nullptr;
    }
    unsigned PageCount() const {
        return m_pages.Count();
    }
    // The quads of a page drawn by the last update.
    unsigned PageQuads(unsigned page) const {
        return m_pages[page]->lastQuads;
    }

private:
    struct Page {
        TArray<CompassVertex> vertices;
        TArray<uint16_t> indices;
        unsigned lastQuads = 0;
        HGrDynaset set = nullptr;
        HGrModel model = nullptr;
        HGrTexture texture = nullptr;
    };

    bool IsVisible(uint32_t flags, float x, float y) const;
    void GridExtent(uint32_t extent[4]) const;
    void OpenPage();
    void LoadIcon(uint32_t slot, uint32_t iconFile);

    CompassRect m_rect;
    TArray<Entry> m_entries;
    TArray<Page*> m_pages;
    uint32_t m_nextSlot = 0;
    uint32_t m_highlight = 0;
    TArray<uint32_t> m_iconPixels;
};
