// Name, e-mail and chat-text rules. See Net/GameLib/NameRules.h.
//
// A name checker walks the source once. Each character gets a class; the
// class of the character before it decides whether it may stand there (a
// capital only at a word start, a blank only after a word, ...). A refused
// character is written as '#'; one refused only for where it stands carries
// CLASS_MISPLACED in its class, so that the next character still sees what
// it was. Digits and blanks that the rules forbid outright report their own
// rule rather than a foreign character.
#include "Net/GameLib/NameRules.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Space.h"

#include <initializer_list>

namespace {

// One bit per class, so that a set of classes is a plain mask: AllowedBefore returns such sets,
// and Run gathers the classes it met in one.
constexpr uint32_t CLASS_OTHER = 0x001;
constexpr uint32_t CLASS_BLANK = 0x002;
constexpr uint32_t CLASS_LOWER = 0x004;
constexpr uint32_t CLASS_UPPER = 0x008;
constexpr uint32_t CLASS_DIGIT = 0x010;
constexpr uint32_t CLASS_HANGUL = 0x020;
constexpr uint32_t CLASS_IDEOGRAPH = 0x040;
constexpr uint32_t CLASS_KANA = 0x080;
constexpr uint32_t CLASS_MIDDLE_DOT = 0x100;
constexpr uint32_t CLASS_PROLONGED = 0x200;
constexpr uint32_t CLASS_MISPLACED = 0x400;
constexpr uint32_t CLASS_ANY = 0x7ff;

constexpr uint32_t OPTION_ONE_WORD = 0x1;
constexpr uint32_t OPTION_CAPITALS_ANYWHERE = 0x2;
constexpr uint32_t OPTION_SINGLE_WIDTH = 0x4;
constexpr uint32_t TAG_OPTIONS = OPTION_CAPITALS_ANYWHERE | OPTION_SINGLE_WIDTH;
// The length, foreign character, digit and blank rules. Without the native and two-word bits, a
// tag of Latin letters passes in every mode.
constexpr uint32_t TAG_RULES = 0x73;

constexpr char16_t REFUSED_MARK = u'#';
constexpr char16_t MIDDLE_DOT = 0x30FB;
constexpr char16_t PROLONGED_MARK = 0x30FC;

// These tables are indexed by the NAME_MODE_ value, so their order must follow those constants.
// English (0x3b) asks for two words and permits blanks; Korean (0x17) permits both blanks and
// digits.
const uint32_t s_modeRules[NAME_MODES] = {0x77, 0x77, 0x3b, 0x77, 0x17};
// Limits count length units, not characters. An ideograph takes 2 units, so the range 4 to 16 of
// simplified Chinese means 2 to 8 ideographs.
const unsigned s_nameMin[NAME_MODES] = {4, 3, 3, 4, 3};
const unsigned s_nameMax[NAME_MODES] = {16, 16, 19, 16, 19};
const unsigned s_longMax[NAME_MODES] = {16, 16, 31, 16, 31};
constexpr unsigned TAG_MIN = 2;
constexpr unsigned TAG_MAX = 4;

// The ideograph repertoire bit of each mode (0: the mode has none).
const uint8_t s_ideographSet[NAME_MODES] = {0x40, 0x10, 0, 0x04, 0};

constexpr unsigned TERRITORIES = 7;
const unsigned s_modes0[] = {NAME_MODE_ENG};
const unsigned s_modes1[] = {NAME_MODE_KOR, NAME_MODE_ENG};
const unsigned s_modes3[] = {NAME_MODE_CHT, NAME_MODE_ENG};
const unsigned s_modes4[] = {NAME_MODE_JPN, NAME_MODE_ENG};
const unsigned s_modes5[] = {NAME_MODE_CHS, NAME_MODE_ENG};
struct ModeList {
    const unsigned* modes;
    unsigned count;
};
// Indexed by territory. The first mode of each list is the preferred one, and NameGetTagModes
// relies on that order.
const ModeList s_territoryModes[TERRITORIES] = {
    {s_modes0, 1}, {s_modes1, 2}, {s_modes0, 1}, {s_modes3, 2},
    {s_modes4, 2}, {s_modes5, 2}, {s_modes5, 2},
};

// Wider than CLASS_BLANK, which is the space alone. NameNormalize turns a tab between words into a
// space; in text that was not normalised, Run reports the tab as a foreign character.
bool IsNameBlank(char16_t ch) {
    return ch == u' ' || (ch >= 0x09 && ch <= 0x0D);
}

// ASCII is sorted out first, so Latin letters, digits and the space have the same class in every
// mode. What the mode's own script does not claim ends as CLASS_OTHER, which Run refuses wherever
// it stands.
uint32_t ClassOf(char16_t ch, unsigned mode) {
    if (ch == u' ')
        return CLASS_BLANK;
    if (ch >= u'a' && ch <= u'z')
        return CLASS_LOWER;
    if (ch >= u'A' && ch <= u'Z')
        return CLASS_UPPER;
    if (ch >= u'0' && ch <= u'9')
        return CLASS_DIGIT;
    if (mode == NAME_MODE_KOR)
        return ch >= 0xAC00 && ch <= 0xD7A3 ? CLASS_HANGUL : CLASS_OTHER;
    // An ideograph in this range that lacks the mode's repertoire bit is foreign even though its
    // script is right. Japanese characters outside the range go on to the kana tests below.
    if (s_ideographSet[mode] && ch >= 0x4E00 && ch <= 0x9FA5)
        return CharGetIdeographFlags(ch) & s_ideographSet[mode] ? CLASS_IDEOGRAPH : CLASS_OTHER;
    if (mode == NAME_MODE_JPN) {
        if (ch == MIDDLE_DOT)
            return CLASS_MIDDLE_DOT;
        if (ch == PROLONGED_MARK)
            return CLASS_PROLONGED;
        if ((ch >= 0x3041 && ch <= 0x3094) || (ch >= 0x30A1 && ch <= 0x30FA))
            return CLASS_KANA;
    }
    return CLASS_OTHER;
}

// The settings of one check. The Validate functions fill it from the tables and call Run, which is
// const and keeps its progress in locals, so one object could serve several texts.
struct NameCheck {
    unsigned mode;
    uint32_t rules;
    uint32_t options;
    unsigned cchMin;
    unsigned cchMax;

