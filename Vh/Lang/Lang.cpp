// The language table. See Vh/Lang/Lang.h.
#include "Vh/Lang/Lang.h"

#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Assert.h"

namespace {

// Builds a display list from a constant table of language rows, putting the user's language first.
// Index lookups and validation build it on first use through EnsureBuilt, while the name lookups
// search the table directly and need no initialization.
struct LangRow {
    uint32_t code;
    uint32_t nameTextId;
    uint32_t altNameTextId;
};
// The base order of the list.
constexpr LangRow s_rows[LANG_COUNT] = {
    {0, 2563, 57796},  {1, 2564, 57797},  {2, 2565, 57798},   {3, 2566, 57799},
    {4, 2567, 57800},  {5, 2568, 57801},  {6, 2569, 57802},   {7, 2570, 57803},
    {8, 57795, 57804}, {9, 44179, 57805}, {10, 58781, 58782}, {17, 2572, 57806},
};

bool s_built = false;
uint32_t s_userLanguage = 0;
uint32_t s_list[LANG_COUNT];

void EnsureBuilt() {
    if (!s_built)
        LangInitialize();
}

const LangRow* FindRow(uint32_t code) {
    for (const LangRow& row : s_rows)
        if (row.code == code)
            return &row;
    return nullptr;
}

}  // namespace

void LangInitialize() {
    LangInitialize(OsGetUserLanguage());
}

void LangInitialize(uint32_t userLanguage) {
    // Kept as given even when no row has this code, so LangValidate must check it before falling
    // back to it.
    s_userLanguage = userLanguage;
    const uint32_t first = FindRow(userLanguage) ? userLanguage : s_rows[0].code;
    unsigned n = 0;
    s_list[n++] = first;
    // Skipping first fills exactly LANG_COUNT places: user language 3 gives 3, 0, 1, 2, 4 and so
    // on, while an unlisted 11 makes first 0.
    for (const LangRow& row : s_rows)
        if (row.code != first)
            s_list[n++] = row.code;
    s_built = true;
}

unsigned LangGetCount() {
    return LANG_COUNT;
}

uint32_t LangGetCode(unsigned index) {
    ASSERT_TEXT(index < LANG_COUNT, "index < arrsize(s_langEnumLUT)");
    EnsureBuilt();
    return s_list[index];
}

bool LangIsValid(uint32_t code) {
    return code <= 5 || code == 7;
}

uint32_t LangValidate(uint32_t code) {
    if (LangIsValid(code))
        return code;
    EnsureBuilt();
    // For code 6, user language 3 gives 3, but user language 8 fails the check too and gives 0.
    return LangIsValid(s_userLanguage) ? s_userLanguage : 0;
}

uint32_t LangGetNameTextId(uint32_t code) {
    const LangRow* row = FindRow(code);
    return row ? row->nameTextId : LANG_NO_TEXT;
}

uint32_t LangGetAltNameTextId(uint32_t code) {
    const LangRow* row = FindRow(code);
    return row ? row->altNameTextId : LANG_NO_TEXT;
}
