/*
 * Checks the constant tables behind a character's look and gear: appearance choices, colour
 * palettes and transforms, item dyes, composite rectangles and costume models. Most tests pin a
 * few known values, then sweep an index range and compare accessors with each other, so that a map
 * and its inverse, or a packing and its unpacking, must agree. Where bad arguments are tried, a
 * CLogCapture is opened only after the valid calls, and the number of messages is compared with
 * the number of refused calls. The tests share no state beyond the read-only kLists table, so they
 * can run in any order.
 */
#include "Vh/Const/ConstAppearance.h"

#include "Vh/Char/CharData.h"
#include "Vh/Const/Const.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

namespace {

// Float precision, like the transforms it is compared with. It is half of the hue range: hue byte
// 128 of 256 unpacks to PI.
constexpr float PI = 3.1415927f;

using MapProc = void (*)(uint32_t, uint32_t, uint32_t*, uint32_t*, uint32_t);
using UnmapProc = uint32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t);
using TotalProc = uint32_t (*)(uint32_t, uint32_t);

// The three lists behind one signature (sex ignored where a list has none).
struct List {
    const char* name;
    // Passed to ConstCharGetAppearanceCount to ask how many choices one chapter offers, the bound
    // that mapped choices are checked against.
    uint32_t property;
    // From a position in the combined list to a choice and the chapter it belongs to: index,
    // profession, out choice, out chapter, sex.
    MapProc map;
    // The inverse of map: choice, chapter, profession, sex, giving the list index. Choice comes
    // before chapter here, while the count accessor takes the chapter first.
    UnmapProc unmap;
    TotalProc total;
    // False where the accessors take no sex; the sweep then runs for sex 0 only, as a second round
    // would repeat the same calls.
    bool perSex;
};
// The order matters: tests pick a list by number, 0 for hair colour, 1 for hair style and 2 for
// skin colour, and the expected totals are selected by the same numbers.
const List kLists[] = {
    {"hair colour", CHAR_APPEARANCE_HAIR_COLOR,
     [](uint32_t i, uint32_t p, uint32_t* o, uint32_t* c, uint32_t) {
         // The sex argument is dropped here. The lambda captures nothing, so it converts to the
         // plain function pointer that List stores.
         ConstCharMapHairColor(i, p, o, c);
     },
     [](uint32_t k, uint32_t c, uint32_t p, uint32_t) { return ConstCharUnmapHairColor(k, c, p); },
     [](uint32_t p, uint32_t) { return ConstCharGetHairColorTotal(p); }, false},
    {"hair style", CHAR_APPEARANCE_HAIR_STYLE, ConstCharMapHairStyle, ConstCharUnmapHairStyle,
     ConstCharGetHairStyleTotal, true},
    {"skin colour", CHAR_APPEARANCE_SKIN_COLOR,
     [](uint32_t i, uint32_t p, uint32_t* o, uint32_t* c, uint32_t) {
         // Drops the sex as the hair colour adapter does.
         ConstCharMapSkinColor(i, p, o, c);
     },
     [](uint32_t k, uint32_t c, uint32_t p, uint32_t) { return ConstCharUnmapSkinColor(k, c, p); },
     [](uint32_t p, uint32_t) { return ConstCharGetSkinColorTotal(p); }, false},
};

// Taking the array by reference keeps its length in the type, so a named array of any length but
// five does not compile. EXPECT_FLOAT_EQ allows a few units in the last place, which leaves room
// for a different order of multiplications.
void ExpectTransform(const ConstColorTransform& actual, const float (&expected)[5]) {
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(actual.t[i], expected[i]) << "t" << i;
}

}  // namespace

