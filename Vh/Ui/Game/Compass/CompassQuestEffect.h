// The quest marker effect: a one-second decoration over a newly shown quest
// marker. Two copies of one texture, centred on the frame, grow on a
// critically damped spring for the first half second and shrink towards
// nothing in the second while turning in opposite directions; the whole
// effect flashes orange (255, 128, 25) and fades in over the first tenth
// and out over the last tenth of its second, never more than 0.85 opaque.
// Once its second has passed (or a frame step reaches it) the frame
// destroys itself.
//
// The create parameter is a pointer to the size in pixels (the compass
// passes 65); null takes 65. Time runs on the frame's prepare messages; the
// model goes to content layer 4 at every rebuild. The frame takes no mouse
// input.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t COMPASS_QUEST_EFFECT_ART = 111831;
constexpr float COMPASS_QUEST_EFFECT_SIZE = 65.0f;
constexpr float COMPASS_QUEST_EFFECT_SECONDS = 1.0f;
constexpr float COMPASS_QUEST_EFFECT_MAX_ALPHA = 0.85f;
constexpr uint32_t COMPASS_QUEST_EFFECT_CONTENT_LAYER = 4;

// The animation without a frame: the spring and the clock.
class CCompassQuestEffectAnim {
public:
    // Advances by dt seconds.
    void Step(float dt);
    float Elapsed() const {
        return m_elapsed;
    }
    float Size() const {
        return m_size;
    }
    // Alpha byte of the colour at the current time.
    uint32_t Alpha() const;
    // Turns of groups 0 and 1 (radians about -z).
    float Angle(uint32_t group) const;
    bool Done() const {
        return m_elapsed >= COMPASS_QUEST_EFFECT_SECONDS;
    }

private:
    float m_smoothTime = 0.5f;
    float m_size = 0.0001f;
    float m_target = 1.0f;
    float m_velocity = 0;
    float m_elapsed = 0;
};

uint32_t CompassQuestEffectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
