// Auto-observe: which game the observer game selection picks by itself
// every 15 s, and the switch with its countdown (child 5 of the dialog).
//
// The rotation holds the games of the expanded categories not yet picked in
// this pass (shuffled), the games picked so far (oldest first, replayed
// backwards once every game was picked), the game picked last and the games
// of collapsed categories, which are never picked. It lives for the
// program's life, so reopening the dialog continues it.
//
// Invariants:
// - A key is in at most one of `pending` and `used`.
// - `usedCursor` stays at or below the count of `used`.
// - The same key is never picked twice in a row; with nothing else to pick
//   the rotation answers 0.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr float OB_AUTO_COUNTDOWN_SECONDS = 15.0f;
constexpr uint32_t OB_PREF_FLAG_AUTO_OBSERVE = 26;

struct ObAutoObserveRotation {
    TArray<uint32_t> pending;
    TArray<uint32_t> collapsed;  // sorted
    TArray<uint32_t> used;
    uint32_t last = 0;
    uint32_t usedCursor = 0;
};

// The random source of the shuffles (RandomGetUnsigned unless a test
// replaces it; null restores it).
using ObRandomFn = uint32_t (*)();
void ObAutoObserveSetRandom(ObRandomFn random);

// The program's rotation.
ObAutoObserveRotation* ObAutoObserveGet();

// Takes the keys of the collapsed categories; with `expanded` (not null)
// also drops the games that are gone, adds the new ones and shuffles.
void ObAutoObserveSync(ObAutoObserveRotation* rotation, const TArray<uint32_t>& collapsed,
                       const TArray<uint32_t>* expanded);
// The next game to observe, or 0.
uint32_t ObAutoObserveNext(ObAutoObserveRotation* rotation);

// The switch and countdown control. EX message 86 restarts the countdown;
// the parent hears 7 when it runs out.
constexpr uint32_t OB_AUTO_MSG_RESTART = FRAME_MSG_EX;
constexpr uint32_t OB_AUTO_NOTIFY_ELAPSED = 7;
constexpr uint32_t OB_AUTO_CHILD_CHECK = 0;
constexpr uint32_t OB_AUTO_CHILD_COUNTDOWN = 1;
uint32_t ObAutoObserveProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