    // The rule flag decides for English and Korean alone; the other modes refuse blanks whatever
    // their rules say. Run asserts that their rules carry the flag, so that the report and the
    // rules agree.
    bool BlanksRefused() const {
        return mode == NAME_MODE_ENG || mode == NAME_MODE_KOR
                   ? (rules & NAME_RULE_FLAG_NO_SPACES) != 0
                   : true;
    }
    // As with blanks, but here Korean is the one mode whose flag is consulted.
    bool DigitsRefused() const {
        return mode == NAME_MODE_KOR ? (rules & NAME_RULE_FLAG_NO_NUMBERS) != 0 : true;
    }

    // The classes that may stand before a character of class cls.
    uint32_t AllowedBefore(uint32_t cls) const {
        const bool chinese = mode == NAME_MODE_CHS || mode == NAME_MODE_CHT;
        // The switch needs cls to be a single bit. Run therefore adds CLASS_MISPLACED only after
        // this call. A result of 0 refuses the character at any position.
        switch (cls) {
            case CLASS_BLANK:
                // Leaving out CLASS_BLANK refuses a blank that directly follows an accepted one,
                // and also one at the very start of a name, where Run begins with CLASS_BLANK as
                // the previous class.
                return BlanksRefused() ? 0 : CLASS_ANY & ~CLASS_BLANK;
            // CLASS_BLANK is missing from these sets, so a small letter cannot begin a word. A
            // refused letter keeps its class bit, so the rest of the word still passes: "john"
            // becomes "#ohn".
            case CLASS_LOWER:
                if (mode == NAME_MODE_ENG)
                    return CLASS_OTHER | CLASS_LOWER | CLASS_UPPER;
                if (chinese)
                    return CLASS_OTHER | CLASS_LOWER | CLASS_UPPER | CLASS_IDEOGRAPH;
                if (mode == NAME_MODE_JPN)
                    return CLASS_OTHER | CLASS_LOWER | CLASS_UPPER | CLASS_IDEOGRAPH | CLASS_KANA;
                return CLASS_OTHER | CLASS_LOWER | CLASS_UPPER | CLASS_DIGIT | CLASS_HANGUL;
            case CLASS_UPPER:
                // Without the option a capital needs a word start or a foreign character before
                // it. "McDonald" becomes "Mc#onald": the D follows a small letter, and the o
                // accepts the misplaced capital before it.
                if (!(options & OPTION_CAPITALS_ANYWHERE))
                    return CLASS_OTHER | CLASS_BLANK;
                if (mode == NAME_MODE_ENG)
                    return CLASS_ANY;
                if (chinese)
                    return CLASS_OTHER | CLASS_BLANK | CLASS_LOWER | CLASS_UPPER | CLASS_IDEOGRAPH;
                if (mode == NAME_MODE_JPN)
                    return CLASS_OTHER | CLASS_BLANK | CLASS_LOWER | CLASS_UPPER | CLASS_IDEOGRAPH |
                           CLASS_KANA;
                return CLASS_OTHER | CLASS_BLANK | CLASS_LOWER | CLASS_UPPER | CLASS_HANGUL;
            case CLASS_DIGIT:
                // Where digits are permitted they may stand anywhere, even first. Since Run shows
                // a digit to its successor as CLASS_OTHER, a capital may follow one: a Korean-mode
                // name "Kim7Lee" keeps its L, "KimLee" does not.
                return DigitsRefused() ? 0 : CLASS_ANY;
            case CLASS_HANGUL:
            case CLASS_IDEOGRAPH:
            case CLASS_KANA:
                return CLASS_ANY;
            case CLASS_MIDDLE_DOT:
                return 0x30fc;
            // The mark lengthens the character before it, so it can neither begin a name nor
            // follow another such mark.
            case CLASS_PROLONGED:
                return CLASS_IDEOGRAPH | CLASS_KANA;
            default:
                return 0;
        }
    }

