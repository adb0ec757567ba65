// The navigation record of multi-page screens (see UiInterfaceState.h).
#include "Vh/Ui/UiInterfaceState.h"

#include "Base/Rtl/Assert.h"

// Keeps a path through numbered states as a table of links around one current state. GoNext
// follows the forward link and records the way back, GoBack follows the back link and changes no
// links, and Replace puts another state in the current one's place. After this constructor no
// state is current, so SetState must come before any call that reads the current state's links.
UiInterfaceState::UiInterfaceState(uint32_t stateCount) {
    m_links.SetCount(stateCount);
    for (unsigned i = 0; i < stateCount; ++i)
        m_links[i] = {UI_INTERFACE_STATE_NONE, UI_INTERFACE_STATE_NONE};
}

UiInterfaceState::UiInterfaceState(uint32_t stateCount, uint32_t startState)
    : UiInterfaceState(stateCount) {
    SetState(startState);
}

const UiInterfaceState::Links& UiInterfaceState::Of(uint32_t state) const {
    ASSERT_TEXT(ValidateState(state), "ValidateState(fromState)");
    return m_links[state];
}

UiInterfaceState::Links& UiInterfaceState::Of(uint32_t state) {
    ASSERT_TEXT(ValidateState(state), "ValidateState(fromState)");
    return m_links[state];
}

uint32_t UiInterfaceState::GetNextState() const {
    return Of(m_current).next;
}

uint32_t UiInterfaceState::GetBackState() const {
    return Of(m_current).back;
}

void UiInterfaceState::SetNextState(uint32_t toState) {
    SetNext(m_current, toState);
}

// Only fromState is checked here. The target is checked when GoNext follows the link, so
// UI_INTERFACE_STATE_NONE may be given to clear it.
void UiInterfaceState::SetNext(uint32_t fromState, uint32_t toState) {
    Links& links = Of(fromState);
    ASSERT_TEXT(fromState != toState, "fromState != toState");
    links.next = toState;
}

void UiInterfaceState::SetBack(uint32_t fromState, uint32_t toState) {
    Links& links = Of(fromState);
    ASSERT_TEXT(fromState != toState, "fromState != toState");
    links.back = toState;
}

void UiInterfaceState::SetState(uint32_t newState) {
    ASSERT_TEXT(ValidateState(newState), "ValidateState(newState)");
    m_current = newState;
}

uint32_t UiInterfaceState::GoNext() {
    const uint32_t from = m_current;
    const uint32_t next = Of(from).next;
    ASSERT_TEXT(ValidateState(next), "ValidateState(newState)");
    // With 0 current and its next 2, state 2 gets back 0, overwriting any back link it had.
    m_links[next].back = from;
    m_current = next;
    return next;
}

uint32_t UiInterfaceState::GoBack() {
    const uint32_t back = Of(m_current).back;
    ASSERT_TEXT(ValidateState(back), "ValidateState(newState)");
    m_current = back;
    return back;
}

bool UiInterfaceState::Replace(uint32_t newState) {
    ASSERT_TEXT(ValidateState(newState), "ValidateState(newState)");
    if (newState == m_current)
        return false;
    const uint32_t back = Of(m_current).back;
    // The first state of a path has no back state, so there is nothing to relink. On the path 0, 1
    // with 1 current, Replace(2) gives 0 the next 2 and 2 the back 0.
    if (ValidateState(back))
        m_links[back].next = newState;
    m_links[newState].back = back;
    m_current = newState;
    return true;
}
