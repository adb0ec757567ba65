/*
 * Runs the minimap frame: CompassFrameProc keeps one CCompass in the frame's parameter slot and
 * turns frame and game messages into calls on it. The first draw with a real size creates the
 * canvas, map, markers and other parts, and until then the methods must cope with their absence.
 * Each prepare message moves the centre, rotation and clock on and passes them to the parts. Flag
 * placing is held in an armed and a pending flag, which clicks, commands, the click timer and
 * drops change; the drag that carries an armed flag is started by the next Update.
 */
#include "Vh/Ui/Game/Compass/Compass.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Ui/Game/Compass/CompassAIControl.h"
#include "Vh/Ui/Game/Compass/CompassCanvas.h"
#include "Vh/Ui/Game/Compass/CompassMap.h"
#include "Vh/Ui/Game/Compass/CompassMarker.h"
#include "Vh/Ui/Game/Compass/CompassSources.h"
#include "Vh/Ui/Game/Compass/CompassTarget.h"
#include "Vh/Ui/Game/GmCam.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr float CMPS_SMOOTH_SECONDS = 0.5f;
// Height of the frame for each unit of width; the extra tenth is the strip above the disc. A width
// of 200 goes with a height of 220.
constexpr float CMPS_HEIGHT_PER_WIDTH = 1.1f;

CompassVec CmpsCameraViewDir() {
    const Coord3f dir = GmCamGetViewDir(0);
    return CompassVec{dir.x, dir.y};
}
CompassViewDirFn s_cmpsViewDir = CmpsCameraViewDir;
// Only its address matters: it marks a drag as the compass's own, and the value is never read.
const char s_cmpsDragTag = 0;

// A critically damped spring of one axis.
float CmpsSmooth(float current, float target, float& velocity, float dt) {
    // Comes to 4 per second with the half-second smoothing time. A dt of 0 gives x = 0 and e = 1,
    // so the position is returned as it was, apart from rounding.
    const float omega = 2.0f / CMPS_SMOOTH_SECONDS;
    const float x = omega * dt;
    const float e = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const float change = current - target;
    const float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * e;
    return target + (change + temp) * e;
}

}  // namespace

// Passing null brings back the camera's direction. The previous function is returned so that a
// caller can put it back later.
CompassViewDirFn CompassSetViewDir(CompassViewDirFn fn) {
    CompassViewDirFn old = s_cmpsViewDir;
    s_cmpsViewDir = fn ? fn : CmpsCameraViewDir;
    return old;
}

CCompass::CCompass(FrameId frameId)
    : m_frameId(frameId), m_armedFlag(COMPASS_FLAG_NONE), m_pendingFlag(COMPASS_FLAG_NONE) {
    // Without their art the buttons would be the graphics core's
    // placeholders: nothing to show.
    if (CompassArtPresent(COMPASS_AI_BUTTON_ART)) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(COMPASS_AI_BUTTON_ART, path);
        m_buttonImages = FrameImageListCreateFromArt(2, 7, 18, Coord2u{64, 64}, Coord2u{256, 512},
                                                     path, COMPASS_AI_BUTTON_IMAGES);
    }
}

CCompass::~CCompass() {
    delete m_canvas;
    delete m_face;
    delete m_map;
    delete m_targetLayer;
    delete m_markers;
    delete m_ai;
    if (m_buttonImages)
        HandleClose(HandleFrom(m_buttonImages));
}

