// The item name builder. See Vh/Item/ItemName.h.
#include "Vh/Item/ItemName.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Item/ItemCli.h"

#include <algorithm>

namespace {

// Stands for "no text" in the tables and locals, tested before a line or an affix is made. Reset
// also encodes it on purpose, to get the empty base name.
constexpr uint32_t NO_TEXT = TEXTSTRS;
constexpr uint32_t TEXT_LINE_BREAK = 2;
// The count doubles as the "no type" value of m_damageType, so one comparison with it serves as
// the range check of an argument and as the test for an unset type.
constexpr uint32_t NO_DAMAGE = CONST_CHAR_DAMAGE_TYPES;

// Builder flags.
constexpr uint32_t F_MOD_COLORED = 0x1;
// Set by word 587 under a prefix mark. It gives the following damage line colour 2 until a 584
// line clears it.
constexpr uint32_t F_PREFIX_DAMAGE = 0x2;
constexpr uint32_t F_COLOR = 0x4;
constexpr uint32_t F_ALWAYS_COUNT = 0x8;
// F_TITLE, F_PREFIX and F_SUFFIX record that a mark of that sort was seen, even if it stored no
// text. Group takes a name from the first such mark and ignores the names of later ones.
constexpr uint32_t F_TITLE = 0x10;
constexpr uint32_t F_PREFIX = 0x20;
constexpr uint32_t F_SUFFIX = 0x40;
// Keeps Compose from reading the groups. Header still scans the code for the requirement word.
constexpr uint32_t F_NO_CODE = 0x80;
constexpr uint32_t F_PRICE = 0x100;
// Has an effect together with F_ATTRIB_COND: FlushLine then wraps the condition in its second
// colour text.
constexpr uint32_t F_COND_WRAP2 = 0x200;
// Belongs to the condition being collected. It is set along with the condition text and cleared
// when FlushLine writes that text out.
constexpr uint32_t F_ATTRIB_COND = 0x400;
constexpr uint32_t F_USAGE = 0x800;
constexpr uint32_t F_IGNORE_PARTS = 0x1000;
// The suffix in m_suffix came from a colour word, so Name has to pick the other template of each
// suffix pair.
constexpr uint32_t F_SUFFIX_DYE = 0x2000;

// Item flags the builder reads.
constexpr uint32_t IF_RARE = 0x10;
constexpr uint32_t IF_GOLDEN = 0x20000;
constexpr uint32_t IF_BLUE = 0x400000;

// Indexed by m_colorCurr. Entry 2 is a hole because colour 2 means "by rarity": FlushLine turns it
// into 3 to 7 before the lookup. Using 2 here directly would trip the assertion there.
constexpr uint32_t s_colorText[9] = {2366, 2363, NO_TEXT, 2364, 2370, 2368, 2371, 65820, 71727};
// Indexed by a rank from 1 to 3. Entry 0 is a hole, so callers check the rank before they look it
// up.
constexpr uint32_t s_rankText[4] = {NO_TEXT, 2394, 2395, 2396};
// The row is the requirement attribute minus ATTRIB_GROUP_FIRST: 45 gives row 0, 47 gives row 2.
// The lookup is bounded by CHAR_ATTRIBS alone, so the rows must reach CHAR_ATTRIBS - 1. Short rows
// are filled with 0, which word 634 skips. Word 636 walks row 0 without that test, so row 0 must
// stay full.
constexpr uint32_t s_attribGroups[6][5] = {
    {2104, 2078, 2092, 2098, 2146}, {2078, 2080, 2082, 2084}, {2092, 2086, 2090, 2088},
    {2098, 2094, 2096, 2100, 2102}, {2104, 2106, 2110, 2108}, {2144, 2148, 2150, 2146},
};
// In word 634, requirement attributes from here on stand for a group and give one line per member.
// Lower ones are single attributes with a name of their own.
constexpr uint32_t ATTRIB_GROUP_FIRST = 45;
constexpr uint32_t s_attribList624[] = {2094, 2096, 2100, 2102};
constexpr uint32_t s_list135[] = {1, 3, 5};
constexpr uint32_t s_list123[] = {1, 2, 3};
constexpr uint32_t s_list1234[] = {1, 2, 3, 4};
constexpr uint32_t s_list627[] = {80, 60, 40, 20};
constexpr uint32_t s_toolText[10] = {2446,  2448,  2449,    2450,  2447,
                                     74690, 74699, NO_TEXT, 84431, 84432};
constexpr uint32_t s_text609[5] = {69416, 69417, 69418, 69419, 69420};
constexpr uint32_t s_text611[2] = {NO_TEXT, 2444};
constexpr uint32_t s_templ615[4] = {2445, 2446, 2448, 2449};
// Searched by attribute, not indexed. An attribute without a row is an error just where word 650
// is marked as the suffix.
constexpr struct {
    uint32_t attrib, text;
} s_suffix650[] = {{0, 79276},  {6, 79277},  {12, 79279}, {16, 79278}, {17, 79280},
                   {23, 79281}, {35, 79282}, {36, 79283}, {40, 79284}, {44, 79285}};

// A hole and a value past the end read the same through ItemNameGetTypeCategoryText: the caller
// leaves out the condition or the lines.
constexpr uint32_t s_typeCategory[30] = {
    NO_TEXT, 34036, 931,     956,     948,   946, 950,   936,     940,     32224,
    960,     32222, 952,     NO_TEXT, 911,   944, 942,   NO_TEXT, NO_TEXT, 923,
    938,     958,   NO_TEXT, 32219,   32220, 954, 38863, 36382,   18450,   51773,
};

// Fields of a word.
uint32_t ModId(uint32_t word) {
    // Bits 20-29. Bits 30-31 are masked off, so they don't disturb the id; condition 6 reads them
    // itself. For example 0x20900305 has id 0x209 = 521, argument 3 and low byte 5.
    return (word >> 20) & 0x3ff;
}
uint32_t Arg(uint32_t word) {
    // Bits 8-17, so 0 to 1023. Check the range before using it as a table index.
    return (word >> 8) & 0x3ff;
}
uint32_t Low(uint32_t word) {
    return word & 0xff;
}
uint32_t Value18(uint32_t word) {
    // Covers the same bits as Arg and Low together: argument 2 with low byte 5 reads as 0x205 =
    // 517. A modifier uses either this or the pair.
    return word & 0x3ffff;
}
int32_t SignedArg(uint32_t word) {
    // Reads the ten bits as two's complement, from -512 to 511: 0x3fb is 1019, which becomes 1019
    // - 1024 = -5.
    const int32_t arg = int32_t(Arg(word));
    return arg & 0x200 ? arg - 0x400 : arg;
}
bool IsEnd(uint32_t word) {
    // A threshold, not an exact match: a word at or above the terminator ends the code.
    return word >= ITEM_CODE_TERMINATOR;
}
bool IsSkipped(uint32_t word) {
    // Bit 18 hides a word from Group. LaterWord and the requirement scan in Header don't look at
    // this bit, and a hidden word can still close a group through bit 19.
    return IsEnd(word) || (word & 0x40000);
}

// Returns false so that a case can log and leave in one statement. Group ignores the result and
// carries on with the next word.
bool Bad(const char* what, uint32_t value, uint32_t word) {
    LogMsg(LOG_ERROR, "Item name: %s %u out of range in modifier word 0x%08x; word skipped", what,
           value, word);
    return false;
}

// True when a word after `index` in the code has the modifier id; the
// first such word through *found.
bool LaterWord(const uint32_t* code, uint32_t count, uint32_t index, uint32_t id,
               uint32_t* found = nullptr) {
    // The search runs to the end of the code, past the current group, because Group hands down the
    // full count. *found is left alone when nothing matches, so callers set their default first.
    for (uint32_t i = index + 1; i < count && !IsEnd(code[i]); ++i) {
        if (ModId(code[i]) == id) {
            if (found)
                *found = code[i];
            return true;
        }
    }
    return false;
}

// The negative form of a signed stat's template.
uint32_t NegativeTemplate(uint32_t templ) {
    // The sign lives in the template, not in the number. Templates other than these two have no
    // negative form here and come back unchanged.
    return templ == 2436 ? 2430 : templ == 2437 ? 2431 : templ;
}

}  // namespace