    // The classes of which one must occur under NAME_RULE_FLAG_NATIVE_REQUIRED. English returns 0,
    // which would fail every name, so rules used with English must not carry that flag; neither
    // its table entry nor TAG_RULES does.
    uint32_t NativeClasses() const {
        switch (mode) {
            case NAME_MODE_KOR:
                return CLASS_HANGUL;
            case NAME_MODE_JPN:
                return CLASS_IDEOGRAPH | CLASS_KANA;
            case NAME_MODE_ENG:
                return 0;
            default:
                return CLASS_IDEOGRAPH;
        }
    }

    // Hangul counts 1 unit like a Latin letter, and so does a foreign character. Under
    // OPTION_SINGLE_WIDTH everything counts 1, so a tag can hold four kana where two would
    // otherwise fill it.
    unsigned Units(uint32_t cls) const {
        const uint32_t wide = CLASS_IDEOGRAPH | CLASS_KANA | CLASS_MIDDLE_DOT | CLASS_PROLONGED;
        return (cls & wide) && !(options & OPTION_SINGLE_WIDTH) ? 2 : 1;
    }

    void Run(char16_t* dst, const char16_t* src, unsigned cchMaxDst, uint32_t* failed,
             unsigned* vacant) const;
};

// The loop classifies, judges and copies each character while collecting the classes seen, the
// units used and the accepted blanks. The failure flags are then derived from those totals, and
// the last steps mark a trailing separator and the part over the limit. Each source character is
// read before the same position of dst is written, so both may be the same buffer.
void NameCheck::Run(char16_t* dst, const char16_t* src, unsigned cchMaxDst, uint32_t* failedOut,
                    unsigned* vacantOut) const {
    ASSERT_TEXT(dst, "dst");
    ASSERT_TEXT(src, "src");
    ASSERT_TEXT(cchMaxDst, "cchMaxDst");
    ASSERT_TEXT(failedOut, "failedRuleFlags");
    ASSERT_TEXT(vacantOut, "vacantEnglishCount");
    ASSERT_TEXT(1 < cchMaxDst, "1 < maxDstChars");
    // These asserts check the tables of this file, not the player's text. The modes that refuse
    // digits or blanks without consulting the flags must have those flags in their rules.
    switch (mode) {
        case NAME_MODE_ENG:
            ASSERT_TEXT((rules & NAME_RULE_FLAGS_ENGLISH_FORCE) == NAME_RULE_FLAGS_ENGLISH_FORCE,
                        "(rules & NAME_RULE_FLAGS_ENGLISH_FORCE) == NAME_RULE_FLAGS_ENGLISH_FORCE");
            break;
        case NAME_MODE_KOR:
            ASSERT_TEXT(rules & (NAME_RULE_FLAG_MAXIMUM_CHARS | NAME_RULE_FLAG_MINIMUM_CHARS |
                                 NAME_RULE_FLAG_NO_FOREIGN_CHARS),
                        "rules & (MAXIMUM_CHARS | MINIMUM_CHARS | NO_FOREIGN_CHARS)");
            break;
        default:
            ASSERT_TEXT((rules & NAME_RULE_FLAGS_JPN_FORCE) == NAME_RULE_FLAGS_JPN_FORCE,
                        "(rules & NAME_RULE_FLAGS_FORCE) == NAME_RULE_FLAGS_FORCE");
            break;
    }

    // A name starts as if after a blank, so its first Latin letter must be a capital. A tag starts
    // as if after a foreign character, which lets either case begin it.
    uint32_t prev = options & OPTION_CAPITALS_ANYWHERE ? CLASS_OTHER : CLASS_BLANK;
    uint32_t seen = 0;
    unsigned length = 0;
    unsigned blanks = 0;
    unsigned firstOver = ~0u;  // the first position past the length limit
    unsigned n = 0;
    bool truncated = false;
    for (;; ++n) {
        // The last place of dst is kept for the terminator. With cchMaxDst 20, a source of 19
        // characters fits exactly and is not truncated; with 20 characters it is.
        if (n == cchMaxDst - 1) {
            truncated = src[n] != 0;
            break;
        }
        const char16_t ch = src[n];
        if (!ch)
            break;
        uint32_t cls = ClassOf(ch, mode);
        // A digit before a character counts as a foreign character.
        const uint32_t before = prev & CLASS_DIGIT ? (prev & ~CLASS_DIGIT) | CLASS_OTHER : prev;
        bool ok = cls != CLASS_OTHER;
        if (ok && !(AllowedBefore(cls) & before)) {
            ok = false;
            // A digit or blank that a rule forbids outright is not marked misplaced, otherwise it
            // would raise the foreign character flag too. English "Bob7 Lee" gives "Bob# Lee" and
            // NAME_RULE_FLAG_NO_NUMBERS alone.
            const bool ruleRefusal =
                (cls == CLASS_DIGIT && DigitsRefused()) || (cls == CLASS_BLANK && BlanksRefused());
            if (!ruleRefusal)
                cls |= CLASS_MISPLACED;
        }
        // Refused blanks are left out, because the two-word test below needs real separators.
        if (ok && cls == CLASS_BLANK)
            ++blanks;
        // Refused characters use up length as well, so replacing one by a valid character of equal
        // width does not change the count.
        length += Units(cls);
        if (length > cchMax && firstOver == ~0u)
            firstOver = n;
        dst[n] = ok ? ch : REFUSED_MARK;
        seen |= cls;
        prev = cls;
    }
    dst[n] = 0;

    uint32_t failed = 0;
    if (length < cchMin)
        failed |= NAME_RULE_FLAG_MINIMUM_CHARS;
    // Handled apart because the code below reads dst[n - 1]. The second flag is set without
    // consulting the rules, so an empty tag reports it too: 0x0a for English, 0x06 for the other
    // modes.
    if (n == 0) {
        failed |= mode == NAME_MODE_ENG ? NAME_RULE_FLAG_TWO_WORDS : NAME_RULE_FLAG_NATIVE_REQUIRED;
        *failedOut = failed;
        *vacantOut = cchMax;
        return;
    }
    if (length > cchMax)
        failed |= NAME_RULE_FLAG_MAXIMUM_CHARS;
    if (seen & (CLASS_OTHER | CLASS_MISPLACED))
        failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
    if ((seen & CLASS_DIGIT) && DigitsRefused())
        failed |= NAME_RULE_FLAG_NO_NUMBERS;
    if ((seen & CLASS_BLANK) && BlanksRefused())
        failed |= NAME_RULE_FLAG_NO_SPACES;
    // A name may not end in a separator.
    const char16_t last = dst[n - 1];
    // Reads dst, so a separator already replaced by '#' is not taken twice. English "Ann " becomes
    // "Ann#"; its blank no longer counts, so the two-word rule fails along with the foreign
    // character rule.
    if ((last == u' ' && !BlanksRefused()) || (mode == NAME_MODE_JPN && last == MIDDLE_DOT)) {
        dst[n - 1] = REFUSED_MARK;
        failed |= NAME_RULE_FLAG_NO_FOREIGN_CHARS;
        if (last == u' ')
            --blanks;
    }
    if (mode == NAME_MODE_ENG && (rules & NAME_RULE_FLAG_TWO_WORDS) && !blanks &&
        !(options & OPTION_ONE_WORD))
        failed |= NAME_RULE_FLAG_TWO_WORDS;
    // No single character is at fault here, so none is marked: "Anna" in a Chinese mode comes back
    // unchanged with this flag set.
    if ((rules & NAME_RULE_FLAG_NATIVE_REQUIRED) && !(seen & NativeClasses()))
        failed |= NAME_RULE_FLAG_NATIVE_REQUIRED;
    // A small buffer can cut the source before the unit limit is reached, and that is still
    // reported as too long. In that case firstOver is unset and nothing is marked.
    if (truncated)
        failed |= NAME_RULE_FLAG_MAXIMUM_CHARS;
    // Nine ideographs against a limit of 16 units reach 18 at index 8, so just the ninth is
    // marked.
    if ((failed & NAME_RULE_FLAG_MAXIMUM_CHARS) && firstOver != ~0u) {
        for (unsigned i = firstOver; i < n; ++i)
            dst[i] = REFUSED_MARK;
    }
    *failedOut = failed;
    *vacantOut = length < cchMax ? cchMax - length : 0;
}

void CheckMode(unsigned nameMode) {
    ASSERT_TEXT(nameMode < NAME_MODES, "(unsigned)nameMode < NAME_MODES");
}

}  // namespace

