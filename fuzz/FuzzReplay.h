// The replay program's table of fuzz targets (generated at configure time).
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzReplayTarget {
    const char* name;
    int (*testOneInput)(const uint8_t* data, size_t size);
    int (*initialize)(int* argc, char*** argv);  // null when the target has none
};

extern const FuzzReplayTarget g_fuzzReplayTargets[];
extern const size_t g_fuzzReplayTargetCount;
