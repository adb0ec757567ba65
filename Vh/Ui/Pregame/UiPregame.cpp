// The pre-game screen (see UiPregame.h).
#include "Vh/Ui/Pregame/UiPregame.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlAnimate.h"
#include "Engine/Model/MdlMaterial.h"
#include "Engine/Sound/Snd.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Download/Download.h"
#include "Vh/Mission/Cli/MissionSummary.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Account/ActFrLogin.h"
#include "Vh/Ui/Char/UiChModel.h"
#include "Vh/Ui/Char/UiChSelect.h"
#include "Vh/Ui/Char/UiChSummary.h"
#include "Vh/Ui/Pregame/CharTypeChoice.h"
#include "Vh/Ui/Pregame/PreEnvironment.h"
#include "Vh/Ui/Pregame/PreMath.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiCharModel.h"
#include "Vh/Ui/UiGame.h"
#include "Vh/Ui/UiGameWindows.h"
#include "Vh/Ui/UiRoot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// As an unsigned value this is larger than any slot count, so a plain "index < Count()" test
// rejects it along with stale indices. MeasuredModel, CreationModel and ShowActive depend on that
// instead of testing for NONE separately.
constexpr uint32_t NONE = uint32_t(-1);
constexpr float FOV_DEFAULT = 1.3089970f;  // 75 degrees
constexpr float FOV_CLOSE = 0.87266469f;   // 50 degrees
constexpr float PITCH_SELECT = 0.019005800f;
constexpr float DISTANCE_DEFAULT = 100.0f;
constexpr float DISTANCE_WIDE = 120.00001f;
constexpr float DISTANCE_CLOSE = 85.0f;
constexpr Coord2f LOOK_OFFSET_LOGIN = {-50.0f, 75.0f};
constexpr Coord2f LOOK_OFFSET_FOCUS = {0.0f, 35.0f};
constexpr float HEIGHT_DEFAULT = 70.0f;
constexpr float CAMERA_FOCUS_HEIGHT = 35.0f;
constexpr float CAMERA_FAR = 48000.0f;
// World z grows downward, so a height above the ground is subtracted from z throughout this code:
// a point 70 units above the place p is at p.z - 70.
constexpr Coord3f CAMERA_UP = {0, 0, -1};
constexpr float WIDE_SPAN_SHARE = 0.8f;
// Pitch limits in radians, about -14 and +54 degrees. A positive pitch lifts the eye above the
// point it looks at; a negative one lowers it.
constexpr float PITCH_MIN = -0.24504423f;
constexpr float PITCH_MAX = 0.94247788f;
// The distances set by the camera modes (85, 100 and about 120) all lie within these zoom limits,
// so the first zoom after a mode change starts from a legal value and does not jump.
constexpr float DISTANCE_MIN = 85.0f;
constexpr float DISTANCE_MAX = 250.0f;
// Radians per unit of relative mouse movement, 0.08 degrees: a drag of 100 units turns the camera
// by 8 degrees.
constexpr float DRAG_RADIANS = 0.0013962634f;
constexpr float DRAG_ZOOM = 750.0f;
constexpr float WHEEL_NOTCH = 120.0f;
constexpr float WHEEL_ZOOM = 13.75f;
// Radians per unit of the frame step. A full turn of the login camera takes about 628 units.
constexpr float LOGIN_TURN = 0.01f;
constexpr float PI_F = 3.14159265f;
constexpr uint32_t MOUSE_HELD_1 = 0x2;
constexpr uint32_t MOUSE_HELD_2 = 0x4;
// What each camera mode lets the mouse move.
constexpr uint32_t CAMERA_INPUT_ELEVATION = 1;
constexpr uint32_t CAMERA_INPUT_HEADING = 2;
constexpr uint32_t CAMERA_INPUT_ZOOM = 4;
// Indexed by cameraMode without a bounds check. SetCameraMode refuses unknown modes before storing
// them, which keeps the index in range; a new mode needs an entry here as well as a case there.
// The login entry is zero, so the mouse moves nothing during the login and the type choice.
constexpr uint32_t CAMERA_INPUT[4] = {
    0, CAMERA_INPUT_HEADING, CAMERA_INPUT_ELEVATION | CAMERA_INPUT_HEADING | CAMERA_INPUT_ZOOM,
    CAMERA_INPUT_ELEVATION | CAMERA_INPUT_HEADING | CAMERA_INPUT_ZOOM};
constexpr uint32_t IDLE_SEQUENCE_SLOT = 1;
constexpr uint32_t IDLE_SEQUENCE = 0x8985fc38;
constexpr uint32_t STARTER_DYE = 14;
// The chapter a starter outfit falls back to.
constexpr uint32_t STARTER_CHAPTER = 1;
constexpr uint32_t KEY_FIRST = 28;  // ..31, the selection's arrow keys
constexpr uint32_t KEY_LAST = 31;
constexpr uint32_t KEY_FLAGS = FRAME_KEY_ANY_MODIFIERS;
constexpr uint32_t MOUSE_FLAGS = 38;
constexpr uint32_t CHILD_STYLE = 128;
constexpr uint32_t UI_MSG_LEAVE_REQUEST = FRAME_MSG_GAME + 0x176;
constexpr uint32_t COMPOSITE_TYPE_HIDDEN_A = 17;
constexpr uint32_t COMPOSITE_TYPE_HIDDEN_B = 19;
// The appearance slot that holds the primary profession, and the one whose
// value of 3 or more makes the appearance unusable for a preview.
constexpr uint32_t APPEARANCE_SLOT_PROFESSION = 3;
constexpr uint32_t APPEARANCE_SLOT_KIND = 4;
constexpr uint32_t APPEARANCE_KINDS = 3;

// One entry per slot of the selection, at the same index. The entry holds a reference to its model
// and must release it. A null model marks the slot as free for a new character, and an empty name
// keeps FindSlot from matching it.
struct CharSlot {
    CUiChSummary summary;
    CUiChModel* model = nullptr;
    char16_t name[CHSELECT_NAME_CHARS + 1] = {};
};

// A slot whose model wears the starter outfit until its own equipment files arrive. The node keeps
// an index, so it must be removed before that slot loses or replaces its model: OnTimer asserts
// that the model exists.
struct DeferredSlot {
    uint32_t slot;
    TLink<DeferredSlot> link;
};

struct CUiPregame {
    // Current and target start out equal, so the camera is at rest on the first frame and does not
    // glide in from the springs' own defaults.
    explicit CUiPregame(FrameId frame) : frameId(frame) {
        lookOffset.current = lookOffset.target = LOOK_OFFSET_LOGIN;
        distance.current = distance.target = DISTANCE_DEFAULT;
        fov.current = fov.target = FOV_DEFAULT;
    }

    FrameId frameId;
    int32_t chapter = -1;  // none loaded yet
    CSmoothDamp pitch;
    int32_t cameraMode = PREGAME_CAM_LOGIN;
    Coord3f eye = {0, 0, 0};
    Coord3f lookAt = {0, 0, 0};
    CSmoothDamp2 lookOffset;
    CSmoothDamp distance;
    CSmoothDamp fov;
    // The height that the current framing was computed for. AdvanceSprings compares a fresh
    // measurement with it to decide whether to frame again.
    float modelHeight = HEIGHT_DEFAULT;
    float heightA = HEIGHT_DEFAULT;
    float heightB = HEIGHT_DEFAULT;
    CSmoothDamp yaw;
    // Scratch list, refilled and emptied within one AdvanceSprings call; it carries nothing from
    // one frame to the next.
    TArray<HGrModel> drawList{64};
    // The slot whose model is being created, from CreateBegin to CreateEnd, and NONE otherwise.
    uint32_t m_charCreation = NONE;
    uint32_t focusSlot = NONE;
    // The focus that ShowActive puts aside when it hides the selection and restores when it shows
    // it again.
    uint32_t savedFocusSlot = NONE;
    TArray<CharSlot> m_charSlots{2};
    // The slot the selection asked to fill, set by BeginCreation. CreateEnd leaves it set, so
    // going back to the type choice and starting again fills the same slot.
    uint32_t m_createSlot = NONE;
    TList<DeferredSlot> m_listDeferred{&DeferredSlot::link};
    // Owned reference, released when SelectScene changes the chapter and when the screen is
    // destroyed.
    CPreEnvironment* scene = nullptr;
};

// The single screen, non-null from PregameOnCreate to PregameOnDestroy. The helpers in this
// namespace dereference it unchecked, so each entry point from outside has to test it first.
CUiPregame* s_scene = nullptr;
// Optional replacements for the services below. Each hook may be null on its own, and then the
// real service is used. The pointer is kept as given, so the table must stay alive while it is
// set.
const UiPregameHost* s_pregameHost = nullptr;

