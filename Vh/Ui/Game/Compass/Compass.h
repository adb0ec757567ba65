// The HUD compass (game view child 14): one frame whose object, CCompass,
// owns the layers (map, face, markers, agent dots, drawing canvas), created
// at the first draw. The disc turns with the camera unless preference flag
// 92 holds it north up, and centres on the followed agent (gliding while
// observing, else jumping; on the selected marker when the agent is gone).
// Flag input: idle -> pending by EX 90 (0.2 s click timer) -> armed when
// the timer runs out; a second EX 90 for the same flag within the timer
// clears that flag when placed and never arms it.
//
// Invariants:
// - m_armedFlag and m_pendingFlag are 0..7 or COMPASS_FLAG_NONE.
// - Every layer call is skipped while the layers are missing.
// - A flag that names a hero who is no longer active is dropped with one
//   log line (the canvas), never asserted on.
#pragma once

#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/Compass/CompassTypes.h"

#include <cstdint>

class CCompassAIControl;
class CCompassCanvas;
class CCompassMap;
class CCompassModel;
class CCompassMarkers;
class CCompassTarget;

// The compass's own messages (FrameSendMsg).
enum ECompassMsg : uint32_t {
    COMPASS_MSG_FLAG_AT_SCREEN_POINT = 86,  // p1 screen point, p2 out: 1 when armed
    COMPASS_MSG_FLAG_AT_POSITION = 87,      // p1 const AgentPoint*
    COMPASS_MSG_IS_ARMED = 88,              // p2 out
    COMPASS_MSG_SHOW_PATH = 89,             // p1 CompassPath*
    COMPASS_MSG_ARM_FLAG = 90,              // p1 flag 0..7, or 8
    COMPASS_MSG_CLEAR_FLAGS = 91,
    COMPASS_MSG_GET_ARMED_FLAG = 92,  // p2 out
    COMPASS_MSG_IS_FLAG_PLACED = 93,  // p1 flag, p2 out
    COMPASS_MSG_GET_OBJECT = 94,      // p2 out: the CCompass
};
constexpr float COMPASS_CLICK_SECONDS = 0.2f;
// The cursor art of a dragged flag (flags 0..3; 4..7 show flag 1's) and of a
// drop the target under the pointer refuses.
constexpr uint32_t COMPASS_CURSOR_ART[4] = {265536, 265538, 265540, 265542};
constexpr uint32_t COMPASS_CURSOR_REFUSED = 89820;
// A drop with this event flag (a double click) clears the flag of the button
// under it, or every flag, instead of placing one.
constexpr uint32_t COMPASS_DROP_CLEARS = 0x1;
constexpr uint32_t COMPASS_CLICK_TIMER = 0;

struct CompassPath {
    uint32_t count;
    const CompassVec* points;
};

// The camera's view direction (a test seam; unset, the game camera's).
using CompassViewDirFn = CompassVec (*)();
CompassViewDirFn CompassSetViewDir(CompassViewDirFn fn);

class CCompass {
public:
    explicit CCompass(FrameId frameId);
    ~CCompass();
    CCompass(const CCompass&) = delete;
    CCompass& operator=(const CCompass&) = delete;

    void Layout(float width, float height);
    void Draw();
    void Update(float dt);

    void ArmByCommand(uint32_t flag);
    void OnClickTimer();
    void ClearAllFlags();
    void Disarm();
    void MouseDown(CompassVec point);
    void MouseMove(CompassVec point);
    void MouseUp(CompassVec point);
    bool FlagAtPosition(float x, float y, uint32_t plane);
    // The game UI messages of the markers and the quest marker; false for
    // any other message.
    bool OnLayerMsg(uint32_t uiMsg, uintptr_t p1);
    // A dragged flag over or dropped on the compass (frame point); over a
    // marker, the marker is highlighted and its name is the tooltip.
    void DragOver(CompassVec point);
    // The drag left the compass or ended: no marker tip, no highlight.
    void ForgetTip();
    // eventFlags: the drop's event flags (COMPASS_DROP_CLEARS).
    void Drop(CompassVec point, uint32_t eventFlags = 0);
    // The compass's own drag moved: its cursor by the armed flag and whether
    // the target under the pointer takes the drop.
    void DragFeedback(bool accepted);
    // The compass's own drag ended; accepted: some target took it.
    void DragEnded(bool accepted);
    bool FlagPlaced(uint32_t flag) const;
    // Whether a frame point is on the disc or the flag buttons.
    bool Hits(CompassVec point) const;

    CCompassCanvas* Canvas() const {
        return m_canvas;
    }
    CCompassAIControl* AIControl() const {
        return m_ai;
    }
    CCompassTarget* Targets() const {
        return m_targetLayer;
    }
    CCompassMarkers* Markers() const {
        return m_markers;
    }
    CCompassMap* Map() const {
        return m_map;
    }
    uint32_t ArmedFlag() const {
        return m_armedFlag;
    }
    uint32_t PendingFlag() const {
        return m_pendingFlag;
    }
    CompassVec Rotation() const {
        return m_rotation;
    }
    CompassVec Centre() const {
        return m_centre;
    }
    const CompassRect& Rect() const {
        return m_rect;
    }
    uint32_t ClockMs() const {
        return m_clockMs;
    }
    // The cursor art shown while dragging; 0 when the compass sets none.
    uint32_t CursorArt() const {
        return m_cursorArt;
    }
    uint32_t TipMarker() const {
        return m_tipMarker;
    }

private:
    // The flag buttons measure from the frame's top-left corner, downwards.
    CompassVec AiPoint(CompassVec point) const {
        return CompassVec{point.x, m_height - point.y};
    }
    bool AnyPlaced() const;
    void Rebuild();

    FrameId m_frameId;
    uint32_t m_armedFlag;
    uint32_t m_pendingFlag;
    bool m_beginDrag = false;
    CompassVec m_facing{0, 1};
    CompassVec m_rotation{0, 1};
    CompassVec m_centre{0, 0};
    CompassVec m_target{0, 0};
    CompassVec m_velocity{0, 0};
    bool m_haveTarget = false;
    uint32_t m_clockMs = 0;  // the frame clock's sum, for the canvas
    uint32_t m_cursorArt = 0;
    uint32_t m_tipMarker = 0;  // the marker whose name is the tooltip
    // The flag buttons' images; null while the archive lacks their art.
    HFrameImageList m_buttonImages = nullptr;
    CompassRect m_rect{0, 0, 0, 0};
    float m_height = 0;                 // the frame's
    CCompassAIControl* m_ai = nullptr;  // only while there is something to command
    CCompassCanvas* m_canvas = nullptr;
    CCompassModel* m_face = nullptr;
    CCompassMap* m_map = nullptr;
    CCompassMarkers* m_markers = nullptr;
    CCompassTarget* m_targetLayer = nullptr;
};

// The object of a compass frame (frameId must be one); null before creation.
CCompass* CompassGet(FrameId frameId);
// The data pointer that marks the compass's own flag drags.
const void* CompassDragTag();

uint32_t CompassFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // child 14

// The place of a compass that no form places: its parent's top-right
// corner, COMPASS_DEFAULT_WIDTH wide and 1.1 times as high, inset by
// COMPASS_DEFAULT_INSET; it follows the corner when the parent resizes.
constexpr float COMPASS_DEFAULT_WIDTH = 180.0f;
constexpr float COMPASS_DEFAULT_INSET = 8.0f;
void CompassPlaceDefault(FrameId frameId);

// The default marker art: none (count 0).
void GmGetDefaultMarkerArt(uint32_t reserved, const uint32_t** art, uint32_t* count);
