// The account forms' checks and record (see StoreForms.h).
#include "Vh/Ui/Store/StoreForms.h"

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Net/GameLib/NameRules.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>

namespace {

// Record offsets and text fields (characters, terminator included; the
// two-letter codes take three).
constexpr uint32_t kBirthYear = 0, kBirthMonth = 4, kBirthDay = 8, kCheckBox = 12;
// The last word of the record: 1424 + 4 = 1428, which is STORE_RECORD_BYTES.
constexpr uint32_t kLoginCheckBox = 1424;
// The offset counts bytes and chars counts UTF-16 units, so a field covers 2 * chars bytes:
// kLoginName runs from 16 to 16 + 72 = 88, where kPassword starts. A longer field would run into
// its neighbour.
struct TextField {
    uint32_t offset;
    uint32_t chars;
};
constexpr TextField kLoginName{16, 36}, kPassword{88, 16}, kField5{120, 256}, kField6{632, 32};
constexpr TextField kFirstName{696, 28}, kLastName{752, 28}, kAddress1{808, 32}, kAddress2{872, 32},
    kCity{936, 28}, kState{992, 3}, kProvince{1056, 32}, kCountry{1120, 3}, kPostalCode{1232, 12},
    kPhone{1256, 20}, kEmail{1296, 64};
// The same length as kEmail, so an address that passes the check (at most 63 characters) is not
// cut in the record.
constexpr uint32_t kEmailChars = 64;

// By the century rule 1900 has no 29 February, while 2000, divisible by 400, has one.
bool IsLeap(uint32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool IsLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Folds A to Z only; other characters compare as they stand.
char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

// Shifts fix the byte order whatever the machine's own is: 1990 (0x7c6) is stored as c6 07 00 00.
void PutWord(uint8_t* record, uint32_t offset, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i)
        record[offset + i] = uint8_t(value >> (8 * i));
}

// The text cut to the field (its terminator kept), markup characters left
// out, little-endian UTF-16. The record was zeroed: the rest stays 0.
void PutText(uint8_t* record, const TextField& field, const std::u16string& text) {
    // Counts characters written, not read, so one that is left out neither leaves a gap nor uses
    // up room: "a<b" is stored as "ab".
    uint32_t at = 0;
    for (char16_t c : text) {
        // Keeps the last unit for the terminator: a field of 3 takes two characters, one of 16
        // takes 15.
        if (at + 1 >= field.chars)
            break;
        if (c == u'<' || c == u'>' || c == 0)
            continue;
        record[field.offset + 2 * at] = uint8_t(c);
        record[field.offset + 2 * at + 1] = uint8_t(c >> 8);
        ++at;
    }
    record[field.offset + 2 * at] = 0;
    record[field.offset + 2 * at + 1] = 0;
}

// Widens each byte to one character without decoding, which is enough for ASCII codes.
void PutText(uint8_t* record, const TextField& field, const std::string& text) {
    PutText(record, field, std::u16string(text.begin(), text.end()));
}

}  // namespace

bool StoreDateExists(const StoreDate& date) {
    static constexpr uint32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be tested before it indexes kDays: an unchosen 0 would wrap to a huge index.
    if (date.month < 1 || date.month > 12 || date.day < 1)
        return false;
    const uint32_t days = kDays[date.month - 1] + (date.month == 2 && IsLeap(date.year) ? 1 : 0);
    return date.day <= days;
}

// Born on 15 June 2000, a person is 13 - 1 = 12 on 14 June 2013 and 13 the day after. A birthday
// on 29 February counts from 1 March in other years.
uint32_t StoreAgeOn(const StoreDate& birth, const StoreDate& today) {
    // The years are unsigned, so the subtraction below would wrap for a birth in a later year.
    if (today.year < birth.year)
        return 0;
    uint32_t years = today.year - birth.year;
    // Less one while this year's birthday has not come yet.
    if (today.month < birth.month || (today.month == birth.month && today.day < birth.day))
        years = years ? years - 1 : 0;
    return years;
}

// For 2024 this gives 2011. Somebody born late in that year may still be too young, which
// StoreRegistrationChecks settles by the full date.
uint32_t StoreLastBirthYear(const StoreDate& today) {
    return today.year >= STORE_FIRST_BIRTH_YEAR + STORE_MIN_AGE ? today.year - STORE_MIN_AGE
                                                                : STORE_FIRST_BIRTH_YEAR;
}

namespace {
StoreTodayProc s_storeTodayProc = nullptr;
}  // namespace

void StoreSetTodayProc(StoreTodayProc proc) {
    s_storeTodayProc = proc;
}

StoreDate StoreToday() {
    if (s_storeTodayProc)
        return s_storeTodayProc();
    OsTimeDesc desc{};
    // Without a local time the date falls back to the first birth year, on which nobody reaches
    // STORE_MIN_AGE, so the birth date check fails.
    if (!OsTimeGetLocalDesc(TimeGetFileTime(), &desc))
        return {STORE_FIRST_BIRTH_YEAR, 1, 1};
    return {desc.year, desc.month, desc.day};
}

bool StoreRegionAfter(const char* codeA, const char16_t* nameA, const char* codeB,
                      const char16_t* nameB) {
    // The place in the list, or the list's size for a null code or one not listed: "CA" gives 1,
    // "US" 7, the rest 8 and so come last.
    auto rank = [](const char* code) {
        const auto* at = std::find_if(
            std::begin(STORE_REGION_FIRST_CODES), std::end(STORE_REGION_FIRST_CODES),
            [code](const char* first) { return code && std::strcmp(first, code) == 0; });
        return uint32_t(at - std::begin(STORE_REGION_FIRST_CODES));
    };
    const uint32_t a = rank(codeA), b = rank(codeB);
    if (a != b)
        return a > b;
    // Equal ranks inside the list mean the same code, so neither entry belongs after the other.
    if (a < std::size(STORE_REGION_FIRST_CODES))
        return false;
    return StrCmpI(nameA ? nameA : u"", nameB ? nameB : u"") > 0;
}

