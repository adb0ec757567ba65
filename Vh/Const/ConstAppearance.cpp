#include "Vh/Const/ConstAppearance.h"

#include "Base/Os/ErrDump.h"
#include "Base/Services/Color.h"
#include "Vh/Char/CharData.h"
#include "Vh/Const/Const.h"

#include <cmath>

struct ConstColorRange {
    uint32_t first;
    uint32_t count;
};
struct ConstGuildColorRow {
    float t[4];  // t1..t4
    float min;   // t0 at brightness 0
    float max;   // t0 at the brightest step
};

#include "Vh/Const/Gen/ConstAppearanceData.inc"

static_assert(arrsize(s_hairFlags) == 243 && arrsize(s_skinFlags) == 161, "palette sizes");
static_assert(arrsize(s_guildColor) == COLOR_COUNT_GUILD, "one row per guild colour");

namespace {

constexpr uint32_t PROFESSIONS = CHAR_PROFESSIONS - 1;  // 1..10, stored from 0
constexpr float PI = 3.1415927f;

// ---------------------------------------------------------------------------
// Appearance choice counts [property][chapter][sex][profession - 1].

// clang-format off
constexpr uint8_t s_appearanceCount[CHAR_APPEARANCES][CHAR_APPEARANCE_CHAPTERS][CHAR_APPEARANCE_SEXES]
                                   [PROFESSIONS] = {
    {  // face type
        {{9, 11, 10, 11, 12, 11, 0, 0, 0, 0}, {16, 13, 11, 15, 13, 12, 0, 0, 0, 0}},
        {{7, 7, 7, 7, 7, 7, 7, 7, 0, 0}, {7, 7, 7, 7, 7, 8, 7, 7, 0, 0}},
        {{8, 8, 8, 8, 8, 8, 0, 0, 10, 8}, {8, 8, 8, 8, 8, 8, 0, 0, 9, 9}},
    },
    {  // hair colour
        {{8, 7, 5, 11, 8, 10, 0, 0, 0, 0}, {8, 7, 5, 11, 8, 10, 0, 0, 0, 0}},
        {{8, 8, 5, 11, 8, 10, 7, 7, 0, 0}, {8, 8, 5, 11, 8, 10, 7, 7, 0, 0}},
        {{16, 16, 16, 16, 16, 16, 0, 0, 16, 16}, {16, 16, 16, 16, 16, 16, 0, 0, 16, 16}},
    },
    {  // hair style
        {{9, 10, 12, 9, 8, 9, 0, 0, 0, 0}, {10, 10, 10, 11, 10, 9, 0, 0, 0, 0}},
        {{9, 8, 8, 8, 8, 9, 8, 9, 0, 0}, {10, 10, 10, 10, 10, 10, 10, 10, 0, 0}},
        {{9, 9, 10, 10, 9, 9, 0, 0, 11, 12}, {9, 9, 8, 11, 9, 9, 0, 0, 13, 11}},
    },
    {}, {}, {}, {},  // profession, race, body scale, sex: no choices
    {  // skin colour
        {{8, 7, 7, 7, 6, 9, 0, 0, 0, 0}, {8, 7, 7, 7, 6, 9, 0, 0, 0, 0}},
        {{7, 7, 6, 6, 6, 6, 6, 7, 0, 0}, {7, 7, 6, 6, 6, 6, 6, 7, 0, 0}},
        {{8, 8, 8, 8, 8, 8, 0, 0, 8, 8}, {8, 8, 8, 8, 8, 8, 0, 0, 8, 8}},
    },
};
// clang-format on

// A choice a combined list leaves out, with the list index it repeats.
struct LeftOut {
    uint8_t profession;  // 1..10
    uint8_t sex;         // 0, 1, or 2 for both
    uint8_t chapter;
    uint8_t choice;
    uint8_t listIndex;
};
constexpr uint8_t BOTH = 2;

// clang-format off
constexpr LeftOut s_hairColorLeftOut[] = {
    {1, BOTH, 1, 0, 5}, {1, BOTH, 1, 1, 2}, {1, BOTH, 1, 2, 0}, {1, BOTH, 1, 3, 6},
    {1, BOTH, 1, 4, 3}, {1, BOTH, 1, 5, 1}, {1, BOTH, 1, 6, 4}, {1, BOTH, 1, 7, 7},
    {2, BOTH, 1, 2, 4}, {2, BOTH, 1, 3, 0}, {2, BOTH, 1, 4, 2}, {2, BOTH, 1, 5, 3},
    {3, BOTH, 1, 2, 3}, {3, BOTH, 1, 4, 1},
    {4, BOTH, 1, 0, 3}, {4, BOTH, 1, 1, 2}, {4, BOTH, 1, 2, 4}, {4, BOTH, 1, 3, 8},
    {4, BOTH, 1, 4, 6}, {4, BOTH, 1, 5, 1}, {4, BOTH, 1, 6, 7}, {4, BOTH, 1, 7, 0},
    {4, BOTH, 1, 9, 10}, {4, BOTH, 1, 10, 9},
    {5, BOTH, 1, 1, 7}, {5, BOTH, 1, 4, 5},
    {6, BOTH, 1, 1, 0}, {6, BOTH, 1, 2, 4}, {6, BOTH, 1, 3, 2}, {6, BOTH, 1, 6, 1},
    {6, BOTH, 1, 8, 6}, {6, BOTH, 1, 9, 5},
};
constexpr LeftOut s_hairStyleLeftOut[] = {
    {1, 0, 2, 1, 0},
    {3, 0, 1, 0, 0}, {3, 0, 2, 0, 0},
    {3, 1, 1, 6, 4}, {3, 1, 2, 3, 4},
};
constexpr LeftOut s_skinColorLeftOut[] = {
    {1, BOTH, 1, 5, 0}, {2, BOTH, 1, 5, 0}, {3, BOTH, 1, 5, 0},
    {4, BOTH, 1, 5, 0}, {5, BOTH, 1, 5, 0}, {6, BOTH, 1, 5, 0},
    {5, BOTH, 2, 7, 6},
};
// clang-format on

struct ChoiceList {
    uint32_t property;
    const LeftOut* leftOut;
    uint32_t leftOutCount;
    const char* name;
};
constexpr ChoiceList HAIR_COLOR = {CHAR_APPEARANCE_HAIR_COLOR, s_hairColorLeftOut,
                                   arrsize(s_hairColorLeftOut), "hair colour list"};
constexpr ChoiceList HAIR_STYLE = {CHAR_APPEARANCE_HAIR_STYLE, s_hairStyleLeftOut,
                                   arrsize(s_hairStyleLeftOut), "hair style list"};
constexpr ChoiceList SKIN_COLOR = {CHAR_APPEARANCE_SKIN_COLOR, s_skinColorLeftOut,
                                   arrsize(s_skinColorLeftOut), "skin colour list"};

bool CheckProfession(uint32_t profession, const char* table) {
    if (profession && profession < CHAR_PROFESSIONS)
        return true;
    ConstLogBadIndex(table, profession, CHAR_PROFESSIONS);
    return false;
}

bool CheckSex(uint32_t sex, const char* table) {
    if (sex < CHAR_APPEARANCE_SEXES)
        return true;
    ConstLogBadIndex(table, sex, CHAR_APPEARANCE_SEXES);
    return false;
}

uint32_t Count(uint32_t property, uint32_t chapter, uint32_t profession, uint32_t sex) {
    return s_appearanceCount[property][chapter][sex][profession - 1];
}

// The list index a left-out choice repeats, or -1 when the list holds it.
int FindLeftOut(const ChoiceList& list, uint32_t profession, uint32_t sex, uint32_t chapter,
                uint32_t choice) {
    for (uint32_t i = 0; i < list.leftOutCount; ++i) {
        const LeftOut& entry = list.leftOut[i];
        if (entry.profession == profession && (entry.sex == BOTH || entry.sex == sex) &&
            entry.chapter == chapter && entry.choice == choice)
            return entry.listIndex;
    }
    return -1;
}

// Professions 7 and 8 choose from chapter 1 only, 9 and 10 from chapter 2.
uint32_t OnlyChapter(uint32_t profession) {
    if (profession == 7 || profession == 8)
        return 1;
    if (profession >= 9)
        return 2;
    return 0;
}

// Walks the chapters' choices in list order; stops at list position
// `wanted` (filling choice and chapter) and returns the list's length.
uint32_t Walk(const ChoiceList& list, uint32_t profession, uint32_t sex, uint32_t wanted,
              uint32_t* choice, uint32_t* chapter) {
    uint32_t position = 0;
    for (uint32_t c = 0; c < CHAR_APPEARANCE_CHAPTERS; ++c) {
        const uint32_t count = Count(list.property, c, profession, sex);
        for (uint32_t k = 0; k < count; ++k) {
            if (FindLeftOut(list, profession, sex, c, k) >= 0)
                continue;
            if (position == wanted) {
                *choice = k;
                *chapter = c;
            }
            ++position;
        }
    }
    return position;
}

void Map(const ChoiceList& list, uint32_t listIndex, uint32_t profession, uint32_t sex,
         uint32_t* index, uint32_t* chapter) {
    if (listIndex >= CHAR_APPEARANCE_LIST_MAX)
        listIndex = 0;
    if (!CheckProfession(profession, list.name) || !CheckSex(sex, list.name)) {
        *index = listIndex;
        return;
    }
    if (const uint32_t only = OnlyChapter(profession)) {
        *index = listIndex;
        *chapter = only;
        return;
    }
    uint32_t choice = listIndex, foundChapter = *chapter;
    Walk(list, profession, sex, listIndex, &choice, &foundChapter);
    *index = choice;
    *chapter = foundChapter;
}

uint32_t Unmap(const ChoiceList& list, uint32_t choice, uint32_t chapter, uint32_t profession,
               uint32_t sex) {
    if (!CheckProfession(profession, list.name) || !CheckSex(sex, list.name))
        return 0;
    if (chapter >= CHAR_APPEARANCE_CHAPTERS) {
        ConstLogBadIndex(list.name, chapter, CHAR_APPEARANCE_CHAPTERS);
        return 0;
    }
    if (OnlyChapter(profession) || chapter == 0)
        return choice;
    if (choice >= Count(list.property, chapter, profession, sex)) {
        ConstLogBadIndex(list.name, choice, Count(list.property, chapter, profession, sex));
        return 0;
    }
    const int repeated = FindLeftOut(list, profession, sex, chapter, choice);
    if (repeated >= 0)
        return uint32_t(repeated);
    uint32_t position = 0;
    for (uint32_t c = 0; c < chapter; ++c) {
        const uint32_t count = Count(list.property, c, profession, sex);
        for (uint32_t k = 0; k < count; ++k)
            position += FindLeftOut(list, profession, sex, c, k) < 0;
    }
    for (uint32_t k = 0; k < choice; ++k)
        position += FindLeftOut(list, profession, sex, chapter, k) < 0;
    return position;
}

uint32_t Total(const ChoiceList& list, uint32_t profession, uint32_t sex) {
    if (!CheckProfession(profession, list.name) || !CheckSex(sex, list.name))
        return 0;
    if (const uint32_t only = OnlyChapter(profession))
        return Count(list.property, only, profession, sex);
    uint32_t choice, chapter;
    return Walk(list, profession, sex, CHAR_APPEARANCE_LIST_MAX, &choice, &chapter);
}

}  // namespace