TEST(ConstAppearance, ChoiceCounts) {
    struct Case {
        uint32_t property, chapter, profession, sex, count;
    } cases[] = {
        {CHAR_APPEARANCE_FACE, 0, 1, 1, 16},       {CHAR_APPEARANCE_FACE, 1, 6, 1, 8},
        {CHAR_APPEARANCE_FACE, 2, 9, 0, 10},       {CHAR_APPEARANCE_HAIR_COLOR, 1, 8, 1, 7},
        {CHAR_APPEARANCE_HAIR_STYLE, 2, 9, 1, 13}, {CHAR_APPEARANCE_SKIN_COLOR, 0, 6, 0, 9},
        {CHAR_APPEARANCE_SKIN_COLOR, 2, 7, 0, 0},
    };
    // The counts differ by chapter and by profession, and a combination may have none at all: skin
    // colour for chapter 2 and profession 7 is 0.
    for (const Case& c : cases)
        EXPECT_EQ(ConstCharGetAppearanceCount(c.property, c.chapter, c.profession, c.sex), c.count)
            << c.property << " " << c.chapter << " " << c.profession << " " << c.sex;
    // Properties 3 to 6 answer 0 for chapter 1 whatever the profession. The loop starts at 1
    // because profession 0 is refused, as checked below.
    for (uint32_t property : {3u, 4u, 5u, 6u})
        for (uint32_t profession = 1; profession < CHAR_PROFESSIONS; ++profession)
            EXPECT_EQ(ConstCharGetAppearanceCount(property, 1, profession, 0), 0u);

    // Values from other characters' appearance words are refused with a log.
    CLogCapture log;
    // Each of these five calls puts one argument out of range and keeps the others valid:
    // property, chapter 3, profession 0, profession 11 and sex 2.
    EXPECT_EQ(ConstCharGetAppearanceCount(CHAR_APPEARANCES, 0, 1, 0), 0u);
    EXPECT_EQ(ConstCharGetAppearanceCount(0, 3, 1, 0), 0u);
    EXPECT_EQ(ConstCharGetAppearanceCount(0, 0, 0, 0), 0u);
    EXPECT_EQ(ConstCharGetAppearanceCount(0, 0, 11, 0), 0u);
    EXPECT_EQ(ConstCharGetAppearanceCount(0, 0, 1, 2), 0u);
    // Five refused calls, five messages in total.
    EXPECT_EQ(log.DrainText().size(), 5u);
    EXPECT_EQ(ConstCharGetStylistOption(7), 35u);
}

// Worked examples of lists that join the chapters end to end. For profession 2 the hair colours of
// chapter 0 end at index 6, chapter 1 takes indices 7 to 10 and chapter 2 starts at 11. Index 10
// is choice 7 although it is only the fourth entry of its chapter, so some choices of a later
// chapter are left out of the list.
TEST(ConstAppearance, CombinedListExamples) {
    struct Case {
        uint32_t list, profession, sex, listIndex, choice, chapter;
    } cases[] = {
        {0, 2, 0, 6, 6, 0},  {0, 2, 0, 7, 0, 1},  {0, 2, 0, 10, 7, 1}, {0, 2, 0, 11, 0, 2},
        {0, 2, 0, 40, 0, 0},  // 32 or more reads as 0
        {1, 3, 1, 16, 7, 1}, {1, 3, 1, 22, 4, 2}, {2, 1, 0, 13, 6, 1}, {2, 1, 0, 14, 0, 2},
        {0, 7, 0, 5, 5, 1},  {1, 10, 1, 9, 9, 2},  // one chapter only: passes through
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << kLists[c.list].name << " profession " << c.profession
                                        << " index " << c.listIndex);
        // 99 is no expected value, so an output that the call leaves unwritten fails the
        // comparison.
        uint32_t choice = 99, chapter = 99;
        kLists[c.list].map(c.listIndex, c.profession, &choice, &chapter, c.sex);
        EXPECT_EQ(choice, c.choice);
        EXPECT_EQ(chapter, c.chapter);
    }
    // Choices left out of the combined list. Choice 2 of chapter 1 has no entry of its own for
    // profession 2 and lands on index 4, which lies in chapter 0's part of the list (indices 0 to
    // 6).
    EXPECT_EQ(ConstCharUnmapHairColor(2, 1, 2), 4u);
    EXPECT_EQ(ConstCharUnmapHairStyle(3, 2, 3, 1), 4u);
    EXPECT_EQ(ConstCharUnmapSkinColor(7, 2, 5), 6u);
    EXPECT_EQ(ConstCharUnmapHairColor(9, 0, 4), 9u);  // chapter 0 is the choice itself
    // Past the end: the index comes back, the chapter stays.
    uint32_t choice = 0, chapter = 77;
    // Profession 1 has 24 hair colours, so 29 is past the end, yet it is below 32 and therefore
    // not read as 0. The 77 shows that the chapter output is not written.
    ConstCharMapHairColor(29, 1, &choice, &chapter);
    EXPECT_EQ(choice, 29u);
    EXPECT_EQ(chapter, 77u);
}

