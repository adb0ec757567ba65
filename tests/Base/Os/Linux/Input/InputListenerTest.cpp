// Input listeners: priority order, polling and the on-screen keyboard.
#include "Base/Os/Input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks that listeners are polled in descending priority and that the on-screen keyboard goes to
// one available listener. The fake listeners all append to the shared s_calls, so comparing that
// one vector proves both who was called and in what order. Deliver counts the records through the
// context pointer handed to the poll. The fixture empties the log before each test and unlists its
// own listeners afterwards; listeners local to a test have to be removed by that test.
std::vector<std::string> s_calls;

class FakeListener final : public OsInputListener {
public:
    FakeListener(const char* name, bool available) : m_name(name), m_available(available) {}
    void Poll(OsInputDeliverProc deliver, void* context) override {
        s_calls.push_back(m_name + ".poll");
        OsMsg record{};
        record.kind = OS_MSG_OSK_DONE;
        deliver(&record, context);
    }
    bool IsOskAvailable() override {
        return m_available;
    }
    uint32_t ShowOsk(uint32_t mode, const char16_t*, uint32_t, uint32_t, const float*,
                     uint32_t* id) override {
        s_calls.push_back(m_name + ".show" + std::to_string(mode));
        *id = 5;
        return 1;
    }
    void HideOsk() override {
        s_calls.push_back(m_name + ".hide");
    }

private:
    std::string m_name;
    bool m_available;
};

// A wrong kind leaves the function at the ASSERT, so it is not counted either.
void Deliver(const OsMsg* record, void* context) {
    ASSERT_EQ(record->kind, OS_MSG_OSK_DONE);
    ++*static_cast<int*>(context);
}

class OsInputListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_calls.clear();
    }
    void TearDown() override {
        // Listeners a test never added are removed too, which does nothing.
        for (FakeListener* listener : {&m_low, &m_first, &m_second})
            OsInputRemoveListener(listener);
    }
    FakeListener m_low{"low", true};
    FakeListener m_first{"first", true};
    FakeListener m_second{"second", true};
};

TEST_F(OsInputListenerTest, PollsByPriorityThenByArrival) {
    OsInputAddListener(&m_low, 500);
    OsInputAddListener(&m_first, 1000);
    // Equal priority to m_first but added later, so it must be polled second.
    OsInputAddListener(&m_second, 1000);
    int delivered = 0;
    OsInputPollListeners(Deliver, &delivered);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"first.poll", "second.poll", "low.poll"}));
    EXPECT_EQ(delivered, 3);
}

TEST_F(OsInputListenerTest, KeyboardGoesToTheFirstAvailableListener) {
    FakeListener busy{"busy", false};
    OsInputAddListener(&m_low, 500);
    // The highest priority, yet passed over because it reports no keyboard.
    OsInputAddListener(&busy, 2000);
    OsInputAddListener(&m_first, 1000);
    const float rect[4] = {0, 0, 100, 20};
    uint32_t id = 0;
    EXPECT_EQ(OsInputOskShow(3, u"text", 0, 0, rect, &id), 1u);
    EXPECT_EQ(id, 5u);
    OsInputOskHide();
    EXPECT_EQ(s_calls, (std::vector<std::string>{"first.show3", "first.hide"}));
    // busy dies with this scope and TearDown doesn't know it.
    OsInputRemoveListener(&busy);
}

TEST_F(OsInputListenerTest, NoAvailableListenerShowsNothing) {
    FakeListener busy{"busy", false};
    OsInputAddListener(&busy, 1000);
    const float rect[4] = {};
    uint32_t id = 0;
    EXPECT_EQ(OsInputOskShow(1, u"", 0, 0, rect, &id), 0u);
    // Nothing was shown, so the hide must not reach a listener.
    OsInputOskHide();
    EXPECT_TRUE(s_calls.empty());
    OsInputRemoveListener(&busy);
}

TEST_F(OsInputListenerTest, RemovingOneListenerKeepsTheOthers) {
    OsInputRemoveListener(&m_first);  // not listed: nothing happens
    OsInputAddListener(&m_first, 1000);
    OsInputAddListener(&m_second, 1000);
    OsInputRemoveListener(&m_first);
    int delivered = 0;
    OsInputPollListeners(Deliver, &delivered);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"second.poll"}));
}

}  // namespace
