// The weapon slot button and the weapon set icon (see GmWeaponSlot.h).
#include "Vh/Ui/Game/GmWeaponSlot.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Game/GmTipItem.h"
#include "Vh/Ui/UiIcon.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t WS_UI_ACTIVE_SET = FRAME_MSG_GAME + ITEM_UI_EQUIP_SET_CURRENT;  // 0x100000e9
constexpr uint32_t WS_UI_SET_ITEMS = FRAME_MSG_GAME + ITEM_UI_EQUIP_SET_WRITTEN;   // 0x100000eb
constexpr uint32_t WS_TEXTURE_FLAGS = 16;
constexpr uint32_t WS_BLEND = 7;
constexpr uint32_t WS_STAGE_FLAGS = 2432;
constexpr uint32_t WS_STAGE_FLAGS_RIGHT = 2458;
constexpr uint32_t WS_MATERIAL_FLAGS = 0x20003e0;
constexpr uint32_t WS_FACE_SORT = 11;
constexpr uint32_t WS_GLYPH_SORT = 15;
// FaceMaterial adds at most four layers, two of background and one for each item, which is also
// the most its assertion lets through.
constexpr uint32_t WS_MAX_LAYERS = 5;
constexpr uint32_t WS_SORT_GROUP = 6;
constexpr float WS_GLYPH_SIZE = 24;
constexpr float WS_GLYPH_CELL = 0.1875f;
// Measured in cells, not in texture units: SetGlyph adds it to the column and row before
// multiplying by WS_GLYPH_CELL.
constexpr float WS_GLYPH_INSET = 0.0390625f;
constexpr uint32_t WS_GLYPH_COLUMNS = 5;
constexpr float WS_ITEM_SHIFT = -0.09375f;
constexpr uint32_t WS_MOUSE_FLAGS = 8;
constexpr uint32_t WS_TIP_PLACEMENT = 10;
constexpr uint32_t WS_TIP_ALIGNMENT = 3;
constexpr uint32_t WS_TIP_TEXT_FLAGS = 255;
// One past the last table index, so it can't be mistaken for a key that was found.
constexpr uint32_t WS_NO_KEY = WEAPON_SLOT_KEY_REMAP_ENTRIES;
constexpr uint32_t WS_MSG_INSPECT = FRAME_MSG_EX + 100;

// Texture transform slots the materials name.
constexpr uint32_t WS_TT_LEFT = 0;
constexpr uint32_t WS_TT_RIGHT = 1;
constexpr uint32_t WS_TT_GLYPH = 2;
constexpr uint32_t WS_TT_ITEM = 3;

// Counts the slots and icons alive, plus any outside callers of GmWeaponSlotStartup. They share
// s_bgTex, loaded for the first and closed with the last.
uint32_t s_wsRefs = 0;
HGrTexture s_bgTex = nullptr;

// The caller owns the returned handle and has to close it.
HGrTexture WsLoad(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureLoad(path, WS_TEXTURE_FLAGS);
}

bool WsPlayerSets() {
    return ItemCliHasInventory();
}

// UINT32_MAX without an inventory equals no real set index, so no slot of the bar counts as active
// then.
uint32_t WsActiveSet() {
    return WsPlayerSets() ? ItemCliGetCurrentEquipSet() : UINT32_MAX;
}

// Clears the pair first, so a set out of range or a missing inventory reads as an empty set.
void WsReadItems(uint32_t set, uint32_t items[2]) {
    items[0] = items[1] = 0;
    if (set < ITEM_PLAYER_EQUIP_SETS && WsPlayerSets())
        ItemCliGetEquipSetItems(set, items);
}

// Builds the matrix on the texture transform stack, from where the model takes it for the given
// slot. The push and pop keep the stack as the caller left it; setting the transform has to come
// before the pop.
void WsTextureTransform(HGrModel model, uint32_t slot, float su, float sv, float u, float v) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, Coord3f{su, sv, 1}, Coord3f{u, v, 0});
    GrTransformCommit(GR_TRANSFORM_TEXTURE);
    GrModelSetTextureTransform(model, slot);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// The caller owns the geoset; Build closes both of its quads once the model is created.