bool StoreStateListShown(const std::string& country) {
    return country == STORE_COUNTRY_US;
}

bool StoreProvinceShown(const std::string& country, const std::string& state) {
    return country == STORE_COUNTRY_US && state == STORE_STATE_OTHER;
}

std::u16string StoreFilterPhone(const std::u16string& phone) {
    std::u16string out;
    for (char16_t c : phone)
        if ((c >= u'0' && c <= u'9') ||
            std::u16string_view(u" ()+-/Xx\\").find(c) != std::u16string_view::npos)
            out += c;
    return out;
}

// Bits: 0x1 names, 0x2 birth date and age, 0x4 address, 0x8 phone, 0x10 e-mail. The second address
// line and the check box are not tested.
uint32_t StoreRegistrationChecks(const StoreRegistrationFields& f, const StoreDate& today) {
    uint32_t checks = 0;
    if (!f.firstName.empty() && !f.lastName.empty())
        checks |= 0x1;
    if (f.birth.year >= STORE_FIRST_BIRTH_YEAR && StoreDateExists(f.birth) &&
        StoreAgeOn(f.birth, today) >= STORE_MIN_AGE)
        checks |= 0x2;
    // A hidden province edit counts as filled in, or the address could not pass outside state
    // "Ot".
    const bool province = !StoreProvinceShown(f.country, f.state) || !f.province.empty();
    if (!f.address1.empty() && !f.postalCode.empty() && !f.city.empty() && province &&
        f.country.size() == 2 && f.country != STORE_COUNTRY_NONE)
        checks |= 0x4;
    // Only digits count towards the nine: "12-34 56-78" has eight and fails.
    if (std::count_if(f.phone.begin(), f.phone.end(),
                      [](char16_t c) { return c >= u'0' && c <= u'9'; }) >= 9)
        checks |= 0x8;
    char16_t checked[kEmailChars];
    // The length is tested first so that text and terminator fit the buffer. Only the result is
    // used; the record takes the text as entered.
    if (f.email.size() < kEmailChars &&
        ValidateEmail(checked, f.email.c_str(), kEmailChars, 0) == NAME_RESULT_OK)
        checks |= 0x10;
    return checks;
}

uint32_t StoreLoginChecks(const StoreLoginFields& f) {
    uint32_t checks = 0;
    if (f.loginName.size() >= 5 && IsLetter(f.loginName[0]))
        checks |= 0x1;
    const std::u16string& p = f.password;
    // Looks at no more than the first 16 characters, and min keeps a shorter password from being
    // read past its end.
    const bool otherThanLetter = std::any_of(p.begin(), p.begin() + std::min<size_t>(p.size(), 16),
                                             [](char16_t c) { return !IsLetter(c); });
    // The sizes must match first, because std::equal reads as many characters from the second text
    // as the first one has. ASCII letter case is ignored.
    const bool same = p.size() == f.passwordAgain.size() &&
                      std::equal(p.begin(), p.end(), f.passwordAgain.begin(),
                                 [](char16_t a, char16_t b) { return Lower(a) == Lower(b); });
    if (p.size() >= 8 && IsLetter(p[0]) && otherThanLetter && same)
        checks |= 0x2;
    if (f.field5.size() >= 3 && !f.field6.empty())
        checks |= 0x4;
    return checks;
}

// The two forms write separate ranges of the record, so they may fill it in separate calls; a null
// pointer leaves that form's bytes as they were.
void StoreFillRegistrationRecord(const StoreRegistrationFields* r, const StoreLoginFields* l,
                                 uint8_t record[STORE_RECORD_BYTES]) {
    if (r) {
        PutWord(record, kBirthYear, r->birth.year);
        PutWord(record, kBirthMonth, r->birth.month);
        PutWord(record, kBirthDay, r->birth.day);
        PutWord(record, kCheckBox, r->checkBox ? 1 : 0);
        PutText(record, kFirstName, r->firstName);
        PutText(record, kLastName, r->lastName);
        PutText(record, kAddress1, r->address1);
        PutText(record, kAddress2, r->address2);
        PutText(record, kCity, r->city);
        // The chosen state for the United States, else "Ot".
        PutText(record, kState,
                std::string(r->country == STORE_COUNTRY_US ? r->state : STORE_STATE_OTHER));
        // A province typed before the choice changed is still in the fields but no longer shown,
        // so it is kept out of the record.
        PutText(record, kProvince,
                StoreProvinceShown(r->country, r->state) ? r->province : std::u16string());
        PutText(record, kCountry, r->country);
        PutText(record, kPostalCode, r->postalCode);
        PutText(record, kPhone, r->phone);
        PutText(record, kEmail, r->email);
    }
    if (l) {
        PutText(record, kLoginName, l->loginName);
        PutText(record, kPassword, l->password);
        PutText(record, kField5, l->field5);
        PutText(record, kField6, l->field6);
        PutWord(record, kLoginCheckBox, l->checkBox ? 1 : 0);
    }
}

void StoreWipeRecord(uint8_t record[STORE_RECORD_BYTES]) {
    // Through a volatile pointer, so that the wipe is never left out.
    volatile uint8_t* bytes = record;
    for (uint32_t i = 0; i < STORE_RECORD_BYTES; ++i)
        bytes[i] = 0;
}
