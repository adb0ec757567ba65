// The character doll (see GmDoll.h).
#include "Vh/Ui/Game/GmDoll.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/SmoothDamp.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlMaterial.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Ui/Game/GmHud.h"
#include "Vh/Ui/Game/GmItemHelpers.h"
#include "Vh/Ui/UiCharModel.h"

#include <cmath>
#include <cstring>

// Draws a turnable, zoomable 3D figure in a frame. GmDollProc keeps one CGmDoll in the frame's
// parameter and hands it the frame's messages; OnMessage changes the figure, its clothes, the
// camera or the background, and Render advances the springs and derives the eye and lights from
// them before drawing. The doll's own figure is built late, by the first message that needs it, so
// appearance, items, opacity and display settings are stored first and put on when it appears. A
// framing asked for before the model has loaded waits for the first render that finds it loaded.
const GmDollPreset DOLL_PRESET_ROWS[DOLL_PRESETS] = {
    {36543, 8.7f, 0.22f, 0, false},     {36543, -13.5f, 0.51f, 0, true},
    {39456, -9.5f, 0.53f, 0, false},    {39456, 0.1f, INFINITY, 0, false},
    {39456, 0, 0.09f, 0, false},        {39456, 0.1f, 0.18f, -27.7f, false},
    {2393036, 34, 0.90757f, 0, false},  {1595533979, 3.7f, 0.42f, 0, false},
    {154318968, 3.7f, 0.42f, 0, false}, {36543, 0, 0.33f, 0, false},
    {36543, -20, 0.5f, 0, false},       {39456, 0, 0.22f, 0, false},
    {154313745, 12, 0.4f, 0, false},    {154318968, 0, 0.25f, 0, false},
};

namespace {

constexpr float DOLL_PI = 3.14159265f;
constexpr float DOLL_SPRING_TIME = 0.25f;
constexpr float DOLL_ZOOM_TIME = 0.5f;
// Up is negative z in this scene: the camera's up vector is {0, 0, -1} and Base() negates its
// height. This point therefore lies 34 units above the origin.
constexpr Coord3f DOLL_START_POINT = {0, 0, -34.0f};
// The eye of the whole figure looks 7 degrees down at the point.
constexpr float DOLL_EYE_COS = 0.99254614f;
// This is 110 times the sine of 7 degrees (0.12187), the partner of the cosine above. It fits an
// eye distance of 110, so it has to change together with DOLL_DISTANCE.
constexpr float DOLL_EYE_RISE = 13.405627f;
// Used just for a preset with an infinite field of view on a model without a bounds sphere.
constexpr float DOLL_G_FACTOR = 0.7f;
constexpr uint32_t DOLL_BOUNDS_SPHERE = 2;
constexpr uint32_t DOLL_FOREIGN_COMPONENTS = 3803;
constexpr uint32_t DOLL_CREATE_FLAGS = COMPOSITE_CREATE_SKELETON_2 | COMPOSITE_CREATE_MODEL_10;
constexpr uint32_t DOLL_APPEARANCE_PROFESSION = 3;
constexpr uint32_t DOLL_APPEARANCE_SCALE = 5;
constexpr uint32_t DOLL_WEAPON_SLOTS = 0x3;  // equip mask of the two hands
constexpr uint32_t DOLL_ROTATE_CURSOR_SIZE = 16;
constexpr uint32_t DOLL_ROTATE_CURSOR_ART = 134731;
// Mouse flags: with the wheel for a zoom preset, with the right button
// when the figure turns.
constexpr uint32_t DOLL_MOUSE_ROTATE = 85;
// A turning doll has bit 0x4 more than a fixed one (85 against 81, 119 against 115), and a zoom
// preset adds 0x22. All four sets lie within DOLL_MOUSE_ALL, so UpdateMouseFlags can clear
// whatever the chosen set leaves out.
constexpr uint32_t DOLL_MOUSE_FIXED = 81;
constexpr uint32_t DOLL_MOUSE_ROTATE_ZOOM = 119;
constexpr uint32_t DOLL_MOUSE_FIXED_ZOOM = 115;
constexpr uint32_t DOLL_MOUSE_ALL = 0x7f;
constexpr float DOLL_LIGHT_DIFFUSE = 1.5f;
constexpr float DOLL_BACKGROUND_SCROLL[2] = {0.4f, 0.6f};
constexpr float DOLL_BACKGROUND_PERIOD = 4096 * 10.0f;

// The two lights, chosen to match the pre-game scene's character lights:
// colours (stored order blue, green, red), intensity, ambient colour, and
// the turns of the viewing direction (about the vertical, then up or down).
struct DollLightRow {
    uint8_t diffuse[3];
    float intensity;
    uint8_t ambient[3];
    // Radians, added to the yaw of the current view; Render does the same with the pitch, so the
    // lights keep their place relative to the camera while it orbits.
    float yaw;
    float pitch;
};
constexpr DollLightRow DOLL_LIGHT_ROWS[CHAR_LIGHTS] = {
    {{0x86, 0xa4, 0xd1}, 0.347f, {0x70, 0x62, 0x62}, 0.5f, -0.5f},
    {{0xff, 0xcd, 0x7d}, 0.323232f, {0, 0, 0}, -2.2f, -0.2f},
};

// NaN fails both comparisons and comes back unchanged, so a caller that may receive one has to
// test for it first, as the wheel message does.
float DollClamp(float value, float lo, float hi) {
    return value < lo ? lo : value > hi ? hi : value;
}

// The first byte goes lowest and alpha is always 255: {0x86, 0xa4, 0xd1} becomes 0xffd1a486, which
// puts red, stored last, in bits 16 to 23.
uint32_t DollColourWord(const uint8_t bytes[3]) {
    return 0xff000000u | uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16;
}

// The result of ComputeFraming, which does not touch the springs itself. Each caller picks the
// parts it wants: SetFraming uses them all, while SetAppearance and FollowZoom take just the point
// and the field of view.
struct DollFraming {
    Coord3f point;
    float fov;
    float yaw;  // with the face flag
    // Added to the eye's z at full zoom. Since up is negative z, the -27.7 of preset 5 lifts the
    // eye above the point, so it looks down.
    float zOffset;
    bool face;
};

// Exists only with DOLL_STYLE_BACKGROUND; code that uses it tests or asserts the pointer. The
// opacity is kept apart from the colour's alpha and multiplied in by Render.
struct DollBackground {
    CSmoothDamp color[4];  // red, green, blue, alpha (0..255)
    float opacity = 1;
    float scroll[2] = {0, 0};
};

// The doll is in one of three states. Empty: no handles. Own figure: m_compositePlayer, with
// m_compositeBasic as a second handle to it. Supplied figure: m_compositeBasic alone, and the
// calls that need a player are skipped. All three handles belong to the doll and are closed
// together by CloseComposites. For each spring, current is what is drawn and target is where it is
// heading.
class CGmDoll {
public:
    explicit CGmDoll(FrameId frameId, uint32_t styles);
    ~CGmDoll();
    CGmDoll(const CGmDoll&) = delete;
    CGmDoll& operator=(const CGmDoll&) = delete;

