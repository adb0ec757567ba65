// The message layer's property slot.
#include "Net/Msg/MsgProp.h"

#include "Base/Os/Io.h"
#include "Base/Rtl/Prop.h"

#include <gtest/gtest.h>

namespace {

// A context with objects builds every registered module's object, and some
// of those start the executive: stop it again for the tests after this one.
class MsgPropTest : public ::testing::Test {
protected:
    void TearDown() override {
        IoShutdown();
    }
};

}  // namespace

TEST_F(MsgPropTest, EveryContextWithObjectsHoldsOne) {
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