HGrGeoset WsQuad(float side) {
    const float rect[4] = {0, 0, side, side};
    const float window[4] = {0, 0, 1, 1};
    FrameQuadVertex vertices[4];
    uint16_t indices[6];
    FrameQuadArrays(rect, window, vertices, indices);
    return GrGeosetCreate(4, FRAME_QUAD_FVF, vertices, 6, indices, 0);
}

// The slot model: the face (submodel 0) and the key glyph (submodel 1).
struct WsModel {
    // Created by the first Build and owned until Drop. There is no destructor, so the owner must
    // call Drop before it is deleted.
    HGrModel model = nullptr;
    // The client size of the last draw. Scale works from it, so the draw handlers store it before
    // they build or scale.
    float size[2] = {};
    bool built = false;

    // Leaves size alone. The next draw sees the null model and builds a new one.
    void Drop() {
        if (model)
            HandleClose(HandleFrom(model));
        model = nullptr;
        built = false;
    }

    // Stacks the background twice, under two texture transforms, then the item icons. The off
    // hand, items[1], goes in before the weapon, items[0], so the weapon's icon is the last layer.
    // Empty or no longer valid items add nothing, and with no layers at all the result is null.
    // The caller closes the material.
    HGrMaterial FaceMaterial(const uint32_t items[2]) const {
        HGrTexture textures[WS_MAX_LAYERS] = {};
        uint32_t ops[WS_MAX_LAYERS] = {}, flags[WS_MAX_LAYERS] = {}, tts[WS_MAX_LAYERS] = {};
        uint32_t layers = 0;
        auto add = [&](HGrTexture texture, uint32_t stageFlags, uint32_t tt) {
            if (!texture)
                return;
            ASSERT_TEXT(layers < WS_MAX_LAYERS - 1, "numLayers <= MAX_LAYERS");
            textures[layers] = texture;
            ops[layers] = WS_BLEND;
            flags[layers] = stageFlags;
            tts[layers] = tt;
            ++layers;
        };
        HGrTexture bg = s_bgTex ? s_bgTex : nullptr;
        add(bg, WS_STAGE_FLAGS, WS_TT_LEFT);
        add(bg, WS_STAGE_FLAGS_RIGHT, WS_TT_RIGHT);
        HGrTexture icons[2] = {};
        for (uint32_t i : {1u, 0u})
            if (items[i] && ItemCliValidate(items[i])) {
                icons[i] = UiIconGetItem(items[i]);
                add(icons[i], WS_STAGE_FLAGS, WS_TT_ITEM);
            }
        HGrMaterial material = layers ? GrMaterialCreate(layers, textures, ops, flags, nullptr, tts,
                                                         WS_MATERIAL_FLAGS, WS_FACE_SORT)
                                      : nullptr;
        // The icon handles belong to this call and are closed whether or not a material was made.
        // The background is left open, since the reference count owns it.
        for (HGrTexture icon : icons)
            if (icon)
                HandleClose(HandleFrom(icon));
        return material;
    }

