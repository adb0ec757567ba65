// The OS layer's side of the runtime library's seams: the clocks
// (TimeSetClock), the process command line (CmdSetLineProc), the disk's
// text store (FileTextSetDiskStore), the browser start (UrlSetOpenProc), the
// random source (BigNum::SetRandomSource) and the memory report's hooks
// (MemSetHooks).
//
// Every program that links the OS layer has them installed before its own
// static objects are built: VhOs's link options pull in the file that
// installs them from a static constructor. OsMain installs them again, so a
// program entry needs nothing else. Installing is idempotent.
//
// The runtime library and the crypto module build on no other module: what they need of the system
// comes through their seams, which the OS layer fills in OsRtlInstall (Base/Os/OsRtl.h): the
// process clocks (TimeSetClock, Base/Rtl/TimeClock.h; none by default, reading the time without one
// asserts), the command line (CmdSetLineProc; none by default, asserts), the disk's text store
// (FileTextSetDiskStore; none by default, asserts), the browser start (UrlSetOpenProc; without one
// an open is logged and fails), the random source (BigNum::SetRandomSource; without one RandomOs
// fails) and the out-of-memory report's hooks (MemSetHooks, Base/Rtl/MemHeap.h: the window to hide,
// the end of a second thread that runs out of memory; by default there is no window and such a
// thread waits for the first one's report to end the process). The heap itself is the runtime
// library's own (Base/Rtl/Linux/MemHeap.cpp, on the C runtime heap), since the first objects are
// made before anything can be installed. VhOs's link options pull Base/Os/Linux/OsRtl.cpp into
// every program that links the OS layer, whose static constructor installs the seams before the
// program's own statics are built; OsMain installs them again. Test binaries get them the same way.
#pragma once

void OsRtlInstall();

// Hides a top-most pop-up window before a report shows its own boxes. There is
// no native window layer yet, so there is nothing to hide.
void ExeHideTopmostWindow();
