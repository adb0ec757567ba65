// The item name builder: one case table per modifier family, the condition
// words, names with prefix, suffix, count and rarity, the header and footer
// lines, gold amounts, and words whose indices are out of range.
#include "Vh/Item/ItemName.h"

#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Item/ItemCli.h"

#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Composes item names and descriptions from packed modifier words and compares them with expected
// strings. The helpers pack the words and build the expected texts, an Item carries the words with
// the other inputs, and the fixture passes them to CItemName and turns its coded output into
// readable strings. In those strings a text id comes first and its arguments follow in brackets:
// in "2431(10=[2379],1=5)" argument 10 is a nested text and argument 1 a number. Parts are joined
// by " + ", and a lone 2 between two parts separates lines. Expected ids are either written out or
// looked up through the constant-table functions.
constexpr uint32_t BASE_TEXT = 9000;
// This bit sits between the argument, which ends at bit 17, and the id, which starts at bit 20. It
// is or-ed onto the last word of a group. Conditions gathered in one group then do not reach the
// words of the next.
constexpr uint32_t GROUP_END = 0x80000;

// A modifier word.
constexpr uint32_t W(uint32_t id, uint32_t arg = 0, uint32_t low = 0) {
    // Nothing is masked, so low must stay below 0x100 and arg below 0x400. A larger argument would
    // spill into bits 18 and 19, which the tests use as the hidden and group-end marks. For
    // example, W(517, 0, 5) is 0x20500005.
    return id << 20 | arg << 8 | low;
}
// Name-part words: prefix, suffix and title of an item attribute.
constexpr uint32_t Prefix(uint32_t attribute) {
    // Bit 0 stays clear for a prefix and is set for a suffix, so the attribute number starts at
    // bit 1: Prefix(4) is 0x700008 and Suffix(5) is 0x70000b.
    return W(7) | attribute << 1;
}
constexpr uint32_t Suffix(uint32_t attribute) {
    return W(7) | attribute << 1 | 1;
}
constexpr uint32_t Title(uint32_t attribute) {
    // The title mark is bit 17, so the shifted attribute has to stay below it. Title(8) gives
    // 0x720010.
    return W(7) | attribute << 1 | 0x20000;
}

std::string T(uint32_t textId) {
    return std::to_string(textId);
}
std::string Attrib(uint32_t attribute) {
    // Goes through the character attribute table, while ItemAttrib reads the item attribute table.
    // The same number can mean different texts in the two, so the helpers are not interchangeable.
    return T(ConstAttribGetNameTextId(attribute));
}
std::string ItemAttrib(uint32_t attribute) {
    return T(ConstItemGetAttributeTextId(attribute));
}
// The line of a wrapped condition list.
std::string Cond(const std::string& conditions) {
    // The leading " + " lets the result be appended directly to the stat it belongs to. Several
    // conditions go in as one string, already joined with 2475 between them.
    return " + 2472(10=[" + conditions + "])";
}

// The name tables fill this by position, so the field order matters: {{Prefix(4), Suffix(5)}, 2,
// 0, 0, 3} sets type 2, no flags of either kind and quantity 3. Moving a field would silently
// change those rows.
struct Item {
    std::vector<uint32_t> code;
    uint32_t type = 2;
    uint32_t itemFlags = 0;
    uint32_t composeFlags = 0;
    uint32_t quantity = 1;
    uint32_t value = 0;
    uint32_t price = 0;
    uint32_t valueParam = 0;
};

struct Texts {
    std::string name, single, description;
};

class ItemName : public ::testing::Test {
protected:
    Texts Compose(const Item& item) {
        // The base name is encoded afresh for each item, and it shows up as 9000 in the expected
        // names.
        TextEncodeIdBuf(&m_base, BASE_TEXT);
        std::vector<uint32_t> code = item.code;
        // The terminator goes onto a copy and is counted in the size passed on. The caller's Item
        // stays unchanged, so a test can alter one field and compose it again.
        code.push_back(ITEM_CODE_TERMINATOR);
        const char16_t *name, *single, *description;
        m_names.Compose(m_base.Ptr(), item.quantity, item.type, item.valueParam, item.composeFlags,
                        item.itemFlags, item.value, item.price, uint32_t(code.size()), code.data(),
                        &name, &single, &description);
        // The results are turned into strings before returning, so a later Compose on the same
        // builder cannot change texts a test already holds.
        return {CodedToText(name), CodedToText(single), CodedToText(description)};
    }
    std::string Describe(std::vector<uint32_t> code, uint32_t type = 2) {
        Item item;
        item.code = std::move(code);
        item.type = type;
        return Compose(item).description;
    }