// Called from every draw. The parts are made on the first call and only resized afterwards; m_map
// stands for all five, since they are created together.
void CCompass::Layout(float width, float height) {
    // The disc is square and must fit both ways: 200 x 220 gives a side of 200, while 200 x 110
    // gives only 100.
    const float side = std::min(height / CMPS_HEIGHT_PER_WIDTH, width);
    // Frame coordinates run upwards: the disc square at the bottom, the strip
    // above it for the upper part of the flag buttons.
    m_rect = CompassRect{0, 0, side, side};
    m_height = height;
    if (!m_map) {
        m_canvas = new CCompassCanvas(m_rect, m_clockMs);
        m_canvas->CreateGraphics();
        m_face = new CCompassModel(m_rect);
        m_map = new CCompassMap(m_rect);
        m_markers = new CCompassMarkers(m_rect);
        m_targetLayer = new CCompassTarget(m_frameId, m_rect);
    } else {
        m_canvas->SetRect(m_rect);
        m_face->SetRect(m_rect);
        m_map->SetRect(m_rect);
        m_markers->SetRect(m_rect);
        m_targetLayer->SetRect(m_rect);
    }
    // Checked again on each layout until something can be commanded. Once made, the control stays
    // for the life of the compass.
    if (!m_ai && CCompassAIControl::AnyCommandable()) {
        m_ai = new CCompassAIControl(side);
        m_ai->CreateModel();
    }
    if (m_ai)
        m_ai->SetSize(side, height);
}

void CCompass::Draw() {
    if (!m_map)
        return;
    if (m_ai) {
        // Collected once, so that the buttons and their tip work from the same picture of which
        // flags are placed.
        bool placed[COMPASS_FLAGS];
        for (uint32_t flag = 0; flag < COMPASS_FLAGS; ++flag)
            placed[flag] = FlagPlaced(flag);
        m_ai->Draw(m_frameId, m_height, m_buttonImages, m_armedFlag, placed);
        // A dragged flag over a marker shows the marker's name instead.
        if (!m_tipMarker)
            m_ai->UpdateTip(m_frameId, placed);
    }
    m_markers->Draw(m_frameId);
    m_canvas->Draw(m_frameId);
    m_face->Draw(m_frameId);
    m_map->Draw(m_frameId);
    m_targetLayer->Draw();
}

void CCompass::Update(float dt) {
    // MouseUp, Drop and the click timer only set this mark; the drag itself starts here. It stands
    // before the m_map check, so it does not depend on the parts.
    if (m_beginDrag) {
        // A drag under way goes on with the newly armed flag.
        if (!FrameIsDragging())
            FrameBeginDrag(m_frameId, 0, 0, 1, &s_cmpsDragTag, 0);
        Rebuild();
        m_beginDrag = false;
    }
    if (!m_map)
        return;
    const CompassSources& src = CompassGetSources();
    CompassVec position;
    // A position that is not finite is treated like a missing agent, so it cannot enter the centre
    // and spoil the smoothing from then on.
    if (const uint32_t agent = src.followedAgent(); agent && src.agentPosition(agent, &position) &&
                                                    std::isfinite(position.x) &&
                                                    std::isfinite(position.y)) {
        m_target = position;
        // The first known position is taken over directly; otherwise an observer would see the map
        // glide in from the starting value.
        if (!m_haveTarget)
            m_centre = position;
        m_haveTarget = true;
    } else if (CharMarkerView marker{};
               src.selectedMarker() && src.markerGet(src.selectedMarker(), &marker) &&
               std::isfinite(marker.point.x) && std::isfinite(marker.point.y)) {
        // The followed agent is gone: the watched marker is the centre.
        m_target = CompassVec{marker.point.x, marker.point.y};
        if (!m_haveTarget)
            m_centre = m_target;
        m_haveTarget = true;
    }
    // Only an observer's view glides. In the other case the centre follows at once and the
    // velocity is zeroed, so later smoothing starts from rest.
    if (src.observer()) {
        m_centre.x = CmpsSmooth(m_centre.x, m_target.x, m_velocity.x, dt);
        m_centre.y = CmpsSmooth(m_centre.y, m_target.y, m_velocity.y, dt);
    } else {
        m_centre = m_target;
        m_velocity = CompassVec{0, 0};
    }
    const CompassVec dir = s_cmpsViewDir();
    const float len2 = dir.x * dir.x + dir.y * dir.y;
    // When the camera looks almost straight up or down, the flat part of its direction is too
    // short to give a heading, and the last facing is kept. The limit is a length of about 0.03; a
    // NaN fails the comparison too.
    if (len2 > 0.001f && std::isfinite(len2)) {
        const float len = std::sqrt(len2);
        m_facing = CompassVec{dir.x / len, dir.y / len};
    }
    // The fixed setting stops the map from turning, but m_facing is still kept up to date for the
    // target layer.
    m_rotation = src.prefFlag(COMPASS_PREF_FLAG_FIXED) ? CompassVec{0, 1} : m_facing;
    // Rounded to whole milliseconds: 0.0166 s adds 17. A negative dt adds nothing, so the clock
    // does not run back.
    m_clockMs += uint32_t(std::lround(std::max(dt, 0.0f) * 1000.0f));
    m_canvas->SetVisible(FrameIsVisible(m_frameId));
    m_canvas->Update(m_centre, m_rotation, m_clockMs);
    if (m_canvas->TakeContentChanged())
        Rebuild();
    m_face->Update(m_rotation);
    m_map->Update(m_centre, m_rotation);
    m_targetLayer->Update(m_centre, m_rotation, m_facing, dt);
    m_markers->Update(m_centre, m_rotation);
}

