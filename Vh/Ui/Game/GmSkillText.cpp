// The skill texts and the hot-key use of skills (see GmSkillText.h). Owns the
// type table, the attack table and the global rule (constant data), and the
// scratch buffers of the returned texts; keeps no other state.
#include "Vh/Ui/Game/GmSkillText.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Const/ConstSealedDeck.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/GmChat.h"

#include <cmath>

namespace {

// Turns skill rows into encoded texts, works out the rank a skill is used at, and decides whether
// and on whom a hot key uses a skill. A description is assembled from number texts, a title or
// attribute line, a body and a type text; the type text is found by the row's type and then by its
// elite, touch and half-range flags. Returned strings sit in static buffers, one set per function,
// so the next call of the same function overwrites them. GmSkUseHotkey is the one function here
// that acts on the game; the others only read.
constexpr uint32_t SK_TEXT_NOTHING = 1;
constexpr uint32_t SK_TEXT_UNKNOWN = 3;
constexpr uint32_t SK_TEXT_NUMBER = 4;
constexpr uint32_t SK_TEXT_LITERAL = 8;
constexpr uint32_t SK_TEXT_RANGE = 859;
constexpr uint32_t SK_TEXT_DESC_WITH_TYPE = 876;
constexpr uint32_t SK_TEXT_DESC_NO_TYPE = 877;
constexpr uint32_t SK_TEXT_ATTRIB_LINE = 878;
constexpr uint32_t SK_TEXT_TITLE_LINE = 97702;

constexpr uint32_t SK_TYPE_ATTACK = 14;
constexpr uint32_t SK_TYPE_GLOBAL = 22;
constexpr uint32_t SK_TYPE_NO_LINE_A = 17;
constexpr uint32_t SK_TYPE_NO_LINE_B = 18;
constexpr uint32_t SK_TYPE_CHAPTER_FIVE_NO_LINE = 29;
// Rows of this type still get a type text from the table; only their attribute line is left out.
constexpr uint32_t SK_TYPE_ATTRIB_HIDDEN = 8;
constexpr uint32_t SK_FLAG_ALT_TYPE_TEXT = 0x800000;
// Tested as a pair: either bit alone is enough to bar a skill in GmSkIsAvailable.
constexpr uint32_t SK_FLAGS_PVP_CLASSES = 0x80000 | 0x2000000;
constexpr uint32_t SK_MISSION_FLAG_NO_PVP_CLASSES = 0x40000;
constexpr uint32_t SK_GLOBAL_TITLE = 40;
// The upper rank shown for attribute skills; title skills use CONST_SKILL_RANK_MAX instead.
constexpr uint32_t SK_RANK_RANGE_TOP = 12;
constexpr uint32_t SK_TITLE_RANK_SCALE = 30;

constexpr char16_t SK_COLOUR_ON[] = u"<c=#8fff8f>";
constexpr char16_t SK_COLOUR_OFF[] = u"</c>";
// Indexed by quarters modulo 4: nothing, one quarter, one half, three quarters. The zero entry
// means that no fraction sign is added.
constexpr char16_t FRACTION_WCHAR_LUT[4] = {0, 0x00BC, 0x00BD, 0x00BE};

// A type's text ids: plain, elite, touch, elite touch, half range, elite
// half range; 0 where the form does not exist.
struct SkTypeTexts {
    uint32_t type;
    uint32_t plain, elite, touch, eliteTouch, half, eliteHalf;
};
// Types 14, 17, 18 and 22 have no row because GmSkGetTypeTextIdOfRow settles them before it
// searches here. Type 29 needs its row, since it is dropped only in chapter five.
constexpr SkTypeTexts SK_TYPE_TABLE[] = {
    {1, 34036, 0, 0, 0, 0, 0},
    {2, 931, 0, 0, 0, 0, 0},
    {3, 956, 957, 0, 0, 0, 0},
    {4, 948, 949, 64891, 64889, 64890, 71977},
    {5, 946, 947, 64888, 64886, 64887, 71976},
    {6, 950, 951, 950, 951, 0, 0},  // touch shows as plain; flag 0x800000 below
    {7, 936, 937, 64885, 64884, 82819, 82818},
    {8, 940, 941, 0, 0, 0, 0},
    {9, 32224, 32225, 0, 0, 0, 0},
    {10, 960, 961, 64895, 64894, 71979, 71978},
    {11, 32222, 32223, 0, 0, 0, 0},
    {12, 952, 953, 0, 0, 0, 0},
    {13, 52243, 0, 0, 0, 0, 0},
    {15, 944, 945, 0, 0, 0, 0},
    {16, 942, 943, 0, 0, 0, 0},
    {19, 923, 924, 0, 0, 0, 0},
    {20, 938, 939, 0, 0, 0, 0},
    {21, 958, 959, 0, 0, 0, 0},
    {23, 32219, 0, 0, 0, 0, 0},
    {24, 32220, 32221, 0, 0, 0, 0},
    {25, 954, 955, 0, 0, 0, 0},
    {26, 38863, 39729, 0, 0, 0, 0},
    {27, 36382, 36383, 0, 0, 0, 0},
    {28, 18450, 18451, 0, 0, 0, 0},
    {29, 51773, 0, 0, 0, 0, 0},
};
constexpr uint32_t SK_TYPE6_ALT_PLAIN = 92313;
constexpr uint32_t SK_TYPE6_ALT_ELITE = 92312;

// An attack skill's texts by attack compatibility and combo state (a combo
// state of SK_ANY_COMBO matches 0..3); 0 where the form does not exist.
constexpr uint32_t SK_ANY_COMBO = 0xff;
struct SkAttackTexts {
    uint32_t compat, combo;
    uint32_t plain, elite, touch, eliteTouch, half, eliteHalf;
};
// The compatibility value is compared whole, not bit by bit: 70 finds only its own row, although
// it contains the bits of 2 and 64. Value 8 has three rows, told apart by combo state, and none
// for state 0.
constexpr SkAttackTexts SK_ATTACK_TABLE[] = {
    {255, 0, 911, 912, 0, 0, 0, 0},
    {1, 0, 913, 914, 0, 0, 0, 0},
    {2, 0, 915, 916, 0, 0, 64883, 71973},
    {16, 0, 917, 918, 0, 0, 0, 0},
    {185, SK_ANY_COMBO, 919, 920, 0, 0, 0, 0},
    {128, 0, 921, 922, 0, 0, 0, 0},
    {8, 3, 925, 926, 0, 0, 0, 0},
    {8, 1, 927, 928, 0, 0, 0, 0},
    {8, 2, 929, 930, 0, 0, 0, 0},
    {32, 0, 36630, 36631, 0, 0, 0, 0},
    {64, 0, 36632, 36633, 71975, 71974, 0, 0},
    {70, 0, 40705, 40706, 0, 0, 0, 0},
};

// The form of flags in a row of texts; the combinations without a text are
// data faults of our own table.
uint32_t SkPickForm(uint32_t flags, uint32_t plain, uint32_t elite, uint32_t touch,
                    uint32_t eliteTouch, uint32_t half, uint32_t eliteHalf) {
    const bool isElite = flags & SKILLFLAG_ELITE;
    const bool isTouch = flags & SKILLFLAG_TOUCH;
    const bool isHalf = flags & SKILLFLAG_HALF_RANGE;
    // A row of texts has no column for touch and half range together, so the two must not both
    // reach this point.
    ASSERT_TEXT(!(isHalf && isTouch),
                "!((skillFlags & SKILLFLAG_HALF_RANGE) && (skillFlags & SKILLFLAG_TOUCH))");
    uint32_t id;
    // Range picks the pair of columns and elite picks within it. For type 4, elite with touch
    // gives 64889 and elite alone gives 949. A 0 in the chosen column trips the assertion, as
    // touch would for type 3.
    if (isTouch) {
        id = isElite ? eliteTouch : touch;
        ASSERT_TEXT(id, "!(skillFlags & SKILLFLAG_TOUCH)");
    } else if (isHalf) {
        id = isElite ? eliteHalf : half;
        ASSERT_TEXT(id, "!(skillFlags & SKILLFLAG_HALF_RANGE)");
    } else {
        id = isElite ? elite : plain;
        ASSERT_TEXT(id, "!(skillFlags & SKILLFLAG_ELITE)");
    }
    return id;
}

uint32_t SkAttackTypeText(const ConstSkill& row, uint32_t flags) {
    const uint32_t compat = row.weaponMask;
    const uint32_t combo = row.providedLink;
    for (const SkAttackTexts& entry : SK_ATTACK_TABLE) {
        if (entry.compat != compat)
            continue;
        // True when the row does not fit. The wildcard row takes states 0 to 3, so compatibility
        // 185 with state 2 matches and with state 4 is passed over; other rows need the exact
        // state.
        if (entry.combo == SK_ANY_COMBO ? combo > 3 : entry.combo != combo)
            continue;
        return SkPickForm(flags, entry.plain, entry.elite, entry.touch, entry.eliteTouch,
                          entry.half, entry.eliteHalf);
    }
    // Compatibility 8 is reported with its combo state even when that is 0, because its rows
    // differ by nothing else.
    if (combo || compat == 8)
        LogMsg(LOG_ERROR,
               "There is no string to describe an attack skill that provides combo state %u and "
               "has attackCompat flags of 0x%04x. (skill %u)",
               combo, compat, row.id);
    else
        LogMsg(LOG_ERROR,
               "There is no string to describe an attack skill with attackCompat flags of 0x%04x. "
               "(skill %u)",
               compat, row.id);
    // The failure is only logged; the caller still gets an id it can encode.
    return SK_TEXT_UNKNOWN;
}

uint32_t SkGlobalTypeText(const ConstSkill& row, uint32_t flags) {
    ASSERT_TEXT(!(flags & SKILLFLAG_TOUCH), "!(skillFlags & SKILLFLAG_TOUCH)");
    ASSERT_TEXT(!(flags & SKILLFLAG_HALF_RANGE), "!(skillFlags & SKILLFLAG_HALF_RANGE)");
    const bool elite = flags & SKILLFLAG_ELITE;
    // The title is tested before the profession, so a row with title 40 gets the title's text
    // whatever its profession.
    if (row.title == SK_GLOBAL_TITLE)
        return elite ? 73527 : 73526;
    if (row.profession == 2)
        return elite ? 933 : 932;
    if (row.profession == 8)
        return elite ? 935 : 934;
    LogMsg(LOG_ERROR,
           "There is no string to describe a global skill that is associated with profession %u "
           "and title %u. (skill %u)",
           unsigned(row.profession), unsigned(row.title), row.id);
    return SK_TEXT_UNKNOWN;
}

bool SkConcise() {
    return PrefGetFlag(PREF_FLAG_CONCISE_SKILL_DESCRIPTIONS) != 0;
}

// The number text of one scaled pair over ranks low..high into out.
void SkNumberText(TextBuffer* out, const uint32_t pair[2], uint32_t low, uint32_t high) {
    // Each pair holds the two values from which the number at a given rank is derived, so a
    // description for a span of ranks needs both ends worked out.
    const uint32_t lo = ConstSkillScaleValue(low, pair[0], pair[1]);
    const uint32_t hi = ConstSkillScaleValue(high, pair[0], pair[1]);
    // The colour depends on the pair, not on the two results: a pair of 5 and 20 shown for a
    // single rank gives one number, still coloured, while 10 and 10 gives a plain 10.
    const bool scales = pair[0] != pair[1];
    // The buffers are static and everything below appends, so the last text has to be dropped
    // first.
    out->SetCount(0);
    if (scales)
        TextAppendFormatBuf(out, SK_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, SK_COLOUR_ON)});
    if (lo == hi)
        TextAppendFormatBuf(out, SK_TEXT_NUMBER, {TextNum(TEXT_PARAM_NUM1, lo)});
    else
        TextAppendFormatBuf(out, SK_TEXT_RANGE,
                            {TextNum(TEXT_PARAM_NUM1, lo), TextNum(TEXT_PARAM_NUM1 + 1, hi)});
    if (scales)
        TextAppendFormatBuf(out, SK_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, SK_COLOUR_OFF)});
}

