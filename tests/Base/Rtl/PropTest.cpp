/*
 * Checks how property contexts are created, made current, read and torn down. The create and
 * destroy procedures of three test slots record their slot number in a shared list, so a test can
 * compare the order of calls with the order it expects. The fixture registers them before a test,
 * then withdraws them and clears the thread's current context after it.
 */
#include "Base/Rtl/Prop.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Test modules on slots that the program never fills.
constexpr unsigned SLOT_A = 20;
constexpr unsigned SLOT_B = 21;
constexpr unsigned SLOT_C = 23;

std::vector<unsigned> s_events;      // slot numbers in call order
PropContext* s_currentDuringCreate;  // the current context seen by a create procedure

// Only the addresses matter: slot n hands out &s_objects[n], so a pointer found in a context tells
// which create procedure made it.
int s_objects[PROP_SLOTS];

template <unsigned SLOT>
void* Create() {
    s_events.push_back(SLOT);
    s_currentDuringCreate = PropContextGet();
    return &s_objects[SLOT];
}

template <unsigned SLOT>
void Destroy(void* object) {
    EXPECT_EQ(object, &s_objects[SLOT]);
    s_events.push_back(SLOT);
}

class PropContextTest : public ::testing::Test {
protected:
    // Registration runs in the order 23, 20, 21, which differs from the slot order 20, 21, 23, so
    // the ordering tests can tell the two apart.
    void SetUp() override {
        s_events.clear();
        s_currentDuringCreate = nullptr;
        PropRegisterCreate(SLOT_C, Create<SLOT_C>);
        PropRegisterDestroy(SLOT_C, Destroy<SLOT_C>);
        PropRegisterCreate(SLOT_A, Create<SLOT_A>);
        PropRegisterDestroy(SLOT_A, Destroy<SLOT_A>);
        PropRegisterCreate(SLOT_B, Create<SLOT_B>);
        PropRegisterDestroy(SLOT_B, Destroy<SLOT_B>);
    }
    // A null procedure takes a registration back. The context is cleared too, because
    // ForbiddenThreadGetsNoSlots, for one, ends with the forbidden marker still set.
    void TearDown() override {
        for (unsigned slot : {SLOT_A, SLOT_B, SLOT_C}) {
            PropRegisterCreate(slot, nullptr);
            PropRegisterDestroy(slot, nullptr);
        }
        PropContextSet(nullptr);
    }
};

}  // namespace

TEST(PropContext, NewThreadHasNoContextAndIsInteractive) {
    PropContext* seen = reinterpret_cast<PropContext*>(1);
    bool interactive = false;
    std::thread([&] {
        seen = PropContextGet();
        interactive = PropIsInteractive();
    }).join();
    EXPECT_EQ(seen, nullptr);
    EXPECT_TRUE(interactive);
}

