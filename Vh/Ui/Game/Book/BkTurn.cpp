// The page-turning book's turn state. See BkTurn.h.
#include "Vh/Ui/Game/Book/BkTurn.h"

#include <algorithm>
#include <cmath>

namespace {

// 65 % and 35 % of the spread's width: where a drag from a half completes.
constexpr float TURN_FORWARD_DONE_X = 332.8f;
constexpr float TURN_BACK_DONE_X = 179.2f;
constexpr uint32_t TURN_QUICK_MS = 1000;
// An exponential approach only nears its target, so within one unit Tick sets the fold equal to
// it; the equality test that finishes a turn depends on this.
constexpr float TURN_SNAP = 1.0f;
constexpr uint32_t TURN_JUMP_STEPS = 3;

struct TurnArea {
    float x0, y0, x1, y1;
};
// The first match wins, so the four corners must stay ahead of the halves that overlap them: (10,
// 10) lies in areas 0 and 4 and yields 0.
constexpr TurnArea TURN_AREAS[] = {
    {0, 0, 64, 64},       {448, 0, 512, 64}, {0, 386, 64, 450},
    {448, 386, 512, 450}, {0, 0, 256, 450},  {256, 0, 512, 450},
};

bool AreaForward(uint32_t area) {
    return area == 1 || area == 3 || area == 5;
}

float ClampX(float x) {
    return std::clamp(x, 0.0f, BK_TURN_WIDTH);
}

}  // namespace

// The right and bottom edges are exclusive, so x = 512 or y = 450 gives BK_TURN_GRAB_NONE.
uint32_t CBkTurn::HitArea(float x, float y) {
    for (uint32_t area = 0; area < BK_TURN_GRAB_NONE; ++area) {
        const TurnArea& r = TURN_AREAS[area];
        if (x >= r.x0 && y >= r.y0 && x < r.x1 && y < r.y1)
            return area;
    }
    return BK_TURN_GRAB_NONE;
}

// The count is stored even when the page is refused. A valid page drops any turn or grab in
// progress and sets the fold to rest.
void CBkTurn::SetPage(uint32_t pageCount, int32_t page) {
    m_pageCount = pageCount;
    if (page >= 0 && uint32_t(page) < pageCount) {
        m_pageTarget = m_pageFront = page;
        m_grab = BK_TURN_GRAB_NONE;
        m_fold = m_foldTarget = 0;
        m_foldVelocity = 0;
        m_flags &= ~1u;
        m_pageTurn = -1;
        m_direction = BK_TURN_NONE;
        m_smoothTime = 0.1f;
        // Fold and target are equal here, so the spring is skipped and this only places the slots.
        Tick(0);
    }
}

void CBkTurn::TurnTo(uint32_t page, bool instant) {
    // Page indices come from the book's own contents and buttons; one past
    // the end is ignored rather than trusted.
    if (page >= m_pageCount || m_pageFront < 0)
        return;
    const int32_t p = int32_t(page);
    m_pageTarget = p;
    m_grab = BK_TURN_GRAB_NONE;
    // Must be read before the targets below change. A turn already under way keeps its fold, so
    // the edge carries on from where it stands instead of jumping to a border.
    const bool moving = m_fold != m_foldTarget;
    if (instant) {
        m_fold = m_foldTarget = 0;
        m_foldVelocity = 0;
        m_pageFront = p;
        m_pageTurn = -1;
        m_direction = BK_TURN_NONE;
        m_smoothTime = 0.1f;
        return;
    }
    if (p > m_pageFront) {
        m_foldTarget = 0;
        if (!moving)
            m_fold = BK_TURN_WIDTH;
        m_direction = BK_TURN_FORWARD;
        m_pageTurn = m_pageFront + 1;
    } else if (p < m_pageFront) {
        m_foldTarget = BK_TURN_WIDTH;
        if (!moving)
            m_fold = 0;
        m_direction = BK_TURN_BACK;
        m_pageTurn = m_pageFront - 1;
    }
    // Bit 0 makes Tick repeat the page sound at each further page; a longer way gets one jump
    // sound at the start.
    if (std::abs(p - m_pageFront) < int32_t(TURN_JUMP_STEPS)) {
        m_flags |= 1u;
        Sound(BK_SOUND_PAGE);
    } else {
        m_flags &= ~1u;
        Sound(BK_SOUND_JUMP);
    }
    m_smoothTime = 0.1f;
}

// From page 2 to page 10 the front is placed at 7 without a sound, then 8, 9 and 10 are turned.
// The remaining distance of 3 selects the jump sound in TurnTo.
void CBkTurn::JumpTo(uint32_t page) {
    if (page >= m_pageCount || m_pageFront < 0)
        return;
    const int32_t p = int32_t(page), steps = int32_t(TURN_JUMP_STEPS);
    if (p > m_pageFront + steps)
        TurnTo(uint32_t(p - steps), true);
    else if (p < m_pageFront - steps)
        TurnTo(uint32_t(p + steps), true);
    TurnTo(page, false);
}

