// The sound level meter: reduces decoded 16-bit PCM to one loudness value
// (0..0.4) per millisecond of playing time, kept in a ring, and reads the
// value that belongs to a sound's playing time. It never changes samples.
//
// Invariants:
// - The level stays within 0..0.4; the velocity changes by -0.00004..0.00009
//   per millisecond block, and is zeroed when the level meets a bound.
// - Analyse (decode thread) and ReadLevel/Reset (sound system thread) may
//   run at once: the meter's own lock serialises them.
#pragma once

#include "Base/Rtl/CritSect.h"
#include "Engine/Sound/SndDecode.h"

#include <atomic>
#include <cstdint>
#include <vector>

constexpr float SND_FILTER_LEVEL_MAX = 0.4f;
constexpr float SND_FILTER_ACCEL_MIN = -0.00004f;
constexpr float SND_FILTER_ACCEL_MAX = 0.00009f;
constexpr uint32_t SND_FILTER_READ_START = 200;  // read index at start and reset

class CSndFilter final : public ISndLevelMeter {
public:
    // A meter of the kind with one reference; only kind 0 exists (others:
    // null, logged).
    static CSndFilter* Create(uint32_t kind);

    void AddRef();
    void Release() override;
    // Sizes the ring (entries milliseconds, at least 1) for the format.
    void Init(const SndWaveFormat& format, uint32_t entries);
    void Analyse(const int16_t* pcm, uint32_t bytes);
    void Reset() override;
    // The level at the read index when data was analysed and advanceMs is
    // not 0 (then the read index moves on by it, never past the write
    // index), else the current level.
    float ReadLevel(uint32_t advanceMs) override;

    float CurrentLevel();
    float Velocity();

private:
    CSndFilter() = default;
    ~CSndFilter() = default;

    std::atomic<int32_t> m_refs{1};
    CCritSect m_lock;
    SndWaveFormat m_format{};
    std::vector<float> m_ring;
    uint32_t m_read = SND_FILTER_READ_START;
    uint32_t m_write = 0;
    uint32_t m_valuesPerMs = 1;
    float m_velocity = 0;
    float m_level = 0;
    int32_t m_peak = 0;  // of the current block
    uint32_t m_blockCount = 0;
    bool m_analysed = false;
};
