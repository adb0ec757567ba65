// Test double: the game state the skill images read for their requirement
// marks (GmCtlSkImageSetGame), one scripted record installed for a scope.
#pragma once

#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"

#include <cstdint>
#include <map>

// Answers the skill images' questions about the game from one static record that a test edits
// through State(). The fake's constructor resets the record and installs a table of callbacks that
// read it at call time, so edits made after construction count too. The agent arguments are
// ignored: every agent gets the same answers.
struct GmSkImageGameState {
    uint32_t controlled = 0;
    uint32_t target = 0;
    bool targetValid = true;
    uint32_t allegiance = 3;
    uint32_t comboStage = 0;
    uint32_t charFlags = 0;
    bool observer = false;
    uint32_t inventory = 0;   // of every agent
    uint32_t weaponType = 0;  // item type in slot 0
    std::map<uint32_t, GmCtlSkRequirementRow> rows;
};

class CGmSkImageGameFake {
public:
    CGmSkImageGameFake() {
        // The record outlives each fake, so without this reset one test's values would reach the
        // next.
        State() = GmSkImageGameState{};
        // Static because its address is handed over and must stay valid after the constructor
        // returns.
        static constexpr GmCtlSkImageGame GAME = {
            [] { return State().controlled; },
            [] { return State().target; },
            [](uint32_t) { return State().targetValid; },
            [](uint32_t) { return State().allegiance; },
            [](uint32_t) { return State().comboStage; },
            [](uint32_t) { return State().charFlags; },
            [] { return State().observer; },
            [](uint32_t) { return State().inventory; },
            [](uint32_t) { return State().weaponType; },
            [](uint32_t skill, GmCtlSkRequirementRow* row) {
                // A skill without a row yields a value-initialized one, and find adds no entry to
                // the map.
                auto it = State().rows.find(skill);
                *row = it == State().rows.end() ? GmCtlSkRequirementRow{} : it->second;
            },
        };
        GmCtlSkImageSetGame(&GAME);
    }
    ~CGmSkImageGameFake() {
        GmCtlSkImageSetGame(nullptr);
    }
    CGmSkImageGameFake(const CGmSkImageGameFake&) = delete;
    CGmSkImageGameFake& operator=(const CGmSkImageGameFake&) = delete;

    static GmSkImageGameState& State() {
        static GmSkImageGameState s_state;
        return s_state;
    }
};