    uint32_t OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, bool* handled);
    void GetState(GmDollState* state) const;

private:
    bool Styles(uint32_t mask) const {
        return (m_styles & mask) != 0;
    }
    void EnsureComposite();
    void ApplyDisplay();
    void SetAppearance(uint32_t appearance);
    void SetItem(uint32_t slot, uint32_t item, uint32_t dye, bool first);
    void RefreshItems();
    void SetComposite(HComposite composite, bool foreign);
    void CloseComposites();
    bool ComputeFraming(uint32_t preset, DollFraming* out);
    void SetFraming(uint32_t preset, bool snap);
    void Zoom(float amount);
    void FollowZoom(const DollFraming* framing);
    void SnapCamera();
    void UpdateMouseFlags();
    void Render(const FrameMsgRender3d& render);
    bool IsLoaded() const {
        return m_model && ModelIsFileLoaded(m_model);
    }
    Coord3f Base() const {
        return {0, 0, -(Styles(DOLL_STYLE_SCALED) ? DOLL_BASE_HEIGHT_SCALED : DOLL_BASE_HEIGHT)};
    }

    uint32_t m_appearance = 0;
    DollBackground* m_background = nullptr;
    CSmoothDamp3 m_targetSpring;
    // Set for both kinds of figure, so it serves as the test for whether there is one to dress. It
    // is a duplicate in either case, closed separately from the handle it was made from.
    HComposite m_compositeBasic = nullptr;
    // A set bit means hidden; the mask is inverted when it is handed to the composite, so 0x4 is
    // passed on as 0xfffffffb.
    uint32_t m_hiddenItems = 0;
    HCompositePlayer m_compositePlayer = nullptr;
    float m_width = 0, m_height = 0;
    CSmoothDamp m_fovSpring;
    FrameId m_frameId;
    uint32_t m_styles;
    // Indexed by equip slot and filled even while there is no figure; RefreshItems puts the
    // contents on whichever figure comes next.
    uint32_t m_items[DOLL_SLOTS] = {};
    uint32_t m_dyes[DOLL_SLOTS] = {};
    HGrLightZone m_lightZone = nullptr;
    HGrLight m_lights[CHAR_LIGHTS] = {};
    HModel m_model = nullptr;
    // Cleared along with the composites, so each new model goes through the first-load step in
    // Render again.
    bool m_loadedOnce = false;
    bool m_rotatable = true;
    CSmoothDamp m_zoomSpring;
    // The preset that the wheel and dragging zoom towards, set by DOLL_MSG_SET_CAMERA. It is
    // separate from m_framing, the preset last framed; SetFraming zooms in when the two agree.
    uint32_t m_preset = DOLL_PRESET_NONE;
    CSmoothDamp m_yawSpring;
    // Time left during which the animation is held still.
    float m_animDelay = 0;
    bool m_hasDisplayRecord = false;
    uint32_t m_displayRecord[7] = {};
    uint32_t m_displayValue = 0;
    uint32_t m_displayFlags = 0;
    float m_zOffset = 0;
    uint32_t m_framing = DOLL_PRESET_NONE;
    // A framing asked for before the model was loaded. There is room for one, so a later request
    // replaces an earlier one.
    uint32_t m_requestedPreset = DOLL_PRESET_NONE;
    bool m_requestedSnap = false;
    bool m_foreign = false;
    // Kept so that a figure built or supplied later starts with the same opacity.
    uint8_t m_opacity = 255;
    Coord3f m_eye = {0, 0, 0};
    // Packed with alpha highest, then red, green and blue. An alpha of zero makes Render leave the
    // colour buffer uncleared.
    uint32_t m_backgroundColor = 0;
    // Kept between frames so that a steady frame allocates nothing.
    TArray<HGrModel> m_drawModels;
    TArray<Coord3f> m_attachPositions;
    TArray<Coord3f> m_attachDirections;
};

CGmDoll::CGmDoll(FrameId frameId, uint32_t styles) : m_frameId(frameId), m_styles(styles) {
    m_targetSpring.smoothTime = DOLL_SPRING_TIME;
    m_targetSpring.current = DOLL_START_POINT;
    m_targetSpring.target = DOLL_START_POINT;
    m_fovSpring.smoothTime = DOLL_SPRING_TIME;
    m_fovSpring.current = m_fovSpring.target = DOLL_FOV;
    m_zoomSpring.smoothTime = DOLL_ZOOM_TIME;
    m_yawSpring.smoothTime = DOLL_SPRING_TIME;
    // A yaw of a quarter turn puts the eye on the positive y side of the figure.
    m_yawSpring.current = m_yawSpring.target = DOLL_PI / 2;
    m_lightZone = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
    for (uint32_t i = 0; i < CHAR_LIGHTS; ++i) {
        const uint32_t colour = DollColourWord(DOLL_LIGHT_ROWS[i].diffuse);
        m_lights[i] = GrLightCreateInZone(m_lightZone, GR_LIGHT_DIRECTIONAL, &colour,
                                          DOLL_LIGHT_ROWS[i].intensity);
    }
    if (Styles(DOLL_STYLE_BACKGROUND)) {
        m_background = new DollBackground;
        for (CSmoothDamp& channel : m_background->color)
            channel.smoothTime = DOLL_SPRING_TIME;
    }
    UpdateMouseFlags();
}