void CCompass::Rebuild() {
    FrameContentClear(m_frameId);
}

// False until the first layout. The flag buttons are tested as well as the disc because they reach
// outside it.
bool CCompass::Hits(CompassVec point) const {
    if (!m_map)
        return false;
    return (m_ai && m_ai->OnRing(AiPoint(point))) || CompassCanvasInDisc(m_rect, point);
}

bool CCompass::AnyPlaced() const {
    return m_canvas && m_canvas->AnyFlagPlaced();
}

bool CCompass::FlagPlaced(uint32_t flag) const {
    return m_canvas && m_canvas->FlagPlaced(flag);
}

// Leaves any drag and any pending flag alone; callers that need those ended do it themselves.
void CCompass::Disarm() {
    m_armedFlag = COMPASS_FLAG_NONE;
    Rebuild();
}

// Tells a single command from a double one. The first only records the flag and starts the timer;
// if the timer runs out, OnClickTimer arms or disarms. The same flag again before that is the
// double command, which takes a placed flag off the map.
void CCompass::ArmByCommand(uint32_t flag) {
    // A number outside the flags is the request to cancel: an armed flag is put down and its drag
    // ended.
    if (flag >= COMPASS_FLAGS) {
        FrameKillTimer(m_frameId, COMPASS_CLICK_TIMER);
        if (m_armedFlag != COMPASS_FLAG_NONE) {
            Disarm();
            if (FrameIsDragging())
                FrameEndDrag();
            m_pendingFlag = COMPASS_FLAG_NONE;
        }
        return;
    }
    if (!CCompassAIControl::IsFlagAvailable(flag))
        return;
    FrameKillTimer(m_frameId, COMPASS_CLICK_TIMER);
    if (flag == m_pendingFlag) {
        if (FlagPlaced(flag)) {
            m_canvas->ClearFlags(flag);
            Disarm();
            if (FrameIsDragging())
                FrameEndDrag();
        }
        m_pendingFlag = COMPASS_FLAG_NONE;
        return;
    }
    // The timer was stopped above, so a different flag gets the full waiting time and replaces the
    // one that was pending.
    FrameSetTimer(m_frameId, COMPASS_CLICK_TIMER, COMPASS_CLICK_SECONDS);
    m_pendingFlag = flag;
}

void CCompass::OnClickTimer() {
    if (m_pendingFlag == COMPASS_FLAG_NONE)
        return;
    // Works as a toggle: the flag that is already armed is put down, any other is armed. If one
    // was armed before, its drag goes on with the new flag, so no new drag is asked for.
    if (m_armedFlag == m_pendingFlag) {
        Disarm();
        if (FrameIsDragging())
            FrameEndDrag();
    } else {
        if (m_armedFlag == COMPASS_FLAG_NONE)
            m_beginDrag = true;
        m_armedFlag = m_pendingFlag;
    }
    m_pendingFlag = COMPASS_FLAG_NONE;
}

void CCompass::ClearAllFlags() {
    // COMPASS_FLAG_NONE given to ClearFlags stands for every flag, here and in the other callers.
    if (m_canvas)
        m_canvas->ClearFlags(COMPASS_FLAG_NONE);
    Disarm();
    if (FrameIsDragging())
        FrameEndDrag();
}