// The controlled character's rank for a title: its progress scaled by the
// title's rank divisor, 0..15.
uint32_t SkTitleRank(uint32_t title) {
    // The title counts only if the enumeration lists it; one that never turns up gives rank 0 at
    // the end.
    uint32_t cursor = 0;
    for (uint32_t index = CharCliTitleEnum(&cursor); index != CHAR_TITLE_NONE;
         index = CharCliTitleEnum(&cursor)) {
        if (index != title)
            continue;
        const CharTitle track = CharCliTitleGet(index);
        // This value is not the progress itself but the index of the record that holds it, hence
        // the range test before the lookup.
        const uint32_t progressIndex = track.value[2];
        const uint32_t divisor = track.value[7];
        // Both come from the server's title data: a record we cannot read
        // gives no rank rather than a fault.
        if (progressIndex >= CharCliTitleNameCount()) {
            LogMsg(LOG_DEBUG, "Skill rank: title %u has no progress record %u", title,
                   progressIndex);
            return 0;
        }
        const CharTitleName progress = CharCliTitleNameGet(progressIndex);
        if (progress.flags & 1) {
            LogMsg(LOG_DEBUG, "Skill rank: title %u has a progress record in tenths", title);
            return 0;
        }
        if (!divisor) {
            LogMsg(LOG_DEBUG, "Skill rank: title %u has no rank divisor", title);
            return 0;
        }
        // Multiplying first keeps the fraction: progress 50 with divisor 200 gives 1500 / 200 = 7,
        // while dividing first would give 0. The 64-bit product matters because a 32-bit one would
        // overflow above a progress of 143165576. The cap is applied before the result is
        // narrowed.
        const uint64_t rank = uint64_t(progress.rank) * SK_TITLE_RANK_SCALE / divisor;
        return rank > CONST_SKILL_RANK_MAX ? CONST_SKILL_RANK_MAX : uint32_t(rank);
    }
    return 0;
}

}  // namespace

