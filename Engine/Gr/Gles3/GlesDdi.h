// The OpenGL ES 3 back end (interface 2): executes the graphics core's
// command buffers on GLES 3 over EGL, drawing into the render window's GLES
// target (Engine/Gr/Window), with every EGL and GL call through the
// entry-point table (Engine/Gr/Window/GrGlApi.h). The program installs the
// entry as the interface's product entry (DdiSetProductEntry).
//
// Conventions: the core speaks Direct3D's (images read back top row first,
// ARGB colour words) and gives viewports as fractions of the target running
// y upwards; the back end converts to GL's (bottom row first, RGBA bytes).
//
// Invariants:
// - One thread drives the back end: the first buffer latches its thread
//   until the last device is destroyed (or an enumeration finds none); a
//   buffer from another thread is an assertion.
// - The context table grows in steps of 64 entries and drops its trailing
//   empty entries when a device goes; a create at an index that holds a
//   device is refused.
// - A buffer is walked by the core's DdiWalk: a record it refuses stops the
//   walk with DDI_RESULT_FAILED; otherwise every record runs, results 2 and
//   3 fold into 0 and the last record's result is the buffer's.
// - GL errors never end the program: they fail their command with a log
//   line.
#pragma once

#include <cstdint>

uint32_t GlesDdiExecute(uint32_t contextIndex, uint32_t bytes, const void* buffer);

// The number of entries in the context table (tests).
uint32_t GlesDdiContextTableSize();
