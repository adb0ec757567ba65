// Key tables: SDL scancodes -> PC scan codes -> US-English virtual keys ->
// the program's key codes, and back.
//
// The program names keys by position: a key message carries the PC scan
// code of its key (bits 16-23 of lParam, extended flag in bit 24), which is
// read through the US-English layout whatever layout the user has, so the
// key right of "L" is always the semicolon key.
#include "Base/Os/Linux/Input/InputInternal.h"

#include "Base/Os/ErrDump.h"

#include <SDL.h>

#include <algorithm>
#include <array>

namespace {

// Scan code (set 1) -> virtual key under the US-English layout, as the
// system's scan-code-to-virtual-key mapping gives it (the extended flag is
// not part of the lookup).
constexpr uint8_t s_usScanToVk[0x80] = {
    // 0x00
    0x00,
    0x1B,
    0x31,
    0x32,
    0x33,
    0x34,
    0x35,
    0x36,
    0x37,
    0x38,
    0x39,
    0x30,
    0xBD,
    0xBB,
    0x08,
    0x09,
    // 0x10
    0x51,
    0x57,
    0x45,
    0x52,
    0x54,
    0x59,
    0x55,
    0x49,
    0x4F,
    0x50,
    0xDB,
    0xDD,
    0x0D,
    0x11,
    0x41,
    0x53,
    // 0x20
    0x44,
    0x46,
    0x47,
    0x48,
    0x4A,
    0x4B,
    0x4C,
    0xBA,
    0xDE,
    0xC0,
    0x10,
    0xDC,
    0x5A,
    0x58,
    0x43,
    0x56,
    // 0x30
    0x42,
    0x4E,
    0x4D,
    0xBC,
    0xBE,
    0xBF,
    0x10,
    0x6A,
    0x12,
    0x20,
    0x14,
    0x70,
    0x71,
    0x72,
    0x73,
    0x74,
    // 0x40
    0x75,
    0x76,
    0x77,
    0x78,
    0x79,
    0x90,
    0x91,
    0x24,
    0x26,
    0x21,
    0x6D,
    0x25,
    0x0C,
    0x27,
    0x6B,
    0x23,
    // 0x50
    0x28,
    0x22,
    0x2D,
    0x2E,
    0x00,
    0x00,
    0xE2,
    0x7A,
    0x7B,
    0x0C,
    0x00,
    0x5B,
    0x5C,
    0x5D,
    0x00,
    0x00,
    // 0x60
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    // 0x70: kana, hanja, hangul (the keys of Japanese and Korean keyboards)
    0x15,
    0x19,
    0x15,
    0xC1,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
};

// One row of the table between virtual keys and key codes. The extended flag is part of the
// virtual key, so one value can stand for two keys: 0x2D with the flag is key 25, without it key
// 95. A message lookup goes from scan code through s_usScanToVk to this table; OsInputKeyToVk and
// OsInputUsVkToScan lead back.
struct KeyEntry {
    uint32_t vk;  // with VK_EXTENDED
    uint32_t key;
};

constexpr uint32_t EXT = VK_EXTENDED;

// The 111 entries; where a key code has several keys, its first entry is the
// one the reverse lookup uses.
constexpr KeyEntry s_keyTable[] = {
    {0x12, 0},
    {0x11, 1},
    {0x10, 2},
    {0xDE, 3},
    {0xDC, 4},
    {0x14, 5},
    {0xBC, 6},
    {0xBD, 7},
    {0xBB, 8},
    {0x1B, 9},
    {0xDB, 10},
    {EXT | 0x90, 11},
    {0xBE, 12},
    {0xDD, 13},
    {0xBA, 14},
    {0xBF, 15},
    {0xC0, 17},
    {0x08, 18},
    {EXT | 0x2E, 19},
    {0x0D, 20},
    {0x20, 21},
    {0x09, 22},
    {EXT | 0x23, 23},
    {EXT | 0x24, 24},
    {EXT | 0x2D, 25},
    {EXT | 0x22, 26},
    {EXT | 0x21, 27},
    {EXT | 0x28, 28},
    {EXT | 0x25, 29},
    {EXT | 0x27, 30},
    {EXT | 0x26, 31},
    {0x70, 32},
    {0x71, 33},
    {0x72, 34},
    {0x73, 35},
    {0x74, 36},
    {0x75, 37},
    {0x76, 38},
    {0x77, 39},
    {0x78, 40},
    {0x79, 41},
    {0x7A, 42},
    {0x7B, 43},
    {0x30, 48},
    {0x31, 49},
    {0x32, 50},
    {0x33, 51},
    {0x34, 52},
    {0x35, 53},
    {0x36, 54},
    {0x37, 55},
    {0x38, 56},
    {0x39, 57},
    {0x41, 65},
    {0x42, 66},
    {0x43, 67},
    {0x44, 68},
    {0x45, 69},
    {0x46, 70},
    {0x47, 71},
    {0x48, 72},
    {0x49, 73},
    {0x4A, 74},
    {0x4B, 75},
    {0x4C, 76},
    {0x4D, 77},
    {0x4E, 78},
    {0x4F, 79},
    {0x50, 80},
    {0x51, 81},
    {0x52, 82},
    {0x53, 83},
    {0x54, 84},
    {0x55, 85},
    {0x56, 86},
    {0x57, 87},
    {0x58, 88},
    {0x59, 89},
    {0x5A, 90},
    {0x6B, 91},
    {0x6E, 92},
    {0x2E, 92},
    {0x6F, 93},
    {EXT | 0xBF, 93},
    {0x6A, 94},
    {0x60, 95},
    {0x61, 96},
    {0x62, 97},
    {0x63, 98},
    {0x64, 99},
    {0x65, 100},
    {0x66, 101},
    {0x67, 102},
    {0x68, 103},
    {0x69, 104},
    // Keypad keys with Num Lock off (no extended flag).
    {0x2D, 95},
    {0x23, 96},
    {0x28, 97},
    {0x22, 98},
    {0x25, 99},
    {0x0C, 100},
    {0x27, 101},
    {0x24, 102},
    {0x26, 103},
    {0x21, 104},
    {EXT | 0x0D, 105},
    {0x6D, 106},
    {0x15, 112},
    {0x19, 113},
    {EXT | 0x12, 114},
    {EXT | 0x11, 115},
};
constexpr unsigned KEY_ENTRIES = sizeof(s_keyTable) / sizeof(s_keyTable[0]);
// KEY_ENTRIES sizes both sorted copies; adding a row means changing the number here as well.
static_assert(KEY_ENTRIES == 111, "the key table has 111 entries");

// Stable insertion sort of a table copy (built once; no allocation).
template <class Less>
void SortTable(std::array<KeyEntry, KEY_ENTRIES>& table, Less less) {
    // Entries [0, i) are in order at the start of each round, and the next entry moves left past
    // those that compare greater.
    for (unsigned i = 1; i < KEY_ENTRIES; ++i) {
        KeyEntry entry = table[i];
        unsigned j = i;
        // The comparison must be strict: an entry then stops behind its equals, and rows with the
        // same key code stay in table order. Key 92 keeps 0x6E before 0x2E, which is why
        // OsInputKeyToVk finds the first entry.
        for (; j > 0 && less(entry, table[j - 1]); --j)
            table[j] = table[j - 1];
        table[j] = entry;
    }
}

// The two sorted copies, built before first use.
struct KeyTables {
    // Ordered by virtual key with the flag included; as the flag is the top bit, extended keys
    // follow the plain ones.
    std::array<KeyEntry, KEY_ENTRIES> byVk;
    std::array<KeyEntry, KEY_ENTRIES> byKey;
    KeyTables() {
        std::copy(std::begin(s_keyTable), std::end(s_keyTable), byVk.begin());
        std::copy(std::begin(s_keyTable), std::end(s_keyTable), byKey.begin());
        // Both orders must match the comparisons in OsInputVkToKey and OsInputKeyToVk, or their
        // binary searches miss entries.
        SortTable(byVk, [](const KeyEntry& a, const KeyEntry& b) { return a.vk < b.vk; });
        SortTable(byKey, [](const KeyEntry& a, const KeyEntry& b) { return a.key < b.key; });
    }
};

const KeyTables& Tables() {
    // Built on the first lookup and constant from then on. The language runs this construction
    // once even when two threads arrive together.
    static const KeyTables s_tables;
    return s_tables;
}

// SDL scancode -> PC scan code | 0x100 for extended keys.
struct SdlScan {
    int sdl;
    uint16_t pc;
};
// Order matters for the way back: backslash and non-US hash both have 0x2B, and
// OsInputPcToSdlScancode returns the earlier row, backslash. Num Lock and Pause share 0x45 and
// differ only in the extended bit.
constexpr SdlScan s_sdlScan[] = {
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_PRINTSCREEN, 0x137},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_PAUSE, 0x45},
    {SDL_SCANCODE_INSERT, 0x152},
    {SDL_SCANCODE_HOME, 0x147},
    {SDL_SCANCODE_PAGEUP, 0x149},
    {SDL_SCANCODE_DELETE, 0x153},
    {SDL_SCANCODE_END, 0x14F},
    {SDL_SCANCODE_PAGEDOWN, 0x151},
    {SDL_SCANCODE_RIGHT, 0x14D},
    {SDL_SCANCODE_LEFT, 0x14B},
    {SDL_SCANCODE_DOWN, 0x150},
    {SDL_SCANCODE_UP, 0x148},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x145},
    {SDL_SCANCODE_KP_DIVIDE, 0x135},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_ENTER, 0x11C},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_APPLICATION, 0x15D},
    {SDL_SCANCODE_KP_EQUALS, 0x59},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70},
    {SDL_SCANCODE_LANG1, 0x72},
    {SDL_SCANCODE_LANG2, 0x71},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_LGUI, 0x15B},
    {SDL_SCANCODE_RCTRL, 0x11D},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_RALT, 0x138},
    {SDL_SCANCODE_RGUI, 0x15C},
};

}  // namespace