uint32_t ItemNameGetTypeCategoryText(uint32_t value) {
    return value < arrsize(s_typeCategory) ? s_typeCategory[value] : NO_TEXT;
}

// Splits the amount at 1000 and leaves out a zero part: 350 gives 350 gold, 3000 gives 3 platinum,
// 2350 gives 2 platinum and 350 gold. Zero shows as 0 gold. The flag matters just when both parts
// are there.
void ItemFormatGoldBuf(TextBuffer* out, uint32_t amount, uint32_t flag) {
    const uint32_t platinum = amount / 1000, gold = amount % 1000;
    if (!platinum)
        TextEncodeFormatBuf(out, 2498, {TextNum(1, gold)});
    else if (!gold)
        TextEncodeFormatBuf(out, 2499, {TextNum(1, platinum)});
    else
        TextEncodeFormatBuf(out, flag ? 2500 : 2501, {TextNum(1, platinum), TextNum(2, gold)});
}

// Makes the same three choices as ItemFormatGoldBuf, so change both together.
const char16_t* ItemFormatGold(uint32_t amount, uint32_t flag) {
    const uint32_t platinum = amount / 1000, gold = amount % 1000;
    if (!platinum)
        return TextEncodeFormat(2498, {TextNum(1, gold)});
    if (!gold)
        return TextEncodeFormat(2499, {TextNum(1, platinum)});
    return TextEncodeFormat(flag ? 2500 : 2501, {TextNum(1, platinum), TextNum(2, gold)});
}

// ---------------------------------------------------------------------------
// Building blocks

const char16_t* CItemName::Id(unsigned slot, uint32_t textId) {
    // The slot's buffer is overwritten, and with it the text behind a pointer returned earlier for
    // the same slot. Texts needed in one call must therefore use different slots: stats take 0,
    // conditions take 1, and a second name beside a stat may take 2.
    TextEncodeIdBuf(&m_ids[slot], textId);
    return m_ids[slot].Ptr();
}

void CItemName::Line(uint32_t section, uint32_t color, uint32_t templ,
                     std::initializer_list<TextParam> params) {
    // Appends, so two calls without a FlushLine between them run together into one line. Section
    // and colour are just noted here, and the last call before the flush decides both.
    TextAppendFormatBuf(&m_line, templ, params);
    m_section = section;
    m_colorCurr = color;
}

void CItemName::Stat(uint32_t section, uint32_t color, uint32_t templ, uint32_t statText,
                     uint32_t number) {
    Line(section, color, templ, {TextCoded(10, Id(0, statText)), TextNum(1, number)});
}

void CItemName::SignedStat(uint32_t section, uint32_t color, uint32_t templ, uint32_t statText,
                           int32_t number) {
    // Zero takes the positive form. For word 527 an argument of -5 becomes template 2430 with the
    // number 5, where +5 would use 2436.
    if (number < 0)
        Stat(section, color, NegativeTemplate(templ), statText, uint32_t(-number));
    else
        Stat(section, color, templ, statText, uint32_t(number));
}

void CItemName::Cond(uint32_t templ, std::initializer_list<TextParam> params) {
    // Conditions pile up here, joined by a separator, until a line is flushed. Since they are kept
    // apart from the line, a group may name its condition before or after its stat.
    if (m_cond.Count())
        TextAppendIdBuf(&m_cond, 2475);
    TextAppendFormatBuf(&m_cond, templ, params);
}

void CItemName::CondText(uint32_t templ, uint32_t text, uint32_t number) {
    Cond(templ, {TextCoded(10, Id(1, text)), TextNum(1, number)});
}

bool CItemName::RestrictCondition() {
    // Without a requirement word nothing is added. Otherwise this uses the attribute and value
    // that Header found, wherever in the code that word stands.
    if (m_attribRestrict >= CHAR_ATTRIBS)
        return false;
    CondText(2473, ConstAttribGetNameTextId(m_attribRestrict), m_restrictValue);
    m_flags |= F_ATTRIB_COND;
    return true;
}

// Needs m_damageType from an earlier word 587; without one the line uses the template that names
// no type. It flushes by itself, so that word 634 can call it once per group member and get
// separate lines.
void CItemName::DamageLine(uint32_t low, uint32_t argument, uint32_t attribText, bool condition) {
    if (m_damageType == NO_DAMAGE) {
        Line(0, 1, 2440, {TextCoded(10, Id(0, 2382)), TextNum(1, low), TextNum(2, argument)});
    } else {
        Line(0, m_flags & F_PREFIX_DAMAGE ? 2 : 1, 2441,
             {TextCoded(10, Id(0, 2382)),
              TextCoded(11, Id(1, ConstCharGetDamageDescTextId(m_damageType))), TextNum(1, low),
              TextNum(2, argument)});
    }
    if (condition) {
        CondText(2473, attribText, m_restrictValue);
        m_flags |= F_ATTRIB_COND;
    }
    FlushLine();
}

// Fails on an unknown skill alone, before anything is written, so the caller can still refuse the
// word. The rank must be 0 to 3, as it indexes s_rankScale unchecked; the callers pass 1 to 3.
bool CItemName::SkillLine(uint32_t skill, uint32_t rank, EMark mark) {
    if (skill >= SKILLS)
        return false;
    const ConstSkill* row = ConstSkillGetData(skill);
    // The suffix is built straight into m_suffix because it needs template 8 around it, so the two
    // tests that StoreSuffix makes are repeated here.
    if (mark == MARK_SUFFIX && AffixAllowed() && !m_suffix.Count()) {
        if (rank >= 1 && rank <= 3)
            TextEncodeFormatBuf(
                &m_nested[0], 2443,
                {TextCoded(10, Id(0, row->nameTextId)), TextCoded(11, Id(1, s_rankText[rank]))});
        else
            TextEncodeIdBuf(&m_nested[0], row->nameTextId);
        TextEncodeFormatBuf(&m_suffix, 8, {TextCoded(10, m_nested[0].Ptr())});
    }
    // The two flag bits are independent. With both set, the line gets both conditions, this one
    // first.
    if (row->flags & 0x10000)
        Cond(2481, {});
    if (row->flags & 0x20000)
        Cond(2482, {});
    // Turns a rank into the level at which the skill's scale is read: rank 1 reads level 0, rank 2
    // level 8 and rank 3 level 15.
    static constexpr unsigned s_rankScale[4] = {0, 0, 8, 15};
    const uint32_t value = ConstSkillScaleValue(s_rankScale[rank], row->scale1[0], row->scale1[1]);
    // Reuses the scratch buffer that held the suffix text. This is fine at this point because
    // m_suffix has already been encoded from it.
    TextEncodeFormatBuf(&m_nested[0], row->descTextId, {TextNum(1, value)});
    Line(1, 2, 8, {TextCoded(10, m_nested[0].Ptr())});
    FlushLine();
    return true;
}

// The stat is a multiple of v that depends on the item type. A type with a known factor gets one
// line, which stays open for Group to flush. For other types the factor isn't known, so three
// lines show one factor each under its own condition: v = 10 gives 30, 20 and 10.
void CItemName::TripleLine(uint32_t templ, const char16_t* stat, uint32_t v) {
    switch (m_itemType) {
        case 4:
        case 13:
        case 16:
            Line(1, 2, templ, {TextCoded(10, stat), TextNum(1, v)});
            return;
        case 7:
            Line(1, 2, templ, {TextCoded(10, stat), TextNum(1, 3 * v)});
            return;
        case 19:
            Line(1, 2, templ, {TextCoded(10, stat), TextNum(1, 2 * v)});
            return;
        default:
            break;
    }
    static constexpr struct {
        uint32_t factor, cond;
    } s_rows[3] = {{3, 51815}, {2, 51816}, {1, 51817}};
    // The callers pass a pointer into id slot 0 as stat, and it is read in every round, so nothing
    // in this loop may call Id for slot 0.
    for (const auto& row : s_rows) {
        Line(1, 2, templ, {TextCoded(10, stat), TextNum(1, row.factor * v)});
        Cond(row.cond, {});
        FlushLine();
    }
}

