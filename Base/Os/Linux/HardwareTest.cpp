// Hardware self-test: the mixing computation, its expected-result table and
// the stepping that adapts the pass count to the measured speed.
//
// All lanes start from the same values and their state words from 0, so
// every lane goes through the same sequence of state words: pass n of any
// lane must end on table entry n. After the last table entry the lanes are
// filled anew and the sequence starts again from pass 0.
#include "Base/Os/HardwareTest.h"

#include "Base/Os/Clock.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <sys/mman.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>

// Indexed by pass number, from 0. An include with too few values would leave the remaining entries
// 0; one with too many would not compile.
static const uint32_t s_expected[HWTEST_TABLE_ENTRIES] = {
#include "Base/Os/HardwareTestTable.inc"
};

// Part of what the table was computed from: another step count gives other state words, and every
// entry would have to be made again.
constexpr unsigned MIX_STEPS = 1024;
constexpr int PASS_NOT_STARTED = -1;

// ---------------------------------------------------------------------------
// The computation

void HardwareTestFillLane(double* lane) {
    double offset = 1.0 / 3.0;
    for (unsigned i = 0; i < HWTEST_LANE_VALUES; ++i) {
        lane[i] = double(HWTEST_LANE_VALUES - i) + offset;
        offset = offset * 1.0000003 + 0.0078125;
    }
}

// Xors the high half of the bit pattern into the low half, so a change in any single bit of the
// value changes the result. For example, 1.0 (0x3FF0000000000000) gives 0x3FF00000.
static uint32_t FoldBits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return static_cast<uint32_t>(bits) ^ static_cast<uint32_t>(bits >> 32);
}

uint32_t HardwareTestMixLane(double* lane, uint32_t state) {
    // Keeps every index inside the lane, but reaches all slots only while HWTEST_LANE_VALUES is a
    // power of two.
    constexpr uint32_t MASK = HWTEST_LANE_VALUES - 1;
    double running = 1.0;
    for (unsigned step = 0; step < MIX_STEPS; ++step) {
        state = state * 1664525u + 1013904223u;
        uint32_t p0 = (state >> 8) & MASK;
        uint32_t p1 = (state * 0x45d9f3bu >> 12) & MASK;
        uint32_t p2 = ((state ^ (state >> 15)) * 0x2c1b3c6du >> 16) & MASK;
        // The three indices may coincide, so all values are read before any is written, and where
        // they do the later store wins. The table depends on this order.
        double x = lane[p0];
        double y = lane[p1];
        double z = lane[p2];
        double sum = x + y;
        lane[p0] = sum;
        lane[p1] = sum != 0.0 ? (x * y) / sum : 1.0;
        lane[p2] = (z + z) - running;
        running = running * (1.0 + double(state & 15) / 64.0);
        // The factor above is at most 1 + 15/64, so running reaches at most 5056 here and one
        // division by 16 brings it back below the limit.
        while (running > 4096.0)
            running = running * 0.0625;
        // The stored results feed the state, which picks the next indices, so one wrong value can
        // spread through the following steps.
        state ^= FoldBits(lane[p0]) + 0x9e3779b9u * FoldBits(lane[p1]);
        state ^= FoldBits(lane[p2]) >> 3;
    }
    return state;
}

uint32_t HardwareTestExpected(unsigned pass) {
    return pass < HWTEST_TABLE_ENTRIES ? s_expected[pass] : 0;
}

// ---------------------------------------------------------------------------
// State of the test (one thread)

namespace {

// The size must stay the same as in the mmap call of EnsureBuffer.
struct Buffer {
    double* values = nullptr;
    ~Buffer() {
        if (values)
            munmap(values, HWTEST_LANES * HWTEST_LANE_VALUES * sizeof(double));
    }
};

}  // namespace

static Buffer s_buffer;
static unsigned s_lane;
static int s_pass = PASS_NOT_STARTED;
static uint32_t s_testState[HWTEST_LANES];
// Stays set once a pass misses its table entry; only HardwareTestReset clears it.
static bool s_fault;
static uint32_t s_totalPasses;
static uint32_t s_totalMs;
static ExeTimePerfClock s_clock;
static bool s_clockReady;
static char s_caption[256] = "The application";

static double* Lane(unsigned lane) {
    return s_buffer.values + size_t(lane) * HWTEST_LANE_VALUES;
}

