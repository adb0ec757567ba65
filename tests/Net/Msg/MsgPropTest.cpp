// The message layer's property slot.
#include "Net/Msg/MsgProp.h"

#include "Base/Rtl/Prop.h"

#include <gtest/gtest.h>

TEST(MsgPropTest, EveryContextWithObjectsHoldsOne) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContext* saved = PropContextGet();
    PropContextSet(context);
    EXPECT_NE(MsgContextGet(), nullptr);
    PropContextSet(saved);
    PropContextDestroy(context);

    PropContext* bare = PropContextCreate(PROP_CONTEXT_NO_OBJECTS);
    EXPECT_EQ(bare->slot[PROP_SLOT_MSG], nullptr);
    PropContextDestroy(bare);
    MsgPropFree(nullptr);
}
