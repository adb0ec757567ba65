// Strings and text conversion (see Str.h for the rules every call keeps).
//
// Each operation is written once as a template over the character type and
// exposed as a narrow and a wide overload. The formatter is our own so that
// the width rule of %s/%S and the integer sizes are the same on every
// platform; only floating-point conversions are handed to the C library, in
// the "C" locale, one number at a time.
#include "Base/Rtl/Str.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

#include <locale.h>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ---------------------------------------------------------------------------
// Character helpers

template <class C>
inline C FoldAscii(C ch) {
    // Letters outside A-Z, accented ones included, pass through unchanged. The case-blind compares
    // and searches and the lowering copies below therefore fold ASCII and nothing else.
    return (ch >= C('A') && ch <= C('Z')) ? C(ch + ('a' - 'A')) : ch;
}

// The value compared by StrCmp: narrow characters are signed bytes, wide
// ones unsigned units.
inline int CmpValue(char ch) {
    // The cast fixes the order on platforms where plain char is unsigned. Byte 0xC3 counts as -61,
    // so in narrow text it sorts before 'a' (97), while the wide overload places U+00C3 after it.
    return static_cast<signed char>(ch);
}
inline int CmpValue(char16_t ch) {
    return ch;
}

template <class C>
inline bool IsBlank(C ch) {
    // The range '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return,
    // the set isspace accepts in the "C" locale together with the space.
    return ch == C(' ') || (ch >= C('\t') && ch <= C('\r'));
}

// Digit value in bases up to 36, or 99 for anything else.
template <class C>
inline unsigned DigitValue(C ch) {
    // Going through the unsigned type keeps bytes of 0x80 and above from turning into negative
    // values, so they fall through to 99.
    unsigned u = static_cast<std::make_unsigned_t<C>>(ch);
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'Z')
        return u - 'A' + 10;
    // 99 is larger than the highest base (36), so a loop that tests DigitValue(ch) < base ends at
    // the terminator and at foreign characters without a separate check.
    return 99;
}

// True when ch (not the terminator) is one of the characters of set.
template <class C, class S>
inline bool InSet(const S* set, C ch) {
    if (!set || !ch)
        return false;
    // Both sides are compared as unsigned values because C and S may differ: HexToBytes looks up
    // wide text characters in a narrow separator list.
    unsigned u = static_cast<std::make_unsigned_t<C>>(ch);
    for (; *set; ++set) {
        if (static_cast<std::make_unsigned_t<S>>(*set) == u)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// UTF-8 (a surrogate pair is one 4-byte sequence; a lone surrogate unit is
// its own 3-byte sequence)

inline bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Units of src at *src taken by one UTF-8 sequence: 2 for a surrogate pair
// (when `more` allows the second unit), else 1.
inline unsigned Utf8Step(const char16_t* src, uint64_t more) {
    // src[1] is read only after src[0] proved to be a high surrogate and so not the terminator. In
    // terminated text a caller can thus pass 2 for `more` without knowing the length.
    return more > 1 && IsHighSurrogate(src[0]) && IsLowSurrogate(src[1]) ? 2 : 1;
}

// Sizes for one unit outside a pair; a lone surrogate counts 3. Utf8Size depends on these limits
// matching the branches of Utf8Encode.
inline unsigned Utf8Units(char16_t unit) {
    return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
}

// The bytes of one sequence: `units` is 1, or 2 for a surrogate pair.
inline unsigned Utf8Encode(const char16_t* src, unsigned units, char out[4]) {
    if (units == 2) {
        // Each surrogate carries 10 bits of the value above 0x10000. D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, which is written as F0 9F 98 80.
        uint32_t cp = 0x10000 + ((uint32_t(src[0]) - 0xD800) << 10) + (uint32_t(src[1]) - 0xDC00);
        out[0] = char(0xF0 | (cp >> 18));
        out[1] = char(0x80 | ((cp >> 12) & 0x3F));
        out[2] = char(0x80 | ((cp >> 6) & 0x3F));
        out[3] = char(0x80 | (cp & 0x3F));
        return 4;
    }
    char16_t unit = src[0];
    if (unit < 0x80) {
        out[0] = char(unit);
        return 1;
    }
    if (unit < 0x800) {
        out[0] = char(0xC0 | (unit >> 6));
        out[1] = char(0x80 | (unit & 0x3F));
        return 2;
    }
    // Units from 0x800 up take 4 + 6 + 6 bits: U+20AC becomes E2 82 AC. Lone surrogates come this
    // way too, and Utf8Decode turns such a sequence back into the same unit.
    out[0] = char(0xE0 | (unit >> 12));
    out[1] = char(0x80 | ((unit >> 6) & 0x3F));
    out[2] = char(0x80 | (unit & 0x3F));
    return 3;
}

// STOP leaves *pos where it was; the other three results move it forward by at least one byte, so
// a loop that runs until STOP comes to an end.
enum EUtf8Step { UTF8_STOP, UTF8_SKIPPED, UTF8_UNIT, UTF8_PAIR };
constexpr char16_t UTF8_REPLACEMENT = 0xFFFD;  // stands for bytes that are no UTF-8

// Decodes one sequence at src[*pos] into units[0] (UTF8_UNIT) or a surrogate
// pair units[0..1] (UTF8_PAIR), reading no byte at or after `limit` and none
// after a 0 byte. Only the shortest form of a character is accepted: an
// invalid byte (a lone continuation byte, C0, C1, F5-FF, or a lead whose
// sequence is overlong or beyond U+10FFFF) is skipped by itself, and a lead
// whose sequence breaks off is skipped with the continuation bytes that
// fitted it (the maximal subpart, one replacement character's worth);
// decoding goes on with the byte after them. A 3-byte surrogate decodes to
// its unit. A sequence cut by the limit or a 0 byte stops.
EUtf8Step Utf8Decode(const char* src, size_t* pos, size_t limit, char16_t units[2]) {
    size_t i = *pos;
    // The limit is tested before the byte is read, so text given with a byte count needs no
    // terminator.
    if (i >= limit || !src[i])
        return UTF8_STOP;
    unsigned lead = static_cast<unsigned char>(src[i]);
    if (lead < 0x80) {
        *pos = i + 1;
        units[0] = char16_t(lead);
        return UTF8_UNIT;
    }
    uint32_t value;
    unsigned follow;
    // Narrowing this one range is enough to reject overlong forms and values past U+10FFFF, so no
    // check of the finished value is needed.
    unsigned low = 0x80, high = 0xBF;  // the range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        value = lead & 0x1F;
        follow = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        value = lead & 0x0F;
        follow = 2;
        // After E0 a second byte below A0 would encode a value under 0x800, which has a shorter
        // form. In the same way F0 needs at least 90 (U+10000), and F4 at most 8F (U+10FFFF).
        if (lead == 0xE0)
            low = 0xA0;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        value = lead & 0x07;
        follow = 3;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        *pos = i + 1;
        return UTF8_SKIPPED;
    }
    size_t j = i + 1;
    // The narrowed range holds for the first continuation byte alone; the loop step resets it to
    // 80-BF for the rest.
    for (; follow; --follow, ++j, low = 0x80, high = 0xBF) {
        if (j >= limit || !src[j])
            return UTF8_STOP;
        unsigned b = static_cast<unsigned char>(src[j]);
        // *pos goes to the byte that did not fit, which is then decoded afresh. E2 82 41 skips two
        // bytes and yields 'A' next; E0 80 skips just E0, and the 80 is skipped by the following
        // call.
        if (b < low || b > high) {
            *pos = j;
            return UTF8_SKIPPED;
        }
        value = (value << 6) | (b & 0x3F);
    }
    *pos = j;
    // The reverse of Utf8Encode: 0x1F600 less 0x10000 is 0xF600, whose upper 10 bits (0x3D) give
    // D83D and lower 10 bits (0x200) give DE00.
    if (value >= 0x10000) {
        value -= 0x10000;
        units[0] = char16_t(0xD800 | (value >> 10));
        units[1] = char16_t(0xDC00 | (value & 0x3FF));
        return UTF8_PAIR;
    }
    units[0] = char16_t(value);
    return UTF8_UNIT;
}

// ---------------------------------------------------------------------------
// Formatter

// Numbers are written and read in the "C" locale whatever the process locale.
locale_t CLocale() {
    // Created on first use and kept for the rest of the run. newlocale returns 0 on failure, and
    // both users then fall back to the locale in force.
    static locale_t s_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return s_locale;
}

// Receives the formatted characters: stores the first `cap` of them and
// counts all, so a caller learns the full length in one pass.
template <class C>
class CFmtOut {
public:
    // `cap` leaves out the terminator: the callers pass one less than their room and write the 0
    // themselves, because this class adds none.
    CFmtOut(C* buffer, size_t cap) : m_buffer(buffer), m_cap(cap) {}
    void Put(C ch) {
        if (m_total < m_cap)
            m_buffer[m_total] = ch;
        ++m_total;
    }
    void Fill(C ch, uint64_t count) {
        // The loop is bounded by the room left, not by the count. A width of 2000000000 into a
        // 64-character buffer stores at most what fits and adds the rest to the total by
        // arithmetic.
        uint64_t room = m_total < m_cap ? m_cap - m_total : 0;
        uint64_t stored = count < room ? count : room;
        for (uint64_t i = 0; i < stored; ++i)
            m_buffer[m_total + i] = ch;
        m_total += count;
    }
    uint64_t Total() const {
        return m_total;
    }
    size_t Stored() const {
        // The number of characters really in the buffer, which is where the terminator belongs
        // after a cut.
        return m_total < m_cap ? size_t(m_total) : m_cap;
    }

private:
    C* m_buffer;
    size_t m_cap;
    // 64 bits wide, so that one field of up to about INT_MAX characters can be added before
    // FormatCore checks the total, without wrapping.
    uint64_t m_total = 0;
};

// A va_list wrapped so it can be handed around by pointer on every ABI.
struct VaArgs {
    // On some ABIs va_list is an array type and decays when passed as a parameter. With the
    // struct, the Read functions and FormatFloat all advance the same argument list.
    va_list ap;
};

// Sizes of the argument to fetch from the list. DEFAULT and 32 both read an int; LONG_DOUBLE
// matters to the floating conversions and is mapped to 64 for integers.
enum EFmtSize {
    FMT_SIZE_DEFAULT,
    FMT_SIZE_CHAR,
    FMT_SIZE_SHORT,
    FMT_SIZE_32,
    FMT_SIZE_64,
    FMT_SIZE_LONG_DOUBLE
};
// Kept apart from the integer size because a prefix is parsed before its conversion is known: h
// and l set both, w sets just this one.
enum EFmtWidth { FMT_WIDTH_DEFAULT, FMT_WIDTH_NARROW, FMT_WIDTH_WIDE };

// One parsed conversion. A width of 0 is the same as none, but a precision of 0 differs from -1:
// it prints no digits for the integer 0 and no characters of a string.
struct FmtSpec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    uint64_t width = 0;
    int64_t precision = -1;  // -1: none
    EFmtSize size = FMT_SIZE_DEFAULT;
    EFmtWidth charWidth = FMT_WIDTH_DEFAULT;
};