// Works in place because the write position never passes the read position: a blank is written
// only after at least one was skipped. "  jOHN  SMITH " becomes "John Smith".
uint32_t NameNormalize(char16_t* name) {
    ASSERT_TEXT(name, "name");
    unsigned w = 0;
    unsigned nonBlank = 0;
    bool pendingBlank = false;
    bool wordStart = true;
    for (unsigned r = 0; name[r]; ++r) {
        const char16_t ch = name[r];
        if (IsNameBlank(ch)) {
            // The blank is held back until another word follows, which drops trailing blanks, and
            // w > 0 drops leading ones.
            pendingBlank = w > 0;
            wordStart = true;
            continue;
        }
        if (pendingBlank) {
            name[w++] = u' ';
            pendingBlank = false;
        }
        name[w++] = wordStart ? CharToUpperAscii(ch) : CharToLowerAscii(ch);
        wordStart = false;
        ++nonBlank;
    }
    name[w] = 0;
    // The name has been rewritten in either case. "a b" has two characters and passes as "A B"; a
    // lone "a" is incomplete.
    return nonBlank < 2 ? NAME_RESULT_INCOMPLETE : NAME_RESULT_OK;
}

uint32_t NameGetModeRules(unsigned nameMode) {
    return nameMode < NAME_MODES ? s_modeRules[nameMode] : 0;
}