uint32_t ConstCharGetAppearanceCount(uint32_t property, uint32_t chapter, uint32_t profession,
                                     uint32_t sex) {
    if (property >= CHAR_APPEARANCES) {
        ConstLogBadIndex("appearance property", property, CHAR_APPEARANCES);
        return 0;
    }
    if (chapter >= CHAR_APPEARANCE_CHAPTERS) {
        ConstLogBadIndex("appearance chapter", chapter, CHAR_APPEARANCE_CHAPTERS);
        return 0;
    }
    if (!CheckProfession(profession, "appearance profession") || !CheckSex(sex, "appearance sex"))
        return 0;
    return Count(property, chapter, profession, sex);
}

void ConstCharMapHairColor(uint32_t listIndex, uint32_t profession, uint32_t* index,
                           uint32_t* chapter) {
    Map(HAIR_COLOR, listIndex, profession, 0, index, chapter);
}

void ConstCharMapHairStyle(uint32_t listIndex, uint32_t profession, uint32_t* index,
                           uint32_t* chapter, uint32_t sex) {
    Map(HAIR_STYLE, listIndex, profession, sex, index, chapter);
}

void ConstCharMapSkinColor(uint32_t listIndex, uint32_t profession, uint32_t* index,
                           uint32_t* chapter) {
    Map(SKIN_COLOR, listIndex, profession, 0, index, chapter);
}