    // The type comes last so that most rows can leave it out and get type 2; a row adds it only
    // where the item type changes the result.
    struct Case {
        const char* what;
        std::vector<uint32_t> code;
        std::string description;
        uint32_t type = 2;
    };
    void Run(const std::vector<Case>& cases) {
        // All rows of a test share one m_names, so anything the builder wrongly kept from one item
        // would show in the next. A failed row prints its label and the loop goes on.
        for (const Case& c : cases)
            EXPECT_EQ(Describe(c.code, c.type), c.description) << c.what;
    }

    CItemName m_names;
    TextBuffer m_base;
};

// Signed arguments are 10-bit two's complement: 0x3fb is 1019 - 1024 = -5, shown as 5 under a
// different template than a positive value. Word 649 uses argument and low byte together, so
// 0x3fffe is -2. The percent row shows 100 - 30 = 70.
TEST_F(ItemName, PlainPercentAndSignedStats) {
    Run({
        {"low byte", {W(517, 0, 5)}, "2431(10=[2379],1=5)"},
        {"argument", {W(541, 7, 1)}, "2437(10=[2374],1=7)"},
        {"percent", {W(515, 30)}, "2431(10=[2374],1=70)"},
        {"signed positive", {W(527, 5)}, "2436(10=[2372],1=5)"},
        {"signed negative", {W(527, 0x3fb)}, "2430(10=[2372],1=5)"},
        {"18-bit signed", {W(649, 0x3ff, 0xfe)}, "2430(10=[2069],1=2)"},
        {"negative second template", {W(548, 0x3fe)}, "2431(10=[2382],1=2)"},
        {"unknown modifier", {W(700, 1, 1)}, "null"},
        {"hidden word", {W(517, 0, 5) | 0x40000}, "null"},
    });
}

// Conditions from earlier words in the group come first, in word order, and the stat's own
// condition comes last: words 3 and 4 before 514 give 2477, 2480, then 2485. The chance is the
// argument for word 545 but the low byte for word 571.
TEST_F(ItemName, ConditionalAndChanceStats) {
    const std::string kind2 = T(ConstCharGetKindTextId(2));
    Run({
        {"condition of its own", {W(514, 0, 3)}, "2430(10=[2372],1=3)" + Cond("2485")},
        {"kind condition",
         {W(532, 2, 4)},
         "2436(10=[2372],1=4)" + Cond("2479(10=[" + kind2 + "])")},
        {"numbered condition", {W(538, 9, 1)}, "2436(10=[2372],1=1)" + Cond("2492(10=[2386],1=9)")},
        {"argument as value", {W(566, 6, 1)}, "2436(10=[2386],1=6)" + Cond("2487")},
        {"conditions of the group joined",
         {W(3), W(4), W(514, 0, 2)},
         "2430(10=[2372],1=2)" + Cond("2477 + 2475 + 2480 + 2475 + 2485")},
        {"negative stat with an attribute condition",
         {W(1, 3, 7), W(527, 0x3fc)},
         "2430(10=[2372],1=4)" + Cond("2473(10=[" + Attrib(3) + "],1=7)")},
        {"chance with attribute",
         {W(545, 20, 3)},
         "2433(10=[2375],11=[" + Attrib(3) + "])" + Cond("2439(10=[2376],1=20)")},
        {"chance of the low byte", {W(571, 1, 15)}, "2465" + Cond("2439(10=[2376],1=15)")},
        {"without a requirement", {W(640, 10)}, "56260(10=[2375])" + Cond("2439(10=[2376],1=10)")},
    });
}