uint32_t NameGetTagRules(unsigned) {
    return TAG_RULES;
}

// Returns a pointer into static tables, so the caller must not free it.
const unsigned* NameGetModes(unsigned territory, unsigned* nameModeCount) {
    ASSERT_TEXT(nameModeCount, "nameModeCount");
    const ModeList& list = s_territoryModes[territory < TERRITORIES ? territory : 0];
    *nameModeCount = list.count;
    return list.modes;
}

const unsigned* NameGetTagModes(unsigned territory, unsigned* nameModeCount) {
    // The territory's preferred name mode is its one tag mode.
    const unsigned* modes = NameGetModes(territory, nameModeCount);
    *nameModeCount = 1;
    return modes;
}

void NameGetLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax) {
    ASSERT_TEXT(cchMin, "cchMin");
    ASSERT_TEXT(cchMax, "cchMax");
    *cchMin = nameMode < NAME_MODES ? s_nameMin[nameMode] : 0;
    *cchMax = nameMode < NAME_MODES ? s_nameMax[nameMode] : 0;
}

// Shares its minimum with NameGetLimits. The maximum differs for English and Korean, 31 units
// instead of 19.
void NameGetLongLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax) {
    ASSERT_TEXT(cchMin, "cchMin");
    ASSERT_TEXT(cchMax, "cchMax");
    *cchMin = nameMode < NAME_MODES ? s_nameMin[nameMode] : 0;
    *cchMax = nameMode < NAME_MODES ? s_longMax[nameMode] : 0;
}

void NameGetTagLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax) {
    ASSERT_TEXT(cchMin, "cchMin");
    ASSERT_TEXT(cchMax, "cchMax");
    *cchMin = nameMode < NAME_MODES ? TAG_MIN : 0;
    *cchMax = nameMode < NAME_MODES ? TAG_MAX : 0;
}

void ValidateName(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                  uint32_t* failedRuleFlags, unsigned* vacantEnglishCount) {
    // The mode must be checked before it indexes the tables on the next lines.
    CheckMode(nameMode);
    const NameCheck check{nameMode, s_modeRules[nameMode], 0, s_nameMin[nameMode],
                          s_nameMax[nameMode]};
    check.Run(dst, src, cchMaxDst, failedRuleFlags, vacantEnglishCount);
}

void ValidateLongName(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                      uint32_t* failedRuleFlags, unsigned* vacantEnglishCount) {
    CheckMode(nameMode);
    const NameCheck check{nameMode, s_modeRules[nameMode], 0, s_nameMin[nameMode],
                          s_longMax[nameMode]};
    check.Run(dst, src, cchMaxDst, failedRuleFlags, vacantEnglishCount);
}

// The same walk with rules and limits that do not depend on the mode; the mode still decides which
// characters are native. English "aBcD" passes and leaves no unit vacant.
void ValidateTag(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                 uint32_t* failedRuleFlags, unsigned* vacantEnglishCount) {
    CheckMode(nameMode);
    const NameCheck check{nameMode, TAG_RULES, TAG_OPTIONS, TAG_MIN, TAG_MAX};
    check.Run(dst, src, cchMaxDst, failedRuleFlags, vacantEnglishCount);
}