// --- Services

void Request(unsigned count, const uint32_t* ids, uint32_t flags) {
    // The fallback tags its downloads with an owner so that PregameOnDestroy can cancel them
    // together. Requests that went through the host are not cancelled there.
    if (s_pregameHost && s_pregameHost->request)
        s_pregameHost->request(count, ids, flags);
    else
        DownloadRequestOwned(count, ids, flags, PREGAME_DOWNLOAD_OWNER);
}

void PlayFile(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    if (s_pregameHost && s_pregameHost->play)
        s_pregameHost->play(path, flags);
    else
        SndPlay(path, flags);
}

bool IsItem(uint32_t compositeId) {
    return s_pregameHost && s_pregameHost->isItem ? s_pregameHost->isItem(compositeId)
                                                  : CompositeIsItem(compositeId);
}

void Manifest(uint32_t count, const uint32_t* ids, TArray<uint32_t>* files) {
    if (s_pregameHost && s_pregameHost->manifest)
        s_pregameHost->manifest(count, ids, files);
    else
        CompositeManifestOf(count, ids, files);
}

bool FilePresent(uint32_t fileId) {
    // Without a default archive every file counts as absent: equipment stays deferred and the
    // music timer keeps asking.
    if (!FileArchiveHasDefault())
        return false;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return FileExistsPath(nullptr, path);
}

