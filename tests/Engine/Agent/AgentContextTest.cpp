/*
 * Checks that creating a PropContext that holds objects also fills its PROP_SLOT_AGENT with an
 * AgentContext whose worlds start empty, and that destroying the PropContext takes that storage
 * along.
 */
#include "Engine/Agent/AgentContext.h"

#include "Base/Rtl/Prop.h"

#include <gtest/gtest.h>

TEST(AgentContext, EveryContextWithObjectsGetsOne) {
    PropContext* props = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(props);
    AgentContext* context = AgentContextGet();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(props->slot[PROP_SLOT_AGENT], context);
    EXPECT_EQ(context->apiClearing, 0u);
    EXPECT_EQ(context->scratchSetA.Count(), 0u);
    for (const AgentWorld& world : context->world) {
        EXPECT_EQ(world.agentArray.Count(), 0u);
        EXPECT_EQ(world.agentArray.ChunkSize(), 64u);
    }
    // Owned storage goes with the context (the leak check sees the rest).
    context->world[WORLD_ASYNC].agentArray.Add(nullptr);
    context->scratchSetB.SetBit(100, true);
    PropContextDestroy(props);
    EXPECT_EQ(PropContextGet(), nullptr);

    // With PROP_CONTEXT_NO_OBJECTS the slot stays null, so code that reads it must expect null;
    // AgentContextDestroy accepts a null pointer as well.
    PropContext* bare = PropContextCreate(PROP_CONTEXT_NO_OBJECTS);
    EXPECT_EQ(bare->slot[PROP_SLOT_AGENT], nullptr);
    PropContextDestroy(bare);

    AgentContextDestroy(nullptr);
}
