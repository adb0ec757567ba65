// The skill event log. See Vh/Ui/Game/GmViewSkillLog.h.
#include "Vh/Ui/Game/GmViewSkillLog.h"

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Const/ConstSkill.h"

namespace {

constexpr uint32_t SKILL_LOG_TEXT_NO_NAME = 3;
constexpr uint32_t SKILL_LOG_TEXT_LITERAL = 8;  // a segment that is its one literal parameter
// Indexed by message number minus GM_VIEW_SKILL_LOG_FIRST, so the order must follow the messages:
// 0x25 - 0x23 = 2 picks " used ". The spaces at both ends separate the verb from the two names.
constexpr const char16_t* SKILL_LOG_VERBS[] = {
    u" canceled ", u" executed ", u" used ", u" was interrupted while using ", u" is warming up "};
static_assert(sizeof(SKILL_LOG_VERBS) / sizeof(SKILL_LOG_VERBS[0]) ==
              GM_VIEW_SKILL_LOG_LAST - GM_VIEW_SKILL_LOG_FIRST + 1);

}  // namespace

bool GmViewSkillEventLog(uint32_t msg, uintptr_t p1) {
    if (msg < GM_VIEW_SKILL_LOG_FIRST || msg > GM_VIEW_SKILL_LOG_LAST || !p1)
        return false;
    // Only the first two words are read: the agent, then the skill.
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    // Agent 0 skips the lookup. A null name, or one that fails TextValidateCoded, takes the same
    // path to text 3.
    const char16_t* name = words[0] ? CharCliAgentGetName(words[0]) : nullptr;
    TextBuffer line;
    if (name && TextValidateCoded(name))
        TextConcatBuf(&line, name);
    else
        TextEncodeIdBuf(&line, SKILL_LOG_TEXT_NO_NAME);
    TextAppendFormatBuf(&line, SKILL_LOG_TEXT_LITERAL,
                        {TextStr(TEXT_PARAM_STR1, SKILL_LOG_VERBS[msg - GM_VIEW_SKILL_LOG_FIRST])});
    TextAppendIdBuf(&line, ConstSkillGetData(words[1])->nameTextId);
    // The speech record points into the local buffer, so receivers can use the line only during
    // the broadcast.
    const CharUiSpeech speech = {GM_VIEW_SKILL_LOG_CHANNEL, line.Ptr()};
    FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_SPEECH, reinterpret_cast<uintptr_t>(&speech), 0);
    return true;
}
