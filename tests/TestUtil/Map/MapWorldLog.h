// A recording map world for the game state modules' tests: installs every
// procedure of Engine/Map/MapWorld.h and logs each call as one line
// ("EnvFade 3 7 1.5", "Fireworks 0x1026d89 ... mode 1", "PropAnimate 4
// 0x35e6ae29 3", "PropTeamColoring 4 1"; floats as the stream prints them).
// MapGetId answers `mapId`, the terrain altitude `altitude` (none when
// `hasTerrain` is false); the last team-colour callback is kept in
// `teamColorProc`.
#pragma once

#include "Engine/Map/MapWorld.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Stands in for the map world during a test: most callbacks append a text line to m_calls, while
// the id and altitude queries leave no line and answer from public fields that a test may change
// between calls. The object registers itself on construction and passes null on destruction, so it
// has to live as long as the code under test makes map calls.
class CMapWorldLog {
public:
    CMapWorldLog() {
        // The lambdas capture nothing, so this pointer is their only way back to the object.
        m_services.user = this;
        m_services.envFade = [](void* u, uint32_t tag, uint32_t value, float seconds) {
            Self(u)->Line("EnvFade", tag, value, seconds);
        };
        m_services.envFireworksStop = [](void* u) { Self(u)->Line("FireworksStop"); };
        m_services.cinematicBegin = [](void* u) { Self(u)->Line("CinematicBegin"); };
        m_services.cinematicEnd = [](void* u) { Self(u)->Line("CinematicEnd"); };
        m_services.setTerrainDetail = [](void* u, uint32_t mode) {
            Self(u)->Line("TerrainDetail", mode);
        };
        m_services.propAnimate = [](void* u, uint32_t prop, uint32_t animation, uint32_t mode) {
            // Hex returns a string, so the animation prints in hexadecimal while the numbers
            // around it stay decimal.
            Self(u)->Line("PropAnimate", prop, Hex(animation), mode);
        };
        m_services.propResetColor = [](void* u, uint32_t prop, uint32_t layer) {
            Self(u)->Line("PropResetColor", prop, layer);
        };
        m_services.propSetColor = [](void* u, uint32_t prop, const float transform[5]) {
            Self(u)->Line("PropSetColor", prop, transform[0], transform[1], transform[2],
                          transform[3], transform[4]);
        };
        m_services.propSetObstacle = [](void* u, uint32_t prop, uint32_t obstacle, bool on) {
            Self(u)->Line("PropSetObstacle", prop, obstacle, on ? 1 : 0);
        };
        m_services.propSetSightBlock = [](void* u, uint32_t prop, uint32_t mode) {
            Self(u)->Line("PropSetSightBlock", prop, mode);
        };
        // The six file values are 64 bits wide and would lose their upper half in Hex, so this
        // line is put together by hand.
        m_services.envFireworksStart = [](void* u, const uint64_t files[6], uint32_t mode) {
            std::ostringstream line;
            line << "Fireworks";
            for (int n = 0; n < 6; ++n)
                line << " 0x" << std::hex << files[n];
            // std::hex sticks to the stream; without std::dec a mode of 10 would print as "a".
            line << std::dec << " mode " << mode;
            Self(u)->m_calls.push_back(line.str());
        };
        m_services.getId = [](void* u) { return Self(u)->mapId; };
        // The position is ignored, and the altitude is written even when hasTerrain is false, so
        // only the return value tells the two cases apart.
        m_services.queryTerrainAltitude = [](void* u, float, float, uint32_t, float* out) {
            *out = Self(u)->altitude;
            return Self(u)->hasTerrain;
        };
        m_services.propSetTeamColoring = [](void* u, uint32_t prop, uint32_t teamToken,
                                            MapTeamColorProc proc) {
            Self(u)->teamColorProc = proc;
            Self(u)->Line("PropTeamColoring", prop, teamToken);
        };
        // Comes last, once the table is filled.
        MapWorldSetServices(&m_services);
    }
    ~CMapWorldLog() {
        MapWorldSetServices(nullptr);
    }
    // A copy would keep a user pointer to its source, and its destructor would withdraw the
    // services while the source still lives.
    CMapWorldLog(const CMapWorldLog&) = delete;
    CMapWorldLog& operator=(const CMapWorldLog&) = delete;

    std::vector<std::string> Take() {
        // Leaves m_calls empty, so each call returns just the lines logged since the previous one.
        return std::exchange(m_calls, {});
    }

    uint32_t mapId = 0;
    float altitude = 0.0f;
    bool hasTerrain = true;
    MapTeamColorProc teamColorProc = nullptr;

private:
    static CMapWorldLog* Self(void* user) {
        return static_cast<CMapWorldLog*>(user);
    }
    static std::string Hex(uint32_t value) {
        std::ostringstream text;
        text << "0x" << std::hex << value;
        return text.str();
    }
    template <class... T>
    void Line(const char* name, const T&... values) {
        std::ostringstream line;
        line << name;
        ((line << " " << values), ...);
        // With no values the fold adds nothing and the line is the bare name, as for
        // "CinematicEnd".
        m_calls.push_back(line.str());
    }

    MapWorldServices m_services{};
    std::vector<std::string> m_calls;
};
