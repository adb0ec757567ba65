// Appearance, colour and composite tables: how many faces, hair styles, hair
// and skin colours each profession and sex may choose per chapter and how
// the combined choice lists of the stylist map onto them; the hair and skin
// palettes; the packed five-value colour transform and its unpacking; team
// and guild colours; item dye colours in both packings; the components of
// composite character textures; the costume sets.
//
// Invariants:
// - Constant data; any thread may call these.
// - Every index here can come from the server (appearance words, dye
//   colours, guild capes, item part types), so a bad one is logged
//   (ConstLogBadIndex) and answers a safe value: count 0, entry 0, no
//   colour change, no model, no aura.
#pragma once

#include "Vh/Const/ConstEffect.h"
#include "Vh/Const/ConstItem.h"

#include <cstdint>

constexpr uint32_t CHAR_APPEARANCE_CHAPTERS = 3;
constexpr uint32_t CHAR_APPEARANCE_RACES = 4;
constexpr uint32_t CHAR_APPEARANCE_SEXES = 2;
constexpr uint32_t CHAR_APPEARANCE_LIST_MAX = 32;  // a combined-list index at or above reads as 0
constexpr uint32_t CHAR_STYLIST_OPTIONS = 8;

// --- Appearance choices ----------------------------------------------------

// Choices of an appearance property (ECharAppearance) in a chapter for a
// profession (1..10) and sex; 0 for properties without choices.
uint32_t ConstCharGetAppearanceCount(uint32_t property, uint32_t chapter, uint32_t profession,
                                     uint32_t sex);

// A combined-list index to a chapter's choice. For an index at or past the
// list's end (professions 1..6) the index comes back as the choice and
// *chapter is left as it was.
void ConstCharMapHairColor(uint32_t listIndex, uint32_t profession, uint32_t* index,
                           uint32_t* chapter);
void ConstCharMapHairStyle(uint32_t listIndex, uint32_t profession, uint32_t* index,
                           uint32_t* chapter, uint32_t sex);
void ConstCharMapSkinColor(uint32_t listIndex, uint32_t profession, uint32_t* index,
                           uint32_t* chapter);
// A chapter's choice to its combined-list index; a choice the list leaves
// out gives the index of the choice it repeats.
uint32_t ConstCharUnmapHairColor(uint32_t choice, uint32_t chapter, uint32_t profession);
uint32_t ConstCharUnmapHairStyle(uint32_t choice, uint32_t chapter, uint32_t profession,
                                 uint32_t sex);
uint32_t ConstCharUnmapSkinColor(uint32_t choice, uint32_t chapter, uint32_t profession);
uint32_t ConstCharGetHairColorTotal(uint32_t profession);
uint32_t ConstCharGetHairStyleTotal(uint32_t profession, uint32_t sex);
uint32_t ConstCharGetSkinColorTotal(uint32_t profession);
uint32_t ConstCharGetStylistOption(uint32_t option);  // 28 + option; asserts option < 8

// --- Colour transforms -----------------------------------------------------

// {t0 brightness offset, t1 scale, t2 hue angle (radians), t3 saturation,
// t4 scale}, applied by the texture layer when tinting.
struct ConstColorTransform {
    float t[5];
};
constexpr ConstColorTransform CONST_COLOR_IDENTITY = {{0.0f, 1.0f, 0.0f, 1.0f, 1.0f}};

void ConstColorUnpack(const uint8_t packed[5], ConstColorTransform* out);
// Signed hue (hundredths of a turn) and two signed percentages.
void ConstColorUnpackShift(const int8_t shift[3], float out[3]);

// Palettes: the first packed colour (5 bytes each) of the race's and
// profession's range; *count its length.
const uint8_t* ConstColorHairGetPalette(uint32_t race, uint32_t sex, uint32_t profession,
                                        uint32_t* count);
const uint8_t* ConstColorSkinGetPalette(uint32_t race, uint32_t sex, uint32_t profession,
                                        uint32_t* count);
const uint32_t* ConstColorHairGetFlags(uint32_t index);
const uint32_t* ConstColorSkinGetFlags(uint32_t index);

// Team colours 1..7 (0 is logged and reads as 1; above 7 reads as 7).
constexpr uint32_t COLOR_COUNT_TEAM = 7;
uint32_t ConstColorGetTeamColor(uint32_t colorId);  // ARGB
uint32_t ConstColorGetTeamColorLight(uint32_t colorId);
const ConstColorTransform* ConstColorGetTeamTransform(uint32_t colorId);
uint32_t ConstColorGetTeamNameTextId(uint32_t colorId);