    // The first call creates the model with face and glyph; later calls swap only the face
    // material, so the glyph's material and the model's world transform stay. A new model has
    // neither a glyph transform nor a scale yet: callers follow up with SetGlyph and Scale before
    // it is shown.
    void Build(const uint32_t items[2]) {
        HGrMaterial face = FaceMaterial(items);
        if (!model) {
            HGrTexture atlas = WsLoad(WEAPON_SLOT_ART_GLYPHS);
            const uint32_t op = WS_BLEND, flags = WS_STAGE_FLAGS, tt = WS_TT_GLYPH;
            HGrMaterial glyph = atlas ? GrMaterialCreate(1, &atlas, &op, &flags, nullptr, &tt,
                                                         WS_MATERIAL_FLAGS, WS_GLYPH_SORT)
                                      : nullptr;
            if (atlas)
                HandleClose(HandleFrom(atlas));
            HHandle geometry[2] = {HandleFrom(WsQuad(WEAPON_SLOT_FACE)),
                                   HandleFrom(WsQuad(WS_GLYPH_SIZE))};
            const HGrMaterial materials[2] = {face, glyph};
            model = GrModelCreate(2, geometry, materials, nullptr, nullptr);
            GrModelSetSortGroup(model, WS_SORT_GROUP);
            HandleClose(geometry[0]);
            HandleClose(geometry[1]);
            if (glyph)
                HandleClose(HandleFrom(glyph));
        } else if (face) {
            GrModelSetSubmodelMaterial(model, 0, face);
        }
        if (face)
            HandleClose(HandleFrom(face));
        // The left transform maps the quad to u 0 to 0.5, the right one to u 1 to 2. The item
        // layers move sideways only when the set holds something.
        WsTextureTransform(model, WS_TT_LEFT, 0.5f, 1, 0, 0);
        WsTextureTransform(model, WS_TT_RIGHT, 1, 1, 1, 0);
        WsTextureTransform(model, WS_TT_ITEM, 1, 1, items[0] || items[1] ? WS_ITEM_SHIFT : 0, 0);
        built = true;
    }

    void SetGlyph(uint32_t cell) {
        if (!model)
            return;
        // Cells are numbered row by row. Cell 7 is column 2, row 1: u is 0.1875 * 2.0390625 =
        // 0.3823 and v is 0.1875 * 1.0390625 = 0.1948.
        const float u = float(cell % WS_GLYPH_COLUMNS) + WS_GLYPH_INSET;
        const uint32_t row = cell / WS_GLYPH_COLUMNS;
        const float v = float(row) + WS_GLYPH_INSET;
        WsTextureTransform(model, WS_TT_GLYPH, WS_GLYPH_CELL, WS_GLYPH_CELL, WS_GLYPH_CELL * u,
                           WS_GLYPH_CELL * v);
    }

