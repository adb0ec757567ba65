/*
 * Feeds OS records into the event translation and checks which events reach the queue. Most tests
 * pass records straight to EventOsTranslate, while the polling tests let a replaceable
 * EventOsSource supply records or pad states. The translation takes no state argument, so what it
 * remembers about held keys, buttons and touches belongs to the process, and the fixture resets it
 * around each test. Events are then read back with CEvtQueueReader and passed to EventInputUpdate,
 * which has to happen before getters such as EventIsKeyDown are checked.
 */
#include "Engine/Event/EvtOs.h"

#include "Base/Os/Gamepad.h"
#include "Base/Os/Ime.h"
#include "Base/Os/Input.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Event/EvtQueue.h"
#include "tests/TestUtil/Event/GameThread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A fake platform: pads and the mouse lock are what the test says.
OsGamepadState s_pad;
bool s_padConnected = false;
// Static counters that run on from test to test; a test that checks them has to zero them first.
int s_locks = 0;
int s_unlocks = 0;

uint32_t NoPump(uint32_t*) {
    return 0;
}
uint32_t NoRecord(OsMsg*) {
    return 0;
}
// Answers for pad 0 only, so pad events in these tests carry index 0. A return of 0 means not
// connected and leaves *state unwritten.
uint32_t PadState(unsigned pad, OsGamepadState* state) {
    if (pad != 0 || !s_padConnected)
        return 0;
    *state = s_pad;
    return 1;
}
// Grants every request. The count is what shows whether a second button asks for the lock again.
uint32_t Lock() {
    ++s_locks;
    return 1;
}
void Unlock() {
    ++s_unlocks;
}
// The caps lock check in PositionsAreWindowUnitsWithYUp gets its true from here, not from a key
// record.
bool Caps() {
    return true;
}
// Filled by position, so the order must match the members of EventOsSource.
const EventOsSource s_fake = {NoPump, NoRecord, PadState, Lock, Unlock, Caps};

// An event reduced to its id and first two payload words.
struct Ev {
    uint32_t id;
    uint32_t a;
    uint32_t b;
    bool operator==(const Ev& o) const {
        return id == o.id && a == o.a && b == o.b;
    }
};
// GoogleTest finds this by argument-dependent lookup and prints ids and words when a comparison
// fails, not raw bytes.
std::ostream& operator<<(std::ostream& out, const Ev& e) {
    return out << "{" << e.id << ", " << e.a << ", " << e.b << "}";
}

// Reads every queued event, updating the event state as the tick would.
std::vector<Ev> Drain(CEvtQueue* queue) {
    std::vector<Ev> out;
    CEvtQueueReader reader(queue);
    uint32_t id, bytes;
    while (const void* payload = reader.Next(&id, &bytes, nullptr)) {
        // Zeroed for each event, so a payload shorter than 8 bytes still compares equal: one of 4
        // bytes sets a and leaves b at 0, an empty one gives {id, 0, 0}.
        uint32_t words[2] = {};
        std::memcpy(words, payload, bytes < 8 ? bytes : 8);
        EventInputUpdate(id, payload);
        out.push_back(Ev{id, words[0], words[1]});
    }
    return out;
}

// The meaning of value depends on the kind: a key code, a button, a touch id, an activation flag
// or a byte count. The payload starts as null; a record that needs one gets it afterwards from
// MEM_ALLOC.
OsMsg Rec(uint32_t kind, int32_t x = 0, int32_t y = 0, uint32_t value = 0, uint32_t flags = 0) {
    return OsMsg{kind, x, y, value, flags, nullptr};
}

struct TranslateCase {
    // Becomes part of the test's name, so it must be unique in the list and hold only letters,
    // digits and underscores.
    const char* name;
    std::vector<OsMsg> records;
    std::vector<Ev> events;
};

// Serves TEST_P and TEST_F alike. A TEST_F body must not call GetParam(), which has no value
// there.
class EvtOsTest : public ::testing::TestWithParam<TranslateCase> {
protected:
    void SetUp() override {
        // A running interactive context would poll the fake source too.
        CGameThread::Stop();
        // Without the reset, a key or button left held by an earlier test would change which
        // records are dropped in this one.
        EventOsReset();
        EventOsSetSource(&s_fake);
    }
    void TearDown() override {
        EventOsSetSource(nullptr);
        EventOsReset();
    }
};

// Every record is translated before the first event is read, so a dropped duplicate proves that
// the translation tracks held input itself and does not wait for EventInputUpdate, which runs only
// in Drain.
TEST_P(EvtOsTest, RecordsBecomeEvents) {
    CEvtQueue queue;
    for (const OsMsg& record : GetParam().records)
        EventOsTranslate(&record, &queue);
    EXPECT_EQ(Drain(&queue), GetParam().events);
}

