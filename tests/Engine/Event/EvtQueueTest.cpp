#include "Engine/Event/EvtQueue.h"

#include "Engine/Event/EvtDispatch.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Msg {
    uint32_t id;
    std::vector<uint8_t> data;
    bool source;
};

std::vector<Msg> ReadAll(CEvtQueue* queue) {
    std::vector<Msg> out;
    CEvtQueueReader reader(queue);
    uint32_t id, bytes;
    bool source;
    while (const void* payload = reader.Next(&id, &bytes, &source)) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(payload) % 8, 0u) << "payloads are 8-byte aligned";
        auto* p = static_cast<const uint8_t*>(payload);
        out.push_back(Msg{id, std::vector<uint8_t>(p, p + bytes), source});
    }
    return out;
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = uint8_t(seed + i * 7);
    return data;
}

// What a racing test's reader makes of one message: the writer and its
// count that the payload names, and whether the rest of it is whole.
struct WriterMsg {
    uint32_t writer;
    uint32_t n;
    bool whole;
};
struct DrainTally {
    uint32_t total = 0;
    uint32_t bad = 0;  // torn, or out of its writer's order
};

// Drains `queue` while `writers` threads write to it, until all of them have
// counted themselves in `done` and one more drain has ended; `afterDrain`
// runs after every drain. Each message, as `decode(payload, bytes)` reads it,
// must be whole and its writer's next.
template <class Decode, class AfterDrain>
DrainTally DrainWriters(CEvtQueue* queue, const std::atomic<uint32_t>& done, uint32_t writers,
                        Decode decode, AfterDrain afterDrain) {
    std::vector<uint32_t> next(writers, 0);
    DrainTally tally;
    for (;;) {
        bool finished = done.load() == writers;
        {
            CEvtQueueReader reader(queue);
            uint32_t id, bytes;
            while (const void* payload = reader.Next(&id, &bytes, nullptr)) {
                WriterMsg m = decode(static_cast<const uint8_t*>(payload), bytes);
                bool known = m.writer < writers;
                tally.bad += !(known && m.whole && m.n == next[m.writer]);
                if (known)
                    next[m.writer] = m.n + 1;
                ++tally.total;
            }
        }
        afterDrain();
        if (finished)
            return tally;
    }
}

TEST(EvtQueueTest, MessagesOfEverySizeComeBackIntactInOrder) {
    CEvtQueue queue;
    // Around the block size (FILL fills a standard block exactly), empty
    // payloads, and the largest a header can describe.
    constexpr size_t FILL = EVT_BLOCK_BYTES - sizeof(EvtQueueHdr);
    const size_t sizes[] = {0, 1, 3, 4, 5, 12, FILL - 1, FILL, FILL + 1, FILL / 2, 0, 65535, 7};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        std::vector<uint8_t> data = Pattern(sizes[i], uint8_t(i));
        ASSERT_TRUE(queue.Post(uint32_t(i + 10), uint32_t(data.size()), data.data(), i % 2 == 0));
    }
    EXPECT_FALSE(queue.IsEmpty());
    std::vector<Msg> got = ReadAll(&queue);
    ASSERT_EQ(got.size(), std::size(sizes));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].id, i + 10);
        EXPECT_EQ(got[i].data, Pattern(sizes[i], uint8_t(i))) << "message " << i;
        EXPECT_EQ(got[i].source, i % 2 == 0);
    }
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.UnreadBytes(), 0u);
}

TEST(EvtQueueTest, PayloadBeyondTheHeaderLimitIsRefusedNotWrapped) {
    CEvtQueue queue;
    CLogCapture log;
    std::vector<uint8_t> big(65536, 1);
    EXPECT_FALSE(queue.Post(EVENT_POST, uint32_t(big.size()), big.data()));
    // Two pieces that add up past the limit are refused too.
    EXPECT_FALSE(queue.Post(EVENT_POST, 40000, big.data(), 40000, big.data()));
    EXPECT_TRUE(queue.IsEmpty());
    auto messages = log.DrainText();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].find(u"exceed the largest message"), std::u16string::npos);
}