// A child on its way out counts as gone. PregameGetState and the guards in SelectScene and
// CreateEnd read the screen's state from its children, so a panel destroyed a moment ago must not
// be found again.
FrameId PregameChild(uint32_t code) {
    const FrameId child = FrameGetChild(s_scene->frameId, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

void PregameDestroyChild(uint32_t code) {
    if (const FrameId child = FrameGetChild(s_scene->frameId, code))
        FrameDestroy(child);
}

// --- The scene and the camera

// Where the characters stand: the scene's placement (every preview at the
// same place; the scene shows the focused one).
Coord3f ScenePlacement(Coord3f* facing) {
    Coord3f position{0, 0, 0};
    Coord3f direction{0, 1, 0};
    if (s_scene->scene)
        s_scene->scene->GetPlacement(&position, &direction);
    // A scene without a direction for its place: the characters face ahead.
    if (direction.x == 0 && direction.y == 0 && direction.z == 0)
        direction = Coord3f{0, 1, 0};
    if (facing)
        *facing = direction;
    return position;
}

bool SceneHasFixedCamera() {
    return s_scene->scene && s_scene->scene->HasFixedCamera();
}

// Shared by the three places that set a projection, so that what VisibleSpan and CreationExtent
// measure agrees with what RenderScene draws. A scene with a fixed camera overrides the old
// field-of-view parameter.
uint32_t PerspectiveFlags() {
    if (SceneHasFixedCamera())
        return 1;
    return ParamGetFlag(PARAM_FLAG_OLDFOV) ? 0 : 2;
}

// A null model takes the focus away from the scene but leaves the current model alone. Clear the
// focus before releasing a focused model, so that the scene is not left pointing at it.
void SceneFocus(CUiChModel* model) {
    if (model)
        model->MakeCurrent();
    if (s_scene->scene)
        s_scene->scene->SetFocusModel(model);
}

// The orbit around the character's place from the springs' targets or
// their current values.
void CameraOrbit(bool useTargets, Coord3f* eye, Coord3f* lookAt) {
    // The look point is the place raised by offset.y and moved by offset.x along the heading; the
    // eye stands off from it by the distance. With the place at the origin, yaw and pitch 0,
    // distance 100 and the login offset (-50, 75), the look point is (0, -50, -75) and the eye (0,
    // 50, -75), so the character is in front of the look point and below it.
    const CUiPregame& s = *s_scene;
    const float pitch = useTargets ? s.pitch.target : s.pitch.current;
    const float distance = useTargets ? s.distance.target : s.distance.current;
    const float yaw = useTargets ? s.yaw.target : s.yaw.current;
    const Coord2f offset = useTargets ? s.lookOffset.target : s.lookOffset.current;
    const Coord3f p = ScenePlacement(nullptr);
    *lookAt =
        Coord3f{p.x + offset.x * std::sin(yaw), p.y + offset.x * std::cos(yaw), p.z - offset.y};
    *eye = Coord3f{lookAt->x + distance * std::sin(yaw) * std::cos(pitch),
                   lookAt->y + distance * std::cos(yaw) * std::cos(pitch),
                   lookAt->z - distance * std::sin(pitch)};
}

// This overwrites the view matrix, so callers push the view and projection stacks first and pop
// them afterwards.
void LoadView(const Coord3f& eye, const Coord3f& lookAt) {
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, lookAt, CAMERA_UP);
}

// The focused slot takes precedence over the one being created. If the focused slot has no model
// the answer is null, even while a creation model exists.
CUiChModel* MeasuredModel() {
    const CUiPregame& s = *s_scene;
    const uint32_t slot = s.focusSlot != NONE ? s.focusSlot : s.m_charCreation;
    return slot < s.m_charSlots.Count() ? s.m_charSlots[slot].model : nullptr;
}

// The visible height at the character's place, from the screen's bottom to
// its top, seen from the orbit's targets.
float VisibleSpan() {
    // Unprojects the bottom and top centre of the screen, carries both points on along their view
    // rays by the horizontal distance to the character, and takes the difference in z. Since z
    // grows downward, bottom minus top is positive. The targets are used, not the current values,
    // so the result does not change while the camera glides. Without a device the span is 0.
    CUiPregame& s = *s_scene;
    if (!GrDeviceExists())
        return 0;
    Coord3f eye;
    Coord3f lookAt;
    CameraOrbit(true, &eye, &lookAt);
    const Coord3f p = ScenePlacement(nullptr);
    // The matrices are borrowed for the measurement; both pops below must match these pushes on
    // every path.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    FrameSetPerspective(s.frameId, s.fov.target, CAMERA_FAR, PerspectiveFlags());
    LoadView(eye, Coord3f{p.x, p.y, CAMERA_FOCUS_HEIGHT});
    Coord3f b;
    Coord3f t;
    GrTransformUnprojectPoint(&b, 0, -1, false);
    GrTransformUnprojectPoint(&t, 0, 1, false);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    Coord3f db{b.x - eye.x, b.y - eye.y, b.z - eye.z};
    Coord3f dt{t.x - eye.x, t.y - eye.y, t.z - eye.z};
    MathNormalizeFast(&db);
    MathNormalizeFast(&dt);
    const float w = std::sqrt((b.x - p.x) * (b.x - p.x) + (b.y - p.y) * (b.y - p.y));
    return (b.z + w * db.z) - (t.z + w * dt.z);
}

void UpdateFocus(bool processPending) {
    CUiPregame& s = *s_scene;
    // The login framing does not depend on a model, so the measured heights keep their old values
    // here.
    if (s.cameraMode == PREGAME_CAM_LOGIN) {
        s.lookOffset.target = LOOK_OFFSET_LOGIN;
        return;
    }
    // This has to come before VisibleSpan, which places the eye from this very target. With the
    // offset of an earlier call left in place, the measured span would depend on how the camera
    // was framed before.
    s.lookOffset.target = LOOK_OFFSET_FOCUS;
    const float span = VisibleSpan();
    CUiChModel* model = MeasuredModel();
    if (!model)
        return;
    // Runs the waiting composite work first, so that the heights are measured on the model as it
    // then stands.
    if (processPending)
        CompositeProcessPending();
    float extent[2];
    model->GetHeightExtent(extent, &s.modelHeight);
    s.heightA = extent[0];
    s.heightB = extent[1];
    // Two zero extents mean there is nothing to measure yet. The default height stands in, and
    // AdvanceSprings makes the same substitution, so a model without measurements does not look
    // changed on every frame.
    if (s.heightA == 0 && s.heightB == 0)
        s.heightA = s.heightB = s.modelHeight = HEIGHT_DEFAULT;
    const bool wide = s.cameraMode == PREGAME_CAM_CREATE_WIDE;
    // The wide mode fits the model into 80 percent of the span and uses the second extent as its
    // height: a span of 100 counts as 80.
    const float e = wide ? WIDE_SPAN_SHARE * span : span;
    const float f = wide ? s.heightB : s.modelHeight;
    // If the model fits, aim at its middle: height 70 in a span of 100 gives 35. If it is taller
    // than the span, aim half a span below its top so that the head stays in view: height 80 in a
    // span of 60 gives 80 - 30 = 50, which shows roughly 20 to 80 and cuts off the feet.
    s.lookOffset.target = Coord2f{0, e < f ? f - 0.5f * e : 0.5f * f};
}

void SnapSprings() {
    CUiPregame& s = *s_scene;
    s.pitch.current = s.pitch.target;
    s.lookOffset.current = s.lookOffset.target;
    s.distance.current = s.distance.target;
    s.fov.current = s.fov.target;
    s.yaw.current = s.yaw.target;
}

// Asks for the path at time 0 only to learn whether the scene has one; the camera values it
// returns are dropped.
bool SceneCameraPathAtStart() {
    Coord3f eye;
    Coord3f lookAt;
    float fov = 0;
    return s_scene->scene && s_scene->scene->CameraPath(0, &eye, &lookAt, &fov);
}

void SetCameraMode(uint32_t mode) {
    CUiPregame& s = *s_scene;
    const int32_t previous = s.cameraMode;
    switch (mode) {
        case PREGAME_CAM_LOGIN:
            s.pitch.target = 0;
            s.distance.target = DISTANCE_DEFAULT;
            s.fov.target = FOV_DEFAULT;
            break;
        case PREGAME_CAM_CREATE_WIDE:
            s.pitch.target = PITCH_SELECT;
            s.distance.target = DISTANCE_WIDE;
            s.fov.target = FOV_DEFAULT;
            break;
        case PREGAME_CAM_CREATE_CLOSE:
            s.pitch.target = PITCH_SELECT;
            s.distance.target = DISTANCE_CLOSE;
            s.fov.target = FOV_CLOSE;
            s.yaw.target = 0;
            break;
        case PREGAME_CAM_SELECT:
            // Pitch, distance and heading are reset only when coming from the login camera. From a
            // creation mode, or on entering the selection again, they stay where they are and only
            // the field of view returns to its default.
            if (previous == PREGAME_CAM_LOGIN) {
                s.pitch.target = PITCH_SELECT;
                s.distance.target = DISTANCE_DEFAULT;
                s.yaw.target = 0;
            }
            s.fov.target = FOV_DEFAULT;
            break;
        default:
            // Returning before the mode is stored keeps cameraMode a valid index into
            // CAMERA_INPUT.
            LogMsg(LOG_ERROR, "Pre-game screen: camera mode %u is none; ignored", mode);
            return;
    }
    // Leaving a scripted login camera jumps to the orbit: the path and the
    // orbit have nothing in common to glide between.
    const bool snap =
        previous == PREGAME_CAM_LOGIN && mode != PREGAME_CAM_LOGIN && SceneCameraPathAtStart();
    // The order matters: UpdateFocus branches on the stored mode, and SnapSprings copies the look
    // offset that UpdateFocus has just chosen. Snapping earlier would leave the look point gliding
    // from the login offset.
    s.cameraMode = int32_t(mode);
    UpdateFocus(true);
    if (snap)
        SnapSprings();
    if (previous != s.cameraMode)
        LogMsg(LOG_DEBUG, "Pre-game camera: mode %d after %d, %s", s.cameraMode, previous,
               snap ? "snapped" : "gliding");
}

// Sets the login view without going through UpdateFocus, so no model is measured. The heading is
// left alone, and the slow login turn goes on from wherever the camera points.
void CameraLoginTargets() {
    CUiPregame& s = *s_scene;
    s.pitch.target = 0;
    s.distance.target = DISTANCE_DEFAULT;
    s.fov.target = FOV_DEFAULT;
    s.lookOffset.target = LOOK_OFFSET_LOGIN;
    s.cameraMode = PREGAME_CAM_LOGIN;
    LogMsg(LOG_DEBUG, "Pre-game camera: mode 0 for the login");
}

void CameraEnterSelect() {
    s_scene->fov.target = FOV_DEFAULT;
    SetCameraMode(PREGAME_CAM_SELECT);
}

float WrapHeading(float heading) {
    while (heading > PI_F)
        heading -= 2 * PI_F;
    while (heading <= -PI_F)
        heading += 2 * PI_F;
    return heading;
}

void Zoom(float amount) {
    CUiPregame& s = *s_scene;
    if (!(CAMERA_INPUT[s.cameraMode] & CAMERA_INPUT_ZOOM))
        return;
    // Starts from the current distance and sets the target too, so a zoom ends any glide in
    // progress. From 100, one wheel notch in gives 86.25; a second would give 72.5 and is held at
    // 85.
    const float distance = std::clamp(s.distance.current + amount, DISTANCE_MIN, DISTANCE_MAX);
    s.distance.current = s.distance.target = distance;
}

bool InputBlocked() {
    return UiGetState() == UI_STATE_STORE;
}

void OnMouseDown(const FrameMsgMouse* mouse) {
    if (!mouse || InputBlocked())
        return;
    // A button is captured only while the other is up, so a second press does not take over a
    // drag. With a fixed camera the second button is not captured at all.
    const bool held1 = (mouse->buttons & MOUSE_HELD_1) != 0;
    const bool held2 = (mouse->buttons & MOUSE_HELD_2) != 0;
    if (mouse->button == 1 && !held2)
        FrameCaptureMouseButton(1);
    else if (mouse->button == 2 && !held1 && !SceneHasFixedCamera())
        FrameCaptureMouseButton(2);
}

void OnMouseMove(const FrameMsgMouse* mouse) {
    if (!mouse)
        return;
    CUiPregame& s = *s_scene;
    const uint32_t input = CAMERA_INPUT[s.cameraMode];
    // With both buttons held the second one wins: the camera turns and does not zoom.
    if (mouse->buttons & MOUSE_HELD_2) {
        // Current and target are set together. If only the target were wrapped, a step across pi
        // would make the spring swing back through almost a full turn.
        if (input & CAMERA_INPUT_HEADING)
            s.yaw.current = s.yaw.target = WrapHeading(s.yaw.current + mouse->x * DRAG_RADIANS);
        if (input & CAMERA_INPUT_ELEVATION)
            s.pitch.current = s.pitch.target =
                std::clamp(s.pitch.current - mouse->y * DRAG_RADIANS, PITCH_MIN, PITCH_MAX);
    } else if (mouse->buttons & MOUSE_HELD_1) {
        Zoom(-mouse->y * DRAG_ZOOM);
    }
}

void OnMouseWheel(const FrameMsgMouse* mouse) {
    if (!mouse || InputBlocked() || s_scene->cameraMode == PREGAME_CAM_LOGIN)
        return;
    float amount = 0;
    // In a wheel message the button field carries the bits of a float. Copying the bytes reads it
    // without a numeric conversion and without breaking the aliasing rules.
    std::memcpy(&amount, &mouse->button, sizeof(amount));
    Zoom(-amount / WHEEL_NOTCH * WHEEL_ZOOM);
}

// The per-frame step: re-framing when the measured model's height changed,
// the login camera's slow turn, the springs, the previews.
void AdvanceSprings(float dt) {
    CUiPregame& s = *s_scene;
    if (CUiChModel* model = MeasuredModel()) {
        float extent[2];
        float height = 0;
        model->GetHeightExtent(extent, &height);
        if (extent[0] == 0 && extent[1] == 0)
            height = HEIGHT_DEFAULT;
        // The height can change as parts of a model arrive. Differences of up to one unit are
        // ignored, so that tiny changes do not restart the framing.
        if (std::fabs(height - s.modelHeight) > 1.0f) {
            if (s.focusSlot != NONE)
                SceneFocus(model);
            UpdateFocus(true);
        }
    }
    if (s.cameraMode == PREGAME_CAM_LOGIN) {
        // The turn only goes upward, so one check against pi is enough. Setting the target along
        // with the current value leaves the spring nothing to pull back.
        float heading = s.yaw.current + LOGIN_TURN * dt;
        if (heading > PI_F)
            heading -= 2 * PI_F;
        s.yaw.current = s.yaw.target = heading;
    }
    s.pitch.Update(dt);
    s.lookOffset.Update(dt);
    s.distance.Update(dt);
    s.fov.Update(dt);
    s.yaw.Update(dt);
    // The model clock moves with the screen's frames (the game view moves
    // it in the world; the two never show at once): fades, texture and
    // colour animation and the preloads run on it, and a preview that
    // waited for its textures fades in from when it was first drawn.
    if (std::isfinite(dt) && dt > 0)
        ModelAdvanceTime(dt);
    // The composites' model work first, then this frame's models.
    CompositeProcessPending();
    s.drawList.Trim(0);
    for (CharSlot& slot : s.m_charSlots)
        if (slot.model) {
            // All slots with a model are advanced, not just the focused one, so a preview is up to
            // date at the moment it gets the focus.
            slot.model->UpdateHighlight();
            slot.model->Update(dt, &s.drawList);
        }
    if (s.drawList.Count()) {
        // The scene's own light zone is preferred; a scene without one leaves the models to the
        // shared character lights.
        if (HGrLightZone zone = s.scene ? s.scene->GetLightZone() : nullptr)
            GrModelArraySetLightZone(s.drawList.Count(), s.drawList.Ptr(), zone);
        else
            CharLightsApply(s.drawList.Count(), s.drawList.Ptr());
    }
    // Emptied again so that no model handle outlives the frame; a slot may release its model
    // before the next one.
    s.drawList.Trim(0);
}

// The 3-D pass: the scene's login path or the orbit, the listener at the
// eye, the projection and view, then the scene with the focused character.
void RenderScene(FrameId frame, float seconds) {
    CUiPregame& s = *s_scene;
    // Until the scene has loaded, nothing is drawn and the sound listener stays where it was.
    if (!s.scene || !s.scene->IsLoaded())
        return;
    float fov = s.fov.current;
    // The scripted path is asked only in login mode. If it answers, its eye, look point and field
    // of view replace the orbit for this frame, while the springs keep running unseen.
    if (s.cameraMode != PREGAME_CAM_LOGIN ||
        !s.scene->CameraPath(seconds, &s.eye, &s.lookAt, &fov)) {
        CameraOrbit(false, &s.eye, &s.lookAt);
        // The path call was handed a pointer to this variable, so the spring's value is put back
        // before the orbit is used.
        fov = s.fov.current;
    }
    Coord3f facing{s.lookAt.x - s.eye.x, s.lookAt.y - s.eye.y, s.lookAt.z - s.eye.z};
    MathNormalizeFast(&facing);
    SndSetListener(&s.eye, &facing);
    // What the frames drew so far goes to the device before the scene.
    GrDeviceEndSubFrame(nullptr);
    // The pushes and the pops at the end keep the scene's camera from leaking into what the frames
    // draw next.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    FrameSetPerspective(frame, fov, CAMERA_FAR, PerspectiveFlags());
    LoadView(s.eye, s.lookAt);
    s.scene->Render(seconds, s.eye, s.lookAt);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

// The creation model's top and bottom on the screen (control message 89).
void CreationExtent(float out[2]) {
    CUiPregame& s = *s_scene;
    // Zeros are the answer when there is no creation model, no measured height or no device.
    out[0] = out[1] = 0;
    CUiChModel* model =
        s.m_charCreation < s.m_charSlots.Count() ? s.m_charSlots[s.m_charCreation].model : nullptr;
    if (!model || (s.heightA == 0 && s.heightB == 0) || !GrDeviceExists())
        return;
    const Coord3f p = ScenePlacement(nullptr);
    Coord3f eye;
    Coord3f lookAt;
    // Measured from the targets, so the caller gets the place where the model will come to rest,
    // even during a glide. The heights are those of the last UpdateFocus.
    CameraOrbit(true, &eye, &lookAt);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    FrameSetPerspective(s.frameId, s.fov.target, CAMERA_FAR, PerspectiveFlags());
    LoadView(eye, lookAt);
    float a[2];
    float b[2];
    GrTransformProjectPoint(a, Coord3f{p.x, p.y, p.z - s.heightA});
    GrTransformProjectPoint(b, Coord3f{p.x, p.y, p.z - s.heightB});
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    // Sorted by value, so the result does not depend on which of the two extents is the upper one
    // or on the direction of the screen axis.
    out[0] = std::min(a[1], b[1]);
    out[1] = std::max(a[1], b[1]);
}

// --- Slots

void ClearFocus() {
    // savedFocusSlot is not touched, because ShowActive stores it just before calling this.
    s_scene->focusSlot = NONE;
    SceneFocus(nullptr);
}

void RemoveDeferred(uint32_t slot) {
    for (DeferredSlot* node = s_scene->m_listDeferred.Head(); node;) {
        // The next node is fetched first because the current one may be deleted below.
        DeferredSlot* next = s_scene->m_listDeferred.Next(node);
        if (node->slot == slot) {
            s_scene->m_listDeferred.Unlink(node);
            delete node;
        }
        node = next;
    }
}

// Empties the slot but keeps its place in the array. The focus, the creation slot and the deferred
// nodes hold indices, and removing an entry would shift the slots behind it. A caller whose slot
// has the focus clears that first.
void ClearSlot(uint32_t index) {
    CharSlot& slot = s_scene->m_charSlots[index];
    if (slot.model)
        slot.model->Release();
    slot.model = nullptr;
    slot.name[0] = 0;
    RemoveDeferred(index);
}

void ClearSlots() {
    for (uint32_t i = 0; i < s_scene->m_charSlots.Count(); ++i)
        ClearSlot(i);
    s_scene->m_listDeferred.DeleteAll();
    s_scene->m_charSlots.Destroy();
}

uint32_t FindSlot(const char16_t* name) {
    if (!name)
        return NONE;
    for (uint32_t i = 0; i < s_scene->m_charSlots.Count(); ++i) {
        const CharSlot& slot = s_scene->m_charSlots[i];
        // Slots without a name are skipped, so neither cleared slots nor the one being created are
        // found, and looking up an empty name gives NONE.
        if (slot.name[0] && !StrCmp(slot.name, name, CHSELECT_NAME_CHARS))
            return i;
    }
    return NONE;
}

// Ready means that every file in the manifest of the character's items is present. The request
// flag is set for the first check only; the timer's later checks just look, so they do not repeat
// the download request each second.
bool SlotFilesReady(uint32_t index, bool request) {
    const CharSlot& slot = s_scene->m_charSlots[index];
    uint32_t ids[MISSION_SUMMARY_MAX_ITEMS];
    uint32_t count = 0;
    for (uint32_t i = 0; i < slot.summary.ComponentCount(); ++i) {
        uint32_t id = 0;
        uint32_t colour = 0;
        slot.summary.GetComponent(i, &id, &colour, nullptr);
        if (IsItem(id))
            ids[count++] = id;
    }
    // A character with no items has nothing to wait for.
    if (!count)
        return true;
    TArray<uint32_t> files;
    Manifest(count, ids, &files);
    if (request && files.Count())
        Request(files.Count(), files.Ptr(), PREGAME_EQUIPMENT_REQUEST_FLAGS);
    for (uint32_t file : files)
        if (!FilePresent(file))
            return false;
    return true;
}

void AddItems(uint32_t index) {
    const CharSlot& slot = s_scene->m_charSlots[index];
    for (uint32_t i = 0; i < slot.summary.ComponentCount(); ++i) {
        uint32_t id = 0;
        uint32_t colour = 0;
        uint32_t extra = 0;
        slot.summary.GetComponent(i, &id, &colour, &extra);
        if (IsItem(id))
            slot.model->AddItem(id, colour, extra);
    }
}

// Dresses the model in its own equipment if the files are there. If not, the model gets a starter
// outfit and a deferred node, and OnTimer swaps in the real items later.
void ApplyEquipment(uint32_t index) {
    CUiPregame& s = *s_scene;
    const CharSlot& slot = s.m_charSlots[index];
    ASSERT_TEXT(slot.model, "charModel");
    if (SlotFilesReady(index, true)) {
        const uint32_t profession = slot.summary.GetProfession();
        for (uint32_t i = 0; i < slot.summary.ComponentCount(); ++i) {
            uint32_t id = 0;
            uint32_t colour = 0;
            uint32_t extra = 0;
            slot.summary.GetComponent(i, &id, &colour, &extra);
            const uint32_t type = CompositeGetType(id);
            // Hidden components show only when the character lets them.
            if ((type == COMPOSITE_TYPE_HIDDEN_A || type == COMPOSITE_TYPE_HIDDEN_B) &&
                !slot.summary.statsVisible3)
                continue;
            if (IsItem(id))
                slot.model->AddItem(id, colour, extra);
            else if (CompositeIsType(id, profession, COMPOSITE_TYPE_HIDDEN_A))
                slot.model->Link(id);
        }
        return;
    }
    // A waiting node means the timer is already running, since OnTimer starts it again while nodes
    // remain. The test must come before the new node is linked, or the timer would not start for
    // the first one.
    if (s.m_listDeferred.IsEmpty())
        FrameSetTimer(s.frameId, PREGAME_TIMER_EQUIPMENT, 1.0f);
    auto* node = new DeferredSlot;
    node->slot = index;
    s.m_listDeferred.LinkTail(node);
    // The starter outfit of the character's chapter, else of the chapter
    // that brought its profession.
    uint32_t chapter = slot.summary.chapter;
    if (!chapter)
        chapter = ConstCharGetProfessionChapter(slot.summary.GetProfession());
    slot.model->DressStarter(chapter ? chapter : STARTER_CHAPTER, STARTER_DYE);
}

// Needs the scene to be loaded for a meaningful place, which is why SelectScene calls this again
// for the existing models after loading a new chapter.
void PlaceModel(CUiChModel* model) {
    Coord3f facing;
    const Coord3f position = ScenePlacement(&facing);
    model->SetPosition(position, facing);
    model->SetSequences(IDLE_SEQUENCE_SLOT, 1, &IDLE_SEQUENCE);
    model->RandomizePhase();
}

void AppendSlot(const ChSelectSlot* info) {
    CUiPregame& s = *s_scene;
    const uint32_t index = s.m_charSlots.Count();
    // The slot is added even without a model, because the selection's slot numbers are used
    // directly as indices here. Such an empty slot is also what CreateBegin looks for.
    CharSlot& slot = *s.m_charSlots.AddCount(1);
    if (!info || !info->model)
        return;
    // The notification only lends its model; this extra reference is the slot's own and is given
    // back in ClearSlot.
    info->model->AddRef();
    slot.model = info->model;
    if (info->record)
        StrCopy(slot.name, info->record->name, CHSELECT_NAME_CHARS + 1);
    PlaceModel(slot.model);
    const uint32_t bytes = info->record ? info->record->summaryBytes : 0;
    // The size is checked against the record's buffer before parsing, so a bad length never makes
    // the parser read beyond it. A failure is logged and the slot stays, so the slots after it
    // keep their numbers.
    if (!info->record || bytes > sizeof(info->record->summary) ||
        !slot.summary.Parse(bytes, info->record->summary)) {
        LogMsg(LOG_ERROR,
               u"Character summary invalid for '%s'.  Please log in with this character to "
               u"correct the problem.",
               slot.name);
    }
    const uint32_t appearance = slot.summary.appearance;
    // An appearance whose kind is 3 or more is replaced by 0. RebuildSlotModels applies the same
    // rule.
    slot.model->SetAppearance(
        CharCliAppearanceUnpack(APPEARANCE_SLOT_KIND, appearance) < APPEARANCE_KINDS ? appearance
                                                                                     : 0);
    ApplyEquipment(index);
}

void DeleteSlot(const char16_t* name) {
    const uint32_t index = FindSlot(name);
    if (index == NONE) {
        LogMsg(LOG_DEBUG, "Pre-game screen: a deleted character without a slot; nothing changed");
        return;
    }
    // The focus goes first, so that the scene has let go of the model before the slot releases it.
    if (s_scene->focusSlot == index)
        ClearFocus();
    ClearSlot(index);
}

void RenameSlot(const ChSelectRename* rename) {
    if (!rename)
        return;
    char16_t oldName[CHSELECT_NAME_CHARS + 1];
    StrCopy(oldName, rename->oldName, CHSELECT_NAME_CHARS + 1);
    const uint32_t index = FindSlot(oldName);
    if (index == NONE)
        return;
    StrCopy(s_scene->m_charSlots[index].name, rename->newName, CHSELECT_NAME_CHARS + 1);
}

void ListReset() {
    CUiPregame& s = *s_scene;
    // The scene must not draw a model the reset is about to drop.
    if (s.focusSlot != NONE)
        SceneFocus(nullptr);
    for (uint32_t i = 0; i < s.m_charSlots.Count(); ++i)
        ClearSlot(i);
    s.m_listDeferred.DeleteAll();
    s.m_charSlots.Destroy();
    // All the stored indices are dropped with the array; after new slots are appended, an old
    // index would name a different character.
    s.focusSlot = s.savedFocusSlot = NONE;
    s.m_charCreation = s.m_createSlot = NONE;
}

void FocusSlot(uint32_t index, bool tellSelection) {
    CUiPregame& s = *s_scene;
    ASSERT_TEXT(index == NONE || index < s.m_charSlots.Count(),
                "index == (unsigned)-1 || index < m_charSlots.Count()");
    // Repeating the present focus changes nothing, so the camera is not framed again.
    if (index == s.focusSlot)
        return;
    // Stored before UpdateFocus, which finds the model to measure through this index.
    s.focusSlot = index;
    SceneFocus(index == NONE ? nullptr : s.m_charSlots[index].model);
    UpdateFocus(false);
    // A focus change that came from the selection passes false, so the message is not echoed back
    // to its sender.
    if (tellSelection && index != NONE)
        if (const FrameId select = PregameChild(PREGAME_CHILD_SELECT))
            FrameSendMsg(select, CHSELECT_MSG_SELECT,
                         reinterpret_cast<uintptr_t>(s.m_charSlots[index].name), 0);
}

// --- Phases

void EnterSelect();

// Drops every slot's model and builds it again under the model layer's
// material set of now (the sets are chosen when a model is made).
void RebuildSlotModels() {
    CUiPregame& s = *s_scene;
    for (uint32_t i = 0; i < s.m_charSlots.Count(); ++i) {
        CharSlot& slot = s.m_charSlots[i];
        if (!slot.model)
            continue;
        // ApplyEquipment may queue the slot again; without this the slot could end up with two
        // nodes.
        RemoveDeferred(i);
        slot.model->Release();
        // The new model is neither placed nor focused here. SelectScene does both after the scene
        // has loaded.
        slot.model = CUiChModel::New();
        const uint32_t appearance = slot.summary.appearance;
        slot.model->SetAppearance(CharCliAppearanceUnpack(APPEARANCE_SLOT_KIND, appearance) <
                                          APPEARANCE_KINDS
                                      ? appearance
                                      : 0);
        ApplyEquipment(i);
    }
}

void SelectScene() {
    CUiPregame& s = *s_scene;
    // The scene does not change behind the type choice. ReturnToSelect calls this function once
    // that panel is gone and so picks up a preference changed in the meantime.
    if (PregameChild(PREGAME_CHILD_TYPE_CHOICE))
        return;
    const uint32_t value = PrefIsInitialized() ? PrefGetValue(PREF_VALUE_PREGAME_SCENE) : 0;
    // The values 0 to 2 name a chapter directly and anything larger means the last one: 7 becomes
    // 3.
    const int32_t chapter = value <= 2 ? int32_t(value) : 3;
    if (chapter == s.chapter)
        return;
    s.chapter = chapter;
    if (s.scene)
        s.scene->Release();
    s.scene = PreChapterCreate(chapter);
    bool reselect = false;
    const uint32_t altMaterials = s.scene->UsesAltMaterials() ? 1 : 0;
    // Both sides are reduced to 0 or 1 so that only a real difference counts. On a change the
    // selection is taken down before the mode is switched and made again after loading, so that
    // its models are built under the new material set.
    if (altMaterials != (ModelGetLightingMode() ? 1u : 0u)) {
        if (PregameChild(PREGAME_CHILD_SELECT)) {
            PregameDestroyChild(PREGAME_CHILD_SELECT);
            reselect = true;
        }
        ModelSetLightingMode(altMaterials);
        RebuildSlotModels();
    }
    // Loading and applying the environment come before placing the models, as PlaceModel asks the
    // scene for its position and direction.
    s.scene->Load();
    s.scene->ApplyEnvironment();
    LogMsg(LOG_DEBUG, "Pre-game scene: chapter %d loaded", chapter + 1);
    for (uint32_t i = 0; i < s.m_charSlots.Count(); ++i)
        if (i != s.m_charCreation && s.m_charSlots[i].model)
            PlaceModel(s.m_charSlots[i].model);
    if (s.focusSlot < s.m_charSlots.Count())
        SceneFocus(s.m_charSlots[s.focusSlot].model);
    if (reselect)
        EnterSelect();
    // The mode is set to login for a moment so that SetCameraMode treats this as leaving the
    // login. For the selection that resets pitch, distance and heading, and a scene with a camera
    // path also gets the snap; called with the mode unchanged, it would keep the old orbit.
    if (s.scene->HasFixedCamera()) {
        const int32_t previous = s.cameraMode;
        s.yaw.current = s.yaw.target = 0;
        s.cameraMode = PREGAME_CAM_LOGIN;
        SetCameraMode(uint32_t(previous));
    }
}

void RegisterKeys() {
    for (uint32_t key = KEY_FIRST; key <= KEY_LAST; ++key)
        FrameRegisterKey(s_scene->frameId, key, KEY_FLAGS);
}

void EnterSelect() {
    FrameBroadcastMsg(UI_MSG_RATING_START, 0, 0);
    RegisterKeys();
    PregameDestroyChild(PREGAME_CHILD_SELECT);
    FrameCreate(s_scene->frameId, CHILD_STYLE, PREGAME_CHILD_SELECT, UiChSelectProc, 0, nullptr);
    CameraEnterSelect();
}

void ReturnToSelect() {
    CUiPregame& s = *s_scene;
    // Destroyed first, because SelectScene at the end does nothing while the type choice exists.
    PregameDestroyChild(PREGAME_CHILD_TYPE_CHOICE);
    RegisterKeys();
    if (const FrameId select = PregameChild(PREGAME_CHILD_SELECT)) {
        int32_t selected = -1;
        FrameSendMsg(select, CHSELECT_MSG_GET_SELECTED_SLOT, 0,
                     reinterpret_cast<uintptr_t>(&selected));
        // The answer starts as -1. As an unsigned value that fails the range test, so no selection
        // and an unanswered message both end as NONE.
        s.focusSlot = uint32_t(selected) < s.m_charSlots.Count() ? uint32_t(selected) : NONE;
        CUiChModel* model = s.focusSlot != NONE ? s.m_charSlots[s.focusSlot].model : nullptr;
        if (model)
            model->MakeCurrent();
        SceneFocus(model);
        FrameShow(select, true);
        FrameEnable(select, true);
        CameraEnterSelect();
    }
    SelectScene();
}

void CreateLogin(uintptr_t account, uint32_t extraStyle) {
    PregameDestroyChild(PREGAME_CHILD_LOGIN);
    FrameCreate(s_scene->frameId, CHILD_STYLE | extraStyle, PREGAME_CHILD_LOGIN, ActFrLoginProc,
                account, nullptr);
}

void ReturnToLogin(uint32_t flag) {
    CUiPregame& s = *s_scene;
    // The timer and its nodes go before the slots are cleared, so a late tick cannot meet an index
    // whose slot is gone.
    FrameKillTimer(s.frameId, PREGAME_TIMER_EQUIPMENT);
    s.m_listDeferred.DeleteAll();
    FrameUnregisterAllKeys(s.frameId);
    PregameDestroyChild(PREGAME_CHILD_SELECT);
    s.focusSlot = NONE;
    // The scene drops its focus before ClearSlots releases the models.
    SceneFocus(nullptr);
    UpdateFocus(false);
    s.m_charCreation = NONE;
    ClearSlots();
    // The chat log keeps its lines until it can be cleared from here.
    GcApiLogout();
    CreateLogin(0, flag ? 1 : 0);
    CameraLoginTargets();
    FrameBroadcastMsg(UI_MSG_RATING_STOP, 0, 0);
}

void BeginCreation(uint32_t slot) {
    CUiPregame& s = *s_scene;
    ASSERT_TEXT(slot < s.m_charSlots.Count(), "slot < m_charSlots.Count()");
    if (const FrameId select = PregameChild(PREGAME_CHILD_SELECT)) {
        FrameEnable(select, false);
        FrameShow(select, false);
    }
    // Only the wish is recorded here. The model is made in CreateBegin, once a type has been
    // chosen.
    s.m_createSlot = slot;
    s.pitch.target = 0;
    s.distance.target = DISTANCE_DEFAULT;
    s.fov.target = FOV_DEFAULT;
    s.lookOffset.target = LOOK_OFFSET_LOGIN;
    s.cameraMode = PREGAME_CAM_LOGIN;
    LogMsg(LOG_DEBUG, "Pre-game camera: mode 0 for the type choice");
    PregameDestroyChild(PREGAME_CHILD_TYPE_CHOICE);
    FrameCreate(s.frameId, CHILD_STYLE, PREGAME_CHILD_TYPE_CHOICE, CharTypeChoiceProc, 0, nullptr);
    // With no focus the scene shows no character behind the type choice.
    ClearFocus();
}

void CreateBegin() {
    CUiPregame& s = *s_scene;
    if (s.m_createSlot == NONE)
        return;
    for (uint32_t code : {PREGAME_CHILD_TYPE_CHOICE, PREGAME_CHILD_SELECT})
        if (const FrameId child = PregameChild(code)) {
            FrameShow(child, false);
            FrameEnable(child, false);
        }
    // A second begin during a creation hides the panels again but keeps the model already being
    // made.
    if (s.m_charCreation != NONE)
        return;
    uint32_t slot = s.m_createSlot;
    // The remembered slot is used if it is still empty; otherwise the first empty one is taken.
    // With slot 2 filled since then and slot 3 free, the character goes into slot 3.
    if (slot >= s.m_charSlots.Count() || s.m_charSlots[slot].model) {
        slot = NONE;
        for (uint32_t i = 0; i < s.m_charSlots.Count() && slot == NONE; ++i)
            if (!s.m_charSlots[i].model)
                slot = i;
    }
    if (slot == NONE) {
        LogMsg(LOG_ERROR, "Pre-game screen: no empty slot for a new character");
        return;
    }
    s.m_charCreation = slot;
    CUiChModel* model = CUiChModel::New();
    model->MakeCurrent();
    PlaceModel(model);
    CharSlot& charSlot = s.m_charSlots[slot];
    charSlot.model = model;
    charSlot.name[0] = 0;
    // The new model stays out of sight until PREGAME_MSG_FOCUS_CREATE gives it the focus.
    ClearFocus();
}

void CreateEnd() {
    CUiPregame& s = *s_scene;
    // If the type choice is still there, only hidden, the creation was abandoned: the panel comes
    // back and the unfinished model is released. Without that panel, control goes back to the
    // selection.
    if (const FrameId panel = PregameChild(PREGAME_CHILD_TYPE_CHOICE)) {
        FrameShow(panel, true);
        FrameEnable(panel, true);
        if (s.m_charCreation != NONE) {
            RemoveDeferred(s.m_charCreation);
            CharSlot& slot = s.m_charSlots[s.m_charCreation];
            if (slot.model)
                slot.model->Release();
            slot.model = nullptr;
            s.m_charCreation = NONE;
        }
    } else {
        ReturnToSelect();
    }
    ClearFocus();
}

CUiChModel* CreationModel() {
    const CUiPregame& s = *s_scene;
    return s.m_charCreation < s.m_charSlots.Count() ? s.m_charSlots[s.m_charCreation].model
                                                    : nullptr;
}

void ShowActive(bool show) {
    CUiPregame& s = *s_scene;
    switch (PregameGetState()) {
        case UI_STATE_PREGAME_LOGIN:
            FrameShowOptional(PregameChild(PREGAME_CHILD_LOGIN), show);
            break;
        case UI_STATE_PREGAME_CHAR_SELECT:
            if (show) {
                // The list may have become shorter while the selection was hidden, so the saved
                // index is checked again before use.
                s.focusSlot = s.savedFocusSlot < s.m_charSlots.Count() ? s.savedFocusSlot : NONE;
                SceneFocus(s.focusSlot != NONE ? s.m_charSlots[s.focusSlot].model : nullptr);
            } else {
                s.savedFocusSlot = s.focusSlot;
                ClearFocus();
            }
            FrameShowOptional(PregameChild(PREGAME_CHILD_SELECT), show);
            break;
        case UI_STATE_PREGAME_CHAR_CREATE_PREPARE:
            FrameShowOptional(PregameChild(PREGAME_CHILD_TYPE_CHOICE), show);
            break;
        default:
            break;
    }
}

void LoginForward(const char16_t* const* login) {
    if (PregameChild(PREGAME_CHILD_SELECT)) {
        LogMsg(LOG_ERROR, "Pre-game screen: a login handed on outside the login; ignored");
        return;
    }
    const FrameId frame = PregameChild(PREGAME_CHILD_LOGIN);
    // The dialog is a child of the login frame, two levels below this one. If either is missing
    // the lookup gives 0 and the message is dropped.
    const FrameId dialog = frame ? FrameGetChild(frame, ACT_FR_LOGIN_CHILD_LOGIN) : 0;
    if (login && dialog)
        FrameSendMsg(dialog, ACT_DLG_LOGIN_MSG_LOGIN, reinterpret_cast<uintptr_t>(login[1]), 0);
}

void LoginDone() {
    PregameDestroyChild(PREGAME_CHILD_SELECT);
    if (const FrameId login = PregameChild(PREGAME_CHILD_LOGIN)) {
        // The login is disabled at once and fades out over 0.25 while the selection already opens,
        // so it takes no input during the fade. PregameGetState looks for the selection first and
        // is not misled by it.
        FrameEnable(login, false);
        FrameFadeOpacity(login, 1.0f, 0.0f, 0.25f, 0);
    }
    EnterSelect();
}

uint32_t OnControl(uint32_t msg, uintptr_t p1, uintptr_t p2) {
    CUiPregame& s = *s_scene;
    switch (msg) {
        case PREGAME_MSG_CREATE_END:
            CreateEnd();
            return 0;
        case PREGAME_MSG_CREATE_BEGIN:
            CreateBegin();
            return 0;
        case PREGAME_MSG_GET_CREATE_HEIGHT: {
            float height = 0;
            if (CUiChModel* model = CreationModel()) {
                float extent[2];
                model->GetHeightExtent(extent, &height);
                // An unmeasured model is reported as height 0, so the caller can tell it from a
                // real one; the default of 70 is used for framing only.
                if (extent[0] == 0 && extent[1] == 0)
                    height = 0;
            }
            if (p2)
                *reinterpret_cast<float*>(p2) = height;
            return 0;
        }
        case PREGAME_MSG_GET_CREATE_EXTENT:
            if (p2)
                CreationExtent(reinterpret_cast<float*>(p2));
            return 0;
        case PREGAME_MSG_SET_CREATE_APPEARANCE:
            if (CUiChModel* model = CreationModel()) {
                model->SetAppearance(uint32_t(p1));
                // A step of zero time applies the new appearance now, so that the measurement in
                // UpdateFocus sees it. In the two creation camera modes the framing is left to
                // AdvanceSprings, which reacts once the height differs by more than one unit.
                model->Update(0);
                if (s.cameraMode != PREGAME_CAM_CREATE_WIDE &&
                    s.cameraMode != PREGAME_CAM_CREATE_CLOSE)
                    UpdateFocus(false);
            }
            return 0;
        case PREGAME_MSG_SET_CREATE_ITEM:
            if (CUiChModel* model = CreationModel(); model && p1) {
                const auto* item = reinterpret_cast<const uint32_t*>(p1);
                model->SetEquipment(item[0], item[1]);
            }
            return 0;
        case PREGAME_MSG_FOCUS_CREATE:
            if (p1) {
                // Without a creation in progress this stores NONE and a null model, the same as
                // clearing the focus.
                s.focusSlot = s.m_charCreation;
                SceneFocus(CreationModel());
            } else {
                ClearFocus();
            }
            return 0;
        case PREGAME_MSG_GET_CREATE_SLOT:
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = s.m_charCreation;
            return s.m_charCreation;
        case PREGAME_MSG_GET_STATE: {
            const uint32_t state = PregameGetState();
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = state;
            return state;
        }
        case PREGAME_MSG_LOGIN_FORWARD:
            LoginForward(reinterpret_cast<const char16_t* const*>(p1));
            return 0;
        case PREGAME_MSG_LOGIN_DONE:
            LoginDone();
            return 0;
        case PREGAME_MSG_SET_CAMERA_MODE:
            SetCameraMode(uint32_t(p1));
            return 0;
        case PREGAME_MSG_SELECT_FORWARD:
            if (const FrameId select = PregameChild(PREGAME_CHILD_SELECT))
                FrameSendMsg(select, CHSELECT_MSG_FORWARD, p1, p2);
            return 0;
        case PREGAME_MSG_SHOW_ACTIVE:
            ShowActive(p1 != 0);
            return 0;
        default:
            return 0;
    }
}

// The login frame's result becomes the state machine's login record: the
// account key and a terminated copy of the account name at its fixed place.
void LoggedIn(FrameId frame, const GcLoginResult* result) {
    if (!result) {
        LogMsg(LOG_ERROR, "Pre-game screen: a login without its result ignored");
        return;
    }
    // One character longer than the source field and filled with zeros, so the name is terminated
    // even when it fills the field completely.
    char16_t name[sizeof(result->accountName) / sizeof(char16_t) + 1] = {};
    std::memcpy(name, result->accountName, sizeof(result->accountName));
    // The record and the name it points to are locals of this function, so a receiver that needs
    // them after the notification must copy them.
    UiLoginInfo info{};
    std::memcpy(info.accountKey, result->accountKey, sizeof(info.accountKey));
    info.accountName = name;
    FrameNotifyParent(frame, PREGAME_NOTIFY_LOGGED_IN, reinterpret_cast<uintptr_t>(&info), 0);
}

void PregameOnNotify(const FrameMsgNotify* notify) {
    const FrameId frame = s_scene->frameId;
    const uintptr_t data = notify->notifyData;
    switch (notify->childCode) {
        case PREGAME_CHILD_LOGIN:
            if (notify->notifyId == ACT_FR_LOGIN_NOTIFY_DONE)
                LoggedIn(frame, reinterpret_cast<const GcLoginResult*>(data));
            else if (notify->notifyId == ACT_FR_LOGIN_NOTIFY_EDIT_ACCOUNT)
                FrameNotifyParent(frame, PREGAME_NOTIFY_EDIT_ACCOUNT_LOGIN, 0, 0);
            return;
        case PREGAME_CHILD_SELECT:
            switch (notify->notifyId) {
                case CHSELECT_NOTIFY_EDIT_ACCOUNT:
                    FrameNotifyParent(frame, PREGAME_NOTIFY_EDIT_ACCOUNT, 0, 0);
                    return;
                case CHSELECT_NOTIFY_SLOT:
                    AppendSlot(reinterpret_cast<const ChSelectSlot*>(data));
                    return;
                case CHSELECT_NOTIFY_CREATE:
                    BeginCreation(uint32_t(data));
                    return;
                case CHSELECT_NOTIFY_LIST_RESET:
                    ListReset();
                    return;
                case CHSELECT_NOTIFY_DELETED:
                    DeleteSlot(reinterpret_cast<const char16_t*>(data));
                    return;
                case CHSELECT_NOTIFY_LOGOUT:
                    // Cleared before ReturnToLogin creates the login frame, so the frame starts
                    // with these values already reset.
                    if (PrefIsInitialized()) {
                        PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, 0);
                        PrefSetFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN, 0);
                    }
                    ReturnToLogin(0);
                    return;
                case CHSELECT_NOTIFY_STORE:
                    FrameNotifyParent(frame, PREGAME_NOTIFY_STORE, data, 0);
                    return;
                case CHSELECT_NOTIFY_RENAMED:
                    RenameSlot(reinterpret_cast<const ChSelectRename*>(data));
                    return;
                case CHSELECT_NOTIFY_PLAY:
                    FrameNotifyParent(frame, PREGAME_NOTIFY_PLAY, data, 0);
                    return;
                case CHSELECT_NOTIFY_SELECTED: {
                    // An unknown or null name gives NONE, and FocusSlot then takes the focus away.
                    const uint32_t index = FindSlot(reinterpret_cast<const char16_t*>(data));
                    FocusSlot(index, false);
                    return;
                }
                case CHSELECT_NOTIFY_ACCOUNT_NAME:
                    FrameNotifyParent(frame, PREGAME_NOTIFY_ACCOUNT_NAME, data, 0);
                    return;
                default:
                    return;
            }
        case PREGAME_CHILD_TYPE_CHOICE:
            if (notify->notifyId == 7)
                ReturnToSelect();
            else if (notify->notifyId == 8)
                FrameNotifyParent(frame, PREGAME_NOTIFY_CREATE, data, 0);
            return;
        default:
            return;
    }
}