TEST_F(PropContextTest, CreateFlags) {
    struct Case {
        unsigned flags;
        bool interactive;
        bool objects;
    };
    const Case cases[] = {
        {0, false, true},
        {PROP_CONTEXT_INTERACTIVE, true, true},
        {PROP_CONTEXT_NO_OBJECTS, false, false},
        {PROP_CONTEXT_INTERACTIVE | PROP_CONTEXT_NO_OBJECTS, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        s_events.clear();
        PropContext* context = PropContextCreate(c.flags);
        EXPECT_EQ(PropContextGet(), nullptr);  // the caller's context is unchanged
        EXPECT_EQ(context->nonInteractive, c.interactive ? 0u : 1u);
        EXPECT_EQ(context->slot[SLOT_A], c.objects ? &s_objects[SLOT_A] : nullptr);
        EXPECT_EQ(context->slot[SLOT_C], c.objects ? &s_objects[SLOT_C] : nullptr);
        EXPECT_EQ(context->slot[4], nullptr);

        // PropIsInteractive answers for the current context, so the new one must be made current
        // first. Going back to null keeps the next round's check of the caller's context valid.
        PropContextSet(context);
        EXPECT_EQ(PropIsInteractive(), c.interactive);
        PropContextSet(nullptr);

        PropContextDestroy(context);
    }
}

// The caller's context is made without objects and runs no create procedures, so the list holds
// just the calls for the second context. That context is current during them, and the caller's is
// back once PropContextCreate returns.
TEST_F(PropContextTest, CreateRunsInSlotOrderOnTheNewContext) {
    PropContext* caller = PropContextCreate(PROP_CONTEXT_NO_OBJECTS);
    PropContextSet(caller);
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    EXPECT_EQ(s_events, (std::vector<unsigned>{SLOT_A, SLOT_B, SLOT_C}));
    EXPECT_EQ(s_currentDuringCreate, context);
    EXPECT_EQ(PropContextGet(), caller);
    PropContextDestroy(context);
    PropContextSet(nullptr);
    PropContextDestroy(caller);
}

TEST_F(PropContextTest, DestroyRunsDownwardAndSkipsEmptySlots) {
    PropContext* context = PropContextCreate(0);
    // Emptying slot 21 by hand must suppress its destroy call, which leaves 23 and then 20.
    context->slot[SLOT_B] = nullptr;
    s_events.clear();
    PropContextDestroy(context);
    EXPECT_EQ(s_events, (std::vector<unsigned>{SLOT_C, SLOT_A}));
}

TEST_F(PropContextTest, DestroyRestoresTheCallersContext) {
    PropContext* mine = PropContextCreate(PROP_CONTEXT_NO_OBJECTS);
    PropContext* other = PropContextCreate(PROP_CONTEXT_NO_OBJECTS);
    PropContextSet(mine);
    PropContextDestroy(other);
    EXPECT_EQ(PropContextGet(), mine);
    // Destroying one's own current context leaves none.
    PropContextDestroy(mine);
    EXPECT_EQ(PropContextGet(), nullptr);
}

TEST_F(PropContextTest, SlotAccessFallsBackToTheDefaultContext) {
    int object = 0;
    EXPECT_EQ(PropGet(4), nullptr);
    EXPECT_EQ(PropSet(SLOT_A, &object), SLOT_A);
    EXPECT_EQ(PropGet(SLOT_A), &object);

    PropContext* context = PropContextCreate(PROP_CONTEXT_NO_OBJECTS);
    PropContextSet(context);
    EXPECT_EQ(PropGet(SLOT_A), nullptr);  // the current context, not the default
    PropSet(SLOT_A, &s_objects[SLOT_A]);
    EXPECT_EQ(context->slot[SLOT_A], &s_objects[SLOT_A]);
    PropContextSet(nullptr);
    EXPECT_EQ(PropGet(SLOT_A), &object);

    // The default context outlives this test, and its slot would otherwise keep the address of a
    // local variable.
    PropSet(SLOT_A, nullptr);
    PropContextDestroy(context);
}

TEST_F(PropContextTest, ForbiddenThreadGetsNoSlots) {
    PropContextSet(PROP_CONTEXT_FORBIDDEN);
    EXPECT_EQ(PropGet(0), nullptr);
    EXPECT_DEATH(PropSet(SLOT_A, nullptr), "Assertion failed: \n");
}

namespace {

// A module object with a constructor and destructor of its own.
struct CountedObject {
    static inline int s_live = 0;
    uint32_t zeroed;  // not set by the constructor: the memory comes zeroed
    int built = 7;
    CountedObject() {
        ++s_live;
    }
    ~CountedObject() {
        --s_live;
    }
};

}  // namespace

TEST_F(PropContextTest, ModuleRegistrationCreatesAndDestroysItsObject) {
    {
        // The block ends the module object's life before a context is made. Its constructor has
        // replaced the fixture's procedures for slot 21, and that registration must outlast the
        // object.
        const TPropModule<SLOT_B, PropObjectCreate<CountedObject>, PropObjectDestroy<CountedObject>>
            module;
    }
    PropContext* context = PropContextCreate(0);
    PropContextSet(context);
    auto* object = static_cast<CountedObject*>(PropGetCurrent(SLOT_B));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->zeroed, 0u);
    EXPECT_EQ(object->built, 7);
    EXPECT_EQ(CountedObject::s_live, 1);
    PropContextDestroy(context);
    EXPECT_EQ(CountedObject::s_live, 0);
    PropObjectDestroy<CountedObject>(nullptr);

    // A slot with nothing to create and only a destroy procedure.
    const TPropModule<SLOT_B, nullptr, Destroy<SLOT_B>> destroyOnly;
    // With no create procedure the slot stays null, so the destroy procedure isn't run. Were it
    // called with null, its own address check would fail.
    context = PropContextCreate(0);
    EXPECT_EQ(context->slot[SLOT_B], nullptr);
    PropContextDestroy(context);
}

// PropGet falls back to the default context, but PropGetCurrent asserts both with no context and
// with the forbidden marker.
TEST_F(PropContextTest, CurrentSlotAccessNeedsAContextOfItsOwn) {
    EXPECT_DEATH(PropGetCurrent(SLOT_A), "a current property context");
    PropContextSet(PROP_CONTEXT_FORBIDDEN);
    EXPECT_DEATH(PropGetCurrent(SLOT_A), "a current property context");
}
