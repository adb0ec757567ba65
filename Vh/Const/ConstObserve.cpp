/*
 * Picks text ids from small tables and fills an entry's two counts into its text. Bad input is met
 * differently by each lookup: a category is asserted, an unknown entry kind gets a general text, a
 * guide index outside both runs quietly gives TEXTSTRS, and an unknown ticket type goes through
 * the checked lookup.
 */
#include "Vh/Const/ConstObserve.h"

#include "Base/Os/ErrDump.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/Const.h"

#include "Vh/Const/Gen/ConstObserveData.inc"

static constexpr uint32_t GUIDE_LOW_FIRST = 1;
static constexpr uint32_t GUIDE_HIGH_FIRST = 100;
static constexpr uint32_t s_observeNoText = TEXTSTRS;

uint32_t ConstObserveGetCategoryTextId(uint32_t category) {
    ASSERT_TEXT(category < arrsize(s_categoryName), "category < arrsize(s_categoryName)");
    return s_categoryName[category];
}

const char16_t* ConstObserveFormatEntry(const ConstObserveEntry& entry) {
    static constexpr uint32_t s_entryText[] = {73504, 73499, 73500, 73501, 73497};
    static constexpr uint32_t OTHER_ENTRY_TEXT = 73496;
    // Kinds 0..4 have their own text; 5 and above share 73496.
    const uint32_t textId =
        entry.kind < arrsize(s_entryText) ? s_entryText[entry.kind] : OTHER_ENTRY_TEXT;
    return TextEncodeFormat(textId, {TextNum(1, entry.counts[0]), TextNum(2, entry.counts[1])});
}

uint32_t ConstObserveGetGuideTextId(uint32_t index) {
    // Index 1 is row 0 of the low table and 100 row 0 of the high one. The low table is tried
    // first, so beyond 99 rows it would hide the start of the high run.
    if (index >= GUIDE_LOW_FIRST && index - GUIDE_LOW_FIRST < arrsize(s_guideLow))
        return s_guideLow[index - GUIDE_LOW_FIRST];
    if (index >= GUIDE_HIGH_FIRST && index - GUIDE_HIGH_FIRST < arrsize(s_guideHigh))
        return s_guideHigh[index - GUIDE_HIGH_FIRST];
    return TEXTSTRS;
}

uint32_t ConstTournamentGetTicketTextId(uint32_t ticketType) {
    return *ConstCheckedRow(s_ticketName, ticketType, &s_observeNoText, "ticket type");
}