//===========================================================================
// E-mail addresses
//===========================================================================
bool ValidateEmailChar(char16_t ch, uint32_t options) {
    if (ch > 0x7F)
        return false;
    // Capitals are not accepted and fall to the default below, so an address has to be in small
    // letters before it is checked.
    if ((ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9'))
        return true;
    switch (ch) {
        case u'+':
        case u'-':
        case u'.':
        case u'@':
        case u'_':
            return true;
        case u';':
        case u'\\':
            return (options & EMAIL_OPTION_EXTENDED) != 0;
        default:
            return false;
    }
}

// One pass both judges single characters and follows the pattern through expect. An unfinished
// pattern takes precedence over a bad character in the result, and running out of room takes
// precedence over both.
uint32_t ValidateEmail(char16_t* dst, const char16_t* src, unsigned cchMaxDst, uint32_t options) {
    ASSERT_TEXT(dst, "dst");
    ASSERT_TEXT(src, "src");
    ASSERT_TEXT(cchMaxDst, "cchMaxDst");
    // The literals expected in turn, each after a run of any characters.
    const char16_t* expect = options & EMAIL_OPTION_NO_DOT ? u"@" : u"@.";
    bool sawAt = false;
    char16_t prev = 0;
    uint32_t result = NAME_RESULT_OK;
    for (unsigned i = 0; i < cchMaxDst; ++i) {
        const char16_t raw = src[i];
        dst[i] = raw;
        // At the end of the text any literal still expected means the pattern is incomplete. For
        // "a.b@c" the dot before the '@' does not count, so a dot is still missing.
        if (!raw)
            return *expect ? NAME_RESULT_INCOMPLETE : result;
        const char16_t ch = raw == u'\\' && (options & EMAIL_OPTION_EXTENDED) ? u'@' : raw;
        // Taken before expect moves on; afterwards the '@' that fulfils the pattern would look
        // like a stray one.
        const bool expectedAt = *expect == u'@';
        if (*expect && ch == *expect) {
            ++expect;
            // Nothing stands before the '@', so "@b.c" is incomplete even though the pattern is
            // matched to its end.
            if (i == 0)
                result = NAME_RESULT_INCOMPLETE;
        }
        // raw is not the terminator, so src[i + 1] is still within the string. The last character
        // is judged so that an address cannot end in punctuation.
        const bool isLast = src[i + 1] == 0 && i + 1 < cchMaxDst;
        const bool letterOrDigit =
            (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9');
        const bool separator = ch == u'.' || ch == u'@';
        const bool prevSeparator = prev == u'.' || prev == u'@';
        const bool bad = !ValidateEmailChar(raw, options) || (isLast && !letterOrDigit) ||
                         (ch == u'+' && sawAt) || (ch == u'@' && !expectedAt) ||
                         (separator && prevSeparator);
        if (bad) {
            dst[i] = REFUSED_MARK;
            result = NAME_RESULT_BAD_CHAR;
        }
        if (ch == u'@')
            sawAt = true;
        // Keeps the character as read, not the '#', so a third dot in a row is refused like the
        // second.
        prev = ch;
    }
    // Reached when no terminator was found within cchMaxDst characters. The last one copied gives
    // way to the terminator.
    dst[cchMaxDst - 1] = 0;
    return NAME_RESULT_TOO_LONG;
}

//===========================================================================
// Chat text
//===========================================================================
namespace {

constexpr int SCRIPT_CONTROL = 0;
constexpr int SCRIPT_IDEOGRAPH = 11;

// What a territory accepts in chat. For ideographs ValidateChatText consults ideographSets and not
// the script mask, so that is the field to change for them.
struct ChatTerritory {
    uint32_t scripts;  // bit n: script n
    uint8_t ideographSets;
};

// Builds the mask from script numbers, which must lie between 0 and 31 for the shift. Scripts({1,
// 2}) is 0x6.
constexpr uint32_t Scripts(std::initializer_list<int> list) {
    uint32_t mask = 0;
    for (int script : list)
        mask |= 1u << script;
    return mask;
}

// Indexed by territory. The last row accepts every script and ideograph set, and ValidateChatText
// also picks it for unrestricted text.
const ChatTerritory s_chatTerritories[CHAT_TEXT_TERRITORIES] = {
    {Scripts({1, 2, 3, 4}), 0},
    {Scripts({1, 2, 4, 5, 6, 10, 11, 12, 13, 14, 16}), 0x03},
    {Scripts({1, 2, 3, 4}), 0},
    {Scripts({1, 2, 4, 5, 6, 9, 11, 13, 14, 16}), 0x10},
    {Scripts({1, 2, 3, 4, 5, 6, 7, 8, 11, 13, 14, 15, 16}), 0x0c},
    {Scripts({1, 2, 4, 6, 11, 13, 14, 16}), 0xc0},
    {Scripts({1, 2, 4, 6, 11, 13, 14, 16}), 0xc0},
    {~0u, 0xff},
};

// The last character looked up and its script, per thread.
struct ScriptCache {
    char16_t ch = 0;
    int script = SCRIPT_CONTROL;
};
thread_local ScriptCache t_scriptCache;

int ScriptOf(char16_t ch) {
    ScriptCache& cache = t_scriptCache;
    // A run of the same character costs one table lookup. Both fields must change together, or a
    // later hit would return the script of another character.
    if (ch != cache.ch) {
        cache.ch = ch;
        cache.script = CharGetClass(ch);
    }
    return cache.script;
}

}  // namespace

uint32_t ValidateChatText(char16_t* dst, const char16_t* src, unsigned maxDstChars,
                          unsigned territory, bool unrestricted, uint32_t* failureFlags) {
    ASSERT_TEXT(dst, "dst");
    ASSERT_TEXT(src, "src");
    ASSERT_TEXT(maxDstChars, "maxDstChars");
    ASSERT_TEXT(failureFlags, "failureFlags");
    // unrestricted overrides the territory, and a territory out of range is treated as 0, so the
    // index stays within the table.
    const ChatTerritory& allowed = s_chatTerritories[unrestricted ? CHAT_TEXT_TERRITORIES - 1
                                                     : territory < CHAT_TEXT_TERRITORIES ? territory
                                                                                         : 0];
    uint32_t failed = 0;
    unsigned i = 0;
    for (;; ++i) {
        // Too long means that a character remains when just the terminator's place is left; text
        // that fits exactly passes. The part already checked stays in dst with its marks.
        if (i == maxDstChars - 1 && src[i]) {
            failed |= CHAT_TEXT_FAIL_TOO_LONG;
            break;
        }
        const char16_t ch = src[i];
        if (!ch)
            break;
        const int script = ScriptOf(ch);
        uint32_t fail = 0;
        // Tested first so that the shift below never gets a negative script number.
        if (script <= SCRIPT_CONTROL)
            fail = CHAT_TEXT_FAIL_CONTROL;
        else if (script == SCRIPT_IDEOGRAPH)
            fail = CharGetIdeographFlags(ch) & allowed.ideographSets ? 0 : CHAT_TEXT_FAIL_SCRIPT;
        else
            fail = allowed.scripts & (1u << script) ? 0 : CHAT_TEXT_FAIL_SCRIPT;
        dst[i] = fail ? REFUSED_MARK : ch;
        failed |= fail;
    }
    dst[i] = 0;
    *failureFlags = failed;
    // Empty text sets no flag and is accepted.
    return failed ? CHAT_TEXT_RESULT_REFUSED : 0;
}