// A message is published by its header: every header a writer may store,
// the extremes of id, source flag and size included, reads as a message and
// not as a place still unwritten (the reader would wait on it for ever), and
// the one id whose header could read so is refused with a logged error.
TEST(EvtQueueTest, EveryHeaderReadsAsWrittenAndTheUnwrittenIdIsRefused) {
    struct HeaderCase {
        uint32_t id;
        size_t bytes;
        bool source;
    };
    const HeaderCase cases[] = {
        {0, 0, false},                                  // a header of zeros
        {EVT_UNWRITTEN_ID - 1, EVT_MAX_PAYLOAD, true},  // all ones but one bit
        {EVT_UNWRITTEN_ID - 1, 0, true},
        {0, EVT_MAX_PAYLOAD, true},
        {0xff, 0xffff - 0xff, false},
    };
    CEvtQueue queue;
    CLogCapture log;
    for (const HeaderCase& c : cases) {
        std::vector<uint8_t> data(c.bytes, 0xff);  // payloads of unwritten bytes
        ASSERT_TRUE(queue.Post(c.id, uint32_t(data.size()), data.data(), c.source));
        EXPECT_FALSE(queue.Post(EVT_UNWRITTEN_ID, uint32_t(c.bytes), data.data(), c.source));
    }
    std::vector<Msg> got = ReadAll(&queue);
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].id, cases[i].id) << "message " << i;
        EXPECT_EQ(got[i].data.size(), cases[i].bytes) << "message " << i;
        EXPECT_EQ(got[i].source, cases[i].source) << "message " << i;
    }
    auto messages = log.DrainText();
    ASSERT_EQ(messages.size(), std::size(cases));
    EXPECT_NE(messages[0].find(u"unwritten headers"), std::u16string::npos);
}

TEST(EvtQueueTest, QuitClosesTheQueueForEveryLaterWrite) {
    CEvtQueue queue;
    EXPECT_TRUE(queue.Post(EVENT_POST, 0, nullptr));
    EXPECT_TRUE(queue.Post(EVENT_QUIT, 0, nullptr));
    EXPECT_TRUE(queue.IsClosed());
    EXPECT_FALSE(queue.Post(EVENT_POST, 0, nullptr));
    EXPECT_FALSE(queue.Post(EVENT_QUIT, 0, nullptr));
    std::vector<Msg> got = ReadAll(&queue);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].id, uint32_t(EVENT_QUIT));
}

TEST(EvtQueueTest, AnEarlyCloseLeavesUnreadMessagesFirst) {
    CEvtQueue queue;
    for (uint32_t i = 1; i <= 3; ++i)
        queue.Post(i, sizeof(i), &i);
    {
        CEvtQueueReader reader(&queue);
        uint32_t id, bytes;
        ASSERT_NE(reader.Next(&id, &bytes, nullptr), nullptr);
        EXPECT_EQ(id, 1u);
        ASSERT_NE(reader.Next(&id, &bytes, nullptr), nullptr);
        EXPECT_EQ(id, 2u);
        reader.PushBack();  // 2 is not taken after all
        // Written while the reader holds the blocks: goes behind them.
        uint32_t four = 4;
        queue.Post(4, sizeof(four), &four);
    }
    std::vector<Msg> got = ReadAll(&queue);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].id, 2u);
    EXPECT_EQ(got[1].id, 3u);
    EXPECT_EQ(got[2].id, 4u);
}

// Many writers and one reader draining at the same time: every message
// arrives once, each writer's in its order. (Also run under ThreadSanitizer.)
TEST(EvtQueueTest, ManyWritersOneReaderKeepEachWritersOrder) {
    constexpr uint32_t WRITERS = 8;
    constexpr uint32_t EACH = 20000;
    CEvtQueue queue;
    std::atomic<uint32_t> done{0};
    std::vector<std::thread> writers;
    for (uint32_t w = 0; w < WRITERS; ++w) {
        writers.emplace_back([&queue, &done, w] {
            for (uint32_t n = 0; n < EACH; ++n) {
                uint32_t data[3] = {w, n, w ^ n};
                // Varying sizes so that messages straddle block ends.
                EXPECT_TRUE(queue.Post(EVENT_POST, 8 + (n % 2) * 4, data));
            }
            done.fetch_add(1);
        });
    }
    DrainTally tally = DrainWriters(
        &queue, done, WRITERS,
        [](const uint8_t* p, uint32_t bytes) {
            uint32_t data[3] = {};
            std::memcpy(data, p, std::min<size_t>(bytes, sizeof(data)));
            return WriterMsg{
                data[0], data[1],
                bytes == 8 + (data[1] % 2) * 4 && (bytes < 12 || data[2] == (data[0] ^ data[1]))};
        },
        [] {});
    for (std::thread& t : writers)
        t.join();
    EXPECT_EQ(tally.bad, 0u);
    EXPECT_EQ(tally.total, WRITERS * EACH);
}