void OnTimer(uint32_t code) {
    CUiPregame& s = *s_scene;
    if (code == PREGAME_TIMER_MUSIC) {
        // Polls once per second until the music file has arrived and then plays it. The first tick
        // is set with no delay, so a file already on disk does not wait.
        if (FilePresent(PREGAME_MUSIC_FILE))
            PlayFile(PREGAME_MUSIC_FILE, PREGAME_MUSIC_FLAGS);
        else
            FrameSetTimer(s.frameId, PREGAME_TIMER_MUSIC, 1.0f);
        return;
    }
    if (code != PREGAME_TIMER_EQUIPMENT)
        return;
    // A list reset or a deletion since the timer started may have taken
    // every node: then the timer only stops.
    for (DeferredSlot* node = s.m_listDeferred.Head(); node;) {
        DeferredSlot* next = s.m_listDeferred.Next(node);
        ASSERT_TEXT(node->slot < s.m_charSlots.Count(), "slot");
        if (SlotFilesReady(node->slot, false)) {
            CUiChModel* model = s.m_charSlots[node->slot].model;
            ASSERT_TEXT(model, "charModel");
            // Takes off the starter outfit before the character's own items go on, so the two are
            // not mixed.
            model->ClearItems();
            AddItems(node->slot);
            s.m_listDeferred.Unlink(node);
            delete node;
        }
        node = next;
    }
    // Started again only while nodes remain. ApplyEquipment relies on this when it takes an empty
    // list as the sign that no timer is running.
    if (!s.m_listDeferred.IsEmpty())
        FrameSetTimer(s.frameId, PREGAME_TIMER_EQUIPMENT, 1.0f);
}

