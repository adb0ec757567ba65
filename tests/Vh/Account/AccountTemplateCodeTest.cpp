// Build template codes: a known code, round trips of templates made from the
// game tables, the text-to-stream rules and malformed streams, each of which
// must fail without touching a table out of range.
#include "Vh/Account/AccountTemplateCode.h"

#include "Base/Services/BitIo.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Const/ConstSkill.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the build template codes in both directions: filled structures are encoded to text and
// decoded back, and streams written field by field reach the readers with values that the encoder
// would not produce. The helpers first pick skills and attributes from the game tables, so the
// templates follow the real data. Bits collects fields as width and value pairs, SkillStream and
// EquipStream lay out a whole body with them, and Bits::Read hands the flushed bytes to a reader.
// The tests then compare the decoded structure or expect a refusal.
std::u16string Encode(const AccountTemplateDataSkill& data) {
    TArray<char16_t> code;
    AccountTemplateEncodeSkill(data, &code);
    return code.Ptr();
}
// The string is built from the bare pointer, so it relies on the encoder ending the code with a
// zero character.
std::u16string Encode(const AccountTemplateDataEquip& data) {
    TArray<char16_t> code;
    AccountTemplateEncodeEquip(data, &code);
    return code.Ptr();
}

// The first template skill of the profession (0: of no profession).
uint32_t TemplateSkillOf(uint32_t profession, unsigned skip = 0) {
    for (uint32_t id = 1; id < SKILLS; ++id) {
        const ConstSkill* row = ConstSkillGetData(id);
        // skip is counted down only on a full match, because && stops earlier otherwise; skip = 1
        // therefore returns the second matching skill.
        if (row->templateByte == 1 && row->profession == profession && !skip--)
            return id;
    }
    // 0 is free to mean "none found", as the search starts at id 1.
    return 0;
}
uint32_t NonTemplateSkill() {
    for (uint32_t id = 1; id < SKILLS; ++id)
        if (ConstSkillGetData(id)->templateByte != 1)
            return id;
    return 0;
}
// An attribute of the profession, its primary one or another.
uint32_t AttribOf(uint32_t profession, bool primary) {
    unsigned cursor = 0;
    // The cursor carries the position between calls, and CHAR_ATTRIBS marks the end of the
    // profession's attributes.
    for (uint32_t a; (a = ConstAttribGetNext(profession, &cursor)) != CHAR_ATTRIBS;)
        if (ConstAttribIsPrimary(a) == primary)
            return a;
    return CHAR_ATTRIBS;
}
// Finds an id that is within the table's range and still unusable in a template: CHAR_PROFESSIONS
// is the table's answer for an attribute that belongs to no profession.
uint32_t AttribWithoutProfession() {
    for (uint32_t a = 0; a < CHAR_ATTRIBS; ++a)
        if (ConstAttribGetProfession(a) == CHAR_PROFESSIONS)
            return a;
    return CHAR_ATTRIBS;
}

AccountTemplateDataSkill SkillTemplate(uint32_t primary, uint32_t secondary) {
    // Starts from zero, because the round trip compares the whole structure with memcmp, including
    // the unused attribute and skill slots.
    AccountTemplateDataSkill data{};
    data.profPrimary = primary;
    data.profSecondary = secondary;
    data.attribCount = 2;
    data.attrib[0] = AttribOf(primary, true);
    data.attribValue[0] = 12;
    // The reader refuses the primary attribute of a secondary profession, so a non-primary one is
    // chosen here. Without a secondary it comes from the primary profession.
    data.attrib[1] = AttribOf(secondary ? secondary : primary, false);
    data.attribValue[1] = 3;
    data.skill[0] = TemplateSkillOf(primary);
    data.skill[3] = TemplateSkillOf(0);
    // Without a secondary, the second skill of the primary is taken, so that slot 7 differs from
    // slot 0.
    data.skill[7] = secondary ? TemplateSkillOf(secondary) : TemplateSkillOf(primary, 1);
    return data;
}