// Blocks consumed in one drain carry the next drains' messages: nothing of an
// earlier message may show through, whatever sizes follow each other, and an
// early close that leaves unread blocks while returning consumed ones keeps
// the order.
TEST(EvtQueueTest, ReusedBlocksCarryLaterDrainsIntact) {
    struct Round {
        std::vector<size_t> sizes;
        size_t readBeforeClose;  // messages read before an early close; all when larger
    };
    // FILL fills a standard block, FILL + 1 needs a block of its own (never
    // kept for reuse) when a header can describe it, HALF leaves a block
    // half empty.
    constexpr size_t FILL = EVT_BLOCK_BYTES - sizeof(EvtQueueHdr);
    constexpr size_t BIG = FILL + 1 <= EVT_MAX_PAYLOAD ? FILL + 1 : EVT_MAX_PAYLOAD;
    constexpr size_t HALF = FILL / 2 + 4;
    const Round rounds[] = {
        {{FILL, FILL, FILL, 1, 2, 3}, 100},
        {{0, 5, BIG, HALF, HALF, HALF, 7}, 100},
        {{12, FILL, 24, FILL, EVT_MAX_PAYLOAD, 3}, 3},  // closes early, 3 left
        {{16, 16, 16}, 100},                            // behind the 3 left over
        {{HALF, 0, HALF, FILL - 1, 1}, 100},
    };
    CEvtQueue queue;
    std::vector<Msg> expected;
    uint8_t seed = 0;
    for (const Round& round : rounds) {
        for (size_t bytes : round.sizes) {
            std::vector<uint8_t> data = Pattern(bytes, ++seed);
            ASSERT_TRUE(queue.Post(EVENT_POST + seed % 3, uint32_t(bytes), data.data()));
            expected.push_back(Msg{uint32_t(EVENT_POST + seed % 3), data, false});
        }
        CEvtQueueReader reader(&queue);
        uint32_t id, bytes;
        for (size_t n = 0; n < round.readBeforeClose; ++n) {
            const void* payload = reader.Next(&id, &bytes, nullptr);
            if (!payload)
                break;
            ASSERT_FALSE(expected.empty());
            auto* p = static_cast<const uint8_t*>(payload);
            EXPECT_EQ(id, expected.front().id);
            EXPECT_EQ(std::vector<uint8_t>(p, p + bytes), expected.front().data)
                << "seed " << unsigned(seed);
            expected.erase(expected.begin());
        }
    }
    EXPECT_TRUE(expected.empty());
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.UnreadBytes(), 0u);
}

// Bytes a message of `payload` bytes takes in a block: its header and
// payload up to the next 8-byte payload boundary.
size_t QueueSlotBytes(size_t payload) {
    return (sizeof(EvtQueueHdr) + payload + 7) & ~size_t(7);
}

// A block filled to `room` bytes short of its end, then messages that fit the
// rest exactly, overrun it by one alignment step, or are the quit message:
// nothing is lost, cut or reordered at the block's end, the unread bytes are
// the messages' own (no block-end waste), and a quit that needs a new block
// still closes the queue.
TEST(EvtQueueTest, ReservationsAtTheEndOfABlock) {
    struct EndCase {
        const char* name;
        size_t room;                // bytes left in the first block after the filler
        std::vector<size_t> sizes;  // then these payloads
        bool quitLast;
    };
    const EndCase cases[] = {
        {"ExactFit", 24, {20}, false},
        {"ExactFitEmptyPayload", 8, {4, 0}, false},
        {"OneStepOver", 24, {21, 3}, false},
        {"NoRoomLeft", 0, {0, 1}, false},
        {"SmallerThanAHeader", 8, {5, 0}, false},
        {"QuitFits", 8, {}, true},
        {"QuitCrosses", 0, {}, true},
        {"LargestAfterFull", 0, {EVT_MAX_PAYLOAD, 8}, false},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        CEvtQueue queue;
        std::vector<Msg> expected;
        size_t filler = EVT_BLOCK_BYTES - c.room - sizeof(EvtQueueHdr);
        std::vector<size_t> sizes = c.sizes;
        sizes.insert(sizes.begin(), filler);
        size_t slots = 0;
        uint8_t seed = 0;
        for (size_t bytes : sizes) {
            std::vector<uint8_t> data = Pattern(bytes, ++seed);
            ASSERT_TRUE(queue.Post(EVENT_POST, uint32_t(bytes), data.data()));
            expected.push_back(Msg{uint32_t(EVENT_POST), data, false});
            slots += QueueSlotBytes(bytes);
        }
        if (c.quitLast) {
            ASSERT_TRUE(queue.Post(EVENT_QUIT, 0, nullptr));
            expected.push_back(Msg{uint32_t(EVENT_QUIT), {}, false});
            slots += QueueSlotBytes(0);
            EXPECT_FALSE(queue.Post(EVENT_POST, 0, nullptr));
            EXPECT_TRUE(queue.IsClosed());
        }
        EXPECT_EQ(queue.UnreadBytes(), slots);
        std::vector<Msg> got = ReadAll(&queue);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].id, expected[i].id) << "message " << i;
            EXPECT_EQ(got[i].data, expected[i].data) << "message " << i;
        }
        EXPECT_TRUE(queue.IsEmpty());
        EXPECT_EQ(queue.UnreadBytes(), 0u);
    }
}