constexpr uint32_t MOD_SHIFT = EVENT_MOD_SHIFT;

// Only two payload words are compared, so mouse positions are left to
// PositionsAreWindowUnitsWithYUp. Forced releases do not follow the order of the presses: right
// then left comes back as left then right. Activation with value 1 queues nothing, while 0
// releases the held keys. An application activation of 7 arrives as 1, so any nonzero value there
// is not passed through as it is.
INSTANTIATE_TEST_SUITE_P(
    Records, EvtOsTest,
    ::testing::Values(
        TranslateCase{"KeyUpOfAKeyNotHeldIsDropped", {Rec(OS_MSG_KEY_UP, 0, 0, OS_KEY_A)}, {}},
        TranslateCase{
            "PrintScreenGetsItsPressOnRelease",
            {Rec(OS_MSG_KEY_UP, 0, 0, OS_KEY_PRINT_SCREEN)},
            {{EVENT_KEY_DOWN, OS_KEY_PRINT_SCREEN, 0}, {EVENT_KEY_UP, OS_KEY_PRINT_SCREEN, 0}}},
        TranslateCase{
            "PrintScreenHeldIsNotPressedTwice",
            {Rec(OS_MSG_KEY_DOWN, 0, 0, OS_KEY_PRINT_SCREEN),
             Rec(OS_MSG_KEY_UP, 0, 0, OS_KEY_PRINT_SCREEN)},
            {{EVENT_KEY_DOWN, OS_KEY_PRINT_SCREEN, 0}, {EVENT_KEY_UP, OS_KEY_PRINT_SCREEN, 0}}},
        TranslateCase{"ShiftIsAModifierUntilReleased",
                      {Rec(OS_MSG_KEY_DOWN, 0, 0, OS_KEY_SHIFT),
                       Rec(OS_MSG_CHAR, 0, 0, 'A', OS_MSG_FLAG_REPEAT),
                       Rec(OS_MSG_KEY_UP, 0, 0, OS_KEY_SHIFT)},
                      {{EVENT_KEY_DOWN, OS_KEY_SHIFT, 0},
                       {EVENT_CHAR, 'A', 1},
                       {EVENT_KEY_UP, OS_KEY_SHIFT, 0}}},
        TranslateCase{"AKeyCodeOutOfRangeIsDropped", {Rec(OS_MSG_KEY_DOWN, 0, 0, 500)}, {}},
        TranslateCase{
            "ASecondDownOfAHeldButtonIsDropped",
            {Rec(OS_MSG_WINDOW_SIZE, 800, 600), Rec(OS_MSG_MOUSE_DOWN, 400, 299, OS_MOUSE_LEFT),
             Rec(OS_MSG_MOUSE_DOWN, 10, 10, OS_MOUSE_LEFT)},
            {{EVENT_WINDOW_SIZE, 800, 600}, {EVENT_MOUSE_DOWN, OS_MOUSE_LEFT, 0}}},
        TranslateCase{"AMoveToTheSamePlaceIsDropped",
                      {Rec(OS_MSG_WINDOW_SIZE, 100, 100), Rec(OS_MSG_MOUSE_MOVE, 10, 20),
                       Rec(OS_MSG_MOUSE_MOVE, 10, 20)},
                      {{EVENT_WINDOW_SIZE, 100, 100}, {EVENT_MOUSE_MOVE, EVENT_BUTTON_NONE, 0}}},
        TranslateCase{
            "AnUpOfAButtonNotHeldIsDropped", {Rec(OS_MSG_MOUSE_UP, 1, 1, OS_MOUSE_RIGHT)}, {}},
        TranslateCase{"CaptureLostReleasesEveryHeldButton",
                      {Rec(OS_MSG_MOUSE_DOWN, 1, 1, OS_MOUSE_RIGHT),
                       Rec(OS_MSG_MOUSE_DOWN, 1, 1, OS_MOUSE_LEFT), Rec(OS_MSG_CAPTURE_LOST)},
                      {{EVENT_MOUSE_DOWN, OS_MOUSE_RIGHT, 0},
                       {EVENT_MOUSE_DOWN, OS_MOUSE_LEFT, 0},
                       {EVENT_MOUSE_UP, OS_MOUSE_LEFT, 0},
                       {EVENT_MOUSE_UP, OS_MOUSE_RIGHT, 0}}},
        TranslateCase{
            "DeactivationReleasesHeldKeysInOrder",
            {Rec(OS_MSG_KEY_DOWN, 0, 0, OS_KEY_A + 2), Rec(OS_MSG_KEY_DOWN, 0, 0, OS_KEY_SHIFT),
             Rec(OS_MSG_WINDOW_ACTIVATE, 0, 0, 1), Rec(OS_MSG_WINDOW_ACTIVATE, 0, 0, 0)},
            {{EVENT_KEY_DOWN, OS_KEY_A + 2, 0},
             {EVENT_KEY_DOWN, OS_KEY_SHIFT, 0},
             {EVENT_KEY_UP, OS_KEY_SHIFT, 0},
             {EVENT_KEY_UP, OS_KEY_A + 2, 0}}},
        TranslateCase{"ATouchIsTrackedOnce",
                      {Rec(OS_MSG_TOUCH_DOWN, 0, 0, 3), Rec(OS_MSG_TOUCH_DOWN, 0, 0, 3),
                       Rec(OS_MSG_TOUCH_UP, 0, 0, 3), Rec(OS_MSG_TOUCH_UP, 0, 0, 3)},
                      {{EVENT_TOUCH_DOWN, 3, 0}, {EVENT_TOUCH_UP, 3, 0}}},
        TranslateCase{
            "ActivationAndFocus",
            {Rec(OS_MSG_APP_ACTIVATE, 0, 0, 7), Rec(OS_MSG_FOCUS_LOST),
             Rec(OS_MSG_DPI_CHANGED, 96, 120)},
            {{EVENT_APP_ACTIVATE, 1, 0}, {EVENT_FOCUS_LOST, 0, 0}, {EVENT_DPI_CHANGED, 96, 120}}}),
    [](const ::testing::TestParamInfo<TranslateCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

// A source writes only the fields its record uses (as the platform's
// translation does): the payload of one record is freed once, never again
// through the record that follows it.
unsigned s_partialCalls = 0;
// Plays a script of three calls: a record of kind 99 with a payload, a focus record, then 0 to end
// the poll.
uint32_t PartialRecord(OsMsg* record) {
    switch (s_partialCalls++) {
        case 0:
            *record = Rec(99);
            // Ownership goes to the poll, which has to free the block even though kind 99 yields
            // no event.
            record->payload = MEM_ALLOC(8, 0);
            return 1;
        case 1:
            // Sets nothing but the kind. If the poll reused its record without clearing it,
            // payload would still point at the block freed a step earlier and be freed again.
            record->kind = OS_MSG_FOCUS_GAINED;
            return 1;
        default:
            return 0;
    }
}

TEST_F(EvtOsTest, APolledRecordNeverInheritsTheFreedPayloadOfTheOneBefore) {
    const EventOsSource partial = {NoPump, PartialRecord, PadState, Lock, Unlock, Caps};
    s_partialCalls = 0;
    EventOsSetSource(&partial);
    CEvtQueue queue;
    EventOsPoll(&queue);
    // Two records plus the call that returned 0.
    EXPECT_EQ(s_partialCalls, 3u);
    EXPECT_EQ(Drain(&queue), (std::vector<Ev>{{EVENT_FOCUS_GAINED, 0, 0}}));
}

// With an 800 by 600 window, x is 400 / 800 = 0.5. Rows count down from the top, so y is turned
// over: (599 - 299) / 600 = 0.5, and row 599 gives 0.
TEST_F(EvtOsTest, PositionsAreWindowUnitsWithYUp) {
    CEvtQueue queue;
    OsMsg records[] = {
        Rec(OS_MSG_WINDOW_SIZE, 800, 600), Rec(OS_MSG_MOUSE_DOWN, 400, 299, OS_MOUSE_LEFT),
        Rec(OS_MSG_KEY_DOWN, 0, 0, OS_KEY_SHIFT), Rec(OS_MSG_MOUSE_UP, 0, 599, OS_MOUSE_LEFT)};
    for (const OsMsg& r : records)
        EventOsTranslate(&r, &queue);
    CEvtQueueReader reader(&queue);
    uint32_t id, bytes;
    std::vector<EventMousePayload> mouse;
    while (const void* p = reader.Next(&id, &bytes, nullptr)) {
        EventInputUpdate(id, p);
        if (id == EVENT_MOUSE_DOWN || id == EVENT_MOUSE_UP) {
            EventMousePayload m;
            // The whole payload is copied because the two words of an Ev do not reach the
            // position, held and modifiers fields.
            std::memcpy(&m, p, sizeof(m));
            mouse.push_back(m);
        }
    }
    ASSERT_EQ(mouse.size(), 2u);
    EXPECT_FLOAT_EQ(mouse[0].x, 0.5f);
    EXPECT_FLOAT_EQ(mouse[0].y, 0.5f);
    // The mask already includes the button that this event presses, and on release it no longer
    // does.
    EXPECT_EQ(mouse[0].held, 1u);
    EXPECT_FLOAT_EQ(mouse[1].x, 0.0f);
    EXPECT_FLOAT_EQ(mouse[1].y, 0.0f);  // the bottom row
    EXPECT_EQ(mouse[1].held, 0u);
    // Shift went down between the two mouse records, and the release carries it although no event
    // had been read yet when it was translated.
    EXPECT_EQ(mouse[1].modifiers, MOD_SHIFT);
    EXPECT_TRUE(EventIsKeyDown(OS_KEY_SHIFT));
    EXPECT_FALSE(EventIsButtonDown(OS_MOUSE_LEFT));
    uint32_t size[2];
    EventGetWindowSize(size);
    EXPECT_EQ(size[0], 800u);
    EXPECT_TRUE(EventGetKeyAsyncState(OS_KEY_CAPS_LOCK));
}

TEST_F(EvtOsTest, TheMouseStaysLockedUntilItsLastButtonIsReleased) {
    CEvtQueue queue;
    s_locks = s_unlocks = 0;
    OsMsg downs[] = {Rec(OS_MSG_MOUSE_DOWN, 5, 5, OS_MOUSE_LEFT),
                     Rec(OS_MSG_MOUSE_DOWN, 5, 5, OS_MOUSE_RIGHT)};
    for (const OsMsg& r : downs)
        EventOsTranslate(&r, &queue);
    // Empties the queue of the two downs, so the next comparison sees only what the lock calls
    // add.
    Drain(&queue);
    EventOsMouseLockButton(OS_MOUSE_LEFT, &queue);
    EventOsMouseLockButton(OS_MOUSE_RIGHT, &queue);
    EventOsMouseLockButton(OS_MOUSE_RIGHT, &queue);  // already holds it
    // Three calls give one event and one call to Lock: the later ones only join or repeat a lock
    // already held.
    EXPECT_EQ(Drain(&queue), (std::vector<Ev>{{EVENT_MOUSE_LOCK, 0, 0}}));
    EXPECT_EQ(s_locks, 1);

    // While locked a down reports no position (x is +infinity) and a move
    // is relative; the wheel is ignored.
    OsMsg locked[] = {Rec(OS_MSG_MOUSE_DOWN, 9, 9, OS_MOUSE_MIDDLE), Rec(OS_MSG_MOUSE_MOVE, 6, 5),
                      Rec(OS_MSG_MOUSE_WHEEL, 5, 5, 120)};
    for (const OsMsg& r : locked)
        EventOsTranslate(&r, &queue);
    std::vector<Ev> events = Drain(&queue);
    // Three records went in; the wheel is the one that leaves no event.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, uint32_t(EVENT_MOUSE_DOWN));
    EXPECT_EQ(events[1].id, uint32_t(EVENT_MOUSE_MOVE_RAW));

    OsMsg first = Rec(OS_MSG_MOUSE_UP, 5, 5, OS_MOUSE_LEFT);
    EventOsTranslate(&first, &queue);
    EXPECT_EQ(Drain(&queue),
              (std::vector<Ev>{{EVENT_MOUSE_LOCK, 1, 0}, {EVENT_MOUSE_UP, OS_MOUSE_LEFT, 0}}));
    // Right still holds the lock, so the platform is not asked to unlock, although an
    // EVENT_MOUSE_LOCK with first word 1 is queued ahead of each release.
    EXPECT_EQ(s_unlocks, 0);
    OsMsg second = Rec(OS_MSG_MOUSE_UP, 5, 5, OS_MOUSE_RIGHT);
    EventOsTranslate(&second, &queue);
    EXPECT_EQ(Drain(&queue),
              (std::vector<Ev>{{EVENT_MOUSE_LOCK, 1, 0}, {EVENT_MOUSE_UP, OS_MOUSE_RIGHT, 0}}));
    // Middle is still down here. Only buttons given to EventOsMouseLockButton keep the mouse
    // locked.
    EXPECT_EQ(s_unlocks, 1);
}

TEST_F(EvtOsTest, APadUnpluggedWithAHeldButtonReleasesItThenDisconnects) {
    CEvtQueue queue;
    s_padConnected = true;
    // Of the axes only the nonzero ones are reported on connection: 0.5 as stick event 0 and 1.0
    // as stick event 3.
    s_pad = OsGamepadState{0.5f, 0.0f, 0, 0, 0, 1.0f, OS_GAMEPAD_A};
    EventOsPollGamepads(&queue);
    EXPECT_EQ(Drain(&queue), (std::vector<Ev>{{EVENT_GAMEPAD_CONNECT, 0, 0},
                                              {EVENT_GAMEPAD_STICK, 0, 0},
                                              {EVENT_GAMEPAD_STICK, 0, 3},
                                              {EVENT_GAMEPAD_BUTTON_DOWN, 0, 1}}));
    EventOsPollGamepads(&queue);  // nothing changed
    EXPECT_TRUE(Drain(&queue).empty());
    s_padConnected = false;
    // The axes that were off zero are reported again and the button goes up before the disconnect,
    // so a reader never sees a pad leave with input still held.
    EventOsPollGamepads(&queue);
    EXPECT_EQ(Drain(&queue), (std::vector<Ev>{{EVENT_GAMEPAD_STICK, 0, 0},
                                              {EVENT_GAMEPAD_STICK, 0, 3},
                                              {EVENT_GAMEPAD_BUTTON_UP, 0, 1},
                                              {EVENT_GAMEPAD_DISCONNECT, 0, 0}}));
}

// The records of the input-method layer, as that layer fills them.
TEST_F(EvtOsTest, InputMethodRecordsAreReadAsTheirLayerWritesThem) {
    CEvtQueue stateQueue;
    // The open state travels in value and the language in flags; the two getters below return them
    // separately once Drain has updated the event state.
    OsMsg state = Rec(OS_MSG_IME_STATE, 0, 0, IME_OPEN, IME_LANG_JPN);
    EventOsTranslate(&state, &stateQueue);
    EXPECT_EQ(Drain(&stateQueue), (std::vector<Ev>{{EVENT_IME_STATE, 0, IME_OPEN}}));
    EXPECT_EQ(EventGetImeOpen(), IME_OPEN);
    EXPECT_EQ(EventGetImeMode(), uint32_t(IME_LANG_JPN));

    // "ab" with one clause over "b".
    struct Block {
        ImeCompositionHeader header;
        char16_t text[3];
        // Three char16_t take 6 bytes; these 2 fill the text up to the 8 bytes the header states
        // and put the clause at offset 40.
        uint16_t pad;
        ImeClause clause;
    };
    static_assert(sizeof(Block) == 32 + 8 + 12);
    Block block{{1, 2, 2, 1, 0, 1, 8, 12}, u"ab", 0, {1, 2, IME_ATTR_INPUT}};
    // True only if the block arrives unchanged. Each call has its own queue, so a rejected record
    // leaves Next returning null and the test ends at the first operand.
    auto composition = [](const Block& b, uint32_t bytes) {
        CEvtQueue queue;
        OsMsg record = Rec(OS_MSG_IME_COMPOSITION, 0, 0, bytes);
        // Allocated at full size even when the record claims fewer bytes, so only the claimed
        // count is under test.
        record.payload = MEM_ALLOC(sizeof(b), 0);  // the translation frees it
        std::memcpy(record.payload, &b, sizeof(b));
        EventOsTranslate(&record, &queue);
        CEvtQueueReader reader(&queue);
        uint32_t id = 0, got = 0;
        const void* payload = reader.Next(&id, &got, nullptr);
        return payload && id == EVENT_IME_COMPOSITION && got == bytes &&
               !std::memcmp(payload, &b, bytes);
    };
    EXPECT_TRUE(composition(block, sizeof(block)));

    // Blocks whose header does not describe what follows never reach a reader.
    EXPECT_FALSE(composition(block, sizeof(block) - 4));
    Block longText = block;
    // Chosen to wrap: in 32 bits, 32 + 0xfffffff0 + 12 comes to 28, which would seem to fit in 52.
    longText.header.textBytes = 0xfffffff0u;
    EXPECT_FALSE(composition(longText, sizeof(block)));
    Block clauses = block;
    // Two clauses need 24 bytes, but the header still states 12.
    clauses.header.clauseCount = 2;
    EXPECT_FALSE(composition(clauses, sizeof(block)));
    // Shorter than the 32-byte header itself.
    EXPECT_FALSE(composition(block, 16));
}

TEST(EvtOsDeathTest, OnlyCapsLockIsAskedOfTheOs) {
    EXPECT_DEATH(EventGetKeyAsyncState(OS_KEY_A), "No valid case for switch variable 'key'");
    // EVENT_KEYS is the first value past the range, so this checks that the bound is exclusive.
    EXPECT_DEATH(EventIsKeyDown(EVENT_KEYS), "key < KEYS");
}

}  // namespace