    // The 52-unit face shrinks towards the centre of the slot.
    void Scale(float s) {
        if (!model)
            return;
        const float w = size[0], h = size[1];
        // At s = 0.9 in a client area of 104 by 104, k is 0.9 * 104 / 52 = 1.8, which makes the
        // face 93.6 wide. The offset of 0.1 * 104 / 2 = 5.2 on each side fills up the 104.
        const float k = s * std::min(w, h) / WEAPON_SLOT_FACE;
        // A slot not laid out yet has nothing to scale to.
        if (!(k > 0))
            return;
        GrMatrix m{};
        m.m[0][0] = m.m[1][1] = m.m[2][2] = k;
        m.m[0][3] = (1 - s) * w / 2;
        m.m[1][3] = (1 - s) * h / 2;
        m.flags = GR_MATRIX_SCALE;
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoadMatrix(GR_TRANSFORM_WORLD, m);
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
};

// Ties opacity to the growth animation: 0 at the inactive scale, 255 from 0.25 above it. Halfway,
// at 0.125 above, 127.5 is cut to 127. The clamp keeps the conversion to unsigned in range.
uint32_t WsAlpha(float scale) {
    const float a = (scale - WEAPON_SLOT_INACTIVE_SCALE) * 4 * 255;
    return uint32_t(std::clamp(a, 0.0f, 255.0f));
}

// The state of one slot frame. items caches the set's item ids so that a draw can tell whether the
// face must be rebuilt, scale is the animated value behind size, opacity and hit area, and fit
// converts the face's own units to the laid-out size.
struct WsSlot {
    float size[2] = {};
    FrameId frameId = 0;
    uint32_t weaponSet = 0;
    bool active = false;
    float fit = 1;
    float scale = WEAPON_SLOT_INACTIVE_SCALE;
    WsModel object;
    uint32_t items[2] = {};
    // Starts at a value WsKeyIndex doesn't return, so the first WsKeyGlyph always stores its
    // result.
    uint32_t keyIndex = UINT32_MAX;
};

// Two items get the comparison tip, a single one the plain tip whichever hand it is in, and an
// empty set removes the tip. It has to run after each change of slot.items.
void WsUpdateTip(const WsSlot& slot) {
    const uint32_t weapon = slot.items[0], offHand = slot.items[1];
    if (weapon && offHand) {
        const GmTipItemCompareCreate tip{weapon, offHand, WS_TIP_TEXT_FLAGS};
        FrameSetTip(slot.frameId, 0, GmTipItemCompareProc, &tip, sizeof(tip));
    } else if (weapon || offHand) {
        const GmTipItemCreate tip{weapon ? weapon : offHand, WS_TIP_TEXT_FLAGS};
        FrameSetTip(slot.frameId, 0, GmTipItemProc, &tip, sizeof(tip));
    } else {
        FrameClearTip(slot.frameId);
    }
}

// Searches the remap table backwards, from action to key index. If several keys are bound to the
// set's action, the lowest index wins.
uint32_t WsKeyIndex(uint32_t weaponSet) {
    uint32_t table[WEAPON_SLOT_KEY_REMAP_ENTRIES] = {};
    FrameGetKeyRemap(WEAPON_SLOT_KEY_REMAP_ENTRIES, table);
    for (uint32_t i = 0; i < WEAPON_SLOT_KEY_REMAP_ENTRIES; ++i)
        if (table[i] == WEAPON_SLOT_ACTION_FIRST + weaponSet)
            return i;
    return WS_NO_KEY;
}

// With a gamepad active, key 0 is passed instead; GmWeaponSlotGlyphCell maps it to the blank cell,
// so no key is shown.
void WsSetGlyph(WsSlot* slot) {
    slot->object.SetGlyph(GmWeaponSlotGlyphCell(FrameGamepadIsActive() ? 0 : slot->keyIndex));
}

// Touches the model only when the binding has moved. A new model or a gamepad change needs
// WsSetGlyph, because keyIndex is unchanged in those cases.
void WsKeyGlyph(WsSlot* slot) {
    const uint32_t index = WsKeyIndex(slot->weaponSet);
    if (index == slot->keyIndex)
        return;
    slot->keyIndex = index;
    WsSetGlyph(slot);
}

// Applies slot->scale as both size and alpha; the lower 24 bits keep the colour white. Call it
// whenever scale or the model changes.
void WsLook(WsSlot* slot) {
    slot->object.Scale(slot->scale);
    if (slot->object.model)
        GrModelSetColor(slot->object.model, WsAlpha(slot->scale) << 24 | 0xffffffu);
}

// For slots that already have a model. One that was never drawn has no size yet and gets its model
// in WsDraw.
void WsRebuild(WsSlot* slot) {
    slot->object.Build(slot->items);
    WsSetGlyph(slot);
    WsLook(slot);
}

void WsDraw(WsSlot* slot, const FrameMsgDraw& draw) {
    if (!(draw.invalidLayers & 1u << WEAPON_SLOT_CONTENT_LAYER))
        return;
    const float w = draw.clientWidth, h = draw.clientHeight;
    // A model of another size is dropped, so the code below takes the fresh path and builds it
    // anew.
    if (slot->object.model && (slot->object.size[0] != w || slot->object.size[1] != h))
        slot->object.Drop();
    const bool fresh = !slot->object.model;
    slot->object.size[0] = slot->size[0] = w;
    slot->object.size[1] = slot->size[1] = h;
    // The items are read again on each content draw, so the face is right even if no set message
    // announced the change.
    uint32_t items[2];
    WsReadItems(slot->weaponSet, items);
    const bool changed = items[0] != slot->items[0] || items[1] != slot->items[1];
    slot->items[0] = items[0];
    slot->items[1] = items[1];
    if (fresh || changed)
        slot->object.Build(slot->items);
    // A draw takes the active set from the item client and jumps to the final scale; only the tick
    // handler animates.
    slot->active = WsActiveSet() == slot->weaponSet;
    slot->scale = slot->active ? 1.0f : WEAPON_SLOT_INACTIVE_SCALE;
    FrameSetLayer(slot->frameId, slot->active ? 1 : 0);
    // Needed besides WsKeyGlyph below, which returns early when the key is the same and would
    // leave a fresh model without its glyph transform.
    WsSetGlyph(slot);
    WsLook(slot);
    WsKeyGlyph(slot);
    WsUpdateTip(*slot);
    if (slot->object.model)
        FrameContentAddModels(slot->frameId, 1, &slot->object.model, WEAPON_SLOT_CONTENT_LAYER);
}

// Moves scale towards the end that active names, clamped so that a long frame can't overshoot:
// 0.98 plus a step of 0.05 gives 1, not 1.03. On arrival the tick is unregistered, and the next
// active-set message registers it again.
void WsTick(WsSlot* slot, float seconds) {
    const float step = WEAPON_SLOT_SCALE_RATE * seconds;
    bool done = false;
    if (slot->active) {
        slot->scale = std::min(slot->scale + step, 1.0f);
        done = slot->scale >= 1.0f;
    } else {
        slot->scale = std::max(slot->scale - step, WEAPON_SLOT_INACTIVE_SCALE);
        done = slot->scale <= WEAPON_SLOT_INACTIVE_SCALE;
    }
    if (done)
        FrameUnregisterMsg(slot->frameId, FRAME_MSG_TICK);
    WsLook(slot);
}

// The item of an item drag the slot takes, else 0.
uint32_t WsDropItem(const FrameMsgDrag& drag) {
    if (drag.value != WEAPON_SLOT_DRAG_ITEM || !drag.data)
        return 0;
    const uint32_t item = *static_cast<const uint32_t*>(drag.data);
    if (!item || !ItemCliValidate(item) || !ItemCliCanEquip(item))
        return 0;
    // Either of the two low mask bits is enough: a mask of 0x2 passes, 0x4 does not. Drag-over and
    // drop share this function, so the cursor promises only what a drop accepts.
    return (ItemCliGetEquipSlotMask(item) & 0x3) ? item : 0;
}

// A drop on an inactive slot first asks the parent to select the set. The equip broadcast follows
// only if the item client then reports this set as current.
void WsDrop(WsSlot* slot, uint32_t item) {
    if (!slot->active)
        FrameNotifyParent(slot->frameId, WEAPON_SLOT_NOTIFY_SELECT, slot->weaponSet, 0);
    if (!FrameIsValid(slot->frameId))
        return;
    slot->active = WsActiveSet() == slot->weaponSet;
    if (!slot->active)
        return;
    // The message number is passed without its FRAME_MSG_GAME base.
    FrameBroadcastWords(WEAPON_SLOT_UI_EQUIP - FRAME_MSG_GAME, {item, CharCliAgentGetControlled()});
}

// Tests the face as drawn, not the whole frame, so the margin of a shrunken slot stays free for
// the neighbour it overlaps. With scale 0.75 and fit 2 the side is 78 and the inset 13: x from
// just above 13 to just below 91 hits.
bool WsHit(const WsSlot& slot, float x, float y) {
    const float s = slot.scale, f = slot.fit;
    const float inset = (1 - s) * WEAPON_SLOT_FACE * f / 2, side = WEAPON_SLOT_FACE * s * f;
    const float px = x - inset, py = y - inset;
    return px > 0 && px < side && py > 0 && py < side;
}

// The set of a game message's {word, set} record; UINT32_MAX for none.
uint32_t WsMsgSet(uintptr_t p1) {
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    return words ? words[1] : UINT32_MAX;
}

}  // namespace