// Every list's length matches its published total, its entries are distinct
// chapter choices, and unmapping undoes mapping; every left-out choice
// unmaps onto an entry of the list.
TEST(ConstAppearance, CombinedListTotalsCrossCheck) {
    // Indexed by profession - 1, since profession 0 has no list; the hair style table is indexed
    // by sex first.
    const uint32_t hairColor[10] = {24, 27, 24, 28, 30, 30, 7, 7, 16, 16};
    const uint32_t skinColor[10] = {22, 21, 20, 20, 18, 22, 6, 7, 8, 8};
    const uint32_t hairStyle[2][10] = {{26, 27, 28, 27, 25, 27, 8, 9, 11, 12},
                                       {29, 29, 26, 32, 29, 28, 10, 10, 13, 11}};
    for (uint32_t l = 0; l < 3; ++l) {
        const List& list = kLists[l];
        for (uint32_t sex = 0; sex < (list.perSex ? 2u : 1u); ++sex) {
            for (uint32_t profession = 1; profession < CHAR_PROFESSIONS; ++profession) {
                SCOPED_TRACE(testing::Message()
                             << list.name << " sex " << sex << " profession " << profession);
                const uint32_t total = list.total(profession, sex);
                // The branches follow the order of kLists; reordering that table without changing
                // this expression compares the wrong totals.
                EXPECT_EQ(total, l == 0   ? hairColor[profession - 1]
                                 : l == 1 ? hairStyle[sex][profession - 1]
                                          : skinColor[profession - 1]);
                // Pairs, because the same choice number occurs in several chapters; only chapter
                // and choice together identify an entry.
                std::set<std::pair<uint32_t, uint32_t>> seen;
                for (uint32_t i = 0; i < total; ++i) {
                    uint32_t choice = 99, chapter = 99;
                    list.map(i, profession, &choice, &chapter, sex);
                    // The asserts come before the count lookup and the unmapping, so that the 99
                    // of an unwritten output is not passed on as a chapter.
                    ASSERT_LT(chapter, CHAR_APPEARANCE_CHAPTERS);
                    ASSERT_LT(choice,
                              ConstCharGetAppearanceCount(list.property, chapter, profession, sex));
                    EXPECT_TRUE(seen.insert({chapter, choice}).second) << i;
                    // Exact round trip for a listed entry. The loop below asks less of the full
                    // set of choices, as a left-out one shares the index of another.
                    EXPECT_EQ(list.unmap(choice, chapter, profession, sex), i);
                }
                // Walks the choices by chapter instead of by list index, which also reaches those
                // left out of the list.
                for (uint32_t chapter = 0; chapter < CHAR_APPEARANCE_CHAPTERS; ++chapter) {
                    const uint32_t count =
                        ConstCharGetAppearanceCount(list.property, chapter, profession, sex);
                    for (uint32_t choice = 0; choice < count; ++choice)
                        EXPECT_LT(list.unmap(choice, chapter, profession, sex), total)
                            << chapter << ":" << choice;
                }
            }
        }
    }
}

TEST(ConstAppearance, PalettesStayInside) {
    for (uint32_t race = 0; race < CHAR_APPEARANCE_RACES; ++race) {
        for (uint32_t sex = 0; sex < 2; ++sex) {
            for (uint32_t profession = 1; profession < CHAR_PROFESSIONS; ++profession) {
                uint32_t hair = 0, skin = 0;
                // The counts start at 0, so a call that did not set them would fail the two checks
                // that follow.
                const uint8_t* hairFirst = ConstColorHairGetPalette(race, sex, profession, &hair);
                const uint8_t* skinFirst = ConstColorSkinGetPalette(race, sex, profession, &skin);
                EXPECT_GT(hair, 0u);
                EXPECT_GT(skin, 0u);
                const uint8_t* hairBase = ConstColorHairGetPalette(0, sex, 0, &hair);
                const uint8_t* skinBase = ConstColorSkinGetPalette(0, sex, 0, &skin);
                EXPECT_LE((hairFirst - hairBase) / 5 + hair, 243);
                EXPECT_LE((skinFirst - skinBase) / 5 + skin, 161);
            }
        }
    }
    CLogCapture log;
    // Starts at 9 so that the 0 expected below must have been written by the refused call.
    uint32_t count = 9;
    ConstColorHairGetPalette(4, 0, 1, &count);
    EXPECT_EQ(count, 0u);
    // Row 161 is refused and answers with the flags of row 0.
    EXPECT_EQ(ConstColorSkinGetFlags(161), ConstColorSkinGetFlags(0));
    EXPECT_EQ(log.DrainText().size(), 2u);
}

