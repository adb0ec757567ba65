// The account forms' checks on tables of inputs, and the record they fill.
#include "Vh/Ui/Store/StoreForms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The baseline that passes every registration check, so a row that changes one thing shows the
// effect of that change alone.
StoreRegistrationFields Complete() {
    StoreRegistrationFields f;
    f.firstName = u"Ada";
    f.lastName = u"Lovelace";
    f.address1 = u"1 Main Street";
    f.city = u"Springfield";
    f.postalCode = u"12345";
    f.country = "US";
    f.state = "CA";
    f.phone = u"+1 (555) 010-9999";
    f.email = u"ada@example.org";
    f.birth = {1990, 6, 15};
    return f;
}

// Reads up to chars UTF-16 units, low byte first, and stops at the first zero unit. A result of
// full length therefore means that the field had no terminator.
std::u16string TextAt(const uint8_t* record, uint32_t offset, uint32_t chars) {
    std::u16string out;
    for (uint32_t i = 0; i < chars; ++i) {
        const char16_t c = char16_t(record[offset + 2 * i] | record[offset + 2 * i + 1] << 8);
        if (!c)
            break;
        out += c;
    }
    return out;
}

// Reads a 32-bit word, low byte first. The top byte is made unsigned before its shift, because as
// a plain int a value from 0x80 up would run into the sign bit.
uint32_t WordAt(const uint8_t* record, uint32_t offset) {
    return record[offset] | record[offset + 1] << 8 | record[offset + 2] << 16 |
           uint32_t(record[offset + 3]) << 24;
}

}  // namespace

