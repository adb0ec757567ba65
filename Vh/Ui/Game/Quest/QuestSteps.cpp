/*
 * Cuts an objectives text into steps, one per call: Next skips a known tag at the cursor, takes
 * the text up to the next brace and leaves the cursor there.
 */
#include "Vh/Ui/Game/Quest/QuestSteps.h"

#include "Base/Services/TokenTable.h"

namespace {

constexpr int32_t QUEST_STEP_OPEN = 0;
constexpr int32_t QUEST_STEP_DONE = 1;

const CTokenTable& QuestStepTags() {
    static const TokenTableEntry entries[] = {{u"{s}", QUEST_STEP_OPEN},
                                              {u"{sc}", QUEST_STEP_DONE}};
    static CTokenTable table;
    static const bool built = [] {
        table.Build(2, entries);
        return true;
    }();
    (void)built;
    return table;
}

}  // namespace

bool CQuestStepReader::Next(QuestStep* step) {
    if (!*m_cursor)
        return false;
    int32_t tag = -1;
    const bool tagged = QuestStepTags().Match(&m_cursor, &tag);
    if (!*m_cursor)
        return false;
    // The step runs to the next brace after its first character.
    const char16_t* end = m_cursor + 1;
    // Starting one character in keeps an unknown tag with its step: "{x}ab{sc}" gives "{x}ab", and
    // the step is never empty.
    while (*end && *end != u'{')
        ++end;
    *step = QuestStep{m_cursor, uint32_t(end - m_cursor), tagged && tag == QUEST_STEP_DONE};
    m_cursor = end;
    return true;
}