CGmDoll::~CGmDoll() {
    // The lights are closed before the zone they were created in.
    for (HGrLight& light : m_lights) {
        if (light)
            HandleClose(HandleFrom(light));
        light = nullptr;
    }
    if (m_lightZone)
        HandleClose(HandleFrom(m_lightZone));
    CloseComposites();
    delete m_background;
}

// Leaves the appearance, items, dyes and display settings alone, which is what lets SetAppearance
// close a figure and have EnsureComposite build an equally dressed one.
void CGmDoll::CloseComposites() {
    if (m_compositeBasic)
        HandleClose(HandleFrom(m_compositeBasic));
    if (m_compositePlayer)
        HandleClose(HandleFrom(m_compositePlayer));
    if (m_model)
        HandleClose(HandleFrom(m_model));
    m_compositeBasic = nullptr;
    m_compositePlayer = nullptr;
    m_model = nullptr;
    m_loadedOnce = false;
}

// Does nothing when there is a figure of either kind, so message handlers can call it freely and a
// supplied figure is not replaced by the doll's own. After a failed build the doll is still empty,
// so callers that need the player test it again.
void CGmDoll::EnsureComposite() {
    if (m_compositeBasic || m_compositePlayer)
        return;
    ASSERT_TEXT(!m_model, "!m_model");
    // With no appearance set, the figure is built from a packed profession of 1. m_appearance
    // itself stays 0.
    const uint32_t appearance =
        m_appearance ? m_appearance : CharCliAppearancePack(DOLL_APPEARANCE_PROFESSION, 1);
    HModel model = nullptr;
    HCompositePlayer player =
        CompositeCreatePlayer(DOLL_CREATE_FLAGS, 0, appearance, Coord3f{0, 0, 0}, &model, nullptr);
    if (!model) {
        // The composite data is missing or damaged: the doll stays empty
        // until a later appearance builds a figure.
        LogMsg(LOG_ERROR, "Doll: no model for appearance %#x; the doll shows no figure",
               appearance);
        // A player can come back without a model; it has not been stored in a member yet, so it
        // must be closed here or it would leak.
        if (player)
            HandleClose(HandleFrom(player));
        return;
    }
    m_compositePlayer = player;
    m_model = model;
    if (m_opacity != 255)
        ModelSetOpacity(m_model, m_opacity);
    ApplyDisplay();
    CompositeSetComponentVisibility(m_compositePlayer, ~m_hiddenItems, ~0u, ~m_hiddenItems, ~0u);
    // Has to be set before RefreshItems, because SetItem stops early while m_compositeBasic is
    // null and the new figure would stay undressed.
    m_compositeBasic =
        HandleAs<HComposite>(HandleDuplicate(HandleFrom(CompositeFromPlayer(m_compositePlayer))));
    RefreshItems();
}

// The first match wins: the default flag, then a record, then a plain value as the team colour,
// then no emblem. A stored record or value survives the default flag and shows again when that is
// cleared. A supplied figure has no player and is left as it is.
void CGmDoll::ApplyDisplay() {
    if (!m_compositePlayer)
        return;
    if (m_displayFlags & DOLL_DISPLAY_DEFAULT)
        CompositeClearEmblem(m_compositePlayer);
    else if (m_hasDisplayRecord)
        CompositeSetEmblem(m_compositePlayer, m_displayValue, m_displayRecord);
    else if (m_displayValue)
        CompositeSetTeamColor(m_compositePlayer, m_displayValue);
    else
        CompositeClearEmblem(m_compositePlayer);
}

void CGmDoll::SetAppearance(uint32_t appearance) {
    const uint32_t old = m_appearance;
    m_appearance = appearance;
    // The new appearance is only remembered here; it takes effect if the doll later builds its own
    // figure.
    if (m_compositeBasic && !m_compositePlayer)
        return;  // a foreign model
    if (!m_compositePlayer) {
        EnsureComposite();
        return;
    }
    // When the composite cannot take the new appearance in place, the figure is closed and built
    // afresh. The close must come first, since EnsureComposite returns at once while a handle is
    // set.
    if (!CompositeUpdateAppearance(m_compositePlayer, appearance, nullptr)) {
        CloseComposites();
        EnsureComposite();
        return;
    }
    const bool sameProfession = CharCliAppearanceUnpack(DOLL_APPEARANCE_PROFESSION, old) ==
                                CharCliAppearanceUnpack(DOLL_APPEARANCE_PROFESSION, appearance);
    const bool heightChanged = CharCliAppearanceUnpack(DOLL_APPEARANCE_SCALE, old) !=
                               CharCliAppearanceUnpack(DOLL_APPEARANCE_SCALE, appearance);
    // With the same profession but another height, the old framing would point at the wrong spot.
    // The idle animation is restarted, the point and field of view are computed again for the last
    // framing, and the camera jumps there instead of gliding.
    if (sameProfession && heightChanged && IsLoaded()) {
        CharModelPlayIdle(m_model, m_items[0], false);
        DollFraming framing;
        if (m_framing < DOLL_PRESETS && ComputeFraming(m_framing, &framing)) {
            m_targetSpring.target = framing.point;
            if (!std::isinf(framing.fov))
                m_fovSpring.target = framing.fov;
        }
        SnapCamera();
    }
}

