/*
 * Turns file times and second counts into coded strings by splitting the value, choosing names or
 * digit strings, and handing them to TextEncodeFormat under numbered slots. The functions that
 * take a file time go through Split first and return the TEXTSTRS text when it fails. Those that
 * take seconds use integer division or TimeToUnit instead, so they have no such early exit. Day,
 * month and unit names come from generated tables of text ids. No state is kept here between
 * calls.
 */
#include "Vh/Const/ConstTime.h"

#include "Base/Os/Clock.h"
#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/Const.h"

struct ConstMonthName {
    uint32_t longTextId;
    uint32_t shortTextId;
};

#include "Vh/Const/Gen/ConstTimeData.inc"

// The month table has 13 rows because months 1 to 12 index it unshifted; the asserts on month keep
// row 0 out of use. Days of the week count from 0, so seven rows are enough.
static_assert(arrsize(s_dayStr) == 7 && arrsize(s_monthStr) == 13 &&
                  arrsize(s_unitStrs) == TIME_UNITS,
              "time text counts");

// Splits a time; logs and returns false when the system cannot.
static bool Split(uint64_t fileTime, bool universal, ExeTimeFields* fields) {
    if (ExeTimeSplitFileTime(fileTime, universal, fields))
        return true;
    LogMsg(LOG_ERROR, "Const: time %llu cannot be shown as a date",
           static_cast<unsigned long long>(fileTime));
    return false;
}

namespace {

// A number as a two-digit (or longer) string parameter.
struct TwoDigits {
    // The largest uint32_t has ten digits, which with the terminator take 11 of the 12 units, so
    // neither format used here cuts a value short.
    char16_t text[12];
    explicit TwoDigits(uint32_t value, const char16_t* format = u"%02u") {
        StrPrintf(text, arrsize(text), format, value);
    }
};

}  // namespace

const char16_t* ConstTimeFormatDate(uint64_t fileTime) {
    ExeTimeFields fields;
    if (!Split(fileTime, false, &fields))
        return TextEncodeId(TEXTSTRS);
    const uint32_t month = fields.month;
    const uint32_t dayOfWeek = fields.dayOfWeek;
    ASSERT(month);
    ASSERT(month < arrsize(s_monthStr));
    ASSERT(dayOfWeek < arrsize(s_dayStr));
    const char16_t* dayName = TextEncodeId(s_dayStr[dayOfWeek]);
    const char16_t* monthName = TextEncodeId(s_monthStr[month].longTextId);
    return TextEncodeFormat(CONST_TEXT_DATE_LONG,
                            {TextCoded(10, dayName), TextNum(2, fields.day),
                             TextCoded(12, monthName), TextNum(4, fields.year)});
}

const char16_t* ConstTimeFormatShortDate(uint64_t fileTime, bool form) {
    ExeTimeFields fields;
    if (!Split(fileTime, false, &fields))
        return TextEncodeId(TEXTSTRS);
    return TextEncodeFormat(
        form ? CONST_TEXT_DATE_NUMERIC : CONST_TEXT_DATE_NUMERIC_ALT,
        {TextNum(2, fields.day), TextNum(3, fields.month), TextNum(4, fields.year)});
}

// 3725 seconds give hours 1, minutes 125 / 60 = 2 and seconds 5, passed as 01, 02 and 05; 59
// seconds take the shorter form with 00 and 59. Hours do not wrap at a day: 360000 seconds give
// 100, which %02u prints in full.
const char16_t* ConstTimeFormatDuration(uint32_t seconds) {
    const uint32_t hours = seconds / 3600;
    const TwoDigits minutes(seconds % 3600 / 60), secs(seconds % 60);
    if (!hours)
        return TextEncodeFormat(CONST_TEXT_DURATION_MS,
                                {TextStr(8, minutes.text), TextStr(9, secs.text)});
    const TwoDigits hoursText(hours);
    return TextEncodeFormat(
        CONST_TEXT_DURATION_HMS,
        {TextStr(7, hoursText.text), TextStr(8, minutes.text), TextStr(9, secs.text)});
}

const char16_t* ConstTimeFormatElapsedDesc(const TimeUnitValue& simpleElapsedDesc) {
    ASSERT_TEXT(simpleElapsedDesc.unit < arrsize(s_unitStrs),
                "simpleElapsedDesc.timeUnit < arrsize(s_unitStrs)");
    const char16_t* unitName = TextEncodeId(s_unitStrs[simpleElapsedDesc.unit]);
    return TextEncodeFormat(CONST_TEXT_ELAPSED,
                            {TextNum(1, simpleElapsedDesc.value), TextCoded(10, unitName)});
}

const char16_t* ConstTimeFormatElapsed(uint32_t seconds) {
    TimeUnitValue value;
    TimeToUnit(seconds, &value);
    return ConstTimeFormatElapsedDesc(value);
}

// Left-over seconds are dropped, not rounded: 5459 gives 1 hour and 30 minutes. Zero hours are
// still passed to the text, unlike in ConstTimeFormatDuration.
const char16_t* ConstTimeFormatHoursMinutes(uint32_t seconds) {
    const char16_t* hoursWord = TextEncodeId(CONST_TEXT_HOURS_WORD);
    const char16_t* minutesWord = TextEncodeId(CONST_TEXT_MINUTES_WORD);
    return TextEncodeFormat(CONST_TEXT_HOURS_MINUTES,
                            {TextNum(1, seconds / 3600), TextCoded(10, hoursWord),
                             TextNum(2, seconds % 3600 / 60), TextCoded(11, minutesWord)});
}

const char16_t* ConstTimeGetMonthName(uint32_t month, bool longName) {
    ASSERT(month);
    ASSERT(month < arrsize(s_monthStr));
    return TextEncodeId(longName ? s_monthStr[month].longTextId : s_monthStr[month].shortTextId);
}

const char16_t* ConstTimeFormatClock(uint64_t fileTime, uint32_t flags) {
    const bool use24 = flags & CONST_CLOCK_24_HOUR;
    const bool showAmPm = flags & CONST_CLOCK_SHOW_AM_PM;
    ASSERT(!showAmPm || !use24);
    ExeTimeFields fields;
    if (!Split(fileTime, flags & CONST_CLOCK_UNIVERSAL, &fields))
        return TextEncodeId(TEXTSTRS);
    uint32_t hour = fields.hour;
    if (!use24) {
        // Midnight and noon both reduce to 0 and are shown as 12; hour 13 gives 1 and hour 23
        // gives 11.
        hour %= 12;
        if (!hour)
            hour = 12;
    }
    const TwoDigits hourText(hour, (flags & CONST_CLOCK_TWO_DIGIT_HOURS) ? u"%02u" : u"%u");
    const TwoDigits minuteText(fields.minute);
    // Tests the unreduced fields.hour, since the 12-hour value no longer tells morning from
    // afternoon.
    const char16_t* amPm = TextEncodeId(fields.hour < 12 ? CONST_TEXT_AM : CONST_TEXT_PM);
    return TextEncodeFormat(
        showAmPm ? CONST_TEXT_CLOCK_AM_PM : CONST_TEXT_CLOCK,
        {TextStr(7, hourText.text), TextStr(8, minuteText.text), TextCoded(12, amPm)});
}
