// The map window: the map around the player inside a frame. One procedure,
// GmMapWindowProc, serves the game view's floating "MapWindow", the touch
// menu's map page and the full-screen world map's embedded mission map
// (style GM_MAP_STYLE_EMBEDDED). Its state is a plain CGmMapWindow kept in
// the frame's parameter word: the camera (CGmMapCamera, floating or
// embedded), the layers it draws in order (GmMapLayers.h), the player arrow
// and the drag state.
//
// World-map units: one is 96 game units, y grows southwards; geometry is
// drawn at (x, -y) under an orthographic projection of the visible
// rectangle, which is the frame's size divided by the zoom.
//
// Invariants:
// - The zoom stays within GM_MAP_ZOOM_MIN..GM_MAP_ZOOM_MAX whatever sets it
//   (keys, wheel, right-drag, the picture mode's reset). The floating kind
//   keeps it in the game UI context, so the next window opens with it.
// - The camera's centre is clamped to the bounds: a visible extent at least
//   as large as the bounds keeps the bounds' centre.
// - Nothing from the server reaches an assertion: positions that are not
//   finite are ignored, a marker outside the explored grid counts as
//   unexplored.
// - A steady frame allocates nothing.
// - What the window reads of the game beyond the map view's sources goes
//   through GmMapWindowSources (GmMapWindowSetSources, a test seam).
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/SmoothDamp.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrModel.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Ui/Game/Map/GmMapView.h"

#include <cstdint>

class CGmMapLayer;

constexpr uint32_t GM_MAP_STYLE_EMBEDDED = 0x1000;  // the world map screen's mission map
constexpr uint32_t GM_MAP_KEY_ZOOM_IN = 313;
constexpr uint32_t GM_MAP_KEY_ZOOM_OUT = 314;
constexpr float GM_MAP_KEY_ZOOM_STEP = 0.5f;
constexpr float GM_MAP_WHEEL_UNITS = 240.0f;  // wheel delta per zoom step of 1
constexpr float GM_MAP_DRAG_ZOOM = 0.25f;     // zoom per frame unit of right-drag
constexpr float GM_MAP_ZOOM_MIN = 1.0f;
constexpr float GM_MAP_ZOOM_MAX = 3.5f;
constexpr float GM_MAP_IMAGE_ZOOM = 2.5f;  // set whenever a picture-mode window opens
constexpr float GM_MAP_FOLLOW_DELAY = 1.0f;
constexpr float GM_MAP_OBSERVE_FOLLOW_DELAY = 6.0f;
constexpr uint32_t GM_MAP_NOTIFY_DROP = FRAME_NOTIFY_EX;  // p1: const GmMapPos* game position
constexpr uint32_t GM_MAP_MSG_CALLOUT = FRAME_MSG_EX;     // p1: const float[2] parent point
constexpr uint32_t GM_MAP_TITLE_TEXT = 699;
constexpr uint32_t GM_MAP_TITLE_FORMAT = 55784;  // tags 10 = the title, 11 = the mission
constexpr uint32_t GM_MAP_FILE_ARROW = 23867;
constexpr uint32_t GM_MAP_FILE_OBSERVER_ARROW = 158487;
constexpr uint32_t GM_MAP_FILE_DRAG_CURSOR = 89821;
constexpr uint32_t GM_MAP_MISSION_FLAG_IMAGE = 0x40000;  // the mission map image replaces the world

// Game UI messages the window and its layers follow (FRAME_MSG_GAME + n).
constexpr uint32_t GM_MAP_UI_AGENT_SELECTED = 0x22;
constexpr uint32_t GM_MAP_UI_SELECT_AGENT = 0xb3;  // {how: 3 double click, else 6; agent}
constexpr uint32_t GM_MAP_UI_TERRITORY_CHANGED = 0xcd;