bool CItemName::AffixAllowed() const {
    // A rare item takes no prefix or suffix unless it carries the PVP flag too.
    return !(m_itemFlags & IF_RARE) || (m_itemFlags & ITEM_FLAG_PVP);
}

void CItemName::StorePrefixId(uint32_t textId) {
    // The first prefix stays. Since Group stores the mark's text before it reads the marked word,
    // a text from the mark wins over one the word would supply.
    if (textId != NO_TEXT && !m_prefix.Count() && AffixAllowed())
        TextEncodeIdBuf(&m_prefix, textId);
}

void CItemName::StoreSuffixId(uint32_t textId) {
    if (textId != NO_TEXT && !m_suffix.Count() && AffixAllowed())
        TextEncodeIdBuf(&m_suffix, textId);
}

void CItemName::StoreSuffix(const TextBuffer& coded) {
    // Appending works as a copy here, since m_suffix has just been found empty.
    if (!m_suffix.Count() && AffixAllowed())
        TextConcatBuf(&m_suffix, coded.Ptr());
}

// ---------------------------------------------------------------------------
// Lines

void CItemName::FlushLine() {
    // An empty line makes this a no-op, so callers may flush freely. Conditions collected so far
    // are kept and go with the next line that has text.
    if (!m_line.Count())
        return;
    TextBuffer& section = m_sections[m_section];
    // The break goes in front of a further line, so a section has no break at its end and
    // Description can join sections itself.
    if (section.Count())
        TextAppendIdBuf(&section, TEXT_LINE_BREAK);
    // Colour 2 is settled here from the item flags, with rare tested first. F_MOD_COLORED tells
    // Name that such a line exists, which is why the lines have to be composed before the name.
    if (m_colorCurr == 2) {
        m_flags |= F_MOD_COLORED;
        if (m_itemFlags & IF_RARE)
            m_colorCurr = m_itemFlags & ITEM_FLAG_PVP ? 7 : 6;
        else if (m_itemFlags & IF_BLUE)
            m_colorCurr = 4;
        else if (m_itemFlags & IF_GOLDEN)
            m_colorCurr = 5;
        else
            m_colorCurr = 3;
    }
    ASSERT_TEXT(m_colorCurr < arrsize(s_colorText), "m_colorCurr < arrsize(s_colorText)");
    ASSERT_TEXT(s_colorText[m_colorCurr] != TEXTSTRS, "s_colorText[m_colorCurr] != TEXTSTRS");
    if (m_flags & F_COLOR)
        TextAppendFormatBuf(&section, s_colorText[m_colorCurr], {TextCoded(10, m_line.Ptr())});
    else
        TextConcatBuf(&section, m_line.Ptr());
    // The condition is wrapped in m_nested[2], which leaves the scratch buffers 0 and 1 of the
    // callers alone. It follows the line in the same section, in a colour of its own.
    if (m_cond.Count()) {
        TextEncodeFormatBuf(&m_nested[2], 2472, {TextCoded(10, m_cond.Ptr())});
        if (m_flags & F_COLOR) {
            // Both bits must be set: the caller asked for the second wrapper, and this line's
            // condition set F_ATTRIB_COND.
            const bool second =
                (m_flags & (F_COND_WRAP2 | F_ATTRIB_COND)) == (F_COND_WRAP2 | F_ATTRIB_COND);
            TextAppendFormatBuf(&section, second ? 2369 : 2366, {TextCoded(10, m_nested[2].Ptr())});
        } else {
            TextConcatBuf(&section, m_nested[2].Ptr());
        }
        // Flag and text describe the line just written. Left in place, they would reappear on the
        // next line.
        m_flags &= ~F_ATTRIB_COND;
        m_cond.SetCount(0);
    }
    m_line.SetCount(0);
}

// ---------------------------------------------------------------------------
// Compose

void CItemName::Reset(const char16_t* baseName, uint32_t type, uint32_t valueParam,
                      uint32_t composeFlags, uint32_t itemFlags) {
    // Clears what the previous item left behind, since one builder composes many texts. The base
    // name is checked first because Name puts it inside other coded texts.
    const bool missing = !baseName || !*baseName;
    const bool malformed = !missing && !TextValidateCoded(baseName);
    if (malformed)
        LogMsg(LOG_ERROR, "Invalid coded string received from server (an item's base name)");
    if (missing || malformed) {
        // A missing or malformed base name reads as the empty text.
        TextEncodeIdBuf(&m_baseEmpty, NO_TEXT);
        // Points at a member buffer, not a local one, because Name reads the base name after this
        // method has returned.
        baseName = m_baseEmpty.Ptr();
    }
    m_baseName = baseName;
    m_itemFlags = itemFlags;
    m_itemType = type;
    m_valueParam = valueParam;
    m_flags = 0;
    m_rememberedValue = 0;
    m_rememberedAttrib = 0;
    // One past the last attribute, meaning "no requirement". Header replaces it when the code has
    // a word 633.
    m_attribRestrict = CHAR_ATTRIBS;
    m_restrictValue = 0;
    m_colorCurr = 1;
    m_damageType = NO_DAMAGE;
    m_title = NO_TEXT;
    m_section = 2;
    m_cond.SetCount(0);
    m_prefix.SetCount(0);
    m_line.SetCount(0);
    for (TextBuffer& section : m_sections)
        section.SetCount(0);
    m_suffix.SetCount(0);
    // The price and usage flags are left to Header, which gets the price and sets F_PRICE just
    // when it isn't zero.
    if (composeFlags & ITEM_NAME_COLOR)
        m_flags |= F_COLOR;
    if (composeFlags & ITEM_NAME_COND_WRAP2)
        m_flags |= F_COND_WRAP2;
    if (composeFlags & ITEM_NAME_ALWAYS_COUNT)
        m_flags |= F_ALWAYS_COUNT;
    if (composeFlags & ITEM_NAME_IGNORE_PARTS)
        m_flags |= F_IGNORE_PARTS;
}

// Writes the lines that depend on the item rather than on its code. It runs before the groups, so
// these lines come first in their sections, and it looks up the requirement that later words rely
// on.
void CItemName::Header(uint32_t composeFlags, uint32_t price, const uint32_t* code,
                       uint32_t count) {
    if ((composeFlags & ITEM_NAME_PRICE) && price)
        m_flags |= F_PRICE;
    if (composeFlags & ITEM_NAME_USAGE_HINTS)
        m_flags |= F_USAGE;
    if (m_itemFlags & 0x800000) {
        Line(1, 2, 2453, {});
        FlushLine();
    }
    // Bits 26-27 are read as one two-bit number, so the line appears for the value 2 and not for
    // 3.
    if (((m_itemFlags >> 26) & 3) == 2) {
        Line(2, 2, 55327, {});
        FlushLine();
    }
    if ((m_itemFlags & 0x2) && m_itemType && (m_itemFlags & 0x4000)) {
        Line(2, 1, 70534, {});
        FlushLine();
    }
    if (m_itemType == 17)
        m_flags |= F_NO_CODE;
    if (composeFlags & ITEM_NAME_TYPE_HINTS) {
        uint32_t text = NO_TEXT;
        switch (m_itemType) {
            case 0:
            case 17:
                text = 2461;
                break;
            case 8:
                text = 2454;
                break;
            case 21:
                text = 2460;
                break;
            case 11:
                // Type 11 gets no hint if either bit of 0x20100 is set. Otherwise bit 0x20 chooses
                // between the two texts.
                if (!(m_itemFlags & 0x20100))
                    text = m_itemFlags & 0x20 ? 2458 : 2457;
                break;
            default:
                break;
        }
        if (text != NO_TEXT)
            Line(0, 1, text, {});
        FlushLine();
    }
    if ((m_itemFlags & ITEM_FLAG_TWO_HANDED) && m_itemType != 5) {
        Line(2, 0, m_itemType == 32 ? 2451 : 2452, {});
        FlushLine();
    }
    // The requirement is read ahead because words such as 634 or 640 use it wherever word 633
    // stands. The loop doesn't stop at the first match, so the last 633 counts: argument 45 with
    // low byte 9 sets m_attribRestrict to 45 and m_restrictValue to 9.
    for (uint32_t i = 0; i < count && !IsEnd(code[i]); ++i) {
        if (ModId(code[i]) == 633) {
            m_restrictValue = Low(code[i]);
            m_attribRestrict = Arg(code[i]);
        }
    }
}