uint32_t ConstCharUnmapHairColor(uint32_t choice, uint32_t chapter, uint32_t profession) {
    return Unmap(HAIR_COLOR, choice, chapter, profession, 0);
}

uint32_t ConstCharUnmapHairStyle(uint32_t choice, uint32_t chapter, uint32_t profession,
                                 uint32_t sex) {
    return Unmap(HAIR_STYLE, choice, chapter, profession, sex);
}

uint32_t ConstCharUnmapSkinColor(uint32_t choice, uint32_t chapter, uint32_t profession) {
    return Unmap(SKIN_COLOR, choice, chapter, profession, 0);
}

uint32_t ConstCharGetHairColorTotal(uint32_t profession) {
    return Total(HAIR_COLOR, profession, 0);
}

uint32_t ConstCharGetHairStyleTotal(uint32_t profession, uint32_t sex) {
    return Total(HAIR_STYLE, profession, sex);
}

uint32_t ConstCharGetSkinColorTotal(uint32_t profession) {
    return Total(SKIN_COLOR, profession, 0);
}

uint32_t ConstCharGetStylistOption(uint32_t option) {
    ASSERT_TEXT(option < CHAR_STYLIST_OPTIONS, "id < 8");
    return 28 + option;
}

// ---------------------------------------------------------------------------
// Colour transforms

