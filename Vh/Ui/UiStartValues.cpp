// The shell's values for other modules' windows. See Vh/Ui/UiStartValues.h.
#include "Vh/Ui/UiStartValues.h"

#include "Base/Rtl/Log.h"

#include <iterator>

namespace {

// Offers two read-only lookups: a bounds-checked row of a constant table, and a keyword table
// built once from a constant list.
constexpr UiStoreScene STORE_SCENES[UI_STORE_SCENES] = {
    {0, 4, 16, 97},  {4, 95, 66, 22}, {0, 42, 41, 71}, {0, 4, 16, 97},
    {0, 0, 51, 153}, {0, 37, 75, 43}, {0, 0, 51, 153}, {2, 60, 25, 39},
    {0, 77, 37, 26}, {1, 95, 66, 22}, {4, 37, 75, 43},
};

constexpr TokenTableEntry QUEST_GROUP_KEYWORDS[] = {
    {u"{s}", UI_QUEST_GROUP_S},
    {u"{sc}", UI_QUEST_GROUP_SC},
};

CTokenTable MakeQuestGroupKeywords() {
    CTokenTable table;
    table.Build(std::size(QUEST_GROUP_KEYWORDS), QUEST_GROUP_KEYWORDS);
    return table;
}

}  // namespace

const UiStoreScene* UiStoreGetScene(uint32_t state) {
    // States 0 to 10 have a row; 11 is the first refused, and the caller must handle the null.
    if (state >= UI_STORE_SCENES) {
        LogMsg(LOG_ERROR, "Store: no scene for state %u", state);
        return nullptr;
    }
    return &STORE_SCENES[state];
}

const CTokenTable& UiQuestGetGroupKeywords() {
    // The first call builds the table; later calls return the same object.
    static const CTokenTable s_table = MakeQuestGroupKeywords();
    return s_table;
}
