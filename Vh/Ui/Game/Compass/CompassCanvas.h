// The compass's drawing layer: the mapping between world positions and
// points of the disc, the strokes party members draw on the compass (the
// player's own sent to the party in batches of units of 96, the others
// replayed at the speed they were drawn and faded over five seconds), the
// pings (expanding rings for three seconds, at a point or following an
// agent), a path polyline, and the placed hero and henchmen flags. The
// ribbon mesh of all strokes is rebuilt every update.
//
// Invariants:
// - At most COMPASS_PINGS pings; a new one is refused while all live.
// - A stroke holds at most COMPASS_STROKE_POINTS points and the canvas at
//   most COMPASS_STROKES strokes; received points past the room are dropped
//   with one log line per message, never asserted on. Received coordinates
//   may be anything; they are clamped to the rim when drawn.
// - Own stroke ids come from the free-id queue (7..0 at first), then from
//   the counter; a finished own stroke returns its id to the queue.
// - Times are milliseconds of one clock handed in by the caller.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrModel.h"
#include "Vh/Ui/Game/Compass/CompassMarker.h"
#include "Vh/Ui/Game/Compass/CompassTypes.h"

#include <cstdint>

constexpr unsigned COMPASS_PINGS = 8;
constexpr unsigned COMPASS_FLAGS = 8;
constexpr unsigned COMPASS_FLAG_NONE = 8;
constexpr unsigned COMPASS_STROKES = 32;
constexpr unsigned COMPASS_STROKE_POINTS = 256;
constexpr unsigned COMPASS_OWN_IDS = 8;
constexpr float COMPASS_SEND_UNIT = 96.0f;
constexpr uint32_t COMPASS_SAMPLE_MS = 25;
constexpr uint32_t COMPASS_BATCH_MS = 250;
constexpr float COMPASS_STROKE_LIFE = 5.0f;
constexpr float COMPASS_PING_LIFE = 3.0f;
constexpr float COMPASS_RIBBON_RADIUS = 0.375f;
constexpr uint32_t COMPASS_STROKE_COLOR = 0xffffffff;
constexpr uint32_t COMPASS_PATH_COLOR = 0xffffff20;
constexpr uint32_t COMPASS_PING_COLOR = 0xffff0000;
constexpr uint32_t COMPASS_PING_SOUND = 63533;
constexpr uint32_t COMPASS_FLAG_SOUND = 50466;
constexpr uint32_t COMPASS_PATH_SENDER = 0xffffffff;

// What the canvas sends and asks of the party, behind one record (a test
// seam); unset, the character client answers.
struct CompassCanvasSeams {
    void (*drawSend)(uint32_t strokeId, unsigned count, const int32_t (*points)[2]);
    // Flag 0 is the henchmen's, flag n the n-th active hero's.
    void (*flagSend)(uint32_t heroAgent, float x, float y, uint32_t plane);
    // The place 1..7 of an active hero's agent; 0 when it is not active.
    unsigned (*heroSlot)(uint32_t agent);
    // The agent of the active hero at place 1..7; 0 when there is none.
    uint32_t (*heroAgent)(unsigned slot);
};
const CompassCanvasSeams* CompassCanvasSetSeams(const CompassCanvasSeams* seams);
// Shows (at x, y, plane) or removes the 3-D ground flag of flag 0..7: a test
// seam; unset (null), the agent view's. Returns the previous one (null for
// the agent view's).
using CompassWorldFlagFn = void (*)(unsigned flag, bool shown, float x, float y, uint32_t plane);
CompassWorldFlagFn CompassCanvasSetWorldFlag(CompassWorldFlagFn fn);

// World to disc: the disc point measured from the layer's left and top
// edges. A point farther than `limit` (in disc units) is moved onto that
// circle; the result says whether it was within.
bool CompassCanvasWorldToDisc(const CompassRect& rect, CompassVec world, CompassVec centre,
                              CompassVec rotation, float limit, CompassVec* out);
// A frame point (y includes the rectangle's y0) to the world.
CompassVec CompassCanvasDiscToWorld(const CompassRect& rect, CompassVec point, CompassVec centre,
                                    CompassVec rotation);
bool CompassCanvasInDisc(const CompassRect& rect, CompassVec point);

class CCompassCanvas {
public:
    struct Point {
        uint32_t dueMs;
        float age;
        float x, y;
    };
    struct Stroke {
        uint32_t sender;  // 0 = the player
        uint32_t id;
        uint32_t color;
        unsigned count;
        Point points[COMPASS_STROKE_POINTS];
    };
    struct Ping {
        float age;
        uint32_t agent;
        uint32_t color;
        uint32_t kind;  // 0 = fixed point, 1 = follows the agent
        float x, y;
        CompassVec disc;
        uint32_t ringAlpha;
        uint32_t dotAlpha;
        float ringScale;
        HGrModel dot;
        HGrModel ring;
    };
    struct Flag {
        bool placed;
        float x, y;
        uint32_t plane;
        CompassVec disc;
        HGrModel model;
    };