uint32_t GmSkGetTypeTextId(uint32_t skill, bool plain) {
    return GmSkGetTypeTextIdOfRow(*ConstSkillGetData(skill), plain);
}

// Chooses the type text in three steps: types without a line leave at once, the flags are cut down
// to what should be named, and then the attack table, the global rule or the type table supplies
// the id. Taking the row rather than a skill id lets a caller describe a row it already holds.
uint32_t GmSkGetTypeTextIdOfRow(const ConstSkill& row, bool plain) {
    if (row.type == SK_TYPE_NO_LINE_A || row.type == SK_TYPE_NO_LINE_B)
        return SK_TEXT_NOTHING;
    if (row.type == SK_TYPE_CHAPTER_FIVE_NO_LINE && MissionCliIsChapterFive())
        return SK_TEXT_NOTHING;
    uint32_t flags = row.flags;
    // Plain drops all three forms. Otherwise elite stays, and touch and half range are named only
    // under the concise preference. For a type 4 skill that is elite and touch this gives 948 when
    // plain, 949 with full descriptions and 64889 with concise ones.
    if (plain)
        flags &= ~(SKILLFLAG_TOUCH | SKILLFLAG_ELITE | SKILLFLAG_HALF_RANGE);
    else if (!SkConcise())
        flags &= ~(SKILLFLAG_TOUCH | SKILLFLAG_HALF_RANGE);
    if (row.type == SK_TYPE_ATTACK)
        return SkAttackTypeText(row, flags);
    if (row.type == SK_TYPE_GLOBAL)
        return SkGlobalTypeText(row, flags);
    for (const SkTypeTexts& entry : SK_TYPE_TABLE) {
        if (entry.type != row.type)
            continue;
        if (row.type == 6 && (row.flags & SK_FLAG_ALT_TYPE_TEXT)) {
            const uint32_t alt =
                (flags & SKILLFLAG_ELITE) ? SK_TYPE6_ALT_ELITE : SK_TYPE6_ALT_PLAIN;
            // The elite choice is already made, so the same id fills the plain and touch columns.
            // The half-range columns are 0, so a half-range flag that got this far would trip the
            // assertion.
            return SkPickForm(flags, alt, alt, alt, alt, 0, 0);
        }
        return SkPickForm(flags, entry.plain, entry.elite, entry.touch, entry.eliteTouch,
                          entry.half, entry.eliteHalf);
    }
    LogMsg(LOG_ERROR, "There is no string to describe skill %u's type.", row.id);
    return SK_TEXT_UNKNOWN;
}