void CGmDoll::SetItem(uint32_t slot, uint32_t item, uint32_t dye, bool first) {
    if (Styles(DOLL_STYLE_FIXED_ITEMS))
        return;
    if (slot >= DOLL_SLOTS) {
        LogMsg(LOG_ERROR, "Doll: equip slot %u is out of range; the item is not shown", slot);
        return;
    }
    // Stored before the check for a figure, so an item set on an empty doll is worn once a figure
    // is built.
    m_items[slot] = item;
    m_dyes[slot] = dye;
    if (!m_compositeBasic)
        return;
    ASSERT_TEXT(m_model, "m_model");
    if (m_foreign || !m_compositePlayer) {
        // A foreign figure keeps its own clothes; it only takes the weapons.
        if (GmItemEquipMaskIsHeld(1u << slot))
            CompositeSetItem(m_compositeBasic, slot, CompositeGetItemData(item) ? item : 0, dye);
        return;
    }
    // The hide flags travel with every application of an item, which is why a change of display
    // flags has to apply the affected slots again. CHAR_APPLY_QUICK_STANCE is added just for the
    // last call of RefreshItems.
    const uint32_t flags = (first ? CHAR_APPLY_QUICK_STANCE : 0) |
                           (m_displayFlags & DOLL_DISPLAY_HIDE_4 ? CHAR_APPLY_HIDE_SLOT_4 : 0) |
                           (m_displayFlags & DOLL_DISPLAY_HIDE_7 ? CHAR_APPLY_HIDE_SLOT_7 : 0) |
                           (m_displayFlags & DOLL_DISPLAY_HIDE_8 ? CHAR_APPLY_HIDE_SLOT_8 : 0);
    CharModelApplyItem(m_compositePlayer, m_model, m_items, m_dyes, slot, flags);
}

// Puts the stored items on a new figure. SetItem ignores everything under DOLL_STYLE_FIXED_ITEMS,
// so then just the scaling below has an effect.
void CGmDoll::RefreshItems() {
    for (uint32_t slot = 0; slot < DOLL_SLOTS; ++slot) {
        // An item without data is replaced by 0, and SetItem writes that 0 back to m_items, so the
        // unknown id is not tried again on the next figure.
        const uint32_t item = CompositeGetItemData(m_items[slot]) ? m_items[slot] : 0;
        SetItem(slot, item, m_dyes[slot], false);
    }
    // Measured after dressing, so the clothes are already on. The correction is relative to the
    // present scale: a bounds height of twice DOLL_SCALED_HEIGHT halves it. A height of 0 is
    // skipped, as it would divide by zero.
    if (Styles(DOLL_STYLE_SCALED) && m_model) {
        float radius = 0, upper = 0, lower = 0;
        ModelGetBounds(m_model, 0, &radius, &upper, &lower);
        const float height = std::fabs(lower - upper);
        if (height > 0)
            ModelSetScale(m_model, ModelGetInstanceScale(m_model) * DOLL_SCALED_HEIGHT / height);
    }
    // Slot 0 is applied a second time, after all the others, to carry the quick stance flag.
    SetItem(0, m_items[0], m_dyes[0], true);
}

// Shows a composite supplied by the caller. With null, a supplied figure gives way to the doll's
// own; if the doll was showing its own figure, that is closed and the doll stays empty until a
// message calls EnsureComposite.
void CGmDoll::SetComposite(HComposite composite, bool foreign) {
    // Must be read before CloseComposites, which clears both handles.
    const bool hadOnlyReference = m_compositeBasic && !m_compositePlayer;
    CloseComposites();
    m_foreign = foreign;
    if (composite) {
        // The doll takes its own duplicate, so the caller keeps the handle it passed and still has
        // to close it.
        m_compositeBasic = HandleAs<HComposite>(HandleDuplicate(HandleFrom(composite)));
        m_model = CompositeGetModel(m_compositeBasic);
        if (m_model && m_opacity != 255)
            ModelSetOpacity(m_model, m_opacity);
        if (m_model)
            RefreshItems();
        return;
    }
    m_foreign = false;
    if (hadOnlyReference)
        EnsureComposite();
}

// Works out where the camera should look for a preset on the figure as it stands now. Returns
// false, with out untouched, for a preset outside the table or a model that has not loaded;
// callers then postpone the request or keep their old values.
bool CGmDoll::ComputeFraming(uint32_t preset, DollFraming* out) {
    if (preset >= DOLL_PRESETS || !IsLoaded())
        return false;
    // Render has not animated this model yet. A step of zero runs the animation without moving it
    // on, before bounds and attach points are read.
    if (!m_loadedOnce)
        ModelAnimate(m_model, 0, nullptr, 0);
    const GmDollPreset& row = DOLL_PRESET_ROWS[preset];
    out->fov = row.fov;
    out->face = row.face;
    out->zOffset = row.verticalOffset;
    // A preset without the face flag leaves the yaw where it was heading.
    out->yaw = m_yawSpring.target;
    Coord3f centre{0, 0, 0};
    float radius = 0;
    const bool sphere = ModelGetBoundsSphere(m_model, DOLL_BOUNDS_SPHERE, &centre, &radius);
    // These stay in force when the model has no point for the key: the camera then looks at the
    // origin, raised by the preset's height offset.
    Coord3f attach{0, 0, 0}, direction{0, 1, 0};
    if (!sphere || row.face) {
        m_attachPositions.SetCount(0);
        m_attachDirections.SetCount(0);
        ModelAttachPoints(m_model, row.attachKey, &m_attachPositions, &m_attachDirections);
        if (m_attachPositions.Count()) {
            attach = m_attachPositions[0];
            if (m_attachDirections.Count())
                direction = m_attachDirections[0];
        }
    }
    // The bounds sphere has priority unless the preset is a face preset. Subtracting the offset
    // raises the point, so preset 0 looks 8.7 above its attach point when there is no sphere.
    out->point =
        sphere && !row.face ? centre : Coord3f{attach.x, attach.y, attach.z - row.heightOffset};
    if (row.face) {
        // The eye sits at the point plus the distance along the yaw, so negating the direction
        // puts it on the opposite side. The same angle one turn either way is tried to take the
        // shorter path: with an angle of 3.0 and a current yaw of -3.0, the candidate -3.283 is
        // 0.283 away instead of 6.
        const float a = std::atan2(-direction.y, -direction.x);
        float best = a;
        for (float candidate : {a - 2 * DOLL_PI, a + 2 * DOLL_PI})
            if (std::fabs(candidate - m_yawSpring.current) < std::fabs(best - m_yawSpring.current))
                best = candidate;
        out->yaw = best;
    }
    // Infinity in the table asks for a field of view fitted to the model. It is the angle that a
    // half size of g fills at the eye distance: for g = 20 and a distance of 110, about 0.36
    // radians. DOLL_FOV_MIN keeps a tiny or missing size from closing the angle altogether.
    if (std::isinf(row.fov)) {
        const float scale = ModelGetInstanceScale(m_model);
        float g = 0;
        if (sphere) {
            g = radius * scale;
        } else {
            float r = 0, upper = 0, lower = 0;
            ModelGetBounds(m_model, 0, &r, &upper, &lower);
            // For example, an upper bound of 60 and an attach point at z = -45 give 0.7 x 15 =
            // 10.5.
            g = DOLL_G_FACTOR * std::fabs(upper + attach.z);
        }
        out->fov = std::fmax(2 * std::atan2(g, DOLL_DISTANCE), DOLL_FOV_MIN);
    }
    return true;
}

