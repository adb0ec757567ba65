// Hardware self-test: a stress test of processor and memory that the
// interface runs once per frame when the command line asks for it ("stress"
// with a budget in milliseconds). Each step mixes floating-point values in a
// 4 MB buffer and compares the lanes' state words with a built-in table of
// the results a correct machine produces; a mismatch is a permanent fault.
//
// Invariants:
// - The arithmetic is plain IEEE double arithmetic, built without
//   contraction or fast-math, so every correct machine produces the table.
// - A fault, once found, stays: every later step returns false.
// - One thread runs the steps.
#pragma once

#include <cstdint>

constexpr unsigned HWTEST_LANES = 8;
constexpr unsigned HWTEST_LANE_VALUES = 65536;
constexpr unsigned HWTEST_TABLE_ENTRIES = 1024;
constexpr unsigned HWTEST_MIN_PASSES = 10;

// The application name used by the failure message ("The application" until set).
void HardwareTestSetCaption(const char* name);
// Runs about budgetMs worth of passes (at least HWTEST_MIN_PASSES); false
// once a fault has been found.
bool HardwareTestStep(unsigned budgetMs);
// Reports the fault and ends the process with exit code 1.
[[noreturn]] void HardwareTestFail();

// The computation itself, for the table's generator and the tests: fills a
// lane with its starting values, and runs one mixing pass over a lane,
// returning the lane's next state word.
void HardwareTestFillLane(double* lane);
uint32_t HardwareTestMixLane(double* lane, uint32_t state);
// The built-in expected state word of a pass number.
uint32_t HardwareTestExpected(unsigned pass);

// Test seams: runs exactly `passes` passes (no timing); damages one value of
// the current lane, as a memory fault would; forgets all progress and faults.
bool HardwareTestRunPasses(unsigned passes);
void HardwareTestDamage();
void HardwareTestReset();
