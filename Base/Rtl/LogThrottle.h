// The memory of LogMsgThrottled's repeat rule (Base/Rtl/Log.h), which is
// process-wide: a message seen in the last LOG_THROTTLE_MS is dropped,
// whoever logged it first.
#pragma once

// Forgets every message the repeat rule has seen, so that the next of each
// is logged. A test fixture that counts throttled lines clears it, so that
// earlier tests (or earlier runs of the same test) cannot hide them.
void LogThrottleClear();
