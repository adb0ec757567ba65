// Debug drawing modes of a device (0..GR_DEBUGS-1): whether the back end
// shows its statistics display (mode 1), whether every sub-frame clears
// the colour buffer to a fixed colour (modes 2 and 3), and whether every
// drawn item gets dynamic lights (modes 2 to 5, while the device holds a
// debug object).
//
// Invariants: modes 0 and 1 have no debug object; every other mode has one,
// held by the device with one reference until the next mode change or the
// device's end. Reference counts change with atomic increments.
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint32_t GR_DEBUG_NONE = 0;
constexpr uint32_t GR_DEBUG_STATS = 1;
// The colour a forced clear fills with (ARGB).
constexpr uint32_t GR_DEBUG_CLEAR_COLOR = 0x00000080;

class CIGrDebug {
public:
    explicit CIGrDebug(bool forcedClear) : m_forcedClear(forcedClear) {}
    virtual ~CIGrDebug() = default;
    CIGrDebug(const CIGrDebug&) = delete;
    CIGrDebug& operator=(const CIGrDebug&) = delete;

    void AddRef() {
        m_refs.fetch_add(1, std::memory_order_relaxed);
    }
    // Drops one reference; the last one destroys the object.
    void Release();
    bool ForcedClear() const {
        return m_forcedClear;
    }

private:
    std::atomic<uint32_t> m_refs{1};
    const bool m_forcedClear;
};

// The debug object of a mode with one reference for the caller (null for
// modes 0 and 1). Always queues DDI_CMD_SET_STATS_DISPLAY (1 for mode 1,
// else 0) on the texture queue of the default device, when there is one.
CIGrDebug* IGrDebugCreate(uint32_t mode);
