// The quests' server texts as coded parameters.
#include "Vh/Ui/Game/Quest/Quest.h"

#include "Base/Rtl/Log.h"
#include "Engine/Text/Text.h"

// Returns the caller's own pointer when the text validates; null or malformed input is logged and
// replaced by an encoded text 1.
const char16_t* QuestCodedText(const char16_t* text, const char* what) {
    constexpr uint32_t QUEST_TEXT_EMPTY = 1;
    if (text && TextValidateCoded(text))
        return text;
    LogMsg(LOG_ERROR, "Quests: %s from the server is not a coded text; shown empty", what);
    return TextEncodeId(QUEST_TEXT_EMPTY);
}
