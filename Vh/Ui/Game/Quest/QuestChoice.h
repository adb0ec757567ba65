// The quest log's choices: which entry it selects when it opens, what a
// selection asks of the server, and the abandon button's state.
//
// Invariants: selecting the active quest again sends nothing; selecting the
// mission entry sends the choice every time; a quest of the current mission
// never offers the abandon button, and abandoning is possible only in an
// outpost.
#pragma once

#include "Vh/Ui/Game/Quest/QuestGroups.h"

#include <cstdint>

constexpr uint32_t QUEST_ABANDON_TIP_NO_ABANDON = 73947;
constexpr uint32_t QUEST_ABANDON_TIP_OUTPOST = 1119;

// The first selection of a log that shows the mission entry or not.
QuestTag QuestFirstSelection(bool missionEntry);
// True when the current mission has at least one objective.
bool QuestMissionHasObjectives();
// A selected entry becomes what the player follows.
void QuestSelect(const QuestTag& tag);

struct QuestAbandonState {
    bool shown;
    bool enabled;
    uint32_t tip;  // 0: none
};
QuestAbandonState QuestAbandonStateOf(const QuestTag& selected);
// The press of the abandon button: the quest it may abandon, or false (and
// one log line) where it may not, as after a change of map while the log
// stayed open.
bool QuestAbandonPressed(const QuestTag& selected, uint32_t* quest);
