// The character previews' shared lights and stances (see UiCharModel.h).
#include "Vh/Ui/UiCharModel.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlMaterial.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/Item/ItemCli.h"

// Lights, poses and equips character models shown outside the game world. The first
// CharLightsAddRef builds one shared light zone and the last CharLightsRelease closes it; a
// reference must be held while models are put into the zone or rendered. CharModelApplyItem sets
// items on a composite and, for the two hand slots, hands the deciding item to CharModelPlayIdle.
// That looks up the item's type in STANCE_ORDERS and plays the first stance the model has.
const CharStanceOrder STANCE_ORDERS[CHAR_STANCE_ORDERS] = {
    {{1, 2, 12, 27, 0}, "wstuhcr"}, {{5, 0}, "bswuhcr"},  {{6, 0}, "phbuscr"},
    {{15, 0}, "hbwsucr"},           {{22, 0}, "rswcubh"}, {{24, 0}, "stuhbcr"},
    {{26, 0}, "crswuhb"},           {{28, 0}, "tsrcubh"}, {{32, 0}, "dswtuhc"},
    {{35, 0}, "yhcwsur"},           {{36, 0}, "atrswch"}, {{0}, "usthbcr"},
};

namespace {

constexpr uint32_t CHARMODEL_ZONE_FLAGS = GR_LIGHT_ZONE_EXCLUSIVE;
constexpr float CHARMODEL_ALT_SCALE = 0.5f;
constexpr uint32_t CHARMODEL_SLOT_MAIN = 0;
constexpr uint32_t CHARMODEL_SLOT_OFF = 1;
constexpr float CHARMODEL_FAR = 5000.0f;

struct CharLightSpec {
    uint8_t colour[3];  // in stored order
    float intensity;
    Coord3f direction;
    uint8_t second[3];
};
constexpr CharLightSpec CHARMODEL_LIGHTS[CHAR_LIGHTS] = {
    {{0x86, 0xa4, 0xd1}, 0.347f, {0.219465f, -0.845841f, 0.484308f}, {0x70, 0x62, 0x62}},
    {{0xff, 0xcd, 0x7d}, 0.323232f, {0, -1, 0}, {0, 0, 0}},
};

uint32_t s_charLightRefCount = 0;
uint32_t s_charLightAltMaterials = 0;
HGrLightZone s_charLightZone = nullptr;
HGrLight s_charLight[CHAR_LIGHTS] = {};

// The colour word of three bytes in stored order (blue, green, red).
uint32_t CharModelColourWord(const uint8_t bytes[3]) {
    // The first byte lands in the lowest bits and alpha is forced to full: {0x86, 0xa4, 0xd1}
    // becomes 0xffd1a486.
    return 0xff000000u | uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16;
}

// Id 0 means no item and is answered here without asking the item client, so callers test only for
// null.
const ItemData* CharModelItem(uint32_t itemId) {
    return itemId ? CompositeGetItemData(itemId) : nullptr;
}

// An item id the item client knows, else 0.
uint32_t CharModelKnown(uint32_t itemId) {
    return CharModelItem(itemId) ? itemId : 0;
}

}  // namespace

void CharLightsAddRef() {
    // Read on each call, but the scale matters only when the first reference builds the lights. A
    // mode change while references are held leaves them at their old strength until the count has
    // dropped to 0.
    s_charLightAltMaterials = ModelGetLightingMode();
    // The old count is tested: 0 goes on to build, anything higher only adds a reference.
    if (s_charLightRefCount++)
        return;
    const float scale = s_charLightAltMaterials ? CHARMODEL_ALT_SCALE : 1.0f;
    s_charLightZone = GrLightZoneCreate(CHARMODEL_ZONE_FLAGS);
    for (uint32_t i = 0; i < CHAR_LIGHTS; ++i) {
        const CharLightSpec& spec = CHARMODEL_LIGHTS[i];
        const uint32_t colour = CharModelColourWord(spec.colour);
        const uint32_t second = CharModelColourWord(spec.second);
        // With the alternate materials the first light's 0.347 becomes 0.1735, for its main and
        // its ambient colour alike.
        s_charLight[i] = GrLightCreateInZone(s_charLightZone, GR_LIGHT_DIRECTIONAL, &colour,
                                             spec.intensity * scale);
        GrLightSetAmbient(s_charLight[i], &second, spec.intensity * scale);
        GrLightSetDirection(s_charLight[i], &spec.direction, false);
    }
}

