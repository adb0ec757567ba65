// The checks and the shared record of the store's account forms (the
// registration form "CreateNew" and the login form "CreateLogin"), apart
// from their controls so that each check is tested on its inputs:
// - StoreRegistrationChecks / StoreLoginChecks: the bits of the checks that
//   pass (all: STORE_REGISTRATION_CHECKS_ALL, STORE_LOGIN_CHECKS_ALL); the
//   form shows the error panel of every clear bit and tells the store root
//   whether all pass.
// - StoreFillRegistrationRecord: the 1428-byte record both forms fill,
//   little-endian, texts UTF-16 cut to their field and terminated, markup
//   characters left out. The caller wipes the record after use
//   (StoreWipeRecord); it holds the password and is never logged.
//
// Dates: a birth date counts only when it exists in the calendar (29
// February in leap years only); the age is whole years up to today.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>
#include <string>

constexpr uint32_t STORE_RECORD_BYTES = 1428;
constexpr uint32_t STORE_REGISTRATION_CHECKS_ALL = 0x1f;
constexpr uint32_t STORE_LOGIN_CHECKS_ALL = 0x7;
constexpr uint32_t STORE_MIN_AGE = 13;
constexpr uint32_t STORE_FIRST_BIRTH_YEAR = 1900;
// The country code of the list's first entry (none chosen), the United
// States and the state code that asks for a province.
constexpr char STORE_COUNTRY_NONE[] = "__";
constexpr char STORE_COUNTRY_US[] = "US";
constexpr char STORE_STATE_OTHER[] = "Ot";

struct StoreDate {
    uint32_t year;
    uint32_t month;  // 1..12, 0 not chosen
    uint32_t day;    // 1..31, 0 not chosen
};

struct StoreRegistrationFields {
    std::u16string firstName, lastName;
    std::u16string address1, address2, city, postalCode, province;
    std::u16string phone, email;
    std::string country;  // two letters, "__" none
    std::string state;    // two letters
    StoreDate birth{};
    bool checkBox = false;
};

struct StoreLoginFields {
    std::u16string loginName, password, passwordAgain, field5, field6;
    bool checkBox = false;
};

bool StoreDateExists(const StoreDate& date);
// Whole years from birth to today (0 when birth is after today).
uint32_t StoreAgeOn(const StoreDate& birth, const StoreDate& today);
// The last year the birth year list offers.
uint32_t StoreLastBirthYear(const StoreDate& today);

// The province edit shows for the United States with state "Ot" only; the
// state list for the United States only.
bool StoreProvinceShown(const std::string& country, const std::string& state);
bool StoreStateListShown(const std::string& country);

// The phone number with every character but digits and " ()+-/Xx\" taken
// out.
std::u16string StoreFilterPhone(const std::u16string& phone);

uint32_t StoreRegistrationChecks(const StoreRegistrationFields& fields, const StoreDate& today);
uint32_t StoreLoginChecks(const StoreLoginFields& fields);

// Writes the fields into the record (which the store root zeroed); either
// form's fields may be missing.
void StoreFillRegistrationRecord(const StoreRegistrationFields* registration,
                                 const StoreLoginFields* login, uint8_t record[STORE_RECORD_BYTES]);
// Zeroes the record so that no password stays in memory.
void StoreWipeRecord(uint8_t record[STORE_RECORD_BYTES]);

// Today's date on the user's calendar: the local date of the program's
// clock, or what the procedure installed by StoreSetTodayProc answers (a
// test seam; null puts the clock back).
using StoreTodayProc = StoreDate (*)();
void StoreSetTodayProc(StoreTodayProc proc);
StoreDate StoreToday();

// The order of the country and state drop lists: the codes of
// STORE_REGION_FIRST_CODES first in their order, then the rest by name,
// letter case ignored. True when entry A belongs after entry B.
constexpr const char* STORE_REGION_FIRST_CODES[] = {"__", "CA", "FR", "DE", "IT", "ES", "GB", "US"};
bool StoreRegionAfter(const char* codeA, const char16_t* nameA, const char* codeB,
                      const char16_t* nameB);

// The registration form "CreateNew": names, birth date, address with the
// country and state lists, phone and e-mail (children below), with an
// error panel (children 23 to 27, one per check bit) shown for each failing
// check; every change notifies the parent STORE_NOTIFY_CLICK with p1 1 when
// all checks pass, else 0. The state list and its label show for the
// United States only, the province edit for its state "Ot" only. The lists
// are filled again in a new language, their choices kept.
// STORE_FORM_MSG_COLLECT (p2 the record) writes the fields.
constexpr uint32_t STORE_REG_CHILD_COUNTRY = 1;
constexpr uint32_t STORE_REG_CHILD_MONTH = 2;
constexpr uint32_t STORE_REG_CHILD_DAY = 3;
constexpr uint32_t STORE_REG_CHILD_YEAR = 4;
constexpr uint32_t STORE_REG_CHILD_STATE = 5;
constexpr uint32_t STORE_REG_CHILD_CHECK_BOX = 6;  // a radio button, read as the check box
constexpr uint32_t STORE_REG_CHILD_FIRST_NAME = 8;
constexpr uint32_t STORE_REG_CHILD_LAST_NAME = 9;
constexpr uint32_t STORE_REG_CHILD_ADDRESS1 = 10;
constexpr uint32_t STORE_REG_CHILD_ADDRESS2 = 11;
constexpr uint32_t STORE_REG_CHILD_CITY = 12;
constexpr uint32_t STORE_REG_CHILD_POSTAL_CODE = 13;
constexpr uint32_t STORE_REG_CHILD_PROVINCE = 14;
constexpr uint32_t STORE_REG_CHILD_PHONE = 15;
constexpr uint32_t STORE_REG_CHILD_EMAIL = 16;
constexpr uint32_t STORE_REG_CHILD_STATE_LABEL = 22;
constexpr uint32_t STORE_REG_CHILD_FIRST_ERROR = 23;
// The data word of the country list's first entry ("__", none chosen); the
// other entries carry their row of the country or state table, the date
// lists their month, day or year.
constexpr uint32_t STORE_REG_COUNTRY_NONE = 0xffff;
constexpr float STORE_REG_LIST_HEIGHT = 160;
uint32_t StoreRegistrationFormProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The login form "CreateLogin": the login name, the password twice (edit
// password mode), two further texts and a check box, with an error panel
// (children 11 to 13) shown for each failing check; every change notifies
// the parent STORE_NOTIFY_CLICK with p1 1 when all checks pass, else 0.
// STORE_FORM_MSG_COLLECT (p2 the record) writes the fields; the copies of
// the password it read are wiped.
uint32_t StoreLoginFormProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
