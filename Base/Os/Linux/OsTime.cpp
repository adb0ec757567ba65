// Calendar time and the counter. See Base/Os/OsTime.h.
#include "Base/Os/OsTime.h"

#include "Base/Os/Clock.h"
#include "Base/Rtl/Assert.h"

#include <langinfo.h>
#include <locale.h>
#include <clocale>
#include <cstring>
#include <ctime>

namespace {

// Converts between calendar fields and 64-bit times counted in 100 ns units from the start of
// 1601, and scales counter ticks to milliseconds or microseconds. The two breakdown calls share
// Split and differ only in UTC or local time; OsTimeFromDesc goes the other way and reads its
// fields as UTC. The clock format comes from scanning a strftime pattern that the locale supplies.
// Nothing here keeps state between calls.
constexpr int64_t EPOCH_1601_TO_1970 = 11644473600;
constexpr uint32_t FIRST_YEAR = 1601;
constexpr uint32_t LAST_YEAR = 30827;

bool IsLeap(uint32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table directly. February 2000 has 29 days through
// the 400-year rule, February 1900 has 28.
uint32_t DaysInMonth(uint32_t year, uint32_t month) {
    static const uint8_t DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : DAYS[month - 1];
}

bool Split(uint64_t fileTime, bool universal, OsTimeDesc* desc) {
    ASSERT_TEXT(desc, "desc");
    // Cleared before anything can fail, so a false return leaves every field zero.
    std::memset(desc, 0, sizeof(*desc));
    // Drops the fraction of a second, then moves the epoch: a fileTime of 116444736000000000 gives
    // 11644473600 seconds, hence time_t 0.
    time_t seconds = time_t(int64_t(fileTime / 10000000) - EPOCH_1601_TO_1970);
    struct tm fields;
    if (!(universal ? gmtime_r(&seconds, &fields) : localtime_r(&seconds, &fields)))
        return false;
    int64_t year = int64_t(fields.tm_year) + 1900;
    if (year < FIRST_YEAR || year > LAST_YEAR)
        return false;
    desc->year = uint32_t(year);
    desc->month = uint32_t(fields.tm_mon + 1);
    desc->day = uint32_t(fields.tm_mday);
    desc->dayOfWeek = uint32_t(fields.tm_wday);
    desc->hour = uint32_t(fields.tm_hour);
    desc->minute = uint32_t(fields.tm_min);
    // A leap second may arrive as 60; it becomes 59 because OsTimeFromDesc rejects anything
    // higher.
    desc->second = uint32_t(fields.tm_sec > 59 ? 59 : fields.tm_sec);
    return true;
}

}  // namespace

uint64_t OsTimeFromDayMinute(uint32_t packed) {
    // The low 16 bits count days and the high 16 bits minutes, both added to OS_TIME_1900. For
    // 0x00010002 that is 2 days and 1 minute: 1728000000000 + 600000000 units.
    return uint64_t(packed & 0xffff) * 864000000000ull + uint64_t(packed >> 16) * 600000000ull +
           OS_TIME_1900;
}

bool OsTimeGetDesc(uint64_t fileTime, OsTimeDesc* desc) {
    return Split(fileTime, true, desc);
}

bool OsTimeGetLocalDesc(uint64_t fileTime, OsTimeDesc* desc) {
    return Split(fileTime, false, desc);
}

uint64_t OsTimeFromDesc(const OsTimeDesc& desc) {
    // The month is checked before DaysInMonth runs, which keeps its table index in range.
    // dayOfWeek is not examined. Invalid fields return 0, the same value as midnight on 1 January
    // 1601.
    if (desc.year < FIRST_YEAR || desc.year > LAST_YEAR || desc.month < 1 || desc.month > 12 ||
        desc.day < 1 || desc.day > DaysInMonth(desc.year, desc.month) || desc.hour > 23 ||
        desc.minute > 59 || desc.second > 59)
        return 0;
    struct tm fields = {};
    fields.tm_year = int(desc.year) - 1900;
    fields.tm_mon = int(desc.month) - 1;
    fields.tm_mday = int(desc.day);
    fields.tm_hour = int(desc.hour);
    fields.tm_min = int(desc.minute);
    fields.tm_sec = int(desc.second);
    time_t seconds = timegm(&fields);
    int64_t since1601 = int64_t(seconds) + EPOCH_1601_TO_1970;
    if (since1601 < 0)
        return 0;
    return uint64_t(since1601) * 10000000ull;
}

// Reduces a time pattern to flag bits. "%H:%M:%S" gives 24-hour with two digits; "%-I:%M %p" gives
// only the AM/PM bit, as '-' turns the padding off.
uint32_t OsTimeClockFormatFromPattern(const char* format) {
    ASSERT_TEXT(format, "format");
    bool hour24 = false, hour12 = false, twoDigits = false, marker = false;
    for (const char* p = format; *p; ++p) {
        if (*p != '%' || !p[1])
            continue;
        ++p;
        // glibc's flags ('-' no padding, '_' blank padding, '0') and the
        // E and O modifiers may stand between '%' and the conversion.
        bool unpadded = false;
        while (*p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#' || *p == 'E' ||
               *p == 'O') {
            unpadded |= *p == '-' || *p == '_';
            ++p;
        }
        switch (*p) {
            case 'H':
                hour24 = true;
                twoDigits |= !unpadded;
                break;
            case 'k':
                hour24 = true;
                break;
            case 'I':
                hour12 = true;
                twoDigits |= !unpadded;
                break;
            case 'l':
                hour12 = true;
                break;
            case 'p':
            case 'P':
                marker = true;
                break;
            case 'r':
                hour12 = marker = twoDigits = true;
                break;
            case 'R':
            case 'T':
                hour24 = twoDigits = true;
                break;
            case '\0':
                // The pattern ended after a flag. Stepping back lets the loop's increment land on
                // the terminator instead of running past it.
                --p;
                break;
            default:
                break;
        }
    }
    uint32_t bits = twoDigits ? OS_CLOCK_TWO_DIGIT_HOURS : 0;
    // A 24-hour conversion wins over a marker or a 12-hour one in the same pattern.
    if (hour24)
        return bits | OS_CLOCK_24_HOUR;
    if (hour12 && marker)
        bits |= OS_CLOCK_AM_PM;
    return bits;
}

uint32_t OsTimeGetClockFormat() {
    locale_t locale = newlocale(LC_TIME_MASK, "", nullptr);
    if (!locale)
        locale = newlocale(LC_TIME_MASK, "C", nullptr);
    if (!locale)
        return OS_CLOCK_24_HOUR | OS_CLOCK_TWO_DIGIT_HOURS;
    // The string belongs to the locale object, so it is parsed before freelocale.
    uint32_t bits = OsTimeClockFormatFromPattern(nl_langinfo_l(T_FMT, locale));
    freelocale(locale);
    return bits;
}

uint64_t OsTimeGetTicks() {
    return ExeTimeGetCounter();
}

uint64_t OsTimeTicksScale(uint64_t ticks, uint64_t frequency, uint64_t unitsPerSecond) {
    ASSERT_TEXT(frequency, "frequency");
    // The product needs 128 bits: at 1 GHz, ticks times 1000000 would overflow 64 bits after about
    // five hours. The quotient is truncated.
    return static_cast<uint64_t>((static_cast<unsigned __int128>(ticks) * unitsPerSecond) /
                                 frequency);
}

uint64_t OsTimeTicksToMs(uint64_t ticks) {
    return OsTimeTicksScale(ticks, ExeTimeGetCounterFrequency(), 1000);
}

uint64_t OsTimeTicksToUs(uint64_t ticks) {
    return OsTimeTicksScale(ticks, ExeTimeGetCounterFrequency(), 1000000);
}
