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
#pragma once

void OsRtlInstall();

// Hides a top-most pop-up window before a report shows its own boxes. There is
// no native window layer yet, so there is nothing to hide.
void ExeHideTopmostWindow();
