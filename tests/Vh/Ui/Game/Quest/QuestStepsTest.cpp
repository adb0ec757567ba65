#include "Vh/Ui/Game/Quest/QuestSteps.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

// Each step as "text" or "text*" when completed.
std::vector<std::u16string> QuestStepsOf(const char16_t* text) {
    std::vector<std::u16string> steps;
    CQuestStepReader reader(text);
    QuestStep step{};
    while (reader.Next(&step)) {
        EXPECT_GT(step.length, 0u);
        steps.emplace_back(std::u16string(step.text, step.length) + (step.completed ? u"*" : u""));
    }
    return steps;
}

TEST(QuestSteps, TheTagsSplitTheTextIntoOpenAndCompletedSteps) {
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> steps;
    };
    const Case cases[] = {
        // Text before the first tag is an open step; an unknown tag begins
        // a step of its own that keeps it; a tag at the end adds nothing.
        {u"a{s}b{sc}c{x}d{s}", {u"a", u"b", u"c*", u"{x}d"}},
        {u"{S}Find the key{SC}Open the gate", {u"Find the key", u"Open the gate*"}},
        {u"{s}{sc}", {u"{sc}"}},
        {u"", {}},
        {u"{s}", {}},
        {u"{", {u"{"}},
        {u"{s", {u"{s"}},
        {u"{sc", {u"{sc"}},
        {u"{{{", {u"{", u"{", u"{"}},
        {u"plain", {u"plain"}},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(QuestStepsOf(cases[i].text), cases[i].steps) << "case " << i;
    EXPECT_TRUE(QuestStepsOf(nullptr).empty());
}

}  // namespace