// Guild colours: 16 colours x 16 brightness steps, packed as colorId x 16 +
// brightness.
constexpr uint32_t COLOR_COUNT_GUILD = 16;
constexpr uint32_t COLOR_COUNT_GUILD_BRIGHTNESS = 16;
struct ConstColorGuild {
    uint32_t colorId;
    uint32_t brightness;
};
void ConstColorGetGuildTransform(ConstColorGuild color, ConstColorTransform* out);
void ConstColorGetGuildTransformPacked(uint32_t packed, ConstColorTransform* out);
uint32_t ConstColorPackGuild(ConstColorGuild color);
ConstColorGuild ConstColorUnpackGuild(uint32_t packed);

// --- Item dye colours --------------------------------------------------------

// ITEM_COLORS (dye colour ids, 0 = none) and ITEM_MATERIALS: ConstItem.h.
constexpr uint32_t ITEM_COLOR_IDENTITY = 0;          // undyed, new packing
constexpr uint32_t ITEM_COLOR_OLD_IDENTITY = 57400;  // undyed, old packing
constexpr uint32_t ITEM_FLAG_NEW_DYE_PACKING = 0x20000000;

bool ConstItemColorIsIdentity(uint32_t packed, uint32_t itemFlags);
void ConstItemColorGetTransform(uint32_t packed, uint32_t itemFlags, uint32_t material,
                                ConstColorTransform* out);
// New packing: up to four dye colours in 4-bit groups, lowest first.
void ConstItemColorUnpack(uint32_t packed, uint32_t material, ConstColorTransform* out);
uint32_t ConstItemColorGetStarterDye(uint32_t index);  // 0 past the end
// The packed transform of one dye colour on a material (entry 0 of the
// material for a bad colour; a material of 50 or more reads as 1).
const uint8_t* ConstItemColorGetEntry(uint32_t material, uint32_t color);

// --- Composite character textures -----------------------------------------

constexpr uint32_t COMPOSITE_COMPONENTS = 8;  // also "no component"
constexpr uint32_t MODEL_NUM_TEX_BLITIDS = 6;
constexpr uint32_t COMPOSITE_PART_TYPES = 20;

struct ConstCompositeEntry {
    uint32_t fileId;
    uint16_t x;
    uint16_t y;
    uint16_t width;
    uint16_t height;
    uint32_t mask;
};
static_assert(sizeof(ConstCompositeEntry) == 16, "component entries are 16 bytes");
// A rectangle of a blit texture in full-size texels, x1 and y1 exclusive.
struct ConstCompositeRect {
    uint32_t x0;
    uint32_t y0;
    uint32_t x1;
    uint32_t y1;
};
struct ConstCompositeDims {
    uint32_t width;
    uint32_t height;
};

// The entries of one component (null and *count 0 when none or bad).
const ConstCompositeEntry* ConstCompositeGetComponents(uint32_t profession, uint32_t sex,
                                                       uint32_t blitId, uint32_t component,
                                                       uint32_t* count);
// Where a component's part lies in a blit texture: the rectangles of its
// entries (null and *count 0 when none or bad).
const ConstCompositeRect* ConstCompositeGetRects(uint32_t profession, uint32_t sex, uint32_t blitId,
                                                 uint32_t component, uint32_t* count);
uint32_t ConstCompositeGetComponentOfType(uint32_t type);  // COMPOSITE_COMPONENTS for none
const ConstCompositeDims* ConstCompositeGetDims(uint32_t blitId);
uint32_t ConstCompositeGetFormat(uint32_t blitId);

// --- Costumes ------------------------------------------------------------------

constexpr uint32_t COSTUME_BODY_COUNT = 23;  // sets 1..23
constexpr uint32_t COSTUME_HAT_COUNT = 59;   // sets 1..59
constexpr uint32_t COSTUME_BODY_SLOTS = 4;
constexpr uint32_t COSTUME_NO_AURA = CONST_AURAS;  // the aura count: no aura

// `profession` is the profession index 0..9 (profession - 1).
uint32_t ConstCostumeGetBodyAura(uint32_t set);
uint32_t ConstCostumeGetHatAura(uint32_t set);
uint32_t ConstCostumeGetBodyModel(uint32_t set, uint32_t slot, uint32_t profession);  // 0 when bad
uint32_t ConstCostumeGetHatModel(uint32_t set, uint32_t profession);
uint32_t ConstCostumeFindBody(uint32_t modelId, uint32_t profession);  // the set, 0 when none
uint32_t ConstCostumeFindHat(uint32_t modelId, uint32_t profession);