const char16_t* GmSkGetTypeText(uint32_t skill) {
    static TextBuffer s_text;
    // Asks for the plain form, so the name never mentions elite, touch or half range.
    return TextEncodeIdBuf(&s_text, GmSkGetTypeTextId(skill, true));
}

const char16_t* GmSkGetDescription(uint32_t skill, uint32_t rankLow, uint32_t rankHigh,
                                   bool concise) {
    return GmSkGetDescriptionOfRow(*ConstSkillGetData(skill), rankLow, rankHigh, concise);
}

const char16_t* GmSkGetDescriptionOfRow(const ConstSkill& row, uint32_t rankLow, uint32_t rankHigh,
                                        bool concise) {
    // Each part has its own buffer because the later formats take pointers to the earlier texts,
    // which must stay intact until the last encode. A caller cannot hold two descriptions at once:
    // the second call rewrites the first.
    static TextBuffer s_numbers[3], s_line, s_body, s_type, s_text;
    SkNumberText(&s_numbers[0], row.scale1, rankLow, rankHigh);
    SkNumberText(&s_numbers[1], row.scale2, rankLow, rankHigh);
    SkNumberText(&s_numbers[2], row.scale3, rankLow, rankHigh);
    // A title takes precedence over an attribute, in line with GmSkGetAttribRank, so the line
    // names the source the rank comes from. A row with neither still needs an encoded line, and
    // gets the empty one.
    if (row.title < TITLES)
        TextEncodeFormatBuf(
            &s_line, SK_TEXT_TITLE_LINE,
            {TextCoded(TEXT_PARAM_CODED1,
                       TextEncodeId(ConstTitleGetClientData(row.title)->nameTextId))});
    else if (row.attribute < CHAR_ATTRIBS && row.type != SK_TYPE_ATTRIB_HIDDEN)
        TextEncodeFormatBuf(
            &s_line, SK_TEXT_ATTRIB_LINE,
            {TextCoded(TEXT_PARAM_CODED1, TextEncodeId(ConstAttribGetNameTextId(row.attribute)))});
    else
        TextEncodeIdBuf(&s_line, SK_TEXT_NOTHING);
    // All three numbers are passed to either body, so the concise and the full text share the same
    // parameter order.
    TextEncodeFormatBuf(&s_body, concise ? row.conciseTextId : row.descTextId,
                        {TextCoded(TEXT_PARAM_CODED1, s_numbers[0].Ptr()),
                         TextCoded(TEXT_PARAM_CODED1 + 1, s_numbers[1].Ptr()),
                         TextCoded(TEXT_PARAM_CODED1 + 2, s_numbers[2].Ptr())});
    const uint32_t typeId = GmSkGetTypeTextIdOfRow(row, false);
    // The two formats number their parameters differently: without a type the body comes first and
    // the line second, with one the type comes first and both move up by one. The format ids
    // therefore cannot be swapped alone.
    if (typeId == SK_TEXT_NOTHING)
        return TextEncodeFormatBuf(&s_text, SK_TEXT_DESC_NO_TYPE,
                                   {TextCoded(TEXT_PARAM_CODED1, s_body.Ptr()),
                                    TextCoded(TEXT_PARAM_CODED1 + 1, s_line.Ptr())});
    TextEncodeIdBuf(&s_type, typeId);
    return TextEncodeFormatBuf(
        &s_text, SK_TEXT_DESC_WITH_TYPE,
        {TextCoded(TEXT_PARAM_CODED1, s_type.Ptr()), TextCoded(TEXT_PARAM_CODED1 + 1, s_body.Ptr()),
         TextCoded(TEXT_PARAM_CODED1 + 2, s_line.Ptr())});
}

