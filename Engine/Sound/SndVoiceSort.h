// The order in which 3-D loops in range get voices: by category id, then
// nearest first. The sort is in place and allocates nothing, so the voice
// allocation can run it every 3-D update over a candidate array it reuses.
#pragma once

#include <cstdint>

struct SndVoiceCandidate {
    uint32_t category;
    float distanceSq;
    void* sound;
};

// Sorts by (category ascending, distanceSq ascending); the order of equal
// keys is unspecified. Distances are finite or infinite, never negative or
// NaN (the caller's contract).
void SndSortCandidates(SndVoiceCandidate* items, uint32_t count);