// Each row breaks one thing of a complete form: the failing bit (its error
// panel shows) and whether all checks pass.
TEST(StoreForms, RegistrationChecksByField) {
    // A fixed day keeps the age rows independent of the clock: 13 years before it is 18 December
    // 2013.
    const StoreDate today{2026, 12, 18};
    struct Row {
        const char* what;
        void (*change)(StoreRegistrationFields&);
        // The bits group the fields: 0x1 the names, 0x2 the birth date, 0x4 the address, 0x8 the
        // phone, 0x10 the e-mail. Zero means that the form passes.
        uint32_t failing;
    };
    const Row rows[] = {
        {"complete", [](StoreRegistrationFields&) {}, 0},
        {"no first name", [](StoreRegistrationFields& f) { f.firstName.clear(); }, 0x1},
        {"no last name", [](StoreRegistrationFields& f) { f.lastName.clear(); }, 0x1},
        {"12 years 364 days",
         [](StoreRegistrationFields& f) {
             // The 13th birthday falls on 19 December 2026, one day after today.
             f.birth = {2013, 12, 19};
         },
         0x2},
        {"13 years exactly",
         [](StoreRegistrationFields& f) {
             f.birth = {2013, 12, 18};
         },
         0},
        {"no day chosen", [](StoreRegistrationFields& f) { f.birth.day = 0; }, 0x2},
        {"no month chosen", [](StoreRegistrationFields& f) { f.birth.month = 0; }, 0x2},
        {"31 April",
         [](StoreRegistrationFields& f) {
             f.birth = {1990, 4, 31};
         },
         0x2},
        {"29 February 2001",
         [](StoreRegistrationFields& f) {
             f.birth = {2001, 2, 29};
         },
         0x2},
        {"29 February 2000",
         [](StoreRegistrationFields& f) {
             f.birth = {2000, 2, 29};
         },
         0},
        {"29 February 1900",
         [](StoreRegistrationFields& f) {
             // 1900 divides by 100 but not by 400, so it is no leap year, while 2000 above is one.
             f.birth = {1900, 2, 29};
         },
         0x2},
        {"before 1900",
         [](StoreRegistrationFields& f) {
             // A real calendar date, refused for its year alone.
             f.birth = {1899, 1, 1};
         },
         0x2},
        {"no address", [](StoreRegistrationFields& f) { f.address1.clear(); }, 0x4},
        {"no city", [](StoreRegistrationFields& f) { f.city.clear(); }, 0x4},
        {"no postal code", [](StoreRegistrationFields& f) { f.postalCode.clear(); }, 0x4},
        {"no country", [](StoreRegistrationFields& f) { f.country = "__"; }, 0x4},
        {"state Ot without province", [](StoreRegistrationFields& f) { f.state = "Ot"; }, 0x4},
        {"state Ot with province",
         [](StoreRegistrationFields& f) {
             f.state = "Ot";
             f.province = u"Guam";
         },
         0},
        {"Ot outside the US needs none",
         [](StoreRegistrationFields& f) {
             // The province stays empty here and the form still passes, since only the United
             // States asks for it.
             f.country = "FR";
             f.state = "Ot";
         },
         0},
        {"8 digits", [](StoreRegistrationFields& f) { f.phone = u"(555) 12-345"; }, 0x8},
        {"9 digits", [](StoreRegistrationFields& f) { f.phone = u"555 123 456"; }, 0},
        {"e-mail without @", [](StoreRegistrationFields& f) { f.email = u"ada.example.org"; },
         0x10},
        {"e-mail without .", [](StoreRegistrationFields& f) { f.email = u"ada@example"; }, 0x10},
        {"e-mail with a bad character",
         [](StoreRegistrationFields& f) { f.email = u"a da@example.org"; }, 0x10},
        {"e-mail too long",
         [](StoreRegistrationFields& f) { f.email = std::u16string(70, u'a') + u"@b.org"; }, 0x10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from a fresh form, so no change carries over to the next.
        StoreRegistrationFields f = Complete();
        row.change(f);
        const uint32_t checks = StoreRegistrationChecks(f, today);
        // A set bit in checks means passed. With only 0x4 missing, the inversion sets 0x4 and the
        // unused high bits, and the mask leaves 0x4.
        EXPECT_EQ(~checks & STORE_REGISTRATION_CHECKS_ALL, row.failing);
        // Compares without the mask, so a stray bit outside the known checks would fail here.
        EXPECT_EQ(checks == STORE_REGISTRATION_CHECKS_ALL, row.failing == 0);
    }
    // 2026 - 13 = 2013: the year is offered although its last days, from 19 December on, still
    // fail the age check.
    EXPECT_EQ(StoreLastBirthYear(today), 2013u);
}

TEST(StoreForms, LoginChecksByField) {
    struct Row {
        const char16_t* login;
        const char16_t* password;
        const char16_t* again;
        const char16_t* field5;
        const char16_t* field6;
        uint32_t failing;
    };
    // The rows sit on the limits. A login needs 5 characters and no leading digit. A password
    // needs 8 to 16 characters (7 and 17 fail), a digit, but not in first place, and a repetition
    // that is equal when letter case is ignored. The fifth field needs 3 characters and the sixth
    // must not be empty; both share bit 0x4.
    const Row rows[] = {
        {u"Alice", u"secret12", u"SECRET12", u"abc", u"x", 0},
        {u"Alic", u"secret12", u"secret12", u"abc", u"x", 0x1},
        {u"1lice", u"secret12", u"secret12", u"abc", u"x", 0x1},
        {u"Alice", u"secret12", u"secret13", u"abc", u"x", 0x2},
        {u"Alice", u"secret1", u"secret1", u"abc", u"x", 0x2},
        {u"Alice", u"1secret2", u"1secret2", u"abc", u"x", 0x2},
        {u"Alice", u"secretsecret", u"secretsecret", u"abc", u"x", 0x2},
        {u"Alice", u"abcdefghijklmnop1", u"abcdefghijklmnop1", u"abc", u"x", 0x2},
        {u"Alice", u"abcdefghijklmno1", u"abcdefghijklmno1", u"abc", u"x", 0},
        {u"Alice", u"secret12", u"secret12", u"ab", u"x", 0x4},
        {u"Alice", u"secret12", u"secret12", u"abc", u"", 0x4},
    };
    for (const Row& row : rows) {
        // Narrows each UTF-16 unit to a char, which suits these ASCII passwords.
        SCOPED_TRACE(std::string(row.password,
                                 row.password + std::char_traits<char16_t>::length(row.password)));
        StoreLoginFields f{row.login, row.password, row.again, row.field5, row.field6};
        EXPECT_EQ(~StoreLoginChecks(f) & STORE_LOGIN_CHECKS_ALL, row.failing);
    }
}

TEST(StoreForms, PhoneFilterAndFieldVisibility) {
    // Letters other than x and the angle brackets drop out, while digits, spaces, signs and the
    // backslash (one character, escaped in the source) stay.
    EXPECT_EQ(StoreFilterPhone(u"+1 (555) 010-99/99 x12\\a<b>c"), u"+1 (555) 010-99/99 x12\\");
    EXPECT_EQ(StoreFilterPhone(u"X9"), u"X9");
    EXPECT_TRUE(StoreStateListShown("US"));
    EXPECT_FALSE(StoreStateListShown("CA"));
    EXPECT_TRUE(StoreProvinceShown("US", "Ot"));
    EXPECT_FALSE(StoreProvinceShown("US", "NY"));
    // The state "Ot" is not enough by itself; the country must be the United States as well.
    EXPECT_FALSE(StoreProvinceShown("GB", "Ot"));
}

// Every field at its offset, texts cut to their size with the terminator,
// markup characters left out, the state "Ot" outside the United States,
// the province only while shown; the wipe leaves nothing.
TEST(StoreForms, TheRecordLayoutFromTheFields) {
    StoreRegistrationFields r = Complete();
    r.firstName = u"A<b>da";
    r.address2 = std::u16string(40, u'z');
    // The state is still "CA", so this province counts as hidden and must not reach the record.
    r.province = u"Hidden";
    r.checkBox = true;
    StoreLoginFields l{u"Alice", u"secret12", u"secret12", u"abc", u"x", true};
    uint8_t record[STORE_RECORD_BYTES] = {};
    StoreFillRegistrationRecord(&r, &l, record);
    EXPECT_EQ(WordAt(record, 0), 1990u);
    EXPECT_EQ(WordAt(record, 4), 6u);
    EXPECT_EQ(WordAt(record, 8), 15u);
    EXPECT_EQ(WordAt(record, 12), 1u);
    // The sizes are in UTF-16 units and the offsets in bytes, so a field ends at offset + 2 *
    // size: 16 + 2 * 36 = 88, where the password starts, and 88 + 2 * 16 = 120, where the next
    // text starts.
    EXPECT_EQ(TextAt(record, 16, 36), u"Alice");
    EXPECT_EQ(TextAt(record, 88, 16), u"secret12");
    EXPECT_EQ(TextAt(record, 120, 256), u"abc");
    EXPECT_EQ(TextAt(record, 632, 32), u"x");
    // Only the brackets go; the b between them stays.
    EXPECT_EQ(TextAt(record, 696, 28), u"Abda");
    EXPECT_EQ(TextAt(record, 752, 28), u"Lovelace");
    EXPECT_EQ(TextAt(record, 808, 32), u"1 Main Street");
    EXPECT_EQ(TextAt(record, 872, 32), std::u16string(31, u'z')) << "cut, terminated";
    // The field's last unit, index 31, lies at byte 2 * 31 = 62 and holds the terminator.
    EXPECT_EQ(record[872 + 62], 0);
    EXPECT_EQ(TextAt(record, 936, 28), u"Springfield");
    EXPECT_EQ(TextAt(record, 992, 3), u"CA");
    EXPECT_EQ(TextAt(record, 1056, 32), u"") << "hidden province";
    EXPECT_EQ(TextAt(record, 1120, 3), u"US");
    // The mask keeps the low two bytes, one UTF-16 unit, so this checks for an empty text.
    EXPECT_EQ(WordAt(record, 1176) & 0xffff, 0u);
    EXPECT_EQ(TextAt(record, 1232, 12), u"12345");
    EXPECT_EQ(TextAt(record, 1256, 20), u"+1 (555) 010-9999");
    EXPECT_EQ(TextAt(record, 1296, 64), u"ada@example.org");
    EXPECT_EQ(WordAt(record, 1424), 1u);

    r.country = "DE";
    uint8_t other[STORE_RECORD_BYTES] = {};
    StoreFillRegistrationRecord(&r, nullptr, other);
    // The form's state is still "CA"; the country alone turns it into "Ot".
    EXPECT_EQ(TextAt(other, 992, 3), u"Ot");
    EXPECT_EQ(TextAt(other, 88, 16), u"") << "no login form, no password";
    r.country = "US";
    r.state = "Ot";
    // The same buffer is filled again, now with the country and state that show the province.
    StoreFillRegistrationRecord(&r, nullptr, other);
    EXPECT_EQ(TextAt(other, 1056, 32), u"Hidden") << "shown province";

    StoreWipeRecord(record);
    // Compares the whole record, including the bytes between the fields that no check above reads.
    EXPECT_EQ(std::vector<uint8_t>(record, record + STORE_RECORD_BYTES),
              std::vector<uint8_t>(STORE_RECORD_BYTES, 0));
}

// The region lists' order: the leading codes in their own order whatever
// the names, then the names with letter case ignored.
TEST(StoreForms, RegionOrder) {
    struct Row {
        const char* codeA;
        const char16_t* nameA;
        const char* codeB;
        const char16_t* nameB;
        // True when entry A belongs behind entry B.
        bool after;
    };
    // The leading codes beat the names: "GB" stays before "US" although Zzz follows Aaa, and "AF"
    // comes after both. With letter case counted, "afghanistan" would land behind "Albania", as
    // lowercase letters have the higher codes. Equal names give false, so a sort that swaps only
    // on true leaves them in place. A null code ranks as a non-leading one, behind "__".
    const Row rows[] = {
        {"US", u"Aaa", "GB", u"Zzz", true},
        {"GB", u"Zzz", "US", u"Aaa", false},
        {"__", u"Zzz", "CA", u"Aaa", false},
        {"AF", u"Aaa", "US", u"Zzz", true},
        {"AF", u"afghanistan", "AL", u"Albania", false},
        {"AL", u"Albania", "AF", u"afghanistan", true},
        {"AL", u"ALBANIA", "AX", u"albania", false},  // equal names keep their order
        {nullptr, u"Aaa", "__", u"Zzz", true},
    };
    // The message replaces a null first code with a word, because a null char pointer must not be
    // streamed.
    for (const Row& row : rows)
        EXPECT_EQ(StoreRegionAfter(row.codeA, row.nameA, row.codeB, row.nameB), row.after)
            << (row.codeA ? row.codeA : "null") << " after " << row.codeB;
}
