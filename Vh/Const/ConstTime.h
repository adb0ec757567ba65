// Date and time texts: coded long and numeric dates, durations, elapsed
// times in their largest unit, hours and minutes, month names and clock
// times. Times are file times (100-ns units since 1601) shown in local time
// unless a clock flag asks for universal time.
//
// Invariants:
// - Every result is a coded string in the calling thread's text scratch
//   buffer (see Engine/Text/Text.h).
// - A time the system cannot split into calendar fields gives the empty
//   text and a logged error, never an assertion.
#pragma once

#include "Base/Rtl/Time.h"

#include <cstdint>

// Text ids of the time texts.
constexpr uint32_t CONST_TEXT_DATE_LONG = 1631;
constexpr uint32_t CONST_TEXT_DATE_NUMERIC = 1630;
constexpr uint32_t CONST_TEXT_DATE_NUMERIC_ALT = 61774;
constexpr uint32_t CONST_TEXT_AM = 1632;
constexpr uint32_t CONST_TEXT_PM = 1633;
constexpr uint32_t CONST_TEXT_CLOCK_AM_PM = 1634;
constexpr uint32_t CONST_TEXT_CLOCK = 100275;
constexpr uint32_t CONST_TEXT_ELAPSED = 1635;
constexpr uint32_t CONST_TEXT_MINUTES_WORD = 1637;
constexpr uint32_t CONST_TEXT_HOURS_WORD = 1638;
constexpr uint32_t CONST_TEXT_DURATION_HMS = 31895;
constexpr uint32_t CONST_TEXT_DURATION_MS = 31896;
constexpr uint32_t CONST_TEXT_HOURS_MINUTES = 59835;

// Clock flags.
constexpr uint32_t CONST_CLOCK_24_HOUR = 1;
constexpr uint32_t CONST_CLOCK_SHOW_AM_PM = 2;
constexpr uint32_t CONST_CLOCK_TWO_DIGIT_HOURS = 4;
constexpr uint32_t CONST_CLOCK_UNIVERSAL = 8;

const char16_t* ConstTimeFormatDate(uint64_t fileTime);
// Numeric date: day, month, year; `form` picks the first of two forms.
const char16_t* ConstTimeFormatShortDate(uint64_t fileTime, bool form);
// Hours (left out when zero), minutes and seconds, two digits each.
const char16_t* ConstTimeFormatDuration(uint32_t seconds);
const char16_t* ConstTimeFormatElapsedDesc(const TimeUnitValue& simpleElapsedDesc);
// The count of the largest unit that fits, with the unit's name.
const char16_t* ConstTimeFormatElapsed(uint32_t seconds);
const char16_t* ConstTimeFormatHoursMinutes(uint32_t seconds);
// Month 1..12.
const char16_t* ConstTimeGetMonthName(uint32_t month, bool longName);
// CONST_CLOCK_* flags; 24-hour and AM/PM together are a programming error.
const char16_t* ConstTimeFormatClock(uint64_t fileTime, uint32_t flags);
