// Helpers of the mission client's tests: missions of the constant table by
// the map kind their map connect gives, and positions as the peer sends them.
#pragma once

#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"

#include <cstdint>
#include <cstring>
#include <vector>

// The first mission whose table type makes its map connect a game map (or
// an outpost); MISSIONS when there is none.
inline uint32_t MissionCliTestFindMission(bool gameMap) {
    for (uint32_t m = 0; m < MISSIONS; ++m) {
        const uint32_t type = ConstMissionGetClientData(m)->kind[1];
        if ((type == 2 || type == 14 || type == 18) == gameMap)
            return m;
    }
    return MISSIONS;
}

// A position: the two floats' bits.
inline NetPeerValue MissionCliTestFloats(float x, float y) {
    uint32_t w[2];
    memcpy(&w[0], &x, 4);
    memcpy(&w[1], &y, 4);
    return std::vector<uint32_t>{w[0], w[1]};
}