// Runs after the groups, so value, price and usage hint close section 2, in this order.
void CItemName::Footer(uint32_t composeFlags, uint32_t quantity, uint32_t value, uint32_t price) {
    // Types 20 and 3 show no value line. For type 20 Compose uses the value as the count in the
    // name.
    if ((composeFlags & ITEM_NAME_VALUE) && value && m_itemType != 20 && m_itemType != 3 &&
        !(m_itemFlags & 0x1)) {
        // The line shows the value of the whole stack: 3 items at 450 make 1350, written as 1
        // platinum and 350 gold.
        ItemFormatGoldBuf(&m_nested[1], quantity * value, 1);
        Line(2, 0, 2442, {TextCoded(10, Id(0, 2393)), TextCoded(11, m_nested[1].Ptr())});
        FlushLine();
    }
    if (m_flags & F_PRICE) {
        ItemFormatGoldBuf(&m_nested[1], price, 1);
        Line(2, 8, 2442, {TextCoded(10, Id(0, 71728)), TextCoded(11, m_nested[1].Ptr())});
        FlushLine();
    }
    if (m_flags & F_USAGE) {
        uint32_t text = NO_TEXT;
        switch (m_itemType) {
            case 0:
            case 17:
                text = 2462;
                break;
            case 8:
                text = 2455;
                break;
            case 10:
                text = 2456;
                break;
            case 14:
                text = 2459;
                break;
            case 31:
                text = 2463;
                break;
            case 33:
                text = 771;
                break;
            case 34:
                text = 770;
                break;
            default:
                break;
        }
        if (text != NO_TEXT)
            Line(2, 0, text, {});
    }
    FlushLine();
}

// Composes the words from first up to end as one line with its conditions. Count is the length of
// the whole code, passed on for modifiers that look beyond their group.
void CItemName::Group(const uint32_t* code, uint32_t count, uint32_t first, uint32_t end) {
    EMark mark = MARK_NONE;
    for (uint32_t i = first; i < end; ++i) {
        const uint32_t word = code[i];
        // A hidden word leaves the mark as it is, so the mark passes on to the next visible word.
        if (IsSkipped(word))
            continue;
        const uint32_t id = ModId(word);
        // These two ids are marks: they name a part of the item and say which role the next word
        // plays in the name.
        if (id == 7 || id == 595) {
            if (m_flags & F_IGNORE_PARTS) {
                // The loop adds its own step, so reading resumes two words after the mark.
                ++i;  // the word it marks goes with it
                continue;
            }
            // The attribute sits in bits 1-16, the role in the bits around it. With attribute 3,
            // low bits 0x20006 make a title, 0x7 a suffix and 0x6 a prefix. The title bit is
            // tested first, so bit 0 doesn't matter when it is set.
            const uint32_t attribute = (word >> 1) & 0xffff;
            if (attribute >= ITEM_ATTRIBUTES) {
                Bad("item attribute", attribute, word);
                // After a bad mark the next word is still described, but as an unmarked one.
                mark = MARK_NONE;
                continue;
            }
            const uint32_t text = ConstItemGetAttributeTextId(attribute);
            if (word & 0x20000) {
                mark = MARK_TITLE;
                if (!(m_flags & F_TITLE)) {
                    m_title = text;
                    // An upgrade item gets no title line, because Name uses the title as the
                    // item's whole name.
                    if (m_itemType != ITEM_TYPE_UPGRADE && text != NO_TEXT) {
                        Line(1, 2, 56261, {TextCoded(10, Id(0, text))});
                        FlushLine();
                    }
                }
                m_flags |= F_TITLE;
            } else if (word & 1) {
                mark = MARK_SUFFIX;
                // The flag is tested, not m_suffix, so a second suffix mark adds no name even when
                // the first one had no text to store.
                if (!(m_flags & F_SUFFIX))
                    StoreSuffixId(text);
                m_flags |= F_SUFFIX;
            } else {
                mark = MARK_PREFIX;
                if (!(m_flags & F_PREFIX))
                    StorePrefixId(text);
                m_flags |= F_PREFIX;
            }
            continue;
        }
        Word(code, count, i, mark);
        // A mark covers a single word. The ones after it in the group are plain again.
        mark = MARK_NONE;
    }
    // The end of a group ends its line. Modifiers that need several lines flush in between and
    // leave the last one to this call, if it is still open.
    FlushLine();
}

// Sorts a word by its id: 1 to 20 add a condition, 513 to 650 describe a modifier. Other ids count
// as handled and are passed over without a log entry.
bool CItemName::Word(const uint32_t* code, uint32_t count, uint32_t index, EMark mark) {
    const uint32_t word = code[index];
    const uint32_t id = ModId(word);
    if (id >= 1 && id <= 20)
        return Condition(word);
    if (id == 513 || (id >= 514 && id <= 650))
        return Modifier(code, count, index, mark);
    return true;  // not a modifier the builder knows
}

// Adds to the pending condition of the current group and writes no line, except for id 6.
// Arguments that index a name table are checked before the lookup.
bool CItemName::Condition(uint32_t word) {
    const uint32_t arg = Arg(word), low = Low(word);
    switch (ModId(word)) {
        case 1:
        case 14:
            if (arg >= CHAR_ATTRIBS)
                return Bad("attribute", arg, word);
            CondText(ModId(word) == 1 ? 2473 : 2483, ConstAttribGetNameTextId(arg), low);
            m_flags |= F_ATTRIB_COND;
            return true;
        case 3:
            Cond(2477, {});
            return true;
        case 4:
            Cond(2480, {});
            return true;
        case 5:
            // An argument out of range isn't refused here, unlike for the attribute and kind
            // conditions. It falls back to text 3.
            Cond(2476,
                 {TextCoded(10, Id(1, arg < NO_DAMAGE ? ConstCharGetDamageDescTextId(arg) : 3))});
            return true;
        case 6:
            // The top two bits choose the form. 0x80600900 has id 6, top bits 2 and argument 9, so
            // it adds a condition with 9; 0x00600900 writes a line of its own in section 2
            // instead.
            if ((word >> 30) != 2) {
                Line(2, 0, 2474, {TextCoded(10, Id(0, 2389)), TextNum(1, arg)});
            } else {
                CondText(2473, 2390, arg);
                m_flags |= F_ATTRIB_COND;
            }
            return true;
        case 8:
            if (arg >= CONST_CHAR_KINDS)
                return Bad("kind", arg, word);
            Cond(2479, {TextCoded(10, Id(1, ConstCharGetKindTextId(arg)))});
            m_rememberedValue = arg;
            return true;
        case 9:
            Cond(2484, {});
            return true;
        case 10:
            Cond(2496, {});
            return true;
        case 11:
        case 20: {
            // An argument without a category text drops the condition quietly. The stat it belongs
            // to is still shown.
            const uint32_t text = ItemNameGetTypeCategoryText(arg);
            if (text != NO_TEXT) {
                Cond(ModId(word) == 11 ? 52124 : 52125, {TextCoded(10, Id(1, text))});
                m_flags |= F_ATTRIB_COND;
            }
            return true;
        }
        case 12:
            Cond(2489, {});
            return true;
        case 13:
            Cond(2495, {});
            return true;
        case 15:
            Cond(27726, {TextNum(1, arg)});
            return true;
        case 16:
            Cond(31874, {TextNum(1, arg)});
            return true;
        case 17:
            Cond(2490, {});
            return true;
        case 18:
            Cond(52062, {});
            return true;
        case 19:
            Cond(52064, {});
            return true;
        default:
            return true;  // 2 (and 7, a name part) are no conditions
    }
}