// Width and precision beyond this make the text longer than any result can
// report; the formatter fails.
constexpr uint64_t FMT_MAX_FIELD = INT_MAX;
// Floating conversions ask the C library for at most this many digits after
// the point; more than this only pads with digits of no meaning.
constexpr int64_t FMT_MAX_FLOAT_PRECISION = 1024;

// Writes prefix, `zeros` zero characters and body, padded to the field width.
template <class C>
void EmitField(CFmtOut<C>& out, const FmtSpec& spec, const char* prefix, size_t prefixLen,
               uint64_t zeros, const char* body, size_t bodyLen, bool zeroPadAllowed) {
    // With "%+06d" and 42 the prefix is "+" and the body "42": length 3, pad 3. The pad is moved
    // into `zeros`, giving "+00042", so the sign stays ahead of the zeros.
    uint64_t length = prefixLen + zeros + bodyLen;
    uint64_t pad = spec.width > length ? spec.width - length : 0;
    // The '-' flag wins over '0': zeros added on the right would change the number shown.
    if (pad && !spec.left && spec.zero && zeroPadAllowed) {
        zeros += pad;
        pad = 0;
    }
    // At most one of the two space fills has an effect, and pad is already 0 when it was turned
    // into zeros.
    if (!spec.left)
        out.Fill(C(' '), pad);
    for (size_t i = 0; i < prefixLen; ++i)
        out.Put(C(static_cast<unsigned char>(prefix[i])));
    out.Fill(C('0'), zeros);
    for (size_t i = 0; i < bodyLen; ++i)
        out.Put(C(static_cast<unsigned char>(body[i])));
    if (spec.left)
        out.Fill(C(' '), pad);
}

template <class C>
void FormatInteger(CFmtOut<C>& out, const FmtSpec& spec, char conv, uint64_t magnitude,
                   bool negative) {
    unsigned base = 10;
    const char* digitSet = "0123456789abcdef";
    if (conv == 'o')
        base = 8;
    else if (conv == 'x')
        base = 16;
    else if (conv == 'X') {
        base = 16;
        digitSet = "0123456789ABCDEF";
    }
    // The longest case is a 64-bit value in octal, 22 digits, so 24 are enough. Zeros asked for by
    // the precision are not stored here but passed on as a count.
    char digits[24];
    size_t count = 0;
    // Zero with an explicit precision of 0 yields no digits, as in C. Without a precision the
    // do-while writes the single "0".
    if (magnitude || spec.precision != 0) {
        char reversed[24];
        do {
            reversed[count++] = digitSet[magnitude % base];
            magnitude /= base;
        } while (magnitude);
        for (size_t i = 0; i < count; ++i)
            digits[i] = reversed[count - 1 - i];
    }
    uint64_t precision = spec.precision < 0 ? 1 : uint64_t(spec.precision);
    // "%.5d" with 42 has two digits and so gets three zeros: "00042". A precision smaller than the
    // digit count cuts nothing.
    uint64_t zeros = precision > count ? precision - count : 0;

    char prefix[2];
    size_t prefixLen = 0;
    if (conv == 'd' || conv == 'i') {
        if (negative)
            prefix[prefixLen++] = '-';
        else if (spec.plus)
            prefix[prefixLen++] = '+';
        else if (spec.space)
            prefix[prefixLen++] = ' ';
    } else if (spec.alt) {
        // '#' makes octal text begin with a 0, adding one only if neither the precision nor the
        // number supplies it: 8 becomes "010". With "%#.0o" and 0 there are no digits, and this
        // zero is the whole text.
        if (conv == 'o' && !zeros && (!count || digits[0] != '0'))
            zeros = 1;
        else if (base == 16 && count && !(count == 1 && digits[0] == '0')) {
            // Reached for nonzero values only, since a plain 0 gets no prefix. Using `conv` as the
            // second character gives "0x" for x and "0X" for X.
            prefix[prefixLen++] = '0';
            prefix[prefixLen++] = conv;
        }
    }
    // An explicit precision switches the '0' flag off, as in C: "%08.3d" with 5 gives five spaces
    // and "005".
    EmitField(out, spec, prefix, prefixLen, zeros, digits, count, spec.precision < 0);
}