TEST_F(ItemName, AttributeBaseAndRestrictedStats) {
    std::string groupLines;
    // One requirement on attribute 46 expands into four lines, one per attribute text, each
    // repeating the same damage range and the required value 6. The separator is skipped before
    // the first line.
    for (uint32_t text : {2078u, 2080u, 2082u, 2084u})
        groupLines += std::string(groupLines.empty() ? "" : " + 2 + ") + "2440(10=[2382],1=3,2=9)" +
                      Cond("2473(10=[" + T(text) + "],1=6)");
    Run({
        {"attribute stat", {W(542, 3, 2)}, "2436(10=[" + Attrib(3) + "],1=2)" + Cond("2482")},
        {"remembered attribute",
         {W(579, 4, 6), W(578, 0, 1)},
         "2436(10=[" + Attrib(4) + "],1=6)" +
             Cond("2494(10=[" + T(ConstSkillGetData(1)->nameTextId) + "])")},
        {"later attribute word named",
         {W(644, 0, 2) | GROUP_END, W(542, 5, 1)},
         "2436(10=[" + Attrib(5) + "],1=2)" + Cond("2481") + " + 2 + 2436(10=[" + Attrib(5) +
             "],1=1)" + Cond("2482")},
        {"only the last base stat 556", {W(556, 3), W(556, 5)}, "2436(10=[2071],1=5)"},
        {"scaled by the value parameter 0",
         {W(573, 8, 4)},
         "2440(10=[2372],1=4,2=8)" + Cond("51163")},
        {"damage without damage type", {W(584, 9, 3)}, "2440(10=[2382],1=3,2=9)"},
        {"restricted by the requirement",
         {W(633, 5, 9), W(635, 12)},
         "2438(10=[2372],1=12)" + Cond("2473(10=[" + Attrib(5) + "],1=9)")},
        {"damage per attribute of the requirement's group",
         {W(633, 46, 6), W(634, 9, 3)},
         groupLines},
    });
    // With a value parameter of 0 the same word shows the whole range from 4 to 8; a non-zero
    // parameter collapses it to a single number and a different template.
    Item item;
    item.code = {W(573, 8, 4)};
    item.valueParam = 10;
    EXPECT_EQ(Compose(item).description, "2438(10=[2372],1=6)" + Cond("51163"))
        << "4 + 10 * (8 - 4) / 20";
}

TEST_F(ItemName, InformationTextTripleAndListLines) {
    std::string list;
    // The list steps its condition number through 1, 3 and 5 while the stat value stays at the
    // word's argument, 3.
    for (uint32_t n : {1u, 3u, 5u})
        list += std::string(list.empty() ? "" : " + 2 + ") + "2436(10=[2372],1=3)" +
                Cond("27726(1=" + T(n) + ")");
    // Sections have their own fixed order: words 611, 517 and 580 come out as 580, 517, 611. Word
    // 585 shows only the part above 100, so 105 gives 5 and 100 gives nothing. Word 620 with 2
    // counts down 6, 4, 2 over three lines, but type 7 gets just the tripled 6.
    Run({
        {"type name", {W(603, 2)}, "37404(10=[37285])"},
        {"item description", {W(632, 0, 3)}, T(ConstItemGetDescriptionTextId(3))},
        {"text by argument", {W(611, 1)}, "2444"},
        {"none for the empty text", {W(611, 0)}, "null"},
        {"tool needs usage hints", {W(606, 2)}, "null"},
        {"above 100", {W(585, 105)}, "2437(10=[2380],1=5)"},
        {"100 and below: nothing", {W(585, 100)}, "null"},
        {"condition 9 skipped", {W(645, 9)}, "null"},
        {"three lines",
         {W(620, 0, 2)},
         "2436(10=[2383],1=6)" + Cond("51815") + " + 2 + 2436(10=[2383],1=4)" + Cond("51816") +
             " + 2 + 2436(10=[2383],1=2)" + Cond("51817")},
        {"one line, tripled", {W(620, 0, 2)}, "2436(10=[2383],1=6)", 7},
        {"list", {W(622, 3)}, list},
        {"sections in order",
         {W(611, 1) | GROUP_END, W(517, 0, 5) | GROUP_END, W(580, 4)},
         "2464(1=4) + 2 + 2431(10=[2379],1=5) + 2 + 2444"},
    });
}