static bool EnsureBuffer() {
    if (s_buffer.values)
        return true;
    void* block = mmap(nullptr, HWTEST_LANES * HWTEST_LANE_VALUES * sizeof(double),
                       PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not null.
    if (block == MAP_FAILED)
        MemReportOutOfMemory(__FILE__, __LINE__);
    s_buffer.values = static_cast<double*>(block);
    s_lane = 0;
    s_pass = PASS_NOT_STARTED;
    return true;
}

// The pass number rises only after the last lane, so all lanes finish pass n before any starts
// pass n + 1.
static void NextLane() {
    if (++s_lane < HWTEST_LANES)
        return;
    s_lane = 0;
    ++s_pass;
}

// Does the work of one lane: a fill or a mix. A full cycle therefore takes HWTEST_LANES *
// (HWTEST_TABLE_ENTRIES + 1) calls.
static void RunPass() {
    if (s_pass == PASS_NOT_STARTED || s_pass >= int(HWTEST_TABLE_ENTRIES)) {
        HardwareTestFillLane(Lane(s_lane));
        if (++s_lane == HWTEST_LANES) {
            s_lane = 0;
            s_pass = 0;
            // The table assumes state 0 along with fresh lanes, so both restart together.
            std::memset(s_testState, 0, sizeof(s_testState));
        }
        return;
    }
    s_testState[s_lane] = HardwareTestMixLane(Lane(s_lane), s_testState[s_lane]);
    if (s_testState[s_lane] != s_expected[s_pass]) {
        s_fault = true;
        return;
    }
    NextLane();
}

// Counts single-lane calls of RunPass, not table passes, and stops at the first fault.
bool HardwareTestRunPasses(unsigned passes) {
    EnsureBuffer();
    for (unsigned i = 0; i < passes && !s_fault; ++i)
        RunPass();
    return !s_fault;
}

bool HardwareTestStep(unsigned budgetMs) {
    EnsureBuffer();
    if (s_fault)
        return false;
    if (!s_clockReady) {
        ExeTimePerfClockInit(&s_clock);
        s_clockReady = true;
    }
    uint64_t passes = HWTEST_MIN_PASSES;
    // Scales the measured speed to the budget: after 200 passes in 50 ms, a budget of 10 ms gives
    // 10 * 200 / 50 = 40. The 64-bit product cannot overflow. Until some time has been measured,
    // the minimum is used.
    if (s_totalMs)
        passes = uint64_t(budgetMs) * s_totalPasses / s_totalMs;
    if (passes < HWTEST_MIN_PASSES)
        passes = HWTEST_MIN_PASSES;
    // Without this limit the casts below would wrap a huge count to a small one.
    if (passes > 0xffffffffu)
        passes = 0xffffffffu;
    uint32_t start = ExeTimePerfClockGetMs(&s_clock);
    HardwareTestRunPasses(static_cast<unsigned>(passes));
    uint32_t spent = ExeTimePerfClockGetMs(&s_clock) - start;
    // An unsigned sum that wraps is smaller than its operand. Both totals are then dropped
    // together, and the next call measures again from the minimum.
    if (s_totalPasses + uint32_t(passes) < s_totalPasses || s_totalMs + spent < s_totalMs) {
        s_totalPasses = 0;
        s_totalMs = 0;
    } else {
        s_totalPasses += uint32_t(passes);
        s_totalMs += spent;
    }
    return !s_fault;
}

void HardwareTestSetCaption(const char* name) {
    StrCopy(s_caption, name ? name : "", sizeof(s_caption));
}

// Does not return.
void HardwareTestFail() {
    char text[512];
    StrPrintf(text, sizeof(text),
              "%s detected a possible hardware malfunction. This may be due to a faulty or "
              "overheating processor or memory chip. The application will now terminate.",
              s_caption);
    // No native message box exists yet: the text goes to the log and stderr.
    LogMsg(LOG_FATAL, "%s", text);
    std::fprintf(stderr, "%s: %s\n", s_caption, text);
    std::fflush(stderr);
    MemSuppressLeakReport();
    // Ends the process without running static destructors or flushing stdio, hence the explicit
    // flush above.
    _exit(1);
}

// Shifts the values of the lane that is next in turn, so its next mix should miss the table.
// During the fill phase the damage has no effect, since RunPass overwrites that lane first.
void HardwareTestDamage() {
    EnsureBuffer();
    double* lane = Lane(s_lane);
    for (unsigned i = 0; i < HWTEST_LANE_VALUES; ++i)
        lane[i] = lane[i] * 1.0000001;
}

// Keeps the buffer, clock and caption. The lanes need no clearing because PASS_NOT_STARTED makes
// RunPass fill them anew.
void HardwareTestReset() {
    s_lane = 0;
    s_pass = PASS_NOT_STARTED;
    s_fault = false;
    s_totalPasses = 0;
    s_totalMs = 0;
    std::memset(s_testState, 0, sizeof(s_testState));
}
