// The event system's graphics shutdown hook: one callback, stored by the
// graphics device's binding, that runs once (and is then forgotten) when
// the event system frees an interactive event context.
#pragma once

using EventGraphicsShutdownProc = void (*)();

// Stores the callback (null forgets it); a second callback replaces the first.
void EventSetGraphicsShutdownCallback(EventGraphicsShutdownProc proc);
// Runs and forgets the stored callback, if any. The event system calls it
// when it frees an interactive event context.
void EventRunGraphicsShutdownCallback();