uint32_t OsInputScanToUsVk(uint32_t scanCode) {
    // The scan-code field of a message has 8 bits but the table has 128 entries, so 0x80 to 0xFF
    // give 0 instead of reading past its end.
    return scanCode < 0x80 ? s_usScanToVk[scanCode] : 0;
}

uint32_t OsInputUsVkToScan(uint32_t vk) {
    // The lowest scan code of the virtual key, as the system's reverse
    // mapping gives the main key of the two (left Shift, not right Shift).
    for (uint32_t scan = 1; scan < 0x80; ++scan) {
        // Shift, 0x10, sits at 0x2A and at 0x36, and the search stops at 0x2A. The table holds
        // bytes, so a value that still carries VK_EXTENDED matches nothing and gives 0.
        if (s_usScanToVk[scan] == vk)
            return scan;
    }
    return 0;
}

uint32_t OsInputVkToKey(uint32_t vkWithFlag) {
    const auto& table = Tables().byVk;
    auto it = std::lower_bound(table.begin(), table.end(), vkWithFlag,
                               [](const KeyEntry& e, uint32_t vk) { return e.vk < vk; });
    // lower_bound stops at the first entry that is not below the wanted one. For an unlisted key
    // that is a neighbour or the end, hence both tests.
    return (it != table.end() && it->vk == vkWithFlag) ? it->key : OS_KEY_UNKNOWN;
}