// What the window and its layers read of the game and send to it, beyond
// the map view's sources (explored grid, map kind, map rectangle). Every
// procedure must be set. Positions are game positions unless named
// otherwise.
struct GmMapWindowSources {
    bool (*observer)();
    uint32_t (*missionId)();
    uint32_t (*missionFlags)();
    bool (*markerGet)(uint32_t marker, CharMarkerView* view);
    bool (*markerEnum)(uint32_t* index, CharMarkerView* view);
    uint32_t (*focusAgent)();   // the agent the view follows; 0 when none
    uint32_t (*focusMarker)();  // the marker the view watches; 0 when none
    bool (*agentValid)(uint32_t agent);
    bool (*agentPosition)(uint32_t agent, GmMapPos* position);
    void (*enumAgents)(uint32_t mask, TArray<uint32_t>* ids);
    uint32_t (*nameColor)(uint32_t agent);
    const char16_t* (*agentName)(uint32_t agent);  // null when it has none
    // The nth active hero (from 0): its agent and flag position (+inf when
    // not placed); false past the last.
    bool (*hero)(unsigned nth, uint32_t* agent, GmMapPos* flag);
    GmMapPos (*partyFlag)();    // +inf when not placed
    bool (*henchmenFlagged)();  // the party's henchmen take flags
    bool (*cameraPosition)(GmMapPos* position);
    GmMapPos (*viewDir)();  // the game camera's, x and y
    // An icon file as 32 x 32 ARGB; false when it cannot be had.
    bool (*loadIcon)(uint32_t fileId, uint32_t argb[32 * 32]);
    void (*markerClick)(uint32_t marker);
    void (*moveTo)(const GmMapPos& position);
    bool (*mayMoveByMap)();  // the privilege of moving by a map click
    bool (*activeQuest)(uint32_t* quest, GmMapPos* position);
};
// Installs sources (null puts the game's back); returns the previous ones
// (null for the game's).
const GmMapWindowSources* GmMapWindowSetSources(const GmMapWindowSources* sources);
const GmMapWindowSources& GmMapWindowGetSources();

// The mission's map picture replaces the painted world: while observing, or
// when the mission has a picture and flag 0x40000 outside its outpost.
bool GmMapIsMissionImageMode();
// Whether a world-map position lies on an explored block; a grid of width 0
// counts as all explored, a block outside the grid as unexplored.
bool GmMapIsBlockExplored(const GmMapPos& position);
// The zoom shared by every floating map window (the game UI context's, or
// the module's own while there is no context).
float* GmMapSharedZoom();

class CGmMapCamera {
public:
    CGmMapCamera(FrameId frameId, bool imageMode);
    virtual ~CGmMapCamera() = default;
    CGmMapCamera(const CGmMapCamera&) = delete;
    CGmMapCamera& operator=(const CGmMapCamera&) = delete;

    // Adapts the visible size and centre to what of the frame its parent
    // shows (the embedded kind); the floating kind leaves them.
    virtual void FitVisibleArea(GmMapPos* /*size*/, GmMapPos* /*centre*/) const {}
    virtual float GetZoom() const;
    virtual bool IsFloating() const {
        return true;
    }
    virtual void SetCenter(const GmMapPos& point, bool immediate);

    // Stores the clamped zoom as the shared one.
    void SetZoom(float zoom);
    GmMapPos ClampCenter(const GmMapPos& point) const;
    // The followed agent's, else the watched marker's position (stored as
    // home), else home.
    GmMapPos GetFocusPosition();
    // Frame position (-1..1, y up) to world map.
    GmMapPos FrameToWorldMap(const GmMapPos& point) const;
    GmMapPos WorldMapToGame(const GmMapPos& point) const;
    GmMapPos GameToWorldMap(const GmMapPos& point) const;
    // The visible size and centre after FitVisibleArea.
    void GetVisible(GmMapPos* size, GmMapPos* centre) const;
    // Pushes the view and projection of the visible rectangle; PopFrameTransforms undoes it.
    void ApplyFrameTransforms() const;
    static void PopFrameTransforms();

    void SetFrameSize(float width, float height) {
        m_frameSize = GmMapPos{width, height};
    }
    void Advance(float elapsed) {
        m_center.Update(elapsed);
    }
    GmMapPos Center() const {
        return GmMapPos{m_center.current.x, m_center.current.y};
    }
    GmMapPos TargetCenter() const {
        return GmMapPos{m_center.target.x, m_center.target.y};
    }
    GmMapPos FrameSize() const {
        return m_frameSize;
    }
    const GmMapRectU& Bounds() const {
        return m_bounds;
    }
    const GmMapRectU& MissionRect() const {
        return m_missionRect;
    }
    bool MissionRectEmpty() const {
        return m_missionRect.x0 >= m_missionRect.x1 || m_missionRect.y0 >= m_missionRect.y1;
    }
    uint32_t World() const {
        return m_world;
    }
    FrameId Frame() const {
        return m_frameId;
    }
    bool ImageMode() const {
        return m_imageMode;
    }

protected:
    void Store(const GmMapPos& point, bool immediate);

