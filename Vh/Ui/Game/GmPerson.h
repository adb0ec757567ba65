// The online notice queue ("Person"): when a friend of the friend list's
// category 1 or a member of the player's guild comes online or goes offline,
// the game view records a notice {type, character name, friend name, guild
// member name}. A notice of the same type for the same character name
// (compared without regard to case) is reused, so that the friend and the
// guild name of one person merge into one notice. Each notice is dispatched
// PERSON_DISPATCH_SECONDS after it was first recorded, on the game view's
// frame tick (PersonUpdate), and then freed. The dispatch shows nothing yet
// (whether and how such notices appear is open); it is a seam for that.
//
// The queue lives with the game UI context: made when it is created,
// emptied when it is reset and freed when it is destroyed (its row of
// GmContextModule).
//
// Invariants:
// - Names are copied, cut to PERSON_NAME_CHARS characters; a notice
//   without a character name or of an unknown type is not recorded.
// - At most PERSON_QUEUE_MAX notices wait; further ones are logged once
//   and dropped (the server decides how many status changes arrive).
// - Without a context every call does nothing.
// - Interface thread only; no locks.
#pragma once

#include <cstdint>

constexpr uint32_t PERSON_WENT_OFFLINE = 0;
constexpr uint32_t PERSON_CAME_ONLINE = 1;
constexpr uint32_t PERSON_NOTIFICATION_TYPES = 2;
constexpr float PERSON_DISPATCH_SECONDS = 2.0f;
constexpr unsigned PERSON_NAME_CHARS = 20;
constexpr unsigned PERSON_QUEUE_MAX = 256;

void PersonContextCreate();
void PersonContextReset();
void PersonContextDestroy();

// Records (or merges into) a notice; null names count as empty.
void PersonNotify(uint32_t type, const char16_t* characterName, const char16_t* friendName,
                  const char16_t* guildMemberName);
// Counts the notices down by the elapsed seconds and dispatches the due
// ones.
void PersonUpdate(float seconds);
unsigned PersonGetPendingCount();

// The dispatch of a due notice (test seam; null restores the default,
// which shows nothing).
using PersonDispatchProc = void (*)(uint32_t type, const char16_t* characterName,
                                    const char16_t* friendName, const char16_t* guildMemberName);
void PersonSetDispatchProc(PersonDispatchProc proc);
