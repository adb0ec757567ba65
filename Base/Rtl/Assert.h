// Assertions: the contracts of the program's own code. A failed one prints
// "Assertion failed: <expression>", "File: <path>" and "Line: <n>" to stderr
// and ends in the fatal hook. The OS layer installs its crash reporter there
// at start-up (Base/Os/ErrDump.h); without a hook the process ends at once
// with exit code 1. There is no recovery from an assertion; outside data must
// never reach one.
#pragma once

[[noreturn]] void ErrDumpAssert(const char* expression, const char* sourcePath, int line);

// ASSERT(expr): a contract of the program's own code.
#define ASSERT(expr) ((expr) ? (void)0 : ErrDumpAssert(#expr, __FILE__, __LINE__))

// ASSERT_TEXT(expr, text): as ASSERT, reporting the given text instead of the expression.
#define ASSERT_TEXT(expr, text) ((expr) ? (void)0 : ErrDumpAssert((text), __FILE__, __LINE__))

// FATAL(text): an unconditional assertion.
#define FATAL(text) ErrDumpAssert((text), __FILE__, __LINE__)

// The default branch of a switch over an enumeration.
#define FATAL_SWITCH(var) \
    ErrDumpAssert("No valid case for switch variable '" #var "'", __FILE__, __LINE__)

// The fatal hook: called once the three lines are printed, with the
// expression and position (never null). It does not return; should it
// return, the process ends with exit code 1.
using AssertFatalProc = void (*)(const char* expression, const char* sourcePath, int line);
// Installs the hook (null: none).
void AssertSetFatalProc(AssertFatalProc proc);