// Fields written by hand, for streams the encoder would refuse to make.
struct Bits {
    std::vector<std::pair<unsigned, uint32_t>> fields;
    // Returns itself so that calls chain: b(4, 14)(4, 0) writes the type and then the version, in
    // reading order.
    Bits& operator()(unsigned count, uint32_t value) {
        fields.emplace_back(count, value);
        return *this;
    }
    // The flushed stream, less `dropBytes` at its end.
    void Finish(TArray<uint8_t>* bytes, unsigned dropBytes = 0) const {
        CBitWriter writer;
        writer.SetTarget(bytes);
        for (auto [count, value] : fields)
            writer.Write(count, value);
        // Pushes out the last, partly filled byte; bytes are dropped only after that, so a cut
        // always falls on a byte boundary.
        writer.Flush();
        bytes->SetCount(bytes->Count() - dropBytes);
    }
    template <class Data, class Proc>
    bool Read(Proc proc, Data* data) const {
        // Builds the stream anew on each call, so one Bits object can be read more than once.
        TArray<uint8_t> bytes;
        Finish(&bytes);
        CBitReader reader;
        reader.SetSourceArray(bytes);
        return proc(data, &reader);
    }
};

// A skill body: profession widths 4, the given professions, attributes of
// width 6 and skills of width 12 (wide enough for any id).
Bits SkillStream(uint32_t primary, uint32_t secondary,
                 const std::vector<std::pair<uint32_t, uint32_t>>& attribs,
                 const std::vector<uint32_t>& skills, uint32_t type = 14, uint32_t version = 0) {
    Bits b;
    b(4, type);
    // Types 14 and 15 are followed by a version; lower types go straight on to the body.
    if (type >= 14)
        b(4, version);
    // Widths are stored as offsets: profession code 0 stands for 4 bits, and the attribute field 2
    // for 4 + 2 = 6.
    b(2, 0)(4, primary)(4, secondary)(4, uint32_t(attribs.size()))(4, 2);
    for (auto [id, rank] : attribs)
        b(6, id)(4, rank);
    // Skill widths start at 8, so 4 here means 12 bits, enough for ids up to 4095.
    b(4, 4);
    // Writes eight skills however many are given: missing ones become 0, and entries after the
    // eighth are ignored.
    for (unsigned i = 0; i < 8; ++i)
        b(12, i < skills.size() ? skills[i] : 0);
    return b;
}

// One item as it goes into the stream. The unlock count is written in 2 bits, so at most three
// unlocks fit.
struct EquipItemBits {
    uint32_t slot, index, color;
    std::vector<uint32_t> unlocks;
};
Bits EquipStream(const std::vector<EquipItemBits>& items, unsigned itemBits = 9,
                 unsigned unlockBits = 9, uint32_t type = 15) {
    Bits b;
    b(4, type);
    if (type >= 14)
        b(4, 0);
    // Unlike in the skill body, the widths are written as they are, 9 for 9 bits. The item count
    // has 3 bits, which allows up to seven items.
    b(4, itemBits)(4, unlockBits)(3, uint32_t(items.size()));
    for (const EquipItemBits& item : items) {
        b(3, item.slot)(itemBits, item.index)(2, uint32_t(item.unlocks.size()))(4, item.color);
        for (uint32_t u : item.unlocks)
            b(unlockBits, u);
    }
    return b;
}

// Gives Bits::Read a plain function taking data and reader; ReadEquip does the same for the other
// kind.
bool ReadSkill(AccountTemplateDataSkill* d, CBitReader* r) {
    return AccountTemplateReadSkill(d, r);
}
bool ReadEquip(AccountTemplateDataEquip* d, CBitReader* r) {
    return AccountTemplateReadEquip(d, r);
}