void GmWeaponSlotStartup() {
    // Only the call that finds the count at zero goes on to load. Each call needs its own
    // GmWeaponSlotShutdown.
    if (s_wsRefs++)
        return;
    ASSERT_TEXT(!s_bgTex, "!s_bgTex");
    s_bgTex = WsLoad(WEAPON_SLOT_ART_BACKGROUND);
}

void GmWeaponSlotShutdown() {
    ASSERT_TEXT(s_wsRefs, "s_wsRefs");
    // The texture stays open while any other user remains.
    if (--s_wsRefs)
        return;
    if (s_bgTex)
        HandleClose(HandleFrom(s_bgTex));
    s_bgTex = nullptr;
}

float GmWeaponSlotGetInactiveScale() {
    return WEAPON_SLOT_INACTIVE_SCALE;
}

// The bar finds, creates and checks its slots by this code, so the codes of the sets must stay
// consecutive.
uint32_t GmWeaponSlotChildCode(uint32_t weaponSet) {
    return WEAPON_SLOT_CHILD_CODE_FIRST + weaponSet;
}

uint32_t GmWeaponSlotGlyphCell(uint32_t k) {
    // The unsigned subtraction makes one comparison do for both ends: 48 - 49 wraps to a huge
    // number and fails. So 49 to 57 give cells 0 to 8, and 53 gives 4.
    if (k - 49 <= 8)
        return k - 49;
    if (k - 96 <= 8)
        return k - 96;
    if (k == 48 || k == 95)
        return 9;
    // Continues after cell 9: 32 gives 10 and 43 gives 21.
    if (k >= 32 && k <= 43)
        return k - 22;
    return WEAPON_SLOT_GLYPH_BLANK;
}

