// The page-turning book's turn state: which spread shows, which spread is
// being turned in and where the fold stands, driven by the mouse (grab,
// follow, release), by jumps and by the frame tick. The fold is the x of
// the turning edge over the 512-wide spread; it follows its target through
// a critically damped spring.
//
// Owns: the turn state of one book body.
// Invariants:
// - front, target and the turned-in page are page indices below the page
//   count (0 the contents); turns past either end are ignored.
// - A press is taken only when no turn is pending (front = target).
// - A jump animates at most three turns: the spread three pages short of
//   the goal is placed at once.
// - The two spread frames (slots) never show the same page; a frame that
//   already shows a page keeps it.
#pragma once

#include <cstdint>

constexpr float BK_TURN_WIDTH = 512.0f;
constexpr float BK_TURN_HEIGHT = 450.0f;
constexpr uint32_t BK_TURN_BACK = 0;
constexpr uint32_t BK_TURN_FORWARD = 1;
constexpr uint32_t BK_TURN_NONE = 2;
constexpr uint32_t BK_TURN_GRAB_NONE = 6;
constexpr uint32_t BK_SOUND_PAGE = 332789;  // a quick turn, a page stepped over
constexpr uint32_t BK_SOUND_SLOW = 332785;  // a slow or cancelled turn
constexpr uint32_t BK_SOUND_JUMP = 332791;  // the start of a jump of three or more

struct BkTurnSlot {
    uint32_t flat;  // 1 the spread lying under, 0 the spread turned in
    int32_t page;   // -1 none
};

class CBkTurn {
public:
    using SoundFn = void (*)(uint32_t soundFile, void* user);
    CBkTurn(SoundFn sound, void* user) : m_sound(sound), m_user(user) {}

    // The hit area of a spread point: corners 0-3, halves 4-5, 6 none.
    static uint32_t HitArea(float x, float y);

    void SetPage(uint32_t pageCount, int32_t page);  // page -1: keep the pages
    void TurnTo(uint32_t page, bool instant);
    void JumpTo(uint32_t page);
    void Grab(float x, float y, uint32_t nowMs);
    void Follow(float x);  // the mouse moved with the button held
    void Release(float x, float y, uint32_t nowMs);
    // One frame of dt seconds: the spring, the stepping and the slots.
    // Returns a bit per slot whose page changed.
    uint32_t Tick(float dt);

    float m_smoothTime = 0.15f;
    float m_fold = 0;
    float m_foldTarget = 0;
    float m_foldVelocity = 0;
    uint32_t m_flags = 0;  // bit 0: the page sound for every page stepped over
    uint32_t m_direction = BK_TURN_NONE;
    uint32_t m_grab = BK_TURN_GRAB_NONE;
    float m_grabPos[2] = {0, 0};
    uint32_t m_grabTime = 0;
    int32_t m_pageTurn = -1;
    uint32_t m_pageCount = 0;
    int32_t m_pageFront = -1;
    int32_t m_pageTarget = -1;
    BkTurnSlot m_slots[2] = {{1, -1}, {0, -1}};

private:
    void Sound(uint32_t file) const {
        if (m_sound)
            m_sound(file, m_user);
    }
    uint32_t PlaceSlots();

    SoundFn m_sound;
    void* m_user;
};
