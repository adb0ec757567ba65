// The interface's context while it lives: the key of the account and
// character it serves, when play began under that key and when the last
// play-time notice was shown (minutes from TimeGetMinutes). The district
// counts cache (UiDistrictCounts.h) lives and dies with it, and another key
// forgets the counts. So does the game UI's own context, through hooks the
// game windows install from above.
//
// Invariants:
// - At most one context exists; UiContextCreate asserts when one does.
// - A context's times change only when UiContextSet is given another key.
#pragma once

#include <cstdint>

constexpr uint32_t UI_CONTEXT_KEY_WORDS = 4;

struct UiContext {
    uint32_t key[UI_CONTEXT_KEY_WORDS];
    uint32_t playStartMinutes;
    uint32_t lastNoticeMinutes;
};

void UiContextCreate();
// Nothing when there is none.
void UiContextDestroy();
bool UiContextExists();
// Asserts that the context exists.
UiContext* UiContextGet();
// Another key starts the play clock again (both times become now); an equal
// key changes nothing.
void UiContextSet(const uint32_t key[UI_CONTEXT_KEY_WORDS]);

// The game UI's context: made after this one's, reset when another key is
// set and destroyed before this one. Installed before the context is made
// (null: none); the caller keeps the record alive.
struct UiContextGameHooks {
    void (*create)();
    void (*reset)();
    void (*destroy)();
};
void UiContextSetGameHooks(const UiContextGameHooks* hooks);