// The C library's conversion of one floating value, then our own padding.
template <class C>
void FormatFloat(CFmtOut<C>& out, const FmtSpec& spec, char conv, VaArgs* args) {
    // Rebuilds a format for the C library without width, '-' or '0', which EmitField applies
    // afterwards. The longest form, such as "%+ #.1024Lf", has 11 characters, well inside the
    // buffer.
    char format[32];
    size_t f = 0;
    format[f++] = '%';
    if (spec.plus)
        format[f++] = '+';
    if (spec.space)
        format[f++] = ' ';
    if (spec.alt)
        format[f++] = '#';
    if (spec.precision >= 0) {
        int64_t precision =
            spec.precision < FMT_MAX_FLOAT_PRECISION ? spec.precision : FMT_MAX_FLOAT_PRECISION;
        f += size_t(std::snprintf(format + f, sizeof(format) - f, ".%d", int(precision)));
    }
    bool isLong = spec.size == FMT_SIZE_LONG_DOUBLE;
    if (isLong)
        format[f++] = 'L';
    format[f++] = conv;
    format[f] = 0;

    long double longValue = 0;
    double value = 0;
    // The argument is fetched once into a variable because reading it advances the list, while the
    // conversion below may have to run twice. The type must match the L prefix, or later arguments
    // would be read from the wrong place.
    if (isLong)
        longValue = va_arg(args->ap, long double);
    else
        value = va_arg(args->ap, double);

    locale_t cLocale = CLocale();
    // uselocale changes the calling thread's locale only. The former one is put back after the
    // second conversion too, so both passes use the same decimal point.
    locale_t previous = cLocale ? uselocale(cLocale) : locale_t(0);
    char local[512];
    char* text = local;
    int length = isLong ? std::snprintf(local, sizeof(local), format, longValue)
                        : std::snprintf(local, sizeof(local), format, value);
    // snprintf reports the full length even when it cuts. "%.600f" with 1.0 needs 602 characters,
    // so a heap block of 603 is taken and the value converted again.
    if (length >= int(sizeof(local))) {
        text = static_cast<char*>(MEM_ALLOC(size_t(length) + 1, 0));
        if (isLong)
            std::snprintf(text, size_t(length) + 1, format, longValue);
        else
            std::snprintf(text, size_t(length) + 1, format, value);
    }
    if (cLocale)
        uselocale(previous);
    // A negative length means the conversion failed; the field then has an empty body and prints
    // as its padding.
    if (length < 0)
        length = 0;

    // The sign and a hex float's "0x" stay in front of zero padding; infinity
    // and NaN are never zero-padded.
    size_t prefixLen = 0;
    if (length && (text[0] == '-' || text[0] == '+' || text[0] == ' '))
        prefixLen = 1;
    if (size_t(length) >= prefixLen + 2 && text[prefixLen] == '0' &&
        (text[prefixLen + 1] == 'x' || text[prefixLen + 1] == 'X'))
        prefixLen += 2;
    // After the prefix a number starts with a decimal digit, while "inf" and "nan" start with
    // letters, whose digit values are 10 or more.
    bool finite = size_t(length) > prefixLen && DigitValue(text[prefixLen]) < 10;
    EmitField(out, spec, text, prefixLen, 0, text + prefixLen, size_t(length) - prefixLen, finite);
    if (text != local)
        MemFree(text);
}

// Output units of a string argument under the precision (counted in output
// characters, never splitting a UTF-8 sequence); written to out when given.
template <class C>
uint64_t StringUnits(const char* str, uint64_t limit, CFmtOut<C>* out) {
    uint64_t units = 0;
    if constexpr (sizeof(C) == 1) {
        // The limit is tested before str[units] is read, so a string printed with a precision
        // needs no terminator within that many characters.
        for (; units < limit && str[units]; ++units) {
            if (out)
                out->Put(str[units]);
        }
    } else {
        size_t pos = 0;
        char16_t decoded[2];
        while (units < limit) {
            size_t at = pos;
            EUtf8Step step = Utf8Decode(str, &pos, SIZE_MAX, decoded);
            if (step == UTF8_STOP)
                break;
            if (step == UTF8_SKIPPED) {
                step = UTF8_UNIT;
                // One replacement character per skipped sequence, the same rule as in
                // Utf8ToStrLimited, so "%S" in a narrow-to-wide format and a direct conversion
                // mark bad bytes alike.
                decoded[0] = UTF8_REPLACEMENT;
            }
            unsigned n = step == UTF8_PAIR ? 2 : 1;
            // A pair that needs two units when one is left ends the text, so the output may be one
            // unit shorter than the precision allows.
            if (units + n > limit) {
                pos = at;
                break;
            }
            for (unsigned i = 0; i < n; ++i) {
                if (out)
                    out->Put(decoded[i]);
            }
            units += n;
        }
    }
    return units;
}

// The counterpart for wide arguments. The two overloads let FormatString treat both argument types
// alike; called with a null `out` they measure without writing.
template <class C>
uint64_t StringUnits(const char16_t* str, uint64_t limit, CFmtOut<C>* out) {
    uint64_t units = 0;
    if constexpr (sizeof(C) == 2) {
        for (; units < limit && str[units]; ++units) {
            if (out)
                out->Put(str[units]);
        }
    } else {
        for (unsigned step; *str; str += step) {
            char bytes[4];
            // The 2 is safe to pass because *str is not the terminator here, so str[1] is at worst
            // the terminator itself.
            step = Utf8Step(str, 2);
            unsigned n = Utf8Encode(str, step, bytes);
            // The precision counts output bytes and sequences stay whole: U+00E9 U+20AC with a
            // limit of 4 writes the 2 bytes of the first and stops, as 2 + 3 exceeds 4.
            if (units + n > limit)
                break;
            if (out) {
                for (unsigned i = 0; i < n; ++i)
                    out->Put(bytes[i]);
            }
            units += n;
        }
    }
    return units;
}