// The velocities are cleared too; a leftover one would carry the springs away from their targets
// on the next update.
void CGmDoll::SnapCamera() {
    m_fovSpring.current = m_fovSpring.target;
    m_fovSpring.velocity = 0;
    m_yawSpring.current = m_yawSpring.target;
    m_yawSpring.velocity = 0;
    m_zoomSpring.current = m_zoomSpring.target;
    m_zoomSpring.velocity = 0;
    m_targetSpring.current = m_targetSpring.target;
    m_targetSpring.velocity = {0, 0, 0};
}

// Points the camera at a preset, gliding there unless snap is set. A preset outside the table is
// logged and changes nothing.
void CGmDoll::SetFraming(uint32_t preset, bool snap) {
    DollFraming framing;
    if (preset >= DOLL_PRESETS) {
        LogMsg(LOG_ERROR, "Doll: framing preset %u is none of the %u", preset, DOLL_PRESETS);
        return;
    }
    // The preset is valid here, so a failure means that the model is not loaded; Render repeats
    // the call once it is.
    if (!ComputeFraming(preset, &framing)) {
        m_requestedPreset = preset;
        m_requestedSnap = snap;
        return;
    }
    m_framing = preset;
    m_zOffset = framing.zOffset;
    if (m_foreign)
        framing.fov = DOLL_FOV_MIN;
    // Preset 6 does not move the point or field of view while another zoom preset is set. It just
    // zooms out from a close view: a zoom target of 1 goes to 0, while one of 0.5 stays, so a zoom
    // chosen by the user is kept.
    if (preset == 6 && m_preset != DOLL_PRESET_NONE && preset != m_preset) {
        if (m_zoomSpring.target > 0.9f)
            m_zoomSpring.target = 0;
    } else {
        // Framing the zoom preset itself means the close view; any other preset, or no zoom preset
        // at all, returns to zoom 0.
        m_zoomSpring.target = preset == m_preset ? 1.0f : 0.0f;
        m_fovSpring.target = framing.fov;
        m_targetSpring.target = framing.point;
        if (framing.face) {
            m_yawSpring.target = framing.yaw;
            if (preset == m_preset) {
                m_yawSpring.current = std::fmod(m_yawSpring.current, 2 * DOLL_PI);
                if (m_yawSpring.current < 0)
                    m_yawSpring.current += 2 * DOLL_PI;
            }
        }
    }
    if (snap)
        SnapCamera();
}

// The point and field of view between the whole figure (zoom 0) and the
// preset's close view (zoom 1), current and target alike.
void CGmDoll::FollowZoom(const DollFraming* framing) {
    if (m_preset == DOLL_PRESET_NONE)
        return;
    const Coord3f base = Base();
    // Without a framing, as while the model loads, the last target and the table's field of view
    // stand in.
    const Coord3f point = framing ? framing->point : m_targetSpring.target;
    const float fov = framing ? framing->fov : DOLL_PRESET_ROWS[m_preset].fov;
    const float zoom = m_zoomSpring.current;
    // For example, a base z of -34, a point z of -60 and a zoom of 0.25 give -34 + 0.25 x -26 =
    // -40.5.
    const Coord3f at = {base.x + zoom * (point.x - base.x), base.y + zoom * (point.y - base.y),
                        base.z + zoom * (point.z - base.z)};
    m_targetSpring.current = m_targetSpring.target = at;
    // An infinite value from the table cannot be blended: at zoom 0 the product would be NaN. The
    // field of view then keeps its spring.
    if (!std::isinf(fov))
        m_fovSpring.current = m_fovSpring.target = DOLL_FOV + zoom * (fov - DOLL_FOV);
}

// Moves the zoom by hand. The amount is doubled, so 0.1 covers a fifth of the range. Setting
// current and target together and clearing the velocity stops a running glide, and the point
// follows at once instead of on the next render.
void CGmDoll::Zoom(float amount) {
    const float zoom = DollClamp(m_zoomSpring.current + 2 * amount, 0.0f, 1.0f);
    m_zoomSpring.current = m_zoomSpring.target = zoom;
    m_zoomSpring.velocity = 0;
    DollFraming framing;
    FollowZoom(ComputeFraming(m_preset, &framing) ? &framing : nullptr);
}

// Depends on both m_preset and m_rotatable, so it must run after either changes.
void CGmDoll::UpdateMouseFlags() {
    const uint32_t flags = m_preset == DOLL_PRESET_NONE
                               ? (m_rotatable ? DOLL_MOUSE_ROTATE : DOLL_MOUSE_FIXED)
                               : (m_rotatable ? DOLL_MOUSE_ROTATE_ZOOM : DOLL_MOUSE_FIXED_ZOOM);
    FrameSetMouseFlags(m_frameId, flags, DOLL_MOUSE_ALL & ~flags);
}