TEST_F(ItemName, SkillsAndState) {
    const ConstSkill* skill = ConstSkillGetData(5);
    // The expected number is computed from the skill's own scale values, so it follows the table.
    // The argument is the rank handed to the scaling function, not the raw word: W(601, 0, 1) is
    // expected to scale at 8, and no rank word at 0.
    auto skillLine = [&](unsigned scaleRank) {
        return "8(10=[" + T(skill->descTextId) +
               "(1=" + T(ConstSkillScaleValue(scaleRank, skill->scale1[0], skill->scale1[1])) +
               ")])";
    };
    const std::string color1 = T(ConstItemGetColorTextId(1));
    Run({
        {"skill at rank 1", {W(600, 0, 5)}, skillLine(0)},
        {"rank from a later word", {W(600, 0, 5), W(601, 0, 1)}, skillLine(8)},
        {"skill and rank in one word", {W(638, 0x200, 5)}, skillLine(15)},
        {"dye colour 1", {W(589, 1)}, "2442(10=[2378],11=[" + color1 + "])"},
        {"damage type of an upgrade",
         {W(587, 3)},
         "2443(10=[2380],11=[" + T(ConstCharGetDamageDescTextId(3)) + "])",
         8},
    });
    Item item;
    item.code = {W(589, 1)};
    EXPECT_EQ(Compose(item).name, "2356(10=[9000],11=[" + color1 + "])")
        << "the dye colour is the suffix";
    // The damage type word changes how the later damage range is written: template 2441 names the
    // type, where the range alone uses 2440.
    item.code = {W(587, 3), W(584, 9, 3)};
    EXPECT_EQ(Compose(item).description,
              "2441(10=[2382],11=[" + T(ConstCharGetDamageDescTextId(3)) + "],1=3,2=9)");
}