const char16_t* GmSkGetDescriptionRange(uint32_t skill) {
    const bool title = ConstSkillGetData(skill)->title < TITLES;
    // The range starts at rank 0, so a number that scales is normally shown as two ends.
    return GmSkGetDescription(skill, 0, title ? CONST_SKILL_RANK_MAX : SK_RANK_RANGE_TOP,
                              SkConcise());
}

const char16_t* GmSkGetDescriptionAt(uint32_t skill, uint32_t rank) {
    // Equal low and high ranks make both ends the same, which SkNumberText writes as one number.
    return GmSkGetDescription(skill, rank, rank, SkConcise());
}

const char16_t* GmSkGetAttribName(uint32_t skill) {
    static TextBuffer s_text;
    const ConstSkill& row = *ConstSkillGetData(skill);
    return TextEncodeIdBuf(&s_text, row.attribute < CHAR_ATTRIBS
                                        ? ConstAttribGetNameTextId(row.attribute)
                                        : SK_TEXT_NOTHING);
}

uint32_t GmSkGetAttribRank(uint32_t skill, uint32_t agent) {
    ASSERT_TEXT(skill, "skillId");
    ASSERT_TEXT(agent, "agentId");
    const ConstSkill& row = *ConstSkillGetData(skill);
    // A title outside the valid range marks a skill ranked by attribute; with no valid attribute
    // either, the rank is 0.
    if (row.title >= TITLES) {
        if (row.attribute >= CHAR_ATTRIBS)
            return 0;
        const CharAttrib* attrib = CharCliAgentGetAttrib(agent, row.attribute);
        // The value is read as signed here because a negative one would come back as a huge
        // unsigned rank: 0xFFFFFFFF is -1 and gives 0.
        if (!attrib || int32_t(attrib->value) < 0)
            return 0;
        return attrib->value;
    }
    // Title progress is known for the controlled character alone: a hero's,
    // or another agent's shown in a tooltip, has rank 0.
    if (CharCliHeroFindByAgent(agent) || CharCliAgentGetControlled() != agent)
        return 0;
    return SkTitleRank(row.title);
}

