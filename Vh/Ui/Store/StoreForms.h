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

// The login form "CreateLogin": the login name, the password twice (edit
// password mode), two further texts and a check box, with an error panel
// (children 11 to 13) shown for each failing check; every change notifies
// the parent STORE_NOTIFY_CLICK with p1 1 when all checks pass, else 0.
// STORE_FORM_MSG_COLLECT (p2 the record) writes the fields; the copies of
// the password it read are wiped.
uint32_t StoreLoginFormProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