TEST(ConstColor, UnpackFormulas) {
    ConstColorTransform t;
    // The middle of each byte's scale: t0 = (128 - 128) / 255 = 0, t1 = 64 * 4 / 256 = 1, t2 = 128
    // * 2 PI / 256 = PI, t3 = 64 * 4 / 256 = 1 and t4 = 128 * 2 / 256 = 1.
    const uint8_t packed[5] = {128, 64, 128, 64, 128};
    ConstColorUnpack(packed, &t);
    ExpectTransform(t, {0.0f, 1.0f, PI, 1.0f, 1.0f});
    // The ends of the scales. Byte 255 stays just under the full range, since the divisor is 256:
    // t1 reaches 3.984 and not 4. Only t0 divides by 255.
    const uint8_t edges[5] = {0, 255, 0, 0, 255};
    ConstColorUnpack(edges, &t);
    ExpectTransform(t,
                    {-128.0f / 255.0f, 255.0f * 4.0f / 256.0f, 0.0f, 0.0f, 255.0f * 2.0f / 256.0f});

    float shift[3];
    // The first value is in hundredths of a turn, 0.06283186 being 2 PI / 100. The other two are
    // percentages around 1: 10 gives 1.1 and -20 gives 0.8.
    const int8_t positive[3] = {25, 10, -20};
    ConstColorUnpackShift(positive, shift);
    EXPECT_FLOAT_EQ(shift[0], 25 * 0.06283186f);
    EXPECT_FLOAT_EQ(shift[1], 1.1f);
    EXPECT_FLOAT_EQ(shift[2], 0.8f);
    const int8_t negative[3] = {-25, 0, 0};  // a quarter turn back is three quarters forward
    ConstColorUnpackShift(negative, shift);
    EXPECT_FLOAT_EQ(shift[0], 75 * 0.06283186f);
}

TEST(ConstColor, TeamColours) {
    EXPECT_EQ(ConstColorGetTeamColor(1), 0xff0000ffu);
    EXPECT_EQ(ConstColorGetTeamColorLight(6), 0xff99ff99u);
    EXPECT_EQ(ConstColorGetTeamNameTextId(1), 2174u);
    EXPECT_EQ(ConstColorGetTeamNameTextId(7), 2180u);
    // An id past the table reads as team 7, for the colour, the transform and the name text alike.
    EXPECT_EQ(ConstColorGetTeamColor(9), ConstColorGetTeamColor(7));
    EXPECT_EQ(ConstColorGetTeamColorLight(9), 0xffccccccu);
    EXPECT_EQ(ConstColorGetTeamTransform(9), ConstColorGetTeamTransform(7));
    EXPECT_EQ(ConstColorGetTeamNameTextId(200), 2180u);
    // Ids start at 1. A team transform leaves t0 and t1 neutral, and t4 may differ from 1 by at
    // most 0.05.
    for (uint32_t id = 1; id <= COLOR_COUNT_TEAM; ++id) {
        const ConstColorTransform* t = ConstColorGetTeamTransform(id);
        EXPECT_EQ(t->t[0], 0.0f);
        EXPECT_EQ(t->t[1], 1.0f);
        EXPECT_NEAR(t->t[4], 1.0f, 0.05f);
    }
    CLogCapture log;
    // Id 0 is handled unlike ids that are too large: it reads as team 1, and the call logs.
    EXPECT_EQ(ConstColorGetTeamColor(0), ConstColorGetTeamColor(1));
    EXPECT_EQ(log.DrainText().size(), 1u);
}

