// The map window's layers (GmMapWindow.h): each draws one kind of content
// into the window's 3-D pass under the camera's transform, in world-map
// units with y negated, render sort group 6, vertex format 265.
//   CGmMapLayerMissionImage  the mission's own DXT1 map picture in tiles
//   CGmMapLayerWorld         the painted world (a CGmMapView, flags 0)
//   CGmMapLayerHeroFlags     the party flag and the first three heroes'
//   CGmMapLayerMarkers       map markers, 16 images to a texture page
//   CGmMapLayerTargets       every agent as a dot while observing
//
// Invariants:
// - A marker keeps its image slot for the window's life: slots are never
//   reused, a removed marker's quad stays drawn fully transparent.
// - Marker positions come from the server: one outside the explored grid
//   counts as unexplored, a position that is not finite draws nothing.
// - A picture that is not DXT1 or does not decode leaves the image layer
//   empty with one log line.
// - Only pages whose content changed get new geometry; the dots are one
//   dynamic vertex set rewritten each frame; a steady frame allocates
//   nothing.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Ui/Game/Map/GmMapView.h"

#include <cstdint>

class CGmMapCamera;

constexpr uint32_t GM_MAP_LAYER_SORT_GROUP = 6;
constexpr uint32_t GM_MAP_LAYER_FVF = 265;  // x, y, z, ARGB, u, v
constexpr uint32_t GM_MAP_MARKER_PAGE_IMAGES = 16;
constexpr uint32_t GM_MAP_MARKER_FLAG_ALWAYS = 0x1;  // shown where unexplored
constexpr float GM_MAP_MARKER_HIT = 13.0f;           // frame units at zoom 1
constexpr float GM_MAP_HERO_NEAR_GAME_UNITS = 384.0f;
constexpr uint32_t GM_MAP_HERO_FLAGS = 4;  // the party flag and three heroes
constexpr float GM_MAP_DOT_HALF = 7.0f;
constexpr uint32_t GM_MAP_FILE_HERO_FLAGS = 256682;
constexpr uint32_t GM_MAP_FILE_MARKER_HIGHLIGHT = 191421;
constexpr uint32_t GM_MAP_FILE_DOT = 50465;
constexpr uint32_t GM_MAP_FILE_DOT_HIGHLIGHT = 50466;
constexpr uint32_t GM_MAP_IMAGE_TILE = 256;  // texels of a mission picture tile

struct GmMapVertex {
    float x, y, z;
    uint32_t argb;
    float u, v;
};

// The press or move a layer is offered: the frame position (-1..1, y up),
// the event's flags and modifiers.
struct GmMapMouse {
    GmMapPos point;
    uint32_t flags;
    uint32_t modifiers;
};

class CGmMapLayer {
public:
    explicit CGmMapLayer(CGmMapCamera* camera) : m_camera(camera) {}
    virtual ~CGmMapLayer() = default;
    CGmMapLayer(const CGmMapLayer&) = delete;
    CGmMapLayer& operator=(const CGmMapLayer&) = delete;

    virtual void Update(float /*elapsed*/) {}
    // True when the layer consumed the press.
    virtual bool OnMouseDown(const GmMapMouse& /*mouse*/) {
        return false;
    }
    virtual void OnMouseMove(const GmMapMouse& /*mouse*/) {}
    virtual void OnUiMsg(uint32_t /*msg*/, uintptr_t /*p1*/) {}
    virtual void OnZoom() {}
    virtual void Render() {}
    virtual void RenderOverlay() {}

protected:
    // Renders models under the camera's transform.
    void RenderModels(uint32_t count, const HGrModel* models) const;
    // Places the tooltip as the map window does for a point under the mouse.
    void PlaceTip(const GmMapPos& mouse) const;

    CGmMapCamera* m_camera;
};

class CGmMapLayerMissionImage final : public CGmMapLayer {
public:
    explicit CGmMapLayerMissionImage(CGmMapCamera* camera);
    ~CGmMapLayerMissionImage() override;
    void Update(float elapsed) override;
    void Render() override;

    HGrModel TileModel() const {
        return m_tiles;
    }
    unsigned TileCount() const {
        return m_textures.Count();
    }
    HGrModel EdgeModel() const {
        return m_edge;
    }
    // The visible rectangle the edge was last built for (render space).
    const GmMapRectF& EdgeRect() const {
        return m_edgeRect;
    }

private:
    HGrModel m_tiles = nullptr;
    TArray<HGrTexture> m_textures;
    HGrTexture m_ramp = nullptr;
    HGrModel m_edge = nullptr;
    GmMapRectF m_edgeRect{0, 0, 0, 0};
    HGrModel m_drawn[2]{};
};

class CGmMapLayerWorld final : public CGmMapLayer {
public:
    explicit CGmMapLayerWorld(CGmMapCamera* camera);
    ~CGmMapLayerWorld() override;
    void Update(float elapsed) override;
    void OnUiMsg(uint32_t msg, uintptr_t p1) override;
    void Render() override;
    void RenderOverlay() override;

