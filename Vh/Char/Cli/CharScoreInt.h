// The morale table, the observer and the score table inside the character
// client's context. See Vh/Char/Cli/CharScore.h.
#pragma once

#include "Vh/Char/Cli/CharScore.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Agent/AgentTimer.h"

#include <cstdint>

struct CharMsgArg;

namespace CharClient {

class CMoraleTable {
public:
    CMoraleTable() = default;
    CMoraleTable(const CMoraleTable&) = delete;
    CMoraleTable& operator=(const CMoraleTable&) = delete;
    ~CMoraleTable() {
        Clear();
    }
    void Set(uint32_t agent, int32_t value);
    int32_t Get(uint32_t agent) const;
    bool Has(uint32_t agent) const;
    void Clear();

private:
    struct Node : THashKeyVal<uint32_t> {
        THashLink<Node> link;
        int32_t value = 0;
    };
    THash<Node> m_nodes{&Node::link};
};

class CObserver final : public CAgTimerNode {
public:
    void SetAgent(uint32_t agent);
    void SetMarker(uint32_t marker);
    void Refresh();
    void Clear();
    void OnTimer() override;

private:
    struct Interest {
        float score;
        uint32_t team;
    };
    void AddTeam(uint32_t team);
    Interest* FindTeam(uint32_t team);

    TArray<Interest> m_interest{16};
    bool m_pending = false;
    uint32_t m_dueMs = 0;
    uint32_t m_agent = 0;
    uint32_t m_marker = 0;
};

class CScoreTable {
public:
    struct Sample {
        int32_t v[CHAR_SCORE_VALUES];
    };
    // False (nothing changed) when the data does not match the slices and
    // the side mask or breaks a limit; `why` names the reason.
    bool SetAll(uint32_t timeSlices, uint32_t sideMask, const TArray<uint32_t>& data,
                const char** why);
    bool AddSlice(uint32_t timeSlice, uint32_t sideMask, const TArray<uint32_t>& data,
                  const char** why);
    uint32_t Enum(uint32_t* cursor) const;
    void GetColumn(uint32_t side, uint32_t column, TArray<int32_t>* out) const;
    uint32_t SeriesCount() const {
        return m_series.Count();
    }
    uint32_t SliceCount() const {
        return m_timeSliceCount;
    }

private:
    void Grow(uint32_t sideMask);
    // False with the reason when the data are not three values of `slices`
    // samples for every side of the mask or the slices break the limit.
    static bool Fits(uint32_t slices, uint32_t sideMask, const TArray<uint32_t>& data,
                     const char** why);
    // Samples first.. of every side of the mask from the data, lowest side
    // first; a series grows (zero samples) to reach them.
    void Fill(uint32_t sideMask, uint32_t first, uint32_t slices, const TArray<uint32_t>& data);
    TArray<TArray<Sample>> m_series{16};
    uint32_t m_timeSliceCount = 0;
};

// The morale, observer and score messages (156, 172, 173, 191, 193, 194).
bool ScoreRecv(uint32_t msgId, const CharMsgArg* args, unsigned count);

}  // namespace CharClient
