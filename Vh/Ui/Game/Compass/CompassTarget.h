// The compass's agent layer: a dot for every agent within the disc (seven
// filter passes, later passes over earlier ones), the ring around the
// current target, the player's arrow while the compass does not turn
// (preference flag 92; otherwise the player's own dot shows), and the quest
// marker: spinning and pulsing inside the disc, an outward arrow on the rim
// pulsing between 1.4 and 1.6 of its size outside it. A newly set quest
// gets the appearing effect (CompassQuestEffect.h) as child 0 of the
// compass frame.
//
// Invariants:
// - Agent and quest positions are outside data: non-finite ones are
//   skipped, never asserted.
// - The quest phase stays in [0, 2 pi).
// - A steady update allocates nothing once the dot arrays have grown.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrModel.h"
#include "Vh/Ui/Game/Compass/CompassMarker.h"
#include "Vh/Ui/Game/Compass/CompassTypes.h"

#include <cstdint>

constexpr uint32_t COMPASS_TARGET_PASSES = 7;
constexpr uint32_t COMPASS_QUEST_SOUND = 122702;
constexpr uint32_t COMPASS_EFFECT_CHILD = 0;

enum CompassDotStyle : uint32_t {
    COMPASS_DOT_PLAIN = 0,
    COMPASS_DOT_DIMMED = 1,
    COMPASS_DOT_SECOND = 2,
};

class CCompassTarget {
public:
    CCompassTarget(FrameId frameId, const CompassRect& rect);
    ~CCompassTarget();
    CCompassTarget(const CCompassTarget&) = delete;
    CCompassTarget& operator=(const CCompassTarget&) = delete;

    void SetRect(const CompassRect& rect);
    void Draw();
    // facing: the camera's view direction (fx, fy); dt in seconds.
    void Update(CompassVec centre, CompassVec rotation, CompassVec facing, float dt);
    void SetQuest(uint32_t quest, CompassVec position, bool withEffect);
    void ClearQuest();
    int32_t GetQuest() const {
        return m_questId;
    }

    // For tests and the benchmark.
    struct Dot {
        uint32_t agent;
        float x, y;
        uint32_t color;
        uint32_t style;
    };
    const TArray<Dot>& Dots() const {
        return m_dots;
    }
    bool RingEnabled() const {
        return m_ringEnabled;
    }
    bool ArrowShown() const {
        return m_arrowShown;
    }
    bool QuestOnRim() const {
        return m_questOnRim;
    }
    float QuestFactor() const {
        return m_questFactor;
    }
    uint32_t QuestAlpha() const {
        return m_questAlpha;
    }
    CompassVec QuestPoint() const {
        return m_questPoint;
    }
    float QuestPhase() const {
        return m_phase;
    }

private:
    void UpdateDots(CompassVec centre, CompassVec rotation);
    void UpdateArrow(CompassVec centre, CompassVec rotation, CompassVec facing);
    void UpdateQuest(CompassVec centre, CompassVec rotation, float dt);
    CompassVec DiscPoint(CompassVec offset, CompassVec rotation) const;

    FrameId m_frameId;
    CompassRect m_rect;
    TArray<uint32_t> m_ids;
    TArray<Dot> m_dots;
    TArray<CompassVertex> m_vertices;
    TArray<uint16_t> m_indices;
    HGrDynaset m_dotSet = nullptr;
    HGrModel m_dotModel = nullptr;
    HGrModel m_questModel = nullptr;
    HGrModel m_ringModel = nullptr;
    HGrModel m_arrowModel = nullptr;
    int32_t m_questId = -1;
    CompassVec m_questPos;
    float m_phase = 0;
    uint32_t m_target = 0;
    bool m_ringEnabled = false;
    bool m_arrowShown = false;
    bool m_questOnRim = false;
    float m_questFactor = 0;
    uint32_t m_questAlpha = 0;
    CompassVec m_questPoint{0, 0};
};
