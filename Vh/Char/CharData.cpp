// Character data rules. See Vh/Char/CharData.h.
#include "Vh/Char/CharData.h"

#include "Base/Rtl/Assert.h"

namespace {

struct AppearanceSlot {
    uint32_t slot;
    uint32_t shift;
    uint32_t width;
};
constexpr AppearanceSlot s_appearanceSlot[CHAR_APPEARANCES] = {
    {CHAR_APPEARANCE_FACE, 15, 5},       {CHAR_APPEARANCE_HAIR_COLOR, 10, 5},
    {CHAR_APPEARANCE_HAIR_STYLE, 24, 6}, {CHAR_APPEARANCE_PROFESSION, 20, 4},
    {CHAR_APPEARANCE_RACE, 30, 2},       {CHAR_APPEARANCE_BODY_SCALE, 1, 4},
    {CHAR_APPEARANCE_SEX, 0, 1},         {CHAR_APPEARANCE_SKIN_COLOR, 5, 5},
};

const AppearanceSlot& Slot(uint32_t slot) {
    ASSERT_TEXT(slot < CHAR_APPEARANCES, "slot < arrsize(s_appearanceSlot)");
    const AppearanceSlot& data = s_appearanceSlot[slot];
    ASSERT_TEXT(data.slot == slot, "data.slot == slot");
    return data;
}

}  // namespace

uint32_t CharDataAppearancePack(uint32_t slot, uint32_t value) {
    const AppearanceSlot& data = Slot(slot);
    return (value & ((1u << data.width) - 1)) << data.shift;
}

uint32_t CharDataAppearanceUnpack(uint32_t slot, uint32_t word) {
    const AppearanceSlot& data = Slot(slot);
    return (word >> data.shift) & ((1u << data.width) - 1);
}
