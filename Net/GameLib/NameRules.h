// The rules for text the player types that other players or the servers
// see: character names, guild tags, e-mail addresses and chat lines.
//
// Every validator copies its source into the caller's buffer, writes '#' in
// place of each character it refuses, so that the interface can show where
// the problem is, and reports what failed as flags or a result code. None
// allocates; text of any length is read in place, never copied to the stack.
//
// Invariants:
// - The destination is always terminated within its size; a source that
//   does not fit is cut and reported as too long.
// - Only the caller's contract (null pointers, zero sizes, a name mode out of
//   range) asserts; anything a player can type is reported, never asserted.
// - The chat-text check keeps one cached lookup per thread (the last
//   character and its script), so callers may run on any thread.
#pragma once

#include <cstdint>

// Name modes, one per script family.
constexpr unsigned NAME_MODE_CHS = 0;  // simplified Chinese
constexpr unsigned NAME_MODE_CHT = 1;  // traditional Chinese
constexpr unsigned NAME_MODE_ENG = 2;  // English
constexpr unsigned NAME_MODE_JPN = 3;  // Japanese
constexpr unsigned NAME_MODE_KOR = 4;  // Korean
constexpr unsigned NAME_MODES = 5;

// Rules; a failure report uses the same bits for the rule that failed.
constexpr uint32_t NAME_RULE_FLAG_MAXIMUM_CHARS = 0x01;    // too long
constexpr uint32_t NAME_RULE_FLAG_MINIMUM_CHARS = 0x02;    // too short
constexpr uint32_t NAME_RULE_FLAG_NATIVE_REQUIRED = 0x04;  // no character of the mode's script
constexpr uint32_t NAME_RULE_FLAG_TWO_WORDS = 0x08;        // no blank (English), or empty
constexpr uint32_t NAME_RULE_FLAG_NO_FOREIGN_CHARS =
    0x10;  // foreign character, letter case, trailing blank
constexpr uint32_t NAME_RULE_FLAG_NO_NUMBERS = 0x20;  // a digit
constexpr uint32_t NAME_RULE_FLAG_NO_SPACES = 0x40;   // a blank

constexpr uint32_t NAME_RULE_FLAGS_ENGLISH_FORCE = 0x33;
constexpr uint32_t NAME_RULE_FLAGS_CHS_FORCE = 0x73;
constexpr uint32_t NAME_RULE_FLAGS_CHT_FORCE = 0x73;
constexpr uint32_t NAME_RULE_FLAGS_JPN_FORCE = 0x73;

// Result codes shared with the servers' replies.
constexpr uint32_t NAME_RESULT_OK = 0;
constexpr uint32_t NAME_RESULT_INCOMPLETE = 27;  // too few characters / pattern not complete
constexpr uint32_t NAME_RESULT_BAD_CHAR = 28;
constexpr uint32_t NAME_RESULT_TOO_LONG = 30;
constexpr uint32_t CHAT_TEXT_RESULT_REFUSED = 138;

// In place: blanks and control characters U+0009..U+000D are dropped at the
// start and end and reduced to one blank between words; each word becomes
// capitalised (ASCII letters only). NAME_RESULT_INCOMPLETE when fewer than 2
// characters other than blanks remain, else 0.
uint32_t NameNormalize(char16_t* name);

// The mode's rules (0 for a mode out of range) and the tags' rules.
uint32_t NameGetModeRules(unsigned nameMode);
uint32_t NameGetTagRules(unsigned nameMode);
// The name modes a territory offers, preferred first (an unknown territory
// reads as 0), and the one tag mode.
const unsigned* NameGetModes(unsigned territory, unsigned* nameModeCount);
const unsigned* NameGetTagModes(unsigned territory, unsigned* nameModeCount);
// Length limits in length units; a mode out of range gives 0 and 0.
void NameGetLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax);
void NameGetLongLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax);
void NameGetTagLimits(unsigned nameMode, unsigned* cchMin, unsigned* cchMax);

// Checks src under the mode's rules into dst (cchMaxDst > 1 characters with
// the terminator). failedRuleFlags receives the NAME_RULE_FLAG_... bits
// that failed; vacantEnglishCount the length units still free.
void ValidateName(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                  uint32_t* failedRuleFlags, unsigned* vacantEnglishCount);
void ValidateLongName(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                      uint32_t* failedRuleFlags, unsigned* vacantEnglishCount);
void ValidateTag(char16_t* dst, const char16_t* src, unsigned cchMaxDst, unsigned nameMode,
                 uint32_t* failedRuleFlags, unsigned* vacantEnglishCount);

// E-mail options.
constexpr uint32_t EMAIL_OPTION_NO_DOT = 0x2;    // "*@*" instead of "*@*.*"
constexpr uint32_t EMAIL_OPTION_EXTENDED = 0x4;  // ';' and '\' allowed, '\' counts as '@'

// 0, NAME_RESULT_INCOMPLETE, NAME_RESULT_BAD_CHAR or NAME_RESULT_TOO_LONG.
uint32_t ValidateEmail(char16_t* dst, const char16_t* src, unsigned cchMaxDst, uint32_t options);
bool ValidateEmailChar(char16_t ch, uint32_t options);

// Chat-text failures.
constexpr uint32_t CHAT_TEXT_FAIL_TOO_LONG = 0x01;
constexpr uint32_t CHAT_TEXT_FAIL_CONTROL = 0x02;  // a control character or one of no script
constexpr uint32_t CHAT_TEXT_FAIL_SCRIPT = 0x08;   // a script the territory does not allow
constexpr unsigned CHAT_TEXT_TERRITORIES = 8;      // 7 allows every script

// Checks src for the territory's scripts (every script with unrestricted)
// into dst; 0, or CHAT_TEXT_RESULT_REFUSED when any failure flag is set.
uint32_t ValidateChatText(char16_t* dst, const char16_t* src, unsigned maxDstChars,
                          unsigned territory, bool unrestricted, uint32_t* failureFlags);
