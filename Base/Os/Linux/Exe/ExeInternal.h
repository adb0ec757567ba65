// Calls between the files of the executive (not for other modules).
#pragma once

#include "Base/Os/Io.h"

// Registers IoShutdown with the exit list once. Called by the first start
// of anything that runs threads (executive, named threads, watchdog), so
// those threads are stopped before static destructors run.
void IoEnsureExitShutdown();

// The calling thread's no-wait flag (set on workers outside idle procedures).
void IoSetNoWait(bool noWait);

// Calls every idle procedure once with (now, workerId); returns the smallest
// delay they asked for (IO_IDLE_NO_WISH when none or when the list is empty).
uint32_t IoRunIdleProcs(uint32_t nowMs, uint32_t workerId);
// The number of idle procedures registered.
unsigned IoIdleProcCount();

// The shutdown of the host lookup thread (set by the lookup module).
void IoSetLookupShutdownProc(void (*proc)(uint32_t timeoutMs));

// Posts one wake-up to every worker (nothing when the executive is stopped).
void NtWakeWorkers();
// Wakes one worker (an empty packet).
void NtWakeOne();

// Fills s_api with the completion-queue back end (once).
void NtFillApi(IoApi* api);

// The program entry's arguments and its quit request (SIGINT, SIGTERM).
void OsSetArgs(int argc, char** argv);
void OsRequestQuit();
