#include "Vh/Ui/UiFrameQueue.h"
#include "Vh/Ui/UiPlacementContainer.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr float kQueueItemWidth = 100, kQueueItemHeight = 40;

// What the items received of their queue (EX messages) and the queue's
// broadcasts, as "<code> activated", "shown 1", ...
std::vector<std::string> s_queueLog;
// The items' answer to the question whether to hide when dismissed.
uint32_t s_queueHideAnswer = 1;

uint32_t QueueItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto code = [hdr] { return std::to_string(FrameGetChildCode(hdr->frameId)); };
    switch (hdr->msgId) {
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            calc->outSize[0] = kQueueItemWidth;
            calc->outSize[1] = kQueueItemHeight;
            return 0;
        }
        case UI_FRAME_QUEUE_ITEM_ACTIVATED:
            s_queueLog.push_back(code() + " activated");
            return 0;
        case UI_FRAME_QUEUE_ITEM_ASK_HIDE:
            *reinterpret_cast<uint32_t*>(p1) = s_queueHideAnswer;
            return 0;
        case UI_FRAME_QUEUE_ITEM_WAITING:
            s_queueLog.push_back(code() + " has company");
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

void QueueBroadcast(void*, uint32_t msgId, uintptr_t p1, uintptr_t) {
    if (msgId == UI_MSG_FRAME_QUEUE_ACTIVE)
        s_queueLog.push_back("shown " + std::to_string(p1));
}

// Frame queues and placement containers on the root of the frame harness.
class UiFrameQueueTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_queueLog.clear();
        s_queueHideAnswer = 1;
        Run([] { FrameBroadcastRegister(QueueBroadcast, nullptr); });
    }
    void TearDown() override {
        Run([this] {
            for (FrameId frame : m_made)
                if (FrameIsValid(frame))
                    FrameDestroy(frame);
            FrameBroadcastUnregister(QueueBroadcast, nullptr);
        });
        CFrameHarness::TearDown();
        CGameThread::Stop();  // other tests of this binary quit every context
    }

    FrameId Queue(uint32_t code, uint32_t priority, uint32_t style = 0, bool own = false) {
        const UiFrameQueueCreate create = {priority, own};
        FrameId queue = 0;
        Run([&] {
            queue = FrameCreate(0, style, code, UiFrameQueueProc,
                                reinterpret_cast<uintptr_t>(&create), nullptr);
        });
        m_made.push_back(queue);
        return queue;
    }
    FrameId Enqueue(FrameId queue, uint32_t code) {
        FrameId item = 0;
        Run([&] { item = UiFrameQueueEnqueue(queue, 0, code, QueueItemProc, 0); });
        return item;
    }
    void Dismiss(FrameId queue, uint32_t code) {
        Run([&] { FrameSendMsg(queue, UI_FRAME_QUEUE_MSG_DISMISS, code, 0); });
    }
    std::vector<std::string> TakeLog() {
        std::vector<std::string> out;
        out.swap(s_queueLog);
        return out;
    }
    // The codes of the shown items of a queue.
    std::vector<uint32_t> Shown(FrameId queue) {
        std::vector<uint32_t> codes;
        Run([&] {
            for (FrameId child = FrameGetFirstChild(queue); child;
                 child = FrameGetNextSibling(child))
                if (FrameIsShown(child))
                    codes.push_back(FrameGetChildCode(child));
        });
        return codes;
    }

    std::vector<FrameId> m_made;
};

// Items of two containers of equal priority take turns by the order they
// were enqueued in, not by container.
TEST_F(UiFrameQueueTest, EqualPrioritiesTakeTurnsByEnqueueOrder) {
    const FrameId a = Queue(1, 3);
    const FrameId b = Queue(2, 3);
    Enqueue(a, 11);
    Enqueue(b, 21);
    Enqueue(a, 12);
    Enqueue(b, 22);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"11 activated", "shown 1", "11 has company"}));
    Dismiss(a, 11);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"shown 0", "21 activated", "shown 1"}));
    Dismiss(b, 21);
    Dismiss(a, 12);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"shown 0", "12 activated", "shown 1", "shown 0",
                                                   "22 activated", "shown 1"}));
    EXPECT_EQ(Shown(a), std::vector<uint32_t>{});
    EXPECT_EQ(Shown(b), std::vector<uint32_t>{22});
}