namespace {

// Links a modifier id to its template and stat text. The table a row stands in decides where the
// number comes from: the low byte, the argument or the signed argument.
struct StatRow {
    uint16_t id;
    uint16_t templ;
    uint32_t stat;
};
// Plain stats of the low byte and of the argument; signed stats.
constexpr StatRow s_plainLow[] = {
    {517, 2431, 2379}, {518, 2431, 2380}, {523, 2430, 2383}, {524, 2430, 2385},
    {525, 2430, 2386}, {526, 2430, 2387}, {528, 2436, 2372}, {547, 2437, 2380},
    {557, 2436, 2383}, {574, 2437, 2373}, {593, 2438, 2384}, {596, 2439, 2391},
};
// The number of these rows is the ten-bit argument, so it can go beyond 255.
constexpr StatRow s_plainArg[] = {
    {541, 2437, 2374}, {564, 2436, 2386}, {594, 2438, 2388}, {639, 2430, 56143}};
// These go through SignedStat, so their templates should be ones NegativeTemplate can turn round.
constexpr StatRow s_signed[] = {{527, 2436, 2372}, {558, 2436, 2072}, {563, 2436, 2069},
                                {565, 2436, 2070}, {613, 2436, 2071}, {619, 2436, 56143}};

// Conditional stats: T {S, low (or the argument)} with one condition, the
// condition's parameter as given.
enum ECondParam : uint8_t { CP_NONE, CP_KIND, CP_DAMAGE, CP_ARG2386 };
// A row describes one stat with one condition. The condition's parameter comes from the argument,
// as param says, and the stat's number from the low byte or the argument.
struct CondRow {
    uint16_t id;
    uint16_t templ;
    uint32_t stat;
    uint32_t cond;
    ECondParam param;
    // True takes the stat's number from the argument. The rows that set it have a condition
    // without a parameter, so the argument isn't needed twice.
    bool argument;
};
// Word 532 with argument 3 and low byte 15, for example, shows stat 2372 with 15, under condition
// 2479 for kind 3.
constexpr CondRow s_condStats[] = {
    {513, 2430, 2372, 2484, CP_NONE, false},    {514, 2430, 2372, 2485, CP_NONE, false},
    {520, 2430, 56143, 2487, CP_NONE, false},   {521, 2430, 56143, 2488, CP_NONE, false},
    {522, 2430, 56143, 2490, CP_NONE, false},   {529, 2436, 2372, 2476, CP_DAMAGE, false},
    {530, 2436, 2372, 2477, CP_NONE, false},    {531, 2436, 2372, 2477, CP_NONE, false},
    {532, 2436, 2372, 2479, CP_KIND, false},    {533, 2436, 2372, 2480, CP_NONE, false},
    {534, 2436, 2372, 2480, CP_NONE, false},    {535, 2436, 2372, 2484, CP_NONE, false},
    {536, 2436, 2372, 2485, CP_NONE, false},    {537, 2436, 2372, 2487, CP_NONE, false},
    {538, 2436, 2372, 2492, CP_ARG2386, false}, {539, 2436, 2372, 2491, CP_ARG2386, false},
    {540, 2436, 2372, 2488, CP_NONE, false},    {549, 2437, 2380, 2478, CP_NONE, false},
    {550, 2437, 2380, 2487, CP_NONE, false},    {551, 2437, 2380, 2492, CP_ARG2386, false},
    {552, 2437, 2380, 2491, CP_ARG2386, false}, {553, 2437, 2380, 2488, CP_NONE, false},
    {554, 2437, 2380, 2490, CP_NONE, false},    {559, 2436, 2383, 2487, CP_NONE, false},
    {560, 2436, 2383, 2492, CP_ARG2386, false}, {561, 2436, 2383, 2491, CP_ARG2386, false},
    {562, 2436, 2383, 2488, CP_NONE, false},    {566, 2436, 2386, 2487, CP_NONE, true},
    {567, 2436, 2386, 2488, CP_NONE, true},     {568, 2436, 2386, 2490, CP_NONE, true},
    {628, 2436, 2372, 53730, CP_NONE, true},
};

// Takes the first match. The tables share no ids with each other or with the switch in Modifier;
// keep it so when adding a row, as an earlier table would hide a later entry.
template <class Row, size_t N>
const Row* FindRow(const Row (&rows)[N], uint32_t id) {
    for (const Row& row : rows)
        if (row.id == id)
            return &row;
    return nullptr;
}

}  // namespace