void CCompass::MouseDown(CompassVec point) {
    // A press on a flag button must not start a stroke on the disc beneath; the button acts when
    // the mouse is released.
    if (m_ai && m_ai->OnRing(AiPoint(point)))
        return;
    if (m_canvas && CompassCanvasInDisc(m_rect, point))
        m_canvas->OnPress(point, false, m_armedFlag, m_clockMs);
}

void CCompass::MouseMove(CompassVec point) {
    if (m_ai && m_ai->Hover(AiPoint(point), AnyPlaced()))
        Rebuild();
    // No disc test here: a stroke that has begun goes on even if the pointer leaves the disc.
    if (m_canvas && m_canvas->IsDrawing())
        m_canvas->ExtendStroke(point, m_clockMs);
}

void CCompass::MouseUp(CompassVec point) {
    // A click by hand overrides a command still waiting for its timer.
    m_pendingFlag = COMPASS_FLAG_NONE;
    FrameKillTimer(m_frameId, COMPASS_CLICK_TIMER);
    if (m_ai) {
        bool onClear = false, notAvailable = false;
        const uint32_t button = m_ai->HitTest(AiPoint(point), AnyPlaced(), &onClear, &notAvailable);
        // The order matters: an unavailable button disarms, the clear button removes all flags, a
        // point off the buttons ends the drag, and only then is the button taken as the flag to
        // arm.
        if (notAvailable) {
            m_armedFlag = COMPASS_FLAG_NONE;
        } else if (onClear) {
            // Needs no null check: the control is only created in Layout, after the canvas.
            m_canvas->ClearFlags(COMPASS_FLAG_NONE);
            m_armedFlag = COMPASS_FLAG_NONE;
        } else if (button == COMPASS_AI_NONE) {
            if (FrameIsDragging())
                FrameEndDrag();
            m_armedFlag = COMPASS_FLAG_NONE;
        } else {
            if (m_armedFlag == COMPASS_FLAG_NONE)
                m_beginDrag = true;
            m_armedFlag = button;
        }
        Rebuild();
    }
    if (m_canvas && m_canvas->IsDrawing())
        m_canvas->EndStroke(point);
}

void CCompass::DragOver(CompassVec point) {
    if (m_ai && m_ai->Hover(AiPoint(point), AnyPlaced()))
        Rebuild();
    if (!m_markers)
        return;
    CompassVec disc{0, 0};
    const uint32_t marker = m_markers->HitTest(point, &disc);
    m_markers->SetHighlight(marker);
    // Drag messages keep coming while the pointer rests, so the tip is only rebuilt when the
    // marker under it changes. A marker without a name is remembered too and not looked up again
    // on each move.
    if (marker == m_tipMarker)
        return;
    m_tipMarker = marker;
    CharMarkerView view{};
    if (!marker || !CompassGetSources().markerGet(marker, &view) || !view.name || !*view.name) {
        FrameClearTip(m_frameId);
        return;
    }
    // The size is passed in bytes and includes the terminator: a name of four characters gives 5 *
    // 2 = 10.
    const size_t chars = std::char_traits<char16_t>::length(view.name) + 1;
    FrameSetTip(m_frameId, 0, UiTipTextProc, view.name, uint32_t(chars * sizeof(char16_t)));
    // Beside the marker, away from the screen's nearer edges.
    float frame[4] = {0, 0, 0, 0}, client[4], clip[4], screen[2] = {0, 0};
    FrameGetRects(m_frameId, frame, client, clip);
    FrameGetScreenExtent(screen);
    const bool right = (frame[0] + frame[2]) / 2 > screen[0] / 2;
    const bool upper = (frame[1] + frame[3]) / 2 > screen[1] / 2;
    // Gives 12 in the right half of the screen and 10 in the left; the upper half takes off 7,
    // which leaves 5 and 3.
    uint32_t alignment = right ? 12 : 10;
    if (upper)
        alignment -= 7;
    // The vertical offset counts from the top of the frame, while disc.y counts from the bottom:
    // at 100 in a frame 220 high it is -120, then 12 more in either direction.
    const float offset[2] = {disc.x + (right ? -12.0f : 12.0f),
                             disc.y - m_height + (upper ? -12.0f : 12.0f)};
    FrameSetTipPlacement(m_frameId, 3, alignment, offset);
}