    GmMapPos m_home{0, 0};
    FrameId m_frameId;
    GmMapPos m_frameSize{0, 0};
    CSmoothDamp2 m_center;
    GmMapRectU m_bounds{};
    uint32_t m_world = 0;
    GmMapRectU m_missionRect{};
    bool m_imageMode = false;
};

// The world map screen's kind: zoom 1, centred on the mission rectangle,
// fitted to what the parent shows of the frame.
class CGmMapCameraEmbedded final : public CGmMapCamera {
public:
    using CGmMapCamera::CGmMapCamera;
    void FitVisibleArea(GmMapPos* size, GmMapPos* centre) const override;
    float GetZoom() const override {
        return 1.0f;
    }
    bool IsFloating() const override {
        return false;
    }
    void SetCenter(const GmMapPos& point, bool immediate) override;
};

class CGmMapWindow {
public:
    CGmMapWindow(FrameId frameId, uint32_t styles);
    ~CGmMapWindow();
    CGmMapWindow(const CGmMapWindow&) = delete;
    CGmMapWindow& operator=(const CGmMapWindow&) = delete;

    // Registrations, title and the player arrow; a window without a frame
    // (frame id 0) gets only the arrow.
    void OnCreate();
    void OnPrepare(float elapsed);
    void OnLayout(float width, float height);
    void OnUiMsg(uint32_t msg, uintptr_t p1);
    void OnKey(uint32_t key);
    // Frame positions in -1..1, y up.
    void OnMouseDown(const GmMapPos& point, uint32_t flags, uint32_t modifiers);
    void OnMouseMove(const GmMapPos& point, uint32_t buttons);
    void OnMouseUp();
    void OnWheel(float delta, bool gamepad);
    void OnScrollX(float delta, bool gamepad);
    // A drop or drag query at a frame point (frame units from the corner):
    // the game position and whether it lies on the current map.
    bool DropPosition(float x, float y, GmMapPos* game) const;
    void Render();
    void DrawCallout(const FrameMsgDraw& draw);
    void AddZoom(float delta);
    void Pan(const GmMapPos& offset);
    void UpdatePlayerArrow();
    void SetCalloutPoint(const GmMapPos& point) {
        m_calloutPoint = point;
    }

    CGmMapCamera* Camera() const {
        return m_camera;
    }
    const TArray<CGmMapLayer*>& Layers() const {
        return m_layers;
    }
    // The first layer of a kind, or null.
    template <class T>
    T* FindLayer() const {
        for (CGmMapLayer* layer : m_layers)
            if (auto* found = dynamic_cast<T*>(layer))
                return found;
        return nullptr;
    }
    HGrModel ArrowModel() const {
        return m_arrowModel;
    }
    bool ArrowDrawn() const {
        return m_arrowModel && !m_camera->MissionRectEmpty();
    }
    float FollowDelay() const {
        return m_followDelay;
    }
    bool Dragging() const {
        return m_dragging;
    }

private:
    GmMapPos FramePoint(float x, float y) const;
    void RegisterAndTitle(const uint32_t* uiMsgs, uint32_t count);

    GmMapPos m_frameSize{0, 0};
    bool m_dragging = false;
    GmMapPos m_dragLast{0, 0};
    FrameId m_frameId;
    GmMapPos m_lastFocus{0, 0};
    TArray<CGmMapLayer*> m_layers{64};
    float m_arrowAlpha = 1.0f;
    HGrModel m_arrowModel = nullptr;
    float m_followDelay = 0;
    CGmMapCamera* m_camera = nullptr;
    GmMapPos m_calloutPoint{0, 0};
    HGrModel m_callout = nullptr;
    bool m_arrowLogged = false;
};

// The translucent wedge (0x60000000) from a point to the nearer edges of a
// frame's rectangle inset to (x0 + 5, y0 + 4, x1 - 4, y1 + 3), in the
// frame's units, as a model for its content layer 1 (the caller's); null
// when the point lies inside or is not finite.
HGrModel GmMapCreateCallout(const float point[2], const float frame[4]);

// The window object of a map window frame; null for any other frame.
CGmMapWindow* GmMapWindowGet(FrameId frameId);

// Floating dialog 23 "MapWindow", the touch menu's map page and the world
// map screen's child 7 (style 0x1300).
uint32_t GmMapWindowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