void CharLightsRelease() {
    ASSERT_TEXT(s_charLightRefCount, "s_charLightRefCount");
    if (--s_charLightRefCount)
        return;
    // Iterating by reference clears the array entries themselves, so CharLightsLight returns null
    // after the last release.
    for (HGrLight& light : s_charLight) {
        HandleClose(HandleFrom(light));
        light = nullptr;
    }
    HandleClose(HandleFrom(s_charLightZone));
    s_charLightZone = nullptr;
}

void CharLightsApply(uint32_t count, const HGrModel* models) {
    ASSERT_TEXT(s_charLightRefCount, "s_charLightRefCount");
    ASSERT_TEXT(count && models, "count && models");
    GrModelArraySetLightZone(count, models, s_charLightZone);
}

void CharModelRender(FrameId frame, const Coord3f& eye, const Coord3f& target, float fov,
                     uint32_t count, const HGrModel* models) {
    // Returning here comes before the assertions in CharLightsApply, so an empty preview needs no
    // light reference.
    if (!count)
        return;
    // Both matrices are saved here and popped at the end, so the caller's camera survives. An exit
    // added in between would leave the stacks unbalanced.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    // Up is negative z. An eye directly above or below the target would make the view line
    // parallel to it and leave the camera's roll undefined.
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, Coord3f{0, 0, -1});
    FrameSetPerspective(frame, fov, CHARMODEL_FAR, 0);
    GrModelArraySetFrustum(count, models);
    CharLightsApply(count, models);
    // Only depth is cleared: the preview is not hidden by what was drawn before it, and the
    // colours already on screen stay.
    GrDeviceBeginSubFrame(nullptr, DDI_CLEAR_DEPTH, 0);
    GrDeviceRenderModels(nullptr, count, models, 0);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

uint32_t CharLightsRefCount() {
    return s_charLightRefCount;
}

HGrLightZone CharLightsZone() {
    return s_charLightZone;
}

HGrLight CharLightsLight(uint32_t index) {
    return index < CHAR_LIGHTS ? s_charLight[index] : nullptr;
}

uint32_t CharStanceKey(char c) {
    if (c < 'a' || c > 'z')
        return CHAR_STANCE_KEY_NONE;
    // The alphabet without k, v and z, which read as j, q and x.
    static constexpr uint8_t PLACE[26] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  9,  10, 11,
                                          12, 13, 14, 15, 16, 17, 18, 19, 15, 20, 21, 22, 21};
    // For example w has place 20, and k gives the same key as j, both at place 9.
    return CHAR_STANCE_KEY_BASE + PLACE[c - 'a'];
}

const char* CharStanceOrderOf(uint32_t itemId) {
    const ItemData* data = CharModelItem(itemId);
    const uint32_t type = data ? data->type : 0;
    // The loop stops before the last row, which is the fallback. An unknown item or type 0 skips
    // the loop altogether, and the listed test keeps the zero padding from matching. Type 12 is
    // found in the first row and gives "wstuhcr".
    for (uint32_t i = 0; type && i + 1 < CHAR_STANCE_ORDERS; ++i)
        for (uint8_t listed : STANCE_ORDERS[i].types)
            if (listed && listed == type)
                return STANCE_ORDERS[i].order;
    return STANCE_ORDERS[CHAR_STANCE_ORDERS - 1].order;
}