uint32_t OsInputKeyToVk(uint32_t key) {
    const auto& table = Tables().byKey;
    auto it = std::lower_bound(table.begin(), table.end(), key,
                               [](const KeyEntry& e, uint32_t k) { return e.key < k; });
    // The result keeps VK_EXTENDED where the row has it, so the flag must come off before the
    // value goes to OsInputUsVkToScan. Key 95 gives 0x60, its first row, not 0x2D. Key 16 has no
    // row: the search lands on 17 and the result is 0.
    return (it != table.end() && it->key == key) ? it->vk : 0;
}

uint32_t OsInputKeyFromMessage(uint32_t wParam, uint32_t lParam) {
    // Taken from wParam because the scan code does not lead here: Print Screen's 0x137 shares
    // entry 0x37 with the keypad's multiply key and would give 0x6A with the flag, which has no
    // row.
    if (wParam == VK_PRINT_SCREEN)
        return OS_KEY_PRINT_SCREEN;
    // From here on wParam plays no part, so the user's layout has no influence. For the A key,
    // scan code 0x1E gives 0x41 and then key 65.
    uint32_t vKey = OsInputScanToUsVk((lParam >> 16) & 0xFF);
    ASSERT_TEXT(!(vKey & VK_EXTENDED), "!(vKey & VK_EXTENDED)");
    // Tells keys with the same scan code apart: 0x1D is key 1 for left Ctrl and, with bit 24, key
    // 115 for right Ctrl. A scan code without a virtual key ends as 0 or as the bare flag; neither
    // is listed, so the result is OS_KEY_UNKNOWN.
    if (lParam & (1u << 24))
        vKey |= VK_EXTENDED;
    return OsInputVkToKey(vKey);
}

uint32_t OsInputSdlScancodeToPc(int sdlScancode) {
    for (const SdlScan& entry : s_sdlScan) {
        if (entry.sdl == sdlScancode)
            return entry.pc;
    }
    // 0 can mean none because no row has it as its PC code.
    return 0;
}

int OsInputPcToSdlScancode(uint32_t pcScan) {
    // The extended bit takes part in the comparison: 0x1C finds Return and 0x11C the keypad's
    // Enter.
    for (const SdlScan& entry : s_sdlScan) {
        if (entry.pc == pcScan)
            return entry.sdl;
    }
    return SDL_SCANCODE_UNKNOWN;
}
