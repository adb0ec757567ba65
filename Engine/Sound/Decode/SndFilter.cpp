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
    // Locals, so stores into the ring do not make the compiler reload them.
    float* ring = m_ring.data();
    const uint32_t size = uint32_t(m_ring.size());
    const uint32_t perBlock = m_valuesPerMs;
    const uint32_t count = bytes / 2;
    float level = m_level;
    float velocity = m_velocity;
    uint32_t write = m_write;
    int32_t peak = m_peak;
    uint32_t inBlock = m_blockCount;
    uint32_t i = 0;
    while (i < count) {
        if (inBlock >= perBlock) {
            const float target = float(peak) / 32768.0f * 0.9f;
            velocity +=
                std::clamp(target - level - velocity, SND_FILTER_ACCEL_MIN, SND_FILTER_ACCEL_MAX);
            level += velocity;
            if (level < 0 || level > SND_FILTER_LEVEL_MAX) {
                level = std::clamp(level, 0.0f, SND_FILTER_LEVEL_MAX);
                velocity = 0;
            }
            ring[write] = level;
            if (++write == size)
                write = 0;
            peak = 0;
            inBlock = 0;
        }
        // The rest of the block in one run. The largest and smallest values
        // are kept as 16-bit numbers, which the baseline vector unit takes
        // eight at a time (there is no 32-bit maximum below SSE4.1); the
        // peak is the larger magnitude of the two.
        const uint32_t take = std::min(count - i, perBlock - inBlock);
        const int16_t* values = pcm + i;
        int16_t high = 0;
        int16_t low = 0;
        for (uint32_t j = 0; j < take; ++j) {
            high = std::max(high, values[j]);
            low = std::min(low, values[j]);
        }
        peak = std::max(peak, std::max(int32_t(high), -int32_t(low)));
        inBlock += take;
        i += take;
    }
    m_level = level;
    m_velocity = velocity;
    m_write = write;
    m_peak = peak;
    m_blockCount = inBlock;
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
