// The sound level meter (SndFilter.h).
#include "Engine/Sound/Decode/SndFilter.h"

#include "Base/Rtl/Log.h"

#include <algorithm>
#include <cstdlib>

CSndFilter* CSndFilter::Create(uint32_t kind) {
    if (kind != 0) {
        LogMsg(LOG_ERROR, "Sound: level meter kind %u does not exist", kind);
        return nullptr;
    }
    return new CSndFilter;
}

void CSndFilter::AddRef() {
    m_refs.fetch_add(1, std::memory_order_relaxed);
}

void CSndFilter::Release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void CSndFilter::Init(const SndWaveFormat& format, uint32_t entries) {
    CCritSectLock lock(m_lock);
    m_format = format;
    m_ring.assign(std::max(entries, 1u), 0.0f);
    m_read = SND_FILTER_READ_START % m_ring.size();
    m_write = 0;
    m_velocity = m_level = m_peak = 0;
    m_blockCount = 0;
    m_analysed = false;
    // One block per millisecond of playing time: the values of every
    // channel of that millisecond (a stereo block of only samplesPerSec/1000
    // values would make the level move twice as fast).
    m_valuesPerMs =
        std::max(1u, format.samplesPerSec / 1000 * std::max<uint32_t>(format.channels, 1));
}

void CSndFilter::Analyse(const int16_t* pcm, uint32_t bytes) {
    CCritSectLock lock(m_lock);
    if (m_ring.empty())
        return;  // never initialised: nothing to measure into
    const uint32_t count = bytes / 2;
    for (uint32_t i = 0; i < count; ++i) {
        if (m_blockCount >= m_valuesPerMs) {
            const float target = m_peak / 32768.0f * 0.9f;
            const float change = std::clamp(target - m_level - m_velocity, SND_FILTER_ACCEL_MIN,
                                            SND_FILTER_ACCEL_MAX);
            m_velocity += change;
            m_level += m_velocity;
            if (m_level < 0 || m_level > SND_FILTER_LEVEL_MAX) {
                m_level = std::clamp(m_level, 0.0f, SND_FILTER_LEVEL_MAX);
                m_velocity = 0;
            }
            m_ring[m_write] = m_level;
            m_write = (m_write + 1) % uint32_t(m_ring.size());
            m_peak = 0;
            m_blockCount = 0;
        }
        m_peak = std::max(m_peak, float(std::abs(int32_t(pcm[i]))));
        ++m_blockCount;
    }
    m_analysed = true;
}

void CSndFilter::Reset() {
    CCritSectLock lock(m_lock);
    m_read = m_ring.empty() ? SND_FILTER_READ_START : SND_FILTER_READ_START % m_ring.size();
}

float CSndFilter::ReadLevel(uint32_t advanceMs) {
    CCritSectLock lock(m_lock);
    if (!advanceMs || !m_analysed)
        return m_level;
    const float result = m_ring[m_read];
    const uint32_t size = uint32_t(m_ring.size());
    for (uint32_t i = 0; i < advanceMs && m_read != m_write; ++i)
        m_read = (m_read + 1) % size;
    return result;
}

float CSndFilter::CurrentLevel() {
    CCritSectLock lock(m_lock);
    return m_level;
}

float CSndFilter::Velocity() {
    CCritSectLock lock(m_lock);
    return m_velocity;
}
