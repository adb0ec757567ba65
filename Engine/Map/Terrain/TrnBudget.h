// The number of terrain budget settings: the map's budget index and the
// terrain update's settings table share it.
#pragma once

#include <cstdint>

// 0 normal, 1 paused or low, 2 a whole load.
constexpr uint32_t MAP_TERRAIN_BUDGETS = 3;