// Looks the id up in the tables first, then in the switch for modifiers with rules of their own.
// Range checks come before the first text is added, so a refused word leaves no half-written line.
// A line left open here is flushed by Group.
bool CItemName::Modifier(const uint32_t* code, uint32_t count, uint32_t index, EMark mark) {
    const uint32_t word = code[index];
    const uint32_t id = ModId(word), arg = Arg(word), low = Low(word), v18 = Value18(word);

    if (const StatRow* row = FindRow(s_plainLow, id)) {
        Stat(1, 2, row->templ, row->stat, low);
        return true;
    }
    if (const StatRow* row = FindRow(s_plainArg, id)) {
        Stat(1, 2, row->templ, row->stat, arg);
        return true;
    }
    if (const StatRow* row = FindRow(s_signed, id)) {
        SignedStat(1, 2, row->templ, row->stat, SignedArg(word));
        return true;
    }
    if (const CondRow* row = FindRow(s_condStats, id)) {
        switch (row->param) {
            case CP_KIND:
                if (arg >= CONST_CHAR_KINDS)
                    return Bad("kind", arg, word);
                Cond(row->cond, {TextCoded(10, Id(1, ConstCharGetKindTextId(arg)))});
                break;
            case CP_DAMAGE:
                if (arg >= NO_DAMAGE)
                    return Bad("damage type", arg, word);
                Cond(row->cond, {TextCoded(10, Id(1, ConstCharGetDamageDescTextId(arg)))});
                break;
            case CP_ARG2386:
                CondText(row->cond, 2386, arg);
                break;
            case CP_NONE:
                Cond(row->cond, {});
                break;
        }
        Stat(1, 2, row->templ, row->stat, row->argument ? arg : low);
        return true;
    }

    switch (id) {
        case 515:
        case 516:
            // Shows the distance from 100: an argument of 80 appears as 20.
            Stat(1, 2, 2431, id == 515 ? 2374 : 2375, 100 - arg);
            return true;
        case 649: {
            // The 18 bits are read as two's complement, so 0x3fffe is 262142 - 262144 = -2.
            const int32_t value = v18 & 0x20000 ? int32_t(v18) - 0x40000 : int32_t(v18);
            SignedStat(1, 2, 2436, 2069, value);
            return true;
        }
        case 546:
        case 548:
            if (mark == MARK_PREFIX && index > 0 && ModId(code[index - 1]) == 8 &&
                m_rememberedValue < CONST_CHAR_KINDS)
                StorePrefixId(ConstCharGetKindSlayingTextId(m_rememberedValue));
            SignedStat(1, 2, id == 546 ? 2436 : 2437, 2382, SignedArg(word));
            return true;

        // Chance stats: condition 2439 {text 2376, the argument (571, 602: low)}.
        case 519:
        case 544:
        case 545:
        case 569:
        case 570:
        case 571:
        case 575:
        case 602:
        case 640:
        case 642:
        case 643: {
            // Words 571 and 602 hold the chance in the low byte, the others in the argument, with
            // the low byte free for a second value. Word 519 with low byte 2 and argument 25 shows
            // the stat with 2 and the condition with 25.
            const uint32_t chance = id == 571 || id == 602 ? low : arg;
            if ((id == 545 || id == 569) && low >= CHAR_ATTRIBS)
                return Bad("attribute", low, word);
            // This switch writes the line. The chance condition after it is common to these ids.
            switch (id) {
                case 519:
                    Stat(1, 2, 2430, 56143, low);
                    break;
                case 544:
                    Line(1, 2, 2432, {TextCoded(10, Id(0, 2375))});
                    break;
                case 545:
                case 569:
                    Line(1, 2, 2433,
                         {TextCoded(10, Id(0, id == 545 ? 2375 : 2392)),
                          TextCoded(11, Id(2, ConstAttribGetNameTextId(low)))});
                    break;
                case 570:
                    // A low byte of 1 moves the line to section 0 in colour 1, among the base
                    // stats.
                    if (low == 1)
                        Line(0, 1, 2432, {TextCoded(10, Id(0, 2392))});
                    else
                        Line(1, 2, 2432, {TextCoded(10, Id(0, 2392))});
                    break;
                case 571:
                    Line(1, 2, 2465, {});
                    break;
                case 575:
                    Stat(1, 2, 2437, 2373, low);
                    break;
                case 602:
                    Line(1, 2, 2467, {});
                    break;
                case 640:
                case 642: {
                    const uint32_t stat = id == 640 ? 2375 : 2392;
                    // Without a requirement word there is no attribute to name, so a template with
                    // the stat alone is used.
                    if (m_attribRestrict >= CHAR_ATTRIBS)
                        Line(1, 2, 56260, {TextCoded(10, Id(0, stat))});
                    else
                        Line(1, 2, 2433,
                             {TextCoded(10, Id(0, stat)),
                              TextCoded(11, Id(2, ConstAttribGetNameTextId(m_attribRestrict)))});
                    break;
                }
                case 643:
                    // The stat's number is fixed at 1, because the argument already holds the
                    // chance.
                    Stat(1, 2, 2436,
                         m_attribRestrict < CHAR_ATTRIBS
                             ? ConstAttribGetNameTextId(m_attribRestrict)
                             : 56454,
                         1);
                    break;
                default:
                    break;
            }
            CondText(2439, 2376, chance);
            return true;
        }

        // Attribute stats.
        case 542:
        case 543:
        case 577:
        case 650: {
            if (arg >= CHAR_ATTRIBS)
                return Bad("attribute", arg, word);
            const uint32_t name = ConstAttribGetNameTextId(arg);
            uint32_t suffix650 = NO_TEXT;
            if (id == 650) {
                for (const auto& row : s_suffix650)
                    if (row.attrib == arg)
                        suffix650 = row.text;
                // A missing row matters just for a suffix. Without that mark the word is still
                // shown by its attribute name.
                if (suffix650 == NO_TEXT && mark == MARK_SUFFIX)
                    return Bad("suffix attribute", arg, word);
            }
            if (mark == MARK_SUFFIX) {
                // Low bytes 1 to 3 have a rank text and give the suffix a name with its rank.
                // Higher numbers, and 0, use the attribute name alone.
                if ((id == 542 || id == 543) && low >= 1 && low <= 3) {
                    TextEncodeFormatBuf(
                        &m_nested[0], 2443,
                        {TextCoded(10, Id(0, name)), TextCoded(11, Id(1, s_rankText[low]))});
                    StoreSuffix(m_nested[0]);
                } else {
                    StoreSuffixId(id == 650 ? suffix650 : name);
                }
            }
            switch (id) {
                case 542:
                case 543:
                    Stat(1, 2, 2436, name, low);
                    Cond(id == 542 ? 2482 : 2481, {});
                    break;
                // The stat is a fixed 1 and the low byte goes into the condition.
                case 577:
                    Stat(1, 2, 2436, name, 1);
                    Cond(2497, {TextNum(1, low)});
                    break;
                default:
                    Stat(1, 2, 2438, name, low);
                    Cond(79272, {});
                    break;
            }
            return true;
        }
        // Relies on word 579 earlier in the code, which leaves attribute and amount in the
        // remembered fields. After 579 with argument 5 and low byte 2, this word with value 40
        // shows 2 for attribute 5, under a condition naming skill 40. Condition 8 and word 600
        // overwrite the same amount, so neither may stand in between.
        case 578: {
            if (m_rememberedAttrib >= CHAR_ATTRIBS)
                return Bad("attribute", m_rememberedAttrib, word);
            if (v18 >= SKILLS)
                return Bad("skill", v18, word);
            const uint32_t skillName = ConstSkillGetData(v18)->nameTextId;
            if (mark == MARK_SUFFIX)
                StoreSuffixId(skillName);
            Stat(1, 2, 2436, ConstAttribGetNameTextId(m_rememberedAttrib), m_rememberedValue);
            Cond(2494, {TextCoded(10, Id(1, skillName))});
            return true;
        }
        case 644: {
            uint32_t other = 0;
            uint32_t name = 56454;
            // The word itself has no attribute and borrows that of the next 542 in the code, even
            // from a later group. Without one, the general text 56454 is used.
            if (LaterWord(code, count, index, 542, &other)) {
                if (Arg(other) >= CHAR_ATTRIBS)
                    return Bad("attribute", Arg(other), word);
                name = ConstAttribGetNameTextId(Arg(other));
            }
            Stat(1, 2, 2436, name, low);
            Cond(2481, {});
            return true;
        }

        // Base stats, section 0 colour 1.
        case 556:
            // When the word occurs more than once, the last one is shown: earlier ones see their
            // successor and write nothing. Words 572 and 584 work the same way.
            if (!LaterWord(code, count, index, 556))
                SignedStat(0, 1, 2436, 2071, SignedArg(word));
            return true;
        case 572:
            if (!LaterWord(code, count, index, 572))
                Stat(0, 1, 2438, 2372, arg);
            return true;
        case 573:
            // m_valueParam places the number between low byte and argument in steps of a
            // twentieth, rounded down: low 6, argument 28 and parameter 5 give 6 + 110 / 20 = 11.
            // A parameter of 20 gives the argument itself, and 0 shows the range instead.
            if (m_valueParam)
                Stat(0, 1, 2438, 2372, low + (m_valueParam * (arg - low)) / 20);
            else
                Line(0, 1, 2440, {TextCoded(10, Id(0, 2372)), TextNum(1, low), TextNum(2, arg)});
            Cond(51163, {});
            return true;
        case 580:
            Line(0, 1, 2464, {TextNum(1, arg)});
            return true;
        case 584:
            if (!LaterWord(code, count, index, 584)) {
                DamageLine(low, arg, NO_TEXT, false);
                // The prefix colour is meant for this line, so later damage lines go back to
                // colour 1. Cleared inside the test, the flag survives a 584 word that gives way
                // to a later one.
                m_flags &= ~F_PREFIX_DAMAGE;
            }
            return true;

        // Restricted base stats: the line with the requirement's condition.
        case 635:
        case 636:
        case 637:
        case 641: {
            // These words make sense just with a requirement, which Header has read from word 633.
            if (m_attribRestrict >= CHAR_ATTRIBS)
                return Bad("requirement attribute", m_attribRestrict, word);
            if (id == 636 && m_attribRestrict == ATTRIB_GROUP_FIRST) {
                // Requirement 45 gives five lines, one per entry of row 0. The stat is written
                // again in every round because FlushLine empties the line.
                for (uint32_t text : s_attribGroups[0]) {
                    SignedStat(0, 1, 2436, 2071, SignedArg(word));
                    CondText(2473, text, m_restrictValue);
                    m_flags |= F_ATTRIB_COND;
                    FlushLine();
                }
                return true;
            }
            if (id == 635)
                Stat(0, 1, 2438, 2372, arg);
            else if (id == 636)
                SignedStat(0, 1, 2436, 2071, SignedArg(word));
            else if (id == 637)
                SignedStat(0, 1, 2436, 2069, SignedArg(word));
            else
                SignedStat(1, 2, 2436, 2372, SignedArg(word));
            RestrictCondition();
            return true;
        }
        case 634:
            if (m_attribRestrict >= CHAR_ATTRIBS)
                return Bad("requirement attribute", m_attribRestrict, word);
            // A group requirement is spelled out member by member: 46 picks row 1 and gives four
            // lines, with the 0 that fills the row left out.
            if (m_attribRestrict >= ATTRIB_GROUP_FIRST) {
                for (uint32_t text : s_attribGroups[m_attribRestrict - ATTRIB_GROUP_FIRST])
                    if (text)
                        DamageLine(low, arg, text, true);
            } else {
                DamageLine(low, arg, ConstAttribGetNameTextId(m_attribRestrict), true);
            }
            return true;

        // Information, section 2 colour 0.
        case 603: {
            if (arg >= ITEM_TYPES)
                return Bad("item type", arg, word);
            const uint32_t text = ItemTypeGetNameTextId(arg);
            if (text == NO_TEXT)
                return true;
            if (m_itemType == ITEM_TYPE_UPGRADE && (m_itemFlags & (1u << 26))) {
                TextEncodeFormatBuf(&m_nested[0], 56363, {TextCoded(10, Id(0, text))});
                Line(2, 0, 37404, {TextCoded(10, m_nested[0].Ptr())});
            } else {
                Line(2, 0, 37404, {TextCoded(10, Id(0, text))});
            }
            return true;
        }
        case 606:
            if (arg >= arrsize(s_toolText))
                return Bad("tool", arg, word);
            // The range is checked before the flag, so a bad argument is logged even when hints
            // are off.
            if ((m_flags & F_USAGE) && s_toolText[arg] != NO_TEXT)
                Line(2, 0, s_toolText[arg], {});
            return true;
        case 609:
            if (arg >= arrsize(s_text609))
                return Bad("argument", arg, word);
            if (m_itemType == 5)
                Line(2, 0, 69415, {TextCoded(10, Id(0, s_text609[arg]))});
            return true;
        case 611:
            if (arg >= arrsize(s_text611))
                return Bad("argument", arg, word);
            if (s_text611[arg] != NO_TEXT)
                Line(2, 0, s_text611[arg], {});
            return true;
        case 615:
            if (low >= arrsize(s_templ615))
                return Bad("template", low, word);
            // The low byte picks the template and the argument is the number shown in it.
            Line(2, 1, s_templ615[low], {TextNum(1, arg)});
            return true;
        case 632:
            if (v18 >= ITEM_DESCRIPTIONS)
                return Bad("description", v18, word);
            Line(2, 0, ConstItemGetDescriptionTextId(v18), {});
            return true;

        // Text lines.
        case 555:
            Line(1, 2, 2466, {TextNum(1, low)});
            return true;
        case 581:
            Stat(1, 0, 2438, 2377, v18);
            return true;
        case 582:
        case 583:
            if (v18 >= SKILLS)
                return Bad("skill", v18, word);
            Line(1, 2, id == 582 ? 2468 : 2471,
                 {TextCoded(10, Id(0, ConstSkillGetData(v18)->nameTextId))});
            Cond(2481, {});
            return true;
        case 585:
            // Shows just the part above 100: 115 appears as 15, while 100 or less writes no line.
            if (arg >= 101)
                Stat(1, 1, 2437, 2380, arg - 100);
            return true;
        case 607:
            Line(1, 2, 2470, {});
            return true;
        case 608:
            Line(1, 2, 2469, {});
            return true;
        case 610:
            Line(1, 1, 2505, {});
            return true;
        case 645:
            // The count itself stands for "no condition" and passes quietly. Larger values are
            // errors.
            if (arg == CONST_CHAR_CONDITIONS)
                return true;
            if (arg > CONST_CHAR_CONDITIONS)
                return Bad("condition", arg, word);
            Line(1, 2, 2471, {TextCoded(10, Id(0, ConstCharGetConditionTextId(arg)))});
            Cond(2481, {});
            return true;
        case 631:
            // If either of the two conditions is "none", both lines are left out.
            if (low == CONST_CHAR_CONDITIONS || arg == CONST_CHAR_CONDITIONS)
                return true;
            if (low > CONST_CHAR_CONDITIONS || arg > CONST_CHAR_CONDITIONS)
                return Bad("condition", std::max(low, arg), word);
            Line(1, 2, 2471, {TextCoded(10, Id(0, ConstCharGetConditionTextId(low)))});
            Cond(2482, {});
            // Without this flush the second line would be appended to the first and the two would
            // share their conditions.
            FlushLine();
            Line(1, 2, 2471, {TextCoded(10, Id(0, ConstCharGetConditionTextId(arg)))});
            Cond(2482, {});
            return true;

        // Triple lines.
        case 620:
            TripleLine(2436, Id(0, 2383), low);
            return true;
        case 621:
            TripleLine(2436, Id(0, 2386), arg);
            return true;
        case 629:
        case 646:
            if (low >= NO_DAMAGE)
                return Bad("damage type", low, word);
            TripleLine(53729, Id(0, ConstCharGetDamageDescTextId(low)), arg);
            return true;

        // List lines: one line per entry, the entry in its condition.
        case 622:
        case 623:
        case 626:
        case 627: {
            const uint32_t* list = id == 623 ? s_list123 : id == 627 ? s_list627 : s_list135;
            // Must match the length of the list chosen above: the list for 627 has four entries,
            // the others three. Word 622 with argument 10 gives three lines showing 10, with 1, 3
            // and 5 in their conditions.
            const unsigned n = id == 627 ? 4 : 3;
            const uint32_t cond = id == 622 ? 27726 : id == 623 ? 31874 : id == 626 ? 52063 : 2491;
            for (unsigned k = 0; k < n; ++k) {
                Stat(1, 2, 2436, 2372, arg);
                if (id == 627)
                    CondText(cond, 2386, list[k]);
                else
                    Cond(cond, {TextNum(1, list[k])});
                FlushLine();
            }
            return true;
        }
        case 624:
            // The argument is the stat in each line, and the low byte is the value required of the
            // attribute.
            for (uint32_t text : s_attribList624) {
                Stat(1, 2, 2436, 2372, arg);
                CondText(2473, text, low);
                FlushLine();
            }
            return true;
        case 625: {
            const uint32_t category = ItemNameGetTypeCategoryText(low);
            if (category == NO_TEXT)
                return true;
            for (uint32_t n : s_list1234) {
                Stat(1, 2, 2436, 2372, arg);
                Cond(52126, {TextCoded(10, Id(1, category)), TextNum(1, n)});
                FlushLine();
            }
            return true;
        }

        // State.
        case 579:
            // Writes nothing by itself. The pair waits for a word 578 and outlasts the group,
            // until another word or Reset replaces it.
            m_rememberedValue = low;
            m_rememberedAttrib = arg;
            return true;
        case 587:
            if (arg >= NO_DAMAGE)
                return Bad("damage type", arg, word);
            // Has to come before the damage word it applies to, since DamageLine reads the type
            // when it writes. The type then holds for later damage lines too.
            m_damageType = arg;
            if (mark == MARK_PREFIX) {
                StorePrefixId(ConstCharGetDamageTextId(arg));
                m_flags |= F_PREFIX_DAMAGE;
            }
            if (m_itemType == ITEM_TYPE_UPGRADE)
                Line(1, 2, 2443,
                     {TextCoded(10, Id(0, 2380)),
                      TextCoded(11, Id(1, ConstCharGetDamageDescTextId(arg)))});
            return true;
        case 589: {
            if (arg >= ITEM_COLORS)
                return Bad("colour", arg, word);
            // Colour 0 means undyed and shows nothing.
            if (!arg)
                return true;
            const uint32_t name = ConstItemGetColorTextId(arg);
            if (arg == 1)
                Line(0, 1, 2442, {TextCoded(10, Id(0, 2378)), TextCoded(11, Id(1, name))});
            // StoreSuffixId makes these tests as well. They are repeated so that F_SUFFIX_DYE
            // isn't set when another suffix is already in place, which would make Name choose the
            // wrong template.
            if (!m_suffix.Count() && AffixAllowed()) {
                StoreSuffixId(name);
                m_flags |= F_SUFFIX_DYE;
            }
            return true;
        }
        case 600:
            if (v18 >= SKILLS)
                return Bad("skill", v18, word);
            // When a word 601 follows, that word writes the line, because it knows the rank: 600
            // with value 25 and then 601 with value 1 show skill 25 at rank 2. For the skill to
            // become the suffix, the mark must stand before the 601.
            if (LaterWord(code, count, index, 601)) {
                m_rememberedValue = v18;
                return true;
            }
            return SkillLine(v18, 1, mark) || Bad("skill", v18, word);
        case 601:
            if (v18 + 1 > 3)
                return Bad("rank", v18 + 1, word);
            return SkillLine(m_rememberedValue, v18 + 1, mark) ||
                   Bad("skill", m_rememberedValue, word);
        case 638: {
            // Packs both into one word: bits 0-15 are the skill and bits 16-17 the rank less one.
            // 0x10019 is skill 25 at rank 2. The two rank bits can hold a 4, which is refused.
            const uint32_t skill = v18 & 0xffff, rank = (v18 >> 16) + 1;
            if (rank > 3)
                return Bad("rank", rank, word);
            return SkillLine(skill, rank, mark) || Bad("skill", skill, word);
        }
        default:
            return true;  // ids the description does not show
    }
}