void ConstColorUnpack(const uint8_t packed[5], ConstColorTransform* out) {
    out->t[0] = float(int(packed[0]) - 128) / 255.0f;
    out->t[1] = float(packed[1]) * 4.0f / 256.0f;
    out->t[2] = float(packed[2]) * 2.0f / 256.0f * PI;
    out->t[3] = float(packed[3]) * 4.0f / 256.0f;
    out->t[4] = float(packed[4]) * 2.0f / 256.0f;
}

void ConstColorUnpackShift(const int8_t shift[3], float out[3]) {
    int hue = shift[0];  // NOLINT(bugprone-signed-char-misuse): the shifts are signed
    if (hue < 0)
        hue += 100;  // -128..-1 becomes -28..99
    out[0] = float(hue) * 0.06283186f;
    out[1] = 1.0f + float(shift[1]) * 0.01f;
    out[2] = 1.0f + float(shift[2]) * 0.01f;
}

namespace {

template <size_t Size>
const uint8_t* GetPalette(const ConstColorRange (&info)[CHAR_APPEARANCE_RACES][CHAR_PROFESSIONS],
                          const uint8_t (&palette)[2][Size][5], uint32_t race, uint32_t sex,
                          uint32_t profession, uint32_t* count, const char* table) {
    *count = 0;
    if (race >= CHAR_APPEARANCE_RACES) {
        ConstLogBadIndex(table, race, CHAR_APPEARANCE_RACES);
        return palette[0][0];
    }
    if (profession >= CHAR_PROFESSIONS) {
        ConstLogBadIndex(table, profession, CHAR_PROFESSIONS);
        return palette[0][0];
    }
    if (!CheckSex(sex, table))
        return palette[0][0];
    const ConstColorRange& range = info[race][profession];
    *count = range.count;
    return palette[sex][range.first];
}

}  // namespace

const uint8_t* ConstColorHairGetPalette(uint32_t race, uint32_t sex, uint32_t profession,
                                        uint32_t* count) {
    return GetPalette(s_hairColorInfo, s_hairPalette, race, sex, profession, count, "hair palette");
}

