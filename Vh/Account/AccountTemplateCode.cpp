// The build template codec. See Vh/Account/AccountTemplateCode.h.
#include "Vh/Account/AccountTemplateCode.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Url.h"
#include "Base/Services/BitIo.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Const/ConstSkill.h"

#include <cstring>

namespace {

// Converts build templates between records and short base64 codes, by way of a byte array that
// holds the bit stream. Encoding goes through EncodeWith, a writer and AccountTemplateBitsToCode;
// decoding goes through AccountTemplateCodeToBits, ReadHeader and a body reader. Writers and
// readers mirror each other field by field, so a change of order or width on one side needs the
// same change on the other. Ids of variable width are preceded by a code for that width. The
// helpers at the end detect and drop a secondary profession that no attribute or skill needs.
constexpr uint32_t TYPE_SKILL = 14;
constexpr uint32_t TYPE_EQUIP = 15;
constexpr uint32_t TYPE_UNVERSIONED_EQUIP = 1;
constexpr uint32_t VERSION = 0;

constexpr unsigned TYPE_BITS = 4;
constexpr unsigned VERSION_BITS = 4;
constexpr unsigned PROF_WIDTH_BITS = 2;
constexpr unsigned COUNT_BITS = 4;
constexpr unsigned WIDTH_BITS = 4;
constexpr unsigned RANK_BITS = 4;
constexpr unsigned ITEM_COUNT_BITS = 3;
constexpr unsigned ITEM_SLOT_BITS = 3;
constexpr unsigned UNLOCK_COUNT_BITS = 2;
constexpr unsigned COLOR_BITS = 4;

// Significant bits of a value of at least 1.
unsigned BitsOf(uint32_t value) {
    // The bit position counts from 0, so 1 gives 1 bit, 10 gives 4 and 16 gives 5. Zero has no
    // high bit, which is why callers start their maximum at 1.
    return MathHighBitPos(value) + 1;
}

bool ReadHeader(CBitReader* reader, uint32_t* type) {
    *type = reader->Read(TYPE_BITS);
    // Only types 14 and 15 carry a version. For 0 to 13 nothing more is consumed, so the body
    // starts at bit 4 instead of bit 8.
    if (*type == TYPE_SKILL || *type == TYPE_EQUIP)
        return reader->Read(VERSION_BITS) == VERSION;
    return true;
}

// An attribute entry fits the template's professions. Only called with an
// id below CHAR_ATTRIBS.
bool AttribFits(const AccountTemplateDataSkill& data, uint32_t attrib) {
    uint32_t profession = ConstAttribGetProfession(attrib);
    if (profession == CHAR_PROFESSIONS)
        return false;
    if (profession != data.profPrimary && profession != data.profSecondary)
        return false;
    // A primary attribute needs its profession as the template's primary; having it as the
    // secondary is not enough.
    return !ConstAttribIsPrimary(attrib) || profession == data.profPrimary;
}

bool SkillFits(const AccountTemplateDataSkill& data, uint32_t skill) {
    if (!skill)
        return true;
    // Must come before the table lookup: the stream can give skill ids up to 23 bits wide (a width
    // code of 15 plus 8).
    if (skill >= SKILLS)
        return false;
    const ConstSkill* row = ConstSkillGetData(skill);
    if (row->templateByte != 1)
        return false;
    // A row with profession 0 fits any template. The test relies on both professions being in data
    // already, which holds because they come first in the stream.
    return !row->profession || row->profession == data.profPrimary ||
           row->profession == data.profSecondary;
}

template <class Data>
void EncodeWith(const Data& data, TArray<char16_t>* code, void (*write)(CBitWriter*, const Data&)) {
    ASSERT_TEXT(code, "code");
    TArray<uint8_t> bytes;
    CBitWriter writer;
    writer.SetTarget(&bytes);
    write(&writer, data);
    // Without the flush a last partial byte would be missing from bytes. The smallest skill
    // template has 94 bits, so it takes 12 bytes and 16 characters.
    writer.Flush();
    AccountTemplateBitsToCode(code, bytes);
}

// The record is all zeros unless the code is a valid template of its kind.
template <class Data>
bool DecodeWith(const char16_t* code, Data* data, uint32_t* error,
                bool (*read)(Data*, CBitReader*)) {
    ASSERT_TEXT(code, "code");
    ASSERT_TEXT(error, "error");
    *error = ACCOUNT_TEMPLATE_ERROR_NONE;
    memset(data, 0, sizeof(*data));
    TArray<uint8_t> bytes;
    AccountTemplateCodeToBits(&bytes, code);
    CBitReader reader;
    reader.SetSourceArray(bytes);
    if (read(data, &reader))
        return true;
    // The readers store fields before they judge them, so a failed read can leave a half-filled
    // record that has to be wiped.
    memset(data, 0, sizeof(*data));
    *error = ACCOUNT_TEMPLATE_ERROR_INVALID;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Bit streams

void AccountTemplateWriteSkill(CBitWriter* writer, const AccountTemplateDataSkill& data) {
    ASSERT_TEXT(writer, "writer");
    writer->Write(TYPE_BITS, TYPE_SKILL);
    writer->Write(VERSION_BITS, VERSION);

    uint32_t most = data.profPrimary > data.profSecondary ? data.profPrimary : data.profSecondary;
    unsigned bits = BitsOf(most ? most : 1);
    // Codes 0 to 3 stand for widths of 4, 6, 8 and 10 bits, shared by both professions. Profession
    // 10 needs 4 bits and gives code 0; a value of 5 or 6 bits would give code 1, and one of 7
    // bits code 2.
    unsigned profCode = bits < 5 ? 0 : (bits - 3) / 2;
    ASSERT_TEXT(profCode < 4, "bitCountEncoding < 4");
    writer->Write(PROF_WIDTH_BITS, profCode);
    ASSERT_TEXT(data.profPrimary < CHAR_PROFESSIONS, "data.profPrimary < CHAR_PROFESSIONS");
    ASSERT_TEXT(data.profSecondary < CHAR_PROFESSIONS, "data.profSecondary < CHAR_PROFESSIONS");
    writer->Write(4 + 2 * profCode, data.profPrimary);
    writer->Write(4 + 2 * profCode, data.profSecondary);

    // The bound is strict, so at most 11 of the 12 entries can be used; the reader applies the
    // same limit.
    ASSERT_TEXT(data.attribCount < ACCOUNT_TEMPLATE_ATTRIBS,
                "data.attribCount < arrsize(data.attrib)");
    writer->Write(COUNT_BITS, data.attribCount);
    uint32_t largest = 1;
    for (uint32_t i = 0; i < data.attribCount; ++i)
        largest = data.attrib[i] > largest ? data.attrib[i] : largest;
    bits = BitsOf(largest);
    // The id width is 4 plus this code. A largest id of 20 has 5 significant bits, giving code 1
    // and 5-bit ids; ids up to 15 keep the 4-bit minimum.
    unsigned attribCode = bits >= 5 ? bits - 4 : 0;
    ASSERT_TEXT(attribCode < 16, "bitCountEncoding < 16");
    writer->Write(WIDTH_BITS, attribCode);
    for (uint32_t i = 0; i < data.attribCount; ++i) {
        ASSERT_TEXT(data.attrib[i] < CHAR_ATTRIBS, "data.attrib[index] < CHAR_ATTRIBS");
        ASSERT_TEXT(data.attribValue[i] <= ACCOUNT_TEMPLATE_ATTRIB_RANK_MAX,
                    "data.attribValue[index] <= 12");
        writer->Write(attribCode + 4, data.attrib[i]);
        writer->Write(RANK_BITS, data.attribValue[i]);
    }

    largest = 1;
    for (uint32_t skill : data.skill)
        largest = skill > largest ? skill : largest;
    bits = BitsOf(largest);
    // Skill ids take at least 8 bits. A largest id of 200 gives code 0; 1000 has 10 significant
    // bits and gives code 2, so all eight slots are written with 10 bits.
    unsigned skillCode = bits >= 9 ? bits - 8 : 0;
    ASSERT_TEXT(skillCode < 16, "bitCountEncoding < 16");
    writer->Write(WIDTH_BITS, skillCode);
    for (uint32_t skill : data.skill) {
        ASSERT_TEXT(skill < SKILLS, "data.skill[index] < SKILLS");
        writer->Write(skillCode + 8, skill);
    }
}

void AccountTemplateWriteEquip(CBitWriter* writer, const AccountTemplateDataEquip& data) {
    ASSERT_TEXT(writer, "writer");
    ASSERT_TEXT(data.itemCount <= ACCOUNT_TEMPLATE_ITEMS, "data.itemCount <= arrsize(data.item)");
    writer->Write(TYPE_BITS, TYPE_EQUIP);
    writer->Write(VERSION_BITS, VERSION);
    // These widths follow the size of the item tables, not the items in this template. The reader
    // takes them from the stream, so it can also read codes written with other widths.
    const unsigned itemBits = BitsOf(ITEM_PVP_ITEM_COUNT + 1);
    const unsigned unlockBits = BitsOf(ITEM_PVP_UNLOCK_COUNT + 1);
    static_assert(ITEM_PVP_ITEM_COUNT + 1 < (1u << 15) && ITEM_PVP_UNLOCK_COUNT + 1 < (1u << 15),
                  "widths fit their 4-bit codes");
    writer->Write(WIDTH_BITS, itemBits);
    writer->Write(WIDTH_BITS, unlockBits);
    writer->Write(ITEM_COUNT_BITS, data.itemCount);
    for (uint32_t i = 0; i < data.itemCount; ++i) {
        const AccountTemplateItem& item = data.item[i];
        ASSERT_TEXT(item.unlockCount <= ACCOUNT_TEMPLATE_UNLOCKS, "item.unlockCount <= 3");
        writer->Write(ITEM_SLOT_BITS, item.slot);
        writer->Write(itemBits, item.pvpItemIndex);
        writer->Write(UNLOCK_COUNT_BITS, item.unlockCount);
        writer->Write(COLOR_BITS, item.color);
        for (uint32_t j = 0; j < item.unlockCount; ++j)
            writer->Write(unlockBits, item.unlockId[j]);
    }
}

bool AccountTemplateReadSkillBody(CBitReader* reader, AccountTemplateDataSkill* data) {
    ASSERT_TEXT(reader, "reader");
    ASSERT_TEXT(data, "data");
    unsigned profBits = 4 + 2 * reader->Read(PROF_WIDTH_BITS);
    data->profPrimary = reader->Read(profBits);
    data->profSecondary = reader->Read(profBits);
    // A failed check only clears valid and reading goes on; the && chains then keep later table
    // lookups from running. Primary 0 is refused, while secondary 0 means none.
    bool valid = data->profPrimary >= 1 && data->profPrimary < CHAR_PROFESSIONS &&
                 data->profSecondary < CHAR_PROFESSIONS;

    data->attribCount = reader->Read(COUNT_BITS);
    valid = valid && data->attribCount < ACCOUNT_TEMPLATE_ATTRIBS;
    unsigned attribBits = reader->Read(WIDTH_BITS) + 4;
    // The 4-bit count can be as high as 15, so the loop is capped at the array size even though
    // such a count has already failed the template.
    uint32_t entries =
        data->attribCount < ACCOUNT_TEMPLATE_ATTRIBS ? data->attribCount : ACCOUNT_TEMPLATE_ATTRIBS;
    for (uint32_t i = 0; i < entries; ++i) {
        data->attrib[i] = reader->Read(attribBits);
        data->attribValue[i] = reader->Read(RANK_BITS);
        // The order matters: AttribFits looks the id up, so it must come after the CHAR_ATTRIBS
        // test.
        valid = valid && data->attribValue[i] <= ACCOUNT_TEMPLATE_ATTRIB_RANK_MAX &&
                data->attrib[i] < CHAR_ATTRIBS && AttribFits(*data, data->attrib[i]);
    }

    unsigned skillBits = reader->Read(WIDTH_BITS) + 8;
    for (uint32_t& skill : data->skill) {
        skill = reader->Read(skillBits);
        valid = valid && SkillFits(*data, skill);
    }
    // Reads past the end give 0, which passes as an empty skill slot, so only HasError tells a
    // cut-off code from a complete one.
    return valid && !reader->HasError();
}

bool AccountTemplateReadEquipBody(CBitReader* reader, AccountTemplateDataEquip* data) {
    ASSERT_TEXT(reader, "reader");
    ASSERT_TEXT(data, "data");
    unsigned itemBits = reader->Read(WIDTH_BITS);
    unsigned unlockBits = reader->Read(WIDTH_BITS);
    data->itemCount = reader->Read(ITEM_COUNT_BITS);
    bool valid = data->itemCount <= ACCOUNT_TEMPLATE_ITEMS;
    for (uint32_t i = 0; i < data->itemCount && i < ACCOUNT_TEMPLATE_ITEMS; ++i) {
        AccountTemplateItem& item = data->item[i];
        item.slot = reader->Read(ITEM_SLOT_BITS);
        item.pvpItemIndex = reader->Read(itemBits);
        item.unlockCount = reader->Read(UNLOCK_COUNT_BITS);
        item.color = reader->Read(COLOR_BITS);
        valid = valid && item.pvpItemIndex < ITEM_PVP_ITEM_COUNT &&
                item.slot < ACCOUNT_TEMPLATE_ITEM_SLOTS &&
                item.unlockCount <= ACCOUNT_TEMPLATE_UNLOCKS &&
                item.color < ACCOUNT_TEMPLATE_COLORS && item.color != 1;
        // unlockCount comes from a 2-bit field, so it is at most 3 and stays within unlockId even
        // when the item has already failed a check.
        for (uint32_t j = 0; j < item.unlockCount; ++j) {
            item.unlockId[j] = reader->Read(unlockBits);
            valid = valid && item.unlockId[j] < ITEM_PVP_UNLOCK_COUNT;
        }
    }
    return valid && !reader->HasError();
}

bool AccountTemplateReadSkill(AccountTemplateDataSkill* data, CBitReader* reader) {
    uint32_t type;
    // Headers 0 to 13 all pass, 1 included: the caller has chosen the kind, so only the versioned
    // type of the other kind is turned away.
    if (!ReadHeader(reader, &type) || type == TYPE_EQUIP)
        return false;
    return AccountTemplateReadSkillBody(reader, data);
}

bool AccountTemplateReadEquip(AccountTemplateDataEquip* data, CBitReader* reader) {
    uint32_t type;
    if (!ReadHeader(reader, &type) || type == TYPE_SKILL)
        return false;
    return AccountTemplateReadEquipBody(reader, data);
}

uint32_t AccountTemplateReadAny(CBitReader* reader, AccountTemplateDataSkill* skillData,
                                AccountTemplateDataEquip* equipData) {
    ASSERT_TEXT(skillData, "skillData");
    ASSERT_TEXT(equipData, "equipData");
    uint32_t type;
    if (!ReadHeader(reader, &type))
        return ACCOUNT_TEMPLATE_READ_INVALID;
    // Only the record of the matching kind is written. It is not cleared first as in DecodeWith,
    // so after an invalid result it may hold part of a template.
    if (type == TYPE_EQUIP || type == TYPE_UNVERSIONED_EQUIP)
        return AccountTemplateReadEquipBody(reader, equipData) ? ACCOUNT_TEMPLATE_READ_EQUIP
                                                               : ACCOUNT_TEMPLATE_READ_INVALID;
    return AccountTemplateReadSkillBody(reader, skillData) ? ACCOUNT_TEMPLATE_READ_SKILL
                                                           : ACCOUNT_TEMPLATE_READ_INVALID;
}

// ---------------------------------------------------------------------------
// Code text

void AccountTemplateCodeToBits(TArray<uint8_t>* target, const char16_t* text) {
    ASSERT_TEXT(target, "target");
    ASSERT_TEXT(text, "text");
    CBitWriter writer;
    writer.SetTarget(target);
    for (; *text; ++text) {
        int value = Base64ValueOf(*text);
        if (value < 0)
            break;
        writer.Write(6, uint32_t(value));
    }
    writer.Flush();
}

void AccountTemplateBitsToCode(TArray<char16_t>* text, const TArray<uint8_t>& bytes) {
    ASSERT_TEXT(text, "text");
    // Rounds up to whole characters: 1 byte gives 13 / 6 = 2, 3 bytes give 29 / 6 = 4, and no
    // bytes give 0, leaving just the terminator.
    const unsigned chars = (8 * bytes.Count() + 5) / 6;
    text->SetCount(chars + 1);
    CBitReader reader;
    reader.SetSourceArray(bytes);
    // The last read runs past the end by the padding bits, which read as 0.
    for (unsigned i = 0; i < chars; ++i)
        (*text)[i] = char16_t(Base64CharOf(reader.Read(6)));
    (*text)[chars] = 0;
}

void AccountTemplateEncodeSkill(const AccountTemplateDataSkill& data, TArray<char16_t>* code) {
    EncodeWith(data, code, AccountTemplateWriteSkill);
}

void AccountTemplateEncodeEquip(const AccountTemplateDataEquip& data, TArray<char16_t>* code) {
    EncodeWith(data, code, AccountTemplateWriteEquip);
}

bool AccountTemplateDecodeSkill(const char16_t* code, AccountTemplateDataSkill* skillData,
                                uint32_t* error) {
    ASSERT_TEXT(skillData, "skillData");
    return DecodeWith(code, skillData, error, AccountTemplateReadSkill);
}

bool AccountTemplateDecodeEquip(const char16_t* code, AccountTemplateDataEquip* equipData,
                                uint32_t* error) {
    ASSERT_TEXT(equipData, "equipData");
    return DecodeWith(code, equipData, error, AccountTemplateReadEquip);
}

// ---------------------------------------------------------------------------
// Secondary profession

bool AccountTemplateUsesSecondary(const AccountTemplateDataSkill& data) {
    // Without this exit, a skill row with profession 0 would match a secondary of 0 and count as a
    // use.
    if (!data.profSecondary)
        return false;
    // The record may be unchecked, so the count is capped here and ids outside the tables are
    // passed over instead of looked up.
    uint32_t entries =
        data.attribCount < ACCOUNT_TEMPLATE_ATTRIBS ? data.attribCount : ACCOUNT_TEMPLATE_ATTRIBS;
    for (uint32_t i = entries; i-- > 0;) {
        if (data.attrib[i] < CHAR_ATTRIBS &&
            ConstAttribGetProfession(data.attrib[i]) == data.profSecondary)
            return true;
    }
    for (uint32_t i = ACCOUNT_TEMPLATE_SKILLS; i-- > 0;) {
        if (data.skill[i] < SKILLS &&
            ConstSkillGetData(data.skill[i])->profession == data.profSecondary)
            return true;
    }
    return false;
}

void AccountTemplateClearUnusedSecondary(AccountTemplateDataSkill* data) {
    ASSERT_TEXT(data, "data");
    // Clearing it cannot make a valid template invalid, since no attribute or skill in it relied
    // on that profession.
    if (!AccountTemplateUsesSecondary(*data))
        data->profSecondary = 0;
}