// Writers race for the last bytes of blocks holding only a few messages each
// while the reader keeps draining, so blocks close under contention and come
// back from the spare list many times: every message arrives once, whole
// (a reservation that overlapped another, or a stale ready mark in a reused
// block, shows as a torn payload), and each writer's in its order.
TEST(EvtQueueTest, WritersRacingForTheEndOfBlocksLoseAndTearNothing) {
    constexpr uint32_t WRITERS = 6;
    constexpr uint32_t EACH = 3000;
    // Sizes from a header's worth to a fifth of a block, so that most writes
    // near a block's end do not fit.
    auto sizeOf = [](uint32_t writer, uint32_t n) {
        return 8 + ((writer * 7919u + n * 104729u) % 13000u);
    };
    CEvtQueue queue;
    std::atomic<uint32_t> done{0};
    std::vector<std::thread> writers;
    for (uint32_t w = 0; w < WRITERS; ++w) {
        writers.emplace_back([&queue, &done, &sizeOf, w] {
            std::vector<uint8_t> data;
            for (uint32_t n = 0; n < EACH; ++n) {
                data.resize(sizeOf(w, n));
                for (size_t i = 0; i < data.size(); ++i)
                    data[i] = uint8_t(w * 31 + n + i);
                std::memcpy(data.data(), &w, 4);
                std::memcpy(data.data() + 4, &n, 4);
                EXPECT_TRUE(queue.Post(EVENT_POST, uint32_t(data.size()), data.data()));
            }
            done.fetch_add(1);
        });
    }
    DrainTally tally = DrainWriters(
        &queue, done, WRITERS,
        [&sizeOf](const uint8_t* p, uint32_t bytes) {
            uint32_t w, n;
            std::memcpy(&w, p, 4);
            std::memcpy(&n, p + 4, 4);
            bool whole = bytes == sizeOf(w, n);
            for (uint32_t i = 8; whole && i < bytes; ++i)
                whole = p[i] == uint8_t(w * 31 + n + i);
            return WriterMsg{w, n, whole};
        },
        [] {});
    for (std::thread& t : writers)
        t.join();
    EXPECT_EQ(tally.bad, 0u);
    EXPECT_EQ(tally.total, WRITERS * EACH);
    EXPECT_TRUE(queue.IsEmpty());
}

// A quit written while other writers race it: every write that was accepted
// is read before the quit, nothing is read after it, and every write after
// it is refused.
TEST(EvtQueueTest, QuitRacingWritersClosesBetweenTwoWrites) {
    constexpr uint32_t WRITERS = 4;
    CEvtQueue queue;
    std::vector<uint32_t> accepted(WRITERS, 0);
    std::atomic<bool> go{false};
    std::vector<std::thread> writers;
    for (uint32_t w = 0; w < WRITERS; ++w) {
        writers.emplace_back([&queue, &accepted, &go, w] {
            while (!go.load()) {
            }
            uint32_t data[1024] = {w, 0};
            // Sizes that cross block ends now and then while the quit lands.
            while (queue.Post(EVENT_POST, 8 + (data[1] % 5) * 1000, data))
                accepted[w] = ++data[1];
            EXPECT_FALSE(queue.Post(EVENT_POST, 8, data)) << "refused stays refused";
        });
    }
    go.store(true);
    std::vector<uint32_t> read(WRITERS, 0);
    bool quitSeen = false;
    bool afterQuit = false;
    uint32_t reads = 0;
    for (;;) {
        CEvtQueueReader reader(&queue);
        uint32_t id, bytes;
        while (const void* payload = reader.Next(&id, &bytes, nullptr)) {
            afterQuit |= quitSeen;
            if (id == EVENT_QUIT) {
                quitSeen = true;
                continue;
            }
            uint32_t data[2];
            std::memcpy(data, payload, sizeof(data));
            if (data[0] < WRITERS && data[1] == read[data[0]])
                ++read[data[0]];
        }
        if (quitSeen)
            break;
        if (++reads == 50) {
            EXPECT_TRUE(queue.Post(EVENT_QUIT, 0, nullptr));
        }
    }
    for (std::thread& t : writers)
        t.join();
    EXPECT_FALSE(afterQuit);
    EXPECT_EQ(read, accepted);
    EXPECT_TRUE(queue.IsEmpty());
}