// ---------------------------------------------------------------------------
// Outputs

void CItemName::Name(TextBuffer* out, uint32_t count) {
    // Expects that Reset has run and the groups have been read, since prefix, suffix and flags are
    // their result. It changes none of these, so Compose can call it once for the stack and once
    // for a single item.
    ASSERT_TEXT(m_baseName, "m_baseName");
    // A titled upgrade is named by its title alone, without base name, count or rarity colour. The
    // price text is still added.
    if (m_itemType == ITEM_TYPE_UPGRADE && (m_flags & F_TITLE) && m_title != NO_TEXT) {
        TextEncodeFormatBuf(out, 56261, {TextCoded(10, Id(0, m_title))});
        if (m_flags & F_PRICE)
            TextAppendIdBuf(out, 71729);
        return;
    }
    TextBuffer& plain = m_nested[0];
    const bool prefix = m_prefix.Count() != 0, suffix = m_suffix.Count() != 0;
    const bool dye = m_flags & F_SUFFIX_DYE;
    const TextParam base = TextCoded(10, m_baseName);
    // The count is shown from 2 up, or for any number if the caller asked for it. Template and
    // parameters must agree: with a count, prefix and suffix still use 11 and 12, and a lone
    // suffix moves to 11.
    if (count > 1 || (m_flags & F_ALWAYS_COUNT)) {
        const TextParam num = TextNum(1, count);
        if (prefix && suffix)
            TextEncodeFormatBuf(
                &plain, dye ? 2360 : 2359,
                {num, base, TextCoded(11, m_prefix.Ptr()), TextCoded(12, m_suffix.Ptr())});
        else if (prefix)
            TextEncodeFormatBuf(&plain, 2358, {num, base, TextCoded(11, m_prefix.Ptr())});
        else if (suffix)
            TextEncodeFormatBuf(&plain, dye ? 2362 : 2361,
                                {num, base, TextCoded(11, m_suffix.Ptr())});
        else
            TextEncodeFormatBuf(&plain, 2357, {num, base});
    } else if (prefix && suffix) {
        TextEncodeFormatBuf(&plain, dye ? 2354 : 2353,
                            {base, TextCoded(11, m_prefix.Ptr()), TextCoded(12, m_suffix.Ptr())});
    } else if (prefix) {
        TextEncodeFormatBuf(&plain, 2352, {base, TextCoded(11, m_prefix.Ptr())});
    } else if (suffix) {
        TextEncodeFormatBuf(&plain, dye ? 2356 : 2355, {base, TextCoded(11, m_suffix.Ptr())});
    } else {
        out->SetCount(0);
        TextConcatBuf(out, m_baseName);
        // Empties the scratch buffer so the copy below doesn't replace the base name with text
        // left from earlier use.
        plain.SetCount(0);
    }
    if (plain.Count()) {
        out->SetCount(0);
        TextConcatBuf(out, plain.Ptr());
    }
    if (m_flags & F_COLOR) {
        // The item flags decide first. F_MOD_COLORED, set when a colour 2 line was flushed, just
        // separates items with such a line from plain ones.
        uint32_t rarity;
        if (m_itemFlags & IF_RARE)
            rarity = m_itemFlags & ITEM_FLAG_PVP ? 65820 : 2371;
        else if (m_itemFlags & IF_GOLDEN)
            rarity = 2368;
        else if (m_itemFlags & IF_BLUE)
            rarity = 2370;
        else if (m_flags & F_MOD_COLORED)
            rarity = 2367;
        else
            rarity = 2365;
        // The name is copied aside first, because it goes into the colour text as a parameter
        // while out is being rewritten.
        plain.SetCount(0);
        TextConcatBuf(&plain, out->Ptr());
        TextEncodeFormatBuf(out, rarity, {TextCoded(10, plain.Ptr())});
    }
    if (m_flags & F_PRICE)
        TextAppendIdBuf(out, 71729);
}