// A lower-priority item waits while a higher-priority container has one
// queued, even one enqueued after it.
TEST_F(UiFrameQueueTest, LowerPriorityWaits) {
    const FrameId low = Queue(1, 1);
    const FrameId high = Queue(2, 5);
    Enqueue(high, 21);
    Enqueue(low, 11);
    Enqueue(high, 22);
    Dismiss(high, 21);
    EXPECT_EQ(Shown(high), std::vector<uint32_t>{22});
    EXPECT_EQ(Shown(low), std::vector<uint32_t>{});
    Dismiss(high, 22);
    EXPECT_EQ(Shown(low), std::vector<uint32_t>{11});
    Run([] { EXPECT_NE(UiFrameQueueGetSharedActive(), 0u); });
}

// Dismissing the active item shows the next at once; dismissing a waiting
// item takes it away unseen; an item that asks to stay keeps showing while
// the next one is active too. A private queue is apart from the shared one.
TEST_F(UiFrameQueueTest, DismissingItems) {
    const FrameId queue = Queue(1, 1);
    const FrameId apart = Queue(2, 9, 0, true);
    Enqueue(queue, 11);
    Enqueue(queue, 12);
    Enqueue(queue, 13);
    Enqueue(apart, 21);
    EXPECT_EQ(Shown(apart), std::vector<uint32_t>{21}) << "its own queue had nothing active";
    TakeLog();
    Dismiss(queue, 12);  // waiting: destroyed
    EXPECT_EQ(Shown(queue), std::vector<uint32_t>{11});
    Run([&] { EXPECT_EQ(FrameGetChild(queue, 12), 0u); });
    TakeLog();
    s_queueHideAnswer = 0;
    Dismiss(queue, 11);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"13 activated", "shown 1"}));
    EXPECT_EQ(Shown(queue), (std::vector<uint32_t>{13, 11})) << "11 stays, moved to the end";
    Dismiss(queue, 11);  // shown but no longer queued: left alone
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
    EXPECT_EQ(Shown(apart), std::vector<uint32_t>{21});
}

// A container of the transient style goes with its last item; the next
// waiting item of another container is shown.
TEST_F(UiFrameQueueTest, TransientContainerGoesWithItsLastItem) {
    const FrameId transient = Queue(1, 5, UI_FRAME_QUEUE_STYLE_TRANSIENT);
    const FrameId other = Queue(2, 1);
    const FrameId first = Enqueue(transient, 11);
    const FrameId second = Enqueue(transient, 12);
    Enqueue(other, 21);
    Run([&] { FrameDestroy(first); });
    Run([&] { EXPECT_EQ(FrameGetChild(0, 1), transient) << "one item is left"; });
    EXPECT_EQ(Shown(transient), std::vector<uint32_t>{12});
    Run([&] { FrameDestroy(second); });
    Run([&] { EXPECT_EQ(FrameGetChild(0, 1), 0u); });
    EXPECT_EQ(Shown(other), std::vector<uint32_t>{21});
}

// Items hug the edge the container sits on: left and top at the corner,
// right-aligned once moved to the right edge, centred in the middle.
TEST_F(UiFrameQueueTest, PlacementFollowsTheEdge) {
    struct Case {
        float x, y;          // the container's offset in the 1024 x 768 root
        float itemX, itemY;  // where its item lands inside it
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {724, 0, 200, 0},
        {362, 284, 100, 80},
    };
    FrameId container = 0;
    FrameId item = 0;
    Run([&] {
        container = FrameCreate(0, 0, 7, UiPlacementContainerProc, 0, nullptr);
        item = UiPlacementContainerAddItem(container, 0, 3, QueueItemProc, 0);
        EXPECT_EQ(UiPlacementContainerGetItem(container, 3), item);
    });
    m_made.push_back(container);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.x);
        Run([&] {
            const float offset[2] = {test.x, test.y}, size[2] = {300, 200};
            FrameSetRect(container, offset, size);
        });
        Tick(16);
        Tick(16);
        float offset[2] = {}, size[2] = {};
        Run([&] { FrameGetPlacement(item, offset, size, nullptr, nullptr); });
        EXPECT_FLOAT_EQ(offset[0], test.itemX);
        EXPECT_FLOAT_EQ(offset[1], test.itemY);
        EXPECT_FLOAT_EQ(size[0], kQueueItemWidth);
    }
}

}  // namespace