float GmSkGetActivationTime(uint32_t skill) {
    return ConstSkillGetData(skill)->activation;
}

// Writes a number as a whole part and a quarter sign, rounded to the nearest quarter: 1.5 becomes
// 6 quarters, so 1 and the half sign; 0.75 becomes 3, so the three-quarter sign alone. Zero gives
// the empty text, and a negative value or a NaN trips the assertion.
const char16_t* GmSkFormatFraction(float value) {
    ASSERT_TEXT(value >= 0.0f, "value >= 0");
    static TextBuffer s_text;
    if (!(value > 0.0f))
        return TextEncodeIdBuf(&s_text, SK_TEXT_NOTHING);
    uint32_t quarters = uint32_t(std::lround(value * 4.0f));
    // A small positive time must not look like none: 0.1 rounds to 0 quarters and is raised to
    // one.
    if (!quarters)
        quarters = 1;
    if (quarters / 4)
        TextEncodeFormatBuf(&s_text, SK_TEXT_NUMBER, {TextNum(TEXT_PARAM_NUM1, quarters / 4)});
    else
        TextEncodeIdBuf(&s_text, SK_TEXT_NOTHING);
    if (const char16_t fraction = FRACTION_WCHAR_LUT[quarters % 4]) {
        const char16_t literal[2] = {fraction, 0};
        TextAppendFormatBuf(&s_text, SK_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, literal)});
    }
    return s_text.Ptr();
}