TEST(ConstColor, GuildColours) {
    // Runs through the whole byte range, so both directions of the packing are covered. The packed
    // and the unpacked entry point must also give bit-equal transforms.
    for (uint32_t packed = 0; packed < 256; ++packed) {
        const ConstColorGuild color = ConstColorUnpackGuild(packed);
        EXPECT_EQ(ConstColorPackGuild(color), packed);
        ConstColorTransform fromPacked, fromPair;
        ConstColorGetGuildTransformPacked(packed, &fromPacked);
        ConstColorGetGuildTransform(color, &fromPair);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(fromPacked.t[i], fromPair.t[i]);
    }
    // The colour id sits in the high four bits and the brightness in the low four: 3 * 16 + 15 =
    // 63.
    EXPECT_EQ(ConstColorPackGuild({3, 15}), 63u);
    EXPECT_EQ(ConstColorUnpackGuild(63).colorId, 3u);
    EXPECT_EQ(ConstColorUnpackGuild(63).brightness, 15u);
    // t0 rises from the row's minimum in 15 equal steps; t1..t4 stay.
    ConstColorTransform dark, mid, bright;
    ConstColorGetGuildTransform({5, 0}, &dark);
    // Brightness 5 of 15 is one third of the way from dark to bright, hence the division by 3
    // below.
    ConstColorGetGuildTransform({5, 5}, &mid);
    ConstColorGetGuildTransform({5, 15}, &bright);
    EXPECT_LT(dark.t[0], bright.t[0]);
    EXPECT_NEAR(mid.t[0], dark.t[0] + (bright.t[0] - dark.t[0]) / 3.0f, 1e-6f);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(dark.t[i], bright.t[i]);

    CLogCapture log;
    ConstColorTransform t;
    // 256 is the first value that does not fit the byte, and 16 the first that does not fit either
    // four-bit half. Each of the three calls logs once.
    ConstColorGetGuildTransformPacked(256, &t);
    ExpectTransform(t, CONST_COLOR_IDENTITY.t);
    ConstColorGetGuildTransform({16, 0}, &t);
    EXPECT_EQ(ConstColorPackGuild({0, 16}), 0u);
    EXPECT_EQ(log.DrainText().size(), 3u);
}

TEST(ConstItemColor, OldPackingRoundTrips) {
    ConstColorTransform t;
    ConstItemColorGetTransform(ITEM_COLOR_OLD_IDENTITY, 0, 7, &t);
    // The old identity is not exactly neutral. t3 has 5 bits over 0 to 2.214, and the step nearest
    // to 1 is 14, which gives 0.99987.
    ExpectTransform(t, {0.0f, 1.0f, 0.0f, 14.0f * 2.214f / 31.0f, 1.0f});
    EXPECT_TRUE(ConstItemColorIsIdentity(ITEM_COLOR_OLD_IDENTITY, 0));
    // The word 0 means identity only with the new packing flag; in the old packing it holds the
    // minimum of each field, such as t0 = -0.25.
    EXPECT_FALSE(ConstItemColorIsIdentity(0, 0));
    EXPECT_TRUE(ConstItemColorIsIdentity(0, ITEM_FLAG_NEW_DYE_PACKING));

    // Every 16-bit packing maps onto its fields' ranges, and the fields come
    // back from the transform.
    const struct {
        // Position and size of the field in the 16-bit word. The five widths add up to 16, so no
        // bit is left unchecked.
        uint32_t shift, width;
        // The values that the lowest and the highest field content stand for, both included: the
        // 2-bit t1 runs 0.5, 0.75, 1.0, 1.25.
        float min, max;
    } fields[5] = {{14, 2, -0.25f, 0.0f},
                   {12, 2, 0.5f, 1.25f},
                   {7, 5, 0.0f, 2 * PI},
                   {2, 5, 0.0f, 2.214f},
                   {0, 2, 1.0f, 1.3f}};
    for (uint32_t packed = 0; packed < 0x10000; ++packed) {
        ConstItemColorGetTransform(packed, 0, 0, &t);
        uint32_t back = 0;
        for (int i = 0; i < 5; ++i) {
            const float step = (fields[i].max - fields[i].min) / float((1u << fields[i].width) - 1);
            // Rounds to the nearest step, because float error can leave the quotient just below a
            // whole number and truncation would then lose one.
            back |= uint32_t(std::lround((t.t[i] - fields[i].min) / step)) << fields[i].shift;
        }
        // An assert, so the sweep stops at the first mismatch instead of reporting up to 65536 of
        // them.
        ASSERT_EQ(back, packed);
    }
}

