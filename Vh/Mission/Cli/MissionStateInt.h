// Helpers shared by the files of the mission client's instance state.
#pragma once

#include "Vh/Mission/Cli/MissionState.h"

#include <cstdint>
#include <cstring>

namespace MissionState {

// A server text to show: true for an empty or well-formed coded text, else
// logged (with the message id) and false.
bool CheckShownText(uint32_t msgId, const char16_t* text);
// A server text to show: copies a well-formed coded text; an empty one is
// null when emptyIsNull, else an empty copy. Returns false (and logs the
// message id) for a text that fails the check; *out is then untouched.
bool CopyShownText(uint32_t msgId, const char16_t* text, bool emptyIsNull, char16_t** out);
// A plain text copied into a fixed buffer of `chars` characters plus the
// terminator.
void CopyName(char16_t* dst, const char16_t* src, unsigned chars);
// Logs a refused message: "Mission: message %u refused: <why>".
void Refuse(uint32_t msgId, const char* why);

// The milliseconds a clock or score timer shows: the elapsed time (now less
// start while running, start while stopped), or what is left of limit when
// it counts down.
inline uint32_t ShownMs(bool running, uint32_t start, uint32_t limit, uint32_t now) {
    const uint32_t elapsed = running ? now - start : start;
    if (!limit)
        return elapsed;
    return elapsed < limit ? limit - elapsed : 0;
}

// The slot of `index` in an array of pointers indexed by a checked server
// value, the array grown with null slots to reach it.
template <class T>
T*& SlotAt(TArray<T*>* slots, uint32_t index) {
    const unsigned count = slots->Count();
    if (index >= count) {
        slots->SetCount(index + 1);
        slots->Zero(count, index + 1 - count);
    }
    return (*slots)[index];
}

inline uint32_t RecordId(const void* record) {
    uint32_t id;
    memcpy(&id, record, 4);
    return id;
}

}  // namespace MissionState