void CGmDoll::Render(const FrameMsgRender3d& render) {
    if (!m_model)
        return;
    // A negative, infinite or NaN time counts as 0, because such a value would spoil the springs
    // for all later frames.
    const float elapsed =
        std::isfinite(render.elapsed) && render.elapsed > 0 ? render.elapsed : 0.0f;
    m_yawSpring.Update(elapsed);
    m_zoomSpring.Update(elapsed);
    m_fovSpring.Update(elapsed);
    m_targetSpring.Update(elapsed);
    if (m_background) {
        uint8_t bytes[4];
        for (uint32_t i = 0; i < 4; ++i) {
            m_background->color[i].Update(elapsed);
            // Rounded: the float spring comes to rest a hair below a
            // target above it, where a floor would stay one short.
            bytes[i] =
                uint8_t(DollClamp(std::floor(m_background->color[i].current + 0.5f), 0.0f, 255.0f));
        }
        for (uint32_t i = 0; i < 2; ++i)
            m_background->scroll[i] =
                std::fmod(m_background->scroll[i] +
                              elapsed * DOLL_BACKGROUND_SCROLL[i] / DOLL_BACKGROUND_PERIOD,
                          1.0f);
        // For example, a colour alpha of 200 at opacity 0.5 gives 100.
        const float alpha = float(bytes[3]) * m_background->opacity;
        m_backgroundColor = uint32_t(alpha) << 24 | uint32_t(bytes[0]) << 16 |
                            uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]);
    }
    // Checked after the springs have moved, so a postponed framing that snaps is exact in this
    // very frame.
    const bool loaded = IsLoaded();
    if (loaded && !m_loadedOnce) {
        m_loadedOnce = true;
        if (m_requestedPreset != DOLL_PRESET_NONE) {
            const uint32_t preset = m_requestedPreset;
            // The request is used up, so a model set later is not framed by it again.
            m_requestedPreset = DOLL_PRESET_NONE;
            SetFraming(preset, m_requestedSnap);
        }
    }
    // Computed in every frame because the animated figure moves its bounds and attach points; the
    // close view stays on them.
    if (m_preset != DOLL_PRESET_NONE) {
        DollFraming framing;
        FollowZoom(ComputeFraming(m_preset, &framing) ? &framing : nullptr);
    } else if (m_framing == 3) {
        // Preset 3 follows the moving figure as well, but just its point; the field of view keeps
        // the value from SetFraming.
        DollFraming framing;
        if (ComputeFraming(3, &framing))
            m_targetSpring.current = m_targetSpring.target = framing.point;
    }

    // The camera orbits the point: 7 degrees above the horizon for the
    // whole figure, level and offset by the preset at full zoom.
    const float a = m_yawSpring.current, zoom = m_zoomSpring.current;
    const Coord3f t = m_targetSpring.current;
    // At a yaw of a quarter turn, a point at {0, 0, -34} and a distance of 110, this eye is near
    // {0, 109.2, -47.4}: higher than the point, as up is negative z.
    const Coord3f eyeA = {t.x + DOLL_DISTANCE * DOLL_EYE_COS * std::cos(a),
                          t.y + DOLL_DISTANCE * DOLL_EYE_COS * std::sin(a), t.z - DOLL_EYE_RISE};
    const Coord3f eyeB = {t.x + DOLL_DISTANCE * std::cos(a), t.y + DOLL_DISTANCE * std::sin(a),
                          t.z + m_zOffset};
    m_eye = {eyeA.x + zoom * (eyeB.x - eyeA.x), eyeA.y + zoom * (eyeB.y - eyeA.y),
             eyeA.z + zoom * (eyeB.z - eyeA.z)};

    // The lights follow the viewing direction.
    const float scale = ModelGetLightingMode() ? 0.5f : 1.0f;
    // From the eye to the point. Looking down gives a positive z and so a positive pitch.
    const Coord3f view = {t.x - m_eye.x, t.y - m_eye.y, t.z - m_eye.z};
    const float viewYaw = std::atan2(view.y, view.x);
    const float viewPitch = std::atan2(view.z, std::sqrt(view.x * view.x + view.y * view.y));
    for (uint32_t i = 0; i < CHAR_LIGHTS; ++i) {
        const DollLightRow& row = DOLL_LIGHT_ROWS[i];
        const uint32_t diffuse = DollColourWord(row.diffuse);
        const uint32_t ambient = DollColourWord(row.ambient);
        // At full scale the first light has a diffuse strength of 1.5 x 0.347 = 0.52; a non-zero
        // lighting mode halves both strengths.
        GrLightSetDiffuse(m_lights[i], &diffuse, DOLL_LIGHT_DIFFUSE * row.intensity * scale);
        GrLightSetAmbient(m_lights[i], &ambient, row.intensity * scale);
        const float yaw = viewYaw + row.yaw, pitch = viewPitch + row.pitch;
        const Coord3f direction = {std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw),
                                   std::sin(pitch)};
        GrLightSetDirection(m_lights[i], &direction, false);
    }

    float step = elapsed;
    // The delay holds whole frames: with 0.05 left and 0.1 elapsed, this frame still gets a step
    // of 0 and the animation starts with the next.
    if (m_animDelay > 0) {
        m_animDelay -= elapsed;
        step = 0;
    }
    m_drawModels.SetCount(0);
    // Called even with a step of 0, since it also collects the models to draw; a held figure would
    // otherwise vanish.
    ModelAnimate(m_model, step, &m_drawModels, 0);
    const uint32_t count = m_drawModels.Count();

    // Both matrices are pushed here and popped at the end, so what is drawn after the doll finds
    // them unchanged.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, m_eye, t, Coord3f{0, 0, -1});
    FrameSetPerspective(m_frameId, m_fovSpring.current, DOLL_FAR, 0);
    const uint32_t black = 0xff000000u;
    if (Styles(DOLL_STYLE_OPAQUE))
        GrDeviceBeginSubFrame(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, black);
    else if (m_background && (m_backgroundColor >> 24))
        GrDeviceBeginSubFrame(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, m_backgroundColor);
    else
        GrDeviceBeginSubFrame(nullptr, DDI_CLEAR_DEPTH, black);
    // With nothing to draw, the clear above has still happened, so the background shows. The
    // lights are enabled just around the draw and the fog is pushed and popped, so neither setting
    // reaches other drawing.
    if (count) {
        GrModelArraySetFrustum(count, m_drawModels.Ptr());
        GrModelArraySetLightZone(count, m_drawModels.Ptr(), m_lightZone);
        for (HGrLight light : m_lights)
            GrLightEnable(light);
        const uint32_t noColor = 0;
        GrDevicePushFog(nullptr);
        GrDeviceSetFog(nullptr, noColor, 0, 0);
        GrDeviceSetHaze(nullptr, 0, 0);
        GrDeviceRenderModels(nullptr, count, m_drawModels.Ptr(), 0);
        GrDevicePopFog(nullptr);
        for (HGrLight light : m_lights)
            GrLightDisable(light);
    }
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

