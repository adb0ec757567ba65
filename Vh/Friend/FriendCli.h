// The friend client as the game state modules see it: whether the friend
// list marks a player's name as ignored, so that the character client drops
// that player's speech. The friend client installs its procedures with
// FriendCliSetServices; until then (and for a null procedure) nobody is
// ignored.
//
// Invariants:
// - Everything runs on the game thread; a name is read during the call only.
#pragma once

#include <cstdint>

struct FriendCliServices {
    void* user;
    // True when the list holds the plain name as ignored.
    bool (*isIgnored)(void* user, const char16_t* plainName);
};
// Installs the procedures (null: none); the caller keeps the record alive.
void FriendCliSetServices(const FriendCliServices* services);

bool FriendCliIsIgnored(const char16_t* plainName);