TEST_F(ItemName, ConditionWords) {
    // Word 607 adds a plain line with no condition of its own, so whatever is wrapped after it
    // comes from the word under test. An empty expectation means the line stands alone.
    const std::string line = "2470";
    struct {
        uint32_t word;
        std::string condition;  // empty: none
    } cases[] = {
        {W(1, 2, 4), "2473(10=[" + Attrib(2) + "],1=4)"},
        {W(3), "2477"},
        {W(4), "2480"},
        {W(5, 3), "2476(10=[" + T(ConstCharGetDamageDescTextId(3)) + "])"},
        {W(5, 20), "2476(10=[3])"},
        {W(6, 40) | 0x80000000u, "2473(10=[2390],1=40)"},
        {W(8, 1), "2479(10=[" + T(ConstCharGetKindTextId(1)) + "])"},
        {W(9), "2484"},
        {W(10), "2496"},
        {W(11, 2), "52124(10=[931])"},
        {W(11, 13), ""},
        {W(12), "2489"},
        {W(13), "2495"},
        {W(14, 2, 4), "2483(10=[" + Attrib(2) + "],1=4)"},
        {W(15, 4), "27726(1=4)"},
        {W(16, 2), "31874(1=2)"},
        {W(17), "2490"},
        {W(18), "52062"},
        {W(19), "52064"},
        {W(20, 1), "52125(10=[34036])"},
        {W(2, 1), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Describe({c.word, W(607)}), line + (c.condition.empty() ? "" : Cond(c.condition)))
            << "word 0x" << std::hex << c.word;
}

TEST_F(ItemName, NamesWithPrefixSuffixCountAndTitle) {
    // Item attributes 4, 5 and 8 have texts; 2 and 3 have none, so the
    // word they mark names the prefix or suffix.
    const std::string pre = ItemAttrib(4), suf = ItemAttrib(5);
    // The single name drops the count: three items give 2359 with 1=3 in the name but 2353 in the
    // single form. ITEM_NAME_ALWAYS_COUNT shows a count of 1 in both. Gold puts its value, 250,
    // where other items put the quantity.
    struct {
        const char* what;
        Item item;
        std::string name, single;
    } cases[] = {
        {"base only", {{}}, "9000", "9000"},
        {"prefix and suffix",
         {{Prefix(4), Suffix(5)}},
         "2353(10=[9000],11=[" + pre + "],12=[" + suf + "])",
         "2353(10=[9000],11=[" + pre + "],12=[" + suf + "])"},
        {"prefix and suffix, three",
         {{Prefix(4), Suffix(5)}, 2, 0, 0, 3},
         "2359(1=3,10=[9000],11=[" + pre + "],12=[" + suf + "])",
         "2353(10=[9000],11=[" + pre + "],12=[" + suf + "])"},
        {"second prefix ignored",
         {{Prefix(4), Prefix(8)}},
         "2352(10=[9000],11=[" + pre + "])",
         "2352(10=[9000],11=[" + pre + "])"},
        {"suffix only, count always shown",
         {{Suffix(5)}, 2, 0, ITEM_NAME_ALWAYS_COUNT},
         "2361(1=1,10=[9000],11=[" + suf + "])",
         "2361(1=1,10=[9000],11=[" + suf + "])"},
        {"rare items take no affixes", {{Prefix(4), Suffix(5)}, 2, 0x10}, "9000", "9000"},
        {"name parts ignored",
         {{Prefix(4), Suffix(5)}, 2, 0, ITEM_NAME_IGNORE_PARTS},
         "9000",
         "9000"},
        {"gold counts its value", {{}, 20, 0, 0, 1, 250}, "2357(1=250,10=[9000])", "9000"},
        {"upgrade named by its title",
         {{Title(8)}, 8, 0, ITEM_NAME_ALL, 4},
         "56261(10=[" + ItemAttrib(8) + "])",
         "56261(10=[" + ItemAttrib(8) + "])"},
        {"suffix from the marked attribute word",
         {{Suffix(3), W(542, 6, 2)}},
         "2355(10=[9000],11=[2443(10=[" + Attrib(6) + "],11=[2395])])",
         "2355(10=[9000],11=[2443(10=[" + Attrib(6) + "],11=[2395])])"},
        {"prefix from the marked damage type",
         {{Prefix(2), W(587, 3)}},
         "2352(10=[9000],11=[" + T(ConstCharGetDamageTextId(3)) + "])",
         "2352(10=[9000],11=[" + T(ConstCharGetDamageTextId(3)) + "])"},
        {"a hidden word does not take the mark",
         {{Prefix(2), W(517, 0, 1) | 0x40000, W(587, 3)}},
         "2352(10=[9000],11=[" + T(ConstCharGetDamageTextId(3)) + "])",
         "2352(10=[9000],11=[" + T(ConstCharGetDamageTextId(3)) + "])"},
    };
    for (const auto& c : cases) {
        const Texts texts = Compose(c.item);
        EXPECT_EQ(texts.name, c.name) << c.what;
        EXPECT_EQ(texts.single, c.single) << c.what;
    }
}

TEST_F(ItemName, RarityAndLineColours) {
    // Item flags choose the template wrapped around the name, and often the same one around the
    // description lines. ITEM_FLAG_PVP replaces the colour that 0x10 alone would give. In the last
    // row the line and its condition are coloured separately, 2363 for the text and 2366 for the
    // condition.
    struct {
        uint32_t itemFlags;
        std::vector<uint32_t> code;
        std::string name, description;
    } cases[] = {
        {0, {}, "2365(10=[9000])", "null"},
        {0, {W(607)}, "2367(10=[9000])", "2364(10=[2470])"},
        {0x20000, {W(607)}, "2368(10=[9000])", "2368(10=[2470])"},
        {0x400000, {W(607)}, "2370(10=[9000])", "2370(10=[2470])"},
        {0x10, {W(607)}, "2371(10=[9000])", "2371(10=[2470])"},
        {0x10 | ITEM_FLAG_PVP, {W(607)}, "65820(10=[9000])", "65820(10=[2470])"},
        {0, {W(9), W(610)}, "2365(10=[9000])", "2363(10=[2505]) + 2366(10=[2472(10=[2484])])"},
    };
    for (const auto& c : cases) {
        Item item;
        item.code = c.code;
        item.itemFlags = c.itemFlags;
        item.composeFlags = ITEM_NAME_COLOR;
        const Texts texts = Compose(item);
        EXPECT_EQ(texts.name, c.name) << "flags 0x" << std::hex << c.itemFlags;
        EXPECT_EQ(texts.description, c.description) << "flags 0x" << std::hex << c.itemFlags;
    }
    Item item;
    item.code = {W(1, 2, 4), W(607)};
    // The second wrapper changes the condition's colour template to 2369, while the line itself
    // keeps 2364.
    item.composeFlags = ITEM_NAME_COLOR | ITEM_NAME_COND_WRAP2;
    EXPECT_EQ(Compose(item).description,
              "2364(10=[2470]) + 2369(10=[2472(10=[2473(10=[" + Attrib(2) + "],1=4)])])")
        << "an attribute condition under the second wrapper";
}

TEST_F(ItemName, HeaderAndFooterLines) {
    Item item;
    // No modifier words are set, so every description line here comes from the type, the item
    // flags and the compose flags. The value is multiplied by the quantity, 2 * 50 = 100, but the
    // price of 1500 is shown as given.
    item.type = 0;
    item.quantity = 2;
    item.value = 50;
    item.price = 1500;
    item.itemFlags = ITEM_FLAG_TWO_HANDED;
    item.composeFlags =
        ITEM_NAME_VALUE | ITEM_NAME_PRICE | ITEM_NAME_TYPE_HINTS | ITEM_NAME_USAGE_HINTS;
    const Texts texts = Compose(item);
    EXPECT_EQ(texts.description,
              "2461 + 2 + 2452 + 2 + 2442(10=[2393],11=[2498(1=100)]) + 2 + "
              "2442(10=[71728],11=[2500(1=1,2=500)]) + 2 + 2462");
    EXPECT_EQ(texts.name, "2357(1=2,10=[9000]) + 71729");
    item.type = 17;
    item.code = {W(607)};
    // Only the absence of the modifier line is checked, because the compose flags set above still
    // apply and other lines may remain.
    EXPECT_EQ(Compose(item).description.find("2470"), std::string::npos)
        << "type 17 shows no modifiers";
}

TEST_F(ItemName, GoldAmounts) {
    TextBuffer buffer;
    // Amounts split at 1000: 1500 becomes 1 and 500, 2000 shows only the 2, and 999 or 0 stays a
    // single number. The flag picks between templates 2500 and 2501 for the split form. Both the
    // returned and the buffer variant must give the same text.
    struct {
        uint32_t amount, flag;
        const char* text;
    } cases[] = {
        {1500, 1, "2500(1=1,2=500)"}, {1500, 0, "2501(1=1,2=500)"}, {2000, 1, "2499(1=2)"},
        {999, 1, "2498(1=999)"},      {0, 1, "2498(1=0)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodedToText(ItemFormatGold(c.amount, c.flag)), c.text) << c.amount;
        ItemFormatGoldBuf(&buffer, c.amount, c.flag);
        EXPECT_EQ(CodedToText(buffer.Ptr()), c.text) << c.amount;
    }
    TextRecycleScratch();
}

TEST_F(ItemName, OutOfRangeIndicesSkipTheirWordWithAnError) {
    // The named counts are used as indices, which makes them the first value past the end. Word
    // 635 fails for another reason: it needs a requirement from an earlier word 633, and none
    // precedes it.
    const uint32_t badWords[] = {
        Prefix(ITEM_ATTRIBUTES),
        W(1, CHAR_ATTRIBS, 1),
        W(8, CONST_CHAR_KINDS),
        W(14, 60, 1),
        W(589, ITEM_COLORS),
        W(587, 14),
        W(603, ITEM_TYPES),
        W(603, 1023),
        W(632, 0x1, 0x64),
        W(582, 0xd, 0x6c),
        W(600, 0x3ff, 0xff),
        W(638, 0x3ff, 0xff),
        W(545, 1, CHAR_ATTRIBS),
        W(542, 900, 1),
        W(629, 5, 14),
        W(606, 10),
        W(615, 1, 4),
        W(645, 10),
        W(532, 12),
        W(635, 1),
    };
    CLogCapture log;
    for (uint32_t word : badWords) {
        // Drops messages left from the previous word, so the errors counted below belong to this
        // word alone.
        log.Drain();
        // The valid word 607 after the bad one proves that composing goes on: exactly 2470 means
        // the bad word added neither a line nor a condition.
        EXPECT_EQ(Describe({word, W(607)}), "2470") << "word 0x" << std::hex << word;
        size_t errors = 0;
        for (const auto& [severity, text] : log.Drain())
            errors += severity == LOG_ERROR;
        EXPECT_GE(errors, 1u) << "word 0x" << std::hex << word;
    }
    // A requirement out of range: the restricted stat is skipped too.
    EXPECT_EQ(Describe({W(633, 1000, 1), W(636, 2), W(607)}), "2470");
}

// A base name from the server that is not coded text names nothing.
TEST_F(ItemName, AMalformedBaseNameReadsAsTheEmptyText) {
    // The terminator alone is a complete, empty modifier list, hence the count of 1 in the call.
    const uint32_t code[] = {ITEM_CODE_TERMINATOR};
    const char16_t* name = nullptr;
    CLogCapture log;
    // The last two outputs are passed as null because only the name is wanted.
    m_names.Compose(u"plain", 1, 2, 0, 0, 0, 0, 0, 1, code, &name, nullptr, nullptr);
    EXPECT_EQ(CodedToText(name), "100298");
    const auto lines = log.Drain();
    // Asserts rather than expects, since the next check reads lines[0] and must not run on an
    // empty log.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].second.find(u"Invalid coded string received from server"),
              std::u16string::npos);
}

}  // namespace