// Sets handled to true at the start. Cases that break, and unknown messages, reach the end, where
// it is cleared; the mouse button and focus cases clear it themselves. GmDollProc then passes the
// message on to FrameDefProc.
uint32_t CGmDoll::OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, bool* handled) {
    *handled = true;
    switch (hdr->msgId) {
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (m_rotatable && mouse->button <= 2)
                FrameCaptureMouseButton(mouse->button);
            FrameNotifyParent(m_frameId, DOLL_NOTIFY_MOUSE_DOWN, mouse->button, 0);
            *handled = false;
            return 0;
        }
        case FRAME_MSG_MOUSE_FOCUS:
            FrameNotifyParent(m_frameId, DOLL_NOTIFY_MOUSE_FOCUS, p1, 0);
            *handled = false;
            return 0;
        case FRAME_MSG_MOUSE_MOVE_RELATIVE: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (mouse->flags & 0x2)
                return 0;
            // Only a doll that turns captures the pointer and gets its motion.
            m_yawSpring.target -= DOLL_TURN_PER_PIXEL * mouse->x;
            // Both values move by the same amount, so the figure follows the pointer without lag
            // and a glide already running continues from the new angle.
            m_yawSpring.current -= DOLL_TURN_PER_PIXEL * mouse->x;
            if (m_preset != DOLL_PRESET_NONE)
                Zoom(DOLL_ZOOM_PER_UNIT * mouse->y);
            return 0;
        }
        case FRAME_MSG_MOUSE_WHEEL: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            float delta = 0;
            // For wheel and scroll messages the button field holds the bits of a float, which a
            // copy reads without converting the integer.
            std::memcpy(&delta, &mouse->button, sizeof(delta));
            if (m_preset != DOLL_PRESET_NONE && std::isfinite(delta))
                Zoom(DOLL_ZOOM_PER_UNIT * delta);
            return 0;
        }
        case FRAME_MSG_SCROLL_X: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            float delta = 0;
            std::memcpy(&delta, &mouse->button, sizeof(delta));
            if (std::isfinite(delta)) {
                m_yawSpring.target -= DOLL_TURN_PER_SCROLL * delta;
                m_yawSpring.current -= DOLL_TURN_PER_SCROLL * delta;
            }
            return 0;
        }
        case FRAME_MSG_RENDER_3D:
            Render(*reinterpret_cast<const FrameMsgRender3d*>(p1));
            break;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            m_width = layout->clientWidth;
            m_height = layout->clientHeight;
            break;
        }
        case DOLL_MSG_SET_ANIM_DELAY:
            m_animDelay = *reinterpret_cast<const float*>(p1);
            return 0;
        case DOLL_MSG_SET_APPEARANCE:
            SetAppearance(uint32_t(p1));
            return 0;
        case DOLL_MSG_SET_BACKGROUND_COLOR: {
            // The caller must have created the doll with DOLL_STYLE_BACKGROUND.
            ASSERT_TEXT(m_background, "FrameTestStyles(m_frame, DOLL_STYLE_BACKGROUND)");
            const auto* colour = reinterpret_cast<const GmDollColor*>(p1);
            const uint8_t bytes[4] = {colour->r, colour->g, colour->b, colour->a};
            for (uint32_t i = 0; i < 4; ++i) {
                CSmoothDamp& channel = m_background->color[i];
                channel.target = float(bytes[i]);
                if (colour->snap) {
                    channel.current = channel.target;
                    channel.velocity = 0;
                }
            }
            return 0;
        }
        case DOLL_MSG_SET_ITEM_MASK:
            m_hiddenItems = uint32_t(p1);
            // A figure built here already gets the new mask from EnsureComposite; the call below
            // is for one that existed before.
            EnsureComposite();
            if (m_compositePlayer)
                CompositeSetComponentVisibility(m_compositePlayer, ~m_hiddenItems, ~0u,
                                                ~m_hiddenItems, ~0u);
            return 0;
        case DOLL_MSG_SET_COMPOSITE:
        case DOLL_MSG_SET_FOREIGN:
            SetComposite(reinterpret_cast<HComposite>(p1), hdr->msgId == DOLL_MSG_SET_FOREIGN);
            return 0;
        case DOLL_MSG_SET_ITEM: {
            if (Styles(DOLL_STYLE_FIXED_ITEMS))
                return 0;
            const auto* item = reinterpret_cast<const GmDollItem*>(p1);
            // Only a changed slot is built again.
            if (item->slot < DOLL_SLOTS && m_compositeBasic && m_items[item->slot] == item->item &&
                m_dyes[item->slot] == item->dye)
                return 0;
            // A figure built here is first dressed with the stored items; the new item then
            // replaces its slot.
            EnsureComposite();
            SetItem(item->slot, item->item, item->dye, false);
            return 0;
        }
        case DOLL_MSG_SET_CAMERA: {
            const auto* camera = reinterpret_cast<const GmDollCamera*>(p1);
            m_rotatable = camera->rotatable != 0;
            // A preset outside the table turns zooming off instead of being rejected.
            m_preset = camera->preset < DOLL_PRESETS ? camera->preset : DOLL_PRESET_NONE;
            UpdateMouseFlags();
            if (camera->rotateCursor) {
                // The hot spot is the middle of the cursor, {8, 8}.
                const uint32_t hot[2] = {DOLL_ROTATE_CURSOR_SIZE / 2, DOLL_ROTATE_CURSOR_SIZE / 2};
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(DOLL_ROTATE_CURSOR_ART, path);
                FrameSetCursorArt(m_frameId, path, hot);
            } else {
                FrameSetCursor(m_frameId, FRAME_CURSOR_ARROW);
            }
            return 0;
        }
        case DOLL_MSG_SET_OPACITY: {
            const float opacity = DollClamp(*reinterpret_cast<const float*>(p1), 0.0f, 1.0f);
            // Rounded down to a byte: 0.5 becomes 127, and just a full 1 reaches 255, the value at
            // which a new model needs no opacity call.
            m_opacity = uint8_t(std::floor(opacity * 255));
            if (m_model)
                ModelSetOpacity(m_model, m_opacity);
            if (m_background)
                m_background->opacity = opacity;
            return 0;
        }
        case DOLL_MSG_SET_DISPLAY_RECORD:
            // A null pointer drops the record, and the display falls back to the plain value.
            m_hasDisplayRecord = p1 != 0;
            if (p1)
                std::memcpy(m_displayRecord, reinterpret_cast<const void*>(p1),
                            sizeof(m_displayRecord));
            EnsureComposite();
            ApplyDisplay();
            return 0;
        case DOLL_MSG_SET_DISPLAY_VALUE:
            if (uint32_t(p1) != m_displayValue) {
                m_displayValue = uint32_t(p1);
                EnsureComposite();
                ApplyDisplay();
            }
            return 0;
        case DOLL_MSG_SET_DISPLAY_FLAGS: {
            const uint32_t old = m_displayFlags;
            // p1 holds the bits to clear and p2 the bits to set, with p2 winning: flags 0x5 with
            // p1 = 0x4 and p2 = 0x2 become 0x3.
            m_displayFlags = (m_displayFlags & ~uint32_t(p1)) | uint32_t(p2);
            const uint32_t changed = old ^ m_displayFlags;
            if (!changed)
                return 0;
            EnsureComposite();
            if (changed & DOLL_DISPLAY_DEFAULT)
                ApplyDisplay();
            // Paired with three neighbouring flag bits starting at DOLL_DISPLAY_HIDE_4, so the
            // order here must match that of the flags. Setting the same item again makes SetItem
            // apply it with the new hide flags.
            static constexpr uint32_t SLOTS[3] = {4, 7, 8};
            for (uint32_t i = 0; i < 3; ++i)
                if (changed & (DOLL_DISPLAY_HIDE_4 << i))
                    SetItem(SLOTS[i], m_items[SLOTS[i]], m_dyes[SLOTS[i]], false);
            return 0;
        }
        case DOLL_MSG_SET_FRAMING:
            SetFraming(uint32_t(p1), p2 != 0);
            return 0;
        case DOLL_MSG_SET_COMPONENT: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            if (words[0] >= DOLL_FOREIGN_COMPONENTS)
                return 0;
            EnsureComposite();
            if (m_compositePlayer)
                CompositeSetComponentItem(m_compositePlayer, words[0], words[1], words[2]);
            return 0;
        }
        case DOLL_MSG_GET_STATE:
            // The result goes through p2, and the return value of 1 tells GmDollGetState that a
            // doll answered.
            GetState(reinterpret_cast<GmDollState*>(p2));
            return 1;
        default:
            break;
    }
    *handled = false;
    return 0;
}