const uint8_t* ConstColorSkinGetPalette(uint32_t race, uint32_t sex, uint32_t profession,
                                        uint32_t* count) {
    return GetPalette(s_skinColorInfo, s_skinPalette, race, sex, profession, count, "skin palette");
}

const uint32_t* ConstColorHairGetFlags(uint32_t index) {
    return ConstCheckedRow(s_hairFlags, index, &s_hairFlags[0], "hair palette flags");
}

const uint32_t* ConstColorSkinGetFlags(uint32_t index) {
    return ConstCheckedRow(s_skinFlags, index, &s_skinFlags[0], "skin palette flags");
}

// ---------------------------------------------------------------------------
// Team and guild colours

namespace {

constexpr uint32_t s_teamColor[COLOR_COUNT_TEAM] = {0xff0000ff, 0xffff0000, 0xffffff00, 0xff00ffff,
                                                    0xffff00ff, 0xff00ff00, 0xff606060};
constexpr uint32_t s_teamColorLight[COLOR_COUNT_TEAM] = {
    0xff99ccff, 0xffff9999, 0xffffff99, 0xff99ffff, 0xffff99ff, 0xff99ff99, 0xffcccccc};
constexpr uint32_t TEAM_NAME_TEXT_FIRST = 2174;
// Blue, red, yellow, cyan, magenta, green, grey: hue angle and saturation.
constexpr ConstColorTransform s_teamTransform[COLOR_COUNT_TEAM] = {
    {{0.0f, 1.0f, 4.1887903f, 1.6f, 1.0f}}, {{0.0f, 1.0f, 0.0f, 1.6f, 1.0f}},
    {{0.0f, 1.0f, 1.0471976f, 1.6f, 1.0f}}, {{0.0f, 1.0f, 3.1415927f, 1.4f, 1.0f}},
    {{0.0f, 1.0f, 5.2359877f, 1.4f, 1.0f}}, {{0.0f, 1.0f, 2.0943951f, 1.5f, 1.0f}},
    {{0.0f, 1.0f, 0.0f, 0.0f, 0.98f}},
};

uint32_t TeamRow(uint32_t colorId) {
    if (!colorId) {
        ConstLogBadIndex("team colour", colorId, COLOR_COUNT_TEAM + 1);
        return 0;
    }
    return (colorId < COLOR_COUNT_TEAM ? colorId : COLOR_COUNT_TEAM) - 1;
}

}  // namespace

uint32_t ConstColorGetTeamColor(uint32_t colorId) {
    return s_teamColor[TeamRow(colorId)];
}

uint32_t ConstColorGetTeamColorLight(uint32_t colorId) {
    return s_teamColorLight[TeamRow(colorId)];
}

const ConstColorTransform* ConstColorGetTeamTransform(uint32_t colorId) {
    return &s_teamTransform[TeamRow(colorId)];
}

uint32_t ConstColorGetTeamNameTextId(uint32_t colorId) {
    return TEAM_NAME_TEXT_FIRST + TeamRow(colorId);
}

void ConstColorGetGuildTransform(ConstColorGuild color, ConstColorTransform* out) {
    if (color.colorId >= COLOR_COUNT_GUILD || color.brightness >= COLOR_COUNT_GUILD_BRIGHTNESS) {
        ConstLogBadIndex("guild colour",
                         color.colorId * COLOR_COUNT_GUILD_BRIGHTNESS + color.brightness,
                         COLOR_COUNT_GUILD * COLOR_COUNT_GUILD_BRIGHTNESS);
        *out = CONST_COLOR_IDENTITY;
        return;
    }
    const ConstGuildColorRow& row = s_guildColor[color.colorId];
    out->t[0] = row.min + float(color.brightness) / float(COLOR_COUNT_GUILD_BRIGHTNESS - 1) *
                              (row.max - row.min);
    for (int i = 0; i < 4; ++i)
        out->t[i + 1] = row.t[i];
}

void ConstColorGetGuildTransformPacked(uint32_t packed, ConstColorTransform* out) {
    if (packed >= COLOR_COUNT_GUILD * COLOR_COUNT_GUILD_BRIGHTNESS) {
        ConstLogBadIndex("packed guild colour", packed,
                         COLOR_COUNT_GUILD * COLOR_COUNT_GUILD_BRIGHTNESS);
        *out = CONST_COLOR_IDENTITY;
        return;
    }
    ConstColorGetGuildTransform(ConstColorUnpackGuild(packed), out);
}