void PregameOnCreate(FrameId frame, uintptr_t createParam) {
    ASSERT_TEXT(!s_scene, "!s_scene");
    s_scene = new CUiPregame(frame);
    CharLightsAddRef();
    FrameSetHideWithInterface(frame, false);
    FrameRegisterMsg(frame, FRAME_MSG_PREPARE);
    FrameSetMouseFlags(frame, MOUSE_FLAGS, 0);
    // The scene comes before any panel, so its material mode is already set when the selection
    // builds its models, and no selection has to be torn down and rebuilt.
    SelectScene();
    // A non-zero parameter is handed to the login frame; zero skips the login and opens the
    // selection directly.
    if (createParam)
        CreateLogin(createParam, 0);
    else
        EnterSelect();
    const UiGameWindows* windows = UiGameGetWindows();
    // Without a supplied procedure the status child still exists, with default behaviour.
    const FrameProcFn statusProc =
        windows && windows->dnStatProc ? windows->dnStatProc : FrameDefProc;
    const FrameId status = FrameCreate(frame, 0, PREGAME_CHILD_DNSTAT, statusProc, 0, u"DnStat");
    FrameSetLayer(status, 1);
    FrameApplyForm(frame, u"UiPregame");
    const uint32_t music = PREGAME_MUSIC_FILE;
    Request(1, &music, PREGAME_MUSIC_REQUEST_FLAGS);
    PlayFile(PREGAME_SOUND_FILE, PREGAME_SOUND_FLAGS);
    FrameSetTimer(frame, PREGAME_TIMER_MUSIC, 0);
    for (uint32_t msg : {UI_MSG_LEAVE_REQUEST, UI_MSG_GAME_LEAVE, PREF_MSG_VALUE})
        FrameRegisterMsg(frame, msg);
}