// The handles are copied without being duplicated: they remain the doll's, so the receiver must
// not close them.
void CGmDoll::GetState(GmDollState* state) const {
    state->appearance = m_appearance;
    state->player = m_compositePlayer;
    state->basic = m_compositeBasic;
    state->model = m_model;
    std::memcpy(state->items, m_items, sizeof(m_items));
    std::memcpy(state->dyes, m_dyes, sizeof(m_dyes));
    state->preset = m_preset;
    state->framing = m_framing;
    state->hasDisplayRecord = m_hasDisplayRecord;
    std::memcpy(state->displayRecord, m_displayRecord, sizeof(state->displayRecord));
    state->foreign = m_foreign;
    state->rotatable = m_rotatable;
    state->loadedOnce = m_loadedOnce;
    state->yaw = m_yawSpring.current;
    state->yawTarget = m_yawSpring.target;
    state->zoom = m_zoomSpring.current;
    state->zoomTarget = m_zoomSpring.target;
    state->fov = m_fovSpring.current;
    state->fovTarget = m_fovSpring.target;
    state->point = m_targetSpring.current;
    state->pointTarget = m_targetSpring.target;
    state->eye = m_eye;
    state->opacity = m_opacity;
    state->backgroundColor = m_backgroundColor;
}

}  // namespace

// The state is reset first, so it holds defaults when the frame does not answer and false is
// returned.
bool GmDollGetState(FrameId frameId, GmDollState* state) {
    *state = GmDollState{};
    return FrameSendMsg(frameId, DOLL_MSG_GET_STATE, 0, reinterpret_cast<uintptr_t>(state)) != 0;
}

uint32_t GmDollProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->styles |= FRAME_STYLE_VIEWPORT;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            *hdr->param = reinterpret_cast<uintptr_t>(new CGmDoll(hdr->frameId, hdr->styles));
            return FrameDefProc(hdr, p1, p2);
        }
        case FRAME_MSG_DESTROY:
            // The parameter is cleared after the delete, so a message that still arrives goes to
            // FrameDefProc and not to a freed doll.
            delete reinterpret_cast<CGmDoll*>(*hdr->param);
            *hdr->param = 0;
            return FrameDefProc(hdr, p1, p2);
        default:
            break;
    }
    auto* doll = reinterpret_cast<CGmDoll*>(*hdr->param);
    // Messages can come before FRAME_MSG_CREATE or after FRAME_MSG_DESTROY; they get the default
    // treatment.
    if (!doll)
        return FrameDefProc(hdr, p1, p2);
    bool handled = false;
    const uint32_t result = doll->OnMessage(hdr, p1, p2, &handled);
    return handled ? result : FrameDefProc(hdr, p1, p2);
}