    CCompassCanvas(const CompassRect& rect, uint32_t nowMs);
    ~CCompassCanvas();
    CCompassCanvas(const CCompassCanvas&) = delete;
    CCompassCanvas& operator=(const CCompassCanvas&) = delete;

    // The ribbon model on its dynamic vertex set (art 50465); without it
    // the canvas keeps its vertices only.
    void CreateGraphics();
    HGrModel StrokeModel() const {
        return m_strokeModel;
    }
    // Adds the ribbon (layer 4), the pings and the flags (layer 8).
    void Draw(FrameId frameId);
    // Whether pings or flag models came or went since the last call (the
    // frame's content must be rebuilt).
    bool TakeContentChanged() {
        const bool changed = m_contentChanged;
        m_contentChanged = false;
        return changed;
    }
    void SetRect(const CompassRect& rect) {
        m_rect = rect;
    }
    void SetVisible(bool visible) {
        m_visible = visible;
    }

    void Update(CompassVec centre, CompassVec rotation, uint32_t nowMs);

    bool AddPing(CompassVec world, uint32_t color);
    bool AddAgentPing(uint32_t agent);
    bool ReceivePing(int32_t x96, int32_t y96, uint32_t color);
    void ReceiveStroke(uint32_t sender, uint32_t strokeId, uint32_t count,
                       const int32_t (*points96)[2], uint32_t nowMs);
    void ShowPath(unsigned count, const CompassVec* points, uint32_t nowMs);

    // Mouse down on the disc begins an own stroke; a drop places the armed
    // flag (COMPASS_FLAG_NONE: nothing armed) at the point.
    void OnPress(CompassVec point, bool isDrop, unsigned armedFlag, uint32_t nowMs);
    void ExtendStroke(CompassVec point, uint32_t nowMs);
    void EndStroke(CompassVec point);
    bool IsDrawing() const {
        return m_drawing;
    }

    // A flag moved by the server: hero agent 0 is the henchmen's flag. A
    // hero that is not active is ignored with one log line.
    void SetFlag(uint32_t heroAgent, float x, float y, uint32_t plane);
    // Asks the server to take flag f (COMPASS_FLAG_NONE: all) away.
    void ClearFlags(unsigned flag);
    void PlaceFlagAtPosition(unsigned flag, float x, float y, uint32_t plane);
    bool FlagPlaced(unsigned flag) const {
        return flag < COMPASS_FLAGS && m_flags[flag].placed;
    }
    bool AnyFlagPlaced() const;

    // For tests and the benchmark.
    const TArray<Ping>& Pings() const {
        return m_pings;
    }
    const Flag& GetFlag(unsigned flag) const {
        return m_flags[flag];
    }
    const Stroke* FindStroke(uint32_t sender, uint32_t id) const;
    unsigned StrokeCount() const {
        return m_strokes.Count();
    }
    const TArray<float>& Intensities() const {
        return m_intensities;
    }
    const TArray<CompassVertex>& Vertices() const {
        return m_vertices;
    }
    unsigned QueuedPoints() const {
        return m_outgoing.Count() / 2;
    }
    uint32_t OwnStrokeId() const {
        return m_ownStrokeId;
    }

private:
    Stroke* Find(uint32_t sender, uint32_t id);
    Stroke* Create(uint32_t sender, uint32_t id, uint32_t color);
    void Delete(Stroke* stroke);
    bool NewPing(CompassVec world, uint32_t color, uint32_t kind, uint32_t agent);
    void Queue(float x, float y);
    void UpdatePings(CompassVec centre, CompassVec rotation, float dt);
    void UpdateStrokes(CompassVec centre, CompassVec rotation, uint32_t nowMs, float dt);
    void BuildRibbon();
    void PlaceModels();
    CompassVec RibbonClamp(CompassVec p) const;

    CompassRect m_rect;
    CompassVec m_centre{0, 0};
    CompassVec m_rotation{0, 1};
    Flag m_flags[COMPASS_FLAGS]{};
    TArray<uint32_t> m_freeIds;
    uint32_t m_strokeIdCounter = 0;
    uint32_t m_lastSampleMs = 0;
    uint32_t m_lastUpdateMs;
    bool m_drawing = false;
    bool m_visible = true;
    bool m_contentChanged = false;
    TArray<Ping> m_pings;
    uint32_t m_ownStrokeId = 0;
    TArray<Stroke*> m_strokes;
    TArray<int32_t> m_outgoing;  // x, y pairs
    uint32_t m_sendCountdownMs = COMPASS_BATCH_MS;
    // Per-update render lists, reused.
    TArray<CompassVec> m_points;
    TArray<float> m_intensities;
    TArray<uint32_t> m_strokeColors;
    TArray<unsigned> m_knotCounts;
    TArray<CompassVertex> m_vertices;
    TArray<uint16_t> m_indices;
    HGrDynaset m_strokeSet = nullptr;
    HGrModel m_strokeModel = nullptr;
};