// The text is walked twice, since right-justified padding goes out before it and depends on its
// converted length. Both walks use the same limit and therefore agree on the count.
template <class C, class S>
void FormatString(CFmtOut<C>& out, const FmtSpec& spec, const S* str) {
    static const S s_null[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (!str)
        str = s_null;
    uint64_t limit = spec.precision < 0 ? UINT64_MAX : uint64_t(spec.precision);
    uint64_t units = StringUnits<C>(str, limit, nullptr);
    uint64_t pad = spec.width > units ? spec.width - units : 0;
    if (!spec.left)
        out.Fill(C(' '), pad);
    StringUnits<C>(str, limit, &out);
    if (spec.left)
        out.Fill(C(' '), pad);
}

// Precision has no influence here. A character of value 0 is put and counted like any other, so
// the returned length can then exceed what StrLen finds.
template <class C>
void FormatChar(CFmtOut<C>& out, const FmtSpec& spec, bool wideArg, int arg) {
    C units[4];
    unsigned count = 1;
    if constexpr (sizeof(C) == 1) {
        if (wideArg) {
            const char16_t unit = char16_t(arg);
            // A single unit takes at most three bytes. Half of a surrogate pair passed this way is
            // encoded by itself, and two such conversions in a row do not join into a 4-byte
            // sequence.
            count = Utf8Encode(&unit, 1, units);
        } else {
            units[0] = char(arg);
        }
    } else {
        // A single narrow byte has no UTF-8 meaning of its own: its value is
        // taken as the code unit.
        units[0] = wideArg ? char16_t(arg) : char16_t(static_cast<unsigned char>(arg));
    }
    uint64_t pad = spec.width > count ? spec.width - count : 0;
    if (!spec.left)
        out.Fill(C(' '), pad);
    for (unsigned i = 0; i < count; ++i)
        out.Put(units[i]);
    if (spec.left)
        out.Fill(C(' '), pad);
}

// char and short arrive promoted to int, so an int is fetched and then cut down: "%hhd" with 300
// prints 44 (300 - 256).
int64_t ReadSigned(EFmtSize size, VaArgs* args) {
    switch (size) {
        case FMT_SIZE_CHAR:
            return static_cast<signed char>(va_arg(args->ap, int));
        case FMT_SIZE_SHORT:
            return static_cast<short>(va_arg(args->ap, int));
        case FMT_SIZE_64:
            return va_arg(args->ap, long long);
        default:
            return va_arg(args->ap, int);
    }
}

// The unsigned cut keeps the low bits: "%hhx" with -1 prints "ff", not eight digits.
uint64_t ReadUnsigned(EFmtSize size, VaArgs* args) {
    switch (size) {
        case FMT_SIZE_CHAR:
            return static_cast<unsigned char>(va_arg(args->ap, unsigned));
        case FMT_SIZE_SHORT:
            return static_cast<unsigned short>(va_arg(args->ap, unsigned));
        case FMT_SIZE_64:
            return va_arg(args->ap, unsigned long long);
        default:
            return va_arg(args->ap, unsigned);
    }
}

// Reads a decimal field or a '*' argument; false when the value is too large.
template <class C>
bool ReadField(const C*& p, VaArgs* args, int64_t* value, bool* fromArg) {
    *fromArg = false;
    if (*p == C('*')) {
        ++p;
        *fromArg = true;
        *value = va_arg(args->ap, int);
        return true;
    }
    // With no digit present the result is 0. That makes a missing width 0, and a bare '.' a
    // precision of 0.
    uint64_t v = 0;
    while (*p >= C('0') && *p <= C('9')) {
        v = v * 10 + unsigned(*p - C('0'));
        // Checking after each digit keeps v near INT_MAX at most, so the next multiplication by 10
        // cannot overflow 64 bits.
        if (v > FMT_MAX_FIELD)
            return false;
        ++p;
    }
    *value = int64_t(v);
    return true;
}

// Formats into out; returns the full length of the text, or -1 when it
// would be longer than an int can report.
template <class C>
int64_t FormatCore(CFmtOut<C>& out, const C* format, VaArgs* args) {
    constexpr bool WIDE_FORMAT = sizeof(C) == 2;
    const C* p = format;
    while (*p) {
        if (*p != C('%')) {
            out.Put(*p++);
            continue;
        }
        const C* specStart = p++;
        FmtSpec spec;
        // Flags may come in any order and be repeated. Leading zeros are consumed here as the '0'
        // flag, so a width read next starts with 1-9 or '*'.
        for (;; ++p) {
            if (*p == C('-'))
                spec.left = true;
            else if (*p == C('+'))
                spec.plus = true;
            else if (*p == C(' '))
                spec.space = true;
            else if (*p == C('#'))
                spec.alt = true;
            else if (*p == C('0'))
                spec.zero = true;
            else
                break;
        }
        int64_t field;
        bool fromArg;
        if (!ReadField(p, args, &field, &fromArg))
            return -1;
        if (field < 0) {  // a negative '*' width means left-justified
            spec.left = true;
            // The field is 64 bits wide, so even a '*' argument of INT_MIN can be negated. The
            // resulting width of 2147483648 is over the limit, and the check after the conversion
            // makes the call fail.
            field = -field;
        }
        spec.width = uint64_t(field);
        if (*p == C('.')) {
            ++p;
            if (!ReadField(p, args, &field, &fromArg))
                return -1;
            // A negative '*' precision counts as no precision at all, as in C.
            spec.precision = field < 0 ? -1 : field;
        }
        switch (*p) {
            case C('h'):
                ++p;
                spec.charWidth = FMT_WIDTH_NARROW;
                spec.size = FMT_SIZE_SHORT;
                if (*p == C('h')) {
                    ++p;
                    spec.size = FMT_SIZE_CHAR;
                }
                break;
            // l means 32 bits on every platform, so "%ld" fetches an int even where long has 64
            // bits; a 64-bit argument needs ll, I64, j, z or t.
            case C('l'):
                ++p;
                spec.charWidth = FMT_WIDTH_WIDE;
                spec.size = FMT_SIZE_32;
                if (*p == C('l')) {
                    ++p;
                    spec.size = FMT_SIZE_64;
                }
                break;
            case C('w'):
                ++p;
                // Leaves the integer size at its default: w speaks about the character width of %s
                // and %c alone.
                spec.charWidth = FMT_WIDTH_WIDE;
                break;
            case C('L'):
                ++p;
                spec.size = FMT_SIZE_LONG_DOUBLE;
                break;
            case C('z'):
            case C('t'):
            case C('j'):
                ++p;
                spec.size = FMT_SIZE_64;
                break;
            case C('I'):
                ++p;
                if (p[0] == C('6') && p[1] == C('4')) {
                    p += 2;
                    spec.size = FMT_SIZE_64;
                } else if (p[0] == C('3') && p[1] == C('2')) {
                    p += 2;
                    spec.size = FMT_SIZE_32;
                } else {
                    spec.size = sizeof(void*) == 8 ? FMT_SIZE_64 : FMT_SIZE_32;
                }
                break;
            default:
                break;
        }
        // L before an integer conversion is taken as 64 bits, so "%Ld" reads the same argument as
        // "%lld".
        EFmtSize intSize = spec.size == FMT_SIZE_LONG_DOUBLE ? FMT_SIZE_64 : spec.size;
        C conv = *p;
        // The text "50%" ends in a '%' with nothing after it and comes out as "50%". The break
        // leaves the main loop, as the format is used up.
        if (!conv) {  // a cut-off conversion is copied as written
            for (const C* q = specStart; q < p; ++q)
                out.Put(*q);
            break;
        }
        ++p;
        // %s/%c take the format's own width, %S/%C the other one, unless a
        // size prefix says otherwise.
        bool upper = conv == C('S') || conv == C('C');
        // In a narrow format %s is narrow and %S wide; in a wide format it is the reverse. A
        // prefix decides for both letters: %hs is narrow and %ls wide in either format.
        bool wideArg = spec.charWidth == FMT_WIDTH_WIDE ||
                       (spec.charWidth == FMT_WIDTH_DEFAULT && (WIDE_FORMAT != upper));
        switch (conv) {
            case C('d'):
            case C('i'): {
                int64_t value = ReadSigned(intSize, args);
                // Negating in unsigned arithmetic is defined for the smallest value too: INT64_MIN
                // gives the magnitude 9223372036854775808, which int64_t cannot hold.
                uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
                FormatInteger(out, spec, 'd', magnitude, value < 0);
                break;
            }
            case C('u'):
            case C('o'):
            case C('x'):
            case C('X'):
                FormatInteger(out, spec, char(conv), ReadUnsigned(intSize, args), false);
                break;
            case C('p'): {
                FmtSpec pointerSpec = spec;
                // Pointers print as upper-case hex at full size, 16 digits with 8-byte pointers,
                // and without "0x". The fixed precision also turns the '0' flag off, so a larger
                // width is filled with spaces.
                pointerSpec.precision = 2 * sizeof(void*);
                pointerSpec.alt = false;
                FormatInteger(out, pointerSpec, 'X',
                              uint64_t(reinterpret_cast<uintptr_t>(va_arg(args->ap, void*))),
                              false);
                break;
            }
            case C('c'):
            case C('C'):
                FormatChar(out, spec, wideArg, va_arg(args->ap, int));
                break;
            case C('s'):
            case C('S'):
                if (wideArg)
                    FormatString(out, spec, va_arg(args->ap, const char16_t*));
                else
                    FormatString(out, spec, va_arg(args->ap, const char*));
                break;
            case C('e'):
            case C('E'):
            case C('f'):
            case C('F'):
            case C('g'):
            case C('G'):
            case C('a'):
            case C('A'):
                FormatFloat(out, spec, char(conv), args);
                break;
            case C('n'):
                // Writing the count through a pointer is never done.
                (void)va_arg(args->ap, void*);
                break;
            case C('%'):
                out.Put(C('%'));
                break;
            // An unknown conversion is copied as written, from its '%' on. Its own argument is not
            // fetched, but arguments used by '*' in it are already gone.
            default:
                for (const C* q = specStart; q < p; ++q)
                    out.Put(*q);
                break;
        }
        // Checked after each conversion so that an oversized field ends the work early. Plain
        // characters add one at a time and are covered by the check at the end.
        if (out.Total() > FMT_MAX_FIELD)
            return -1;
    }
    return out.Total() > FMT_MAX_FIELD ? -1 : int64_t(out.Total());
}

// Unlike snprintf, this returns the number of characters that fit, not the full length: "hello"
// into 4 characters stores "hel" and returns 3.
template <class C>
int PrintfV(C* dst, unsigned dstChars, const C* format, va_list args) {
    ASSERT_TEXT(format, "format");
    // Returns before dst is looked at, so a null dst is accepted together with a size of 0.
    if (!dstChars)
        return 0;
    ASSERT_TEXT(dst, "dst");
    CFmtOut<C> out(dst, dstChars - 1);
    VaArgs va;
    // Works on a copy, so the caller's list is not advanced and must still be ended by the caller.
    va_copy(va.ap, args);
    int64_t length = FormatCore(out, format, &va);
    va_end(va.ap);
    if (length < 0 || uint64_t(length) >= dstChars) {
        // Cut: terminate after what was stored (which fills the buffer unless
        // the formatter failed early).
        dst[out.Stored()] = 0;
        return int(dstChars - 1);
    }
    dst[length] = 0;
    return int(length);
}

template <class C>
void PrintfAppendV(TArray<C>* dest, const C* format, va_list args) {
    ASSERT_TEXT(dest, "dest");
    ASSERT_TEXT(format, "format");
    // A terminator at the end of the array is overwritten, so appended texts join: with "ab" and
    // its 0 the count is 3 and base 2, and appending "cd" leaves a count of 5. An array without a
    // final 0 is continued after its last element.
    unsigned base = dest->Count();
    if (base && !dest->Top())
        --base;
    // First into the free storage (at least 128 characters); when the text
    // is longer, once more into exactly the room it needs.
    unsigned room = dest->Alloc() - base;
    if (room < 128)
        room = 128;
    ASSERT_TEXT(uint64_t(base) + room < UINT_MAX, "array size");
    // The count is raised over the whole room before formatting, so that the formatter writes to
    // elements the array has; it is brought down to the real length at the end.
    dest->SetCount(base + room);
    int64_t length;
    {
        CFmtOut<C> out(dest->Ptr() + base, room - 1);
        VaArgs va;
        va_copy(va.ap, args);
        length = FormatCore(out, format, &va);
        va_end(va.ap);
    }
    ASSERT_TEXT(length >= 0, "formatted text within int range");
    ASSERT_TEXT(uint64_t(base) + uint64_t(length) + 1 < UINT_MAX, "array size");
    // room - 1 characters could be stored, so a length equal to room is already cut. The second
    // pass overwrites the text from base on.
    if (uint64_t(length) >= room) {
        dest->SetCount(base + unsigned(length) + 1);
        // Ptr() is fetched again after the count changed, and the arguments are copied anew,
        // because the first pass used up its copy.
        CFmtOut<C> out(dest->Ptr() + base, size_t(length));
        VaArgs va;
        va_copy(va.ap, args);
        FormatCore(out, format, &va);
        va_end(va.ap);
    }
    dest->Ptr()[base + length] = 0;
    // The terminator is counted as an element, which is what the next append looks for at the top.
    dest->SetCount(base + unsigned(length) + 1);
    ASSERT_TEXT(!dest->Top(), "!*dest->Top()");
}

// ---------------------------------------------------------------------------
// Lengths, searches, comparisons, copies

template <class C>
unsigned Len(const C* str) {
    ASSERT_TEXT(str, "str");
    const C* p = str;
    while (*p)
        ++p;
    // The terminator is not counted; StrBytes and Dup add room for it.
    return unsigned(p - str);
}

template <class C>
C* Chr(const C* str, C ch, unsigned maxChars) {
    ASSERT_TEXT(str, "str");
    for (unsigned i = 0; i < maxChars; ++i) {
        // The match comes before the end test, so searching for 0 returns the address of the
        // terminator, if it lies within maxChars.
        if (str[i] == ch)
            return const_cast<C*>(str + i);
        if (!str[i])
            break;
    }
    return nullptr;
}

template <class C>
C* RChr(const C* str, C ch) {
    ASSERT_TEXT(str, "str");
    const C* found = nullptr;
    // Unlike Chr, a search for 0 finds nothing here.
    if (!ch)
        return nullptr;
    for (; *str; ++str) {
        if (*str == ch)
            found = str;
    }
    return const_cast<C*>(found);
}

// Stops at the first difference, at a common terminator or after maxChars characters; with
// maxChars 0 the texts count as equal. A text that is the beginning of the other meets the
// terminator first and compares it as 0.
template <bool FOLD, class C>
int Cmp(const C* a, const C* b, unsigned maxChars) {
    ASSERT_TEXT(a && b, "a && b");
    for (unsigned i = 0; i < maxChars; ++i) {
        C ca = a[i];
        C cb = b[i];
        if constexpr (FOLD) {
            ca = FoldAscii(ca);
            cb = FoldAscii(cb);
        }
        // The order is taken from the folded characters: ignoring case, "a_" sorts before "AB",
        // because '_' (95) is compared with 'b' (98), not with 'B' (66).
        if (ca != cb)
            return CmpValue(ca) > CmpValue(cb) ? 1 : -1;
        if (!ca)
            break;
    }
    return 0;
}

// Tries the pattern at each position of text in turn and returns the first match, so the cost can
// grow with the product of both lengths. An empty pattern matches at the start, even in an empty
// text.
template <bool FOLD, class C>
const C* Find(const C* text, const C* pattern) {
    ASSERT_TEXT(text && pattern, "text && pattern");
    if (!*pattern)
        return text;
    for (; *text; ++text) {
        size_t i = 0;
        for (;; ++i) {
            if (!pattern[i])
                return text;
            C a = text[i];
            C b = pattern[i];
            if constexpr (FOLD) {
                a = FoldAscii(a);
                b = FoldAscii(b);
            }
            if (a != b)  // also stops at the end of text
                break;
        }
    }
    return nullptr;
}

template <bool LOWER, class C>
unsigned CopyCount(C* dst, const C* src, unsigned dstChars) {
    if (!dstChars)
        return 0;
    ASSERT_TEXT(dst && src, "dst && src");
    unsigned i = 0;
    // One place is held back for the terminator: "hello" with dstChars 4 becomes "hel" and returns
    // 3. The return value is what was copied, so a result of dstChars - 1 can mean a cut.
    for (; i + 1 < dstChars && src[i]; ++i)
        dst[i] = LOWER ? FoldAscii(src[i]) : src[i];
    dst[i] = 0;
    return i;
}

// dstChars is the size of the whole buffer, not the room left in it. With "abc" in a buffer of 6,
// CopyCount gets 3 places and adds at most two characters and the terminator.
template <class C>
void Cat(C* dst, const C* src, unsigned dstChars) {
    if (!dstChars)
        return;
    ASSERT_TEXT(dst && src, "dst && src");
    unsigned length = 0;
    while (length < dstChars && dst[length])
        ++length;
    // The buffer is closed at its last place at the cost of the character there, and nothing is
    // appended.
    if (length >= dstChars) {  // no terminator inside the buffer
        dst[dstChars - 1] = 0;
        return;
    }
    CopyCount<false>(dst + length, src, dstChars - length);
}

// Returns a new block that belongs to the caller, sized in bytes for the characters and the
// terminator.
template <class C>
C* Dup(const C* src) {
    ASSERT_TEXT(src, "src");
    size_t chars = size_t(Len(src)) + 1;
    return static_cast<C*>(MEM_DUP(src, chars * sizeof(C), 0));
}

template <class C>
unsigned FromUnsigned64(C* dst, unsigned dstChars, uint64_t value) {
    if (!dstChars)
        return 0;
    ASSERT_TEXT(dst, "dst");
    // The largest value, 18446744073709551615, has exactly 20 digits; they are produced from the
    // lowest up and copied out in reverse.
    char digits[20];
    unsigned count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    unsigned written = 0;
    // When space is short the leading digits are kept: 12345 with dstChars 4 is written as "123"
    // and returns 3.
    for (; written < count && written + 1 < dstChars; ++written)
        dst[written] = C(digits[count - 1 - written]);
    dst[written] = 0;
    return written;
}

// ---------------------------------------------------------------------------
// Parsing

// The strtoull core: magnitude (saturated), sign and end of the number.
template <class C>
uint64_t ParseMagnitude(const C* str, const C** end, int base, bool* negative, bool* overflow) {
    ASSERT_TEXT(str, "str");
    *negative = false;
    *overflow = false;
    if (end)
        *end = str;
    // Bases outside 0 and 2-36 read nothing: the result is 0 and *end stays at the start of the
    // text.
    if (base < 0 || base == 1 || base > 36)
        return 0;
    const C* p = str;
    while (IsBlank(*p))
        ++p;
    if (*p == C('-') || *p == C('+')) {
        *negative = *p == C('-');
        ++p;
    }
    // The prefix is taken only if a hex digit follows. For "0xg" the number is the single "0" and
    // the end points at the x, as with strtoull.
    if ((base == 0 || base == 16) && p[0] == C('0') && (p[1] == C('x') || p[1] == C('X')) &&
        DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        // In base 0 a leading 0 selects octal: "010" is 8, and "09" is 0 with the end at the 9.
        base = p[0] == C('0') ? 8 : 10;
    }
    uint64_t value = 0;
    const C* digits = p;
    for (unsigned d; (d = DigitValue(*p)) < unsigned(base); ++p) {
        // The test is arranged so that it cannot overflow itself. After an overflow the loop still
        // consumes the remaining digits, so *end points past the whole number.
        if (value > (UINT64_MAX - d) / unsigned(base))
            *overflow = true;
        else
            value = value * unsigned(base) + d;
    }
    // Without a digit nothing counts as read, not even blanks or a sign: for "  -" the end stays
    // at the start, and the sign is dropped along with it.
    if (p == digits) {
        *negative = false;
        return 0;
    }
    if (end)
        *end = p;
    return *overflow ? UINT64_MAX : value;
}

// maxPositive is the largest value of the target type, so the public overloads can narrow the
// result without loss. Numbers out of range are held at the nearest limit.
template <class C>
int64_t ParseSigned(const C* str, const C** end, int base, uint64_t maxPositive) {
    bool negative;
    bool overflow;
    uint64_t magnitude = ParseMagnitude(str, end, base, &negative, &overflow);
    // The negative side reaches one further: with INT32_MAX, "-2147483648" passes through and
    // "-2147483649" is held at -2147483648. Subtracting in unsigned arithmetic also covers
    // INT64_MIN.
    if (negative)
        return magnitude > maxPositive + 1 ? -int64_t(maxPositive) - 1 : int64_t(0 - magnitude);
    return magnitude > maxPositive ? int64_t(maxPositive) : int64_t(magnitude);
}

// maxValue serves as limit and as bit mask, so it has to be of the form 2^n - 1.
template <class C>
uint64_t ParseUnsigned(const C* str, const C** end, int base, uint64_t maxValue) {
    bool negative;
    bool overflow;
    uint64_t magnitude = ParseMagnitude(str, end, base, &negative, &overflow);
    // The magnitude is checked before the sign is applied: for 32 bits "-1" gives 4294967295, and
    // "-4294967296" is out of range and held at the maximum.
    if (overflow || magnitude > maxValue)
        return maxValue;
    // As strtoul: a negative text gives the negated value in the result's width.
    return negative ? (0 - magnitude) & maxValue : magnitude;
}

double ParseDouble(const char* str, const char** end) {
    char* stop = nullptr;
    locale_t locale = CLocale();
    // Uses the same "C" locale as FormatFloat, so the decimal point is '.' in both directions.
    double value = locale ? strtod_l(str, &stop, locale) : std::strtod(str, &stop);
    if (end)
        *end = stop;
    return value;
}

template <class C>
bool HexToBytes(const C*& cursor, unsigned byteCount, uint8_t* dst, const char* separators) {
    ASSERT_TEXT(cursor, "cursor");
    ASSERT_TEXT(dst || !byteCount, "dst");
    const C* p = cursor;
    // The prefix is skipped once, at the start. Separators are accepted later at any point, even
    // between the two digits of a byte.
    if (p[0] == C('0') && (p[1] == C('x') || p[1] == C('X')))
        p += 2;
    uint64_t nibbles = uint64_t(byteCount) * 2;
    for (uint64_t i = 0; i < nibbles;) {
        unsigned value = DigitValue(*p);
        if (value < 16) {
            // The high digit comes first and assigns the byte, the low one is merged in, so dst
            // needs no clearing: "4F" stores 0x40, then 0x4F.
            if (i & 1)
                dst[i / 2] = uint8_t(dst[i / 2] | value);
            else
                dst[i / 2] = uint8_t(value << 4);
            ++i;
        } else if (!InSet(separators, *p)) {
            // The terminator is in no set, so text that is too short ends here. The cursor then
            // keeps its old place, but dst may already hold the bytes read so far.
            return false;
        }
        ++p;
    }
    // The cursor stops right after the last digit needed; separators that follow it are left for
    // the caller.
    cursor = p;
    return true;
}

template <class C>
bool GuidFrom(GUID* guid, const C* text) {
    ASSERT_TEXT(guid, "guid");
    ASSERT_TEXT(text, "text");
    uint8_t b[16];
    if (!HexToBytes(text, 16, b, "-")) {
        // A failed parse leaves the all-zero GUID, not a half-filled one. Text in braces fails
        // this way, as '{' is neither a digit nor a separator.
        MemZero(guid, sizeof(*guid));
        return false;
    }
    // The text gives the first three fields with the highest byte first, so they are put together
    // by shifts and come out the same on either byte order: "00112233-4455" gives 0x00112233 and
    // 0x4455. Data4 is plain bytes in text order.
    guid->Data1 = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    guid->Data2 = uint16_t(b[4] << 8 | b[5]);
    guid->Data3 = uint16_t(b[6] << 8 | b[7]);
    MemCopy(guid->Data4, b + 8, 8);
    return true;
}

template <class C>
unsigned GuidTo(const GUID& guid, C* dst, unsigned dstChars) {
    static const C s_format[] = {'%', '0', '8', 'X', '-', '%', '0', '4', 'X', '-', '%', '0', '4',
                                 'X', '-', '%', '0', '2', 'X', '%', '0', '2', 'X', '-', '%', '0',
                                 '2', 'X', '%', '0', '2', 'X', '%', '0', '2', 'X', '%', '0', '2',
                                 'X', '%', '0', '2', 'X', '%', '0', '2', 'X', 0};
    const uint8_t* d = guid.Data4;
    // The full text has 32 digits and 4 hyphens, so dst needs 37 characters with the terminator;
    // with less, StrPrintf cuts it. The format is spelled as single characters so that one
    // definition serves both widths.
    return unsigned(StrPrintf(dst, dstChars, s_format, guid.Data1, unsigned(guid.Data2),
                              unsigned(guid.Data3), d[0], d[1], d[2], d[3], d[4], d[5], d[6],
                              d[7]));
}

// The tokenizer: emit(ch) receives the token's characters; returns whether
// a token was found.
template <class C, class Emit>
bool Tokenize(const C*& cursor, const C* delimiters, Emit emit) {
    ASSERT_TEXT(cursor, "cursor");
    ASSERT_TEXT(delimiters, "delimiters");
    const C* p = cursor;
    bool quoted = false;
    // Skips leading delimiters. Quoting works only when '"' is among them: with space and '"' as
    // delimiters, the text say "hello world" gives the tokens say and hello world.
    while (InSet(delimiters, *p)) {
        quoted = *p++ == C('"');
        if (quoted)
            break;
    }
    // An opening quote counts as a token by itself, so "" is found with no characters, which
    // callers can tell from the end of the text.
    bool found = quoted;
    for (; *p; ++p) {
        // Inside quotes the other delimiters are ordinary characters, and there is no escape for a
        // quote. A quote left open runs to the end of the text.
        if (quoted ? *p == C('"') : InSet(delimiters, *p))
            break;
        emit(*p);
        found = true;
    }
    // The closing quote is consumed, as the next call would otherwise take it for an opening one.
    // A delimiter that ends an unquoted token stays, so a quote directly after a word still opens
    // the next token.
    if (quoted && *p == C('"'))
        ++p;
    cursor = p;
    return found;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public overloads

unsigned StrLen(const char* str) {
    return Len(str);
}
unsigned StrLen(const char16_t* str) {
    return Len(str);
}
unsigned StrBytes(const char* str) {
    return Len(str) + 1;
}
unsigned StrBytes(const char16_t* str) {
    // Size in bytes with the 2-byte terminator, for copying or storing wide text whole.
    return 2 * Len(str) + 2;
}

const char* StrChr(const char* str, char ch, unsigned maxChars) {
    return Chr(str, ch, maxChars);
}
const char16_t* StrChr(const char16_t* str, char16_t ch, unsigned maxChars) {
    return Chr(str, ch, maxChars);
}
char* StrChr(char* str, char ch, unsigned maxChars) {
    return Chr<char>(str, ch, maxChars);
}
char16_t* StrChr(char16_t* str, char16_t ch, unsigned maxChars) {
    return Chr<char16_t>(str, ch, maxChars);
}
// Searches exactly `count` units and does not stop at a 0, so it suits text without a terminator
// as well as a search for 0.
const char16_t* StrFindUnit(const char16_t* text, size_t count, char16_t unit) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi16(short(unit));
    // Long runs: one test for four blocks; the block steps below find the
    // unit inside the four that hold it.
    for (; i + 32 <= count; i += 32) {
        const auto* at = reinterpret_cast<const __m128i*>(text + i);
        const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(at), needle);
        const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(at + 1), needle);
        const __m128i c = _mm_cmpeq_epi16(_mm_loadu_si128(at + 2), needle);
        const __m128i d = _mm_cmpeq_epi16(_mm_loadu_si128(at + 3), needle);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))))
            break;
    }
    for (; i + 8 <= count; i += 8) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(words, needle)));
        if (mask)
            return text + i + (__builtin_ctz(mask) >> 1);
    }