TEST(ConstItemColor, NewPackingDyes) {
    ConstColorTransform t, expected;
    ConstItemColorGetTransform(0, ITEM_FLAG_NEW_DYE_PACKING, 3, &t);
    ExpectTransform(t, CONST_COLOR_IDENTITY.t);
    for (uint32_t color = 1; color < ITEM_COLORS; ++color) {
        ConstItemColorGetTransform(color, ITEM_FLAG_NEW_DYE_PACKING, 3, &t);
        // A single dye is not mixed: its transform is the table entry for this material and
        // colour, unpacked as it stands.
        ConstColorUnpack(ConstItemColorGetEntry(3, color), &expected);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(t.t[i], expected.t[i]);
    }
    // One colour in two groups mixes with itself: the hue survives the trip
    // through RGB and back, lightness is re-scaled from b4 / 510 + 0.25.
    uint32_t mixed = 0;
    for (uint32_t color = 1; color < ITEM_COLORS; ++color) {
        SCOPED_TRACE(color);
        const uint8_t* entry = ConstItemColorGetEntry(9, color);
        if (entry[3] < 8 || entry[4] < 8 || entry[4] > 247)
            continue;  // too grey or too near black or white to keep a hue
        // The same id in the two lowest four-bit groups, for example 0x55 for colour 5.
        ConstItemColorUnpack(color | color << 4, 9, &t);
        ConstColorUnpack(entry, &expected);
        EXPECT_FLOAT_EQ(t.t[0], expected.t[0]);
        // A mix adds 10 to the second byte: 64 becomes 74 and gives 1.15625 where the single dye
        // gives 1.
        EXPECT_FLOAT_EQ(t.t[1], float(10 + entry[1]) * 4.0f / 256.0f);
        const float hueStep = 2.0f / 256.0f * PI;
        const float hueError = std::fabs(t.t[2] - expected.t[2]);
        // Hue is a circle, and bytes 0 and 255 are the same hue, so the distance is also taken the
        // other way round over 255 steps. For those two bytes the direct error is 255 steps and
        // the wrapped one is 0.
        EXPECT_LE(std::fmin(hueError, 2 * PI * 255.0f / 256.0f - hueError), 2.5f * hueStep);
        EXPECT_NEAR(t.t[4], (float(entry[4]) / 510.0f + 0.25f) * 255.0f * 2.0f / 256.0f,
                    3.0f / 128.0f);
        ++mixed;
    }
    // Guards against an empty test: with too many entries skipped, the loop above would pass
    // without checking anything.
    EXPECT_GE(mixed, 8u);
    // A mix does not depend on the order of its groups.
    ConstItemColorUnpack(0x0352, 12, &t);
    // The same ids 2, 3 and 5 in other groups. The results must be equal bit for bit, not just
    // close.
    ConstItemColorUnpack(0x0235, 12, &expected);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t.t[i], expected.t[i]);
    // Unknown colour ids in the groups are skipped; a material past the
    // table reads as material 1.
    ConstItemColorUnpack(0xfe, 4, &t);
    ExpectTransform(t, CONST_COLOR_IDENTITY.t);
    ConstItemColorUnpack(5, 200, &t);
    ConstItemColorUnpack(5, 1, &expected);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(t.t[i], expected.t[i]);
    EXPECT_EQ(ConstItemColorGetStarterDye(0), 9u);
    EXPECT_EQ(ConstItemColorGetStarterDye(7), 8u);
    EXPECT_EQ(ConstItemColorGetStarterDye(8), 0u);
}