TEST(AccountTemplate, EmptySkillTemplateHasItsKnownCode) {
    AccountTemplateDataSkill data{};
    data.profPrimary = 1;
    // Bits 0-5: type 14 (0111 first bit first) and two version bits: 'O'.
    // Bits 6-11: two version bits, the width code 00, primary 1 starting at
    // bit 10: value 16, 'Q'. The rest of the 94 bits (12 bytes, 16
    // characters) are zero.
    const std::u16string code = Encode(data);
    EXPECT_EQ(code, u"OQAAAAAAAAAAAAAA");

    uint32_t error = 0;
    // Left uninitialised on purpose of the memcmp below: the decoder has to write every field, not
    // just those that are non-zero.
    AccountTemplateDataSkill back;
    ASSERT_TRUE(AccountTemplateDecodeSkill(code.c_str(), &back, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
    EXPECT_EQ(memcmp(&back, &data, sizeof data), 0);

    // The last character carries only padding; the one before it field bits.
    EXPECT_TRUE(AccountTemplateDecodeSkill(code.substr(0, 15).c_str(), &back, &error));
    // The text is padded to whole bytes before it is read. 15 characters give 90 bits, padded to
    // 96, which covers the 94 needed; 14 give 84, padded to 88, which is too short.
    EXPECT_FALSE(AccountTemplateDecodeSkill(code.substr(0, 14).c_str(), &back, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_INVALID);
}

TEST(AccountTemplate, SkillTemplatesRoundTrip) {
    for (uint32_t primary = 1; primary < CHAR_PROFESSIONS; ++primary) {
        // Each primary is tried alone and with its neighbour: 1 goes with 2, and 10 wraps round to
        // 1, so the two professions never coincide.
        for (uint32_t secondary : {0u, primary % 10 + 1}) {
            AccountTemplateDataSkill data = SkillTemplate(primary, secondary);
            // AttribOf returns CHAR_ATTRIBS when it finds nothing; this catches a gap in the
            // tables before it looks like a coding error.
            ASSERT_LT(data.attrib[0], CHAR_ATTRIBS) << primary;
            ASSERT_LT(data.attrib[1], CHAR_ATTRIBS) << primary;
            const std::u16string code = Encode(data);
            AccountTemplateDataSkill back;
            uint32_t error = 0;
            ASSERT_TRUE(AccountTemplateDecodeSkill(code.c_str(), &back, &error))
                << primary << "/" << secondary;
            EXPECT_EQ(memcmp(&back, &data, sizeof data), 0) << primary << "/" << secondary;
            // With a secondary, the template holds both an attribute and a skill of it, so it
            // counts as used.
            EXPECT_EQ(AccountTemplateUsesSecondary(back), secondary != 0);
            // The other kind refuses it.
            AccountTemplateDataEquip equip;
            EXPECT_FALSE(AccountTemplateDecodeEquip(code.c_str(), &equip, &error));
        }
    }
}

TEST(AccountTemplate, EquipTemplatesRoundTripAndRefuseTheSkillReader) {
    AccountTemplateDataEquip data{};
    data.itemCount = 3;
    data.item[0] = {0, 1, 0, {}, 0};
    // Takes the limits together: the highest item index, three unlocks including the highest id,
    // and colour 13.
    data.item[1] = {4, ITEM_PVP_ITEM_COUNT - 1, 3, {1, 200, ITEM_PVP_UNLOCK_COUNT - 1}, 13};
    // The unlock slots beyond the count are zero and must decode as zero for the memcmp to hold.
    data.item[2] = {7, 12, 1, {5, 0, 0}, 2};
    const std::u16string code = Encode(data);
    AccountTemplateDataEquip back;
    uint32_t error = 0;
    ASSERT_TRUE(AccountTemplateDecodeEquip(code.c_str(), &back, &error));
    EXPECT_EQ(memcmp(&back, &data, sizeof data), 0);
    AccountTemplateDataSkill skill;
    EXPECT_FALSE(AccountTemplateDecodeSkill(code.c_str(), &skill, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_INVALID);
}

TEST(AccountTemplate, TextEndsAtTheFirstCharacterOutsideTheAlphabet) {
    auto bits = [](const char16_t* text) {
        TArray<uint8_t> bytes;
        AccountTemplateCodeToBits(&bytes, text);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    const std::vector<uint8_t> three = bits(u"OAB");
    EXPECT_EQ(three.size(), 3u);  // 18 bits padded to whole bytes
    // Covers the usual base64 padding, white space, the two characters of the URL-safe alphabet,
    // and letters beyond ASCII. The fullwidth A must end the text and not pass for a plain A.
    for (const char16_t* text : {u"OAB=CDE", u"OAB CDE", u"OAB-CDE", u"OAB\u00e9CDE",
                                 u"OAB\uff21CDE", u"OAB\nCDE", u"OAB_CDE"})
        EXPECT_EQ(bits(text), three) << "case " << int(text[3]);
    EXPECT_TRUE(bits(u"").empty());
    // "+" and "/" are the last two values.
    EXPECT_EQ(bits(u"+/"), (std::vector<uint8_t>{0xfe, 0x0f}));
}

// make is a plain function pointer, so only lambdas without captures can fill it.
struct BadSkill {
    const char* what;
    Bits (*make)();
};

TEST(AccountTemplate, MalformedSkillStreamsFail) {
    const uint32_t p = 1, s = 2;
    // Static, because the lambdas in the table capture nothing and could not use ordinary locals
    // whose values are known only at run time.
    static const uint32_t prim = AttribOf(p, true), secPrim = AttribOf(s, true),
                          none = AttribWithoutProfession(), skillP = TemplateSkillOf(p),
                          skill3 = TemplateSkillOf(3), notTemplate = NonTemplateSkill();
    ASSERT_LT(none, CHAR_ATTRIBS) << "the tables have an attribute of no profession";
    ASSERT_NE(notTemplate, 0u);
    ASSERT_NE(skill3, 0u);
    // The stream that the cases below each break in one field.
    {
        AccountTemplateDataSkill data;
        // Refused even at rank 0. The next check reads the same stream without this attribute and
        // passes, so the attribute alone is the reason.
        ASSERT_TRUE(
            SkillStream(p, s, {{prim, 12}, {secPrim + 0, 0}}, {skillP}).Read(ReadSkill, &data) ==
            false)
            << "the primary attribute of the secondary profession";
        ASSERT_TRUE(SkillStream(p, s, {{prim, 12}}, {skillP}).Read(ReadSkill, &data));
    }
    const BadSkill cases[] = {
        {"no primary profession", [] { return SkillStream(0, 2, {}, {}); }},
        {"secondary 11", [] { return SkillStream(1, 11, {}, {}); }},
        {"primary 12", [] { return SkillStream(12, 0, {}, {}); }},
        {"rank 13",
         [] {
             // One above the highest rank; 12 was accepted in the check before the table.
             return SkillStream(1, 2, {{prim, 13}}, {});
         }},
        {"attribute 51",
         [] {
             return SkillStream(1, 2, {{CHAR_ATTRIBS, 1}}, {});
         }},
        {"attribute 63",
         [] {
             // The largest id that 6 bits can hold, well past the end of the attribute table.
             return SkillStream(1, 2, {{63, 1}}, {});
         }},
        {"attribute of no profession",
         [] {
             // In range, so the bounds check lets it through and the profession check has to
             // refuse it.
             return SkillStream(1, 2, {{none, 1}}, {});
         }},
        {"skill of a third profession",
         [] {
             // A proper template skill, but of profession 3, while the template names 1 and 2. It
             // sits in the second slot, after an empty one.
             return SkillStream(1, 2, {}, {0, skill3});
         }},
        {"skill not for templates", [] { return SkillStream(1, 2, {}, {notTemplate}); }},
        {"skill 3436", [] { return SkillStream(1, 2, {}, {SKILLS}); }},
        {"skill 4095",
         [] {
             // The highest 12-bit id, placed in the last slot so that the check must cover all
             // eight.
             return SkillStream(1, 2, {}, {0, 0, 0, 0, 0, 0, 0, 4095});
         }},
        {"equipment header", [] { return SkillStream(1, 2, {}, {}, 15); }},
        {"version 1", [] { return SkillStream(1, 2, {}, {}, 14, 1); }},
        {"12 attributes",
         [] {
             Bits b;
             // Attributes are 4 bits wide here and skills 8. All twelve attributes and all eight
             // skills are present, so the stream does not fail for being short.
             b(4, 14)(4, 0)(2, 0)(4, 1)(4, 0)(4, 12)(4, 0);
             for (int i = 0; i < 12; ++i)
                 b(4, 0)(4, 0);
             b(4, 0);
             for (int i = 0; i < 8; ++i)
                 b(8, 0);
             return b;
         }},
        {"stream ends in the skills",
         [] {
             Bits b;
             // After 30 bits of header and counts comes one 8-bit skill. Flushing makes 40 bits,
             // while eight skills need 64 after the header.
             b(4, 14)(4, 0)(2, 0)(4, 1)(4, 0)(4, 0)(4, 0)(4, 0)(8, 0);
             return b;
         }},
        {"wide skill ids past the end",
         [] {
             Bits b;
             // Width field 15 means 8 + 15 = 23 bits for each skill. Four are written, 92 bits of
             // the 184 that the reader needs.
             b(4, 14)(4, 0)(2, 0)(4, 1)(4, 0)(4, 0)(4, 0)(4, 15);
             for (int i = 0; i < 4; ++i)
                 b(23, 0);
             return b;
         }},
    };
    for (const BadSkill& c : cases) {
        AccountTemplateDataSkill data;
        EXPECT_FALSE(c.make().Read(ReadSkill, &data)) << c.what;
        AccountTemplateDataEquip equip;
        TArray<uint8_t> bytes;
        c.make().Finish(&bytes);
        CBitReader reader;
        reader.SetSourceArray(bytes);
        // Asks only that the result is not a skill template, because the case with header 15 is
        // handed to the equipment reader instead of the skill reader.
        EXPECT_NE(AccountTemplateReadAny(&reader, &data, &equip), ACCOUNT_TEMPLATE_READ_SKILL)
            << c.what;
    }
}

TEST(AccountTemplate, SecondaryProfessionMayGoUnused) {
    AccountTemplateDataSkill data{};
    data.profPrimary = 1;
    data.skill[0] = TemplateSkillOf(0);
    data.skill[1] = TemplateSkillOf(1);
    // A zero secondary is valid, and so is a mix of profession 1 skills and skills of no
    // profession.
    ASSERT_TRUE(SkillStream(1, 0, {}, {data.skill[0], data.skill[1]}).Read(ReadSkill, &data));

    // No secondary: never "used", whatever the skills are.
    data.skill[2] = TemplateSkillOf(4);
    EXPECT_FALSE(AccountTemplateUsesSecondary(data));
    // The skills belong to professions 0, 1 and 4 and there are no attributes, so 5 is unused and
    // gets cleared to 0.
    data.profSecondary = 5;
    EXPECT_FALSE(AccountTemplateUsesSecondary(data));
    AccountTemplateClearUnusedSecondary(&data);
    EXPECT_EQ(data.profSecondary, 0u);
    // Now skill[2] belongs to the secondary, so clearing must leave it alone.
    data.profSecondary = 4;
    AccountTemplateClearUnusedSecondary(&data);
    EXPECT_EQ(data.profSecondary, 4u);
}

struct EquipCase {
    const char* what;
    std::vector<EquipItemBits> items;
    bool valid;
};

TEST(AccountTemplate, EquipmentFieldChecks) {
    // Pairs each limit with the first value past it: item 342 against 343, unlock 389 against 390,
    // colour 13 against 14. Colour 1 is a gap inside the range. Two cases put the bad value
    // second, so that checking only the first entry would not be enough.
    const EquipCase cases[] = {
        {"colour 0", {{0, 1, 0, {}}}, true},
        {"colour 13", {{0, 1, 13, {}}}, true},
        {"colour 1", {{0, 1, 1, {}}}, false},
        {"colour 14", {{0, 1, 14, {}}}, false},
        {"colour 15", {{0, 1, 15, {}}}, false},
        {"item 342", {{0, 342, 0, {}}}, true},
        {"item 343", {{0, 343, 0, {}}}, false},
        {"unlock 389", {{0, 1, 0, {389}}}, true},
        {"unlock 390", {{0, 1, 0, {1, 390}}}, false},
        {"slot 7", {{7, 1, 0, {}}}, true},
        {"bad second item", {{0, 1, 0, {}}, {2, 343, 0, {}}}, false},
    };
    for (const EquipCase& c : cases) {
        AccountTemplateDataEquip data;
        EXPECT_EQ(EquipStream(c.items).Read(ReadEquip, &data), c.valid) << c.what;
    }
    AccountTemplateDataEquip data;
    // The widths come from the stream's own header: 12 bits for items and 15 for unlocks, the most
    // that the 4-bit field can state.
    EXPECT_TRUE(EquipStream({{1, 300, 2, {7}}}, 12, 15).Read(ReadEquip, &data)) << "wider fields";
    EXPECT_EQ(data.item[0].pvpItemIndex, 300u);
    EXPECT_EQ(data.item[0].unlockId[0], 7u);
    EXPECT_FALSE(EquipStream({{1, 1, 0, {}}}, 9, 9, 14).Read(ReadEquip, &data)) << "skill header";
    TArray<uint8_t> cut;
    // The full stream is 19 header bits, 18 item bits and 27 unlock bits, 64 in all. Two bytes
    // less leaves 48, which ends inside the second unlock.
    EquipStream({{1, 1, 0, {3, 4, 5}}}).Finish(&cut, 2);
    CBitReader reader;
    reader.SetSourceArray(cut);
    EXPECT_FALSE(AccountTemplateReadEquip(&data, &reader)) << "stream ends in the unlocks";
}

TEST(AccountTemplate, UnversionedHeadersPickTheKind) {
    AccountTemplateDataSkill skill;
    AccountTemplateDataEquip equip;
    // Reads through the reader that picks the kind itself. The result lands in the shared skill
    // and equip, which the checks that follow look into.
    auto any = [&](const Bits& b) {
        TArray<uint8_t> bytes;
        b.Finish(&bytes);
        CBitReader reader;
        reader.SetSourceArray(bytes);
        return AccountTemplateReadAny(&reader, &skill, &equip);
    };
    // Among types without a version, 1 means equipment, while 0 and 13 are read as skill
    // templates.
    EXPECT_EQ(any(EquipStream({{2, 5, 0, {}}}, 9, 9, 1)), ACCOUNT_TEMPLATE_READ_EQUIP);
    EXPECT_EQ(equip.item[0].pvpItemIndex, 5u);
    EXPECT_EQ(any(SkillStream(3, 0, {}, {}, 0)), ACCOUNT_TEMPLATE_READ_SKILL);
    EXPECT_EQ(skill.profPrimary, 3u);
    EXPECT_EQ(any(SkillStream(3, 0, {}, {}, 13)), ACCOUNT_TEMPLATE_READ_SKILL);
    // From type 14 on the version counts: 1 is refused, although the same body with version 0
    // would be accepted.
    EXPECT_EQ(any(SkillStream(3, 0, {}, {}, 14, 1)), ACCOUNT_TEMPLATE_READ_INVALID);
    // An equipment template without items is valid.
    EXPECT_EQ(any(EquipStream({}, 9, 9, 15)), ACCOUNT_TEMPLATE_READ_EQUIP);
    // The single-kind readers take any unversioned header.
    EXPECT_TRUE(SkillStream(3, 0, {}, {}, 1).Read(ReadSkill, &skill));
    // Types 0 and 1 are swapped here compared with what ReadAny would choose: the caller has
    // already decided the kind.
    EXPECT_TRUE(EquipStream({}, 9, 9, 0).Read(ReadEquip, &equip));
}

}  // namespace