// ---------------------------------------------------------------------------
// Spare blocks

// A payload that fills a standard block: a backlog of n of them holds n
// blocks.
constexpr uint32_t BLOCK_FILL = EVT_BLOCK_BYTES - sizeof(EvtQueueHdr);

// Posts a backlog of `blocks` full blocks, then drains it with one reader.
void Peak(CEvtQueue* queue, unsigned blocks) {
    static const std::vector<uint8_t> fill(BLOCK_FILL, 0x5a);
    for (unsigned i = 0; i < blocks; ++i)
        ASSERT_TRUE(queue->Post(EVENT_POST, BLOCK_FILL, fill.data()));
    CEvtQueueReader reader(queue);
    uint32_t id, bytes;
    unsigned read = 0;
    while (reader.Next(&id, &bytes, nullptr))
        ++read;
    EXPECT_EQ(read, blocks);
}

// One tick of an event loop with nothing posted: a reader opens and closes.
void EmptyDrain(CEvtQueue* queue) {
    CEvtQueueReader reader(queue);
    uint32_t id, bytes;
    EXPECT_EQ(reader.Next(&id, &bytes, nullptr), nullptr);
}

// Backlog peaks again and again, a reader ticking every 100 ms in between:
// peaks that come back within the idle period take their blocks from the
// spares the first peak allocated, and the list keeps what they take (or
// the limit); peaks further apart than the period find the blocks above
// the limit returned and allocate them again.
TEST(EvtQueueTest, BacklogPeaksReuseTheBlocksOfEarlierPeaks) {
    constexpr unsigned CAP = EVT_SPARE_BLOCKS;
    struct Case {
        const char* name;
        unsigned first, later;  // blocks of the first peak and the later ones
        uint32_t gapMs;         // between two peaks
        unsigned rounds;
        // Blocks allocated after the first peak: a later peak as large also
        // needs the one the first left linked at its end, once.
        uint64_t newBlocks;
        unsigned spareLow, spareHigh;  // spares after the last peak
    };
    const Case cases[] = {
        {"same peaks twice a period", CAP + 64, CAP + 64, EVT_SPARE_IDLE_MS / 2, 5, 1, CAP + 63,
         CAP + 64},
        {"smaller peaks", CAP + 128, CAP + 32, EVT_SPARE_IDLE_MS / 2, 4, 0, CAP + 31, CAP + 33},
        {"peaks below the limit", CAP + 128, CAP / 2, EVT_SPARE_IDLE_MS / 2, 4, 0, CAP, CAP},
        {"peaks two periods apart", CAP + 64, CAP + 64, 2 * EVT_SPARE_IDLE_MS, 2, 2 * 64, CAP + 63,
         CAP + 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestClock clock(1000);
        CEvtQueue queue;
        Peak(&queue, c.first);
        const uint64_t allocated = queue.Blocks().allocated;
        EXPECT_GE(allocated, c.first);
        for (unsigned round = 0; round < c.rounds; ++round) {
            for (uint32_t t = 0; t < c.gapMs; t += 100) {
                clock.Advance(100);
                EmptyDrain(&queue);
            }
            Peak(&queue, c.later);
        }
        EvtQueueBlocks blocks = queue.Blocks();
        EXPECT_EQ(blocks.allocated - allocated, c.newBlocks);
        EXPECT_GE(blocks.spare, c.spareLow);
        EXPECT_LE(blocks.spare, c.spareHigh);
    }
}

// After a peak an idle queue keeps its spares above the limit for one whole
// idle period, then returns them; the limit's worth stays for the next load.
TEST(EvtQueueTest, AnIdleQueueReturnsTheSparesAboveTheLimit) {
    CTestClock clock(0xffffffffu - 1000);  // the period spans the clock's wrap
    CEvtQueue queue;
    Peak(&queue, EVT_SPARE_BLOCKS + 100);
    ASSERT_GT(queue.Blocks().spare, EVT_SPARE_BLOCKS);  // the period starts at this close
    clock.Advance(EVT_SPARE_IDLE_MS - 1);
    EmptyDrain(&queue);
    EXPECT_GT(queue.Blocks().spare, EVT_SPARE_BLOCKS) << "kept until the period ends";
    clock.Advance(1);
    EmptyDrain(&queue);
    EXPECT_EQ(queue.Blocks().spare, EVT_SPARE_BLOCKS);
    clock.Advance(100 * EVT_SPARE_IDLE_MS);
    EmptyDrain(&queue);
    EXPECT_EQ(queue.Blocks().spare, EVT_SPARE_BLOCKS);
    const uint64_t allocated = queue.Blocks().allocated;
    Peak(&queue, EVT_SPARE_BLOCKS);
    EXPECT_EQ(queue.Blocks().allocated, allocated) << "the next load starts on the kept spares";
}

// Writers take spares while the reader, whose clock runs half a period per
// drain, returns the ones they leave: every message arrives whole, in each
// writer's order (a block freed while a writer holds it shows as a torn
// payload or an ASan report).
TEST(EvtQueueTest, SparesReturnedWhileWritersTakeThemTearNothing) {
    constexpr uint32_t WRITERS = 3;
    constexpr uint32_t EACH = 400;
    CTestClock clock;
    CEvtQueue queue;
    Peak(&queue, 2 * EVT_SPARE_BLOCKS);
    std::atomic<uint32_t> done{0};
    std::vector<std::thread> writers;
    for (uint32_t w = 0; w < WRITERS; ++w) {
        writers.emplace_back([&queue, &done, w] {
            std::vector<uint8_t> data(BLOCK_FILL);
            for (uint32_t n = 0; n < EACH; ++n) {
                std::memcpy(data.data(), &w, 4);
                std::memcpy(data.data() + 4, &n, 4);
                data[BLOCK_FILL - 1] = uint8_t(w + n);
                EXPECT_TRUE(queue.Post(EVENT_POST, BLOCK_FILL, data.data()));
            }
            done.fetch_add(1);
        });
    }
    DrainTally tally = DrainWriters(
        &queue, done, WRITERS,
        [](const uint8_t* p, uint32_t bytes) {
            uint32_t w, n;
            std::memcpy(&w, p, 4);
            std::memcpy(&n, p + 4, 4);
            return WriterMsg{w, n, bytes == BLOCK_FILL && p[BLOCK_FILL - 1] == uint8_t(w + n)};
        },
        [&clock] { clock.Advance(EVT_SPARE_IDLE_MS / 2); });
    for (std::thread& t : writers)
        t.join();
    EXPECT_EQ(tally.bad, 0u);
    EXPECT_EQ(tally.total, WRITERS * EACH);
    EXPECT_TRUE(queue.IsEmpty());
    for (int i = 0; i < 3; ++i) {
        clock.Advance(EVT_SPARE_IDLE_MS);
        EmptyDrain(&queue);
    }
    EXPECT_EQ(queue.Blocks().spare, EVT_SPARE_BLOCKS);
}

// ---------------------------------------------------------------------------
// Handler lists

std::vector<std::string>* s_calls;
CEvtDispatch* s_dispatch;

void Late(const EventInfo*, const void*) {
    s_calls->push_back("late");
}
void High(const EventInfo*, const void*) {
    s_calls->push_back("high");
}
void LowA(const EventInfo*, const void*) {
    s_calls->push_back("lowA");
}
void RemovesItself(const EventInfo*, const void*) {
    s_calls->push_back("self");
    s_dispatch->Remove(EVENT_POST, RemovesItself);
}
void AddsLate(const EventInfo*, const void*) {
    s_calls->push_back("adds");
    s_dispatch->Add(EVENT_POST, Late, -10);  // behind the cursor: runs in this dispatch
}
void RemovesLowA(const EventInfo*, const void*) {
    s_calls->push_back("removesLowA");
    s_dispatch->Remove(EVENT_POST, LowA);  // not reached yet: never called
}
void Stops(const EventInfo* info, const void*) {
    s_calls->push_back("stops");
    *info->stop = 1;
}

struct DispatchCase {
    const char* name;
    std::vector<std::pair<EventHandler, int32_t>> handlers;  // in registration order
    std::vector<std::string> calls;
};

class EvtDispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(EvtDispatchTest, CallsInPriorityOrderAndFollowsChangesDuringTheDispatch) {
    const DispatchCase& c = GetParam();
    CEvtDispatch dispatch;
    std::vector<std::string> calls;
    s_calls = &calls;
    s_dispatch = &dispatch;
    for (auto& [handler, priority] : c.handlers)
        dispatch.Add(EVENT_POST, handler, priority);
    dispatch.Dispatch(0, EVENT_POST, 0, nullptr, nullptr);
    EXPECT_EQ(calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EvtDispatchTest,
    ::testing::Values(
        DispatchCase{"PriorityThenRegistration",
                     {{LowA, 1}, {High, 5}, {Late, 1}},
                     {"high", "lowA", "late"}},
        DispatchCase{"RemovingItselfContinues", {{RemovesItself, 3}, {LowA, 1}}, {"self", "lowA"}},
        DispatchCase{
            "AddedBehindTheCursorRuns", {{AddsLate, 3}, {LowA, 1}}, {"adds", "lowA", "late"}},
        DispatchCase{"RemovedAheadIsSkipped",
                     {{RemovesLowA, 3}, {LowA, 1}, {High, 0}},
                     {"removesLowA", "high"}},
        DispatchCase{"StopEndsTheDispatch", {{Stops, 2}, {LowA, 1}}, {"stops"}},
        DispatchCase{"NegativePriorityLast", {{Late, -1}, {LowA, 0}}, {"lowA", "late"}}),
    [](const ::testing::TestParamInfo<DispatchCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

TEST(EvtDispatchTest, RemoveTakesTheFirstNodeOfAnyPriority) {
    CEvtDispatch dispatch;
    std::vector<std::string> calls;
    s_calls = &calls;
    dispatch.Add(EVENT_CHAR, LowA, 9);
    dispatch.Add(EVENT_CHAR, LowA, 1);
    EXPECT_TRUE(dispatch.Remove(EVENT_CHAR, LowA));
    dispatch.Dispatch(0, EVENT_CHAR, 0, nullptr, nullptr);
    EXPECT_EQ(calls, std::vector<std::string>{"lowA"});
    EXPECT_TRUE(dispatch.Remove(EVENT_CHAR, LowA));
    EXPECT_FALSE(dispatch.Remove(EVENT_CHAR, LowA));
    EXPECT_FALSE(dispatch.HasHandlers(EVENT_CHAR));
}

// ---------------------------------------------------------------------------
// Timers

struct Fired {
    uint32_t user;
    float seconds;
};
std::vector<Fired>* s_fired;
CEvtTimerQueue* s_timers;
uint32_t s_now;

void OnTimer(const EventInfo* info, const void* payload) {
    EXPECT_EQ(info->id, uint32_t(EVENT_TIMER));
    EventTimerPayload p;
    std::memcpy(&p, payload, sizeof(p));
    s_fired->push_back(Fired{p.userValue, p.seconds});
    if (p.userValue == 100)  // adds one due at once: runs in the same pass
        s_timers->Add(s_now, 0.0f, OnTimer, 101);
}

TEST(EvtTimerTest, RunsInDueOrderAcrossTheWrapOfTheClock) {
    CEvtTimerQueue timers;
    std::vector<Fired> fired;
    s_fired = &fired;
    s_timers = &timers;
    const uint32_t start = 0xfffffff0u;      // 16 ms before the clock wraps
    timers.Add(start, 0.030f, OnTimer, 3);   // due at 0x0000000e
    timers.Add(start, 0.005f, OnTimer, 1);   // due before the wrap
    timers.Add(start, 0.0005f, OnTimer, 0);  // truncates to 0 ms: due at once
    timers.Add(start, 0.020f, OnTimer, 2);   // due at 0x00000004
    timers.Add(start, 1.0f, OnTimer, 9);
    timers.Add(start, 0.020f, OnTimer, 7);
    EXPECT_TRUE(timers.Remove(OnTimer, 7));
    EXPECT_FALSE(timers.Remove(OnTimer, 7));

    s_now = start;
    timers.Run(s_now, 0);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].user, 0u);

    s_now = start + 30;  // after the wrap
    timers.Run(s_now, 0);
    std::vector<uint32_t> order;
    for (const Fired& f : fired)
        order.push_back(f.user);
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_FLOAT_EQ(fired[3].seconds, 0.030f);
    uint32_t due = 0;
    ASSERT_TRUE(timers.PeekDue(&due));
    EXPECT_EQ(due, start + 1000);
}

TEST(EvtTimerTest, ATimerAddedByAHandlerDueNowRunsInTheSamePass) {
    CEvtTimerQueue timers;
    std::vector<Fired> fired;
    s_fired = &fired;
    s_timers = &timers;
    s_now = 5000;
    timers.Add(4000, 1.0f, OnTimer, 100);
    timers.Run(s_now, 0);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[1].user, 101u);
    EXPECT_EQ(timers.Count(), 0u);
}

// Adds, removes, runs and clears in a seeded random order, against a
// reference list: every run fires exactly the due timers, earliest first,
// each with its own user value and age, across the wrap of the clock and
// while the pool grows under a running handler.
struct TimerRef {
    uint32_t due;
    uint32_t user;
    uint32_t set;
};
std::vector<TimerRef>* s_timerRef;
std::vector<std::pair<uint32_t, float>>* s_timerRan;
uint32_t s_timerRunNow;

// The delay Add gives a timer: seconds x 1000 in double, truncated.
uint32_t TimerRefMs(float seconds) {
    return uint32_t(int32_t(double(seconds) * 1000.0));
}

void OnRefTimer(const EventInfo*, const void* payload) {
    EventTimerPayload p;
    std::memcpy(&p, payload, sizeof(p));
    s_timerRan->push_back({p.userValue, p.seconds});
    // A few handlers add a burst due later: the pool grows while Run holds
    // the timer it is running.
    if (p.userValue % 97 == 0) {
        for (uint32_t i = 0; i < 40; ++i) {
            uint32_t user = 1000000 + p.userValue * 64 + i;
            float seconds = 0.5f + float(i) * 0.01f;
            s_timers->Add(s_timerRunNow, seconds, OnRefTimer, user);
            s_timerRef->push_back(
                TimerRef{s_timerRunNow + TimerRefMs(seconds), user, s_timerRunNow});
        }
    }
}

TEST(EvtTimerTest, FiresExactlyTheDueTimersInOrderUnderRandomUse) {
    CEvtTimerQueue timers;
    std::vector<TimerRef> ref;
    std::vector<std::pair<uint32_t, float>> ran;
    s_timers = &timers;
    s_timerRef = &ref;
    s_timerRan = &ran;
    uint32_t random = 12345;
    auto next = [&random](uint32_t range) {
        random = random * 1664525u + 1013904223u;
        return (random >> 8) % range;
    };
    uint32_t now = 0xffff0000u;  // the clock wraps during the run
    uint32_t user = 0;
    for (int step = 0; step < 4000; ++step) {
        uint32_t op = next(100);
        if (op < 60) {
            uint32_t ms = next(3000);
            float seconds = float(ms) / 1000.0f;
            timers.Add(now, seconds, OnRefTimer, ++user);
            ref.push_back(TimerRef{now + TimerRefMs(seconds), user, now});
        } else if (op < 75 && !ref.empty()) {
            size_t pick = next(uint32_t(ref.size()));
            EXPECT_TRUE(timers.Remove(OnRefTimer, ref[pick].user));
            ref.erase(ref.begin() + std::ptrdiff_t(pick));
        } else if (op < 99) {
            now += next(400);
            s_timerRunNow = now;
            ran.clear();
            std::vector<TimerRef> due;
            timers.Run(now, 0);
            // Timers added by handlers during the run are due later than now.
            for (size_t i = 0; i < ref.size();) {
                if (int32_t(ref[i].due - now) <= 0) {
                    due.push_back(ref[i]);
                    ref.erase(ref.begin() + std::ptrdiff_t(i));
                } else {
                    ++i;
                }
            }
            ASSERT_EQ(ran.size(), due.size()) << "step " << step;
            std::vector<uint32_t> ranUsers, dueUsers;
            uint32_t lastDue = 0;
            for (size_t i = 0; i < ran.size(); ++i) {
                auto found = std::find_if(due.begin(), due.end(), [&](const TimerRef& t) {
                    return t.user == ran[i].first;
                });
                ASSERT_NE(found, due.end()) << "step " << step << " ran " << ran[i].first;
                EXPECT_FLOAT_EQ(ran[i].second, float(int32_t(now - found->set)) / 1000.0f);
                if (i) {
                    EXPECT_LE(int32_t(lastDue - found->due), 0) << "earliest first";
                }
                lastDue = found->due;
                due.erase(found);
            }
        } else {
            timers.Clear();
            ref.clear();
        }
        ASSERT_EQ(timers.Count(), ref.size()) << "step " << step;
        uint32_t first = 0;
        if (ref.empty()) {
            EXPECT_FALSE(timers.PeekDue(&first));
        } else {
            ASSERT_TRUE(timers.PeekDue(&first));
            for (const TimerRef& t : ref)
                EXPECT_LE(int32_t(first - t.due), 0) << "step " << step;
        }
    }
}

}  // namespace
