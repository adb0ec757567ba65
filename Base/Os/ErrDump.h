// Assertions of the whole program end here: ErrDumpAssert reports the failed
// expression with its source path and line and ends the process. There is no
// recovery from an assertion; outside data must never reach one.
#pragma once

[[noreturn]] void ErrDumpAssert(const char* expression, const char* sourcePath, int line);

// ASSERT(expr): a contract of the program's own code.
#define ASSERT(expr) \
    ((expr) ? (void)0 : ErrDumpAssert(#expr, __FILE__, __LINE__))

// ASSERT_TEXT(expr, text): as ASSERT, reporting the given text instead of the expression.
#define ASSERT_TEXT(expr, text) \
    ((expr) ? (void)0 : ErrDumpAssert((text), __FILE__, __LINE__))

// FATAL(text): an unconditional assertion.
#define FATAL(text) ErrDumpAssert((text), __FILE__, __LINE__)

// The default branch of a switch over an enumeration.
#define FATAL_SWITCH(var) \
    ErrDumpAssert("No valid case for switch variable '" #var "'", __FILE__, __LINE__)
