/*
 * Checks in child processes what a failed assertion prints, when the installed hook runs and which
 * code the process ends with. EXPECT_EXIT runs its block in a child, so a hook set there cannot
 * affect later tests.
 */
#include "Base/Rtl/Assert.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>

namespace {

// Exits with 7 so that a test can tell the hook's exit from the default code 1. _exit flushes no
// stdio buffers, so the line is flushed first.
void ReportingHook(const char* expression, const char* sourcePath, int line) {
    std::fprintf(stderr, "hook: %s at %s:%d\n", expression, sourcePath, line);
    std::fflush(stderr);
    _exit(7);
}

void ReturningHook(const char*, const char*, int) {}

}  // namespace

TEST(Assert, WithoutHookPrintsAndExitsWithOne) {
    EXPECT_EXIT(
        {
            AssertSetFatalProc(nullptr);
            ASSERT_TEXT(false, "the contract");
        },
        ::testing::ExitedWithCode(1),
        "Assertion failed: the contract\nFile: tests/Base/Rtl/AssertTest.cpp\nLine: [0-9]+");
}

TEST(Assert, HookGetsTheFailureAfterThePrintedLines) {
    EXPECT_EXIT(
        {
            AssertSetFatalProc(ReportingHook);
            ASSERT(1 + 1 == 3);
        },
        ::testing::ExitedWithCode(7),
        "Assertion failed: 1 \\+ 1 == 3\nFile: [^\n]*\nLine: [0-9]+\nhook: 1 \\+ 1 == 3 at "
        "tests/Base/Rtl/AssertTest.cpp:[0-9]+");
    // A hook that returns still ends the process.
    EXPECT_EXIT(
        {
            AssertSetFatalProc(ReturningHook);
            FATAL("no way on");
        },
        ::testing::ExitedWithCode(1), "Assertion failed: no way on");
}