void CCompass::ForgetTip() {
    if (m_markers)
        m_markers->SetHighlight(0);
    // Clears the tip only if a marker set it, so that a tip belonging to the flag buttons is left
    // alone.
    if (m_tipMarker) {
        m_tipMarker = 0;
        FrameClearTip(m_frameId);
    }
}

// Goes through the cases by priority: unavailable button, clearing drop, clear button, flag
// button, marker, open disc. All but the switch to another flag end with nothing armed.
void CCompass::Drop(CompassVec point, uint32_t eventFlags) {
    bool onClear = false, notAvailable = false;
    const uint32_t button =
        m_ai ? m_ai->HitTest(AiPoint(point), AnyPlaced(), &onClear, &notAvailable)
             : COMPASS_AI_NONE;
    if (notAvailable) {
        Disarm();
        return;
    }
    if (eventFlags & COMPASS_DROP_CLEARS) {
        // The flag of the button under the point, or every flag.
        if (m_canvas)
            m_canvas->ClearFlags(button < COMPASS_FLAGS ? button : COMPASS_FLAG_NONE);
        Disarm();
        return;
    }
    if (onClear) {
        if (m_canvas)
            m_canvas->ClearFlags(COMPASS_FLAG_NONE);
        Disarm();
        return;
    }
    if (button != COMPASS_AI_NONE) {
        // Dropping the flag on its own button puts it back.
        if (button == m_armedFlag) {
            Disarm();
            return;
        }
        // Another flag: the drag goes on with it.
        m_beginDrag = true;
        m_armedFlag = button;
        Rebuild();
        return;
    }
    CharMarkerView marker{};
    // Over a marker the flag goes to the marker's own world position and plane, which is more
    // exact than the point under the pointer.
    if (const uint32_t id = m_markers ? m_markers->HitTest(point, nullptr) : 0;
        id && CompassGetSources().markerGet(id, &marker)) {
        if (m_armedFlag != COMPASS_FLAG_NONE && m_canvas)
            m_canvas->PlaceFlagAtPosition(m_armedFlag, marker.point.x, marker.point.y,
                                          marker.point.plane);
    } else if (m_canvas && CompassCanvasInDisc(m_rect, point)) {
        m_canvas->OnPress(point, true, m_armedFlag, m_clockMs);
    }
    Disarm();
}

void CCompass::DragFeedback(bool accepted) {
    uint32_t art = COMPASS_CURSOR_ART[0];
    // Flags from 4 upwards share the cursor at index 1, and with no flag armed index 0 is used. A
    // refusal overrides either choice.
    if (m_armedFlag < COMPASS_FLAGS)
        art = COMPASS_CURSOR_ART[m_armedFlag < 4 ? m_armedFlag : 1];
    if (!accepted)
        art = COMPASS_CURSOR_REFUSED;
    // Called on every drag move, so the cursor is only set when the art really changes.
    if (art == m_cursorArt)
        return;
    m_cursorArt = art;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    const uint32_t hotSpot[2] = {0, 0};
    FrameSetCursorArt(m_frameId, path, hotSpot);
}

void CCompass::DragEnded(bool accepted) {
    ForgetTip();
    if (m_cursorArt) {
        FrameClearCursor(m_frameId);
        // Zero means no cursor is set; without this the next drag with the same art would be taken
        // as unchanged and get no cursor.
        m_cursorArt = 0;
    }
    // After an accepted drop the armed flag is left as it is, because Drop has settled it and may
    // just have armed another.
    if (!accepted)
        Disarm();
}