#endif
    // Takes the last units after the block loops, fewer than 8 with SSE2, or the whole text
    // without it.
    for (; i < count; ++i) {
        if (text[i] == unit)
            return text + i;
    }
    return nullptr;
}

const char* StrRChr(const char* str, char ch) {
    return RChr(str, ch);
}
const char16_t* StrRChr(const char16_t* str, char16_t ch) {
    return RChr(str, ch);
}
char* StrRChr(char* str, char ch) {
    return RChr<char>(str, ch);
}
char16_t* StrRChr(char16_t* str, char16_t ch) {
    return RChr<char16_t>(str, ch);
}

int StrCmp(const char* a, const char* b, unsigned maxChars) {
    return Cmp<false>(a, b, maxChars);
}
int StrCmp(const char16_t* a, const char16_t* b, unsigned maxChars) {
    return Cmp<false>(a, b, maxChars);
}
int StrCmpI(const char* a, const char* b, unsigned maxChars) {
    return Cmp<true>(a, b, maxChars);
}
int StrCmpI(const char16_t* a, const char16_t* b, unsigned maxChars) {
    return Cmp<true>(a, b, maxChars);
}

const char* StrStr(const char* text, const char* pattern) {
    return Find<false>(text, pattern);
}
const char16_t* StrStr(const char16_t* text, const char16_t* pattern) {
    return Find<false>(text, pattern);
}
const char* StrStrI(const char* text, const char* pattern) {
    return Find<true>(text, pattern);
}
const char16_t* StrStrI(const char16_t* text, const char16_t* pattern) {
    return Find<true>(text, pattern);
}