TEST(ConstComposite, ComponentsDimsAndFormats) {
    // The expected component for each part type, in order of type; several types share one
    // component.
    const uint32_t types[COMPOSITE_PART_TYPES] = {8, 8, 8, 3, 6, 4, 5, 7, 7, 7,
                                                  0, 0, 2, 2, 6, 3, 4, 2, 5, 1};
    for (uint32_t type = 0; type < COMPOSITE_PART_TYPES; ++type)
        EXPECT_EQ(ConstCompositeGetComponentOfType(type), types[type]);
    EXPECT_EQ(ConstCompositeGetDims(0)->width, 512u);
    EXPECT_EQ(ConstCompositeGetDims(2)->height, 128u);
    EXPECT_EQ(ConstCompositeGetDims(5)->width, 0u);
    EXPECT_EQ(ConstCompositeGetFormat(0), 15u);
    EXPECT_EQ(ConstCompositeGetFormat(4), 27u);
    for (uint32_t profession = 0; profession < CHAR_PROFESSIONS; ++profession) {
        for (uint32_t sex = 0; sex < 2; ++sex) {
            for (uint32_t blit = 0; blit < MODEL_NUM_TEX_BLITIDS; ++blit) {
                // Reset for each combination of profession, sex and blit target, since each has a
                // list of its own.
                const ConstCompositeEntry* previousEnd = nullptr;
                for (uint32_t component = 0; component < COMPOSITE_COMPONENTS; ++component) {
                    uint32_t count = 99;
                    const ConstCompositeEntry* entries =
                        ConstCompositeGetComponents(profession, sex, blit, component, &count);
                    // A component without entries is skipped and leaves previousEnd alone, so the
                    // next one with entries must start where the last one ended.
                    if (!count)
                        continue;
                    ASSERT_NE(entries, nullptr);
                    // The rectangles are the entries' boxes, x1 and y1 exclusive.
                    uint32_t rectCount = 0;
                    const ConstCompositeRect* rects =
                        ConstCompositeGetRects(profession, sex, blit, component, &rectCount);
                    ASSERT_EQ(rectCount, count);
                    // Inside the blit texture, on 8-texel steps (whole DXT blocks at
                    // half size too).
                    const ConstCompositeDims& dims = *ConstCompositeGetDims(blit);
                    for (uint32_t i = 0; i < count; ++i) {
                        EXPECT_EQ(rects[i].x0, entries[i].x);
                        EXPECT_EQ(rects[i].y1, uint32_t(entries[i].y + entries[i].height));
                        // Less or equal is right here because x1 is exclusive and may equal the
                        // width.
                        EXPECT_LE(rects[i].x1, dims.width);
                        EXPECT_LE(rects[i].y1, dims.height);
                        // The remainders are unsigned, so their sum is 0 only if both are.
                        EXPECT_EQ(rects[i].x0 % 8 + rects[i].y0 % 8, 0u);
                    }
                    EXPECT_GT(ConstCompositeGetDims(blit)->width,
                              0u);  // only real targets have parts
                    if (previousEnd) {
                        EXPECT_EQ(entries, previousEnd);  // the components split one list
                    }
                    previousEnd = entries + count;
                }
            }
        }
    }
    CLogCapture log;
    uint32_t count = 5;
    EXPECT_EQ(ConstCompositeGetComponents(1, 0, 0, COMPOSITE_COMPONENTS, &count), nullptr);
    EXPECT_EQ(count, 0u);
    // For an unknown part type the component count itself is the answer, a value no valid type
    // gives.
    EXPECT_EQ(ConstCompositeGetComponentOfType(20), COMPOSITE_COMPONENTS);
    EXPECT_EQ(ConstCompositeGetFormat(6), 27u);
    EXPECT_EQ(ConstCompositeGetRects(11, 0, 1, 0, &count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(log.DrainText().size(), 4u);
}

TEST(ConstCostume, SetsAndLookUps) {
    // Professions count from 0 here, unlike in the appearance tests, so the last valid one is
    // CHAR_PROFESSIONS - 2. Sets count from 1, which leaves 0 free to mean that no set was found.
    for (uint32_t profession = 0; profession < CHAR_PROFESSIONS - 1; ++profession) {
        for (uint32_t set = 1; set <= COSTUME_BODY_COUNT; ++set)
            EXPECT_EQ(
                ConstCostumeFindBody(ConstCostumeGetBodyModel(set, 3, profession), profession),
                set);
        for (uint32_t set = 1; set <= COSTUME_HAT_COUNT; ++set)
            EXPECT_EQ(ConstCostumeFindHat(ConstCostumeGetHatModel(set, profession), profession),
                      set);
    }
    // The body look-up compares slot 3 models only, so the model of slot 0 is not found even
    // though it belongs to set 1.
    EXPECT_EQ(ConstCostumeFindBody(ConstCostumeGetBodyModel(1, 0, 0), 0), 0u);  // slot 3 only
    for (uint32_t set = 1; set <= COSTUME_HAT_COUNT; ++set)
        EXPECT_LE(ConstCostumeGetHatAura(set), COSTUME_NO_AURA);
    CLogCapture log;
    // Sets 0 and count + 1 lie on either side of the valid range; the calls after them try slot 4
    // and profession 10.
    EXPECT_EQ(ConstCostumeGetBodyAura(0), COSTUME_NO_AURA);
    EXPECT_EQ(ConstCostumeGetHatAura(COSTUME_HAT_COUNT + 1), COSTUME_NO_AURA);
    EXPECT_EQ(ConstCostumeGetBodyModel(1, 4, 0), 0u);
    EXPECT_EQ(ConstCostumeGetHatModel(1, 10), 0u);
    EXPECT_EQ(ConstCostumeFindHat(1, 10), 0u);
    EXPECT_EQ(log.DrainText().size(), 5u);
}