void PregameOnDestroy() {
    if (!s_scene)
        return;
    // Cancels only what the fallback in Request started under this screen's owner tag; with a
    // request hook installed there is nothing of that kind to cancel.
    if (!s_pregameHost || !s_pregameHost->request)
        DownloadCancelOwner(PREGAME_DOWNLOAD_OWNER);
    s_scene->m_listDeferred.DeleteAll();
    ClearSlots();
    if (s_scene->scene)
        s_scene->scene->Release();
    CharLightsRelease();
    delete s_scene;
    // From here on the public getters below return their values for a missing screen.
    s_scene = nullptr;
}

}  // namespace

uint32_t UiPregameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Cases that break go on to FrameDefProc for the default handling, while those that return end
    // the message here. Keep that difference when adding a case.
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->styles |= FRAME_STYLE_VIEWPORT;
            break;
        case FRAME_MSG_CREATE:
            PregameOnCreate(hdr->frameId, p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0);
            return 0;
        case FRAME_MSG_DESTROY:
            PregameOnDestroy();
            break;
        case FRAME_MSG_ENABLE:
            for (FrameId child = FrameGetFirstChild(hdr->frameId); child;
                 child = FrameGetNextSibling(child))
                FrameEnable(child, p1 != 0);
            break;
        case FRAME_MSG_NOTIFY:
            if (s_scene && p1)
                PregameOnNotify(reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        case FRAME_MSG_RENDER_3D:
            if (s_scene && p1)
                RenderScene(hdr->frameId, reinterpret_cast<const FrameMsgRender3d*>(p1)->elapsed);
            return 0;
        case FRAME_MSG_MOUSE_DOWN:
            if (s_scene)
                OnMouseDown(reinterpret_cast<const FrameMsgMouse*>(p1));
            return 0;
        case FRAME_MSG_MOUSE_MOVE_RELATIVE:
            if (s_scene)
                OnMouseMove(reinterpret_cast<const FrameMsgMouse*>(p1));
            return 0;
        case FRAME_MSG_MOUSE_WHEEL:
            if (s_scene)
                OnMouseWheel(reinterpret_cast<const FrameMsgMouse*>(p1));
            return 0;
        case FRAME_MSG_LAYOUT:
            // A new size can change the visible span, so the look point is computed again.
            if (s_scene)
                UpdateFocus(false);
            break;
        case FRAME_MSG_TIMER:
            if (s_scene && p1)
                OnTimer(reinterpret_cast<const FrameMsgTimer*>(p1)->code);
            return 0;
        case FRAME_MSG_PREPARE:
            if (s_scene && p1)
                AdvanceSprings(*reinterpret_cast<const float*>(p1));
            break;
        case UI_MSG_GAME_LEAVE: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            // A message without words or with a zero first word does not send the screen back to
            // the login.
            if (!s_scene || !words || !words[0])
                return 0;
            // From the type choice, the selection is destroyed first so that ReturnToSelect does
            // not show it again; it then just removes the type choice and brings the scene up to
            // date before the login opens.
            if (PregameGetState() == UI_STATE_PREGAME_CHAR_CREATE_PREPARE) {
                PregameDestroyChild(PREGAME_CHILD_SELECT);
                ReturnToSelect();
            }
            ReturnToLogin(0);
            return 0;
        }
        case PREF_MSG_VALUE: {
            const auto* value = reinterpret_cast<const PrefMsgValue*>(p1);
            if (s_scene && value && value->pref == PREF_VALUE_PREGAME_SCENE)
                SelectScene();
            return 0;
        }
        case UI_MSG_LEAVE_REQUEST:
            // Both words are zero, so this screen's own UI_MSG_GAME_LEAVE case ignores the
            // broadcast.
            FrameBroadcastWords(UI_MSG_GAME_LEAVE - FRAME_MSG_GAME, {0, 0});
            return 0;
        default:
            // Relies on the control messages lying between these two ids. A new one outside the
            // range would go to FrameDefProc instead of OnControl.
            if (hdr->msgId >= PREGAME_MSG_CREATE_END && hdr->msgId <= PREGAME_MSG_SHOW_ACTIVE &&
                s_scene)
                return OnControl(hdr->msgId, p1, p2);
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t PregameGetState() {
    if (!s_scene)
        return UI_STATE_PREGAME;
    // The state is not stored but read from which child exists, and the order decides when there
    // are several: the type choice lies over a hidden selection, and the selection opens while the
    // login is still fading out.
    if (PregameChild(PREGAME_CHILD_TYPE_CHOICE))
        return UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
    if (PregameChild(PREGAME_CHILD_SELECT))
        return UI_STATE_PREGAME_CHAR_SELECT;
    if (PregameChild(PREGAME_CHILD_LOGIN))
        return UI_STATE_PREGAME_LOGIN;
    return UI_STATE_PREGAME;
}