void StrCopy(char* dst, const char* src, unsigned dstChars) {
    CopyCount<false>(dst, src, dstChars);
}
void StrCopy(char16_t* dst, const char16_t* src, unsigned dstChars) {
    CopyCount<false>(dst, src, dstChars);
}
unsigned StrCopyCount(char* dst, const char* src, unsigned dstChars) {
    return CopyCount<false>(dst, src, dstChars);
}
unsigned StrCopyCount(char16_t* dst, const char16_t* src, unsigned dstChars) {
    return CopyCount<false>(dst, src, dstChars);
}
void StrCopyLower(char16_t* dst, const char16_t* src, unsigned dstChars) {
    CopyCount<true>(dst, src, dstChars);
}
void StrCat(char* dst, const char* src, unsigned dstChars) {
    Cat(dst, src, dstChars);
}
void StrCat(char16_t* dst, const char16_t* src, unsigned dstChars) {
    Cat(dst, src, dstChars);
}
char* StrDup(const char* src) {
    return Dup(src);
}
char16_t* StrDup(const char16_t* src) {
    return Dup(src);
}

void StrLower(char16_t* str, unsigned maxChars) {
    ASSERT_TEXT(str, "str");
    // maxChars is the buffer size with the terminator's place, so the last place is not touched
    // even when the text has no terminator.
    for (unsigned i = 0; i + 1 < maxChars && str[i]; ++i)
        str[i] = FoldAscii(str[i]);
}