void CItemName::Description(TextBuffer* out) {
    out->SetCount(0);
    if (m_sections[0].Count())
        TextConcatBuf(out, m_sections[0].Ptr());
    // Sections come out in the order 0, 1, 2, whatever order their lines were written in. Empty
    // ones are passed over, and the break goes just between two that have text: with 0 and 2
    // filled there is one break.
    for (unsigned s = 1; s < 3; ++s) {
        if (!m_sections[s].Count())
            continue;
        if (out->Count())
            TextAppendIdBuf(out, TEXT_LINE_BREAK);
        TextConcatBuf(out, m_sections[s].Ptr());
    }
}

// Runs the whole build: Reset clears the state, Header writes the fixed lines and finds the
// requirement, the groups add lines and affixes, Footer closes section 2, and then the requested
// outputs are made. The order matters, as the name depends on what the groups stored. The results
// point into the builder's own buffers, so the next Compose overwrites them.
const char16_t* CItemName::Compose(const char16_t* baseName, uint32_t quantity, uint32_t type,
                                   uint32_t valueParam, uint32_t composeFlags, uint32_t itemFlags,
                                   uint32_t value, uint32_t price, uint32_t wordCount,
                                   const uint32_t* code, const char16_t** outName,
                                   const char16_t** outSingular, const char16_t** outDescription) {
    // A null code counts as an empty one, whatever wordCount says.
    if (!code)
        wordCount = 0;
    uint32_t count = 0;  // words up to the end of the code
    while (count < wordCount && !IsEnd(code[count]))
        ++count;
    Reset(baseName, type, valueParam, composeFlags, itemFlags);
    Header(composeFlags, price, code, count);
    if (!(m_flags & F_NO_CODE)) {
        uint32_t first = 0;
        for (uint32_t i = 0; i < count; ++i) {
            // Bit 19 marks the last word of a group, and that word still belongs to it. With five
            // words and the bit on the second and third, the groups are words 0-1, word 2 and
            // words 3-4.
            if (code[i] & 0x80000) {
                Group(code, count, first, i + 1);
                first = i + 1;
            }
        }
        // Words after the last end bit form a group of their own.
        if (first < count)
            Group(code, count, first, count);
    }
    Footer(composeFlags, quantity, value, price);

    // Ends up as the last output asked for, in the order name, singular, description. That makes a
    // caller who wants one text free to use the return value.
    const char16_t* last = nullptr;
    if (outName) {
        // For type 20 the value is the number shown in the name, not the quantity.
        Name(&m_name, type == 20 ? value : quantity);
        *outName = last = m_name.Ptr();
    }
    if (outSingular) {
        // Has its own buffer, so the stack's name and the single name can be used side by side.
        Name(&m_single, 1);
        *outSingular = last = m_single.Ptr();
    }
    if (outDescription) {
        // An empty description is handed out as null, not as an empty text. The return value is
        // then null too, even if a name was made.
        Description(&m_description);
        *outDescription = last = m_description.Count() ? m_description.Ptr() : nullptr;
    }
    return last;
}