uint32_t ConstColorPackGuild(ConstColorGuild color) {
    if (color.colorId >= COLOR_COUNT_GUILD || color.brightness >= COLOR_COUNT_GUILD_BRIGHTNESS) {
        ConstLogBadIndex("guild colour",
                         color.colorId * COLOR_COUNT_GUILD_BRIGHTNESS + color.brightness,
                         COLOR_COUNT_GUILD * COLOR_COUNT_GUILD_BRIGHTNESS);
        return 0;
    }
    return color.colorId * COLOR_COUNT_GUILD_BRIGHTNESS + color.brightness;
}

ConstColorGuild ConstColorUnpackGuild(uint32_t packed) {
    if (packed >= COLOR_COUNT_GUILD * COLOR_COUNT_GUILD_BRIGHTNESS) {
        ConstLogBadIndex("packed guild colour", packed,
                         COLOR_COUNT_GUILD * COLOR_COUNT_GUILD_BRIGHTNESS);
        return {0, 0};
    }
    return {packed / COLOR_COUNT_GUILD_BRIGHTNESS, packed % COLOR_COUNT_GUILD_BRIGHTNESS};
}

// ---------------------------------------------------------------------------
// Item dye colours

namespace {

// The old packing's fields: the lowest bit, the width, and the range the
// field maps onto linearly.
struct OldField {
    uint32_t shift;
    uint32_t width;
    float min;
    float max;
};
constexpr OldField s_oldFields[5] = {
    {14, 2, -0.25f, 0.0f}, {12, 2, 0.5f, 1.25f}, {7, 5, 0.0f, 2.0f * PI},
    {2, 5, 0.0f, 2.214f},  {0, 2, 1.0f, 1.3f},
};

// The single-precision step per field value.
struct OldFactors {
    float step[5];
    OldFactors() {
        for (int i = 0; i < 5; ++i)
            step[i] =
                (s_oldFields[i].max - s_oldFields[i].min) / float((1u << s_oldFields[i].width) - 1);
    }
};
const OldFactors s_oldFactors;

constexpr uint32_t s_appearanceStarterDye[] = {9, 2, 3, 4, 5, 6, 7, 8};
constexpr uint32_t DYE_GROUPS = 8;
constexpr uint32_t DYE_MIX_MAX = 4;

uint8_t RoundByte(float value) {
    const long rounded = std::lround(value);
    return uint8_t(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
}

}  // namespace

bool ConstItemColorIsIdentity(uint32_t packed, uint32_t itemFlags) {
    return packed == ((itemFlags & ITEM_FLAG_NEW_DYE_PACKING) ? ITEM_COLOR_IDENTITY
                                                              : ITEM_COLOR_OLD_IDENTITY);
}

void ConstItemColorGetTransform(uint32_t packed, uint32_t itemFlags, uint32_t material,
                                ConstColorTransform* out) {
    if (itemFlags & ITEM_FLAG_NEW_DYE_PACKING) {
        ConstItemColorUnpack(packed, material, out);
        return;
    }
    for (int i = 0; i < 5; ++i) {
        const OldField& field = s_oldFields[i];
        const uint32_t value = (packed >> field.shift) & ((1u << field.width) - 1);
        out->t[i] = float(value) * s_oldFactors.step[i] + field.min;
    }
}

void ConstItemColorUnpack(uint32_t packed, uint32_t material, ConstColorTransform* out) {
    if (material >= ITEM_MATERIALS)
        material = 1;
    if (packed == ITEM_COLOR_IDENTITY) {
        *out = CONST_COLOR_IDENTITY;
        return;
    }
    if (packed < ITEM_COLORS) {
        ConstColorUnpack(s_appearanceItemColor[material][packed], out);
        return;
    }
    float red[DYE_MIX_MAX], green[DYE_MIX_MAX], blue[DYE_MIX_MAX];
    uint32_t count = 0, sum0 = 0, sum1 = 0;
    for (uint32_t group = 0; group < DYE_GROUPS && count < DYE_MIX_MAX; ++group) {
        const uint32_t color = (packed >> (4 * group)) & 0xf;
        if (!color || color >= ITEM_COLORS)
            continue;
        const uint8_t* entry = s_appearanceItemColor[material][color];
        const float saturation = float(entry[3]) / 64.0f;
        ColorHslToRgb(float(entry[2]) / 255.0f, saturation < 1.0f ? saturation : 1.0f,
                      float(entry[4]) / 510.0f + 0.25f, &red[count], &green[count], &blue[count]);
        sum0 += entry[0];
        sum1 += entry[1];
        ++count;
    }
    if (!count) {  // only unknown colour ids: leave the texture as it is
        *out = CONST_COLOR_IDENTITY;
        return;
    }
    // Subtractive mix: 255 minus the mean of each channel's complement.
    float mixed[3];
    const float* channels[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c) {
        uint32_t complement = 0;
        for (uint32_t i = 0; i < count; ++i)
            complement += 255u - RoundByte(channels[c][i] * 255.0f);
        const uint32_t value = 255u - complement / count;
        mixed[c] = float(value < 255u ? value : 255u) / 255.0f;
    }
    float hue, saturation, lightness;
    ColorRgbToHsl(mixed[0], mixed[1], mixed[2], &hue, &saturation, &lightness);
    const uint32_t b1 = 10 + sum1 / count;
    const uint8_t bytes[5] = {
        uint8_t(sum0 / count),         uint8_t(b1 < 255 ? b1 : 255),
        RoundByte(hue * 255.0f),       RoundByte((saturation + 0.1f) * 255.0f / 4.0f),
        RoundByte(lightness * 255.0f),
    };
    ConstColorUnpack(bytes, out);
}

const uint8_t* ConstItemColorGetEntry(uint32_t material, uint32_t color) {
    if (material >= ITEM_MATERIALS)
        material = 1;
    if (color >= ITEM_COLORS) {
        ConstLogBadIndex("dye colour", color, ITEM_COLORS);
        color = 0;
    }
    return s_appearanceItemColor[material][color];
}

uint32_t ConstItemColorGetStarterDye(uint32_t index) {
    return index < arrsize(s_appearanceStarterDye) ? s_appearanceStarterDye[index] : 0;
}

// ---------------------------------------------------------------------------
// Composite textures

namespace {

constexpr uint32_t s_components[COMPOSITE_PART_TYPES] = {8, 8, 8, 3, 6, 4, 5, 7, 7, 7,
                                                         0, 0, 2, 2, 6, 3, 4, 2, 5, 1};
constexpr ConstCompositeDims s_dims[MODEL_NUM_TEX_BLITIDS] = {{512, 256}, {512, 512}, {256, 128},
                                                              {0, 0},     {0, 0},     {0, 0}};
constexpr uint32_t s_format[MODEL_NUM_TEX_BLITIDS] = {15, 19, 19, 27, 27, 27};

struct RectTable {
    ConstCompositeRect rect[arrsize(s_compositeEntry)];
};
constexpr RectTable MakeRects() {
    RectTable table{};
    for (size_t i = 0; i < arrsize(s_compositeEntry); ++i) {
        const ConstCompositeEntry& e = s_compositeEntry[i];
        table.rect[i] = {e.x, e.y, uint32_t(e.x + e.width), uint32_t(e.y + e.height)};
    }
    return table;
}
constexpr RectTable s_compositeRects = MakeRects();

}  // namespace

const ConstCompositeEntry* ConstCompositeGetComponents(uint32_t profession, uint32_t sex,
                                                       uint32_t blitId, uint32_t component,
                                                       uint32_t* count) {
    *count = 0;
    if (profession >= CHAR_PROFESSIONS) {
        ConstLogBadIndex("composite profession", profession, CHAR_PROFESSIONS);
        return nullptr;
    }
    if (!CheckSex(sex, "composite sex"))
        return nullptr;
    if (blitId >= MODEL_NUM_TEX_BLITIDS) {
        ConstLogBadIndex("composite blit target", blitId, MODEL_NUM_TEX_BLITIDS);
        return nullptr;
    }
    if (component >= COMPOSITE_COMPONENTS) {
        ConstLogBadIndex("composite component", component, COMPOSITE_COMPONENTS);
        return nullptr;
    }
    const uint32_t* offsets = s_compositeOffset[profession][sex][blitId];
    *count = offsets[component + 1] - offsets[component];
    return *count ? &s_compositeEntry[offsets[component]] : nullptr;
}

const ConstCompositeRect* ConstCompositeGetRects(uint32_t profession, uint32_t sex, uint32_t blitId,
                                                 uint32_t component, uint32_t* count) {
    const ConstCompositeEntry* entries =
        ConstCompositeGetComponents(profession, sex, blitId, component, count);
    return entries ? &s_compositeRects.rect[entries - s_compositeEntry] : nullptr;
}

uint32_t ConstCompositeGetComponentOfType(uint32_t type) {
    if (type < COMPOSITE_PART_TYPES)
        return s_components[type];
    ConstLogBadIndex("composite part type", type, COMPOSITE_PART_TYPES);
    return COMPOSITE_COMPONENTS;
}

const ConstCompositeDims* ConstCompositeGetDims(uint32_t blitId) {
    return ConstCheckedRow(s_dims, blitId, &s_dims[MODEL_NUM_TEX_BLITIDS - 1], "composite dims");
}

uint32_t ConstCompositeGetFormat(uint32_t blitId) {
    return *ConstCheckedRow(s_format, blitId, &s_format[MODEL_NUM_TEX_BLITIDS - 1],
                            "composite format");
}

// ---------------------------------------------------------------------------
// Costumes

namespace {

bool CheckSet(uint32_t set, uint32_t count, const char* table) {
    if (set - 1 < count)
        return true;
    ConstLogBadIndex(table, set, count + 1);
    return false;
}

bool CheckCostumeProfession(uint32_t profession) {
    if (profession < PROFESSIONS)
        return true;
    ConstLogBadIndex("costume profession", profession, PROFESSIONS);
    return false;
}

}  // namespace

uint32_t ConstCostumeGetBodyAura(uint32_t set) {
    return CheckSet(set, COSTUME_BODY_COUNT, "costume body set") ? s_costumeBodyAura[set - 1]
                                                                 : COSTUME_NO_AURA;
}

uint32_t ConstCostumeGetHatAura(uint32_t set) {
    return CheckSet(set, COSTUME_HAT_COUNT, "costume hat set") ? s_costumeHatAura[set - 1]
                                                               : COSTUME_NO_AURA;
}

uint32_t ConstCostumeGetBodyModel(uint32_t set, uint32_t slot, uint32_t profession) {
    if (!CheckSet(set, COSTUME_BODY_COUNT, "costume body set") ||
        !CheckCostumeProfession(profession))
        return 0;
    if (slot >= COSTUME_BODY_SLOTS) {
        ConstLogBadIndex("costume body slot", slot, COSTUME_BODY_SLOTS);
        return 0;
    }
    return s_costumeBody[set - 1][profession][slot];
}

uint32_t ConstCostumeGetHatModel(uint32_t set, uint32_t profession) {
    if (!CheckSet(set, COSTUME_HAT_COUNT, "costume hat set") || !CheckCostumeProfession(profession))
        return 0;
    return s_costumeHat[set - 1][profession];
}

uint32_t ConstCostumeFindBody(uint32_t modelId, uint32_t profession) {
    if (!CheckCostumeProfession(profession))
        return 0;
    for (uint32_t set = 0; set < COSTUME_BODY_COUNT; ++set) {
        if (s_costumeBody[set][profession][COSTUME_BODY_SLOTS - 1] == modelId)
            return set + 1;
    }
    return 0;
}

uint32_t ConstCostumeFindHat(uint32_t modelId, uint32_t profession) {
    if (!CheckCostumeProfession(profession))
        return 0;
    for (uint32_t set = 0; set < COSTUME_HAT_COUNT; ++set) {
        if (s_costumeHat[set][profession] == modelId)
            return set + 1;
    }
    return 0;
}