void CharModelPlayIdle(HModel model, uint32_t itemId, bool quick) {
    ASSERT_TEXT(model, "model");
    const char* order = CharStanceOrderOf(itemId);
    uint32_t index = 0;
    // The letters are tried in order of preference and the first with sequences wins. The zero
    // bytes after the seven letters map to CHAR_STANCE_KEY_NONE. If nothing is found, index stays
    // 0.
    for (uint32_t i = 0; i < CHAR_STANCE_CHARS; ++i) {
        uint32_t count = 0;
        uint32_t first = 0;
        ModelFindSequences(model, CharStanceKey(order[i]), &count, &first);
        if (count) {
            index = first;
            break;
        }
    }
    ModelPlaySequenceAt(model, index,
                        quick ? CHAR_STANCE_PLAY_FLAGS_QUICK : CHAR_STANCE_PLAY_FLAGS);
}

// Non-hand slots are set on their own. Either hand slot sets both hands again, since the main item
// decides whether the off hand may hold anything, and then restarts the stance.
void CharModelApplyItem(HCompositePlayer composite, HModel model, const uint32_t* items,
                        const uint32_t* colours, uint32_t slot, uint32_t flags) {
    ASSERT_TEXT(items, "items");
    // Tested before items or colours is indexed with slot.
    if (slot >= ITEM_EQUIP_SLOTS) {
        LogMsg(LOG_ERROR, "Character model: equip slot %u is out of range; nothing applied", slot);
        return;
    }
    HComposite target = CompositeFromPlayer(composite);
    const auto colour = [colours](uint32_t at) { return colours ? colours[at] : 0u; };
    // Each hide flag acts only on its own slot, so CHAR_APPLY_HIDE_SLOT_7 has no effect while slot
    // 4 is applied. A hidden slot is emptied, not skipped, so an item put there earlier goes away.
    const bool hidden = (slot == 4 && (flags & CHAR_APPLY_HIDE_SLOT_4)) ||
                        (slot == 7 && (flags & CHAR_APPLY_HIDE_SLOT_7)) ||
                        (slot == 8 && (flags & CHAR_APPLY_HIDE_SLOT_8));
    if (hidden) {
        CompositeSetItem(target, slot, 0, 0);
        return;
    }
    if (slot != CHARMODEL_SLOT_MAIN && slot != CHARMODEL_SLOT_OFF) {
        CompositeSetItem(target, slot, CharModelKnown(items[slot]), colour(slot));
        return;
    }
    const uint32_t main = CharModelKnown(items[CHARMODEL_SLOT_MAIN]);
    const ItemData* mainData = CharModelItem(main);
    uint32_t stance = 0;
    if (mainData && (mainData->flags & ITEM_FLAG_TWO_HANDED)) {
        // The off hand is emptied even if items lists something for it, and before the two-handed
        // item goes in.
        CompositeSetItem(target, CHARMODEL_SLOT_OFF, 0, 0);
        CompositeSetItem(target, CHARMODEL_SLOT_MAIN, main, colour(CHARMODEL_SLOT_MAIN));
        stance = main;
    } else {
        CompositeSetItem(target, CHARMODEL_SLOT_OFF, CharModelKnown(items[CHARMODEL_SLOT_OFF]),
                         colour(CHARMODEL_SLOT_OFF));
        CompositeSetItem(target, CHARMODEL_SLOT_MAIN, main, colour(CHARMODEL_SLOT_MAIN));
        // For slot 0 the main item sets the stance, even when there is none and the fallback order
        // applies. For slot 1 the main item still comes first, and the off-hand item counts only
        // when the main hand is empty.
        stance = CharModelKnown(items[slot]);
        if (slot == CHARMODEL_SLOT_OFF && main)
            stance = main;
    }
    // Without a model the composite is still updated; only the animation is left out.
    if (model)
        CharModelPlayIdle(model, stance, (flags & CHAR_APPLY_QUICK_STANCE) != 0);
}
