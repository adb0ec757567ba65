// Test double: the score history the score chart reads, installed with
// ScoreHistorySetSources for the double's lifetime. Teams are walked in
// ascending index order, as the character client walks its series; each
// holds one value list per score type.
#pragma once

#include "Base/Rtl/Array.h"
#include "Vh/Ui/Game/Score/ScoreHistory.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

class CScoreSourcesFake {
public:
    CScoreSourcesFake() {
        s_current = this;
        ScoreHistorySetSources(&kSources);
    }
    ~CScoreSourcesFake() {
        ScoreHistorySetSources(nullptr);
        s_current = nullptr;
    }
    CScoreSourcesFake(const CScoreSourcesFake&) = delete;
    CScoreSourcesFake& operator=(const CScoreSourcesFake&) = delete;

    void Set(uint32_t team, uint32_t scoreType, std::vector<int32_t> values) {
        teams[team][scoreType] = std::move(values);
    }
    // n slices of a rising saw in every score type (type t offset by t).
    void Saw(uint32_t team, uint32_t n) {
        for (uint32_t type = 0; type < SCORE_HISTORY_TYPES; ++type) {
            std::vector<int32_t>& values = teams[team][type];
            values.resize(n);
            for (uint32_t k = 0; k < n; ++k)
                values[k] = int32_t((k * 7 + type + team * 31) % 256);
        }
    }

    std::map<uint32_t, std::array<std::vector<int32_t>, SCORE_HISTORY_TYPES>> teams;

private:
    static uint32_t NextTeam(uint32_t* cursor) {
        const auto it = s_current->teams.upper_bound(*cursor);
        if (it == s_current->teams.end())
            return 0;
        *cursor = it->first;
        return it->first;
    }
    static void Values(uint32_t team, uint32_t scoreType, TArray<int32_t>* out) {
        const auto it = s_current->teams.find(team);
        if (it == s_current->teams.end() || scoreType >= SCORE_HISTORY_TYPES)
            return;
        const std::vector<int32_t>& values = it->second[scoreType];
        if (!values.empty())
            out->Append(values.data(), unsigned(values.size()));
    }
    static constexpr ScoreHistorySources kSources = {NextTeam, Values};
    static inline CScoreSourcesFake* s_current = nullptr;
};