// Returns true for each message that belongs to the markers or the target layer, even if that
// layer does not exist yet. False lets CompassFrameProc try the canvas messages.
bool CCompass::OnLayerMsg(uint32_t uiMsg, uintptr_t p1) {
    switch (uiMsg) {
        case CHAR_UI_MAP_EXPLORED:
            if (m_markers)
                m_markers->RefreshVisibility();
            return true;
        case CHAR_UI_MARKER:
            if (m_markers)
                m_markers->Add(uint32_t(p1));
            return true;
        case CHAR_UI_QUEST_ACTIVE_NONE:
            if (m_targetLayer)
                m_targetLayer->ClearQuest();
            return true;
        case CHAR_UI_QUEST_REMOVED:
            // Only the quest now shown is cleared; the removal of another one leaves the marker in
            // place.
            if (m_targetLayer && p1 &&
                m_targetLayer->GetQuest() == int32_t(*reinterpret_cast<const uint32_t*>(p1)))
                m_targetLayer->ClearQuest();
            return true;
        case CHAR_UI_QUEST_ADDED:
        case CHAR_UI_QUEST_ACTIVE:
        case CHAR_UI_QUEST_ACTIVE_MARKER:
        case CHAR_UI_QUEST_MARKER: {
            const auto* quest = reinterpret_cast<const CharUiQuest*>(p1);
            if (!m_targetLayer || !quest)
                return true;
            // Only the active quest's marker shows, when there is one.
            uint32_t active = 0;
            CompassVec activePos{0, 0};
            if (CompassGetSources().activeQuest(&active, &activePos) && active != quest->id)
                return true;
            const float x = quest->point.x, y = quest->point.y;
            // Positive infinity in both coordinates means that the quest has no place on the map,
            // so the marker is removed instead of being moved there.
            if (std::isinf(x) && x > 0 && std::isinf(y) && y > 0)
                m_targetLayer->ClearQuest();
            else
                m_targetLayer->SetQuest(quest->id, CompassVec{x, y}, true);
            return true;
        }
        default:
            return false;
    }
}

bool CCompass::FlagAtPosition(float x, float y, uint32_t plane) {
    if (m_armedFlag == COMPASS_FLAG_NONE)
        return false;
    if (m_canvas)
        m_canvas->PlaceFlagAtPosition(m_armedFlag, x, y, plane);
    Disarm();
    return true;
}

