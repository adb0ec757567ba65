// The steps of a quest's decoded objectives text, shared by the quest page
// and the task tracker. Each step starts with a tag: "{s}" an open step,
// "{sc}" a completed one (ASCII case ignored). Text before the first tag is
// an open step of its own; an unknown tag such as "{x}" stays in the step's
// text; a tag at the very end gives no step.
//
// Invariants: the reader never looks past the text's terminator, accepts
// any character sequence, and every step it yields lies inside the text and
// is at least one character long; it allocates nothing.
#pragma once

#include <cstdint>

struct QuestStep {
    const char16_t* text;  // not terminated
    uint32_t length;       // > 0
    bool completed;
};

class CQuestStepReader {
public:
    explicit CQuestStepReader(const char16_t* text) : m_cursor(text ? text : u"") {}

    // The next step; false at the end of the text.
    bool Next(QuestStep* step);

private:
    const char16_t* m_cursor;
};