bool GmSkIsAvailable(uint32_t skill) {
    // An empty slot has nothing to forbid.
    if (!skill)
        return true;
    const uint32_t mission = MissionCliGetMissionId();
    const ConstMission& missionRow = *ConstMissionGetClientData(mission);
    const ConstSkill* row = ConstSkillGetData(skill);
    if ((row->flags & SK_FLAGS_PVP_CLASSES) && (missionRow.flags & SK_MISSION_FLAG_NO_PVP_CLASSES))
        return false;
    // The fourth and fourteenth words of the mission row.
    if ((row->flags & SKILLFLAG_ELITE) && missionRow.kind[1] == 1 &&
        missionRow.limitsOpaque[3] != 20)
        return false;
    // Open missions are let through before the seed is looked at; the mission rules above still
    // apply to them.
    if (ConstSealedDeckIsOpenMission(mission))
        return true;
    const uint32_t seed = PrefGetValue(PREF_VALUE_SEALED_SEED);
    // The deck limits a skill only in a sealed deck mission and with a seed set; without either,
    // whatever passed the earlier tests is available.
    if (!ConstSealedDeckIsMission(mission) || !seed)
        return true;
    // The deck is asked about the partner of a paired form, so id, profession and elite flag below
    // all come from the partner's row. The mission tests above used the skill's own row.
    if ((row->flags & CONST_SKILL_FLAG_PAIRED_FORM) && row->pairedSkill < SKILLS)
        row = ConstSkillGetData(row->pairedSkill);
    const bool elite = row->flags & SKILLFLAG_ELITE;
    // An elite skill must belong to the controlled character's primary profession, whatever the
    // deck holds.
    if (elite && row->profession != CharCliAgentGetPrimaryProfession(CharCliAgentGetControlled()))
        return false;
    // The deck is searched under the skill's own profession and then under profession 0; a hit in
    // either is enough.
    return ConstSealedDeckHasSkill(row->id, seed, row->profession, elite) ||
           ConstSealedDeckHasSkill(row->id, seed, 0, elite);
}

// Uses the skill on a hot key of the controlled character, trying targets in a fixed order: the
// preferred selection, the character itself, then the other selection. An empty slot does nothing.
void GmSkUseHotkey(uint32_t agent, uint32_t hotKey) {
    ASSERT_TEXT(agent, "agentId");
    ASSERT_TEXT(hotKey < CHAR_SKILL_HOTKEYS, "hotkeyIndex < CHAR_SKILL_HOTKEYS");
    ASSERT_TEXT(CharCliAgentGetControlled() == agent, "CharCliAgentGetControlled() == agentId");
    uint32_t skill = 0, copy = 0;
    CharCliSkillBarGetSkill(agent, hotKey, &skill, &copy);
    // Before the server made the character (or after it went) nothing can
    // be used, and no target can be weighed.
    if (!skill || !CharCliGetControlledChar())
        return;
    const uint32_t callout = GmChatIsCalloutModifierDown() ? 1 : 0;
    const uint32_t kind = ConstSkillGetData(skill)->targetKind;
    // Target kind 0 needs no target, so the skill goes out with target 0 and the selection is left
    // alone.
    if (!kind) {
        CharCliUseSkill(agent, hotKey, 0, callout);
        return;
    }
    const uint32_t manual = AvSelectGetManualTarget();
    const uint32_t automatic = AvSelectGetAutomaticTarget();
    // A selected agent that no longer validates counts as no selection.
    const uint32_t m = manual && AvValidate(manual) ? manual : 0;
    const uint32_t a = automatic && AvValidate(automatic) ? automatic : 0;
    const bool autoFirst = a && AvSelectAutoTargetHasPriority();
    const uint32_t first = autoFirst ? a : m;
    const uint32_t second = autoFirst ? m : a;
    // The fallback when no candidate fits: the request still goes out with the manual target, or
    // with 0 if there is none.
    uint32_t target = m;
    if (first && CharCliAgentIsValidTarget(kind, first)) {
        target = first;
    } else if (CharCliAgentIsValidTarget(kind, agent)) {
        target = agent;
    } else if (second && CharCliAgentIsValidTarget(kind, second)) {
        target = second;
        // Only this branch moves the selection, so that it matches the agent the skill is used on.
        // With manual target 7 unfit, automatic target 9 fit and no automatic priority, a skill
        // that cannot target the character goes to 9, and 9 becomes the target.
        AvSelectSetTarget(second);
    }
    CharCliUseSkill(agent, hotKey, target, callout);
}