char16_t CharToLower(char16_t ch) {
    // In these ranges of Latin-1 the small letter lies 0x20 above the capital: U+00C4 becomes
    // U+00E4.
    if ((ch >= u'A' && ch <= u'Z') || (ch >= 0xC0 && ch <= 0xD6) || (ch >= 0xD9 && ch <= 0xDD))
        return char16_t(ch + 0x20);
    return ch;
}

char StrHexDigit(unsigned value) {
    // Just the low four bits count, so a caller can pass a shifted value without masking it: 0x1F
    // gives 'F'.
    return "0123456789ABCDEF"[value & 15];
}

int StrPrintf(char* dst, unsigned dstChars, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = PrintfV(dst, dstChars, format, args);
    va_end(args);
    return result;
}
int StrPrintf(char16_t* dst, unsigned dstChars, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    int result = PrintfV(dst, dstChars, format, args);
    va_end(args);
    return result;
}
int StrPrintfV(char* dst, unsigned dstChars, const char* format, va_list args) {
    return PrintfV(dst, dstChars, format, args);
}
int StrPrintfV(char16_t* dst, unsigned dstChars, const char16_t* format, va_list args) {
    return PrintfV(dst, dstChars, format, args);
}

void StrPrintfAppend(TArray<char>* dest, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PrintfAppendV(dest, format, args);
    va_end(args);
}
void StrPrintfAppend(TArray<char16_t>* dest, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    PrintfAppendV(dest, format, args);
    va_end(args);
}
void StrPrintfAppendV(TArray<char>* dest, const char* format, va_list args) {
    PrintfAppendV(dest, format, args);
}
void StrPrintfAppendV(TArray<char16_t>* dest, const char16_t* format, va_list args) {
    PrintfAppendV(dest, format, args);
}

unsigned StrFromUnsigned64(char* dst, unsigned dstChars, uint64_t value) {
    return FromUnsigned64(dst, dstChars, value);
}
unsigned StrFromUnsigned64(char16_t* dst, unsigned dstChars, uint64_t value) {
    return FromUnsigned64(dst, dstChars, value);
}

unsigned GuidToString(const GUID& guid, char16_t* dst, unsigned dstChars) {
    return GuidTo(guid, dst, dstChars);
}
unsigned GuidToString(const GUID& guid, char* dst, unsigned dstChars) {
    return GuidTo(guid, dst, dstChars);
}
bool GuidFromString(GUID* guid, const char* text) {
    return GuidFrom(guid, text);
}
bool GuidFromString(GUID* guid, const char16_t* text) {
    return GuidFrom(guid, text);
}

namespace {

unsigned NaturalDigit(char16_t ch) {
    if (ch >= u'0' && ch <= u'9')
        return unsigned(ch - u'0');
    if (ch >= u'a' && ch <= u'f')
        return unsigned(ch - u'a' + 10);
    if (ch >= u'A' && ch <= u'F')
        return unsigned(ch - u'A' + 10);
    // Above the bases 8, 10 and 16 used by NaturalNumber, so a character that is no digit ends its
    // loop.
    return 99;
}

// StrToUnsigned's base-0 rule for a run that starts with a digit, inline:
// sorting calls it for nearly every compare.
uint32_t NaturalNumber(const char16_t** cursor) {
    const char16_t* p = *cursor;
    unsigned base = 10;
    if (p[0] == u'0') {
        base = 8;
        // As in ParseMagnitude, "0x" counts as a prefix only before a hex digit; otherwise the 0
        // is read as an octal number and the cursor stops at the x.
        if ((p[1] == u'x' || p[1] == u'X') && NaturalDigit(p[2]) < 16) {
            base = 16;
            p += 2;
        }
    }
    uint64_t value = 0;
    for (unsigned d; (d = NaturalDigit(*p)) < base; ++p)
        value = std::min<uint64_t>(value * base + d, uint64_t(UINT32_MAX) + 1);
    *cursor = p;
    return value > UINT32_MAX ? UINT32_MAX : uint32_t(value);
}

}  // namespace

