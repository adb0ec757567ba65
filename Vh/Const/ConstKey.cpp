/*
 * Turns key codes into coded names and descriptions. A physical key is first offered to the
 * character procedure; if that gives nothing printable, the key's table name is used. Commands go
 * straight to their table row. Either way, a code in a numbered family has its number filled into
 * the text. The installed procedure is shared state, read again at each name lookup that needs it.
 */
#include "Vh/Const/ConstKey.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/Input.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/Const.h"

struct ConstKeyInfo {
    uint32_t nameTextId;
    uint32_t descTextId;
};

#include "Vh/Const/Gen/ConstKeyData.inc"

static_assert(arrsize(s_keyName) == CONST_KEYS_PHYSICAL &&
                  arrsize(s_keyInfo) == CONST_KEY_TERM - CONST_KEY_FIRST &&
                  arrsize(s_defaultKeyMap) == CONST_KEYS_PHYSICAL,
              "key table counts");

// Null until a procedure is installed, and null selects OsInputKeyToChar.
static ConstKeyCharProc s_charProc;

namespace {

// A run of codes numbered from `base`: number = code - base.
struct KeyFamily {
    // Both `first` and `last` belong to the family.
    uint32_t first;
    uint32_t last;
    uint32_t base;
};

// Most bases are one below the first code, so numbering starts at 1. Two differ: 95..104 gives
// 0..9, and 198..201 gives 9..12.
constexpr KeyFamily s_families[] = {
    {32, 43, 31},    {95, 104, 95},   {107, 111, 106}, {129, 132, 128},
    {150, 157, 149}, {164, 171, 163}, {180, 181, 179}, {198, 201, 189},
};

// Skill keys of heroes 1..7, eight skills each.
constexpr uint32_t s_heroRuns[] = {229, 237, 245, 262, 270, 278, 286};
constexpr uint32_t HERO_SKILLS = 8;

// These keys keep their table name even when the layout gives them a character. They include the
// family 95..104, which thus still shows its number.
bool IsNeverCharacter(uint32_t key) {
    return key >= 91 && key <= 106;
}

}  // namespace

// Writes `out` only when it returns true. Key 240 lies in the run starting at 237, the second one,
// so it yields number 4, hero 2.
bool ConstKeyGetFamilyNumber(uint32_t key, ConstKeyNumber* out) {
    ASSERT_TEXT(out, "out");
    for (const KeyFamily& family : s_families)
        if (key >= family.first && key <= family.last) {
            *out = {key - family.base, 0};
            return true;
        }
    for (uint32_t hero = 0; hero < arrsize(s_heroRuns); ++hero)
        if (key >= s_heroRuns[hero] && key < s_heroRuns[hero] + HERO_SKILLS) {
            *out = {key - s_heroRuns[hero] + 1, hero + 1};
            return true;
        }
    return false;
}

static const char16_t* FamilyText(uint32_t textId, const ConstKeyNumber& number) {
    // Hero numbers start at 1, so 0 can stand for "no hero", and parameter 2 is then not supplied.
    if (number.hero)
        return TextEncodeFormat(textId, {TextNum(1, number.number), TextNum(2, number.hero)});
    return TextEncodeFormat(textId, {TextNum(1, number.number)});
}

const char16_t* ConstKeyGetName(uint32_t key) {
    if (key < CONST_KEYS_PHYSICAL && !IsNeverCharacter(key)) {
        const char16_t ch = (s_charProc ? s_charProc : OsInputKeyToChar)(key);
        // Control characters, the space and 127 would show as nothing, so such keys fall through
        // to their table name.
        if (ch > u' ' && ch != 127) {
            const char16_t text[2] = {ch, 0};
            return TextEncodeFormat(CONST_KEY_CHAR_TEXT, {TextStr(7, text)});
        }
    }
    const bool physical = key < CONST_KEYS_PHYSICAL;
    // Codes 117..127 lie between the two ranges and name nothing. They must be turned away here,
    // because subtracting CONST_KEY_FIRST from them below would wrap to a huge index.
    if (!physical && (key < CONST_KEY_FIRST || key >= CONST_KEY_TERM)) {
        ConstLogBadIndex("key", key, CONST_KEY_TERM);
        return TextEncodeId(TEXTSTRS);
    }
    ConstKeyNumber number;
    if (ConstKeyGetFamilyNumber(key, &number))
        return FamilyText(physical ? s_keyName[key] : s_keyInfo[key - CONST_KEY_FIRST].nameTextId,
                          number);
    return TextEncodeId(physical ? s_keyName[key] : s_keyInfo[key - CONST_KEY_FIRST].nameTextId);
}

// Unlike ConstKeyGetName, this asserts its range, so a saved code must be known to be a command
// first. Key 150 reads row 22 and fills in number 1.
const char16_t* ConstKeyGetCommandDesc(uint32_t key) {
    ASSERT_TEXT(key >= CONST_KEY_FIRST, "key >= CONST_KEY_FIRST");
    ASSERT_TEXT(key < CONST_KEY_TERM, "key < CONST_KEY_TERM");
    ASSERT_TEXT(key - CONST_KEY_FIRST < arrsize(s_keyInfo),
                "key - CONST_KEY_FIRST < arrsize(s_keyInfo)");
    const uint32_t textId = s_keyInfo[key - CONST_KEY_FIRST].descTextId;
    ConstKeyNumber number;
    if (ConstKeyGetFamilyNumber(key, &number))
        return FamilyText(textId, number);
    return TextEncodeId(textId);
}

const uint32_t* ConstKeyGetDefaultMap() {
    return s_defaultKeyMap;
}

void ConstKeySetCharProc(ConstKeyCharProc proc) {
    s_charProc = proc;
}