// Asks the frame for its record by message. If none comes back, the result is false and *state is
// left as it was.
bool GmWeaponSlotGetState(FrameId frame, WeaponSlotState* state) {
    const WsSlot* slot = nullptr;
    FrameSendMsg(frame, WS_MSG_INSPECT, 0, reinterpret_cast<uintptr_t>(&slot));
    if (!slot)
        return false;
    *state = {slot->weaponSet,   slot->active,
              slot->scale,       {slot->items[0], slot->items[1]},
              slot->keyIndex,    GmWeaponSlotGlyphCell(FrameGamepadIsActive() ? 0 : slot->keyIndex),
              slot->object.model};
    return true;
}

uint32_t GmWeaponSlotProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* slot = reinterpret_cast<WsSlot*>(*hdr->param);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!slot, "!obj");
            slot = new WsSlot;
            *hdr->param = reinterpret_cast<uintptr_t>(slot);
            slot->frameId = frame;
            // The parameter points to the value handed to FrameCreate, here the set index; without
            // one the slot stands for set 0.
            slot->weaponSet = p1 ? uint32_t(*reinterpret_cast<const uintptr_t*>(p1)) : 0;
            GmWeaponSlotStartup();
            FrameSetMouseFlags(frame, WS_MOUSE_FLAGS, 0);
            const float offset[2] = {0, 0};
            FrameSetTipPlacement(frame, WS_TIP_PLACEMENT, WS_TIP_ALIGNMENT, offset);
            // Items and tip are set up at once, so the tip doesn't have to wait for the first
            // draw. The model does wait, as it needs the client size.
            WsReadItems(slot->weaponSet, slot->items);
            WsUpdateTip(*slot);
            FrameRegisterMsg(frame, UI_MSG_ITEM_ICON_CHANGED);
            FrameRegisterMsg(frame, WS_UI_SET_ITEMS);
            // The weapon bar hands the active set on; the slot follows the
            // item client's broadcast as well.
            FrameRegisterMsg(frame, WS_UI_ACTIVE_SET);
            FrameRegisterMsg(frame, FRAME_MSG_KEY_BINDINGS);
            FrameRegisterMsg(frame, FRAME_MSG_GAMEPAD_MODE);
            slot->active = WsActiveSet() == slot->weaponSet;
            slot->scale = slot->active ? 1.0f : WEAPON_SLOT_INACTIVE_SCALE;
            WsKeyGlyph(slot);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (slot) {
                // Must come before the delete, which would not close the model handle.
                slot->object.Drop();
                delete slot;
                *hdr->param = 0;
                GmWeaponSlotShutdown();
            }
            return 0;
        default:
            break;
    }
    if (!slot)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW:
            if (p1)
                WsDraw(slot, *reinterpret_cast<const FrameMsgDraw*>(p1));
            return 0;
        case FRAME_MSG_HIT_TEST: {
            const auto* test = reinterpret_cast<const FrameMsgHitTest*>(p1);
            // A miss is answered with 0 and ends here; a hit goes on to the default handling.
            if (test && test->result && !WsHit(*slot, test->x, test->y)) {
                *test->result = 0;
                return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // The slot doesn't mark itself. The bar decides, and its mark comes back as
            // WS_UI_ACTIVE_SET.
            if (mouse && mouse->button == 0)
                FrameNotifyParent(frame, WEAPON_SLOT_NOTIFY_SELECT, slot->weaponSet, 0);
            return 0;
        }
        case FRAME_MSG_DRAG_OVER: {
            const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
            // The result is written only for an item the slot would take; otherwise it keeps the
            // value it came with.
            if (drag && drag->result && WsDropItem(*drag))
                *reinterpret_cast<uint32_t*>(drag->result) = WEAPON_SLOT_DROP_EQUIP;
            return 0;
        }
        case FRAME_MSG_DROP: {
            const auto* drag = reinterpret_cast<const FrameMsgDrag*>(p1);
            if (const uint32_t item = drag ? WsDropItem(*drag) : 0)
                WsDrop(slot, item);
            return 0;
        }
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1))
                slot->fit = std::min(layout->clientWidth, layout->clientHeight) / WEAPON_SLOT_FACE;
            break;
        case FRAME_MSG_TICK:
            if (p1)
                WsTick(slot, reinterpret_cast<const FrameMsgTick*>(p1)->elapsed);
            return 0;
        case FRAME_MSG_GAMEPAD_MODE:
            // The key has not changed, only whether it is shown, so WsKeyGlyph would do nothing
            // here.
            WsSetGlyph(slot);
            break;
        case FRAME_MSG_KEY_BINDINGS:
            WsKeyGlyph(slot);
            break;
        case WS_UI_ACTIVE_SET: {
            const uint32_t set = WsMsgSet(p1);
            if (set >= ITEM_PLAYER_EQUIP_SETS)
                return 0;
            // Only the goal changes here; scale follows in WsTick. A slot already at its goal
            // finishes on its first tick.
            slot->active = set == slot->weaponSet;
            FrameSetLayer(frame, slot->active ? 1 : 0);
            FrameRegisterMsg(frame, FRAME_MSG_TICK);
            return 0;
        }
        case WS_UI_SET_ITEMS:
            // Messages about other sets are ignored. Without a model only the items and the tip
            // are refreshed, and the first draw builds the face.
            if (WsMsgSet(p1) == slot->weaponSet) {
                WsReadItems(slot->weaponSet, slot->items);
                if (slot->object.model)
                    WsRebuild(slot);
                WsUpdateTip(*slot);
            }
            return 0;
        case UI_MSG_ITEM_ICON_CHANGED:
            // The test for a nonzero p1 keeps an empty hand, stored as 0, from matching.
            if (slot->object.model && p1 &&
                (uint32_t(p1) == slot->items[0] || uint32_t(p1) == slot->items[1]))
                WsRebuild(slot);
            return 0;
        case WS_MSG_INSPECT:
            if (p2)
                *reinterpret_cast<const WsSlot**>(p2) = slot;
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// ---------------------------------------------------------------------------
// The weapon set icon: the active set at 0.9, opaque.