void CBkTurn::Grab(float x, float y, uint32_t nowMs) {
    if (m_pageTarget != m_pageFront || m_pageFront < 0)
        return;
    const uint32_t area = HitArea(x, y);
    if (area == BK_TURN_GRAB_NONE)
        return;
    const bool forward = AreaForward(area);
    if (forward) {
        if (uint32_t(m_pageFront) + 1 >= m_pageCount)
            return;
        // The fold starts at the resting border of the grabbed side and springs towards the mouse.
        m_fold = BK_TURN_WIDTH;
        m_pageTurn = m_pageFront + 1;
    } else {
        if (m_pageFront == 0)
            return;
        m_fold = 0;
        m_pageTurn = m_pageFront - 1;
    }
    m_smoothTime = 0.15f;
    m_foldTarget = ClampX(x);
    m_direction = forward ? BK_TURN_FORWARD : BK_TURN_BACK;
    m_grab = area;
    m_grabPos[0] = x;
    m_grabPos[1] = y;
    m_grabTime = nowMs;
}

void CBkTurn::Follow(float x) {
    if (m_grab != BK_TURN_GRAB_NONE)
        m_foldTarget = ClampX(x);
}

void CBkTurn::Release(float x, float y, uint32_t nowMs) {
    if (m_grab == BK_TURN_GRAB_NONE)
        return;
    uint32_t area = HitArea(x, y);
    if (area == BK_TURN_GRAB_NONE)
        area = x < BK_TURN_WIDTH / 2 ? 4 : 5;
    const bool forward = m_direction == BK_TURN_FORWARD;
    // A corner completes when released in the same corner, so a plain click there turns the page.
    // Otherwise the edge decides: forward, x = 300 completes and x = 400 falls back.
    const bool done = (area == m_grab && m_grab < 4) ||
                      (forward ? x < TURN_FORWARD_DONE_X : x > TURN_BACK_DONE_X);
    if (done) {
        m_pageTarget = m_pageFront + (forward ? 1 : -1);
        m_foldTarget = forward ? 0 : BK_TURN_WIDTH;
    } else {
        m_pageTarget = m_pageFront;
        m_foldTarget = forward ? BK_TURN_WIDTH : 0;
    }
    // Unsigned subtraction keeps the duration right when the millisecond counter wraps.
    Sound(done && nowMs - m_grabTime < TURN_QUICK_MS ? BK_SOUND_PAGE : BK_SOUND_SLOW);
    m_grab = BK_TURN_GRAB_NONE;
}

uint32_t CBkTurn::Tick(float dt) {
    if (m_fold != m_foldTarget) {
        // The factor e approximates exp(-k). With smooth time 0.1 and dt 0.016, omega is 20, k is
        // 0.32 and e about 0.726, which takes a resting fold from 512 to about 491 on its way to
        // 0.
        const float omega = 2.0f / m_smoothTime;
        const float k = omega * dt;
        const float e = 1.0f / (1.0f + k + k * k / 2.0f + k * k * k / 6.0f);
        const float change = m_fold - m_foldTarget;
        const float t = (m_foldVelocity + omega * change) * dt;
        m_foldVelocity = (m_foldVelocity - omega * t) * e;
        m_fold = m_foldTarget + (change + t) * e;
        if (std::abs(m_fold - m_foldTarget) < TURN_SNAP) {
            m_fold = m_foldTarget;
            m_foldVelocity = 0;
        }
    }
    // A held page never advances, even when the fold has caught up with the mouse.
    if (m_fold == m_foldTarget && m_grab == BK_TURN_GRAB_NONE && m_pageFront != m_pageTarget) {
        const bool forward = m_pageTarget > m_pageFront;
        m_pageFront += forward ? 1 : -1;
        if (m_pageFront == m_pageTarget) {
            m_pageTurn = -1;
        } else {
            // More pages remain, so the fold returns to its starting border and the next page is
            // turned in.
            m_pageTurn = m_pageFront + (forward ? 1 : -1);
            m_fold = forward ? BK_TURN_WIDTH : 0;
            m_foldTarget = forward ? 0 : BK_TURN_WIDTH;
            if (m_flags & 1u)
                Sound(BK_SOUND_PAGE);
        }
    }
    return PlaceSlots();
}

uint32_t CBkTurn::PlaceSlots() {
    auto find = [this](int32_t page) {
        // Page -1 matches no slot, so empty slots are not mistaken for a page in use.
        for (int slot = 0; slot < 2; ++slot)
            if (page >= 0 && m_slots[slot].page == page)
                return slot;
        return -1;
    };
    int front = find(m_pageFront);
    const int turn = find(m_pageTurn);
    // A front page in neither slot takes the one the turning page does not occupy, or else the
    // flat one.
    if (front < 0)
        front = turn == 0 ? 1 : turn == 1 ? 0 : (m_slots[0].flat ? 0 : 1);
    const int other = 1 - front;
    uint32_t changed = 0;
    if (m_slots[front].page != m_pageFront) {
        m_slots[front].page = m_pageFront;
        changed |= 1u << front;
    }
    m_slots[front].flat = 1;
    m_slots[other].flat = 0;
    // Without a turning page the other slot keeps its old page, which can be reused without
    // reloading.
    if (m_pageTurn >= 0 && m_slots[other].page != m_pageTurn) {
        m_slots[other].page = m_pageTurn;
        changed |= 1u << other;
    }
    return changed;
}