    CGmMapView* View() const {
        return m_view;
    }

private:
    void SetQuestMarker(uint32_t quest, const GmMapPos& gamePosition);

    CGmMapView* m_view;
    uint32_t m_quest = 0;
    bool m_haveQuest = false;
};

class CGmMapLayerHeroFlags final : public CGmMapLayer {
public:
    explicit CGmMapLayerHeroFlags(CGmMapCamera* camera);
    ~CGmMapLayerHeroFlags() override;
    void OnUiMsg(uint32_t msg, uintptr_t p1) override;
    void OnZoom() override;
    void Render() override;

    // Entry 0 the party flag, 1..3 the heroes'; (+inf, +inf) hides it.
    void SetFlag(uint32_t entry, const GmMapPos& position);
    bool Shown(uint32_t entry) const {
        return m_entries[entry].shown;
    }
    bool Near(uint32_t entry) const {
        return m_entries[entry].near;
    }
    HGrModel Model(uint32_t entry) const {
        return m_entries[entry].model;
    }

private:
    struct Entry {
        HGrModel model;
        GmMapPos position;
        bool shown;
        bool near;
    };
    void Place(uint32_t entry);
    bool NearShownMarker(const GmMapPos& position) const;

    Entry m_entries[GM_MAP_HERO_FLAGS]{};
    HGrModel m_drawn[GM_MAP_HERO_FLAGS]{};
};

class CGmMapLayerMarkers final : public CGmMapLayer {
public:
    explicit CGmMapLayerMarkers(CGmMapCamera* camera);
    ~CGmMapLayerMarkers() override;
    void Update(float elapsed) override;
    bool OnMouseDown(const GmMapMouse& mouse) override;
    void OnMouseMove(const GmMapMouse& mouse) override;
    void OnUiMsg(uint32_t msg, uintptr_t p1) override;
    void OnZoom() override;
    void Render() override;

    void UpdateMarker(uint32_t marker);
    // The nearest shown marker within the hit distance of a frame point; 0 when none.
    uint32_t HitTest(const GmMapPos& point) const;

    // For tests: the slot of a marker (-1 when it has none), whether it is
    // shown, the pages and their vertices.
    int SlotOf(uint32_t marker) const {
        return marker < m_slots.Count() && m_slots[marker].id ? int(m_slots[marker].slot) : -1;
    }
    bool IsShown(uint32_t marker) const {
        return marker < m_slots.Count() && m_slots[marker].id && m_slots[marker].shown;
    }
    unsigned PageCount() const {
        return m_pages.Count();
    }
    HGrModel PagesModel() const {
        return m_model;
    }
    uint32_t HoveredMarker() const {
        return m_hovered;
    }

private:
    struct MarkerSlot {
        uint32_t id;
        uint32_t slot;
        bool shown;
    };
    struct Page {
        HGrGeoset geoset;
        HGrMaterial material;
        HGrTexture texture;
    };
    void OpenPage();
    void ReleaseGeoset(uint32_t page);
    // A team colour other than 0 recolours the image.
    void CopyIcon(uint32_t slot, uint32_t iconFile, uint32_t teamColor);
    void BuildPages();
    GmMapPos WorldPosition(const CharMarkerView& view) const;

    TArray<MarkerSlot> m_slots{64};
    HGrModel m_model = nullptr;
    bool m_modelDirty = false;
    uint32_t m_nextSlot = 0;
    TArray<Page> m_pages{4};
    TArray<GmMapVertex> m_vertices{64};
    TArray<uint16_t> m_indices{96};
    TArray<uint32_t> m_pageOfSlot{64};  // slot -> marker id, to rebuild in slot order
    TArray<uint32_t> m_iconPixels;
    HGrModel m_highlight = nullptr;
    uint32_t m_hovered = 0;
};

class CGmMapLayerTargets final : public CGmMapLayer {
public:
    explicit CGmMapLayerTargets(CGmMapCamera* camera);
    ~CGmMapLayerTargets() override;
    void Update(float elapsed) override;
    bool OnMouseDown(const GmMapMouse& mouse) override;
    void OnMouseMove(const GmMapMouse& mouse) override;
    void OnUiMsg(uint32_t msg, uintptr_t p1) override;
    void Render() override;

    unsigned DotCount() const {
        return m_agents.Count();
    }
    uint32_t HitTest(const GmMapPos& point) const;

private:
    TArray<uint32_t> m_agents{256};
    TArray<uint32_t> m_collect{256};
    TArray<GmMapPos> m_positions{256};
    HGrDynaset m_dynaset = nullptr;
    HGrModel m_model = nullptr;
    bool m_justClicked = false;
    uint32_t m_focus = 0;
    HGrModel m_highlight = nullptr;
    uint32_t m_hovered = 0;
    TArray<uint16_t> m_indices{1024};
};
