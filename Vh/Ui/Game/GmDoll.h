// The character doll: one character as a small turning 3-D figure inside
// any frame. The figure is a player composite the doll builds from a packed
// appearance word and up to nine equipment items with dyes (the previews'
// item rule, CharModelApplyItem), or the model of a composite someone else
// owns. A camera orbits the figure's framing point: a drag turns it at
// once, the wheel zooms between the whole figure and the close view of the
// camera preset (when one is set), and framing changes glide on springs
// unless snapped. Two lights of the doll's own zone follow the camera; an
// optional background panel fills the frame with a colour that glides too.
//
// The doll draws in its frame's 3-D pass (FRAME_MSG_RENDER_3D; the frame
// needs FRAME_STYLE_VIEWPORT, which the doll sets) through the frame's
// perspective. Windows create it with GmDollProc or push it as the base of
// their own cells.
//
// Invariants:
// - The doll owns the player composite it built and a reference to the
//   composite its model comes from; both, the model, the lights and their
//   zone go with the frame.
// - Appearance words, item ids and composite handles in messages come from
//   game state: an unknown item shows nothing in its slot, a bad slot is
//   logged and ignored.
// - A steady frame (no message in between) allocates nothing.
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Item/ItemCli.h"

#include <cstdint>

uint32_t GmDollProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Frame styles.
constexpr uint32_t DOLL_STYLE_BACKGROUND = 0x1000;  // the background panel
constexpr uint32_t DOLL_STYLE_COMPOSITE_FLAG = 0x2000;
constexpr uint32_t DOLL_STYLE_SCALED = 0x4000;  // the figure 72 units tall, camera base 34
constexpr uint32_t DOLL_STYLE_OPAQUE = 0x8000;  // drawn over opaque black
constexpr uint32_t DOLL_STYLE_KIND_7 = 0x10000;
constexpr uint32_t DOLL_STYLE_FIXED_ITEMS = 0x20000;  // EX 92 and item refreshes ignored

constexpr uint32_t DOLL_PRESETS = 14;
constexpr uint32_t DOLL_PRESET_NONE = 14;
constexpr uint32_t DOLL_SLOTS = 9;
static_assert(DOLL_SLOTS == ITEM_EQUIP_SLOTS, "one item per equip slot");

// Messages (payload in the comments).
enum GmDollMsg : uint32_t {
    DOLL_MSG_SET_ANIM_DELAY = 86,        // p1 const float* seconds
    DOLL_MSG_SET_APPEARANCE = 87,        // p1 appearance word
    DOLL_MSG_SET_BACKGROUND_COLOR = 88,  // p1 const GmDollColor*; DOLL_STYLE_BACKGROUND only
    DOLL_MSG_SET_ITEM_MASK = 89,         // p1 hidden component bits
    DOLL_MSG_SET_COMPOSITE = 90,         // p1 HComposite or null
    DOLL_MSG_SET_FOREIGN = 91,           // p1 HComposite or null
    DOLL_MSG_SET_ITEM = 92,              // p1 const GmDollItem*
    DOLL_MSG_SET_CAMERA = 93,            // p1 const GmDollCamera*
    DOLL_MSG_SET_OPACITY = 94,           // p1 const float* 0..1
    DOLL_MSG_SET_DISPLAY_RECORD = 95,    // p1 const uint32_t[7] or null
    DOLL_MSG_SET_DISPLAY_VALUE = 96,     // p1 value
    DOLL_MSG_SET_DISPLAY_FLAGS = 97,     // p1 bits cleared, p2 bits set
    DOLL_MSG_SET_FRAMING = 98,           // p1 preset, p2 snap
    DOLL_MSG_SET_COMPONENT = 99,         // p1 const uint32_t[3] {composite id, dye, material}
    DOLL_MSG_GET_STATE = 100,            // p2 GmDollState*
};
// Notifications to the parent.
constexpr uint32_t DOLL_NOTIFY_MOUSE_DOWN = 7;   // p1 the button
constexpr uint32_t DOLL_NOTIFY_MOUSE_FOCUS = 8;  // p1 1 gained, 0 lost

// Display flags.
constexpr uint32_t DOLL_DISPLAY_DEFAULT = 0x1;  // the composite's own display
constexpr uint32_t DOLL_DISPLAY_HIDE_4 = 0x2;   // hide the head item
constexpr uint32_t DOLL_DISPLAY_HIDE_7 = 0x4;
constexpr uint32_t DOLL_DISPLAY_HIDE_8 = 0x8;

struct GmDollColor {
    uint8_t r, g, b, a;
    uint32_t snap;
};
struct GmDollItem {
    uint32_t item;
    uint32_t slot;
    uint32_t dye;
};
struct GmDollCamera {
    uint32_t rotatable;
    uint32_t rotateCursor;
    uint32_t preset;  // DOLL_PRESET_NONE: no zoom
};

// The camera rows: attachment key of the framed point, its height offset
// (negative z is up), field of view (infinite: computed from the figure),
// the eye's vertical offset at full zoom, and whether the camera turns to
// face the point's direction.
struct GmDollPreset {
    uint32_t attachKey;
    float heightOffset;
    float fov;
    float verticalOffset;
    bool face;
};
extern const GmDollPreset DOLL_PRESET_ROWS[DOLL_PRESETS];

constexpr float DOLL_FOV = 0.90757126f;      // 52 degrees
constexpr float DOLL_FOV_MIN = 0.17453294f;  // 10 degrees
constexpr float DOLL_DISTANCE = 110.0f;
constexpr float DOLL_FAR = 250.0f;
constexpr float DOLL_BASE_HEIGHT = 40.12f;
constexpr float DOLL_BASE_HEIGHT_SCALED = 34.0f;
constexpr float DOLL_SCALED_HEIGHT = 72.0f;
constexpr float DOLL_TURN_PER_PIXEL = 0.002f;
constexpr float DOLL_TURN_PER_SCROLL = 0.005f;
constexpr float DOLL_ZOOM_PER_UNIT = 0.001f;

// What the doll shows now, for its owners' tests and tools.
struct GmDollState {
    uint32_t appearance;
    HCompositePlayer player;  // the doll's own composite, or null
    HComposite basic;         // the composite the model comes from, or null
    HModel model;
    uint32_t items[DOLL_SLOTS];
    uint32_t dyes[DOLL_SLOTS];
    uint32_t preset;
    uint32_t framing;
    bool foreign;
    bool rotatable;
    bool loadedOnce;
    float yaw, yawTarget;
    float zoom, zoomTarget;
    float fov, fovTarget;
    Coord3f point, pointTarget;
    Coord3f eye;  // of the last render
    uint8_t opacity;
    uint32_t backgroundColor;  // ARGB of the last render
    bool hasDisplayRecord;     // a tabard went to the composite
    uint32_t displayRecord[7];
};
bool GmDollGetState(FrameId frameId, GmDollState* state);