// Runs of digits compare by value, but a difference in the text after them weighs more: "a10b"
// sorts before "a2c" because of b and c, while "a2b" sorts before "a10b" because just the numbers
// differ.
int StrCmpNatural(const char16_t* a, const char16_t* b) {
    ASSERT_TEXT(a, "str1");
    ASSERT_TEXT(b, "str2");
    uint32_t numberA = 0, numberB = 0;
    for (;; ++a, ++b) {
        if (*a >= u'0' && *a <= u'9' && *b >= u'0' && *b <= u'9') {
            // A difference between the previous two numbers is settled when the next pair begins,
            // before its values are overwritten: "a1b9" sorts before "a2b3".
            if (numberA != numberB)
                return numberA > numberB ? 1 : -1;
            numberA = NaturalNumber(&a);
            numberB = NaturalNumber(&b);
        }
        // After a pair of numbers both cursors stand behind the digits, so this compares the
        // characters that follow them.
        if (*a != *b)
            return *a > *b ? 1 : -1;
        if (!*a)
            return numberA == numberB ? 0 : numberA > numberB ? 1 : -1;
    }
}

int32_t StrToInt(const char* str, const char** end, int base) {
    // ParseSigned has already held the value within 32 bits, so the cast loses nothing:
    // "3000000000" gives 2147483647.
    return int32_t(ParseSigned(str, end, base, INT32_MAX));
}
int32_t StrToInt(const char16_t* str, const char16_t** end, int base) {
    return int32_t(ParseSigned(str, end, base, INT32_MAX));
}
uint32_t StrToUnsigned(const char* str, const char** end, int base) {
    return uint32_t(ParseUnsigned(str, end, base, UINT32_MAX));
}
uint32_t StrToUnsigned(const char16_t* str, const char16_t** end, int base) {
    return uint32_t(ParseUnsigned(str, end, base, UINT32_MAX));
}
int64_t StrToInt64(const char* str, const char** end, int base) {
    return ParseSigned(str, end, base, INT64_MAX);
}
int64_t StrToInt64(const char16_t* str, const char16_t** end, int base) {
    return ParseSigned(str, end, base, INT64_MAX);
}
uint64_t StrToUnsigned64(const char* str, const char** end, int base) {
    return ParseUnsigned(str, end, base, UINT64_MAX);
}
uint64_t StrToUnsigned64(const char16_t* str, const char16_t** end, int base) {
    return ParseUnsigned(str, end, base, UINT64_MAX);
}

float StrToFloat(const char* str, const char** end) {
    ASSERT_TEXT(str, "str");
    return float(ParseDouble(str, end));
}

float StrToFloat(const char16_t* str, const char16_t** end) {
    ASSERT_TEXT(str, "str");
    // A number is ASCII: parse the ASCII prefix of the text as narrow text.
    unsigned length = 0;
    // The first unit outside ASCII ends the copy and becomes the terminator, so the parse stops
    // there as it would at a foreign character.
    while (str[length] && str[length] < 0x80)
        ++length;
    char local[128];
    char* narrow =
        length < sizeof(local) ? local : static_cast<char*>(MEM_ALLOC(size_t(length) + 1, 0));
    for (unsigned i = 0; i < length; ++i)
        narrow[i] = char(str[i]);
    narrow[length] = 0;
    const char* stop = narrow;
    double value = ParseDouble(narrow, &stop);
    // One narrow character was made from each unit, so the offset where the parse stopped is also
    // valid in the wide text. It has to be taken before the narrow copy is freed.
    if (end)
        *end = str + (stop - narrow);
    if (narrow != local)
        MemFree(narrow);
    return float(value);
}

bool StrHexToBytes(const char*& cursor, unsigned byteCount, uint8_t* dst, const char* separators) {
    return HexToBytes(cursor, byteCount, dst, separators);
}
bool StrHexToBytes(const char16_t*& cursor, unsigned byteCount, uint8_t* dst,
                   const char* separators) {
    return HexToBytes(cursor, byteCount, dst, separators);
}

bool StrTokenize(const char16_t*& cursor, char16_t* dst, unsigned dstChars,
                 const char16_t* delimiters) {
    ASSERT_TEXT(dstChars > 0, "offset < chars");
    ASSERT_TEXT(dst, "dst");
    unsigned offset = 0;
    bool found = Tokenize(cursor, delimiters, [&](char16_t ch) {
        // Characters beyond the buffer are dropped but still consumed, so the cursor passes the
        // whole token and its tail does not come back as the next one.
        if (offset + 1 < dstChars)
            dst[offset++] = ch;
    });
    dst[offset] = 0;
    return found;
}

bool StrTokenizeArray(const char16_t*& cursor, TArray<char16_t>* dest, const char16_t* delimiters) {
    ASSERT_TEXT(dest, "dest");
    // The array has to be empty because the token is added behind what it holds. It receives a
    // terminator even when no token is found, so its count is at least 1 afterwards.
    ASSERT_TEXT(!dest->Count(), "!destArray->Count()");
    bool found = Tokenize(cursor, delimiters, [&](char16_t ch) { dest->Add(ch); });
    dest->Add(0);
    return found;
}

unsigned StrToUtf8(char* dst, const char16_t* src, unsigned dstBytes) {
    if (!dstBytes)
        return 0;
    ASSERT_TEXT(dst && src, "dst && src");
    unsigned written = 0;
    for (unsigned step; *src; src += step) {
        char bytes[4];
        step = Utf8Step(src, 2);
        unsigned n = Utf8Encode(src, step, bytes);
        // A sequence is written whole or not at all, with a byte kept for the terminator. U+00E9
        // U+20AC into 4 bytes writes 2 bytes and stops, as 2 + 3 + 1 exceeds 4. The sum is made in
        // 64 bits so that it cannot wrap.
        if (uint64_t(written) + n + 1 > dstBytes)
            break;
        for (unsigned i = 0; i < n; ++i)
            dst[written++] = bytes[i];
    }
    dst[written] = 0;
    return written;
}

unsigned Utf8Size(const char16_t* src, unsigned maxChars) {
    ASSERT_TEXT(src, "src");
    // Starts at 1 for the terminator, so the result can serve as the dstBytes of StrToUtf8 when
    // the whole text is measured.
    unsigned bytes = 1;
    for (unsigned i = 0; i < maxChars && src[i];) {
        // Passing the units that remain keeps the look at the second half of a pair within
        // maxChars. A pair cut there counts 3 bytes, like a lone surrogate.
        unsigned step = Utf8Step(src + i, maxChars - i);
        bytes += step == 2 ? 4 : Utf8Units(src[i]);
        i += step;
    }
    return bytes;
}

// Decodes at most srcLimit bytes of src (stopping early at a NUL) into dst.
static unsigned Utf8ToStrLimited(char16_t* dst, const char* src, unsigned dstChars,
                                 size_t srcLimit) {
    if (!dstChars)
        return 0;
    ASSERT_TEXT(dst && src, "dst && src");
    unsigned written = 0;
    size_t pos = 0;
    while (written + 1 < dstChars) {
        char16_t units[2];
        EUtf8Step step = Utf8Decode(src, &pos, srcLimit, units);
        // Besides the end of the text this covers a sequence cut off by the limit or the
        // terminator; its bytes leave no mark in dst.
        if (step == UTF8_STOP)
            break;
        if (step == UTF8_SKIPPED) {
            // Marked, not dropped: dropping would join what was apart.
            dst[written++] = UTF8_REPLACEMENT;
        } else if (step == UTF8_UNIT) {
            dst[written++] = units[0];
        } else if (step == UTF8_PAIR) {
            // A pair needs two places and the terminator a third; with less room the text ends
            // before the pair.
            if (written + 2 >= dstChars)
                break;  // a pair is never split
            dst[written++] = units[0];
            dst[written++] = units[1];
        }
    }
    dst[written] = 0;
    return written;
}

unsigned Utf8ToStrN(char16_t* dst, const char* src, unsigned dstChars, unsigned srcBytes) {
    // srcBytes is an upper bound: a 0 byte before it ends the text as well.
    return Utf8ToStrLimited(dst, src, dstChars, srcBytes);
}

unsigned Utf8ToStr(char16_t* dst, const char* src, unsigned dstChars) {
    // Without a byte limit, src has to be terminated, since the 0 byte is then the one thing that
    // ends the reading when dst has room left.
    return Utf8ToStrLimited(dst, src, dstChars, SIZE_MAX);
}
