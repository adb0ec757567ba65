// Envelopes: a value over time, keys joined by straight lines, the last
// value held past the last key. A sound's volume (hundredths of a decibel),
// frequency ratio and pan each follow one.
//
// Invariants:
// - Keys are in non-decreasing time order and the first is at time 0: a key
//   earlier than the last is refused, and a first key at a later time brings
//   a key at 0 with the same value before it.
// - Evaluating an envelope without keys is the caller's error (assertion).
#pragma once

#include "Base/Rtl/Assert.h"

#include <cstddef>
#include <cstdint>
#include <vector>

template <class V>
class TSndEnvelope {
public:
    // False (and nothing added) for a key earlier than the last.
    bool AddKey(V value, uint32_t timeMs) {
        if (m_keys.empty()) {
            if (timeMs != 0)
                m_keys.push_back({value, 0});
        } else if (timeMs < m_keys.back().time) {
            return false;
        }
        m_keys.push_back({value, timeMs});
        return true;
    }
    void Clear() {
        m_keys.clear();
        Reset();
    }
    void Reset() {
        m_index = 0;
        m_elapsed = 0;
    }
    bool IsEmpty() const {
        return m_keys.empty();
    }
    size_t KeyCount() const {
        return m_keys.size();
    }
    // The index has reached the last key: the value holds from here on.
    bool IsDone() const {
        return m_index + 1 >= m_keys.size();
    }
    // Moves on by elapsedMs and gives the value there.
    V Advance(uint32_t elapsedMs) {
        ASSERT_TEXT(!m_keys.empty(), "m_keys.Count()");
        m_elapsed += elapsedMs;
        while (m_index + 1 < m_keys.size() && m_keys[m_index + 1].time <= m_elapsed)
            ++m_index;
        if (m_index + 1 >= m_keys.size())
            return m_keys.back().value;
        const Key& a = m_keys[m_index];
        const Key& b = m_keys[m_index + 1];
        // b.time > m_elapsed >= a.time here, so the span is not 0.
        const double t = double(m_elapsed - a.time) / double(b.time - a.time);
        return V(double(a.value) + (double(b.value) - double(a.value)) * t);
    }

private:
    struct Key {
        V value;
        uint32_t time;
    };
    std::vector<Key> m_keys;
    size_t m_index = 0;
    uint32_t m_elapsed = 0;
};

using SndVolumeEnvelope = TSndEnvelope<int32_t>;
using SndFloatEnvelope = TSndEnvelope<float>;

// The envelopes a sound may start with (SndCreate); each applies while its
// flag (SND_FLAG_VOLUME_ENVELOPE, _FREQUENCY_ENVELOPE, _PAN_ENVELOPE) is set.
struct SndEnvelopes {
    SndVolumeEnvelope volume;
    SndFloatEnvelope frequency;
    SndFloatEnvelope pan;
};