namespace {

// Unlike a slot it has no animation, key glyph or tip. weaponSet is taken from the item client at
// creation and afterwards follows the active-set message; UINT32_MAX reads as an empty set.
struct WsIcon {
    FrameId frameId = 0;
    float size[2] = {};
    uint32_t weaponSet = UINT32_MAX;
    WsModel object;
    // No set reads as this pair, so the first comparison counts as a change even when the set is
    // empty.
    uint32_t items[2] = {UINT32_MAX, UINT32_MAX};
};

// Does nothing when the item pair is the same, even if the set number changed, because the face
// depends only on the items. Before the first draw there is no model, and building is left to the
// draw handler.
void WsIconRefresh(WsIcon* icon) {
    uint32_t items[2];
    WsReadItems(icon->weaponSet, items);
    if (items[0] == icon->items[0] && items[1] == icon->items[1])
        return;
    icon->items[0] = items[0];
    icon->items[1] = items[1];
    FrameContentClear(icon->frameId);
    if (icon->object.model)
        icon->object.Build(icon->items);
}

}  // namespace

// There is no common null test ahead of the switch, so each case that uses icon after creation
// checks it itself.
uint32_t GmWeaponSetIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* icon = reinterpret_cast<WsIcon*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!icon, "!obj");
            icon = new WsIcon;
            *hdr->param = reinterpret_cast<uintptr_t>(icon);
            icon->frameId = hdr->frameId;
            icon->weaponSet = WsActiveSet();
            GmWeaponSlotStartup();
            FrameRegisterMsg(hdr->frameId, UI_MSG_ITEM_ICON_CHANGED);
            FrameRegisterMsg(hdr->frameId, WS_UI_ACTIVE_SET);
            FrameRegisterMsg(hdr->frameId, WS_UI_SET_ITEMS);
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            return 0;
        case FRAME_MSG_DESTROY:
            if (icon) {
                icon->object.Drop();
                delete icon;
                *hdr->param = 0;
                GmWeaponSlotShutdown();
            }
            return 0;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (!icon || !draw || !(draw->invalidLayers & 1u << WEAPON_SLOT_CONTENT_LAYER))
                return 0;
            const float w = draw->clientWidth, h = draw->clientHeight;
            if (icon->object.model && (icon->object.size[0] != w || icon->object.size[1] != h))
                icon->object.Drop();
            const bool fresh = !icon->object.model;
            icon->object.size[0] = icon->size[0] = w;
            icon->object.size[1] = icon->size[1] = h;
            uint32_t items[2];
            WsReadItems(icon->weaponSet, items);
            // A fresh model needs its face even when the items are the same as before.
            if (fresh || items[0] != icon->items[0] || items[1] != icon->items[1]) {
                icon->items[0] = items[0];
                icon->items[1] = items[1];
                icon->object.Build(icon->items);
            }
            // Applied on each draw, since a model just built has no glyph transform or scale of
            // its own. The blank cell hides the key, and the colour is fully opaque at a fixed
            // scale.
            icon->object.SetGlyph(WEAPON_SLOT_GLYPH_BLANK);
            icon->object.Scale(WEAPON_SET_ICON_SCALE);
            GrModelSetColor(icon->object.model, 0xffffffff);
            FrameContentAddModels(hdr->frameId, 1, &icon->object.model, WEAPON_SLOT_CONTENT_LAYER);
            return 0;
        }
        case WS_UI_ACTIVE_SET:
            // The range check keeps a message without a record, read as UINT32_MAX, from replacing
            // the set shown.
            if (icon && WsMsgSet(p1) < ITEM_PLAYER_EQUIP_SETS) {
                icon->weaponSet = WsMsgSet(p1);
                WsIconRefresh(icon);
            }
            return 0;
        case WS_UI_SET_ITEMS:
            if (icon && WsMsgSet(p1) == icon->weaponSet)
                WsIconRefresh(icon);
            return 0;
        case UI_MSG_ITEM_ICON_CHANGED:
            if (icon && icon->object.model && p1 &&
                (uint32_t(p1) == icon->items[0] || uint32_t(p1) == icon->items[1])) {
                icon->object.Build(icon->items);
                FrameContentClear(icon->frameId);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