uint32_t CompassFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Null before the create message and again after destroy; messages arriving then go to the
    // default procedure.
    auto* compass = reinterpret_cast<CCompass*>(*hdr->param);
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!compass, "a compass frame is created once");
            compass = new CCompass(frameId);
            *hdr->param = reinterpret_cast<uintptr_t>(compass);
            static constexpr uint32_t kUiMsgs[] = {
                CHAR_UI_MINIMAP_DRAWING, CHAR_UI_MINIMAP_PING,  CHAR_UI_HERO_FLAG_POINT,
                CHAR_UI_MAP_POINT,       CHAR_UI_MAP_EXPLORED,  CHAR_UI_MARKER,
                CHAR_UI_QUEST_ADDED,     CHAR_UI_QUEST_ACTIVE,  CHAR_UI_QUEST_ACTIVE_MARKER,
                CHAR_UI_QUEST_MARKER,    CHAR_UI_QUEST_REMOVED, CHAR_UI_QUEST_ACTIVE_NONE};
            for (uint32_t msg : kUiMsgs)
                FrameRegisterMsg(frameId, FRAME_MSG_GAME + msg);
            FrameRegisterMsg(frameId, FRAME_MSG_PREPARE);
            FrameSetMouseFlags(frameId, 8, 0);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete compass;
            *hdr->param = 0;
            return 0;
        default:
            break;
    }
    if (!compass)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW: {
            float size[2] = {0, 0};
            FrameGetPlacement(frameId, nullptr, size, nullptr, nullptr);
            if (size[0] > 0 && size[1] > 0) {
                compass->Layout(size[0], size[1]);
                compass->Draw();
                // Hands the parts their centre and rotation straight after they are made. The zero
                // keeps the clock and the smoothing from moving on because of a redraw.
                compass->Update(0);
            }
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            if (!calc || !calc->outSize)
                return 0;
            const float w = calc->availableWidth, h = calc->availableHeight;
            // Gives the largest 1 to 1.1 shape that fits. An area of 200 x 110 is short and yields
            // 100 x 110; one of 200 x 300 is tall and yields 200 x 220.
            if (h < CMPS_HEIGHT_PER_WIDTH * w) {
                calc->outSize[0] = h / CMPS_HEIGHT_PER_WIDTH;
                calc->outSize[1] = h;
            } else if (w < h / CMPS_HEIGHT_PER_WIDTH) {
                calc->outSize[0] = w;
                calc->outSize[1] = CMPS_HEIGHT_PER_WIDTH * w;
            } else {
                calc->outSize[0] = w;
                calc->outSize[1] = h;
            }
            return 0;
        }
        case FRAME_MSG_HIT_TEST_CLIENT: {
            // Only the disc and the flag buttons take the pointer; the
            // corners let it through to the world.
            const auto* test = reinterpret_cast<const FrameMsgHitTest*>(p1);
            if (test && test->result)
                *test->result = compass->Hits(CompassVec{test->x, test->y});
            return 0;
        }
        case FRAME_MSG_PREPARE:
            compass->Update(p1 ? *reinterpret_cast<const float*>(p1) : 0.0f);
            return 0;
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_MOVE:
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (!mouse || !std::isfinite(mouse->x) || !std::isfinite(mouse->y))
                return 0;
            const CompassVec point{mouse->x, mouse->y};
            // Only the press is limited to the left button; a release of any button reaches
            // MouseUp.
            if (hdr->msgId == FRAME_MSG_MOUSE_DOWN && mouse->button == 0)
                compass->MouseDown(point);
            else if (hdr->msgId == FRAME_MSG_MOUSE_MOVE)
                compass->MouseMove(point);
            else if (hdr->msgId == FRAME_MSG_MOUSE_UP)
                compass->MouseUp(point);
            return 0;
        }
        case FRAME_MSG_DRAG_OVER:
        case FRAME_MSG_DROP: {
            const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
            // Drags begun elsewhere in the interface carry another tag and are ignored, as are
            // points that are not finite.
            if (!drag || drag->data != &s_cmpsDragTag || !std::isfinite(drag->x) ||
                !std::isfinite(drag->y))
                return 0;
            if (hdr->msgId == FRAME_MSG_DROP) {
                compass->Drop(CompassVec{drag->x, drag->y}, drag->doubleClick);
            } else {
                // Writing 1 accepts the drag over the whole frame; Drop decides later what the
                // point means.
                if (drag->result)
                    *reinterpret_cast<uint32_t*>(drag->result) = 1;
                compass->DragOver(CompassVec{drag->x, drag->y});
            }
            return 0;
        }
        case FRAME_MSG_DRAG_TARGET:
            if (!p1)
                compass->ForgetTip();
            return 0;
        case FRAME_MSG_MOUSE_FOCUS:
            // When the pointer leaves, no further move arrives to undo the highlight, so it is
            // reset here and the content is built again.
            if (!p1 && compass->AIControl()) {
                compass->AIControl()->ResetHover();
                FrameContentClear(frameId);
            }
            return 0;
        case FRAME_MSG_DRAG_MOVE: {
            const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
            if (drag && drag->data == &s_cmpsDragTag)
                compass->DragFeedback(drag->result != 0);
            return 0;
        }
        case FRAME_MSG_DRAG_END: {
            const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
            if (drag && drag->data == &s_cmpsDragTag)
                compass->DragEnded(drag->result != 0);
            return 0;
        }
        case FRAME_MSG_TIMER: {
            const auto* timer = reinterpret_cast<const FrameMsgTimer*>(p1);
            if (timer && timer->code == COMPASS_CLICK_TIMER)
                compass->OnClickTimer();
            return 0;
        }
        case COMPASS_MSG_FLAG_AT_POSITION: {
            const auto* point = reinterpret_cast<const AgentPoint*>(p1);
            if (point)
                compass->FlagAtPosition(point->x, point->y, point->plane);
            return 0;
        }
        case COMPASS_MSG_IS_ARMED:
        case COMPASS_MSG_FLAG_AT_SCREEN_POINT:
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = compass->ArmedFlag() != COMPASS_FLAG_NONE;
            return 0;
        case COMPASS_MSG_SHOW_PATH: {
            const auto* path = reinterpret_cast<const CompassPath*>(p1);
            if (path && compass->Canvas())
                compass->Canvas()->ShowPath(path->count, path->points, 0);
            return 0;
        }
        case COMPASS_MSG_GET_OBJECT:
            if (p2)
                *reinterpret_cast<CCompass**>(p2) = compass;
            return 0;
        case COMPASS_MSG_ARM_FLAG:
            compass->ArmByCommand(uint32_t(p1));
            return 0;
        case COMPASS_MSG_CLEAR_FLAGS:
            compass->ClearAllFlags();
            return 0;
        case COMPASS_MSG_GET_ARMED_FLAG:
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = compass->ArmedFlag();
            return 0;
        case COMPASS_MSG_IS_FLAG_PLACED:
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = compass->FlagPlaced(uint32_t(p1));
            return 0;
        default:
            break;
    }
    // Game messages are offered to the layers first, and only those left over reach the canvas
    // cases below, which need both a canvas and a payload.
    if (hdr->msgId >= FRAME_MSG_GAME && compass->OnLayerMsg(hdr->msgId - FRAME_MSG_GAME, p1))
        return 0;
    CCompassCanvas* canvas = compass->Canvas();
    if (hdr->msgId >= FRAME_MSG_GAME && canvas && p1) {
        switch (hdr->msgId - FRAME_MSG_GAME) {
            case CHAR_UI_MINIMAP_DRAWING: {
                const auto* drawing = reinterpret_cast<const CharUiMinimapDrawing*>(p1);
                canvas->ReceiveStroke(drawing->a, drawing->value, drawing->count, drawing->points,
                                      compass->ClockMs());
                return 0;
            }
            case CHAR_UI_MINIMAP_PING: {
                const auto* ping = reinterpret_cast<const CharUiMinimapPing*>(p1);
                canvas->ReceivePing(ping->x, ping->y, ping->value);
                return 0;
            }
            case CHAR_UI_HERO_FLAG_POINT: {
                const auto* flag = reinterpret_cast<const CharUiHeroPoint*>(p1);
                // Agent 0 is skipped because SetFlag uses 0 for the flag of CHAR_UI_MAP_POINT
                // below.
                if (flag->agent)
                    canvas->SetFlag(flag->agent, flag->point.x, flag->point.y, flag->point.plane);
                FrameContentClear(frameId);
                return 0;
            }
            case CHAR_UI_MAP_POINT: {
                const auto* point = reinterpret_cast<const AgentPoint*>(p1);
                canvas->SetFlag(0, point->x, point->y, point->plane);
                FrameContentClear(frameId);
                return 0;
            }
            default:
                break;
        }
    }
    return FrameDefProc(hdr, p1, p2);
}

void CompassPlaceDefault(FrameId frameId) {
    const float w = COMPASS_DEFAULT_WIDTH, h = CMPS_HEIGHT_PER_WIDTH * COMPASS_DEFAULT_WIDTH;
    const float inset = COMPASS_DEFAULT_INSET;
    // Far edges only: both values are distances from the right and top edge.
    const FramePosition position{FRAME_POS_RIGHT | FRAME_POS_TOP, inset + w, inset + h, inset,
                                 inset};
    FrameSetPosition(frameId, &position);
}

const void* CompassDragTag() {
    return &s_cmpsDragTag;
}

CCompass* CompassGet(FrameId frameId) {
    if (!frameId)
        return nullptr;
    CCompass* compass = nullptr;
    // The answer comes back through the pointer. If the frame has no compass in its slot, nothing
    // is written and the result stays null.
    FrameSendMsg(frameId, COMPASS_MSG_GET_OBJECT, 0, reinterpret_cast<uintptr_t>(&compass));
    return compass;
}

void GmGetDefaultMarkerArt(uint32_t /*reserved*/, const uint32_t** art, uint32_t* count) {
    *art = nullptr;
    *count = 0;
}
