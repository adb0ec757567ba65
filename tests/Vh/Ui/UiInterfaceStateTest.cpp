// The navigation record: paths forward and back, replacing a state, and the
// assertions on the screens' own wrong indices.
#include "Vh/Ui/UiInterfaceState.h"

#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

namespace {

// Walks small navigators, each built from a number of states and an optional starting state, and
// checks the links they keep. Moving forward follows the current state's next link and leaves a
// way back from the state reached; moving back leaves the forward link in place, so after 1, 3, 5
// and back to 1 the next state is still 3.
TEST(UiInterfaceState, NextAndBackRetraceThePath) {
    UiInterfaceState nav(6, 1);
    EXPECT_EQ(nav.GetNextState(), UI_INTERFACE_STATE_NONE);
    EXPECT_EQ(nav.GetBackState(), UI_INTERFACE_STATE_NONE);
    nav.SetNextState(3);
    EXPECT_EQ(nav.GoNext(), 3u);
    EXPECT_EQ(nav.GetBackState(), 1u);
    nav.SetNextState(5);
    EXPECT_EQ(nav.GoNext(), 5u);
    EXPECT_EQ(nav.GoBack(), 3u);
    EXPECT_EQ(nav.GoBack(), 1u);
    EXPECT_EQ(nav.GetState(), 1u);
    EXPECT_EQ(nav.GetNextState(), 3u) << "the way forward stays chosen";
    // Another way out of 1 goes back to 1 as well.
    nav.SetNextState(4);
    EXPECT_EQ(nav.GoNext(), 4u);
    EXPECT_EQ(nav.GoBack(), 1u);

    UiInterfaceState none(3);
    EXPECT_EQ(none.GetState(), UI_INTERFACE_STATE_NONE);
    none.SetState(2);
    EXPECT_EQ(none.GetState(), 2u);
}

// With the path 0 to 2 and 4 chosen next, replacing 2 by 3 gives 3 the back link to 0 and points 0
// forward to 3.
TEST(UiInterfaceState, ReplaceTakesTheCurrentStatesPlace) {
    UiInterfaceState nav(6, 0);
    nav.SetNextState(2);
    nav.GoNext();
    nav.SetNextState(4);
    EXPECT_FALSE(nav.Replace(2)) << "the current state";
    EXPECT_TRUE(nav.Replace(3));
    EXPECT_EQ(nav.GetState(), 3u);
    EXPECT_EQ(nav.GetBackState(), 0u);
    EXPECT_EQ(nav.GoBack(), 0u);
    EXPECT_EQ(nav.GetNextState(), 3u) << "the state before leads on to the new one";
    // Jumps straight to 2 to read its own links, which belong to the state and not to the path.
    nav.SetState(2);
    EXPECT_EQ(nav.GetNextState(), 4u) << "the replaced state keeps its links";

    // On a first state nothing lies behind: only the new state's back link.
    UiInterfaceState first(4, 1);
    EXPECT_TRUE(first.Replace(2));
    EXPECT_EQ(first.GetBackState(), UI_INTERFACE_STATE_NONE);
    first.SetState(1);
    EXPECT_EQ(first.GetNextState(), UI_INTERFACE_STATE_NONE);
}

// Three states make 0 to 2 valid. GoNext and GoBack fail the same check as SetState(3), because an
// unset link yields no valid state. Each death statement runs in a child process, so nav is still
// at 0 for the next one.
TEST(UiInterfaceStateDeathTest, WrongIndicesAssert) {
    UiInterfaceState nav(3, 0);
    EXPECT_DEATH(nav.GoNext(), Literal("ValidateState(newState)"));
    EXPECT_DEATH(nav.GoBack(), Literal("ValidateState(newState)"));
    EXPECT_DEATH(nav.SetState(3), Literal("ValidateState(newState)"));
    EXPECT_DEATH(nav.SetNextState(0), Literal("fromState != toState"));
    EXPECT_DEATH(nav.SetBack(7, 1), Literal("ValidateState(fromState)"));
    EXPECT_DEATH(UiInterfaceState(2, 2), Literal("ValidateState(newState)"));
    UiInterfaceState none(3);
    EXPECT_DEATH(none.GetNextState(), Literal("ValidateState(fromState)"));
}

}  // namespace
