// The navigation record of multi-page screens: a fixed number of states,
// the current one, and for every state a "next" and a "back" state, so that
// a screen moves forward along a chosen path and returns the way it came.
//
// Invariants: the state count is fixed at construction; a link is a valid
// state or UI_INTERFACE_STATE_NONE; every operation asserts the states it
// is given or moves to (the screens' own calls: a wrong index is a
// programming error).
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t UI_INTERFACE_STATE_NONE = 0xffffffffu;

class UiInterfaceState {
public:
    explicit UiInterfaceState(uint32_t stateCount);
    UiInterfaceState(uint32_t stateCount, uint32_t startState);

    uint32_t GetState() const {
        return m_current;
    }
    bool ValidateState(uint32_t state) const {
        return state < m_links.Count();
    }
    uint32_t GetNextState() const;
    uint32_t GetBackState() const;
    // The current state's next state.
    void SetNextState(uint32_t toState);
    void SetNext(uint32_t fromState, uint32_t toState);
    void SetBack(uint32_t fromState, uint32_t toState);
    void SetState(uint32_t newState);
    // Moves to the next state, which goes back to the one left; answers it.
    uint32_t GoNext();
    // Moves to the back state; answers it.
    uint32_t GoBack();
    // Puts newState in the current state's place on the path: the state
    // before it leads on to newState, and newState goes back to it. False
    // when newState is the current state. The replaced state keeps its links.
    bool Replace(uint32_t newState);

private:
    struct Links {
        uint32_t next;
        uint32_t back;
    };
    const Links& Of(uint32_t state) const;
    Links& Of(uint32_t state);

    uint32_t m_current = UI_INTERFACE_STATE_NONE;
    TArray<Links> m_links;
};