void UiPregameSetHost(const UiPregameHost* host) {
    s_pregameHost = host;
}

uint32_t PregameSlotCount() {
    return s_scene ? s_scene->m_charSlots.Count() : 0;
}

CUiChModel* PregameSlotModel(uint32_t slot) {
    // Null stands for no screen, an index out of range and an empty slot alike. No reference is
    // added for the caller.
    return s_scene && slot < s_scene->m_charSlots.Count() ? s_scene->m_charSlots[slot].model
                                                          : nullptr;
}

const char16_t* PregameSlotName(uint32_t slot) {
    // Points into the slot itself, so it follows renames and must not be kept across a list reset.
    // An empty slot gives an empty string, not null.
    return s_scene && slot < s_scene->m_charSlots.Count() ? s_scene->m_charSlots[slot].name
                                                          : nullptr;
}

uint32_t PregameGetCreationSlot() {
    return s_scene ? s_scene->m_charCreation : NONE;
}

uint32_t PregameGetFocusSlot() {
    return s_scene ? s_scene->focusSlot : NONE;
}

uint32_t PregameDeferredCount() {
    // Counts the characters still wearing a starter outfit while their files are missing.
    uint32_t count = 0;
    if (s_scene)
        for (DeferredSlot* node : s_scene->m_listDeferred) {
            (void)node;
            ++count;
        }
    return count;
}

int32_t PregameGetChapter() {
    return s_scene ? s_scene->chapter : -1;
}

CPreEnvironment* PregameGetScene() {
    // Lent without a reference; a chapter change releases this scene, so do not hold on to it.
    return s_scene ? s_scene->scene : nullptr;
}

void PregameGetCamera(PregameCameraState* out) {
    *out = PregameCameraState{};
    if (!s_scene)
        return;
    const CUiPregame& s = *s_scene;
    out->pitch = s.pitch.current;
    out->pitchTarget = s.pitch.target;
    out->yaw = s.yaw.current;
    out->yawTarget = s.yaw.target;
    out->distance = s.distance.current;
    out->distanceTarget = s.distance.target;
    out->fov = s.fov.current;
    out->fovTarget = s.fov.target;
    out->lookOffsetTarget = s.lookOffset.target;
    out->modelHeight = s.modelHeight;
    // The eye and look point are those of the last rendered frame, including a scripted login
    // path, and can therefore differ from what the spring values above would give.
    out->eye = s.eye;
    out->lookAt = s.lookAt;
}

int32_t PregameGetCameraMode() {
    return s_scene ? s_scene->cameraMode : PREGAME_CAM_LOGIN;
}
